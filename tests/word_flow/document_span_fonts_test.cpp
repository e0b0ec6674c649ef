// The Word face of every run of a document: script runs, one face per source font, faces shared
// by the fonts of one family, digits and punctuation taking the face beside them, and the frozen
// plan with its recovery (an alternate face, or a plan from the run's own metrics).

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/font_adjuster.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "fonts/font_scanner.h"
#include "formats/word/fitting/document_span_fonts.h"
#include "model/page.h"
#include "model/page_object.h"
#include "utils/script_classifier.h"

namespace {

using font::FontAdjuster;
using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;

// Encodes each code point into one to four bytes, chosen by its range, and gives an empty string
// for empty text. U+4E2D takes the three-byte branch: 0xE0 | 4 is E4, the middle six bits 0x38
// give B8 and the low six bits 0x2D give AD, the bytes the expected texts below spell out.
std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Code points from 0x10000 up need four bytes. U+10FFFD gives F4 8F BF BD, which the
            // rows without a usable face expect.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The page fonts of a document and the look-ups the page-font manager answers: a PDF font by its
// identity, else an installed family; a PDF font's run gets its replacement chosen for its chars.
class TestFontSource : public font::SpanFontSource {
public:
    // A PDF font without an embedded program, known by its identity.
    void add_pdf_font(const std::string& identity, const std::string& name, bool bold = false) {
        FontInfo f;
        f.source_font_identity = identity;
        // The base-14 mapping runs first, the CJK mapping works on its result, and normalising
        // comes last, so the stored name is in the normalised form of the mapped family and not
        // the raw PDF name.
        f.source_font_name = FontAdjuster::normalize_font_name(
            FontAdjuster::map_cjk_font_name(FontAdjuster::map_base14_font_name(name)));
        f.source_bold = bold;
        f.bold = bold;
        // Entries add up under one identity: a second call with the same identity adds a style
        // variant for get_font_info to choose from and does not replace the first.
        page_fonts[identity].push_back(std::move(f));
    }

    // Gives a reference into page_fonts, to an installed face or to the member `none`, so the
    // result must not outlive this source, and adding a font under the same identity may
    // invalidate it. Page fonts are tried before installed families because `name` may be either
    // an identity or a family name.
    const FontInfo& get_font_info(const FontInfo& request, const std::string& name) const override {
        const auto it = page_fonts.find(name);
        if (it != page_fonts.end() && !it->second.empty()) {
            for (const FontInfo& r : it->second) {
                if (r.bold == request.bold && r.italic == request.italic) return r;
            }
            // With no entry of the requested weight and slant the first one stands in.
            // document_fonts adds one entry per identity, so a bold request for kTimes still gets
            // its regular entry.
            return it->second.front();
        }
        const FontInfo* face = FontAdjuster::find_installed_family_face(name, request.bold, request.italic);
        return face != nullptr ? *face : none;
    }

    // Answers in three ways: a fixed face as it stands, an installed face (or `none`) as found,
    // or, for a PDF font, a copy whose family and file are chosen afresh for the chars of the run.
    // Page fonts themselves are not changed, since the work is done on the copy.
    FontInfo resolve_font_for_run(const FontInfo& request, const std::string& name, const std::vector<Char>& chars,
                                  const FontInfo* context) override {
        // Checked before anything else, so neither the request nor the chars can move such a font
        // to another face. That is how the Ghost and Wingdings rows get a face whose file is not
        // there.
        if (const auto fixed = fixed_faces.find(name); fixed != fixed_faces.end()) return fixed->second;
        FontInfo r;
        {
            // The lock covers only the look-up and the copy out of the returned reference. It is
            // released at the end of this block, before the language detection and the choice of a
            // replacement.
            std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
            r = get_font_info(request, name);
        }
        // Only entries made by add_pdf_font carry an identity. An installed face already names its
        // own file and needs no replacement, and `none` goes back empty.
        if (r.source_font_identity.empty()) return r;
        // The request's style only helped to pick the entry. The replacement is looked for in the
        // PDF font's own weight and slant, so digits of a regular font do not turn bold because
        // the request was bold.
        r.bold = r.source_bold;
        r.italic = r.source_italic;
        // Counts are rebuilt from this run alone, so chars of an earlier run have no say in the
        // choice. "Hello" leaves four entries, with 'l' at 2. The same tally goes into a separate
        // map because the language detection takes one beside the face.
        r.codepoint_counts.clear();
        std::unordered_map<uint32_t, float> counts;
        for (const Char& c : chars) {
            r.codepoint_counts[static_cast<uint32_t>(c.unicode)] += 1.0f;
            counts[static_cast<uint32_t>(c.unicode)] += 1.0f;
        }
        r.language = adjuster.detect_language(counts, r);
        // Family and file are emptied before select_replacement, so whatever they hold afterwards
        // was put there by the choice and is not left over from the page font.
        r.family_name.clear();
        r.normalized_family_name.clear();
        r.file_path.clear();
        adjuster.select_replacement(r, context);
        return r;
    }

