#include "composition/page_line_fitting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "composition/page_layout.h"
#include "composition/page_layout_steps.h"
#include "composition/text_flow.h"
#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "layout/algorithm.h"
#include "layout/text_block_utils.h"
#include "model/catalogue.h"
#include "model/list.h"
#include "model/page.h"
#include "model/page_object.h"
#include "model/table.h"
#include "paragraphs/text_parser.h"
#include "pdf/pdf_text_utils.h"
#include "utils/script_classifier.h"

namespace quarnel::core {

using font::finite_rect;
using font::ParagraphContext;
using font::SpanFaceResolver;
using font::union_of;
using font::usable_box;
using olvan::common::CatalogueObject;
using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::FontInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Style;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// A marker char that draws something.
bool is_visible_marker_char(int32_t cp) {
    return !(cp == 0 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x20 || cp == 0xA0 || cp == 0x200B ||
             cp == 0x3000 || cp == 0xFEFF);
}

// The marker draws something.
bool has_visible_marker_char(const TextObject& marker) {
    for (const TextLine& line : marker.lines) {
        for (const TextSpan& span : line.spans) {
            for (const Char& c : span.chars) {
                if (is_visible_marker_char(c.unicode)) return true;
            }
        }
    }
    return false;
}

// Some line of the text but its last ends without a forced break: the reader wraps the text.
bool text_wraps(const TextObject& text) {
    return !text.lines.empty() &&
           std::any_of(text.lines.begin(), text.lines.end() - 1, [](const TextLine& l) { return !l.is_line_break; });
}

bool text_has_recognised_span(const TextObject& text) {
    for (const TextLine& line : text.lines) {
        for (const TextSpan& span : line.spans) {
            if (span.is_recognised_text()) return true;
        }
    }
    return false;
}

class PageWalk {
public:
    PageWalk(Page& page, const PageFittingOptions& options, const SpanFaceResolver& resolve_face)
        : page_(page), options_(options), resolve_face_(resolve_face) {
        line_options_.word = options.word;
        line_options_.phases = steps().line_fitting_phases();
        line_options_.resolve_measure_face = options.resolve_measure_face;
        line_options_.resolve_source_face = options.resolve_source_face;
        line_options_.word_gap_spacing = options.word_gap_spacing;
        line_options_.punctuation_hangs = options.punctuation_hangs;
        line_options_.document_pair_scales = options.document_pair_scales;
        line_options_.single_run_pair_scales_everywhere = options.single_run_pair_scales_everywhere;
        line_options_.single_line_own_scales = options.single_line_own_scales;
        line_options_.runs_fill_room_to_next = options.runs_fill_room_to_next;
        tab_measure_.measure = options.measure_rendered_width;
    }

    void run() {
        first_walk();
        if (options_.word) second_walk();
        if (options_.word) space_flow_lines();
    }

private:
    static Rect frame_object_box(const FatObject& frame, const PageObject& block) {
        const Rect& r = block.rect;
        const bool valid = r.left != r.right && r.right > r.left && r.bottom > r.top &&
                           std::min(r.left, r.right) >= -1.0f && r.top >= -1.0f;
        return valid ? r : frame.outer_rect;
    }

    static Rect band_box(const std::vector<PageObject>& band) {
        Rect box{};
        for (const PageObject& block : band) {
            if (!box.is_valid()) {
                box = block.rect;
            } else if (block.rect.is_valid()) {
                box = union_of(box, block.rect);
            }
        }
        return box;
    }

    void first_walk() {
        for (auto& section : page_.sections) {
            for (auto& column : section.columns) {
                ParagraphContext context;
                context.available_width = column.rect.right - column.rect.left;
                context.column_count = static_cast<int32_t>(section.columns.size());
                // Word: the right spaces of the column's flow texts against the column.
                if (options_.word) steps().refresh_flow_right_space_to_column(column.rect, column.objects);
                for (PageObject& block : column.objects) fit_object(block, column.rect, context);
            }
        }
        for (FatObject& frame : page_.fat_objects) fit_frame(frame);
        const Rect page_box{0.0f, 0.0f, page_.width, page_.height};
        for (PageObject& block : page_.objects) {
            ParagraphContext context;
            context.available_width = page_.width;
            fit_object(block, page_box, context);
        }
        for (auto* band : {&page_.headers, &page_.footers}) {
            const Rect box = band_box(*band);
            ParagraphContext context;
            context.available_width = page_.width;
            context.in_header_footer = true;
            for (PageObject& block : *band) fit_object(block, box, context);
        }
    }

