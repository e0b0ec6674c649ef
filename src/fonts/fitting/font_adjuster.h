#pragma once
// Font substitution and width fitting for source fonts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/font_info.h"

namespace olvan::common {
struct TextLine;
}

namespace font {

// Chooses the installed face that stands in for a source font, and fits runs to their source
// widths. One instance per font collector; its caches belong to that instance.
class FontAdjuster {
public:
    // The installed face a source font is bound to, and every code point its runs showed.
    struct SourceFaceBinding {
        int32_t face_index = -1;  // catalogue index; -1 = not bound yet
        std::unordered_map<uint32_t, float> code_points;
    };

    FontAdjuster() = default;
    FontAdjuster(const FontAdjuster&) = default;
    FontAdjuster(FontAdjuster&&) noexcept = default;
    FontAdjuster& operator=(const FontAdjuster&) = default;
    FontAdjuster& operator=(FontAdjuster&&) noexcept = default;
    virtual ~FontAdjuster() = default;

    // Language of a code-point weight histogram: ASCII letters Latin, ideographs Chinese, kana
    // Japanese, Hangul Korean, Thai Thai; the largest total wins (ties to the lower value);
    // Chinese with kana of more than a fifth of the ideographs is Japanese; nothing counted: Latin.
    virtual olvan::common::FontLanguage detect_language(const std::unordered_map<uint32_t, float>& histogram) const;
    // The same, with Chinese turned Traditional when the font's first code-page word (the source
    // program's for a PDF font) has the Traditional bit and not the Simplified one.
    olvan::common::FontLanguage detect_language(const std::unordered_map<uint32_t, float>& histogram,
                                                const olvan::common::FontInfo& font) const;
    // Replaces the face part of `font` by the chosen installed face (its attributes and metrics)
    // and sets `substitute` when that face is not the one the font names (another family, or the
    // family in another style); leaves `font` unchanged when nothing is installed. `context` is an
    // optional reference face whose look the choice follows.
    virtual void select_replacement(olvan::common::FontInfo& font, const olvan::common::FontInfo* context);
    // The page-font collector's entry: the replacement face for a record (`select_replacement`).
    void adjust_font(olvan::common::FontInfo& record, const olvan::common::FontInfo* reference);
    // True once since the last call when a source font's binding moved to another face; the
    // collector then re-chooses the faces of every source font.
    bool take_bindings_revised() {
        const bool revised = bindings_revised_;
        bindings_revised_ = false;
        return revised;
    }
    // Key of the binding a source font shares with its other records (empty: none).
    static std::string source_face_key(const olvan::common::FontInfo& font);
    // Lookup key of a font name: a subset prefix ("ABCDEF+") dropped, ASCII letters
    // lower-cased, bytes of 0x80 and above kept, everything else dropped.
    static std::string normalize_font_name(std::string_view name);

    // The family part of a normalised font name: one trailing style suffix, then a trailing
    // "mt", then a trailing "std" or "ps" removed.
    static std::string extract_font_family(const std::string& name);
    // The normalised key with every style decoration removed ("TimesNewRomanPS-BoldItalicMT"
    // -> "timesnewroman").
    static std::string canonical_family_key(std::string_view name);
    // The Windows family of a native or vendor CJK family name ("宋体_GB2312" -> "SimSun"); other
    // names come back without their subset tag.
    static std::string map_cjk_font_name(const std::string& name);
    // The system face of a standard or metric-clone PostScript name ("X+Helvetica-Bold" ->
    // "Arial Bold"); other names come back without anything up to the first "+".
    static std::string map_base14_font_name(const std::string& name);
    // The font name inside a source identity ("pdf-font-object:7|name:Foo" -> "Foo").
    static std::string source_family_name(std::string_view identity);
    // The family Word output writes for an installed face: the Word family a metric clone stands
    // for ("Liberation Sans" -> "Arial"), else the face's own family.
    static std::string serialized_family_for_face(const olvan::common::FontInfo& face);
    // The face declares a CJK code page or is designed for a CJK language.
    static bool is_cjk_designed_face(const olvan::common::FontInfo& face);
    // Symbol fonts whose list bullets are in their own character set (Symbol, OpenSymbol,
    // Wingdings, Dingbats, ...).
    static bool is_list_symbol_font(std::string_view name);

