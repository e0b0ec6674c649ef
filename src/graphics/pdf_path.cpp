// Page paths in paint order, line segments and the merge of collinear rules.

#include "graphics/pdf_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "model/safe_sort.h"
#include "pdf/engine/engine.h"
#include "pdf/page_limits.h"

namespace quarnel::base {

namespace eng = quarnel::engine;
using olvan::common::kPathLineTo;
using olvan::common::kPathMoveTo;
using olvan::common::kSegmentHorizontal;
using olvan::common::kSegmentNotALine;
using olvan::common::kSegmentOblique;
using olvan::common::kSegmentVertical;
using olvan::common::kShapeDot;
using olvan::common::kShapeDottedLine;
using olvan::common::kShapeLine;
using olvan::common::Rect;

namespace {

bool is_line_like(const PathObject& p) { return olvan::common::is_line_like_shape(p.shape_type); }

float distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// Each element starts as its own parent, so as a set of one.
UnionFind::UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

// Walks up to the root, then goes over the same way again and points each element passed directly
// at it, which keeps later lookups short.
int UnionFind::find(int i) {
    int root = i;
    while (parent_[static_cast<size_t>(root)] != root) root = parent_[static_cast<size_t>(root)];
    while (parent_[static_cast<size_t>(i)] != root) {
        const int next = parent_[static_cast<size_t>(i)];
        parent_[static_cast<size_t>(i)] = root;
        i = next;
    }
    return root;
}

// The root of `a` stays the root of the joined set. merge_roots relies on this order, so the
// arguments must not be swapped.
void UnionFind::join(int a, int b) {
    const int ra = find(a), rb = find(b);
    if (ra != rb) parent_[static_cast<size_t>(rb)] = ra;
}

// ---------------------------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------------------------

std::vector<PathObject> PDFPath::get_path_objects_from_page(const eng::Page* page, bool recompose,
                                                            const PDFPathUtils::SourceIdFn& source_id_of,
                                                            std::unordered_set<unsigned>* lost_sources,
                                                            PathSourceLineageLedger* ledger) {
    std::vector<PathObject> paths;
    if (page == nullptr || !page->is_loaded()) return paths;
    int counter = 0;
    PDFPathUtils::get_path_objects_from_obj_holder(page->objects(), 0, paths, page->geometry(), 1.0f, counter,
                                                   source_id_of, InheritedCompositingState{});
    // Without recomposition the list goes back in the order the object walk produced, not sorted
    // by layer.
    if (!recompose) return paths;
    PDFPathUtils::recompose_paths_for_secondary_path(paths, lost_sources, ledger);
    // Sorted last, so that the order holds for the recomposed list and not just for the paths as
    // first read.
    stable_sort_paths_by_layer(paths);
    return paths;
}

// ---------------------------------------------------------------------------------------------
// Line segments
// ---------------------------------------------------------------------------------------------

// The line-segment geometry is the page model's own (the text-line code below this layer uses
// it too).
std::vector<Point> PDFPath::get_endpoints_for_line_segment(const PathObject& path) {
    return path.line_segment_endpoints();
}

float PDFPath::get_line_width_for_line_segment(const PathObject& path) { return path.line_segment_width(); }

Color PDFPath::get_line_color_for_line_segment(const PathObject& path) { return path.line_segment_color(); }

// Returns -1 for a shape that is neither a solid nor a dotted line, or that has no clear pair of
// endpoints; a dot therefore has length -1, not 0.
float PDFPath::get_line_length_for_line_segment(const PathObject& path) {
    if (path.shape_type != kShapeLine && path.shape_type != kShapeDottedLine) return -1.0f;
    const auto ends = get_endpoints_for_line_segment(path);
    if (ends.size() != 2) return -1.0f;
    return distance(ends[0], ends[1]);
}

LineSegmentType PDFPath::get_line_segment_type(const PathObject& path) { return path.line_segment_type(); }

std::vector<PathObject> PDFPath::get_horizontal_line_segments(const std::vector<PathObject>& paths,
                                                              bool include_dotted) {
    std::vector<PathObject> out;
    for (const auto& p : paths) {
        // Dots are filed with the horizontal lines without a test of direction or width. The
        // vertical counterpart leaves them out, so a dot passes through one axis only and is not
        // written twice.
        if (p.shape_type == kShapeDot) {
            out.push_back(p);
        } else if (p.shape_type == kShapeLine || (include_dotted && p.shape_type == kShapeDottedLine)) {
            // A rule needs a positive width to get through; one of width 0 ends here.
            if (get_line_segment_type(p) == kSegmentHorizontal && get_line_width_for_line_segment(p) > 0.0f) {
                out.push_back(p);
            }
        }
    }
    return out;
}

std::vector<PathObject> PDFPath::get_vertical_line_segments(const std::vector<PathObject>& paths, bool include_dotted) {
    std::vector<PathObject> out;
    for (const auto& p : paths) {
        // No dots here: the horizontal list already takes them.
        if (p.shape_type == kShapeLine || (include_dotted && p.shape_type == kShapeDottedLine)) {
            if (get_line_segment_type(p) == kSegmentVertical && get_line_width_for_line_segment(p) > 0.0f) {
                out.push_back(p);
            }
        }
    }
    return out;
}

std::vector<PathObject> PDFPath::get_line_segments(const std::vector<PathObject>& paths, bool decompose,
                                                   bool horizontal_only) {
    std::vector<PathObject> decomposed;
    if (decompose) decomposed = PDFPathUtils::decompose_for_base_path_objects(paths, nullptr);
    // A reference, so that the caller's list is not copied when no decomposition is asked for.
    const std::vector<PathObject>& input = decompose ? decomposed : paths;
    std::vector<PathObject> out;
    for (const auto& p : input) {
        if (!is_line_like(p)) continue;
        // Despite its name, `horizontal_only` lets vertical lines through too and removes just the
        // oblique ones. Dots pass untested.
        if (horizontal_only && p.shape_type != kShapeDot) {
            const LineSegmentType t = get_line_segment_type(p);
            if (t != kSegmentHorizontal && t != kSegmentVertical) continue;
        }
        out.push_back(p);
    }
    return out;
}

// Keeps what the rule lists don't take: oblique solid lines, and shapes that are not line-like
// unless they are marked advanced. A horizontal or vertical solid line is left out whatever its
// width, so one of width 0 appears in neither list.
std::vector<PathObject> PDFPath::get_path_without_line_segments(const std::vector<PathObject>& paths) {
    std::vector<PathObject> out;
    for (const auto& p : paths) {
        if (p.shape_type == kShapeLine) {
            const LineSegmentType t = get_line_segment_type(p);
            if (t != kSegmentHorizontal && t != kSegmentVertical) out.push_back(p);
        } else if (!is_line_like(p) && !p.is_advanced) {
            out.push_back(p);
        }
    }
    return out;
}

// Orders by top edge, then by left edge. Unless `exact` is set, coordinates are cut to whole units
// first, so that small height differences don't break up a row: tops of 10.2 and 10.9 both count
// as 10, and the left edge decides.
void PDFPath::sort_path_objects_for_h_default(std::vector<PathObject>& paths, bool exact) {
    auto key = [exact](float v) -> double {
        if (exact) return v;
        // Converting a non-finite or too large float to an integer is undefined, hence the zero
        // here and the clamp below, whose limit is the largest float under 2^31.
        if (!std::isfinite(v)) return 0.0;
        return static_cast<double>(static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f)));
    };
    // The comparison is not a strict order for NaN boxes: the safe sort stays in bounds anyway.
    olvan::common::safe_stable_sort(paths.begin(), paths.end(), [&](const PathObject& a, const PathObject& b) {
        const double at = key(a.bounds.top), bt = key(b.bounds.top);
        if (at < bt) return true;
        return at == bt && key(a.bounds.left) < key(b.bounds.left);
    });
}

