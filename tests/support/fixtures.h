#pragma once
// Documents and pictures the tests need, written by the tests themselves: a headings document
// (plain and password-protected), a truncated file, a ruled table, a long document, a scanned page
// as a picture and as an image-only PDF. Every writer returns false when the file could not be
// written.

#include <string>

#include <opencv2/core.hpp>

namespace qel_fixtures {

// The passwords of the protected headings document.
inline constexpr const char* kUserPassword = "user";
inline constexpr const char* kOwnerPassword = "owner";

// Size of the headings document's pages, in points (US Letter); it has two of them.
inline constexpr int kHeadingsPageWidth = 612;
inline constexpr int kHeadingsPageHeight = 792;
inline constexpr int kHeadingsPages = 2;

// Two Letter pages of headings and paragraphs in standard fonts. With a user password the file
// is encrypted (AES-128), with `kOwnerPassword` as the owner password.
bool write_headings_pdf(const std::string& path, const std::string& user_password = "");

// A document written the way many producers write one (page content first, page tree and
// catalogue last), cut at half its length: what is left holds no page tree.
bool write_truncated_pdf(const std::string& path);

// One Letter page with a ruled table of four rows and three columns, and a heading above it.
bool write_ruled_table_pdf(const std::string& path);

// One Letter page in Courier (6 points per char at 10 points) laid out like a report page: a
// running header, a table of contents, three paragraphs of body text and a footer with a page
// number. The geometry is in `LayoutPage` below, in page points with y growing downwards.
bool write_layout_page_pdf(const std::string& path);
struct LayoutPage {
    static constexpr float kHeaderTop = 24;  // "Quarnel Annual Report 2026", 9 pt
    static constexpr float kTocTop = 84;     // "Introduction ........ 5", then "Methods ...... 9"
    static constexpr float kBodyTop = 140;   // 8 body lines, 14 points apart, x 72 .. 492
    static constexpr float kBodyBottom = 250;
    static constexpr float kFooterTop = 744;  // "Confidential" at x 72, page number "3" at x 300
    // Body lines: paragraph 1 has three lines (the last short), paragraph 2 two full lines,
    // paragraph 3 three lines (the first indented to x 150, the last short).
    static constexpr int kParagraphLines[3] = {3, 2, 3};
};

// One Letter page with a caption line and a ruled table of four rows and three columns below it
// whose header row merges its second and third columns ("Stock and price" over "Count" and
// "Price"). The table's box in page points (y down) is kMergedTableBox.
inline constexpr float kMergedTableBox[4] = {72.0f, 120.0f, 522.0f, 216.0f};
bool write_merged_header_table_pdf(const std::string& path);

// One Letter page in Courier 10: no content at all (`columns` 0), or ten lines of 35 chars in
// each of one or two columns (x 72 .. 282 and 320 .. 530, from y 120, 14 points apart); with
// `title`, a full-width line of 76 chars above them at y 70. Each line's text starts with its
// column letter and line number ("A0 ", "B9 ").
bool write_columns_pdf(const std::string& path, int columns, bool title);

// One Letter page in Helvetica with a statement table drawn without any rule, under a bold
// title: a two-line stacked header over columns 2 to 5 ("Reference"/"number", "Date of"/"booking",
// "Amount"/"in USD", "Amount"/"in EUR"), then five body rows of an account name, a reference,
// a date, a dollar amount with its "$" set apart ("$ 2,400.00") and a euro amount followed by
// its sign ("2,208.00 \u20ac"); the first and third account names wrap onto a second line. A
// paragraph of prose follows below the table. Boxes in page points (y down).
struct StreamStatementPage {
    static constexpr float kTableBox[4] = {70.0f, 118.0f, 545.0f, 262.0f};
    static constexpr float kProseBox[4] = {70.0f, 300.0f, 545.0f, 362.0f};
    static constexpr int kBodyRows = 5;
    // Cell texts of the body rows, left to right (wrapped names joined by a blank).
    static const char* const kBody[kBodyRows][5];
};
bool write_stream_statement_pdf(const std::string& path);
inline constexpr const char* kStreamStatementFile = "stream-statement.pdf";

// One Letter page in Courier 8 of two columns (x 74 .. 274 and 297 .. 497) of short paragraphs
// and list items that begin and end at many different heights, some gaps of the two columns at
// one height, others not, under a running head whose page number stands right of the right
// column's first line. Each line starts with its column letter and its line number in the column
// ("L00 ", "R13 "); `column_page_line_count('L')` and ('R') give the number of lines.
bool write_column_paragraphs_pdf(const std::string& path);
int column_page_line_count(char column);

// `pages` Letter pages, each with a heading and a dense block of text lines.
bool write_long_pdf(const std::string& path, int pages);

// Three small pages whose last cannot be loaded: the first two sit under a page-tree node that
// claims more pages than it holds, so the third is looked for in that node and not found, although
// the tree holds it.
bool write_lost_page_pdf(const std::string& path);

// A letter page drawn as a picture: white paper with dark lines of text, one channel.
cv::Mat draw_letter_page(int width, int height);

// Picture sizes of the scan and the photo.
inline constexpr int kScanWidth = 1241, kScanHeight = 1754;
inline constexpr int kPhotoWidth = 621, kPhotoHeight = 877;

// The letter page as a three-channel PNG scan, and as a smaller one-channel JPEG photo with
// uneven light.
bool write_scan_png(const std::string& path);
bool write_photo_jpg(const std::string& path);

// A Letter page whose only content is the scanned letter picture (no text layer).
bool write_scanned_pdf(const std::string& path);
// A Letter page whose only content is `grey` (one channel), stretched over the page as a JPEG.
bool write_picture_pdf(const std::string& path, const cv::Mat& grey);

// One slide (363 x 272 points, the size of a 4:3 presentation page): a dark title-bar picture
// across the top (painted first), the white title "kSlideTitle" over it, two black body lines
// below, and a copy of the bar picture that runs from x 300 (y 192 .. 212) to far beyond the
// page's right edge (as presentation makers leave them). Boxes in page points (y down).
struct SlidePage {
    static constexpr float kWidth = 363.0f;
    static constexpr float kHeight = 272.0f;
    static constexpr float kBarBox[4] = {0.0f, 0.0f, 363.0f, 30.0f};
    static constexpr const char* kTitle = "Sampling Plans Compared";
    static constexpr const char* kBody[2] = {"Uniform samples keep every region equally likely",
                                             "Stratified samples follow the known proportions"};
};
bool write_slide_pdf(const std::string& path);

// Every fixture above into `dir`, under the names below (for the programs that are not written in
// C++: the C host of the shared object and the command-line checks).
inline constexpr const char* kHeadingsFile = "headings.pdf";
inline constexpr const char* kLockedFile = "headings-locked.pdf";
inline constexpr const char* kTruncatedFile = "truncated.pdf";
inline constexpr const char* kLongFile = "long.pdf";
inline constexpr const char* kScanFile = "scan-page.png";
inline constexpr const char* kPhotoFile = "photo-page.jpg";
inline constexpr const char* kScannedPdfFile = "scanned-page.pdf";
inline constexpr const char* kLostPageFile = "lost-page.pdf";
inline constexpr const char* kLayoutPageFile = "layout-page.pdf";
inline constexpr const char* kSlideFile = "slide.pdf";
bool write_all(const std::string& dir);

}  // namespace qel_fixtures
