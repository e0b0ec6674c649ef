/*
 * Carries the analysed pages through two steps, preparation and writing, and keeps the per-page
 * drawing records in line with them. prepare_document_for_save settles drawings and final layout
 * and publishes page_number_series_context as its last act; save_document refuses to run without
 * it. Saving picks a language tag, then passes the pages to a DocxMaker, all in one file or one
 * file per page. A body that violates its emission contract goes to a second DocxMaker set up
 * without drawing grouping. Body glyphs wait packed between uses, and packed_glyphs_lost is the
 * shared signal that some could not be read back.
 */
#include "formats/word/format/docx.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "composition/page_number_detector.h"
#include "formats/word/analysis/word_analysis_steps.h"
#include "formats/word/builder/docx_maker.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/flow/word_page_layout.h"
#include "formats/word/format/docx_anchors.h"
#include "layout/algorithm.h"
#include "pdf/pdf_page_object_index.h"
#include "utils/file_manager.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace quarnel::conversion::docx {

using olvan::common::Page;

namespace {

// OCR language of the options to its tag and page-font language (-1: unchanged).
struct OcrLanguageTag {
    // Null for a language number outside the table; the caller then keeps the tag it already had.
    const char* tag;
    int font_language;
};

// The second value uses the numbering that font_language_tag reads. For example, 13 gives "th-TH"
// with 6, which font_language_tag also turns into "th-TH". Languages that font_language_tag has no
// case for, such as 8 with "ru-RU", carry -1 and change the tag alone.
OcrLanguageTag ocr_language_tag(int language) {
    switch (language) {
        case 1:
            return {"zh-CN", 0};
        case 2:
            return {"zh-TW", 1};
        case 3:
            return {"en-US", 2};
        case 4:
            return {"ko-KR", 3};
        case 5:
            return {"ja-JP", 4};
        case 6:
            return {"en-US", 2};
        case 7:
            return {"hi-IN", -1};
        case 8:
            return {"ru-RU", -1};
        case 9:
            return {"ar-SA", -1};
        case 10:
            return {"ta-IN", -1};
        case 11:
            return {"te-IN", -1};
        case 12:
            return {"kn-IN", -1};
        case 13:
            return {"th-TH", 6};
        case 14:
            return {"el-GR", -1};
        case 15:
            return {"ru-RU", -1};
        default:
            return {nullptr, -1};
    }
}

int64_t scale_emu(int64_t v, float scale) {
    return static_cast<int64_t>(std::llround(static_cast<double>(v) * static_cast<double>(scale)));
}

void scale_rect(qeldocx::model::RectEmu& r, float s) {
    r.x0 = scale_emu(r.x0, s);
    r.y0 = scale_emu(r.y0, s);
    r.x1 = scale_emu(r.x1, s);
    r.y1 = scale_emu(r.y1, s);
}

template <class T>
void erase_at(std::vector<T>& v, std::size_t position) {
    // A per-page list may be shorter than the document when nothing was recorded for its last
    // pages, so a position past its end is ignored.
    if (position < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(position));
}

}  // namespace

// Value 2 has no case of its own and reaches "en-US" through the default, as does a number unknown
// here, so the result is never empty.
std::string Docx::font_language_tag(int font_language) {
    switch (font_language) {
        case 0:
            return "zh-CN";
        case 1:
            return "zh-TW";
        case 3:
            return "ko-KR";
        case 4:
            return "ja-JP";
        case 6:
            return "th-TH";
        default:
            return "en-US";
    }
}

// Runs while the constructor is still setting up the base class, before the members of Docx exist;
// it is static and must stay independent of them.
common::FormatTraits Docx::format_traits() {
    common::FormatTraits traits;
    traits.output_naming = utils::OutputNaming::file(".docx");
    traits.layout.word_flow = true;
    traits.layout.floating_frames = true;
    traits.layout.split_region_blocks = true;
    // Only the address is stored, so the steps object has to outlive the traits.
    traits.layout.steps = &core::word_analysis_steps();
    traits.packs_read_glyphs = true;
    traits.drops_page_backdrops = true;
    // Every output traces back to the source objects it comes from.
    traits.reads_source_objects = true;
    traits.keeps_band_picture_pixels = true;
    traits.keeps_page_images = true;
    traits.defers_text_fitting = true;
    traits.resolves_recognised_fonts_late = true;
    traits.picture_wait = common::FormatTraits::PictureWait::kSpilledUnlessAlpha;
    return traits;
}