// Finds where a horizontal and a vertical line cross after both are lengthened by `tolerance` at
// each end. Returns (-1, -1) when there is no crossing, when neither is a solid line or when
// either lacks two endpoints.
Point PDFPath::get_intersection_point(const PathObject& a, const PathObject& b, float tolerance) {
    const Point none{-1.0f, -1.0f};
    if (a.shape_type != kShapeLine && b.shape_type != kShapeLine) return none;
    auto ea = get_endpoints_for_line_segment(a);
    auto eb = get_endpoints_for_line_segment(b);
    if (ea.size() != 2 || eb.size() != 2) return none;
    // Stretches a line along its own direction, whichever end comes first. A vertical from 10 to
    // 50 with tolerance 2 covers 8 to 52 and so meets a horizontal at 51.
    auto extend = [tolerance](std::vector<Point>& e) {
        if (e[0].x == e[1].x) {
            Point& lo = e[0].y <= e[1].y ? e[0] : e[1];
            Point& hi = e[0].y <= e[1].y ? e[1] : e[0];
            lo.y -= tolerance;
            hi.y += tolerance;
        } else {
            Point& lo = e[0].x <= e[1].x ? e[0] : e[1];
            Point& hi = e[0].x <= e[1].x ? e[1] : e[0];
            lo.x -= tolerance;
            hi.x += tolerance;
        }
    };
    extend(ea);
    extend(eb);
    // Strict on both sides: with tolerance 0, lines that just touch at an end do not cross.
    auto between = [](float v, float p, float q) { return std::min(p, q) < v && v < std::max(p, q); };
    // Directions are judged by exact equality of coordinates, so a slightly slanted line gives no
    // crossing. The first branch takes `a` as the vertical, the second takes it as the horizontal.
    if (ea[0].x == ea[1].x) {
        if (eb[0].y == eb[1].y && between(ea[0].x, eb[0].x, eb[1].x) && between(eb[0].y, ea[0].y, ea[1].y)) {
            return Point{ea[0].x, eb[0].y};
        }
    } else if (ea[0].y == ea[1].y && eb[0].x == eb[1].x) {
        if (between(eb[0].x, ea[0].x, ea[1].x) && between(ea[0].y, eb[0].y, eb[1].y)) return Point{eb[0].x, ea[0].y};
    }
    return none;
}

