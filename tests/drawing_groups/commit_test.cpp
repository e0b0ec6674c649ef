// Committed drawing groups: one patch per page, all or nothing, and a Word file that looks as the
// ungrouped one does.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "../docx/docx_test_support.h"
#include "conversion/library_manager.h"
#include "figure.h"
#include "formats/quarnel_conversion.h"
#include "formats/word/builder/docx_maker.h"
#include "formats/word/drawings/source_drawing_group_common.h"
#include "formats/word/drawings/source_drawing_group_compiler.h"
#include "formats/word/drawings/source_drawing_group_materializer.h"
#include "formats/word/format/docx.h"
#include "formats/word/format/word_tuning.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace drawing_group_test;
using namespace quarnel::conversion::docx;

namespace {

// A page with a heading (unless `heading` is false) and, below it, `drawing` (content operators)
// with the resources given. With `form`, the page also paints a form XObject of that content;
// with `with_picture`, the picture /Im1 is available to the page and to the form.
bool write_page(const std::string& path, const std::string& drawing, bool with_picture = false,
                const std::string& form = "", bool heading = true) {
    // Builds the resources from the inside out: font and picture first, then the form that refers
    // to them, then the page that refers to the form. Each step needs the object number that the
    // step before returned.
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const std::string fonts = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
    std::string picture;
    if (with_picture) {
        std::vector<std::uint8_t> samples(24 * 24 * 3);
        // A fixed pattern, so each run gives the same file: 0, 37, 74, 111, 148, 185, 222, then
        // 259 % 255 = 4, and so on over 24 * 24 * 3 = 1728 samples.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>((i * 37) % 255);
        picture = "/Im1 " + std::to_string(b.add_image(24, 24, 3, samples)) + " 0 R";
    }
    std::string objects = picture;
    if (!form.empty()) {
        // A form looks names up in its own resources, so /Im1 is listed here again; the page's
        // entry alone wouldn't serve a form that paints the picture.
        const std::string form_objects = picture.empty() ? "" : " /XObject << " + picture + " >>";
        // The form's box is as large as a Letter page, 612 x 792, so drawings given in page
        // coordinates fit into it without being cut off.
        const int f = b.add_form(form, {0, 0, 612, 792}, "<< " + fonts + form_objects + " >>");
        objects += " /Fm1 " + std::to_string(f) + " 0 R";
    }
    std::string resources = "<< " + fonts;
    // Without a picture and a form the /XObject entry is left out altogether.
    if (!objects.empty()) resources += " /XObject << " + objects + " >>";
    resources += " >>";
    quarnel::engine::PdfBuilder::PageSpec p;
    // The heading comes first in the content, so it is painted before the drawing. Leaving it out
    // gives a page whose only text, if any, is in the drawing operators.
    p.content = (heading ? "BT /F1 14 Tf 72 740 Td (A page with a drawing.) Tj ET\n" : "") + drawing;
    p.resources = resources;
    b.add_page(p);
    return b.write(path);
}

// One stroked path whose pieces lie apart on the page: the Word format writes them as two
// drawings, which the plan proves may be one group.
const char* kSplitMark = "0.1 0.3 0.7 RG 3 w 100 500 m 160 500 l 160 560 l 420 480 m 480 540 l 520 480 l S\n";
// A logo of paths around a picture: no group is proven for it.
// A figure in a form XObject whose two parts lie apart: two drawings, one group.
const char* kFormFigure =
    "0.8 0.1 0.1 rg 100 500 80 60 re f 0.1 0.1 0.8 rg 110 510 40 30 re f "
    "0.1 0.6 0.2 rg 400 500 60 60 re f 0 0 0 RG 2 w 400 500 m 460 560 l S\n";
// The paint order is path, picture, path: a filled box of 90..190 x 490..570, the picture at
// 110..170 x 500..560 on it and a frame of 85..195 x 485..575 last. It paints /Im1, so write_page
// has to be called with the picture switched on.
const char* kLogo =
    "0.8 0.2 0.1 rg 90 490 100 80 re f q 60 0 0 60 110 500 cm /Im1 Do Q 0 0 0 RG 2 w 85 485 110 90 re S\n";

// Converts with the groups on or off and leaves the other settings as the thread has them. Two
// calls on one source therefore differ in this one switch, which is what the comparisons of
// grouped and plain files rest on.
void convert(const fs::path& source, const fs::path& out, bool groups) {
    quarnel::conversion::docx::WordTuning tuning = quarnel::conversion::docx::thread_word_tuning();
    tuning.drawing_groups = groups;
    // Has to stay alive until the conversion returns, since the setting is put in force through
    // this object.
    const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    fs::create_directories(out.parent_path());
    const int rc = quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr);
    // A fatal check ends just this helper. The calling test goes on and then fails on the output
    // file.
    ASSERT_EQ(rc, 0);
}

// Anchored objects of a main part: DrawingML anchors and path drawings written as VML (a
// group or a shape of a path standing in its own run, not a fallback).
std::size_t anchors_in_xml(const std::string& xml) {
    // Two counts in one number: each DrawingML anchor, then each VML drawing that starts right
    // after an empty run property. The second marker is what sets a drawing in its own run apart
    // from one that is a fallback.
    std::size_t n = 0;
    for (std::size_t at = xml.find("<wp:anchor"); at != std::string::npos; at = xml.find("<wp:anchor", at + 1)) ++n;
    for (std::size_t at = xml.find("<w:rPr/><w:pict><v:"); at != std::string::npos;
         at = xml.find("<w:rPr/><w:pict><v:", at + 1)) {
        // The marker has 16 characters before "<v:", so the search from at + 17 starts past the
        // two closing brackets inside the marker and stops at the end of the v: tag itself.
        // Without the offset the tag would end at "<w:rPr/" and no VML drawing would be counted.
        const std::string tag = xml.substr(at, xml.find('>', at + 17) - at);
        // The text ends before the first closing bracket, so a path attribute counts when it
        // stands on this very shape and not on one nested in it.
        if (tag.find("<v:group") != std::string::npos || tag.find(" path=\"") != std::string::npos) ++n;
    }
    return n;
}

// Reads the main document part only; anchors in headers or footers wouldn't be counted.
std::size_t anchors_in(const fs::path& docx) { return anchors_in_xml(docx_test::zip_part(docx, "word/document.xml")); }

// Goes from Word file to PDF to one grey picture at 96 dpi. A failed step gives an empty matrix
// instead of a failed test, so callers check for empty before they compare or index pixels.
cv::Mat render(const fs::path& docx, const fs::path& folder) {
    fs::create_directories(folder);
    qel_test::libreoffice_to_pdf({docx}, folder, 240, folder);
    const fs::path pdf = folder / (docx.stem().string() + ".pdf");
    // With -singlefile the output is named page.png, without a page number, which is the name read
    // back below. One page is printed, so the tests keep to documents of one page.
    if (docx_test::run("pdftoppm -r 96 -gray -png -singlefile '" + pdf.string() + "' '" + (folder / "page").string() +
                       "'") != 0) {
        return {};
    }
    return cv::imread((folder / "page.png").string(), cv::IMREAD_GRAYSCALE);
}

// Structural similarity with the usual 11 x 11 Gaussian window of sigma 1.5. The constants are
// (0.01 * 255)^2 = 6.5025 and (0.03 * 255)^2 = 58.5225. Both pictures must be of one size and have
// one channel; the callers assert the size first.
double mean_ssim(const cv::Mat& a8, const cv::Mat& b8) {
    const double c1 = 6.5025, c2 = 58.5225;
    cv::Mat a, b;
    // The products below need the room: 200 * 200 = 40000 would be clipped to 255 in 8 bits.
    a8.convertTo(a, CV_64F);
    b8.convertTo(b, CV_64F);
    const cv::Size w(11, 11);
    cv::Mat mu_a, mu_b, aa, bb, ab;
    cv::GaussianBlur(a, mu_a, w, 1.5);
    cv::GaussianBlur(b, mu_b, w, 1.5);
    // Blurred squares and products are local means. Subtracting the product of the means from them
    // gives the local variances and the covariance used in the two factors below.
    cv::GaussianBlur(a.mul(a), aa, w, 1.5);
    cv::GaussianBlur(b.mul(b), bb, w, 1.5);
    cv::GaussianBlur(a.mul(b), ab, w, 1.5);
    const cv::Mat mu_aa = mu_a.mul(mu_a), mu_bb = mu_b.mul(mu_b), mu_ab = mu_a.mul(mu_b);
    // For two equal pictures numerator and denominator are the same, so the map is 1 throughout.
    // The constants keep the denominator away from zero where the page is black or flat.
    cv::Mat num = (2 * mu_ab + c1).mul(2 * (ab - mu_ab) + c2);
    cv::Mat den = (mu_aa + mu_bb + c1).mul(aa - mu_aa + bb - mu_bb + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    // The mean runs over the whole page, blank paper included. A figure on 1 % of the page could
    // be lost altogether and still leave about 0.99, which is why the tests also count ink, probe
    // single pixels or cut out the figure's area.
    return cv::mean(map)[0];
}

// Two drawings of one object's pieces, each one shape, planned on a page of their own.
struct TwoPieces {
    // The order of the members matters. `index` is made by make(), which fills `page` and sets
    // both tokens, and members are initialised in the order they are declared. With `index` placed
    // before the tokens, their default 0 would overwrite what make() had stored.
    Page page;
    uint64_t first = 0, second = 0;
    quarnel::base::PdfPageObjectIndex index;
    SourceDrawingPaintView snapshot;
    SourceDrawingPagePlan plan;

    TwoPieces() : index(make()) {
        // These two steps build on each other: the view needs the index, and input() hands the
        // planner pointers to both.
        snapshot = make_source_drawing_paint_view(page.state, index, nullptr);
        plan.groups = plan_source_drawing_group_output_page(input());
    }
    quarnel::base::PdfPageObjectIndex make() {
        const uint32_t p = page.add(eng::ObjectKind::Path, box(100, 100, 500, 200));
        // In points, at 12700 units each, this drawing covers 400..500 and the next one 100..200
        // across, both 100..200 down, at the two ends of one path's box. The upper drawing is
        // added first on purpose, so a merge that followed the order of adding instead of the
        // stacking would show.
        second = page.add_drawing({{{p, 1, 2}}}, {5080000, 1270000, 6350000, 2540000}, 0x0F000800);
        first = page.add_drawing({{{p, 0, 2}}}, {1270000, 1270000, 2540000, 2540000}, 0x0F000400);
        return page.index();
    }
    // Holds pointers into this object and copies nothing, so it may not outlive it. A test can
    // change the page and call this again to plan the changed page; the index and the view stay
    // those of the constructor.
    SourceDrawingCompileInput input() {
        SourceDrawingCompileInput in;
        in.object_index = &index;
        in.paint_view = &snapshot;
        in.ownership = &page.state;
        in.drawing_path_groups = &page.groups;
        in.drawing_path_group_tokens = &page.tokens;
        in.page_number = 1;
        in.page_index = 0;
        return in;
    }
};

}  // namespace