// The measuring callback keeps `this`, so the object must stay at its address while the steps
// exist. word_layout_steps is the first data member declared, so the callback must not be called
// before construction has finished: the members after it are not initialised yet.
Docx::Docx(const std::string& input, const std::string& password, const std::string& output,
           const base::InternalConvertOptions& options)
    : Converter(input, password, output, format_traits(), options),
      word_layout_steps(std::make_unique<core::WordPageLayoutSteps>(
          [this](const olvan::common::TextLine& line) { return measure_docx_line_width(line); })) {}

Docx::~Docx() = default;

// A second call after a success returns at once, because the context is already set. The new
// context stays local until the end, so an error return leaves the member null and save_document
// still reports the document as unprepared.
int Docx::prepare_document_for_save() {
    if (page_number_series_context) return base::kSuccess;
    auto context = std::make_unique<PageNumberSeriesContext>();
    // When OCR and layout_flag_3 are both on, detection is skipped and the context is published
    // with an empty series list.
    if (!(options.enable_ocr && options.layout_flag_3)) {
        // A page number that leaves the body keeps its room in the page's flow, which was
        // spaced with it.
        context->series = core::detect_header_footer_page_numbers(
            document.pages,
            [this](std::size_t index, bool open) {
                if (open) {
                    (void)restore_packed_glyphs(index);
                } else {
                    // Packs the page again once the detector is done with it, so the glyphs of the
                    // whole document need not be in memory together.
                    pack_fitted_page(index);
                }
            },
            core::make_docx_flow_stand_in);
        // The detector's callback returns nothing, so a failed read inside it can only be noticed
        // here, through the flag.
        if (packed_glyphs_lost) return base::kUnexpectedException;
    }
    // Planes and header or footer placements are settled before the manifest is built, so the
    // manifest records outputs as these two calls leave them.
    reconcile_source_body_image_layer_planes();
    mark_header_footer_output_placements();
    build_source_output_manifest();
    // Drawings that may be written as one group are planned, and the proven groups committed;
    // then the source-object indexes, the paint snapshots and the paths kept for the page hook
    // (of pages it never took) are no longer needed. Last, each page's layout is finished for
    // Word.
    build_source_drawing_group_plans();
    apply_source_drawing_group_output();
    // Has to follow the commit above, since the set is gathered from the groups that were actually
    // committed. The first write attempt consults it to leave out replaced outputs.
    rebuild_suppressed_source_output_tokens();
    source_object_indexes.clear();
    // Clearing destroys the entries but keeps the vector's own storage; shrinking asks for that
    // back too. The same pair is repeated for the other planning data.
    source_object_indexes.shrink_to_fit();
    paint_snapshots.clear();
    paint_snapshots.shrink_to_fit();
    source_page_paths.clear();
    source_page_paths.shrink_to_fit();
    captured_page_paths.clear();
    captured_page_paths.shrink_to_fit();
    for (std::size_t i = 0; i < document.pages.size(); ++i) {
        // The layout below needs the page's glyphs. They are restored for one page, used, and
        // packed again at the end of the pass, which keeps the memory peak near a single page. A
        // failed restore stops preparation.
        if (!restore_packed_glyphs(i)) return base::kUnexpectedException;
        Page& page = document.pages[i];
        core::WordPageLayout::finalize_docx_export_layout(page);
        core::materialize_docx_export_content(page);
        if (i < source_page_states.size() && source_page_states[i].enabled) {
            // Comes after both layout calls, so the predictions describe the page in its final
            // form. The emission contracts are later made from the same page states.
            refresh_text_frame_predictions(page, source_page_states[i].anchor_predictions);
        }
        pack_fitted_page(i);
    }
    page_number_series_context = std::move(context);
    return base::kSuccess;
}

