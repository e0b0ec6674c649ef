// The OCR route of a conversion: image inputs and PDF pages read by OCR from the vision library
// or from the host's OCR callbacks, with page-unique line keys, per-line geometry, page units,
// orientation, and figures cut out of OCR pages.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <zip.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "conversion/conversion_routine.h"
#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "conversion/ocr_line_registry.h"
#include "conversion/ocr_margin_split.h"
#include "fixtures.h"
#include "format_traits_of.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/format/docx.h"
#include "graphics/cv_utils.h"
#include "vision/vistrel_model.h"
#include "vision_test_support.h"

namespace {

namespace fs = std::filesystem;
using olvan::common::ConvertType;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::Rect;
using olvan::common::TextSpan;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::common::Converter;
using quarnel::model::VistrelModel;
using namespace vision_test;

class OcrConverter : public Converter {
public:
    OcrConverter(const std::string& input, const ConvertOptions& o, ConvertType type = olvan::common::kConvertTxt)
        : Converter(input, "", (temp_root() / "unused-output").string(), qel_test::traits_of(type),
                    InternalConvertOptions(o)) {}
    int save_document() override { return 0; }
    using Converter::parse_image_original_data;
    using Converter::process_ocr_image;
};

ConvertOptions ocr_options(int mode = 1) {
    ConvertOptions o{};
    o.enable_ocr = true;
    o.ocr_mode = mode;
    o.include_images = true;
    return o;
}

// The page's spans wherever layout intake left them: loose, or in the text blocks it built, in
// reading order (upright ones only).
std::vector<TextSpan> spans_of(const Page& page) {
    std::vector<TextSpan> spans = page.spans;
    for (const auto& object : page.objects) {
        if (const auto* text = object.get_text()) {
            for (const auto& line : text->lines) spans.insert(spans.end(), line.spans.begin(), line.spans.end());
        }
    }
    return spans;
}

std::string text_of(const std::vector<TextSpan>& spans) {
    std::string s;
    for (const auto& span : spans) s += (s.empty() ? "" : "|") + span.text;
    return s;
}

class OcrIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        reset_no_model();
    }
    void TearDown() override { reset_no_model(); }

    std::string write_png(const std::string& name, const cv::Mat& mat) {
        const std::string path = (temp_root() / name).string();
        EXPECT_TRUE(cv::imwrite(path, mat));
        return path;
    }
};

const char* const kScriptedPage = R"([{"width":300,"height":200,"ocr":[
    {"text":"Hello world","score":0.9,"box":[20,20,210,40],"font_size":20,
     "words":[{"text":"Hello","box":[20,20,100,40]},{"text":"world","box":[110,20,210,40]}]},
    {"text":"second","score":0.9,"box":[20,60,140,80],"font_size":20}]}])";

TEST_F(OcrIntakeTest, ImageInputIsReadByTheVisionLibraryInEveryOcrMode) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("intake", kScriptedPage), -1), 0);
    const std::string png = write_png("page.png", cv::Mat(200, 300, CV_8UC3, cv::Scalar(255, 255, 255)));
    for (const int mode : {1, 2, 3}) {
        OcrConverter c(png, ocr_options(mode));
        ASSERT_EQ(c.parse_document_original_data(), 0) << mode;
        const Page& page = c.get_document().pages.at(0);
        EXPECT_TRUE(page.needs_ocr) << mode;
        const auto spans = spans_of(page);
        ASSERT_EQ(text_of(spans), "Hello world|second");
        // One key per recognised line, unique on the page: page number above, count below.
        const uint64_t first = (uint64_t{1} << 32) | 1;
        EXPECT_EQ(spans[0].ocr_line_id, first);
        EXPECT_EQ(spans[1].ocr_line_id, first + 1);
        EXPECT_TRUE(spans[0].is_ocr);
        // Normal extents of the line boxes are kept for the later passes.
        const auto extents = quarnel::common::get_ocr_source_line_normal_extents(&c);
        ASSERT_EQ(extents->count(first), 1u);
        EXPECT_FLOAT_EQ(extents->at(first), 20.0f);
        ASSERT_EQ(quarnel::common::get_ocr_source_line_axes(&c)->count(first), 1u);
    }
}

TEST_F(OcrIntakeTest, WithoutAModelTheImageStillConvertsWithoutText) {
    const std::string png = write_png("blank.png", cv::Mat(120, 160, CV_8UC3, cv::Scalar(255, 255, 255)));
    OcrConverter c(png, ocr_options());
    ASSERT_EQ(c.parse_document_original_data(), 0);
    EXPECT_TRUE(spans_of(c.get_document().pages.at(0)).empty());
}

