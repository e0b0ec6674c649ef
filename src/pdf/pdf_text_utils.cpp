#include "pdf/pdf_text_utils.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "fonts/ft_library.h"
#include "pdf/computer_modern_encoding.h"
#include "pdf/hanyang_pua_mapping.h"
#include "pdf/pdf_glyph_names.h"
#include "utils/string_utils.h"

namespace quarnel::utils {

using quarnel::base::PdfBox;
using quarnel::base::PdfCharInfo;
using quarnel::base::PdfFontFacts;
using quarnel::base::PdfTextObjectFacts;

namespace {

// Reverse Unicode map of the embedded program of one CID font, kept per thread. The map is keyed
// by the program bytes and watches their owner: a different program rebuilds the map, and so does
// the same address once the program it was built from has been freed (its document closed and the
// memory given to another program).
struct EmbeddedFaceIndex {
    const uint8_t* program = nullptr;
    size_t program_size = 0;
    std::weak_ptr<const void> owner;
    bool owned = false;  // the map was built from a program with an owner
    bool has_unicode_cmap = false;
    std::unordered_map<uint32_t, uint32_t> unicode_of_glyph;
};

thread_local EmbeddedFaceIndex t_face_index;

const EmbeddedFaceIndex& embedded_face_index(const PdfFontFacts& font) {
    EmbeddedFaceIndex& index = t_face_index;
    const bool same_owner =
        index.owned ? (font.program_owner && !index.owner.expired() && index.owner.lock() == font.program_owner)
                    : !font.program_owner;
    if (index.program == font.program && index.program_size == font.program_size && same_owner) return index;
    index.program = font.program;
    index.program_size = font.program_size;
    index.owner = font.program_owner;
    index.owned = font.program_owner != nullptr;
    index.has_unicode_cmap = false;
    index.unicode_of_glyph.clear();
    FT_Library lib = olvan::font::thread_ft_library();
    if (!lib || !font.program || font.program_size == 0) return index;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, font.program, static_cast<FT_Long>(font.program_size), 0, &face) != 0 || !face) {
        return index;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 && face->charmap &&
        face->charmap->encoding == FT_ENCODING_UNICODE) {
        index.has_unicode_cmap = true;
        FT_UInt gid = 0;
        FT_ULong code = FT_Get_First_Char(face, &gid);
        while (gid != 0 && code <= 0xFFFF) {
            index.unicode_of_glyph.emplace(gid, static_cast<uint32_t>(code));  // lowest code wins
            code = FT_Get_Next_Char(face, code, &gid);
        }
    }
    FT_Done_Face(face);
    return index;
}

// The rendering matrix's vertical scale times the object's size.
float effective_size(const PdfCharInfo& info) {
    if (!info.text_object) return 0.0f;
    const float b = info.matrix.b;
    const float d = info.matrix.d;
    const float s = std::fabs(info.text_object->font_size) * std::sqrt(b * b + d * d);
    const float twice = 2.0f * s;
    return static_cast<float>(std::floor(static_cast<double>(twice) + 0.2) * 0.5);
}

olvan::common::Rect flip(const PdfBox& display, float page_height) {
    return {display.left, page_height - display.top, display.right, page_height - display.bottom};
}

}  // namespace

float PDFUtils::get_font_size(const PdfCharInfo& info) { return effective_size(info); }

namespace {

// The code points of a char after the font's own corrections (at most three), as
// PDFUtils::normalized_text_unicodes gives them, without a heap allocation per char.
struct NormalizedUnicodes {
    wchar_t values[3] = {0, 0, 0};
    size_t count = 0;

