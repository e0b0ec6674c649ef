/*
 * Turns the text blocks and pictures of one page into the DrawingML shapes of one slide. The
 * constructor prepares the root and the shape tree, and each add call appends at the end of that
 * tree, so the order of calls is the stacking order, with later shapes in front. Text goes from a
 * positioned box to one paragraph, then line by line into plain or linked runs; links and pictures
 * also register relationships on the slide, whose ids the XML refers to. Lengths are converted as
 * they are written, so the scale and the page-to-slide map have to be set before the first shape.
 * Text and pictures draw their shape ids from one counter, and a writer without a slide adds
 * nothing.
 */
#include "formats/pptx/slide_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <utility>

#include "formats/pptx/slide_builder_internal.h"
#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
#include "utils/string_utils.h"

namespace qelppt {

using olvan::common::ImageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::utils::QelCVUtils;
using quarnel::utils::StringUtils;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kRotationThreshold = olvan::common::kAngleTolerance;
// Font sizes DrawingML accepts, hundredths of a point.
constexpr int64_t kMinFontSize = 100;
constexpr int64_t kMaxFontSize = 400000;
// Limit for character spacing in either direction, in hundredths of a point: 4000 points.
constexpr int64_t kMaxSpacing = 400000;
constexpr const char* kA16Ns = "http://schemas.microsoft.com/office/drawing/2014/main";
constexpr const char* kPptNs = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char* kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Converts to an integer with both ends capped. The bounds are tested before the cast, because
// casting a double outside the integer's range is undefined; infinities therefore land on a bound.
// NaN becomes 0, or the lower bound when that is positive. The fraction is dropped towards zero:
// 2.9 gives 2 and -2.9 gives -2.
int64_t saturate(double v, int64_t lo, int64_t hi) {
    if (std::isnan(v)) return lo > 0 ? lo : std::max<int64_t>(lo, 0);
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(std::trunc(v));
}

// Rotation of a block: the block's own angle, or its first line's when the block has none.
float block_angle(const TextObject& text) {
    // The first line's angle counts only when the block itself is practically upright and the line
    // is clearly turned; a block angle above the tolerance always wins.
    if (std::fabs(text.text_angle) < kRotationThreshold && !text.lines.empty() &&
        std::fabs(text.lines.front().angle) > kRotationThreshold) {
        return text.lines.front().angle;
    }
    return text.text_angle;
}

// The angle in (-pi, pi]: a turn of almost 2 pi is no turn.
double signed_angle(double radians) {
    // The tolerance test needs the distance from upright in either direction. An angle of 6.28
    // becomes about -0.003 here, while the normalised value would look like nearly a full turn.
    double a = normalize_angle(radians);
    if (a > std::numbers::pi) a -= kTwoPi;
    return a;
}

}  // namespace

// ---- Helpers shared with the table and list writers -------------------------------------------

