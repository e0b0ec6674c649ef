#include "composition/catalogue_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_needs_cases.h"
#include "utils/string_utils.h"

using qel_test::kFlowingNeeds;
using qel_test::kRunningTextNeeds;
using qel_test::kWordFlowNeeds;
using namespace olvan::common;
using quarnel::core::CatalogueParser;

namespace {

// One line at `top`, 6 points per char from x = 72, cut into spans of the given lengths (the
// rest of the text goes into a last span).
TextLine make_line(const std::wstring& text, float top, std::vector<size_t> cuts = {}) {
    TextLine line;
    size_t at = 0;
    cuts.push_back(text.size());
    for (size_t cut : cuts) {
        if (cut <= at) continue;
        TextSpan span;
        for (size_t i = at; i < cut && i < text.size(); ++i) {
            Char c;
            c.unicode = static_cast<int32_t>(text[i]);
            c.char_code = c.unicode;
            c.box = Rect(72.0f + 6.0f * i, top, 78.0f + 6.0f * i, top + 10.0f);
            c.origin = Point{72.0f + 6.0f * i, top + 8.0f};
            c.ascent = 8.0f;
            c.descent = -2.0f;
            c.source_index = static_cast<int32_t>(100 + i);
            c.keep = true;
            span.chars.push_back(c);
        }
        span.style.font_size = 10.0f;
        span.cleanup();
        line.spans.push_back(span);
        at = cut;
    }
    line.cleanup();
    return line;
}

std::wstring span_text(const TextSpan& span) {
    std::wstring out;
    for (const auto& c : span.chars) out.push_back(static_cast<wchar_t>(c.unicode));
    return out;
}

Object catalogue_region() { return Object(kCatalogue, Rect(72, 100, 540, 400), 0.875f); }

}  // namespace

TEST(CatalogueParserTest, SplitsEntryLinesIntoTitleLeaderAndPage) {
    struct Case {
        const wchar_t* line;
        const wchar_t* title;
        CatalogueTabType leader;
        const wchar_t* label;
        int32_t page;
    } cases[] = {
        {L"Introduction ........ 5", L"Introduction", kLeaderDot, L"5", 5},
        {L"1.2 Scope of work ---- 17  ", L"1.2 Scope of work", kLeaderHyphen, L"17", 17},
        {L"Preface______iv", L"Preface", kLeaderUnderscore, L"iv", -1},
        {L"Notes \u00B7\u00B7\u00B7 A3", L"Notes", kLeaderMiddleDot, L"A3", -1},
        {L"Part two\u2026\u2026 120", L"Part two", kLeaderDot, L"120", 120},
        {L"Annex ??? 9", L"Annex", kLeaderNone, L"9", 9},
        {L"Index .... 2147483647", L"Index", kLeaderDot, L"2147483647", 2147483647},
        // Too large for a page number: title and label stay, the number does not.
        {L"Index .... 2147483648", L"Index", kLeaderDot, L"2147483648", -1},
        // No leader: the page reference set far to the right of the title.
        {L"6 Writing and reading files      22", L"6 Writing and reading files", kLeaderNone, L"22", 22},
        {L"Preface     iv", L"Preface", kLeaderNone, L"iv", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + wcslen(c.line)));
        const TextLine line = make_line(c.line, 100);
        CatalogueBody entry;
        CatalogueParser::split_catalogue_line(line, entry, nullptr);
        EXPECT_EQ(entry.title, c.title);
        EXPECT_EQ(entry.leader, c.leader);
        EXPECT_EQ(entry.page_label, c.label);
        EXPECT_EQ(entry.page_number, c.page);
    }
    // Lines that are no entry leave the entry as it was.
    // Without a leader a reference close by ("Chapter 12") or longer than a page number is none.
    for (const wchar_t* text : {L"Contents", L"Chapter 12", L"Summary ....", L"", L"Total     1234567"}) {
        CatalogueBody entry;
        entry.leader = kLeaderMiddleDot;
        TextLine line = make_line(text, 100);
        TextLine out = line;
        CatalogueParser::split_catalogue_line(line, entry, &out);
        EXPECT_TRUE(entry.title.empty());
        EXPECT_TRUE(entry.page_label.empty());
        EXPECT_EQ(entry.page_number, -1);
        EXPECT_EQ(entry.leader, kLeaderMiddleDot);
        EXPECT_EQ(out.spans.size(), line.spans.size());
    }
    // A line of a hundred thousand leader dots is matched in one pass, not by recursion.
    CatalogueBody entry;
    CatalogueParser::split_catalogue_line(make_line(L"Long" + std::wstring(100000, L'.') + L"7", 100), entry, nullptr);
    EXPECT_EQ(entry.title, L"Long");
    EXPECT_EQ(entry.page_number, 7);
}

