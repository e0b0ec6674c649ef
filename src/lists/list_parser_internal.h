#pragma once
// Steps of the list parser, shared by its source files and reachable by its tests. Nothing here
// keeps state, except the process-wide cache of the glyph-presence check (behind its own mutex).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lists/list_utils.h"
#include "model/page_model.h"

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::ListObject;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using quarnel::utils::MatchResult;
using quarnel::utils::NumberingOptions;

// An isspace byte (len 1) or U+3000 (len 3) at p.
inline bool IsBlankAt(const std::string& t, std::size_t p, std::size_t& len) {
    if (p >= t.size()) return false;
    const unsigned char c = static_cast<unsigned char>(t[p]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        len = 1;
        return true;
    }
    if (p + 2 < t.size() && c == 0xE3 && static_cast<unsigned char>(t[p + 1]) == 0x80 &&
        static_cast<unsigned char>(t[p + 2]) == 0x80) {
        len = 3;
        return true;
    }
    return false;
}

// ---- Numbering evidence --------------------------------------------------------------------

// Marker style of one match: its format and its level text with every placeholder as "%N".
struct OrderedStyleSignature {
    olvan::common::LevelNumFmt format = olvan::common::kNumFmtNone;
    std::string pattern;
    bool valid = false;
};

// Leading controls, C1 controls and ideographic spaces become ASCII spaces, byte for byte.
void SanitizeLeadingListJunkForDetect(std::string& text);
// Gives back "2. 2019 report" its marker when the neighbouring markers continue 1, 2, 3.
void RescueAdjacentYearDecimalMatches(const std::vector<std::string>& texts, std::vector<MatchResult>& matches);
// The text starts with digits followed by "/" or "\" (a fraction or a path).
bool BodyStartsWithDigitPath(const std::string& text);
// Eight or more lines numbered 1, 2, 3, ... without a break: a column of line numbers.
bool IsLikelyBareDecimalLineNumberColumn(const std::vector<MatchResult>& matches, const std::vector<TextLine>& lines);
// A marker token set in superscript: a footnote reference, no list.
bool HasSuperscriptReferenceNumbering(const std::vector<TextLine>& lines, const std::vector<MatchResult>& matches);
// The nearest marker of the same style before (else after) continues the sequence.
bool HasConservativeDecimalSequenceEvidence(const std::vector<MatchResult>& matches,
                                            const std::vector<std::string>& texts, std::size_t index);
OrderedStyleSignature MakeOrderedStyleSignature(const MatchResult& match);
bool IsSameOrderedStyle(const OrderedStyleSignature& a, const OrderedStyleSignature& b);
// Letter, roman and number-word markers ("B.", "iv)", "Second") also start ordinary lines: an
// initial ("R. A. Becker"), a pronoun ("I must"), a word ("First verbatim line."). Such a marker
// stays matched only with list evidence:
// - a run of markers of its style that count on one by one, their bodies at one place or one
//   gap, which starts at the first number, carries on the list just before the block (among
//   the last objects of `earlier`), has most bodies set well apart, or aligns its bodies behind
//   markers of different widths (alphabetical initials do none of these);
// - alone, the list just before ending one number below it;
// - a letter or roman numeral alone: a first one ("a", "i") under another numbering or set
//   well apart, or any set well apart with its next line under its body.
// Its body must stand apart (a delimiter after the token, or a gap wider than half the font
// size and than the body's word spaces) and a further line of the item must not fall back to
// the marker's edge. The other matches are cleared; gives how many.
std::size_t DropMarkersWithoutListEvidence(const std::vector<TextLine>& lines, std::vector<MatchResult>& matches,
                                           const std::vector<PageObject>& earlier);
// The numbers of a dotted token ("1.2.3" gives 1, 2, 3); empty for no path of 2 to 6 numbers
// or a number too large for 32 bits.
std::vector<int> ParseDottedSegments(const std::string& token);

// ---- Emission ------------------------------------------------------------------------------

void EmitTextObject(std::vector<PageObject>& page_objects, int number, const Rect& rect, float confidence,
                    std::vector<TextLine>&& lines);
void EmitTextObjectsPerLine(std::vector<PageObject>& page_objects, int number, const Rect& rect, float confidence,
                            std::vector<TextLine>&& lines);
void EmitBulletListWithTrailingBlocks(std::vector<PageObject>& page_objects, ListObject& list, int number,
                                      const Rect& rect, float confidence,
                                      std::vector<std::vector<TextLine>>& trailing_blocks, TextObject* source_text);
bool HasVisibleText(const TextLine& line);

// The font name that decides about bullets: the source font's own name when that is a symbol
// font (the page model's font name may already be the installed replacement), else the font name.
inline const std::string& ListFontName(const olvan::common::Style& style) {
    return quarnel::utils::IsSymbolFontForList(style.source_font_name) ? style.source_font_name : style.font_name;
}

// ---- Bullet geometry -----------------------------------------------------------------------

// One line's bullet (its first visible glyph) and the first visible glyph after it.
struct BulletBodyGeom {
    Char bullet;
    bool has_body = false;
    float bullet_x = 0.0f;
    float bullet_right = 0.0f;
    float body_x = 0.0f;
    bool blank_after_bullet = false;
    std::string bullet_font;
    std::string body_font;
    std::string bullet_source_font;
    std::string body_source_font;
};

