/*
 * Writes laid-out pages, measured in points with y pointing down, into an OFD document measured in
 * millimetres. AppendPage creates the OFD page and two writers over it, sends the page's objects
 * through place_object to the picture, table and text routines, then releases the writers before
 * the page is sealed. Text goes through a TextPlacement built for each block, which sorts spans
 * into horizontal runs and vertical columns and prefers glyph-by-glyph positions over a plain text
 * run. A picture that cannot be saved does not stop the page; it sets a flag that makes the later
 * Save fail. The picture folder has to be set before the first AppendPage, because pictures and
 * sealed page content both go there.
 */
#include "formats/ofd/ofd_marker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "formats/ofd/ofd_page.h"
#include "formats/ofd/raw_writer.h"
#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
#include "model/page_model.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace quarnel::conversion::ofd {

using olvan::common::Char;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using qelofd::internal::kMmPerPoint;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The page model measures in points, so a length passes through here once, on its way into an OFD
// structure. Converting earlier would break the thresholds below, which are compared in points.
double mm(double pt) { return pt * kMmPerPoint; }
float mmf(double pt) { return static_cast<float>(pt * kMmPerPoint); }
Rect rect_mm(const Rect& r) { return Rect(mmf(r.left), mmf(r.top), mmf(r.right), mmf(r.bottom)); }
// Strict comparisons, so a box of zero width or height is rejected, and so is one holding a NaN
// edge.
bool valid(const Rect& r) { return r.right > r.left && r.bottom > r.top; }

// Brings an angle to its positive equivalent: -90 becomes 270 and 450 becomes 90. The near90 and
// near270 tests rely on this, as they compare against one value and do not wrap.
double normalize_deg(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360.0;
    return r;
}
bool near90(double n) { return std::fabs(n - 90.0) <= 1.0; }
bool near270(double n) { return std::fabs(n - 270.0) <= 1.0; }

