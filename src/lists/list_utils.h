#pragma once
// Numbering-marker detection: whether a line of text begins with a list marker ("1.", "1.2.3",
// "(iv)", "b)", "一、", "①", "가.", a bullet ...), which numbering format and value the marker has,
// the marker template with "%1" in place of the number, and the repair of the markers of a whole
// block as one sequence. Every routine here is a pure function of its arguments; the only shared
// state is immutable tables built once on first use.
//
// Text is UTF-8 in a byte string and every position is a byte offset. A blank is a byte for which
// the C library's isspace is true, or U+3000 IDEOGRAPHIC SPACE. No regular expressions are used:
// the scanners are written by hand, so arbitrarily long lines cost linear time and no stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/page_model.h"

namespace quarnel::utils {

using olvan::common::LevelNumFmt;

// The numbering formats detection works with, by their WordprocessingML names. The values are
// those of the page model's LevelNumFmt; a test checks every one of them against the model's own
// name table.
namespace numfmt {
inline constexpr LevelNumFmt decimal = static_cast<LevelNumFmt>(0);
inline constexpr LevelNumFmt upperRoman = static_cast<LevelNumFmt>(1);
inline constexpr LevelNumFmt lowerRoman = static_cast<LevelNumFmt>(2);
inline constexpr LevelNumFmt upperLetter = static_cast<LevelNumFmt>(3);
inline constexpr LevelNumFmt lowerLetter = static_cast<LevelNumFmt>(4);
inline constexpr LevelNumFmt ordinal = static_cast<LevelNumFmt>(5);
inline constexpr LevelNumFmt cardinalText = static_cast<LevelNumFmt>(6);
inline constexpr LevelNumFmt ordinalText = static_cast<LevelNumFmt>(7);
inline constexpr LevelNumFmt hex = static_cast<LevelNumFmt>(8);
inline constexpr LevelNumFmt chicago = static_cast<LevelNumFmt>(9);
inline constexpr LevelNumFmt ideographDigital = static_cast<LevelNumFmt>(10);
inline constexpr LevelNumFmt japaneseCounting = static_cast<LevelNumFmt>(11);
inline constexpr LevelNumFmt aiueo = static_cast<LevelNumFmt>(12);
inline constexpr LevelNumFmt iroha = static_cast<LevelNumFmt>(13);
inline constexpr LevelNumFmt decimalFullWidth = static_cast<LevelNumFmt>(14);
inline constexpr LevelNumFmt decimalHalfWidth = static_cast<LevelNumFmt>(15);
inline constexpr LevelNumFmt decimalEnclosedCircle = static_cast<LevelNumFmt>(18);
inline constexpr LevelNumFmt aiueoFullWidth = static_cast<LevelNumFmt>(20);
inline constexpr LevelNumFmt irohaFullWidth = static_cast<LevelNumFmt>(21);
inline constexpr LevelNumFmt decimalZero = static_cast<LevelNumFmt>(22);
inline constexpr LevelNumFmt bullet = static_cast<LevelNumFmt>(23);
inline constexpr LevelNumFmt ganada = static_cast<LevelNumFmt>(24);
inline constexpr LevelNumFmt chosung = static_cast<LevelNumFmt>(25);
inline constexpr LevelNumFmt decimalEnclosedFullstop = static_cast<LevelNumFmt>(26);
inline constexpr LevelNumFmt decimalEnclosedParen = static_cast<LevelNumFmt>(27);
inline constexpr LevelNumFmt decimalEnclosedCircleChinese = static_cast<LevelNumFmt>(28);
inline constexpr LevelNumFmt ideographTraditional = static_cast<LevelNumFmt>(30);
inline constexpr LevelNumFmt ideographLegalTraditional = static_cast<LevelNumFmt>(34);
inline constexpr LevelNumFmt chineseCounting = static_cast<LevelNumFmt>(37);
inline constexpr LevelNumFmt chineseCountingThousand = static_cast<LevelNumFmt>(38);
inline constexpr LevelNumFmt russianLower = static_cast<LevelNumFmt>(44);
inline constexpr LevelNumFmt russianUpper = static_cast<LevelNumFmt>(45);
inline constexpr LevelNumFmt none = static_cast<LevelNumFmt>(46);
inline constexpr LevelNumFmt numberInDash = static_cast<LevelNumFmt>(47);
inline constexpr LevelNumFmt hebrew1 = static_cast<LevelNumFmt>(48);
inline constexpr LevelNumFmt hebrew2 = static_cast<LevelNumFmt>(49);
inline constexpr LevelNumFmt arabicAlpha = static_cast<LevelNumFmt>(50);
inline constexpr LevelNumFmt arabicAbjad = static_cast<LevelNumFmt>(51);
inline constexpr LevelNumFmt hindiNumbers = static_cast<LevelNumFmt>(54);
inline constexpr LevelNumFmt thaiLetters = static_cast<LevelNumFmt>(56);
inline constexpr LevelNumFmt thaiNumbers = static_cast<LevelNumFmt>(57);
inline constexpr LevelNumFmt thaiCounting = static_cast<LevelNumFmt>(58);
}  // namespace numfmt

constexpr int fmtNumber(LevelNumFmt f) { return static_cast<int>(f); }

// ---------------------------------------------------------------------------------------------
// Records

// The marker detected on one line.
struct MatchResult {
    bool matched = false;
    LevelNumFmt format = numfmt::none;
    std::string token;       // the numbering token in the line's own characters
    std::string level_text;  // marker template: prefix, "%1" (or "%1.%2"...), delimiters
    int32_t value = 0;       // the number the token stands for; 0 = none
    std::string content;     // the text after the marker
    int32_t token_start = -1;
    int32_t token_end = -1;
    int32_t content_start = -1;
};

// One reading of a token of a line, before the choice.
struct Candidate {
    LevelNumFmt format = numfmt::none;
    std::size_t start = 0;
    std::size_t end = 0;
    int32_t score = 0;
    std::string token;
    bool self_delimited = false;  // the token carries its own closing delimiter
    int32_t value = -1;           // -1 while not computed
};

// The candidate order: start ascending, score descending, longer span first, smaller format
// number first.
bool candidateBefore(const Candidate& a, const Candidate& b);
void sortCandidates(std::vector<Candidate>& candidates);

// A hand-written matcher of one numbering pattern. `find` searches `text` from `from` for the
// leftmost match (greedy, as the ECMAScript pattern named by `name` would match) and returns
// false when there is none.
struct NumberingPattern {
    const char* name;
    bool (*find)(const std::string& text, std::size_t from, std::size_t& match_start, std::size_t& match_end);
};

// One entry of the pattern table.
struct PatternSpec {
    LevelNumFmt format = numfmt::none;
    const NumberingPattern* pattern = nullptr;
    int32_t score = 0;
    bool (*validator)(const std::string&) = nullptr;  // null: every match is accepted
};

struct LevelNumFmtHash {
    std::size_t operator()(LevelNumFmt f) const noexcept { return static_cast<std::size_t>(f); }
};

// Switches and limits of detection. A default record accepts every format; the list profile is
// MakeListNumberingOptions().
struct NumberingOptions {
    bool allow_all_formats = true;
    std::unordered_set<LevelNumFmt, LevelNumFmtHash> enabled_formats;
    bool absorb_delimiters = false;
    std::string delimiter_chars;
    bool collapse_delimiter_run = true;
    bool keep_space_in_delimiter = false;
    std::string bullet_chars = defaultBulletChars();
    bool line_start_only = true;
    bool allow_bracket_pairs = true;
    bool batch_mode = true;
    bool resolve_roman_letter_ambiguity = true;
    int32_t ambiguity_window = 4;
    int32_t roman_lookahead = 1;
    int32_t max_sequence_value = 100;
    int32_t max_value = 100;
    int32_t max_hex_value = 4096;
    int32_t max_script_value = 0;
    int32_t roman_value_tolerance = 5;
    bool context_filters = true;
    bool enable_hex = false;
    bool single_line_check = false;
    bool require_content = false;
    bool keep_dotted_quantities = false;
    bool require_delimiter_for_words = false;
    bool accept_sequence_neighbours = true;
    bool reject_years = true;
    int32_t year_min = 1900;
    int32_t year_max = 2100;
    bool drop_short_number_runs = true;
    int32_t large_number_min_value = 1000;
    int32_t large_number_min_run = 3;
    int32_t large_number_max_start_shift = 2;
    int32_t large_number_max_line_gap = 2;
    bool hex_requires_prefix = true;
    std::string hex_prefix_chars = "0x#";
    bool reject_cjk_numeral_before_ideograph = true;
    bool cjk_numeral_needs_separator = true;
    bool check_text_after_cjk_bracket = true;

