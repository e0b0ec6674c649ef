// Writes a small multi-page sample document: headings, paragraphs, a numbered list, a ruled table,
// a drawing and a second page in landscape. The main job converts it into every available format.
#include <hpdf.h>

#include <cstdio>
#include <string>

namespace {

// Only prints and returns: it neither exits nor throws, so the drawing code carries on after an
// error and main takes its exit code from the status of the save.
void on_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void*) {
    std::fprintf(stderr, "make_sample_pdf: libharu error %04X (detail %u)\n", static_cast<unsigned>(error_no),
                 static_cast<unsigned>(detail_no));
}

// Puts one string in its own text object, with x and y giving the start of its baseline in points
// from the bottom left corner. No path may be open on the page when this is called.
void text_at(HPDF_Page page, HPDF_Font font, float size, float x, float y, const char* text) {
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_TextOut(page, x, y, text);
    HPDF_Page_EndText(page);
}

// Draws lines as given, without wrapping, so the caller breaks the text to fit. It moves the
// caller's y down by 15 per line plus a gap of 8: three lines take 53 points.
void paragraph(HPDF_Page page, HPDF_Font font, float x, float& y, const char* const* lines, int count) {
    for (int i = 0; i < count; ++i) {
        text_at(page, font, 11, x, y, lines[i]);
        y -= 15;
    }
    y -= 8;
}

void first_page(HPDF_Doc pdf, HPDF_Font regular, HPDF_Font bold) {
    HPDF_Page page = HPDF_AddPage(pdf);
    // The size has to be set before the height is read, because every position below is derived
    // from it.
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    const float left = 72;
    float y = HPDF_Page_GetHeight(page) - 90;
    text_at(page, bold, 20, left, y, "Quarterly Report");
    y -= 34;
    text_at(page, bold, 14, left, y, "1. Summary");
    y -= 22;
    const char* const intro[] = {
        "This sample document is produced by the build so that the example host has something to",
        "convert. It holds headings, paragraphs, a numbered list, a ruled table and a drawing, the",
        "kinds of content the converters are expected to keep.",
    };
    paragraph(page, regular, left, y, intro, 3);
    const char* const items[] = {
        "1.  Revenue grew in every region.",
        "2.  Costs stayed within the plan.",
        "3.  Two new offices were opened.",
    };
    paragraph(page, regular, left + 18, y, items, 3);

    text_at(page, bold, 14, left, y, "2. Figures");
    y -= 20;
    const char* const cells[4][3] = {
        {"Region", "Revenue", "Growth"},
        {"North", "1,250", "4.1%"},
        {"South", "980", "2.7%"},
        {"West", "1,410", "6.3%"},
    };
    const float col_w = 140, row_h = 20;
    // Kept fixed while rules and cells are placed by row index; y moves on only after the table.
    const float table_top = y;
    HPDF_Page_SetLineWidth(page, 0.8f);
    // Four rows need five horizontal rules and three columns need four vertical ones, hence <= in
    // both loops.
    for (int r = 0; r <= 4; ++r) {
        HPDF_Page_MoveTo(page, left, table_top - r * row_h);
        HPDF_Page_LineTo(page, left + 3 * col_w, table_top - r * row_h);
    }
    for (int c = 0; c <= 3; ++c) {
        HPDF_Page_MoveTo(page, left + c * col_w, table_top);
        HPDF_Page_LineTo(page, left + c * col_w, table_top - 4 * row_h);
    }
    // One stroke paints all the rules gathered so far and closes the path, which must happen
    // before the cell text begins.
    HPDF_Page_Stroke(page);
    // Row 0 is the bold header. Each baseline is 14 below the top of its row, 6 above the lower
    // rule; row 1, column 2 starts at x = 72 + 280 + 6 = 358.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            text_at(page, r == 0 ? bold : regular, 11, left + c * col_w + 6, table_top - r * row_h - 14, cells[r][c]);
    y = table_top - 4 * row_h - 30;

    // A small bar chart as vector drawing.
    const float base = y - 110;
    // Heights are literal points, not computed from the table. They must stay under 110, the
    // distance from y to the base line.
    const float heights[] = {60, 45, 85};
    const float colors[][3] = {{0.20f, 0.40f, 0.80f}, {0.85f, 0.45f, 0.15f}, {0.25f, 0.65f, 0.30f}};
    for (int i = 0; i < 3; ++i) {
        // Colour is set before the rectangle opens a path, and each bar is filled separately to
        // get its own colour.
        HPDF_Page_SetRGBFill(page, colors[i][0], colors[i][1], colors[i][2]);
        HPDF_Page_Rectangle(page, left + 20 + i * 60, base, 40, heights[i]);
        HPDF_Page_Fill(page);
    }
    // Text is painted with the fill colour, so without this the caption and page number would take
    // the last bar's green.
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    text_at(page, regular, 9, left, base - 16, "Figure 1: revenue by region.");
    text_at(page, regular, 9, HPDF_Page_GetWidth(page) / 2 - 4, 40, "1");
}

void second_page(HPDF_Doc pdf, HPDF_Font regular, HPDF_Font bold) {
    HPDF_Page page = HPDF_AddPage(pdf);
    // Landscape swaps the sides: the height read below is about 595 points and the width about
    // 842.
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_LANDSCAPE);
    const float left = 72;
    float y = HPDF_Page_GetHeight(page) - 80;
    text_at(page, bold, 14, left, y, "3. Outlook");
    y -= 22;
    const char* const lines[] = {
        "The second page is in landscape. Its text runs across the wider page, and a short bulleted",
        "list follows:",
    };
    paragraph(page, regular, left, y, lines, 2);
    const char* const bullets[] = {"-  expand the western office;", "-  review supplier contracts."};
    paragraph(page, regular, left + 18, y, bullets, 2);
    text_at(page, regular, 9, HPDF_Page_GetWidth(page) / 2 - 4, 40, "2");
}

void third_page(HPDF_Doc pdf, HPDF_Font regular, HPDF_Font bold) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
    const float left = 72;
    float y = HPDF_Page_GetHeight(page) - 80;
    text_at(page, bold, 14, left, y, "4. Appendix");
    y -= 22;
    const char* const lines[] = {
        "A closing page on US Letter paper, so that one document holds three page sizes.",
    };
    paragraph(page, regular, left, y, lines, 1);
    text_at(page, regular, 9, HPDF_Page_GetWidth(page) / 2 - 4, 40, "3");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_pdf <output.pdf>\n");
        return 2;
    }
    HPDF_Doc pdf = HPDF_New(on_error, nullptr);
    if (!pdf) return 1;
    // Set before any page is added, since libharu applies it to pages as they are created.
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    HPDF_Font regular = HPDF_GetFont(pdf, "Helvetica", nullptr);
    HPDF_Font bold = HPDF_GetFont(pdf, "Helvetica-Bold", nullptr);
    // Call order is page order, and each function writes its own page number as a literal.
    first_page(pdf, regular, bold);
    second_page(pdf, regular, bold);
    third_page(pdf, regular, bold);
    // The status is saved so that the document, which owns the pages and fonts, is freed on both
    // outcomes.
    const HPDF_STATUS status = HPDF_SaveToFile(pdf, argv[1]);
    HPDF_Free(pdf);
    if (status != HPDF_OK) {
        std::fprintf(stderr, "make_sample_pdf: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
