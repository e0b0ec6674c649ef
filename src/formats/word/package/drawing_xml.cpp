// Pictures and media parts, drawing groups, drawing path groups, text frames, preset shapes and
// VML path shapes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/word/package/docx_uris.h"
#include "formats/word/package/drawing_path_joining.h"
#include "formats/word/package/serializer.h"
#include "utils/logger.h"

namespace qeldocx::serialize::detail {
namespace {

using namespace qeldocx::model;

// The parameter is long long so that one helper takes both EMU lengths held as int64_t and plain
// ints; the result is plain decimal digits with a leading minus where needed.
std::string to_str(long long v) { return std::to_string(v); }

// Keeps a written size from being zero: a horizontal rule whose box is 0 EMU high goes out with a
// height of 1. Other values, negative ones included, pass through unchanged, so this is no range
// check.
int64_t extent(int64_t v) { return v == 0 ? 1 : v; }

// The comparison is exact and in lower case, so the extension has to be folded first, as
// register_image_part does. Null means an extension that is not listed here; the caller then
// declares the part as application/octet-stream.
const char* image_content_type(const std::string& ext) {
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "bmp") return "image/bmp";
    if (ext == "gif") return "image/gif";
    if (ext == "tif" || ext == "tiff") return "image/tiff";
    if (ext == "wmf") return "image/x-wmf";
    if (ext == "emf") return "image/x-emf";
    return nullptr;
}

// The digits that directly follow the first `prefix` in `owner`.
std::string media_subdirectory_for_owner(const std::string& owner, const std::string& prefix) {
    // With the prefix "word/header", the owner "word/header12.xml" gives "12" and
    // "word/document.xml" gives an empty string. Empty therefore stands both for another kind of
    // part and for a name without a number, and register_image_part uses no folder in either case.
    const std::size_t at = owner.find(prefix);
    if (at == std::string::npos) return {};
    std::string digits;
    for (std::size_t i = at + prefix.size(); i < owner.size() && std::isdigit(static_cast<unsigned char>(owner[i]));
         ++i) {
        digits.push_back(owner[i]);
    }
    return digits;
}

// The value goes through a temporary string, which lives until the end of the statement; pugixml
// copies the characters into the document during the assignment, so nothing points at the
// temporary afterwards.
void add_text_attr(pugi::xml_node n, const char* name, long long v) { n.append_attribute(name) = to_str(v).c_str(); }

// Writes wp:positionH or wp:positionV, whichever name is passed. The schema fixes the order of the
// children of wp:anchor: simplePos, positionH, positionV, extent, effectExtent, the wrap, docPr,
// cNvGraphicFramePr, graphic. Callers must therefore call this after simple_pos, with the
// horizontal position first.
void pos_offset(pugi::xml_node parent, const char* element, const std::string& relativeFrom, long long offset) {
    pugi::xml_node n = parent.append_child(element);
    n.append_attribute("relativeFrom") = relativeFrom.c_str();
    n.append_child("wp:posOffset").text().set(to_str(offset).c_str());
}

// States that nothing reaches out of the object's box. It has to come right after wp:extent and
// before the wrap element.
void effect_extent(pugi::xml_node parent) {
    pugi::xml_node n = parent.append_child("wp:effectExtent");
    for (const char* a : {"l", "t", "r", "b"}) n.append_attribute(a) = "0";
}

// Sets the distance kept between the object and the surrounding text to zero on all four sides.
// The two functions that need 114300 EMU (9 pt) at the left and right write these attributes
// themselves.
void dist_zero(pugi::xml_node n) {
    for (const char* a : {"distT", "distB", "distL", "distR"}) n.append_attribute(a) = "0";
}

// The schema requires this element in every wp:anchor, even though the attribute simplePos="0"
// tells a reader to take the place from positionH and positionV. Leaving it out would make the
// anchor invalid; its zeros have no effect on the layout.
void simple_pos(pugi::xml_node anchor) {
    pugi::xml_node n = anchor.append_child("wp:simplePos");
    n.append_attribute("x") = "0";
    n.append_attribute("y") = "0";
}

// Colour of a DrawingML solid fill without opacity.
void append_plain_solid_fill(pugi::xml_node parent, const std::string& color) {
    // The val attribute holds six hex digits without a hash, so the hash goes first. An empty
    // colour becomes black here; callers for which empty means "no paint" must test for it before
    // they call.
    std::string v = strip_hash(color);
    if (v.empty()) v = "000000";
    parent.append_child("a:solidFill").append_child("a:srgbClr").append_attribute("val") = v.c_str();
}

// The same colour rules as append_plain_solid_fill, with an a:alpha child for translucent paint.
// Opacity is written in thousandths of a percent, so 0.5 becomes 50000. From 0.999 up no alpha is
// written, the same limit at which the joining code takes a paint for opaque.
void append_solid_fill(pugi::xml_node parent, const std::string& color, double opacity) {
    std::string v = strip_hash(color);
    if (v.empty()) v = "000000";
    pugi::xml_node clr = parent.append_child("a:solidFill").append_child("a:srgbClr");
    clr.append_attribute("val") = v.c_str();
    // NaN is tested first because std::clamp would hand it back unchanged, its comparisons being
    // false. An unknown opacity thus counts as fully opaque, and values outside 0 to 1 are pulled
    // to the nearer end.
    const double o = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
    if (o < 0.999) {
        clr.append_child("a:alpha").append_attribute("val") = static_cast<long long>(o * 100000);
    }
}

void append_child_transform(pugi::xml_node spPr, const RectEmu& group, const RectEmu& child,
                            const std::optional<int32_t>& rotation) {
    pugi::xml_node xfrm = spPr.append_child("a:xfrm");
    // The angle is in DrawingML's unit of 60000 to a degree and is passed on as it stands. Without
    // a rotation the attribute is left out, which a reader takes as zero.
    if (rotation) xfrm.append_attribute("rot") = *rotation;
    pugi::xml_node off = xfrm.append_child("a:off");
    // Both boxes are in the same page units, and the child is placed from the corner of its group:
    // a group at x 100000 with a child at x 150000 gives an offset of 50000. When
    // append_group_choice passes a lone shape's own box as the group, the offset comes out as 0,0.
    add_text_attr(off, "x", child.x0 - group.x0);
    add_text_attr(off, "y", child.y0 - group.y0);
    pugi::xml_node ext = xfrm.append_child("a:ext");
    add_text_attr(ext, "cx", extent(child.width()));
    add_text_attr(ext, "cy", extent(child.height()));
}

// Gives a shape a built-in outline, a rectangle unless the caller names another. The empty a:avLst
// leaves the outline's adjustment values at their defaults.
void prst_rect(pugi::xml_node spPr, const char* preset = "rect") {
    pugi::xml_node g = spPr.append_child("a:prstGeom");
    g.append_attribute("prst") = preset;
    g.append_child("a:avLst");
}

// Adds the two children that close a body: no text warp, and no fitting of the box to its text.
// The schema wants the warp before the autofit choice. The attributes of bodyPr may be set before
// or after this call, since XML keeps them apart from the children.
void text_warp_tail(pugi::xml_node bodyPr) {
    pugi::xml_node warp = bodyPr.append_child("a:prstTxWarp");
    warp.append_attribute("prst") = "textNoShape";
    warp.append_child("a:avLst");
    bodyPr.append_child("a:noAutofit");
}

// The content of a text box must hold at least one block, so a box without blocks gets an empty
// paragraph. The blocks themselves go back through append_textbox_blocks, which may write further
// drawings and so use up numbers from ctx.
void fill_txbx(EmitContext& ctx, pugi::xml_node txbxContent, const BlockList& blocks) {
    if (blocks.empty()) {
        txbxContent.append_child("w:p");
    } else {
        append_textbox_blocks(ctx, txbxContent, blocks);
    }
}

// The frame locks and the group graphic of a drawing; returns the wpg:wgp for the children,
// whose coordinate space starts at 0,0 and has the group's own size.
pugi::xml_node append_group_graphic(pugi::xml_node drawing, const std::string& id, const std::string& name, int64_t cx,
                                    int64_t cy) {
    // The locks come before a:graphic in the schema's order, so this has to be called after
    // wp:docPr was written. The caller's node is the wp:inline or wp:anchor itself.
    drawing.append_child("wp:cNvGraphicFramePr")
        .append_child("a:graphicFrameLocks")
        .append_attribute("noChangeAspect") = "1";
    pugi::xml_node data = drawing.append_child("a:graphic").append_child("a:graphicData");
    data.append_attribute("uri") = uri::ns::wpg;
    pugi::xml_node wgp = data.append_child("wpg:wgp");
    pugi::xml_node cNvPr = wgp.append_child("wpg:cNvPr");
    cNvPr.append_attribute("id") = id.c_str();
    cNvPr.append_attribute("name") = name.c_str();
    wgp.append_child("wpg:cNvGrpSpPr");
    pugi::xml_node xfrm = wgp.append_child("wpg:grpSpPr").append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    // Giving the group and its child space the same size makes the scale between them one. The
    // offsets and sizes that append_child_transform writes for the children are then plain EMU; a
    // different a:chExt would stretch every child.
    for (const char* e : {"a:ext", "a:chExt"}) {
        pugi::xml_node n = xfrm.append_child(e);
        add_text_attr(n, "cx", cx);
        add_text_attr(n, "cy", cy);
    }
    return wgp;
}

// Writes the references into the theme's styles in the order the schema demands: line, fill,
// effect, font. Fill and line elements written directly in wps:spPr take precedence over them,
// which is why callers write a:noFill where nothing may show.
void append_shape_style(pugi::xml_node wsp, const ShapeStyle& s) {
    pugi::xml_node style = wsp.append_child("wps:style");
    auto ref = [&](const char* name, const std::string& idx, const std::string& color) {
        pugi::xml_node n = style.append_child(name);
        n.append_attribute("idx") = idx.c_str();
        n.append_child("a:schemeClr").append_attribute("val") = color.c_str();
    };
    ref("a:lnRef", std::to_string(s.lineRefIdx), s.lineRefColor);
    ref("a:fillRef", std::to_string(s.fillRefIdx), s.fillRefColor);
    ref("a:effectRef", std::to_string(s.effectRefIdx), s.effectRefColor);
    // The index of the font reference is text already, since the format names a font collection
    // here instead of counting, so unlike the three above it is not converted.
    ref("a:fontRef", s.fontRefIdx, s.fontRefColor);
}

// The names are the values of the fill attribute of a:path. The switch has no default, so a
// compiler can warn when an enumerator is added without a name; the return after it catches a
// value outside the enumeration.
const char* path_fill_name(PathFill f) {
    switch (f) {
        case PathFill::Norm:
            return "norm";
        case PathFill::None:
            return "none";
        case PathFill::Lighten:
            return "lighten";
        case PathFill::LightenLess:
            return "lightenLess";
        case PathFill::Darken:
            return "darken";
        case PathFill::DarkenLess:
            return "darkenLess";
    }
    return "norm";
}

// These are the DrawingML tokens. The VML road uses other words for the same caps ("round" and
// "square"), chosen in append_vml_paint, so a new cap has to be added in both places, and in
// path_ink_bounds when it reaches beyond the end of a line.
const char* line_cap_name(LineCap c) {
    switch (c) {
        case LineCap::Flat:
            return "flat";
        case LineCap::Round:
            return "rnd";
        case LineCap::Square:
            return "sq";
    }
    return "flat";
}

// DrawingML names for the dash patterns. vml_dash_name has the VML names for the same enumerators,
// and the two lists must be extended together.
const char* preset_dash_name(PresetDash d) {
    switch (d) {
        case PresetDash::Solid:
            return "solid";
        case PresetDash::Dot:
            return "dot";
        case PresetDash::Dash:
            return "dash";
        case PresetDash::LgDash:
            return "lgDash";
        case PresetDash::DashDot:
            return "dashDot";
        case PresetDash::LgDashDot:
            return "lgDashDot";
        case PresetDash::LgDashDotDot:
            return "lgDashDotDot";
        case PresetDash::SysDash:
            return "sysDash";
        case PresetDash::SysDot:
            return "sysDot";
        case PresetDash::SysDashDot:
            return "sysDashDot";
        case PresetDash::SysDashDotDot:
            return "sysDashDotDot";
    }
    return "solid";
}

// The source's dash lengths as a custom dash, each in thousandths of a percent of the stroke
// width (an odd count repeats, as in the source); the preset where there are none, the width is
// no real width, or the lengths cannot be written.
void append_dash(pugi::xml_node ln, const DrawingPathShapeProperties& shape) {
    const double width = shape.strokeWidth;
    std::vector<double> lengths = shape.dashLengths;
    // DrawingML takes dashes as pairs of a length and a gap. The lengths 3, 1, 2 become 3, 1, 2,
    // 3, 1, 2 and so the pairs 3/1, 2/3 and 1/2, which keeps the alternation going through the
    // repeat. The copy is read from the shape and not from the vector being extended, because
    // inserting a vector's own range into itself is undefined.
    if (lengths.size() % 2 == 1) lengths.insert(lengths.end(), shape.dashLengths.begin(), shape.dashLengths.end());
    double total = 0.0;
    // The width is in points and 12700 EMU make a point, so the stroke must be at least 2 EMU
    // wide. Besides ruling out strokes that are written at the least width, this keeps the
    // division by the width further down away from zero and from negative values.
    bool writable = !lengths.empty() && std::isfinite(width) && width * 12700.0 >= 2.0;
    for (double d : lengths) {
        writable = writable && std::isfinite(d) && d >= 0.0;
        total += d;
    }
    // Lengths that are all zero would draw no dash at all, hence the test of the sum. Written as a
    // negated comparison it also holds for a sum that is NaN. Exactly one of the two dash elements
    // is written, this preset or the custom one.
    if (!writable || !(total > 0.0)) {
        ln.append_child("a:prstDash").append_attribute("val") = preset_dash_name(shape.dash);
        return;
    }
    // Lengths are given relative to the stroke: a 3 pt dash on a 2 pt stroke is 3 / 2 * 100000 =
    // 150000, that is 150 percent. The upper cap keeps the number inside a signed 32-bit integer
    // and is applied before rounding, so the rounding cannot overflow either.
    const auto share = [&](double d) {
        // A dash of no length is a dot of the caps alone; it keeps the least length written.
        return std::max(1LL, std::llround(std::min(d / width * 100000.0, 2147483647.0)));
    };
    pugi::xml_node custom = ln.append_child("a:custDash");
    // The list is even by now, either from the start or by the doubling above, so stepping by two
    // leaves no length over.
    for (std::size_t i = 0; i + 1 < lengths.size(); i += 2) {
        pugi::xml_node ds = custom.append_child("a:ds");
        ds.append_attribute("d") = share(lengths[i]);
        ds.append_attribute("sp") = share(lengths[i + 1]);
    }
}

const char* frame_anchor_name(FrameAnchor a) {
    switch (a) {
        case FrameAnchor::Page:
            return "page";
        case FrameAnchor::Paragraph:
            return "paragraph";
    }
    return "page";
}

// The wrap element of an anchored picture, after its extent. A tight wrap follows the picture's
// box, or its wrap polygon when it has one.
void append_image_wrap(pugi::xml_node d, const Image& image) {
    // wp:anchor needs one wrap element between effectExtent and docPr, so each wrap kind ends by
    // adding one and returning. A new kind of wrap needs a branch that does the same.
    switch (image.wrap) {
        case ImageWrap::TopAndBottom:
            d.append_child("wp:wrapTopAndBottom");
            return;
        case ImageWrap::None:
            d.append_child("wp:wrapNone");
            return;
        case ImageWrap::Tight: {
            pugi::xml_node tight = d.append_child("wp:wrapTight");
            tight.append_attribute("wrapText") = "bothSides";
            pugi::xml_node poly = tight.append_child("wp:wrapPolygon");
            poly.append_attribute("edited") = "0";
            int64_t x0, y0, x1, y1;
            if (image.hasWrapPolygon) {
                x0 = image.wrapPolygon.x0;
                y0 = image.wrapPolygon.y0;
                x1 = image.wrapPolygon.x1;
                y1 = image.wrapPolygon.y1;
            } else {
                x0 = image.hasOffset ? image.offsetX : 0;
                y0 = image.hasOffset ? image.offsetY : 0;
                x1 = x0 + image.cx;
                y1 = y0 + image.cy;
            }
            auto pt = [&](const char* name, int64_t x, int64_t y) {
                pugi::xml_node p = poly.append_child(name);
                add_text_attr(p, "x", x);
                add_text_attr(p, "y", y);
            };
            // The outline runs from the top left corner down the left edge, along the bottom, up
            // the right edge and back to where it began. The last point repeats the first, which
            // closes the polygon.
            pt("wp:start", x0, y0);
            pt("wp:lineTo", x0, y1);
            pt("wp:lineTo", x1, y1);
            pt("wp:lineTo", x1, y0);
            pt("wp:lineTo", x0, y0);
            return;
        }
        // A picture that is anchored although its wrap says embedded is treated like a square
        // wrap, as the anchor needs some wrap element.
        case ImageWrap::Embedded:
        case ImageWrap::Square:
            d.append_child("wp:wrapSquare").append_attribute("wrapText") = "bothSides";
            return;
    }
}

// The counterpart of append_image_wrap for groups, which have no tight wrap and thus no polygon.
void append_group_wrap(pugi::xml_node d, GroupWrap wrap) {
    switch (wrap) {
        case GroupWrap::TopAndBottom:
            d.append_child("wp:wrapTopAndBottom");
            return;
        case GroupWrap::None:
            d.append_child("wp:wrapNone");
            return;
        case GroupWrap::Square:
            d.append_child("wp:wrapSquare").append_attribute("wrapText") = "bothSides";
            return;
    }
}

// A double written the way a default-formatted stream writes it (six significant digits).
std::string stream_double(double v) {
    // Unlike format_decimal, which pads to three decimals, this drops trailing zeros: 72 points
    // come out as "72" and not as "72.000". The text frames' VML uses this form, the path shapes'
    // VML the other.
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

// Media parts ------------------------------------------------------------------------------------

std::string register_image_part(Package& package, const std::string& owner, int32_t& relationshipCounter,
                                int32_t& imageCounter, const std::vector<uint8_t>& bytes, std::string extension,
                                const std::string& file) {
    // The number is taken and the counter moved on before anything else, and the resulting id
    // serves twice: as the relationship id and as the media file's name. Two pictures of one owner
    // therefore get different names as long as they draw on the same counter.
    const std::string id = relationship_id(relationshipCounter++);
    // The extension names a part: only lower-case letters and digits keep the name a valid part
    // name, and a part without a content type makes readers repair the package.
    std::string ext;
    for (unsigned char c : extension) {
        // Casting through unsigned char matters, as std::isalnum is undefined for negative values;
        // the test below 0x80 keeps out letters that a locale may add. ".JPG" becomes "jpg", which
        // image_content_type then finds, and an extension with nothing usable in it falls back to
        // "png".
        if (std::isalnum(c) && c < 0x80) ext.push_back(static_cast<char>(std::tolower(c)));
    }
    extension = ext.empty() ? "png" : ext;
    // Just a tally of the pictures written; the part's name does not depend on it.
    ++imageCounter;
    std::string folder;
    // Pictures of a numbered header or footer go into a folder of their own, such as "header2/".
    // The same relationship id may occur under several owners, and without the folder two of them
    // could claim one media name.
    if (auto n = media_subdirectory_for_owner(owner, "word/header"); !n.empty()) {
        folder = "header" + n + "/";
    } else if (auto m = media_subdirectory_for_owner(owner, "word/footer"); !m.empty()) {
        folder = "footer" + m + "/";
    }
    const char* type = image_content_type(extension);
    package.addDefaultContentType(extension, type != nullptr ? type : "application/octet-stream");
    // The name is used in two forms below: after "word/media/" as the part's place in the package,
    // and after "media/" as the target of the relationship, which is resolved from the folder the
    // owner lies in.
    const std::string name = folder + id + "." + extension;
    // Bytes in memory win when both are given; the path is used when there are no bytes, and is
    // then handed to the package as a file part.
    if (bytes.empty() && !file.empty()) {
        package.addFilePart("word/media/" + name, file);
    } else {
        package.addPart(opc::Part{"word/media/" + name, bytes, std::string()});
    }
    package.addPartRelationship(owner, opc::Relationship{id, uri::rel::kImage, "media/" + name, opc::Internal});
    return id;
}

// Writes one picture as a run of its own. The inline and the anchored form share everything from
// wp:extent on; an anchored one has its stacking, its position and its wrap in addition. The part
// is registered first, since its id is needed inside the XML.
void append_image_inline(EmitContext& ctx, pugi::xml_node parent, const Image& image) {
    // A picture whose file could not be read has nothing to show: no empty media part, no run.
    if (image.bytes.empty() && image.file.empty()) {
        // The return comes before an id, a drawing number or a node is used, so a skipped picture
        // leaves no gap in the numbering and no empty run in the paragraph.
        QEL_LOG_WARNING("Word picture without image data left out. part={}", *ctx.partName);
        return;
    }
    const std::string id = register_image_part(*ctx.package, *ctx.partName, *ctx.next_relationship_number,
                                               *ctx.image_count, image.bytes, image.extension, image.file);
    const bool anchored = image.placement == DrawingPlacement::Anchored;
    pugi::xml_node r = parent.append_child("w:r");
    pugi::xml_node rPr = r.append_child("w:rPr");
    // Raising or lowering the run by w:position, in half-points, has a meaning for a picture that
    // sits in the line. An anchored picture gets its place from the offsets below instead.
    if (!anchored && image.position != 0) {
        rPr.append_child("w:position").append_attribute("w:val") = image.position;
    }
    pugi::xml_node d = r.append_child("w:drawing").append_child(anchored ? "wp:anchor" : "wp:inline");
    d.append_attribute("xmlns:wp") = uri::ns::wp;
    d.append_attribute("xmlns:a") = uri::ns::a;
    d.append_attribute("xmlns:r") = uri::ns::r;
    dist_zero(d);
    if (anchored) {
        d.append_attribute("simplePos") = "0";
        // The stacking value is counted up from a base in steps of 1024: layer 0 gives 251658240,
        // layer 1 gives 251659264. The sum is made in unsigned arithmetic, where a negative layer
        // wraps in a defined way. PlaneWalker::inline_node computes the same value for the plane
        // index, so both must change together, or path drawings are joined across a picture.
        const int32_t height = image.useRelativeHeight
                                   ? image.relativeHeight
                                   : static_cast<int32_t>(0x0F000000u + static_cast<uint32_t>(image.layer) * 1024u);
        d.append_attribute("relativeHeight") = height;
        d.append_attribute("behindDoc") = image.inFrontOfText ? "0" : "1";
        d.append_attribute("locked") = "0";
        d.append_attribute("layoutInCell") = "0";
        d.append_attribute("allowOverlap") = "1";
        simple_pos(d);
        // The horizontal offset counts from the page in both cases. The vertical one has two
        // sources: paragraphOffsetY when the picture hangs on its paragraph, whether or not
        // hasOffset is set, and otherwise offsetY, or 0 without an offset.
        pos_offset(d, "wp:positionH", "page", image.hasOffset ? image.offsetX : 0);
        pos_offset(d, "wp:positionV", image.verticalFromParagraph ? "paragraph" : "page",
                   image.verticalFromParagraph ? image.paragraphOffsetY : (image.hasOffset ? image.offsetY : 0));
    }
    pugi::xml_node ext = d.append_child("wp:extent");
    add_text_attr(ext, "cx", image.cx);
    add_text_attr(ext, "cy", image.cy);
    // From here the order is effectExtent, wrap, docPr. An inline picture has no wrap element,
    // because wp:inline does not allow one.
    effect_extent(d);
    if (anchored) append_image_wrap(d, image);
    static const char* kPictureName = "\xE5\x9B\xBE\xE7\x89\x87 1";  // "picture 1"
    static const char* kPictureDescr =
        "\xE5\x9B\xBE\xE7\x89\x87"
        "1";
    static const char* kFallbackDescr = "quarnel-path-visual-fallback";
    pugi::xml_node docPr = d.append_child("wp:docPr");
    // The number comes from a counter reached through ctx and is moved on at once, so the next
    // drawing written with the same counter gets another one.
    docPr.append_attribute("id") = (*ctx.next_drawing_id)++;
    docPr.append_attribute("name") = kPictureName;
    // The outer properties carry a description just for a picture that stands in for paths. The
    // inner pic:cNvPr below has one in both cases, with the text chosen by the same flag.
    if (image.pathVisualFallback) docPr.append_attribute("descr") = kFallbackDescr;
    d.append_child("wp:cNvGraphicFramePr").append_child("a:graphicFrameLocks").append_attribute("noChangeAspect") = "1";
    pugi::xml_node graphic = d.append_child("a:graphic");
    graphic.append_attribute("xmlns:a") = uri::ns::a;
    pugi::xml_node data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = uri::ns::pic;
    pugi::xml_node pic = data.append_child("pic:pic");
    pic.append_attribute("xmlns:pic") = uri::ns::pic;
    pugi::xml_node nv = pic.append_child("pic:nvPicPr");
    pugi::xml_node cNvPr = nv.append_child("pic:cNvPr");
    std::string digits;
    // The inner id must be a number, so the digits of the relationship id are used: an id such as
    // "rId12" gives 12. An id without digits falls back to 1.
    for (char c : id) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    cNvPr.append_attribute("id") = digits.empty() ? "1" : digits.c_str();
    cNvPr.append_attribute("name") = kPictureName;
    cNvPr.append_attribute("descr") = image.pathVisualFallback ? kFallbackDescr : kPictureDescr;
    nv.append_child("pic:cNvPicPr").append_child("a:picLocks").append_attribute("noChangeAspect") = "1";
    pugi::xml_node blipFill = pic.append_child("pic:blipFill");
    // This reference resolves through the relationships of the part being written, which is why
    // the picture was registered under ctx.partName. The stretch that follows fills the whole box
    // with the picture.
    blipFill.append_child("a:blip").append_attribute("r:embed") = id.c_str();
    blipFill.append_child("a:stretch").append_child("a:fillRect");
    pugi::xml_node spPr = pic.append_child("pic:spPr");
    pugi::xml_node xfrm = spPr.append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node aext = xfrm.append_child("a:ext");
    add_text_attr(aext, "cx", image.cx);
    add_text_attr(aext, "cy", image.cy);
    prst_rect(spPr);
}

// Drawing groups ---------------------------------------------------------------------------------

void append_drawing_group_inline(EmitContext& ctx, pugi::xml_node paragraph, const DrawingGroup& group) {
    const DrawingGroupProperties& props = group.properties;
    // Tested before the run is created, so a group that cannot be written leaves the paragraph
    // untouched.
    if (!drawing_group_is_serializable(props)) return;
    pugi::xml_node r = paragraph.append_child("w:r");
    r.append_child("w:rPr");
    pugi::xml_node drawing = r.append_child("w:drawing");
    // The size is passed through extent once and reused for wp:extent and for the group's own
    // transform, so the two agree even when the box has no width or height.
    const int64_t cx = extent(props.rect.width());
    const int64_t cy = extent(props.rect.height());
    pugi::xml_node d;
    // The lambda holds d by reference, and d is still an empty handle here. It has to be called
    // after d was set in one of the branches; on an empty handle pugixml ignores the attributes
    // without a word.
    auto namespaces = [&]() {
        d.append_attribute("xmlns:a") = uri::ns::a;
        d.append_attribute("xmlns:r") = uri::ns::r;
        d.append_attribute("xmlns:wpg") = uri::ns::wpg;
        d.append_attribute("xmlns:wps") = uri::ns::wps;
    };
    // A group in the line has no position, no stacking value and no wrap. That matches
    // PlaneWalker, which adds a drawing group to the plane index only when it is anchored.
    if (props.placement == DrawingPlacement::Inline) {
        d = drawing.append_child("wp:inline");
        dist_zero(d);
        namespaces();
        pugi::xml_node ext = d.append_child("wp:extent");
        add_text_attr(ext, "cx", cx);
        add_text_attr(ext, "cy", cy);
        effect_extent(d);
    } else {
        d = drawing.append_child("wp:anchor");
        dist_zero(d);
        d.append_attribute("allowOverlap") = props.allowOverlap ? "1" : "0";
        d.append_attribute("layoutInCell") = props.layoutInCell ? "1" : "0";
        d.append_attribute("locked") = "0";
        d.append_attribute("behindDoc") = props.behindDoc ? "1" : "0";
        d.append_attribute("simplePos") = "0";
        // The value and the plane go out as given, and PlaneWalker indexes the same two
        // properties. A conversion added here would have to be made there as well.
        d.append_attribute("relativeHeight") = props.relativeHeight;
        namespaces();
        simple_pos(d);
        pos_offset(d, "wp:positionH", props.relativeFromH, props.rect.x0);
        pos_offset(d, "wp:positionV", props.relativeFromV, props.rect.y0);
        pugi::xml_node ext = d.append_child("wp:extent");
        add_text_attr(ext, "cx", cx);
        add_text_attr(ext, "cy", cy);
        effect_extent(d);
        append_group_wrap(d, props.wrap);
    }
    const int docPrId = (*ctx.next_drawing_id)++;
    // A group without a name is called after the number it has just been given, for example "Group
    // 7". The name is used for the drawing and again for the group element inside it.
    const std::string name = props.name.empty() ? "Group " + std::to_string(docPrId) : props.name;
    pugi::xml_node docPr = d.append_child("wp:docPr");
    docPr.append_attribute("id") = docPrId;
    docPr.append_attribute("name") = name.c_str();
    if (!props.descr.empty()) docPr.append_attribute("descr") = props.descr.c_str();

    // The group element, and each child in the loop below, take further numbers from the same
    // counter. A group of three children uses five numbers: one for the drawing, one for the group
    // and three for the children.
    const int groupId = (*ctx.next_drawing_id)++;
    pugi::xml_node wgp = append_group_graphic(d, std::to_string(groupId), name, cx, cy);
    for (const auto& child : props.children) {
        const int id = (*ctx.next_drawing_id)++;
        if (const auto* picture = std::get_if<DrawingGroupPicture>(&child)) {
            // Each picture child becomes a media part of its own under the current part. Just the
            // bytes and the extension are passed; the file path that append_image_inline passes as
            // well is left at its default.
            const std::string rid = register_image_part(*ctx.package, *ctx.partName, *ctx.next_relationship_number,
                                                        *ctx.image_count, picture->bytes, picture->extension);
            pugi::xml_node pic = wgp.append_child("pic:pic");
            pic.append_attribute("xmlns:pic") = uri::ns::pic;
            pugi::xml_node nv = pic.append_child("pic:nvPicPr");
            pugi::xml_node pr = nv.append_child("pic:cNvPr");
            pr.append_attribute("id") = id;
            pr.append_attribute("name") =
                (picture->name.empty() ? "Image " + std::to_string(id) : picture->name).c_str();
            if (!picture->descr.empty()) pr.append_attribute("descr") = picture->descr.c_str();
            nv.append_child("pic:cNvPicPr");
            pugi::xml_node blipFill = pic.append_child("pic:blipFill");
            pugi::xml_node blip = blipFill.append_child("a:blip");
            blip.append_attribute("r:embed") = rid.c_str();
            blip.append_attribute("cstate") = "print";
            // The crop values are in thousandths of a percent of the picture's side, so 25000 cuts
            // off a quarter; they are not scaled here. The element is left out when nothing is
            // cropped, and it must stand between a:blip and a:stretch.
            if (picture->cropLeft || picture->cropTop || picture->cropRight || picture->cropBottom) {
                pugi::xml_node src = blipFill.append_child("a:srcRect");
                src.append_attribute("l") = picture->cropLeft;
                src.append_attribute("t") = picture->cropTop;
                src.append_attribute("r") = picture->cropRight;
                src.append_attribute("b") = picture->cropBottom;
            }
            blipFill.append_child("a:stretch").append_child("a:fillRect");
            pugi::xml_node spPr = pic.append_child("pic:spPr");
            append_child_transform(spPr, props.rect, picture->rect, std::nullopt);
            prst_rect(spPr);
        } else if (const auto* shape = std::get_if<DrawingPathShapeProperties>(&child)) {
            // The same function writes the shapes of path drawings, so a change to it shows in
            // both kinds of group.
            append_drawing_path_shape_child(wgp, props.rect, *shape, id);
        } else {
            // The third and last alternative of the child. If the variant gains another type,
            // std::get throws here, so it needs a branch of its own above.
            const auto& box = std::get<DrawingGroupTextBox>(child);
            pugi::xml_node wsp = wgp.append_child("wps:wsp");
            pugi::xml_node pr = wsp.append_child("wps:cNvPr");
            pr.append_attribute("id") = id;
            pr.append_attribute("name") = ("Textbox " + std::to_string(id)).c_str();
            wsp.append_child("wps:cNvSpPr").append_attribute("txBox") = "1";
            pugi::xml_node spPr = wsp.append_child("wps:spPr");
            append_child_transform(spPr, props.rect, box.rect, box.rotation);
            prst_rect(spPr);
            // An empty colour means that nothing is painted. It has to be caught here because
            // append_plain_solid_fill would turn it into black. The line below follows the same
            // rule.
            if (box.fillColor.empty()) {
                spPr.append_child("a:noFill");
            } else {
                append_plain_solid_fill(spPr, box.fillColor);
            }
            pugi::xml_node ln = spPr.append_child("a:ln");
            if (box.lineColor.empty()) {
                ln.append_child("a:noFill");
            } else {
                append_plain_solid_fill(ln, box.lineColor);
            }
            fill_txbx(ctx, wsp.append_child("wps:txbx").append_child("w:txbxContent"), box.blocks);
            pugi::xml_node bodyPr = wsp.append_child("wps:bodyPr");
            // The insets are written as zeros because DrawingML's defaults are not zero (91440 EMU
            // at the sides, 45720 at top and bottom) and would push the text in from the box.
            // Vertical text is chosen by the "vert" value alone; the box itself is not turned.
            const std::pair<const char*, const char*> attrs[] = {{"wrap", "square"},
                                                                 {"lIns", "0"},
                                                                 {"tIns", "0"},
                                                                 {"rIns", "0"},
                                                                 {"bIns", "0"},
                                                                 {"rtlCol", "0"},
                                                                 {"rot", "0"},
                                                                 {"spcFirstLastPara", "0"},
                                                                 {"vertOverflow", "overflow"},
                                                                 {"horzOverflow", "overflow"},
                                                                 {"vert", box.vertical ? "eaVert" : "horz"},
                                                                 {"numCol", "1"},
                                                                 {"spcCol", "0"},
                                                                 {"fromWordArt", "0"},
                                                                 {"anchor", "t"},
                                                                 {"anchorCtr", "0"},
                                                                 {"forceAA", "0"},
                                                                 {"compatLnSpc", "1"}};
            for (const auto& [k, v] : attrs) bodyPr.append_attribute(k) = v;
            text_warp_tail(bodyPr);
        }
    }
}

// Drawing path groups ----------------------------------------------------------------------------

void append_drawing_path_shape_child(pugi::xml_node group, const RectEmu& groupRect,
                                     const DrawingPathShapeProperties& shape, int id) {
    // Writes one shape with its own outline, either as a child of a wpg:wgp or straight inside
    // a:graphicData when it stands alone. groupRect is the box that the shape's offset counts
    // from; the points of the paths stay in their own units and are scaled by the reader from
    // a:path to the shape's size.
    pugi::xml_node wsp = group.append_child("wps:wsp");
    pugi::xml_node pr = wsp.append_child("wps:cNvPr");
    pr.append_attribute("id") = id;
    pr.append_attribute("name") = ("Graphic " + std::to_string(id)).c_str();
    wsp.append_child("wps:cNvSpPr");
    pugi::xml_node spPr = wsp.append_child("wps:spPr");
    append_child_transform(spPr, groupRect, shape.rect, std::nullopt);
    pugi::xml_node geom = spPr.append_child("a:custGeom");
    // These four lists are empty, but they come in the order the schema sets, ahead of a:rect and
    // a:pathLst.
    for (const char* e : {"a:avLst", "a:gdLst", "a:ahLst", "a:cxnLst"}) geom.append_child(e);
    pugi::xml_node rect = geom.append_child("a:rect");
    // Name and value are the same text on purpose: l="l" refers to the built-in guide for the
    // shape's left edge, and so on. The text rectangle is thus the whole shape.
    for (const char* e : {"l", "t", "r", "b"}) rect.append_attribute(e) = e;
    pugi::xml_node pathLst = geom.append_child("a:pathLst");
    // A run lists indexes into shape.paths that can share one a:path. Its first member supplies
    // the size, fill mode and stroke for the rest, which is sound because shape_path_runs puts
    // only paths equal in those four values together.
    for (const auto& run : shape_path_runs(shape)) {
        const DrawingPathGeometry& first = shape.paths[run.front()];
        pugi::xml_node p = pathLst.append_child("a:path");
        // A width or height of zero tells a reader that the points are in the shape's own units,
        // with no scaling on that axis. scale_of reads a path size below 1 in the same way, so the
        // ink boxes used for joining match what is drawn.
        add_text_attr(p, "w", first.width < 1 ? 0 : first.width);
        add_text_attr(p, "h", first.height < 1 ? 0 : first.height);
        // Both attributes are written when they differ from the format's defaults, which are a
        // normal fill and a path that is stroked.
        if (first.fill != PathFill::Norm) p.append_attribute("fill") = path_fill_name(first.fill);
        if (!first.stroke) p.append_attribute("stroke") = "0";
        // The outlines follow each other inside the one element. They stay separate because a path
        // shares a run only when it begins with a move; otherwise its first line would start from
        // the end of the outline before it.
        for (const std::size_t member : run) {
            for (const auto& cmd : shape.paths[member].commands) {
                const char* name = nullptr;
                std::size_t need = 0;
                switch (cmd.type) {
                    case DrawingPathCommand::MoveTo:
                        name = "a:moveTo";
                        need = 1;
                        break;
                    case DrawingPathCommand::LineTo:
                        name = "a:lnTo";
                        need = 1;
                        break;
                    case DrawingPathCommand::CubicBezierTo:
                        name = "a:cubicBezTo";
                        need = 3;
                        break;
                    // A close has no points, so it is written at once. The continue belongs to the
                    // loop over the commands and skips the point check below, which would
                    // otherwise run with no element name set.
                    case DrawingPathCommand::Close:
                        p.append_child("a:close");
                        continue;
                }
                // A command with the wrong number of points is dropped whole. The schema wants
                // exactly one point for a move or a line and exactly three for a curve, and a
                // wrong count could make the part unreadable.
                if (cmd.points.size() != need) continue;
                pugi::xml_node c = p.append_child(name);
                for (const auto& pt : cmd.points) {
                    pugi::xml_node n = c.append_child("a:pt");
                    add_text_attr(n, "x", pt.x);
                    add_text_attr(n, "y", pt.y);
                }
            }
        }
    }
    // The fill comes after the geometry and before the line in wps:spPr. Path by path, the fill
    // attribute written above can still switch it off.
    if (shape.filled) {
        append_solid_fill(spPr, shape.fillColor, shape.fillOpacity);
    } else {
        spPr.append_child("a:noFill");
    }
    // A shape without a stroke gets no a:ln. As no wps:style is written for these shapes either,
    // no line comes in from the theme.
    if (shape.stroked) {
        pugi::xml_node ln = spPr.append_child("a:ln");
        // Points to EMU: a stroke of 0.75 pt becomes 9525. The clamp has to come before the cast,
        // since converting a double outside the range of the integer is undefined. Zero, negative
        // and non-finite widths all end as 1, the thinnest stroke written.
        const double w = std::isfinite(shape.strokeWidth) ? shape.strokeWidth * 12700.0 : 0.0;
        const int32_t emu = static_cast<int32_t>(std::clamp(w, -2147483648.0, 2147483647.0));
        ln.append_attribute("w") = emu < 2 ? 1 : emu;
        ln.append_attribute("cap") = line_cap_name(shape.cap);
        // The schema's order inside a:ln is paint, then dash, then join, so these calls must not
        // be swapped.
        append_solid_fill(ln, shape.strokeColor, shape.strokeOpacity);
        append_dash(ln, shape);
        switch (shape.join) {
            case LineJoin::Round:
                ln.append_child("a:round");
                break;
            case LineJoin::Bevel:
                ln.append_child("a:bevel");
                break;
            case LineJoin::Miter: {
                // The limit is written in thousandths of a percent: 4 becomes 400000. A limit that
                // is missing, zero or negative counts as 10, one between 0 and 1 as 1, and one
                // above 20 as 20. That upper end is also the farthest that path_ink_bounds lets a
                // miter reach, so raising it here alone would let ink leave its computed box.
                const double m = (std::isfinite(shape.miterLimit) && shape.miterLimit > 0) ? shape.miterLimit : 10.0;
                const long long lim = m < 1 ? 100000 : std::llround(std::min(m, 20.0) * 100000);
                ln.append_child("a:miter").append_attribute("lim") = lim;
                break;
            }
        }
    }
    // No text is written into the shape, but wps:bodyPr is a required element of wps:wsp and so
    // has to be there.
    pugi::xml_node bodyPr = wsp.append_child("wps:bodyPr");
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, const char*>>{
             {"wrap", "square"}, {"lIns", "0"}, {"tIns", "0"}, {"rIns", "0"}, {"bIns", "0"}, {"rtlCol", "0"}}) {
        bodyPr.append_attribute(k) = v;
    }
    text_warp_tail(bodyPr);
}

namespace {

// One drawing of paths: a group of its shapes, or the shape itself when there is only one (a
// reader builds a group as one more object).
void append_group_choice(EmitContext& ctx, pugi::xml_node parent, const DrawingPathGroupProperties& props) {
    // Expects the result of join_path_drawings with at least one shape in it. For a single shape
    // its own box sets the position and size of the drawing, and the offset inside the drawing
    // comes out as zero.
    const bool single = props.shapes.size() == 1;
    const RectEmu& rect = single ? props.shapes.front().rect : props.rect;
    pugi::xml_node d = parent.append_child("w:drawing").append_child("wp:anchor");
    dist_zero(d);
    d.append_attribute("allowOverlap") = "1";
    d.append_attribute("layoutInCell") = "1";
    d.append_attribute("locked") = "0";
    d.append_attribute("behindDoc") = props.behindDoc ? "1" : "0";
    d.append_attribute("simplePos") = "0";
    d.append_attribute("relativeHeight") = props.relativeHeight;
    d.append_attribute("xmlns:a") = uri::ns::a;
    // A lone shape has no group element, so the namespace of groups is declared just when there is
    // one.
    if (!single) d.append_attribute("xmlns:wpg") = uri::ns::wpg;
    d.append_attribute("xmlns:wps") = uri::ns::wps;
    simple_pos(d);
    // Read from the drawing's first group through join_path_drawings. Drawings are joined only
    // when both of these frames are equal, so one pair of names holds for all the shapes inside.
    pos_offset(d, "wp:positionH", props.relativeFromH, rect.x0);
    pos_offset(d, "wp:positionV", props.relativeFromV, rect.y0);
    const int64_t cx = extent(rect.width());
    const int64_t cy = extent(rect.height());
    pugi::xml_node ext = d.append_child("wp:extent");
    add_text_attr(ext, "cx", cx);
    add_text_attr(ext, "cy", cy);
    effect_extent(d);
    d.append_child("wp:wrapNone");
    const int docPrId = (*ctx.next_drawing_id)++;
    pugi::xml_node docPr = d.append_child("wp:docPr");
    docPr.append_attribute("id") = docPrId;
    docPr.append_attribute("name") = ((single ? "Graphic " : "Group ") + std::to_string(docPrId)).c_str();
    if (single) {
        d.append_child("wp:cNvGraphicFramePr");
        pugi::xml_node data = d.append_child("a:graphic").append_child("a:graphicData");
        data.append_attribute("uri") = uri::ns::wps;
        // The lone shape reuses the number of the drawing around it instead of taking another one,
        // and its box is passed as the group's.
        append_drawing_path_shape_child(data, rect, props.shapes.front(), docPrId);
        return;
    }
    // Ids inside the group are counted afresh: 1 for the group, then 2, 3 and so on for the
    // shapes. A path drawing thus takes one number from ctx however many shapes it holds, unlike
    // append_drawing_group_inline, which takes one per child.
    pugi::xml_node wgp = append_group_graphic(d, "1", "Group 1", cx, cy);
    int id = 2;
    for (const auto& shape : props.shapes) append_drawing_path_shape_child(wgp, props.rect, shape, id++);
}

// Path drawings as VML ----------------------------------------------------------------------------

const char* vml_dash_name(PresetDash d) {
    // The same patterns as preset_dash_name under their VML names; "lg" becomes "long" and "sys"
    // becomes "short".
    switch (d) {
        case PresetDash::Solid:
            return "solid";
        case PresetDash::Dot:
            return "dot";
        case PresetDash::Dash:
            return "dash";
        case PresetDash::LgDash:
            return "longdash";
        case PresetDash::DashDot:
            return "dashdot";
        case PresetDash::LgDashDot:
            return "longdashdot";
        case PresetDash::LgDashDotDot:
            return "longdashdotdot";
        case PresetDash::SysDash:
            return "shortdash";
        case PresetDash::SysDot:
            return "shortdot";
        case PresetDash::SysDashDot:
            return "shortdashdot";
        case PresetDash::SysDashDotDot:
            return "shortdashdotdot";
    }
    return "solid";
}

// The VML name of a DrawingML position relation; null where VML has none.
const char* vml_relation(const std::string& relativeFrom, bool horizontal) {
    // A column or a paragraph is called "text" in VML, each on its own axis: "column" has a VML
    // name horizontally but none vertically. path_drawing_fits_vml checks both axes for null
    // before vml_page_style uses the names.
    if (relativeFrom == "page") return "page";
    if (relativeFrom == "margin") return "margin";
    if (horizontal && relativeFrom == "column") return "text";
    if (!horizontal && relativeFrom == "paragraph") return "text";
    return nullptr;
}

// Whether a path has an outline that does not end in a close.
bool has_open_outline(const DrawingPathGeometry& path) {
    // The flag tells whether the current outline has drawn something since its last move or close.
    // For move, line, move, line, close it is set when the second move comes, so the answer is
    // true although the path as a whole ends in a close. A move with nothing after it does not
    // count as an outline.
    bool open = false;
    for (const auto& cmd : path.commands) {
        if (cmd.type == DrawingPathCommand::MoveTo) {
            if (open) return true;
        } else {
            open = cmd.type != DrawingPathCommand::Close;
        }
    }
    return open;
}

// Whether VML shows the shape as DrawingML does: paths in one unit space, the shape's own fill
// and stroke on every path, no dash lengths of the source
// (LibreOffice draws a VML dash of given lengths solid; only the named dashes show), and no overlap that one VML path
// (filled by one fill rule, its translucent stroke laid once) would show otherwise than the shape's separate paths.
bool shape_fits_vml(const DrawingPathShapeProperties& shape) {
    // An empty list of paths is refused because append_vml_shape reads the first path for its
    // coordinate size. Dashes that are refused here still show in the DrawingML form, where
    // append_dash can write their lengths.
    if (shape.paths.empty() || (shape.stroked && (!shape.dashLengths.empty() || shape.hasDashPhase))) return false;
    const DrawingPathGeometry& first = shape.paths.front();
    // The first path's size becomes the one coordsize of the v:shape, so it must be a real size
    // that fits 32 bits, and the loop below requires the other paths to have the same.
    if (first.width < 1 || first.height < 1 || first.width > INT32_MAX || first.height > INT32_MAX) return false;
    for (const auto& path : shape.paths) {
        if (path.width != first.width || path.height != first.height) return false;
        // A v:shape has one fill and one stroke for its whole path. Paths that shade the fill are
        // refused, a path without fill may appear only in an unfilled shape, and a path without
        // stroke only in an unstroked one.
        if (path.fill != PathFill::Norm && path.fill != PathFill::None) return false;
        if (shape.filled && path.fill != PathFill::Norm) return false;
        if (shape.stroked && !path.stroke) return false;
        for (const auto& c : path.commands) {
            for (const auto& pt : c.points) {
                if (pt.x < INT32_MIN || pt.x > INT32_MAX || pt.y < INT32_MIN || pt.y > INT32_MAX) return false;
            }
        }
    }
    // Opaque strokes look the same crossing in one path or in two, so an unfilled shape with an
    // opaque stroke passes as it is. Otherwise the paths must fit a single run: two translucent
    // strokes that cross give two runs, because their crossing shows darker when they are drawn
    // apart, and the shape stays in DrawingML.
    const bool overlaps_stay = !shape.filled && (!shape.stroked || shape.strokeOpacity >= 0.999);
    return overlaps_stay || shape_path_runs(shape).size() == 1;
}

// Decides for the drawing as a whole: one shape that does not fit keeps all of them in DrawingML.
// Drawings that bring VML shapes of their own are refused, as those go into the fallback of the
// DrawingML form.
bool path_drawing_fits_vml(const DrawingPathGroupProperties& props) {
    if (!props.legacyShapes || !props.vmlShapes.empty() || props.wrap != GroupWrap::None) return false;
    if (vml_relation(props.relativeFromH, true) == nullptr || vml_relation(props.relativeFromV, false) == nullptr)
        return false;
    // The box becomes the coordinate size of the v:group, so it too must be at least 1 and fit 32
    // bits on both axes.
    const RectEmu& r = props.rect;
    if (r.width() < 1 || r.height() < 1 || r.width() > INT32_MAX || r.height() > INT32_MAX) return false;
    // For a drawing without shapes this would be true; append_joined_path_drawing returns before
    // asking in that case, which append_vml_path_drawing relies on when it reads the first shape.
    return std::all_of(props.shapes.begin(), props.shapes.end(), shape_fits_vml);
}

// The VML path of a shape: each path's commands, each path ended. A VML fill leaves an outline
// that is not closed unpainted, where DrawingML fills it as if closed: a shape that fills and
// does not stroke has its open outlines closed (one that also strokes is not written in VML).
std::string vml_path_text(const DrawingPathShapeProperties& shape) {
    // A filled triangle without a stroke and without a close, made of a move to 0,0 and lines to
    // 100,0 and 100,50, becomes "m0,0l100,0l100,50xe": the x is added for the open outline and the
    // e ends the path.
    std::string out;
    // append_vml_shape_parts hands over a filled and stroked shape with open outlines as two
    // copies, so the fill half arrives here with its stroke off and gets closed, while the stroke
    // half has its fill off and stays open.
    const bool close_open = shape.filled && !shape.stroked;
    bool open = false;
    // Called before a new move and at the end of a path, the two places where an outline can end
    // without a close of its own. It clears the flag in either case, so the next outline starts
    // afresh.
    const auto close = [&] {
        if (close_open && open) out += 'x';
        open = false;
    };
    const auto point = [&](const DrawingPointEmu& p) { out += std::to_string(p.x) + "," + std::to_string(p.y); };
    for (const auto& path : shape.paths) {
        for (const auto& cmd : path.commands) {
            switch (cmd.type) {
                case DrawingPathCommand::MoveTo:
                    // The continue goes to the next command, so a command with the wrong number of
                    // points is dropped here just as in the DrawingML form, and it does not change
                    // whether the outline counts as open.
                    if (cmd.points.size() != 1) continue;
                    close();
                    out += 'm';
                    point(cmd.points[0]);
                    break;
                case DrawingPathCommand::LineTo:
                    if (cmd.points.size() != 1) continue;
                    out += 'l';
                    point(cmd.points[0]);
                    open = true;
                    break;
                case DrawingPathCommand::CubicBezierTo:
                    if (cmd.points.size() != 3) continue;
                    out += 'c';
                    // A curve is one c followed by its three points, with commas between the
                    // points as well as inside them: six numbers in a row.
                    for (std::size_t i = 0; i < 3; ++i) {
                        if (i > 0) out += ',';
                        point(cmd.points[i]);
                    }
                    open = true;
                    break;
                case DrawingPathCommand::Close:
                    out += 'x';
                    open = false;
                    break;
            }
        }
        // The last outline of a path is closed before the end mark. As the flag is declared
        // outside the loop, leaving this out would carry an open outline over into the next path.
        close();
        out += 'e';
    }
    return out;
}

// The VML counterpart of the fill and line part of append_drawing_path_shape_child. Both flags are
// written even when false, because VML fills and strokes a shape by default.
void append_vml_paint(pugi::xml_node shape, const DrawingPathShapeProperties& s) {
    const auto clamp01 = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0); };
    shape.append_attribute("filled") = s.filled ? "true" : "false";
    if (s.filled) shape.append_attribute("fillcolor") = normalize_hex_color(s.fillColor).c_str();
    shape.append_attribute("stroked") = s.stroked ? "true" : "false";
    if (s.stroked) shape.append_attribute("strokecolor") = normalize_hex_color(s.strokeColor).c_str();
    // Opacity is written only when it shows, with the same limit of 0.999 as in DrawingML; NaN
    // counts as opaque. 0.5 is written as "0.500", a plain fraction and not thousandths of a
    // percent.
    if (s.filled && clamp01(s.fillOpacity) < 0.999) {
        shape.append_child("v:fill").append_attribute("opacity") = format_decimal(clamp01(s.fillOpacity)).c_str();
    }
    if (!s.stroked) return;
    pugi::xml_node stroke = shape.append_child("v:stroke");
    const double width = std::isfinite(s.strokeWidth) ? std::max(s.strokeWidth, 1.0 / 12700.0) : 1.0 / 12700.0;
    stroke.append_attribute("weight") = (format_decimal(width) + "pt").c_str();
    if (clamp01(s.strokeOpacity) < 0.999)
        stroke.append_attribute("opacity") = format_decimal(clamp01(s.strokeOpacity)).c_str();
    // Solid is the default and is left out. Only named patterns can arrive here, since
    // shape_fits_vml refuses shapes with dash lengths of their own.
    if (s.dash != PresetDash::Solid) {
        stroke.append_attribute("dashstyle") = vml_dash_name(s.dash);
    }
    stroke.append_attribute("endcap") = s.cap == LineCap::Round    ? "round"
                                        : s.cap == LineCap::Square ? "square"
                                                                   : "flat";
    switch (s.join) {
        case LineJoin::Round:
            stroke.append_attribute("joinstyle") = "round";
            break;
        case LineJoin::Bevel:
            stroke.append_attribute("joinstyle") = "bevel";
            break;
        case LineJoin::Miter: {
            stroke.append_attribute("joinstyle") = "miter";
            const double m = (std::isfinite(s.miterLimit) && s.miterLimit > 0) ? s.miterLimit : 10.0;
            // The same limits as in DrawingML, 1 to 20 with 10 for a missing value, but written as
            // a plain ratio: a limit of 4 is "4.000" here and 400000 there.
            stroke.append_attribute("miterlimit") = format_decimal(std::clamp(m, 1.0, 20.0)).c_str();
            break;
        }
    }
}

