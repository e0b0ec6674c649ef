// Drawings of which some paths are painted as a picture: the picture is rendered from the source
// page, only those paths, and joins the remaining shapes in one group that stacks as the drawing
// did; without a session on the same document nothing is written, with the reason.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "../docx/docx_test_support.h"
#include "conversion/library_manager.h"
#include "formats/word/drawings/source_drawing_group_materializer.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/word_tuning.h"
#include "graphics/cv_utils.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_source_renderer.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace drawing_group_test;
using namespace quarnel::conversion::docx;

namespace {

// A red square, a blue one over its top right, and apart from both a green one (PDF space).
const char* kSquares =
    "0.9 0.1 0.1 rg 100 500 60 60 re f 0.1 0.1 0.9 rg 130 530 60 60 re f "
    "0.1 0.7 0.2 rg 400 500 60 60 re f\n";

bool write_squares(const std::string& path) {
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = kSquares;
    p.resources = "<< >>";
    b.add_page(p);
    return b.write(path);
}

model::RectEmu emu_of(const quarnel::base::PdfSourceObjectBBox& b) {
    return {static_cast<int64_t>(b.x0 * 12700), static_cast<int64_t>(b.y0 * 12700), static_cast<int64_t>(b.x1 * 12700),
            static_cast<int64_t>(b.y1 * 12700)};
}

// The squares' page read from the file, and the one drawing the Word format wrote for them: a
// shape per square, in paint order.
struct Squares {
    docx_test::TempFolder dir;
    fs::path pdf = dir.path / "squares.pdf";
    std::unique_ptr<quarnel::base::PdfPageObjectIndex> index;
    std::vector<uint32_t> ids;  // the squares' source ids, in paint order
    std::string why;            // what kept the page from being read
    Page page;
    uint64_t token = 0;
    SourceDrawingPaintView view;

    Squares() {
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        if (!write_squares(pdf.string())) {
            why = "not written";
            return;
        }
        const auto document = quarnel::engine::Document::open(pdf.string(), "");
        if (!document.is_open()) {
            why = "not opened";
            return;
        }
        const auto loaded = document.load_page(0);
        index = std::make_unique<quarnel::base::PdfPageObjectIndex>(
            loaded, quarnel::base::make_pdf_source_file_fingerprint(pdf.string()));
        for (const auto& r : index->records()) {
            if (r.type == quarnel::base::PdfSourceObjectType::kPath) ids.push_back(r.source_id);
        }
        if (ids.size() != 3) {
            why = "paths " + std::to_string(ids.size()) + " valid " + std::to_string(index->valid());
            return;
        }
        std::vector<std::vector<quarnel::base::PathSourceFragmentReference>> paths;
        for (uint32_t id : ids) paths.push_back({whole(id)});
        token = page.add_drawing(paths, {0, 0, 1, 1}, 0x0F000400);
        auto& g = page.groups.back();
        g.rect = emu_of(index->find_record(ids[0])->bbox);
        for (std::size_t s = 0; s < 3; ++s) {
            g.shapes[s].rect = emu_of(index->find_record(ids[s])->bbox);
            g.rect = g.rect.united(g.shapes[s].rect);
        }
        view = make_source_drawing_paint_view(page.state, *index, nullptr);
    }

    bool ready() const { return index != nullptr && ids.size() == 3; }

    SourceDrawingCompileInput input() const {
        SourceDrawingCompileInput in;
        in.object_index = index.get();
        in.paint_view = &view;
        in.ownership = &page.state;
        in.drawing_path_groups = &page.groups;
        in.drawing_path_group_tokens = &page.tokens;
        in.page_number = 1;
        in.page_index = 0;
        return in;
    }

