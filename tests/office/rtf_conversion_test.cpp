// Whole RTF conversions: LibreOffice reads every file written from a set of PDFs (text, ruled
// tables, lists, a picture, pages of different sizes and an empty page) and prints it with the
// source's pages and words; one file per page, cancelling, an unwritable output and two
// conversions at once.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conversion/library_manager.h"
#include "conversion/quarnel_conversion.h"
#include "output/rtf/rtf.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::conversion::QELPDFConversion;

namespace {

// Binary mode leaves line ends as they are. A file that cannot be opened gives an empty string and
// no error, so a check that some text is absent passes on a missing file too and needs a check for
// text that is present beside it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the exit code of the shell, or -1 when the pipe cannot be opened or a signal ended the
// shell. The output replaces *out, which stays untouched if popen fails. The redirection lands at
// the end of the command, so in "a && b" it covers b alone.
int run(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    std::array<char, 4096> buf;
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    // The output has been read to its end by now, so the child cannot hang on a full pipe while
    // pclose waits for it.
    const int rc = pclose(pipe);
    if (out != nullptr) *out = text;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool have_libreoffice() {
    return run("command -v soffice") == 0 && run("command -v pdfinfo") == 0 &&
           run("command -v pdftotext") == 0;
}

// Page sizes in points, from pdfinfo.
std::vector<std::pair<double, double>> page_sizes(const fs::path& pdf) {
    std::vector<std::pair<double, double>> sizes;
    std::string out;
    // With a page range pdfinfo prints a size line for each page instead of one for the document.
    // When it fails the list is empty.
    if (run("pdfinfo -f 1 -l 999 '" + pdf.string() + "'", &out) != 0) return sizes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        double w = 0, h = 0;
        int page = 0;
        // A blank in the format matches any run of blanks, so "Page    2 size: 842 x 595 pts"
        // yields three values. "Pages: 3" stops at the s and a "Page 2 rot: 0" line stops after
        // the number, so neither counts as a size.
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3) {
            sizes.emplace_back(w, h);
        }
    }
    return sizes;
}

// Counts words split at white space and forgets their order, so text printed in another reading
// order still compares equal. The exit code is ignored: after a failure the bag holds what was
// printed, perhaps nothing.
std::map<std::string, int> word_bag(const fs::path& pdf) {
    std::string text;
    run("pdftotext -q -enc UTF-8 '" + pdf.string() + "' -", &text);
    std::map<std::string, int> bag;
    std::istringstream words(text);
    std::string word;
    while (words >> word) ++bag[word];
    return bag;
}

// Harmonic mean of precision and recall over word counts. Truth {a:2, b:1} against {a:1, b:1, c:1}
// shares 2 words, so both are 2/3 and so is the result. diff must not be null; it gets " -a +c",
// naming a word once however many copies differ.
double word_f1(const std::map<std::string, int>& truth, const std::map<std::string, int>& got,
               std::string* diff) {
    int common = 0, n_truth = 0, n_got = 0;
    for (const auto& [w, n] : truth) {
        n_truth += n;
        const auto it = got.find(w);
        const int m = it == got.end() ? 0 : it->second;
        common += std::min(n, m);
        if (m < n) *diff += " -" + w;
    }
    for (const auto& [w, n] : got) {
        n_got += n;
        const auto it = truth.find(w);
        if (it == truth.end() || it->second < n) *diff += " +" + w;
    }
    if (n_truth == 0 && n_got == 0) return 1.0;
    // This also covers one side being empty, where a division below would have a zero divisor.
    if (common == 0) return 0.0;
    const double p = static_cast<double>(common) / n_got;
    const double r = static_cast<double>(common) / n_truth;
    return 2 * p * r / (p + r);
}

