// Text-field appearance repair and the hiding of widgets without an appearance.

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"
#include "pdf/widget_appearance_repair.h"

namespace {

namespace eng = quarnel::engine;
namespace wd = quarnel::base::widget_detail;
using quarnel::base::PDFManager;
using namespace document_test;

// Formats an indirect reference with generation 0, so 7 becomes "7 0 R".
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

TEST(WidgetAppearanceText, ReadsShownTextAndFont) {
    // "ambiguous" means the shown text cannot be tied to one known font. The other expectations
    // count only when "parsed" is true.
    struct Case {
        const char* content;
        bool parsed, has_text, ambiguous;
        const char* font;
        std::string text;
    };
    // Pieces of text from Tj, TJ and ' are joined in order, and the numbers in a TJ array are
    // dropped. In the third row #30 is the hex escape for "0", so the name reads F0, and <414243>
    // is ABC. With two fonts the first one is reported. An empty string counts as no text, and
    // then no font is reported although Tf named one. In the escape row \051 is a closing bracket,
    // and the Tj after % is part of a comment.
    const std::vector<Case> cases = {
        {"/Tx BMC q BT /F0 12 Tf 2 2 Td (ABC) Tj ET Q EMC", true, true, false, "F0", "ABC"},
        {"BT /F0 12 Tf [(A) -20 (B)] TJ 0 -12 Td (C) ' ET", true, true, false, "F0", "ABC"},
        {"BT /F#30 9 Tf <414243> Tj ET", true, true, false, "F0", "ABC"},
        {"BT (ABC) Tj ET", true, true, true, "", "ABC"},                          // text before any Tf
        {"BT /F0 9 Tf (A) Tj /F1 9 Tf (B) Tj ET", true, true, true, "F0", "AB"},  // two fonts
        {"BT 12 Tf (A) Tj ET", true, true, true, "", "A"},                        // Tf without a name
        {"Q BT /F0 9 Tf (A) Tj ET", true, true, true, "F0", "A"},                 // Q without q
        {"q BT /F0 9 Tf ET Q (A) Tj", true, true, true, "", "A"},                 // font restored away
        {"BT /F0 9 Tf () Tj ET", true, false, false, "", ""},
        {"BT /F0 9 Tf (A\\051\\\\) Tj ET % (comment) Tj", true, true, false, "F0", "A)\\"},
        {"BT /F0 9 Tf (unterminated Tj ET", false, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto t = wd::parse_appearance_text(c.content);
        EXPECT_EQ(t.parsed, c.parsed);
        // After a failed parse the remaining fields are not compared.
        if (!c.parsed) continue;
        EXPECT_EQ(t.has_text, c.has_text);
        EXPECT_EQ(t.ambiguous, c.ambiguous);
        EXPECT_EQ(t.font, c.font);
        EXPECT_EQ(t.text, c.text);
    }
}

TEST(WidgetAppearanceText, WesternValues) {
    struct Case {
        // A std::string rather than a C string, so that a value can hold a zero byte.
        std::string bytes;
        bool single_byte_western;
    };
    // The value with the zero byte needs its explicit length, or it would end after "A". The UTF-8
    // mark is kept in a separate literal because A, B and C are hex digits and would be read as
    // part of the \xbf escape.
    const std::vector<Case> cases = {
        {"ABC", true},
        {"Caf\xe9 12", true},  // PDFDocEncoding e-acute
        {"...", false},        // no letter or digit
        {"", false},
        {std::string("A\0B", 3), false},
        {"\xfe\xff\x00\x41", false},  // a byte-order mark is not single-byte
        {"\xef\xbb\xbf"
         "ABC",
         false},
        {"A\x01", false},  // control character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wd::is_single_byte_western_value(c.bytes), c.single_byte_western) << c.bytes;
    }
    // The leading FE FF selects big-endian UTF-16. 0041 is "A", and the surrogates D83D DE00
    // combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The length of 8 is needed because of
    // the zero bytes.
    EXPECT_EQ(wd::decode_pdf_text(std::string("\xfe\xff\x00\x41\xd8\x3d\xde\x00", 8)), std::u32string(U"A\U0001F600"));
    // Without a byte-order mark the bytes are PDFDocEncoding, where 80 is a bullet and A0 the euro
    // sign. Read as Latin-1 they would give other characters.
    EXPECT_EQ(wd::decode_pdf_text("\x80\xa0"), std::u32string(U"\u2022\u20ac"));
    // The euro sign lies outside Latin-1 but still counts as western.
    EXPECT_TRUE(wd::is_western_text(U"Na\u00efve \u20ac5"));
    EXPECT_FALSE(wd::is_western_text(U"\u4e2d\u6587"));
}

// A document with the widgets of the repair cases. Returns the page object number.
struct WidgetDoc {
    // Empty when the file could not be written, which callers check before using the document.
    std::string path;
    int type0 = 0, simple = 0, cmap = 0;
};

// The order of the widgets matters: the log check in RepairsOnlyMalformedTextFields expects the
// malformed one at annotation 0, and the counts there depend on the whole set.
WidgetDoc write_widgets(const std::string& path, bool need_appearances) {
    eng::PdfBuilder b;
    WidgetDoc w;
    w.path = path;
    const int descendant = b.add_object(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /DW 1000 >>");
    // Identity-H reads two bytes for each character code. This makes single-byte text shown in
    // this font malformed.
    w.type0 = b.add_object("<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /Identity-H /DescendantFonts [" +
                           ref(descendant) + "] >>");
    w.cmap = b.add_stream("/Type /CMap",
                          "begincmap 1 begincodespacerange <00> <7F> <8140> <FEFE> endcodespacerange endcmap");
    w.simple = b.add_standard_font("Helvetica");
    // The same dictionary serves the appearance streams, the page and the form's /DR, so F0 and F1
    // mean the same fonts everywhere.
    const std::string fonts = "<< /Font << /F0 " + ref(w.type0) + " /F1 " + ref(w.simple) + " >> >>";
    // Three single-byte letters shown in the two-byte font F0: this is the malformed case.
    const int malformed_ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources " + fonts,
                                          "/Tx BMC BT /F0 12 Tf 2 5 Td (ABC) Tj ET EMC");
    // The same text in F1, which takes one byte a code, so nothing is wrong with it.
    const int fine_ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources " + fonts,
                                     "/Tx BMC BT /F1 12 Tf 2 5 Td (ABC) Tj ET EMC");
    const std::string da = " /DA (/F1 12 Tf 0 g)";
    std::vector<int> widgets;
    // Each object is field and annotation in one, so its number is listed in both /Annots and
    // /Fields below.
    auto widget = [&](const std::string& entries) {
        widgets.push_back(b.add_object("<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] " + entries + " >>"));
    };
    widget("/FT /Tx /T (malformed) /V (ABC)" + da + " /AP << /N " + ref(malformed_ap) + " >>");
    widget("/FT /Tx /T (fine) /V (ABC)" + da + " /AP << /N " + ref(fine_ap) + " >>");
    // 8192 is 1 << 13, the password flag of a text field. The appearance is the malformed one, but
    // the field must be left alone.
    widget("/FT /Tx /T (password) /Ff 8192 /V (ABC)" + da + " /AP << /N " + ref(malformed_ap) + " >>");
    // The /F entry of /AA is a format action, so the displayed text may differ from /V. This field
    // is not counted as malformed either.
    widget("/FT /Tx /T (formatted) /AA << /F << /S /JavaScript /JS (1) >> >> /V (ABC)" + da + " /AP << /N " +
           ref(malformed_ap) + " >>");
    // A button with the malformed stream, to show that the field type is checked.
    widget("/FT /Btn /T (check) /V /Off /AP << /N " + ref(malformed_ap) + " >>");
    // The only widget without /AP, and so the one that SuppressionFollowsNeedAppearances expects
    // to be hidden.
    widget("/FT /Tx /T (no appearance) /V (XYZ)" + da);
    // An annotation that is not a widget. It keeps the inspected count at 6 although the page has
    // 7 annotations.
    const int link = b.add_object("<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>");
    std::string annots = "[";
    for (int n : widgets) annots += ref(n) + " ";
    annots += ref(link) + "]";
    eng::PdfBuilder::PageSpec page;
    page.width = 200;
    page.height = 100;
    page.annots = annots;
    page.resources = fonts;
    b.add_page(page);
    std::string fields = "[";
    for (int n : widgets) fields += ref(n) + " ";
    fields += "]";
    b.set_catalog_extra("/AcroForm << /Fields " + fields + " /DA (/Helv 0 Tf 0 g) /DR " + fonts +
                        (need_appearances ? " /NeedAppearances true" : "") + " >>");
    if (!b.write(path)) w.path.clear();
    return w;
}

class WidgetRepairTest : public ::testing::Test {
protected:
    void SetUp() override { PDFManager::init(); }
    // Runs even after a failed assertion, and before the fixture's folder is removed, so the file
    // is closed by then.
    void TearDown() override { PDFManager::close_document(); }
    TempDir dir;
};

TEST_F(WidgetRepairTest, CountsCharsByTheFontsCodespace) {
    const WidgetDoc w = write_widgets(dir.file("w.pdf"), false);
    ASSERT_FALSE(w.path.empty());
    eng::Document doc = eng::Document::open(w.path, "");
    ASSERT_TRUE(doc);
    // "ABC" splits into "AB" and a leftover "C", which still counts, so the result is 2 and not 1.
    EXPECT_EQ(wd::count_font_chars(doc.object(w.type0), "ABC"), 2u);   // Identity-H: two bytes a code
    EXPECT_EQ(wd::count_font_chars(doc.object(w.simple), "ABC"), 3u);  // simple font: one byte a code
    EXPECT_EQ(wd::count_font_chars(doc.object(w.type0), ""), 0u);
}

TEST_F(WidgetRepairTest, RepairsOnlyMalformedTextFields) {
    const WidgetDoc w = write_widgets(dir.file("w.pdf"), false);
    ASSERT_FALSE(w.path.empty());
    ASSERT_EQ(PDFManager::load_document(w.path, ""), 0);
    LogCapture log;
    // Loaded without repair, so that the explicit call below finds the appearance still malformed.
    const eng::Page* page = PDFManager::load_page(0, false);
    ASSERT_NE(page, nullptr);
    const auto counts = quarnel::base::repair_malformed_widget_appearances(page, 1);
    EXPECT_EQ(counts.inspected, 6);
    EXPECT_EQ(counts.malformed, 1);
    // The one malformed field is tried once. Either outcome is accepted here, and the second pass
    // below adapts to it.
    EXPECT_EQ(counts.repaired + counts.failed, 1);
    const auto detected = log.matching("Malformed widget appearance detected.");
    ASSERT_EQ(detected.size(), 1u);
    // "page=1" is the number passed to the repair call, not the index 0 given to load_page. Three
    // bytes against two decoded characters is the mismatch being reported.
    EXPECT_NE(detected[0].find("page=1, annot=0, font=F0, encoding=Identity-H, bytes=3, cmap_chars=2"),
              std::string::npos);
    EXPECT_EQ(log.matching("Widget appearance repair completed.").size(), 1u);

    // A second pass sees a repaired appearance as fine, or the same malformed one again.
    const auto again = quarnel::base::repair_malformed_widget_appearances(page, 1);
    EXPECT_EQ(again.inspected, 6);
    EXPECT_EQ(again.malformed, counts.repaired == 1 ? 0 : 1);

    // Loading with repair does the same work on the way.
    PDFManager::close_page();
    ASSERT_NE(PDFManager::load_page(0, true), nullptr);
}

TEST_F(WidgetRepairTest, PagesWithoutWidgets) {
    const std::string path = dir.file("plain.pdf");
    ASSERT_TRUE(write_single_page(path, "0 0 1 rg 0 0 10 10 re f"));
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    const eng::Page* page = PDFManager::load_page(0, false);
    ASSERT_NE(page, nullptr);
    LogCapture log;
    const auto counts = quarnel::base::repair_malformed_widget_appearances(page, 1);
    EXPECT_EQ(counts.inspected + counts.malformed + counts.repaired + counts.failed, 0);
    EXPECT_TRUE(quarnel::base::repair_malformed_widget_appearances(nullptr, 1).inspected == 0);
    // Expecting 0 lines lets matching() return after its first look instead of waiting for one to
    // arrive.
    EXPECT_TRUE(log.matching("Widget appearance", 0).empty());
    quarnel::base::ScopedSyntheticWidgetSuppression none(page);
    EXPECT_FALSE(none.active());
}

TEST_F(WidgetRepairTest, SuppressionFollowsNeedAppearances) {
    for (bool need : {false, true}) {
        SCOPED_TRACE(need);
        const WidgetDoc w = write_widgets(dir.file(need ? "need.pdf" : "noneed.pdf"), need);
        ASSERT_EQ(PDFManager::load_document(w.path, ""), 0);
        const eng::Page* page = PDFManager::load_page(0, false);
        ASSERT_NE(page, nullptr);
        // Declared inside the loop, so it ends before the next round loads another document.
        quarnel::base::ScopedSyntheticWidgetSuppression suppression(page, PDFManager::get_document());
        EXPECT_EQ(suppression.active(), !need);
        EXPECT_EQ(suppression.hidden_count(), need ? 0u : 1u);
        eng::RenderOptions options;
        // Starts as the opposite of the expected value, so apply() must write the option in both
        // rounds: from false to true without NeedAppearances, and from true to false with it.
        options.hide_widgets_without_appearance = need;
        suppression.apply(options);
        EXPECT_EQ(options.hide_widgets_without_appearance, !need);
        // Rendering with widgets works either way.
        EXPECT_FALSE(PDFManager::render_page_image(100, 50, false).empty());
    }
}

}  // namespace