    // A hybrid plan: the shapes `rendered` painted as one picture, the others kept editable.
    SourceDrawingPagePlan plan(const std::vector<uint64_t>& rendered) const {
        SourceDrawingGroupPlan g;
        g.unit_id = "source-drawing-p1-path_dependency_component-squares";
        g.kind = SourceDrawingUnitKind::kPathDependencyComponent;
        g.accepted = true;
        SourceDrawingChildPlan raster;
        raster.child_id = "raster-component-0";
        raster.kind = SourceDrawingChildKind::kRasterPaths;
        raster.rasterize_whole = true;
        for (uint64_t s = 0; s < 3; ++s) {
            const bool r = std::find(rendered.begin(), rendered.end(), s) != rendered.end();
            SourceDrawingChildPlan vector;
            vector.child_id = "editable-shape-" + std::to_string(s);
            vector.kind = SourceDrawingChildKind::kVectorPath;
            SourceDrawingChildPlan& c = r ? raster : vector;
            c.source_ids.push_back(ids[s]);
            c.geometry_claims.push_back({token, s, 0, 1});
            c.output_tokens = {token};
            if (!r) g.children.push_back(vector);
        }
        g.children.push_back(raster);
        SourceDrawingPagePlan p;
        p.groups.push_back(g);
        return p;
    }
};

cv::Vec4b pixel_at(const cv::Mat& m, const model::RectEmu& rect, double x_pt, double y_pt) {
    const double fx = (x_pt * 12700 - static_cast<double>(rect.x0)) / static_cast<double>(rect.x1 - rect.x0);
    const double fy = (y_pt * 12700 - static_cast<double>(rect.y0)) / static_cast<double>(rect.y1 - rect.y0);
    return m.at<cv::Vec4b>(static_cast<int>(fy * m.rows), static_cast<int>(fx * m.cols));
}

}  // namespace

TEST(DrawingGroupHybrid, RenderedPathsJoinTheEditableShapesInOneGroupWhereTheyStood) {
    Squares t;
    ASSERT_TRUE(t.ready()) << t.why;
    quarnel::base::PdfSourceRenderSession session(t.pdf.string(), "");
    ASSERT_TRUE(session.is_open());
    const SourceDrawingPagePlan plan = t.plan({0, 1});
    SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, &session);
    ASSERT_TRUE(patch.ready) << (patch.deferred.empty() ? "" : patch.deferred[0]);
    ASSERT_EQ(patch.hybrid_replacements.size(), 1u);
    const auto& group = patch.hybrid_replacements[0].group;
    EXPECT_EQ(patch.hybrid_replacements[0].replaced_tokens, std::vector<uint64_t>{t.token});
    EXPECT_EQ(group.relativeHeight, 0x0F000400);
    ASSERT_EQ(group.children.size(), 2u);
    // The picture first, where the two lower squares stood; the green square over it.
    const auto* picture = std::get_if<model::DrawingGroupPicture>(&group.children[0]);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(std::holds_alternative<model::DrawingPathShapeProperties>(group.children[1]));
    const auto red = t.index->find_record(t.ids[0])->bbox;
    const auto blue = t.index->find_record(t.ids[1])->bbox;
    EXPECT_NEAR(static_cast<double>(picture->rect.x0) / 12700, red.x0, 1.0);
    EXPECT_NEAR(static_cast<double>(picture->rect.y0) / 12700, blue.y0, 1.0);
    EXPECT_NEAR(static_cast<double>(picture->rect.x1) / 12700, blue.x1, 1.0);
    EXPECT_NEAR(static_cast<double>(picture->rect.y1) / 12700, red.y1, 1.0);
    const cv::Mat pixels = quarnel::utils::QelCVUtils::decode_encoded_image(picture->bytes);
    ASSERT_EQ(pixels.type(), CV_8UC4);
    // Red where only the red square is, blue where the blue one lies over it, and nothing
    // where neither is (the green square is not in the picture).
    const cv::Vec4b only_red = pixel_at(pixels, picture->rect, red.x0 + 10, red.y1 - 10);
    const cv::Vec4b both = pixel_at(pixels, picture->rect, red.x1 - 10, red.y0 + 10);
    const cv::Vec4b neither = pixel_at(pixels, picture->rect, red.x0 + 5, blue.y0 + 5);
    EXPECT_GT(only_red[2], 200);
    EXPECT_LT(only_red[0], 60);
    EXPECT_GT(both[0], 200);
    EXPECT_LT(both[2], 60);
    EXPECT_EQ(neither[3], 0);

    auto groups = t.page.groups;
    auto tokens = t.page.tokens;
    std::vector<model::DrawingGroupProperties> drawn;
    std::vector<uint64_t> drawn_tokens;
    SourcePageOutputOwnershipState state = t.page.state;
    ASSERT_TRUE(commit_source_drawing_group_patch(std::move(patch), {&groups, &tokens, &state, &drawn, &drawn_tokens}));
    EXPECT_TRUE(groups.empty());
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(state.replacements.size(), 1u);
    EXPECT_EQ(state.replacements[0].replaced_tokens, std::vector<uint64_t>{t.token});
    EXPECT_EQ(state.replacements[0].replacement_token, drawn_tokens[0]);
}

