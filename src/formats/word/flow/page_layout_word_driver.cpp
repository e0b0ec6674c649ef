// The Word steps of the page layout: what the driver, the column and frame layout and the line
// fitting run for Word at their places (`WordPageLayoutSteps`), the footer bands shared by pages
// of one size, the columns widened to the ink of their blocks, pictures and their captions
// framed out of the columns, the bottom margin fitted to the frames, oversize pages scaled, the
// column text's alignment and right space, and the per-paragraph finishing of the Word export
// with the margin rebase it shares.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "composition/page_layout.h"
#include "composition/text_flow.h"
#include "composition/text_object_merges.h"
#include "formats/word/fitting/word_block_fitting.h"
#include "formats/word/flow/catalogue_style_policy.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "paragraphs/text_parser.h"
#include "utils/script_classifier.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::Column;
using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::utils::OcrLineInkMap;
using quarnel::utils::PathList;

namespace {

bool has_text_or_image(const PageObject& o) { return o.get_text() != nullptr || o.get_image() != nullptr; }

// Running union of a rect sequence (the union rule without force).
Rect union_of_block_rects(const std::vector<PageObject>& blocks) {
    Rect united;
    for (const PageObject& block : blocks) united.union_rect(block.rect, false);
    return united;
}

// Calls a repair pass until it reports no change, bounded so that a pass that keeps reporting
// changes cannot hang the page.
template <typename Pass>
void repeat_until_unchanged(std::vector<PageObject>& blocks, Pass pass) {
    const std::size_t limit = 4 * blocks.size() + 16;
    for (std::size_t round = 0; round < limit && pass(); ++round) {
    }
}

// Word styles and entry levels of every table of contents laid out on the page.
void finalize_docx_catalogue_styles(Page& page) {
    auto visit = [](std::vector<PageObject>& blocks) {
        for (PageObject& block : blocks) {
            if (olvan::common::CatalogueObject* catalogue = block.get_catalogue()) {
                finalize_docx_catalogue_style_contract(*catalogue);
            }
        }
    };
    for (auto& section : page.sections) {
        visit(section.flow_objects);
        for (auto& column : section.columns) visit(column.objects);
    }
    for (auto& frame : page.fat_objects) visit(frame.objects);
}

// Horizontal overlap share of a caption candidate under a framed picture.
bool stands_under_picture(const Rect& block, const Rect& picture) {
    const float w = block.right - block.left;
    if (!(w > 0.0f)) return false;
    float overlap = 0.0f;
    if (block.intersect(picture, 0.0f)) {
        overlap = std::min(picture.right, block.right) - std::max(picture.left, block.left);
    }
    if (!(overlap / w >= 0.5f)) return false;
    const float gap = block.top - picture.bottom;
    return gap >= -4.0f && gap <= 32.0f;
}

// Whether a picture standing as a paragraph of the flow is written there: a picture of its own
// (not drawn from paths, which the drawing writer places on the page, and no stand-in that keeps
// a drawing's place in the layout and is never written).
bool keeps_docx_flow_place(const ImageObject& image) {
    return !image.from_vector_source && !image.is_layout_carrier && !image.suppressed && !image.is_annotation &&
           image.has_image_data();
}

// Word: a picture standing as a paragraph of the flow keeps its place in the text, anchored to
// its own paragraph with the text above and below it, so that text a reader adds above it pushes
// it down; any other such flow picture leaves the column as a frame.
void frame_docx_column_images(Column& column, Page& page, std::vector<Rect>& frame_rects) {
    std::vector<PageObject> kept;
    kept.reserve(column.objects.size());
    for (PageObject& block : column.objects) {
        ImageObject* image = block.get_image();
        if (image != nullptr && image->wrap_type == olvan::common::kWrapTopAndBottom &&
            !keeps_docx_flow_place(*image)) {
            image->wrap_type = olvan::common::kWrapInFrontOfText;
            FatObject frame = PageLayout::make_block_frame(std::move(block), false);
            frame_rects.push_back(frame.outer_rect);
            page.fat_objects.push_back(std::move(frame));
        } else {
            kept.push_back(std::move(block));
        }
    }
    column.objects = std::move(kept);
}

// Word: the short text blocks (at most 3 lines) standing under a picture framed earlier in this
// call become caption frames, one per picture; several blocks under one picture fold into the
// first of them, in reading order, and the frame covers them all.
void frame_docx_image_captions(Column& column, Page& page, const std::vector<Rect>& frame_rects) {
    // Per picture (index into frame_rects), the positions of its candidates in column order.
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < column.objects.size(); ++i) {
        const PageObject& block = column.objects[i];
        const TextObject* text = block.get_text();
        if (text == nullptr || !block.rect.is_valid() || text->lines.size() > 3) continue;
        for (std::size_t r = 0; r < frame_rects.size(); ++r) {
            if (!stands_under_picture(block.rect, frame_rects[r])) continue;
            auto it = std::find_if(groups.begin(), groups.end(), [r](const auto& g) { return g.first == r; });
            if (it == groups.end()) {
                groups.emplace_back(r, std::vector<std::size_t>{i});
            } else {
                it->second.push_back(i);
            }
            break;
        }
    }
    if (groups.empty()) return;
    std::vector<bool> leaves(column.objects.size(), false);
    for (auto& [picture, members] : groups) {
        PageObject& caption = column.objects[members.front()];
        TextObject* caption_text = caption.get_text();
        for (std::size_t k = 1; k < members.size(); ++k) {
            PageObject& other = column.objects[members[k]];
            TextObject* other_text = other.get_text();
            for (auto& line : other_text->lines) caption_text->lines.push_back(std::move(line));
            other_text->lines.clear();
            caption_text->rect.union_rect(other.rect, false);
            caption.rect.union_rect(other.rect, false);
            leaves[members[k]] = true;
        }
        caption_text->recompute_source_paint_order();
        page.fat_objects.push_back(PageLayout::make_block_frame(std::move(caption), false));
        leaves[members.front()] = true;
    }
    std::vector<PageObject> kept;
    kept.reserve(column.objects.size());
    for (std::size_t i = 0; i < column.objects.size(); ++i) {
        if (!leaves[i]) kept.push_back(std::move(column.objects[i]));
    }
    column.objects = std::move(kept);
}

