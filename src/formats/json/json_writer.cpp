/*
 * Collects analysed pages as JSON values and writes them as one text at the end. While pages are
 * appended, headings, page metrics and detail entries gather in side lists, since they become root
 * members after the page list; Serialize joins them and Save writes the result. With images, the
 * first stored image opens the package at the output path, so the path has to be set before any
 * page is appended. Building the detail list also stores the pictures of table cells, so it must
 * precede the JSON entry. Save consumes the collected values, so a writer serves one output.
 */
#include "formats/json/json_writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <tuple>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <opencv2/core.hpp>

#include "composition/text_flow.h"
#include "graphics/cv_utils.h"
#include "utils/atomic_file.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/work_status.h"

namespace qeljson {

using olvan::common::CatalogueObject;
using olvan::common::CellPosition;
using olvan::common::ImageObject;
using olvan::common::ListObject;
using olvan::common::ObjectType;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextObject;
using quarnel::conversion::text::paragraph_text;
using quarnel::utils::QelCVUtils;
using quarnel::utils::StringUtils;

namespace {

constexpr const char* kVersion = "1.2.0";

// Eight numbers, x before y: a box with left 10, top 20, right 110 and bottom 40 gives 10, 20,
// 110, 20, 110, 40, 10, 40.
QELJson::Corners corners_of(const Rect& r) {
    return {r.left, r.top, r.right, r.top, r.right, r.bottom, r.left, r.bottom};
}

// Width and height must be above zero, and left and top may lie at most one unit outside the page
// origin (-1.0 passes, -1.5 does not). A NaN edge fails as well, because a comparison with NaN is
// false. Right and bottom have no upper limit here.
bool is_valid_box(const Rect& r) {
    return r.left != r.right && r.left < r.right && r.top < r.bottom && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f;
}

// A float of the page model as a JSON number; a value that is not finite becomes 0.
double number(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

// Text as the JSON may carry it: well-formed UTF-8 without NUL characters.
std::string clean_text(std::string_view text) {
    // NUL is itself well-formed UTF-8, so repairing the text does not remove it and it needs a
    // step of its own.
    std::string out = StringUtils::repair_utf8(text);
    std::erase(out, '\0');
    return out;
}

// Works byte by byte, which cannot split a character: the five escaped ones are ASCII, and the
// bytes of a longer UTF-8 sequence are all 0x80 or above. The text is read once, so the ampersands
// written by a replacement are not escaped again.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    return out;
}

// Serves both as the entry name in the package and as "image_id" in the JSON, so the two cannot
// drift apart; page 3 gives page/page_3.png. The plain ".json" form carries the same id although
// it stores no image.
std::string page_image_name(int32_t page_id) { return "page/page_" + std::to_string(page_id) + ".png"; }

// Numbers start at 0 on each page: the first picture of page 2 is figures/image_2_0.png.
std::string figure_name(int32_t page_id, int32_t number) {
    return "figures/image_" + std::to_string(page_id) + "_" + std::to_string(number) + ".png";
}

// The stem of a path's file name (without its last extension).
std::string stem_of(const std::string& path) {
    // Only the last extension goes: "out/a.b.zip" gives "a.b".
    return StringUtils::path_to_u8str(StringUtils::u8str_to_path(path).stem());
}

// Pixel size of the page image as the package stores it: the analysis raster brought to one
// pixel per point, or the raster itself when it already is.
std::pair<int32_t, int32_t> page_image_size(const Page& page) {
    if (page.image_scale == 1.0f) return {page.page_image.pixel_width, page.page_image.pixel_height};
    // This test has to come first: NaN would pass all the range comparisons below and reach the
    // integer cast, where the result is undefined.
    if (!std::isfinite(page.width) || !std::isfinite(page.height)) return {0, 0};
    const double w = std::trunc(static_cast<double>(page.width));
    const double h = std::trunc(static_cast<double>(page.height));
    // A page of 595.3 by 841.9 gives 595 by 841; one under a unit wide or high, or over a million,
    // gives 0 by 0. The upper limit also keeps both casts within int32_t.
    if (w < 1.0 || h < 1.0 || w > 1e6 || h > 1e6) return {0, 0};
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// The column cursor of the HTML fragment steps over cells that span several grid slots.
struct SpanScan {
    bool matched = false;
    bool multi_column = false;
};

// Moves `cursor` past the spans that `test` finds at it, in one pass through the list. Each match
// changes the cursor the next test sees, so adjacent spans are crossed together if they are stored
// from left to right: from column 1, spans over columns 1 to 2 and 3 to 3 leave the cursor at 4,
// with `multi_column` set by the first. Without a match the cursor stays where it was.
template <class Test>
SpanScan scan_spans(const std::vector<json_rect>& spans, int32_t& cursor, Test test) {
    SpanScan result;
    for (const json_rect& s : spans) {
        if (!test(s, cursor)) continue;
        result.matched = true;
        if (s.left != s.right) result.multi_column = true;
        cursor = s.right + 1;
    }
    return result;
}

// A rapidjson output stream that only counts what is written to it.
struct CountingStream {
    using Ch = char;
    std::size_t count = 0;
    void Put(char) { ++count; }
    void Flush() {}
};

}  // namespace

// The page list is kept apart from the root object until Serialize, because the counts that
// precede it in the output are known only at the end. Its values still take their memory from the
// document's allocator, so that allocator must live until the text is written.
QELJson::QELJson(const quarnel::base::ConvertOptions& options)
    : pages(rapidjson::kArrayType), zip_form(options.include_images), table_detail(options.table_detail_flag) {
    document.SetObject();
}

QELJson::~QELJson() = default;

// "out/report.json" becomes "out/report.zip" when images are included and is otherwise kept as
// given.
void QELJson::SetOutputPath(const std::string& path) {
    output_path = path;
    if (!zip_form) return;
    const std::filesystem::path p = StringUtils::u8str_to_path(path);
    std::filesystem::path zip_path = p.parent_path() / (p.stem().string() + ".zip");
    output_path = StringUtils::path_to_u8str(zip_path);
}

// The value is built with the allocator, so it holds its own copy of the characters and outlives
// the local string. Text from the page model should pass through here, since this is where it is
// cleaned.
QELJson::Value QELJson::string_value(const std::string& text) {
    const std::string clean = clean_text(text);
    return Value(clean.c_str(), static_cast<rapidjson::SizeType>(clean.size()), document.GetAllocator());
}

QELJson::Value QELJson::corners(const Corners& c) {
    Value out(rapidjson::kArrayType);
    for (const float v : c) out.PushBack(Value(number(v)), document.GetAllocator());
    return out;
}

// Opens the package on the first entry. A failure is remembered in `zip_failed`: later calls
// return false at once, without a second log line, and the JSON entry at the end is refused too.
// That is why callers that add images may ignore the result and still have Save report the
// failure.
bool QELJson::AddZipEntry(const std::string& name, const void* data, std::size_t size) {
    if (!zip_form || zip_failed) return false;
    if (!zip_started) {
        // Set before the attempt, so opening is tried once even if it fails.
        zip_started = true;
        // Page images and pictures go to temporary files as they come, not to memory until Save.
        if (!zip.open(output_path, 6, quarnel::utils::ZipWriter::EntryBytes::kInTemporaryFiles)) {
            zip_failed = true;
            quarnel::log_error("Failed to write JSON output: {} ({})", output_path, zip.last_error());
            return false;
        }
    }
    if (!zip.add_entry(name, data, size)) {
        zip_failed = true;
        quarnel::log_error("Failed to write JSON output: {} ({})", output_path, zip.last_error());
        return false;
    }
    return true;
}

// An empty result stands for every way of having no image: an invalid box, no pixels or a failed
// encoding. The bytes are cleared in the last case so that a partial PNG is never taken for a
// picture.
std::vector<uint8_t> QELJson::BuildImage(const ImageObject& picture) {
    std::vector<uint8_t> bytes;
    if (!is_valid_box(picture.rect)) return bytes;
    const cv::Mat view = QelCVUtils::image_object_to_mat_view(picture);
    if (view.empty()) return bytes;
    if (!QelCVUtils::encode_image_by_mat(view, ".png", bytes)) bytes.clear();
    return bytes;
}

// False has two meanings: the picture gave no bytes, which leaves the package usable, or the
// package itself failed, which the later calls will see as well.
bool QELJson::SaveImageToZip(const ImageObject& picture, const std::string& name) {
    const std::vector<uint8_t> bytes = BuildImage(picture);
    if (bytes.empty()) return false;
    return AddZipEntry(name, bytes.data(), bytes.size());
}

// Paragraph and item ids restart on each page, so an id identifies something only together with
// its page id. The picture counters are deliberately not reset here: they are kept per page and
// are needed again when the detail list is built.
void QELJson::AppendPage(const Page& page) {
    next_paragraph_id = 1;
    next_item_id = 0;
    current_page_id = page.page_index;
    const int32_t angle = page.is_horizontal_text ? 0 : 90;
    const std::string image_id = page_image_name(current_page_id);

    MetricItem metric;
    metric.page_id = current_page_id;
    metric.image_id = image_id;
    metric.angle = angle;
    // With images, the reported size is that of the raster actually encoded, and the PNG is stored
    // right away. In the other form nothing is rendered and the size is worked out from the page
    // alone.
    if (zip_form) {
        const ImageObject image = QelCVUtils::get_page_image_object(page);
        const cv::Mat view = QelCVUtils::image_object_to_mat_view(image);
        metric.page_image_width = view.cols;
        metric.page_image_height = view.rows;
        std::vector<uint8_t> png;
        if (!view.empty() && QelCVUtils::encode_image_by_mat(view, ".png", png)) {
            AddZipEntry(image_id, png.data(), png.size());
        }
    } else {
        std::tie(metric.page_image_width, metric.page_image_height) = page_image_size(page);
    }
    // Added even if the page image could not be encoded, so the metrics have one item per page in
    // the order of the page list.
    metrics.push_back(std::move(metric));

    auto& a = document.GetAllocator();
    Value page_object(rapidjson::kObjectType);
    page_object.AddMember("angle", angle, a);
    page_object.AddMember("page_id", current_page_id, a);
    page_object.AddMember("image_id", string_value(image_id), a);
    page_object.AddMember("height", number(page.height), a);
    page_object.AddMember("width", number(page.width), a);
    AppendSections(page, page_object);
    // PushBack moves the value, leaving `page_object` null; members must be added before this.
    pages.PushBack(page_object, a);
}

// Takes one id from each counter. Pictures and tables with a detail entry use up a paragraph id
// but no item id, so the two drift apart: text, stored picture, text gives item ids 0 and 1 but
// paragraph ids 1 and 3.
QELJson::Value QELJson::makeTextItem(ObjectType type, const TextObject& text) {
    auto& a = document.GetAllocator();
    const int32_t paragraph_id = next_paragraph_id++;
    const int32_t id = next_item_id++;
    const Corners position = corners_of(text.rect);
    const std::string body = paragraph_text(text);
    const std::string& type_name = olvan::common::object_type_name(type);

    Value item(rapidjson::kObjectType);
    item.AddMember("id", id, a);
    item.AddMember("position", corners(position), a);
    item.AddMember("score", number(text.confidence), a);
    item.AddMember("text", string_value(body), a);
    item.AddMember("type", string_value(type_name), a);

    // The catalogue entry carries the same paragraph id as the detail entry below, so a reader can
    // go from a heading to its detail by page id and paragraph id.
    if (type == olvan::common::kTitle || type == olvan::common::kTableTitle || type == olvan::common::kFigureTitle) {
        toc_items.push_back(TocItem{paragraph_id, current_page_id, position, body, type_name});
    }
    DetailItem detail;
    detail.paragraph_id = paragraph_id;
    detail.page_id = current_page_id;
    detail.position = position;
    detail.text = body;
    detail.type = type_name;
    detail_items.push_back(std::move(detail));
    return item;
}

// Describes a picture and, with images, stores it in the package. "path" is present only if the
// picture was really stored, and so is the detail entry, which therefore never names a missing
// file. Callers working through the page blocks want just these effects and drop the returned
// value.
QELJson::Value QELJson::makeImageItem(const ImageObject& picture, int32_t page_id, bool record_detail) {
    auto& a = document.GetAllocator();
    Value item(rapidjson::kObjectType);
    item.AddMember("height", picture.pixel_height, a);
    item.AddMember("width", picture.pixel_width, a);
    Value rect(rapidjson::kArrayType);
    for (const float v : {picture.rect.left, picture.rect.top, picture.rect.right, picture.rect.bottom}) {
        rect.PushBack(Value(number(v)), a);
    }
    item.AddMember("rect", rect, a);

    // A number is used up even when the picture cannot be stored.
    const int32_t n = image_counters[page_id]++;
    const std::string name = figure_name(page_id, n);
    if (zip_form && SaveImageToZip(picture, name)) {
        item.AddMember("path", string_value(name), a);
        if (record_detail) {
            DetailItem detail;
            detail.paragraph_id = next_paragraph_id++;
            detail.page_id = page_id;
            detail.position = corners_of(picture.rect);
            detail.type = "image";
            detail.image_url = name;
            detail.is_image = true;
            detail_items.push_back(std::move(detail));
        }
    }
    return item;
}

// Fixes the reading order of the page: headers, then sections with their columns one after
// another, then footers. The ids are handed out in the same order.
void QELJson::AppendSections(const Page& page, Value& page_object) {
    Value content(rapidjson::kArrayType);
    AppendBand(page.headers, olvan::common::kHeader, content);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& block : column.objects) AppendFlowBlock(block, content);
        }
    }
    AppendBand(page.footers, olvan::common::kFooter, content);
    page_object.AddMember("content", content, document.GetAllocator());
}