    font::FontAdjuster& font_adjuster() override { return adjuster; }

    std::unordered_map<std::string, std::vector<FontInfo>> page_fonts;
    // Fonts whose replacement is a given face (one the catalogue may not hold).
    std::unordered_map<std::string, FontInfo> fixed_faces;
    FontAdjuster adjuster;
    // A member and not a local, because get_font_info hands out a reference to it when nothing
    // matches.
    FontInfo none;
};

// One run as a PDF page gives it: glyphs of equal width from x0 to x1 on one row.
struct RunSpec {
    std::u32string text;
    std::string identity;  // empty: no PDF font
    std::string font_name;
    float x0 = 0.0f;
    float x1 = 0.0f;
    float top = 100.0f;
    bool bold = false;
};

// Spreads the glyphs evenly over x0 to x1. "Total" from 0 to 40 has a step of 8, so its second
// glyph box runs from 8 to 16, 12 points high, with the baseline 10 points below the top.
TextSpan make_run(const RunSpec& spec) {
    TextSpan span;
    span.source_font_identity = spec.identity;
    span.style.font_name = spec.font_name;
    span.style.font_size = 12.0f;
    span.style.line_height = 14.0f;
    span.style.bold = spec.bold;
    // Empty text would divide by zero here. Such a run gets no chars and an empty box, which the
    // row about a run without chars relies on.
    const float step = spec.text.empty() ? 0.0f : (spec.x1 - spec.x0) / static_cast<float>(spec.text.size());
    for (size_t i = 0; i < spec.text.size(); ++i) {
        Char c;
        c.unicode = static_cast<int32_t>(spec.text[i]);
        c.box = Rect(spec.x0 + step * static_cast<float>(i), spec.top, spec.x0 + step * static_cast<float>(i + 1),
                     spec.top + 12.0f);
        c.origin = {c.box.left, spec.top + 10.0f};
        c.source_index = static_cast<int32_t>(i);
        span.chars.push_back(c);
    }
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.text = utf8(spec.text);
    span.bbox = spec.text.empty() ? Rect() : Rect(spec.x0, spec.top, spec.x1, spec.top + 12.0f);
    return span;
}

// A page of paragraphs, one per inner vector of lines.
Page make_page(const std::vector<std::vector<std::vector<RunSpec>>>& paragraphs) {
    Page page;
    page.page_index = 1;
    page.width = 612;
    page.height = 792;
    for (const auto& lines : paragraphs) {
        auto text = std::make_unique<TextObject>();
        for (const auto& runs : lines) {
            TextLine line;
            for (const RunSpec& run : runs) line.spans.push_back(make_run(run));
            // The line's box is that of its first run, not the union of its runs: for "Total",
            // "42" and "items" it ends at 40. A line without runs keeps its default box.
            if (!line.spans.empty()) line.bbox = line.spans.front().bbox;
            text->lines.push_back(std::move(line));
        }
        // Every paragraph gets the same block box, so only the boxes of lines, runs and glyphs
        // tell which texts share a row.
        PageObject block(olvan::common::kParagraph, Rect(0, 0, 600, 700));
        block.content = std::move(text);
        page.objects.push_back(std::move(block));
    }
    return page;
}

// Lists the runs in document order as pointers into the page. They hold only while the span
// vectors stay unchanged, so the list has to be taken after the resolution, which may cut a run in
// two. Each object must hold text, as those of make_page do.
std::vector<const TextSpan*> spans_of(Page& page) {
    std::vector<const TextSpan*> spans;
    for (PageObject& block : page.objects) {
        for (TextLine& line : block.get_text()->lines) {
            for (const TextSpan& span : line.spans) spans.push_back(&span);
        }
    }
    return spans;
}

// A prefix is compared, not the whole name, so "Noto Sans CJK" also accepts families that add a
// region to it.
bool has_face(const std::string& family_prefix) {
    for (const auto& face : fonts_test::catalogue()) {
        if (face.family_name.rfind(family_prefix, 0) == 0) return true;
    }
    return false;
}

const char* kTimes = "pdf-font-object:1|name:Times-Roman";
const char* kDigits = "pdf-font-object:9|name:XyzDigits";
// This identity and the next differ in object number and in the letters before the plus sign,
// while the font name after it is the same. The rows on sharing a face within one family depend on
// that.
const char* kJp = "pdf-font-object:5|name:EAAAAA+NotoSansCJKjp-Regular-VKana";
const char* kJpOther = "pdf-font-object:6|name:FAAAAA+NotoSansCJKjp-Regular-VKana";
// Put into a plan as its face to stand for one that can no longer be found. After the pass no
// finalized plan may still name it.
const char* kNoFace = "12:/no/such/face.ttf|0";
const char* kGhost = "pdf-font-object:20|name:Ghost";
const char* kWingdings = "pdf-font-object:21|name:Wingdings";

// A face that names a font file no catalogue holds.
FontInfo uninstalled_face(const std::string& family) {
    FontInfo face;
    face.family_name = family;
    face.normalized_family_name = FontAdjuster::normalize_font_name(family);
    face.file_path = "/no/such/dir/" + family + ".ttf";
    return face;
}

// Builds a fresh source on each call, so replacements and bindings of one case cannot reach the
// next. Ghost and Wingdings are entered twice, as page fonts and as fixed faces, and the second
// entry decides what their runs get. kJpOther is the only bold font here.
TestFontSource document_fonts() {
    TestFontSource source;
    source.add_pdf_font(kGhost, "Ghost");
    source.add_pdf_font(kWingdings, "Wingdings");
    source.fixed_faces[kGhost] = uninstalled_face("Ghost");
    source.fixed_faces[kWingdings] = uninstalled_face("Wingdings");
    source.add_pdf_font(kTimes, "Times-Roman");
    source.add_pdf_font(kDigits, "XyzDigits");
    source.add_pdf_font(kJp, "EAAAAA+NotoSansCJKjp-Regular-VKana");
    source.add_pdf_font(kJpOther, "FAAAAA+NotoSansCJKjp-Regular-VKana", true);
    return source;
}

}  // namespace

