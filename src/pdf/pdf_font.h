#pragma once
// The fonts of the open document's pages, one manager per thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/ocr_font_plan.h"
#include "fonts/fitting/span_font_resolution.h"
#include "model/font_info.h"
#include "model/font_language.h"
#include "model/layout_needs.h"
#include "model/result_type.h"
#include "model/text_style.h"

namespace quarnel::engine {
class Page;
}

namespace quarnel::base {
struct PdfTextPageFacts;
struct PdfCharInfo;
struct PdfFontFacts;
}  // namespace quarnel::base

typedef struct FT_FaceRec_* FT_Face;

namespace font {

// Advance of a text-layer char: from the next char's origin when that is trustworthy
// (`measured`), else the width of its glyph box.
struct RenderedCharAdvance {
    float advance = 0.0f;
    bool measured = false;
};

class FontManager : public SpanFontSource {
public:
    FontManager() = default;
    // Copies the adjuster, moves the default font and the page fonts; `other` keeps no page fonts.
    FontManager(FontManager&& other) noexcept;
    FontManager& operator=(FontManager&& other) noexcept;
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;
    ~FontManager() override = default;

    // Forgets every page font and the char widths read from the document's fonts; the default
    // font and the adjuster's source-face bindings stay. Called when the document changes.
    void clear();

    // Builds the process-wide catalogue of installed fonts. Called by the engine start only.
    static void load_font_info();

    // ---- Page fonts ----
    // Adds the fonts of a loaded page to the manager, then chooses the replacement faces again.
    // An unloaded page does nothing.
    void load_page_font(const quarnel::engine::Page& page);
    // The same over the page's text-layer snapshot (a snapshot without page does nothing).
    void load_page_font(const quarnel::base::PdfTextPageFacts& facts);
    // Language and installed replacement face of every record; the PDF's own metrics are kept.
    void update_pdf_fonts();
    // The same for the records of the source fonts in `keys` (those a page added to or measured)
    // and the records that took another record's face the last time: the others' samples, and so
    // their choices, have not changed. Every record is chosen again when a binding moved.
    void update_pdf_fonts(const std::unordered_set<std::string>& keys);
    // Gives the records of one family and style the replacement face of the best sampled one.
    void pdf_fonts_postprocess();

    // Face data and 72-point metrics of a font program; false when FreeType cannot open it.
    static bool parse_font_data(const unsigned char* data, unsigned size, olvan::common::FontInfo& info);

    // ---- Names and queries ----
    // Source name of the font of text-layer char `index`; empty when there is none.
    static std::string source_font_name(const quarnel::base::PdfTextPageFacts& facts, int index);
    // "pdf-font-object:<n>" plus "|name:<name>" for a named font; the name alone without a font.
    static std::string source_font_identity(const quarnel::base::PdfFontFacts* font, std::string_view name);
    static std::string normalized_font_name(const std::string_view& name);

    // The record for `key` in the style of `style` (bold, italic): a page font, else an installed
    // face whose family key is `key`, else the installed face of the family the name means,
    // compared without case (`FontAdjuster::find_installed_family_face`: "Arial" and "arial" find
    // Liberation Sans), else `default_font`. Valid until the page fonts or the catalogue change.
    const olvan::common::FontInfo& get_font_info(const olvan::common::FontInfo& style,
                                                 const std::string& key) const override;
    // A copy of the record of `key` with its own replacement face chosen for the chars of one run.
    olvan::common::FontInfo resolve_font_for_run(const olvan::common::FontInfo& style, const std::string& key,
                                                 const std::vector<olvan::common::Char>& chars,
                                                 const olvan::common::FontInfo* reference) override;
    FontAdjuster& font_adjuster() override { return adjuster; }
    // File of the first installed face of a family key; empty when none is installed.
    static std::string get_system_font_path(const std::string& family, int& face_index);
    // File of the installed face of a family key closest to the style: the exact style, else the
    // regular face, else any face of the family.
    static std::string get_system_font_path(const std::string& family, bool bold, bool italic, int& face_index,
                                            bool* found_bold, bool* found_italic);
    // Language most of the sampled code points of the page fonts belong to; Latin without fonts.
    olvan::common::FontLanguage get_language() const;

    // Recognised text, handed on to the OCR fitting: the document's OCR face, and the size of one
    // block (Word's flow and a text layer over the page are fitted each their own way).
    OcrDocumentFontPlan resolve_ocr_document_font_plan(int32_t language, const CodepointHistogram& histogram) const;
    static void unify_ocr_block_fontsize(std::vector<olvan::common::TextLine>& lines,
                                         const olvan::common::LayoutNeeds& needs, const OcrLineRectMap& ink_rects,
                                         const OcrLineExtentMap& ink_normal_extents, const OcrLineAxisMap& axes,
                                         const OcrLineExtentMap& normal_extents, float size_tolerance,
                                         const OcrBlockContainerBounds* bounds);

    // The replacement-face chooser.
    FontAdjuster adjuster;
    // The answer when no page font matches.
    olvan::common::FontInfo default_font;
    // Source identity of a PDF font -> its records (at most one per bold/italic pair).
    std::unordered_map<std::string, std::vector<olvan::common::FontInfo>> page_fonts;

private:
    // Source fonts of which a record took the face of another record of its family
    // (pdf_fonts_postprocess): their own choice is made again with the next page.
    std::unordered_set<std::string> borrowed_keys;
    // The widths of the char codes met so far, by font dictionary of the open document (the
    // pages of a document share its fonts).
    struct CharWidths;
    std::shared_ptr<CharWidths> char_widths_;
};

// Measuring steps of the page-font collection, exposed for the tests.
namespace page_font_detail {

// 72-point metric of `code_point` from an open face, unless the record already holds one.
void load_embedded_nominal_metric(FT_Face face, unsigned code_point, olvan::common::FontInfo& info);
// The PDF font's own width of `char_code` (1/1000 em), else its glyph box's width; 0 when
// it has neither.
float pdf_char_width(const quarnel::base::PdfFontFacts* font, unsigned char_code);
// The 72-point advance and line height such a width gives; false (and none) from a width of 0.
bool pdf_width_metric(const quarnel::base::PdfFontFacts* font, float width, float& advance_72, float& height_72);
// 72-point metric of `code_point` from such a width (replaces any; none from a width of 0).
void apply_pdf_char_width(const quarnel::base::PdfFontFacts* font, float width, unsigned code_point,
                          olvan::common::FontInfo& info);
// 72-point metric of `code_point` from the PDF font's own width of `char_code` (replaces any).
void load_pdf_nominal_metric(const quarnel::base::PdfFontFacts* font, unsigned char_code, unsigned code_point,
                             olvan::common::FontInfo& info);
RenderedCharAdvance resolve_rendered_char_advance(const quarnel::base::PdfTextPageFacts& facts, int index);
void update_font_unicode_sample(olvan::common::FontInfo& info, const quarnel::base::PdfCharInfo& char_info,
                                const RenderedCharAdvance& advance, float font_size, int horizontal_scale);

}  // namespace page_font_detail

}  // namespace font