// ---------------------------------------------------------------------------------------------
// Merging
// ---------------------------------------------------------------------------------------------

bool needs_merge_line_segments(const PathObject& a, const PathObject& b, bool horizontal, float tolerance) {
    // The merged rule gets these properties from a single member, so lines that differ in one of
    // them must stay apart or one would change its look.
    if (a.advanced_reason != b.advanced_reason || a.aux_state != b.aux_state || a.blend_mode != b.blend_mode ||
        a.line_cap != b.line_cap || a.line_join != b.line_join || a.miter_limit != b.miter_limit) {
        return false;
    }
    const float wa = PDFPath::get_line_width_for_line_segment(a);
    const float wb = PDFPath::get_line_width_for_line_segment(b);
    // A line of width 0 does not merge even with its own copy; merge_roots tests for this before
    // it forms classes.
    if (wa == 0.0f || wb == 0.0f) return false;
    if (!(PDFPath::get_line_color_for_line_segment(a) == PDFPath::get_line_color_for_line_segment(b))) return false;
    // Only `b` is widened, and only along the axis. With tolerance 1 a horizontal ending at 100
    // meets one starting at 100.8 on the same height, but not one starting at 101.5.
    Rect widened = b.bounds;
    if (horizontal) {
        widened.left -= tolerance;
        widened.right += tolerance;
    } else {
        widened.top -= tolerance;
        widened.bottom += tolerance;
    }
    if (!a.bounds.intersect(widened, 0.0f)) return false;
    // A box inside the other merges whatever the widths, as with a thin rule drawn within a thick
    // one.
    if (a.bounds.contain_rect(b.bounds) || b.bounds.contain_rect(a.bounds)) return true;
    // Otherwise the widths must be close, more strictly for horizontals: 1.0 and 1.8 may merge as
    // verticals but not as horizontals.
    return std::fabs(wa - wb) < (horizontal ? 0.75f : 1.0f);
}

