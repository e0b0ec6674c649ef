// Word's list markers in the line fitting: Wingdings bullets measured in the codes Word draws them
// with, a level's tab dropped where its marker reaches it, and the levels of a list chain fitted
// to the markers the fitting recorded (each level's marker scale and, per block, the indent that
// puts Word's marker where the source drew it).

#include "formats/word/fitting/word_list_markers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "formats/word/fitting/word_list_item_layout.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "lists/list_utils.h"
#include "pdf/pdf_font.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Rect;
using olvan::common::Style;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

// Changes the char codes in place, and the font name decides whether it acts, so a run has to have
// its final font before it comes here. The text is rebuilt just when a code changed, to keep it in
// step with the chars.
void encode_wingdings_marker_metric(TextSpan& span) {
    if (utils::NormalizeFontNameForList(span.style.font_name) != "wingdings") return;
    bool changed = false;
    for (Char& c : span.chars) {
        const auto encoded =
            static_cast<int32_t>(utils::EncodeWingdingsListBulletCodepoint(static_cast<uint32_t>(c.unicode)));
        if (encoded == c.unicode) continue;
        c.unicode = encoded;
        changed = true;
    }
    if (changed) span.rebuild_text();
}

// A marker that reaches the level's tab stop would push the body to the next default stop:
// the level then has no tab of its own.
void fit_docx_list_marker_tab(const ListObject& list, std::size_t i, const TextObject& marker, ListLevelStyle& level,
                              const std::function<const FontInfo*(const TextSpan&)>& marker_face) {
    float sum = 0.0f;
    bool valid = true;
    for (const TextLine& line : marker.lines) {
        for (const TextSpan& span : line.spans) {
            TextSpan copy = span;
            copy.chars.clear();
            // Blanks inside the marker would add to its width and make it seem to reach the tab
            // stop too early. Box, count and text are then rebuilt to match the chars left.
            for (const Char& c : span.chars) {
                if (!quarnel::utils::is_blank_code_point(c.unicode)) copy.chars.push_back(c);
            }
            if (copy.chars.empty()) continue;
            copy.bbox = font::union_of_valid_char_boxes(copy.chars);
            copy.char_count = static_cast<int32_t>(copy.chars.size());
            copy.rebuild_text();
            encode_wingdings_marker_metric(copy);
            // The run is brought to scale 100 without spacing first, so that the level's marker
            // scale is applied once, when the width is added to the sum.
            font::apply_docx_horizontal_metrics(copy, 100, 0.0f, false);
            const FontInfo* face = marker_face ? marker_face(copy) : nullptr;
            bool metrics = false;
            if (face != nullptr) {
                // char_metrics is read under the font scanner's shared metrics lock, held just for
                // this check.
                std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
                metrics = !face->char_metrics.empty();
            }
            if (!metrics) {
                // One run without metrics gives up the whole marker: a partial sum would be too
                // short and could keep a tab that the marker really reaches.
                valid = false;
                break;
            }
            const font::DocxTargetRunGeometry geometry = font::predict_docx_target_run_geometry(
                copy, *face, font::all_glyphs, font::renderer_profile_for_docx_span(copy, false));
            // An unset marker scale (0) is the natural width, not the smallest scale.
            const int32_t scale = font::FontCompensationPolicy::resolve_numbering_scale(level.marker_scale);
            sum += geometry.width * font::effective_docx_horizontal_scale(copy, scale);
        }
        if (!valid) break;
    }
    float tab = resolve_docx_list_item_body_tab_stop(list, i, level);
    if (!valid || !(sum > 0.0f) || !std::isfinite(sum)) return;
    // The farther of the measured stop and the level's own is the one to reach. When neither is
    // positive there is no tab to drop.
    tab = std::max(tab, level.tab_position);
    if (!(tab > 0.0f)) return;
    // A hanging marker starts left of the text indent, otherwise it starts at the first-line
    // indent. With text indent 36, gap 18 and a marker 20 wide, a left marker ends at 38 and
    // reaches a stop at 36; a centred one ends at 28 and keeps the tab; a right one ends at its
    // start, 18.
    const float start = level.text_indent + (level.marker_gap != 0.0f ? -level.marker_gap : level.tab_width);
    float end = start + sum;
    if (level.marker_alignment == olvan::common::kAlignCenter) end = start + sum / 2.0f;
    if (level.marker_alignment == olvan::common::kAlignRight) end = start;
    // Compared in whole twips, 20 to the point, so a difference lost in rounding does not matter:
    // 35.99 and 36 both give 720 and count as reached.
    if (std::isfinite(end) && std::lround(end * 20.0f) >= std::lround(tab * 20.0f)) level.tab_position = 0.0f;
}

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// Ink may stand up to 1 outside the left and top edges. A NaN edge fails the comparisons, so such
// a box is refused.
bool marker_box_usable(const Rect& r) {
    return r.left != r.right && r.right > r.left && r.bottom > r.top && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f;
}

