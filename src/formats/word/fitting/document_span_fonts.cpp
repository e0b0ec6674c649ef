/*
 * Gives the text spans of a document a font face, writes its names and language into them and, in
 * a final pass, freezes a font plan for each run it commits. Pages are walked several times: spans
 * are cut into script runs, runs of one source font, style and script form groups, a face is found
 * for a group's collected characters, and fonts of one family are drawn together. Then each page
 * is settled line by line, script runs first, so that digits and punctuation can borrow a
 * neighbour's face. The passes share the group map, whose keys are recomputed from the spans, so
 * the order of the passes matters.
 */
#include "formats/word/fitting/document_span_fonts.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "fonts/fitting/curated_font_policy.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/fitting/width_prediction.h"
#include "fonts/font_scanner.h"
#include "fonts/script_slot_resolver.h"
#include "fonts/word_target_profile.h"
#include "model/page.h"
#include "model/page_object.h"
#include "utils/logger.h"
#include "utils/script_classifier.h"

namespace font {
namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::FontLanguage;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Style;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

// ---- character classes ----

int class_of(int32_t unicode) {
    // Values of zero or below have no character class. 13 lies outside 0 to 8, so script_tag skips
    // them, and a negative value never reaches the unsigned cast below, which would turn it into a
    // huge code point.
    if (unicode <= 0) return 13;
    return static_cast<int>(utils::classify_codepoint(static_cast<uint32_t>(unicode)));
}

bool is_control(int32_t u) { return u == 0 || u == 0x09 || u == 0x0A || u == 0x0D; }

// 1 + the class of the run's first letter of a script (Latin, CJK, kana, Hangul, Thai, Arabic,
// Hebrew, Indic); 0 for runs of digits, punctuation and symbols only.
int script_tag(const TextSpan& span) {
    for (const Char& c : span.chars) {
        const int cls = class_of(c.unicode);
        // Latin is class 0, so the class is shifted by one to leave 0 free for runs without a
        // letter. A run "12 km" skips the digits and the space, meets k and gets tag 1.
        if (cls >= 0 && cls <= 8) return cls + 1;
    }
    return 0;
}

bool is_classified(const TextSpan& span) { return script_tag(span) != 0; }

bool needs_glyph(int32_t u) { return u > 0 && utils::requires_independent_font_glyph(static_cast<uint32_t>(u)); }

// The code points of the run that need a glyph of their own, each once.
using CodePoints = quarnel::base::FontScanner::CodePointSet;

CodePoints independent_points(const TextSpan& span) {
    CodePoints points;
    for (const Char& c : span.chars) {
        // The stored 0.0f is a mere filler: the set is used for which code points are present, and
        // emplace ignores one that is there already.
        if (needs_glyph(c.unicode)) points.emplace(static_cast<uint32_t>(c.unicode), 0.0f);
    }
    return points;
}

bool has_file(const FontInfo* face) { return face != nullptr && !face->file_path.empty(); }

// The face shows every code point of the run that needs a glyph of its own.
bool face_covers_span(const FontInfo* face, const TextSpan& span) {
    const CodePoints points = independent_points(span);
    // A run with nothing that needs a glyph is covered by whatever face is asked about, even a
    // null one. Callers that go on to use the face therefore check the pointer or its file
    // themselves.
    if (span.chars.empty() || points.empty()) return true;
    if (!has_file(face)) return false;
    // Partial coverage counts as none: a single missing glyph makes the answer false, and the
    // caller looks for another face.
    return quarnel::base::FontScanner::compute_glyph_coverage(*face, points) >= 1.0f;
}

// A copy of a face that may be a shared catalogue record (whose metrics fill lazily).
FontInfo copy_face(const FontInfo& face) {
    // The lock is held until the returned copy has been built, so metrics being filled under the
    // same mutex cannot be read half written.
    std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
    return face;
}

bool is_recognised(const TextSpan& span) { return span.is_recognised_text(); }

bool is_cjk_language(FontLanguage language) {
    return language == olvan::common::kFontLanguageSimplifiedChinese ||
           language == olvan::common::kFontLanguageTraditionalChinese ||
           language == olvan::common::kFontLanguageKorean || language == olvan::common::kFontLanguageJapanese;
}

// ---- recognised text ----

// Recognised text whose letters are all Latin (digits and punctuation aside).
bool is_latin_only_ocr_span(const TextSpan& span) {
    if (!is_recognised(span)) return false;
    for (const Char& c : span.chars) {
        const int cls = class_of(c.unicode);
        // Only a letter of another script disqualifies the run. A recognised run "2024" has no
        // such letter and passes, so page numbers do not stop a line from counting as Latin.
        if (cls >= 1 && cls <= 8) return false;
    }
    return true;
}

// A line of recognised text all of whose recognised runs are Latin-only.
bool is_latin_only_ocr_text_line(const TextLine& line) {
    // Stays false for a line without recognised runs, so ordinary text never enters the treatment
    // for Latin recognised lines. Other runs in a mixed line are passed over and do not decide.
    bool any = false;
    for (const TextSpan& span : line.spans) {
        if (!is_recognised(span)) continue;
        if (!is_latin_only_ocr_span(span)) return false;
        any = true;
    }
    return any;
}

// Neighbouring script runs that Word sets in its one East-Asian font slot (ideographs, kana,
// Hangul) stay one run: one face shows them, and cutting a Japanese sentence at every change
// between kanji and kana would measure and fit each piece on its own.
std::vector<TextSpan> join_east_asian_runs(std::vector<TextSpan> runs) {
    const auto east_asian = [](const TextSpan& run) {
        const int tag = script_tag(run);
        // Tags 2 to 5 are classes 1 to 4, the range that cluster_key and agrees_with_script also
        // treat as East-Asian. The three places have to change together.
        return tag >= 2 && tag <= 5;
    };
    std::vector<TextSpan> joined;
    joined.reserve(runs.size());
    for (TextSpan& run : runs) {
        // Only direct neighbours merge: a Latin or neutral run between two East-Asian ones starts
        // a new entry. A merged run keeps the tag of its first letter, so it can go on taking in
        // the runs that follow.
        if (joined.empty() || !east_asian(joined.back()) || !east_asian(run)) {
            joined.push_back(std::move(run));
            continue;
        }
        TextSpan& into = joined.back();
        // A later piece with tag 4 makes the whole joined run Japanese; otherwise the language of
        // the first piece stands.
        if (script_tag(run) == 4) into.style.language = olvan::common::kFontLanguageJapanese;
        into.chars.insert(into.chars.end(), run.chars.begin(), run.chars.end());
        into.text += run.text;
        // The characters, the text and the count describe the same run and must grow together; the
        // count is taken from the joined list, not added up from the pieces.
        into.char_count = static_cast<int32_t>(into.chars.size());
        // An invalid box holds no usable position, so it is never merged in. If only the new piece
        // has a valid box, the joined run takes that one over.
        if (into.bbox.is_valid() && run.bbox.is_valid()) {
            into.bbox.union_rect(run.bbox);
        } else if (run.bbox.is_valid()) {
            into.bbox = run.bbox;
        }
    }
    return joined;
}

// ---- the walk ----

template <typename Visit>
void visit_object_texts(PageObject& block, Visit&& visit) {
    // The checks are independent, not alternatives: a block that answers to more than one kind has
    // the texts of each visited. The callback may rebuild the spans inside a text, but must not
    // add or remove text objects while these loops run.
    if (TextObject* text = block.get_text()) visit(*text);
    if (auto* list = block.get_list()) {
        visit(list->list_text);
        for (TextObject& t : list->marker_texts) visit(t);
        for (TextObject& t : list->item_texts) visit(t);
        for (auto& group : list->trailing_blocks) {
            for (TextObject& t : group) visit(t);
        }
    }
    if (auto* catalogue = block.get_catalogue()) {
        visit(catalogue->region_text);
        for (auto& entry : catalogue->entries) visit(entry.text);
    }
    if (auto* table = block.get_table()) {
        visit(table->region_text);
        for (auto& row : table->cell_texts) {
            for (TextObject& t : row) visit(t);
        }
    }
}

// Every text object of a page, in the order the choice visits them: the page's objects, headers,
// footers, the columns of its sections and its floating frames.
template <typename Visit>
void visit_page_texts(Page& page, Visit&& visit) {
    // The order has an effect in make_groups, where the first span met of a group supplies the
    // font request for the whole group.
    for (PageObject& block : page.objects) visit_object_texts(block, visit);
    for (PageObject& block : page.headers) visit_object_texts(block, visit);
    for (PageObject& block : page.footers) visit_object_texts(block, visit);
    for (auto& section : page.sections) {
        for (auto& column : section.columns) {
            for (PageObject& block : column.objects) visit_object_texts(block, visit);
        }
    }
    for (auto& frame : page.fat_objects) {
        for (PageObject& block : frame.objects) visit_object_texts(block, visit);
    }
}

// Every span of a page: its own span lists, then the spans of its text objects line by line.
template <typename Visit>
void visit_page_spans(Page& page, Visit&& visit) {
    // The visitor gets references into the live lists. Pointers kept from them, as resolve_page
    // does, hold only until a list is rebuilt.
    for (TextSpan& span : page.spans) visit(span);
    for (TextSpan& span : page.other_spans) visit(span);
    visit_page_texts(page, [&](TextObject& text) {
        for (TextLine& line : text.lines) {
            for (TextSpan& span : line.spans) visit(span);
        }
    });
}

// ---- groups ----

struct Group {
    // The source font's identity, as the spans carry it; passed to the font source for lookups.
    std::string identity;
    std::string family;  // canonical family key of the source font's name
    // The script_tag value shared by the runs of the group, 0 for digits and punctuation.
    int script = 0;
    // Built from the first span of the group; later spans add characters but do not change it.
    FontInfo request;
    // Distinct code points with the first character seen for each. The size is therefore a count
    // of different characters, not the length of the text.
    std::map<uint32_t, Char> points;
    // Stays without a file path until resolve_groups finds a face; has_file is the test for that.
    FontInfo face;
};

// The map is ordered, so the list comes out by ascending code point and does not depend on where
// the characters stood in the document.
std::vector<Char> chars_of(const std::map<uint32_t, Char>& points) {
    std::vector<Char> chars;
    chars.reserve(points.size());
    for (const auto& [cp, c] : points) chars.push_back(c);
    return chars;
}

void add_points(std::map<uint32_t, Char>& points, const std::vector<Char>& chars) {
    for (const Char& c : chars) {
        if (is_control(c.unicode)) continue;
        // The first character with a code point is kept; later ones with the same code point are
        // dropped, along with whatever else they carry.
        points.emplace(static_cast<uint32_t>(c.unicode), c);
    }
}

std::unordered_map<uint32_t, float> histogram_of(const std::map<uint32_t, Char>& points) {
    std::unordered_map<uint32_t, float> histogram;
    // Records presence only. It stands in for real counts where the source font's record has none.
    for (const auto& [cp, c] : points) histogram.emplace(cp, 0.0f);
    return histogram;
}

std::string cluster_key(const std::string& family, int script, const std::string& group_key) {
    // Neutral runs get a cluster of their own through the full group key, so digits never pull in
    // or follow another font's face here. For a family f, tag 3 gives "f|ea" and tag 1 gives
    // "f|1". A neutral key ends in a number, so ends_with_ea cannot mistake it for an East-Asian
    // one.
    if (script == 0) return family + "|neutral|" + group_key;
    if (script >= 2 && script <= 5) return family + "|ea";
    return family + "|" + std::to_string(script);
}

bool ends_with_ea(const std::string& key) { return key.size() >= 3 && key.compare(key.size() - 3, 3, "|ea") == 0; }

// Fills a request's code points (weight 0) and counts (one per char) from a run and sets its
// language from them.
void fill_request_points(FontInfo& request, const TextSpan& span, FontAdjuster& adjuster) {
    // Holds the counts of this run alone, for the language test. The request's own counts are
    // added to, so what it held before stays. For "aab" the local counts are 2 for a and 1 for b.
    std::unordered_map<uint32_t, float> counts;
    for (const Char& c : span.chars) {
        if (is_control(c.unicode)) continue;
        const uint32_t cp = static_cast<uint32_t>(c.unicode);
        request.normalized_advances.emplace(cp, 0.0f);
        request.codepoint_counts[cp] += 1.0f;
        counts[cp] += 1.0f;
    }
    request.language = adjuster.detect_language(counts, request);
}

class Resolution {
public:
    // The pages and the source are held by reference and must outlive the object. The
    // recognised-text face may be null, which turns apply_ocr_face into a no-op.
    Resolution(std::vector<Page>& pages, SpanFontSource& source, const SpanFontResolutionOptions& options)
        : pages_(pages),
          source_(source),
          adjuster_(source.font_adjuster()),
          final_(options.final_pass),
          page_access_(options.page_access) {
        ocr_face_ = FontAdjuster::find_resolved_font_face(options.ocr_face_id);
    }

