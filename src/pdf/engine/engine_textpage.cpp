// The char model of the text page, built over the glyphs the scan recorded: objects of one line
// ordered by position, duplicate (overprinted) text dropped, generated spaces and line breaks,
// line-end hyphens, ligature pieces, selection rectangles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "pdf/engine/engine_internal.h"

namespace quarnel::engine {
namespace detail {
namespace {

constexpr float kSizeEpsilon = 0.01f;

bool is_space(std::uint32_t u) { return u == 0x20; }
bool is_hyphen_code(std::uint32_t u) { return u == 0x2D || u == 0xAD; }
bool is_alpha(std::uint32_t u) { return u < 0x10000 && std::iswalpha(static_cast<wint_t>(u)); }
bool is_alnum(std::uint32_t u) { return u < 0x10000 && std::iswalnum(static_cast<wint_t>(u)); }

// The glyphs a leader is drawn with: full stops, middle dots and bullets.
bool is_leader_dot(std::uint32_t u) {
    return u == 0x2E || u == 0xB7 || u == 0x2022 || u == 0x2024 || u == 0x2026 || u == 0x2219 || u == 0x22C5;
}

// The widest kern a font without a space glyph sets between two glyphs of one word, in
// thousandths of an em (a move just above it is a word space).
constexpr float kLargestKern = 151.0f;

float normalize_threshold(float t, float t1, float t2, float t3) {
    if (t < t1) return t / 2;
    if (t < t2) return t / 4;
    if (t < t3) return t / 5;
    return t / 6;
}

// Point in the text space of a char (its matrix without size): x along the baseline.
Point to_text_space(const TextChar& ref, Point user) {
    Matrix inv = ref.matrix.inverted();
    return inv.apply(user);
}

// Length of the matrix's baseline (an upright baseline, nearly every glyph's, is its own length).
double baseline_length(const Matrix& m) { return m.b == 0 ? std::fabs(m.a) : std::hypot(m.a, m.b); }

// Scale of the matrix along its baseline.
double x_scale(const Matrix& m) {
    double s = baseline_length(m);
    return s > 0 ? s : 1;
}

// The chars an object keeps: most objects keep the scan's run of chars as it is and see it in
// place; one whose chars the model changed (an actual text, a copy dropped) holds its own.
struct ObjChars {
    int object;
    std::span<const TextChar> chars;  // into the scan's chars or into `own`
    std::vector<TextChar> own;
};

// Advance of a char in 1/1000 em.
float width_em(const TextChar& c) {
    float size = std::fabs(c.font_size);
    return size > 0 ? c.advance / size * 1000.0f : 0;
}

bool same_text_object(const ObjChars& a, const ObjChars& b, const TextPage& page) {
    if (a.chars.size() != b.chars.size() || a.chars.empty()) return false;
    const TextObject& oa = page.objects[static_cast<std::size_t>(a.object)];
    const TextObject& ob = page.objects[static_cast<std::size_t>(b.object)];
    if (oa.font_size != ob.font_size || oa.font != ob.font) return false;
    for (std::size_t i = 0; i < a.chars.size(); ++i)
        if (a.chars[i].char_code != b.chars[i].char_code) return false;
    Rect inter = oa.box.intersected(ob.box);
    if (inter.is_empty()) return false;
    double dx = std::fabs(a.chars[0].origin.x - b.chars[0].origin.x);
    double dy = std::fabs(a.chars[0].origin.y - b.chars[0].origin.y);
    double char_w = a.chars[0].advance;
    double max_size = std::max({oa.box.height(), oa.box.width(), double(std::fabs(oa.font_size))});
    return dx <= 0.9 * char_w && dy <= max_size / 8;
}

// Glyphs painted again over a glyph of another text object (a page of two versions of one
// document laid over each other, a block of text drawn twice by the producer): the same code
// point of a font of the same name (subsets of one face embedded twice count as one), the same
// size and direction, its origin within a twentieth of the size of the other's. Fonts of other
// names may draw other pictures for one code (the layers of a chart set in symbol fonts). A reader sees one glyph
// there; the copy painted last stays, as it is the one on top (with its colour), unless it cannot be seen itself
// (invisible render mode, transparent fill, clipped away), when the earlier copies stay as they are. Glyphs of one text
// object are left to the finer tests of the line (overstruck letters, fake bold). True marks a dropped glyph.
std::vector<char> overprinted_glyphs(const std::vector<TextChar>& raw, const TextPage& page) {
    std::vector<char> dropped(raw.size(), 0);
    if (raw.size() < 2 || raw.size() >= std::numeric_limits<std::uint32_t>::max()) return dropped;
    constexpr double kCell = 2.0;          // points: the grid the glyph origins are found by
    constexpr double kMaxReach = 8.0;      // points: the farthest a copy is looked for
    constexpr double kShareOfSize = 0.05;  // origins this close, as a share of the size, coincide
    constexpr double kFar = 1e7;           // origins beyond are never compared
    struct Glyph {
        double size = 0;        // along the baseline
        double scale = 0;       // of the char's matrix along the baseline
        double dx = 0, dy = 0;  // baseline direction (of the glyphs compared)
    };
    const auto object_of = [&page](const TextChar& c) -> const TextObject* {
        if (c.text_object < 0 || static_cast<std::size_t>(c.text_object) >= page.objects.size()) return nullptr;
        return &page.objects[static_cast<std::size_t>(c.text_object)];
    };
    const auto comparable = [&](const TextChar& c, Glyph& g) {
        if (c.type != CharType::Normal || c.unicode <= 0x20 || object_of(c) == nullptr) return false;
        if (!std::isfinite(c.origin.x) || !std::isfinite(c.origin.y) || std::fabs(c.origin.x) > kFar ||
            std::fabs(c.origin.y) > kFar)
            return false;
        const double scale = baseline_length(c.matrix);
        g.size = std::fabs(static_cast<double>(c.font_size)) * scale;
        if (!std::isfinite(g.size) || !(g.size > 0) || !(scale > 0)) return false;
        g.scale = scale;
        return true;
    };
    // A copy that shows: painted in a visible mode with some fill or stroke, not clipped away.
    const auto shows = [&](const TextChar& c) {
        if (!c.visible()) return false;
        const TextObject* o = object_of(c);
        if (o->fill_alpha <= 0 && o->stroke_alpha <= 0) return false;
        return !o->has_clip || !o->clip_box.intersected(c.box.is_empty() ? o->box : c.box).is_empty();
    };
    // The face's name without a subset prefix ("ABCDEF+"); none for a Type 3 font, whose name
    // (when it has one) names no pictures of its glyphs.
    std::vector<std::string> faces(page.fonts.size());
    for (std::size_t f = 0; f < page.fonts.size(); ++f) {
        if (page.fonts[f].type3) continue;
        const std::string& name = page.fonts[f].base_name;
        const std::size_t plus = name.find('+');
        faces[f] = plus == 6 ? name.substr(plus + 1) : name;
    }
    // Glyphs of one face; fonts without a face name only of one font.
    const auto same_face = [&faces](const TextChar& a, const TextChar& b) {
        const auto known = [&faces](int f) { return f >= 0 && static_cast<std::size_t>(f) < faces.size(); };
        if (!known(a.font) || !known(b.font)) return false;
        if (a.font == b.font) return true;
        const std::string& name = faces[static_cast<std::size_t>(a.font)];
        return !name.empty() && name == faces[static_cast<std::size_t>(b.font)];
    };
    // The cells are kept per face as well: a copy is looked for among the glyphs of its own face
    // only, so thousands of glyphs at one place whose faces differ (fonts without a name are each
    // a face of their own) are not all compared with each other.
    std::vector<long> face_ids(page.fonts.size());
    {
        std::unordered_map<std::string, long> named;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            if (faces[f].empty()) {
                face_ids[f] = static_cast<long>(f);
            } else {
                face_ids[f] = named.emplace(faces[f], static_cast<long>(faces.size() + named.size())).first->second;
            }
        }
    }
    const auto known_face = [&face_ids](const TextChar& c) {
        return c.font >= 0 && static_cast<std::size_t>(c.font) < face_ids.size();
    };
    const auto key = [&face_ids](const TextChar& c, long cx, long cy) {
        std::uint64_t h = c.unicode;
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(face_ids[static_cast<std::size_t>(c.font)]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(cx);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(cy);
        return h;
    };
    // The cell of a coordinate (origins are finite and within kFar, so the cast cannot overflow).
    const auto cell_of = [](double v) {
        const long i = static_cast<long>(v);
        return static_cast<double>(i) > v ? i - 1 : i;
    };
    // The glyphs that take part, and for each text object the box of their origins and the
    // farthest any of them looks for a copy.
    std::vector<Glyph> glyphs(raw.size());
    std::vector<char> takes_part(raw.size(), 0);
    struct Extent {
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        double reach = 0;
    };
    std::vector<Extent> extents(page.objects.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const TextChar& c = raw[i];
        if (!comparable(c, glyphs[i]) || !known_face(c)) continue;
        takes_part[i] = 1;
        Extent& e = extents[static_cast<std::size_t>(c.text_object)];
        e.x0 = std::min(e.x0, c.origin.x);
        e.y0 = std::min(e.y0, c.origin.y);
        e.x1 = std::max(e.x1, c.origin.x);
        e.y1 = std::max(e.y1, c.origin.y);
        e.reach = std::max(e.reach, std::min(kMaxReach, kShareOfSize * glyphs[i].size));
    }
    // A glyph is compared only with the glyphs of other objects whose origins lie within its
    // reach: an object whose grown box of origins meets no other object's has no copy and is the
    // copy of none (the lines of a page seldom come that close), and is left out. (A little more
    // than the reach, against the rounding of the sums; a page of too many objects that meet
    // leaves none out.)
    std::vector<char> meets(page.objects.size(), 0);
    {
        // The grown boxes by rows of the page (a line's box of origins is about as high as the
        // reach, so it lies in one row or two) and, in a row, from left to right: a box meets
        // only boxes that start before it ends in a row of its own.
        struct Grown {
            double x0, y0, x1, y1;
            std::size_t object;
        };
        struct InRow {
            long row;
            std::uint32_t box;
        };
        constexpr double kRow = 8.0;     // points
        constexpr long kMostRows = 256;  // per box: a taller one (a long vertical line) searches all
        std::vector<Grown> grown;
        std::vector<InRow> rows;
        grown.reserve(page.objects.size());
        rows.reserve(2 * page.objects.size());
        bool all = false;
        for (std::size_t o = 0; o < extents.size() && !all; ++o) {
            const Extent& e = extents[o];
            if (!(e.x0 <= e.x1)) continue;
            const double r = e.reach * (1 + 1e-6) + 1e-6;
            grown.push_back({e.x0 - r, e.y0 - r, e.x1 + r, e.y1 + r, o});
            const long first = cell_of(grown.back().y0 / kRow), last = cell_of(grown.back().y1 / kRow);
            if (last - first >= kMostRows) all = true;
            for (long row = first; row <= last && !all; ++row)
                rows.push_back({row, static_cast<std::uint32_t>(grown.size() - 1)});
        }
        std::sort(rows.begin(), rows.end(), [&grown](const InRow& a, const InRow& b) {
            return a.row != b.row ? a.row < b.row : grown[a.box].x0 < grown[b.box].x0;
        });
        std::size_t budget = 64 * rows.size() + 1024;
        for (std::size_t a = 0; a < rows.size() && !all; ++a) {
            const Grown& ga = grown[rows[a].box];
            for (std::size_t b = a + 1; b < rows.size() && rows[b].row == rows[a].row; ++b) {
                const Grown& gb = grown[rows[b].box];
                if (gb.x0 > ga.x1) break;
                if (budget-- == 0) {
                    all = true;
                    break;
                }
                if (gb.y0 <= ga.y1 && ga.y0 <= gb.y1) meets[ga.object] = meets[gb.object] = 1;
            }
        }
        if (all) std::fill(meets.begin(), meets.end(), 1);
    }
    std::size_t compared = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (takes_part[i] && !meets[static_cast<std::size_t>(raw[i].text_object)]) takes_part[i] = 0;
        compared += takes_part[i] ? 1 : 0;
    }
    if (compared < 2) return dropped;
    // Glyphs that show, by cell: the last one put into a cell, and from each glyph the one put
    // into its cell before it (a chain per cell instead of a list of its own).
    // The cells sit in one open table of at least twice as many slots as there are glyphs compared.
    constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);  // (a page holds far fewer chars)
    std::size_t slots = 16;
    while (slots < 2 * compared) slots <<= 1;
    std::vector<std::uint64_t> cell_keys(slots, 0);
    std::vector<std::uint32_t> cell_last(slots, kNone);
    const auto slot_of = [&](std::uint64_t k) {
        std::size_t at = static_cast<std::size_t>((k ^ (k >> 31)) * 0xBF58476D1CE4E5B9ull) & (slots - 1);
        while (cell_last[at] != kNone && cell_keys[at] != k) at = (at + 1) & (slots - 1);
        return at;
    };
    std::vector<std::uint32_t> shown_before(raw.size(), kNone);
    for (std::size_t i = raw.size(); i-- > 0;) {
        if (!takes_part[i]) continue;
        const TextChar& c = raw[i];
        Glyph& g = glyphs[i];
        g.dx = c.matrix.a / g.scale;
        g.dy = c.matrix.b / g.scale;
        const double reach = std::min(kMaxReach, kShareOfSize * g.size);
        const long x0 = cell_of((c.origin.x - reach) / kCell);
        const long x1 = cell_of((c.origin.x + reach) / kCell);
        const long y0 = cell_of((c.origin.y - reach) / kCell);
        const long y1 = cell_of((c.origin.y + reach) / kCell);
        bool covered = false;
        for (long cx = x0; cx <= x1 && !covered; ++cx) {
            for (long cy = y0; cy <= y1 && !covered; ++cy) {
                for (std::uint32_t j = cell_last[slot_of(key(c, cx, cy))]; j != kNone; j = shown_before[j]) {
                    const TextChar& k = raw[j];
                    const Glyph& h = glyphs[j];
                    if (k.unicode != c.unicode || k.text_object == c.text_object) continue;
                    if (!same_face(k, c)) continue;
                    if (std::fabs(h.size - g.size) > 0.02 * g.size || h.dx * g.dx + h.dy * g.dy < 0.999) continue;
                    if (std::fabs(k.origin.x - c.origin.x) > reach || std::fabs(k.origin.y - c.origin.y) > reach)
                        continue;
                    covered = true;
                    break;
                }
            }
        }
        if (covered) {
            dropped[i] = 1;
            continue;
        }
        if (!shows(c)) continue;
        const long cx = cell_of(c.origin.x / kCell);
        const long cy = cell_of(c.origin.y / kCell);
        const std::uint64_t k = key(c, cx, cy);
        const std::size_t at = slot_of(k);
        cell_keys[at] = k;
        shown_before[i] = cell_last[at];
        cell_last[at] = static_cast<std::uint32_t>(i);
    }
    return dropped;
}

// Hands `emit` the char, or the letters of a ligature glyph as pieces of it.
template <typename Emit>
void expand_ligature(const TextChar& c, Emit&& emit) {
    static const char32_t* kMap[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"\u017Ft", U"st"};
    if (c.unicode >= 0xFB00 && c.unicode <= 0xFB06 && c.type != CharType::NoUnicode) {
        for (const char32_t* p = kMap[c.unicode - 0xFB00]; *p; ++p) {
            TextChar piece = c;
            piece.unicode = *p;
            piece.type = CharType::Piece;
            emit(piece);
        }
        return;
    }
    emit(c);
}

TextChar generated(std::uint32_t u, const TextChar& prev, Point origin) {
    TextChar g;
    g.type = CharType::Generated;
    g.unicode = u;
    g.char_code = kNoCharCode;
    g.origin = origin;
    g.box = Rect{origin.x, origin.y, origin.x, origin.y};
    g.loose_box = g.box;
    g.matrix = prev.matrix;
    g.font_size = prev.font_size;
    g.font = prev.font;
    g.fill = prev.fill;
    g.stroke = prev.stroke;
    g.render_mode = prev.render_mode;
    g.text_object = prev.text_object;
    return g;
}

enum class Join { None, Space, LineBreak, Hyphen };

// Unit vector of a char's baseline in user space.
Point baseline_direction(const Matrix& m) {
    double s = std::hypot(m.a, m.b);
    if (!(s > 0)) return {1, 0};
    return {m.a / s, m.b / s};
}

double horizontal_scale_of(const TextChar& c, const TextPage& page) {
    if (c.text_object < 0 || static_cast<std::size_t>(c.text_object) >= page.objects.size()) return 1;
    double h = page.objects[static_cast<std::size_t>(c.text_object)].horizontal_scale;
    return std::isfinite(h) && h > 0 ? h : 1;
}

// The origin advanced along the baseline. The advance is a text-space length (font size and
// horizontal scaling applied); the char's matrix carries, beside the direction, the horizontal
// scaling and the scale of the text matrix and the page's transformation, so the advance on the
// page is the advance times that matrix's scale without the horizontal scaling. Text drawn at
// half size (a slide placed on a handout) thus ends where its glyph ends, not an advance later.
Point end_of(const TextChar& c, const TextPage& page) {
    const double s = x_scale(c.matrix);
    const double h = c.vertical_writing ? 1.0 : horizontal_scale_of(c, page);
    const double length = c.advance * s / h;
    return {c.origin.x + c.matrix.a / s * length, c.origin.y + c.matrix.b / s * length};
}

// Whether the glyph `c` of object `o` starts a new word inside its showing operator. Only the
// operator's own positioning counts (a TJ number before the glyph and the char spacing), never
// the glyph's measured position: the pen of one operator moves by advances, spacing and those
// numbers alone. A per-object base spacing (the smallest spacing the operator uses anywhere) is
// taken off when char spacing is set, so evenly letter-spaced text stays one word. All lengths
// are in unscaled text space (font size applied), where horizontal scaling plays no part. The
// char spacing is the exception: the text layer scales it by the mean of the x and y units of
// the text matrix (horizontal scaling included) where the numbers and the threshold scale by the
// x unit alone, so here it counts (x unit + y unit) / (2 x unit) times; 1 for upright text
// scaled evenly at 100%.
class OperatorSpacing {
public:
    OperatorSpacing(const TextObject& o, std::span<const TextChar> chars) : o_(o) {
        size_ = std::fabs(o.font_size);
        char_space_ = o.char_space;
        if (!chars.empty() && o.char_space != 0) {
            const Matrix& m = chars.front().matrix;
            const double xu = std::hypot(m.a, m.b), yu = std::hypot(m.c, m.d);
            if (xu > 0 && std::isfinite(xu) && std::isfinite(yu))
                char_space_ = static_cast<float>(o.char_space * (xu + yu) / (2 * xu));
        }
        for (const TextChar& c : chars) {
            if (!std::isnan(c.adjust_before) && c.adjust_before < 0) moves_.push_back(-c.adjust_before);
        }
        const int items = static_cast<int>(chars.size()) + o.adjustment_count;
        if (items < 3) return;
        if (o.char_space == 0) {
            // Without char spacing, only text moved by a number before every glyph but the first is
            // letter-spaced (a listing set in fixed columns with a proportional font): its smallest
            // move, when under a seventh of an em (less than a thin space), is the base. Text with
            // numbers only between some glyphs keeps every number.
            // A row of one glyph (a dot leader) keeps its gaps.
            if (chars.size() < 3) return;
            leader_end_ = leader_end(o, chars);
            // Nearly every glyph must be moved so: a listing's line may begin with its number set
            // as one string ("13"), and a kern that pulls a pair together (the "To" of a
            // spaced-out line) is the pair's own fit. The base is then the smallest move that
            // spreads.
            float least = std::numeric_limits<float>::infinity();
            bool one_glyph = true;
            std::size_t spreading = 0;
            for (std::size_t i = 1; i < chars.size(); ++i) {
                one_glyph = one_glyph && chars[i].char_code == chars[0].char_code;
                if (std::isnan(chars[i].adjust_before)) continue;
                const float move = -size_ * chars[i].adjust_before / 1000.0f;
                if (move > 0) {
                    least = std::min(least, move);
                    ++spreading;
                }
            }
            if (spreading == 0 || 8 * spreading < 7 * (chars.size() - 1)) return;
            // Thin spaces of formulas and spaced-out letters keep their gaps.
            base_ = !one_glyph && least < 0.15f * size_ && !leader_end_ ? least : 0;
            if (base_ > 0) {
                // A line justified by its letter spacing spaces each word's letters alike but
                // unlike the next word's ("i s" at 187, "concept" at 115): a word gap is a move of
                // at least twice the middle one, not merely one above the smallest.
                std::vector<float> moves;
                moves.reserve(spreading);
                for (std::size_t i = 1; i < chars.size(); ++i) {
                    const float move = -size_ * chars[i].adjust_before / 1000.0f;
                    if (move > 0) moves.push_back(move);  // (false for a missing number)
                }
                std::nth_element(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(moves.size() / 2),
                                 moves.end());
                // (Never more than a quarter em beyond the base, the narrowest word space a
                // typesetter stretches a line to: words of one or two letters leave the middle
                // move a word gap.)
                word_move_ = std::min(2 * moves[moves.size() / 2], base_ + 0.25f * size_);
            }
            return;
        }
        // A row of one glyph spread by char spacing is a leader (a table of contents' dots): it
        // keeps its gaps, where a letter-spaced word is one word.
        bool one_glyph = chars.size() >= 3;
        for (const TextChar& c : chars) one_glyph = one_glyph && c.char_code == chars[0].char_code;
        if (one_glyph) return;
        base_ = char_space_;
        for (const TextChar& c : chars)
            if (!std::isnan(c.adjust_before)) base_ = std::min(base_, -size_ * c.adjust_before / 1000.0f + char_space_);
        if (base_ < 0 || (items == 3 && o.adjustment_count > 0)) base_ = 0;
    }
    // The glyph after a leader (a row of dots leading to a page number) that ends inside the
    // operator, or null. In a fixed-column listing the number after a glyph pads that glyph to its
    // column, so it depends on the glyph alone: after a run of one glyph it is the run's own number,
    // or that plus whole columns (a word gap), one column being the glyph's width plus its number.
    // A run of at least four dots at one spacing followed by another glyph at a number that is
    // neither is not padding but a leader, its last gap being whatever is left before the page
    // number that ends at the margin. The smallest number is then no base (the dots keep their
    // gaps), and the glyph after the leader starts a word whatever that last gap: the page number
    // is never part of the dots.
    static const TextChar* leader_end(const TextObject& o, std::span<const TextChar> chars) {
        constexpr float kTolerance = 2;  // thousandths of an em: the rounding of the numbers
        const double h = o.horizontal_scale > 0 ? o.horizontal_scale : 1;
        const float size = std::fabs(o.font_size);
        if (!(size > 0)) return nullptr;
        std::size_t start = 0;
        while (start + 4 < chars.size()) {
            const TextChar& g = chars[start];
            std::size_t end = start + 1;  // one past the run
            if (is_leader_dot(g.unicode) && chars[end].char_code == g.char_code) {
                const float spacing = -chars[end].adjust_before;
                while (end < chars.size() && chars[end].char_code == g.char_code &&
                       std::fabs(-chars[end].adjust_before - spacing) <= kTolerance)
                    ++end;
                if (end - start >= 4 && end < chars.size() && chars[end].char_code != g.char_code) {
                    const float width = static_cast<float>(std::fabs(g.advance) / h / size * 1000.0);
                    const float pitch = width + spacing;
                    const float extra = -chars[end].adjust_before - spacing;
                    const float columns = pitch > kTolerance ? std::round(extra / pitch) : 0;
                    if (extra < -kTolerance || std::fabs(extra - std::max(columns, 0.0f) * pitch) > kTolerance)
                        return &chars[end];
                }
            }
            start = std::max(end, start + 1);
        }
        return nullptr;
    }

