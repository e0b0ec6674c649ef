// Text frames: rotated and vertical body blocks, the texts of floating frames and the small
// frames and fractions that ride on single spans. The predicates at the top are also what the
// Word format uses to predict these decisions before writing, so both sides agree.

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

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

// Whether two boxes share some area (boxes that only touch do not).
bool emu_rects_meet(const RectEmu& a, const RectEmu& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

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

// Where the ink of a one-line text's last glyph ends (points): a block's box may reach on to the
// next column. None without glyph boxes.
std::optional<float> last_ink_right(const TextObject& text) {
    float right = -std::numeric_limits<float>::infinity();
    if (text.lines.empty()) return std::nullopt;
    for (const auto& span : text.lines.front().spans) {
        for (const auto& c : span.chars) {
            if (c.box.is_valid()) right = std::max(right, c.box.right);
        }
    }
    if (!std::isfinite(right)) return std::nullopt;
    return right;
}

std::optional<double> source_baseline(const TextObject& text);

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

// How far a glyph raised or lowered against its line may stand from the line's baseline, in
// font sizes: an exponent or an index, not the next line.
constexpr double kRaisedReach = 0.45;
// Nor further than this share of its own size (an index set under a sum's sign is no index of
// the text before the sign).
constexpr double kOwnReach = 0.6;
// An exponent or an index is set smaller than its line: at most this share of the line's size.
constexpr double kRaisedSize = 0.9;

// Whether every inline of a piece is text (or a tab, a bookmark) that a run's own shift moves.
bool runs_take_shift(const qeldocx::model::InlineList& inlines) {
    using namespace qeldocx::model;
    return std::all_of(inlines.begin(), inlines.end(), [](const auto& node) {
        if (!node) return true;
        switch (node->kind()) {
            case kInlineText:
            case kInlineTab:
            case kInlineBookmarkStart:
            case kInlineBookmarkEnd:
                return true;
            case kInlineHyperlink:
                return runs_take_shift(static_cast<const Hyperlink&>(*node).children);
            default:
                return false;
        }
    });
}

// Raises (or, below zero, lowers) every run of a piece by `half_points`.
void shift_runs(qeldocx::model::InlineList& inlines, int32_t half_points) {
    using namespace qeldocx::model;
    if (half_points == 0) return;
    for (auto& node : inlines) {
        if (!node) continue;
        if (node->kind() == kInlineText) {
            auto& position = static_cast<Text&>(*node).style.position;
            position = position.value_or(0) + half_points;
        } else if (node->kind() == kInlineHyperlink) {
            shift_runs(static_cast<Hyperlink&>(*node).children, half_points);
        }
    }
}

// The half-points a piece standing `d` points below its line's baseline (above it when below
// zero) is raised by (lowered when below zero) to join the line, or none when it is no
// exponent or index of the line: it is set smaller than the line, stands within `gap` EMU of
// the line's text at most an em of the line's size, no further from its baseline than
// kRaisedReach and kOwnReach allow, and each of its runs can take a shift.
std::optional<int32_t> raised_piece_shift(double d, double size, double line_size, double gap,
                                          const qeldocx::model::InlineList& inlines) {
    if (!(size < kRaisedSize * line_size) || std::fabs(d) > kRaisedReach * std::max(size, line_size) ||
        std::fabs(d) > kOwnReach * size || gap > line_size * 12700.0 || !runs_take_shift(inlines))
        return std::nullopt;
    const auto shift = static_cast<int32_t>(std::lround(-2.0 * d));
    if (shift != 0) return shift;
    return d > 0.0 ? -1 : 1;
}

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
    // a rounding of its frame from wrapping. So does any left-aligned text whose lines all end in
    // forced breaks (a single line, say): the reader wraps such a line even when its frame does
    // not wrap once the fitted text comes out a hair wider than the frame, and room on the right
    // moves none of its text. A justified text of several lines spreads its broken lines over the
    // frame, so it keeps its width. A turned frame turns about its centre and an upright column
    // runs down, so neither takes it.
    const bool code = text.type == olvan::common::kCode;
    const bool justified = a == olvan::common::kAlignJustify;
    const bool broken_lines = text.lines.size() == 1 || (line_breaks && !g);
    const bool lone_start_line = broken_lines && !centred && !end && !justified &&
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

namespace {

// Whether a body paragraph holds text of the flow (anything but anchors of floating objects and
// empty runs).
bool paragraph_shows_flow_text(const Paragraph& paragraph) {
    using namespace qeldocx::model;
    for (const auto& node : paragraph.inlines) {
        if (!node) continue;
        switch (node->kind()) {
            case kInlineText: {
                const auto& run = static_cast<const Text&>(*node);
                if (!run.text.empty() || !run.syms.empty()) return true;
                break;
            }
            case kInlineBookmark:
            case kInlineBookmarkStart:
            case kInlineBookmarkEnd:
            case kInlineShape:
            case kInlineTextFrame:
            case kInlineDrawingPathGroup:
            case kInlineDrawingGroup:
            case kInlineVmlPathShape:
                break;
            default:
                return true;
        }
    }
    return false;
}

std::optional<int64_t> exact_flow_height_twips(const qeldocx::model::ParagraphStyle& st, std::size_t lines);

// What a box turned about its centre by `radians` covers on the page: its centre and the half
// sides of the upright box around it.
struct TurnedExtent {
    double cx, cy, hw, hh;
};

TurnedExtent turned_extent(const RectEmu& r, double radians) {
    const double c = std::fabs(std::cos(radians));
    const double s = std::fabs(std::sin(radians));
    const double w = static_cast<double>(r.width());
    const double h = static_cast<double>(r.height());
    return {(static_cast<double>(r.x0) + static_cast<double>(r.x1)) / 2.0,
            (static_cast<double>(r.y0) + static_cast<double>(r.y1)) / 2.0, (w * c + h * s) / 2.0,
            (w * s + h * c) / 2.0};
}

// The page box a box turned about its centre by `rotation` (60,000ths of a degree) covers,
// rounded outwards.
RectEmu turned_box(const RectEmu& r, int32_t rotation) {
    const TurnedExtent e = turned_extent(r, static_cast<double>(rotation) / 60000.0 * static_cast<double>(kPi) / 180.0);
    return RectEmu{static_cast<int64_t>(std::floor(e.cx - e.hw)), static_cast<int64_t>(std::floor(e.cy - e.hh)),
                   static_cast<int64_t>(std::ceil(e.cx + e.hw)), static_cast<int64_t>(std::ceil(e.cy + e.hh))};
}

// The page box of a drawing that a frame over it would have to stack with: `whole` when its place
// is not known against the page (it may then lie anywhere).
std::optional<RectEmu> drawing_page_box(const qeldocx::model::InlineNode& node) {
    using namespace qeldocx::model;
    constexpr RectEmu whole{std::numeric_limits<int64_t>::min() / 2, std::numeric_limits<int64_t>::min() / 2,
                            std::numeric_limits<int64_t>::max() / 2, std::numeric_limits<int64_t>::max() / 2};
    auto on_page = [&](const RectEmu& r, const std::string& h, const std::string& v) {
        return h == "page" && v == "page" ? r : whole;
    };
    switch (node.kind()) {
        case kInlineImage: {
            const auto& image = static_cast<const Image&>(node);
            if (image.placement != DrawingPlacement::Anchored || !image.hasOffset || image.verticalFromParagraph) {
                return whole;
            }
            return RectEmu{image.offsetX, image.offsetY, image.offsetX + image.cx, image.offsetY + image.cy};
        }
        case kInlineDrawingGroup: {
            const auto& p = static_cast<const DrawingGroup&>(node).properties;
            return on_page(p.rect, p.relativeFromH, p.relativeFromV);
        }
        case kInlineDrawingPathGroup: {
            const auto& p = static_cast<const DrawingPathGroup&>(node).properties;
            return on_page(p.rect, p.relativeFromH, p.relativeFromV);
        }
        case kInlineVmlPathShape: {
            const auto& p = static_cast<const VmlPathShape&>(node).properties;
            return on_page(p.rect, p.horizontalRelative, p.verticalRelative);
        }
        case kInlineShape:
            return whole;  // placed against its paragraph
        case kInlineTextFrame: {
            const auto& f = static_cast<const TextFrame&>(node);
            if (f.verticalRelativeTo != FrameAnchor::Page) return whole;
            return f.rotation ? turned_box(f.rect, *f.rotation) : f.rect;
        }
        default:
            return std::nullopt;
    }
}

// Declared here, defined with the flow's helpers below.
std::optional<RectEmu> front_of_text_box(const qeldocx::model::InlineNode& node);
void add_hiding_boxes(const qeldocx::model::InlineNode& node,
                      std::vector<std::pair<const qeldocx::model::InlineNode*, RectEmu>>& out);
bool count_flow_lines(const qeldocx::model::InlineList& inlines, std::size_t& lines, std::size_t& tabs_on_line,
                      std::size_t& most_tabs, double& largest_size);
int32_t emu_twips(int64_t emu);

// The height of a frame's lines when none of them wraps and every paragraph fixes its height.
std::optional<int64_t> frame_lines_height_twips(const TextFrame& frame) {
    if (frame.wrapText) return std::nullopt;
    int64_t height = 0;
    for (const auto& block : frame.blocks) {
        if (!block || block->kind() != qeldocx::model::kBlockParagraph) return std::nullopt;
        const auto& paragraph = static_cast<const Paragraph&>(*block);
        std::size_t lines = 1, tabs = 0, most_tabs = 0;
        double size = 0.0;
        if (!count_flow_lines(paragraph.inlines, lines, tabs, most_tabs, size)) return std::nullopt;
        const auto own = exact_flow_height_twips(paragraph.style, lines);
        if (!own) return std::nullopt;
        height += *own;
    }
    return height;
}

}  // namespace

void DocxMaker::let_page_frames_leave_text_boxes(std::size_t first_block, const olvan::common::Page& page) {
    if (anchor_paragraph == nullptr) return;
    const RectEmu page_box = docx_rect_emu(Rect{0.0f, 0.0f, page.width, page.height});
    auto& blocks = document.blocks;
    // The frames of the page, wherever in its body they are anchored.
    std::vector<TextFrame*> frames;
    for (std::size_t i = first_block; i < blocks.size(); ++i) {
        auto* block = blocks[i].get();
        if (block == nullptr || block->kind() != qeldocx::model::kBlockParagraph) continue;
        for (auto& node : static_cast<Paragraph&>(*block).inlines) {
            if (!node || node->kind() != qeldocx::model::kInlineTextFrame) continue;
            auto& frame = static_cast<TextFrame&>(*node);
            frame.mayLeaveTextBox = qeldocx::model::text_frame_shows_nothing(frame);
            frame.page = page_box;
            frames.push_back(&frame);
        }
    }
    if (!framed_paragraphs && !framed_margin_lines) return;
    // What the page draws in front of text, where a frame of it could meet it: readers print a
    // framed paragraph over drawings set behind text and over frames that draw nothing but their
    // text, and stack it each their own way against anything else (LibreOffice over it, where a
    // text box may stand under it).
    std::vector<std::pair<const qeldocx::model::InlineNode*, RectEmu>> fronts;
    // Where the lines of the body flow stand down the page (twips from its top, each paragraph's
    // from its first line's top to its last line's foot), as the fixed heights of its paragraphs
    // set them from the top margin; from the first paragraph of no fixed height on, the flow may
    // stand anywhere down to the page's foot.
    std::vector<std::pair<int64_t, int64_t>> text_rows;
    bool body_text = false;
    bool depth_known = true;
    int64_t depth = flow_margins ? flow_margins->top : utils::points_to_twips(page.margin_top);
    for (std::size_t i = first_block; i < blocks.size(); ++i) {
        const auto* block = blocks[i].get();
        if (block == nullptr || block->kind() == qeldocx::model::kBlockSectionBreak) continue;
        // A table may hold anchors anywhere: its page keeps its boxes.
        if (block->kind() != qeldocx::model::kBlockParagraph) return;
        const auto& paragraph = static_cast<const Paragraph&>(*block);
        const bool text = block != anchor_paragraph && paragraph_shows_flow_text(paragraph);
        body_text = body_text || text;
        if (depth_known) {
            std::size_t lines = 1, tabs = 0, most_tabs = 0;
            double size = 0.0;
            if (text && !count_flow_lines(paragraph.inlines, lines, tabs, most_tabs, size)) depth_known = false;
            const auto wrapped = frame_paragraph_lines.find(&paragraph);
            if (wrapped != frame_paragraph_lines.end()) lines = std::max(lines, wrapped->second);
            const auto height = depth_known ? exact_flow_height_twips(paragraph.style, lines) : std::nullopt;
            // A paragraph's text starts below its space before, of whatever height its lines are.
            const int64_t first_line = depth + (text ? std::max(0, paragraph.style.spacingBefore.value_or(0)) : 0);
            if (height) {
                if (text) text_rows.emplace_back(first_line, depth + *height);
                depth += *height;
            } else {
                depth_known = false;
                text_rows.emplace_back(first_line, std::numeric_limits<int64_t>::max());
            }
        }
        for (const auto& node : paragraph.inlines) {
            if (!node) continue;
            // A frame that shows nothing is left out.
            if (node->kind() == qeldocx::model::kInlineTextFrame &&
                qeldocx::model::text_frame_shows_nothing(static_cast<const TextFrame&>(*node))) {
                continue;
            }
            add_hiding_boxes(*node, fronts);
        }
    }
    // The header's and footer's blocks, with the room their frames take past their text.
    for (const auto* band : {&page.headers, &page.footers}) {
        for (const auto& object : *band) {
            const Rect& r = object.rect;
            fronts.emplace_back(nullptr,
                                docx_rect_emu(Rect{r.left - 15.0f, r.top - 15.0f, r.right + 15.0f, r.bottom + 15.0f}));
        }
    }
    // Body text never stands below the bottom margin.
    const int64_t text_bottom =
        utils::points_to_twips(page.height) -
        static_cast<int64_t>(flow_margins ? flow_margins->bottom : utils::points_to_twips(page.margin_bottom));
    // A reader sets no line of the body beside a framed paragraph (Word moves it below the
    // frame): a frame may be one only where no line of the flow stands at its height.
    for (TextFrame* frame : frames) {
        if (frame->mayLeaveTextBox) continue;
        // The framed paragraphs' box; none when the frame keeps its text box whatever the page
        // holds.
        frame->linesHeight = frame_lines_height_twips(*frame);
        const auto placed = qeldocx::model::framed_paragraph_box(*frame);
        if (!placed) continue;
        const bool covered = std::any_of(fronts.begin(), fronts.end(), [&](const auto& d) {
            return d.first != frame && emu_rects_meet(d.second, frame->rect);
        });
        if (covered) continue;
        const int64_t top = emu_twips(placed->y0);
        const int64_t foot = emu_twips(placed->y1);
        const bool beside_text =
            top < text_bottom && std::any_of(text_rows.begin(), text_rows.end(),
                                             [&](const auto& row) { return row.first < foot && top < row.second; });
        frame->mayLeaveTextBox = (framed_paragraphs && !body_text) || (framed_margin_lines && !beside_text);
    }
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
    if (!join_text_frame_on_line(*frame, *text)) remember_line_frame(*frame, *text, nullptr);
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
    if (!fat.is_single_column) frame_paragraph_lines[paragraph] = text->lines.size();
    if (!fat.is_single_column && frame != nullptr && frame->rotation.value_or(0) == 0 && !frame->vertical) {
        // Where its one line stands on the page, for pieces of the line that the flow joins.
        const auto baseline = source_baseline(*text);
        auto right = last_ink_right(*text);
        if (!right && text->rect.is_valid()) right = text->rect.right;
        if (baseline && right) {
            frame_paragraph_source_lines[paragraph] = {
                *baseline, static_cast<double>(frame->rect.x0),
                std::min(static_cast<double>(frame->rect.x1), static_cast<double>(utils::points_to_emu(*right)))};
        }
    }
    if (frame != nullptr) fit_frame_to_paragraph(*frame, paragraph->style, *text);
    if (frame == nullptr || fat.is_single_column) return;
    if (join_text_frame_on_line(*frame, *text)) return;
    // A frame that stacked into another is gone once its paragraph moved; either way the line
    // may take later pieces of it.
    TextFrame own_line = TextFrame(frame->rect, false, "", "", false);
    own_line.wrapText = frame->wrapText;
    own_line.rotation = frame->rotation;
    own_line.relativeHeight = frame->relativeHeight;
    Paragraph& probe = own_line.appendParagraph();
    probe.style = paragraph->style;
    TextFrame* into = stack_fat_text_frame(*frame, *text);
    if (into == nullptr) {
        remember_line_frame(*frame, *text, nullptr);
    } else {
        remember_line_frame(own_line, *text, into);
    }
}

namespace {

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

// Whether type of a size (points) fits an exact line of a pitch (twips): readers set the baseline
// about four fifths down an exact line, so taller type reaches above the line box and stands as
// each reader decides.
bool type_fits_pitch(double size, int32_t pitch) { return size * 20.0 * 0.8 <= pitch; }

// One frame may carry the paragraph of another only when the paragraph's place inside it does
// not hang on the frame's width: set from its start, its lines broken where the source breaks
// them, no line stretched to an edge.
bool holds_place_in_any_width(const Paragraph& p, const TextObject& text) {
    // Lines pitched much closer than their type is tall (pieces of a formula) sit in their line
    // box as each reader decides, which may differ between a frame's first line and a later one.
    const double size = quarnel::core::largest_span_font_size(text);
    if (!p.style.line || !type_fits_pitch(size, *p.style.line)) return false;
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
bool DocxMaker::front_drawing_meets(const RectEmu& box) const {
    if (const auto* groups = page_drawing_path_groups()) {
        for (const auto& group : *groups) {
            if (!group.behindDoc && emu_rects_meet(group.rect, box)) return true;
        }
    }
    if (current_page >= 0 && static_cast<std::size_t>(current_page) < pages.size()) {
        for (const auto& image : pages[static_cast<std::size_t>(current_page)].images) {
            if (image.wrap_type == olvan::common::kWrapBehindText || !image.rect.is_valid()) continue;
            if (emu_rects_meet(docx_rect_emu(image.rect), box)) return true;
        }
    }
    return false;
}

void DocxMaker::forget_frame_paragraph(const Paragraph* paragraph) {
    frame_paragraph_lines.erase(paragraph);
    frame_paragraph_source_lines.erase(paragraph);
}

void DocxMaker::forget_frame_paragraphs(const TextFrame& frame) {
    for (const auto& block : frame.blocks) {
        if (block && block->kind() == qeldocx::model::kBlockParagraph)
            forget_frame_paragraph(static_cast<const Paragraph*>(block.get()));
    }
}

TextFrame* DocxMaker::stack_fat_text_frame(TextFrame& frame, const TextObject& text) {
    if (page_frames_promised() || frame.vertical || frame.rotation.value_or(0) != 0 || frame.wrapText ||
        frame.blocks.size() != 1 || frame.blocks.front()->kind() != qeldocx::model::kBlockParagraph ||
        anchor_paragraph == nullptr || anchor_paragraph->inlines.empty() ||
        anchor_paragraph->inlines.back().get() != &frame) {
        return nullptr;
    }
    auto& paragraph = static_cast<Paragraph&>(*frame.blocks.front());
    const std::optional<int64_t> own_height = exact_flow_height_twips(paragraph.style, text.lines.size());
    if (!own_height || !holds_place_in_any_width(paragraph, text) || paragraph.style.spacingBefore.value_or(0) != 0)
        return nullptr;
    const int64_t reach = 2 * int64_t{*paragraph.style.line} * 635;
    // Something drawn in front of text inside the joined box would come between them.
    auto covered = [&](const RectEmu& joined) { return front_drawing_meets(joined); };
    StackedTextFrame* best = nullptr;
    int64_t best_gap = 0;
    for (StackedTextFrame& stack : stacked_frames) {
        if (stack.run != stacking_run || stack.column != stacking_column) continue;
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
            {&frame, frame.rect.y0 + *own_height * 635, frame.rect, stacking_run, stacking_column});
        return nullptr;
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
    best->column = stacking_column;
    frame_content_heights.erase(&frame);
    anchor_paragraph->inlines.pop_back();  // the frame is gone with it
    return &into;
}

bool DocxMaker::page_frames_promised() const {
    return std::any_of(emission_contracts.begin(), emission_contracts.end(),
                       [&](const WordBodyEmissionContract& c) { return c.page_number == page_index; });
}

namespace {

// Twips of a length in EMU, to the nearest.
int32_t emu_twips(int64_t emu) { return static_cast<int32_t>((emu + (emu >= 0 ? 317 : -317)) / 635); }

// The lines a paragraph's inlines make when only its line breaks end lines, and the most tabs
// one of them holds, and the largest size of its runs; false when it holds anything whose height
// or place is its own (pictures, drawings, fractions, other breaks).
bool count_flow_lines(const qeldocx::model::InlineList& inlines, std::size_t& lines, std::size_t& tabs_on_line,
                      std::size_t& most_tabs, double& largest_size) {
    using namespace qeldocx::model;
    for (const auto& node : inlines) {
        if (!node) continue;
        switch (node->kind()) {
            case kInlineText:
                largest_size = std::max(largest_size, static_cast<const Text&>(*node).style.sizePt.value_or(0.0));
                break;
            case kInlineSoftHyphen:
            case kInlineBookmarkStart:
            case kInlineBookmarkEnd:
            case kInlinePageNumber:
            case kInlineNumPages:
                break;
            case kInlineTab:
                most_tabs = std::max(most_tabs, ++tabs_on_line);
                break;
            case kInlineBreak:
                if (static_cast<const Break&>(*node).breakKind() != Break::Line) return false;
                ++lines;
                tabs_on_line = 0;
                break;
            case kInlineHyperlink:
                if (!count_flow_lines(static_cast<const Hyperlink&>(*node).children, lines, tabs_on_line, most_tabs,
                                      largest_size))
                    return false;
                break;
            case kInlineBookmark:
                if (!count_flow_lines(static_cast<const Bookmark&>(*node).children, lines, tabs_on_line, most_tabs,
                                      largest_size))
                    return false;
                break;
            case kInlineTextFrame:
                // A span's own small frame stands on the page wherever its paragraph goes.
                if (static_cast<const TextFrame&>(*node).verticalRelativeTo != FrameAnchor::Page) return false;
                break;
            default:
                return false;
        }
    }
    return true;
}

// The sizes (points) of a paragraph's runs, each with whether it is a single glyph.
void collect_run_sizes(const qeldocx::model::InlineList& inlines, std::vector<std::pair<double, bool>>& sizes) {
    using namespace qeldocx::model;
    for (const auto& node : inlines) {
        if (!node) continue;
        if (node->kind() == kInlineHyperlink) {
            collect_run_sizes(static_cast<const Hyperlink&>(*node).children, sizes);
        } else if (node->kind() == kInlineBookmark) {
            collect_run_sizes(static_cast<const Bookmark&>(*node).children, sizes);
        } else if (node->kind() == kInlineText) {
            const auto& text = static_cast<const Text&>(*node);
            std::size_t glyphs = 0;
            for (const wchar_t c : utils::StringUtils::utf8_to_wide(text.text)) {
                if (!is_blank_cp(static_cast<int32_t>(c))) ++glyphs;
            }
            if (glyphs > 0) sizes.emplace_back(text.style.sizePt.value_or(0.0), glyphs == 1);
        }
    }
}

// Whether lines of a pitch (twips, exact) hold their type: readers set the baseline about four
// fifths down an exact line, so type taller than that reaches above the line box, and where it
// stands then differs between readers and between the top of a frame and the flow (pieces of a
// formula set closer than their type). One glyph larger than the rest of its paragraph, set as a
// run of its own (a logo's initial among the words of its line), stands on the line's baseline
// in every reader and does not push the line: it is judged by the type around it, up to twice
// that size.
bool pitch_holds_type(const qeldocx::model::InlineList& inlines, int32_t pitch) {
    constexpr double kLoneGlyphScale = 2.0;
    std::vector<std::pair<double, bool>> sizes;
    collect_run_sizes(inlines, sizes);
    const auto holds = [&](double size) { return type_fits_pitch(size, pitch); };
    if (sizes.empty()) return true;
    const auto largest = std::max_element(sizes.begin(), sizes.end());
    if (holds(largest->first)) return true;
    if (!largest->second) return false;
    double rest = 0.0;
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        if (it == largest) continue;
        if (it->first >= largest->first) return false;  // another run as large: not a lone glyph
        rest = std::max(rest, it->first);
    }
    return rest > 0.0 && holds(rest) && largest->first <= kLoneGlyphScale * rest;
}

// How a paragraph of a frame stands in the body flow when it stands there as in its frame: its
// height in twips (exact line spacing, its lines those of its source block) and whether its text
// runs from its start on lines ended by its own breaks, so that its lines may reach past the
// frame's right edge. Nothing when its place would differ: lines the reader wraps whose count is
// not known, or a tab of a line past its own stops (it goes to a default stop, which the flow
// counts from the page margin and a frame from its edge).
struct FlowParagraph {
    int64_t height = 0;
    bool open_right = false;
    std::size_t lines = 1;
    std::size_t tabs = 0;  // the most tabs of one of its lines
};

std::optional<FlowParagraph> flow_paragraph(const qeldocx::model::BlockNode& block, bool wraps,
                                            const std::unordered_map<const Paragraph*, std::size_t>& source_lines,
                                            const char** why = nullptr) {
    const auto refuse = [&](const char* reason) -> std::optional<FlowParagraph> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    if (block.kind() != qeldocx::model::kBlockParagraph) return refuse("holds a table");
    const auto& p = static_cast<const Paragraph&>(block);
    if (p.numbering || p.style.pageBreakBefore || p.style.leftChars || p.style.rightChars || p.style.firstLineChars ||
        p.style.hangingChars) {
        return refuse("numbered or indented by characters");
    }
    std::size_t lines = 1, tabs = 0, most_tabs = 0;
    double size = 0.0;
    if (!count_flow_lines(p.inlines, lines, tabs, most_tabs, size)) return refuse("holds an inline of its own height");
    if (most_tabs > p.style.tabStops.size()) return refuse("a tab past its stops");
    if (!p.style.line || !pitch_holds_type(p.inlines, *p.style.line)) return refuse("pitch closer than its type");
    if (wraps) {
        const auto it = source_lines.find(&p);
        if (it == source_lines.end() || it->second < lines) return refuse("wraps to an unknown line count");
        lines = it->second;
    }
    const auto height = exact_flow_height_twips(p.style, lines);
    if (!height) return refuse("height not exact");
    const auto a = p.style.alignment.value_or(olvan::common::kAlignLeft);
    const bool open = !wraps && (a == olvan::common::kAlignLeft || (a == olvan::common::kAlignJustify && lines == 1));
    return FlowParagraph{*height, open, lines, most_tabs};
}

// Whether a frame draws nothing but its paragraphs' text, so that text of the flow under it
// still shows.
bool frame_is_clear(const TextFrame& frame) {
    if (!frame.fillColor.empty() || !frame.lineColor.empty()) return false;
    return std::all_of(frame.blocks.begin(), frame.blocks.end(),
                       [](const auto& block) { return block && block->kind() == qeldocx::model::kBlockParagraph; });
}

// The page box of what an anchored node paints in front of the body's text; nothing when it
// paints behind it or nothing at all.
std::optional<RectEmu> front_of_text_box(const qeldocx::model::InlineNode& node) {
    using namespace qeldocx::model;
    switch (node.kind()) {
        case kInlineImage:
            if (!static_cast<const Image&>(node).inFrontOfText) return std::nullopt;
            break;
        case kInlineDrawingGroup:
            if (static_cast<const DrawingGroup&>(node).properties.behindDoc) return std::nullopt;
            break;
        case kInlineDrawingPathGroup:
            if (static_cast<const DrawingPathGroup&>(node).properties.behindDoc) return std::nullopt;
            break;
        case kInlineVmlPathShape:
            if (static_cast<const VmlPathShape&>(node).properties.zIndex < 0) return std::nullopt;
            break;
        case kInlineTextFrame:
            if (frame_is_clear(static_cast<const TextFrame&>(node))) return std::nullopt;
            break;
        default:
            break;
    }
    return drawing_page_box(node);
}

// Whether an anchored drawing is a rule at most two points thick (an underline, a table's rule, a
// leader's line): drawn in front of text it strikes through glyphs the same way whether their
// text stands in a frame or in the flow, and hides none of it.
bool hairline_drawing(const qeldocx::model::InlineNode& node, const RectEmu& box) {
    using namespace qeldocx::model;
    const auto kind = node.kind();
    if (kind != kInlineDrawingPathGroup && kind != kInlineVmlPathShape && kind != kInlineDrawingGroup) return false;
    constexpr int64_t kThickest = 2 * 12700;
    return std::min(box.width(), box.height()) <= kThickest;
}

// The page boxes where an anchored node may hide a framed paragraph under it or cross its text:
// those of a group's shapes rather than the group's whole box (its rules pass between the texts of
// a table's cells, its fills lie under some of them).
void add_hiding_boxes(const qeldocx::model::InlineNode& node,
                      std::vector<std::pair<const qeldocx::model::InlineNode*, RectEmu>>& out) {
    using namespace qeldocx::model;
    const auto box = front_of_text_box(node);
    if (!box) return;
    if (node.kind() == kInlineDrawingPathGroup) {
        const auto& p = static_cast<const DrawingPathGroup&>(node).properties;
        // A group placed against its paragraph may stand anywhere.
        if (p.relativeFromH == "page" && p.relativeFromV == "page" && p.vmlShapes.empty()) {
            for (const auto& shape : p.shapes) out.emplace_back(&node, shape.rect);
            return;
        }
    }
    out.emplace_back(&node, *box);
}

}  // namespace

namespace {

// Whether a paragraph's text holds a word: two letters in a row.
bool holds_word(const Paragraph& p) {
    for (const auto& node : p.inlines) {
        if (!node || node->kind() != qeldocx::model::kInlineText) continue;
        const std::wstring w = utils::StringUtils::utf8_to_wide(static_cast<const qeldocx::model::Text&>(*node).text);
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (std::iswalpha(static_cast<wint_t>(w[i - 1])) && std::iswalpha(static_cast<wint_t>(w[i]))) return true;
        }
    }
    return false;
}

// The largest run size of a paragraph, in points (0 when it holds no text).
double largest_run_size(const Paragraph& p) {
    std::size_t lines = 1, tabs = 0, most_tabs = 0;
    double size = 0.0;
    (void)count_flow_lines(p.inlines, lines, tabs, most_tabs, size);
    return size;
}

}  // namespace

// Pieces of a line that the layout wrote as frames of their own beside a line the flow took (a
// leader, the page numbers and commas of an index entry, the entry of the column beside it, a
// formula's piece or a logo's glyph among the words of its line) join that line's paragraph,
// each after a tab whose stop stands at its start (a piece left of the line's text moves the
// line's start to its own and the line's text follows after a tab). A piece joins only a line
// of the same source baseline, with a point of room between its text and the line's, set in
// type no larger than the line's (the line's box, so its baseline, stays as it was); pieces of
// one line go in along it, and one that would overlap the piece before it keeps its place in
// its frame. A frame whose paragraphs all join goes; one that keeps some gives the next one
// kept the room of each that left (their heights are exact).
void DocxMaker::join_pieces_into_flow_rows(
    const std::vector<TextFrame*>& others, std::vector<std::unique_ptr<qeldocx::model::BlockNode>>& flowed,
    std::vector<const qeldocx::model::InlineNode*>& gone,
    std::unordered_map<const qeldocx::model::InlineNode*, std::size_t>& hosts,
    const std::vector<std::pair<const qeldocx::model::InlineNode*, RectEmu>>& fronts, int32_t margin_left,
    double page_width_emu, bool lone_rows) {
    constexpr double kRoom = 12700.0;  // a point between two texts: room for a tab
    constexpr double kSameBaseline = 0.5;
    const auto& lines_of = frame_paragraph_source_lines;
    // The rows: flowed one-line paragraphs set from their start whose source line is known, and
    // the lines of a column of words that keeps its frame beside the flow (an index's other
    // column), which take the pieces of their own lines the same way.
    struct Row {
        Paragraph* paragraph = nullptr;
        double baseline = 0.0;
        double start = 0.0, end = 0.0;  // EMU: where its own text runs
        double size = 0.0;
        TextFrame* frame = nullptr;  // the column's frame; none for a flowed line
    };
    std::vector<Row> rows;
    const auto plain_line = [&](const Paragraph& p) {
        std::size_t lines = 1, tabs = 0, most_tabs = 0;
        double ignored = 0.0;
        return exact_flow_height_twips(p.style, 1) && count_flow_lines(p.inlines, lines, tabs, most_tabs, ignored) &&
               lines == 1 && most_tabs <= p.style.tabStops.size() && p.style.firstLine.value_or(0) == 0 &&
               p.style.hanging.value_or(0) == 0 &&
               p.style.alignment.value_or(olvan::common::kAlignLeft) == olvan::common::kAlignLeft;
    };
    const auto plain_frame = [&](const TextFrame& frame) {
        return !frame.vertical && !frame.vmlOnly && !frame.zeroOffsets && !frame.wrapText &&
               frame.rotation.value_or(0) == 0 && frame.verticalRelativeTo == qeldocx::model::FrameAnchor::Page &&
               !frame.blocks.empty() && frame_is_clear(frame) && static_cast<double>(frame.rect.x1) <= page_width_emu &&
               std::none_of(fronts.begin(), fronts.end(),
                            [&](const auto& d) { return d.first != &frame && emu_rects_meet(d.second, frame.rect); });
    };
    std::unordered_set<const TextFrame*> columns;
    if (lone_rows) {
        // The lines left in frames of their own: on each baseline the leftmost is the row the
        // others join, its frame growing to take them.
        std::vector<Row> lone;
        for (TextFrame* frame : others) {
            if (frame->blocks.size() != 1 || std::find(gone.begin(), gone.end(), frame) != gone.end() ||
                !plain_frame(*frame) || !frame->blocks.front() ||
                frame->blocks.front()->kind() != qeldocx::model::kBlockParagraph)
                continue;
            auto& p = static_cast<Paragraph&>(*frame->blocks.front());
            const auto line = lines_of.find(&p);
            if (line == lines_of.end() || !plain_line(p)) continue;
            // A line whose type does not all fit its pitch (a formula's large sign among it) sits
            // in its box as each reader decides: pieces beside it would follow it.
            const double size = largest_run_size(p);
            if (!type_fits_pitch(size, p.style.line.value_or(0))) continue;
            lone.push_back({&p, line->second.baseline, line->second.start, line->second.end, size, frame});
        }
        for (const Row& r : lone) {
            const bool leftmost = std::none_of(lone.begin(), lone.end(), [&](const Row& o) {
                return std::fabs(o.baseline - r.baseline) <= kSameBaseline && o.start < r.start;
            });
            if (!leftmost) continue;
            rows.push_back(r);
            columns.insert(r.frame);
        }
    } else {
        for (TextFrame* frame : others) {
            if (frame->blocks.size() < 2 || std::find(gone.begin(), gone.end(), frame) != gone.end() ||
                !plain_frame(*frame))
                continue;
            std::size_t words = 0;
            for (const auto& block : frame->blocks) {
                if (block && block->kind() == qeldocx::model::kBlockParagraph &&
                    holds_word(static_cast<const Paragraph&>(*block)))
                    ++words;
            }
            if (2 * words < frame->blocks.size()) continue;
            columns.insert(frame);
            for (auto& block : frame->blocks) {
                if (!block || block->kind() != qeldocx::model::kBlockParagraph) continue;
                auto& p = static_cast<Paragraph&>(*block);
                const auto line = lines_of.find(&p);
                if (line == lines_of.end() || !plain_line(p)) continue;
                rows.push_back(
                    {&p, line->second.baseline, line->second.start, line->second.end, largest_run_size(p), frame});
            }
        }
        for (auto& block : flowed) {
            if (!block || block->kind() != qeldocx::model::kBlockParagraph) continue;
            auto& p = static_cast<Paragraph&>(*block);
            const auto line = lines_of.find(&p);
            if (line == lines_of.end()) continue;
            const auto f = flow_paragraph(p, false, frame_paragraph_lines);
            // Only a line that runs on to the page's edge (its own break ends it) may take more text.
            if (!f || f->lines != 1 || !f->open_right || p.style.hanging.value_or(0) != 0 ||
                p.style.firstLine.value_or(0) != 0 ||
                p.style.alignment.value_or(olvan::common::kAlignLeft) != olvan::common::kAlignLeft)
                continue;
            rows.push_back({&p, line->second.baseline, line->second.start, line->second.end, largest_run_size(p)});
        }
    }
    if (rows.empty()) return;
    // Where each piece would go.
    struct Piece {
        TextFrame* frame = nullptr;
        Paragraph* paragraph = nullptr;
        std::size_t row = 0;
        double start = 0.0, end = 0.0;
        int32_t height = 0;  // twips the paragraph takes in its frame
        int32_t shift = 0;   // half-points its runs are raised (lowered below zero) against the row
    };
    std::vector<Piece> pieces;
    for (TextFrame* frame : others) {
        if (std::find(gone.begin(), gone.end(), frame) != gone.end() || columns.count(frame) != 0 ||
            !plain_frame(*frame))
            continue;
        // A frame of several lines of words is a column read down the page (the next column of
        // an index, a list beside the text): its lines stay together. Only its lines without
        // words (page numbers, leaders, a formula's signs) may join the lines beside them.
        const bool column = frame->blocks.size() > 1;
        for (const auto& block : frame->blocks) {
            if (!block || block->kind() != qeldocx::model::kBlockParagraph) continue;
            auto* p = static_cast<Paragraph*>(block.get());
            if (column && holds_word(*p)) continue;
            const auto line = lines_of.find(p);
            if (line == lines_of.end()) continue;
            const FrameSourceLine& held = line->second;
            const double size = largest_run_size(*p);
            const auto height = exact_flow_height_twips(p->style, 1);
            if (!plain_line(*p) || size <= 0.0) continue;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const Row& row = rows[r];
                // A glyph set smaller and raised or lowered against the row (an exponent, an
                // index, a footnote's mark) joins it shifted by as much, when it stands close to
                // the row's text and its ink stays inside the row's line box (a reader clips a
                // line of exact pitch to its box).
                int32_t shift = 0;
                const double d = held.baseline - row.baseline;
                // A line kept in its frame takes only pieces of its own baseline and pitch: a
                // piece set at another pitch stands in its own box at a baseline of its own.
                if (lone_rows && (std::fabs(d) > kSameBaseline ||
                                  std::abs(p->style.line.value_or(0) - row.paragraph->style.line.value_or(0)) > 10))
                    continue;
                if (std::fabs(d) > kSameBaseline) {
                    const double gap = std::max(held.start - row.end, row.start - held.end);
                    const double pitch = utils::twips_to_points(row.paragraph->style.line.value_or(0));
                    const double top = utils::points_to_emu(row.baseline - 0.8 * pitch) - 12700 / 2;
                    const auto raised = raised_piece_shift(d, size, row.size, gap, p->inlines);
                    if (!raised || static_cast<double>(frame->rect.y0) < top ||
                        held.baseline > row.baseline + 0.2 * pitch)
                        continue;
                    shift = *raised;
                } else if (size > row.size + 0.01) {
                    continue;
                }
                if (held.start < row.end - kRoom / 2 && held.end + kRoom > row.start) continue;
                // Left of the line, only a piece close to its start (a line's number, a label),
                // and only of a flowed line (a column's frame keeps its left edge).
                if (held.start < row.start &&
                    (row.frame != nullptr || row.start - held.end > 4.0 * std::max(row.size, size) * 12700.0))
                    continue;
                if (row.frame != nullptr) {
                    // The column's frame grows to the piece: nothing in front may lie there.
                    RectEmu grown = row.frame->rect.united(frame->rect);
                    if (static_cast<double>(grown.x1) + 127000.0 > page_width_emu ||
                        std::any_of(fronts.begin(), fronts.end(), [&](const auto& d) {
                            return d.first != row.frame && d.first != frame && emu_rects_meet(d.second, grown);
                        }))
                        continue;
                }
                pieces.push_back({frame, p, r, held.start, held.end, static_cast<int32_t>(*height), shift});
                break;
            }
        }
    }
    if (pieces.empty()) return;
    // Along each row the pieces, the row's own text among them, may not overlap.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.row != b.row ? a.row < b.row : a.start < b.start; });
    // Pieces further from the text before them than four type sizes stand in a column of their
    // own (an index set in columns): each column keeps its own lines, read down the column.
    // Between frames of their own, only pieces of words keep to their columns: signs and numbers
    // (a formula's, a ruler's) join their row's frame at any distance.
    const auto too_far = [&](double gap, const Piece& piece) {
        if (lone_rows && !holds_word(*piece.paragraph)) return false;
        return gap > 4.0 * std::max(rows[piece.row].size, largest_run_size(*piece.paragraph)) * 12700.0;
    };
    std::vector<bool> taken(pieces.size(), false);
    std::vector<bool> follows(pieces.size(), false);  // no room before it: its runs follow the text before
    for (std::size_t i = 0; i < pieces.size();) {
        std::size_t j = i;
        double reach = -std::numeric_limits<double>::infinity();
        const Row& row = rows[pieces[i].row];
        bool own_passed = false;
        for (; j < pieces.size() && pieces[j].row == pieces[i].row; ++j) {
            if (!own_passed && pieces[j].start > row.start) {
                // The row's own text: pieces left of it must end a point before it starts.
                if (reach + kRoom > row.start) {
                    // The last piece taken runs into the row's text: it keeps its frame.
                    for (std::size_t k = j; k-- > i;) {
                        if (taken[k]) {
                            taken[k] = false;
                            break;
                        }
                    }
                }
                reach = row.end;
                own_passed = true;
            }
            // Left of the line's text, a piece must stand close to the next text instead.
            if (own_passed && too_far(pieces[j].start - reach, pieces[j])) continue;
            if (pieces[j].start < reach + kRoom) {
                // A piece that starts where the text before it ends (a comma after a number, a
                // word the layout cut) follows it, each run set to its source width.
                if (!own_passed || pieces[j].start < reach - kRoom / 2) continue;
                follows[j] = true;
            }
            taken[j] = true;
            reach = pieces[j].end;
        }
        if (!own_passed && reach + kRoom > row.start) {
            for (std::size_t k = j; k-- > i;) {
                if (taken[k]) {
                    taken[k] = false;
                    break;
                }
            }
        }
        i = j;
    }
    // A frame that keeps some of its lines gives them new places in it; a line pitched much
    // closer than its type is tall sits in its box as each reader decides, which differs between
    // a frame's first line and a later one: such a frame gives up all its lines or none.
    {
        std::unordered_map<const TextFrame*, std::size_t> leaving;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (taken[k]) ++leaving[pieces[k].frame];
        }
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (!taken[k]) continue;
            const TextFrame& frame = *pieces[k].frame;
            if (leaving[&frame] == frame.blocks.size()) continue;
            const bool close = std::any_of(frame.blocks.begin(), frame.blocks.end(), [](const auto& block) {
                if (!block || block->kind() != qeldocx::model::kBlockParagraph) return true;
                const auto& p = static_cast<const Paragraph&>(*block);
                return !p.style.line || !type_fits_pitch(largest_run_size(p), *p.style.line);
            });
            if (close) taken[k] = false;
        }
    }
    const auto twips = [](double emu) { return static_cast<int32_t>(std::llround(emu / 635.0)); };
    for (std::size_t i = 0; i < pieces.size();) {
        const std::size_t r = pieces[i].row;
        std::size_t j = i;
        while (j < pieces.size() && pieces[j].row == r) ++j;
        Paragraph& row = *rows[r].paragraph;
        auto& stops = row.style.tabStops;
        qeldocx::model::InlineList before;  // the pieces left of the row's text, and a tab
        bool first = true;
        for (std::size_t k = i; k < j; ++k) {
            if (!taken[k]) continue;
            Piece& piece = pieces[k];
            Paragraph& q = *piece.paragraph;
            const bool left = piece.start < rows[r].start;
            // A flowed line's stops count from the left margin, a column's from its frame's
            // edge; the piece's own from its frame's edge.
            TextFrame* column = rows[r].frame;
            const auto stop_at = [&](double x) {
                return column != nullptr ? twips(x - static_cast<double>(column->rect.x0)) : twips(x) - margin_left;
            };
            const int32_t shift = stop_at(static_cast<double>(piece.frame->rect.x0));
            if (column != nullptr) {
                // The column's frame reaches past the piece, with room as a lone line has.
                column->rect.x1 = std::max(column->rect.x1, static_cast<int64_t>(std::llround(piece.end)) + 127000);
            }
            if (left && first) {
                // The line now starts with this piece; its own text follows after a tab at its start.
                const int32_t own_start = row.style.indentLeft.value_or(0);
                row.appendTabStop(own_start, olvan::common::kLeaderNone, qeldocx::model::TabAlignment::Left);
                row.style.indentLeft = twips(piece.start) - margin_left;
            } else if (!follows[k]) {
                row.appendTabStop(stop_at(piece.start), olvan::common::kLeaderNone, qeldocx::model::TabAlignment::Left);
            }
            for (const auto& stop : q.style.tabStops)
                row.appendTabStop(stop.position + shift, stop.leader, stop.alignment);
            qeldocx::model::InlineList& into = left ? before : row.inlines;
            if (!(left && first) && !follows[k]) into.push_back(std::make_unique<qeldocx::model::Tab>());
            shift_runs(q.inlines, piece.shift);
            for (auto& node : q.inlines) into.push_back(std::move(node));
            q.inlines.clear();
            if (left) first = false;
        }
        if (!before.empty()) {
            before.push_back(std::make_unique<qeldocx::model::Tab>());
            for (auto& node : row.inlines) before.push_back(std::move(node));
            row.inlines = std::move(before);
        }
        std::stable_sort(stops.begin(), stops.end(),
                         [](const auto& x, const auto& y) { return x.position < y.position; });
        i = j;
    }
    // The paragraphs that joined a row leave their frames; the next paragraph kept in a frame
    // starts as low as before.
    std::unordered_map<const Paragraph*, int32_t> left_room;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (taken[k]) left_room[pieces[k].paragraph] = pieces[k].height;
    }
    for (TextFrame* frame : others) {
        if (std::find(gone.begin(), gone.end(), frame) != gone.end()) continue;
        int32_t room = 0;
        bool changed = false;
        auto& blocks = frame->blocks;
        for (auto it = blocks.begin(); it != blocks.end();) {
            const auto* p = static_cast<const Paragraph*>(it->get());
            const auto found =
                *it && (*it)->kind() == qeldocx::model::kBlockParagraph ? left_room.find(p) : left_room.end();
            if (found != left_room.end()) {
                room += found->second;
                forget_frame_paragraph(p);
                it = blocks.erase(it);
                changed = true;
                continue;
            }
            if (room > 0 && it == blocks.begin()) {
                // The frame now starts at its first paragraph kept.
                frame->rect.y0 = std::min(frame->rect.y1, frame->rect.y0 + static_cast<int64_t>(room) * 635);
            } else if (room > 0 && *it && (*it)->kind() == qeldocx::model::kBlockParagraph) {
                auto& kept = static_cast<Paragraph&>(**it);
                kept.style.spacingBefore = kept.style.spacingBefore.value_or(0) + room;
            }
            room = 0;
            ++it;
        }
        if (!changed) continue;
        if (blocks.empty()) {
            gone.push_back(frame);
            hosts.erase(frame);
            frame_content_heights.erase(frame);
        }
    }
}

