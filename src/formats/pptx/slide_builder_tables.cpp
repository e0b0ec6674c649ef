// Tables (DrawingML tables in graphic frames, with merged cells, borders, fills and cell text)
// and lists (one text box with bullets or automatic numbering) of the slide writer.

#include <algorithm>
#include <cmath>
#include <set>

#include "formats/pptx/slide_builder.h"
#include "formats/pptx/slide_builder_internal.h"

namespace qelppt {

using olvan::common::BorderInfo;
using olvan::common::CellBorderInfo;
using olvan::common::ImageObject;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

constexpr const char* kTableUri = "http://schemas.openxmlformats.org/drawingml/2006/table";
constexpr const char* kTableStyleId = "{2D5ABB26-0587-4C30-8999-92F81FD0307C}";

// A rect inverted on one axis gives a negative area and one inverted on both gives a positive
// area, so the sign alone does not tell whether a rect is well formed.
float area_of(const Rect& r) { return (r.bottom - r.top) * (r.right - r.left); }

// The four attribute names are passed in because a text body and a table cell name their margins
// differently (lIns against marL). The zeros have to be written out: DrawingML applies its own
// non-zero default to a margin that is left off, and that would push the text away from its place
// on the page.
void zero_insets(pugi::xml_node node, const char* l, const char* t, const char* r, const char* b) {
    for (const char* name : {l, t, r, b}) node.append_attribute(name) = "0";
}

// Starts the `a:txBody` of a cell with its properties and list style, which the schema wants ahead
// of the paragraphs. The caller still has to append at least one `a:p`, and must add `a:tcPr` only
// after the body, since that is the child order of `a:tc`.
pugi::xml_node begin_cell_body(pugi::xml_node tc) {
    pugi::xml_node body = tc.append_child("a:txBody");
    zero_insets(body.append_child("a:bodyPr"), "lIns", "tIns", "rIns", "bIns");
    body.append_child("a:lstStyle");
    return body;
}

// A paragraph of practically no height: line spacing of one hundredth of a point and a 1 point run
// with empty text. It fills a cell without text and also stands ahead of the real paragraphs of a
// cell with text.
void append_spacer_paragraph(pugi::xml_node body) {
    pugi::xml_node p = body.append_child("a:p");
    p.append_child("a:pPr").append_child("a:lnSpc").append_child("a:spcPts").append_attribute("val") = "1";
    pugi::xml_node r = p.append_child("a:r");
    r.append_child("a:rPr").append_attribute("sz") = "100";
    r.append_child("a:t");
}

// DrawingML dash name for a border style. Double and wave borders come out as one solid line, and
// dot-dash as plain dashes. An unknown style gives an empty text, on which the caller leaves out
// `a:prstDash` but still writes the line with its width and colour.
const char* dash_value(int32_t style) {
    switch (style) {
        case olvan::common::kBorderSingle:
            return "solid";
        case olvan::common::kBorderDotted:
            return "dot";
        case olvan::common::kBorderDashed:
        case olvan::common::kBorderDotDash:
            return "dash";
        case olvan::common::kBorderDouble:
        case olvan::common::kBorderWave:
            return "solid";
        default:
            return "";
    }
}

// Each side of a cell's borders that is drawn: its line width, colour and dash.
void append_border_lines(pugi::xml_node tc_pr, const CellBorderInfo& borders, const SlideWriter& writer) {
    // The schema fixes the order left, right, top, bottom, and wants these lines ahead of the
    // cell's fill. Callers therefore write the borders first and the background after them.
    const std::pair<const char*, const BorderInfo*> sides[] = {
        {"a:lnL", &borders.left}, {"a:lnR", &borders.right}, {"a:lnT", &borders.top}, {"a:lnB", &borders.bottom}};
    for (const auto& [name, side] : sides) {
        if (side->style == olvan::common::kBorderNone) continue;
        pugi::xml_node ln = tc_pr.append_child(name);
        // The upper bound is the largest line width DrawingML accepts, 1584 points x 12700. At
        // scale 1 a border of 0.5 points is written as 6350.
        ln.append_attribute("w") = static_cast<long long>(std::clamp<int64_t>(writer.emu(side->width), 0, 20116800));
        append_solid_fill(ln, colour_value(side->color));
        const char* dash = dash_value(side->style);
        if (*dash != '\0') ln.append_child("a:prstDash").append_attribute("val") = dash;
    }
}

// Column widths of the table's own grid, points: the recorded width of each column where it
// has one, the rest of the table's width shared among the others.
std::vector<double> grid_column_widths(const TableObject& table) {
    const auto cols = static_cast<std::size_t>(table.cols);
    std::vector<double> widths(cols, 0.0);
    double known = 0.0;
    std::size_t missing = 0;
    for (std::size_t c = 0; c < cols; ++c) {
        // A width that is absent, zero, negative or NaN counts as missing, because only a value
        // that compares greater than 0 is taken. The column then gets a share of the remaining
        // width below.
        if (c < table.col_widths.size() && table.col_widths[c] > 0) {
            widths[c] = table.col_widths[c];
            known += widths[c];
        } else {
            ++missing;
        }
    }
    if (missing > 0) {
        const double rest = std::max(0.0, static_cast<double>(table.rect.right - table.rect.left) - known);
        // For a table 300 points wide with four columns, of which two are recorded as 100 and 80,
        // the other two share 120 and get 60 each. When the recorded widths already use up the
        // table, each missing column still gets 1 point, so the grid can become wider than the
        // table's rect.
        const double each = std::max(1.0, rest / static_cast<double>(missing));
        for (std::size_t c = 0; c < cols; ++c)
            if (widths[c] <= 0.0) widths[c] = each;
    }
    return widths;
}

// Where each cell lies on the table's own grid. A cell is placed from its first slot (which
// must lie in the grid and be free) over the slots of its span that lie in the grid and that no
// earlier cell took; a cell whose first slot was taken gives its text to the cell there.
struct GridPlacement {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<int32_t> owner;  // rows x cols: cell index or -1
    struct Span {
        int32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
        bool placed = false;
    };
    std::vector<Span> spans;                            // per cell
    std::vector<std::vector<std::size_t>> extra_texts;  // per cell: cells whose text it takes