// One recorded marker of a chain level, measured in the face Word draws the level's markers in.
struct MarkerSample {
    ListObject* list = nullptr;
    // Points into the evidence map, which must not change while the samples are in use.
    const ListMarkerGeometryEvidence* evidence = nullptr;
    font::DocxTargetRunGeometry geometry;
    // Carries the style alone, without chars; that is what the effective scale is asked for later.
    TextSpan style_span;
    // The scale the geometry was predicted at, divided out again when the level's final scale is
    // applied.
    double measured_scale = 1.0;
};

// The marker as the chain level writes it: its fonts, flags and size, at scale 100 without
// spacing and with no plan of its own.
TextSpan restyle_marker_from_level(const TextSpan& marker, const ListLevelStyle& level) {
    // A font name the level leaves empty, or a size that is not positive, keeps the marker's own
    // value.
    TextSpan span = marker;
    Style& style = span.style;
    if (!level.font_ascii.empty()) {
        style.font_name = level.font_ascii;
        style.source_font_name = font::FontManager::normalized_font_name(level.font_ascii);
    }
    if (!level.font_east_asia.empty()) {
        style.installed_family = level.font_east_asia;
        style.east_asian_font = level.font_east_asia;
    }
    style.bold = level.bold;
    style.italic = level.italic;
    style.superscript = false;
    style.subscript = false;
    // Word writes the size in whole half points.
    if (level.font_size_half_points > 0.0f) style.font_size = std::floor(level.font_size_half_points) * 0.5f;
    font::apply_docx_horizontal_metrics(span, 100, 0.0f, false);
    font::reset_resolved_font_plan(span);
    // Last, because it looks at the font name set above: a marker moved into Wingdings by its
    // level needs the new codes, one moved out of it does not.
    encode_wingdings_marker_metric(span);
    return span;
}

// Needs at least one value, and takes a copy because nth_element reorders it. With an even count
// the lower middle is the largest value before mid: 10, 12, 18, 30 give (12 + 18) / 2 = 15.
float median_of(std::vector<float> values) {
    const std::size_t n = values.size();
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), mid, values.end());
    if (n % 2 == 1) return *mid;
    const float upper = *mid;
    const float lower = *std::max_element(values.begin(), mid);
    return (lower + upper) * 0.5f;
}

}  // namespace

