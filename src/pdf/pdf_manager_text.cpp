// PDFManager operations on the current page's text: extraction, reading orientation, image-page
// detection and glyphs without Unicode.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>

#include <opencv2/imgproc.hpp>

#include "fonts/font_scanner.h"
#include "layout/algorithm.h"
#include "model/result_type.h"
#include "pdf/pdf_glyph_names.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/pdf_text_extract.h"
#include "pdf/pdf_text_glyphs.h"
#include "pdf/pdf_text_utils.h"
#include "utils/script_classifier.h"
#include "utils/string_utils.h"

namespace quarnel::base {

namespace {

thread_local std::unordered_map<wchar_t, CharMap> t_no_unicode_map;

namespace eng = quarnel::engine;

// A char whose glyph the text layer gives no usable value: none, or a private-use code that names
// no standard character.
bool is_candidate(const PdfCharInfo& c) {
    if (c.type == kPdfCharNotUnicode) return true;
    return c.unicode >= 0xE000 && c.unicode <= 0xF8FF &&
           utils::standard_unicode_of_private_symbol_piece(c.unicode) == 0;
}

// Letters or digits of the alphabets that are never set top-down (Latin, Greek, Cyrillic, the
// mathematical letters), with at most punctuation, symbols and marks beside them. Full-width
// forms and East-Asian punctuation belong to top-down text.
bool is_latin_run(const olvan::common::TextSpan& span) {
    bool any = false;
    for (const auto& c : span.chars) {
        if (c.unicode <= 0x20 || c.unicode == 0xA0) continue;
        const auto cp = static_cast<std::uint32_t>(c.unicode);
        if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF00 && cp <= 0xFFEF)) return false;
        const utils::Script script = utils::classify_codepoint(cp);
        if (script == utils::Script::Latin || script == utils::Script::Digit || (cp >= 0x0370 && cp <= 0x052F) ||
            (cp >= 0x1F00 && cp <= 0x1FFF) || (cp >= 0x1D400 && cp <= 0x1D7FF)) {
            any = true;
        } else if (script != utils::Script::Punctuation && script != utils::Script::Symbol &&
                   script != utils::Script::CombiningMark) {
            return false;
        }
    }
    return any;
}

bool has_real_word(const std::string& text) {
    for (unsigned char ch : text) {
        if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t') return true;
    }
    return false;
}

double box_area(const eng::Rect& r) {
    const double w = r.x1 - r.x0, h = r.y1 - r.y0;
    return (w > 0 && h > 0) ? w * h : 0.0;
}

bool contains(const eng::Rect& outer, const eng::Rect& inner) {
    return outer.x0 <= inner.x0 && inner.x1 <= outer.x1 && outer.y0 <= inner.y0 && inner.y1 <= outer.y1;
}

// Painted area and text extent of the objects whose parent is `parent` (0: the page itself).
void accumulate(const eng::PageObjects& all, const std::vector<std::vector<size_t>>& children, uint32_t parent,
                bool inside_form, double& painted, double& text_extent) {
    const std::vector<size_t>& list = children[parent];
    for (size_t k = 0; k < list.size(); ++k) {
        const eng::PageObject& o = all.objects[list[k]];
        switch (o.kind) {
            case eng::ObjectKind::Form:
                accumulate(all, children, o.source_id, true, painted, text_extent);
                if (inside_form) painted += box_area(o.box);
                break;
            case eng::ObjectKind::Text: {
                if (inside_form) {
                    if (o.render_mode == 3) break;
                    if (o.render_mode == 1 && o.stroke_alpha < 0.1f) break;
                    if (o.render_mode == 0 && o.fill_alpha < 0.1f) break;
                }
                if (!has_real_word(o.text)) break;
                double extent = std::max(o.box.width(), o.box.height());
                if (std::isnan(o.box.width())) extent = o.box.height();
                for (size_t j = k; j < list.size(); ++j) {
                    const eng::PageObject& img = all.objects[list[j]];
                    if (img.kind == eng::ObjectKind::Image && contains(img.box, o.box)) {
                        extent = 0.0;
                        break;
                    }
                }
                text_extent += extent;
                painted += box_area(o.box);
                break;
            }
            default:
                painted += box_area(o.box);
                break;
        }
    }
}

}  // namespace