// Text is typed by its band and not by its own type, so a block marked as a title inside a header
// is written as a header and does not enter the catalogue. Kinds other than text and pictures add
// nothing.
void QELJson::AppendBand(const std::vector<PageObject>& band, ObjectType type, Value& content) {
    for (const PageObject& block : band) {
        if (!block.content) continue;
        if (const TextObject* text = block.get_text()) {
            content.PushBack(makeTextItem(type, *text), document.GetAllocator());
        } else if (const ImageObject* picture = block.get_image()) {
            // Pictures reach the output as package entries with their detail entries.
            if (zip_form) makeImageItem(*picture, current_page_id, true);
        }
    }
}

// Sends a block to the method for its kind. Text, catalogue and list blocks add items to the page
// content; pictures, and tables written in detail, show up only in the detail list.
void QELJson::AppendFlowBlock(const PageObject& block, Value& content) {
    auto& a = document.GetAllocator();
    if (!block.content) return;
    if (const TextObject* text = block.get_text()) {
        content.PushBack(makeTextItem(text->type, *text), a);
    } else if (const ImageObject* picture = block.get_image()) {
        if (zip_form) makeImageItem(*picture, current_page_id, true);
    } else if (const TableObject* table = block.get_table()) {
        // Either the table becomes one detail entry with its cells, or its paragraphs are written
        // as ordinary text items, each with its own ids and detail entry. In the second case the
        // grid and the table's pictures are not written.
        if (table_detail) {
            AddTableToDetail(*table);
        } else {
            for (const auto& cell : table->cell_texts) {
                for (const TextObject& paragraph : cell) {
                    content.PushBack(makeTextItem(paragraph.type, paragraph), a);
                }
            }
        }
    } else if (const CatalogueObject* catalogue = block.get_catalogue()) {
        AppendCatalogueObjectToPageContent(*catalogue, content);
    } else if (const ListObject* list = block.get_list()) {
        AppendListObjectToPageContent(*list, content);
    }
}

