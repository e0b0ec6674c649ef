// Lists through layout intake for Word: a page written by the test (numbered contract clauses,
// dingbat bullets, circled numbers, references, and lines whose numbers are running text) goes
// through the conversion routine; the blocks that reach stage 2 hold the lists.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversion_routine.h"
#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "format_traits_of.h"
#include "pdf/engine/engine.h"
#include "quarnel_conversion_sdk.h"

namespace fs = std::filesystem;
using namespace olvan::common;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::common::Converter;
using quarnel::conversion::Convert;

namespace {

// Static because the conversion routine creates the converter itself and the test never holds the
// instance. The copied pages outlive it.
struct SeenPages {
    static inline std::vector<Page> pages;
};

// Stops the conversion after stage 1: process_pages takes its copy without calling the base class,
// and save_document writes nothing. Both return 0, so the run still counts as a success.
class WordIntakeConverter : public Converter {
public:
    WordIntakeConverter(const std::string& input, const std::string& password, const std::string& output,
                        const InternalConvertOptions& options)
        : Converter(input, password, output, qel_test::traits_of(kConvertDocx), options) {}
    int process_pages() override {
        // Word keeps a read page's glyphs packed until its layout: the copy gets them back.
        SeenPages::pages = get_document().pages;
        // Page i pairs with glyph record i. Checking both sizes keeps the loop in range if there
        // are fewer records than pages.
        for (std::size_t i = 0; i < SeenPages::pages.size() && i < page_glyphs.size(); ++i) {
            quarnel::common::unpack_page_glyphs(SeenPages::pages[i], page_glyphs[i]);
        }
        return 0;
    }
    int save_document() override { return 0; }
};

// Builds a PDF string operand. Parentheses delimit such strings and the backslash escapes, so each
// of the three gets a backslash in front: a(b becomes (a\(b).
std::string literal(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// PDF measures y upwards from the page's bottom edge, while `top` counts down from the upper edge
// of a 792-point page. The baseline is put 8 points below the line's top, so top 72 gives y = 712.
// The font name must be one of the keys in the page's resources.
std::string show(const char* font, double x, double top, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /%s 10 Tf %.2f %.2f Td ", font, x, 792.0 - top - 8.0);
    return head + literal(text) + " Tj ET\n";
}

// The host's layout answer: one region per block.
struct LayoutHost {
    static inline std::string answer;
    // The image path is ignored because the answer is prepared before the conversion starts.
    // result() returns a pointer into that static string, so the string must stay unchanged while
    // the conversion reads it.
    static bool request(const char*) { return true; }
    static const char* result() { return answer.c_str(); }
};

// Pixels of the host's request image per page point (1536 pixels on the longer side).
constexpr double kPx = 1536.0 / 792.0;

// Blocks 40 points apart, lines of one block 14 points apart; `regions` receives the host's
// region of every block.
bool write_lists_page(const std::string& path, std::string& regions) {
    // The PDF content and the host's regions come from the same running `top`, so the two cannot
    // drift apart when a block is added or moved.
    quarnel::engine::PdfBuilder b;
    const int courier = b.add_standard_font("Courier");
    const int dingbats = b.add_standard_font("ZapfDingbats");
    std::string c;
    double top = 72;
    // Must run after a block's last line is written, when `top` already stands 14 points past that
    // line's top. The bottom edge is thus 13 points below the last line's top. The first block has
    // six lines from 72, leaving `top` at 156, so its region runs from 69 to 155 points, or 133.8
    // to 300.6 pixels.
    auto region = [&](double first_top) {
        char buffer[256];
        std::snprintf(
            buffer, sizeof buffer,
            R"({"type": "paragraph", "confidence": 0.9, "rect": {"left": %.1f, "top": %.1f, "right": %.1f, "bottom": %.1f}})",
            60 * kPx, (first_top - 3) * kPx, 540 * kPx, (top - 14 + 13) * kPx);
        // The separator goes in front of every region but the first, so `regions` has to arrive
        // empty. The caller adds the enclosing array.
        if (!regions.empty()) regions += ", ";
        regions += buffer;
    };
    auto block = [&](const std::vector<std::pair<double, std::string>>& lines) {
        const double first = top;
        for (const auto& [x, text] : lines) {
            c += show("F1", x, top, text);
            top += 14;
        }
        region(first);
        top += 40;
    };
    // Indent and numbering agree here: each further level starts 18 points more to the right.
    block({{72, "1. Scope of this agreement"},
           {90, "1.1 Terms used in this agreement"},
           {108, "1.1.1 The term Goods means the products"},
           {108, "1.1.2 The term Price means the amount"},
           {90, "1.2 Parties to this agreement"},
           {72, "2. Payment of the price"}});
    // Dingbat bullets ("l" is the black circle) before Courier text.
    const double first = top;
    // Written without the block helper, which knows only font F1. Marker and text are separate
    // text operations in two fonts on the same line, and the steps of 14 and 40 points must match
    // the helper's.
    for (const char* item :
         {"Confirm the budget of each office", "Review the supply contracts", "Collect the training records"}) {
        c += show("F2", 72, top, "l");
        c += show("F1", 84, top, item);
        top += 14;
    }
    region(first);
    top += 40;
    block({{72, "[1] Smith, J. A study of lists, 2001."},
           {72, "[2] Doe, A. Another study of lists, 2003."},
           {72, "[3] Roe, B. A third study of lists, 2007."}});
    // Near misses for list detection: these lines start with numbers, the years even consecutive,
    // but no dot or bracket marks them as list numbers.
    block({{72, "2019 was a good year for every office"}, {72, "2020 was better than the year before"}});
    block({{72, "3 apples were sent to the office"}, {72, "5 kg of flour were sent as well"}});
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    // Binds the names used by show() to the font objects: F1 is Courier, F2 the dingbat font.
    p.resources = "<< /Font << /F1 " + std::to_string(courier) + " 0 R /F2 " + std::to_string(dingbats) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// The pointers refer into `page`, so they are valid only while it lives and its objects stay
// unchanged. The lists keep the order of the page's objects.
std::vector<const ListObject*> lists_of(const Page& page) {
    std::vector<const ListObject*> out;
    for (const PageObject& o : page.objects)
        if (const ListObject* l = o.get_list()) out.push_back(l);
    return out;
}

// Lines are joined without any separator, which suits the one-line items compared below.
std::string joined(const TextObject& t) {
    std::string s;
    for (const TextLine& l : t.lines) s += l.get_text();
    return s;
}

}  // namespace

TEST(ListsIntake, WordPageGivesNumberedAndBulletedListsAndKeepsRunningNumbersAsText) {
    char tmpl[] = "/tmp/qel_lists_intake_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const std::string pdf = (dir / "lists.pdf").string();
    std::string regions;
    ASSERT_TRUE(write_lists_page(pdf, regions));
    // Has to be set before the conversion, which asks for the answer while it runs.
    LayoutHost::answer = "{\"objects\": [" + regions + "]}";
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    CConvertCallback cb{};
    cb.ai_layout = &LayoutHost::request;
    cb.ai_layout_result = &LayoutHost::result;
    ConvertOptions options;
    options.enable_ai_layout = true;
    SeenPages::pages.clear();
    ASSERT_EQ(Convert<WordIntakeConverter>(pdf.c_str(), "", (dir / "out.docx").c_str(), options, &cb), 0);
    // The files can go already, as the checks below read only the copied pages.
    fs::remove_all(dir);
    ASSERT_EQ(SeenPages::pages.size(), 1u);
    const Page& page = SeenPages::pages[0];

    const std::vector<const ListObject*> lists = lists_of(page);
    // Five regions were sent, all typed "paragraph". Three of them must be recognised as lists
    // from their text.
    ASSERT_EQ(lists.size(), 3u);
    // The contract: three levels of dotted numbers.
    const ListObject& contract = *lists[0];
    ASSERT_EQ(contract.item_infos.size(), 6u);
    // The level is the count of number parts less one: "1." is 0, "1.1" is 1 and "1.1.1" is 2. The
    // last two entries check the way back up.
    const std::vector<int> levels = {0, 1, 2, 2, 1, 0};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(contract.item_infos[i].level, levels[i]) << i;
        EXPECT_EQ(contract.item_infos[i].marker_kind, kNumFmtDecimal) << i;
    }
    // The item's text starts after its number, so "1.1.1" must not appear in it.
    EXPECT_EQ(joined(contract.item_texts[2]), "The term Goods means the products");
    // The bullets of the symbol font.
    const ListObject& bullets = *lists[1];
    ASSERT_EQ(bullets.item_infos.size(), 3u);
    for (const ListItemInfo& info : bullets.item_infos) EXPECT_EQ(info.marker_kind, kNumFmtBullet);
    // All three bullets share one level, so a single style serves them.
    ASSERT_EQ(bullets.level_styles.size(), 1u);
    EXPECT_EQ(bullets.level_styles[0].num_fmt, kNumFmtBullet);
    EXPECT_EQ(joined(bullets.item_texts[1]), "Review the supply contracts");
    // "l" of the dingbat font is the black circle, written as U+25CF.
    EXPECT_EQ(bullets.level_styles[0].level_text, "\xE2\x97\x8F");
    EXPECT_EQ(bullets.level_styles[0].font_ascii, "Arial");
    ASSERT_FALSE(bullets.marker_texts[0].lines.empty());
    EXPECT_EQ(bullets.marker_texts[0].lines[0].spans[0].chars[0].unicode, 0x25CF);
    // The references.
    ASSERT_EQ(lists[2]->item_infos.size(), 3u);
    EXPECT_EQ(lists[2]->item_infos[2].number, 3);

    // Years and quantities stay paragraphs, and no line of the page is lost.
    std::size_t lines = 0;
    std::vector<std::string> paragraphs;
    for (const PageObject& o : page.objects) {
        // Lists are tested first so that a block is counted once. Markers are left out, since each
        // shares a line with its item.
        if (const ListObject* l = o.get_list()) {
            for (const TextObject& t : l->item_texts) lines += t.lines.size();
        } else if (const TextObject* t = o.get_text()) {
            lines += t->lines.size();
            paragraphs.push_back(joined(*t));
        }
    }
    // Six clauses, three bullets and three references make 12 list lines, and the two paragraphs
    // add two each.
    EXPECT_EQ(lines, 16u);
    ASSERT_EQ(paragraphs.size(), 2u);
    // rfind with position 0 can match only at the start, so a result of 0 means the paragraph
    // still begins with its number.
    EXPECT_EQ(paragraphs[0].rfind("2019", 0), 0u);
    EXPECT_EQ(paragraphs[1].rfind("3 apples", 0), 0u);
}