TEST_F(OcrIntakeTest, PdfPagesInModeThreeAreReadByOcrInPageUnits) {
    // A Letter page becomes a 2448 x 3168 analysis image, 4 pixels per point.
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("pdf-ocr", R"([{"width":2448,"height":3168,"ocr":[
                      {"text":"Recognised","score":0.9,"box":[400,800,1200,880],"font_size":48}]}])"),
                                                          -1),
              0);
    const std::string pdf = (temp_root() / "headings.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(pdf));
    ConvertOptions o = ocr_options(3);
    o.page_ranges[0] = '1';
    OcrConverter c(pdf, o);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    const Page& page = c.get_document().pages.at(0);
    EXPECT_TRUE(page.needs_ocr);
    const auto spans = spans_of(page);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "Recognised");
    EXPECT_FLOAT_EQ(spans[0].bbox.left, 100.0f);
    EXPECT_FLOAT_EQ(spans[0].bbox.top, 200.0f);
    EXPECT_FLOAT_EQ(spans[0].style.font_size, 12.0f);
    EXPECT_FLOAT_EQ(spans[0].chars.front().box.left, 100.0f);
}

TEST_F(OcrIntakeTest, ScriptedOrientationTurnsThePageBeforeOcr) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(
                  model_dir("turn", R"([{"width":300,"height":200,"orientation":{"angle":90,"score":0.9}}])"), -1),
              0);
    const std::string png = write_png("turned.png", cv::Mat(200, 300, CV_8UC3, cv::Scalar(255, 255, 255)));
    ConvertOptions o = ocr_options();
    o.auto_orientation = true;
    OcrConverter c(png, o);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    const Page& page = c.get_document().pages.at(0);
    // A quarter turn back: width and height swap.
    EXPECT_FLOAT_EQ(page.width, 200.0f);
    EXPECT_FLOAT_EQ(page.height, 300.0f);
}

TEST_F(OcrIntakeTest, TesseractReadsADrawnLetterPage) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("tesseract"), -1), 0);
    const cv::Mat letter = qel_fixtures::draw_letter_page(900, 420);
    const std::string png = write_png("letter.png", letter);
    OcrConverter c(png, ocr_options());
    ASSERT_EQ(c.parse_document_original_data(), 0);
    const std::string text = text_of(spans_of(c.get_document().pages.at(0)));
    for (const char* word : {"Dear", "Customer", "quarterly", "figures", "office"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    }
}

// A scanned page converted to HTML shows its words as text of the page, not only as its picture.
TEST_F(OcrIntakeTest, HtmlOfAScannedPageCarriesTheRecognisedText) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("tesseract"), -1), 0);
    const std::string png = write_png("scan.png", qel_fixtures::draw_letter_page(900, 420));
    const fs::path out = temp_root() / "scan-html" / "scan.html";
    fs::create_directories(out.parent_path());
    ASSERT_EQ(
        quarnel::conversion::QELPDFConversion::StartPDFToHtml(png.c_str(), "", out.c_str(), ocr_options(), nullptr), 0);
    std::ifstream in(out);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Outside tags, so a word in a picture's name does not count.
    std::string text;
    bool in_tag = false;
    for (const char ch : html) {
        if (ch == '<') in_tag = true;
        if (!in_tag) text += ch;
        if (ch == '>') in_tag = false;
    }
    for (const char* word : {"Dear", "Customer", "quarterly", "figures", "office"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

// Host OCR callbacks: what the request saw, and the answer.
struct HostState {
    std::string path;
    bool existed = false;
    unsigned mode = 0;
    const char* answer = nullptr;
    bool accept = true;
} g_host;

bool host_ocr(const char* path) {
    g_host.path = path;
    struct stat st {};
    g_host.existed = ::stat(path, &st) == 0;
    g_host.mode = st.st_mode & 0777;
    return g_host.accept;
}

const char* host_ocr_result() { return g_host.answer; }

TEST_F(OcrIntakeTest, HostOcrReadsAPrivateRequestImageThatIsDeletedAfterwards) {
    const std::string png = write_png("host.png", cv::Mat(200, 300, CV_8UC3, cv::Scalar(255, 255, 255)));
    g_host = HostState{};
    g_host.answer = R"({"text_spans":[
        {"text":"from host","confidence":0.8,"rect":{"left":10,"top":20,"right":110,"bottom":40},
         "style":{"font_size":"big","font_color":{"r":255,"g":"x","b":0}}},
        {"text":"low","confidence":0.05,"rect":{"left":1,"top":1,"right":9,"bottom":9}},
        {"text":"bad","confidence":1,"rect":{"left":"x","top":1,"right":9,"bottom":9}},
        {"text":"turned","rotation":1.5,"rect":{"left":10,"top":60,"right":30,"bottom":160}}]})";
    OcrConverter c(png, ocr_options());
    c.set_ai_ocr_callback(host_ocr, host_ocr_result);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    EXPECT_TRUE(g_host.existed);
    EXPECT_EQ(g_host.mode, 0600u);
    EXPECT_FALSE(fs::exists(g_host.path));
    const Page& page = c.get_document().pages.at(0);
    const auto spans = spans_of(page);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "from host");
    EXPECT_FLOAT_EQ(spans[0].style.font_size, 12.0f);  // a text where a number belongs
    EXPECT_EQ(spans[0].style.text_color.r, 255);
    EXPECT_EQ(spans[0].style.text_color.g, 0);
    EXPECT_EQ(spans[0].ocr_line_id, (uint64_t{1} << 32) | 1);

    // A host that declines leaves the page without text; the request image is gone too.
    g_host = HostState{};
    g_host.accept = false;
    OcrConverter declined(png, ocr_options());
    declined.set_ai_ocr_callback(host_ocr, host_ocr_result);
    ASSERT_EQ(declined.parse_document_original_data(), 0);
    EXPECT_TRUE(spans_of(declined.get_document().pages.at(0)).empty());
    EXPECT_FALSE(fs::exists(g_host.path));
}

