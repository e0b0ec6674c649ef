#pragma once
// The public interface for filling one OFD page: text runs, paragraphs in a rectangle, images
// placed in a box or fitted into it by their pixel aspect ratio, and tables. Lengths are
// millimetres on the page (y down); font sizes and spacing are points.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "formats/ofd/ofd_document.h"
#include "formats/ofd/table_render.h"
#include "model/geometry.h"

namespace qelofd {

struct TextRun {
    std::string text;
    double x_mm = 10;
    double y_mm = 10;
    double angle_deg = 0;
    double font_size_pt = 12;
    double letter_spacing_pt = 0;
    int32_t font_id = 1;
    int32_t draw_param_id = 1;
    double max_width_mm = 0;
    int32_t align = 0;
    double padding_top_pt = 0;
    double padding_bottom_pt = 0;
    double line_height_pt = 0;
};

struct ParagraphOptions {
    double font_size_pt = 12;
    int32_t font_id = 1;
    int32_t draw_param_id = 1;
    int32_t align = 0;
    double angle_deg = 0;
    double letter_spacing_pt = 0;
    double line_height_pt = 0;
    double padding_top_pt = 0;
    double padding_bottom_pt = 0;
};

struct ImagePlacement {
    std::filesystem::path image_path;
    olvan::common::Rect box_mm{10, 30, 60, 80};
    bool clip_enabled = false;
    olvan::common::Rect clip_mm{0, 0, 0, 0};
    double angle_deg = 0;
};

enum ImageFitMode : int { Contain = 0, Cover = 1, Stretch = 2 };

// Pixel size of a PNG or JPEG file read from its header; false for other files.
bool ReadImagePixelSize(const std::filesystem::path& file, int* width, int* height);

class PageWriter {
public:
    explicit PageWriter(std::shared_ptr<OfdDocument::Page> page) : page_(std::move(page)) {}

    void set_image_temp_path(const std::string& folder) { image_temp_path_ = folder; }
    const std::string& image_temp_path() const { return image_temp_path_; }

    void add_text(const TextRun& run);
    // A text run at the rectangle's top-left corner wrapped at its width; its height follows
    // from its lines.
    void add_paragraph(std::string_view text, const olvan::common::Rect& rect, const ParagraphOptions& options);
    void add_image(const ImagePlacement& placement);
    void add_image(const std::filesystem::path& file, const olvan::common::Rect& rect);
    void add_image_fit(const std::filesystem::path& file, double x_mm, double y_mm, double width_mm, double height_mm,
                       ImageFitMode mode, double angle_deg);
    void add_table(const TableSpec& spec);

private:
    std::shared_ptr<OfdDocument::Page> page_;
    std::string image_temp_path_;
};

}  // namespace qelofd
