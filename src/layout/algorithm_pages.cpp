// Colour texts and tests, font-name tests and small geometric helpers.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "layout/algorithm.h"
#include "model/text_object.h"
#include "model/text_span.h"
#include "utils/file_manager.h"
#include "utils/string_utils.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Color;
using olvan::common::Point;
using olvan::common::Rect;

namespace {

// Rec. 709 weights applied to the stored component values as they are, with no gamma step.
// Components from 0 to 255 give about 0 to 1, so pure green gives 0.7152. Alpha plays no part, so
// callers that care about it must test it themselves.
float luma(const Color& c) {
    return (0.2126f * static_cast<float>(c.r) + 0.7152f * static_cast<float>(c.g) + 0.0722f * static_cast<float>(c.b)) /
           255.0f;
}

std::string lower_bytes(const std::string& s) {
    std::string out(s);
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, and a plain char above 0x7F may be negative.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Plain, case-sensitive substring search, so needles must be lower case when the haystack comes
// from lower_bytes.
bool contains_any(const std::string& haystack, std::initializer_list<const char*> needles) {
    for (const char* n : needles) {
        if (haystack.find(n) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string QELAlgorithm::color_to_hex_string(unsigned r, unsigned g, unsigned b, unsigned a, bool omit_hash,
                                              bool with_alpha) {
    char buf[64];
    std::string out = omit_hash ? "" : "#";
    // Components are expected in 0 to 255: %02x sets a least width and not a greatest, so 256
    // would print as "100" and lengthen the text.
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", r, g, b);
    out += buf;
    if (with_alpha) {
        std::snprintf(buf, sizeof buf, "%02x", a);
        out += buf;
    }
    return out;
}

std::string QELAlgorithm::color_to_hex_string(const Color& c, bool omit_hash, bool with_alpha) {
    return color_to_hex_string(static_cast<unsigned>(c.r), static_cast<unsigned>(c.g), static_cast<unsigned>(c.b),
                               static_cast<unsigned>(c.a), omit_hash, with_alpha);
}

// Paints the colour over an opaque background and returns six hex digits, with neither a hash nor
// alpha. Black at alpha 128 over white gives (0 + 255 * 127 + 127) / 255 = 127 per channel, hence
// "7f7f7f".
std::string QELAlgorithm::blend_rgba_to_hex(unsigned r, unsigned g, unsigned b, unsigned a, unsigned br, unsigned bg,
                                            unsigned bb) {
    auto clamp = [](unsigned v) { return std::min(v, 255u); };
    // Clamping comes before the mix because 255 - a is unsigned and would wrap for an alpha above
    // 255. It also keeps each mixed value within a byte.
    r = clamp(r), g = clamp(g), b = clamp(b), a = clamp(a);
    br = clamp(br), bg = clamp(bg), bb = clamp(bb);
    // Adding 127 before the division rounds to the nearest value instead of down.
    auto mix = [a](unsigned c, unsigned back) -> std::uint8_t { return (c * a + back * (255 - a) + 127) / 255; };
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", mix(r, br), mix(g, bg), mix(b, bb));
    return buf;
}

std::string QELAlgorithm::color_to_hex_string(const Color& fg, const Color& bg) {
    // Negative components become 0 here. Cast directly, -1 would turn into a huge unsigned value,
    // which the later clamp would make 255.
    auto u = [](int32_t v) { return static_cast<unsigned>(std::max(v, 0)); };
    return blend_rgba_to_hex(u(fg.r), u(fg.g), u(fg.b), u(fg.a), u(bg.r), u(bg.g), u(bg.b));
}

// Both tests must pass: brightness of at least the threshold, and each channel within tolerance of
// 255. Alpha counts as a channel, so a fully transparent white fails unless tolerance is 255. With
// tolerance 10, a channel of 245 passes and 244 does not.
bool QELAlgorithm::is_near_white(const Color& c, std::uint8_t tolerance, float threshold) {
    if (threshold > luma(c)) return false;
    auto near = [tolerance](int32_t v) { return std::abs(255 - v) <= tolerance; };
    return near(c.r) && near(c.g) && near(c.b) && near(c.a);
}

// The arguments are not interchangeable: first must have at least ratio times the luma of second,
// while second may be the darker one without limit from this test. With ratio 0.9 and a second
// luma of 0.8, first needs about 0.72. The channel test after it, alpha included, is symmetric.
bool QELAlgorithm::is_colors_similar(const Color& first, const Color& second, std::uint8_t tolerance, float ratio) {
    if (luma(second) * ratio > luma(first)) return false;
    auto close = [tolerance](int32_t x, int32_t y) { return std::abs(x - y) <= tolerance; };
    return close(first.r, second.r) && close(first.g, second.g) && close(first.b, second.b) && close(first.a, second.a);
}

namespace {

// The weight is read from the font's own name: a subset tag ("OLMHVN+") is six random capitals,
// and tags holding "HV" or "BD" would otherwise pass for a weight and turn regular text bold.
std::string without_subset_tag(const std::string& font_name) {
    // More than seven characters are required so that something is left after the tag; a bare tag
    // with its plus sign is returned whole.
    if (font_name.size() > 7 && font_name[6] == '+' &&
        std::all_of(font_name.begin(), font_name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return font_name.substr(7);
    }
    return font_name;
}

}  // namespace

std::string QELAlgorithm::get_time_stamp() { return FileManager::time_stamp(); }

// A match anywhere in the lowered name is enough, so "SemiBold" counts as bold through "bold".
bool QELAlgorithm::isBoldFont(const std::string& font_name) {
    return contains_any(lower_bytes(without_subset_tag(font_name)),
                        {"bold", "heavy", "black", "thick", "ultra", "demi", "extrabold", "extrablack", "boldmt", "bd",
                         "hv", "blk", "exbd"});
}

// Bold words win over the others: "Book-Bold" is not explicitly non-bold. A name with no weight
// word at all gets false from both this and isBoldFont, which lets a caller tell "unknown" from
// "regular".
bool QELAlgorithm::isExplicitNonBoldFont(const std::string& font_name) {
    if (isBoldFont(font_name)) return false;
    return contains_any(lower_bytes(without_subset_tag(font_name)),
                        {"light", "regular", "thin", "medium", "book", "normal"});
}

// Shares the width of rect among the characters by estimated weight and appends one box per
// wchar_t, leaving existing entries in chars alone. For "A" followed by U+4E2D in a width of 30,
// the weights 0.5 and 1 sum to 1.5, one unit is 20, and the boxes are 10 and 20 wide.
void QELAlgorithm::wstring2chars(const std::wstring& text, const Rect& rect, std::vector<Char>& chars) {
    if (text.empty()) return;
    auto weight = [](uint32_t cp) -> float {
        if (cp < 0x80) return 0.5f;
        if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3040 && cp <= 0x309F) || (cp >= 0x30A0 && cp <= 0x30FF) ||
            (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xF900 && cp <= 0xFAFF) ||
            (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6)) {
            return 1.0f;
        }
        // These half-width forms lie between the two full-width ranges tested above, so they need
        // their own case before the final default of 1.
        if (cp >= 0xFF61 && cp <= 0xFFDC) return 0.5f;
        if (cp < 0x400) return 0.55f;
        return 1.0f;
    };
    std::vector<float> weights;
    weights.reserve(text.size());
    float sum = 0.0f;
    for (wchar_t ch : text) {
        weights.push_back(weight(static_cast<uint32_t>(ch)));
        sum += weights.back();
    }
    const float width = rect.right - rect.left;
    const float unit = sum > 0.0f ? width / sum : width / static_cast<float>(text.size());
    float x = rect.left;
    for (size_t i = 0; i < text.size(); ++i) {
        const float w = sum > 0.0f ? weights[i] * unit : unit;
        Char c;
        c.unicode = static_cast<int32_t>(text[i]);
        c.box = Rect{x, rect.top, x + w, rect.bottom};
        chars.push_back(c);
        // Each box starts exactly where the one before it ended; rounding may leave the last right
        // edge slightly off rect.right.
        x += w;
    }
}

// Replaces the code points but keeps the boxes. The shorter length wins: surplus boxes are
// dropped, surplus text is ignored, and an empty text empties chars.
void QELAlgorithm::update_chars(const std::wstring& text, std::vector<Char>& chars) {
    const size_t n = std::min(text.size(), chars.size());
    chars.resize(n);
    for (size_t i = 0; i < n; ++i) {
        chars[i].unicode = static_cast<int32_t>(text[i]);
        chars[i].keep = true;
    }
}

// One factor for both sides, so proportions hold, and it never enlarges. A page of 2835 by 1000
// gives 0.5.
float QELAlgorithm::get_docx_scale(float width, float height) {
    constexpr float kLimit = 1417.5f;
    if (width > kLimit || height > kLimit) return kLimit / std::max(width, height);
    return 1.0f;
}

int QELAlgorithm::ocr_language_to_ff_language(std::int32_t ocr_language) {
    // The mapping cannot be reversed: 3 and 6 both give 1, and 8 and 15 both give 11. A result of
    // 0 comes from inputs out of range as well as from 11, 12 and 14.
    static constexpr int kMap[16] = {0, 2, 3, 1, 5, 4, 1, 9, 11, 6, 10, 0, 0, 8, 0, 11};
    if (ocr_language < 1 || ocr_language > 15) return 0;
    return kMap[ocr_language];
}

// Returns 1 for a tilted span of two or more characters or a wide one, 2 for a tall one, and
// fallback when the shape does not decide. Visible glyphs covering 50 by 10 have ratio 5 and give
// 1; 10 by 50 has 0.2 and gives 2; 15 by 10 has 1.5 and gives fallback.
int QELAlgorithm::cal_text_span_orientation(const olvan::common::TextSpan& span, int fallback) {
    if (span.chars.size() >= 2 && std::fabs(span.angle) > olvan::common::kAngleTolerance) return 1;
    Rect united{};
    bool any = false;
    int visible = 0;
    for (const Char& c : span.chars) {
        if (is_blank_code_point(c.unicode)) continue;
        if (!c.box.is_valid()) continue;
        if (!any) {
            united = c.box;
            any = true;
        } else {
            united.left = std::min(united.left, c.box.left);
            united.top = std::min(united.top, c.box.top);
            united.right = std::max(united.right, c.box.right);
            united.bottom = std::max(united.bottom, c.box.bottom);
        }
        ++visible;
    }
    // A single visible glyph shows only its own shape, not the direction of the text, so it is
    // left to the fallback.
    if (visible < 2 || !united.is_valid()) return fallback;
    const float ratio = (united.right - united.left) / (united.bottom - united.top);
    if (ratio > 2.0f) return 1;
    if (ratio < 0.3f) return 2;
    return fallback;
}

// True when the first line starts left of the second and the later lines fit that indent. With
// left edges 10, 30 and 26 the indents are 20 and 16, which differ by 4 and pass; a third edge of
// 24 differs by 6 and fails.
bool QELAlgorithm::have_hanging_space(std::vector<olvan::common::TextLine> lines) {
    if (lines.size() < 2) return false;
    const float s1 = lines[0].bbox.left - lines[1].bbox.left;
    if (!(s1 < 0.0f)) return false;
    for (size_t k = 2; k < lines.size(); ++k) {
        const float sk = lines[0].bbox.left - lines[k].bbox.left;
        // Only a shortfall against the second line's indent is limited, to 5; a deeper indent
        // passes. The 0.1 lets a line start very slightly left of the first.
        if (!(sk <= 0.1f) || !(std::fabs(s1) - std::fabs(sk) <= 5.0f)) return false;
    }
    return true;
}

// Both segments must be level to within 1e-6. The tolerance then serves twice, as the greatest
// vertical distance and as the greatest gap between the x ranges. With tol 2, ranges 0 to 10 and
// 12 to 20 still overlap, while 13 to 20 does not. The order of the end points does not matter.
bool QELAlgorithm::isHorizontalOverlap(const Point& p1, const Point& p2, const Point& p3, const Point& p4, double tol) {
    const double y1 = p1.y, y2 = p2.y, y3 = p3.y, y4 = p4.y;
    if (std::fabs(y1 - y2) > 1e-6 || std::fabs(y3 - y4) > 1e-6) return false;
    if (std::fabs(y1 - y3) > tol) return false;
    const double a_min = std::min<double>(p1.x, p2.x), a_max = std::max<double>(p1.x, p2.x);
    const double b_min = std::min<double>(p3.x, p4.x), b_max = std::max<double>(p3.x, p4.x);
    return !(b_min - tol > a_max) && !(a_min - tol > b_max);
}

bool QELAlgorithm::isVerticalOverlap(const Point& p1, const Point& p2, const Point& p3, const Point& p4, double tol) {
    // Swapping x and y turns vertical segments into horizontal ones, so any change to
    // isHorizontalOverlap applies here too.
    auto swap_xy = [](const Point& p) { return Point{p.y, p.x}; };
    return isHorizontalOverlap(swap_xy(p1), swap_xy(p2), swap_xy(p3), swap_xy(p4), tol);
}

// Gives the share of segment p3-p4 that p1-p2 covers, measured along p1-p2. Swapping the segments
// changes the result: 0 to 10 covers half of 0 to 20, but 0 to 20 covers all of 0 to 10. Sideways
// distance is not looked at, so callers must check that the segments lie close together.
double QELAlgorithm::coveredRate(const Point& p1, const Point& p2, const Point& p3, const Point& p4, double tol) {
    const double ux = static_cast<double>(p2.x) - p1.x, uy = static_cast<double>(p2.y) - p1.y;
    const double vx = static_cast<double>(p4.x) - p3.x, vy = static_cast<double>(p4.y) - p3.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu == 0.0 || lv == 0.0) return 0.0;
    const double cosine = (ux * vx + uy * vy) / (lu * lv);
    // Opposite directions count as parallel through the inner fabs. The tolerance is on the
    // cosine, not on an angle or a distance, and with tol 0 nothing passes.
    if (std::fabs(std::fabs(cosine) - 1.0) >= tol) return 0.0;
    auto project = [&](const Point& p) {
        return ((static_cast<double>(p.x) - p1.x) * ux + (static_cast<double>(p.y) - p1.y) * uy) / lu;
    };
    const double t3 = project(p3), t4 = project(p4);
    const double lo = std::min(t3, t4), hi = std::max(t3, t4);
    if (hi == lo) return 0.0;
    if (lo >= 0.0 && hi <= lu) return 1.0;
    // Disjoint segments make the difference negative, hence the floor at 0: with lu 10 and a
    // projection from 12 to 20 it is (10 - 12) / 8.
    return std::max(0.0, (std::min(hi, lu) - std::max(lo, 0.0)) / (hi - lo));
}

}  // namespace quarnel::utils