    // Word: the flow paragraphs of the columns and frames, list item bodies included, take the
    // line pitch of their source lines now that their fonts are fitted; a paragraph standing in
    // a box of its own in a frame took the spacing of a frame in its follow-up instead.
    void space_flow_lines() {
        auto apply = [this](PageObject& block) {
            if (TextObject* text = block.get_text(); text != nullptr && !frame_spaced_.contains(text))
                steps().apply_line_spacing_after_font_metrics(text, &page_.paths, true);
            if (ListObject* list = block.get_list()) steps().apply_list_line_spacing_after_font_metrics(list);
        };
        for (auto& section : page_.sections) {
            for (auto& column : section.columns) {
                for (PageObject& block : column.objects) apply(block);
            }
        }
        for (FatObject& frame : page_.fat_objects) {
            for (PageObject& block : frame.objects) apply(block);
        }
    }

    void fit_frame(FatObject& frame) {
        ParagraphContext context;
        context.in_text_frame = true;
        context.available_width = frame.outer_rect.right - frame.outer_rect.left;
        if (!frame.is_single_column) {
            for (PageObject& block : frame.objects) {
                const Rect box = frame_object_box(frame, block);
                ParagraphContext own = context;
                own.available_width = box.right - box.left;
                // Each text stands in a frame of its own box, which the writer widens by its
                // slack when Word wraps the text.
                own.frame_wrap_slack = font::kDocxWrappingFrameSlack;
                fit_object(block, box, own);
                if (ListObject* list = block.get_list())
                    steps().after_boxed_list_fitted(*list, options_.measure_rendered_width);
            }
            return;
        }
        // A single-column text frame: every object in the frame's box; the format may widen the
        // frame to the width its source lines need, or their fitted width when that is wider.
        in_single_column_frame_ = true;
        fit_single_column_frame(frame, context);
        in_single_column_frame_ = false;
    }

    void fit_single_column_frame(FatObject& frame, const ParagraphContext& context) {
        const float source_width = steps().single_column_frame_source_width(frame, options_.resolve_source_face);
        for (PageObject& block : frame.objects) fit_object(block, frame.outer_rect, context);
        steps().after_single_column_frame_fitted(frame, source_width, options_.measure_rendered_width);
    }

    void apply_names(TextObject& text) const {
        if (options_.preferred_family.empty()) return;
        for (TextLine& line : text.lines) {
            for (TextSpan& span : line.spans) {
                span.style.font_name = options_.preferred_family;
                span.style.installed_family = options_.preferred_family;
                span.style.source_font_name = options_.preferred_key;
            }
        }
    }

    // The format's tab-stop analysis of a text, measured with the fitted fonts: on the first walk
    // the spans that hide a tab gap are split; recognised runs take tab gaps only where
    // `allow_ocr_tab_gaps` (bands, lists and table-of-contents entries).
    void tab_stops(const Rect& box, TextObject& text, bool allow_ocr_tab_gaps, bool first_walk = true,
                   bool table_cell = false) const {
        steps().refresh_tab_stops(box, text, allow_ocr_tab_gaps, first_walk, table_cell);
    }

    // The lines of one block into `box`: recognised lines are parted into their visual rows
    // (not for searchable PDF, whose rows stay as read), the format joins the lines that flow on;
    // a one-line block is cleaned up; Word writes symbol bullets as Unicode bullets and
    // builds inline fractions; a block of recognised lines goes to the fitting of recognised
    // text, any other to the fitting of its runs.
    void core(TextObject& text, const Rect& box, const ParagraphContext& context) const {
        std::vector<TextLine>& lines = text.lines;
        if (!options_.searchable_pdf) utils::PDFUtils::restore_horizontal_ocr_visual_lines(lines);
        steps().join_flowing_lines(lines);
        font::clean_single_line_block(lines);
        steps().separate_touching_words(lines);
        steps().normalize_symbol_bullets(lines);
        if (!(context.in_table_cell && options_.cell_fractions_as_runs)) steps().build_inline_fractions(lines);
        if (!lines.empty() && utils::is_ocr_source_block(lines)) {
            font::RecognisedFittingInputs inputs;
            inputs.kind = options_.word             ? font::OcrOutputKind::word
                          : options_.searchable_pdf ? font::OcrOutputKind::searchable_pdf
                                                    : font::OcrOutputKind::other;
            inputs.plan = options_.ocr_plan;
            inputs.geometry = options_.ocr_geometry;
            inputs.document_sizes = options_.ocr_document_sizes;
            inputs.phases = line_options_.phases;
            font::fit_recognised_block_lines(lines, box, context, inputs, &text.left_indent, &text.right_indent);
            return;
        }
        if (options_.fit_run_metrics) {
            font::fit_block_lines(lines, box, context, line_options_, resolve_face_, &text.left_indent,
                                  &text.right_indent);
        }
        steps().after_lines_fitted(lines);
    }

