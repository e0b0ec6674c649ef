// Word page layout as a reader shows it: small PDFs are converted, printed by LibreOffice and
// their words looked up where the source shows them. Text frames keep their lines inside (no
// negative right indent, room for every line), list labels stand where the markers stood, and a
// running head set with glue shows its title at the left and its page label at the right, and
// figures set against a table cell's right edge keep the cell's padding, and a page whose flow lies
// right of its centre keeps a text area for its frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/word_tuning.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "quarnel_conversion_sdk.h"
#include "vision/vistrel_model.h"

namespace fs = std::filesystem;

namespace {

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// One line of text in the Helvetica resource /F1.
std::string line(double x, double y, const std::string& text, double size = 11.0) {
    return "BT /F1 " + num(size) + " Tf " + num(x) + " " + num(y) + " Td (" + text + ") Tj ET\n";
}

// Lines 12.65 pt apart: the natural pitch of 11 pt text in the reader's metric-equal face, so
// that what is measured here is where the frames put the words, not the line pitch.
constexpr double kPitch = 12.65;

// A heading with descenders over a paragraph of six lines; the first word of each line would
// fit at the end of the line above (the widest line is 335.7 pt, each line with the next
// line's first word at least 341 pt) if the paragraph reached past its frame.
std::string paragraph_page() {
    const std::vector<std::string> lines = {"The committee reviewed the plan for the new bridge and found that a",
                                            "the volume of all traffic would rise by a third within the five years of",
                                            "the opening, while a study of the river crossing showed that its old",
                                            "and worn bridge carries most of the load to the harbour district, since",
                                            "the council wants to keep it free of heavy risk. Every option was set",
                                            "and weighed against its cost and its effect on the model of the city."};
    std::string c = line(72, 720, "Typography gives shape to every page", 20);
    double y = 690;
    for (const std::string& l : lines) {
        c += line(72, y, l);
        y -= kPitch;
    }
    return c;
}

// A bullet list with a nested dash item, then a numbered list with lettered sub-items.
std::string list_page() {
    std::string c = line(72, 720, "Steps of the review", 16);
    struct Item {
        int level;
        const char* marker;
        const char* text;
    };
    double y = 690;
    for (const Item& it :
         {Item{0, "\x95", "Record every transfer above the limit"}, Item{0, "\x95", "Review the supply contracts"},
          Item{1, "\x96", "Check the renewal dates"}, Item{0, "\x95", "Collect the training records"}}) {
        const double x = 90 + 18 * it.level;
        c += line(x, y, it.marker) + line(x + 14, y, it.text);
        y -= kPitch;
    }
    y -= 20;
    for (const Item& it : {Item{0, "1.", "Send the draft to the board"}, Item{1, "a\\)", "Attach the survey results"},
                           Item{1, "b\\)", "Attach the budget"}, Item{0, "2.", "Publish the final report"}}) {
        const double x = 90 + 18 * it.level;
        c += line(x, y, it.marker) + line(x + 18, y, it.text);
        y -= kPitch;
    }
    return c;
}

// Numbered headings over short paragraphs, with a numbered sub-heading: the numbers stand
// 28 pt before the heading titles.
std::string numbered_headings_page() {
    std::string c;
    double y = 720;
    for (const auto& [number, title, size] :
         {std::tuple{"1", "Introduction", 14.0}, std::tuple{"2", "Section B", 14.0},
          std::tuple{"2.1", "Scope of the survey", 12.0}, std::tuple{"3", "Results", 14.0}}) {
        c += line(72, y, number, size) + line(100, y, title, size);
        y -= 24;
        for (int k = 0; k < 2; ++k, y -= kPitch) {
            c += line(72, y, "The harbour serves the city and its trade in every season of the year.");
        }
        y -= 12;
    }
    return c;
}

// A title page, then pages whose running head sets "Preface" and the roman page label in one
// text object, the label pushed to the right margin by a wide glue.
std::vector<std::string> running_head_pages() {
    std::vector<std::string> pages = {line(200, 500, "A Guide to the Harbour", 24)};
    for (const char* label : {"i", "ii", "iii"}) {
        std::string c = std::string("BT /F1 10 Tf 72 740 Td [(Preface) -40000 (") + label + ")] TJ ET\n";
        double y = 700;
        for (int k = 0; k < 8; ++k, y -= kPitch) {
            c += line(72, y, "The harbour serves the city and its trade in every season of the year.");
        }
        pages.push_back(c);
    }
    return pages;
}

// A book's front matter: a title page and a rights page without running heads, four pages of a
// preface whose head carries a roman page label at the right margin, then three pages of a
// chapter numbered from 1 again.
std::vector<std::string> labelled_pages() {
    std::vector<std::string> pages = {line(180, 500, "A Guide to the Harbour", 24),
                                      line(72, 300, "All rights reserved by the harbour board.")};
    auto page = [](const std::string& head, const std::string& label) {
        // The label ends at the right margin; Helvetica's digits are 0.556 em, i is 0.222 em and
        // v is 0.5 em wide.
        double width = 0.0;
        for (char ch : label) width += ch == 'i' ? 2.22 : ch == 'v' ? 5.0 : 5.56;
        std::string c = line(72, 742, head, 10) + line(540 - width, 742, label, 10);
        double y = 700;
        for (int k = 0; k < 12; ++k, y -= kPitch) {
            c += line(72, y, "The harbour serves the city and its trade in every season of the year.");
        }
        return c;
    };
    for (const char* label : {"i", "ii", "iii", "iv"}) pages.push_back(page("Preface", label));
    for (const char* label : {"1", "2", "3"}) pages.push_back(page("Chapter One", label));
    return pages;
}

// Table-of-contents lines whose leader dots are set in a TeX math italic font.
std::string leader_page() {
    std::string c;
    double y = 700;
    int page = 3;
    for (const char* title : {"Introduction", "Methods of the survey", "Results and discussion"}) {
        c += line(72, y, title);
        std::string dots;
        for (int k = 0; k < 30; ++k) dots += k ? " :" : ":";
        c += "BT /F2 10 Tf 220 " + num(y) + " Td (" + dots + ") Tj ET\n";
        c += line(520, y, std::to_string(page));
        page += 4;
        y -= 16;
    }
    return c;
}

// A contents page as TeX sets it: titles at their level's indent, spaced leader dots, and page
// labels of one to three digits ending at the right margin (Helvetica's digits are 0.556 em).
std::string contents_page() {
    std::string c = line(72, 740, "Contents", 16);
    const struct {
        double indent;
        const char* title;
        const char* label;
    } entries[] = {{72, "1 Introduction", "4"},
                   {90, "1.1 Purpose of the survey", "7"},
                   {90, "1.2 Earlier work", "12"},
                   {72, "2 Methods", "25"},
                   {90, "2.1 Sampling the harbour", "38"},
                   {72, "3 Results", "104"},
                   {90, "3.1 Seasonal figures", "117"},
                   {72, "Index", "212"}};
    double y = 700;
    for (const auto& e : entries) {
        c += line(e.indent, y, e.title);
        // The dots stand on a grid of 6.116 pt (a full stop and a space) from past the title to
        // short of the longest label.
        const double from = std::ceil((e.indent + 6.2 * std::string(e.title).size()) / 6.116) * 6.116;
        std::string dots;
        for (double x = from; x < 500; x += 6.116) dots += dots.empty() ? "." : " .";
        c += line(from, y, dots);
        c += line(540 - 6.116 * std::string(e.label).size(), y, e.label);
        y -= 14;
    }
    return c;
}

// An index in two columns on one set of baselines: letter headings and entries whose leader dots
// end `gap` points short of page labels set against each column's right edge (290 and 540).
std::string index_page(double gap = 12) {
    const char* left[][2] = {{"B", ""},           {"bzfile", "26"},       {"C", ""}, {"cat", "4, 27"},
                             {"close", "22, 26"}, {"count.fields", "10"}, {"D", ""}, {"data.restore", "15"}};
    const char* right[][2] = {
        {"odbcClose", "22"}, {"odbcConnect", "22"}, {"odbcQuery", "22"}, {"open", "26"},
        {"P", ""},           {"pipe", "26"},        {"pushBack", "28"},  {"pushBackLength", "28"}};
    std::string c;
    auto entry = [&c, gap](double x, double edge, double y, const char* title, const std::string& label) {
        c += line(x, y, title);
        if (label.empty()) return;
        double width = 0.0;  // Helvetica: digits 0.556 em, comma and space 0.278 em
        for (char ch : label) width += (ch == ',' || ch == ' ' ? 0.278 : 0.556) * 11;
        const double from = std::ceil((x + 6.2 * std::string(title).size()) / 6.116) * 6.116;
        std::string dots;
        for (double d = from; d < edge - width - gap; d += 6.116) dots += dots.empty() ? "." : " .";
        if (!dots.empty()) c += line(from, y, dots);
        c += line(edge - width, y, label);
    };
    double y = 700;
    for (int k = 0; k < 8; ++k, y -= 14) {
        entry(72, 290, y, left[k][0], left[k][1]);
        entry(320, 540, y, right[k][0], right[k][1]);
    }
    return c;
}

// Three columns of index entries under a heading that runs over the first gutter. An entry
// takes one to three lines: its title, leader dots and page numbers ending at the column's right
// edge, and the numbers that do not fit on lines of their own, also ending there. Each column
// holds entries of other heights, so the rows of neighbouring columns do not line up.
struct IndexEntry {
    const char* title;
    std::vector<std::string> lines;  // page numbers of the title line, then of each further line
};
using IndexColumn = std::vector<IndexEntry>;

const std::vector<IndexColumn>& three_column_index() {
    static const std::vector<IndexColumn> columns = {{{"alpha", {"12"}},
                                                      {"bravo", {"5, 17, 24, 30", "41, 52, 63, 70"}},
                                                      {"charlie", {"8"}},
                                                      {"delta", {"14, 29", "33, 47, 58, 60", "61, 72"}},
                                                      {"echo", {"3"}},
                                                      {"foxtrot", {"44"}},
                                                      {"golf", {"19, 27", "35"}},
                                                      {"hotel", {"6"}},
                                                      {"india", {"21"}},
                                                      {"juliet", {"9, 13"}},
                                                      {"kilo", {"40, 51", "66, 78, 80", "88"}},
                                                      {"lima", {"2"}}},
                                                     {{"mango", {"31"}},
                                                      {"nectar", {"7, 11, 18", "25, 39"}},
                                                      {"olive", {"16"}},
                                                      {"papaya", {"4, 10"}},
                                                      {"quince", {"23, 28", "34, 45, 56", "67, 89"}},
                                                      {"raisin", {"15"}},
                                                      {"salmon", {"50"}},
                                                      {"tomato", {"26, 37", "48, 59"}},
                                                      {"umber", {"1"}},
                                                      {"violet", {"20"}},
                                                      {"walnut", {"38, 49"}},
                                                      {"yarrow", {"42, 53", "64, 75, 86", "97"}}},
                                                     {{"acorn", {"22"}},
                                                      {"basil", {"36"}},
                                                      {"cedar", {"3, 14, 25", "46, 57"}},
                                                      {"dill", {"8, 19", "30, 41, 52", "63, 74"}},
                                                      {"elder", {"55"}},
                                                      {"fennel", {"62"}},
                                                      {"ginger", {"11, 33"}},
                                                      {"hazel", {"44, 65", "76, 87"}},
                                                      {"iris", {"18"}},
                                                      {"jasmine", {"29"}},
                                                      {"kale", {"5, 27", "49, 71"}},
                                                      {"laurel", {"93"}}}};
    return columns;
}

constexpr double kIndexColumnLeft[] = {60, 235, 410};
constexpr double kIndexColumnWidth = 150;

// `width`: the width of each column; 164 leaves gutters of 11 points, so that the page numbers
// of an entry end close to the next column's titles on the same row.
std::string three_column_index_page(double width = kIndexColumnWidth) {
    constexpr double size = 9;
    constexpr double pitch = 11;
    std::string c = line(60, 740, "Index of commands, names and keys", 18);
    auto width_of = [](const std::string& label) {
        double w = 0.0;  // Helvetica: digits 0.556 em, comma and space 0.278 em
        for (char ch : label) w += (ch == ',' || ch == ' ' ? 0.278 : 0.556) * size;
        return w;
    };
    for (std::size_t k = 0; k < three_column_index().size(); ++k) {
        const double x = kIndexColumnLeft[k];
        const double edge = x + width;
        double y = 710;
        for (const IndexEntry& e : three_column_index()[k]) {
            c += line(x, y, e.title, size);
            // Leader dots on a grid of 0.556 em (a dot and a blank), clear of the title and
            // stopping short of the page numbers.
            const double step = 0.556 * size;
            const double from = std::ceil((x + 0.6 * size * std::string(e.title).size() + 4) / step) * step;
            std::string dots;
            for (double d = from + step; d < edge - width_of(e.lines.front()) - 6; d += step)
                dots += dots.empty() ? "." : " .";
            if (!dots.empty()) c += line(from, y, dots, size);
            c += line(edge - width_of(e.lines.front()), y, e.lines.front(), size);
            for (std::size_t l = 1; l < e.lines.size(); ++l) {
                y -= pitch;
                c += line(edge - width_of(e.lines[l]), y, e.lines[l], size);
            }
            y -= pitch;
        }
    }
    return c;
}

// An index of three columns as a book sets it: letter headings centred over their column,
// entries whose title, leader dots and page numbers are set apart (the numbers end at the
// column's right edge), run-on numbers on lines of their own, and headwords without numbers over
// sub-entries indented under them. The rows of all three columns share one set of baselines, so
// that entries of neighbouring columns stand on the same lines.
struct LetteredEntry {
    int depth;  // -1 a letter heading, 0 an entry, 1 a sub-entry
    const char* title;
    std::vector<std::string> lines;  // page numbers of the title line, then of each further line
};

const std::vector<std::vector<LetteredEntry>>& lettered_index() {
    static const std::vector<std::vector<LetteredEntry>> columns = {{{-1, "A", {}},
                                                                     {0, "abacus", {"12"}},
                                                                     {0, "anchor", {"5, 17, 24, 30, 38", "41, 52, 63"}},
                                                                     {0, "arches", {}},
                                                                     {1, "gothic", {"8, 9"}},
                                                                     {1, "roman", {"14"}},
                                                                     {-1, "B", {}},
                                                                     {0, "banner", {"3"}},
                                                                     {0, "barrel", {"44, 46"}},
                                                                     {0, "beacon", {}},
                                                                     {1, "coastal", {"19, 27", "35, 36"}},
                                                                     {1, "inland", {"6"}}},
                                                                    {{0, "bridges", {"31"}},
                                                                     {0, "buckle", {"7, 11, 18, 20", "25, 39"}},
                                                                     {-1, "C", {}},
                                                                     {0, "cabin", {"16"}},
                                                                     {0, "canals", {}},
                                                                     {1, "locks", {"23, 28"}},
                                                                     {1, "weirs", {"15"}},
                                                                     {0, "candle", {"50"}},
                                                                     {0, "cannon", {"26, 37, 40", "48, 59"}},
                                                                     {0, "carpet", {"1"}},
                                                                     {0, "castle", {"20"}}},
                                                                    {{0, "cellar", {"22"}},
                                                                     {0, "chapel", {"36"}},
                                                                     {-1, "D", {}},
                                                                     {0, "dagger", {"3, 14, 25, 29", "46, 57"}},
                                                                     {0, "dams", {}},
                                                                     {1, "earthen", {"8, 19"}},
                                                                     {1, "masonry", {"62"}},
                                                                     {0, "docks", {"11, 33"}},
                                                                     {0, "domes", {"44, 65"}},
                                                                     {0, "drains", {"18"}},
                                                                     {0, "drums", {"29"}}}};
    return columns;
}

constexpr double kLetteredLeft[] = {60, 235, 410};
constexpr double kLetteredWidth = 150;

std::string lettered_index_page() {
    constexpr double size = 9;
    constexpr double pitch = 11;
    auto width_of = [](const std::string& label) {
        double w = 0.0;  // Helvetica: digits 0.556 em, comma and space 0.278 em
        for (char ch : label) w += (ch == ',' || ch == ' ' ? 0.278 : 0.556) * size;
        return w;
    };
    std::string c = line(60, 740, "Index", 18);
    for (std::size_t k = 0; k < lettered_index().size(); ++k) {
        const double x = kLetteredLeft[k];
        const double edge = x + kLetteredWidth;
        double y = 710;
        for (const LetteredEntry& e : lettered_index()[k]) {
            if (e.depth < 0) {
                if (y < 710) y -= pitch;  // a blank line before a letter heading
                c += "BT /F4 10.00 Tf " + num(x + kLetteredWidth / 2 - 3.5) + " " + num(y) + " Td (" + e.title +
                     ") Tj ET\n";
                y -= pitch;
                continue;
            }
            const double left = x + 10.0 * e.depth;
            c += line(left, y, e.title, size);
            if (!e.lines.empty()) {
                // Leader dots on a grid of 0.556 em, clear of the title and of the numbers.
                const double step = 0.556 * size;
                const double from = std::ceil((left + 0.6 * size * std::string(e.title).size() + 4) / step) * step;
                std::string dots;
                for (double d = from + step; d < edge - width_of(e.lines.front()) - 6; d += step)
                    dots += dots.empty() ? "." : " .";
                if (!dots.empty()) c += line(from, y, dots, size);
                c += line(edge - width_of(e.lines.front()), y, e.lines.front(), size);
                for (std::size_t l = 1; l < e.lines.size(); ++l) {
                    y -= pitch;
                    c += line(edge - width_of(e.lines[l]), y, e.lines[l], size);
                }
            }
            y -= pitch;
        }
    }
    return c;
}

// Two paragraphs whose first lines carry a label set in the left margin, on the line's baseline
// and 40 points short of its text (a command list); the other lines start with the text.
std::string margin_label_page() {
    const std::vector<std::string> first = {"In the simplest of cases a table begins with a rule,",
                                            "has a single row of column headings, then a dividing",
                                            "rule called here a middle rule."};
    const std::vector<std::string> second = {"Frequently we need a sub-rule to extend over only",
                                             "some of the columns, for which we need the command", "that draws it."};
    std::string c;
    double y = 700;
    for (const auto& [label, lines] : {std::pair{"toprule", first}, std::pair{"cmidrule", second}}) {
        c += line(118 - 5.0 * std::string(label).size(), y, label, 9);
        for (const std::string& l : lines) {
            c += line(158, y, l);
            y -= kPitch;
        }
        y -= kPitch;
    }
    return c;
}

// A command list in Courier (/F3): each command's name set flush right against 140 in the margin
// on the line of its arguments, a second line of optional arguments, then a description from
// 158 whose lines (its last one too) hold 64 or 65 glyphs, so that no entry ends short.
std::string command_list_page() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> entries = {
        {"color",
         {"{name}", "[model]{values}", "Switches the current color to the one given by its name or by its",
          "model and its values; the color stays in effect until the end of"}},
        {"pagecolor",
         {"{name}", "[model]{values}", "Sets the background color of the current page and of each further",
          "page; this is a global setting that does not respect a group that"}},
        {"boxcolor",
         {"{name}{text}", "[model]{values}{text}", "Takes the same arguments as the text command, but the color that",
          "it is given fills the background of the box, while the text in it"}}};
    std::string c;
    double y = 700;
    for (const auto& [label, lines] : entries) {
        c += "BT /F3 9 Tf " + num(140 - 5.4 * label.size()) + " " + num(y) + " Td (" + label + ") Tj ET\n";
        for (const std::string& l : lines) {
            c += "BT /F3 10 Tf 158 " + num(y) + " Td (" + l + ") Tj ET\n";
            y -= 12;
        }
    }
    return c;
}