    // Row-major access without a range check: callers must keep r below `rows` and c below `cols`.
    int32_t& at(int32_t r, int32_t c) {
        return owner[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + c];
    }
};

// Cells are placed in the order of `cell_positions`, so where two cells claim the same slot the
// earlier one keeps it. The result decides for each slot of the table whether add_table writes a
// full cell, a merged continuation or an empty slot, and which cells' text has to go elsewhere.
GridPlacement place_cells(const TableObject& table) {
    GridPlacement g;
    g.rows = table.rows;
    g.cols = table.cols;
    g.owner.assign(static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.cols), -1);
    g.spans.resize(table.cell_positions.size());
    g.extra_texts.resize(table.cell_positions.size());
    for (std::size_t k = 0; k < table.cell_positions.size(); ++k) {
        const auto& pos = table.cell_positions[k].first;
        // Positions are 1-based with inclusive ends, while the grid is 0-based. A cell from row 2
        // to row 3 gets r0 = 1 and, if the table has that many rows, r_end = 2.
        const int32_t r0 = pos.start_row - 1;
        const int32_t c0 = pos.start_col - 1;
        // A cell skipped here stays unplaced and is not listed in `extra_texts` either. That
        // combination is how add_table later recognises text it must write as separate text boxes.
        if (r0 < 0 || r0 >= g.rows || c0 < 0 || c0 >= g.cols || pos.end_row < pos.start_row ||
            pos.end_col < pos.start_col) {
            continue;
        }
        // The first slot already belongs to an earlier cell, so this cell gets no area of its own,
        // even if other slots of its span are free. Its index is handed to the owner, which shows
        // the text after its own.
        const int32_t anchor_owner = g.at(r0, c0);
        if (anchor_owner >= 0) {
            g.extra_texts[static_cast<std::size_t>(anchor_owner)].push_back(k);
            continue;
        }
        const int32_t r_end = std::min(g.rows - 1, pos.end_row - 1);
        const int32_t c_end = std::min(g.cols - 1, pos.end_col - 1);
        // The area first grows to the right along the top row, then downwards one full row at a
        // time, so it stays a rectangle, the only shape a merged cell can have. If a cell wants
        // two rows by three columns at the origin and slot (1, 2) is taken, it keeps the three
        // slots of row 0 and leaves (1, 0) and (1, 1) free.
        int32_t c1 = c0;
        while (c1 + 1 <= c_end && g.at(r0, c1 + 1) < 0) ++c1;
        int32_t r1 = r0;
        while (r1 + 1 <= r_end) {
            bool free = true;
            for (int32_t c = c0; c <= c1 && free; ++c) free = g.at(r1 + 1, c) < 0;
            if (!free) break;
            ++r1;
        }
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) g.at(r, c) = static_cast<int32_t>(k);
        g.spans[k] = {r0, c0, r1, c1, true};
    }
    return g;
}