    // Word: the room the text after a last-line tab needs in the fitted fonts. A text in a
    // floating frame has none to take: a paragraph standing in a box of its own takes the line
    // spacing of a frame, a one-line box is widened to the width its text needs in the fitted
    // fonts (the writer adds its own slack), and the box sits on its source baseline. The texts of a single-column
    // frame flow down the frame and are spaced with the page's flow; entries, cells and list items keep the spacing
    // their own passes give them.
    void follow_up(TextObject& text, const Rect& box, const ParagraphContext& incoming, bool paragraph = false) {
        if (!options_.word) return;
        if (incoming.in_text_frame) {
            if (paragraph && !in_single_column_frame_) {
                // A text whose lines all end in forced breaks (one line, say) gets the width it
                // needs in the Word fonts; a wrapping text keeps its source box, as more room
                // would let a line take in the first word of the next, and so does a justified
                // text of several lines (the reader spreads its broken lines over the frame).
                const bool wraps = text_wraps(text);
                const bool spread = text.lines.size() > 1 && text.horizontal_alignment == olvan::common::kAlignJustify;
                const float required =
                    !text.lines.empty() && !wraps && !spread
                        ? steps().text_frame_required_width_after_font_metrics(text, options_.measure_rendered_width)
                        : 0.0f;
                steps().apply_text_frame_line_spacing_after_font_metrics(&text, required);
                frame_spaced_.insert(&text);
            }
            return;
        }
        steps().apply_terminal_tab_capacity_after_font_metrics(&text, box, tab_measure_);
    }

    void fit_object(PageObject& block, const Rect& box, const ParagraphContext& incoming) {
        const int32_t type = static_cast<int32_t>(block.type);
        const bool band_type = block.type == olvan::common::kHeader || block.type == olvan::common::kFooter;
        if (TextObject* text = block.get_text()) {
            apply_names(*text);
            tab_stops(box, *text, band_type || incoming.in_header_footer);
            ParagraphContext context = incoming;
            context.alignment = static_cast<int32_t>(text->horizontal_alignment);
            context.object_type = type;
            if (band_type) context.in_header_footer = true;
            // A text in a frame box of its own is written from the box's edges: its left and right
            // indents go, its first-line or hanging indent stays.
            const bool boxed = incoming.frame_wrap_slack > 0.0f;
            paragraph_fitting_indents(boxed ? 0.0f : text->left_indent, text->first_line_indent, text->hanging_indent,
                                      context);
            core(*text, box, context);
            follow_up(*text, box, incoming, true);
        }
        if (ListObject* list = block.get_list()) fit_list(*list, box, incoming);
        if (CatalogueObject* catalogue = block.get_catalogue()) {
            for (auto& entry : catalogue->entries) {
                apply_names(entry.text);
                tab_stops(box, entry.text, true);
                ParagraphContext context;
                context.available_width = box.right - box.left;
                context.in_catalogue = true;
                context.column_count = incoming.column_count;
                core(entry.text, box, context);
                follow_up(entry.text, box, incoming);
            }
        }
        if (TableObject* table = block.get_table()) fit_table(*table, incoming);
    }

