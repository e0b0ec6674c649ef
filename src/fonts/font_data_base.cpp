/*
 * Replaces or empties the one shared record list as a whole, and raises the generation only after
 * the new list is in place.
 */
#include "fonts/font_data_base.h"

#include <utility>

namespace olvan::font {

FontDataBase& FontDataBase::get_instance() {
    static FontDataBase instance;
    return instance;
}

std::vector<olvan::common::FontInfo>& FontDataBase::get_font_info() { return get_instance().font_infos; }

void FontDataBase::set_font_info(std::vector<olvan::common::FontInfo>&& list) {
    std::vector<olvan::common::FontInfo> previous = std::exchange(font_infos, std::move(list));
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

void FontDataBase::clear() {
    // Swapping with an empty vector also frees the storage, which a plain clear() would keep.
    std::vector<olvan::common::FontInfo>().swap(font_infos);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace olvan::font
