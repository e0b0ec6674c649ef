// A long document keeps every page's blocks until the save: the text formats let go of picture
// rasters they do not need in memory once a page is processed. Plain text drops them (it never
// reads pixels); JSON parks them in temporary files and reads the same pixels back at the save.
// The glyphs of a read page wait packed until the page is laid out; the first and last glyph of
// each run are all the text writers read afterwards.

#include <gtest/gtest.h>

#include <limits>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "../api/minimal_pdf.h"
#include "conversion/conversion_routine.h"
#include "conversion/library_manager.h"
#include "conversion/page_glyphs.h"
#include "file_text.h"
#include "formats/html/html.h"
#include "formats/json/json.h"
#include "formats/markdown/markdown.h"
#include "formats/ofd/ofd.h"
#include "formats/pptx/pptx.h"
#include "formats/rtf/rtf.h"
#include "formats/text/txt.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/word_tuning.h"
#include "graphics/cv_utils.h"
#include "package_test_support.h"

namespace fs = std::filesystem;
using namespace olvan::common;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::utils::QelCVUtils;

namespace {

void for_each_picture(std::vector<Page>& pages, const std::function<void(ImageObject&)>& fn) {
    auto blocks = [&](std::vector<PageObject>& list) {
        for (PageObject& b : list) {
            if (ImageObject* image = b.get_image()) fn(*image);
        }
    };
    for (Page& page : pages) {
        for (auto& section : page.sections) {
            for (auto& column : section.columns) blocks(column.objects);
            blocks(section.flow_objects);
        }
        blocks(page.headers);
        blocks(page.footers);
        for (auto& frame : page.fat_objects) blocks(frame.objects);
        for (ImageObject& image : page.images) fn(image);
    }
}

// Runs the real format and looks at the pictures between the page processing and the save.
template <class Format>
struct Inspected : Format {
    using Format::Format;
    int pictures = 0;
    int in_memory = 0;
    int spilled_readable = 0;
    bool seen_at_layout = false;
    void look_at(std::vector<Page>& pages) {
        for_each_picture(pages, [&](ImageObject& image) {
            ++pictures;
            if (image.has_pixels_in_memory()) ++in_memory;
            if (image.is_spilled && !QelCVUtils::image_object_to_mat_view(image).empty()) {
                ++spilled_readable;
            }
        });
    }
    // A format may write a page as soon as it is laid out and let it go: each page is looked at
    // when it is handed over.
    int take_laid_out_page(std::size_t index) override {
        if (index < this->document.pages.size()) {
            std::vector<Page> one{this->document.pages[index]};
            look_at(one);
            seen_at_layout = true;
        }
        return Format::take_laid_out_page(index);
    }
    int process_pages() override {
        const int rc = Format::process_pages();
        if (!seen_at_layout) look_at(this->document.pages);
        return rc;
    }
};

class PageRelease : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_release_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Three pages, each with filled boxes that become drawn pictures.
        pdf = (dir / "boxes.pdf").string();
        ASSERT_EQ(qel_write_pdf_with_content(pdf.c_str(), 3, 612, 792,
                                             "1 0 0 rg 50 600 80 60 re f 0 0 1 rg 450 200 80 60 re f"),
                  0);
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        options.include_images = true;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string pdf;
    ConvertOptions options;
};

using qel_test::read_file;

}  // namespace

