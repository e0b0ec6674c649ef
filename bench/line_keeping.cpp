// Whether converted text keeps the source's line breaks: each PDF is converted to Word,
// PowerPoint and RTF by the library, every output is printed to PDF by LibreOffice (headless, a
// private profile), and `pdftotext -bbox-layout` reads the words and lines of the source and of
// each print. For every text block of the source (as pdftotext groups it) the block's words are
// found in the print, in reading order, and the block counts as kept when they lie on as many
// printed lines as the block has source lines (ligature glyphs read as their letters on both
// sides). Prints per file and format the blocks kept, and per format the total share.
//
// Two shares are given. The strict one matches whole words as pdftotext cuts them, but finds a
// block whose words the print joins or splits with other blanks ("\ang[ < options > ]" printed
// "\ang[<options>]"), reads a letter and its combining accent as the precomposed letter ("e"
// U+0301 as "é"), leaves out leader dots (their count follows the fonts' widths) and finds a
// column read row by row in the print (a table of contents' section numbers) as the fair one
// does; the characters of every word must still be the same. The fair one
// reads what the eye reads: only letters and digits count (accents folded, combining marks and
// spacing accents dropped, so "e" plus a combining acute and "é" are one letter), the glyph
// readings pdftotext gives TeX symbol fonts without a text map ("h" and "i" for the angle
// brackets, "P" for the summation sign) count as those letters on both sides, and a block is
// first looked for as its run of letters in the print, whatever blanks the extraction puts
// between them ("1. (optional)" printed "1.(optional)", "[ 〈file〉 ]" printed "[〈file〉]"); a
// block not found so is matched word by word, a word also found on its own among the next few
// printed words (a table column read row by row in the print). Lines of a block that hold no
// letter or digit (a row of dots, a lone footnote mark) are not counted.
//
//   bench_line_keeping [--pages 1-4] [--formats word,word-free] [--keep DIR] [--verbose] file.pdf...
//
// Formats: word (Word in page layout), word-free (Word in free layout), ppt, rtf; all by default.
// Each format is scored strict and fair (the rows "FORMAT/fair").
//
// With --verbose every block that is not kept is listed with its line counts.
//
// Needs soffice and pdftotext on the path.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "bench_support.h"
#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "utils/string_utils.h"

namespace fs = std::filesystem;

