// Paragraph blocks from region lines, and the layout of one paragraph in its column.

#include "paragraphs/text_parser.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/algorithm.h"
#include "layout/align_utils.h"
#include "layout/text_block_utils.h"
#include "paragraphs/page_layout.h"
#include "paragraphs/text_parser_internal.h"
#include "utils/string_utils.h"

namespace quarnel::core {

using olvan::common::AlignmentType;
using olvan::common::LayoutNeeds;
using olvan::common::Object;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace text_parser_detail {

// Builds paragraph blocks from region lines and later lays each block out in its column. The
// layout path cleans the lines, measures the space before, settles the alignment, stores the
// indents, and then looks for tab stops and line breaks. Each step reads what the earlier ones
// stored in the same TextObject, so their order matters. Word flow, sheet cells and recognised
// text each change the choice of alignment.
Rect union_of_line_rects(const std::vector<TextLine>& lines) {
    Rect r;
    for (const TextLine& line : lines) r.union_rect(line.bbox, false);
    return r;
}

}  // namespace text_parser_detail

bool TextParser::parse(const Object& region, olvan::common::Page& page, std::vector<TextLine>& lines) {
    return parse(region, page.objects, lines);
}

bool TextParser::parse(const Object& region, std::vector<PageObject>& objects, std::vector<TextLine>& lines) {
    TextObject block;
    block.number = region.number;
    block.confidence = region.confidence;
    block.type = region.type;
    // Alignment stays undecided here; parse_horizontal_layout settles it once the column is known.
    block.horizontal_alignment = olvan::common::kAlignNone;
    block.vertical_alignment = olvan::common::kAlignNone;
    block.lines = std::move(lines);
    // A moved-from vector has unspecified content, so the clear is what guarantees the caller an
    // empty one.
    lines.clear();
    if (region.type == olvan::common::kUnorderedList || region.type == olvan::common::kFormula) {
        block.rect = region.rect;
    } else {
        block.rect = text_parser_detail::union_of_line_rects(block.lines);
    }
    // Reads block.rect, so it has to come before the block is moved into the object's content.
    PageObject object(olvan::common::kParagraph, block.rect, region.confidence, region.number);
    object.content = std::make_unique<TextObject>(std::move(block));
    object.type = region.type;
    objects.push_back(std::move(object));
    return true;
}

namespace {

bool has_ocr_span(const TextLine& line) {
    return std::any_of(line.spans.begin(), line.spans.end(), [](const TextSpan& s) { return s.is_recognised_text(); });
}

}  // namespace

bool TextParser::is_single_visual_row(const TextObject& text) {
    if (text.lines.size() != 1 || !text.rect.is_valid()) return false;
    const float h = utils::resolve_dominant_metric_single_line_height(text);
    // Without a known line height the single line is taken at its word.
    if (h <= 0.0f) return true;
    const Rect& measured = text.lines[0].bbox.is_valid() ? text.lines[0].bbox : text.rect;
    // The fixed 4 points decide for small text and the factor for larger text: h 5 allows a height
    // of 9, h 10 allows 16.
    return std::max(h + 4.0f, 1.6f * h) >= measured.bottom - measured.top;
}

void TextParser::process_layout(const Rect& column, float previous_bottom, const LayoutNeeds& needs, TextObject* text,
                                bool table_cell) {
    if (!text) return;
    bool clean = true;
    if (needs.word_flow) {
        // A raised or lowered run set as its own line shares the band of its row but is a row of
        // its own: Word keeps such lines apart.
        const auto& lines = text->lines;
        for (size_t i = 0; i < lines.size() && clean; ++i) {
            if (!lines[i].is_horizon || !lines[i].bbox.is_valid()) continue;
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (!lines[j].is_horizon || !lines[j].bbox.is_valid()) continue;
                // The pair shares a band by its boxes but is not one visual row, so cleanup is
                // skipped for the whole paragraph; one such pair is enough.
                if (utils::QELAlgorithm::is_same_line(lines[i].bbox, lines[j].bbox, true) &&
                    !text_parser_detail::is_same_visual_line(lines[i], lines[j])) {
                    clean = false;
                    break;
                }
            }
        }
    }
    if (clean) text->cleanup(false);
    // Recognised text is laid out even when the format asks for no geometry. Other text leaves
    // here with its cleaned lines and its old indents and spacing.
    if (!needs.paragraph_geometry && std::none_of(text->lines.begin(), text->lines.end(), has_ocr_span)) return;
    // Must be set before the line spacing step, which adds to it and may move part of it into the
    // spacing.
    text->space_before = std::max(0.0f, text->rect.top - previous_bottom);
    parse_horizontal_layout(column, needs, text, table_cell);
    if (!needs.word_flow) ParagraphLayoutSteps::resolve_paragraph_line_spacing(text, needs);
}

namespace {

// Smallest glyph origin of the block (codes other than NUL, TAB, LF, CR with a valid box), else
// the block's left edge.
float visible_left_of(const TextObject& text) {
    float best = std::numeric_limits<float>::infinity();
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            for (const auto& c : span.chars) {
                // An ordinary space is not skipped here, so the origin of a leading blank can set
                // the left edge; visible_right_of passes over blanks.
                if (c.unicode == 0 || c.unicode == 0x09 || c.unicode == 0x0A || c.unicode == 0x0D) continue;
                if (!c.box.is_valid() || !std::isfinite(c.origin.x)) continue;
                best = std::min(best, c.origin.x);
            }
        }
    }
    return std::isfinite(best) ? best : text.rect.left;
}