// Word: how far right the body a large multi-line heading introduces reaches (0: no extent).
float docx_heading_extent(const std::vector<PageObject>& objects, std::size_t index) {
    const PageObject& o = objects[index];
    const TextObject* text = o.get_text();
    if (text == nullptr || text->lines.size() < 2) return 0.0f;
    const float f = largest_span_font_size(*text);
    if (!(f >= 18.0f)) return 0.0f;
    const float reach = std::max(1.5f * f, 12.0f);
    const float limit = o.rect.bottom + 10.0f * f;
    float g = o.rect.right;
    for (std::size_t k = index + 1; k < objects.size(); ++k) {
        const PageObject& p = objects[k];
        if (p.rect.top > limit) break;
        if (std::fabs(p.rect.left - o.rect.left) > reach) continue;
        if (p.get_text() != nullptr || p.get_list() != nullptr || p.get_catalogue() != nullptr) {
            g = std::max(g, p.rect.right);
        }
    }
    return f + o.rect.right < g ? g : 0.0f;
}

// Word with OCR: a paragraph whose laid-out left edge lies a little right of its ink moves to
// the ink.
void correct_docx_ocr_left_space(const Rect& column, const PageLayout::InkMap* ink, TextObject& text) {
    if (!column.is_valid() || ink == nullptr || ink->empty() || !(text.left_indent > 0.0f) ||
        text.horizontal_alignment == olvan::common::kAlignCenter ||
        text.horizontal_alignment == olvan::common::kAlignRight || text.lines.empty()) {
        return;
    }
    float max_size = 0.0f;
    float ink_left = std::numeric_limits<float>::max();
    bool found = false;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            if (span.ocr_line_id == 0) return;
            if (std::isfinite(span.style.font_size)) max_size = std::max(max_size, span.style.font_size);
            const auto it = ink->find(span.ocr_line_id);
            if (it != ink->end() && it->second.is_valid()) {
                ink_left = std::min(ink_left, it->second.left);
                found = true;
            }
        }
    }
    if (!found || !(max_size > 0.0f)) return;
    const float d = column.left + text.left_indent - ink_left;
    if (d > 0.0f && d <= 0.5f * max_size) text.left_indent = std::max(text.left_indent - d, 0.0f);
}

