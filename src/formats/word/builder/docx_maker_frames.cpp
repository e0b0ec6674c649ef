// Text frames: rotated and vertical body blocks, the texts of floating frames and the small
// frames and fractions that ride on single spans. The predicates at the top are also what the
// Word format uses to predict these decisions before writing, so both sides agree.

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts/fitting/line_fitting.h"
#include "formats/word/builder/docx_maker.h"
#include "layout/algorithm.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::FatObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextInlineOverlay;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using qeldocx::model::Paragraph;
using qeldocx::model::RectEmu;
using qeldocx::model::TextFrame;

namespace {

constexpr float kPi = 3.1415925f;

// The block's angle: its own, else its first line's.
float block_angle(const TextObject& text) {
    if (text.text_angle != 0.0f || text.lines.empty()) return text.text_angle;
    return text.lines.front().angle;
}

float first_span_size(const TextObject& text) {
    for (const auto& line : text.lines) {
        if (!line.spans.empty()) return line.spans.front().style.font_size;
        break;
    }
    // A rotated block whose first line has no span: the largest size of the block, else 10.
    float m = 0.0f;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) m = std::max(m, span.style.font_size);
    }
    return m > 0.0f ? m : 10.0f;
}

int32_t word_rotation(float degrees) {
    const long long r = std::llround((360.0f - degrees) * 60000.0f);
    return static_cast<int32_t>(r % 21600000LL);
}

bool is_east_asian(int32_t cp) {
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x2FFF) || (cp >= 0x3040 && cp <= 0x30FF) ||
           (cp >= 0x31A0 && cp <= 0x31BF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
           (cp >= 0x2A700 && cp <= 0x2EBEF) || (cp >= 0x30000 && cp <= 0x3134F);
}

bool is_blank_cp(int32_t cp) { return cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0x3000; }

RectEmu make_vertical_text_box_rect(const TextObject& text) {
    float m = 0.0f;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) m = std::max(m, span.style.font_size);
    }
    const Rect& r = text.rect;
    RectEmu box;
    box.x0 = utils::points_to_emu(std::max(r.left - std::max(0.12f * m, 2.0f), 0.0f));
    box.y0 = utils::points_to_emu(std::max(r.top - std::max(0.08f * m, 2.0f), 0.0f));
    box.x1 = utils::points_to_emu(r.right + std::max(0.55f * m, 8.0f));
    box.y1 = utils::points_to_emu(r.bottom + std::max(0.35f * m, 8.0f));
    return box;
}

// A short single-line label turned by three quarters of a turn gets room for its characters.
void expand_rotated_label_text_box_rect(RectEmu& box, const TextObject& text, float size) {
    const float angle = block_angle(text);
    if (text.lines.size() != 1 || !(std::fabs(angle) > olvan::common::kAngleTolerance) || !std::isfinite(angle)) return;
    const Rect& r = text.rect;
    if (!r.is_valid() || !(r.height() > 1.2f * r.width())) return;
    float a = std::fmod(angle, 2.0f * kPi);
    if (a < 0.0f) a += 2.0f * kPi;
    if (std::fabs(a - kPi / 2.0f) < 0.001f || std::fabs(a - 4.712389f) >= 0.001f) return;
    const auto& line = text.lines.front();
    if (line.spans.empty()) return;
    int e = 0;
    int n = 0;
    for (const auto& span : line.spans) {
        int span_e = 0;
        if (!span.chars.empty()) {
            for (const auto& c : span.chars) {
                if (is_east_asian(c.unicode)) ++span_e;
                if (!is_blank_cp(c.unicode)) ++n;
            }
        }
        if (span_e == 0 || span.chars.empty()) {
            const std::wstring w = utils::StringUtils::utf8_to_wide(span.text);
            if (span_e == 0) {
                for (wchar_t ch : w) {
                    if (is_east_asian(static_cast<int32_t>(ch))) ++span_e;
                }
            }
            if (span.chars.empty()) {
                for (wchar_t ch : w) {
                    if (!is_blank_cp(static_cast<int32_t>(ch))) ++n;
                }
            }
        }
        e += span_e;
    }
    if (e == 0 || e >= 9) return;
    const float c = static_cast<float>(std::max(n, 1)) + 0.55f;
    const float w = static_cast<float>(box.x1 - box.x0) / static_cast<float>(utils::kEmuPerPoint);
    const float h = static_cast<float>(box.y1 - box.y0) / static_cast<float>(utils::kEmuPerPoint);
    const float width = w < c * size ? c * size : w;
    const float half = 0.5f * (h < 1.25f * size ? 1.25f * size : h);
    const int64_t cy = (box.y0 + box.y1) / 2;
    box.y0 = cy - utils::points_to_emu(half);
    box.x1 = box.x0 + utils::points_to_emu(width);
    box.y1 = cy + utils::points_to_emu(half);
}