namespace {

// What the merge test reads of a line. Lines equal in all of it merge with the same lines, so a
// rule drawn many times over (a form repeated across the page) is tested once for all its copies.
struct MergeFacts {
    int32_t advanced_reason = 0, aux_state = 0, line_cap = 0, line_join = 0;
    // Floats kept as bit patterns, so that equality and hash agree even for NaN. 0.0 and -0.0 then
    // fall into different classes, which costs an extra test but joins nothing wrongly.
    uint32_t miter_limit = 0, width = 0, left = 0, top = 0, right = 0, bottom = 0;
    Color color;
    // Points into the line the facts were taken from, so the lines must stay in place while the
    // facts are in use.
    const std::string* blend_mode = nullptr;

    bool operator==(const MergeFacts& o) const {
        return advanced_reason == o.advanced_reason && aux_state == o.aux_state && line_cap == o.line_cap &&
               line_join == o.line_join && miter_limit == o.miter_limit && width == o.width && left == o.left &&
               top == o.top && right == o.right && bottom == o.bottom && color == o.color &&
               *blend_mode == *o.blend_mode;
    }
};

uint32_t float_bits(float v) {
    uint32_t bits = 0;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

MergeFacts merge_facts(const PathObject& line) {
    MergeFacts f;
    f.advanced_reason = line.advanced_reason;
    f.aux_state = line.aux_state;
    f.line_cap = line.line_cap;
    f.line_join = line.line_join;
    f.miter_limit = float_bits(line.miter_limit);
    f.width = float_bits(PDFPath::get_line_width_for_line_segment(line));
    f.color = PDFPath::get_line_color_for_line_segment(line);
    f.left = float_bits(line.bounds.left);
    f.top = float_bits(line.bounds.top);
    f.right = float_bits(line.bounds.right);
    f.bottom = float_bits(line.bounds.bottom);
    f.blend_mode = &line.blend_mode;
    return f;
}

// Xors each field into the state and multiplies, so that the order of the fields matters too. It
// must cover no field that the equality ignores, or equal facts could hash apart.
struct MergeFactsHash {
    size_t operator()(const MergeFacts& f) const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        for (uint64_t v :
             {uint64_t(uint32_t(f.advanced_reason)), uint64_t(uint32_t(f.aux_state)), uint64_t(uint32_t(f.line_cap)),
              uint64_t(uint32_t(f.line_join)), uint64_t(f.miter_limit), uint64_t(f.width), uint64_t(f.left),
              uint64_t(f.top), uint64_t(f.right), uint64_t(f.bottom), uint64_t(uint32_t(f.color.r)),
              uint64_t(uint32_t(f.color.g)), uint64_t(uint32_t(f.color.b)), uint64_t(uint32_t(f.color.a))}) {
            mix(v);
        }
        // Hashes the text and not the pointer, because equality compares the text as well: two
        // lines hold separate strings of the same content.
        mix(std::hash<std::string>{}(*f.blend_mode));
        return static_cast<size_t>(h);
    }
};

// Boxes filed by the cells of a square grid they cover; a box of too many cells, or of coordinates
// far beyond any page, is filed apart and met by every query. Each pair of boxes that share cells
// is met once: in the first cell (lowest row, then lowest column) both cover.
class BoxGrid {
public:
    struct Box {
        float left, top, right, bottom;
    };

    // Keeps a reference to `boxes`: the vector must outlive the grid and must not change
    // meanwhile. Boxes are filed in ascending index order.
    explicit BoxGrid(const std::vector<Box>& boxes) : boxes_(boxes), spans_(boxes.size()) {
        for (size_t i = 0; i < boxes.size(); ++i) {
            Span& s = spans_[i];
            if (!span_of(boxes[i], s)) {
                s.wide = true;
                wide_.push_back(static_cast<int>(i));
                continue;
            }
            for (int y = s.y0; y <= s.y1; ++y) {
                for (int x = s.x0; x <= s.x1; ++x) cells_[key(x, y)].push_back(static_cast<int>(i));
            }
        }
    }