TEST_F(OcrIntakeTest, FiguresAreCutOutOfOcrPagesWithTheTextTheyShow) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("figure", kScriptedPage), -1), 0);
    const std::string png = write_png("figure.png", cv::Mat(200, 300, CV_8UC3, cv::Scalar(200, 200, 200)));
    OcrConverter c(png, ocr_options());
    Page read;
    read.page_index = 1;
    read.width = 300;
    read.height = 200;
    quarnel::utils::QelCVUtils::mat_to_image_object(cv::Mat(200, 300, CV_8UC3, cv::Scalar(200, 200, 200)),
                                                    read.page_image, Rect{0, 0, 300, 200});
    ASSERT_EQ(c.parse_image_original_data(read), 0);
    Page page = read;
    // A figure over the right half of the first line ("world") and nothing else.
    std::vector<Object> detections = {Object(olvan::common::kFigure, Rect{-5, 10, 240, 50}, 0.9f, 0)};
    c.process_ocr_image(page, detections);
    ASSERT_EQ(page.images.size(), 1u);
    EXPECT_FLOAT_EQ(detections[0].rect.left, 0.0f);  // raised to the page edge
    EXPECT_EQ(page.images[0].pixel_width, 240);
    EXPECT_EQ(text_of(page.spans), "second");

    // A figure holding two other regions and overlapping nothing else is only their frame.
    Page again = read;
    std::vector<Object> nested = {Object(olvan::common::kFigure, Rect{0, 0, 300, 200}, 0.9f, 0),
                                  Object(olvan::common::kParagraph, Rect{10, 10, 100, 40}, 0.9f, 1),
                                  Object(olvan::common::kParagraph, Rect{10, 50, 100, 90}, 0.9f, 2)};
    c.process_ocr_image(again, nested);
    EXPECT_TRUE(again.images.empty());
    EXPECT_EQ(text_of(again.spans), "Hello world|second");
}

// Page-picture mode: the page picture goes behind the recognised text with the text's ink painted
// out, while what is not text (a drawn frame) stays in it.
TEST_F(OcrIntakeTest, PagePictureBehindTheTextLosesTheTextsInk) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("erasure"), -1), 0);
    cv::Mat picture = qel_fixtures::draw_letter_page(1275, 1650);
    const cv::Rect frame(60, 60, 1155, 1530);
    cv::rectangle(picture, frame, cv::Scalar(20), 6);
    const std::string pdf = (temp_root() / "erasure-scan.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_picture_pdf(pdf, picture));

    ConvertOptions o = ocr_options();
    o.layout_flag_3 = true;
    OcrConverter c(pdf, o, olvan::common::kConvertDocx);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    const Page& page = c.get_document().pages.at(0);
    const olvan::common::ImageObject* background = nullptr;
    for (const auto& image : page.images) {
        if (image.is_page_raster) background = &image;
    }
    for (const auto& object : page.objects) {
        if (const auto* image = object.get_image(); image != nullptr && image->is_page_raster) background = image;
    }
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->wrap_type, olvan::common::kWrapBehindText);
    cv::Mat shown = quarnel::utils::QelCVUtils::image_object_to_mat(*background);
    ASSERT_FALSE(shown.empty());
    if (shown.channels() == 3) cv::cvtColor(shown, shown, cv::COLOR_BGR2GRAY);
    if (shown.channels() == 4) cv::cvtColor(shown, shown, cv::COLOR_BGRA2GRAY);
    cv::resize(shown, shown, picture.size(), 0, 0, cv::INTER_AREA);

    // Dark pixels where the recognised lines stand, before and after; the frame keeps its ink.
    const auto dark = [](const cv::Mat& m, const cv::Rect& r) {
        cv::Mat ink;
        cv::threshold(m(r), ink, 128, 255, cv::THRESH_BINARY_INV);
        return cv::countNonZero(ink);
    };
    const float scale = page.image_scale > 0.0f ? page.image_scale : 1.0f;
    const float to_picture = static_cast<float>(picture.cols) / (page.width / scale) / scale;
    size_t lines = 0;
    for (const TextSpan& span : spans_of(page)) {
        if (span.text.size() < 20) continue;
        const cv::Rect box = cv::Rect(cv::Point(static_cast<int>(span.bbox.left * to_picture),
                                                static_cast<int>(span.bbox.top * to_picture)),
                                      cv::Point(static_cast<int>(span.bbox.right * to_picture),
                                                static_cast<int>(span.bbox.bottom * to_picture))) &
                             cv::Rect(0, 0, picture.cols, picture.rows);
        if (box.area() <= 0) continue;
        ++lines;
        const int before = dark(picture, box);
        ASSERT_GT(before, 100) << span.text;
        EXPECT_LT(dark(shown, box), before / 50) << span.text;
    }
    EXPECT_GE(lines, 10u);
    const cv::Rect left_edge(frame.x - 2, 400, 10, 800);
    EXPECT_GT(dark(shown, left_edge), dark(picture, left_edge) / 2);
}

