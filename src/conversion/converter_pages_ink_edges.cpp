/*
 * Fits recognised lines sideways to the dark pixels of the page image, changing the boxes in
 * place. The public function walks the blocks by kind and hands their texts to one helper. The
 * helper counts dark pixels per column in a window around the line, drops faint columns as specks
 * and takes the outermost columns left as the new edges; top and bottom stay as they were.
 * `process_textline_layout` calls this after the lines are fitted, because the window is built
 * from the fitted boxes.
 */
#include "conversion/converter_pages_ink_edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "model/catalogue.h"
#include "model/list.h"
#include "model/table.h"
#include "model/text_object.h"

namespace quarnel::common {

using olvan::common::CatalogueObject;
using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

// Searchable text: each line of recognised text takes the left and right edges of the ink
// around it in the page image. Lines mixing recognised and PDF text, rotated and vertical lines
// keep their boxes.
void align_searchable_text_object_edges(TextObject& text, const cv::Mat& image) {
    // The early return also clears the rectangle, so a text that has lost its lines does not keep
    // an old area; for a paragraph block the caller copies this empty rectangle to the block.
    if (text.lines.empty()) {
        text.rect = Rect{};
        return;
    }
    for (TextLine& line : text.lines) {
        if (image.empty() || line.angle != 0.0f || !line.is_horizon || !line.bbox.is_valid() || line.spans.empty()) {
            continue;
        }
        if (!std::all_of(line.spans.begin(), line.spans.end(),
                         [](const TextSpan& s) { return s.is_recognised_text(); })) {
            continue;
        }
        const float l = line.bbox.left, t = line.bbox.top, r = line.bbox.right, b = line.bbox.bottom;
        if (!(r - l > 0.0f) || !(b - t > 0.0f) || !std::isfinite(r - l) || !std::isfinite(b - t)) continue;
        const float m = std::clamp(1.5f * (b - t), 6.0f, 20.0f);
        // The float bounds are limited to a million before the cast, since converting a float
        // outside the range of int is undefined; the outer max and min then keep the window inside
        // the image.
        const int x0 = std::max(static_cast<int>(std::floor(std::max(l - m, -1.0e6f))), 0);
        const int x1 = std::min(static_cast<int>(std::ceil(std::min(r + m, 1.0e6f))), image.cols);
        const int y0 = std::max(static_cast<int>(std::floor(std::max(t - 1.0f, -1.0e6f))), 0);
        const int y1 = std::min(static_cast<int>(std::ceil(std::min(b + 1.0f, 1.0e6f))), image.rows);
        if (x0 >= x1 || y0 >= y1) continue;
        const int channels = image.channels();
        std::vector<int> counts(static_cast<std::size_t>(x1 - x0), 0);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = image.ptr<uint8_t>(y);
            for (int x = x0; x < x1; ++x) {
                const uint8_t* px = row + static_cast<std::ptrdiff_t>(x) * channels;
                // Both tests mean an average below 170: three channels that sum to 509 are just
                // under 3 * 170 = 510. The pixels must be 8-bit, with one channel or at least
                // three; a fourth is ignored.
                const bool dark = channels == 1 ? px[0] < 170 : (px[0] + px[1] + px[2]) <= 509;
                if (dark) ++counts[static_cast<std::size_t>(x - x0)];
            }
        }
        const int n = x1 - x0;
        std::vector<bool> ink(static_cast<std::size_t>(n), false);
        for (int i = 0; i < n;) {
            const int c = counts[static_cast<std::size_t>(i)];
            if (c > 1) {
                ink[static_cast<std::size_t>(i)] = true;
                ++i;
            } else if (c == 1) {
                int j = i;
                while (j < n && counts[static_cast<std::size_t>(j)] == 1) ++j;
                // A column with one dark pixel counts as ink in a run of four or more such columns
                // (a thin horizontal stroke), or when it touches a stronger column. With counts 0
                // 1 0 3 1 1 0 the lone 1 and the last 1 are dropped, while the 3 and the 1 beside
                // it stay.
                const bool long_run = j - i >= 4;
                for (int k = i; k < j; ++k) {
                    const bool left = k > 0 && counts[static_cast<std::size_t>(k - 1)] > 1;
                    const bool right = k + 1 < n && counts[static_cast<std::size_t>(k + 1)] > 1;
                    ink[static_cast<std::size_t>(k)] = long_run || left || right;
                }
                i = j;
            } else {
                ++i;
            }
        }
        const auto first = std::find(ink.begin(), ink.end(), true);
        if (first == ink.end()) continue;
        const auto last = std::find(ink.rbegin(), ink.rend(), true);
        const float new_left = static_cast<float>(x0 + (first - ink.begin()));
        // The right edge lies one past the last ink column. With x0 = 10, n = 30 and the last ink
        // at index 24, the reverse distance is 5, which gives 10 + 24 + 1 = 35.
        const float new_right = static_cast<float>(x0 + (n - 1 - (last - ink.rbegin())) + 1);
        // Ink that lies wholly in the margin belongs to something beside the line, so the box
        // moves only if the new extent overlaps the old one.
        if (new_left < r && l < new_right) {
            line.bbox.left = new_left;
            line.bbox.right = new_right;
        }
    }
    Rect united{};
    for (const TextLine& line : text.lines) {
        // The first valid line box starts the union; taking the minimum against an unset rectangle
        // would pull the result towards its default values.
        if (!united.is_valid()) {
            united = line.bbox;
        } else if (line.bbox.is_valid()) {
            united.left = std::min(united.left, line.bbox.left);
            united.top = std::min(united.top, line.bbox.top);
            united.right = std::max(united.right, line.bbox.right);
            united.bottom = std::max(united.bottom, line.bbox.bottom);
        }
    }
    text.rect = united;
}

}  // namespace

void align_searchable_text_edges(std::vector<PageObject>& objects, const cv::Mat& image) {
    for (PageObject& block : objects) {
        if (TextObject* text = block.get_text()) {
            align_searchable_text_object_edges(*text, image);
            // The block keeps its own copy of the rectangle, which has to follow the text. Table,
            // list and catalogue blocks keep their block rectangle even though the texts inside
            // them change.
            block.rect = text->rect;
        } else if (TableObject* table = block.get_table()) {
            for (auto& row : table->cell_texts) {
                for (TextObject& t : row) align_searchable_text_object_edges(t, image);
            }
        } else if (ListObject* list = block.get_list()) {
            for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
                // There may be fewer markers than items, so the marker index is checked first.
                if (i < list->marker_texts.size()) align_searchable_text_object_edges(list->marker_texts[i], image);
                align_searchable_text_object_edges(list->item_texts[i], image);
            }
        } else if (CatalogueObject* catalogue = block.get_catalogue()) {
            for (auto& entry : catalogue->entries) align_searchable_text_object_edges(entry.text, image);
        }
    }
}

}  // namespace quarnel::common
