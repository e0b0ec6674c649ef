#pragma once
// The page content writer: the only code that writes drawable objects into an OFD page
// (text objects, image objects, lines and rectangles), and the font-blind text measurement
// behind its glyph offsets.
//
// Inputs are millimetres on the page (y down) and points for font sizes and spacing; everything
// written is in OFD units (millimetres times the document's units per millimetre). Objects are
// appended to the page block in call order, each with a fresh document-wide id.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/ofd/ofd_document.h"
#include "model/geometry.h"

namespace qelofd::internal {

inline constexpr double kMmPerPoint = 25.4 / 72.0;

// Text measurement: widths and glyph offsets in millimetres for a font size in millimetres.
class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    // The "DeltaX" text of `utf8`: the advance of every code point but the last, four decimals.
    virtual std::string BuildDeltaXUtf8(const std::string& utf8, double font_size_mm, int font_id) const = 0;
    virtual double EstimateTextWidthMm(const std::string& utf8, double font_size_mm, int font_id) const = 0;
};

// The process-wide font-blind measurer: a code point below U+0080 advances 0.6 em, any other
// 1.0 em. The page is not consulted.
std::shared_ptr<const ITextMeasurer> MakeDefaultTextMeasurer(const std::shared_ptr<OfdDocument::Page>& page);

// Reads one code point at `*pos` and advances it; a broken sequence yields its lead byte as the
// code point. False only at the end of the text or for null pointers.
bool DecodeOneUtf8Codepoint(const std::string& text, std::size_t* pos, std::uint32_t* code_point);
std::size_t CountCodepoints(const std::string& text);
// "DeltaX" text of offsets in mm (each at least 0.001) scaled to OFD units.
std::string BuildDeltaXFromVector(const std::vector<double>& offsets_mm, double units_per_mm);
// Every number of a "DeltaX" text times `factor` (unchanged for a factor of 1).
std::string ScaleDeltaXString(const std::string& delta_x, double factor);

// One laid-out text block.
struct TextRun {
    std::string text;  // "\n" separates lines
    double x_mm = 10;
    double y_mm = 10;
    double angle_deg = 0;  // rotation of the box about its centre
    double font_size_pt = 12;
    double letter_spacing_pt = 0;
    int32_t font_id = 1;
    int32_t draw_param_id = 1;
    double max_width_mm = 0;  // wrap width; 0: lines break only at "\n"
    int32_t align = 0;        // 0 left, 1 centre, 2 right
    double padding_top_pt = 0;
    double padding_bottom_pt = 0;
    double line_height_pt = 0;  // 0: 1.2 times the font size
    double box_width_mm = 0;
    double box_height_mm = 0;
    int32_t valign = 0;  // 0 top, 1 middle, 2 bottom
    bool clip_to_box = false;
};

// One text code with its glyph offsets.
struct PreciseTextCode {
    olvan::common::Rect box_mm{0, 0, 0, 0};
    double angle_deg = 0;
    double origin_x_mm = 0;  // first glyph's origin, relative to the box's top-left corner
    double origin_y_mm = 0;
    std::string text;
    std::vector<double> deltas_mm;
    double font_size_pt = 12;
    int32_t font_id = 1;
    int32_t draw_param_id = 1;
};

struct PositionedTextRunInBox {
    std::string text;
    double x_mm = 0;  // origin on the baseline, relative to the box
    double y_mm = 0;
    double angle_deg = 0;
    double font_size_pt = 12;
    int32_t font_id = 1;
    int32_t draw_param_id = 1;
};

struct ImagePlacement {
    std::filesystem::path image_path;
    olvan::common::Rect box_mm{10, 30, 60, 80};
    bool clip_enabled = false;
    olvan::common::Rect clip_mm{0, 0, 0, 0};  // relative to the box's top-left corner
    double angle_deg = 0;
};

struct RotatedAabb {
    bool rotated = false;
    double x = 0, y = 0, width = 0, height = 0;
    std::string ctm;
};

// Fixed six-decimal form; magnitudes below 1e-12 are written as zero.
std::string Fixed6(double v);
RotatedAabb ComputeRotatedAabbCtm(double x, double y, double width, double height, double angle_deg);
std::string RectAbbreviatedData(double x, double y, double width, double height);
// Builds (or reuses) the page tree and returns its page block.
pugi::xml_node BuildPageRoot(pugi::xml_document& content, double width, double height, int32_t layer_id,
                             int32_t block_id);
pugi::xml_node EnsurePageBlock(OfdDocument::Page& page);

class RawPageWriter {
public:
    explicit RawPageWriter(std::shared_ptr<OfdDocument::Page> page);

    void add_text(const TextRun& run);
    void add_text_precise(const PreciseTextCode& code);
    void add_text_runs_in_box(double x_mm, double y_mm, double width_mm, double height_mm, bool clip,
                              const std::vector<PositionedTextRunInBox>& runs);
    void add_image(const ImagePlacement& placement);
    void add_line_mm(double x1_mm, double y1_mm, double x2_mm, double y2_mm, int draw_param_id);
    void add_rect_mm(double x_mm, double y_mm, double width_mm, double height_mm, int draw_param_id, bool fill,
                     bool stroke);
    double EstimateTextWidthMmUtf8(const std::string& utf8, double font_size_pt, int font_id) const;

    const std::shared_ptr<OfdDocument::Page>& page() const { return page_; }

private:
    double measure_mm(const std::string& utf8, double size_mm, int font_id) const;
    std::string delta_x_mm(const std::string& utf8, double size_mm, int font_id) const;
    pugi::xml_node begin_text_object(pugi::xml_node block, double font_size_pt, int font_id, int draw_param_id);

    std::shared_ptr<OfdDocument::Page> page_;
    std::shared_ptr<const ITextMeasurer> measurer_;
};

}  // namespace qelofd::internal