    // Calls visit(j) once for every box j that shares a cell with box i or is filed apart (and
    // for every box when i is filed apart); i itself may be among them.
    template <typename Visit>
    void visit(int i, Visit&& visit) const {
        const Span& s = spans_[static_cast<size_t>(i)];
        if (s.wide) {
            for (size_t j = 0; j < boxes_.size(); ++j) visit(static_cast<int>(j));
            return;
        }
        // Boxes filed apart are in no cell, so this loop and the cell walk below don't meet the
        // same box.
        for (int j : wide_) visit(j);
        for (int y = s.y0; y <= s.y1; ++y) {
            for (int x = s.x0; x <= s.x1; ++x) {
                const auto it = cells_.find(key(x, y));
                if (it == cells_.end()) continue;
                for (int j : it->second) {
                    const Span& o = spans_[static_cast<size_t>(j)];
                    // Both boxes share a rectangle of cells, and only its first cell reports the
                    // pair. If one covers columns 0 to 3 and the other 2 to 5 in the same row,
                    // they share 2 and 3, but only column 2 passes.
                    if (x == std::max(s.x0, o.x0) && y == std::max(s.y0, o.y0)) visit(j);
                }
            }
        }
    }

private:
    // Range of cells a box covers, both ends included. `wide` marks a box filed apart, whose range
    // is not used.
    struct Span {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool wide = false;
    };
    static constexpr float kCell = 32.0f;
    // Keeps the cell numbers small: at most 31250 either way, far inside the range of int.
    static constexpr float kReach = 1.0e6f;
    // Bounds the filing work per box. A rule from 0 to 600 lying within one row covers 19 cells; a
    // box over the limit costs a visit from every query instead.
    static constexpr long long kMaxCells = 1024;

    static bool span_of(const Box& b, Span& s) {
        // Written as a negated conjunction so that NaN, which fails each comparison, also sends
        // the box to the list filed apart.
        if (!(std::fabs(b.left) < kReach && std::fabs(b.right) < kReach && std::fabs(b.top) < kReach &&
              std::fabs(b.bottom) < kReach && b.left <= b.right && b.top <= b.bottom)) {
            return false;
        }
        // Rounds down and not towards zero: -5 belongs to cell -1. Truncation would put it into
        // cell 0 and make that cell twice as wide.
        s.x0 = static_cast<int>(std::floor(b.left / kCell));
        s.x1 = static_cast<int>(std::floor(b.right / kCell));
        s.y0 = static_cast<int>(std::floor(b.top / kCell));
        s.y1 = static_cast<int>(std::floor(b.bottom / kCell));
        // Multiplied as long long, since 62501 by 62501 cells would overflow an int.
        return static_cast<long long>(s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) <= kMaxCells;
    }
    static long long key(int x, int y) {
        // Column in the upper half, row in the lower. The unsigned step keeps the sign bits of a
        // negative row from spilling into the column.
        return (static_cast<long long>(x) << 32) ^ static_cast<long long>(static_cast<uint32_t>(y));
    }