namespace {

// The room (twips) a reader keeps below a header's own lines before the body: LibreOffice a little
// under 3 points.
constexpr int32_t kBandClearance = 60;
// How far (twips) a frame may stand above the flow's start and still open the flow there, that
// much lower: a point.
constexpr int64_t kFlowStartLift = 20;

}  // namespace

int32_t DocxMaker::flow_start(const FlowMargins& margins, const olvan::common::Page& page) const {
    const int32_t clear_of_header = margins.header + kBandClearance;
    const int32_t start = std::max(margins.top, clear_of_header);
    if (!page.headers.empty() || anchor_paragraph == nullptr) return start;
    // The header holds nothing: the page's first lines may stand above its top margin (the layout
    // set the margin by the body's column, and a running head and lines beside it stand in frames
    // of their own). The flow then starts as high as the topmost upright frame of the page, still
    // clear of the header.
    int64_t topmost = start;
    for (const auto& node : anchor_paragraph->inlines) {
        if (!node || node->kind() != qeldocx::model::kInlineTextFrame) continue;
        const auto& frame = static_cast<const TextFrame&>(*node);
        if (frame.rotation.value_or(0) != 0 || frame.vertical ||
            frame.verticalRelativeTo != qeldocx::model::FrameAnchor::Page) {
            continue;
        }
        topmost = std::min<int64_t>(topmost, emu_twips(frame.rect.y0));
    }
    return static_cast<int32_t>(std::max<int64_t>(topmost, clear_of_header));
}

