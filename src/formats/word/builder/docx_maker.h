#pragma once
// The Word document builder: one `DocxMaker` turns the finished pages of one output document
// into the Word document model and writes it as a .docx package.
//
//   DocxMaker maker;
//   maker.set_temp_path(folder);           // pictures are written there before packaging
//   maker.set_page_number_series(series);  // header and footer page numbers become PAGE fields
//   maker.set_pages(pages);                // taken over; `pages` becomes empty
//   bool written = maker.save(path, "en-US");
//
// Each page becomes: an anchor paragraph (holds the page's floating frames, pictures and
// drawings), a start paragraph whose continuous section break carries the page size, margins,
// header, footer and any page-number restart, the body (column sections end in their own
// breaks), and, except on the last page, a closing section break followed by a page break when
// the next page has the same size. The last page's body is ended by the document's final
// section.
//
// The builder's files: docx_maker.cpp (inputs, save, page assembly, shared headers and
// footers), docx_maker_header_footer.cpp (band content), docx_maker_columns.cpp (body blocks,
// column sections, floating frames), docx_maker_frames.cpp (text frames, rotated and vertical
// boxes, inline overlays), docx_maker_page_numbers.cpp (PAGE fields); the content
// writers (paragraph text, pictures, tables, lists, tables of contents) are in
// docx_maker_text*.cpp, docx_maker_images*.cpp, docx_maker_tables*.cpp, docx_maker_lists*.cpp
// and docx_maker_toc*.cpp.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "composition/page_number_types.h"
#include "composition/text_flow.h"
#include "formats/word/builder/word_output_records.h"
#include "formats/word/flow/page_layout_word_flow.h"
#include "formats/word/package/docx_model.h"
#include "model/page.h"