// Works from the weakest evidence to the strongest: page fonts, first OCR language, then the text
// tally. With font language 3 and OCR language 8 the tag goes from "ko-KR" to "ru-RU" while
// `language` stays 3; if the tally then decides on 4, the result is "ja-JP", otherwise "ru-RU"
// stands.
std::string Docx::resolve_document_language_tag() {
    int language = static_cast<int>(get_font_manager().get_language());
    std::string tag = font_language_tag(language);
    if (options.enable_ocr && options.ocr_language_count >= 1) {
        // Only the first OCR language counts, even when several are set.
        const OcrLanguageTag mapped = ocr_language_tag(options.ocr_languages[0]);
        if (mapped.tag != nullptr) tag = mapped.tag;
        if (mapped.font_language >= 0) language = mapped.font_language;
    }
    // The text itself has the last word: the script most of the document is written in.
    bool decided = false;
    // Each page's body runs and glyphs are read back for the count and dropped after it (they
    // still wait packed).
    std::vector<bool> viewed(document.pages.size(), false);
    const olvan::common::FontLanguage dominant = utils::QELAlgorithm::resolve_document_text_language(
        document.pages, static_cast<olvan::common::FontLanguage>(language), &decided,
        [this, &viewed](std::size_t index, bool open) {
            // Must come before the `viewed` access below, which does no bounds check of its own.
            if (index >= document.pages.size()) return;
            if (open) {
                // Remembers whether the view was really opened, so that the closing call is made
                // only for such pages.
                viewed[index] = view_packed_page(index, document.pages[index], true);
            } else if (viewed[index]) {
                (void)view_packed_page(index, document.pages[index], false);
            }
        });
    // Without a decision the dominant value is not used, and the tag from the fonts or OCR stands.
    if (decided) tag = font_language_tag(static_cast<int>(dominant));
    return tag;
}

// Both attempts share the settings at the end; only the first gets drawing groups, tokens,
// suppression and contracts. Several lists are passed by address, so these members must stay alive
// and unchanged until the maker has saved.
void Docx::set_up_maker(DocxMaker& maker, const PageNumberSeriesContext& context, bool retry) const {
    // An empty image directory stays empty; adding the slash regardless would turn it into "/",
    // the file system root.
    maker.set_temp_path(file_manager.get_image_directory().empty() ? std::string()
                                                                   : file_manager.get_image_directory() + "/");
    if (!retry) {
        maker.set_drawing_groups_for_pages(&drawing_groups_for_pages);
        maker.set_drawing_group_tokens_for_pages(&drawing_group_tokens_for_pages);
        maker.set_drawing_path_groups_for_pages(&drawing_path_groups_for_pages);
        maker.set_drawing_path_group_tokens_for_pages(&drawing_path_group_tokens_for_pages);
        maker.set_source_output_suppression_callback(
            [this](uint64_t token) { return suppressed_output_tokens.count(token) != 0; });
        maker.set_word_body_emission_contracts(make_word_body_emission_contracts());
    } else {
        // Works on a copy, so the member keeps its grouped version. Only pages with a stored
        // earlier version are put back: with three pages and a value at position 1 alone,
        // positions 0 and 2 keep their current groups. A stored but empty list counts as a value
        // and clears that page's groups.
        auto groups = drawing_path_groups_for_pages;
        for (std::size_t i = 0; i < groups.size() && i < pre_patch_drawing_path_groups.size(); ++i) {
            if (pre_patch_drawing_path_groups[i]) groups[i] = *pre_patch_drawing_path_groups[i];
        }
        maker.set_drawing_path_groups_for_pages(std::move(groups));
    }
    maker.set_path_visual_images_for_pages(&path_visual_images_for_pages);
    maker.set_vml_path_shapes_for_pages(vml_path_shapes_for_pages);
    if (page_backdrop_present) maker.page_background = page_backdrop_color;
    maker.set_page_number_series(context.series);
    // Both 1 and -1 switch this on; only a clear finding of 0 keeps punctuation inside the text
    // edge.
    maker.overflow_punctuation = hanging_punctuation_decision != 0;
    maker.framed_paragraphs = tuning.framed_paragraphs;
    maker.framed_margin_lines = tuning.framed_margin_lines;
    maker.flow_text_frames = tuning.flow_text_frames;
    maker.frame_flow_refusals = tuning.frame_flow_refusals;
    maker.vml_path_drawings = tuning.vml_path_drawings;
    maker.seal_written_runs = tuning.seal_written_runs;
}

// The result is not indexed by page: five pages of which two have replacements give two contracts,
// in page order.
std::vector<WordBodyEmissionContract> Docx::make_word_body_emission_contracts() const {
    std::vector<WordBodyEmissionContract> contracts;
    for (const SourcePageOutputOwnershipState& state : source_page_states) {
        if (!state.replacements.empty()) contracts.push_back(make_expected_word_body_emission_contract(state));
    }
    return contracts;
}

