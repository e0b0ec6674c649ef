// Word runs name the installed face chosen for their source font, written under the Word
// family it stands for (East-Asian slot for Chinese and Japanese text), at the source size, with
// width controls Word accepts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "pdf/engine/engine.h"
#include "utils/string_utils.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

struct WordRun {
    std::string text;
    std::string ascii, h_ansi, east_asia, hint;
    int half_points = 0;
    int scale = 100;  // w:w, 100 when absent
    bool has_size = false;
    bool italic = false;
};

bool has_cjk(const std::string& text) {
    for (wchar_t c : quarnel::utils::StringUtils::utf8_to_wide(text)) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
            (c >= 0xFF00 && c <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

class WordRunFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    std::vector<WordRun> runs_of(const std::string& name, int layout) {
        return runs_of_file(std::string(QEL_TEST_DATA_DIR) + "/" + name + ".pdf", name, layout);
    }

    std::vector<WordRun> runs_of_file(const std::string& in, const std::string& name, int layout) {
        const fs::path out = dir.path / (name + std::to_string(layout) + ".docx");
        ConvertOptions o;
        o.page_layout_mode = layout;
        EXPECT_EQ(QELPDFConversion::StartPDFToWord(in.c_str(), "", out.c_str(), o, nullptr), 0);
        std::string xml_text;
        for (auto& [entry, data] : docx_test::read_zip(out)) {
            if (entry == "word/document.xml") xml_text = data;
        }
        docx_test::Xml xml(xml_text);
        std::vector<WordRun> runs;
        for (const auto& node : xml.doc.select_nodes("//w:r[w:t]")) {
            const pugi::xml_node r = node.node();
            WordRun run;
            for (const auto& t : r.select_nodes("w:t")) run.text += t.node().text().get();
            if (run.text.find_first_not_of(" \t") == std::string::npos) continue;
            const pugi::xml_node fonts = r.select_node("w:rPr/w:rFonts").node();
            run.ascii = fonts.attribute("w:ascii").value();
            run.h_ansi = fonts.attribute("w:hAnsi").value();
            run.east_asia = fonts.attribute("w:eastAsia").value();
            run.hint = fonts.attribute("w:hint").value();
            if (const auto sz = r.select_node("w:rPr/w:sz").node()) {
                run.has_size = true;
                run.half_points = std::atoi(sz.attribute("w:val").value());
            }
            if (const auto w = r.select_node("w:rPr/w:w").node()) run.scale = std::atoi(w.attribute("w:val").value());
            run.italic = static_cast<bool>(r.select_node("w:rPr/w:i").node());
            runs.push_back(run);
        }
        return runs;
    }

    docx_test::TempFolder dir;
};

}  // namespace

// t01 is set in Liberation Sans (bold and regular) and Liberation Serif: Word is told "Arial" and
// "Times New Roman", the families those faces stand for, in both layouts.
TEST_F(WordRunFonts, LatinRunsNameTheWordFamilyOfTheirFace) {
    for (int layout : {0, 1}) {
        const std::vector<WordRun> runs = runs_of("t01_headings", layout);
        ASSERT_GT(runs.size(), 5u);
        std::set<std::string> families;
        std::set<int> sizes;
        for (const WordRun& run : runs) {
            EXPECT_EQ(run.ascii, run.h_ansi) << run.text;
            families.insert(run.ascii);
            EXPECT_TRUE(run.has_size) << run.text;
            sizes.insert(run.half_points);
            EXPECT_GE(run.scale, 1) << run.text;
            EXPECT_LE(run.scale, 600) << run.text;
        }
        EXPECT_EQ(families, (std::set<std::string>{"Arial", "Times New Roman"})) << "layout " << layout;
        // Headings and body text keep their distinct sizes.
        EXPECT_GE(sizes.size(), 2u);
    }
}

// t10 mixes Latin text in Liberation faces with Japanese-flavoured Noto Sans CJK text: the CJK
// runs name an installed Noto Sans CJK family in the East-Asian slot, the Latin runs keep their
// Word families.
TEST_F(WordRunFonts, CjkRunsNameTheirFaceInTheEastAsianSlot) {
    for (int layout : {0, 1}) {
        const std::vector<WordRun> runs = runs_of("t10_cjk", layout);
        ASSERT_GT(runs.size(), 3u);
        int cjk = 0;
        std::set<std::string> latin_families;
        for (const WordRun& run : runs) {
            EXPECT_GE(run.scale, 1) << run.text;
            EXPECT_LE(run.scale, 600) << run.text;
            if (has_cjk(run.text)) {
                ++cjk;
                EXPECT_EQ(run.east_asia.rfind("Noto Sans CJK", 0), 0u) << run.text << " -> " << run.east_asia;
            } else {
                latin_families.insert(run.ascii);
            }
        }
        EXPECT_GT(cjk, 0);
        for (const std::string& family : latin_families) {
            EXPECT_TRUE(family == "Arial" || family == "Times New Roman" || family.rfind("Noto Sans CJK", 0) == 0)
                << family;
        }
    }
}

