// Paragraph text and run styles of the Word builder: a page text block becomes a body paragraph
// (or a text frame for rotated and vertical text), with its spacing, indents, tab stops and
// paragraph-mark style, and every line and span becomes runs, tabs, line breaks, hyperlinks,
// inline pictures and overlays. The table, list, table-of-contents, band and frame writers use
// the same three operations (`set_paragraph_style`, `set_paragraph_text`, `set_text_style`).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fonts/fitting/font_compensation_policy.h"
#include "formats/word/builder/docx_maker.h"
#include "formats/word/fitting/word_compensation_policy.h"
#include "layout/algorithm.h"
#include "model/path.h"
#include "utils/logger.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::Char;
using olvan::common::ImageObject;
using olvan::common::Style;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using qeldocx::model::Hyperlink;
using qeldocx::model::Paragraph;

namespace {

// Word width controls of a run: those its frozen plan was measured with, else the run's own
// (scale within 1-600 percent, 100 when not set; spacing in whole twips rounded down).
int run_scale(const TextSpan& span) {
    const int scale = span.font_plan.finalized ? span.font_plan.scale_percent : span.style.horizontal_scale;
    return scale > 0 ? font::FontCompensationPolicy::project_serialized_scale(scale) : 100;
}

int run_spacing_twips(const TextSpan& span) {
    // Word takes spacings within +-1584 points.
    const int64_t twips = span.font_plan.finalized
                              ? span.font_plan.spacing_twips
                              : font::FontCompensationPolicy::quantize_spacing_twips(span.style.char_spacing);
    return static_cast<int>(std::clamp<int64_t>(twips, -31680, 31680));
}

// The scale and spacing a run is written with.
struct RunWidths {
    int scale = 100;
    int spacing = 0;
};

bool tab_opens(const TextSpan& span) { return span.is_tab || span.tab_count > 0; }

// A run of spaced leader dots ('. . . .' between an index term and its pages, `next` the run
// after them) at the scale that keeps its source's dot pitch, with no spacing: a scale fitted to
// the dots' whole width leaves them a few percent tight, their last dots points short of their
// place. Dots that end their line lead to nothing (an ellipsis '. . .' closing a line keeps its
// fitted widths). Dots that a page label follows directly, with no tab between, take their pitch
// only where it leaves them no wider than their fitted width: the label pushed on would pass the
// edge of a box set to the source's width and wrap onto the next line; a tab stop takes up what
// they gain. Any other run as its plan measured it.
RunWidths run_widths(const TextSpan& span, const std::string& text, const TextSpan* next) {
    const RunWidths fitted{run_scale(span), run_spacing_twips(span)};
    if (next == nullptr) return fitted;
    const int scale = leader_dots_pitch_scale(span, text);
    if (scale <= 0) return fitted;
    const double advance = span.font_plan.measure_value;
    const double pitch_glyph = advance * scale / 100.0;
    const double fitted_glyph = advance * fitted.scale / 100.0 + utils::twips_to_points(fitted.spacing);
    if (!tab_opens(*next) && pitch_glyph > fitted_glyph) return fitted;
    return {scale, 0};
}

// A line set with glue between two parts, as a running head sets its title and its page number:
// the index of the first glyph after a blank gap wider than three font sizes; 0 when the span
// has no such gap. Such a span written as one run would be widened to fill the gap with its own
// glyphs.
std::size_t glue_gap_split(const TextSpan& span) {
    if (span.chars.size() < 2 || !(span.style.font_size > 0.0f) || span.angle != 0.0f) return 0;
    const float wide = 3.0f * span.style.font_size;
    std::size_t previous = span.chars.size();
    for (std::size_t i = 0; i < span.chars.size(); ++i) {
        const Char& c = span.chars[i];
        if (c.unicode == ' ' || c.unicode == 0x3000 || c.unicode == '\t' || !c.box.is_valid()) continue;
        if (previous < span.chars.size() && c.box.left - span.chars[previous].box.right > wide) return i;
        previous = i;
    }
    return 0;
}

// The glyphs [first, last) of a span as a span of their own, at their own width.
TextSpan span_part(const TextSpan& span, std::size_t first, std::size_t last) {
    TextSpan part = span;
    part.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(first),
                      span.chars.begin() + static_cast<std::ptrdiff_t>(last));
    while (!part.chars.empty() && (part.chars.back().unicode == ' ' || part.chars.back().unicode == 0x3000)) {
        part.chars.pop_back();
    }
    part.rebuild_text();
    part.tab_count = 0;
    part.overlays.clear();
    part.font_plan = olvan::common::ResolvedFontPlanSnapshot{};
    part.style.horizontal_scale = 100;
    part.style.char_spacing = 0.0f;
    return part;
}

