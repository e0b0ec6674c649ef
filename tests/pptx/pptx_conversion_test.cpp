// Whole PowerPoint conversions: LibreOffice reads every package written from a set of PDFs
// (text, ruled tables, lists, a picture) and prints it with the source's pages, page sizes and
// words; the ruled tables keep their grids and merges; every part has a content type and every
// relationship a target. Then one file per page, a page converted twice, cancelling and an
// output that cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "formats/pptx/pptx.h"
#include "formats/quarnel_conversion.h"
#include "pptx_test_support.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::conversion::QELPDFConversion;
using namespace pptx_test;

namespace {

ConvertOptions ppt_options(const char* ranges = "") {
    ConvertOptions o;
    o.include_images = true;
    o.include_annotations = true;
    std::strncpy(o.page_ranges, ranges, sizeof o.page_ranges - 1);
    return o;
}

class PptxConversion : public ::testing::Test {
protected:
    void SetUp() override {
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        picture_pdf = folder.path / "lighthouse.pdf";
        ASSERT_TRUE(write_picture_pdf(picture_pdf.string()));
    }
    int convert(const fs::path& pdf, const fs::path& out, const ConvertOptions& o) {
        return QELPDFConversion::StartPDFToPpt(pdf.c_str(), "", out.c_str(), o, nullptr);
    }

    qel_test::TempFolder folder{"qel_pptx_conv_"};
    fs::path picture_pdf;
};

// Rows and columns of a table: (a:tr count, a:gridCol count).
std::pair<std::size_t, std::size_t> table_shape(pugi::xml_node tbl) {
    std::size_t rows = 0, cols = 0;
    for (pugi::xml_node tr : tbl.children("a:tr")) {
        (void)tr;
        ++rows;
    }
    for (pugi::xml_node col : tbl.child("a:tblGrid").children("a:gridCol")) {
        (void)col;
        ++cols;
    }
    return {rows, cols};
}

}  // namespace

TEST_F(PptxConversion, LibreOfficePrintsTheSourcePagesAndWords) {
    const fs::path data(QEL_TEST_DATA_DIR);
    const std::vector<fs::path> sources = {data / "t01_headings.pdf", data / "t03_table_ruled.pdf",
                                           data / "t02_lists.pdf", picture_pdf};
    const fs::path out_dir = folder.path / "pptx";
    fs::create_directories(out_dir);
    std::vector<fs::path> written;
    for (const fs::path& pdf : sources) {
        const fs::path out = out_dir / (pdf.stem().string() + ".pptx");
        ASSERT_EQ(convert(pdf, out, ppt_options()), 0) << pdf;
        ASSERT_TRUE(fs::exists(out)) << out;
        const Package package(out);
        EXPECT_EQ(package.problems(), std::vector<std::string>{}) << out;
        written.push_back(out);
    }

    // The ruled tables: a 6 x 5 grid whose full-width row spans all five columns, and a 4 x 3
    // grid with a cell merged over two rows.
    {
        const Package package(out_dir / "t03_table_ruled.pptx");
        pugi::xml_document slide = package.xml("ppt/slides/slide1.xml");
        std::vector<std::pair<std::size_t, std::size_t>> shapes;
        pugi::xml_node wide, merged;
        for (pugi::xpath_node t : slide.select_nodes("//a:tbl")) {
            shapes.push_back(table_shape(t.node()));
            if (shapes.back() == std::make_pair<std::size_t, std::size_t>(6, 5)) wide = t.node();
            if (shapes.back() == std::make_pair<std::size_t, std::size_t>(4, 3)) merged = t.node();
        }
        ASSERT_TRUE(wide) << "no 6 x 5 table among " << shapes.size();
        ASSERT_TRUE(merged) << "no 4 x 3 table among " << shapes.size();
        EXPECT_TRUE(wide.select_node(".//a:tc[@gridSpan='5']"));
        EXPECT_EQ(wide.select_nodes(".//a:tc[@hMerge='1']").size(), 4u);
        EXPECT_TRUE(merged.select_node(".//a:tc[@rowSpan='2']"));
        EXPECT_EQ(merged.select_nodes(".//a:tc[@vMerge='1']").size(), 1u);
        for (pugi::xml_node tbl : {wide, merged}) {
            const auto [rows, cols] = table_shape(tbl);
            for (pugi::xml_node tr : tbl.children("a:tr")) {
                std::size_t cells = 0;
                for (pugi::xml_node tc : tr.children("a:tc")) {
                    (void)tc;
                    ++cells;
                }
                EXPECT_EQ(cells, cols);
            }
            (void)rows;
        }
    }
    // The picture is a PNG in the package and on the slide.
    {
        const Package package(out_dir / "lighthouse.pptx");
        EXPECT_TRUE(package.has("ppt/media/image1_1.png"));
        EXPECT_EQ(package.parts.at("ppt/media/image1_1.png").substr(1, 3), "PNG");
        EXPECT_EQ(package.xml("ppt/slides/slide1.xml").select_nodes("//p:pic").size(), 1u);
    }

    if (!have_libreoffice()) GTEST_SKIP() << "LibreOffice or poppler-utils not installed";
    libreoffice_to_pdf(written, folder.path);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const fs::path pdf = folder.path / "pdf" / (written[i].stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << "LibreOffice did not print " << written[i];
        const auto source_sizes = page_sizes(sources[i]);
        const auto printed_sizes = page_sizes(pdf);
        ASSERT_EQ(printed_sizes.size(), source_sizes.size()) << written[i];
        for (std::size_t p = 0; p < source_sizes.size(); ++p) {
            EXPECT_NEAR(printed_sizes[p].first, source_sizes[p].first, 1.0) << written[i] << " page " << p + 1;
            EXPECT_NEAR(printed_sizes[p].second, source_sizes[p].second, 1.0) << written[i] << " page " << p + 1;
        }
        std::string diff;
        const double f1 = word_f1(word_bag(sources[i]), word_bag(pdf), diff);
        EXPECT_GE(f1, 0.97) << written[i] << ":" << diff;
    }
}