// Both relations must have a VML name, as path_drawing_fits_vml has checked: vml_relation returns
// null otherwise, and appending a null pointer to a string is undefined. Lengths are turned from
// EMU into points, so 914400 becomes "72.000pt".
std::string vml_page_style(const DrawingPathGroupProperties& props, const RectEmu& r) {
    std::string style = "position:absolute;";
    style += "margin-left:" + format_decimal(static_cast<double>(r.x0) / 12700.0) + "pt;";
    style += "margin-top:" + format_decimal(static_cast<double>(r.y0) / 12700.0) + "pt;";
    style += "width:" + format_decimal(static_cast<double>(r.width()) / 12700.0) + "pt;";
    style += "height:" + format_decimal(static_cast<double>(r.height()) / 12700.0) + "pt;";
    style += std::string("mso-position-horizontal-relative:") + vml_relation(props.relativeFromH, true) + ";";
    style += std::string("mso-position-vertical-relative:") + vml_relation(props.relativeFromV, false) + ";";
    // The stacking value the DrawingML form gives, behind the text below zero.
    const int32_t z = props.relativeHeight == INT32_MIN ? INT32_MAX : std::max(1, std::abs(props.relativeHeight));
    // In VML the sign of the value picks the plane. z was made at least 1 above, so a drawing with
    // the stacking value 0 gets 1 or -1 and the plane stays clear.
    style += "z-index:" + std::to_string(props.behindDoc ? -z : z);
    return style;
}

