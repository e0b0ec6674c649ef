// Word line breaks kept where the source broke: joiners between lines, trailing blanks, run
// slices, whole twips spread over a line, and the guards against Word pulling a word up or
// pushing one down.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "fonts/fitting/font_compensation_policy.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "formats/word/fitting/docx_line_breaks.h"

namespace {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;

const FontInfo& liberation_sans() { return fonts_test::liberation_sans_with_metrics(); }

// A run of the code points `text` at 12 points, `advance` points per glyph from `x`.
TextSpan run(const std::u32string& text, float x, float advance = 6.0f) {
    TextSpan span;
    span.style.font_size = 12.0f;
    span.style.font_name = "Arial";
    const float start = x;
    for (char32_t ch : text) {
        Char c;
        c.unicode = static_cast<int32_t>(ch);
        c.origin = {x, 20.0f};
        c.box = Rect{x, 10.0f, x + advance, 22.0f};
        span.chars.push_back(c);
        x += advance;
    }
    span.bbox = Rect{start, 10.0f, x, 22.0f};
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.rebuild_text();
    return span;
}

TextLine line_of(std::vector<TextSpan> spans) {
    TextLine line;
    line.spans = std::move(spans);
    line.bbox = line.spans.front().bbox;
    for (const TextSpan& s : line.spans) line.bbox.right = std::max(line.bbox.right, s.bbox.right);
    return line;
}

std::u32string text_of(const TextLine& line) {
    std::u32string out;
    for (const TextSpan& s : line.spans)
        for (const Char& c : s.chars) out.push_back(static_cast<char32_t>(c.unicode));
    return out;
}

// Liberation Sans advances (units of 2048 per em) at 12 points.
float advance(float units) { return units / 2048.0f * 12.0f; }

// The spacing the line's runs add, in twips as Word stores them (seam spaces left out).
long added_twips(const TextLine& line) {
    long sum = 0;
    for (const TextSpan& s : line.spans) {
        if (s.chars.size() == 1 && s.chars[0].keep && !(s.chars[0].box.right > s.chars[0].box.left)) continue;
        sum += static_cast<long>(font::FontCompensationPolicy::quantize_spacing_twips(s.style.char_spacing)) *
               static_cast<long>(s.chars.size());
    }
    return sum;
}

}  // namespace

