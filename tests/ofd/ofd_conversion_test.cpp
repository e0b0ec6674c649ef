// Whole conversions to OFD of documents the tests write: the package is a sound archive whose
// parts parse, whose ids are unique and whose references resolve, with the source's pages and
// page sizes and the text where the source has it.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "fixtures.h"
#include "formats/ofd/ofd.h"
#include "formats/quarnel_conversion.h"
#include "formats/text/txt.h"
#include "model/page_model.h"
#include "ofd_test_support.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

constexpr double kMm = 25.4 / 72.0;

class OfdConversionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    qel_test::TempFolder dir{"qel_ofd_"};

    fs::path in(const char* name) const { return dir.path / name; }
    int convert(const fs::path& input, const fs::path& output, const char* pages = "") const {
        ConvertOptions o;
        std::snprintf(o.page_ranges, sizeof o.page_ranges, "%s", pages);
        return QELPDFConversion::StartPDFToOfd(input.c_str(), "", output.c_str(), o, nullptr);
    }
};

// The words pdftotext finds on a page with their boxes (points, y down).
struct Word {
    std::string text;
    double x0, y0, x1, y1;
};
std::vector<Word> source_words(const fs::path& pdf, const fs::path& scratch) {
    const fs::path html = scratch / "words.html";
    const std::string cmd = "pdftotext -bbox \"" + pdf.string() + "\" \"" + html.string() + "\" 2>/dev/null";
    std::vector<Word> out;
    if (std::system(cmd.c_str()) != 0) return out;
    pugi::xml_document doc;
    std::ifstream f(html);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // pdftotext writes XHTML with a doctype; parse from the <html> element.
    const auto at = all.find("<html");
    if (at == std::string::npos || !doc.load_string(all.c_str() + at)) return out;
    for (pugi::xpath_node w : doc.select_nodes("//word")) {
        pugi::xml_node n = w.node();
        out.push_back({n.child_value(), n.attribute("xMin").as_double(), n.attribute("yMin").as_double(),
                       n.attribute("xMax").as_double(), n.attribute("yMax").as_double()});
    }
    return out;
}

void expect_sound_package(const fs::path& ofd, const ofd_test::Package& p) {
    ASSERT_TRUE(p.opened) << ofd;
    const std::string cmd = "unzip -tq \"" + ofd.string() + "\" >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "unzip -t failed on " << ofd;
    EXPECT_TRUE(p.parse_errors.empty()) << p.parse_errors.front();
    EXPECT_TRUE(p.duplicate_ids().empty()) << "duplicate id " << p.duplicate_ids().front();
    EXPECT_TRUE(p.broken_refs.empty()) << p.broken_refs.front();
    ASSERT_FALSE(p.declared_ids.empty());
    EXPECT_GE(p.max_unit_id, *p.declared_ids.rbegin());
    // The entry file is the archive's last entry, every other part sorted before it.
    EXPECT_EQ(p.entries.back().name, "OFD.xml");
}

}  // namespace

