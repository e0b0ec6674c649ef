#include "formats/word/package/drawing_path_joining.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace qeldocx::serialize::detail {

using namespace qeldocx::model;

// The stacking value a writer gives a frame or picture that has none of its own is counted on
// from the build's counter, in the order the objects are written.
struct PlaneWalker {
    DrawingPlaneIndex& index;
    int32_t counter;
    std::vector<bool> next_section_starts_page;  // by section break of the body, in order
    std::size_t section_break = 0;
    int depth = 0;

    void blocks(const BlockList& list) {
        ++depth;
        for (const auto& block : list) {
            if (block) this->block(*block);
        }
        --depth;
    }

    void block(const BlockNode& block) {
        switch (block.kind()) {
            case kBlockParagraph:
                inlines(static_cast<const Paragraph&>(block).inlines);
                break;
            case kBlockTable:
                for (const auto& row : static_cast<const Table&>(block).rows) {
                    for (const auto& cell : row.cells) blocks(cell.blocks);
                }
                break;
            case kBlockTableOfContentSDT:
                blocks(static_cast<const TableOfContentSDT&>(block).blocks);
                break;
            case kBlockSectionBreak: {
                // A section break of the body (the writer knows no other) starts a page when the
                // section after it starts on one.
                if (depth != 1) break;
                const bool page =
                    section_break < next_section_starts_page.size() && next_section_starts_page[section_break];
                ++section_break;
                if (page) index.next_stretch();
                break;
            }
            default:
                break;
        }
    }

    void inlines(const InlineList& list) {
        for (const auto& node : list) {
            if (node) inline_node(*node);
        }
    }

    void inline_node(const InlineNode& node) {
        switch (node.kind()) {
            case kInlineHyperlink:
                inlines(static_cast<const Hyperlink&>(node).children);
                break;
            case kInlineBreak:
                if (static_cast<const Break&>(node).breakKind() == Break::Page) index.next_stretch();
                break;
            case kInlineImage: {
                const auto& image = static_cast<const Image&>(node);
                if (image.placement != DrawingPlacement::Anchored) break;
                index.add(!image.inFrontOfText,
                          image.useRelativeHeight
                              ? image.relativeHeight
                              : static_cast<int32_t>(0x0F000000u + static_cast<uint32_t>(image.layer) * 1024u));
                break;
            }
            case kInlineShape:
                index.add(true,
                          static_cast<int32_t>(0x0F000000u +
                                               static_cast<uint32_t>(static_cast<const Shape&>(node).layer) * 1024u));
                blocks(static_cast<const Shape&>(node).blocks);
                break;
            case kInlineTextFrame: {
                const auto& frame = static_cast<const TextFrame&>(node);
                if (frame.vertical || frame.vmlOnly) {
                    index.add(false, 251675648);
                } else if (frame.relativeHeight) {
                    index.add(false, *frame.relativeHeight);
                } else {
                    index.add(false, static_cast<int32_t>(static_cast<uint32_t>(counter) + 10240000u));
                    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1024u);
                }
                blocks(frame.blocks);
                break;
            }
            case kInlineDrawingPathGroup: {
                const auto& p = static_cast<const DrawingPathGroup&>(node).properties;
                index.add(p.behindDoc, p.relativeHeight);
                index.stretch_of_[&p] = index.stretch_;
                for (const auto& vml : p.vmlShapes) index.add(vml.zIndex < 0, vml.zIndex);
                break;
            }
            case kInlineDrawingGroup: {
                const auto& p = static_cast<const DrawingGroup&>(node).properties;
                if (p.placement == DrawingPlacement::Anchored) index.add(p.behindDoc, p.relativeHeight);
                break;
            }
            case kInlineVmlPathShape: {
                const int32_t z = static_cast<const VmlPathShape&>(node).properties.zIndex;
                index.add(z < 0, z);
                break;
            }
            default:
                break;
        }
    }
};