// Needs a shape with at least one path. The style comes from the caller, since it is a place on
// the page for a lone shape and a place in the group for a child.
pugi::xml_node append_vml_shape(EmitContext& ctx, pugi::xml_node parent, const DrawingPathShapeProperties& s,
                                const std::string& style) {
    pugi::xml_node shape = parent.append_child("v:shape");
    const std::string id = next_vml_shape_id(ctx);
    shape.append_attribute("id") = id.c_str();
    shape.append_attribute("o:spid") = id.c_str();
    // The size of the first path stands for all of them, which shape_fits_vml has made sure of.
    // The points are then written unscaled, and the reader stretches this coordinate space to the
    // shape's width and height.
    const DrawingPathGeometry& first = s.paths.front();
    shape.append_attribute("coordsize") = (std::to_string(first.width) + "," + std::to_string(first.height)).c_str();
    shape.append_attribute("coordorigin") = "0,0";
    shape.append_attribute("path") = vml_path_text(s).c_str();
    shape.append_attribute("style") = style.c_str();
    append_vml_paint(shape, s);
    return shape;
}

// A shape as VML shapes: itself, or, when it fills and strokes an outline that is not closed,
// its fill (the outlines closed) under its stroke (left open), as DrawingML paints it.
void append_vml_shape_parts(EmitContext& ctx, pugi::xml_node parent, const DrawingPathShapeProperties& s,
                            const std::string& style) {
    // One shape can paint both when it lacks a fill, lacks a stroke, or has no open outline: then
    // closing nothing is needed to fill it and the stroke does not gain a side.
    if (!(s.filled && s.stroked && std::any_of(s.paths.begin(), s.paths.end(), has_open_outline))) {
        append_vml_shape(ctx, parent, s, style);
        return;
    }
    // The work is done on copies with one of the two paints switched off, so the shape passed in
    // stays as it is. The fill is written first because later siblings lie on top, and both get
    // the same style, so they cover the same place.
    DrawingPathShapeProperties fill = s;
    fill.stroked = false;
    append_vml_shape(ctx, parent, fill, style);
    DrawingPathShapeProperties stroke = s;
    stroke.filled = false;
    append_vml_shape(ctx, parent, stroke, style);
}

