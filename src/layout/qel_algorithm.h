// Static layout and geometry algorithms shared across the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "model/geometry.h"

namespace olvan::common {
struct Char;
struct TextSpan;
struct TextLine;
}  // namespace olvan::common

namespace quarnel::utils {

class QELAlgorithm {
 public:
  // File suffix of an output image type: 1 ".jpeg", 2 ".jp2", 3 ".png", 4 ".bmp", 5 ".tiff",
  // 6 ".tga", 7 ".gif", 8 ".webp", any other value ".jpg".
  // Defined here so the lowest layer (output naming) can use it without linking this component.
  static std::string get_image_suffix_str(std::int32_t type) {
    switch (type) {
      case 1: return ".jpeg";
      case 2: return ".jp2";
      case 3: return ".png";
      case 4: return ".bmp";
      case 5: return ".tiff";
      case 6: return ".tga";
      case 7: return ".gif";
      case 8: return ".webp";
      default: return ".jpg";
    }
  }

  // The system clock's tick count since its epoch, in decimal (nanoseconds since the Unix epoch
  // here). Never fails.
  static std::string get_time_stamp() {
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  }


  // --- Page selection, colours, font names and small helpers (qel_algorithm_pages.cpp) ---

  // 0-based page indices selected by a page-range text ("1,3-5"): empty text selects every
  // page; pieces are handled in order, duplicates kept, reversed ranges add nothing, numbers
  // below 1 or above the page count are skipped. A piece that does not start with a number, or a
  // number outside the 32-bit range, makes the whole result empty.
  static std::vector<int> parse_page_ranges(const std::string& text, int page_count);

  // "#rrggbb" (lower-case hex, no clamping), "#" left out with omit_hash, alpha appended with
  // with_alpha.
  static std::string color_to_hex_string(const olvan::common::Color& color, bool omit_hash,
                                         bool with_alpha);
  static std::string color_to_hex_string(unsigned r, unsigned g, unsigned b, unsigned a,
                                         bool omit_hash, bool with_alpha);
  // Six hex digits of the colour blended over the background by its alpha.
  static std::string blend_rgba_to_hex(unsigned r, unsigned g, unsigned b, unsigned a,
                                       unsigned br, unsigned bg, unsigned bb);
  static std::string color_to_hex_string(const olvan::common::Color& foreground,
                                         const olvan::common::Color& background);
  // 0xRRGGBB; pure black gives 0x010101 so that 0 can mean "no colour".
  static std::uint32_t color_to_uint(const olvan::common::Color& color);
  static bool is_near_white(const olvan::common::Color& color, std::uint8_t tolerance,
                            float luma_threshold);
  static bool is_colors_similar(const olvan::common::Color& first,
                                const olvan::common::Color& second, std::uint8_t tolerance,
                                float ratio);

  // Two boxes on one text line: their extents across the line lie at most 0.3 apart and the
  // larger extent x 0.55 exceeds the distance between their centres (`horizontal`: the vertical
  // extents; otherwise the horizontal ones, for vertical lines).
  static bool is_same_line(const olvan::common::Rect& a, const olvan::common::Rect& b, bool horizontal);

  static bool isBoldFont(const std::string& font_name);
  static bool isExplicitNonBoldFont(const std::string& font_name);

  // Spreads recognised text over a line box: one char per code point, widths by script weight.
  static void wstring2chars(const std::wstring& text, const olvan::common::Rect& rect,
                            std::vector<olvan::common::Char>& chars);
  // Rewrites the code points of the chars from the text (the vector is cut to the shorter).
  static void update_chars(const std::wstring& text, std::vector<olvan::common::Char>& chars);

  // 1.0, or 1417.5 / the larger side when a side exceeds 1417.5 points.
  static float get_docx_scale(float width, float height);
  // OCR language of the vision library -> fallback-font language code.
  static int ocr_language_to_ff_language(std::int32_t ocr_language);
  // Orientation (1 horizontal, 2 vertical) from the span's glyph boxes, else `fallback`.
  static int cal_text_span_orientation(const olvan::common::TextSpan& span, int fallback);
  // True when the first line hangs left of the following lines, which stay aligned.
  static bool have_hanging_space(std::vector<olvan::common::TextLine> lines);

  static bool isHorizontalOverlap(const olvan::common::Point& p1, const olvan::common::Point& p2,
                                  const olvan::common::Point& p3, const olvan::common::Point& p4,
                                  double tolerance);
  static bool isVerticalOverlap(const olvan::common::Point& p1, const olvan::common::Point& p2,
                                const olvan::common::Point& p3, const olvan::common::Point& p4,
                                double tolerance);
  // Share (0..1) of segment p3-p4 that lies along segment p1-p2.
  static double coveredRate(const olvan::common::Point& p1, const olvan::common::Point& p2,
                            const olvan::common::Point& p3, const olvan::common::Point& p4,
                            double tolerance);
};

}  // namespace quarnel::utils