TEST(DocxLineBreaks, JoinersBetweenLines) {
    struct Case {
        const char* name;
        std::u32string first;
        std::u32string second;
        std::u32string want_first;
    };
    const std::u32string zwsp = U"\u200B";
    for (const Case& c : {
             Case{"a word split without hyphen", U"conver", U"sion", U"conver" + zwsp},
             Case{"accented letters", U"caf\u00E9", U"\u00E0 la", U"caf\u00E9" + zwsp},
             Case{"a slash", U"and/", U"or", U"and/" + zwsp},
             Case{"a backslash before a digit", U"C:\\", U"2024", U"C:\\" + zwsp},
             Case{"a hyphen", U"well-", U"known", U"well-"},
             Case{"a soft hyphen", U"con\u00AD", U"tinue", U"con\u00AD"},
             Case{"a line already ending in a blank", U"word ", U"next", U"word "},
             Case{"a next line opening with a blank", U"word", U" next", U"word"},
             Case{"punctuation before a letter", U"end.", U"Next", U"end."},
             Case{"Hangul lines", U"\uD55C\uAD6D", U"\uC5B4", U"\uD55C\uAD6D "},
             Case{"Hangul beside kana", U"\uD55C", U"\u3042", U"\uD55C"},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<TextLine> lines{line_of({run(c.first, 10.0f)}), line_of({run(c.second, 10.0f)}),
                                    line_of({run(U" last", 10.0f)})};
        font::apply_docx_line_end_joiners(lines);
        EXPECT_EQ(text_of(lines[0]), c.want_first);
        EXPECT_EQ(text_of(lines[1]), c.second);  // before a line opening with a blank
        EXPECT_EQ(text_of(lines[2]), U" last");  // the last line is never touched
        if (text_of(lines[0]) != c.first) {
            // The joiner is a run of its own, without width, at the end of the last glyph.
            const TextSpan& added = lines[0].spans.back();
            ASSERT_EQ(added.chars.size(), 1u);
            EXPECT_FLOAT_EQ(added.chars[0].box.left, added.chars[0].box.right);
            EXPECT_FLOAT_EQ(added.chars[0].box.left, 10.0f + 6.0f * static_cast<float>(c.first.size()));
            EXPECT_TRUE(added.chars[0].keep);
        }
    }
    // A Hangul line that already ends in a blank: the blank becomes the break, kept and
    // without width.
    std::vector<TextLine> korean{line_of({run(U"\uD55C ", 10.0f)}), line_of({run(U"\uAD6D", 10.0f)})};
    font::apply_docx_line_end_joiners(korean);
    ASSERT_EQ(text_of(korean[0]), U"\uD55C ");
    const Char& blank = korean[0].spans[0].chars[1];
    EXPECT_FLOAT_EQ(blank.box.right, blank.box.left);
    EXPECT_TRUE(blank.keep);
    EXPECT_TRUE(blank.is_generated_space);
}

TEST(DocxLineBreaks, TrailingBlankBecomesARunWithoutWidth) {
    TextLine line = line_of({run(U"one ", 10.0f), run(U"two ", 40.0f)});
    line.spans[1].style.char_spacing = 0.4f;
    font::isolate_docx_trailing_whitespace(line);
    ASSERT_EQ(line.spans.size(), 3u);
    EXPECT_EQ(line.spans[0].text, "one ");  // an inner blank is a word gap and stays
    EXPECT_EQ(line.spans[1].text, "two");
    EXPECT_FLOAT_EQ(line.spans[1].style.char_spacing, 0.4f);
    EXPECT_FLOAT_EQ(line.spans[1].bbox.right, 58.0f);
    const TextSpan& blank = line.spans[2];
    EXPECT_EQ(blank.text, " ");
    EXPECT_FLOAT_EQ(blank.style.char_spacing, 0.0f);
    EXPECT_TRUE(blank.chars[0].keep);
    EXPECT_FLOAT_EQ(blank.chars[0].box.right, blank.chars[0].box.left);
    EXPECT_FLOAT_EQ(line.bbox.right, 58.0f);  // the line ends at its last glyph

    // A line whose only run is a blank keeps one run; a generated zero-advance space is left.
    TextLine lone = line_of({run(U" ", 10.0f)});
    font::isolate_docx_trailing_whitespace(lone);
    ASSERT_EQ(lone.spans.size(), 1u);
    EXPECT_FLOAT_EQ(lone.spans[0].chars[0].box.right, lone.spans[0].chars[0].box.left);
    TextLine generated = line_of({run(U"ab", 10.0f), run(U" ", 22.0f, 0.0f)});
    generated.spans[1].chars[0].is_generated_space = true;
    generated.spans[1].style.char_spacing = -3.0f;
    font::isolate_docx_trailing_whitespace(generated);
    ASSERT_EQ(generated.spans.size(), 2u);
    EXPECT_FLOAT_EQ(generated.spans[1].style.char_spacing, -3.0f);
}

TEST(DocxLineBreaks, SpanSlices) {
    TextSpan span = run(U"abcd", 10.0f);
    span.is_tab = true;
    span.tab_count = 1;
    olvan::common::TextInlineOverlay over_c;
    over_c.overlay_rect = Rect{21.0f, 0.0f, 30.0f, 5.0f};  // mostly over "c" (22-28)
    olvan::common::TextInlineOverlay unplaced;             // no rectangle: goes with char 0
    span.overlays = {over_c, unplaced};

    const TextSpan head = font::make_span_slice(span, -3, 2);
    EXPECT_EQ(head.text, "ab");
    EXPECT_EQ(head.char_count, 2);
    EXPECT_TRUE(head.is_tab);
    EXPECT_EQ(head.overlays.size(), 1u);
    EXPECT_FLOAT_EQ(head.bbox.left, 10.0f);
    EXPECT_FLOAT_EQ(head.bbox.right, 22.0f);

    const TextSpan tail = font::make_span_slice(span, 2, 99);
    EXPECT_EQ(tail.text, "cd");
    EXPECT_FALSE(tail.is_tab);
    EXPECT_EQ(tail.tab_count, 0);
    ASSERT_EQ(tail.overlays.size(), 1u);
    EXPECT_FLOAT_EQ(tail.overlays[0].overlay_rect.left, 21.0f);
    EXPECT_FLOAT_EQ(tail.bbox.left, 22.0f);
    EXPECT_FLOAT_EQ(tail.bbox.right, 34.0f);

    EXPECT_EQ(font::make_span_slice(span, 3, 1).char_count, 0);
}

TEST(DocxLineBreaks, WholeTwipsSpreadOverALine) {
    // 9 twips over "ab cd" + "ef": six glyphs take a share, the last one none; the first
    // takers get the remainder. Runs are cut where the spacing changes.
    TextLine line = line_of({run(U"ab cd", 10.0f), run(U"ef", 40.0f)});
    line.spans[1].style.char_spacing = 0.1f;  // 2 twips already
    ASSERT_TRUE(font::distribute_docx_non_space_twips(line, 9));
    EXPECT_EQ(text_of(line), U"ab cdef");
    // Shares: 9 over 6 takers is 1 each and 3 left for the first three.
    struct Piece {
        std::string text;
        int twips;
    };
    const std::vector<Piece> want{{"ab ", 2}, {"cd", 1}, {"e", 3}, {"f", 2}};
    ASSERT_EQ(line.spans.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(line.spans[k].text, want[k].text) << k;
        EXPECT_EQ(font::FontCompensationPolicy::quantize_spacing_twips(line.spans[k].style.char_spacing), want[k].twips)
            << k;
    }

    // Rotated runs and seam spaces take nothing; a line where nothing takes a share is left.
    TextLine rotated = line_of({run(U"abc", 10.0f)});
    rotated.spans[0].angle = 0.5f;
    EXPECT_FALSE(font::distribute_docx_non_space_twips(rotated, 10));
    EXPECT_EQ(rotated.spans.size(), 1u);
    TextLine one = line_of({run(U"a", 10.0f)});
    EXPECT_FALSE(font::distribute_docx_non_space_twips(one, 10));
}

// A paragraph's first line "aaaa" (set wider in the source than in the Word face) and its
// second "bb cc": the box leaves the first line `room` points beside its own width, its
// trailing blank and the next line's first word.
TEST(DocxLineBreaks, GuardsKeepTheNextWordOffALine) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const float a = advance(1139.0f);     // "a", "b", "c"
    const float blank = advance(569.0f);  // the space
    const float word = 4.0f * a;          // "aaaa" in Word
    const float next = 2.0f * a;          // "bb"
    // The backslash at 12 points, as the face advances it.
    float backslash = 0.0f;
    {
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        const auto it = face.char_metrics.find(static_cast<uint32_t>('\\'));
        ASSERT_NE(it, face.char_metrics.end());
        backslash = it->second.advance * 12.0f / 72.0f;
    }
    struct Case {
        const char* name;
        const char32_t* next_line;
        float next_width;   // Word's width of what Word could pull up from the next line
        float room;         // points left beside line, blank and that piece
        bool forced_break;  // the first line ends with a forced break
        long min_twips;     // spacing added to the first line: the same whole twips on each of
        long max_twips;     // its four glyphs, at least what keeps the next word off
    };
    for (const Case& c : {Case{"the next word fits with a point to spare", U"bb cc", next, 1.0f, false, 20, 24},
                          Case{"the next word fits with half a point", U"bb cc", next, 0.5f, false, 10, 12},
                          Case{"the next word does not fit", U"bb cc", next, -1.0f, false, 0, 0},
                          Case{"a forced break", U"bb cc", next, 1.0f, true, 0, 0},
                          // A renderer breaks after the backslash that opens a control word: the
                          // backslash alone must not fit (a glyph alone is set a little wider).
                          Case{"a backslash fits, its word does not", U"\\bb cc", backslash, 0.5f, false, 1, 12}}) {
        SCOPED_TRACE(c.name);
        // The source sets the glyphs at Word's advances: the line needs no filling.
        TextSpan first = run(U"aaaa ", 10.0f, a);
        TextLine one = line_of({first});
        font::isolate_docx_trailing_whitespace(one);
        one.is_line_break = c.forced_break;
        TextLine two = line_of({run(c.next_line, 10.0f, 7.5f)});
        std::vector<TextLine> lines{one, two};
        font::DocxLineBox where;
        const float width = word + blank + c.next_width + c.room;
        where.box = Rect{10.0f, 0.0f, 10.0f + width, 100.0f};
        font::ParagraphContext context;
        context.available_width = width;
        font::apply_docx_reflow_guards(lines, context, where, [&](const TextSpan&) { return &face; });
        EXPECT_GE(added_twips(lines[0]), c.min_twips);
        EXPECT_LE(added_twips(lines[0]), c.max_twips);
        EXPECT_EQ(text_of(lines[0]), U"aaaa ");
        // The word's run is not cut (its line-end blank is a run of its own).
        EXPECT_EQ(lines[0].spans.size(), 2u);
        // The first line itself still fits.
        EXPECT_LE(word + static_cast<float>(added_twips(lines[0])) / 20.0f + blank, width + 0.05f);
    }

    // A line Word would set wider than its room is condensed until it fits.
    TextLine wide = line_of({run(U"aaaa ", 10.0f, 7.5f)});
    font::isolate_docx_trailing_whitespace(wide);
    std::vector<TextLine> lines{wide, line_of({run(U"bb", 10.0f, 7.5f)})};
    font::DocxLineBox where;
    where.box = Rect{10.0f, 0.0f, 10.0f + word - 1.0f, 100.0f};
    font::apply_docx_reflow_guards(lines, font::ParagraphContext{}, where, [&](const TextSpan&) { return &face; });
    EXPECT_LE(added_twips(lines[0]), -20);
    EXPECT_LE(word + static_cast<float>(added_twips(lines[0])) / 20.0f, word - 1.0f + 0.05f);
    // The same line with kana in it is left as it is: Word breaks such text anywhere and
    // compresses its punctuation per run.
    std::vector<TextLine> kana{line_of({run(U"aaaa", 10.0f, 7.5f), run(U"\u3042", 40.0f, 7.5f)}),
                               line_of({run(U"bb", 10.0f, 7.5f)})};
    font::apply_docx_reflow_guards(kana, font::ParagraphContext{}, where, [&](const TextSpan&) { return &face; });
    EXPECT_EQ(kana[0].spans.size(), 2u);
    EXPECT_EQ(added_twips(kana[0]), 0);
    // Without a usable box nothing changes.
    std::vector<TextLine> unboxed{wide, line_of({run(U"bb", 10.0f, 7.5f)})};
    font::apply_docx_reflow_guards(unboxed, font::ParagraphContext{}, font::DocxLineBox{},
                                   [&](const TextSpan&) { return &face; });
    EXPECT_EQ(added_twips(unboxed[0]), 0);
}