namespace quarnel::conversion::docx {

// The page-number series of the headers and footers, found by the neutral detector.
using core::FooterPageNumCandidate;
using core::PageNumMatchKind;
using core::PageNumSeries;
using core::PageNumValueFormat;

// Content key of a header or footer band.
struct HFIndividualKey {
    uint64_t value = 0;
    bool operator==(const HFIndividualKey& other) const { return value == other.value; }
};
struct HFIndividualKeyHash {
    std::size_t operator()(const HFIndividualKey& key) const { return static_cast<std::size_t>(key.value); }
};

// The content key of a band: its objects in order, every field the band writers read (text
// with its characters, styles and boxes; a picture's size and whole pixel content).
uint64_t header_footer_content_key(uint64_t seed, const std::vector<olvan::common::PageObject>& objects);
// True when the two bands write the same header or footer: the same objects with the same
// text, characters, styles, boxes and picture pixels (compared in full, not sampled).
bool header_footer_bands_equal(const std::vector<olvan::common::PageObject>& a,
                               const std::vector<olvan::common::PageObject>& b);

// A frame or content box: the two validity rules of the builder.
bool docx_rect_frame_valid(const olvan::common::Rect& r);    // corners not above or left of -50
bool docx_rect_content_valid(const olvan::common::Rect& r);  // corners not above or left of -1

// The style of structural paragraphs: space before and after 0, exact 1-twip lines.
qeldocx::model::ParagraphStyle collapsed_paragraph_style();

qeldocx::model::RectEmu docx_rect_emu(const olvan::common::Rect& r);

// Predicates of the text-frame decisions (shared with the Word format's output predictions).
bool docx_text_uses_vertical_text_frame(const olvan::common::TextObject& text);
bool docx_text_uses_main_text_frame(const olvan::common::TextObject& text);
std::optional<uint32_t> docx_text_anchor_relative_height(const olvan::common::TextObject& text);
std::optional<uint32_t> docx_fat_text_anchor_relative_height(const olvan::common::FatObject& fat);
bool docx_inline_overlay_emits_text_frame(const olvan::common::TextInlineOverlay& overlay);
bool docx_text_span_emits_inline_image(const olvan::common::TextSpan& span, const olvan::common::TextObject& text);
// Geometry of the floating frame the builder writes for a text block of a frame of several
// objects (shared with the Word format's anchor predictions, so that both give the same box).
// The box before its text is counted: the block's frame box (its own text box when that is not
// a content box), turned for a turned block, widened by the slack of centred, right-aligned,
// wrapping and single left-aligned upright lines (these on their right only).
qeldocx::model::RectEmu docx_floating_text_frame_box(const olvan::common::TextObject& text, bool line_breaks);
// The Word rotation of that frame (60000ths of a degree), none for a block without an angle;
// a frame with a rotation, even of 0, keeps its box and does not grow.
std::optional<int32_t> docx_floating_text_frame_rotation(const olvan::common::TextObject& text);
// Height in points a frame paragraph of style `style` written from `text` takes.
double docx_frame_paragraph_height(const qeldocx::model::ParagraphStyle& style, const olvan::common::TextObject& text);
// A frame's box grown to hold `need` points of paragraphs: its bottom moves down, never up.
void docx_grow_frame_box(qeldocx::model::RectEmu& box, double need);
// Height in points `text` takes as a paragraph of a floating frame on `page`, styled as the
// builder styles it.
double docx_frame_text_height(const olvan::common::Page& page, const olvan::common::TextObject& text);
// The box of the floating frame of a list in a frame of several objects.
qeldocx::model::RectEmu docx_framed_list_box(const olvan::common::ListObject& list);
// Height in points the paragraphs of a numbered list take in a text frame: each written item
// and the blocks detached from it, styled as the builder styles them. `exact` turns false where
// a line has no sized text, whose height then rests on the marker's run style.
double docx_framed_list_height(const olvan::common::ListObject& list, bool& exact);
// Word rotation of a block's frame in degrees (0..359) from the block's angle in radians,
// taken modulo a full turn (a negative angle turns too); 0 for 0 and for angles that are not
// finite.
float docx_text_rotation_degrees(float angle);

// The next picture-file name of this thread: `temp_path` + "image_" + page position + "_" +
// counter + ".png" (more than three channels) or ".jpg". The counter is one per thread and
// never reset.
std::string next_docx_picture_file_path(const std::string& temp_path, int page_position, int channels);

// Bookmark name of a link destination on page `page_index` (1-based): "_bookmark_<page - 1>_<x>_<y>",
// the coordinates in the shortest form of at most six significant digits, as internal links name it.
std::string docx_bookmark_name(int32_t page_index, float x, float y);
// docx_exact_line_spacing_usable: formats/word/flow/page_layout_word_flow.h.
using quarnel::core::docx_exact_line_spacing_usable;
// Lenient conversions for page text: malformed UTF-8 reads as U+FFFD, code points that UTF-8 cannot
// hold are left out.
std::wstring docx_wide_text(const std::string& text);
std::string docx_utf8_text(const std::wstring& text);
// The text of a span as written: control characters other than tab, line feed and carriage return
// removed.
std::string get_span_text_for_docx_export(const olvan::common::TextSpan& span, bool unused = false);

// Pictures on tables and picture stacking (docx_maker_images.cpp).
bool should_emit_docx_table_image_in_cell(const olvan::common::TableObject& table,
                                          const olvan::common::ImageObject& image, std::size_t cell);
bool docx_table_image_needs_residual_emission(const olvan::common::TableObject& table,
                                              const olvan::common::ImageObject& image);
olvan::common::ImageWrapType decide_residual_table_image_wrap(const olvan::common::TableObject& table,
                                                              const olvan::common::ImageObject& image);
uint8_t docx_image_layer_plane(olvan::common::ImageWrapType wrap, SourceOutputPlacement placement);
int32_t docx_image_relative_height(const olvan::common::ImageObject& image);
bool is_page_rectangle_path(const qeldocx::model::DrawingPathGeometry& path, int64_t width, int64_t height);

// The width scale (percent) at which a run of spaced leader dots ('. . . .') keeps its source's
// dot pitch, to be written with no spacing; zero when the run is no such leader or its measure is
// unknown (docx_maker_toc.cpp). Contents entries and lines of an index share it.
int leader_dots_pitch_scale(const olvan::common::TextSpan& span, const std::string& text);

// Which span styles each part of a table-of-contents title (docx_maker_toc.cpp).
struct CatalogueTitleStylePart {
    std::size_t part = 0;
    std::size_t span = 0;
};
std::vector<CatalogueTitleStylePart> map_catalogue_title_style_parts(const std::vector<std::wstring>& parts,
                                                                     const std::vector<olvan::common::TextSpan>& spans);

class DocxMaker {
public:
    DocxMaker();
    ~DocxMaker();
    DocxMaker(const DocxMaker&) = delete;
    DocxMaker& operator=(const DocxMaker&) = delete;

