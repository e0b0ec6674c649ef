/*
 * Quarnel Conversion SDK - public C interface.
 *
 * The library converts PDF files (optionally protected by a user password) and page images into
 * Word, Excel, PowerPoint, HTML, Markdown, image files, RTF, plain text, JSON, searchable PDF and
 * OFD. Every function has C linkage; results are integer codes, 0 for success (QELPDF_Result).
 *
 * Typical use:
 *   QELPDF_Initialize(NULL);
 *   CConvertOptions options;  QELPDF_InitConvertOptions(&options);  ... set fields ...
 *   int rc = QELPDF_StartPDFToWord("in.pdf", "", "out.docx", options, &callback);
 *   QELPDF_Release();
 *
 * One conversion runs on the calling thread from start to end; several conversions may run at once
 * on different threads. No exception ever leaves these functions.
 */
#ifndef QUARNEL_CONVERSION_SDK_H
#define QUARNEL_CONVERSION_SDK_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define QELPDF_API __attribute__((visibility("default")))
#else
#define QELPDF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version text written by QELPDF_GetVersion (at least QELPDF_VERSION_BUFFER_SIZE bytes). */
#define QELPDF_VERSION_TEXT "1.2.0"
#define QELPDF_VERSION_BUFFER_SIZE 6

/* Result codes: every conversion function answers one of these, whatever the format. */
typedef enum QELPDF_Result {
    QELPDF_OK = 0,                     /* success */
    QELPDF_ERR_CANCELLED = 1,          /* the cancel callback answered true; nothing is kept */
    QELPDF_ERR_EMPTY_IMAGE = 2,        /* image input whose raster holds no pixels; image output:
                                          a page drawing without pixels */
    QELPDF_ERR_NOTHING_TO_CONVERT = 4, /* PDF that cannot be opened (missing, a folder, not a PDF,
                                          damaged past reading, wrong password) or has no pages,
                                          no selected page that can be read (image output: or
                                          drawn), missing input path */
    QELPDF_ERR_OUT_OF_MEMORY = 7,
    QELPDF_ERR_NOT_WRITTEN = 8,       /* the output could not be written (a missing, read-only or
                                         full folder, a file that cannot be made), or the output
                                         format is not available in this build; nothing is left
                                         behind */
    QELPDF_ERR_PAGE_LIMIT = 12,       /* the output is written, but a page was left out (it cannot
                                         be read: a damaged page object) or cut short (it passed
                                         its work or size limits: paths, glyphs, objects or
                                         interpretation work) and what lay past them was left
                                         out; the log names each such page */
    QELPDF_ERR_MODEL_PATH = 29,       /* QELPDF_SetVistrelModel: no vision model could be loaded */
    QELPDF_ERR_MODEL_NOT_LOADED = 41, /* vision functions: model not loaded */
    QELPDF_ERR_FONTS_OR_PATHS = 60,   /* font resolution or a format's path handling failed;
                                         vision functions: the model is busy */
    QELPDF_ERR_INVALID_ARGUMENT = 80, /* vision functions: invalid argument; conversion
                                         functions: page_ranges malformed or naming a page the
                                         input does not have (see page_ranges) */
    QELPDF_ERR_OCR_MODEL = 82,        /* vision functions: model directory unreadable or OCR
                                         model not creatable */
    QELPDF_ERR_ANALYSIS_IMAGE = 86,   /* the page analysis image could not be prepared */
    QELPDF_ERR_DEWARP_RESULT = 89,    /* vision functions: unusable dewarp result */
    QELPDF_ERR_EXCEPTION = 100        /* any other failure (a null password or output path too) */
} QELPDF_Result;

/* Output image file type (CConvertOptions.image_type); any other value gives ".jpg". */
typedef enum QELPDF_ImageType {
    QELPDF_IMAGE_JPG = 0,
    QELPDF_IMAGE_JPEG = 1,
    QELPDF_IMAGE_JP2 = 2,
    QELPDF_IMAGE_PNG = 3,
    QELPDF_IMAGE_BMP = 4,
    QELPDF_IMAGE_TIFF = 5,
    QELPDF_IMAGE_TGA = 6,
    QELPDF_IMAGE_GIF = 7,
    QELPDF_IMAGE_WEBP = 8
} QELPDF_ImageType;