// Frames kept beside the flow one below the other, sharing some of their width (the lines of a
// listing beside its output, a column of notes), go into one frame, the first's, each paragraph
// where it stood: indented from the joined frame's left edge by as much as its own frame stood
// right of it, as wide as before (a right indent for what the joined frame reaches further), its
// space before grown by the gap above its frame. A frame joins the column ending closest above
// it, within two of its lines, when nothing drawn in front of text lies in the joined box and
// every paragraph of both has its exact height, all its type within its pitch.
void DocxMaker::stack_frames_beside_flow(
    std::vector<TextFrame*> kept, std::vector<const qeldocx::model::InlineNode*>& gone,
    std::unordered_map<const qeldocx::model::InlineNode*, std::size_t>& hosts,
    const std::vector<std::pair<const qeldocx::model::InlineNode*, RectEmu>>& fronts) {
    // The height in twips a frame's paragraphs take, and its first paragraph's pitch; nothing
    // when one of them has no exact height.
    const auto content = [&](const TextFrame& frame) -> std::optional<std::pair<int64_t, int32_t>> {
        int64_t height = 0;
        int32_t pitch = 0;
        for (const auto& block : frame.blocks) {
            const auto f = block ? flow_paragraph(*block, frame.wrapText, frame_paragraph_lines) : std::nullopt;
            if (!f) return std::nullopt;
            // Below another paragraph of the box, a line holds its place only when all its type
            // fits its pitch (a larger glyph sits as each reader decides there).
            const auto& p = static_cast<const Paragraph&>(*block);
            if (!type_fits_pitch(largest_run_size(p), p.style.line.value_or(0))) return std::nullopt;
            if (pitch == 0) pitch = p.style.line.value_or(0);
            height += f->height;
        }
        if (frame.blocks.empty()) return std::nullopt;
        return std::make_pair(height, pitch);
    };
    struct Column {
        TextFrame* frame = nullptr;
        int64_t bottom = 0;  // twips: where its last paragraph ends
    };
    std::vector<Column> columns;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TextFrame* a, const TextFrame* b) { return a->rect.y0 < b->rect.y0; });
    for (TextFrame* frame : kept) {
        const auto own = content(*frame);
        if (!own) continue;
        const int64_t top = emu_twips(frame->rect.y0);
        Column* best = nullptr;
        for (Column& column : columns) {
            const TextFrame& into = *column.frame;
            const int64_t gap = top - column.bottom;
            if (gap < 0 || gap > 2 * int64_t{own->second} || frame->rect.x0 >= into.rect.x1 ||
                into.rect.x0 >= frame->rect.x1 || into.wrapText != frame->wrapText ||
                into.relativeHeight.has_value() != frame->relativeHeight.has_value() ||
                (best != nullptr && column.bottom <= best->bottom))
                continue;
            const RectEmu joined = into.rect.united(frame->rect);
            const bool covered = std::any_of(fronts.begin(), fronts.end(), [&](const auto& d) {
                return d.first != &into && d.first != frame && emu_rects_meet(d.second, joined);
            });
            if (!covered) best = &column;
        }
        if (best == nullptr) {
            columns.push_back({frame, top + own->first});
            continue;
        }
        TextFrame& into = *best->frame;
        const RectEmu joined = into.rect.united(frame->rect);
        const auto regrid = [&](TextFrame& from, int32_t before) {
            const int32_t left = emu_twips(from.rect.x0 - joined.x0);
            const int32_t right = emu_twips(joined.x1 - from.rect.x1);
            bool first = true;
            for (auto& block : from.blocks) {
                auto& p = static_cast<Paragraph&>(*block);
                p.style.indentLeft = p.style.indentLeft.value_or(0) + left;
                p.style.indentRight = p.style.indentRight.value_or(0) + right;
                for (auto& stop : p.style.tabStops) stop.position += left;
                if (first) p.style.spacingBefore = p.style.spacingBefore.value_or(0) + before;
                first = false;
            }
        };
        regrid(into, 0);
        regrid(*frame, static_cast<int32_t>(top - best->bottom));
        for (auto& block : frame->blocks) into.blocks.push_back(std::move(block));
        frame->blocks.clear();
        if (into.relativeHeight && frame->relativeHeight)
            into.relativeHeight = std::max(*into.relativeHeight, *frame->relativeHeight);
        into.rect = joined;
        best->bottom = top + own->first;
        gone.push_back(frame);
        hosts.erase(frame);
        frame_content_heights.erase(frame);
    }
}

