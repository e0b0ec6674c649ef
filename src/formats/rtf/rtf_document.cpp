#include "formats/rtf/rtf_document.h"

#include <algorithm>
#include <cmath>

#include "composition/text_flow.h"
#include "fonts/fitting/curated_font_policy.h"
#include "graphics/cv_utils.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace qelrtf {

using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;
using olvan::common::Style;
using olvan::common::TableObject;
using olvan::common::TextObject;
using quarnel::log_error;
using quarnel::conversion::text::paragraph_text;

namespace {

// Points to twips, rounded to the nearest (halves away from zero); `fallback` for values that
// are not finite, kept within [low, high].
int32_t round_twips(double points, int32_t fallback, int32_t low, int32_t high) {
    if (!std::isfinite(points)) return fallback;
    return std::clamp(quarnel::utils::points_to_twips(points), low, high);
}

// Space between a cell's border and its text, in twips.
constexpr int32_t kCellGap = 115;

// Largest page side a reader takes (200 inches).
constexpr int32_t kMaxPageTwips = 288000;

// The style a text box is written in: the first run's style of the last line that has runs.
Style box_style(const TextObject& text) {
    Style style;
    for (const auto& line : text.lines) {
        if (!line.spans.empty()) style = line.spans.front().style;
    }
    return style;
}

// A run's size in half-points: its source size (12 pt when it has none), so the text takes the
// width it takes on the page.
int32_t box_font_size(float points) {
    if (!std::isfinite(points) || points <= 0.0f) points = 12.0f;
    return static_cast<int32_t>(std::clamp(std::lround(points * 2.0f), 2L, 3276L));
}

// The next code point of `text` from `at` (advanced past it); 0xFFFD for a broken sequence.
char32_t next_code_point(const std::string& text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    char32_t cp = lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    return cp;
}

// True when `text` holds Chinese, Japanese or Korean characters or their full-width forms.
bool has_cjk(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const char32_t cp = next_code_point(text, at);
        if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
            (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF)) {
            return true;
        }
    }
    return false;
}

// The family a run's `name` is written as: an installed metric clone is named by the family it
// stands for ("Liberation Sans" is written "Arial"), which readers everywhere know and map to
// the same widths.
std::string written_family(const std::string& name) {
    if (const auto target = font::CuratedFontPolicy::metric_surrogate_target_for_family(name)) {
        return std::string(*target);
    }
    return name;
}

// The family of a run's Latin text ("" none).
std::string run_family(const olvan::common::TextSpan& span) { return written_family(span.style.font_name); }

// The family of a run's CJK text: its East Asian family, else its own.
std::string run_east_asian_family(const olvan::common::TextSpan& span) {
    const Style& style = span.style;
    return written_family(style.east_asian_font.empty() ? style.font_name : style.east_asian_font);
}

// The character set of a run's CJK family: that of the run's script.
int32_t east_asian_charset(const olvan::common::TextSpan& span) {
    switch (span.style.language) {
        case olvan::common::kFontLanguageSimplifiedChinese:
            return 134;
        case olvan::common::kFontLanguageTraditionalChinese:
            return 136;
        case olvan::common::kFontLanguageKorean:
            return 129;
        case olvan::common::kFontLanguageJapanese:
            return 128;
        default:
            return 134;
    }
}

// Horizontal scale of a run in percent (1-600): that of its frozen font plan, else its own; 100
// when neither is usable.
int32_t run_scale(const olvan::common::TextSpan& span) {
    const int32_t scale = span.font_plan.finalized ? span.font_plan.scale_percent : span.style.horizontal_scale;
    return scale > 0 ? std::min(scale, 600) : 100;
}

// Extra space between the characters of a run in twips (within +-1584 points).
int32_t run_spacing(const olvan::common::TextSpan& span) {
    if (span.font_plan.finalized) return std::clamp(span.font_plan.spacing_twips, -31680, 31680);
    return round_twips(span.style.char_spacing, 0, -31680, 31680);
}