// The block wraps: two or more lines and not every line but the last ends in a hard break.
bool text_wraps(const TextObject& text, bool line_breaks) {
    const std::size_t l = text.lines.size();
    if (l < 2) return false;
    if (!line_breaks) return true;
    for (std::size_t i = 0; i + 1 < l; ++i) {
        if (!text.lines[i].is_line_break) return true;
    }
    return false;
}

bool wrap_rule(const TextObject& text, bool line_breaks) {
    const auto a = text.horizontal_alignment;
    return a == olvan::common::kAlignCenter || a == olvan::common::kAlignRight || text_wraps(text, line_breaks);
}

void apply_slack(RectEmu& box, const TextObject& text, bool line_breaks) {
    const bool g = text_wraps(text, line_breaks);
    // A wrapping text gets the slack its lines were fitted to (2 pt); a single line 10 pt.
    const int64_t slack = g ? utils::points_to_emu(font::kDocxWrappingFrameSlack) : 127000;
    const auto a = text.horizontal_alignment;
    const bool centred = a == olvan::common::kAlignCenter;
    const bool end = a == olvan::common::kAlignRight;
    // A code line keeps its own break: the slack keeps a line fitted to its source width within
    // a rounding of its frame from wrapping. So does any single left-aligned line: the reader
    // wraps a frame's one line even when its frame does not wrap once the fitted text comes out a
    // hair wider than the frame, and room on the right moves none of its text. A turned frame
    // turns about its centre and an upright column runs down, so neither takes it.
    const bool code = text.type == olvan::common::kCode;
    const bool justified = a == olvan::common::kAlignJustify;
    const bool lone_start_line = text.lines.size() == 1 && !centred && !end && !justified &&
                                 std::fabs(block_angle(text)) < olvan::common::kAngleTolerance &&
                                 !docx_text_uses_vertical_text_frame(text);
    if (!(box.x1 > box.x0) || !(centred || end || g || code || lone_start_line)) return;
    if (end) {
        box.x0 -= slack;
    } else if (centred) {
        box.x0 -= slack / 2;
        box.x1 += slack - slack / 2;
    } else {
        box.x1 += slack;
    }
}

// The one-font-size-high box of a rotated line, as long as the unrotated line.
RectEmu rotated_box(float l, float t, float r, float b, float degrees, float size, bool quarter_turns) {
    const float cy = (t + b) * 0.5f;
    float c = std::cos(kPi * degrees / 180.0f);
    if (std::fabs(c) < 0.001f) c = 1.0f;
    RectEmu box;
    box.x0 = utils::points_to_emu(l);
    box.y0 = utils::points_to_emu(cy - size / 2.0f);
    box.x1 = utils::points_to_emu(l + (r - l) / c);
    box.y1 = utils::points_to_emu(cy + size / 2.0f);
    if (quarter_turns && (std::fabs(degrees - 90.0f) < 0.001f || std::fabs(degrees - 270.0f) < 0.001f)) {
        box.y0 = utils::points_to_emu(t);
        box.x1 = utils::points_to_emu(r + (b - t));
        box.y1 = utils::points_to_emu(b);
    }
    return box;
}

// Natural line height of a font size in the fonts a reader sets text in: ascent plus descent
// run from 1.1 to 1.17 of the size; the rest is headroom.
constexpr double kNaturalLineFactor = 1.2;

// Height in points that a frame paragraph written from `text` takes: each line at the
// paragraph's pitch (exact, at least, or a multiple of the natural height of the line's largest
// font; at an exact pitch the last line keeps room for its descent), plus the spacing before and
// after.
}  // namespace

