#pragma once
// Page vector paths as editable Word drawings: one page path becomes a custom-geometry shape
// (or a refusal naming why it cannot be shown faithfully), a group of overlapping paths becomes
// a list of shapes under fixed size limits, and the shapes become the DrawingML group of the
// document model. A refused path or group is drawn as a picture by the caller.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/word/package/docx_model.h"
#include "model/geometry.h"
#include "model/path.h"

namespace quarnel::conversion::docx {

using olvan::common::Color;
using olvan::common::PathCommand;
using olvan::common::PathGroup;
using olvan::common::PathObject;
using olvan::common::Point;
using olvan::common::Rect;

// Largest coordinate magnitude (points) a shape may hold; 12700 times it still fits 32 bits.
inline constexpr float kVectorCoordinateLimit = 160000.0f;

enum PathFallbackReason : int32_t {
    kFallbackNone = 0,
    kFallbackEmptyGroup = 1,
    kFallbackEmptyCommands = 2,
    kFallbackTooManyPaths = 3,
    kFallbackTooManySegments = 4,
    kFallbackTooManyPageShapes = 5,
    kFallbackTooManyChildShapes = 6,
    kFallbackComplexClip = 7,
    kFallbackNestedClip = 8,
    kFallbackSoftMask = 9,
    kFallbackBlendMode = 10,
    kFallbackPatternFill = 11,
    kFallbackGradientUnsupported = 12,
    kFallbackEvenOddUncertain = 13,
    kFallbackSelfIntersectingFill = 14,
    kFallbackCompoundHoleUncertain = 15,
    kFallbackGlyphOutlineSuspected = 16,
    kFallbackCoordinateOverflow = 17,
    kFallbackUnsupportedPaint = 18,
    kFallbackUnsupportedTransform = 19,
    kFallbackAdvancedPath = 20,
    kFallbackUnsupportedCommand = 21,
    kFallbackInvalidGeometry = 22,
};

// "none", "empty-group", ... ; "unknown" outside the enumeration.
const char* path_fallback_reason_name(PathFallbackReason reason);

struct PathVisualBounds {
    Rect bounds;
    bool complete = false;  // every point finite, the stroke width finite, the box valid
};

struct VectorPathCommand {
    int32_t command_kind = 0;  // 0 move, 1 line, 2 cubic, 3 close
    std::vector<Point> points;
};

struct VectorPathShape {
    uint64_t group_path_index = 0;
    Rect visual_bounds;
    Rect geometry_bounds;
    Rect placement_bounds;
    int32_t paint_index = 0;
    int32_t overlay_order = 0;
    int32_t last_overlay_order = 0;
    bool run_break = false;
    std::vector<VectorPathCommand> commands;
    uint64_t subpath_count = 0;
    bool filled = false;
    Color fill_color;
    double fill_opacity = 1.0;
    int32_t fill_rule = 0;
    bool stroked = false;
    Color stroke_color;
    double stroke_opacity = 1.0;
    float stroke_width = 1.0f;
    std::vector<float> dash_array;
    float dash_phase = 0.0f;
    int32_t line_cap = 0;
    int32_t line_join = 0;
    float miter_limit = 10.0f;
    bool even_odd = false;
    bool even_odd_single_subpath = false;
    bool boolean_rebuilt = false;
    bool single_geometry = false;
    bool rect_clip_noop = false;
    bool applied_clip_noop = false;
    bool has_soft_mask = false;
    std::string paint_tag;
    std::string blend_mode = "normal";
};

// How the contours of a filled path lie to one another, and what keeps it from being copied.
struct VectorPathFillRuleDiagnostics {
    bool valid = false;
    std::string blocker;
    bool even_odd = false;
    bool filled = false;
    bool stroked = false;
    uint64_t subpath_count = 0;
    uint64_t contour_count = 0;
    uint64_t command_count = 0;
    uint64_t overlap_pairs = 0;
    uint64_t containment_pairs = 0;
    uint64_t disjoint_pairs = 0;
    uint64_t identical_pairs = 0;
    std::string topology;
    std::string overlap_class;
    std::string segment_kinds;
    std::string paint;
    std::string complexity;
    std::string boolean_need;
};

struct VectorPathConvertResult {
    bool ok = false;
    VectorPathShape shape;
    std::string fallback_detail;
    PathFallbackReason fallback_reason = kFallbackNone;
    VectorPathFillRuleDiagnostics fill_rule_diagnostics;
};

// The painted extent of a path: its points' box grown by the stroke extent.
PathVisualBounds compute_path_visual_bounds(const PathObject& path);
// The painted box of a well-formed path (false when a command is malformed or there is no point).
bool path_painted_bounds_for_rect_clip_noop(const PathObject& path, Rect& out);
bool vector_command_coordinates_are_safe(const std::vector<VectorPathCommand>& commands);
bool rect_coordinates_are_safe(const Rect& r);

class VectorPathConverter {
public:
    VectorPathConvertResult convert(const PathObject& path, int overlay_order, bool allow_rect_clip,
                                    bool allow_clip_noop) const;
};

// Contour analysis of filled paths and the polygon rebuild of their filled area.
struct FillRuleBooleanPath {
    std::vector<VectorPathCommand> commands;
    Rect bounds;
    bool has_bounds = false;
    uint64_t contour_count = 0;
};

bool can_use_same_path_parity_fill(const PathObject& path, uint64_t n);
bool can_split_disjoint_subpath_fill(const PathObject& path, uint64_t n);
VectorPathFillRuleDiagnostics build_fill_rule_diagnostics(const PathObject& path, uint64_t n);
bool can_split_opaque_overlapping_nonzero_subpath_fill(const PathObject& path, uint64_t n,
                                                       const VectorPathFillRuleDiagnostics& d);
bool can_admit_thin_open_fill_outline_as_nonzero(const PathObject& path, uint64_t n,
                                                 const VectorPathFillRuleDiagnostics& d);
bool build_fill_rule_boolean_path(const PathObject& path, uint64_t n, const VectorPathFillRuleDiagnostics& d,
                                  FillRuleBooleanPath& out);

struct VectorPathExportOptions {
    uint64_t max_paths_per_group = 4096;
    uint64_t max_commands_per_path = 16384;
    uint64_t max_commands_per_group = 98304;
    uint64_t max_shapes_per_page = 4096;
    uint64_t max_paths_per_child_shape = 4096;
    uint64_t max_commands_per_child_shape = 32768;
    uint64_t max_child_shapes_per_group = 4096;
    bool allow_rect_clip = false;
    bool allow_clip_noop = true;
    int32_t export_mode = 1;
};

struct VectorPathGroupResult {
    bool ok = false;
    std::vector<VectorPathShape> shapes;
    uint64_t skipped_paths = 0;
    std::string fallback_detail;
    PathFallbackReason fallback_reason = kFallbackNone;
    VectorPathFillRuleDiagnostics fill_rule_diagnostics;
    int32_t export_mode = 0;
};

// What makes two shapes one child: equal paint, compared in thousandths.
struct VectorPathPaintKey {
    bool filled = false;
    bool stroked = false;
    Color fill_color;
    Color stroke_color;
    int64_t fill_opacity_milli = 1000;
    int64_t stroke_opacity_milli = 1000;
    int64_t stroke_width_milli = 0;
    std::vector<int64_t> dash_milli;
    int64_t dash_phase_milli = 0;
    int32_t line_cap = 0;
    int32_t line_join = 0;
    int64_t miter_limit_milli = 10000;
    int32_t fill_rule = 0;
    std::string paint_tag;
    std::string blend_mode = "normal";

    bool operator==(const VectorPathPaintKey&) const = default;
};

VectorPathPaintKey make_vector_path_paint_key(const VectorPathShape& shape);

class VectorPathExportPlanner {
public:
    VectorPathGroupResult convert_group(const PathGroup& group, int order_base, uint64_t page_shape_count,
                                        const VectorPathExportOptions& options) const;
};

struct DrawingPathGroupMapResult {
    bool ok = false;
    qeldocx::model::DrawingPathGroupProperties properties;
    std::vector<std::vector<uint64_t>> child_source_indices;
    std::vector<std::vector<std::pair<uint64_t, uint64_t>>> child_geometry_ranges;
    std::string refusal_reason;
};

// "#RRGGBB", each channel held to 255 (a negative one counts as 255).
std::string color_to_hex(const Color& c);

class DrawingPathGroupMapper {
public:
    DrawingPathGroupMapResult map(const std::vector<VectorPathShape>& shapes) const;
};

}  // namespace quarnel::conversion::docx