// Word: two runs of a horizontal line that read as two words (a word space apart, neither
// bringing a blank, as the text formats read them) get the blank the text layer did not give
// them, as a blank it inferred for the gap: without it Word runs the two words together ("-O0,"
// and "-O" of a list of options set in two fonts) and sets every word after them closer. A run
// that follows a tab, and recognised text, keep their boundary, and so do math symbols, which a
// formula spaces by its own rules (a blank there only widens the line until it wraps).
bool is_symbol_char(const Char& c) {
    return utils::classify_codepoint(static_cast<std::uint32_t>(c.unicode)) == utils::Script::Symbol;
}

void separate_docx_touching_words(std::vector<TextLine>& lines) {
    for (TextLine& line : lines) {
        if (!line.is_horizon) continue;
        for (std::size_t k = 1; k < line.spans.size(); ++k) {
            TextSpan& before = line.spans[k - 1];
            const TextSpan& after = line.spans[k];
            if (before.chars.empty() || after.chars.empty() || after.is_tab || after.tab_count > 0) continue;
            if (before.is_recognised_text() || after.is_recognised_text()) continue;
            if (!before.bbox.is_valid() || !after.bbox.is_valid()) continue;
            if (is_symbol_char(before.chars.back()) || is_symbol_char(after.chars.front())) continue;
            if (!quarnel::conversion::text::runs_read_apart(before, after)) continue;
            Char blank = before.chars.back();
            blank.unicode = 0x20;
            blank.char_code = 0x20;
            blank.aux_code = 0;
            blank.keep = true;
            blank.is_generated_space = true;
            blank.source_index = -1;
            const float left = before.bbox.right;
            const float right = std::max(after.bbox.left, left);
            blank.aux_flag = right > left;  // its box spans the gap it stands for
            blank.box = Rect{left, blank.box.top, right, blank.box.bottom};
            blank.origin.x = left;
            blank.loose_right = right;
            before.chars.push_back(blank);
            before.char_count = static_cast<int32_t>(before.chars.size());
            before.rebuild_text();
        }
    }
}
}  // namespace

void WordPageLayout::widen_docx_columns_to_pen_extents(Page& page) {
    for (Section& section : page.sections) {
        for (std::size_t j = 0; j < section.columns.size(); ++j) {
            Column& column = section.columns[j];
            if (!column.rect.is_valid()) continue;
            float lo = column.rect.left;
            float hi = column.rect.right;
            for (const PageObject& block : page.objects) {
                if (!column.rect.contains(block.rect.center_x(), block.rect.center_y())) continue;
                if (auto pen = docx_object_pen_extent(block)) {
                    lo = std::min(lo, pen->first);
                    hi = std::max(hi, pen->second);
                }
            }
            const float lower = j == 0 ? section.rect.left : section.columns[j - 1].rect.right;
            const float upper = j + 1 == section.columns.size() ? section.rect.right : section.columns[j + 1].rect.left;
            column.rect.left = std::max(lower, lo);
            column.rect.right = std::min(upper, hi);
        }
    }
}

void WordPageLayout::rebase_docx_text_margin(TextObject& text, float left_delta, float right_delta) {
    text.left_indent += left_delta;
    text.right_indent += right_delta;
    if (left_delta != 0.0f && !text.tab_stops.empty()) {
        std::set<float> moved;
        for (float stop : text.tab_stops) moved.insert(stop + left_delta);
        text.tab_stops = std::move(moved);
    }
}

