#include "formats/markdown/markdown_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "composition/text_flow.h"
#include "graphics/cv_utils.h"
#include "model/convert_options.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/work_status.h"

namespace qelmarkdown {

using olvan::common::CatalogueObject;
using olvan::common::ImageObject;
using olvan::common::LevelNumFmt;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::log_warning;
using quarnel::utils::QelCVUtils;
using quarnel::utils::StringUtils;
namespace text = quarnel::conversion::text;
namespace base = quarnel::base;

namespace {

// Characters backslash-escaped wherever they stand: the markup of CommonMark and of the common
// extensions (pipe tables, strike-through, sub- and superscript, math, citations, attributes).
bool always_escaped(char c) {
    switch (c) {
        case '\\':
        case '`':
        case '*':
        case '_':
        case '[':
        case ']':
        case '<':
        case '>':
        case '#':
        case '|':
        case '~':
        case '^':
        case '$':
        case '@':
        case '&':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_roman_digit(char c) {
    switch (c | 0x20) {
        case 'i':
        case 'v':
        case 'x':
        case 'l':
        case 'c':
        case 'd':
        case 'm':
            return true;
        default:
            return false;
    }
}

// The length of a list marker at the start of `s` ("1.", "12)", "a.", "iv)", "(b)") followed by
// a blank or the end; the position of its closing "." or ")" goes to `close`. 0 when none.
std::size_t list_marker_at_start(std::string_view s, std::size_t& close) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '(') ++i;
    const std::size_t start = i;
    if (i < s.size() && is_ascii_digit(s[i])) {
        while (i < s.size() && is_ascii_digit(s[i]) && i - start < 9) ++i;
    } else if (i < s.size() && is_ascii_letter(s[i])) {
        // One letter, or a roman numeral.
        ++i;
        while (i < s.size() && is_roman_digit(s[i]) && is_roman_digit(s[start]) && i - start < 8) ++i;
    }
    if (i == start || i >= s.size() || (s[i] != '.' && s[i] != ')')) return 0;
    if (i + 1 < s.size() && s[i + 1] != ' ') return 0;
    close = i;
    return i + 1;
}

// `text` with blanks, controls, non-ASCII bytes and the characters that end or delimit a Markdown
// link destination percent-encoded: one plain token that every reader takes whole.
std::string percent_encode(std::string_view text) { return StringUtils::percent_encode(text, "<>()\"'`\\[]", false); }

// The running text of some spans of one line, as the line's text would join them.
std::string spans_text(const TextLine& line, std::size_t begin, std::size_t end) {
    TextLine part;
    part.is_horizon = line.is_horizon;
    part.spans.assign(line.spans.begin() + static_cast<std::ptrdiff_t>(begin),
                      line.spans.begin() + static_cast<std::ptrdiff_t>(end));
    return text::line_text(part);
}

// The web or mail address a span links to; empty when it links nowhere that may be clickable.
std::string span_link(const TextSpan& span) {
    if (!span.style.hyperlink || span.style.hyperlink_uri.empty()) return {};
    return MarkdownWriter::LinkDestination(span.style.hyperlink_uri);
}

bool has_links(const TextObject& text) {
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (!span_link(span).empty()) return true;
        }
    }
    return false;
}

// The marker of ordered item `index` (the `number`th of its level). A source number ("7." or
// "7)") is kept, so the text shows the page's own figures; a letter, roman numeral or compound
// number ("b)", "iv.", "(2)", "3.1"), which a Markdown list cannot count in, leads a bullet item
// as escaped text, so the reader still sees it. Without a source marker the level's own count.
std::string ordered_item_marker(const ListObject& list, std::size_t index, int32_t number) {
    std::string source = index < list.marker_texts.size() ? text::paragraph_text(list.marker_texts[index]) : "";
    const std::size_t first = source.find_first_not_of(" \t");
    if (first == std::string::npos) return std::to_string(number) + ". ";
    source = source.substr(first, source.find_last_not_of(" \t") - first + 1);
    std::size_t digits = 0;
    while (digits < source.size() && is_ascii_digit(source[digits])) ++digits;
    if (digits > 0 && digits <= 9 && digits + 1 == source.size() && (source.back() == '.' || source.back() == ')')) {
        return source.substr(0, digits) + ". ";
    }
    return "- " + MarkdownWriter::EscapeText(source) + " ";
}

}  // namespace

MarkdownWriter::MarkdownWriter(std::string image_directory)
    : image_directory(std::move(image_directory)), markdown_document(std::make_unique<Markdown>()) {}