// The text of the blocks of one table cell: each block's lines joined, one paragraph per block.
std::string cell_text(const std::vector<TextObject>& blocks) {
    std::string out;
    for (const TextObject& block : blocks) {
        const std::string text = paragraph_text(block);
        if (text.empty()) continue;
        if (!out.empty()) out.push_back('\n');
        out += text;
    }
    return out;
}

// Equal shares of `total` points for the `missing` slots that have no size of their own.
int share(float total, std::size_t missing) {
    if (!std::isfinite(total) || total <= 0.0f || missing == 0) return 1;
    return std::max(1, static_cast<int>(std::lround(total / static_cast<float>(missing))));
}

// Sizes of `count` grid lines: the table's own entry when present and positive, else an equal
// share of what the table's extent leaves.
std::vector<int> grid_sizes(const std::vector<int32_t>& own, int32_t count, float extent) {
    std::vector<int> sizes(static_cast<std::size_t>(count), 0);
    float known = 0.0f;
    std::size_t missing = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at < own.size() && own[at] > 0) {
            sizes[at] = own[at];
            known += static_cast<float>(own[at]);
        } else {
            ++missing;
        }
    }
    if (missing > 0) {
        const int fill = share(extent - known, missing);
        for (int& s : sizes) {
            if (s == 0) s = fill;
        }
    }
    return sizes;
}

// One piece of a block's text and the address it links to ("" none).
struct TextPiece {
    std::string text;
    std::string link;
    const olvan::common::TextSpan* span = nullptr;  // the run; null for a blank between runs
};

// The address a run links to when output may make it clickable: web and mail addresses only.
// Internal targets have no bookmark in the file to go to, and other schemes stay plain text.
std::string link_of(const Style& style) {
    if (!style.hyperlink) return {};
    return quarnel::utils::StringUtils::is_safe_link_target(style.hyperlink_uri) ? style.hyperlink_uri : std::string();
}

// The runs of `line` as pieces of `joined` (the line's text as the text formats join it, which
// puts at most one blank between two runs). False when they do not line up.
bool line_pieces(const olvan::common::TextLine& line, const std::string& joined, std::vector<TextPiece>& out) {
    std::size_t pos = 0;
    for (const auto& span : line.spans) {
        const std::string& t = span.text;
        if (t.empty()) continue;
        if (joined.compare(pos, t.size(), t) != 0) {
            if (pos < joined.size() && joined[pos] == ' ' && joined.compare(pos + 1, t.size(), t) == 0) {
                out.push_back({" ", ""});
                ++pos;
            } else {
                return false;
            }
        }
        out.push_back({t, link_of(span.style), &span});
        pos += t.size();
    }
    return pos == joined.size();
}

std::string rtf_text(const std::string& utf8) {
    return librtf::to_rtf_unicode(librtf::escape_rtf(quarnel::utils::StringUtils::repair_utf8(utf8)));
}

// A cell side as the table's border records describe it: drawn or not, its line kind and its
// width (2 to 75 twips), in black.
librtf::RTF_BORDER_FORMAT border_of(const olvan::common::BorderInfo& info) {
    librtf::RTF_BORDER_FORMAT border;
    border.on = info.is_drawn();
    switch (info.style) {
        case olvan::common::kBorderDotted:
            border.kind = 4;
            break;  // dotted
        case olvan::common::kBorderDashed:
            border.kind = 5;
            break;  // dashed
        case olvan::common::kBorderDotDash:
            border.kind = 9;
            break;  // dash dot
        case olvan::common::kBorderDouble:
            border.kind = 3;
            break;  // double
        case olvan::common::kBorderWave:
            border.kind = 13;
            break;  // wavy
        default:
            border.kind = 0;
            break;  // single
    }
    border.width = round_twips(info.width, 5, 2, 75);
    return border;
}

// Calls `visit` with every text block of `objects` that the writer writes as text boxes.
template <typename Visit>
void visit_texts(const std::vector<PageObject>& objects, Visit&& visit) {
    for (const PageObject& object : objects) {
        if (!object.content) continue;
        if (const TextObject* text = object.get_text()) {
            visit(*text);
        } else if (const TableObject* table = object.get_table()) {
            visit(table->region_text);
        } else if (const ListObject* list = object.get_list()) {
            for (const TextObject& marker : list->marker_texts) visit(marker);
            for (const TextObject& item : list->item_texts) visit(item);
            for (const auto& more : list->trailing_blocks) {
                for (const TextObject& block : more) visit(block);
            }
        } else if (const auto* catalogue = object.get_catalogue()) {
            for (const auto& entry : catalogue->entries) visit(entry.text);
        }
    }
}

}  // namespace

