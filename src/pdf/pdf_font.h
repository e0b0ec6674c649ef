#pragma once
// The fonts of the open document's pages, one manager per thread.

#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/fitting/font_adjuster.h"
#include "model/font_info.h"

namespace quarnel::engine {
class Page;
}

namespace font {

class FontManager {
 public:
  FontManager() = default;
  // Copies the adjuster, moves the default font and the page fonts; `other` keeps no page fonts.
  FontManager(FontManager&& other) noexcept;
  FontManager& operator=(FontManager&& other) noexcept;
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;
  ~FontManager() = default;

  // Forgets every page font; the default font and the adjuster's source-face bindings stay.
  void clear();

  // Builds the process-wide catalogue of installed fonts. Called by the engine start only.
  static void load_font_info();

  // ---- Page fonts (defined with the page font collection) ----
  // Adds the fonts of a loaded page to the manager.
  void load_page_font(const quarnel::engine::Page& page);

  // The replacement-face chooser.
  FontAdjuster adjuster;
  // The answer when no page font matches.
  olvan::common::FontInfo default_font;
  // Source identity of a PDF font -> its records (at most one per bold/italic pair).
  std::unordered_map<std::string, std::vector<olvan::common::FontInfo>> page_fonts;
};

}  // namespace font