// Builds the content item for one line of a catalogue or list. The score is that of the whole
// block, as `owner` is the object holding the lines. The text and position come from the caller,
// which reuses them for the detail entry.
QELJson::Value QELJson::makeEntryItem(const olvan::common::Object& owner, const std::string& text,
                                      const Corners& position, const std::string& type_name) {
    auto& a = document.GetAllocator();
    Value item(rapidjson::kObjectType);
    item.AddMember("id", next_item_id++, a);
    item.AddMember("position", corners(position), a);
    item.AddMember("score", number(owner.confidence), a);
    item.AddMember("text", string_value(text), a);
    item.AddMember("type", string_value(type_name), a);
    return item;
}

// Each entry yields a content item, a catalogue entry and a detail entry, the last two under one
// paragraph id. Unlike in makeTextItem, the catalogue entry does not depend on the type.
void QELJson::AppendCatalogueObjectToPageContent(const CatalogueObject& catalogue, Value& content) {
    const std::string& type_name = olvan::common::object_type_name(catalogue.type);
    for (const auto& entry : catalogue.entries) {
        const std::string text = paragraph_text(entry.text);
        const Corners position = corners_of(entry.text.rect);
        content.PushBack(makeEntryItem(catalogue, text, position, type_name), document.GetAllocator());
        const int32_t paragraph_id = next_paragraph_id++;
        toc_items.push_back(TocItem{paragraph_id, current_page_id, position, text, type_name});
        DetailItem detail;
        detail.paragraph_id = paragraph_id;
        detail.page_id = current_page_id;
        detail.position = position;
        detail.text = text;
        detail.type = type_name;
        detail_items.push_back(std::move(detail));
    }
}

