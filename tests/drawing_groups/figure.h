#pragma once
// A form figure of a picture and a drawing of paths on a page of its own, with the output records
// the Word format keeps for the two and the page model that holds the picture; and the page
// written to Word, with its committed groups or as the Word format writes it without them.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/word/builder/docx_maker.h"
#include "formats/word/drawings/source_drawing_group_compiler.h"
#include "formats/word/drawings/source_drawing_group_materializer.h"
#include "support.h"

namespace drawing_group_test {

constexpr int32_t kDrawingZ = 0x0F000400;
constexpr int32_t kPictureZ = 0x0F000800;

struct FigureShape {
    bool picture_above = true;  // the picture stacked over the drawing (else under it)
    bool behind = false;        // both behind the text (else in front of it)
    float square_x0 = 100;      // the drawing's square, 100 pt wide, from this left edge
    bool text = false;          // a paragraph of text across the figure
};

// By default a blue square from 100 pt to 200 pt of the page (top down) and, in front of it,
// a picture of dark and light checks over its middle (120 pt to 180 pt), both in front of the
// text.
struct Figure {
    FigureShape shape;
    Page page;
    olvan::common::Page model;
    uint64_t drawing = 0;
    uint64_t picture = 0;
    quarnel::base::PdfPageObjectIndex index;
    quarnel::conversion::docx::SourceDrawingPaintView view;

    explicit Figure(FigureShape s = {}) : shape(s), index(make()) {
        view = quarnel::conversion::docx::make_source_drawing_paint_view(page.state, index, nullptr);
    }

    quarnel::base::PdfPageObjectIndex make() {
        namespace dx = quarnel::conversion::docx;
        const float x0 = shape.square_x0;
        const int32_t drawing_z = shape.picture_above ? kDrawingZ : kPictureZ + 0x400;
        // Source boxes are in PDF space (bottom up): the page is 792 pt high.
        const uint32_t f = page.add(eng::ObjectKind::Form, box(90, 500, std::max(220.0f, x0 + 110), 700));
        const uint32_t p = page.add(eng::ObjectKind::Path, box(x0, 592, x0 + 100, 692), f);
        const uint32_t i = page.add(eng::ObjectKind::Image, box(120, 612, 180, 672), f);
        const int64_t e0 = static_cast<int64_t>(x0 * 12700);
        const model::RectEmu square{e0, 1270000, e0 + 1270000, 2540000};
        drawing = page.add_drawing({{whole(p)}}, square, drawing_z, shape.behind);
        auto& s = page.groups.back().shapes[0];
        s.fillColor = "#2040C0";
        auto& path = s.paths[0];
        path.width = path.height = 1270000;
        path.stroke = false;
        using C = model::DrawingPathCommand;
        path.commands = {{C::MoveTo, {{0, 0}}},
                         {C::LineTo, {{1270000, 0}}},
                         {C::LineTo, {{1270000, 1270000}}},
                         {C::LineTo, {{0, 1270000}}},
                         {C::Close, {}}};

        picture = (uint64_t{1} << 32) | page.state.next_token_sequence++;
        dx::SourceOutputOwnershipRecord r;
        r.token = picture;
        r.kind = dx::kOutputPageImage;
        r.page_number = 1;
        r.complete = r.selection_exact = true;
        r.source_ids = {i};
        r.image_source_ids = {i};
        page.state.records.push_back(r);
        dx::SourceOutputManifestRecord m;
        m.token = picture;
        m.page_number = 1;
        m.kind = dx::kOutputPageImage;
        m.placement = dx::kPlacementBody;
        m.container = dx::kContainerFloatingPageImage;
        m.z_domain = 1;
        m.z = kPictureZ;
        m.behind_text = shape.behind;
        m.anchored = m.emittable = true;
        m.rect = {120, 120, 180, 180};
        page.state.manifest.push_back(m);
        page.add_anchor(picture, dx::kAnchorPicture, kPictureZ, shape.behind, m.rect);
        page.state.anchor_predictions.back().layer.container = dx::kContainerFloatingPageImage;

        model.page_index = 1;
        model.width = 612;
        model.height = 792;
        model.margin_left = model.margin_right = 72;
        model.margin_top = model.margin_bottom = 54;
        model.sections.resize(1);
        model.sections[0].columns.resize(1);
        model.sections[0].columns[0].rect = olvan::common::Rect(72, 72, 540, 720);
        if (shape.text) {
            const olvan::common::Rect r(72, 140, 540, 154);
            olvan::common::PageObject o(olvan::common::kParagraph, r);
            auto text = std::make_unique<olvan::common::TextObject>();
            text->rect = r;
            olvan::common::TextLine line;
            line.bbox = r;
            olvan::common::TextSpan span;
            span.text = "Words across the figure, set in the body of the page where the picture floats.";
            span.bbox = r;
            span.style.font_size = 12;
            span.style.font_name = "Helvetica";
            line.spans.push_back(span);
            text->lines.push_back(line);
            o.content = std::move(text);
            model.sections[0].columns[0].objects.push_back(std::move(o));
        }
        olvan::common::ImageObject image;
        image.rect = olvan::common::Rect(120, 120, 180, 180);
        image.pixel_width = image.pixel_height = 40;
        image.channels = 3;
        image.pixel_layout = 1;
        image.pixels.resize(static_cast<std::size_t>(image.required_bytes()));
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                uint8_t* px = &image.pixels[static_cast<std::size_t>((y * 40 + x) * 3)];
                const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
                px[0] = dark ? 20 : 230;  // BGR: dark red and light yellow checks
                px[1] = dark ? 20 : 230;
                px[2] = dark ? 160 : 250;
            }
        }
        image.wrap_type = shape.behind ? olvan::common::kWrapBehindText : olvan::common::kWrapInFrontOfText;
        image.relative_height = kPictureZ;
        image.output_token = picture;
        model.images.push_back(image);
        return page.index();
    }

    quarnel::conversion::docx::SourceDrawingCompileInput input() const {
        quarnel::conversion::docx::SourceDrawingCompileInput in;
        in.object_index = &index;
        in.paint_view = &view;
        in.ownership = &page.state;
        in.page = &model;
        in.drawing_path_groups = &page.groups;
        in.drawing_path_group_tokens = &page.tokens;
        in.page_number = 1;
        in.page_index = 0;
        return in;
    }

    quarnel::conversion::docx::SourceDrawingPagePlan plan() const {
        quarnel::conversion::docx::SourceDrawingPagePlan p;
        p.groups = quarnel::conversion::docx::plan_source_drawing_group_output_page(input());
        quarnel::conversion::docx::require_exact_page_anchor_inventory(p, page.state);
        return p;
    }
};