    // `after_space`: the text so far ends with a space (an adjustment then adds nothing); `prev`
    // the glyph before `c` (word spacing follows a glyph of code 32 whatever it shows).
    bool space_before(const TextChar& c, const TextChar& prev, bool after_space) const {
        if (&c == leader_end_) return !after_space;
        float spacing = 0;
        if (!std::isnan(c.adjust_before) && !after_space) spacing = -size_ * c.adjust_before / 1000.0f;
        if (base_ > 0 && spacing < word_move_ && !(prev.char_code == 0x20 && o_.word_space != 0)) return false;
        if (prev.char_code == 0x20 && o_.word_space != 0 && !after_space) spacing += o_.word_space;
        if (o_.char_space > 0.001f)
            spacing += char_space_;
        else if (o_.char_space < -0.001f)
            spacing -= std::fabs(char_space_);
        spacing -= base_;
        if (spacing == 0) return false;
        float threshold = size_ * o_.space_width / 1000.0f;
        if (threshold > size_ / 3)
            threshold = 0;
        else
            threshold /= 2;
        if (threshold == 0) {
            const double h = o_.horizontal_scale > 0 ? o_.horizontal_scale : 1;
            const float width = size_ > 0 ? static_cast<float>(std::fabs(c.advance) / h / size_ * 1000.0) : 0.0f;
            // A font without a space glyph leaves the width of the glyph to tell, which asks
            // for as little as a tenth of an em; a lone move of up to 0.15 em (the kern between
            // the X and the 2 of the LaTeX2e logo) is still a kern, not a word space. The word
            // spaces of a tightly set line can be as narrow, but they are alike along the line.
            const float least = move_repeats(c) ? 0.0f : kLargestKern;
            threshold = std::max(normalize_threshold(width, 300, 500, 700), least) * size_ / 1000.0f;
        }
        return threshold > 0 && spacing >= threshold;
    }

private:
    // True when another glyph of the operator is moved by the same number as `c` (to the
    // rounding of the numbers): the glue of one line, not a kern.
    bool move_repeats(const TextChar& c) const {
        if (std::isnan(c.adjust_before) || !(c.adjust_before < 0)) return false;
        constexpr float kTolerance = 5;  // thousandths of an em
        const auto alike = std::count_if(moves_.begin(), moves_.end(),
                                         [&](float m) { return std::fabs(m + c.adjust_before) <= kTolerance; });
        return alike >= 2;  // the glyph's own move and another
    }