void WordPageLayout::visit_docx_text_objects(PageObject& block, const std::function<void(TextObject&)>& visitor) {
    if (!visitor) return;
    if (auto* list = block.get_list()) {
        visitor(list->list_text);
        for (auto& t : list->marker_texts) visitor(t);
        for (auto& t : list->item_texts) visitor(t);
        for (auto& item : list->trailing_blocks) {
            for (auto& t : item) visitor(t);
        }
        return;
    }
    if (auto* catalogue = block.get_catalogue()) {
        visitor(catalogue->region_text);
        for (auto& entry : catalogue->entries) visitor(entry.text);
        return;
    }
    if (auto* table = block.get_table()) {
        for (auto& cell : table->cell_texts) {
            for (auto& t : cell) visitor(t);
        }
        return;
    }
    if (auto* text = block.get_text()) visitor(*text);
}

void WordPageLayout::finalize_docx_paragraph_spacing(TextObject& text) {
    auto round_twips = [](float points) {
        if (!std::isfinite(points) || points < 0.0f) return 0.0f;
        return static_cast<float>(std::round(static_cast<double>(points) * 20.0) / 20.0);
    };
    text.space_before = round_twips(text.space_before);
    text.space_after = round_twips(text.space_after);
    const bool usable = std::isfinite(text.line_spacing) && text.line_spacing > 0.0f;
    if (text.line_spacing_rule == olvan::common::kLineSpacingMultiple ||
        text.line_spacing_rule == olvan::common::kLineSpacingSingle) {
        if (!usable) text.line_spacing = 1.0f;
    } else {
        text.line_spacing_rule = olvan::common::kLineSpacingExact;
        if (!usable) text.line_spacing = 0.05f;
    }
}

void WordPageLayout::finish_docx_export_paragraph(TextObject& text) {
    float left = text.left_indent;
    if (text.first_line_indent < 0.0f) {
        left -= text.first_line_indent;
    } else if (text.hanging_indent > 0.0f) {
        left += text.hanging_indent;
    }
    float right = text.right_indent;
    if (text.lines.size() == 1) {
        if (text.horizontal_alignment == olvan::common::kAlignCenter) {
            left = 0.0f;
            right = 0.0f;
        } else if (text.horizontal_alignment == olvan::common::kAlignRight) {
            bool tabbed = !text.tab_stops.empty();
            for (const auto& span : text.lines.front().spans) tabbed = tabbed || span.is_tab || span.tab_count > 0;
            // A left indent below zero is room the line needs left of its box (a number
            // right-aligned in a narrow cell): without it Word wraps the line.
            if (!tabbed) left = std::min(left, 0.0f);
        } else if (right >= 0.0f) {
            right = 0.0f;
        }
    }
    // A right-aligned paragraph of several lines keeps its left indent: its lines break where the
    // source's did only while Word wraps them within the source's width.
    text.left_indent = left;
    text.right_indent = right;
    finalize_docx_paragraph_spacing(text);
    for (auto& line : text.lines) {
        for (auto& span : line.spans) {
            for (auto& overlay : span.overlays) {
                if (overlay.overlay_kind != 1) continue;
                const float h = std::max({1.15f * overlay.overlay_style.font_size, 1.0f,
                                          overlay.overlay_rect.bottom - overlay.overlay_rect.top});
                overlay.overlay_rect.bottom = overlay.overlay_rect.top + h;
                overlay.overlay_style.line_height = std::max(overlay.overlay_style.font_size, std::max(h, 1.0f));
            }
        }
    }
}

PageSheetKey PageSheetKey::of(float width, float height) {
    auto twips = [](float points) -> std::int32_t {
        const double v = std::round(static_cast<double>(points) * 20.0);
        if (!std::isfinite(v)) return 0;
        return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                    static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    };
    return PageSheetKey{twips(width), twips(height)};
}