TEST(OcrSpanLists, DuplicatesAndNormalExtents) {
    auto span = [](const char* text, Rect box, uint64_t line) {
        TextSpan s;
        s.is_ocr = true;
        s.ocr_line_id = line;
        s.bbox = box;
        for (const char* p = text; *p; ++p) {
            olvan::common::Char c;
            c.unicode = *p;
            c.box = box;
            s.chars.push_back(c);
        }
        s.text = text;
        return s;
    };
    std::vector<TextSpan> spans = {span("ab c", Rect{0, 0, 50, 10}, 1), span("abc", Rect{40, 0, 90, 10}, 2),
                                   span("abc", Rect{50, 20, 90, 30}, 3), span("xyz", Rect{90, 0, 120, 10}, 4)};
    TextSpan pdf = span("abc", Rect{0, 0, 50, 10}, 0);
    pdf.is_ocr = false;
    spans.push_back(pdf);
    quarnel::common::remove_colocated_duplicate_ocr_spans(spans);
    ASSERT_EQ(spans.size(), 4u);  // the second "abc" overlaps the first; the PDF span stays
    EXPECT_EQ(spans[1].bbox, (Rect{50, 20, 90, 30}));

    std::vector<TextSpan> lines = {span("h", Rect{0, 0, 200, 14}, 7), span("v", Rect{0, 0, 14, 200}, 8),
                                   span("n", Rect{0, 0, 200, 14}, 9)};
    const auto extents = quarnel::common::collect_ocr_source_line_normal_extents(
        lines, {{7, olvan::common::Point{10, 0}}, {8, olvan::common::Point{0, 5}}, {9, olvan::common::Point{0, 0}}});
    EXPECT_FLOAT_EQ(extents.at(7), 14.0f);
    EXPECT_FLOAT_EQ(extents.at(8), 14.0f);
    EXPECT_FLOAT_EQ(extents.at(9), 14.0f);
}

}  // namespace

