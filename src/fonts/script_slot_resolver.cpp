/*
 * Cuts a text span into consecutive runs whose chars share a script slot and, for OCR spans, the
 * same answer to whether the font can draw them; it also tells when a span of neutral chars should
 * take the line's East Asian font. Both decisions rest on a coverage question that goes from the
 * span's frozen face, or else its font family in the catalogue, to the glyph metrics of single
 * faces. That answer may be yes, no or undecided, and only a definite no counts as a missing
 * glyph. Coverage answers and the family index are kept per thread, while glyph metrics are read
 * under the font scanner's mutex.
 */
#include "fonts/script_slot_resolver.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "fonts/fitting/font_adjuster.h"
#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace font {
namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextSpan;
using Coverage = std::optional<bool>;  // empty: undecided

bool is_east_asian_slot(int slot) { return slot >= 2 && slot <= 5; }

// A negative value becomes a very large one, such as -1 to 0xFFFFFFFF, which chars_text() then
// drops as being above U+10FFFF.
uint32_t code_point(const Char& c) { return static_cast<uint32_t>(c.unicode); }

int script_class(uint32_t cp) { return static_cast<int>(utils::classify_codepoint(cp)); }

// Slot 0 marks a neutral char that may take a neighbour's slot. Classes 0 to 8 become slots 1 to
// 9, and classes from 9 up are neutral. The numbers depend on the order of utils::Script, so
// reordering that enum would change the slots here.
int slot_of(uint32_t cp) {
    const int cls = script_class(cp);
    return cls >= 9 ? 0 : cls + 1;
}

// The family key under which a span's font name and an installed face's names are compared: the
// normalised name with its style and foundry suffixes trimmed until nothing more comes off.
std::string canonical_face_key(std::string_view name) { return FontAdjuster::canonical_family_key(name); }

// The catalogue's faces by canonical family key, in catalogue order: the coverage of a family
// asks for its faces once per code point, and keying every face of the catalogue each time is
// the cost of the whole question. Rebuilt on a thread when the catalogue is replaced.
const std::vector<const FontInfo*>& catalogue_faces_of_family(const std::string& family_key) {
    struct Index {
        uint64_t generation = 0;
        // Needed beside the generation: a catalogue whose generation is 0 would otherwise match
        // the fresh index and never be read.
        bool built = false;
        std::unordered_map<std::string, std::vector<const FontInfo*>> faces;
    };
    thread_local Index index;
    const uint64_t generation = olvan::font::FontDataBase::get_instance().generation();
    // The index holds pointers to the catalogue's own faces, so it has to be rebuilt for a new
    // generation before any of them is used again.
    if (!index.built || index.generation != generation) {
        index.faces.clear();
        for (const FontInfo& face : olvan::font::FontDataBase::get_font_info()) {
            std::string face_key = canonical_face_key(face.normalized_family_name);
            if (face_key.empty()) face_key = canonical_face_key(face.family_name);
            if (face_key.empty()) face_key = canonical_face_key(face.postscript_name);
            index.faces[face_key].push_back(&face);
        }
        index.generation = generation;
        index.built = true;
    }
    // Static, because the function returns a reference that must outlive the call. A reference
    // into the index is good only until the next rebuild on this thread.
    static const std::vector<const FontInfo*> kNone;
    const auto found = index.faces.find(family_key);
    return found != index.faces.end() ? found->second : kNone;
}

// Answers from metrics already loaded, then from the face's character range, and only then loads
// the glyph. A failed load is undecided; a load that succeeds without giving a positive advance is
// a no.
Coverage face_coverage(const FontInfo& face, uint32_t cp) {
    {
        // The lock covers just the map lookup and is released before the metrics are loaded; the
        // lookup afterwards locks again and searches afresh, as the load may have changed the map.
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        auto it = face.char_metrics.find(cp);
        if (it != face.char_metrics.end()) return it->second.advance > 0.0f;
    }
    if (cp < face.first_char || cp > face.last_char) return false;
    if (!quarnel::base::FontScanner::load_font_metrics(face, {{cp, 1.0f}})) return std::nullopt;
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    auto it = face.char_metrics.find(cp);
    return it != face.char_metrics.end() && it->second.advance > 0.0f;
}