MarkdownWriter::~MarkdownWriter() = default;

int MarkdownWriter::WriteDocument(const std::vector<Page>& pages, const std::string& path,
                                  const std::function<bool()>& cancelled,
                                  const std::function<bool(std::size_t)>& open_page,
                                  const std::function<void(std::size_t)>& close_page) {
    return WriteDocument(pages, 0, path, cancelled, open_page, close_page);
}

void MarkdownWriter::TakePage(const Page& page) {
    if (!taking_pages) {
        taking_pages = true;
        heading_levels = std::make_unique<text::HeadingLevels>();
        picture_failed = false;
    }
    heading_levels->add_page(page);
    WritePage(page);
    markdown_document->SealBlocks();
}

int MarkdownWriter::WriteDocument(const std::vector<Page>& pages, std::size_t first_not_taken, const std::string& path,
                                  const std::function<bool()>& cancelled,
                                  const std::function<bool(std::size_t)>& open_page,
                                  const std::function<void(std::size_t)>& close_page) {
    if (!taking_pages) first_not_taken = 0;
    if (first_not_taken == 0) {
        heading_levels = std::make_unique<text::HeadingLevels>(pages);
        picture_failed = false;
    } else {
        // The pages not taken bring their headings too; then every heading has its level.
        for (std::size_t i = first_not_taken; i < pages.size(); ++i) heading_levels->add_page(pages[i]);
        heading_levels->rank();
        for (const auto& [title, mark] : held_headings) title->SetLevel(heading_levels->level_of(mark));
        held_headings.clear();
    }
    taking_pages = false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (quarnel::utils::page_step_cancelled(i, pages.size(), cancelled)) {
            quarnel::log_info("Markdown output cancelled; nothing written. path={}", path);
            return base::kCancelled;
        }
        if (i < first_not_taken) continue;
        if (open_page && !open_page(i)) {
            quarnel::log_error("Markdown output not written: page {} could not be read back. path={}", i + 1, path);
            return base::kNotWritten;
        }
        WritePage(pages[i]);
        markdown_document->SealBlocks();
        if (close_page) close_page(i);
    }
    quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingPages, pages.size(), pages.size());
    quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingDocument, 0, 0);
    if (picture_failed) {
        quarnel::log_error("Markdown output not written: a picture could not be written. path={}", path);
        return base::kNotWritten;
    }
    if (markdown_document->Save(path, cancelled)) return base::kSuccess;
    return cancelled && cancelled() ? base::kCancelled : base::kNotWritten;
}

int MarkdownWriter::WritePagePackage(const Page& page, const std::string& package) {
    markdown_document = std::make_unique<Markdown>();
    heading_levels = std::make_unique<text::HeadingLevels>(page);
    picture_failed = false;
    WritePage(page);
    if (picture_failed) {
        quarnel::log_error("Markdown package not written: a picture could not be written. path={}", package);
        return base::kNotWritten;
    }
    const std::string md_path = package.substr(0, package.rfind('.')) + ".md";
    return markdown_document->Save(md_path) ? base::kSuccess : base::kNotWritten;
}

void MarkdownWriter::WritePage(const Page& page) {
    WriteObjects(page.headers, page);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) WriteObjects(column.objects, page);
    }
    for (const auto& frame : page.fat_objects) WriteObjects(frame.objects, page);
    WriteObjects(page.footers, page);
    WritePageEnd(page.page_index);
}

void MarkdownWriter::WriteObjects(const std::vector<PageObject>& objects, const Page& page) {
    for (const PageObject& object : objects) {
        if (!object.content) continue;
        if (const TextObject* text = object.get_text()) {
            WriteTextObjectToMd(*text);
        } else if (const TableObject* table = object.get_table()) {
            WriteTableObjectToMd(*table);
        } else if (const ListObject* list = object.get_list()) {
            WriteListObjectToMd(*list);
        } else if (const CatalogueObject* catalogue = object.get_catalogue()) {
            WriteCatalogueObjectToTxt(*catalogue);
        } else if (const ImageObject* image = object.get_image()) {
            WriteImageObjectToMd(*image, page);
        }
    }
}