double docx_frame_paragraph_height(const qeldocx::model::ParagraphStyle& st, const TextObject& text) {
    double fallback = 10.0;
    if (st.runStyle && st.runStyle->sizePt && *st.runStyle->sizePt > 0.0) fallback = *st.runStyle->sizePt;
    const double pitch = st.line ? utils::twips_to_points(*st.line) : 0.0;
    const auto rule = st.lineRule.value_or(qeldocx::model::LineSpacingRule::Auto);
    double height = 0.0;
    const std::size_t count = std::max<std::size_t>(text.lines.size(), 1);
    for (std::size_t i = 0; i < count; ++i) {
        double size = 0.0;
        if (i < text.lines.size()) {
            for (const auto& span : text.lines[i].spans) {
                if (std::isfinite(span.style.font_size)) size = std::max<double>(size, span.style.font_size);
            }
        }
        const double natural = (size > 0.0 ? size : fallback) * kNaturalLineFactor;
        if (!st.line || rule == qeldocx::model::LineSpacingRule::Auto) {
            height += st.line ? natural * (*st.line / 240.0) : natural;
        } else if (rule == qeldocx::model::LineSpacingRule::Exact) {
            // The glyphs of the last line hang below its exact line box by their descent: the
            // frame keeps room for them.
            height += i + 1 == count ? std::max(pitch, natural) : pitch;
        } else {
            height += std::max(pitch, natural);
        }
    }
    if (st.spacingBefore) height += utils::twips_to_points(std::max(*st.spacingBefore, 0));
    if (st.spacingAfter) height += utils::twips_to_points(std::max(*st.spacingAfter, 0));
    return height;
}

void docx_grow_frame_box(RectEmu& box, double need) {
    if (box.y1 < box.y0 || !std::isfinite(need) || !(need > 0.0)) return;
    // The reader rounds every line of a frame to its own units and drops a last line that ends
    // past the frame's bottom by a hair: a frame cut to the exact sum of its lines loses it. The
    // frame keeps half a point, or a hundredth of what it holds, more; it draws nothing itself.
    need += std::max(0.5, 0.01 * need);
    const int64_t bottom = box.y0 + static_cast<int64_t>(std::ceil(need * utils::kEmuPerPoint));
    if (bottom > box.y1) box.y1 = bottom;
}

void DocxMaker::set_frame_paragraph_style(Paragraph& paragraph, const olvan::common::Page& page,
                                          const TextObject& text) {
    set_paragraph_style(paragraph, text);
    keep_paragraph_within_frame(paragraph.style);
    const float h = caption_line_height(page, text);
    if (h > 0.0f) paragraph.setLineSpacingExactly(utils::points_to_twips(h));
}

double docx_frame_text_height(const olvan::common::Page& page, const TextObject& text) {
    Paragraph scratch;
    DocxMaker::set_frame_paragraph_style(scratch, page, text);
    return docx_frame_paragraph_height(scratch.style, text);
}

std::optional<int32_t> docx_floating_text_frame_rotation(const TextObject& text) {
    const float angle = block_angle(text);
    if (angle == 0.0f) return std::nullopt;
    return word_rotation(std::fabs(angle) < olvan::common::kAngleTolerance ? 0.0f : docx_text_rotation_degrees(angle));
}

RectEmu docx_floating_text_frame_box(const TextObject& text, bool line_breaks) {
    const Rect& b = docx_rect_content_valid(text.text_frame_rect) ? text.text_frame_rect : text.rect;
    const float angle = block_angle(text);
    RectEmu box;
    if (std::fabs(angle) < olvan::common::kAngleTolerance) {
        box = docx_text_uses_vertical_text_frame(text) ? make_vertical_text_box_rect(text) : docx_rect_emu(b);
    } else {
        const float degrees = docx_text_rotation_degrees(angle);
        const float rad = degrees * kPi / 180.0f;
        const float s = std::sin(rad);
        const float c = std::cos(rad);
        float l = text.rect.left, t = text.rect.top, r = text.rect.right, bt = text.rect.bottom;
        const float d = c * c - s * s;
        if (std::fabs(d) >= 0.0001f) {
            const float hx = (r - l) * 0.5f;
            const float hy = (bt - t) * 0.5f;
            const float cx = (l + r) * 0.5f;
            const float cy = (t + bt) * 0.5f;
            const float ux = (std::fabs(c) * hx - std::fabs(s) * hy) / d;
            const float uy = (std::fabs(c) * hy - std::fabs(s) * hx) / d;
            l = cx - ux;
            r = cx + ux;
            t = cy - uy;
            bt = cy + uy;
        }
        box = rotated_box(l, t, r, bt, degrees, first_span_size(text), false);
        expand_rotated_label_text_box_rect(box, text, first_span_size(text));
    }
    apply_slack(box, text, line_breaks);
    return box;
}