    const TextObject& o_;
    std::vector<float> moves_;  // the numbers that move glyphs apart, as positive thousandths of an em
    float size_ = 0;
    float char_space_ = 0;  // the char spacing as the threshold sees it (see above)
    float word_move_ = 0;   // letter-spaced text: the least move that can part words
    float base_ = 0;
    const TextChar* leader_end_ = nullptr;  // the glyph after a leader (see leader_end)
};

// Decides what separates two text objects (the last char emitted and the next object).
Join decide_join(std::span<const TextChar> line, const TextChar& last, const TextPage& page, const ObjChars& cur) {
    const TextChar& first = cur.chars.front();
    const Rect& prev_box = page.objects[static_cast<std::size_t>(last.text_object)].box;
    const Rect& this_box = page.objects[static_cast<std::size_t>(cur.object)].box;
    auto hyphen_before = [&]() {
        // the text so far ends (spaces aside) with a hyphen after a letter, and the new object
        // starts with a letter or digit
        int i = static_cast<int>(line.size()) - 1;
        while (i > 0 && is_space(line[static_cast<std::size_t>(i)].unicode)) --i;
        if (i < 0 || !is_hyphen_code(line[static_cast<std::size_t>(i)].unicode)) return false;
        if (i >= 1 && is_alpha(line[static_cast<std::size_t>(i - 1)].unicode) && is_alnum(first.unicode)) return true;
        return false;
    };
    // Two objects whose extents across the writing direction do not overlap lie on two lines.
    // The extents are read on the page axis across the line (text running along x or along y);
    // for slanted lines the text-space test below decides alone.
    const Point dir = baseline_direction(last.matrix);
    const bool along_x = std::fabs(dir.x) > 0.996, along_y = std::fabs(dir.y) > 0.996;
    if (along_x || along_y) {
        double p0 = along_x ? prev_box.y0 : prev_box.x0, p1 = along_x ? prev_box.y1 : prev_box.x1;
        double t0 = along_x ? this_box.y0 : this_box.x0, t1 = along_x ? this_box.y1 : this_box.x1;
        if (p1 - p0 > 4.5 && t1 - t0 > 4.5 && std::max(p0, t0) >= std::min(p1, t1))
            return hyphen_before() ? Join::Hyphen : Join::LineBreak;
    }
    float last_w = std::fabs(last.advance);
    float this_w = std::fabs(first.advance);
    float threshold = std::max(last_w, this_w) / 4;
    Point pos = to_text_space(last, first.origin);
    Point last_pos = to_text_space(last, last.origin);
    // Text space of the char matrix divides the horizontal scaling out of x; the advances keep it.
    const double hscale = horizontal_scale_of(last, page);
    double dx = (pos.x - last_pos.x) * hscale, dy = pos.y - last_pos.y;
    if ((dy > threshold * 2 || dy < threshold * -3) && (std::fabs(dy) >= 1 || std::fabs(dy) > std::fabs(dx)))
        return hyphen_before() ? Join::Hyphen : Join::LineBreak;
    if (is_space(first.unicode) || is_space(last.unicode)) return Join::None;
    float t2 = normalize_threshold(std::max(width_em(last), width_em(first)), 400, 700, 800);
    t2 *= std::max(std::fabs(last.font_size), std::fabs(first.font_size)) / 1000.0f;
    // A gap under 0.15 em is never a word space (the narrowest justified word space is about
    // 0.2 em): it is an italic correction, a kern or a bracket set close, and the quarter-width
    // rule alone would split "expr" from its closing bracket.
    t2 = std::max(t2, 0.15f * std::max(std::fabs(last.font_size), std::fabs(first.font_size)));
    if (std::fabs(dx - last_w) <= t2) return Join::None;
    double threshold_pos = t2 + last_w;
    if (std::fabs(dx) > threshold_pos) return Join::Space;
    if (dx > this_w + last_w) return Join::Space;
    return Join::None;
}

// Which way the lines of the page run, judged from how the page's own text objects cover its
// width and height: text that covers less than two line heights vertically is horizontal (and
// the other way round); otherwise the axis whose covered share is larger wins, a horizontal
// coverage above 80% deciding at once. Boxes are in user space, clipped to the page size and
// counted in whole points; the covered share is measured on the merged intervals, so the cost
// follows the number of objects, not the size of the page.
int estimate_flow(const TextPage& text, const PageGeometry& geometry, const PageObjects& objects) {
    if (objects.objects.empty()) return 0;
    constexpr double kMaxSide = 1e9;  // points; anything larger is clamped before it becomes an integer
    auto side = [&](double v) -> std::int64_t {
        if (!std::isfinite(v) || v <= 0) return 0;
        return static_cast<std::int64_t>(std::min(v, kMaxSide));
    };
    const std::int64_t width = side(geometry.width);
    const std::int64_t height = side(geometry.height);
    if (width <= 0 || height <= 0) return 0;
    using Span = std::pair<std::int64_t, std::int64_t>;
    std::vector<Span> h_spans, v_spans;
    double line_height = 0;
    std::int64_t start_h = width, end_h = 0, start_v = height, end_v = 0;
    auto clamp_to = [](double v, std::int64_t limit) {
        return static_cast<std::int64_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    for (const TextObject& o : text.objects) {
        const PageObject* po = objects.find(o.source_id);
        if (!po || po->parent_id != 0) continue;
        if (!std::isfinite(o.box.x0) || !std::isfinite(o.box.x1) || !std::isfinite(o.box.y0) ||
            !std::isfinite(o.box.y1))
            continue;
        const std::int64_t min_h = clamp_to(o.box.x0, width), max_h = clamp_to(o.box.x1, width);
        const std::int64_t min_v = clamp_to(o.box.y0, height), max_v = clamp_to(o.box.y1, height);
        if (min_h >= max_h || min_v >= max_v) continue;
        h_spans.push_back({min_h, max_h});
        v_spans.push_back({min_v, max_v});
        start_h = std::min(start_h, min_h);
        end_h = std::max(end_h, max_h);
        start_v = std::min(start_v, min_v);
        end_v = std::max(end_v, max_v);
        if (line_height <= 0) line_height = o.box.height();
    }
    const double double_line = 2 * line_height;
    if (static_cast<double>(end_v - start_v) < double_line) return 1;
    if (static_cast<double>(end_h - start_h) < double_line) return 2;
    auto filled = [](std::vector<Span>& spans, std::int64_t start, std::int64_t end) {
        if (start >= end) return 0.0;
        std::sort(spans.begin(), spans.end());
        std::int64_t covered = 0, reach = start;
        for (const Span& sp : spans) {
            const std::int64_t a = std::max(sp.first, reach), b = std::min(sp.second, end);
            if (b > a) {
                covered += b - a;
                reach = b;
            }
        }
        return double(covered) / double(end - start);
    };
    double sum_h = filled(h_spans, start_h, end_h);
    if (sum_h > 0.8) return 1;
    double sum_v = filled(v_spans, start_v, end_v);
    if (sum_h > sum_v) return 1;
    if (sum_h < sum_v) return 2;
    return 0;
}

}  // namespace

void build_char_model(TextPage& text, const PageGeometry& geometry, const PageObjects& objects) {
    std::vector<TextChar> raw;
    raw.swap(text.chars);
    // chars per object, content order
    std::vector<ObjChars> objs;
    // Marked content with an actual text: its first glyph carries the text (the others of the run
    // are dropped), the first code point in the glyph's place and the rest as pieces of it.
    std::vector<int> actual_of(raw.size(), -1);  // run starting at a glyph; -2 inside a run
    for (std::size_t r = 0; r < text.actual_texts.size(); ++r) {
        const ActualTextRun& run = text.actual_texts[r];
        if (run.first_char < 0 || run.char_count <= 0 || static_cast<std::size_t>(run.first_char) >= raw.size())
            continue;
        const std::size_t end = std::min(raw.size(), static_cast<std::size_t>(run.first_char + run.char_count));
        for (std::size_t i = static_cast<std::size_t>(run.first_char); i < end; ++i) actual_of[i] = -2;
        actual_of[static_cast<std::size_t>(run.first_char)] = static_cast<int>(r);
    }
    auto add_actual = [&](ObjChars& oc, int r) {
        const ActualTextRun& run = text.actual_texts[static_cast<std::size_t>(r)];
        const std::size_t first = static_cast<std::size_t>(run.first_char);
        const std::size_t end = std::min(raw.size(), first + static_cast<std::size_t>(run.char_count));
        TextChar head = raw[first];
        for (std::size_t i = first + 1; i < end; ++i) {
            const TextChar& c = raw[i];
            if (c.text_object != head.text_object) continue;
            head.box = head.box.united(c.box);
            head.loose_box = head.loose_box.united(c.loose_box);
        }
        // The code points are not the glyph's: no char code, so no table of the glyph's font reads
        // them as something else (a math font's code table made "set" read "\u211Cet").
        head.char_code = kNoCharCode;
        // All the code points share the run's box and origin. On an upright line the origin moves to
        // the box's left edge, where the spaces among them are ordered too (a span orders spaces by
        // their box and glyphs by their origin: "set of reals" read "setofreals  ").
        if (geometry.rotation == 0 && head.matrix.a > 0 && std::fabs(head.matrix.b) < 1e-6f &&
            std::fabs(head.matrix.c) < 1e-6f && head.matrix.d > 0 && head.box.width() > 0)
            head.origin.x = head.box.x0;
        bool first_point = true;
        for (char32_t u : run.text) {
            TextChar c = head;
            c.unicode = static_cast<std::uint32_t>(u);
            if (first_point) {
                c.type = u == 0 ? CharType::NoUnicode : CharType::Normal;
            } else {
                c.type = CharType::Piece;
                c.glyph_id = -1;
            }
            first_point = false;
            oc.own.push_back(c);
        }
    };
    const std::vector<char> overprinted = overprinted_glyphs(raw, text);
    objs.reserve(text.objects.size());
    for (const TextObject& o : text.objects) {
        ObjChars oc{o.index, {}, {}};
        const std::size_t first = o.first_char >= 0 ? static_cast<std::size_t>(o.first_char) : raw.size();
        const std::size_t end = std::min(raw.size(), first + static_cast<std::size_t>(std::max(o.char_count, 0)));
        bool as_scanned = true;
        for (std::size_t i = first; i < end && as_scanned; ++i) as_scanned = actual_of[i] == -1 && !overprinted[i];
        if (as_scanned) {
            if (first < end) oc.chars = std::span<const TextChar>(raw).subspan(first, end - first);
        } else {
            oc.own.reserve(end - first);
            for (std::size_t i = first; i < end; ++i) {
                const int r = actual_of[i];
                if (r >= 0)
                    add_actual(oc, r);
                else if (r == -1 && !overprinted[i])
                    oc.own.push_back(raw[i]);
            }
            oc.chars = oc.own;
        }
        objs.push_back(std::move(oc));
    }
    for (TextObject& o : text.objects) {
        o.first_char = -1;
        o.char_count = 0;
    }
    // Line groups: consecutive objects near one baseline are ordered by x.
    std::vector<std::vector<int>> groups;
    std::vector<int> group;
    std::vector<int> kept;  // objects taken, for the duplicate test
    for (std::size_t i = 0; i < objs.size(); ++i) {
        ObjChars& oc = objs[i];
        const TextObject& o = text.objects[static_cast<std::size_t>(oc.object)];
        if (oc.chars.empty() || std::fabs(o.box.width()) < kSizeEpsilon) continue;
        bool dup = false;
        int checked = 0;
        for (auto it = kept.rbegin(); it != kept.rend() && checked < 5; ++it, ++checked)
            if (same_text_object(objs[static_cast<std::size_t>(*it)], oc, text)) dup = true;
        if (dup) continue;
        kept.push_back(static_cast<int>(i));
        if (group.empty()) {
            group.push_back(static_cast<int>(i));
            continue;
        }
        // One line: the origin lies near the previous object's baseline, measured across the
        // writing direction (so rotated lines and rotated pages group as upright ones do), and the
        // objects run the same way. Within the line the objects are ordered along that direction.
        const ObjChars& prev = objs[static_cast<std::size_t>(group.back())];
        const ObjChars& head = objs[static_cast<std::size_t>(group.front())];
        float threshold = std::max(std::fabs(prev.chars.back().advance), std::fabs(oc.chars.front().advance)) / 4;
        const Point dir = baseline_direction(head.chars.front().matrix);
        const Point own = baseline_direction(oc.chars.front().matrix);
        const Point at_o = oc.chars.front().origin, p = prev.chars.front().origin, h = head.chars.front().origin;
        const double across = -(at_o.x - p.x) * dir.y + (at_o.y - p.y) * dir.x;
        if (std::fabs(across) > threshold * 2 || dir.x * own.x + dir.y * own.y < 0.99) {
            groups.push_back(group);
            group.assign(1, static_cast<int>(i));
            continue;
        }
        auto along = [&](const ObjChars& x) {
            const Point q = x.chars.front().origin;
            return (q.x - h.x) * dir.x + (q.y - h.y) * dir.y;
        };
        const double here = along(oc);
        std::size_t at = 0;
        for (std::size_t k = group.size(); k > 0; --k) {
            if (here >= along(objs[static_cast<std::size_t>(group[k - 1])])) {
                at = k;
                break;
            }
        }
        group.insert(group.begin() + static_cast<long>(at), static_cast<int>(i));
    }
    if (!group.empty()) groups.push_back(group);

    std::vector<TextChar>& out = text.chars;
    out.reserve(raw.size() + raw.size() / 4);  // the glyphs and the spaces and breaks made between them
    // The chars of the current line are the last ones of `out`, from `line_start` on.
    std::size_t line_start = 0;
    const auto line_empty = [&] { return out.size() == line_start; };
    const auto line_chars = [&] { return std::span<const TextChar>(out).subspan(line_start); };
    auto flush_line = [&]() { line_start = out.size(); };
    auto push_char = [&](const TextChar& c) {
        // a space next to a space in one line is dropped
        if (is_space(c.unicode) && !line_empty() && is_space(out.back().unicode)) return;
        out.push_back(c);
    };
    const TextChar* last = nullptr;
    TextChar last_copy;
    for (const auto& g : groups) {
        for (int oi : g) {
            ObjChars& oc = objs[static_cast<std::size_t>(oi)];
            if (last) {
                Join j = decide_join(line_empty() ? std::span<const TextChar>(out) : line_chars(), last_copy, text, oc);
                switch (j) {
                    case Join::None:
                        break;
                    case Join::Space:
                        push_char(generated(0x20, last_copy, end_of(last_copy, text)));
                        break;
                    case Join::LineBreak: {
                        Point p = end_of(last_copy, text);
                        out.push_back(generated(0x0D, last_copy, p));
                        out.push_back(generated(0x0A, last_copy, p));
                        flush_line();  // (the break ends the line before it)
                        break;
                    }
                    case Join::Hyphen: {
                        while (!line_empty() && is_space(out.back().unicode)) out.pop_back();
                        if (!line_empty()) out.back().type = CharType::Hyphen;
                        break;
                    }
                }
            }
            // chars of the object, with generated spaces for wide gaps and ligature pieces
            // (The object's chars stay where they are while its line is made.)
            const TextChar* prev = nullptr;
            const OperatorSpacing spacing(text.objects[static_cast<std::size_t>(oc.object)], oc.chars);
            for (const TextChar& c : oc.chars) {
                if (prev && c.glyph_id >= 0 && c.type != CharType::Piece && !is_space(c.unicode) &&
                    !is_space(prev->unicode)) {
                    const bool after_space = !line_empty() && is_space(out.back().unicode);
                    // The space fills the gap: its origin is where the previous glyph's advance ends (so
                    // it comes before the next glyph along the line, whichever way the line runs) and its
                    // box reaches to where the next glyph starts.
                    if (spacing.space_before(c, *prev, after_space)) {
                        const Point from = end_of(*prev, text);
                        TextChar g = generated(0x20, *prev, from);
                        g.box = Rect{std::min(from.x, c.origin.x), std::min(from.y, c.origin.y),
                                     std::max(from.x, c.origin.x), std::max(from.y, c.origin.y)};
                        g.loose_box = g.box;
                        g.matrix = c.matrix;
                        push_char(g);
                    }
                }
                // the same glyph drawn again at (almost) the same place (simulated bold) is dropped
                bool dup = false;
                if (c.glyph_id >= 0) {
                    double tol = 0.07 * std::fabs(c.font_size) * x_scale(c.matrix);
                    int n = 0;
                    const std::span<const TextChar> line = line_chars();
                    for (auto it = line.rbegin(); it != line.rend() && n < 7; ++it, ++n) {
                        if (it->char_code == c.char_code && it->font == c.font && it->glyph_id >= 0 &&
                            std::fabs(it->origin.x - c.origin.x) < tol && std::fabs(it->origin.y - c.origin.y) < tol &&
                            it->text_object != c.text_object) {
                            dup = true;
                            break;
                        }
                    }
                }
                if (dup) continue;
                expand_ligature(c, push_char);
                prev = &c;
            }
            if (!oc.chars.empty()) {
                last_copy = oc.chars.back();
                last = &last_copy;
            }
        }
    }
    // indices and object ranges
    for (std::size_t i = 0; i < out.size(); ++i) {
        TextChar& c = out[i];
        c.index = static_cast<int>(i);
        if (c.text_object >= 0 && c.type != CharType::Generated) {
            TextObject& o = text.objects[static_cast<std::size_t>(c.text_object)];
            if (o.first_char < 0) o.first_char = static_cast<int>(i);
            o.char_count = static_cast<int>(i) - o.first_char + 1;
        }
    }
    text.rects = text.selection_rects(0, -1);
    text.flow = estimate_flow(text, geometry, objects);
}

}  // namespace detail

