#pragma once
// Form-field widgets of a loaded page: repair of text-field appearances that show a plain
// Western value through a multi-byte CID font, and hiding of widgets without an appearance
// while a page is rendered.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::engine {
class Document;
class Page;
class ObjRef;
struct RenderOptions;
}  // namespace quarnel::engine

namespace quarnel::base {

struct WidgetRepairCounts {
    std::int32_t inspected = 0;
    std::int32_t malformed = 0;
    std::int32_t repaired = 0;
    std::int32_t failed = 0;
};

// Regenerates the normal appearance of malformed text-field widgets of `page`, keeping a new
// appearance only when it is visibly better. Changes the document in memory only.
WidgetRepairCounts repair_malformed_widget_appearances(const quarnel::engine::Page* page, int page_number);

// For the duration of one rendering: widgets without an appearance stream are not drawn (no
// synthetic appearance), unless the form asks for appearances to be generated.
class ScopedSyntheticWidgetSuppression {
public:
    // `document` is the page's document (its form settings are read); without it the calling
    // thread's open document is used.
    explicit ScopedSyntheticWidgetSuppression(const quarnel::engine::Page* page,
                                              const quarnel::engine::Document* document = nullptr);
    ~ScopedSyntheticWidgetSuppression() = default;
    ScopedSyntheticWidgetSuppression(const ScopedSyntheticWidgetSuppression&) = delete;
    ScopedSyntheticWidgetSuppression& operator=(const ScopedSyntheticWidgetSuppression&) = delete;

    // True when widgets without an appearance are hidden during the rendering.
    bool active() const { return active_; }
    // Number of widgets without an appearance that stay hidden.
    std::size_t hidden_count() const { return hidden_; }
    // Sets the render options accordingly.
    void apply(quarnel::engine::RenderOptions& options) const;

private:
    bool active_ = false;
    bool need_appearances_ = false;
    std::size_t hidden_ = 0;
};

namespace widget_detail {

// What an appearance stream shows.
struct AppearanceText {
    bool parsed = false;     // read to its end
    bool has_text = false;   // at least one non-empty string shown
    bool ambiguous = false;  // text without a font, two fonts, bad Tf, unbalanced Q
    std::string font;        // resource name of the font of the shown text
    std::string text;        // raw bytes of all shown strings in order
};

AppearanceText parse_appearance_text(std::string_view content);

// PDF text string decoding (UTF-16BE/LE with BOM, UTF-8 with BOM, else PDFDocEncoding).
std::u32string decode_pdf_text(std::string_view bytes);
bool is_western_text(const std::u32string& text);
bool is_single_byte_western_value(std::string_view bytes);

// Number of character codes a font dictionary reads from `bytes` (a Type0 font by the
// codespace of its CMap; a simple font one code per byte).
std::size_t count_font_chars(const quarnel::engine::ObjRef& font, std::string_view bytes);

}  // namespace widget_detail

}  // namespace quarnel::base
