// Whole RTF conversions: LibreOffice reads every file written from a set of PDFs (text, ruled
// tables, lists, a picture, pages of different sizes and an empty page) and prints it with the
// source's pages and words; one file per page, cancelling, an unwritable output and two
// conversions at once.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../pptx/pptx_test_support.h"
#include "conversion/library_manager.h"
#include "file_text.h"
#include "fixtures.h"
#include "formats/quarnel_conversion.h"
#include "formats/rtf/rtf.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"
#include "reader_support.h"

namespace fs = std::filesystem;
using pptx_test::have_libreoffice;
using pptx_test::pdf_text;
using qel_test::page_sizes;
using qel_test::run;
using qel_test::word_bag;
using qel_test::word_f1;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

using qel_test::read_file;

// Three pages: Letter with a heading, a paragraph and a colour picture; A4 landscape with two
// paragraphs; a small empty page.
bool write_picture_document(const std::string& path) {
    namespace eng = quarnel::engine;
    eng::PdfBuilder b;
    const int regular = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    const int w = 160, h = 100;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(w * h * 3));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &samples[static_cast<std::size_t>((y * w + x) * 3)];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>(((x / 20 + y / 20) % 2) * 200);
        }
    }
    const int image = b.add_image(w, h, 3, samples);
    const std::string fonts =
        "/Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) + " 0 R >>";
    eng::PdfBuilder::PageSpec first;
    first.content = pdf_text("F2", 18, 72, 720, "Harbour survey results") +
                    pdf_text("F1", 11, 72, 690, "The divers measured every pier of the old harbour") +
                    pdf_text("F1", 11, 72, 676, "and marked the stones that need repair before winter.") +
                    "q 240 0 0 150 72 480 cm /Im1 Do Q\n" +
                    pdf_text("F1", 11, 72, 450, "Figure one shows the colour chart of the survey.");
    first.resources = "<< " + fonts + " /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>";
    b.add_page(first);
    eng::PdfBuilder::PageSpec second;
    second.width = 842;
    second.height = 595;
    second.content = pdf_text("F2", 16, 72, 520, "Landscape appendix") +
                     pdf_text("F1", 11, 72, 490, "Tide tables were copied from the harbour office records.") +
                     pdf_text("F1", 11, 72, 440, "Wind speeds stayed below storm level for the whole month.");
    second.resources = "<< " + fonts + " >>";
    b.add_page(second);
    eng::PdfBuilder::PageSpec third;
    third.width = 300;
    third.height = 400;
    b.add_page(third);
    return b.write(path);
}

ConvertOptions rtf_options(const char* ranges = "") {
    ConvertOptions o;
    o.include_images = true;
    o.include_annotations = true;
    std::strncpy(o.page_ranges, ranges, sizeof o.page_ranges - 1);
    return o;
}

class RtfConversion : public ::testing::Test {
protected:
    void SetUp() override {
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        picture_pdf = folder.path / "harbour.pdf";
        ASSERT_TRUE(write_picture_document(picture_pdf.string()));
    }
    int convert(const fs::path& pdf, const fs::path& out, const ConvertOptions& o) {
        return QELPDFConversion::StartPDFToRtf(pdf.c_str(), "", out.c_str(), o, nullptr);
    }

    qel_test::TempFolder folder{"qel_rtf_conv_"};
    fs::path picture_pdf;
};

}  // namespace