TEST_F(OfdConversionTest, TextPictureAndRotatedLine) {
    ASSERT_TRUE(ofd_test::write_text_and_rotated_pdf(in("text.pdf").string(), true));
    const fs::path out = dir.path / "text.ofd";
    ASSERT_EQ(convert(in("text.pdf"), out), 0);
    const ofd_test::Package p = ofd_test::read_package(out);
    expect_sound_package(out, p);

    ASSERT_EQ(p.page_boxes.size(), 1u);
    EXPECT_NEAR(p.page_boxes[0].w, 595 * kMm, 0.01);
    EXPECT_NEAR(p.page_boxes[0].h, 842 * kMm, 0.01);
    // The kept page picture and the picture of the page.
    EXPECT_GE(p.media.size(), 2u);

    // Every word of the source lies within 1 mm of the text object that carries it.
    const std::vector<Word> words = source_words(in("text.pdf"), dir.path);
    ASSERT_FALSE(words.empty());
    for (const char* first : {"Quarterly", "Revenue"}) {
        const Word* w = nullptr;
        for (const Word& k : words) {
            if (k.text == first) w = &k;
        }
        ASSERT_NE(w, nullptr) << first;
        const ofd_test::TextItem* t = nullptr;
        for (const auto& k : p.texts) {
            if (k.text.rfind(first, 0) == 0) t = &k;
        }
        ASSERT_NE(t, nullptr) << first;
        EXPECT_TRUE(t->ctm.empty());
        EXPECT_NEAR(t->boundary.x, w->x0 * kMm, 1.0) << first;
        EXPECT_NEAR(t->boundary.y, w->y0 * kMm, 1.0) << first;
        // Hidden text layer over the kept page: drawn with a transparent fill.
        EXPECT_GE(t->draw_param, 2);
    }

    // The line turned 90 degrees counter-clockwise reads upwards: its transform maps the
    // writing direction (1, 0) onto (0, -1) on the page.
    const ofd_test::TextItem* rotated = nullptr;
    for (const auto& k : p.texts) {
        if (k.text == "Rotated upward caption") rotated = &k;
    }
    ASSERT_NE(rotated, nullptr);
    ASSERT_EQ(rotated->ctm.size(), 6u);
    EXPECT_NEAR(rotated->ctm[0], 0.0, 1e-6);
    EXPECT_NEAR(rotated->ctm[1], -1.0, 1e-6);
    EXPECT_NEAR(rotated->ctm[2], 1.0, 1e-6);
    EXPECT_NEAR(rotated->ctm[3], 0.0, 1e-6);
    // Its first glyph starts at the source origin (300, 842 - 200) within 1 mm.
    const double ox = rotated->boundary.x + rotated->x, oy = rotated->boundary.y + rotated->y;
    EXPECT_NEAR(ox, 300 * kMm, 1.0);
    EXPECT_NEAR(oy, (842 - 200) * kMm, 1.0);
}

TEST_F(OfdConversionTest, TablesAndLongDocuments) {
    ASSERT_TRUE(qel_fixtures::write_merged_header_table_pdf(in("table.pdf").string()));
    ASSERT_TRUE(qel_fixtures::write_long_pdf(in("long.pdf").string(), 3));
    struct Case {
        const char* input;
        const char* pages;
        std::size_t page_count;
        double w, h;
    };
    const fs::path t03 = fs::path(QEL_TEST_DATA_DIR) / "t03_table_ruled.pdf";
    for (const Case& k : {Case{"table.pdf", "", 1, 612, 792}, Case{"long.pdf", "", 3, 612, 792},
                          Case{"long.pdf", "3,1", 2, 612, 792}}) {
        const fs::path out = dir.path / (std::string(k.input) + ".ofd");
        ASSERT_EQ(convert(in(k.input), out, k.pages), 0) << k.input;
        const ofd_test::Package p = ofd_test::read_package(out);
        expect_sound_package(out, p);
        ASSERT_EQ(p.page_boxes.size(), k.page_count) << k.input;
        for (const auto& b : p.page_boxes) {
            EXPECT_NEAR(b.w, k.w * kMm, 0.01);
            EXPECT_NEAR(b.h, k.h * kMm, 0.01);
        }
        fs::remove(out);
    }
    const fs::path out = dir.path / "t03.ofd";
    ASSERT_EQ(convert(t03, out), 0);
    const ofd_test::Package p = ofd_test::read_package(out);
    expect_sound_package(out, p);
    std::string all;
    for (const auto& t : p.texts) all += t.text + " ";
    EXPECT_NE(all.find("Quarterly Freight Volumes"), std::string::npos);
}