    // ---- Inputs ----
    void set_pages(std::vector<olvan::common::Page>& pages);
    void add_page(const olvan::common::Page& page);
    std::vector<olvan::common::Page> take_pages();
    // When set, `save` lets the pages go once every page's Word content is built and checked,
    // before the package is serialised: a long document then never holds its pages beside the
    // package's XML. take_pages gives nothing after such a save.
    void set_release_pages_before_package(bool release) { release_pages_before_package = release; }
    // Called with a page's position and the page before the page is read (its glyphs may wait
    // elsewhere until then); false fails the save.
    void set_page_access(std::function<bool(std::size_t, olvan::common::Page&)> access) {
        page_access = std::move(access);
    }
    // Called around a read of the runs (not the glyphs) of page `position` before the page is
    // asked for: with true it puts the page's runs back and says whether it did; with false (only
    // after a true) they wait again.
    void set_page_runs_access(std::function<bool(std::size_t, olvan::common::Page&, bool)> access) {
        page_runs_access = std::move(access);
    }
    void set_page_number_series(std::vector<PageNumSeries> series);
    void set_temp_path(const std::string& path);
    void set_drawing_path_groups_for_pages(std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>> groups);
    void set_drawing_path_groups_for_pages(
        const std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>>* groups);
    void set_drawing_path_group_tokens_for_pages(std::vector<std::vector<uint64_t>> tokens);
    void set_drawing_path_group_tokens_for_pages(const std::vector<std::vector<uint64_t>>* tokens);
    void set_drawing_groups_for_pages(const std::vector<std::vector<qeldocx::model::DrawingGroupProperties>>* groups);
    void set_drawing_group_tokens_for_pages(const std::vector<std::vector<uint64_t>>* tokens);
    void set_path_visual_images_for_pages(const std::vector<std::vector<olvan::common::ImageObject>>* images);
    void set_vml_path_shapes_for_pages(std::vector<std::vector<qeldocx::model::VmlPathShapeProperties>> shapes);
    void set_source_output_suppression_callback(std::function<bool(uint64_t)> callback);
    void set_word_body_emission_contracts(std::vector<WordBodyEmissionContract> contracts);
    // Asked between pages and before each package entry; a true answer stops the save, which
    // then writes nothing (`is_cancelled`).
    void set_cancel_check(std::function<bool()> check);

    // Writes the document to `path` (language "en-US" when empty). True when written, and when
    // there are no pages (nothing is written then); false when a page broke its emission
    // contract (`contract_violated`, nothing written) or the package could not be written.
    bool save(const std::string& path, const std::string& language);
    // Appends one page to the document.
    void make_page(const olvan::common::Page& page);

    const qeldocx::model::Doc& get_document() const { return document; }
    qeldocx::model::Doc& get_document() { return document; }
    bool is_contract_violated() const { return contract_violated; }
    bool is_cancelled() const { return save_cancelled; }

    std::optional<olvan::common::Color> page_background;
    std::optional<bool> overflow_punctuation;
    // Frames may be written as framed paragraphs (see `let_page_frames_leave_text_boxes`).
    bool framed_paragraphs = false;
    // Frames at heights where no line of the body flow stands may be written as framed paragraphs
    // (see `let_page_frames_leave_text_boxes`).
    bool framed_margin_lines = false;
    // Frames may be written as paragraphs of the body flow (see `let_page_text_frames_flow`).
    bool flow_text_frames = false;
    // The runs of the paragraphs of the pages before the one being made keep only their XML
    // (qeldocx::serialize::sealBodyRuns).
    bool seal_written_runs = false;
    // Counts, by the reason, the frames `let_page_text_frames_flow` leaves in place (not owned).
    std::map<std::string, std::size_t>* frame_flow_refusals = nullptr;
    // Path drawings are written as VML shapes where VML shows them as they are.
    bool vml_path_drawings = false;

    // ---- Page assembly (docx_maker.cpp) ----
    void validate_word_body_emission_contract(int page_index, std::size_t first, std::size_t end,
                                              int32_t& relative_height_counter, std::set<int>& checked_pages);
    // The page setup of `page` into a section break's setup (size, margins, distances, text
    // direction); the other fields keep what the break has.
    static void apply_page_setup(qeldocx::model::SectionPageSetup& setup, const olvan::common::Page& page);
    // A collapsed paragraph appended to the body: space before and after 0, exact 1-twip lines.
    qeldocx::model::Paragraph& append_collapsed_paragraph();
    void apply_page_number_restart(qeldocx::model::SectionBreak& start_break);
    void make_header_footer(const olvan::common::Page& page, qeldocx::model::SectionBreak& start_break);

    // ---- Header and footer content (docx_maker.cpp) ----
    void make_header_content(qeldocx::model::Header* header, const olvan::common::Page& page);
    void make_footer_content(qeldocx::model::Footer* footer, const olvan::common::Page& page);
    void make_headerfooter_image(qeldocx::model::Paragraph& paragraph, const olvan::common::ImageObject& image,
                                 qeldocx::model::Header* header, qeldocx::model::Footer* footer);

