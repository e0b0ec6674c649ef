/*
 * Gathers blocks in order, turns them into one text and packs that text with its images into a
 * zip. Blocks wait in a list until they are sealed into a string or rendered; headings with a held
 * level stay as objects beside that string, each with an offset into it. Rendering weaves the
 * sealed text, those headings and the remaining blocks together again, then settles words broken
 * at line ends. Image blocks share one registry with the document, and saving reads it to know
 * which files to copy.
 */
#include "formats/markdown/markdown_document.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "composition/text_flow.h"
#include "utils/logger.h"
#include "utils/string_utils.h"
#include "utils/zip_writer.h"

namespace qelmarkdown {

using quarnel::utils::StringUtils;
using quarnel::utils::ZipWriter;

Markdown::Markdown() : image_info(std::make_shared<ImageInfo>()) {}

// The block returned is the one in the list, so text set later still shows. That ends when the
// block is sealed, except for a heading with a held level, which is rendered afresh each time.
std::shared_ptr<Title> Markdown::AppendTitle(int32_t level) {
    auto block = std::make_shared<Title>(level);
    blocks.push_back(block);
    return block;
}

std::shared_ptr<Paragraph> Markdown::AppendParagraph(const std::string& text) {
    auto block = std::make_shared<Paragraph>(text);
    blocks.push_back(block);
    return block;
}

void Markdown::AppendLineBreak() { blocks.push_back(std::make_shared<Paragraph>()); }

std::shared_ptr<Image> Markdown::AppendImage(const std::string& path, const std::string& alt, int32_t height,
                                             int32_t width, const std::string& align) {
    auto block = std::make_shared<Image>(image_info, path, alt, height, width, align);
    blocks.push_back(block);
    return block;
}

std::shared_ptr<Table> Markdown::AppendTable(int32_t rows, int32_t cols) {
    auto block = std::make_shared<Table>(rows, cols);
    blocks.push_back(block);
    return block;
}

// The leading line feed leaves an empty line after a block that ended with its own break, so the
// underscores are not read as part of that block's text.
void Markdown::AppendSplitLine() { blocks.push_back(std::make_shared<Paragraph>("\n___")); }

void Markdown::AppendRawString(const std::string& text) { blocks.push_back(std::make_shared<Paragraph>(text)); }

std::shared_ptr<Paragraph_html> Markdown::AppendParagraph_html() {
    auto block = std::make_shared<Paragraph_html>();
    blocks.push_back(block);
    return block;
}

std::string Markdown::Render() const {
    std::string out;
    std::size_t from = 0;
    // Offsets never decrease, because the sealed text only grows. With offsets 4 and 4, the first
    // four bytes go out, then both headings in order, then the rest from byte 4.
    for (const auto& [at, title] : held_titles) {
        out.append(sealed, from, at - from);
        out += title->GetString();
        from = at;
    }
    out.append(sealed, from, std::string::npos);
    for (const auto& block : blocks) out += block->GetString();
    if (out.find(kWordBreakStandIn) != std::string::npos) {
        std::string marked;
        marked.reserve(out.size());
        const std::string_view stand_in(kWordBreakStandIn);
        for (std::size_t at = 0; at < out.size();) {
            if (out.compare(at, stand_in.size(), stand_in) == 0) {
                marked.push_back(quarnel::conversion::text::kWordBreakMark);
                at += stand_in.size();
            } else {
                marked.push_back(out[at++]);
            }
        }
        out = quarnel::conversion::text::resolve_word_breaks(marked);
    }
    return out;
}

void Markdown::SealBlocks() {
    for (const auto& block : blocks) {
        if (auto title = std::dynamic_pointer_cast<Title>(block); title && title->LevelHeld()) {
            // The heading adds nothing to the sealed text; its offset is the length so far, so
            // text sealed later lands behind it.
            held_titles.emplace_back(sealed.size(), std::move(title));
        } else {
            sealed += block->GetString();
        }
    }
    blocks.clear();
}

std::string Markdown::PackagePath(const std::string& path) {
    const std::filesystem::path p = StringUtils::u8str_to_path(path);
    std::filesystem::path folder = p.parent_path();
    // A bare "report.md" has no parent folder and gives "./report.zip". Only the last extension is
    // replaced: "a.b.md" gives "a.b.zip".
    if (folder.empty()) folder = ".";
    return StringUtils::path_to_u8str(folder / (StringUtils::path_to_u8str(p.stem()) + ".zip"));
}

bool Markdown::Save(const std::string& path, const std::function<bool()>& cancelled) {
    const std::string text = Render();

    const std::string package = PackagePath(path);
    // Zip readers take entry names as UTF-8.
    const std::string entry =
        StringUtils::repair_utf8(StringUtils::path_to_u8str(StringUtils::u8str_to_path(path).filename()));
    ZipWriter zip;
    zip.set_cancel(cancelled);
    // The chain stops at the first step that fails, and the commit comes last, so a package
    // lacking its text or cut short among its images is not put in place. A path without a file
    // name gives an empty entry and fails before anything is opened.
    if (entry.empty() || !zip.open(package, 6) || !zip.add_entry(entry, text) || !FlushImageData(zip) ||
        !zip.commit()) {
        if (zip.cancelled()) {
            quarnel::log_info("Markdown output cancelled; nothing written. path={}", package);
        } else {
            quarnel::log_error("Failed to write Markdown output: {} ({})", package, zip.last_error());
        }
        zip.discard();
        return false;
    }
    // The image count is not reset, so images appended later get names that were not used before.
    // After a failed save the registry keeps its entries.
    image_info->local_names.clear();
    return true;
}

bool Markdown::FlushImageData(ZipWriter& zip) {
    // The map orders files by source path, so entries need not follow the order of the image
    // numbers.
    for (const auto& [source, local] : image_info->local_names) {
        if (!AddFileToZip(zip, source, "images/" + local)) return false;
    }
    return true;
}

bool Markdown::AddFileToZip(ZipWriter& zip, const std::string& source, const std::string& entry) {
    std::ifstream in(StringUtils::u8str_to_path(source), std::ios::binary);
    if (!in) {
        quarnel::log_warning("Markdown image left out of the package (cannot read it): {}", source);
        return true;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        quarnel::log_warning("Markdown image left out of the package (cannot read it): {}", source);
        return true;
    }
    return zip.add_entry(entry, bytes.data(), bytes.size());
}

}  // namespace qelmarkdown