// 150 pictures on one page: far more images than the first range of image ids holds.
TEST_F(OfdConversionTest, ManyImagesKeepTheirIdsApart) {
    ASSERT_TRUE(ofd_test::write_many_images_pdf(in("images.pdf").string(), 150));
    const fs::path out = dir.path / "images.ofd";
    ASSERT_EQ(convert(in("images.pdf"), out), 0);
    const ofd_test::Package p = ofd_test::read_package(out);
    expect_sound_package(out, p);
    EXPECT_GE(p.media.size(), 151u);  // the kept page and every picture
    std::size_t image_objects = 0;
    for (const auto& f : p.page_files) {
        image_objects += p.xml.at(f).select_nodes("//ofd:ImageObject").size();
    }
    EXPECT_EQ(image_objects, p.media.size());
}

// A page selected twice gets its pictures twice, under distinct names.
TEST_F(OfdConversionTest, PageSelectedTwiceKeepsDistinctImages) {
    ASSERT_TRUE(ofd_test::write_text_and_rotated_pdf(in("pic.pdf").string(), true));
    const fs::path out = dir.path / "twice.ofd";
    ASSERT_EQ(convert(in("pic.pdf"), out, "1,1"), 0);
    const ofd_test::Package p = ofd_test::read_package(out);
    expect_sound_package(out, p);
    ASSERT_EQ(p.page_files.size(), 2u);
    std::size_t per_page[2] = {0, 0};
    std::set<std::string> used;
    for (std::size_t i = 0; i < 2; ++i) {
        for (pugi::xpath_node n : p.xml.at(p.page_files[i]).select_nodes("//ofd:ImageObject")) {
            ++per_page[i];
            used.insert(n.node().attribute("ResourceID").value());
        }
    }
    EXPECT_EQ(per_page[0], per_page[1]);
    EXPECT_EQ(used.size(), per_page[0] + per_page[1]);
}

TEST_F(OfdConversionTest, SplitWritesOnePackagePerPage) {
    ASSERT_TRUE(qel_fixtures::write_long_pdf(in("long.pdf").string(), 3));
    const fs::path outdir = dir.path / "split";
    fs::create_directories(outdir);
    ConvertOptions o;
    o.split_pages = true;
    ASSERT_EQ(QELPDFConversion::StartPDFToOfd(in("long.pdf").c_str(), "", (outdir / "x.ofd").c_str(), o, nullptr), 0);
    for (const char* name : {"long.ofd", "long(1).ofd", "long(2).ofd"}) {
        const ofd_test::Package p = ofd_test::read_package(outdir / name);
        expect_sound_package(outdir / name, p);
        EXPECT_EQ(p.page_boxes.size(), 1u) << name;
    }
}