bool is_blank_code(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

// A run of Latin letters only (no East Asian or other script), for recognised text.
bool latin_only_code_points(const std::wstring& text, bool& latin_seen) {
    for (wchar_t w : text) {
        const auto cp = static_cast<uint32_t>(w);
        if (cp == 0 || cp == '\t' || cp == '\n' || cp == '\r' || cp == ' ') continue;
        const auto cls = static_cast<int>(utils::classify_codepoint(cp));
        if (cls == 0) {
            latin_seen = true;
        } else if (cls < 9 || cls > 13) {
            return false;
        }
    }
    return true;
}

std::wstring span_code_points(const TextSpan& span) {
    if (span.chars.empty()) return docx_wide_text(span.text);
    std::wstring out;
    out.reserve(span.chars.size());
    for (const Char& c : span.chars) out.push_back(static_cast<wchar_t>(c.unicode));
    return out;
}

bool is_latin_only_ocr_span(const TextSpan& span) {
    bool latin = false;
    return latin_only_code_points(span_code_points(span), latin) && latin;
}

bool is_latin_only_ocr_text_line(const TextLine& line) {
    bool latin = false;
    for (const TextSpan& span : line.spans) {
        if (!latin_only_code_points(span_code_points(span), latin)) return false;
    }
    return latin;
}

// A span that stands for an inline picture: no text, not linked, and its first source index names
// one of the block's inline pictures (its one glyph, kept through the clean-ups, writes nothing).
bool picture_span(const TextSpan& span, const TextObject& block) {
    return span.text.empty() && !span.style.hyperlink && !span.style.internal_link && span.first_source_index >= 0 &&
           static_cast<std::size_t>(span.first_source_index) < block.inline_images.size();
}

bool only_zero_width_spaces(const std::string& text) {
    if (text.empty()) return false;
    static const std::string kZwsp = "\xE2\x80\x8B";
    for (std::size_t i = 0; i < text.size(); i += kZwsp.size()) {
        if (text.compare(i, kZwsp.size(), kZwsp) != 0) return false;
    }
    return true;
}

// Text of plain spaces only (U+0020, no-break spaces aside: they are meant to hold).
bool only_plain_blanks(const std::string& text) {
    return !text.empty() && text.find_first_not_of(' ') == std::string::npos;
}

std::string two_hex(int v) {
    static const char kHex[] = "0123456789abcdef";
    v = std::clamp(v, 0, 255);
    return {kHex[v >> 4], kHex[v & 15]};
}

std::string hex_without_hash(const olvan::common::Color& c) {
    std::string s = utils::QELAlgorithm::color_to_hex_string(c, false, false);
    if (!s.empty() && s.front() == '#') s.erase(0, 1);
    return s;
}

// First and last code point of a text, for joining wrapped lines.
uint32_t first_code_point(const std::string& s) {
    const std::wstring w = docx_wide_text(s.substr(0, std::min<std::size_t>(8, s.size())));
    return w.empty() ? 0 : static_cast<uint32_t>(w.front());
}

uint32_t last_code_point(const std::string& s) {
    if (s.empty()) return 0;
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    const std::wstring w = docx_wide_text(s.substr(i));
    return w.empty() ? 0 : static_cast<uint32_t>(w.front());
}

// Scripts written without blanks between words (and a soft hyphen) join wrapped lines directly.
bool joins_without_blank(uint32_t cp) {
    if (cp == 0 || is_blank_code(cp) || cp == 0x00AD || cp == '-' || cp == 0x3000) return true;
    const auto cls = utils::classify_codepoint(cp);
    return utils::is_east_asian_script(cls) || cls == utils::Script::Thai;
}

// Word's paragraph takes one of a first-line and a hanging indent (a reader ignores the first
// line beside a hanging amount): a hanging amount, or a first line set back left of the
// paragraph's edge, is written as hanging; otherwise the first-line indent.
void write_docx_first_line_indent(const TextObject& text, qeldocx::model::ParagraphStyle& style) {
    style.firstLine.reset();
    style.hanging.reset();
    if (text.force_hanging_indent || text.hanging_indent > 0.0f) {
        style.hanging = utils::points_to_twips(std::max(0.0f, text.hanging_indent));
    } else if (text.first_line_indent < 0.0f) {
        style.hanging = utils::points_to_twips(-text.first_line_indent);
    } else if (text.force_first_line_indent || text.first_line_indent > 0.0f) {
        style.firstLine = utils::points_to_twips(text.first_line_indent);
    }
}

}  // namespace