void DocxMaker::keep_paragraph_within_frame(qeldocx::model::ParagraphStyle& style) {
    auto& right = style.indentRight;
    if (right && *right < 0) right = 0;
}

void DocxMaker::fit_frame_to_paragraph(TextFrame& frame, const qeldocx::model::ParagraphStyle& style,
                                       const TextObject& text) {
    if (frame.vertical || frame.rotation) return;
    double& need = frame_content_heights[&frame];
    need += docx_frame_paragraph_height(style, text);
    docx_grow_frame_box(frame.rect, need);
}

float docx_text_rotation_degrees(float angle) {
    if (!std::isfinite(angle) || angle == 0.0f) return 0.0f;
    // Any angle counts modulo a full turn, so a negative (clockwise) angle turns the frame too.
    float a = std::fmod(angle, 2.0f * kPi);
    if (a < 0.0f) a += 2.0f * kPi;
    if (a == 0.0f) return 0.0f;
    const float r = (2.0f - a / kPi) * 180.0f;
    return std::clamp(r, 0.0f, 359.0f);
}

bool docx_text_uses_vertical_text_frame(const TextObject& text) {
    if (!text.rect.is_valid() || !(std::fabs(block_angle(text)) < olvan::common::kAngleTolerance)) return false;
    int with_spans = 0;
    int vertical = 0;
    for (const auto& line : text.lines) {
        if (line.spans.empty()) continue;
        ++with_spans;
        if (!line.is_horizon) ++vertical;
    }
    return with_spans > 0 && 2 * vertical >= with_spans;
}

bool docx_text_uses_main_text_frame(const TextObject& text) {
    const float a = block_angle(text);
    if (a != 0.0f) return true;  // NaN compares unequal too
    return docx_text_uses_vertical_text_frame(text);
}

// A frame of text sits where its first text is painted: what the page paints later over that
// text (a picture or a drawing in front of it) stays above the frame, what it paints earlier
// below.
std::optional<uint32_t> docx_text_anchor_relative_height(const TextObject& text) {
    if (!text.has_paint_order || text.min_paint_order == -1 || text.max_paint_order == -1 ||
        static_cast<uint32_t>(text.min_paint_order) > static_cast<uint32_t>(text.max_paint_order)) {
        return std::nullopt;
    }
    const auto z = checked_word_overlay_z_order(static_cast<uint32_t>(text.min_paint_order), 0);
    if (!z) return std::nullopt;
    return static_cast<uint32_t>(*z);
}

std::optional<uint32_t> docx_fat_text_anchor_relative_height(const FatObject& fat) {
    if (fat.objects.empty()) return std::nullopt;
    std::optional<uint32_t> best;
    bool any_counted = false;
    for (const PageObject& o : fat.objects) {
        const TextObject* t = o.get_text();
        if (t == nullptr) return std::nullopt;
        if (t->z_order_exempt) continue;
        const auto z = docx_text_anchor_relative_height(*t);
        if (!z) return std::nullopt;
        any_counted = true;
        if (!best || *z < *best) best = z;
    }
    if (!any_counted) return std::nullopt;
    return best;
}

bool docx_text_span_emits_inline_image(const TextSpan& span, const TextObject& text) {
    return !span.style.hyperlink && !span.style.internal_link && span.text.empty() && span.first_source_index >= 0 &&
           static_cast<std::size_t>(span.first_source_index) < text.inline_images.size();
}