// Pictures painted from paths, stacked one over the other from the lowest, each a square of its
// own colour 60 pt wide, 20 pt right of and below the one under it, floating in front of the
// text. The run's plan is made by hand, as the run planner would accept it.
struct PathPictures {
    Page page;
    olvan::common::Page model;
    std::vector<uint64_t> tokens;
    quarnel::base::PdfPageObjectIndex index;
    quarnel::conversion::docx::SourceDrawingPaintView view;

    explicit PathPictures(int n = 3) : index(make(n)) {
        view = quarnel::conversion::docx::make_source_drawing_paint_view(page.state, index, nullptr);
    }

    quarnel::base::PdfPageObjectIndex make(int n) {
        namespace dx = quarnel::conversion::docx;
        model.page_index = 1;
        model.width = 612;
        model.height = 792;
        model.sections.resize(1);
        model.sections[0].columns.resize(1);
        model.sections[0].columns[0].rect = olvan::common::Rect(72, 72, 540, 720);
        const uint32_t f = page.add(eng::ObjectKind::Form, box(90, 400, 400, 700));
        for (int k = 0; k < n; ++k) {
            const float x = 100.0f + 20.0f * static_cast<float>(k);
            const uint32_t p = page.add(eng::ObjectKind::Path, box(x, 632 - x, x + 60, 692 - x), f);
            const uint64_t token = (uint64_t{1} << 32) | page.state.next_token_sequence++;
            const int32_t z = kPictureZ + 0x400 * k;
            dx::SourceOutputOwnershipRecord r;
            r.token = token;
            r.kind = dx::kOutputPathVisual;
            r.page_number = 1;
            r.complete = r.selection_exact = true;
            r.source_ids = {p};
            r.source_fragments = {whole(p)};
            page.state.records.push_back(r);
            dx::SourceOutputManifestRecord m;
            m.token = token;
            m.page_number = 1;
            m.kind = dx::kOutputPathVisual;
            m.placement = dx::kPlacementBody;
            m.container = dx::kContainerFloatingPageImage;
            m.z_domain = 1;
            m.z = z;
            m.anchored = m.emittable = true;
            m.rect = {x, x, x + 60, x + 60};
            page.state.manifest.push_back(m);
            page.add_anchor(token, dx::kAnchorPicture, z, false, m.rect);
            page.state.anchor_predictions.back().layer.container = dx::kContainerFloatingPageImage;

            olvan::common::ImageObject image;
            image.rect = olvan::common::Rect(x, x, x + 60, x + 60);
            image.pixel_width = image.pixel_height = 30;
            image.channels = 3;
            image.pixel_layout = 1;
            image.pixels.resize(static_cast<std::size_t>(image.required_bytes()));
            const uint8_t shades[3][3] = {{200, 60, 20}, {20, 160, 40}, {30, 30, 200}};  // BGR
            for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = shades[k % 3][i % 3];
            image.from_vector_source = true;
            image.wrap_type = olvan::common::kWrapInFrontOfText;
            image.relative_height = z;
            image.output_token = token;
            model.images.push_back(image);
            tokens.push_back(token);
        }
        return page.index();
    }