// Follows one group through the whole chain: plan, patch, commit, and the body that Word is then
// expected to get. The patch itself changes nothing on the page; that is left to the commit, which
// here works on copies so that the untouched page serves for the comparison at the end.
TEST(DrawingGroupCommit, ACertifiedVectorGroupReplacesItsDrawingsWhole) {
    TwoPieces t;
    ASSERT_EQ(t.plan.groups.size(), 1u);
    const SourceDrawingGroupPlan& g = t.plan.groups[0];
    EXPECT_TRUE(g.multi_token_vector_accepted) << (g.vector_reasons.empty() ? "" : g.vector_reasons[0]);
    EXPECT_TRUE(source_drawing_plan_opens_commit(g));

    SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), t.plan, nullptr);
    ASSERT_TRUE(patch.ready);
    ASSERT_EQ(patch.path_group_replacements.size(), 1u);
    // Refers into `patch`, which therefore isn't moved yet. The commit below takes a second patch
    // made from the same input, and this one is kept for the page that has changed.
    const auto& merged = patch.path_group_replacements[0].group;
    // The lower drawing's shapes first, at its stacking value, over both boxes.
    EXPECT_EQ(merged.relativeHeight, 0x0F000400);
    EXPECT_EQ(merged.shapes.size(), 2u);
    // x0 is 100 points, the drawing with the lower stacking value, although it was added to the
    // page second.
    EXPECT_EQ(merged.shapes[0].rect.x0, 1270000);
    EXPECT_EQ(merged.rect.x0, 1270000);
    EXPECT_EQ(merged.rect.x1, 6350000);

    auto groups = t.page.groups;
    auto tokens = t.page.tokens;
    SourcePageOutputOwnershipState state = t.page.state;
    ASSERT_TRUE(commit_source_drawing_group_patch(materialize_source_drawing_group_page(t.input(), t.plan, nullptr),
                                                  {&groups, &tokens, &state}));
    ASSERT_EQ(tokens.size(), 1u);
    // The group gets a token of its own. Reusing one of the two would make it impossible to tell
    // the group from a drawing it has replaced.
    EXPECT_NE(tokens[0], t.first);
    EXPECT_NE(tokens[0], t.second);
    ASSERT_EQ(state.replacements.size(), 1u);
    EXPECT_EQ(state.replacements[0].replacement_token, tokens[0]);
    // The replaced tokens are listed in ascending order, whichever of the two drawings lies lower.
    // The test doesn't assume which token is the smaller one.
    EXPECT_EQ(state.replacements[0].replaced_tokens,
              (std::vector<uint64_t>{std::min(t.first, t.second), std::max(t.first, t.second)}));
    // The page's expected body names the group instead of the two drawings.
    const WordBodyEmissionContract contract = make_expected_word_body_emission_contract(state);
    EXPECT_TRUE(contract.exact);
    // One anchor where the page had two, with the group's token and the lower of the two stacking
    // values.
    ASSERT_EQ(contract.anchors.size(), 1u);
    EXPECT_EQ(contract.anchors[0].token, tokens[0]);
    EXPECT_EQ(contract.anchors[0].layer.z, 0x0F000400);

    // A patch that no longer fits the page changes nothing.
    auto groups2 = t.page.groups;
    auto tokens2 = t.page.tokens;
    SourcePageOutputOwnershipState state2 = t.page.state;
    // One drawing now goes by a token that the patch doesn't know, as if the page had been changed
    // between patch and commit.
    tokens2[1] = 77;
    EXPECT_FALSE(commit_source_drawing_group_patch(std::move(patch), {&groups2, &tokens2, &state2}));
    // The drawing whose token still fits isn't taken out either: lists and records keep their
    // size, so a refused commit leaves no half-made group.
    EXPECT_EQ(groups2.size(), 2u);
    EXPECT_EQ(state2.anchor_predictions.size(), t.page.state.anchor_predictions.size());
    EXPECT_TRUE(state2.replacements.empty());
}

// Compound vector groups come only from a drawing whose paths merge across several of its own
// shapes: drawings whose paths are each their own shape give none, and a page that cannot be read
// back gives none either.
TEST(DrawingGroupCommit, CompoundVectorPlansNeedShapesThatMerge) {
    // Two ways to get no plan: a page that is read well but offers nothing to merge, and input
    // that can't be matched to its drawings. Both give an empty list and not an error, so the
    // first call is preceded by a check that the shape index is complete.
    TwoPieces t;
    const SourceDrawingPathClaimCache claims(t.snapshot, t.page.state);
    bool complete = false;
    const DmlOutputShapeIndex shapes = build_dml_output_shape_index(t.input(), complete);
    ASSERT_TRUE(complete);
    EXPECT_TRUE(plan_source_drawing_group_vector_output_page(t.input(), shapes, claims).empty());

    SourceDrawingCompileInput no_index = t.input();
    // Only this field is changed. The shapes and claims passed along are still the complete ones
    // from above, so the empty result comes from the index alone.
    no_index.object_index = nullptr;
    EXPECT_TRUE(plan_source_drawing_group_vector_output_page(no_index, shapes, claims).empty());
    // One token for both drawings: a drawing can't be found by its token any more, and the second
    // token has no drawing. The list has to live as long as `doubled`, which just points to it.
    std::vector<uint64_t> twice = {t.first, t.first};
    SourceDrawingCompileInput doubled = t.input();
    doubled.drawing_path_group_tokens = &twice;
    EXPECT_TRUE(plan_source_drawing_group_vector_output_page(doubled, shapes, claims).empty());
}

