// Pictures of the Word builder: raster pictures in line, in their own paragraph or anchored;
// path visuals and annotation pictures as one-picture drawing groups; the page's prepared drawing
// groups, drawing path groups and VML shapes; and the decisions about pictures lying on tables.
// Every picture and group written is recorded with its output token and container.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "formats/word/builder/docx_maker.h"
#include "graphics/cv_utils.h"
#include "utils/logger.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::ImageObject;
using olvan::common::ImageWrapType;
using olvan::common::Rect;
using olvan::common::TableObject;
using qeldocx::model::DrawingGroupPicture;
using qeldocx::model::DrawingGroupProperties;
using qeldocx::model::DrawingPathGeometry;
using qeldocx::model::Paragraph;

namespace {

// The builder's box rule: non-empty, left and top not below -1.
bool valid_box(const Rect& r) {
    // The limit of -1 lets through boxes that stick out slightly at the page's left or top edge. A
    // NaN coordinate fails one of the comparisons, so such a box is rejected too.
    return r.left != r.right && r.right > r.left && r.bottom > r.top && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f;
}

double box_width(const Rect& r) { return static_cast<double>(r.right) - r.left; }
double box_height(const Rect& r) { return static_cast<double>(r.bottom) - r.top; }

// A one-picture drawing group for a path visual or annotation picture; false when the picture
// cannot be encoded or the group would not be written.
bool make_picture_group(const ImageObject& image, const char* picture_name, const char* group_name,
                        DrawingGroupProperties& group) {
    // The extension decides the encoding, so it is set before the bytes are made. More than three
    // channels need PNG, because JPEG cannot hold an alpha channel.
    DrawingGroupPicture picture;
    picture.rect = docx_rect_emu(image.rect);
    picture.extension = image.channels > 3 ? "png" : "jpg";
    picture.name = picture_name;
    if (!utils::QelCVUtils::encode_image_by_object(image, picture.extension, picture.bytes)) return false;
    group.rect = picture.rect;
    group.placement = qeldocx::model::DrawingPlacement::Anchored;
    group.relativeHeight = docx_image_relative_height(image);
    group.relativeFromH = "page";
    group.relativeFromV = "page";
    group.wrap = qeldocx::model::GroupWrap::None;
    // Only the two wraps in front of text leave the group above the text. make_image uses the same
    // pair for its in_front flag, so both must change together.
    group.behindDoc =
        !(image.wrap_type == olvan::common::kWrapInFrontOfText || image.wrap_type == olvan::common::kWrapTopAndBottom);
    group.layoutInCell = false;
    group.allowOverlap = true;
    group.name = group_name;
    group.children.emplace_back(std::move(picture));
    // By this point the group is already filled, so a caller that gets false must drop it.
    return qeldocx::model::drawing_group_is_serializable(group);
}

}  // namespace

// Picks the stacking value in order of trust: the picture's own height if it lies in the overlay
// range, then the paint order of a vector picture if that is already such a value, and otherwise
// one derived from the paint order. Pictures and one-picture groups both use it, so they share one
// stacking order.
int32_t docx_image_relative_height(const ImageObject& image) {
    if (is_word_overlay_z_order_value(image.relative_height)) return image.relative_height;
    if (image.from_vector_source && is_word_overlay_z_order_value(image.source_paint_order)) {
        return image.source_paint_order;
    }
    return word_overlay_z_order(image.source_paint_order, 0);
}