    // Each stage reads what the one before left behind. Splitting comes first because a group key
    // contains the script tag of a run; the maths italic flag comes next because the key contains
    // the style too. Groups need their full character sets before a face is chosen, and clusters
    // need the faces of their groups. Only then can single spans be settled.
    bool run() {
        adjuster_.clear_replacement_cache();
        // Script runs and the preparation of recognised text, everywhere.
        for (Page& page : pages_) {
            open_page(page);
            // These lists have no lines, so there is no line to judge as Latin; their recognised
            // spans are offered the recognised-text face instead.
            rebuild(page.spans, false, false);
            rebuild(page.other_spans, false, false);
            visit_page_texts(page, [&](TextObject& text) {
                for (TextLine& line : text.lines) rebuild(line.spans, is_latin_only_ocr_text_line(line), false);
            });
            close_page(page);
        }
        mark_math_italic_runs();
        make_groups();
        resolve_groups();
        choose_cluster_faces();
        for (Page& page : pages_) {
            open_page(page);
            resolve_page(page);
            close_page(page);
        }
        // Has to come last: write_names sets a span's language from its face, which would
        // overwrite the language found for the cluster.
        apply_cluster_languages();
        // Plans are frozen and failures recorded only in the final pass, so an earlier pass has
        // nothing to report.
        return final_ ? success_ : true;
    }

private:
    // Each pass brackets its work on a page with open and close, one page at a time. Nothing kept
    // between pages may point into a page: groups hold copies of characters, and the two
    // span-pointer containers are emptied before the page closes.
    void open_page(Page& page) {
        if (page_access_) page_access_(page, true);
    }
    void close_page(Page& page) {
        if (page_access_) page_access_(page, false);
    }

