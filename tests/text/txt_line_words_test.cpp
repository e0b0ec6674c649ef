// Words where the runs of one printed line meet, through the whole plain-text conversion of PDFs
// written here: a gap the size of a word space parts two runs whatever characters meet there,
// an exponent ends its word where the line comes back down, and a superscript stacked over a
// subscript is read first.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

using qel_test::read_file;

// One text run: `font` at `size` points, its first glyph's origin at (x, y).
std::string run(const char* font, double size, double x, double y, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /%s %.1f Tf %.2f %.2f Td (", font, size, x, y);
    return head + text + ") Tj ET\n";
}

// Width of Helvetica text at `size` points, for the glyphs these pages use.
double helvetica_width(const std::string& text, double size) {
    double units = 0;
    for (const char c : text) {
        switch (c) {
            case ' ':
            case ',':
            case '.':
            case 't':
                units += 278;
                break;
            case '(':
            case ')':
            case '-':
                units += 333;
                break;
            case 'l':
                units += 222;
                break;
            case 's':
            case 'x':
                units += 500;
                break;
            case 'k':
            case 'o':
            case 'N':
                units += c == 'N' ? 722 : c == 'k' ? 500 : 556;
                break;
            case 'P':
                units += 667;
                break;
            case 'H':
                units += 722;
                break;
            case 'I':
                units += 278;
                break;
            default:
                units += 556;
                break;  // digits, a, d, e, g, n, p, q
        }
    }
    return units * size / 1000.0;
}

class TxtLineWords : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // The plain text of a one-page PDF of `content` set in Helvetica (F1), Times (F2), Courier
    // (F3) and Times whose "a" is a Greek alpha (F4).
    std::string convert(const std::string& content) {
        quarnel::engine::PdfBuilder b;
        const int helvetica = b.add_standard_font("Helvetica");
        const int times = b.add_standard_font("Times-Roman");
        const int courier = b.add_standard_font("Courier");
        // Times with its "a" named alpha, for Greek letters.
        const int symbol = b.add_object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding /BaseEncoding "
            "/WinAnsiEncoding /Differences [97 /alpha] >> >>");
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = content;
        std::string links;
        for (const char* rect : {"105 605 112 622", "116 605 130 622"}) {
            links += " " +
                     std::to_string(b.add_object(std::string("<< /Type /Annot /Subtype /Link /Rect [") + rect +
                                                 "] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>")) +
                     " 0 R";
        }
        p.annots = "[" + links + " ]";
        // /Im1: a dark photograph of 2 x 2 grey pixels, for pages that place one.
        const int picture = b.add_image(2, 2, 1, {40, 60, 50, 70});
        p.resources = "<< /Font << /F1 " + std::to_string(helvetica) + " 0 R /F2 " + std::to_string(times) +
                      " 0 R /F3 " + std::to_string(courier) + " 0 R /F4 " + std::to_string(symbol) +
                      " 0 R >> /XObject << /Im1 " + std::to_string(picture) + " 0 R >> >>";
        b.add_page(p);
        const fs::path pdf = dir.path / ("page" + std::to_string(++count) + ".pdf");
        const fs::path out = dir.path / ("page" + std::to_string(count) + ".txt");
        if (!b.write(pdf.string())) return "(not written)";
        ConvertOptions o;
        o.include_annotations = true;  // as the command line converts
        if (QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", out.c_str(), o, nullptr) != 0) {
            return "(not converted)";
        }
        return read_file(out);
    }

    qel_test::TempFolder dir{"qel_txt_words_"};
    int count = 0;
};

}  // namespace

