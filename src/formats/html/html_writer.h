#pragma once
// The HTML writer: the analysed pages as HTML that keeps the page's look. In page layout each
// page is a frame of the page's size whose lines, pictures and tables are placed absolutely; in
// free layout the blocks flow one after another. Beside the output file "<dir>/<name>.html" the
// folder "<dir>/<name>" receives the pictures ("<n>_<k>.png") and, by the HTML output mode, the
// page files and the navigation:
//   0  one file holding every page;
//   1  a frameset page (output path) with the navigation built from the document's outline
//      ("<name>/navigation.htm") beside the pages ("<name>/content.htm"); without an outline, 0;
//   2  the first page in the output file, every later page in "<name>/part<N>.htm", linked by
//      "the previous page", "the first page" and "the next page";
//   3  the navigation in the output file and every page in "<name>/part<N>.htm"; without an
//      outline, 2.
// Text is cleaned to what XML carries and escaped; a link keeps its target only when it is
// http, https, mailto or a page of this document, otherwise its text is written plain.
//
//   qelhtml::HtmlWriter writer("out/report.html", options);
//   writer.set_outlines(std::move(outlines));
//   const int rc = writer.write(pages);  // 0 written, 1 cancelled, 8 not written

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "composition/text_flow.h"
#include "formats/html/html_document.h"
#include "model/convert_options.h"
#include "model/page_model.h"

namespace qelhtml {

// "rgba(r, g, b, a)" with each channel (alpha too) as a 0 to 255 integer.
std::string rgba_css(const olvan::common::Color& color);

class HtmlWriter {
public:
    // Writes to `output_path` in the HTML output mode and page layout mode of `options`.
    HtmlWriter(const std::string& output_path, const quarnel::base::ConvertOptions& options);
    ~HtmlWriter();

    // The document's outline, for the navigation of modes 1 and 3.
    void set_outlines(std::vector<olvan::common::Outline>&& outlines);
    // Asked before each page; true stops the writing.
    void set_cancel_check(std::function<bool()> cancelled) { cancel_check = std::move(cancelled); }

    // Writes `pages` (once per writer). 0 written; 1 cancelled, in which case no file of the
    // writer is left; 8 a file could not be written, in which case no file of the writer is
    // left behind.
    // `open_page` (may be empty) is called with a page's position just before the page is
    // written (false: nothing written, code 8) and `close_page` (may be empty) once it is: the
    // writer reads a page's blocks only between the two.
    int write(const std::vector<olvan::common::Page>& pages, const std::function<bool(std::size_t)>& open_page = {},
              const std::function<void(std::size_t)>& close_page = {});
    // The same document written page by page, each page as soon as it is ready (it may be let go
    // afterwards): `take_page` for the first pages in order, given every page read so far (the
    // pages a link may jump to), then `write` with the position of the first page not taken,
    // which writes the rest and the files. The headings taken wait for their levels until then.
    // Only the modes without page files take pages so: false (nothing written, the page waits
    // for `write`) in the others and when the resource folder cannot be made. A writer
    // destroyed after taking pages without `write` leaves no file behind.
    bool take_page(const olvan::common::Page& page, const std::vector<olvan::common::Page>& pages_read);
    int write(const std::vector<olvan::common::Page>& pages, std::size_t first_not_taken,
              const std::function<bool(std::size_t)>& open_page, const std::function<void(std::size_t)>& close_page);

    bool has_navigation_page() const { return navigation_enabled; }
    bool splits_document() const { return split_enabled; }
    bool is_free_layout() const { return free_layout == 1; }
    // Every file this writer has written (pages and pictures), in order, under the names they
    // were published with.
    const std::vector<std::string>& get_written_files() const { return written_files; }
    // The name the output file itself was published under (empty until it is written).
    const std::string& get_written_output_path() const { return written_output_path; }

    // CSS of a run style: size, weight, slant, background, the font family as a quoted CSS
    // string, and the text colour.
    static std::string text_style_to_css(const olvan::common::Style& style);
    // CSS placing a box absolutely at its left and top edge (and its height when asked).
    static std::string object_location_to_css(const olvan::common::Rect& rect, bool with_height);
    // A font family name as a single-quoted CSS string body: quotes, backslashes and control
    // characters escaped, so the name can never end the declaration.
    static std::string css_string(const std::string& name);
    // A relative file path as an URL path: characters that would end or change its meaning
    // (blank, "#", "?", "%", ":", quotes, ...) percent-encoded, and every byte above 0x7F when
    // the path is not UTF-8; "/" and other bytes kept.
    static std::string url_path(const std::string& path);

private:
    // Layouts and pages.
    void set_complex_mode_path();
    void process_page_layout_mode(const olvan::common::Page& page, bool split);
    void process_free_layout_mode(const olvan::common::Page& page, bool split);
    void finish_page(HtmlDocument* page_document, HtmlElement body, const olvan::common::Page& page, bool split);
    void process_navigation_page();
    void process_main_page();
    void make_navigation(HtmlElement parent, const std::vector<olvan::common::Outline>& entries, int depth);
    void set_controll_panel(HtmlElement parent, int previous, int first, int next, bool navigation);
    bool page_goes_to_own_file(bool split) const;
    void prepare_head(const HtmlDocument& document) const;