    // ---- Columns and floating frames (docx_maker.cpp) ----
    void make_page_object(const olvan::common::PageObject& object);
    void make_multi_column(const std::vector<olvan::common::Column>& columns);
    static void set_page_columns_custom_twips(qeldocx::model::SectionBreak& section, const std::vector<int>& widths,
                                              const std::vector<int>& spaces);
    void make_fat(const olvan::common::FatObject& fat);
    void make_single_column_fat(const olvan::common::FatObject& fat);

    // ---- Text frames, rotated boxes and inline overlays (docx_maker_frames.cpp) ----
    qeldocx::model::TextFrame* append_text_frame(qeldocx::model::Paragraph& paragraph,
                                                 const qeldocx::model::RectEmu& rect, bool zero_position,
                                                 std::string fill, std::string line, bool vertical);
    // Frames of the page's body, the blocks from `first_block` on, that show nothing are left
    // out. The others may be framed paragraphs where nothing drawn in front of text (a drawing
    // not set behind text, of a group one of its shapes, a frame with a fill, outline or table)
    // and no header or footer block of the page overlaps them (a framed paragraph has no place
    // among the drawings stacked in front of text) and no line of the body flow stands beside
    // them (Word would move it below them):
    // with `framed_paragraphs`, on pages whose body flow shows no text; with
    // `framed_margin_lines`, where no line of the flow stands at their height, as the fixed
    // heights of the flow's paragraphs place its lines from the top margin (above its first
    // line, between its paragraphs, below the bottom margin).
    void let_page_frames_leave_text_boxes(std::size_t first_block, const olvan::common::Page& page);
    // With `flow_text_frames`, on a page whose body, the blocks from `first_block` on, holds only
    // its anchor and start paragraphs: the text frames of the anchor paragraph that stand one
    // below the other down the page, each holding plain left-set paragraphs of exact line spacing
    // whose lines do not wrap, with nothing drawn in front of them, inside the body's area, leave
    // their frames and become paragraphs of the body flow. Each paragraph's space before is its
    // distance from the end of the one before it and its indents put its text where the frame
    // put it, so every line stays in place.
    void let_page_text_frames_flow(std::size_t first_block, const olvan::common::Page& page);
    // Frames of one-line pieces (`others`, in reading order) beside lines the flow took
    // (`flowed`) join those lines after tabs at their own places; the frames that joined go to
    // `gone` and leave `hosts`. With `lone_rows` the rows are instead the lines kept in frames of
    // their own, each the leftmost on its baseline, and the pieces join its frame.
    // Frames kept beside the flow (`kept`, the frames it could have taken) that stand one below
    // the other in a column go into one frame; the frames that went go to `gone` and leave `hosts`.
    void stack_frames_beside_flow(
        std::vector<qeldocx::model::TextFrame*> kept, std::vector<const qeldocx::model::InlineNode*>& gone,
        std::unordered_map<const qeldocx::model::InlineNode*, std::size_t>& hosts,
        const std::vector<std::pair<const qeldocx::model::InlineNode*, qeldocx::model::RectEmu>>& fronts);
    void join_pieces_into_flow_rows(
        const std::vector<qeldocx::model::TextFrame*>& others,
        std::vector<std::unique_ptr<qeldocx::model::BlockNode>>& flowed,
        std::vector<const qeldocx::model::InlineNode*>& gone,
        std::unordered_map<const qeldocx::model::InlineNode*, std::size_t>& hosts,
        const std::vector<std::pair<const qeldocx::model::InlineNode*, qeldocx::model::RectEmu>>& fronts,
        int32_t margin_left, double page_width_emu, bool lone_rows = false);
    // The frame path of a body text block (rotated or vertical text).
    void make_text_frame(const olvan::common::TextObject* text, bool line_breaks);
    // A text block of a floating frame.
    void make_text(const olvan::common::FatObject& fat, const olvan::common::TextObject* text, bool line_breaks);
    // Lets the frame just made for `text` join the frame of the block right above it; returns the
    // frame it joined (the frame made for it is gone then), else null.
    qeldocx::model::TextFrame* stack_fat_text_frame(qeldocx::model::TextFrame& frame,
                                                    const olvan::common::TextObject& text);
    // Lets the frame just made for the one-line `text` join an earlier frame of the page that holds
    // another piece of the same line (same turn, same line box): the pieces become one paragraph,
    // each after a tab stop at its own offset. Returns whether it joined (the frame is gone then).
    bool join_text_frame_on_line(qeldocx::model::TextFrame& frame, const olvan::common::TextObject& text);
    // Keeps the one-line paragraph of `frame` as one that later pieces of its line may join: in
    // the frame itself, or in `stacked_into` when its paragraph moved there (the last block).
    void remember_line_frame(qeldocx::model::TextFrame& frame, const olvan::common::TextObject& text,
                             qeldocx::model::TextFrame* stacked_into);
    // Whether the page's anchors were promised to a drawing group's contract: its blocks keep a
    // frame each then.
    bool page_frames_promised() const;
    // Whether a picture or drawing of the current page that stands in front of the text meets `box`.
    bool front_drawing_meets(const qeldocx::model::RectEmu& box) const;
    // Whether an upright box lies wholly in the current page's top or bottom margin.
    bool in_page_margin(const qeldocx::model::RectEmu& box) const;
    void emit_text_inline_overlays(qeldocx::model::Paragraph& paragraph, const olvan::common::TextSpan& span,
                                   const olvan::common::TextObject& text);
    // A paragraph written into a text frame keeps its lines inside the frame: a negative right
    // indent (room the flow gives a line against early wrapping) would justify and wrap the lines
    // past the frame's right edge, where the reader clips them.
    static void keep_paragraph_within_frame(qeldocx::model::ParagraphStyle& style);
    // Counts a paragraph written into `frame` from `text` and makes the frame at least as tall as
    // all paragraphs counted for it so far need, so their last lines are not cut.
    void fit_frame_to_paragraph(qeldocx::model::TextFrame& frame, const qeldocx::model::ParagraphStyle& style,
                                const olvan::common::TextObject& text);