// Tells whether the picture belongs in this one cell. The index must be valid in both
// cell_positions and cell_texts, which are read in parallel, and any failed test means no.
bool should_emit_docx_table_image_in_cell(const TableObject& table, const ImageObject& image, std::size_t cell) {
    if (cell >= table.cell_positions.size() || cell >= table.cell_texts.size()) return false;
    const Rect& p = image.rect;
    if (std::min(box_width(p), box_height(p)) <= 7.0) return false;
    // A picture that covers 70 percent or more of the table's area counts as lying on the table as
    // a whole. For a table of 200 by 100 the limit is 14000, so a picture of 150 by 100 is refused
    // by every cell.
    if (box_width(p) * box_height(p) >= 0.7 * box_width(table.rect) * box_height(table.rect)) return false;
    const Rect& c = table.cell_positions[cell].second;
    const float left = std::max(0.0f, c.left - 10.0f);
    const float top = std::max(0.0f, c.top - 10.0f);
    // The picture may stick out of the cell by 10 on each side. The left and top limits stop at 0,
    // so in a cell at the page edge a picture with a negative left or top is refused.
    if (!(p.left >= left && p.top >= top && p.right <= c.right + 10.0f && p.bottom <= c.bottom + 10.0f)) return false;
    // A picture that overlaps text of the cell is refused, since in the cell it would compete with
    // that text for room.
    for (const auto& text : table.cell_texts[cell]) {
        if (text.rect.intersect(p, 0.0f)) return false;
    }
    return true;
}

// Complements should_emit_docx_table_image_in_cell: true only when no cell would take the picture,
// so that it is not written twice. The size test is repeated because a picture with a side of 7 or
// less is refused by every cell and would otherwise count as left over.
bool docx_table_image_needs_residual_emission(const TableObject& table, const ImageObject& image) {
    if (!valid_box(image.rect) || !valid_box(table.rect)) return false;
    if (std::min(box_width(image.rect), box_height(image.rect)) <= 7.0) return false;
    for (std::size_t i = 0; i < table.cell_positions.size(); ++i) {
        if (should_emit_docx_table_image_in_cell(table, image, i)) return false;
    }
    return true;
}

// One overlap with text in any cell is enough to put the picture behind, where it cannot cover the
// words. A table without text gives the front.
ImageWrapType decide_residual_table_image_wrap(const TableObject& table, const ImageObject& image) {
    for (const auto& cell : table.cell_texts) {
        for (const auto& text : cell) {
            if (text.rect.intersect(image.rect, 0.0f)) return olvan::common::kWrapBehindText;
        }
    }
    return olvan::common::kWrapInFrontOfText;
}

// The planes are 1 behind the text, 2 in line with it and 3 in front. Placement is tested before
// the wrap, so a footer picture is in plane 3 and a header picture in plane 1 whatever its wrap
// says.
uint8_t docx_image_layer_plane(ImageWrapType wrap, SourceOutputPlacement placement) {
    if (placement == kPlacementFooter) return 3;
    if (placement == kPlacementHeader) return 1;
    if (wrap == olvan::common::kWrapInline) return 2;
    if (wrap == olvan::common::kWrapInFrontOfText || wrap == olvan::common::kWrapTopAndBottom) return 3;
    return 1;
}

// Checks that the path visits the four corners of a width by height box in turn, in either
// direction and from any corner. Coordinates are in EMU and may miss an edge by 12700, which is
// one point. Curves and points away from the corners make it false.
bool is_page_rectangle_path(const DrawingPathGeometry& path, int64_t width, int64_t height) {
    std::vector<int> codes;
    for (const auto& command : path.commands) {
        using Command = qeldocx::model::DrawingPathCommand;
        if (command.type == Command::Close) continue;
        if ((command.type != Command::MoveTo && command.type != Command::LineTo) || command.points.size() != 1) {
            return false;
        }
        const int64_t x = command.points[0].x;
        const int64_t y = command.points[0].y;
        int right = 0;
        int bottom = 0;
        if (std::llabs(width - x) < 12701) {
            right = 1;
        } else if (std::llabs(x) > 12700) {
            return false;
        }
        if (std::llabs(height - y) < 12701) {
            bottom = 1;
        } else if (std::llabs(y) > 12700) {
            return false;
        }
        // Each corner gets a two-bit code: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
        // Adjacent corners then differ in exactly one bit.
        codes.push_back(2 * bottom + right);
    }
    // A path may return to its start with a fifth point. That repeat is dropped so that closed and
    // open outlines compare alike.
    if (codes.size() == 5 && codes.front() == codes.back()) codes.pop_back();
    if (codes.size() != 4) return false;
    int seen = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Going 0, 1, 3, 2 and back to 0 gives the differences 1, 2, 1, 2. A diagonal gives 3 and
        // a repeated corner 0, and both are refused.
        const int d = codes[i] ^ codes[(i + 1) % 4];
        if (d != 1 && d != 2) return false;
        seen |= 1 << codes[i];
    }
    // The mask is still needed: 0, 1, 0, 1 passes every step test but visits two corners, which
    // leaves 3 instead of 15.
    return seen == 0xF;
}