// Makes a PDF string literal: a(b) becomes (a\(b\)). An unescaped unbalanced parenthesis would end
// the string in the wrong place.
std::string literal(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// BT resets the text matrix, so x and y are absolute, in points from the bottom left of the page.
// The font is the resource name without its slash and must be in the page's /Font dictionary.
std::string text_at(const char* font, int size, double x, double y, const std::string& text) {
    std::ostringstream s;
    s << "BT /" << font << " " << size << " Tf " << x << " " << y << " Td " << literal(text)
      << " Tj ET\n";
    return s.str();
}

// Three pages: Letter with a heading, a paragraph and a colour picture; A4 landscape with two
// paragraphs; a small empty page.
bool write_picture_document(const std::string& path) {
    namespace eng = quarnel::engine;
    eng::PdfBuilder b;
    const int regular = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    const int w = 160, h = 100;
    // Interleaved RGB, three bytes per pixel: red grows to the right, green grows downwards and
    // blue is a checkerboard of 20-pixel squares with values 0 and 200.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(w * h * 3));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &samples[static_cast<std::size_t>((y * w + x) * 3)];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>(((x / 20 + y / 20) % 2) * 200);
        }
    }
    const int image = b.add_image(w, h, 3, samples);
    const std::string fonts = "/Font << /F1 " + std::to_string(regular) + " 0 R /F2 " +
                              std::to_string(bold) + " 0 R >>";
    eng::PdfBuilder::PageSpec first;
    // The cm matrix stretches the unit square of the image to 240 by 150 points at (72, 480). That
    // keeps the 160:100 shape and fills the gap between the text lines at 676 and 450. Q drops the
    // matrix again, or the last line of text would be scaled as well.
    first.content = text_at("F2", 18, 72, 720, "Harbour survey results") +
                    text_at("F1", 11, 72, 690, "The divers measured every pier of the old harbour") +
                    text_at("F1", 11, 72, 676, "and marked the stones that need repair before winter.") +
                    "q 240 0 0 150 72 480 cm /Im1 Do Q\n" +
                    text_at("F1", 11, 72, 450, "Figure one shows the colour chart of the survey.");
    first.resources = "<< " + fonts + " /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>";
    b.add_page(first);
    eng::PdfBuilder::PageSpec second;
    second.width = 842;
    second.height = 595;
    second.content = text_at("F2", 16, 72, 520, "Landscape appendix") +
                     text_at("F1", 11, 72, 490, "Tide tables were copied from the harbour office records.") +
                     text_at("F1", 11, 72, 440, "Wind speeds stayed below storm level for the whole month.");
    second.resources = "<< " + fonts + " >>";
    b.add_page(second);
    // No content and no resources: the conversion has to keep a page on which there is nothing to
    // write, at its own size.
    eng::PdfBuilder::PageSpec third;
    third.width = 300;
    third.height = 400;
    b.add_page(third);
    return b.write(path);
}

ConvertOptions rtf_options(const char* ranges = "") {
    ConvertOptions o;
    o.include_images = true;
    o.include_annotations = true;
    std::strncpy(o.page_ranges, ranges, sizeof o.page_ranges - 1);
    return o;
}

// GoogleTest builds a new fixture for each test, so the tests share no output folder. A failed
// ASSERT in SetUp keeps the test body from running without its input.
class RtfConversion : public ::testing::Test {
protected:
    void SetUp() override {
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        picture_pdf = folder.path / "harbour.pdf";
        ASSERT_TRUE(write_picture_document(picture_pdf.string()));
    }
    int convert(const fs::path& pdf, const fs::path& out, const ConvertOptions& o) {
        return QELPDFConversion::StartPDFToRtf(pdf.c_str(), "", out.c_str(), o, nullptr);
    }

    qel_test::TempFolder folder{"qel_rtf_conv_"};
    fs::path picture_pdf;
};

}  // namespace

