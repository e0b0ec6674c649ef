// PAGE fields: a header or footer text that a detected series says shows the page number is
// written as its literal text around a PAGE field, so the number counts on in Word.

#include <cctype>
#include <cmath>

#include "composition/page_number_detector.h"
#include "formats/word/builder/docx_maker.h"
#include "layout/algorithm.h"

namespace quarnel::conversion::docx {

using olvan::common::TextObject;
using qeldocx::model::Paragraph;

namespace {

// The field's numeral style has to match the one value_text writes, or the number changes its look
// once Word updates the field.
qeldocx::model::PageNumberFormat field_format(PageNumValueFormat format) {
    switch (format) {
        case PageNumValueFormat::Arabic:
            return qeldocx::model::Decimal;
        case PageNumValueFormat::LowerRoman:
            return qeldocx::model::LowerRoman;
        case PageNumValueFormat::UpperRoman:
            return qeldocx::model::UpperRoman;
    }
    return qeldocx::model::Decimal;  // not reached: every format is named above
}

// Gives 4 as "4", "iv" or "IV" depending on the format. A value below 1 gives an empty string,
// which emit_page_number_field drops when it would be a literal.
std::string value_text(int value, PageNumValueFormat format) {
    if (value < 1) return {};
    switch (format) {
        case PageNumValueFormat::Arabic:
            return std::to_string(value);
        case PageNumValueFormat::LowerRoman:
            return core::format_roman_numeral(value, false);
        case PageNumValueFormat::UpperRoman:
            return core::format_roman_numeral(value, true);
    }
    return {};
}

std::string hex_without_hash(const olvan::common::Color& c) {
    std::string s = utils::QELAlgorithm::color_to_hex_string(c, false, false);
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    return s;
}

// Carries the span's look over to the PAGE field, which takes a finished RunStyle instead of going
// through set_text_style as the literal runs do. East Asian and complex script fonts fall back to
// the main font when the span names none.
qeldocx::model::RunStyle field_run_style(const olvan::common::TextSpan& span) {
    const auto& st = span.style;
    qeldocx::model::RunStyle rs;
    rs.asciiFont = st.font_name;
    rs.hAnsiFont = st.font_name;
    rs.eastAsiaFont = st.east_asian_font.empty() ? st.font_name : st.east_asian_font;
    rs.csFont = st.complex_script_font.empty() ? st.font_name : st.complex_script_font;
    if (!st.font_hint.empty()) rs.hint = st.font_hint;
    rs.color = hex_without_hash(st.text_color);
    rs.sizePt = st.font_size;
    // A scale of 0 counts as not set, like 100, so neither writes a character scale.
    if (span.font_plan.scale_percent != 100 && span.font_plan.scale_percent != 0)
        rs.characterScale = span.font_plan.scale_percent;
    if (span.font_plan.spacing_twips != 0) rs.characterSpacing = span.font_plan.spacing_twips;
    // Word counts the position in half points, hence the doubling: a shift of 1.3 pt gives 2.6,
    // rounded to 3. Superscript and subscript already move the text, so the shift is left out for
    // them, and the finite check keeps NaN away from the integer cast.
    if (!st.superscript && !st.subscript && std::isfinite(st.baseline_shift) && std::fabs(st.baseline_shift) > 0.01f) {
        rs.position = static_cast<int32_t>(std::roundf(2.0f * st.baseline_shift));
    }
    rs.bold = st.bold;
    rs.italic = st.italic;
    rs.strike = st.strike_out;
    if (st.underline) {
        rs.underline = true;
        rs.underlineType = qeldocx::model::UnderlineKind::Single;
        rs.underlineColor = hex_without_hash(st.underline_color);
    }
    // Comes after the plain underline on purpose: a span with both flags ends up with the wave and
    // its colour.
    if (st.wavy_underline) {
        rs.underline = true;
        rs.underlineType = qeldocx::model::UnderlineKind::Wave;
        rs.underlineColor = hex_without_hash(st.wavy_underline_color);
    }
    if (st.superscript) {
        rs.vertAlign = qeldocx::model::RunStyle::Superscript;
    } else if (st.subscript) {
        rs.vertAlign = qeldocx::model::RunStyle::Subscript;
    }
    return rs;
}

}  // namespace

// Searches the series in order and returns the first candidate on the current page that lies in
// the wanted zone. A negative object index means no particular object is asked for, so the zone
// alone decides. The result points into page_number_series and lasts only as long as those entries
// stay in place; null means the text holds no known page number.
const FooterPageNumCandidate* DocxMaker::find_page_number_candidate(bool header) const {
    const int32_t index = header ? header_object_index : footer_object_index;
    for (const auto& series : page_number_series) {
        for (const auto& c : series.candidates) {
            if (c.page_index != current_page) continue;
            if (header ? !c.in_header : !c.in_footer) continue;
            if (index >= 0 && c.object_index != index) continue;
            return &c;
        }
    }
    return nullptr;
}

// Returns false before touching the paragraph when the match is neither a number nor a number with
// total, so the caller can still write the text another way. Otherwise the parts go in reading
// order: "Page ", 3, " of ", 12 become a run, the field, a run and a run.
bool DocxMaker::emit_page_number_field(Paragraph& paragraph, const TextObject& text,
                                       const FooterPageNumCandidate& candidate) {
    const auto& match = candidate.match;
    const bool with_total = match.kind == PageNumMatchKind::NumberWithTotal;
    if (match.kind != PageNumMatchKind::Number && !with_total) return false;
    // The first span of the first line that has one styles the field and the literals alike; later
    // spans with another look are not consulted. Without a span the style stays unset and the runs
    // keep what appendRun gives them.
    const olvan::common::TextSpan* first = nullptr;
    for (const auto& line : text.lines) {
        if (!line.spans.empty()) {
            first = &line.spans.front();
            break;
        }
    }
    std::optional<qeldocx::model::RunStyle> style;
    if (first != nullptr) style = field_run_style(*first);

    auto literal = [&](const std::string& s) {
        if (s.empty()) return;
        qeldocx::model::Text& run = paragraph.appendRun(s);
        if (first != nullptr) {
            set_text_style(run, first->style, first->font_plan.scale_percent, first->font_plan.spacing_twips, 0, true,
                           false, !first->is_ocr, first->font_plan.measure_value);
        }
    };
    const PageNumValueFormat format = match.format;
    literal(match.before_number);
    paragraph.emplaceInline<qeldocx::model::PageNumber>(field_format(format), value_text(match.value, format), style);
    literal(match.after_number);
    if (with_total) {
        // The total is plain text in the page number's own format, so it does not change when
        // pages are added in Word.
        literal(value_text(match.total, format));
        literal(match.after_total);
    }
    return true;
}

}  // namespace quarnel::conversion::docx
