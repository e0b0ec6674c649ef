#include "reader_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qel_test {

namespace fs = std::filesystem;

int run_shell(const std::string& command, std::string* out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (out != nullptr) out->clear();
        return -1;
    }
    std::string text;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    const int rc = pclose(pipe);
    if (out != nullptr) *out = std::move(text);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int run(const std::string& command, std::string* out) { return run_shell(command + " 2>/dev/null", out); }

bool have_programs(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (run(std::string("command -v ") + name + " >/dev/null") != 0) return false;
    return true;
}

void libreoffice_to_pdf(const std::vector<fs::path>& files, const fs::path& folder, int timeout_seconds) {
    std::string cmd = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' timeout " +
                      std::to_string(timeout_seconds) + " soffice -env:UserInstallation=file://" +
                      (folder / "lo-profile").string() + " --headless --norestore --convert-to pdf --outdir '" +
                      (folder / "pdf").string() + "'";
    for (const auto& f : files) cmd += " '" + f.string() + "'";
    run(cmd + " >/dev/null");
}

std::vector<std::pair<double, double>> page_sizes(const fs::path& pdf) {
    std::vector<std::pair<double, double>> sizes;
    std::string out;
    if (run("pdfinfo -f 1 -l 9999 '" + pdf.string() + "'", &out) != 0) return sizes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        double w = 0, h = 0;
        int page = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3) sizes.emplace_back(w, h);
    }
    return sizes;
}

int page_count(const fs::path& pdf) {
    std::string out;
    if (!fs::exists(pdf) || run("pdfinfo '" + pdf.string() + "'", &out) != 0) return -1;
    const auto at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

std::map<std::string, int> word_bag_of(const std::string& text) {
    std::map<std::string, int> bag;
    std::istringstream words(text);
    for (std::string w; words >> w;) ++bag[w];
    return bag;
}

std::map<std::string, int> word_bag(const fs::path& pdf) {
    std::string text;
    run("pdftotext -q -enc UTF-8 '" + pdf.string() + "' -", &text);
    return word_bag_of(text);
}

double word_f1(const std::map<std::string, int>& truth, const std::map<std::string, int>& got, std::string& diff) {
    int common = 0, n_truth = 0, n_got = 0;
    for (const auto& [w, n] : truth) {
        n_truth += n;
        const auto it = got.find(w);
        const int m = it == got.end() ? 0 : it->second;
        common += std::min(n, m);
        if (m < n) diff += " -" + w;
    }
    for (const auto& [w, n] : got) {
        n_got += n;
        const auto it = truth.find(w);
        if (it == truth.end() || it->second < n) diff += " +" + w;
    }
    if (n_truth == 0 && n_got == 0) return 1.0;
    if (common == 0) return 0.0;
    const double p = static_cast<double>(common) / n_got;
    const double r = static_cast<double>(common) / n_truth;
    return 2 * p * r / (p + r);
}

}  // namespace qel_test