TEST_F(RtfConversion, LibreOfficePrintsTheSourcePagesAndWords) {
    const fs::path data(QEL_TEST_DATA_DIR);
    const std::vector<fs::path> sources = {data / "t03_table_ruled.pdf", data / "t02_lists.pdf",
                                           data / "t01_headings.pdf", picture_pdf};
    const fs::path rtf_dir = folder.path / "rtf";
    fs::create_directories(rtf_dir);
    std::vector<fs::path> written;
    for (const fs::path& pdf : sources) {
        const fs::path out = rtf_dir / (pdf.stem().string() + ".rtf");
        ASSERT_EQ(convert(pdf, out, rtf_options()), 0) << pdf;
        ASSERT_TRUE(fs::exists(out)) << out;
        written.push_back(out);
    }
    const std::string rtf = read_file(rtf_dir / "harbour.rtf");
    EXPECT_NE(rtf.find("\\pngblip"), std::string::npos);
    // \clvmgf marks the first cell of a vertical merge, so the ruled table was written as table
    // cells and not as loose text.
    EXPECT_NE(read_file(rtf_dir / "t03_table_ruled.rtf").find("\\clvmgf"), std::string::npos);

    // The skip stands after the conversions, so the checks above run on machines without these
    // tools too.
    if (!have_libreoffice()) GTEST_SKIP() << "LibreOffice or poppler-utils not installed";
    const fs::path pdf_dir = folder.path / "pdf";
    // One soffice run prints the whole set. HOME and the profile lie in the test's folder, which
    // keeps the run apart from a LibreOffice already open and from the user's settings; timeout
    // ends a run that hangs.
    std::string command = "cd '" + folder.path.string() + "' && HOME='" + folder.path.string() +
                          "' timeout 300 soffice -env:UserInstallation=file://" +
                          (folder.path / "lo-profile").string() +
                          " --headless --norestore --convert-to pdf --outdir '" + pdf_dir.string() + "'";
    for (const fs::path& f : written) command += " '" + f.string() + "'";
    // The exit code is not looked at; a file that was not printed shows up in the loop below, by
    // name.
    run(command + " >/dev/null");

    for (const fs::path& source : sources) {
        const fs::path printed = pdf_dir / (source.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(printed)) << "LibreOffice did not read " << source.stem();
        const auto want = page_sizes(source);
        const auto got = page_sizes(printed);
        // Must be fatal, because the loop indexes got with the positions of want.
        ASSERT_EQ(got.size(), want.size()) << source.stem();
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].first, want[i].first, 1.0) << source.stem() << " page " << i + 1;
            EXPECT_NEAR(got[i].second, want[i].second, 1.0) << source.stem() << " page " << i + 1;
        }
        std::string diff;
        const double f1 = word_f1(word_bag(source), word_bag(printed), &diff);
        // With 100 words on both sides, two misread words score 0.98 and pass, four score 0.96 and
        // fail.
        EXPECT_GE(f1, 0.97) << source.stem() << ":" << diff;
    }
    std::string images;
    run("pdfimages -list '" + (pdf_dir / "harbour.pdf").string() + "'", &images);
    // The type column reads "image" for a picture and "smask" for a soft mask, so a mask alone
    // does not satisfy this.
    EXPECT_NE(images.find(" image "), std::string::npos) << "the picture was not printed";
}

