#include "pdf/pdf_text_extract.h"
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "layout/algorithm.h"
#include "model/safe_sort.h"
#include "pdf/pdf_text_accents.h"
#include "pdf/pdf_text_font_names.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::base {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::Style;
using olvan::common::TextSpan;
using quarnel::utils::PDFUtils;
using quarnel::utils::QELAlgorithm;

namespace {

constexpr float kTwoPi = 6.283185f;
constexpr float kPi = 3.1415925f;

// Whether two angles name the same direction (within a thousandth of a radian).
bool same_angle(float a, float b) {
    float d = std::fmod(std::fabs(a - b), kTwoPi);
    if (d > kPi) d = kTwoPi - d;
    return d <= 0.001f;
}

bool is_ws(uint32_t u) { return u == 0x09 || u == 0x20 || u == 0xA0 || u == 0x3000; }
bool is_line_break(uint32_t u) { return u == 0x0A || u == 0x0D; }

bool is_cjk_char(uint32_t u) {
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

bool is_east_asian_char(uint32_t u) {
    return is_cjk_char(u) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF) ||
           (u >= 0x3130 && u <= 0x318F);
}

bool is_blank_for_edges(int32_t u) { return u == 0 || u == 0x09 || u == 0x20 || u == 0xA0 || u == 0x3000; }

uint32_t first_non_blank_code_point(const TextSpan& s) {
    for (const auto& c : s.chars) {
        if (!is_blank_for_edges(c.unicode)) return static_cast<uint32_t>(c.unicode);
    }
    return 0;
}

uint32_t last_non_blank_code_point(const TextSpan& s) {
    for (auto it = s.chars.rbegin(); it != s.chars.rend(); ++it) {
        if (!is_blank_for_edges(it->unicode)) return static_cast<uint32_t>(it->unicode);
    }
    return 0;
}

std::wstring span_visible_text(const TextSpan& s) {
    std::wstring out;
    out.reserve(s.chars.size());
    for (const auto& c : s.chars) {
        if (c.unicode > 0x20) out.push_back(static_cast<wchar_t>(c.unicode));
    }
    return out;
}

// Rounds a value read from the PDF to an integer, saturating at +-limit; non-finite values give
// `fallback`. Coordinates and scales of hostile files can be arbitrarily large.
long saturating_round(double v, double limit, long fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::lround(std::clamp(v, -limit, limit));
}

bool same_line(const Rect& a, const Rect& b, bool horizontal) {
    return quarnel::utils::QELAlgorithm::is_same_line(a, b, horizontal);
}

Rect flip(const PdfBox& d, float h) { return {d.left, h - d.top, d.right, h - d.bottom}; }

// Overlap of two boxes' vertical extents: strict when both are valid, touching otherwise.
bool overlap_y(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.bottom > b.top && b.bottom > a.top;
    return a.bottom >= b.top && b.bottom >= a.top;
}

bool overlap_x(const Rect& a, const Rect& b) {
    if (a.is_valid() && b.is_valid()) return a.right > b.left && b.right > a.left;
    return a.right >= b.left && b.right >= a.left;
}

Rect union_of_chars(const std::vector<Char>& chars) { return olvan::common::union_char_boxes(chars); }

// Spans leave every stage cleaned up; their text is made once, when the page's spans are
// finished (finish_page_spans), as no stage before reads it.
void clean(TextSpan& span) { span.cleanup(true); }

// Where a char's advance starts along an upright run, as the clean-up orders the run: a blank's
// box left (blanks are often placed loosely), else its pen position.
float advance_start(const Char& c) { return c.unicode == 0x20 ? c.box.left : c.origin.x; }

// A run the clean-up orders along the page's x axis.
bool upright_run(const TextSpan& s) {
    return s.direction == 1 && !(std::isfinite(s.angle) && std::fabs(s.angle) > olvan::common::kAngleTolerance);
}

// A space placed by extraction, or a space glyph without ascent or descent: neither tells where
// a gap between glyphs starts.
bool made_up_or_empty_space(const Char& c) {
    return c.is_generated_space || (c.char_code == 0x20 && (c.ascent == 0.0f || c.descent == 0.0f));
}

// What the name of a font says about the style of its text, read once per font of a page.
struct FontNameStyle {
    std::string style_name;  // the run's font name; empty without a base name
    bool italic = false;     // "Italic" / "italic" in the name, or a ".I" ending
    bool bold = false;       // a bold name, or a ".B" ending
    bool explicit_non_bold = false;
};

FontNameStyle font_name_style(const PdfFontFacts* font) {
    FontNameStyle out;
    const std::string base = font ? font->base_name : std::string();
    if (!base.empty()) out.style_name = style_font_name(base);
    std::string last2 = base.size() >= 2 ? base.substr(base.size() - 2) : std::string();
    for (char& ch : last2) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    out.italic = base.find("Italic") != std::string::npos || base.find("italic") != std::string::npos || last2 == ".I";
    out.bold = QELAlgorithm::isBoldFont(base) || last2 == ".B";
    out.explicit_non_bold = QELAlgorithm::isExplicitNonBoldFont(base);
    return out;
}

void apply_char_style(const PdfTextPageFacts& facts, int index, Style& style, const FontNameStyle& names);

struct CharEntry {
    int index = 0;
    const PdfCharInfo* info = nullptr;
    Rect page_box;
    PdfBox display_box;
    float angle = 0.0f;
    float font_size = 0.0f;
    bool visible = true;
    bool is_surrogate = false;
    bool overlapped_space = false;

    bool real() const { return info->type != kPdfCharGenerated; }
    uint32_t u() const { return info->unicode; }
    const PdfTextObjectFacts* object() const { return info->text_object; }
};

class Extractor {
public:
    Extractor(const PdfTextPageFacts& facts, const PageFontLookup& lookup)
        : facts_(facts), lookup_(lookup), H_(facts.page_height) {}

    std::vector<TextSpan> run(std::vector<const PdfTextObjectFacts*>* char_objects);

private:
    const PdfTextPageFacts& facts_;
    const PageFontLookup& lookup_;
    float H_;
    PdfBox area_;
    std::vector<CharEntry> e_;
    std::vector<char> used_;
    std::vector<int> span_of_char_;
    std::vector<int> span_last_index_;
    std::vector<TextSpan> spans_;
    // The spans a leftover char may join, found without walking every span for every char:
    // the leftovers are placed in content order and the spans' ranges stay as the filling left
    // them. A span's range holds the chars inside it; the gap after a span that holds chars,
    // up to the next one that does, holds the made-up spaces that may follow it.
    struct RangeSweep {
        struct Range {
            int lo, hi, span;  // chars lo < i <= hi
        };
        std::vector<Range> ranges;  // by lo
        size_t next = 0;
        std::vector<Range> open;
        void reset(std::vector<Range> r) {
            ranges = std::move(r);
            std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
            next = 0;
            open.clear();
        }
        // Adds the spans of the ranges that hold `i` (asked with `i` never decreasing).
        void collect(int i, std::vector<int>& out) {
            while (next < ranges.size() && ranges[next].lo < i) open.push_back(ranges[next++]);
            std::erase_if(open, [i](const Range& r) { return r.hi < i; });
            for (const Range& r : open) out.push_back(r.span);
        }
    };
    RangeSweep inside_ranges_;
    RangeSweep gap_ranges_;
    std::vector<int> filled_spans_;  // spans with a range and chars, in order
    std::vector<int> candidates_;
    bool ranged_span(size_t si) const {
        return spans_[si].first_source_index >= 0 && spans_[si].first_source_index <= span_last_index_[si];
    }
    void reset_gap_ranges() {
        std::vector<RangeSweep::Range> gaps;
        for (size_t k = 0; k + 1 < filled_spans_.size(); ++k) {
            const int a = filled_spans_[k], b = filled_spans_[k + 1];
            const int lo = span_last_index_[static_cast<size_t>(a)];
            const int hi = spans_[static_cast<size_t>(b)].first_source_index - 1;
            if (lo < hi) gaps.push_back({lo, hi, a});
        }
        gap_ranges_.reset(std::move(gaps));
    }
    // Per font of the page: what its name says, and its source name.
    std::unordered_map<const PdfFontFacts*, FontNameStyle> name_styles_;
    std::unordered_map<const PdfFontFacts*, std::string> source_names_;
    // The last run's font identity and page font, asked again by the next run (runs come in
    // order, and neighbours mostly share their font and size).
    struct LastIdentity {
        bool known = false;
        const PdfFontFacts* font = nullptr;
        std::string name, identity;
    } last_identity_;
    struct LastMatch {
        bool known = false;
        bool bold = false, italic = false;
        uint32_t size_bits = 0;
        std::string identity;
        std::optional<PageFontMatch> match;
    } last_match_;
    const std::string& identity_of(const PdfFontFacts* font, const std::string& name) {
        LastIdentity& m = last_identity_;
        if (!m.known || m.font != font || m.name != name) {
            m.known = true;
            m.font = font;
            m.name = name;
            m.identity = source_font_identity(font, name);
        }
        return m.identity;
    }
    const std::optional<PageFontMatch>& match_of(const olvan::common::Style& style, const std::string& identity) {
        LastMatch& m = last_match_;
        const uint32_t size_bits = std::bit_cast<uint32_t>(style.font_size);
        if (!m.known || m.bold != style.bold || m.italic != style.italic || m.size_bits != size_bits ||
            m.identity != identity) {
            m.known = true;
            m.bold = style.bold;
            m.italic = style.italic;
            m.size_bits = size_bits;
            m.identity = identity;
            m.match = lookup_ ? lookup_(style.bold, style.italic, style.font_size, identity) : std::nullopt;
        }
        return m.match;
    }

    int n() const { return static_cast<int>(e_.size()); }
    const FontNameStyle& name_style(const PdfFontFacts* font) {
        auto it = name_styles_.find(font);
        if (it == name_styles_.end()) it = name_styles_.emplace(font, font_name_style(font)).first;
        return it->second;
    }
    const std::string& source_name(const PdfFontFacts* font) {
        auto it = source_names_.find(font);
        if (it == source_names_.end()) it = source_names_.emplace(font, source_font_name(font)).first;
        return it->second;
    }
    bool eligible(const CharEntry& x) const {
        return !used_[static_cast<size_t>(x.index)] && !x.overlapped_space && x.visible && x.u() > 0 && !x.is_surrogate;
    }
    bool valid(const CharEntry& x) const {
        return x.visible && x.u() > 0 && !x.is_surrogate && !x.overlapped_space && x.real();
    }
    Char text_char(const CharEntry& x) const {
        return PDFUtils::get_text_char(facts_.page_matrix, *x.info, H_, &x.display_box);
    }
    bool area_overlaps(const PdfBox& display) const {
        const Rect a{area_.left, area_.bottom, area_.right, area_.top};
        const Rect d{display.left, display.bottom, display.right, display.top};
        return a.intersect(d, 0.0f);
    }

