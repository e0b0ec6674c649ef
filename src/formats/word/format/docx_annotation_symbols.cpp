/*
 * Turns annotation pictures that float on the page into inline pictures of the text lines they
 * were drawn over. The pass first gathers the text blocks of a page, then searches their lines for
 * the one placeholder glyph under each annotation picture. A match crops the picture, splits the
 * glyph's run into the text before, the picture and the text after, and hands the picture to the
 * text block's own list. The run's picture index is taken before the picture is appended, so these
 * two steps must stay in that order. Gaps beside the new pictures are filled last, once the page's
 * pictures have been handled.
 */
#include "formats/word/format/docx_annotation_symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/span_font_resolution.h"
#include "fonts/fitting/width_prediction.h"
#include "formats/word/fitting/docx_line_breaks.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "model/catalogue.h"
#include "model/list.h"
#include "model/table.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::common {

using olvan::common::Char;
using olvan::common::ImageObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Glyphs the text layer could not map to a real character.
bool is_placeholder(uint32_t c) { return c == 0xFFFD || (c >= 0x7F && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF); }

// Null counts as blank, line breaks do not: is_visible relies on this to let a line feed or
// carriage return count as showing.
bool is_blank(uint32_t c) { return c == 0 || c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x200B || c == 0x3000; }

// Unlike is_blank, this takes line breaks and leaves out null, which text_follows therefore tests
// separately.
bool is_layout_whitespace(uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x200B || c == 0x3000;
}

// Null falls in this range, so remove_nonprinting_controls drops null characters as well, while
// tabs and line breaks stay.
bool is_nonprinting_control(uint32_t c) { return c <= 0x1F && c != 0x09 && c != 0x0A && c != 0x0D; }

// A glyph that shows: no placeholder, no blank, and no control other than a line break.
bool is_visible(uint32_t c) { return !is_placeholder(c) && !is_blank(c) && (c > 0x1F || c == 0x0A || c == 0x0D); }

// An invalid box has area 0, so callers test for a positive area before they divide by it.
float area(const Rect& r) { return r.is_valid() ? r.width() * r.height() : 0.0f; }

// Boxes that merely touch give 0. Widths 0 to 10 and 8 to 20 share 2, which is then multiplied by
// the shared height.
float overlap_area(const Rect& a, const Rect& b) {
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}

bool ratio_within(float a, float b, float low, float high) {
    // Written as a negated comparison so that a NaN divisor is refused along with zero and
    // negative ones. Both limits are inclusive.
    if (!(b > 0.0f)) return false;
    const float r = a / b;
    return std::isfinite(r) && r >= low && r <= high;
}

// The picture sits on the glyph: about its size, and mostly over it.
bool image_covers_glyph(const Rect& image, const Rect& box) {
    if (!image.is_valid() || !box.is_valid()) return false;
    const float a = area(box);
    if (!(a > 0.0f)) return false;
    // For a glyph box of 10 by 10 each side of the picture may be 6.5 to 18, but 80 of the 100
    // square units must be covered. A picture of 6.5 by 10 passes the size test and still fails,
    // since it covers at most 65.
    return ratio_within(image.width(), box.width(), 0.65f, 1.8f) &&
           ratio_within(image.height(), box.height(), 0.65f, 1.8f) && overlap_area(image, box) / a >= 0.8f;
}

// Some text follows char `j` of span `i` on the line.
bool text_follows(const TextLine& line, std::size_t i, std::size_t j) {
    for (std::size_t s = i; s < line.spans.size(); ++s) {
        const auto& chars = line.spans[s].chars;
        // In the placeholder's own span the search starts just after it; later spans are read from
        // their first character.
        for (std::size_t k = s == i ? j + 1 : 0; k < chars.size(); ++k) {
            const uint32_t c = static_cast<uint32_t>(chars[k].unicode);
            if (c != 0 && !is_layout_whitespace(c) && !is_placeholder(c)) return true;
        }
    }
    return false;
}