TEST_F(TxtLineWords, RunsAWordSpaceApartArePartedWhateverCharactersMeet) {
    // An index entry whose second page number is a run of another font one word space after
    // the comma, and a dash set a word space after its word (the comma and the dash are narrow
    // ink in a wide advance).
    const double x = 72, size = 12;
    const std::string first = "Pages 6,";
    std::string c = run("F1", size, x, 700, first) + run("F2", size, x + helvetica_width(first, size) + 4, 700, "11");
    c += run("F1", size, x, 670, "Index") + run("F2", size, x + helvetica_width("Index", size) + 4, 670, "- see");
    // Word spaces made by moves between glyphs, and links that cut the line into runs: one ends
    // after the 6, one inside the number 11, where the narrow ink of the 1 leaves a wide gap.
    c += "BT /F1 12 Tf 72 610 Td [(P) 20 (ages) -333 (6,) -333 (11) -333 (and)] TJ ET\n";
    // Runs that touch stay one word across the change of font.
    c += run("F1", size, x, 640, "Hal") + run("F2", size, x + helvetica_width("Hal", size), 640, "ves");
    const std::string text = convert(c);
    EXPECT_NE(text.find("Pages 6, 11"), std::string::npos) << text;
    EXPECT_NE(text.find("Index - see"), std::string::npos) << text;
    EXPECT_NE(text.find("Pages 6, 11 and"), std::string::npos) << text;
    EXPECT_NE(text.find("Halves"), std::string::npos) << text;
}

TEST_F(TxtLineWords, ExponentEndsItsWordAndStackedScriptsReadTopFirst) {
    const double x = 72, size = 12, script = 8;
    // (1 - t) squared, then p on the line again right after the exponent's advance.
    const std::string base = "(1 - t)";
    const double after_base = x + helvetica_width(base, size);
    std::string c = run("F1", size, x, 700, base) + run("F1", script, after_base, 705, "2") +
                    run("F1", size, after_base + helvetica_width("2", script), 700, "p");
    // q with a subscript 0 painted first and a superscript 1 over it, then (s).
    const double after_q = x + helvetica_width("q", size);
    c += run("F1", size, x, 640, "q") + run("F1", script, after_q, 637, "0") + run("F1", script, after_q, 645, "1") +
         run("F1", size, after_q + helvetica_width("0", script) + 0.5, 640, "(s)");
    // A subscript back up to its base stays in the word: H2O.
    const double after_h = x + helvetica_width("as H", size);
    c += run("F1", size, x, 580, "as H") + run("F1", script, after_h, 577, "2") +
         run("F1", size, after_h + helvetica_width("2", script), 580, "O");
    // A full stop after a raised mark keeps to it; the mark that starts a note keeps to the
    // note's first word.
    const double after_x = x + helvetica_width("as x", size);
    c += run("F1", size, x, 520, "as x") + run("F1", script, after_x, 525, "2") +
         run("F1", size, after_x + helvetica_width("2", script), 520, ". ok");
    c += run("F1", script, x, 465, "1") + run("F1", size, x + helvetica_width("1", script), 460, "Note");
    // Indices set well below the line keep to their base: x3 and 2b3, then the next term.
    const double after_x3 = x + helvetica_width("and x", size);
    const double after_b = after_x3 + helvetica_width("3", script) + helvetica_width(" + 2b", size);
    c += run("F1", size, x, 400, "and x") + run("F1", script, after_x3, 395.5, "3") +
         run("F1", size, after_x3 + helvetica_width("3", script), 400, " + 2b") +
         run("F1", script, after_b, 395.5, "3") + run("F1", size, after_b + helvetica_width("3", script), 400, " end");
    const std::string text = convert(c);
    EXPECT_NE(text.find("and x3 + 2b3 end"), std::string::npos) << text;
    EXPECT_NE(text.find("as x2. ok"), std::string::npos) << text;
    EXPECT_NE(text.find("1Note"), std::string::npos) << text;
    EXPECT_NE(text.find("t)2 p"), std::string::npos) << text;
    EXPECT_NE(text.find("q1 0(s)"), std::string::npos) << text;
    EXPECT_NE(text.find("H2O"), std::string::npos) << text;
}

