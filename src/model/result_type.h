#pragma once
// Object kinds, output formats and alignments that the whole system branches on, and the
// name tables shared by every stage.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace olvan::common {

// Kind of a detected region or page-level block. "unknow" is spelled that way on purpose:
// it is the name used in host-supplied JSON and in the JSON output.
enum ObjectType : int32_t {
    kParagraph = 0,
    kFigure = 1,
    kStandardTable = 2,    // ruled table
    kUnstandardTable = 3,  // table without (full) ruling
    kCatalogue = 4,        // table of contents
    kOrderedList = 5,
    kTitle = 6,
    kUnorderedList = 7,
    kFormula = 8,
    kHeader = 9,
    kFooter = 10,
    kPageNumber = 11,
    kFigureTitle = 12,
    kFigureCaption = 13,
    kTableTitle = 14,
    kTableCaption = 15,
    kReference = 16,
    kCode = 17,
    kAlgorithm = 18,
    kFat = 19,     // floating frame that does not flow with the text
    kUnknow = 20,  // region of no known kind
};

// Output format of one conversion.
enum ConvertType : int32_t {
    kConvertDocx = 0,
    kConvertXlsx = 1,
    kConvertPptx = 2,
    kConvertHtml = 3,
    kConvertMarkdown = 4,
    kConvertImage = 5,
    kConvertRtf = 6,
    kConvertTxt = 7,
    kConvertJson = 8,
    kConvertPdf = 9,  // searchable PDF
    kConvertOfd = 10,
};

// 0-3 horizontal alignment of lines, 4/5 vertical placement in a box (1 doubles as vertical
// centre), 6 not decided.
enum AlignmentType : int32_t {
    kAlignLeft = 0,
    kAlignCenter = 1,
    kAlignRight = 2,
    kAlignJustify = 3,
    kAlignTop = 4,
    kAlignBottom = 5,
    kAlignNone = 6,
};

// Text orientation of a page or a span.
enum Orientation : int32_t {
    kOrientationUnknown = 0,
    kOrientationHorizontal = 1,
    kOrientationVertical = 2,
};

// Name tables, fully built during static initialisation and never changed afterwards.
inline const std::map<ObjectType, std::string> object_map = {
    {kParagraph, "paragraph"},
    {kFigure, "figure"},
    {kStandardTable, "standard_table"},
    {kUnstandardTable, "unstandard_table"},
    {kCatalogue, "catalogue"},
    {kOrderedList, "ordered_list"},
    {kTitle, "title"},
    {kUnorderedList, "unordered_list"},
    {kFormula, "formula"},
    {kHeader, "header"},
    {kFooter, "footer"},
    {kPageNumber, "page_number"},
    {kFigureTitle, "figure_title"},
    {kFigureCaption, "figure_caption"},
    {kTableTitle, "table_title"},
    {kTableCaption, "table_caption"},
    {kReference, "reference"},
    {kCode, "code"},
    {kAlgorithm, "algorithm"},
    {kFat, "fat"},
    {kUnknow, "unknow"},
};

inline const std::map<std::string, ObjectType> robject_map = [] {
    std::map<std::string, ObjectType> m;
    for (const auto& [type, name] : object_map) m.emplace(name, type);
    return m;
}();

// Letter typed in the Wingdings symbol font -> UTF-8 of the symbol the font shows for it.
inline const std::unordered_map<char, std::string> kWingdingsAlphaMapping = [] {
    std::unordered_map<char, std::string> m(52);
    const std::pair<char, const char*> entries[] = {
        {'A', "\xE2\x9C\x8C"},      // U+270C
        {'B', "\xF0\x9F\x91\x8C"},  // U+1F44C
        {'C', "\xF0\x9F\x91\x8D"},  // U+1F44D
        {'D', "\xF0\x9F\x91\x8E"},  // U+1F44E
        {'E', "\xE2\x98\x9C"},      // U+261C
        {'F', "\xE2\x98\x9E"},      // U+261E
        {'G', "\xE2\x98\x9D"},      // U+261D
        {'H', "\xE2\x98\x9F"},      // U+261F
        {'I', "\xF0\x9F\x96\x90"},  // U+1F590
        {'J', "\xE2\x98\xBA"},      // U+263A
        {'K', "\xF0\x9F\x98\x90"},  // U+1F610
        {'L', "\xE2\x98\xB9"},      // U+2639
        {'M', "\xF0\x9F\x92\xA3"},  // U+1F4A3
        {'N', "\xE2\x98\xA0"},      // U+2620
        {'O', "\xF0\x9F\x8F\xB3"},  // U+1F3F3
        {'P', "\xF0\x9F\x8F\xB1"},  // U+1F3F1
        {'Q', "\xE2\x9C\x88"},      // U+2708
        {'R', "\xE2\x98\xBC"},      // U+263C
        {'S', "\xF0\x9F\x92\xA7"},  // U+1F4A7
        {'T', "\xE2\x9D\x84"},      // U+2744
        {'U', "\xF0\x9F\x95\x86"},  // U+1F546
        {'V', "\xE2\x9C\x9E"},      // U+271E
        {'W', "\xF0\x9F\x95\x88"},  // U+1F548
        {'X', "\xE2\x9C\xA0"},      // U+2720
        {'Y', "\xE2\x9C\xA1"},      // U+2721
        {'Z', "\xE2\x98\xAA"},      // U+262A
        {'a', "\xE2\x99\x8B"},      // U+264B
        {'b', "\xE2\x99\x8C"},      // U+264C
        {'c', "\xE2\x99\x8D"},      // U+264D
        {'d', "\xE2\x99\x8E"},      // U+264E
        {'e', "\xE2\x99\x8F"},      // U+264F
        {'f', "\xE2\x99\x90"},      // U+2650
        {'g', "\xE2\x99\x91"},      // U+2651
        {'h', "\xE2\x99\x92"},      // U+2652
        {'i', "\xE2\x99\x93"},      // U+2653
        {'j', "\xF0\x9F\x99\xB0"},  // U+1F670
        {'k', "\xF0\x9F\x99\xB5"},  // U+1F675
        {'l', "\xE2\x97\x8F"},      // U+25CF
        {'m', "\xF0\x9F\x94\xBE"},  // U+1F53E
        {'n', "\xE2\x96\xA0"},      // U+25A0
        {'o', "\xE2\x96\xA1"},      // U+25A1
        {'p', "\xF0\x9F\x9E\x90"},  // U+1F790
        {'q', "\xE2\x9D\x91"},      // U+2751
        {'r', "\xE2\x9D\x92"},      // U+2752
        {'s', "\xE2\xAC\xA7"},      // U+2B27
        {'t', "\xE2\xA7\xAB"},      // U+29EB
        {'u', "\xE2\x97\x86"},      // U+25C6
        {'v', "\xE2\x9D\x96"},      // U+2756
        {'w', "\xE2\xAC\xA5"},      // U+2B25
        {'x', "\xE2\x8C\xA7"},      // U+2327
        {'y', "\xE2\xAE\xB9"},      // U+2BB9
        {'z', "\xE2\x8C\x98"},      // U+2318
    };
    for (const auto& [letter, symbol] : entries) m.emplace(letter, symbol);
    return m;
}();

// Name of a type; "unknow" for a value outside the table (never throws).
const std::string& object_type_name(ObjectType type);

// Detection-label form: the first type (in key order) whose name equals `label`;
// kParagraph when none does.
ObjectType object_type_from_label(std::string_view label);

// Replaces every byte of `text` that has an entry in `kWingdingsAlphaMapping` by its symbol.
std::string map_wingdings_letters(std::string_view text);

}  // namespace olvan::common