std::optional<WordPageLayout::DocxFooterBandTemplate> WordPageLayout::get_docx_footer_band_template(const Page& page) {
    if (!(page.width > 0.0f) || !(page.height > 0.0f) || page.objects.empty()) return std::nullopt;
    bool found = false;
    float band_top = 0.0f;
    for (const PageObject& o : page.objects) {
        if (o.type != olvan::common::kFooter || !o.rect.is_valid() || !has_text_or_image(o)) continue;
        if (!(o.rect.top > 0.75f * page.height)) continue;
        band_top = found ? std::min(band_top, o.rect.top) : o.rect.top;
        found = true;
    }
    if (!found) return std::nullopt;
    Rect band_rect;
    for (const PageObject& o : page.objects) {
        if (!o.rect.is_valid() || !has_text_or_image(o) || !(o.rect.center_y() > band_top)) continue;
        band_rect.union_rect(o.rect, false);
    }
    if (!band_rect.is_valid()) return std::nullopt;
    return DocxFooterBandTemplate{page.width, page.height, band_top, band_rect};
}

void WordPageLayout::propagate_docx_footer_bands(std::vector<Page>& pages) {
    std::vector<std::optional<DocxFooterBandTemplate>> own(pages.size());
    std::vector<DocxFooterBandTemplate> templates;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        own[i] = get_docx_footer_band_template(pages[i]);
        if (own[i]) templates.push_back(*own[i]);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (own[i]) continue;
        Page& page = pages[i];
        for (const DocxFooterBandTemplate& t : templates) {
            if (t.page_width != page.width || t.page_height != page.height) continue;
            std::vector<PageObject*> candidates;
            Rect u;
            for (PageObject& o : page.objects) {
                if (!o.rect.is_valid() || !has_text_or_image(o) || o.confidence > 0.0f) continue;
                if (!(o.rect.center_y() > t.band_top)) continue;
                candidates.push_back(&o);
                u.union_rect(o.rect, false);
            }
            if (!u.is_valid()) continue;
            const Rect& b = t.band_rect;
            const bool overlap = std::min(u.right, b.right) > std::max(u.left, b.left) &&
                                 std::min(u.bottom, b.bottom) > std::max(u.top, b.top);
            const float uc = u.center_y();
            const float bc = b.center_y();
            if (overlap && b.top < uc && uc < b.bottom && u.top < bc && bc < u.bottom) {
                for (PageObject* o : candidates) o->type = olvan::common::kFooter;
                break;
            }
        }
    }
}

void WordPageLayout::fit_docx_bottom_margin_to_frames(Page& page) {
    float lowest = 0.0f;
    for (const FatObject& frame : page.fat_objects) {
        for (const PageObject& block : frame.objects) {
            if (block.get_text() != nullptr && block.rect.is_valid()) lowest = std::max(lowest, block.rect.bottom);
        }
    }
    if (lowest > page.height - page.margin_bottom) page.margin_bottom = std::max(0.0f, page.height - lowest);
}

void WordPageLayout::scale_docx_oversize_page(Page& page) {
    const float side = std::max(page.width, page.height);
    const float factor = side > kDocxMaxPageSide ? kDocxMaxPageSide / side : 1.0f;
    if (!(factor < 1.0f)) return;
    page.width *= factor;
    page.height *= factor;
    page.margin_left *= factor;
    page.margin_top *= factor;
    page.margin_right *= factor;
    page.margin_bottom *= factor;
    for (ImageObject& image : page.images) image.rect.scale(factor);
    for (auto& group : page.paths.groups) {
        group.bounds.scale(factor);
        for (auto& path : group.paths) path.scale(factor);
    }
    for (PageObject& block : page.headers) block.scale(factor);
    for (PageObject& block : page.footers) block.scale(factor);
    for (FatObject& frame : page.fat_objects) frame.scale(factor);
    for (Section& section : page.sections) {
        section.space_above *= factor;
        section.rect.scale(factor);
        for (Column& column : section.columns) {
            column.rect.scale(factor);
            for (PageObject& block : column.objects) block.scale(factor);
        }
    }
    // Blocks no column took (images framed by the last driver step among them) live on the
    // same page and scale with it.
    for (PageObject& block : page.objects) block.scale(factor);
}

