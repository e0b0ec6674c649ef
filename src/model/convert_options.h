#pragma once
// Options of one conversion as the library uses them inside, and the result codes of the
// conversion road. The C record `CConvertOptions` of the public header is copied into
// `ConvertOptions` at the boundary (the language list is held inline here).

#include <cstdint>
#include <vector>

namespace quarnel::base {

// Result codes (0 is success). A format's save stage may add codes of its own.
enum ErrorCode : int32_t {
    kSuccess = 0,
    kCancelled = 1,         // the cancel function answered true in stage 1
    kEmptyImage = 2,        // image input whose raster holds no pixels
    kNothingToConvert = 4,  // unreadable PDF, no pages, bad page
    kOutOfMemory = 7,
    kNotWritten = 8,          // the output could not be written / format not in this build
    kPageLimit = 12,          // written, but a page passed its work or size limits and lost the rest
    kModelPathRejected = 29,  // no vision model could be loaded from the path
    kFontResolutionFailed = 60,
    kInvalidArgument = 80,  // a page selection that is malformed or names a missing page
    kAnalysisImageFailed = 86,
    kUnexpectedException = 100,
};

// Output image type; any value not listed gives ".jpg".
enum ImageType : int32_t {
    kImageJpg = 0,
    kImageJpeg = 1,
    kImageJp2 = 2,
    kImagePng = 3,
    kImageBmp = 4,
    kImageTiff = 5,
    kImageTga = 6,
    kImageGif = 7,
    kImageWebp = 8,
};

inline constexpr int kMaxOcrLanguages = 32;
inline constexpr int kOptionTextSize = 256;
// OCR language used when the caller names none.
inline constexpr int32_t kDefaultOcrLanguage = 3;

// Range the render scale of image output is kept in (pixels per point). A non-finite or
// non-positive value from the host is replaced by the default.
inline constexpr float kDefaultImageScale = 1.0f;
inline constexpr float kMinImageScale = 0.01f;
inline constexpr float kMaxImageScale = 100.0f;

struct ConvertOptions {
    bool enable_ai_layout = false;
    bool enable_ai_table = false;
    bool include_images = false;
    bool layout_flag_3 = false;
    bool table_detail_flag = false;
    bool include_annotations = false;
    bool excel_flag_6 = false;
    bool excel_flag_7 = false;
    bool enable_ocr = false;
    bool keep_source_pages = false;
    bool txt_table_flag = false;
    bool thicken_lines = false;
    bool formula_as_image = false;
    bool excel_flag_13 = false;
    bool split_pages = false;
    float image_scale = kDefaultImageScale;
    int32_t page_layout_mode = 0;
    int32_t excel_mode = 0;
    int32_t html_output_mode = 0;
    int32_t ocr_mode = 0;
    int32_t image_color_mode = 0;
    int32_t image_type = 0;
    char preferred_font_name[kOptionTextSize] = {};
    char page_ranges[kOptionTextSize] = {};
    int32_t ocr_language_count = 0;
    int32_t ocr_languages[kMaxOcrLanguages] = {};
    bool auto_orientation = false;
    bool dewarp = false;
};

// The options handed to converter constructors: the caller's options (copied whole) plus what the
// converter derives from them.
struct InternalConvertOptions : ConvertOptions {
    InternalConvertOptions() = default;
    explicit InternalConvertOptions(const ConvertOptions& o) : ConvertOptions(o) {}

    // OCR completes PDF text whose glyphs have no usable Unicode (OCR on, ocr_mode 0 or 2).
    bool ocr_updates_pdf_text = false;
    // The pages to convert (0-based, in selection order): page_ranges resolved by the conversion
    // routine against the source's page count before the converter is made. Empty when not
    // resolved (a converter driven directly resolves the text itself in stage 1).
    std::vector<int> selected_pages;
};

}  // namespace quarnel::base

struct CConvertOptions;

namespace quarnel::base {

// Copies the C record field by field: both texts are cut to 255 bytes and NUL-terminated, at most
// 32 OCR languages are copied (a null language pointer copies none and stores a count of 0; a
// count of 0 or below copies nothing and is stored as given).
ConvertOptions from_c_options(const ::CConvertOptions& c);

// The render scale of image output as the renderer may use it: a non-finite or non-positive value
// becomes the default, anything else is clamped to [kMinImageScale, kMaxImageScale].
float sanitize_image_scale(float scale);

}  // namespace quarnel::base