Coverage primary_face_coverage(const TextSpan& span, uint32_t cp) {
    // Code points that need no glyph of their own, combining marks and the space count as covered,
    // so they never make a font look deficient.
    if (!utils::requires_independent_font_glyph(cp)) return true;
    if (utils::classify_codepoint(cp) == utils::Script::CombiningMark || cp == 0x20) return true;

    thread_local std::unordered_map<std::string, bool> cache;
    const bool physical = span.font_plan.frozen && !span.font_plan.face.empty();
    std::string family_key;
    // The key starts with the profile's font fingerprint, so an answer found under one set of
    // fonts is not reused under another.
    std::string key = WordTargetProfileRegistry::current().font_fingerprint + "|";
    // The words "physical" and "family" keep a face id and a family name with the same spelling
    // apart in the cache.
    if (physical) {
        key += "physical|" + span.font_plan.face;
    } else {
        family_key = canonical_face_key(span.style.font_name);
        key += "family|" + family_key + "|" + std::to_string((span.style.bold ? 2 : 0) + (span.style.italic ? 1 : 0));
    }
    key += "|" + std::to_string(cp);
    auto cached = cache.find(key);
    if (cached != cache.end()) return cached->second;

    if (physical) {
        const FontInfo* face = FontAdjuster::find_resolved_font_face(span.font_plan.face);
        // An undecided answer is returned without being cached, here and below, so the question is
        // asked again next time.
        if (face == nullptr) return std::nullopt;
        const Coverage answer = face_coverage(*face, cp);
        if (answer) cache.emplace(std::move(key), *answer);
        return answer;
    }

    bool matched = false;
    bool undecided = false;
    // One face with the glyph settles the question, even after undecided ones. A no needs a
    // definite no from each face of the family: undecided then no stays undecided, and undecided
    // then yes is a yes.
    for (const FontInfo* face : catalogue_faces_of_family(family_key)) {
        matched = true;
        const Coverage answer = face_coverage(*face, cp);
        if (!answer) {
            undecided = true;
        } else if (*answer) {
            cache.emplace(std::move(key), true);
            return true;
        }
    }
    if (!matched || undecided) return std::nullopt;
    cache.emplace(std::move(key), false);
    return false;
}

// Recognises a span with a source position but no text, whose single kept char has all its codes
// at zero. split_metric_runs() returns it as it is, without recomputing its text or box.
bool is_placeholder(const TextSpan& span) {
    if (span.first_source_index < 0 || !span.text.empty() || span.chars.size() != 1) return false;
    const Char& c = span.chars.front();
    return c.keep && c.char_code == 0 && c.unicode == 0 && c.aux_code == 0;
}

// UTF-8 of the chars' code points; values that are no Unicode scalar (above U+10FFFF,
// surrogates, negative) and NUL are left out instead of failing the whole span.
std::string chars_text(const std::vector<Char>& chars) {
    std::wstring wide;
    wide.reserve(chars.size());
    for (const Char& c : chars) {
        const uint32_t cp = code_point(c);
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        wide.push_back(static_cast<wchar_t>(cp));
    }
    return quarnel::utils::StringUtils::wide_to_utf8(wide);
}

// Inherits a neighbour's slot for a neutral char unless the face lacks it, there is no
// neighbour slot, or an ASCII char would join an East-Asian run.
bool may_inherit(const TextSpan& span, uint32_t cp, int remembered) {
    // No slot has been met yet in this direction, so there is nothing to inherit.
    if (remembered == 0) return false;
    const Coverage coverage = primary_face_coverage(span, cp);
    // An undecided coverage lets the char inherit; only a definite lack keeps it apart.
    if (coverage && !*coverage) return false;
    // With slot 2 to 5 remembered, a neutral below 0x80 is refused, while next to slot 1 the same
    // char is accepted.
    if (is_east_asian_slot(remembered) && cp < 0x80) return false;
    return true;
}

}  // namespace