// The pitch of a list item's lines in points: the larger of its runs' line height and its own
// spacing, whole points; 0 (single spacing) when that is far below the item's text size.
int64_t list_line_pitch(const TextObject& item, float g) {
    // With a line height of 14.6 and a spacing of 12 the pitch becomes 14. For 12 point text that
    // is above the limit of 9.6 and is kept; for 20 point text it is below 16, and 0 is returned
    // so that the lines do not overlap.
    const float pitch = std::trunc(std::max(g, item.line_spacing));
    if (!std::isfinite(pitch) || pitch < 0.8f * largest_font_size(item) || pitch <= 0.0f) return 0;
    return static_cast<int64_t>(pitch);
}

// Tests the characters directly around the first "%1": the text before it must end with `before`
// and the text after it must begin with `after`. An empty argument matches anything, so "(%1)"
// also passes the test for a closing parenthesis alone.
bool level_text_has(const std::string& text, const std::string& before, const std::string& after) {
    const std::size_t at = text.find("%1");
    if (at == std::string::npos) return false;
    const std::string head = text.substr(0, at);
    const std::string tail = text.substr(at + 2);
    const bool head_ok = before.empty() || (head.size() >= before.size() &&
                                            head.compare(head.size() - before.size(), before.size(), before) == 0);
    const bool tail_ok = after.empty() || tail.rfind(after, 0) == 0;
    return head_ok && tail_ok;
}

bool is_wingdings(const std::string& name) {
    std::string lower;
    for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower == "wingdings" || lower == "wingdings 2" || lower == "wingdings 3";
}

// The level text is one that automatic numbering draws as it stands: the number alone, or
// with a period, a closing parenthesis or both parentheses (ASCII or full-width). Other texts
// ("%1.%2", "Step %1", a fixed prefix) would lose their other characters.
bool autonumber_draws_level_text(const std::string& t) {
    // The whole text has to match, because choose_autonumber_scheme looks only at the characters
    // next to "%1". "Step %1." counts as a period form there and would lose the word "Step" if it
    // were not refused here. An empty level text passes and gets the scheme its format falls back
    // to.
    if (t.empty()) return true;
    static const std::string forms[] = {
        "%1", "%1.", "%1)", "(%1)", "%1\xEF\xBC\x8E", "%1\xEF\xBC\x89", "\xEF\xBC\x88%1\xEF\xBC\x89"};
    for (const std::string& form : forms)
        if (t == form) return true;
    return false;
}

// Takes the largest value that still fits until nothing is left, so the table must stay in
// descending order with the subtractive pairs in their places: 1994 gives m, cm, xc, iv. A value
// below 1 gives an empty text.
std::string roman(int32_t n, bool upper) {
    static const std::pair<int32_t, const char*> table[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto& [value, text] : table) {
        while (n >= value) {
            out += text;
            n -= value;
        }
    }
    if (upper)
        for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// The number automatic numbering draws for item value `n`; empty when not known here.
std::string drawn_number(int32_t num_fmt, int32_t n) {
    // The symbols used for Roman numerals reach no further than 3999 in regular form. The limit
    // holds for the other formats too, and outside it the caller treats the number as unknown.
    if (n < 1 || n > 3999) return {};
    switch (num_fmt) {
        case 0:
        case 15:
        case 22:
        case 26:
        case 27:
            return std::to_string(n);
        case 1:
            return roman(n, true);
        case 2:
            return roman(n, false);
        case 3:
        case 4: {
            // a..z, then aa..zz, ...
            const char base = num_fmt == 3 ? 'A' : 'a';
            // The letter is repeated, not counted on as in spreadsheet columns: 26 gives z, 28
            // gives bb and 53 gives aaa.
            return std::string(static_cast<std::size_t>((n - 1) / 26 + 1), static_cast<char>(base + (n - 1) % 26));
        }
        default:
            return {};
    }
}

// The page's markers are the numbers automatic numbering would draw from `start`, item by item.
bool markers_follow_numbering(const ListObject& list, int32_t num_fmt, int32_t start) {
    if (list.marker_texts.size() != list.item_texts.size()) return true;  // nothing to compare with
    for (std::size_t i = 0; i < list.marker_texts.size(); ++i) {
        const std::string expected = drawn_number(num_fmt, start + static_cast<int32_t>(i));
        // A number that drawn_number cannot tell ends the comparison in favour of automatic
        // numbering, without a look at the remaining markers.
        if (expected.empty()) return true;
        std::string marker = list.marker_texts[i].get_text(false);
        const auto strip = [&](const std::string& piece, bool front) {
            if (front && marker.rfind(piece, 0) == 0) {
                marker.erase(0, piece.size());
                return true;
            }
            if (!front && marker.size() >= piece.size() &&
                marker.compare(marker.size() - piece.size(), piece.size(), piece) == 0) {
                marker.erase(marker.size() - piece.size());
                return true;
            }
            return false;
        };
        // Peeling repeats until a pass removes nothing, since one piece can hide another. The
        // marker "(3). " loses its opening parenthesis, the blank and the period in the first
        // pass, the closing parenthesis in the second, and is then "3".
        bool changed = true;
        while (changed) {
            changed = false;
            for (const char* piece : {" ", "\t", "(", "\xEF\xBC\x88"}) changed |= strip(piece, true);
            for (const char* piece : {" ", "\t", ")", ".", "\xEF\xBC\x89", "\xEF\xBC\x8E"})
                changed |= strip(piece, false);
        }
        // The comparison is exact, case included. One differing marker decides for the whole list:
        // items marked 1, 2 and 4 fail at the third, where 3 is expected.
        if (marker != expected) return false;
    }
    return true;
}

}  // namespace