std::vector<librtf::FontEntry> RTF::font_table(const std::vector<const Page*>& pages) {
    std::vector<librtf::FontEntry> fonts = {{"Times New Roman", 0}, {"Arial", 0}};
    auto add = [&fonts](const TextObject& text) {
        for (const auto& line : text.lines) {
            for (const auto& span : line.spans) {
                auto add_family = [&fonts](const std::string& family, int32_t charset) {
                    if (family.empty()) return;
                    const bool known = std::any_of(fonts.begin(), fonts.end(),
                                                   [&family](const librtf::FontEntry& f) { return f.name == family; });
                    if (!known) fonts.push_back({family, charset});
                };
                if (has_cjk(span.text)) add_family(run_east_asian_family(span), east_asian_charset(span));
                const bool symbol = span.style.language == olvan::common::kFontLanguageSymbol;
                add_family(run_family(span), symbol ? 2 : 0);
            }
        }
    };
    for (const Page* page : pages) {
        if (page == nullptr) continue;
        for (const Section& section : page->sections) {
            for (const auto& column : section.columns) visit_texts(column.objects, add);
        }
        for (const auto& frame : page->fat_objects) visit_texts(frame.objects, add);
        visit_texts(page->headers, add);
        visit_texts(page->footers, add);
    }
    return fonts;
}

int32_t RTF::font_number(const std::string& family) const {
    for (std::size_t i = 0; i < font_names.size(); ++i) {
        if (font_names[i] == family) return static_cast<int32_t>(i);
    }
    return 0;
}

// The RTF text of a block: its lines joined as the text formats join them (or kept apart by line
// breaks, below), every run in a group
// of its own family, size, scale and spacing (neighbours that share them in one group); runs that
// link to a web or mail address become hyperlink fields.
std::string RTF::block_rtf_text(const TextObject& block) const {
    struct Group {
        std::string text;
        std::string link;
        std::string controls;
    };
    std::vector<Group> groups;
    auto controls_of = [this](const olvan::common::TextSpan& span) {
        const Style& style = span.style;
        const std::string latin = "\\f" + std::to_string(font_number(run_family(span)));
        // CJK text: the East Asian font for double-byte characters, the run's own for the rest.
        const std::string fonts = has_cjk(span.text)
                                      ? "\\dbch\\f" + std::to_string(font_number(run_east_asian_family(span))) +
                                            "\\hich" + latin + "\\loch" + latin
                                      : latin;
        return fonts + "\\fs" + std::to_string(box_font_size(style.font_size)) + "\\charscalex" +
               std::to_string(run_scale(span)) + "\\expndtw" + std::to_string(run_spacing(span)) +
               (style.bold ? "\\b" : "\\b0") + (style.italic ? "\\i" : "\\i0") + " ";
    };
    auto add = [&groups](std::string text, const std::string& link, std::string controls) {
        // A blank takes the format of its neighbours: it joins the group before it, or the
        // group of blanks it starts takes the format of the run that follows.
        if (!groups.empty() && groups.back().link == link &&
            (controls.empty() || groups.back().controls.empty() || groups.back().controls == controls)) {
            groups.back().text += text;
            if (groups.back().controls.empty()) groups.back().controls = std::move(controls);
        } else {
            groups.push_back({std::move(text), link, std::move(controls)});
        }
    };
    // A text box is as wide as its source lines, so left-aligned and justified lines wrap where
    // the source's do when joined; the lines of a centred or right-aligned block end where the
    // source ends them (their ragged left edge leaves room that would pull the next line's first
    // word up), and so does a line followed by a forced break.
    const bool keep_line_ends = block.lines.size() >= 2 && (block.horizontal_alignment == olvan::common::kAlignCenter ||
                                                            block.horizontal_alignment == olvan::common::kAlignRight);
    bool break_before = false;
    std::string joined;
    for (const auto& line : block.lines) {
        const std::string piece = quarnel::conversion::text::line_text(line);
        if (piece.empty()) continue;
        if (!joined.empty() && break_before) {
            add("\v", std::string(), {});  // written as an RTF line break
            joined.clear();
        } else if (quarnel::conversion::text::needs_blank_at_line_join(joined, piece)) {
            add(" ", std::string(), {});
            joined.push_back(' ');
        }
        break_before = keep_line_ends || line.is_line_break;
        std::vector<TextPiece> runs;
        if (!line_pieces(line, piece, runs)) {
            const olvan::common::TextSpan* first = nullptr;
            for (const auto& span : line.spans) {
                if (!span.text.empty()) {
                    first = &span;
                    break;
                }
            }
            runs = {{piece, "", first}};
        }
        for (TextPiece& run : runs) {
            if (run.span == nullptr) {
                add(std::move(run.text), run.link, {});
            } else {
                add(std::move(run.text), run.link, controls_of(*run.span));
            }
        }
        joined += piece;
    }
    std::string out;
    for (const Group& group : groups) {
        std::string text =
            group.controls.empty() ? rtf_text(group.text) : "{" + group.controls + rtf_text(group.text) + "}";
        if (group.link.empty()) {
            out += text;
            continue;
        }
        std::string target;
        for (const char c : group.link) {
            if (c == '"')
                target += "%22";
            else
                target.push_back(c);
        }
        out += "{\\field{\\*\\fldinst HYPERLINK \"" + rtf_text(target) + "\"}{\\fldrslt " + text + "}}";
    }
    return out;
}