// The wrap type decides which paragraph holds the picture. The file is written next, and only then
// is the node appended and its token and container recorded under the node's address, so nodes
// must not move in memory afterwards.
void DocxMaker::make_image(const ImageObject* image, SourceOutputContainer container, Paragraph* paragraph,
                           float baseline_shift) {
    if (image == nullptr || image->suppressed || image->is_layout_carrier) return;
    if (is_output_suppressed(image->output_token)) return;
    Paragraph* target = nullptr;
    qeldocx::model::ImageWrap wrap = qeldocx::model::ImageWrap::None;
    switch (image->wrap_type) {
        case olvan::common::kWrapInline:
            // An inline picture goes to the caller's paragraph if one is given, then to the
            // current one, and last to the page's anchor paragraph.
            target = paragraph != nullptr           ? paragraph
                     : current_paragraph != nullptr ? current_paragraph
                                                    : anchor_paragraph;
            wrap = qeldocx::model::ImageWrap::Embedded;
            break;
        case olvan::common::kWrapTopAndBottom:
            // Pictures that follow one another share the open picture paragraph. A new one starts
            // only when none is open or the picture asks for its own, and it also becomes the
            // current paragraph for what comes next.
            if (image->own_paragraph || image_run_paragraph == nullptr) {
                Paragraph& p = document.appendParagraph();
                p.style = collapsed_paragraph_style();
                p.setBeforeSpacingTwip(utils::points_to_twips(image->space_before));
                current_paragraph = &p;
                image_run_paragraph = &p;
            }
            target = image_run_paragraph;
            wrap = qeldocx::model::ImageWrap::TopAndBottom;
            break;
        case olvan::common::kWrapBehindText:
        case olvan::common::kWrapInFrontOfText:
            target = anchor_paragraph;
            wrap = qeldocx::model::ImageWrap::None;
            break;
    }
    const qeldocx::model::RectEmu box = docx_rect_emu(image->rect);
    const std::string path = next_docx_picture_file_path(temp_path, current_page, image->channels);
    if (target == nullptr || !image->has_image_data() || !write_picture_file(*image, path)) return;
    const bool in_front =
        image->wrap_type == olvan::common::kWrapInFrontOfText || image->wrap_type == olvan::common::kWrapTopAndBottom;
    qeldocx::model::Image& node = target->appendImageFile(path, box, image->source_paint_order, wrap, in_front);
    // A link destination on the picture lands at the paragraph that holds or anchors it.
    if (image->is_bookmark_target)
        append_bookmark(*target, docx_bookmark_name(page_index, image->bookmark_x, image->bookmark_y));
    if (image->wrap_type == olvan::common::kWrapInline && std::isfinite(baseline_shift) &&
        std::fabs(baseline_shift) > 0.01f) {
        // Word gives a run's position in half points, so the shift is doubled and rounded: 1.3
        // becomes 3. Shifts up to 0.01 and values that are not finite leave the position alone.
        node.position = static_cast<int32_t>(std::roundf(2.0f * baseline_shift));
    }
    output_tokens[&node] = image->output_token;
    output_containers[&node] = container;
    if (image->wrap_type == olvan::common::kWrapTopAndBottom) {
        // The picture hangs at the top of its own paragraph with no offset, so it moves with the
        // text flow instead of staying at a fixed page height.
        node.verticalFromParagraph = true;
        node.paragraphOffsetY = 0;
    }
    if (image->from_vector_source) node.pathVisualFallback = true;
    node.useRelativeHeight = true;
    node.relativeHeight = docx_image_relative_height(*image);
}

