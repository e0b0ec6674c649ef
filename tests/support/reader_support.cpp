/*
 * Runs outside programs through the shell and turns their text output into values that tests can
 * compare. Commands pass through run_shell, most of them by way of run, and file paths are quoted
 * with shell_quote before they enter a command line. Page sizes and counts are parsed from
 * pdfinfo, words and their places from pdftotext. The comparison half works on those results
 * alone: words_out_of_place pairs words by position, while match_words counts them regardless of
 * order and feeds the F1 score.
 */
#include "reader_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace qel_test {

namespace fs = std::filesystem;

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
        // escaped quote added and the quoting reopened: it's becomes 'it'\''s'. Empty text still
        // yields a word, ''.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

int run_shell(const std::string& command, std::string* out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (out != nullptr) out->clear();
        return -1;
    }
    // The output is read to its end before pclose waits for the command; a command with more
    // output than the pipe holds would otherwise never get to finish normally.
    std::string text;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    const int rc = pclose(pipe);
    if (out != nullptr) *out = std::move(text);
    // pclose returns a wait status, not an exit code. A command ended by a signal gives -1, while
    // a program the shell cannot find gives the shell's own 127.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int run(const std::string& command, std::string* out) { return run_shell(command + " 2>/dev/null", out); }

bool have_programs(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (run(std::string("command -v ") + name + " >/dev/null") != 0) return false;
    return true;
}

void libreoffice_to_pdf(const std::vector<fs::path>& files, const fs::path& folder, int timeout_seconds,
                        const fs::path& out_folder) {
    const fs::path out = out_folder.empty() ? folder / "pdf" : out_folder;
    // The cd happens in the child shell, so the caller's working directory stays as it is, but
    // relative input and output paths are resolved against `folder`. The profile is passed as a
    // file URL, which needs `folder` to be absolute.
    std::string cmd = "cd " + shell_quote(folder.string()) + " && HOME=" + shell_quote(folder.string()) + " timeout " +
                      std::to_string(timeout_seconds) + " soffice -env:UserInstallation=file://" +
                      shell_quote((folder / "lo-profile").string()) +
                      " --headless --norestore --convert-to pdf --outdir " + shell_quote(out.string());
    for (const auto& f : files) cmd += " " + shell_quote(f.string());
    // The exit code is not passed on; a caller learns of a failure or timeout from the PDFs that
    // are absent.
    run(cmd + " >/dev/null");
}

std::vector<std::pair<double, double>> page_sizes(const fs::path& pdf) {
    std::vector<std::pair<double, double>> sizes;
    std::string out;
    if (run("pdfinfo -f 1 -l 9999 " + shell_quote(pdf.string()), &out) != 0) return sizes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        double w = 0, h = 0;
        int page = 0;
        // A space in the pattern matches any run of blanks, so the padded "Page    1 size: 612 x
        // 792 pts" gives 612 and 792. Lines that do not yield all three numbers are skipped.
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3) sizes.emplace_back(w, h);
    }
    return sizes;
}

int page_count(const fs::path& pdf) {
    std::string out;
    if (!fs::exists(pdf) || run("pdfinfo " + shell_quote(pdf.string()), &out) != 0) return -1;
    const auto at = out.find("Pages:");
    // The 6 steps over "Pages:", and atoi skips the padding before the number.
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

std::map<std::string, int> word_bag_of(const std::string& text) {
    std::map<std::string, int> bag;
    std::istringstream words(text);
    for (std::string w; words >> w;) ++bag[w];
    return bag;
}

std::map<std::string, int> word_bag(const fs::path& pdf, int first_page, int last_page) {
    std::string pages;
    if (first_page > 0) pages = "-f " + std::to_string(first_page) + " -l " + std::to_string(last_page) + " ";
    std::string text;
    run("pdftotext -q -enc UTF-8 " + pages + shell_quote(pdf.string()) + " -", &text);
    return word_bag_of(text);
}

std::vector<PlacedWord> placed_words(const fs::path& pdf, int first_page, int last_page) {
    std::string pages;
    if (first_page > 0) pages = "-f " + std::to_string(first_page) + " -l " + std::to_string(last_page) + " ";
    std::string html;
    std::vector<PlacedWord> out;
    if (run("pdftotext " + pages + "-bbox " + shell_quote(pdf.string()) + " -", &html) != 0) return out;
    // Matches either a page's opening tag or a whole word element, in document order, which lets
    // one pass keep track of the page. It is static so that the pattern is compiled once.
    static const std::regex token(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    // Starts one below the first page asked for, because each page tag raises it before that
    // page's words: with first_page 3 it goes from 2 to 3. Pages without words are counted too.
    int page = first_page > 0 ? first_page - 1 : 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), token); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m.str(0) == "<page ") {
            ++page;
            continue;
        }
        out.push_back({m.str(5), page, (std::stod(m.str(1)) + std::stod(m.str(3))) / 2.0,
                       (std::stod(m.str(2)) + std::stod(m.str(4))) / 2.0});
    }
    return out;
}