namespace {

// Helvetica's advances (per 1000 em) of the lower-case letters and of space and period, which
// Liberation Sans (Word's "Arial" here) shares; bold for Helvetica-Bold.
int helvetica_advance(char c, bool bold) {
    static const int regular[26] = {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,
                                    556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500};
    static const int heavy[26] = {556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889,
                                  611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500};
    if (c >= 'a' && c <= 'z') return (bold ? heavy : regular)[c - 'a'];
    return c == ' ' || c == '.' ? 278 : 0;
}

// Three pages of one paragraph each, set in Helvetica whose source advances are 15 % wider than
// the standard ones and Helvetica-Bold whose advances are 10 % narrower (but for "v"): two lines
// with a bold word inside (the second the longer), then a last line of one word ending in a period.
bool write_font_pair_pages_pdf(const std::string& path) {
    struct Line {
        std::string before, bold, after;
    };
    const std::vector<std::vector<Line>> pages = {
        {{"the report of the ", "committee", " was read and"},
         {"every member then took ", "the", " plain terms of the"},
         {"agreement.", "", ""}},
        {{"a second page with ", "material", " set in the same"},
         {"fonts so that the ", "document", " holds more runs of"},
         {"families.", "", ""}},
        {{"one more page of ", "evidence", " for the scale"},
         {"that each of the ", "pairings", " takes from all the"},
         {"documents.", "", ""}},
    };
    constexpr double kSize = 11.0;
    // The bold "v" alone is half as wide again: the third page's bold words ("evidence", "pairings")
    // measure 0.98 and 0.90 of Word's, the document's six 0.90 but for that one.
    auto advance = [](char c, bool bold) {
        const double factor = !bold ? 1.15 : c == 'v' ? 1.5 : 0.9;
        return std::lround(helvetica_advance(c, bold) * factor);
    };
    auto widths = [&](bool bold) {
        std::string w = "[";
        for (int c = 32; c <= 122; ++c) w += std::to_string(advance(static_cast<char>(c), bold)) + " ";
        return w + "]";
    };
    auto width = [&](const std::string& text, bool bold) {
        double w = 0.0;
        for (char c : text) w += static_cast<double>(advance(c, bold));
        return w * kSize / 1000.0;
    };
    quarnel::engine::PdfBuilder b;
    const int regular =
        b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 /Widths " +
                     widths(false) + " >>");
    const int bold =
        b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /FirstChar 32 /LastChar 122 /Widths " +
                     widths(true) + " >>");
    const std::string resources =
        "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
    for (const auto& lines : pages) {
        std::string content = "BT\n";
        double y = 700.0;
        for (const Line& line : lines) {
            double x = 72.0;
            char at[64];
            for (const auto& [text, heavy] : {std::pair{line.before, false}, {line.bold, true}, {line.after, false}}) {
                if (text.empty()) continue;
                std::snprintf(at, sizeof(at), " %.3f %.3f Tm (", x, y);
                content += std::string(heavy ? "/F2 " : "/F1 ") + "11 Tf 1 0 0 1" + at + text + ") Tj\n";
                x += width(text, heavy);
            }
            y -= 14.0;
        }
        content += "ET\n";
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path);
}

}  // namespace

