// Pictures and text keep the page's paint order in Word: a picture painted over a line of text
// hides it, a picture painted before a line lies under it.

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../pdf/document_test_support.h"
#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;

namespace {

// A column of body text with two grey pictures across it: the upper one painted after the
// lines it covers, the lower one before the lines printed over it.
bool write_layered_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::vector<std::uint8_t> samples(16 * 16 * 3, 150);
    const int grey = b.add_image(16, 16, 3, samples);
    auto lines = [](int first, int count) {
        std::string c;
        for (int i = first; i < first + count; ++i) {
            c += "BT /F1 11 Tf 72 " + std::to_string(720 - 16 * i) + " Td (Line " + std::to_string(i + 1) +
                 " of the body text that runs across the column of the page.) Tj ET\n";
        }
        return c;
    };
    std::string c = lines(0, 8);
    c += "q 300 0 0 36 66 " + std::to_string(720 - 16 * 4 - 6) + " cm /Im1 Do Q\n";   // over lines 4 and 5
    c += "q 300 0 0 36 66 " + std::to_string(720 - 16 * 12 - 6) + " cm /Im1 Do Q\n";  // under lines 12 and 13
    c += lines(8, 10);
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources =
        "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(grey) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// The darkest grey level inside a box given in points (top-down) of a page image.
double darkest_in(const cv::Mat& page, double ppp, double x0, double y0, double x1, double y1) {
    const cv::Rect box(static_cast<int>(x0 * ppp), static_cast<int>(y0 * ppp), static_cast<int>((x1 - x0) * ppp),
                       static_cast<int>((y1 - y0) * ppp));
    cv::Mat grey;
    cv::cvtColor(page(box & cv::Rect(0, 0, page.cols, page.rows)), grey, cv::COLOR_BGR2GRAY);
    double darkest = 255;
    cv::minMaxLoc(grey, &darkest);
    return darkest;
}

}  // namespace

TEST(PictureLayers, APictureStaysAboveOrBelowTextAsThePageIsPainted) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "layers.pdf";
    const fs::path out = dir.path / "out" / "layers.docx";
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(write_layered_pdf(source.string()));
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    std::string document;
    for (const auto& [name, data] : docx_test::read_zip(out)) {
        if (name == "word/document.xml") document = data;
    }
    docx_test::Xml x(document);
    // Both pictures float; the upper one in front of the text, the lower one behind it.
    ASSERT_EQ(x.count("//wp:anchor[.//pic:pic]"), 2u);
    std::vector<std::pair<long, std::string>> anchors;  // (vertical offset, behindDoc)
    for (const auto& n : x.doc.select_nodes("//wp:anchor[.//pic:pic]")) {
        anchors.emplace_back(std::stol(n.node().select_node("wp:positionV/wp:posOffset").node().text().get()),
                             n.node().attribute("behindDoc").value());
    }
    std::sort(anchors.begin(), anchors.end());
    EXPECT_EQ(anchors[0].second, "0") << "the picture painted over its line";
    EXPECT_EQ(anchors[1].second, "1") << "the picture painted under its line";

    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) GTEST_SKIP();
    const fs::path rendered = dir.path / "rendered";
    fs::create_directories(rendered);
    qel_test::libreoffice_to_pdf({out}, dir.path / "out", 240, rendered);
    ASSERT_EQ(docx_test::run("pdftoppm -r 72 -png -singlefile '" + (rendered / "layers.pdf").string() + "' '" +
                             (dir.path / "render").string() + "'"),
              0);
    const cv::Mat page = cv::imread((dir.path / "render.png").string());
    ASSERT_FALSE(page.empty());
    const double ppp = page.cols / 612.0;
    // Where LibreOffice prints the lines under each picture: no ink shows through the picture in
    // front; the lines printed over the other picture are dark.
    std::string words;
    ASSERT_EQ(docx_test::run("pdftotext -bbox '" + (rendered / "layers.pdf").string() + "' -", &words), 0);
    auto line_box = [&](const std::string& number, double box[4]) {
        const auto at = words.find(">" + number + "<");
        if (at == std::string::npos) return false;
        const auto tag = words.rfind("<word", at);
        return std::sscanf(words.c_str() + tag, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &box[0],
                           &box[1], &box[2], &box[3]) == 4;
    };
    struct Case {
        const char* number;
        bool hidden;
    };
    for (const Case& c : {Case{"5", true}, Case{"13", false}}) {
        double box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(line_box(c.number, box)) << "line " << c.number;
        // The word's place must lie on its picture, as in the source.
        const double source_top = 792 - (720 - 16 * (std::stoi(c.number) - 1)) - 11;
        EXPECT_NEAR(box[1], source_top, 8) << "line " << c.number;
        const double darkest = darkest_in(page, ppp, box[0], box[1], box[2], box[3]);
        if (c.hidden) {
            EXPECT_GT(darkest, 110) << "line " << c.number << " shows through the picture painted over it";
        } else {
            EXPECT_LT(darkest, 70) << "line " << c.number << " is hidden by the picture painted under it";
        }
    }
}