std::vector<PlacedWord> words_out_of_place(const std::vector<PlacedWord>& want, const std::vector<PlacedWord>& got,
                                           double tolerance) {
    std::vector<bool> used(got.size(), false);
    std::vector<PlacedWord> out;
    for (const PlacedWord& w : want) {
        // got.size() stands for "no partner found". best_d starts at the tolerance, which is
        // itself still accepted, and shrinks with each closer word: with tolerance 6 and
        // candidates 5 and 3 points away, the second one wins.
        std::size_t best = got.size();
        double best_d = tolerance;
        for (std::size_t k = 0; k < got.size(); ++k) {
            if (used[k] || got[k].page != w.page || got[k].text != w.text) continue;
            const double d = std::hypot(got[k].cx - w.cx, got[k].cy - w.cy);
            if (d <= best_d) {
                best_d = d;
                best = k;
            }
        }
        if (best < got.size()) {
            used[best] = true;
        } else {
            out.push_back(w);
        }
    }
    return out;
}

std::map<std::string, WordPlace> words_by_text(const fs::path& pdf, int page) {
    std::map<std::string, WordPlace> words;
    for (const PlacedWord& placed : placed_words(pdf, page, page)) {
        // Later occurrences overwrite the position while the count grows, so a position is
        // unambiguous only where count is 1.
        WordPlace& w = words[placed.text];
        w.cx = placed.cx;
        w.cy = placed.cy;
        ++w.count;
    }
    return words;
}

double WordMatch::precision() const {
    if (got == 0) return truth == 0 ? 1.0 : 0.0;
    return static_cast<double>(common) / got;
}

double WordMatch::recall() const {
    if (truth == 0) return got == 0 ? 1.0 : 0.0;
    return static_cast<double>(common) / truth;
}

double WordMatch::f1() const {
    const double p = precision(), r = recall();
    // The guard avoids dividing zero by zero when the bags share no word.
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
}

WordMatch& WordMatch::operator+=(const WordMatch& other) {
    common += other.common;
    truth += other.truth;
    got += other.got;
    return *this;
}

WordMatch match_words(const std::map<std::string, int>& truth, const std::map<std::string, int>& got,
                      std::string* diff) {
    WordMatch match;
    // For truth {a:2, b:1} and got {a:1, c:1}, common is 1, truth 3 and got 2, so precision is
    // 1/2, recall 1/3 and F1 0.4; diff gains " -a -b +c". A word is listed once however many
    // copies differ, and diff is appended to, not cleared.
    for (const auto& [w, n] : truth) {
        match.truth += n;
        const auto it = got.find(w);
        const int m = it == got.end() ? 0 : it->second;
        match.common += std::min(n, m);
        if (diff != nullptr && m < n) *diff += " -" + w;
    }
    for (const auto& [w, n] : got) {
        match.got += n;
        const auto it = truth.find(w);
        if (diff != nullptr && (it == truth.end() || it->second < n)) *diff += " +" + w;
    }
    return match;
}

double word_f1(const std::map<std::string, int>& truth, const std::map<std::string, int>& got, std::string& diff) {
    return match_words(truth, got, &diff).f1();
}

}  // namespace qel_test
