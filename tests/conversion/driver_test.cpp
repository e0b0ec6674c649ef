// The conversion routine and the converter base: page selection, cancel and progress, result
// codes, the host's context word, option adjustments per format and the format constructors.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../api/minimal_pdf.h"
#include "../pdf/document_test_support.h"
#include "conversion/conversion_routine.h"
#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "fixtures.h"
#include "format_traits_of.h"
#include "formats/html/html.h"
#include "formats/image/image.h"
#include "formats/ofd/ofd.h"
#include "formats/quarnel_conversion.h"
#include "formats/shells/format_shells.h"
#include "formats/text/txt.h"
#include "pdf/pdf_manager.h"
#include "quarnel_conversion_sdk.h"

namespace fs = std::filesystem;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::common::Converter;
using quarnel::conversion::Convert;
using quarnel::conversion::ConvertSplit;
using quarnel::conversion::QELPDFConversion;

namespace {

// What a test converter does in each stage.
enum class Fault { None, BadAlloc, Runtime, NonStd };

// The conversion routine builds the converter itself from a template argument, so a test never
// holds that object. These statics carry the wanted fault and save code in and the records out.
// They outlive a run, so a test with several runs must call reset() wherever leftovers would spoil
// a check.
struct Probe {
    static inline Fault fault = Fault::None;
    static inline int save_code = 0;
    static inline int saves = 0;
    // Stays true from the entry of stage 2 until the next reset(), so a cancel callback can tell
    // stage 2 from stage 1.
    static inline bool in_stage_two = false;
    static inline std::vector<std::string> constructed_ranges;
    static inline std::vector<int> read_pages;  // page numbers stage 1 read, in order
    static void reset() {
        fault = Fault::None;
        save_code = 0;
        saves = 0;
        in_stage_two = false;
        constructed_ranges.clear();
        read_pages.clear();
    }
};

// A format that writes nothing; its stage 2 can be made to throw.
class TestConverter : public Converter {
public:
    TestConverter(const std::string& input, const std::string& password, const std::string& output,
                  const InternalConvertOptions& options, olvan::common::ConvertType type = olvan::common::kConvertTxt)
        : Converter(input, password, output, qel_test::traits_of(type), options) {
        // Read back from the base class after its constructor ran, so this is the selection the
        // converter really works with. An empty list means that no converter was built, and the
        // length counts how many were.
        Probe::constructed_ranges.emplace_back(get_options().page_ranges);
    }
    // The driver's own state, which no output shows.
    using Converter::image_input;
    using Converter::ocr_languages_given;
    using Converter::page_detections;
    using Converter::running;
    using Converter::selected_pages;
    using Converter::table_count;
    int process_pages() override {
        // Set before the base class gets control, so a cancel poll made while the pages are laid
        // out already sees it. The page numbers are noted before the fault too, so they survive a
        // throw.
        Probe::in_stage_two = true;
        for (const auto& page : get_document().pages) Probe::read_pages.push_back(page.page_index);
        switch (Probe::fault) {
            case Fault::BadAlloc:
                throw std::bad_alloc();
            case Fault::Runtime:
                throw std::runtime_error("stage two broke");
            case Fault::NonStd:
                // An int does not derive from std::exception, so a handler for std::exception
                // misses it and just a catch-all stops it.
                throw 42;
            case Fault::None:
                break;
        }
        return Converter::process_pages();
    }
    int save_document() override {
        // Counts the call even when a failure code is set, so saves == 0 means saving was never
        // reached, not that it failed.
        ++Probe::saves;
        return Probe::save_code;
    }
};

// Host callback state.
struct Host {
    // The callbacks are plain function pointers that receive no user argument, so what they read
    // and write has to be static. They look for the context word in this one record, which is why
    // reset() hands out its address and not a copy.
    static inline CConvertCallback record{};
    static inline std::vector<std::pair<int, int>> progress;
    static inline int cancel_after = -1;  // answer true once this many reports came
    static inline int polls = 0;
    static inline bool context_missing = false;