    // ---- recognised text and script runs ----

    // Latin recognised text without a name of its own would take the document's default Latin
    // face; no such face is planned yet, so the run keeps its names.
    static void latin_default(TextSpan&) {}

    // Binds the recognised-text face to a run it can show in full. Where it cannot, the run keeps
    // a finalized plan if that plan's own face shows the text; otherwise the plan is cleared so
    // that resolve_span chooses afresh.
    void apply_ocr_face(TextSpan& span) {
        if (!is_recognised(span) || ocr_face_ == nullptr) return;
        const FontInfo* face = ocr_face_;
        // Latin-only text is not set in a face designed for CJK; the run goes on with the names
        // and plan it has.
        if (is_latin_only_ocr_span(span) && FontAdjuster::is_cjk_designed_face(*face)) return;
        const std::string physical = make_resolved_face_id(*face).physical_id();
        if (face_covers_span(face, span)) {
            // A plan finalized for another face is cleared before the new identity is bound. One
            // already on this face is kept, which makes repeated preparation harmless; a run is
            // prepared both when it is rebuilt and when it is resolved.
            if (span.font_plan.finalized && span.font_plan.face != physical) reset_resolved_font_plan(span);
            bind_resolved_font_plan_identity(span, *face);
            return;
        }
        bool reset = !span.font_plan.finalized;
        if (!reset) {
            const FontInfo* own = FontAdjuster::find_resolved_font_face(span.font_plan.face);
            reset = own == nullptr || !face_covers_span(own, span);
        }
        if (!reset) return;
        reset_resolved_font_plan(span);
        // Names are filled in only where the run has none, to give the later lookup by name
        // something to start from. The three fields are written together so that they name one
        // family.
        if (span.style.font_name.empty()) {
            const std::string family = FontAdjuster::serialized_family_for_face(*face);
            span.style.font_name = family;
            span.style.installed_family = family;
            span.style.source_font_name = FontAdjuster::normalize_font_name(family);
        }
    }

    void prepare_ocr(TextSpan& span, bool latin_line) {
        if (latin_line) {
            latin_default(span);
        } else {
            apply_ocr_face(span);
        }
    }

    // Replaces a span list by the script runs of its spans, recognised text prepared first.
    void rebuild(std::vector<TextSpan>& spans, bool latin_line, bool reset_neutral) {
        std::vector<TextSpan> runs;
        runs.reserve(spans.size());
        for (TextSpan& span : spans) {
            if (latin_line) {
                span.style.language = olvan::common::kFontLanguageLatin;
                // Only the second rebuild passes reset_neutral. Digits and punctuation of a Latin
                // recognised line lose an earlier plan there, so that they can follow the
                // neighbours chosen in this run.
                if (reset_neutral && !is_classified(span)) reset_resolved_font_plan(span);
            }
            prepare_ocr(span, latin_line);
            std::vector<TextSpan> pieces = join_east_asian_runs(ScriptSlotResolver::split_metric_runs(span));
            // An uncut span is moved over as it is; the pieces replace it only when the number of
            // runs is not one.
            if (pieces.size() == 1) {
                runs.push_back(std::move(span));
            } else {
                for (TextSpan& piece : pieces) runs.push_back(std::move(piece));
            }
        }
        // Swapping the list invalidates pointers to the old spans. Anything keyed by span address
        // has to be recorded or cleared after this, as resolve_line does.
        spans = std::move(runs);
    }

    // ---- TeX maths ----

    // The letters of a TeX maths italic font are italic (the font declares neither an italic
    // angle nor an italic style): its runs ask for the italic face of their substitute, whose
    // widths are near the source's, and Word writes them italic.
    static bool is_math_italic_source(const TextSpan& span) {
        // The name comes from the PDF font's identity when there is one; the style's source name
        // is consulted only for spans without an identity.
        return CuratedFontPolicy::is_math_italic_font_name(
            span.source_font_identity.empty() ? span.style.source_font_name
                                              : FontAdjuster::source_family_name(span.source_font_identity));
    }

    static bool record_italic(const FontInfo& record) {
        return record.source_italic || CuratedFontPolicy::is_math_italic_font_name(record.source_font_name);
    }

    // The italic flag a run takes over with a neighbour's face: the neighbour's, but a maths
    // italic letter beside it does not slant the digits and signs of an upright font.
    static bool borrowed_italic(const TextSpan& from, const TextSpan& to) {
        // Beside a maths italic x, an upright "2" keeps its own flag and stays upright, though the
        // x is marked italic. If both runs come from maths italic fonts, the slant is taken over
        // as usual.
        if (is_math_italic_source(from) && !is_math_italic_source(to)) return to.style.italic;
        return from.style.italic;
    }