    quarnel::conversion::docx::SourceDrawingCompileInput input() const {
        quarnel::conversion::docx::SourceDrawingCompileInput in;
        in.object_index = &index;
        in.paint_view = &view;
        in.ownership = &page.state;
        in.page = &model;
        in.drawing_path_groups = &page.groups;
        in.drawing_path_group_tokens = &page.tokens;
        in.page_number = 1;
        in.page_index = 0;
        return in;
    }

    // The ready run of `members` (all pictures when empty).
    quarnel::conversion::docx::SourceDrawingGroupPlan run(std::vector<uint64_t> members = {}) const {
        namespace dx = quarnel::conversion::docx;
        if (members.empty()) members = tokens;
        dx::SourceDrawingGroupPlan g;
        g.unit_id = "source-drawing-p1-atomic_fallback_picture_run-" + std::to_string(members.front());
        g.kind = dx::SourceDrawingUnitKind::kAtomicFallbackPictureRun;
        g.atomic_picture_run = g.atomic_picture_ready = g.accepted = true;
        g.atomic_picture_tokens = members;
        g.atomic_token_count = members.size();
        for (std::size_t i = 0; i < members.size(); ++i) {
            dx::SourceDrawingChildPlan c;
            c.child_id = "atomic-picture-" + std::to_string(i);
            c.kind = dx::SourceDrawingChildKind::kAtomicPicture;
            c.output_tokens = {members[i]};
            c.layer_known = c.member_exact = true;
            g.children.push_back(c);
        }
        return g;
    }
};

// Top-level source objects painted in the order `paint` spells, no form: 'I' the picture (a
// 100 pt square of dark and light checks, 100 pt to 200 pt of the page, top down), 'P' a path of
// the first drawing and 'Q' one of the second (each drawing one shape per path; the k-th path a
// 20 pt square inside the picture), 'T' a line of text and 'X' a path no output shows. A drawing
// painted after the picture is stacked over it, one painted before under it. All in front of
// the text unless `behind`; the picture floats on the page.
struct LeafFigure {
    std::string paint;
    bool behind = false;
    Page page;
    olvan::common::Page model;
    uint64_t picture = 0;
    std::vector<uint64_t> drawings;  // the first drawing's token, then the second's (if any)
    std::vector<uint32_t> sources;   // source id of each letter of `paint`
    quarnel::base::PdfPageObjectIndex index;
    quarnel::conversion::docx::SourceDrawingPaintView view;

    explicit LeafFigure(std::string order = "IP", bool behind_text = false)
        : paint(std::move(order)), behind(behind_text), index(make()) {
        refresh();
    }

    // The paint view follows the output records; call after changing them.
    void refresh() { view = quarnel::conversion::docx::make_source_drawing_paint_view(page.state, index, nullptr); }