void MarkdownWriter::WriteTextObjectToMd(const TextObject& text) {
    if (text.lines.empty()) return;
    switch (text.type) {
        case olvan::common::kTitle: {
            if (taking_pages) {
                // Its level is known once every page's headings are.
                const auto title = markdown_document->AppendTitle(1);
                title->HoldLevel();
                title->GetTitleParagraph()->SetText(ParagraphMarkdown(text));
                held_headings.emplace_back(title, text::HeadingLevels::mark_of(text));
                return;
            }
            markdown_document->AppendTitle(heading_levels ? heading_levels->level_of(text) : 1)
                ->GetTitleParagraph()
                ->SetText(ParagraphMarkdown(text));
            return;
        }
        case olvan::common::kHeader:
        case olvan::common::kFooter: {
            std::string value = text::paragraph_text(text);
            if (value.empty()) value = UnicodeToUTF8(text.get_wtext(false));
            // Without any text the block would print as an empty, self-closing "div", which
            // browsers read as an opening tag around everything after it.
            if (value.empty()) return;
            auto block = markdown_document->AppendParagraph_html();
            block->SetParagraphStyle("text-align:left;");
            block->AppendTextNode(value, "");
            return;
        }
        case olvan::common::kFigureTitle:
        case olvan::common::kFigureCaption:
        case olvan::common::kTableTitle:
        case olvan::common::kTableCaption: {
            auto block = markdown_document->AppendParagraph_html();
            block->SetParagraphStyle("text-align:left;");
            block->AppendTextNode(text::paragraph_text(text), "");
            return;
        }
        default:
            break;
    }
    // Blocks of the other kinds that reach the writer as text (a region typed as a reference,
    // a list or contents whose lines did not parse as such, an unknown kind) are written as
    // paragraphs too: plain text and HTML show them, and dropping them would lose their words.
    markdown_document->AppendParagraph(ParagraphMarkdown(text));
    markdown_document->AppendLineBreak();
}

void MarkdownWriter::WriteImageObjectToMd(const ImageObject& image, const Page& page) {
    const float width = image.rect.right - image.rect.left;
    const float height = image.rect.bottom - image.rect.top;
    std::string path = image_directory;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += "image_" + std::to_string(page.page_index) + "_" + std::to_string(image_count) +
            (image.channels > 3 ? ".png" : ".jpg");
    ++image_count;
    if (!QelCVUtils::has_image_data(image)) return;
    // A picture without a box or pixels to write is left out: the text never refers to a file
    // outside the package. One whose file cannot be written (a full disk) fails the output.
    if (!QelCVUtils::can_save_image_by_object(image)) return;
    if (!QelCVUtils::save_image_by_object(image, path, false)) {
        quarnel::log_error("Markdown picture not written. page={}, path={}", page.page_index, path);
        picture_failed = true;
        return;
    }
    const auto to_int = [](float v) -> int32_t {
        if (!std::isfinite(v)) return 0;
        if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
        if (v <= -2147483520.0f) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(v);
    };
    markdown_document->AppendImage(path, "", to_int(height), to_int(width), "left");
}

void MarkdownWriter::WriteTableObjectToMd(const TableObject& table) {
    if (!TableObject::grid_size_acceptable(table.rows, table.cols)) {
        if (table.rows != 0 || table.cols != 0) {
            log_warning("Markdown table left out: unusable grid {} x {}.", table.rows, table.cols);
        }
        return;
    }
    const auto rows = static_cast<std::size_t>(table.rows);
    const auto cols = static_cast<std::size_t>(table.cols);
    enum GridState : uint8_t { kEmpty = 0, kAnchor = 1, kCovered = 2 };
    std::vector<uint8_t> state(rows * cols, kEmpty);
    std::vector<int64_t> anchor_entry(rows * cols, -1);
    for (std::size_t k = 0; k < table.cell_positions.size(); ++k) {
        const olvan::common::CellPosition& p = table.cell_positions[k].first;
        // Cells reaching outside the grid are cut at its edges; a cell that starts outside it is
        // left out.
        if (p.start_row < 1 || p.start_col < 1 || p.start_row > table.rows || p.start_col > table.cols) {
            continue;
        }
        const int32_t end_row = std::min(std::max(p.end_row, p.start_row), table.rows);
        const int32_t end_col = std::min(std::max(p.end_col, p.start_col), table.cols);
        for (int32_t i = p.start_row - 1; i < end_row; ++i) {
            for (int32_t j = p.start_col - 1; j < end_col; ++j) {
                const std::size_t at = static_cast<std::size_t>(i) * cols + static_cast<std::size_t>(j);
                state[at] = kCovered;
                anchor_entry[at] = -1;
            }
        }
        const std::size_t at =
            static_cast<std::size_t>(p.start_row - 1) * cols + static_cast<std::size_t>(p.start_col - 1);
        state[at] = kAnchor;
        anchor_entry[at] = static_cast<int64_t>(k);
    }
    auto block = markdown_document->AppendTable(table.rows, table.cols);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t at = r * cols + c;
            auto cell = block->GetCell(static_cast<int32_t>(r), static_cast<int32_t>(c));
            Cell& info = *cell->GetCellInfo();
            if (state[at] == kCovered) {
                info.rowspan = 0;
                info.colspan = 0;
                continue;
            }
            if (state[at] != kAnchor) continue;
            // Each cell takes its own entry's colour and texts.
            const auto k = static_cast<std::size_t>(anchor_entry[at]);
            const olvan::common::CellPosition& p = table.cell_positions[k].first;
            info.rowspan = std::min(std::max(p.end_row, p.start_row), table.rows) - p.start_row + 1;
            info.colspan = std::min(std::max(p.end_col, p.start_col), table.cols) - p.start_col + 1;
            if (k < table.cell_backgrounds.size() && table.cell_backgrounds[k].a > 0) {
                const olvan::common::Color& color = table.cell_backgrounds[k];
                cell->SetTableCellStyle("background-color: " + RGBToHex({color.r, color.g, color.b}) + ";");
            }
            if (k < table.cell_texts.size()) {
                for (const TextObject& paragraph : table.cell_texts[k]) {
                    cell->AppendText(text::paragraph_text(paragraph));
                }
            }
        }
    }
    // A line of two blanks ends the HTML block before what follows.
    markdown_document->AppendLineBreak();
}