    const std::vector<Box>& boxes_;
    std::vector<Span> spans_;
    std::unordered_map<long long, std::vector<int>> cells_;
    std::vector<int> wide_;
};

// The root each line's set has after the pairwise union-find of the merge: for i ascending, every
// j > i that needs_merge_line_segments joins to i has its set's root pointed at the root of i's
// set. Lines with equal merge facts are taken as one, and only pairs whose boxes come near each
// other are tested, so that the work follows the pairs that meet and not the square of the count.
// Past the page's limit of rule comparisons the lines not yet joined keep their own sets and the
// page is marked.
std::vector<int> merge_roots(const std::vector<PathObject>& lines, bool horizontal, float tolerance) {
    const size_t n = lines.size();
    std::vector<int> roots(n);
    std::iota(roots.begin(), roots.end(), 0);

    // Classes of equal merge facts, numbered in order of their first line.
    std::vector<int> class_of(n, -1);
    // For each class, the index of the line that stands for it in the tests below.
    std::vector<int> first;
    std::unordered_map<MergeFacts, int, MergeFactsHash> by_facts;
    for (size_t i = 0; i < n; ++i) {
        const PathObject& line = lines[i];
        const Rect& b = line.bounds;
        // Dotted lines and lines with non-finite boxes get no class, so they keep their own index
        // as root and merge with nothing.
        if (line.shape_type == kShapeDottedLine || !std::isfinite(b.left) || !std::isfinite(b.top) ||
            !std::isfinite(b.right) || !std::isfinite(b.bottom)) {
            continue;
        }
        // A line that does not merge with its own copy stands alone.
        if (needs_merge_line_segments(line, line, horizontal, tolerance)) {
            const auto [it, added] = by_facts.try_emplace(merge_facts(line), static_cast<int>(first.size()));
            if (added) first.push_back(static_cast<int>(i));
            class_of[i] = it->second;
        } else {
            // The new class is not entered in `by_facts`, so an equal line later gets a class of
            // its own too.
            class_of[i] = static_cast<int>(first.size());
            first.push_back(static_cast<int>(i));
        }
    }
    by_facts.clear();
    const int classes = static_cast<int>(first.size());
    if (classes == 0) return roots;

    auto box = [&](int c) -> const Rect& { return lines[static_cast<size_t>(first[static_cast<size_t>(c)])].bounds; };
    // `lo` and `hi` give the extent across the axis (top and bottom of a horizontal), `along_lo`
    // and `along_hi` the extent along it.
    auto lo = [&](int c) {
        return horizontal ? std::min(box(c).top, box(c).bottom) : std::min(box(c).left, box(c).right);
    };
    auto hi = [&](int c) {
        return horizontal ? std::max(box(c).top, box(c).bottom) : std::max(box(c).left, box(c).right);
    };
    auto along_lo = [&](int c) {
        return horizontal ? std::min(box(c).left, box(c).right) : std::min(box(c).top, box(c).bottom);
    };
    auto along_hi = [&](int c) {
        return horizontal ? std::max(box(c).left, box(c).right) : std::max(box(c).top, box(c).bottom);
    };

    // Two classes are tested when, across the axis, each starts before the other ends (with
    // 0.001 of slack), and their extents along the axis meet within the tolerance: the pairs a
    // sweep over the boxes sorted across the axis finds. The grid finds the classes whose boxes,
    // so widened, share a cell.
    const float slack = std::fabs(tolerance) + 0.001f;
    std::vector<BoxGrid::Box> boxes(static_cast<size_t>(classes));
    for (int c = 0; c < classes; ++c) {
        // Both boxes are widened along the axis, so the grid may offer pairs up to twice the slack
        // apart. That is harmless, as the exact test below allows it once; boxes too small would
        // lose pairs.
        const float a0 = along_lo(c) - slack, a1 = along_hi(c) + slack, c0 = lo(c), c1 = hi(c) + 0.001f;
        boxes[static_cast<size_t>(c)] = horizontal ? BoxGrid::Box{a0, c0, a1, c1} : BoxGrid::Box{c0, a0, c1, a1};
    }
    const BoxGrid grid(boxes);

    UnionFind sets(static_cast<size_t>(classes));
    // Needs no update on a join, because the surviving root is itself a class with its own first
    // line.
    std::vector<int> label(first);  // the line index each set's root stands for
    const size_t max_tests = page_limit(PageLimit::kMergeTests);
    size_t tests = 0;
    bool stopped = false;
    for (int c = 0; c < classes && !stopped; ++c) {
        // Looked up once per turn: the joins below hang other sets under this root, so it stays
        // valid throughout the visit.
        const int root = sets.find(c);
        // A class before c was tested against c at its own turn: only later classes are tested.
        grid.visit(c, [&](int d) {
            // The return leaves this one callback only. After a stop the grid goes on calling,
            // without effect, until the visit ends.
            if (stopped || d <= c) return;
            // Counts each later class the grid offers, also those the box tests below turn away,
            // so the limit bounds the whole walk.
            if (++tests > max_tests) {
                stopped = true;
                return;
            }
            if (lo(d) > hi(c) + 0.001f || lo(c) > hi(d) + 0.001f) return;
            if (along_lo(d) - slack > along_hi(c) || along_lo(c) - slack > along_hi(d)) return;
            // Already in the same set, perhaps through a third line: the costlier comparison could
            // change nothing.
            if (sets.find(d) == root) return;
            if (needs_merge_line_segments(lines[static_cast<size_t>(first[static_cast<size_t>(c)])],
                                          lines[static_cast<size_t>(first[static_cast<size_t>(d)])], horizontal,
                                          tolerance)) {
                sets.join(root, d);
            }
        });
    }
    if (stopped) note_page_limit_passed(PageLimit::kMergeTests);
    for (size_t i = 0; i < n; ++i) {
        // Joining is transitive: pieces 0 to 10, 10 to 20 and 20 to 30 get one root although the
        // outer two don't meet. The root need not be the lowest index of its set.
        if (class_of[i] >= 0) roots[i] = label[static_cast<size_t>(sets.find(class_of[i]))];
    }
    return roots;
}

}  // namespace