// A Word conversion of a scanned page whose recogniser skipped one body line: the paragraph
// region shows a hole of two line pitches, the region is read again and the line comes back,
// once, in its place.
TEST_F(OcrIntakeTest, WordRecoversALineTheRecogniserSkippedInAParagraph) {
    const std::string pdf = (temp_root() / "gap-scan.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_scanned_pdf(pdf));

    // A first reading by Tesseract gives the lines where the page shows them (raster pixels).
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("gap-first"), -1), 0);
    OcrConverter first(pdf, ocr_options(), olvan::common::kConvertDocx);
    ASSERT_EQ(first.parse_document_original_data(), 0);
    const Page& read = first.get_document().pages.at(0);
    const float scale = read.image_scale > 0.0f ? read.image_scale : 1.0f;
    std::map<uint64_t, std::pair<std::string, Rect>> lines;
    for (const TextSpan& span : spans_of(read)) {
        auto& [text, box] = lines[span.ocr_line_id];
        text += (text.empty() ? "" : " ") + span.text;
        box = box.is_valid() ? Rect{std::min(box.left, span.bbox.left), std::min(box.top, span.bbox.top),
                                    std::max(box.right, span.bbox.right), std::max(box.bottom, span.bbox.bottom)}
                             : span.bbox;
    }
    std::vector<std::pair<std::string, Rect>> body;
    for (const auto& [key, line] : lines) {
        if (line.first.size() > 40) body.push_back(line);  // the body lines, not the greeting
    }
    std::sort(body.begin(), body.end(), [](const auto& a, const auto& b) { return a.second.top < b.second.top; });
    ASSERT_GE(body.size(), 6u);
    body.resize(6);

    // The scripted page: the same lines without the third, in one paragraph region.
    const auto px = [scale](float v) { return std::to_string(static_cast<int>(std::lround(v / scale))); };
    const auto box_of = [&](const Rect& r) {
        return "[" + px(r.left) + "," + px(r.top) + "," + px(r.right) + "," + px(r.bottom) + "]";
    };
    std::string ocr;
    for (size_t i = 0; i < body.size(); ++i) {
        if (i == 2) continue;
        ocr += std::string(ocr.empty() ? "" : ",") + R"({"text":")" + body[i].first + R"(","score":0.9,"box":)" +
               box_of(body[i].second) + R"(,"font_size":)" + px(body[i].second.bottom - body[i].second.top) + "}";
    }
    const Rect region{body.front().second.left - 4, body.front().second.top - 2, body.back().second.right + 4,
                      body.back().second.bottom + 2};
    // The analysis raster the recogniser saw covers the page at the page's pixel scale; the
    // layout model sees the page at 1536 pixels on its longer side, and its answer is scripted
    // there too.
    const float layout_factor = 1536.0f / std::max(read.width, read.height);
    const auto lx = [layout_factor](float v) {
        return std::to_string(static_cast<int>(std::lround(v * layout_factor)));
    };
    // The page's sides in layout pixels are cut to whole pixels.
    const auto side = [layout_factor](float v) { return std::to_string(static_cast<int>(v * layout_factor)); };
    const std::string layout_box =
        "[" + lx(region.left) + "," + lx(region.top) + "," + lx(region.right) + "," + lx(region.bottom) + "]";
    const std::string script = R"([{"width":)" + px(read.width) + R"(,"height":)" + px(read.height) + R"(,"ocr":[)" +
                               ocr + R"(],"layout":[{"label":"paragraph","box":)" + box_of(region) +
                               R"(,"score":0.9}]},{"width":)" + side(read.width) + R"(,"height":)" + side(read.height) +
                               R"(,"layout":[{"label":"paragraph","box":)" + layout_box + R"(,"score":0.9}]}])";
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("gap-scripted", script), -1), 0);

    ConvertOptions o = ocr_options();
    o.enable_ai_layout = true;
    OcrConverter c(pdf, o, olvan::common::kConvertDocx);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    const std::vector<TextSpan> spans = spans_of(c.get_document().pages.at(0));
    const std::string text = text_of(spans);
    // "Where a figure was estimated, the note beside ..." was skipped by the scripted reading.
    size_t found = 0;
    for (const TextSpan& span : spans) {
        if (span.text.find("note beside") == std::string::npos) continue;
        ++found;
        // Read back in page points, between the second and the fourth line, with a new key.
        EXPECT_GT(span.bbox.top, body[1].second.bottom - 1.0f);
        EXPECT_LT(span.bbox.bottom, body[3].second.top + 1.0f);
        EXPECT_GT(span.ocr_line_id, uint64_t{1} << 32);
    }
    EXPECT_EQ(found, 1u) << text;
    // The lines that were read (the second and the sixth show this text) are not added again.
    EXPECT_EQ(std::count_if(spans.begin(), spans.end(),
                            [](const TextSpan& s) { return s.text.find("revenue") != std::string::npos; }),
              2)
        << text;
}

