#pragma once
// The process-wide catalogue of installed font faces, in catalogue order.

#include <atomic>
#include <cstdint>
#include <vector>

#include "model/font_info.h"

namespace olvan::font {

class FontDataBase {
public:
    static FontDataBase& get_instance();
    // The singleton's records. Written only at engine start and release; read without a lock.
    static std::vector<olvan::common::FontInfo>& get_font_info();

    void set_font_info(std::vector<olvan::common::FontInfo>&& list);
    void clear();
    // Counts the replacements of the records, so that what was derived from them can tell
    // when it is stale.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    std::vector<olvan::common::FontInfo> font_infos;

private:
    FontDataBase() = default;
    std::atomic<uint64_t> generation_{0};
};

}  // namespace olvan::font
