#pragma once
// The image block of a Markdown document and the document's image registry.
//
// An image renders as an HTML fragment: a "div" with the alignment holding one "img". A local
// image file that exists when the block is made gets a name inside the package ("images/image0.png",
// "images/image1.jpg", ... in creation order) and is registered for copying into the package; a
// web address (http or https) is referred to as it stands, and a path where no file exists is
// kept as given.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "formats/markdown/markdown_blocks.h"

namespace qelmarkdown {

// The image registry of one Markdown document, shared by the document and its image blocks.
struct ImageInfo {
    int32_t image_count = 0;                         // the next local name uses this number
    std::map<std::string, std::string> local_names;  // source file path -> name under "images/"
};

class Image : public Basic {
public:
    // `height` and `width` become attributes when they are not 0; `alt` is always written.
    Image(std::shared_ptr<ImageInfo> info, const std::string& path, const std::string& alt, int32_t height,
          int32_t width, const std::string& align);

    // What the image's "src" refers to (see the file comment); registers local files.
    std::string GetImageLocalName(const std::string& path);

    std::string GetString() override;

private:
    pugi::xml_document document;
    pugi::xml_node img_node;
    std::shared_ptr<ImageInfo> info;
};

}  // namespace qelmarkdown