std::string choose_autonumber_scheme(int32_t num_fmt, const std::string& t) {
    const bool usable = t.size() >= 2 && t.find("%1") != std::string::npos;
    // The test for both parentheses has to be asked first in the cases below, because a text with
    // both also satisfies `close`. A bare "%1" sets none of the three flags and ends up at each
    // format's last choice.
    const bool both = usable && (level_text_has(t, "(", ")") || level_text_has(t, "\xEF\xBC\x88", "\xEF\xBC\x89"));
    const bool close = usable && (level_text_has(t, "", ")") || level_text_has(t, "", "\xEF\xBC\x89"));
    const bool period = usable && (level_text_has(t, "", ".") || level_text_has(t, "", "\xEF\xBC\x8E"));
    switch (num_fmt) {
        case 0:
        // An empty level text falls through to the period scheme here, whereas the next group of
        // formats falls back to the plain number.
        case 26:
            if (both) return "arabicParenBoth";
            if (close) return "arabicParenR";
            if (period) return "arabicPeriod";
            if (t == "%1") return "arabicPlain";
            return "arabicPeriod";
        case 15:
        case 22:
            if (both) return "arabicParenBoth";
            if (close) return "arabicParenR";
            if (period) return "arabicPeriod";
            return "arabicPlain";
        case 14:
        case 19:
            if (both) return "arabicParenBoth";
            if (close) return "arabicParenR";
            if (period) return "arabicDbPeriod";
            return "arabicDbPlain";
        case 1:
            return both ? "romanUcParenBoth" : close ? "romanUcParenR" : "romanUcPeriod";
        case 2:
            return both ? "romanLcParenBoth" : close ? "romanLcParenR" : "romanLcPeriod";
        case 3:
            return both ? "alphaUcParenBoth" : close ? "alphaUcParenR" : "alphaUcPeriod";
        case 4:
            return both ? "alphaLcParenBoth" : close ? "alphaLcParenR" : "alphaLcPeriod";
        case 27:
            return close ? "arabicParenR" : "arabicParenBoth";
        case 18:
            return "circleNumDbPlain";
        case 28:
            return "circleNumWdBlackPlain";
        case 10:
        case 36:
        case 37:
        case 38:
            return period ? "ea1ChsPeriod" : "ea1ChsPlain";
        case 11:
        case 16:
        case 17:
        case 39:
        case 40:
        case 41:
        case 42:
            return period ? "ea1JpnKorPeriod" : "ea1JpnKorPlain";
        case 52:
        case 53:
            return "hindiAlphaPeriod";
        case 54:
        case 55:
            return close ? "hindiNumParenR" : "hindiNumPeriod";
        case 56:
            return close ? "thaiAlphaParenR" : "thaiAlphaPeriod";
        case 57:
        case 58:
            return close ? "thaiNumParenR" : "thaiNumPeriod";
        // The empty scheme tells add_list to write the list as ordinary text.
        default:
            return {};
    }
}

