/*
 * Writes converted pages as HTML: one file, a frameset with navigation, one file per page, or
 * split pages with a navigation page. Pages arrive one at a time through take_page or all together
 * through write, which must come last because it settles the heading levels and saves the closing
 * documents. start runs once and prepares the resource folder; write_page then sends each page to
 * one of two layouts, and finish_page links and saves it if it has its own file. The layouts share
 * counters, page indexes and the `failed` flag, and each saved file is recorded so that an
 * unfinished output can be removed.
 */
#include "formats/html/html_writer.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "utils/file_manager.h"
#include "utils/file_removal.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/work_status.h"

namespace qelhtml {

using olvan::common::FatObject;
using olvan::common::ImageObject;
using olvan::common::Outline;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;
using quarnel::log_error;
using quarnel::log_info;
using quarnel::utils::FileManager;
using quarnel::utils::StringUtils;

namespace base = quarnel::base;

namespace {

namespace fs = std::filesystem;

// Paths joined as file-system paths: no separator after an empty left side or one that
// already ends with one.
std::string join(const std::string& left, const std::string& right) {
    if (left.empty()) return right;
    if (left.back() == '/') return left + right;
    return left + "/" + right;
}

// For texts a zero box as origin; for pictures only a filler, since append_image ignores the box
// when `use_rect` is false.
const Rect kNoOrigin{0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

HtmlWriter::HtmlWriter(const std::string& output_path, const base::ConvertOptions& options) : output_path(output_path) {
    const int32_t mode = options.html_output_mode;
    // Only the values 0 to 3 mean something; any other behaves like 0.
    const bool known = mode >= 0 && mode <= 3;
    // Bit 0 asks for navigation and bit 1 for splitting: 0 is a single page, 1 navigation, 2 split
    // pages, 3 both. Masking out the other bit lets modes 1 and 3 pass here, and 2 and 3 below.
    navigation_enabled = known && (mode & ~2) == 1;
    split_enabled = known && (mode & ~1) == 2;
    free_layout = options.page_layout_mode == 1 ? 1 : 0;
}

HtmlWriter::~HtmlWriter() {
    // Covers a writer dropped after pages were taken but before write took over. Once `finished`
    // is set, write removes the files itself when it fails or is cancelled.
    if (started && !finished) remove_written_files();
}

// Must come before the first take_page or write, because start turns navigation off when there are
// no outlines.
void HtmlWriter::set_outlines(std::vector<Outline>&& entries) { outlines = std::move(entries); }

// Index 0 says that no page has been taken yet, so all of them are written here.
int HtmlWriter::write(const std::vector<Page>& pages, const std::function<bool(std::size_t)>& open_page,
                      const std::function<void(std::size_t)>& close_page) {
    return write(pages, 0, open_page, close_page);
}

// Writes a page as soon as it is read. False means the page was not written and is left to write.
// Split output is refused because each split page links to its successor, whose index is not known
// yet; the page is therefore written with -1 as next index.
bool HtmlWriter::take_page(const Page& page, const std::vector<Page>& pages_read) {
    if (finished || split_enabled) return false;
    if (!taking_pages) {
        // The result of start is kept: after a failure, further calls stop at `started`, and write
        // returns the same error without trying again.
        if (started || (start_result = start()) != base::kSuccess) return false;
        taking_pages = true;
        heading_levels = std::make_unique<quarnel::conversion::text::HeadingLevels>();
    }
    // pages_read_known remembers how far the list was gone through, so each call adds only what is
    // new: after 3 known pages, a list of 5 adds the last two. The list may therefore only grow at
    // its end between calls.
    for (; pages_read_known < pages_read.size(); ++pages_read_known) {
        converted_pages.insert(pages_read[pages_read_known].page_index);
    }
    heading_levels->add_page(page);
    write_page(page, -1);
    return true;
}

// Settles the mode, creates the resource folder and opens the main document's head. `started` is
// set first, so a failed start is not repeated.
int HtmlWriter::start() {
    started = true;
    navigation_enabled = navigation_enabled && !outlines.empty();

    const fs::path out = StringUtils::u8str_to_path(output_path);
    output_file_name = StringUtils::path_to_u8str(out.filename());
    try {
        // The folder named after the output; a file of that name leaves it to "<name>(1)", ...
        resource_dir = FileManager::free_folder_name(
            join(StringUtils::path_to_u8str(out.parent_path()), StringUtils::path_to_u8str(out.stem())));
        // Noted before the folder is created: cleanup may remove only a folder that this writer
        // made.
        created_resource_dir = !FileManager::is_directory(resource_dir);
        FileManager::creat_directory(resource_dir);
    } catch (const std::exception& e) {
        log_error("Cannot create the HTML resource folder; nothing written. path={}, reason={}", resource_dir,
                  e.what());
        created_resource_dir = false;
        return base::kNotWritten;
    }
    // Catches a creation that failed without an exception.
    if (!FileManager::is_directory(resource_dir)) {
        log_error("Cannot create the HTML resource folder; nothing written. path={}", resource_dir);
        return base::kNotWritten;
    }
    // Needs the folder in place, since the free names are looked up in it.
    if (navigation_enabled || split_enabled) set_complex_mode_path();

    prepare_head(main_document);
    return base::kSuccess;
}

// While pages are being taken, a heading's final level is unknown, so its node is kept with its
// mark and renamed by write. The handles stay valid because taken pages go into main_document,
// which lives as long as the writer.
void HtmlWriter::hold_heading_level(pugi::xml_node node, const TextObject& text) const {
    if (taking_pages) held_headings.emplace_back(node, quarnel::conversion::text::HeadingLevels::mark_of(text));
}

// Sets the state that the layouts read. With pages 3, 4 and 5, page 4 is written with previous 3,
// first 3 and next 5.
void HtmlWriter::write_page(const Page& page, int32_t next_index) {
    page_counter += 1;
    if (first_page_index == -1) first_page_index = page.page_index;
    next_page_index = next_index;
    writing_page_index = page.page_index;
    if (free_layout == 1) {
        process_free_layout_mode(page, split_enabled);
    } else {
        process_page_layout_mode(page, split_enabled);
    }
    // Updated only after the layout, because the links and picture addresses of the page just
    // written depend on the old values.
    previous_page_index = page.page_index;
    is_first_page = false;
}

// Finishes the output: settles the headings, writes the pages from `first_not_taken` on and saves
// the documents that remain. `open_page` and `close_page` may be empty; otherwise they enclose the
// writing of each page. On cancellation or failure the files written so far are removed.
int HtmlWriter::write(const std::vector<Page>& pages, std::size_t first_not_taken,
                      const std::function<bool(std::size_t)>& open_page,
                      const std::function<void(std::size_t)>& close_page) {
    // The index counts only if take_page was in use; otherwise nothing has been written and all
    // pages are due.
    if (!taking_pages) first_not_taken = 0;
    if (!started) start_result = start();
    if (start_result != base::kSuccess) return start_result;
    for (const Page& page : pages) converted_pages.insert(page.page_index);
    if (first_not_taken == 0) {
        heading_levels = std::make_unique<quarnel::conversion::text::HeadingLevels>(pages);
    } else {
        // The pages not taken bring their headings too; then every heading has its level.
        for (std::size_t i = first_not_taken; i < pages.size(); ++i) heading_levels->add_page(pages[i]);
        heading_levels->rank();
        for (auto& [node, mark] : held_headings) {
            // Level 2 gives index 18 + 2 - 1 = 19, "h2". Levels outside 1 to 6 are clamped, as
            // HTML has no further heading tags and the index would reach other elements.
            node.set_name(HtmlElementName[H1 + std::clamp(heading_levels->level_of(mark), 1, 6) - 1]);
        }
        held_headings.clear();
    }
    // From here levels are known, so hold_heading_level keeps no more nodes; `finished` makes
    // take_page refuse further pages and takes the cleanup away from the destructor.
    taking_pages = false;
    finished = true;

    for (std::size_t i = 0; i < pages.size() && !failed; ++i) {
        // Asked before taken pages are skipped, so the steps run over the whole list and a
        // cancellation is noticed there too.
        if (quarnel::utils::page_step_cancelled(i, pages.size(), cancel_check)) {
            log_info("HTML output cancelled; removed the {} file(s) already written.", remove_written_files());
            return base::kCancelled;
        }
        if (i < first_not_taken) continue;
        if (open_page && !open_page(i)) {
            log_error("HTML page could not be read back; removed the {} file(s) already written.",
                      remove_written_files());
            return base::kNotWritten;
        }
        write_page(pages[i], i + 1 < pages.size() ? pages[i + 1].page_index : -1);
        if (close_page) close_page(i);
    }

    if (!failed) {
        quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingPages, pages.size(), pages.size());
        quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingDocument, 0, 0);
        // With both options the outline becomes the output file, and each page already has its own
        // file. With navigation alone there are three files: navigation and content in the folder,
        // and the frameset as the output. Otherwise main_document, with all pages or the first
        // split page, is the output.
        if (navigation_enabled && split_enabled) {
            process_navigation_page();
            save(main_document, output_path, "Save split HTML document failed. path={}");
        } else if (navigation_enabled) {
            process_navigation_page();
            if (!failed) process_main_page();
            if (!failed) save(main_document, content_path, "Save HTML content file failed. path={}");
        } else {
            save(main_document, output_path, "Save HTML document failed. path={}");
        }
    }
    if (failed) {
        log_error("HTML output incomplete; removed the {} file(s) already written.", remove_written_files());
        return base::kNotWritten;
    }
    return base::kSuccess;
}

// The path returned by the search is not used; the stem is read back from `name`, so this relies
// on the call putting the free stem there.
std::string HtmlWriter::free_resource_name(const std::string& stem, const std::string& extension) const {
    std::string name = stem;
    FileManager::get_unique_filename(resource_dir, name, extension);
    return name + extension;
}

// The name is chosen at the first request and then kept. A page links to the next one before that
// file exists, and a fresh search after the file was written would find the name taken and give
// another.
const std::string& HtmlWriter::part_file_name(int32_t page_index) const {
    auto it = part_names.find(page_index);
    if (it == part_names.end()) {
        it = part_names.emplace(page_index, free_resource_name("part" + std::to_string(page_index), ".htm")).first;
    }
    return it->second;
}

void HtmlWriter::set_complex_mode_path() {
    // Files already in the folder keep their names; these pages take free ones.
    navigation_path = join(resource_dir, free_resource_name("navigation", ".htm"));
    content_path = join(resource_dir, free_resource_name("content", ".htm"));
    resource_dir_name.clear();
    if (FileManager::is_directory(resource_dir)) {
        resource_dir_name = StringUtils::path_to_u8str(StringUtils::u8str_to_path(resource_dir).filename());
    }
    // Links for the frameset, which lies beside the folder: folder name and file name, not the
    // full path.
    navigation_link =
        join(resource_dir_name, StringUtils::path_to_u8str(StringUtils::u8str_to_path(navigation_path).filename()));
    content_link =
        join(resource_dir_name, StringUtils::path_to_u8str(StringUtils::u8str_to_path(content_path).filename()));
}

void HtmlWriter::prepare_head(const HtmlDocument& page_document) const {
    // The pages are UTF-8; saying so keeps a browser from guessing another encoding.
    page_document.GetHead().AppendChild(qelhtml::META).SetCommonAttribute("charset", "utf-8");
}

// In split output the first page stays in main_document, the output file, unless navigation needs
// that document for the outline.
bool HtmlWriter::page_goes_to_own_file(bool split) const { return split && (navigation_enabled || !is_first_page); }

// Places a page's objects at their positions inside the container of the page. Works into a
// document of its own or into main_document, and finish_page completes whichever it was.
void HtmlWriter::process_page_layout_mode(const Page& page, bool split) {
    std::unique_ptr<HtmlDocument> own;
    if (page_goes_to_own_file(split)) {
        own = std::make_unique<HtmlDocument>(false);
        prepare_head(*own);
    }
    const HtmlDocument& target = own ? *own : main_document;
    // Must be set before anything is appended, because text_layer and append_table read it.
    top_layer = page_top_layer(page);
    const HtmlElement container = append_page_areas(page, target);
    // The anchor counts from 0 like the outline entries: page 5 becomes "bookmark4", the address
    // make_navigation gives an entry with page_index 4.
    container.AppendChild(qelhtml::A).SetCommonAttribute("name", "bookmark" + std::to_string(page.page_index - 1));

    // Restarts on each page; together with page_counter it names the picture files, so the third
    // picture of the second page is "2_3.png".
    int counter = 1;
    for (const ImageObject& image : page.images) {
        append_image(container, image, counter);
        counter += 1;
    }
    // Headers and footers show only texts and pictures; other kinds of objects are passed over.
    const auto band = [&](const std::vector<PageObject>& objects) {
        for (const PageObject& object : objects) {
            if (const TextObject* text = object.get_text()) {
                append_text(container, *text, kNoOrigin, true);
            } else if (object.get_image() != nullptr) {
                append_image(container, object, counter, false, kNoOrigin);
                counter += 1;
            }
        }
    };
    band(page.headers);
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& object : column.objects) {
                if (!object.content) continue;
                if (const TextObject* text = object.get_text()) {
                    append_text(container, *text, kNoOrigin, true);
                } else if (object.get_image() != nullptr) {
                    append_image(container, object, counter, false, kNoOrigin);
                    counter += 1;
                } else if (object.get_catalogue() != nullptr) {
                    append_catalogue(container, object);
                } else if (object.get_list() != nullptr) {
                    append_list(container, object);
                } else if (object.get_table() != nullptr) {
                    append_table(container, object, counter, false);
                }
            }
        }
    }
    for (const FatObject& fat : page.fat_objects) append_fat(container, fat, counter);
    band(page.footers);
    finish_page(own.get(), target.GetBody(), page, split);
}