// One path drawing as VML: its shape alone, or a group of its shapes in the drawing's EMU.
void append_vml_path_drawing(EmitContext& ctx, pugi::xml_node paragraph, const DrawingPathGroupProperties& props) {
    pugi::xml_node r = paragraph.append_child("w:r");
    r.append_child("w:rPr");
    pugi::xml_node pict = r.append_child("w:pict");
    pugi::xml_node top;
    const DrawingPathShapeProperties& first = props.shapes.front();
    // Asks the same question as append_vml_shape_parts. A lone shape that will be split becomes
    // two v:shape elements and needs a group around them, which carries the position and the wrap;
    // the two conditions have to stay the same.
    const bool split =
        first.filled && first.stroked && std::any_of(first.paths.begin(), first.paths.end(), has_open_outline);
    if (props.shapes.size() == 1 && !split) {
        // A lone shape carries the page position itself and uses its own box.
        top = append_vml_shape(ctx, pict, first, vml_page_style(props, first.rect));
    } else {
        top = pict.append_child("v:group");
        const std::string id = next_vml_shape_id(ctx);
        top.append_attribute("id") = id.c_str();
        top.append_attribute("o:spid") = id.c_str();
        // The group's coordinate size is its size in EMU, so children are placed in EMU from its
        // corner: with the group at x 1000000, a shape at x 1250000 gets left:250000. The group's
        // style turns the whole into points on the page.
        top.append_attribute("coordsize") =
            (std::to_string(props.rect.width()) + "," + std::to_string(props.rect.height())).c_str();
        top.append_attribute("coordorigin") = "0,0";
        top.append_attribute("style") = vml_page_style(props, props.rect).c_str();
        for (const auto& shape : props.shapes) {
            const RectEmu& c = shape.rect;
            // Left and top are plain numbers in the group's units, not points. A flat shape, such
            // as a straight rule, gets a least size of 1 so that its box does not vanish.
            const std::string style = "position:absolute;left:" + std::to_string(c.x0 - props.rect.x0) +
                                      ";top:" + std::to_string(c.y0 - props.rect.y0) +
                                      ";width:" + std::to_string(std::max<int64_t>(1, c.width())) +
                                      ";height:" + std::to_string(std::max<int64_t>(1, c.height()));
            append_vml_shape_parts(ctx, top, shape, style);
        }
    }
    // top is either the lone shape or the group, so the wrap is stated once, on the outermost
    // element.
    top.append_child("w10:wrap").append_attribute("type") = "none";
}