void QELJson::AppendListObjectToPageContent(const ListObject& list, Value& content) {
    for (std::size_t i = 0; i < list.item_texts.size(); ++i) {
        const TextObject& item = list.item_texts[i];
        // A list read from the page is typed ordered; an item opened by a symbol is unordered.
        const bool bullet =
            list.type == olvan::common::kOrderedList && quarnel::conversion::text::list_item_shape(list, i).bullet;
        // The type is chosen item by item, so one list can give both ordered and unordered items.
        // A list whose own type is not the ordered one keeps that type for all its items.
        const std::string& type_name =
            olvan::common::object_type_name(bullet ? olvan::common::kUnorderedList : list.type);
        const std::string text = paragraph_text(item);
        const Corners position = corners_of(item.rect);
        content.PushBack(makeEntryItem(list, text, position, type_name), document.GetAllocator());
        DetailItem detail;
        detail.paragraph_id = next_paragraph_id++;
        detail.page_id = current_page_id;
        detail.position = position;
        detail.text = text;
        detail.type = type_name;
        detail_items.push_back(std::move(detail));
    }
}

// Walks the cells in stored order with a grid cursor counted from 1. The cells should come sorted
// by row, because the cursor never returns to an earlier row. For a cell over columns 1 to 2 of
// row 1 and two cells below it, the first moves the column to 3, the next closes the row and sets
// the cursor to row 2, column 1, and the third needs no filling.
std::string QELJson::BuildTableHtml(const TableObject& table) {
    const int32_t cols = table.cols;
    int32_t row = 1;
    int32_t col = 1;
    std::vector<json_rect> spans;
    // Both tests capture `row` by reference, so they follow the cursor as rows are closed.
    auto in_row = [&row](const json_rect& s, int32_t at) {
        return s.top <= row && row <= s.bottom && s.left <= at && at <= s.right;
    };
    // Holds for a span that covers the row after the current one: at row 2, a span over rows 1 to
    // 3 passes and one that ends in row 2 does not.
    auto into_next_row = [&row](const json_rect& s, int32_t at) {
        return s.top <= row + 1 && row < s.bottom && s.left <= at && at <= s.right;
    };

    std::string html = "<table border=\"1\"><tr>";
    for (std::size_t k = 0; k < table.cell_positions.size(); ++k) {
        const CellPosition& p = table.cell_positions[k].first;
        // Close every row up to the cell's own, so that each cell lands in its row.
        while (p.start_row > row) {
            if (col <= cols && !spans.empty()) {
                const SpanScan scan = scan_spans(spans, col, into_next_row);
                if (col <= cols && scan.multi_column) {
                    for (; col <= cols; ++col) html += "<td></td>";
                }
            }
            html += "</tr><tr>";
            ++row;
            col = 1;
        }
        // A gap before the cell may be taken up by a span from above. With a span over columns 1
        // to 2 of rows 1 to 2, a cell at column 4 of row 2 starts from column 1, the scan moves on
        // to 3, and one empty cell fills column 3. A cell at column 3 would need none.
        if (p.start_col > col && !spans.empty()) {
            const SpanScan scan = scan_spans(spans, col, in_row);
            if (scan.multi_column) {
                for (; col < p.start_col; ++col) html += "<td></td>";
            }
        }
        html += "<td";
        // Cell ends are inclusive, hence the added 1: columns 2 to 4 give a colspan of 3.
        if (p.end_col > p.start_col) {
            html += " colspan='" + std::to_string(p.end_col - p.start_col + 1) + "'";
        }
        if (p.end_row != p.start_row) {
            html += " rowspan='" + std::to_string(p.end_row - p.start_row + 1) + "'";
        }
        // Recorded after the cell's own gap was filled, so a span influences only the cells that
        // follow it. Cells of a single slot are left out, as the cursor has no need to step over
        // them.
        if (p.start_col != p.end_col || p.start_row != p.end_row) {
            spans.push_back(json_rect{p.start_col, p.start_row, p.end_col, p.end_row});
        }
        html += ">";
        // Texts are matched to positions by index; a cell without a text entry is still written,
        // empty, to keep the grid intact.
        if (k < table.cell_texts.size()) {
            const auto& blocks = table.cell_texts[k];
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                if (b > 0) html.push_back(' ');
                html += escape_html(paragraph_text(blocks[b]));
            }
        }
        html += "</td>";
        col = p.end_col + 1;
    }
    // The last row: step over cells that reach into it from above.
    int32_t cursor = col;
    // Each pass goes on from where the last scan left `cursor`, and a pass that finds no span
    // there ends the loop. The guard bounds the number of passes by the columns and spans of the
    // table.
    for (int guard = 0; col <= cols && guard <= cols + static_cast<int>(spans.size()); ++guard) {
        const SpanScan scan = scan_spans(spans, cursor, in_row);
        if (!scan.matched) break;
        if (scan.multi_column) {
            html += "<td></td>";
            ++col;
        } else {
            col = cursor + 1;
        }
    }
    html += "</tr></table>";
    return html;
}