#define QELPDF_MAX_OCR_LANGUAGES 32
#define QELPDF_TEXT_FIELD_SIZE 256

/*
 * Options of one conversion, passed by value (576 bytes; the numbers below are byte offsets). The
 * library relies on no defaults: every field is read, so start from QELPDF_InitConvertOptions (or
 * zero the record) and set what you need. Text fields are NUL-terminated; a text of 256 bytes or
 * more is cut to 255. Some formats override fields, as noted: the record you pass is not changed.
 */
typedef struct CConvertOptions {
    /*  0: layout regions (titles, paragraphs, figures, tables) come from the vision model, or from
           the host's ai_layout callback when both of its functions are set, instead of the
           library's own rules. Ignored by searchable PDF. */
    bool enable_ai_layout;
    /*  1: table structure (rows, columns, merged cells) comes from the vision model, or from the
           host's ai_table callback, instead of the library's own ruling analysis. Ignored by
           searchable PDF. */
    bool enable_ai_table;
    /*  2: pictures of the page go into the output, and vector drawings are offered to the format
           (kept as drawings or turned into pictures). Off: text and tables only. With it JSON
           output becomes a ".zip" package holding the pictures. Forced on for OFD. */
    bool include_images;
    /*  3: page-picture mode. The page's vector drawings are flattened into pictures; searchable
           PDF (with keep_source_pages and include_images) draws each page as one full-page
           picture under its text; with OCR and include_images (and without keep_source_pages)
           the page picture, with the recognised text erased from it, becomes a picture of the
           page; with OCR, Word output keeps header, footer and page-number text in the body.
           Forced on for OFD; ignored by Excel, Markdown, plain text and JSON. */
    bool layout_flag_3;
    /*  4: JSON writes each table as an HTML fragment with its cells in the "detail" list instead
           of inline cell text; RTF receives the flag as well. */
    bool table_detail_flag;
    /*  5: annotations (comments, highlights, stamps, form fields) go into the output. */
    bool include_annotations;
    /*  6: Excel visual route: with excel_flag_7 clear and excel_mode 1 or 2, each sheet also
           reproduces the page's drawings and pictures. Ignored when excel_mode is 0. */
    bool excel_flag_6;
    /*  7: Excel comma-separated output: with excel_mode 2 the tables are written as ".csv" text;
           with another excel_mode the workbooks go into a folder (see excel_flag_13). */
    bool excel_flag_7;
    /*  8: read text by OCR (which pages: ocr_mode; languages: ocr_languages). Needs a vision
           model (QELPDF_SetVistrelModel) or the host's ai_ocr callback. */
    bool enable_ocr;
    /*  9: searchable PDF keeps the source pages as they are and lays an invisible text layer of
           the recognised text over them, instead of rebuilding the pages. Takes effect only with
           layout_flag_3; forced on for OFD; ignored by the other formats. */
    bool keep_source_pages;
    /* 10: plain text writes the cells of one table row on one line, two blanks apart; off: one
           cell per line. */
    bool txt_table_flag;
    /* 11: image output draws thin vector lines thicker so they survive the scale. */
    bool thicken_lines;
    /* 12: formula regions found by the layout analysis become pictures instead of text. */
    bool formula_as_image;
    /* 13: Excel with excel_flag_7 and an excel_mode other than 2: the workbooks go into a new
           folder named after the input (numbered when taken), and a cancelled run removes the
           files and folders it created there. */
    bool excel_flag_13;
    /* 14: one output file per page ("name.ext", "name(1).ext", ...) instead of one file. */
    bool split_pages;
    /* byte 15: padding */
    /* 16: number of entries at ocr_languages; at most 32 are used, 0 means English. */
    int32_t ocr_language_count;
    /* 20: image output: pixels per point (1 gives 72 dots per inch, 2 gives 144); above 0. */
    float image_scale;
    /* 24: 0 fixed layout (each block at its place on the page), 1 flowing layout (paragraphs in
           reading order). */
    int32_t page_layout_mode;
    /* 28: Excel: 0 one sheet per table, 1 one sheet per page, 2 one sheet for the document; the
           sheet names follow it. */
    int32_t excel_mode;
    /* 32: HTML: 1 adds a navigation page, 2 splits the document into one file per page, 3 does
           both; any other value neither. */
    int32_t html_output_mode;
    /* 36: with enable_ocr: 3 reads every page by OCR; any other non-zero value only the pages
           that are a picture (scans). 0 and 2 also let OCR supply the text of glyphs that carry
           no character codes. */
    int32_t ocr_mode;
    /* 40: image output: 0 colour, 1 grey, any other value black and white. */
    int32_t image_color_mode;
    /* 44: image output file type, QELPDF_ImageType. */
    int32_t image_type;
    /*  48: preferred font family name for the output text; used by Word, Excel, PowerPoint,
            searchable PDF and OFD, ignored by the other formats. Empty: the fonts of the
            document. */
    char preferred_font_name[QELPDF_TEXT_FIELD_SIZE];
    /* 304: pages to convert, counted from 1: items separated by commas, each a page "N", a range
            "A-B" or an open range "A-" to the last page, e.g. "1,3-5" or "2-"; blanks around
            numbers, dashes and commas are allowed. Pages come out in the order given. Empty
            selects all pages. A malformed text, page 0, a backwards range or a page past the
            last one is refused with QELPDF_ERR_INVALID_ARGUMENT; a range whose end lies past the
            last page stops there. */
    char page_ranges[QELPDF_TEXT_FIELD_SIZE];
    /* 560: ocr_language_count values of _COCRLanguage (see below); may be NULL when the count
            is 0. */
    const int32_t* ocr_languages;
    /* 568: OCR: find the page's orientation and turn the page upright before reading it. */
    bool auto_orientation;
    /* 569: OCR: flatten a photographed (curved) page before reading it. */
    bool dewarp;
    /* bytes 570-575: padding */
} CConvertOptions;