bool docx_inline_overlay_emits_text_frame(const TextInlineOverlay& overlay) {
    return overlay.overlay_kind != 2 && overlay.overlay_rect.is_valid() &&
           (overlay.overlay_kind == 0 || !overlay.overlay_texts[0].empty());
}

TextFrame* DocxMaker::append_text_frame(Paragraph& paragraph, const RectEmu& rect, bool zero_position, std::string fill,
                                        std::string line, bool vertical) {
    return &paragraph.appendTextFrame(rect, zero_position, std::move(fill), std::move(line), vertical);
}

void DocxMaker::make_text_frame(const TextObject* text, bool line_breaks) {
    if (text == nullptr || text->lines.empty() || anchor_paragraph == nullptr) return;
    const float size = first_span_size(*text);
    const bool vertical = docx_text_uses_vertical_text_frame(*text);
    const float degrees = docx_text_rotation_degrees(block_angle(*text));
    RectEmu box;
    if (vertical) {
        box = make_vertical_text_box_rect(*text);
    } else {
        const Rect& r = text->rect;
        box = rotated_box(r.left, r.top, r.right, r.bottom, degrees, size, true);
        expand_rotated_label_text_box_rect(box, *text, size);
    }
    apply_slack(box, *text, line_breaks);
    TextFrame* frame = append_text_frame(*anchor_paragraph, box, false, "", "", vertical);
    frame->wrapText = wrap_rule(*text, line_breaks);
    if (!vertical) {
        if (const auto z = docx_text_anchor_relative_height(*text)) frame->relativeHeight = static_cast<int32_t>(*z);
        frame->rotation = word_rotation(degrees);
    }
    Paragraph& p = frame->appendParagraph();
    set_paragraph_style(p, *text);
    keep_paragraph_within_frame(p.style);
    const float h = caption_line_height(*text);
    if (h > 0.0f) p.setLineSpacingExactly(utils::points_to_twips(h));
    set_paragraph_text(p, *text, true);
}

void DocxMaker::make_text(const FatObject& fat, const TextObject* text, bool line_breaks) {
    if (text == nullptr || text->lines.empty()) return;
    Paragraph* paragraph = nullptr;
    TextFrame* frame = nullptr;
    if (fat.is_single_column && current_text_frame != nullptr) {
        frame = current_text_frame;
        paragraph = &current_text_frame->appendParagraph();
        fat_frame_fresh = false;
    } else {
        if (anchor_paragraph == nullptr) return;
        const bool vertical = docx_text_uses_vertical_text_frame(*text);
        frame = append_text_frame(*anchor_paragraph, docx_floating_text_frame_box(*text, line_breaks), false, "", "",
                                  vertical);
        if (!vertical) {
            if (const auto z = docx_text_anchor_relative_height(*text))
                frame->relativeHeight = static_cast<int32_t>(*z);
        }
        frame->wrapText = wrap_rule(*text, line_breaks);
        frame->rotation = docx_floating_text_frame_rotation(*text);
        paragraph = &frame->appendParagraph();
    }
    current_paragraph = paragraph;
    if (current_page >= 0 && static_cast<std::size_t>(current_page) < pages.size()) {
        set_frame_paragraph_style(*paragraph, pages[static_cast<std::size_t>(current_page)], *text);
    } else {
        set_paragraph_style(*paragraph, *text);
        keep_paragraph_within_frame(paragraph->style);
    }
    write_text_bookmark(*paragraph, *text);
    set_paragraph_text(*paragraph, *text, line_breaks);
    if (frame != nullptr) fit_frame_to_paragraph(*frame, paragraph->style, *text);
    if (frame != nullptr && !fat.is_single_column) stack_fat_text_frame(*frame, *text);
}