// Largest loose right edge of the visible chars of unrotated left-to-right text; minus infinity
// when there is none.
float visible_right_of(const TextObject& text) {
    // The caller passes this on unchecked. apply_paragraph_layout_evidence takes the larger of it
    // and the block's right edge, so minus infinity gives way there.
    float best = -std::numeric_limits<float>::infinity();
    for (const TextLine& line : text.lines) {
        if (line.angle != 0.0f) continue;
        for (const TextSpan& span : line.spans) {
            if (span.direction != 1) continue;
            for (const auto& c : span.chars) {
                if (utils::is_blank_code_point(c.unicode)) continue;
                if (!c.box.is_valid() || !std::isfinite(c.loose_right)) continue;
                best = std::max(best, c.loose_right);
            }
        }
    }
    return best;
}

}  // namespace

void TextParser::parse_horizontal_layout(const Rect& column, const LayoutNeeds& needs, TextObject* text,
                                         bool table_cell) {
    if (!text || text->lines.empty()) return;
    const bool word = needs.word_flow;
    utils::AlignSettings settings;
    utils::AlignmentDecision decision;
    if (needs.sheet_cells) {
        settings.zone_centre_band = 1.0f / 6.0f;
        settings.zone_single_line_by_cell = true;
        decision = utils::parse_alignment_three_zone(column, *text, settings, table_cell);
    } else {
        decision = utils::parse_alignment_optimized(column, *text, settings, table_cell);
    }
    // Kept apart from the working value because the tab stop test below needs the classifier's own
    // answer, after the overrides and after an undecided alignment has been stored as left.
    const AlignmentType classified = decision.alignment;
    AlignmentType alignment = classified;

    // Word: a single row pushed against the right edge with a wide free margin on the left. A
    // row whose cells stand at tab stops keeps them only when set from the left.
    if (word && alignment == olvan::common::kAlignLeft && text->tab_stops.empty() &&
        text->type != olvan::common::kOrderedList && text->type != olvan::common::kUnorderedList &&
        is_single_visual_row(*text) && text->rect.is_valid()) {
        const float w = text->rect.right - text->rect.left;
        const float cw = std::max(1.0f, column.right - column.left);
        const float gap_r = std::max(0.0f, column.right - text->rect.right);
        const float gap_l = std::max(0.0f, text->rect.left - column.left);
        // In a column from 0 to 500, a row from 380 to 490 has gap_r 10 and gap_l 380 and becomes
        // right aligned. A row from 60 to 460 has gap_r 40 and gap_l 60; it misses the last test,
        // which asks for 84, and stays left.
        if (w > 0.0f && w <= 0.92f * cw && gap_r <= std::max(6.0f, 0.09f * cw) &&
            gap_l >= std::max(24.0f, 0.12f * cw) && gap_l >= 2.0f * gap_r + 4.0f) {
            alignment = olvan::common::kAlignRight;
        }
    }

    const bool has_ocr_line = std::any_of(text->lines.begin(), text->lines.end(), has_ocr_span);
    // Word: a "centred" recognised paragraph whose lines wrap naturally is justified text.
    if (word && has_ocr_line && alignment == olvan::common::kAlignCenter && text->lines.size() >= 2) {
        for (size_t i = 0; i + 1 < text->lines.size(); ++i) {
            // One boundary that had to wrap is enough to turn the whole paragraph into justified
            // text.
            if (text_parser_detail::source_boundary_requires_natural_wrap(text->lines[i], text->lines[i + 1], column)) {
                alignment = olvan::common::kAlignJustify;
                break;
            }
        }
    }

    // Runs after both overrides so that the indents match the final alignment.
    const utils::IndentResult indents = utils::QelAlignUtils::compute_indents(*text, alignment, settings);
    const AlignmentType vertical = utils::compute_vertical_alignment(column, text);
    // The visible edges replace the measured spaces only for word flow with valid rects.
    // has_ocr_line serves as clear_centred_spaces, so a single centred line of recognised text
    // loses its side indents in Word.
    ParagraphLayoutSteps::apply_paragraph_layout_evidence(
        column, needs, alignment, vertical, decision.left_space, decision.right_space, indents.first_line_indent,
        indents.hanging_indent, visible_left_of(*text), visible_right_of(*text), decision.fills_width, has_ocr_line,
        text);

    const AlignmentType stored = text->horizontal_alignment;
    const bool one_line = text->lines.size() == 1;
    // Read from the stored value, where undecided has become left. Several lines of undecided
    // alignment get no tab search, while a single one does; centred, right-aligned and multi-line
    // justified text is passed over as well.
    if ((stored == olvan::common::kAlignJustify && one_line) ||
        (stored == olvan::common::kAlignLeft && (classified != olvan::common::kAlignNone || one_line))) {
        parse_tab_stop(column, needs, text, nullptr, true, true, table_cell);
    }
    // Comes last because the break rule depends on the horizontal alignment stored above.
    parse_line_break(column, needs, text, table_cell);
}

}  // namespace quarnel::core