std::wstring docx_wide_text(const std::string& text) {
    return utils::StringUtils::utf8_to_wide(utils::StringUtils::repair_utf8(text));
}

std::string docx_utf8_text(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) utils::StringUtils::append_utf8(out, static_cast<char32_t>(c));
    return out;
}

// The text of a span as written: control code points other than tab, line feed and carriage
// return are removed.
std::string get_span_text_for_docx_export(const TextSpan& span, bool) {
    bool removed = false;
    const std::wstring w = docx_wide_text(span.text);
    std::wstring kept;
    kept.reserve(w.size());
    for (wchar_t c : w) {
        if (static_cast<uint32_t>(c) < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') {
            removed = true;
            continue;
        }
        kept.push_back(c);
    }
    return removed ? docx_utf8_text(kept) : span.text;
}

std::string docx_bookmark_name(int32_t page_index, float x, float y) {
    return olvan::common::make_bookmark_name(page_index - 1, x, y);
}

bool DocxMaker::append_bookmark(Paragraph& paragraph, const std::string& name) {
    // Word refuses a document whose bookmarks share a name: only the first place gets it.
    if (!written_bookmark_names.insert(name).second) return false;
    paragraph.appendBookmarkStart(name, bookmark_id_counter);
    paragraph.appendBookmarkEnd(bookmark_id_counter);
    ++bookmark_id_counter;
    // Destinations that fell on the same block land here too.
    const auto aliases = page_bookmark_aliases.find(name);
    if (aliases != page_bookmark_aliases.end()) {
        for (const std::string& alias : aliases->second) {
            if (!written_bookmark_names.insert(alias).second) continue;
            paragraph.appendBookmarkStart(alias, bookmark_id_counter);
            paragraph.appendBookmarkEnd(bookmark_id_counter);
            ++bookmark_id_counter;
        }
    }
    return true;
}

void DocxMaker::write_text_bookmark(Paragraph& paragraph, const TextObject& text) {
    if (!text.is_bookmark_target) return;
    const std::string name = docx_bookmark_name(page_index, text.bookmark_x, text.bookmark_y);
    append_bookmark(paragraph, name);
    apply_bookmark_heading(paragraph, name);
}

void DocxMaker::apply_bookmark_heading(Paragraph& paragraph, const std::string& name) {
    const auto it = bookmark_heading_levels.find(name);
    if (it == bookmark_heading_levels.end()) return;
    const int level = std::clamp(it->second, 1, 9);
    paragraph.style.styleId = "Heading" + std::to_string(level);
    document.ensureHeadingStyle(level);
}

void DocxMaker::apply_title_heading(Paragraph& paragraph, const TextObject& text) {
    if (text.type != olvan::common::kTitle || paragraph.style.styleId) return;
    if (!title_levels || title_levels_pages != pages.size()) build_title_levels();
    const int level = std::clamp(title_levels->level_of(text), 1, 9);
    paragraph.style.styleId = "Heading" + std::to_string(level);
    document.ensureHeadingStyle(level);
}

void DocxMaker::build_title_levels() {
    auto levels = std::make_unique<quarnel::conversion::text::HeadingLevels>();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const bool opened = page_runs_access && page_runs_access(i, pages[i], true);
        levels->add_page(pages[i]);
        if (opened) page_runs_access(i, pages[i], false);
    }
    levels->rank();
    title_levels = std::move(levels);
    title_levels_pages = pages.size();
}