/*
 * Fills `options` with the values a host usually wants: images and annotations included, image
 * output as PNG at 2 pixels per point in colour, fixed layout, OCR off (ocr_mode 1 for when it is
 * switched on), every page, everything else off or empty. Does nothing when `options` is NULL.
 */
QELPDF_API void QELPDF_InitConvertOptions(CConvertOptions* options);

/*
 * Host callbacks. Every word may be NULL, and so may the record pointer. The library writes
 * `context` (the running conversion) while a conversion call runs and resets it to NULL before the
 * call returns, so the record must stay valid for the whole call. A request/result pair is used
 * only when both of its functions are set; a request gets the path of a PNG page image and answers
 * whether a result is ready, the result function then returns JSON text that is read at once.
 */
typedef struct CConvertCallback {
    void* context;
    bool (*cancel)(void);
    void (*progress)(int done, int total);
    bool (*ai_ocr)(const char* image_path);
    bool (*ai_layout)(const char* image_path);
    bool (*ai_table)(const char* image_path);
    const char* (*ai_ocr_result)(void);
    const char* (*ai_layout_result)(void);
    const char* (*ai_table_result)(void);
} CConvertCallback;

/*
 * What a conversion is doing. The progress function above counts pages read; after the last page
 * is read a long document can spend minutes laying out its pages and writing, packing and moving
 * its output into place. A status function hears those steps while they run. Each report is a
 * phase, and `done` of `total` units of it (`total` 0: the phase has no count):
 */
typedef enum QELPDF_Phase {
    QELPDF_PHASE_READING_PAGES = 1,    /* pages read: done of total selected pages */
    QELPDF_PHASE_LAYING_OUT = 2,       /* pages laid out: done of total */
    QELPDF_PHASE_WRITING_PAGES = 3,    /* pages (or page files) written: done of total */
    QELPDF_PHASE_WRITING_PICTURES = 4, /* pictures written: done of total */
    QELPDF_PHASE_WRITING_DOCUMENT = 5, /* the document's text and parts: done of total parts, or
                                          total 0 */
    QELPDF_PHASE_PACKING = 6,          /* the package compressed: done of total 100 (percent) */
    QELPDF_PHASE_DONE = 7              /* the output is in place: done and total 0 */
} QELPDF_Phase;

