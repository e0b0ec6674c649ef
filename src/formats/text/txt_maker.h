#pragma once
// Walks analysed pages into the plain-text writer: the blocks of every column of every section in
// reading order, one line per paragraph, list item and table-of-contents entry, tables by the
// table option, then the text of the page's floating frames (text turned on the page, text boxes),
// and an empty line after each page. Header and footer bands kept apart from the sections, and
// pictures, are not written.

#include <string>
#include <vector>

#include "formats/text/txt_writer.h"
#include "model/convert_options.h"
#include "model/page_model.h"

namespace quarnel::conversion {

class TxtMaker {
public:
    explicit TxtMaker(const base::ConvertOptions& options) : table_flag(options.txt_table_flag) {}

    void make_page(const olvan::common::Page& page);
    void make_page_objects(const std::vector<olvan::common::PageObject>& objects);

    // Saves the collected text to `path`; the collected text is dropped whether or not the file
    // could be written, so the next file never starts with it.
    bool save(const std::string& path);

    std::string get_text() const { return writer.GetText(); }

private:
    bool table_flag = false;
    qeltxt::QELTxt writer{false};
};

}  // namespace quarnel::conversion