// A group of drawings that also holds a picture needs the picture rendered from the source page:
// without a render session it is left out with its reason and changes nothing; a second plan that
// wants drawings the first has taken is left out, the first still written.
TEST(DrawingGroupCommit, GroupsThatCannotBeWrittenWholeAreLeftOutWithTheirReason) {
    // Reads the two lists of a patch apart. `deferred` names groups that were left out while the
    // rest of the page goes on; `reasons` speaks against the page as a whole. None of the three
    // plans here may put anything into `reasons`.
    TwoPieces t;
    ASSERT_EQ(t.plan.groups.size(), 1u);
    ASSERT_TRUE(t.plan.groups[0].multi_token_vector_accepted);

    SourceDrawingPagePlan hybrid = t.plan;
    SourceDrawingChildPlan picture;
    picture.child_id = "rendered";
    picture.kind = SourceDrawingChildKind::kRasterPaths;
    // The added child turns the proven vector group into one that needs a rendered picture, and
    // the null passed as the last argument is the render session it would need. The group isn't
    // written in part: its two drawings stay as they are.
    hybrid.groups[0].children.push_back(picture);
    const SourceDrawingOutputPatch left_out = materialize_source_drawing_group_page(t.input(), hybrid, nullptr);
    EXPECT_FALSE(left_out.ready);
    EXPECT_TRUE(left_out.reasons.empty());
    EXPECT_TRUE(left_out.path_group_replacements.empty());
    EXPECT_EQ(left_out.deferred, (std::vector<std::string>{"hybrid-group-render-session-missing"}));

    // A compound of one drawing's shapes is not written: left out with its reason, the group of
    // both drawings still written.
    SourceDrawingPagePlan compound = t.plan;
    // Put together by hand, since the page has no paths that merge and the planner gives no
    // compound for it, as the test above shows. One vector child marked as compound is enough to
    // reach the refusal.
    SourceDrawingGroupPlan merged;
    merged.unit_id = "compound";
    merged.accepted = true;
    merged.children.emplace_back();
    merged.children[0].kind = SourceDrawingChildKind::kVectorPath;
    merged.children[0].compound = true;
    compound.groups.push_back(merged);
    const SourceDrawingOutputPatch beside = materialize_source_drawing_group_page(t.input(), compound, nullptr);
    EXPECT_TRUE(beside.ready);
    EXPECT_EQ(beside.path_group_replacements.size(), 1u);
    EXPECT_EQ(beside.deferred, (std::vector<std::string>{"compound-vector-group-not-materialized"}));

    // The same group twice, the second under another id so that the result tells which one was
    // written. The plan's order decides: the first takes both drawings, the second finds them gone
    // and is left out.
    SourceDrawingPagePlan twice = t.plan;
    twice.groups.push_back(twice.groups[0]);
    twice.groups[1].unit_id += "-again";
    const SourceDrawingOutputPatch first_only = materialize_source_drawing_group_page(t.input(), twice, nullptr);
    EXPECT_TRUE(first_only.ready);
    ASSERT_EQ(first_only.path_group_replacements.size(), 1u);
    EXPECT_EQ(first_only.path_group_replacements[0].unit_id, t.plan.groups[0].unit_id);
    EXPECT_EQ(first_only.deferred, (std::vector<std::string>{"vector-group-output-token-contested"}));

    // The state keeps the drawings the written group took and nothing else.
    SourceDrawingVectorMaterializationState state;
    std::vector<std::string> reasons;
    ASSERT_TRUE(initialize_source_drawing_group_vector_materialization(t.input(), t.plan, state, reasons));
    EXPECT_TRUE(state.has_pending_compound(t.first));
    SourceDrawingOutputPatch patch;
    materialize_source_drawing_group_vector_groups(t.input(), t.plan, nullptr, state, patch);
    ASSERT_TRUE(finalize_source_drawing_group_vector_materialization(t.input(), state, patch));
    EXPECT_TRUE(patch.reasons.empty());
    EXPECT_FALSE(state.has_pending_compound(t.first));
    EXPECT_TRUE(state.materialized_vector(t.first) && state.materialized_vector(t.second));
    // A token that no drawing of the page carries: an unknown drawing reads as not written, and
    // asking for it isn't an error.
    EXPECT_FALSE(state.materialized_vector(12345));
    EXPECT_FALSE(state.materialized_hybrid(t.first));

    // A page whose drawings cannot be found by their tokens is refused before anything is written.
    SourceDrawingCompileInput broken = t.input();
    // No token for two drawings. The lists no longer match in length, so the first step refuses
    // and the caller gets no state to write from.
    std::vector<uint64_t> short_tokens;
    broken.drawing_path_group_tokens = &short_tokens;
    SourceDrawingVectorMaterializationState unused;
    // The list is used a second time; emptied first, it can be compared whole with the one reason
    // this call gives.
    reasons.clear();
    EXPECT_FALSE(initialize_source_drawing_group_vector_materialization(broken, t.plan, unused, reasons));
    EXPECT_EQ(reasons, (std::vector<std::string>{"vector-group-output-index-incomplete"}));
}

// The reasons are read from the planner's report, and in addition no patch may become ready. The
// stray anchors stand at 0x0F000600, halfway between the drawings at 0x0F000400 and 0x0F000800, so
// a group at the lower value would change what lies over what.
TEST(DrawingGroupCommit, RefusalsKeepThePageUngrouped) {
    struct Case {
        const char* name;
        std::function<void(TwoPieces&)> spoil;
        const char* reason;
    } cases[] = {
        {"a front anchor between the drawings",
         [](TwoPieces& t) { t.page.add_anchor(0, kAnchorTextFrame, 0x0F000600, false); },
         "vector-group-layer-interleaving"},
        {"the anchors not all known", [](TwoPieces& t) { t.page.state.body_inventory.complete = false; },
         "vector-group-front-plane-inventory-inexact"},
        {"behind the text, a frame behind it between the drawings",
         [](TwoPieces& t) {
             // The drawings, their predicted outputs and the anchor predictions all move behind
             // the text. If one of the three stayed in front, the case would end in a disagreement
             // about the plane and not in the interleaving it is about.
             for (auto& g : t.page.groups) g.behindDoc = true;
             for (auto& m : t.page.state.manifest) m.behind_text = true;
             for (auto& p : t.page.state.anchor_predictions) p.layer.plane = 1;
             t.page.add_anchor(0, kAnchorTextFrame, 0x0F000600, true);
         },
         "vector-group-layer-interleaving"},
        {"one drawing behind the text",
         [](TwoPieces& t) {
             // Here just one of the two drawings moves, in its own record and in its prediction,
             // so the pair is split over the two planes.
             t.page.groups[0].behindDoc = true;
             t.page.state.manifest[0].behind_text = true;
         },
         "vector-group-plane-mismatch"},
    };
    for (const auto& c : cases) {
        TwoPieces t;
        c.spoil(t);
        // The constructor planned the page before it was spoiled, so the plan is made again.
        t.plan.groups = plan_source_drawing_group_output_page(t.input());
        // The page-wide anchor check is added for the case that marks the inventory as incomplete.
        // The other cases have to be refused by the group planning itself.
        if (!t.page.state.body_inventory.complete) require_exact_page_anchor_inventory(t.plan, t.page.state);
        SourceDrawingPageReport report;
        // Planned once more just for the report, which keeps the vector reasons of each unit; the
        // returned plans aren't used.
        plan_source_drawing_group_output_page(t.input(), &report);
        bool found = false;
        for (const auto& u : report.units) {
            for (const auto& r : u.vector_reasons) found = found || r == c.reason;
        }
        EXPECT_TRUE(found) << c.name;
        EXPECT_FALSE(materialize_source_drawing_group_page(t.input(), t.plan, nullptr).ready) << c.name;
    }
}

TEST(DrawingGroupCommit, AGroupedWordPageLooksAsTheUngroupedOne) {
    // The conversion libraries are set up before the first document is opened; each test that
    // converts does so itself, so it can also run alone.
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    struct Case {
        const char* name;
        std::string drawing, form;
    } cases[] = {{"mark", kSplitMark, ""}, {"figure", "/Fm1 Do\n", kFormFigure}};
    // Without LibreOffice and pdftoppm the comparison of the printed pages is passed over, while
    // the counts in the written XML are still checked.
    const bool can_render = docx_test::have_libreoffice() && docx_test::run("command -v pdftoppm >/dev/null") == 0;
    for (const auto& c : cases) {
        docx_test::TempFolder dir;
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(write_page(source.string(), c.drawing, false, c.form));
        // Both files have the same name in two folders, so that the name can't be the cause of a
        // difference between them.
        const fs::path grouped = dir.path / "on" / (std::string(c.name) + ".docx");
        const fs::path plain = dir.path / "off" / (std::string(c.name) + ".docx");
        convert(source, grouped, true);
        convert(source, plain, false);
        // The two drawings became one anchored group; written without groups, the two drawings
        // stand next to each other in the stacking order and are written as one as well.
        EXPECT_EQ(anchors_in(grouped), anchors_in(plain)) << c.name;
        if (!can_render) continue;
        const cv::Mat a = render(grouped, dir.path / "render-on");
        const cv::Mat b = render(plain, dir.path / "render-off");
        ASSERT_FALSE(a.empty());
        // Fatal, because the similarity needs two pictures of one size. A difference here would
        // itself mean that the page came out in another format.
        ASSERT_EQ(a.size(), b.size());
        const double ssim = mean_ssim(a, b);
        RecordProperty(std::string("ssim-") + c.name, std::to_string(ssim));
        EXPECT_GE(ssim, 0.99) << c.name;
        // The drawing is there at all: the page holds more ink than its heading.
        EXPECT_GT(cv::countNonZero(a < 128), 2000) << c.name;
    }
}

// The counterpart to the test above. Where no group is written, the files must be equal part by
// part, so switching the groups on may not leave a trace such as changed numbering or an extra
// entry.
TEST(DrawingGroupCommit, WithoutACertifiedPlanTheFileIsTheUngroupedOne) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // A logo of paths around a picture, and a form figure with a label of text inside.
    struct Case {
        const char* name;
        std::string drawing, form;
        // Tells write_page whether /Im1 is needed: the two logos paint it, the labelled figure
        // doesn't.
        bool picture;
    } cases[] = {
        {"logo", kLogo, "", true},
        {"form logo", "/Fm1 Do\n", kLogo, true},
        {"labelled", "/Fm1 Do\n", std::string(kFormFigure) + "BT /F1 10 Tf 100 480 Td (Label) Tj ET\n", false}};
    for (const auto& c : cases) {
        docx_test::TempFolder dir;
        const fs::path source = dir.path / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(write_page(source.string(), c.drawing, c.picture, c.form));
        const fs::path grouped = dir.path / "on" / (std::string(c.name) + ".docx");
        const fs::path plain = dir.path / "off" / (std::string(c.name) + ".docx");
        convert(source, grouped, true);
        convert(source, plain, false);
        const auto a = docx_test::read_zip(grouped);
        const auto b = docx_test::read_zip(plain);
        // The loop below walks both lists by one index, so the lengths have to agree first. It
        // also means that the parts must come in the same order in both files.
        ASSERT_EQ(a.size(), b.size()) << c.name;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].first, b[i].first);
            // Compared inside EXPECT_TRUE, so that a difference prints the name of the part and
            // not its whole contents.
            EXPECT_TRUE(a[i].second == b[i].second) << c.name << " " << a[i].first;
        }
    }
}