// True means that the picture needs no further output, which includes a suppressed one. False
// means that nothing was appended, so the caller can still write the picture another way.
bool DocxMaker::make_path_visual_drawing_group(const ImageObject* image) {
    if (image == nullptr || anchor_paragraph == nullptr || !image->from_vector_source) return false;
    if (is_output_suppressed(image->output_token)) return true;
    DrawingGroupProperties group;
    if (!make_picture_group(*image, "PDF path visual", "PDF path visual group", group)) return false;
    auto& node = anchor_paragraph->appendDrawingGroup(std::move(group));
    output_tokens[&node] = image->output_token;
    output_containers[&node] = kContainerPathVisualImage;
    return true;
}

// Follows the same contract as make_path_visual_drawing_group, but takes annotation pictures only
// and records the group under the drawing layer's container.
bool DocxMaker::make_annotation_drawing_group(const ImageObject* image) {
    if (image == nullptr || anchor_paragraph == nullptr || !image->is_annotation) return false;
    if (is_output_suppressed(image->output_token)) return true;
    DrawingGroupProperties group;
    if (!make_picture_group(*image, "PDF annotation", "PDF annotation overlay", group)) return false;
    auto& node = anchor_paragraph->appendDrawingGroup(std::move(group));
    output_tokens[&node] = image->output_token;
    output_containers[&node] = kContainerDrawingLayer;
    return true;
}

void DocxMaker::make_drawing_groups(const std::vector<DrawingGroupProperties>& groups) {
    if (anchor_paragraph == nullptr) return;
    const std::vector<uint64_t>* tokens = nullptr;
    if (drawing_group_tokens_for_pages != nullptr && current_page >= 0 &&
        static_cast<std::size_t>(current_page) < drawing_group_tokens_for_pages->size()) {
        tokens = &(*drawing_group_tokens_for_pages)[static_cast<std::size_t>(current_page)];
    }
    for (std::size_t f = 0; f < groups.size(); ++f) {
        // Tokens are matched to groups by position, so both lists must keep the same order. A
        // missing page or a shorter list gives token 0.
        const uint64_t token = tokens != nullptr && f < tokens->size() ? (*tokens)[f] : 0;
        if (is_output_suppressed(token)) continue;
        const DrawingGroupProperties& g = groups[f];
        const bool has_text_box = std::any_of(g.children.begin(), g.children.end(), [](const auto& child) {
            return std::holds_alternative<qeldocx::model::DrawingGroupTextBox>(child);
        });
        // One text box child drops the whole group, not just that child, so a group is never
        // written in part.
        if (has_text_box) {
            log_debug("Skip DrawingGroup with unsupported textbox child. page={}, group={}", page_index, f);
            continue;
        }
        if (!qeldocx::model::drawing_group_is_serializable(g)) {
            log_debug("Skip non-serializable DrawingGroup. page={}, group={}", page_index, f);
            continue;
        }
        // The copy is built field by field because the source is const and the copy is moved into
        // the paragraph. A field added to DrawingGroupProperties must be added here as well, or it
        // is lost without a message.
        DrawingGroupProperties copy;
        copy.rect = g.rect;
        copy.placement = g.placement;
        copy.relativeHeight = g.relativeHeight;
        copy.relativeFromH = g.relativeFromH;
        copy.relativeFromV = g.relativeFromV;
        copy.wrap = g.wrap;
        copy.behindDoc = g.behindDoc;
        copy.layoutInCell = g.layoutInCell;
        copy.allowOverlap = g.allowOverlap;
        copy.name = g.name;
        copy.descr = g.descr;
        for (const auto& child : g.children) {
            if (const auto* picture = std::get_if<DrawingGroupPicture>(&child)) {
                copy.children.emplace_back(*picture);
            } else if (const auto* shape = std::get_if<qeldocx::model::DrawingPathShapeProperties>(&child)) {
                copy.children.emplace_back(*shape);
            }
        }
        auto& node = anchor_paragraph->appendDrawingGroup(std::move(copy));
        output_tokens[&node] = token;
        output_containers[&node] = kContainerDrawingLayer;
    }
}

