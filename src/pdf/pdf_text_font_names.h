#pragma once
// Names of PDF fonts: the source name and identity that key the page fonts, the family name a
// run's style carries, and the legacy encoding of CJK font names.

#include <optional>
#include <string>
#include <string_view>

#include "pdf/legacy_text_decoder.h"
#include "pdf/pdf_text_facts.h"

namespace quarnel::base {

// Legacy code page named by an encoding or CID ordering text ("90ms-RKSJ-H", "GB1", ...).
std::optional<quarnel::utils::LegacyTextEncoding> font_name_encoding_from_text(std::string_view text);

// Legacy code page of a font's name from its dictionary (/Encoding, descendant ordering,
// /WinCharSet); nothing when none is named.
std::optional<quarnel::utils::LegacyTextEncoding> font_name_encoding(const PdfFontFacts& font);

// The normalised source name of a font: the system face of a standard or metric-clone name,
// legacy-encoding decoding, the Windows family of a native CJK name, then the name key (the
// font tables are those of the font adjuster). Empty for an empty name.
std::string source_font_name(const PdfFontFacts* font);

// "pdf-font-object:<number>" plus "|name:<name>" when the name is not empty; the name alone
// without a font.
std::string source_font_identity(const PdfFontFacts* font, std::string_view name);

// The family name a run's style gets from its font's base name.
std::string style_font_name(const std::string& base_name);

}  // namespace quarnel::base