namespace {

// A chart in a form XObject: axes, grid lines, four bars and a line of paths, and a logo picture
// painted inside the plot area (at 360..432 x 500..536), after or before the chart's paths.
std::string chart_form(bool logo_last) {
    // The axes span the plot area, 100..450 across and 400..600 up. Everything after them is
    // placed in these coordinates.
    std::string chart = "0 0 0 RG 1 w 100 400 m 100 600 l S 100 400 m 450 400 l S\n";
    // Four grid lines, at 440, 480, 520 and 560. The one at 520 runs through the logo's height of
    // 500..536, so the picture shows whether the logo was painted before or after the paths.
    for (int i = 1; i < 5; ++i) {
        const std::string y = std::to_string(400 + 40 * i);
        chart += "0.7 0.7 0.7 RG 0.5 w 100 " + y + " m 450 " + y + " l S\n";
    }
    chart +=
        "0.2 0.4 0.8 rg 130 400 40 120 re f 0.8 0.3 0.2 rg 210 400 40 80 re f "
        "0.2 0.7 0.3 rg 290 400 40 160 re f 0.6 0.2 0.7 rg 370 400 40 60 re f\n"
        "0 0 0 RG 1.5 w 120 450 m 200 520 l 280 480 l 360 560 l 440 530 l S\n";
    const std::string logo = "q 72 0 0 36 360 500 cm /Im1 Do Q\n";
    return logo_last ? chart + logo : logo + chart;
}

}  // namespace

// Runs the converter up to the point where the page is ready to be saved and reads its report,
// without writing a file. The unit of the form must be accepted or carry the named reason, and the
// page counts as committed in the accepted case alone.
TEST(DrawingGroupCommit, FormLogosOfPathsAndAPictureArePlannedAndCommittedOnlyWhole) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    struct Case {
        const char* name;
        std::string form;
        // Searched among the unit's blockers, which may hold others as well.
        const char* reason;  // of the form's unit; null: accepted
        std::string page = "/Fm1 Do\n";
        bool heading = true;
    } cases[] = {
        // Paths under and over the picture: two drawings and a picture, more than one group of
        // one picture and one drawing can hold.
        {"paths around the picture", kLogo, "mixed-group-path-token-not-unique"},
        // A frame over the picture: one drawing and the picture floating from the page's column,
        // one group.
        {"a frame over the picture", "q 60 0 0 60 110 500 cm /Im1 Do Q 0 0 0 RG 2 w 85 485 110 90 re S\n", nullptr},
        // A chart written behind a label of the page and a logo in front of the text: the chart
        // would have to rise over the label.
        {"a label over the chart", chart_form(true), "mixed-group-output-plane-migration-visible-text-overlap",
         "BT /F1 10 Tf 150 580 Td (Label) Tj ET\n/Fm1 Do\n", false},
        // Turned words beside the chart: Word places their frame itself, so the group's place
        // among the page's anchors is not known and the chart stays apart from it.
        {"turned words beside the chart", chart_form(true), "page-word-anchor-inventory-inexact",
         "BT /F1 11 Tf 0 1 -1 0 520 420 Tm (Turned words beside the chart) Tj ET\n/Fm1 Do\n", false},
    };
    for (const auto& c : cases) {
        docx_test::TempFolder dir;
        const fs::path source = dir.path / "form-logo.pdf";
        ASSERT_TRUE(write_page(source.string(), c.page, true, c.form, c.heading));
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        const quarnel::base::InternalConvertOptions options{o};
        Docx word(source.string(), "", (dir.path / "form-logo.docx").string(), options);
        // The three steps build on each other, and each returns 0 on success. The reports are read
        // after the last of them.
        ASSERT_EQ(word.parse_document_original_data(), 0);
        ASSERT_EQ(word.process_pages(), 0);
        ASSERT_EQ(word.prepare_document_for_save(), 0);
        const auto& reports = word.get_drawing_group_reports();
        ASSERT_EQ(reports.size(), 1u);
        // Collects the units with their state and blockers for the failure message, so a changed
        // decision can be understood from the test's output.
        std::string seen;
        bool accepted = false, refused = false;
        for (const auto& u : reports[0].units) {
            seen += u.unit_id + (u.kept ? " kept" : "") + (u.accepted ? " accepted" : "");
            for (const auto& b : u.blockers) seen += " " + b;
            seen += "\n";
            // The page can have units of other kinds. They go into the message but have no say in
            // the result.
            if (u.unit_id.find("form_subtree") == std::string::npos) continue;
            accepted = accepted || (u.kept && u.accepted);
            // The null check has to come first: comparing a string with a null pointer isn't
            // defined.
            refused = refused || (c.reason != nullptr &&
                                  std::find(u.blockers.begin(), u.blockers.end(), c.reason) != u.blockers.end());
        }
        for (const auto& r : reports[0].reasons) seen += "page: " + r + "\n";
        EXPECT_EQ(accepted, c.reason == nullptr) << c.name << "\n" << seen;
        EXPECT_EQ(refused, c.reason != nullptr) << c.name << "\n" << seen;
        EXPECT_EQ(reports[0].committed, c.reason == nullptr) << c.name;
    }
}

namespace {

// Gives the first group that has a picture among its children, or null. The pointer leads into the
// plan, so the plan must outlive it; where a temporary plan is passed in below, the group is
// copied within the same expression.
const SourceDrawingGroupPlan* mixed_unit(const SourceDrawingPagePlan& plan) {
    for (const auto& g : plan.groups) {
        const bool picture = std::any_of(g.children.begin(), g.children.end(), [](const SourceDrawingChildPlan& c) {
            return c.kind == SourceDrawingChildKind::kPicture;
        });
        if (picture) return &g;
    }
    return nullptr;
}

}  // namespace