void WordPageLayout::resolve_docx_column_text_layout(Page& page) {
    for (Section& section : page.sections) {
        for (Column& column : section.columns) {
            if (!column.rect.is_valid()) continue;
            for (PageObject& block : column.objects) {
                TextObject* text = block.get_text();
                if (text == nullptr) continue;
                set_docx_hanging_text_flush_left(*text, column.rect);
                text->horizontal_alignment = resolve_docx_column_text_alignment(*text, column.rect);
                text->right_indent = resolve_docx_column_text_right_space(*text, column.rect.right);
            }
        }
    }
}

void WordPageLayout::resolve_docx_frame_text_alignment(Page& page) {
    for (FatObject& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) {
            TextObject* text = block.get_text();
            if (text == nullptr) continue;
            // Whether lines start at the left edge and end far from the right is told against
            // the frame's box: a text in a box of its own is as wide as its widest line.
            set_docx_hanging_text_flush_left(*text, frame.outer_rect);
            if (font::docx_justified_lines_end_apart(*text)) text->horizontal_alignment = olvan::common::kAlignLeft;
        }
    }
}

// ---- The steps object ----

WordPageLayoutSteps::WordPageLayoutSteps(LineWidthMeasure measure_line_width)
    : measure_line_width_(std::move(measure_line_width)) {}

void WordPageLayoutSteps::prepare_body_blocks(Page& page, const OcrLineInkMap* ink) const {
    WordPageLayout::relocate_docx_page_numbers(page);
    WordPageLayout::trim_ocr_margin_text_boundaries(page.headers);
    WordPageLayout::trim_ocr_margin_text_boundaries(page.footers);
    const PathList paths = PageLayout::page_line_paths(page);
    quarnel::utils::demote_line_fragment_titles(page.objects, &paths);
    quarnel::utils::merge_adjacent_horizontal_inline_text_objects(page.objects, &paths);
    const Rect flow_rect = page.content_rect.is_valid() ? page.content_rect : union_of_block_rects(page.objects);
    quarnel::utils::merge_adjacent_horizontal_text_flow_objects(page.objects, &flow_rect, ink, &paths);
    WordPageLayout::downgrade_docx_line_number_lists(page.objects);
    repeat_until_unchanged(
        page.objects, [&] { return WordPageLayout::try_rebuild_docx_dotted_clause_group(page.objects, flow_rect); });
    repeat_until_unchanged(page.objects, [&] {
        return WordPageLayout::try_promote_docx_confirmed_dotted_clause(page.objects, flow_rect);
    });
    WordPageLayout::try_rebuild_docx_decimal_parent(page.objects, flow_rect);
    WordPageLayout::reclassify_docx_numbered_titles(page.objects, flow_rect);
    WordPageLayout::split_oversize_spans_to_frames(page);
    if (measure_line_width_) WordPageLayout::expand_docx_native_text_flow_rects(page, measure_line_width_);
}

void WordPageLayoutSteps::cut_band_blocks(std::vector<PageObject>& blocks, const Column& band, Page* page) const {
    WordPageLayout::cut_and_remove_object(blocks, band, page);
}

std::optional<std::pair<float, float>> WordPageLayoutSteps::object_pen_extent(const PageObject& block) const {
    return WordPageLayout::docx_object_pen_extent(block);
}

void WordPageLayoutSteps::after_sections_placed(Page& page) const {
    WordPageLayout::widen_docx_columns_to_pen_extents(page);
}

void WordPageLayoutSteps::prepare_column_blocks(Column& column, Page& page, std::vector<Rect>& frame_rects,
                                                const PathList& paths, const OcrLineInkMap* ink) const {
    frame_docx_column_images(column, page, frame_rects);
    frame_docx_image_captions(column, page, frame_rects);
    quarnel::utils::merge_aligned_horizontal_text_rows_in_column(column.objects, column.rect, &paths);
    quarnel::utils::merge_adjacent_horizontal_text_flow_objects(column.objects, &column.rect, ink, &paths);
}