void DocxMaker::make_text(const TextObject* text, bool line_breaks) {
    if (text == nullptr || text->lines.empty()) return;
    if (docx_text_uses_main_text_frame(*text)) {
        make_text_frame(text, line_breaks);
        return;
    }
    TextObject block = *text;

    std::string joined;
    bool struck = false;
    for (const TextLine& line : block.lines) {
        for (const TextSpan& span : line.spans) {
            joined += get_span_text_for_docx_export(span, false);
            struck = struck || span.style.strike_out;
        }
    }
    const auto first = joined.find_first_not_of(" \t\n\r");
    const auto last = joined.find_last_not_of(" \t\n\r");
    const std::string trimmed = first == std::string::npos ? std::string() : joined.substr(first, last - first + 1);
    pending_marker_strike =
        struck && trimmed == "\xE2\x96\xA1\xE9\x80\x82\xE7\x94\xA8 \xE2\x88\x9A\xE4\xB8\x8D\xE9\x80\x82\xE7\x94\xA8";

    Paragraph& paragraph = document.appendParagraph();
    current_paragraph = &paragraph;
    set_paragraph_style(paragraph, block);
    write_text_bookmark(paragraph, block);
    apply_title_heading(paragraph, block);
    const float caption = caption_line_height(block);
    if (caption > 0.0f) paragraph.setLineSpacingExactly(utils::points_to_twips(caption));
    set_paragraph_text(paragraph, block, line_breaks);
}

float DocxMaker::caption_line_height(const TextObject& text) const {
    if (current_page < 0 || static_cast<std::size_t>(current_page) >= pages.size()) return 0.0f;
    return caption_line_height(pages[static_cast<std::size_t>(current_page)], text);
}

float DocxMaker::caption_line_height(const olvan::common::Page& page, const TextObject& text) {
    if (!text.rect.is_valid() || text.lines.empty() || text.lines.size() > 3) return 0.0f;
    auto height = [&text]() {
        float h = 0.0f;
        for (const auto& line : text.lines) {
            if (line.bbox.is_valid()) h = std::max(h, line.bbox.height());
        }
        if (!text.lines.front().spans.empty()) {
            h = std::max(h, text.lines.front().spans.front().style.font_size * 0.85f);
        }
        return h;
    };
    const float width = text.rect.width();
    for (const auto& fat : page.fat_objects) {
        for (const auto& o : fat.objects) {
            const ImageObject* figure = o.get_image();
            if (figure == nullptr || !figure->rect.is_valid() || !(width > 0.0f)) continue;
            float overlap = 0.0f;
            if (text.rect.intersect(figure->rect, 0.0f)) {
                overlap = std::min(text.rect.right, figure->rect.right) - std::max(text.rect.left, figure->rect.left);
            }
            const float gap = text.rect.top - figure->rect.bottom;
            if (overlap >= 0.5f * width && gap >= -4.0f && gap <= 32.0f) return height();
        }
    }
    if (text.rect.top > page.height - 100.0f && text.rect.left > page.width * 0.5f) return height();
    return 0.0f;
}

