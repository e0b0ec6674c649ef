// Least forms of the content writers that the page assembly calls: plain paragraphs with
// styled runs, pictures in their own paragraph or anchored, tables as plain grids, list items
// and table-of-contents entries as plain paragraphs. Vector drawings are not written here (the
// Word format rasterises path groups for now). Each of these is replaced by its full writer in
// the content files (docx_maker_text*, _images*, _tables*, _lists*, _toc*): a content file that
// defines one of these functions deletes it here.

#include <algorithm>
#include <cmath>

#include "conversion/docx/docx_maker.h"
#include "graphics/qel_cv_utils.h"
#include "layout/qel_algorithm.h"
#include "utils/string_utils.h"

namespace quarnel::conversion::docx {

using olvan::common::CatalogueObject;
using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::Style;
using olvan::common::TableObject;
using olvan::common::TextObject;
using qeldocx::model::Paragraph;

namespace {

// Word measures paragraph spacing and indents in twentieths of a point: 12.5 points give 250.
// Rounding goes to the nearest, so 0.99 points give 20 and not 19.
int twips(float points) { return static_cast<int>(std::lround(static_cast<double>(points) * 20.0)); }

// Decides where joined lines need no blank: after or before a space or tab, and next to East Asian
// characters (radicals, kana and ideographs, Hangul syllables, compatibility ideographs,
// full-width and half-width forms, and the planes from U+20000 up).
bool is_cjk_or_blank(uint32_t cp) {
    return cp == ' ' || cp == '\t' || (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) || cp >= 0x20000;
}

uint32_t last_code_point(const std::string& s) {
    if (s.empty()) return 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the loop steps back to the byte that
    // starts the last character: for C3 A9 it moves from A9 to C3 and converts both bytes.
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    const std::wstring w = utils::StringUtils::utf8_to_wide(s.substr(i));
    return w.empty() ? 0 : static_cast<uint32_t>(w[0]);
}

uint32_t first_code_point(const std::string& s) {
    // Four bytes hold the longest UTF-8 character, so the rest of the string need not be
    // converted; only the first result is used.
    const std::wstring w = utils::StringUtils::utf8_to_wide(s.substr(0, 4));
    return w.empty() ? 0 : static_cast<uint32_t>(w[0]);
}

}  // namespace

void DocxMaker::collect_export_chain_numbering_states() {}

// Writes one text as one body paragraph, or hands it to a frame when it qualifies for one; in that
// case `current_paragraph` is not changed here. A null text or one without lines leaves no empty
// paragraph behind.
void DocxMaker::make_text(const TextObject* text, bool line_breaks) {
    if (text == nullptr || text->lines.empty()) return;
    if (docx_text_uses_main_text_frame(*text)) {
        make_text_frame(text, line_breaks);
        return;
    }
    Paragraph& p = document.appendParagraph();
    current_paragraph = &p;
    set_paragraph_style(p, *text);
    set_paragraph_text(p, *text, line_breaks);
}

void DocxMaker::set_paragraph_style(Paragraph& p, const TextObject& text) {
    // This assignment replaces the whole style, so it has to come before the settings below.
    p.style = collapsed_paragraph_style();
    p.style.autoSpaceDE = text.auto_space_de;
    p.style.autoSpaceDN = text.auto_space_dn;
    // An exact pitch below most of the text's size would stack the lines on one another (the
    // Word line-spacing pass leaves 1 point when it has not measured the block): single lines.
    float largest = 0.0f;
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) largest = std::max(largest, span.style.font_size);
    }
    // Rules 1 and 2 read `line_spacing` as a number of lines, so 1.5 is one and a half lines; rule
    // 0 reads it as points.
    if (text.line_spacing_rule == 1 || text.line_spacing_rule == 2) {
        p.setLineSpacingLines(text.line_spacing > 0.0f ? text.line_spacing : 1.0);
    } else if (text.line_spacing_rule == 0 && text.line_spacing > 0.0f && text.line_spacing >= 0.8f * largest) {
        // For 12-point text the limit is 9.6 points: a pitch of 14 is written as exactly 280
        // twips, while a pitch of 1 falls through to single spacing.
        p.setLineSpacingExactly(twips(text.line_spacing));
    } else {
        p.setLineSpacingLines(1.0);
    }
    p.setBeforeSpacingTwip(twips(text.space_before));
    p.setAfterSpacingTwip(twips(text.space_after));
    p.style.indentLeft = twips(text.left_indent);
    p.style.indentRight = twips(text.right_indent);
    // A zero indent is written only when forced; otherwise the value of the collapsed style stays
    // in effect. The hanging indent below works the same way.
    if (text.force_first_line_indent || text.first_line_indent > 0.0f) p.style.firstLine = twips(text.first_line_indent);
    if (text.force_hanging_indent || text.hanging_indent > 0.0f) p.style.hanging = twips(text.hanging_indent);
    const auto a = text.horizontal_alignment;
    // An alignment other than centre, right or justify is written as left.
    p.style.alignment = (a == olvan::common::kAlignCenter || a == olvan::common::kAlignRight ||
                         a == olvan::common::kAlignJustify)
                            ? a
                            : olvan::common::kAlignLeft;
    // The suppress flags are applied last because they undo what was set above; an emptied field
    // is left unset, which is not the same as writing zero.
    if (text.suppress_line_spacing) {
        p.style.line.reset();
        p.style.lineRule.reset();
    }
    if (text.suppress_indents) {
        p.style.indentLeft.reset();
        p.style.indentRight.reset();
        p.style.firstLine.reset();
        p.style.hanging.reset();
    }
}

