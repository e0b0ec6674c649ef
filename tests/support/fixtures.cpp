/*
 * Builds PDF pages as plain-text content streams and draws a letter as a picture, then writes them
 * to the given paths. In most PDF writers text_line turns strings into drawing operators, the
 * operators are joined into one stream, and an eng::PdfBuilder numbers the objects and writes the
 * file. Fonts and images are added before the page, because their object numbers go into its
 * resource string. write_truncated_pdf assembles its file by hand so that it controls the object
 * order. PDF y grows upwards, so writers that think in distances from the top convert through a
 * local `at` helper. Geometry is fixed and must agree with the constants in fixtures.h.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pdf/engine/engine.h"

namespace qel_fixtures {

namespace {

namespace eng = quarnel::engine;

// PDF string literal of plain ASCII text.
std::string literal(const std::string& text) {
    // Parentheses delimit a PDF string and the backslash escapes, so these three characters get a
    // backslash in front: "(annual)" becomes "(\(annual\))". Without it a lone parenthesis would
    // end the string early or leave it open.
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// One complete text object with its baseline starting at (x, y), y growing upwards. BT resets the
// text position, so Td acts as an absolute position and lines don't depend on each other. `font`
// is a resource name such as "F1" that the page's /Font dictionary must define. Only the operators
// go through the fixed buffer; the text is appended afterwards, so its length is not limited by
// it.
std::string text_line(const char* font, int size, double x, double y, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /%s %d Tf %.2f %.2f Td ", font, size, x, y);
    return head + literal(text) + " Tj ET\n";
}

// Shared by the headings pages, the long pages, the prose under the statement table and the letter
// picture. Several of them index it with `% 4` or count to 4, so the number of entries has to stay
// four.
const char* const kBody[] = {
    "The quarterly figures were collected from every office and checked twice.",
    "Each region reports its revenue, its costs and the number of new customers.",
    "Where a figure was estimated, the note beside the table says so plainly.",
    "The next report follows the same order, so that the pages can be compared.",
};

// Headings (bold) and paragraphs (regular) of one page of the headings document.
std::string headings_page(int index) {
    // Each section takes 24 + 4 * 15 + 18 = 102 points. The first section heading is at y 680, the
    // third at 476, and the last body line at 407, well above the page's bottom edge.
    std::string c;
    double y = 720;
    c += text_line("F2", 20, 72, y, index == 0 ? "Annual Report" : "Appendix");
    y -= 40;
    for (int section = 1; section <= 3; ++section) {
        // Numbers run on across pages while the titles restart: the second page (index 1) begins
        // with "4. Section 1".
        c += text_line("F2", 14, 72, y, std::to_string(index * 3 + section) + ". Section " + std::to_string(section));
        y -= 24;
        for (const char* line : kBody) {
            c += text_line("F1", 11, 72, y, line);
            y -= 15;
        }
        y -= 18;
    }
    return c;
}

// `content` is called once per page with a zero-based index and returns that page's stream. It may
// use only F1 (regular) and F2 (bold), the two names the resources define.
bool write_text_pages(const std::string& path, int pages, const std::string& user_password,
                      std::string (*content)(int)) {
    eng::PdfBuilder b;
    const int regular = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    for (int i = 0; i < pages; ++i) {
        eng::PdfBuilder::PageSpec p;
        p.width = kHeadingsPageWidth;
        p.height = kHeadingsPageHeight;
        p.content = content(i);
        p.resources = "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
        b.add_page(p);
    }
    // An empty password means a plain file, and the engine is not started for it. With a password,
    // a failed start returns false before anything is written.
    if (user_password.empty()) return b.write(path);
    // Encryption is the engine's work.
    return eng::start() && b.write(path, user_password, kOwnerPassword);
}

std::string long_page(int index) {
    std::string c = text_line("F2", 16, 72, 740, "Chapter " + std::to_string(index + 1));
    double y = 710;
    // Baselines run from 710 down in steps of 13 while above 60, which gives 50 lines, the last at
    // 73. That leaves the box below, which reaches from 40 to 52, free of text.
    for (int line = 0; y > 60; ++line, y -= 13) c += text_line("F1", 10, 72, y, kBody[line % 4]);
    // A shaded box and a rule make the raster less trivial to encode.
    c += "0.85 0.9 1 rg 60 40 492 12 re f 0 0 0 RG 1 w 72 760 m 540 760 l S\n";
    return c;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Output is buffered, so a write error may show only at the flush. A file that could not be
    // opened leaves the stream failed, and the result is false in that case too.
    return bool(out.flush());
}

// OpenCV reports some failures by returning false and others by throwing, for instance when no
// encoder fits the file extension. Both become false here.
bool write_picture(const std::string& path, const cv::Mat& picture) {
    try {
        return cv::imwrite(path, picture);
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

bool write_headings_pdf(const std::string& path, const std::string& user_password) {
    return write_text_pages(path, kHeadingsPages, user_password, headings_page);
}

bool write_truncated_pdf(const std::string& path) {
    // Objects 1..n: page content streams; then the font, the pages and the catalogue.
    const int pages = 4;
    // Position k in this vector becomes object number k + 1, so the order of the push_back calls
    // must match the numbers written into the references.
    std::vector<std::string> objects;
    for (int i = 0; i < pages; ++i) {
        const std::string content = long_page(i);
        // /Length counts the content alone; the line break before "endstream" is not part of it.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // With four pages the streams are objects 1 to 4, the font is 5, the pages are 6 to 9, the
    // tree is 10 and the catalogue is 11. The page objects refer to the tree before it is added,
    // so its number is worked out in advance.
    const int font = pages + 1, tree = pages + 2 + pages, catalog = tree + 1;
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += " " + std::to_string(font + 1 + i) + " 0 R";
        objects.push_back("<< /Type /Page /Parent " + std::to_string(tree) +
                          " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                          " 0 R /F2 " + std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(i + 1) +
                          " 0 R >>");
    }
    objects.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + " ] >>");
    objects.push_back("<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    // The four bytes above 127 in a comment line are the customary sign that the file holds binary
    // data, so that tools don't treat it as text.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position of the object's "N 0
        // obj" line, which is what the cross-reference table needs.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The count is one more than the number of objects because entry 0, the head of the free list,
    // comes first: 12 entries for 11 objects.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes long: ten digits, a blank, five digits, a
        // blank, the letter, and a two-byte line end made of a blank and a newline. Readers find
        // entries by multiplying, so the blank before the newline must stay.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(catalog) +
           " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // The cut falls inside the content streams: no page object, page tree or catalogue survives.
    const std::size_t cut = out.size() / 2;
    // offsets[font - 1] is where the font object begins, the first one after the streams. If
    // changed contents moved the cut that far, the fixture would no longer be what it promises, so
    // nothing is written and the caller gets false.
    if (cut >= offsets[font - 1]) return false;
    return write_bytes(path, out.substr(0, cut));
}

bool write_ruled_table_pdf(const std::string& path) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    std::string c = text_line("F1", 16, 72, 720, "Price list");
    const char* const cells[4][3] = {
        {"Item", "Count", "Price"}, {"Paper", "500", "4.20"}, {"Toner", "2", "61.00"}, {"Stapler", "1", "12.50"}};
    const double left = 72, top = 700, col = 150, row = 24;
    for (int r = 0; r < 4; ++r) {
        // Text starts 6 points right of the cell's left edge, with its baseline 8 points above the
        // cell's bottom rule. "4.20" (r 1, k 2) lands at x 72 + 300 + 6 = 378 and y 700 - 48 + 8 =
        // 660.
        for (int k = 0; k < 3; ++k) c += text_line("F1", 11, left + k * col + 6, top - (r + 1) * row + 8, cells[r][k]);
    }
    c += "0 0 0 RG 0.8 w\n";
    // Four rows need five horizontal rules, from y 700 down to 604; the loop after it draws four
    // vertical ones for three columns, from x 72 to 522.
    for (int r = 0; r <= 4; ++r) {
        char line[96];
        std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l S\n", left, top - r * row, left + 3 * col,
                      top - r * row);
        c += line;
    }
    for (int k = 0; k <= 3; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l S\n", left + k * col, top, left + k * col,
                      top - 4 * row);
        c += line;
    }
    eng::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// Names are stored unwrapped and the euro sign as UTF-8. The writer below draws the names from its
// own split arrays and reads only columns 1 to 4 here, so a changed name has to be changed in both
// places.
const char* const StreamStatementPage::kBody[StreamStatementPage::kBodyRows][5] = {
    {"Office rent and service charges", "R-1041", "03/01", "$ 2,400.00", "2,208.00 \xE2\x82\xAC"},
    {"Travel", "R-1042", "03/04", "$ 315.50", "290.26 \xE2\x82\xAC"},
    {"Software licences (annual)", "R-1043", "03/09", "$ 1,180.00", "1,085.60 \xE2\x82\xAC"},
    {"Catering", "R-1044", "03/15", "$ 86.20", "79.30 \xE2\x82\xAC"},
    {"Insurance", "R-1045", "03/22", "$ 640.00", "588.80 \xE2\x82\xAC"},
};

bool write_stream_statement_pdf(const std::string& path) {
    eng::PdfBuilder b;
    const int regular = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    const double h = 792;
    // Text whose top lies at `top` (page points, y down); the baseline sits 0.8 size lower.
    const auto at = [&](const char* font, int size, double x, double top, const std::string& text) {
        // At size 10 a top of 150 gives a baseline at 792 - 150 - 8 = 634.
        return text_line(font, size, x, h - top - 0.8 * size, text);
    };
    // Right-aligned Helvetica 10 text ending at `right` (widths of the glyphs used here).
    const auto width_of = [](const std::string& text) {
        double w = 0;
        // The loop variable is unsigned so that the euro byte 0x80 compares equal; as a signed
        // char it would be negative. "$ 315.50" measures 6 * 5.56 + 2 * 2.78 = 38.92, so
        // right-aligned at 460 it starts at 421.08.
        for (unsigned char ch : text) {
            if (ch >= '0' && ch <= '9')
                w += 5.56;
            else if (ch == ',' || ch == '.' || ch == ' ')
                w += 2.78;
            else if (ch == '$')
                w += 5.56;
            else if (ch == 0x80)
                w += 5.56;
            else
                w += 5.56;
        }
        return w;
    };
    std::string c = at("F2", 14, 72, 80, "Statement of accounts, March 2026");
    // Stacked header: two lines 10.7 points apart over columns 2..5.
    const double header_top = 120;
    const char* const header[2][4] = {{"Reference", "Date of", "Amount", "Amount"},
                                      {"number", "booking", "in USD", "in EUR"}};
    // Left edges for columns 2 to 5; the name column has no header. Headers are left-aligned while
    // the amounts below are right-aligned, at 460 and 540, so the two don't share an edge.
    const double header_x[4] = {220, 300, 400, 482};
    for (int line = 0; line < 2; ++line) {
        for (int k = 0; k < 4; ++k) c += at("F1", 10, header_x[k], header_top + 10.7 * line, header[line][k]);
    }
    // Body rows 24 points apart from y 150; wrapped names continue 10 points lower.
    const char* const first_line[5] = {"Office rent and", "Travel", "Software licences", "Catering", "Insurance"};
    // A null entry means the name fits on one line. Where there is a second part, both parts
    // joined by a blank must give the name in StreamStatementPage::kBody.
    const char* const second_line[5] = {"service charges", nullptr, "(annual)", nullptr, nullptr};
    for (int r = 0; r < StreamStatementPage::kBodyRows; ++r) {
        const double top = 150 + 24 * r;
        c += at("F1", 10, 72, top, first_line[r]);
        if (second_line[r]) c += at("F1", 10, 72, top + 10, second_line[r]);
        c += at("F1", 10, 220, top, StreamStatementPage::kBody[r][1]);
        c += at("F1", 10, 300, top, StreamStatementPage::kBody[r][2]);
        const std::string usd = StreamStatementPage::kBody[r][3];
        c += at("F1", 10, 460 - width_of(usd), top, usd);
        std::string eur = StreamStatementPage::kBody[r][4];
        // A standard font is addressed with one byte per glyph, so the three UTF-8 bytes of the
        // sign are replaced by a single one: "290.26" plus blank and sign shrinks from 10 bytes to
        // 8. This relies on each euro text ending in the sign; otherwise digits would be cut off.
        eur = eur.substr(0, eur.size() - 3) + "\x80";  // WinAnsi code of the euro sign
        c += at("F1", 10, 540 - width_of(eur), top, eur);
    }
    // This unqualified kBody is the list of prose sentences, not the table's cell texts. The tops
    // run from 302 to 344, inside kProseBox.
    for (int line = 0; line < 4; ++line) c += at("F1", 10, 72, 302 + 14 * line, kBody[line]);
    eng::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

namespace {

// `n` chars of plain words, ending in a letter.
std::string words(size_t n, size_t seed) {
    static const char* const kWords[] = {"figures", "office", "region", "report", "costs", "order",
                                         "pages",   "note",   "each",   "the",    "and",   "was"};
    std::string out;
    for (size_t k = seed; out.size() < n; ++k) out += std::string(kWords[k % 12]) + " ";
    out.resize(n);
    // The cut can fall right on a blank, which would make the visible line shorter than `n`. With
    // n 8 and seed 0, "figures " becomes "figuresx"; with n 5, "figur" becomes "figux".
    out.back() = 'x';
    return out;
}

}  // namespace

bool write_layout_page_pdf(const std::string& path) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Courier");
    const double h = 792;
    // Baselines sit 8 points below a line's top at 10 points.
    const auto at = [&](int size, double x, double top, const std::string& text) {
        return text_line("F1", size, x, h - top - 0.8 * size, text);
    };
    std::string c = at(9, 72, LayoutPage::kHeaderTop, "Quarnel Annual Report 2026");
    c += at(10, 72, LayoutPage::kTocTop, "Introduction ........ 5");
    c += at(10, 72, LayoutPage::kTocTop + 14, "Methods ............. 9");
    struct Line {
        double x;
        size_t chars;
    };
    // At 6 points per char a full line ends at 72 + 70 * 6 = 492, and the indented one at 150 + 57
    // * 6 = 492 as well, so only the short lines break the right margin. The grouping has to match
    // LayoutPage::kParagraphLines.
    const Line body[] = {{72, 70},  {72, 70}, {72, 30},   // paragraph 1: ends short
                         {72, 70},  {72, 70},             // paragraph 2: full lines
                         {150, 57}, {72, 70}, {72, 20}};  // paragraph 3: indented start
    double top = LayoutPage::kBodyTop;
    size_t seed = 0;
    for (const Line& l : body) {
        // A new seed per line makes each line start with a different word.
        c += at(10, l.x, top, words(l.chars, seed++));
        top += 14;
    }
    c += at(10, 72, LayoutPage::kFooterTop, "Confidential");
    c += at(10, 300, LayoutPage::kFooterTop, "3");
    eng::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

bool write_merged_header_table_pdf(const std::string& path) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    // Page y grows upwards: the table's top edge at 792 - 120 = 672.
    const double left = kMergedTableBox[0], top = 792 - kMergedTableBox[1], col = 150, row = 24;
    std::string c = text_line("F1", 12, left, top + 14, "Table 1: Office supplies");
    // The null entry is the slot swallowed by the merged header cell. Its text starts in the
    // second column like an ordinary cell, at x 72 + 150 + 6 = 228.
    const char* const cells[4][3] = {{"Item", "Stock and price", nullptr},
                                     {"Paper", "500", "4.20"},
                                     {"Toner", "2", "61.00"},
                                     {"Stapler", "1", "12.50"}};
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) {
            // Skipping null is required: a std::string cannot be built from a null pointer.
            if (cells[r][k]) c += text_line("F1", 11, left + k * col + 6, top - (r + 1) * row + 8, cells[r][k]);
        }
    }
    c += "0 0 0 RG 0.8 w\n";
    auto segment = [&c](double x0, double y0, double x1, double y1) {
        char line[96];
        std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l S\n", x0, y0, x1, y1);
        c += line;
    };
    // Horizontal rules cross all three columns, the one under the header included. The table ends
    // at x 72 + 450 = 522 and y 672 - 96 = 576, which is 216 from the top, as kMergedTableBox
    // says.
    for (int r = 0; r <= 4; ++r) segment(left, top - r * row, left + 3 * col, top - r * row);
    segment(left, top, left, top - 4 * row);
    segment(left + col, top, left + col, top - 4 * row);
    // The rule between the second and third columns stops under the merged header.
    segment(left + 2 * col, top - row, left + 2 * col, top - 4 * row);
    segment(left + 3 * col, top, left + 3 * col, top - 4 * row);
    eng::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// `columns` is meant to be 0, 1 or 2: any column after the first is placed at x 320, so a third
// would be printed over the second.
bool write_columns_pdf(const std::string& path, int columns, bool title) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Courier");
    const double h = 792;
    const auto at = [&](double x, double top, const std::string& text) {
        return text_line("F1", 10, x, h - top - 8, text);
    };
    std::string c;
    // "T " and 74 chars make 76, which at 6 points each reach from x 72 to 528, across both
    // columns.
    if (title) c += at(72, 70, "T " + words(74, 3));
    for (int col = 0; col < columns; ++col) {
        for (int line = 0; line < 10; ++line) {
            // Ten lines keep the line number at one digit, so the prefix is 3 chars and the filler
            // 32, giving 35 chars or 210 points per line.
            const std::string head = std::string(1, static_cast<char>('A' + col)) + std::to_string(line) + " ";
            c += at(col == 0 ? 72 : 320, 120 + 14 * line, head + words(35 - head.size(), line + col));
        }
    }
    eng::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

namespace {

// Each row is left, top, right, bottom in page points with y down. Rows of the two columns are
// mixed, and a left edge below 290 marks the left column. Within a column the rows go from top to
// bottom; keep that order, because lines are numbered in the order they are read.
const float kColumnPageBlocks[][4] = {
    {74, 125, 142, 138},  {74, 161, 179, 171},  {306, 162, 490, 172}, {74, 181, 274, 236},  {317, 174, 475, 184},
    {317, 186, 457, 195}, {297, 202, 345, 211}, {306, 218, 486, 227}, {317, 230, 334, 239}, {74, 241, 274, 262},
    {306, 244, 479, 252}, {74, 265, 274, 308},  {297, 269, 384, 279}, {297, 288, 365, 295}, {306, 304, 488, 311},
    {317, 316, 419, 325}, {74, 328, 142, 337},  {297, 332, 337, 341}, {74, 349, 274, 405},  {306, 348, 486, 357},
    {318, 360, 421, 369}, {297, 386, 384, 396}, {297, 404, 365, 412}, {74, 411, 101, 415},  {306, 420, 488, 429},
    {74, 436, 154, 445},  {317, 432, 495, 454}, {74, 456, 258, 464},  {317, 456, 486, 466}, {84, 468, 146, 477},
    {297, 472, 345, 481}, {306, 488, 497, 497}, {74, 496, 117, 507},  {306, 502, 480, 511}, {74, 516, 160, 526},
    {306, 516, 468, 525}, {74, 535, 129, 544},  {297, 532, 345, 541}, {94, 551, 239, 561},  {306, 548, 464, 557},
    {317, 560, 386, 567}, {94, 566, 129, 571},  {83, 578, 242, 587},  {94, 590, 266, 611},  {297, 586, 384, 595},
    {297, 604, 365, 612}, {83, 616, 268, 636},  {306, 620, 485, 629}, {317, 632, 493, 654}, {74, 654, 160, 664},
    {306, 658, 493, 667}, {74, 674, 142, 681},  {317, 670, 442, 679}, {83, 690, 274, 699},  {297, 686, 345, 695},
    {94, 702, 224, 724},  {306, 702, 487, 711}, {317, 714, 451, 723}};

}  // namespace

// Any `column` other than 'L' counts the right column. The column test and the line formula are
// the same as in write_column_paragraphs_pdf and must change together, or the count no longer
// matches the page.
int column_page_line_count(char column) {
    int n = 0;
    for (const auto& r : kColumnPageBlocks) {
        if ((r[0] < 290) != (column == 'L')) continue;
        // Lines are 11 points apart and the last needs less, hence the added 4. A block 55 points
        // high gives 59 / 11, cut to 5 lines; one only 4 points high gives 0 and is raised to 1.
        n += std::max(1, static_cast<int>((r[3] - r[1] + 4) / 11));
    }
    return n;
}

bool write_column_paragraphs_pdf(const std::string& path) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Courier");
    const double h = 792;
    const auto at = [&](double x, double top, const std::string& text) {
        return text_line("F1", 8, x, h - top - 6, text);
    };
    // The running head: its page number stands right of the right column's first line.
    std::string c = at(74, 93, "Quarnel field notes") + at(489, 93, "59");
    int count[2] = {0, 0};
    for (const auto& r : kColumnPageBlocks) {
        const int col = r[0] < 290 ? 0 : 1;
        const int lines = std::max(1, static_cast<int>((r[3] - r[1] + 4) / 11));
        // Courier at 8 points is 4.8 points wide per char, so a block 68 points wide holds 14
        // chars. The minimum of 6 leaves at least 2 chars for words() after the 4-char prefix,
        // even in the narrowest block.
        const auto chars = static_cast<size_t>(std::max(6.0f, (r[2] - r[0]) / 4.8f));
        for (int i = 0; i < lines; ++i) {
            char head[8];
            // The counter belongs to the column and runs on across blocks. It is advanced here, so
            // the seed on the next line is already one higher than the printed number.
            std::snprintf(head, sizeof head, "%c%02d ", col == 0 ? 'L' : 'R', count[col]++);
            c += at(r[0], r[1] + 11.0 * i, head + words(chars - 4, static_cast<size_t>(count[col])));
        }
    }
    eng::PdfBuilder::PageSpec p;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

bool write_long_pdf(const std::string& path, int pages) { return write_text_pages(path, pages, "", long_page); }

// The inner node holds two pages but states a count of 8, so a reader that trusts counts expects
// page index 2 inside it. The third page is a sibling of that node. The page object numbers must
// be known first, which is why the pages are added before the node and the override.
bool write_lost_page_pdf(const std::string& path) {
    eng::PdfBuilder b;
    std::vector<int> pages;
    // Three different sizes let a page be recognised by its dimensions alone.
    for (const auto& [w, h] : {std::pair{200, 100}, std::pair{150, 120}, std::pair{90, 300}}) {
        eng::PdfBuilder::PageSpec p;
        p.width = w;
        p.height = h;
        p.content = "0.392 g 0 0 " + std::to_string(w / 2) + " 10 re f 0 g 10 20 40 10 re f";
        pages.push_back(b.add_page(p));
    }
    const int node = b.add_object("<< /Type /Pages /Kids [" + std::to_string(pages[0]) + " 0 R " +
                                  std::to_string(pages[1]) + " 0 R] /Count 8 >>");
    b.set_pages_kids_override("[" + std::to_string(node) + " 0 R " + std::to_string(pages[2]) + " 0 R]");
    return b.write(path);
}

cv::Mat draw_letter_page(int width, int height) {
    cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
    // Only the width sets the scale; the height sets the canvas and where the body text must stop.
    // At width 620 the unit is about 0.5 and the left margin becomes 74 pixels.
    const double unit = width / 1241.0;  // drawn for a 150 dpi page, scaled to the size asked
    const int left = static_cast<int>(150 * unit);
    int y = static_cast<int>(220 * unit);
    // `y` is captured by reference, so each call draws at the current position and the caller
    // moves it on. The thickness is kept at 1 or more, because 2 * 0.4996 would be cut to 0 at
    // half size.
    const auto put = [&](const std::string& text, double scale, int thickness) {
        cv::putText(page, text, cv::Point(left, y), cv::FONT_HERSHEY_SIMPLEX, scale * unit, cv::Scalar(20),
                    std::max(1, static_cast<int>(thickness * unit)), cv::LINE_AA);
    };
    put("Dear Customer,", 1.3, 3);
    y += static_cast<int>(90 * unit);
    // At full scan size the lines start at y 310 and the 24th is at 1506, below the limit of 1554,
    // so all are drawn. On a flatter page the limit stops the text earlier and leaves room for the
    // closing line.
    for (int line = 0; line < 24 && y < height - 200 * unit; ++line) {
        put(kBody[line % 4], 0.75, 2);
        y += static_cast<int>(52 * unit);
    }
    y += static_cast<int>(40 * unit);
    put("Yours sincerely,", 1.0, 2);
    return page;
}

bool write_scan_png(const std::string& path) {
    cv::Mat colour;
    // The three channels carry equal values: the picture looks grey but is stored as colour.
    cv::cvtColor(draw_letter_page(kScanWidth, kScanHeight), colour, cv::COLOR_GRAY2BGR);
    return write_picture(path, colour);
}

bool write_photo_jpg(const std::string& path) {
    cv::Mat page = draw_letter_page(kPhotoWidth, kPhotoHeight);
    // Light falling from the top left: the paper darkens towards the bottom right.
    cv::Mat light(page.size(), CV_8UC1);
    // The amount to subtract grows along the diagonal from 0 to 59, so white paper goes from 255
    // down to 196.
    for (int r = 0; r < light.rows; ++r) {
        for (int k = 0; k < light.cols; ++k)
            light.at<std::uint8_t>(r, k) = static_cast<std::uint8_t>(60.0 * (r + k) / (light.rows + light.cols));
    }
    // cv::subtract clamps at 0. Plain byte arithmetic would wrap the dark text (20 minus up to 59)
    // round to nearly white.
    cv::subtract(page, light, page);
    return write_picture(path, page);  // one channel: a greyscale JPEG
}

// The JPEG bytes go into the file as they are, with DCTDecode left to the reader. The dictionary
// declares DeviceGray, so a picture with more than one channel is refused rather than described
// wrongly.
bool write_picture_pdf(const std::string& path, const cv::Mat& grey) {
    std::vector<std::uint8_t> jpeg;
    try {
        if (grey.empty() || grey.channels() != 1 || !cv::imencode(".jpg", grey, jpeg)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    eng::PdfBuilder b;
    const int image =
        b.add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(grey.cols) + " /Height " +
                         std::to_string(grey.rows) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                     std::string(jpeg.begin(), jpeg.end()));
    eng::PdfBuilder::PageSpec p;
    // An image fills the unit square, so the matrix stretches it to 612 x 792 whatever its own
    // proportions are.
    p.content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
    p.resources = "<< /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// The letter is drawn before write_picture_pdf is entered, outside that function's own handler, so
// drawing errors are caught here.
bool write_scanned_pdf(const std::string& path) {
    try {
        return write_picture_pdf(path, draw_letter_page(kScanWidth / 2, kScanHeight / 2));
    } catch (const cv::Exception&) {
        return false;
    }
}

// One image object serves both the title bar and the stray copy; only the matrices differ. Paint
// order matters: the canvas would hide the bar if it came later, and the bar would hide the title.
bool write_slide_pdf(const std::string& path) {
    // The bar: 8 x 2 pixels of dark blue shades, stretched over the top of the page.
    std::string bar;
    // Raw RGB rows, top row first, 24 bytes each and 48 in all, matching the width, height and bit
    // depth in the stream's dictionary. Shades run from (30, 40, 110) to (58, 42, 131).
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            bar += static_cast<char>(30 + 4 * x);
            bar += static_cast<char>(40 + 2 * y);
            bar += static_cast<char>(110 + 3 * x);
        }
    }
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    const int image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", bar);
    const double h = SlidePage::kHeight;
    const double bar_height = SlidePage::kBarBox[3];
    char place[160];
    std::snprintf(place, sizeof place, "q %.2f 0 0 %.2f 0 %.2f cm /Im1 Do Q\n", double{SlidePage::kWidth}, bar_height,
                  h - bar_height);
    // The slide's canvas is painted first, as presentation makers do.
    std::string c = "1 1 1 rg 0 0 363 272 re f\n";
    c += place;
    // The fill colour carries over from one text object to the next, so it is set back to black
    // after the white title; the body lines would otherwise vanish on the white canvas. The
    // title's baseline at 252 lies inside the bar, which covers 242 to 272.
    c += "1 1 1 rg\n" + text_line("F2", 14, 12, h - 20, SlidePage::kTitle) + "0 0 0 rg\n";
    c += text_line("F1", 11, 24, h - 80, SlidePage::kBody[0]);
    c += text_line("F1", 11, 24, h - 100, SlidePage::kBody[1]);
    // The stray copy: from inside the page to far beyond its right edge.
    c += "q 2000 0 0 20 300 60 cm /Im1 Do Q\n";
    eng::PdfBuilder::PageSpec p;
    p.width = SlidePage::kWidth;
    p.height = SlidePage::kHeight;
    p.content = c;
    p.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R /F2 " + std::to_string(bold) +
                  " 0 R >> /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>";
    b.add_page(p);
    return b.write(path);
}

// Stops at the first writer that fails, leaving the files written before it in place. An error in
// creating the directory is not reported on its own: it shows up as false when the first file
// can't be written.
bool write_all(const std::string& dir) {
    const std::filesystem::path d(dir);
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return write_headings_pdf((d / kHeadingsFile).string()) &&
           write_headings_pdf((d / kLockedFile).string(), kUserPassword) &&
           write_truncated_pdf((d / kTruncatedFile).string()) && write_long_pdf((d / kLongFile).string(), 80) &&
           write_scan_png((d / kScanFile).string()) && write_photo_jpg((d / kPhotoFile).string()) &&
           write_scanned_pdf((d / kScannedPdfFile).string()) && write_lost_page_pdf((d / kLostPageFile).string()) &&
           write_layout_page_pdf((d / kLayoutPageFile).string()) &&
           write_stream_statement_pdf((d / kStreamStatementFile).string()) &&
           write_slide_pdf((d / kSlideFile).string());
}

}  // namespace qel_fixtures