void SlideWriter::collect_table_images(TableObject* table, std::vector<ImageObject*>& out) const {
    if (table == nullptr) return;
    // Images are remembered by address, so one that lies within the reach of two neighbouring
    // cells is reported once, for the first of them. The pointers given out lead into
    // `table->images`, which must not be resized while they are in use.
    std::set<const ImageObject*> taken;
    const float table_area = area_of(table->rect);
    for (std::size_t k = 0; k < table->cell_positions.size(); ++k) {
        const Rect& cell = table->cell_positions[k].second;
        // The cell is widened by 10 points on each side, so a picture that sticks out slightly
        // over a border still counts as lying in the cell.
        const Rect grown(std::max(0.0f, cell.left - 10.0f), std::max(0.0f, cell.top - 10.0f), cell.right + 10.0f,
                         cell.bottom + 10.0f);
        for (ImageObject& image : table->images) {
            if (taken.count(&image) != 0) continue;
            const Rect& r = image.rect;
            // The shorter side must exceed 10 points, and by the next test the picture must cover
            // less than 70 percent of the table: in a table of 200 by 100 points, less than 14000
            // square points. Both tests are written as negated comparisons so that NaN is refused
            // as well.
            if (!(std::min(r.right - r.left, r.bottom - r.top) > 10.0f)) continue;
            if (!(area_of(r) < 0.7f * table_area)) continue;
            // Both ends of each axis are held against both limits, so a picture whose rect is
            // inverted must lie inside too.
            if (!(grown.left <= r.left && r.right <= grown.right && grown.left <= r.right && r.left <= grown.right &&
                  grown.top <= r.top && r.bottom <= grown.bottom && grown.top <= r.bottom && r.top <= grown.bottom)) {
                continue;
            }
            bool touches_text = false;
            if (k < table->cell_texts.size()) {
                for (const TextObject& text : table->cell_texts[k]) {
                    if (text.rect.intersect(r, 0.0f)) {
                        touches_text = true;
                        break;
                    }
                }
            }
            // The image is not marked as taken here. A later cell whose grown area also contains
            // it, and whose own text does not touch it, can still claim it.
            if (touches_text) continue;
            taken.insert(&image);
            out.push_back(&image);
        }
    }
}

// Each text block becomes one paragraph, whose lines run on so that the cell can wrap them to its
// own width. The body must come from begin_cell_body, and the spacer goes in ahead of the first
// block.
void SlideWriter::add_text_to_table_cell(pugi::xml_node& text_body, const std::vector<TextObject>& texts) {
    append_spacer_paragraph(text_body);
    for (const TextObject& text : texts) {
        pugi::xml_node p = text_body.append_child("a:p");
        pugi::xml_node ppr = p.append_child("a:pPr");
        if (text.first_line_indent > 0.0f) {
            // The cap, 4032 points in EMU, is the largest indent DrawingML allows. A zero or
            // negative indent is not written.
            ppr.append_attribute("indent") =
                static_cast<long long>(std::min<int64_t>(emu(text.first_line_indent), 51206400));
        }
        ppr.append_attribute("algn") = "l";
        ppr.append_attribute("marL") = static_cast<long long>(std::clamp<int64_t>(emu(text.left_indent), 0, 51206400));
        // Line spacing has to be written before the space above the paragraph, as the schema
        // orders the children of `a:pPr`.
        append_line_spacing(ppr, text, 0.8f * largest_font_size(text));
        if (text.space_before > 0.0f && std::isfinite(text.space_before)) {
            // The space is rounded to whole points after scaling and only then turned into
            // hundredths: 6.4 points at scale 1 become 600, not 640. The upper limit equals 1584
            // points.
            ppr.append_child("a:spcBef").append_child("a:spcPts").append_attribute("val") =
                static_cast<long long>(std::clamp<int64_t>(100 * std::llround(text.space_before * scale), 0, 158400));
        }
        std::string previous;
        for (const TextLine& line : text.lines) {
            const std::string now = line.get_text();
            if (needs_joining_blank(previous, now) && !line.spans.empty()) {
                // The blank copies the style of the coming line's first span, so it has matching
                // size and font. The link flags are cleared so that it does not become a clickable
                // part of a hyperlink.
                TextSpan blank = line.spans.front();
                blank.text = " ";
                blank.style.hyperlink = false;
                blank.style.internal_link = false;
                add_run_to_paragraph(p, blank);
            }
            write_line_spans(p, line);
            // An empty line leaves `previous` alone, so the next line with text is still joined to
            // the last text before the gap.
            if (!now.empty()) previous = now;
        }
    }
}

