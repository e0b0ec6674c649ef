#pragma once
// Vector paths, annotation marks, link areas and the path collections of a page.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/geometry.h"

namespace olvan::common {

enum PathCommandKind : int32_t {
    kPathMoveTo = 7,   // 1 point
    kPathLineTo = 8,   // 1 point
    kPathCubicTo = 9,  // 3 points: control 1, control 2, end
    kPathClose = 10,   // no points
};

struct PathCommand {
    int32_t kind = kPathMoveTo;
    std::vector<Point> points;

    bool operator==(const PathCommand&) const = default;
};

enum ClipFillRule : int32_t {
    kClipFillNone = 0,
    kClipFillEvenOdd = 1,
    kClipFillWinding = 2,
};

struct ClipPath {
    std::vector<PathCommand> commands;
    int32_t fill_rule = kClipFillNone;

    bool operator==(const ClipPath&) const = default;
};

// Classification of a path or an annotation mark.
enum ShapeType : int32_t {
    kShapeHighlight = 0,
    kShapeUnderline = 1,
    kShapeStrikeOut = 2,
    kShapeLink = 3,
    kShapeLineOrSquare = 4,
    kShape5 = 5,
    kShapeSquiggly = 6,
    kShape7 = 7,
    kShape8 = 8,
    kShape9 = 9,
    kShape10 = 10,
    kShapeDot = 11,
    kShape12 = 12,
    kShapeLine = 13,
    kShapeRectangle = 14,
    kShapeDottedLine = 15,
    kShapeGenericPath = 16,  // not classified
};

// True for the line-like shape types (dot, line, dotted line).
inline bool is_line_like_shape(ShapeType t) { return t == kShapeDot || t == kShapeLine || t == kShapeDottedLine; }

enum LineSegmentType : int32_t {
    kSegmentVertical = 0,
    kSegmentHorizontal = 1,
    kSegmentOblique = 2,
    kSegmentNotALine = 3,
};

enum PathClipState : int32_t {
    kClipNone = 0,
    kClipKept = 1,     // clip paths kept in clip_paths
    kClipApplied = 2,  // the outline is already the clipped result
    kClipEmpty = 3,    // the clip removed everything
    kClipUnrepresentable = 4,
};

enum PathAdvancedReason : int32_t {
    kAdvancedNone = 0,
    kAdvancedPattern = 1,
    kAdvancedShading = 2,
    kAdvancedSoftMask = 3,
    kAdvancedBlendMode = 4,
};

//
// Provenance: the path is fragment `fragment_index` of the `fragment_count` output paths cut
// from source object `source_id` (a path read whole is fragment 0 of 1; a count of 0 means no
// fragment information). `object_index` is compared as an unsigned number wherever paths are
// sorted by it, so -1 (unknown) sorts after every real paint order.
struct PathObject {
    int32_t object_index = -1;  // paint-order counter of the source object; -1 unknown
    uint32_t source_id = 0;     // 1-based page-object index id; 0 unknown
    uint32_t fragment_index = 0;
    uint32_t fragment_count = 0;
    uint32_t lineage_id = 0;    // 1-based lineage ledger record; 0 none
    bool is_composite = false;  // the own source_id no longer counts (merged or invalidated)
    int32_t min_paint_order = -1;
    int32_t max_paint_order = -1;
    int32_t has_paint_order = 0;  // 1 when known
    Rect bounds;                  // normalised
    ShapeType shape_type = kShapeGenericPath;
    std::vector<PathCommand> commands;
    std::vector<ClipPath> clip_paths;
    int32_t clip_state = kClipNone;
    bool is_advanced = false;
    int32_t advanced_reason = kAdvancedNone;
    int32_t aux_state = 0;  // carried and compared (non-zero: a soft mask applies)
    std::string blend_mode = "normal";
    bool is_stroked = false;
    Color stroke_color;
    float line_width = 0.0f;
    std::vector<float> dash_array;
    float dash_phase = 0.0f;
    int32_t line_cap = 0;   // 0 butt, 1 round, 2 square
    int32_t line_join = 0;  // 0 miter, 1 round, 2 bevel
    float miter_limit = 10.0f;
    bool is_filled = false;
    Color fill_color;
    bool even_odd = false;