// Display lettering the whole-page reading passed over (here: a scripted reading without the
// page's title) leaves ink no glyph claims, taller than every glyph read. Word reads that ink again,
// shrunk to the page's tallest glyph, and the title joins the page once, in its place and at its
// own size; other formats leave the page as read.
TEST_F(OcrIntakeTest, WordReadsDisplayLetteringTheRecogniserPassedOver) {
    cv::Mat picture(1650, 1275, CV_8UC1, cv::Scalar(255));
    cv::putText(picture, "ANNUAL REVIEW", cv::Point(150, 230), cv::FONT_HERSHEY_SIMPLEX, 2.6, cv::Scalar(20), 6,
                cv::LINE_AA);
    const char* const body[] = {"The quarterly figures were collected from every office and checked twice.",
                                "Each region reports its revenue, its costs and the number of new customers.",
                                "Where a figure was estimated, the note beside the table says so plainly.",
                                "The next report follows the same order, so that the pages can be compared."};
    for (int i = 0; i < 8; ++i) {
        cv::putText(picture, body[i % 4], cv::Point(150, 400 + 52 * i), cv::FONT_HERSHEY_SIMPLEX, 0.75, cv::Scalar(20),
                    2, cv::LINE_AA);
    }
    const std::string pdf = (temp_root() / "title-scan.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_picture_pdf(pdf, picture));

    // A first reading by Tesseract: the title and the body lines where the page shows them.
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("title-first"), -1), 0);
    OcrConverter first(pdf, ocr_options(), olvan::common::kConvertDocx);
    ASSERT_EQ(first.parse_document_original_data(), 0);
    const Page& read = first.get_document().pages.at(0);
    const float scale = read.image_scale > 0.0f ? read.image_scale : 1.0f;
    std::map<uint64_t, std::pair<std::string, Rect>> lines;
    for (const TextSpan& span : spans_of(read)) {
        auto& [text, box] = lines[span.ocr_line_id];
        text += (text.empty() ? "" : " ") + span.text;
        box = box.is_valid() ? Rect{std::min(box.left, span.bbox.left), std::min(box.top, span.bbox.top),
                                    std::max(box.right, span.bbox.right), std::max(box.bottom, span.bbox.bottom)}
                             : span.bbox;
    }
    Rect title;
    std::string script_lines;
    const auto px = [scale](float v) { return std::to_string(static_cast<int>(std::lround(v / scale))); };
    for (const auto& [key, line] : lines) {
        if (line.first.find("REVIEW") != std::string::npos) {
            title = line.second;
            continue;
        }
        const Rect& r = line.second;
        script_lines += std::string(script_lines.empty() ? "" : ",") + R"({"text":")" + line.first +
                        R"(","score":0.9,"box":[)" + px(r.left) + "," + px(r.top) + "," + px(r.right) + "," +
                        px(r.bottom) + R"(],"font_size":)" + px(r.bottom - r.top) + "}";
    }
    ASSERT_TRUE(title.is_valid()) << "the recogniser does not read the drawn title";
    ASSERT_GE(lines.size(), 9u);

    // The scripted reading: every body line, no title.
    const std::string script =
        R"([{"width":)" + px(read.width) + R"(,"height":)" + px(read.height) + R"(,"ocr":[)" + script_lines + "]}]";
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("title-scripted", script), -1), 0);
    const auto titles = [](const Page& page) {
        std::vector<TextSpan> found;
        for (const TextSpan& span : spans_of(page)) {
            if (span.text.find("REVIEW") != std::string::npos || span.text.find("ANNUAL") != std::string::npos)
                found.push_back(span);
        }
        return found;
    };

    OcrConverter word(pdf, ocr_options(), olvan::common::kConvertDocx);
    ASSERT_EQ(word.parse_document_original_data(), 0);
    const Page& page = word.get_document().pages.at(0);
    const std::vector<TextSpan> found = titles(page);
    ASSERT_FALSE(found.empty()) << text_of(spans_of(page));
    Rect united;
    std::set<uint64_t> keys;
    for (const TextSpan& span : found) {
        united.union_rect(span.bbox);
        keys.insert(span.ocr_line_id);
        // Back at the size it is printed in, not at the size it was read in.
        EXPECT_GT(span.style.font_size, 0.7f * title.height()) << span.text;
    }
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_GT(*keys.begin(), uint64_t{1} << 32);
    EXPECT_NEAR(united.left, title.left, 6.0f);
    EXPECT_NEAR(united.top, title.top, 6.0f);
    EXPECT_NEAR(united.bottom, title.bottom, 6.0f);
    // The body lines the reading gave are not read a second time.
    const std::vector<TextSpan> all = spans_of(page);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const TextSpan& s) { return s.text.find("revenue") != std::string::npos; }),
              2)
        << text_of(all);

    OcrConverter text(pdf, ocr_options(), olvan::common::kConvertTxt);
    ASSERT_EQ(text.parse_document_original_data(), 0);
    EXPECT_TRUE(titles(text.get_document().pages.at(0)).empty());
}

namespace {

// The main part of a Word package, without the fallback copies of runs drawn in text boxes.
std::string word_document_xml(const std::string& docx) {
    int err = 0;
    zip_t* archive = zip_open(docx.c_str(), ZIP_RDONLY, &err);
    if (archive == nullptr) return {};
    std::string xml;
    zip_stat_t st;
    if (zip_stat(archive, "word/document.xml", 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(archive, "word/document.xml", 0)) {
            xml.resize(st.size);
            zip_fread(f, xml.data(), st.size);
            zip_fclose(f);
        }
    }
    zip_close(archive);
    // A run drawn in a text box is written twice (its fallback copy): the fallback is left out.
    for (size_t at = xml.find("<mc:Fallback>"); at != std::string::npos; at = xml.find("<mc:Fallback>", at)) {
        const size_t end = xml.find("</mc:Fallback>", at);
        xml.erase(at, end == std::string::npos ? std::string::npos : end + 14 - at);
    }
    return xml;
}

// The text runs' sizes of a Word package (half points), with the characters written in each.
std::map<int, size_t> word_run_sizes(const std::string& docx) {
    std::map<int, size_t> sizes;
    const std::string xml = word_document_xml(docx);
    for (size_t at = xml.find("<w:r>"); at != std::string::npos; at = xml.find("<w:r>", at + 1)) {
        const std::string run = xml.substr(at, xml.find("</w:r>", at) - at);
        const size_t t = run.find("<w:t");
        const size_t sz = run.find("<w:sz w:val=\"");
        if (t == std::string::npos || sz == std::string::npos) continue;
        const size_t open = run.find('>', t) + 1;
        const std::string text = run.substr(open, run.find("</w:t>", open) - open);
        if (text.find_first_not_of(' ') == std::string::npos) continue;
        sizes[std::stoi(run.substr(sz + 13))] += text.size();
    }
    return sizes;
}

// The text of a Word package's paragraphs, one line each (text box copies left out); tabs and
// breaks read as blanks.
std::string word_text(const std::string& docx) {
    const std::string xml = word_document_xml(docx);
    std::string out;
    for (size_t at = 0; at < xml.size();) {
        const size_t next = xml.find('<', at);
        if (next == std::string::npos) break;
        const size_t close = xml.find('>', next);
        if (close == std::string::npos) break;
        const std::string tag = xml.substr(next, close - next + 1);
        if (tag.rfind("<w:t>", 0) == 0 || tag.rfind("<w:t ", 0) == 0) {
            const size_t end = xml.find("</w:t>", close);
            out += xml.substr(close + 1, end - close - 1);
            at = end;
            continue;
        }
        if (tag == "</w:p>") out += '\n';
        if (tag == "<w:tab/>" || tag == "<w:br/>") out += ' ';
        at = close + 1;
    }
    return out;
}

}  // namespace

