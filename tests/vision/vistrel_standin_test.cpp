// The stand-in vision library on real engines: Tesseract reads a drawn letter page with line and
// word boxes, finds the page's orientation and its layout (a large heading as a title, body text
// as paragraphs, a running foot in the bottom band, lists of real fonts right after a paragraph).

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "fixtures.h"
#include "graphics/cv_utils.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"
#include "vision/vision_facade.h"
#include "vision/vistrel_model.h"
#include "vision_test_support.h"

namespace {

using quarnel::model::VistrelModel;
using quarnel::vistrel::QELPDFVistrel;
using namespace vision_test;

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_no_model();
        ASSERT_EQ(VistrelModel::get_instance().set_model_path(model_dir("engines"), -1), 0);
    }
    void TearDown() override { reset_no_model(); }
};

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        w.erase(std::remove_if(w.begin(), w.end(), [](unsigned char c) { return !std::isalnum(c); }), w.end());
        if (!w.empty()) words.push_back(w);
    }
    return words;
}

TEST_F(StandinTest, TesseractReadsLinesWordsAndBoxes) {
    const cv::Mat page = qel_fixtures::draw_letter_page(900, 520);
    std::vector<uint8_t> png = png_of(page);
    vt_ocr_det* det = nullptr;
    vt_ocr_rec* rec = nullptr;
    int count = 0;
    ASSERT_EQ(QELPDFVistrel::Ocr(png.data(), static_cast<int>(png.size()), {3}, &det, &rec, &count), 0);
    ASSERT_GE(count, 4);
    EXPECT_EQ(words_of(rec[0].text), (std::vector<std::string>{"Dear", "Customer"}));
    const auto second = words_of(rec[1].text);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), "The");
    EXPECT_EQ(rec[0].word_count, 2);
    // Boxes lie on the page, words inside their line, lines from top to bottom, dark ink.
    for (int i = 0; i < count; ++i) {
        EXPECT_GE(rec[i].score, 0.5f);
        EXPECT_GT(rec[i].font_size, 5.0f);
        EXPECT_LT(rec[i].color[0], 128);
        const vt_point* p = det[i].points;
        EXPECT_LT(p[0].x, p[1].x);
        EXPECT_LT(p[0].y, p[3].y);
        EXPECT_LE(p[2].x, page.cols);
        if (i > 0) {
            EXPECT_GT(p[0].y, det[i - 1].points[0].y);
        }
        for (int w = 0; w < rec[i].word_count; ++w) {
            EXPECT_GE(rec[i].words[w].box[0], p[0].x - 1);
            EXPECT_LE(rec[i].words[w].box[2], p[1].x + 1);
        }
    }
    QELPDFVistrel::OcrRelease(det, rec);
}

// The first page of the headings document, rendered with its real fonts.
cv::Mat rendered_headings_page() {
    quarnel::base::PDFManager::init();
    const std::string path = (temp_root() / "headings.pdf").string();
    if (!qel_fixtures::write_headings_pdf(path)) return {};
    quarnel::base::PDFManager::load_document(path, "");
    if (quarnel::base::PDFManager::load_page(0) == nullptr) return {};
    cv::Mat page = quarnel::base::PDFManager::render_page_image(1275, 1650, false).clone();
    quarnel::base::PDFManager::close_document();
    return page;
}

// A Letter page written in Helvetica from (x, y-down, size, text) lines, rendered at 150 dpi
// unless another picture size is given.
struct PageLine {
    double x, y, size;
    std::string text;
};

cv::Mat rendered_page(const std::string& name, const std::vector<PageLine>& lines, int width = 1275,
                      int height = 1650) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::string content;
    for (const PageLine& l : lines) {
        std::string shown;
        for (char c : l.text) {
            if (c == '(' || c == ')' || c == '\\') shown.push_back('\\');
            shown.push_back(c);
        }
        content += "BT /F1 " + std::to_string(l.size) + " Tf " + std::to_string(l.x) + " " + std::to_string(792 - l.y) +
                   " Td (" + shown + ") Tj ET\n";
    }
    quarnel::engine::PdfBuilder::PageSpec spec;
    spec.content = content;
    spec.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(spec);
    const std::string path = (temp_root() / name).string();
    if (!b.write(path)) return {};
    quarnel::base::PDFManager::init();
    quarnel::base::PDFManager::load_document(path, "");
    if (quarnel::base::PDFManager::load_page(0) == nullptr) return {};
    cv::Mat page = quarnel::base::PDFManager::render_page_image(width, height, false).clone();
    quarnel::base::PDFManager::close_document();
    return page;
}