    // Whether a run of digits and signs may take a neighbour's weight and slant with its face. A
    // run of a PDF font keeps the weight and slant its font has (an index's italic page numbers
    // after a bold term, a regular page number beside a bold heading of another column): it
    // follows only a neighbour set in that weight and slant. A run without a PDF font follows its
    // neighbour.
    static bool may_borrow_face(const TextSpan& from, const TextSpan& to) {
        if (to.source_font_identity.empty()) return true;
        // The slant is compared after borrowed_italic has had its say. An upright "2" beside an
        // equally bold maths italic x still may borrow, because the slant it would take over is
        // its own.
        return from.style.bold == to.style.bold && borrowed_italic(from, to) == to.style.italic;
    }

    void mark_math_italic_runs() {
        for (Page& page : pages_) {
            open_page(page);
            visit_page_spans(page, [&](TextSpan& span) {
                // The flag is only ever raised, never cleared. It must be set before make_groups,
                // since the italic flag goes into the lookup key, the group key and the font
                // request.
                if (!span.style.italic && is_math_italic_source(span)) span.style.italic = true;
            });
            close_page(page);
        }
    }

    // ---- group keys ----

    // The bold and italic flags a span's source font has: those of the PDF font record when the
    // identity names one, else the span's own.
    std::pair<bool, bool> source_style(const std::string& identity, bool bold, bool italic) {
        // The given flags are part of the cache key because they are the answer when no font
        // record is found. Bold and upright adds "|10" to the identity.
        std::string key = identity;
        key += bold ? "|1" : "|0";
        key += italic ? "1" : "0";
        const auto it = source_styles_.find(key);
        if (it != source_styles_.end()) return it->second;
        FontInfo request;
        request.bold = bold;
        request.italic = italic;
        const FontInfo& record = source_.get_font_info(request, identity);
        // A filled source identity on the returned record marks it as the record of a PDF font,
        // and its flags then win over those of the span.
        const std::pair<bool, bool> style = !record.source_font_identity.empty()
                                                ? std::make_pair(record.source_bold, record_italic(record))
                                                : std::make_pair(bold, italic);
        source_styles_.emplace(std::move(key), style);
        return style;
    }

    // Builds the key of the group a span belongs to; an empty key means the span has no PDF font
    // and belongs to none. Identity F7, bold, upright and Latin gives "2:F7|1|0|1". The length in
    // front keeps identities that contain a bar from running into the fields behind them.
    std::string group_key(const TextSpan& span) {
        const std::string& identity = span.source_font_identity;
        if (identity.empty()) return {};
        const auto [bold, italic] = source_style(identity, span.style.bold, span.style.italic);
        const int tag = script_tag(span);
        std::string key = std::to_string(identity.size()) + ":" + identity + "|" + (bold ? "1" : "0") + "|" +
                          (italic ? "1" : "0") + "|" + std::to_string(tag);
        if (tag == 0) {
            // A neutral run adds the code points that need glyphs, so it shares a group only with
            // runs that need the same ones. One odd symbol then cannot spoil the face for plain
            // digits of the same font.
            for (const auto& [cp, weight] : independent_points(span)) key += "|" + std::to_string(cp);
        }
        return key;
    }

    Group* group_of(const TextSpan& span) {
        // The key is worked out from the span as it is now. After a change of characters or style
        // the span may match another group or none, and null is a normal answer.
        const std::string key = group_key(span);
        if (key.empty()) return nullptr;
        const auto it = groups_.find(key);
        return it == groups_.end() ? nullptr : &it->second;
    }

    const FontInfo* group_face(const TextSpan& span) {
        const Group* group = group_of(span);
        // A group without a face file also gives null, so the result can be handed on directly as
        // a preset. The pointer leads into a map whose entries are not added to or removed after
        // make_groups, so it stays good for the rest of the run.
        return group != nullptr && has_file(&group->face) ? &group->face : nullptr;
    }

    // ---- groups and clusters ----

    void make_groups() {
        for (Page& page : pages_) {
            open_page(page);
            visit_page_spans(page, [&](TextSpan& span) {
                const std::string key = group_key(span);
                if (key.empty()) return;
                auto [it, created] = groups_.try_emplace(key);
                Group& group = it->second;
                // Only the first span fills in the identity, script, request and family; spans
                // that follow add their characters. A font record without a name leaves the family
                // empty, and such a group is left out of the clusters.
                if (created) {
                    group.identity = span.source_font_identity;
                    group.script = script_tag(span);
                    group.request = span_font_request(span);
                    const FontInfo& record = source_.get_font_info(group.request, group.identity);
                    if (!record.source_font_name.empty()) {
                        group.family = FontAdjuster::canonical_family_key(record.source_font_name);
                    }
                }
                add_points(group.points, span.chars);
            });
            close_page(page);
        }
    }

    void resolve_groups() {
        for (auto& [key, group] : groups_) {
            // A group made up of control characters has nothing to choose a face for and stays
            // without one.
            if (group.points.empty()) continue;
            // One choice is made for the characters of the whole group, so a rare character on a
            // late page already counts for the face used on the first.
            group.face = source_.resolve_font_for_run(group.request, group.identity, chars_of(group.points), nullptr);
        }
    }

