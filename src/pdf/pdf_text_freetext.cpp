// FreeText annotations as paragraphs: contents, box, and the style of their default appearance.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <pugixml.hpp>

#include "layout/algorithm.h"
#include "model/text_object.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_text_utils.h"
#include "utils/string_utils.h"

namespace quarnel::utils {

namespace eng = quarnel::engine;
using olvan::common::Rect;

namespace {

// A name is stored without its slash, and only is_name tells it from an operator of the same
// spelling. An operator has both flags false.
struct Token {
    std::string text;
    bool is_name = false;
    bool is_number = false;
    double number = 0.0;
};

// Operands and operators of a content string; strings, arrays and dictionaries are skipped.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    auto is_delim = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' || c == '(' ||
               c == ')' || c == '<' || c == '>' || c == '{' || c == '}' || c == '%';
    };
    // The cap of 4096 tokens bounds the work on a huge string; what follows the cap is ignored.
    while (i < s.size() && out.size() < 4096) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '(') {
            // The opening parenthesis is itself counted in the loop, so "(a(b)c)" goes to depth 2
            // and ends at the last one. An unclosed string swallows the rest of the input.
            int depth = 0;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\') {
                    // Together with the loop's own step this jumps over the escaped char, so "\)"
                    // doesn't change the depth.
                    ++i;
                } else if (s[i] == '(') {
                    ++depth;
                } else if (s[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c == '/') {
            std::size_t j = i + 1;
            while (j < s.size() && !is_delim(s[j])) ++j;
            out.push_back(Token{std::string(s.substr(i + 1, j - i - 1)), true, false, 0.0});
            i = j;
        } else if (is_delim(c)) {
            // Drops just this one char; whatever stands between brackets is then read as ordinary
            // tokens.
            ++i;
        } else {
            std::size_t j = i;
            while (j < s.size() && !is_delim(s[j])) ++j;
            Token t;
            t.text = std::string(s.substr(i, j - i));
            char* end = nullptr;
            const double v = std::strtod(t.text.c_str(), &end);
            // The whole token has to parse: "12" is a number, while "12pt" keeps is_number false
            // and counts as an operator. Infinite and NaN values are refused too.
            if (end != nullptr && *end == '\0' && !t.text.empty() && std::isfinite(v)) {
                t.is_number = true;
                t.number = v;
            }
            out.push_back(std::move(t));
            i = j;
        }
    }
    return out;
}

// The operands of the first `op` operator with `count` numbers before it; false when missing.
bool find_operator(const std::vector<Token>& tokens, const char* op, std::size_t count, std::vector<double>& values) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.is_name || t.is_number || t.text != op) continue;
        // Keeps the unsigned i - count below from wrapping when the operator stands too near the
        // start.
        if (i < count) continue;
        bool ok = true;
        // Cleared per attempt, so a match returns exactly `count` values in written order; after a
        // false return the content is leftovers and must not be used.
        values.clear();
        for (std::size_t k = i - count; k < i; ++k) {
            if (!tokens[k].is_number) ok = false;
            values.push_back(tokens[k].number);
        }
        if (ok) return true;
    }
    return false;
}

// Maps 0..1 to 0..255 by truncation, so 0.5 gives 127 and only 1.0 gives 255. The finite test
// comes first because clamp lets NaN through and casting NaN to int is undefined.
int channel(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0);
}

// The -1 for a non-hex char is what ends the digit loop in rich_text_color.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "color:#rrggbb" (or "#rgb") in the first span style of the rich text.
bool rich_text_color(const std::string& rich_text, olvan::common::Color& color) {
    if (rich_text.empty()) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(rich_text.data(), rich_text.size())) return false;
    pugi::xpath_node styled;
    // XPath evaluation can throw; catching it here turns a failure into "no colour" and lets the
    // caller go on.
    try {
        styled = doc.select_node("//span/@style");
    } catch (const std::exception&) {
        return false;
    }
    if (!styled) return false;
    const std::string style = styled.attribute().value();
    const std::size_t at = style.find("color:#");
    if (at == std::string::npos) return false;
    // 7 is the length of "color:#", so i starts at the first digit.
    std::size_t i = at + 7;
    std::vector<int> digits;
    while (i < style.size() && digits.size() < 6 && hex_value(style[i]) >= 0) digits.push_back(hex_value(style[i++]));
    if (digits.size() == 6) {
        // Two digits per channel: "ff8000" gives 15*16+15 = 255, 8*16+0 = 128 and 0.
        color.r = digits[0] * 16 + digits[1];
        color.g = digits[2] * 16 + digits[3];
        color.b = digits[4] * 16 + digits[5];
        return true;
    }
    if (digits.size() == 3) {
        // Multiplying by 17 doubles the digit: "f80" gives 255, 136 and 0, the same as "ff8800".
        // With any other digit count `color` stays untouched.
        color.r = digits[0] * 17;
        color.g = digits[1] * 17;
        color.b = digits[2] * 17;
        return true;
    }
    return false;
}

}  // namespace