namespace {

using qel_test::shell_quote;

// A word's letters and digits, with the page and the top and bottom of its line.
struct FairWord {
    std::string key;
    int page = 0;
    double top = 0.0, bottom = 0.0;
};

// How many lines a set of words lie on: words whose lines overlap by half their height are on
// one line (pdftotext parts a line at a wide gap).
int count_lines(std::vector<FairWord> words) {
    std::sort(words.begin(), words.end(), [](const FairWord& a, const FairWord& b) {
        return a.page != b.page ? a.page < b.page : a.top + a.bottom < b.top + b.bottom;
    });
    int lines = 0;
    int page = -1;
    double top = 0.0, bottom = -1.0;
    for (const FairWord& w : words) {
        const double overlap = std::min(bottom, w.bottom) - std::max(top, w.top);
        const double height = std::min(bottom - top, w.bottom - w.top);
        if (w.page != page || bottom < top || !(overlap >= 0.5 * height)) {
            ++lines;
            page = w.page;
            top = w.top;
            bottom = w.bottom;
        } else {
            top = std::min(top, w.top);
            bottom = std::max(bottom, w.bottom);
        }
    }
    return lines;
}

struct Block {
    std::vector<std::string> words;
    int lines = 0;
    // The fair reading: the words' letters and digits (empty words left out), and the lines
    // they lie on, counted among the block's own lines.
    std::vector<FairWord> keys;
    int key_lines = 0;
};

struct Layout {
    std::vector<Block> blocks;
    std::vector<std::pair<std::string, int>> words;  // every word in reading order, with its row
    std::vector<FairWord> keys;                      // the fair reading of every word
};

// A word as it reads: the Latin ligature glyphs (ff, fi, fl, ffi, ffl, st) a source sets as one
// character count as their letters, which is how a converted document writes them.
std::string unligated(std::string word) {
    static const std::pair<const char*, const char*> kLigatures[] = {{"\xEF\xAC\x80", "ff"},  {"\xEF\xAC\x81", "fi"},
                                                                     {"\xEF\xAC\x82", "fl"},  {"\xEF\xAC\x83", "ffi"},
                                                                     {"\xEF\xAC\x84", "ffl"}, {"\xEF\xAC\x86", "st"}};
    for (const auto& [glyph, letters] : kLigatures) {
        for (std::size_t at = word.find(glyph); at != std::string::npos; at = word.find(glyph, at)) {
            word.replace(at, 3, letters);
        }
    }
    return word;
}

// The code points of a UTF-8 word (a bad byte reads as U+FFFD).
std::u32string code_points(const std::string& word) {
    std::u32string out;
    for (std::size_t i = 0; i < word.size();) {
        const auto b = static_cast<unsigned char>(word[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<std::size_t>(n) > word.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(word[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// A Latin letter and a combining accent after it as the one precomposed letter that means the
// same ("e" U+0301 as "é"): a source may spell "privé" either way and a print the other.
std::string composed(const std::string& word) {
    struct Accent {
        char32_t mark;
        const char* bases;
        const char32_t* letters;
    };
    static const char32_t kGrave[] = {0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9};
    static const char32_t kAcute[] = {0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDD, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xFD};
    static const char32_t kCircumflex[] = {0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB};
    static const char32_t kTilde[] = {0xC3, 0xD1, 0xD5, 0xE3, 0xF1, 0xF5};
    static const char32_t kDiaeresis[] = {0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF};
    static const char32_t kRing[] = {0xC5, 0xE5};
    static const char32_t kCedilla[] = {0xC7, 0xE7};
    static const Accent kAccents[] = {
        {0x300, "AEIOUaeiou", kGrave}, {0x301, "AEIOUYaeiouy", kAcute},    {0x302, "AEIOUaeiou", kCircumflex},
        {0x303, "ANOano", kTilde},     {0x308, "AEIOUaeiouy", kDiaeresis}, {0x30A, "Aa", kRing},
        {0x327, "Cc", kCedilla}};
    const std::u32string in = code_points(word);
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp < 0x80 && i + 1 < in.size()) {
            for (const Accent& a : kAccents) {
                const char* at = a.mark == in[i + 1] ? std::strchr(a.bases, static_cast<int>(cp)) : nullptr;
                if (at != nullptr && cp != 0) {
                    cp = a.letters[at - a.bases];
                    ++i;
                    break;
                }
            }
        }
        quarnel::utils::StringUtils::append_utf8(out, cp);
    }
    return out;
}

// A word as the strict share compares it: unligated, its accents composed, and without the dots
// that end it. Leader dots are a fill whose count follows the fonts' widths ("formats . . . 24"
// in the source, "formats. . . 24" in a print), so a row of them is no word and a word they
// touch is the same.
std::string strict_word(const std::string& word) {
    std::string out = composed(unligated(word));
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// A word as the eye reads it: its letters and digits only, Latin-1 letters without their
// accents, and the letters pdftotext reads for the angle brackets and the summation sign of a
// TeX symbol font without a text map. Each kept char is one UTF-8 string.
std::string fair_key(const std::string& word) {
    // U+00C0 to U+00FF by their base letters; 0 where the char is no letter.
    static const char kLatin1[] = "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTsaaaaaaaceeeeiiiidnooooo\0ouuuuyty";
    std::string out;
    for (char32_t cp : code_points(unligated(word))) {
        if (cp == 0x27E8 || cp == 0x2329 || cp == 0x3008) cp = 'h';
        if (cp == 0x27E9 || cp == 0x232A || cp == 0x3009) cp = 'i';
        if (cp == 0x2211) cp = 'P';
        if (cp < 0x80) {
            if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'))
                out.push_back(static_cast<char>(cp));
            continue;
        }
        if (cp >= 0xC0 && cp <= 0xFF) {
            const char base = kLatin1[cp - 0xC0];
            if (base != '\0') out.push_back(base);
            continue;
        }
        // Punctuation, symbols, accents and marks of the ranges text and formulas use.
        const bool mark = cp < 0xC0 || (cp >= 0x2B0 && cp <= 0x36F) || (cp >= 0x2000 && cp <= 0x2BFF) ||
                          (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
                          (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
                          (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65) || cp == 0xFFFD ||
                          (cp >= 0xE000 && cp <= 0xF8FF);
        if (mark) continue;
        quarnel::utils::StringUtils::append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

// The blocks, lines and words pdftotext finds in a PDF (pages `first` to `last`; 0: all).
Layout read_layout(const fs::path& pdf, const fs::path& work, int first, int last) {
    const fs::path html = work / (pdf.stem().string() + ".bbox.html");
    std::string range;
    if (first > 0) range = " -f " + std::to_string(first) + " -l " + std::to_string(last);
    qel_test::run("pdftotext -q -enc UTF-8 -bbox-layout" + range + " " + shell_quote(pdf.string()) + " " +
                  shell_quote(html.string()));
    Layout layout;
    pugi::xml_document doc;
    if (!doc.load_file(html.c_str())) return layout;
    // A line of text is a row of the page: pdftotext parts a row at a wide gap ("8" and
    // "october 1989" set apart), so lines whose heights overlap by half are one row.
    struct Line {
        int block = 0;
        double top = 0.0, bottom = 0.0;
        std::vector<std::string> words;
        int row = 0;
        int page = 0;
    };
    int rows = 0;
    int pages = 0;
    int block_count = 0;
    std::vector<Line> all;
    for (const auto& page : doc.select_nodes("//page")) {
        ++pages;
        std::vector<Line> lines;
        for (const auto& b : page.node().select_nodes(".//block")) {
            for (const auto& l : b.node().children("line")) {
                Line line;
                line.block = block_count;
                line.page = pages;
                line.top = l.attribute("yMin").as_double();
                line.bottom = l.attribute("yMax").as_double();
                for (const auto& word : l.children("word")) {
                    const std::string text = strict_word(word.text().get());
                    if (!text.empty()) line.words.push_back(text);
                }
                if (!line.words.empty()) lines.push_back(std::move(line));
            }
            ++block_count;
        }
        std::vector<std::size_t> order(lines.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return lines[a].top + lines[a].bottom < lines[b].top + lines[b].bottom;
        });
        double row_top = 0.0, row_bottom = -1.0;
        for (std::size_t i : order) {
            Line& line = lines[i];
            const double overlap = std::min(row_bottom, line.bottom) - std::max(row_top, line.top);
            const double height = std::min(row_bottom - row_top, line.bottom - line.top);
            if (row_bottom < row_top || !(overlap >= 0.5 * height)) {
                ++rows;
                row_top = line.top;
                row_bottom = line.bottom;
            } else {
                row_top = std::min(row_top, line.top);
                row_bottom = std::max(row_bottom, line.bottom);
            }
            line.row = rows;
        }
        for (Line& line : lines) all.push_back(std::move(line));
    }
    std::map<int, Block> blocks;
    std::map<int, std::set<int>> block_rows;
    for (const Line& line : all) {
        Block& block = blocks[line.block];
        block_rows[line.block].insert(line.row);
        for (const std::string& word : line.words) {
            block.words.push_back(word);
            layout.words.emplace_back(word, line.row);
            FairWord fair{fair_key(word), line.page, line.top, line.bottom};
            if (fair.key.empty()) continue;
            block.keys.push_back(fair);
            layout.keys.push_back(std::move(fair));
        }
    }
    for (auto& [index, block] : blocks) {
        block.lines = static_cast<int>(block_rows[index].size());
        block.key_lines = count_lines(block.keys);
        layout.blocks.push_back(std::move(block));
    }
    return layout;
}

struct Score {
    int blocks = 0;
    int kept = 0;
    int unmatched = 0;
};

using Words = std::vector<std::pair<std::string, int>>;

enum class Match { kept, moved, unmatched };

// Where the block's words from `j` and the printed words from `k` begin alike: one word for
// one, or one word for several whose letters joined are the same (the print sets "\ang[" "<"
// "options" ">" "]" as one word, or splits a word the source set whole). The words taken on
// each side go to `dj` and `dk`; false when they differ.
bool words_agree(const std::vector<std::string>& words, std::size_t j, const Words& out, std::size_t k, std::size_t& dj,
                 std::size_t& dk) {
    constexpr std::size_t kJoin = 24;
    if (j >= words.size() || k >= out.size()) return false;
    dj = dk = 1;
    const std::string& a = words[j];
    const std::string& b = out[k].first;
    if (a == b) return true;
    // Only a word that begins the other can be a part of it.
    const bool print_longer = b.size() > a.size();
    const std::string& whole = print_longer ? b : a;
    const std::string& part = print_longer ? a : b;
    if (whole.compare(0, part.size(), part) != 0) return false;
    std::size_t at = part.size();
    for (std::size_t m = 1; m < kJoin && at < whole.size(); ++m) {
        const std::size_t i = (print_longer ? j : k) + m;
        if (i >= (print_longer ? words.size() : out.size())) return false;
        const std::string& next = print_longer ? words[i] : out[i].first;
        if (next.empty() || whole.compare(at, next.size(), next) != 0) return false;
        at += next.size();
        (print_longer ? dj : dk) = m + 1;
    }
    return at == whole.size();
}

// Finds a block's words in the printed words (in order, from `cursor`, where the previous block
// ended): false when fewer than four in five are found, else true with the indexes of the
// printed words found in `found`. With `loose`, a word that does not start a run of the block's
// words is also found on its own among the next few printed words.
bool match_words(const std::vector<std::string>& words, const Words& out, std::size_t& cursor, bool loose,
                 std::vector<std::size_t>& found, bool verbose) {
    const std::size_t n = words.size();
    found.clear();
    if (n == 0) return false;
    constexpr std::size_t kWindow = 12;
    // How many of the block's words from `j` on follow alike from the printed word `i` (at most
    // `limit`).
    auto run_from = [&](std::size_t j, std::size_t i, std::size_t limit) {
        std::size_t taken = 0;
        std::size_t dj = 0, dk = 0;
        while (taken < limit && words_agree(words, j + taken, out, i, dj, dk)) {
            taken += dj;
            i += dk;
        }
        return std::min(taken, limit);
    };
    // Where the block's words from `j` on (up to three of them) appear in the print: first
    // from `from` on, then from the start; out.size() when nowhere.
    auto find_run = [&](std::size_t j, std::size_t from) {
        const std::size_t probe = std::min<std::size_t>(3, n - j);
        auto starts_at = [&](std::size_t i) { return run_from(j, i, probe) == probe; };
        for (std::size_t i = from; i < out.size(); ++i) {
            if (starts_at(i)) return i;
        }
        for (std::size_t i = 0; i < from && i < out.size(); ++i) {
            if (starts_at(i)) return i;
        }
        if (loose) {
            for (std::size_t i = from; i < out.size() && i < from + kWindow; ++i) {
                if (out[i].first == words[j]) return i;
            }
        }
        return out.size();
    };
    // The block starts where the longest run of its words follows in the print (repeated
    // phrases have several candidates); on a tie the first at or after the previous block.
    std::size_t start = out.size();
    std::size_t best = 0;
    for (std::size_t pass = 0; pass < 2; ++pass) {
        const std::size_t from = pass == 0 ? cursor : 0;
        const std::size_t to = pass == 0 ? out.size() : std::min(cursor, out.size());
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t run_length = run_from(0, i, n);
            if (run_length > best) {
                best = run_length;
                start = i;
            }
        }
    }
    if (best < std::min<std::size_t>(3, n)) {
        start = find_run(0, cursor);
        // A column read row by row: its first word anywhere, once no run of it is found.
        if (loose && start == out.size() && best >= 1) {
            for (std::size_t i = cursor; i < out.size() && start == out.size(); ++i) {
                if (out[i].first == words[0]) start = i;
            }
            for (std::size_t i = 0; i < cursor && i < out.size() && start == out.size(); ++i) {
                if (out[i].first == words[0]) start = i;
            }
        }
    }
    if (start == out.size()) {
        if (verbose) std::printf("    not found: %s\n", words[0].c_str());
        return false;
    }
    std::size_t matched = 0;
    std::size_t k = start;
    for (std::size_t j = 0; j < n && k <= out.size();) {
        if (k == out.size()) {
            const std::size_t again = find_run(j, 0);
            if (again == out.size()) break;
            k = again;
        }
        std::size_t dj = 0, dk = 0;
        if (words_agree(words, j, out, k, dj, dk)) {
            for (std::size_t q = 0; q < dk; ++q) found.push_back(k + q);
            matched += dj;
            j += dj;
            k += dk;
            continue;
        }
        // The rest of the block may have been printed elsewhere (another text box or
        // column): pick the words up again where they are.
        const std::size_t again = find_run(j, k);
        if (again < out.size()) {
            k = again;
        } else {
            ++j;
        }
    }
    if (matched * 5 < n * 4) {
        if (verbose) std::printf("    not found: %s\n", words[0].c_str());
        return false;
    }
    cursor = k;
    return true;
}

void add(Score& s, Match m) {
    ++s.blocks;
    if (m == Match::kept) ++s.kept;
    if (m == Match::unmatched) ++s.unmatched;
}

// Strict: every block, matched on whole words as pdftotext cuts them (joined or split by other
// blanks, leader dots left out).
void report_lines(int want, std::size_t got, const std::vector<std::string>& words) {
    std::string head;
    for (std::size_t w = 0; w < std::min<std::size_t>(6, words.size()); ++w) head += words[w] + " ";
    std::printf("    lines %d -> %zu: %s\n", want, got, head.c_str());
}

Score score(const Layout& source, const Layout& printed, bool verbose) {
    Score s;
    std::size_t cursor = 0;
    std::vector<std::size_t> found;
    for (const Block& block : source.blocks) {
        if (!match_words(block.words, printed.words, cursor, true, found, verbose)) {
            add(s, Match::unmatched);
            continue;
        }
        std::set<int> lines;
        for (std::size_t k : found) lines.insert(printed.words[k].second);
        const bool kept = static_cast<int>(lines.size()) == block.lines;
        if (!kept && verbose) report_lines(block.lines, lines.size(), block.words);
        add(s, kept ? Match::kept : Match::moved);
    }
    return s;
}

// Fair: the blocks that hold a letter or digit, found as their run of letters and digits in the
// print, else word by word on those letters.
Score score_fair(const Layout& source, const Layout& printed, bool verbose) {
    std::string text;
    std::vector<std::size_t> owner;  // the printed word of each byte of `text`
    Words keys;
    for (std::size_t i = 0; i < printed.keys.size(); ++i) {
        text += printed.keys[i].key;
        owner.insert(owner.end(), printed.keys[i].key.size(), i);
        keys.emplace_back(printed.keys[i].key, 0);
    }
    Score s;
    std::size_t cursor = 0;       // in the printed words
    std::size_t text_cursor = 0;  // in the printed letters
    std::vector<std::size_t> found;
    for (const Block& block : source.blocks) {
        if (block.keys.empty()) continue;
        std::string needle;
        std::vector<std::string> words;
        for (const FairWord& w : block.keys) {
            needle += w.key;
            words.push_back(w.key);
        }
        std::size_t at = text.find(needle, text_cursor);
        if (at == std::string::npos) at = text.find(needle);
        if (at != std::string::npos) {
            found.assign(owner.begin() + static_cast<std::ptrdiff_t>(at),
                         owner.begin() + static_cast<std::ptrdiff_t>(at + needle.size()));
            found.erase(std::unique(found.begin(), found.end()), found.end());
            text_cursor = at + needle.size();
        } else if (!match_words(words, keys, cursor, true, found, verbose)) {
            add(s, Match::unmatched);
            continue;
        }
        std::vector<FairWord> got;
        for (std::size_t k : found) got.push_back(printed.keys[k]);
        const int lines = count_lines(got);
        const bool kept = lines == block.key_lines;
        if (!kept && verbose) report_lines(block.key_lines, static_cast<std::size_t>(lines), words);
        add(s, kept ? Match::kept : Match::moved);
    }
    return s;
}

// Blocks whose words were not found count as not kept in the share; "of found" leaves them out.
void print_score(const std::string& file, const std::string& format, const Score& s) {
    const int found = s.blocks - s.unmatched;
    std::printf("%-24s %-14s %7d %7d %9d %7.1f%% %9.1f%%\n", file.c_str(), format.c_str(), s.blocks, s.kept,
                s.unmatched, s.blocks > 0 ? 100.0 * s.kept / s.blocks : 0.0, found > 0 ? 100.0 * s.kept / found : 0.0);
}

using Converter = int (*)(const char*, const char*, const char*, const quarnel::base::ConvertOptions&,
                          CConvertCallback*);

}  // namespace

int main(int argc, char** argv) {
    std::string pages;
    std::string keep;
    std::string only;
    bool verbose = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc)
            pages = argv[++i];
        else if (arg == "--formats" && i + 1 < argc)
            only = "," + std::string(argv[++i]) + ",";
        else if (arg == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (arg == "--verbose")
            verbose = true;
        else
            files.push_back(arg);
    }
    if (files.empty()) {
        std::fprintf(
            stderr,
            "usage: bench_line_keeping [--pages 1-4] [--formats word,word-free,ppt,rtf] [--keep DIR] [--verbose] "
            "file.pdf...\n");
        return 2;
    }
    if (!qel_test::have_programs({"soffice", "pdftotext"})) {
        std::fprintf(stderr, "soffice and pdftotext are needed\n");
        return 2;
    }
    const fs::path work = qel_bench::work_folder(keep, "qel_lines_bench_");
    if (work.empty()) return 2;
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));

    struct Format {
        const char* name;
        const char* ext;
        Converter convert;
        int layout_mode;  // Word: 0 page layout, 1 free layout
    };
    const Format formats[] = {
        {"word", ".docx", &quarnel::conversion::QELPDFConversion::StartPDFToWord, 0},
        {"word-free", ".free.docx", &quarnel::conversion::QELPDFConversion::StartPDFToWord, 1},
        {"ppt", ".pptx", &quarnel::conversion::QELPDFConversion::StartPDFToPpt, 0},
        {"rtf", ".rtf", &quarnel::conversion::QELPDFConversion::StartPDFToRtf, 0},
    };
    int first = 0, last = 0;
    if (!pages.empty() && std::sscanf(pages.c_str(), "%d-%d", &first, &last) == 1) last = first;

    std::map<std::string, Score> totals;
    std::printf("%-24s %-14s %7s %7s %9s %8s %10s\n", "file", "format", "blocks", "kept", "unmatched", "share",
                "of found");
    for (const std::string& file : files) {
        const fs::path src(file);
        const std::string stem = src.stem().string();
        const Layout source = read_layout(src, work, first, last);
        for (const Format& format : formats) {
            if (!only.empty() && only.find("," + std::string(format.name) + ",") == std::string::npos) continue;
            const fs::path out = work / (stem + format.ext);
            fs::remove(out);
            quarnel::base::ConvertOptions options;
            options.include_images = true;
            options.page_layout_mode = format.layout_mode;
            if (!pages.empty()) std::strncpy(options.page_ranges, pages.c_str(), sizeof options.page_ranges - 1);
            const int rc = format.convert(file.c_str(), "", out.c_str(), options, nullptr);
            if (rc != 0 || !fs::exists(out)) {
                std::printf("%-24s %-14s conversion failed, code %d\n", stem.c_str(), format.name, rc);
                continue;
            }
            // One print folder per format: the prints of one file share its stem.
            const fs::path printed_dir = work / (std::string("printed_") + format.name);
            qel_test::libreoffice_to_pdf({out}, work, 600, printed_dir);
            const fs::path printed = printed_dir / (out.stem().string() + ".pdf");
            const Layout got = read_layout(printed, printed_dir, 0, 0);
            const Score s = score(source, got, verbose);
            Score& total = totals[format.name];
            total.blocks += s.blocks;
            total.kept += s.kept;
            total.unmatched += s.unmatched;
            print_score(stem, format.name, s);
            const Score f = score_fair(source, got, verbose);
            const std::string fair_name = std::string(format.name) + "/fair";
            Score& fair_total = totals[fair_name];
            fair_total.blocks += f.blocks;
            fair_total.kept += f.kept;
            fair_total.unmatched += f.unmatched;
            print_score(stem, fair_name, f);
        }
    }
    for (const auto& [name, s] : totals) {
        print_score("all", name, s);
    }
    if (keep.empty()) fs::remove_all(work);
    return 0;
}
