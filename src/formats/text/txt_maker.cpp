#include "formats/text/txt_maker.h"

#include "composition/text_flow.h"

namespace quarnel::conversion {

using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::TextObject;
using text::paragraph_text;

void TxtMaker::make_page(const Page& page) {
    for (const auto& section : page.sections) {
        for (const auto& column : section.columns) make_page_objects(column.objects);
    }
    // Text the layout keeps in floating frames (text turned on the page, text boxes, text laid
    // over a picture) is page content too: it follows the flow of the page.
    for (const auto& frame : page.fat_objects) make_page_objects(frame.objects);
    writer.AppendLineBreak("");
}

void TxtMaker::make_page_objects(const std::vector<PageObject>& objects) {
    for (const PageObject& object : objects) {
        if (!object.content) continue;
        if (const TextObject* t = object.get_text()) {
            writer.AppendParagraph(paragraph_text(*t, true), true);
        } else if (const auto* table = object.get_table()) {
            writer.AppendTable(table, table_flag);
        } else if (const auto* list = object.get_list()) {
            // Each item on its own line, after its marker ("1.", "•") when it has one, followed
            // by the further paragraphs of the item.
            for (std::size_t i = 0; i < list->item_texts.size(); ++i) {
                std::string line;
                if (i < list->marker_texts.size()) line = paragraph_text(list->marker_texts[i], true);
                const std::string body = paragraph_text(list->item_texts[i], true);
                if (!line.empty() && !body.empty() && line.back() != ' ') line.push_back(' ');
                line += body;
                writer.AppendParagraph(line, true);
                if (i < list->trailing_blocks.size()) {
                    for (const TextObject& more : list->trailing_blocks[i]) {
                        writer.AppendParagraph(paragraph_text(more, true), true);
                    }
                }
            }
        } else if (const auto* catalogue = object.get_catalogue()) {
            for (const auto& entry : catalogue->entries) {
                writer.AppendParagraph(paragraph_text(entry.text, true), true);
            }
        }
    }
}

bool TxtMaker::save(const std::string& path) {
    const bool ok = writer.Save(path);
    writer.Clear();
    return ok;
}

}  // namespace quarnel::conversion
