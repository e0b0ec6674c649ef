#pragma once
// A run of characters sharing one style.

#include <cstdint>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "model/text_style.h"

namespace olvan::common {

// Span-level union of char boxes: starts from the all-zero rect; while the accumulated rect
// is invalid it takes the next char's box, afterwards only valid boxes are united.
Rect union_char_boxes(const std::vector<Char>& chars);
// The union of the valid char boxes only; the all-zero rect when none is valid.
Rect union_valid_char_boxes(const std::vector<Char>& chars);

// Drops leading placeholder glyphs (code -1 with code point 0); unless `ocr`, also the leading
// spaces (U+0020, U+3000) of a line's first span and the trailing line ends and spaces of the
// last span of a text.
void cleanup_span_chars(std::vector<Char>& chars, bool first_span_of_line, bool last_span_of_text, bool ocr);

// True for the Thai vowel and tone marks written above or below a consonant.
bool is_thai_mark(int32_t code_point);

struct TextSpan {
    bool is_tab = false;       // the span stands for tab characters (see tab_count)
    bool is_ocr = false;       // built from OCR results
    uint64_t ocr_line_id = 0;  // OCR line id; 0 for PDF text
    // The source line the recogniser read the span from (one source line may come back as
    // several recognised lines); 0 when unknown and for PDF text.
    uint64_t ocr_source_line_id = 0;
    uint64_t ocr_block_id = 0;  // OCR block id; 0 for PDF text
    std::string ocr_text;       // recognised text of the OCR line
    float angle = 0.0f;         // radians
    float visual_size = -1.0f;  // used when style.font_size is not a positive finite number
    float run_height = 0.0f;    // height the PDF writer uses when positive
    int32_t tab_count = 0;
    Style style;
    Rect bbox;           // union of the char boxes after cleanup
    Rect reference_box;  // box set by the OCR stages (recognised line box); zero for PDF
    std::string text;    // UTF-8; never maintained by the operations below
    std::vector<Char> chars;
    int32_t run_group = -1;  // spans join into one run only when equal
    // source_index of the first glyph; for an empty non-link span the Word writer reads it as
    // the index of the text block's inline image the span stands for.
    int32_t first_source_index = -1;
    int32_t char_count = 0;
    int32_t direction = 1;             // 1 horizontal, 2 vertical, 0 undecided
    bool has_unmapped_glyphs = false;  // some glyph needs OCR (no Unicode, or private use)
    std::string source_font_identity;
    int32_t source_horizontal_scale = 0;
    float source_font_size = 0.0f;
    ResolvedFontPlanSnapshot font_plan;
    std::vector<TextInlineOverlay> overlays;

    TextSpan() = default;
    TextSpan(const TextSpan&) = default;
    TextSpan(TextSpan&&) noexcept = default;
    TextSpan& operator=(const TextSpan&) = default;
    TextSpan& operator=(TextSpan&&) noexcept = default;
    ~TextSpan() = default;

    // Drops empty glyphs, puts the chars into reading order (Thai marks after their base,
    // rotated runs along their angle, vertical runs top-down) and recomputes char_count and
    // bbox. `text` is left alone; callers rebuild it. The argument is not read.
    void cleanup(bool unused = false);
    // The same as cleanup for a span cleaned up last (by either) that has had one char appended
    // since and no other change: the glyphs before it are not measured again.
    void cleanup_after_append();
    // The reading order of cleanup alone; false when the chars were in that order already.
    bool order_chars();

    // Pieces of this span cut at the left and right edges of `rect` (left, middle, right;
    // empty pieces left out). Empty when the span does not sit in the rect's rows; one copy
    // when the span lies within the rect horizontally. This span is unchanged. Pieces keep the
    // style, sizes, OCR ids, source font, plan, angle, direction and OCR flag; the first piece
    // keeps the leading tab and each overlay goes with the piece that covers it. Pieces have
    // no text and a char_count of 0 until the caller cleans them and rebuilds the text.
    std::vector<TextSpan> split(const Rect& rect) const;

    // Pieces of a horizontal, unrotated span cut at the glyph boundary nearest `x` along the
    // line: glyphs whose advance (origin, else box left) starts before that boundary, then the
    // rest, both in span order. The boundaries are where each glyph's advance starts and where
    // the last glyph ends, so a glyph painted into a kerned gap lands between the right glyphs
    // even when the ink boxes overlap. Empty when the nearest boundary is the span's start or
    // end, or the span is vertical or rotated. Pieces are made as by `split`; `boundary`, when
    // given, receives the cut position.
    std::vector<TextSpan> split_at_glyph_boundary(float x, float* boundary = nullptr) const;

    // Appends `other` to this span and reconciles provenance; `other` loses its chars,
    // overlays and box.
    void merge(TextSpan& other);

    // Rebuilds `text` from the code points of the chars; NUL, surrogates and values above
    // U+10FFFF are left out.
    void rebuild_text();

    // True for a span of recognised text.
    bool is_recognised_text() const { return is_ocr || ocr_line_id != 0 || ocr_block_id != 0; }
};

}  // namespace olvan::common
