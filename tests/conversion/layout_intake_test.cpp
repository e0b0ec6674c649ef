// Layout intake end to end: pages written by the tests go through the conversion routine with
// the host's callback record (as the C functions hand it on), and the pages that reach stage 2
// are checked: paragraphs by rule, ruled tables, the host's typed regions and the ownership of
// every span.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "composition/pdf_layout.h"
#include "conversion/conversion_routine.h"
#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "fixtures.h"
#include "format_traits_of.h"
#include "pdf/pdf_manager.h"
#include "quarnel_conversion_sdk.h"

namespace fs = std::filesystem;
using namespace olvan::common;
using qel_fixtures::LayoutPage;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::common::Converter;
using quarnel::conversion::Convert;

namespace {

// What stage 2 receives: the pages and their detections right after stage 1.
struct Seen {
    static inline std::vector<Page> pages;
    static inline std::vector<std::vector<Object>> detections;
    static inline std::vector<Page> laid_out;  // after stage 2
};

class CapturingConverter : public Converter {
public:
    CapturingConverter(const std::string& input, const std::string& password, const std::string& output,
                       const InternalConvertOptions& options)
        : Converter(input, password, output, qel_test::traits_of(kConvertTxt), options) {}
    int process_pages() override {
        // Plain text keeps a read page's glyphs packed until its layout: the copy gets them back.
        Seen::pages = get_document().pages;
        for (std::size_t i = 0; i < Seen::pages.size() && i < page_glyphs.size(); ++i) {
            unpack_page_glyphs(Seen::pages[i], page_glyphs[i]);
        }
        Seen::detections = page_detections;
        const int rc = Converter::process_pages();
        Seen::laid_out = get_document().pages;
        return rc;
    }
    int save_document() override { return 0; }
};

// The host's layout pair answering with canned JSON.
struct Host {
    static inline std::string answer;
    static inline int requests = 0;
    static inline std::string last_path;
    static inline bool private_png = false;
    static bool request(const char* path) {
        ++requests;
        last_path = path;
        struct stat st {};
        private_png = stat(path, &st) == 0 && (st.st_mode & 0777) == 0600;
        return true;
    }
    static const char* result() { return answer.c_str(); }
};

// Text of a block without blanks; lines ended by "/".
std::string squeeze(const std::string& raw) {
    std::string out;
    for (const char c : raw) {
        if (c == '\n') {
            out += '/';
        } else if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// Visible chars by code point. Dots are left out: a table of contents keeps its dot leaders
// as the leader of each entry, not as text.
bool counted(int32_t c) { return c > 32 && c != '.'; }

std::map<int32_t, int> visible(const std::vector<TextSpan>& spans) {
    std::map<int32_t, int> out;
    for (const auto& s : spans)
        for (const auto& c : s.chars)
            if (counted(c.unicode)) ++out[c.unicode];
    return out;
}

void count_text(const TextObject& t, std::map<int32_t, int>& out) {
    for (const auto& l : t.lines)
        for (const auto& s : l.spans)
            for (const auto& c : s.chars)
                if (counted(c.unicode)) ++out[c.unicode];
}

void count_block(const PageObject& b, std::map<int32_t, int>& out) {
    if (const TextObject* t = b.get_text()) count_text(*t, out);
    if (const CatalogueObject* c = b.get_catalogue()) {
        for (const auto& e : c->entries) count_text(e.text, out);
    }
    if (const ListObject* l = b.get_list()) {
        count_text(l->list_text, out);
        for (const auto& m : l->marker_texts) count_text(m, out);
        for (const auto& i : l->item_texts) count_text(i, out);
        for (const auto& ps : l->trailing_blocks)
            for (const auto& p : ps) count_text(p, out);
    }
}

// Visible chars of the page's blocks and frames (after stage 1).
std::map<int32_t, int> visible(const Page& page) {
    std::map<int32_t, int> out;
    for (const auto& b : page.objects) count_block(b, out);
    for (const auto& f : page.fat_objects)
        for (const auto& b : f.objects) count_block(b, out);
    return out;
}

// Visible chars of the laid-out page: its sections' columns, frames and header and footer bands.
std::map<int32_t, int> visible_laid_out(const Page& page) {
    std::map<int32_t, int> out;
    for (const auto& s : page.sections)
        for (const auto& c : s.columns)
            for (const auto& b : c.objects) count_block(b, out);
    for (const auto& f : page.fat_objects)
        for (const auto& b : f.objects) count_block(b, out);
    for (const auto& b : page.headers) count_block(b, out);
    for (const auto& b : page.footers) count_block(b, out);
    return out;
}

// First visible text of each block of a column, without blanks.
std::vector<std::string> column_heads(const Column& column) {
    std::vector<std::string> out;
    for (const auto& b : column.objects) {
        if (const TextObject* t = b.get_text()) out.push_back(squeeze(t->get_text(true)).substr(0, 2));
    }
    return out;
}

// The page's spans as the PDF reader gives them, before any layout.
std::vector<TextSpan> source_spans(const std::string& path) {
    quarnel::base::PDFManager::load_document(path, "");
    quarnel::base::PDFManager::load_page(0, true);
    Page page;
    Document doc;
    quarnel::base::PDFManager::get_obj_page_map_for_document(doc);
    quarnel::base::PDFManager::get_page_text(page, doc);
    quarnel::base::PDFManager::close_page();
    quarnel::base::PDFManager::close_document();
    std::vector<TextSpan> all = page.spans;
    all.insert(all.end(), page.other_spans.begin(), page.other_spans.end());
    return all;
}

class LayoutIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_layout_intake_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        report = (dir / "report.pdf").string();
        ASSERT_TRUE(qel_fixtures::write_layout_page_pdf(report));
        quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
        Seen::pages.clear();
        Seen::laid_out.clear();
        Host::requests = 0;
        Host::last_path.clear();
        Host::private_png = false;
    }
    void TearDown() override { fs::remove_all(dir); }

    int convert(const std::string& input, const ConvertOptions& o, CConvertCallback* cb) {
        return Convert<CapturingConverter>(input.c_str(), "", (dir / "out.txt").c_str(), o, cb);
    }

    fs::path dir;
    std::string report;
};

// Pixels of the host's request image per page point: the page raster is 1536 pixels on its
// longer side.
constexpr float kPx = 1536.0f / 792.0f;

std::string region(const char* type, float left, float top, float right, float bottom, float confidence = 0.9f) {
    char buffer[256];
    std::snprintf(
        buffer, sizeof buffer,
        R"({"type": "%s", "confidence": %.2f, "rect": {"left": %.1f, "top": %.1f, "right": %.1f, "bottom": %.1f}})",
        type, confidence, left * kPx, top * kPx, right * kPx, bottom * kPx);
    return buffer;
}

}  // namespace