namespace {

int32_t magnitude(int32_t v) {
    return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(v);
}

std::string colour_key(const std::string& c) {
    std::string out;
    for (char ch : c) {
        if (ch != '#') out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    }
    return out;
}

bool opaque(double v) { return !std::isnan(v) && v >= 0.999; }

// Shapes whose paths can share one shape: the same fill and stroke at the same opacity.
bool same_paint(const DrawingPathShapeProperties& a, const DrawingPathShapeProperties& b) {
    if (a.filled != b.filled || a.stroked != b.stroked) return false;
    if (a.filled && !(a.fillOpacity == b.fillOpacity && colour_key(a.fillColor) == colour_key(b.fillColor)))
        return false;
    if (a.stroked) {
        if (a.strokeOpacity != b.strokeOpacity) return false;
        if (colour_key(a.strokeColor) != colour_key(b.strokeColor) || a.strokeWidth != b.strokeWidth ||
            a.dash != b.dash || a.dashLengths != b.dashLengths || a.hasDashPhase != b.hasDashPhase ||
            (a.hasDashPhase && a.dashPhase != b.dashPhase) || a.cap != b.cap || a.join != b.join ||
            a.miterLimit != b.miterLimit)
            return false;
    }
    return true;
}

// Paint that looks the same drawn over itself once or twice.
bool opaque_paint(const DrawingPathShapeProperties& s) {
    return (!s.filled || opaque(s.fillOpacity)) && (!s.stroked || opaque(s.strokeOpacity));
}

bool path_paints(const DrawingPathGeometry& path) {
    bool drawn = false;
    for (const auto& c : path.commands) drawn = drawn || c.type != DrawingPathCommand::Close;
    return drawn && (path.fill != PathFill::None || path.stroke);
}

// A path's points in its shape's box: path units scaled to the box when they differ.
struct PathScale {
    double sx = 1.0;
    double sy = 1.0;
};

PathScale scale_of(const DrawingPathShapeProperties& shape, const DrawingPathGeometry& path) {
    PathScale s;
    if (path.width >= 1 && shape.rect.width() >= 1) s.sx = static_cast<double>(shape.rect.width()) / path.width;
    if (path.height >= 1 && shape.rect.height() >= 1) s.sy = static_cast<double>(shape.rect.height()) / path.height;
    return s;
}

bool overlaps(const RectEmu& a, const RectEmu& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

RectEmu offset(const RectEmu& r, int64_t dx, int64_t dy) { return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}; }

// One shape of the joined drawing, with the page boxes of the ink of every shape it holds.
struct JoinedShape {
    DrawingPathShapeProperties shape;
    std::vector<RectEmu> members;
    RectEmu all;
};

// The paths of `from` moved into the box `into` (both boxes in page units).
void move_paths(const DrawingPathShapeProperties& from, const RectEmu& into, std::vector<DrawingPathGeometry>& out) {
    for (const auto& path : from.paths) {
        const PathScale s = scale_of(from, path);
        DrawingPathGeometry moved = path;
        moved.width = std::max<int64_t>(0, into.x1 - into.x0);
        moved.height = std::max<int64_t>(0, into.y1 - into.y0);
        const double dx = static_cast<double>(from.rect.x0 - into.x0);
        const double dy = static_cast<double>(from.rect.y0 - into.y0);
        for (auto& c : moved.commands) {
            for (auto& p : c.points) {
                p.x = std::llround(static_cast<double>(p.x) * s.sx + dx);
                p.y = std::llround(static_cast<double>(p.y) * s.sy + dy);
            }
        }
        out.push_back(std::move(moved));
    }
}

// Nothing this far back is looked through for a shape of the same paint.
constexpr std::size_t kLookBack = 64;

}  // namespace

