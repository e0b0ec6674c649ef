// Hostile pages through whole conversions: page boxes that cannot frame a page, forms that fan out,
// a damaged page among sound ones, eight writers to one output name, leftovers of a killed run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../pdf/document_test_support.h"
#include "conversion/library_manager.h"
#include "every_format.h"
#include "file_text.h"
#include "formats/quarnel_conversion.h"
#include "package_test_support.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_manager.h"
#include "quarnel_conversion_sdk.h"

namespace {

namespace fs = std::filesystem;
namespace eng = quarnel::engine;
using quarnel::base::ConvertOptions;
using Q = quarnel::conversion::QELPDFConversion;
using qel_test::Format;

const std::vector<Format>& formats() { return qel_test::every_format(); }

// The text of a written file; for a package, the text of all its entries.
std::string written_text(const std::string& path) {
    std::vector<qel_test::ZipEntry> entries = qel_test::read_zip_entries(path);
    if (entries.empty()) return qel_test::read_file(path);
    std::string text;
    for (const auto& e : entries) text += e.data;
    return text;
}

class HostilePagesTest : public ::testing::Test {
protected:
    void SetUp() override { quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr)); }

    fs::path file(const std::string& name) const { return dir_.path / name; }

    // Pages of one text line each ("Page N words"), with the given /MediaBox values.
    std::string text_pages(const std::string& name, const std::vector<std::string>& boxes) const {
        eng::PdfBuilder b;
        const int font = b.add_standard_font("Helvetica");
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            eng::PdfBuilder::PageSpec p;
            p.raw_media_box = boxes[i];
            p.content = "BT /F1 14 Tf 72 700 Td (Page " + std::to_string(i + 1) + " words) Tj ET";
            p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
            b.add_page(p);
        }
        const std::string path = file(name).string();
        EXPECT_TRUE(b.write(path));
        return path;
    }

    // One page whose form 0 draws form 1 `fan` times, form 1 draws form 2 `fan` times, ... down
    // to form `depth - 1`; every form also shows `word`.
    std::string fanning_forms(const std::string& name, int depth, int fan, const std::string& word) const {
        eng::PdfBuilder b;
        const int font = b.add_standard_font("Helvetica");
        std::vector<int> forms(static_cast<std::size_t>(depth));
        for (int& f : forms) f = b.reserve();
        for (int k = 0; k < depth; ++k) {
            // The words these pages show are plain letters: a literal needs no escapes.
            std::string content = "BT /F1 4 Tf 10 10 Td (" + word + ") Tj ET\n";
            std::string xobjects;
            if (k + 1 < depth) {
                for (int i = 0; i < fan; ++i) {
                    content += "q 1 0 0 1 " + std::to_string(i) + " " + std::to_string(i) + " cm /X Do Q\n";
                }
                xobjects = " /XObject << /X " + std::to_string(forms[static_cast<std::size_t>(k + 1)]) + " 0 R >>";
            }
            b.set_stream(forms[static_cast<std::size_t>(k)],
                         "/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 " +
                             std::to_string(font) + " 0 R >>" + xobjects + " >>",
                         content);
        }
        eng::PdfBuilder::PageSpec p;
        p.content = "BT /F1 14 Tf 72 700 Td (Fanning forms) Tj ET /X0 Do";
        p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /X0 " +
                      std::to_string(forms[0]) + " 0 R >> >>";
        b.add_page(p);
        const std::string path = file(name).string();
        EXPECT_TRUE(b.write(path));
        return path;
    }

    static ConvertOptions plain_options() {
        ConvertOptions o;
        o.enable_ai_layout = false;
        return o;
    }

    qel_test::TempFolder dir_{"qel_hostile_"};
};

// A page box that is empty, not a number, absurdly large or far away no longer drops the page's
// text: every format shows it.
TEST_F(HostilePagesTest, TextSurvivesPageBoxesThatCannotFrameAPage) {
    const std::string huge = "[0 0 " + std::string(31, '9') + ".5 " + std::string(31, '9') + ".5]";
    const std::string path =
        text_pages("boxes.pdf", {"[0 0 0 0]", "[0 0 nan 792]", huge, "[5000000 5000000 5000612 5000792]"});
    for (const Format& f : formats()) {
        if (std::string(f.name) == "image") continue;  // pictures carry no text to read back
        SCOPED_TRACE(f.name);
        const std::string out = file(std::string("boxes") + f.extension).string();
        ASSERT_EQ(f.start(path.c_str(), "", out.c_str(), plain_options(), nullptr), 0);
        std::string text;
        for (const std::string& w : Q::LastWrittenFiles()) text += written_text(w);
        for (int page = 1; page <= 4; ++page) {
            EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << "page " << page;
        }
    }
}