    // Multiplies bounds, line width, dashes and every command and clip point.
    void scale(float s);
    // Same paint properties (geometry, shape type and provenance not compared).
    bool is_same_properties(const PathObject& other) const;
    // A new path without geometry that keeps provenance, classification and paint.
    PathObject clone_with_same_properties() const;
    // A move followed by lines that keep one x (or one y) exactly; the last command is not
    // examined.
    bool is_continuous_straight_line() const;
    // Orientation of a line-like path by its two end points (line_segment_endpoints): a
    // difference below 0.001 on one axis and above it on the other is horizontal or vertical.
    LineSegmentType line_segment_type() const;
    // The two end points of a line-like path: those of a straight polyline, the corners of a
    // dot, the centre line of a dotted line or of a thin rectangle, or the first points of a
    // two- or three-command line. No points for any other path.
    std::vector<Point> line_segment_endpoints() const;
    // Width of a line-like path: the thinner side of a dot or dotted line, the stroke width of
    // a stroked line, the thinner side of a filled thin rectangle; -1 for other paths.
    float line_segment_width() const;
    // Colour of a line-like path: the stroke colour of a dotted or stroked line, the fill
    // colour of a thin rectangle, a dot's own colour (its fill, or its stroke when it is only
    // stroked); opaque black otherwise.
    Color line_segment_color() const;
};

// Filled annotation mark (highlight).
struct Fill {
    Rect rect;
    ShapeType shape_type = kShapeHighlight;
    Color color;
};

// Stroked annotation mark or rule (underline, strike-out, frame line).
struct Stroke {
    Rect rect;
    ShapeType shape_type = kShapeUnderline;
    Color color;
    float width = 0.0f;  // box width when that is at most 0.001, else its height
    Point start;         // left, bottom of the box
    Point end;           // right, top of the box
};

// Link area of a page.
struct Hyperlink {
    Rect rect;
    ShapeType shape_type = kShapeLink;
    Color color;
    float dest_x = 0.0f;
    float dest_y = 0.0f;
    int32_t dest_page = -1;  // -1: link to `uri`
    std::string uri;
};

// Bookmark name of an internal link's destination point: "_bookmark_<page>_<x>_<y>", the
// coordinates in the %g form.
std::string make_bookmark_name(int32_t page, float x, float y);
// The page (from 0) a name of that form points to; -1 when `anchor` does not start with
// "_bookmark_" and a page number, or the number passes 1,000,000,000.
int64_t bookmark_name_page(const std::string& anchor);

// Straight line found in an image or built by the table code.
struct Line {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;

    bool operator==(const Line&) const = default;
};

struct CubicBezier {
    Point start;
    Point control1;
    Point control2;
    Point end;
};

// Overlapping paths of a page painted one right after the other.
struct PathGroup {
    int32_t paint_order = -1;
    Rect bounds;
    std::vector<PathObject> paths;  // paint order
};

struct PathComponents {
    std::vector<PathObject> shapes;         // every path that is not a straight rule
    std::vector<PathObject> line_segments;  // merged horizontal and vertical rules
    std::vector<PathGroup> groups;          // the page's path groups, when a stage keeps them
};

// The paths whose boxes meet, each box widened by `tolerance` on every side, as sets: each set's
// root index mapped to its member indices, ascending. The map's order and the choice of a set's
// root carry no meaning.
std::unordered_map<int, std::vector<int>> union_find_path_object_for_overlap(const std::vector<PathObject>& paths,
                                                                             float tolerance);

}  // namespace olvan::common