DrawingPlaneIndex DrawingPlaneIndex::of_document(const Doc& doc, int32_t firstCountedHeight) {
    DrawingPlaneIndex index;
    PlaneWalker walker{index, firstCountedHeight, {}, 0, 0};
    // A section's type tells how it starts; a section without one starts on a new page.
    const auto starts_page = [](const std::optional<SectionType>& type) { return type != SectionType::Continuous; };
    std::optional<SectionType> last = doc.pageSetup.sectionType;
    if (doc.finalSectionSetup && doc.finalSectionSetup->sectionType) last = doc.finalSectionSetup->sectionType;
    bool first = true;
    for (const auto& block : doc.blocks) {
        if (!block || block->kind() != kBlockSectionBreak) continue;
        if (!first)
            walker.next_section_starts_page.push_back(
                starts_page(static_cast<const SectionBreak&>(*block).setup.sectionType));
        first = false;
    }
    if (!first) walker.next_section_starts_page.push_back(starts_page(last));
    walker.blocks(doc.blocks);
    index.finish();
    return index;
}

void DrawingPlaneIndex::add(bool behindText, int32_t height) {
    heights_[stretch_ * 2 + (behindText ? 1 : 0)].push_back(magnitude(height));
}

void DrawingPlaneIndex::next_stretch() {
    ++stretch_;
    heights_.resize(stretch_ * 2 + 2);
}

void DrawingPlaneIndex::finish() {
    for (auto& v : heights_) std::sort(v.begin(), v.end());
}

std::size_t DrawingPlaneIndex::count_between(const DrawingPathGroupProperties& drawing, int32_t low,
                                             int32_t high) const {
    const auto it = stretch_of_.find(&drawing);
    if (it == stretch_of_.end()) return 0;
    const auto& v = heights_[it->second * 2 + (drawing.behindDoc ? 1 : 0)];
    return static_cast<std::size_t>(std::upper_bound(v.begin(), v.end(), high) -
                                    std::lower_bound(v.begin(), v.end(), low));
}

bool path_shape_paints(const DrawingPathShapeProperties& shape) {
    const bool fills = shape.filled && !(shape.fillOpacity <= 0.0);
    const bool strokes = shape.stroked && !(shape.strokeOpacity <= 0.0);
    if (!fills && !strokes) return false;
    return std::any_of(shape.paths.begin(), shape.paths.end(), [&](const DrawingPathGeometry& p) {
        return path_paints(p) && ((fills && p.fill != PathFill::None) || (strokes && p.stroke));
    });
}

namespace {

// Box of what one path of `shape` may paint, in the coordinates of the shape's rect; false when
// the path has no points.
bool path_ink_bounds(const DrawingPathShapeProperties& shape, const DrawingPathGeometry& path, double& x0, double& y0,
                     double& x1, double& y1) {
    const double half =
        shape.stroked && std::isfinite(shape.strokeWidth) ? std::abs(shape.strokeWidth) * 12700.0 / 2 : 0;
    const PathScale s = scale_of(shape, path);
    double px0 = std::numeric_limits<double>::infinity(), py0 = px0, px1 = -px0, py1 = -px0;
    std::size_t points = 0;
    bool closes = false;
    for (const auto& c : path.commands) {
        closes = closes || c.type == DrawingPathCommand::Close;
        for (const auto& p : c.points) {
            const double x = static_cast<double>(p.x) * s.sx, y = static_cast<double>(p.y) * s.sy;
            px0 = std::min(px0, x), py0 = std::min(py0, y), px1 = std::max(px1, x), py1 = std::max(py1, y);
            ++points;
        }
    }
    if (points == 0) return false;
    double wx = 0, wy = 0;
    if (shape.stroked && path.stroke) {
        // A lone straight segment with flat ends widens across its length only; anything
        // else may reach out by its caps and the miters of its joins.
        const bool segment =
            points == 2 && !closes && path.commands.size() == 2 && path.commands[1].type == DrawingPathCommand::LineTo;
        if (segment && shape.cap == LineCap::Flat && (px0 == px1 || py0 == py1)) {
            (py0 == py1 ? wy : wx) = half;
        } else {
            double reach = shape.cap == LineCap::Square ? half * 1.5 : half;
            if (!segment && shape.join == LineJoin::Miter) {
                const double m = std::isfinite(shape.miterLimit) ? std::clamp(shape.miterLimit, 1.0, 20.0) : 10.0;
                reach = std::max(reach, half * m);
            }
            wx = wy = reach;
        }
    }
    x0 = px0 - wx, y0 = py0 - wy, x1 = px1 + wx, y1 = py1 + wy;
    return true;
}

RectEmu whole_units(double x0, double y0, double x1, double y1) {
    return {static_cast<int64_t>(std::floor(x0)), static_cast<int64_t>(std::floor(y0)),
            static_cast<int64_t>(std::ceil(x1)), static_cast<int64_t>(std::ceil(y1))};
}

}  // namespace