// Turns the spans into runs in reading order. Lines do not become separate paragraphs: they flow
// together, with a blank added where words would stick to each other, and a hard break is written
// only where the line asks for one and the caller allows it.
void DocxMaker::set_paragraph_text(Paragraph& p, const TextObject& text, bool line_breaks, bool, bool) {
    std::string previous;
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const auto& line = text.lines[i];
        bool first_in_line = true;
        for (const auto& span : line.spans) {
            // A span without text still matters if it carries tabs. Such a span does not end the
            // start-of-line state, so the first real text after it is still checked for a joining
            // blank.
            if (span.text.empty() && span.tab_count <= 0) continue;
            for (int t = 0; t < span.tab_count; ++t) p.appendTab();
            if (span.text.empty()) continue;
            std::string run_text = span.text;
            // Lines of a wrapped paragraph join with a blank between words of alphabetic text.
            if (first_in_line && i > 0 && !previous.empty() &&
                !is_cjk_or_blank(last_code_point(previous)) && !is_cjk_or_blank(first_code_point(run_text))) {
                // A line ending in "over" followed by one starting with "the" gives the run "
                // the". If the earlier text already ends in a blank, or either side is East Asian,
                // nothing is added.
                run_text.insert(0, " ");
            }
            first_in_line = false;
            qeldocx::model::Text& run = p.appendRun(run_text);
            set_text_style(run, span.style, span.style.horizontal_scale, 0, 0, true, false, !span.is_ocr, 0.0f);
            // Keeps the text of the span itself, without an added blank, for the check at the
            // start of the next line.
            previous = span.text;
            if (!span.overlays.empty()) emit_text_inline_overlays(p, span, text);
        }
        // The last line gets no break, as it would leave an empty line at the end of the
        // paragraph. Clearing `previous` keeps the line after a break from starting with a blank.
        if (line_breaks && i + 1 < text.lines.size() && line.is_line_break) {
            p.appendLineBreak();
            previous.clear();
        }
    }
}

// The unnamed pointer only selects this overload for header paragraphs; its value is not read. The
// footer overload differs in passing false to the candidate search.
void DocxMaker::set_paragraph_text(Paragraph& p, const TextObject& text, bool line_breaks,
                                   qeldocx::model::Header*) {
    // When there is a page number candidate, the paragraph goes to the field writer in place of
    // the normal runs, so the printed number is not also written as fixed text.
    if (const auto* candidate = find_page_number_candidate(true)) {
        emit_page_number_field(p, text, *candidate);
        return;
    }
    set_paragraph_text(p, text, line_breaks);
}

void DocxMaker::set_paragraph_text(Paragraph& p, const TextObject& text, bool line_breaks,
                                   qeldocx::model::Footer*) {
    if (const auto* candidate = find_page_number_candidate(false)) {
        emit_page_number_field(p, text, *candidate);
        return;
    }
    set_paragraph_text(p, text, line_breaks);
}