    std::vector<TextSpan> selection_spans() const;
    void build_records();
    void hide_stacked_copies();
    void mark_overlapped_spaces();
    void fill_rectangles();
    void style_rectangle_span(TextSpan& s);
    std::vector<std::pair<int, int>> keyed_;  // style_rectangle_span's, kept for the next span
    void style_piece(TextSpan& piece, int index);
    void apply_style(TextSpan& s, int index, const std::string* source_name);
    void place_leftovers();
    bool place_leftover(CharEntry& x);
    // Made-up spaces a run takes are put at its end and the run is put in order once, before
    // its order is next read (most runs take many spaces, and ordering the run after each would
    // walk it each time). The chars of an upright run without Thai marks are ordered by where
    // their advances start, then by their index, which no two of them share: ordering them at
    // once gives the order one space after another would. A run that takes a space keeps its
    // box as the clean-up after each would make it (its valid box widened by the space's).
    std::vector<size_t> unordered_;  // per run: its chars in order before the spaces put at its end
    std::vector<int> unordered_runs_;
    std::vector<Char> merged_;
    static constexpr size_t kInOrder = std::numeric_limits<size_t>::max();
    // The chars of a run that stand in its order (those before the spaces put at its end).
    size_t ordered_count(size_t si) const {
        return unordered_[si] == kInOrder ? spans_[si].chars.size() : unordered_[si];
    }
    // Per run: whether its ordered chars stand in order of where their pens start (an upright
    // run without Thai marks, whose blanks all are made-up or empty spaces); -1 not known yet.
    std::vector<signed char> by_pen_;
    bool ordered_by_pen(size_t si);
    bool takes_spaces_unordered(size_t si) const;
    void put_in_order(size_t si);
    void cut_object_pieces();
    // Completes a piece cut from a span; false for a piece without chars (left out).
    bool finish_piece(TextSpan& piece);
    // Lays the chars of `piece` out again from `from` on, each as its normalized code points.
    void expand_piece(TextSpan& piece, size_t from);
    void keep_inside_page();
    void add_whitespace_object_spaces();
};

std::vector<TextSpan> Extractor::selection_spans() const {
    std::vector<TextSpan> out;
    if (!facts_.has_page) return out;
    out.reserve(facts_.rects.size());
    const Rect area{area_.left, area_.bottom, area_.right, area_.top};
    for (const PdfBox& r : facts_.rects) {
        const PdfBox d = transform_box(facts_.page_matrix, r);
        const Rect dr{d.left, d.bottom, d.right, d.top};
        if (!area.intersect(dr, 0.0f)) continue;
        // A line that starts beyond the page's left or top edge (a margin note set out of the
        // page) keeps the part on the page: its rectangle is cut at the edge, as far out as a box
        // may reach, so that the glyphs on the page still find it.
        Rect box = flip(d, H_);
        box.left = std::max(box.left, -1.0f);
        box.top = std::max(box.top, -1.0f);
        if (!box.is_valid()) continue;
        out.emplace_back().bbox = box;
    }
    return out;
}

void Extractor::build_records() {
    const auto& pm = facts_.page_matrix;
    e_.resize(facts_.chars.size());
    float last_a = 0.0f, last_b = 0.0f, last_angle = 0.0f;
    bool last_flipped = false;
    for (size_t i = 0; i < facts_.chars.size(); ++i) {
        const PdfCharInfo& info = facts_.chars[i];
        CharEntry& x = e_[i];
        x.index = static_cast<int>(i);
        x.info = &info;
        x.font_size = info.font_size;
        x.display_box = transform_box(pm, info.char_box);
        x.page_box = flip(x.display_box, H_);
        if (info.text_object) x.visible = (info.text_object->render_mode & ~4) != 3;
        x.is_surrogate = info.unicode >= 0xD800 && info.unicode <= 0xDFFF;
        // The chars of a run share their matrix: the angle is worked out when it changes.
        const bool flipped = x.font_size < 0.0f;
        if (i == 0 || std::bit_cast<uint32_t>(info.matrix.a) != std::bit_cast<uint32_t>(last_a) ||
            std::bit_cast<uint32_t>(info.matrix.b) != std::bit_cast<uint32_t>(last_b) || flipped != last_flipped) {
            last_a = info.matrix.a;
            last_b = info.matrix.b;
            last_flipped = flipped;
            const float xp = pm.a * info.matrix.a + pm.c * info.matrix.b;
            const float yp = pm.b * info.matrix.a + pm.d * info.matrix.b;
            float theta = std::atan2(-yp, xp);
            if (flipped) theta += kPi;
            theta = std::fmod(theta, kTwoPi);
            if (std::fabs(theta) < 1e-6f)
                theta = 0.0f;
            else if (theta < 0.0f)
                theta += kTwoPi;
            last_angle = theta;
        }
        x.angle = last_angle;
    }
}

// A glyph painted again and again at one place (a form that draws a form that draws a word, each
// many times) shows no more than a few of its copies do. Past kStackedCopiesShown copies of one
// glyph (the same code, code point, matrix, size and render mode, the origins within the same
// 1/64 pt square), the further copies and the ligature parts that follow them are taken as not
// visible. The steps after this one compare each char with the chars and lines around it, so a
// stack of thousands would make each of them quadratic; a page that paints a word a few times
// over keeps every copy.
constexpr int kStackedCopiesShown = 32;
constexpr double kStackCellsPerPoint = 64.0;

void Extractor::hide_stacked_copies() {
    using Key = std::array<uint32_t, 14>;
    // The hash mixes the code, code point, glyph, size and square only, each pair of words with
    // a multiply of its own (the multiplies run side by side instead of one after another):
    // glyphs of one square and code that differ in nothing else are rare, and equal keys still
    // hash alike.
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            const auto pair = [&k](size_t a, size_t b) { return uint64_t{k[a]} | (uint64_t{k[b]} << 32); };
            uint64_t h = (pair(1, 2) * 0x9E3779B97F4A7C15ull) ^ (pair(4, 5) * 0xC2B2AE3D27D4EB4Full) ^
                         (pair(6, 7) * 0x165667B19E3779F9ull) ^ (pair(3, 12) * 0xD6E8FEB86659FD93ull);
            h ^= h >> 32;
            h *= 0x94D049BB133111EBull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    // The square of a coordinate (a coordinate that is not a number, or far out, is its own).
    const auto cell = [&bits](float v) -> uint64_t {
        const double p = static_cast<double>(v) * kStackCellsPerPoint;
        if (std::fabs(p) < 4.0e18) {              // (never for a value that is not a number)
            int64_t q = static_cast<int64_t>(p);  // towards zero, exact this far out
            q -= static_cast<double>(q) > p;      // then down: the floor
            return static_cast<uint64_t>(q) << 1;
        }
        return (static_cast<uint64_t>(bits(v)) << 1) | 1u;
    };
    const auto key_of = [&](const PdfCharInfo& c) {
        const uint64_t cx = cell(c.origin_x), cy = cell(c.origin_y);
        return Key{static_cast<uint32_t>(c.type),
                   c.unicode,
                   c.char_code,
                   static_cast<uint32_t>(c.glyph),
                   static_cast<uint32_t>(cx),
                   static_cast<uint32_t>(cx >> 32),
                   static_cast<uint32_t>(cy),
                   static_cast<uint32_t>(cy >> 32),
                   bits(c.matrix.a),
                   bits(c.matrix.b),
                   bits(c.matrix.c),
                   bits(c.matrix.d),
                   bits(c.font_size),
                   static_cast<uint32_t>(c.text_object ? c.text_object->render_mode : -1)};
    };
    // Equal glyphs have equal hashes: a page where no hash is met more than kStackedCopiesShown
    // times (nearly every page) has no stack to thin out, and is not counted glyph by glyph.
    // (The hashes are counted in an open table of at least twice as many slots as glyphs.)
    {
        size_t glyphs = 0;
        for (const CharEntry& x : e_) glyphs += x.info->type != kPdfCharPiece && x.visible;
        if (glyphs <= static_cast<size_t>(kStackedCopiesShown)) return;
        size_t slots = 16;
        while (slots < 2 * glyphs) slots <<= 1;
        std::vector<size_t> hashes(slots);
        std::vector<int> counts(slots, 0);
        bool stacked = false;
        for (const CharEntry& x : e_) {
            if (x.info->type == kPdfCharPiece || !x.visible) continue;
            const size_t h = KeyHash{}(key_of(*x.info));
            size_t at = static_cast<size_t>((h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull) & (slots - 1);
            while (counts[at] != 0 && hashes[at] != h) at = (at + 1) & (slots - 1);
            hashes[at] = h;
            if (++counts[at] > kStackedCopiesShown) {
                stacked = true;
                break;
            }
        }
        if (!stacked) return;
    }
    std::unordered_map<Key, int, KeyHash> copies;
    bool hiding = false;  // the glyph the ligature parts belong to is hidden
    for (CharEntry& x : e_) {
        const PdfCharInfo& c = *x.info;
        if (c.type == kPdfCharPiece) {
            if (hiding) x.visible = false;
            continue;
        }
        hiding = false;
        if (!x.visible) continue;
        if (++copies[key_of(c)] > kStackedCopiesShown) {
            x.visible = false;
            hiding = true;
        }
    }
}

void Extractor::mark_overlapped_spaces() {
    const int count = n();
    for (int k = 2; k <= count - 2; ++k) {
        const PdfCharInfo& c = *e_[static_cast<size_t>(k)].info;
        const PdfCharInfo& p1 = *e_[static_cast<size_t>(k - 1)].info;
        const PdfCharInfo& p2 = *e_[static_cast<size_t>(k - 2)].info;
        if (k + 1 >= count) break;
        const PdfCharInfo& q = *e_[static_cast<size_t>(k + 1)].info;
        if (c.type != kPdfCharNormal || c.unicode != 0x20 || c.matrix.b != 0.0f || c.matrix.c != 0.0f) continue;
        if (p1.type != kPdfCharPiece || p2.type != kPdfCharPiece || !(p1.char_box == p2.char_box)) continue;
        if (!p1.text_object || p1.char_code == 0xFFFFFFFFu) continue;
        if (q.unicode <= 0x20) continue;
        if (p1.char_box.is_empty() || q.char_box.is_empty()) continue;
        if (!(std::max(p1.char_box.bottom, q.char_box.bottom) < std::min(p1.char_box.top, q.char_box.top))) continue;
        const float w = c.char_box.right - c.char_box.left;
        if (!(w > 0.0f)) continue;
        if (p1.char_box.right - c.origin_x > 0.5f * w) e_[static_cast<size_t>(k)].overlapped_space = true;
    }
}

void Extractor::apply_style(TextSpan& s, int index, const std::string* source_name) {
    const CharEntry& x = e_[static_cast<size_t>(index)];
    const PdfFontFacts* font = x.object() ? x.object()->font : nullptr;
    apply_char_style(facts_, index, s.style, name_style(font));
    s.source_font_identity = identity_of(font, source_name ? *source_name : s.style.font_name);
    s.source_horizontal_scale = s.style.horizontal_scale;
    s.source_font_size = s.style.font_size;
    // The run's line height: its face's glyph line height at the run's size (the page font's when
    // one is found, else the font's own ascent and descent); unknown leaves the default.
    float line_height_72 = font ? (font->ascent - font->descent) * 72.0f / 1000.0f : 0.0f;
    const std::optional<PageFontMatch>& match = match_of(s.style, s.source_font_identity);
    if (match && std::isfinite(match->line_height_72) && match->line_height_72 > 0.0f)
        line_height_72 = match->line_height_72;
    const float line_height = line_height_72 * s.style.font_size / 72.0f;
    if (std::isfinite(line_height) && line_height > 0.0f) s.style.line_height = line_height;
    if (!match || match->family_name.empty()) return;
    s.style.source_font_name = source_name ? *source_name : s.style.font_name;
    s.style.font_name = match->family_name;
    s.style.installed_family = match->family_name;
    s.style.language = match->language;
}

void Extractor::style_rectangle_span(TextSpan& s) {
    int rep = s.first_source_index;
    if (s.chars.size() >= 2) {
        std::vector<std::pair<int, int>>& keyed = keyed_;  // (key, index) in the order taken
        keyed.clear();
        // A char's size follows from its object's size and its matrix's vertical scale, which
        // the chars of a run share: the key is worked out again only when they change.
        const PdfTextObjectFacts* last_object = nullptr;
        uint32_t last_b = 0, last_d = 0;
        int last_key = 0;
        for (const auto& c : s.chars) {
            if (c.source_index < 0 || c.source_index >= n()) continue;
            const CharEntry& x = e_[static_cast<size_t>(c.source_index)];
            if (!x.object()) continue;
            const uint32_t b = std::bit_cast<uint32_t>(x.info->matrix.b), d = std::bit_cast<uint32_t>(x.info->matrix.d);
            if (x.object() != last_object || b != last_b || d != last_d) {
                last_object = x.object();
                last_b = b;
                last_d = d;
                last_key = static_cast<int>(saturating_round(2.0 * PDFUtils::get_font_size(*x.info), 1e9, 0));
            }
            keyed.emplace_back(last_key, c.source_index);
        }
        const bool one_size =
            std::all_of(keyed.begin(), keyed.end(), [&keyed](const auto& k) { return k.first == keyed.front().first; });
        if (!keyed.empty() && one_size) {
            rep = keyed.front().second;  // (the chars of a run mostly share their size)
        } else if (!keyed.empty()) {
            std::map<int, int> counts;
            for (const auto& [key, index] : keyed) ++counts[key];
            // The most frequent size; on a tie the size met first.
            int best_key = keyed.front().first;
            for (const auto& [key, index] : keyed) {
                if (counts[key] > counts[best_key]) best_key = key;
            }
            for (const auto& [key, index] : keyed) {
                if (key == best_key) {
                    rep = index;
                    break;
                }
            }
        }
    }
    if (rep < 0 || rep >= n() || !e_[static_cast<size_t>(rep)].object()) return;
    apply_style(s, rep, nullptr);
}

void Extractor::style_piece(TextSpan& piece, int index) {
    const CharEntry& x = e_[static_cast<size_t>(index)];
    const std::string& src = source_name(x.object() ? x.object()->font : nullptr);
    apply_style(piece, index, &src);
}

void Extractor::fill_rectangles() {
    // Chars by rows of their top edge, and along each row by their left edge, so that each
    // rectangle looks only at the chars of the rows its window crosses, from its left edge to its
    // right: a rectangle is one line high, so it sees the chars of its own line that lie under it
    // (a page of many rectangles would otherwise be quadratic, and a line of many rectangles would
    // have each of them walk the whole line). A box edge that is not a number can never lie
    // inside a rectangle and is left out, and so is a char no rectangle takes (a made-up space, a
    // hidden glyph): every rectangle over it would step over it again.
    static constexpr double kRowHeight = 4.0;  // points
    static constexpr double kFarRow = 1e9;     // rows beyond are one row (their chars are still checked)
    const auto row_of = [](float top) {
        return static_cast<int64_t>(std::clamp(std::floor(static_cast<double>(top) / kRowHeight), -kFarRow, kFarRow));
    };
    // The row and the left edge in one key that orders them as the numbers do (both zeros alike).
    const auto key_of = [](int64_t row, float left) {
        const uint32_t u = std::bit_cast<uint32_t>(left + 0.0f);
        const uint32_t ordered = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
        return (static_cast<uint64_t>(row + (int64_t{1} << 31)) << 32) | ordered;
    };
    struct Entry {
        uint64_t key;
        int index;
        int64_t row() const { return static_cast<int64_t>(key >> 32) - (int64_t{1} << 31); }
    };
    std::vector<Entry> order;
    order.reserve(e_.size());
    for (const CharEntry& x : e_) {
        if (std::isfinite(x.page_box.top) && !std::isnan(x.page_box.left) && valid(x))
            order.push_back({key_of(row_of(x.page_box.top), x.page_box.left), x.index});
    }
    // (The order within one key is of no account: the chars a rectangle takes are put in content
    // order below.)
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // Positions of `order` that may still hold a char no rectangle took: a char taken once is
    // stepped over from then on (many rectangles over one place, as forms drawing one word again
    // and again make, would each walk every char taken before them).
    std::vector<size_t> next_open(order.size() + 1);
    for (size_t k = 0; k < next_open.size(); ++k) next_open[k] = k;
    const auto open_from = [&next_open](size_t k) {
        while (next_open[k] != k) {
            next_open[k] = next_open[next_open[k]];
            k = next_open[k];
        }
        return k;
    };
    std::vector<int> candidates;
    for (size_t si = 0; si < spans_.size(); ++si) {
        TextSpan& s = spans_[si];
        float ref = -1.0f;
        // The rectangle is the union of its own chars' boxes, so the window only absorbs rounding:
        // two points for text of ordinary size, a quarter of the line's thickness for small text
        // (at a size of one or two points two points reach into the neighbouring lines and tear
        // their words apart, letter by letter).
        const float thickness = std::min(s.bbox.right - s.bbox.left, s.bbox.bottom - s.bbox.top);
        const float tol = std::clamp(0.25f * thickness, 0.25f, 2.0f);
        // The window may reach a point beyond the page's left and top edges, as the page's
        // glyphs may (a tightly cropped figure whose first letter pokes past the edge keeps it).
        // A rectangle cut at the left or top edge (its line starts beyond the page) takes the
        // glyphs that cross that edge too: the part that reaches into the page is seen.
        constexpr float kUnbounded = -std::numeric_limits<float>::infinity();
        const float L = s.bbox.left <= -1.0f ? kUnbounded : std::max(s.bbox.left - tol, -1.0f);
        const float T = s.bbox.top <= -1.0f ? kUnbounded : std::max(s.bbox.top - tol, -1.0f);
        const float R = s.bbox.right + tol, B = s.bbox.bottom + tol;
        candidates.clear();
        if (!std::isnan(L) && !std::isnan(T) && !std::isnan(R) && !std::isnan(B) && T <= B && L <= R) {
            // The rows the window's top and bottom lie in, and every row between.
            const int64_t last_row = row_of(std::isfinite(B) ? B : std::numeric_limits<float>::max());
            int64_t row = std::isfinite(T) ? row_of(T) : row_of(-std::numeric_limits<float>::max());
            while (true) {
                // The first char of the row whose left edge reaches the window (a row without
                // one moves on to the next row that holds chars).
                const uint64_t probe = key_of(row, L);
                size_t k = static_cast<size_t>(std::lower_bound(order.begin(), order.end(), probe,
                                                                [](const Entry& e, uint64_t v) { return e.key < v; }) -
                                               order.begin());
                if (k >= order.size() || order[k].row() > last_row) break;
                if (order[k].row() != row) {
                    row = order[k].row();
                    continue;
                }
                const uint64_t row_end = key_of(row, R);
                for (k = open_from(k); k < order.size() && order[k].key <= row_end; k = open_from(k + 1)) {
                    const int index = order[k].index;
                    if (used_[static_cast<size_t>(index)]) {
                        next_open[k] = k + 1;
                        continue;
                    }
                    const Rect& pb = e_[static_cast<size_t>(index)].page_box;
                    if (pb.top >= T && pb.top <= B && pb.left >= L && pb.left <= R && pb.right >= L && pb.right <= R &&
                        pb.bottom >= T && pb.bottom <= B) {
                        candidates.push_back(index);
                    }
                }
                if (row == last_row) break;
                ++row;
            }
        }
        // Content order, as a walk over every char would visit them.
        std::sort(candidates.begin(), candidates.end());
        if (s.chars.empty()) s.chars.reserve(candidates.size());
        bool oblique = false;
        float cs = 1.0f, sn = 0.0f, base_size = 0.0f;
        olvan::common::Point base{};
        // (Each candidate is a real, visible glyph no rectangle took yet, inside the window: it
        // passed those tests when it was gathered, and the ones taken below are distinct.)
        const PdfTextObjectFacts* last_object = nullptr;
        bool last_object_visible = true;
        for (int ci : candidates) {
            CharEntry& x = e_[static_cast<size_t>(ci)];
            if (x.object() && x.object() != last_object) {
                last_object = x.object();
                last_object_visible = PDFUtils::is_visible_text(last_object);
            }
            if (x.object() && !last_object_visible) continue;
            if (!s.has_unmapped_glyphs) {
                const int32_t u2 = static_cast<int32_t>(PDFUtils::normalized_text_unicode(*x.info));
                const uint32_t u = x.u();
                if ((u2 <= 0 || static_cast<uint32_t>(u2) == u) &&
                    (x.info->type == kPdfCharNotUnicode || (u >= 0xE000 && u <= 0xF8FF))) {
                    s.has_unmapped_glyphs = true;
                }
            }
            if (ref < 0.0f) {
                s.angle = ref = x.angle;
                cs = std::cos(ref);
                sn = std::sin(ref);
                oblique = std::fabs(cs) > 0.01f && std::fabs(sn) > 0.01f;
            } else if (x.angle != ref) {  // (the chars of a run share their angle)
                float d = std::fmod(std::fabs(x.angle - ref), kTwoPi);
                if (d > kPi) d = kTwoPi - d;
                if (d > 0.001f) continue;
            }
            Char c = text_char(x);
            if (oblique) {
                // The rectangle of a line set at a slant (neither upright nor turned by a quarter
                // turn) is the upright box around it, which also covers parts of the lines above
                // and below: only glyphs on this line's baseline belong to it. The others are left
                // to their own line's rectangle, instead of being torn out of it letter by letter
                // (a glyph of another size, such as a large numeral the lines run across, comes
                // from another operator and so forms a piece of its own anyway).
                const PdfCharInfo& info = *x.info;
                const float size =
                    info.text_object ? std::fabs(info.text_object->font_size) * std::hypot(info.matrix.b, info.matrix.d)
                                     : 0.0f;
                if (s.chars.empty()) {
                    base = c.origin;
                    base_size = size;
                } else {
                    const float across = -(c.origin.x - base.x) * sn + (c.origin.y - base.y) * cs;
                    if (std::fabs(across) > 0.5f * std::min(base_size, size)) continue;
                }
            }
            if (s.first_source_index < 0) s.first_source_index = x.index;
            ++s.char_count;
            span_last_index_[si] = std::max(span_last_index_[si], x.index);
            used_[static_cast<size_t>(x.index)] = 1;
            span_of_char_[static_cast<size_t>(x.index)] = static_cast<int>(si);
            c.source_index = x.index;
            s.chars.push_back(c);
        }
        if (!s.chars.empty()) style_rectangle_span(s);
        clean(s);
    }
}

void Extractor::place_leftovers() {
    std::vector<RangeSweep::Range> inside;
    filled_spans_.clear();
    for (size_t si = 0; si < spans_.size(); ++si) {
        if (!ranged_span(si)) continue;
        inside.push_back({spans_[si].first_source_index, span_last_index_[si], static_cast<int>(si)});
        if (!spans_[si].chars.empty()) filled_spans_.push_back(static_cast<int>(si));
    }
    inside_ranges_.reset(std::move(inside));
    reset_gap_ranges();
    unordered_.assign(spans_.size(), kInOrder);
    by_pen_.assign(spans_.size(), -1);
    unordered_runs_.clear();
    for (CharEntry& x : e_) {
        if (!eligible(x)) continue;
        place_leftover(x);
    }
    for (const int si : unordered_runs_) put_in_order(static_cast<size_t>(si));
}

bool Extractor::ordered_by_pen(size_t si) {
    signed char& known = by_pen_[si];
    if (known < 0) {
        const TextSpan& s = spans_[si];
        const auto begin = s.chars.begin(), end = begin + static_cast<std::ptrdiff_t>(ordered_count(si));
        known = upright_run(s) && std::none_of(begin, end, [](const Char& c) {
                    return olvan::common::is_thai_mark(c.unicode) || (c.unicode == 0x20 && !made_up_or_empty_space(c));
                });
    }
    return known != 0;
}

bool Extractor::takes_spaces_unordered(size_t si) const {
    const TextSpan& s = spans_[si];
    if (s.chars.empty() || !s.bbox.is_valid() || !upright_run(s)) return false;
    return std::none_of(s.chars.begin(), s.chars.end(),
                        [](const Char& c) { return olvan::common::is_thai_mark(c.unicode); });
}

void Extractor::put_in_order(size_t si) {
    if (unordered_[si] == kInOrder) return;
    std::vector<Char>& chars = spans_[si].chars;
    const auto mid = chars.begin() + static_cast<std::ptrdiff_t>(unordered_[si]);
    unordered_[si] = kInOrder;
    // The spaces are merged in where their advances start; the clean-up then finds the run in
    // order in one walk (and would order it itself were it not).
    const auto before = [](const Char& a, const Char& b) {
        const float ka = advance_start(a), kb = advance_start(b);
        if (olvan::common::float_key_less(ka, kb)) return true;
        if (olvan::common::float_key_less(kb, ka)) return false;
        return a.source_index < b.source_index;
    };
    std::stable_sort(mid, chars.end(), before);
    merged_.clear();
    merged_.reserve(chars.size());
    std::merge(chars.begin(), mid, mid, chars.end(), std::back_inserter(merged_), before);
    chars.swap(merged_);
    clean(spans_[si]);
}

bool Extractor::place_leftover(CharEntry& x) {
    const int i = x.index;
    const uint32_t u = x.u();
    const bool generated = !x.real();
    const auto drop = [&] {
        used_[static_cast<size_t>(i)] = 1;
        return false;
    };
    bool skip_line_end_and_bridge = false;

    // Stage 1: generated chars.
    if (generated) {
        if (is_line_break(u)) return drop();
        if (is_ws(u)) {
            if (x.object()) {
                const CharEntry* p = nullptr;
                const CharEntry* q = nullptr;
                for (int j = i - 1; j >= 0; --j) {
                    if (valid(e_[static_cast<size_t>(j)])) {
                        p = &e_[static_cast<size_t>(j)];
                        break;
                    }
                }
                for (int j = i + 1; j < n(); ++j) {
                    if (valid(e_[static_cast<size_t>(j)])) {
                        q = &e_[static_cast<size_t>(j)];
                        break;
                    }
                }
                if (p && q && p->object() == x.object() && q->object() == x.object() && is_east_asian_char(p->u()) &&
                    is_east_asian_char(q->u())) {
                    return drop();
                }
            }
        } else {
            skip_line_end_and_bridge = true;
        }
    }

    // Stage 2: a space at the end of a CJK line.
    if (!skip_line_end_and_bridge && u == 0x20) {
        int j = i + 1;
        while (j < n()) {
            const CharEntry& y = e_[static_cast<size_t>(j)];
            if (y.visible && y.u() > 0 && !y.is_surrogate) break;
            ++j;
        }
        if (j < n() && !e_[static_cast<size_t>(j)].real() && is_line_break(e_[static_cast<size_t>(j)].u())) {
            uint32_t next = 0;
            for (int k = j + 1; k < n(); ++k) {
                const CharEntry& y = e_[static_cast<size_t>(k)];
                const uint32_t v = y.u();
                if (!y.real()) {
                    if (is_ws(v) || is_line_break(v)) continue;
                    next = v;
                    break;
                }
                if (is_ws(v)) continue;
                next = v;
                break;
            }
            const CharEntry* prev = nullptr;
            for (int k = i - 1; k >= 0; --k) {
                const CharEntry& y = e_[static_cast<size_t>(k)];
                if (!(y.visible && y.u() > 0 && !y.is_surrogate && y.real())) continue;
                if (is_ws(y.u())) continue;
                prev = &y;
                break;
            }
            if (prev && is_east_asian_char(prev->u()) && (next == 0 || is_east_asian_char(next))) {
                return drop();
            }
        }
    }

    // Stage 3: the bridge span between two placed neighbours on one line.
    int bridge = -1;
    if (!skip_line_end_and_bridge && is_ws(u)) {
        const CharEntry* p = nullptr;
        const CharEntry* q = nullptr;
        for (int k = i - 1; k >= 0; --k) {
            const CharEntry& y = e_[static_cast<size_t>(k)];
            if (!used_[static_cast<size_t>(k)] || !y.real() || !y.visible || y.u() == 0 || y.is_surrogate) continue;
            if (is_ws(y.u())) continue;
            p = &y;
            break;
        }
        for (int k = i + 1; k < n(); ++k) {
            const CharEntry& y = e_[static_cast<size_t>(k)];
            if (span_of_char_[static_cast<size_t>(k)] < 0 || !y.real() || !y.visible || y.u() == 0 || y.is_surrogate ||
                is_ws(y.u())) {
                continue;
            }
            q = &y;
            break;
        }
        if (p && q && span_of_char_[static_cast<size_t>(p->index)] >= 0 &&
            span_of_char_[static_cast<size_t>(q->index)] >= 0) {
            const Rect& a = p->page_box;
            const Rect& b = q->page_box;
            const bool overlap = (a.is_valid() && b.is_valid()) ? (a.bottom > b.top && b.bottom > a.top)
                                                                : (a.bottom >= b.top && b.bottom >= a.top);
            if (overlap && !(generated && is_cjk_char(p->u()) && is_cjk_char(q->u()))) {
                bridge = span_of_char_[static_cast<size_t>(p->index)];
            }
        }
    }

    // Stage 4-6: the first span that takes the char, among those it may join (in order).
    candidates_.clear();
    inside_ranges_.collect(i, candidates_);
    if (generated && u == 0x20) gap_ranges_.collect(i, candidates_);
    if (bridge >= 0) candidates_.push_back(bridge);
    std::sort(candidates_.begin(), candidates_.end());
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
    for (const int candidate : candidates_) {
        const size_t si = static_cast<size_t>(candidate);
        TextSpan& s = spans_[si];
        const int first = s.first_source_index;
        const int last = span_last_index_[si];
        const bool ranged = first >= 0 && first <= last;
        const bool inside = ranged && first < i && i <= last;
        const bool is_bridge = static_cast<int>(si) == bridge;
        const TextSpan* t = nullptr;
        // A made-up space after the end of a span joins it only on the span's own line: the
        // boxes compared below are upright, so a turned span (a watermark across the page) must
        // also run the way the space does, or it would collect the spaces of every line it covers.
        // (The angles are compared last: most spans before the space are followed by one that
        // starts before it too.)
        if (generated && u == 0x20 && ranged && last < i) {
            for (size_t ti = si + 1; ti < spans_.size(); ++ti) {
                const TextSpan& cand = spans_[ti];
                if (cand.first_source_index >= 0 && cand.first_source_index <= span_last_index_[ti] &&
                    !cand.chars.empty()) {
                    t = &cand;
                    break;
                }
            }
            if (t) {
                bool gap =
                    t->first_source_index > i && same_line(s.bbox, t->bbox, true) && same_angle(x.angle, s.angle);
                if (gap) {
                    const uint32_t a = last_non_blank_code_point(s);
                    const uint32_t b = first_non_blank_code_point(*t);
                    gap = a != 0 && b != 0 && !(is_cjk_char(a) && is_cjk_char(b));
                }
                if (!gap) t = nullptr;
            }
        }
        const bool has_gap = t != nullptr;
        if (!inside && !is_bridge && !has_gap) continue;

        // Stage 5: the candidate char.
        Char c;
        const int type = x.info->type;
        if (type == kPdfCharNotUnicode) return false;
        if (type != kPdfCharGenerated) {
            c = text_char(x);
            c.source_index = i;
            if (!is_bridge && !same_line(s.bbox, c.box, true)) return false;
        } else {
            // The nearest placed char of this span before the space.
            // Indices inside the span's range (none when it has no range).
            const int range_lo = ranged ? first : 0, range_hi = ranged ? last : -1;
            const auto nearest_used_before = [&](bool real_only) -> const CharEntry* {
                for (int k = std::min(i - 1, range_hi); k >= range_lo; --k) {
                    if (!used_[static_cast<size_t>(k)]) continue;
                    if (real_only && !e_[static_cast<size_t>(k)].real()) continue;
                    return &e_[static_cast<size_t>(k)];
                }
                return nullptr;
            };
            // A span whose content range merely straddles the space (a line continued after
            // a formula that forms spans of its own, a block painted over another) does not
            // take it when the text layer put the space beyond the span's end: it belongs to
            // the span that runs there ("subset of C_i. Note that" kept "Notethat" glued while
            // the span before the formula took its spaces).
            if (!has_gap && same_angle(s.angle, 0.0f) && !s.chars.empty()) {
                const olvan::common::Point at = facts_.page_matrix.transform({x.info->origin_x, x.info->origin_y});
                const float sz = s.style.font_size > 0.0f ? s.style.font_size : s.bbox.bottom - s.bbox.top;
                if (std::isfinite(at.x) && (at.x > s.bbox.right + sz || at.x < s.bbox.left - sz)) continue;
                // nor when the space sits on the baseline of another line
                const float base_y = H_ - at.y;
                if (std::isfinite(base_y) && (base_y < s.bbox.top - 0.25f * sz || base_y > s.bbox.bottom + 0.5f * sz))
                    continue;
            }
            if (!s.chars.empty() && i > 0) {
                const CharEntry* before = nearest_used_before(false);
                if (before && is_ws(before->u())) return false;
            }
            const Char own = text_char(x);
            float ascent = own.ascent, descent = own.descent;
            if (ascent == 0.0f && descent == 0.0f && i > 0) {
                if (const CharEntry* before = nearest_used_before(true)) {
                    const Char bc = text_char(*before);
                    ascent = bc.ascent;
                    descent = bc.descent;
                }
            }
            const PdfBox& D = x.display_box;
            const olvan::common::Point O = facts_.page_matrix.transform({x.info->origin_x, x.info->origin_y});
            c.origin.y = H_ - O.y;
            if (!same_angle(s.angle, 0.0f) && std::isfinite(O.x)) {
                // On a turned line (upside down, or running up or down the page) the text layer's
                // own origin is where the gap starts along the line; the right edge of the glyph
                // to the left would put the space after the wrong glyph ("towardh ome").
                c.origin.x = O.x;
            } else if (s.chars.empty()) {
                c.origin.x = 0.0f;
            } else {
                // Only glyphs on the space's own baseline tell where its gap starts (scripts
                // reach half a size off it): a span gathered over several lines holds glyphs of
                // other lines in between, perhaps of another size.
                float sz = s.style.font_size > 0.0f ? s.style.font_size : s.bbox.bottom - s.bbox.top;
                if (ascent - descent > 0.0f && ascent - descent < sz) sz = ascent - descent;
                const float reach = 0.5f * sz;
                const auto tells_gap = [&](const Char& sc) {
                    // Made-up spaces placed before do not count: a page painted twice puts a
                    // second made-up space at the same spot, which would start past the next
                    // glyph and split that copy's words differently from the first copy.
                    if (made_up_or_empty_space(sc)) return false;
                    if (std::fabs(sc.origin.y - c.origin.y) > reach) return false;
                    // (A glyph set at the very left edge of the page has its origin at x = 0; only
                    // an origin of (0, 0) is none.)
                    return sc.origin.x > 0.0f || (sc.origin.x == 0.0f && sc.origin.y != 0.0f);
                };
                // The glyph that tells it: of those whose pen starts furthest before the space's,
                // the first.
                const float before_x = O.x - 0.001f;
                const Char* best = nullptr;
                if (ordered_by_pen(si)) {
                    // The run is in order of where the pens start, and no blank of it tells a gap:
                    // the glyph is the last that tells one before the space's pen, or the first of
                    // those that start with it.
                    const auto first = s.chars.begin();
                    auto it = std::partition_point(first, first + static_cast<std::ptrdiff_t>(ordered_count(si)),
                                                   [before_x](const Char& sc) { return advance_start(sc) < before_x; });
                    while (it != first && !best) {
                        --it;
                        if (tells_gap(*it)) best = &*it;
                    }
                    while (best && it != first) {
                        --it;
                        if (advance_start(*it) < best->origin.x) break;
                        if (tells_gap(*it)) best = &*it;
                    }
                } else {
                    for (const auto& sc : s.chars) {
                        if (tells_gap(sc) && sc.origin.x < before_x && (!best || sc.origin.x > best->origin.x))
                            best = &sc;
                    }
                }
                float xr = best ? best->box.right : 0.0f;
                if (!best || !(xr > 0.0f)) {
                    put_in_order(si);
                    xr = s.chars.back().box.right;
                }
                c.origin.x = xr + 0.001f;
            }
            Rect box{c.origin.x, H_ - D.top, D.right, H_ - D.bottom};
            if (box.bottom <= box.top && i > 0) {
                if (const CharEntry* before = nearest_used_before(true)) {
                    if (before->page_box.top < before->page_box.bottom) {
                        box.top = before->page_box.top;
                        box.bottom = before->page_box.bottom;
                    }
                }
            }
            if (std::isfinite(box.left) && std::isfinite(box.right) && box.left < box.right &&
                box.right - box.left > 10.0f) {
                for (int k = i + 1; k < n(); ++k) {
                    const CharEntry& y = e_[static_cast<size_t>(k)];
                    if (!y.real() || y.overlapped_space) continue;
                    if (y.page_box.left < box.right && y.page_box.is_overlap_on_y(box, 0.0f))
                        box.right = y.page_box.left;
                    break;
                }
            }
            bool box_valid = true;
            if (!std::isfinite(box.left)) {
                box_valid = false;
                box.left = std::isfinite(c.origin.x) ? c.origin.x : 0.0f;
                box.right = box.left + 0.001f;
            } else if (!std::isfinite(box.right)) {
                box_valid = false;
                box.right = box.left + 0.001f;
            } else {
                box_valid = box.left < box.right;
                if (box.right <= box.left) box.right = box.left + 0.001f;
            }
            if (std::fabs(c.origin.x - box.left) > 50.0f) c.origin.x = box.left;

            // No space between two CJK chars.
            uint32_t u1 = 0, u2 = 0;
            for (int k = std::min(i - 1, range_hi); k >= range_lo; --k) {
                if (!used_[static_cast<size_t>(k)]) continue;
                if (is_ws(e_[static_cast<size_t>(k)].u())) continue;
                u1 = e_[static_cast<size_t>(k)].u();
                break;
            }
            for (int k = std::max(i + 1, range_lo); k <= range_hi && k < n(); ++k) {
                const CharEntry& y = e_[static_cast<size_t>(k)];
                if (!y.visible || y.u() == 0 || y.is_surrogate || !y.real() || is_ws(y.u())) continue;
                if (!y.page_box.is_overlap_on_y(box, 0.0f)) continue;
                u2 = y.u();
                break;
            }
            if (has_gap && u2 == 0) u2 = first_non_blank_code_point(*t);
            if (u1 != 0 && u2 != 0 && is_cjk_char(u1) && is_cjk_char(u2)) return false;

            // Whether a glyph of the run ends before the space and one starts after it: looked for
            // from the run's start and from its end, where such glyphs stand in its order.
            const float ends_before = box.left + 1.0f, starts_after = box.right - 1.0f;
            const bool left_found = std::any_of(s.chars.begin(), s.chars.end(),
                                                [ends_before](const Char& sc) { return sc.box.right <= ends_before; });
            const bool right_found =
                has_gap ? !t->chars.empty()
                        : std::any_of(s.chars.rbegin(), s.chars.rend(),
                                      [starts_after](const Char& sc) { return sc.box.left >= starts_after; });
            if (!(left_found && right_found) && !s.chars.empty()) {
                put_in_order(si);
                if (!left_found && is_cjk_char(static_cast<uint32_t>(s.chars.front().unicode))) return false;
                if (!right_found && is_cjk_char(static_cast<uint32_t>(s.chars.back().unicode))) return false;
            }

            const olvan::common::Point origin = c.origin;
            c = Char{};
            c.origin = origin;  // where the space sits on its line, also on rotated lines
            c.char_code = 0x20;
            c.unicode = 0x20;
            c.source_index = i;
            c.keep = true;
            c.is_generated_space = true;
            c.aux_flag = box_valid;  // the space's box is a real measurement
            c.ascent = ascent;
            c.descent = descent;
            c.box = box;
        }

        // Stage 6: acceptance.
        if (!is_bridge && !has_gap) {
            const float sz = s.style.font_size;
            if (!(c.box.left >= s.bbox.left - sz && c.box.left <= s.bbox.right + sz && c.box.top >= s.bbox.top - sz &&
                  c.box.top <= s.bbox.bottom + sz)) {
                continue;
            }
        }
        if (!area_overlaps(x.display_box)) return false;
        used_[static_cast<size_t>(i)] = 1;
        const bool was_empty = s.chars.empty();
        span_of_char_[static_cast<size_t>(i)] = static_cast<int>(si);
        if (c.is_generated_space && (unordered_[si] != kInOrder || takes_spaces_unordered(si))) {
            // (A made-up space is never dropped by the clean-up.)
            if (unordered_[si] == kInOrder) {
                unordered_[si] = s.chars.size();
                unordered_runs_.push_back(static_cast<int>(si));
            }
            s.chars.push_back(c);
            s.char_count = static_cast<int32_t>(s.chars.size());
            s.bbox.union_rect(c.box, false);
            return true;
        }
        put_in_order(si);
        s.chars.push_back(c);
        ++s.char_count;
        by_pen_[si] = -1;  // (a glyph may join the run)
        // Order and box (the spans are cut into pieces next, which make their text): the span
        // was tidied when it was filled or took its last leftover.
        s.cleanup_after_append();
        if (was_empty && !s.chars.empty() && ranged_span(si)) {
            // A span with a range took its first char: the gaps between the spans with chars
            // change (rarely).
            filled_spans_.insert(std::lower_bound(filled_spans_.begin(), filled_spans_.end(), candidate), candidate);
            reset_gap_ranges();
        }
        return true;
    }
    return false;
}

bool Extractor::finish_piece(TextSpan& piece) {
    if (piece.chars.empty()) return false;
    // Each char reads as its normalized code points: most are one code point, set in place; from
    // the first char that reads as several on, the chars are laid out again with the extra ones.
    size_t in_place = 0;
    bool unchanged = true;  // no char reads otherwise
    bool thai = false;
    for (; in_place < piece.chars.size(); ++in_place) {
        Char& c = piece.chars[in_place];
        thai = thai || ((c.unicode >> 7) == (0x0E00 >> 7) && olvan::common::is_thai_mark(c.unicode));  // (Thai block)
        if (c.source_index < 0 || c.source_index >= n()) continue;
        wchar_t us[3];
        const size_t count = PDFUtils::normalized_text_unicodes(*e_[static_cast<size_t>(c.source_index)].info, us);
        if (count > 1) break;
        if (count == 1 && c.unicode != static_cast<int32_t>(us[0])) {
            c.unicode = static_cast<int32_t>(us[0]);
            unchanged = false;
        }
    }
    if (in_place < piece.chars.size()) {
        expand_piece(piece, in_place);
        unchanged = false;
    }
    for (const Char& c : piece.chars) {
        if (c.source_index < 0 || c.source_index >= n()) continue;
        const CharEntry& x = e_[static_cast<size_t>(c.source_index)];
        if (!x.real() || !x.object()) continue;
        style_piece(piece, c.source_index);
        break;
    }
    piece.first_source_index = piece.chars.front().source_index;
    piece.char_count = static_cast<int32_t>(piece.chars.size());
    if (unchanged && !thai && upright_run(piece)) {
        // The chars stand as the clean-up of their run left them, in its order (where their
        // advances start), none of them one it drops: the clean-up would only unite their boxes.
        piece.bbox = union_of_chars(piece.chars);
    } else {
        clean(piece);
    }
    return true;
}

void Extractor::expand_piece(TextSpan& piece, size_t from) {
    std::vector<Char> expanded;
    expanded.reserve(piece.chars.size() + 2);
    expanded.assign(piece.chars.begin(), piece.chars.begin() + static_cast<std::ptrdiff_t>(from));
    for (size_t i = from; i < piece.chars.size(); ++i) {
        const Char& c = piece.chars[i];
        if (c.source_index < 0 || c.source_index >= n()) {
            expanded.push_back(c);
            continue;
        }
        wchar_t us[3];
        const size_t count = PDFUtils::normalized_text_unicodes(*e_[static_cast<size_t>(c.source_index)].info, us);
        if (count == 0) {
            expanded.push_back(c);
            continue;
        }
        Char first = c;
        first.unicode = static_cast<int32_t>(us[0]);
        expanded.push_back(first);
        for (size_t k = 1; k < count; ++k) {
            Char extra = c;
            extra.unicode = static_cast<int32_t>(us[k]);
            extra.box.left = c.box.right;
            extra.box.right = c.box.right;
            extra.keep = true;
            extra.is_generated_hyphen = false;
            expanded.push_back(extra);
        }
    }
    piece.chars = std::move(expanded);
}

void Extractor::cut_object_pieces() {
    const auto object_of = [this](const Char& c) -> const PdfTextObjectFacts* {
        return (c.source_index >= 0 && c.source_index < n()) ? e_[static_cast<size_t>(c.source_index)].object()
                                                             : nullptr;
    };
    // Where the spans are cut: a piece starts at the first char and at every char whose text
    // object differs from the last one met before it (chars without an object go with the piece
    // they stand in). `starts` holds the first char of every piece, span after span.
    std::vector<size_t> starts;
    std::vector<size_t> first_piece(spans_.size() + 1, 0);
    for (size_t si = 0; si < spans_.size(); ++si) {
        first_piece[si] = starts.size();
        starts.push_back(0);
        const PdfTextObjectFacts* prev = nullptr;
        const auto& chars = spans_[si].chars;
        for (size_t k = 0; k < chars.size(); ++k) {
            const PdfTextObjectFacts* obj = object_of(chars[k]);
            if (obj && prev && obj != prev) starts.push_back(k);
            if (obj) prev = obj;
        }
    }
    first_piece[spans_.size()] = starts.size();
    // A piece is its span without text and box, plus its run of the chars.
    const auto clear_all_but_chars = [](TextSpan& S) {
        S.text.clear();
        S.bbox = Rect{};
        S.first_source_index = -1;
        S.char_count = 0;
    };
    if (starts.size() == spans_.size()) {
        // Every span is one piece (as on most pages): each becomes its piece where it stands,
        // and those without chars are left out.
        size_t kept = 0;
        for (size_t si = 0; si < spans_.size(); ++si) {
            TextSpan& S = spans_[si];
            clear_all_but_chars(S);
            if (!finish_piece(S)) continue;
            if (kept != si) spans_[kept] = std::move(S);
            ++kept;
        }
        spans_.resize(kept);
        return;
    }
    std::vector<TextSpan> out;
    out.reserve(starts.size());
    for (size_t si = 0; si < spans_.size(); ++si) {
        // The span gives its chars away first, so they are not copied with it, and its last
        // piece takes the span itself.
        TextSpan& S = spans_[si];
        std::vector<Char> chars = std::move(S.chars);
        S.chars.clear();
        clear_all_but_chars(S);
        const size_t first = first_piece[si], end = first_piece[si + 1];
        for (size_t p = first; p < end; ++p) {
            const bool last = p + 1 == end;
            TextSpan& piece = last ? out.emplace_back(std::move(S)) : out.emplace_back(S);
            const size_t from = starts[p], to = last ? chars.size() : starts[p + 1];
            if (last && from == 0) {
                piece.chars = std::move(chars);  // the span's only piece: its chars as they are
            } else {
                piece.chars.assign(chars.begin() + static_cast<std::ptrdiff_t>(from),
                                   chars.begin() + static_cast<std::ptrdiff_t>(to));
            }
            if (!finish_piece(piece)) out.pop_back();
        }
    }
    spans_ = std::move(out);
}

void Extractor::keep_inside_page() {
    size_t kept = 0;  // the spans kept move up in place
    // A glyph that pokes a hair beyond the page edge (text set flush with it) keeps its line:
    // the box may cross the edge by up to a point. A line that runs off the page (a table of a
    // double-page spread, cut at the fold) keeps the glyphs that reach into the page; glyphs
    // placed wholly off the page are removed.
    constexpr float kEdge = 1.0f;
    const float l = area_.left - kEdge, r = area_.right + kEdge, lo = area_.bottom - kEdge, hi = area_.top + kEdge;
    const auto inside = [&](const Rect& b) {
        return b.left >= l && b.left <= r && b.right >= l && b.right <= r && b.top >= lo && b.top <= hi &&
               b.bottom >= lo && b.bottom <= hi;
    };
    const auto reaches_in = [&](const Rect& b) {
        return std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.top) && std::isfinite(b.bottom) &&
               b.right > l && b.left < r && b.bottom > lo && b.top < hi;
    };
    for (size_t si = 0; si < spans_.size(); ++si) {
        TextSpan& s = spans_[si];
        // (A rectangle cut at the page's edge has a box inside the page, not so its glyphs.)
        if (!inside(s.bbox) || std::any_of(s.chars.begin(), s.chars.end(), [&](const Char& c) {
                return std::isfinite(c.box.left) && std::isfinite(c.box.right) && std::isfinite(c.box.top) &&
                       std::isfinite(c.box.bottom) && !reaches_in(c.box);
            })) {
            bool any_out = false, any_in = false;
            for (const Char& c : s.chars) {
                const bool in = reaches_in(c.box);
                any_in = any_in || (in && !is_ws(static_cast<uint32_t>(c.unicode)));
                any_out = any_out || !in;
            }
            if (!any_in || !any_out) continue;  // wholly off the page (or no glyph to tell)
            std::erase_if(s.chars, [&](const Char& c) { return !reaches_in(c.box); });
            s.char_count = static_cast<int32_t>(s.chars.size());
            s.first_source_index = s.chars.front().source_index;
            clean(s);
            if (s.chars.empty()) continue;
        }
        const Rect& b = s.bbox;
        if (!(std::min(b.right - b.left, b.bottom - b.top) >= 1e-6f)) continue;
        if (kept != si) spans_[kept] = std::move(s);
        ++kept;
    }
    spans_.resize(kept);
}

void Extractor::add_whitespace_object_spaces() {
    std::unordered_set<const PdfTextObjectFacts*> known;
    for (const CharEntry& x : e_) {
        if (x.object()) known.insert(x.object());
    }
    std::set<std::pair<long, long>> keys;
    std::vector<Char> made;
    for (const auto& holder : facts_.objects) {
        const PdfTextObjectFacts& o = *holder;
        if (o.in_form || known.count(&o) || (o.render_mode & ~4) == 3 || !o.font || o.items.empty()) continue;
        const PdfFontQueries* q = o.font->queries.get();
        if (!q) continue;
        bool qualifies = true;
        for (const PdfTextItem& item : o.items) {
            if (item.char_code == 0xFFFFFFFFu) continue;
            const std::u32string us = q->unicode_of_char_code(item.char_code);
            if (us.size() != 1 || !is_ws(us[0])) {
                qualifies = false;
                break;
            }
        }
        if (!qualifies) continue;
        const float asc = o.font->ascent, desc = o.font->descent;
        const float ratio = (asc > 0.0f && asc - desc > 0.0f) ? asc / (asc - desc) : 0.8f;
        const float size = o.font_size;
        for (const PdfTextItem& item : o.items) {
            if (item.char_code == 0xFFFFFFFFu) continue;
            const float w = q->char_width(item.char_code) * size / 1000.0f;
            if (!std::isfinite(w) || !(w > 0.0f)) continue;
            const PdfBox text_box{item.x, item.y, item.x + w, item.y + size};
            const PdfBox user = transform_box(o.matrix, text_box);
            const PdfBox B = transform_box(facts_.page_matrix, user);
            const olvan::common::Point P = facts_.page_matrix.transform(o.matrix.transform({item.x, item.y}));
            if (!std::isfinite(P.x) || !std::isfinite(P.y)) continue;
            const std::pair<long, long> key{saturating_round(P.x * 10.0, 1e15, 0),
                                            saturating_round(P.y * 10.0, 1e15, 0)};
            if (!keys.insert(key).second) continue;
            Char c;
            c.char_code = 0x20;
            c.unicode = 0x20;
            c.keep = true;
            c.box = flip(B, H_);
            c.origin = {P.x, H_ - P.y};
            const float h = std::max(c.box.bottom - c.box.top, 0.001f);
            c.ascent = h * ratio;
            c.descent = -h * (1.0f - ratio);
            made.push_back(c);
        }
    }

    for (Char& sp : made) {
        const float w = std::max(sp.box.right - sp.box.left, 0.001f);
        const float cx = (sp.box.left + sp.box.right) * 0.5f;
        int best = -1;
        size_t best_pos = 0;
        float best_d = 0.0f, best_g = 0.0f;
        bool covered = false;
        for (size_t si = 0; si < spans_.size() && !covered; ++si) {
            const TextSpan& s = spans_[si];
            if (s.chars.empty() || !overlap_y(s.bbox, sp.box)) continue;
            if (!(s.bbox.left - w <= cx && cx <= s.bbox.right + w)) continue;
            for (const Char& c : s.chars) {
                if (is_ws(static_cast<uint32_t>(c.unicode)) && overlap_y(c.box, sp.box) && overlap_x(c.box, sp.box)) {
                    covered = true;
                    break;
                }
            }
            if (covered) break;
            size_t pos = s.chars.size();
            for (size_t k = 0; k < s.chars.size(); ++k) {
                if (s.chars[k].box.left > cx) {
                    pos = k;
                    break;
                }
            }
            if (pos == 0) continue;
            const Char& prev = s.chars[pos - 1];
            if (!overlap_y(prev.box, sp.box) || !(prev.box.right <= sp.box.right)) continue;
            const Char* next = pos < s.chars.size() ? &s.chars[pos] : nullptr;
            if (next && !(next->box.left >= sp.box.left)) continue;
            float d = std::fabs(sp.origin.y - prev.origin.y);
            if (next) d = std::max(d, std::fabs(sp.origin.y - next->origin.y));
            const float g = std::fabs(sp.box.left - prev.box.right);
            if (best < 0 || d < best_d || (d == best_d && g < best_g)) {
                best = static_cast<int>(si);
                best_pos = pos;
                best_d = d;
                best_g = g;
            }
        }
        if (covered || best < 0) continue;
        TextSpan& s = spans_[static_cast<size_t>(best)];
        const Char& prev = s.chars[best_pos - 1];
        const Char* next = best_pos < s.chars.size() ? &s.chars[best_pos] : nullptr;
        if (is_ws(static_cast<uint32_t>(prev.unicode)) || (next && is_ws(static_cast<uint32_t>(next->unicode))))
            continue;
        if (best_pos > 1 && prev.box.left < prev.box.right && s.chars[best_pos - 2].box == prev.box &&
            0.5f * w < prev.box.right - sp.box.left) {
            continue;
        }
        sp.source_index = prev.source_index;
        s.chars.insert(s.chars.begin() + static_cast<std::ptrdiff_t>(best_pos), sp);
        s.bbox.union_rect(sp.box, false);
    }
}

std::vector<TextSpan> Extractor::run(std::vector<const PdfTextObjectFacts*>* char_objects) {
    if (char_objects) char_objects->clear();
    if (facts_.has_page) {
        area_ = transform_box(facts_.page_matrix, facts_.page_rect);
    } else {
        area_ = {0.0f, 0.0f, facts_.page_width, facts_.page_height};
    }
    spans_ = selection_spans();
    if (facts_.chars.empty()) return std::move(spans_);
    build_records();
    if (char_objects) {
        char_objects->resize(e_.size());
        for (size_t i = 0; i < e_.size(); ++i) (*char_objects)[i] = e_[i].object();
    }
    hide_stacked_copies();
    mark_overlapped_spaces();
    used_.assign(e_.size(), 0);
    span_of_char_.assign(e_.size(), -1);
    span_last_index_.assign(spans_.size(), -1);
    fill_rectangles();
    place_leftovers();
    cut_object_pieces();
    keep_inside_page();
    add_whitespace_object_spaces();
    for (auto& s : spans_) {
        if (s.is_recognised_text()) s.style.horizontal_scale = 100;
    }
    finish_page_spans(spans_);
    return std::move(spans_);
}

// A box measured on the axes of a line: `along` the writing direction and `across` it (both as
// lo..hi intervals, growing the way the line reads and downwards from its baseline). Upright text
// gives the page box itself; text turned by a quarter turn swaps the axes, so the tests below hold
// for rotated lines too.
struct LineBox {
    float along_lo, along_hi, across_lo, across_hi;
};

LineBox line_box(const Rect& r, float cs, float sn) {
    // direction of the line on the page (y down): (cs, sn); across it, downwards: (-sn, cs)
    const float xs[2] = {r.left, r.right}, ys[2] = {r.top, r.bottom};
    LineBox b{INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (float x : xs) {
        for (float y : ys) {
            const float a = x * cs + y * sn, c = y * cs - x * sn;
            b.along_lo = std::min(b.along_lo, a);
            b.along_hi = std::max(b.along_hi, a);
            b.across_lo = std::min(b.across_lo, c);
            b.across_hi = std::max(b.across_hi, c);
        }
    }
    return b;
}

// Spaces that the text layer squeezed between touching glyphs, judged along the line's own
// direction (a made-up space of a line running up the page has no width across the page).
void remove_squeezed_spaces(TextSpan& s) {
    if (s.chars.size() <= 2) return;
    const auto& ch = s.chars;
    std::vector<char> remove(ch.size(), 0);
    bool any = false;
    const bool upright = std::fabs(s.angle) < olvan::common::kAngleTolerance;
    const float cs = upright ? 1.0f : std::cos(s.angle), sn = upright ? 0.0f : std::sin(s.angle);
    for (size_t k = 0; k < ch.size(); ++k) {
        const Char& c = ch[k];
        if (!is_ws(static_cast<uint32_t>(c.unicode)) || c.descent != 0.0f) continue;
        const Char* p = nullptr;
        const Char* q = nullptr;
        for (size_t j = k; j-- > 0;) {
            if (!is_ws(static_cast<uint32_t>(ch[j].unicode))) {
                p = &ch[j];
                break;
            }
        }
        for (size_t j = k + 1; j < ch.size(); ++j) {
            if (!is_ws(static_cast<uint32_t>(ch[j].unicode))) {
                q = &ch[j];
                break;
            }
        }
        if (!p || !q) continue;
        const LineBox pb = line_box(p->box, cs, sn), qb = line_box(q->box, cs, sn), cb = line_box(c.box, cs, sn);
        const float h = std::max({qb.across_hi - qb.across_lo, pb.across_hi - pb.across_lo, 0.001f});
        const float tol = 0.25f * h;
        const float limit = std::max(0.2f * h, 1.5f);
        const bool apart = pb.across_hi < qb.across_lo - tol || qb.across_hi < pb.across_lo - tol;
        bool drop = false;
        if (!apart && is_cjk_char(static_cast<uint32_t>(p->unicode)) &&
            is_cjk_char(static_cast<uint32_t>(q->unicode)) && std::max(qb.along_lo - pb.along_hi, 0.0f) <= limit) {
            drop = true;
        } else {
            const bool outside = cb.across_hi < std::min(pb.across_lo, qb.across_lo) - tol ||
                                 cb.across_lo > std::max(pb.across_hi, qb.across_hi) + tol;
            bool overlapping = false;
            // The next glyph starts where its pen position is when its ink reaches further back
            // (an italic f or j hangs under the space before it): that overhang does not squeeze
            // the space out ("th ff" in italics read "thff").
            float q_lo = qb.along_lo;
            const float q_pen = q->origin.x * cs + q->origin.y * sn;
            if (std::isfinite(q_pen) && q_pen > q_lo && q_pen < qb.along_hi) q_lo = q_pen;
            if (cb.along_lo + 0.5f < pb.along_hi || q_lo + 0.5f < cb.along_hi) {
                const float over =
                    std::max(std::max(pb.along_hi - cb.along_lo, 0.0f), std::max(cb.along_hi - q_lo, 0.0f));
                overlapping = over / std::max(cb.along_hi - cb.along_lo, 0.001f) >= 0.5f;
            }
            drop = outside || overlapping;
        }
        if (drop) {
            remove[k] = 1;
            any = true;
        }
    }
    if (!any) return;
    std::vector<Char> kept;
    kept.reserve(ch.size());
    for (size_t k = 0; k < ch.size(); ++k) {
        if (!remove[k]) kept.push_back(ch[k]);
    }
    s.chars = std::move(kept);
    s.bbox = union_of_chars(s.chars);
}

bool whitespace_only(const TextSpan& s) {
    for (const auto& c : s.chars) {
        if (c.unicode != 0x09 && c.unicode != 0x0A && c.unicode != 0x0D && c.unicode != 0x20) return false;
    }
    return true;
}

// A span of blanks only joins the span the text layer read just before it (the one whose last char
// comes latest before the blanks' first, the earliest such span on a tie) when the span read just
// after them (the one whose first char comes soonest after the blanks' last) lies on that line, to
// the right. The spans that may take part are indexed by where their chars start and end, so a
// page of many spans does not compare every span with every other.
void join_whitespace_spans(std::vector<TextSpan>& spans) {
    const auto index_range = [](const TextSpan& s) {
        int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
        for (const auto& c : s.chars) {
            lo = std::min(lo, c.source_index);
            hi = std::max(hi, c.source_index);
        }
        return std::pair{lo, hi};
    };
    const auto blanks = [](const TextSpan& s) { return !s.chars.empty() && whitespace_only(s) && s.bbox.is_valid(); };
    if (std::none_of(spans.begin(), spans.end(), blanks)) return;
    // The spans that are not all blanks: by their first index (fixed), and by their last (which
    // grows when a span takes blanks).
    std::vector<std::pair<int, int>> by_first;  // (first index, span)
    std::set<std::pair<int, int>> by_last;      // (last index, span)
    std::vector<int> last_of(spans.size(), 0);
    for (size_t oi = 0; oi < spans.size(); ++oi) {
        const TextSpan& o = spans[oi];
        if (o.chars.empty() || whitespace_only(o) || !o.bbox.is_valid()) continue;
        const auto [lo, hi] = index_range(o);
        by_first.emplace_back(lo, static_cast<int>(oi));
        by_last.emplace(hi, static_cast<int>(oi));
        last_of[oi] = hi;
    }
    if (by_first.empty()) return;
    std::sort(by_first.begin(), by_first.end());
    for (size_t ui = 0; ui < spans.size(); ++ui) {
        TextSpan& u = spans[ui];
        if (!blanks(u)) continue;
        const auto [lo, hi] = index_range(u);
        // The latest last index before lo, and of the spans that end there the earliest.
        auto before = by_last.lower_bound({lo, std::numeric_limits<int>::min()});
        if (before == by_last.begin()) continue;
        const int pred_key = std::prev(before)->first;
        const int pred = by_last.lower_bound({pred_key, std::numeric_limits<int>::min()})->second;
        // The soonest first index after hi, and of the spans that start there the earliest.
        const auto after =
            std::upper_bound(by_first.begin(), by_first.end(), std::pair{hi, std::numeric_limits<int>::max()});
        if (after == by_first.end()) continue;
        const int succ = after->second;
        TextSpan& p = spans[static_cast<size_t>(pred)];
        const TextSpan& q = spans[static_cast<size_t>(succ)];
        if (!same_line(p.bbox, q.bbox, true) || !(p.bbox.right <= q.bbox.left)) continue;
        p.chars.insert(p.chars.end(), u.chars.begin(), u.chars.end());
        p.char_count = static_cast<int32_t>(p.chars.size());
        PDFUtils::set_span_text(p);
        u.chars.clear();
        const int grown = std::max(last_of[static_cast<size_t>(pred)], hi);
        if (grown != last_of[static_cast<size_t>(pred)]) {
            by_last.erase({last_of[static_cast<size_t>(pred)], pred});
            by_last.emplace(grown, pred);
            last_of[static_cast<size_t>(pred)] = grown;
        }
    }
}

bool blank_span(const TextSpan& s) {
    for (const auto& c : s.chars) {
        const bool blank =
            c.unicode == 0x09 || c.unicode == 0x0A || c.unicode == 0x0D || (c.unicode == 0x20 && c.descent == 0.0f);
        if (!blank) return false;
    }
    return true;
}

TextSpan piece_of(const TextSpan& S, std::vector<Char>&& chars) {
    TextSpan p;
    p.chars = std::move(chars);
    p.style = S.style;
    p.source_font_identity = S.source_font_identity;
    p.source_horizontal_scale = S.source_horizontal_scale;
    p.source_font_size = S.source_font_size;
    p.angle = S.angle;
    p.direction = S.direction;
    clean(p);
    p.first_source_index = p.chars.empty() ? -1 : p.chars.front().source_index;
    return p;
}

void split_gaps_and_hyphens(std::vector<TextSpan>& spans) {
    std::vector<TextSpan> collected;
    for (TextSpan& S : spans) {
        if (S.has_unmapped_glyphs || S.chars.size() < 2) continue;
        std::vector<TextSpan> pieces;
        size_t cut = S.chars.size();  // chars from `cut` on move into pieces
        if (std::fabs(S.angle) < olvan::common::kAngleTolerance) {
            std::vector<Char> current;
            bool open = false;
            for (size_t k = 0; k + 1 < S.chars.size(); ++k) {
                if (open) current.push_back(S.chars[k]);
                if (S.chars[k].box.right + 10.0f < S.chars[k + 1].box.left) {
                    if (!open) {
                        open = true;
                        cut = k + 1;
                    } else {
                        pieces.push_back(piece_of(S, std::move(current)));
                        current.clear();
                    }
                }
            }
            if (open) {
                current.push_back(S.chars.back());
                pieces.push_back(piece_of(S, std::move(current)));
            }
        }
        TextSpan hyphen;
        if ((pieces.empty() || pieces.back().chars.empty())) {
            if (cut == S.chars.size() && S.chars.back().is_generated_hyphen) {
                hyphen = split_hyphen(S);
            }
        } else if (pieces.back().chars.back().is_generated_hyphen) {
            hyphen = split_hyphen(pieces.back());
            PDFUtils::set_span_text(pieces.back());
        }
        if (cut < S.chars.size()) {
            S.chars.erase(S.chars.begin() + static_cast<std::ptrdiff_t>(cut), S.chars.end());
            S.bbox = union_of_chars(S.chars);
            S.char_count = static_cast<int32_t>(S.chars.size());
        }
        for (auto& p : pieces) collected.push_back(std::move(p));
        if (hyphen.style.is_line_end_hyphen) collected.push_back(std::move(hyphen));
    }
    spans.reserve(spans.size() + collected.size());
    for (auto& p : collected) spans.push_back(std::move(p));
}

void resolve_overlaps(std::vector<TextSpan>& spans) {
    // The boxes and turns side by side: a line of many runs compares each with every other.
    std::vector<Rect> boxes(spans.size());
    std::vector<float> angles(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        boxes[i] = spans[i].bbox;
        angles[i] = spans[i].angle;
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        for (size_t j = i + 1; j < spans.size(); ++j) {
            Rect& a = boxes[i];
            Rect& b = boxes[j];
            if (b.top > a.bottom) break;
            // (The cheaper tests first: most runs of a line stand beside one another, which the
            // first test, met by every pair that overlaps, already tells.)
            if (!(a.right >= b.left && b.right >= a.left)) continue;
            if (!overlap_x(a, b) || angles[i] != angles[j] || !same_line(a, b, true)) continue;
            const auto centre_in = [](const Rect& inner, const Rect& outer) {
                const float cx = inner.center_x(), cy = inner.center_y();
                return cx >= outer.left && cx <= outer.right && cy >= outer.top && cy <= outer.bottom;
            };
            if (centre_in(b, a) || centre_in(a, b)) {
                const float wa = a.right - a.left, wb = b.right - b.left;
                if (wa >= 15.0f && wb >= 15.0f) {
                    const std::wstring ta = span_visible_text(spans[i]);
                    if (!ta.empty() && ta == span_visible_text(spans[j])) {
                        if (wa <= wb) {
                            b.union_rect(a, false);
                            a = Rect{};
                        } else {
                            a.union_rect(b, false);
                            b = Rect{};
                        }
                    }
                }
                continue;
            }
            // Trim A to abut B, but never so far that A's box (and with it its chars) vanishes.
            Rect trimmed = a;
            if (b.left <= a.left)
                trimmed.left = b.right;
            else
                trimmed.right = b.left;
            if (trimmed.is_valid()) a = trimmed;
        }
    }
    for (size_t i = 0; i < spans.size(); ++i) spans[i].bbox = boxes[i];
}

}  // namespace

namespace {

void apply_char_style(const PdfTextPageFacts& facts, int index, Style& style, const FontNameStyle& names) {
    if (index < 0 || static_cast<size_t>(index) >= facts.chars.size()) return;
    const PdfCharInfo& info = facts.chars[static_cast<size_t>(index)];
    const PdfTextObjectFacts* obj = info.text_object;
    const float a = info.matrix.a, b = info.matrix.b, c = info.matrix.c, d = info.matrix.d;
    if (std::fabs(b + c) > 0.001f) style.italic = true;
    style.font_size = PDFUtils::get_font_size(info);

    if (obj && obj->has_fill_color) {
        const auto channel = [](float v) {
            if (v <= 0.0f) return 0;
            if (v >= 1.0f) return 255;
            return static_cast<int>(v * 255.0f + 0.5f);
        };
        style.text_color.r = channel(obj->fill_rgb[0]);
        style.text_color.g = channel(obj->fill_rgb[1]);
        style.text_color.b = channel(obj->fill_rgb[2]);
        style.text_color.a = std::min(255, static_cast<int>(obj->fill_alpha * 255.0f + 0.5f));
    } else if (info.has_fill) {
        style.text_color = {info.fill_r, info.fill_g, info.fill_b, info.fill_a};
    } else {
        style.text_color = {0, 0, 0, 255};
    }

    const PdfFontFacts* font = obj ? obj->font : nullptr;
    if (!names.style_name.empty() && style.font_size > 0.5f) style.font_name = names.style_name;

    const int mode = obj ? obj->render_mode : 0;
    if ((font && font->face_italic) || names.italic) style.italic = true;
    if ((font && font->face_bold && !names.explicit_non_bold) || mode == 2 || names.bold) style.bold = true;
    const double ratio = std::hypot(static_cast<double>(a), static_cast<double>(c)) /
                         std::hypot(static_cast<double>(b), static_cast<double>(d));
    // A degenerate matrix can make the ratio arbitrarily large: the scale saturates.
    style.horizontal_scale =
        (std::isfinite(ratio) && ratio > 0.0) ? static_cast<int32_t>(saturating_round(ratio * 100.0, 1e9, 100)) : 100;
}

}  // namespace

void update_text_style(const PdfTextPageFacts& facts, int index, Style& style) {
    if (index < 0 || static_cast<size_t>(index) >= facts.chars.size()) return;
    const PdfTextObjectFacts* obj = facts.chars[static_cast<size_t>(index)].text_object;
    apply_char_style(facts, index, style, font_name_style(obj ? obj->font : nullptr));
}

TextSpan split_hyphen(TextSpan& span) {
    TextSpan result;
    if (span.chars.size() < 2 || !span.chars.back().is_generated_hyphen) return result;
    result.chars.push_back(span.chars.back());
    result.style = span.style;
    result.style.is_line_end_hyphen = true;
    result.source_font_identity = span.source_font_identity;
    result.source_horizontal_scale = span.source_horizontal_scale;
    result.source_font_size = span.source_font_size;
    result.angle = span.angle;
    result.direction = span.direction;
    clean(result);
    PDFUtils::set_span_text(result);
    result.first_source_index = result.chars.front().source_index;
    span.chars.pop_back();
    span.bbox = union_of_chars(span.chars);
    span.char_count = static_cast<int32_t>(span.chars.size());
    PDFUtils::set_span_text(span);
    return result;
}

void sort_spans(std::vector<TextSpan>& spans) {
    olvan::common::safe_stable_sort(spans, [](const TextSpan& a, const TextSpan& b) {
        if (same_line(a.bbox, b.bbox, true)) return a.bbox.left < b.bbox.left;
        return a.bbox.top < b.bbox.top;
    });
}

// A made-up space that ends a span, no wider than the last glyph's advance reaches past its
// ink, stood for the gap to the object the text layer met next, which may lie far along the
// line. When a glyph drawn at another time starts right where that advance ends (well under the
// 0.15 em that is never a word space), the gap is filled and the space would split a word
// ("\\cmd{ \u27E8arg\u27E9}" for "\\cmd{\u27E8arg\u27E9}"). Upright lines only.
void remove_spaces_filled_later(std::vector<TextSpan>& spans) {
    struct Start {
        float x, y, size;
    };
    std::vector<Start> starts;  // where the upright spans' first glyphs start, by baseline
    for (const auto& s : spans) {
        if (!same_angle(s.angle, 0.0f)) continue;
        for (const auto& c : s.chars) {
            if (is_ws(static_cast<uint32_t>(c.unicode)) || c.unicode == 0) continue;
            const float size = s.style.font_size > 0.0f ? s.style.font_size : c.box.bottom - c.box.top;
            if (std::isfinite(c.origin.x) && std::isfinite(c.origin.y))
                starts.push_back({c.origin.x, c.origin.y, size});
            break;
        }
    }
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.y < b.y; });
    for (auto& s : spans) {
        if (s.chars.size() < 2 || !same_angle(s.angle, 0.0f)) continue;
        const Char& sp = s.chars.back();
        if (!sp.is_generated_space || sp.unicode != 0x20) continue;
        const float size = s.style.font_size;
        if (!(size > 0.0f) || !std::isfinite(sp.box.right) || !std::isfinite(sp.origin.y)) continue;
        // the space reaches from the last glyph's ink to where its advance ends, where the gap
        // it stands for starts
        if (sp.box.right - sp.box.left >= 0.15f * size) continue;
        const float x = sp.box.right, y = sp.origin.y;
        bool filled = false;
        auto it = std::lower_bound(starts.begin(), starts.end(), y - 0.25f * size,
                                   [](const Start& a, float v) { return a.y < v; });
        for (; it != starts.end() && it->y < y + 0.25f * size && !filled; ++it) {
            const float em = std::max(size, it->size);
            filled = it->x > x - 0.1f * em && it->x < x + 0.08f * em;
        }
        if (!filled) continue;
        s.chars.pop_back();
        s.bbox = union_of_chars(s.chars);
    }
}

