/*
 * Builds a Word document from a list of laid-out pages and writes it to disk. The setters fill the
 * maker's inputs; save then walks the pages in order, and make_page appends each page's
 * paragraphs, breaks and drawings to one shared document, which is packaged after the last page.
 * State that belongs to one page is reset at the top of make_page, while headers, footers and
 * output records last across pages. Equal header and footer bands share one part: a hash picks the
 * candidates and a full comparison decides. The helpers above make_page supply those hashes and
 * comparisons, the rectangle checks and the picture file names.
 */
#include "formats/word/builder/docx_maker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "formats/word/package/opc_package.h"
#include "formats/word/package/serializer.h"
#include "graphics/cv_utils.h"
#include "layout/algorithm.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/units.h"
#include "utils/work_status.h"

namespace quarnel::conversion::docx {

using olvan::common::Column;
using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::Section;
using olvan::common::TextObject;
using qeldocx::model::Footer;
using qeldocx::model::Header;
using qeldocx::model::Paragraph;
using qeldocx::model::RectEmu;
using qeldocx::model::SectionBreak;
using qeldocx::model::SectionPageSetup;

namespace {

// A picture's pixels as packed bytes: those in memory, or those of its spill file read back.
class PictureBytes {
public:
    // Pixels are read back only for a spilled picture that holds none in memory. If the read gives
    // nothing usable, use_read_ stays false and get() falls back on the picture's own pixel list.
    // The object keeps a reference to the picture, so the picture must outlive it.
    explicit PictureBytes(const ImageObject& image) : image_(image) {
        if (!image.is_spilled || image.has_pixels_in_memory()) return;
        const cv::Mat mat = utils::QelCVUtils::image_object_to_mat(image);
        if (mat.empty() || !mat.isContinuous()) return;
        // One block copy is right only because the matrix was found continuous, with no padding
        // between rows. A picture of 10 by 4 pixels at 3 bytes each gives 40 * 3 = 120 bytes.
        read_.assign(mat.data, mat.data + mat.total() * mat.elemSize());
        use_read_ = true;
    }
    // The reference points into this object or into the picture, so it may be used only while both
    // exist.
    const std::vector<uint8_t>& get() const { return use_read_ ? read_ : image_.pixels; }

private:
    const ImageObject& image_;
    std::vector<uint8_t> read_;
    bool use_read_ = false;
};

// Different starting values, so that the same objects hash differently as a header and as a
// footer.
constexpr uint64_t kHeaderSeed = 0x48454144;  // "HEAD"
constexpr uint64_t kFooterSeed = 0x464F4F54;  // "FOOT"

// Each result is the seed of the next call, so the order of the fields counts as well as their
// values. The added constant makes a zero field change the hash too: seed 0 with value 0 gives the
// constant, not 0. Unsigned arithmetic wraps, so overflow is well defined here.
uint64_t combine(uint64_t seed, uint64_t v) { return seed ^ (v + 0x9E3779B97F4A7C15ULL + (seed << 12) + (seed >> 4)); }
// The value is sign-extended before mixing, so -1 enters as 64 one bits.
uint64_t feed_int(uint64_t seed, int32_t v) { return combine(seed, static_cast<uint64_t>(static_cast<int64_t>(v))); }
uint64_t feed_bool(uint64_t seed, bool v) { return combine(seed, v ? 1 : 0); }
// 0.0 and -0.0 compare equal, so both are fed as 0; bands that the equality checks call the same
// must not land under different keys.
uint64_t feed_float(uint64_t seed, float f) {
    if (f == 0.0f) return combine(seed, 0);
    return combine(seed, std::hash<float>{}(f));
}
// std::hash is only bound to repeat its values within one run of the program, so keys built on it
// must not be stored or compared between runs.
uint64_t feed_string(uint64_t seed, const std::string& s) { return combine(seed, std::hash<std::string>{}(s)); }
uint64_t feed_rect(uint64_t seed, const Rect& r) {
    seed = feed_float(seed, r.left);
    seed = feed_float(seed, r.top);
    seed = feed_float(seed, r.right);
    return feed_float(seed, r.bottom);
}

// Hashes a selection of an object's fields; indents, tab stops and font plans, for instance, are
// left to the full comparison. Leaving a field out only puts more bands under one key. Adding one
// that the comparison ignores would do harm: bands that count as equal would get different keys
// and no longer share a part.
uint64_t feed_page_object(uint64_t seed, const PageObject& o) {
    seed = feed_int(seed, static_cast<int32_t>(o.type));
    seed = feed_rect(seed, o.rect);
    if (const TextObject* t = o.get_text()) {
        seed = feed_rect(seed, t->rect);
        seed = feed_float(seed, t->line_spacing);
        seed = feed_int(seed, t->line_spacing_rule);
        seed = feed_float(seed, t->text_angle);
        seed = feed_int(seed, static_cast<int32_t>(t->horizontal_alignment));
        // Feeding each count before its items keeps the structure in the hash: two lines of one
        // span do not read like one line of two spans.
        seed = feed_int(seed, static_cast<int32_t>(t->lines.size()));
        for (const auto& line : t->lines) {
            seed = feed_rect(seed, line.bbox);
            seed = feed_int(seed, static_cast<int32_t>(line.spans.size()));
            for (const auto& span : line.spans) {
                seed = feed_string(seed, span.text);
                seed = feed_int(seed, span.first_source_index);
                seed = feed_rect(seed, span.bbox);
                const auto& st = span.style;
                seed = feed_bool(seed, st.bold);
                seed = feed_bool(seed, st.italic);
                seed = feed_bool(seed, st.underline);
                seed = feed_bool(seed, st.strike_out);
                seed = feed_bool(seed, st.superscript);
                seed = feed_bool(seed, st.subscript);
                seed = feed_bool(seed, false);
                seed = feed_float(seed, st.font_size);
                seed = feed_int(seed, st.horizontal_scale);
                seed = feed_float(seed, st.char_spacing);
                seed = feed_int(seed, st.text_color.r);
                seed = feed_int(seed, st.text_color.g);
                seed = feed_int(seed, st.text_color.b);
                seed = feed_int(seed, st.text_color.a);
                seed = feed_string(seed, st.font_name);
                seed = feed_int(seed, static_cast<int32_t>(span.chars.size()));
                for (const auto& c : span.chars) {
                    seed = feed_int(seed, c.unicode);
                    seed = feed_rect(seed, c.box);
                }
            }
        }
    } else if (const ImageObject* m = o.get_image()) {
        seed = feed_rect(seed, m->rect);
        seed = feed_int(seed, m->pixel_width);
        seed = feed_int(seed, m->pixel_height);
        seed = feed_int(seed, m->channels);
        // A picture waiting in a spill file counts by its pixels, as it would in memory.
        seed = feed_bool(seed, false);
        // This object must stay alive as long as the reference taken from it below, which may
        // point at bytes it read back.
        const PictureBytes bytes(*m);
        const std::vector<uint8_t>& pixels = bytes.get();
        const std::size_t n = pixels.size();
        seed = feed_int(seed, static_cast<int32_t>(n));
        // At most the first and last 256 bytes are hashed, to bound the cost for large pictures.
        // With 1000 bytes, those from 256 to 743 are left out; with 300 bytes the two loops
        // overlap and bytes 44 to 255 are fed twice, which does no harm. Pictures that differ only
        // in the middle get the same key and are told apart by image_equal.
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 256); ++i) seed = combine(seed, pixels[i]);
        if (n > 256) {
            for (std::size_t i = n - 256; i < n; ++i) seed = combine(seed, pixels[i]);
        }
    } else {
        // An object that is neither text nor picture is told apart by its type, rectangle and
        // number alone.
        seed = feed_int(seed, o.number);
    }
    return seed;
}

