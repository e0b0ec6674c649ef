#pragma once
// The slide builder: one slide per analysed page, filled in stacking order (pictures by paint
// order, tables with their cell pictures, flow text, lists and tables of contents, the floating
// frames' text, then the footer and header text), then the package written in one go.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "formats/pptx/ppt_document.h"
#include "model/convert_options.h"
#include "model/page_model.h"

namespace quarnel::conversion::ppt {

class pptx_marker {
public:
    pptx_marker(const std::string& output_path, const base::InternalConvertOptions& options);

    void set_image_temp_path(const std::string& folder) { image_temp_path = folder; }
    // Each finished slide's parts wait in files of `folder` (the conversion's own work folder,
    // one package per folder) until the package is written, instead of in memory.
    void set_parts_folder(const std::string& folder) { parts_folder = folder; }
    // The slide size from the first page, in points. A page too large or too small for a slide
    // makes every slide of the package scaled by one factor.
    void SetPageSize(double width, double height);
    // The slide numbers the source pages will have, for links between pages.
    void set_page_slides(std::map<int32_t, int32_t> page_slides) { page_to_slide = std::move(page_slides); }
    void AppendPage(olvan::common::Page* page);
    // True when the package was written; false leaves nothing at the output path (also when
    // `cancelled`, may be empty, answered true while the package was packed).
    bool Save(const std::function<bool()>& cancelled = {});
    const std::string& last_error() const { return document.last_error(); }

private:
    qelppt::PptDocument document;
    std::string image_temp_path;
    std::string parts_folder;
    base::InternalConvertOptions options;
    double scale = 1.0;
    std::map<int32_t, int32_t> page_to_slide;
};

}  // namespace quarnel::conversion::ppt