    // ---- Page-number fields (docx_maker_page_numbers.cpp) ----
    // The candidate of the band object being written, or null: header (`in_header`) or footer.
    const FooterPageNumCandidate* find_page_number_candidate(bool header) const;
    bool emit_page_number_field(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text,
                                const FooterPageNumCandidate& candidate);

    // ---- Content writers, called from page assembly and frames ----
    // Defined by the content files (docx_maker_text*, _images*, _tables*, _lists*, _toc*).
    void make_text(const olvan::common::TextObject* text, bool line_breaks);
    void make_image(const olvan::common::ImageObject* image, SourceOutputContainer container,
                    qeldocx::model::Paragraph* paragraph, float baseline_shift);
    void make_table(olvan::common::TableObject* table);
    void make_table(const olvan::common::FatObject& fat, olvan::common::TableObject* table);
    void make_list(olvan::common::ListObject* list);
    void make_list(const olvan::common::FatObject& fat, olvan::common::ListObject* list);
    void make_catalogue(olvan::common::CatalogueObject* catalogue);
    void make_catalogue(const olvan::common::FatObject& fat, olvan::common::CatalogueObject* catalogue);
    bool make_path_visual_drawing_group(const olvan::common::ImageObject* image);
    bool make_annotation_drawing_group(const olvan::common::ImageObject* image);
    void make_drawing_groups(const std::vector<qeldocx::model::DrawingGroupProperties>& groups);
    void make_drawing_path_groups(const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups);
    void make_vml_path_shapes(const std::vector<qeldocx::model::VmlPathShapeProperties>& shapes);
    void collect_export_chain_numbering_states();
    // Paragraph properties of a text block.
    static void set_paragraph_style(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text);
    // Paragraph properties of a text block written into a floating frame on `page`: those of a
    // body block, kept within the frame, at a caption's exact pitch where it is one.
    static void set_frame_paragraph_style(qeldocx::model::Paragraph& paragraph, const olvan::common::Page& page,
                                          const olvan::common::TextObject& text);
    // The runs of a text block (body and frames); the last two flags are not read.
    void set_paragraph_text(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text,
                            bool line_breaks, bool = false, bool = false);
    // Header and footer variants: a page-number candidate of the band object becomes a PAGE
    // field instead of the text.
    void set_paragraph_text(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text,
                            bool line_breaks, qeldocx::model::Header* header);
    void set_paragraph_text(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text,
                            bool line_breaks, qeldocx::model::Footer* footer);
    // Run properties of one span (the PAGE field's literal runs use it too).
    void set_text_style(qeldocx::model::Text& run, const olvan::common::Style& style, int scale, int spacing,
                        int unused, bool tracking, bool latin_only, bool resolve_tracking, float run_width);
    // Line height (points) of a caption-like block under a floating figure; 0 for none.
    float caption_line_height(const olvan::common::TextObject& text) const;
    static float caption_line_height(const olvan::common::Page& page, const olvan::common::TextObject& text);

    // ======================================================================================
    // BEGIN content writers' members (paragraph text and run styles, pictures, tables and row
    // heights, lists and numbering chains, tables of contents, bookmarks, text language).
    // Declarations of the content files go here and only here.