std::vector<WordBodyEmissionContract> Docx::page_emission_contracts(std::size_t position) const {
    if (position >= source_page_states.size() || source_page_states[position].replacements.empty()) return {};
    return {make_expected_word_body_emission_contract(source_page_states[position])};
}

// Returns whether a file was written; a cancel is reported separately through save_cancelled.
// Unless `keep_pages` is set, the pages are not handed back, so document.pages must not be relied
// on afterwards.
bool Docx::save_all_pages_document(const std::string& path, const PageNumberSeriesContext& context,
                                   const std::string& language, bool keep_pages) {
    if (path.empty()) return false;
    // This check and the two access callbacks below are named because the retry needs the same
    // ones as the first attempt.
    auto cancel_check = [this] { return poll_cancel(); };
    DocxMaker a;
    set_up_maker(a, context, false);
    a.set_cancel_check(cancel_check);
    a.set_release_pages_before_package(!keep_pages);
    // The writer takes over the pages: it asks for a page's packed glyphs before it reads the page.
    const auto page_access = [this](std::size_t index, Page& page) { return restore_packed_glyphs_into(index, page); };
    const auto runs_access = [this](std::size_t index, Page& page, bool open) {
        return view_packed_runs(index, page, open);
    };
    a.set_page_access(page_access);
    a.set_page_runs_access(runs_access);
    a.set_pages(document.pages);
    bool ok = a.save(path, language);
    // Only a broken contract earns a second attempt; writing again would not help after another
    // kind of failure, and a cancel must not start new work.
    if (!ok && a.is_contract_violated() && !a.is_cancelled()) {
        ++contract_retries;
        std::vector<Page> taken = a.take_pages();
        // The retry writes the very pages the first writer held, so if none come back there is
        // nothing to write.
        if (taken.empty()) return false;
        DocxMaker b;
        // Sets no contracts, so this attempt has none to violate and there is no third one.
        set_up_maker(b, context, true);
        b.set_cancel_check(cancel_check);
        b.set_release_pages_before_package(!keep_pages);
        b.set_page_access(page_access);
        b.set_page_runs_access(runs_access);
        b.set_pages(taken);
        ok = b.save(path, language);
        // Or-ed in, so a cancel noted earlier is never erased by a later result.
        save_cancelled = save_cancelled || b.is_cancelled();
        if (keep_pages) document.pages = b.take_pages();
        return ok;
    }
    save_cancelled = save_cancelled || a.is_cancelled();
    if (keep_pages) document.pages = a.take_pages();
    return ok;
}