// Dropping characters makes the span's box, count and text stale, so all three are rebuilt from
// what is left. A span that loses everything ends with an empty box and a count of 0.
void remove_nonprinting_controls(TextSpan& span) {
    std::erase_if(span.chars, [](const Char& c) { return is_nonprinting_control(static_cast<uint32_t>(c.unicode)); });
    span.bbox = Rect{};
    for (const Char& c : span.chars) {
        // Until the union is valid the next character's box simply replaces it, so invalid boxes
        // at the start do not pull the union towards the origin.
        if (!span.bbox.is_valid()) {
            span.bbox = c.box;
        } else if (c.box.is_valid()) {
            span.bbox.left = std::min(span.bbox.left, c.box.left);
            span.bbox.top = std::min(span.bbox.top, c.box.top);
            span.bbox.right = std::max(span.bbox.right, c.box.right);
            span.bbox.bottom = std::max(span.bbox.bottom, c.box.bottom);
        }
    }
    span.char_count = static_cast<int32_t>(span.chars.size());
    utils::PDFUtils::set_span_text(span);
}

// A text piece cut off the placeholder's span: its Word plan is measured again for its own
// chars. False when the plan cannot be frozen.
bool refreeze_piece(TextSpan& piece) {
    // Without a frozen plan there are no measurements to renew, which counts as success.
    if (!piece.font_plan.frozen) return true;
    const olvan::common::FontInfo* face = font::FontAdjuster::find_resolved_font_face(piece.font_plan.face);
    if (face == nullptr) return false;
    // The metrics are dropped before the plan is finalized again, so that the new ones are taken
    // from the piece's own characters.
    font::invalidate_resolved_font_plan_metrics(piece);
    return font::finalize_resolved_font_plan(piece, *face, font::renderer_default_slot);
}

// One of the three marks is enough. Recognised runs are exempt from the character spacing limits
// in this code.
bool is_recognised(const TextSpan& span) { return span.is_ocr || span.ocr_line_id != 0 || span.ocr_block_id != 0; }

// Character spacing Word can show for a run: finite, at most one em, at least a fifth of one back.
bool usable_char_spacing(float spacing, float font_size) {
    // The em is at least 1, so tiny sizes keep some room. At size 10 the spacing may run from -2
    // to 10.
    const float em = std::max(font_size, 1.0f);
    return std::isfinite(spacing) && spacing <= em && spacing >= -0.2f * em;
}

bool holds_placeholder(const TextSpan& span) {
    return std::any_of(span.chars.begin(), span.chars.end(),
                       [](const Char& c) { return is_placeholder(static_cast<uint32_t>(c.unicode)); });
}

// build_replacement writes pictures in this form: a source index of 0 or more with no text. The
// text pieces and spacers made here take index -1 so that they are not mistaken for one.
bool is_picture_span(const TextSpan& span) {
    return span.bbox.is_valid() && span.first_source_index >= 0 && span.text.empty();
}

// The Word width of `span` in `face` at its scale: the natural width (trailing blanks left out
// unless `all_glyphs`) times the scale factor. NaN when it cannot be measured.
float word_width_at_scale(const TextSpan& span, const olvan::common::FontInfo& face, bool all,
                          font::FontRendererProfile profile, float& natural) {
    // The face's renderer metrics are loaded for this span before its widths are predicted from
    // them.
    font::load_renderer_metrics_for_span(face, span);
    natural =
        font::predict_docx_target_run_widths(span, face, all ? font::all_glyphs : font::trim_trailing_space, profile)
            .word_width;
    if (!(std::isfinite(natural) && natural > 0.0f)) return std::nanf("");
    return natural * font::effective_docx_horizontal_scale(span, span.style.horizontal_scale);
}