void SlideWriter::add_table(TableObject* table, bool with_images) {
    pugi::xml_node tree = shape_tree();
    if (!tree || table == nullptr) return;
    // This comes before the grid is checked, so the pictures are placed even when the table itself
    // is reduced to text boxes.
    if (with_images) {
        std::vector<ImageObject*> images;
        collect_table_images(table, images);
        for (ImageObject* image : images) add_image(image);
    }
    // A table without a usable grid keeps its text as plain text boxes.
    if (!TableObject::grid_size_acceptable(table->rows, table->cols)) {
        for (auto& cell : table->cell_texts)
            for (TextObject& text : cell) add_text(&text);
        return;
    }

    const int32_t id = next_shape_id++;
    pugi::xml_node frame = tree.append_child("p:graphicFrame");
    pugi::xml_node nv = frame.append_child("p:nvGraphicFramePr");
    pugi::xml_node c_nv_pr = nv.append_child("p:cNvPr");
    c_nv_pr.append_attribute("id") = id;
    c_nv_pr.append_attribute("name") = ("Table " + std::to_string(id)).c_str();
    nv.append_child("p:cNvGraphicFramePr");
    nv.append_child("p:nvPr");
    // A graphic frame takes its transform in the presentation namespace (`p:xfrm`), unlike
    // ordinary shapes, though the offset and extent inside it are DrawingML elements.
    pugi::xml_node xfrm = frame.append_child("p:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = static_cast<long long>(emu(table->rect.left));
    off.append_attribute("y") = static_cast<long long>(emu(table->rect.top));
    pugi::xml_node ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") =
        static_cast<long long>(std::max<int64_t>(0, emu(table->rect.right - table->rect.left)));
    ext.append_attribute("cy") =
        static_cast<long long>(std::max<int64_t>(0, emu(table->rect.bottom - table->rect.top)));
    pugi::xml_node data = frame.append_child("a:graphic").append_child("a:graphicData");
    data.append_attribute("uri") = kTableUri;
    pugi::xml_node tbl = data.append_child("a:tbl");
    pugi::xml_node tbl_pr = tbl.append_child("a:tblPr");
    tbl_pr.append_attribute("firstRow") = "1";
    tbl_pr.append_child("a:tableStyleId").text().set(kTableStyleId);

    pugi::xml_node grid = tbl.append_child("a:tblGrid");
    for (double width : grid_column_widths(*table)) {
        grid.append_child("a:gridCol").append_attribute("w") = static_cast<long long>(std::max<int64_t>(0, emu(width)));
    }

    GridPlacement placement = place_cells(*table);
    // An even share of the table's height for rows without a recorded one: 90 points over 3 rows
    // give 30 each. An inverted rect makes this negative, which is raised to 0 where it is used.
    const double fallback_row = (table->rect.bottom - table->rect.top) / static_cast<double>(table->rows);
    for (int32_t r = 0; r < table->rows; ++r) {
        pugi::xml_node tr = tbl.append_child("a:tr");
        const double height = static_cast<std::size_t>(r) < table->row_heights.size() && table->row_heights[r] > 0
                                  ? static_cast<double>(table->row_heights[r])
                                  : std::max(0.0, fallback_row);
        tr.append_attribute("h") = static_cast<long long>(std::max<int64_t>(0, emu(height)));
        for (int32_t c = 0; c < table->cols; ++c) {
            // Each row needs as many `a:tc` elements as the grid has columns. Slots covered by a
            // merged cell or by no cell are therefore written as well; leaving one out would shift
            // the rest of the row.
            pugi::xml_node tc = tr.append_child("a:tc");
            const int32_t k = placement.at(r, c);
            if (k < 0) {
                // A slot no cell covers.
                pugi::xml_node body = begin_cell_body(tc);
                body.append_child("a:p");
                pugi::xml_node tc_pr = tc.append_child("a:tcPr");
                zero_insets(tc_pr, "marL", "marR", "marT", "marB");
                append_solid_fill(tc_pr, "FFFFFF");
                continue;
            }
            const std::size_t cell = static_cast<std::size_t>(k);
            const GridPlacement::Span& span = placement.spans[cell];
            // The border and background lists may be shorter than the cell list. A cell without a
            // border entry gets no lines, and one without a background entry gets a white fill.
            const CellBorderInfo* borders = cell < table->cell_borders.size() ? &table->cell_borders[cell] : nullptr;
            if (r == span.r0 && c == span.c0) {
                // The attributes count slots, so rows 1 to 2 give a rowSpan of 2. They come from
                // the area place_cells actually granted, not from the span the cell asked for, and
                // so agree with the merge marks on the other slots.
                if (span.r1 > span.r0) tc.append_attribute("rowSpan") = span.r1 - span.r0 + 1;
                if (span.c1 > span.c0) tc.append_attribute("gridSpan") = span.c1 - span.c0 + 1;
                pugi::xml_node body = begin_cell_body(tc);
                // A copy, so that the text of cells that lost their place can be appended without
                // changing the table.
                std::vector<TextObject> texts;
                if (cell < table->cell_texts.size()) texts = table->cell_texts[cell];
                for (std::size_t extra : placement.extra_texts[cell]) {
                    if (extra < table->cell_texts.size()) {
                        texts.insert(texts.end(), table->cell_texts[extra].begin(), table->cell_texts[extra].end());
                    }
                }
                if (texts.empty()) {
                    append_spacer_paragraph(body);
                } else {
                    add_text_to_table_cell(body, texts);
                }
                pugi::xml_node tc_pr = tc.append_child("a:tcPr");
                zero_insets(tc_pr, "marL", "marR", "marT", "marB");
                if (borders != nullptr) append_border_lines(tc_pr, *borders, *this);
                if (cell < table->cell_backgrounds.size()) {
                    const olvan::common::Color& bg = table->cell_backgrounds[cell];
                    // Only an alpha of exactly 0 leaves the cell unfilled. A partly transparent
                    // background is written as a solid colour.
                    if (bg.a == 0) {
                        tc_pr.append_child("a:noFill");
                    } else {
                        append_solid_fill(tc_pr, colour_value(bg));
                    }
                } else {
                    append_solid_fill(tc_pr, "FFFFFF");
                }
                continue;
            }
            // A slot inside a merged cell: continued from above, from the left, or both.
            const bool vertical = r != span.r0;
            const bool horizontal = c != span.c0;
            if (vertical) tc.append_attribute("vMerge") = "1";
            if (horizontal) tc.append_attribute("hMerge") = "1";
            pugi::xml_node body = begin_cell_body(tc);
            // The text stands in the first slot of the merged cell; the continuation still needs a
            // body with one paragraph.
            body.append_child("a:p").append_child("a:pPr");
            pugi::xml_node tc_pr = tc.append_child("a:tcPr");
            zero_insets(tc_pr, "marL", "marR", "marT", "marB");
            // Slots below the first row repeat the borders of the merged cell, while those that
            // continue it only to the right carry none.
            if (vertical && borders != nullptr) append_border_lines(tc_pr, *borders, *this);
        }
    }
    // Cells the grid has no place for (starting outside it, or ending before they start) keep
    // their text as text boxes above the table.
    for (std::size_t k = 0; k < table->cell_positions.size() && k < table->cell_texts.size(); ++k) {
        if (placement.spans[k].placed) continue;
        bool merged_into_other = false;
        // A cell found in one of these lists has already had its text written by the cell that
        // owns its first slot. Without this search the text would appear twice.
        for (const auto& extras : placement.extra_texts) {
            if (std::find(extras.begin(), extras.end(), k) != extras.end()) merged_into_other = true;
        }
        if (merged_into_other) continue;
        for (TextObject& text : table->cell_texts[k]) add_text(&text);
    }
}

void SlideWriter::write_list_as_text(ListObject& list) {
    // The text of the whole list is preferred when it has lines. Otherwise each item is written as
    // its own marker and body, and an item beyond the end of the marker list gets its body alone.
    if (!list.list_text.lines.empty()) {
        add_text(&list.list_text);
        return;
    }
    // Markers and bodies as the page shows them.
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        if (i < list.marker_texts.size()) add_text(&list.marker_texts[i]);
        add_text(&list.item_texts[i]);
    }
}