struct BulletColumns {
    float bullet_x = 0.0f;
    float body_x = 0.0f;
    float bullet_tolerance = 0.0f;
    float body_tolerance = 0.0f;
};

struct BulletColumnEvidence {
    Char marker;
    BulletBodyGeom geom;
    BulletColumns columns;
};

enum class GlyphPresence { Unresolved = 0, Present = 1, Absent = 2 };

bool IsBulletBlank(int32_t cp);
bool IsBulletControl(int32_t cp);
// 0.12 x the bullet box height, clamped to 0.75..1.5 points.
float BulletGlyphTolerance(const Char& bullet);
bool ExtractBulletBodyGeom(const TextLine& line, BulletBodyGeom& geom);
bool SameBulletIdentity(const BulletBodyGeom& a, const BulletBodyGeom& b);
bool IsSafeMultiLineBulletCandidate(const BulletBodyGeom& geom, const NumberingOptions* options);
GlyphPresence get_replacement_font_glyph_presence(const std::string& font_key, uint32_t code_point);
float MedianPosition(std::vector<float> values);
std::optional<BulletColumnEvidence> InferBulletColumnEvidence(const std::vector<TextLine>& lines,
                                                              const NumberingOptions* options);

// ---- Bullet lists --------------------------------------------------------------------------

// Whether line `index` of a block starts a bullet item.
using BulletLineTest = std::function<bool(const TextLine& line, std::size_t index)>;

Char GetUnorderListFeatureStrImpl(const std::vector<TextLine>& lines, const NumberingOptions* options);
bool BuildSymbolBulletList(ListObject& list, const Char& marker, std::vector<TextLine>& lines,
                           std::vector<std::vector<TextLine>>* trailing_blocks);
void CutBulletBlockAtForeignMarker(std::vector<TextLine>& lines, const BulletColumns& columns,
                                   const BulletLineTest& is_bullet_line,
                                   std::vector<std::vector<TextLine>>* trailing_blocks);
bool BuildBulletListCommon(ListObject& list, std::vector<TextLine>& lines, wchar_t bullet,
                           const std::string& bullet_text, const BulletLineTest& is_bullet_line);
bool BuildMatchedBulletList(ListObject& list, const std::vector<MatchResult>& matches, std::vector<TextLine>& lines,
                            std::vector<std::vector<TextLine>>* trailing_blocks);
void FlushBulletItem(ListObject& list, std::vector<TextLine>& item_lines, wchar_t bullet);
void RemoveBulletAndWhitespace(TextObject& body, wchar_t bullet, std::vector<float>& marker_gaps, TextObject& marker);
bool apply_source_charset_bullet(olvan::common::Style& style, const olvan::common::TextSpan& span, uint32_t code_point,
                                 uint32_t* encoded);
std::string unicode_to_utf8(uint32_t code_point);
// Level 0 of a bullet list: format, level text and marker run from the first span of the block.
void ApplyBulletLevelStyle(olvan::common::ListLevelStyle& level, const olvan::common::TextSpan& first_span,
                           uint32_t bullet);

// ---- Nested bullets ------------------------------------------------------------------------

struct EmbeddedBulletStart {
    std::size_t bullet_line = 0;
    std::size_t body_line = 0;
    bool body_on_next_line = false;
    bool aligned_with_marker = false;
    BulletBodyGeom geom;
};

bool HasListMarkerBeforeBodyColumn(const ListObject& list, const Rect& column);
bool PromoteEmbeddedNestedBulletItems(ListObject& list);
bool GetListMarkerGeometry(const TextObject& marker, float& right, float& left, bool& trailing_blank);
bool MakeTextObjectSlice(const TextObject& source, std::size_t first, std::size_t last, TextObject& out);

// ---- Numbered lists ------------------------------------------------------------------------

// Fills the list's levels, items, item texts, marker texts and gaps from the lines and their
// matches. The lines are copied, never changed.
void BuildNumberedList(ListObject& list, const std::vector<TextLine>& lines, const std::vector<MatchResult>& matches,
                       const std::vector<std::string>& detection_texts);

// Union of the line boxes (the running box takes the next box while it is not valid).
Rect UnionOfLineBoxes(const std::vector<TextLine>& lines);

// ---- Joining adjacent list blocks ----------------------------------------------------------

// Where one list block starts, as the join of adjacent blocks sees it: the left edge of its
// first marked item's marker, that marker's kind and the number it shows (0 for bullets).
struct ListMarkerPlace {
    float x = 0.0f;
    olvan::common::LevelNumFmt kind = olvan::common::kNumFmtNone;
    std::string level_text;
    int32_t number = 0;
};

// The open levels of a run of joined blocks, outermost first: the marker place last seen at
// each level.
using OpenListLevels = std::vector<ListMarkerPlace>;

// The level a block starting at `place` takes under the open levels: the level whose marker
// stands where this one does (same kind, and a number that follows that level's last), or one
// level below the innermost open level when it stands further right (any kind; a number must
// restart). -1 when the block cannot continue the run: it stands left of every open level, or
// its kind or number breaks the level it lands on. `tolerance` is how far apart two markers of
// one indent may stand.
int32_t DecideJoinedListLevel(const OpenListLevels& open, const ListMarkerPlace& place, float tolerance);

// Records `place` as the most recent marker of `level`: deeper open levels close.
void OpenJoinedListLevel(OpenListLevels& open, int32_t level, const ListMarkerPlace& place);

}  // namespace quarnel::core