// The text after the picture was cut off a run set for the placeholder glyph too: when its size
// or spacing does not fit its own glyphs, it takes the look of the nearest run of the line that
// matches its glyphs (else a size from its glyph height) and is fitted to its source width
// again. False when its face cannot be found or its Word width cannot be told.
bool restyle_suffix_from_label_metrics(const TextLine& line, std::size_t own, TextSpan& u) {
    // With no measurable glyph there is nothing to judge the size by, so the run stays as it is
    // and the replacement may go on.
    const std::optional<AnnotationLabelMetrics> m = annotation_label_metrics(u);
    if (!m) return true;
    const float size = u.style.font_size;
    // The tolerance is a fifth of the glyph height, but at least 1. Glyphs 10 high accept sizes 8
    // to 12; glyphs 4 high accept 3 to 5.
    const bool size_off = std::fabs(size - m->glyph_height) > std::max(0.2f * m->glyph_height, 1.0f);
    const bool spacing_off =
        !is_recognised(u) && u.overlays.empty() && !usable_char_spacing(u.style.char_spacing, size);
    if (!size_off && !spacing_off) return true;

    const TextSpan* donor = nullptr;
    float best = 0.0f;
    for (std::size_t k = 0; k < line.spans.size(); ++k) {
        const TextSpan& d = line.spans[k];
        // The line still holds the unsplit run at `own`, so it must be skipped. A donor needs a
        // frozen plan because that plan is copied, and a run with a placeholder may have been
        // sized for that glyph rather than for its text.
        if (k == own || !d.font_plan.frozen || holds_placeholder(d)) continue;
        if (!is_recognised(d) && d.overlays.empty() && !usable_char_spacing(d.style.char_spacing, d.style.font_size))
            continue;
        const std::optional<AnnotationLabelMetrics> dm = annotation_label_metrics(d);
        if (!dm || dm->glyph_count <= 0 || m->glyph_count <= 0 || !(dm->glyph_height > 0.0f) ||
            !(m->glyph_height > 0.0f))
            continue;
        // The tolerance follows the smaller glyph height: heights 10 and 12 allow a difference of
        // 1, heights below 5 allow 0.5. Since the baseline is compared too, a run set higher or
        // lower on the line is no donor.
        const float t = std::max(0.1f * std::min(m->glyph_height, dm->glyph_height), 0.5f);
        if (std::fabs(dm->ascent - m->ascent) > t || std::fabs(dm->descent - m->descent) > t ||
            std::fabs(dm->baseline - m->baseline) > t || std::fabs(dm->glyph_height - m->glyph_height) > t)
            continue;
        // A donor's own size must agree with the glyph height, more tightly than the suffix was
        // tested, or one ill-fitting size would be swapped for another.
        if (std::fabs(d.style.font_size - m->glyph_height) > std::max(0.15f * m->glyph_height, 1.0f)) continue;
        // Runs to the right score by the bare gap, others by glyph height plus the distance
        // between centres, which favours the right side. With glyphs 10 high, a run starting 6 to
        // the right scores 6, and one whose centre lies 20 to the left scores 30. On equal scores
        // the earlier run stays.
        const float distance = d.bbox.left >= u.bbox.right
                                   ? d.bbox.left - u.bbox.right
                                   : m->glyph_height + std::fabs((d.bbox.left + d.bbox.right) * 0.5f -
                                                                 (u.bbox.left + u.bbox.right) * 0.5f);
        if (donor == nullptr || distance < best) {
            donor = &d;
            best = distance;
        }
    }
    if (donor != nullptr) {
        // The style is copied field by field, so whatever is not named here remains the suffix's
        // own. The font plan has to come along with the font names, because the face looked up
        // below is the plan's.
        olvan::common::Style& st = u.style;
        const olvan::common::Style& ds = donor->style;
        st.bold = ds.bold;
        st.italic = ds.italic;
        st.aux_flag_1 = ds.aux_flag_1;
        st.aux_flag_2 = ds.aux_flag_2;
        st.horizontal_scale = ds.horizontal_scale;
        st.font_size = ds.font_size;
        st.char_spacing = ds.char_spacing;
        st.spacing_fixed = ds.spacing_fixed;
        st.line_height = ds.line_height;
        st.language = ds.language;
        st.font_name = ds.font_name;
        st.installed_family = ds.installed_family;
        st.source_font_name = ds.source_font_name;
        st.east_asian_font = ds.east_asian_font;
        st.complex_script_font = ds.complex_script_font;
        st.font_hint = ds.font_hint;
        st.extra_texts_tail = ds.extra_texts_tail;
        u.font_plan = donor->font_plan;
    } else {
        // Without a donor the face stays and the size is the glyph height rounded to the nearest
        // half: 10.3 doubles to 20.6, rounds to 21 and gives 10.5. Scale and spacing start from
        // neutral before the width is fitted.
        u.style.font_size = static_cast<float>(std::round(2.0 * static_cast<double>(m->glyph_height)) / 2.0);
        u.style.horizontal_scale = 100;
        u.style.char_spacing = 0.0f;
        u.style.spacing_fixed = false;
    }
    const olvan::common::FontInfo* face = font::FontAdjuster::find_resolved_font_face(u.font_plan.face);
    if (face == nullptr || !u.bbox.is_valid()) return false;
    const font::FontRendererProfile profile = font::renderer_profile_for_docx_span(u, false);
    float natural = 0.0f;
    const float scaled = word_width_at_scale(u, *face, false, profile, natural);
    if (!std::isfinite(scaled)) return false;
    // The box width is the source width to reach and `scaled` is what Word would give now. The fit
    // can change the style, so the plan's metrics are dropped afterwards; build_replacement then
    // calls refreeze_piece to measure them again.
    font::adjust_span_metrics(u, *face, u.bbox.width(), scaled, 0.0f, profile);
    font::invalidate_resolved_font_plan_metrics(u);
    return true;
}