// The page model keeps angles in radians on the page (y down: a run at angle t writes along
// (cos t, sin t)), the same sense as an OFD transform, which takes degrees. The result lies in
// (-180, 180].
double model_angle_to_ofd_degrees(float radians) {
    // An angle of 3π/2 becomes 270 here and leaves as -90; -180 leaves as 180, which keeps one
    // spelling for a half turn.
    double d = static_cast<double>(radians) * 180.0 / kPi;
    d = std::fmod(d, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// Cuts the text into one string per code point by taking the bytes the decoder stepped over. The
// loop relies on the decoder moving pos forward each time; without that it would not end.
std::vector<std::string> split_codepoints(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    std::uint32_t cp = 0;
    while (pos < text.size()) {
        const std::size_t begin = pos;
        qelofd::internal::DecodeOneUtf8Codepoint(text, &pos, &cp);
        out.push_back(text.substr(begin, pos - begin));
    }
    return out;
}

// An origin of exactly (0, 0) is read as "not known", and callers then turn to the glyph boxes.
// Only the first glyph of a run is tested, and it speaks for the whole run.
bool origin_is_zero(const Char& c) { return c.origin.x == 0.0f && c.origin.y == 0.0f; }

}  // namespace

// Fills a record with the glyph offsets a PDF would use for the run; false when it cannot.
bool BuildSpanPreciseTextCodeLikePdf(const std::string& text, const Rect& box, const std::vector<Char>& chars,
                                     double angle_deg, double font_size_pt, double letter_spacing_pt,
                                     int32_t draw_param_id, qelofd::internal::PreciseTextCode* out) {
    // The record is filled only at the end, so a false return leaves it untouched and the caller
    // can go on to its fallback.
    if (out == nullptr || text.empty() || !valid(box)) return false;
    const std::size_t n = qelofd::internal::CountCodepoints(text);
    if (n == 0) return false;
    const std::size_t m = chars.size();
    // Origins are used only with at least one glyph for each code point, since they are matched by
    // index.
    const bool use_origins = m >= n && !chars.empty() && !origin_is_zero(chars[0]);
    const double h = normalize_deg(angle_deg);
    std::vector<double> xs(n), ys(n);
    for (std::size_t j = 0; j < n; ++j) {
        // With fewer glyphs than code points no index match is possible. Each code point gets the
        // same start position, and the even spacing below then spreads them over the box.
        if (m < n) {
            xs[j] = near90(h) ? box.right : box.left;
            ys[j] = box.bottom;
        } else if (use_origins) {
            xs[j] = chars[j].origin.x;
            // For a run at 90 degrees, an origin in the left quarter of the box is moved to the
            // right edge. With a box from 100 to 120, an origin at 104 lies below the limit of 105
            // and becomes 120, while 110 stays.
            if (near90(h) && xs[j] <= box.left + 0.25 * box.width()) xs[j] = box.right;
            ys[j] = chars[j].origin.y;
        } else {
            // Without origins a quarter-turned run starts from a box edge, right for 90 and left
            // for 270, so x is the same for each glyph and the steps come from y alone. Other
            // angles use the left edge of each glyph box.
            xs[j] = near90(h) ? box.right : near270(h) ? box.left : chars[j].box.left;
            ys[j] = chars[j].box.bottom;
        }
    }
    // Negative letter spacing is dropped here, so spacing can widen a step but not shrink it.
    const double spacing = letter_spacing_pt > 0 ? mm(letter_spacing_pt) : 0.0;
    std::vector<double> deltas;
    if (n >= 2) {
        // A run of one code point skips this block and keeps an empty delta list. Longer runs get
        // exactly n - 1 deltas, one for each gap.
        const double t = angle_deg * kPi / 180.0;
        std::vector<double> g(n - 1);
        double gmax = 0, gsum = 0;
        for (std::size_t j = 1; j < n; ++j) {
            // Projects the move between two glyphs onto the writing direction. At 0 degrees only
            // the x difference counts, at 90 only the y difference. The absolute value gives a
            // positive advance whichever way the glyph positions run.
            g[j - 1] = std::fabs(std::cos(t) * (xs[j] - xs[j - 1]) + std::sin(t) * (ys[j] - ys[j - 1]));
            gmax = std::max(gmax, g[j - 1]);
            gsum += g[j - 1];
        }
        // Gaps that are nearly nil, in points, mean the glyph positions say nothing about the
        // advance, for instance when the glyphs share one origin. The box is then divided evenly
        // instead.
        const bool even = m < n || gmax < 0.2 || gsum / static_cast<double>(n - 1) < 0.1;
        if (even) {
            // Length of the box along the writing direction: its width at 0 degrees, its height at
            // 90. With an extent of 80 points and 5 code points, each of the 4 steps is 20 points
            // before spacing is added.
            const double extent = std::fabs(std::cos(t)) * box.width() + std::fabs(std::sin(t)) * box.height();
            const double step = extent > 0 ? mm(extent) / static_cast<double>(n - 1) : 0.0;
            deltas.assign(n - 1, std::max(0.001, spacing + step));
        } else {
            // The floor of 0.001 mm keeps each advance above zero even where two glyphs share a
            // position.
            for (double v : g) deltas.push_back(std::max(0.001, mm(v) + spacing));
        }
    }
    out->box_mm = rect_mm(box);
    out->angle_deg = angle_deg;
    // The start point is stored relative to the top left corner of the box. A glyph that begins
    // left of or above the box is clamped to the edge.
    out->origin_x_mm = std::max(0.0, mm(xs[0] - box.left));
    out->origin_y_mm = std::max(0.0, mm(ys[0] - box.top));
    out->text = text;
    out->deltas_mm = std::move(deltas);
    out->font_size_pt = font_size_pt > 0 ? font_size_pt : 12.0;
    out->font_id = 1;
    // Ids below 2 all fall back to 1, the same id place_text uses for visible text.
    out->draw_param_id = draw_param_id < 2 ? 1 : draw_param_id;
    return true;
}

// What one AppendPage call hands to the place routines. The source page is borrowed from the
// caller, and both writers are built on the same ofd_page, so their output lands in one page.
struct ofd_marker::PageContext {
    const Page* page = nullptr;
    std::shared_ptr<qelofd::OfdDocument::Page> ofd_page;
    std::unique_ptr<qelofd::PageWriter> writer;
    std::unique_ptr<qelofd::internal::RawPageWriter> raw;
};

namespace {

struct RunStyle {
    double font_size_pt = 12.0;
    double letter_spacing_pt = 0.0;
    int32_t draw_param_id = 1;
};

// A vertical span held back until its line ends. It owns copies of its text and glyphs, so
// close_line can group and sort the items freely.
struct VerticalSpanItem {
    std::string text;
    Rect box;
    std::vector<Char> chars;
    RunStyle style;
    double angle_deg = 90.0;
};

// Vertical spans of one line that share a style and roughly a centre. center_x is the mean of the
// item centres and bounds is the union of their boxes.
struct VerticalColumn {
    RunStyle style;
    double center_x = 0;
    Rect bounds;
    std::vector<VerticalSpanItem> items;
};

// One vertical OCR run that grows while further pieces fit under or over it, across spans and
// lines of the same block. While it is active, deltas_mm holds one entry fewer than the text has
// code points. last_box is the newest piece, from which the gap to the next is measured.
struct PendingOcrVerticalMerge {
    bool active = false;
    Rect bounds;
    Rect last_box;
    double angle_deg = 90.0;
    RunStyle style;
    std::string text;
    std::vector<double> deltas_mm;
    double center_x = 0;
    bool bottom_up = false;
};

// Sizes and spacings are floats widened to double, so they are compared with a small tolerance;
// draw parameters must match exactly. Runs merge only when this holds, as a merged run carries a
// single style.
bool same_style(const RunStyle& a, const RunStyle& b) {
    return std::fabs(a.font_size_pt - b.font_size_pt) < 1e-6 &&
           std::fabs(a.letter_spacing_pt - b.letter_spacing_pt) < 1e-6 && a.draw_param_id == b.draw_param_id;
}

Rect unite(const Rect& a, const Rect& b) {
    return Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom));
}

