// Page regions of the plain-text conversion, through the whole conversion of PDFs written here:
// the text of a region never ends inside a word, and a drop capital reads with the word it
// starts, the lines beside it in their order.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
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

// One text run in Times (F1) at `size` points, its first glyph's origin at (x, y).
std::string run(double size, double x, double y, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /F1 %.2f Tf %.3f %.3f Td (", size, x, y);
    return head + text + ") Tj ET\n";
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

class TxtPageRegions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    // The plain text of a one-page PDF of `content`.
    std::string convert(const std::string& content) {
        quarnel::engine::PdfBuilder b;
        const int times = b.add_standard_font("Times-Roman");
        quarnel::engine::PdfBuilder::PageSpec p;
        p.content = content;
        p.resources = "<< /Font << /F1 " + std::to_string(times) + " 0 R >> >>";
        b.add_page(p);
        const fs::path pdf = dir.path / ("page" + std::to_string(++count) + ".pdf");
        const fs::path out = dir.path / ("page" + std::to_string(count) + ".txt");
        if (!b.write(pdf.string())) return "(not written)";
        ConvertOptions o;
        o.include_annotations = true;  // as the command line converts
        if (QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", out.c_str(), o, nullptr) != 0) {
            return "(not converted)";
        }
        return qel_test::read_file(out);
    }

    qel_test::TempFolder dir{"qel_txt_regions_"};
    int count = 0;
};

}  // namespace

TEST_F(TxtPageRegions, LabelsOfAGridOfSwatchesStayWhole) {
    // A colour chart: four swatches a row, each with its name centred under it, as a document
    // sets them (positions measured from one). Some names are wider than the name under the
    // swatch above or below them; the last name of a row and the first of the next must not
    // make one region whose box takes in the start of a wider name beside it.
    struct Row {
        double y;
        std::vector<std::pair<double, const char*>> labels;
    };
    const std::vector<Row> rows = {
        {587.897, {{97.254, "Purple"}, {216.049, "Green"}, {336.877, "Blue"}, {453.681, "Pink"}}},
        {535.709, {{97.579, "Brown"}, {221.210, "Red"}, {323.305, "LightBlue"}, {454.737, "Teal"}}},
        {483.522, {{95.709, "Orange"}, {202.478, "LightGreen"}, {326.394, "Magenta"}, {448.887, "Yellow"}}},
        {431.334, {{93.190, "SkyBlue"}, {218.812, "Grey"}, {320.420, "LimeGreen"}, {435.071, "LightPurple"}}},
        {379.147, {{98.799, "Violet"}, {203.290, "DarkGreen"}, {323.433, "Turquoise"}, {442.303, "Lavender"}}},
        {326.959, {{89.859, "DarkBlue"}, {221.453, "Tan"}, {335.169, "Cyan"}, {452.138, "Aqua"}}},
        {274.772, {{83.203, "ForestGreen"}, {214.303, "Mauve"}, {318.754, "DarkPurple"}, {433.973, "BrightGreen"}}},
        {222.584, {{94.411, "Maroon"}, {218.040, "Olive"}, {329.643, "Salmon"}, {451.731, "Beige"}}},
        {170.396, {{88.071, "RoyalBlue"}, {206.421, "NavyBlue"}, {336.064, "Lilac"}, {451.406, "Black"}}},
        {118.209, {{92.705, "HotPink"}, {201.137, "LightBrown"}, {322.208, "PaleGreen"}, {450.593, "Peach"}}},
    };
    std::string c = run(17.2, 72, 671.18, "3 List of colors") +
                    run(11.96, 72, 644.9, "The colors here are listed in order of popularity.");
    std::set<std::string> names;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.labels.size(); ++i) {
            char swatch[96];
            std::snprintf(swatch, sizeof swatch, "0.5 0.2 0.7 rg 0 G %.2f %.2f 99.2 28.35 re B 0 g\n",
                          72.398 + 117.13 * static_cast<double>(i), row.y + 14.212);
            const std::string name = std::string("xkcd") + row.labels[i].second;
            c += swatch + run(11.96, row.labels[i].first, row.y, name);
            names.insert(name);
        }
    }
    c += run(11.96, 298.574, 34.57, "2");
    const std::string text = convert(c);
    std::set<std::string> found;
    for (const std::string& w : words_of(text)) {
        if (w.rfind("xkcd", 0) == 0) {
            EXPECT_EQ(names.count(w), 1u) << "a name cut: " << w << "\n" << text;
        }
        if (names.count(w) != 0) found.insert(w);
    }
    EXPECT_EQ(found, names) << text;
}

TEST_F(TxtPageRegions, DropCapitalJoinsTheWordItStartsAndLeavesTheLinesBesideItInOrder) {
    // A capital three lines tall, its foot on the third line's baseline, beside three lines of
    // text; the second line has a raised "e" (XIIIe), and two full lines follow under the
    // capital.
    std::string c = run(40, 72, 676, "A");
    c += run(10, 105, 700, "U bord du marais de la Souteyranne, a quelques kilometres au nord,");
    c += run(10, 105, 688, "se trouve la Tour Carbonniere. Construite au") + run(10, 305, 688, "XIII") +
         run(7, 323.3, 691.5, "e") + run(10, 328, 688, "siecle, elle");
    c += run(10, 105, 676, "controlait l'unique voie d'acces terrestre de la ville,");
    c += run(10, 72, 664, "celle qui menait a Psalmody, l'une des abbayes de sel dont il ne reste");
    c += run(10, 72, 652, "que quelques vestiges.");
    const std::string text = convert(c);
    const std::vector<std::string> in_order = {"AU bord du marais", "au nord, se trouve",
                                               "Construite au XIIIe siecle, elle controlait", "de la ville, celle qui",
                                               "que quelques vestiges."};
    std::size_t at = 0;
    for (const std::string& piece : in_order) {
        const std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "\"" << piece << "\" after offset " << at << "\n" << text;
        at = found + piece.size();
    }
}