namespace {

// The largest per-glyph line height of a face at 72 pt; a face whose glyphs are not measured yet
// gives the line height of its vertical metrics.
float face_line_height_72(const olvan::common::FontInfo& face) {
    float h = 0.0f;
    {
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        for (const auto& entry : face.char_metrics) {
            if (std::isfinite(entry.second.line_height)) h = std::max(h, entry.second.line_height);
        }
    }
    if (h > 0.0f) return h;
    const float v = face.ascent + face.descent + std::max(0.0f, face.line_gap);
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

}  // namespace

void PDFManager::get_page_text(olvan::common::Page& page, olvan::common::Document& /*document*/) {
    text_char_source_ids().clear();
    const PdfTextPageFacts* page_facts = get_page_text_facts();
    if (!page_facts) {
        page.spans.clear();
        return;
    }
    const PdfTextPageFacts& facts = *page_facts;
    font::FontManager& fonts = get_font_manager_ref();
    // The runs of a page ask for a few fonts many times over: each question is answered once a
    // page (the page fonts do not change while its text is read, and the record found does not
    // depend on the size asked for).
    using Question = std::tuple<bool, bool, std::string>;
    std::map<Question, std::optional<PageFontMatch>> answers;
    const PageFontLookup lookup = [&fonts, &answers](bool bold, bool italic, float size,
                                                     const std::string& identity) -> std::optional<PageFontMatch> {
        auto [it, fresh] = answers.try_emplace(Question{bold, italic, identity});
        if (!fresh) return it->second;
        olvan::common::FontInfo query;
        query.bold = bold;
        query.italic = italic;
        query.font_size = size;
        const olvan::common::FontInfo& found = fonts.get_font_info(query, identity);
        if (!found.family_name.empty())
            it->second = PageFontMatch{found.family_name, found.language, face_line_height_72(found)};
        return it->second;
    };
    std::vector<const PdfTextObjectFacts*> objects;
    page.spans = extract_page_text(facts, lookup, &objects);
    auto& ids = text_char_source_ids();
    ids.assign(objects.size(), 0);
    for (size_t i = 0; i < objects.size(); ++i) ids[i] = objects[i] ? objects[i]->source_id : 0;
}

int PDFManager::cal_orietation(std::vector<olvan::common::TextSpan>& spans,
                               std::vector<olvan::common::Object>& regions) {
    const eng::Page* page = get_page();
    if (!page) return olvan::common::kOrientationHorizontal;
    int fallback = page->text_page().flow < 2 ? 1 : 2;
    for (const auto& r : regions) {
        if (r.type == olvan::common::kStandardTable || r.type == olvan::common::kUnstandardTable) {
            fallback = 1;
        }
    }
    int horizontal = 0, vertical = 0;
    for (const auto& s : spans) {
        const int h = utils::QELAlgorithm::cal_text_span_orientation(s, 1);
        const int v = utils::QELAlgorithm::cal_text_span_orientation(s, 2);
        if (h != v) continue;
        if (h == 1)
            ++horizontal;
        else if (h == 2)
            ++vertical;
    }
    const int result = (horizontal == 0 && vertical == 0) ? fallback : (vertical > horizontal ? 2 : 1);
    // A page read top-down sets its undecided runs top-down, except runs of Latin letters and
    // digits: those are not written in columns (a chart's labels set glyph by glyph, an index
    // under its letter), and set top-down they were read by their tops, out of their order.
    for (auto& s : spans) {
        s.direction = utils::QELAlgorithm::cal_text_span_orientation(s, result == 2 && is_latin_run(s) ? 1 : result);
    }
    return result;
}

bool PDFManager::is_image_page() {
    const eng::Page* page = get_page();
    if (!page) return false;
    const eng::PageObjects& objects = page->objects();
    if (objects.objects.empty()) return false;
    std::vector<std::vector<size_t>> children(objects.objects.size() + 1);
    for (size_t i = 0; i < objects.objects.size(); ++i) {
        const uint32_t parent = objects.objects[i].parent_id;
        if (parent <= objects.objects.size()) children[parent].push_back(i);
    }
    double painted = 0.0, text_extent = 0.0;
    accumulate(objects, children, 0, false, painted, text_extent);
    const double w = page->geometry().width, h = page->geometry().height;
    const double longer = std::isnan(w) ? h : std::max(w, h);
    if (text_extent > 0.25 * longer) return false;
    if (text_extent <= 0.0001) return true;
    return painted >= w * h / 3.0;
}

void PDFManager::cal_list_symbol() {
    t_no_unicode_map.clear();
    const eng::Page* page = get_page();
    if (!page) return;
    const PdfTextPageFacts facts = build_text_page_facts(*page);
    const float H = std::trunc(facts.page_height);
    bool previous_candidate = false;
    for (const PdfCharInfo& c : facts.chars) {
        if (!is_candidate(c)) {
            previous_candidate = false;
            continue;
        }
        if (previous_candidate) continue;
        previous_candidate = true;
        const PdfFontFacts* font = c.text_object ? c.text_object->font : nullptr;
        if (!font || !font->queries) continue;
        const bool by_code = c.type == kPdfCharNotUnicode;
        const auto outline = font->queries->glyph_outline(by_code ? c.char_code : c.unicode, by_code);
        int32_t symbol = 0;
        if (outline.empty())
            symbol = 0x20;
        else
            symbol = list_shape_symbol(get_list_shape(outline));
        if (symbol == 0) continue;
        const PdfBox d = transform_box(facts.page_matrix, c.char_box);
        const int32_t code = static_cast<int32_t>(by_code ? c.char_code : c.unicode);
        CharMap entry{code, symbol, 0, 0, {d.left, H - d.top, d.right, H - d.bottom}, false};
        t_no_unicode_map.emplace(static_cast<wchar_t>(code), entry);
    }
}

std::unordered_map<wchar_t, CharMap> PDFManager::get_no_unicode_map() { return t_no_unicode_map; }

namespace {

// For each char of the current text page: whether it has no Unicode value of its own. Empty
// without a current page.
std::vector<bool> candidate_chars() {
    std::vector<bool> out;
    const eng::Page* page = PDFManager::get_page();
    if (!page) return out;
    const PdfTextPageFacts facts = build_text_page_facts(*page);
    out.reserve(facts.chars.size());
    for (const PdfCharInfo& c : facts.chars) out.push_back(is_candidate(c));
    return out;
}

}  // namespace

namespace {
std::atomic<PDFManager::GlyphOcrFn> g_glyph_ocr{nullptr};
}  // namespace

void PDFManager::set_glyph_ocr(GlyphOcrFn fn) { g_glyph_ocr.store(fn); }

cv::Mat PDFManager::enhance_image_for_ocr(const cv::Mat& crop) {
    if (crop.empty() || std::max(crop.cols, crop.rows) >= 50) return crop.clone();
    cv::Mat enlarged;
    cv::resize(crop, enlarged, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
    return enlarged;
}

void PDFManager::update_span(void* ocr_handle, olvan::common::Page& page) {
    const auto& image = page.page_image;
    if (image.pixel_width <= 0 || image.pixel_height <= 0) return;
    const float k = page.image_scale > 0.0f ? 1.0f / page.image_scale : 1.0f;
    cal_list_symbol();
    const auto map = get_no_unicode_map();
    std::optional<std::vector<bool>> candidates;  // per text-page char, built when first needed
    for (auto& span : page.spans) {
        if (!span.has_unmapped_glyphs) continue;
        const auto& b = span.bbox;
        const float mx = std::min((b.right - b.left) * k * 0.25f, 10.0f);
        const float my = std::min((b.bottom - b.top) * k * 0.5f, 7.0f);
        double x0 = std::floor(k * b.left - mx), y0 = std::floor(k * b.top - my);
        double w = std::ceil((b.right - b.left + mx) * k), h = std::ceil((b.bottom - b.top + my) * k);
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(w) || !std::isfinite(h)) continue;
        x0 = std::max(x0, 0.0);
        y0 = std::max(y0, 0.0);
        w = std::min(static_cast<double>(image.pixel_width) - x0, w);
        h = std::min(static_cast<double>(image.pixel_height) - y0, h);
        // A span outside the analysis image has nothing to read.
        if (!(w >= 1.0) || !(h >= 1.0)) continue;
        // The glyphs are read by OCR when a reader is installed and the conversion has an OCR
        // model.
        std::string text;
        const GlyphOcrFn ocr = g_glyph_ocr.load();
        if (ocr != nullptr && ocr_handle != nullptr) {
            // The raster in memory (a spilled one is not read back for this).
            const int channels = image.channels;
            const size_t need = static_cast<size_t>(image.pixel_width) * static_cast<size_t>(image.pixel_height) *
                                static_cast<size_t>(std::max(channels, 0));
            cv::Mat view;
            if ((channels == 1 || channels == 3 || channels == 4) && image.pixels.size() >= need) {
                view = cv::Mat(image.pixel_height, image.pixel_width, CV_8UC(channels),
                               const_cast<uint8_t*>(image.pixels.data()));
            }
            const cv::Rect region(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(w), static_cast<int>(h));
            if (!view.empty() && (region & cv::Rect(0, 0, view.cols, view.rows)) == region) {
                text = ocr(ocr_handle, enhance_image_for_ocr(view(region)));
            }
        }
        if (!text.empty()) {
            std::wstring wide;
            try {
                wide = utils::StringUtils::utf8_to_wide(utils::StringUtils::str_to_u8str(text));
            } catch (const std::range_error&) {
                wide.clear();
            }
            if (!wide.empty()) {
                span.text = text;
                utils::QELAlgorithm::update_chars(wide, span.chars);
                continue;
            }
        }
        // Nothing read: a glyph without Unicode becomes the list symbol its outline draws, or a
        // kept blank; its own code names no letter and would put a wrong one into the text.
        // Glyphs of the span that the text page gives a Unicode value keep it.
        if (!candidates) candidates = candidate_chars();
        bool changed = false;
        for (auto& c : span.chars) {
            const bool known = c.source_index >= 0 && static_cast<size_t>(c.source_index) < candidates->size();
            if (known && !(*candidates)[static_cast<size_t>(c.source_index)]) continue;
            const auto it = map.find(static_cast<wchar_t>(c.unicode));
            c.keep = true;
            c.unicode = it != map.end() ? it->second.symbol : 0x20;
            changed = true;
        }
        if (changed) utils::PDFUtils::set_span_text(span);
    }
}

int get_list_shape(const std::vector<PdfGlyphSegment>& outline) {
    const size_t n = outline.size();
    if (n == 25) return 3;
    if (n != 5) return 0;
    const auto& p = outline;
    const auto dist = [](const PdfGlyphSegment& a, const PdfGlyphSegment& b) {
        return std::hypot(a.x - b.x, a.y - b.y);
    };
    const bool vertical = std::fabs(p[1].x - p[0].x) < 0.001f;
    const float slope = vertical ? 0.0f : (p[1].y - p[0].y) / (p[1].x - p[0].x);
    const float L1 = dist(p[0], p[1]), L2 = dist(p[1], p[2]), L3 = dist(p[2], p[3]), L4 = dist(p[3], p[4]);
    if (!(std::fabs(L1 - L2) < 0.001f && std::fabs(L3 - L4) < 0.001f && std::fabs(L2 - L3) < 0.001f)) return 0;
    return (vertical || slope < 0.001f) ? 1 : 2;
}

int32_t list_shape_symbol(int shape) {
    switch (shape) {
        case 1:
            return 0x25A0;
        case 2:
            return 0x2666;
        case 3:
            return 0x25CF;
        default:
            return 0;
    }
}

}  // namespace quarnel::base