namespace {

// A grey picture, then a red box over its right part, then a line of text over the box only:
// Word puts the box behind the text (the text is painted after it); the picture, which no text
// touches, would float in front of the text and so above the box painted after it.
bool write_picture_under_box_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::vector<std::uint8_t> samples(16 * 16 * 3, 150);
    const int grey = b.add_image(16, 16, 3, samples);
    std::string c = "q 200 0 0 100 72 500 cm /Im1 Do Q\n";
    c += "0.9 0.1 0.1 rg 222 520 178 60 re f\n";
    c += "0 0 0 rg BT /F1 12 Tf 290 545 Td (Text over the box) Tj ET\n";
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources =
        "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(grey) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// Layer arbitration puts the picture behind the text too, so that the box painted after it stays
// above it, unless QELPDF_DOCX_LAYER_ARBITRATE starts with "0".
TEST(PictureLayers, APictureInFrontOfTextGoesBehindWhereItWouldCoverALaterDrawing) {
    const docx_test::DrawingMlPathDrawings drawing_ml;  // reads the DrawingML form
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "under.pdf";
    ASSERT_TRUE(write_picture_under_box_pdf(source.string()));
    const bool render = docx_test::have_libreoffice() && docx_test::run("command -v pdftoppm >/dev/null") == 0;
    struct Case {
        const char* value;  // null: unset
        bool arbitrated;
    };
    int n = 0;
    for (const Case& c : {Case{nullptr, true}, Case{"0", false}, Case{"00", false}, Case{"1", true}, Case{"", true}}) {
        const std::string label = c.value == nullptr ? "unset" : std::string("'") + c.value + "'";
        if (c.value == nullptr) {
            unsetenv("QELPDF_DOCX_LAYER_ARBITRATE");
        } else {
            setenv("QELPDF_DOCX_LAYER_ARBITRATE", c.value, 1);
        }
        const fs::path folder = dir.path / ("out" + std::to_string(n++));
        const fs::path out = folder / "under.docx";
        fs::create_directories(folder);
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr),
                  0);
        std::string document;
        for (const auto& [name, data] : docx_test::read_zip(out)) {
            if (name == "word/document.xml") document = data;
        }
        docx_test::Xml x(document);
        const auto picture = x.node("//wp:anchor[.//pic:pic]");
        ASSERT_TRUE(picture) << label;
        EXPECT_EQ(std::string(picture.attribute("behindDoc").value()), c.arbitrated ? "1" : "0") << label;
        const auto box = x.node("//wp:anchor[.//a:custGeom]");
        ASSERT_TRUE(box) << label;
        EXPECT_EQ(std::string(box.attribute("behindDoc").value()), "1") << label;
        if (!render || (c.value != nullptr && std::string(c.value) != "0")) continue;
        const fs::path rendered = folder / "rendered";
        fs::create_directories(rendered);
        qel_test::libreoffice_to_pdf({out}, folder, 240, rendered);
        ASSERT_EQ(docx_test::run("pdftoppm -r 72 -png -singlefile '" + (rendered / "under.pdf").string() + "' '" +
                                 (folder / "render").string() + "'"),
                  0);
        const cv::Mat page = cv::imread((folder / "render.png").string());
        ASSERT_FALSE(page.empty());
        const double ppp = page.cols / 612.0;
        // Where the box lies over the picture (x 222-272, y 520-580 in the PDF).
        const cv::Vec3b at = page.at<cv::Vec3b>(static_cast<int>((792 - 550) * ppp), static_cast<int>(247 * ppp));
        const bool red = at[2] > 180 && at[1] < 90 && at[0] < 90;
        EXPECT_EQ(red, c.arbitrated) << label << " pixel " << int(at[0]) << "," << int(at[1]) << "," << int(at[2]);
    }
    unsetenv("QELPDF_DOCX_LAYER_ARBITRATE");
}