// The layout model's answer for the command list: one paragraph region over the whole list.
struct CommandListHost {
    static bool request(const char*) { return true; }
    static const char* result() {
        constexpr double kPx = 1536.0 / 792.0;
        static std::string answer;
        char b[256];
        std::snprintf(b, sizeof b,
                      R"({"objects": [{"type": "paragraph", "confidence": 0.95, "rect": {"left": %.1f, "top": %.1f, )"
                      R"("right": %.1f, "bottom": %.1f}}]})",
                      60 * kPx, 80 * kPx, 560 * kPx, 236 * kPx);
        answer = b;
        return answer.c_str();
    }
};

// A display formula between two prose paragraphs: "f" with the index "n" under the power "2",
// a tall brace before two cases, the first a fraction over and under its bar, and the equation
// number "(7)" at the right margin between the rows. The formula is one text object, its pieces
// reached by moves, as a typesetter writes it.
std::string display_formula_page() {
    std::string c = line(72, 720, "The ratio of the two sums is written with the function below, and the");
    c += line(72, 707, "same rule holds for every value of the index that the text names.");
    c += "BT /F1 11 Tf 200 660 Td (f) Tj /F1 7 Tf 5.5 -2.5 Td (n) Tj 0 7 Td (2) Tj /F1 11 Tf 6 -4.5 Td (=) Tj "
         "/F1 32 Tf 12 -9 Td ({) Tj /F1 7 Tf 14 20 Td (a+1) Tj 0.5 -8 Td (b-1) Tj /F1 11 Tf 40 4 Td (if x > 0) Tj "
         "-40 -14 Td (c) Tj 40 0 Td (if x < 0) Tj 210 7 Td (\\(7\\)) Tj ET\n";
    c += "0.4 w 237 669.5 m 251 669.5 l S\n";
    c += line(72, 615, "The second paragraph follows the formula and keeps its own place on the");
    return c + line(72, 602, "page, with every word where the source shows it to the reader.");
}