// Records the table twice in one entry: as an HTML fragment and as a list of cells with positions.
// Pictures are only copied into their cells here; they are numbered and encoded later, in
// buildDetail.
void QELJson::AddTableToDetail(const TableObject& table) {
    DetailItem detail;
    detail.paragraph_id = next_paragraph_id++;
    detail.page_id = current_page_id;
    detail.position = corners_of(table.rect);
    detail.text = BuildTableHtml(table);
    detail.type = "table";
    detail.is_table = true;
    for (std::size_t k = 0; k < table.cell_positions.size(); ++k) {
        const auto& [p, box] = table.cell_positions[k];
        TableCell cell;
        cell.row = p.start_row;
        cell.col = p.start_col;
        cell.row_span = p.end_row - p.start_row + 1;
        cell.col_span = p.end_col - p.start_col + 1;
        if (k < table.cell_texts.size()) {
            // This text goes straight into a JSON string, so it is not escaped for HTML as the
            // fragment is.
            for (const TextObject& t : table.cell_texts[k]) cell.text += t.get_text(true);
        }
        for (const ImageObject& picture : table.images) {
            const Rect& r = picture.rect;
            // Pictures no more than 7 units wide or high are left out: 7.0 by 20 is skipped, 7.5
            // by 8 is kept. Written as negated comparisons, the test also skips a box with a NaN
            // edge.
            if (!(r.right - r.left > 7.0f) || !(r.bottom - r.top > 7.0f)) continue;
            // The picture must lie wholly inside the cell, touching edges included; one that
            // crosses a border is not attached to this cell.
            if (r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom) {
                cell.images.push_back(picture);
            }
        }
        cell.page_id = current_page_id;
        cell.position = corners_of(box);
        detail.cells.push_back(std::move(cell));
    }
    detail_items.push_back(std::move(detail));
}

