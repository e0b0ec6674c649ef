/*
 * Holds a grid of separately shared cells and turns it into an HTML table on demand. Callers fetch
 * a cell by position and change its texts, style or span through the shared object; nothing is
 * written to the XML tree until the table is rendered. Rendering therefore shows the state of the
 * cells at that moment.
 */
#include "formats/markdown/markdown_table.h"

#include <stdexcept>

#include "utils/string_utils.h"

namespace qelmarkdown {

using quarnel::utils::StringUtils;

Table::Table(int32_t rows, int32_t cols) { Create(rows, cols); }

void Table::Create(int32_t rows, int32_t cols) {
    // Cells handed out earlier stay alive for their holders but no longer belong to the table.
    cells.clear();
    document.reset();
    rows = rows < 0 ? 0 : rows;
    cols = cols < 0 ? 0 : cols;
    cells.resize(static_cast<std::size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
        auto& row = cells[static_cast<std::size_t>(r)];
        row.reserve(static_cast<std::size_t>(cols));
        for (int32_t c = 0; c < cols; ++c) row.push_back(std::make_shared<Tablecell>(Cell{r, c, 1, 1}));
    }
}

std::shared_ptr<Tablecell> Table::GetCell(int32_t row, int32_t col) const {
    // Negative values are ruled out before the casts, which would turn them into huge indexes, and
    // the row is checked before it is used to reach its columns.
    if (row < 0 || col < 0 || static_cast<std::size_t>(row) >= cells.size() ||
        static_cast<std::size_t>(col) >= cells[static_cast<std::size_t>(row)].size()) {
        throw std::out_of_range("Table::GetCell");
    }
    return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

std::string Table::GetString() {
    // The table node is reused and emptied, so rendering twice does not repeat the rows.
    pugi::xml_node table = document.child("table");
    if (!table) table = document.append_child("table");
    while (pugi::xml_node child = table.first_child()) table.remove_child(child);
    for (const auto& row : cells) {
        pugi::xml_node tr = table.append_child("tr");
        for (const auto& cell : row) {
            const Cell& info = *cell->GetCellInfo();
            // A covered position gets no cell, or the row would grow too wide. In a 2 x 2 grid
            // whose first cell spans two columns, the first row writes one cell and the second row
            // two.
            if (info.colspan <= 0 || info.rowspan <= 0) continue;
            pugi::xml_node td = tr.append_child("td");
            td.append_attribute("colspan").set_value(std::to_string(info.colspan).c_str());
            td.append_attribute("rowspan").set_value(std::to_string(info.rowspan).c_str());
            td.append_attribute("style").set_value(StringUtils::clean_xml_text(cell->GetTableCellStyle()).c_str());
            for (const std::string& text : cell->GetTexts()) {
                pugi::xml_node p = td.append_child("p");
                p.text().set(StringUtils::clean_xml_text(text).c_str());
                p.append_attribute("style").set_value("");
            }
        }
    }
    return PrintFragment(document) + kLineEnd;
}

}  // namespace qelmarkdown