TEST(CatalogueParserTest, EntryLineKeepsTitleAndPageSpansWithoutTheLeader) {
    // Spans: "Introduction ", "........ ", "5"; and one span holding the whole entry.
    for (const auto& cuts : {std::vector<size_t>{13, 22}, std::vector<size_t>{}}) {
        SCOPED_TRACE(cuts.size());
        TextLine line = make_line(L"Introduction ........ 5", 100, cuts);
        line.spans.back().style.link_anchor = "_Toc42";
        TextLine out = line;
        CatalogueBody entry;
        CatalogueParser::split_catalogue_line(line, entry, &out);
        ASSERT_EQ(out.spans.size(), 2u);
        EXPECT_EQ(span_text(out.spans[0]), L"Introduction");
        EXPECT_EQ(span_text(out.spans[1]), L"5");
        EXPECT_EQ(out.spans[0].text, "Introduction");
        EXPECT_EQ(out.spans[1].first_source_index, 122);
        EXPECT_FLOAT_EQ(out.spans[1].bbox.left, 72.0f + 6 * 22);
        EXPECT_FLOAT_EQ(out.bbox.left, 72.0f);
        EXPECT_FLOAT_EQ(out.bbox.right, 72.0f + 6 * 23);
        EXPECT_EQ(entry.title_parts, std::vector<std::wstring>{L"Introduction"});
        EXPECT_EQ(entry.entry_aux_text, "_Toc42");
    }
}