// Stage 4 of the format on its own: a cancel, an unwritable folder and an empty document give
// their codes and leave no file.
TEST_F(OfdConversionTest, FailedOrCancelledSaveLeavesNothing) {
    ASSERT_TRUE(ofd_test::write_text_and_rotated_pdf(in("t.pdf").string(), false));
    const fs::path outdir = dir.path / "out";
    fs::create_directories(outdir);
    const fs::path target = outdir / "t.ofd";
    ConvertOptions o;
    auto run_stages = [&](quarnel::conversion::ofd::Ofd& ofd) {
        ASSERT_EQ(ofd.parse_document_original_data(), 0);
        ASSERT_EQ(ofd.process_pages(), 0);
        ASSERT_EQ(ofd.prepare_document_for_save(), 0);
    };
    {
        quarnel::conversion::ofd::Ofd ofd(in("t.pdf").string(), "", target.string(), InternalConvertOptions(o));
        run_stages(ofd);
        ofd.set_cancel([] { return true; });
        EXPECT_EQ(ofd.save_document(), 1);
        EXPECT_FALSE(fs::exists(target));
    }
    {
        quarnel::conversion::ofd::Ofd ofd(in("t.pdf").string(), "", target.string(), InternalConvertOptions(o));
        run_stages(ofd);
        fs::remove_all(outdir);
        std::ofstream(outdir) << "a file where the folder was";
        EXPECT_EQ(ofd.save_document(), 8);
        EXPECT_TRUE(fs::is_regular_file(outdir));
        fs::remove(outdir);
        fs::create_directories(outdir);
    }
    {
        quarnel::conversion::ofd::Ofd ofd(in("t.pdf").string(), "", target.string(), InternalConvertOptions(o));
        EXPECT_EQ(ofd.save_document(), 4);  // no page was read
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_TRUE(fs::is_empty(outdir));
}

// The OFD format keeps its pages as pictures, so its tables reach the package as text over the
// picture. The page builder itself draws analysed tables: the merged header of a ruled table
// becomes one cell of the grid, no line crossing it.
namespace {
// Plain text keeping its laid-out pages for the save (it writes each as it is laid out otherwise).
struct TxtKeepingPages : quarnel::conversion::Txt {
    using Txt::Txt;
    int take_laid_out_page(std::size_t) override { return 0; }
};
}  // namespace

TEST_F(OfdConversionTest, AnalysedTableBecomesAGridWithItsMergedCells) {
    ASSERT_TRUE(qel_fixtures::write_merged_header_table_pdf(in("merged.pdf").string()));
    ConvertOptions o;
    TxtKeepingPages txt(in("merged.pdf").string(), "", (dir.path / "m.txt").string(), InternalConvertOptions(o));
    ASSERT_EQ(txt.parse_document_original_data(), 0);
    ASSERT_EQ(txt.process_pages(), 0);
    ASSERT_EQ(txt.prepare_document_for_save(), 0);
    const olvan::common::Page& page = txt.get_document().pages.at(0);
    const olvan::common::TableObject* table = nullptr;
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const auto& object : column.objects) {
                if (object.get_table() != nullptr) table = object.get_table();
            }
        }
    }
    ASSERT_NE(table, nullptr);
    const olvan::common::Rect* merged = nullptr;
    for (const auto& [pos, rect] : table->cell_positions) {
        if (pos.end_col > pos.start_col) merged = &rect;
    }
    ASSERT_NE(merged, nullptr) << "the analysis found no merged cell";

    const fs::path out = dir.path / "grid.ofd";
    quarnel::conversion::ofd::ofd_marker marker(out.string(), InternalConvertOptions(o));
    marker.SetPageSize(static_cast<int>(page.width), static_cast<int>(page.height));
    marker.AppendPage(&page);
    ASSERT_EQ(marker.Save(), 0);
    const ofd_test::Package p = ofd_test::read_package(out);
    expect_sound_package(out, p);

    std::size_t vertical = 0, horizontal = 0;
    const double x0 = merged->left * kMm, x1 = merged->right * kMm, y0 = merged->top * kMm, y1 = merged->bottom * kMm;
    for (pugi::xpath_node n : p.xml.at(p.page_files[0]).select_nodes("//ofd:PathObject")) {
        std::string d = n.node().child_value("ofd:AbbreviatedData");
        for (char& c : d) {
            if (std::isalpha(static_cast<unsigned char>(c))) c = ' ';
        }
        const std::vector<double> v = ofd_test::parse_numbers(d.c_str());
        ASSERT_EQ(v.size(), 4u) << d;
        if (std::fabs(v[0] - v[2]) < 1e-6) {
            ++vertical;
            const bool inside = v[0] > x0 + 1.0 && v[0] < x1 - 1.0 && std::min(v[1], v[3]) < y1 - 1.0 &&
                                std::max(v[1], v[3]) > y0 + 1.0;
            EXPECT_FALSE(inside) << "a grid line crosses the merged cell: " << d;
        } else {
            ++horizontal;
        }
    }
    EXPECT_GE(vertical, static_cast<std::size_t>(table->rows * 2));
    EXPECT_GE(horizontal, static_cast<std::size_t>(table->cols * 2));
    std::string all;
    for (const auto& t : p.texts) all += t.text + " ";
    EXPECT_NE(all.find("Stock and price"), std::string::npos) << all;
}