    // The 28 default bullet characters (80 bytes of UTF-8).
    static std::string defaultBulletChars();
    bool accepts(LevelNumFmt f) const { return allow_all_formats || enabled_formats.count(f) != 0; }
};

// The options of list detection: 27 formats, word markers need punctuation, value limits.
NumberingOptions MakeListNumberingOptions();

// The pattern table of the Latin collector, in the order the patterns are run.
std::vector<PatternSpec> buildPatterns(const NumberingOptions* options);

// ---------------------------------------------------------------------------------------------
// Text routines and dotted numbers

void skipSpaces(const std::string& text, std::size_t& pos);
bool isFullWidthDigitAt(const std::string& text, std::size_t pos, int* value);
bool isFullWidthDotAt(const std::string& text, std::size_t pos);
std::string normalizeDottedTokenAscii(const std::string& token);
// A dotted number of two or more segments at the start of `text`. A segment too large for a
// 32-bit integer makes the whole number unreadable (false).
bool parseDottedDecimalSegments(const std::string& text, std::vector<int>& segments);
std::vector<int> parseDottedNumberingSegments(const std::string& text);
bool startsWithUtf8(const std::string& text, std::size_t pos, const std::string& prefix);

// ---------------------------------------------------------------------------------------------
// Token values

int32_t parseTokenValue(LevelNumFmt format, const std::string& token);
bool isValidUpperRoman(const std::string& s);
bool isValidLowerRoman(const std::string& s);

// ---------------------------------------------------------------------------------------------
// Quantity and date heuristics

bool isLikelyQuantityAfterToken(const std::string& text, std::size_t pos, bool allow_plural);
// A number of three or more levels ("4.3.1"): it counts sections, never an amount, so the word
// after it is a title even when it reads as a unit ("4.3.1 Packages using DBI", "1.1.1 Encodings").
bool isMultiLevelSectionNumber(const std::string& token);
bool isLikelyDateLikeDecimalLineStart(const std::string& text, const MatchResult& match,
                                      const NumberingOptions* options);

// ---------------------------------------------------------------------------------------------
// Candidate collection and finalisation

void collectMultibyteTokens(const std::string& text, std::vector<Candidate>& out, const NumberingOptions* options);
void collectEnglishWordTokens(const std::string& text, std::vector<Candidate>& out);
void collectAllCandidatesRaw(const std::string& text, const NumberingOptions* options, std::vector<Candidate>& out);
void collectDottedDecimalAtLineStart(const std::string& text, std::vector<Candidate>& out,
                                     const NumberingOptions* options);
bool shouldConsiderDottedAtLineStart(const std::string& text, std::size_t pos);
MatchResult finalizeMatch(const std::string& text, Candidate candidate, const NumberingOptions* options);

// ---------------------------------------------------------------------------------------------
// Line and block detection

MatchResult detectListNumbering(const std::string& text, const NumberingOptions* options);
std::vector<MatchResult> detectBatch(const std::vector<std::string>& lines, const NumberingOptions* options);
std::vector<MatchResult> detectBatchTwoPass(const std::vector<std::string>& lines, const NumberingOptions* options);
std::string DetectSymbolHeadedListMarkerToken(const std::string& text);
MatchResult detectDottedNumberingAtLineStart(const std::string& text, const NumberingOptions* options);
MatchResult detectBareDecimalNumberingAtLineStart(const std::string& text, const NumberingOptions* options);

// ---------------------------------------------------------------------------------------------
// Block result repair (the last steps of detectBatchTwoPass, exposed for the list parser)

// 0 none, 1 full-stop items, 2 parenthesis items, 3 bullets.
int classifyRescueKind(const MatchResult& match);
void repairBlockResults(const std::vector<std::string>& lines, const NumberingOptions& options,
                        std::vector<MatchResult>& results);

// Text tests of the one-line block check.
std::string trimLeadingBlanks(const std::string& s);
bool startsWithBracketedNumber(const std::string& line);
bool looksLikeHeadingText(const std::string& s);
bool looksLikeNumericText(const std::string& s);
bool looksLikeAddressText(const std::string& s);
bool looksLikeReferenceText(const std::string& s);
bool looksLikeCodeText(const std::string& s);
bool looksLikeCaptionText(const std::string& s);

// ---------------------------------------------------------------------------------------------
// Marker geometry on a line's characters

// One char of a line in reading order: left edge, then top edge, then span and char index.
struct OrderedCharRef {
    std::size_t span_index = 0;
    std::size_t char_index = 0;
    float x = 0.0f;
    float y = 0.0f;
};

std::vector<OrderedCharRef> collectOrderedChars(const olvan::common::TextLine& line);
// Cuts the marker of `match` out of the line, char by char in reading order; the cut chars
// become the one line of `removed`. Returns the largest right edge of the cut chars, 0 when
// nothing was cut (then `removed` is untouched).
float removeListPrefixWithMatcher(olvan::common::TextLine& line, const MatchResult& match,
                                  olvan::common::TextObject& removed);
// Two neighbouring spans of the line (without its numbering marker when `match` is given)
// stand a tab stop apart. The line is not changed.
bool lineHasTabPositionedGap(const olvan::common::TextLine& line, const MatchResult* match);

// Decodes one well-formed UTF-8 sequence at `pos` (lead bytes up to 0xF7, continuation bytes
// inside the text); false for a stray or cut-off byte.
bool decodeUtf8At(const std::string& text, std::size_t pos, uint32_t& code_point, std::size_t& length);

// Appends the UTF-8 form of a code point (not validated: any value up to 0x1FFFFF is written).
void appendUtf8(char32_t code_point, std::string& out);

// Where one marker stands: the extent of its visible chars and where the line's text starts
// after it.
struct ListMarkerGeometry {
    float marker_left = 0.0f;
    float marker_right = 0.0f;
    float text_left = 0.0f;
};

// How the markers of one list level line up.
enum class ListMarkerAlignment : int32_t { Undecided = 0, Left = 1, Right = 2 };

// Right when the right edges agree better than the left ones (by more than 0.25 pt), Left for
// the opposite, Undecided otherwise and for fewer than two markers.
ListMarkerAlignment inferListMarkerAlignment(const std::vector<ListMarkerGeometry>& markers);
// Two markers stand at one list level: their text starts agree within `text_tolerance` and the
// edge that `alignment` names (the closer of the two when undecided) within `edge_tolerance`.
bool isSameListLevelGeometry(const ListMarkerGeometry& a, const ListMarkerGeometry& b, ListMarkerAlignment alignment,
                             float edge_tolerance, float text_tolerance);
// An OCR line that reads a Roman numeral letter by letter ("I I I") becomes the numeral ("III").
// True when the line changed.
bool normalize_spaced_ocr_roman_heading(olvan::common::TextLine& line);

// ---------------------------------------------------------------------------------------------
// Bullet glyphs and symbol fonts

// Comparison key of a font name: the subset prefix ("ABCDEF+") dropped, then only ASCII letters
// and digits, lower-cased.
std::string NormalizeFontNameForList(const std::string& font_name);
// The font is a symbol font (Symbol, Wingdings and kin), also with a style suffix
// ("Wingdings-Regular", "SymbolMT").
bool IsSymbolFontForList(const std::string& font_name);
// The Unicode bullet of a private-use bullet code of a symbol font; other values unchanged.
uint32_t NormalizeListBulletCodepoint(uint32_t code_point, const std::string& font_name);
// The Wingdings code of a Unicode bullet; other values unchanged.
uint32_t EncodeWingdingsListBulletCodepoint(uint32_t code_point);
// Symbol-font text with its private-use bullets written as Unicode bullets.
std::string NormalizeListBulletText(const std::string& text, const std::string& font_name);
// The code point (decoded from a symbol font, half-width forms folded) is one of the bullet
// characters of the options.
bool IsSafeSingleLineUnorderedBullet(uint32_t code_point, const std::string& font_name,
                                     const NumberingOptions* options);
// Quotation marks, parentheses, brackets and braces of every width.
bool IsPairedDelimiterCodepoint(uint32_t code_point);
// The pieces tall delimiters of display maths are built of (brace, bracket and parenthesis tops,
// middles, bottoms and extenders, integral and summation halves): never a list bullet.
bool IsTallDelimiterPieceCodepoint(uint32_t code_point);
// Kana, CJK ideographs and Hangul syllables.
bool IsTextualScriptCodepoint(uint32_t code_point);

}  // namespace quarnel::utils