TEST_F(RtfConversion, LibreOfficePrintsTheSourcePagesAndWords) {
    const fs::path data(QEL_TEST_DATA_DIR);
    const std::vector<fs::path> sources = {data / "t03_table_ruled.pdf", data / "t02_lists.pdf",
                                           data / "t01_headings.pdf", picture_pdf};
    const fs::path rtf_dir = folder.path / "rtf";
    fs::create_directories(rtf_dir);
    std::vector<fs::path> written;
    for (const fs::path& pdf : sources) {
        const fs::path out = rtf_dir / (pdf.stem().string() + ".rtf");
        ASSERT_EQ(convert(pdf, out, rtf_options()), 0) << pdf;
        ASSERT_TRUE(fs::exists(out)) << out;
        written.push_back(out);
    }
    const std::string rtf = read_file(rtf_dir / "harbour.rtf");
    EXPECT_NE(rtf.find("\\pngblip"), std::string::npos);
    EXPECT_NE(read_file(rtf_dir / "t03_table_ruled.rtf").find("\\clvmgf"), std::string::npos);

    // t01 is set in Liberation Sans (title 26 pt, bold headings 16, 13 and 12 pt) and Liberation
    // Serif (body 11 pt): its runs name the families those clones stand for, at their own sizes.
    {
        const std::string t01 = read_file(rtf_dir / "t01_headings.rtf");
        std::map<std::string, std::string> fonts;  // number -> family
        const std::regex entry(R"(\{\\f(\d+)\\fnil\\fcharset\d+\\cpg\d+ ([^}]*)\})");
        const std::size_t table_end = t01.find("}}");
        for (std::sregex_iterator it(t01.begin(), t01.begin() + static_cast<std::ptrdiff_t>(table_end + 1), entry), end;
             it != end; ++it) {
            fonts[(*it)[1]] = (*it)[2];
        }
        const std::regex run(R"(\{\\f(\d+)\\fs(\d+)\\charscalex\d+\\expndtw-?\d+(\\b0?)\\i0? ([^}]{0,40}))");
        struct Want {
            const char* text;
            const char* family;
            const char* half_points;
        };
        const Want wants[] = {{"Harbour Operations Review", "Arial", "52"},
                              {"Overview", "Arial", "32"},
                              {"Before share confirmed", "Times New Roman", "22"}};
        std::map<std::string, int> sizes;
        std::vector<std::string> found(std::size(wants));
        for (std::sregex_iterator it(t01.begin(), t01.end(), run), end; it != end; ++it) {
            const std::string text = (*it)[4];
            ++sizes[(*it)[2]];
            for (std::size_t w = 0; w < std::size(wants); ++w) {
                if (found[w].empty() && text.find(wants[w].text) != std::string::npos) {
                    found[w] = fonts[(*it)[1]] + "/" + std::string((*it)[2]);
                }
            }
        }
        for (std::size_t w = 0; w < std::size(wants); ++w) {
            EXPECT_EQ(found[w], std::string(wants[w].family) + "/" + wants[w].half_points) << wants[w].text;
        }
        ASSERT_FALSE(sizes.empty());
        for (const auto& [half_points, n] : sizes) {
            EXPECT_TRUE(half_points == "52" || half_points == "32" || half_points == "26" || half_points == "24" ||
                        half_points == "22")
                << "a run at " << half_points << " half-points, which no source size gives";
        }
    }

    if (!have_libreoffice()) GTEST_SKIP() << "LibreOffice or poppler-utils not installed";
    const fs::path pdf_dir = folder.path / "pdf";
    qel_test::libreoffice_to_pdf(written, folder.path);

    for (const fs::path& source : sources) {
        const fs::path printed = pdf_dir / (source.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(printed)) << "LibreOffice did not read " << source.stem();
        const auto want = page_sizes(source);
        const auto got = page_sizes(printed);
        ASSERT_EQ(got.size(), want.size()) << source.stem();
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].first, want[i].first, 1.0) << source.stem() << " page " << i + 1;
            EXPECT_NEAR(got[i].second, want[i].second, 1.0) << source.stem() << " page " << i + 1;
        }
        std::string diff;
        const double f1 = word_f1(word_bag(source), word_bag(printed), diff);
        EXPECT_GE(f1, 0.97) << source.stem() << ":" << diff;
    }
    std::string images;
    run("pdfimages -list '" + (pdf_dir / "harbour.pdf").string() + "'", &images);
    EXPECT_NE(images.find(" image "), std::string::npos) << "the picture was not printed";
}

// A slide whose canvas and title bar become one page-wide picture: the text boxes stay above it
// when LibreOffice prints the file, so the body lines are seen, not only the bar.
TEST_F(RtfConversion, SlideTextStaysAboveThePagePicture) {
    const fs::path slide = folder.path / "slide.pdf";
    ASSERT_TRUE(qel_fixtures::write_slide_pdf(slide.string()));
    const fs::path out = folder.path / "slide.rtf";
    ASSERT_EQ(convert(slide, out, rtf_options()), 0);
    ASSERT_NE(read_file(out).find("\\pngblip"), std::string::npos) << "no picture written";
    if (!have_libreoffice()) GTEST_SKIP() << "LibreOffice or poppler-utils not installed";
    qel_test::libreoffice_to_pdf({out}, folder.path);
    const fs::path printed = folder.path / "pdf" / "slide.pdf";
    ASSERT_TRUE(fs::exists(printed));
    // At 72 dots per inch one pixel is one point.
    ASSERT_EQ(run("pdftoppm -r 72 -gray -png -singlefile '" + printed.string() + "' '" +
                  (folder.path / "slide").string() + "'"),
              0);
    const cv::Mat page = cv::imread((folder.path / "slide.png").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty());
    ASSERT_GE(page.rows, 150);
    ASSERT_GE(page.cols, 300);
    // The dark bar across the top is printed ...
    EXPECT_GT(cv::countNonZero(page(cv::Rect(150, 5, 150, 15)) < 100), 150 * 15 / 2);
    // ... and so are the two black body lines (tops 72 and 92 points, from x 24) below it.
    const int ink = cv::countNonZero(page(cv::Rect(20, 65, 260, 45)) < 100);
    EXPECT_GT(ink, 400) << "the body text is hidden";
}