// Picks one of three forms: VML alone where it shows the same, DrawingML alone when there are no
// VML shapes to fall back on, or both inside mc:AlternateContent. props must be the result of
// join_path_drawings, not a group of the model as it stands.
void append_joined_path_drawing(EmitContext& ctx, pugi::xml_node paragraph, const DrawingPathGroupProperties& props) {
    // Joining leaves no shapes when nothing in the drawings paints; then no run is written at all.
    if (props.shapes.empty()) return;
    if (path_drawing_fits_vml(props)) {
        append_vml_path_drawing(ctx, paragraph, props);
        return;
    }
    pugi::xml_node r = paragraph.append_child("w:r");
    r.append_child("w:rPr");
    if (props.vmlShapes.empty()) {
        append_group_choice(ctx, r, props);
        return;
    }
    // A reader that knows the wps namespace takes the Choice and skips the Fallback; others do the
    // reverse. The two are alternatives and must show the same drawing.
    pugi::xml_node alt = r.append_child("mc:AlternateContent");
    pugi::xml_node choice = alt.append_child("mc:Choice");
    choice.append_attribute("Requires") = "wps";
    append_group_choice(ctx, choice, props);
    pugi::xml_node pict = alt.append_child("mc:Fallback").append_child("w:pict");
    for (const auto& vml : props.vmlShapes) {
        if (vml.path.empty()) continue;
        // The size of the shape's own value is kept, but its sign is set from the drawing's plane,
        // so the fallback lies on the same side of the text as the Choice. The lowest integer is
        // treated apart because its absolute value does not fit, and 0 becomes 1 so that the sign
        // can tell the plane.
        int z = vml.zIndex == INT32_MIN ? INT32_MAX : std::abs(vml.zIndex);
        if (z == 0) z = 1;
        append_vml_path_shape_element(ctx, pict, vml, props.behindDoc ? -z : z);
    }
}

}  // namespace