// Keeps the order in which headings were met across all pages. The keys differ from those of the
// detail list: "pos" and "content" here, "position" and "text" there.
QELJson::Value QELJson::buildCatalogue() {
    auto& a = document.GetAllocator();
    Value toc(rapidjson::kArrayType);
    for (const TocItem& t : toc_items) {
        Value entry(rapidjson::kObjectType);
        entry.AddMember("pos", corners(t.pos), a);
        entry.AddMember("paragraph_id", t.paragraph_id, a);
        entry.AddMember("page_id", t.page_id, a);
        entry.AddMember("content", string_value(t.content), a);
        entry.AddMember("type", string_value(t.type), a);
        toc.PushBack(entry, a);
    }
    Value catalogue(rapidjson::kObjectType);
    catalogue.AddMember("toc", toc, a);
    return catalogue;
}

QELJson::Value QELJson::buildMetrics() {
    auto& a = document.GetAllocator();
    Value out(rapidjson::kArrayType);
    for (const MetricItem& m : metrics) {
        Value item(rapidjson::kObjectType);
        item.AddMember("angle", m.angle, a);
        item.AddMember("page_id", m.page_id, a);
        item.AddMember("image_id", string_value(m.image_id), a);
        item.AddMember("page_image_width", m.page_image_width, a);
        item.AddMember("page_image_height", m.page_image_height, a);
        out.PushBack(item, a);
    }
    return out;
}