    // A numbering definition being registered: id, type ("bullet" or "multilevel") and levels.
    struct NumberingStyle {
        int32_t num_id = -1;
        std::string type;
        std::vector<olvan::common::ListLevelStyle> levels;
    };
    // One chain of lists that continue one another across pages, columns and frames.
    struct ExportChainNumberingState {
        int32_t num_id = -1;
        std::string type;
        std::vector<olvan::common::ListLevelStyle> levels;
        std::vector<int32_t> first_starts;
        int32_t body_num_id = 0;
        std::map<const qeldocx::model::TextFrame*, int32_t> frame_num_ids;
    };

    // Text (docx_maker_text.cpp).
    void write_lines(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text, bool line_breaks,
                     bool band);
    void flush_hyperlink_span(const std::vector<olvan::common::TextSpan>& group, qeldocx::model::Hyperlink& hyperlink);
    bool validate_resolved_font_plan(const olvan::common::TextSpan& span);
    // Writes a bookmark of `name` into the paragraph; false (nothing written) when a bookmark of
    // that name exists already: Word needs bookmark names to be unique.
    bool append_bookmark(qeldocx::model::Paragraph& paragraph, const std::string& name);
    // The bookmark of a block that a link destination falls on, and the heading style a table of
    // contents gave that bookmark (body paragraphs and the text blocks of floating frames).
    void write_text_bookmark(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text);
    // Gives the paragraph the heading style of the table-of-contents level that names `name`.
    void apply_bookmark_heading(qeldocx::model::Paragraph& paragraph, const std::string& name);
    // A title block the layout found gets the heading style of its level (sizes ranked over the
    // document), unless a table of contents gave it one already.
    void apply_title_heading(qeldocx::model::Paragraph& paragraph, const olvan::common::TextObject& text);

    // Tables (docx_maker_tables.cpp).
    void make_table_by_simple_table_object(qeldocx::model::Table& target, olvan::common::TableObject* table);

    // Lists and numbering chains (docx_maker_lists.cpp).
    void collect_export_chain_numbering_states(const std::vector<olvan::common::PageObject>& objects);
    int32_t ensure_list_numbering_id(olvan::common::ListObject* list, qeldocx::model::TextFrame* frame);
    void make_list_by_list_object(int32_t num_id, olvan::common::ListObject* list, qeldocx::model::TextFrame* frame);
    // A numbered paragraph in a text frame: its indents put the label where the item's marker
    // stands and the body where the item's text starts, both inside the frame. The label of a
    // level aligned right (or centred) ends (or is centred) where the hanging indent begins.
    static void place_label_in_frame(qeldocx::model::Paragraph& paragraph, const qeldocx::model::TextFrame& frame,
                                     const olvan::common::ListObject& list, std::size_t item,
                                     const olvan::common::TextObject& body,
                                     olvan::common::AlignmentType marker_alignment = olvan::common::kAlignLeft);
    // Registers `style` as a new numbering definition; its new id (also in `style.num_id`), or -1.
    int32_t register_numbering(NumberingStyle& style, qeldocx::model::TextFrame* frame);
    // The style of the printed marker of item `item` (its first visible character's span).
    static std::optional<olvan::common::Style> find_prefix_style_for_item(const olvan::common::ListObject& list,
                                                                          std::size_t item);
    // The list's numbering with `marker_colors_vary` set on levels whose markers change colour.
    static NumberingStyle build_refreshed_list_numbering_style(const olvan::common::ListObject& list);
    // Start values per level from the list's first usable item (empty when none).
    static std::vector<int32_t> resolve_list_first_numbering_starts(const olvan::common::ListObject& list,
                                                                    const NumberingStyle& style);

    // Tables of contents (docx_maker_toc.cpp).
    void apply_catalogue_level_styles(const olvan::common::CatalogueObject& catalogue);
    bool write_title_at_its_stops(qeldocx::model::MenuParagraph& entry, const olvan::common::TextObject& text);
    bool append_catalogue_ordered_title(qeldocx::model::MenuParagraph& entry,
                                        const olvan::common::CatalogueObject::CatalogueBody& line, int line_count);
    void write_catalogue_entries(olvan::common::CatalogueObject& catalogue, qeldocx::model::TableOfContentSDT* sdt,
                                 qeldocx::model::TextFrame* frame);
    // Entries that carry no link of their own are linked to the heading they name: the first block
    // of the entry's page (else of a later page) whose text, numbering aside, is the entry's title
    // becomes a bookmark target. Returns the number of entries linked.
    int link_catalogue_entries_to_headings(olvan::common::CatalogueObject& catalogue);