TEST_F(TxtLineWords, ShortRunsOfOneStyleKeepTheirWordSpacesAndTheCommasBetween) {
    // Names in a typewriter face parted by commas of the text face, set by moves without blank
    // glyphs, as a typesetter writes them: short runs of one style are joined to their
    // neighbours, which must neither swallow the commas between nor glue the words.
    const double size = 10, courier = 6.0;  // Courier advances are 600 units
    double x = 72;
    std::string c = run("F2", size, x, 700, "models:");
    x += 31.67 + 3.3;  // "models:" in Times and a word space
    for (const char* name : {"hsb", "gray", "RGB"}) {
        const double width = courier * static_cast<double>(std::string(name).size());
        // the comma a point low, its box only reaching into the foot of the line
        c += run("F3", size, x, 700, name) + run("F2", size, x + width, 699, ",");
        x += width + 2.5 + 3.3;  // the comma's advance and a word space
    }
    c += run("F3", size, x, 700, "HTML") + run("F2", size, x + 4 * courier, 700, ".");
    // Two short runs of one style a word space apart, nothing between them.
    c += run("F3", size, 72, 660, "ab") + run("F3", size, 72 + 2 * courier + 3.5, 660, "cd");
    const std::string text = convert(c);
    EXPECT_NE(text.find("models: hsb, gray, RGB, HTML."), std::string::npos) << text;
    EXPECT_NE(text.find("ab cd"), std::string::npos) << text;
}

TEST_F(TxtLineWords, TextTurnedOnThePageIsWritten) {
    // A column heading set upwards beside a line of text: it is kept apart from the flow, in a
    // frame of its own, and is still part of the page's text.
    std::string c = run("F1", 12, 72, 700, "Rows of the table follow.");
    c += "BT /F1 12 Tf 0 1 -1 0 320 640 Tm (Tolerance) Tj ET\n";
    const std::string text = convert(c);
    EXPECT_NE(text.find("Rows of the table follow.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Tolerance"), std::string::npos) << text;
}

TEST_F(TxtLineWords, WordsSetUpwardsInPiecesReadInTheirOrder) {
    // A scaled page turned a quarter turn (a thumbnail of another document), its words set in
    // kerned pieces: the pieces stand one above the other on the page, yet are neither scripts
    // to reorder nor words to part.
    std::string c = run("F1", 12, 72, 700, "A page shown in small.");
    c += "q 0.5 0 0 0.5 0 0 cm 1 0 0 1 800 0 cm 0 1 -1 0 0 0 cm BT /F1 14 Tf 1 0 0 1 600 300 Tm ";
    // Each piece starts where the one before ends (Helvetica advances of Ed, ucat and i).
    const std::pair<const char*, double> pieces[] = {{"Ed", 0}, {"ucat", 1.223}, {"i", 1.89}, {"on", 0.222}};
    for (const auto& [piece, move_em] : pieces) {
        char move[48];
        std::snprintf(move, sizeof move, "%.3f 0 Td ", move_em * 14);
        c += move + std::string("(") + piece + ") Tj ";
    }
    c += "ET Q\n";
    const std::string text = convert(c);
    EXPECT_NE(text.find("Education"), std::string::npos) << text;
}

TEST_F(TxtLineWords, MirroredLetterOfALogoReadsWithItsLine) {
    // The reversed E of a logo: one glyph painted mirrored (turned half a turn on the page but
    // still standing on its baseline) right after the X before it. It reads in its place in the
    // line instead of being left over as text of its own at the end of the page.
    const double size = 12, a = 72 + 2557 * size / 1000.0;  // the right end of "use X"
    const double e_width = 667 * size / 1000.0;
    std::string c = run("F1", size, 72, 700, "use X");
    char mirrored[160];
    std::snprintf(mirrored, sizeof mirrored, "q -1 0 0 1 %.2f 0 cm BT /F1 12 Tf 0 698 Td (E) Tj ET Q\n", a + e_width);
    c += mirrored;
    c += run("F1", size, a + e_width + 0.3, 700, "LATEX today.");
    c += run("F1", size, 72, 660, "Next paragraph.");
    const std::string text = convert(c);
    // (The word space the page text makes in the gap the E leaves in the flow stays before it.)
    EXPECT_NE(text.find("ELATEX today."), std::string::npos) << text;
    EXPECT_EQ(text.find("\nE\n"), std::string::npos) << text;
}

