// OCR results into text spans: each recognised line becomes one span, or several where its
// words stand far apart, with one char per code point; the direction in which each line's text
// runs is found from its word boxes and its quadrilateral and recorded per line.

#include "vision/vistrel_ocr_results.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "layout/algorithm.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "vision/vistrel_library.h"
#include "vision/vistrel_model.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

// Span angles of vertical lines in radians: a quarter turn for text that runs down the picture,
// three quarters for text that runs up.
constexpr float kHalfPi = 1.5707963f;
constexpr float kThreeHalfPi = 4.712389f;

// The ideographic space U+3000 counts as a blank beside space and tab. Other spaces, such as the
// no-break space, count as glyphs and must be matched by a glyph in align_ocr_chars_to_line_text.
bool is_blank(wchar_t c) { return c == L'\t' || c == L' ' || c == 0x3000; }

Rect box_rect(const int32_t box[4]) {
    return Rect{static_cast<float>(box[0]), static_cast<float>(box[1]), static_cast<float>(box[2]),
                static_cast<float>(box[3])};
}

// The length is bounded by the field's capacity, so a text that fills its array without a
// terminating zero is still read within it.
std::string fixed_text(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

bool has_ascii_digit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Decodes UTF-8 without ever failing: each byte that starts no valid sequence becomes U+FFFD and
// decoding resumes at the very next byte. The bytes E4 B8 41 give U+FFFD, U+FFFD and 'A', because
// the broken three-byte sequence does not swallow the letter behind it.
std::wstring lenient_utf8_to_wide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        size_t len = 0;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            len = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07;
            len = 4;
        }
        // The length is checked before the loop reads continuation bytes, so a character cut off
        // at the end of the text is rejected instead of read past its end.
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Well-formed bytes may still encode a forbidden value: an overlong form, a surrogate or a
        // code point above 0x10FFFF. E0 80 AF would yield 0x2F, which is below 0x800, and so ends
        // up as three replacement characters.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