    NormalizedUnicodes() = default;
    explicit NormalizedUnicodes(wchar_t v) : values{v, 0, 0}, count(1) {}
};

NormalizedUnicodes repaired_unicodes(const PdfCharInfo& info) {
    const uint32_t u = info.unicode;
    const auto own = [&] { return NormalizedUnicodes(static_cast<wchar_t>(u)); };
    if (info.type == quarnel::base::kPdfCharPiece) return own();
    if (!info.text_object || !info.text_object->font) return own();
    const PdfFontFacts& font = *info.text_object->font;
    const uint32_t code = info.char_code;

    const bool has_to_unicode = font.has_dictionary && font.has_to_unicode;
    const bool unusable = u == 0 || info.type == quarnel::base::kPdfCharNotUnicode;
    std::string_view glyph_name;
    if (font.has_dictionary) {
        const auto it = font.glyph_names.find(code);
        if (it != font.glyph_names.end()) glyph_name = it->second;
    }

    // A glyph name says more than a value the text layer guessed without a ToUnicode map.
    if (!glyph_name.empty() && (!has_to_unicode || unusable)) {
        // A ligature named by its letters joined with underscores ("f_i", "f_f_l"; a suffix
        // after a period names a variant) stands for each of them; the whole-name look-up
        // would keep only the first ("file" read "fle").
        const std::string_view base = glyph_name.substr(0, glyph_name.find('.'));
        if (base.find('_') != std::string_view::npos && base.front() != '_' && base.back() != '_') {
            NormalizedUnicodes out;
            bool whole = true;
            size_t from = 0;
            while (whole && from <= base.size()) {
                const size_t to = std::min(base.find('_', from), base.size());
                const uint32_t part = unicode_from_glyph_name(base.substr(from, to - from));
                if (part == 0 || out.count == std::size(out.values))
                    whole = false;
                else
                    out.values[out.count++] = static_cast<wchar_t>(part);
                from = to + 1;
            }
            if (whole && out.count >= 2) return out;
        }
        const uint32_t v = unicode_from_glyph_name(glyph_name);
        if (v != 0) return NormalizedUnicodes(static_cast<wchar_t>(v));
    }

    // An embedded CID program with a Unicode cmap names the glyph's code point itself.
    if (unusable && font.is_cid && font.program && font.program_size > 0) {
        const EmbeddedFaceIndex& index = embedded_face_index(font);
        if (index.has_unicode_cmap) {
            int32_t gid = info.glyph;
            if (font.queries) {
                const int32_t g = font.queries->glyph_of_char_code(code);
                if (g > 0) gid = g;
            }
            if (gid > 0) {
                const auto it = index.unicode_of_glyph.find(static_cast<uint32_t>(gid));
                if (it != index.unicode_of_glyph.end() && it->second != 0) {
                    return NormalizedUnicodes(static_cast<wchar_t>(it->second));
                }
            }
        }
    }

    if (auto cm = decode_computer_modern_glyph(font.base_name, glyph_name, code)) return NormalizedUnicodes(*cm);

    if (auto jamo = decode_hanyang_pua(font.base_name, u)) {
        NormalizedUnicodes out;
        for (wchar_t v : *jamo) {
            if (out.count < std::size(out.values)) out.values[out.count++] = v;
        }
        return out;
    }
    return own();
}

// The repaired values, with the private-use pieces of built-up delimiters as their standard
// characters (a reader's font draws those; the private codes show as nothing or a box).
NormalizedUnicodes worked_out_unicodes(const PdfCharInfo& info) {
    NormalizedUnicodes n = repaired_unicodes(info);
    for (size_t i = 0; i < n.count; ++i) {
        const uint32_t piece = standard_unicode_of_private_symbol_piece(static_cast<uint32_t>(n.values[i]));
        if (piece != 0) n.values[i] = static_cast<wchar_t>(piece);
    }
    return n;
}

// The values kept in the char, else worked out now. (The kept ones are copied whole: past the
// count they are never read, and a copy of fixed length needs no call.)
NormalizedUnicodes normalized_unicodes(const PdfCharInfo& info) {
    if (info.normalized_count < 0) return worked_out_unicodes(info);
    NormalizedUnicodes out;
    out.count = static_cast<size_t>(info.normalized_count);
    static_assert(sizeof(info.normalized) == sizeof(out.values));
    for (size_t i = 0; i < std::size(out.values); ++i) out.values[i] = info.normalized[i];
    return out;
}

}  // namespace

void PDFUtils::keep_normalized_unicodes(PdfCharInfo& info) {
    info.normalized_count = -1;
    const NormalizedUnicodes n = worked_out_unicodes(info);
    std::copy(n.values, n.values + n.count, info.normalized);
    info.normalized_count = static_cast<int8_t>(n.count);
}

std::vector<wchar_t> PDFUtils::normalized_text_unicodes(const PdfCharInfo& info) {
    const NormalizedUnicodes n = normalized_unicodes(info);
    return std::vector<wchar_t>(n.values, n.values + n.count);
}

std::size_t PDFUtils::normalized_text_unicodes(const PdfCharInfo& info, wchar_t (&out)[3]) {
    const NormalizedUnicodes n = normalized_unicodes(info);
    for (size_t i = 0; i < std::size(out); ++i) out[i] = n.values[i];
    return n.count;
}

wchar_t PDFUtils::normalized_text_unicode(const PdfCharInfo& info) {
    if (info.normalized_count >= 0) {
        return info.normalized_count == 0 ? static_cast<wchar_t>(info.unicode) : info.normalized[0];
    }
    const NormalizedUnicodes n = normalized_unicodes(info);
    return n.count == 0 ? static_cast<wchar_t>(info.unicode) : n.values[0];
}