void DocxMaker::let_page_text_frames_flow(std::size_t first_block, const olvan::common::Page& page) {
    if (!flow_text_frames || anchor_paragraph == nullptr) return;
    // Every frame the page keeps, by the reason, for the tally.
    const auto refuse_page = [&](const char* reason) {
        if (frame_flow_refusals == nullptr) return;
        for (const auto& node : anchor_paragraph->inlines) {
            if (node && node->kind() == qeldocx::model::kInlineTextFrame) ++(*frame_flow_refusals)[reason];
        }
    };
    if (page_frames_promised()) return refuse_page("page: its outputs are promised");
    auto& blocks = document.blocks;
    // The body holds the page's anchor and start paragraphs and its section break, nothing that
    // takes room of its own: the flow starts below them at the top margin.
    // A reader keeps room for the header's own lines and a spacing below them (LibreOffice a
    // little under 3 points) before the body, and so for the footer: the flow starts and ends
    // where every reader puts the body, the top margin lowered clear of the header when it
    // stands closer (and raised to the page's first lines when the header holds nothing).
    FlowMargins margins{utils::points_to_twips(page.margin_top), utils::points_to_twips(page.margin_bottom),
                        utils::points_to_twips(page.header_distance), utils::points_to_twips(page.footer_distance)};
    const int32_t body_top = flow_start(margins, page);
    int64_t cursor = body_top;
    for (std::size_t i = first_block; i < blocks.size(); ++i) {
        const auto* block = blocks[i].get();
        if (block == nullptr || block->kind() == qeldocx::model::kBlockSectionBreak) continue;
        if (block->kind() != qeldocx::model::kBlockParagraph) return refuse_page("page: its body holds a table");
        const auto& p = static_cast<const Paragraph&>(*block);
        if (block != anchor_paragraph && !p.inlines.empty()) return refuse_page("page: its body holds text");
        const auto height = exact_flow_height_twips(p.style, 1);
        if (!height) return refuse_page("page: a body paragraph of no fixed height");
        cursor += *height;
    }
    const int64_t bottom = utils::points_to_twips(page.height) -
                           std::max(margins.bottom, margins.footer + kBandClearance) - 20;  // a point spare
    const int32_t margin_left = utils::points_to_twips(page.margin_left);
    const int32_t margin_right = utils::points_to_twips(page.margin_right);
    const int32_t page_width = utils::points_to_twips(page.width);
    const int64_t page_width_emu = static_cast<int64_t>(std::llround(static_cast<double>(page.width) * 12700.0));

    // What the page paints in front of its text, wherever it is anchored.
    std::vector<std::pair<const qeldocx::model::InlineNode*, RectEmu>> fronts;
    for (std::size_t i = first_block; i < blocks.size(); ++i) {
        const auto* block = blocks[i].get();
        if (block == nullptr || block->kind() != qeldocx::model::kBlockParagraph) continue;
        for (const auto& node : static_cast<const Paragraph&>(*block).inlines) {
            if (!node) continue;
            if (auto box = front_of_text_box(*node); box && !hairline_drawing(*node, *box))
                fronts.emplace_back(node.get(), *box);
        }
    }

    // The flow opens with a collapsed paragraph of its own: LibreOffice gives the first paragraph
    // after a section's break the indents of the paragraph that carries the break.
    const qeldocx::model::ParagraphStyle opening = collapsed_paragraph_style();
    cursor += exact_flow_height_twips(opening, 1).value_or(0);

    // A frame whose box reaches past the page's right edge (its slack past a line that ends at
    // the edge, or text set up to it) may still flow: its paragraphs keep the frame's width,
    // their right indent reaching as far past the page's edge as the frame does, where a reader
    // lays their lines out as in the frame. Only a frame that starts right of the page has no
    // place in the flow.
    const auto starts_on_page = [&](const TextFrame& frame) { return frame.rect.x0 + 12700 < page_width_emu; };
    // Lines set from their start and ended at their own breaks run on to the page's right edge,
    // or to the frame's where it reaches further: they never wrap earlier than in the frame.
    const auto open_right_indent = [&](const TextFrame& frame) {
        return std::min(-margin_right, page_width - margin_right - emu_twips(frame.rect.x1));
    };

    std::vector<std::unique_ptr<qeldocx::model::BlockNode>> flowed;
    std::vector<const qeldocx::model::InlineNode*> gone;
    // The last flowed paragraph when it is one line set from its start: a frame that starts on
    // its line, right of its end, may continue it after a tab, its lines hanging from the tab's
    // stop (a term and its description, a label and the text it labels).
    struct FlowRow {
        Paragraph* paragraph = nullptr;
        int64_t top = 0;    // twips
        int64_t right = 0;  // EMU: the end of its frame
    };
    std::optional<FlowRow> row;
    // Whether a paragraph's one source line stands on the baseline of the row's, within half a
    // point.
    const auto shares_source_baseline = [&](const Paragraph& q) {
        const auto a = frame_paragraph_source_lines.find(row->paragraph);
        const auto b = frame_paragraph_source_lines.find(&q);
        return a != frame_paragraph_source_lines.end() && b != frame_paragraph_source_lines.end() &&
               std::abs(a->second.baseline - b->second.baseline) <= 0.5;
    };
    const auto join_flow_row = [&](TextFrame& frame, int64_t top, int64_t limit) {
        if (!row || frame.blocks.size() != 1 || frame.rect.x0 < row->right + 2 * 12700) return false;
        // A line of the row's source baseline joins it whatever its top (the row's line is set
        // at a pitch of its own for a larger glyph, a logo's initial, and stands higher); it
        // takes the row's pitch, so the baseline both had.
        const bool same_top = std::llabs(top - row->top) <= 20;
        const bool on_baseline = !same_top && frame.blocks.front() &&
                                 frame.blocks.front()->kind() == qeldocx::model::kBlockParagraph &&
                                 shares_source_baseline(static_cast<const Paragraph&>(*frame.blocks.front()));
        if (!same_top && !on_baseline) return false;
        if (frame.vertical || frame.vmlOnly || frame.zeroOffsets || frame.rotation.value_or(0) != 0 ||
            frame.verticalRelativeTo != qeldocx::model::FrameAnchor::Page || !frame_is_clear(frame) ||
            !starts_on_page(frame)) {
            return false;
        }
        const auto f = flow_paragraph(*frame.blocks.front(), frame.wrapText, frame_paragraph_lines);
        if (!f || (on_baseline && f->lines != 1)) return false;
        auto& p = *row->paragraph;
        auto& q = static_cast<Paragraph&>(*frame.blocks.front());
        const auto a = q.style.alignment.value_or(olvan::common::kAlignLeft);
        if (!(a == olvan::common::kAlignLeft || a == olvan::common::kAlignJustify) ||
            q.style.spacingBefore.value_or(0) != 0 || q.style.firstLine || q.style.hanging || p.style.firstLine ||
            p.style.hanging || !p.style.line || !q.style.line) {
            return false;
        }
        if (on_baseline ? !pitch_holds_type(q.inlines, *p.style.line) : std::abs(*p.style.line - *q.style.line) > 10) {
            return false;
        }
        const int32_t pitch = on_baseline ? *p.style.line : *q.style.line;
        const int64_t end = row->top + static_cast<int64_t>(f->lines) * pitch;
        if (end > limit || end > bottom) return false;
        const bool covered = std::any_of(fronts.begin(), fronts.end(), [&](const auto& d) {
            return d.first != &frame && emu_rects_meet(d.second, frame.rect);
        });
        if (covered) return false;
        const int32_t shift = emu_twips(frame.rect.x0) - margin_left;
        const int32_t start = p.style.indentLeft.value_or(0);
        const int32_t indent = shift + q.style.indentLeft.value_or(0);
        if (indent <= start) return false;
        p.style.indentLeft = indent;
        p.style.hanging = indent - start;
        p.style.line = pitch;
        p.style.indentRight = f->open_right ? open_right_indent(frame)
                                            : page_width - margin_right - emu_twips(frame.rect.x1) +
                                                  std::max(0, q.style.indentRight.value_or(0));
        if (f->lines > 1) p.style.alignment = q.style.alignment;
        p.appendTabStop(indent, olvan::common::kLeaderNone, qeldocx::model::TabAlignment::Left);
        for (const auto& stop : q.style.tabStops) p.appendTabStop(stop.position + shift, stop.leader, stop.alignment);
        std::stable_sort(p.style.tabStops.begin(), p.style.tabStops.end(),
                         [](const auto& x, const auto& y) { return x.position < y.position; });
        p.appendTab();
        for (auto& node : q.inlines) p.inlines.push_back(std::move(node));
        // The row's paragraph is the flow's last: the flow now ends below its last line.
        cursor = end;
        row.reset();
        return true;
    };
    // Each frame the flow could take as it stands: where it starts and ends, its paragraphs.
    struct Candidate {
        TextFrame* frame = nullptr;
        int64_t top = 0;
        int64_t end = 0;
        std::vector<FlowParagraph> held;
    };
    std::vector<Candidate> candidates;
    std::vector<TextFrame*> others;  // frames in reading order that the flow does not take whole
    std::unordered_map<const TextFrame*, const char*> refused;  // why a frame is no candidate
    for (const auto& node : anchor_paragraph->inlines) {
        if (!node || node->kind() != qeldocx::model::kInlineTextFrame) continue;
        auto& frame = static_cast<TextFrame&>(*node);
        others.push_back(&frame);
        const char* why = nullptr;
        if (frame.rotation.value_or(0) != 0) {
            why = "turned";
        } else if (frame.vertical || frame.vmlOnly || frame.zeroOffsets || frame.blocks.empty() ||
                   frame.verticalRelativeTo != qeldocx::model::FrameAnchor::Page) {
            why = "a frame of its own kind";
        } else if (!frame_is_clear(frame)) {
            why = "filled, outlined or holding a table";
        } else if (!starts_on_page(frame)) {
            why = "past the page's right edge";
        } else if (emu_twips(frame.rect.y0) + kFlowStartLift < cursor) {
            why = "above the flow's start";
        }
        if (why != nullptr) {
            refused[&frame] = why;
            continue;
        }
        // A frame that stands a little above the flow's start goes at the start, that much lower.
        const int64_t top = std::max<int64_t>(emu_twips(frame.rect.y0), cursor);
        Candidate c{&frame, top, top, {}};
        for (const auto& block : frame.blocks) {
            const auto f = block ? flow_paragraph(*block, frame.wrapText, frame_paragraph_lines, &why) : std::nullopt;
            if (!f) break;
            c.held.push_back(*f);
            c.end += f->height;
        }
        if (c.held.size() != frame.blocks.size() || c.end > bottom) {
            refused[&frame] = c.held.size() != frame.blocks.size() ? why : "past the flow's end";
            continue;
        }
        const bool covered = std::any_of(fronts.begin(), fronts.end(), [&](const auto& f) {
            return f.first != node.get() && emu_rects_meet(f.second, frame.rect);
        });
        if (!covered) {
            candidates.push_back(std::move(c));
        } else {
            refused[&frame] = "under a drawing";
        }
    }
    // The flow takes the run of them, in reading order, that goes down the page (each starting
    // where the one before ends or lower) and takes the most frames, of runs as long the one of
    // most paragraphs: a running head read after the body, or a column beside a longer one,
    // keeps its frames rather than the body losing its flow.
    std::vector<std::size_t> length(candidates.size(), 0);
    std::vector<std::size_t> before(candidates.size(), candidates.size());
    std::size_t last = candidates.size();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::size_t own = 4096 + candidates[i].held.size();
        length[i] = own;
        for (std::size_t j = 0; j < i; ++j) {
            if (candidates[j].end <= candidates[i].top && length[j] + own > length[i]) {
                length[i] = length[j] + own;
                before[i] = j;
            }
        }
        if (last == candidates.size() || length[i] > length[last]) last = i;
    }
    std::vector<bool> in_chain(candidates.size(), false);
    for (std::size_t i = last; i < candidates.size(); i = before[i]) in_chain[i] = true;
    std::unordered_map<const TextFrame*, std::size_t> chain_at;
    std::vector<int64_t> chain_tops;  // the tops of the chain's frames, in order
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!in_chain[i]) continue;
        chain_at[candidates[i].frame] = i;
        chain_tops.push_back(candidates[i].top);
    }

    std::size_t next_chain = 0;
    std::unordered_map<const qeldocx::model::InlineNode*, std::size_t> hosts;  // frame -> flowed paragraph
    std::size_t row_at = others.size();                                        // where the row's frame is read
    for (std::size_t index = 0; index < others.size(); ++index) {
        TextFrame* frame_ptr = others[index];
        auto& frame = *frame_ptr;
        const auto at = chain_at.find(frame_ptr);
        if (at == chain_at.end()) {
            // Off the chain: read right after the paragraph the flow ended with, it may still
            // continue that paragraph's row, when that leaves room for the chain's next frame.
            const int64_t limit = next_chain < chain_tops.size() ? chain_tops[next_chain] : bottom;
            if (index == row_at + 1 && join_flow_row(frame, emu_twips(frame.rect.y0), limit)) {
                gone.push_back(frame_ptr);
                frame_content_heights.erase(&frame);
            } else if (!flowed.empty()) {
                // It keeps its frame, placed on the page, anchored where it is read: after the
                // flowed paragraph read before it, in a collapsed paragraph of its own (in
                // LibreOffice a paragraph of text that anchors frames loses its indents).
                hosts.emplace(frame_ptr, flowed.size() - 1);
            }
            continue;
        }
        ++next_chain;
        const Candidate& c = candidates[at->second];
        const int64_t top = c.top;
        const auto& held = c.held;
        const int32_t indent = emu_twips(frame.rect.x0) - margin_left;
        const int32_t right_indent = page_width - margin_right - emu_twips(frame.rect.x1);
        for (std::size_t k = 0; k < frame.blocks.size(); ++k) {
            auto& p = static_cast<Paragraph&>(*frame.blocks[k]);
            if (k == 0) p.style.spacingBefore = static_cast<int32_t>(top - cursor) + p.style.spacingBefore.value_or(0);
            p.style.indentLeft = p.style.indentLeft.value_or(0) + indent;
            // Lines set from the start and ended at their own breaks may run to the page's right
            // edge; any other text keeps the frame's width.
            p.style.indentRight = held[k].open_right ? open_right_indent(frame)
                                                     : right_indent + std::max(0, p.style.indentRight.value_or(0));
            for (auto& stop : p.style.tabStops) stop.position += indent;
            p.style.widowControl = false;
            flowed.push_back(std::move(frame.blocks[k]));
        }
        cursor = c.end;
        if (held.size() == 1 && held[0].lines == 1 && held[0].tabs == 0 && held[0].open_right) {
            row = FlowRow{&static_cast<Paragraph&>(*flowed.back()), top, frame.rect.x1};
            row_at = index;
        } else {
            row.reset();
        }
        gone.push_back(frame_ptr);
        frame_content_heights.erase(&frame);
    }
    if (!flowed.empty()) {
        join_pieces_into_flow_rows(others, flowed, gone, hosts, fronts, margin_left,
                                   static_cast<double>(page_width_emu));
        // Lines still kept in frames of their own take the pieces of their lines the same way:
        // one box of the line instead of a box for each piece.
        join_pieces_into_flow_rows(others, flowed, gone, hosts, fronts, margin_left,
                                   static_cast<double>(page_width_emu), true);
        std::vector<TextFrame*> kept;  // the frames the flow could have taken that keep their boxes
        for (TextFrame* frame : others) {
            if (std::find(gone.begin(), gone.end(), frame) == gone.end() && refused.count(frame) == 0)
                kept.push_back(frame);
        }
        stack_frames_beside_flow(kept, gone, hosts, fronts);
    }
    if (frame_flow_refusals != nullptr) {
        for (const TextFrame* frame : others) {
            if (std::find(gone.begin(), gone.end(), frame) != gone.end()) continue;
            const auto r = refused.find(frame);
            if (r != refused.end()) {
                ++(*frame_flow_refusals)[r->second];
                continue;
            }
            // A candidate off the run: beside one of the run's frames (rows that overlap), or
            // elsewhere down the page.
            const int64_t top = emu_twips(frame->rect.y0);
            const int64_t end = emu_twips(frame->rect.y1);
            const bool beside = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                return chain_at.count(c.frame) != 0 && c.top < end && top < c.end;
            });
            ++(*frame_flow_refusals)[beside ? "off the run: beside its rows" : "off the run: elsewhere"];
        }
    }
    if (gone.empty()) return;
    if (body_top != margins.top) {
        margins.top = body_top;
        flow_margins = margins;
        for (std::size_t i = first_block; i < blocks.size(); ++i) {
            if (blocks[i] && blocks[i]->kind() == qeldocx::model::kBlockSectionBreak)
                margins.apply(static_cast<qeldocx::model::SectionBreak&>(*blocks[i]).setup);
        }
    }
    line_frames.clear();
    auto& inlines = anchor_paragraph->inlines;
    std::map<std::size_t, std::unique_ptr<Paragraph>> held_frames;  // after flowed paragraph -> its frames
    for (auto& node : inlines) {
        const auto host = hosts.find(node.get());
        if (host == hosts.end()) continue;
        auto& paragraph = held_frames[host->second];
        if (!paragraph) {
            paragraph = std::make_unique<Paragraph>();
            paragraph->style = opening;
        }
        paragraph->inlines.push_back(std::move(node));
    }
    for (const auto* node : gone) {
        if (node != nullptr && node->kind() == qeldocx::model::kInlineTextFrame)
            forget_frame_paragraphs(static_cast<const TextFrame&>(*node));
    }
    inlines.erase(std::remove_if(inlines.begin(), inlines.end(),
                                 [&](const auto& node) {
                                     return !node || std::find(gone.begin(), gone.end(), node.get()) != gone.end();
                                 }),
                  inlines.end());
    auto first = std::make_unique<Paragraph>();
    first->style = opening;
    blocks.push_back(std::move(first));
    const int64_t host_height = exact_flow_height_twips(opening, 1).value_or(0);
    for (std::size_t k = 0; k < flowed.size(); ++k) {
        blocks.push_back(std::move(flowed[k]));
        auto it = held_frames.find(k);
        if (it == held_frames.end()) continue;
        blocks.push_back(std::move(it->second));
        // A plain collapsed paragraph after it: LibreOffice gives the paragraph after one that
        // only anchors frames that paragraph's indents.
        auto spacer = std::make_unique<Paragraph>();
        spacer->style = opening;
        blocks.push_back(std::move(spacer));
        // The next paragraph keeps its place: its space before gives up the two's height.
        if (k + 1 < flowed.size()) {
            auto& next = static_cast<Paragraph&>(*flowed[k + 1]).style.spacingBefore;
            next = static_cast<int32_t>(std::max<int64_t>(0, next.value_or(0) - 2 * host_height));
        }
    }
}