// Reads the first Tf and the fill colour from the default appearance. For "/Helv 0 Tf 1 0 0 rg"
// the style gets font "Helv", size 12 and red 255. Without a Tf that has a name two tokens before
// it, `style` is left wholly unchanged, rich text colour included.
void PDFUtils::get_freetext_style(const std::string& default_appearance, const std::string& rich_text,
                                  olvan::common::Style& style) {
    if (default_appearance.empty()) return;
    const std::vector<Token> tokens = tokenize(default_appearance);
    // The token count serves as the "not found" mark.
    std::size_t tf = tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].is_name && !tokens[i].is_number && tokens[i].text == "Tf") {
            tf = i;
            break;
        }
    }
    // The tf < 2 test must precede the tokens[tf - 2] access, since the index is unsigned.
    if (tf == tokens.size() || tf < 2 || !tokens[tf - 2].is_name) return;
    const std::string font = tokens[tf - 2].text;
    olvan::common::Color color;
    std::vector<double> v;
    if (find_operator(tokens, "g", 1, v)) {
        color.r = color.g = color.b = channel(v[0]);
    } else if (find_operator(tokens, "rg", 3, v)) {
        color.r = channel(v[0]);
        color.g = channel(v[1]);
        color.b = channel(v[2]);
    } else if (find_operator(tokens, "k", 4, v)) {
        // Black is added to each ink and the sum capped at 1 before inverting. For "0.2 0.5 0 0.25
        // k" red is 1 - 0.45 = 0.55, stored as 140, and green is 1 - 0.75 = 0.25, stored as 63.
        color.r = channel(1.0 - std::min(1.0, v[0] + v[3]));
        color.g = channel(1.0 - std::min(1.0, v[1] + v[3]));
        color.b = channel(1.0 - std::min(1.0, v[2] + v[3]));
    }
    // The result can be ignored: on success the rich text colour replaces the one found above, on
    // failure `color` keeps its value.
    rich_text_color(rich_text, color);
    color.a = 255;
    style.text_color = color;
    // The size the appearance asks for; 0 (auto size) keeps the default.
    const Token& size = tokens[tf - 1];
    style.font_size = 12.0f;
    // A size operand that isn't a number, is negative or reaches 10000 also leaves the 12 in
    // place.
    if (size.is_number && size.number > 0.0 && size.number < 10000.0) style.font_size = static_cast<float>(size.number);
    style.font_name = font;
    style.installed_family = font;
    style.source_font_name = font;
}

// False also covers an unloaded page, a negative index and other subtypes, so only a FreeText
// annotation the engine can look up by index is ever reported as painting more than text.
bool PDFUtils::freetext_appearance_has_painted_non_text(const eng::Page& page, const eng::Annotation& annotation) {
    if (!page.is_loaded() || annotation.index < 0 || annotation.subtype != "FreeText") return false;
    return page.annotation_paints_non_text(annotation.index);
}

// Appends to `out` one paragraph per accepted annotation, made of one line with one span however
// long the contents are. Entries already in `out` stay as they are.
void PDFUtils::process_freetext(const eng::Page& page, std::vector<olvan::common::TextObject>& out) {
    if (!page.is_loaded()) return;
    const eng::Matrix& to_page = page.geometry().user_to_page;
    for (const eng::Annotation& a : page.annotations()) {
        if (a.subtype != "FreeText") continue;
        // An annotation whose appearance also paints something other than text yields no paragraph
        // at all.
        if (freetext_appearance_has_painted_non_text(page, a)) continue;
        const std::wstring contents = StringUtils::utf8_to_wide(a.contents);
        if (contents.empty()) continue;
        // The annotation's rectangle is in user space; the paragraph needs page space, so it is
        // mapped before the validity test and the placing of chars.
        const eng::Rect r = to_page.apply(a.rect);
        const Rect rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                        static_cast<float>(r.y1));
        if (!rect.is_valid()) continue;

        olvan::common::TextSpan span;
        get_freetext_style(a.default_appearance, a.rich_text, span.style);
        QELAlgorithm::wstring2chars(contents, rect, span.chars);
        // Has to follow wstring2chars, which fills the boxes read here; the origin becomes the
        // left/top corner of the char's box.
        for (olvan::common::Char& ch : span.chars) ch.origin = olvan::common::Point{ch.box.left, ch.box.top};
        // Counts wchar_t units, so where wchar_t is 16 bits a char outside the basic plane counts
        // as two.
        span.char_count = static_cast<int32_t>(contents.size());
        span.bbox = rect;
        set_span_text(span);

        olvan::common::TextLine line;
        line.angle = 0.0f;
        line.is_horizon = true;
        // Line, span and paragraph share the same `rect`; the span is moved into the line next and
        // must not be read afterwards.
        line.bbox = rect;
        line.spans.push_back(std::move(span));

        olvan::common::TextObject text;
        text.type = olvan::common::kParagraph;
        text.number = -1;
        text.confidence = 0.0f;
        text.rect = rect;
        text.lines.push_back(std::move(line));
        out.push_back(std::move(text));
    }
}

}  // namespace quarnel::utils