// A scanned letter whose address block and body are printed in one size: the short address
// lines, narrower than their words in the document face, are written in the body's size, and the
// whole document in at most two sizes.
TEST_F(OcrIntakeTest, WordWritesAScannedLetterInTheDocumentsFewSizes) {
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("tesseract"), -1), 0);
    cv::Mat page(1754, 1241, CV_8UC1, cv::Scalar(255));
    int y = 200;
    const auto put = [&](const std::string& text) {
        cv::putText(page, text, cv::Point(150, y), cv::FONT_HERSHEY_SIMPLEX, 0.75, cv::Scalar(20), 2, cv::LINE_AA);
        y += 44;
    };
    for (const char* line : {"Werkgroep 13", "Main Street 5", "Nijmegen"}) put(line);
    y += 90;
    const char* const body[] = {"The quarterly figures were collected from every office and checked twice.",
                                "Each region reports its revenue, its costs and the number of new customers.",
                                "Where a figure was estimated, the note beside the table says so plainly.",
                                "The next report follows the same order, so that the pages can be compared."};
    for (int i = 0; i < 8; ++i) put(body[i % 4]);
    const std::string png = write_png("two-blocks.png", page);
    const std::string docx = (temp_root() / "two-blocks.docx").string();
    std::filesystem::remove(docx);
    ConvertOptions o = ocr_options();
    namespace c = quarnel::conversion;
    ASSERT_EQ((c::Convert<c::docx::Docx>(png.c_str(), "", docx.c_str(), o, nullptr)), 0);
    const std::map<int, size_t> sizes = word_run_sizes(docx);
    std::string seen;
    size_t chars = 0;
    for (const auto& [half_points, n] : sizes) {
        seen += std::to_string(half_points / 2.0) + ":" + std::to_string(n) + " ";
        chars += n;
    }
    EXPECT_GT(chars, 400u) << seen;
    EXPECT_LE(sizes.size(), 2u) << seen;
}

// A short recognised line whose words stand far apart is cut into pieces; in Word its words
// still read apart ("Dear Customer," of the scanned letter, never "DearCustomer,").
TEST_F(OcrIntakeTest, WordKeepsTheWordsOfACutLineApart) {
    const std::string pdf = (temp_root() / "apart-scan.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_scanned_pdf(pdf));
    ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("apart"), -1), 0);
    OcrConverter read(pdf, ocr_options(), olvan::common::kConvertDocx);
    ASSERT_EQ(read.parse_document_original_data(), 0);
    size_t pieces = 0;
    for (const TextSpan& span : spans_of(read.get_document().pages.at(0))) {
        pieces += span.text.find("Dear") != std::string::npos || span.text.find("Customer") != std::string::npos;
    }
    ASSERT_EQ(pieces, 2u) << "the greeting is no longer cut: this test shows nothing";

    const std::string docx = (temp_root() / "apart.docx").string();
    std::filesystem::remove(docx);
    namespace c = quarnel::conversion;
    ASSERT_EQ((c::Convert<c::docx::Docx>(pdf.c_str(), "", docx.c_str(), ocr_options(), nullptr)), 0);
    const std::string text = word_text(docx);
    EXPECT_NE(text.find("Dear Customer,"), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("DearCustomer"), std::string::npos);
}

