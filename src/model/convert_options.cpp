/*
 * Copies the public C options record into ConvertOptions and brings an image scale into its usable
 * range. Flags, modes and the image scale are taken over unchecked, so sanitize_image_scale is a
 * separate step for whoever uses the scale. Only the texts and the language list are bounded
 * during the copy.
 */
#include "model/convert_options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "quarnel_conversion_sdk.h"

namespace quarnel::base {

namespace {

// Both arrays share N, so a text field whose size differs between the two records does not
// compile.
template <size_t N>
void copy_text_field(char (&dst)[N], const char (&src)[N]) {
    std::memcpy(dst, src, N);
    dst[N - 1] = '\0';
}

}  // namespace

ConvertOptions from_c_options(const ::CConvertOptions& c) {
    ConvertOptions o;
    o.enable_ai_layout = c.enable_ai_layout;
    o.enable_ai_table = c.enable_ai_table;
    o.include_images = c.include_images;
    o.layout_flag_3 = c.layout_flag_3;
    o.table_detail_flag = c.table_detail_flag;
    o.include_annotations = c.include_annotations;
    o.excel_flag_6 = c.excel_flag_6;
    o.excel_flag_7 = c.excel_flag_7;
    o.enable_ocr = c.enable_ocr;
    o.keep_source_pages = c.keep_source_pages;
    o.txt_table_flag = c.txt_table_flag;
    o.thicken_lines = c.thicken_lines;
    o.formula_as_image = c.formula_as_image;
    o.excel_flag_13 = c.excel_flag_13;
    o.split_pages = c.split_pages;

    o.image_scale = c.image_scale;
    o.page_layout_mode = c.page_layout_mode;
    o.excel_mode = c.excel_mode;
    o.html_output_mode = c.html_output_mode;
    o.ocr_mode = c.ocr_mode;
    o.image_color_mode = c.image_color_mode;
    o.image_type = c.image_type;

    copy_text_field(o.preferred_font_name, c.preferred_font_name);
    copy_text_field(o.page_ranges, c.page_ranges);

    std::fill(std::begin(o.ocr_languages), std::end(o.ocr_languages), 0);
    // The cap keeps the memcpy below inside the inline array: 40 becomes 32. A negative count must
    // skip that copy, since cast to size_t it would be huge.
    o.ocr_language_count = std::min(c.ocr_language_count, static_cast<int32_t>(kMaxOcrLanguages));
    if (c.ocr_language_count > 0) {
        if (c.ocr_languages == nullptr) {
            // A count without a list: nothing can be read, so no language is given.
            o.ocr_language_count = 0;
        } else {
            std::memcpy(o.ocr_languages, c.ocr_languages, sizeof(int32_t) * static_cast<size_t>(o.ocr_language_count));
        }
    }

    o.auto_orientation = c.auto_orientation;
    o.dewarp = c.dewarp;
    return o;
}

float sanitize_image_scale(float scale) {
    // Must come before the clamp: NaN compares false with both bounds and would pass through, and
    // -2 would become 0.01 instead of the default.
    if (!std::isfinite(scale) || scale <= 0.0f) return kDefaultImageScale;
    return std::clamp(scale, kMinImageScale, kMaxImageScale);
}

}  // namespace quarnel::base