// Works in three passes: measure each recorded marker in the level's restyled face, work out per
// block how far each marker's anchor stands from the text, then write the indents. Several blocks
// can share the level, so the scale is common to them while the indent is settled block by block.
void fit_docx_list_marker_chain_level(const std::vector<ListObject*>& chain_lists, std::size_t level,
                                      ListLevelStyle& chain_level, const ListMarkerEvidenceMap& evidence,
                                      const std::function<const FontInfo*(const TextSpan&)>& resolve_face) {
    std::vector<MarkerSample> samples;
    for (ListObject* list : chain_lists) {
        if (list == nullptr) continue;
        const auto found = evidence.find(list);
        if (found == evidence.end() || found->second.size() <= level) continue;
        for (const ListMarkerGeometryEvidence& e : found->second[level]) {
            if (!marker_box_usable(e.marker_ink_box) || !std::isfinite(e.text_left)) continue;
            TextSpan span = restyle_marker_from_level(e.marker_span, chain_level);
            const FontInfo* face = resolve_face ? resolve_face(span) : nullptr;
            if (face == nullptr) continue;
            {
                std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
                if (face->char_metrics.empty()) continue;
            }
            const font::DocxTargetRunGeometry geometry = font::predict_docx_target_run_geometry(
                span, *face, font::non_space_glyphs, font::renderer_profile_for_docx_span(span, false));
            const double k = font::effective_docx_horizontal_scale(span, 100);
            const float ink_width = e.marker_ink_box.right - e.marker_ink_box.left;
            const float predicted_ink = geometry.ink_right - geometry.ink_left;
            // Without the extent of the ink, the drawn marker cannot be matched to the predicted
            // one, so the sample is left out and the others still count.
            if (!geometry.has_ink_extent || !positive_finite(ink_width) || !positive_finite(predicted_ink) ||
                !(k > 0.0) || !std::isfinite(k)) {
                continue;
            }
            MarkerSample sample;
            sample.list = list;
            sample.evidence = &e;
            sample.geometry = geometry;
            sample.style_span.style = span.style;
            sample.measured_scale = k;
            samples.push_back(std::move(sample));
        }
    }
    // Nothing has been written up to here, so a level without a usable sample keeps its scale and
    // indents.
    if (samples.empty()) return;

    const int32_t scale = font::FontCompensationPolicy::resolve_numbering_scale(chain_level.marker_scale);
    chain_level.marker_scale = scale;
    // Blocks without a sample of their own get the scale too, so one level looks alike throughout
    // the chain. A block that lacks the level is passed over.
    for (ListObject* list : chain_lists) {
        if (list == nullptr || list->level_styles.size() <= level) continue;
        ListLevelStyle& l = list->level_styles[level];
        l.marker_alignment = chain_level.marker_alignment;
        l.marker_scale = scale;
        l.marker_run_value = chain_level.marker_run_value;
    }

    const auto alignment = chain_level.marker_alignment;
    // Any other alignment has no anchor rule below; the shared scale stays, the indents are left
    // alone.
    if (alignment != olvan::common::kAlignLeft && alignment != olvan::common::kAlignCenter &&
        alignment != olvan::common::kAlignRight) {
        return;
    }
    // Per block: the gaps from where Word puts each marker to where the source starts its text,
    // and the widest marker at the level's final scale and spacing.
    struct BlockMarkers {
        std::vector<float> gaps;
        float width = 0.0f;
    };
    std::map<ListObject*, BlockMarkers> blocks;
    const float spacing = font::FontCompensationPolicy::spacing_points(chain_level.marker_run_value);
    for (const MarkerSample& sample : samples) {
        // Turns the predicted geometry into the final scale: measured at 1.0 and written at 0.9,
        // widths shrink by 0.9. Spacing is added unscaled, so one glyph 10 wide with spacing 0.5
        // advances 0.5 + 9 = 9.5.
        const double r = font::effective_docx_horizontal_scale(sample.style_span, scale) / sample.measured_scale;
        const font::DocxTargetRunGeometry& g = sample.geometry;
        const auto advance = static_cast<float>(g.glyph_count * spacing + g.width * r);
        if (!std::isfinite(advance)) continue;
        const auto ink_left = static_cast<float>(g.ink_left * r);
        // Spacing follows each glyph, so the last inked glyph is pushed right by the spacings
        // before it: two of them at index 2. The left ink edge takes none, while the advance
        // counts one per glyph.
        const auto ink_right = static_cast<float>(g.last_ink_index * spacing + g.ink_right * r);
        if (!std::isfinite(ink_left) || !std::isfinite(ink_right) || !(ink_left < ink_right)) continue;
        const Rect& b = sample.evidence->marker_ink_box;
        // The anchor is the x Word aligns the marker to: its start, middle or end by alignment.
        // Take an advance of 10, ink from 1 to 7 and a source box from 101 to 107: left gives 101
        // - 1 = 100, centre 5 + 104 - 4 = 105, right 107 + 10 - 7 = 110.
        float anchor = b.left - ink_left;
        if (alignment == olvan::common::kAlignCenter) {
            anchor = advance * 0.5f + (b.left + b.right) * 0.5f - (ink_left + ink_right) * 0.5f;
        } else if (alignment == olvan::common::kAlignRight) {
            anchor = b.right + advance - ink_right;
        }
        if (!std::isfinite(anchor)) continue;
        BlockMarkers& block = blocks[sample.list];
        // Positive when the text starts right of the anchor: text at 118 and an anchor at 100 give
        // a hanging indent of 18.
        block.gaps.push_back(sample.evidence->text_left - anchor);
        block.width = std::max(block.width, advance);
    }

    for (ListObject* list : chain_lists) {
        if (list == nullptr || list->level_styles.size() <= level) continue;
        const auto found = blocks.find(list);
        if (found == blocks.end() || found->second.gaps.empty()) continue;
        ListLevelStyle& l = list->level_styles[level];
        // The median keeps one oddly placed marker from moving the indent of the whole block.
        const float hanging = median_of(found->second.gaps);
        if (!(hanging >= 0.0f)) {
            // The text starts left of the marker: Word indents the marker's line instead.
            l.marker_gap = 0.0f;
            // A median of -6 becomes a first-line indent of 6. The level's tab stop is not looked
            // at in this case.
            l.tab_width = -hanging;
            continue;
        }
        // Both values are set before the tab stops are resolved, since
        // resolve_docx_list_item_body_tab_stop reads them from this level; with the old ones the
        // stop would be measured from the wrong start.
        l.marker_gap = hanging;
        l.tab_width = 0.0f;
        const float width = found->second.width;
        if (!std::isfinite(width)) continue;
        float tab = l.tab_position;
        for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
            // Items without a record, or with a negative level, count as belonging to this level,
            // so their stops are weighed too.
            const bool own_level = i >= list->item_infos.size() || list->item_infos[i].level < 0 ||
                                   static_cast<std::size_t>(list->item_infos[i].level) == level;
            if (own_level) tab = std::max(tab, resolve_docx_list_item_body_tab_stop(*list, i, l));
        }
        if (!(tab > 0.0f) || !positive_finite(width)) continue;
        // A hanging indent of exactly 0 takes the second branch, where the tab width was just set
        // to 0, so the marker starts at the text indent. From there a left marker adds its full
        // width, a centred one half, a right one nothing.
        float end = l.marker_gap != 0.0f ? l.text_indent - l.marker_gap : l.text_indent + l.tab_width;
        if (alignment == olvan::common::kAlignCenter) {
            end += width * 0.5f;
        } else if (alignment != olvan::common::kAlignRight) {
            end += width;
        }
        // A marker that runs into the tab stop (in whole twips) leaves Word no tab after it.
        if (std::isfinite(end) && std::lround(end * 20.0f) >= std::lround(tab * 20.0f)) l.tab_position = 0.0f;
    }
}

}  // namespace quarnel::core