    quarnel::base::PdfPageObjectIndex make() {
        namespace dx = quarnel::conversion::docx;
        std::vector<std::vector<quarnel::base::PathSourceFragmentReference>> first, second;
        const std::size_t picture_at = paint.find('I');
        bool first_below = true, second_below = true;
        for (std::size_t k = 0; k < paint.size(); ++k) {
            const char c = paint[k];
            const float x = 110.0f + 25.0f * static_cast<float>(k % 3);
            // Source boxes are in PDF space (bottom up): the page is 792 pt high.
            const eng::Rect square = box(x, 792 - 130, x + 20, 792 - 110);
            uint32_t id = 0;
            if (c == 'I') {
                id = page.add(eng::ObjectKind::Image, box(100, 592, 200, 692));
            } else if (c == 'T') {
                id = page.add(eng::ObjectKind::Text, box(110, 792 - 170, 190, 792 - 160));
            } else {
                id = page.add(eng::ObjectKind::Path, square);
                if (c == 'P') first.push_back({whole(id)});
                if (c == 'Q') second.push_back({whole(id)});
                if (c == 'P') first_below = first_below && k < picture_at;
                if (c == 'Q') second_below = second_below && k < picture_at;
            }
            sources.push_back(id);
        }
        auto add = [&](const std::vector<std::vector<quarnel::base::PathSourceFragmentReference>>& paths, bool below,
                       int32_t step) {
            const int32_t z = below ? kPictureZ - step : kPictureZ + step;
            const uint64_t token = page.add_drawing(paths, {1397000, 1397000, 2413000, 1651000}, z, behind);
            auto& g = page.groups.back();
            for (std::size_t s = 0; s < g.shapes.size(); ++s) {
                const uint32_t id = paths[s][0].source_id;
                const auto& o = page.list.objects[id - 1];
                const int64_t x0 = static_cast<int64_t>(o.box.x0 * 12700);
                auto& shape = g.shapes[s];
                shape.rect = {x0, 1397000, x0 + 254000, 1651000};
                shape.fillColor = step == 0x400 ? "#2040C0" : "#C04020";
                auto& path = shape.paths[0];
                path.width = path.height = 254000;
                path.stroke = false;
                using C = model::DrawingPathCommand;
                path.commands = {{C::MoveTo, {{0, 0}}},
                                 {C::LineTo, {{254000, 0}}},
                                 {C::LineTo, {{254000, 254000}}},
                                 {C::LineTo, {{0, 254000}}},
                                 {C::Close, {}}};
            }
            drawings.push_back(token);
        };
        if (!first.empty()) add(first, first_below, 0x400);
        if (!second.empty()) add(second, second_below, 0x800);

        model.page_index = 1;
        model.width = 612;
        model.height = 792;
        model.margin_left = model.margin_right = 72;
        model.margin_top = model.margin_bottom = 54;
        model.sections.resize(1);
        model.sections[0].columns.resize(1);
        model.sections[0].columns[0].rect = olvan::common::Rect(72, 72, 540, 720);
        if (picture_at == std::string::npos) return page.index();

        const uint32_t i = sources[picture_at];
        picture = (uint64_t{1} << 32) | page.state.next_token_sequence++;
        dx::SourceOutputOwnershipRecord r;
        r.token = picture;
        r.kind = dx::kOutputPageImage;
        r.page_number = 1;
        r.complete = r.selection_exact = true;
        r.source_ids = {i};
        r.image_source_ids = {i};
        page.state.records.push_back(r);
        dx::SourceOutputManifestRecord m;
        m.token = picture;
        m.page_number = 1;
        m.kind = dx::kOutputPageImage;
        m.placement = dx::kPlacementBody;
        m.container = dx::kContainerFloatingPageImage;
        m.z_domain = 1;
        m.z = kPictureZ;
        m.behind_text = behind;
        m.anchored = m.emittable = true;
        m.rect = {100, 100, 200, 200};
        page.state.manifest.push_back(m);
        page.add_anchor(picture, dx::kAnchorPicture, kPictureZ, behind, m.rect);
        page.state.anchor_predictions.back().layer.container = dx::kContainerFloatingPageImage;

        olvan::common::ImageObject image;
        image.rect = olvan::common::Rect(100, 100, 200, 200);
        image.pixel_width = image.pixel_height = 40;
        image.channels = 3;
        image.pixel_layout = 1;
        image.pixels.resize(static_cast<std::size_t>(image.required_bytes()));
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                uint8_t* px = &image.pixels[static_cast<std::size_t>((y * 40 + x) * 3)];
                const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
                px[0] = dark ? 20 : 230;  // BGR: dark red and light yellow checks
                px[1] = dark ? 20 : 230;
                px[2] = dark ? 160 : 250;
            }
        }
        image.wrap_type = behind ? olvan::common::kWrapBehindText : olvan::common::kWrapInFrontOfText;
        image.relative_height = kPictureZ;
        image.output_token = picture;
        model.images.push_back(image);
        return page.index();
    }

    quarnel::conversion::docx::SourceOutputManifestRecord* manifest(uint64_t token) {
        for (auto& m : page.state.manifest) {
            if (m.token == token) return &m;
        }
        return nullptr;
    }

    quarnel::conversion::docx::SourceDrawingCompileInput input() const {
        quarnel::conversion::docx::SourceDrawingCompileInput in;
        in.object_index = &index;
        in.paint_view = &view;
        in.ownership = &page.state;
        in.page = &model;
        in.drawing_path_groups = &page.groups;
        in.drawing_path_group_tokens = &page.tokens;
        in.page_number = 1;
        in.page_index = 0;
        return in;
    }

    quarnel::conversion::docx::SourceDrawingPagePlan plan() const {
        quarnel::conversion::docx::SourceDrawingPagePlan p;
        p.groups = quarnel::conversion::docx::plan_source_drawing_group_output_page(input());
        quarnel::conversion::docx::require_exact_page_anchor_inventory(p, page.state);
        return p;
    }
};

