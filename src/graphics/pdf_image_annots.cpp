// Annotations of a page: text-markup marks as fills and strokes, links with their targets, and
// pictures of the annotations drawn from their own appearance.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "graphics/pdf_image.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_text_utils.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::Color;
using olvan::common::Document;
using olvan::common::Fill;
using olvan::common::Hyperlink;
using olvan::common::ImageObject;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::ShapeType;
using olvan::common::Stroke;

namespace {

struct ShapeInfo {
    ShapeType type;
    // Points at a string literal of the table or the fallback, so it stays valid for the whole run
    // and needs no owner.
    const char* color_key;
};

// /Subtype -> mark kind and the key of its colour; any other subtype makes no mark.
ShapeInfo shape_info(const std::string& subtype) {
    // Built once, on the first call. Link is the one entry that reads its colour from a different
    // key, so callers must use color_key and not assume "C".
    static const std::unordered_map<std::string, ShapeInfo> table = {
        {"Highlight", {olvan::common::kShapeHighlight, "C"}}, {"Underline", {olvan::common::kShapeUnderline, "C"}},
        {"StrikeOut", {olvan::common::kShapeStrikeOut, "C"}}, {"Link", {olvan::common::kShapeLink, "IC"}},
        {"Line", {olvan::common::kShapeLineOrSquare, "C"}},   {"Square", {olvan::common::kShapeLineOrSquare, "C"}},
        {"Squiggly", {olvan::common::kShapeSquiggly, "C"}},
    };
    const auto it = table.find(subtype);
    // The fallback still names a colour key, so the caller can read a colour before it knows the
    // subtype makes no mark; to_shape then drops the generic kind in its default case.
    return it != table.end() ? it->second : ShapeInfo{olvan::common::kShapeGenericPath, "C"};
}

// Every other kind, null included, reads as 0, so a malformed array yields a value for each slot
// instead of stopping the page.
double number_or_zero(const eng::ObjRef& o) {
    if (o.kind() == eng::ObjKind::Int) return static_cast<double>(o.as_int());
    if (o.kind() == eng::ObjKind::Real) return o.as_real();
    return 0.0;
}

bool is_number(const eng::ObjRef& o) { return o.kind() == eng::ObjKind::Int || o.kind() == eng::ObjKind::Real; }

int channel(double v) {
    // NaN has to be caught here, because clamp would pass it on and converting it to int is
    // undefined. Infinities also give 0 and not the nearest end of the range.
    if (!std::isfinite(v)) return 0;
    // The product is cut, not rounded: 0.5 gives 127, and only 1.0 or more gives 255.
    return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0);
}

// Colour under `key`: three numbers RGB, one grey, four CMYK; anything else black. Alpha from
// /CA. A non-number component counts as 0.
Color annotation_color(const eng::ObjRef& annot, const char* key) {
    Color c;
    const eng::ObjRef arr = annot.get(key);
    if (arr.kind() == eng::ObjKind::Array) {
        // The array length alone picks the colour model. Lengths 0, 2 and above 4 match no branch
        // and leave the colour as it was constructed.
        const int n = arr.array_length();
        if (n == 3) {
            c.r = channel(number_or_zero(arr.at(0)));
            c.g = channel(number_or_zero(arr.at(1)));
            c.b = channel(number_or_zero(arr.at(2)));
        } else if (n == 1) {
            c.r = c.g = c.b = channel(number_or_zero(arr.at(0)));
        } else if (n == 4) {
            // Black is added to each ink before inverting, with the sum capped at full ink. For
            // example C = 0.25 and K = 0.25 give 1 - 0.5 = 0.5, so red becomes 127.
            const double k = number_or_zero(arr.at(3));
            c.r = channel(1.0 - std::min(1.0, number_or_zero(arr.at(0)) + k));
            c.g = channel(1.0 - std::min(1.0, number_or_zero(arr.at(1)) + k));
            c.b = channel(1.0 - std::min(1.0, number_or_zero(arr.at(2)) + k));
        }
    }
    const eng::ObjRef ca = annot.get("CA");
    // Without a numeric /CA the alpha that Color starts with is kept.
    if (is_number(ca)) c.a = channel(number_or_zero(ca));
    return c;
}

Rect page_rect_of(const eng::Rect& r) {
    return Rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1), static_cast<float>(r.y1));
}

// Values that stay the same for all annotations of one page, fetched once by
// get_shapes_from_annots. Both keep their defaults when the thread has no current document.
struct LinkContext {
    const eng::Document* pdf = nullptr;
    int page_count = 0;
};

