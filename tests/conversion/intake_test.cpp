// Document intake: what a page holds after stage 1 (text spans, size, rasters, rotated spans,
// source-object index), the outline hand-over, and picture inputs taken in as one OCR page.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "conversion/conversion_routine.h"
#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "fixtures.h"
#include "format_traits_of.h"
#include "graphics/cv_utils.h"
#include "pdf/pdf_manager.h"

namespace fs = std::filesystem;
using olvan::common::ConvertType;
using olvan::common::Page;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::base::PDFManager;
using quarnel::common::Converter;

namespace {

// A PDF whose pages show the given content streams (Helvetica as /F1); with `outline_title` the
// document gets one bookmark to its last page.
void write_pdf(const fs::path& path, const std::vector<std::string>& contents, double width, double height,
               const std::string& outline_title = "") {
    std::vector<std::string> objects;
    const int n = static_cast<int>(contents.size());
    const bool outline = !outline_title.empty();
    // 1 catalog, 2 pages, 3 font, 4 outlines, 5 outline item, then page and content per page.
    const int first_page = 6;
    std::string kids;
    for (int i = 0; i < n; ++i) kids += " " + std::to_string(first_page + 2 * i) + " 0 R";
    objects.push_back(std::string("<< /Type /Catalog /Pages 2 0 R") + (outline ? " /Outlines 4 0 R" : "") + " >>");
    objects.push_back("<< /Type /Pages /Count " + std::to_string(n) + " /Kids [" + kids + " ] >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>");
    const int last_page = first_page + 2 * (n - 1);
    objects.push_back("<< /Title (" + outline_title + ") /Parent 4 0 R /Dest [" + std::to_string(last_page) +
                      " 0 R /XYZ 0 " + std::to_string(height) + " 0] >>");
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", width, height);
    for (int i = 0; i < n; ++i) {
        objects.push_back(std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(first_page + 2 * i + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] +
                          "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
}

std::string text_line(const char* text, double x, double y) {
    return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET";
}

// A format that writes nothing and records what stage 1 hands to the format hooks (the outline
// too: it reads it).
class IntakeConverter : public Converter {
public:
    IntakeConverter(const std::string& input, const ConvertOptions& o, ConvertType type = olvan::common::kConvertTxt,
                    bool wants_index = false)
        : Converter(input, "", "/tmp/qel_intake_unused_output", qel_test::traits_of(type), InternalConvertOptions(o)),
          wants_index_(wants_index) {
        traits.reads_outlines = true;
    }
    // The driver's own state, which no output shows.
    using Converter::image_input;
    using Converter::page_detections;
    using Converter::selected_pages;
    using Converter::source_fingerprint;
    using Converter::traits;
    int save_document() override { return 0; }
    bool needs_pdf_source_object_index() const override { return wants_index_; }
    void set_outlines(std::vector<olvan::common::Outline>&& outlines) override {
        ++outline_calls;
        received_outlines = std::move(outlines);
    }
    void capture_page_source_objects_for_format(const Page&, int position,
                                                std::unique_ptr<quarnel::base::PdfPageObjectIndex> index) override {
        positions.push_back(position);
        indexes.push_back(std::move(index));
    }

    int outline_calls = 0;
    std::vector<olvan::common::Outline> received_outlines;
    std::vector<int> positions;
    std::vector<std::unique_ptr<quarnel::base::PdfPageObjectIndex>> indexes;

private:
    bool wants_index_;
};

std::string all_text(const std::vector<olvan::common::TextSpan>& spans) {
    std::string text;
    for (const auto& s : spans) text += s.text;
    return text;
}

// The spans of a page's text blocks after layout intake (which puts every span in a block), and
// those of its floating frames (rotated text).
std::vector<olvan::common::TextSpan> spans_of(const std::vector<olvan::common::PageObject>& blocks) {
    std::vector<olvan::common::TextSpan> out;
    for (const auto& b : blocks) {
        if (const auto* t = b.get_text()) {
            for (const auto& l : t->lines) out.insert(out.end(), l.spans.begin(), l.spans.end());
        }
    }
    return out;
}
std::vector<olvan::common::TextSpan> block_spans(const Page& page) { return spans_of(page.objects); }
std::vector<olvan::common::TextSpan> frame_spans(const Page& page) {
    std::vector<olvan::common::TextSpan> out;
    for (const auto& f : page.fat_objects) {
        const auto more = spans_of(f.objects);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_intake_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove_all("/tmp/qel_intake_unused_output");
    }
    fs::path dir;
};

}  // namespace

TEST_F(IntakeTest, PdfPagesCarryTheirTextSizeAndOutline) {
    const fs::path pdf = dir / "two.pdf";
    write_pdf(pdf,
              {text_line("First page words", 72, 700),
               text_line("Second page words", 72, 700) + "\n" + "BT /F1 12 Tf 0 1 -1 0 300 200 Tm (Turned text) Tj ET"},
              595, 842, "Chapter");
    IntakeConverter c(pdf.string(), ConvertOptions{});
    ASSERT_EQ(c.parse_document_original_data(), 0);

    const auto& pages = c.get_document().pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(all_text(block_spans(pages[0])), "First page words");
    EXPECT_EQ(all_text(block_spans(pages[1])), "Second page words");
    for (const Page& p : pages) {
        EXPECT_FLOAT_EQ(p.width, 595.0f);
        EXPECT_FLOAT_EQ(p.height, 842.0f);
        EXPECT_TRUE(p.is_horizontal_text);
        EXPECT_FALSE(p.needs_ocr);
        // A text-only format keeps no page raster past the intake, nor the rule raster.
        EXPECT_FALSE(quarnel::utils::QelCVUtils::has_image_data(p.page_image));
        EXPECT_FALSE(quarnel::utils::QelCVUtils::has_image_data(p.table_rule_image));
        EXPECT_TRUE(p.spans.empty());  // every span went to a block
        for (const auto& span : block_spans(p)) {
            EXPECT_EQ(span.angle, 0.0f);
            EXPECT_GT(span.bbox.right, span.bbox.left);
            EXPECT_GT(span.bbox.top, 100.0f);  // y grows downwards: near the top of the page
            EXPECT_LT(span.bbox.top, 160.0f);
        }
    }
    // The turned run goes to a floating frame of its own, the upright ones to the page's blocks.
    EXPECT_TRUE(pages[0].fat_objects.empty());
    EXPECT_EQ(all_text(frame_spans(pages[1])), "Turned text");
    EXPECT_TRUE(pages[1].other_spans.empty());

    // The outline reaches the format once; the page fonts reach the converter.
    EXPECT_EQ(c.outline_calls, 1);
    ASSERT_EQ(c.received_outlines.size(), 1u);
    EXPECT_EQ(c.received_outlines[0].title, "Chapter");
    EXPECT_EQ(c.received_outlines[0].page_index, 1);
    EXPECT_FALSE(c.get_font_manager().page_fonts.empty());
    // The reader holds no document after the stage.
    EXPECT_EQ(PDFManager::get_document(), nullptr);

    // A format that shows no outline is handed none, and reads the same pages.
    IntakeConverter unread(pdf.string(), ConvertOptions{});
    unread.traits.reads_outlines = false;
    ASSERT_EQ(unread.parse_document_original_data(), 0);
    EXPECT_EQ(unread.outline_calls, 0);
    ASSERT_EQ(unread.get_document().pages.size(), 2u);
    EXPECT_EQ(all_text(block_spans(unread.get_document().pages[1])), "Second page words");
}

TEST_F(IntakeTest, AnalysisImageFollowsTheSizeRuleWhenAnAnalysisIsAsked) {
    struct Case {
        float width, height;
        int px_width, px_height;
        float points_per_pixel;
    };
    const Case cases[] = {
        {612, 792, 2448, 3168, 0.25f},   // four pixels per point
        {3000, 200, 8000, 533, 0.375f},  // longer side capped at 8000 pixels
    };
    for (const Case& k : cases) {
        const fs::path pdf = dir / "page.pdf";
        write_pdf(pdf, {text_line("Analysed", 20, 100)}, k.width, k.height);
        ConvertOptions o;
        o.enable_ai_table = true;
        o.include_images = true;
        // JSON with images keeps the analysis raster after the intake (in a temporary file).
        IntakeConverter json(pdf.string(), o, olvan::common::kConvertJson);
        ASSERT_EQ(json.parse_document_original_data(), 0);
        const Page& p = json.get_document().pages.at(0);
        EXPECT_EQ(p.page_image.pixel_width, k.px_width) << k.width;
        EXPECT_EQ(p.page_image.pixel_height, k.px_height) << k.width;
        EXPECT_NEAR(p.image_scale, k.points_per_pixel, 1e-5f) << k.width;
        EXPECT_FLOAT_EQ(p.page_image.rect.right, k.width);
        EXPECT_FLOAT_EQ(p.page_image.rect.bottom, k.height);
        EXPECT_EQ(all_text(block_spans(p)), "Analysed");
    }
    {
        // The layout model alone reads the 1536-pixel page raster: no sharper page is drawn.
        const fs::path pdf = dir / "layout.pdf";
        write_pdf(pdf, {text_line("Analysed", 20, 100)}, 612, 792);
        ConvertOptions o;
        o.enable_ai_layout = true;
        o.include_images = true;
        IntakeConverter json(pdf.string(), o, olvan::common::kConvertJson);
        ASSERT_EQ(json.parse_document_original_data(), 0);
        const Page& p = json.get_document().pages.at(0);
        EXPECT_NEAR(p.page_image.pixel_width, 1187, 1);  // 612 points at 1536/792 pixels a point
        EXPECT_EQ(p.page_image.pixel_height, 1536);
        EXPECT_NEAR(p.image_scale, 792.0f / 1536.0f, 1e-5f);
        EXPECT_EQ(all_text(block_spans(p)), "Analysed");
    }
    // Without any analysis the JSON page keeps the 1536-pixel page raster, out of memory; without
    // images it keeps none.
    const fs::path pdf = dir / "plain.pdf";
    write_pdf(pdf, {text_line("Plain", 72, 700)}, 612, 792);
    ConvertOptions with_images;
    with_images.include_images = true;
    IntakeConverter json(pdf.string(), with_images, olvan::common::kConvertJson);
    ASSERT_EQ(json.parse_document_original_data(), 0);
    const Page& p = json.get_document().pages.at(0);
    EXPECT_EQ(std::max(p.page_image.pixel_width, p.page_image.pixel_height), 1536);
    EXPECT_NEAR(p.image_scale, 792.0f / 1536.0f, 1e-5f);
    EXPECT_TRUE(p.page_image.is_spilled);
    EXPECT_TRUE(p.page_image.pixels.empty());
    IntakeConverter bare(pdf.string(), ConvertOptions{}, olvan::common::kConvertJson);
    ASSERT_EQ(bare.parse_document_original_data(), 0);
    EXPECT_FALSE(bare.get_document().pages.at(0).page_image.has_image_data());
}

TEST_F(IntakeTest, OcrModeDecidesWhichPdfPagesSkipTheirTextLayer) {
    const fs::path pdf = dir / "text.pdf";
    write_pdf(pdf, {text_line("Layer text", 72, 700)}, 612, 792);
    struct Case {
        bool ocr;
        int mode;
        bool ocr_page;
    };
    // A page with real text is read by OCR only in mode 3.
    for (const Case& k : {Case{true, 3, true}, Case{true, 1, false}, Case{true, 0, false}, Case{false, 3, false}}) {
        ConvertOptions o;
        o.enable_ocr = k.ocr;
        o.ocr_mode = k.mode;
        IntakeConverter c(pdf.string(), o);
        ASSERT_EQ(c.parse_document_original_data(), 0);
        const Page& p = c.get_document().pages.at(0);
        EXPECT_EQ(p.needs_ocr, k.ocr_page) << k.ocr << " mode " << k.mode;
        EXPECT_EQ(all_text(block_spans(p)).empty(), k.ocr_page) << k.ocr << " mode " << k.mode;
    }
    // A scanned page is a picture: read by OCR in mode 1.
    const fs::path scanned = dir / "scanned.pdf";
    ASSERT_TRUE(qel_fixtures::write_scanned_pdf(scanned.string()));
    ConvertOptions o;
    o.enable_ocr = true;
    o.ocr_mode = 1;
    IntakeConverter scan(scanned.string(), o);
    ASSERT_EQ(scan.parse_document_original_data(), 0);
    EXPECT_TRUE(scan.get_document().pages.at(0).needs_ocr);
}

TEST_F(IntakeTest, SourceIndexAndFingerprintOnlyWhenTheFormatAsks) {
    const fs::path pdf = dir / "three.pdf";
    write_pdf(pdf, {text_line("One", 72, 700), text_line("Two", 72, 700), text_line("Three", 72, 700)}, 612, 792);
    ConvertOptions o;
    std::strcpy(o.page_ranges, "3,1");
    IntakeConverter wants(pdf.string(), o, olvan::common::kConvertDocx, true);
    ASSERT_EQ(wants.parse_document_original_data(), 0);
    EXPECT_TRUE(wants.source_fingerprint.valid);
    EXPECT_EQ(wants.source_fingerprint.byte_count, fs::file_size(pdf));
    EXPECT_EQ(wants.positions, (std::vector<int>{0, 1}));
    ASSERT_EQ(wants.indexes.size(), 2u);
    for (const auto& index : wants.indexes) {
        ASSERT_NE(index, nullptr);
        EXPECT_TRUE(index->valid());
    }
    // Every char of the page text knows the text object that painted it.
    for (const Page& p : wants.get_document().pages) {
        ASSERT_FALSE(block_spans(p).empty());
        for (const auto& span : block_spans(p)) {
            for (const auto& ch : span.chars) EXPECT_NE(ch.source_object_id, 0u) << span.text;
        }
    }

    IntakeConverter plain(pdf.string(), o, olvan::common::kConvertDocx, false);
    ASSERT_EQ(plain.parse_document_original_data(), 0);
    EXPECT_FALSE(plain.source_fingerprint.valid);
    EXPECT_TRUE(plain.positions.empty());
}

namespace {

// Word run by the conversion routine up to the end of stage 1: the fingerprint its source
// indexes carry. With `grow` the file gets a byte more after the routine opened it.
class RoutedWord : public quarnel::conversion::docx::Docx {
public:
    using Docx::Docx;
    int parse_document_original_data() override {
        if (grow) std::ofstream(document.input_path, std::ios::binary | std::ios::app) << '\n';
        const int rc = Docx::parse_document_original_data();
        seen = source_fingerprint;
        return rc;
    }
    int process_pages() override { return 0; }
    int prepare_document_for_save() override { return 0; }
    int save_document() override { return 0; }
    static inline bool grow = false;
    static inline quarnel::base::PdfSourceFileFingerprint seen;
};

}  // namespace

TEST_F(IntakeTest, TheRoutinesOpenServesTheSourceIndexWhileTheFileStaysTheSame) {
    const fs::path pdf = dir / "one.pdf";
    write_pdf(pdf, {text_line("Only", 72, 700)}, 612, 792);
    const std::uintmax_t size = fs::file_size(pdf);
    for (const bool grow : {false, true}) {
        RoutedWord::grow = grow;
        RoutedWord::seen = {};
        const fs::path out = dir / (grow ? "grown.docx" : "same.docx");
        ASSERT_EQ(quarnel::conversion::Convert<RoutedWord>(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr), 0);
        // The fingerprints bracket the routine's open: a file changed since is no source of an index.
        EXPECT_EQ(RoutedWord::seen.valid, !grow);
        EXPECT_EQ(RoutedWord::seen.byte_count, grow ? 0u : size);
    }
    EXPECT_EQ(PDFManager::get_document(), nullptr);
}

TEST_F(IntakeTest, FailuresCloseTheDocumentAndStillHandOverTheOutline) {
    struct Case {
        std::string input;
        const char* ranges;
        int code;
    };
    const fs::path pdf = dir / "one.pdf";
    write_pdf(pdf, {text_line("Only", 72, 700)}, 612, 792, "Start");
    const fs::path locked = dir / "locked.pdf";
    ASSERT_TRUE(qel_fixtures::write_headings_pdf(locked.string(), qel_fixtures::kUserPassword));
    // Driven directly, stage 1 resolves the selection itself and refuses a page past the end.
    for (const Case& k :
         {Case{locked.string(), "", 4}, Case{(dir / "missing.pdf").string(), "", 4}, Case{pdf.string(), "5", 80}}) {
        ConvertOptions o;
        std::strcpy(o.page_ranges, k.ranges);
        IntakeConverter c(k.input, o);
        EXPECT_EQ(c.parse_document_original_data(), k.code) << k.input;
        EXPECT_EQ(c.outline_calls, 1) << k.input;
        EXPECT_TRUE(c.get_document().pages.empty());
        EXPECT_EQ(PDFManager::get_document(), nullptr) << k.input;
    }
}

TEST_F(IntakeTest, PictureInputsAreOneOcrPage) {
    struct Case {
        const char* file;
        const char* renamed;  // copied under this name first when not null
    };
    ASSERT_TRUE(qel_fixtures::write_scan_png((dir / "scan.png").string()));
    ASSERT_TRUE(qel_fixtures::write_photo_jpg((dir / "photo.jpg").string()));
    const Case files[] = {{"scan.png", nullptr}, {"photo.jpg", nullptr}, {"scan.png", "SCAN.PNG"}};
    struct Mode {
        bool ocr;
        int mode;
        bool ocr_page;
    };
    const Mode modes[] = {{false, 1, false}, {true, 0, false}, {true, 1, true}, {true, 2, true}, {true, 3, true}};
    for (const Case& f : files) {
        std::string input = (dir / f.file).string();
        if (f.renamed != nullptr) {
            const fs::path copy = dir / f.renamed;
            fs::copy_file(input, copy);
            input = copy.string();
        }
        const cv::Mat picture = cv::imread(input, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty()) << f.file;
        for (const Mode& m : modes) {
            ConvertOptions o;
            o.enable_ocr = m.ocr;
            o.ocr_mode = m.mode;
            std::strcpy(o.page_ranges, "2");  // ignored for a picture
            IntakeConverter c(input, o);
            ASSERT_EQ(c.parse_document_original_data(), 0) << input;
            EXPECT_TRUE(c.image_input);
            EXPECT_EQ(c.get_page_count(), 1);
            ASSERT_EQ(c.get_document().pages.size(), 1u);
            EXPECT_EQ(c.page_detections.size(), 1u);
            const Page& p = c.get_document().pages[0];
            EXPECT_EQ(p.page_index, 1);
            EXPECT_FLOAT_EQ(p.width, static_cast<float>(picture.cols)) << input;
            EXPECT_FLOAT_EQ(p.height, static_cast<float>(picture.rows)) << input;
            EXPECT_EQ(p.needs_ocr, m.ocr_page) << input << " ocr " << m.ocr << " mode " << m.mode;
            // Pictures below the size limits keep their own resolution: one point per pixel.
            EXPECT_EQ(p.page_image.pixel_width, picture.cols);
            EXPECT_EQ(p.page_image.pixel_height, picture.rows);
            EXPECT_FLOAT_EQ(p.image_scale, 1.0f);
            EXPECT_FLOAT_EQ(p.page_image.rect.right, p.width);
            EXPECT_TRUE(c.selected_pages.empty());
            EXPECT_EQ(c.outline_calls, 0);
        }
    }
}

TEST_F(IntakeTest, UnreadablePictureFailsByWhatWasAsked) {
    const fs::path broken = dir / "broken.png";
    std::ofstream(broken, std::ios::binary) << "not a picture";
    struct Case {
        bool ocr;
        bool ai_layout;
        int code;
    };
    for (const Case& k : {Case{false, false, 2}, Case{true, false, 86}, Case{false, true, 86}}) {
        ConvertOptions o;
        o.enable_ocr = k.ocr;
        o.enable_ai_layout = k.ai_layout;
        o.ocr_mode = 1;
        IntakeConverter c(broken.string(), o);
        EXPECT_EQ(c.parse_document_original_data(), k.code) << k.ocr << k.ai_layout;
        EXPECT_TRUE(c.get_document().pages.empty());
    }
}