// True when the first glyph lies lower than the last (text running bottom to top).
bool runs_upwards(const std::vector<Char>& chars, std::size_t n, bool origins_only_when_spread) {
    // With too few glyphs to tell a direction the answer is false, which callers turn into 90
    // degrees, top to bottom.
    if (n < 2 || chars.size() < n) return false;
    bool use_origins = !origin_is_zero(chars[0]);
    if (use_origins && origins_only_when_spread) {
        float minx = chars[0].origin.x, maxx = minx, miny = chars[0].origin.y, maxy = miny;
        for (std::size_t j = 0; j < n; ++j) {
            minx = std::min(minx, chars[j].origin.x);
            maxx = std::max(maxx, chars[j].origin.x);
            miny = std::min(miny, chars[j].origin.y);
            maxy = std::max(maxy, chars[j].origin.y);
        }
        // Origins that all lie within half a point of each other cannot show a direction, so the
        // glyph box centres decide instead. The OCR path asks for this check; the other caller
        // trusts any origin that is not zero.
        use_origins = (maxx - minx) > 0.5f || (maxy - miny) > 0.5f;
    }
    if (use_origins) return chars[0].origin.y > chars[n - 1].origin.y;
    const auto cy = [](const Char& c) { return (c.box.top + c.box.bottom) / 2.0f; };
    return cy(chars[0]) > cy(chars[n - 1]);
}

// Places the lines of one text block. written_ records whether the block has produced output, and
// pending_ carries an OCR run from one span to the next; place resets both before it starts.
class TextPlacement {
public:
    TextPlacement(const base::InternalConvertOptions& options, int32_t draw_param_id, qelofd::PageWriter& writer,
                  qelofd::internal::RawPageWriter& raw)
        : options_(options), draw_param_id_(draw_param_id), writer_(writer), raw_(raw) {}

    void place(const TextObject& block) {
        written_ = false;
        pending_ = PendingOcrVerticalMerge{};
        // Vertical spans are collected per line and written when that line closes, whereas a
        // pending OCR run may continue into the next line and is flushed only when something ends
        // it.
        for (const TextLine& line : block.lines) {
            if (line.spans.empty()) continue;
            std::vector<VerticalSpanItem> items;
            for (const TextSpan& span : line.spans) place_span(block, line, span, items);
            close_line(items);
        }
        // This must come before the test of written_: a block made of one OCR run has written
        // nothing until now, and testing first would add its text a second time as a paragraph.
        flush_pending();
        // Reached when no span gave output, for instance with no lines or only vertical tabs. The
        // block's whole text then goes into its rectangle as a paragraph.
        if (!written_) {
            const std::string text = block.get_text(true);
            if (!text.empty()) {
                qelofd::ParagraphOptions o;
                o.font_size_pt = 12.0;
                o.font_id = 1;
                o.draw_param_id = draw_param_id_;
                writer_.add_paragraph(text, rect_mm(block.rect), o);
            }
        }
    }

private:
    // A missing or non-positive font size leaves the default of 12 points, and negative character
    // spacing counts as none.
    RunStyle style_of(const TextSpan& span) const {
        RunStyle s;
        if (span.style.font_size > 0) s.font_size_pt = span.style.font_size;
        s.letter_spacing_pt = span.style.char_spacing > 0 ? span.style.char_spacing : 0.0;
        s.draw_param_id = draw_param_id_;
        return s;
    }

    void write(const qelofd::internal::PreciseTextCode& code) {
        raw_.add_text_precise(code);
        written_ = true;
    }