void DocxMaker::make_drawing_path_groups(const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups) {
    if (anchor_paragraph == nullptr) return;
    bool header_has_picture = false;
    float page_width = 0.0f;
    float page_height = 0.0f;
    if (current_page >= 0 && static_cast<std::size_t>(current_page) < pages.size()) {
        const auto& page = pages[static_cast<std::size_t>(current_page)];
        page_width = page.width;
        page_height = page.height;
        for (const auto& o : page.headers) header_has_picture = header_has_picture || o.get_image() != nullptr;
    }
    // The shared token table wins when it is set. Otherwise the builder's own table is used, so
    // this pointer is never null.
    const auto* all_tokens = drawing_path_group_tokens_for_pages != nullptr ? drawing_path_group_tokens_for_pages
                                                                            : &owned_drawing_path_group_tokens;
    const std::vector<uint64_t>* tokens = nullptr;
    if (current_page >= 0 && static_cast<std::size_t>(current_page) < all_tokens->size()) {
        tokens = &(*all_tokens)[static_cast<std::size_t>(current_page)];
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const uint64_t token = tokens != nullptr && i < tokens->size() ? (*tokens)[i] : 0;
        if (is_output_suppressed(token)) continue;
        qeldocx::model::DrawingPathGroupProperties c = groups[i];
        // A header picture lies beneath the body's drawings, so a white background the size of the
        // page would hide it. Only a group with one shape and one path is considered, which keeps
        // real artwork out of this case.
        if (header_has_picture && c.behindDoc && c.shapes.size() == 1 && c.shapes[0].paths.size() == 1) {
            const auto& s = c.shapes[0];
            const auto& p = s.paths[0];
            // Each edge of the group may be off by one point. A page 612 points wide has its right
            // edge at 7772400 EMU, and 12700 either way still counts as the page.
            const bool page_box = std::llabs(c.rect.x0) <= 12700 && std::llabs(c.rect.y0) <= 12700 &&
                                  std::llabs(c.rect.x1 - utils::points_to_emu(page_width)) <= 12700 &&
                                  std::llabs(c.rect.y1 - utils::points_to_emu(page_height)) <= 12700;
            if (page_box && s.filled && s.fillColor == "#FFFFFF" && s.fillOpacity >= 0.999 && !s.stroked && !p.stroke &&
                is_page_rectangle_path(p, s.rect.width(), s.rect.height())) {
                // The fill is removed from the shape, its path and the VML counterpart, so the
                // rectangle does not paint in either form. The group itself stays and keeps its
                // token. All this changes the local copy, not the caller's groups.
                for (auto& shape : c.shapes) {
                    shape.filled = false;
                    shape.fillColor.clear();
                    for (auto& path : shape.paths) path.fill = qeldocx::model::PathFill::None;
                }
                for (auto& vml : c.vmlShapes) {
                    vml.filled = false;
                    vml.fillColor.clear();
                }
            }
        }
        c.legacyShapes = vml_path_drawings;
        auto& node = anchor_paragraph->appendDrawingPathGroup(std::move(c));
        output_tokens[&node] = token;
        output_containers[&node] = kContainerDrawingLayer;
    }
}

// These shapes carry no token, so they are neither tested for suppression nor recorded. A shape
// with an empty path has nothing to draw and is left out.
void DocxMaker::make_vml_path_shapes(const std::vector<qeldocx::model::VmlPathShapeProperties>& shapes) {
    if (anchor_paragraph == nullptr) return;
    for (const auto& shape : shapes) {
        if (!shape.path.empty()) anchor_paragraph->appendVmlPathShape(shape);
    }
}

// False has two meanings. A picture that cannot be saved at all is passed over quietly, while a
// failed write is logged and sets picture_failed, which stays set for the builder. Callers append
// the picture only after true, so no node refers to a file that was not written.
bool DocxMaker::write_picture_file(const ImageObject& image, const std::string& path) {
    if (!utils::QelCVUtils::can_save_image_by_object(image)) return false;
    if (utils::QelCVUtils::save_image_by_object(image, path)) return true;
    log_error("Word picture file not written. path={}", path);
    picture_failed = true;
    return false;
}

}  // namespace quarnel::conversion::docx
