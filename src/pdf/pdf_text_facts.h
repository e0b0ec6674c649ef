#pragma once
// A plain snapshot of what the text layer of one loaded page says: its characters (with the char
// types of the text layer), selection rectangles, text objects and fonts. The page text
// extraction, the page-font collection and the glyph repair work only on this snapshot, which the
// engine layer fills for the current page (see pdf_text_engine_adapter). Everything is in PDF
// user space (y up) unless stated; `page_matrix` maps user space to the page's display space.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/geometry.h"

namespace quarnel::base {

// Box in PDF user space: y grows upwards.
struct PdfBox {
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;

    bool is_empty() const { return !(left < right && bottom < top); }
    bool operator==(const PdfBox&) const = default;
};

// Bounding box of the four corners of `box` mapped through `m`.
PdfBox transform_box(const olvan::common::Matrix& m, const PdfBox& box);
// transform_box(m, box).right, without the other edges.
float transformed_right(const olvan::common::Matrix& m, const PdfBox& box);

// Char types of the text layer.
enum PdfCharType : int32_t {
    kPdfCharNormal = 0,
    kPdfCharGenerated = 1,   // space or line break inferred by the text layer
    kPdfCharNotUnicode = 2,  // the glyph has no Unicode value
    kPdfCharHyphen = 3,      // hyphen at a line end
    kPdfCharPiece = 4,       // further code point of one glyph (ligature part)
};

// One segment of a glyph outline.
// One point of a glyph outline, counted the way glyph-path APIs count segments: a move, a line
// end or one of the three points of a cubic; `close` marks the end of a closed contour.
struct PdfGlyphSegment {
    int32_t kind = 0;  // 0 line, 1 cubic point, 2 move
    float x = 0.0f;
    float y = 0.0f;
    bool close = false;
};

// Queries on a font that need the engine while the page is loaded.
class PdfFontQueries {
public:
    virtual ~PdfFontQueries() = default;
    // Width of a code in thousandths of an em; <= 0 when unknown.
    virtual float char_width(uint32_t char_code) const = 0;
    // Glyph box of a code in thousandths of an em; empty when unknown.
    virtual PdfBox char_bbox(uint32_t char_code) const = 0;
    // Code showing `unicode`; 0xFFFFFFFF when the font has none.
    virtual uint32_t char_code_of_unicode(uint32_t unicode) const = 0;
    // The font's own Unicode text of a code; empty when the font has none.
    virtual std::u32string unicode_of_char_code(uint32_t char_code) const = 0;
    // Glyph id of a code; <= 0 when none.
    virtual int32_t glyph_of_char_code(uint32_t char_code) const = 0;
    // Outline of the glyph of a code (is_char_code) or of a Unicode value, at size 12.
    virtual std::vector<PdfGlyphSegment> glyph_outline(uint32_t value, bool is_char_code) const = 0;
};

struct PdfFontFacts {
    uint32_t object_number = 0;  // of the font dictionary; 0 for a direct dictionary
    std::string base_name;       // raw bytes of /BaseFont, subset prefix kept
    bool has_dictionary = true;
    bool has_to_unicode = false;
    // /Encoding /Differences: code -> glyph name (the first name given to a code wins).
    std::unordered_map<uint32_t, std::string> glyph_names;
    std::string encoding_name;  // name of /Encoding when it is a name
    bool has_descendant = false;
    std::string descendant_ordering;      // /DescendantFonts[0] /CIDSystemInfo /Ordering
    int32_t win_charset = -1;             // font dictionary
    int32_t descriptor_win_charset = -1;  // its /FontDescriptor
    int32_t descendant_win_charset = -1;  // the descendant dictionary
    int32_t descendant_descriptor_win_charset = -1;
    bool is_cid = false;
    bool is_type3 = false;
    bool is_truetype = false;
    uint32_t descriptor_flags = 0;
    float ascent = 0.0f;   // thousandths of an em
    float descent = 0.0f;  // thousandths of an em, negative below the baseline
    bool face_bold = false;
    bool face_italic = false;
    // Embedded font program; valid while the document is open. Null when not embedded.
    const uint8_t* program = nullptr;
    size_t program_size = 0;
    std::shared_ptr<const void> program_owner;      // keeps `program` alive; may be null
    std::shared_ptr<const PdfFontQueries> queries;  // may be null
};

// One item of a text object: a shown code and its origin in text space.
struct PdfTextItem {
    uint32_t char_code = 0xFFFFFFFFu;
    float x = 0.0f;
    float y = 0.0f;
};

struct PdfTextObjectFacts {
    int32_t render_mode = 0;  // 0..7
    bool has_fill_color = false;
    float fill_rgb[3] = {0.0f, 0.0f, 0.0f};  // 0..1
    float fill_alpha = 1.0f;
    float stroke_alpha = 1.0f;
    const PdfFontFacts* font = nullptr;
    float font_size = 0.0f;
    olvan::common::Matrix matrix;  // text matrix x CTM (maps text space to user space)
    PdfBox bbox;                   // user space
    bool has_clip = false;
    PdfBox clip_box;         // user space
    bool in_form = false;    // painted from inside a form XObject
    uint32_t source_id = 0;  // id in the page-object index; 0 unknown
    std::vector<PdfTextItem> items;
};

// One char of the text layer, the engine's counterpart of a text-page char record.
struct PdfCharInfo {
    int32_t type = kPdfCharNormal;
    uint32_t unicode = 0;
    uint32_t char_code = 0;
    int32_t glyph = 0;
    float origin_x = 0.0f;
    float origin_y = 0.0f;
    PdfBox char_box;   // tight glyph box
    PdfBox loose_box;  // advance x font ascent/descent
    // Rendering matrix without the font size: horizontal scale x text matrix x CTM.
    olvan::common::Matrix matrix;
    float font_size = 0.0f;  // the char's font size, sign kept
    const PdfTextObjectFacts* text_object = nullptr;
    // Fill colour the text layer reports for the char (fallback when the object has none).
    bool has_fill = false;
    uint8_t fill_r = 0, fill_g = 0, fill_b = 0, fill_a = 255;
    // The char's code points after its font's corrections, worked out once when the page's
    // facts are read (PDFUtils::keep_normalized_unicodes); a count of -1 has them worked out on
    // each ask.
    int8_t normalized_count = -1;
    wchar_t normalized[3] = {0, 0, 0};
};

// Everything the text stages read of one page.
struct PdfTextPageFacts {
    olvan::common::Matrix page_matrix;  // user space -> display space (y up)
    float page_width = 0.0f;
    float page_height = 0.0f;
    PdfBox page_rect;  // crop box (else media box), user space
    bool has_page = true;
    std::vector<PdfCharInfo> chars;
    std::vector<PdfBox> rects;     // selection rectangles, user space
    int32_t flow_orientation = 0;  // 0 unknown, 1 horizontal, 2 vertical
    // Owning storage; chars and objects point into it.
    std::vector<std::unique_ptr<PdfTextObjectFacts>> objects;  // paint order
    std::vector<std::unique_ptr<PdfFontFacts>> fonts;
};

}  // namespace quarnel::base