// Appends to `out` the lines of one axis with their groups merged. Dotted lines come first,
// unchanged. Each other group becomes one solid line from the lowest to the highest endpoint, with
// the width and colour of its longest member: horizontals 0 to 40 and 39 to 100 give one from 0 to
// 100.
void remove_duplicate_line_segments_for_axis(const std::vector<PathObject>& lines, std::vector<PathObject>& out,
                                             float tolerance, LineSegmentType axis,
                                             std::unordered_set<unsigned>* lost_sources,
                                             PathSourceLineageLedger* ledger) {
    const bool horizontal = axis == kSegmentHorizontal;
    const int n = static_cast<int>(lines.size());
    std::vector<PathObject> result;
    for (int i = 0; i < n; ++i) {
        if (lines[static_cast<size_t>(i)].shape_type == kShapeDottedLine)
            result.push_back(lines[static_cast<size_t>(i)]);
    }
    const std::vector<int> roots = merge_roots(lines, horizontal, tolerance);
    // An ordered map, so that the output follows the root index and is the same on each run.
    std::map<int, std::vector<int>> groups;
    for (int i = 0; i < n; ++i) groups[roots[static_cast<size_t>(i)]].push_back(i);

    for (const auto& [root, members] : groups) {
        bool mergeable = true;
        float low = 0, high = 0;
        bool have_range = false;
        uint32_t group_order = 0;
        int representative = -1;
        float best = 0;
        for (int m : members) {
            const PathObject& line = lines[static_cast<size_t>(m)];
            if (line.shape_type == kShapeDottedLine) continue;
            const auto ends = PDFPath::get_endpoints_for_line_segment(line);
            // One member without two endpoints leaves the extent unknown, so the whole group is
            // passed on unmerged below.
            if (ends.size() != 2) {
                mergeable = false;
                break;
            }
            const float a = horizontal ? ends[0].x : ends[0].y;
            const float b = horizontal ? ends[1].x : ends[1].y;
            if (!have_range) {
                low = std::min(a, b);
                high = std::max(a, b);
                have_range = true;
            } else {
                low = std::min({low, a, b});
                high = std::max({high, a, b});
            }
            // The highest paint key in the group becomes the order of the merged line, which thus
            // lies where its last member was painted.
            group_order = std::max(group_order, paint_key(line));
            // A solid line scores its length and another shape -1, so a dot represents the group
            // only if there is no solid line. On a tie the earlier member stays.
            const float score = line.shape_type == kShapeLine ? distance(ends[0], ends[1]) : -1.0f;
            if (representative < 0 || score > best) {
                representative = m;
                best = score;
            }
        }
        if (!mergeable) {
            for (int m : members) {
                // Dotted lines are already in the result; adding them here would write them twice.
                if (lines[static_cast<size_t>(m)].shape_type != kShapeDottedLine) {
                    result.push_back(lines[static_cast<size_t>(m)]);
                }
            }
            continue;
        }
        // Reached by the one-member groups of dotted lines, which were copied at the start.
        if (representative < 0) continue;
        const PathObject& rep = lines[static_cast<size_t>(representative)];
        PathObject merged = rep.clone_with_same_properties();
        merged.object_index = -1;
        // Folds the sources of the members, the representative's among them, into the merged line.
        // Without this the accounting of sources would lose those of the merged-away copies.
        for (int m : members) {
            const PathObject& line = lines[static_cast<size_t>(m)];
            if (line.shape_type == kShapeDottedLine) continue;
            PDFPathUtils::combine_source_provenance(merged, line, ledger, lost_sources);
        }
        // Set for a group of one as well, so a lone dot with two endpoints leaves as a short solid
        // line.
        merged.shape_type = kShapeLine;
        merged.object_index = static_cast<int32_t>(group_order);
        merged.is_stroked = true;
        merged.stroke_color = PDFPath::get_line_color_for_line_segment(rep);
        merged.line_width = PDFPath::get_line_width_for_line_segment(rep);
        const auto ends = PDFPath::get_endpoints_for_line_segment(rep);
        const float w = merged.line_width;
        if (horizontal) {
            // Averaging makes the rule exactly level. Ends at heights 100 and 100.4 with width 1
            // give a line at 100.2 and a box from 99.7 to 100.7.
            const float y = (ends[0].y + ends[1].y) / 2;
            merged.commands = {PathCommand{kPathMoveTo, {Point{low, y}}}, PathCommand{kPathLineTo, {Point{high, y}}}};
            merged.bounds = Rect{low, y - w / 2, high, y + w / 2};
        } else {
            // The same for a vertical: the position across comes from the representative, the
            // extent along from the whole group.
            const float x = (ends[0].x + ends[1].x) / 2;
            merged.commands = {PathCommand{kPathMoveTo, {Point{x, low}}}, PathCommand{kPathLineTo, {Point{x, high}}}};
            merged.bounds = Rect{x - w / 2, low, x + w / 2, high};
        }
        result.push_back(std::move(merged));
    }
    for (auto& p : result) out.push_back(std::move(p));
}