void DocxMaker::set_paragraph_style(Paragraph& paragraph, const TextObject& text) {
    paragraph.style = collapsed_paragraph_style();
    auto& style = paragraph.style;
    style.autoSpaceDE = text.auto_space_de;
    style.autoSpaceDN = text.auto_space_dn;
    if (text.line_spacing_rule == 1 || text.line_spacing_rule == 2) {
        paragraph.setLineSpacingLines(text.line_spacing > 0.0f && std::isfinite(text.line_spacing) ? text.line_spacing
                                                                                                   : 1.0);
    } else if (text.line_spacing_rule == 0) {
        if (docx_exact_line_spacing_usable(text)) {
            paragraph.setLineSpacingExactly(utils::points_to_twips(text.line_spacing));
        } else {
            // A pitch the layout did not measure (a placeholder far below the text's size) would
            // stack the lines on one another: single spacing instead.
            paragraph.setLineSpacingLines(1.0);
        }
    }

    qeldocx::model::RunStyle mark;
    std::string font = "Times New Roman";
    float largest = 0.0f;
    const TextSpan* decider = nullptr;
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (std::isfinite(span.style.font_size)) largest = std::max(largest, span.style.font_size);
        }
    }
    for (const TextLine& line : text.lines) {
        if (!line.spans.empty()) {
            decider = &line.spans.front();
            break;
        }
    }
    float size = largest > 0.0f ? std::max(largest, 1.0f) : 10.0f;
    if (decider != nullptr) {
        const Style& s = decider->style;
        if (!s.font_name.empty())
            font = s.font_name;
        else if (!s.east_asian_font.empty())
            font = s.east_asian_font;
        else if (!s.complex_script_font.empty())
            font = s.complex_script_font;
        if (!s.font_hint.empty()) mark.hint = s.font_hint;
        if (s.font_size > 0.0f && std::isfinite(s.font_size)) size = s.font_size;
    }
    mark.asciiFont = font;
    mark.eastAsiaFont = font;
    mark.hAnsiFont = font;
    mark.csFont = font;
    mark.sizePt = size;
    style.runStyle = std::move(mark);

    paragraph.setBeforeSpacingTwip(utils::points_to_twips(text.space_before));
    paragraph.setAfterSpacingTwip(utils::points_to_twips(text.space_after));
    style.indentLeft = utils::points_to_twips(text.left_indent);
    // A code line keeps its own break: it may run to the column's edge, never wrap short of it.
    style.indentRight = utils::points_to_twips(text.type == olvan::common::kCode ? std::min(text.right_indent, 0.0f)
                                                                                 : text.right_indent);
    write_docx_first_line_indent(text, style);

    if (!text.suppress_tab_stops && !text.tab_stops.empty()) {
        double cap = std::numeric_limits<double>::max();
        if (!text.lines.empty()) {
            int n = 0;
            double w = 0.0;
            bool counting = false;
            for (const TextSpan& span : text.lines.back().spans) {
                if (span.tab_count > 0) {
                    n = 0;
                    w = 0.0;
                    counting = true;
                }
                if (!counting) continue;
                // Each glyph as wide as its source box (an em when it has none): counting every
                // glyph as an em pushed a price column's stop left of its own column.
                for (const Char& c : span.chars) {
                    ++n;
                    const double cw = c.box.is_valid() ? c.box.right - c.box.left : 0.0;
                    w += cw > 0.0 ? cw : static_cast<double>(span.style.font_size);
                }
            }
            // The stops are measured from the paragraph's frame edge, where the left indent
            // starts, not from the block's own left: a row set in from that edge (a table read as
            // text rows) got a cap short by its indent, and every column past it lost its stop.
            if (counting && n >= 1 && n <= 10 && text.rect.is_valid() && text.right_indent > 0.0f) {
                cap = static_cast<double>(std::max(0.0f, text.left_indent)) + text.rect.width() - w - 1.0;
            }
        }
        // The cap only pulls the last column's stop in so that its short text keeps the line; when
        // more than one stop lies past it, the stops stay where they are rather than fall onto one
        // place, which would send every later column to the next line.
        const auto past_cap = std::count_if(text.tab_stops.begin(), text.tab_stops.end(),
                                            [cap](float p) { return static_cast<double>(p) > cap; });
        if (past_cap > 1) cap = std::numeric_limits<double>::max();
        for (float p : text.tab_stops) {
            paragraph.appendTabStop(utils::points_to_twips(std::min<double>(cap, p)), olvan::common::kLeaderNone,
                                    qeldocx::model::TabAlignment::Left);
        }
    }

    const auto a = text.horizontal_alignment;
    style.alignment =
        (a == olvan::common::kAlignCenter || a == olvan::common::kAlignRight || a == olvan::common::kAlignJustify)
            ? a
            : olvan::common::kAlignLeft;
    if (text.suppress_line_spacing) {
        style.line.reset();
        style.lineRule.reset();
    }
    if (text.suppress_indents) {
        style.indentLeft.reset();
        style.indentRight.reset();
        style.firstLine.reset();
        style.hanging.reset();
    }
}

