// Accents drawn as glyphs of their own, composed with the letter under them in the runs of a page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/text_span.h"
#include "pdf/pdf_text_accents.h"

using olvan::common::Char;
using olvan::common::Rect;
using olvan::common::TextSpan;

namespace {

// A run of `text` (one byte a char, 0xB4 the acute) on a line from y 690 to 700, each char's
// box from `x` on for the width `widths` gives it.
TextSpan run(const std::string& text, float x, const std::vector<float>& widths) {
    TextSpan s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        Char c;
        c.unicode = static_cast<unsigned char>(text[i]);
        const float w = i < widths.size() ? widths[i] : 5.0f;
        // an accent's ink stands above the x-height
        c.box = c.unicode == 0xB4 ? Rect{x + 1.0f, 688.0f, x + 3.0f, 690.5f} : Rect{x, 690.0f, x + w, 700.0f};
        c.origin = {x, 700.0f};
        s.chars.push_back(c);
        x += w;
    }
    s.bbox = olvan::common::union_char_boxes(s.chars);
    return s;
}

std::string texts(const std::vector<TextSpan>& spans) {
    std::string out;
    for (const TextSpan& s : spans) {
        if (!out.empty()) out += "|";
        for (const Char& c : s.chars)
            out += c.unicode == 0xE9 ? std::string("\u00E9") : std::string(1, char(c.unicode));
    }
    return out;
}

}  // namespace

TEST(TextAccents, AnAccentRunWithBlanksFoldsIntoTheLetterUnderIt) {
    struct Case {
        const char* name;
        std::vector<float> accent_widths;  // the accent, then its blank
        float blank_at;                    // where the accent run's blank starts
        const char* expected;
    };
    // "Pre" from 100 (the e from 108 to 113), "paration" after it; the accent run drawn over the
    // e, its blank the rest of the accent's advance.
    const Case cases[] = {
        {"a blank over the letter goes with the accent", {2.0f, 0.6f}, 111.0f, "Pr\u00E9|paration"},
        {"a blank beyond the letter stays", {2.0f, 0.6f}, 113.5f, "Pr\u00E9| |paration"},
        {"an accent alone folds as before", {2.0f}, 0.0f, "Pr\u00E9|paration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextSpan> spans;
        spans.push_back(run("Pre", 100.0f, {5.0f, 3.0f, 5.0f}));
        TextSpan accent = run("\xB4", 108.0f, {2.0f});
        if (c.accent_widths.size() > 1) {
            TextSpan blank = run(" ", c.blank_at, {c.accent_widths[1]});
            accent.chars.push_back(blank.chars[0]);
            accent.bbox = olvan::common::union_char_boxes(accent.chars);
        }
        spans.push_back(accent);
        spans.push_back(run("paration", 113.6f, {}));
        quarnel::base::compose_page_accents(spans);
        EXPECT_EQ(texts(spans), c.expected);
    }
}