olvan::common::Char PDFUtils::get_text_char(const olvan::common::Matrix& page_matrix, const PdfCharInfo& info,
                                            float page_height, const PdfBox* display_char_box) {
    const auto display_box = [&] {
        return display_char_box ? *display_char_box : quarnel::base::transform_box(page_matrix, info.char_box);
    };
    olvan::common::Char c;
    c.char_code = static_cast<int32_t>(info.char_code);
    c.unicode = static_cast<int32_t>(normalized_text_unicode(info));
    if (c.unicode == 2 && info.type != quarnel::base::kPdfCharNotUnicode) c.unicode = 0x2D;
    if (info.type == quarnel::base::kPdfCharHyphen) c.is_generated_hyphen = true;

    PdfBox box;
    if (info.text_object) {
        const float size = effective_size(info);
        const PdfFontFacts* font = info.text_object->font;
        if (font) {
            c.ascent = size * font->ascent * 0.001f;
            c.descent = size * font->descent * 0.001f;
        }
        const bool type3 = font && font->is_type3;
        PdfBox own = type3 ? info.loose_box : info.char_box;
        if (type3 && !info.char_box.is_empty() && (own.right - own.left < 0.01f || own.top - own.bottom < 0.01f)) {
            // A glyph of no advance (bitmap converters cut a tall or wide glyph into pieces and give
            // the width to one of them) still paints: its ink is its box, or the glyph is lost.
            own = info.char_box;
        }
        if (type3 && info.matrix.b == 0.0f && info.matrix.c == 0.0f && !info.char_box.is_empty()) {
            // A Type 3 font whose bounding box is far taller than its glyphs (bitmap fonts of old
            // converters declare [0 0 1000 1000] under a unit font matrix) would give every
            // glyph a box many lines high: the glyph's own ink then gives the height.
            const float loose_h = info.loose_box.top - info.loose_box.bottom;
            const float ink_h = info.char_box.top - info.char_box.bottom;
            const float ink_w = info.char_box.right - info.char_box.left;
            if (loose_h > 4.0f * std::max(ink_h, ink_w)) {
                own.bottom = info.char_box.bottom;
                own.top = info.char_box.top;
            }
        }
        box = type3 ? quarnel::base::transform_box(page_matrix, own) : display_box();
    } else {
        box = display_box();
    }
    const olvan::common::Point o = page_matrix.transform({info.origin_x, info.origin_y});
    c.origin = {o.x, page_height - o.y};
    c.box = flip(box, page_height);
    if (!info.loose_box.is_empty()) c.loose_right = quarnel::base::transformed_right(page_matrix, info.loose_box);
    return c;
}

bool PDFUtils::append_utf8(std::string& out, uint32_t v) {
    return v != 0 && quarnel::utils::StringUtils::append_utf8(out, static_cast<char32_t>(v));
}

void PDFUtils::set_span_text(olvan::common::TextSpan& span) {
    if (span.chars.empty()) return;
    span.rebuild_text();
}

bool PDFUtils::is_visible_text(const PdfTextObjectFacts* object) {
    if (!object || !object->has_clip) return true;
    const PdfBox& clip = object->clip_box;
    const PdfBox& box = object->bbox;
    const float l = std::max(clip.left, box.left);
    const float r = std::min(clip.right, box.right);
    const float b = std::max(clip.bottom, box.bottom);
    const float t = std::min(clip.top, box.top);
    return l < r && b < t;
}

}  // namespace quarnel::utils

namespace quarnel::base {

float transformed_right(const olvan::common::Matrix& m, const PdfBox& box) {
    const float x[4] = {m.transform({box.left, box.bottom}).x, m.transform({box.right, box.bottom}).x,
                        m.transform({box.left, box.top}).x, m.transform({box.right, box.top}).x};
    float right = x[0];
    for (const float v : x) right = std::max(right, v);
    return right;
}

PdfBox transform_box(const olvan::common::Matrix& m, const PdfBox& box) {
    const olvan::common::Point p[4] = {m.transform({box.left, box.bottom}), m.transform({box.right, box.bottom}),
                                       m.transform({box.left, box.top}), m.transform({box.right, box.top})};
    PdfBox out{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const auto& q : p) {
        out.left = std::min(out.left, q.x);
        out.right = std::max(out.right, q.x);
        out.bottom = std::min(out.bottom, q.y);
        out.top = std::max(out.top, q.y);
    }
    return out;
}

}  // namespace quarnel::base