TEST_F(PageRelease, PlainTextDropsPictureRastersAndWritesWhatItWroteBefore) {
    const std::string out = (dir / "inspected.txt").string();
    Inspected<quarnel::conversion::Txt> c(pdf, "", out, InternalConvertOptions(options));
    ASSERT_EQ(c.parse_document_original_data(), 0);
    ASSERT_EQ(c.process_pages(), 0);
    ASSERT_EQ(c.save_document(), 0);
    EXPECT_GE(c.pictures, 3);   // the drawings of every page were kept as pictures...
    EXPECT_EQ(c.in_memory, 0);  // ...without their pixels
    // Whatever the pictures held, the text is the same as a plain conversion with pictures off.
    ConvertOptions no_images = options;
    no_images.include_images = false;
    const std::string plain = (dir / "plain.txt").string();
    ASSERT_EQ(
        quarnel::conversion::Convert<quarnel::conversion::Txt>(pdf.c_str(), "", plain.c_str(), no_images, nullptr), 0);
    const std::string text = read_file(out);
    EXPECT_EQ(text, read_file(plain));
    for (const char* line : {"Page 1 of the test file", "Page 3 of the test file"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(PageRelease, JsonParksPictureRastersInFilesThatReadBackAtTheSave) {
    const std::string out = (dir / "inspected.zip").string();
    Inspected<quarnel::conversion::Json> c(pdf, "", out, InternalConvertOptions(options));
    ASSERT_EQ(c.parse_document_original_data(), 0);
    ASSERT_EQ(c.process_pages(), 0);
    EXPECT_GE(c.pictures, 3);
    EXPECT_EQ(c.in_memory, 0);
    EXPECT_EQ(c.spilled_readable, c.pictures);
    ASSERT_EQ(c.save_document(), 0);
    // The save read the parked pictures: the package was written.
    EXPECT_GT(fs::file_size(out), 0u);
}

// OFD holds every page's full picture and its drawings (pictures with alpha) and stages each page
// as soon as it is laid out: the pictures wait in files until then, the pages hold nothing once
// staged, and the package still places every glyph where the page has it.
TEST_F(PageRelease, OfdParksPicturesAndGlyphsUntilItWritesThePage) {
    const std::string out = (dir / "inspected.ofd").string();
    Inspected<quarnel::conversion::ofd::Ofd> c(pdf, "", out, InternalConvertOptions(options));
    ASSERT_EQ(c.parse_document_original_data(), 0);
    ASSERT_EQ(c.process_pages(), 0);
    EXPECT_GE(c.pictures, 6);  // each page's picture and its drawings
    EXPECT_EQ(c.in_memory, 0);
    EXPECT_EQ(c.spilled_readable, c.pictures);
    std::size_t runs = 0, glyphs = 0;
    for (Page& page : const_cast<std::vector<Page>&>(c.get_document().pages)) {
        quarnel::common::for_each_page_span(page, [&](TextSpan& span) {
            ++runs;
            glyphs += span.chars.size();
        });
    }
    EXPECT_EQ(runs, 0u);
    EXPECT_EQ(glyphs, 0u);
    ASSERT_EQ(c.save_document(), 0);

    // Each page's line is written with the advances of its own glyphs (a line without them
    // would be spaced evenly).
    std::string content;
    for (const auto& entry : qel_test::read_zip_entries(out)) {
        if (entry.name.find("Content.xml") != std::string::npos) content += entry.data;
    }
    for (const char* line : {"Page 1 of the test file", "Page 3 of the test file"}) {
        const std::size_t text = content.find(std::string(">") + line + "<");
        ASSERT_NE(text, std::string::npos) << line;
        const std::size_t at = content.rfind("DeltaX=\"", text);
        ASSERT_NE(at, std::string::npos) << line;
        std::istringstream deltas(content.substr(at + 8, content.find('"', at + 8) - at - 8));
        std::vector<double> steps{std::istream_iterator<double>(deltas), std::istream_iterator<double>()};
        ASSERT_GE(steps.size(), 10u) << line;
        EXPECT_NE(*std::min_element(steps.begin(), steps.end()), *std::max_element(steps.begin(), steps.end())) << line;
    }
}

namespace {

// Red when the picture's mean colour is (B, G, R order).
bool mostly_red(const cv::Mat& picture) {
    if (picture.empty()) return false;
    const cv::Scalar mean = cv::mean(picture);
    return mean[2] > 200 && mean[1] < 60 && mean[0] < 60;
}

}  // namespace

// HTML and Word write each picture from its pixels: between the page processing and the save
// the pictures without alpha wait in files, and the written pictures still show them.
TEST_F(PageRelease, HtmlAndWordParkPicturesWithoutAlphaAndWriteThemFromTheFiles) {
    const std::string photo_pdf = (dir / "photo.pdf").string();
    ASSERT_EQ(qel_write_pdf_with_content(photo_pdf.c_str(), 3, 612, 792,
                                         "q 160 0 0 100 72 400 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
                                         "FF0000FF0000FF0000FF0000> EI Q"),
              0);
    {
        const std::string out = (dir / "photo.html").string();
        Inspected<quarnel::conversion::html::Html> c(photo_pdf, "", out, InternalConvertOptions(options));
        ASSERT_EQ(c.parse_document_original_data(), 0);
        ASSERT_EQ(c.process_pages(), 0);
        EXPECT_EQ(c.pictures, 3);
        EXPECT_EQ(c.in_memory, 0);
        EXPECT_EQ(c.spilled_readable, c.pictures);
        ASSERT_EQ(c.save_document(), 0);
        int written = 0;
        for (const auto& entry : fs::directory_iterator(dir / "photo")) {
            if (entry.path().extension() != ".png") continue;
            ++written;
            EXPECT_TRUE(mostly_red(QelCVUtils::load_image(entry.path().string()))) << entry.path();
        }
        EXPECT_EQ(written, 3);
    }
    {
        const std::string out = (dir / "photo.docx").string();
        Inspected<quarnel::conversion::docx::Docx> c(photo_pdf, "", out, InternalConvertOptions(options));
        ASSERT_EQ(c.parse_document_original_data(), 0);
        ASSERT_EQ(c.process_pages(), 0);
        EXPECT_EQ(c.pictures, 3);
        EXPECT_EQ(c.in_memory, 0);
        EXPECT_EQ(c.spilled_readable, c.pictures);
        ASSERT_EQ(c.prepare_document_for_save(), 0);
        ASSERT_EQ(c.save_document(), 0);
        int written = 0;
        for (const auto& entry : qel_test::read_zip_entries(out)) {
            if (entry.name.rfind("word/media/", 0) != 0) continue;
            ++written;
            const std::vector<uint8_t> bytes(entry.data.begin(), entry.data.end());
            EXPECT_TRUE(mostly_red(QelCVUtils::decode_encoded_image(bytes))) << entry.name;
        }
        EXPECT_EQ(written, 3);
    }
}

// ---- Glyphs of a read page wait packed until its layout ----

namespace {

Char glyph(int i) {
    Char c;
    c.char_code = 40 + i;
    c.unicode = i % 5 == 0 ? 0x4E2D + i : 'a' + i % 26;
    c.aux_code = i % 7 == 0 ? 0xAD : 0;
    c.source_object_id = static_cast<uint32_t>(i / 3);
    c.source_paint_order = i % 4 == 0 ? -1 : i;
    c.ascent = 7.25f + 0.01f * static_cast<float>(i);
    c.descent = -2.5f;
    c.ocr_word_index = i % 9 == 0 ? -1 : i;
    c.keep = i % 2 == 0;
    c.is_generated_space = i % 3 == 0;
    c.aux_flag = i % 5 == 0;
    c.is_generated_hyphen = i % 11 == 0;
    c.aux_tail_flag = i % 13 == 0;
    c.origin = Point{72.0f + 5.5f * static_cast<float>(i), 700.0f};
    c.box = Rect(c.origin.x, 690.0f, c.origin.x + 5.0f, 702.5f);
    if (i % 6 != 0) c.loose_right = c.box.right + 0.5f;  // else NaN, as the text layer leaves it
    c.source_index = i;
    return c;
}

TextObject text_with(int first, std::vector<int> run_sizes) {
    TextObject t;
    TextLine line;
    for (int n : run_sizes) {
        TextSpan span;
        span.text = "run";
        for (int k = 0; k < n; ++k) span.chars.push_back(glyph(first++));
        line.spans.push_back(std::move(span));
    }
    t.lines.push_back(std::move(line));
    return t;
}

// Every run of the page as it holds its glyphs, in the walk's order.
std::vector<std::vector<Char>> glyphs_of(Page& page) {
    std::vector<std::vector<Char>> out;
    quarnel::common::for_each_page_span(page, [&](TextSpan& span) { out.push_back(span.chars); });
    return out;
}

bool same_bits(const std::vector<std::vector<Char>>& a, const std::vector<std::vector<Char>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        if (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(Char)) != 0) return false;
    }
    return true;
}

// A page holding runs in each kind of block and loose runs beside them.
Page page_of_every_block_kind() {
    Page page;
    page.page_index = 4;
    PageObject paragraph(kParagraph, Rect(0, 0, 100, 20));
    paragraph.content = std::make_unique<TextObject>(text_with(0, {12, 0, 30}));
    page.objects.push_back(std::move(paragraph));

    PageObject list(kOrderedList, Rect(0, 30, 100, 60));
    auto list_content = std::make_unique<ListObject>();
    list_content->item_texts.push_back(text_with(100, {8}));
    list_content->marker_texts.push_back(text_with(200, {1}));
    list.content = std::move(list_content);
    page.objects.push_back(std::move(list));

    PageObject table(kStandardTable, Rect(0, 70, 100, 90));
    auto table_content = std::make_unique<TableObject>();
    table_content->cell_texts.push_back({text_with(300, {5, 6})});
    table.content = std::move(table_content);
    page.objects.push_back(std::move(table));

    PageObject header(kHeader, Rect(0, 0, 100, 10));
    header.content = std::make_unique<TextObject>(text_with(400, {9}));
    page.headers.push_back(std::move(header));

    page.spans = text_with(500, {3}).lines.front().spans;
    page.other_spans = text_with(600, {4}).lines.front().spans;
    return page;
}

}  // namespace

TEST(PageGlyphs, PackedGlyphsLeaveTheRunsAndComeBackBitForBit) {
    using quarnel::common::GlyphPacking;
    for (const GlyphPacking packing : {GlyphPacking::deflate, GlyphPacking::varint, GlyphPacking::moved}) {
        SCOPED_TRACE(packing == GlyphPacking::deflate  ? "deflate"
                     : packing == GlyphPacking::varint ? "varint"
                                                       : "moved");
        Page page = page_of_every_block_kind();
        // Words at both ends of their range, so that neighbouring differences wrap both ways.
        std::vector<Char>& first = page.spans.front().chars;
        first[0].unicode = std::numeric_limits<int32_t>::min();
        first[1].unicode = std::numeric_limits<int32_t>::max();
        first[2].box.left = -0.0f;
        const auto before = glyphs_of(page);
        const quarnel::common::PackedPageGlyphs packed = quarnel::common::pack_page_glyphs(page, packing);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(packed.glyph_count, 12u + 30 + 8 + 1 + 5 + 6 + 9 + 3 + 4);
        if (packing != GlyphPacking::moved) {
            EXPECT_LT(packed.bytes.size(), packed.glyph_count * sizeof(Char) / 2);  // it is worth packing
        }
        for (const auto& run : glyphs_of(page)) EXPECT_TRUE(run.empty());
        // Everything but the glyphs stays: the runs, their text and the blocks.
        EXPECT_EQ(page.objects.front().get_text()->lines.front().spans.size(), 3u);
        EXPECT_EQ(page.objects.front().get_text()->lines.front().spans.front().text, "run");

        Page moved = std::move(page);  // the page list may move its pages meanwhile
        ASSERT_TRUE(quarnel::common::unpack_page_glyphs(moved, packed));
        EXPECT_TRUE(same_bits(glyphs_of(moved), before));

        // A block cut short is refused.
        quarnel::common::PackedPageGlyphs damaged = packed;
        if (packing == GlyphPacking::moved) {
            damaged.runs.front().pop_back();
        } else {
            damaged.bytes.pop_back();
        }
        Page again = page_of_every_block_kind();
        ASSERT_FALSE(quarnel::common::pack_page_glyphs(again, packing).empty());
        EXPECT_FALSE(quarnel::common::unpack_page_glyphs(again, damaged));
    }
}

// Pages wait unpacked while their glyphs fit the budget; the ones beyond it are packed, and a page
// taken back makes room again. What comes back is bit for bit what was packed, either way.
TEST(PageGlyphs, TheWaitBudgetPacksOnlyThePagesBeyondIt) {
    using quarnel::common::GlyphPacking;
    const std::size_t page_bytes = [] {
        Page page = page_of_every_block_kind();
        std::size_t bytes = 0;
        quarnel::common::for_each_page_span(page,
                                            [&](TextSpan& span) { bytes += span.chars.capacity() * sizeof(Char); });
        return bytes;
    }();
    ASSERT_GT(page_bytes, 0u);
    quarnel::common::GlyphWaitBudget budget(page_bytes * 5 / 2);

    std::vector<Page> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(page_of_every_block_kind());
    const auto before = glyphs_of(pages[2]);
    std::vector<quarnel::common::PackedPageGlyphs> blocks;
    for (Page& page : pages) blocks.push_back(budget.pack(page, GlyphPacking::deflate));
    EXPECT_EQ(blocks[0].packing, GlyphPacking::moved);
    EXPECT_EQ(blocks[1].packing, GlyphPacking::moved);
    EXPECT_EQ(blocks[2].packing, GlyphPacking::deflate);
    for (Page& page : pages) {
        for (const auto& run : glyphs_of(page)) EXPECT_TRUE(run.empty());
    }

    ASSERT_TRUE(budget.unpack(pages[2], std::move(blocks[2])));
    EXPECT_TRUE(same_bits(glyphs_of(pages[2]), before));
    ASSERT_TRUE(budget.unpack(pages[0], std::move(blocks[0])));
    EXPECT_TRUE(same_bits(glyphs_of(pages[0]), before));
    // The first page's room is free again: the third page now waits unpacked.
    EXPECT_EQ(budget.pack(pages[2], GlyphPacking::varint).packing, GlyphPacking::moved);
    EXPECT_EQ(budget.pack(pages[0], GlyphPacking::varint).packing, GlyphPacking::varint);
}

// A run cut from a longer one keeps the room the longer one had: the budget counts the glyphs a
// page holds, not that room, and a page waiting unpacked holds only its glyphs.
TEST(PageGlyphs, TheBudgetCountsTheGlyphsNotTheRoomLeftForMore) {
    using quarnel::common::GlyphPacking;
    Page page = page_of_every_block_kind();
    std::size_t glyph_bytes = 0;
    quarnel::common::for_each_page_span(page, [&](TextSpan& span) {
        glyph_bytes += span.chars.size() * sizeof(Char);
        span.chars.reserve(span.chars.size() + 4000);  // room for some thousand glyphs more
    });
    const auto before = glyphs_of(page);
    quarnel::common::GlyphWaitBudget budget(glyph_bytes + 1024);
    quarnel::common::PackedPageGlyphs block = budget.pack(page, GlyphPacking::deflate);
    EXPECT_EQ(block.packing, GlyphPacking::moved);
    EXPECT_LE(block.held_bytes(), glyph_bytes + 1024);
    EXPECT_EQ(budget.held(), block.held_bytes());
    ASSERT_TRUE(budget.unpack(page, std::move(block)));
    EXPECT_TRUE(same_bits(glyphs_of(page), before));
    EXPECT_EQ(budget.held(), 0u);
}

TEST(PageGlyphs, GlyphsThatNoLongerFitTheRunsAreRefusedAndThePageIsLeftAsItIs) {
    Page page = page_of_every_block_kind();
    const quarnel::common::PackedPageGlyphs packed = quarnel::common::pack_page_glyphs(page);
    ASSERT_FALSE(packed.empty());
    page.spans.push_back(TextSpan{});  // one run more than was packed
    EXPECT_FALSE(quarnel::common::unpack_page_glyphs(page, packed));
    for (const auto& run : glyphs_of(page)) EXPECT_TRUE(run.empty());

    Page other = page_of_every_block_kind();  // runs that still hold glyphs
    const auto before = glyphs_of(other);
    EXPECT_FALSE(quarnel::common::unpack_page_glyphs(other, packed));
    EXPECT_TRUE(same_bits(glyphs_of(other), before));

    Page empty;  // nothing to pack: nothing to restore
    const quarnel::common::PackedPageGlyphs none = quarnel::common::pack_page_glyphs(empty);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(quarnel::common::unpack_page_glyphs(empty, none));
}

// A Word page waits with its body glyphs packed once its lines are fitted; its header and footer
// bands and its list markers keep theirs, so those may change meanwhile.
TEST(PageGlyphs, BodyPackingLeavesTheBandsAndListMarkersInPlace) {
    using quarnel::common::GlyphPacking;
    using quarnel::common::GlyphScope;
    Page page = page_of_every_block_kind();
    std::vector<std::vector<Char>> body_before;
    quarnel::common::for_each_page_body_span(page, [&](TextSpan& span) { body_before.push_back(span.chars); });
    const quarnel::common::PackedPageGlyphs packed =
        quarnel::common::pack_page_glyphs(page, GlyphPacking::deflate, GlyphScope::body);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(packed.glyph_count, 12u + 30 + 8 + 5 + 6 + 3 + 4);  // not the header's 9 nor the marker's 1
    EXPECT_EQ(page.headers.front().get_text()->lines.front().spans.front().chars.size(), 9u);
    EXPECT_EQ(page.objects[1].get_list()->marker_texts.front().lines.front().spans.front().chars.size(), 1u);
    EXPECT_TRUE(page.objects.front().get_text()->lines.front().spans.front().chars.empty());

    // The header moves to the footer band and a new header comes: the body still takes its glyphs back.
    page.footers.push_back(std::move(page.headers.front()));
    page.headers.front() = PageObject(kHeader, Rect(0, 0, 100, 10));
    page.headers.front().content = std::make_unique<TextObject>(text_with(700, {2, 5}));
    Page moved = std::move(page);
    ASSERT_TRUE(quarnel::common::unpack_page_glyphs(moved, packed));
    std::vector<std::vector<Char>> body_after;
    quarnel::common::for_each_page_body_span(moved, [&](TextSpan& span) { body_after.push_back(span.chars); });
    EXPECT_TRUE(same_bits(body_after, body_before));
    EXPECT_EQ(moved.footers.front().get_text()->lines.front().spans.front().chars.size(), 9u);

    // A body run more than was packed is refused.
    Page grown = page_of_every_block_kind();
    const quarnel::common::PackedPageGlyphs again =
        quarnel::common::pack_page_glyphs(grown, GlyphPacking::deflate, GlyphScope::body);
    grown.objects.front().get_text()->lines.front().spans.push_back(TextSpan{});
    EXPECT_FALSE(quarnel::common::unpack_page_glyphs(grown, again));
}

namespace {

// A fitted run with every kind of field set: OCR ids and text, a style with links, fonts and
// carried texts, a frozen font plan, a NaN size, and (for some) an inline overlay.
TextSpan run_with_every_field(int i) {
    TextSpan r;
    r.is_tab = i % 3 == 0;
    r.is_ocr = i % 2 == 0;
    r.ocr_line_id = 0x1234567890ull + static_cast<uint64_t>(i);
    r.ocr_source_line_id = 77;
    r.ocr_block_id = 5;
    r.ocr_text = "recognised line " + std::to_string(i);
    r.angle = 0.25f * static_cast<float>(i);
    r.visual_size = std::numeric_limits<float>::quiet_NaN();
    r.run_height = 11.5f;
    r.tab_count = i % 3;
    r.style.bold = true;
    r.style.subscript = i % 2 == 1;
    r.style.horizontal_scale = 93;
    r.style.font_size = 10.5f + static_cast<float>(i);
    r.style.char_spacing = -0.125f;
    r.style.spacing_fixed = true;  // not part of the style's equality: checked on its own
    r.style.text_color = Color{10, 20, 30, 200};
    r.style.language = kFontLanguageLatin;
    r.style.hyperlink_uri = "https://example.org/a/rather/long/address/" + std::to_string(i);
    r.style.link_anchor = "_bookmark_3_72_700";
    r.style.font_name = "Liberation Serif";
    r.style.source_font_name = "ABCDEF+Times-Roman";
    r.style.font_hint = "eastAsia";
    r.style.extra_texts.set(4, "carried " + std::to_string(i));
    r.style.aux_flag_3 = true;
    if (i % 2 == 0) r.style.extra_texts_tail.set(9, "tail");
    r.bbox = Rect(72.0f, 100.0f + static_cast<float>(i), 300.0f, 112.0f);
    r.reference_box = Rect(70.0f, 98.0f, 302.0f, 114.0f);
    r.text = "Fitted run number " + std::to_string(i) + " \u00e9\u4e2d";
    r.run_group = i;
    r.first_source_index = 40 + i;
    r.char_count = 17;
    r.direction = 2;
    r.has_unmapped_glyphs = true;
    r.source_font_identity = "font-object-12-0";
    r.source_horizontal_scale = 105;
    r.source_font_size = 9.75f;
    r.font_plan.frozen = true;
    r.font_plan.finalized = true;
    r.font_plan.profile = "word-2016";
    r.font_plan.face = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf#0";
    r.font_plan.measured_family = "Times New Roman";
    r.font_plan.codepoint_hash = "0123456789abcdef0123";
    r.font_plan.size_half_points = 21;
    r.font_plan.spacing_twips = -3;
    r.font_plan.measure_value = 123.456f;
    r.font_plan.ink_high = 8.5f;
    if (i % 4 == 1) {
        TextInlineOverlay overlay;
        overlay.overlay_kind = 1;
        overlay.overlay_rect = Rect(80.0f, 100.0f, 90.0f, 110.0f);
        overlay.overlay_texts = {"1", "2", "", ""};
        overlay.overlay_style.font_name = "Cambria Math";
        r.overlays.push_back(overlay);
    }
    return r;
}

// Field for field, a NaN equal to a NaN.
void expect_same_run(const TextSpan& a, const TextSpan& b) {
    EXPECT_EQ(a.is_tab, b.is_tab);
    EXPECT_EQ(a.is_ocr, b.is_ocr);
    EXPECT_EQ(a.ocr_line_id, b.ocr_line_id);
    EXPECT_EQ(a.ocr_source_line_id, b.ocr_source_line_id);
    EXPECT_EQ(a.ocr_block_id, b.ocr_block_id);
    EXPECT_EQ(a.ocr_text, b.ocr_text);
    EXPECT_EQ(a.angle, b.angle);
    EXPECT_EQ(std::memcmp(&a.visual_size, &b.visual_size, sizeof(float)), 0);
    EXPECT_EQ(a.run_height, b.run_height);
    EXPECT_EQ(a.tab_count, b.tab_count);
    EXPECT_TRUE(a.style == b.style);
    EXPECT_EQ(a.style.spacing_fixed, b.style.spacing_fixed);
    EXPECT_EQ(a.style.extra_texts.empty(), b.style.extra_texts.empty());
    EXPECT_EQ(a.style.extra_texts_tail.empty(), b.style.extra_texts_tail.empty());
    EXPECT_TRUE(a.bbox == b.bbox);
    EXPECT_TRUE(a.reference_box == b.reference_box);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.run_group, b.run_group);
    EXPECT_EQ(a.first_source_index, b.first_source_index);
    EXPECT_EQ(a.char_count, b.char_count);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.has_unmapped_glyphs, b.has_unmapped_glyphs);
    EXPECT_EQ(a.source_font_identity, b.source_font_identity);
    EXPECT_EQ(a.source_horizontal_scale, b.source_horizontal_scale);
    EXPECT_EQ(a.source_font_size, b.source_font_size);
    EXPECT_TRUE(a.font_plan == b.font_plan);
    EXPECT_TRUE(a.overlays == b.overlays);
}

