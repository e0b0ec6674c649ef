#pragma once
// Glyph record, run style, the frozen Word font plan of a run and inline overlays.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "model/font_language.h"
#include "model/geometry.h"

namespace olvan::common {

// One glyph of a text span.
struct Char {
    int32_t char_code = 0;            // code of the glyph in its PDF font (-1 for placeholders)
    uint32_t source_object_id = 0;    // 1-based id in the page-object index; 0 none
    int32_t source_paint_order = -1;  // paint order of that page object; -1 none
    float ascent = 0.0f;              // at the glyph's effective size, positive
    float descent = 0.0f;             // as the font gives it, normally negative
    int32_t unicode = 0;              // code point
    int32_t aux_code = 0;             // second code value; only the empty-glyph test reads it
    // Every page holds thousands of glyphs until its layout is done: the OCR word index (a
    // word of one recognised line) and the flags share one word, which keeps a glyph at 64
    // bytes.
    int32_t ocr_word_index : 24 = -1;                             // index of the OCR word; -1 for PDF text
    bool keep : 1 = false;                                        // span cleanup never drops this char
    bool is_generated_space : 1 = false;                          // blank inserted by the text layer between words
    bool aux_flag : 1 = false;                                    // carried (the text layer's "space box valid" mark)
    bool is_generated_hyphen : 1 = false;                         // the text layer marked a line-end hyphen
    bool aux_tail_flag : 1 = false;                               // carried (readers use it as "stands for a tab")
    Point origin;                                                 // baseline point
    Rect box;                                                     // glyph box
    float loose_right = std::numeric_limits<float>::quiet_NaN();  // NaN: no loose box
    int32_t source_index = -1;                                    // index in the PDF text page; -1 none

    bool has_source_paint_order() const { return source_object_id != 0 && source_paint_order != -1; }
};
static_assert(sizeof(Char) <= 64, "a glyph record grew past 64 bytes");

// A fixed number of texts a style carries but rarely sets. They live out of line, shared by the
// copies of a style (spans copy their style often): an unset group costs one null pointer, and a
// copy shares the texts until one of the copies changes one (copy on write). Reading through a
// const object never allocates; `operator[]` on a non-const object gives a writable reference.
template <std::size_t N>
class StyleTexts {
public:
    static constexpr std::size_t size() { return N; }
    // Text `i`; empty when unset.
    const std::string& operator[](std::size_t i) const { return texts_ ? (*texts_)[i] : empty_text(); }
    const std::string& get(std::size_t i) const { return (*this)[i]; }
    // Writable text `i`: this copy gets texts of its own first.
    std::string& operator[](std::size_t i) { return own()[i]; }
    void set(std::size_t i, std::string value) { own()[i] = std::move(value); }
    // True when no text is set.
    bool empty() const {
        if (!texts_) return true;
        for (const std::string& t : *texts_) {
            if (!t.empty()) return false;
        }
        return true;
    }
    // Equal when every text is equal (unset equals empty).
    bool operator==(const StyleTexts& other) const {
        if (texts_ == other.texts_) return true;
        for (std::size_t i = 0; i < N; ++i) {
            if ((*this)[i] != other[i]) return false;
        }
        return true;
    }

private:
    static const std::string& empty_text() {
        static const std::string kEmpty;
        return kEmpty;
    }
    std::array<std::string, N>& own() {
        if (!texts_) {
            texts_ = std::make_shared<std::array<std::string, N>>();
        } else if (texts_.use_count() > 1) {
            texts_ = std::make_shared<std::array<std::string, N>>(*texts_);
        }
        return *texts_;
    }
    std::shared_ptr<std::array<std::string, N>> texts_;
};

// Style of one run. Fifteen flags first, then numbers, colours, language and 29 strings (the
// eight named ones inline, the 21 carried ones out of line in two shared groups).
struct Style {
    bool aux_flag_0 = false;  // on a line's first span: text-block cleanup does not join the line
    bool aux_flag_1 = false;
    bool aux_flag_2 = false;
    bool underline = false;
    bool strike_out = false;
    bool wavy_underline = false;
    bool has_background = false;
    bool bold = false;
    bool italic = false;
    bool hyperlink = false;
    bool internal_link = false;
    bool superscript = false;
    bool subscript = false;
    bool is_line_end_hyphen = false;
    bool right_to_left = false;