namespace {

// A frame's line: its direction on the page (the frame's x axis turned as the frame turns, y
// downwards) and the top of its line box across that direction, in EMU.
struct FrameLine {
    double ux = 1.0, uy = 0.0;  // along the line
    double top = 0.0;           // across it: where the frame's top edge lies
    double start = 0.0;         // along it: where the frame starts
    double length = 0.0;        // the frame's length
    double height = 0.0;
};

// A frame's turn in radians (its rotation is in 60,000ths of a degree).
double frame_turn_radians(const TextFrame& frame) {
    return static_cast<double>(frame.rotation.value_or(0)) / 60000.0 * 3.14159265358979323846 / 180.0;
}

FrameLine frame_line(const TextFrame& frame) {
    const double a = frame_turn_radians(frame);
    FrameLine l;
    l.ux = std::cos(a);
    l.uy = std::sin(a);
    const double cx = (static_cast<double>(frame.rect.x0) + static_cast<double>(frame.rect.x1)) / 2.0;
    const double cy = (static_cast<double>(frame.rect.y0) + static_cast<double>(frame.rect.y1)) / 2.0;
    l.length = static_cast<double>(frame.rect.width());
    l.height = static_cast<double>(frame.rect.height());
    l.start = cx * l.ux + cy * l.uy - l.length / 2.0;
    l.top = -cx * l.uy + cy * l.ux - l.height / 2.0;
    return l;
}

// The unturned box of a frame on `line` from `start` for `length`, turning about its centre.
RectEmu frame_box_on_line(const FrameLine& line, double start, double length) {
    const double s = start + length / 2.0;
    const double p = line.top + line.height / 2.0;
    const double cx = s * line.ux - p * line.uy;
    const double cy = s * line.uy + p * line.ux;
    RectEmu box;
    box.x0 = std::llround(cx - length / 2.0);
    box.y0 = std::llround(cy - line.height / 2.0);
    box.x1 = box.x0 + std::llround(length);
    box.y1 = box.y0 + std::llround(line.height);
    return box;
}

// The page box a turned frame covers.
RectEmu frame_footprint(const TextFrame& frame) {
    const TurnedExtent e = turned_extent(frame.rect, frame_turn_radians(frame));
    return {std::llround(e.cx - e.hw), std::llround(e.cy - e.hh), std::llround(e.cx + e.hw), std::llround(e.cy + e.hh)};
}

// A frame that may hold a piece of a line beside others: one paragraph of one line set from its
// start at an exact pitch, with no indent, stop or spacing of its own, in a frame that neither
// wraps nor paints. An upright line may have stops of its own (`with_stops`): a piece's stops
// go among the line's, and a piece before the line moves them all.
bool joinable_line_frame(const TextFrame& frame, const TextObject& text, bool with_stops) {
    if (frame.vertical || frame.vmlOnly || frame.wrapText || frame.zeroOffsets || !frame.fillColor.empty() ||
        !frame.lineColor.empty() || frame.verticalRelativeTo != qeldocx::model::FrameAnchor::Page ||
        frame.blocks.size() != 1 || !frame.blocks.front() ||
        frame.blocks.front()->kind() != qeldocx::model::kBlockParagraph || text.lines.size() != 1 ||
        text.type == olvan::common::kCode || !(frame.rect.width() > 0) || !(frame.rect.height() > 0))
        return false;
    const auto& st = static_cast<const Paragraph&>(*frame.blocks.front()).style;
    const auto zero = [](const std::optional<int32_t>& v) { return v.value_or(0) == 0; };
    return st.alignment.value_or(olvan::common::kAlignLeft) == olvan::common::kAlignLeft &&
           st.lineRule == qeldocx::model::LineSpacingRule::Exact && st.line && *st.line > 0 &&
           (with_stops || st.tabStops.empty()) && zero(st.indentLeft) && zero(st.firstLine) && zero(st.hanging) &&
           zero(st.spacingBefore) && zero(st.spacingAfter) && !st.beforeLines && !st.afterLines && !st.leftChars &&
           !st.firstLineChars && !st.hangingChars && !st.beforeAutospacing.value_or(false) &&
           !st.afterAutospacing.value_or(false);
}

// Where the text of a joinable frame ends along its line: an upright frame is as long as its
// source text plus room on the right, a turned one as long as its text.
double line_text_end(const TextFrame& frame, const FrameLine& line, const TextObject& text) {
    if (frame.rotation.value_or(0) != 0) return line.start + line.length;
    float right = last_ink_right(text).value_or(-std::numeric_limits<float>::infinity());
    if (!std::isfinite(right) && text.rect.is_valid()) right = text.rect.right;
    if (!std::isfinite(right)) return line.start + line.length;
    return std::min(line.start + line.length, static_cast<double>(utils::points_to_emu(right)));
}

// Where the source sets the baseline of a one-line text, across its direction (points): the
// first glyph's origin; none without glyph origins.
std::optional<double> source_baseline(const TextObject& text) {
    if (text.lines.size() != 1) return std::nullopt;
    if (const auto place = olvan::common::turned_place(text.lines.front())) return place->across;
    for (const auto& span : text.lines.front().spans) {
        for (const auto& c : span.chars) {
            if (std::isfinite(c.origin.y) && std::isfinite(c.origin.x)) return c.origin.y;
        }
    }
    return std::nullopt;
}

}  // namespace

