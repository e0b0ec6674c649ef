// Header and footer content: every band text block becomes a text frame at its place on the
// page, every band picture an anchored picture. A header block that shows the page number of a
// detected series becomes a PAGE field and its frame is widened to hold the longest number.

#include <algorithm>
#include <cmath>

#include "formats/word/builder/docx_maker.h"
#include "graphics/cv_utils.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace quarnel::conversion::docx {

using olvan::common::ImageObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextObject;
using qeldocx::model::Footer;
using qeldocx::model::Header;
using qeldocx::model::Paragraph;
using qeldocx::model::RectEmu;

namespace {

// Union of the block's page object box, its own box and every char box; moved up or down with
// the block's frame when the layout set one (the Word baseline put on the source baseline).
Rect band_text_union(const PageObject& object, const TextObject& text) {
    // The chars' boxes are added because ink can reach outside both block boxes. The result is in
    // page points, as the callers pass its edges to points_to_emu.
    Rect u = object.rect;
    u.union_rect(text.rect);
    for (const auto& line : text.lines) {
        for (const auto& span : line.spans) {
            for (const auto& c : span.chars) u.union_rect(c.box);
        }
    }
    const Rect& f = text.text_frame_rect;
    // The whole union is shifted, not just its top, so its height is kept. With a union from 100
    // to 112 and a frame from 97 to 111, dy is -3, the top becomes 97 and the bottom is the larger
    // of 109 and 111. An invalid frame or a top that is not finite leaves the union where it was.
    if (f.is_valid() && std::isfinite(f.top) && u.is_valid()) {
        const float dy = f.top - u.top;
        u.top += dy;
        u.bottom = std::max(u.bottom + dy, f.bottom);
    }
    return u;
}

// Counts the letters of a Roman numeral without building it, by taking away the largest value that
// still fits. The two tables run in step and must keep their descending order: 14 takes 10 (one
// letter) and 4 (two letters), which gives 3 for XIV.
int roman_letter_count(int value) {
    static const int kValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
    static const int kLetters[] = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1};
    // The cap bounds the loop for very large values, as 3999 is the largest number in standard
    // Roman notation. Zero and negative values match no entry and give 0.
    int v = std::min(value, 3999);
    int n = 0;
    for (int i = 0; i < 13; ++i) {
        while (v >= kValues[i]) {
            v -= kValues[i];
            n += kLetters[i];
        }
    }
    return n;
}

// Characters a value takes in the series' number format.
int value_char_count(int value, int format) {
    // Values below 1 take no room. Format 0 counts decimal digits, and every other format is
    // measured as a Roman numeral.
    if (value < 1) return 0;
    if (format == 0) return static_cast<int>(std::to_string(value).size());
    return std::max(roman_letter_count(value), 1);
}

// Counts wide characters instead of UTF-8 bytes, so that an accented letter of two bytes does not
// make the width estimate too large.
int wide_length(const std::string& s) { return static_cast<int>(utils::StringUtils::utf8_to_wide(s).size()); }

// Finds the series with a header candidate at this page and index, or nullptr. The index is the
// position in page.headers, so in_header must be tested too: a footer candidate can carry the same
// number. The result points into the given vector and lasts only as long as that vector is
// unchanged.
const PageNumSeries* header_series_of(const std::vector<PageNumSeries>& all, int page, int object_index) {
    for (const auto& series : all) {
        for (const auto& c : series.candidates) {
            if (c.page_index == page && c.in_header && c.object_index == object_index) return &series;
        }
    }
    return nullptr;
}

}  // namespace