// Columns and rows of the dark pixels (below 128) of a picture inside `band`.
cv::Rect ink_box(const cv::Mat& page, const cv::Rect& band) {
    cv::Mat grey;
    cv::cvtColor(page, grey, page.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    cv::Mat ink;
    cv::threshold(grey(band & cv::Rect(0, 0, grey.cols, grey.rows)), ink, 127, 255, cv::THRESH_BINARY_INV);
    std::vector<cv::Point> points;
    cv::findNonZero(ink, points);
    if (points.empty()) return {};
    return cv::boundingRect(points) + band.tl();
}

// The recogniser reads pictures enlarged or reduced, but the boxes it hands back lie
// on the ink of the picture it was given: a line box spans its line's ink from the first letter
// to the last, and its words lie inside it in reading order.
TEST_F(StandinTest, LineAndWordBoxesLieOnTheirInkAtEveryPictureSize) {
    const std::vector<PageLine> lines = {{72, 120, 22, "Quarterly figures for the northern office"},
                                         {72, 200, 12, "The meeting moves to Thursday morning at nine o'clock sharp."},
                                         {300, 260, 12, "Kind regards from the planning department"}};
    // Enlarged, read at its own size, reduced.
    for (const cv::Size size : {cv::Size(850, 1100), cv::Size(1360, 1760), cv::Size(2550, 3300)}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const cv::Mat page = rendered_page("boxes.pdf", lines, size.width, size.height);
        ASSERT_FALSE(page.empty());
        std::vector<uint8_t> png = png_of(page);
        vt_ocr_det* det = nullptr;
        vt_ocr_rec* rec = nullptr;
        int count = 0;
        ASSERT_EQ(QELPDFVistrel::Ocr(png.data(), static_cast<int>(png.size()), {3}, &det, &rec, &count), 0);
        ASSERT_EQ(count, static_cast<int>(lines.size()));
        const double px = size.width / 612.0;  // pixels per point
        const int tolerance = std::max(3, static_cast<int>(std::lround(2.0 * px)));
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(rec[i].text);
            EXPECT_EQ(words_of(rec[i].text), words_of(lines[i].text));
            // The line's ink: every dark pixel in a band from well above its cap height to below
            // its descenders, across the whole page.
            const int baseline = static_cast<int>(std::lround(lines[i].y * px));
            const int em = static_cast<int>(std::lround(lines[i].size * px));
            const cv::Rect ink = ink_box(page, cv::Rect(0, baseline - em, page.cols, em + em / 2));
            const vt_point* p = det[i].points;
            EXPECT_NEAR(p[0].x, ink.x, tolerance);
            EXPECT_NEAR(p[1].x, ink.x + ink.width, tolerance);
            EXPECT_NEAR(p[0].y, ink.y, tolerance);
            EXPECT_NEAR(p[3].y, ink.y + ink.height, tolerance);
            ASSERT_EQ(rec[i].word_count, static_cast<int>(words_of(lines[i].text).size()));
            for (int w = 0; w < rec[i].word_count; ++w) {
                const int32_t* box = rec[i].words[w].box;
                EXPECT_GE(box[0], p[0].x - 1);
                EXPECT_LE(box[2], p[1].x + 1);
                if (w > 0) {
                    EXPECT_GT(box[0], rec[i].words[w - 1].box[2]);
                }
            }
        }
        QELPDFVistrel::OcrRelease(det, rec);
    }
}

// One conversion per thread is the library's model: the recogniser reads on the calling thread
// alone, whatever the machine's cores or the OpenMP environment would give it. Work on other
// threads would show as process time beyond the reading thread's own (the picture preparation
// around the reading is a small share of it).
TEST_F(StandinTest, TesseractReadsOnTheCallingThreadAlone) {
    const auto seconds = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    std::vector<uint8_t> png = png_of(qel_fixtures::draw_letter_page(1241, 1754));
    double own = 0.0, all = 0.0;
    int rc = -1, count = 0;
    // A fresh thread, so that no earlier reading on this one hides a team it opened.
    std::thread reader([&] {
        const double own0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        const double all0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        vt_ocr_det* det = nullptr;
        vt_ocr_rec* rec = nullptr;
        rc = QELPDFVistrel::Ocr(png.data(), static_cast<int>(png.size()), {3}, &det, &rec, &count);
        own = seconds(CLOCK_THREAD_CPUTIME_ID) - own0;
        all = seconds(CLOCK_PROCESS_CPUTIME_ID) - all0;
        if (rc == 0) QELPDFVistrel::OcrRelease(det, rec);
    });
    reader.join();
    ASSERT_EQ(rc, 0);
    EXPECT_GE(count, 10);
    EXPECT_LT(all, 1.25 * own + 0.05) << "reading thread " << own << " s, process " << all << " s";
}

