// Page paths in paint order, line segments and the merge of collinear rules.

#include "graphics/pdf_path.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "model/safe_sort.h"
#include "pdf/engine/engine.h"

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

UnionFind::UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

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
    if (!recompose) return paths;
    PDFPathUtils::recompose_paths_for_secondary_path(paths, lost_sources, ledger);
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
        if (p.shape_type == kShapeDot) {
            out.push_back(p);
        } else if (p.shape_type == kShapeLine || (include_dotted && p.shape_type == kShapeDottedLine)) {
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
    const std::vector<PathObject>& input = decompose ? decomposed : paths;
    std::vector<PathObject> out;
    for (const auto& p : input) {
        if (!is_line_like(p)) continue;
        if (horizontal_only && p.shape_type != kShapeDot) {
            const LineSegmentType t = get_line_segment_type(p);
            if (t != kSegmentHorizontal && t != kSegmentVertical) continue;
        }
        out.push_back(p);
    }
    return out;
}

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

void PDFPath::sort_path_objects_for_h_default(std::vector<PathObject>& paths, bool exact) {
    auto key = [exact](float v) -> double {
        if (exact) return v;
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

Point PDFPath::get_intersection_point(const PathObject& a, const PathObject& b, float tolerance) {
    const Point none{-1.0f, -1.0f};
    if (a.shape_type != kShapeLine && b.shape_type != kShapeLine) return none;
    auto ea = get_endpoints_for_line_segment(a);
    auto eb = get_endpoints_for_line_segment(b);
    if (ea.size() != 2 || eb.size() != 2) return none;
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
    auto between = [](float v, float p, float q) { return std::min(p, q) < v && v < std::max(p, q); };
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
    if (a.advanced_reason != b.advanced_reason || a.aux_state != b.aux_state || a.blend_mode != b.blend_mode ||
        a.line_cap != b.line_cap || a.line_join != b.line_join || a.miter_limit != b.miter_limit) {
        return false;
    }
    const float wa = PDFPath::get_line_width_for_line_segment(a);
    const float wb = PDFPath::get_line_width_for_line_segment(b);
    if (wa == 0.0f || wb == 0.0f) return false;
    if (!(PDFPath::get_line_color_for_line_segment(a) == PDFPath::get_line_color_for_line_segment(b))) return false;
    Rect widened = b.bounds;
    if (horizontal) {
        widened.left -= tolerance;
        widened.right += tolerance;
    } else {
        widened.top -= tolerance;
        widened.bottom += tolerance;
    }
    if (!a.bounds.intersect(widened, 0.0f)) return false;
    if (a.bounds.contain_rect(b.bounds) || b.bounds.contain_rect(a.bounds)) return true;
    return std::fabs(wa - wb) < (horizontal ? 0.75f : 1.0f);
}

void remove_duplicate_line_segments_for_axis(const std::vector<PathObject>& lines, std::vector<PathObject>& out,
                                             float tolerance, LineSegmentType axis,
                                             std::unordered_set<unsigned>* lost_sources,
                                             PathSourceLineageLedger* ledger) {
    const bool horizontal = axis == kSegmentHorizontal;
    const int n = static_cast<int>(lines.size());
    UnionFind sets(lines.size());
    std::vector<PathObject> result;
    // Only lines whose boxes (widened along the axis) meet can merge: a sweep over the boxes
    // sorted across the axis finds those pairs, which are then tested in the order a full
    // pairwise walk (i ascending, then j ascending) would test them.
    std::vector<int> order;
    for (int i = 0; i < n; ++i) {
        const Rect& b = lines[static_cast<size_t>(i)].bounds;
        if (lines[static_cast<size_t>(i)].shape_type != kShapeDottedLine && std::isfinite(b.left) &&
            std::isfinite(b.top) && std::isfinite(b.right) && std::isfinite(b.bottom)) {
            order.push_back(i);
        }
    }
    auto lo = [&](int i) {
        const Rect& b = lines[static_cast<size_t>(i)].bounds;
        return horizontal ? std::min(b.top, b.bottom) : std::min(b.left, b.right);
    };
    auto hi = [&](int i) {
        const Rect& b = lines[static_cast<size_t>(i)].bounds;
        return horizontal ? std::max(b.top, b.bottom) : std::max(b.left, b.right);
    };
    auto along_lo = [&](int i) {
        const Rect& b = lines[static_cast<size_t>(i)].bounds;
        return horizontal ? std::min(b.left, b.right) : std::min(b.top, b.bottom);
    };
    auto along_hi = [&](int i) {
        const Rect& b = lines[static_cast<size_t>(i)].bounds;
        return horizontal ? std::max(b.left, b.right) : std::max(b.top, b.bottom);
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lo(a) < lo(b); });
    std::vector<std::pair<int, int>> pairs;
    const float slack = std::fabs(tolerance) + 0.001f;
    for (size_t k = 0; k < order.size(); ++k) {
        const int a = order[k];
        for (size_t m = k + 1; m < order.size() && lo(order[m]) <= hi(a) + 0.001f; ++m) {
            const int b = order[m];
            if (along_lo(b) - slack > along_hi(a) || along_lo(a) - slack > along_hi(b)) continue;
            pairs.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    for (int i = 0; i < n; ++i) {
        if (lines[static_cast<size_t>(i)].shape_type == kShapeDottedLine)
            result.push_back(lines[static_cast<size_t>(i)]);
    }
    for (const auto& [i, j] : pairs) {
        if (sets.find(i) == sets.find(j)) continue;
        if (needs_merge_line_segments(lines[static_cast<size_t>(i)], lines[static_cast<size_t>(j)], horizontal,
                                      tolerance)) {
            sets.join(i, j);
        }
    }
    std::map<int, std::vector<int>> groups;
    for (int i = 0; i < n; ++i) groups[sets.find(i)].push_back(i);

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
            group_order = std::max(group_order, paint_key(line));
            const float score = line.shape_type == kShapeLine ? distance(ends[0], ends[1]) : -1.0f;
            if (representative < 0 || score > best) {
                representative = m;
                best = score;
            }
        }
        if (!mergeable) {
            for (int m : members) {
                if (lines[static_cast<size_t>(m)].shape_type != kShapeDottedLine) {
                    result.push_back(lines[static_cast<size_t>(m)]);
                }
            }
            continue;
        }
        if (representative < 0) continue;
        const PathObject& rep = lines[static_cast<size_t>(representative)];
        PathObject merged = rep.clone_with_same_properties();
        merged.object_index = -1;
        for (int m : members) {
            const PathObject& line = lines[static_cast<size_t>(m)];
            if (line.shape_type == kShapeDottedLine) continue;
            PDFPathUtils::combine_source_provenance(merged, line, ledger, lost_sources);
        }
        merged.shape_type = kShapeLine;
        merged.object_index = static_cast<int32_t>(group_order);
        merged.is_stroked = true;
        merged.stroke_color = PDFPath::get_line_color_for_line_segment(rep);
        merged.line_width = PDFPath::get_line_width_for_line_segment(rep);
        const auto ends = PDFPath::get_endpoints_for_line_segment(rep);
        const float w = merged.line_width;
        if (horizontal) {
            const float y = (ends[0].y + ends[1].y) / 2;
            merged.commands = {PathCommand{kPathMoveTo, {Point{low, y}}}, PathCommand{kPathLineTo, {Point{high, y}}}};
            merged.bounds = Rect{low, y - w / 2, high, y + w / 2};
        } else {
            const float x = (ends[0].x + ends[1].x) / 2;
            merged.commands = {PathCommand{kPathMoveTo, {Point{x, low}}}, PathCommand{kPathLineTo, {Point{x, high}}}};
            merged.bounds = Rect{x - w / 2, low, x + w / 2, high};
        }
        result.push_back(std::move(merged));
    }
    for (auto& p : result) out.push_back(std::move(p));
}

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

std::vector<PathObject> PDFPath::merge_line_segments(const std::vector<PathObject>& paths, float tolerance,
                                                     std::unordered_set<unsigned>* lost_sources,
                                                     PathSourceLineageLedger* ledger) {
    return remove_duplicate_line_segments(get_line_segments(paths, false, true), tolerance, lost_sources, ledger);
}

}  // namespace quarnel::base
