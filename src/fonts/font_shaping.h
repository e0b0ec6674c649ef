#pragma once
// The one HarfBuzz text shaper: a face at a size, with direction, language and script, turns
// UTF-8 text into positioned glyphs in the unit of the font size.

#include <cstdint>
#include <string>
#include <vector>

typedef struct hb_buffer_t hb_buffer_t;
typedef struct hb_font_t hb_font_t;
typedef struct hb_face_t hb_face_t;
typedef struct hb_blob_t hb_blob_t;

namespace olvan::font {

enum TextDirection : int { LTR = 0, RTL = 1, TTB = 2, BTT = 3 };

struct GlyphBounds {
    float left = 0.0f;
    float top = 0.0f;  // y grows upwards: top >= bottom
    float right = 0.0f;
    float bottom = 0.0f;
};

struct ShapedGlyph {
    uint32_t glyph_id = 0;
    uint32_t cluster = 0;  // byte offset of the cluster's first character in the input
    float x_advance = 0.0f;
    float y_advance = 0.0f;
    float x_offset = 0.0f;
    float y_offset = 0.0f;
    bool has_bounds = false;
    GlyphBounds bounds;  // ink box relative to the glyph origin, offsets not applied
};

struct ShapingResult {
    std::vector<ShapedGlyph> glyphs;  // buffer output order (visual order for RTL)
    float total_x_advance = 0.0f;
    float total_y_advance = 0.0f;
    bool success = false;
};

class FontShaping {
public:
    FontShaping();
    ~FontShaping();
    FontShaping(const FontShaping&) = delete;
    FontShaping& operator=(const FontShaping&) = delete;

    bool LoadFontFromFile(const std::string& path, unsigned int face_index = 0);
    // The caller's bytes need not outlive the call.
    bool LoadFontFromMemory(const uint8_t* data, unsigned int size, unsigned int face_index = 0);

    void SetFontSize(float size);
    void SetDirection(TextDirection direction);
    void SetLanguage(const std::string& language);
    void SetScript(const std::string& script);

    ShapingResult ShapeText(const std::string& text);
    // Features in HarfBuzz syntax ("kern=0"); strings that do not parse are skipped.
    ShapingResult ShapeText(const std::string& text, const std::vector<std::string>& features);
    ShapingResult ExtractShapingResult();

    bool is_loaded() const { return loaded; }
    float get_font_size() const { return font_size; }

private:
    void release_face();
    void apply_scale();
    void reset_buffer();

    hb_buffer_t* buffer = nullptr;
    hb_font_t* font = nullptr;
    hb_face_t* face = nullptr;
    hb_blob_t* blob = nullptr;
    float font_size = 12.0f;
    TextDirection direction = LTR;
    std::string language = "en";
    std::string script = "Latn";
    bool loaded = false;
    std::vector<uint8_t> font_data;
};

}  // namespace olvan::font
