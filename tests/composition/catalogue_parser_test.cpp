#include "composition/catalogue_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    const float bottom = CatalogueParser::process_layout(column, 80.0f, kConvertDocx, cat);
    EXPECT_FLOAT_EQ(cat->space_before, 20.0f);
    EXPECT_FLOAT_EQ(cat->left_indent, 36.0f);
    EXPECT_FLOAT_EQ(bottom, cat->entries.back().text.rect.bottom);
    EXPECT_GE(cat->entries[1].text.space_before, 0.0f);
    // A catalogue below the previous block's bottom gets no negative space.
    EXPECT_FLOAT_EQ((CatalogueParser::process_layout(column, 500.0f, kConvertDocx, cat), cat->space_before), 0.0f);
}
