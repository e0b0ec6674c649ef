// Host-supplied OCR results: "text_spans" into text spans in the pixels of the request image.

#include <cmath>
#include <cstring>
#include <string>

#include <rapidjson/document.h>

#include "layout/algorithm.h"
#include "utils/logger.h"
#include "vision/ai_json_parser.h"
#include "vision/vistrel_ocr_results.h"

namespace quarnel::utils {

using olvan::common::Char;
using olvan::common::Point;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

// Most lines and words taken from one result; further elements are ignored.
constexpr rapidjson::SizeType kMaxOcrElements = 200000;
constexpr rapidjson::SizeType kMaxOcrWords = 4096;
// Most code points of one line's or one word's text.
constexpr std::size_t kMaxOcrTextBytes = 64 * 1024;

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A finite number within the coordinate bound; false for any other value.
bool finite_number(const rapidjson::Value& v, float& out) {
    if (!v.IsNumber()) return false;
    const double d = v.GetDouble();
    if (!std::isfinite(d) || std::fabs(d) > AIJsonParser::kMaxCoordinate) return false;
    out = static_cast<float>(d);
    return true;
}

// "rect" with "left", "top", "right", "bottom": absent edges count as 0; a value that is not a
// finite number within bounds refuses the rect.
bool read_box(const rapidjson::Value& object, Rect& rect) {
    rect = Rect{};
    const char* keys[4] = {"left", "top", "right", "bottom"};
    float* edges[4] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
    for (int i = 0; i < 4; ++i) {
        if (const rapidjson::Value* v = member(object, keys[i])) {
            if (!finite_number(*v, *edges[i])) return false;
        }
    }
    return true;
}

bool read_text(const rapidjson::Value& v, std::string& out) {
    if (!v.IsString() || v.GetStringLength() > kMaxOcrTextBytes) return false;
    out.assign(v.GetString(), v.GetStringLength());
    return true;
}

}  // namespace

bool AIJsonParser::parse_ocr_result(const char* json, std::vector<TextSpan>& spans) {
    if (json == nullptr) return false;
    const std::size_t length = strnlen(json, kMaxJsonBytes + 1);
    rapidjson::Document doc;
    if (length <= kMaxJsonBytes) doc.Parse<rapidjson::kParseIterativeFlag>(json, length);
    if (length > kMaxJsonBytes || doc.HasParseError() || !doc.IsObject()) {
        log_debug("AIJsonParser: failed to parse OCR JSON");
        return false;
    }
    const rapidjson::Value* list = member(doc, "text_spans");
    if (list == nullptr || !list->IsArray()) return false;

    const rapidjson::SizeType n = std::min(list->Size(), kMaxOcrElements);
    for (rapidjson::SizeType k = 0; k < n; ++k) {
        const rapidjson::Value& element = (*list)[k];
        if (!element.IsObject()) continue;
        // Keys of the wrong type count as absent; numbers that are not finite refuse the element.
        if (const rapidjson::Value* c = member(element, "confidence"); c != nullptr && c->IsNumber()) {
            if (!std::isfinite(c->GetDouble()) || c->GetDouble() < 0.1) continue;
        }
        TextSpan span;
        span.is_ocr = true;
        span.ocr_line_id = static_cast<uint64_t>(k) + 1;
        if (const rapidjson::Value* t = member(element, "text"); t != nullptr && t->IsString()) {
            if (!read_text(*t, span.text)) continue;
        }
        span.ocr_text = span.text;
        if (const rapidjson::Value* r = member(element, "rotation"); r != nullptr && r->IsNumber()) {
            if (!std::isfinite(r->GetDouble())) continue;
            span.angle = static_cast<float>(r->GetDouble());
        }
        if (const rapidjson::Value* r = member(element, "rect"); r != nullptr && r->IsObject()) {
            if (!read_box(*r, span.bbox)) continue;
        }
        span.reference_box = span.bbox;
        if (const rapidjson::Value* style = member(element, "style"); style != nullptr && style->IsObject()) {
            if (const rapidjson::Value* size = member(*style, "font_size")) {
                float value = 0.0f;
                if (finite_number(*size, value) && value > 0.0f) span.style.font_size = value;
            }
            if (const rapidjson::Value* colour = member(*style, "font_color");
                colour != nullptr && colour->IsObject()) {
                const char* keys[3] = {"r", "g", "b"};
                int32_t* channels[3] = {&span.style.text_color.r, &span.style.text_color.g, &span.style.text_color.b};
                for (int i = 0; i < 3; ++i) {
                    const rapidjson::Value* v = member(*colour, keys[i]);
                    if (v != nullptr && v->IsInt()) *channels[i] = std::clamp(v->GetInt(), 0, 255);
                }
            }
            span.style.text_color.a = 255;
        }

        const std::wstring text = lenient_utf8_to_wide(span.text);
        const rapidjson::Value* words = member(element, "words");
        if (words == nullptr || !words->IsArray()) {
            QELAlgorithm::wstring2chars(text, span.bbox, span.chars);
            for (Char& c : span.chars) c.origin = Point{c.box.left, c.box.top};
        } else {
            int32_t word_index = 0;
            const rapidjson::SizeType wn = std::min(words->Size(), kMaxOcrWords);
            for (rapidjson::SizeType w = 0; w < wn; ++w) {
                const rapidjson::Value& word = (*words)[w];
                if (!word.IsObject()) continue;
                const rapidjson::Value* wt = member(word, "text");
                const rapidjson::Value* wr = member(word, "rect");
                std::string word_text;
                Rect box;
                if (wt == nullptr || wr == nullptr || !wr->IsObject() || !read_text(*wt, word_text) ||
                    !read_box(*wr, box) || word_text.empty()) {
                    continue;
                }
                std::vector<Char> chars;
                QELAlgorithm::wstring2chars(lenient_utf8_to_wide(word_text), box, chars);
                for (Char& c : chars) {
                    c.origin = Point{c.box.left, c.box.top};
                    c.ocr_word_index = word_index;
                    c.aux_tail_flag = c.unicode == 0x09;
                    span.chars.push_back(c);
                }
                ++word_index;
            }
            // Blanks of the line's text take the gaps between the words' glyphs.
            align_ocr_chars_to_line_text(text, span.bbox, span.chars);
        }
        if (text.size() > 1) {
            span.direction = QELAlgorithm::cal_text_line_orientation_by_rect(span.bbox, 1.6f, 0.625f);
        }
        span.char_count = static_cast<int32_t>(span.chars.size());
        spans.push_back(std::move(span));
    }
    return true;
}

}  // namespace quarnel::utils