// Compares line by line, span by span and character by character, with the sizes checked before
// each loop so that one index fits both sides. Floats must match exactly: there is no tolerance,
// so a line moved by a fraction of a point makes the texts different.
bool lines_equal(const TextObject& a, const TextObject& b) {
    if (a.lines.size() != b.lines.size()) return false;
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const auto& la = a.lines[i];
        const auto& lb = b.lines[i];
        if (!(la.bbox == lb.bbox) || la.is_line_break != lb.is_line_break || la.is_horizon != lb.is_horizon ||
            la.angle != lb.angle || la.spans.size() != lb.spans.size() || la.metrics != lb.metrics) {
            return false;
        }
        for (std::size_t j = 0; j < la.spans.size(); ++j) {
            const auto& sa = la.spans[j];
            const auto& sb = lb.spans[j];
            if (sa.text != sb.text || !(sa.style == sb.style) || !(sa.bbox == sb.bbox) || sa.is_tab != sb.is_tab ||
                sa.tab_count != sb.tab_count || sa.is_ocr != sb.is_ocr ||
                sa.first_source_index != sb.first_source_index || sa.angle != sb.angle ||
                !(sa.font_plan == sb.font_plan) || !(sa.overlays == sb.overlays) ||
                sa.chars.size() != sb.chars.size()) {
                return false;
            }
            for (std::size_t k = 0; k < sa.chars.size(); ++k) {
                if (sa.chars[k].unicode != sb.chars[k].unicode || !(sa.chars[k].box == sb.chars[k].box)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The single fields come first and lines_equal last, so the walk over the characters runs only
// when everything cheaper has matched.
bool text_equal(const TextObject& a, const TextObject& b) {
    return a.rect == b.rect && a.line_spacing == b.line_spacing && a.line_spacing_rule == b.line_spacing_rule &&
           a.text_angle == b.text_angle && a.horizontal_alignment == b.horizontal_alignment &&
           a.left_indent == b.left_indent && a.right_indent == b.right_indent && a.space_before == b.space_before &&
           a.space_after == b.space_after && a.first_line_indent == b.first_line_indent &&
           a.hanging_indent == b.hanging_indent && a.tab_stops == b.tab_stops && a.auto_space_de == b.auto_space_de &&
           a.auto_space_dn == b.auto_space_dn && a.text_frame_rect == b.text_frame_rect &&
           a.inline_images.size() == b.inline_images.size() && lines_equal(a, b);
}

// The pixels come last because reading them may mean loading a spill file, and && skips that once
// another field differs. Both temporary PictureBytes live until the whole expression is done, so
// their references hold during the comparison. Paint order and output token are not part of the
// hash, so pictures that differ only there share a key and are separated here.
bool image_equal(const ImageObject& a, const ImageObject& b) {
    return a.rect == b.rect && a.pixel_width == b.pixel_width && a.pixel_height == b.pixel_height &&
           a.channels == b.channels && a.source_paint_order == b.source_paint_order &&
           a.output_token == b.output_token && PictureBytes(a).get() == PictureBytes(b).get();
}

// There is one counter per thread and it runs on from page to page, so the number in a file name
// is not the picture's position on its page.
thread_local uint32_t image_index_of_current_page = 0;

}  // namespace

// The object count goes in first. Empty bands therefore have a key of their own, and pages without
// a header end up sharing one empty header.
uint64_t header_footer_content_key(uint64_t seed, const std::vector<PageObject>& objects) {
    seed = feed_int(seed, static_cast<int32_t>(objects.size()));
    for (const PageObject& o : objects) seed = feed_page_object(seed, o);
    return seed;
}

// Objects are compared pairwise by position, so the same objects in another order count as a
// different band. Two empty bands are equal.
bool header_footer_bands_equal(const std::vector<PageObject>& a, const std::vector<PageObject>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PageObject& x = a[i];
        const PageObject& y = b[i];
        if (x.type != y.type || !(x.rect == y.rect) || x.number != y.number) return false;
        const TextObject* tx = x.get_text();
        const TextObject* ty = y.get_text();
        const ImageObject* mx = x.get_image();
        const ImageObject* my = y.get_image();
        // Makes sure both sides hold the same kind of object, so the checks below may dereference
        // the second pointer after testing only the first.
        if ((tx == nullptr) != (ty == nullptr) || (mx == nullptr) != (my == nullptr)) return false;
        if (tx != nullptr && !text_equal(*tx, *ty)) return false;
        if (mx != nullptr && !image_equal(*mx, *my)) return false;
    }
    return true;
}

// Accepts a frame that starts up to 50 points left of or above the page, where
// docx_rect_content_valid allows only 1 point: a left edge of -20 passes here and fails there.
// Empty and inverted rectangles are refused, and so is one with a NaN edge, since the comparisons
// then give false. Right and bottom have no upper limit.
bool docx_rect_frame_valid(const Rect& r) {
    return r.left != r.right && r.right > r.left && r.bottom > r.top && std::min(r.left, r.right) >= -50.0f &&
           r.top >= -50.0f;
}

bool docx_rect_content_valid(const Rect& r) {
    return r.left != r.right && r.right > r.left && r.bottom > r.top && std::min(r.left, r.right) >= -1.0f &&
           r.top >= -1.0f;
}

// Each edge is converted by itself rather than as a start plus a size, so two rectangles that
// share an edge in points still share it in EMU after rounding.
RectEmu docx_rect_emu(const Rect& r) {
    RectEmu e;
    e.x0 = utils::points_to_emu(r.left);
    e.y0 = utils::points_to_emu(r.top);
    e.x1 = utils::points_to_emu(r.right);
    e.y1 = utils::points_to_emu(r.bottom);
    return e;
}

// Nothing is put between the path and the name, so a folder must be passed with its closing
// separator: "out/" with page 2, count 5 and 4 channels gives "out/image_2_5.png". More than three
// channels means PNG, because JPEG cannot hold an alpha channel. Each call uses up a number,
// whether or not a file is written afterwards.
std::string next_docx_picture_file_path(const std::string& temp_path, int page_position, int channels) {
    const uint32_t n = image_index_of_current_page++;
    return temp_path + "image_" + std::to_string(page_position) + "_" + std::to_string(n) +
           (channels > 3 ? ".png" : ".jpg");
}

// ---- Inputs ----

DocxMaker::DocxMaker() = default;
DocxMaker::~DocxMaker() = default;

// Takes the caller's pages over and replaces those added before. The clear is needed because a
// moved-from vector is not promised to be empty.
void DocxMaker::set_pages(std::vector<Page>& in) {
    pages = std::move(in);
    in.clear();
}
void DocxMaker::add_page(const Page& page) { pages.push_back(page); }
// Hands the pages back and leaves the maker with none. After a save that released its pages before
// packaging there is nothing left to return.
std::vector<Page> DocxMaker::take_pages() {
    std::vector<Page> out = std::move(pages);
    pages.clear();
    return out;
}
void DocxMaker::set_page_number_series(std::vector<PageNumSeries> series) { page_number_series = std::move(series); }
void DocxMaker::set_temp_path(const std::string& path) { temp_path = path; }
// Keeps the groups in the maker and drops a borrowed list set earlier, which
// page_drawing_path_groups would otherwise prefer.
void DocxMaker::set_drawing_path_groups_for_pages(
    std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>> groups) {
    owned_drawing_path_groups = std::move(groups);
    drawing_path_groups_for_pages = nullptr;
}
// Only the pointer is kept, so the caller's list must stay alive and unchanged until save returns.
// Null switches back to the list the maker owns.
void DocxMaker::set_drawing_path_groups_for_pages(
    const std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>>* groups) {
    drawing_path_groups_for_pages = groups;
}
void DocxMaker::set_drawing_path_group_tokens_for_pages(std::vector<std::vector<uint64_t>> tokens) {
    owned_drawing_path_group_tokens = std::move(tokens);
    drawing_path_group_tokens_for_pages = nullptr;
}
void DocxMaker::set_drawing_path_group_tokens_for_pages(const std::vector<std::vector<uint64_t>>* tokens) {
    drawing_path_group_tokens_for_pages = tokens;
}
// Borrowed like the lists above but with no owned list behind it: null means that no page has such
// groups.
void DocxMaker::set_drawing_groups_for_pages(
    const std::vector<std::vector<qeldocx::model::DrawingGroupProperties>>* groups) {
    drawing_groups_for_pages = groups;
}
void DocxMaker::set_drawing_group_tokens_for_pages(const std::vector<std::vector<uint64_t>>* tokens) {
    drawing_group_tokens_for_pages = tokens;
}
void DocxMaker::set_path_visual_images_for_pages(const std::vector<std::vector<ImageObject>>* images) {
    path_visual_images_for_pages = images;
}
void DocxMaker::set_vml_path_shapes_for_pages(std::vector<std::vector<qeldocx::model::VmlPathShapeProperties>> shapes) {
    vml_path_shapes_for_pages = std::move(shapes);
}
void DocxMaker::set_source_output_suppression_callback(std::function<bool(uint64_t)> callback) {
    suppression_callback = std::move(callback);
}
void DocxMaker::set_cancel_check(std::function<bool()> check) { cancel_check = std::move(check); }
void DocxMaker::set_word_body_emission_contracts(std::vector<WordBodyEmissionContract> contracts) {
    emission_contracts = std::move(contracts);
}

// A borrowed list wins over the owned one. The index is the page's position in the page list, not
// its page_index; a list shorter than the document gives null for the later pages, which then draw
// no path groups.
const std::vector<qeldocx::model::DrawingPathGroupProperties>* DocxMaker::page_drawing_path_groups() const {
    const auto* lists = drawing_path_groups_for_pages ? drawing_path_groups_for_pages : &owned_drawing_path_groups;
    if (current_page < 0 || static_cast<std::size_t>(current_page) >= lists->size()) return nullptr;
    return &(*lists)[static_cast<std::size_t>(current_page)];
}

// Lets page_access fill a page just before it is used. A failure sticks in page_access_failed
// until the next save, so later calls for existing pages fail too. Without a callback, or past the
// last page, there is nothing to open and the answer is true.
bool DocxMaker::open_page(std::size_t position) {
    if (!page_access || position >= pages.size()) return true;
    if (!page_access(position, pages[position])) page_access_failed = true;
    return !page_access_failed;
}

// ---- Save ----

bool DocxMaker::save(const std::string& path, const std::string& lang) {
    // With no pages the result is true although no file is written, so true alone does not prove
    // that the file exists.
    if (pages.empty()) return true;
    document.styleDomain.mode = qeldocx::model::DocStyleDomain::FromOps;
    language = lang.empty() ? std::string("en-US") : lang;
    document.setDefaultLanguage(language);
    if (overflow_punctuation) document.defaultParagraphStyle.overflowPunct = *overflow_punctuation;
    if (page_background) {
        std::string hex = utils::QELAlgorithm::color_to_hex_string(*page_background, false, false);
        // The background is stored without the leading '#', so "#FFEECC" becomes "FFEECC". An
        // empty string leaves the document's background unset.
        if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
        if (!hex.empty()) document.backgroundColor = hex;
    }
    collect_export_chain_numbering_states();

    // These records are keyed by node address. Entries left from an earlier run could match new
    // nodes made at the same addresses, so they go before the first page is built.
    output_tokens.clear();
    output_containers.clear();
    table_source_rects.clear();
    contract_violated = false;
    save_cancelled = false;
    picture_failed = false;
    page_access_failed = false;
    // Declared outside the loop so that the contract inspection receives one running counter over
    // all pages instead of starting again on each.
    int32_t relative_height_counter = 0x0F000000;
    std::set<int> checked_pages;

    // Pages that go before the package and cannot be asked for again (a retry needs them only
    // where emission contracts are checked) leave one by one, as soon as their part of the
    // document is made: later pages read only themselves and the pages after them, and the
    // heading levels, which are then taken from every page before the first goes.
    const bool release_each_page = release_pages_before_package && emission_contracts.empty();
    if (release_each_page) build_title_levels();
    // Blocks before this index hold sealed runs (or none to seal).
    std::size_t sealed_blocks = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Asked before each page, so a cancel takes effect between pages. save_cancelled lets the
        // caller tell this false from a failure.
        if (utils::page_step_cancelled(i, pages.size(), cancel_check)) {
            save_cancelled = true;
            return false;
        }
        // This is the position in the page list, used to look up the per-page drawing lists. It
        // may differ from the page_index that the page itself carries, which names bookmarks and
        // selects the contract.
        current_page = static_cast<int32_t>(i);
        if (!open_page(i)) return false;
        const std::size_t first = document.blocks.size();
        make_page(pages[i]);
        // An open_page that failed while the page was being made shows only in this flag, as
        // make_page returns nothing.
        if (page_access_failed) return false;
        const std::size_t end = document.blocks.size();
        // The check must come before the page's content is released and while its own blocks, from
        // first up to end, still hold their full runs.
        validate_word_body_emission_contract(pages[i].page_index, first, end, relative_height_counter, checked_pages);
        if (release_each_page) olvan::common::release_page_content(pages[i]);
        // A page may still finish the paragraph the page before it left open, never one before
        // that: the blocks made before this page keep only the XML of their runs from here on.
        if (seal_written_runs) qeldocx::serialize::sealBodyRuns(document, sealed_blocks, first);
        // If page 0 makes blocks 0 to 9, page 1 seals those ten and moves this mark to 10. The
        // blocks of the page just made wait for the next round, so the last page's are not sealed
        // in this loop.
        sealed_blocks = first;
    }
    // checked_pages holds only pages that had a contract, so three contracts with two pages
    // checked means that one was meant for a page that was not made.
    if (!emission_contracts.empty() && emission_contracts.size() != checked_pages.size()) {
        contract_violated = true;
    }
    if (contract_violated) return false;
    if (picture_failed) {
        log_error("Word document not written: a picture file could not be written. path={}", path);
        return false;
    }

    const Page& last = pages.back();
    // The last page gets no closing break from make_page, so its size and margins go into the
    // document's final section here. This reads them from the last page after its content may have
    // been released. flow_margins still belongs to that page, because make_page resets it at each
    // start, and it is applied second so that it can override the plain margins.
    if (!document.finalSectionSetup) document.finalSectionSetup = document.pageSetup;
    SectionPageSetup& final_setup = *document.finalSectionSetup;
    final_setup.sectionType = qeldocx::model::Continuous;
    apply_page_setup(final_setup, last);
    if (flow_margins) flow_margins->apply(final_setup);
    utils::report_work_status(utils::WorkPhase::kWritingPages, pages.size(), pages.size());
    // Swapping with an empty vector gives the memory back, which clear() would not do. From here
    // on the reference to the last page is invalid and the page count is 0, so both must be used
    // before this line.
    if (release_pages_before_package) std::vector<Page>().swap(pages);
    utils::report_work_status(utils::WorkPhase::kWritingDocument, 0, 0);

    // The main part goes out a block at a time into the picture folder, beside the pictures.
    qeldocx::opc::Package package;
    try {
        package = qeldocx::serialize::buildPackage(document, temp_path);
    } catch (const std::runtime_error& e) {
        // Only a std::runtime_error becomes a logged false; an exception of another kind passes on
        // to the caller.
        log_error("Word package not written. path={}, reason={}", path, e.what());
        return false;
    }
    std::string error;
    std::function<bool()> cancelled;
    if (cancel_check) {
        // Once cancelled, the answer stays true and cancel_check is not asked again, so a callback
        // that changes its mind cannot revive a half-stopped write.
        cancelled = [this] {
            if (!save_cancelled && cancel_check()) save_cancelled = true;
            return save_cancelled;
        };
    }
    const bool ok = qeldocx::opc::writeToDocx(package, path, 6, cancelled, &error);
    // A cancelled write also returns false but is not logged as an error.
    if (!ok && !save_cancelled) log_error("Word package not written. path={}, reason={}", path, error);
    return ok;
}

void DocxMaker::validate_word_body_emission_contract(int page, std::size_t first, std::size_t end, int32_t& counter,
                                                     std::set<int>& checked) {
    // Without contracts nothing is inspected. Otherwise each page is inspected before its contract
    // is looked up, so the counter is handed on for pages without one too. A node with no record
    // answers with token 0 or no value.
    if (emission_contracts.empty()) return;
    const WordBodyEmissionContract actual = inspect_word_body_emission_contract(
        document.blocks, first, end, page, counter,
        [this](const qeldocx::model::InlineNode* n) -> uint64_t {
            auto it = output_tokens.find(n);
            return it == output_tokens.end() ? 0 : it->second;
        },
        [this](const qeldocx::model::InlineNode* n) -> std::optional<SourceOutputContainer> {
            auto it = output_containers.find(n);
            if (it == output_containers.end()) return std::nullopt;
            return it->second;
        },
        [this](const qeldocx::model::Table* t) -> std::optional<SourceOutputRect> {
            auto it = table_source_rects.find(t);
            if (it == table_source_rects.end()) return std::nullopt;
            return it->second;
        });
    const WordBodyEmissionContract* expected = nullptr;
    for (const auto& c : emission_contracts) {
        if (c.page_number == page) {
            expected = &c;
            break;
        }
    }
    // A page without a contract passes unchecked. When several contracts name one page, the first
    // in the list is used.
    if (expected == nullptr) return;
    // insert reports false for a page number seen before, so two pages with the same page_index
    // break the contract even if both match it.
    if (!checked.insert(page).second) {
        contract_violated = true;
    } else if (!word_body_emission_contract_matches(*expected, actual)) {
        contract_violated = true;
    }
}

// ---- Page assembly ----

void DocxMaker::apply_page_setup(SectionPageSetup& setup, const Page& page) {
    // Word measures pages in twips, 20 to the point, so a width of 612 points becomes 12240. Page
    // numbering is left alone, so a restart set earlier on the same setup survives this call.
    setup.pageWidth = utils::points_to_twips(page.width);
    setup.pageHeight = utils::points_to_twips(page.height);
    setup.marginTop = utils::points_to_twips(page.margin_top);
    setup.marginRight = utils::points_to_twips(page.margin_right);
    setup.marginBottom = utils::points_to_twips(page.margin_bottom);
    setup.marginLeft = utils::points_to_twips(page.margin_left);
    setup.headerDistance = utils::points_to_twips(page.header_distance);
    setup.footerDistance = utils::points_to_twips(page.footer_distance);
    setup.textDirection = page.is_horizontal_text ? qeldocx::model::LrTb : qeldocx::model::TbRl;
}

// A section break has to sit in a paragraph. The smallest exact line height and no spacing keep
// such carrier paragraphs from pushing the page's content down.
qeldocx::model::ParagraphStyle collapsed_paragraph_style() {
    qeldocx::model::ParagraphStyle style;
    style.line = 1;
    style.lineRule = qeldocx::model::LineSpacingRule::Exact;
    style.spacingBefore = 0;
    style.spacingAfter = 0;
    return style;
}

Paragraph& DocxMaker::append_collapsed_paragraph() {
    Paragraph& p = document.appendParagraph();
    p.style = collapsed_paragraph_style();
    return p;
}

// Resets the page's state, opens its section, makes the body and then the floating objects, and
// only then adjusts frames and closes the section. The later steps look back at the blocks from
// first_block on, so new content has to be made before them.
void DocxMaker::make_page(const Page& page) {
    log_debug("Build DOCX page started. page={}", page.page_index);
    page_index = page.page_index;
    current_header = nullptr;
    current_footer = nullptr;
    header_object_index = -1;
    footer_object_index = -1;
    pending_marker_strike = false;
    flow_margins.reset();
    frame_paragraph_lines.clear();
    frame_paragraph_source_lines.clear();
    // The one-line frames a later piece may join are the page's own: a new page's anchor
    // paragraph may be made where a removed one of an earlier page was, and must not take that
    // page's frames (they may be gone).
    line_frames.clear();
    line_frames_anchor = nullptr;
    // A list chain's numbering per frame is the page's too: frames are made and dissolved page by
    // page, and a later page's frame made where a dissolved one was must start its own numbering.
    for (auto& chain : export_chain_numbering_states) chain.second.frame_num_ids.clear();
    page_bookmark_aliases.clear();
    for (const auto& [own, other] : page.bookmark_aliases) {
        // One destination may stand for several others, so the other names are collected in a list
        // under its own.
        page_bookmark_aliases[docx_bookmark_name(page.page_index, own.x, own.y)].push_back(
            docx_bookmark_name(page.page_index, other.x, other.y));
    }

    // The page's first section holds its anchor and start paragraphs and carries its header, footer
    // and any page-number restart. It starts a new page itself: a reader that lays headers and page
    // numbers out per page (LibreOffice among them) applies them only where a section begins a page,
    // so a continuous section opened by a page break would show the previous page's numbering.
    const std::size_t first_block = document.blocks.size();
    // The pointer is kept while many more blocks are appended, so a paragraph's address must not
    // change as the document grows. In Word's format a section's properties stand in its last
    // paragraph, so both collapsed paragraphs belong to the section that the break in the second
    // one describes.
    anchor_paragraph = &append_collapsed_paragraph();
    current_paragraph = &append_collapsed_paragraph();
    SectionBreak& start_break = current_paragraph->insertSectionBreak(document, qeldocx::model::NextPage);

    apply_page_number_restart(start_break);
    make_header_footer(page, start_break);
    apply_page_setup(start_break.setup, page);

    // Body sections.
    if (page.sections.size() == 1 && page.sections[0].column_count == 1 &&
        page.sections[0].export_mode == olvan::common::kSectionExportColumns) {
        // Cleared before and after a run of objects, so that nothing made outside the run finds
        // the paragraph it left behind.
        image_run_paragraph = nullptr;
        if (!page.sections[0].columns.empty()) {
            for (const PageObject& o : page.sections[0].columns[0].objects) make_page_object(o);
        }
        image_run_paragraph = nullptr;
    } else {
        for (const Section& section : page.sections) {
            // Skipped sections write nothing, flow sections write their objects one after another
            // with an optional break, and the remaining ones are laid out by make_multi_column.
            if (section.export_mode == olvan::common::kSectionExportSkip) continue;
            if (section.export_mode == olvan::common::kSectionExportFlow) {
                image_run_paragraph = nullptr;
                for (const PageObject& o : section.flow_objects) make_page_object(o);
                image_run_paragraph = nullptr;
                if (section.section_break_after) {
                    Paragraph& p = append_collapsed_paragraph();
                    SectionBreak& b = p.insertSectionBreak(document, qeldocx::model::Continuous);
                    apply_page_setup(b.setup, page);
                }
                continue;
            }
            make_multi_column(section.columns);
        }
    }

    for (const FatObject& fat : page.fat_objects) make_fat(fat);
    for (const ImageObject& image : page.images) {
        if (!image.is_annotation) make_image(&image, kContainerFloatingPageImage, nullptr, 0.0f);
    }
    if (path_visual_images_for_pages != nullptr && current_page >= 0 &&
        static_cast<std::size_t>(current_page) < path_visual_images_for_pages->size()) {
        for (const ImageObject& image : (*path_visual_images_for_pages)[static_cast<std::size_t>(current_page)]) {
            // The plain picture is the fallback when no drawing group could be made for it, so
            // each image takes one of the two routes. The annotation pass below works the same
            // way.
            if (!make_path_visual_drawing_group(&image)) make_image(&image, kContainerPathVisualImage, nullptr, 0.0f);
        }
    }
    if (drawing_groups_for_pages != nullptr && current_page >= 0 &&
        static_cast<std::size_t>(current_page) < drawing_groups_for_pages->size()) {
        make_drawing_groups((*drawing_groups_for_pages)[static_cast<std::size_t>(current_page)]);
    }
    if (const auto* groups = page_drawing_path_groups()) make_drawing_path_groups(*groups);
    if (current_page >= 0 && static_cast<std::size_t>(current_page) < vml_path_shapes_for_pages.size()) {
        make_vml_path_shapes(vml_path_shapes_for_pages[static_cast<std::size_t>(current_page)]);
    }
    // Annotation pictures were passed over in the first loop and come only now, after the page's
    // other pictures and drawings.
    for (const ImageObject& image : page.images) {
        if (image.is_annotation && !make_annotation_drawing_group(&image)) {
            make_image(&image, kContainerFloatingPageImage, nullptr, 0.0f);
        }
    }

    // Runs once all the page's objects exist and before the closing break, which is the last point
    // on this page where flow_margins is read.
    let_page_text_frames_flow(first_block, page);
    let_page_frames_leave_text_boxes(first_block, page);
    // A destination whose block wrote no bookmark (a rule drawn as a shape, a picture left out)
    // lands at the page's start, so that its links still reach the page.
    if (anchor_paragraph != nullptr) {
        for (const auto& point : page.bookmark_points)
            append_bookmark(*anchor_paragraph, docx_bookmark_name(page.page_index, point.x, point.y));
    }

    // Closing break of every page but the last; the next page's start section begins its page.
    const std::size_t position = static_cast<std::size_t>(std::max(current_page, 0));
    // Of three pages, those at positions 0 and 1 get a closing break and the third uses the final
    // section set up in save. The address test limits this to pages that are elements of the
    // maker's own list.
    if (position + 1 < pages.size() && &pages[position] == &page) {
        Paragraph& p = append_collapsed_paragraph();
        SectionBreak& b = p.insertSectionBreak(document, qeldocx::model::Continuous);
        apply_page_setup(b.setup, page);
        if (flow_margins) flow_margins->apply(b.setup);
    }
    previous_fat_member = nullptr;
}

void DocxMaker::apply_page_number_restart(SectionBreak& start_break) {
    // A series that began on an earlier page and goes on through this one already numbers it: a
    // short series of other numbers in the same band (section numbers in a running head) must not
    // restart the page count under it.
    for (const auto& series : page_number_series) {
        // The first candidate is taken as the start of its series. If one series covers pages 0 to
        // 9 and another begins on page 4, page 4 is found in the first and the function returns
        // without a restart.
        if (series.candidates.empty() || series.candidates.front().page_index >= current_page) continue;
        for (const auto& c : series.candidates) {
            if (c.page_index == current_page) return;
        }
    }
    for (const auto& series : page_number_series) {
        if (series.candidates.empty() || series.candidates.front().page_index != current_page) continue;
        const auto& match = series.candidates.front().match;
        const int f = static_cast<int>(match.format);
        // An unknown format or a value below 1 ends the search instead of trying the next series,
        // and the numbering simply runs on.
        if (f > 2 || f < 0) return;
        const int s = match.value;
        if (s <= 0) return;
        // Format 1 with value 4, for example, makes the page start at "iv".
        start_break.setup.pageNumberFormat = f == 0   ? qeldocx::model::Decimal
                                             : f == 1 ? qeldocx::model::LowerRoman
                                                      : qeldocx::model::UpperRoman;
        start_break.setup.pageNumberStart = s;
        return;
    }
}

void DocxMaker::make_header_footer(const Page& page, SectionBreak& start_break) {
    // Header and footer are looked up separately, so a page may share its header with one page and
    // its footer with another.
    const HFIndividualKey header_key{header_footer_content_key(kHeaderSeed, page.headers)};
    const HFIndividualKey footer_key{header_footer_content_key(kFooterSeed, page.footers)};

    // A key is only a first sort: the band it was filled from must match in full.
    Header* header = nullptr;
    if (auto it = headers_by_key.find(header_key); it != headers_by_key.end()) {
        for (const SharedHeader& shared : it->second) {
            if (header_footer_bands_equal(shared.band, page.headers)) {
                header = shared.header;
                break;
            }
        }
    }
    const bool new_header = header == nullptr;
    if (new_header) {
        // The maker owns the part through a unique_ptr, so the plain pointers kept in the lookup
        // lists stay good when this vector grows.
        owned_headers.push_back(std::make_unique<Header>());
        header = owned_headers.back().get();
    }
    Footer* footer = nullptr;
    if (auto it = footers_by_key.find(footer_key); it != footers_by_key.end()) {
        for (const SharedFooter& shared : it->second) {
            if (header_footer_bands_equal(shared.band, page.footers)) {
                footer = shared.footer;
                break;
            }
        }
    }
    const bool new_footer = footer == nullptr;
    if (new_footer) {
        owned_footers.push_back(std::make_unique<Footer>());
        footer = owned_footers.back().get();
    }

    // Registering comes before the content is made, so current_header and current_footer are
    // already set while the new parts are filled.
    std::tie(current_header, current_footer) =
        document.registerSectionForHeaderFooterReuse(start_break, header, footer);

    if (new_header) {
        make_header_content(header, page);
        // The band is stored beside its part because bands with different content can fall under
        // one key; the comparison above needs it to tell them apart. A reused part is already
        // filled and is not filled again.
        headers_by_key[header_key].push_back(SharedHeader{header, page.headers});
    }
    if (new_footer) {
        make_footer_content(footer, page);
        footers_by_key[footer_key].push_back(SharedFooter{footer, page.footers});
    }
}

}  // namespace quarnel::conversion::docx
