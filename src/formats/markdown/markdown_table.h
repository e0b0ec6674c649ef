#pragma once
// The table block of a Markdown document: a grid of cells rendered as an HTML "table" with one
// "tr" per row and one "td" per cell that starts at its position (its "colspan", "rowspan" and
// "style" attributes, then one "p" per paragraph of the cell). A position covered by another
// cell (span 0 or less) is not written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/markdown/markdown_blocks.h"

namespace qelmarkdown {

// Grid position (from 0) and span of a cell; a span of 0 or less means the position is covered.
struct Cell {
    int32_t row = 0;
    int32_t col = 0;
    int32_t rowspan = 1;
    int32_t colspan = 1;
};

class Tablecell {
public:
    explicit Tablecell(const Cell& cell) : info(std::make_shared<Cell>(cell)) {}

    void SetTableCellStyle(std::string value) { style = std::move(value); }
    const std::string& GetTableCellStyle() const { return style; }
    // One paragraph of the cell.
    void AppendText(std::string text) { texts.push_back(std::move(text)); }
    const std::vector<std::string>& GetTexts() const { return texts; }
    // Shared: writing through it changes the span the table renders.
    std::shared_ptr<Cell> GetCellInfo() const { return info; }

private:
    std::vector<std::string> texts;
    std::string style;
    std::shared_ptr<Cell> info;
};

class Table : public Basic {
public:
    // Sizes below 0 count as 0.
    Table(int32_t rows, int32_t cols);

    // Replaces the grid with `rows` x `cols` fresh cells of span 1.
    void Create(int32_t rows, int32_t cols);
    // The cell at a 0-based position; throws std::out_of_range outside the grid.
    std::shared_ptr<Tablecell> GetCell(int32_t row, int32_t col) const;

    std::string GetString() override;

private:
    pugi::xml_document document;
    std::vector<std::vector<std::shared_ptr<Tablecell>>> cells;
};

}  // namespace qelmarkdown