// With arbitration off the picture stays in front over the later box: QELPDF_DOCX_LAYER_AUDIT,
// set to any value (the empty one too), logs that conflict at Debug; unset, nothing is logged.
TEST(PictureLayers, TheAuditLogsTheConflictsLeftWhenItIsSet) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "under.pdf";
    ASSERT_TRUE(write_picture_under_box_pdf(source.string()));
    setenv("QELPDF_DOCX_LAYER_ARBITRATE", "0", 1);
    struct Case {
        const char* value;  // null: unset
        bool logged;
    };
    int n = 0;
    for (const Case& c : {Case{nullptr, false}, Case{"", true}, Case{"1", true}}) {
        const std::string label = c.value == nullptr ? "unset" : std::string("'") + c.value + "'";
        if (c.value == nullptr) {
            unsetenv("QELPDF_DOCX_LAYER_AUDIT");
        } else {
            setenv("QELPDF_DOCX_LAYER_AUDIT", c.value, 1);
        }
        const fs::path out = dir.path / ("audit" + std::to_string(n++) + ".docx");
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        document_test::LogCapture log;
        ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0)
            << label;
        const auto lines = log.matching("layer-order-violation page=1", c.logged ? 1 : 0);
        EXPECT_EQ(!lines.empty(), c.logged) << label;
    }
    unsetenv("QELPDF_DOCX_LAYER_AUDIT");
    unsetenv("QELPDF_DOCX_LAYER_ARBITRATE");
}

namespace {

// A paragraph of three lines, a colour picture (300 × 180 points, at x 156) 14 points under it,
// and two more paragraphs 24 points under the picture: a figure between paragraphs.
bool write_figure_between_paragraphs_pdf(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 32; ++x) {
            samples.push_back(static_cast<std::uint8_t>(x * 8));
            samples.push_back(static_cast<std::uint8_t>(y * 12));
            samples.push_back(128);
        }
    }
    const int photo = b.add_image(32, 20, 3, samples);
    const char* const lines[] = {
        "The harbour board met in the spring to review the tonnage landed at the quays over the",
        "past year and to agree the works that the next season will need, from dredging to the",
        "new cranes on the north pier and the repairs to the old sheds along the river front."};
    std::string c;
    int y = 740;
    for (const char* l : lines) {
        c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + l + ") Tj ET\n";
        y -= 14;
    }
    y -= 14;
    c += "q 300 0 0 180 156 " + std::to_string(y - 180) + " cm /Im1 Do Q\n";  // top 108 from the page's top
    y -= 180 + 24;
    for (int k = 0; k < 6; ++k) {
        c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + lines[k % 3] + ") Tj ET\n";
        y -= 14;
    }
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources =
        "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " + std::to_string(photo) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// In free layout a figure between two paragraphs keeps its place in the text: it is anchored to a