    // Decides for one span whether it is vertical or horizontal. A vertical span is merged into
    // the pending OCR run or queued in items; a horizontal one is written at once by the first
    // method that its data allows.
    void place_span(const TextObject& block, const TextLine& line, const TextSpan& span,
                    std::vector<VerticalSpanItem>& items) {
        std::string text = span.text;
        if (text.empty()) {
            // An empty span is worth placing only when it stands for a tab.
            if (!span.is_tab) return;
            text = "\t";
        }
        const RunStyle style = style_of(span);
        const Rect box = valid(span.bbox) ? span.bbox : line.bbox;
        // The first angle that is not practically zero wins, from span to line to block. A span
        // with angle zero therefore takes the angle of its line; it cannot override it.
        float raw_rad = 0.0f;
        if (std::fabs(span.angle) > 1e-6f)
            raw_rad = span.angle;
        else if (std::fabs(line.angle) > 1e-6f)
            raw_rad = line.angle;
        else if (std::fabs(block.text_angle) > 1e-6f)
            raw_rad = block.text_angle;
        const double raw = model_angle_to_ofd_degrees(raw_rad);
        // Both forms are needed. A tilt of -0.5 degrees is 359.5 here, which suits the right-angle
        // tests, while the signed value stays below 1 in size and lets the span count as upright
        // further down.
        const double a = normalize_deg(raw);

        bool vertical = false;
        bool own_angle = false;
        // Evidence is taken in order of strength: an angle within one degree of 90 or 270, then
        // the span's direction, then the shape of the box. Only the first gives an angle to keep,
        // which own_angle records.
        if (near90(a) || near270(a)) {
            vertical = true;
            own_angle = true;
        } else if (span.direction == 2) {
            vertical = true;
        } else if (utils::QELAlgorithm::is_text_line_horizontal_by_rect(box, 1.6f, 0.625f)) {
            // A horizontal span ends the vertical OCR run, so the run is written before it and the
            // output keeps the reading order.
            if (pending_.active) flush_pending();
        } else {
            vertical = true;
        }

        if (vertical) {
            if (span.is_tab) return;
            const std::size_t n = qelofd::internal::CountCodepoints(text);
            // Needs a glyph for each code point. The -1 tells merge_ocr_piece that no angle is
            // known and that it has to find one from the glyph positions.
            if (options_.enable_ocr && span.chars.size() >= n) {
                merge_ocr_piece(text, box, span.chars, style, own_angle ? a : -1.0);
                return;
            }
            VerticalSpanItem item{text, box, span.chars, style, 90.0};
            if (own_angle)
                item.angle_deg = a;
            else if (runs_upwards(span.chars, n, false))
                item.angle_deg = 270.0;
            items.push_back(std::move(item));
            // Set while the item is only queued, which holds because place calls close_line for
            // this line before it looks at the flag.
            written_ = true;
            return;
        }

        // Horizontal path: glyph by glyph from the source glyph positions, for rotated runs and
        // for every run whose glyph origins are known, so that the text layer lies on the glyphs
        // of the page (the font-blind measure runs about a fifth wider than most Latin faces).
        const bool origins_known = !span.chars.empty() && !origin_is_zero(span.chars[0]) &&
                                   span.chars.size() >= qelofd::internal::CountCodepoints(text);
        // A tilt of less than one degree with unknown origins is not handled here, and neither are
        // tabs; both go on to the simpler forms below.
        if ((std::fabs(raw) >= 1.0 || origins_known) && !span.is_tab) {
            qelofd::internal::PreciseTextCode code;
            if (BuildSpanPreciseTextCodeLikePdf(text, box, span.chars, a, style.font_size_pt, style.letter_spacing_pt,
                                                style.draw_param_id, &code)) {
                write(code);
                return;
            }
        }
        const std::vector<std::string> cps = split_codepoints(text);
        // OCR text without usable origins is written as one text code per code point, each with
        // its own start in the same box, so no advance has to be guessed.
        if (options_.enable_ocr && !span.is_tab && valid(box) && !cps.empty()) {
            const std::size_t n = cps.size();
            const bool by_chars = span.chars.size() >= n;
            const bool zero_origin = by_chars && origin_is_zero(span.chars[0]);
            bool any = false;
            for (std::size_t j = 0; j < n; ++j) {
                double xj = box.left;
                // With a glyph per code point its left edge gives the start; otherwise the starts
                // are spread evenly over the box. Four code points in a box 90 points wide start
                // at 0, 30, 60 and 90 from its left edge. A single code point starts at the left
                // edge.
                if (by_chars)
                    xj = zero_origin ? span.chars[j].box.left : span.chars[j].origin.x;
                else if (n > 1 && box.width() > 0)
                    xj = box.left + static_cast<double>(j) * box.width() / double(n - 1);
                qelofd::internal::PreciseTextCode code;
                code.box_mm = rect_mm(box);
                code.angle_deg = 0;
                code.origin_x_mm = std::max(0.0, mm(xj - box.left));
                // The start height is the bottom edge of the box, as y grows downwards.
                code.origin_y_mm = mm(box.height());
                code.text = cps[j];
                code.font_size_pt = style.font_size_pt;
                code.draw_param_id = style.draw_param_id;
                raw_.add_text_precise(code);
                any = true;
            }
            if (any) {
                written_ = true;
                return;
            }
        }
        // One text code for the span: a span is one source line, so it is never wrapped (the
        // font-blind measure runs wider than most Latin faces and would split it).
        Rect b = box;
        // For OCR text the top is measured up from the bottom edge by 1.147 times the font size,
        // because the recognised box may be taller or lower than the type. With a bottom at 100
        // and size 10 the run starts at y 88.53. The run below takes only left and top from this
        // box.
        if (options_.enable_ocr && b.bottom - b.top > 0 && style.font_size_pt > 0) {
            const float h = b.bottom - b.top;
            b.top = b.bottom - 1.147f * static_cast<float>(style.font_size_pt);
            b.bottom = b.top + h;
        }
        qelofd::TextRun run;
        run.text = text;
        run.x_mm = mmf(b.left);
        run.y_mm = mmf(b.top);
        run.font_size_pt = style.font_size_pt;
        run.font_id = 1;
        run.draw_param_id = style.draw_param_id;
        run.align = 0;
        run.angle_deg = 0;
        run.letter_spacing_pt = style.letter_spacing_pt;
        run.max_width_mm = 0;
        writer_.add_text(run);
        written_ = true;
    }