// A space run that keeps the source gap between a picture and the text beside it on the line,
// in the look of `q`: its spacing makes its Word width the gap. False when there is none to give.
bool make_gap_spacer(const TextSpan& p, const TextSpan& c, const TextSpan& q, TextSpan& out) {
    const olvan::common::FontInfo* face = font::FontAdjuster::find_resolved_font_face(q.font_plan.face);
    if (face == nullptr) return false;
    const float gap = c.bbox.left - p.bbox.right;
    // The spacer starts as a full copy of the text run to inherit its look. What belongs to that
    // run alone, such as tabs, source index, overlays, box and characters, is then overwritten.
    out = q;
    out.is_tab = false;
    out.tab_count = 0;
    out.first_source_index = -1;
    out.overlays.clear();
    out.bbox = Rect{p.bbox.right, q.bbox.top, c.bbox.left, q.bbox.bottom};
    Char space;
    // The first glyph of the run that shows serves as the pattern for the space, so its remaining
    // fields match the neighbouring text; codes, position and box are replaced below.
    for (const Char& ch : q.chars) {
        if (is_visible(static_cast<uint32_t>(ch.unicode))) {
            space = ch;
            break;
        }
    }
    space.char_code = 0x20;
    space.unicode = 0x20;
    space.aux_code = 0x20;
    space.origin.x = p.bbox.right;
    space.box = out.bbox;
    out.chars.assign(1, space);
    out.char_count = 1;
    utils::PDFUtils::set_span_text(out);
    const font::FontRendererProfile profile = font::renderer_profile_for_docx_span(out, false);
    float natural = 0.0f;
    // All glyphs are measured here, because leaving out trailing blanks would leave nothing of a
    // run that is a single space.
    const float scaled = word_width_at_scale(out, *face, true, profile, natural);
    if (!std::isfinite(scaled)) return false;
    // One character carries the whole difference: a gap of 5 with a space 2.5 wide takes a spacing
    // of 2.5. At size 10 a gap of 13 would need 10.5, above one em, so an unrecognised run gets no
    // spacer.
    out.style.char_spacing = gap - scaled;
    out.style.spacing_fixed = false;
    if (!is_recognised(out) && !usable_char_spacing(out.style.char_spacing, out.style.font_size)) return false;
    font::invalidate_resolved_font_plan_metrics(out);
    return !out.font_plan.frozen || font::finalize_resolved_font_plan(out, *face, font::renderer_default_slot);
}