    std::map<std::string, int32_t> bookmark_heading_levels;
    std::set<int32_t> toc_levels_seen;
    std::set<std::string> written_bookmark_names;
    // The page's bookmark names that other destinations share a place with, and those names
    // (`Page::bookmark_aliases`): written beside the name wherever it is written.
    std::map<std::string, std::vector<std::string>> page_bookmark_aliases;
    std::map<int32_t, ExportChainNumberingState> export_chain_numbering_states;
    // What a numbering instance has counted so far, as a reader counts it: per level its start,
    // the last number it gave, whether a paragraph of the level came since the level last
    // restarted, and whether the level was only shown as the parent part of a deeper number.
    // `known` goes off once a paragraph whose printed number is not followed here used it.
    struct NumberingCount {
        std::vector<int32_t> start, value;
        std::vector<char> used, shown;
        bool known = true;
    };
    std::map<int32_t, NumberingCount> numbering_counts;
    // END content writers' members
    // ======================================================================================

    // ---- State (members read and written across the builder's files) ----
    int32_t current_page = 0;
    int32_t bookmark_id_counter = 0;
    int32_t page_index = 0;
    std::string temp_path;
    bool release_pages_before_package = false;
    std::function<bool(std::size_t, olvan::common::Page&)> page_access;
    std::function<bool(std::size_t, olvan::common::Page&, bool)> page_runs_access;
    bool page_access_failed = false;
    // Asks for page `position` (see set_page_access); false, and the save fails, when it cannot be had.
    bool open_page(std::size_t position);
    std::string language;
    const olvan::common::PageObject* previous_fat_member = nullptr;
    qeldocx::model::Paragraph* current_paragraph = nullptr;
    qeldocx::model::Paragraph* anchor_paragraph = nullptr;
    qeldocx::model::Paragraph* image_run_paragraph = nullptr;
    // Width in twips of the column of a multi-column section being written; 0 outside one.
    int32_t column_width_twips = 0;
    qeldocx::model::Paragraph* header_paragraph = nullptr;
    qeldocx::model::Paragraph* footer_paragraph = nullptr;
    qeldocx::model::TextFrame* current_text_frame = nullptr;
    // The frames that blocks of a page-layout frame stack into: each with where its last
    // paragraph ends in Word (EMU from the page top) and that paragraph's own box; see
    // stack_fat_text_frame.
    struct StackedTextFrame {
        qeldocx::model::TextFrame* frame = nullptr;
        int64_t bottom_emu = 0;
        qeldocx::model::RectEmu last;
        std::size_t run = 0;     // the run of the frame's texts it belongs to (see make_fat)
        std::size_t column = 0;  // the reading column of the last block it took (see make_fat)
    };
    std::vector<StackedTextFrame> stacked_frames;
    // The margins and band distances (twips) of the page being written when its body flow set
    // them (let_page_text_frames_flow); its closing section break takes them too.
    struct FlowMargins {
        int32_t top = 0, bottom = 0, header = 0, footer = 0;
        void apply(qeldocx::model::SectionPageSetup& setup) const {
            setup.marginTop = top;
            setup.marginBottom = bottom;
            setup.headerDistance = header;
            setup.footerDistance = footer;
        }
    };
    std::optional<FlowMargins> flow_margins;
    // Where the current page's body flow starts (twips; see let_page_text_frames_flow).
    int32_t flow_start(const FlowMargins& margins, const olvan::common::Page& page) const;
    // The source lines of each paragraph written into a frame of its own on the page (the lines
    // a reader's wrapping makes of it); let_page_text_frames_flow places wrapped paragraphs by it.
    std::unordered_map<const qeldocx::model::Paragraph*, std::size_t> frame_paragraph_lines;
    // Each one-line paragraph written into an upright frame of its own on the page: its source
    // baseline (points) and where its text starts and ends across the page (EMU).
    struct FrameSourceLine {
        double baseline = 0.0;
        double start = 0.0, end = 0.0;
    };
    std::unordered_map<const qeldocx::model::Paragraph*, FrameSourceLine> frame_paragraph_source_lines;
    // Drops what the two tables above know of the paragraphs a frame still holds, before the
    // frame goes: a paragraph made later may take the address of one destroyed, and must not
    // take its lines.
    void forget_frame_paragraphs(const qeldocx::model::TextFrame& frame);
    void forget_frame_paragraph(const qeldocx::model::Paragraph* paragraph);
    // The one-line frames of the page's anchor paragraph that later pieces of their line may join
    // (join_text_frame_on_line): each with its line's direction and where its text runs along it.
    struct LineTextFrame {
        qeldocx::model::TextFrame* frame = nullptr;
        const qeldocx::model::Paragraph* paragraph = nullptr;  // the line's paragraph in `frame`
        double start = 0.0;  // EMU along the line: where the line's text starts and ends
        double end = 0.0;
        std::optional<double> baseline;  // the source line's baseline across the line, points
        double top = 0.0;                // EMU across the line: its line box
        double height = 0.0;
        double size = 0.0;  // font size of the line's first run, points
        // The pieces joined on the line, along it: where each one's text runs, and the node that
        // starts it in the paragraph (its tab; none for the first).
        struct Piece {
            double start = 0.0;
            double end = 0.0;
            const qeldocx::model::InlineNode* first = nullptr;
        };
        std::vector<Piece> pieces;
    };
    std::vector<LineTextFrame> line_frames;
    const qeldocx::model::Paragraph* line_frames_anchor = nullptr;
    std::size_t stacking_run = 0;
    std::size_t stacking_column = 0;  // the reading column of the block being written
    // Height (points) the paragraphs written into each text frame need (fit_frame_to_paragraph).
    std::unordered_map<const qeldocx::model::TextFrame*, double> frame_content_heights;
    bool pending_marker_strike = false;
    bool fat_frame_fresh = false;
    qeldocx::model::Doc document;
    qeldocx::model::Header* current_header = nullptr;
    qeldocx::model::Footer* current_footer = nullptr;
    std::vector<olvan::common::Page> pages;
    // Heading levels of the title blocks of `pages`, made when first asked and again when pages
    // were added since.
    std::unique_ptr<quarnel::conversion::text::HeadingLevels> title_levels;
    std::size_t title_levels_pages = 0;
    // Makes `title_levels` from every page's title blocks (their runs taken back for the read).
    void build_title_levels();