// A single group goes through the joining as well. That drops shapes that paint nothing and merges
// shapes of the same paint inside the group.
void append_drawing_path_group_inline(EmitContext& ctx, pugi::xml_node paragraph, const DrawingPathGroup& group) {
    append_joined_path_drawing(ctx, paragraph, join_path_drawings({&group.properties}));
}

void append_drawing_path_groups_inline(EmitContext& ctx, pugi::xml_node paragraph,
                                       const std::vector<const DrawingPathGroup*>& run) {
    // Collects neighbouring drawings as long as they can be written as one. The pointers lead into
    // the groups passed in run, which must stay alive until the last flush.
    std::vector<const DrawingPathGroupProperties*> chunk;
    // Writes what has been collected and starts over. It does nothing on an empty chunk, so it can
    // be called ahead of the first drawing too.
    auto flush = [&]() {
        if (!chunk.empty()) append_joined_path_drawing(ctx, paragraph, join_path_drawings(chunk));
        chunk.clear();
    };
    for (const DrawingPathGroup* group : run) {
        // Taken by reference for a reason: the plane index finds a drawing by the address of its
        // properties. For a copy it would know no stretch and count 0, and nothing would ever be
        // joined.
        const DrawingPathGroupProperties& next = group->properties;
        // A drawing joins the ones before it when it stands right above them in its plane:
        // no other object of the part stacks between them.
        const bool joins =
            !chunk.empty() && ctx.drawing_planes != nullptr && path_drawings_joinable(*chunk.front(), next) &&
            chunk.front()->relativeHeight > 0 && next.relativeHeight > chunk.back()->relativeHeight &&
            ctx.drawing_planes->count_between(next, chunk.front()->relativeHeight, next.relativeHeight) ==
                chunk.size() + 1;
        // Say the chunk holds a drawing at 100 and the next stands at 200. With nothing between,
        // the index counts 2 objects from 100 to 200, which is the chunk's size plus one, and the
        // drawing joins. A picture at 150 in the same plane makes it 3, so the chunk is written
        // first. After a page break the count covers the new stretch alone, comes to 1, and the
        // drawings stay apart too.
        if (!joins) flush();
        chunk.push_back(&next);
    }
    // The last chunk has no following drawing to push it out, so it is written here.
    flush();
}

// Text frames and shapes -------------------------------------------------------------------------

void append_textbox_blocks(EmitContext& ctx, pugi::xml_node txbxContent, const BlockList& blocks) {
    // Empty pointers are skipped, and the flags limit what a text box may hold to paragraphs, menu
    // paragraphs and tables.
    for (const auto& block : blocks) {
        if (block)
            append_supported_flow_block(ctx, txbxContent, *block, kEmitParagraphs | kEmitMenuParagraphs | kEmitTables);
    }
}

namespace {

// A frame written in the VML form alone that stands upright (a header's text) is a rectangle
// holding the text box: LibreOffice imports the built-in text-box shape type in a header as a
// frame of its own with its default padding of 0.15 cm and no heed to the inset, so the text
// printed 4 points right of and below its place, while it keeps the inset of a rectangle; Word
// reads the two alike.
bool writes_frame_as_vml_rect(const TextFrame& frame) { return frame.vmlOnly && !frame.vertical; }

// Serves two callers: as the one form of a vertical or VML-only frame, and as the fallback beside
// the DrawingML form. parent is the run in the first case and mc:Fallback in the second.
void append_text_frame_vml_shape(EmitContext& ctx, pugi::xml_node parent, const TextFrame& frame) {
    const bool rect = writes_frame_as_vml_rect(frame);
    pugi::xml_node shape = parent.append_child("w:pict").append_child(rect ? "v:rect" : "v:shape");
    const std::string id = next_vml_shape_id(ctx);
    // Positions keep their sign: a frame left of or above its origin stays there.
    std::string style = "position:absolute;";
    style += "margin-left:" + stream_double(static_cast<double>(frame.rect.x0) / 12700.0) + "pt;";
    style += "margin-top:" + stream_double(static_cast<double>(frame.rect.y0) / 12700.0) + "pt;";
    style += "width:" + stream_double(static_cast<double>(frame.rect.width()) / 12700.0) + "pt;";
    style += "height:" + stream_double(static_cast<double>(frame.rect.height()) / 12700.0) + "pt;";
    style += "mso-position-horizontal-relative:page;";
    style += std::string("mso-position-vertical-relative:") + frame_anchor_name(frame.verticalRelativeTo) + ";";
    if (frame.rotation) {
        // Turns units of 60000 to a degree into degrees and takes off full turns: 27000000 is 450
        // degrees and is written as 90.0000. std::fmod keeps the sign, so a negative angle stays
        // negative.
        const double degrees = std::fmod(*frame.rotation / 60000.0, 360.0);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f", degrees);
        style += std::string("rotation:") + buf + ";";
    }
    // PlaneWalker::inline_node enters exactly this number for frames that are written as VML
    // alone. If one is changed without the other, path drawings may be joined across such a frame.
    style += "z-index:251675648";
    shape.append_attribute("id") = id.c_str();
    shape.append_attribute("o:spid") = id.c_str();
    // The type names the built-in text-box shape, whose coordinate space is 21600 by 21600. A
    // v:rect has a geometry of its own and needs neither, nor the coordsize below.
    if (!rect) {
        shape.append_attribute("o:spt") = "202";
        shape.append_attribute("type") = "#_x0000_t202";
    }
    shape.append_attribute("style") = style.c_str();
    if (!rect) shape.append_attribute("coordsize") = "21600,21600";
    // The false has to be written out for a frame without a fill colour, because VML fills by
    // default and the frame would cover what lies behind it. The same holds for the stroke below.
    if (!frame.fillColor.empty()) {
        shape.append_attribute("fillcolor") = normalize_hex_color(frame.fillColor).c_str();
        shape.append_attribute("filled") = "true";
    } else {
        shape.append_attribute("filled") = "false";
    }
    shape.append_attribute("stroked") = frame.lineColor.empty() ? "false" : "true";
    if (!frame.lineColor.empty()) {
        shape.append_child("v:stroke").append_attribute("color") = normalize_hex_color(frame.lineColor).c_str();
    }
    pugi::xml_node textbox = shape.append_child("v:textbox");
    // Zero insets, as in the DrawingML form; by default VML would push the text in from the edges
    // of the box.
    textbox.append_attribute("inset") = "0,0,0,0";
    if (frame.vertical) textbox.append_attribute("style") = "layout-flow:vertical-ideographic";
    fill_txbx(ctx, textbox.append_child("w:txbxContent"), frame.blocks);
    shape.append_child("w10:wrap").append_attribute("type") = "none";
}

}  // namespace

