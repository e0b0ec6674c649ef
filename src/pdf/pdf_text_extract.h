#pragma once
// Page text extraction: the chars of a page's text layer grouped into styled spans in reading
// order. Works on the text-layer snapshot of pdf_text_facts.h.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/font_language.h"
#include "model/text_span.h"
#include "pdf/pdf_text_facts.h"

namespace quarnel::base {

// The page font found for a run (family name and language), when there is one, with the face's
// largest glyph line height at 72 pt (0 when the face measures none).
struct PageFontMatch {
    std::string family_name;
    olvan::common::FontLanguage language = olvan::common::kFontLanguageLatin;
    float line_height_72 = 0.0f;
};
using PageFontLookup = std::function<std::optional<PageFontMatch>(bool bold, bool italic, float font_size,
                                                                  const std::string& source_identity)>;

// The spans of the page. `char_objects`, when given, receives the text object of every char of
// the text layer (null for none), indexed like `facts.chars`.
std::vector<olvan::common::TextSpan> extract_page_text(const PdfTextPageFacts& facts, const PageFontLookup& page_fonts,
                                                       std::vector<const PdfTextObjectFacts*>* char_objects = nullptr);

// Style of a run read from the char at `index` (bold and italic are only ever added).
void update_text_style(const PdfTextPageFacts& facts, int index, olvan::common::Style& style);

// Span clean-up steps that run after the chars are placed, exposed for the tests: spaces squeezed
// between glyphs, whitespace-only spans, blank spans, tabs, gaps and line-end hyphens, reading
// order and overlaps.
void finish_page_spans(std::vector<olvan::common::TextSpan>& spans);

// Cuts a generated line-end hyphen off a span into a span of its own (is_line_end_hyphen set);
// a default span when there is none.
olvan::common::TextSpan split_hyphen(olvan::common::TextSpan& span);

// Reading order: same line left to right, otherwise top to bottom. Safe for the non-transitive
// same-line test.
void sort_spans(std::vector<olvan::common::TextSpan>& spans);

}  // namespace quarnel::base