std::string colour_value(const olvan::common::Color& color) {
    // The srgbClr value is six hexadecimal digits without a hash sign. A result of any other
    // length falls back to black, so the attribute is well formed for every input.
    std::string hex = quarnel::utils::QELAlgorithm::color_to_hex_string(color, false, false);
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    for (char& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (hex.size() != 6) hex = "000000";
    return hex;
}

// Appends at the end of the parent, so the caller has to call it at the point where the schema
// expects the fill.
void append_solid_fill(pugi::xml_node parent, const std::string& rgb) {
    parent.append_child("a:solidFill").append_child("a:srgbClr").append_attribute("val") = rgb.c_str();
}

// Gives 0 for a block without spans or with no positive height; a NaN height loses the comparison
// and is passed over.
float largest_line_height(const TextObject& text) {
    float g = 0.0f;
    for (const TextLine& line : text.lines)
        for (const TextSpan& span : line.spans)
            if (span.style.line_height > g) g = span.style.line_height;
    return g;
}

// Infinite sizes are left out, since add_text derives its smallest accepted line pitch from this
// value and an infinite one would reject every pitch. The result is 0 when no span has a usable
// size.
float largest_font_size(const TextObject& text) {
    float s = 0.0f;
    for (const TextLine& line : text.lines)
        for (const TextSpan& span : line.spans)
            if (std::isfinite(span.style.font_size) && span.style.font_size > s) s = span.style.font_size;
    return s;
}

// Decides whether two lines joined into one need a blank between them. "end" and "of" do; "co-"
// and "operate" do not, nor does a side that is empty or already has a blank or tab at the joint.
// The test looks at single bytes, and values from 0x80 up belong to multi-byte UTF-8 characters.
bool needs_joining_blank(const std::string& before, const std::string& after) {
    if (before.empty() || after.empty()) return false;
    const unsigned char last = static_cast<unsigned char>(before.back());
    const unsigned char first = static_cast<unsigned char>(after.front());
    // Only Latin-script text runs on with a blank; a hyphen at the line end joins the word.
    if (last >= 0x80 || first >= 0x80) return false;
    if (last == ' ' || last == '-' || last == '\t' || first == ' ' || first == '\t') return false;
    return true;
}

// Brings an angle into the range from 0 up to, but not including, 2 pi; a value that is not finite
// counts as no rotation. fmod keeps the sign of its input, so -pi/2 first stays negative and then
// becomes 3 pi/2.
double normalize_angle(double radians) {
    if (!std::isfinite(radians)) return 0.0;
    double a = std::fmod(radians, kTwoPi);
    if (a < 0.0) a += kTwoPi;
    // Adding 2 pi to a tiny negative remainder can round to exactly 2 pi, which would fall outside
    // the range.
    if (a >= kTwoPi) a = 0.0;
    return a;
}

// An empty result means that the target must not become a link; write_line_spans then tries the
// internal link and otherwise writes plain text.
std::string safe_external_link(const std::string& target) {
    if (!StringUtils::is_safe_link_target(target)) return {};
    // Read as unsigned, so that UTF-8 bytes above 0x7F are not taken for negative values and
    // rejected as control characters.
    for (unsigned char ch : target) {
        if (ch < 0x20 || ch == 0x7F) return {};
    }
    return target;
}

// Reads the page from an anchor of the form "_bookmark_4_...", which gives 5: the anchor counts
// from 0 and the result from 1, which leaves 0 free to mean that the anchor names no page.
int32_t internal_link_page(const std::string& anchor) {
    static const std::string prefix = "_bookmark_";
    if (anchor.rfind(prefix, 0) != 0) return 0;
    std::size_t i = prefix.size();
    int64_t page = 0;
    std::size_t digits = 0;
    // At most nine digits are read, so the page plus one fits 32 bits. A tenth digit then stands
    // where the underscore is required, and the anchor is refused.
    while (i < anchor.size() && anchor[i] >= '0' && anchor[i] <= '9' && digits < 9) {
        page = page * 10 + (anchor[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= anchor.size() || anchor[i] != '_') return 0;
    return static_cast<int32_t>(page + 1);
}

// ---- Writer -------------------------------------------------------------------------------------

SlideWriter::SlideWriter(std::shared_ptr<PptDocument::Slide> s) : slide(std::move(s)) {
    // Without a slide csld_node stays empty, shape_tree returns an empty node and the add calls
    // return early.
    if (!slide) return;
    // The root is made only for a slide whose tree is still empty; init_slide looks it up and does
    // nothing without it.
    if (!slide->slide_xml.first_child()) init_document();
    init_slide();
}

void SlideWriter::init_document() {
    pugi::xml_node decl = slide->slide_xml.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node root = slide->slide_xml.append_child("p:sld");
    // Declared once on the root, so that the a:, p: and r: prefixes used by every shape resolve.
    // The a16 prefix is declared where it is used.
    root.append_attribute("xmlns:a") = kDrawingNs;
    root.append_attribute("xmlns:p") = kPptNs;
    root.append_attribute("xmlns:r") = kRelNs;
}

void SlideWriter::init_slide() {
    pugi::xml_node root = slide->slide_xml.child("p:sld");
    if (!root) return;
    csld_node = root.append_child("p:cSld");
    pugi::xml_node tree = csld_node.append_child("p:spTree");
    pugi::xml_node nv = tree.append_child("p:nvGrpSpPr");
    pugi::xml_node c_nv_pr = nv.append_child("p:cNvPr");
    // The root group takes id 1; shape ids have to be unique within a slide, so no shape may use
    // it again.
    c_nv_pr.append_attribute("id") = "1";
    c_nv_pr.append_attribute("name") = "Group 1";
    nv.append_child("p:cNvGrpSpPr");
    nv.append_child("p:nvPr");
    pugi::xml_node xfrm = tree.append_child("p:grpSpPr").append_child("a:xfrm");
    // A zero offset and extent leave the group without a transform of its own, so shapes keep
    // plain slide coordinates.
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") = "0";
    ext.append_attribute("cy") = "0";
}

// A factor that is zero, negative or not finite would collapse or mirror the slide, so it counts
// as 1. Shapes already written keep the scale they were written with.
void SlideWriter::set_scale(double factor) { scale = std::isfinite(factor) && factor > 0.0 ? factor : 1.0; }

// Page points to EMU, with the slide's scale applied: 72 points give 914400 at scale 1 and 457200
// at scale 0.5. The result stays within 2 to the power of 40 either way, and NaN gives 0.
int64_t SlideWriter::emu(double points) const {
    return saturate(points * scale * kEmuPerPoint, -static_cast<int64_t>(1) << 40, static_cast<int64_t>(1) << 40);
}

// Page points to hundredths of a point, the unit of font sizes and spacings: 12 points give 1200,
// or 600 at scale 0.5. The cap of 40000 points is wider than the format allows, so callers clamp
// again to their own range.
int64_t SlideWriter::centipoints(double points) const {
    return saturate(points * scale * 100.0, -kMaxFontSize * 10, kMaxFontSize * 10);
}

pugi::xml_node SlideWriter::shape_tree() { return csld_node ? csld_node.child("p:spTree") : pugi::xml_node(); }

// Random digits in groups of 8, 4, 4, 4 and 12 inside braces. The generator belongs to the thread,
// so writers on different threads share no state.
std::string SlideWriter::GenerateGuid() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 15);
    static const char* hex = "0123456789ABCDEF";
    std::string guid = "{";
    for (int group : {8, 4, 4, 4, 12}) {
        // Only the brace is there before the first group, so the hyphen goes before every later
        // group.
        if (guid.size() > 1) guid += '-';
        for (int i = 0; i < group; ++i) guid += hex[digit(engine)];
    }
    guid += '}';
    return guid;
}

// The result is set through pugixml, which escapes ampersands and angle brackets itself when the
// tree is saved.
std::string SlideWriter::excape_xml(const std::string& text) { return StringUtils::clean_xml_text(text); }

// Appends an empty text box and returns its text body, ready for paragraphs, or an empty node when
// there is no shape tree. The box is the frame before rotation, and PowerPoint turns it about its
// centre by rot, in 60000ths of a degree. The width comes separately because add_text makes it
// wider than the box. The parts are appended in the order the schema fixes.
pugi::xml_node SlideWriter::append_text_box(const Rect& box, int64_t cx_emu, bool rotated, int64_t rot,
                                            bool anchor_centre) {
    pugi::xml_node tree = shape_tree();
    if (!tree) return {};
    const int32_t id = next_shape_id++;
    pugi::xml_node sp = tree.append_child("p:sp");
    pugi::xml_node nv = sp.append_child("p:nvSpPr");
    pugi::xml_node c_nv_pr = nv.append_child("p:cNvPr");
    c_nv_pr.append_attribute("id") = id;
    c_nv_pr.append_attribute("name") = ("TextBox " + std::to_string(id)).c_str();
    pugi::xml_node ext = c_nv_pr.append_child("a:extLst").append_child("a:ext");
    ext.append_attribute("uri") = "{FF2B5EF4-FFA8-4AF6-9C7F-57A926E09219}";
    pugi::xml_node creation = ext.append_child("a16:creationId");
    creation.append_attribute("xmlns:a16") = kA16Ns;
    creation.append_attribute("id") = GenerateGuid().c_str();
    nv.append_child("p:cNvSpPr").append_attribute("txBox") = "1";
    nv.append_child("p:nvPr");

    pugi::xml_node sp_pr = sp.append_child("p:spPr");
    pugi::xml_node xfrm = sp_pr.append_child("a:xfrm");
    if (rotated) xfrm.append_attribute("rot") = static_cast<long long>(rot);
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = static_cast<long long>(emu(box.left));
    off.append_attribute("y") = static_cast<long long>(emu(box.top));
    pugi::xml_node size = xfrm.append_child("a:ext");
    // Extents may not be negative, so an inverted rectangle becomes a box of size 0.
    size.append_attribute("cx") = static_cast<long long>(std::max<int64_t>(0, cx_emu));
    size.append_attribute("cy") = static_cast<long long>(std::max<int64_t>(0, emu(box.bottom - box.top)));
    pugi::xml_node geom = sp_pr.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");
    sp_pr.append_child("a:noFill");

    pugi::xml_node body = sp.append_child("p:txBody");
    pugi::xml_node body_pr = body.append_child("a:bodyPr");
    // The lines of a block are the lines of the page, each ended by a break: the box never
    // wraps them again, so a face that sets the text a little wider cannot push a word onto a
    // line of its own over the next block.
    body_pr.append_attribute("wrap") = "none";
    // Left out, the insets default to 0.1 inch at the sides and 0.05 inch above and below, which
    // would move the text away from its place on the page.
    for (const char* inset : {"lIns", "tIns", "rIns", "bIns"}) body_pr.append_attribute(inset) = "0";
    body_pr.append_attribute("rtlCol") = "0";
    if (anchor_centre) body_pr.append_attribute("anchor") = "ctr";
    body.append_child("a:lstStyle");
    return body;
}

// Writes the line pitch as the first child of the paragraph properties, where the schema wants it,
// so it has to run before any space before or after is added. The minimum is in page points like
// the pitch itself; both are compared before scaling.
void SlideWriter::append_line_spacing(pugi::xml_node ppr, const TextObject& text, float minimum_points) {
    const float value = text.line_spacing;
    if (!std::isfinite(value) || value <= 0.0f) return;  // single spacing
    if (text.line_spacing_rule == olvan::common::kLineSpacingMultiple ||
        text.line_spacing_rule == olvan::common::kLineSpacingSingle) {
        // Percentages are in thousandths: a multiple of 1.5 becomes 150000. The cap stands for 132
        // lines. A ratio needs no slide scale, because the font sizes already carry it.
        const double multiple = text.line_spacing_rule == olvan::common::kLineSpacingSingle ? 1.0 : value;
        ppr.append_child("a:lnSpc").append_child("a:spcPct").append_attribute("val") =
            static_cast<long long>(saturate(multiple * 100000.0, 0, 13200000));
        return;
    }
    // A pitch in points far below the text size would stack the lines on one another: the
    // paragraph keeps single spacing then.
    if (value < minimum_points) return;
    // Hundredths of a point, so a pitch of 14 points gives 1400 at scale 1; the cap is 1584
    // points.
    ppr.append_child("a:lnSpc").append_child("a:spcPts").append_attribute("val") =
        static_cast<long long>(std::clamp<int64_t>(centipoints(value), 0, 158400));
}

// Writes one block as one text box with one paragraph. The block is changed on the way: its angle
// is settled, and a rotated block also gets a new line pitch, left alignment and perhaps larger
// fonts, so the caller must not count on the old values afterwards.
void SlideWriter::add_text(TextObject* text) {
    if (text == nullptr || text->lines.empty()) return;

    text->text_angle = block_angle(*text);
    // The signed angle keeps a turn just short of 360 degrees from being treated as a rotation.
    const bool rotated = std::fabs(signed_angle(text->text_angle)) > kRotationThreshold;
    const float reference = std::max(0.0f, largest_line_height(*text));
    const Rect& rect = text->rect;

    Rect box = rect;
    int64_t cx = 0;
    int64_t rot = 0;
    if (rotated) {
        const double angle = normalize_angle(text->text_angle);
        text->text_angle = static_cast<float>(angle);
        const double degrees = angle * 180.0 / std::numbers::pi;
        // A quarter turn, pi/2, gives 5400000. The remainder maps an angle that rounds up to a
        // full 360 degrees back to 0.
        rot = static_cast<int64_t>(std::llround(degrees * 60000.0)) % 21600000;

        float size = 0.0f;
        if (!text->lines.front().spans.empty()) size = text->lines.front().spans.front().style.font_size;
        // Written as a negation so that a NaN size is caught too. The first span decides for the
        // block: if it has 5 points, it is raised to 7, while a span of 9 in the same block stays
        // at 9.
        if (!(size >= 7.0f)) {
            for (TextLine& line : text->lines)
                for (TextSpan& span : line.spans) span.style.font_size = std::max(7.0f, span.style.font_size);
            size = 7.0f;
        }
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const double hw = (rect.right - rect.left) / 2.0;
        const double hh = (rect.bottom - rect.top) / 2.0;
        double w = rect.right - rect.left;
        double h = rect.bottom - rect.top;
        // The rectangle is the upright bound of the turned box, so its width is w|cos| + h|sin|
        // and its height w|sin| + h|cos|. Solving the two for w and h divides by this value. At a
        // quarter turn the sides simply swap: a rectangle 20 wide and 100 tall holds a text box
        // 100 wide and 20 tall.
        const double det = c * c - s * s;
        if (std::fabs(det) >= 0.0001) {
            const double uw = 2.0 * (std::fabs(c) * hw - std::fabs(s) * hh) / det;
            const double uh = 2.0 * (std::fabs(c) * hh - std::fabs(s) * hw) / det;
            // Near 45 degrees the solution runs away; the rect's own size is then kept.
            const double diagonal = 2.0 * std::hypot(hw, hh);
            // No side of a box can be longer than the diagonal of its own bound, and neither side
            // can be zero or negative; a solution that breaks this is dropped.
            if (std::isfinite(uw) && std::isfinite(uh) && uw > 0.0 && uh > 0.0 && uw <= diagonal && uh <= diagonal) {
                w = uw;
                h = uh;
            }
        }
        // Three points of extra width and at least one font size of height. The box grows evenly
        // about the rectangle's centre, the point PowerPoint rotates around, so the text stays in
        // place.
        const double bw = w + 3.0;
        const double bh = std::max<double>(size, h);
        const double mx = (rect.left + rect.right) / 2.0;
        const double my = (rect.top + rect.bottom) / 2.0;
        box = Rect(static_cast<float>(mx - bw / 2.0), static_cast<float>(my - bh / 2.0),
                   static_cast<float>(mx + bw / 2.0), static_cast<float>(my + bh / 2.0));
        cx = emu(bw);
        // The pitch becomes the first span's size. Where another span is much larger, the minimum
        // passed below still wins: 8 points against a largest size of 12 is under 9.6, and the
        // paragraph keeps single spacing.
        text->line_spacing = size;
        text->line_spacing_rule = olvan::common::kLineSpacingExact;
        text->horizontal_alignment = olvan::common::kAlignLeft;
    } else {
        double width = rect.right - rect.left;
        if (text->lines.size() == 1) width *= 1.02;
        cx = emu(width + reference);
    }

    pugi::xml_node body = append_text_box(box, cx, rotated, rot, rotated);
    if (!body) return;
    pugi::xml_node paragraph = body.append_child("a:p");
    pugi::xml_node ppr = paragraph.append_child("a:pPr");
    if (rotated) {
        ppr.append_attribute("marL") = "0";
        ppr.append_attribute("marR") = "0";
        ppr.append_attribute("indent") = "0";
    } else if (text->first_line_indent > 0.0f) {
        ppr.append_attribute("indent") =
            static_cast<long long>(std::min<int64_t>(emu(text->first_line_indent), 51206400));
    }
    ppr.append_attribute("algn") = "l";
    // Exact pitches under 80 percent of the largest font size are refused: for 10 point text, 7
    // points are ignored and 8 are kept.
    append_line_spacing(ppr, *text, 0.8f * largest_font_size(*text));
    if (rotated) {
        ppr.append_child("a:spcBef").append_child("a:spcPts").append_attribute("val") = "0";
        ppr.append_child("a:spcAft").append_child("a:spcPts").append_attribute("val") = "0";
    }

    // Breaks stand between lines, so three lines have two; code and algorithm blocks get one more
    // after the last line.
    const bool break_after_last = text->type == olvan::common::kCode || text->type == olvan::common::kAlgorithm;
    for (std::size_t i = 0; i < text->lines.size(); ++i) {
        write_line_spans(paragraph, text->lines[i]);
        if (i + 1 < text->lines.size() || break_after_last) paragraph.append_child("a:br");
    }
}

// Writes the spans in order and holds linked ones back until their group ends. With two spans to
// one address, a plain span and a third to the same address, the first two share a relationship
// and the third gets its own. The held pointers refer into the line, so the group is flushed
// before returning.
void SlideWriter::write_line_spans(pugi::xml_node& paragraph, const TextLine& line) {
    // Consecutive link spans with one target share one relationship.
    std::vector<const TextSpan*> pending;
    std::string current;        // target of the pending group
    int32_t current_slide = 0;  // slide of an internal group, 0 for an external one
    const auto flush = [&] {
        if (pending.empty()) return;
        const std::string id = slide->NextRelationshipId();
        if (current_slide > 0) {
            slide->UpdateSlideRelationsToSlide(id, current_slide);
        } else {
            slide->UpdateSlideRelationsToHyperlink(id, current);
        }
        for (const TextSpan* span : pending) add_hypelink_to_paragraph(paragraph, *span, id, current_slide > 0);
        pending.clear();
        current.clear();
        current_slide = 0;
    };
    for (const TextSpan& span : line.spans) {
        std::string target;
        int32_t target_slide = 0;
        // An accepted external address wins over an internal link on the same span.
        if (span.style.hyperlink) target = safe_external_link(span.style.hyperlink_uri);
        if (target.empty() && span.style.internal_link) {
            const int32_t page = internal_link_page(span.style.link_anchor);
            const auto found = page_to_slide.find(page);
            // A page without a slide in the map leaves the target empty, and the span is written
            // as plain text rather than as a link to nowhere.
            if (page > 0 && found != page_to_slide.end()) {
                target_slide = found->second;
                // Serves only to tell groups apart; the relationship itself is made from the slide
                // number.
                target = "#slide" + std::to_string(target_slide);
            }
        }
        if (target.empty()) {
            // The held links come before this span, so they have to be written first or the text
            // would change order.
            flush();
            add_run_to_paragraph(paragraph, span);
            continue;
        }
        if (!current.empty() && current != target) flush();
        current = target;
        current_slide = target_slide;
        pending.push_back(&span);
    }
    flush();
}

namespace {

// Appends fill, highlight and fonts in the order the schema fixes. Without a font name no face is
// written and the run takes the theme's font; a missing East Asian or complex script face falls
// back to the main one.
void fill_run_properties(pugi::xml_node rpr, const olvan::common::Style& style) {
    append_solid_fill(rpr, colour_value(style.text_color));
    if (style.has_background) {
        rpr.append_child("a:highlight").append_child("a:srgbClr").append_attribute("val") =
            colour_value(style.background_color).c_str();
    }
    if (!style.font_name.empty()) {
        rpr.append_child("a:latin").append_attribute("typeface") = style.font_name.c_str();
        const std::string& ea = style.east_asian_font.empty() ? style.font_name : style.east_asian_font;
        rpr.append_child("a:ea").append_attribute("typeface") = ea.c_str();
        const std::string& cs = style.complex_script_font.empty() ? style.font_name : style.complex_script_font;
        rpr.append_child("a:cs").append_attribute("typeface") = cs.c_str();
    }
}

void append_size_and_flags(pugi::xml_node rpr, const olvan::common::Style& style, const SlideWriter& writer) {
    // The horizontal scale is a percentage, so the product is already in hundredths of a point.
    // Narrowed text gets a smaller size instead: 12 points at 80 percent give 960, or 9.6 points.
    const double hundredths = static_cast<double>(style.horizontal_scale) * static_cast<double>(style.font_size);
    const int64_t size = std::clamp<int64_t>(writer.centipoints(hundredths / 100.0), kMinFontSize, kMaxFontSize);
    rpr.append_attribute("sz") = static_cast<long long>(size);
    rpr.append_attribute("b") = style.bold ? "1" : "0";
    rpr.append_attribute("i") = style.italic ? "1" : "0";
    if (style.strike_out) rpr.append_attribute("strike") = "sngStrike";
    // The wavy line wins when both underline flags are set.
    if (style.underline || style.wavy_underline) rpr.append_attribute("u") = style.wavy_underline ? "wavy" : "sng";
    rpr.append_attribute("spc") =
        static_cast<long long>(std::clamp<int64_t>(writer.centipoints(style.char_spacing), -kMaxSpacing, kMaxSpacing));
}

}  // namespace

void SlideWriter::add_run_to_paragraph(pugi::xml_node& paragraph, const TextSpan& span) {
    pugi::xml_node run = paragraph.append_child("a:r");
    pugi::xml_node rpr = run.append_child("a:rPr");
    append_size_and_flags(rpr, span.style, *this);
    rpr.append_attribute("dirty") = "0";
    fill_run_properties(rpr, span.style);
    run.append_child("a:t").text().set(excape_xml(span.text).c_str());
}

void SlideWriter::add_hypelink_to_paragraph(pugi::xml_node& paragraph, const TextSpan& span,
                                            const std::string& relationship_id, bool slide_jump) {
    pugi::xml_node run = paragraph.append_child("a:r");
    pugi::xml_node rpr = run.append_child("a:rPr");
    rpr.append_attribute("kumimoji") = "1";
    append_size_and_flags(rpr, span.style, *this);
    fill_run_properties(rpr, span.style);
    // The link has to follow the fonts in the run properties, so it is added after them.
    pugi::xml_node click = rpr.append_child("a:hlinkClick");
    click.append_attribute("r:id") = relationship_id.c_str();
    // The action makes PowerPoint jump to the slide named by the relationship; an external link
    // needs none.
    if (slide_jump) click.append_attribute("action") = "ppaction://hlinksldjump";
    run.append_child("a:t").text().set(excape_xml(span.text).c_str());
}

// Appends a picture at the top of the current stack, so it covers what was added before. The image
// is encoded and registered first, and a failure there leaves neither a shape nor a used shape id
// behind.
void SlideWriter::add_image(ImageObject* image) {
    pugi::xml_node tree = shape_tree();
    if (!tree || image == nullptr) return;
    const Rect& rect = image->rect;
    // Written as a negation so that NaN coordinates are refused along with empty and inverted
    // rectangles.
    if (!(rect.right > rect.left && rect.bottom > rect.top)) return;
    std::vector<uint8_t> png;
    if (!QelCVUtils::encode_image_by_object(*image, ".png", png) || png.empty()) {
        ++slide->image_counter;  // one number per picture asked for, written or not
        return;
    }
    const std::string rel_id = slide->AppendImageToSlide(std::move(png));
    if (rel_id.empty()) return;

    const int32_t id = next_shape_id++;
    pugi::xml_node pic = tree.append_child("p:pic");
    pugi::xml_node nv = pic.append_child("p:nvPicPr");
    pugi::xml_node c_nv_pr = nv.append_child("p:cNvPr");
    c_nv_pr.append_attribute("id") = id;
    c_nv_pr.append_attribute("name") = ("Picture " + std::to_string(id)).c_str();
    nv.append_child("p:cNvPicPr").append_child("a:picLocks").append_attribute("noChangeAspect") = "1";
    nv.append_child("p:nvPr");
    pugi::xml_node fill = pic.append_child("p:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = rel_id.c_str();
    // Stretches the picture over the whole frame, so its size on the slide comes from the
    // rectangle and not from its pixels.
    fill.append_child("a:stretch").append_child("a:fillRect");
    pugi::xml_node sp_pr = pic.append_child("p:spPr");
    pugi::xml_node xfrm = sp_pr.append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = static_cast<long long>(emu(rect.left));
    off.append_attribute("y") = static_cast<long long>(emu(rect.top));
    pugi::xml_node ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") = static_cast<long long>(std::max<int64_t>(0, emu(rect.right - rect.left)));
    ext.append_attribute("cy") = static_cast<long long>(std::max<int64_t>(0, emu(rect.bottom - rect.top)));
    pugi::xml_node geom = sp_pr.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");
}

}  // namespace qelppt