namespace {

constexpr const char* kColorTable = "0;0;0;255;0;0;192;192;192;255;255;255";

librtf::RTF_DOCUMENT_FORMAT document_format() {
    librtf::RTF_DOCUMENT_FORMAT format;
    format.view_kind = 1;
    format.view_scale = 100;
    format.paper_width = 12240;
    format.paper_height = 15840;
    format.margin_left = 180;
    format.margin_right = 180;
    format.margin_top = 144;
    format.margin_bottom = 144;
    format.facing_pages = 0;
    format.gutter = 0;
    format.protect_annotations = 0;
    return format;
}

}  // namespace

RTF::RTF(const std::string& path_in, const quarnel::base::InternalConvertOptions& options,
         const std::vector<const Page*>& pages)
    : path(path_in), include_images(options.include_images) {
    const librtf::RTF_DOCUMENT_FORMAT format = document_format();
    const std::vector<librtf::FontEntry> table = font_table(pages);
    for (const librtf::FontEntry& font : table) font_names.push_back(font.name);
    const int status = generator.open(path, table, kColorTable, &format);
    if (status != librtf::kStatusOk) {
        log_error("RTF file could not be created. path={}, status={}, reason={}", path, status, generator.last_error());
    }
}

RTF::RTF(const std::string& path_in, const quarnel::base::InternalConvertOptions& options, const std::string& body_path)
    : path(path_in), include_images(options.include_images), held(true), fonts(font_table({})) {
    for (const librtf::FontEntry& font : fonts) font_names.push_back(font.name);
    const librtf::RTF_DOCUMENT_FORMAT format = document_format();
    const int status = generator.open_held(path, body_path, kColorTable, &format);
    if (status != librtf::kStatusOk) {
        log_error("RTF file could not be started. path={}, status={}, reason={}", path, status, generator.last_error());
    }
}

std::string RTF::to_rtf_unicode(const std::string& text) { return librtf::to_rtf_unicode(text); }

int RTF::Close() {
    if (!generator.is_open()) return quarnel::base::kNotWritten;
    if (held) generator.set_fonttable(fonts);
    const int status = generator.close();
    if (status != librtf::kStatusOk) {
        log_error("RTF file could not be written. path={}, reason={}", path, generator.last_error());
        return quarnel::base::kNotWritten;
    }
    return quarnel::base::kSuccess;
}