// Writes the page as running content without page positions. Headers and footers contribute only
// their texts, and the contents of fat objects follow after the columns as ordinary blocks.
void HtmlWriter::process_free_layout_mode(const Page& page, bool split) {
    std::unique_ptr<HtmlDocument> own;
    if (page_goes_to_own_file(split)) {
        own = std::make_unique<HtmlDocument>(false);
        prepare_head(*own);
    }
    const HtmlDocument& target = own ? *own : main_document;
    const HtmlElement body = target.GetBody();
    body.AppendChild(qelhtml::A).SetCommonAttribute("name", "bookmark" + std::to_string(page.page_index - 1));
    for (const PageObject& object : page.headers) {
        if (const TextObject* text = object.get_text()) append_text(body, *text, kNoOrigin, false);
    }
    int counter = 1;
    const auto block = [&](const PageObject& object) {
        if (!object.content) return;
        if (const TextObject* text = object.get_text()) {
            append_text(body, *text, kNoOrigin, false);
        } else if (object.get_catalogue() != nullptr) {
            append_catalogue(body, object);
        } else if (object.get_list() != nullptr) {
            append_list(body, object);
        } else if (object.get_table() != nullptr) {
            append_table(body, object, counter, true);
        } else if (const ImageObject* image = object.get_image()) {
            if (image->has_image_data()) {
                append_flow_image(body, object, counter);
                counter += 1;
            }
        }
    };
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) {
            for (const PageObject& object : column.objects) block(object);
        }
    }
    for (const FatObject& fat : page.fat_objects) {
        for (const PageObject& object : fat.objects) block(object);
    }
    for (const PageObject& object : page.footers) {
        if (const TextObject* text = object.get_text()) append_text(body, *text, kNoOrigin, false);
    }
    finish_page(own.get(), body, page, split);
}

