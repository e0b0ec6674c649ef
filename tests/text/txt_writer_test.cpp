// The plain-text writer on page models built here: paragraphs joined across former line ends,
// tables in both layouts, lists and catalogues, what a page leaves out, and saving (no file left
// behind by a failed write, and no text of a failed file carried into the next).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "composition/text_flow.h"
#include "file_text.h"
#include "formats/text/txt_maker.h"
#include "formats/text/txt_writer.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "text_fixtures.h"

namespace fs = std::filesystem;
using namespace text_fixtures;
using quarnel::conversion::TxtMaker;
using quarnel::conversion::text::paragraph_text;

namespace {

using qel_test::read_file;

}  // namespace

TEST(ParagraphText, FormerLineEndsKeepWordsApartExceptWhereTextRunsOn) {
    struct Case {
        std::vector<std::string> lines;
        std::string expected;
    };
    const Case cases[] = {
        {{"The harbour", "report"}, "The harbour report"},   // no glued words
        {{"The harbour ", "report"}, "The harbour report"},  // a real blank kept, not doubled
        {{"well-", "known"}, "well-known"},                  // hyphen stays with its word
        {{"pages 10-", "20"}, "pages 10-20"},
        {{"%------", "249 % undefined"}, "%------ 249 % undefined"},  // a rule of dashes ends its line
        {{"see (-", "x)"}, "see (- x)"},
        {{"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\xAE\xB5\xE8\x90\xBD"}, "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD"},
        {{"\xE5\x8F\xA5\xE3\x80\x82", "Next"}, "\xE5\x8F\xA5\xE3\x80\x82Next"},  // CJK full stop
        {{"Total 42", "units"}, "Total 42 units"},
        {{"one"}, "one"},
        {{}, ""},
        {{"bad \xC3", "byte"}, "bad \xEF\xBF\xBD byte"},  // malformed UTF-8 repaired
        // codes of glyphs without Unicode that are control characters read as glyphs the text
        // cannot name, inside their words; tabs stay
        {{"extra\rt", "\x1Fread"}, "extra\xEF\xBF\xBDt \xEF\xBF\xBDread"},
        {{"name\tvalue\x07"}, "name\tvalue\xEF\xBF\xBD"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(paragraph_text(block(k.lines)), k.expected) << k.expected;
    }
}

// A word broken by a hyphen at a former line end is joined again when the rest of the text
// spells it without the hyphen and never with it; otherwise the hyphen stays. A soft hyphen is
// always a break. The decision waits for the whole text, which the writer has when it saves.
TEST(TxtWordBreaks, HyphenAtALineEndGoesOnlyWhereTheTextShowsItWasABreak) {
    using quarnel::conversion::text::resolve_word_breaks;
    const std::string mark(1, quarnel::conversion::text::kWordBreakMark);
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"the infor-" + mark + "mation desk; information", "the information desk; information"},
        {"Environ-" + mark + "ment. An environment", "Environment. An environment"},  // any case
        {"a well-" + mark + "known well-known name", "a well-known well-known name"},
        {"a data-" + mark + "base; the database", "a database; the database"},
        {"a user-" + mark + "friendly tool", "a user-friendly tool"},  // no evidence: kept
        {"infor\xC2\xAD" + mark + "mation", "information"},            // soft hyphen
        {"no marks at all-", "no marks at all-"},
        // a word seen only broken is no evidence for itself
        {"infor-" + mark + "mation, infor-" + mark + "mation", "infor-mation, infor-mation"},
        // each break on its own evidence
        {"data-" + mark + "base or user-" + mark + "friendly; database", "database or user-friendly; database"},
        {"infor\xE2\x80\x90" + mark + "mation; information", "information; information"},  // U+2010
        {"infor\xC2\xAD" + mark, "infor\xC2\xAD"},  // a soft hyphen with nothing after it stays
    };
    for (const Case& k : cases) EXPECT_EQ(resolve_word_breaks(k.text), k.expected) << k.expected;

    // Through the writer: marked joins in the paragraphs, resolved in the saved text; the
    // running text of other formats keeps the hyphen unmarked.
    TxtMaker maker(quarnel::base::ConvertOptions{});
    maker.make_page(page_of({text_block({"The infor-", "mation desk"}), text_block({"More information"})}));
    EXPECT_EQ(maker.get_text(), "The information desk\nMore information\n\n");
    EXPECT_EQ(paragraph_text(block({"The infor-", "mation desk"})), "The infor-mation desk");
}