// A margin term, a tab, then the text the term hangs before: in Word the text starts at its tab
// stop, where the source starts it, so the line takes the room up to the stop, not only the
// term's width. A line that overflows its room that way is condensed until the text ends within
// it; without the tab the same runs fit and are not condensed.
TEST(DocxLineBreaks, ARunAfterATabStartsAtItsStop) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const float a = advance(1139.0f);  // "a" in Word
    const float stop = 40.0f;          // the text starts 40 points after the term
    const float width = stop + 4.0f * a - 3.0f;
    for (const bool tab : {true, false}) {
        SCOPED_TRACE(tab ? "after a tab" : "without a tab");
        TextSpan term = run(U"aa", 10.0f, a);
        TextSpan text = run(U"aaaa", tab ? 10.0f + stop : 10.0f + 2.0f * a, a);
        text.is_tab = tab;
        text.tab_count = tab ? 1 : 0;
        std::vector<TextLine> lines{line_of({term, text}), line_of({run(U"bb", 10.0f, a)})};
        font::DocxLineBox where;
        where.box = Rect{10.0f, 0.0f, 10.0f + width, 100.0f};
        font::apply_docx_reflow_guards(lines, font::ParagraphContext{}, where, [&](const TextSpan&) { return &face; });
        const TextSpan& laid = lines[0].spans.back();
        const float twips =
            static_cast<float>(font::FontCompensationPolicy::quantize_spacing_twips(laid.style.char_spacing));
        const float end = (tab ? stop : 2.0f * a) + 4.0f * (a + twips / 20.0f);
        // Condensed only where the tab takes the room; either way the text ends within it.
        if (tab) {
            EXPECT_LT(added_twips(lines[0]), 0);
        } else {
            EXPECT_GE(added_twips(lines[0]), 0);
        }
        EXPECT_LE(end, width + 0.1f);
    }
}