// The runs keep the chars in order and together hold each of them once. At least one run comes
// back, which the use of front() and back() below relies on.
std::vector<TextSpan> ScriptSlotResolver::split_metric_runs(const TextSpan& span) {
    if (span.chars.empty() || is_placeholder(span)) return {span};
    const size_t n = span.chars.size();

    std::vector<int> slots(n);
    std::vector<bool> neutral(n);
    for (size_t i = 0; i < n; ++i) {
        slots[i] = slot_of(code_point(span.chars[i]));
        neutral[i] = slots[i] == 0;
    }
    // First pass, left to right: neutrals take the slot before them. A refused neutral does not
    // reset the remembered slot, so a later one can still inherit it.
    int remembered = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!neutral[i]) {
            remembered = slots[i];
        } else if (may_inherit(span, code_point(span.chars[i]), remembered)) {
            slots[i] = remembered;
        }
    }
    // Second pass, right to left, for what is still 0: leading neutrals and those refused on their
    // left side. Where inheriting is allowed, slots 0 1 0 2 become 0 1 1 2 in the first pass and 1
    // 1 1 2 here.
    remembered = 0;
    for (size_t i = n; i-- > 0;) {
        if (slots[i] != 0) {
            remembered = slots[i];
        } else if (may_inherit(span, code_point(span.chars[i]), remembered)) {
            slots[i] = remembered;
        }
    }

    // Stays true throughout for spans that are not OCR, so those are cut by slot alone.
    std::vector<bool> drawable(n, true);
    if (span.is_ocr) {
        std::optional<size_t> first_glyph;
        bool previous = true;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t cp = code_point(span.chars[i]);
            if (utils::requires_independent_font_glyph(cp)) {
                const Coverage coverage = primary_face_coverage(span, cp);
                drawable[i] = !(coverage && !*coverage);
                if (!first_glyph) first_glyph = i;
            } else {
                // A char without a glyph of its own follows the one before it, so a space between
                // two undrawable chars does not cut the run in three.
                drawable[i] = previous;
            }
            previous = drawable[i];
        }
        // Chars ahead of the first glyph had no predecessor to follow, so they take its answer;
        // otherwise leading spaces before an undrawable char would form a run of their own.
        if (first_glyph) {
            for (size_t i = 0; i < *first_glyph; ++i) drawable[i] = drawable[*first_glyph];
        }
    }

    std::vector<TextSpan> runs;
    size_t start = 0;
    while (start < n) {
        // Starting one past `start` gives each run at least one char, so the loop advances and
        // front() below is valid.
        size_t end = start + 1;
        while (end < n && slots[end] == slots[start] && drawable[end] == drawable[start]) ++end;
        // The copy carries over the style, font plan and other fields; those that depend on the
        // chars are then recomputed for this run.
        TextSpan run = span;
        run.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(start),
                         span.chars.begin() + static_cast<std::ptrdiff_t>(end));
        run.char_count = static_cast<int32_t>(run.chars.size());
        run.first_source_index = run.chars.front().source_index;
        run.bbox = olvan::common::union_char_boxes(run.chars);
        run.text = chars_text(run.chars);
        // Slots 1, 4, 5 and 6 set the language; the others, including 0, 2 and 3, keep the span's
        // own.
        switch (slots[start]) {
            case 1:
                run.style.language = olvan::common::kFontLanguageLatin;
                break;
            case 4:
                run.style.language = olvan::common::kFontLanguageJapanese;
                break;
            case 5:
                run.style.language = olvan::common::kFontLanguageKorean;
                break;
            case 6:
                run.style.language = olvan::common::kFontLanguageThai;
                break;
            default:
                break;
        }
        // Only the first run keeps the span's tab, or each run would repeat it.
        if (!runs.empty()) {
            run.is_tab = false;
            run.tab_count = 0;
        }
        runs.push_back(std::move(run));
        start = end;
    }

    // Closes gaps between neighbouring boxes by widening the left one: boxes 10-20 and 23-30
    // become 10-23 and 23-30. Boxes that touch or overlap are left alone.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        Rect& left = runs[i].bbox;
        const Rect& right = runs[i + 1].bbox;
        if (left.is_valid() && right.is_valid() && right.left > left.right) left.right = right.left;
    }
    // The outer edges are moved out to the span's box where they fall short of it, and never
    // inwards, so the runs together still span its full width.
    if (span.bbox.is_valid()) {
        Rect& first = runs.front().bbox;
        if (first.is_valid() && first.left > span.bbox.left) first.left = span.bbox.left;
        Rect& last = runs.back().bbox;
        if (last.is_valid() && last.right < span.bbox.right) last.right = span.bbox.right;
    }
    // Overlays belong to the span as a whole. Each run received a copy, so all are cleared and the
    // first alone gets them back.
    if (!span.overlays.empty()) {
        for (TextSpan& run : runs) run.overlays.clear();
        runs.front().overlays = span.overlays;
    }
    return runs;
}

// True only for a span made up entirely of neutral chars, at least one of which the span's own
// font definitely lacks. An empty span gives false.
bool ScriptSlotResolver::should_inherit_line_east_asia_font(const TextSpan& span, const std::string&) {
    if (span.chars.empty()) return false;
    for (const Char& c : span.chars) {
        // Classes below 9 are the ones slot_of() gives a slot; a single such char means the span
        // has a script of its own and keeps its font.
        if (script_class(code_point(c)) < 9) return false;
    }
    for (const Char& c : span.chars) {
        const uint32_t cp = code_point(c);
        if (!utils::requires_independent_font_glyph(cp)) continue;
        const Coverage coverage = primary_face_coverage(span, cp);
        if (coverage && !*coverage) return true;
    }
    return false;
}

}  // namespace font