TEST(DrawingGroupHybrid, WithoutASessionOnTheSameDocumentOrWithShapesApartNothingIsWritten) {
    Squares t;
    ASSERT_TRUE(t.ready()) << t.why;
    const fs::path other = t.dir.path / "other.pdf";
    ASSERT_TRUE(write_squares(other.string()));
    // The same page, written again: another file, whose rendering cannot stand for this one.
    const std::string extra = "% another file\n";
    {
        std::FILE* f = std::fopen(other.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fwrite(extra.data(), 1, extra.size(), f);
        std::fclose(f);
    }
    quarnel::base::PdfSourceRenderSession same(t.pdf.string(), "");
    quarnel::base::PdfSourceRenderSession elsewhere(other.string(), "");
    quarnel::base::PdfSourceRenderSession missing((t.dir.path / "missing.pdf").string(), "");
    struct Case {
        const char* name;
        std::vector<uint64_t> rendered;
        quarnel::base::PdfSourceRenderSession* session;
        const char* reason;
    } cases[] = {
        {"no session", {0, 1}, nullptr, "hybrid-group-render-session-missing"},
        {"no document", {0, 1}, &missing, "hybrid-group-render-session-missing"},
        {"another file", {0, 1}, &elsewhere, "hybrid-group-raster-render-failed"},
        // The red and the green squares cannot be one picture with the blue one between them.
        {"shapes apart", {0, 2}, &same, "hybrid-group-raster-shapes-not-consecutive"},
    };
    for (const auto& c : cases) {
        const SourceDrawingOutputPatch patch =
            materialize_source_drawing_group_page(t.input(), t.plan(c.rendered), c.session);
        EXPECT_FALSE(patch.ready) << c.name;
        EXPECT_TRUE(patch.reasons.empty()) << c.name;
        EXPECT_TRUE(patch.hybrid_replacements.empty()) << c.name;
        EXPECT_EQ(patch.deferred, std::vector<std::string>{c.reason}) << c.name;
    }
}

// Five squares in a chain, each over the last: the Word format plans the three that cover one
// another as one picture beside the other two, renders it from the source page and writes one
// group of both kinds; with groups off the drawing stays as it was.
TEST(DrawingGroupHybrid, AConvertedPageOfOverlappingSquaresIsOneGroupOfShapesAndAPicture) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "chain.pdf";
    quarnel::engine::PdfBuilder b;
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content =
        std::string(kSquares, std::strlen(kSquares) - std::strlen("0.1 0.7 0.2 rg 400 500 60 60 re f\n")) +
        "0.1 0.7 0.2 rg 160 500 40 40 re f 0.5 0.5 0.1 rg 190 520 60 20 re f 0.2 0.2 0.2 rg 240 500 30 60 re f\n";
    p.resources = "<< >>";
    b.add_page(p);
    ASSERT_TRUE(b.write(source.string()));
    for (const bool groups : {true, false}) {
        WordTuning tuning = thread_word_tuning();
        tuning.drawing_groups = groups;
        const ScopedWordTuning scope(tuning);
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        const quarnel::base::InternalConvertOptions options{o};
        const fs::path out = dir.path / (groups ? "on.docx" : "off.docx");
        Docx word(source.string(), "", out.string(), options);
        ASSERT_EQ(word.parse_document_original_data(), 0);
        ASSERT_EQ(word.process_pages(), 0);
        ASSERT_EQ(word.prepare_document_for_save(), 0);
        ASSERT_EQ(word.save_document(), 0);
        const auto& reports = word.get_drawing_group_reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].committed, groups);
        const std::string xml = docx_test::zip_part(out, "word/document.xml");
        auto count = [&](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
            return n;
        };
        if (groups) {
            // The two squares apart from the chain stay editable, the chain is one picture.
            EXPECT_EQ(count("<pic:pic"), 1u);
            EXPECT_EQ(count("<wps:wsp"), 2u);
        } else {
            EXPECT_EQ(count("<pic:pic"), 0u);
        }
    }
}