TEST_F(PptxConversion, SplitPagesTwiceCancelAndUnwritable) {
    // One file per page, named after the input, each with its own page's slide size.
    const fs::path atlas_pdf = folder.path / "atlas.pdf";
    ASSERT_TRUE(write_picture_pdf(atlas_pdf.string(), 2));
    const fs::path split_dir = folder.path / "split";
    fs::create_directories(split_dir);
    ConvertOptions split = ppt_options();
    split.split_pages = true;
    ASSERT_EQ(convert(atlas_pdf, split_dir / "deck.pptx", split), 0);
    for (const char* name : {"atlas.pptx", "atlas(1).pptx"}) {
        const Package package(split_dir / name);
        EXPECT_EQ(package.problems(), std::vector<std::string>{}) << name;
        EXPECT_TRUE(package.has("ppt/slides/slide1.xml")) << name;
        EXPECT_FALSE(package.has("ppt/slides/slide2.xml")) << name;
    }
    EXPECT_FALSE(fs::exists(split_dir / "deck.pptx"));

    // The same page twice: two slides, each with a picture of its own name.
    const fs::path twice = folder.path / "twice.pptx";
    ASSERT_EQ(convert(picture_pdf, twice, ppt_options("1,1")), 0);
    {
        const Package package(twice);
        EXPECT_EQ(package.problems(), std::vector<std::string>{});
        EXPECT_TRUE(package.has("ppt/media/image1_1.png"));
        EXPECT_TRUE(package.has("ppt/media/image2_1.png"));
    }

    // Cancelled in the save stage: code 1 and no file.
    {
        const fs::path out = folder.path / "cancelled.pptx";
        quarnel::conversion::ppt::Pptx pptx(picture_pdf.string(), "", out.string(),
                                            InternalConvertOptions(ppt_options()));
        ASSERT_EQ(pptx.parse_document_original_data(), 0);
        ASSERT_EQ(pptx.process_pages(), 0);
        ASSERT_EQ(pptx.prepare_document_for_save(), 0);
        pptx.set_cancel([] { return true; });
        EXPECT_EQ(pptx.save_document(), 1);
        EXPECT_FALSE(fs::exists(out));
    }
    // An output that cannot be written (its temporary name is too long for the file system):
    // code 8 and nothing left behind, in both modes.
    const fs::path unwritable_dir = folder.path / "unwritable";
    fs::create_directories(unwritable_dir);
    EXPECT_EQ(convert(picture_pdf, unwritable_dir / (std::string(248, 'n') + ".pptx"), ppt_options()), 8);
    const fs::path long_input = folder.path / (std::string(248, 'h') + ".pdf");
    fs::copy_file(atlas_pdf, long_input);
    EXPECT_EQ(convert(long_input, unwritable_dir / "x.pptx", split), 8);
    EXPECT_TRUE(fs::is_empty(unwritable_dir));
}