// All blocks of the band hang on one collapsed paragraph, which anchors the frames and pictures. A
// page without header objects returns before that paragraph is appended and leaves
// header_paragraph as it was.
void DocxMaker::make_header_content(Header* header, const Page& page) {
    if (header == nullptr || page.headers.empty()) return;
    header_paragraph = &header->appendParagraph();
    header_paragraph->style = collapsed_paragraph_style();
    for (std::size_t i = 0; i < page.headers.size(); ++i) {
        header_object_index = static_cast<int32_t>(i);
        const PageObject& object = page.headers[i];
        if (const TextObject* t = object.get_text()) {
            const PageNumSeries* series = header_series_of(page_number_series, current_page, static_cast<int>(i));
            const Rect u = band_text_union(object, *t);
            RectEmu box;
            box.x0 = utils::points_to_emu(u.left);
            box.y0 = utils::points_to_emu(u.top);
            // Blocks outside a series get 10 points of room on the right. A series block gets none
            // here, because its width is checked against the number's needs below.
            box.x1 = utils::points_to_emu(series ? u.right : u.right + 10.0f);
            box.y1 = utils::points_to_emu(t->lines.size() == 1 ? u.bottom + 15.0f : u.bottom + 5.0f);
            bool widened = false;
            if (series != nullptr) {
                float g = series->font_size;
                // The font size falls back from the series to the block's first span and then to
                // 10 points, so the width estimate never rests on a zero size.
                if (g <= 0.0f && !t->lines.empty() && !t->lines.front().spans.empty()) {
                    g = t->lines.front().spans.front().style.font_size;
                }
                const float e = g > 0.0f ? g : 10.0f;
                float h = 0.0f;
                int v = 0;
                for (const auto& c : series->candidates) {
                    h = std::max(h, c.width);
                    // The maxima run over the candidates of all pages in the series, not just this
                    // page's, so the frame is not sized for a short number alone.
                    v = std::max(v, c.match.value);
                }
                const int format = static_cast<int>(series->format);
                int n = value_char_count(v, format);
                int m = 0;
                const bool with_total = series->kind == PageNumMatchKind::NumberWithTotal;
                if (with_total && series->total > 0) m = value_char_count(series->total, format);
                if (format == 0) {
                    // Decimal numbers get one spare digit and at least three places: a largest
                    // value of 7 reserves 3, and 1234 reserves 5. Roman numerals get no such
                    // reserve.
                    n = std::max(n + 1, 3);
                    if (m > 0) m = std::max(m + 1, 3);
                }
                int w = wide_length(series->before_number) + n + wide_length(series->after_number);
                if (with_total) w += m + wide_length(series->after_total);
                w = std::max(w, 1);
                // Each character is taken as 0.6 of the font size, plus 0.8 once as margin. At 10
                // points, five characters before the number and three places for it give 8 + 8 * 6
                // = 56 points. The widest candidate seen is the lower limit.
                const float width = std::max(e * 0.8f + static_cast<float>(w) * e * 0.6f, h);
                const int64_t f = utils::points_to_emu(width);
                if (box.x1 - box.x0 < f) {
                    const int64_t c = utils::points_to_emu((u.left + u.right) * 0.5f);
                    // The frame grows evenly about the block's centre but not past the left page
                    // edge. With the centre at 20 points and a width of 56, x0 would be -8, so it
                    // becomes 0 and x1 becomes 56, which keeps the full width.
                    box.x0 = std::max<int64_t>(0, c - f / 2);
                    box.x1 = box.x0 + f;
                    widened = true;
                }
            }
            qeldocx::model::TextFrame* frame = append_text_frame(*header_paragraph, box, false, "", "", false);
            // A header's frames are written in the VML form alone: LibreOffice drops the offsets of a
            // DrawingML text box in the header of a document with several sections and shows it in
            // the page's top-left corner, while it places the VML box where Word does.
            frame->vmlOnly = true;
            Paragraph& p = frame->appendParagraph();
            set_paragraph_style(p, *t);
            keep_paragraph_within_frame(p.style);
            // Centring keeps the number near its source place inside the wider frame. It is set
            // after the calls that fill p.style, so they cannot replace it, and before the frame
            // is fitted with that style.
            if (widened) p.style.alignment = olvan::common::kAlignCenter;
            set_paragraph_text(p, *t, true, header);
            fit_frame_to_paragraph(*frame, p.style, *t);
        } else if (const ImageObject* m = object.get_image()) {
            make_headerfooter_image(*header_paragraph, *m, nullptr, nullptr);
        }
    }
    // The index names the block in hand only while the loop runs. The reset keeps later work from
    // taking the last header block for a current one.
    header_object_index = -1;
}

// Takes the same course as make_header_content, but without the series lookup: footer frames are
// not widened or centred for a page number, get the 10 points on the right in every case, and are
// not limited to VML.
void DocxMaker::make_footer_content(Footer* footer, const Page& page) {
    if (footer == nullptr || page.footers.empty()) return;
    footer_paragraph = &footer->appendParagraph();
    footer_paragraph->style = collapsed_paragraph_style();
    for (std::size_t i = 0; i < page.footers.size(); ++i) {
        footer_object_index = static_cast<int32_t>(i);
        const PageObject& object = page.footers[i];
        if (const TextObject* t = object.get_text()) {
            const Rect u = band_text_union(object, *t);
            RectEmu box;
            box.x0 = utils::points_to_emu(u.left);
            box.y0 = utils::points_to_emu(u.top);
            box.x1 = utils::points_to_emu(u.right + 10.0f);
            box.y1 = utils::points_to_emu(t->lines.size() == 1 ? u.bottom + 15.0f : u.bottom + 5.0f);
            qeldocx::model::TextFrame* frame = append_text_frame(*footer_paragraph, box, false, "", "", false);
            Paragraph& p = frame->appendParagraph();
            set_paragraph_style(p, *t);
            keep_paragraph_within_frame(p.style);
            set_paragraph_text(p, *t, true, footer);
            fit_frame_to_paragraph(*frame, p.style, *t);
        } else if (const ImageObject* m = object.get_image()) {
            make_headerfooter_image(*footer_paragraph, *m, nullptr, footer);
        }
    }
    footer_object_index = -1;
}

// The footer pointer serves only as a flag here: a non-null one puts the picture in front, a null
// one behind, which agrees with the planes docx_image_layer_plane gives to footers and headers.
// The picture file must be written before the paragraph refers to it.
void DocxMaker::make_headerfooter_image(Paragraph& paragraph, const ImageObject& image, Header*, Footer* footer) {
    if (is_output_suppressed(image.output_token)) return;
    const RectEmu box = docx_rect_emu(image.rect);
    const std::string path = next_docx_picture_file_path(temp_path, current_page, image.channels);
    if (!write_picture_file(image, path)) return;
    paragraph.appendImageFile(path, box, image.source_paint_order, qeldocx::model::ImageWrap::None, footer != nullptr);
}

}  // namespace quarnel::conversion::docx