TEST_F(RtfConversion, SplitCancelUnwritableAndThreads) {
    // One file per page, named after the input: harbour.rtf, harbour(1).rtf, harbour(2).rtf,
    // each one section without a section break.
    const fs::path split_dir = folder.path / "split";
    fs::create_directories(split_dir);
    ConvertOptions split = rtf_options();
    split.split_pages = true;
    ASSERT_EQ(convert(picture_pdf, split_dir / "out.rtf", split), 0);
    for (const char* name : {"harbour.rtf", "harbour(1).rtf", "harbour(2).rtf"}) {
        const std::string text = read_file(split_dir / name);
        EXPECT_EQ(text.find("\\sect\\sectd"), std::string::npos) << name;
        EXPECT_NE(text.find("\\sectd\\sbkpage"), std::string::npos) << name;
    }
    EXPECT_NE(read_file(split_dir / "harbour(1).rtf").find("\\pgwsxn16840\\pghsxn11900"), std::string::npos);

    // The same page twice is written twice, each time with its own picture.
    const fs::path twice = folder.path / "twice.rtf";
    ASSERT_EQ(convert(picture_pdf, twice, rtf_options("1,1")), 0);
    const std::string twice_text = read_file(twice);
    EXPECT_NE(twice_text.find("\\sect\\sectd"), std::string::npos);
    std::size_t blips = 0;
    for (std::size_t at = twice_text.find("\\pngblip"); at != std::string::npos;
         at = twice_text.find("\\pngblip", at + 1)) {
        ++blips;
    }
    EXPECT_EQ(blips, 2u);

    // Cancelled in the save stage: code 1 and no file.
    {
        const fs::path out = folder.path / "cancelled.rtf";
        quarnel::conversion::rtf::Rtf rtf(picture_pdf.string(), "", out.string(),
                                          InternalConvertOptions(rtf_options()));
        ASSERT_EQ(rtf.parse_document_original_data(), 0);
        ASSERT_EQ(rtf.process_pages(), 0);
        ASSERT_EQ(rtf.prepare_document_for_save(), 0);
        rtf.set_cancel([] { return true; });
        EXPECT_EQ(rtf.save_document(), 1);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(rtf.get_written_files().empty());
    }
    // An output that cannot be written (the file system takes its name, but not the name of
    // the file it is written under before it is complete): code 8 and nothing left behind, in
    // both modes.
    const fs::path unwritable_dir = folder.path / "unwritable";
    fs::create_directories(unwritable_dir);
    EXPECT_EQ(convert(picture_pdf, unwritable_dir / (std::string(250, 'n') + ".rtf"), rtf_options()), 8);
    ConvertOptions split_long = split;
    const fs::path long_input = folder.path / (std::string(250, 'h') + ".pdf");
    fs::copy_file(picture_pdf, long_input);
    EXPECT_EQ(convert(long_input, unwritable_dir / "x.rtf", split_long), 8);
    EXPECT_TRUE(fs::is_empty(unwritable_dir));

    // Two conversions at once give the same files as one after the other.
    const fs::path data(QEL_TEST_DATA_DIR);
    const fs::path inputs[2] = {data / "t03_table_ruled.pdf", picture_pdf};
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path out = folder.path / ("alone" + std::to_string(i) + ".rtf");
        ASSERT_EQ(convert(inputs[i], out, rtf_options()), 0);
        alone[i] = read_file(out);
    }
    for (int round = 0; round < 3; ++round) {
        int codes[2] = {-1, -1};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                const fs::path out =
                    folder.path / ("together" + std::to_string(round) + "_" + std::to_string(i) + ".rtf");
                codes[i] = convert(inputs[i], out, rtf_options());
            });
        }
        for (auto& t : threads) t.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(codes[i], 0);
            EXPECT_EQ(read_file(folder.path / ("together" + std::to_string(round) + "_" + std::to_string(i) + ".rtf")),
                      alone[i])
                << "round " << round << " input " << i;
        }
    }
}