void RTF::AppendPage(const Page& page) {
    if (held) {
        // The families this page brings, in their order of first use: the table the writer given
        // every page at once makes.
        for (librtf::FontEntry& font : font_table({&page})) {
            const bool known = std::any_of(font_names.begin(), font_names.end(),
                                           [&font](const std::string& name) { return name == font.name; });
            if (known) continue;
            font_names.push_back(font.name);
            fonts.push_back(std::move(font));
        }
    }
    librtf::RTF_SECTION_FORMAT* section = generator.get_sectionformat();
    section->new_section = pages_written > 0;
    section->default_section = true;
    section->break_kind = 2;
    section->page_width = round_twips(page.width, 12240, 20, kMaxPageTwips);
    section->page_height = round_twips(page.height, 15840, 20, kMaxPageTwips);
    // Margins never take more than 40 % of their side, so the page keeps a body.
    const int32_t max_x = section->page_width * 2 / 5;
    const int32_t max_y = section->page_height * 2 / 5;
    section->margin_left = round_twips(page.margin_left, 0, 0, max_x);
    section->margin_right = round_twips(page.margin_right, 0, 0, max_x);
    section->margin_top = round_twips(page.margin_top, 0, 0, max_y);
    section->margin_bottom = round_twips(page.margin_bottom, 0, 0, max_y);
    generator.write_sectionformat();
    generator.set_defaultformat();
    ++pages_written;

    AppendSecitons(page, page.sections);
    for (const auto& frame : page.fat_objects) append_objects(frame.objects);
    append_objects(page.headers);
    append_objects(page.footers);
    // The pictures go last, the flow's in flow order, then the page's own: a reader that meets a
    // picture shape starts a new anchor paragraph for what follows it, which can move the rest of
    // the page's shapes onto the next page. Their stacking (behind everything) does not depend on
    // the order.
    for (const ImageObject* image : pending_images) AppendImage(image);
    pending_images.clear();
    for (const ImageObject& image : page.images) AppendImage(&image);
}

void RTF::AppendSecitons(const Page& /*page*/, const std::vector<Section>& sections) {
    for (const Section& section : sections) {
        for (const auto& column : section.columns) append_objects(column.objects);
    }
}

void RTF::append_objects(const std::vector<PageObject>& objects) {
    for (const PageObject& object : objects) {
        if (!object.content) continue;
        if (const TextObject* text = object.get_text()) {
            AppendParagraph(text, false);
        } else if (const ImageObject* image = object.get_image()) {
            pending_images.push_back(image);
        } else if (const TableObject* table = object.get_table()) {
            ApppendTable(table);
        } else if (const ListObject* list = object.get_list()) {
            append_list(*list);
        } else if (const auto* catalogue = object.get_catalogue()) {
            for (const auto& entry : catalogue->entries) AppendParagraph(&entry.text, false);
        }
    }
}

void RTF::append_list(const ListObject& list) {
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        const TextObject& body = list.item_texts[i];
        std::string marker;
        if (i < list.marker_texts.size()) {
            const TextObject& marker_block = list.marker_texts[i];
            marker = paragraph_text(marker_block);
            // A marker with a place of its own gets its own box; else it leads the item's text.
            if (!marker.empty() && marker_block.rect.is_valid()) {
                append_text_box(marker_block, rtf_text(marker));
                marker.clear();
            }
        }
        std::string text = block_rtf_text(body);
        if (!marker.empty()) text = text.empty() ? rtf_text(marker) : rtf_text(marker + " ") + text;
        append_text_box(body, text);
        if (i < list.trailing_blocks.size()) {
            for (const TextObject& more : list.trailing_blocks[i]) AppendParagraph(&more, false);
        }
    }
}

void RTF::AppendParagraph(const TextObject* text, bool /*flag*/) {
    if (text == nullptr) return;
    append_text_box(*text, block_rtf_text(*text));
}