// Two short paragraphs left and three short rules right of the page's centre: the paragraphs
// go to frames and the rules alone make the page's flow, so the flow's left margin lies past
// the middle of the sheet.
std::string rules_right_of_centre_page() {
    std::string c = line(72, 720, "The ratio of the two sums is written with the function below, and the");
    c += line(72, 707, "same rule holds for every value of the index that the text names.");
    c += "0.4 w 320 660 m 360 660 l S 320 640 m 360 640 l S 320 620 m 360 620 l S\n";
    c += line(72, 580, "The second paragraph follows the formula and keeps its own place on the");
    return c + line(72, 567, "page, with every word where the source shows it to the reader.");
}

// A code listing in Courier 10 (6 pt a glyph) at x 120, lines 12.4 pt apart from the baseline at
// 100 pt below the top: two "#" comment lines, the second longer than the first; a line with a
// double space; two lines of figures.
const std::vector<std::string>& code_lines() {
    static const std::vector<std::string> lines = {
        "# remove trailing commas from an input file.", "# Suppose we are given a file 'data' containing",
        "450, 390, 467, 654,  30, 542, 334, 432, 421,", "357, 497, 493, 550, 549, 467, 575, 578, 342,",
        "446, 547, 534, 495, 979, 479"};
    return lines;
}

std::string code_block_page() {
    std::string c = line(72, 720, "Suppose the figures come in a file:");
    double baseline = 100;
    for (const std::string& l : code_lines()) {
        c += "BT /F3 10 Tf 120 " + num(792 - baseline) + " Td (" + l + ") Tj ET\n";
        baseline += 12.4;
    }
    return c;
}

// The layout model's answer for the code listing, as it reads such blocks: a list region over the
// two comment lines that ends where the first one ends (inside the last word of the second), a
// paragraph region over the figures line with a title region over "334, 432," in its middle, and
// a paragraph region over the last two lines.
struct CodeBlockHost {
    static bool request(const char*) { return true; }
    static const char* result() {
        constexpr double kPx = 1536.0 / 792.0;
        static std::string answer;
        const auto region = [](const char* type, double l, double t, double r, double b) {
            char e[200];
            std::snprintf(e, sizeof e,
                          R"({"type": "%s", "confidence": 0.95, "rect": {"left": %.1f, "top": %.1f, "right": %.1f, )"
                          R"("bottom": %.1f}})",
                          type, l * kPx, t * kPx, r * kPx, b * kPx);
            return std::string(e);
        };
        answer = R"({"objects": [)" + region("ordered_list", 119, 91, 384.5, 115.5) + ", " +
                 region("title", 299, 116.5, 354.5, 127.5) + ", " + region("paragraph", 119, 116.5, 390.5, 127.5) +
                 ", " + region("paragraph", 119, 129, 390.5, 152.5) + "]}";
        return answer.c_str();
    }
};

// Two framed listings in Courier 9 (5.4 pt a glyph), lines 12 pt apart. The first is numbered at
// the right of its frame in 5 pt figures, each line ending in a full stop; the second holds a line
// the next one is too long to have followed on (a source break, no wrap), its lines start 5, 2, 2
// and 0 glyphs in from its first, and its last line sits 3 pt above the frame's bottom rule.
std::string framed_listings_page() {
    std::string c = line(72, 740, "Numbers set at the right of a frame, and a listing that ends at its frame:");
    const std::vector<std::string> numbered = {"A verbatim line.", "The verbatim line after it.",
                                               "The last verbatim line."};
    double y = 710;
    for (std::size_t k = 0; k < numbered.size(); ++k) {
        c += "BT /F3 9 Tf 112 " + num(y) + " Td (" + numbered[k] + ") Tj ET\n";
        c += line(336, y + 1, std::to_string(k + 1), 5);
        y -= 12;
    }
    c += "0.4 w 104 " + num(y + 6) + " 226 " + num(710 + 10 - (y + 6)) + " re S\n";
    // Listing lines indented by blanks the source does not draw: 5, 2, 2 and 0 glyphs; "Last" is too
    // short to show its pitch.
    const std::vector<std::pair<int, std::string>> code = {{0, "\\\\begin{Listing}[gobble=2,"},
                                                           {5, "numbers=left,numbersep=2pt]"},
                                                           {2, "Some verbatim line."},
                                                           {2, "Last"},
                                                           {0, "\\\\end{Listing}"}};
    y = 640;
    for (const auto& [indent, l] : code) {
        c += "BT /F3 9 Tf " + num(112 + 5.4 * indent) + " " + num(y) + " Td (" + l + ") Tj ET\n";
        y -= 12;
    }
    // The last baseline is at y + 12; the bottom rule 3 pt under its descenders.
    c += "0.4 w 104 " + num(y + 12 - 5) + " 226 " + num(640 + 10 - (y + 12 - 5)) + " re S\n";
    return c + line(72, y - 20, "The text after the listings keeps its own place on the page.");
}