RectEmu path_shape_ink_bounds(const DrawingPathShapeProperties& shape) {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& path : shape.paths) {
        double px0, py0, px1, py1;
        if (!path_ink_bounds(shape, path, px0, py0, px1, py1)) continue;
        x0 = std::min(x0, px0), y0 = std::min(y0, py0);
        x1 = std::max(x1, px1), y1 = std::max(y1, py1);
    }
    if (!(x0 <= x1)) return {0, 0, 0, 0};
    return whole_units(x0, y0, x1, y1);
}

namespace {

// Paths that one a:path can carry: the same units, fill mode and stroke, each starting an
// outline of its own (so no outline runs on into the next).
bool same_path_kind(const DrawingPathGeometry& a, const DrawingPathGeometry& b) {
    return a.width == b.width && a.height == b.height && a.fill == b.fill && a.stroke == b.stroke;
}

bool starts_outline(const DrawingPathGeometry& path) {
    return !path.commands.empty() && path.commands.front().type == DrawingPathCommand::MoveTo &&
           path.commands.front().points.size() == 1;
}

// A written path of several outlines, with the boxes of their ink.
struct PathRun {
    std::vector<std::size_t> members;
    std::vector<RectEmu> inks;
    RectEmu all;
    std::size_t commands = 0;
    bool open = false;  // takes further outlines
};

// No one a:path is given more commands than this.
constexpr std::size_t kMaxRunCommands = 16384;

}  // namespace

std::vector<std::vector<std::size_t>> shape_path_runs(const DrawingPathShapeProperties& shape) {
    std::vector<PathRun> runs;
    runs.reserve(shape.paths.size());
    const bool opaque_stroke = !shape.stroked || opaque(shape.strokeOpacity);
    for (std::size_t i = 0; i < shape.paths.size(); ++i) {
        const DrawingPathGeometry& path = shape.paths[i];
        double x0, y0, x1, y1;
        const bool inked = path_ink_bounds(shape, path, x0, y0, x1, y1);
        const RectEmu ink = inked ? whole_units(x0, y0, x1, y1) : RectEmu{};
        // Outlines that fill share one fill, so where they overlap the fill rule would decide
        // what shows: such a path joins only outlines it stays clear of. Opaque strokes of one
        // colour look the same drawn over each other in one path or in several.
        const bool fills = shape.filled && path.fill != PathFill::None;
        const bool may_overlap_own = !fills && opaque_stroke;
        std::size_t target = runs.size();
        if (inked && starts_outline(path)) {
            for (std::size_t back = 0; back < runs.size() && back < kLookBack; ++back) {
                const PathRun& run = runs[runs.size() - 1 - back];
                const bool hits =
                    overlaps(run.all, ink) &&
                    std::any_of(run.inks.begin(), run.inks.end(), [&](const RectEmu& m) { return overlaps(m, ink); });
                if (run.open && same_path_kind(shape.paths[run.members.front()], path)) {
                    if ((may_overlap_own || !hits) && run.commands + path.commands.size() <= kMaxRunCommands)
                        target = runs.size() - 1 - back;
                    break;
                }
                if (hits) break;
            }
        }
        if (target == runs.size()) {
            PathRun run;
            run.all = ink;
            // A path without points, or one that does not start an outline, keeps an a:path of
            // its own.
            run.open = inked && starts_outline(path);
            runs.push_back(std::move(run));
        }
        PathRun& run = runs[target];
        run.members.push_back(i);
        run.commands += path.commands.size();
        if (inked) {
            run.inks.push_back(ink);
            run.all = run.inks.size() == 1 ? ink : run.all.united(ink);
        }
    }
    std::vector<std::vector<std::size_t>> out;
    out.reserve(runs.size());
    for (auto& run : runs) out.push_back(std::move(run.members));
    return out;
}