bool DocxMaker::validate_resolved_font_plan(const TextSpan& span) {
    if (span.text.empty() || span.style.font_name == "Wingdings") return true;
    // A span without a frozen plan has nothing to mismatch; a frozen one must still describe the
    // span's size and family.
    const auto& plan = span.font_plan;
    if (!plan.frozen) return true;
    const bool matches = plan.size_half_points == static_cast<int32_t>(std::lroundf(span.style.font_size * 2.0f)) &&
                         (plan.measured_family.empty() || plan.measured_family == span.style.font_name);
    if (!matches && is_log_enabled(LogLevel::Debug)) {
        log_debug(
            "Resolved font plan mismatch. frozen={} finalized={} profile={} face={} measured_family={} "
            "serialized_family={} hash={} reason={} font={} char_count={}",
            plan.frozen, plan.finalized, plan.profile, plan.face, plan.measured_family, span.style.font_name,
            plan.codepoint_hash, plan.reason, span.style.font_name, span.chars.size());
    }
    return matches;
}

void DocxMaker::set_text_style(qeldocx::model::Text& run, const Style& style, int scale, int spacing, int,
                               bool tracking, bool latin_only, bool resolve_tracking, float run_width) {
    auto& rs = run.style;
    rs.asciiFont = style.font_name;
    rs.hAnsiFont = style.font_name;
    rs.csFont = style.complex_script_font.empty() ? style.font_name : style.complex_script_font;
    rs.omitEastAsiaFont = latin_only;
    if (latin_only) {
        rs.eastAsiaFont.reset();
        rs.hint = "default";
    } else {
        rs.eastAsiaFont = style.east_asian_font.empty() ? style.font_name : style.east_asian_font;
        if (!style.font_hint.empty()) rs.hint = style.font_hint;
    }
    if (style.language == olvan::common::kFontLanguageLatin ||
        style.language == olvan::common::kFontLanguageReserved5) {
        rs.lang = "en-US";
    } else if (style.language == olvan::common::kFontLanguageThai) {
        rs.lang = "th-TH";
    }
    if (!latin_only && !language.empty()) rs.langEastAsia = language;

    rs.color = hex_without_hash(style.text_color);
    const auto alpha = static_cast<uint32_t>(style.text_color.a);
    if (alpha <= 254) rs.opacity = static_cast<double>(alpha) / 255.0;
    rs.sizePt = style.font_size;

    if (tracking && resolve_tracking) {
        font::DocxTrackingSerializationEvidence e;
        e.horizontal_scale = scale;
        e.spacing_twips = spacing;
        e.font_size = style.font_size;
        e.glyph_advance = run_width;
        const auto fitted = font::resolve_docx_tracking_serialization(e);
        scale = fitted.horizontal_scale;
        spacing = fitted.spacing_twips;
    }
    if (scale != 100) rs.characterScale = scale;
    if (tracking && spacing != 0) rs.characterSpacing = spacing;

    if (!style.superscript && !style.subscript && std::isfinite(style.baseline_shift) &&
        std::fabs(style.baseline_shift) > 0.01f) {
        rs.position = static_cast<int32_t>(std::roundf(2.0f * style.baseline_shift));
    }
    rs.bold = style.bold;
    rs.italic = style.italic;
    rs.strike = style.strike_out;
    if (style.has_background) {
        const auto& bg = style.background_color;
        const float a = static_cast<float>(std::clamp(bg.a, 0, 255));
        auto channel = [a](int c) {
            return static_cast<int>(std::trunc(static_cast<float>(c) * a / 255.0f + (255.0f - a)));
        };
        rs.shadingFill = two_hex(channel(bg.r)) + two_hex(channel(bg.g)) + two_hex(channel(bg.b));
    }
    if (style.wavy_underline) {
        rs.underline = true;
        rs.underlineType = qeldocx::model::UnderlineKind::Wave;
        rs.underlineColor = hex_without_hash(style.wavy_underline_color);
    } else if (style.underline) {
        rs.underline = true;
        rs.underlineType = qeldocx::model::UnderlineKind::Single;
        rs.underlineColor = hex_without_hash(style.underline_color);
    }
    if (style.superscript) {
        rs.vertAlign = qeldocx::model::RunStyle::Superscript;
    } else if (style.subscript) {
        rs.vertAlign = qeldocx::model::RunStyle::Subscript;
    }
}