    // Works in three steps: the group with the most distinct characters speaks for its cluster,
    // East-Asian clusters may have that group's face chosen again for their combined text, and the
    // groups then take the cluster's face where it fits.
    void choose_cluster_faces() {
        std::map<std::string, Group*> best;
        std::map<std::string, std::map<uint32_t, Char>> unions;
        for (auto& [key, group] : groups_) {
            if (group.family.empty() || !has_file(&group.face)) continue;
            const std::string cluster = cluster_key(group.family, group.script, key);
            auto [it, created] = best.try_emplace(cluster, &group);
            // The comparison is strict, so between groups of equal size the first in key order
            // stays and the result is the same on each run.
            if (!created && group.points.size() > it->second->points.size()) it->second = &group;
            if (ends_with_ea(cluster)) {
                for (const auto& [cp, c] : group.points) unions[cluster].emplace(cp, c);
            }
        }
        // A CJK font whose text is spread over several fonts of one family: the family's best
        // font is chosen again for all of that text.
        for (auto& [cluster, group] : best) {
            const auto u = unions.find(cluster);
            // A union no larger than the best group's own set means that group already holds all
            // the characters, and choosing again would gain nothing. With 300 and 120 characters
            // of which 20 are shared, the union is 400, more than 300, so a new choice is made.
            if (u == unions.end() || u->second.size() <= group->points.size()) continue;
            const FontInfo& record = source_.get_font_info(group->request, group->identity);
            std::unordered_map<uint32_t, float> counts(record.codepoint_counts.begin(), record.codepoint_counts.end());
            // Real counts from the font's record are preferred for finding the language; without
            // them each character of the union counts only as present.
            if (counts.empty()) counts = histogram_of(u->second);
            cluster_languages_[cluster] = adjuster_.detect_language(counts, record);
            FontInfo face = source_.resolve_font_for_run(group->request, group->identity, chars_of(u->second), nullptr);
            // If no face is found for the whole text, the group keeps the face it had. The
            // language found above is used in either case.
            if (!face.file_path.empty()) group->face = std::move(face);
        }
        // Every font of a cluster takes the cluster's face, in its own style, where that face
        // shows all of its text.
        for (auto& [key, group] : groups_) {
            if (group.family.empty()) continue;
            const std::string cluster = cluster_key(group.family, group.script, key);
            const auto b = best.find(cluster);
            if (b == best.end()) continue;
            const Group& chosen = *b->second;
            const FontInfo& record = source_.get_font_info(group.request, group.identity);
            // The style comes from the PDF font's record where there is one, as in source_style,
            // so that a bold font of the cluster asks for the bold face of the chosen family.
            const bool bold = !record.source_font_identity.empty() ? record.source_bold : group.request.bold;
            const bool italic = !record.source_font_identity.empty() ? record_italic(record) : group.request.italic;
            FontInfo styled;
            styled.bold = bold;
            styled.italic = italic;
            const FontInfo& same_family = source_.get_font_info(styled, chosen.face.normalized_family_name);
            // The family's face in this group's style is taken only if both flags match exactly.
            // Otherwise the cluster's own face is the candidate, even though its weight or slant
            // may differ.
            const FontInfo* candidate =
                !same_family.file_path.empty() && same_family.bold == bold && same_family.italic == italic
                    ? &same_family
                    : &chosen.face;
            if (!has_file(candidate)) continue;
            CodePoints points;
            for (const auto& [cp, c] : group.points) {
                if (needs_glyph(c.unicode)) points.emplace(cp, 0.0f);
            }
            // A face that misses a glyph of this group is refused, and the group keeps the face
            // found for it alone.
            if (!points.empty() && quarnel::base::FontScanner::compute_glyph_coverage(*candidate, points) < 1.0f) {
                continue;
            }
            // The candidate may be a shared record, so the group takes a locked copy. That also
            // lets the language below be changed without touching the record. The test avoids
            // copying a face onto itself.
            if (candidate != &group.face) group.face = copy_face(*candidate);
            const auto language = cluster_languages_.find(cluster);
            if (language != cluster_languages_.end()) group.face.language = language->second;
        }
    }

    void apply_cluster_languages() {
        if (cluster_languages_.empty()) return;
        for (Page& page : pages_) {
            open_page(page);
            visit_page_spans(page, [&](TextSpan& span) {
                const std::string key = group_key(span);
                if (key.empty()) return;
                const auto group = groups_.find(key);
                if (group == groups_.end() || group->second.family.empty()) return;
                const auto language =
                    cluster_languages_.find(cluster_key(group->second.family, group->second.script, key));
                // Only East-Asian clusters whose face was sought again have an entry. Other spans,
                // neutral ones included, keep the language they were given with their face.
                if (language != cluster_languages_.end()) span.style.language = language->second;
            });
            close_page(page);
        }
    }

    // ---- faces of the spans ----

    // The face a span is set in now: the face its plan is bound to, else the installed face of
    // its family name; null when none.
    const FontInfo* current_face(const TextSpan& span) {
        // Cached by span address, null answers included. The entry goes stale as soon as the span
        // gets another face, so callers erase it after resolving a span and clear the map when
        // lists change.
        const auto cached = current_faces_.find(&span);
        if (cached != current_faces_.end()) return cached->second;
        const FontInfo* face = nullptr;
        // A plan that names a face decides alone: if that face cannot be found the answer is null,
        // and the family name is not tried.
        if (!span.font_plan.face.empty()) {
            face = FontAdjuster::find_resolved_font_face(span.font_plan.face);
        } else if (!span.style.font_name.empty()) {
            FontInfo request;
            request.bold = span.style.bold;
            request.italic = span.style.italic;
            const FontInfo& named =
                source_.get_font_info(request, FontAdjuster::normalize_font_name(span.style.font_name));
            if (!named.file_path.empty()) face = &named;
        }
        current_faces_.emplace(&span, face);
        return face;
    }

    // The face is drawn for the run's script: an East-Asian face for CJK text, another face for
    // Latin text; `otherwise` for runs of neither.
    bool agrees_with_script(const FontInfo& face, const TextSpan& span, bool otherwise) {
        // East-Asian letters outweigh Latin ones: a run with both needs an East-Asian face. Purely
        // Latin text refuses such a face, even one that has the glyphs. Thai or Arabic sets
        // neither flag and gets the caller's default.
        bool latin = false;
        bool east_asian = false;
        for (const Char& c : span.chars) {
            const int cls = class_of(c.unicode);
            latin = latin || cls == 0;
            east_asian = east_asian || (cls >= 1 && cls <= 4);
        }
        if (!latin && !east_asian) return otherwise;
        const FontInfo* judged = &face;
        // A face without code page bits in its first word cannot be judged by them, so the
        // installed record of the same family is judged instead, if there is one.
        if (face.code_page_ranges[0] == 0 && !face.family_name.empty()) {
            const FontInfo& named =
                source_.get_font_info(FontInfo{}, FontAdjuster::normalize_font_name(face.family_name));
            if (!named.family_name.empty()) judged = &named;
        }
        // One of bits 17 to 20 is enough, or a language among the four of is_cjk_language.
        const bool face_east_asian =
            (judged->code_page_ranges[0] & 0x001E0000u) != 0 || is_cjk_language(judged->language);
        return east_asian ? face_east_asian : !face_east_asian;
    }