// Trims fully transparent margins off a four-channel picture. False when nothing of it shows,
// or its visible part does not sit on the glyph box.
bool trim_transparent_margins(ImageObject& image, const Rect& box) {
    // A picture without an alpha channel, or with fewer pixels than its size calls for, is
    // accepted untrimmed.
    if (image.channels != 4 || image.pixel_width <= 0 || image.pixel_height <= 0) return true;
    const std::size_t w = static_cast<std::size_t>(image.pixel_width);
    const std::size_t h = static_cast<std::size_t>(image.pixel_height);
    if (image.pixels.size() < w * h * 4) return true;
    // The left and top bounds start at the far edge and shrink; the right and bottom ones are
    // exclusive and grow from 0. If `x1` is still 0 after the scan, no pixel showed.
    std::size_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // The fourth byte is the opacity. Any value above 0 counts as visible, so soft edges
            // are not cut away.
            if (image.pixels[(y * w + x) * 4 + 3] == 0) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    }
    if (x1 == 0) return false;
    if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) return true;
    const Rect& r = image.rect;
    if (!r.is_valid()) return false;
    const float sx = r.width() / static_cast<float>(w);
    const float sy = r.height() / static_cast<float>(h);
    // Pixel bounds are scaled to the page: in a picture 20 pixels wide over 10 units, visible
    // columns 4 to 16 give a box from left + 2 to left + 8.
    const Rect visible{r.left + static_cast<float>(x0) * sx, r.top + static_cast<float>(y0) * sy,
                       r.left + static_cast<float>(x1) * sx, r.top + static_cast<float>(y1) * sy};
    if (!visible.is_valid() || !box.is_valid()) return false;
    // The overlap is measured against the smaller of the two boxes, so either may lie inside the
    // other. The size limit is 1.35 here, not 1.8 as in the first test, since the margins no
    // longer count.
    const float smaller = std::min(area(visible), area(box));
    if (!(smaller > 0.0f) || overlap_area(visible, box) < 0.8f * smaller) return false;
    if (!ratio_within(visible.width(), box.width(), 0.65f, 1.35f) ||
        !ratio_within(visible.height(), box.height(), 0.65f, 1.35f)) {
        return false;
    }
    // Rows are copied without padding, which makes the new row length the cropped width times 4.
    // Pixels, pixel size and box change together, and after the last refusal, so a refused picture
    // is left as it was.
    std::vector<uint8_t> cropped;
    cropped.reserve((x1 - x0) * (y1 - y0) * 4);
    for (std::size_t y = y0; y < y1; ++y) {
        const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>((y * w + x0) * 4);
        cropped.insert(cropped.end(), row, row + static_cast<std::ptrdiff_t>((x1 - x0) * 4));
    }
    image.pixels = std::move(cropped);
    image.pixel_width = static_cast<int32_t>(x1 - x0);
    image.pixel_height = static_cast<int32_t>(y1 - y0);
    image.rect = visible;
    return true;
}

// Finds one glyph by line pointer and indexes. It goes stale as soon as the line's spans are
// changed, so it serves a single replacement.
struct SymbolMatch {
    DocxAnnotationTextTarget target;
    TextLine* line = nullptr;
    std::size_t span = 0;
    std::size_t index = 0;
};