    static void on_progress(int done, int total) {
        progress.emplace_back(done, total);
        // Remembers a missing context for later instead of failing here. After a run the context
        // is expected to be null again, so the time of the callback is the one moment to see that
        // it was set.
        if (record.context == nullptr) context_missing = true;
    }
    static bool on_cancel() {
        ++polls;
        if (record.context == nullptr) context_missing = true;
        // A negative cancel_after never cancels. With 2 the answer is false after zero or one
        // report and true from the second on. It stays true, because the list just grows until the
        // next reset().
        return cancel_after >= 0 && static_cast<int>(progress.size()) >= cancel_after;
    }
    static CConvertCallback* reset(int cancel_at = -1) {
        // Wipes the whole record, so a test that wants its own cancel, progress or context must
        // set it after this call. The context starts null as well.
        record = CConvertCallback{};
        record.progress = on_progress;
        record.cancel = on_cancel;
        progress.clear();
        cancel_after = cancel_at;
        polls = 0;
        context_missing = false;
        return &record;
    }
};

ConvertOptions options_with_ranges(const char* ranges) {
    ConvertOptions o;
    o.include_images = true;
    o.include_annotations = true;
    // Copies at most one byte less than the field holds and pads a shorter text with zeros. The
    // last byte is not written here and keeps its default.
    std::strncpy(o.page_ranges, ranges, sizeof o.page_ranges - 1);
    return o;
}

// Gives each test a fresh temporary folder with a three-page PDF of 612 x 792 points. SetUp resets
// Probe but not Host, so a test that looks at progress calls Host::reset() itself.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qel_driver_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        three = dir / "three.pdf";
        ASSERT_EQ(qel_write_minimal_pdf(three.c_str(), 3, 612, 792), 0);
        out = (dir / "out.txt").string();
        Probe::reset();
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    }
    void TearDown() override { fs::remove_all(dir); }

    // The protected headings document, user password "user".
    std::string locked() const {
        const std::string path = (dir / "locked.pdf").string();
        // The file is written on the first call in a test and found on later ones, as the || stops
        // at an existing file. The table of refused inputs calls this twice.
        EXPECT_TRUE(fs::exists(path) || qel_fixtures::write_headings_pdf(path, qel_fixtures::kUserPassword));
        return path;
    }

    int run(const std::string& input, const char* password, const ConvertOptions& o, CConvertCallback* cb) {
        // The output path is the same for every call through this helper, which does no harm
        // because TestConverter writes no file.
        return Convert<TestConverter>(input.c_str(), password, out.c_str(), o, cb);
    }

    fs::path dir;
    fs::path three;
    std::string out;
};

}  // namespace