void RTF::append_text_box(const TextObject& text, const std::string& rtf) {
    librtf::RTF_PARAGRAPH_FORMAT* format = generator.get_paragraphformat();
    const int alignment = static_cast<int>(text.horizontal_alignment);
    format->alignment = alignment >= 0 && alignment <= 3 ? alignment : -1;
    if (text.line_spacing_rule == olvan::common::kLineSpacingMultiple) {
        // A multiple of single lines: 240 per line.
        const double lines = std::isfinite(text.line_spacing) ? text.line_spacing : 0.0;
        format->line_spacing = static_cast<int32_t>(std::clamp(std::round(lines * 240.0), 0.0, 2400.0));
        format->line_spacing_multiple = true;
    } else if (text.line_spacing_rule == olvan::common::kLineSpacingExact) {
        format->line_spacing = round_twips(text.line_spacing, 0, 0, 31680);
    } else {
        format->line_spacing = 0;
    }
    const Style style = box_style(text);
    format->bold = style.bold;
    format->italic = style.italic;
    format->strike = style.strike_out;
    format->char_scale = std::clamp(style.horizontal_scale, 1, 600);
    format->font_size = box_font_size(style.font_size);
    // Text outside the runs' groups (a list marker leading its item) takes the box's family.
    for (const auto& line : text.lines) {
        if (line.spans.empty()) continue;
        format->font_number = font_number(run_family(line.spans.front()));
        break;
    }
    // The reader's face can set a line a little wider than the source did: the box gets the
    // block's tallest line height more room to the right (and a one-line block 2 % more), so a
    // line never wraps for want of a few points.
    Rect box = text.rect;
    if (box.is_valid()) {
        float extra = 0.0f;
        for (const auto& line : text.lines) {
            for (const auto& span : line.spans) {
                if (std::isfinite(span.style.line_height)) extra = std::max(extra, span.style.line_height);
            }
        }
        if (text.lines.size() == 1) extra += 0.02f * (box.right - box.left);
        box.right += std::min(extra, box.right - box.left);
    }
    generator.start_paragraph(rtf.c_str(), true, true, box);
    generator.set_defaultformat();
}

std::vector<uint8_t> RTF::BuildImage(const ImageObject& image) const {
    std::vector<uint8_t> png;
    if (!image.rect.is_valid()) return png;
    if (!quarnel::utils::QelCVUtils::encode_image_by_object(image, ".png", png)) png.clear();
    return png;
}

void RTF::AppendImage(const ImageObject* image) {
    if (image == nullptr || !include_images || image->suppressed) return;
    const std::vector<uint8_t> png = BuildImage(*image);
    // A picture with nothing to show would only leave an empty frame.
    if (png.empty()) return;
    generator.load_image(png, image->pixel_width, image->pixel_height, image->rect.left, image->rect.top,
                         image->rect.right, image->rect.bottom);
}