// Finds the direction in which the rectangles follow one another, as a unit vector from the
// earlier ones towards the later ones, so the input must be in reading order. Invalid rectangles
// are skipped. With fewer than two valid ones, or when the centres cancel out, it returns false
// and leaves `axis` untouched.
bool resolve_ordered_ocr_rect_axis(const std::vector<Rect>& rects, Point& axis) {
    std::vector<std::pair<double, double>> centres;
    for (const Rect& r : rects) {
        if (r.is_valid()) centres.emplace_back((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    }
    if (centres.size() < 2) return false;
    double cx = 0.0, cy = 0.0;
    for (const auto& [x, y] : centres) {
        cx += x;
        cy += y;
    }
    cx /= static_cast<double>(centres.size());
    cy /= static_cast<double>(centres.size());
    const double m = (static_cast<double>(centres.size()) - 1.0) / 2.0;
    double hx = 0.0, hy = 0.0;
    for (size_t i = 0; i < centres.size(); ++i) {
        // Each centre is weighted by its distance in rank from the middle, which lets all the
        // words vote and not just the two ends. Centres at x 0, 10 and 20 get the weights -1, 0
        // and 1 and sum to 20, hence the axis (1, 0); the reverse order gives (-1, 0).
        const double w = static_cast<double>(i) - m;
        hx += w * (centres[i].first - cx);
        hy += w * (centres[i].second - cy);
    }
    const double len = std::hypot(hx, hy);
    if (!std::isfinite(len) || len <= std::numeric_limits<double>::epsilon()) return false;
    axis = Point{static_cast<float>(hx / len), static_cast<float>(hy / len)};
    return true;
}

// Gives the interval the rectangle's four corners cover along the axis. The axis is normalised
// first, so the interval is in pixels whatever the vector's length. A rectangle with top 20 and
// bottom 30 projected on (0, -1) covers -30 to -20: positions grow in reading direction, even for
// text that runs up.
std::optional<AxisRange> project_ocr_rect_to_axis(const Rect& rect, const Point& axis) {
    if (!rect.is_valid() || !std::isfinite(axis.x) || !std::isfinite(axis.y)) return std::nullopt;
    const double len = std::hypot(static_cast<double>(axis.x), static_cast<double>(axis.y));
    if (!(len > 0.0) || !std::isfinite(len)) return std::nullopt;
    const double ux = axis.x / len, uy = axis.y / len;
    const double xs[2] = {rect.left, rect.right};
    const double ys[2] = {rect.top, rect.bottom};
    AxisRange range{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double x : xs) {
        for (double y : ys) {
            const double d = x * ux + y * uy;
            range.min = std::min(range.min, d);
            range.max = std::max(range.max, d);
        }
    }
    return range;
}

// Cuts the rectangle into `count` equal strips along the axis's dominant direction and returns
// them in reading order, not in coordinate order. For a box from top 0 to bottom 30, three pieces
// and the axis (0, -1), the first piece is 20 to 30 and the last 0 to 10. An invalid box or a
// count of 0 gives an empty result, which callers have to handle.
std::vector<Rect> split_ocr_rect_along_axis(const Rect& rect, size_t count, const Point& axis) {
    std::vector<Rect> pieces;
    if (!rect.is_valid() || count == 0) return pieces;
    pieces.reserve(count);
    const bool along_y = std::fabs(axis.y) > std::fabs(axis.x);
    const float lo = along_y ? rect.top : rect.left;
    const float hi = along_y ? rect.bottom : rect.right;
    const float step = (hi - lo) / static_cast<float>(count);
    const bool forward = (along_y ? axis.y : axis.x) >= 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = forward ? i : count - 1 - i;
        const float a = lo + step * static_cast<float>(k);
        // The outermost strip takes the box's own edge, so rounding in `step` cannot leave a
        // sliver uncovered.
        const float b = (k + 1 == count) ? hi : lo + step * static_cast<float>(k + 1);
        Rect piece = rect;
        if (along_y) {
            piece.top = a;
            piece.bottom = b;
        } else {
            piece.left = a;
            piece.right = b;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

// Makes `chars` correspond one to one to `text`: the non-blank characters keep their boxes in
// order, and each blank of the text gets a box derived from its neighbours. An empty text leaves
// `chars` as it was.
void align_ocr_chars_to_line_text(const std::wstring& text, const Rect& rect, std::vector<Char>& chars) {
    if (text.empty()) return;
    std::vector<Char> glyphs;
    for (const Char& c : chars) {
        if (!is_blank(static_cast<wchar_t>(c.unicode))) glyphs.push_back(c);
    }
    const size_t visible =
        static_cast<size_t>(std::count_if(text.begin(), text.end(), [](wchar_t c) { return !is_blank(c); }));
    // Glyphs and text are paired purely by position, so one glyph too many or too few would shift
    // all later characters onto foreign boxes. In that case the word boxes are given up and the
    // characters are laid out afresh over `rect`.
    if (glyphs.size() != visible) {
        chars.clear();
        QELAlgorithm::wstring2chars(text, rect, chars);
        for (Char& c : chars) c.origin = Point{c.box.left, c.box.top};
        return;
    }
    std::vector<Char> rebuilt;
    rebuilt.reserve(text.size());
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t cp = text[i];
        if (!is_blank(cp)) {
            Char c = glyphs[next++];
            // The line's text wins over the word's text here: the glyph contributes its box and
            // word index, the text its code point.
            c.unicode = static_cast<int32_t>(cp);
            rebuilt.push_back(c);
            continue;
        }
        Char c;
        // A tab is stored as an ordinary space, and only aux_tail_flag still tells that it was a
        // tab. The word index -1 marks a character that belongs to no word.
        c.unicode = cp == L'\t' ? 0x20 : static_cast<int32_t>(cp);
        c.aux_tail_flag = cp == L'\t';
        c.ocr_word_index = -1;
        // `next` moves only on glyphs, so in a run of blanks each one sees the same two neighbours
        // and gets the same box.
        const Char* prev = next > 0 ? &glyphs[next - 1] : nullptr;
        const Char* after = next < glyphs.size() ? &glyphs[next] : nullptr;
        if (prev != nullptr && after != nullptr) {
            c.box = Rect{prev->box.right, prev->box.top, after->box.left, prev->box.bottom};
            // Between touching or overlapping glyphs the gap is zero or negative, so the blank
            // gets a nominal width of 0.001 from the earlier glyph's right edge.
            if (!(after->box.left > prev->box.right)) c.box.right = prev->box.right + 0.001f;
        } else if (after != nullptr) {
            c.box = Rect{after->box.left - 0.001f, after->box.top, after->box.left, after->box.bottom};
        } else if (prev != nullptr) {
            c.box = Rect{prev->box.right, prev->box.top, prev->box.right + 0.001f, prev->box.bottom};
        } else {
            c.box = Rect{rect.left, rect.top, rect.left + 0.001f, rect.bottom};
        }
        c.origin = Point{c.box.left, c.box.top};
        rebuilt.push_back(c);
    }
    chars = std::move(rebuilt);
}

// Adds one space to the end of `piece` in both its text and its characters, so "Name" cut off
// before "Date" becomes "Name ". Nothing changes when either piece is empty or rotated, or when a
// blank already stands on either side of the cut.
void end_ocr_piece_with_blank(TextSpan& piece, const TextSpan& next) {
    if (piece.chars.empty() || next.chars.empty() || piece.angle != 0.0f || next.angle != 0.0f) return;
    const Char& last = piece.chars.back();
    if (is_blank(static_cast<wchar_t>(last.unicode))) return;
    if (is_blank(static_cast<wchar_t>(next.chars.front().unicode))) return;
    Char blank;
    blank.unicode = 0x20;
    blank.ocr_word_index = -1;
    // As thin as a blank after a line's last glyph: the piece keeps its own extent, and the gap
    // stays the distance between the pieces.
    blank.box = Rect{last.box.right, last.box.top, last.box.right + 0.001f, last.box.bottom};
    blank.origin = Point{blank.box.left, blank.box.top};
    // `last` refers into piece.chars and push_back may move that storage, so the blank has to be
    // filled in completely before this point.
    piece.chars.push_back(blank);
    piece.text += ' ';
    piece.char_count = static_cast<int32_t>(piece.chars.size());
}

namespace {

// A font size that is zero, negative or not finite leaves the style's default in place. Colour
// channels are clamped to 0..255 and the text is made opaque.
void apply_record_style(const vt_ocr_rec& rec, TextSpan& span) {
    if (std::isfinite(rec.font_size) && rec.font_size > 0.0f) span.style.font_size = rec.font_size;
    auto channel = [](int32_t v) { return std::clamp(v, 0, 255); };
    span.style.text_color.r = channel(rec.color[0]);
    span.style.text_color.g = channel(rec.color[1]);
    span.style.text_color.b = channel(rec.color[2]);
    span.style.text_color.a = 255;
}

// Has to run after the last change to `chars`, since aligning can add blanks or replace the whole
// vector.
void finish_span(TextSpan& span) { span.char_count = static_cast<int32_t>(span.chars.size()); }

}  // namespace

// Builds one span from the words first..end-1 of a line; the range must not be empty, because the
// first and last word are read unconditionally. With `have_axes` the caller's orientation is
// binding and a null `axis` means that the direction is unknown; without it the shape of the
// span's box decides. The ocr_text field holds the whole line's text even when the span is only a
// piece of it.
TextSpan build_ocr_span_from_words(const vt_ocr_rec& rec, const Rect& line_rect, int first, int end, size_t line_id,
                                   int orientation, bool have_axes, const Point* axis) {
    TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = line_id;
    span.ocr_text = fixed_text(rec.text, sizeof rec.text);
    apply_record_style(rec, span);

    const vt_ocr_word* words = rec.words;
    Rect words_box{static_cast<float>(words[first].box[0]), static_cast<float>(words[first].box[1]),
                   static_cast<float>(words[end - 1].box[2]), static_cast<float>(words[end - 1].box[3])};
    const bool all_words = first == 0 && end == rec.word_count;
    const bool only_word = rec.word_count == 1 && end - first == 1;
    // The two boxes differ on purpose: a span over the whole line refers to the line's
    // quadrilateral bounds but keeps the words' extent as its bbox. Only a line with a single word
    // takes the line's bounds for both.
    span.reference_box = all_words && line_rect.is_valid() ? line_rect : words_box;
    span.bbox = only_word && line_rect.is_valid() ? line_rect : words_box;

    // The span's text keeps its words apart: the recognised line's own text when the span
    // covers the whole line, else its words one blank apart. Blanks get boxes between their
    // neighbours when the chars are aligned below.
    std::string text;
    if (all_words && !span.ocr_text.empty()) {
        text = span.ocr_text;
    } else {
        for (int w = first; w < end; ++w) {
            const std::string word = fixed_text(words[w].text, sizeof words[w].text);
            if (word.empty()) continue;
            if (!text.empty()) text += ' ';
            text += word;
        }
    }
    span.text = text;
    const std::wstring wide = lenient_utf8_to_wide(text);

    bool vertical = false;
    if (have_axes) {
        span.direction = orientation;
        if (orientation == 2) {
            Rect united;
            // Words that run upwards have the last one on top, so the corners of the first and
            // last word would form an inverted box. The union does not depend on the order.
            for (int w = first; w < end; ++w) united.union_rect(box_rect(words[w].box));
            if (united.is_valid()) {
                words_box = united;
                if (!(only_word && line_rect.is_valid())) span.bbox = united;
            }
            vertical = true;
        }
    } else if (wide.size() >= 2) {
        // The two limits are reciprocals of each other (1 / 1.6 = 0.625). A text of fewer than two
        // characters is not judged by its shape and stays horizontal.
        span.direction = QELAlgorithm::cal_text_line_orientation_by_rect(span.bbox, 1.6f, 0.625f);
        vertical = span.direction == 2;
    }

    for (int w = first; w < end; ++w) {
        const std::wstring word = lenient_utf8_to_wide(fixed_text(words[w].text, sizeof words[w].text));
        if (word.empty()) continue;
        Rect box = box_rect(words[w].box);
        if (vertical && have_axes) {
            // An unknown direction is taken as running upwards, which agrees with the
            // three-quarter angle set for a null axis further down.
            const Point dir = axis != nullptr ? *axis : Point{0.0f, -1.0f};
            const std::vector<Rect> pieces = split_ocr_rect_along_axis(box, word.size(), dir);
            for (size_t i = 0; i < word.size(); ++i) {
                Char c;
                c.unicode = static_cast<int32_t>(word[i]);
                // An invalid word box cannot be split, and then each character gets the whole box.
                c.box = pieces.size() == word.size() ? pieces[i] : box;
                // The origin lies on the edge where the character begins: the top for text running
                // down, the bottom for text running up.
                c.origin = dir.y >= 0.0f ? Point{c.box.left, c.box.top} : Point{c.box.left, c.box.bottom};
                c.ocr_word_index = w;
                c.aux_tail_flag = word[i] == L'\t';
                span.chars.push_back(c);
            }
            continue;
        }
        const float width = box.right - box.left;
        const float height = box.bottom - box.top;
        // Word boxes can come without any width, which would leave their characters none either. A
        // width is estimated from the height: for height 10 and two characters, 2.4 each, 4.8 in
        // total. The box grows to the right up to the next word's left edge, and for the last word
        // to the left, back to the previous word's right edge.
        if (width < 0.1f && height > 0.0f) {
            const float wanted = std::clamp(0.24f * height, 0.1f, 3.0f) * static_cast<float>(word.size());
            if (w + 1 < end && static_cast<float>(words[w + 1].box[0]) > box.left) {
                box.right = std::min(box.left + wanted, static_cast<float>(words[w + 1].box[0]));
            } else {
                box.left = box.right - wanted;
                if (w > first) box.left = std::max(box.left, static_cast<float>(words[w - 1].box[2]));
            }
            // The neighbours' edges may have used up the whole estimate, so a minimum width is
            // enforced last.
            if (box.left >= box.right) box.right = box.left + 0.1f;
        }
        const float step = (box.right - box.left) / static_cast<float>(word.size());
        for (size_t i = 0; i < word.size(); ++i) {
            Char c;
            c.unicode = static_cast<int32_t>(word[i]);
            const float l = box.left + step * static_cast<float>(i);
            const float r = i + 1 == word.size() ? box.right : box.left + step * static_cast<float>(i + 1);
            c.box = Rect{l, box.top, r, box.bottom};
            c.origin = Point{l, box.top};
            c.ocr_word_index = w;
            c.aux_tail_flag = word[i] == L'\t';
            span.chars.push_back(c);
        }
    }

    if (vertical) {
        // Vertical spans skip the alignment, which places blanks from left to right. Their text
        // can therefore hold blanks that have no entry in `chars`.
        span.angle = (axis != nullptr && axis->y >= 0.0f) ? kHalfPi : kThreeHalfPi;
    } else {
        align_ocr_chars_to_line_text(wide, span.bbox, span.chars);
    }
    finish_span(span);
    return span;
}

}  // namespace quarnel::utils

namespace quarnel::model {

using olvan::common::Char;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;
using utils::QELAlgorithm;

namespace {

// Word records a line may carry; more than one per text byte is no sane result.
constexpr int kMaxWordsPerLine = 512;

// Turns one recognised line into spans in three steps: it settles the line's axis from the word
// order and the quadrilateral, derives the orientation (1 horizontal, 2 vertical), then cuts the
// line at wide gaps between words. Without usable words the line becomes a single span.
void process_record(const vt_ocr_rec& rec, const vt_ocr_det& det, size_t line_id, std::vector<TextSpan>& spans,
                    std::unordered_map<size_t, Point>* line_axes) {
    // The negated comparison also drops a score that is NaN. A dropped line adds neither spans nor
    // an axis.
    if (!(rec.score >= 0.1f)) return;
    const vt_point* p = det.points;
    float min_x = static_cast<float>(p[0].x), max_x = min_x;
    float min_y = static_cast<float>(p[0].y), max_y = min_y;
    for (int i = 1; i < 4; ++i) {
        min_x = std::min(min_x, static_cast<float>(p[i].x));
        max_x = std::max(max_x, static_cast<float>(p[i].x));
        min_y = std::min(min_y, static_cast<float>(p[i].y));
        max_y = std::max(max_y, static_cast<float>(p[i].y));
    }
    const Rect line_rect{min_x, min_y, max_x, max_y};

    // The loops below rely on this check for the array's bounds. A count outside the range makes
    // the line be treated as one without words.
    const bool has_words = rec.word_count > 0 && rec.word_count <= kMaxWordsPerLine && rec.words != nullptr;
    std::vector<Rect> word_rects;
    Point word_axis{1.0f, 0.0f};
    bool word_axis_ok = false;
    if (has_words && rec.word_count > 1) {
        for (int w = 0; w < rec.word_count; ++w) {
            const int32_t* b = rec.words[w].box;
            word_rects.push_back(Rect{static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]),
                                      static_cast<float>(b[3])});
        }
        word_axis_ok = utils::resolve_ordered_ocr_rect_axis(word_rects, word_axis);
    }

    // Quadrilateral axis: the longer of the two mean side directions.
    const double ax = (p[2].x - p[3].x) + (p[1].x - p[0].x);
    const double ay = (p[2].y - p[3].y) + (p[1].y - p[0].y);
    const double cx = (p[3].x - p[0].x) + (p[2].x - p[1].x);
    const double cy = (p[3].y - p[0].y) + (p[2].y - p[1].y);
    // The summed sides are twice the mean ones; that does no harm, as only directions and ratios
    // are taken from them.
    const double along2 = ax * ax + ay * ay;
    const double across2 = cx * cx + cy * cy;
    double l_long, l_short;
    Point quad_axis;
    if (across2 <= along2) {
        l_long = std::sqrt(along2);
        l_short = std::sqrt(across2);
        quad_axis = Point{static_cast<float>(ax / l_long), static_cast<float>(ay / l_long)};
    } else {
        l_long = std::sqrt(across2);
        l_short = std::sqrt(along2);
        quad_axis = Point{static_cast<float>(cx / l_long), static_cast<float>(cy / l_long)};
    }
    // Four coinciding corners divide zero by zero and give NaN. Then only the words can supply an
    // axis, and without them the direction stays unknown.
    const bool quad_finite = std::isfinite(quad_axis.x) && std::isfinite(quad_axis.y);

    Point axis{1.0f, 0.0f};
    bool known = false;
    if (!(l_long > 0.0) || !std::isfinite(l_long)) {
        if (word_axis_ok) {
            axis = word_axis;
            known = true;
        }
    } else if (!word_axis_ok || !quad_finite) {
        axis = quad_axis;
        known = quad_finite;
    } else {
        const bool word_x = std::fabs(word_axis.x) >= std::fabs(word_axis.y);
        const bool quad_x = std::fabs(quad_axis.x) >= std::fabs(quad_axis.y);
        known = true;
        // When both axes are mainly horizontal or both mainly vertical, the words' one is taken,
        // because its sign follows the reading order.
        if (word_x == quad_x) {
            axis = word_axis;
        } else {
            axis = quad_axis;
            size_t n = 0;
            for (int w = 0; w < rec.word_count; ++w) {
                n += utils::lenient_utf8_to_wide(std::string(rec.words[w].text, strnlen(rec.words[w].text, 64))).size();
            }
            double e_min = std::numeric_limits<double>::infinity();
            double e_max = -std::numeric_limits<double>::infinity();
            for (const Rect& r : word_rects) {
                if (const auto range = utils::project_ocr_rect_to_axis(r, word_axis)) {
                    e_min = std::min(e_min, range->min);
                    e_max = std::max(e_max, range->max);
                }
            }
            if (std::isfinite(l_short) && n > 0 && rec.font_size > 0.0f && std::isfinite(rec.font_size) &&
                std::isfinite(e_min) && std::isfinite(e_max) && e_min < e_max) {
                // The sources disagree, so the words' spread is compared with the quadrilateral's
                // elongation. For a 100 by 40 quadrilateral the elongation is 0.6; four characters
                // of size 20 spread over 60 pixels fill 60 / 80 = 0.75, and the word axis wins.
                // Spread over 40 pixels they fill 0.5, and the quadrilateral's axis stays.
                const double fill = std::min(1.0, (e_max - e_min) / (static_cast<double>(n) * rec.font_size));
                if (fill > (l_long - l_short) / l_long) axis = word_axis;
            }
        }
    }
    // Recorded once per line, so all pieces cut from the line share this entry through their line
    // id.
    if (known && line_axes != nullptr) (*line_axes)[line_id] = axis;

    const std::string text(rec.text, strnlen(rec.text, sizeof rec.text));
    const std::wstring wide = utils::lenient_utf8_to_wide(text);
    int orientation = 1;
    bool whole_vertical = false;
    if (wide.size() < 2) {
        orientation = 1;
    } else if (line_axes != nullptr && known) {
        orientation = std::fabs(axis.x) >= std::fabs(axis.y) ? 1 : 2;
    } else {
        const int by_rect = QELAlgorithm::cal_text_line_orientation_by_rect(line_rect, 1.6f, 0.625f);
        orientation = by_rect == 2 ? 2 : 1;
        // Only when the caller wants no axes does a tall line skip the word handling and become
        // one uncut span.
        whole_vertical = line_axes == nullptr && by_rect == 2;
    }

    if (has_words && !whole_vertical) {
        const vt_ocr_word* words = rec.words;
        const int count = rec.word_count;
        const bool horizontal = orientation != 2;
        const Point* axis_ptr = known ? &axis : nullptr;
        // Indices of the words that begin a piece, closed by the word count: five words cut before
        // the third give 0, 2, 5, that is the pieces 0..1 and 2..4.
        std::vector<int> boundaries{0};
        if (count > 1) {
            std::vector<std::wstring> texts(static_cast<size_t>(count));
            std::vector<Rect> rects(static_cast<size_t>(count));
            double extent_sum = 0.0;
            size_t n = 0;
            bool digit = false;
            for (int w = 0; w < count; ++w) {
                const std::string t(words[w].text, strnlen(words[w].text, sizeof words[w].text));
                texts[w] = utils::lenient_utf8_to_wide(t);
                const int32_t* b = words[w].box;
                rects[w] = Rect{static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2]),
                                static_cast<float>(b[3])};
                if (utils::has_ascii_digit(t)) digit = true;
                // Words without text add neither extent nor characters, which would distort the
                // mean width per character.
                if (texts[w].empty()) continue;
                double extent = 0.0;
                if (known) {
                    if (const auto r = utils::project_ocr_rect_to_axis(rects[w], axis)) {
                        extent = std::max(0.0, r->max - r->min);
                    }
                } else {
                    extent = horizontal ? rects[w].right - rects[w].left : rects[w].bottom - rects[w].top;
                }
                extent_sum += extent;
                n += texts[w].size();
            }
            const double e = n > 0 ? extent_sum / static_cast<double>(n) : 0.0;
            const double h = std::max(
                1.0, static_cast<double>(horizontal ? rects[0].bottom - rects[0].top : rects[0].right - rects[0].left));
            // The limits scale with the line's thickness h and the mean character extent e. With h
            // 20 and e 10, a gap above 40 always cuts, one above 9 cuts only in a short line
            // without digits, and one of 7 or less never cuts.
            const double t_big = std::max(1.5 * h, 4.0 * e);
            const double e_small = 0.7 * e;
            const double t_small = std::max(0.45 * h, 0.8 * e);
            const bool short_line = n < 17 && !digit;
            const double line_w = line_rect.right - line_rect.left;
            for (int i = 1; i < count; ++i) {
                const Rect& prev = rects[i - 1];
                const Rect& cur = rects[i];
                double gap = 0.0;
                if (known) {
                    const auto a = utils::project_ocr_rect_to_axis(prev, axis);
                    const auto b = utils::project_ocr_rect_to_axis(cur, axis);
                    // Overlapping words give a gap of 0, and so does a box that cannot be
                    // projected; neither leads to a cut.
                    if (a && b) gap = std::max(0.0, b->min - a->max);
                } else if (horizontal) {
                    gap = cur.left - prev.right;
                } else {
                    // One of the two differences is the real distance, whichever word lies higher.
                    gap = std::max(prev.top - cur.bottom, cur.top - prev.bottom);
                }
                bool cut = gap > t_big;
                if (!cut && horizontal && e > 0.0 && gap > e_small && texts[i - 1].size() < 13 &&
                    texts[i].size() < 13) {
                    const bool far_right_short =
                        line_w > 0.0 && line_rect.left > 2.0 * line_w && n < 17 && !digit && gap > 0.08 * line_w;
                    cut = far_right_short || (short_line && gap > t_small);
                }
                if (cut) boundaries.push_back(i);
            }
        }
        boundaries.push_back(count);
        // `spans` may already hold earlier lines, and this index keeps the blanks added below
        // within the current line.
        const size_t first_piece = spans.size();
        for (size_t j = 0; j + 1 < boundaries.size(); ++j) {
            if (boundaries[j] >= boundaries[j + 1]) continue;
            spans.push_back(utils::build_ocr_span_from_words(rec, line_rect, boundaries[j], boundaries[j + 1], line_id,
                                                             orientation, line_axes != nullptr, axis_ptr));
        }
        // The words stay apart where the line was cut: each piece but the last ends with the
        // blank that stood between it and the next one.
        for (size_t j = first_piece + 1; j < spans.size(); ++j) utils::end_ocr_piece_with_blank(spans[j - 1], spans[j]);
        return;
    }

    TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = line_id;
    span.ocr_text = text;
    span.text = text;
    utils::apply_record_style(rec, span);
    span.bbox = line_rect;
    span.reference_box = line_rect;
    span.direction = orientation;
    QELAlgorithm::wstring2chars(wide, span.bbox, span.chars);
    for (Char& c : span.chars) c.origin = Point{c.box.left, c.box.top};
    if (orientation == 2) {
        span.angle = utils::kThreeHalfPi;
    } else {
        // The visible characters keep the boxes just made, while the blanks are fitted again
        // between them.
        utils::align_ocr_chars_to_line_text(wide, span.bbox, span.chars);
    }
    utils::finish_span(span);
    spans.push_back(std::move(span));
}

}  // namespace