    void fit_table(TableObject& table, const ParagraphContext& incoming) {
        // Cells are read through their recorded positions; a text list longer than the
        // positions (or the reverse) fits only the cells both know.
        const std::size_t cells = std::min(table.cell_texts.size(), table.cell_positions.size());
        for (std::size_t k = 0; k < cells; ++k) {
            const auto& [position, cell] = table.cell_positions[k];
            std::vector<TextObject>& texts = table.cell_texts[k];
            const Rect box = steps().cell_fitting_box(table, position, cell);
            // Font sizes that fit the cell.
            steps().fit_cell_text_sizes(box, texts, position.start_row == position.end_row);
            for (TextObject& text : texts) {
                apply_names(text);
                tab_stops(box, text, false, true, true);
                ParagraphContext context;
                context.alignment = static_cast<int32_t>(text.horizontal_alignment);
                context.available_width = box.right - box.left;
                context.source_cell_width = cell.right - cell.left;
                context.in_table_cell = true;
                context.column_count = incoming.column_count;
                core(text, box, context);
                follow_up(text, box, incoming);
            }
            // The line heights of the cell's texts in its own rectangle.
            steps().set_cell_line_heights(cell, texts, position.start_row == position.end_row);
        }
    }

    static int32_t item_level(const ListObject& list, std::size_t i) {
        if (list.level_styles.empty()) return 0;
        int32_t v = i < list.item_infos.size() ? list.item_infos[i].effective_level() : 0;
        return std::clamp(v, 0, static_cast<int32_t>(list.level_styles.size()) - 1);
    }

    void fit_list(ListObject& list, const Rect& box, const ParagraphContext& incoming) {
        list.item_marker_styles.clear();
        list.item_marker_styles.resize(list.marker_texts.size());
        const bool has_levels = !list.level_styles.empty();
        std::vector<bool> seen_levels(list.level_styles.size(), false);
        for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
            TextObject& body = list.item_texts[i];
            // A list may hold fewer markers than bodies: the marker steps run only where one exists.
            TextObject* marker = i < list.marker_texts.size() ? &list.marker_texts[i] : nullptr;
            const int32_t level = item_level(list, i);
            ListLevelStyle* level_style = has_levels ? &list.level_styles[static_cast<std::size_t>(level)] : nullptr;

            apply_names(body);
            tab_stops(box, body, true);
            ParagraphContext body_context = incoming;
            body_context.is_list_body = true;
            // In a frame the body's indents follow its marker only when the list is laid out
            // for export: its lines' room is not known here.
            body_context.frame_wrap_slack = 0.0f;
            body_context.alignment = static_cast<int32_t>(body.horizontal_alignment);
            body_context.object_type = static_cast<int32_t>(list.type);
            float indent =
                std::max(level_style ? level_style->text_indent : body.left_indent + body.hanging_indent, 0.0f);
            indent = steps().list_body_fitting_indent(body, marker, indent);
            body_context.first_line_indent = indent;
            body_context.continuation_indent = indent;
            core(body, box, body_context);
            follow_up(body, box, incoming);
            if (marker == nullptr) continue;

            const TextSpan* styled = nullptr;
            for (const TextLine& line : body.lines) {
                for (const TextSpan& span : line.spans) {
                    if (!span.text.empty() && !span.chars.empty()) {
                        styled = &span;
                        break;
                    }
                }
                if (styled != nullptr) break;
            }
            // A recognised marker takes the style of its body's first run.
            bool restyled = false;
            if (!marker->lines.empty() && !marker->lines.front().spans.empty() &&
                marker->lines.front().spans.front().is_ocr && !body.lines.empty() &&
                !body.lines.front().spans.empty()) {
                const Style style = body.lines.front().spans.front().style;
                for (TextLine& line : marker->lines) {
                    for (TextSpan& span : line.spans) span.style = style;
                }
                restyled = true;
            }
            apply_names(*marker);
            const bool visible = has_visible_marker_char(*marker);
            // Its body's fonts, for a numbered marker that was restyled; the format sees the
            // marker as the source shows it first.
            const bool bullet = level_style != nullptr && level_style->num_fmt == olvan::common::kNumFmtBullet;
            if (restyled && styled != nullptr && !bullet) {
                if (visible && level_style != nullptr)
                    steps().note_list_marker(list, static_cast<std::size_t>(level), *marker,
                                             box.left + level_style->text_indent);
                for (TextLine& line : marker->lines) {
                    for (TextSpan& span : line.spans) {
                        span.style.font_name = styled->style.font_name;
                        span.style.installed_family = styled->style.installed_family;
                        span.style.source_font_name = styled->style.source_font_name;
                        span.style.east_asian_font = styled->style.east_asian_font;
                        span.style.complex_script_font = styled->style.complex_script_font;
                        span.style.font_hint = styled->style.font_hint;
                        font::reset_resolved_font_plan(span);
                    }
                }
            }

            // The marker is fitted between its own left edge and where the body's text starts.
            ParagraphContext marker_context = incoming;
            marker_context.is_list_marker = true;
            marker_context.object_type = static_cast<int32_t>(list.type);
            Rect marker_box = box;
            if (!body.lines.empty() && !marker->lines.empty() && !marker->lines.front().spans.empty()) {
                const TextLine& first = body.lines.front();
                float x = first.bbox.left;
                bool found = false;
                for (const TextSpan& span : first.spans) {
                    for (const Char& c : span.chars) {
                        if (!is_visible_marker_char(c.unicode) || !c.box.is_valid()) continue;
                        x = std::isfinite(c.origin.x) ? c.origin.x : c.box.left;
                        found = true;
                        break;
                    }
                    if (found) break;
                }
                Rect glyphs{};
                bool any = false;
                for (const TextLine& line : marker->lines) {
                    for (const TextSpan& span : line.spans) {
                        for (const Char& c : span.chars) {
                            if (!usable_box(c.box)) continue;
                            glyphs = any ? union_of(glyphs, c.box) : c.box;
                            any = true;
                        }
                    }
                }
                const float m = any ? glyphs.left : marker->rect.left;
                if (std::isfinite(x - m) && x - m > 0.0f) {
                    marker_context.available_width = x - m;
                    marker_box.left = m;
                    marker_box.right = x;
                }
            }
            core(*marker, marker_box, marker_context);

            if (!visible || !has_levels) {
                follow_up(*marker, marker_box, incoming);
                continue;
            }
            list.item_marker_styles[i] = *level_style;
            restyle_level_from_marker(list, i, *marker, level, seen_levels);

            if (level_style->tab_position > 0.0f)
                steps().fit_list_marker_tab(list, i, *marker, *level_style, options_.resolve_marker_face);

            follow_up(*marker, marker_box, incoming);
        }
    }

