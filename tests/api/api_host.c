/* A C host program that loads the built shared object with dlopen and drives it only through the
 * public header, as a customer's program would. Exit status 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "minimal_pdf.h"
#include "quarnel_conversion_sdk.h"

#ifndef QEL_SDK_PATH
#error "QEL_SDK_PATH must name the shared object"
#endif
#ifndef QEL_CORPUS_DIR
#error "QEL_CORPUS_DIR must name the sample folder"
#endif

static int failures = 0;
#define CHECK(cond, ...)                                              \
    do {                                                              \
        if (!(cond)) {                                                \
            ++failures;                                               \
            fprintf(stderr, "FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                             \
            fputc('\n', stderr);                                      \
        }                                                             \
    } while (0)

typedef void (*init_fn)(const char*);
typedef void (*void_fn)(void);
typedef void (*logger_fn)(bool, bool);
typedef void (*version_fn)(char*);
typedef int (*count_fn)(const char*, const char*);
typedef int (*model_fn)(const char*, int);
typedef int (*convert_fn)(const char*, const char*, const char*, CConvertOptions,
                          CConvertCallback*);

static void* lib;
static void* sym(const char* name) {
    void* p = dlsym(lib, name);
    if (!p) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return p;
}

/* Callback state: what the library reported during one call. */
static CConvertCallback callback;
static int progress_calls;
static int progress_log[16][2];
static int context_seen_null;
static int cancel_after_pages; /* cancel answers true once this many progress reports came */
static int cancel_polls;

static void on_progress(int done, int total) {
    if (progress_calls < 16) {
        progress_log[progress_calls][0] = done;
        progress_log[progress_calls][1] = total;
    }
    ++progress_calls;
    if (callback.context == NULL) context_seen_null = 1;
}

static bool on_cancel(void) {
    ++cancel_polls;
    if (callback.context == NULL) context_seen_null = 1;
    return cancel_after_pages >= 0 && progress_calls >= cancel_after_pages;
}

static void reset_callback(int cancel_after) {
    memset(&callback, 0, sizeof callback);
    callback.progress = on_progress;
    callback.cancel = on_cancel;
    progress_calls = 0;
    context_seen_null = 0;
    cancel_polls = 0;
    cancel_after_pages = cancel_after;
    memset(progress_log, 0, sizeof progress_log);
}

static CConvertOptions default_options(void) {
    CConvertOptions o;
    memset(&o, 0, sizeof o);
    o.include_images = true;
    o.include_annotations = true;
    o.image_scale = 1.0f;
    return o;
}