// Copies a source style to a run and leaves fields unset where the source has no usable value, so
// the document defaults apply to them. The unnamed parameters have no effect here.
void DocxMaker::set_text_style(qeldocx::model::Text& run, const Style& style, int scale, int, int, bool, bool,
                               bool, float) {
    auto& rs = run.style;
    if (!style.font_name.empty()) {
        rs.asciiFont = style.font_name;
        rs.hAnsiFont = style.font_name;
        // The East Asian and complex script slots fall back to the main font, so that Word does
        // not choose a different default face for those characters.
        rs.eastAsiaFont = style.east_asian_font.empty() ? style.font_name : style.east_asian_font;
        rs.csFont = style.complex_script_font.empty() ? style.font_name : style.complex_script_font;
    }
    if (!style.font_hint.empty()) rs.hint = style.font_hint;
    if (style.font_size > 0.0f && std::isfinite(style.font_size)) rs.sizePt = style.font_size;
    std::string color = utils::QELAlgorithm::color_to_hex_string(style.text_color, true, false);
    if (color.size() == 6) rs.color = color;
    rs.bold = style.bold;
    rs.italic = style.italic;
    // A wavy underline counts as an underline even when the plain flag is off; the type set below
    // then gives it its shape.
    rs.underline = style.underline || style.wavy_underline;
    if (style.wavy_underline) rs.underlineType = "wave";
    rs.strike = style.strike_out;
    // 100 is the normal width and is not written. Other positive values are kept within 1 to 600
    // percent, the range Word accepts.
    if (scale > 0 && scale != 100) rs.characterScale = std::clamp(scale, 1, 600);
    // A run has one vertical position, so superscript wins if both flags are set.
    if (style.superscript) rs.vertAlign = qeldocx::model::RunStyle::Superscript;
    else if (style.subscript) rs.vertAlign = qeldocx::model::RunStyle::Subscript;
}

