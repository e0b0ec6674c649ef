#pragma once
// Helpers the slide writer's text, table and list parts share.

#include <pugixml.hpp>

#include <string>

#include "model/page_model.h"

namespace qelppt {

// Six upper-case hexadecimal digits, RGB; alpha is not written.
std::string colour_value(const olvan::common::Color& color);
// `a:solidFill` with one `a:srgbClr`.
void append_solid_fill(pugi::xml_node parent, const std::string& rgb);
// Largest line height of the block's runs; 0 without runs.
float largest_line_height(const olvan::common::TextObject& text);
// Largest font size of the block's runs; 0 without runs.
float largest_font_size(const olvan::common::TextObject& text);
// Two lines written into one paragraph without a break run on with a blank between them when
// both sides are Latin-script text (no blank at a line-end hyphen).
bool needs_joining_blank(const std::string& before, const std::string& after);

}  // namespace qelppt
