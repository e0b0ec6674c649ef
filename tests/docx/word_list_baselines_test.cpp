// Bulleted lists in page layout, printed by LibreOffice: every printed baseline of an item line
// stands within a point of its source baseline, for items of one to three lines at one pitch
// throughout or with a gap between items.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion/library_manager.h"
#include "docx_test_support.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;

namespace {

struct ListCase {
    const char* name;
    std::vector<int> lines;  // lines of each item, repeated over the items
    int items;
    double pitch;  // baseline to baseline within an item
    double gap;    // added between two items
};

// The source baselines of the item lines, keyed by "item N line M", points from the page top.
std::map<std::string, double> write_list_pdf(const ListCase& c, const std::string& path) {
    quarnel::engine::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa"};
    std::map<std::string, double> source;
    std::string content = "0 g\nBT /F1 10 Tf 72 720 Td (A heading line above the list of items) Tj ET\n";
    double y = 100.0;  // from the top
    char line[512];
    for (int i = 0; i < c.items; ++i) {
        const int n = c.lines[static_cast<std::size_t>(i) % c.lines.size()];
        std::snprintf(line, sizeof line, "BT /F1 10 Tf 80 %.2f Td (\x95) Tj ET\n", 792.0 - y);
        content += line;
        for (int l = 0; l < n; ++l) {
            std::string words;
            for (int w = 0; w < 10; ++w) words += std::string(" ") + kWords[(i + l + w) % 8];
            const std::string key = "item " + std::to_string(i + 1) + " line " + std::to_string(l + 1);
            std::snprintf(line, sizeof line, "BT /F1 10 Tf 92 %.2f Td (Item %d line %d%s) Tj ET\n", 792.0 - y, i + 1,
                          l + 1, words.c_str());
            content += line;
            source[key] = y;
            y += c.pitch;
        }
        y += c.gap;
    }
    std::snprintf(line, sizeof line, "BT /F1 10 Tf 72 %.2f Td (A closing paragraph after the list) Tj ET\n",
                  792.0 - y - 20.0);
    content += line;
    quarnel::engine::PdfBuilder::PageSpec p;
    p.content = content;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    EXPECT_TRUE(b.write(path));
    return source;
}

// The baseline of every printed line that starts "Item N line M", keyed as the source lines.
std::map<std::string, double> printed_baselines(const fs::path& pdf) {
    std::map<std::string, double> out;
    const auto doc = quarnel::engine::Document::open(pdf.string(), "");
    if (!doc.is_open() || doc.page_count() < 1) return out;
    const auto page = doc.load_page(0);
    const double height = page.geometry().height;
    // Chars grouped by their baseline, in writing order.
    std::map<long, std::vector<const quarnel::engine::TextChar*>> rows;
    for (const auto& ch : page.text_page().chars) rows[std::lround(ch.origin.y * 10.0)].push_back(&ch);
    for (auto& [key, chars] : rows) {
        std::sort(chars.begin(), chars.end(), [](auto* a, auto* b) { return a->origin.x < b->origin.x; });
        std::string text;
        for (const auto* ch : chars) text += ch->unicode < 0x80 ? static_cast<char>(ch->unicode) : '?';
        const auto at = text.find("Item ");
        if (at == std::string::npos) continue;
        int item = 0, l = 0;
        if (std::sscanf(text.c_str() + at, "Item %d line %d", &item, &l) != 2) continue;
        out["item " + std::to_string(item) + " line " + std::to_string(l)] = height - chars.front()->origin.y;
    }
    return out;
}

class WordListBaselines : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    docx_test::TempFolder dir;
};

}  // namespace

TEST_F(WordListBaselines, PrintedItemLinesStandOnTheirSourceBaselines) {
    if (!docx_test::have_libreoffice()) GTEST_SKIP() << "no LibreOffice";
    const ListCase cases[] = {
        {"ten_three_line_items", {3}, 10, 13.0, 0.0},
        {"mixed_items_with_gaps", {1, 3, 2}, 9, 13.55, 5.42},
    };
    std::vector<std::map<std::string, double>> sources;
    std::vector<fs::path> packages;
    for (const ListCase& c : cases) {
        const fs::path pdf = dir.path / (std::string(c.name) + ".pdf");
        sources.push_back(write_list_pdf(c, pdf.string()));
        packages.push_back(dir.path / (std::string(c.name) + ".docx"));
        ASSERT_EQ(docx_test::convert_with_layout_model(pdf, packages.back(), dir.path, 0), 0) << c.name;
    }
    qel_test::libreoffice_to_pdf(packages, dir.path, 300);
    for (std::size_t k = 0; k < packages.size(); ++k) {
        const auto printed = printed_baselines(dir.path / "pdf" / (packages[k].stem().string() + ".pdf"));
        for (const auto& [key, y] : sources[k]) {
            const auto it = printed.find(key);
            ASSERT_NE(it, printed.end()) << cases[k].name << ": " << key << " not printed";
            EXPECT_NEAR(it->second, y, 1.0) << cases[k].name << ": " << key;
        }
    }
}