// Completes a page in split output; without splitting there is nothing to link. A page with its
// own document is saved now, since that document ends with the layout method. The page in
// main_document is saved at the end of write.
void HtmlWriter::finish_page(HtmlDocument* page_document, HtmlElement body, const Page& page, bool split) {
    if (!split) return;
    if (page_document != nullptr) {
        set_controll_panel(body, previous_page_index, first_page_index, next_page_index, navigation_enabled);
        const std::string path = join(resource_dir, part_file_name(page.page_index));
        save(*page_document, path, "Save HTML page file failed. path={}, page={}", page.page_index);
        return;
    }
    set_controll_panel(body, previous_page_index, first_page_index, next_page_index, false);
}

// Appends the links to the previous, first and next page. Addresses depend on where the current
// page lies, which is read from is_first_page, so this must run before write_page clears that
// flag.
void HtmlWriter::set_controll_panel(HtmlElement parent, int previous, int first, int next, bool navigation) {
    parent.AppendChild(qelhtml::P);

    const HtmlElement back = parent.AppendChild(qelhtml::A);
    if (previous >= 0) {
        // Without navigation the first page is the output file, one folder up. For pages 1, 2 and
        // 3, page 2 links back to "../" and the output name, page 3 to page 2's part file.
        if (previous == first && !navigation && split_enabled) {
            back.SetCommonAttribute("href", "../" + url_path(output_file_name));
        } else {
            back.SetCommonAttribute("href", url_path(part_file_name(previous)));
        }
        back.SetText("the previous page");
    }
    // Set even when there is no link, so the empty slot keeps its width and the others stay in
    // place.
    back.SetStyle("display: inline-block; width: 150px; margin-right: 10px; text-align: center;");

    const HtmlElement home = parent.AppendChild(qelhtml::A);
    // With navigation the first page gets this link too, because the output file is then the
    // outline and not the page itself.
    if ((first >= 0 && !is_first_page) || (navigation && split_enabled && is_first_page)) {
        home.SetCommonAttribute("href", "../" + url_path(output_file_name));
        home.SetText("the first page");
    }
    home.SetStyle("display: inline-block; width: 150px; margin-right: 10px; text-align: center;");

    const HtmlElement forward = parent.AppendChild(qelhtml::A);
    if (next >= 0) {
        // Pages in the resource folder reach each other by name alone; the first page of a split
        // output without navigation lies outside and needs the folder in front.
        if (navigation || !is_first_page) {
            forward.SetCommonAttribute("href", url_path(part_file_name(next)));
        } else {
            forward.SetCommonAttribute("href", url_path(resource_dir_name) + "/" + url_path(part_file_name(next)));
        }
        forward.SetText("the next page");
    }
    forward.SetStyle("display: inline-block; width: 150px; text-align: center;");
}