// Not a pure conversion: describing the cell pictures advances the picture counters and, with
// images, writes package entries. It must run once, after the last page was appended.
QELJson::Value QELJson::buildDetail() {
    auto& a = document.GetAllocator();
    Value out(rapidjson::kArrayType);
    for (const DetailItem& d : detail_items) {
        Value item(rapidjson::kObjectType);
        item.AddMember("position", corners(d.position), a);
        item.AddMember("paragraph_id", d.paragraph_id, a);
        item.AddMember("page_id", d.page_id, a);
        item.AddMember("text", string_value(d.text), a);
        // Always an empty array.
        item.AddMember("tags", Value(rapidjson::kArrayType), a);
        item.AddMember("type", string_value(d.type), a);
        if (d.is_image) {
            item.AddMember("image_url", string_value(d.image_url), a);
        } else if (d.is_table) {
            Value cells(rapidjson::kArrayType);
            for (const TableCell& c : d.cells) {
                Value cell(rapidjson::kObjectType);
                cell.AddMember("row_span", c.row_span, a);
                cell.AddMember("type", "cell", a);
                cell.AddMember("text", string_value(c.text), a);
                cell.AddMember("page_id", c.page_id, a);
                cell.AddMember("col_span", c.col_span, a);
                cell.AddMember("col", c.col, a);
                cell.AddMember("row", c.row, a);
                cell.AddMember("position", corners(c.position), a);
                Value images(rapidjson::kArrayType);
                // Cell pictures are numbered on the page of their own table.
                for (const ImageObject& picture : c.images) {
                    // Numbering continues after the page's other pictures: if page 3 already used
                    // 0 and 1, the first cell picture is image_3_2. No detail entry may be
                    // recorded here, because adding to `detail_items` would invalidate the loop
                    // that is reading it.
                    images.PushBack(makeImageItem(picture, c.page_id, false), a);
                }
                cell.AddMember("images", images, a);
                cells.PushBack(cell, a);
            }
            item.AddMember("cells", cells, a);
        }
        out.PushBack(item, a);
    }
    return out;
}