// Writes the figure's page to Word with the page's drawings, drawing groups and suppressed
// outputs given; with `expected`, the body must keep that page's contract. False when the file
// is not written or the contract is broken.
inline bool write_figure(const olvan::common::Page& page, const std::filesystem::path& path,
                         const std::filesystem::path& pictures,
                         const std::vector<model::DrawingPathGroupProperties>& drawings,
                         const std::vector<uint64_t>& drawing_tokens,
                         std::vector<model::DrawingGroupProperties>* groups, const std::vector<uint64_t>& group_tokens,
                         const std::vector<uint64_t>& suppressed,
                         const quarnel::conversion::docx::SourcePageOutputOwnershipState* expected) {
    quarnel::conversion::docx::DocxMaker maker;
    std::filesystem::create_directories(pictures);
    maker.set_temp_path(pictures.string() + "/");
    maker.set_drawing_path_groups_for_pages({drawings});
    const std::vector<std::vector<uint64_t>> dt{drawing_tokens};
    maker.set_drawing_path_group_tokens_for_pages(&dt);
    std::vector<std::vector<model::DrawingGroupProperties>> dg(1);
    if (groups != nullptr) {
        for (auto& g : *groups) dg[0].push_back(std::move(g));
    }
    const std::vector<std::vector<uint64_t>> gt{group_tokens};
    maker.set_drawing_groups_for_pages(&dg);
    maker.set_drawing_group_tokens_for_pages(&gt);
    maker.set_source_output_suppression_callback([suppressed](uint64_t token) {
        return std::find(suppressed.begin(), suppressed.end(), token) != suppressed.end();
    });
    if (expected != nullptr) {
        maker.set_word_body_emission_contracts(
            {quarnel::conversion::docx::make_expected_word_body_emission_contract(*expected)});
    }
    std::vector<olvan::common::Page> pages{page};
    maker.set_pages(pages);
    const bool ok = maker.save(path.string(), "en-US");
    return ok && !maker.is_contract_violated();
}

// Materializes and commits the page's plan, then writes the page twice: grouped to `grouped`
// and as without groups to `plain`. False (with `why`) when no group was committed or a file was
// not written.
template <class Made>
bool write_both_ways(const Made& t, const quarnel::conversion::docx::SourceDrawingPagePlan& plan,
                     const std::filesystem::path& grouped, const std::filesystem::path& plain, std::string& why) {
    namespace dx = quarnel::conversion::docx;
    dx::SourceDrawingOutputPatch patch = dx::materialize_source_drawing_group_page(t.input(), plan, nullptr);
    if (!patch.ready) {
        why = !patch.reasons.empty() ? patch.reasons[0] : !patch.deferred.empty() ? patch.deferred[0] : "not ready";
        return false;
    }
    auto drawings = t.page.groups;
    auto drawing_tokens = t.page.tokens;
    std::vector<model::DrawingGroupProperties> groups;
    std::vector<uint64_t> group_tokens;
    dx::SourcePageOutputOwnershipState state = t.page.state;
    if (!dx::commit_source_drawing_group_patch(std::move(patch),
                                               {&drawings, &drawing_tokens, &state, &groups, &group_tokens})) {
        why = "commit refused";
        return false;
    }
    std::filesystem::create_directories(grouped.parent_path());
    std::filesystem::create_directories(plain.parent_path());
    std::vector<uint64_t> suppressed;
    for (const auto& r : state.replacements)
        suppressed.insert(suppressed.end(), r.replaced_tokens.begin(), r.replaced_tokens.end());
    if (!write_figure(t.model, grouped, grouped.parent_path() / "pictures", drawings, drawing_tokens, &groups,
                      group_tokens, suppressed, &state)) {
        why = "grouped file not written";
        return false;
    }
    if (!write_figure(t.model, plain, plain.parent_path() / "pictures", t.page.groups, t.page.tokens, nullptr, {}, {},
                      nullptr)) {
        why = "ungrouped file not written";
        return false;
    }
    return true;
}

inline bool write_figure_both_ways(const Figure& t, const std::filesystem::path& grouped,
                                   const std::filesystem::path& plain, std::string& why) {
    return write_both_ways(t, t.plan(), grouped, plain, why);
}

}  // namespace drawing_group_test