// The page of every block kind with its body runs (not its header's or its list marker's)
// filled in every field; its glyphs already wait elsewhere.
Page page_of_fitted_runs() {
    Page page = page_of_every_block_kind();
    int i = 0;
    quarnel::common::for_each_page_body_span(page, [&](TextSpan& span) { span = run_with_every_field(i++); });
    // A second line in the paragraph, and a line without runs.
    TextObject& paragraph = *page.objects.front().get_text();
    paragraph.lines.push_back(TextLine{});
    paragraph.lines.push_back(text_with(0, {0, 0}).lines.front());
    for (TextSpan& span : paragraph.lines.back().spans) span = run_with_every_field(i++);
    return page;
}

std::vector<TextSpan> body_line_runs(Page& page) {
    std::vector<TextSpan> runs;
    quarnel::common::for_each_page_body_line(
        page, [&](TextLine& line) { runs.insert(runs.end(), line.spans.begin(), line.spans.end()); });
    return runs;
}

}  // namespace

// Once a Word page's glyphs wait packed, its body runs wait packed beside them: the lines keep
// their place without runs, the bands and list markers keep theirs, and each run comes back
// field for field, as often as it is read back from the same block.
TEST(PageRuns, PackedRunsLeaveTheBodyLinesAndComeBackFieldForField) {
    Page page = page_of_fitted_runs();
    const std::vector<TextSpan> before = body_line_runs(page);
    ASSERT_EQ(before.size(), 8u);  // 3 + 1 + 2 + 0 + 2 runs; the loose runs stand in no line
    std::size_t lines_before = 0;
    quarnel::common::for_each_page_body_line(page, [&](TextLine&) { ++lines_before; });

    quarnel::common::PackedPageRuns packed = quarnel::common::pack_page_runs(page);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(packed.run_count, before.size());
    EXPECT_LT(packed.held_bytes(), before.size() * sizeof(TextSpan) / 2);  // it is worth packing
    std::size_t lines_after = 0;
    quarnel::common::for_each_page_body_line(page, [&](TextLine& line) {
        ++lines_after;
        EXPECT_TRUE(line.spans.empty());
    });
    EXPECT_EQ(lines_after, lines_before);
    EXPECT_EQ(page.headers.front().get_text()->lines.front().spans.size(), 1u);
    EXPECT_EQ(page.objects[1].get_list()->marker_texts.front().lines.front().spans.size(), 1u);
    EXPECT_EQ(page.spans.size(), 1u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "read back" : "read back again");
        Page moved = std::move(page);  // the page list may move its pages meanwhile
        ASSERT_TRUE(quarnel::common::unpack_page_runs(moved, std::as_const(packed)));
        const std::vector<TextSpan> after = body_line_runs(moved);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t k = 0; k < after.size(); ++k) expect_same_run(after[k], before[k]);
        quarnel::common::for_each_page_body_line(moved, [](TextLine& line) { line.spans.clear(); });
        page = std::move(moved);
    }
    ASSERT_TRUE(quarnel::common::unpack_page_runs(page, std::move(packed)));
    EXPECT_TRUE(packed.empty());
    const std::vector<TextSpan> spent = body_line_runs(page);
    ASSERT_EQ(spent.size(), before.size());
    for (std::size_t k = 0; k < spent.size(); ++k) expect_same_run(spent[k], before[k]);

    Page none;  // no body runs: nothing to pack, nothing to put back
    EXPECT_TRUE(quarnel::common::pack_page_runs(none).empty());
    EXPECT_TRUE(quarnel::common::unpack_page_runs(none, quarnel::common::PackedPageRuns{}));
}