// The longest of the chains: the mixed group is planned, turned into a patch, committed to copies
// of the page's lists and written to Word, and then compared in structure, in print and at single
// points with the page written without it.
TEST(DrawingGroupCommit, AFigureOfAPictureAndPathsIsCommittedAsOneGroupThatLooksAsTheTwoDid) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    Figure t;
    const SourceDrawingPagePlan plan = t.plan();
    const SourceDrawingGroupPlan* unit = mixed_unit(plan);
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(unit->accepted) << (unit->blockers.empty() ? "" : unit->blockers[0]);
    EXPECT_TRUE(source_drawing_plan_opens_commit(*unit));

    SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
    ASSERT_TRUE(patch.ready) << (patch.reasons.empty() ? "" : patch.reasons[0])
                             << (patch.deferred.empty() ? "" : patch.deferred[0]);
    ASSERT_EQ(patch.drawing_group_replacements.size(), 1u);
    // This reference and `pic` below point into the patch, so the checks on them are finished
    // before the patch is moved into the commit.
    const auto& group = patch.drawing_group_replacements[0].group;
    // The square first and the picture over it, each where it was; the group takes the lower
    // stacking value and the frame of both.
    ASSERT_EQ(group.children.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<model::DrawingPathShapeProperties>(group.children[0]));
    ASSERT_TRUE(std::holds_alternative<model::DrawingGroupPicture>(group.children[1]));
    EXPECT_EQ(std::get<model::DrawingPathShapeProperties>(group.children[0]).rect.x0, 1270000);
    const auto& pic = std::get<model::DrawingGroupPicture>(group.children[1]);
    // 120 * 12700 = 1524000 and 180 * 12700 = 2286000. The picture keeps its own place inside the
    // square, which covers 1270000..2540000, or 100..200 points; the frame of the group is
    // therefore the square's.
    EXPECT_EQ(pic.rect.x0, 120 * 12700);
    EXPECT_EQ(pic.rect.y1, 180 * 12700);
    EXPECT_FALSE(pic.bytes.empty());
    EXPECT_EQ(group.relativeHeight, kDrawingZ);
    EXPECT_FALSE(group.behindDoc);
    EXPECT_EQ(group.rect.x0, 1270000);
    EXPECT_EQ(group.rect.x1, 2540000);

    auto drawings = t.page.groups;
    auto drawing_tokens = t.page.tokens;
    std::vector<model::DrawingGroupProperties> groups;
    std::vector<uint64_t> group_tokens;
    SourcePageOutputOwnershipState state = t.page.state;
    // A commit of a group with a picture needs the two lists for such groups as well; a group of
    // drawings alone gets by with the first three entries, as in the first test.
    SourcePageOutputState target{&drawings, &drawing_tokens, &state, &groups, &group_tokens};
    ASSERT_TRUE(commit_source_drawing_group_patch(std::move(patch), target));
    // The page's only drawing now lives in the group. Left in this list too, it would be written
    // twice.
    EXPECT_TRUE(drawings.empty());
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(group_tokens.size(), 1u);
    ASSERT_EQ(state.replacements.size(), 1u);
    EXPECT_EQ(state.replacements[0].replaced_tokens,
              (std::vector<uint64_t>{std::min(t.picture, t.drawing), std::max(t.picture, t.drawing)}));
    const WordBodyEmissionContract contract = make_expected_word_body_emission_contract(state);
    EXPECT_TRUE(contract.exact) << (contract.reasons.empty() ? "" : contract.reasons[0]);
    ASSERT_EQ(contract.anchors.size(), 1u);
    EXPECT_EQ(contract.anchors[0].kind, kAnchorDrawingGroup);
    EXPECT_EQ(contract.anchors[0].token, group_tokens[0]);

    // Written to Word, the grouped page keeps its contract and prints as the ungrouped one.
    docx_test::TempFolder dir;
    const fs::path grouped = dir.path / "on" / "figure.docx";
    const fs::path plain = dir.path / "off" / "figure.docx";
    fs::create_directories(grouped.parent_path());
    fs::create_directories(plain.parent_path());
    // The grouped file gets the lists after the commit and the replaced tokens, the plain one gets
    // the page's own lists and no group. Model and picture are the same for both.
    ASSERT_TRUE(write_figure(t.model, grouped, dir.path / "pictures-on", drawings, drawing_tokens, &groups,
                             group_tokens, state.replacements[0].replaced_tokens, &state));
    ASSERT_TRUE(write_figure(t.model, plain, dir.path / "pictures-off", t.page.groups, t.page.tokens, nullptr, {}, {},
                             nullptr));
    // The drawing and the picture had an anchor each; the group has one for both.
    EXPECT_EQ(anchors_in(grouped) + 1, anchors_in(plain));
    const std::string xml = docx_test::zip_part(grouped, "word/document.xml");
    EXPECT_NE(xml.find("<pic:pic"), std::string::npos);
    EXPECT_NE(xml.find("<wpg:wgp"), std::string::npos);
    // The checks on the written file are done at this point. What follows needs the two programs
    // to print the page.
    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) return;
    const cv::Mat a = render(grouped, dir.path / "render-on");
    const cv::Mat b = render(plain, dir.path / "render-off");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    const double ssim = mean_ssim(a, b);
    RecordProperty("ssim-figure", std::to_string(ssim));
    EXPECT_GE(ssim, 0.99);
    // Both children are printed where the figure stands: the square's blue around the picture
    // and the picture's checks in the middle (96 dpi, grey).
    const auto at = [&](const cv::Mat& m, double x, double y) {
        // Turns points into pixels at 96 dpi, cut to whole numbers: (105, 150) becomes column 140,
        // row 200. The row comes first in the call, so y is passed before x.
        return static_cast<int>(m.at<uint8_t>(static_cast<int>(y * 96 / 72), static_cast<int>(x * 96 / 72)));
    };
    for (const cv::Mat* m : {&a, &b}) {
        // The points are chosen from the geometry: 105 lies between the square's edge at 100 and
        // the picture's at 120, and 250 lies beyond the square, which ends at 200. Looking at both
        // files shows that neither lost a child, which two equally wrong pages wouldn't reveal by
        // their similarity.
        EXPECT_LT(at(*m, 105, 150), 128);  // the square, left of the picture
        EXPECT_LT(at(*m, 125, 125), 128);  // a dark check of the picture
        EXPECT_GT(at(*m, 140, 125), 180);  // a light check beside it
        EXPECT_GT(at(*m, 250, 150), 200);  // the page beside the figure
    }
}

TEST(DrawingGroupCommit, AContestedOutputOrAFailedGroupLeavesThePageUngrouped) {
    using olvan::common::kWrapTopAndBottom;
    struct Case {
        const char* name;
        // Applied after the plan was made, so plan and page disagree. The materializer has to look
        // at the page again instead of relying on what the plan once proved.
        std::function<void(Figure&, SourceDrawingPagePlan&)> change;
        const char* deferred;
    } cases[] = {
        {"a second group wants the drawing",
         [](Figure&, SourceDrawingPagePlan& plan) {
             // A copy that asks for another picture, token 4242, but for the same drawing, so the
             // drawing alone is contested. Both groups are left out and the reason is given once,
             // unlike two vector groups, where the first one is still written.
             SourceDrawingGroupPlan other = *mixed_unit(plan);
             other.unit_id += "-other";
             for (auto& c : other.children) {
                 if (c.kind == SourceDrawingChildKind::kPicture) c.output_tokens = {4242};
             }
             plan.groups.push_back(std::move(other));
         },
         "mixed-group-output-token-contested"},
        {"the picture takes room in the text",
         [](Figure& t, SourceDrawingPagePlan&) { t.model.images[0].wrap_type = kWrapTopAndBottom; },
         "mixed-group-picture-wrap-unsupported"},
        {"the picture is not on the page", [](Figure& t, SourceDrawingPagePlan&) { t.model.images.clear(); },
         "mixed-group-image-output-location-missing"},
        {"the drawing has a fallback of its own",
         [](Figure& t, SourceDrawingPagePlan&) { t.page.groups[0].vmlShapes.resize(1); },
         "mixed-group-path-fallback-shapes-present"},
        {"the picture is written at another stacking value",
         [](Figure& t, SourceDrawingPagePlan&) { t.model.images[0].relative_height = kPictureZ + 1; },
         "mixed-group-output-order-inexact"},
    };
    for (const auto& c : cases) {
        Figure t;
        SourceDrawingPagePlan plan = t.plan();
        ASSERT_NE(mixed_unit(plan), nullptr) << c.name;
        c.change(t, plan);
        const SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
        // Left out without a reason against the page: nothing to commit, nothing voided.
        EXPECT_FALSE(patch.ready) << c.name;
        EXPECT_TRUE(patch.reasons.empty()) << c.name;
        EXPECT_TRUE(patch.drawing_group_replacements.empty()) << c.name;
        // Compared as a whole list: each case gives exactly one reason, with no others that follow
        // from it.
        EXPECT_EQ(patch.deferred, (std::vector<std::string>{c.deferred})) << c.name;
    }

    // A drawing that a proven vector group takes is not offered to the figure; the vector group
    // is still written.
    TwoPieces pieces;
    SourceDrawingPagePlan plan = pieces.plan;
    // The group is copied while the temporary plan still exists; a pointer kept past this line
    // would lead nowhere.
    SourceDrawingGroupPlan figure = *mixed_unit(Figure().plan());
    for (auto& c : figure.children) {
        // The vector child is pointed at a drawing that the proven group of `pieces` also holds,
        // and the picture at a token this page doesn't have. The refusal then names the drawing
        // that was taken and doesn't get as far as the picture.
        c.output_tokens = {c.kind == SourceDrawingChildKind::kVectorPath ? pieces.first : uint64_t{4242}};
    }
    plan.groups.push_back(figure);
    const SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(pieces.input(), plan, nullptr);
    EXPECT_TRUE(patch.ready);
    EXPECT_EQ(patch.path_group_replacements.size(), 1u);
    EXPECT_TRUE(patch.drawing_group_replacements.empty());
    EXPECT_EQ(patch.deferred, (std::vector<std::string>{"mixed-group-path-output-taken"}));

    // A group of a picture whose outputs cannot be read back (two picture children) voids the
    // whole page.
    SourceDrawingGroupPlan unreadable = figure;
    // Walks the children of `figure` and adds to `unreadable`, which is a copy, so the list being
    // walked doesn't grow.
    for (const auto& c : figure.children) {
        if (c.kind == SourceDrawingChildKind::kPicture) unreadable.children.push_back(c);
    }
    SourceDrawingPagePlan voided = pieces.plan;
    voided.groups.push_back(unreadable);
    const SourceDrawingOutputPatch none = materialize_source_drawing_group_page(pieces.input(), voided, nullptr);
    // The difference from the cases above: a group that can't even be read speaks against the
    // page, so its reason goes to `reasons`, and the vector group, which would have been written,
    // is dropped along with it.
    EXPECT_FALSE(none.ready);
    EXPECT_TRUE(none.path_group_replacements.empty());
    EXPECT_FALSE(none.reasons.empty());
}

TEST(DrawingGroupCommit, AGroupWhoseStackingCannotBeProvenAgainstItsNeighboursChangesNothing) {
    // The doubt is found only when committing. The patch is ready, as the group is sound in
    // itself; it is the order against the page's other anchors that can't be shown.
    Figure t;
    // Another anchor overlaps the figure at an unknown place in the stacking order.
    t.page.add_anchor(777, kAnchorPicture, 0, false, {150, 150, 300, 300});
    // The prediction of the anchor just added is the last one. Its stacking value 0 counts for
    // nothing once it is marked as not known.
    t.page.state.anchor_predictions.back().layer.z_known = false;
    t.page.state.anchor_predictions.back().order_exact = false;
    SourceDrawingPagePlan plan;
    // Planned on a second figure without the extra anchor, since the point here is how the commit
    // treats an accepted plan.
    plan.groups.push_back(*mixed_unit(Figure().plan()));
    SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
    ASSERT_TRUE(patch.ready);
    auto drawings = t.page.groups;
    auto tokens = t.page.tokens;
    std::vector<model::DrawingGroupProperties> groups;
    std::vector<uint64_t> group_tokens;
    SourcePageOutputOwnershipState state = t.page.state;
    EXPECT_FALSE(
        commit_source_drawing_group_patch(std::move(patch), {&drawings, &tokens, &state, &groups, &group_tokens}));
    // Each list and record that the commit could have touched is compared with the page before:
    // one drawing, no group, no replacement, and as many predictions as there were.
    EXPECT_EQ(drawings.size(), 1u);
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(state.replacements.empty());
    EXPECT_EQ(state.anchor_predictions.size(), t.page.state.anchor_predictions.size());
}