TEST(TxtTable, GridAndOneCellPerLineLayouts) {
    const PageObject two_by_two =
        table_block(2, 2, {{cell(1, 1), {"a"}}, {cell(1, 2), {"b"}}, {cell(2, 1), {"c"}}, {cell(2, 2), {"d"}}});
    struct Case {
        const PageObject* table;
        bool grid;
        std::string expected;
    };
    const PageObject gaps = table_block(2, 3,
                                        {{cell(1, 1), {"a"}},
                                         {cell(1, 2), {}},
                                         {cell(1, 3), {"c"}},
                                         {cell(2, 1), {"x", "y"}},
                                         {cell(2, 2), {"z"}},
                                         {cell(2, 3), {}}});
    const Case cases[] = {
        {&two_by_two, true, "a  b\nc  d\n"},
        {&two_by_two, false, "a\nb\nc\nd\n"},
        // an empty middle cell adds no separator; an empty last-column cell still ends the row;
        // two paragraphs of one cell are one blank apart
        {&gaps, true, "a  c\nx y  z  \n"},
        {&gaps, false, "a\nc\nx y\nz\n"},
    };
    for (const Case& k : cases) {
        qeltxt::QELTxt writer;
        writer.AppendTable(k.table->get_table(), k.grid);
        EXPECT_EQ(writer.GetText(), k.expected);
    }
    qeltxt::QELTxt writer;
    writer.AppendTable(nullptr, true);
    EXPECT_EQ(writer.GetText(), "");
}

TEST(TxtMakerTest, PagesInReadingOrderWithoutPicturesOrBands) {
    std::vector<PageObject> objects;
    objects.push_back(text_block({"Harbour", "Review"}, kTitle));
    objects.push_back(picture_block(Rect{10, 50, 100, 90}));
    PageObject list(kOrderedList, Rect{10, 100, 300, 140}, 0.7f);
    list.get_list()->marker_texts = {block({"1."}), block({"2."})};
    list.get_list()->item_texts = {block({"First item"}), block({"Second", "item"})};
    list.get_list()->trailing_blocks = {{block({"More about the first"})}};
    objects.push_back(std::move(list));
    PageObject toc(kCatalogue, Rect{10, 150, 300, 190}, 0.7f);
    CatalogueObject::CatalogueBody entry;
    entry.text = block({"1 Overview .... 3"});
    toc.get_catalogue()->entries = {entry};
    objects.push_back(std::move(toc));
    objects.push_back(PageObject());  // no content
    Page first = page_of(std::move(objects));
    first.headers.push_back(text_block({"Running head"}, kHeader));
    first.footers.push_back(text_block({"Page 1"}, kFooter));
    // Text kept in a floating frame (a heading turned on the page) is page content: it follows
    // the flow; a picture in a frame still gives nothing.
    FatObject frame;
    frame.objects.push_back(text_block({"Turned", "heading"}));
    frame.objects.push_back(picture_block(Rect{200, 50, 290, 90}));
    first.fat_objects.push_back(std::move(frame));
    Page second = page_of({text_block({"Second page"})}, 2);
    second.sections.emplace_back();  // an empty section adds nothing

    quarnel::base::ConvertOptions o;
    TxtMaker maker(o);
    maker.make_page(first);
    maker.make_page(second);
    maker.make_page(Page());  // no sections: one empty line
    EXPECT_EQ(maker.get_text(),
              "Harbour Review\n1. First item\nMore about the first\n2. Second item\n"
              "1 Overview .... 3\nTurned heading\n\nSecond page\n\n\n");
}