TEST_F(LayoutIntakeTest, BodyTextBecomesParagraphsSplitAtShortLinesAndIndentedStarts) {
    ConvertOptions o;
    ASSERT_EQ(convert(report, o, nullptr), 0);
    ASSERT_EQ(Seen::pages.size(), 1u);
    const Page& page = Seen::pages[0];
    EXPECT_TRUE(page.spans.empty());

    std::vector<size_t> body_lines;
    for (const PageObject& b : page.objects) {
        if (b.rect.top >= LayoutPage::kBodyTop - 2 && b.rect.bottom <= LayoutPage::kBodyBottom + 4) {
            EXPECT_EQ(b.type, kParagraph);
            ASSERT_NE(b.get_text(), nullptr);
            body_lines.push_back(b.get_text()->lines.size());
        }
    }
    EXPECT_EQ(body_lines, (std::vector<size_t>{3, 2, 3}));
    // Rule-based regions: paragraphs only, no tables on a page without rules.
    for (const Object& d : Seen::detections[0]) EXPECT_EQ(d.type, kParagraph);
}

TEST_F(LayoutIntakeTest, RuledGridGivesATableRegionWithFullConfidence) {
    const std::string table = (dir / "table.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_ruled_table_pdf(table));
    ConvertOptions o;
    o.include_images = true;
    ASSERT_EQ(convert(table, o, nullptr), 0);
    ASSERT_EQ(Seen::detections.size(), 1u);
    const std::vector<Object>& regions = Seen::detections[0];
    ASSERT_FALSE(regions.empty());
    // Tables come first; the grid spans x 72 .. 522 and y 92 .. 188 in page points.
    EXPECT_EQ(regions[0].type, kStandardTable);
    EXPECT_EQ(regions[0].confidence, 1.0f);
    EXPECT_NEAR(regions[0].rect.left, 72, 2);
    EXPECT_NEAR(regions[0].rect.right, 522, 2);
    EXPECT_NEAR(regions[0].rect.top, 92, 2);
    EXPECT_NEAR(regions[0].rect.bottom, 188, 2);
    size_t tables = 0;
    for (const Object& d : regions) tables += d.type == kStandardTable ? 1 : 0;
    EXPECT_EQ(tables, 1u);
}

TEST_F(LayoutIntakeTest, HostRegionsKeepHeadersFootersAndPageNumbersOutOfTheBodyAndReadTheContents) {
    Host::answer = std::string(R"({"objects": [)") +
                   region("header", 60, LayoutPage::kHeaderTop - 4, 400, LayoutPage::kHeaderTop + 12) + ", " +
                   region("catalogue", 60, LayoutPage::kTocTop - 4, 400, LayoutPage::kTocTop + 26) + ", " +
                   region("paragraph", 60, LayoutPage::kBodyTop - 4, 520, LayoutPage::kBodyBottom + 4) + ", " +
                   region("footer", 60, LayoutPage::kFooterTop - 4, 200, LayoutPage::kFooterTop + 14) + ", " +
                   region("page_number", 280, LayoutPage::kFooterTop - 4, 330, LayoutPage::kFooterTop + 14) + ", " +
                   region("title", 60, 400, 300, 420, 0.2f) + "]}";
    CConvertCallback cb{};
    cb.ai_layout = &Host::request;
    cb.ai_layout_result = &Host::result;
    ConvertOptions o;
    o.enable_ai_layout = true;
    ASSERT_EQ(convert(report, o, &cb), 0);
    EXPECT_EQ(Host::requests, 1);
    EXPECT_TRUE(Host::private_png);
    EXPECT_FALSE(fs::exists(Host::last_path));  // removed after the host answered

    ASSERT_EQ(Seen::pages.size(), 1u);
    const Page& page = Seen::pages[0];
    // The weak title was dropped; the others arrive in page points.
    ASSERT_EQ(Seen::detections[0].size(), 5u);

    std::map<ObjectType, std::vector<std::string>> by_type;
    const CatalogueObject* toc = nullptr;
    for (const PageObject& b : page.objects) {
        if (b.get_catalogue() != nullptr) toc = b.get_catalogue();
        if (const TextObject* t = b.get_text()) by_type[b.type].push_back(squeeze(t->get_text(true)));
    }
    EXPECT_EQ(by_type[kHeader], (std::vector<std::string>{"QuarnelAnnualReport2026/"}));
    EXPECT_EQ(by_type[kFooter], (std::vector<std::string>{"Confidential/"}));
    EXPECT_EQ(by_type[kPageNumber], (std::vector<std::string>{"3/"}));
    ASSERT_EQ(by_type[kParagraph].size(), 1u);  // the body is one region, without the running text
    const std::string& body = by_type[kParagraph][0];
    EXPECT_EQ(body.find("Quarnel"), std::string::npos);
    EXPECT_EQ(body.find("Confidential"), std::string::npos);
    EXPECT_EQ(std::count(body.begin(), body.end(), '/'), 8);

    ASSERT_NE(toc, nullptr);
    ASSERT_EQ(toc->entries.size(), 2u);
    EXPECT_EQ(toc->entries[0].title, L"Introduction");
    EXPECT_EQ(toc->entries[0].leader, kLeaderDot);
    EXPECT_EQ(toc->entries[0].page_label, L"5");
    EXPECT_EQ(toc->entries[0].page_number, 5);
    EXPECT_EQ(toc->entries[1].page_number, 9);
}

TEST_F(LayoutIntakeTest, EverySpanIsOwnedByExactlyOneBlock) {
    const std::map<int32_t, int> before = visible(source_spans(report));
    ASSERT_FALSE(before.empty());

    // By rule.
    ConvertOptions o;
    ASSERT_EQ(convert(report, o, nullptr), 0);
    EXPECT_EQ(visible(Seen::pages[0]), before);

    // By the host's regions, one of them overlapping the body and one covering nothing.
    Host::answer = std::string(R"({"objects": [)") +
                   region("title", 60, LayoutPage::kBodyTop - 4, 520, LayoutPage::kBodyTop + 30) + ", " +
                   region("paragraph", 60, LayoutPage::kBodyTop + 10, 520, LayoutPage::kBodyBottom + 4) + ", " +
                   region("figure", 60, 400, 500, 600) + "]}";
    CConvertCallback cb{};
    cb.ai_layout = &Host::request;
    cb.ai_layout_result = &Host::result;
    o.enable_ai_layout = true;
    ASSERT_EQ(convert(report, o, &cb), 0);
    EXPECT_EQ(visible(Seen::pages[0]), before);
    EXPECT_TRUE(Seen::pages[0].spans.empty());
    EXPECT_TRUE(Seen::pages[0].other_spans.empty());

    // A host that declines, or answers with broken text: the page is still built, nothing lost.
    for (const char* answer : {"", "{\"objects\": [{\"type\": ", "{\"objects\": 5}"}) {
        Host::answer = answer;
        ASSERT_EQ(convert(report, o, &cb), 0) << answer;
        EXPECT_EQ(visible(Seen::pages[0]), before) << answer;
    }
}

TEST_F(LayoutIntakeTest, PagesGetTheirSectionsAndColumnsInReadingOrder) {
    ConvertOptions o;
    // An empty page: one section of one column between the default margins.
    const std::string empty = (dir / "empty.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_columns_pdf(empty, 0, false));
    ASSERT_EQ(convert(empty, o, nullptr), 0);
    ASSERT_EQ(Seen::laid_out.size(), 1u);
    ASSERT_EQ(Seen::laid_out[0].sections.size(), 1u);
    ASSERT_EQ(Seen::laid_out[0].sections[0].columns.size(), 1u);
    EXPECT_EQ(Seen::laid_out[0].sections[0].columns[0].rect, Rect(63.6f, 50.8f, 612.0f - 63.6f, 792.0f - 50.8f));

    // Two columns of text: one section of two columns, the left one first, lines in order.
    const std::string two = (dir / "two.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_columns_pdf(two, 2, false));
    ASSERT_EQ(convert(two, o, nullptr), 0);
    const std::map<int32_t, int> source = visible(source_spans(two));
    ASSERT_EQ(Seen::laid_out.size(), 1u);
    const Page& page = Seen::laid_out[0];
    ASSERT_EQ(page.sections.size(), 1u);
    ASSERT_EQ(page.sections[0].columns.size(), 2u);
    const Column& left = page.sections[0].columns[0];
    const Column& right = page.sections[0].columns[1];
    EXPECT_LT(left.rect.right, right.rect.left);
    ASSERT_FALSE(left.objects.empty());
    ASSERT_FALSE(right.objects.empty());
    // Each column is one paragraph of its ten lines, not rows cut across the gutter.
    ASSERT_EQ(left.objects.size(), 1u);
    ASSERT_EQ(right.objects.size(), 1u);
    EXPECT_EQ(left.objects[0].get_text()->lines.size(), 10u);
    EXPECT_EQ(right.objects[0].get_text()->lines.size(), 10u);
    EXPECT_EQ(column_heads(left).front(), "A0");
    EXPECT_EQ(column_heads(right).front(), "B0");
    for (const auto& h : column_heads(left)) EXPECT_EQ(h[0], 'A');
    for (const auto& h : column_heads(right)) EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(visible_laid_out(page), source);  // every block in a section, frame or band

    // A full-width title above the two columns: two sections, the title's first.
    const std::string titled = (dir / "titled.pdf").string();
    ASSERT_TRUE(qel_fixtures::write_columns_pdf(titled, 2, true));
    ASSERT_EQ(convert(titled, o, nullptr), 0);
    const Page& t = Seen::laid_out[0];
    ASSERT_EQ(t.sections.size(), 2u);
    EXPECT_LT(t.sections[0].rect.bottom, t.sections[1].rect.bottom);
    ASSERT_EQ(t.sections[0].columns.size(), 1u);
    EXPECT_EQ(column_heads(t.sections[0].columns[0]).front()[0], 'T');
    EXPECT_EQ(t.sections[1].columns.size(), 2u);
    EXPECT_EQ(visible_laid_out(t), visible(source_spans(titled)));
}

TEST_F(LayoutIntakeTest, RunningHeadersFootersAndPageNumbersLeaveTheBodyForTheBands) {
    Host::answer = std::string(R"({"objects": [)") +
                   region("header", 60, LayoutPage::kHeaderTop - 4, 400, LayoutPage::kHeaderTop + 12) + ", " +
                   region("catalogue", 60, LayoutPage::kTocTop - 4, 400, LayoutPage::kTocTop + 26) + ", " +
                   region("paragraph", 60, LayoutPage::kBodyTop - 4, 520, LayoutPage::kBodyBottom + 4) + ", " +
                   region("footer", 60, LayoutPage::kFooterTop - 4, 200, LayoutPage::kFooterTop + 14) + ", " +
                   region("page_number", 280, LayoutPage::kFooterTop - 4, 330, LayoutPage::kFooterTop + 14) + "]}";
    CConvertCallback cb{};
    cb.ai_layout = &Host::request;
    cb.ai_layout_result = &Host::result;
    ConvertOptions o;
    o.enable_ai_layout = true;
    ASSERT_EQ(convert(report, o, &cb), 0);
    ASSERT_EQ(Seen::laid_out.size(), 1u);
    const Page& page = Seen::laid_out[0];

    std::string header, footer, body;
    for (const auto& b : page.headers)
        if (const TextObject* t = b.get_text()) header += squeeze(t->get_text(true));
    for (const auto& b : page.footers)
        if (const TextObject* t = b.get_text()) footer += squeeze(t->get_text(true));
    for (const auto& s : page.sections)
        for (const auto& c : s.columns)
            for (const auto& b : c.objects)
                if (const TextObject* t = b.get_text()) body += squeeze(t->get_text(true));
    EXPECT_EQ(header, "QuarnelAnnualReport2026/");
    EXPECT_NE(footer.find("Confidential"), std::string::npos);
    EXPECT_NE(footer.find("3/"), std::string::npos);
    EXPECT_EQ(body.find("Quarnel"), std::string::npos);
    EXPECT_EQ(body.find("Confidential"), std::string::npos);
    EXPECT_EQ(visible_laid_out(page), visible(source_spans(report)));
}