// A fuzzed page whose forms paint one word and one box 10,000 times at one place (in a font the
// text layer cannot name, so no copy is taken for another's): every format shows the word, the
// plain text once.
TEST_F(HostilePagesTest, AWordPaintedThousandsOfTimesAtOnePlaceShowsOnce) {
    const std::string path = std::string(QEL_TEST_DATA_DIR) + "/fuzz/stacked_word_forms.pdf";
    for (const Format& f : formats()) {
        if (std::string(f.name) == "image") continue;  // pictures carry no text to read back
        SCOPED_TRACE(f.name);
        const std::string out = file(std::string("stacked") + f.extension).string();
        ASSERT_EQ(f.start(path.c_str(), "", out.c_str(), plain_options(), nullptr), 0);
        std::string text;
        for (const std::string& w : Q::LastWrittenFiles()) text += written_text(w);
        const std::size_t at = text.find("Hi");
        ASSERT_NE(at, std::string::npos);
        if (std::string(f.name) == "txt") {
            EXPECT_EQ(text.find("Hi", at + 1), std::string::npos) << text;
        }
    }
}

// Forms that fan out are charged for running: under a work budget that their painting calls
// alone would stay below, running the forms themselves stops the page.
TEST_F(HostilePagesTest, RunningFormsIsChargedToTheWorkBudget) {
    // 6^6 forms at the deepest level, 55,987 in all, each painting one short word.
    const std::string path = fanning_forms("fan.pdf", 7, 6, "x");
    eng::Document doc = eng::Document::open(path, "");
    ASSERT_TRUE(doc);
    doc.set_content_limits(eng::ContentLimits{{}, 1'000'000});
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    eng::RenderOptions r;
    r.width = 306;
    r.height = 396;
    EXPECT_TRUE(page.render(r).empty());
    EXPECT_EQ(page.content_stop(), eng::ContentStop::WorkBudget);
    EXPECT_TRUE(page.passed_limits());
}

// The chars of one page's text are bounded: a page past the bound keeps the text before it.
TEST_F(HostilePagesTest, ThePageTextIsBounded) {
    const std::string path = fanning_forms("words.pdf", 4, 6, std::string(40, 'w'));
    eng::testing::set_page_char_limit(2000);
    eng::Document doc = eng::Document::open(path, "");
    ASSERT_TRUE(doc);
    eng::Page page = doc.load_page(0);
    ASSERT_TRUE(page);
    const std::size_t chars = page.text_page().chars.size();
    eng::testing::set_page_char_limit(0);
    EXPECT_GT(chars, 0u);
    EXPECT_LE(chars, 2000u);
    EXPECT_TRUE(page.passed_limits());
}

// A page given up at its limits: every format still writes the output, with code 12.
TEST_F(HostilePagesTest, AFanningPageEndsEveryFormatWithThePageLimitCode) {
    // Memory stays bounded however the page goes (the limits are what keeps it so).
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlimit saved = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{6} << 30);
    setrlimit(RLIMIT_AS, &limit);
    const std::string fan = fanning_forms("fan.pdf", 12, 6, "fan");
    // Smaller bounds than a real page needs keep the test short; the page passes them all.
    eng::testing::set_page_scan_limits(20000, 0);
    eng::testing::set_default_work_budget(2'000'000);
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const std::string out = file(std::string("fan") + f.extension).string();
        const int rc = f.start(fan.c_str(), "", out.c_str(), plain_options(), nullptr);
        if (std::string(f.name) == "image") {
            // Its only page has no picture: nothing is written.
            EXPECT_EQ(rc, 4);
            EXPECT_TRUE(Q::LastWrittenFiles().empty());
        } else {
            EXPECT_EQ(rc, 12);
            ASSERT_EQ(Q::LastWrittenFiles().size(), 1u);
            EXPECT_TRUE(fs::exists(Q::LastWrittenFiles()[0]));
        }
    }
    eng::testing::set_page_scan_limits(0, 0);
    eng::testing::set_default_work_budget(0);
    setrlimit(RLIMIT_AS, &saved);
}

// The host's cancel is asked while a page's content runs, before it has recorded anything, in
// every format that reads the page's text: the long page stops there.
TEST_F(HostilePagesTest, TheCancelIsHeardInsideThePageContent) {
    const std::string fan = fanning_forms("fan.pdf", 7, 6, "fan");
    // The objects the page had recorded when the cancel first came while it was loaded.
    static std::size_t recorded_at_cancel = 0;
    static bool answered = false;
    CConvertCallback callback{};
    callback.cancel = [] {
        const eng::Page* page = quarnel::base::PDFManager::get_page();
        if (page == nullptr) return answered;
        if (!answered) recorded_at_cancel = page->objects().objects.size();
        answered = true;
        return true;
    };
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        answered = false;
        recorded_at_cancel = 0;
        const std::string out = file(std::string("cancelled") + f.extension).string();
        EXPECT_EQ(f.start(fan.c_str(), "", out.c_str(), plain_options(), &callback), 1);
        EXPECT_TRUE(answered);
        EXPECT_EQ(recorded_at_cancel, 0u);
        EXPECT_TRUE(Q::LastWrittenFiles().empty());
    }
}