bool WordPageLayoutSteps::split_flow_blocks(std::vector<PageObject>& blocks, const OcrLineInkMap* ink) const {
    WordPageLayout::split_docx_code_listing_objects(blocks);
    const bool split = WordPageLayout::split_docx_flow_text_objects(blocks, ink);
    WordPageLayout::mark_docx_margin_term_tabs(blocks);
    return split;
}

float WordPageLayoutSteps::heading_extent(const std::vector<PageObject>& blocks, std::size_t index) const {
    return docx_heading_extent(blocks, index);
}

void WordPageLayoutSteps::after_text_layout(const Rect& column, const OcrLineInkMap* ink, TextObject& text) const {
    correct_docx_ocr_left_space(column, ink, text);
    if (font::docx_justified_lines_end_apart(text)) text.horizontal_alignment = olvan::common::kAlignLeft;
}

void WordPageLayoutSteps::prepare_frame_blocks(FatObject& frame, const OcrLineInkMap* ink,
                                               const PathList& paths) const {
    const Rect column_rect = frame.outer_rect;
    if (frame.is_single_column) {
        quarnel::utils::merge_adjacent_horizontal_text_flow_objects(frame.objects, &column_rect, ink, &paths);
    }
    WordPageLayout::split_docx_code_listing_objects(frame.objects);
    if (WordPageLayout::split_docx_flow_text_objects(frame.objects, ink)) {
        Rect united;
        for (const PageObject& block : frame.objects) united.union_rect(block.rect, false);
        frame.outer_rect = united;
    }
    WordPageLayout::mark_docx_margin_term_tabs(frame.objects);
}

Rect WordPageLayoutSteps::frame_block_column(const Page& page, const PageObject& block, const Rect& column) const {
    const TextObject* text = block.get_text();
    const Rect& content = page.content_rect;
    const float content_width = content.right - content.left;
    const float width = block.rect.right - block.rect.left;
    if (text != nullptr && text->text_angle == 0.0f && text->lines.size() >= 3 && content_width > 0.0f &&
        width >= 0.55f * content_width) {
        // The page's text area, widened to the block where the block stands out of it: lines
        // clamped into a narrower column would all look flush on the edge they overhang (a
        // justified paragraph would read as set right).
        Rect widened = content;
        widened.left = std::min(widened.left, block.rect.left);
        widened.right = std::max(widened.right, block.rect.right);
        return widened;
    }
    return column;
}

void WordPageLayoutSteps::after_columns_filled(Page& page) const {
    WordPageLayout::fit_docx_bottom_margin_to_frames(page);
}

void WordPageLayoutSteps::after_frames_laid_out(Page& page) const {
    WordPageLayout::scale_docx_oversize_page(page);
    WordPageLayout::resolve_docx_column_text_layout(page);
    WordPageLayout::resolve_docx_frame_text_alignment(page);
    finalize_docx_catalogue_styles(page);
}

void WordPageLayoutSteps::separate_touching_words(std::vector<TextLine>& lines) const {
    separate_docx_touching_words(lines);
}

void WordPageLayoutSteps::refresh_flow_right_space_to_column(const Rect& column,
                                                             std::vector<PageObject>& blocks) const {
    WordPageLayout::refresh_docx_flow_right_space_to_column(column, blocks);
}

void WordPageLayoutSteps::apply_line_spacing_after_font_metrics(TextObject* text, bool use_ink_ascent) const {
    WordPageLayout::apply_docx_line_spacing_after_font_metrics(text, use_ink_ascent);
}

void WordPageLayoutSteps::apply_text_frame_line_spacing_after_font_metrics(TextObject* text,
                                                                           float required_width) const {
    WordPageLayout::apply_docx_text_frame_line_spacing_after_font_metrics(text, required_width);
}

void WordPageLayoutSteps::apply_terminal_tab_capacity_after_font_metrics(
    TextObject* text, const Rect& column, const DocxTabAdvancePredictor& predictor) const {
    WordPageLayout::apply_docx_terminal_tab_capacity_after_font_metrics(text, column, predictor);
}

}  // namespace quarnel::core