    // The item's level style, and the list's level the first time it is met, take the marker's
    // own run style: its first visible run, the East Asian font of its first East Asian glyph,
    // and scale 100 when the marker mixes fonts.
    static void restyle_level_from_marker(ListObject& list, std::size_t i, const TextObject& marker, int32_t level,
                                          std::vector<bool>& seen_levels) {
        const TextSpan* visible = nullptr;
        const TextSpan* east_asian = nullptr;
        std::vector<std::string> fonts;
        for (const TextLine& line : marker.lines) {
            for (const TextSpan& span : line.spans) {
                bool any = false;
                for (const Char& c : span.chars) {
                    if (!is_visible_marker_char(c.unicode)) continue;
                    any = true;
                    if (east_asian == nullptr &&
                        utils::classify_sw_script_codepoint(static_cast<std::uint32_t>(c.unicode)) == 1)
                        east_asian = &span;
                }
                if (!any) continue;
                if (visible == nullptr) visible = &span;
                if (std::find(fonts.begin(), fonts.end(), span.style.font_name) == fonts.end()) {
                    fonts.push_back(span.style.font_name);
                }
            }
        }
        if (visible == nullptr) return;
        const auto at = static_cast<std::size_t>(level);
        const olvan::common::LevelNumFmt fmt = list.level_styles[at].num_fmt;
        const Style* east = east_asian != nullptr ? &east_asian->style : nullptr;
        apply_docx_list_marker_run_style(visible->style, fmt, list.item_marker_styles[i], fonts.size() > 1, east);
        if (!seen_levels[at]) {
            apply_docx_list_marker_run_style(visible->style, fmt, list.level_styles[at], fonts.size() > 1, east);
            seen_levels[at] = true;
        }
    }

    // Recognised text is measured again for its tab stops once the whole page is fitted.
    void refresh_text(TextObject& text, const Rect& box, bool allow_ocr_tab_gaps, bool table_cell = false) const {
        if (text_has_recognised_span(text)) tab_stops(box, text, allow_ocr_tab_gaps, false, table_cell);
    }