// Appends to `spans` without clearing it. The library's arrays are released on both paths, which
// is possible because the spans hold copies of the text.
int VistrelModel::ocr(void* handle, vt_image* image, std::vector<TextSpan>& spans,
                      std::unordered_map<size_t, Point>* line_axes) {
    if (handle == nullptr) return -1;
    vt_ocr_det* det = nullptr;
    vt_ocr_rec* rec = nullptr;
    int count = 0;
    const int status = vistrel().sdk_ocr_ocr_infer(&handle, image, &det, &rec, &count);
    if (status != 0) {
        log_error("OCR recognition failed. error_code={}", status);
        vistrel().sdk_ocr_rec_release_result(rec);
        vistrel().sdk_ocr_det_release_result(det);
        return status;
    }
    if (count > 0 && det != nullptr && rec != nullptr) {
        for (int k = 0; k < count; ++k) {
            // Line ids are the position in the result plus one, so they start at 1 on each call
            // and skip the lines dropped for their score. A map reused for a second call would
            // have its entries overwritten.
            process_record(rec[k], det[k], static_cast<size_t>(k) + 1, spans, line_axes);
        }
    }
    vistrel().sdk_ocr_rec_release_result(rec);
    vistrel().sdk_ocr_det_release_result(det);
    return 0;
}

int VistrelModel::ocr(void* handle, const cv::Mat& image, std::vector<TextSpan>& spans,
                      std::unordered_map<size_t, Point>* line_axes) {
    if (image.empty()) return 41;
    // Without a model nothing is read, and the picture is not copied for the library.
    if (handle == nullptr) return 0;
    vt_image library_image{};
    mat_to_vt_image(image, &library_image);
    if (library_image.data == nullptr) return 41;
    // The status is not passed on: a failed recognition is logged by the called form and looks
    // like a page without text to the caller. The copied pixels must be released afterwards in
    // either case, so no return may come between these two calls.
    ocr(handle, &library_image, spans, line_axes);
    vistrel().sdk_image_release(&library_image);
    return 0;
}

}  // namespace quarnel::model
