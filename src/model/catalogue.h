#pragma once
// Table-of-contents blocks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/object.h"
#include "model/text_object.h"

namespace olvan::common {

// Leader between an entry's title and its page reference.
enum CatalogueTabType : int32_t {
    kLeaderNone = 0,
    kLeaderHyphen = 1,
    kLeaderDot = 2,
    kLeaderUnderscore = 3,
    kLeaderMiddleDot = 4,
};

class CatalogueObject : public Object {
public:
    // One entry line.
    struct CatalogueBody {
        int32_t entry_level = -1;  // negative: unknown
        std::wstring page_label;   // "12", "iv", "A3"
        std::string entry_aux_text;
        CatalogueTabType leader = kLeaderNone;
        std::wstring title;
        std::vector<std::wstring> title_parts;  // text of each span of the title
        TextObject text;                        // the entry line with its inline images
        int32_t entry_aux_value = 0;
        int32_t page_number = -1;  // the page label's value when it is all digits and fits; else -1
    };

    // One table-of-contents level for Word; the twips values are filled by the Word
    // table-of-contents style policy.
    struct DocxLevelStyle {
        int32_t level = 0;  // 1..9
        int32_t space_before_twips = 0;
        int32_t space_after_twips = 0;
        int32_t line_value = 0;  // twips when exact, 240ths of a line when auto
        int32_t left_indent_twips = 0;
        int32_t line_rule_auto = 0;  // non-zero: "auto", zero: "exact"
        int32_t alignment = 0;       // AlignmentType of the paragraph
        Style style;
        bool enabled = false;
    };

    // Where title, leader and page reference lie in an entry line, as [begin, end) offsets.
    struct EntryLineMatch {
        std::size_t title_begin = 0;
        std::size_t title_end = 0;
        std::size_t leader_begin = 0;
        std::size_t leader_end = 0;
        std::size_t label_begin = 0;
        std::size_t label_end = 0;
    };

    TextObject region_text;
    std::vector<CatalogueBody> entries;
    std::vector<DocxLevelStyle> level_styles_docx;
    bool starts_toc_run = false;
    bool entries_linked = false;
    // False when two consecutive entries both lack a page reference, and for no entries.
    bool well_formed = false;

    CatalogueObject() { type = kCatalogue; }
    CatalogueObject(const CatalogueObject&) = default;
    CatalogueObject(CatalogueObject&&) noexcept = default;
    CatalogueObject& operator=(const CatalogueObject&) = default;
    CatalogueObject& operator=(CatalogueObject&&) noexcept = default;
    ~CatalogueObject() override = default;

    // Splits an entry line into title, leader run and trailing page reference (letters and
    // digits) with the leader characters - . _ U+00B7 U+2026 ?, as offsets; no value when the
    // line has no such ending. The title is the shortest prefix after which only white space,
    // a leader run, white space, a page reference and white space follow. The title starts after
    // the last line break before it. Linear in the line length.
    // With `reference_lists`, the page reference may be a list set apart by commas ("4, 27").
    static std::optional<EntryLineMatch> match_entry_line(std::wstring_view line, bool reference_lists = false);
    // Leader kind of a run of leader characters: '-' first, then '.', '_', U+00B7, U+2026.
    static CatalogueTabType leader_from_chars(std::wstring_view leader);

    void scale(float factor);
};

// The entry and Word level records under their own names.
using CatalogueBody = CatalogueObject::CatalogueBody;
using DocxLevelStyle = CatalogueObject::DocxLevelStyle;

}  // namespace olvan::common