// Handles take a loaded recogniser from the ones idle in the process and give it back after the
// call: readings on many handles at once, each on its own thread, never share one instance (the
// text would mix or the reading crash), and a recogniser freed with the last handle loads again.
TEST_F(StandinTest, HandlesReadAtOnceWithoutSharingARecogniser) {
    const cv::Mat page = qel_fixtures::draw_letter_page(900, 520);
    auto& model = VistrelModel::get_instance();
    const auto read_with_new_handle = [&] {
        void* handle = nullptr;
        std::string text;
        if (model.create_ocr_model(&handle, {3}) == 0) text = model.ocr(handle, page);
        model.release_ocr_model(&handle);
        return text;
    };
    const std::string alone = read_with_new_handle();
    ASSERT_EQ(words_of(alone).front(), "Dear");

    constexpr int kThreads = 4;
    std::vector<void*> handles(kThreads, nullptr);
    for (void*& h : handles) ASSERT_EQ(model.create_ocr_model(&h, {3}), 0);
    std::vector<std::vector<std::string>> texts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) texts[t].push_back(model.ocr(handles[t], page));
        });
    }
    for (auto& th : threads) th.join();
    for (void*& h : handles) model.release_ocr_model(&h);
    for (int t = 0; t < kThreads; ++t) {
        for (const std::string& text : texts[t]) EXPECT_EQ(text, alone) << "thread " << t;
    }
    reset_no_model();
    ASSERT_EQ(model.set_model_path(model_dir("engines"), -1), 0);
    EXPECT_EQ(read_with_new_handle(), alone);
}

TEST_F(StandinTest, OrientationOfATurnedPage) {
    const cv::Mat page = rendered_headings_page();
    ASSERT_FALSE(page.empty());
    auto angle_of = [](const cv::Mat& image) {
        olvan::common::ImageObject object;
        quarnel::utils::QelCVUtils::mat_to_image_object(
            image, object, olvan::common::Rect{0, 0, float(image.cols), float(image.rows)});
        int angle = -1;
        float score = -1.0f;
        EXPECT_EQ(VistrelModel::get_instance().classify_document_orientation(object, &angle, &score), 0);
        return angle;
    };
    EXPECT_EQ(angle_of(page), 0);
    // A page turned clockwise by a quarter: turning it counter-clockwise (45..134) brings it
    // upright again; turned the other way it needs the clockwise turn (225..314).
    cv::Mat turned;
    cv::rotate(page, turned, cv::ROTATE_90_CLOCKWISE);
    EXPECT_EQ(angle_of(turned), 90);
    cv::rotate(page, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    EXPECT_EQ(angle_of(turned), 270);
}

TEST_F(StandinTest, LayoutFindsTitleParagraphsAndRunningFoot) {
    cv::Mat page(1100, 850, CV_8UC1, cv::Scalar(255));
    cv::putText(page, "Annual Summary", cv::Point(80, 140), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0), 4,
                cv::LINE_AA);
    const char* body[] = {"The quarterly figures were collected from every office.",
                          "Each region reports its revenue and its costs.",
                          "Where a figure was estimated the note says so plainly.",
                          "The next report follows the same order as this one."};
    int y = 240;
    for (int block = 0; block < 2; ++block) {
        for (const char* line : body) {
            cv::putText(page, line, cv::Point(80, y), cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0), 2, cv::LINE_AA);
            y += 38;
        }
        y += 60;
    }
    cv::putText(page, "Page 12", cv::Point(380, 1070), cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(0), 2, cv::LINE_AA);
    std::vector<uint8_t> png = png_of(page);
    vt_detection* out = nullptr;
    int count = 0;
    ASSERT_EQ(QELPDFVistrel::LayoutAnalysis(png.data(), static_cast<int>(png.size()), &out, &count), 0);
    std::vector<std::string> labels;
    bool title_on_top = false;
    for (int i = 0; i < count; ++i) {
        labels.emplace_back(out[i].label);
        EXPECT_GE(out[i].score, 0.45f);
        if (labels.back() == "title" && out[i].box[1] < 160) title_on_top = true;
    }
    QELPDFVistrel::LayoutAnalysisRelease(out);
    std::string all;
    for (const auto& l : labels) all += l + " ";
    SCOPED_TRACE(all);
    EXPECT_TRUE(title_on_top);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "paragraph"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "page_number"), labels.end());
}

