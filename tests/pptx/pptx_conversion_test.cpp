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
