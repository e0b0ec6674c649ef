#pragma once
// Conversion of text-layer chars into page-model chars, and the span text rebuilder used by every
// stage that edits a span's chars.

#include <cstdint>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "model/text_span.h"
#include "model/text_style.h"
#include "pdf/pdf_text_facts.h"

namespace olvan::common {
struct TextLine;
class TextObject;
}  // namespace olvan::common

namespace quarnel::engine {
class Page;
struct Annotation;
}  // namespace quarnel::engine

namespace quarnel::utils {

class PDFUtils {
public:
    // Effective font size in points, rounded to half points; 0 without a text object.
    static float get_font_size(const quarnel::base::PdfCharInfo& info);

    // Repaired Unicode value(s) of a char: glyph names, embedded CID face, Computer Modern math
    // fonts, Hanyang private-use syllables (one to three jamo). Never empty.
    static std::vector<wchar_t> normalized_text_unicodes(const quarnel::base::PdfCharInfo& info);
    static wchar_t normalized_text_unicode(const quarnel::base::PdfCharInfo& info);
    // The same values written into `out` (at most three), without a heap allocation; their count.
    static std::size_t normalized_text_unicodes(const quarnel::base::PdfCharInfo& info, wchar_t (&out)[3]);
    // Stores those values in the char, for a char whose font facts no longer change.
    static void keep_normalized_unicodes(quarnel::base::PdfCharInfo& info);

    // The page-model char of a text-layer char. `page_matrix` maps user space to display space;
    // `page_height` flips display space to the page model's y-down space. `display_char_box`, when
    // given, is the char's box already mapped by `page_matrix` (transform_box).
    static olvan::common::Char get_text_char(const olvan::common::Matrix& page_matrix,
                                             const quarnel::base::PdfCharInfo& info, float page_height,
                                             const quarnel::base::PdfBox* display_char_box = nullptr);

    // Rebuilds the UTF-8 `text` of a span from its chars. A span without chars keeps its text.
    // Code point 0, surrogates and values above U+10FFFF are left out.
    static void set_span_text(olvan::common::TextSpan& span);

    // Whether a text object survives its clip.
    static bool is_visible_text(const quarnel::base::PdfTextObjectFacts* text_object);

    // Replaces every OCR text line that holds several visual rows by one line per row.
    static void restore_horizontal_ocr_visual_lines(std::vector<olvan::common::TextLine>& lines);

    // ---- FreeText annotations ----
    // One paragraph per FreeText annotation of the page whose appearance paints only text: one
    // horizontal line holding one span with the annotation's contents spread over its box.
    static void process_freetext(const quarnel::engine::Page& page, std::vector<olvan::common::TextObject>& out);
    // Text colour, size and font names from a default appearance string ("/Helv 9 Tf 0 0 1 rg")
    // and rich text (the first span style's "color:#rrggbb" wins over the operator colour). A
    // string without a font operator leaves the style as it is.
    static void get_freetext_style(const std::string& default_appearance, const std::string& rich_text,
                                   olvan::common::Style& style);
    // The annotation of `page` is FreeText and its appearance paints more than text (such a
    // FreeText is drawn as a picture; one of text alone is read as a paragraph).
    static bool freetext_appearance_has_painted_non_text(const quarnel::engine::Page& page,
                                                         const quarnel::engine::Annotation& annotation);

    // Appends the UTF-8 bytes of one code point; false (nothing written) for 0, surrogates and
    // values above U+10FFFF.
    static bool append_utf8(std::string& out, uint32_t code_point);
};

}  // namespace quarnel::utils