// The state checks run from unprepared to cancelled to empty, so a cancelled run with no pages
// reports the cancel and not "nothing to convert".
int Docx::save_document() {
    if (!page_number_series_context) {
        log_error("DOCX document was not prepared before serialization");
        return base::kFontResolutionFailed;
    }
    // A cancel is reported as such and leaves no file, never as a success.
    if (!running || cancelled) return base::kCancelled;
    if (document.pages.empty()) {
        log_error("Word output has no pages to write; nothing written.");
        return base::kNothingToConvert;
    }
    // The tally reads document.pages, so the tag has to be found before the writer takes the pages
    // over.
    const std::string language = resolve_document_language_tag();
    // The page callback of the tally cannot return an error; a lost page shows up only in this
    // flag.
    if (packed_glyphs_lost) return base::kUnexpectedException;
    const PageNumberSeriesContext& context = *page_number_series_context;

    if (!options.split_pages) {
        const bool ok = save_all_pages_document(output_path, context, language, false);
        // A cancel and lost glyphs can also leave `ok` false, so these specific causes are tested
        // before the general failure.
        if (save_cancelled) return base::kCancelled;
        if (packed_glyphs_lost) {
            log_error("Word document not written: a page's glyphs could not be read back. path={}", output_path);
            return base::kUnexpectedException;
        }
        if (!ok) {
            log_error("Word document not written. path={}", output_path);
            return base::kNotWritten;
        }
        output_path = utils::PublishNotes::final_path(output_path);
        // Recorded only after a successful save, and under the final path taken just above.
        written_files.push_back(output_path);
        return base::kSuccess;
    }

    // Each page's file is made from a copy of the page, glyphs and all.
    if (!restore_all_packed_glyphs()) return base::kUnexpectedException;
    // A page that cannot be written leaves the other pages' files; a cancel removes them all.
    base::PageFileSave save{".docx", "Word output"};
    save.continue_after_failure = true;
    return save_page_files(
        save,
        [&](std::size_t i, std::string& path) -> int {
            PageNumberSeriesContext page_context;
            // Cuts the series down to this page and renumbers its candidates to 0, the only page
            // of the new file. With candidates on pages 2, 3 and 4, the file for i = 3 gets one
            // candidate, with page_index 0 and count 1; for i = 7 the series would be empty and is
            // dropped.
            for (const auto& series : context.series) {
                PageNumSeries copy = series;
                copy.candidates.clear();
                for (auto c : series.candidates) {
                    if (c.page_index != static_cast<int32_t>(i)) continue;
                    c.page_index = 0;
                    copy.candidates.push_back(c);
                }
                copy.count = static_cast<int32_t>(copy.candidates.size());
                if (!copy.candidates.empty()) page_context.series.push_back(std::move(copy));
            }
            // Wraps the page's entry in a list of length one, matching the single-page file. A
            // list too short for `i` yields an empty entry. It copies, which leaves the member
            // intact for the retry below to read again.
            auto one = [&](auto& source) {
                std::remove_reference_t<decltype(source)> out(1);
                if (i < source.size()) out[0] = source[i];
                return out;
            };
            // The page's drawing groups and path pictures are consumed by its file.
            std::vector<std::vector<qeldocx::model::DrawingGroupProperties>> page_groups(1);
            if (i < drawing_groups_for_pages.size()) page_groups[0] = std::move(drawing_groups_for_pages[i]);
            auto page_group_tokens = one(drawing_group_tokens_for_pages);
            // Declared outside both writers, which receive its address: the entry is moved out of
            // the member once, and the retry reuses this local list.
            std::vector<std::vector<olvan::common::ImageObject>> page_visuals(1);
            if (i < path_visual_images_for_pages.size()) page_visuals[0] = std::move(path_visual_images_for_pages[i]);
            DocxMaker a;
            a.set_temp_path(file_manager.get_image_directory().empty() ? std::string()
                                                                       : file_manager.get_image_directory() + "/");
            a.set_drawing_groups_for_pages(&page_groups);
            a.set_drawing_group_tokens_for_pages(&page_group_tokens);
            a.set_path_visual_images_for_pages(&page_visuals);
            a.set_drawing_path_groups_for_pages(one(drawing_path_groups_for_pages));
            a.set_drawing_path_group_tokens_for_pages(one(drawing_path_group_tokens_for_pages));
            a.set_vml_path_shapes_for_pages(one(vml_path_shapes_for_pages));
            a.set_source_output_suppression_callback(
                [this](uint64_t token) { return suppressed_output_tokens.count(token) != 0; });
            a.set_word_body_emission_contracts(page_emission_contracts(i));
            if (page_backdrop_present) a.page_background = page_backdrop_color;
            a.set_page_number_series(page_context.series);
            a.overflow_punctuation = hanging_punctuation_decision != 0;
            a.set_cancel_check([this] { return poll_cancel(); });
            a.add_page(document.pages[i]);
            bool ok = a.save(path, language);
            // Tested before the result, so a cancelled save is neither retried nor logged as a
            // failed page.
            if (a.is_cancelled()) {
                save_cancelled = true;
                return base::kCancelled;
            }
            if (!ok && a.is_contract_violated()) {
                ++contract_retries;
                std::vector<Page> taken = a.take_pages();
                // One page was added, so exactly one must come back; otherwise the page counts as
                // not written.
                if (taken.size() == 1) {
                    DocxMaker b;
                    b.set_temp_path(file_manager.get_image_directory().empty()
                                        ? std::string()
                                        : file_manager.get_image_directory() + "/");
                    b.set_path_visual_images_for_pages(&page_visuals);
                    std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>> groups(1);
                    // Prefers the path groups from before grouping; a page without a stored
                    // version uses its current ones. Drawing groups, tokens, suppression and
                    // contracts are left unset for this attempt.
                    if (i < pre_patch_drawing_path_groups.size() && pre_patch_drawing_path_groups[i]) {
                        groups[0] = *pre_patch_drawing_path_groups[i];
                    } else if (i < drawing_path_groups_for_pages.size()) {
                        groups[0] = drawing_path_groups_for_pages[i];
                    }
                    b.set_drawing_path_groups_for_pages(std::move(groups));
                    b.set_vml_path_shapes_for_pages(one(vml_path_shapes_for_pages));
                    if (page_backdrop_present) b.page_background = page_backdrop_color;
                    b.set_page_number_series(page_context.series);
                    b.overflow_punctuation = hanging_punctuation_decision != 0;
                    b.set_cancel_check([this] { return poll_cancel(); });
                    b.set_pages(taken);
                    ok = b.save(path, language);
                    if (b.is_cancelled()) {
                        save_cancelled = true;
                        return base::kCancelled;
                    }
                } else {
                    ok = false;
                }
            }
            if (!ok) {
                log_error("Word page file not written. page={}, path={}", document.pages[i].page_index, path);
                return base::kNotWritten;
            }
            return base::kSuccess;
        },
        written_files);
}