    // Blocks.
    HtmlElement append_page_areas(const olvan::common::Page& page, const HtmlDocument& document) const;
    HtmlElement append_text(HtmlElement parent, const olvan::common::TextObject& text,
                            const olvan::common::Rect& origin, bool positioned) const;
    HtmlElement append_list(HtmlElement parent, const olvan::common::PageObject& object) const;
    HtmlElement append_catalogue(HtmlElement parent, const olvan::common::PageObject& object) const;
    void append_plain_lines(HtmlElement parent, const std::vector<const olvan::common::TextObject*>& blocks) const;
    // The heading element ("h1" to "h6") of a title block.
    HtmlElementType heading_element(const olvan::common::TextObject& text) const;
    void append_run(HtmlElement paragraph, const olvan::common::TextSpan& span, bool links,
                    const std::string& extra_css) const;
    HtmlElement append_table(HtmlElement parent, const olvan::common::PageObject& object, int& counter, bool flow);
    HtmlElement append_image(HtmlElement parent, const olvan::common::ImageObject& image, int n);
    HtmlElement append_image(HtmlElement parent, const olvan::common::PageObject& object, int n, bool use_rect,
                             const olvan::common::Rect& rect);
    HtmlElement append_flow_image(HtmlElement parent, const olvan::common::PageObject& object, int n);
    HtmlElement append_fat(HtmlElement parent, const olvan::common::FatObject& fat, int& counter);

    // Writes picture n of the current page into the resource folder and appends its `img`
    // element with `style` (none when empty). A picture without pixels gets no element; a file
    // that cannot be written marks the run failed.
    void write_picture(HtmlElement parent, const olvan::common::ImageObject& image, int n, const std::string& style);
    // The link target of a run: its web address when safe, the anchor of a converted page for
    // an internal link, else empty (the run is written as plain text).
    std::string link_target(const olvan::common::Style& style) const;
    // Relative address, from the file the current page goes to, of page `page0` (0-based).
    std::string page_address(int page0) const;
    // A name "<stem><extension>" not taken in the resource folder yet.
    std::string free_resource_name(const std::string& stem, const std::string& extension) const;
    // The file name of page `page_index`'s own file in the resource folder: "part<N>.htm", or the
    // first free "part<N>(k).htm" when a file of that name is already there; chosen once.
    const std::string& part_file_name(int32_t page_index) const;
    bool save(const HtmlDocument& document, const std::string& path, const std::string& message, int page_index = -1);
    // Removes the files written so far (and the resource folder when this writer made it);
    // returns how many files there were.
    std::size_t remove_written_files();

    std::string output_path;
    std::function<bool()> cancel_check;
    bool navigation_enabled = false;
    bool split_enabled = false;
    bool is_first_page = true;
    int32_t free_layout = 0;
    // Levels of the document's title blocks, known once the pages are given.
    std::unique_ptr<quarnel::conversion::text::HeadingLevels> heading_levels;
    // The resource folder is made and the head written (by the first page taken, or by `write`).
    bool started = false;
    int start_result = 0;
    bool finished = false;
    // Pages taken one by one: how many of the pages read are among the converted pages, and
    // the heading elements written so far, waiting for their levels.
    bool taking_pages = false;
    std::size_t pages_read_known = 0;
    mutable std::vector<std::pair<pugi::xml_node, quarnel::conversion::text::HeadingLevels::Mark>> held_headings;
    // Makes the resource folder and the head: 0, or 8 (logged) when the folder cannot be made.
    int start();
    // Writes page `i` of the document.
    void write_page(const olvan::common::Page& page, int32_t next_index);
    // The heading element of a title block just written at `node` (`heading_element`).
    void hold_heading_level(pugi::xml_node node, const olvan::common::TextObject& text) const;
    int32_t first_page_index = -1;
    int32_t previous_page_index = -1;
    int32_t next_page_index = -1;
    HtmlDocument main_document{false};
    HtmlDocument frameset_document{true};
    HtmlDocument navigation_document{false};
    std::string resource_dir;
    std::string resource_dir_name;
    std::string output_file_name;
    std::string navigation_path;
    std::string navigation_link;
    std::string content_path;
    std::string content_link;
    int32_t page_counter = 1;
    std::vector<olvan::common::Outline> outlines;

    int32_t writing_page_index = -1;  // page being written
    // Page layout stacks the page's elements by their paint order (CSS z-index): a picture at its
    // own, a text block at that of its last glyph, so text painted over a picture stays above it.
    // Blocks without a paint order (tables, recognised text) go above every picture of the page,
    // at `top_layer`.
    int32_t top_layer = 1;
    static int32_t picture_layer(const olvan::common::PageObject& object);
    int32_t text_layer(const olvan::common::TextObject& text) const;
    static int32_t page_top_layer(const olvan::common::Page& page);
    std::set<int32_t> converted_pages;  // page_index of every page of the document
    bool created_resource_dir = false;
    bool failed = false;
    std::vector<std::string> written_files;
    std::string written_output_path;
    mutable std::map<int32_t, std::string> part_names;
};

}  // namespace qelhtml