    // Joins one recognised vertical piece to the pending run when style, angle, centre and gap
    // agree; otherwise it writes the pending run and starts a new one from this piece.
    void merge_ocr_piece(const std::string& text, const Rect& box, const std::vector<Char>& chars,
                         const RunStyle& style, double own) {
        std::vector<std::string> cps = split_codepoints(text);
        double angle = own;
        if (angle < 0) angle = runs_upwards(chars, cps.size(), true) ? 270.0 : 90.0;
        const double an = normalize_deg(angle);
        if (near270(an) && cps.size() >= 2) std::reverse(cps.begin(), cps.end());
        std::string joined;
        for (const std::string& c : cps) joined += c;
        const std::size_t k = cps.size();
        // Spreads the code points over the height of the box: 4 of them in 60 points are 20 points
        // apart. A single code point has no step of its own.
        const double step = k >= 2 && box.height() > 0 ? mm(box.height()) / double(k - 1) : 0.0;
        const double spacing = mm(style.letter_spacing_pt);
        const double cx = box.left + 0.5 * box.width();
        // Sideways tolerance in points, 45 percent of the piece's width but at least 2. A piece 20
        // wide may be 9 off centre; one 3 wide may be 2 off.
        const double tol = std::max(2.0, std::max<double>(box.width(), 1.0) * 0.45);
        const double regular = std::max(0.001, step + spacing);
        if (pending_.active && same_style(pending_.style, style) &&
            std::fabs(normalize_deg(pending_.angle_deg) - an) <= 1.0 && std::fabs(cx - pending_.center_x) <= tol) {
            // Distance from the previous piece in the direction of writing: for a run going up,
            // the new piece is expected above the last one. A negative value is an overlap, of
            // which up to 20 points is accepted.
            const double gap =
                pending_.bottom_up ? pending_.last_box.top - box.bottom : box.top - pending_.last_box.bottom;
            if (gap >= -20.0 && gap <= 120.0) {
                // The first delta bridges the two pieces and the other k - 1 lie inside the new
                // one, so a piece of k code points adds k deltas. Three code points followed by
                // two give 2 + 2 = 4 deltas for 5 code points. An overlap counts as a gap of zero,
                // and the bridge is never shorter than the regular step.
                pending_.deltas_mm.push_back(std::max(mm(std::max(gap, 0.0)) + spacing, regular));
                for (std::size_t i = 1; i < k; ++i) pending_.deltas_mm.push_back(regular);
                pending_.text += joined;
                pending_.bounds = unite(pending_.bounds, box);
                pending_.last_box = box;
                // Averages with the newest piece at half weight, so the centre follows a column
                // that drifts: 100 followed by 104 gives 102, and a further 106 gives 104.
                pending_.center_x = (cx + pending_.center_x) / 2.0;
                return;
            }
        }
        // The old run must go out before its fields are overwritten. The call does nothing when no
        // run is active.
        flush_pending();
        pending_.active = true;
        pending_.bounds = box;
        pending_.last_box = box;
        pending_.angle_deg = an;
        pending_.style = style;
        pending_.text = joined;
        pending_.deltas_mm.assign(k >= 1 ? k - 1 : 0, regular);
        pending_.center_x = cx;
        pending_.bottom_up = near270(an);
    }

    void flush_pending() {
        if (!pending_.active) return;
        qelofd::internal::PreciseTextCode code;
        code.box_mm = rect_mm(pending_.bounds);
        code.angle_deg = normalize_deg(pending_.angle_deg);
        code.origin_x_mm = pending_.bottom_up ? mm(pending_.bounds.width()) : 0.0;
        code.origin_y_mm = 0.0;
        code.text = pending_.text;
        code.deltas_mm = pending_.deltas_mm;
        code.font_size_pt = pending_.style.font_size_pt;
        code.draw_param_id = pending_.style.draw_param_id;
        write(code);
        // Clearing the run here makes a second flush harmless and lets merge_ocr_piece start from
        // defaults.
        pending_ = PendingOcrVerticalMerge{};
    }