/*
 * A status function: `user_data` as given to QELPDF_SetStatusCallback, `phase` a QELPDF_Phase
 * value (a host should ignore values it does not know: later versions may add phases), `done` and
 * `total` as above. It is called on the thread that runs the conversion, between steps of the
 * work, and should return quickly; the conversion waits for it. It may call nothing of this
 * library but QELPDF_GetPhaseName. To stop the conversion, let the cancel function answer true:
 * it is asked during these phases as well, until the output is in place.
 *
 * The phases come in the order of their numbers (a format skips those it has no use for) and
 * each phase's count rises; a rare second attempt at writing an output starts its writing
 * phases again. With split_pages QELPDF_PHASE_WRITING_PAGES counts the page files and the steps
 * inside one file are not told (Excel and HTML, which convert each page on its own, tell only
 * that count).
 * QELPDF_PHASE_DONE comes last, once, only when the conversion succeeds (after the progress
 * function's final report); a failed or cancelled conversion ends without it. The same report is
 * not repeated twice in a row.
 */
typedef void (*QELPDF_StatusFunction)(void* user_data, int phase, int done, int total);

/*
 * Sets the status function of the calling thread: the conversions this thread starts afterwards
 * report to it (each thread has its own; none at first). NULL removes it. Safe to call between
 * conversions, not from inside a callback of a running one.
 */
QELPDF_API void QELPDF_SetStatusCallback(QELPDF_StatusFunction function, void* user_data);
/* A short English text for a phase ("writing pictures", "packing", ...) for a host to show;
   "" for a value that is no phase. The text is static: never free it. */
QELPDF_API const char* QELPDF_GetPhaseName(int phase);

/* Library functions. */
QELPDF_API void QELPDF_Initialize(const char* arg);
QELPDF_API void QELPDF_Release(void);
/* Log threshold: Info when `info`, else Warning when `warning`, else Error. */
QELPDF_API void QELPDF_SetLogger(bool info, bool warning);
/* Writes "1.2.0" and a NUL: the buffer must hold at least 6 bytes. */
QELPDF_API void QELPDF_GetVersion(char* buffer);
/* Page count of a PDF; 0 when it cannot be opened (wrong password included). */
QELPDF_API int QELPDF_GetPageCount(const char* path, const char* password);
/* 0, or 29 when no model could be loaded from the path. */
QELPDF_API int QELPDF_SetVistrelModel(const char* model_path, int gpu_id);
QELPDF_API void QELPDF_SetVistrelModelCount(int layout_pool_size, int table_pool_size);
QELPDF_API void QELPDF_ReleaseVistrelModel(void);
/*
 * Removes every temporary file and folder the library holds at this moment: the work folders of
 * running conversions (in TMPDIR, else /tmp) and the hidden unfinished files beside their outputs.
 * For a host about to end the process at once (a second Ctrl-C): call it from an ordinary thread,
 * never from a signal handler, then exit. The conversions still running fail afterwards.
 */
QELPDF_API void QELPDF_RemoveTemporaryFiles(void);