bool DocxMaker::in_page_margin(const RectEmu& box) const {
    if (current_page < 0 || static_cast<std::size_t>(current_page) >= pages.size()) return false;
    const auto& page = pages[static_cast<std::size_t>(current_page)];
    return box.y1 <= utils::points_to_emu(page.margin_top) ||
           box.y0 >= utils::points_to_emu(page.height - page.margin_bottom);
}

void DocxMaker::remember_line_frame(TextFrame& frame, const TextObject& text, TextFrame* stacked_into) {
    if (line_frames_anchor != anchor_paragraph) {
        line_frames.clear();
        line_frames_anchor = anchor_paragraph;
    }
    // A line of the page's margins may have stops of its own (a running head spaced out letter
    // by letter); a line of the body keeps them to itself: they may be a column's leaders.
    const bool with_stops = frame.rotation.value_or(0) == 0 && in_page_margin(frame.rect);
    if (page_frames_promised() || !joinable_line_frame(frame, text, with_stops)) return;
    const FrameLine line = frame_line(frame);
    TextFrame& holder = stacked_into != nullptr ? *stacked_into : frame;
    const auto* paragraph = stacked_into != nullptr ? stacked_into->blocks.back().get() : frame.blocks.front().get();
    const double end = line_text_end(frame, line, text);
    line_frames.push_back({&holder,
                           static_cast<const Paragraph*>(paragraph),
                           line.start,
                           end,
                           source_baseline(text),
                           line.top,
                           line.height,
                           first_span_size(text),
                           {{line.start, end, nullptr}}});
}