// The runs of a line of body text share their style, fonts and plan, and differ in their boxes,
// texts and glyph counts; some texts come back later, some fields empty out and fill again. Each
// run comes back field for field, and the block keeps a few dozen bytes of each.
TEST(PageRuns, RunsOfOneStyleTakeAFewDozenBytesEachAndComeBackFieldForField) {
    Page page;
    page.page_index = 2;
    PageObject paragraph(kParagraph, Rect(72, 100, 540, 700));
    auto text = std::make_unique<TextObject>();
    const char* words[] = {"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog."};
    for (int l = 0; l < 25; ++l) {
        TextLine line;
        for (int k = 0; k < 8; ++k) {
            const int i = l * 8 + k;
            TextSpan span = run_with_every_field(0);  // one style and plan for the whole block
            span.text = std::string(words[i % 9]) + " ";
            span.bbox = Rect(72.0f + 40.0f * static_cast<float>(k), 100.0f + 14.0f * static_cast<float>(l),
                             108.0f + 40.0f * static_cast<float>(k), 112.0f + 14.0f * static_cast<float>(l));
            span.first_source_index = 9 * i;
            span.char_count = static_cast<int32_t>(span.text.size());
            if (i % 17 == 3) span.style.hyperlink_uri.clear();                             // a field empties
            if (i % 23 == 5) span.font_plan.face = "another face";                         // and takes another text
            if (i % 29 == 7) span.style.extra_texts = decltype(span.style.extra_texts)();  // a group unset
            span.overlays.clear();
            line.spans.push_back(std::move(span));
        }
        text->lines.push_back(std::move(line));
    }
    paragraph.content = std::move(text);
    page.objects.push_back(std::move(paragraph));
    const std::vector<TextSpan> before = body_line_runs(page);
    ASSERT_EQ(before.size(), 200u);

    quarnel::common::PackedPageRuns packed = quarnel::common::pack_page_runs(page);
    ASSERT_FALSE(packed.empty());
    EXPECT_LT(packed.held_bytes(), before.size() * 96) << "bytes a run: " << packed.held_bytes() / before.size();
    ASSERT_TRUE(quarnel::common::unpack_page_runs(page, std::move(packed)));
    const std::vector<TextSpan> after = body_line_runs(page);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k) {
        SCOPED_TRACE(k);
        expect_same_run(after[k], before[k]);
    }
}

