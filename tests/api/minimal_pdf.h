/* Writes small valid PDF files for the tests: n pages of a given size, each showing one line of
 * text in a standard font. Plain C so that both the C host and the C++ tests can use it. */
#ifndef QEL_TEST_MINIMAL_PDF_H
#define QEL_TEST_MINIMAL_PDF_H

#include <stdio.h>
#include <string.h>

/* Returns 0 on success. At most 64 pages; `extra` (may be NULL) is painted on every page after
 * the text line, in page space (origin bottom left). */
static inline int qel_write_pdf_with_content(const char* path, int pages, double width, double height,
                                             const char* extra) {
    long offsets[3 + 2 * 64 + 1];
    int obj = 0;
    int i;
    FILE* f;
    if (pages < 0 || pages > 64) return -1;
    f = fopen(path, "wb");
    if (!f) return -1;
    fputs("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", f);
    /* 1: catalog, 2: pages, 3: font, then per page: page object and content stream. */
    offsets[++obj] = ftell(f);
    fputs("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n", f);
    offsets[++obj] = ftell(f);
    fprintf(f, "2 0 obj\n<< /Type /Pages /Count %d /Kids [", pages);
    for (i = 0; i < pages; ++i) fprintf(f, " %d 0 R", 4 + 2 * i);
    fputs(" ] >>\nendobj\n", f);
    offsets[++obj] = ftell(f);
    fputs("3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n", f);
    for (i = 0; i < pages; ++i) {
        char content[1024];
        int len = snprintf(content, sizeof content, "BT /F1 12 Tf 72 %.0f Td (Page %d of the test file) Tj ET\n%s\n",
                           height - 72.0, i + 1, extra ? extra : "");
        if (len < 0 || len >= (int)sizeof content) {
            fclose(f);
            return -1;
        }
        offsets[++obj] = ftell(f);
        fprintf(f,
                "%d 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] "
                "/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>\nendobj\n",
                obj, width, height, obj + 1);
        offsets[++obj] = ftell(f);
        fprintf(f, "%d 0 obj\n<< /Length %d >>\nstream\n%sendstream\nendobj\n", obj, len, content);
    }
    {
        long xref = ftell(f);
        fprintf(f, "xref\n0 %d\n0000000000 65535 f \n", obj + 1);
        for (i = 1; i <= obj; ++i) fprintf(f, "%010ld 00000 n \n", offsets[i]);
        fprintf(f, "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", obj + 1, xref);
    }
    return fclose(f) == 0 ? 0 : -1;
}

/* n pages of one line of text each. */
static inline int qel_write_minimal_pdf(const char* path, int pages, double width, double height) {
    return qel_write_pdf_with_content(path, pages, width, height, NULL);
}

#endif