// Builds the spans that stand in place of span `m.span`: the text before the placeholder, the
// picture, the text after it. False when a piece's plan cannot be frozen.
bool build_replacement(const SymbolMatch& m, const ImageObject& image, std::vector<TextSpan>& out) {
    const TextSpan& s = m.line->spans[m.span];
    const int j = static_cast<int>(m.index);
    const int count = static_cast<int>(s.chars.size());
    out.reserve(3);
    if (j > 0) {
        TextSpan prefix = font::make_span_slice(s, 0, j);
        prefix.first_source_index = -1;
        remove_nonprinting_controls(prefix);
        // The match allows nothing but blanks and controls before the placeholder. If controls
        // were all there was, no prefix is left to write.
        if (!prefix.chars.empty()) {
            if (!refreeze_piece(prefix)) return false;
            out.push_back(std::move(prefix));
        }
    }
    TextSpan picture = s;
    // A tab belongs to the front of the run: with text before the picture, a prefix slice stands
    // there, so the picture must not repeat the tab.
    if (j > 0) {
        picture.is_tab = false;
        picture.tab_count = 0;
    }
    picture.text.clear();
    picture.chars.clear();
    picture.overlays.clear();
    picture.bbox = image.rect;
    // This is the position the picture will have once the caller appends it: with two pictures in
    // the list it is 2. Nothing else may be appended to that list in between.
    picture.first_source_index = static_cast<int32_t>(m.target.images->size());
    picture.char_count = 1;
    font::reset_resolved_font_plan(picture);
    picture.style.horizontal_scale = 100;
    picture.style.char_spacing = 0.0f;
    picture.style.spacing_fixed = false;
    // The picture run keeps one character as its slot on the line, with the picture's box and its
    // baseline at the bottom edge, while its text stays empty.
    Char slot;
    slot.box = image.rect;
    slot.origin = {image.rect.left, image.rect.bottom};
    slot.keep = true;
    picture.chars.push_back(slot);
    out.push_back(std::move(picture));
    if (j + 1 < count) {
        TextSpan suffix = font::make_span_slice(s, j + 1, count);
        suffix.first_source_index = -1;
        remove_nonprinting_controls(suffix);
        if (!suffix.chars.empty()) {
            // Restyling comes first because it drops the plan's metrics; the piece is then frozen
            // in its final look.
            if (!restyle_suffix_from_label_metrics(*m.line, m.span, suffix) || !refreeze_piece(suffix)) return false;
            out.push_back(std::move(suffix));
        }
    }
    return true;
}

// Targets hold addresses and own nothing, so the text blocks and picture lists must not move while
// targets are in use.
void add_text(TextObject& text, std::vector<ImageObject>& images, std::vector<DocxAnnotationTextTarget>& targets) {
    targets.push_back({&text, &images});
}

// Rebuilds a line that took a picture with text after it: between a picture and the text beside
// it a space run keeps the source gap (more than half a point, the two on one row).
void insert_gap_spacers(TextLine& line) {
    std::vector<TextSpan> rebuilt;
    rebuilt.reserve(line.spans.size() * 2);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t anchor = kNone;  // index into `rebuilt`
    for (TextSpan& c : line.spans) {
        // Tested before the span is moved into `rebuilt`, since a moved-from span could no longer
        // answer.
        const bool token = is_docx_annotation_line_positioned_token(c);
        if (anchor != kNone && token) {
            const TextSpan& p = rebuilt[anchor];
            const float gap = c.bbox.left - p.bbox.right;
            const bool both = p.bbox.is_valid() && c.bbox.is_valid();
            const bool same_row = both ? c.bbox.top < p.bbox.bottom && p.bbox.top < c.bbox.bottom
                                       : c.bbox.top <= p.bbox.bottom && p.bbox.top <= c.bbox.bottom;
            if ((is_picture_span(p) || is_picture_span(c)) && gap > 0.5f && same_row) {
                // The look comes from the right-hand run when its plan is frozen, else from the
                // left-hand one. With neither frozen the gap is left alone.
                const TextSpan* q = c.font_plan.frozen ? &c : p.font_plan.frozen ? &p : nullptr;
                TextSpan spacer;
                if (q != nullptr && make_gap_spacer(p, c, *q, spacer)) rebuilt.push_back(std::move(spacer));
            }
        }
        // A blank run wider than 0.5 already holds the gap, so it clears the anchor and no spacer
        // is added across it. A narrower one keeps the anchor, and the gap is then measured from
        // the last run before it.
        const bool blank_run =
            c.bbox.is_valid() && c.bbox.width() > 0.5f && !c.chars.empty() &&
            std::all_of(c.chars.begin(), c.chars.end(), [](const Char& ch) {
                return ch.unicode == 0x09 || ch.unicode == 0x20 || ch.unicode == 0xA0 || ch.unicode == 0x3000;
            });
        rebuilt.push_back(std::move(c));
        if (token) {
            anchor = rebuilt.size() - 1;
        } else if (blank_run) {
            anchor = kNone;
        }
    }
    line.spans = std::move(rebuilt);
}

}  // namespace

