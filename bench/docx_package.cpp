// Word package writing: a document of 100 pages (a heading, 30 styled paragraphs, a 10 x 5 table
// and a 64 KB picture per page, one section per page with its own header) is serialised into
// its parts and written as a .docx; prints the time of each step and the file size.
//
//   bench_docx_package [pages] [output.docx]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/word/package/docx_model.h"
#include "formats/word/package/opc_package.h"
#include "formats/word/package/serializer.h"

using namespace qeldocx::model;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    // The double-based duration keeps fractions: 1500 microseconds come back as 1.5.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Appends everything to doc in reading order. Each page adds 33 body paragraphs (heading, 30 of
// text, one for the picture, one for the section break) and a table of 50 cells, so 100 pages make
// 3300 body paragraphs.
void fill(Doc& doc, int pages, std::vector<std::unique_ptr<Header>>& headers) {
    std::vector<uint8_t> picture(64 * 1024);
    // Multiplies first, then shifts, and the cast keeps the low eight bits: with a 64-bit size_t,
    // index 1 gives 158 and index 2 gives 60. A constant fill would compress to almost nothing.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    for (int page = 0; page < pages; ++page) {
        Paragraph& heading = doc.appendParagraph();
        heading.style.styleId = "Heading1";
        // The name counts from 0 but the id from 1; the end call below must repeat this id to
        // close the same bookmark.
        heading.appendBookmarkStart("_bookmark_" + std::to_string(page), page + 1);
        heading.appendRun("Chapter " + std::to_string(page + 1)).style.bold = true;
        heading.appendBookmarkEnd(page + 1);
        for (int i = 0; i < 30; ++i) {
            Paragraph& p = doc.appendParagraph();
            p.setLineSpacingLines(1.15);
            Text& run = p.appendRun("Paragraph " + std::to_string(i) +
                                    " of the page, with enough words to make a line or two of text\tand a tab.");
            run.style.asciiFont = "Liberation Serif";
            run.style.sizePt = 10.5;
            run.style.characterScale = 98;
            run.style.characterSpacing = -2;
        }
        Table& table = doc.appendTable(10, 5);
        table.setTableColumnWidthsPt({80, 80, 80, 80, 80});
        for (int r = 0; r < 10; ++r) {
            // Cell text is the product of its indexes, so the last cell, row 9 and column 4, holds
            // 36.
            for (int c = 0; c < 5; ++c) table.row(r).cell(c).appendParagraph().appendRun(std::to_string(r * c));
        }
        table.mergeCells(0, 0, 0, 1);
        // Sizes are in EMU, 12700 to a point, which makes the picture 200 by 100 points.
        doc.appendParagraph().emplaceInline<Image>(picture, "png", 200 * 12700, 100 * 12700);
        Paragraph& end = doc.appendParagraph();
        // The break sits in the page's last paragraph, since in Word a section's properties close
        // the content before them.
        SectionBreak& section = end.insertSectionBreak(doc, NextPage);
        headers.push_back(std::make_unique<Header>());
        headers.back()->appendParagraph().appendRun("Header of page " + std::to_string(page + 1));
        auto pair = doc.headerFooterRegistry.registerSectionForHeaderFooter(section);
        pair.first->appendParagraph().appendRun("Header " + std::to_string(page + 1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Text that atoi cannot read yields 0, which is raised to 1 page.
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const std::string out =
        argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "bench_docx_package.docx").string();
    auto t0 = std::chrono::steady_clock::now();
    Doc doc;
    std::vector<std::unique_ptr<Header>> headers;
    fill(doc, pages, headers);
    const double model_ms = ms_since(t0);
    // The clock restarts before each step, so the three times do not overlap; printing comes after
    // the last reading.
    t0 = std::chrono::steady_clock::now();
    qeldocx::opc::Package package = qeldocx::serialize::buildPackage(doc);
    const double build_ms = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    std::string error;
    const bool ok = qeldocx::opc::writeToDocx(package, out, 6, {}, &error);
    const double write_ms = ms_since(t0);
    // Leaving here also protects the report below, where file_size throws if the file does not
    // exist.
    if (!ok) {
        std::fprintf(stderr, "write failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("pages %d: model %.1f ms, parts %.1f ms (%zu parts), zip %.1f ms, %.1f KB at %s\n", pages, model_ms,
                build_ms, package.parts.size(), write_ms, static_cast<double>(std::filesystem::file_size(out)) / 1024.0,
                out.c_str());
    return 0;
}
