// Helpers of the tests (and the benchmarks) that check written files with outside readers:
// running a command, converting documents to PDF with LibreOffice, and reading PDFs back with the
// poppler tools (page sizes, page counts, word bags and the word-bag F1 of two texts).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qel_test {

// `text` as one shell word: in single quotes, each quote inside written as '\''.
std::string shell_quote(const std::string& text);

// Runs a shell command as it stands; its exit code (-1 when it did not run or end normally),
// with its standard output in `out`.
int run_shell(const std::string& command, std::string* out = nullptr);

// The same with the command's error output dropped.
int run(const std::string& command, std::string* out = nullptr);

// Whether every one of the programs is on the path.
bool have_programs(std::initializer_list<const char*> names);

// Converts the files to PDF with LibreOffice headless, with a private profile and HOME in
// `folder` and a time limit; the PDFs go into `out_folder` (when empty, `folder`/pdf) under the
// files' stems.
void libreoffice_to_pdf(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                        int timeout_seconds = 300, const std::filesystem::path& out_folder = {});

// Page sizes in points, from pdfinfo; empty when it cannot read the file.
std::vector<std::pair<double, double>> page_sizes(const std::filesystem::path& pdf);

// The page count pdfinfo gives, -1 when it cannot read the file.
int page_count(const std::filesystem::path& pdf);

// The words (runs between white space) of a text, each with its count.
std::map<std::string, int> word_bag_of(const std::string& text);

// The word bag of a PDF's text as pdftotext reads it; with `first_page` > 0 only the pages from
// `first_page` to `last_page` (counted from 1).
std::map<std::string, int> word_bag(const std::filesystem::path& pdf, int first_page = 0, int last_page = 0);

// A word as pdftotext places it: its text, its page (counted from 1) and the centre of its box,
// in points from the page's top left corner.
struct PlacedWord {
    std::string text;
    int page = 0;
    double cx = 0.0, cy = 0.0;
};

// The words of a PDF in pdftotext's reading sequence, with their places; with `first_page` > 0
// only the pages from `first_page` to `last_page` (counted from 1). Empty when it cannot be read.
std::vector<PlacedWord> placed_words(const std::filesystem::path& pdf, int first_page = 0, int last_page = 0);

// The words of `want` that no word of `got` of the same text on the same page stands within
// `tolerance` points of; each word of `got` pairs once, with the nearest word that takes it first.
std::vector<PlacedWord> words_out_of_place(const std::vector<PlacedWord>& want, const std::vector<PlacedWord>& got,
                                           double tolerance = 6.0);

// A word of a page found by its text: where it stands (its last place on the page) and how often
// it occurs there.
struct WordPlace {
    double cx = 0.0, cy = 0.0;
    int count = 0;
};

// The words of page `page` (counted from 1) of a PDF by their text, as pdftotext places them.
std::map<std::string, WordPlace> words_by_text(const std::filesystem::path& pdf, int page = 1);

// How a text's word bag agrees with a reference's: the words both hold (each counted as often as
// the side with fewer of it) and the size of each bag. Sums over pages or files add up.
struct WordMatch {
    long common = 0;
    long truth = 0;  // words of the reference
    long got = 0;    // words of the text judged
    // Precision and recall are 1 when both bags are empty, 0 when only the other side has words.
    double precision() const;
    double recall() const;
    double f1() const;
    WordMatch& operator+=(const WordMatch& other);
};

// The match of `got` against `truth`; the words on one side only are added to `diff` when given
// ("-word" missing, "+word" extra).
WordMatch match_words(const std::map<std::string, int>& truth, const std::map<std::string, int>& got,
                      std::string* diff = nullptr);

// Word-bag F1 of `got` against `truth` (1 when both are empty); the words on one side only go
// into `diff` ("-word" missing, "+word" extra).
double word_f1(const std::map<std::string, int>& truth, const std::map<std::string, int>& got, std::string& diff);

}  // namespace qel_test
