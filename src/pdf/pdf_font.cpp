#include "pdf/pdf_font.h"

#include <utility>

#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"

namespace font {

FontManager::FontManager(FontManager&& other) noexcept
    : adjuster(other.adjuster), default_font(std::move(other.default_font)), page_fonts(std::move(other.page_fonts)) {
  other.page_fonts.clear();
}

FontManager& FontManager::operator=(FontManager&& other) noexcept {
  if (this != &other) {
    adjuster = other.adjuster;
    default_font = std::move(other.default_font);
    page_fonts = std::move(other.page_fonts);
    other.page_fonts.clear();
  }
  return *this;
}

void FontManager::clear() { page_fonts.clear(); }

void FontManager::load_font_info() {
  quarnel::base::FontScanner::reset_full_metrics_cache();
  std::vector<olvan::common::FontInfo> items = quarnel::base::FontScanner::scan_system_fonts();
  WordTargetProfileRegistry::initialize(items);
  olvan::font::FontDataBase::get_instance().set_font_info(std::move(items));
}

// Stand-in until the page font collection provides its own definition, which replaces this one.
__attribute__((weak)) void FontManager::load_page_font(const quarnel::engine::Page&) {}

}  // namespace font
