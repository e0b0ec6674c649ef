// The expected content of the sample documents: tests/data/<name>.truth.json lists a document's
// blocks in reading order, each with its kind ("heading", "paragraph", "list_item", "table", ...)
// and text, and the fields its kind has.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qel_test {

struct TruthBlock {
    std::string kind;
    std::string text;      // a table's text: its rows on lines of their own, cells joined by a blank
    std::string align;     // "left", "justify", "center" or "right"; empty when not given
    std::string label;     // a list item's label ("1.", "a)", a bullet)
    int level = 0;         // a heading's or list item's level, from 1; 0 when not given
    bool ordered = false;  // a list item of a numbered list
    // A table's cell texts by row (a cell covered by a merged one is empty), and its merged cells
    // as row, column, row span and column span counted from 0.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::array<int, 4>> merged;
};

// The blocks of tests/data/<name>.truth.json; empty when the file cannot be read or parsed.
std::vector<TruthBlock> read_truth(const std::string& name);

// The blocks of one kind, in reading order.
std::vector<TruthBlock> truth_of_kind(const std::vector<TruthBlock>& blocks, const std::string& kind);

}  // namespace qel_test