    int32_t horizontal_scale = 100;  // percent
    float font_size = 12.0f;         // points
    float char_spacing = 0.0f;       // extra space after each character, points
    bool spacing_fixed = false;      // set by Word width fitting together with the spacing
    float baseline_shift = 0.0f;     // points, positive raises
    float line_height = 1.0f;        // points

    Color text_color;
    Color background_color;
    Color underline_color;
    Color extra_color;
    Color wavy_underline_color;

    FontLanguage language = kFontLanguageLatin;

    std::string hyperlink_uri;        // 1
    std::string link_anchor;          // 2: "_bookmark_<page>_<x>_<y>"
    std::string font_name;            // 3
    std::string installed_family;     // 4
    std::string source_font_name;     // 5
    std::string east_asian_font;      // 6: empty means font_name
    std::string complex_script_font;  // 7: empty means font_name
    std::string font_hint;            // 8: "eastAsia" or empty
    StyleTexts<11> extra_texts;       // 9..19, carried
    bool aux_flag_3 = false;
    StyleTexts<10> extra_texts_tail;  // 20..29, carried

    // Every field equal but `spacing_fixed` (callers that care compare it themselves); floats
    // with == (a NaN never compares equal).
    bool operator==(const Style& o) const {
        return aux_flag_0 == o.aux_flag_0 && aux_flag_1 == o.aux_flag_1 && aux_flag_2 == o.aux_flag_2 &&
               underline == o.underline && strike_out == o.strike_out && wavy_underline == o.wavy_underline &&
               has_background == o.has_background && bold == o.bold && italic == o.italic && hyperlink == o.hyperlink &&
               internal_link == o.internal_link && superscript == o.superscript && subscript == o.subscript &&
               is_line_end_hyphen == o.is_line_end_hyphen && right_to_left == o.right_to_left &&
               horizontal_scale == o.horizontal_scale && font_size == o.font_size && char_spacing == o.char_spacing &&
               baseline_shift == o.baseline_shift && line_height == o.line_height && text_color == o.text_color &&
               background_color == o.background_color && underline_color == o.underline_color &&
               extra_color == o.extra_color && wavy_underline_color == o.wavy_underline_color &&
               language == o.language && hyperlink_uri == o.hyperlink_uri && link_anchor == o.link_anchor &&
               font_name == o.font_name && installed_family == o.installed_family &&
               source_font_name == o.source_font_name && east_asian_font == o.east_asian_font &&
               complex_script_font == o.complex_script_font && font_hint == o.font_hint &&
               extra_texts == o.extra_texts && aux_flag_3 == o.aux_flag_3 && extra_texts_tail == o.extra_texts_tail;
    }
};

// Hash over the full style value, for sets of styles.
struct StyleHash {
    std::size_t operator()(const Style& style) const noexcept;
};

// Word font plan frozen on a span by the font stages. The default value is also the reset
// value that discards a plan.
struct ResolvedFontPlanSnapshot {
    bool frozen = false;        // face identity bound
    bool finalized = false;     // metrics finalised against the bound face
    bool face_matches = false;  // measured face equals the serialised face
    std::string profile;        // Word target profile id
    std::string face;           // physical id of the installed face
    std::string measured_family;
    std::string codepoint_hash;
    std::string hash;
    std::string reason;  // failure tag; empty after success
    int32_t size_half_points = 0;
    int32_t scale_percent = 100;
    int32_t spacing_twips = 0;
    int32_t line_height_milli = 0;
    float measure_value = 0.0f;
    float measure_a = 0.0f;
    float measure_b = 0.0f;
    float ascent_a = 0.0f;
    float descent_a = 0.0f;
    float gap_a = 0.0f;
    float ascent_b = 0.0f;
    float descent_b = 0.0f;
    float gap_b = 0.0f;
    float ink_low = 0.0f;   // lowest glyph bottom at run size
    float ink_high = 0.0f;  // largest glyph height at run size

    bool operator==(const ResolvedFontPlanSnapshot&) const = default;
};

// Text drawn inside a span (stacked fractions of the inline-math pass).
struct TextInlineOverlay {
    int32_t overlay_kind = 0;  // 2: ordinary runs in the paragraph; else a text frame
    Rect overlay_rect;
    std::array<std::string, 4> overlay_texts{};
    Style overlay_style;
    int32_t word_scale = 100;
    int32_t word_spacing = 0;
    bool overlay_flag = false;
    Color fill_color;
    Color border_color;
    bool has_fill_color = false;
    bool has_border_color = false;

    bool operator==(const TextInlineOverlay&) const = default;
};

}  // namespace olvan::common