void append_text_frame_inline(EmitContext& ctx, pugi::xml_node paragraph, const TextFrame& frame) {
    // The name of the part being written decides between two quite different forms: a footer's box
    // lies behind the text, has no distances, fill, line or style, and gets no fallback.
    const bool footer = ctx.partName->find("word/footer") != std::string::npos;
    // Taken before the form is chosen, so a frame written as VML uses up a drawing number as well,
    // although it does not show it.
    const int id = (*ctx.next_drawing_id)++;
    pugi::xml_node r = paragraph.append_child("w:r");
    r.append_child("w:rPr");
    if (frame.vertical || frame.vmlOnly) {
        append_text_frame_vml_shape(ctx, r, frame);
        return;
    }
    pugi::xml_node alt = r.append_child("mc:AlternateContent");
    pugi::xml_node choice = alt.append_child("mc:Choice");
    choice.append_attribute("Requires") = "wps";
    pugi::xml_node d = choice.append_child("w:drawing").append_child("wp:anchor");
    d.append_attribute("distT") = "0";
    d.append_attribute("distB") = "0";
    d.append_attribute("distL") = footer ? "0" : "114300";
    d.append_attribute("distR") = footer ? "0" : "114300";
    d.append_attribute("simplePos") = "0";
    int32_t height;
    // A reference, so moving it on is seen by the frames written after this one. The sums are
    // unsigned to keep wrapping defined. For frames outside footers, PlaneWalker::inline_node
    // repeats the same steps: a height of the frame's own leaves the counter alone, otherwise the
    // value is counter + 10240000 and the counter goes up by 1024. Both must follow one rule, or
    // the index no longer describes what is written.
    int32_t& counter = *ctx.anchor_relative_height;
    if (footer) {
        height = static_cast<int32_t>(static_cast<uint32_t>(counter) + 235675648u);
        counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1024u);
    } else if (frame.relativeHeight) {
        height = *frame.relativeHeight;
    } else {
        height = static_cast<int32_t>(static_cast<uint32_t>(counter) + 10240000u);
        counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1024u);
    }
    d.append_attribute("relativeHeight") = height;
    d.append_attribute("behindDoc") = footer ? "1" : "0";
    d.append_attribute("locked") = "0";
    d.append_attribute("layoutInCell") = "1";
    d.append_attribute("allowOverlap") = "1";
    simple_pos(d);
    pos_offset(d, "wp:positionH", "page", frame.zeroOffsets ? 0 : frame.rect.x0);
    pos_offset(d, "wp:positionV", frame_anchor_name(frame.verticalRelativeTo), frame.zeroOffsets ? 0 : frame.rect.y0);
    pugi::xml_node ext = d.append_child("wp:extent");
    add_text_attr(ext, "cx", frame.rect.width());
    add_text_attr(ext, "cy", frame.rect.height());
    effect_extent(d);
    d.append_child("wp:wrapNone");
    pugi::xml_node docPr = d.append_child("wp:docPr");
    docPr.append_attribute("id") = id;
    // The string made for a footer is a temporary that lives until the end of this statement, long
    // enough for pugixml to copy it.
    docPr.append_attribute("name") = footer ? ("Textbox " + std::to_string(id)).c_str() : "rect";
    pugi::xml_node frameLocks = d.append_child("wp:cNvGraphicFramePr");
    if (footer) frameLocks.append_child("a:graphicFrameLocks");
    pugi::xml_node graphic = d.append_child("a:graphic");
    graphic.append_attribute("xmlns:a") = uri::ns::a;
    pugi::xml_node data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = uri::ns::wps;
    pugi::xml_node wsp = data.append_child("wps:wsp");
    if (footer) {
        pugi::xml_node pr = wsp.append_child("wps:cNvPr");
        pr.append_attribute("id") = id;
        pr.append_attribute("name") = ("Textbox " + std::to_string(id)).c_str();
    }
    pugi::xml_node cNvSpPr = wsp.append_child("wps:cNvSpPr");
    if (footer) cNvSpPr.append_attribute("txBox") = "1";
    pugi::xml_node spPr = wsp.append_child("wps:spPr");
    pugi::xml_node xfrm = spPr.append_child("a:xfrm");
    if (frame.rotation) xfrm.append_attribute("rot") = *frame.rotation;
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node aext = xfrm.append_child("a:ext");
    add_text_attr(aext, "cx", frame.rect.width());
    add_text_attr(aext, "cy", frame.rect.height());
    prst_rect(spPr);
    // Outside footers the frame gets a shape style, whose references could bring in a fill or a
    // line from the theme. The paint is therefore stated directly even when there is none; a
    // footer's box has no style and needs no such statement.
    if (!footer) {
        if (frame.fillColor.empty()) {
            spPr.append_child("a:noFill");
        } else {
            append_plain_solid_fill(spPr, frame.fillColor);
        }
        pugi::xml_node ln = spPr.append_child("a:ln");
        if (frame.lineColor.empty()) {
            ln.append_child("a:noFill");
        } else {
            ln.append_attribute("w") = "12700";
            append_plain_solid_fill(ln, frame.lineColor);
        }
        append_shape_style(wsp, ShapeStyle{});
    }
    // The frame's blocks are written here for the Choice, after the counter and the id for the
    // frame itself have been taken, so drawings inside the frame are numbered after it.
    fill_txbx(ctx, wsp.append_child("wps:txbx").append_child("w:txbxContent"), frame.blocks);
    pugi::xml_node bodyPr = wsp.append_child("wps:bodyPr");
    // With "none" a line runs on past the edge of the box instead of breaking, which keeps a line
    // whole when the reader's font is a little wider than the box allows.
    bodyPr.append_attribute("wrap") = (frame.wrapText || footer) ? "square" : "none";
    for (const char* k : {"lIns", "tIns", "rIns", "bIns", "rtlCol"}) bodyPr.append_attribute(k) = "0";
    // A footer's box is complete at this point: it gets neither the further body attributes nor a
    // mc:Fallback.
    if (footer) {
        bodyPr.append_child("a:noAutofit");
        return;
    }
    const std::pair<const char*, const char*> attrs[] = {{"rot", "0"},
                                                         {"spcFirstLastPara", "0"},
                                                         {"vertOverflow", "overflow"},
                                                         {"horzOverflow", "overflow"},
                                                         {"vert", frame.vertical ? "eaVert" : "horz"},
                                                         {"numCol", "1"},
                                                         {"spcCol", "0"},
                                                         {"fromWordArt", "0"},
                                                         {"anchor", "t"},
                                                         {"anchorCtr", "0"},
                                                         {"forceAA", "0"},
                                                         {"compatLnSpc", "1"}};
    for (const auto& [k, v] : attrs) bodyPr.append_attribute(k) = v;
    text_warp_tail(bodyPr);
    // The frame's blocks are written a second time for the fallback, so numbers that writing them
    // takes from ctx are used twice over. The id taken at the top belongs to the DrawingML form;
    // the VML shape draws its own.
    append_text_frame_vml_shape(ctx, alt.append_child("mc:Fallback"), frame);
}

namespace {

// The kinds listed are the ones PlaneWalker enters into the plane index. A new kind of drawing
// belongs in both, or a frame holding one would be taken for plain text.
bool inline_is_drawing(const InlineNode& node) {
    switch (node.kind()) {
        case kInlineImage:
        case kInlineShape:
        case kInlineTextFrame:
        case kInlineDrawingPathGroup:
        case kInlineDrawingGroup:
        case kInlineVmlPathShape:
            return true;
        default:
            return false;
    }
}

// Twips of an EMU length, to the nearest.
long long emu_twips(int64_t emu) { return static_cast<long long>(std::llround(static_cast<double>(emu) / 635.0)); }

bool frame_is_plain_paragraphs(const TextFrame& frame, const RectEmu& box) {
    // In twips, because the tab stops it is compared with are in twips: 635 EMU make one, so
    // 1270000 EMU are 2000.
    const long long width = emu_twips(box.width());
    bool any = false;
    for (const auto& block : frame.blocks) {
        if (!block) continue;
        // A table or another kind of block keeps the text box. append_framed_paragraphs casts the
        // blocks to paragraphs without looking, so this test is what makes that cast valid.
        if (block->kind() != kBlockParagraph) return false;
        const auto& paragraph = static_cast<const Paragraph&>(*block);
        // Numbered paragraphs keep their box: a reader sets a list's label and indents apart
        // from a frame's edge.
        if (paragraph.numbering) return false;
        // Tabs keep the box unless the paragraph sets its own stops, each a point or more
        // inside the frame: a reader ends a framed paragraph's line at a stop on or past the
        // frame's edge (or at a default stop there), where a text box lets it run on.
        const auto& stops = paragraph.style.tabStops;
        if (std::any_of(stops.begin(), stops.end(), [&](const auto& stop) {
                // 20 twips are one point. In a frame 2000 twips wide, a stop at 1980 is still
                // accepted and one at 1981 keeps the text box.
                return stop.position < 0 || static_cast<long long>(stop.position) + 20 > width;
            })) {
            return false;
        }
        for (const auto& node : paragraph.inlines) {
            if (!node) continue;
            if (inline_is_drawing(*node)) return false;
            // A tab comes either as a node of its own or as a character inside a text, and both
            // are looked for. It rules the frame out only when the paragraph has no stops of its
            // own; stops that are set were tested above.
            const bool tab =
                node->kind() == kInlineTab ||
                (node->kind() == kInlineText && static_cast<const Text&>(*node).text.find('\t') != std::string::npos);
            if (tab && stops.empty()) return false;
        }
        any = true;
    }
    // A frame without a single paragraph is not plain: there would be nothing to carry the frame's
    // properties.
    return any;
}

}  // namespace

TextFrameRoad text_frame_road(const EmitContext& ctx, pugi::xml_node parent, const TextFrame& frame) {
    // A box that only carries link targets costs a reader as much as one that shows text; where
    // it may not be a framed paragraph, its bookmarks go to the paragraph that anchors it, on the
    // same page.
    const TextFrameRoad elsewise =
        text_frame_holds_only_bookmarks(frame) ? TextFrameRoad::BookmarksInParagraph : TextFrameRoad::TextBox;
    // Framed paragraphs are written as siblings of the anchoring paragraph, which works when that
    // paragraph stands directly in the body of the main part and not in a table cell or a header.
    // The null test has to come before the name is read.
    if (!frame.mayLeaveTextBox || ctx.partName == nullptr || *ctx.partName != "word/document.xml" ||
        std::string_view(parent.name()) != "w:body") {
        return elsewise;
    }
    // Stands after the test above, so a frame is dropped only when it is allowed to leave its text
    // box and lies in the body.
    if (text_frame_shows_nothing(frame)) return TextFrameRoad::LeftOut;
    // What a framed paragraph, as written here, cannot carry: vertical text, a fill, a line, or a
    // position counted from anything but the page. A box without width or height is ruled out as
    // well, as the frame takes its size from it.
    if (frame.vertical || frame.vmlOnly || frame.zeroOffsets || !frame.fillColor.empty() || !frame.lineColor.empty() ||
        frame.verticalRelativeTo != FrameAnchor::Page || frame.rect.width() <= 0 || frame.rect.height() <= 0) {
        return elsewise;
    }
    // No box means the frame cannot be expressed as one. The box found is used for the tab stops,
    // and append_framed_paragraphs asks for it again, so both work from the same numbers.
    const auto box = framed_paragraph_box(frame);
    if (!box || !frame_is_plain_paragraphs(frame, *box)) return elsewise;
    return TextFrameRoad::FramedParagraphs;
}

void append_text_frame_bookmarks(EmitContext& ctx, pugi::xml_node paragraph, const TextFrame& frame) {
    // Keeps the targets of links when the box itself is not written. Starts and ends are copied in
    // document order, so pairs stay matched; the rest of the paragraphs' content is not copied.
    for (const auto& block : frame.blocks) {
        if (!block || block->kind() != kBlockParagraph) continue;
        for (const auto& node : static_cast<const Paragraph&>(*block).inlines) {
            if (node && (node->kind() == kInlineBookmarkStart || node->kind() == kInlineBookmarkEnd)) {
                append_inline_node(ctx, paragraph, *node);
            }
        }
    }
}

