// Word pictures that sit on a row of text become inline pictures of that row.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../fonts/font_test_support.h"
#include "../layout/line_fixtures.h"
#include "composition/page_line_fitting.h"
#include "fonts/word_target_profile.h"
#include "formats/word/flow/word_inline_pictures.h"
#include "formats/word/flow/word_page_layout.h"
#include "model/list.h"
#include "model/page.h"
#include "model/table.h"

namespace {

const quarnel::core::WordPageLayoutSteps kWordSteps;

using olvan::common::CellPosition;
using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::FontInfo;
using olvan::common::ListLevelStyle;
using olvan::common::ListObject;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TableObject;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using quarnel::core::fit_page_text_lines;
using quarnel::core::PageFittingOptions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A line of runs (text, x), 10-point glyphs 5 points apart, top at y 10.
TextLine line_of(const std::vector<std::pair<std::string, float>>& runs) {
    TextLine line;
    for (const auto& [text, x] : runs) {
        line.spans.push_back(line_test::span(text, x, 10.0f));
        line.bbox.union_rect(line.spans.back().bbox);
    }
    return line;
}

TextObject text_of(const std::vector<std::pair<std::string, float>>& runs) {
    TextObject text;
    text.lines.push_back(line_of(runs));
    text.rect = text.lines[0].bbox;
    return text;
}

}  // namespace

// A picture on a row of text joins the row as one image span; the line heights below are those
// of `line_of`: 10-point glyphs from y 10 to 20.
TEST(WordInlinePictures, APictureJoinsTheLineItSitsOn) {
    using quarnel::core::move_image_span_to_text_object;
    struct Case {
        const char* what;
        Rect picture;
        bool list_target;
        bool want;
        Rect want_box;  // where the picture ends up (when taken)
    };
    // "left " 5 glyphs at 20..45, "right" at 75..100: text on both sides of a picture at 50..70.
    const Case cases[] = {
        {"one line tall", Rect(50, 10, 60, 20), false, true, Rect(50, 10, 60, 20)},
        {"1.8 lines tall", Rect(50, 2, 60, 20), false, true, Rect(50, 2, 60, 20)},
        {"taller, no list", Rect(50, 1, 60, 20), false, false, Rect()},
        {"2 lines in a list item", Rect(50, 0, 70, 20), true, true, Rect(50, 5, 65, 20)},
        {"2.3 lines in a list item", Rect(50, -3, 60, 20), true, false, Rect()},
        {"bottom far below the line", Rect(50, 14, 60, 26), false, false, Rect()},
    };
    for (const Case& c : cases) {
        TextObject text = text_of({{"left ", 20.0f}, {"right", 75.0f}});
        olvan::common::ImageObject picture;
        picture.rect = c.picture;
        picture.pixel_width = 7;
        std::vector<olvan::common::ImageObject> list_images(1);
        const bool taken = move_image_span_to_text_object(text, picture, c.list_target ? &list_images : nullptr);
        EXPECT_EQ(taken, c.want) << c.what;
        const std::vector<olvan::common::ImageObject>& into = c.list_target ? list_images : text.inline_images;
        if (!taken) {
            EXPECT_EQ(text.lines[0].spans.size(), 2u) << c.what;
            EXPECT_EQ(picture.pixel_width, 7) << c.what << ": a refused picture stays with its owner";
            continue;
        }
        ASSERT_EQ(text.lines[0].spans.size(), 3u) << c.what;
        const TextSpan& span = text.lines[0].spans[1];  // between the two words
        EXPECT_TRUE(span.text.empty()) << c.what;
        ASSERT_GE(span.first_source_index, 0) << c.what;
        ASSERT_LT(static_cast<std::size_t>(span.first_source_index), into.size()) << c.what;
        const olvan::common::ImageObject& moved = into[static_cast<std::size_t>(span.first_source_index)];
        EXPECT_EQ(moved.pixel_width, 7) << c.what;
        EXPECT_EQ(moved.wrap_type, olvan::common::kWrapInline) << c.what;
        EXPECT_NEAR(moved.rect.left, c.want_box.left, 0.01f) << c.what;
        EXPECT_NEAR(moved.rect.right, c.want_box.right, 0.01f) << c.what;
        EXPECT_NEAR(moved.rect.top, c.want_box.top, 0.01f) << c.what;
        EXPECT_NEAR(moved.rect.bottom, c.want_box.bottom, 0.01f) << c.what;
        // The span runs from the line's top to its bottom whatever the picture's height.
        EXPECT_FLOAT_EQ(span.bbox.top, 10.0f) << c.what;
        EXPECT_FLOAT_EQ(span.bbox.bottom, 20.0f) << c.what;
        // It survives the clean-ups of later passes.
        text.lines[0].cleanup();
        EXPECT_EQ(text.lines[0].spans.size(), 3u) << c.what;
    }
    // A text without lines takes nothing.
    TextObject empty;
    olvan::common::ImageObject picture;
    picture.rect = Rect(50, 10, 60, 20);
    EXPECT_FALSE(move_image_span_to_text_object(empty, picture, nullptr));
}