// A block that no longer fits the page's lines, or cannot be read, is refused and the page is
// left as it is.
TEST(PageRuns, RunsThatNoLongerFitTheLinesOrCannotBeReadAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Page&, quarnel::common::PackedPageRuns&)> spoil;
    };
    const std::vector<Case> cases{
        {"a line more", [](Page& p, auto&) { p.objects.front().get_text()->lines.push_back(TextLine{}); }},
        {"a line less", [](Page& p, auto&) { p.objects.front().get_text()->lines.pop_back(); }},
        {"a run already back", [](Page& p, auto&) { p.objects.front().get_text()->lines[1].spans.emplace_back(); }},
        {"bytes cut short", [](Page&, auto& b) { b.bytes.resize(b.bytes.size() / 2); }},
        {"a byte more", [](Page&, auto& b) { b.bytes.push_back(0); }},
        {"a text lost", [](Page&, auto& b) { b.pool_ends.pop_back(); }},
        {"records of another length", [](Page&, auto& b) { b.record_words -= 1; }},
        {"an overlay lost", [](Page&, auto& b) { b.overlays.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page = page_of_fitted_runs();
        quarnel::common::PackedPageRuns packed = quarnel::common::pack_page_runs(page);
        ASSERT_FALSE(packed.empty());
        ASSERT_FALSE(packed.overlays.empty());
        c.spoil(page, packed);
        const std::size_t runs_before = body_line_runs(page).size();
        EXPECT_FALSE(quarnel::common::unpack_page_runs(page, std::as_const(packed)));
        EXPECT_EQ(body_line_runs(page).size(), runs_before);
    }
}

namespace {

// Counts the glyphs the document's runs hold after reading and after the page processing.
template <class Format>
struct GlyphCounted : Format {
    using Format::Format;
    std::size_t after_reading = 0;
    std::size_t after_layout = 0;
    std::size_t text_bytes = 0;
    std::size_t runs = 0;
    std::size_t runs_without_glyphs = 0;  // runs with text but no glyph
    std::size_t count() {
        std::size_t n = 0;
        runs = 0;
        runs_without_glyphs = 0;
        for (Page& page : this->document.pages) {
            quarnel::common::for_each_page_span(page, [&](TextSpan& span) {
                n += span.chars.size();
                text_bytes += span.text.size();
                ++runs;
                if (!span.text.empty() && span.chars.empty()) ++runs_without_glyphs;
            });
        }
        return n;
    }
    int parse_document_original_data() override {
        const int rc = Format::parse_document_original_data();
        after_reading = count();
        return rc;
    }
    // Counted as each page is handed over once laid out (a format may write it and let it go
    // then); Word hands over none and is counted after its passes.
    bool counted_at_layout = false;
    std::size_t laid_out_glyphs = 0;
    std::size_t laid_out_runs = 0;
    std::size_t laid_out_text_bytes = 0;
    int take_laid_out_page(std::size_t index) override {
        if (index < this->document.pages.size()) {
            counted_at_layout = true;
            quarnel::common::for_each_page_span(this->document.pages[index], [&](TextSpan& span) {
                laid_out_glyphs += span.chars.size();
                laid_out_text_bytes += span.text.size();
                ++laid_out_runs;
            });
        }
        return Format::take_laid_out_page(index);
    }
    // What the pages still hold once every page is laid out.
    std::size_t held_after_layout = 0;
    std::size_t runs_held_after_layout = 0;
    int process_pages() override {
        const int rc = Format::process_pages();
        text_bytes = 0;
        after_layout = count();
        held_after_layout = after_layout;
        runs_held_after_layout = runs;
        if (counted_at_layout) {
            after_layout = laid_out_glyphs;
            runs = laid_out_runs;
            text_bytes = laid_out_text_bytes;
        }
        return rc;
    }
};

}  // namespace

TEST_F(PageRelease, TextFormatsHoldNoGlyphsBetweenReadingAndLayoutAndOnlyRunEdgesAfterIt) {
    const std::string txt = (dir / "counted.txt").string();
    GlyphCounted<quarnel::conversion::Txt> t(pdf, "", txt, InternalConvertOptions(options));
    ASSERT_EQ(t.parse_document_original_data(), 0);
    ASSERT_EQ(t.process_pages(), 0);
    ASSERT_EQ(t.save_document(), 0);
    EXPECT_EQ(t.after_reading, 0u);
    EXPECT_GT(t.after_layout, 0u);
    EXPECT_LE(t.after_layout, 2 * t.runs);  // the first and last glyph of each run
    EXPECT_GT(t.text_bytes, 0u);            // the runs kept their text
    EXPECT_NE(read_file(txt).find("Page 2 of the test file"), std::string::npos);

    const std::string json = (dir / "counted.zip").string();
    GlyphCounted<quarnel::conversion::Json> j(pdf, "", json, InternalConvertOptions(options));
    ASSERT_EQ(j.parse_document_original_data(), 0);
    ASSERT_EQ(j.process_pages(), 0);
    ASSERT_EQ(j.save_document(), 0);
    // JSON lays out each page as soon as it is read and writes it then: nothing waits after the
    // reading, and what the writer got were the run edges.
    EXPECT_EQ(j.after_reading, 0u);
    EXPECT_GT(j.after_layout, 0u);
    EXPECT_LE(j.after_layout, 2 * j.runs);
    EXPECT_GT(fs::file_size(json), 0u);
}

namespace {

// The format with its pages read whole before the first is laid out, as for a format with
// passes across pages.
template <class Format>
struct ReadFirst : Format {
    ReadFirst(const std::string& input, const std::string& password, const std::string& output,
              const InternalConvertOptions& o)
        : Format(input, password, output, o) {
        this->traits.lays_out_while_reading = false;
    }
};

// Records how many pages were read when each page was handed over laid out.
template <class Format>
struct TakeRecorded : Format {
    using Format::Format;
    std::vector<std::size_t> read_at_take;
    int take_laid_out_page(std::size_t index) override {
        read_at_take.push_back(this->document.pages.size());
        return Format::take_laid_out_page(index);
    }
};

}  // namespace

TEST_F(PageRelease, PlainTextLaysOutEachPageAsItIsReadAndAFormatWithPassesWaitsForTheWholeDocument) {
    TakeRecorded<quarnel::conversion::Txt> now(pdf, "", (dir / "now.txt").string(), InternalConvertOptions(options));
    ASSERT_EQ(now.parse_document_original_data(), 0);
    EXPECT_EQ(now.read_at_take, (std::vector<std::size_t>{1, 2, 3}));
    ASSERT_EQ(now.process_pages(), 0);
    EXPECT_EQ(now.read_at_take.size(), 3u);  // no page is laid out twice

    TakeRecorded<ReadFirst<quarnel::conversion::Txt>> later(pdf, "", (dir / "later.txt").string(),
                                                            InternalConvertOptions(options));
    ASSERT_EQ(later.parse_document_original_data(), 0);
    EXPECT_TRUE(later.read_at_take.empty());
    ASSERT_EQ(later.process_pages(), 0);
    EXPECT_EQ(later.read_at_take, (std::vector<std::size_t>{3, 3, 3}));
}

namespace {

// The same format keeping every glyph until the save.
template <class Format>
struct KeepingGlyphs : Format {
    using Format::Format;
    quarnel::common::Converter::SaveGlyphs glyphs_read_at_save() const override {
        return quarnel::common::Converter::SaveGlyphs::kAll;
    }
};

template <class Format>
std::string written_by(const std::string& pdf, const fs::path& out, const ConvertOptions& o) {
    Format f(pdf, "", out.string(), InternalConvertOptions(o));
    if (f.parse_document_original_data() != 0 || f.process_pages() != 0 || f.save_document() != 0) return "";
    return read_file(out);
}

}  // namespace

// The writers read no glyph the text formats let go after the layout: each sample comes out the
// same whether the laid-out pages keep every glyph or only the first and last of each run.
TEST_F(PageRelease, TextAndJsonWriteTheSameWithOnlyTheRunEdgeGlyphsKept) {
    ConvertOptions o = options;
    o.include_images = false;
    for (const char* name : {"t01_headings.pdf", "t02_lists.pdf", "t03_table_ruled.pdf", "t06_toc.pdf", "t10_cjk.pdf",
                             "writer-cjk-latin.pdf"}) {
        const std::string sample = std::string(QEL_TEST_DATA_DIR) + "/" + name;
        const std::string stem = fs::path(name).stem().string();
        const std::string edges = written_by<quarnel::conversion::Txt>(sample, dir / (stem + ".txt"), o);
        EXPECT_FALSE(edges.empty()) << name;
        EXPECT_EQ(edges, written_by<KeepingGlyphs<quarnel::conversion::Txt>>(sample, dir / (stem + "_all.txt"), o))
            << name;
        const std::string json = written_by<quarnel::conversion::Json>(sample, dir / (stem + ".json"), o);
        EXPECT_FALSE(json.empty()) << name;
        EXPECT_EQ(json, written_by<KeepingGlyphs<quarnel::conversion::Json>>(sample, dir / (stem + "_all.json"), o))
            << name;
    }
}

// Laying out each page as soon as it is read changes nothing in what is written: samples with
// several pages, links between them, lists and tables come out the same either way.
TEST_F(PageRelease, PagesLaidOutAsTheyAreReadWriteTheSameAsPagesReadFirst) {
    ConvertOptions o = options;
    o.include_annotations = true;
    // Each way writes into a folder of its own under the same names (the pictures' names follow
    // the output's).
    fs::create_directories(dir / "now");
    fs::create_directories(dir / "first");
    for (const char* name : {"t01_headings.pdf", "t02_lists.pdf", "t03_table_ruled.pdf", "t06_toc.pdf",
                             "writer-cjk-latin.pdf", "tex-numbered-listing.pdf"}) {
        const std::string sample = std::string(QEL_TEST_DATA_DIR) + "/" + name;
        const std::string stem = fs::path(name).stem().string();
        const std::string txt = written_by<quarnel::conversion::Txt>(sample, dir / "now" / (stem + ".txt"), o);
        EXPECT_FALSE(txt.empty()) << name;
        EXPECT_EQ(txt, written_by<ReadFirst<quarnel::conversion::Txt>>(sample, dir / "first" / (stem + ".txt"), o))
            << name;
        const std::string html = written_by<quarnel::conversion::html::Html>(sample, dir / "now" / (stem + ".html"), o);
        EXPECT_FALSE(html.empty()) << name;
        EXPECT_TRUE(html ==
                    written_by<ReadFirst<quarnel::conversion::html::Html>>(sample, dir / "first" / (stem + ".html"), o))
            << name;
    }
}

namespace {

// Word as it is, also counting the glyphs its pages' bodies hold after each stage.
struct WordBodyCounted : GlyphCounted<quarnel::conversion::docx::Docx> {
    using GlyphCounted::GlyphCounted;
    std::size_t body_after_layout = 0;
    std::size_t body_after_preparation = 0;
    std::size_t pages_packed = 0;
    std::size_t body_glyphs() {
        std::size_t n = 0;
        for (Page& page : document.pages) {
            quarnel::common::for_each_page_body_span(page, [&](TextSpan& span) { n += span.chars.size(); });
        }
        return n;
    }
    int process_pages() override {
        const int rc = GlyphCounted::process_pages();
        body_after_layout = body_glyphs();
        pages_packed = static_cast<std::size_t>(
            std::count_if(page_glyphs.begin(), page_glyphs.end(), [](const auto& packed) { return !packed.empty(); }));
        return rc;
    }
    int prepare_document_for_save() override {
        const int rc = Docx::prepare_document_for_save();
        body_after_preparation = body_glyphs();
        return rc;
    }
};

// The same writer with every fitted glyph kept in place until the save.
struct WordUnpacked : quarnel::conversion::docx::Docx {
    using Docx::Docx;
    bool packs_fitted_glyphs() const override { return false; }
};

// One page's packed glyphs are damaged after the layout.
struct WordLosingAPage : quarnel::conversion::docx::Docx {
    using Docx::Docx;
    int process_pages() override {
        const int rc = Docx::process_pages();
        if (page_glyphs.size() > 1) {
            // Half of the second page's block is lost, however it waits.
            auto& block = page_glyphs[1];
            if (block.packing == quarnel::common::GlyphPacking::moved) {
                for (auto& run : block.runs) {
                    if (run.empty()) continue;
                    run.resize(run.size() / 2);
                    break;
                }
            } else {
                block.bytes.resize(block.bytes.size() / 2);
            }
        }
        return rc;
    }
};

// No room to wait unpacked: every laid-out page's glyphs and body runs wait packed, as the
// pages of a long document do (a short one would keep them as they are).
struct WordPackingEveryPage : quarnel::conversion::docx::Docx {
    WordPackingEveryPage(const std::string& input, const std::string& password, const std::string& output,
                         const InternalConvertOptions& o)
        : Docx(input, password, output, o) {
        glyph_wait = quarnel::common::GlyphWaitBudget(0);
    }
};

// The same, counting the runs its pages' body lines hold after the layout and the preparation,
// and how many pages hold their body runs packed.
struct WordRunsCounted : WordPackingEveryPage {
    using WordPackingEveryPage::WordPackingEveryPage;
    std::size_t runs_after_reading = 0;
    std::size_t runs_after_layout = 0;
    std::size_t runs_after_preparation = 0;
    std::size_t pages_with_packed_runs = 0;
    std::size_t body_runs() {
        std::size_t n = 0;
        for (Page& page : document.pages) {
            quarnel::common::for_each_page_body_line(page, [&](TextLine& line) { n += line.spans.size(); });
        }
        return n;
    }
    int parse_document_original_data() override {
        const int rc = WordPackingEveryPage::parse_document_original_data();
        runs_after_reading = body_runs();
        return rc;
    }
    int process_pages() override {
        const int rc = WordPackingEveryPage::process_pages();
        runs_after_layout = body_runs();
        pages_with_packed_runs = static_cast<std::size_t>(std::count_if(
            page_glyphs.begin(), page_glyphs.end(), [](const auto& block) { return !block.body_runs.empty(); }));
        return rc;
    }
    int prepare_document_for_save() override {
        const int rc = WordPackingEveryPage::prepare_document_for_save();
        runs_after_preparation = body_runs();
        return rc;
    }
};

// The second page's packed body runs are damaged once the pages are laid out and fitted.
struct WordLosingPageRuns : WordPackingEveryPage {
    using WordPackingEveryPage::WordPackingEveryPage;
    bool spoiled = false;
    int process_pages() override {
        const int rc = WordPackingEveryPage::process_pages();
        if (page_glyphs.size() > 1 && !page_glyphs[1].body_runs.empty()) {
            auto& bytes = page_glyphs[1].body_runs.bytes;
            bytes.resize(bytes.size() / 2);
            spoiled = true;
        }
        return rc;
    }
};

// Writes a PDF of Letter pages, each painting its own content in Helvetica (/F1) and Helvetica
// Bold (/F2), with link annotations to other pages: (page, rectangle, target page, target y).
struct PageLink {
    int page;
    double x0, y0, x1, y1;
    int target;
    double target_y;
};
bool write_pages_pdf(const std::string& path, const std::vector<std::string>& contents,
                     const std::vector<PageLink>& links) {
    std::vector<std::string> objects(5 + 2 * contents.size() + links.size());  // from 1
    const auto page_object = [](std::size_t i) { return 5 + 2 * i; };
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    std::string kids;
    for (std::size_t i = 0; i < contents.size(); ++i) kids += " " + std::to_string(page_object(i)) + " 0 R";
    objects[2] = "<< /Type /Pages /Count " + std::to_string(contents.size()) + " /Kids [" + kids + " ] >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
    const std::size_t first_link = 5 + 2 * contents.size();
    for (std::size_t i = 0; i < contents.size(); ++i) {
        std::string annots;
        for (std::size_t k = 0; k < links.size(); ++k) {
            if (links[k].page == static_cast<int>(i)) annots += " " + std::to_string(first_link + k) + " 0 R";
        }
        objects[page_object(i)] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 "
            "0 R /F2 4 0 R >> >> /Contents " +
            std::to_string(page_object(i) + 1) + " 0 R" + (annots.empty() ? "" : " /Annots [" + annots + " ]") + " >>";
        objects[page_object(i) + 1] =
            "<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] + "\nendstream";
    }
    for (std::size_t k = 0; k < links.size(); ++k) {
        const PageLink& l = links[k];
        std::ostringstream o;
        o << "<< /Type /Annot /Subtype /Link /Rect [" << l.x0 << " " << l.y0 << " " << l.x1 << " " << l.y1
          << "] /Border [0 0 0] /Dest [" << page_object(static_cast<std::size_t>(l.target)) << " 0 R /XYZ 72 "
          << l.target_y << " 0] >>";
        objects[first_link + k] = o.str();
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets(objects.size(), 0);
    for (std::size_t i = 1; i < objects.size(); ++i) {
        offsets[i] = pdf.size();
        pdf += std::to_string(i) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
    for (std::size_t i = 1; i < objects.size(); ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream out(path, std::ios::binary);
    out << pdf;
    return static_cast<bool>(out.flush());
}

// Four pages under a running head: numbered headings in a chain (1, 1.1, 2, 2.1), body
// paragraphs, a numbered list that starts at the foot of page 2 and goes on at the top of page
// 3, and on page 1 a link to the heading on page 4.
bool write_chained_pages_pdf(const std::string& path) {
    const auto line = [](const char* font, int size, int y, const std::string& text) {
        return "BT /" + std::string(font) + " " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" +
               text + ") Tj ET\n";
    };
    const auto body = [&](int y, int lines, const std::string& topic) {
        std::string s;
        for (int k = 0; k < lines; ++k) {
            s += line("F1", 11, y - 14 * k,
                      "The " + topic + " paragraph goes on with line " + std::to_string(k + 1) +
                          " of plain running text set in one face.");
        }
        return s;
    };
    std::vector<std::string> pages;
    for (int p = 0; p < 4; ++p) {
        std::string c = line("F1", 9, 750, "Field Notes on Packed Pages - page " + std::to_string(p + 1));
        if (p == 0) {
            c += line("F2", 18, 700, "1 Introduction");
            c += body(670, 8, "opening");
            c += line("F1", 11, 540, "See section 2.1 on the last page for the closing remarks.");
            c += line("F2", 14, 500, "1.1 Scope");
            c += body(475, 10, "scope");
        } else if (p == 1) {
            c += line("F2", 18, 700, "2 Method");
            c += body(670, 20, "method");
            for (int k = 0; k < 4; ++k) {
                c += line("F1", 11, 300 - 16 * k,
                          std::to_string(k + 1) + ". Step " + std::to_string(k + 1) + " of the listed procedure.");
            }
        } else if (p == 2) {
            for (int k = 4; k < 7; ++k) {
                c += line("F1", 11, 700 - 16 * (k - 4),
                          std::to_string(k + 1) + ". Step " + std::to_string(k + 1) + " of the listed procedure.");
            }
            c += body(630, 18, "results");
        } else {
            c += line("F2", 14, 700, "2.1 Closing remarks");
            c += body(675, 12, "closing");
        }
        pages.push_back(c);
    }
    return write_pages_pdf(path, pages, {{0, 70, 535, 400, 550, 3, 715}});
}

template <class Format>
std::vector<qel_test::ZipEntry> word_written_by(const std::string& pdf, const fs::path& out, const ConvertOptions& o) {
    Format f(pdf, "", out.string(), InternalConvertOptions(o));
    if (f.parse_document_original_data() != 0 || f.process_pages() != 0 || f.prepare_document_for_save() != 0 ||
        f.save_document() != 0) {
        return {};
    }
    std::vector<qel_test::ZipEntry> entries;
    for (auto& entry : qel_test::read_zip_entries(out)) {
        if (entry.name.rfind("docProps/", 0) != 0) entries.push_back(std::move(entry));  // creation stamps
    }
    return entries;
}

}  // namespace

// Word keeps a read page's glyphs packed too: its passes before the layout (the first choice of
// fonts, the line-end punctuation evidence) take each page's back for their visit. Once a page's
// lines are fitted its body glyphs wait packed again (the bands keep theirs), through the passes
// after the fitting and the preparation, until the writer takes them back for that page.
TEST_F(PageRelease, WordHoldsNoBodyGlyphsOutsideTheStepsThatReadThemAndWritesEveryPage) {
    const std::string out = (dir / "counted.docx").string();
    WordBodyCounted w(pdf, "", out, InternalConvertOptions(options));
    ASSERT_EQ(w.parse_document_original_data(), 0);
    EXPECT_EQ(w.after_reading, 0u);
    ASSERT_EQ(w.process_pages(), 0);
    EXPECT_EQ(w.body_after_layout, 0u);
    EXPECT_EQ(w.pages_packed, 3u);
    ASSERT_EQ(w.prepare_document_for_save(), 0);
    EXPECT_EQ(w.body_after_preparation, 0u);
    ASSERT_EQ(w.save_document(), 0);
    std::string body;
    for (const auto& entry : qel_test::read_zip_entries(out)) {
        if (entry.name == "word/document.xml") body = entry.data;
    }
    // "Page N of the test file" on each page: the last page's text comes back as well as the first's.
    for (const char* text : {"Page 1 of the test file", "Page 2 of the test file", "Page 3 of the test file"}) {
        EXPECT_NE(body.find(text), std::string::npos) << text;
    }
}

// The packing is invisible in the output: the contents page linked to later pages' headings,
// lists, tables, East Asian text, a three-page document and four pages of chained headings, a
// list across a page break, a running head and a link to a later page give the same package
// whether the glyphs wait as they are, or packed with the body runs beside them, or not at all.
TEST_F(PageRelease, WordWritesTheSameWhetherFittedGlyphsWaitPackedOrNot) {
    options.include_annotations = true;  // the links, as the library's hosts convert them
    const std::string chained = (dir / "chained.pdf").string();
    ASSERT_TRUE(write_chained_pages_pdf(chained));
    std::vector<std::string> samples{pdf, chained};
    for (const char* name : {"t01_headings.pdf", "t02_lists.pdf", "t03_table_ruled.pdf", "t06_toc.pdf", "t10_cjk.pdf",
                             "writer-cjk-latin.pdf", "tex-numbered-listing.pdf"}) {
        samples.push_back(std::string(QEL_TEST_DATA_DIR) + "/" + name);
    }
    for (const std::string& sample : samples) {
        const std::string stem = fs::path(sample).stem().string();
        const auto kept = word_written_by<WordUnpacked>(sample, dir / (stem + "_kept.docx"), options);
        ASSERT_FALSE(kept.empty()) << stem;
        const auto as_is = word_written_by<quarnel::conversion::docx::Docx>(sample, dir / (stem + ".docx"), options);
        const auto packed = word_written_by<WordPackingEveryPage>(sample, dir / (stem + "_packed.docx"), options);
        for (const auto* written : {&as_is, &packed}) {
            const char* how = written == &as_is ? "as is" : "packed";
            ASSERT_EQ(written->size(), kept.size()) << stem << " " << how;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_EQ((*written)[i].name, kept[i].name) << stem << " " << how;
                EXPECT_TRUE((*written)[i].data == kept[i].data) << stem << " " << how << " " << kept[i].name;
            }
        }
    }
    // The chained pages are what they claim: a heading chain, the list, the link and the head.
    std::string body;
    for (const auto& entry : word_written_by<WordPackingEveryPage>(chained, dir / "chained_check.docx", options)) {
        if (entry.name == "word/document.xml") body = entry.data;
    }
    for (const char* text :
         {"Closing remarks", "Step 7 of the listed procedure", "<w:numPr>", "<w:hyperlink", "<w:bookmarkStart"}) {
        EXPECT_NE(body.find(text), std::string::npos) << text;
    }
}

// From its reading on, a page's body lines hold no runs outside the steps that read them, every
// laid-out page waits with its runs packed, and the writer still writes every page whole.
TEST_F(PageRelease, WordKeepsEveryLaidOutPageWithItsBodyRunsPacked) {
    const std::string chained = (dir / "chained.pdf").string();
    ASSERT_TRUE(write_chained_pages_pdf(chained));
    const std::string out = (dir / "runs.docx").string();
    WordRunsCounted w(chained, "", out, InternalConvertOptions(options));
    ASSERT_EQ(w.parse_document_original_data(), 0);
    EXPECT_EQ(w.runs_after_reading, 0u);
    ASSERT_EQ(w.process_pages(), 0);
    EXPECT_EQ(w.runs_after_layout, 0u);
    EXPECT_EQ(w.pages_with_packed_runs, 4u);
    ASSERT_EQ(w.prepare_document_for_save(), 0);
    EXPECT_EQ(w.runs_after_preparation, 0u);
    ASSERT_EQ(w.save_document(), 0);
    std::string body;
    for (const auto& entry : qel_test::read_zip_entries(out)) {
        if (entry.name == "word/document.xml") body = entry.data;
    }
    for (const char* text : {"Introduction", "Step 1 of the listed procedure", "Step 5 of the listed procedure",
                             "closing paragraph goes on with line 12"}) {
        EXPECT_NE(body.find(text), std::string::npos) << text;
    }
}

// The runs of the pages written before the current one keep only their XML: the chained pages
// (a heading chain, a list across a page break, a running head, a link to a later page), the
// contents page linked to later headings, lists, tables and East Asian text give the same
// package whether the written pages' runs are sealed or keep their fields.
TEST_F(PageRelease, WordWritesTheSameWhetherWrittenPagesKeepTheirRunsOrOnlyTheirXml) {
    options.include_annotations = true;
    const std::string chained = (dir / "chained.pdf").string();
    ASSERT_TRUE(write_chained_pages_pdf(chained));
    std::vector<std::string> samples{pdf, chained};
    for (const char* name :
         {"t01_headings.pdf", "t02_lists.pdf", "t03_table_ruled.pdf", "t06_toc.pdf", "t10_cjk.pdf"}) {
        samples.push_back(std::string(QEL_TEST_DATA_DIR) + "/" + name);
    }
    for (const std::string& sample : samples) {
        const std::string stem = fs::path(sample).stem().string();
        std::vector<qel_test::ZipEntry> kept;
        {
            quarnel::conversion::docx::WordTuning tuning = quarnel::conversion::docx::thread_word_tuning();
            tuning.seal_written_runs = false;
            const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
            kept = word_written_by<quarnel::conversion::docx::Docx>(sample, dir / (stem + "_fields.docx"), options);
        }
        ASSERT_FALSE(kept.empty()) << stem;
        const auto sealed =
            word_written_by<quarnel::conversion::docx::Docx>(sample, dir / (stem + "_xml.docx"), options);
        ASSERT_EQ(sealed.size(), kept.size()) << stem;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(sealed[i].name, kept[i].name) << stem;
            EXPECT_TRUE(sealed[i].data == kept[i].data) << stem << " " << kept[i].name;
        }
    }
}

namespace {

int cancel_polls_left = 0;
bool cancel_after_some_polls() { return --cancel_polls_left < 0; }

}  // namespace

// The conversion's work folder holds the main part, the header and footer parts and the pictures
// while the package is written: none of it stays after a written document, a page that cannot be
// read back, or a cancel among the pages or while the package is written.
TEST_F(PageRelease, WordLeavesNoWorkFileAfterSuccessFailureOrCancel) {
    const std::string chained = (dir / "chained.pdf").string();
    ASSERT_TRUE(write_chained_pages_pdf(chained));
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const char* old = getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", work.string().c_str(), 1);
    const auto run = [&](auto& w, int cancel_after) {
        int rc = w.parse_document_original_data();
        if (rc == 0) rc = w.process_pages();
        if (rc == 0) rc = w.prepare_document_for_save();
        if (cancel_after >= 0) {
            cancel_polls_left = cancel_after;
            w.set_cancel(&cancel_after_some_polls);
        }
        if (rc == 0) rc = w.save_document();
        EXPECT_FALSE(fs::is_empty(work)) << "the conversion works in the folder";
        return rc;
    };
    struct Case {
        const char* what;
        const char* out;
        int cancel_after;  // polls of the cancel function during the save; -1 never
        int expected;
    };
    const Case cases[] = {
        {"written", "written.docx", -1, quarnel::base::kSuccess},
        {"cancelled while the package is written", "cancelled.docx", 6, quarnel::base::kCancelled},
        {"cancelled among the pages", "cancelled_early.docx", 1, quarnel::base::kCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / c.out;
        {
            quarnel::conversion::docx::Docx w(chained, "", out.string(), InternalConvertOptions(options));
            EXPECT_EQ(run(w, c.cancel_after), c.expected);
        }
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_EQ(fs::exists(out), c.expected == quarnel::base::kSuccess);
    }
    {
        SCOPED_TRACE("a page that cannot be read back");
        const fs::path out = dir / "lost.docx";
        {
            WordLosingAPage w(chained, "", out.string(), InternalConvertOptions(options));
            EXPECT_EQ(run(w, -1), quarnel::base::kUnexpectedException);
        }
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_FALSE(fs::exists(out));
    }
    if (old != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// A page whose glyphs or packed runs cannot be read back fails the conversion with a code and
// writes nothing.
TEST_F(PageRelease, WordFailsWithACodeWhenAPageGlyphsCannotBeReadBack) {
    {
        const fs::path out = dir / "lost.docx";
        WordLosingAPage w(pdf, "", out.string(), InternalConvertOptions(options));
        ASSERT_EQ(w.parse_document_original_data(), 0);
        ASSERT_EQ(w.process_pages(), 0);
        int rc = w.prepare_document_for_save();
        if (rc == 0) rc = w.save_document();
        EXPECT_EQ(rc, quarnel::base::kUnexpectedException);
        EXPECT_FALSE(fs::exists(out));
    }
    const std::string chained = (dir / "chained.pdf").string();
    ASSERT_TRUE(write_chained_pages_pdf(chained));
    const fs::path out = dir / "lost_runs.docx";
    WordLosingPageRuns w(chained, "", out.string(), InternalConvertOptions(options));
    ASSERT_EQ(w.parse_document_original_data(), 0);
    int rc = w.process_pages();
    ASSERT_TRUE(w.spoiled);
    if (rc == 0) rc = w.prepare_document_for_save();
    if (rc == 0) rc = w.save_document();
    EXPECT_EQ(rc, quarnel::base::kUnexpectedException);
    EXPECT_FALSE(fs::exists(out));
}

namespace {

// The same format holding every page's pictures and glyphs in memory and writing every page at
// the save.
template <class Format>
struct HoldingEverything : Format {
    template <class... Args>
    explicit HoldingEverything(Args&&... args) : Format(std::forward<Args>(args)...) {
        this->traits.picture_wait = quarnel::common::FormatTraits::PictureWait::kInMemory;
    }
    bool packs_glyphs_until_save() const override { return false; }
    int take_laid_out_page(std::size_t) override { return quarnel::base::kSuccess; }
};

// What a conversion wrote at `out` (a file, a zip package or a folder beside an HTML page), one
// "name: bytes" line per file or entry, with the creation stamps blanked.
std::string written_content(const fs::path& out) {
    static const std::regex stamps(
        R"(<dcterms:(created|modified)[^>]*>[^<]*</dcterms:\1>|<(a16|p14):creationId [^>]*/>|\\creatim[^}]*)");
    std::vector<std::string> parts;
    const auto add = [&](const std::string& name, const std::string& data) {
        parts.push_back(name + ": " + std::regex_replace(data, stamps, ""));
    };
    const std::vector<qel_test::ZipEntry> entries = qel_test::read_zip_entries(out);
    if (!entries.empty()) {
        for (const auto& e : entries) add(e.name, e.data);
    } else {
        add(out.filename().string(), read_file(out));
    }
    const fs::path folder = out.parent_path() / out.stem();
    if (fs::is_directory(folder)) {
        for (const auto& f : fs::recursive_directory_iterator(folder)) {
            if (f.is_regular_file()) add(fs::relative(f.path(), folder).string(), read_file(f.path()));
        }
    }
    std::sort(parts.begin(), parts.end());
    std::string all;
    for (const auto& p : parts) all += p + "\n";
    return all;
}

// Converts into "out<ext>" of a folder of its own; what was written at "out<written_ext>".
template <class Format>
std::string converted(const std::string& pdf, const fs::path& folder, const ConvertOptions& o, const std::string& ext,
                      const std::string& written_ext) {
    fs::create_directories(folder);
    Format f(pdf, "", (folder / ("out" + ext)).string(), InternalConvertOptions(o));
    if (f.parse_document_original_data() != 0 || f.process_pages() != 0 || f.save_document() != 0) return "";
    return written_content(folder / ("out" + written_ext));
}

template <class Format>
void expect_parked_until_written(const std::string& pdf, const fs::path& dir, const ConvertOptions& o,
                                 const std::string& ext, const std::string& written_ext, const std::string& picture,
                                 const char* what, bool written_when_laid_out = false) {
    // From the page processing to the save the pictures wait in files and the glyphs packed.
    Inspected<Format> pictures(pdf, "", (dir / ("inspected" + ext)).string(), InternalConvertOptions(o));
    ASSERT_EQ(pictures.parse_document_original_data(), 0) << what;
    ASSERT_EQ(pictures.process_pages(), 0) << what;
    EXPECT_GE(pictures.pictures, 3) << what;
    EXPECT_EQ(pictures.in_memory, 0) << what;
    EXPECT_EQ(pictures.spilled_readable, pictures.pictures) << what;
    GlyphCounted<Format> glyphs(pdf, "", (dir / ("counted" + ext)).string(), InternalConvertOptions(o));
    ASSERT_EQ(glyphs.parse_document_original_data(), 0) << what;
    ASSERT_EQ(glyphs.process_pages(), 0) << what;
    EXPECT_EQ(glyphs.after_reading, 0u) << what;
    // A format that writes each page as it is laid out reads its glyphs then, and the page
    // holds none afterwards; the others find them packed when the page is handed over.
    EXPECT_EQ(written_when_laid_out ? glyphs.held_after_layout : glyphs.after_layout, 0u) << what;
    if (written_when_laid_out) {
        EXPECT_EQ(glyphs.runs_held_after_layout, 0u) << what;
    }
    // ...and the output is the one the format writes holding everything in memory.
    const std::string parked = converted<Format>(pdf, dir / what / "parked", o, ext, written_ext);
    EXPECT_NE(parked.find("Page 3 of the test file"), std::string::npos) << what;
    EXPECT_NE(parked.find(picture), std::string::npos) << what;  // the pictures were written
    EXPECT_TRUE(parked == converted<HoldingEverything<Format>>(pdf, dir / what / "held", o, ext, written_ext)) << what;
}

}  // namespace

// Markdown, RTF, PowerPoint and HTML read a page's pictures and glyphs only when they write the
// page (as soon as it is laid out): a long document never holds every page's at
// once, and what they write is what they write holding every page until the save.
TEST_F(PageRelease, PageWritersParkPicturesAndGlyphsUntilTheyWriteThePage) {
    const std::string png = ".png: \x89PNG";
    expect_parked_until_written<quarnel::conversion::markdown::Markdown>(pdf, dir, options, ".md", ".zip", png,
                                                                         "Markdown", true);
    expect_parked_until_written<quarnel::conversion::rtf::Rtf>(pdf, dir, options, ".rtf", ".rtf", "\\pngblip", "RTF",
                                                               true);
    expect_parked_until_written<quarnel::conversion::ppt::Pptx>(pdf, dir, options, ".pptx", ".pptx", png, "PowerPoint",
                                                                true);
    expect_parked_until_written<quarnel::conversion::html::Html>(pdf, dir, options, ".html", ".html", png, "HTML",
                                                                 true);
}