// Each row is one page; the expected runs are listed in document order with the family written
// for them and the reason recorded on their frozen plan (empty: a plan measured in the face).
TEST(SpanFontResolution, RunsFacesAndTheReasonsOfEachDecision) {
    fonts_test::catalogue();
    if (!has_face("Liberation Serif") || !has_face("Noto Sans CJK"))
        GTEST_SKIP() << "Liberation or Noto CJK fonts missing";
    // `frozen` is compared with the plan's finalized flag, and `bold` with the style of the run as
    // well as, for CJK rows, with the face itself.
    struct Expected {
        std::string text;
        std::string family;  // "CJK": a family drawn for CJK text
        bool frozen;
        std::string reason;
        bool bold = false;
    };
    // `what` is more than a label: the loop below matches its beginning ("a frozen plan", "two
    // fonts", "no face shows") to prepare a row or to pick extra checks, so rewording a row can
    // change what is tested.
    struct Case {
        const char* what;
        std::vector<std::vector<std::vector<RunSpec>>> page;
        std::vector<Expected> runs;
        bool final_pass = true;
    };
    // Positions decide the rows on digits. "42" at 42 to 54 is 2 points from "Total" and 16 from
    // "items", so it takes the style of "Total" and loses its own bold. At 70 to 82 it is 30
    // points from "Total" and only 2 from "Code", yet takes the face of "Total", because its own
    // line comes first.
    const Case cases[] = {
        {"a run of Latin and CJK text is cut at the script change",
         {{{{U"Hi \u4E2D\u6587", kTimes, "", 0, 60}}}},
         {{"Hi ", "Times New Roman", true, ""}, {"\xE4\xB8\xAD\xE6\x96\x87", "CJK", true, ""}}},
        {"kanji and kana stay one run",
         {{{{U"\u65E5\u672C\u8A9E\u306E\u6BB5\u843D", kJp, "", 0, 72}}}},
         {{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAE\xB5\xE8\x90\xBD", "CJK", true, ""}}},
        {"digits between words take the face and style of the nearer word",
         {{{{U"Total", kTimes, "", 0, 40}, {U"42", "", "", 42, 54, 100, true}, {U"items", kTimes, "", 70, 110}}}},
         {{"Total", "Times New Roman", true, ""},
          {"42", "Times New Roman", true, "", false},
          {"items", "Times New Roman", true, ""}}},
        {"digits of a PDF font of their own keep its face and its weight beside a bold word",
         {{{{U"Total", kTimes, "", 0, 40, 100, true}, {U"42", kDigits, "", 42, 54}, {U"items", kTimes, "", 70, 110}}}},
         {{"Total", "Times New Roman", true, "", true},
          {"42", "Arial", true, "", false},
          {"items", "Times New Roman", true, ""}}},
        {"a run of its own line's text is nearer than a closer run of another block on the row",
         {{{{U"Total", kTimes, "", 0, 40}, {U"42", "", "", 70, 82}}}, {{{U"Code", "", "Courier New", 84, 120}}}},
         {{"Total", "Times New Roman", true, ""},
          {"42", "Times New Roman", true, ""},
          {"Code", "Courier New", true, ""}}},
        {"a page number alone on its line takes the face of the text on its row",
         {{{{U"Chapter", kTimes, "", 0, 60}}}, {{{U"7", "", "", 400, 406}}}},
         {{"Chapter", "Times New Roman", true, ""}, {"7", "Times New Roman", true, ""}}},
        {"two fonts of one CJK family share one face",
         {{{{U"\u4E2D\u6587\u5B57", kJp, "", 0, 36}}, {{{U"\u4F53\u4E2D", kJpOther, "", 0, 24, 200, true}}}}},
         {{"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "CJK", true, ""},
          {"\xE4\xBD\x93\xE4\xB8\xAD", "CJK", true, "", true}}},
        {"a frozen plan whose face is gone: another face is chosen and frozen",
         {{{{U"Hello", "", "Helvetica", 0, 40}}}},
         {{"Hello", "Arial", true, ""}}},
        {"a frozen plan whose face is gone, the group's face shows the text: its own metrics",
         {{{{U"Hello", kTimes, "", 0, 40}}}},
         {{"Hello", "Times New Roman", true, "legacy_metric_fallback:frozen_plan_finalization_failed"}}},
        {"the face chosen is not installed: an alternate face is frozen",
         {{{{U"Hello", kGhost, "", 0, 40}}}},
         {{"Hello", "Arial", true, ""}}},
        {"the face chosen is not installed and no other shows the text: its own metrics",
         {{{{U"\uE000\U0010FFFD", kGhost, "", 0, 20}}}},
         {{"\xEE\x80\x80\xF4\x8F\xBF\xBD", "Ghost", true, "legacy_metric_fallback:resolved_face_not_in_catalog"}}},
        {"a run written in Wingdings is named and never frozen",
         {{{{U"\uF0A7", kWingdings, "", 0, 10}}}},
         {{"\xEF\x82\xA7", "Wingdings", false, ""}}},
        {"no face shows the text and no name: nothing frozen",
         {{{{U"\U0010FFFD", "pdf-font-object:3", "", 0, 10}}}},
         {{"\xF4\x8F\xBF\xBD", "", false, ""}}},
        {"a run without chars loses its text", {{{{U"", kTimes, "", 0, 0}}}}, {{"", "", false, ""}}},
        {"the preliminary pass names faces and freezes nothing",
         {{{{U"Hello", kTimes, "", 0, 40}}}},
         {{"Hello", "Times New Roman", false, ""}},
         false},
    };
    for (const Case& c : cases) {
        TestFontSource source = document_fonts();
        std::vector<Page> pages;
        pages.push_back(make_page(c.page));
        // The two recovery rows start from a plan frozen for a face that is not installed.
        if (std::string(c.what).rfind("a frozen plan", 0) == 0) {
            TextSpan& span = pages[0].objects[0].get_text()->lines[0].spans[0];
            // The plan starts both frozen and finalized with an empty reason, so a reason found
            // afterwards was written by the pass.
            span.font_plan.frozen = true;
            span.font_plan.finalized = true;
            span.font_plan.face = kNoFace;
        }
        font::SpanFontResolutionOptions options;
        options.final_pass = c.final_pass;
        const bool ok = font::resolve_document_span_fonts(pages, source, options);
        // Failure is expected in one row only, where text is left with neither a face nor a name
        // in the final pass. Wingdings and the run without chars also end unfrozen, yet count as
        // success, and so does falling back to a run's own metrics.
        const bool expect_ok = !c.final_pass || std::string(c.what).rfind("no face shows", 0) != 0;
        EXPECT_EQ(ok, expect_ok) << c.what;
        const std::vector<const TextSpan*> spans = spans_of(pages[0]);
        // Stops the test on a mismatch, since the loop below reads c.runs with the index of the
        // span.
        ASSERT_EQ(spans.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < spans.size(); ++i) {
            const TextSpan& span = *spans[i];
            const Expected& want = c.runs[i];
            EXPECT_EQ(span.text, want.text) << c.what;
            // "CJK" is no family name: which face is chosen depends on the fonts installed. The
            // check therefore goes through the face in the plan, asks whether it is drawn for CJK
            // text, and compares the written family with the one serialized for that face.
            if (want.family == "CJK") {
                const FontInfo* face = font::FontAdjuster::find_resolved_font_face(span.font_plan.face);
                ASSERT_NE(face, nullptr) << c.what;
                EXPECT_TRUE(FontAdjuster::is_cjk_designed_face(*face)) << c.what << ": " << face->family_name;
                EXPECT_EQ(span.style.font_name, FontAdjuster::serialized_family_for_face(*face)) << c.what;
                EXPECT_EQ(face->bold, want.bold) << c.what;
            } else {
                EXPECT_EQ(span.style.font_name, want.family) << c.what << ": run " << span.text;
            }
            EXPECT_EQ(span.font_plan.finalized, want.frozen) << c.what << ": run " << span.text;
            EXPECT_EQ(span.font_plan.reason, want.reason) << c.what << ": run " << span.text;
            EXPECT_EQ(span.style.bold, want.bold) << c.what << ": run " << span.text;
            if (want.frozen) {
                EXPECT_NE(span.font_plan.face, kNoFace) << c.what;
            }
        }
        if (std::string(c.what).rfind("two fonts", 0) == 0) {
            // Equality is checked apart from the loop, because there each run could pass with a
            // different CJK family.
            EXPECT_EQ(spans[0]->style.font_name, spans[1]->style.font_name) << "one family for the cluster";
            EXPECT_EQ(spans[0]->style.language, spans[1]->style.language);
        }
    }
}

// The choice starts from a clean replacement cache on every pass, so faces chosen for an earlier
// state of the document are never reused; the fonts' bindings to faces stay.
TEST(SpanFontResolution, EveryPassStartsWithAnEmptyReplacementCache) {
    fonts_test::catalogue();
    TestFontSource source = document_fonts();
    FontInfo request;
    request.source_font_name = "unknownfamily";
    request.codepoint_counts[U'A'] = 1.0f;
    // Fills the cache with one entry to be cleared. The family is unknown on purpose, so the face
    // has to come from the choice of a replacement; an empty file path afterwards means none was
    // found and there is nothing to test.
    source.adjuster.select_replacement(request, nullptr);
    if (request.file_path.empty()) GTEST_SKIP() << "no installed face shows Latin text";
    ASSERT_EQ(source.adjuster.replacement_cache_size(), 1u);
    // One page without objects has no run that could fill the cache again, so a size of 0
    // afterwards shows the clearing itself. The pass still succeeds, as nothing was left without a
    // face.
    std::vector<Page> pages(1);
    EXPECT_TRUE(font::resolve_document_span_fonts(pages, source, font::SpanFontResolutionOptions{true, "", {}}));
    EXPECT_EQ(source.adjuster.replacement_cache_size(), 0u);
}

// A caller may keep the glyphs away between its visits: the pass asks for each page's runs
// before it reads them and hands them back after, in pairs, and chooses what it chooses with
// the glyphs always there.
TEST(SpanFontResolution, ReadsPageRunsOnlyBetweenTheCallerHandingThemInAndTakingThemBack) {
    fonts_test::catalogue();
    if (!has_face("Liberation Serif") || !has_face("Noto Sans CJK"))
        GTEST_SKIP() << "Liberation or Noto CJK fonts missing";
    // Nested as pages, paragraphs, lines and runs. The first page has a run that is cut, the
    // second digits that depend on their neighbours, and the third two fonts sharing a face.
    const std::vector<std::vector<std::vector<std::vector<RunSpec>>>> document = {
        {{{{U"Hi \u4E2D\u6587", kTimes, "", 0, 60}}}},
        {{{{U"Total", kTimes, "", 0, 40}, {U"42", "", "", 42, 54, 100, true}, {U"items", kTimes, "", 70, 110}}}},
        {{{{U"\u65E5\u672C\u8A9E", kJp, "", 0, 36}}}, {{{U"\u6BB5\u843D", kJpOther, "", 0, 24}}}},
    };
    const auto make_pages = [&] {
        std::vector<Page> pages;
        for (const auto& page : document) pages.push_back(make_page(page));
        return pages;
    };
    // Visits runs in one fixed order. Taking glyphs away and handing them back both count along
    // it, which is what pairs each list of glyphs with its run.
    const auto each_span = [](Page& page, const std::function<void(TextSpan&)>& fn) {
        for (PageObject& block : page.objects) {
            for (TextLine& line : block.get_text()->lines) {
                for (TextSpan& span : line.spans) fn(span);
            }
        }
    };

    for (const bool final_pass : {false, true}) {
        // The reference result: the same pages and a source of its own, with the glyphs in place
        // throughout.
        TestFontSource plain_source = document_fonts();
        std::vector<Page> plain = make_pages();
        font::SpanFontResolutionOptions plain_options;
        plain_options.final_pass = final_pass;
        font::resolve_document_span_fonts(plain, plain_source, plain_options);

        TestFontSource source = document_fonts();
        std::vector<Page> pages = make_pages();
        // The glyphs of each page, away from its runs while the page is not visited.
        std::vector<std::vector<std::vector<Char>>> away(pages.size());
        const auto take_away = [&](std::size_t i) {
            away[i].clear();
            each_span(pages[i], [&](TextSpan& span) { away[i].push_back(std::move(span.chars)); });
        };
        // Every page is emptied before the pass begins, so reading a page that was not opened
        // finds no glyphs and shows up as a different result.
        for (std::size_t i = 0; i < pages.size(); ++i) take_away(i);
        std::vector<int> open(pages.size(), 0);
        bool unpaired = false;
        font::SpanFontResolutionOptions options;
        options.final_pass = final_pass;
        options.page_access = [&](Page& page, bool opening) {
            // The index comes from the address, so the pass must hand over elements of `pages`
            // itself, not copies, and the vector must not grow meanwhile.
            const auto i = static_cast<std::size_t>(&page - pages.data());
            if (opening) {
                // The count may only go from 0 to 1 and back. Opening an open page or closing a
                // closed one is noted here and reported once after the pass.
                if (open[i] != 0) unpaired = true;
                std::size_t k = 0;
                // Glyphs are copied out of the store, which stays filled until the closing call
                // renews it. A run beyond the stored ones keeps what it has.
                each_span(page, [&](TextSpan& span) { span.chars = k < away[i].size() ? away[i][k++] : span.chars; });
                ++open[i];
            } else {
                if (open[i] != 1) unpaired = true;
                // Stores the glyphs by the runs as they are now, so the next opening fits a page
                // whose runs were cut during this visit.
                take_away(i);
                --open[i];
            }
        };
        font::resolve_document_span_fonts(pages, source, options);
        EXPECT_FALSE(unpaired) << "final_pass=" << final_pass;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(open[i], 0) << "page " << i;
            std::size_t k = 0;
            each_span(pages[i], [&](TextSpan& span) {
                // Glyphs still in a run here would mean the page was not emptied at its last
                // closing. The stored ones are then put back, because the comparison below counts
                // them.
                EXPECT_TRUE(span.chars.empty()) << "page " << i << " read outside a visit";
                if (k < away[i].size()) span.chars = away[i][k++];
            });
        }

        for (std::size_t i = 0; i < pages.size(); ++i) {
            std::vector<const TextSpan*> want = spans_of(plain[i]);
            std::vector<const TextSpan*> got = spans_of(pages[i]);
            // Cutting must give the same number of runs in both results before they can be
            // compared by index.
            ASSERT_EQ(got.size(), want.size()) << "page " << i;
            for (std::size_t s = 0; s < got.size(); ++s) {
                EXPECT_EQ(got[s]->text, want[s]->text);
                EXPECT_EQ(got[s]->chars.size(), want[s]->chars.size()) << want[s]->text;
                EXPECT_EQ(got[s]->style.font_name, want[s]->style.font_name) << want[s]->text;
                EXPECT_EQ(got[s]->style.language, want[s]->style.language) << want[s]->text;
                EXPECT_EQ(got[s]->font_plan.face, want[s]->font_plan.face) << want[s]->text;
                EXPECT_EQ(got[s]->font_plan.finalized, want[s]->font_plan.finalized) << want[s]->text;
            }
        }
    }
}