void MarkdownWriter::WriteListObjectToMd(const ListObject& list) {
    // Per level: the items counted so far and the column where an item's text starts, which is
    // where the items one level down and the item's further lines start.
    std::vector<int32_t> counters;
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        const text::ListItemShape shape = text::list_item_shape(list, i);
        int32_t level = shape.level;
        const bool bullet = shape.bullet;
        level = std::min<int32_t>(level, static_cast<int32_t>(counters.size()));
        counters.resize(static_cast<std::size_t>(level) + 1, 0);
        columns.resize(static_cast<std::size_t>(level) + 1, 0);
        const std::size_t indent = level == 0 ? 0 : columns[static_cast<std::size_t>(level) - 1];
        const int32_t number = ++counters[static_cast<std::size_t>(level)];
        const std::string marker = bullet ? "- " : ordered_item_marker(list, i, number);
        // A bullet item's text starts after its "- ", also where a source marker leads the text.
        const std::size_t opener = marker.compare(0, 2, "- ") == 0 ? 2 : marker.size();
        columns[static_cast<std::size_t>(level)] = indent + opener;
        const std::string pad(indent + opener, ' ');
        std::string out = std::string(indent, ' ') + marker + ParagraphMarkdown(list.item_texts[i]);
        // The item's further paragraphs as lines of the same item.
        if (i < list.trailing_blocks.size()) {
            for (const TextObject& more : list.trailing_blocks[i]) {
                const std::string line = ParagraphMarkdown(more);
                if (!line.empty()) out += "  \n" + pad + line;
            }
        }
        markdown_document->AppendRawString(out);
    }
    // A line of two blanks ends the list: what follows is not read as part of its last item.
    markdown_document->AppendLineBreak();
}

void MarkdownWriter::WriteCatalogueObjectToTxt(const CatalogueObject& catalogue) {
    if (catalogue.entries.empty()) return;
    for (const auto& entry : catalogue.entries) {
        const std::string label = EscapeText(text::paragraph_text(entry.text));
        const std::string anchor = AnchorName(UnicodeToUTF8(entry.title));
        if (anchor.empty()) {
            markdown_document->AppendRawString(label);
        } else {
            markdown_document->AppendRawString("[" + label + "](#" + anchor + ")");
        }
    }
    markdown_document->AppendLineBreak();
}

void MarkdownWriter::WritePageEnd(int32_t page_index) {
    auto block = markdown_document->AppendParagraph_html();
    block->SetParagraphStyle("text-align:center;");
    block->AppendTextNode("[page" + std::to_string(page_index) + "]", "");
    markdown_document->AppendSplitLine();
}

std::string MarkdownWriter::RGBToHex(const std::array<int32_t, 3>& rgb) {
    std::string out = "#";
    char buffer[16];
    for (const int32_t v : rgb) {
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned>(v));
        out += buffer;
    }
    return out;
}