    // Groups the vertical spans of one line into columns, sorts each column along its writing
    // direction and writes it as one text code where possible. Items are moved out of the vector,
    // which the caller does not use again.
    void close_line(std::vector<VerticalSpanItem>& items) {
        if (items.empty()) return;
        std::vector<VerticalColumn> columns;
        for (VerticalSpanItem& item : items) {
            const double cx = item.box.left + 0.5 * item.box.width();
            const double tol = std::max(2.0, std::max<double>(item.box.width(), 1.0) * 0.45);
            int best = -1;
            double best_d = 0;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (!same_style(columns[c].style, item.style)) continue;
                const double d = std::fabs(cx - columns[c].center_x);
                // Among the columns within tolerance the nearest wins; on a tie the earlier column
                // stays.
                if (d <= tol && (best < 0 || d < best_d)) {
                    best = static_cast<int>(c);
                    best_d = d;
                }
            }
            if (best < 0) {
                // Style and box are copied out before the item is moved; after the move its
                // contents can no longer be relied on.
                VerticalColumn col;
                col.style = item.style;
                col.center_x = cx;
                col.bounds = item.box;
                col.items.push_back(std::move(item));
                columns.push_back(std::move(col));
            } else {
                VerticalColumn& col = columns[best];
                // The count includes the item about to be added, which makes this a true running
                // mean: two items around 101 and a third at 104 give (2 * 101 + 104) / 3 = 102.
                const double count = static_cast<double>(col.items.size() + 1);
                col.center_x = ((count - 1) * col.center_x + cx) / count;
                col.bounds = unite(col.bounds, item.box);
                col.items.push_back(std::move(item));
            }
        }
        for (VerticalColumn& col : columns) {
            // The first item queued sets the direction for the whole column, and it is read before
            // the sort can put another item in front.
            const bool upward = near270(normalize_deg(col.items.front().angle_deg));
            // Orders items by the middle of their boxes, from the bottom up for 270 degrees and
            // from the top down otherwise. Equal heights go left to right, and full ties keep the
            // source order.
            std::stable_sort(col.items.begin(), col.items.end(),
                             [upward](const VerticalSpanItem& x, const VerticalSpanItem& y) {
                                 const float cx = (x.box.top + x.box.bottom) / 2, cy = (y.box.top + y.box.bottom) / 2;
                                 if (cx != cy) return upward ? cx > cy : cx < cy;
                                 return x.box.left < y.box.left;
                             });
            qelofd::internal::PreciseTextCode code;
            // A single item is written from its own box and glyphs. If that fails, it goes through
            // the joined path below like any other column.
            if (col.items.size() == 1) {
                const VerticalSpanItem& it = col.items.front();
                if (BuildSpanPreciseTextCodeLikePdf(it.text, it.box, it.chars, normalize_deg(it.angle_deg),
                                                    it.style.font_size_pt, it.style.letter_spacing_pt,
                                                    it.style.draw_param_id, &code)) {
                    write(code);
                    continue;
                }
            }
            std::string text;
            std::vector<Char> chars;
            // Text and glyphs are joined in the same sorted order, because the builder matches
            // them by index. If the glyphs are fewer than the code points, it spaces the column
            // evenly over its bounds.
            for (const VerticalSpanItem& it : col.items) {
                text += it.text;
                chars.insert(chars.end(), it.chars.begin(), it.chars.end());
            }
            if (text.empty()) continue;
            const double angle = normalize_deg(col.items.front().angle_deg);
            if (BuildSpanPreciseTextCodeLikePdf(text, col.bounds, chars, angle, col.style.font_size_pt,
                                                col.style.letter_spacing_pt, col.style.draw_param_id, &code)) {
                write(code);
                continue;
            }
            Rect b = col.bounds;
            // The same upward measure from the bottom edge as for horizontal OCR text, with the
            // height kept.
            if (options_.enable_ocr) {
                const float h = b.height();
                b.top = b.bottom - 1.147f * static_cast<float>(col.style.font_size_pt);
                b.bottom = b.top + h;
            }
            // The run's box is described lying flat around the column's centre, so width and
            // height change places. A column at (50, 200), 10 wide and 100 high, has its centre at
            // (55, 250) and gives a box at (5, 245), 100 wide and 10 high; a quarter turn about
            // that centre covers the column again.
            const double w = b.width(), h = b.height();
            const double cxx = b.left + w / 2, cyy = b.top + h / 2;
            qelofd::internal::TextRun run;
            run.box_width_mm = mm(h);
            run.box_height_mm = mm(w);
            run.x_mm = mm(cxx - h / 2);
            run.y_mm = mm(cyy - w / 2);
            run.angle_deg = angle;
            run.text = text;
            run.font_size_pt = col.style.font_size_pt;
            run.letter_spacing_pt = col.style.letter_spacing_pt;
            run.draw_param_id = col.style.draw_param_id;
            run.max_width_mm = 0;
            run.align = 0;
            raw_.add_text(run);
            written_ = true;
        }
    }

    // The options and both writers are borrowed, so they have to outlive this object; place_text
    // uses it as a temporary within one call.
    const base::InternalConvertOptions& options_;
    int32_t draw_param_id_;
    qelofd::PageWriter& writer_;
    qelofd::internal::RawPageWriter& raw_;
    bool written_ = false;
    PendingOcrVerticalMerge pending_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

ofd_marker::ofd_marker() : document(std::make_unique<qelofd::OfdDocument>()) {}

ofd_marker::ofd_marker(const std::string& output, const base::InternalConvertOptions& opts)
    : document(std::make_unique<qelofd::OfdDocument>()), output_path(output), options(opts) {
    // Settled once at construction. Both the font choice and the draw parameter of the text depend
    // on it later, and the hidden parameter is registered only in this mode.
    keep_source_pages = options.keep_source_pages;
    if (keep_source_pages) {
        qelofd::DrawParamSpec spec;
        spec.fill_alpha = 0;  // an invisible, searchable text layer over the kept page
        spec.stroke = false;
        spec.stroke_alpha = 0;
        hidden_text_draw_param_id = document->RegisterDrawParam(spec);
    }
}

ofd_marker::ofd_marker(ofd_marker&&) noexcept = default;
ofd_marker& ofd_marker::operator=(ofd_marker&&) noexcept = default;
ofd_marker::~ofd_marker() = default;

// Does nothing when source pages are kept, where the text layer is invisible. A path that is
// empty, unreadable or not a regular file is passed over without an error, and the document keeps
// the font setting it had.
void ofd_marker::set_font_path(const std::string& path) {
    if (keep_source_pages || path.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_regular_file(utils::StringUtils::u8str_to_path(path), ec) && !ec) {
        document->SetFontFile(utils::StringUtils::u8str_to_path(path));
    }
}