TEST(DrawingGroupCommit, TheDrawingOfAGroupIsFoundByItsOneTokenAndFramesJoin) {
    struct Case {
        const char* name;
        std::vector<uint64_t> tokens;
        // Given apart from the tokens, so that the two lists can differ in length, as in the last
        // case with two tokens for one drawing.
        std::size_t groups;
        const char* reason;  // null: found
    } cases[] = {
        {"once", {7, 9}, 2, nullptr},
        {"twice", {7, 9, 7}, 3, "mixed-group-path-token-location-not-unique"},
        {"not at all", {9}, 1, "mixed-group-path-token-location-missing"},
        {"no drawings", {}, 0, "mixed-group-path-token-location-missing"},
        {"lists of two lengths", {7, 9}, 1, "mixed-group-path-output-index-incomplete"},
    };
    for (const auto& c : cases) {
        std::vector<model::DrawingPathGroupProperties> groups(c.groups);
        for (std::size_t i = 0; i < groups.size(); ++i) groups[i].relativeHeight = static_cast<int32_t>(i);
        // Just the two lists are set: the search needs nothing else of the input.
        SourceDrawingCompileInput input;
        input.drawing_path_groups = &groups;
        input.drawing_path_group_tokens = &c.tokens;
        std::string reason = "before";
        const auto* found = locate_source_drawing_group_path_output(input, 7, reason);
        if (c.reason == nullptr) {
            ASSERT_NE(found, nullptr) << c.name;
            // Compared by address: the result is the page's own drawing and not a copy. Token 7
            // stands first, so it has to be element 0.
            EXPECT_EQ(found, &groups[0]) << c.name;
            // On success the reason is left as it was, so a caller can't take a changed reason as
            // the sign of failure; the returned pointer is that sign.
            EXPECT_EQ(reason, "before") << c.name;
        } else {
            EXPECT_EQ(found, nullptr) << c.name;
            EXPECT_EQ(reason, c.reason) << c.name;
        }
    }
    // The smaller of the left and upper edges and the larger of the right and lower ones: min(0,
    // -5) = -5, min(0, 2) = 0, max(10, 3) = 10, max(10, 20) = 20.
    const model::RectEmu joined = union_source_drawing_group_rects({0, 0, 10, 10}, {-5, 2, 3, 20});
    EXPECT_EQ(joined.x0, -5);
    EXPECT_EQ(joined.y0, 0);
    EXPECT_EQ(joined.x1, 10);
    EXPECT_EQ(joined.y1, 20);
}

TEST(DrawingGroupCommit, ARunOfPathPicturesIsCommittedAsOneGroupThatLooksAsThePicturesDid) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    PathPictures t;
    SourceDrawingPagePlan plan;
    // The run comes from the test figure and not from the planner, so this test stands for patch,
    // commit and writing alone. The test after it takes the same pictures through the planner.
    plan.groups.push_back(t.run());
    EXPECT_TRUE(source_drawing_plan_opens_commit(plan.groups[0]));
    SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
    ASSERT_TRUE(patch.ready) << (patch.deferred.empty() ? "" : patch.deferred[0])
                             << (patch.reasons.empty() ? "" : patch.reasons[0]);
    ASSERT_EQ(patch.atomic_picture_replacements.size(), 1u);
    const auto& group = patch.atomic_picture_replacements[0].group;
    // Lowest first, each at its place; the group at the lowest stacking value over all three.
    ASSERT_EQ(group.children.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto* pic = std::get_if<model::DrawingGroupPicture>(&group.children[k]);
        ASSERT_NE(pic, nullptr);
        // Steps of 20 points: 100, 120 and 140, which is 1270000, 1524000 and 1778000. Checking
        // the places along with the order shows that no child was moved to the group's corner.
        EXPECT_EQ(pic->rect.x0, static_cast<int64_t>(100 + 20 * k) * 12700);
    }
    EXPECT_EQ(group.relativeHeight, kPictureZ);
    EXPECT_EQ(group.rect.x0, 100 * 12700);
    EXPECT_EQ(group.rect.y1, 200 * 12700);

    auto drawings = t.page.groups;
    auto drawing_tokens = t.page.tokens;
    std::vector<model::DrawingGroupProperties> groups;
    std::vector<uint64_t> group_tokens;
    SourcePageOutputOwnershipState state = t.page.state;
    ASSERT_TRUE(commit_source_drawing_group_patch(std::move(patch),
                                                  {&drawings, &drawing_tokens, &state, &groups, &group_tokens}));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(state.replacements.size(), 1u);
    // All three pictures in one replacement, in the order of the figure's own list.
    EXPECT_EQ(state.replacements[0].replaced_tokens, t.tokens);
    const WordBodyEmissionContract contract = make_expected_word_body_emission_contract(state);
    EXPECT_TRUE(contract.exact) << (contract.reasons.empty() ? "" : contract.reasons[0]);
    ASSERT_EQ(contract.anchors.size(), 1u);

    docx_test::TempFolder dir;
    const fs::path grouped = dir.path / "on" / "pictures.docx";
    const fs::path plain = dir.path / "off" / "pictures.docx";
    fs::create_directories(grouped.parent_path());
    fs::create_directories(plain.parent_path());
    ASSERT_TRUE(write_figure(t.model, grouped, dir.path / "pictures-on", drawings, drawing_tokens, &groups,
                             group_tokens, state.replacements[0].replaced_tokens, &state));
    ASSERT_TRUE(write_figure(t.model, plain, dir.path / "pictures-off", t.page.groups, t.page.tokens, nullptr, {}, {},
                             nullptr));
    // Three anchors became one, so the grouped file has two fewer.
    EXPECT_EQ(anchors_in(grouped) + 2, anchors_in(plain));
    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) return;
    const cv::Mat a = render(grouped, dir.path / "render-on");
    const cv::Mat b = render(plain, dir.path / "render-off");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    const double ssim = mean_ssim(a, b);
    RecordProperty("ssim-path-pictures", std::to_string(ssim));
    EXPECT_GE(ssim, 0.99);
    EXPECT_GT(cv::countNonZero(a < 160), 4000);  // the pictures are printed at all
}

// The same figure as above, but with the group found by the planner and passed through the anchor
// check. It covers the join between the two: an accepted plan must be one that the commit can
// carry out.
TEST(DrawingGroupCommit, APlannedRunOfPathPicturesIsCommittedAndLooksAsThePicturesDid) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    const PathPictures t;
    SourceDrawingPagePlan plan;
    plan.groups = plan_source_drawing_group_output_page(t.input());
    require_exact_page_anchor_inventory(plan, t.page.state);
    ASSERT_EQ(plan.groups.size(), 1u);
    ASSERT_TRUE(plan.groups[0].atomic_picture_ready) << plan.groups[0].blockers[0];
    docx_test::TempFolder dir;
    const fs::path grouped = dir.path / "on" / "planned.docx";
    const fs::path plain = dir.path / "off" / "planned.docx";
    std::string why;
    // Writes both files from one plan, one with its groups and one without. On failure `why` says
    // which step gave up.
    ASSERT_TRUE(write_both_ways(t, plan, grouped, plain, why)) << why;
    EXPECT_EQ(anchors_in(grouped) + 2, anchors_in(plain));
    if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) return;
    const cv::Mat a = render(grouped, dir.path / "render-on");
    const cv::Mat b = render(plain, dir.path / "render-off");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    const double ssim = mean_ssim(a, b);
    RecordProperty("ssim-planned-path-pictures", std::to_string(ssim));
    EXPECT_GE(ssim, 0.99);
    EXPECT_GT(cv::countNonZero(a < 160), 4000);
}