TEST_F(TxtLineWords, NoteMarkBeforeALogoKeepsApartFromTheLogosSmallLetter) {
    // A footnote that starts with its mark, set small and raised, before a logo whose small A is
    // kerned back over its L: the mark and the A are runs of one font and size, and the L begins
    // in the gap between them. The mark does not take the A in (which would read "2 A" and then "LTEX").
    std::string c = run("F2", 7, 207.3, 442.8, "2") + run("F2", 10, 214.3, 439.2, "L") +
                    run("F2", 7, 216.8, 441.2, "A") + run("F2", 10, 220.4, 439.2, "T") +
                    run("F2", 10, 224.9, 437.1, "E") + run("F2", 10, 229.7, 439.2, "X defines the macro.");
    c += run("F2", 10, 214.3, 427.2, "The next line of the note.");
    const std::string text = convert(c);
    EXPECT_NE(text.find("LATEX defines the macro."), std::string::npos) << text;
    EXPECT_EQ(text.find("2 A"), std::string::npos) << text;
}

TEST_F(TxtLineWords, TextSetAtASlantKeepsItsWords) {
    // A stamp or a watermark set across the page at a slant, in any of the four quarters: the
    // letters of each line stay together in their words, the words in their order.
    for (const double degrees : {30.0, 45.0, 135.0, 225.0, 315.0}) {
        SCOPED_TRACE(degrees);
        const double r = degrees * 3.14159265358979 / 180.0, c = std::cos(r), s = std::sin(r);
        char content[320];
        std::snprintf(content, sizeof content,
                      "BT /F1 14 Tf %.4f %.4f %.4f %.4f 300 400 Tm (Voiced pitch loudness) Tj "
                      "0 -18 Td (approved copy) Tj ET\n",
                      c, s, -s, c);
        const std::string text = convert(content);
        EXPECT_NE(text.find("Voiced pitch loudness"), std::string::npos) << text;
        EXPECT_NE(text.find("approved copy"), std::string::npos) << text;
    }
}

TEST_F(TxtLineWords, TurnedWordsKeepTheirWideCapitals) {
    // Day names of a calendar set upwards and downwards, each capital kerned to the letters after
    // it: along a turned line the capital's box is far longer than theirs, yet it is no large
    // glyph standing apart (which read "ri" then "F").
    std::string c;
    const char* days[] = {"[(F)30(ri)]", "[(W)60(ed)]", "[(T)80(ue)]"};
    for (int i = 0; i < 3; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "BT /F1 28 Tf 0 1 -1 0 %d 300 Tm %s TJ ET\n", 200 + 40 * i, days[i]);
        c += line;
        std::snprintf(line, sizeof line, "BT /F1 28 Tf 0 -1 1 0 %d 600 Tm %s TJ ET\n", 200 + 40 * i, days[i]);
        c += line;
    }
    const std::string text = convert(c);
    for (const char* day : {"Fri", "Wed", "Tue"}) {
        std::size_t n = 0;
        for (std::size_t at = text.find(day); at != std::string::npos; at = text.find(day, at + 1)) ++n;
        EXPECT_EQ(n, 2u) << day << " in:\n" << text;
    }
}

TEST_F(TxtLineWords, LogoWithASmallCapitalOverItsLReadsInOrder) {
    // A logo whose A is a small capital of another face at the text's own size, set over the end
    // of the L and reaching under the T: the T does not join the line's run across it (which
    // read "LTEa X").
    std::string c = run("F2", 10, 72, 700, "plain TeX and L");  // the L ends at 138.16
    c += "BT /F1 10 Tf 134.6 701.3 Td (a) Tj ET\n";             // Helvetica a: to 140.16
    c += run("F2", 10, 139.2, 700, "T") + run("F2", 10, 144.7, 697, "E") + run("F2", 10, 150.2, 700, "X or more.");
    const std::string text = convert(c);
    EXPECT_NE(text.find("LaTEX or more."), std::string::npos) << text;
}