// A ruled table of quarterly figures with a thousands space ("1 250"), each set against its
// cell's right edge 5 pt in, under a left-set region column; the rules stand 86 pt apart.
std::string figures_table_page() {
    const std::vector<std::vector<std::string>> rows = {{"Region", "Q1", "Q2", "Q3"},
                                                        {"North", "1 250", "1 310", "1 402"},
                                                        {"South", "980", "1 015", "1 100"},
                                                        {"Central", "2 045", "2 110", "2 230"},
                                                        {"Total", "4 275", "4 435", "4 732"}};
    // Helvetica: digits 0.556 em, the space 0.278 em.
    auto width = [](const std::string& text) {
        double w = 0.0;
        for (char ch : text) w += ch == ' ' ? 0.278 * 11 : 0.556 * 11;
        return w;
    };
    const double left = 90, top = 700, col = 86, row = 19;
    std::string c = line(72, 730, "Quarterly freight volumes", 16);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double y = top - (r + 1) * row + 6;
        for (std::size_t k = 0; k < rows[r].size(); ++k) {
            const std::string& t = rows[r][k];
            const double x = k == 0 || r == 0 ? left + k * col + 5 : left + (k + 1) * col - 5 - width(t);
            c += line(x, y, t);
        }
    }
    c += "0 0 0 RG 0.5 w\n";
    for (std::size_t r = 0; r <= rows.size(); ++r) {
        c += num(left) + " " + num(top - r * row) + " m " + num(left + 4 * col) + " " + num(top - r * row) + " l S\n";
    }
    for (int k = 0; k <= 4; ++k) {
        c += num(left + k * col) + " " + num(top) + " m " + num(left + k * col) + " " + num(top - rows.size() * row) +
             " l S\n";
    }
    return c;
}

// Thirteen display fractions between lines of text: each numerator and denominator in 14 pt type
// stand 8 pt apart, closer than their glyphs are tall (as a formula's pieces stack), over a rule.
// Written one line box of the type's height each, every fraction would take 8 pt more than it
// does in the source and push the page's last lines onto a second page.
std::string stacked_fractions_page() {
    std::string c;
    double y = 750;
    for (int k = 0; k < 13; ++k) {
        c += line(72, y, "The ratio of the two sums in case " + std::to_string(k + 1) + " is written as the fraction");
        y -= 22;
        c += line(250, y, "a + " + std::to_string(k), 14) + line(250, y - 8, "b + " + std::to_string(k), 14);
        c += "0.5 w 248 " + num(y - 1) + " m 290 " + num(y - 1) + " l S\n";
        y -= 30;
    }
    return c + line(72, y, "Every source line keeps its place down to the last line of the page.");
}

// Lone lines: a heading in Helvetica over ten short formulas "NNN \u2212 \u03bb" set in
// the TeX faces, each a block of its own (digits in /F6, the minus in /F7, the lambda in /F8),
// which the reader sets in faces of other widths than the source's.
std::string lone_lines_page() {
    std::string c = line(200, 760, "Accounts of the harbour board", 16);
    const double xs[] = {72, 150, 230, 300, 380};
    double y = 720;
    for (int i = 0; i < 10; ++i, y -= 40) {
        const double x = xs[i % 5];
        const std::string n = std::to_string(400 + 10 * i + (i > 4 ? 5 : 0));
        c += "BT /F6 10 Tf " + num(x) + " " + num(y) + " Td (" + n + ") Tj ET\n";
        c += "BT /F7 10 Tf " + num(x + 17.22) + " " + num(y) + " Td <00> Tj ET\n";
        c += "BT /F8 10 Tf " + num(x + 27.22) + " " + num(y) + " Td <15> Tj ET\n";
    }
    return c;
}

bool write_pdf(const fs::path& path, const std::vector<std::string>& contents, bool tex_font = false) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const int mono = b.add_standard_font("Courier");
    const int bold = b.add_standard_font("Helvetica-Bold");
    std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R /F3 " + std::to_string(mono) +
                            " 0 R /F4 " + std::to_string(bold) + " 0 R";
    if (tex_font) {
        const int cm = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /CMMI10 /FirstChar 58 /LastChar 58 /Widths [278] >>");
        resources += " /F2 " + std::to_string(cm) + " 0 R";
        const int digits = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FirstChar 48 /LastChar 57 /Widths [500 500 500 500 "
            "500 500 500 500 500 500] >>");
        const int symbols = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /CMSY10 /FirstChar 0 /LastChar 0 /Widths [778] /Encoding << "
            "/Differences [0 /minus] >> >>");
        const int greek = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /CMMI10 /FirstChar 21 /LastChar 21 /Widths [583] /Encoding << "
            "/Differences [21 /lambda] >> >>");
        resources += " /F6 " + std::to_string(digits) + " 0 R /F7 " + std::to_string(symbols) + " 0 R /F8 " +
                     std::to_string(greek) + " 0 R";
    }
    resources += " >> >>";
    for (const std::string& c : contents) {
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = c;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path.string());
}

using Word = qel_test::PlacedWord;

// The words of a PDF with their centres, as pdftotext reads them.
std::vector<Word> words_of(const fs::path& pdf) { return qel_test::placed_words(pdf); }

// The source words (of `page`, 0 for all) that the output does not show within `dx` points
// across and `dy` points down of their place, as "word@page".
std::vector<std::string> misplaced(const std::vector<Word>& source, const std::vector<Word>& output, double dx,
                                   double dy, int page = 0) {
    std::vector<std::string> out;
    std::vector<bool> used(output.size(), false);
    for (const Word& w : source) {
        if (page != 0 && w.page != page) continue;
        std::size_t best = output.size();
        double best_d = 0.0;
        for (std::size_t i = 0; i < output.size(); ++i) {
            const Word& v = output[i];
            if (used[i] || v.page != w.page || v.text != w.text) continue;
            if (std::fabs(v.cx - w.cx) > dx || std::fabs(v.cy - w.cy) > dy) continue;
            const double d = std::hypot(v.cx - w.cx, v.cy - w.cy);
            if (best == output.size() || d < best_d) {
                best = i;
                best_d = d;
            }
        }
        if (best == output.size()) {
            out.push_back(w.text + "@" + std::to_string(w.page));
        } else {
            used[best] = true;
        }
    }
    return out;
}

// The rows, in points from the top of page 1, of the first and last ink in a window of the page
// printed at 144 dpi (-1, -1 for a blank window).
std::pair<double, double> ink_rows(const fs::path& pdf, const fs::path& work, double left, double top, double right,
                                   double bottom) {
    const fs::path root = work / (pdf.stem().string() + "-ink");
    const auto px = [](double pt) { return std::to_string(static_cast<int>(std::lround(pt * 2.0))); };
    qel_test::run("pdftoppm -gray -r 144 -f 1 -l 1 -singlefile -x " + px(left) + " -y " + px(top) + " -W " +
                  px(right - left) + " -H " + px(bottom - top) + " " + qel_test::shell_quote(pdf.string()) + " " +
                  qel_test::shell_quote(root.string()));
    std::FILE* f = std::fopen((root.string() + ".pgm").c_str(), "rb");
    if (f == nullptr) return {-1, -1};
    int w = 0, h = 0, maxval = 0;
    const bool header = std::fscanf(f, "P5 %d %d %d", &w, &h, &maxval) == 3 && std::fgetc(f) != EOF;
    std::vector<unsigned char> pixels(header && w > 0 && h > 0 ? static_cast<std::size_t>(w) * h : 0);
    const bool read = !pixels.empty() && std::fread(pixels.data(), 1, pixels.size(), f) == pixels.size();
    std::fclose(f);
    if (!read) return {-1, -1};
    int first = -1, last = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (pixels[static_cast<std::size_t>(y) * w + x] < 128) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    if (first < 0) return {-1, -1};
    return {top + first / 2.0, top + (last + 1) / 2.0};
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + " ";
    return s;
}

// The layout model's answer for the contents and index pages: one contents region over the
// entries (the request image has 1536 pixels on the page's longer side, 792 points).
struct ContentsHost {
    static bool request(const char*) { return true; }
    static const char* result() {
        constexpr double kPx = 1536.0 / 792.0;
        static std::string answer;
        char b[256];
        std::snprintf(b, sizeof b,
                      R"({"objects": [{"type": "catalogue", "confidence": 0.95, "rect": {"left": %.1f, "top": %.1f, )"
                      R"("right": %.1f, "bottom": %.1f}}]})",
                      66 * kPx, 78 * kPx, 546 * kPx, 196 * kPx);
        answer = b;
        return answer.c_str();
    }
};