TEST(DrawingGroupCommit, PathPicturesOfAWrittenPdfArePlannedAndLeftAsTheyAreInTheColumn) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // Three squares of one form, apart from each other: with drawings switched off each becomes a
    // picture painted from paths, which the Word format places in the page's column, where no
    // group can take it.
    const std::string squares =
        "0.8 0.1 0.1 rg 100 500 60 60 re f 0.1 0.6 0.2 rg 250 500 60 60 re f 0.1 0.1 0.8 rg 400 500 60 60 re f\n";
    docx_test::TempFolder dir;
    const fs::path source = dir.path / "squares.pdf";
    ASSERT_TRUE(write_page(source.string(), "/Fm1 Do\n", false, squares));
    quarnel::conversion::docx::WordTuning pictures_only;
    pictures_only.vector_drawings = false;
    // In force to the end of the test. convert() starts from the thread's settings, so both files
    // at the end are written without vector drawings as well, and differ in the groups alone.
    const quarnel::conversion::docx::ScopedWordTuning drawings_off(pictures_only);
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    const quarnel::base::InternalConvertOptions options{o};
    Docx word(source.string(), "", (dir.path / "squares.docx").string(), options);
    ASSERT_EQ(word.parse_document_original_data(), 0);
    ASSERT_EQ(word.process_pages(), 0);
    ASSERT_EQ(word.prepare_document_for_save(), 0);
    const auto& reports = word.get_drawing_group_reports();
    ASSERT_EQ(reports.size(), 1u);
    std::size_t pictures = 0;
    for (const auto& u : reports[0].units) {
        // Other units of the page are passed over; the count at the end makes sure that the three
        // pictures were seen at all.
        if (u.unit_id.find("atomic_fallback_picture_run") == std::string::npos) continue;
        ++pictures;
        // Kept and not accepted: the planner reports the picture with its reason instead of
        // dropping it.
        EXPECT_TRUE(u.kept && !u.accepted) << u.unit_id;
        // No run across the three squares, which have the same form: each picture has a plan of
        // its own.
        EXPECT_EQ(u.tokens.size(), 1u) << u.unit_id;
        EXPECT_NE(std::find(u.blockers.begin(), u.blockers.end(), "mixed-group-image-container-not-atomic"),
                  u.blockers.end())
            << u.unit_id;
    }
    EXPECT_EQ(pictures, 3u);
    EXPECT_FALSE(reports[0].committed);
    // And the file is the one written without groups.
    const fs::path grouped = dir.path / "on" / "squares.docx";
    const fs::path plain = dir.path / "off" / "squares.docx";
    convert(source, grouped, true);
    convert(source, plain, false);
    const auto a = docx_test::read_zip(grouped);
    const auto b = docx_test::read_zip(plain);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].second == b[i].second) << a[i].first;
}

// Each case changes the page or the plan after a run was built, and has to end with one reason, no
// patch and nothing against the page. The pictures then stay as they are.
TEST(DrawingGroupCommit, AContestedOrUnwritableRunOfPathPicturesLeavesThemAsTheyAre) {
    struct Case {
        const char* name;
        std::function<void(PathPictures&, SourceDrawingPagePlan&)> change;
        const char* deferred;
    } cases[] = {
        {"two runs want the middle picture",
         [](PathPictures& t, SourceDrawingPagePlan& plan) {
             // The first run holds all three pictures, this one the second and third. Neither is
             // written: a picture claimed twice isn't given to the run that came first.
             plan.groups.push_back(t.run({t.tokens[1], t.tokens[2]}));
         },
         "atomic-picture-token-contested"},
        {"one picture is not painted from paths",
         [](PathPictures& t, SourceDrawingPagePlan&) { t.model.images[1].from_vector_source = false; },
         "atomic-picture-image-location-incomplete"},
        {"one picture is predicted in another container",
         [](PathPictures& t, SourceDrawingPagePlan&) { t.page.state.manifest[2].container = kContainerBodyPageObject; },
         "atomic-picture-manifest-unsupported"},
        {"two pictures share a stacking value",
         [](PathPictures& t, SourceDrawingPagePlan&) {
             // The second picture goes down to the stacking value of the lowest one. Model and
             // prediction are changed together, so that the two agree and the tie is what gets
             // reported.
             t.model.images[1].relative_height = kPictureZ;
             t.page.state.manifest[1].z = kPictureZ;
         },
         "atomic-picture-z-order-not-strict"},
        {"a run of one picture",
         [](PathPictures& t, SourceDrawingPagePlan& plan) { plan.groups[0] = t.run({t.tokens[0]}); },
         "atomic-picture-no-anchor-reduction"},
    };
    for (const auto& c : cases) {
        PathPictures t;
        SourceDrawingPagePlan plan;
        plan.groups.push_back(t.run());
        c.change(t, plan);
        const SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
        EXPECT_FALSE(patch.ready) << c.name;
        EXPECT_TRUE(patch.reasons.empty()) << c.name;
        EXPECT_TRUE(patch.atomic_picture_replacements.empty()) << c.name;
        EXPECT_EQ(patch.deferred, (std::vector<std::string>{c.deferred})) << c.name;
    }
}

TEST(DrawingGroupCommit, ALeafRunIsCommittedAsOneGroupThatLooksAsThePictureAndDrawingDid) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // Squares on the picture and a square under it; then squares on a picture that stands in the
    // page's column (floating in front of the text, as the builder writes it on its own).
    // Last, a square behind the text under a picture in front of it: the group lifts it up to the
    // picture's place.
    const struct {
        // Which is painted first, as picture_at below reads it: a leading 'I' puts the picture
        // under the shapes, otherwise it comes after them.
        const char* order;
        bool column;
        bool lifted;
    } cases[] = {{"IPP", false, false}, {"PI", false, false}, {"IPP", true, false}, {"PI", false, true}};
    for (const auto& [order, column, lifted] : cases) {
        LeafFigure t(order);
        // The square goes behind the text in each of the three records that tell its plane: the
        // drawing, its predicted output and its anchor prediction. The planner would otherwise see
        // records that contradict each other.
        if (lifted) {
            t.page.groups[0].behindDoc = true;
            t.manifest(t.drawings[0])->behind_text = true;
            t.page.state.anchor_predictions[0].layer.plane = 1;
        }
        if (column) {
            olvan::common::PageObject o(olvan::common::kFigure, t.model.images[0].rect);
            // The image is copied into the page object before the list is cleared, since the list
            // holds the original. After that the picture is found in the column only, and its
            // prediction has to name that container as well.
            o.content = std::make_unique<olvan::common::ImageObject>(t.model.images[0]);
            t.model.sections[0].columns[0].objects.push_back(std::move(o));
            t.model.images.clear();
            t.manifest(t.picture)->container = kContainerBodyPageObject;
            t.page.state.anchor_predictions[t.page.state.anchor_predictions.size() - 1].layer.container =
                kContainerBodyPageObject;
        }
        // Planned after the changes, unlike in the tests of refusals: here the plan has to fit the
        // page as it now is.
        const SourceDrawingPagePlan plan = t.plan();
        SourceDrawingOutputPatch patch = materialize_source_drawing_group_page(t.input(), plan, nullptr);
        ASSERT_TRUE(patch.ready) << order << ": " << (patch.reasons.empty() ? "" : patch.reasons[0])
                                 << (patch.deferred.empty() ? "" : patch.deferred[0]);
        ASSERT_EQ(patch.drawing_group_replacements.size(), 1u) << order;
        const auto& group = patch.drawing_group_replacements[0].group;
        // The lower of the two first: the picture under the squares painted after it.
        const std::size_t shapes = t.page.groups[0].shapes.size();
        ASSERT_EQ(group.children.size(), shapes + 1) << order;
        // The children are the shapes plus one picture, which is either first or last. With "PI"
        // and a drawing of one shape the picture is child 1.
        const std::size_t picture_at = order[0] == 'I' ? 0 : shapes;
        EXPECT_TRUE(std::holds_alternative<model::DrawingGroupPicture>(group.children[picture_at])) << order;
        EXPECT_EQ(group.rect.x0, 100 * 12700) << order;
        EXPECT_EQ(group.rect.y1, 200 * 12700) << order;
        EXPECT_FALSE(group.behindDoc) << order;
        // Within one plane the group takes the lower value of the two. When the square is lifted
        // from behind the text, its old value says nothing about the plane in front, so the
        // picture's value is used.
        EXPECT_EQ(group.relativeHeight, lifted ? kPictureZ : std::min(kPictureZ, t.page.groups[0].relativeHeight))
            << order;

        docx_test::TempFolder dir;
        const fs::path grouped = dir.path / "on" / "leaf.docx";
        const fs::path plain = dir.path / "off" / "leaf.docx";
        std::string why;
        ASSERT_TRUE(write_both_ways(t, plan, grouped, plain, why)) << order << ": " << why;
        EXPECT_EQ(anchors_in(grouped) + 1, anchors_in(plain)) << order;
        // Goes on with the next case instead of leaving the test, so the structure of each case is
        // checked on a machine without the two programs too.
        if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) continue;
        const cv::Mat a = render(grouped, dir.path / "render-on");
        const cv::Mat b = render(plain, dir.path / "render-off");
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        const double ssim = mean_ssim(a, b);
        RecordProperty(std::string("ssim-leaf-") + order + (column ? "-column" : "") + (lifted ? "-lifted" : ""),
                       std::to_string(ssim));
        EXPECT_GE(ssim, 0.99) << order;
        EXPECT_GT(cv::countNonZero(a < 128), 1000) << order;  // the picture's dark checks are printed
    }
}

