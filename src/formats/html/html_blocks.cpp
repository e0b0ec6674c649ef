// Text blocks, lists, tables of contents, the page frame and the CSS texts of the HTML writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "composition/text_flow.h"
#include "formats/html/html_writer.h"
#include "model/path.h"
#include "utils/string_utils.h"

namespace qelhtml {

using olvan::common::Color;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Style;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::utils::StringUtils;
namespace text = quarnel::conversion::text;

namespace {

// A length in the shortest general form ("%g": 12, 10.5, 595.276); a value that is not a
// number is written 0 so the declaration stays valid CSS.
std::string general(float value) {
    if (!std::isfinite(value)) return "0";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

// Six decimals ("%f").
std::string fixed(float value) {
    if (!std::isfinite(value)) return "0.000000";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

int channel(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace

std::string rgba_css(const Color& color) {
    return "rgba(" + std::to_string(channel(color.r)) + ", " + std::to_string(channel(color.g)) + ", " +
           std::to_string(channel(color.b)) + ", " + std::to_string(channel(color.a)) + ")";
}

std::string HtmlWriter::css_string(const std::string& name) {
    static const char* const kHex = "0123456789abcdef";
    const std::string clean = StringUtils::clean_xml_text(name);
    std::string out;
    out.reserve(clean.size());
    for (const char ch : clean) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\'' || c == '"' || c == '\\' || c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
            // CSS hexadecimal escape, ended by a blank.
            out.push_back('\\');
            if (c >= 16) out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
            out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string HtmlWriter::text_style_to_css(const Style& style) {
    std::string css;
    if (style.font_size > 0.0f && std::isfinite(style.font_size)) {
        css += "font-size: " + general(style.font_size) + "pt;";
    }
    if (style.bold) css += "font-weight: bold;";
    if (style.italic) css += "font-style: italic;";
    if (style.has_background) css += "background-color: " + rgba_css(style.background_color) + ";";
    css += "font-family: '" + css_string(style.font_name) + "'; ";
    css += "color: " + rgba_css(style.text_color) + ";";
    return css;
}

std::string HtmlWriter::object_location_to_css(const Rect& rect, bool with_height) {
    std::string css = "position: absolute; left: " + general(rect.left) + "pt; top: " + general(rect.top) + "pt;";
    if (with_height) css += "height: " + general(rect.bottom - rect.top) + "pt;";
    css += "margin: 0px; border: 0px; padding: 0px;";
    return css;
}

HtmlElement HtmlWriter::append_page_areas(const Page& page, const HtmlDocument& target) const {
    const HtmlElement frame = target.AppendBodyElement(qelhtml::DIV);
    // What lies outside the page is cut off, as in the source. Clipping alone still lets a picture
    // placed far off the page widen the document when it is printed (a browser then shrinks every
    // page to fit); contained, the page is exactly its box.
    frame.SetStyle("border-style: solid; border-width: 1px; width: " + general(page.width) + "pt; height: " +
                   general(page.height) + "pt; position: relative; overflow: hidden; contain: strict;");
    return frame;
}

void HtmlWriter::append_run(HtmlElement paragraph, const TextSpan& span, bool links,
                            const std::string& extra_css) const {
    HtmlElement holder = paragraph;
    if (links && (span.style.hyperlink || span.style.internal_link)) {
        const std::string target = link_target(span.style);
        if (!target.empty()) {
            holder = paragraph.AppendChild(qelhtml::A);
            holder.SetCommonAttribute("href", target);
            holder.SetStyle("text-decoration: none;");
        }
    }
    const HtmlElement run = holder.AppendChild(qelhtml::SPAN);
    run.SetStyle(text_style_to_css(span.style) + extra_css);
    run.SetText(StringUtils::clean_xml_text(span.text));
}

HtmlElementType HtmlWriter::heading_element(const TextObject& text) const {
    // Pages taken one by one: the level is set once every page's headings are known.
    if (taking_pages) return H1;
    const int level = heading_levels ? std::clamp(heading_levels->level_of(text), 1, 6) : 1;
    return static_cast<HtmlElementType>(H1 + level - 1);
}

HtmlElement HtmlWriter::append_text(HtmlElement parent, const TextObject& text, const Rect& origin,
                                    bool positioned) const {
    // A title block is a heading: in the flow the heading element takes the paragraph's place;
    // on a page it holds the placed lines (as blocks of runs, a paragraph cannot sit in it).
    const bool heading = text.type == olvan::common::kTitle && !text.lines.empty();
    HtmlElement paragraph;
    HtmlElement line_parent = parent;
    if (free_layout == 1) {
        paragraph = parent.AppendChild(heading ? heading_element(text) : qelhtml::P);
        if (heading) hold_heading_level(paragraph.node(), text);
    }
    if (free_layout == 0 && heading) {
        line_parent = parent.AppendChild(heading_element(text));
        hold_heading_level(line_parent.node(), text);
        line_parent.SetStyle("margin: 0px; font-size: 0;");
    }
    // In the flow the lines of a block run on in one paragraph: a former line end between two
    // words becomes a blank (in the style of the line's last run), so words are not glued.
    std::vector<bool> blank_after(text.lines.size(), false);
    if (free_layout == 1) {
        std::string previous;
        std::size_t previous_index = 0;
        for (std::size_t l = 0; l < text.lines.size(); ++l) {
            const std::string piece = text::line_text(text.lines[l]);
            if (piece.empty()) continue;
            if (!previous.empty() && text::needs_blank_at_line_join(previous, piece)) {
                blank_after[previous_index] = true;
            }
            previous = piece;
            previous_index = l;
        }
    }
    for (std::size_t l = 0; l < text.lines.size(); ++l) {
        const TextLine& line = text.lines[l];
        if (free_layout == 0) paragraph = line_parent.AppendChild(heading ? qelhtml::SPAN : qelhtml::P);
        std::size_t last = line.spans.size();
        if (blank_after[l]) {
            for (std::size_t k = 0; k < line.spans.size(); ++k) {
                if (!line.spans[k].text.empty()) last = k;
            }
        }
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            if (k == last) {
                TextSpan with_blank = line.spans[k];
                with_blank.text += ' ';
                append_run(paragraph, with_blank, true, "line-height: 1;");
            } else {
                append_run(paragraph, line.spans[k], true, "line-height: 1;");
            }
        }
        if (free_layout == 0) {
            std::string style;
            if (positioned) {
                const Rect r{line.bbox.left - origin.left, line.bbox.top - origin.top, line.bbox.right - origin.left,
                             line.bbox.bottom - origin.top};
                style = object_location_to_css(r, false) + "z-index: " + std::to_string(text_layer(text)) + ";";
            }
            paragraph.SetStyle(style + (heading ? "display: block;" : "") + "font-size: 0;");
        }
    }
    if (free_layout == 1) {
        paragraph.SetStyle("padding-top: " + fixed(text.space_before) + "pt;" + (heading ? "margin: 0px;" : "") +
                           "line-height:" + fixed(text.line_spacing) + (text.line_spacing_rule != 0 ? ";" : "pt;") +
                           "font-size: 0;");
    }
    return {};
}

void HtmlWriter::append_plain_lines(HtmlElement parent, const std::vector<const TextObject*>& blocks) const {
    for (const TextObject* block : blocks) {
        for (const TextLine& line : block->lines) {
            const HtmlElement paragraph = parent.AppendChild(qelhtml::P);
            for (const TextSpan& span : line.spans) append_run(paragraph, span, false, "");
            if (free_layout == 0) {
                paragraph.SetStyle(object_location_to_css(line.bbox, false) +
                                   "z-index: " + std::to_string(text_layer(*block)) + ";");
            }
        }
    }
}

namespace {

// The open lists of a list being written, outermost first: each level's list element and its
// latest item, which holds the lists one level down.
class ListNesting {
public:
    explicit ListNesting(HtmlElement parent) : parent_(parent) {}

    // The item element for the next item of the given shape.
    HtmlElement next_item(const text::ListItemShape& shape) {
        const std::size_t level = std::min<std::size_t>(static_cast<std::size_t>(shape.level), open_.size());
        const HtmlElementType kind = shape.bullet ? qelhtml::UL : qelhtml::OL;
        open_.resize(std::min(open_.size(), level + 1));
        if (open_.size() == level + 1 && open_.back().kind != kind) open_.pop_back();
        if (open_.size() == level) {
            const HtmlElement holder = level == 0 ? parent_ : open_.back().item;
            Level opened{holder.AppendChild(kind), {}, kind};
            // The markers are the document's own text: the browser adds none and no indent.
            opened.list.SetStyle("list-style-type: none; margin: 0px; padding: 0px;");
            open_.push_back(opened);
        }
        open_.back().item = open_.back().list.AppendChild(qelhtml::LI);
        return open_.back().item;
    }

private:
    struct Level {
        HtmlElement list;
        HtmlElement item;
        HtmlElementType kind;
    };
    HtmlElement parent_;
    std::vector<Level> open_;
};

}  // namespace

HtmlElement HtmlWriter::append_list(HtmlElement parent, const PageObject& object) const {
    const auto* list = object.get_list();
    if (list == nullptr) return {};
    ListNesting nesting(parent);
    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
        const HtmlElement holder = nesting.next_item(text::list_item_shape(*list, i));
        if (free_layout == 0) {
            // Every line at its place: the item's marker, its text, then its further paragraphs.
            std::vector<const TextObject*> blocks;
            if (i < list->marker_texts.size()) blocks.push_back(&list->marker_texts[i]);
            blocks.push_back(&list->item_texts[i]);
            if (i < list->trailing_blocks.size()) {
                for (const TextObject& more : list->trailing_blocks[i]) blocks.push_back(&more);
            }
            append_plain_lines(holder, blocks);
            continue;
        }
        // In the flow the marker opens the first line of its item.
        const TextObject& item = list->item_texts[i];
        for (std::size_t l = 0; l < item.lines.size(); ++l) {
            const HtmlElement paragraph = holder.AppendChild(qelhtml::P);
            if (l == 0 && i < list->marker_texts.size()) {
                std::vector<const TextSpan*> marker;
                for (const TextLine& line : list->marker_texts[i].lines) {
                    for (const TextSpan& span : line.spans) marker.push_back(&span);
                }
                for (std::size_t m = 0; m < marker.size(); ++m) {
                    if (m + 1 < marker.size() || marker[m]->text.empty() || marker[m]->text.back() == ' ') {
                        append_run(paragraph, *marker[m], false, "");
                        continue;
                    }
                    // A blank in the marker's own style parts it from the item's text.
                    TextSpan last = *marker[m];
                    last.text += ' ';
                    append_run(paragraph, last, false, "");
                }
            }
            for (const TextSpan& span : item.lines[l].spans) append_run(paragraph, span, false, "");
        }
        if (i < list->trailing_blocks.size()) {
            std::vector<const TextObject*> more;
            for (const TextObject& block : list->trailing_blocks[i]) more.push_back(&block);
            append_plain_lines(holder, more);
        }
    }
    return {};
}

HtmlElement HtmlWriter::append_catalogue(HtmlElement parent, const PageObject& object) const {
    const auto* catalogue = object.get_catalogue();
    if (catalogue == nullptr) return {};
    std::vector<const TextObject*> blocks;
    for (const auto& entry : catalogue->entries) blocks.push_back(&entry.text);
    append_plain_lines(parent, blocks);
    return {};
}

std::string HtmlWriter::link_target(const Style& style) const {
    if (style.hyperlink && StringUtils::is_safe_link_target(style.hyperlink_uri)) {
        return StringUtils::clean_xml_text(style.hyperlink_uri);
    }
    // Internal links name their destination "_bookmark_<page>_<x>_<y>" (page from 0).
    const int64_t page =
        olvan::common::bookmark_name_page(style.internal_link ? style.link_anchor : style.hyperlink_uri);
    if (page < 0) return {};
    return page_address(static_cast<int>(page));
}

std::string HtmlWriter::page_address(int page0) const {
    if (converted_pages.count(page0 + 1) == 0) return {};
    const std::string anchor = "#bookmark" + std::to_string(page0);
    if (!split_enabled) return anchor;
    const bool target_in_main = !navigation_enabled && page0 + 1 == first_page_index;
    const bool here_in_main = !navigation_enabled && writing_page_index == first_page_index;
    if (target_in_main == here_in_main && writing_page_index == page0 + 1) return anchor;
    if (target_in_main) return "../" + url_path(output_file_name) + anchor;
    const std::string part = url_path(part_file_name(page0 + 1)) + anchor;
    return here_in_main ? url_path(resource_dir_name) + "/" + part : part;
}

}  // namespace qelhtml