int main(void) {
    char dir_template[] = "/tmp/qel_api_host_XXXXXX";
    char three_pages[512], out_path[512];
    const char* corpus = QEL_CORPUS_DIR;
    char path[512];
    convert_fn to_txt;
    count_fn page_count;

    lib = dlopen(QEL_SDK_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 2;
    }
    if (!mkdtemp(dir_template)) return 2;
    snprintf(three_pages, sizeof three_pages, "%s/three.pdf", dir_template);
    snprintf(out_path, sizeof out_path, "%s/out.txt", dir_template);
    if (qel_write_minimal_pdf(three_pages, 3, 612, 792) != 0) return 2;

    ((init_fn)sym("QELPDF_Initialize"))(NULL);
    ((logger_fn)sym("QELPDF_SetLogger"))(false, false);
    page_count = (count_fn)sym("QELPDF_GetPageCount");
    to_txt = (convert_fn)sym("QELPDF_StartPDFToTxt");

    /* Version: exactly "1.2.0" and a NUL, nothing past it. */
    {
        char buffer[16];
        memset(buffer, 'X', sizeof buffer);
        ((version_fn)sym("QELPDF_GetVersion"))(buffer);
        CHECK(strcmp(buffer, "1.2.0") == 0, "version '%s'", buffer);
        CHECK(buffer[6] == 'X', "wrote past the version text");
    }

    /* Page counts: generated, corpus, protected, missing, damaged. */
    {
        struct { const char* file; const char* password; int expected; } cases[] = {
            {"t01_headings-password-user.pdf", "user", -1},
            {"t01_headings-password-user.pdf", "wrong", 0},
            {"t01_headings-password-user.pdf", "", 0},
            {"no-such-file.pdf", "", 0},
            {"damaged-truncated.pdf", "", 0},
        };
        size_t i;
        int plain;
        CHECK(page_count(three_pages, "") == 3, "generated file");
        snprintf(path, sizeof path, "%s/t01_headings.pdf", corpus);
        plain = page_count(path, "");
        CHECK(plain > 0, "t01_headings.pdf has pages");
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            int expected = cases[i].expected < 0 ? plain : cases[i].expected;
            int got;
            snprintf(path, sizeof path, "%s/%s", corpus, cases[i].file);
            got = page_count(path, cases[i].password);
            CHECK(got == expected, "%s with '%s': %d pages, expected %d", cases[i].file,
                  cases[i].password, got, expected);
        }
        CHECK(page_count(NULL, NULL) == 0, "null path");
    }

    /* Code 4: nothing to convert. The context word stays as the host set it when no converter
     * was made. */
    {
        struct { const char* input; const char* password; const char* ranges; } cases[4];
        char missing[512], locked[512], damaged[512];
        size_t i;
        snprintf(missing, sizeof missing, "%s/no-such-file.pdf", corpus);
        snprintf(locked, sizeof locked, "%s/t01_headings-password-user.pdf", corpus);
        snprintf(damaged, sizeof damaged, "%s/damaged-truncated.pdf", corpus);
        cases[0].input = missing; cases[0].password = ""; cases[0].ranges = "";
        cases[1].input = locked; cases[1].password = "wrong"; cases[1].ranges = "";
        cases[2].input = three_pages; cases[2].password = ""; cases[2].ranges = "4-9";
        cases[3].input = damaged; cases[3].password = ""; cases[3].ranges = "";
        for (i = 0; i < 4; ++i) {
            CConvertOptions o = default_options();
            int rc;
            strcpy(o.page_ranges, cases[i].ranges);
            reset_callback(-1);
            callback.context = (void*)&callback;
            rc = to_txt(cases[i].input, cases[i].password, out_path, o, &callback);
            CHECK(rc == 4, "case %zu: code %d, expected 4", i, rc);
            CHECK(callback.context == (void*)&callback, "case %zu: context touched", i);
            CHECK(progress_calls == 0, "case %zu: progress reported", i);
        }
    }

    /* Cancel after two pages of three: progress (1,3), (2,3), then code 1 and no (3,3); the
     * context word names the conversion during the call and is null afterwards. */
    {
        CConvertOptions o = default_options();
        int rc;
        reset_callback(2);
        rc = to_txt(three_pages, "", out_path, o, &callback);
        CHECK(rc == 1, "cancelled run returned %d", rc);
        CHECK(progress_calls == 2, "%d progress calls", progress_calls);
        CHECK(progress_log[0][0] == 1 && progress_log[0][1] == 3, "first report %d/%d",
              progress_log[0][0], progress_log[0][1]);
        CHECK(progress_log[1][0] == 2 && progress_log[1][1] == 3, "second report %d/%d",
              progress_log[1][0], progress_log[1][1]);
        CHECK(!context_seen_null, "context was null during the call");
        CHECK(cancel_polls > 0, "cancel never polled");
        CHECK(callback.context == NULL, "context not reset");
    }

    /* Null arguments: no password or no output path is a failure (100), no input path is an
     * empty selection (4); a null callback record is allowed. */
    {
        CConvertOptions o = default_options();
        reset_callback(-1);
        CHECK(to_txt(three_pages, NULL, out_path, o, &callback) == 100, "null password");
        CHECK(callback.context == NULL || callback.context == (void*)0, "context after null pw");
        CHECK(to_txt(three_pages, "", NULL, o, NULL) == 100, "null output path");
        CHECK(to_txt(NULL, "", out_path, o, NULL) == 4, "null input path");
    }

    /* A count of languages without a list does not crash. */
    {
        CConvertOptions o = default_options();
        int rc;
        o.enable_ocr = true;
        o.ocr_mode = 1;
        o.ocr_language_count = 5;
        o.ocr_languages = NULL;
        rc = to_txt(three_pages, "", out_path, o, NULL);
        CHECK(rc != 100 && rc != 7, "null language list gave %d", rc);
    }

    /* Vision models cannot be loaded from a folder without a model. */
    CHECK(((model_fn)sym("QELPDF_SetVistrelModel"))(dir_template, -1) == 29, "model path");

    ((void_fn)sym("QELPDF_Release"))();
    ((void_fn)sym("QELPDF_ReleaseVistrelModel"))();

    unlink(three_pages);
    unlink(out_path);
    rmdir(dir_template);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