// Takes the same kind of group from a written PDF through the whole converter. The picture covers
// 100..220 x 480..600 and the square 130..170 x 510..550 lies wholly on it, so their order can be
// seen. Text painted between the two rules the group out: one stacking place for both would put
// the text over or under the pair.
TEST(DrawingGroupCommit, APictureWithASquarePaintedOnItIsPlannedAsALeafRunFromThePdf) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // A picture, then a square painted on it; a square, then the picture over it; and a picture
    // and a square with a line of text painted between.
    struct Case {
        const char* name;
        const char* drawing;
        bool accepted;
    } cases[] = {
        {"square on the picture", "q 120 0 0 120 100 480 cm /Im1 Do Q 0.1 0.2 0.8 rg 130 510 40 40 re f\n", true},
        // Painted before the picture, the square goes behind the text; the group lifts it.
        {"square under the picture", "0.1 0.2 0.8 rg 130 510 40 40 re f q 120 0 0 120 100 480 cm /Im1 Do Q\n", true},
        {"text painted between",
         "q 120 0 0 120 100 480 cm /Im1 Do Q BT /F1 10 Tf 110 560 Td (Label) Tj ET 0.1 0.2 0.8 rg 130 510 40 40 re f\n",
         false},
    };
    for (const auto& c : cases) {
        docx_test::TempFolder dir;
        const fs::path source = dir.path / "leaf.pdf";
        ASSERT_TRUE(write_page(source.string(), c.drawing, true));
        quarnel::base::ConvertOptions o;
        o.include_images = true;
        const quarnel::base::InternalConvertOptions options{o};
        Docx word(source.string(), "", (dir.path / "leaf.docx").string(), options);
        ASSERT_EQ(word.parse_document_original_data(), 0);
        ASSERT_EQ(word.process_pages(), 0);
        ASSERT_EQ(word.prepare_document_for_save(), 0);
        const auto& reports = word.get_drawing_group_reports();
        ASSERT_EQ(reports.size(), 1u);
        std::string seen;
        // Counted apart, because the third case must give no leaf unit at all and not just a
        // refused one.
        int leaves = 0, accepted = 0;
        for (const auto& u : reports[0].units) {
            seen += u.unit_id + (u.kept ? " kept" : "") + (u.accepted ? " accepted" : "");
            for (const auto& b : u.blockers) seen += " " + b;
            seen += "\n";
            if (u.unit_id.find("leaf_image_path_run") == std::string::npos) continue;
            ++leaves;
            accepted += u.kept && u.accepted ? 1 : 0;
        }
        EXPECT_EQ(leaves, c.accepted ? 1 : 0) << c.name << "\n" << seen;
        EXPECT_EQ(accepted, c.accepted ? 1 : 0) << c.name << "\n" << seen;

        const fs::path grouped = dir.path / "on" / "leaf.docx";
        const fs::path plain = dir.path / "off" / "leaf.docx";
        convert(source, grouped, true);
        convert(source, plain, false);
        // The report comes from the document prepared above, the files from conversions of their
        // own. The report decides which comparison fits the files: equal contents, or one anchor
        // fewer and the same look.
        EXPECT_EQ(reports[0].committed, c.accepted) << c.name << "\n" << seen;
        if (!reports[0].committed) {
            // Nothing committed: the file is the ungrouped one, byte for byte.
            const auto a = docx_test::read_zip(grouped);
            const auto b = docx_test::read_zip(plain);
            ASSERT_EQ(a.size(), b.size()) << c.name;
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_TRUE(a[i].first == b[i].first && a[i].second == b[i].second) << c.name << " " << a[i].first;
            }
            continue;
        }
        EXPECT_EQ(anchors_in(grouped) + 1, anchors_in(plain)) << c.name;
        if (!docx_test::have_libreoffice() || docx_test::run("command -v pdftoppm >/dev/null") != 0) continue;
        const cv::Mat a = render(grouped, dir.path / "render-on");
        const cv::Mat b = render(plain, dir.path / "render-off");
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        const double ssim = mean_ssim(a, b);
        RecordProperty(std::string("ssim-leaf-pdf-") + c.name, std::to_string(ssim));
        EXPECT_GE(ssim, 0.99) << c.name;
    }
}

namespace {

// Moves on by one character after each find, so occurrences that overlap are counted too; the tags
// searched for here can't overlap.
std::size_t count_in(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// As convert(), with a second switch for vector drawings. With that one off the chart is no longer
// written as shapes, which gives the picture that the editable group is measured against.
void convert_tuned(const fs::path& source, const fs::path& out, bool groups, bool vectors) {
    quarnel::conversion::docx::WordTuning tuning = quarnel::conversion::docx::thread_word_tuning();
    tuning.drawing_groups = groups;
    tuning.vector_drawings = vectors;
    const quarnel::conversion::docx::ScopedWordTuning scope(tuning);
    quarnel::base::ConvertOptions o;
    o.include_images = true;
    fs::create_directories(out.parent_path());
    ASSERT_EQ(quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr), 0);
}

}  // namespace

// Checks the written XML for one group that holds shapes and logo in the order of painting, and
// then compares with the source page itself. The grouped and the plain file could look alike and
// both be wrong, so the measure here is the PDF and not the ungrouped file.
TEST(DrawingGroupCommit, AChartWithALogoInItsPlotIsOneEditableGroup) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    const bool can_render = docx_test::have_libreoffice() && docx_test::run("command -v pdftoppm >/dev/null") == 0;
    // Without text on the page the Word format writes the drawing behind the text and the logo in
    // front of it: the group takes the drawing up to the logo's plane.
    const struct {
        const char* name;
        bool logo_last;
        bool heading;
    } cases[] = {{"logo over the chart", true, true},
                 {"chart over the logo", false, true},
                 {"logo over the chart, no text", true, false}};
    for (const auto& c : cases) {
        const std::string name = c.name;
        const bool logo_last = c.logo_last;
        docx_test::TempFolder dir;
        const fs::path source = dir.path / "chart.pdf";
        ASSERT_TRUE(write_page(source.string(), "/Fm1 Do\n", true, chart_form(logo_last), c.heading));
        const fs::path grouped = dir.path / "on" / "chart.docx";
        const fs::path plain = dir.path / "off" / "chart.docx";
        // Written with groups on and vector drawings off, for the comparison at the end.
        const fs::path pictured = dir.path / "raster" / "chart.docx";
        convert_tuned(source, grouped, true, true);
        convert_tuned(source, plain, false, true);
        convert_tuned(source, pictured, true, false);

        // One anchored group holds the chart's shapes and the logo, each editable: the two
        // anchors of the drawing and the picture became one.
        const std::string xml = docx_test::zip_part(grouped, "word/document.xml");
        EXPECT_EQ(anchors_in_xml(xml) + 1, anchors_in(plain)) << name;
        // Fatal, because the next line cuts the text at the place of this tag and would throw if
        // it weren't there.
        ASSERT_EQ(count_in(xml, "<wpg:wgp"), 1u) << name;
        // Runs from the group's start to the end of the document. One picture in this tail and one
        // in the whole text together show that no copy of the logo stands before the group.
        const std::string group = xml.substr(xml.find("<wpg:wgp"));
        // The chart paints four bars and a data line besides its axes and grid lines. Seven shapes
        // at least means that these parts stay separate and can be edited one by one.
        EXPECT_GE(count_in(group, "<wps:wsp"), 7u) << name;
        ASSERT_EQ(count_in(group, "<pic:pic"), 1u) << name;
        EXPECT_EQ(count_in(xml, "<pic:pic"), 1u) << name;  // the logo is not written twice
        EXPECT_EQ(count_in(xml, "behindDoc=\"1\""), 0u) << name;
        // The group stacks the two as the source painted them.
        if (logo_last) {
            // Later in the group means higher: the logo has to follow the last shape when it was
            // painted last, and to stand before the first shape when it was painted first.
            EXPECT_GT(group.find("<pic:pic"), group.rfind("<wps:wsp")) << name;
        } else {
            EXPECT_LT(group.find("<pic:pic"), group.find("<wps:wsp")) << name;
        }

        if (!can_render) continue;
        // Prints the source at the same 96 dpi as the Word files, so the three pictures can be
        // compared pixel by pixel.
        ASSERT_EQ(docx_test::run("pdftoppm -r 96 -gray -png -singlefile '" + source.string() + "' '" +
                                 (dir.path / "source").string() + "'"),
                  0);
        const cv::Mat s = cv::imread((dir.path / "source.png").string(), cv::IMREAD_GRAYSCALE);
        const cv::Mat a = render(grouped, dir.path / "render-on");
        const cv::Mat b = render(pictured, dir.path / "render-raster");
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), s.size());
        ASSERT_EQ(b.size(), s.size());
        // The chart's area, in pixels of 96 dpi from the page's top left (points 90..460, 180..400).
        const cv::Rect area(120, 240, 493, 293);
        const double with_group = mean_ssim(a(area), s(area));
        const double as_picture = mean_ssim(b(area), s(area));
        RecordProperty("ssim-group-" + name, std::to_string(with_group));
        RecordProperty("ssim-picture-" + name, std::to_string(as_picture));
        // The group must come at least as close to the source as the chart written without vector
        // drawings does, so being editable may not cost likeness. The fixed limit after it guards
        // against both being poor.
        EXPECT_GE(with_group, as_picture) << name;
        EXPECT_GE(with_group, 0.97) << name;
    }
}
