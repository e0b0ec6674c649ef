/*
 * Turns UTF-8 text into positioned glyphs by driving HarfBuzz. Loading builds a chain of blob,
 * face and font over bytes held in font_data; shaping fills one reused buffer, runs HarfBuzz on it
 * and copies the glyphs out as floats. A load has to succeed before shaping gives anything, while
 * size, direction, language and script may be set before or after it, since they are kept in
 * fields and applied again when needed. HarfBuzz works here in 1/64ths of the font size unit, so
 * sizes are multiplied by 64 going in and results divided by 64 coming out.
 */
#include "fonts/font_shaping.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <fstream>

namespace olvan::font {
namespace {

hb_direction_t to_hb_direction(TextDirection direction) {
    switch (direction) {
        case RTL:
            return HB_DIRECTION_RTL;
        case TTB:
            return HB_DIRECTION_TTB;
        case BTT:
            return HB_DIRECTION_BTT;
        default:
            return HB_DIRECTION_LTR;
    }
}

// Starts with the same values as the class's initial direction, language and script fields.
hb_buffer_t* make_default_buffer() {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
    return buffer;
}

}  // namespace

FontShaping::FontShaping() : buffer(make_default_buffer()) {}

FontShaping::~FontShaping() {
    if (buffer != nullptr) hb_buffer_destroy(buffer);
    release_face();
}

// Drops this object's references and nulls them, so a repeated call does nothing. The blob points
// into font_data without copying it, so this must run before those bytes are replaced. The buffer
// and the settings stay.
void FontShaping::release_face() {
    if (font != nullptr) hb_font_destroy(font);
    if (face != nullptr) hb_face_destroy(face);
    if (blob != nullptr) hb_blob_destroy(blob);
    font = nullptr;
    face = nullptr;
    blob = nullptr;
    loaded = false;
}

void FontShaping::reset_buffer() {
    if (buffer != nullptr) hb_buffer_destroy(buffer);
    buffer = make_default_buffer();
}

void FontShaping::apply_scale() {
    if (font == nullptr) return;
    const float scaled = font_size * 64.0f;
    // 12 gives a scale of 768. The bounds keep the cast within int, where an out-of-range float
    // would be undefined; NaN fails both comparisons and also gives 0.
    const int scale = (scaled > -2147483520.0f && scaled < 2147483520.0f) ? static_cast<int>(scaled) : 0;
    hb_font_set_scale(font, scale, scale);
}

bool FontShaping::LoadFontFromFile(const std::string& path, unsigned int face_index) {
    // The old face goes before its bytes do, so a load that fails from here on leaves nothing
    // loaded.
    if (loaded) {
        release_face();
        font_data.clear();
        reset_buffer();
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // The file is opened at its end, so tellg gives its length. The upper limit is what HarfBuzz's
    // unsigned int blob length can hold.
    if (size <= 0 || size > 0xFFFFFFFFLL) {
        font_data.clear();
        return false;
    }
    font_data.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(font_data.data()), size)) {
        font_data.clear();
        return false;
    }
    return LoadFontFromMemory(font_data.data(), static_cast<unsigned int>(font_data.size()), face_index);
}

