#pragma once
// Pages, sections, columns, outline entries and the document.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/image_object.h"
#include "model/page_object.h"
#include "model/path.h"
#include "model/text_span.h"

namespace olvan::common {

struct Column {
    Rect rect;
    std::vector<PageObject> objects;  // reading order
};

enum SectionExportMode : int32_t {
    kSectionExportColumns = 0,
    kSectionExportSkip = 1,
    kSectionExportFlow = 2,  // written from flow_objects
};

struct Section {
    int32_t column_count = 1;
    int32_t aux_value = 0;
    float space_above = 0.0f;
    Rect rect;
    std::vector<Column> columns;  // left to right
    bool close_flag = true;
    int32_t export_mode = kSectionExportColumns;
    std::vector<PageObject> flow_objects;
    bool section_break_after = false;
};

struct Outline {
    int32_t page_index = -1;  // 0-based destination page; -1 none
    std::string title;        // UTF-8
    std::vector<Outline> children;
};

struct Page {
    bool needs_ocr = false;  // the page's text is read by OCR
    // An OCR page whose body runs to the paper's foot: Word keeps no bottom margin under it.
    bool full_height_flag = false;
    bool is_horizontal_text = true;
    bool too_many_paths = false;  // more than 10,000 path objects in the source page
    int32_t page_index = 0;       // 1-based
    float width = 0.0f;
    float height = 0.0f;
    float image_scale = 1.0f;  // points per pixel of page_image
    float margin_left = 0.0f;
    float margin_top = 0.0f;
    float margin_right = 0.0f;
    float margin_bottom = 0.0f;
    float header_distance = 0.0f;
    float footer_distance = 0.0f;
    bool export_content_ready = false;
    Rect content_rect;
    ImageObject page_image;        // analysis raster
    ImageObject ocr_image;         // raster the OCR step worked on
    ImageObject table_rule_image;  // page at one pixel per point on white, for rule detection
    // The rule raster is drawn when the table recogniser first reads it, from the source page
    // still open for this page's analysis (QelCVUtils::ensure_table_rule_image).
    bool table_rule_pending = false;
    std::vector<TextSpan> spans;
    std::vector<TextSpan> other_spans;
    PathComponents paths;
    std::vector<PageObject> objects;
    std::vector<Point> bookmark_points;
    // Link destinations that fell on a block another destination had already taken: each pair is
    // the point the block carries and the other point, whose bookmark belongs at the same place.
    std::vector<std::pair<Point, Point>> bookmark_aliases;
    std::vector<PageObject> headers;
    std::vector<PageObject> footers;
    std::vector<FatObject> fat_objects;
    std::vector<ImageObject> images;
    // Where pictures lie on a page whose pictures are not read (plain text): areas only, no pixels.
    std::vector<Rect> picture_areas;
    std::vector<Section> sections;
    std::vector<Fill> fills;
    std::vector<Stroke> strokes;
    std::vector<Hyperlink> hyperlinks;

    Page() = default;
    Page(const Page&) = default;
    Page(Page&&) noexcept = default;
    Page& operator=(const Page&) = default;
    Page& operator=(Page&&) noexcept = default;
    ~Page() = default;
};

// Lets go of everything a page holds (its rasters, glyphs, paths and blocks) once its output is
// written; what is left is its number, size, margins and text direction.
void release_page_content(Page& page);

struct Document {
    int32_t aux_count = 0;
    std::string input_path;
    std::string password;
    std::vector<Page> pages;
    std::unordered_set<Style, StyleHash> styles;
    std::map<int32_t, std::vector<Point>> link_targets;  // 0-based page -> destinations
    std::unordered_map<uint32_t, int32_t> page_index_by_object;
    std::vector<Outline> outlines;

    Document() = default;
    Document(const Document&) = default;
    Document& operator=(const Document&) = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    // Overwrites the password before its storage is released.
    ~Document();
};

}  // namespace olvan::common