// A picture right of all the text of a numbered item's line joins a one-line item only.
TEST(WordInlinePictures, ANumberedItemOfSeveralLinesKeepsAPictureAfterItsText) {
    for (const bool two_lines : {false, true}) {
        TextObject text = text_of({{"item", 20.0f}});
        text.type = olvan::common::kOrderedList;
        if (two_lines) {
            TextLine next = line_of({{"more", 20.0f}});
            for (TextSpan& s : next.spans) {
                s.bbox.top += 14.0f;
                s.bbox.bottom += 14.0f;
                for (Char& ch : s.chars) {
                    ch.box.top += 14.0f;
                    ch.box.bottom += 14.0f;
                }
            }
            next.bbox.top += 14.0f;
            next.bbox.bottom += 14.0f;
            text.lines.push_back(next);
        }
        olvan::common::ImageObject picture;
        picture.rect = Rect(60, 10, 70, 20);
        EXPECT_EQ(quarnel::core::move_image_span_to_text_object(text, picture, nullptr), !two_lines) << two_lines;
    }
}

// A contents entry takes a picture between its title and its page reference, at the picture's
// centre, its foot on the baseline; entries that cannot take it leave everything as it was.
TEST(WordInlinePictures, AContentsEntryTakesAPictureBetweenTitleAndPageNumber) {
    using olvan::common::CatalogueBody;
    using olvan::common::CatalogueObject;
    using olvan::common::ImageObject;
    // "Intro" glyphs at 20..45 and "7" at 100..105, 10 points tall from y 10; baseline y 18.
    auto entry_of = [](const std::string& title, int page_number, float top) {
        CatalogueBody entry;
        entry.page_number = page_number;
        TextLine line;
        line.spans.push_back(line_test::span(title, 20.0f, top));
        line.spans.push_back(line_test::span("7", 100.0f, top));
        line.cleanup();
        entry.text.lines.push_back(line);
        entry.text.rect = line.bbox;
        return entry;
    };
    auto picture_at = [](const Rect& r) {
        ImageObject picture;
        picture.rect = r;
        picture.pixel_width = 2;
        picture.pixel_height = 2;
        picture.channels = 3;
        picture.pixels.assign(12, 128);
        return picture;
    };
    struct Case {
        const char* what;
        std::string title;
        int page_number;
        bool second_entry;  // a second entry on the same line also matches
        Rect picture;
        std::vector<std::string> want;  // span texts of the line after; "#" the picture
    };
    const Case cases[] = {
        {"after the title", "Intro", 7, false, Rect(60, 11, 70, 21), {"Intro", "#", "7"}},
        {"among the title's blanks", "Intro      x", 7, false, Rect(49, 11, 69, 21), {"Intro   ", "#", "   x", "7"}},
        {"no page reference", "Intro", -1, false, Rect(60, 11, 70, 21), {}},
        {"over a glyph", "Intro", 7, false, Rect(40, 11, 50, 21), {}},
        {"two entries match", "Intro", 7, true, Rect(60, 11, 70, 21), {}},
        {"taller than 2.2 lines", "Intro", 7, false, Rect(60, -5, 70, 21), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogueObject toc;
        toc.entries.push_back(entry_of(c.title, c.page_number, 10.0f));
        if (c.second_entry) toc.entries.push_back(entry_of(c.title, c.page_number, 10.0f));
        ImageObject picture = picture_at(c.picture);
        const bool taken = quarnel::core::move_image_span_to_catalogue_object(toc, picture);
        EXPECT_EQ(taken, !c.want.empty());
        const TextObject& text = toc.entries[0].text;
        if (!taken) {
            EXPECT_EQ(text.lines[0].spans.size(), 2u);
            EXPECT_TRUE(text.inline_images.empty());
            EXPECT_EQ(picture.pixel_width, 2);  // a refused picture stays with its owner
            continue;
        }
        std::vector<std::string> got;
        for (const TextSpan& span : text.lines[0].spans) got.push_back(span.text.empty() ? "#" : span.text);
        EXPECT_EQ(got, c.want);
        ASSERT_EQ(text.inline_images.size(), 1u);
        EXPECT_EQ(text.inline_images[0].wrap_type, olvan::common::kWrapInline);
        for (const TextSpan& span : text.lines[0].spans) {
            if (!span.text.empty()) {
                EXPECT_EQ(span.first_source_index, -1);
                continue;
            }
            EXPECT_EQ(span.first_source_index, 0);
            EXPECT_FLOAT_EQ(span.bbox.top, 10.0f);  // the line's height, whatever the picture's
            EXPECT_FLOAT_EQ(span.bbox.bottom, 20.0f);
            EXPECT_NEAR(span.style.baseline_shift, 18.0f - 21.0f, 1e-4f);  // the foot on the baseline
        }
    }
}
