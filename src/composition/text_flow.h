#pragma once
// The running text of a block for the text formats (plain text, JSON): the block's lines joined
// into one line of text, valid UTF-8.
//
// These read the text, style and box of each run and only the FIRST and LAST glyph of a run:
// plain text and JSON keep no other glyphs once a page is laid out (Converter::
// glyphs_read_at_save), so reading any other glyph here would read a glyph that is gone.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/page_model.h"

namespace quarnel::conversion::text {

// The lines of `text` in order, joined. A former line end becomes one blank when the line ends
// in a visible char and the next begins with one, unless either side is East-Asian (Han, kana,
// Hangul, full-width forms) or Thai text, which runs on without blanks, or the line ends in a
// hyphen after a letter or digit and the next begins with one: the hyphen stays glued to the
// rest of the word. Lines that already end (or begin) in white
// space are joined as they are. Malformed UTF-8 becomes U+FFFD.
std::string paragraph_text(const olvan::common::TextObject& text);
// The same; with `mark_word_breaks` a hyphen glued to the next line is followed by
// kWordBreakMark, for resolve_word_breaks to decide on once the whole text is known.
std::string paragraph_text(const olvan::common::TextObject& text, bool mark_word_breaks);

// Marks a word broken at a line end by a hyphen (never part of the text written).
inline constexpr char kWordBreakMark = '\x1F';

// `text` without its word-break marks. A hyphen before a mark is dropped when it is a soft
// hyphen, or when the text spells the joined word elsewhere without a break and never has the
// hyphenated form within a line ("infor-" "mation" with "information" elsewhere becomes
// "information"); otherwise it stays ("well-" "known" reads "well-known").
std::string resolve_word_breaks(const std::string& text);

// The runs of one line joined. On a horizontal line two runs get a blank between them when
// neither side brings one (and neither is East-Asian or Thai text) and they are a word space
// apart: more than a fifth of the font size from the end of one glyph's advance to the next
// glyph's origin (more than 0.15 of it where punctuation or a symbol meets the gap), or, without advances, more than a
// quarter of it between the glyph boxes of two letters or digits; or when a raised script ends where the line comes
// back down (an exponent before the next factor). A superscript stacked over a subscript is read first.
std::string line_text(const olvan::common::TextLine& line);

// True when two neighbouring runs of a horizontal line read as two words that no blank parts:
// they are a word space apart by the rule of line_text (advances, else the boxes of letters and
// digits), and neither brings a blank nor is East-Asian or Thai text.
bool runs_read_apart(const olvan::common::TextSpan& before, const olvan::common::TextSpan& after);

// True when joining `before` and `after` at a former line end needs a blank between them.
bool needs_blank_at_line_join(std::string_view before, std::string_view after);

}  // namespace quarnel::conversion::text

namespace quarnel::conversion::text {

// Levels of a document's headings (title blocks): their letter sizes ranked from the largest,
// bold before regular at one size, level 1 for the first rank; a numbered heading ("2.3 Scope")
// goes as deep as its number when that is deeper. Levels run from 1 to 6.
class HeadingLevels {
public:
    explicit HeadingLevels(const std::vector<olvan::common::Page>& pages);
    explicit HeadingLevels(const olvan::common::Page& page);
    int32_t level_of(const olvan::common::TextObject& heading) const;

    // Built page by page, for a writer that lets each page go once it is written: every page
    // added, then `rank`, before a level is read. What decides a heading's level is kept as its
    // `Mark` until then.
    HeadingLevels() = default;
    void add_page(const olvan::common::Page& page);
    void rank();
    struct Mark {
        std::pair<float, bool> key;  // letter size and bold
        int32_t depth = 0;           // of its leading section number
    };
    static Mark mark_of(const olvan::common::TextObject& heading);
    int32_t level_of(const Mark& mark) const;

private:
    std::vector<std::pair<float, bool>> ranks_;  // largest first
};

// Shape of item `index` of a list as a reader sees it: its depth (0 outermost; deeper items never
// skip a level above the ones met before, which the caller keeps) and whether its marker is a
// symbol rather than a number or letter. The marker's own text decides over the recorded kind.
struct ListItemShape {
    int32_t level = 0;
    bool bullet = false;
};
ListItemShape list_item_shape(const olvan::common::ListObject& list, std::size_t index);

}  // namespace quarnel::conversion::text