namespace {

// The words of `text`: its runs of letters and digits, in order.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

TEST_F(TxtLineWords, DottedUnderlineKeepsOutOfTheWordsAboveIt) {
    // Struck-out words marked with a dotted underline, as a change-tracking package sets them:
    // each word's dots are painted before it, a run of full stops a few points under the
    // baseline, reaching from the gap before the word to under its end; the descender of the y
    // dips into them. The dots read as dots beside the words, never in among their letters
    // (which read "s.a.y").
    std::string c = run("F2", 11, 117.83, 700, "We said");
    const struct {
        double dots_x;
        int dots;
        double word_x;
        const char* word;
    } marked[] = {{155.57, 6, 160.03, "we'd"},
                  {180.30, 5, 185.65, "say"},
                  {200.91, 3, 204.97, "it"},
                  {213.27, 5, 216.34, "was"},
                  {233.87, 5, 237.78, "the"}};
    for (const auto& m : marked) {
        char head[64];
        std::snprintf(head, sizeof head, "BT /F2 11 Tf %.2f 696.88 Td [(.)", m.dots_x);
        std::string dots = head;
        for (int k = 1; k < m.dots; ++k) dots += " -124.85 (.)";  // a dot every 4.12 points
        c += dots + "] TJ ET\n" + run("F2", 11, m.word_x, 700, m.word);
    }
    c += run("F2", 11, 117.83, 686, "Next line.");
    const std::string text = convert(c);
    const std::vector<std::string> expected = {"We", "said", "we", "d", "say", "it", "was", "the", "Next", "line"};
    EXPECT_EQ(words_of(text), expected) << text;
}

TEST_F(TxtLineWords, SmallPrintAtASlantKeepsItsLinesApart) {
    // The thumbnail of a letter turned by 20 degrees, its address in 2-point print with lines
    // 2.4 points apart: the upright boxes of neighbouring lines overlap, yet each line keeps its
    // own letters in their order instead of being sorted along the slant into the next one.
    const double r = 20.0 * 3.14159265358979 / 180.0, cs = std::cos(r), sn = std::sin(r);
    const char* lines[] = {"Rue des Mots", "80886 Sassonne", "Tel. 987.64.20", "Fax : 987.75.31"};
    std::string c = run("F1", 10, 72, 700, "A letter shown small:");
    for (int k = 0; k < 4; ++k) {
        char line[200];
        std::snprintf(line, sizeof line, "BT /F2 2 Tf %.4f %.4f %.4f %.4f %.2f %.2f Tm (%s) Tj ET\n", cs, sn, -sn, cs,
                      200 + k * 2.4 * sn, 600 - k * 2.4 * cs, lines[k]);
        c += line;
    }
    const std::string text = convert(c);
    for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
}

TEST_F(TxtLineWords, ExponentsOfLoneLettersStayWithTheirBases) {
    // Terms of a long division laid out in columns far apart under the division's rule, set in
    // Times with their exponents raised by a third of the size: each term reads with its
    // exponent, and the exponents of two terms a sign apart both come down to their line.
    struct Run {
        double size, x, y;
        const char* text;
    };
    const struct {
        const char* name;
        std::vector<Run> runs;
        bool rule;
        const char* expected;
    } cases[] = {
        {"division",
         {{20.7, 203.2, 500, "x + 2\\)"},
          {20.7, 280.8, 500, "x"},
          {14.3, 292.3, 507.5, "3"},
          {20.7, 315.1, 500, "+"},
          {20.7, 334.6, 500, "x"},
          {14.3, 346.1, 507.5, "2"},
          {20.7, 404.4, 500, "- 1"}},
         true,
         "x3 + x2"},
        // A lone letter with its exponent: the tight box of the x is only its x-height, lower
        // than the top of the raised digit.
        {"lone base", {{20.7, 280.8, 500, "x"}, {14.3, 292.3, 507.5, "3"}}, false, "x3\n"},
        {"small type", {{10, 280.8, 500, "x"}, {7, 286.3, 503.6, "3"}}, false, "x3\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::string c;
        for (const Run& r : k.runs) c += run("F2", r.size, r.x, r.y, r.text);
        if (k.rule) c += "0.4 w 255.6 520.5 m 434.6 520.5 l S\n";
        const std::string text = convert(c);
        EXPECT_NE(text.find(k.expected), std::string::npos) << text;
    }
}

TEST_F(TxtLineWords, WhiteTextOverAPhotographIsWritten) {
    // A poem set in white over a photograph, as a calendar's picture page has it: plain text
    // writes no picture, yet the text on it shows and is the page's text. White text on the bare
    // paper shows nothing and stays out.
    std::string c = "q 300 0 0 200 72 450 cm /Im1 Do Q\n1 1 1 rg\n";
    c += run("F1", 14, 90, 600, "I shall set forth for somewhere,") + run("F1", 14, 90, 580, "I shall be gone.");
    c += run("F1", 12, 72, 250, "Unseen words") + "0 0 0 rg\n" + run("F1", 12, 72, 300, "Caption below.");
    const std::string text = convert(c);
    EXPECT_NE(text.find("I shall set forth for somewhere, I shall be gone."), std::string::npos) << text;
    EXPECT_NE(text.find("Caption below."), std::string::npos) << text;
    EXPECT_EQ(text.find("Unseen"), std::string::npos) << text;
}

TEST_F(TxtLineWords, ChartLabelsSetGlyphByGlyphReadAlongTheirLine) {
    // A chart whose text is a tall column of row numbers and a few class names, every glyph set
    // by a text object of its own, so that the page's text covers more of its height than of its
    // width: the class name P with power 5 and h with index 1 still reads along its line, and so
    // do c and the Greek alpha with their indices.
    std::string c;
    for (int k = 0; k < 40; ++k) c += run("F1", 10, 60, 100 + 15 * k, std::to_string(k % 10));
    c += run("F1", 10, 150, 400, "P") + run("F1", 7, 156.7, 404, "5") + run("F1", 10, 160.6, 400, "h") +
         run("F1", 7, 166.2, 398.5, "1");
    c += run("F1", 10, 250, 300, "c") + run("F1", 7, 255.2, 298.5, "0");
    c += run("F4", 10, 250, 250, "a") + run("F1", 7, 256.5, 248.5, "1");  // alpha with index 1
    const std::string text = convert(c);
    EXPECT_NE(text.find("P5 h1"), std::string::npos) << text;
    EXPECT_NE(text.find("c0"), std::string::npos) << text;
    EXPECT_NE(text.find("\u03B11"), std::string::npos) << text;
}

TEST_F(TxtLineWords, ActualTextKeepsEveryLetterOfItsWords) {
    // Replacement text for a few glyphs (a logo, an abbreviation written out): its letters share
    // the box of the glyphs they stand for, yet repeated letters are no copies of one another.
    struct Case {
        const char* name;
        std::string content;
        const char* expected;
    } cases[] = {
        {"one glyph spelt out",
         "BT /F1 10 Tf 72 700 Td (the ) Tj /Span << /ActualText (LaTeX Project Public License) >> BDC (L) Tj EMC "
         "( applies) Tj ET",
         "the LaTeX Project Public License applies"},
        {"several glyphs",
         "BT /F1 10 Tf 72 700 Td (see ) Tj /Span << /ActualText (committee reports) >> BDC (c.r.) Tj EMC "
         "( here) Tj ET",
         "see committee reports here"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string text = convert(k.content);
        EXPECT_NE(text.find(k.expected), std::string::npos) << text;
    }
}

TEST_F(TxtLineWords, TurnedParagraphReadsItsLinesTopFirstWhicheverWayItTurns) {
    // Three lines set 14.4 points apart in a frame turned by the angle: turned clockwise, each
    // line starts left of the one before it, and the boxes of long lines overlap on the page.
    for (const double degrees : {-60.0, -40.0, -20.0, 20.0, 40.0}) {
        const double a = degrees * 3.14159265358979 / 180.0;
        char cm[96];
        std::snprintf(cm, sizeof cm, "q %.5f %.5f %.5f %.5f 200 400 cm\n", std::cos(a), std::sin(a), -std::sin(a),
                      std::cos(a));
        const std::string c = std::string(cm) +
                              "BT /F2 12 Tf 0 0 Td (First line of the turned paragraph) Tj 0 -14.4 Td "
                              "(second line follows it here) Tj 0 -14.4 Td (third line ends the text.) Tj ET Q\n";
        const std::string text = convert(c);
        const std::size_t first = text.find("First line of the turned paragraph");
        const std::size_t second = text.find("second line follows it here");
        const std::size_t third = text.find("third line ends the text.");
        ASSERT_NE(first, std::string::npos) << degrees << "\n" << text;
        ASSERT_NE(second, std::string::npos) << degrees << "\n" << text;
        ASSERT_NE(third, std::string::npos) << degrees << "\n" << text;
        EXPECT_LT(first, second) << degrees << "\n" << text;
        EXPECT_LT(second, third) << degrees << "\n" << text;
    }
}