    // A candidate found by name: an installed face whose Word family is a safe one and which
    // shows the run.
    const FontInfo* named_candidate(const FontInfo& request, const std::string& name, const TextSpan& span) {
        if (name.empty()) return nullptr;
        const FontInfo& found = source_.get_font_info(request, name);
        if (found.file_path.empty()) return nullptr;
        std::string key = FontAdjuster::normalize_font_name(FontAdjuster::serialized_family_for_face(found));
        // A face that yields no Word family name is checked under the name the span carries now.
        if (key.empty()) key = FontAdjuster::normalize_font_name(span.style.font_name);
        if (!CuratedFontPolicy::is_word_safe_family(key) || !face_covers_span(&found, span)) return nullptr;
        return &found;
    }

    // Settles one run. The candidates are tried in order: the preset, the font source's choice for
    // the PDF font or a lookup by name, the span's present family name, and finally a replacement
    // chosen from the run's characters. Names are written in either pass, while a plan is frozen
    // only if commit is set and this is the final pass.
    void resolve_span(TextSpan& span, const FontInfo* preset, bool commit, bool latin_line) {
        if (span.chars.empty()) {
            span.text.clear();
            span.char_count = 0;
            return;
        }
        prepare_ocr(span, latin_line);
        // A finalized plan is not chosen again. The preparation just above may have cleared it,
        // which is why this test comes after it.
        if (span.font_plan.finalized) {
            if (commit && final_) reverify(span, preset);
            return;
        }
        const FontInfo request = span_font_request(span);
        // Has to live as long as candidate, which may point to it until the end of the method.
        FontInfo owned;  // a candidate that is no shared record
        const FontInfo* candidate = nullptr;
        std::string name;
        const bool no_identity = span.source_font_identity.empty();
        // For a run of neither Latin nor East-Asian letters the script test returns its last
        // argument. Digits without a PDF font thus take the preset at once, while digits of a PDF
        // font go to the font source, which is given the preset along with the identity.
        if (has_file(preset) && face_covers_span(preset, span) && agrees_with_script(*preset, span, no_identity)) {
            candidate = preset;
            name = !no_identity ? span.source_font_identity : preset->normalized_family_name;
        } else if (!no_identity) {
            owned = source_.resolve_font_for_run(request, span.source_font_identity, span.chars,
                                                 has_file(preset) ? preset : nullptr);
            if (!owned.file_path.empty()) candidate = &owned;
            name = span.source_font_identity;
        } else if (has_file(preset) && face_covers_span(preset, span) && agrees_with_script(*preset, span, true)) {
            candidate = preset;
            name = preset->normalized_family_name;
        } else {
            name = !span.style.source_font_name.empty() ? span.style.source_font_name
                                                        : FontAdjuster::normalize_font_name(span.style.font_name);
            candidate = named_candidate(request, name, span);
        }
        // Second try, for a run whose first lookup gave no face: the family name it already
        // carries.
        if (!has_file(candidate) && !span.style.font_name.empty()) {
            name = FontAdjuster::normalize_font_name(span.style.font_name);
            candidate = named_candidate(request, name, span);
        }
        if (!has_file(candidate)) {
            owned = request;
            // The replacement search is given a name in any case: the span's family, else the last
            // name tried, else a placeholder word.
            owned.source_font_name = !span.style.font_name.empty() ? span.style.font_name
                                     : !name.empty()               ? name
                                                                   : std::string("unknown");
            fill_request_points(owned, span, adjuster_);
            adjuster_.select_replacement(owned, nullptr);
            candidate = owned.file_path.empty() ? nullptr : &owned;
        }
        // A face without a family name cannot be written into the document, so it counts as no
        // result even though it has a file.
        if (has_file(candidate) && !candidate->family_name.empty()) {
            write_names(span, *candidate);
            if (commit && final_ && !span.text.empty() && span.style.font_name != "Wingdings") {
                freeze(span, *candidate, preset);
            }
            return;
        }
        if (commit && final_ && !span.text.empty()) fail(span, name);
    }

    static void write_names(TextSpan& span, const FontInfo& face) {
        const std::string family = FontAdjuster::serialized_family_for_face(face);
        // Compared before the name is overwritten, since afterwards the change of family could no
        // longer be seen.
        if (span.style.font_name != family) {
            // Slots of another family no longer follow the run's face.
            span.style.east_asian_font.clear();
            span.style.complex_script_font.clear();
        }
        span.style.font_name = family;
        span.style.installed_family = family;
        // If Word's name is the face's own family name, the face's normalized form is used. If the
        // two differ, the normalized form is made from the name actually written, so that later
        // lookups find the same family.
        span.style.source_font_name = family == face.family_name && !face.normalized_family_name.empty()
                                          ? face.normalized_family_name
                                          : FontAdjuster::normalize_font_name(family);
        // The cluster language that choose_cluster_faces put on a group's face reaches the spans
        // through this line.
        span.style.language = face.language;
    }

    // ---- the final plan ----

    static void repair_line_height(TextSpan& span) {
        const float h = span.style.line_height;
        // Written as a negated comparison so that a NaN is caught as well. The font size takes
        // over, but never less than 1: size 12 gives 12, size 0 gives 1.
        if (!(h > 0.0f) || !std::isfinite(h)) span.style.line_height = std::max(span.style.font_size, 1.0f);
    }

    bool freeze_with(TextSpan& span, const FontInfo& face) {
        // The metrics are loaded before the plan is bound and finalized. If binding fails,
        // finalizing is not tried.
        load_renderer_metrics_for_span(face, span);
        return bind_resolved_font_plan_identity(span, face) &&
               finalize_resolved_font_plan(span, face, renderer_profile_for_docx_span(span, false));
    }

    void log_failure(const char* what, const TextSpan& span) {
        quarnel::log_debug(std::string(what) + " profile={} face={} reason={} font={} char_count={} first_codepoint={}",
                           span.font_plan.profile, span.font_plan.face, span.font_plan.reason, span.style.font_name,
                           span.chars.size(), span.chars.empty() ? 0 : span.chars.front().unicode);
    }

