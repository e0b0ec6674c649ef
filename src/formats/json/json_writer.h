#pragma once
// The JSON writer: describes analysed pages as one JSON document (pages with their blocks in
// reading order, the headings in "catalog", per-page image metrics, and a flat "detail" list in
// which tables appear as HTML fragments with their cells and pictures by name), written as a
// ".json" file or, with images, as a zip package holding the page images, the pictures and the
// JSON text as its last entry. Each image is encoded and handed to a temporary file as its page
// is appended, so memory holds one page's images at a time, not the document's.
//
// Root members, in order: "success_count", "total_count", "version", "pages", "catalog",
// "metrics", "detail". Every text is valid UTF-8 (malformed input becomes U+FFFD); a number that
// is not finite is written as 0.0.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/fwd.h>

#include "model/convert_options.h"
#include "model/page_model.h"
#include "utils/zip_writer.h"

namespace qeljson {

// A cell that covers more than one grid slot: first column, first row, last column, last row
// (from 1, ends inclusive).
struct json_rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class QELJson {
public:
    // Corners of a box, clockwise from the top-left one: left, top, right, top, right, bottom,
    // left, bottom.
    using Corners = std::vector<float>;

    struct MetricItem {
        int32_t page_id = 0;
        std::string image_id;
        int32_t page_image_width = 0;
        int32_t page_image_height = 0;
        int32_t angle = 0;
    };
    struct TocItem {
        int32_t paragraph_id = 0;
        int32_t page_id = 0;
        Corners pos;
        std::string content;
        std::string type;
    };
    struct TableCell {
        int32_t row = 1;
        int32_t col = 1;
        int32_t row_span = 1;
        int32_t col_span = 1;
        std::string text;
        std::vector<olvan::common::ImageObject> images;
        int32_t page_id = 0;
        Corners position;
    };
    struct DetailItem {
        int32_t paragraph_id = 0;
        int32_t page_id = 0;
        Corners position;
        std::string text;
        std::string type;
        std::string image_url;
        bool is_image = false;
        bool is_table = false;
        std::vector<TableCell> cells;
    };

    explicit QELJson(const quarnel::base::ConvertOptions& options);
    ~QELJson();
    QELJson(const QELJson&) = delete;
    QELJson& operator=(const QELJson&) = delete;

    // The output path; with images it becomes the path's folder, its stem and ".zip".
    void SetOutputPath(const std::string& path);
    const std::string& GetOutputPath() const { return output_path; }

    // Appends one page (pages in document order, then one Save).
    void AppendPage(const olvan::common::Page& page);

    // Writes the document: the ".json" file, or the package with the JSON text as its last
    // entry, completed here. True when the whole output was written; on failure nothing is left
    // at the output path and the Error line "Failed to write JSON output: {}" is logged.
    // `cancelled` (may be empty) is asked while the package is written and before the file is
    // moved into place: a true answer leaves nothing either.
    bool Save(const std::function<bool()>& cancelled = {});

    // The HTML fragment of a table: one "<tr>" per grid row, one "<td>" per cell with its
    // "colspan"/"rowspan", cell text escaped for HTML, and "<td></td>" where a cell spanning
    // several columns was stepped over.
    static std::string BuildTableHtml(const olvan::common::TableObject& table);

    // PNG bytes of a picture with a valid box and pixels; empty otherwise.
    static std::vector<uint8_t> BuildImage(const olvan::common::ImageObject& picture);

private:
    using Value = rapidjson::Value;

    // The content item of a text block, typed `type`; records its detail entry (and its
    // catalogue entry for the heading types).
    Value makeTextItem(olvan::common::ObjectType type, const olvan::common::TextObject& text);
    Value makeImageItem(const olvan::common::ImageObject& picture, int32_t page_id, bool record_detail);
    void AppendSections(const olvan::common::Page& page, Value& page_object);
    void AppendBand(const std::vector<olvan::common::PageObject>& band, olvan::common::ObjectType type, Value& content);
    void AppendFlowBlock(const olvan::common::PageObject& block, Value& content);
    void AppendCatalogueObjectToPageContent(const olvan::common::CatalogueObject& catalogue, Value& content);
    void AppendListObjectToPageContent(const olvan::common::ListObject& list, Value& content);
    Value makeEntryItem(const olvan::common::Object& owner, const std::string& text, const Corners& position,
                        const std::string& type_name);
    void AddTableToDetail(const olvan::common::TableObject& table);
    bool SaveImageToZip(const olvan::common::ImageObject& picture, const std::string& name);
    bool AddZipEntry(const std::string& name, const void* data, std::size_t size);

    Value buildCatalogue();
    Value buildMetrics();
    Value buildDetail();
    Value corners(const Corners& c);
    Value string_value(const std::string& text);
    // The whole document as JSON text in `buffer`; the document's values are let go of after.
    void Serialize(rapidjson::StringBuffer& buffer);

    rapidjson::Document document;
    Value pages;
    std::map<int32_t, int32_t> image_counters;
    std::string output_path;
    quarnel::utils::ZipWriter zip;
    bool zip_started = false;
    bool zip_failed = false;
    bool zip_form = false;
    bool table_detail = false;
    std::vector<MetricItem> metrics;
    int32_t next_paragraph_id = 1;
    int32_t next_item_id = 0;
    int32_t current_page_id = 0;
    std::vector<TocItem> toc_items;
    std::vector<DetailItem> detail_items;
};

}  // namespace qeljson