// Goes from the back, which requires `removed` to be in ascending order: erasing 3 and then 1 hits
// the intended entries, while erasing 1 first would move the old entry 4 into position 3. A new
// list indexed by page position has to be erased here too, or its later entries would belong to
// the wrong pages.
void Docx::remove_merged_pages_for_format(const std::vector<unsigned long>& removed) {
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        const std::size_t p = static_cast<std::size_t>(*it);
        erase_at(vml_path_shapes_for_pages, p);
        erase_at(drawing_path_groups_for_pages, p);
        erase_at(drawing_path_group_tokens_for_pages, p);
        erase_at(path_visual_images_for_pages, p);
        erase_at(drawing_groups_for_pages, p);
        erase_at(drawing_group_tokens_for_pages, p);
        erase_at(pre_patch_drawing_path_groups, p);
        erase_at(source_page_states, p);
        erase_at(source_object_indexes, p);
        erase_at(paint_snapshots, p);
        erase_at(source_page_paths, p);
        erase_at(captured_page_paths, p);
    }
}

// Brings the stored vector output in line with a page whose layout was scaled. A negative
// position, or one past the end of drawing_path_groups_for_pages, changes nothing.
void Docx::apply_page_layout_scale_for_format(int page_position, float scale) {
    if (page_position < 0 || static_cast<std::size_t>(page_position) >= drawing_path_groups_for_pages.size()) return;
    const std::size_t p = static_cast<std::size_t>(page_position);
    const double s = scale;
    for (auto& group : drawing_path_groups_for_pages[p]) {
        scale_rect(group.rect, scale);
        for (auto& shape : group.shapes) {
            scale_rect(shape.rect, scale);
            // Stroke and dash measures shrink or grow with the shape, so the line keeps its look
            // relative to the outline.
            shape.strokeWidth *= s;
            shape.dashPhase *= s;
            for (double& d : shape.dashLengths) d *= s;
            for (auto& path : shape.paths) {
                // A path's width and height span the coordinate space of its points, so both must
                // be scaled together. At 0.5, a point at 400 in a width of 1000 becomes 200 in
                // 500, the same relative place; scaling only one would distort the shape.
                path.width = scale_emu(path.width, scale);
                path.height = scale_emu(path.height, scale);
                for (auto& command : path.commands) {
                    for (auto& point : command.points) {
                        point.x = scale_emu(point.x, scale);
                        point.y = scale_emu(point.y, scale);
                    }
                }
            }
        }
        // These shapes belong to the group and are separate from the page's own VML list, which is
        // scaled at the end.
        for (auto& vml : group.vmlShapes) {
            scale_rect(vml.rect, scale);
            vml.strokeWeight *= s;
        }
    }
    // The picture and VML lists may be shorter than the path group list, so they are
    // bounds-checked on their own.
    if (p < path_visual_images_for_pages.size()) {
        for (auto& image : path_visual_images_for_pages[p]) image.rect.scale(scale);
    }
    if (p < vml_path_shapes_for_pages.size()) {
        for (auto& vml : vml_path_shapes_for_pages[p]) {
            scale_rect(vml.rect, scale);
            vml.strokeWeight *= s;
        }
    }
}

}  // namespace quarnel::conversion::docx