    void freeze(TextSpan& span, const FontInfo& chosen, const FontInfo* preset) {
        const std::string physical = make_resolved_face_id(chosen).physical_id();
        // The chosen face may be a private copy, so the plan is built on the catalogue's entry
        // with the same physical id. If there is none, another face is sought with this id
        // excluded.
        const FontInfo* face = FontAdjuster::find_resolved_font_face(physical);
        if (face == nullptr) {
            if (!recover(span, "resolved_face_not_in_catalog", physical, &chosen, preset)) success_ = false;
            return;
        }
        repair_line_height(span);
        if (freeze_with(span, *face)) return;
        // The reason is saved now because recovery may reset the plan that holds it.
        const std::string reason =
            span.font_plan.reason.empty() ? std::string("font_plan_finalization_failed") : span.font_plan.reason;
        if (!recover(span, reason, span.font_plan.face, face, preset)) {
            success_ = false;
            log_failure("Unable to freeze final DOCX font plan.", span);
        }
    }

    void reverify(TextSpan& span, const FontInfo* preset) {
        // Runs in symbol fonts, and runs whose plan still fits their text and style, are left as
        // they are.
        if (FontAdjuster::is_symbol_charset_family(span.style.font_name) || resolved_font_plan_matches_span(span)) {
            return;
        }
        const std::string bound = span.font_plan.face;
        const FontInfo* face = FontAdjuster::find_resolved_font_face(bound);
        if (face != nullptr) {
            load_renderer_metrics_for_span(*face, span);
            // The face is kept and only the measurements are made again, which suits a run whose
            // style or text changed after it was frozen.
            invalidate_resolved_font_plan_metrics(span);
            if (finalize_resolved_font_plan(span, *face, renderer_profile_for_docx_span(span, false))) return;
        }
        const std::string reason =
            span.font_plan.reason.empty() ? std::string("frozen_plan_finalization_failed") : span.font_plan.reason;
        // Recognised text falls back to the metrics of the recognised-text face before another
        // family is considered.
        if (span.is_ocr && ocr_face_ != nullptr && use_legacy_metric_fallback(span, ocr_face_, reason)) return;
        if (!recover(span, reason, bound, face, preset)) {
            success_ = false;
            log_failure("Unable to finalize frozen DOCX font plan.", span);
        }
    }

    // Another face for a run whose plan could not be frozen, else a plan from its own metrics.
    bool recover(TextSpan& span, const std::string& reason, const std::string& excluded, const FontInfo* given,
                 const FontInfo* preset) {
        Style& style = span.style;
        const std::string source_name = FontAdjuster::source_family_name(span.source_font_identity);
        // A preset that shows the run means that its names are good, so no other family is chosen
        // and only the plan is built from metrics. The face that failed is preferred for
        // measuring, and the preset serves if there is none.
        if (has_file(preset) && face_covers_span(preset, span)) {
            if (style.font_name.empty()) style.font_name = source_name;
            return use_legacy_metric_fallback(span, given != nullptr ? given : preset, reason);
        }
        FontInfo request = span_font_request(span);
        request.source_font_identity = span.source_font_identity;
        request.source_font_name = !source_name.empty() ? source_name : style.font_name;
        fill_request_points(request, span, adjuster_);
        FontInfo alternate;
        // On success the request itself has become the other face, which is why the names, the
        // plan and the frozen metrics below are all taken from it. The excluded id keeps the face
        // that just failed from coming back.
        if (adjuster_.select_alternate_replacement(request, excluded)) {
            const std::string family = FontAdjuster::serialized_family_for_face(request);
            style.font_name = family;
            style.installed_family = family;
            style.source_font_name = request.normalized_family_name;
            style.east_asian_font.clear();
            style.complex_script_font.clear();
            reset_resolved_font_plan(span);
            repair_line_height(span);
            if (freeze_with(span, request)) return true;
            // The names of the other face are already in the span, so the fallback measures with
            // that same face. The local holds it until the method returns.
            alternate = std::move(request);
            given = &alternate;
        }
        if (style.font_name.empty()) style.font_name = source_name;
        return use_legacy_metric_fallback(span, given, reason);
    }

    void fail(TextSpan& span, const std::string& name) {
        if (span.style.font_name.empty()) {
            span.style.font_name = FontAdjuster::source_family_name(span.source_font_identity);
            // The request name is a family name unless it is the font's identity string, which
            // is no name Word could show.
            if (span.style.font_name.empty() && name != span.source_font_identity) span.style.font_name = name;
        }
        // The document counts as failed only if even a plan without a face cannot be made. The log
        // line below is written in both cases.
        if (!use_legacy_metric_fallback(span, nullptr, "exact_coverage_unresolved")) success_ = false;
        quarnel::log_debug("Unable to resolve final DOCX span font. source_font={} language={} char_count={}",
                           span.source_font_identity, static_cast<int>(span.style.language), span.chars.size());
    }

    // ---- one page ----

    struct Ranked {
        // Order of preference between neighbours: a pair with known positions, then the smaller
        // gap, then fewer runs in between, then the family name, which settles ties the same way
        // each time. The gap stays 0 when a box is invalid, which is why validity is compared
        // first.
        bool both_valid = false;
        float gap = 0.0f;
        size_t distance = 0;
        std::string family;
    };

    static bool ranks_before(const Ranked& a, const Ranked& b) {
        if (a.both_valid != b.both_valid) return a.both_valid;
        if (a.gap != b.gap) return a.gap < b.gap;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.family < b.family;
    }

    static float horizontal_gap(const Rect& a, const Rect& b) {
        // Overlapping boxes give two negative differences, and the result is 0. For boxes from 10
        // to 20 and from 26 to 40 the differences are -30 and 6, so the gap is 6.
        return std::max({a.left - b.right, b.left - a.right, 0.0f});
    }