// A reader builds an object of its own for every frame, and some slow down with the square of
// their number; a line the layout cut into pieces (a turned margin line set in several fonts, the
// cells of a table or the page numbers of an index it read as loose text) needs only one. A piece
// joins an earlier one-line paragraph of the page's frames when both stand on one line, with
// nothing drawn in front of text over the joined frame: its runs follow that paragraph's after a
// tab whose stop stands at the piece's own offset, so each piece starts where its own frame did.
bool DocxMaker::join_text_frame_on_line(TextFrame& frame, const TextObject& text) {
    if (anchor_paragraph == nullptr || anchor_paragraph->inlines.empty() ||
        anchor_paragraph->inlines.back().get() != &frame || line_frames_anchor != anchor_paragraph ||
        page_frames_promised() ||
        !joinable_line_frame(frame, text, frame.rotation.value_or(0) == 0 && in_page_margin(frame.rect)))
        return false;
    auto& piece = static_cast<Paragraph&>(*frame.blocks.front());
    const FrameLine line = frame_line(frame);
    const double start = line.start;
    const double end = line_text_end(frame, line, text);
    // Pieces on one source baseline share one line box (their frames' tops follow the ink of
    // their glyphs: a comma's frame starts lower than a digit's); without glyph origins their
    // frames' line boxes must agree. A point between two texts takes a tab; less than that (a
    // word the layout cut) and the runs follow each other, each set to its source width.
    constexpr double kRoom = 12700.0;
    constexpr double kSameTop = 25400.0;
    constexpr double kJoinedRoom = 127000.0;
    const std::optional<double> baseline = source_baseline(text);
    const double size = first_span_size(text);
    const auto twips = [](double emu) { return static_cast<int32_t>(std::llround(emu / 635.0)); };
    for (LineTextFrame& held : line_frames) {
        TextFrame& into = *held.frame;
        const auto found = std::find_if(into.blocks.begin(), into.blocks.end(),
                                        [&](const auto& b) { return b.get() == held.paragraph; });
        if (found == into.blocks.end() || into.rotation.value_or(0) != frame.rotation.value_or(0) ||
            into.relativeHeight.has_value() != frame.relativeHeight.has_value())
            continue;
        auto& joined = static_cast<Paragraph&>(**found);
        if (joined.style.lineRule != qeldocx::model::LineSpacingRule::Exact || !joined.style.line) continue;
        // A paragraph among others of its frame keeps its pitch and start: a piece may only
        // follow it, on a pitch no taller than its own.
        const bool alone = into.blocks.size() == 1;
        const int32_t pitch = *joined.style.line;
        const bool same_baseline = baseline && held.baseline;
        // A glyph raised or lowered against the line (an index, an exponent, a logo's letter set
        // low) joins it too, its runs shifted by as much, when it is set smaller than the line,
        // stands close to its text and its own line box stays inside the line's.
        int32_t shift = 0;  // half-points up
        if (same_baseline && std::fabs(*baseline - *held.baseline) > 0.5) {
            const double d = *baseline - *held.baseline;
            const double room = 0.1 * held.height;
            const double gap = std::max(start - held.end, held.start - end);
            const auto raised = raised_piece_shift(d, size, held.size, gap, piece.inlines);
            if (!raised || *piece.style.line > pitch || line.top < held.top - room ||
                line.top + line.height > held.top + held.height + room)
                continue;
            shift = *raised;
        } else if (!same_baseline &&
                   (std::abs(pitch - *piece.style.line) > std::max(1, pitch / 33) ||
                    std::fabs(held.top - line.top) > kSameTop || std::fabs(held.height - line.height) > kSameTop)) {
            continue;
        }
        const bool taller = *piece.style.line > pitch;
        if (!alone && (taller || frame.rotation.value_or(0) != 0)) continue;
        // A piece with stops of its own (a running head spaced out letter by letter) follows
        // the line's text, or stands between two of its pieces: its stops go among the line's.
        // It joins only a line of the page's margins, where no formula or table is set.
        const bool own_stops = !piece.style.tabStops.empty();
        if (own_stops && !(in_page_margin(frame.rect) && in_page_margin(into.rect))) continue;
        const bool after = start >= held.end - kRoom / 2;
        const bool before = alone && !own_stops && end - kRoom / 2 <= held.start;
        // Pieces come in reading order, not always along the line: one may fall between two
        // pieces already joined, with room before the next one (the comma between two page
        // numbers); with no room after the one before it, its runs follow that one's.
        std::size_t between = 0;
        bool touching = false;
        if (!after && !before && !taller) {
            for (std::size_t i = 1; i < held.pieces.size(); ++i) {
                const double prev_end = held.pieces[i - 1].end;
                if (prev_end - kRoom / 2 <= start && end + kRoom <= held.pieces[i].start &&
                    held.pieces[i].first != nullptr && held.pieces[i].first->kind() == qeldocx::model::kInlineTab) {
                    between = i;
                    touching = start < prev_end + kRoom;
                    break;
                }
            }
        }
        if (between > 0) {
            const auto at_first = std::find_if(joined.inlines.begin(), joined.inlines.end(),
                                               [&](const auto& n) { return n.get() == held.pieces[between].first; });
            if (at_first == joined.inlines.end()) continue;
            qeldocx::model::InlineList inlines;
            if (!touching) {
                const double frame_start = frame_line(into).start;
                auto stop = joined.style.tabStops.begin();
                const int32_t position = twips(start - frame_start);
                while (stop != joined.style.tabStops.end() && stop->position < position) ++stop;
                joined.style.tabStops.insert(
                    stop, {position, olvan::common::kLeaderNone, qeldocx::model::TabAlignment::Left});
                inlines.push_back(std::make_unique<qeldocx::model::Tab>());
            }
            const int32_t from = twips(line.start - frame_line(into).start);
            for (const auto& own : piece.style.tabStops) {
                auto stop = joined.style.tabStops.begin();
                while (stop != joined.style.tabStops.end() && stop->position < own.position + from) ++stop;
                joined.style.tabStops.insert(stop, {own.position + from, own.leader, own.alignment});
            }
            shift_runs(piece.inlines, shift);
            const qeldocx::model::InlineNode* first =
                inlines.empty() ? (piece.inlines.empty() ? nullptr : piece.inlines.front().get())
                                : inlines.front().get();
            for (auto& node : piece.inlines) inlines.push_back(std::move(node));
            joined.inlines.insert(at_first, std::make_move_iterator(inlines.begin()),
                                  std::make_move_iterator(inlines.end()));
            held.pieces.insert(held.pieces.begin() + static_cast<std::ptrdiff_t>(between), {start, end, first});
            if (into.relativeHeight && frame.relativeHeight)
                into.relativeHeight = std::max(*into.relativeHeight, *frame.relativeHeight);
            if (current_paragraph == &piece) current_paragraph = &joined;
            frame_content_heights.erase(&frame);
            forget_frame_paragraphs(frame);
            anchor_paragraph->inlines.pop_back();  // the frame is gone with it
            return true;
        }
        if (!after && !before) continue;
        // Pieces further apart than four font sizes stand in columns of their own (an index set
        // in columns): each column keeps its own lines. No column stands in the page's top or
        // bottom margin: a running head is one line however far apart its pieces are.
        const double reach = 4.0 * std::max(size, held.size) * 12700.0;
        if ((after ? start - held.end : held.start - end) > reach &&
            !(frame.rotation.value_or(0) == 0 && into.rotation.value_or(0) == 0 && in_page_margin(frame.rect) &&
              in_page_margin(into.rect)))
            continue;
        const bool tab = after ? start >= held.end + kRoom : end + kRoom <= held.start;
        const FrameLine at = frame_line(into);
        // On one source baseline the joined line takes the line box of the piece of the largest
        // pitch, which sets its glyphs where its own frame did.
        FrameLine base = at;
        if (taller) {
            base.top = line.top;
            base.height = line.height;
        }
        const double new_start = std::min(at.start, start);
        // The reader wraps the last piece of a frame cut to its text's end once the text comes
        // out a hair longer than the frame: the frame keeps room after it.
        const double new_end = std::max(at.start + at.length, line.start + line.length + kJoinedRoom);
        TextFrame probe(frame_box_on_line(base, new_start, new_end - new_start), false, "", "", false);
        probe.rotation = into.rotation;
        if (!alone) {
            // A frame of several paragraphs only grows to the right.
            probe.rect = into.rect;
            probe.rect.x1 = std::max(into.rect.x1, frame.rect.x1);
        }
        if (front_drawing_meets(frame_footprint(probe))) continue;
        shift_runs(piece.inlines, shift);
        if (after) {
            if (tab) {
                joined.appendTabStop(twips(start - at.start), olvan::common::kLeaderNone,
                                     qeldocx::model::TabAlignment::Left);
                joined.appendTab();
            }
            // The piece's own stops count from its frame's edge.
            const int32_t from = twips(line.start - at.start);
            for (const auto& stop : piece.style.tabStops)
                joined.appendTabStop(stop.position + from, stop.leader, stop.alignment);
            const qeldocx::model::InlineNode* first =
                tab ? joined.inlines.back().get() : (piece.inlines.empty() ? nullptr : piece.inlines.front().get());
            for (auto& node : piece.inlines) joined.inlines.push_back(std::move(node));
            held.pieces.push_back({start, end, first});
        } else {
            if (!held.pieces.empty()) held.pieces.front().first = nullptr;
            const int32_t shift = twips(at.start - start);
            for (auto& stop : joined.style.tabStops) stop.position += shift;
            if (tab) {
                joined.style.tabStops.insert(
                    joined.style.tabStops.begin(),
                    {twips(held.start - start), olvan::common::kLeaderNone, qeldocx::model::TabAlignment::Left});
            }
            qeldocx::model::InlineList inlines;
            for (auto& node : piece.inlines) inlines.push_back(std::move(node));
            if (tab) {
                inlines.push_back(std::make_unique<qeldocx::model::Tab>());
                if (!held.pieces.empty()) held.pieces.front().first = inlines.back().get();
            }
            for (auto& node : joined.inlines) inlines.push_back(std::move(node));
            joined.inlines = std::move(inlines);
            held.pieces.insert(held.pieces.begin(), {start, end, nullptr});
        }
        into.rect = probe.rect;
        if (taller) {
            joined.style.line = piece.style.line;
            held.top = line.top;
            held.height = line.height;
        }
        if (into.relativeHeight && frame.relativeHeight)
            into.relativeHeight = std::max(*into.relativeHeight, *frame.relativeHeight);
        held.start = std::min(held.start, start);
        held.end = std::max(held.end, end);
        if (const auto own = frame_paragraph_source_lines.find(&joined); own != frame_paragraph_source_lines.end()) {
            own->second.start = std::min(own->second.start, start);
            own->second.end = std::max(own->second.end, end);
        }
        if (current_paragraph == &piece) current_paragraph = &joined;
        // The block just written now ends the line of the stack that holds it: the next block
        // in reading order may stack below it.
        for (StackedTextFrame& stack : stacked_frames) {
            if (stack.frame == &into && into.blocks.back().get() == &joined) stack.column = stacking_column;
        }
        frame_content_heights.erase(&frame);
        forget_frame_paragraphs(frame);
        anchor_paragraph->inlines.pop_back();  // the frame is gone with it
        return true;
    }
    return false;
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
