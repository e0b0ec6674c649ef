#include "formats/html/html_document.h"

#include <sstream>

#include "utils/atomic_file.h"

namespace qelhtml {

HtmlDocument::HtmlDocument(bool frameset) { InitHtml(frameset); }

void HtmlDocument::InitHtml(bool frameset) {
    document.reset();
    // The html element always has children, so it gets no empty text child.
    pugi::xml_node html = document.append_child(HtmlElementName[HTML]);
    head = HtmlElement(html, HEAD);
    if (frameset) {
        body = HtmlElement(html, FRAMESET);
        body.SetCommonAttribute("cols", "200pt,*");
        body.SetCommonAttribute("rows", "*");
    } else {
        body = HtmlElement(html, BODY);
    }
}

std::string HtmlDocument::ToString() const {
    std::ostringstream out;
    document.save(out, "\t", pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

bool HtmlDocument::SaveToFile(const std::string& path, std::string* error, std::string* written) const {
    // The path's bytes name the file as they are, like every other file of the conversion (the
    // pictures beside the page are written under the same folder name).
    return quarnel::utils::write_file_atomically(path, ToString(), error, written);
}

}  // namespace qelhtml
