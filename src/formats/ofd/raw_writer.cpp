/*
 * Builds the XML objects of an OFD page: text, images, lines and rectangles, appended to the
 * page's block in call order. The drawing methods take millimetres and points, multiply by the
 * page's units per millimetre as they write, and draw object IDs from the page, which holds the
 * shared state. Text is laid out without reading any font: a measurer estimates advances, which
 * decide line breaks, alignment and the DeltaX glyph offsets. Rotated objects carry a matrix
 * relative to the corner of their Boundary, so the inner coordinates can stay unrotated.
 */
#include "formats/ofd/raw_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "utils/string_utils.h"

namespace qelofd::internal {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Advance as a fraction of the font size: 0.6 for ASCII, a full em for other characters. At 4 mm,
// "a" takes 2.4 mm and a Chinese character 4 mm.
double advance_em(std::uint32_t cp) { return cp < 0x80 ? 0.6 : 1.0; }

// Measures from code points alone and ignores the font id. It holds no state, so one instance can
// serve every page.
class HeuristicTextMeasurer final : public ITextMeasurer {
public:
    // Each advance is written when the next code point arrives, so n code points give n - 1
    // offsets and the last advance is dropped. Three ASCII letters at 4 mm give "2.4000 2.4000"; a
    // single one gives an empty string.
    std::string BuildDeltaXUtf8(const std::string& utf8, double font_size_mm, int) const override {
        std::string out;
        std::size_t pos = 0;
        std::uint32_t cp = 0;
        bool have_prev = false;
        double prev = 0;
        char buf[48];
        while (DecodeOneUtf8Codepoint(utf8, &pos, &cp)) {
            if (have_prev) {
                std::snprintf(buf, sizeof buf, "%.4f", prev);
                if (!out.empty()) out += ' ';
                out += buf;
            }
            prev = advance_em(cp) * font_size_mm;
            have_prev = true;
        }
        return out;
    }
    double EstimateTextWidthMm(const std::string& utf8, double font_size_mm, int) const override {
        double w = 0;
        std::size_t pos = 0;
        std::uint32_t cp = 0;
        while (DecodeOneUtf8Codepoint(utf8, &pos, &cp)) w += advance_em(cp) * font_size_mm;
        return w;
    }
};

std::string fixed4(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// Up to six significant digits without trailing zeros, so a page width reads "210" rather than
// "210.000000".
std::string g6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns go as well, so text with CRLF line ends leaves no stray character before the
// break.
std::string trim_line_end(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string join6(std::initializer_list<double> values) {
    std::string out;
    for (double v : values) {
        if (!out.empty()) out += ' ';
        out += Fixed6(v);
    }
    return out;
}

// The rectangle is in the object's inner space, before its CTM: scaled box units for text,
// fractions of the unit square for images.
void append_clip(pugi::xml_node object, double x, double y, double w, double h) {
    pugi::xml_node path =
        object.append_child("ofd:Clips").append_child("ofd:Clip").append_child("ofd:Area").append_child("ofd:Path");
    path.append_attribute("Fill") = "true";
    path.append_attribute("Boundary") = join6({x, y, w, h}).c_str();
    path.append_child("ofd:AbbreviatedData").text().set(RectAbbreviatedData(x, y, w, h).c_str());
}

}  // namespace

// The page argument is ignored; callers share one instance, created on first use.
std::shared_ptr<const ITextMeasurer> MakeDefaultTextMeasurer(const std::shared_ptr<OfdDocument::Page>&) {
    static const std::shared_ptr<const ITextMeasurer> instance = std::make_shared<HeuristicTextMeasurer>();
    return instance;
}

// Reads one code point and moves `pos` past it. A stray or cut-off lead byte is taken as a
// one-byte code point, so `pos` advances on every success and the loops over a text end. The bytes
// E4 B8 AD give 0x4E2D; E4 with a single byte after it gives 0xE4.
bool DecodeOneUtf8Codepoint(const std::string& text, std::size_t* pos, std::uint32_t* code_point) {
    if (pos == nullptr || code_point == nullptr || *pos >= text.size()) return false;
    const std::size_t p = *pos;
    const std::size_t left = text.size() - p - 1;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[p + k]); };
    const unsigned char lead = b(0);
    std::size_t n = 1;
    std::uint32_t cp = lead;
    if (lead < 0x80) {
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0 && left >= 1) {
        cp = ((lead & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        n = 2;
    } else if ((lead & 0xF0) == 0xE0 && left >= 2) {
        cp = ((lead & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        n = 3;
    } else if ((lead & 0xF8) == 0xF0 && left >= 3) {
        cp = ((lead & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        n = 4;
    }
    *code_point = cp;
    *pos = p + n;
    return true;
}

std::size_t CountCodepoints(const std::string& text) {
    std::size_t pos = 0, n = 0;
    std::uint32_t cp = 0;
    while (DecodeOneUtf8Codepoint(text, &pos, &cp)) ++n;
    return n;
}

// Joins offsets into a DeltaX value, scaled to page units. The floor of 0.001 applies both before
// and after scaling, so zero or negative offsets, and tiny ones shrunk by the factor, still step
// forward.
std::string BuildDeltaXFromVector(const std::vector<double>& offsets_mm, double units_per_mm) {
    if (offsets_mm.empty()) return {};
    const double factor = std::fabs(units_per_mm - 1.0) < 1e-12 ? 1.0 : units_per_mm;
    std::string out;
    for (double v : offsets_mm) {
        if (!out.empty()) out += ' ';
        out += fixed4(std::max(std::max(v, 0.001) * factor, 0.001));
    }
    return out;
}

// Rescales a list that is already text. Parsing stops at the first thing that is not a number; if
// no number was read, the input comes back unchanged.
std::string ScaleDeltaXString(const std::string& delta_x, double factor) {
    if (delta_x.empty() || std::fabs(factor - 1.0) < 1e-12) return delta_x;
    std::string out;
    const char* p = delta_x.c_str();
    bool any = false;
    while (*p != '\0') {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) break;
        if (!out.empty()) out += ' ';
        out += fixed4(v * factor);
        any = true;
        p = end;
    }
    return any ? out : delta_x;
}

std::string Fixed6(double v) {
    // Tiny values become plain zero, which avoids "-0.000000" for results such as -H * 0 in a
    // matrix.
    if (std::fabs(v) < 1e-12) v = 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// Turns a box about its centre and returns the upright rectangle that encloses it, plus the matrix
// that maps the unrotated box into it. An empty box or an angle near zero returns early without
// setting `rotated`, and callers then write the plain box with no CTM.
RotatedAabb ComputeRotatedAabbCtm(double x, double y, double width, double height, double angle_deg) {
    RotatedAabb r;
    if (!(width > 0) || !(height > 0) || !(std::fabs(angle_deg) >= 1e-9)) return r;
    const double t = angle_deg * kPi / 180.0;
    const double s = std::sin(t), c = std::cos(t);
    // e and f are where the box's top-left corner lands once the centre is held still. For a 40 x
    // 20 box at (10, 10) turned by 90 degrees they are 40 and 0, and the enclosing rectangle is 20
    // x 40 at (20, 0).
    const double e = x + width / 2 - (width / 2) * c + (height / 2) * s;
    const double f = y + height / 2 - (width / 2) * s - (height / 2) * c;
    const double xs[4] = {e, e + width * c, e - height * s, e + width * c - height * s};
    const double ys[4] = {f, f + width * s, f + height * c, f + width * s + height * c};
    const double minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
    const double miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
    r.rotated = true;
    r.x = minx;
    r.y = miny;
    r.width = std::max(0.0, maxx - minx);
    r.height = std::max(0.0, maxy - miny);
    // The translation is relative to the Boundary corner, so minx and miny are taken off: in the
    // example above it becomes 40 - 20 = 20 and 0.
    r.ctm = join6({c, s, -s, c, e - minx, f - miny});
    return r;
}

std::string RectAbbreviatedData(double x, double y, double width, double height) {
    return "M " + Fixed6(x) + " " + Fixed6(y) + " L " + Fixed6(x) + " " + Fixed6(y + height) + " L " +
           Fixed6(x + width) + " " + Fixed6(y + height) + " L " + Fixed6(x + width) + " " + Fixed6(y) + " C";
}

// Safe to repeat for every object: missing elements are created, existing ones reused, and the
// first block of the first layer is returned. The two ids matter only when their element is
// created.
pugi::xml_node BuildPageRoot(pugi::xml_document& content, double width, double height, int32_t layer_id,
                             int32_t block_id) {
    pugi::xml_node page = content.child("ofd:Page");
    if (!page) {
        pugi::xml_node decl = content.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        page = content.append_child("ofd:Page");
        page.append_attribute("xmlns:ofd") = kOfdNamespace;
    }
    pugi::xml_node area = page.child("ofd:Area");
    if (!area) {
        // Content may already be there without an Area; the Area then goes in front of it to keep
        // the element order.
        pugi::xml_node existing_content = page.child("ofd:Content");
        area =
            existing_content ? page.insert_child_before("ofd:Area", existing_content) : page.append_child("ofd:Area");
        area.append_child("ofd:PhysicalBox");
        area.append_child("ofd:ApplicationBox");
    }
    // Both boxes are rewritten on each call, so a changed page size is picked up by the next
    // object added.
    const std::string box = "0 0 " + g6(width) + " " + g6(height);
    area.child("ofd:PhysicalBox").text().set(box.c_str());
    area.child("ofd:ApplicationBox").text().set(box.c_str());
    pugi::xml_node body = page.child("ofd:Content");
    if (!body) body = page.append_child("ofd:Content");
    pugi::xml_node layer = body.child("ofd:Layer");
    if (!layer) {
        layer = body.append_child("ofd:Layer");
        layer.append_attribute("ID") = layer_id;
        layer.append_attribute("Type") = "Body";
    }
    pugi::xml_node block = layer.child("ofd:PageBlock");
    if (!block) {
        block = layer.append_child("ofd:PageBlock");
        block.append_attribute("ID") = block_id;
    }
    return block;
}

pugi::xml_node EnsurePageBlock(OfdDocument::Page& page) {
    return BuildPageRoot(page.ContentXml(), page.MmToOfdUnits(page.PageSize().first),
                         page.MmToOfdUnits(page.PageSize().second), page.layer_id(), page.block_id());
}

// ---------------------------------------------------------------------------------------------

RawPageWriter::RawPageWriter(std::shared_ptr<OfdDocument::Page> page)
    : page_(std::move(page)), measurer_(MakeDefaultTextMeasurer(page_)) {}

// The fallback uses the same advances as the default measurer, so widths agree with or without
// one.
double RawPageWriter::measure_mm(const std::string& utf8, double size_mm, int font_id) const {
    if (measurer_) return measurer_->EstimateTextWidthMm(utf8, size_mm, font_id);
    double w = 0;
    std::size_t pos = 0;
    std::uint32_t cp = 0;
    while (DecodeOneUtf8Codepoint(utf8, &pos, &cp)) w += advance_em(cp) * size_mm;
    return w;
}

// Without a measurer the result is empty, and callers then leave out the DeltaX attribute.
std::string RawPageWriter::delta_x_mm(const std::string& utf8, double size_mm, int font_id) const {
    return measurer_ ? measurer_->BuildDeltaXUtf8(utf8, size_mm, font_id) : std::string();
}

double RawPageWriter::EstimateTextWidthMmUtf8(const std::string& utf8, double font_size_pt, int font_id) const {
    if (utf8.empty()) return 0.0;
    return std::max(0.0, measure_mm(utf8, font_size_pt * kMmPerPoint, std::max(font_id, 1)));
}

// Starts a text object with the attributes common to the text methods; the caller adds Boundary,
// CTM and text codes. It dereferences the page, so callers check that first. Font and draw
// parameter ids below 1 are raised to 1.
pugi::xml_node RawPageWriter::begin_text_object(pugi::xml_node block, double font_size_pt, int font_id,
                                                int draw_param_id) {
    pugi::xml_node o = block.append_child("ofd:TextObject");
    o.append_attribute("ID") = page_->NextObjectId();
    o.append_attribute("Font") = std::max(font_id, 1);
    o.append_attribute("DrawParam") = page_->DrawParamRef(std::max(draw_param_id, 1));
    o.append_attribute("Size") = page_->MmToOfdUnits(font_size_pt * kMmPerPoint);
    return o;
}

// Lays out a run in three steps: break the text into lines, size the box from them or take the
// given one, then write one text code per line. Layout is done in millimetres in the unrotated
// box; scaling to page units happens as values are written.
void RawPageWriter::add_text(const TextRun& run) {
    if (!page_) return;
    const double u = page_->OfdUnitsPerMm();
    const auto [pw, ph] = page_->PageSize();
    pugi::xml_node block = EnsurePageBlock(*page_);
    const int font_id = std::max(run.font_id, 1);
    pugi::xml_node o = begin_text_object(block, run.font_size_pt, font_id, run.draw_param_id);

    const std::string text = quarnel::utils::StringUtils::clean_xml_text(run.text);
    const double size = run.font_size_pt * kMmPerPoint;
    const double lh = run.line_height_pt > 0 ? run.line_height_pt * kMmPerPoint : 1.2 * size;
    const double pad_top = std::max(run.padding_top_pt, 0.0) * kMmPerPoint;
    const double pad_bottom = std::max(run.padding_bottom_pt, 0.0) * kMmPerPoint;
    const double avail = std::max(0.0, static_cast<double>(pw) - run.x_mm);
    const bool wrapping = run.max_width_mm > 0;
    // The upper bound is raised to at least 5 because std::clamp needs low <= high, which would
    // fail for text starting near or past the right page edge.
    double wrap = wrapping ? std::clamp(run.max_width_mm, 5.0, std::max(avail, 5.0)) : 0.0;

    std::vector<std::string> lines;
    {
        std::size_t pos = 0, line_start = 0;
        std::size_t last_blank = std::string::npos, after_blank = 0;
        std::uint32_t cp = 0;
        // Blanks after a break are dropped, so a continued line does not start indented.
        auto skip_blanks = [&](std::size_t p) {
            while (p < text.size() && is_blank(text[p])) ++p;
            return p;
        };
        // The width of the line so far grows code point by code point (the measure adds the
        // advances of its code points), so a long text is measured in linear time.
        double line_w = 0;
        while (pos < text.size()) {
            const std::size_t cp_start = pos;
            DecodeOneUtf8Codepoint(text, &pos, &cp);
            if (cp == '\n') {
                lines.push_back(trim_line_end(text.substr(line_start, cp_start - line_start)));
                line_start = pos = skip_blanks(pos);
                last_blank = std::string::npos;
                line_w = 0;
                continue;
            }
            if (wrapping) line_w += measure_mm(text.substr(cp_start, pos - cp_start), size, font_id);
            // The first code point of a line is kept even if it is wider than the limit; otherwise
            // the line would break before it again and again without moving on.
            if (wrapping && cp_start > line_start) {
                if (line_w > wrap) {
                    std::size_t next;
                    // Breaking at the last blank moves `pos` back, so the word cut off is measured
                    // again on its new line. At 2 mm with a 5 mm limit, "ab cd" reaches 6 mm at
                    // "d" and splits into "ab" and "cd". Without a blank, as in Chinese text, the
                    // break falls before the code point that overflowed.
                    if (last_blank != std::string::npos) {
                        lines.push_back(trim_line_end(text.substr(line_start, last_blank - line_start)));
                        next = after_blank;
                    } else {
                        lines.push_back(trim_line_end(text.substr(line_start, cp_start - line_start)));
                        next = cp_start;
                    }
                    line_start = pos = skip_blanks(next);
                    last_blank = std::string::npos;
                    line_w = 0;
                    continue;
                }
            }
            if (cp == ' ' || cp == '\t') {
                last_blank = cp_start;
                after_blank = pos;
            }
        }
        // The rest is pushed even when empty, so there is at least one line and a final newline
        // adds a blank one.
        lines.push_back(trim_line_end(text.substr(std::min(line_start, text.size()))));
    }

    std::vector<double> widths;
    double max_w = 0;
    for (const std::string& l : lines) {
        widths.push_back(l.empty() ? 0.0 : measure_mm(l, size, font_id));
        max_w = std::max(max_w, widths.back());
    }
    // Unwrapped text gets a box a little wider than its longest line, since the widths are
    // estimates.
    if (!wrapping) wrap = std::clamp(max_w + std::max(0.2 * size, 1.0), 5.0, std::max(avail, 5.0));

    // Height is counted with at least 1.6 em per line although baselines step by `lh`. With one 5
    // mm line this gives 8 mm, leaving room for descenders under a baseline at 5.735 mm.
    const double content_h =
        std::max(0.0, static_cast<double>(lines.size()) * std::max(lh, 1.6 * size) + pad_top + pad_bottom);
    // A given box size replaces the computed one but does not change the wrapping, which has
    // already followed max_width_mm.
    const double W = run.box_width_mm > 0 ? run.box_width_mm : wrap;
    const double H = run.box_height_mm > 0 ? run.box_height_mm : std::max(content_h, 5.0);

    const RotatedAabb rot = ComputeRotatedAabbCtm(run.x_mm * u, run.y_mm * u, W * u, H * u, run.angle_deg);
    if (rot.rotated) {
        o.append_attribute("Boundary") = join6({rot.x, rot.y, rot.width, rot.height}).c_str();
        o.append_attribute("CTM") = rot.ctm.c_str();
    } else {
        o.append_attribute("Boundary") = join6({run.x_mm * u, run.y_mm * u, W * u, H * u}).c_str();
    }
    // Clipping needs both box sides given; a box derived from the text is never clipped.
    if (run.box_width_mm > 0 && run.box_height_mm > 0 && run.clip_to_box && W > 1e-12 && H > 1e-12) {
        append_clip(o, 0, 0, W * u, H * u);
    }

    double offset = 0;
    if (run.box_height_mm > 0) {
        // Spare height is not allowed below zero, so text taller than the box starts at the top
        // whatever its vertical alignment.
        const double spare = std::max(0.0, H - content_h);
        offset = run.valign == 2 ? spare : run.valign == 1 ? spare / 2 : 0.0;
    }
    const double first_baseline = 1.147 * size + pad_top + offset;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        double x = 0;
        // Lines wider than the box start at its left edge instead of at a negative X.
        if (widths[i] < W) {
            if (run.align == 2)
                x = W - widths[i];
            else if (run.align == 1)
                x = (W - widths[i]) / 2;
        }
        pugi::xml_node code = o.append_child("ofd:TextCode");
        code.append_attribute("X") = x * u;
        // Y is the baseline of the line, not its top.
        code.append_attribute("Y") = (first_baseline + static_cast<double>(i) * lh) * u;
        std::string dx = delta_x_mm(lines[i], size, font_id);
        const std::size_t n = CountCodepoints(lines[i]);
        bool spaced = false;
        // Spacing is added to the offsets in millimetres, before scaling: 2.4 mm with 0.5 mm of
        // spacing becomes 2.9. The offsets are parsed back from text and used only if there is one
        // fewer than the code points.
        if (run.letter_spacing_pt > 0 && !dx.empty() && n >= 2) {
            std::vector<double> values;
            const char* p = dx.c_str();
            for (;;) {
                char* end = nullptr;
                const double v = std::strtod(p, &end);
                if (end == p) break;
                values.push_back(v);
                p = end;
            }
            if (values.size() + 1 == n) {
                for (double& v : values) v += run.letter_spacing_pt * kMmPerPoint;
                dx = BuildDeltaXFromVector(values, u);
                spaced = true;
            }
        }
        // The spaced list was already scaled by BuildDeltaXFromVector; scaling it again would
        // apply the units twice.
        if (!spaced) dx = ScaleDeltaXString(dx, u);
        if (!dx.empty()) code.append_attribute("DeltaX") = dx.c_str();
        code.text().set(lines[i].c_str());
    }
}

// Writes one text code with offsets given by the caller instead of estimated ones. The Boundary is
// the caller's box as it stands, not recomputed for the angle, so it must already enclose the
// turned text.
void RawPageWriter::add_text_precise(const PreciseTextCode& code) {
    if (!page_) return;
    const std::string text = quarnel::utils::StringUtils::clean_xml_text(code.text);
    if (text.empty()) return;
    const double u = page_->OfdUnitsPerMm();
    pugi::xml_node block = EnsurePageBlock(*page_);
    pugi::xml_node o = begin_text_object(block, code.font_size_pt, code.font_id, code.draw_param_id);
    const double w = std::max(0.0, static_cast<double>(code.box_mm.right - code.box_mm.left));
    const double h = std::max(0.0, static_cast<double>(code.box_mm.bottom - code.box_mm.top));
    o.append_attribute("Boundary") =
        join6({static_cast<double>(code.box_mm.left) * u, static_cast<double>(code.box_mm.top) * u, w * u, h * u})
            .c_str();
    const double ox = code.origin_x_mm * u, oy = code.origin_y_mm * u;
    if (std::fabs(code.angle_deg) >= 1e-9) {
        const double t = code.angle_deg * kPi / 180.0;
        const double s = std::sin(t), c = std::cos(t);
        // Turns about the text origin, not the box centre, so the first glyph's origin stays put.
        // With origin (2, 5) and 90 degrees the translation is (7, 3), and (2, 5) maps to itself.
        o.append_attribute("CTM") = join6({c, s, -s, c, ox - c * ox + s * oy, oy - s * ox - c * oy}).c_str();
    }
    pugi::xml_node tc = o.append_child("ofd:TextCode");
    tc.append_attribute("X") = ox;
    tc.append_attribute("Y") = oy;
    // Counted on the cleaned text, since cleaning may drop characters and leave more offsets than
    // gaps.
    const std::size_t n = CountCodepoints(text);
    if (n >= 2) {
        std::vector<double> d = code.deltas_mm;
        if (d.size() > n - 1) d.resize(n - 1);
        // Missing offsets are filled with the mean of the positive ones: four code points with
        // offsets 2 and 4 get a third of 3.
        if (d.size() < n - 1) {
            double sum = 0;
            int count = 0;
            for (double v : d) {
                if (v > 0) {
                    sum += v;
                    ++count;
                }
            }
            const double fill = count > 0 ? std::max(sum / count, 0.001) : 0.001;
            d.resize(n - 1, fill);
        }
        const std::string dx = BuildDeltaXFromVector(d, u);
        if (!dx.empty()) tc.append_attribute("DeltaX") = dx.c_str();
    }
    tc.text().set(text.c_str());
}

// Gives each run a text object of its own over the same box. Runs with equal angles turn about the
// same box centre, so they keep their places relative to each other.
void RawPageWriter::add_text_runs_in_box(double x_mm, double y_mm, double width_mm, double height_mm, bool clip,
                                         const std::vector<PositionedTextRunInBox>& runs) {
    if (!page_ || runs.empty() || width_mm <= 1e-9 || height_mm <= 1e-9) return;
    const double u = page_->OfdUnitsPerMm();
    pugi::xml_node block = EnsurePageBlock(*page_);
    for (const PositionedTextRunInBox& run : runs) {
        const std::string text = quarnel::utils::StringUtils::clean_xml_text(run.text);
        // Skipped before the object is started, so an empty run uses up no ID.
        if (text.empty()) continue;
        const int font_id = std::max(run.font_id, 1);
        pugi::xml_node o = begin_text_object(block, run.font_size_pt, font_id, run.draw_param_id);
        const RotatedAabb rot = ComputeRotatedAabbCtm(x_mm * u, y_mm * u, width_mm * u, height_mm * u, run.angle_deg);
        if (rot.rotated) {
            o.append_attribute("Boundary") = join6({rot.x, rot.y, rot.width, rot.height}).c_str();
            o.append_attribute("CTM") = rot.ctm.c_str();
        } else {
            o.append_attribute("Boundary") = join6({x_mm * u, y_mm * u, width_mm * u, height_mm * u}).c_str();
        }
        if (clip) append_clip(o, 0, 0, width_mm * u, height_mm * u);
        pugi::xml_node tc = o.append_child("ofd:TextCode");
        // Run positions count from the box corner, with Y as the baseline; negative ones are
        // pulled to the edge.
        tc.append_attribute("X") = std::max(run.x_mm, 0.0) * u;
        tc.append_attribute("Y") = std::max(run.y_mm, 0.0) * u;
        const std::string dx = ScaleDeltaXString(delta_x_mm(text, run.font_size_pt * kMmPerPoint, font_id), u);
        if (!dx.empty()) tc.append_attribute("DeltaX") = dx.c_str();
        tc.text().set(text.c_str());
    }
}

// An OFD image fills a unit square that its CTM stretches to size, so the matrix carries width and
// height as well as the angle.
void RawPageWriter::add_image(const ImagePlacement& placement) {
    if (!page_) return;
    const double u = page_->OfdUnitsPerMm();
    pugi::xml_node block = EnsurePageBlock(*page_);
    const int32_t resource = page_->AppendImageToDocument(placement.image_path, nullptr);
    pugi::xml_node o = block.append_child("ofd:ImageObject");
    o.append_attribute("ID") = page_->NextObjectId();
    const double x = placement.box_mm.left * u, y = placement.box_mm.top * u;
    const float wf = placement.box_mm.right - placement.box_mm.left;
    const float hf = placement.box_mm.bottom - placement.box_mm.top;
    const double W = wf * u, H = hf * u;
    double s = 0, c = 1;
    if (std::fabs(placement.angle_deg) >= 1e-9) {
        const double t = placement.angle_deg * kPi / 180.0;
        s = std::sin(t);
        c = std::cos(t);
    }
    const double a = W * c, b = W * s, cc = -H * s, d = H * c;
    // Chosen so that the middle of the unit square lands on the box centre at any angle. For an
    // unrotated 40 x 20 box at (10, 20), e and f are 10 and 20, and the written CTM is 40 0 0 20 0
    // 0.
    const double e = x + W / 2 - a / 2 - cc / 2, f = y + H / 2 - b / 2 - d / 2;
    const double xs[4] = {e, e + a, e + cc, e + a + cc};
    const double ys[4] = {f, f + b, f + d, f + b + d};
    const double minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
    const double miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
    o.append_attribute("Boundary") = join6({minx, miny, maxx - minx, maxy - miny}).c_str();
    o.append_attribute("CTM") = join6({a, b, cc, d, e - minx, f - miny}).c_str();
    const double cw = placement.clip_mm.right - placement.clip_mm.left;
    const double ch = placement.clip_mm.bottom - placement.clip_mm.top;
    if (placement.clip_enabled && cw > 0 && ch > 0 && wf > 1e-12 && hf > 1e-12) {
        // The clip must be in unit-square terms, hence the division by the box size. A clip from
        // 30 to 90 on a 120 mm wide picture becomes 0.25 to 0.75; parts beyond the picture are cut
        // to its edges.
        const double l = std::clamp(static_cast<double>(placement.clip_mm.left) / wf, 0.0, 1.0);
        const double r = std::clamp(static_cast<double>(placement.clip_mm.right) / wf, 0.0, 1.0);
        const double t = std::clamp(static_cast<double>(placement.clip_mm.top) / hf, 0.0, 1.0);
        const double btm = std::clamp(static_cast<double>(placement.clip_mm.bottom) / hf, 0.0, 1.0);
        const double uu = std::min(l, r), vv = std::min(t, btm);
        const double du = std::fabs(r - l), dv = std::fabs(btm - t);
        if (du > 1e-12 && dv > 1e-12) append_clip(o, uu, vv, du, dv);
    }
    o.append_attribute("ResourceID") = resource;
}

void RawPageWriter::add_line_mm(double x1_mm, double y1_mm, double x2_mm, double y2_mm, int draw_param_id) {
    if (!page_) return;
    const double u = page_->OfdUnitsPerMm();
    pugi::xml_node block = EnsurePageBlock(*page_);
    pugi::xml_node o = block.append_child("ofd:PathObject");
    o.append_attribute("ID") = page_->NextObjectId();
    o.append_attribute("DrawParam") = page_->DrawParamRef(draw_param_id);
    o.append_attribute("Fill") = "false";
    o.append_attribute("Stroke") = "true";
    // The Boundary spans the whole page, so the path can use page coordinates directly, and a
    // horizontal or vertical line does not end up with a Boundary of zero height or width.
    o.append_attribute("Boundary") =
        join6({0.0, 0.0, page_->PageSize().first * u, page_->PageSize().second * u}).c_str();
    o.append_child("ofd:AbbreviatedData")
        .text()
        .set(("M " + Fixed6(x1_mm * u) + " " + Fixed6(y1_mm * u) + " L " + Fixed6(x2_mm * u) + " " + Fixed6(y2_mm * u))
                 .c_str());
}

void RawPageWriter::add_rect_mm(double x_mm, double y_mm, double width_mm, double height_mm, int draw_param_id,
                                bool fill, bool stroke) {
    if (!page_) return;
    const double u = page_->OfdUnitsPerMm();
    pugi::xml_node block = EnsurePageBlock(*page_);
    pugi::xml_node o = block.append_child("ofd:PathObject");
    o.append_attribute("ID") = page_->NextObjectId();
    o.append_attribute("DrawParam") = page_->DrawParamRef(draw_param_id);
    o.append_attribute("Fill") = fill ? "true" : "false";
    o.append_attribute("Stroke") = stroke ? "true" : "false";
    o.append_attribute("Boundary") = join6({x_mm * u, y_mm * u, width_mm * u, height_mm * u}).c_str();
    // Here the Boundary is the rectangle itself, so the path starts at 0 0; page coordinates would
    // shift it twice.
    o.append_child("ofd:AbbreviatedData").text().set(RectAbbreviatedData(0, 0, width_mm * u, height_mm * u).c_str());
}

}  // namespace qelofd::internal