// An internal link from the destination under `key` of `dict`. A target page the document does
// not have gives no link.
void compose_hyperlink_from_dest(const eng::ObjRef& dict, const std::string& key, std::vector<Hyperlink>& hyperlinks,
                                 const Rect& rect, const Color& color, Document& document, LinkContext& lc) {
    eng::ObjRef dest = dict.get(key);
    if (dest.is_null()) return;
    // A name or string is only a label, so it is swapped for the destination it stands for before
    // the array is read. That lookup needs a current document.
    if (dest.kind() == eng::ObjKind::Name || dest.kind() == eng::ObjKind::String) {
        if (lc.pdf == nullptr) return;
        const std::string name = dest.kind() == eng::ObjKind::Name ? dest.as_name() : dest.as_string();
        dest = PDFManager::find_named_destination(name);
    }
    // Also catches a named lookup that came back with nothing usable.
    if (dest.kind() != eng::ObjKind::Array || dest.array_length() == 0) return;
    const eng::ObjRef first = dest.at(0);
    int page = -1;
    float x = 0.0f, y = 0.0f;
    // The first element is either the page dictionary itself, found through its object number, or
    // a plain page index. The dictionary form needs page_index_by_object to be filled before links
    // are collected.
    if (first.kind() == eng::ObjKind::Dict) {
        const auto it = document.page_index_by_object.find(static_cast<std::uint32_t>(first.object_number()));
        // A dictionary written directly into the array has no object number to look up, so it
        // cannot name a page.
        if (first.object_number() <= 0 || it == document.page_index_by_object.end()) return;
        page = it->second;
        // Only XYZ destinations carry a point that is used. Every other fit type keeps x and y at
        // 0 and targets the page alone.
        if (dest.array_length() > 1 && dest.at(1).kind() == eng::ObjKind::Name && dest.at(1).as_name() == "XYZ") {
            auto coordinate = [&](int i) {
                if (dest.array_length() <= i) return 0.0f;
                const double v = number_or_zero(dest.at(i));
                // The range test must come before the cast, since converting a double that does
                // not fit an integer is undefined.
                if (!std::isfinite(v) || std::fabs(v) > 2147483647.0) return 0.0f;
                // Drops the fraction towards zero, so 72.9 becomes 72. The value stays in the
                // destination's own coordinates; no page matrix is applied here.
                return static_cast<float>(static_cast<long long>(v));
            };
            x = coordinate(2);
            y = coordinate(3);
        }
    } else if (first.kind() == eng::ObjKind::Int) {
        const long long v = first.as_int();
        // Checked while still 64 bits wide, so that a huge index cannot wrap into a valid page
        // number in the cast below.
        if (v < 0 || v > std::numeric_limits<std::int32_t>::max()) return;
        page = static_cast<int>(v);
    } else {
        return;
    }
    // The upper bound is tested only when the page count is known; a count of 0 means there was no
    // document to ask.
    if (page < 0 || (lc.page_count > 0 && page >= lc.page_count)) return;
    Hyperlink link;
    link.rect = rect;
    link.shape_type = olvan::common::kShapeLink;
    link.color = color;
    link.dest_x = x;
    link.dest_y = y;
    link.dest_page = page;
    hyperlinks.push_back(link);
    // Recorded once per link rectangle, so a link with two quads adds the same point twice.
    document.link_targets[page].push_back(Point{x, y});
}