void HtmlWriter::process_navigation_page() {
    const HtmlDocument& target = split_enabled ? main_document : navigation_document;
    // main_document had its head prepared by start; only the separate navigation document still
    // needs it.
    if (!split_enabled) prepare_head(navigation_document);
    target.GetHead()
        .AppendChild(qelhtml::STYLE)
        .SetText(split_enabled ? "a{display: block;}"
                               : "a{font-family: Arial, Helvetica, sans-serif;font-size: 14px;"
                                 "font-weight: normal;color: #0f0f0f;background-color: #a0a0a0;"
                                 "text-decoration: underline;cursor: pointer;margin: 1pt;display: block;}");
    make_navigation(target.GetBody(), outlines, 0);
    if (!split_enabled) {
        save(navigation_document, navigation_path, "Save HTML navigation file failed. path={}");
    }
}

// Appends the entries of all depths to the same parent, each followed by its children. Only the
// padding shows the nesting: depth 2 gives 40pt.
void HtmlWriter::make_navigation(HtmlElement parent, const std::vector<Outline>& entries, int depth) {
    for (const Outline& entry : entries) {
        const HtmlElement link = parent.AppendChild(qelhtml::A);
        link.SetText(StringUtils::clean_xml_text(entry.title));
        // An entry whose destination is not among the converted pages keeps its title but
        // leads nowhere.
        if (converted_pages.count(entry.page_index + 1) != 0) {
            if (split_enabled) {
                link.SetCommonAttribute(
                    "href", url_path(resource_dir_name) + "/" + url_path(part_file_name(entry.page_index + 1)));
            } else {
                link.SetCommonAttribute(
                    "href", url_path(StringUtils::path_to_u8str(StringUtils::u8str_to_path(content_path).filename())) +
                                "#bookmark" + std::to_string(entry.page_index));
                // Must match the name of the second frame in process_main_page, or the link would
                // not open there.
                link.SetCommonAttribute("target", "content");
            }
        }
        link.SetStyle("padding-left: " + std::to_string(depth * 20) + "pt;");
        if (!entry.children.empty()) make_navigation(parent, entry.children, depth + 1);
    }
}

