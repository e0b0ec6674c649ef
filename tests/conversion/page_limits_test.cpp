// Pages that paint far more than any real page: a page that nests forms drawing forms converts in
// bounded memory and time, and a page past one of its limits (paths, glyphs) is still written,
// without what lay past the limit, while the conversion ends with code 12.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "conversion/library_manager.h"
#include "every_format.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"
#include "pdf/page_limits.h"

namespace {

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using quarnel::base::ConvertOptions;
using quarnel::base::PageLimits;
using quarnel::conversion::QELPDFConversion;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// A page that draws form 1; form k draws form k + 1 ten times; the last form strokes a box and
// shows a word: 10^(levels - 1) boxes in a file of a few kilobytes.
bool write_fanning_forms_pdf(const std::string& path, int levels) {
    eng::PdfBuilder b;
    std::vector<int> forms;
    for (int k = 0; k < levels; ++k) forms.push_back(b.reserve());
    for (int k = 0; k < levels; ++k) {
        const std::string dict = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources ";
        if (k + 1 == levels) {
            b.set_stream(forms[k], dict + kHelvetica,
                         "0 0 1 RG 2 w 10 10 100 100 re S BT /F1 12 Tf 20 50 Td (Boxed) Tj ET");
        } else {
            std::string content;
            for (int i = 0; i < 10; ++i) content += "q /X Do Q ";
            b.set_stream(forms[k], dict + "<< /XObject << /X " + std::to_string(forms[k + 1]) + " 0 R >> >>", content);
        }
    }
    eng::PdfBuilder::PageSpec page;
    page.content = "/X Do";
    page.resources = "<< /XObject << /X " + std::to_string(forms[0]) + " 0 R >> >>";
    b.add_page(page);
    return b.write(path);
}

// The address space the process holds now, in bytes (0 when unknown).
std::uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Converts the page in a child of its own, with 1 GB of address space beyond what the test
// process held already (its threads and libraries) and a watchdog of some minutes, and exits 0 when the output was
// written with the conversion's code 0 or 12, or (a picture that passed its drawing budget) nothing was written with
// code 4: a page that grows without bound ends the child, not the machine, and fails the test.
[[noreturn]] void convert_fan_in_bounds(const qel_test::Format& format, const std::string& pdf,
                                        const std::string& out) {
    if (!kSanitized) {
        const rlim_t bound = address_space_in_use() + (1ull << 30);
        const rlimit memory{bound, bound};
        setrlimit(RLIMIT_AS, &memory);
    }
    alarm(kSanitized ? 900 : 240);
    const int rc = format.start(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr);
    // A format may write its output beside the name asked for (Markdown with pictures: a zip).
    const std::vector<std::string> files = QELPDFConversion::LastWrittenFiles();
    const bool written = !files.empty() && fs::exists(files[0]) && fs::file_size(files[0]) > 0;
    const bool picture = std::string(format.name) == "image";
    const bool bounded = picture ? (rc == 4 && !written) || (rc == quarnel::base::kPageLimit && written)
                                 : written && (rc == 0 || rc == quarnel::base::kPageLimit);
    const bool text_kept = std::string(format.name) != "txt" ||
                           (written && qel_test::read_file(files[0]).find("Boxed") != std::string::npos);
    std::_Exit(bounded && text_kept ? 0 : 100 + rc);
}

class PageLimitConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }
    void TearDown() override { quarnel::base::testing::set_page_limits(PageLimits{}); }
    qel_test::TempFolder dir{"qel_page_limits_"};
};

TEST_F(PageLimitConversion, FanningOutFormsPageConvertsInBoundedMemoryAndTime) {
    const std::string pdf = (dir.path / "fan.pdf").string();
    ASSERT_TRUE(write_fanning_forms_pdf(pdf, 29));
    ASSERT_LT(fs::file_size(pdf), 16u * 1024u);
    for (const qel_test::Format& f : qel_test::every_format()) {
        SCOPED_TRACE(f.name);
        const std::string out = (dir.path / (std::string("fan") + f.extension)).string();
        EXPECT_EXIT(convert_fan_in_bounds(f, pdf, out), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(PageLimitConversion, PagePastItsLimitIsWrittenWithoutTheRestAndReportsCode12) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec page;
    page.resources = kHelvetica;
    page.content = "BT /F1 12 Tf 72 700 Td (Alpha beta) Tj 0 -20 Td (gamma delta) Tj ET";
    b.add_page(page);
    const std::string pdf = (dir.path / "words.pdf").string();
    ASSERT_TRUE(b.write(pdf));

    const std::string whole = (dir.path / "whole.txt").string();
    ASSERT_EQ(QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", whole.c_str(), ConvertOptions{}, nullptr), 0);
    EXPECT_NE(qel_test::read_file(whole).find("gamma"), std::string::npos);

    PageLimits limits;
    limits.glyphs = 10;  // "Alpha beta"
    quarnel::base::testing::set_page_limits(limits);
    for (const char* name : {"cut.txt", "cut.docx"}) {
        const std::string out = (dir.path / name).string();
        const bool word = std::string(name).ends_with(".docx");
        const int rc = word ? QELPDFConversion::StartPDFToWord(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr)
                            : QELPDFConversion::StartPDFToTxt(pdf.c_str(), "", out.c_str(), ConvertOptions{}, nullptr);
        EXPECT_EQ(rc, quarnel::base::kPageLimit) << name;
        ASSERT_TRUE(fs::exists(out)) << name;
        if (!word) {
            const std::string text = qel_test::read_file(out);
            EXPECT_NE(text.find("Alpha"), std::string::npos);
            EXPECT_EQ(text.find("gamma"), std::string::npos);
        }
    }
}

}  // namespace