std::vector<Rect> TextPage::selection_rects(int start, int count) const {
    std::vector<Rect> rects;
    int n = count_chars();
    if (start < 0 || count == 0 || start >= n) return rects;
    if (count < 0 || start + count > n) count = n - start;
    int object = -2;
    Rect rect;
    bool have = false;
    for (int i = start; i < start + count; ++i) {
        const TextChar& c = chars[static_cast<std::size_t>(i)];
        if (c.type == CharType::Generated) continue;
        if (c.box.width() < detail::kSizeEpsilon || c.box.height() < detail::kSizeEpsilon) continue;
        if (object == -2) object = c.text_object;
        if (c.text_object != object) {
            if (have) rects.push_back(rect);
            object = c.text_object;
            have = false;
        }
        if (!have) {
            rect = c.box;
            have = true;
        } else {
            rect = rect.united(c.box);
        }
    }
    if (have) rects.push_back(rect);
    return rects;
}

std::u32string TextPage::text(int start, int count) const {
    std::u32string s;
    int n = count_chars();
    if (start < 0 || start >= n) return s;
    if (count < 0 || start + count > n) count = n - start;
    for (int i = start; i < start + count; ++i) {
        std::uint32_t u = chars[static_cast<std::size_t>(i)].unicode;
        if (u != 0) s.push_back(static_cast<char32_t>(u));
    }
    return s;
}

}  // namespace quarnel::engine