    void resolve_line(TextLine& line) {
        const bool latin = is_latin_only_ocr_text_line(line);
        rebuild(line.spans, latin, true);
        if (latin) {
            // Recorded after the rebuild, when the addresses are final, because the row pass of
            // resolve_page meets the spans without their lines.
            for (TextSpan& span : line.spans) latin_spans_.insert(&span);
        }
        // The rebuild may have put new spans at old addresses, so cached faces could belong to
        // other runs.
        current_faces_.clear();
        std::vector<bool> classified(line.spans.size());
        for (size_t i = 0; i < line.spans.size(); ++i) {
            classified[i] = is_classified(line.spans[i]);
            // Runs with letters are settled first; the loop after this one then finds their final
            // faces to borrow.
            if (classified[i]) resolve_span(line.spans[i], group_face(line.spans[i]), true, latin);
        }
        for (size_t i = 0; i < line.spans.size(); ++i) {
            if (classified[i]) continue;
            TextSpan& span = line.spans[i];
            const TextSpan* neighbour = nullptr;
            const FontInfo* neighbour_face = nullptr;
            Ranked best;
            for (size_t j = 0; j < line.spans.size(); ++j) {
                // A neutral run looks at letter runs on both sides, but at other neutral runs only
                // to its left, since those to its right are not settled yet. In "Total", ":", "42"
                // the colon sees only "Total", while "42" sees both.
                if (j == i || !(classified[j] || j < i)) continue;
                const TextSpan& other = line.spans[j];
                if (other.style.font_name.empty() || !may_borrow_face(other, span)) continue;
                const FontInfo* face = current_face(other);
                if (face == nullptr) continue;
                Ranked rank;
                rank.both_valid = span.bbox.is_valid() && other.bbox.is_valid();
                rank.gap = rank.both_valid ? horizontal_gap(span.bbox, other.bbox) : 0.0f;
                rank.distance = j > i ? j - i : i - j;
                rank.family = face->normalized_family_name;
                if (neighbour == nullptr || ranks_before(rank, best)) {
                    neighbour = &other;
                    neighbour_face = face;
                    best = std::move(rank);
                }
            }
            if (neighbour != nullptr) {
                // The style is taken over before resolving, because the font request is built from
                // the span.
                span.style.bold = neighbour->style.bold;
                span.style.italic = borrowed_italic(*neighbour, span);
                resolve_span(span, neighbour_face, true, latin);
            } else {
                // Without a lender the run gets names but no plan. The row pass in resolve_page,
                // which also sees other lines, makes the final choice.
                resolve_span(span, group_face(span), false, latin);
            }
            current_faces_.erase(&span);
        }
        current_faces_.clear();
    }

    void resolve_page(Page& page) {
        current_faces_.clear();
        for (auto* list : {&page.spans, &page.other_spans}) {
            // Neutral spans get provisional names here and are committed in the row pass below.
            for (TextSpan& span : *list) resolve_span(span, group_face(span), is_classified(span), false);
        }
        visit_page_texts(page, [&](TextObject& text) {
            for (TextLine& line : text.lines) resolve_line(line);
        });

        // Runs of digits and punctuation take the face of the nearest run on their row that
        // shows its text.
        current_faces_.clear();
        std::vector<TextSpan*> spans;
        // The pointers are collected after the last rebuild of this page's lists and stay valid
        // through the loops below.
        visit_page_spans(page, [&](TextSpan& span) { spans.push_back(&span); });
        // Spans able to lend a face: they have a family name and text that needs glyphs, and their
        // present face shows all of it. Neutral runs can be among them.
        std::vector<const TextSpan*> covered;
        for (TextSpan* span : spans) {
            if (independent_points(*span).empty() || span->style.font_name.empty()) continue;
            const FontInfo* face = current_face(*span);
            if (face != nullptr && face_covers_span(face, *span)) covered.push_back(span);
        }
        for (TextSpan* span : spans) {
            if (is_classified(*span)) continue;
            const FontInfo* preset = nullptr;
            bool has_preset = false;
            if (span->bbox.is_valid() && !covered.empty()) {
                const TextSpan* chosen = nullptr;
                float chosen_gap = 0.0f;
                std::string chosen_family;
                for (const TextSpan* other : covered) {
                    if (other == span || !other->bbox.is_valid() || !may_borrow_face(*other, *span)) continue;
                    // A positive value means that the boxes share no height and lie on different
                    // rows. A run from 100 to 112 and another from 112 to 124 give 0 and still
                    // count as one row; starting at 113 gives 1 and is passed over.
                    if (std::max(other->bbox.top - span->bbox.bottom, span->bbox.top - other->bbox.bottom) > 0.0f) {
                        continue;
                    }
                    const float gap = horizontal_gap(span->bbox, other->bbox);
                    const FontInfo* face = current_face(*other);
                    const std::string family = face != nullptr ? face->normalized_family_name : std::string();
                    // Equal gaps are settled by family name, so the choice between two families
                    // does not depend on the order in which the spans were collected.
                    if (chosen == nullptr || gap < chosen_gap || (gap == chosen_gap && family < chosen_family)) {
                        chosen = other;
                        chosen_gap = gap;
                        chosen_family = family;
                    }
                }
                if (chosen != nullptr) {
                    span->style.bold = chosen->style.bold;
                    span->style.italic = borrowed_italic(*chosen, *span);
                    preset = current_face(*chosen);
                    has_preset = true;
                }
            } else if (!span->bbox.is_valid() && !span->style.font_name.empty()) {
                // Without a box the run cannot be placed on a row, so it keeps its own face if
                // that shows the text.
                const FontInfo* own = current_face(*span);
                if (own != nullptr && face_covers_span(own, *span)) {
                    preset = own;
                    has_preset = true;
                }
            }
            if (!has_preset) preset = group_face(*span);
            // Neutral runs are committed here. One whose plan was finalized in the line pass is
            // only checked again against the style it may just have taken over, unless the
            // preparation clears its plan.
            resolve_span(*span, preset, true, latin_spans_.count(span) != 0);
            current_faces_.erase(span);
        }
        current_faces_.clear();
        // The addresses mean nothing outside this page and could be used again by spans of the
        // next one.
        latin_spans_.clear();
    }

    std::vector<Page>& pages_;
    SpanFontSource& source_;
    FontAdjuster& adjuster_;
    const bool final_;
    const std::function<void(Page&, bool)> page_access_;
    const FontInfo* ocr_face_ = nullptr;
    // Once false it is never set back, so a single run that cannot be planned marks the whole
    // document.
    bool success_ = true;
    // Filled by make_groups and only looked up or updated afterwards. The cluster step keeps
    // pointers to the entries, which a map leaves in place.
    std::map<std::string, Group> groups_;
    // Keyed by cluster_key, and filled only for East-Asian clusters whose face was chosen again.
    std::map<std::string, FontLanguage> cluster_languages_;
    std::unordered_map<std::string, std::pair<bool, bool>> source_styles_;
    std::unordered_map<const TextSpan*, const FontInfo*> current_faces_;
    std::unordered_set<const TextSpan*> latin_spans_;
};

}  // namespace

// Changes the pages in place. False can come only from the final pass, when some run could not be
// given a plan; the other runs have been processed all the same.
bool resolve_document_span_fonts(std::vector<Page>& pages, SpanFontSource& source,
                                 const SpanFontResolutionOptions& options) {
    return Resolution(pages, source, options).run();
}

}  // namespace font
