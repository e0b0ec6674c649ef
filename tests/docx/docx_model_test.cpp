/*
 * Builds nodes of the document model in memory and checks the state they end up in, without
 * writing a package or opening a reader. Most tests fill a Doc or a single node through its
 * methods, then read its public fields. The main subjects are how input out of range is clamped,
 * refused or thrown on, how points turn into twips, and which object owns or finds another. Order
 * matters inside many tests: a merge, a registration or a numbering call is checked against what
 * the calls before it left behind, so lines cannot be moved freely.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "docx_test_support.h"
#include "formats/word/package/docx_model.h"
#include "model/list.h"

namespace {

using namespace qeldocx::model;
using docx_test::TempFolder;

// A kind number is unique only among the nodes that share a container: 0 is answered by both
// Paragraph and Text, 2 by both Table and Break. Code that switches on a kind must therefore know
// first whether it holds a block or an inline.
TEST(DocxModel, EveryNodeClassAnswersItsKind) {
    Paragraph p;
    EXPECT_EQ(p.kind(), 0);
    EXPECT_EQ(MenuParagraph("a", "t", 1).kind(), 1);
    EXPECT_EQ(Table(1, 1).kind(), 2);
    EXPECT_EQ(TableOfContentSDT().kind(), 3);
    EXPECT_EQ(SectionBreak(SectionPageSetup{}).kind(), 4);
    EXPECT_EQ(Text().kind(), 0);
    EXPECT_EQ(Break(Break::Line).kind(), 2);
    EXPECT_EQ(Tab().kind(), 3);
    EXPECT_EQ(Hyperlink(Hyperlink::External, "x").kind(), 4);
    EXPECT_EQ(BookmarkStart("b", 1).kind(), 6);
    EXPECT_EQ(BookmarkEnd(1).kind(), 7);
    EXPECT_EQ(PageNumber(std::nullopt, "", std::nullopt).kind(), 8);
    EXPECT_EQ(Image({}, "", 0, 0).kind(), 10);
    EXPECT_EQ(TextFrame({}, false, "", "", false).kind(), 12);
    EXPECT_EQ(DrawingPathGroup({}).kind(), 13);
    EXPECT_EQ(DrawingGroup({}).kind(), 14);
    EXPECT_EQ(VmlPathShape({}).kind(), 15);
    EXPECT_EQ(MathFraction("1", "2", "", "", {}).kind(), 16);
}

// Heading levels are held to 1 to 9: 0 and -4 become 1, 12 becomes 9, and 5 stays. Repeated levels
// are not folded together, so the first three operations all carry level 1. The style with an
// empty id adds nothing, which gives 5 headings + 1 contents style + 1 paragraph style = 7
// operations.
TEST(DocxModel, StyleOperationsClampLevelsAndSkipEmptyIds) {
    DocStyleDomain d;
    for (int level : {0, 1, -4, 12, 5}) d.ensureHeadingStyle(level);
    d.ensureTocStyle(12);
    d.upsertParagraphStyle("", "n", "Normal", {}, {});
    d.upsertParagraphStyle("Body", "", "", {}, {});
    ASSERT_EQ(d.ops.size(), 7u);
    const int expected[] = {1, 1, 1, 9, 5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.ops[i].level, expected[i]);
    EXPECT_EQ(d.ops[5].kind, StyleOp::Toc);
    EXPECT_EQ(d.ops[5].level, 9);
    EXPECT_EQ(d.ops[6].styleId, "Body");
    EXPECT_EQ(d.ops[6].name, "");
}

// With the default empty text, the level leaves its marker pattern to the numbering domain, which
// makes one from the level's position.
olvan::common::ListLevelStyle level(olvan::common::LevelNumFmt fmt, std::string text = "", int start = 1) {
    olvan::common::ListLevelStyle l;
    l.num_fmt = fmt;
    l.level_text = std::move(text);
    l.start_value = start;
    return l;
}

// Registers a list's levels as the Word builder registers a list's numbering style.
int register_list(Doc& doc, olvan::common::ListObject& list) {
    // The id and the key are written back into the list itself, and the id is also returned; the
    // tests below compare both ways.
    return doc.numberingDomain.appendCustomNumbering(list.numbering_id, list.numbering_key, list.level_styles);
}

// Definitions pile up in one Doc across the three parts of this test, so the ids 1 and 2 and the
// indexes 0 and 1 depend on the order of registration.
TEST(DocxModel, NumberingDefinitionsGetConsecutiveIdsAndOwnLevelTexts) {
    using namespace olvan::common;
    Doc doc;
    ListObject empty;
    EXPECT_EQ(register_list(doc, empty), -1);
    EXPECT_EQ(empty.numbering_id, -1) << "a style without levels is left alone";
    EXPECT_TRUE(doc.numberingDomain.definitions.empty());

    ListObject numbered;
    // Each level brings one case: a start of 0, a negative start, a valid start, a format number
    // outside the enum, and a marker text given by the caller, which must be kept as it is.
    numbered.level_styles = {level(kNumFmtDecimal, "", 0), level(kNumFmtLowerLetter, "", -5),
                             level(kNumFmtDecimal, "", 3), level(static_cast<LevelNumFmt>(200)),
                             level(kNumFmtChineseCountingThousand, "(%5)")};
    numbered.level_styles[0].text_color = {255, 0, 10, 255};
    numbered.level_styles[1].marker_alignment = kAlignRight;
    EXPECT_EQ(register_list(doc, numbered), 1);
    EXPECT_EQ(numbered.numbering_id, 1);
    EXPECT_EQ(numbered.numbering_key, "multilevel");
    // Two counts run side by side: the first list gets numbering id 1, while its abstract
    // definition has id 0 and sits at index 0.
    const auto& def = doc.numberingDomain.definitions.at(0);
    EXPECT_EQ(def.abstractNumId, 0);
    ASSERT_EQ(def.levels.size(), 5u);
    // Every level counts with its own number, not the first level's.
    EXPECT_EQ(def.levels[0].lvlText, "%1.");
    EXPECT_EQ(def.levels[1].lvlText, "%2.");
    EXPECT_EQ(def.levels[2].lvlText, "%3.");
    EXPECT_EQ(def.levels[4].lvlText, "(%5)");
    // Starts below 1 are raised to 1, so 0 and -5 both give 1, while 3 passes unchanged.
    EXPECT_EQ(def.levels[0].start, 1);
    EXPECT_EQ(def.levels[1].start, 1);
    EXPECT_EQ(def.levels[2].start, 3);
    EXPECT_EQ(def.levels[3].numFmt, kNumFmtNone) << "a format outside the enum";
    EXPECT_EQ(def.levels[4].numFmt, kNumFmtChineseCountingThousand);
    // The first three components are written as two hex digits each: 255, 0, 10 gives ff, 00, 0a.
    // The fourth has no place in the string.
    EXPECT_EQ(def.levels[0].color, "#ff000a");
    EXPECT_EQ(def.levels[1].lvlJc, kAlignRight);
    EXPECT_EQ(def.levels[0].lvlJc, kAlignLeft);

    ListObject bullets;
    bullets.level_styles = {level(kNumFmtBullet)};
    EXPECT_EQ(register_list(doc, bullets), 2);
    EXPECT_EQ(bullets.numbering_id, 2);
    EXPECT_EQ(bullets.numbering_key, "bullet");
    // These three bytes are the bullet character U+2022 in UTF-8, filled in because the level came
    // without a text.
    EXPECT_EQ(doc.numberingDomain.definitions.at(1).levels[0].lvlText, "\xE2\x80\xA2");
    ListObject two_bullets;
    // The key follows the number of levels before their format: a single bullet level is "bullet",
    // but two of them are already "multilevel".
    two_bullets.level_styles = {level(kNumFmtBullet), level(kNumFmtBullet)};
    register_list(doc, two_bullets);
    EXPECT_EQ(two_bullets.numbering_key, "multilevel");
}

// One tag fills one of three slots, and the other two keep their defaults en-US, en-US and ar-SA.
// For "ko-KR" the East Asian slot takes the tag and the Latin one falls back to en-US. The
// language part is matched whole and by case, so "zho" and "ZH-CN" are not seen as Chinese and
// land in the Latin slot.
TEST(DocxModel, DefaultLanguageSplitsLatinEastAsianAndBidi) {
    const struct {
        const char* tag;
        const char* latin;
        const char* eastAsia;
        const char* bidi;
    } cases[] = {{"zh-CN", "en-US", "zh-CN", "ar-SA"}, {"ar-SA", "en-US", "en-US", "ar-SA"},
                 {"ru-RU", "ru-RU", "en-US", "ar-SA"}, {"ur", "en-US", "en-US", "ur"},
                 {"ko-KR", "en-US", "ko-KR", "ar-SA"}, {"zho", "zho", "en-US", "ar-SA"},
                 {"ZH-CN", "ZH-CN", "en-US", "ar-SA"}, {"", "", "en-US", "ar-SA"}};
    for (const auto& c : cases) {
        Doc doc;
        doc.setDefaultLanguage(c.tag);
        EXPECT_EQ(*doc.language, c.tag);
        EXPECT_EQ(*doc.defaultRunStyle.lang, c.latin) << c.tag;
        EXPECT_EQ(*doc.defaultRunStyle.langEastAsia, c.eastAsia) << c.tag;
        EXPECT_EQ(*doc.defaultRunStyle.langBidi, c.bidi) << c.tag;
    }
}

// A paragraph that stands directly in the body gets its break right behind it: with first, second
// and table as blocks, the break takes index 1. A paragraph in a cell is not among those blocks,
// so its break is appended at the end.
TEST(DocxModel, SectionBreaksGoAfterTheirBodyParagraphOrAtTheEnd) {
    Doc doc;
    Paragraph& first = doc.appendParagraph();
    doc.appendParagraph();
    Table& table = doc.appendTable(1, 1);
    Paragraph& inCell = table.row(0).cell(0).appendParagraph();
    SectionBreak& a = first.insertSectionBreak(doc, NextPage);
    EXPECT_EQ(doc.blocks.at(1).get(), &a);
    EXPECT_EQ(*a.setup.sectionType, NextPage);
    // Nothing set a page size, so this is the default setup: 11906 twips, the width of A4.
    EXPECT_EQ(*a.setup.pageWidth, 11906);
    SectionBreak& b = inCell.insertSectionBreak(doc, Continuous);
    EXPECT_EQ(doc.blocks.back().get(), &b);
}

// Sharing needs both a header and a footer. The first call for s1 lacks the footer and gets a pair
// owned by the document; the second call has both, yet returns that same pair and adds no view,
// hence two views for two sections.
TEST(DocxModel, RegistryKeepsTheFirstRegistrationOfASection) {
    Doc doc;
    SectionBreak& s1 = doc.appendSectionBreak();
    SectionBreak& s2 = doc.appendSectionBreak();
    Header shared;
    Footer sharedFooter;
    auto a = doc.registerSectionForHeaderFooterReuse(s1, &shared, nullptr);
    EXPECT_NE(a.first, &shared) << "a missing footer gives the section an owned pair";
    auto again = doc.registerSectionForHeaderFooterReuse(s1, &shared, &sharedFooter);
    EXPECT_EQ(again, a);
    auto b = doc.registerSectionForHeaderFooterReuse(s2, &shared, &sharedFooter);
    EXPECT_EQ(b.first, &shared);
    ASSERT_EQ(doc.sectionHeaderFooterViews().size(), 2u);
    EXPECT_TRUE(doc.hasSectionHeaderFooterRegistrations());
    // The owned header's template paragraph has an exact line height of 1, so it takes up next to
    // no room on the page.
    EXPECT_EQ(*a.first->templateParagraph.style.lineRule, LineSpacingRule::Exact);
    EXPECT_EQ(*a.first->templateParagraph.style.line, 1);
}

TEST(DocxModel, TableSettersAndMerges) {
    // A negative row count gives a table without rows, and its column count is then 0 although 5
    // columns were asked for.
    Table empty(-1, 5);
    EXPECT_EQ(empty.columnCount(), 0);
    EXPECT_THROW(empty.row(0), std::out_of_range);
    Table t(2, 3);
    EXPECT_TRUE(t.topBorder.enabled && t.insideVBorder.enabled);
    EXPECT_FALSE(t.row(0).cell(0).topBorder.enabled);
    // Caught by hand because the message matters too: it names the index that was out of range.
    try {
        t.row(0).cell(3);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "columnIndex");
    }
    t.setTableColumnWidthsPt({});
    EXPECT_FALSE(t.fixedLayout);
    EXPECT_EQ(t.widthType, "auto");
    // Widths are stored in twips, 20 to the point: 100 and 50 become 2000 and 1000, and their sum
    // 3000 is the table width. The list is kept as given, although the table has three columns.
    t.setTableColumnWidthsPt({100, 50});
    EXPECT_EQ(t.columnWidths, (std::vector<int32_t>{2000, 1000}));
    EXPECT_EQ(t.width, 3000);
    EXPECT_EQ(t.widthType, "dxa");
    // A height of 20 points becomes 400 twips. A height of 0 leaves the row without one, so the
    // row sizes itself.
    t.setTableRowHeightsPt({20, 0, 30}, {Table::Exact, Table::AtLeast, Table::AtLeast});
    EXPECT_EQ(*t.rows[0].height, 400);
    EXPECT_EQ(*t.rows[0].heightRule, HeightRule::Exact);
    EXPECT_FALSE(t.rows[1].height);

    t.row(1).cell(0).appendParagraph();
    // Both coordinates are first resolved to the root of the merged area they lie in. Two roots
    // join only when they share a row or column and their spans touch; (0,0) and (0,2) have column
    // 1 between them.
    EXPECT_FALSE(t.mergeCells(0, 0, 1, 1)) << "roots in neither a row nor a column";
    EXPECT_FALSE(t.mergeCells(0, 0, 0, 2)) << "areas that do not touch";
    EXPECT_TRUE(t.mergeCells(0, 0, 0, 1));
    EXPECT_EQ(t.rows[0].cells[0].colSpan, 2);
    EXPECT_TRUE(t.rows[0].cells[1].hMerged);
    EXPECT_EQ(t.resolveMergedRoot(0, 1), std::make_pair(0, 0));
    // Cell (0,1) now resolves to (0,0), whose span of 2 ends next to column 2. The same target
    // that was refused above is therefore accepted, and the span grows to 3.
    EXPECT_TRUE(t.mergeCells(0, 1, 0, 2)) << "joins through the root";
    EXPECT_EQ(t.rows[0].cells[0].colSpan, 3);

    Table v(3, 2);
    v.row(1).cell(0).appendParagraph();
    // A vertical merge marks the upper cell Restart and the lower one Continue, and the lower cell
    // loses its paragraph.
    EXPECT_TRUE(v.mergeCells(0, 0, 1, 0));
    EXPECT_EQ(v.rows[0].cells[0].vMerge, TableCell::Restart);
    EXPECT_EQ(v.rows[0].cells[0].rowSpan, 2);
    EXPECT_EQ(v.rows[1].cells[0].vMerge, TableCell::Continue);
    EXPECT_TRUE(v.rows[1].cells[0].blocks.empty());
    EXPECT_FALSE(v.mergeCells(0, 0, 1, 0)) << "same root";
    EXPECT_TRUE(v.mergeCells(1, 0, 2, 0));
    EXPECT_EQ(v.rows[0].cells[0].rowSpan, 3);
    // A row outside the table makes the merge return false, where row() would throw.
    EXPECT_FALSE(v.mergeCells(0, 0, 5, 0));
}

TEST(DocxModel, PicturesNameTheirFileAndPlaceThemselves) {
    TempFolder dir;
    const auto photo = dir.path / "Photo.JPG";
    std::ofstream(photo) << "jpegbytes";
    Paragraph p;
    // The rectangle is left, top, right, bottom. The width is taken without its sign, so 100 to 0
    // gives 100; top and bottom are both 200, so the height needs the fallback of 914400 EMU. The
    // extension is lowercased from "JPG", and an inline picture ignores the position.
    Image& inline_ = p.appendImageFile(photo.string(), {100, 200, 0, 200}, 2, ImageWrap::Embedded, true);
    EXPECT_EQ(inline_.extension, "jpg");
    EXPECT_EQ(inline_.file, photo.string());
    EXPECT_EQ(inline_.cx, 100);
    EXPECT_EQ(inline_.cy, 914400) << "a zero height becomes one inch";
    EXPECT_EQ(inline_.placement, DrawingPlacement::Inline);
    EXPECT_FALSE(inline_.hasOffset);
    // A path that leads to no file still adds an image node, without bytes or file name and with
    // the extension "png". Being anchored, it takes its offset from the left and top of the
    // rectangle.
    Image& floating =
        p.appendImageFile((dir.path / "missing").string(), {10, 20, 110, 220}, 0, ImageWrap::TopAndBottom, false);
    EXPECT_TRUE(floating.bytes.empty());
    EXPECT_TRUE(floating.file.empty());
    EXPECT_EQ(floating.extension, "png");
    EXPECT_EQ(floating.placement, DrawingPlacement::Anchored);
    EXPECT_EQ(floating.offsetX, 10);
    EXPECT_EQ(floating.offsetY, 20);
    EXPECT_TRUE(floating.hasWrapPolygon);
    EXPECT_EQ(p.inlines.size(), 2u);
}

TEST(DocxModel, RunsSpacingAndTabStops) {
    Text t;
    // ASCII characters become symbols whose code is F000 plus the character: 'A' is 41 in hex,
    // hence F041. Other text, such as the accented letter below, goes into the run as plain text.
    t.appendWingdingsChar("AB");
    ASSERT_EQ(t.syms.size(), 2u);
    EXPECT_EQ(t.syms[0].charCode, "F041");
    EXPECT_EQ(t.syms[1].font, "Wingdings");
    t.appendWingdingsChar("\xC3\xA9");
    EXPECT_EQ(t.text, "\xC3\xA9");
    EXPECT_EQ(t.syms.size(), 2u);
    t.appendWingdingsChar("");
    EXPECT_EQ(t.syms.size(), 2u);

    Paragraph p;
    // Line spacing in lines is stored in 240ths of a line: 1.5 × 240 = 360. An exact spacing is
    // stored as given.
    p.setLineSpacingLines(1.5);
    EXPECT_EQ(*p.style.line, 360);
    EXPECT_EQ(*p.style.lineRule, LineSpacingRule::Auto);
    p.setLineSpacingExactly(300);
    EXPECT_EQ(*p.style.lineRule, LineSpacingRule::Exact);
    // Automatic spacing would override a stated value in Word, so setting the space clears the
    // flag. Zero counts as a stated value, not as unset.
    p.style.beforeAutospacing = true;
    p.setBeforeSpacingTwip(0);
    EXPECT_FALSE(p.style.beforeAutospacing.has_value());
    EXPECT_EQ(*p.style.spacingBefore, 0);
    // A second stop at the same position neither replaces the first nor is dropped.
    p.appendTabStop(100, olvan::common::kLeaderDot, TabAlignment::Right);
    p.appendTabStop(100, olvan::common::kLeaderNone, TabAlignment::Left);
    EXPECT_EQ(p.style.tabStops.size(), 2u);
}

TEST(DocxModel, TableOfContentsEntries) {
    MenuParagraph m("_bm", "Intro", 5);
    EXPECT_EQ(m.titleRuns.at(0)->text, "Intro");
    EXPECT_EQ(m.pageRun.text, "5");
    EXPECT_EQ(m.tabPosition, 8296);
    EXPECT_EQ(MenuParagraph("a", "", 0).pageRun.text, "");
    EXPECT_EQ(MenuParagraph("a", "", -3).pageRun.text, "");
    // Each part goes in directly behind the first title run, not at the end, so appending A, B, C
    // reads back as C, B, A.
    for (const char* s : {"A", "B", "C"}) m.appendTitlePartRun().text = s;
    std::string order;
    for (const auto& r : m.titleRuns) order += r->text + ",";
    EXPECT_EQ(order, "Intro,C,B,A,");
    // In a contents entry appendRun sets the page number text, replacing "5", and leaves the title
    // runs alone.
    m.appendRun("7");
    EXPECT_EQ(m.pageRun.text, "7");
    TableOfContentSDT sdt;
    // A new entry already has one empty title run, so a caller can fill titleRuns[0] without
    // adding a run.
    MenuParagraph& e = sdt.appendMenuParagraph("x");
    EXPECT_EQ(e.titleRuns.size(), 1u);
    EXPECT_EQ(e.titleRuns[0]->text, "");
    EXPECT_EQ(e.pageRun.text, "");
}

TEST(DocxModel, DrawingGroupAdmission) {
    DrawingGroupProperties g;
    g.rect = {100, 0, 0, 50};  // x1 < x0 still has a width
    DrawingGroupTextBox box;
    box.rect = {0, 0, 10, 10};
    // Moved, not copied: a text box owns its blocks through unique pointers.
    g.children.emplace_back(std::move(box));
    EXPECT_TRUE(drawing_group_is_serializable(g));
    DrawingGroupPicture empty_picture;
    empty_picture.rect = {0, 0, 10, 10};
    g.children.emplace_back(empty_picture);
    // A single picture without bytes makes the whole group unfit, even next to a child that
    // passed.
    EXPECT_FALSE(drawing_group_is_serializable(g));
    DrawingGroupProperties flat;
    // Top and bottom are both 5, so the group has no height.
    flat.rect = {0, 5, 10, 5};
    flat.children.emplace_back(DrawingPathShapeProperties{});
    EXPECT_FALSE(drawing_group_is_serializable(flat));
    DrawingGroupProperties defaults;
    EXPECT_EQ(defaults.relativeHeight, 251658240);
    EXPECT_EQ(defaults.wrap, GroupWrap::None);
    EXPECT_TRUE(defaults.layoutInCell && defaults.allowOverlap);
}

}  // namespace