void DocxMaker::flush_hyperlink_span(const std::vector<TextSpan>& group, Hyperlink& hyperlink) {
    for (const TextSpan& span : group) {
        validate_resolved_font_plan(span);
        for (int t = 0; t < span.tab_count; ++t) hyperlink.emplaceChild<qeldocx::model::Tab>();
        auto& run = hyperlink.emplaceChild<qeldocx::model::Text>(std::string());
        const std::string text = get_span_text_for_docx_export(span, false);
        if (span.style.font_name == "Wingdings") {
            run.appendWingdingsChar(text);
        } else {
            run.text = text;
        }
        const bool ocr = span.is_recognised_text();
        const bool latin_only = ocr && is_latin_only_ocr_span(span);
        // The run after a link's last one is not known here: its dots keep their fitted widths.
        const RunWidths widths = run_widths(span, text, &span == &group.back() ? nullptr : &span + 1);
        set_text_style(run, span.style, widths.scale, widths.spacing, 0, true, latin_only, !ocr,
                       span.font_plan.measure_value);
    }
}

void DocxMaker::write_lines(Paragraph& paragraph, const TextObject& block, bool line_breaks, bool band) {
    const std::size_t L = block.lines.size();
    std::string previous_text;
    for (std::size_t i = 0; i < L; ++i) {
        const TextLine& line = block.lines[i];
        bool latin_line = false;
        bool has_ocr = false;
        for (const TextSpan& s : line.spans) has_ocr = has_ocr || s.is_recognised_text();
        if (has_ocr) latin_line = is_latin_only_ocr_text_line(line);

        std::vector<TextSpan> group;
        std::string target;
        bool group_external = false;
        auto close_group = [&]() {
            if (group.empty()) return;
            auto& link =
                paragraph.emplaceInline<Hyperlink>(group_external ? Hyperlink::External : Hyperlink::Internal, target);
            flush_hyperlink_span(group, link);
            group.clear();
        };
        bool first_written = true;
        for (std::size_t k = 0; k < line.spans.size(); ++k) {
            const TextSpan& s = line.spans[k];
            const bool picture = !band && picture_span(s, block);
            const bool linked = s.style.hyperlink || s.style.internal_link;
            if (!band && s.text.empty() && s.chars.empty() && s.tab_count == 0 && s.overlays.empty() && !picture) {
                continue;
            }
            const bool zwsp_candidate = line_breaks && line.is_line_break && k + 1 == line.spans.size() &&
                                        !s.text.empty() && s.overlays.empty() && !picture && s.tab_count <= 0 &&
                                        only_zero_width_spaces(s.text);
            if (zwsp_candidate && (band ? !linked : i + 1 < L)) continue;
            // A blank that ends a line before a forced break shows nothing, but the reader may
            // break the line at it when the line fills its frame: the forced break then makes
            // an empty line of its own, and the frame loses its last line below.
            const bool blank_tail = !band && line_breaks && line.is_line_break && i + 1 < L &&
                                    k + 1 == line.spans.size() && k > 0 && !picture && !linked && s.overlays.empty() &&
                                    s.tab_count <= 0 && only_plain_blanks(s.text) && !s.style.underline &&
                                    !s.style.strike_out && !s.style.wavy_underline && !s.style.has_background;
            if (blank_tail) continue;
            if (linked) {
                const std::string t = s.style.hyperlink ? s.style.hyperlink_uri : s.style.link_anchor;
                if (!group.empty() && t != target) close_group();
                if (group.empty()) group_external = s.style.hyperlink;
                target = t;
                group.push_back(s);
                first_written = false;
                continue;
            }
            close_group();
            target.clear();
            if (picture && s.text.empty()) {
                make_image(&block.inline_images[static_cast<std::size_t>(s.first_source_index)],
                           kContainerInlineSpanImage, &paragraph, s.style.baseline_shift);
                first_written = false;
                continue;
            }
            TextSpan c = s;
            validate_resolved_font_plan(c);
            for (int t = 0; t < c.tab_count; ++t) paragraph.appendTab();
            const bool fraction =
                std::any_of(c.overlays.begin(), c.overlays.end(), [](const auto& o) { return o.overlay_kind == 2; });
            if (!band && fraction) {
                emit_text_inline_overlays(paragraph, c, block);
                first_written = false;
                continue;
            }
            if (!band && !c.chars.empty()) c.rebuild_text();
            const std::size_t glue = L == 1 ? glue_gap_split(c) : 0;
            if (glue > 0 && block.rect.is_valid()) {
                // Title at its place, the rest at a right tab stop where the source ends it.
                const TextSpan head = span_part(c, 0, glue);
                const TextSpan tail = span_part(c, glue, c.chars.size());
                float tail_right = tail.chars.empty() ? block.rect.right : tail.chars.back().box.right;
                for (const Char& ch : tail.chars) tail_right = std::max(tail_right, ch.box.right);
                const float indent = paragraph.style.indentLeft
                                         ? static_cast<float>(utils::twips_to_points(*paragraph.style.indentLeft))
                                         : 0.0f;
                paragraph.appendTabStop(utils::points_to_twips(tail_right - block.rect.left - indent),
                                        olvan::common::kLeaderNone, qeldocx::model::TabAlignment::Right);
                for (const TextSpan* part : {&head, &tail}) {
                    if (part == &tail) paragraph.appendTab();
                    auto& run = paragraph.appendRun(get_span_text_for_docx_export(*part, false));
                    set_text_style(run, part->style, 100, 0, 0, true, latin_line, !part->is_recognised_text(), 0.0f);
                }
                previous_text = tail.text;
                first_written = false;
                continue;
            }
            if (band || !c.text.empty() || !c.chars.empty()) {
                std::string text = get_span_text_for_docx_export(c, false);
                const bool wrapped_line_start = first_written && i > 0;
                // Wrapped lines of one paragraph meet with a blank between words.
                if (first_written && i > 0 && !previous_text.empty() && !text.empty() &&
                    !joins_without_blank(last_code_point(previous_text)) &&
                    !joins_without_blank(first_code_point(text)) && c.tab_count == 0) {
                    text.insert(0, " ");
                }
                auto& run = paragraph.appendRun();
                if (c.style.font_name == "Wingdings") {
                    run.appendWingdingsChar(text);
                } else {
                    run.text = text;
                }
                const bool ocr = c.is_recognised_text();
                const bool latin_only = latin_line || (ocr && is_latin_only_ocr_span(c));
                const RunWidths widths = run_widths(c, text, k + 1 < line.spans.size() ? &line.spans[k + 1] : nullptr);
                set_text_style(run, c.style, widths.scale, widths.spacing, 0, true, latin_only, !ocr,
                               c.font_plan.measure_value);
                // Where wrapped lines meet, a blank or the next line's first run alike the run
                // before it goes on in that run.
                auto& inlines = paragraph.inlines;
                const bool joins = wrapped_line_start || (!text.empty() && only_plain_blanks(text));
                if (joins && inlines.size() >= 2 && run.syms.empty() &&
                    inlines[inlines.size() - 2]->kind() == qeldocx::model::kInlineText) {
                    auto& before = static_cast<qeldocx::model::Text&>(*inlines[inlines.size() - 2]);
                    if (before.syms.empty() && before.style == run.style) {
                        before.text += run.text;
                        inlines.pop_back();
                    }
                }
                if (!text.empty()) previous_text = text;
                first_written = false;
            }
            if (!band) emit_text_inline_overlays(paragraph, c, block);
        }
        close_group();
        if (!line.spans.empty()) {
            const TextSpan& tail = line.spans.back();
            if (!tail.text.empty()) previous_text = tail.text;
        }
        if (line_breaks && line.is_line_break && (band || i + 1 < L)) {
            paragraph.appendLineBreak();
            previous_text.clear();
        }
    }
}

void DocxMaker::set_paragraph_text(Paragraph& paragraph, const TextObject& text, bool line_breaks, bool, bool) {
    write_lines(paragraph, text, line_breaks, false);
}

void DocxMaker::set_paragraph_text(Paragraph& paragraph, const TextObject& text, bool line_breaks,
                                   qeldocx::model::Header*) {
    if (const auto* candidate = find_page_number_candidate(true)) {
        emit_page_number_field(paragraph, text, *candidate);
        return;
    }
    write_lines(paragraph, text, line_breaks, true);
}

void DocxMaker::set_paragraph_text(Paragraph& paragraph, const TextObject& text, bool line_breaks,
                                   qeldocx::model::Footer*) {
    if (const auto* candidate = find_page_number_candidate(false)) {
        emit_page_number_field(paragraph, text, *candidate);
        return;
    }
    write_lines(paragraph, text, line_breaks, true);
}

}  // namespace quarnel::conversion::docx