void finish_page_spans(std::vector<TextSpan>& spans) {
    for (auto& s : spans) remove_squeezed_spaces(s);
    remove_spaces_filled_later(spans);
    join_whitespace_spans(spans);
    spans.erase(std::remove_if(spans.begin(), spans.end(), blank_span), spans.end());
    for (auto& s : spans) {
        for (auto& c : s.chars) {
            if (c.unicode == 0x09) c.unicode = 0x20;
        }
        if (s.chars.size() == 1 && (s.chars[0].unicode == 0x201C || s.chars[0].unicode == 0x201D)) {
            s.bbox.bottom += 0.5f * s.style.font_size;
        }
    }
    split_gaps_and_hyphens(spans);
    sort_spans(spans);
    resolve_overlaps(spans);
    spans.erase(std::remove_if(spans.begin(), spans.end(), [](const TextSpan& s) { return !s.bbox.is_valid(); }),
                spans.end());
    compose_page_accents(spans);
    for (auto& s : spans) {
        s.char_count = static_cast<int32_t>(s.chars.size());
        PDFUtils::set_span_text(s);
    }
}

std::vector<TextSpan> extract_page_text(const PdfTextPageFacts& facts, const PageFontLookup& page_fonts,
                                        std::vector<const PdfTextObjectFacts*>* char_objects) {
    Extractor extractor(facts, page_fonts);
    return extractor.run(char_objects);
}

}  // namespace quarnel::base