// Runs the two axes separately, so a horizontal and a vertical never merge. Horizontals and dots
// come first in the result, verticals after them; lines without a positive width are filtered out
// by the two getters.
std::vector<PathObject> PDFPath::remove_duplicate_line_segments(const std::vector<PathObject>& lines, float tolerance,
                                                                std::unordered_set<unsigned>* lost_sources,
                                                                PathSourceLineageLedger* ledger) {
    std::vector<PathObject> out;
    remove_duplicate_line_segments_for_axis(get_horizontal_line_segments(lines, true), out, tolerance,
                                            kSegmentHorizontal, lost_sources, ledger);
    remove_duplicate_line_segments_for_axis(get_vertical_line_segments(lines, true), out, tolerance, kSegmentVertical,
                                            lost_sources, ledger);
    return out;
}

// Expects paths that are already decomposed, as it does not split them itself: a rule still inside
// a larger path would be passed over.
std::vector<PathObject> PDFPath::merge_line_segments(const std::vector<PathObject>& paths, float tolerance,
                                                     std::unordered_set<unsigned>* lost_sources,
                                                     PathSourceLineageLedger* ledger) {
    return remove_duplicate_line_segments(get_line_segments(paths, false, true), tolerance, lost_sources, ledger);
}

}  // namespace quarnel::base
