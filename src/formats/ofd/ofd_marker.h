#pragma once
// The OFD page builder: turns each analysed page into one page of an OFD document (footers and
// headers, page images, flow pictures, then text, tables, lists and tables of contents, then
// floating frames, in that order) and saves the document as an OFD package.
//
// Text blocks become positioned OFD text: horizontal runs as one text code per span with the
// font-blind glyph offsets, rotated and vertical runs glyph by glyph from the source glyph
// origins. The page model's angles (radians) are turned into OFD degrees once, when they are
// read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/ofd/ofd_document.h"
#include "formats/ofd/raw_writer.h"
#include "model/convert_options.h"
#include "model/text_style.h"

namespace olvan::common {
struct Page;
class TextObject;
class TableObject;
class ImageObject;
class PageObject;
}  // namespace olvan::common

namespace qelofd {
class PageWriter;
}  // namespace qelofd

namespace quarnel::conversion::ofd {

// Fills `out` with one text code whose glyph offsets follow the source glyph positions along the
// run's direction (evenly spread over the box when the positions are unusable). `angle_deg` is
// in OFD degrees. False when the text, the box or the output is unusable.
bool BuildSpanPreciseTextCodeLikePdf(const std::string& text, const olvan::common::Rect& box,
                                     const std::vector<olvan::common::Char>& chars, double angle_deg,
                                     double font_size_pt, double letter_spacing_pt, int32_t draw_param_id,
                                     qelofd::internal::PreciseTextCode* out);

class ofd_marker {
public:
    ofd_marker();
    ofd_marker(const std::string& output_path, const base::InternalConvertOptions& options);
    ofd_marker(ofd_marker&&) noexcept;
    ofd_marker& operator=(ofd_marker&&) noexcept;
    ~ofd_marker();

    // Embeds `path` as the document's default font (not when the source pages are kept, and
    // only when it names a regular file).
    void set_font_path(const std::string& path);
    // Folder where page images are written before they become image resources; empty: no
    // images are placed.
    void set_image_temp_path(const std::string& path);
    // The document's default page area, from points.
    void SetPageSize(int32_t width_pt, int32_t height_pt);
    void AppendPage(const olvan::common::Page* page);
    // Writes the package; 0 saved, 80 invalid input, 2 a resource file missing or a picture
    // that could not be written, 8 a file,
    // folder or XML part not written, 9 an archive failure. Nothing is left at the output path
    // on failure; 1 when `cancelled` (asked while the package is staged and zipped) answered true.
    int Save(const std::function<bool()>& cancelled = {});

    // The writer's message of the last failed save (empty after a success).
    const std::string& last_message() const { return message; }
    qelofd::OfdDocument& get_document() { return *document; }

    // Writer status to conversion result code.
    static int map_save_status(int status);

private:
    struct PageContext;
    void place_object(PageContext& ctx, const olvan::common::PageObject& object, bool images_only, bool in_frame);
    void place_image(PageContext& ctx, const olvan::common::ImageObject& image);
    void place_table(PageContext& ctx, const olvan::common::TableObject* table);
    void place_text(PageContext& ctx, const olvan::common::TextObject* text);

    std::unique_ptr<qelofd::OfdDocument> document;
    std::string output_path;
    std::string image_temp_path;
    base::InternalConvertOptions options;
    bool keep_source_pages = false;
    int32_t hidden_text_draw_param_id = 0;
    // Image file numbers run across the whole document, so that a page selected twice never
    // reuses a name.
    int32_t image_counter = 0;
    // A picture's file could not be written (a full disk): the save answers 2 rather than leave
    // a page without its picture.
    bool picture_failed = false;
    std::string message;
};

}  // namespace quarnel::conversion::ofd