// paragraph of its own between them, with the text above and below it, so that when a reader
// adds text above it the picture moves down with the text and no line runs under it.
TEST(PictureLayers, AFigureBetweenParagraphsKeepsItsPlaceInTheFreeFlow) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "figure.pdf";
    const fs::path out = dir.path / "out" / "figure.docx";
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(write_figure_between_paragraphs_pdf(source.string()));
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    o.page_layout_mode = 1;
    ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
    docx_test::Xml x(docx_test::zip_part(out, "word/document.xml"));
    const pugi::xpath_node_set drawings = x.doc.select_nodes("//w:body/w:p[.//pic:pic]");
    ASSERT_EQ(drawings.size(), 1u);
    const pugi::xml_node holder = drawings.first().node();
    EXPECT_TRUE(holder.select_node(".//wp:anchor/wp:wrapTopAndBottom"));
    EXPECT_STREQ(holder.select_node(".//wp:anchor/wp:positionV").node().attribute("relativeFrom").value(), "paragraph");
    // Its paragraph stands between the text above the picture and the text below it.
    std::string before, after;
    bool past = false;
    for (const pugi::xpath_node& p : x.doc.select_nodes("//w:body/w:p")) {
        if (p.node() == holder) {
            past = true;
            continue;
        }
        for (const pugi::xpath_node& t : p.node().select_nodes(".//w:t"))
            (past ? after : before) += t.node().text().get();
    }
    // (Blanks aside: the writer may set a word gap as a run of its own.)
    std::erase(before, ' ');
    std::erase(after, ' ');
    EXPECT_NE(before.find("riverfront."), std::string::npos) << before;
    EXPECT_EQ(before.find("harbour", before.find("riverfront.")), std::string::npos) << before;
    EXPECT_NE(after.find("Theharbourboard"), std::string::npos) << after;

    if (!docx_test::have_libreoffice() || !docx_test::have_python_docx())
        GTEST_SKIP() << "LibreOffice or python-docx missing";
    // A reader adds a paragraph of six lines above the first one.
    const fs::path edited = dir.path / "out" / "edited.docx";
    const fs::path edit = dir.path / "edit.py";
    std::ofstream(edit) << "import sys, docx\n"
                           "d = docx.Document(sys.argv[1])\n"
                           "p = next(p for p in d.paragraphs if 'harbour' in p.text)\n"
                           "n = p.insert_paragraph_before('')\n"
                           "for k in range(6):\n"
                           "    r = n.add_run('An added line of the edit')\n"
                           "    if k < 5: r.add_break()\n"
                           "d.save(sys.argv[2])\n";
    ASSERT_EQ(
        qel_test::run(docx_test::system_python() + " " + edit.string() + " " + out.string() + " " + edited.string()),
        0);
    qel_test::libreoffice_to_pdf({out, edited}, dir.path, 240, dir.path / "printed");
    // The picture's box and the boxes of the words printed below its source place.
    const fs::path probe = dir.path / "probe.py";
    std::ofstream(probe) << "import sys, fitz\n"
                            "doc = fitz.open(sys.argv[1])\n"
                            "page = doc[0]\n"
                            "b = page.get_image_info()[0]['bbox']\n"
                            "print('%.1f %.1f' % (b[1], b[3]))\n"
                            "for w in page.get_text('words'):\n"
                            "    if w[1] > b[1] - 30 and w[4] != 'An': print('%.1f %.1f %s' % (w[1], w[3], w[4]))\n";
    auto probe_of = [&](const fs::path& pdf) {
        std::string text;
        EXPECT_EQ(qel_test::run_shell(docx_test::system_python() + " " + probe.string() + " " + pdf.string() + " 2>&1",
                                      &text),
                  0)
            << text;
        return text;
    };
    double top = 0, bottom = 0;
    const std::string printed = probe_of(dir.path / "printed" / "figure.pdf");
    ASSERT_EQ(std::sscanf(printed.c_str(), "%lf %lf", &top, &bottom), 2) << printed;
    EXPECT_NEAR(top, 108.0, 3.0) << "the picture stands where the source has it";
    const std::string moved = probe_of(dir.path / "printed" / "edited.pdf");
    double edited_top = 0, edited_bottom = 0;
    ASSERT_EQ(std::sscanf(moved.c_str(), "%lf %lf", &edited_top, &edited_bottom), 2) << moved;
    EXPECT_GT(edited_top, top + 60.0) << "the picture moves down with the text above it\n" << moved;
    // No word runs under the moved picture.
    std::size_t start = moved.find('\n') + 1;
    while (start < moved.size()) {
        std::size_t end = moved.find('\n', start);
        if (end == std::string::npos) end = moved.size();
        double wt = 0, wb = 0;
        char word[128] = {0};
        if (std::sscanf(moved.substr(start, end - start).c_str(), "%lf %lf %127s", &wt, &wb, word) == 3) {
            EXPECT_TRUE(wb <= edited_top + 1.0 || wt >= edited_bottom - 1.0)
                << word << " at " << wt << "-" << wb << " under the picture " << edited_top << "-" << edited_bottom;
        }
        start = end + 1;
    }
}
