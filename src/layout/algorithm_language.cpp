// The language that dominates a document's text.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "layout/algorithm.h"
#include "utils/script_classifier.h"

namespace quarnel::utils {

using olvan::common::FontLanguage;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::TextObject;
using olvan::common::TextSpan;

namespace {

struct LanguageTally {
    std::map<int32_t, std::size_t> counts;
    // Carried from one code point to the next, so that a run of class 0 letters is counted once
    // instead of letter by letter.
    bool in_latin_run = false;
};

// These values, together with 2, are the valid indices of kIdeograph below.
bool is_cjk_language(int32_t v) { return v == 0 || v == 1 || v == 3 || v == 4; }

// Adds at most one count per code point. Class 0 counts once per run and classes 1 to 5 count each
// time, which keeps long alphabetic words from outweighing scripts that use few characters: five
// class 0 letters followed by two of class 3 add one to language 2 and two to language 4.
void collect_codepoint_language(uint32_t cp, const TextSpan& span, int32_t fallback, LanguageTally& tally) {
    const auto cls = static_cast<int32_t>(classify_codepoint(cp));
    // Returns before the run state changes, so an accent inside a word does not split it into two
    // runs.
    if (cls == static_cast<int32_t>(Script::CombiningMark)) return;
    const bool previous = tally.in_latin_run;
    // Must be updated before the returns below: a code point of a class above 5 adds no count but
    // still ends the run.
    tally.in_latin_run = cls == 0;
    if (cls > 5) return;
    if (cls == 0 && previous) return;
    static constexpr int32_t kIdeograph[5] = {0, 1, 0, 3, 4};
    int32_t language = 2;
    switch (cls) {
        case 0:
            language = 2;
            break;
        case 3:
            language = 4;
            break;
        case 4:
            language = 3;
            break;
        case 5:
            language = 6;
            break;
        // Classes 1 and 2 do not settle the language alone. An OCR span follows a suitable
        // document fallback first; otherwise the language of the span's font decides, and then the
        // fallback.
        default: {
            const int32_t font_language = static_cast<int32_t>(span.style.language);
            if (span.is_ocr && is_cjk_language(fallback)) {
                language = kIdeograph[fallback];
            } else if (is_cjk_language(font_language)) {
                language = kIdeograph[font_language];
            } else if (fallback >= 5) {
                // A fallback of 5 or more would index past the five entries of kIdeograph.
                language = 0;
            } else {
                language = kIdeograph[fallback];
            }
        }
    }
    ++tally.counts[language];
}

// Code points of UTF-8 text; malformed bytes are skipped.
template <class Fn>
void for_each_code_point(const std::string& text, Fn&& fn) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, and 0 marks a byte that cannot start one.
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // Moving on by one byte lets decoding resume at the next lead byte, and a sequence cut off
        // by the end of the text is never read past it.
        if (n == 0 || i + n > text.size()) {
            ++i;
            continue;
        }
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        // Each further byte adds six bits: E4 B8 AD starts as 4, becomes 0x138 and ends as 0x4E2D.
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        fn(cp);
        i += n;
    }
}

void collect_text_language(const TextObject& text, int32_t fallback, LanguageTally& tally) {
    for (const auto& line : text.lines) {
        // Reset per line but not per span, so a word cut into several spans counts once, while one
        // broken over two lines counts twice.
        tally.in_latin_run = false;
        for (const TextSpan& span : line.spans) {
            // The glyphs are preferred; the span's text is decoded only when there are none, so
            // nothing is counted twice.
            if (!span.chars.empty()) {
                for (const auto& c : span.chars) {
                    collect_codepoint_language(static_cast<uint32_t>(c.unicode), span, fallback, tally);
                }
            } else {
                for_each_code_point(span.text,
                                    [&](uint32_t cp) { collect_codepoint_language(cp, span, fallback, tally); });
            }
        }
    }
}

void collect_page_objects_language(const std::vector<PageObject>& objects, int32_t fallback, LanguageTally& tally) {
    for (const PageObject& block : objects) {
        if (const auto* text = block.get_text()) {
            collect_text_language(*text, fallback, tally);
        } else if (const auto* table = block.get_table()) {
            // The region text is used only for a table without cell texts, since counting both
            // could count the same words twice. Lists and catalogues follow the same pattern.
            if (table->cell_texts.empty()) {
                collect_text_language(table->region_text, fallback, tally);
            } else {
                for (const auto& cell : table->cell_texts) {
                    for (const TextObject& t : cell) collect_text_language(t, fallback, tally);
                }
            }
        } else if (const auto* list = block.get_list()) {
            if (list->item_texts.empty()) {
                collect_text_language(list->list_text, fallback, tally);
            } else {
                for (const TextObject& t : list->item_texts) collect_text_language(t, fallback, tally);
            }
            // Trailing blocks are counted whether or not the list has item texts.
            for (const auto& group : list->trailing_blocks) {
                for (const TextObject& t : group) collect_text_language(t, fallback, tally);
            }
        } else if (const auto* catalogue = block.get_catalogue()) {
            if (catalogue->entries.empty()) {
                collect_text_language(catalogue->region_text, fallback, tally);
            } else {
                for (const auto& entry : catalogue->entries) collect_text_language(entry.text, fallback, tally);
            }
        }
    }
}

}  // namespace

FontLanguage QELAlgorithm::resolve_document_text_language(const std::vector<Page>& pages, FontLanguage fallback,
                                                          bool* found) {
    return resolve_document_text_language(pages, fallback, found, {});
}

// Tallies every page's body, headers, footers, frames and section columns, then returns the
// language with the highest count.
FontLanguage QELAlgorithm::resolve_document_text_language(const std::vector<Page>& pages, FontLanguage fallback,
                                                          bool* found,
                                                          const std::function<void(std::size_t, bool)>& page_access) {
    int32_t f = static_cast<int32_t>(fallback);
    // Value 5 is replaced by 2 at the start, so it is never returned as the fallback.
    if (f == 5) f = 2;
    LanguageTally tally;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The callback brackets all reading of a page: true before the first access and false
        // after the last, so the page must not be touched outside that pair.
        if (page_access) page_access(i, true);
        const Page& page = pages[i];
        collect_page_objects_language(page.objects, f, tally);
        collect_page_objects_language(page.headers, f, tally);
        collect_page_objects_language(page.footers, f, tally);
        for (const auto& frame : page.fat_objects) collect_page_objects_language(frame.objects, f, tally);
        for (const auto& section : page.sections) {
            for (const auto& column : section.columns) collect_page_objects_language(column.objects, f, tally);
        }
        if (page_access) page_access(i, false);
    }
    if (tally.counts.empty()) {
        if (found != nullptr) *found = false;
        return static_cast<FontLanguage>(f);
    }
    if (found != nullptr) *found = true;
    std::size_t best = 0;
    for (const auto& [language, count] : tally.counts) best = std::max(best, count);
    const auto it = tally.counts.find(f);
    // The fallback wins a tie for first place. With 40 counts each for 2 and 3, a fallback of 3
    // gives 3.
    if (it != tally.counts.end() && it->second == best) return static_cast<FontLanguage>(f);
    // Without the fallback among the leaders, the map's ascending keys make the lowest value win:
    // the same counts with a fallback of 0 give 2.
    for (const auto& [language, count] : tally.counts) {
        if (count == best) return static_cast<FontLanguage>(language);
    }
    return static_cast<FontLanguage>(f);
}

}  // namespace quarnel::utils