// One mark or link for one rectangle of an annotation.
void to_shape(const eng::ObjRef& annot, const Rect& rect, const Color& color, ShapeType type,
              std::vector<Stroke>& strokes, std::vector<Fill>& fills, std::vector<Hyperlink>& hyperlinks,
              Document& document, LinkContext& lc) {
    switch (type) {
        case olvan::common::kShapeUnderline:
        case olvan::common::kShapeStrikeOut:
        case olvan::common::kShapeLineOrSquare:
        case olvan::common::kShapeSquiggly: {
            Stroke s;
            s.rect = rect;
            s.shape_type = type;
            s.color = color;
            s.width = rect.right - rect.left <= 0.001f ? rect.right - rect.left : rect.bottom - rect.top;
            // Opposite corners of the box: with y growing downwards, from lower left to upper
            // right.
            s.start = Point{rect.left, rect.bottom};
            s.end = Point{rect.right, rect.top};
            strokes.push_back(s);
            return;
        }
        case olvan::common::kShapeHighlight: {
            Fill f;
            f.rect = rect;
            f.shape_type = type;
            f.color = color;
            fills.push_back(f);
            return;
        }
        case olvan::common::kShapeLink: {
            // An action dictionary takes precedence over the annotation's own /Dest, which is then
            // consulted only by a GoTo action lacking both /D and /Dest. Action kinds other than
            // URI and GoTo make no link.
            const eng::ObjRef action = annot.get("A");
            if (action.kind() == eng::ObjKind::Dict) {
                const eng::ObjRef s = action.get("S");
                const std::string kind = s.kind() == eng::ObjKind::Name ? s.as_name() : std::string();
                if (kind == "URI") {
                    const eng::ObjRef u = action.get("URI");
                    const std::string uri = u.kind() == eng::ObjKind::String ? u.as_string() : std::string();
                    // Only targets a reader may open safely become links.
                    if (!quarnel::utils::StringUtils::is_safe_link_target(uri)) return;
                    Hyperlink link;
                    link.rect = rect;
                    link.shape_type = type;
                    link.color = color;
                    // Marks an external target; internal links always carry a page of 0 or more.
                    link.dest_page = -1;
                    link.uri = uri;
                    hyperlinks.push_back(std::move(link));
                } else if (kind == "GoTo") {
                    if (!action.get("D").is_null()) {
                        compose_hyperlink_from_dest(action, "D", hyperlinks, rect, color, document, lc);
                    } else if (!action.get("Dest").is_null()) {
                        compose_hyperlink_from_dest(action, "Dest", hyperlinks, rect, color, document, lc);
                    } else if (!annot.get("Dest").is_null()) {
                        compose_hyperlink_from_dest(annot, "Dest", hyperlinks, rect, color, document, lc);
                    }
                }
                return;
            }
            if (!annot.get("Dest").is_null()) {
                compose_hyperlink_from_dest(annot, "Dest", hyperlinks, rect, color, document, lc);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

void PDFImage::get_shapes_from_annots(const eng::Page& page, std::vector<Stroke>& strokes, std::vector<Fill>& fills,
                                      std::vector<Hyperlink>& hyperlinks, std::vector<int>& annots,
                                      Document& document) {
    if (!page.is_loaded()) return;
    // The raw array is needed beside page.annotations(), because colours, quads and actions are
    // read from the dictionaries. The index of each annotation refers to this array.
    const eng::ObjRef array = page.dict().get("Annots");
    if (array.kind() != eng::ObjKind::Array) return;
    const eng::Matrix& to_page = page.geometry().user_to_page;
    LinkContext lc;
    lc.pdf = PDFManager::get_document();
    lc.page_count = lc.pdf ? lc.pdf->page_count() : 0;
    for (const eng::Annotation& a : page.annotations()) {
        const eng::ObjRef dict = array.at(a.index);
        if (dict.kind() != eng::ObjKind::Dict) continue;
        const ShapeInfo info = shape_info(a.subtype);
        const Color color = annotation_color(dict, info.color_key);
        const eng::ObjRef quads = dict.get("QuadPoints");
        // With /QuadPoints there is one mark per quad and /Rect is ignored. Without them only
        // links reach to_shape; a highlight or square then goes to `annots` and is drawn as a
        // picture.
        if (quads.kind() == eng::ObjKind::Array) {
            const int n = quads.array_length();
            if (n < 8) continue;
            // Each quad takes eight numbers, and an incomplete tail is ignored: 20 numbers give
            // the quads at 0 and 8, and the last four are skipped.
            for (int q = 0; q + 8 <= n; q += 8) {
                // Starts inside out so that the first corner sets all four edges. lowest() is
                // required because min() of a double is the smallest positive value.
                eng::Rect box{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
                for (int k = 0; k < 4; ++k) {
                    // Corners are mapped one by one and then enclosed, so the box is right for
                    // rotated pages and for any corner order.
                    const eng::Point p = to_page.apply(
                        eng::Point{number_or_zero(quads.at(q + 2 * k)), number_or_zero(quads.at(q + 2 * k + 1))});
                    box.x0 = std::min(box.x0, p.x);
                    box.y0 = std::min(box.y0, p.y);
                    box.x1 = std::max(box.x1, p.x);
                    box.y1 = std::max(box.y1, p.y);
                }
                to_shape(dict, page_rect_of(box), color, info.type, strokes, fills, hyperlinks, document, lc);
            }
            // These two subtypes have no entry in the mark table, so to_shape made nothing of them
            // and they are kept for drawing.
            if (a.subtype == "Ink" || a.subtype == "Widget") annots.push_back(a.index);
            continue;
        }
        // FreeText whose appearance is plain text is read as text, not drawn.
        if (a.subtype == "FreeText" && !utils::PDFUtils::freetext_appearance_has_painted_non_text(page, a)) continue;
        // Links are added here too, but render_annots passes over them, so they end up as link
        // areas and not as pictures.
        annots.push_back(a.index);
        // Link areas go through the page matrix like every other annotation box.
        if (a.subtype == "Link") {
            to_shape(dict, page_rect_of(a.page_rect), color, info.type, strokes, fills, hyperlinks, document, lc);
        }
    }
}

cv::Mat PDFImage::make_annot_pixmap(const eng::Page& page, int annot_index, const Rect& page_box) {
    if (!page.is_loaded() || annot_index < 0) return {};
    const double width = static_cast<double>(page_box.right) - page_box.left;
    const double height = static_cast<double>(page_box.bottom) - page_box.top;
    // Zero or negative sides must stop here, since the scale below divides by them.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0) || !(height > 0.0)) return {};
    // The smallest of the area limit, the two side limits and the normal 2.5. A box of 200 x 100
    // points keeps 2.5 and gives 500 x 250 pixels; one of 16384 x 10 is held to 2 and gives 32768
    // x 20.
    const double scale = std::min({std::sqrt(67108864.0 / (width * height)), 32768.0 / width, 32768.0 / height, 2.5});
    if (!std::isfinite(scale) || !(scale > 0.0)) return {};
    const double pw = std::ceil(scale * width), ph = std::ceil(scale * height);
    // Rounding up can carry a side past its limit after scaling, so the whole-pixel sizes are
    // tested again.
    if (pw < 1 || ph < 1 || pw > 32768 || ph > 32768) return {};
    const int w = static_cast<int>(pw), h = static_cast<int>(ph);
    // Holds exactly when w * h exceeds 2^26; h is at least 1 by now, so the division is defined.
    if (67108864 / h < w) return {};
    // Puts the top left corner of the box at pixel (0, 0). With left = 100 and scale 2.5, page x =
    // 140 lands on column 100.
    const eng::Matrix to_pixels{scale, 0, 0, scale, -scale * page_box.left, -scale * page_box.top};
    eng::Raster raster;
    try {
        raster = page.render_annotation(annot_index, to_pixels, w, h);
    } catch (const std::exception&) {
        // A failing appearance costs only its own picture; the caller goes on with the other
        // annotations.
        return {};
    }
    if (raster.empty() || raster.channels != 4) {
        log_debug("bitmap buffer is null.");
        return {};
    }
    // The copy owns its pixels, so it outlives the local raster. It is also continuous in memory,
    // which render_annots relies on.
    return raster_as_mat(raster).clone();
}

std::vector<ImageObject> PDFImage::render_annots(const eng::Page& page, const std::vector<int>& annots) {
    std::vector<ImageObject> out;
    if (!page.is_loaded() || annots.empty()) return out;
    // The page's objects use the orders below this count, so the first drawn annotation comes just
    // above them: with 40 objects the annotations get 40, 41 and so on.
    int layer = page_content_layer_count(&page);
    const std::vector<eng::Annotation> all = page.annotations();
    for (int index : annots) {
        // `annots` holds positions in /Annots, which need not match positions in this list, hence
        // the search by index.
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const eng::Annotation& a) { return a.index == index; });
        if (it == all.end() || it->subtype == "Link" || it->subtype == "Popup") continue;
        const Rect box = page_rect_of(it->page_rect);
        const cv::Mat pixmap = make_annot_pixmap(page, index, box);
        // A fully transparent appearance is dropped before it takes a layer, so the orders handed
        // out have no gaps.
        if (!annotation_pixmap_has_visible_alpha(pixmap)) continue;
        ImageObject image;
        // Placement is in page points and does not depend on the raster's scale; the pixel size is
        // stored separately below.
        image.rect = box;
        image.source_paint_order = layer;
        image.pixel_width = pixmap.cols;
        image.pixel_height = pixmap.rows;
        image.channels = 4;
        image.pixel_layout = 2;
        // Copies the raster as one block of rows times columns times 4 bytes, which is valid only
        // for a matrix without padding between rows.
        image.pixels.assign(pixmap.data, pixmap.data + pixmap.total() * pixmap.elemSize());
        image.is_annotation = true;
        image.wrap_type = olvan::common::kWrapInFrontOfText;
        out.push_back(std::move(image));
        ++layer;
    }
    return out;
}

}  // namespace quarnel::base