/* Conversion functions: input path, password ("" when none), output path, options, callbacks. */
QELPDF_API int QELPDF_StartPDFToWord(const char* input_path, const char* password, const char* output_path,
                                     CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToExcel(const char* input_path, const char* password, const char* output_path,
                                      CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToPpt(const char* input_path, const char* password, const char* output_path,
                                    CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToHtml(const char* input_path, const char* password, const char* output_path,
                                     CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToMarkdown(const char* input_path, const char* password, const char* output_path,
                                         CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToImage(const char* input_path, const char* password, const char* output_path,
                                      CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToRtf(const char* input_path, const char* password, const char* output_path,
                                    CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToTxt(const char* input_path, const char* password, const char* output_path,
                                    CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToJson(const char* input_path, const char* password, const char* output_path,
                                     CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToSearchablePDF(const char* input_path, const char* password, const char* output_path,
                                              CConvertOptions options, CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToOfd(const char* input_path, const char* password, const char* output_path,
                                    CConvertOptions options, CConvertCallback* callback);

/*
 * Document vision: OCR, layout analysis, table recognition, seal (stamp) detection, colour
 * enhancement and dewarping of one image, given as a file path or as encoded image bytes in
 * memory, without converting a document. Set the model up first with QELPDF_SetVistrelModel
 * (and QELPDF_SetVistrelModelCount for the pool sizes); without a model the functions answer
 * QELPDF_ERR_MODEL_NOT_LOADED (41), the OCR functions 82.
 *
 * Results belong to the vision library until the matching release function is called. Pass
 * zeroed records (vt_image, vt_dewarp) so that a failed call leaves nothing to release.
 * Coordinates are image pixels, y downwards.
 */

/* OCR language values: 1 Simplified Chinese, 2 Traditional Chinese, 3 English (the default),
   4 Korean, 5 Japanese, 6 further Latin-script languages (French, German, Spanish, Italian,
   Portuguese), 7 Devanagari, 8 Cyrillic (Russian), 9 Arabic, 10 Tamil, 11 Telugu, 12 Kannada,
   13 Thai, 14 Greek, 15 further Cyrillic (Ukrainian), 16 detect automatically; 0 is ignored. */
typedef int32_t _COCRLanguage;
typedef int32_t vt_ocr_language;

/* An image: rows top first, interleaved channels (B, G, R[, A]), one byte per sample, no row
   padding (24 bytes). */
typedef struct vt_image {
    uint8_t* data;
    int32_t channels; /* 1 to 4 */
    int32_t width;
    int32_t height;
} vt_image;

/* A dewarp result (56 bytes): the dewarped page at offset 32. */
typedef struct vt_dewarp {
    uint8_t reserved[32];
    vt_image image;
} vt_dewarp;

/* A detected region (148 bytes). */
typedef struct vt_detection {
    char label[128]; /* class name: "title", "paragraph", "figure", "standard_table", ... */
    int32_t box[4];  /* left, top, right, bottom */
    float score;     /* 0..1 */
} vt_detection;

typedef struct vt_point {
    int32_t x;
    int32_t y;
} vt_point;

/* Quadrilateral of one OCR text line: top-left, top-right, bottom-right, bottom-left (32 bytes). */
typedef struct vt_ocr_det {
    vt_point points[4];
} vt_ocr_det;

/* One recognised word (80 bytes). */
typedef struct vt_ocr_word {
    char text[64];  /* UTF-8 */
    int32_t box[4]; /* left, top, right, bottom */
} vt_ocr_word;

/* One recognised text line, same order and count as the vt_ocr_det array (552 bytes). */
typedef struct vt_ocr_rec {
    char text[512];  /* UTF-8 */
    float score;     /* 0..1 */
    float font_size; /* estimated font size, pixels */
    int32_t reserved;
    int32_t color[3]; /* text colour r, g, b */
    int32_t word_count;
    vt_ocr_word* words; /* word_count records, may be NULL */
} vt_ocr_rec;

/* A ruling segment of a recognised table, relative to the table's left and top (16 bytes). */
typedef struct vt_line {
    int32_t x1, y1, x2, y2;
} vt_line;

/* A cell of a recognised table (72 bytes); its box is relative to the table's left and top. */
typedef struct vt_table_cell {
    int32_t start_row, end_row, start_col, end_col; /* from 1, ends inclusive */
    uint8_t reserved[40];
    int32_t box[4];
} vt_table_cell;

/* A recognised table (136 bytes; arrays of tables have this stride). */
typedef struct vt_table {
    int32_t reserved;
    int32_t rows;
    int32_t cols;
    int32_t cell_count;
    int32_t lines_a_count;
    int32_t lines_b_count;
    float angle;
    int32_t padding;
    char type_name[32]; /* "table_std" (ruled) or another kind */
    char* text1;
    char* text2;
    int32_t* row_heights; /* rows entries */
    int32_t* col_widths;  /* cols entries */
    vt_line* lines_a;
    vt_line* lines_b;
    vt_table_cell* cells;
    int32_t bbox[4]; /* left, top, right, bottom */
} vt_table;

/* OCR of an image file or of encoded image bytes; `languages` may be NULL (English). */
QELPDF_API int QELPDF_Ocr(const char* image_path, _COCRLanguage* languages, int language_count, vt_ocr_det** det,
                          vt_ocr_rec** rec, int* count);
QELPDF_API int QELPDF_Ocr0(void* data, int size, _COCRLanguage* languages, int language_count, vt_ocr_det** det,
                           vt_ocr_rec** rec, int* count);
QELPDF_API int QELPDF_LayoutAnalysis(const char* image_path, vt_detection** out, int* count);
QELPDF_API int QELPDF_LayoutAnalysis0(void* data, int size, vt_detection** out, int* count);
QELPDF_API int QELPDF_StampDetection(const char* image_path, vt_detection** out, int* count);
QELPDF_API int QELPDF_StampDetection0(void* data, int size, vt_detection** out, int* count);
QELPDF_API int QELPDF_TableRec(const char* image_path, vt_table** out, int* count);
QELPDF_API int QELPDF_TableRec0(void* data, int size, vt_table** out, int* count);
/* Colour enhancement saved to `output_path` (format by its extension). */
QELPDF_API int QELPDF_MagicColor(const char* image_path, const char* output_path);
QELPDF_API int QELPDF_MagicColor0(void* data, int size, const char* output_path);
QELPDF_API int QELPDF_MagicColorToImage(const char* image_path, vt_image* out);
QELPDF_API int QELPDF_MagicColorToImage0(void* data, int size, vt_image* out);
/* Dewarp into `out`; also saved to `output_path` when that is not NULL and the call succeeded. */
QELPDF_API int QELPDF_Dewarp(const char* image_path, vt_dewarp* out, const char* output_path);
QELPDF_API int QELPDF_Dewarp0(void* data, int size, vt_dewarp* out, const char* output_path);
QELPDF_API void QELPDF_OcrRelease(vt_ocr_det* det, vt_ocr_rec* rec);
QELPDF_API void QELPDF_LayoutAnalysisRelease(vt_detection* detections);
QELPDF_API void QELPDF_StampDetectionRelease(vt_detection* detections);
/* Takes the address of the array pointer and the count returned with it. */
QELPDF_API void QELPDF_TableRecRelease(vt_table** tables, int count);
QELPDF_API void QELPDF_MagicColorRelease(vt_image* image);
QELPDF_API void QELPDF_DewarpRelease(vt_dewarp* dewarp);

/*
 * Where the output went. A conversion never replaces an existing file: when the output path is
 * taken (or lacks the format's extension) the output goes into the same folder as
 * "<input name>.ext" or the first free "<input name>(n).ext", and a name taken while the
 * conversion ran sends the finished file to the next free name. These functions tell the names
 * the files really got.
 *
 * They answer for the last QELPDF_StartPDFTo... call that returned on the calling thread (each
 * thread has its own answer, kept until its next conversion call): the files that conversion
 * wrote and kept, in the order written. That is one file, or one per page with split_pages; image
 * output lists each page image; HTML lists its page file (pictures and parts lie in the folder
 * named after it); Markdown and JSON with images list their ".zip" package. Paths are UTF-8,
 * built from the output path given (relative when it was relative). A failed or cancelled
 * conversion usually lists nothing.
 */
/* Number of files the last conversion on this thread wrote; 0 before any. */
QELPDF_API int QELPDF_GetWrittenFileCount(void);
/* Copies the path of written file `index` (from 0) into `buffer` (`size` bytes), cut to fit and
   always NUL-terminated when `size` is not 0. Returns the path's full length in bytes without the
   NUL (call with NULL and 0 to learn the size to pass), or -1 when `index` is out of range. */
QELPDF_API int QELPDF_GetWrittenFile(int index, char* buffer, size_t size);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The record layout is part of the binary interface. */
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
#ifdef __cplusplus
#define QELPDF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QELPDF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
QELPDF_STATIC_ASSERT(sizeof(CConvertOptions) == 576, "CConvertOptions is 576 bytes");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, split_pages) == 14, "split_pages at 14");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, ocr_language_count) == 16, "count at 16");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, image_scale) == 20, "image_scale at 20");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, page_layout_mode) == 24, "layout mode at 24");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, image_type) == 44, "image_type at 44");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, preferred_font_name) == 48, "font name at 48");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, page_ranges) == 304, "page_ranges at 304");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, ocr_languages) == 560, "languages at 560");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, auto_orientation) == 568, "orientation at 568");
QELPDF_STATIC_ASSERT(offsetof(CConvertOptions, dewarp) == 569, "dewarp at 569");
QELPDF_STATIC_ASSERT(sizeof(CConvertCallback) == 9 * sizeof(void*), "nine pointer words");
QELPDF_STATIC_ASSERT(sizeof(_COCRLanguage) == 4 && sizeof(vt_ocr_language) == 4, "languages");
QELPDF_STATIC_ASSERT(sizeof(vt_image) == 24, "vt_image is 24 bytes");
QELPDF_STATIC_ASSERT(offsetof(vt_image, data) == 0, "vt_image data at 0");
QELPDF_STATIC_ASSERT(offsetof(vt_image, channels) == 8, "vt_image channels at 8");
QELPDF_STATIC_ASSERT(offsetof(vt_image, width) == 12, "vt_image width at 12");
QELPDF_STATIC_ASSERT(offsetof(vt_image, height) == 16, "vt_image height at 16");
QELPDF_STATIC_ASSERT(sizeof(vt_dewarp) == 56, "vt_dewarp is 56 bytes");
QELPDF_STATIC_ASSERT(offsetof(vt_dewarp, image) == 32, "vt_dewarp image at 32");
QELPDF_STATIC_ASSERT(sizeof(vt_detection) == 148, "vt_detection is 148 bytes");
QELPDF_STATIC_ASSERT(offsetof(vt_detection, box) == 128, "vt_detection box at 128");
QELPDF_STATIC_ASSERT(offsetof(vt_detection, score) == 144, "vt_detection score at 144");
QELPDF_STATIC_ASSERT(sizeof(vt_ocr_det) == 32, "vt_ocr_det is 32 bytes");
QELPDF_STATIC_ASSERT(sizeof(vt_ocr_word) == 80, "word record is 80 bytes");
QELPDF_STATIC_ASSERT(offsetof(vt_ocr_word, box) == 64, "word box at 64");
QELPDF_STATIC_ASSERT(sizeof(vt_ocr_rec) == 552, "vt_ocr_rec is 552 bytes");
QELPDF_STATIC_ASSERT(offsetof(vt_ocr_rec, score) == 512, "rec score at 512");
QELPDF_STATIC_ASSERT(offsetof(vt_ocr_rec, font_size) == 516, "rec font_size at 516");
QELPDF_STATIC_ASSERT(offsetof(vt_ocr_rec, color) == 524, "rec color at 524");
QELPDF_STATIC_ASSERT(offsetof(vt_ocr_rec, word_count) == 536, "rec word_count at 536");
QELPDF_STATIC_ASSERT(offsetof(vt_ocr_rec, words) == 544, "rec words at 544");
QELPDF_STATIC_ASSERT(sizeof(vt_line) == 16, "segment is 16 bytes");
QELPDF_STATIC_ASSERT(sizeof(vt_table_cell) == 72, "cell record is 72 bytes");
QELPDF_STATIC_ASSERT(offsetof(vt_table_cell, end_col) == 12, "cell end_col at 12");
QELPDF_STATIC_ASSERT(offsetof(vt_table_cell, box) == 56, "cell box at 56");
QELPDF_STATIC_ASSERT(offsetof(vt_table, rows) == 4, "table rows at 4");
QELPDF_STATIC_ASSERT(offsetof(vt_table, cols) == 8, "table cols at 8");
QELPDF_STATIC_ASSERT(offsetof(vt_table, cell_count) == 12, "table cell_count at 12");
QELPDF_STATIC_ASSERT(offsetof(vt_table, lines_a_count) == 16, "table lines_a_count at 16");
QELPDF_STATIC_ASSERT(offsetof(vt_table, lines_b_count) == 20, "table lines_b_count at 20");
QELPDF_STATIC_ASSERT(offsetof(vt_table, angle) == 24, "table angle at 24");
QELPDF_STATIC_ASSERT(offsetof(vt_table, type_name) == 32, "table type_name at 32");
QELPDF_STATIC_ASSERT(offsetof(vt_table, text1) == 64, "table text1 at 64");
QELPDF_STATIC_ASSERT(offsetof(vt_table, text2) == 72, "table text2 at 72");
QELPDF_STATIC_ASSERT(offsetof(vt_table, row_heights) == 80, "table row_heights at 80");
QELPDF_STATIC_ASSERT(offsetof(vt_table, col_widths) == 88, "table col_widths at 88");
QELPDF_STATIC_ASSERT(offsetof(vt_table, lines_a) == 96, "table lines_a at 96");
QELPDF_STATIC_ASSERT(offsetof(vt_table, lines_b) == 104, "table lines_b at 104");
QELPDF_STATIC_ASSERT(offsetof(vt_table, cells) == 112, "table cells at 112");
QELPDF_STATIC_ASSERT(offsetof(vt_table, bbox) == 120, "table bbox at 120");
QELPDF_STATIC_ASSERT(sizeof(vt_table) == 136, "vt_table stride is 136 bytes");
#undef QELPDF_STATIC_ASSERT
#endif

#endif /* QUARNEL_CONVERSION_SDK_H */