std::string MarkdownWriter::UnicodeToUTF8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t ch : text) out += ConvertWideCharToUTF8(ch);
    return out;
}

std::string MarkdownWriter::ConvertWideCharToUTF8(wchar_t ch) {
    auto cp = static_cast<uint32_t>(ch);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    std::string out;
    StringUtils::append_utf8(out, static_cast<char32_t>(cp));
    return out;
}

std::string MarkdownWriter::EscapeText(std::string_view raw) {
    std::string clean = StringUtils::clean_xml_text(raw);
    for (char& c : clean) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    const std::size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = clean.find_last_not_of(' ');
    const std::string_view text(clean.data() + first, last - first + 1);

    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    std::size_t close = std::string_view::npos;
    if (list_marker_at_start(text, close) == 0) close = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool escape = always_escaped(c) || i == close;
        if (i == 0) {
            // Block markers at the start of a paragraph: bullets, block quotes, setext lines,
            // definition lists, title blocks, fancy list openers.
            escape = escape || c == '-' || c == '+' || c == '=' || c == ':' || c == '%' ||
                     (c == '(' && close != std::string_view::npos);
        }
        if (escape) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string MarkdownWriter::AnchorName(std::string_view title) {
    const std::string text = StringUtils::repair_utf8(title);
    std::string out;
    bool pending_dash = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {  // letters of other scripts are kept as they are
            if (pending_dash && !out.empty()) out.push_back('-');
            pending_dash = false;
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c == ' ') {
            pending_dash = true;
            continue;
        }
        if (std::isalnum(c) || c == '-' || c == '_') {
            if (pending_dash && !out.empty()) out.push_back('-');
            pending_dash = false;
            out.push_back(static_cast<char>(std::tolower(c)));
        }
    }
    // Non-ASCII bytes travel percent-encoded so the destination stays one plain token.
    return percent_encode(out);
}

std::string MarkdownWriter::LinkDestination(std::string_view target) {
    const std::string clean = StringUtils::clean_xml_text(target);
    if (!StringUtils::is_safe_link_target(clean)) return {};
    return percent_encode(clean);
}

std::string MarkdownWriter::ParagraphMarkdown(const TextObject& text) {
    if (!has_links(text)) {
        // Words broken at a line end keep a mark that survives escaping; the document decides
        // on them once its whole text is known, as plain text does.
        std::string plain = text::paragraph_text(text, true);
        for (std::size_t at = 0; (at = plain.find(kWordBreakStandIn, at)) != std::string::npos;) {
            plain.erase(at, std::string_view(kWordBreakStandIn).size());
        }
        std::string marked;
        marked.reserve(plain.size() + 8);
        for (char c : plain) {
            if (c == text::kWordBreakMark) {
                marked += kWordBreakStandIn;
            } else {
                marked.push_back(c);
            }
        }
        return EscapeText(marked);
    }
    // Runs of one link target become one link; the rest is running text as usual: the blanks
    // between runs are those the line's own text has, lines are joined as paragraphs are.
    std::string out;
    std::string plain;  // the running text so far, blanks included
    for (const TextLine& line : text.lines) {
        const std::string whole = text::line_text(line);
        std::size_t pos = 0;
        bool line_started = false;
        std::size_t begin = 0;
        while (begin < line.spans.size()) {
            const std::string target = span_link(line.spans[begin]);
            std::size_t end = begin + 1;
            while (end < line.spans.size() && span_link(line.spans[end]) == target) ++end;
            const std::string raw = spans_text(line, begin, end);
            begin = end;
            // A blank the line's text puts between the previous run and this one.
            bool gap = false;
            if (pos > 0 && pos < whole.size() && whole[pos] == ' ' && (raw.empty() || raw[0] != ' ')) {
                gap = true;
                ++pos;
            }
            pos += raw.size();
            const std::string piece = StringUtils::repair_utf8(raw);
            const std::string escaped = EscapeText(piece);
            if (escaped.empty()) {
                plain += piece;
                continue;
            }
            const bool blank_given = !plain.empty() && (plain.back() == ' ' || piece.front() == ' ');
            const bool blank =
                line_started ? gap || blank_given : blank_given || text::needs_blank_at_line_join(plain, piece);
            if (blank && !out.empty()) out.push_back(' ');
            if (blank) plain.push_back(' ');
            out += target.empty() ? escaped : "[" + escaped + "](" + target + ")";
            plain += piece;
            line_started = true;
        }
    }
    return out;
}

}  // namespace qelmarkdown