    // Font key of list bullets: everything up to the first "+" dropped (the subset prefix),
    // then only ASCII letters and digits, lower-cased.
    static std::string list_font_key(std::string_view name);
    // Family key of a symbol font name: the list font key without its style suffix
    // ("Wingdings-Regular" and "ABCDEF+Wingdings" both give "wingdings").
    static std::string symbol_family_key(std::string_view name);
    // Symbol, Webdings, Wingdings 1-3, Zapf Dingbats and Dingbats, whose text is in their own
    // character set rather than in Unicode.
    static bool is_symbol_charset_family(std::string_view name);

    // The catalogue face whose physical id equals `physical_id`; null for an empty id or when
    // none matches. Cached per thread; a cached entry is checked again on every hit.
    static const olvan::common::FontInfo* find_resolved_font_face(std::string_view physical_id);

    // The installed face of a family named `name` in the style closest to `bold` and `italic`
    // (that style, else the first face of the family): the face whose family key is the name's
    // key, compared without case, blanks or punctuation ("Arial", "arial"); else the face Word
    // output writes under that name (a metric clone: "arial" finds Liberation Sans). Null when
    // none. A name with style decorations ("Arial-BoldMT") names no family here.
    static const olvan::common::FontInfo* find_installed_family_face(std::string_view name, bool bold, bool italic);

    // Another installed face for `font` when the one it has cannot be used: never the face whose
    // physical id is `excluded_physical_id`, always one that shows the font's text; `substitute`
    // is set as `select_replacement` sets it. False (and `font` unchanged) when there is none.
    bool select_alternate_replacement(olvan::common::FontInfo& font, std::string_view excluded_physical_id);

    // Forgets the replacement choices made so far (the cache of requests to faces); the faces
    // bound to source fonts stay.
    void clear_replacement_cache() {
        if (caches_) own_caches().selection.clear();
    }
    size_t replacement_cache_size() const { return caches_ ? caches_->selection.size() : 0; }

    // Marks the raised small spans of a horizontal line (and raised circled-number markers) as
    // superscripts at the size of the span before them (the second span for the first).
    static void normalize_superscript_font_metrics(olvan::common::TextLine& line);

    // The key under which a replacement decision is cached: every fact of the request and of
    // the context face that the choice reads.
    static std::string make_selection_cache_key(const olvan::common::FontInfo& font,
                                                const olvan::common::FontInfo* context);

private:
    // Bind `index` to the source-face key `key`, recording the font's code points.
    void record_binding(int32_t index, const std::string& key, const olvan::common::FontInfo& font);

    // A record found shown by the face its source font is bound to, with every fact of the
    // record and the catalogue that finding read: a record asking again with the same facts gets
    // the same answer (its text's counts change from page to page, the code points seldom do).
    struct BoundUse {
        int32_t face_index = -1;
        const olvan::common::FontInfo* catalogue = nullptr;  // the catalogue's first face
        size_t catalogue_size = 0;
        uint64_t generation = 0;
        std::string face_path;
        int32_t face_file_index = 0;
        std::string name;         // source_font_name
        std::string identity;     // source_font_identity
        uint32_t code_pages = 0;  // source_code_page_ranges[0]
        olvan::common::FontLanguage language = olvan::common::kFontLanguageLatin;
        bool bold = false;
        bool italic = false;
        std::vector<uint32_t> code_points;  // ascending
        bool substitute = false;            // the answer
    };
    // Whether `use` was found for the record `font` bound to catalogue face `index` as it is now.
    static bool same_bound_use(const BoundUse& use, const std::vector<olvan::common::FontInfo>& fonts, int32_t index,
                               const olvan::common::FontInfo& font);
    struct Caches {
        std::unordered_map<std::string, int32_t> selection;                 // request key -> face
        std::unordered_map<std::string, SourceFaceBinding> face_bindings;   // source-face key -> face
        std::unordered_map<std::string, std::vector<BoundUse>> bound_uses;  // source-face key -> uses
    };
    // The caches, without a copy of their own until they change (a font manager copies its
    // adjuster each time it moves, as it does twice a page, and the caches grow with the fonts of
    // the document); null while empty.
    Caches& own_caches();

    std::shared_ptr<Caches> caches_;
    bool bindings_revised_ = false;
};

// The key under which the curated font policy judges an installed face ("Calibri Light" ->
// "calibri", "Arial Narrow" -> "arialnarrow").
std::string candidate_policy_key(const olvan::common::FontInfo& face);

}  // namespace font
