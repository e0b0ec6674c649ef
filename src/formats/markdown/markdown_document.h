#pragma once
// One Markdown output document: its blocks in order and the image registry its image blocks
// share. The writer appends blocks and fills them; `Save` renders them into one Markdown text
// and writes a zip package holding that text (entry named like the given path, "report.md") and
// copies of the local images the text refers to, under "images/".
//
//   qelmarkdown::Markdown md;
//   md.AppendTitle(1)->GetTitleParagraph()->SetText("Results");
//   md.AppendParagraph("Revenue grew.");
//   if (!md.Save("out/report.md")) { /* out/report.zip was not written */ }

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/markdown/markdown_blocks.h"
#include "formats/markdown/markdown_image.h"
#include "formats/markdown/markdown_table.h"

namespace quarnel::utils {
class ZipWriter;
}

namespace qelmarkdown {

// Stands for a word broken at a line end in the text of the blocks (U+FDD0, a noncharacter that
// no text carries): the package's text keeps the hyphen or joins the word as plain text does.
inline constexpr const char* kWordBreakStandIn = "\xEF\xB7\x90";

class Markdown {
public:
    Markdown();

    std::shared_ptr<Title> AppendTitle(int32_t level);
    std::shared_ptr<Paragraph> AppendParagraph(const std::string& text);
    // An empty paragraph: a line of two blanks, which ends the Markdown block before it.
    void AppendLineBreak();
    std::shared_ptr<Image> AppendImage(const std::string& path, const std::string& alt, int32_t height, int32_t width,
                                       const std::string& align);
    std::shared_ptr<Table> AppendTable(int32_t rows, int32_t cols);
    // A horizontal rule on a line of its own.
    void AppendSplitLine();
    // A paragraph whose text is `text`, written as it stands.
    void AppendRawString(const std::string& text);
    std::shared_ptr<Paragraph_html> AppendParagraph_html();

    // The blocks rendered in order.
    std::string Render() const;
    // Renders the blocks appended so far and lets them go: the text keeps them as they are, and
    // later blocks follow them (a long document then holds its text, not its blocks). A heading
    // whose level is held waits beside the text, at its place, until it is rendered.
    void SealBlocks();

    // Writes the package for `path`: "<directory of path>/<stem of path>.zip" (out/report.md gives
    // out/report.zip). True when the package is complete at that path; false when it could not be
    // written, in which case nothing is left there (an existing file stays untouched). An image
    // file that cannot be read is left out of the package and logged. Images are written once: the
    // registry is emptied after a successful save. `cancelled` (may be empty) is asked while the package is written
    // and before it is moved into place; a true answer fails the save and leaves nothing.
    bool Save(const std::string& path, const std::function<bool()>& cancelled = {});

    // The package path `Save` writes for `path`.
    static std::string PackagePath(const std::string& path);

    // The blocks appended since the last seal.
    std::size_t BlockCount() const { return blocks.size(); }

    // Copies the registered image files into the open package; false when the package failed.
    bool FlushImageData(quarnel::utils::ZipWriter& zip);
    // Copies one file into one entry; true when the file could not be read (nothing added) or
    // was added; false when the package failed.
    static bool AddFileToZip(quarnel::utils::ZipWriter& zip, const std::string& source, const std::string& entry);

private:
    // The text of the blocks sealed so far, then the blocks appended since.
    std::string sealed;
    // Headings whose level was held when they were sealed, each with its place in `sealed`.
    std::vector<std::pair<std::size_t, std::shared_ptr<Title>>> held_titles;
    std::list<std::shared_ptr<Basic>> blocks;
    std::shared_ptr<ImageInfo> image_info;
};

}  // namespace qelmarkdown