bool path_drawings_joinable(const DrawingPathGroupProperties& first, const DrawingPathGroupProperties& next) {
    return first.behindDoc == next.behindDoc && first.legacyShapes == next.legacyShapes &&
           first.relativeFromH == next.relativeFromH && first.relativeFromV == next.relativeFromV &&
           first.wrap == GroupWrap::None && next.wrap == GroupWrap::None;
}

DrawingPathGroupProperties join_path_drawings(const std::vector<const DrawingPathGroupProperties*>& groups) {
    DrawingPathGroupProperties out;
    if (groups.empty()) return out;
    const DrawingPathGroupProperties& first = *groups.front();
    out.relativeHeight = first.relativeHeight;
    out.relativeFromH = first.relativeFromH;
    out.relativeFromV = first.relativeFromV;
    out.wrap = first.wrap;
    out.behindDoc = first.behindDoc;
    out.legacyShapes = first.legacyShapes;
    std::vector<JoinedShape> joined;
    for (const DrawingPathGroupProperties* group : groups) {
        out.relativeHeight = std::min(out.relativeHeight, group->relativeHeight);
        out.vmlShapes.insert(out.vmlShapes.end(), group->vmlShapes.begin(), group->vmlShapes.end());
        for (const auto& shape : group->shapes) {
            if (!path_shape_paints(shape)) continue;
            const RectEmu ink = offset(path_shape_ink_bounds(shape), shape.rect.x0, shape.rect.y0);
            // The latest shape of the same paint that no later shape in between overlaps; a
            // translucent paint only when its ink stays clear of that shape's, as translucent
            // shapes over each other show their overlap darker.
            std::size_t target = joined.size();
            for (std::size_t back = 0; back < joined.size() && back < kLookBack; ++back) {
                const JoinedShape& j = joined[joined.size() - 1 - back];
                const bool hits =
                    overlaps(j.all, ink) &&
                    std::any_of(j.members.begin(), j.members.end(), [&](const RectEmu& m) { return overlaps(m, ink); });
                if (same_paint(j.shape, shape)) {
                    if (!hits || opaque_paint(shape)) target = joined.size() - 1 - back;
                    break;
                }
                if (hits) break;
            }
            if (target == joined.size()) {
                joined.push_back(JoinedShape{shape, {ink}, ink});
                continue;
            }
            JoinedShape& j = joined[target];
            const RectEmu box = j.shape.rect.united(shape.rect);
            std::vector<DrawingPathGeometry> paths;
            move_paths(j.shape, box, paths);
            move_paths(shape, box, paths);
            j.shape.paths = std::move(paths);
            j.shape.rect = box;
            j.members.push_back(ink);
            j.all = j.all.united(ink);
        }
    }
    bool any = false;
    for (auto& j : joined) {
        out.rect = any ? out.rect.united(j.shape.rect) : j.shape.rect;
        any = true;
        out.shapes.push_back(std::move(j.shape));
    }
    return out;
}

}  // namespace qeldocx::serialize::detail