float DocxMaker::caption_line_height(const TextObject& text) const {
    // Zero is the answer for "not a caption" and also for a page index out of range, which is
    // tested before the index is used.
    if (current_page < 0 || static_cast<std::size_t>(current_page) >= pages.size()) return 0.0f;
    if (!text.rect.is_valid() || text.lines.empty() || text.lines.size() > 3) return 0.0f;
    const auto& page = pages[static_cast<std::size_t>(current_page)];
    auto height = [&text]() {
        float h = 0.0f;
        for (const auto& line : text.lines) {
            if (line.bbox.is_valid()) h = std::max(h, line.bbox.height());
        }
        if (!text.lines.front().spans.empty()) {
            // Line boxes can be flatter than the type, so the height is at least 0.85 of the first
            // span's size: 10-point text gives 8.5 or more.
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
    // Also accepts a text that starts in the lowest 100 points of the page and in its right half:
    // on a page of 595 by 842, a top beyond 742 and a left edge beyond 297.5.
    if (text.rect.top > page.height - 100.0f && text.rect.left > page.width * 0.5f) return height();
    return 0.0f;
}

// Saves the picture to a file and places it in the first spot that applies: the paragraph passed
// in, the shared paragraph for pictures in the body flow, or the anchor paragraph. If none
// applies, no node is made and nothing is recorded.
void DocxMaker::make_image(const ImageObject* image, SourceOutputContainer container, Paragraph* paragraph,
                           float) {
    if (image == nullptr || image->suppressed || image->is_layout_carrier) return;
    if (is_output_suppressed(image->output_token) || !image->has_image_data()) return;
    const std::string path = next_docx_picture_file_path(temp_path, current_page, image->channels);
    // The file is written before a node exists, so a failed save leaves no reference to a missing
    // picture.
    if (!utils::QelCVUtils::save_image_by_object(*image, path)) return;
    const qeldocx::model::RectEmu box = docx_rect_emu(image->rect);
    qeldocx::model::Image* node = nullptr;
    if (paragraph != nullptr) {
        node = &paragraph->appendImage(path, box, 0, "embedded", true);
    } else if (container == kContainerBodyPageObject &&
               (image->wrap_type == olvan::common::kWrapInline ||
                image->wrap_type == olvan::common::kWrapTopAndBottom)) {
        // Flow pictures go into the same paragraph until `image_run_paragraph` is null again. Only
        // the first of them sets the space before it.
        if (image_run_paragraph == nullptr) {
            image_run_paragraph = &document.appendParagraph();
            image_run_paragraph->style.spacingBefore = twips(image->space_before);
            image_run_paragraph->style.spacingAfter = 0;
        }
        node = &image_run_paragraph->appendImage(path, box, 0, "embedded", true);
        current_paragraph = image_run_paragraph;
    } else if (anchor_paragraph != nullptr) {
        const bool in_front = image->wrap_type == olvan::common::kWrapInFrontOfText;
        // Paint order serves as the stacking value of the anchored picture; negative orders are
        // raised to 0.
        node = &anchor_paragraph->appendImage(path, box, std::max(image->source_paint_order, 0), "null", in_front);
    }
    if (node != nullptr) {
        // Both maps are keyed by the node's address, so the node must not move afterwards. Token 0
        // means that there is none and is not stored.
        if (image->output_token != 0) output_tokens[node] = image->output_token;
        output_containers[node] = container;
    }
}

namespace {

// The list item with its printed marker in front of its first line.
TextObject item_with_marker(const ListObject& list, std::size_t i) {
    // Works on a copy, so the source list keeps its markers and bodies apart.
    TextObject item = list.item_texts[i];
    if (i < list.marker_texts.size() && !item.lines.empty()) {
        std::vector<olvan::common::TextSpan> marker_spans;
        for (const auto& line : list.marker_texts[i].lines) {
            for (const auto& span : line.spans) marker_spans.push_back(span);
        }
        if (!marker_spans.empty()) {
            // The blank goes on the last marker span, so "1." and "Scope" read as "1. Scope".
            // Markers are skipped for an item without lines, which has no first line to take them.
            marker_spans.back().text += " ";
            auto& spans = item.lines.front().spans;
            spans.insert(spans.begin(), marker_spans.begin(), marker_spans.end());
            item.rect.union_rect(list.marker_texts[i].rect);
        }
    }
    return item;
}

// The grid of a table: cells, merges, cell paragraphs.
void fill_least_table(DocxMaker& maker, qeldocx::model::Table& t, TableObject& table) {
    const int rows = table.rows;
    const int cols = table.cols;
    t.setAllBorders(olvan::common::kBorderSingle, 0.5, "000000");
    std::vector<int> widths;
    for (int w : table.col_widths) widths.push_back(std::max(w, 1));
    // Widths are used only when there is exactly one per column; a list of another length could
    // not be matched to the grid. Each is at least 1 point.
    if (static_cast<int>(widths.size()) == cols) t.setTableColumnWidthsPt(widths);
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        const auto& pos = table.cell_positions[i].first;
        // Cell positions count from 1 with inclusive ends: rows 2 to 3 become indices 1 to 2.
        const int r0 = pos.start_row - 1;
        const int c0 = pos.start_col - 1;
        const int r1 = pos.end_row - 1;
        const int c1 = pos.end_col - 1;
        // A cell outside the grid is skipped.
        if (r0 < 0 || c0 < 0 || r1 < r0 || c1 < c0 || r1 >= rows || c1 >= cols) continue;
        auto& cell = t.rows[static_cast<std::size_t>(r0)].cells[static_cast<std::size_t>(c0)];
        // A cell already covered by an earlier merge is not filled, since its content would lie
        // under the merged one.
        if (cell.hMerged || cell.vMerge == qeldocx::model::TableCell::Continue) continue;
        if (i < table.cell_texts.size()) {
            for (const TextObject& text : table.cell_texts[i]) {
                Paragraph& p = cell.appendParagraph();
                maker.set_paragraph_style(p, text);
                // `set_paragraph_style` has just set the indents from the text, so they must be
                // removed after that call.
                p.style.indentLeft.reset();
                p.style.indentRight.reset();
                p.style.firstLine.reset();
                p.style.hanging.reset();
                maker.set_paragraph_text(p, text, true);
            }
        }
        // Columns are merged first within the top row, then rows are added one at a time. The
        // current row span is read from the merged root on each pass: from span 1 at row 0 the
        // first pass merges down to row 1, the next from span 2 down to row 2. A refused merge
        // ends the loop.
        if (c1 > c0) t.mergeCells(r0, c0, r0, c1);
        for (int r = r0 + 1; r <= r1; ++r) {
            const auto root = t.resolveMergedRoot(r0, c0);
            const int span =
                t.rows[static_cast<std::size_t>(root.first)].cells[static_cast<std::size_t>(root.second)].rowSpan;
            if (!t.mergeCells(r0, c0, r0 + span, c0)) break;
        }
    }
    for (auto& row : t.rows) {
        for (auto& cell : row.cells) {
            // Word requires a paragraph in every cell, so empty ones get a collapsed one; cells
            // hidden by a merge are left out.
            if (cell.blocks.empty() && !cell.hMerged && cell.vMerge != qeldocx::model::TableCell::Continue) {
                cell.appendParagraph().style = collapsed_paragraph_style();
            }
        }
    }
}

}  // namespace

void DocxMaker::make_table(TableObject* table) {
    if (table == nullptr || !TableObject::grid_size_acceptable(table->rows, table->cols)) return;
    fill_least_table(*this, document.appendTable(table->rows, table->cols), *table);
    // Word joins two tables that follow each other directly, so a collapsed paragraph separates
    // them and becomes the current one.
    current_paragraph = &document.appendParagraph();
    current_paragraph->style = collapsed_paragraph_style();
}

// Places the table in the current frame if the object is a single column and a frame is open,
// otherwise in a new frame at the anchor paragraph. Without either, nothing is written.
void DocxMaker::make_table(const FatObject& fat, TableObject* table) {
    if (table == nullptr || !TableObject::grid_size_acceptable(table->rows, table->cols)) return;
    qeldocx::model::TextFrame* frame = nullptr;
    if (fat.is_single_column && current_text_frame != nullptr) {
        frame = current_text_frame;
        fat_frame_fresh = false;
    } else if (anchor_paragraph != nullptr) {
        frame = append_text_frame(*anchor_paragraph, docx_rect_emu(table->rect), false, "", "", false);
    }
    if (frame == nullptr) return;
    fill_least_table(*this, frame->appendTable(table->rows, table->cols), *table);
    // The content of a Word text box may not end with a table, hence the closing paragraph.
    frame->appendParagraph().style = collapsed_paragraph_style();
}

void DocxMaker::make_list(ListObject* list) {
    if (list == nullptr) return;
    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
        const TextObject item = item_with_marker(*list, i);
        // The item is a local copy, so its pointer is good only for this pass of the loop. Blocks
        // that belong to the item follow it before the next item starts, which keeps the reading
        // order.
        make_text(&item, true);
        if (i < list->trailing_blocks.size()) {
            for (const TextObject& block : list->trailing_blocks[i]) make_text(&block, true);
        }
    }
}