void HtmlWriter::process_main_page() {
    prepare_head(frameset_document);
    const HtmlElement frames = frameset_document.GetBody();
    // The order of the frames matters: the first takes the 200pt column of the frameset, the
    // second the rest.
    const HtmlElement navigation = frames.AppendChild(qelhtml::FRAME);
    navigation.SetCommonAttribute("name", "navigation");
    navigation.SetCommonAttribute("src", url_path(navigation_link));
    const HtmlElement content = frames.AppendChild(qelhtml::FRAME);
    content.SetCommonAttribute("name", "content");
    content.SetCommonAttribute("src", url_path(content_link));
    save(frameset_document, output_path, "Save HTML main page failed. path={}");
}

bool HtmlWriter::save(const HtmlDocument& page_document, const std::string& path, const std::string& message,
                      int page_index) {
    std::string error;
    std::string written;
    if (page_document.SaveToFile(path, &error, &written)) {
        // The file may have got another name than `path`. The real one is recorded, so that
        // cleanup removes this file and not one that was there before.
        written_files.push_back(written);
        if (path == output_path) written_output_path = written;
        return true;
    }
    // A page index of 0 or more fills the second placeholder of the message; the other messages
    // have only the path.
    if (page_index >= 0) {
        log_error(message, path, page_index);
    } else {
        log_error(message, path);
    }
    log_error("HTML output: {}", error);
    // Stops the page loop in write, which then removes the files and reports that nothing was
    // written.
    failed = true;
    return false;
}

std::size_t HtmlWriter::remove_written_files() {
    const std::size_t removed = quarnel::utils::remove_files(written_files);
    std::error_code ec;
    // Comes after the files, because fs::remove deletes a directory only when it is empty; a
    // folder that still holds something stays, and the error code keeps that from throwing.
    if (created_resource_dir) fs::remove(StringUtils::u8str_to_path(resource_dir), ec);
    return removed;
}

// Encodes a name for use in href and src. A "#" or "?" left as it is would end the path part of
// the address.
std::string HtmlWriter::url_path(const std::string& path) {
    // Bytes of a name that is not UTF-8 (a file system may hold any) are encoded too, so the
    // page stays UTF-8 and the address still names the file's bytes.
    return StringUtils::percent_encode(path, "\"#%?:<>\\^`{|}[]'", StringUtils::is_valid_utf8(path));
}

}  // namespace qelhtml
