// The per-page pipeline of stage 2 and the document loop around it: the path hand-off to the
// format (page hook, group hooks, rasters of the groups not taken), images turned into figure
// blocks (suppressed ones dropped, header and footer pictures recognised, page-level ones kept
// apart), the release of stage-1 material, and the codes a failing hook or a cancel gives.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../api/minimal_pdf.h"
#include "conversion/conversion_routine.h"
#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "format_traits_of.h"
#include "formats/word/format/docx.h"

namespace fs = std::filesystem;
using namespace olvan::common;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::common::Converter;

namespace {

// A format whose path hooks answer as told and which records what it was offered.
class HookConverter : public Converter {
public:
    HookConverter(const std::string& input, const std::string& output, const ConvertOptions& o,
                  ConvertType type = kConvertTxt)
        : Converter(input, "", output, qel_test::traits_of(type), InternalConvertOptions(o)) {}

    int page_answer = 0;
    int fail_group = -1;  // group number answered 2 (from 0)
    int take_group = -1;  // group number answered 1
    std::vector<int> positions;
    std::vector<float> scales;
    int saves = 0;

    int try_handle_page_paths_for_format(Page&, int, const std::vector<Object>&) override { return page_answer; }
    int try_handle_path_group_for_format(Page&, const PathGroup&, int, int position,
                                         const std::vector<Object>&) override {
        const int n = static_cast<int>(positions.size());
        positions.push_back(position);
        if (n == fail_group) return 2;
        return n == take_group ? 1 : 0;
    }
    void apply_page_layout_scale_for_format(int, float scale) override { scales.push_back(scale); }
    int save_document() override {
        ++saves;
        return 0;
    }

    int run_page(int number, bool defer = false) {
        return process_page(document.pages.at(static_cast<std::size_t>(number - 1)), number, defer);
    }
    Page& page(int number) { return document.pages.at(static_cast<std::size_t>(number - 1)); }
    std::vector<std::vector<Object>>& detections() { return page_detections; }
    void set_cancel_fn(CancelFn fn) { set_cancel(fn); }
};

class PagePipeline : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_pipeline_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Three filled boxes far apart: three path groups.
        pdf = (dir / "boxes.pdf").string();
        ASSERT_EQ(qel_write_pdf_with_content(pdf.c_str(), 2, 612, 792,
                                             "1 0 0 rg 50 600 80 60 re f 0 1 0 rg 250 400 80 60 re f "
                                             "0 0 1 rg 450 200 80 60 re f"),
                  0);
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    }
    void TearDown() override { fs::remove_all(dir); }

    ConvertOptions with_images(bool images = true) {
        ConvertOptions o;
        o.include_images = images;
        return o;
    }

    fs::path dir;
    std::string pdf;
};

ImageObject grey_image(Rect rect, int32_t paint_order) {
    ImageObject img;
    img.rect = rect;
    img.source_paint_order = paint_order;
    img.pixel_width = 4;
    img.pixel_height = 4;
    img.channels = 3;
    img.pixel_layout = 1;
    img.pixels.assign(48, 200);
    return img;
}

// A format whose page hook fails; counts its saves.
struct FailingFormat : HookConverter {
    FailingFormat(const std::string& in, const std::string&, const std::string& out, const InternalConvertOptions& o)
        : HookConverter(in, out, o) {
        page_answer = 2;
    }
    int save_document() override {
        ++saved;
        return 0;
    }
    static inline int saved = 0;
};

// A cancel function that answers true at one given poll.
struct Answers {
    static inline int calls = 0;
    static inline int true_at = 0;
    static bool cancel() { return ++calls == true_at; }
};

}  // namespace

TEST_F(PagePipeline, GroupsNotTakenBecomePageImagesAndPositionsCountPaths) {
    HookConverter c(pdf, (dir / "o.txt").string(), with_images());
    ASSERT_EQ(c.parse_document_original_data(), 0);
    c.take_group = 1;
    EXPECT_EQ(c.run_page(1), 0);
    ASSERT_EQ(c.positions.size(), 3u);
    EXPECT_EQ(c.positions, (std::vector<int>{0, 1, 2}));  // one path per group
    // The page was laid out and released: no spans, paths or flat blocks remain, and without
    // page-level images the image list is empty.
    const Page& p = c.page(1);
    EXPECT_TRUE(p.spans.empty());
    EXPECT_TRUE(p.paths.shapes.empty());
    EXPECT_TRUE(p.paths.line_segments.empty());
    EXPECT_TRUE(p.objects.empty());
    EXPECT_TRUE(p.images.empty());
    EXPECT_TRUE(c.scales.empty());  // the page kept its width
}