TEST_F(RtfConversion, SplitCancelUnwritableAndThreads) {
    // One file per page, named after the input: harbour.rtf, harbour(1).rtf, harbour(2).rtf,
    // each one section without a section break.
    const fs::path split_dir = folder.path / "split";
    fs::create_directories(split_dir);
    ConvertOptions split = rtf_options();
    split.split_pages = true;
    ASSERT_EQ(convert(picture_pdf, split_dir / "out.rtf", split), 0);
    for (const char* name : {"harbour.rtf", "harbour(1).rtf", "harbour(2).rtf"}) {
        const std::string text = read_file(split_dir / name);
        EXPECT_EQ(text.find("\\sect\\sectd"), std::string::npos) << name;
        // This is also the check that fails if the file is missing, since the search above finds
        // nothing in an empty string.
        EXPECT_NE(text.find("\\sectd\\sbkpage"), std::string::npos) << name;
    }
    // Sizes are in twips, 20 to the point: the landscape page of 842 by 595 points gives 16840 by
    // 11900.
    EXPECT_NE(read_file(split_dir / "harbour(1).rtf").find("\\pgwsxn16840\\pghsxn11900"),
              std::string::npos);

    // The same page twice is written twice, each time with its own picture.
    const fs::path twice = folder.path / "twice.rtf";
    ASSERT_EQ(convert(picture_pdf, twice, rtf_options("1,1")), 0);
    const std::string twice_text = read_file(twice);
    EXPECT_NE(twice_text.find("\\sect\\sectd"), std::string::npos);
    std::size_t blips = 0;
    // Searching on from at + 1 steps past the current hit; from at it would find the same one
    // forever.
    for (std::size_t at = twice_text.find("\\pngblip"); at != std::string::npos;
         at = twice_text.find("\\pngblip", at + 1)) {
        ++blips;
    }
    EXPECT_EQ(blips, 2u);

    // Cancelled in the save stage: code 1 and no file.
    {
        const fs::path out = folder.path / "cancelled.rtf";
        // The stages are called one by one so that the cancel callback can be set after the first
        // three have succeeded, which leaves the save as the stage that sees it.
        quarnel::conversion::rtf::Rtf rtf(picture_pdf.string(), "", out.string(),
                                          InternalConvertOptions(rtf_options()));
        ASSERT_EQ(rtf.parse_document_original_data(), 0);
        ASSERT_EQ(rtf.process_pages(), 0);
        ASSERT_EQ(rtf.prepare_document_for_save(), 0);
        rtf.set_cancel([] { return true; });
        EXPECT_EQ(rtf.save_document(), 1);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(rtf.get_written_files().empty());
    }
    // An output that cannot be written (the file system takes its name, but not the name of
    // the file it is written under before it is complete): code 8 and nothing left behind, in
    // both modes.
    const fs::path unwritable_dir = folder.path / "unwritable";
    fs::create_directories(unwritable_dir);
    // 250 letters and ".rtf" make 254 bytes, just under the usual limit of 255 for a file name, so
    // a few more characters in a temporary name exceed it.
    EXPECT_EQ(convert(picture_pdf, unwritable_dir / (std::string(250, 'n') + ".rtf"), rtf_options()), 8);
    ConvertOptions split_long = split;
    // Split output takes its name from the input, so here the input carries the long name and the
    // output path stays short.
    const fs::path long_input = folder.path / (std::string(250, 'h') + ".pdf");
    fs::copy_file(picture_pdf, long_input);
    EXPECT_EQ(convert(long_input, unwritable_dir / "x.rtf", split_long), 8);
    EXPECT_TRUE(fs::is_empty(unwritable_dir));

    // Two conversions at once give the same files as one after the other.
    const fs::path data(QEL_TEST_DATA_DIR);
    const fs::path inputs[2] = {data / "t03_table_ruled.pdf", picture_pdf};
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path out = folder.path / ("alone" + std::to_string(i) + ".rtf");
        ASSERT_EQ(convert(inputs[i], out, rtf_options()), 0);
        alone[i] = read_file(out);
    }
    // Whether the two runs overlap in a harmful way depends on timing, so they are repeated.
    for (int round = 0; round < 3; ++round) {
        // Each thread writes its own element and the values are read after join, so no lock is
        // needed.
        int codes[2] = {-1, -1};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            // i is copied because the loop changes it while the thread runs. The rest is taken by
            // reference and outlives the threads, which are joined within the round.
            threads.emplace_back([&, i] {
                const fs::path out = folder.path / ("together" + std::to_string(round) + "_" +
                                                    std::to_string(i) + ".rtf");
                codes[i] = convert(inputs[i], out, rtf_options());
            });
        }
        for (auto& t : threads) t.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(codes[i], 0);
            // Compared byte for byte although the output names differ, so nothing in the file may
            // depend on its name or on the time of writing.
            EXPECT_EQ(read_file(folder.path / ("together" + std::to_string(round) + "_" +
                                               std::to_string(i) + ".rtf")),
                      alone[i])
                << "round " << round << " input " << i;
        }
    }
}
