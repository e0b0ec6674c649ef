// Stacked fractions inside a line of text. The text layer gives a fraction as glyphs on two
// baselines in runs marked struck out (the fraction bar reads as a strike-out line); here the
// glyphs of one fraction become one run that carries the fraction as an inline overlay, which
// the Word writer sets as a math fraction between its brackets.

#include "formats/word/fitting/inline_math_fractions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fonts/fitting/fit_boxes.h"
#include "fonts/fitting/line_fitting.h"
#include "fonts/fitting/resolved_font_plan.h"
#include "formats/word/fitting/word_run_metrics.h"
#include "formats/word/flow/word_page_layout.h"
#include "utils/string_utils.h"

namespace font {

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::Style;
using olvan::common::TextLine;
using olvan::common::TextSpan;

namespace {

// A byte-order mark is no blank between a fraction and its neighbours.
bool is_fraction_blank(int32_t cp) { return cp != 0xFEFF && quarnel::utils::is_blank_code_point(cp); }

// These glyphs stay out of the numerator and denominator bands. A tall bracket beside a fraction
// would otherwise open a band of its own or stretch the box of one. Beyond the ASCII brackets, the
// ranges cover the ceiling and floor brackets and the two angle brackets.
bool is_bracket(int32_t cp) {
    return cp == '(' || cp == ')' || cp == '[' || cp == ']' || cp == '{' || cp == '}' ||
           (cp >= 0x2308 && cp <= 0x230B) || cp == 0x2329 || cp == 0x232A;
}

// The order counts: '(' with ')' pairs, while ')' with '(' or '(' with ']' does not.
bool is_delimiter_pair(int32_t open, int32_t close) {
    static constexpr std::pair<int32_t, int32_t> kPairs[] = {{'(', ')'},       {'[', ']'},       {'{', '}'},
                                                             {0x2308, 0x2309}, {0x230A, 0x230B}, {0x2329, 0x232A}};
    return std::any_of(std::begin(kPairs), std::end(kPairs),
                       [&](const auto& p) { return p.first == open && p.second == close; });
}

// A box that is not yet valid is replaced rather than extended, so callers can start from Rect{}
// without its zeros pulling the left and top edges to 0.
void grow(Rect& into, const Rect& by) {
    if (!into.is_valid()) {
        into = by;
        return;
    }
    into.left = std::min(into.left, by.left);
    into.top = std::min(into.top, by.top);
    into.right = std::max(into.right, by.right);
    into.bottom = std::max(into.bottom, by.bottom);
}

// A glyph's place in the line by index. It holds only until line.spans is rebuilt; -1 in both
// fields stands for no glyph.
struct CharRef {
    int span_index = 0;
    int char_index = 0;
};

// Line order: the span decides first, then the char, so {1, 9} comes before {2, 0}.
bool ref_less(const CharRef& a, const CharRef& b) {
    return a.span_index != b.span_index ? a.span_index < b.span_index : a.char_index < b.char_index;
}

bool ref_equal(const CharRef& a, const CharRef& b) {
    return a.span_index == b.span_index && a.char_index == b.char_index;
}

// The glyphs of a struck-out run that share one baseline, with the union of their boxes. The refs
// are in line order, which need not be left to right.
struct Band {
    float baseline = 0.0f;
    Rect rect;
    std::vector<CharRef> chars;
};

// There is no bounds check, so a ref must come from this line in its present state and must not be
// the {-1, -1} marker.
const Char& char_at(const TextLine& line, const CharRef& ref) {
    return line.spans[static_cast<std::size_t>(ref.span_index)].chars[static_cast<std::size_t>(ref.char_index)];
}

std::string utf8_of(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) quarnel::utils::StringUtils::append_utf8(out, c);
    return out;
}

// Clearing strike_out also matters for control flow: struck-out spans are what the search starts
// from, so a fraction already built is not found a second time.
void clear_decorations(Style& style) {
    const olvan::common::Color black{0, 0, 0, 255};
    style.underline = false;
    style.strike_out = false;
    style.wavy_underline = false;
    style.underline_color = black;
    style.extra_color = black;
    style.wavy_underline_color = black;
}

// The fonts, size, colour, language and scale of the text around a fraction.
void inherit_context_font(Style& style, const Style& context) {
    style.font_name = context.font_name;
    style.installed_family = context.installed_family;
    style.source_font_name = context.source_font_name;
    style.east_asian_font = context.east_asian_font;
    style.complex_script_font = context.complex_script_font;
    style.font_hint = context.font_hint;
    style.font_size = context.font_size;
    style.text_color = context.text_color;
    style.language = context.language;
    // A scale of zero or less counts as unset and becomes 100; others are held within 1 to 600.
    const int scale = context.horizontal_scale > 0 ? context.horizontal_scale : 100;
    style.horizontal_scale = std::clamp(scale, 1, 600);
}

// Call this once the style is final, because the source scale and size are read back from it.
void reset_plan_and_sources(TextSpan& span) {
    reset_resolved_font_plan(span);
    span.source_horizontal_scale = span.style.horizontal_scale > 0 ? span.style.horizontal_scale : 100;
    span.source_font_size = span.style.font_size;
}

// The chars [from, to) of `span` as a run of their own.
TextSpan span_slice(const TextSpan& span, std::size_t from, std::size_t to) {
    // The copy keeps the style and the other fields of the whole span; what depends on its glyphs
    // is worked out again below. If no glyph has a usable box, the slice keeps an empty bbox.
    TextSpan slice = span;
    slice.chars.assign(span.chars.begin() + static_cast<std::ptrdiff_t>(from),
                       span.chars.begin() + static_cast<std::ptrdiff_t>(to));
    Rect box{};
    for (const Char& c : slice.chars) {
        if (usable_box(c.box)) grow(box, c.box);
    }
    slice.bbox = box;
    slice.char_count = static_cast<int32_t>(slice.chars.size());
    // Only the piece that starts at the span's first char can still stand for its tab. Otherwise a
    // span cut in two would give the tab twice.
    if (from > 0) {
        slice.is_tab = false;
        slice.tab_count = 0;
    }
    slice.overlays.clear();
    slice.rebuild_text();
    return slice;
}

}  // namespace