std::optional<AnnotationLabelMetrics> annotation_label_metrics(const TextSpan& span) {
    std::vector<float> ascents, descents, baselines, heights;
    for (const Char& c : span.chars) {
        // Glyphs with unusable measurements are left out one by one, so a few bad ones do not
        // spoil the medians. The negated test also refuses a NaN height.
        if (!is_visible(static_cast<uint32_t>(c.unicode)) || !std::isfinite(c.origin.y) || !std::isfinite(c.ascent) ||
            !std::isfinite(c.descent) || !(c.ascent - c.descent > 0.0f))
            continue;
        ascents.push_back(c.ascent);
        descents.push_back(c.descent);
        baselines.push_back(c.origin.y);
        heights.push_back(c.ascent - c.descent);
    }
    if (heights.empty()) return std::nullopt;
    // For an even count this takes the upper of the two middle values: 9, 10, 11, 30 gives 11.
    // Each list is sorted separately, so the median height need not equal median ascent less
    // median descent.
    auto median = [](std::vector<float>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    AnnotationLabelMetrics m;
    m.ascent = median(ascents);
    m.descent = median(descents);
    m.baseline = median(baselines);
    m.glyph_height = median(heights);
    m.glyph_count = static_cast<int32_t>(heights.size());
    return m;
}

bool is_docx_annotation_line_positioned_token(const TextSpan& span) {
    if (!span.bbox.is_valid()) return false;
    if (span.first_source_index >= 0 && span.text.empty()) return true;
    return std::any_of(span.chars.begin(), span.chars.end(),
                       [](const Char& c) { return is_visible(static_cast<uint32_t>(c.unicode)); });
}

bool text_span_has_unique_annotation_placeholder(const TextSpan& span, std::size_t index) {
    if (index >= span.chars.size() || !is_placeholder(static_cast<uint32_t>(span.chars[index].unicode))) return false;
    const Rect& own = span.chars[index].box;
    const float own_centre = (own.left + own.right) * 0.5f;
    for (std::size_t k = 0; k < span.chars.size(); ++k) {
        if (k == index) continue;
        const Char& ch = span.chars[k];
        const uint32_t c = static_cast<uint32_t>(ch.unicode);
        if (is_placeholder(c)) return false;
        // To the right only a second placeholder matters; other characters there are left for
        // text_follows to judge.
        if (k > index) continue;
        const bool both_valid = own.is_valid() && ch.box.is_valid();
        const bool left_of = (ch.box.left + ch.box.right) * 0.5f <= own_centre;
        if (is_blank(c)) {
            // A blank is refused only when both boxes are valid and its centre lies right of the
            // glyph's. Control characters face a stricter test below: without valid boxes they are
            // refused.
            if (both_valid && !left_of) return false;
        } else if (c == 0x0A || c == 0x0D) {
            return false;
        } else if (c >= 0x01 && c <= 0x1F) {
            if (!both_valid || !left_of) return false;
        } else {
            return false;
        }
    }
    return true;
}

void collect_docx_annotation_text_targets(std::vector<PageObject>& objects,
                                          std::vector<DocxAnnotationTextTarget>& targets) {
    for (PageObject& object : objects) {
        if (TextObject* text = object.get_text()) {
            add_text(*text, text->inline_images, targets);
        } else if (olvan::common::ListObject* list = object.get_list()) {
            // Markers and items register the list text's picture vector, so the picture indexes in
            // their runs count through that one shared list.
            std::vector<ImageObject>& images = list->list_text.inline_images;
            add_text(list->list_text, images, targets);
            for (TextObject& t : list->marker_texts) add_text(t, images, targets);
            for (TextObject& t : list->item_texts) add_text(t, images, targets);
        } else if (olvan::common::CatalogueObject* toc = object.get_catalogue()) {
            add_text(toc->region_text, toc->region_text.inline_images, targets);
            for (auto& entry : toc->entries) add_text(entry.text, entry.text.inline_images, targets);
        } else if (olvan::common::TableObject* table = object.get_table()) {
            add_text(table->region_text, table->region_text.inline_images, targets);
            for (auto& row : table->cell_texts) {
                for (TextObject& t : row) add_text(t, t.inline_images, targets);
            }
        }
    }
}

void inline_docx_annotation_symbol_controls(olvan::common::Page& page) {
    bool any = false;
    for (const ImageObject& image : page.images) any = any || image.is_annotation;
    if (!any) return;
    // Gathered once for the page. The loop below changes spans and picture lists but adds or
    // removes no text block or line, so these addresses and the line pointers in `spaced` stay
    // good.
    std::vector<DocxAnnotationTextTarget> targets;
    collect_docx_annotation_text_targets(page.objects, targets);
    for (olvan::common::FatObject& frame : page.fat_objects)
        collect_docx_annotation_text_targets(frame.objects, targets);
    for (olvan::common::Section& section : page.sections) {
        for (olvan::common::Column& column : section.columns) {
            collect_docx_annotation_text_targets(column.objects, targets);
        }
    }
    std::vector<TextLine*> spaced;  // lines whose picture has text after it in its own run
    // The index moves on only when a picture stays. After a replacement the erase brings the next
    // picture to the same index.
    std::size_t i = 0;
    while (i < page.images.size()) {
        const ImageObject& source = page.images[i];
        if (!source.is_annotation) {
            ++i;
            continue;
        }
        // Searched afresh for each picture, because an earlier replacement may have changed the
        // spans. A second matching glyph anywhere on the page makes the match ambiguous, and the
        // picture then keeps floating.
        std::optional<SymbolMatch> match;
        bool ambiguous = false;
        for (const DocxAnnotationTextTarget& target : targets) {
            if (target.text == nullptr || target.images == nullptr) continue;
            for (TextLine& line : target.text->lines) {
                for (std::size_t s = 0; s < line.spans.size() && !ambiguous; ++s) {
                    const TextSpan& span = line.spans[s];
                    for (std::size_t k = 0; k < span.chars.size(); ++k) {
                        const Char& ch = span.chars[k];
                        if (!is_placeholder(static_cast<uint32_t>(ch.unicode)) ||
                            !image_covers_glyph(source.rect, ch.box))
                            continue;
                        if (!text_span_has_unique_annotation_placeholder(span, k) || !text_follows(line, s, k))
                            continue;
                        if (match) {
                            ambiguous = true;
                            break;
                        }
                        match = SymbolMatch{target, &line, s, k};
                    }
                }
            }
        }
        if (!match || ambiguous) {
            ++i;
            continue;
        }
        // Trimming works on a copy, so a picture that is refused here or below stays whole in the
        // page's list.
        ImageObject image = source;
        if (!trim_transparent_margins(image, match->line->spans[match->span].chars[match->index].box)) {
            ++i;
            continue;
        }
        // Read before the run is replaced. Text that begins only in a later run does not count
        // here, so it does not mark the line for spacers.
        const TextSpan& placed = match->line->spans[match->span];
        const bool text_after =
            std::any_of(placed.chars.begin() + static_cast<std::ptrdiff_t>(match->index) + 1, placed.chars.end(),
                        [](const Char& c) { return is_visible(static_cast<uint32_t>(c.unicode)); });
        std::vector<TextSpan> replacement;
        if (!build_replacement(*match, image, replacement)) {
            ++i;
            continue;
        }
        image.wrap_type = olvan::common::kWrapInline;
        // Appending comes after build_replacement, which took the list's size as this picture's
        // index. The page's own entry is erased last, since `source` refers to it.
        match->target.images->push_back(std::move(image));
        auto& spans = match->line->spans;
        const auto at = spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(match->span));
        spans.insert(at, std::make_move_iterator(replacement.begin()), std::make_move_iterator(replacement.end()));
        page.images.erase(page.images.begin() + static_cast<std::ptrdiff_t>(i));
        if (text_after && std::find(spaced.begin(), spaced.end(), match->line) == spaced.end())
            spaced.push_back(match->line);
    }
    // Spacers wait until the pictures are placed: rebuilding a line earlier would shift its spans,
    // and a gap could be measured before the picture beside it had arrived. A line with several
    // pictures is listed once and rebuilt once.
    for (TextLine* line : spaced) insert_gap_spacers(*line);
}

}  // namespace quarnel::common