// A source font set wider (or narrower) than its Word face keeps one scale across the document:
// every word of a pair takes the median ratio of the pair's source advances to Word's over all
// pages (not the third page's own, which its wide "v" raises), also the last word of a paragraph,
// whose period's box is narrower than its advance and would condense it. In a flowing layout a
// line's runs of one pair take their own glyphs' scale.
TEST_F(WordRunFonts, RunsOfOneFontPairTakeTheDocumentScale) {
    const std::string in = (dir.path / "font-pairs.pdf").string();
    ASSERT_TRUE(write_font_pair_pages_pdf(in));
    for (int layout : {0, 1}) {
        (void)runs_of_file(in, "font-pairs", layout);
        // Each paragraph's text with the scale of every char (a line's spacing may cut a word into
        // runs, and a run may hold several words).
        std::vector<std::pair<std::string, std::vector<int>>> paragraphs;
        std::string xml_text;
        for (auto& [entry, data] : docx_test::read_zip(dir.path / ("font-pairs" + std::to_string(layout) + ".docx"))) {
            if (entry == "word/document.xml") xml_text = data;
        }
        pugi::xml_document doc;  // blank runs keep their text
        ASSERT_TRUE(doc.load_string(xml_text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
        for (const auto& p : doc.select_nodes("//w:p")) {
            auto& [text, scales] = paragraphs.emplace_back();
            for (const auto& r : p.node().select_nodes(".//w:r")) {
                int scale = 100;
                if (const auto w = r.node().select_node("w:rPr/w:w").node())
                    scale = std::atoi(w.attribute("w:val").value());
                for (const auto& t : r.node().select_nodes("w:t")) {
                    const std::string piece = t.node().text().get();
                    text += piece;
                    scales.insert(scales.end(), piece.size(), scale);
                }
            }
        }
        // The scales the first `length` chars of `text` take wherever it stands.
        auto scales_of = [&paragraphs](const std::string& text, std::size_t length) {
            std::set<int> found;
            for (const auto& [para, scales] : paragraphs) {
                for (std::size_t at = para.find(text); at != std::string::npos; at = para.find(text, at + 1))
                    found.insert(scales.begin() + static_cast<std::ptrdiff_t>(at),
                                 scales.begin() + static_cast<std::ptrdiff_t>(at + length));
            }
            return found;
        };
        std::set<std::string> last_words;
        for (const std::string word : {"agreement.", "families.", "documents."}) {
            const std::set<int> scales = scales_of(word, word.size());
            if (scales.empty()) continue;
            last_words.insert(word);
            EXPECT_EQ(scales.size(), 1u) << word << " layout " << layout;
            EXPECT_NEAR(*scales.begin(), 115, 1) << word << " layout " << layout;
        }
        // The bold words ("document" is told from "documents." by the word after it).
        std::set<int> bold_scales;
        for (const std::string text : {"committee", "material", "document holds", "evidence", "pairings"}) {
            const std::set<int> scales = scales_of(text, text == "document holds" ? 8 : text.size());
            bold_scales.insert(scales.begin(), scales.end());
        }
        EXPECT_EQ(last_words.size(), 3u) << "layout " << layout;
        if (layout == 0) {
            EXPECT_EQ(bold_scales, (std::set<int>{90}));
        } else {
            // A flow line's runs of one pair take the scale of their own glyphs' design widths
            // (their word gaps keep their source widths apart): the bold words stay set narrower
            // than their Word face, each at its own line's scale.
            ASSERT_FALSE(bold_scales.empty());
            EXPECT_GE(*bold_scales.begin(), 89);
            EXPECT_LT(*bold_scales.rbegin(), 100);
        }
    }
}

namespace {

// Three pages of one paragraph each in a monospaced font whose published advances (510 per
// 1000 em) are narrower than the 600 its glyphs are set at: every glyph but a line's last is
// followed by a 90 unit move, and the lines are drawn at a horizontal scale of 85 % (the glyphs
// stand 0.6 x 0.85 em apart). Each line is one word without a gap.
constexpr double kCodeSize = 10.0;
constexpr double kCodeScale = 0.85;
constexpr double kCodePitch = 0.6 * kCodeSize * kCodeScale;

const std::vector<std::vector<std::string>>& code_pages() {
    static const std::vector<std::vector<std::string>> pages = {
        {"collect_page_samples(page);", "finalize_scales(samples);", "fit_block_lines(lines);"},
        {"measure_ratio(span,faces);", "median_of(ratios);", "serialize_scale(sample);"},
        {"resolve_face(span);", "source_width(span,face);", "word_width(span,face);"},
    };
    return pages;
}

bool write_spaced_code_pages_pdf(const std::string& path) {
    std::string widths = "[";
    for (int c = 32; c <= 126; ++c) widths += "510 ";
    widths += "]";
    quarnel::engine::PdfBuilder b;
    const int font = b.add_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 126 /Widths " + widths + " >>");
    const std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    for (const auto& lines : code_pages()) {
        std::string content = "BT\n/F1 10 Tf\n";
        double y = 700.0;
        char at[96];
        for (const std::string& line : lines) {
            std::snprintf(at, sizeof(at), "%.2f 0 0 1 72 %.3f Tm [", kCodeScale, y);
            content += at;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const char c = line[i];
                content +=
                    c == '(' || c == ')' || c == '\\' ? std::string("(\\") + c + ")" : "(" + std::string(1, c) + ")";
                if (i + 1 < line.size()) content += "-90";
            }
            content += "] TJ\n";
            y -= 14.0;
        }
        content += "ET\n";
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = resources;
        b.add_page(p);
    }
    return b.write(path);
}

}  // namespace

// The code lines keep their source width in Word: each glyph is written in the Word face of the
// monospaced font at the source size and at the scale the glyphs' pitch asks (85 %), not at the
// one the narrower published advances would give on top of the drawing scale (72 %).
TEST_F(WordRunFonts, MonospacedRunsKeepThePitchTheirGlyphsAreSetAt) {
    const std::string in = (dir.path / "spaced-code.pdf").string();
    ASSERT_TRUE(write_spaced_code_pages_pdf(in));
    for (int layout : {0, 1}) {
        std::string text;
        for (const WordRun& run : runs_of_file(in, "spaced-code", layout)) {
            text += run.text;
            EXPECT_EQ(run.ascii, "Courier New") << run.text;
            ASSERT_TRUE(run.has_size) << run.text;
            // Word sets Courier New glyphs 0.6 em apart at the run's size and scale.
            const double pitch = 0.6 * run.half_points / 2.0 * run.scale / 100.0;
            EXPECT_NEAR(pitch / kCodePitch, 1.0, 0.03)
                << run.text << " layout " << layout << " size " << run.half_points << " scale " << run.scale;
        }
        for (const auto& lines : code_pages()) {
            for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    }
}

namespace {

// A page of two lines set in TeX's fonts as TeX writes them: the text and the signs in CMR12,
// the letters of the formulas in CMMI12, a maths italic that calls itself a symbol font and
// declares no italic angle. The advances are those of the 10 pt designs. (A font keeps the face
// a font of its name was given earlier in the process while that face shows its text: the 12 pt
// names keep these runs apart from the leader dots in CMMI10 of other tests.)
bool write_tex_math_pdf(const std::string& path) {
    auto advance = [](char c, bool math) -> int {
        if (math) return c == 'p' ? 503 : c == 'q' ? 446 : c == 'z' ? 465 : 0;
        static const int lower[26] = {500, 556, 444, 556, 444, 306, 500, 556, 278, 306, 528, 278, 833,
                                      556, 500, 556, 528, 392, 394, 389, 556, 528, 722, 528, 528, 444};
        if (c >= 'a' && c <= 'z') return lower[c - 'a'];
        return c == ' ' ? 333 : c == '(' || c == ')' ? 389 : c == '=' ? 778 : c == '1' ? 500 : 0;
    };
    auto widths = [&](bool math) {
        std::string w = "[";
        for (int c = 32; c <= 122; ++c) w += std::to_string(advance(static_cast<char>(c), math)) + " ";
        return w + "]";
    };
    quarnel::engine::PdfBuilder b;
    const int text_descriptor = b.add_object(
        "<< /Type /FontDescriptor /FontName /CMR12 /Flags 4 /FontBBox [-40 -250 1009 750] /ItalicAngle 0 "
        "/Ascent 694 /Descent -194 /CapHeight 683 /StemV 69 >>");
    const int math_descriptor = b.add_object(
        "<< /Type /FontDescriptor /FontName /CMMI12 /Flags 4 /FontBBox [-32 -250 1048 750] /ItalicAngle 0 "
        "/Ascent 694 /Descent -194 /CapHeight 683 /StemV 72 >>");
    const int text =
        b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /CMR12 /FirstChar 32 /LastChar 122 /Widths " +
                     widths(false) + " /FontDescriptor " + std::to_string(text_descriptor) + " 0 R >>");
    const int math =
        b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /CMMI12 /FirstChar 32 /LastChar 122 /Widths " +
                     widths(true) + " /FontDescriptor " + std::to_string(math_descriptor) + " 0 R >>");
    const std::vector<std::vector<std::pair<std::string, bool>>> lines = {
        {{"the price ", false}, {"p", true}, {"(", false}, {"z", true}, {") = 1 for the good", false}},
        {{"and the quantity ", false}, {"q", true}, {"(", false}, {"z", true}, {") for the rest", false}},
    };
    std::string content = "BT\n";
    double y = 700.0;
    for (const auto& line : lines) {
        double x = 72.0;
        for (const auto& [piece, is_math] : line) {
            char at[64];
            std::snprintf(at, sizeof(at), " 1 0 0 1 %.3f %.3f Tm (", x, y);
            std::string escaped;
            for (char c : piece) {
                if (c == '(' || c == ')' || c == '\\') escaped += '\\';
                escaped += c;
            }
            content += std::string(is_math ? "/F2" : "/F1") + " 12 Tf" + at + escaped + ") Tj\n";
            for (char c : piece) x += advance(c, is_math) * 12.0 / 1000.0;
        }
        y -= 16.0;
    }
    content += "ET\n";
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /F1 " + std::to_string(text) + " 0 R /F2 " + std::to_string(math) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// The letters of TeX's maths italic are written italic in the serif face Word has for TeX's
// fonts (their widths are an italic's: set upright they drift the words after them); the signs
// and digits beside them, in the upright text font, stay upright.
TEST_F(WordRunFonts, TexMathItalicLettersAreWrittenItalic) {
    const std::string in = (dir.path / "tex-math.pdf").string();
    ASSERT_TRUE(write_tex_math_pdf(in));
    for (int layout : {0, 1}) {
        std::set<std::string> letters;
        int signs = 0;
        for (const WordRun& run : runs_of_file(in, "tex-math", layout)) {
            const std::string text = run.text.substr(0, run.text.find_last_not_of(' ') + 1);
            if (text == "p" || text == "q" || text == "z") {
                letters.insert(text);
                EXPECT_TRUE(run.italic) << text << " layout " << layout;
                EXPECT_EQ(run.ascii, "Times New Roman") << text << " layout " << layout;
            } else if (text.find_first_of("()=1") != std::string::npos) {
                ++signs;
                EXPECT_FALSE(run.italic) << text << " layout " << layout;
            }
        }
        EXPECT_EQ(letters, (std::set<std::string>{"p", "q", "z"})) << "layout " << layout;
        EXPECT_GT(signs, 0) << "layout " << layout;
    }
}

namespace {

// One line in Helvetica with a bold bracket of its own between two words, at the standard
// advances: the bracket's ink is about half its advance.
bool write_lone_bracket_pdf(const std::string& path) {
    auto widths = [](bool bold) {
        std::string w = "[";
        for (int c = 32; c <= 122; ++c) {
            const int a = c == '(' || c == ')' ? 333 : helvetica_advance(static_cast<char>(c), bold);
            w += std::to_string(a) + " ";
        }
        return w + "]";
    };
    quarnel::engine::PdfBuilder b;
    const int regular =
        b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 /Widths " +
                     widths(false) + " >>");
    const int bold =
        b.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /FirstChar 32 /LastChar 122 /Widths " +
                     widths(true) + " >>");
    // "the value " then "(" then "of the sample" at 12 pt from x = 72.
    double x = 72.0;
    auto width = [](const std::string& text, bool heavy) {
        double w = 0.0;
        for (char c : text) w += c == '(' ? 333 : helvetica_advance(c, heavy);
        return w * 12.0 / 1000.0;
    };
    std::string content = "BT\n";
    char at[96];
    for (const auto& [text, heavy] :
         {std::pair<std::string, bool>{"the value ", false}, {"(", true}, {"of the sample", false}}) {
        std::snprintf(at, sizeof(at), "%s 12 Tf 1 0 0 1 %.3f 700 Tm (", heavy ? "/F2" : "/F1", x);
        content += at + (text == "(" ? std::string("\\(") : text) + ") Tj\n";
        x += width(text, heavy);
    }
    content += "ET\n";
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

}  // namespace

// In page layout a one-line block's runs take the scale of their own glyphs, as the runs of a
// paragraph do: a lone bracket keeps its advance (Helvetica-Bold's is Word's "Arial" one) rather
// than shrinking to its ink, which would pull the words after it to the left.
TEST_F(WordRunFonts, LoneBracketOfOneLineKeepsItsAdvance) {
    const fs::path in = dir.path / "lone-bracket.pdf";
    ASSERT_TRUE(write_lone_bracket_pdf(in.string()));
    const std::vector<WordRun> runs = runs_of_file(in.string(), "lone-bracket", 0);
    bool seen = false;
    for (const WordRun& run : runs) {
        if (run.text.find('(') == std::string::npos) continue;
        seen = true;
        EXPECT_NEAR(run.scale, 100, 3) << run.text << " in " << run.ascii;
    }
    EXPECT_TRUE(seen);
}