TEST(CatalogueParserTest, ParsesARegionIntoOneCatalogueBlock) {
    Page page;
    std::vector<TextLine> lines{make_line(L"Introduction ........ 5", 100), make_line(L"Background", 120),
                                make_line(L"Methods ........ 12", 140)};
    lines[1].bbox = Rect();  // an invalid line box does not widen the catalogue
    ASSERT_TRUE(CatalogueParser::parse(catalogue_region(), page, lines));
    ASSERT_EQ(page.objects.size(), 1u);
    const PageObject& block = page.objects[0];
    EXPECT_EQ(block.type, kCatalogue);
    EXPECT_FLOAT_EQ(block.confidence, 0.875f);
    const CatalogueObject* cat = block.get_catalogue();
    ASSERT_NE(cat, nullptr);
    EXPECT_FLOAT_EQ(cat->rect.top, 100.0f);
    EXPECT_FLOAT_EQ(cat->rect.bottom, 150.0f);
    EXPECT_FLOAT_EQ(block.rect.bottom, 150.0f);
    ASSERT_EQ(cat->entries.size(), 3u);
    EXPECT_EQ(cat->entries[0].title, L"Introduction");
    EXPECT_EQ(cat->entries[0].leader, kLeaderDot);
    EXPECT_EQ(cat->entries[0].page_number, 5);
    EXPECT_EQ(cat->entries[1].leader, kLeaderMiddleDot);  // not an entry: kept with its defaults
    EXPECT_EQ(cat->entries[1].text.lines.at(0).get_wtext(), L"Background");
    EXPECT_EQ(cat->entries[2].page_label, L"12");
    EXPECT_FLOAT_EQ(cat->entries[2].text.rect.top, 140.0f);
    EXPECT_TRUE(cat->well_formed);

    struct Case {
        const char* name;
        ObjectType type;
        std::vector<std::wstring> lines;
        bool parsed;
        bool well_formed;
        size_t entries;
    } cases[] = {
        {"not a table-of-contents region", kParagraph, {L"Introduction .... 5"}, false, false, 0},
        {"first line is no entry", kCatalogue, {L"Contents", L"Introduction .... 5"}, false, false, 0},
        {"two entries in a row without a page", kCatalogue, {L"A .... 1", L"B", L"C"}, true, false, 3},
        {"no lines", kCatalogue, {}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        std::vector<TextLine> ls;
        for (size_t i = 0; i < c.lines.size(); ++i) ls.push_back(make_line(c.lines[i], 100.0f + 20 * i));
        Object region = catalogue_region();
        region.type = c.type;
        EXPECT_EQ(CatalogueParser::parse(region, p, ls), c.parsed);
        ASSERT_EQ(p.objects.size(), c.parsed ? 1u : 0u);
        if (!c.parsed) continue;
        EXPECT_EQ(p.objects[0].get_catalogue()->well_formed, c.well_formed);
        EXPECT_EQ(p.objects[0].get_catalogue()->entries.size(), c.entries);
    }
}

TEST(CatalogueParserTest, LaysEntriesOutDownTheColumn) {
    Page page;
    std::vector<TextLine> lines{make_line(L"Introduction ........ 5", 100), make_line(L"Methods ........ 12", 130)};
    ASSERT_TRUE(CatalogueParser::parse(catalogue_region(), page, lines));
    CatalogueObject* cat = page.objects[0].get_catalogue();
    const Rect column(36, 36, 576, 756);
    const float bottom = CatalogueParser::process_layout(column, 80.0f, kWordFlowNeeds, cat);
    EXPECT_FLOAT_EQ(cat->space_before, 20.0f);
    EXPECT_FLOAT_EQ(cat->left_indent, 36.0f);
    EXPECT_FLOAT_EQ(bottom, cat->entries.back().text.rect.bottom);
    EXPECT_GE(cat->entries[1].text.space_before, 0.0f);
    // A catalogue below the previous block's bottom gets no negative space.
    EXPECT_FLOAT_EQ((CatalogueParser::process_layout(column, 500.0f, kWordFlowNeeds, cat), cat->space_before), 0.0f);
}

namespace {

// One line from x = 72, 5 points per char, the blank numbered `wide` (from 0) `gap` points
// wide; cut into spans at `cuts` (the rest of the text goes into a last span).
TextLine gapped_line(const std::wstring& text, float gap, std::vector<size_t> cuts = {}, float top = 100.0f,
                     size_t wide = 0) {
    TextLine line;
    size_t at = 0;
    float x = 72.0f;
    size_t blanks = 0;
    cuts.push_back(text.size());
    for (size_t cut : cuts) {
        TextSpan span;
        for (size_t i = at; i < cut; ++i) {
            const float advance = text[i] == L' ' && blanks == wide ? gap : 5.0f;
            if (text[i] == L' ') ++blanks;
            Char c;
            c.unicode = static_cast<int32_t>(text[i]);
            c.char_code = c.unicode;
            c.box = Rect(x, top, x + advance, top + 10.0f);
            c.origin = Point{x, top + 8.0f};
            c.source_index = static_cast<int32_t>(i);
            c.keep = true;
            span.chars.push_back(c);
            x += advance;
        }
        span.style.font_size = 10.0f;
        span.cleanup();
        line.spans.push_back(span);
        at = cut;
    }
    line.cleanup();
    return line;
}

CatalogueBody entry_of(const TextLine& line) {
    CatalogueBody entry;
    TextLine out = line;
    CatalogueParser::split_catalogue_line(line, entry, &out);
    entry.text.lines.push_back(std::move(out));
    return entry;
}

}  // namespace

TEST(CatalogueParserTest, SectionNumberSetApartFromItsTitleIsCutFromIt) {
    // Font size 10: a word space is 2.5 to 3.3 points; a quad after the number is 10.
    struct Case {
        const char* name;
        std::wstring line;
        float gap;
        std::vector<size_t> cuts;
        std::vector<std::wstring> spans;  // empty: the entry stays as it was
        size_t wide = 0;                  // the blank that holds the gap
    } cases[] = {
        {"numbered, a quad", L"2.1.1 Help options .... 12", 11.0f, {}, {L"2.1.1", L"Help options", L"12"}},
        {"appendix number", L"A.3 Compiler options .... 34", 10.0f, {}, {L"A.3", L"Compiler options", L"34"}},
        {"number in a span of its own",
         L"2.1 Compiler options .... 2",
         10.0f,
         {4},
         {L"2.1", L"Compiler options", L"2"}},
        {"word space after the number", L"2.1.1 Help options .... 12", 3.0f, {}, {}},
        {"no number", L"Introduction to tables .... 5", 11.0f, {}, {}},
        {"a part's Roman numeral", L"II Reference .... 40", 10.0f, {}, {L"II", L"Reference", L"40"}},
        {"a word with a digit", L"step1 Configure the host .... 7", 11.0f, {}, {}},
        {"a number led by a word",
         L"Appendix A Compiler options .... 31",
         12.0f,
         {},
         {L"Appendix A", L"Compiler options", L"31"},
         1},
        {"a small word before a letter", L"using a Compiler .... 31", 12.0f, {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueBody entry = entry_of(gapped_line(c.line, c.gap, c.cuts, 100.0f, c.wide));
        const std::vector<TextSpan> before = entry.text.lines.front().spans;
        const bool cut = CatalogueParser::set_title_apart_from_number(entry);
        const auto& spans = entry.text.lines.front().spans;
        if (c.spans.empty()) {
            EXPECT_FALSE(cut);
            ASSERT_EQ(spans.size(), before.size());
            for (size_t k = 0; k < spans.size(); ++k) EXPECT_EQ(span_text(spans[k]), span_text(before[k]));
            continue;
        }
        ASSERT_TRUE(cut);
        ASSERT_EQ(spans.size(), c.spans.size());
        for (size_t k = 0; k < spans.size(); ++k) EXPECT_EQ(span_text(spans[k]), c.spans[k]);
        // The title follows a tab; the number does not, nor does the page label change.
        EXPECT_FALSE(spans[0].is_tab);
        EXPECT_TRUE(spans[1].is_tab);
        EXPECT_EQ(spans[1].tab_count, 1);
        EXPECT_FLOAT_EQ(spans[1].bbox.left, 72.0f + 5.0f * static_cast<float>(c.spans[0].size()) + c.gap);
        EXPECT_FLOAT_EQ(spans[0].bbox.right, 72.0f + 5.0f * static_cast<float>(c.spans[0].size()));
        EXPECT_EQ(spans[1].text, quarnel::utils::StringUtils::wide_to_utf8(c.spans[1]));
        EXPECT_EQ(entry.title_parts, (std::vector<std::wstring>{c.spans[0], c.spans[1]}));
        // Cut once: the title is apart now.
        EXPECT_FALSE(CatalogueParser::set_title_apart_from_number(entry));
    }
}

TEST(CatalogueParserTest, OnlyWordLayoutCutsTheNumberFromItsTitle) {
    for (const LayoutNeeds& needs : {kWordFlowNeeds, kFlowingNeeds, kRunningTextNeeds}) {
        SCOPED_TRACE(needs.word_flow ? "Word flow" : "other");
        Page page;
        std::vector<TextLine> lines{gapped_line(L"2.1.1 Help options .... 12", 11.0f, {}, 100.0f),
                                    gapped_line(L"2.1.2 Build target .... 13", 11.0f, {}, 120.0f)};
        ASSERT_TRUE(CatalogueParser::parse(catalogue_region(), page, lines));
        CatalogueObject* cat = page.objects[0].get_catalogue();
        CatalogueParser::process_layout(Rect(36, 36, 576, 756), 80.0f, needs, cat);
        for (const CatalogueBody& e : cat->entries) {
            EXPECT_EQ(e.text.lines.front().spans.size(), needs.word_flow ? 3u : 2u);
            EXPECT_EQ(e.title_parts.size(), needs.word_flow ? 2u : 1u);
        }
    }
}

TEST(CatalogueParserTest, EntryWithoutTitleSpansIsLeftAlone) {
    // A line the parser did not slice (no page label found) has no title parts to go by.
    CatalogueBody entry;
    entry.text.lines.push_back(gapped_line(L"2.1.1 Help options", 11.0f));
    EXPECT_FALSE(CatalogueParser::set_title_apart_from_number(entry));
    EXPECT_EQ(entry.text.lines.front().spans.size(), 1u);
}

TEST(CatalogueParserTest, LongerNumberWithANarrowGapJoinsItsLevelsTitlePlace) {
    // "4.1.9", a quad, "Selection"; "4.1.10" and a word space to "Spaces" at the same place; a
    // third title with a word space that starts elsewhere keeps its one line.
    Page page;
    std::vector<TextLine> lines{gapped_line(L"4.1.9 Selection .... 13", 9.0f, {}, 100.0f),
                                gapped_line(L"4.1.10 Spaces .... 14", 4.0f, {}, 120.0f),
                                gapped_line(L"4.1.11 Space between .... 15", 2.0f, {}, 140.0f)};
    ASSERT_TRUE(CatalogueParser::parse(catalogue_region(), page, lines));
    CatalogueObject* cat = page.objects[0].get_catalogue();
    CatalogueParser::process_layout(Rect(36, 36, 576, 756), 80.0f, kWordFlowNeeds, cat);
    const std::vector<std::vector<std::wstring>> expected = {
        {L"4.1.9", L"Selection", L"13"}, {L"4.1.10", L"Spaces", L"14"}, {L"4.1.11 Space between", L"15"}};
    ASSERT_EQ(cat->entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& spans = cat->entries[i].text.lines.front().spans;
        ASSERT_EQ(spans.size(), expected[i].size());
        for (size_t k = 0; k < spans.size(); ++k) EXPECT_EQ(span_text(spans[k]), expected[i][k]);
    }
    EXPECT_FLOAT_EQ(cat->entries[0].text.lines.front().spans[1].bbox.left,
                    cat->entries[1].text.lines.front().spans[1].bbox.left);
    EXPECT_TRUE(cat->entries[1].text.lines.front().spans[1].is_tab);
}

TEST(CatalogueParserTest, LeaderDotsThatEndATitleSpanGetASpanOfTheirOwn) {
    // Every dot of a spaced leader stays on the line, the one the parser reads as the leader too.
    // Dots clear of the title by more than a word space follow a tab to a stop of their own.
    struct Case {
        const char* name;
        std::wstring line;
        float gap;                        // the first blank's width
        std::vector<size_t> cuts;         // span ends; the rest of the line is the last span
        std::vector<std::wstring> title;  // the title spans after the cut; empty: no cut
        bool tab;                         // the dots follow a tab
    } cases[] = {
        {"dots a word space away", L"Comments . . . . . 5", 2.5f, {}, {L"Comments ", L". . . . ."}, false},
        {"dots clear of the title", L"Comments . . . . . 5", 6.0f, {}, {L"Comments", L". . . . ."}, true},
        {"dots a tab gap away", L"Comments . . . . . 5", 15.0f, {}, {L"Comments", L". . . . ."}, true},
        // The narrow blank is the title's first; its dots stand a full 5 points clear.
        {"a full stop of the title's own",
         L"Summary etc. . . . . . 9",
         2.5f,
         {},
         {L"Summary etc.", L". . . . ."},
         true},
        {"three spaced dots", L"Questions . . . 3", 2.5f, {}, {L"Questions ", L". . ."}, false},
        {"dots of their own span, clear", L"Comments . . . . . 5", 6.0f, {9}, {L"Comments", L". . . . ."}, true},
        {"two dots are no leader", L"Questions . . 3", 2.5f, {}, {}, false},
        {"no dots", L"Questions .... 3", 2.5f, {}, {}, false},
        {"dots of their own span, a word space away", L"Comments . . . . . 5", 2.5f, {9}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueBody entry = entry_of(gapped_line(c.line, c.gap, c.cuts));
        const std::vector<TextSpan> before = entry.text.lines.front().spans;
        const bool cut = CatalogueParser::set_leader_apart_from_title(entry);
        const auto& spans = entry.text.lines.front().spans;
        if (c.title.empty()) {
            EXPECT_FALSE(cut);
            ASSERT_EQ(spans.size(), before.size());
            for (size_t k = 0; k < spans.size(); ++k) EXPECT_FALSE(spans[k].is_tab);
            continue;
        }
        ASSERT_TRUE(cut);
        ASSERT_EQ(spans.size(), c.title.size() + 1);
        for (size_t k = 0; k < c.title.size(); ++k) EXPECT_EQ(span_text(spans[k]), c.title[k]);
        EXPECT_EQ(span_text(spans.back()), span_text(before.back()));  // the page label
        EXPECT_EQ(spans[1].is_tab, c.tab);
        EXPECT_EQ(spans[1].tab_count, c.tab ? 1 : 0);
        EXPECT_FALSE(spans[0].is_tab);
        EXPECT_EQ(entry.title_parts, c.title);
        // A span of dots alone is not cut again.
        EXPECT_FALSE(CatalogueParser::set_leader_apart_from_title(entry));
    }
}