// Works on the first struck-out run that yields a fraction and returns right after rebuilding
// line.spans, because the span count and all refs are stale from then on. Further fractions need
// further calls.
bool materialize_one_inline_math_fraction(TextLine& line) {
    const int span_count = static_cast<int>(line.spans.size());
    for (int start = 0; start < span_count; ++start) {
        if (!line.spans[static_cast<std::size_t>(start)].style.strike_out) continue;
        int end = start;
        while (end + 1 < span_count && line.spans[static_cast<std::size_t>(end + 1)].style.strike_out) ++end;
        const int run_start = start;
        start = end;  // a run that yields nothing is skipped whole

        // The glyphs of the run by baseline.
        std::vector<Band> bands;
        for (int s = run_start; s <= end; ++s) {
            const auto& chars = line.spans[static_cast<std::size_t>(s)].chars;
            for (std::size_t i = 0; i < chars.size(); ++i) {
                const Char& c = chars[i];
                // Blanks and brackets are left out here and looked up again later, so the bands
                // hold only the glyphs of the fraction's two parts.
                if (is_fraction_blank(c.unicode) || is_bracket(c.unicode) || !c.box.is_valid()) continue;
                // An origin of exactly 0 is read as not set, and the bottom of the box stands in.
                // Keys are compared for equality, so glyphs share a band only when their baselines
                // are identical.
                const float key = c.origin.y != 0.0f ? c.origin.y : c.box.bottom;
                auto band = std::find_if(bands.begin(), bands.end(), [&](const Band& b) { return b.baseline == key; });
                if (band == bands.end()) {
                    bands.push_back(Band{key, Rect{}, {}});
                    band = std::prev(bands.end());
                }
                grow(band->rect, c.box);
                band->chars.push_back(CharRef{s, static_cast<int>(i)});
            }
        }

        // Numerator over denominator: the pair of bands one above the other that overlap most.
        const Band* upper = nullptr;
        const Band* lower = nullptr;
        float best_overlap = 0.0f;
        std::size_t best_count = 0;
        // Each pair comes up in both orders; the strict comparisons keep the first hit. With one
        // band at 10 to 40 across and another at 15 to 60, the overlap is 40 - 15 = 25. Equal
        // overlaps go to the pair with more glyphs.
        for (const Band& a : bands) {
            for (const Band& b : bands) {
                if (&a == &b || !a.rect.is_valid() || !b.rect.is_valid()) continue;
                const Band& up = a.rect.top < b.rect.top ? a : b;
                const Band& down = &up == &a ? b : a;
                // Y grows downwards, so the upper band must end at or above the top of the lower
                // one. Bands with equal tops, or whose boxes cross vertically, are no fraction.
                if (!(up.rect.top < down.rect.top) || up.rect.bottom > down.rect.top) continue;
                const float overlap = std::min(a.rect.right, b.rect.right) - std::max(a.rect.left, b.rect.left);
                if (!(overlap > 0.0f)) continue;
                const std::size_t count = a.chars.size() + b.chars.size();
                if (upper == nullptr || overlap > best_overlap || (overlap == best_overlap && count > best_count)) {
                    upper = &up;
                    lower = &down;
                    best_overlap = overlap;
                    best_count = count;
                }
            }
        }
        // Ordinary struck-out text on a single baseline ends here and keeps its strike-out.
        if (upper == nullptr) continue;

        // Reads a band from left to right by box edge, since the line may store the glyphs in
        // another order; glyphs with the same left edge keep their line order. Blanks never
        // entered the bands, so "a + b" comes out as "a+b".
        auto text_of = [&](const Band& band) {
            std::vector<CharRef> refs = band.chars;
            std::stable_sort(refs.begin(), refs.end(), [&](const CharRef& a, const CharRef& b) {
                return char_at(line, a).box.left < char_at(line, b).box.left;
            });
            std::u32string text;
            for (const CharRef& r : refs) text.push_back(static_cast<char32_t>(char_at(line, r).unicode));
            return text;
        };
        const std::u32string numerator = text_of(*upper);
        const std::u32string denominator = text_of(*lower);

        // Sorted into line order so that front and back bound the fraction, and so that the
        // cutting loop further down can step through the list once.
        std::vector<CharRef> taken = upper->chars;
        taken.insert(taken.end(), lower->chars.begin(), lower->chars.end());
        std::sort(taken.begin(), taken.end(), ref_less);

        // Brackets around the fraction: the nearest glyphs before and after it, when they pair.
        int first_span = run_start;
        int last_span = end;
        std::u32string open_delimiter;
        std::u32string close_delimiter;
        {
            // Copies, not references, because taken grows below and may move its storage. The
            // search covers the whole line, as the brackets can sit in runs that are not struck
            // out.
            const CharRef first = taken.front();
            const CharRef last = taken.back();
            CharRef open{-1, -1};
            CharRef close{-1, -1};
            for (int s = 0; s < span_count; ++s) {
                const auto& chars = line.spans[static_cast<std::size_t>(s)].chars;
                for (int i = 0; i < static_cast<int>(chars.size()); ++i) {
                    if (is_fraction_blank(chars[static_cast<std::size_t>(i)].unicode)) continue;
                    const CharRef here{s, i};
                    // The opening candidate is overwritten until the fraction begins, which leaves
                    // the nearest glyph before it; the closing one is set once, at the first glyph
                    // after it.
                    if (ref_less(here, first)) open = here;
                    if (close.span_index < 0 && ref_less(last, here)) close = here;
                }
            }
            // In "f(" fraction ")" the two neighbours pair and are taken. In "(x" fraction ")" the
            // neighbour before is x, so no delimiter is taken and both brackets stay in the text.
            if (open.span_index >= 0 && close.span_index >= 0 &&
                is_delimiter_pair(char_at(line, open).unicode, char_at(line, close).unicode)) {
                open_delimiter.push_back(static_cast<char32_t>(char_at(line, open).unicode));
                close_delimiter.push_back(static_cast<char32_t>(char_at(line, close).unicode));
                first_span = std::min(first_span, open.span_index);
                last_span = std::max(last_span, close.span_index);
                taken.push_back(open);
                taken.push_back(close);
                // Blanks between the brackets go into the fraction too, or they would be left
                // behind as separate runs beside it. Chars with code point 0 are not taken.
                for (int s = open.span_index; s <= close.span_index; ++s) {
                    const auto& chars = line.spans[static_cast<std::size_t>(s)].chars;
                    for (int i = 0; i < static_cast<int>(chars.size()); ++i) {
                        const CharRef here{s, i};
                        const int32_t cp = chars[static_cast<std::size_t>(i)].unicode;
                        if (cp != 0 && is_fraction_blank(cp) && ref_less(open, here) && ref_less(here, close)) {
                            taken.push_back(here);
                        }
                    }
                }
                // The brackets and blanks were appended at the end, so the order has to be
                // restored. Repeats must go as well: the cutting loop would wait at a repeated
                // position for good and leave the later glyphs in the text.
                std::sort(taken.begin(), taken.end(), ref_less);
                taken.erase(std::unique(taken.begin(), taken.end(), ref_equal), taken.end());
            }
        }

        std::vector<Char> fraction_chars;
        Rect rect{};
        for (const CharRef& r : taken) {
            const Char& c = char_at(line, r);
            fraction_chars.push_back(c);
            if (usable_box(c.box)) grow(rect, c.box);
        }

        // The fraction's style: its numerator's, with the fonts of the nearest text outside it.
        const TextSpan& numerator_span = line.spans[static_cast<std::size_t>(upper->chars.front().span_index)];
        Style style = numerator_span.style;
        // Spans from first_span to last_span are passed over, as they hold the fraction itself.
        // Distance is the horizontal gap, 0 for a glyph above or below the fraction, and the first
        // glyph wins a tie. With the fraction at 100 to 120, a glyph ending at 97 (gap 3) beats
        // one starting at 125 (gap 5).
        const Style* context = nullptr;
        float nearest = 0.0f;
        for (int s = 0; s < span_count; ++s) {
            if (s >= first_span && s <= last_span) continue;
            for (const Char& c : line.spans[static_cast<std::size_t>(s)].chars) {
                if (is_fraction_blank(c.unicode) || !c.box.is_valid()) continue;
                float distance = 0.0f;
                if (c.box.right <= rect.left) {
                    distance = rect.left - c.box.right;
                } else if (c.box.left >= rect.right) {
                    distance = c.box.left - rect.right;
                }
                if (context == nullptr || distance < nearest) {
                    context = &line.spans[static_cast<std::size_t>(s)].style;
                    nearest = distance;
                }
            }
        }
        // When the line has no other text, the numerator's own font and size stay.
        if (context != nullptr) inherit_context_font(style, *context);
        clear_decorations(style);
        style.superscript = false;
        style.subscript = false;
        style.hyperlink = false;
        style.internal_link = false;
        style.hyperlink_uri.clear();
        style.link_anchor.clear();
        style.baseline_shift = 0.0f;
        apply_docx_horizontal_metrics(style, style.horizontal_scale, 0.0f, false);

        // Starts as a copy of the span that held the first taken glyph, so fields not set below
        // carry over from there. The style goes in before reset_plan_and_sources, which reads it.
        TextSpan fraction = line.spans[static_cast<std::size_t>(taken.front().span_index)];
        fraction.chars = std::move(fraction_chars);
        fraction.bbox = rect;
        fraction.style = style;
        fraction.is_tab = false;
        fraction.tab_count = 0;
        fraction.is_ocr = false;
        fraction.overlays.clear();
        reset_plan_and_sources(fraction);
        fraction.char_count = static_cast<int32_t>(fraction.chars.size());
        fraction.rebuild_text();
        olvan::common::TextInlineOverlay overlay;
        overlay.overlay_kind = 2;
        overlay.overlay_rect = rect;
        // The positions are fixed: numerator, denominator, opening, closing. Without a bracket
        // pair the last two are empty strings but still present.
        overlay.overlay_texts = {utf8_of(numerator), utf8_of(denominator), utf8_of(open_delimiter),
                                 utf8_of(close_delimiter)};
        overlay.overlay_style = style;
        fraction.overlays.push_back(std::move(overlay));

        // The runs of the fraction's range cut at its glyphs; the fraction run stands where its
        // first glyph stood.
        std::vector<TextSpan> rebuilt;
        rebuilt.reserve(line.spans.size() + 2);
        std::size_t fraction_index = 0;
        bool placed = false;
        std::size_t next = 0;  // into `taken`
        for (int s = 0; s < span_count; ++s) {
            TextSpan& span = line.spans[static_cast<std::size_t>(s)];
            // Spans outside the range pass through whole, with their decorations and overlays.
            if (s < first_span || s > last_span) {
                rebuilt.push_back(std::move(span));
                continue;
            }
            // Here from is the first char not yet dealt with, and cut(to) writes out [from, to)
            // unless that is empty. With six chars and 2 and 3 taken, cut(2) writes 0 and 1,
            // cut(3) writes nothing, and the last cut writes 4 and 5.
            std::size_t from = 0;
            auto cut = [&](std::size_t to) {
                if (to <= from) return;
                TextSpan slice = span_slice(span, from, to);
                clear_decorations(slice.style);
                rebuilt.push_back(std::move(slice));
            };
            for (std::size_t i = 0; i < span.chars.size(); ++i) {
                if (next >= taken.size() || taken[next].span_index != s ||
                    taken[next].char_index != static_cast<int>(i)) {
                    continue;
                }
                cut(i);
                from = i + 1;
                ++next;
                // This comes after cut(i), so text ahead of the first taken glyph stays ahead of
                // the fraction. Later taken glyphs are only dropped from their spans, since the
                // fraction run already holds them.
                if (!placed) {
                    fraction_index = rebuilt.size();
                    rebuilt.push_back(fraction);
                    placed = true;
                }
            }
            cut(span.chars.size());
        }
        // From here on the refs, context and numerator_span no longer describe the line; only
        // fraction_index may be used.
        line.spans = std::move(rebuilt);

        // A lone space on either side of the fraction is set in the fraction's font, so that it
        // keeps the width of the text around it rather than of the struck-out glyphs.
        const Style& fraction_style = line.spans[fraction_index].style;
        const int32_t fraction_scale = line.spans[fraction_index].source_horizontal_scale;
        const float fraction_size = line.spans[fraction_index].source_font_size;
        for (const std::ptrdiff_t side : {-1, 1}) {
            const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(fraction_index) + side;
            if (k < 0 || k >= static_cast<std::ptrdiff_t>(line.spans.size())) continue;
            TextSpan& space = line.spans[static_cast<std::size_t>(k)];
            // Only a run made of exactly one space or no-break space is restyled; a space that
            // shares its run with other text keeps that run's font.
            if (space.chars.size() != 1 || (space.chars[0].unicode != 0x20 && space.chars[0].unicode != 0xA0)) continue;
            inherit_context_font(space.style, fraction_style);
            clear_decorations(space.style);
            clear_docx_character_spacing(space, false);
            space.style.baseline_shift = 0.0f;
            // The identity and the plan belong to the font the space had before, so both are
            // dropped once the new one is set.
            space.source_font_identity.clear();
            reset_resolved_font_plan(space);
            space.source_horizontal_scale = fraction_scale;
            space.source_font_size = fraction_size;
        }

        // The cuts changed the run boxes, so the line's box is built again from them; with no
        // valid run box the old one stays.
        Rect box{};
        for (const TextSpan& span : line.spans) {
            if (span.bbox.is_valid()) grow(box, span.bbox);
        }
        if (box.is_valid()) line.bbox = box;
        return true;
    }
    return false;
}

void materialize_inline_math_fractions(std::vector<TextLine>& lines) {
    for (TextLine& line : lines) {
        // The loop ends because each success clears the strike-out from every span of the run it
        // used, so fewer struck-out spans remain for the next call.
        while (materialize_one_inline_math_fraction(line)) {
        }
    }
}

}  // namespace font

namespace quarnel::core {

void WordPageLayoutSteps::build_inline_fractions(std::vector<olvan::common::TextLine>& lines) const {
    font::materialize_inline_math_fractions(lines);
}

}  // namespace quarnel::core