TEST_F(StandinTest, HeadingSetCloseAboveItsParagraphIsATitleOfItsOwn) {
    cv::Mat page(1100, 850, CV_8UC1, cv::Scalar(255));
    int y = 200;
    for (int section = 0; section < 2; ++section) {
        cv::putText(page, section == 0 ? "Method of work" : "Findings so far", cv::Point(80, y),
                    cv::FONT_HERSHEY_SIMPLEX, 1.3, cv::Scalar(0), 3, cv::LINE_AA);
        y += 48;
        for (int line = 0; line < 5; ++line) {
            cv::putText(page, "Each region reports its revenue and its costs every quarter.", cv::Point(80, y),
                        cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(0), 2, cv::LINE_AA);
            y += 36;
        }
        y += 30;
    }
    std::vector<uint8_t> png = png_of(page);
    vt_detection* out = nullptr;
    int count = 0;
    ASSERT_EQ(QELPDFVistrel::LayoutAnalysis(png.data(), static_cast<int>(png.size()), &out, &count), 0);
    int titles = 0, paragraphs = 0;
    for (int i = 0; i < count; ++i) {
        const std::string label = out[i].label;
        if (label == "title") ++titles;
        if (label == "paragraph") ++paragraphs;
    }
    QELPDFVistrel::LayoutAnalysisRelease(out);
    EXPECT_EQ(titles, 2);
    EXPECT_GE(paragraphs, 2);
}

// A list set right after a paragraph keeps its first item, whatever its marker: the stop after a
// narrow "1" stands further from the figure than letters do from each other.
TEST_F(StandinTest, ListRightAfterAParagraphStartsWithItsFirstItem) {
    const char* filler = "The figures below follow the accounts approved by the board and audited in the";
    const struct {
        const char* name;
        const char* markers[3];
        const char* label;
    } cases[] = {{"numbers", {"1.", "2.", "3."}, "ordered_list"},
                 {"parens", {"1)", "2)", "3)"}, "ordered_list"},
                 {"letters", {"a.", "b.", "c."}, "ordered_list"},
                 {"ones", {"9.", "10.", "11."}, "ordered_list"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageLine> lines;
        double y = 120;
        for (int i = 0; i < 2; ++i, y += 15) lines.push_back({72, y, 11, filler});
        y += 8;  // as close as a paragraph's own lines
        const double first = y;
        const char* items[] = {"Return the keys to the office", "Close the old account", "Report to the board"};
        for (int i = 0; i < 3; ++i, y += 18) {
            lines.push_back({90, y, 11, c.markers[i]});
            lines.push_back({112, y, 11, items[i]});
        }
        const double last = y - 18;
        y += 14;
        for (int i = 0; i < 2; ++i, y += 15) lines.push_back({72, y, 11, filler});
        const cv::Mat page = rendered_page(std::string(c.name) + ".pdf", lines);
        ASSERT_FALSE(page.empty());
        std::vector<uint8_t> png = png_of(page);
        vt_detection* out = nullptr;
        int count = 0;
        ASSERT_EQ(QELPDFVistrel::LayoutAnalysis(png.data(), static_cast<int>(png.size()), &out, &count), 0);
        const double px = 1275.0 / 612.0;
        int lists = 0;
        std::string all;
        for (int i = 0; i < count; ++i) {
            all += std::string(out[i].label) + "@" + std::to_string(out[i].box[1]) + " ";
            if (std::string(out[i].label).find("list") == std::string::npos) continue;
            ++lists;
            EXPECT_EQ(std::string(out[i].label), c.label);
            // From the first item's capitals (8 points above its baseline) to the last item's
            // descenders; the paragraph above ends 15 points higher, the second item 18 lower.
            EXPECT_LE(out[i].box[1], (first - 6) * px);
            EXPECT_GE(out[i].box[1], (first - 11) * px);
            EXPECT_GE(out[i].box[3], last * px - 2);
            EXPECT_LE(out[i].box[3], (last + 5) * px);
        }
        QELPDFVistrel::LayoutAnalysisRelease(out);
        EXPECT_EQ(lists, 1) << all;
    }
}

}  // namespace