bool RTF::build_table_grid(const TableObject& table, TableGrid& grid) {
    grid = TableGrid{};
    int32_t rows = table.rows;
    int32_t cols = table.cols;
    // A grid the table does not state is taken from its cells.
    if (rows <= 0 || cols <= 0) {
        for (const auto& [position, cell_rect] : table.cell_positions) {
            rows = std::max(rows, position.end_row);
            cols = std::max(cols, position.end_col);
        }
    }
    if (!TableObject::grid_size_acceptable(rows, cols)) return false;
    const auto row_count = static_cast<std::size_t>(rows);
    const auto col_count = static_cast<std::size_t>(cols);
    grid.col_widths = grid_sizes(table.col_widths, cols, table.rect.right - table.rect.left);
    grid.row_heights = grid_sizes(table.row_heights, rows, table.rect.bottom - table.rect.top);
    grid.cells.assign(row_count, std::vector<std::string>(col_count));
    grid.layout.assign(row_count, std::vector<librtf::TableCellLayout>(col_count));
    // Which cell owns each grid position (-1 none).
    std::vector<std::vector<int>> owner(row_count, std::vector<int>(col_count, -1));

    // The cells' own borders when the table records them for every cell and draws any; a ruled
    // table without border records is drawn with every border.
    bool use_borders = table.cell_borders.size() == table.cell_positions.size();
    if (use_borders && table.type == olvan::common::kStandardTable) {
        use_borders = std::any_of(table.cell_borders.begin(), table.cell_borders.end(), [](const auto& b) {
            return b.left.is_drawn() || b.right.is_drawn() || b.top.is_drawn() || b.bottom.is_drawn();
        });
    }
    for (std::size_t k = 0; k < table.cell_positions.size(); ++k) {
        const auto& position = table.cell_positions[k].first;
        const std::string text = k < table.cell_texts.size() ? cell_text(table.cell_texts[k]) : "";
        const int32_t r0 = position.start_row - 1;
        const int32_t c0 = position.start_col - 1;
        if (r0 < 0 || c0 < 0 || r0 >= rows || c0 >= cols) continue;
        const auto r = static_cast<std::size_t>(r0);
        const auto c = static_cast<std::size_t>(c0);
        if (owner[r][c] >= 0) {
            // Overlapping cells: the text joins the cell that holds the position.
            const int first = owner[r][c];
            const auto& p = table.cell_positions[static_cast<std::size_t>(first)].first;
            auto& target =
                grid.cells[static_cast<std::size_t>(p.start_row - 1)][static_cast<std::size_t>(p.start_col - 1)];
            if (!text.empty()) target += target.empty() ? text : "\n" + text;
            continue;
        }
        std::size_t r1 = static_cast<std::size_t>(std::clamp(position.end_row - 1, r0, rows - 1));
        std::size_t c1 = static_cast<std::size_t>(std::clamp(position.end_col - 1, c0, cols - 1));
        // The span keeps to positions no other cell holds.
        bool free = true;
        for (std::size_t i = r; i <= r1 && free; ++i) {
            for (std::size_t j = c; j <= c1 && free; ++j) free = owner[i][j] < 0;
        }
        if (!free) {
            r1 = r;
            c1 = c;
        }
        for (std::size_t i = r; i <= r1; ++i) {
            for (std::size_t j = c; j <= c1; ++j) owner[i][j] = static_cast<int>(k);
        }
        grid.cells[r][c] = text;
        int32_t font_size = 0;
        if (k < table.cell_texts.size()) {
            for (const TextObject& block : table.cell_texts[k]) {
                if (block.lines.empty()) continue;
                font_size = box_font_size(box_style(block).font_size);
                break;
            }
        }
        const auto span = static_cast<int32_t>(c1 - c + 1);
        for (std::size_t i = r; i <= r1; ++i) {
            auto& lead = grid.layout[i][c];
            lead.col_span = span;
            lead.vertical_merge = r1 > r ? (i == r ? 1 : 2) : 0;
            lead.font_size = font_size;
            if (use_borders) {
                const auto& sides = table.cell_borders[k];
                lead.own_borders = true;
                lead.border_left = border_of(sides.left);
                lead.border_right = border_of(sides.right);
                lead.border_top = border_of(sides.top);
                lead.border_bottom = border_of(sides.bottom);
            }
            for (std::size_t j = c + 1; j <= c1; ++j) grid.layout[i][j].covered = true;
        }
    }
    return true;
}

void RTF::ApppendTable(const TableObject* table) {
    if (table == nullptr) return;
    TableGrid grid;
    if (!build_table_grid(*table, grid)) {
        // No usable grid: the table's text still reaches the page.
        if (!table->region_text.lines.empty()) {
            TextObject text = table->region_text;
            if (!text.rect.is_valid()) text.rect = table->rect;
            AppendParagraph(&text, false);
        }
        return;
    }
    librtf::RTF_TABLECELL_FORMAT* cell = generator.get_tablecellformat();
    for (librtf::RTF_BORDER_FORMAT* border :
         {&cell->border_left, &cell->border_right, &cell->border_top, &cell->border_bottom}) {
        border->on = true;
        border->kind = 0;
        border->width = 5;
        border->color = 0;
        border->space = 0;
    }
    cell->shading_on = true;
    cell->shading_percent = 0;
    cell->shading_pattern = 0;
    cell->pattern_background = 3;
    // Cell text keeps the default cell gap from the borders; the table's left border stays at
    // the table's left edge.
    librtf::RTF_TABLEROW_FORMAT* row = generator.get_tablerowformat();
    row->left = kCellGap;
    row->padding_left = kCellGap;
    row->padding_right = kCellGap;
    generator.write_rtf_table_box(grid.col_widths, grid.row_heights, grid.cells, table->rect, &grid.layout);
    generator.set_defaultformat();
}

}  // namespace qelrtf