    void refresh_object(PageObject& block, const Rect& box, bool in_band) const {
        const bool band_type = block.type == olvan::common::kHeader || block.type == olvan::common::kFooter;
        if (TextObject* text = block.get_text()) refresh_text(*text, box, band_type || in_band);
        if (ListObject* list = block.get_list()) {
            for (TextObject& body : list->item_texts) refresh_text(body, box, true);
        }
        if (CatalogueObject* catalogue = block.get_catalogue()) {
            for (auto& entry : catalogue->entries) refresh_text(entry.text, box, true);
        }
        if (TableObject* table = block.get_table()) {
            const std::size_t cells = std::min(table->cell_texts.size(), table->cell_positions.size());
            for (std::size_t k = 0; k < cells; ++k) {
                for (TextObject& text : table->cell_texts[k])
                    refresh_text(text, table->cell_positions[k].second, false, true);
            }
        }
    }

    void second_walk() {
        for (auto& section : page_.sections) {
            for (auto& column : section.columns) {
                for (PageObject& block : column.objects) refresh_object(block, column.rect, false);
            }
        }
        for (FatObject& frame : page_.fat_objects) {
            for (PageObject& block : frame.objects) {
                refresh_object(block, frame.is_single_column ? frame.outer_rect : frame_object_box(frame, block),
                               false);
            }
        }
        const Rect page_box{0.0f, 0.0f, page_.width, page_.height};
        for (PageObject& block : page_.objects) refresh_object(block, page_box, false);
        for (auto* band : {&page_.headers, &page_.footers}) {
            const Rect box = band_box(*band);
            for (PageObject& block : *band) refresh_object(block, box, true);
        }
    }

    // The format's steps after the fonts are frozen (those that change nothing when it has none).
    const PageLayoutSteps& steps() const {
        static const PageLayoutSteps none;
        return options_.layout_steps != nullptr ? *options_.layout_steps : none;
    }

    Page& page_;
    const PageFittingOptions& options_;
    const SpanFaceResolver& resolve_face_;
    font::LineFittingOptions line_options_;
    DocxTabAdvancePredictor tab_measure_;
    bool in_single_column_frame_ = false;
    // Word: the paragraphs that took the line spacing of a frame.
    std::set<const TextObject*> frame_spaced_;
};

}  // namespace

void paragraph_fitting_indents(float left, float first_line, float hanging, ParagraphContext& context) {
    float x = left;
    if (first_line < 0.0f) {
        x = left - first_line;
    } else if (hanging > 0.0f) {
        x = left + hanging;
    }
    context.continuation_indent = std::max(x, 0.0f);
    context.first_line_indent = std::max(std::max(first_line, 0.0f) + x - std::max(hanging, 0.0f), 0.0f);
    if (!std::isfinite(context.continuation_indent)) context.continuation_indent = 0.0f;
    if (!std::isfinite(context.first_line_indent)) context.first_line_indent = 0.0f;
}

void apply_docx_list_marker_run_style(const Style& marker_style, olvan::common::LevelNumFmt num_fmt,
                                      ListLevelStyle& level, bool force_unit_scale, const Style* east_asia_style) {
    const bool bullet = num_fmt == olvan::common::kNumFmtBullet;
    std::string font = marker_style.font_name;
    if (bullet && font == "Symbol") font = "Arial";
    level.bold = marker_style.bold;
    level.italic = marker_style.italic;
    level.underline = marker_style.underline;
    level.strike_out = marker_style.strike_out;
    level.font_size_half_points = marker_style.font_size * 2.0f;
    level.font_hint = marker_style.font_hint;
    level.text_color = marker_style.text_color;
    level.font_ascii = font;
    level.font_h_ansi = font;
    level.font_cs = font;
    const Style& east = east_asia_style != nullptr ? *east_asia_style : marker_style;
    if (!east.installed_family.empty()) {
        level.font_east_asia = east.installed_family;
    } else {
        level.font_east_asia = east_asia_style != nullptr ? east_asia_style->font_name : font;
    }
    level.marker_scale = bullet || force_unit_scale
                             ? 100
                             : font::FontCompensationPolicy::resolve_numbering_scale(marker_style.horizontal_scale);
    level.marker_run_value = 0;
    level.has_marker_style = true;
}

void fit_page_text_lines(Page& page, const PageFittingOptions& options, const SpanFaceResolver& resolve_face) {
    PageWalk(page, options, resolve_face).run();
}

}  // namespace quarnel::core