TEST_F(PagePipeline, HookAnswersDecideWhatIsOffered) {
    struct Case {
        bool images;
        int page_answer;
        int fail_group;
        int code;
        size_t offered;
    };
    const Case cases[] = {
        {false, 0, -1, 0, 0},  // images off: nothing offered
        {true, 1, -1, 0, 0},   // the page hook took every path
        {true, 2, -1, 60, 0},  // the page hook failed
        {true, 0, 2, 60, 3},   // the third group failed
    };
    for (const Case& k : cases) {
        HookConverter c(pdf, (dir / "o.txt").string(), with_images(k.images));
        ASSERT_EQ(c.parse_document_original_data(), 0);
        c.page_answer = k.page_answer;
        c.fail_group = k.fail_group;
        EXPECT_EQ(c.run_page(1), k.code) << k.page_answer << " " << k.fail_group;
        EXPECT_EQ(c.positions.size(), k.offered);
        if (k.fail_group == 2) {
            // the rasters of the first two groups stay with the page, nothing after the hand-off ran
            EXPECT_EQ(c.page(1).images.size(), 2u);
            EXPECT_FALSE(c.page(1).paths.shapes.empty() && c.page(1).paths.line_segments.empty());
        }
    }
}

// A failing hook is not a success: the conversion ends with 60 and nothing is saved.
TEST_F(PagePipeline, FailingHookEndsTheConversionWithoutSaving) {
    FailingFormat::saved = 0;
    const ConvertOptions o = with_images();
    EXPECT_EQ(quarnel::conversion::Convert<FailingFormat>(pdf.c_str(), "", (dir / "o.txt").c_str(), o, nullptr), 60);
    EXPECT_EQ(FailingFormat::saved, 0);
}

TEST_F(PagePipeline, CancelPollsStopThePage) {
    // First poll: nothing happens, the detections stay. Second poll (after the detections are
    // taken): no path is offered. Last poll: the page is complete but the answer is 1.
    for (const int at : {1, 2, 3}) {
        HookConverter c(pdf, (dir / "o.txt").string(), with_images());
        ASSERT_EQ(c.parse_document_original_data(), 0);
        c.detections().at(0) = {Object(kHeader, Rect{0, 0, 612, 80}, 1.0f)};
        Answers::calls = 0;
        Answers::true_at = at;
        c.set_cancel_fn(&Answers::cancel);
        EXPECT_EQ(c.run_page(1), 1) << at;
        EXPECT_TRUE(c.is_cancelled());
        EXPECT_EQ(c.detections().at(0).empty(), at != 1) << at;
        EXPECT_EQ(c.positions.empty(), at != 3) << at;
    }
}