TEST_F(DriverTest, SuccessfulRunReportsEveryPageAndClearsTheContext) {
    CConvertCallback* cb = Host::reset();
    EXPECT_EQ(run(three, "", options_with_ranges(""), cb), 0);
    // Stage 1 reports the first two pages, and (3, 3) is held back until the run has succeeded.
    // The cancel, fault and save-code tests rely on this split: a missing last pair shows that the
    // end was not announced.
    const std::vector<std::pair<int, int>> expected{{1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(Host::progress, expected);
    EXPECT_FALSE(Host::context_missing);
    EXPECT_EQ(cb->context, nullptr);
}

TEST_F(DriverTest, CancelStopsStageOneWithoutTheFinalReport) {
    struct Case {
        int cancel_after;
        std::vector<std::pair<int, int>> reports;
    };
    const Case cases[] = {
        {0, {}},                // at the start of the stage
        {1, {{1, 3}}},          // before the second page
        {2, {{1, 3}, {2, 3}}},  // before the third page: never (3, 3)
    };
    // Cancel is asked before a page is read, so a request after k reports leaves exactly k
    // reports. With 1, page one is read and reported, the next poll answers true, and the run ends
    // with code 1.
    for (const Case& k : cases) {
        CConvertCallback* cb = Host::reset(k.cancel_after);
        EXPECT_EQ(run(three, "", options_with_ranges(""), cb), 1) << k.cancel_after;
        EXPECT_EQ(Host::progress, k.reports) << k.cancel_after;
        EXPECT_EQ(cb->context, nullptr) << k.cancel_after;
    }
}

// A cancel that arrives while the pages are laid out ends the run with 1: nothing is saved and
// no final report follows.
TEST_F(DriverTest, CancelDuringStageTwoIsNeverSaved) {
    struct Late {
        // A static member function converts to the plain function pointer the record needs. It
        // answers false through stage 1, so both page reports still arrive before the cancel takes
        // hold.
        static bool cancel() { return Probe::in_stage_two; }
    };
    CConvertCallback* cb = Host::reset();
    cb->cancel = &Late::cancel;
    EXPECT_EQ(run(three, "", options_with_ranges(""), cb), 1);
    EXPECT_EQ(Probe::saves, 0);
    EXPECT_EQ(Host::progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
    EXPECT_EQ(cb->context, nullptr);
}

// An input that gives nothing to convert (4) and a page selection the routine refuses (80) end
// the run before any converter is made.
TEST_F(DriverTest, UnreadableInputAndRefusedSelectionLeaveTheContextAlone) {
    struct Case {
        std::string input;
        const char* password;
        const char* ranges;
        int code;
    };
    const fs::path truncated = dir / "truncated.pdf";
    ASSERT_TRUE(qel_fixtures::write_truncated_pdf(truncated.string()));
    // The first four inputs cannot be opened, and a wrong password counts the same as none. The
    // other five name the readable three-page file with a bad selection: past the last page, page
    // 0 where counting starts at 1, no number, a backward range, and an empty item between commas.
    const Case cases[] = {
        {(dir / "missing.pdf").string(), "", "", 4},
        {locked(), "wrong", "", 4},
        {locked(), "", "", 4},
        {truncated.string(), "", "", 4},
        {three.string(), "", "4-9", 80},
        {three.string(), "", "0", 80},
        {three.string(), "", "x", 80},
        {three.string(), "", "3-1", 80},
        {three.string(), "", "1,,2", 80},
    };
    for (const Case& k : cases) {
        // constructed_ranges would otherwise carry entries from one case into the next and hide
        // which input got as far as a converter.
        Probe::reset();
        CConvertCallback* cb = Host::reset();
        int marker = 0;
        // The address of a local is a value the routine cannot produce by itself. Finding it
        // unchanged proves that the context was neither set nor cleared on this path, whereas a
        // null would not tell the two apart.
        cb->context = &marker;
        EXPECT_EQ(run(k.input, k.password, options_with_ranges(k.ranges), cb), k.code)
            << k.input << " [" << k.ranges << "]";
        EXPECT_EQ(cb->context, &marker);
        EXPECT_TRUE(Host::progress.empty());
        EXPECT_TRUE(Probe::constructed_ranges.empty()) << k.input << " [" << k.ranges << "]";
        // "4-9" can be refused just by knowing the page count, so the PDF has been opened by then.
        // The refusal must close it again, or the next conversion would find a document still in
        // the manager.
        EXPECT_EQ(quarnel::base::PDFManager::get_document(), nullptr) << k.input;
    }
}

// The routine opens the PDF once and parses the selection once; stage 1 reads the document it
// was handed with the pages resolved there ("2-" runs to the last page).
TEST_F(DriverTest, OneOpeningAndOneParseServeTheWholeConversion) {
    // No result code or output shows how often a file was opened or a selection parsed, so the log
    // lines are counted. The capture has to exist before the run starts.
    document_test::LogCapture log;
    CConvertCallback* cb = Host::reset();
    ASSERT_EQ(run(three, "", options_with_ranges("2-"), cb), 0);
    EXPECT_EQ(Probe::read_pages, (std::vector<int>{2, 3}));
    // The total is the number of selected pages, not of pages in the file: "2-" picks pages 2 and
    // 3 of three, which gives one stage-1 report and the final (2, 2).
    EXPECT_EQ(Host::progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(log.matching("Page selection parsed.").size(), 1u);
    EXPECT_EQ(log.matching("Open PDF succeeded.").size(), 1u);
    EXPECT_EQ(quarnel::base::PDFManager::get_document(), nullptr);

    // Split: one parse for all page runs; the first run reads the document opened for the
    // selection, the second opens it again.
    log.clear();
    ConvertOptions o = options_with_ranges("3,1");
    o.split_pages = true;
    ASSERT_EQ(ConvertSplit<TestConverter>(three.c_str(), "", out.c_str(), o, Host::reset()), 0);
    EXPECT_EQ(log.matching("Page selection parsed.").size(), 1u);
    EXPECT_EQ(log.matching("Open PDF succeeded.", 2).size(), 2u);

    // No converter takes the document when the output cannot be written: it is closed all the
    // same.
    const fs::path blocker = dir / "blocker";
    // The unnamed stream is closed at the end of this statement, so a regular file stands where
    // the output path needs a folder. Creating the output below it fails whatever rights the user
    // has, and the run ends with 8.
    std::ofstream(blocker) << "a file where a folder is needed";
    const std::string under_file = (blocker / "out.txt").string();
    EXPECT_EQ(Convert<TestConverter>(three.c_str(), "", under_file.c_str(), options_with_ranges(""), nullptr), 8);
    EXPECT_EQ(quarnel::base::PDFManager::get_document(), nullptr);
}

TEST_F(DriverTest, RightPasswordOpensTheProtectedFile) {
    CConvertCallback* cb = Host::reset();
    EXPECT_EQ(run(locked(), "user", options_with_ranges("1"), cb), 0);
    EXPECT_EQ(Host::progress.back(), std::make_pair(1, 1));
}

// A null input path gets the code of an unreadable file, 4, while a null password or output path
// gives 100. A null callback is allowed and the run succeeds without reports.
TEST_F(DriverTest, NullArguments) {
    const ConvertOptions o = options_with_ranges("");
    EXPECT_EQ(Convert<TestConverter>(three.c_str(), nullptr, out.c_str(), o, nullptr), 100);
    EXPECT_EQ(Convert<TestConverter>(three.c_str(), "", nullptr, o, nullptr), 100);
    EXPECT_EQ(Convert<TestConverter>(nullptr, "", out.c_str(), o, nullptr), 4);
    EXPECT_EQ(Convert<TestConverter>(three.c_str(), "", out.c_str(), o, nullptr), 0);
}

TEST_F(DriverTest, ExceptionsBecomeCodesAndTheContextIsCleared) {
    struct Case {
        Fault fault;
        int code;
    };
    // Running out of memory has its own code, 7. A standard exception and a thrown int both end as
    // 100, so the caller cannot tell those two apart.
    const Case cases[] = {{Fault::BadAlloc, 7}, {Fault::Runtime, 100}, {Fault::NonStd, 100}};
    for (const Case& k : cases) {
        Probe::fault = k.fault;
        CConvertCallback* cb = Host::reset();
        EXPECT_EQ(run(three, "", options_with_ranges(""), cb), k.code);
        EXPECT_EQ(cb->context, nullptr);
        // Stage 1 finished before the fault: no final report.
        EXPECT_EQ(Host::progress.size(), 2u);
    }
}

TEST_F(DriverTest, SaveCodeIsReturnedAndSuppressesTheFinalReport) {
    Probe::save_code = 8;
    CConvertCallback* cb = Host::reset();
    EXPECT_EQ(run(three, "", options_with_ranges("2"), cb), 8);
    EXPECT_TRUE(Host::progress.empty());  // one page: no stage-1 report, no final report
}

TEST_F(DriverTest, SelectionOrderAndDuplicatesAreKept) {
    InternalConvertOptions o(options_with_ranges("3,1,3"));
    TestConverter c(three.string(), "", out, o);
    // Calls stage 1 directly, without the routine, so the converter has to open the file and
    // resolve the selection by itself.
    ASSERT_EQ(c.parse_document_original_data(), 0);
    // selected_pages counts from 0 while page_index counts from 1: "3,1,3" is stored as 2, 0, 2
    // and yields pages numbered 3, 1, 3. The repeated page becomes an entry of its own, with its
    // own detection slot, so the lists stay parallel.
    EXPECT_EQ(c.selected_pages, (std::vector<int>{2, 0, 2}));
    ASSERT_EQ(c.get_document().pages.size(), 3u);
    EXPECT_EQ(c.get_document().pages[0].page_index, 3);
    EXPECT_EQ(c.get_document().pages[1].page_index, 1);
    EXPECT_FLOAT_EQ(c.get_document().pages[0].width, 612.0f);
    EXPECT_FLOAT_EQ(c.get_document().pages[0].height, 792.0f);
    EXPECT_EQ(c.page_detections.size(), 3u);
    EXPECT_EQ(c.get_page_count(), 3);
}

TEST_F(DriverTest, CompletionReportOnlyAfterAnUncancelledRun) {
    {
        TestConverter c(three.string(), "", out, InternalConvertOptions(options_with_ranges("")));
        CConvertCallback* cb = Host::reset();
        c.set_progress(cb->progress);
        ASSERT_EQ(c.parse_document_original_data(), 0);
        // Drops the two stage-1 reports so that the comparison below sees the completion report
        // alone.
        Host::progress.clear();
        c.report_conversion_complete();
        EXPECT_EQ(Host::progress, (std::vector<std::pair<int, int>>{{3, 3}}));
    }
    {
        TestConverter c(three.string(), "", out, InternalConvertOptions(options_with_ranges("")));
        CConvertCallback* cb = Host::reset(1);
        c.set_progress(cb->progress);
        c.set_cancel(cb->cancel);
        // Cancel turns true after the first report, so stage 1 returns 1 before page two. The
        // converter keeps that state, and the later completion call stays silent although nobody
        // checks for a cancel around it.
        ASSERT_EQ(c.parse_document_original_data(), 1);
        EXPECT_TRUE(c.is_cancelled());
        EXPECT_FALSE(c.running);
        Host::progress.clear();
        c.report_conversion_complete();
        EXPECT_TRUE(Host::progress.empty());
    }
}

TEST_F(DriverTest, ImageInputIsOnePage) {
    const std::string photo = (dir / "photo.jpg").string();
    ASSERT_TRUE(qel_fixtures::write_photo_jpg(photo));
    // Asks for page 2 of a picture on purpose. Stage 1 does not apply the selection to an image:
    // it yields page 1 and leaves selected_pages empty. Refusing the request is left to the
    // routine, as the last check shows.
    TestConverter c(photo, "", out, InternalConvertOptions(options_with_ranges("2")));
    CConvertCallback* cb = Host::reset();
    c.set_progress(cb->progress);
    ASSERT_EQ(c.parse_document_original_data(), 0);
    EXPECT_TRUE(c.image_input);
    ASSERT_EQ(c.get_document().pages.size(), 1u);
    EXPECT_EQ(c.get_document().pages[0].page_index, 1);
    EXPECT_GT(c.get_document().pages[0].width, 0.0f);
    EXPECT_TRUE(c.selected_pages.empty());
    EXPECT_TRUE(Host::progress.empty());
    // The routine counts an image as one page: a selection of page 2 is refused.
    EXPECT_EQ(run(photo, "", options_with_ranges("2"), nullptr), 80);
}

TEST(OcrPages, PictureInputsAreReadByOcrForEveryNonZeroMode) {
    struct Case {
        bool ocr;
        int mode;
        bool picture;
        bool expected;
    };
    // With OCR switched off the answer is no, even for a picture in mode 3. With it on, a picture
    // needs just a mode other than 0, so the unlisted mode 7 counts too. For an ordinary page,
    // mode 1 says no and mode 3 says yes.
    const Case cases[] = {
        {true, 1, true, true},   {true, 2, true, true},  {true, 3, true, true},   {true, 0, true, false},
        {false, 3, true, false}, {true, 3, false, true}, {true, 1, false, false}, {true, 7, true, true},
    };
    for (const Case& k : cases) {
        ConvertOptions o;
        o.enable_ocr = k.ocr;
        o.ocr_mode = k.mode;
        EXPECT_EQ(Converter::reads_page_by_ocr(o, k.picture), k.expected)
            << k.ocr << " mode " << k.mode << " picture " << k.picture;
    }
}

TEST_F(DriverTest, OptionsAreAdjustedPerFormat) {
    using namespace olvan::common;
    // Takes the options by value, so the adjustments of one format cannot leak into the next case.
    // The converter is built for its constructor's effect on the options; no stage is run.
    auto make = [&](ConvertType type, ConvertOptions o) {
        return std::make_unique<TestConverter>(three.string(), "", out, InternalConvertOptions(o), type);
    };
    ConvertOptions all = options_with_ranges("");
    // Everything a format may clear is switched on first. A false flag or an empty font name below
    // can then come from the constructor alone, not from a default.
    all.enable_ai_layout = all.enable_ai_table = true;
    all.layout_flag_3 = all.keep_source_pages = all.excel_flag_6 = true;
    std::strcpy(all.preferred_font_name, "Liberation Sans");

    {  // Excel: mode 0 clears the visual route, mode 1 keeps it; never page-raster mode.
        ConvertOptions o = all;
        EXPECT_FALSE(make(kConvertXlsx, o)->get_options().excel_flag_6);
        o.excel_mode = 1;
        auto c = make(kConvertXlsx, o);
        EXPECT_TRUE(c->get_options().excel_flag_6);
        EXPECT_FALSE(c->get_options().layout_flag_3);
        EXPECT_FALSE(c->get_options().keep_source_pages);
    }
    {  // Searchable PDF: no vision analysis; keeps its pages only in page-raster mode.
        auto c = make(kConvertPdf, all);
        EXPECT_FALSE(c->get_options().enable_ai_layout);
        EXPECT_FALSE(c->get_options().enable_ai_table);
        EXPECT_TRUE(c->get_options().keep_source_pages);
        ConvertOptions o = all;
        // Shows that keep_source_pages depends on layout_flag_3 here: the caller still asks for
        // it, but without the flag the constructor drops it.
        o.layout_flag_3 = false;
        EXPECT_FALSE(make(kConvertPdf, o)->get_options().keep_source_pages);
    }
    {  // OFD forces its three flags whatever the caller passed.
        // Starts from the plain options rather than from "all", and turns images off, because this
        // case must show flags being raised, not merely kept.
        ConvertOptions o = options_with_ranges("");
        o.include_images = false;
        auto c = make(kConvertOfd, o);
        EXPECT_TRUE(c->get_options().keep_source_pages);
        EXPECT_TRUE(c->get_options().include_images);
        EXPECT_TRUE(c->get_options().layout_flag_3);
    }
    for (ConvertType t : {kConvertMarkdown, kConvertTxt, kConvertJson}) {
        auto c = make(t, all);
        EXPECT_STREQ(c->get_options().preferred_font_name, "") << t;
        EXPECT_FALSE(c->get_options().layout_flag_3) << t;
    }
    for (ConvertType t : {kConvertHtml, kConvertImage, kConvertRtf}) {
        auto c = make(t, all);
        EXPECT_STREQ(c->get_options().preferred_font_name, "") << t;
        EXPECT_FALSE(c->get_options().keep_source_pages) << t;
    }
    // These two formats can use a preferred font, so the name passes through along with
    // layout_flag_3. Just keep_source_pages is cleared.
    for (ConvertType t : {kConvertDocx, kConvertPptx}) {
        auto c = make(t, all);
        EXPECT_STREQ(c->get_options().preferred_font_name, "Liberation Sans") << t;
        EXPECT_TRUE(c->get_options().layout_flag_3) << t;
        EXPECT_FALSE(c->get_options().keep_source_pages) << t;
    }
}

TEST_F(DriverTest, OcrLanguagesAndDerivedFlags) {
    ConvertOptions o = options_with_ranges("");
    o.enable_ocr = true;
    o.ocr_mode = 2;
    {
        TestConverter c(three.string(), "", out, InternalConvertOptions(o));
        EXPECT_FALSE(c.ocr_languages_given);
        EXPECT_EQ(c.get_options().ocr_language_count, 1);
        // With OCR on and no languages given, the constructor fills in one entry with the value 3.
        // ocr_languages_given stays false, so later code can still tell this default from a
        // caller's choice.
        EXPECT_EQ(c.get_options().ocr_languages[0], 3);
        EXPECT_TRUE(c.get_options().ocr_updates_pdf_text);
    }
    o.ocr_language_count = 2;
    o.ocr_languages[0] = 5;
    o.ocr_languages[1] = 1;
    o.ocr_mode = 1;
    {
        TestConverter c(three.string(), "", out, InternalConvertOptions(o));
        EXPECT_TRUE(c.ocr_languages_given);
        EXPECT_EQ(c.get_options().ocr_language_count, 2);
        EXPECT_FALSE(c.get_options().ocr_updates_pdf_text);
    }
    o.ocr_language_count = -1;
    // A negative count throws from the constructor. Through the routine the same options give 100,
    // and with OCR off the count is not examined, so the run succeeds.
    EXPECT_THROW(TestConverter(three.string(), "", out, InternalConvertOptions(o)), std::length_error);
    EXPECT_EQ(run(three, "", o, nullptr), 100);
    o.enable_ocr = false;
    EXPECT_EQ(run(three, "", o, nullptr), 0);
}

TEST_F(DriverTest, ImageScaleIsTamedForTheRenderer) {
    ConvertOptions o = options_with_ranges("");
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.0f}) {
        o.image_scale = bad;
        TestConverter c(three.string(), "", out, InternalConvertOptions(o), olvan::common::kConvertImage);
        EXPECT_EQ(c.get_options().image_scale, 1.0f);
    }
    // Finite but far too large, so it is cut to the maximum. The NaN, infinite and negative values
    // above fall back to 1 instead.
    o.image_scale = 1e12f;
    TestConverter c(three.string(), "", out, InternalConvertOptions(o), olvan::common::kConvertImage);
    EXPECT_EQ(c.get_options().image_scale, quarnel::base::kMaxImageScale);
}

TEST_F(DriverTest, FormatConstructorsSetTheirFirstValues) {
    namespace qc = quarnel::conversion;
    struct ExcelCase {
        int mode;
        const char* prefix;
    };
    for (const ExcelCase& k :
         {ExcelCase{0, "Table"}, ExcelCase{1, "Page"}, ExcelCase{2, "Sheet"}, ExcelCase{7, "Table"}}) {
        ConvertOptions o = options_with_ranges("");
        o.excel_mode = k.mode;
        qc::xlsx::Xlsx x(three.string(), "", (dir / "o.xlsx").string(), InternalConvertOptions(o));
        EXPECT_EQ(x.worksheet_prefix(), k.prefix) << k.mode;
    }
    struct HtmlCase {
        int mode;
        int layout;
        bool nav;
        bool split;
        bool free;
    };
    // Modes 1, 2 and 3 look like bits for navigation and splitting, but mode 5 gives neither
    // although its lowest bit is set: the whole value is compared. Free layout depends on
    // page_layout_mode alone, and just the value 1 turns it on.
    for (const HtmlCase& k :
         {HtmlCase{3, 1, true, true, true}, HtmlCase{1, 0, true, false, false}, HtmlCase{2, 2, false, true, false},
          HtmlCase{4, 0, false, false, false}, HtmlCase{5, 0, false, false, false}}) {
        ConvertOptions o = options_with_ranges("");
        o.html_output_mode = k.mode;
        o.page_layout_mode = k.layout;
        qc::html::Html h(three.string(), "", (dir / "o.html").string(), InternalConvertOptions(o));
        EXPECT_EQ(h.has_navigation_page(), k.nav) << k.mode;
        EXPECT_EQ(h.splits_document(), k.split) << k.mode;
        EXPECT_EQ(h.is_free_layout(), k.free) << k.layout;
    }
    ConvertOptions o = options_with_ranges("");
    o.txt_table_flag = true;
    EXPECT_TRUE(qc::Txt(three.string(), "", out, InternalConvertOptions(o)).table_flag());
    // The font the package embeds is the OCR fallback face: none without OCR.
    EXPECT_EQ(qc::ofd::Ofd(three.string(), "", (dir / "o.ofd").string(), InternalConvertOptions(o))
                  .get_ocr_fallback_font_file(),
              "");
    // Lifts the counter into public view and inherits the constructors, so the value can be read
    // on a new object before any page is written.
    struct ImageProbe : qc::image::Image {
        using Image::Image;
        using Image::image_count;
    };
    EXPECT_EQ(ImageProbe(three.string(), "", dir.string(), InternalConvertOptions(o)).image_count, 0u);
}

TEST_F(DriverTest, FormatsWithoutAWriterNeverReportSuccess) {
    using Entry = int (*)(const char*, const char*, const char*, const ConvertOptions&, CConvertCallback*);
    // The public entry points share one signature, so a table of function pointers can drive them
    // through the same checks.
    const Entry entries[] = {
        &QELPDFConversion::StartPDFToExcel,
        &QELPDFConversion::StartPDFToSearchablePdf,
    };
    for (Entry entry : entries) {
        CConvertCallback* cb = Host::reset();
        const int rc = entry(three.c_str(), "", (dir / "out").c_str(), options_with_ranges("1"), cb);
        EXPECT_EQ(rc, 8);  // not available in this build
        EXPECT_EQ(cb->context, nullptr);
        EXPECT_TRUE(Host::progress.empty());
    }
}

// Notes whether the output exists when the final progress report comes.
struct Seen {
    static inline std::string path;
    static inline bool complete = false;
    static void progress(int done, int total) {
        // Earlier reports such as (1, 3) are ignored. The file is looked for inside the callback
        // itself, since a check after the run could not tell whether it was there in time.
        if (done == total) complete = fs::exists(path);
    }
};

// The formats with a writer succeed, write their file and report the end after it is complete.
TEST_F(DriverTest, FormatsWithAWriterSucceed) {
    using Entry = int (*)(const char*, const char*, const char*, const ConvertOptions&, CConvertCallback*);
    struct Case {
        Entry entry;
        const char* name;
        bool images;
    };
    const Case cases[] = {
        {&QELPDFConversion::StartPDFToTxt, "out.txt", false}, {&QELPDFConversion::StartPDFToJson, "out.json", false},
        {&QELPDFConversion::StartPDFToJson, "out.zip", true}, {&QELPDFConversion::StartPDFToHtml, "out.html", true},
        {&QELPDFConversion::StartPDFToRtf, "out.rtf", true},  {&QELPDFConversion::StartPDFToWord, "out.docx", false},
        {&QELPDFConversion::StartPDFToOfd, "out.ofd", true},  {&QELPDFConversion::StartPDFToMarkdown, "out.md", true},
        {&QELPDFConversion::StartPDFToPpt, "out.pptx", true},
    };
    for (const Case& k : cases) {
        // Markdown is always written as a package beside the Markdown path.
        const fs::path written =
            fs::path(k.name).extension() == ".md" ? fs::path(k.name).replace_extension(".zip") : fs::path(k.name);
        Seen::path = (dir / written).string();
        Seen::complete = false;
        CConvertCallback* cb = Host::reset();
        // Replaces Host's progress function after the reset. Host's cancel function stays in place
        // and never cancels, because cancel_after is -1.
        cb->progress = &Seen::progress;
        ConvertOptions o = options_with_ranges("");
        o.include_images = k.images;
        const int rc = k.entry(three.c_str(), "", (dir / k.name).c_str(), o, cb);
        EXPECT_EQ(rc, 0) << k.name;
        EXPECT_TRUE(Seen::complete) << k.name << ": not complete at the final report";
        EXPECT_EQ(cb->context, nullptr);
        // Needed between cases: JSON with images and Markdown both write out.zip. A file left by
        // the first would make Seen report the second as complete even if it wrote nothing.
        fs::remove(dir / written);
    }
}

TEST_F(DriverTest, SplitRunsOneConversionPerSelectedPage) {
    ConvertOptions o = options_with_ranges("3,1");
    o.split_pages = true;
    EXPECT_EQ(ConvertSplit<TestConverter>(three.c_str(), "", out.c_str(), o, Host::reset()), 0);
    // Each page run sees its own page.
    EXPECT_EQ(Probe::constructed_ranges, (std::vector<std::string>{"3", "1"}));
    // A page run sees one page: (1, 1) once per page.
    EXPECT_EQ(Host::progress, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}}));

    Probe::reset();
    Probe::save_code = 8;
    EXPECT_EQ(ConvertSplit<TestConverter>(three.c_str(), "", out.c_str(), o, Host::reset()), 8);
    // The failure of the run for page 3 ends the loop: its code 8 is returned and no converter is
    // made for page 1.
    EXPECT_EQ(Probe::constructed_ranges, (std::vector<std::string>{"3"}));

    Probe::reset();
    // Page 7 of three is refused before the first page run, so the split entry leaves the caller's
    // context untouched just as the single conversion does.
    std::strcpy(o.page_ranges, "7");
    CConvertCallback* cb = Host::reset();
    int marker = 0;
    cb->context = &marker;
    EXPECT_EQ(ConvertSplit<TestConverter>(three.c_str(), "", out.c_str(), o, cb), 80);
    EXPECT_TRUE(Probe::constructed_ranges.empty());
    EXPECT_EQ(cb->context, &marker);

    EXPECT_EQ(ConvertSplit<TestConverter>(three.c_str(), nullptr, out.c_str(), o, nullptr), 100);
}

TEST_F(DriverTest, TableCountWithoutSections) {
    TestConverter c(three.string(), "", out, InternalConvertOptions(options_with_ranges("")));
    ASSERT_EQ(c.parse_document_original_data(), 0);
    // Asked right after stage 1, before process_pages has run, on pages read from the minimal PDF.
    EXPECT_FALSE(c.have_table());
    EXPECT_EQ(c.table_count, 0);
}