// Same order as the body version, but each text goes through the `make_text` overload that takes
// the frame object.
void DocxMaker::make_list(const FatObject& fat, ListObject* list) {
    if (list == nullptr) return;
    for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
        const TextObject item = item_with_marker(*list, i);
        make_text(fat, &item, true);
        if (i < list->trailing_blocks.size()) {
            for (const TextObject& block : list->trailing_blocks[i]) make_text(fat, &block, true);
        }
    }
}

void DocxMaker::make_catalogue(CatalogueObject* catalogue) {
    if (catalogue == nullptr) return;
    // Only the entries are written, one paragraph each; `region_text` is not used here.
    for (const auto& entry : catalogue->entries) make_text(&entry.text, true);
}

void DocxMaker::make_catalogue(const FatObject& fat, CatalogueObject* catalogue) {
    if (catalogue == nullptr) return;
    for (const auto& entry : catalogue->entries) make_text(fat, &entry.text, true);
}


// False reports that no drawing was written.
bool DocxMaker::make_path_visual_drawing_group(const ImageObject*) { return false; }
bool DocxMaker::make_annotation_drawing_group(const ImageObject*) { return false; }
void DocxMaker::make_drawing_groups(const std::vector<qeldocx::model::DrawingGroupProperties>&) {}
void DocxMaker::make_drawing_path_groups(const std::vector<qeldocx::model::DrawingPathGroupProperties>&) {}
void DocxMaker::make_vml_path_shapes(const std::vector<qeldocx::model::VmlPathShapeProperties>&) {}

}  // namespace quarnel::conversion::docx