void QELJson::Serialize(rapidjson::StringBuffer& buffer) {
    auto& a = document.GetAllocator();
    document.SetObject();
    // Read before the page list is moved into the document below, which leaves `pages` null. For
    // the same reason this method cannot run a second time on one writer.
    const auto count = static_cast<int32_t>(pages.Size());
    document.AddMember("success_count", count, a);
    document.AddMember("total_count", count, a);
    // StringRef stores the pointer without copying, which needs a string that outlives the
    // document; the constant does.
    document.AddMember("version", rapidjson::StringRef(kVersion), a);
    document.AddMember("pages", pages, a);  // moved: the page list is written once
    document.AddMember("catalog", buildCatalogue(), a);
    document.AddMember("metrics", buildMetrics(), a);
    document.AddMember("detail", buildDetail(), a);
    // The text is measured first and its buffer taken at that size once: a buffer that grows
    // by doubling holds the old and the new copy at once, which for a long document was the
    // peak of the whole conversion.
    CountingStream counting;
    rapidjson::Writer<CountingStream> measure(counting);
    document.Accept(measure);
    // The extra byte is for the terminating NUL that GetString places behind the text.
    buffer.Reserve(counting.count + 1);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    // The text is all that is written from here on: the document's values go now, so that a
    // long document is not held twice while the file or the package is written.
    rapidjson::Document().Swap(document);
}

// Cancellation is asked for before the text is built, after it, and, for a package, during the
// commit. Cancellation and failure both return false and differ only in the log line.
bool QELJson::Save(const std::function<bool()>& cancelled) {
    const auto stop = [&] {
        if (!cancelled || !cancelled()) return false;
        zip.discard();
        quarnel::log_info("JSON output cancelled; nothing written. path={}", output_path);
        return true;
    };
    if (stop()) return false;
    quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingDocument, 0, 0);
    rapidjson::StringBuffer buffer;
    Serialize(buffer);
    // A view into `buffer`, not a copy; the buffer must stay unchanged until the output is
    // written.
    const std::string_view json(buffer.GetString(), buffer.GetSize());
    if (stop()) return false;
    if (zip_form) {
        // Named after the package and not after the path first given: "report.zip" holds
        // "report.json".
        const std::string entry = stem_of(output_path) + ".json";
        if (!AddZipEntry(entry, json.data(), json.size())) return false;
        zip.set_cancel(cancelled);
        if (!zip.commit()) {
            // Commit returns false for both outcomes, so the package is asked which it was; a
            // cancelled run is not logged as an error.
            if (zip.cancelled()) {
                quarnel::log_info("JSON output cancelled; nothing written. path={}", output_path);
            } else {
                quarnel::log_error("Failed to write JSON output: {} ({})", output_path, zip.last_error());
            }
            return false;
        }
        return true;
    }
    std::string error;
    if (!quarnel::utils::write_file_atomically(output_path, json, &error)) {
        quarnel::log_error("Failed to write JSON output: {} ({})", output_path, error);
        return false;
    }
    return true;
}

}  // namespace qeljson