    const std::vector<std::vector<qeldocx::model::DrawingGroupProperties>>* drawing_groups_for_pages = nullptr;
    const std::vector<std::vector<uint64_t>>* drawing_group_tokens_for_pages = nullptr;
    const std::vector<std::vector<olvan::common::ImageObject>>* path_visual_images_for_pages = nullptr;
    std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>> owned_drawing_path_groups;
    std::vector<std::vector<uint64_t>> owned_drawing_path_group_tokens;
    const std::vector<std::vector<qeldocx::model::DrawingPathGroupProperties>>* drawing_path_groups_for_pages = nullptr;
    const std::vector<std::vector<uint64_t>>* drawing_path_group_tokens_for_pages = nullptr;
    std::vector<std::vector<qeldocx::model::VmlPathShapeProperties>> vml_path_shapes_for_pages;
    std::function<bool(uint64_t)> suppression_callback;
    std::vector<WordBodyEmissionContract> emission_contracts;

    std::unordered_map<const qeldocx::model::InlineNode*, uint64_t> output_tokens;
    std::unordered_map<const qeldocx::model::InlineNode*, SourceOutputContainer> output_containers;
    std::unordered_map<const qeldocx::model::Table*, SourceOutputRect> table_source_rects;
    bool contract_violated = false;
    std::function<bool()> cancel_check;
    bool save_cancelled = false;
    // A picture with pixels and a box whose file could not be written (a full disk): the save
    // fails rather than leave the picture out.
    bool picture_failed = false;
    // Writes a picture's file; false when the picture has nothing to write (it is left out) or
    // the write failed (then `picture_failed` is set and logged).
    bool write_picture_file(const olvan::common::ImageObject& image, const std::string& path);

    std::vector<PageNumSeries> page_number_series;
    int32_t header_object_index = -1;
    int32_t footer_object_index = -1;

    // Shared headers and footers: by content key, each with the band it was filled from, so
    // that two bands whose keys collide are still told apart by their content.
    struct SharedHeader {
        qeldocx::model::Header* header = nullptr;
        std::vector<olvan::common::PageObject> band;
    };
    struct SharedFooter {
        qeldocx::model::Footer* footer = nullptr;
        std::vector<olvan::common::PageObject> band;
    };
    std::unordered_map<HFIndividualKey, std::vector<SharedHeader>, HFIndividualKeyHash> headers_by_key;
    std::unordered_map<HFIndividualKey, std::vector<SharedFooter>, HFIndividualKeyHash> footers_by_key;
    std::vector<std::unique_ptr<qeldocx::model::Header>> owned_headers;
    std::vector<std::unique_ptr<qeldocx::model::Footer>> owned_footers;

    // True when the output with this token is suppressed (a committed drawing replaced it).
    bool is_output_suppressed(uint64_t token) const {
        return token != 0 && suppression_callback && suppression_callback(token);
    }
    const std::vector<qeldocx::model::DrawingPathGroupProperties>* page_drawing_path_groups() const;
};

}  // namespace quarnel::conversion::docx