// The layout model's answer for the margin-label page: one paragraph region over each label and
// its paragraph (the label in the region's margin, as the model reads a command list).
struct MarginLabelHost {
    static bool request(const char*) { return true; }
    static const char* result() {
        constexpr double kPx = 1536.0 / 792.0;
        static std::string answer;
        char b[512];
        std::snprintf(b, sizeof b,
                      R"({"objects": [{"type": "paragraph", "confidence": 0.95, "rect": {"left": %.1f, "top": %.1f, )"
                      R"("right": %.1f, "bottom": %.1f}}, {"type": "paragraph", "confidence": 0.95, "rect": )"
                      R"({"left": %.1f, "top": %.1f, "right": %.1f, "bottom": %.1f}}]})",
                      50 * kPx, 80 * kPx, 545 * kPx, 122 * kPx, 50 * kPx, 131 * kPx, 545 * kPx, 173 * kPx);
        answer = b;
        return answer.c_str();
    }
};

// Every fixture is written, converted and printed once for the whole suite.
class WordFrames : public ::testing::Test {
protected:
    static inline docx_test::TempFolder* dir = nullptr;
    static inline bool rendered = false;

    static void SetUpTestSuite() {
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        dir = new docx_test::TempFolder();
        const std::map<std::string, std::pair<std::vector<std::string>, bool>> fixtures = {
            {"paragraph", {{paragraph_page()}, false}},
            {"lists", {{list_page()}, false}},
            {"heads", {running_head_pages(), false}},
            {"labels", {labelled_pages(), false}},
            {"leaders", {{leader_page()}, true}},
            {"contents", {{contents_page()}, false}},
            {"index", {{index_page()}, false}},
            {"index_free", {{index_page(3)}, false}},  // leaders close to their labels; free layout
            {"index3_free", {{three_column_index_page()}, false}},
            {"index3_tight_free", {{three_column_index_page(164)}, false}},
            {"index3_lettered", {{lettered_index_page()}, false}},
            {"margin_labels", {{margin_label_page()}, false}},
            {"command_list", {{command_list_page()}, false}},
            {"code_block", {{code_block_page()}, false}},
            {"framed_listings", {{framed_listings_page()}, false}},
            {"framed_listings_plain", {{framed_listings_page()}, false}},  // without a layout model
            {"figures", {{figures_table_page()}, false}},
            {"headings", {{numbered_headings_page()}, false}},
            {"fractions_free", {{stacked_fractions_page()}, false}},
            {"formula", {{display_formula_page()}, false}},
            {"lone_lines", {{lone_lines_page()}, true}},
            {"rules_right", {{rules_right_of_centre_page()}, false}},
            // The same pages with every frame kept (the body flow takes frames where it can).
            {"paragraph_framed", {{paragraph_page()}, false}},
            {"rules_right_framed", {{rules_right_of_centre_page()}, false}},
            {"heads_framed", {running_head_pages(), false}},
            {"labels_framed", {labelled_pages(), false}},
            {"code_block_framed", {{code_block_page()}, false}},
            {"headings_framed", {{numbered_headings_page()}, false}}};
        std::vector<fs::path> docs;
        for (const auto& [fixture, f] : fixtures) {
            const fs::path pdf = dir->path / (fixture + ".pdf");
            const fs::path docx = dir->path / (fixture + ".docx");
            if (!write_pdf(pdf, f.first, f.second)) continue;
            const bool framed = fixture.ends_with("_framed");
            const std::string name = framed ? fixture.substr(0, fixture.size() - 7) : fixture;
            quarnel::conversion::docx::WordTuning tuning;
            tuning.flow_text_frames = !framed;
            // The frames as text boxes: with no flow, no line of it stands beside them.
            tuning.framed_margin_lines = !framed;
            const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
            quarnel::base::ConvertOptions o;
            CConvertCallback cb{};
            const bool contents = name == "contents" || (name.rfind("index", 0) == 0 && name.rfind("index3", 0) != 0);
            if (name.size() > 5 && name.compare(name.size() - 5, 5, "_free") == 0) o.page_layout_mode = 1;
            if (name == "rules_right") {
                // As the command line converts: drawings and annotations kept.
                o.include_images = true;
                o.include_annotations = true;
            }
            if (contents) {
                // The layout model reads the entries as a table of contents.
                cb.ai_layout = &ContentsHost::request;
                cb.ai_layout_result = &ContentsHost::result;
                o.enable_ai_layout = true;
            }
            // The fractions, formula, rules, lettered index and framed listings pages are read by the library's own
            // layout model, as the command line reads them; the other fixtures keep the state of a process without a
            // model.
            auto& model = quarnel::model::VistrelModel::get_instance();
            const bool own_model = name == "fractions_free" || name == "formula" || name == "index3_lettered" ||
                                   name == "framed_listings" || name == "rules_right";
            if (own_model) {
                const fs::path folder = dir->path / "vistrel-model";
                fs::create_directories(folder);
                std::ofstream(folder / "vistrel_manifest.json")
                    << R"({"format":"vistrel-standin","version":1,"provides":["layout"]})";
                o.enable_ai_layout = model.set_model_path(folder.string(), -1) == 0;
            }
            const bool labels = name == "margin_labels";
            if (labels) {
                cb.ai_layout = &MarginLabelHost::request;
                cb.ai_layout_result = &MarginLabelHost::result;
                o.enable_ai_layout = true;
            }
            const bool commands = name == "command_list";
            if (commands) {
                cb.ai_layout = &CommandListHost::request;
                cb.ai_layout_result = &CommandListHost::result;
                o.enable_ai_layout = true;
            }
            const bool code = name == "code_block";
            if (code) {
                cb.ai_layout = &CodeBlockHost::request;
                cb.ai_layout_result = &CodeBlockHost::result;
                o.enable_ai_layout = true;
            }
            if (quarnel::conversion::QELPDFConversion::StartPDFToWord(
                    pdf.c_str(), "", docx.c_str(), o, contents || labels || commands || code ? &cb : nullptr) == 0)
                docs.push_back(docx);
            if (own_model) {
                model.release_model();
                (void)model.set_model_path("", -1);
            }
        }
        if (docx_test::have_libreoffice() && qel_test::have_programs({"pdftotext"})) {
            qel_test::libreoffice_to_pdf(docs, dir->path, 300, dir->path / "printed");
            rendered = true;
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static fs::path source(const std::string& name) { return dir->path / (name + ".pdf"); }
    static fs::path printed(const std::string& name) { return dir->path / "printed" / (name + ".pdf"); }
    static std::string document_xml(const std::string& name) {
        for (auto& [part, data] : docx_test::read_zip(dir->path / (name + ".docx"))) {
            if (part == "word/document.xml") return data;
        }
        return {};
    }
    void need_rendering() {
        if (!rendered) GTEST_SKIP() << "LibreOffice or pdftotext missing";
    }
};

}  // namespace

TEST_F(WordFrames, FrameParagraphsWrapAtTheFrameEdgeAndKeepEveryWordInPlace) {
    const std::string xml = document_xml("paragraph_framed");
    ASSERT_FALSE(xml.empty());
    docx_test::Xml doc(xml);
    const auto frame_paragraphs = doc.doc.select_nodes("//w:txbxContent/w:p");
    ASSERT_GE(frame_paragraphs.size(), 2u) << "the fixture no longer makes frames";
    for (const auto& p : frame_paragraphs) {
        const auto right = p.node().select_node("w:pPr/w:ind/@w:right").attribute();
        if (right) {
            EXPECT_GE(right.as_int(), 0) << "a frame paragraph reaches past its frame";
        }
    }
    need_rendering();
    // In frames, and in the body flow that takes them.
    for (const char* name : {"paragraph_framed", "paragraph"}) {
        const auto lost = misplaced(words_of(source(name)), words_of(printed(name)), 6, 6);
        EXPECT_TRUE(lost.empty()) << name << ": " << joined(lost);
    }
}

TEST_F(WordFrames, FramesAreTallEnoughForTheAscentAndDescentOfEveryLine) {
    // Liberation Sans, the reader's face for Helvetica, is 1.149 em from ascent to descent.
    docx_test::Xml doc(document_xml("paragraph_framed"));
    std::vector<double> heights;
    for (const auto& e : doc.doc.select_nodes("//wp:anchor[.//w:txbxContent]/wp:extent")) {
        heights.push_back(e.node().attribute("cy").as_double() / 12700.0);
    }
    ASSERT_EQ(heights.size(), 2u) << "the heading and the paragraph each in a frame";
    EXPECT_GE(heights[0], 1.149 * 20.0) << "the heading's descenders are cut";
    EXPECT_GE(heights[1], 6 * 1.149 * 11.0) << "the paragraph's last line is cut";
    need_rendering();
    // The heading's ink, from its capitals down to the tails of its "y", "p" and "g", is as tall as
    // in the source: a frame cut at the baseline loses about 4 pt of it.
    const auto src = ink_rows(source("paragraph"), dir->path, 60, 40, 540, 90);
    const auto out = ink_rows(printed("paragraph_framed"), dir->path, 60, 40, 540, 90);
    ASSERT_GT(src.first, 0.0);
    ASSERT_GT(out.first, 0.0) << "the heading is not shown";
    EXPECT_NEAR(out.second - out.first, src.second - src.first, 1.5) << "the heading's descenders are cut";
    // The paragraph's last line is shown whole, in its place.
    std::vector<Word> last_line;
    for (const Word& w : words_of(source("paragraph"))) {
        if (w.cy > 792 - 690 + 4.5 * kPitch - 3.5) last_line.push_back(w);
    }
    ASSERT_EQ(last_line.size(), 14u) << "the fixture's last line is not read as written";
    const auto lost = misplaced(last_line, words_of(printed("paragraph")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

TEST_F(WordFrames, ListLabelsInFramesStandWhereTheMarkersStood) {
    need_rendering();
    const auto src = words_of(source("lists"));
    const auto out = words_of(printed("lists"));
    // Across, every label and every body word keeps its place; down, the items may drift by the
    // paragraph spacing the page flow gives them, which is not what is checked here.
    const auto lost = misplaced(src, out, 6, 12);
    EXPECT_TRUE(lost.empty()) << joined(lost);
    for (const char* label : {"\xE2\x80\xA2", "\xE2\x80\x93", "1.", "a)", "b)", "2."}) {
        bool seen = false;
        for (const Word& w : out) seen = seen || w.text == label;
        EXPECT_TRUE(seen) << "label " << label << " is not shown";
    }
}

TEST_F(WordFrames, HeadingNumbersInFramesStandBeforeTheirTitles) {
    need_rendering();
    const auto lost = misplaced(words_of(source("headings")), words_of(printed("headings")), 6, 12);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

TEST_F(WordFrames, GluedRunningHeadsShowTitleLeftAndThePageLabelRight) {
    const std::string xml = document_xml("heads");
    ASSERT_FALSE(xml.empty());
    const std::regex wide(R"re(<w:w w:val="(\d+)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), wide); it != std::sregex_iterator(); ++it) {
        EXPECT_LE(std::stoi(it->str(1)), 200) << "a run is stretched over the glue";
    }
    need_rendering();
    const auto src = words_of(source("heads"));
    const auto out = words_of(printed("heads"));
    for (int page = 2; page <= 4; ++page) {
        const auto lost = misplaced(src, out, 6, 6, page);
        EXPECT_TRUE(lost.empty()) << joined(lost);
    }
}

TEST_F(WordFrames, EachPageShowsItsOwnRunningHeadAndPageLabelWhereTheSourceDoes) {
    need_rendering();
    const auto src = words_of(source("labels"));
    const auto out = words_of(printed("labels"));
    std::string pages;
    qel_test::run("pdfinfo " + qel_test::shell_quote(printed("labels").string()) + " | grep '^Pages:'", &pages);
    EXPECT_EQ(pages.substr(pages.find_last_of(' ') + 1), "9\n") << "the reader adds or drops pages";
    // The heads and labels: every page shows its own label (not its position in the document, not
    // the number of another page), at the right margin where the source prints it.
    std::vector<Word> heads;
    for (const Word& w : src) {
        if (w.cy < 70.0) heads.push_back(w);
    }
    ASSERT_EQ(heads.size(), 4u * 2u + 3u * 3u) << "the fixture's heads are not read as written";
    const auto lost = misplaced(heads, out, 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

TEST_F(WordFrames, TexMathFontRunsNameAFaceTheReaderDrawsAsTheSourceDoes) {
    const std::string xml = document_xml("leaders");
    ASSERT_FALSE(xml.empty());
    const std::regex tex_face(R"re(w:(ascii|hAnsi|cs|eastAsia)="(cm|CM)[a-zA-Z]*[0-9]*")re");
    EXPECT_FALSE(std::regex_search(xml, tex_face)) << "a run names the TeX font itself";
    need_rendering();
    // Every leader dot is drawn, and the titles and page numbers keep their places.
    const auto src = words_of(source("leaders"));
    const auto out = words_of(printed("leaders"));
    auto dots = [](const std::vector<Word>& words) {
        int n = 0;
        for (const Word& w : words) n += w.text == ":";
        return n;
    };
    EXPECT_EQ(dots(out), dots(src));
    std::vector<Word> labelled;
    for (const Word& w : src) {
        if (w.text != ":") labelled.push_back(w);
    }
    const auto lost = misplaced(labelled, out, 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// A contents entry's page label rides a right tab, which ends the label at the stop: the stop
// stands where the label ends in the source, so labels of every width end at the margin.
TEST_F(WordFrames, ContentsPageLabelsEndWhereTheSourceEndsThem) {
    const std::string xml = document_xml("contents");
    ASSERT_FALSE(xml.empty());
    need_rendering();
    std::vector<Word> labels, titles;
    for (const Word& w : words_of(source("contents"))) {
        if (std::isdigit(static_cast<unsigned char>(w.text[0])) && w.cx > 450) {
            labels.push_back(w);
        } else if (w.text != "." && w.text != "Contents") {
            titles.push_back(w);
        }
    }
    ASSERT_EQ(labels.size(), 8u);
    const auto out = words_of(printed("contents"));
    const auto off = misplaced(labels, out, 2.5, 3);
    EXPECT_TRUE(off.empty()) << joined(off);
    const auto lost = misplaced(titles, out, 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// A contents region over an index in two columns becomes one set of entries per column, each at
// its column's place: the right column's entries do not run on behind the left column's, and
// every page label stays in sight at its column's edge.
TEST_F(WordFrames, IndexColumnsKeepTheirEntriesAndLabelsInTheirOwnColumn) {
    need_rendering();
    std::vector<Word> words;
    for (const Word& w : words_of(source("index"))) {
        if (w.text != ".") words.push_back(w);
    }
    ASSERT_GE(words.size(), 20u);
    const auto lost = misplaced(words, words_of(printed("index")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// In free layout the index is a two-column section: each entry's right tab stands at its own
// column's edge, so every page label is shown where the source sets it (a stop measured across
// the page would carry the labels of the left column out of sight).
TEST_F(WordFrames, FreeLayoutIndexShowsEveryPageLabelAtItsColumnsEdge) {
    need_rendering();
    std::vector<Word> labels;
    for (const Word& w : words_of(source("index_free"))) {
        if (!w.text.empty() && std::isdigit(static_cast<unsigned char>(w.text[0]))) labels.push_back(w);
    }
    ASSERT_GE(labels.size(), 12u);
    const auto lost = misplaced(labels, words_of(printed("index_free")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// In free layout a three-column index under its heading is one section of three columns read
// column by column: the document holds the entries of the first column, then of the second,
// then of the third, each column in its own order, and the print shows every entry title in its
// own column, in its column's order, on as many pages as the source has (cut into thin bands of
// two to four columns, the entries of neighbouring columns interleave).
TEST_F(WordFrames, FreeLayoutThreeColumnIndexReadsColumnByColumn) {
    const std::string xml = document_xml("index3_free");
    ASSERT_FALSE(xml.empty());
    docx_test::Xml doc(xml);
    std::map<std::string, std::size_t> column_of;
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < three_column_index().size(); ++k) {
        for (const IndexEntry& e : three_column_index()[k]) {
            column_of[e.title] = k;
            expected.push_back(e.title);
        }
    }
    // The titles in the document's reading order; a paragraph's text may stand in several runs.
    std::vector<std::string> titles;
    for (const auto& p : doc.doc.select_nodes("//w:body/w:p")) {
        std::string text;
        for (const auto& t : p.node().select_nodes(".//w:t[not(ancestor::mc:Fallback)]")) text += t.node().text().get();
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = at;
            while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
            if (end > at && column_of.count(text.substr(at, end - at))) titles.push_back(text.substr(at, end - at));
            at = end == at ? at + 1 : end;
        }
    }
    EXPECT_EQ(titles, expected);

    need_rendering();
    const auto out = words_of(printed("index3_free"));
    int pages = 0;
    for (const Word& w : out) pages = std::max(pages, w.page);
    EXPECT_EQ(pages, 1);
    std::vector<std::string> found;
    // A title may be printed glued to its first leader dot.
    auto title_of = [](std::string text) {
        while (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    };
    for (const Word& w : out) {
        const auto it = column_of.find(title_of(w.text));
        if (it == column_of.end()) continue;
        found.push_back(it->first);
        const double left = kIndexColumnLeft[it->second];
        EXPECT_TRUE(w.cx > left - 6 && w.cx < left + kIndexColumnWidth + 6)
            << w.text << " stands outside its column at x " << w.cx;
    }
    EXPECT_EQ(found.size(), expected.size()) << "printed: " << joined(found);
    for (std::size_t k = 0; k < three_column_index().size(); ++k) {
        double previous = -1.0;
        for (const IndexEntry& e : three_column_index()[k]) {
            const auto w =
                std::find_if(out.begin(), out.end(), [&](const Word& v) { return title_of(v.text) == e.title; });
            if (w == out.end()) continue;
            EXPECT_GT(w->page * 10000.0 + w->cy, previous) << e.title << " stands above the entry before it";
            previous = w->page * 10000.0 + w->cy;
        }
    }
}

// A margin label and the first line of its paragraph are one row of the page: the label stays in
// the margin and the line's text starts where the source starts it (a tab, not a blank, between).
TEST_F(WordFrames, MarginLabelsKeepTheirParagraphsFirstLinesInPlace) {
    need_rendering();
    const auto words = words_of(source("margin_labels"));
    ASSERT_GE(words.size(), 40u);
    const auto lost = misplaced(words, words_of(printed("margin_labels")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// A command list read as one paragraph region, whose descriptions fill every line: each command
// opens a paragraph of its own, its name in the margin and its description's lines where the
// source sets them (one paragraph for the list gave the commands after the first the first one's
// indents).
TEST_F(WordFrames, CommandListEntriesEndingFullWidthKeepTheirPlaces) {
    need_rendering();
    const auto words = words_of(source("command_list"));
    ASSERT_GE(words.size(), 80u);
    const auto lost = misplaced(words, words_of(printed("command_list")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// A code listing keeps every line whole and in its place: a region edge that falls inside the
// last word of a longer line does not cut the word off, a region read in the middle of a line
// does not take its middle out, and each source line ends a Word line of its own.
TEST_F(WordFrames, CodeListingLinesStayWholeAndInPlace) {
    const std::string xml = document_xml("code_block");
    ASSERT_FALSE(xml.empty());
    docx_test::Xml doc(xml);
    // The lines Word is given: paragraph texts split at forced breaks, blanks and tabs as one space.
    std::set<std::string> shown;
    const auto squeeze = [](const std::string& text) {
        std::string out;
        for (const char ch : text) {
            const bool blank = ch == ' ' || ch == '\t';
            if (blank && (out.empty() || out.back() == ' ')) continue;
            out += blank ? ' ' : ch;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    for (const auto& p : doc.doc.select_nodes("//w:p[not(ancestor::mc:Fallback)][not(.//w:txbxContent)]")) {
        std::string text;
        for (const auto& r : p.node().select_nodes(".//w:r")) {
            for (const auto& n : r.node().children()) {
                const std::string name = n.name();
                if (name == "w:br") {
                    shown.insert(squeeze(text));
                    text.clear();
                } else if (name == "w:tab") {
                    text += ' ';
                } else if (name == "w:t") {
                    text += n.text().get();
                }
            }
        }
        shown.insert(squeeze(text));
    }
    std::string lines_shown;
    for (const std::string& s : shown) lines_shown += "\n  [" + s + "]";
    for (const std::string& l : code_lines()) {
        EXPECT_EQ(shown.count(squeeze(l)), 1u) << "not one Word line: " << l << "; Word lines:" << lines_shown;
    }
    need_rendering();
    const auto words = words_of(source("code_block"));
    ASSERT_GE(words.size(), 40u);
    const auto lost = misplaced(words, words_of(printed("code_block")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

TEST_F(WordFrames, FiguresSetAgainstTheirCellsRightEdgeKeepTheirPlaceInTheCell) {
    need_rendering();
    const auto src = words_of(source("figures"));
    const auto out = words_of(printed("figures"));
    // Every part of a figure, the leading "1" of "1 250" as well as "250", stands within 3 pt
    // of its source place: a figure pushed against the cell's rule by the width of its padding
    // is off by 5 pt.
    const auto lost = misplaced(src, out, 3, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// In free layout the pieces of a formula that the source stacks closer than their type is tall
// keep the source's pitch: every word stays in its place and the page does not spill.
TEST_F(WordFrames, FreeLayoutFormulaPiecesStackedCloserThanTheirTypeKeepTheSourcePitch) {
    need_rendering();
    EXPECT_EQ(qel_test::page_count(printed("fractions_free")), 1);
    // The fractions and the page's last line, under all thirteen of them.
    std::vector<Word> words;
    for (const Word& w : words_of(source("fractions_free"))) {
        if ((w.cx < 300.0 && w.cx > 245.0) || w.cy > 792.0 - 80.0) words.push_back(w);
    }
    ASSERT_GE(words.size(), 13u * 6u + 13u);
    const auto lost = misplaced(words, words_of(printed("fractions_free")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// A display formula keeps each of its pieces where the source has it: the index under the power,
// the brace, the fraction over and under its bar beside the first case, the second case, the
// equation number at the right margin between the rows; the prose above and below stays in
// place.
TEST_F(WordFrames, DisplayFormulaPiecesAndTheProseAroundThemKeepTheirPlaces) {
    need_rendering();
    EXPECT_EQ(qel_test::page_count(printed("formula")), 1);
    const std::vector<Word> src = words_of(source("formula"));
    std::set<std::string> texts;
    for (const Word& w : src) texts.insert(w.text);
    for (const char* piece : {"n", "2", "a+1", "b-1", "c", "(7)", "reader."})
        EXPECT_TRUE(texts.contains(piece)) << piece;
    const auto lost = misplaced(src, words_of(printed("formula")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// A three-column index whose page numbers end close to the next column's titles, in free layout:
// each entry is a paragraph of its own (an entry that ends in its page numbers does not run on
// into the next entry, nor over the gutter into the next column's), and the print keeps the
// source's single page.
TEST_F(WordFrames, FreeLayoutTightIndexKeepsEachEntryItsOwnParagraphOnOnePage) {
    const std::string xml = document_xml("index3_tight_free");
    ASSERT_FALSE(xml.empty());
    docx_test::Xml doc(xml);
    std::set<std::string> titles;
    for (const auto& column : three_column_index()) {
        for (const IndexEntry& e : column) titles.insert(e.title);
    }
    std::set<std::string> seen;
    for (const auto& p : doc.doc.select_nodes("//w:body/w:p")) {
        std::string text;
        for (const auto& t : p.node().select_nodes(".//w:t[not(ancestor::mc:Fallback)]")) text += t.node().text().get();
        std::vector<std::string> in_paragraph;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = at;
            while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
            if (end > at && titles.count(text.substr(at, end - at))) in_paragraph.push_back(text.substr(at, end - at));
            at = end == at ? at + 1 : end;
        }
        EXPECT_LE(in_paragraph.size(), 1u) << "entries in one paragraph: " << joined(in_paragraph);
        seen.insert(in_paragraph.begin(), in_paragraph.end());
    }
    EXPECT_EQ(seen, titles);

    need_rendering();
    int pages = 0;
    for (const Word& w : words_of(printed("index3_tight_free"))) pages = std::max(pages, w.page);
    EXPECT_EQ(pages, 1);
}

// In page layout a three-column index keeps every entry in its own column at its place: the
// print shows each title, page number and letter heading within 6 pt of the source, and no line
// of the document holds two entries (read as one row, the entries of neighbouring columns ran
// into one line, their page numbers glued to the next column's title).
TEST_F(WordFrames, PageLayoutLetteredIndexKeepsEachColumnsEntriesInPlace) {
    const std::string xml = document_xml("index3_lettered");
    ASSERT_FALSE(xml.empty());
    docx_test::Xml doc(xml);
    std::map<std::string, std::size_t> column_of;
    for (std::size_t k = 0; k < lettered_index().size(); ++k) {
        for (const LetteredEntry& e : lettered_index()[k]) {
            if (e.depth >= 0) column_of[e.title] = k;
        }
    }
    // The lines of the document, a line break ending a line as a paragraph does.
    std::set<std::string> seen;
    for (const auto& p : doc.doc.select_nodes("//w:p[not(ancestor::mc:Fallback) and not(.//w:p)]")) {
        std::vector<std::string> lines(1);
        for (const auto& r : p.node().select_nodes(".//w:r")) {
            if (r.node().child("w:br")) lines.emplace_back();
            for (const auto& t : r.node().children("w:t")) lines.back() += t.text().get();
        }
        for (const std::string& text : lines) {
            std::vector<std::string> on_line;
            std::size_t at = 0;
            while (at < text.size()) {
                std::size_t end = at;
                while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
                if (end > at && column_of.count(text.substr(at, end - at)))
                    on_line.push_back(text.substr(at, end - at));
                at = end == at ? at + 1 : end;
            }
            EXPECT_LE(on_line.size(), 1u) << "entries on one line: " << joined(on_line);
            seen.insert(on_line.begin(), on_line.end());
        }
    }
    EXPECT_EQ(seen.size(), column_of.size());

    need_rendering();
    std::vector<Word> words;
    for (const Word& w : words_of(source("index3_lettered"))) {
        if (std::any_of(w.text.begin(), w.text.end(),
                        [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
            words.push_back(w);
    }
    ASSERT_GE(words.size(), 80u);
    const auto out = words_of(printed("index3_lettered"));
    const auto lost = misplaced(words, out, 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
    int pages = 0;
    for (const Word& w : out) pages = std::max(pages, w.page);
    EXPECT_EQ(pages, 1);
}

TEST_F(WordFrames, FramedListingsKeepEveryLineAndTheirNumbersInPlace) {
    // Read with the library's layout model and without one: the two read the listings apart.
    for (const std::string name : {"framed_listings", "framed_listings_plain"}) {
        SCOPED_TRACE(name);
        const std::string xml = document_xml(name);
        ASSERT_FALSE(xml.empty());
        docx_test::Xml doc(xml);
        // The numbers beside the first frame stand on blank tabs: the source sets no dots before them.
        for (const auto& tab : doc.doc.select_nodes("//w:tabs/w:tab[@w:leader]")) {
            EXPECT_STREQ(tab.node().attribute("w:leader").value(), "none") << "a leader the source does not show";
        }
        // "numbers=left,numbersep=2pt]" starts a line of its own in the source: never joined to the
        // line before (a wrap Word would set elsewhere), nor to the line after.
        bool begun = false;
        for (const auto& t : doc.doc.select_nodes("//w:t[not(ancestor::mc:Fallback)]")) {
            const std::string text = t.node().text().get();
            if (text.find("numbers=left") == std::string::npos) continue;
            begun = true;
            EXPECT_EQ(text.find("gobble"), std::string::npos) << text;
            EXPECT_EQ(text.find("Some"), std::string::npos) << text;
        }
        EXPECT_TRUE(begun) << "the listing's second line is not written";
        // No listing line is stretched: a paragraph of forced breaks is never justified.
        for (const auto& p : doc.doc.select_nodes("//w:p[w:r/w:br][not(ancestor::mc:Fallback)]")) {
            const auto jc = p.node().select_node("w:pPr/w:jc/@w:val").attribute();
            if (jc) {
                EXPECT_STRNE(jc.value(), "both") << "a justified listing";
            }
        }
    }
    need_rendering();
    for (const std::string name : {"framed_listings", "framed_listings_plain"}) {
        SCOPED_TRACE(name);
        const auto printed_words = words_of(printed(name));
        const auto lost = misplaced(words_of(source(name)), printed_words, 6, 6);
        EXPECT_TRUE(lost.empty()) << joined(lost);
        for (const Word& w : printed_words) {
            EXPECT_EQ(w.text.find(".."), std::string::npos) << "dot leaders added: " << w.text;
            EXPECT_EQ(w.text.find("\u2026"), std::string::npos) << "dot leaders added: " << w.text;
        }
    }
}

// A lone left-aligned line's frame (a text box or a framed paragraph) keeps room on its right and
// starts where the source line starts, so a line the reader sets a hair wider than its source does not push its last
// word under it; the formulas set in other faces keep every piece in place.
TEST_F(WordFrames, LoneLinesSetWiderThanTheirSourceStayOneLineInPlace) {
    const std::string xml = document_xml("lone_lines");
    ASSERT_FALSE(xml.empty());
    docx_test::Xml doc(xml);
    // The heading's frame starts where the source line starts and reaches a few points past where
    // it ends (its Helvetica advances add up to 215.23 pt at 16 pt).
    int headings = 0;
    for (const auto& a : doc.doc.select_nodes("//wp:anchor[not(ancestor::mc:Fallback)]")) {
        const pugi::xml_node anchor = a.node();
        std::string text;
        for (const auto& t : anchor.select_nodes(".//w:t")) text += t.node().text().get();
        if (text != "Accounts of the harbour board") continue;
        ++headings;
        const double left = anchor.select_node("wp:positionH/wp:posOffset").node().text().as_double() / 12700.0;
        const double width = anchor.select_node("wp:extent/@cx").attribute().as_double() / 12700.0;
        EXPECT_NEAR(left, 200.0, 0.5);
        EXPECT_GE(left + width, 200.0 + 215.23 + 3.0) << "no room on the right";
    }
    // Or the same box as a framed paragraph (the heading stands above the body's first line).
    for (const auto& n : doc.doc.select_nodes("//w:body/w:p[w:pPr/w:framePr]")) {
        std::string text;
        for (const auto& t : n.node().select_nodes(".//w:t")) text += t.node().text().get();
        if (text != "Accounts of the harbour board") continue;
        ++headings;
        const pugi::xml_node frame = n.node().child("w:pPr").child("w:framePr");
        const double left = frame.attribute("w:x").as_double() / 20.0;
        const double width = frame.attribute("w:w").as_double() / 20.0;
        EXPECT_NEAR(left, 200.0, 0.5);
        EXPECT_GE(left + width, 200.0 + 215.23 + 3.0) << "no room on the right";
    }
    EXPECT_EQ(headings, 1);
    need_rendering();
    EXPECT_EQ(qel_test::page_count(printed("lone_lines")), 1);
    const std::vector<Word> src = words_of(source("lone_lines"));
    int lambdas = 0;
    for (const Word& w : src) lambdas += w.text == "\u03bb";
    ASSERT_EQ(lambdas, 10) << "the fixture no longer reads its formulas";
    const auto lost = misplaced(src, words_of(printed("lone_lines")), 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
}

// A one-page file whose flow holds only rules right of the centre (its text in frames) keeps a
// text area of some width: centring it on the flow's left margin would leave none, and the
// printed frames then piled up at the top of the page.
TEST_F(WordFrames, PageWhoseFlowLiesRightOfTheCentreKeepsItsFramesInPlace) {
    const std::string xml = document_xml("rules_right_framed");
    ASSERT_FALSE(xml.empty());
    docx_test::Xml doc(xml);
    ASSERT_GE(doc.count("//w:txbxContent"), 1u) << "the fixture no longer makes frames";
    const auto sections = doc.doc.select_nodes("//w:sectPr");
    ASSERT_FALSE(sections.empty());
    for (const auto& s : sections) {
        const auto size = s.node().child("w:pgSz");
        const auto margins = s.node().child("w:pgMar");
        const int width = size.attribute("w:w").as_int();
        const int text = width - margins.attribute("w:left").as_int() - margins.attribute("w:right").as_int();
        EXPECT_GT(text, 0) << "text area of " << text << " twips on a sheet " << width << " wide";
    }
    need_rendering();
    const auto out = words_of(printed("rules_right"));
    const auto lost = misplaced(words_of(source("rules_right")), out, 6, 6);
    EXPECT_TRUE(lost.empty()) << joined(lost);
    int pages = 0;
    for (const Word& w : out) pages = std::max(pages, w.page);
    EXPECT_EQ(pages, 1);
}

// Frames that stand one below the other down a page leave their text boxes for paragraphs of the
// body flow, placed by their space before and indents: LibreOffice prints every word where it
// prints it from the frames (within a point), on as many pages, from far fewer text boxes.
TEST_F(WordFrames, FramesTakenIntoTheBodyFlowPrintEveryWordWhereTheFramesPrintIt) {
    std::size_t boxes_framed = 0, boxes_flow = 0;
    for (const char* name : {"paragraph", "heads", "labels", "code_block", "headings"}) {
        SCOPED_TRACE(name);
        const std::string framed_name = std::string(name) + "_framed";
        const docx_test::Xml framed(document_xml(framed_name));
        const docx_test::Xml flow(document_xml(name));
        const std::size_t kept = flow.count("//w:txbxContent[not(ancestor::mc:Fallback)]");
        boxes_framed += framed.count("//w:txbxContent[not(ancestor::mc:Fallback)]");
        boxes_flow += kept;
        // The flow's paragraphs hold text of their own, outside any frame.
        EXPECT_GT(flow.count("//w:body/w:p[w:r/w:t]"), 0u) << "nothing flowed";
        EXPECT_EQ(framed.count("//w:body/w:p[w:r/w:t]"), 0u);
        if (!rendered) continue;
        const auto in_frames = words_of(printed(framed_name));
        const auto in_flow = words_of(printed(name));
        ASSERT_FALSE(in_frames.empty());
        EXPECT_EQ(in_flow.size(), in_frames.size()) << "words lost or doubled";
        int pages_framed = 0, pages_flow = 0;
        for (const Word& w : in_frames) pages_framed = std::max(pages_framed, w.page);
        for (const Word& w : in_flow) pages_flow = std::max(pages_flow, w.page);
        EXPECT_EQ(pages_flow, pages_framed);
        const auto moved = misplaced(in_frames, in_flow, 1.0, 1.0);
        EXPECT_TRUE(moved.empty()) << joined(moved);
    }
    EXPECT_LE(boxes_flow * 2, boxes_framed) << boxes_flow << " text boxes left of " << boxes_framed;
}