// Read by AppendPage, so a change affects only pages appended afterwards. An empty path turns off
// both pictures and page sealing.
void ofd_marker::set_image_temp_path(const std::string& path) { image_temp_path = path; }

// Sets only the document default; AppendPage gives each page its own size.
void ofd_marker::SetPageSize(int32_t width_pt, int32_t height_pt) {
    document->SetDefaultPageSizeMm(width_pt * 25.4 / 72.0, height_pt * 25.4 / 72.0);
}

void ofd_marker::AppendPage(const Page* page) {
    if (page == nullptr) return;
    PageContext ctx;
    ctx.page = page;
    ctx.ofd_page = document->AppendPage();
    if (!ctx.ofd_page) return;
    // A point is 1/72 inch and an inch 25.4 mm, so a page of 612 by 792 points becomes 215.9 by
    // 279.4 mm.
    ctx.ofd_page->SetPageSizeMm(page->width * 25.4 / 72.0, page->height * 25.4 / 72.0);
    ctx.writer = std::make_unique<qelofd::PageWriter>(ctx.ofd_page);
    ctx.raw = std::make_unique<qelofd::internal::RawPageWriter>(ctx.ofd_page);
    ctx.writer->set_image_temp_path(image_temp_path);
    if (!image_temp_path.empty()) {
        // The overload with an error code is used so that a folder that cannot be made does not
        // throw out of the page loop.
        std::error_code ec;
        std::filesystem::create_directories(utils::StringUtils::u8str_to_path(image_temp_path), ec);
    }

    // With both flags false, text and pictures are placed at once, while tables, lists and
    // catalogues are passed over by place_object.
    for (const PageObject& o : page->footers) place_object(ctx, o, false, false);
    for (const PageObject& o : page->headers) place_object(ctx, o, false, false);
    for (const ImageObject& image : page->images) place_image(ctx, image);
    // The flow is walked twice, pictures first and everything else second, so that text is written
    // after the pictures and is not covered by them.
    for (const auto& section : page->sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& o : column.objects) place_object(ctx, o, true, false);
        }
    }
    for (const auto& section : page->sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& o : column.objects) place_object(ctx, o, false, true);
        }
    }
    // Frames go through the text pass only, so a picture object inside a frame is not placed from
    // here.
    for (const auto& frame : page->fat_objects) {
        for (const PageObject& o : frame.objects) place_object(ctx, o, false, true);
    }
    // Both writers are let go before sealing, as they were built on the page whose tree is about
    // to leave memory.
    ctx.writer.reset();
    ctx.raw.reset();
    // With a picture folder the finished page's tree leaves memory for a file there, so a long
    // document holds one page tree at a time. A page that cannot be put there keeps its tree.
    if (!image_temp_path.empty()) {
        // The counter is shared by all markers in the process and is atomic, so documents
        // converted side by side with the same folder do not overwrite each other's page files.
        static std::atomic<uint64_t> sealed_pages{0};
        ctx.ofd_page->Seal(utils::StringUtils::u8str_to_path(image_temp_path) /
                           ("page_content_" + std::to_string(sealed_pages.fetch_add(1)) + ".xml"));
    }
}

// `images_only`: the first pass over the flow; `no_images`: the text pass (flow and frames).
void ofd_marker::place_object(PageContext& ctx, const PageObject& object, bool images_only, bool no_images) {
    if (images_only) {
        if (const ImageObject* image = object.get_image()) place_image(ctx, *image);
        return;
    }
    if (const TextObject* text = object.get_text()) {
        place_text(ctx, text);
    } else if (const ImageObject* image = object.get_image()) {
        if (!no_images) place_image(ctx, *image);
    } else if (const TableObject* table = object.get_table()) {
        // Tables, lists and catalogues are bound to the text pass, which keeps them from being
        // written twice when the flow is walked a second time.
        if (no_images) place_table(ctx, table);
    } else if (const auto* list = object.get_list()) {
        if (!no_images) return;
        // All markers are written before the first item text, so they do not alternate in the
        // output.
        for (const TextObject& t : list->marker_texts) place_text(ctx, &t);
        for (const TextObject& t : list->item_texts) place_text(ctx, &t);
    } else if (const auto* catalogue = object.get_catalogue()) {
        if (!no_images) return;
        for (const auto& entry : catalogue->entries) place_text(ctx, &entry.text);
    }
}

void ofd_marker::place_image(PageContext& ctx, const ImageObject& image) {
    if (!options.include_images || image_temp_path.empty()) return;
    // The number is taken before the checks below, so a skipped picture leaves a gap in the
    // numbering but no name is used twice by this marker. Picture 17 with four channels on page
    // index 3 is named image_3_17.png.
    const int32_t number = image_counter++;
    const std::string name = "image_" + std::to_string(ctx.page->page_index) + "_" + std::to_string(number) +
                             (image.channels < 4 ? ".jpg" : ".png");
    const std::string path = (utils::StringUtils::u8str_to_path(image_temp_path) / name).string();
    if (!utils::QelCVUtils::can_save_image_by_object(image)) return;  // nothing to draw
    // A picture with alpha that waited in a spill file is encoded again from its pixels: the
    // spill's own PNG is made with other settings.
    if (!utils::QelCVUtils::save_image_by_object(image, path, false)) {
        log_error("OFD picture file not written. page={}, path={}", ctx.page->page_index, path);
        // The page goes on without this picture, and Save later refuses to write the document.
        picture_failed = true;
        return;
    }
    ctx.writer->add_image(utils::StringUtils::u8str_to_path(path), rect_mm(image.rect));
}

