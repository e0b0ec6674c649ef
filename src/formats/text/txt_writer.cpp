/*
 * Builds plain text in one string that the append methods extend, then hands out or saves a
 * processed view of it. GetText resolves word breaks over the whole buffer on each call, so the
 * stored text stays raw and later appends still count. Save passes that result through UTF-8
 * repair into an atomic file and empties the buffer only after the commit.
 */
#include "formats/text/txt_writer.h"

#include "composition/text_flow.h"
#include "utils/atomic_file.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace qeltxt {

using olvan::common::TableObject;
using olvan::common::TextObject;

void QELTxt::AppendParagraph(const std::string& paragraph, bool new_line) {
    text += paragraph;
    if (new_line) text.push_back('\n');
}

void QELTxt::AppendLineBreak(const std::string& line) {
    text += line;
    text.push_back('\n');
}

void QELTxt::AppendTable(const TableObject* table, bool table_flag) {
    if (table == nullptr || table->cell_texts.empty()) return;
    for (std::size_t k = 0; k < table->cell_texts.size(); ++k) {
        const std::vector<TextObject>& blocks = table->cell_texts[k];
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            if (b > 0) text.push_back(' ');
            text += quarnel::conversion::text::paragraph_text(blocks[b], true);
        }
        if (table_flag) {
            const bool last_column =
                k < table->cell_positions.size() && table->cell_positions[k].first.end_col == table->cols;
            // The cell's end column decides, not its index, so a merged cell that ends at the last
            // column closes the row, even when it is empty. A cell without a position never does.
            if (last_column) {
                text.push_back('\n');
            } else if (!blocks.empty()) {
                text += "  ";
            }
        } else if (!blocks.empty()) {
            text.push_back('\n');
        }
    }
}

std::string QELTxt::GetText() const { return quarnel::conversion::text::resolve_word_breaks(text); }

bool QELTxt::Save(const std::string& path) {
    quarnel::utils::AtomicFile file;
    const std::string body = quarnel::utils::StringUtils::repair_utf8(GetText());
    // The chain stops at the first failure, so commit runs only after a complete write.
    const bool ok = file.open(path) && (!with_bom || file.write("\xEF\xBB\xBF")) && file.write(body) && file.commit();
    if (!ok) {
        quarnel::log_error("Failed to write file: {} ({})", path, file.last_error());
        return false;
    }
    text.clear();
    return true;
}

}  // namespace qeltxt