TEST_F(PagePipeline, ImagesBecomeFigureBlocksAndHeaderPicturesJoinTheirBand) {
    // The figure blocks are read right after the step, before the layout moves them.
    struct Probe : HookConverter {
        using HookConverter::HookConverter;
        std::vector<PageObject> seen;
        void run_layout_probe(Page& page, const std::vector<Object>& d) {
            images_to_figure_blocks(page, d);
            seen = page.objects;
        }
    };
    Probe c(pdf, (dir / "o.txt").string(), with_images());
    Page page;
    page.width = 612;
    page.height = 792;
    const std::vector<Object> detections = {Object(kFooter, Rect{0, 700, 612, 792}, 1.0f),
                                            Object(kHeader, Rect{0, 0, 612, 100}, 1.0f),
                                            Object(kHeader, Rect{0, 0, 300, 100}, 1.0f)};
    ImageObject suppressed = grey_image(Rect{10, 10, 50, 50}, 0);
    suppressed.suppressed = true;
    ImageObject backdrop = grey_image(Rect{0, 0, 612, 100}, 1);    // header band, first painted
    ImageObject logo = grey_image(Rect{100, 10, 200, 60}, 2);      // fully over the backdrop
    ImageObject mark = grey_image(Rect{400, 720, 500, 780}, 5);    // footer, nothing under it
    ImageObject annotation = grey_image(Rect{20, 20, 40, 40}, 3);  // page-level: never retyped
    annotation.is_annotation = true;
    ImageObject body = grey_image(Rect{100, 300, 200, 400}, 4);
    // out of paint order on purpose
    page.images = {mark, body, annotation, logo, backdrop, suppressed};
    c.run_layout_probe(page, detections);
    ASSERT_EQ(c.seen.size(), 5u);  // the suppressed image is gone
    std::vector<int32_t> orders;
    std::vector<ObjectType> types;
    for (const PageObject& b : c.seen) {
        orders.push_back(b.source_paint_order);
        types.push_back(b.type);
        EXPECT_NE(b.get_image(), nullptr);
    }
    EXPECT_EQ(orders, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // the backdrop joins the header (no earlier image under it); the logo lies over it and stays
    // a figure; the annotation is page-level; the body is outside every band; the mark is footer
    EXPECT_EQ(types, (std::vector<ObjectType>{kHeader, kFigure, kFigure, kFigure, kFooter}));
    EXPECT_TRUE(page.images.empty());
}

TEST_F(PagePipeline, WordKeepsPageLevelImagesAfterThePage) {
    HookConverter c(pdf, (dir / "o.docx").string(), with_images(false), kConvertDocx);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    ImageObject annotation = grey_image(Rect{20, 20, 40, 40}, 9);
    annotation.is_annotation = true;
    c.page(1).images = {grey_image(Rect{100, 300, 200, 400}, 1), annotation};
    EXPECT_EQ(c.run_page(1, true), 0);
    ASSERT_EQ(c.page(1).images.size(), 1u);
    EXPECT_TRUE(c.page(1).images[0].is_annotation);
}

TEST(PunctuationDecision, CountsHangingAndInsideMarks) {
    auto glyph_line = [](float left, float right, int32_t code) {
        TextLine line;
        TextSpan span;
        Char c;
        c.unicode = code;
        c.origin = Point{left, 0};
        c.box = Rect{left, 0, right, 10};
        span.chars.push_back(c);
        line.spans.push_back(span);
        return line;
    };
    auto page_with = [](std::vector<TextLine> lines) {
        Page page;
        PageObject block(kParagraph, Rect{0, 0, 300, 100}, 1.0f);
        block.get_text()->lines = std::move(lines);
        page.objects.push_back(std::move(block));
        return page;
    };
    // Text edge at 300: a full stop past it hangs, one before it stays inside.
    const TextLine plain = glyph_line(290, 300, 'a');
    const TextLine hanging = glyph_line(300, 305, 0x3002);
    const TextLine inside = glyph_line(290, 296, 0x3002);
    const TextLine last = glyph_line(0, 10, 'z');
    EXPECT_EQ(quarnel::utils::source_line_end_punctuation_hanging_decision({page_with({plain, last})}), -1);
    EXPECT_EQ(quarnel::utils::source_line_end_punctuation_hanging_decision({page_with({plain, plain, hanging, last})}),
              1);
    EXPECT_EQ(quarnel::utils::source_line_end_punctuation_hanging_decision({page_with({plain, hanging, inside, last})}),
              0);  // a tie
    EXPECT_EQ(quarnel::utils::source_line_end_punctuation_hanging_decision({page_with({last})}), -1);
    // Pages held packed are opened one at a time for the count and packed again after it.
    std::vector<Page> packed(2);
    std::vector<std::string> calls;
    const int32_t decision =
        quarnel::utils::source_line_end_punctuation_hanging_decision(packed, [&](Page& page, bool open) {
            calls.push_back(open ? "open" : "pack");
            page = open ? page_with({plain, plain, hanging, last}) : Page{};
        });
    EXPECT_EQ(decision, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "pack", "open", "pack"}));
    EXPECT_TRUE(packed[0].objects.empty());
}