void ofd_marker::place_table(PageContext& ctx, const TableObject* table) {
    if (table == nullptr) return;
    // With OCR on, the texts are placed where they were recognised and no grid is drawn. The
    // region text is used only when the cells hold no text objects at all, so nothing is written
    // twice.
    if (options.enable_ocr) {
        bool any = false;
        for (const auto& cell : table->cell_texts) {
            for (const TextObject& t : cell) {
                place_text(ctx, &t);
                any = true;
            }
        }
        if (!any) place_text(ctx, &table->region_text);
        return;
    }
    const int rows = table->rows, cols = table->cols;
    if (rows <= 0 || cols <= 0) return;
    qelofd::TableSpec spec;
    spec.box_mm = rect_mm(table->rect);
    // The measured widths are used only if there is one for each column; otherwise the table's
    // width is shared equally, so 300 points over 4 columns gives 75 points each. Rows follow the
    // same rule.
    if (static_cast<int>(table->col_widths.size()) == cols) {
        for (int32_t w : table->col_widths) spec.col_widths_mm.push_back(mm(w));
    } else {
        spec.col_widths_mm.assign(cols, mm(table->rect.right - table->rect.left) / cols);
    }
    if (static_cast<int>(table->row_heights.size()) == rows) {
        for (int32_t h : table->row_heights) spec.row_heights_mm.push_back(mm(h));
    } else {
        spec.row_heights_mm.assign(rows, mm(table->rect.bottom - table->rect.top) / rows);
    }
    // Both factors are widened before multiplying, so the product is not computed in int.
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    spec.cell_texts.assign(cells, std::string());
    // Merged cells keep their spans, so that no grid line crosses them.
    spec.row_spans.assign(cells, 1);
    spec.col_spans.assign(cells, 1);
    std::vector<bool> filled(cells, false);
    for (std::size_t k = 0; k < table->cell_positions.size(); ++k) {
        // Positions count from 1 and the grid is stored row by row from 0. In a table of 4
        // columns, row 2 and column 3 give 1 * 4 + 2 = 6. Positions outside the grid are skipped
        // before the index is formed.
        const auto& pos = table->cell_positions[k].first;
        const int r = pos.start_row, c = pos.start_col;
        if (r < 1 || r > rows || c < 1 || c > cols) continue;
        const std::size_t idx = static_cast<std::size_t>(r - 1) * cols + (c - 1);
        // When two entries start in the same cell, the first one keeps it.
        if (filled[idx]) continue;
        filled[idx] = true;
        // End positions are inclusive: rows 2 to 3 make a span of 2. An end before the start still
        // counts as 1.
        spec.row_spans[idx] = std::max(1, pos.end_row - pos.start_row + 1);
        spec.col_spans[idx] = std::max(1, pos.end_col - pos.start_col + 1);
        // Texts are matched to positions by index k, not by grid index. A position without a text
        // entry keeps its spans and stays empty.
        if (k < table->cell_texts.size()) {
            std::string text;
            for (const TextObject& t : table->cell_texts[k]) text += t.get_text(true);
            spec.cell_texts[idx] = std::move(text);
        }
    }
    // Borrowed from the document, which outlives the add_table call below.
    spec.draw_param_specs = &document->GetDrawParamSpecs();
    ctx.writer->add_table(spec);
}

void ofd_marker::place_text(PageContext& ctx, const TextObject* text) {
    if (text == nullptr) return;
    // The hidden parameter is used only when source pages are kept and registration gave an id of
    // 2 or more; any other case uses 1.
    const int32_t dp = keep_source_pages && hidden_text_draw_param_id >= 2 ? hidden_text_draw_param_id : 1;
    // A new placement for each block, so an OCR run cannot continue from one block into the next.
    TextPlacement(options, dp, *ctx.writer, *ctx.raw).place(*text);
}

// Narrows the writer's codes to three results: 0 for success, 1 for a cancel and 8 for the rest.
int ofd_marker::map_save_status(int status) {
    // Every failure of the package writer is an output that cannot be written (a folder that is
    // missing, read-only or full, a part that cannot be made); a cancel is a cancel.
    switch (status) {
        case 0:
            return 0;
        case 7:
            return 1;
        default:
            return 8;
    }
}

int ofd_marker::Save(const std::function<bool()>& cancelled) {
    // A failed picture ends the save before anything is written to the output path, with the same
    // code 8 as a failed write.
    if (picture_failed) {
        message = "a picture file could not be written";
        return 8;
    }
    const qelofd::SaveStatus status = document->TrySave(utils::StringUtils::u8str_to_path(output_path), cancelled);
    // Kept for each attempt, whether it succeeded or not, so message describes the latest save.
    message = status.message;
    return map_save_status(status.code);
}

}  // namespace quarnel::conversion::ofd