namespace {

struct DrawnWord {
    const char* text;
    int x;        // where it is drawn (raster pixels)
    int read_at;  // where the recogniser placed it
};

// A recognised line of drawn words: the words are drawn at `x`, and the span's chars divide the
// boxes the recogniser gave them (at `read_at`), one blank between words.
TextSpan drawn_line(cv::Mat& raster, const std::vector<DrawnWord>& words, int baseline, uint64_t key) {
    TextSpan span;
    span.is_ocr = true;
    span.ocr_line_id = key;
    span.style.font_size = 20.0f;
    for (const DrawnWord& w : words) {
        int base = 0;
        const cv::Size size = cv::getTextSize(w.text, cv::FONT_HERSHEY_SIMPLEX, 0.75, 3, &base);
        cv::putText(raster, w.text, cv::Point(w.x, baseline), cv::FONT_HERSHEY_SIMPLEX, 0.75, cv::Scalar(20), 3,
                    cv::LINE_AA);
        const std::string text = w.text;
        const float step = static_cast<float>(size.width) / static_cast<float>(text.size());
        const float top = static_cast<float>(baseline - size.height);
        const float bottom = static_cast<float>(baseline + base);
        if (!span.chars.empty()) {
            olvan::common::Char blank;
            blank.unicode = ' ';
            blank.box = Rect{span.chars.back().box.right, top, static_cast<float>(w.read_at), bottom};
            span.chars.push_back(blank);
        }
        for (size_t i = 0; i < text.size(); ++i) {
            olvan::common::Char c;
            c.unicode = text[i];
            c.box = Rect{w.read_at + step * static_cast<float>(i), top, w.read_at + step * static_cast<float>(i + 1),
                         bottom};
            c.origin = olvan::common::Point{c.box.left, static_cast<float>(baseline)};
            span.chars.push_back(c);
        }
    }
    span.rebuild_text();
    span.char_count = static_cast<int32_t>(span.chars.size());
    for (const auto& c : span.chars) span.bbox.union_rect(c.box);
    span.reference_box = span.bbox;
    return span;
}

}  // namespace

// A running footer whose recogniser read its page number as one more word of the line, a little
// out of place: Word cuts the line at the wide ink gap, and the number, moved onto its own ink,
// follows a tab. Lines that are not running margins with an edge page number, or whose ink does not
// show their words, stay whole.
TEST(OcrMarginSplit, RunningFooterIsCutAtTheGapBeforeItsPageNumber) {
    struct Case {
        const char* what;
        std::vector<DrawnWord> words;
        int baseline;
        olvan::common::Point axis;
        std::vector<std::string> pieces;
    };
    const std::vector<DrawnWord> footer = {
        {"Annual", 150, 150}, {"Report", 250, 250}, {"2020", 350, 350}, {"12", 1050, 1030}};
    const Case cases[] = {
        {"footer", footer, 1560, {1.0f, 0.0f}, {"Annual Report 2020", "12"}},
        {"header", footer, 90, {1.0f, 0.0f}, {"Annual Report 2020", "12"}},
        {"body line", footer, 800, {1.0f, 0.0f}, {"Annual Report 2020 12"}},
        {"no page number",
         {{"Annual", 150, 150}, {"Report", 250, 250}, {"2020", 350, 350}, {"Summary", 1050, 1050}},
         1560,
         {1.0f, 0.0f},
         {"Annual Report 2020 Summary"}},
        {"turned line", footer, 1560, {0.3f, 1.0f}, {"Annual Report 2020 12"}},
        // The recogniser joined two words the ink shows apart: the gaps do not match the words.
        {"ink shows more words",
         {{"Annual", 150, 150}, {"Report", 250, 250}, {"20", 350, 350}, {"20", 420, 400}, {"12", 1050, 1030}},
         1560,
         {1.0f, 0.0f},
         {"Annual Report 2020 12"}},
    };
    for (const Case& c : cases) {
        cv::Mat raster(1650, 1275, CV_8UC1, cv::Scalar(255));
        std::vector<DrawnWord> words = c.words;
        std::vector<TextSpan> spans;
        if (std::string(c.what) == "ink shows more words") {
            // "20" "20" drawn apart but read as one word "2020".
            TextSpan span = drawn_line(raster, words, c.baseline, 7);
            std::erase_if(span.chars, [&, seen = 0](const olvan::common::Char& ch) mutable {
                return ch.unicode == ' ' && ++seen == 3;
            });
            span.rebuild_text();
            spans.push_back(span);
        } else {
            spans.push_back(drawn_line(raster, words, c.baseline, 7));
        }
        quarnel::common::OcrLineAxisMap axes{{7, c.axis}};
        quarnel::common::split_docx_ocr_spans_at_structural_ink_gaps(spans, raster, axes, 1650.0f);
        std::vector<std::string> texts;
        for (const TextSpan& s : spans) texts.push_back(s.text);
        EXPECT_EQ(texts, c.pieces) << c.what;
        if (c.pieces.size() != 2) continue;
        EXPECT_FALSE(spans[0].is_tab) << c.what;
        EXPECT_TRUE(spans[1].is_tab && spans[1].tab_count == 1) << c.what;
        EXPECT_EQ(spans[1].ocr_line_id, 7u);
        // The number stands on its ink (drawn from 1050, its first stroke a few pixels in), not
        // where it was read (1030).
        EXPECT_NEAR(spans[1].bbox.left, 1052.0f, 4.0f) << c.what;
        EXPECT_NEAR(spans[0].bbox.left, 150.0f, 4.0f) << c.what;
    }
}