// A damaged page object among sound pages: the page count is the tree's, the damaged page is
// left out with code 12, the others convert.
TEST_F(HostilePagesTest, ADamagedPageIsLeftOutAndTheOthersConvert) {
    const std::string sound = text_pages("six.pdf", {"", "", "", "", "", ""});
    std::string bytes = qel_test::read_file(sound);
    // The third page's dictionary loses its opening bracket: the object cannot be read.
    eng::Document probe = eng::Document::open(sound, "");
    ASSERT_TRUE(probe);
    const int third = probe.page_object_numbers().at(2);
    probe.close();
    const std::string head = "\n" + std::to_string(third) + " 0 obj\n<<";
    const std::size_t at = bytes.find(head);
    ASSERT_NE(at, std::string::npos);
    bytes[at + head.size() - 1] = ';';
    const std::string damaged = file("damaged.pdf").string();
    std::ofstream(damaged, std::ios::binary) << bytes;

    eng::Document doc = eng::Document::open(damaged, "");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc.page_count(), 6);
    doc.close();

    const std::string out = file("damaged.txt").string();
    EXPECT_EQ(Q::StartPDFToTxt(damaged.c_str(), "", out.c_str(), plain_options(), nullptr), 12);
    const std::string text = qel_test::read_file(out);
    for (int page : {1, 2, 4, 5, 6}) EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << page;
    EXPECT_EQ(text.find("Page 3"), std::string::npos);
}

// Eight conversions to one output name at once: eight files, each reported under its own name.
TEST_F(HostilePagesTest, EightWritersToOneNameEachReportTheirOwnFile) {
    const std::string input = text_pages("one.pdf", {""});
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const fs::path folder = file(f.name);
        fs::create_directory(folder);
        const std::string out = (folder / (std::string("same") + f.extension)).string();
        constexpr int kWriters = 8;
        std::vector<std::vector<std::string>> names(kWriters);
        std::vector<int> codes(kWriters, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) {
            threads.emplace_back([&, i] {
                codes[i] = f.start(input.c_str(), "", out.c_str(), plain_options(), nullptr);
                names[i] = Q::LastWrittenFiles();
            });
        }
        for (auto& t : threads) t.join();
        std::set<std::string> reported;
        for (int i = 0; i < kWriters; ++i) {
            EXPECT_EQ(codes[i], 0) << i;
            ASSERT_EQ(names[i].size(), 1u) << i;
            EXPECT_TRUE(fs::is_regular_file(names[i][0])) << names[i][0];
            reported.insert(fs::path(names[i][0]).filename().string());
        }
        EXPECT_EQ(reported.size(), static_cast<std::size_t>(kWriters));
        std::set<std::string> present;
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.is_regular_file()) present.insert(e.path().filename().string());
        }
        // Nothing else lies there (no temporary file, no unreported output).
        EXPECT_EQ(present, reported);
    }
}

// The hidden temporary file a killed conversion left beside its output goes with the next run
// that writes that name; one of a running process stays.
TEST_F(HostilePagesTest, LeftoversOfAKilledRunAreClearedByTheNextOne) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string input = text_pages("in.pdf", {""});
    const fs::path dead = file(".r.txt." + std::to_string(child) + ".AbC123");
    const fs::path alive = file(".r.txt." + std::to_string(getppid()) + ".XyZ789");
    std::ofstream(dead) << "";
    std::ofstream(alive) << "";
    const std::string out = file("r.txt").string();
    ASSERT_EQ(Q::StartPDFToTxt(input.c_str(), "", out.c_str(), plain_options(), nullptr), 0);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(out));
}

// A folder given as input is not a damaged PDF: the log says it is a folder, the code is 4 and
// nothing is written.
TEST_F(HostilePagesTest, AFolderAsInputIsNamedAsSuch) {
    const fs::path folder = file("in_folder");
    fs::create_directory(folder);
    const std::string out = file("folder.txt").string();
    document_test::LogCapture log;
    EXPECT_EQ(Q::StartPDFToTxt(folder.c_str(), "", out.c_str(), plain_options(), nullptr), 4);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(log.matching("a folder, not a PDF file").size(), 1u);
}

}  // namespace