// A line Word sets narrower than the source did takes the missing width in spacing, within its
// room; a line the prediction cannot follow is left alone.
TEST(DocxLineBreaks, AShortLineIsFilledToItsSourceWidth) {
    const FontInfo& face = liberation_sans();
    if (face.file_path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const float a = advance(1139.0f);  // "a" in Word
    struct Case {
        const char* name;
        std::u32string text;
        float source_advance;  // per glyph in the source
        float room;            // points of the line's room
        long want_twips;       // spacing added over the line
    };
    // The missing twips spread as the same whole twips on each of the four glyphs.
    auto spread = [](float missing_points) { return 4L * (static_cast<long>(missing_points * 20.0f) / 4L); };
    const float wide = 4.0f * 7.5f;  // "aaaa" set at 7.5 points a glyph
    for (const Case& c : {
             Case{"short by the source's extra advance", U"aaaa", 7.5f, 100.0f, spread(wide - 4.0f * a)},
             Case{"the room ends before the source extent", U"aaaa", 7.5f, 4.0f * a + 1.5f, 28},
             Case{"less than a point short", U"aaaa", a + 0.2f, 100.0f, 0},
             Case{"already as wide as the source", U"aaaa", a, 100.0f, 0},
             Case{"more short than its glyphs can take", U"aaaa", 3.0f * a, 100.0f, 0},
             Case{"a tab in the line", U"aa\taa", 7.5f, 100.0f, 0},
             Case{"a soft hyphen at its end", U"aaa\u00AD", 7.5f, 100.0f, 0},
         }) {
        SCOPED_TRACE(c.name);
        TextLine line = line_of({run(c.text, 10.0f, c.source_advance)});
        const long before = added_twips(line);
        const bool changed = font::fill_docx_line_to_source_width(
            line, static_cast<int32_t>(std::lround(c.room * 20.0f)), [&](const TextSpan&) { return &face; });
        EXPECT_EQ(changed, c.want_twips != 0);
        EXPECT_NEAR(added_twips(line) - before, c.want_twips, 1);
        // No run is cut.
        EXPECT_EQ(line.spans.size(), 1u);
        EXPECT_EQ(text_of(line), c.text);
    }
}

// Word stores whole twips of spacing: runs that each carry a fraction of a twip would all lose
// it, so the line's sum is spread again; a twip or more, or gap-only spacing, is left alone.
TEST(DocxLineBreaks, FractionalTwipsGatheredOverTheLine) {
    TextLine fine = line_of({run(U"abcde", 10.0f), run(U"fghij", 40.0f)});
    for (TextSpan& s : fine.spans) s.style.char_spacing = 0.02f;  // 0.4 twips on each of 10 glyphs
    ASSERT_TRUE(font::consolidate_docx_fractional_twips(fine));
    EXPECT_EQ(text_of(fine), U"abcdefghij");
    EXPECT_EQ(added_twips(fine), 4);

    TextLine whole = line_of({run(U"abcde", 10.0f), run(U"fghij", 40.0f)});
    whole.spans[0].style.char_spacing = 0.37f;  // 7.4 twips
    whole.spans[1].style.char_spacing = 0.02f;
    EXPECT_FALSE(font::consolidate_docx_fractional_twips(whole));
    EXPECT_FLOAT_EQ(whole.spans[0].style.char_spacing, 0.37f);

    TextLine gaps = line_of({run(U"ab cd", 10.0f), run(U"ef", 40.0f)});
    for (TextSpan& s : gaps.spans) s.style.char_spacing = 0.02f;
    gaps.spans[0].style.spacing_fixed = true;
    EXPECT_FALSE(font::consolidate_docx_fractional_twips(gaps));

    TextLine round = line_of({run(U"abcde", 10.0f)});
    round.spans[0].style.char_spacing = 0.0f;
    EXPECT_FALSE(font::consolidate_docx_fractional_twips(round));
}

// A line that fills its room and whose runs carry different spacings gets one spacing: the mean
// over the glyphs in whole twips. A spread of 4 twips or more needs an even source pitch: advances
// within a tenth of the size of each other (a pitch measured from identical boxes proves nothing).
TEST(DocxLineBreaks, UniformTrackingOfAFullLine) {
    struct Case {
        const char* name;
        float first, second;  // spacings of the two runs, points
        float jitter;         // how far one glyph's origin is moved off the even pitch
        int32_t spare_twips;  // room left beside the line
        float want_first, want_second;
    };
    const Case cases[] = {
        {"close spacings", 1.0f, 1.1f, 0.0f, 0, 1.05f, 1.05f},
        {"wide spread, even pitch", 1.0f, 1.3f, 0.3f, 0, 1.15f, 1.15f},
        {"wide spread, uneven pitch", 1.0f, 1.3f, 2.0f, 0, 1.0f, 1.3f},
        {"room to spare", 1.0f, 1.1f, 0.0f, 60, 1.0f, 1.1f},
        {"condensed runs", -1.0f, 1.1f, 0.0f, 0, -1.0f, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLine line = line_of({run(U"abcdefghij", 10.0f), run(U"klmnopqrst", 70.0f)});
        line.spans[0].style.char_spacing = c.first;
        line.spans[1].style.char_spacing = c.second;
        line.spans[1].chars[4].origin.x += c.jitter;
        const float width = 120.0f;
        const auto full = static_cast<int32_t>(std::ceil(width * 20.0f));
        font::apply_docx_uniform_line_tracking(line, width, full + c.spare_twips);
        EXPECT_NEAR(line.spans[0].style.char_spacing, c.want_first, 1e-4f);
        EXPECT_NEAR(line.spans[1].style.char_spacing, c.want_second, 1e-4f);
    }
    TextLine line = line_of({run(U"abc", 10.0f), run(U"def", 40.0f)});
    line.spans[0].style.char_spacing = 1.0f;
    EXPECT_FALSE(font::apply_docx_uniform_line_tracking(line, std::nanf(""), 100));
    EXPECT_FALSE(font::apply_docx_uniform_line_tracking(line, 0.0f, 100));
}

// A line's source extent runs from its first glyph's origin to where its last glyph's advance
// ends in the run's source font; a run printed over another run of the line has no say, and
// without the source font (or for recognised text) the ink width answers.
TEST(DocxLineBreaks, SourceLineExtentEndsWithTheLastGlyphsAdvance) {
    const font::SpanFaceResolver source = [](const TextSpan&) { return &liberation_sans(); };
    const TextLine plain = line_of({run(U"ab", 10.0f)});
    EXPECT_FLOAT_EQ(font::docx_source_line_extent(plain, {}), 12.0f);  // the ink width
    EXPECT_NEAR(font::docx_source_line_extent(plain, source), 6.0f + advance(1139), 0.01f);

    // An "m" stamped between the "a" and the "b": the extent still ends with the "b".
    const TextLine stamped = line_of({run(U"ab", 10.0f), run(U"m", 13.0f)});
    EXPECT_NEAR(font::docx_source_line_extent(stamped, source), 6.0f + advance(1139), 0.01f);

    TextLine recognised = plain;
    recognised.spans.front().is_ocr = true;
    EXPECT_FLOAT_EQ(font::docx_source_line_extent(recognised, source), 12.0f);
}
