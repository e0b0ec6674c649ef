#pragma once
// Turns the page-model blocks of one page into DrawingML shapes on one slide: text boxes with
// their runs and hyperlinks, pictures (PNG), tables in graphic frames and lists with bullets or
// automatic numbering. Shapes are appended to the slide's shape tree in call order, so the call
// order is the stacking order.
//
// Lengths are page points turned into EMU (x 12700, times the slide's content scale); sizes and
// spacing in hundredths of a point; rotation in 60000ths of a degree, clockwise.

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/pptx/ppt_document.h"
#include "model/page_model.h"

namespace qelppt {

class SlideWriter {
public:
    explicit SlideWriter(std::shared_ptr<PptDocument::Slide> slide);

    void init_document();
    void init_slide();

    void set_image_temp_path(const std::string& path) { image_temp_path = path; }
    // Factor applied to every length and size the writer puts on the slide (1 by default): a
    // page too large or too small for a slide is written scaled.
    void set_scale(double factor);
    // Slide numbers of the source pages in this package (1-based page index -> slide number),
    // for links to another page; pages not in the map get no slide link.
    void set_page_slides(std::map<int32_t, int32_t> page_slides) { page_to_slide = std::move(page_slides); }

    // Text, pictures.
    void add_text(olvan::common::TextObject* text);
    void add_image(olvan::common::ImageObject* image);
    void add_run_to_paragraph(pugi::xml_node& paragraph, const olvan::common::TextSpan& span);
    void add_hypelink_to_paragraph(pugi::xml_node& paragraph, const olvan::common::TextSpan& span,
                                   const std::string& relationship_id, bool slide_jump = false);

    // Tables and lists.
    void add_table(olvan::common::TableObject* table, bool with_images);
    void collect_table_images(olvan::common::TableObject* table, std::vector<olvan::common::ImageObject*>& out) const;
    void add_text_to_table_cell(pugi::xml_node& text_body, const std::vector<olvan::common::TextObject>& texts);
    void add_list(olvan::common::ListObject* list);

    static std::string GenerateGuid();
    // The run text without the control characters XML cannot carry (tab, line feed and carriage
    // return stay) and with malformed UTF-8 repaired.
    static std::string excape_xml(const std::string& text);

    // EMU of a length in points at the writer's scale: truncated, saturated, NaN as 0.
    int64_t emu(double points) const;
    // Hundredths of a point at the writer's scale, truncated.
    int64_t centipoints(double points) const;

private:
    pugi::xml_node shape_tree();
    pugi::xml_node append_text_box(const olvan::common::Rect& box, int64_t cx_emu, bool rotated, int64_t rot,
                                   bool anchor_centre);
    // Writes the spans of one line with runs and hyperlink groups.
    void write_line_spans(pugi::xml_node& paragraph, const olvan::common::TextLine& line);
    // A list whose numbering DrawingML cannot draw: its text as the page shows it.
    void write_list_as_text(olvan::common::ListObject& list);
    // Writes the line spacing of a block into `ppr`.
    void append_line_spacing(pugi::xml_node ppr, const olvan::common::TextObject& text, float minimum_points);

    std::shared_ptr<PptDocument::Slide> slide;
    pugi::xml_node csld_node;
    int32_t next_shape_id = 1000;
    std::string image_temp_path;
    double scale = 1.0;
    std::map<int32_t, int32_t> page_to_slide;
};

// DrawingML auto-number scheme for a list level's number format and level text; empty when
// the format has none.
std::string choose_autonumber_scheme(int32_t num_fmt, const std::string& level_text);

// Angle in radians brought into [0, 2 pi).
double normalize_angle(double radians);

// The link target a run may carry: http, https and mailto targets as they are; anything else
// (javascript:, file:, relative paths, ...) gives an empty text.
std::string safe_external_link(const std::string& target);

// 1-based page index of an internal link anchor ("_bookmark_<0-based page>_<x>_<y>"); 0 when
// the anchor is not one.
int32_t internal_link_page(const std::string& anchor);

}  // namespace qelppt