bool FontShaping::LoadFontFromMemory(const uint8_t* data, unsigned int size, unsigned int face_index) {
    if (data == nullptr || size == 0) return false;
    if (loaded) release_face();
    // LoadFontFromFile passes font_data's own bytes, and assigning a vector from its own range is
    // undefined; other callers' bytes are copied.
    if (data != font_data.data()) font_data.assign(data, data + size);
    blob =
        hb_blob_create_or_fail(reinterpret_cast<const char*>(font_data.data()),
                               static_cast<unsigned int>(font_data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    if (blob == nullptr) return false;
    face = hb_face_create(blob, face_index);
    // HarfBuzz reports failure with a shared empty object rather than null, so both are tested
    // here and for the font below.
    if (face == nullptr || face == hb_face_get_empty()) {
        if (face != nullptr) hb_face_destroy(face);
        face = nullptr;
        hb_blob_destroy(blob);
        blob = nullptr;
        return false;
    }
    font = hb_font_create(face);
    if (font == nullptr || font == hb_font_get_empty()) {
        if (font != nullptr) hb_font_destroy(font);
        font = nullptr;
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        face = nullptr;
        blob = nullptr;
        return false;
    }
    // Glyph look-ups, advances and extents are read from the font's own OpenType tables.
    hb_ot_font_set_funcs(font);
    loaded = true;
    // Replaces a zero, negative or NaN size set before loading; a size set afterwards is applied
    // as given.
    if (!(font_size > 0.0f)) font_size = 12.0f;
    apply_scale();
    return true;
}

void FontShaping::SetFontSize(float size) {
    font_size = size;
    if (loaded) apply_scale();
}

void FontShaping::SetDirection(TextDirection value) {
    direction = value;
    if (buffer != nullptr) hb_buffer_set_direction(buffer, to_hb_direction(value));
}

void FontShaping::SetLanguage(const std::string& value) {
    language = value;
    if (buffer != nullptr) hb_buffer_set_language(buffer, hb_language_from_string(value.c_str(), -1));
}

void FontShaping::SetScript(const std::string& value) {
    script = value;
    if (buffer != nullptr) hb_buffer_set_script(buffer, hb_script_from_string(value.c_str(), -1));
}

ShapingResult FontShaping::ShapeText(const std::string& text) { return ShapeText(text, {}); }

ShapingResult FontShaping::ShapeText(const std::string& text, const std::vector<std::string>& features) {
    ShapingResult result;
    if (!loaded || buffer == nullptr || font == nullptr) return result;
    // Clearing also resets direction, script and language, which is why they are set again from
    // the fields on every call.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);  // up to the first NUL byte
    hb_buffer_set_direction(buffer, to_hb_direction(direction));
    if (!language.empty()) hb_buffer_set_language(buffer, hb_language_from_string(language.c_str(), -1));
    if (!script.empty()) hb_buffer_set_script(buffer, hb_script_from_string(script.c_str(), -1));
    // Fills in only what is still unset, so an empty language or script string leaves that choice
    // to HarfBuzz.
    hb_buffer_guess_segment_properties(buffer);

    std::vector<hb_feature_t> parsed;
    parsed.reserve(features.size());
    for (const std::string& feature : features) {
        hb_feature_t value;
        if (hb_feature_from_string(feature.c_str(), -1, &value)) parsed.push_back(value);
    }
    hb_shape(font, buffer, parsed.empty() ? nullptr : parsed.data(), static_cast<unsigned int>(parsed.size()));
    result = ExtractShapingResult();
    // Marks a finished shaping run as successful even when it yields no glyphs, as for empty text.
    result.success = true;
    return result;
}

// Reads whatever the buffer holds now, so it repeats the last ShapeText result until the buffer is
// changed.
ShapingResult FontShaping::ExtractShapingResult() {
    ShapingResult result;
    if (buffer == nullptr) return result;
    unsigned int count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    unsigned int position_count = 0;
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &position_count);
    if (infos == nullptr || positions == nullptr) return result;
    if (position_count < count) count = position_count;
    result.glyphs.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        ShapedGlyph glyph;
        glyph.glyph_id = infos[i].codepoint;
        glyph.cluster = infos[i].cluster;
        glyph.x_advance = static_cast<float>(positions[i].x_advance) / 64.0f;
        glyph.y_advance = static_cast<float>(positions[i].y_advance) / 64.0f;
        glyph.x_offset = static_cast<float>(positions[i].x_offset) / 64.0f;
        glyph.y_offset = static_cast<float>(positions[i].y_offset) / 64.0f;
        hb_glyph_extents_t extents;
        if (font != nullptr && hb_font_get_glyph_extents(font, infos[i].codepoint, &extents)) {
            const float x0 = static_cast<float>(extents.x_bearing) / 64.0f;
            const float x1 = static_cast<float>(extents.x_bearing + extents.width) / 64.0f;
            const float y0 = static_cast<float>(extents.y_bearing) / 64.0f;
            const float y1 = static_cast<float>(extents.y_bearing + extents.height) / 64.0f;
            // HarfBuzz heights usually run downwards from the top bearing and are negative, hence
            // the min and max: y_bearing 640 with height -768 gives top 10 and bottom -2.
            glyph.bounds.left = std::min(x0, x1);
            glyph.bounds.right = std::max(x0, x1);
            glyph.bounds.top = std::max(y0, y1);
            glyph.bounds.bottom = std::min(y0, y1);
            // A glyph without ink, such as a space, has an empty box and is left without bounds.
            glyph.has_bounds = glyph.bounds.left < glyph.bounds.right && glyph.bounds.bottom < glyph.bounds.top;
        }
        result.total_x_advance += glyph.x_advance;
        result.total_y_advance += glyph.y_advance;
        result.glyphs.push_back(glyph);
    }
    result.success = true;
    return result;
}

}  // namespace olvan::font