namespace {

// Exposes the Word catalogue merge.
struct MergeProbe : HookConverter {
    using HookConverter::HookConverter;
    static void merge(std::vector<Page>& pages) { quarnel::conversion::docx::Docx::merge_catalogue_pages(pages); }
};

PageObject catalogue_block(std::vector<std::string> entries, bool linked = true) {
    PageObject block(kCatalogue, Rect{50, 50, 500, 700}, 1.0f);
    CatalogueObject* c = block.get_catalogue();
    c->entries_linked = linked;
    for (const std::string& e : entries) {
        CatalogueObject::CatalogueBody body;
        TextLine line;
        TextSpan span;
        span.text = e;
        line.spans.push_back(span);
        body.text.lines.push_back(line);
        c->entries.push_back(body);
    }
    return block;
}

PageObject text_of(const std::string& text) {
    PageObject block(kParagraph, Rect{50, 710, 500, 730}, 1.0f);
    TextLine line;
    TextSpan span;
    span.text = text;
    line.spans.push_back(span);
    block.get_text()->lines.push_back(line);
    return block;
}

Page one_column_page(int index, std::vector<PageObject> blocks) {
    Page page;
    page.page_index = index;
    Section section;
    section.column_count = 1;
    section.columns.emplace_back();
    section.columns[0].objects = std::move(blocks);
    page.sections.push_back(std::move(section));
    return page;
}

std::vector<std::string> entry_texts(const Page& page) {
    std::vector<std::string> out;
    for (const PageObject& b : page.sections.at(0).columns.at(0).objects) {
        if (const CatalogueObject* c = b.get_catalogue()) {
            for (const auto& e : c->entries) out.push_back(e.text.get_text());
        } else if (const TextObject* t = b.get_text()) {
            out.push_back("text:" + t->get_text());
        }
    }
    return out;
}

}  // namespace

TEST(CatalogueMerge, ConsecutiveTableOfContentsPagesBecomeOne) {
    {  // two pages: one catalogue with both pages' entries, marked as the head of its run
        std::vector<PageObject> a, b;
        a.push_back(catalogue_block({"1 Intro", "2 Scope"}));
        b.push_back(catalogue_block({"3 Method"}));
        std::vector<Page> pages = {one_column_page(1, std::move(a)), one_column_page(2, std::move(b))};
        MergeProbe::merge(pages);
        EXPECT_EQ(entry_texts(pages[0]), (std::vector<std::string>{"1 Intro", "2 Scope", "3 Method"}));
        EXPECT_TRUE(pages[0].sections[0].columns[0].objects[0].get_catalogue()->starts_toc_run);
        EXPECT_TRUE(pages[1].sections.empty());
    }
    {  // three pages: text between catalogues becomes entries, text after the last catalogue
        // moves to the end of the first page, and pictures are kept there too
        std::vector<PageObject> a, b, c;
        a.push_back(text_of("Contents"));
        a.push_back(catalogue_block({"1 Intro"}));
        a.push_back(text_of("loose line"));
        b.push_back(catalogue_block({"2 Scope"}));
        PageObject picture(kFigure, Rect{0, 0, 10, 10}, 1.0f);
        b.push_back(std::move(picture));
        c.push_back(catalogue_block({"3 Method"}));
        c.push_back(text_of("after the list"));
        std::vector<Page> pages = {one_column_page(4, std::move(a)), one_column_page(5, std::move(b)),
                                   one_column_page(6, std::move(c))};
        MergeProbe::merge(pages);
        EXPECT_EQ(entry_texts(pages[0]), (std::vector<std::string>{"text:Contents", "1 Intro", "loose line", "2 Scope",
                                                                   "3 Method", "text:after the list"}));
        const auto& kept = pages[0].sections[0].columns[0].objects;
        ASSERT_FALSE(kept.empty());
        EXPECT_NE(kept.back().get_image(), nullptr) << "the picture of the second page is kept";
        EXPECT_TRUE(pages[1].sections.empty());
        EXPECT_TRUE(pages[2].sections.empty());
    }
    // Not merged: pages that are not consecutive in the source, an unlinked catalogue, a footer.
    for (int variant = 0; variant < 3; ++variant) {
        std::vector<PageObject> a, b;
        a.push_back(catalogue_block({"1 Intro"}));
        b.push_back(catalogue_block({"2 Scope"}, variant != 1));
        std::vector<Page> pages = {one_column_page(1, std::move(a)),
                                   one_column_page(variant == 0 ? 3 : 2, std::move(b))};
        if (variant == 2) pages[1].footers.push_back(text_of("page 2"));
        MergeProbe::merge(pages);
        EXPECT_EQ(entry_texts(pages[0]), (std::vector<std::string>{"1 Intro"})) << variant;
        EXPECT_FALSE(pages[1].sections.empty()) << variant;
    }
}