TEST(TxtSave, FailedFileLeavesNothingAndDoesNotLeakIntoTheNext) {
    qel_test::TempFolder dir("qel_txt_");
    quarnel::base::ConvertOptions o;
    TxtMaker maker(o);
    maker.make_page(page_of({text_block({"first page"})}));
    const fs::path missing = dir.path / "gone" / "a.txt";
    EXPECT_FALSE(maker.save(missing.string()));
    EXPECT_FALSE(fs::exists(missing));
    maker.make_page(page_of({text_block({"second page"})}, 2));
    const fs::path good = dir.path / "b.txt";
    ASSERT_TRUE(maker.save(good.string()));
    EXPECT_EQ(read_file(good), "second page\n\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"b.txt"});  // no temporary file left

    // Saving never replaces an existing file: the new one takes the next free name; the
    // byte-order mark only on request.
    qeltxt::QELTxt bom(true);
    bom.AppendLineBreak("x");
    ASSERT_TRUE(bom.Save(good.string()));
    EXPECT_EQ(read_file(good), "second page\n\n");
    EXPECT_EQ(read_file(dir.path / "b(1).txt"), "\xEF\xBB\xBFx\n");
    EXPECT_EQ(bom.GetText(), "");
}

// An output path that names a folder is refused without touching it.
TEST(TxtSave, TargetThatIsAFolderIsRefused) {
    qeltxt::QELTxt writer;
    writer.AppendLineBreak("text");
    qel_test::TempFolder dir("qel_txt_dir_");
    const fs::path target = dir.path / "out.txt";
    fs::create_directory(target);
    EXPECT_FALSE(writer.Save(target.string()));
    EXPECT_EQ(writer.GetText(), "text\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
    EXPECT_TRUE(fs::is_directory(target));
}

// Runs of one line a visible gap apart are separate words even without a blank glyph between
// them; runs that touch (a style change inside a word) stay one word, and so does punctuation
// beside a run.
TEST(ParagraphText, RunsAGapApartAreSeparateWords) {
    auto run = [](const std::string& text, float left, float right, float size = 10.0f) {
        TextSpan s = span(text);
        s.bbox = Rect{left, 0, right, 10};
        s.style.font_size = size;
        return s;
    };
    TextObject t;
    TextLine l;
    l.spans = {
        run("rgb", 0, 20), run("cmyk", 24, 44),          run("Bo", 44, 54), run("ld", 54.5f, 64), run("(", 70, 72),
        run("x", 76, 80),  run("\xE4\xB8\xAD", 90, 100), run("y", 104, 108)};
    t.lines.push_back(l);
    EXPECT_EQ(paragraph_text(t), "rgb cmykBold(x\xE4\xB8\xADy");
}

// A line whose right-to-left letters outnumber the others reads its runs from right to left; the
// right-to-left letters start at U+0590 (a first byte of 0xD6 in UTF-8), and a line with none,
// accented Latin letters and typographic quotes included, keeps its page order.
TEST(ParagraphText, RunsOfARightToLeftLineReadFromTheRight) {
    auto run = [](const std::string& text, float left, float right) {
        TextSpan s = span(text);
        s.bbox = Rect{left, 0, right, 10};
        s.style.font_size = 10.0f;
        return s;
    };
    struct Case {
        const char* name;
        std::string first, second;
        std::string expected;
    };
    const Case cases[] = {
        {"accented Latin", "caf\xC3\xA9", "\xE2\x80\x99ol\xC3\xA9", "caf\xC3\xA9\xE2\x80\x99ol\xC3\xA9"},
        {"Hebrew letters", "\xD7\x90\xD7\x91", "\xD7\x92\xD7\x93", "\xD7\x92\xD7\x93\xD7\x90\xD7\x91"},
        // U+0591 to U+0594, the lowest right-to-left code points
        {"marks from U+0591", "\xD6\x91\xD6\x92", "\xD6\x93\xD6\x94", "\xD6\x93\xD6\x94\xD6\x91\xD6\x92"},
        // U+0580 and U+0581 (Armenian, read left to right), first byte 0xD6 as well
        {"Armenian", "\xD6\x80", "\xD6\x81", "\xD6\x80\xD6\x81"},
    };
    for (const Case& k : cases) {
        TextObject t;
        TextLine l;
        l.spans = {run(k.first, 0, 20), run(k.second, 20, 40)};
        t.lines.push_back(l);
        EXPECT_EQ(paragraph_text(t), k.expected) << k.name;
    }
}

// Between runs whose glyphs carry origins and advances the gap is measured from the end of one
// advance to the next origin: a fifth of the size parts two words, a sixth and a half parts a
// dash from its word (thin spaces around it), a kern or a thin space between letters does not.
TEST(ParagraphText, GapsBetweenAdvancesPartWordsAndSetOffDashes) {
    // A run of `text` whose one glyph (enough for the measure) starts at `origin` and whose
    // advance ends at `end`, at 10 points.
    auto run = [](const std::string& text, float origin, float end) {
        TextSpan s = span(text);
        s.style.font_size = 10.0f;
        s.bbox = Rect{origin + 0.3f, 0, end - 0.3f, 10};
        s.chars.front().box = s.bbox;
        s.chars.front().origin = Point{origin, 8};
        s.chars.back().loose_right = end;
        return s;
    };
    struct Case {
        std::vector<TextSpan> runs;
        std::string expected;
    };
    const Case cases[] = {
        {{run("code", 0, 20), run("\xE2\x80\x94", 21.6f, 31.6f), run("dash", 33.2f, 50)}, "code \xE2\x80\x94 dash"},
        {{run("thin", 0, 20), run("space", 21.6f, 40)}, "thinspace"},  // letters a sixth apart
        {{run("word", 0, 20), run("space", 22.5f, 40)}, "word space"},
        {{run("6,", 0, 10), run("11", 12.5f, 22)}, "6, 11"},
    };
    for (const Case& k : cases) {
        TextObject t;
        TextLine l;
        l.spans = k.runs;
        t.lines.push_back(l);
        EXPECT_EQ(paragraph_text(t), k.expected);
    }
}