namespace {

// The format with its pages put in by the test, one by one as if each were read and laid out.
class PptxUnderTest : public quarnel::conversion::ppt::Pptx {
public:
    PptxUnderTest(const fs::path& output, const std::vector<int>& selected)
        : Pptx("/nonexistent/report.pdf", "", output.string(), InternalConvertOptions(ppt_options())) {
        selected_pages = selected;
        running = true;
    }
    void read_and_lay_out(olvan::common::Page page) {
        document.pages.push_back(std::move(page));
        ASSERT_EQ(take_laid_out_page(document.pages.size() - 1), 0);
    }
    std::size_t written_early() const { return pages_written_early; }
};

// Page `number` (1-based) with one line; `link_to` (1-based, 0 none) is the page its run jumps to.
olvan::common::Page linking_page(int number, int link_to) {
    using namespace olvan::common;
    Page page;
    page.page_index = number;
    page.width = 612;
    page.height = 792;
    PageObject block(kParagraph, Rect{72, 72, 400, 90}, 0.9f);
    TextLine line;
    line.bbox = block.rect;
    TextSpan span;
    span.text = "Page " + std::to_string(number);
    span.bbox = block.rect;
    if (link_to > 0) {
        span.style.internal_link = true;
        span.style.link_anchor = "_bookmark_" + std::to_string(link_to - 1) + "_72_700";
    }
    line.spans.push_back(span);
    block.get_text()->lines.push_back(line);
    Section section;
    section.columns.emplace_back();
    section.columns.back().objects.push_back(std::move(block));
    page.sections.push_back(std::move(section));
    return page;
}

// The slide each slide's page link jumps to ("" without one), slide by slide.
std::vector<std::string> slide_jumps(const fs::path& package) {
    Package p(package);
    std::vector<std::string> jumps;
    for (int n = 1; p.parts.count("ppt/slides/slide" + std::to_string(n) + ".xml") != 0; ++n) {
        const std::string rels = p.parts["ppt/slides/_rels/slide" + std::to_string(n) + ".xml.rels"];
        const std::size_t at = rels.find("/slide\" Target=\"");
        jumps.push_back(at == std::string::npos ? "" : rels.substr(at + 16, rels.find('"', at + 16) - at - 16));
    }
    return jumps;
}

}  // namespace

// Each page becomes its slide as soon as it is laid out, until a page links to a selected page
// not read yet: that page's slide number is known only once every page is read (a page that
// cannot be read is left out and the slides after it move up), so from there the pages wait for
// the save. Every link jumps to the slide its page has in the package.
TEST_F(PptxConversion, PagesBecomeSlidesAsTheyAreLaidOutUntilALinkPointsAhead) {
    struct Case {
        const char* name;
        std::vector<int> links;     // page i + 1 links to links[i] (0 none)
        std::vector<int> readable;  // the pages read (1-based), of the selected 1..4
        std::size_t written_early;
        std::vector<std::string> jumps;
    };
    const Case cases[] = {
        {"no links", {0, 0, 0, 0}, {1, 2, 3, 4}, 4, {"", "", "", ""}},
        {"links back", {0, 1, 2, 1}, {1, 2, 3, 4}, 4, {"", "slide1.xml", "slide2.xml", "slide1.xml"}},
        {"a link ahead", {0, 4, 1, 0}, {1, 2, 3, 4}, 1, {"", "slide4.xml", "slide1.xml", ""}},
        // Page 3 cannot be read: page 4 is the third slide, and the link of page 2 jumps there.
        {"ahead past a page left out", {0, 4, 0, 1}, {1, 2, 4}, 1, {"", "slide3.xml", "slide1.xml"}},
    };
    for (const Case& c : cases) {
        const fs::path out = folder.path / (std::string(c.name) + ".pptx");
        PptxUnderTest ppt(out, {0, 1, 2, 3});
        for (const int number : c.readable) ppt.read_and_lay_out(linking_page(number, c.links[number - 1]));
        EXPECT_EQ(ppt.written_early(), c.written_early) << c.name;
        ASSERT_EQ(ppt.save_document(), 0) << c.name;
        EXPECT_EQ(slide_jumps(out), c.jumps) << c.name;
    }
}