namespace {

bool emu_rects_meet(const RectEmu& a, const RectEmu& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The height in twips Word gives a paragraph of exact line spacing set line by line (every line
// one pitch, the space before it included); nothing when its height is not fixed that way.
std::optional<int64_t> exact_flow_height_twips(const qeldocx::model::ParagraphStyle& st, std::size_t lines) {
    if (st.lineRule != qeldocx::model::LineSpacingRule::Exact || !st.line || *st.line <= 0) return std::nullopt;
    if (st.spacingAfter.value_or(0) != 0 || st.beforeLines || st.afterLines || st.beforeAutospacing.value_or(false) ||
        st.afterAutospacing.value_or(false)) {
        return std::nullopt;
    }
    const int64_t before = std::max(0, st.spacingBefore.value_or(0));
    return before + static_cast<int64_t>(std::max<std::size_t>(lines, 1)) * *st.line;
}

// One frame may carry the paragraph of another only when the paragraph's place inside it does
// not hang on the frame's width: set from its start, its lines broken where the source breaks
// them, no line stretched to an edge.
bool holds_place_in_any_width(const Paragraph& p, const TextObject& text) {
    // Lines pitched much closer than their type is tall (pieces of a formula) sit in their line
    // box as each reader decides, which may differ between a frame's first line and a later one.
    const double size = quarnel::core::largest_span_font_size(text);
    if (!p.style.line || size * 20.0 * 0.8 > *p.style.line) return false;
    const auto a = p.style.alignment.value_or(olvan::common::kAlignLeft);
    if (a == olvan::common::kAlignLeft) return true;
    return a == olvan::common::kAlignJustify && text.lines.size() == 1;
}

}  // namespace

// A page set in page layout gives every block a frame of its own. Readers pay for every frame
// (a reader slows with the square of the frames of a document: a 100-page manual of margin
// notes and listings set line by line did not open in minutes), so a block that stands right
// below another of the same frame of the page, sharing some of its width and with nothing drawn
// in front between them, joins that block's frame as a paragraph of its own: its space before
// is the gap between them, its indent its offset from the frame's left edge. Only blocks whose
// height is fixed line by line (exact spacing) and whose lines do not wrap are stacked, so each
// line stays exactly where its own frame would have put it.
void DocxMaker::stack_fat_text_frame(TextFrame& frame, const TextObject& text) {
    // A page whose anchors were promised to a drawing group's contract keeps one frame a block.
    const bool promised = std::any_of(emission_contracts.begin(), emission_contracts.end(),
                                      [&](const WordBodyEmissionContract& c) { return c.page_number == page_index; });
    if (promised || frame.vertical || frame.rotation.value_or(0) != 0 || frame.wrapText || frame.blocks.size() != 1 ||
        frame.blocks.front()->kind() != qeldocx::model::kBlockParagraph || anchor_paragraph == nullptr ||
        anchor_paragraph->inlines.empty() || anchor_paragraph->inlines.back().get() != &frame) {
        return;
    }
    auto& paragraph = static_cast<Paragraph&>(*frame.blocks.front());
    const std::optional<int64_t> own_height = exact_flow_height_twips(paragraph.style, text.lines.size());
    if (!own_height || !holds_place_in_any_width(paragraph, text) || paragraph.style.spacingBefore.value_or(0) != 0)
        return;
    const int64_t reach = 2 * int64_t{*paragraph.style.line} * 635;
    const auto* groups = page_drawing_path_groups();
    const olvan::common::Page* page =
        current_page >= 0 && static_cast<std::size_t>(current_page) < pages.size() ? &pages[current_page] : nullptr;
    // Something drawn in front of text inside the joined box would come between them.
    auto covered = [&](const RectEmu& joined) {
        if (groups != nullptr) {
            for (const auto& group : *groups) {
                if (!group.behindDoc && emu_rects_meet(group.rect, joined)) return true;
            }
        }
        if (page != nullptr) {
            for (const auto& image : page->images) {
                if (image.wrap_type == olvan::common::kWrapBehindText || !image.rect.is_valid()) continue;
                if (emu_rects_meet(docx_rect_emu(image.rect), joined)) return true;
            }
        }
        return false;
    };
    StackedTextFrame* best = nullptr;
    int64_t best_gap = 0;
    for (StackedTextFrame& stack : stacked_frames) {
        if (stack.run != stacking_run || stack.last_member + 1 != stacking_member) continue;
        const int64_t gap = frame.rect.y0 - stack.bottom_emu;
        // Below the stack's last line, close (within two lines), sharing some of its width.
        if (gap < 0 || gap > reach || frame.rect.x0 >= stack.last.x1 || stack.last.x0 >= frame.rect.x1) continue;
        if (stack.frame->relativeHeight.has_value() != frame.relativeHeight.has_value()) continue;
        if (best != nullptr && gap >= best_gap) continue;
        if (covered(stack.frame->rect.united(frame.rect))) continue;
        best = &stack;
        best_gap = gap;
    }
    if (best == nullptr) {
        stacked_frames.push_back(
            {&frame, frame.rect.y0 + *own_height * 635, frame.rect, stacking_run, stacking_member});
        return;
    }
    TextFrame& into = *best->frame;
    // A block that starts left of the frame moves its left edge: what it holds already is
    // indented by as much more.
    if (frame.rect.x0 < into.rect.x0) {
        const auto shift = static_cast<int32_t>((into.rect.x0 - frame.rect.x0 + 317) / 635);
        for (auto& block : into.blocks) {
            auto& held = static_cast<Paragraph&>(*block);
            held.style.indentLeft = held.style.indentLeft.value_or(0) + shift;
            for (auto& stop : held.style.tabStops) stop.position += shift;
        }
        into.rect.x0 -= static_cast<int64_t>(shift) * 635;
    }
    const auto indent_twips = static_cast<int32_t>((frame.rect.x0 - into.rect.x0 + 317) / 635);
    const auto gap_twips = static_cast<int32_t>((best_gap + 317) / 635);
    paragraph.style.spacingBefore = gap_twips;
    paragraph.style.indentLeft = paragraph.style.indentLeft.value_or(0) + indent_twips;
    for (auto& stop : paragraph.style.tabStops) stop.position += indent_twips;
    into.blocks.push_back(std::move(frame.blocks.front()));
    into.rect = into.rect.united(frame.rect);
    if (into.relativeHeight && frame.relativeHeight)
        into.relativeHeight = std::max(*into.relativeHeight, *frame.relativeHeight);
    best->bottom_emu += (static_cast<int64_t>(gap_twips) + *own_height) * 635;
    best->last = frame.rect;
    best->last_member = stacking_member;
    frame_content_heights.erase(&frame);
    anchor_paragraph->inlines.pop_back();  // the frame is gone with it
}

void DocxMaker::emit_text_inline_overlays(Paragraph& paragraph, const TextSpan& span, const TextObject&) {
    for (const TextInlineOverlay& overlay : span.overlays) {
        if (docx_inline_overlay_emits_text_frame(overlay)) {
            std::string fill;
            std::string line;
            if (overlay.has_fill_color)
                fill = utils::QELAlgorithm::color_to_hex_string(overlay.fill_color, false, false);
            if (overlay.has_border_color)
                line = utils::QELAlgorithm::color_to_hex_string(overlay.border_color, false, false);
            TextFrame* frame = append_text_frame(paragraph, docx_rect_emu(overlay.overlay_rect), false, std::move(fill),
                                                 std::move(line), false);
            frame->verticalRelativeTo = qeldocx::model::FrameAnchor::Page;
            if (overlay.overlay_kind != 0) {
                frame->wrapText = false;
                Paragraph& p = frame->appendParagraph();
                p.style = collapsed_paragraph_style();
                p.setLineSpacingExactly(utils::points_to_twips(overlay.overlay_style.line_height));
                p.style.alignment = olvan::common::kAlignLeft;
                qeldocx::model::Text& run = p.appendRun(overlay.overlay_texts[0]);
                set_text_style(run, overlay.overlay_style, overlay.word_scale, overlay.word_spacing, 0, true, false,
                               false, 0.0f);
            }
        } else if (overlay.overlay_kind == 2 && !overlay.overlay_texts[0].empty() &&
                   !overlay.overlay_texts[1].empty()) {
            qeldocx::model::Text scratch;
            set_text_style(scratch, overlay.overlay_style, overlay.word_scale, overlay.word_spacing, 0, true, false,
                           false, 0.0f);
            paragraph.appendMathFraction(overlay.overlay_texts[0], overlay.overlay_texts[1], overlay.overlay_texts[2],
                                         overlay.overlay_texts[3], scratch.style);
        }
    }
}

}  // namespace quarnel::conversion::docx