void SlideWriter::add_list(ListObject* list) {
    if (list == nullptr || !shape_tree()) return;
    if (list->level_styles.empty()) {
        for (TextObject& item : list->item_texts) add_text(&item);
        return;
    }
    // The first level's style serves for every item of the list.
    const ListLevelStyle& level = list->level_styles.front();
    const int32_t num_fmt = static_cast<int32_t>(level.num_fmt);
    const bool bullet = num_fmt == olvan::common::kNumFmtBullet;
    const std::string scheme = bullet ? std::string() : choose_autonumber_scheme(num_fmt, level.level_text);
    // Automatic numbering is used only if the format has a scheme, the level text survives it and
    // the page's markers agree with it. Otherwise the reader would see numbers that differ from
    // the page. A start value below 1 is taken as 1.
    if (!bullet && (scheme.empty() || !autonumber_draws_level_text(level.level_text) ||
                    !markers_follow_numbering(*list, num_fmt, std::max(1, level.start_value)))) {
        write_list_as_text(*list);
        return;
    }
    const std::string& marker_font = level.font_ascii;
    const std::string& marker_font_alt = level.font_east_asia.empty() ? level.font_ascii : level.font_east_asia;
    const bool wingdings = (!marker_font.empty() && is_wingdings(marker_font)) ||
                           (!marker_font_alt.empty() && is_wingdings(marker_font_alt));

    const Rect& rect = list->rect;
    double width = rect.right - rect.left;
    if (list->item_texts.size() == 1 && list->item_texts.front().lines.size() == 1 &&
        !list->item_texts.front().lines.front().spans.empty()) {
        // A list of one single line gets half its font size as extra width, and the box is then
        // made 5 percent wider: 100 points with 12 point text become 106, then 111.3.
        width += list->item_texts.front().lines.front().spans.front().style.font_size / 2.0;
    }
    pugi::xml_node body = append_text_box(rect, emu(width * 1.05), false, 0, false);
    if (!body) return;

    const std::size_t n = list->item_texts.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TextObject& item = list->item_texts[i];
        pugi::xml_node p = body.append_child("a:p");
        pugi::xml_node ppr = p.append_child("a:pPr");
        if (level.tab_width > 0.0f) {
            // A negative indent starts the first line, with its marker, to the left of the
            // paragraph's margin. At scale 1 a tab width of 18 points is written as -228600.
            ppr.append_attribute("indent") = static_cast<long long>(-std::min<int64_t>(emu(level.tab_width), 51206400));
        }
        ppr.append_attribute("algn") = "l";
        const float g = std::max(0.0f, largest_line_height(item));
        // A pitch of 0 writes no line spacing, which leaves the paragraph at single spacing. From
        // here on the children of `a:pPr` follow the schema's order: line spacing, space before,
        // space after, marker colour, size, font, and the marker itself last.
        if (const int64_t pitch = list_line_pitch(item, g); pitch > 0) {
            ppr.append_child("a:lnSpc").append_child("a:spcPts").append_attribute("val") =
                static_cast<long long>(std::clamp<int64_t>(centipoints(static_cast<double>(pitch)), 0, 158400));
        }
        // The first item gets no space before it and the last none after it, so the text begins
        // and ends at the edges of the box. Unlike in table cells, hundredths of a point are kept:
        // 6.4 points give 640.
        if (i > 0 && item.space_before > 0.0f && std::isfinite(item.space_before)) {
            ppr.append_child("a:spcBef").append_child("a:spcPts").append_attribute("val") =
                static_cast<long long>(std::clamp<int64_t>(std::llround(item.space_before * 100.0 * scale), 0, 158400));
        }
        if (i + 1 < n && item.space_after > 0.0f && std::isfinite(item.space_after)) {
            ppr.append_child("a:spcAft").append_child("a:spcPts").append_attribute("val") =
                static_cast<long long>(std::clamp<int64_t>(std::llround(item.space_after * 100.0 * scale), 0, 158400));
        }
        const bool markers = bullet || !wingdings;
        if (markers) {
            ppr.append_child("a:buClr").append_child("a:srgbClr").append_attribute("val") =
                colour_value(level.text_color).c_str();
            // The marker size is in hundredths of a point: 24 half points x 50 give 1200 at scale
            // 1. Without a recorded size the item's largest line height stands in, and without
            // that 12 points. The limits allow 1 to 4000 points.
            int64_t size = 1200;
            if (level.font_size_half_points > 0.0f) {
                size = static_cast<int64_t>(std::trunc(level.font_size_half_points * 50.0 * scale));
            } else if (g > 0.0f) {
                size = std::llround(g * 100.0 * scale);
            }
            ppr.append_child("a:buSzPts").append_attribute("val") =
                static_cast<long long>(std::clamp<int64_t>(size, 100, 400000));
            const std::string& face = !marker_font_alt.empty() ? marker_font_alt : marker_font;
            // No symbol font is named for Wingdings, since the letters of such a bullet are mapped
            // to other characters below and are no longer meant to be read through that font.
            if (!face.empty() && !wingdings) ppr.append_child("a:buFont").append_attribute("typeface") = face.c_str();
            if (bullet) {
                std::string text = level.level_text.empty() ? std::string("\xE2\x80\xA2") : level.level_text;
                if (wingdings) text = olvan::common::map_wingdings_letters(text);
                ppr.append_child("a:buChar").append_attribute("char") = excape_xml(text).c_str();
            } else {
                pugi::xml_node auto_num = ppr.append_child("a:buAutoNum");
                auto_num.append_attribute("type") = scheme.c_str();
                // Numbering begins at 1 when the attribute is absent, which agrees with the start
                // value used to check the markers above. DrawingML accepts no start beyond 32767.
                if (level.start_value > 1) auto_num.append_attribute("startAt") = std::min(level.start_value, 32767);
            }
        }
        // The item keeps the line breaks of the page (the box does not wrap).
        for (std::size_t j = 0; j < item.lines.size(); ++j) {
            // A break goes between lines, not a new paragraph, because each paragraph would draw a
            // marker and raise the number.
            if (j > 0) p.append_child("a:br");
            write_line_spans(p, item.lines[j]);
        }
    }
}

}  // namespace qelppt
