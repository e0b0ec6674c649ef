/*
 * Quarnel Conversion SDK - public C interface.
 *
 * The library converts PDF files (optionally protected by a user password) and page images into
 * Word, Excel, PowerPoint, HTML, Markdown, image files, RTF, plain text, JSON, searchable PDF and
 * OFD. Every function has C linkage; results are integer codes, 0 for success (QELPDF_Result).
 *
 * Typical use:
 *   QELPDF_Initialize(NULL);
 *   CConvertOptions options;  memset(&options, 0, sizeof options);  ... fill the fields ...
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

/* Result codes. A format's writer may return further codes of its own. */
typedef enum QELPDF_Result {
    QELPDF_OK = 0,                     /* success */
    QELPDF_ERR_CANCELLED = 1,          /* the cancel callback answered true while pages were read */
    QELPDF_ERR_EMPTY_IMAGE = 2,        /* image input whose raster holds no pixels */
    QELPDF_ERR_NOTHING_TO_CONVERT = 4, /* empty page selection, PDF that cannot be opened (wrong
                                          password included) or has no pages, page that fails to
                                          load or has no size, missing input path */
    QELPDF_ERR_OUT_OF_MEMORY = 7,
    QELPDF_ERR_NOT_WRITTEN = 8,        /* the output could not be written (or the output format is
                                          not available in this build) */
    QELPDF_ERR_MODEL_PATH = 29,        /* QELPDF_SetVistrelModel: no vision model could be loaded */
    QELPDF_ERR_MODEL_NOT_LOADED = 41,  /* vision functions: model not loaded */
    QELPDF_ERR_FONTS_OR_PATHS = 60,    /* font resolution or a format's path handling failed */
    QELPDF_ERR_INVALID_ARGUMENT = 80,  /* vision functions: invalid argument */
    QELPDF_ERR_ANALYSIS_IMAGE = 86,    /* the page analysis image could not be prepared */
    QELPDF_ERR_DEWARP_RESULT = 89,     /* vision functions: unusable dewarp result */
    QELPDF_ERR_EXCEPTION = 100         /* any other failure (a null password or output path too) */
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
 * Options of one conversion, passed by value (576 bytes). The library relies on no defaults: every
 * field is read. Text fields are NUL-terminated; a text of 256 bytes or more is cut to 255.
 */
typedef struct CConvertOptions {
    bool enable_ai_layout;      /*  0: layout regions from the vision model or the host */
    bool enable_ai_table;       /*  1: table structure from the vision model or the host */
    bool include_images;        /*  2: extract images (and offer vector drawings) */
    bool layout_flag_3;         /*  3: page-raster mode (see the documentation) */
    bool table_detail_flag;     /*  4: JSON/RTF: tables in the detail part */
    bool include_annotations;   /*  5: extract annotations */
    bool excel_flag_6;          /*  6: Excel: reproduce the page visuals */
    bool excel_flag_7;          /*  7: Excel: CSV output (with excel_mode 2) */
    bool enable_ocr;            /*  8: run OCR */
    bool keep_source_pages;     /*  9: searchable PDF/OFD keeps the source pages */
    bool txt_table_flag;        /* 10: plain text: table output flag */
    bool thicken_lines;         /* 11: image output strengthens thin lines */
    bool formula_as_image;      /* 12: formula regions become images */
    bool excel_flag_13;         /* 13: Excel CSV: clean up written output after a cancel */
    bool split_pages;           /* 14: one output file per page */
    /* byte 15: padding */
    int32_t ocr_language_count; /* 16: entries at ocr_languages (at most 32 are used) */
    float image_scale;          /* 20: image output: pixels per point */
    int32_t page_layout_mode;   /* 24: 0 page layout, 1 free layout */
    int32_t excel_mode;         /* 28: 0, 1 (per page) or 2 (per document) */
    int32_t html_output_mode;   /* 32: 1 or 3 navigation page, 2 or 3 split document */
    int32_t ocr_mode;           /* 36: 3 every page by OCR, other non-zero: image pages only */
    int32_t image_color_mode;   /* 40: 0 colour, 1 grey, other black and white */
    int32_t image_type;         /* 44: QELPDF_ImageType */
    char preferred_font_name[QELPDF_TEXT_FIELD_SIZE]; /*  48 */
    char page_ranges[QELPDF_TEXT_FIELD_SIZE];         /* 304: "1,3-5"; empty selects all pages */
    const int32_t* ocr_languages; /* 560: ocr_language_count OCR language values */
    bool auto_orientation;        /* 568: turn the page upright before OCR */
    bool dewarp;                  /* 569: dewarp the page before OCR */
    /* bytes 570-575: padding */
} CConvertOptions;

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

/* Conversion functions: input path, password ("" when none), output path, options, callbacks. */
QELPDF_API int QELPDF_StartPDFToWord(const char* input_path, const char* password,
                                     const char* output_path, CConvertOptions options,
                                     CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToExcel(const char* input_path, const char* password,
                                      const char* output_path, CConvertOptions options,
                                      CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToPpt(const char* input_path, const char* password,
                                    const char* output_path, CConvertOptions options,
                                    CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToHtml(const char* input_path, const char* password,
                                     const char* output_path, CConvertOptions options,
                                     CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToMarkdown(const char* input_path, const char* password,
                                         const char* output_path, CConvertOptions options,
                                         CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToImage(const char* input_path, const char* password,
                                      const char* output_path, CConvertOptions options,
                                      CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToRtf(const char* input_path, const char* password,
                                    const char* output_path, CConvertOptions options,
                                    CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToTxt(const char* input_path, const char* password,
                                    const char* output_path, CConvertOptions options,
                                    CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToJson(const char* input_path, const char* password,
                                     const char* output_path, CConvertOptions options,
                                     CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToSearchablePDF(const char* input_path, const char* password,
                                              const char* output_path, CConvertOptions options,
                                              CConvertCallback* callback);
QELPDF_API int QELPDF_StartPDFToOfd(const char* input_path, const char* password,
                                    const char* output_path, CConvertOptions options,
                                    CConvertCallback* callback);

#ifdef __cplusplus
}  /* extern "C" */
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
#undef QELPDF_STATIC_ASSERT
#endif

#endif /* QUARNEL_CONVERSION_SDK_H */