pugi::xml_node append_framed_paragraphs(EmitContext& ctx, pugi::xml_node parent, pugi::xml_node anchor,
                                        const TextFrame& frame, pugi::xml_node previous) {
    // The box is a least height: text taller than the box runs on below it, as it does out of a
    // text box. The frame does not wrap: LibreOffice holds the body's text off a frame that
    // wraps "around" or "through" and runs it on under one that wraps "none" (Word sets text
    // neither beside nor under such a frame; the builder frames only paragraphs that no line of
    // the flow stands beside).
    const RectEmu r = framed_paragraph_box(frame).value_or(frame.rect);
    // The order width, height, x, y is relied on below, where the values are fetched by index. 20
    // twips make a point, so a frame one inch from the left has x 1440.
    const std::pair<const char*, long long> numbers[] = {{"w:w", emu_twips(r.x1 - r.x0)},
                                                         {"w:h", emu_twips(r.y1 - r.y0)},
                                                         {"w:x", emu_twips(r.x0)},
                                                         {"w:y", emu_twips(r.y0)}};
    // Neighbouring paragraphs with equal frame properties are read as one frame, so a second frame
    // with the same numbers would run together with the first. It is written as a text box in the
    // anchoring paragraph instead, and the earlier w:framePr is returned unchanged so that a third
    // frame is compared with it too.
    if (previous) {
        bool same = true;
        for (const auto& [name, value] : numbers) same = same && previous.attribute(name).as_llong() == value;
        if (same) {
            append_text_frame_inline(ctx, anchor, frame);
            return previous;
        }
    }
    pugi::xml_node framePr;
    for (const auto& block : frame.blocks) {
        if (!block) continue;
        // The cast relies on text_frame_road having chosen this way, which it does only for frames
        // whose blocks are paragraphs.
        append_paragraph(ctx, parent, static_cast<const Paragraph&>(*block));
        // The paragraph was appended at the end of the parent and is moved to stand right before
        // the anchor. As each one goes directly before the anchor, they keep their order. This
        // counts on the new paragraph being the parent's last child.
        pugi::xml_node p = parent.insert_move_before(parent.last_child(), anchor);
        pugi::xml_node pPr = p.child("w:pPr");
        // The properties must be the first child of a paragraph, so a missing w:pPr is put in
        // front of the runs and not after them.
        if (!pPr) pPr = p.prepend_child("w:pPr");
        framePr = pPr.append_child("w:framePr");
        framePr.append_attribute("w:w") = numbers[0].second;
        framePr.append_attribute("w:h") = numbers[1].second;
        framePr.append_attribute("w:wrap") = "none";
        framePr.append_attribute("w:hAnchor") = "page";
        framePr.append_attribute("w:vAnchor") = "page";
        framePr.append_attribute("w:x") = numbers[2].second;
        framePr.append_attribute("w:y") = numbers[3].second;
        framePr.append_attribute("w:hRule") = "atLeast";
    }
    // The last paragraph's frame properties, to be passed as previous for the next frame. Without
    // a paragraph the handle is empty, which tests as false and switches the comparison off.
    return framePr;
}

// Writes a preset shape with its text as a mc:Choice without a fallback, so a reader that does not
// know wps shows nothing in its place. Its offsets count from the column and the paragraph, not
// from the page.
void append_shape_inline(EmitContext& ctx, pugi::xml_node paragraph, const Shape& shape) {
    pugi::xml_node r = paragraph.append_child("w:r");
    r.append_child("w:rPr");
    pugi::xml_node choice = r.append_child("mc:AlternateContent").append_child("mc:Choice");
    choice.append_attribute("Requires") = "wps";
    pugi::xml_node d = choice.append_child("w:drawing").append_child("wp:anchor");
    d.append_attribute("distT") = "0";
    d.append_attribute("distB") = "0";
    d.append_attribute("distL") = "114300";
    d.append_attribute("distR") = "114300";
    d.append_attribute("simplePos") = "0";
    // The same formula as for pictures by layer, and PlaneWalker::inline_node repeats it for
    // shapes. It enters them as lying behind the text, which agrees with behindDoc being fixed at
    // 1 below.
    d.append_attribute("relativeHeight") =
        static_cast<int32_t>(0x0F000000u + static_cast<uint32_t>(shape.layer) * 1024u);
    d.append_attribute("behindDoc") = "1";
    d.append_attribute("locked") = "0";
    d.append_attribute("layoutInCell") = "1";
    d.append_attribute("allowOverlap") = "1";
    simple_pos(d);
    pos_offset(d, "wp:positionH", "column", shape.rect.x0);
    pos_offset(d, "wp:positionV", "paragraph", shape.rect.y0);
    pugi::xml_node ext = d.append_child("wp:extent");
    add_text_attr(ext, "cx", shape.rect.width());
    add_text_attr(ext, "cy", shape.rect.height());
    effect_extent(d);
    d.append_child("wp:wrapNone");
    pugi::xml_node docPr = d.append_child("wp:docPr");
    docPr.append_attribute("id") = (*ctx.next_drawing_id)++;
    docPr.append_attribute("name") = shape.preset.c_str();
    d.append_child("wp:cNvGraphicFramePr");
    pugi::xml_node graphic = d.append_child("a:graphic");
    graphic.append_attribute("xmlns:a") = uri::ns::a;
    pugi::xml_node data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = uri::ns::wps;
    pugi::xml_node wsp = data.append_child("wps:wsp");
    wsp.append_child("wps:cNvSpPr");
    pugi::xml_node spPr = wsp.append_child("wps:spPr");
    pugi::xml_node xfrm = spPr.append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node aext = xfrm.append_child("a:ext");
    add_text_attr(aext, "cx", shape.rect.width());
    add_text_attr(aext, "cy", shape.rect.height());
    prst_rect(spPr, shape.preset.c_str());
    // A line encloses no area, so neither a fill nor a:noFill is written for it. Other presets
    // state one of the two, which settles the fill whatever the style refers to.
    if (shape.preset != "line") {
        if (shape.fillColor.empty()) {
            spPr.append_child("a:noFill");
        } else {
            spPr.append_child("a:solidFill").append_child("a:srgbClr").append_attribute("val") =
                strip_hash(shape.fillColor).c_str();
        }
    }
    // Without a line colour the a:noFill keeps the style's line reference from drawing an outline.
    // With one, the width is fixed at 12700 EMU, which is 1 pt.
    pugi::xml_node ln = spPr.append_child("a:ln");
    if (shape.lineColor.empty()) {
        ln.append_child("a:noFill");
    } else {
        ln.append_attribute("w") = "12700";
        ln.append_child("a:solidFill").append_child("a:srgbClr").append_attribute("val") =
            strip_hash(shape.lineColor).c_str();
    }
    append_shape_style(wsp, shape.style);
    // The text box is written even when the shape has no blocks; it then holds the one empty
    // paragraph that fill_txbx adds.
    fill_txbx(ctx, wsp.append_child("wps:txbx").append_child("w:txbxContent"), shape.blocks);
    pugi::xml_node bodyPr = wsp.append_child("wps:bodyPr");
    // The attributes match those of a text frame except that the text is centred vertically ("ctr"
    // instead of "t"). The insets are zero for the same reason as there.
    const std::pair<const char*, const char*> attrs[] = {{"rot", "0"},
                                                         {"spcFirstLastPara", "0"},
                                                         {"vertOverflow", "overflow"},
                                                         {"horzOverflow", "overflow"},
                                                         {"vert", "horz"},
                                                         {"wrap", "square"},
                                                         {"lIns", "0"},
                                                         {"tIns", "0"},
                                                         {"rIns", "0"},
                                                         {"bIns", "0"},
                                                         {"numCol", "1"},
                                                         {"spcCol", "0"},
                                                         {"rtlCol", "0"},
                                                         {"fromWordArt", "0"},
                                                         {"anchor", "ctr"},
                                                         {"anchorCtr", "0"},
                                                         {"forceAA", "0"},
                                                         {"compatLnSpc", "1"}};
    for (const auto& [k, v] : attrs) bodyPr.append_attribute(k) = v;
    text_warp_tail(bodyPr);
}

// VML path shapes --------------------------------------------------------------------------------

std::string next_vml_shape_id(EmitContext& ctx) { return "_x0000_s" + std::to_string((*ctx.next_vml_shape_number)++); }

std::string normalize_hex_color(const std::string& color) {
    // "FF0000" becomes "#FF0000", and a colour that has its hash is left alone. Empty stays empty,
    // so that a caller can still tell that no colour was given.
    if (color.empty() || color[0] == '#') return color;
    return "#" + color;
}

std::string format_decimal(double value) {
    // Three decimals: 12.3456 gives "12.346". A small negative value such as -0.0001 would round
    // to "-0.000", so that result is replaced by plain zero.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    std::string s = buf;
    if (s == "-0.000") s = "0.000";
    return s;
}

// Writes a shape whose path is VML text already, so the path and its coordinate space go out as
// they are. The stacking value is a parameter of its own because the fallback of a path drawing
// works out another one than the shape's zIndex.
void append_vml_path_shape_element(EmitContext& ctx, pugi::xml_node pict, const VmlPathShapeProperties& p, int z) {
    // Tested before the shape id is taken, so an empty path uses up no number.
    if (p.path.empty()) return;
    pugi::xml_node shape = pict.append_child("v:shape");
    const std::string id = next_vml_shape_id(ctx);
    shape.append_attribute("id") = id.c_str();
    shape.append_attribute("o:spid") = id.c_str();
    shape.append_attribute("coordsize") = (std::to_string(p.coordWidth) + "," + std::to_string(p.coordHeight)).c_str();
    shape.append_attribute("coordorigin") =
        (std::to_string(p.coordOriginX) + "," + std::to_string(p.coordOriginY)).c_str();
    shape.append_attribute("path") = p.path.c_str();
    std::string style = "position:absolute;";
    style += "margin-left:" + format_decimal(static_cast<double>(p.rect.x0) / 12700.0) + "pt;";
    style += "margin-top:" + format_decimal(static_cast<double>(p.rect.y0) / 12700.0) + "pt;";
    style += "width:" + format_decimal(static_cast<double>(p.rect.width()) / 12700.0) + "pt;";
    style += "height:" + format_decimal(static_cast<double>(p.rect.height()) / 12700.0) + "pt;";
    style += "mso-position-horizontal-relative:" + p.horizontalRelative + ";";
    style += "mso-position-vertical-relative:" + p.verticalRelative + ";";
    style += "z-index:" + std::to_string(z);
    shape.append_attribute("style") = style.c_str();
    shape.append_attribute("filled") = p.filled ? "true" : "false";
    const std::string fill = normalize_hex_color(p.fillColor);
    // Without a colour the attribute is left out and the reader's default applies; the shape still
    // counts as filled. The stroke is handled in the same way.
    if (p.filled && !fill.empty()) shape.append_attribute("fillcolor") = fill.c_str();
    shape.append_attribute("stroked") = p.stroked ? "true" : "false";
    const std::string stroke = normalize_hex_color(p.strokeColor);
    if (p.stroked && !stroke.empty()) shape.append_attribute("strokecolor") = stroke.c_str();
    auto clamp01 = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0); };
    if (p.filled) {
        // Opacity is written here even when it is 1, unlike in append_vml_paint, which leaves out
        // opaque values. NaN counts as opaque in both.
        shape.append_child("v:fill").append_attribute("opacity") = format_decimal(clamp01(p.fillOpacity)).c_str();
    }
    if (p.stroked) {
        pugi::xml_node s = shape.append_child("v:stroke");
        if (!stroke.empty()) s.append_attribute("color") = stroke.c_str();
        s.append_attribute("weight") = (format_decimal(p.strokeWeight) + "pt").c_str();
        s.append_attribute("opacity") = format_decimal(clamp01(p.strokeOpacity)).c_str();
        // A solid dash is the default, so it is left out whether it is named or empty. Other
        // values are passed on as they were read.
        if (!p.dashStyle.empty() && p.dashStyle != "solid") {
            s.append_attribute("dashstyle") = p.dashStyle.c_str();
        }
    }
    // Without a wrap type no wrap element is written; an empty type attribute would not be a valid
    // value.
    if (!p.wrapType.empty()) shape.append_child("w10:wrap").append_attribute("type") = p.wrapType.c_str();
}

void append_vml_path_shape_inline(EmitContext& ctx, pugi::xml_node paragraph, const VmlPathShape& node) {
    // append_vml_path_shape_element makes the same test, but by then the run and its w:pict would
    // exist and stay behind empty.
    if (node.properties.path.empty()) return;
    pugi::xml_node r = paragraph.append_child("w:r");
    r.append_child("w:rPr");
    // Here the shape's own zIndex is used with its sign, which is also the value PlaneWalker puts
    // into the plane index for this kind of node.
    append_vml_path_shape_element(ctx, r.append_child("w:pict"), node.properties, node.properties.zIndex);
}

}  // namespace qeldocx::serialize::detail
