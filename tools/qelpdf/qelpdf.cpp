// qelpdf: the example host program of the Quarnel Conversion SDK.
//
//   qelpdf <format> <input> <output> [options]
//   qelpdf pages <input> [--password P]
//   qelpdf version
//
// It uses only the public C header and the shared library. The exit status is the library's
// result code (0 success), or 64 for a usage error (an unknown option or a bad option value).

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quarnel_conversion_sdk.h"

namespace {

constexpr int kUsageError = 64;

using ConvertFn = int (*)(const char*, const char*, const char*, CConvertOptions, CConvertCallback*);

struct Format {
    const char* name;
    ConvertFn convert;
    bool available;  // false: the library of this build answers QELPDF_ERR_NOT_WRITTEN
};

const Format kFormats[] = {
    {"word", QELPDF_StartPDFToWord, true},         {"excel", QELPDF_StartPDFToExcel, false},
    {"ppt", QELPDF_StartPDFToPpt, true},           {"html", QELPDF_StartPDFToHtml, true},
    {"markdown", QELPDF_StartPDFToMarkdown, true}, {"image", QELPDF_StartPDFToImage, true},
    {"rtf", QELPDF_StartPDFToRtf, true},           {"txt", QELPDF_StartPDFToTxt, true},
    {"json", QELPDF_StartPDFToJson, true},         {"searchable-pdf", QELPDF_StartPDFToSearchablePDF, false},
    {"ofd", QELPDF_StartPDFToOfd, true},
};

void usage(FILE* out) {
    std::fputs(
        "usage: qelpdf <format> <input> <output> [options]\n"
        "       qelpdf pages <input> [--password P]\n"
        "       qelpdf version | --version\n"
        "       qelpdf help | --help\n"
        "\n"
        "formats: word ppt html markdown image rtf txt json ofd\n"
        "         (excel and searchable-pdf are not available in this build: they exit with 8)\n"
        "\n"
        "options:\n"
        "  --password P       user password of an encrypted input PDF\n"
        "  --pages RANGES     pages to convert: N, A-B or A- (to the last page), separated\n"
        "                     by commas, e.g. 1,3-5 or 2- (default: all)\n"
        "  --ocr              read text by OCR\n"
        "  --ocr-mode N       3: every page by OCR; 1 or 2: scanned pages only; 0 or 2: OCR\n"
        "                     also reads text without character codes (default 1)\n"
        "  --split            one output file per page\n"
        "  --scale S          image output: pixels per point, above 0 (default 2)\n"
        "  --image-type N     image output: 0 jpg 1 jpeg 2 jp2 3 png 4 bmp 5 tiff 6 tga 7 gif\n"
        "                     8 webp (default: from the output name, else 3)\n"
        "  --color-mode N     image output: 0 colour, 1 grey, 2 black and white (default 0)\n"
        "  --free-layout      flowing layout instead of fixed page positions\n"
        "  --html-mode N      HTML: 1 navigation page, 2 split document, 3 both (default 0)\n"
        "  --excel-mode N     Excel: 0 by table, 1 by page, 2 one sheet (default 0)\n"
        "  --ai-layout        layout regions from the vision model (default for word, html,\n"
        "                     markdown and json: headings, lists, tables, contents)\n"
        "  --no-ai-layout     paragraphs and ruled tables from the page's rules only\n"
        "  --ai-table         table structure from the vision model\n"
        "  --model DIR        vision model directory (default: vistrel-model in the library's\n"
        "                     quarnelconversion.libs folder); used with --ocr, --ai-layout,\n"
        "                     --ai-table\n"
        "  --auto-orientation OCR: turn the page upright first\n"
        "  --dewarp           OCR: flatten a photographed page first\n"
        "  --page-raster      page-picture mode: drawings become pictures; with --ocr the\n"
        "                     page picture, its recognised text erased, goes behind the text\n"
        "  --no-images        leave images out\n"
        "  --no-annotations   leave annotations out\n"
        "  --table-detail     JSON: tables as HTML with their cells in the detail list\n"
        "  --txt-table        plain text: table rows on one line, cells two blanks apart\n"
        "  --font NAME        preferred font name\n"
        "  --log LEVEL        info, warning or error (default warning); log lines go to\n"
        "                     standard error\n"
        "\n"
        "image output: an output name ending in an image suffix (.png, .jpg, ...) is the file of a\n"
        "single selected page; any other name is a folder (created when missing) that receives\n"
        "image_1, image_2, ... or the single page's image.\n"
        "On a terminal a bar shows the pages read, then the step the conversion is at\n"
        "(laying out pages, writing pages or pictures, packing).\n"
        "Ctrl-C (or SIGTERM, SIGHUP) cancels the conversion and removes what it wrote; a second one\n"
        "removes the temporary files and quits at once with exit code 130.\n"
        "\n"
        "exit status: 0 done; 64 usage error (unknown option, bad option value); otherwise the\n"
        "library's result code: 1 cancelled, 2 picture input not readable, 4 input cannot be opened\n"
        "(missing, damaged, encrypted without the right password) or a page cannot be read,\n"
        "8 output not written, 12 written but a page passed its limits (what lay past them is left\n"
        "out), 80 --pages refused, 100 other failure.\n",
        out);
}

// The model directory laid out beside the shared library ("quarnelconversion.libs/vistrel-model"),
// or empty when the library's place cannot be told.
std::string default_model_dir() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&QELPDF_GetVersion), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string library = info.dli_fname;
    const size_t slash = library.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : library.substr(0, slash);
    return folder + "/quarnelconversion.libs/vistrel-model";
}

// Suffixes of the image types, by type number.
const char* const kImageSuffixes[] = {".jpg", ".jpeg", ".jp2", ".png", ".bmp", ".tiff", ".tga", ".gif", ".webp"};
constexpr int kImageTypeCount = 9;

std::string lower_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Image type written by an output name ending in its suffix, -1 for any other name.
int image_type_of_name(const std::string& path) {
    const std::string ext = lower_extension(path);
    for (int t = 0; t < kImageTypeCount; ++t) {
        if (ext == kImageSuffixes[t]) return t;
    }
    return -1;
}

const char* suffix_of_type(int type) { return type >= 0 && type < kImageTypeCount ? kImageSuffixes[type] : ".jpg"; }

// Pictures are taken in as one page by the library (extension test, any case).
bool is_picture(const std::string& path) {
    const std::string ext = lower_extension(path);
    for (const char* e : {".jpg", ".jpeg", ".png", ".bmp", ".tiff", ".tif", ".webp", ".jp2", ".gif"}) {
        if (ext == e) return true;
    }
    return false;
}

// Ctrl-C, SIGTERM and SIGHUP ask the library to cancel, so a run that is stopped keeps nothing;
// a second signal removes the library's temporary files and ends the program at once with 130.
// The signals are blocked in every thread and taken by one watching thread, so that the clean-up
// runs as ordinary code rather than in a signal handler.
std::atomic<bool> g_interrupted{false};
sigset_t g_stop_signals;
const char* g_created_folder = nullptr;  // an output folder this run made, removed when left empty

constexpr int kQuitAtOnce = 130;

void write_note(const char* text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Taken by the watcher for its quit and by the exit of the program: whichever comes second waits,
// so a run that ends while a second signal removes its files does not cut that removal short.
// Never destroyed, never released.
std::mutex& quit_lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void watch_stop_signals() {
    for (;;) {
        int sig = 0;
        if (sigwait(&g_stop_signals, &sig) != 0) continue;
        if (!g_interrupted.exchange(true)) {
            write_note(sig == SIGINT ? "\nqelpdf: cancelling (Ctrl-C again to quit at once)\n"
                                     : "\nqelpdf: cancelling (signal again to quit at once)\n");
            continue;
        }
        quit_lock().lock();  // held until _exit: the process cannot end half-way through the removal
        QELPDF_RemoveTemporaryFiles();
        if (g_created_folder != nullptr) rmdir(g_created_folder);
        write_note("\nqelpdf: quit at once; temporary files removed\n");
        _exit(kQuitAtOnce);
    }
}

// Blocks the stop signals here (before the library starts any thread) and starts their watcher.
void watch_for_stop() {
    sigemptyset(&g_stop_signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&g_stop_signals, sig);
    pthread_sigmask(SIG_BLOCK, &g_stop_signals, nullptr);
    std::atexit([] { quit_lock().lock(); });
    std::thread(watch_stop_signals).detach();
}

bool cancel_requested() { return g_interrupted.load(); }

bool g_show_bar = false;
bool g_bar_open = false;   // a bar is drawn and its line not ended
bool g_bar_ended = false;  // the conversion reported its last page: the line is complete

// One bar line drawn in place: `done` of `total` as the bar, then the count of pages read, or the
// step the conversion is at ("writing pictures 120/2000", "packing 45%") when `step` is given.
void draw_bar(long long done, long long total, const std::string& step) {
    constexpr int kWidth = 40;
    const int filled = total > 0 ? static_cast<int>(kWidth * std::clamp(done, 0LL, total) / total) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '-');
    if (step.empty()) {
        std::fprintf(stderr, "\r[%s] %lld/%lld\x1b[K", bar.c_str(), done, total);
    } else {
        // What a longer line before left is erased.
        std::fprintf(stderr, "\r[%s] %s\x1b[K", bar.c_str(), step.c_str());
    }
    g_bar_open = true;
    std::fflush(stderr);
}

// The pages read; the last report comes when the output is in place and ends the line.
void show_progress(int done, int total) {
    if (!g_show_bar || total <= 0 || g_bar_ended) return;
    draw_bar(done, total, "");
    if (done >= total) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        g_bar_open = false;
        g_bar_ended = true;
    }
}

// The steps after the pages are read: the bar shows how far the step is.
void show_status(void*, int phase, int done, int total) {
    if (!g_show_bar || g_bar_ended || phase == QELPDF_PHASE_DONE) return;
    if (phase == QELPDF_PHASE_READING_PAGES) {
        if (total > 0) draw_bar(done, total, "");
        return;
    }
    std::string step = QELPDF_GetPhaseName(phase);
    if (step.empty()) return;  // a phase of a later library
    if (phase == QELPDF_PHASE_PACKING) {
        step += " " + std::to_string(done) + "%";
    } else if (total > 0) {
        step += " " + std::to_string(done) + "/" + std::to_string(total);
    }
    draw_bar(done, total, step);
}

// A whole number from `low` to `high`; otherwise a line that names the option and false.
bool parse_int(const char* option, const char* text, int low, int high, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < low || v > high) {
        std::fprintf(stderr, "qelpdf: %s takes a whole number from %d to %d, not '%s'\n", option, low, high, text);
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// A finite number above 0; otherwise a line that names the option and false.
bool parse_scale(const char* option, const char* text, float& value) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v <= 0.0f) {
        std::fprintf(stderr, "qelpdf: %s takes a number above 0 (pixels per point), not '%s'\n", option, text);
        return false;
    }
    value = v;
    return true;
}

bool copy_text(char (&field)[QELPDF_TEXT_FIELD_SIZE], const char* text, const char* option) {
    if (std::strlen(text) >= QELPDF_TEXT_FIELD_SIZE) {
        std::fprintf(stderr, "qelpdf: %s is longer than %d bytes\n", option, QELPDF_TEXT_FIELD_SIZE - 1);
        return false;
    }
    std::strncpy(field, text, QELPDF_TEXT_FIELD_SIZE - 1);
    field[QELPDF_TEXT_FIELD_SIZE - 1] = '\0';
    return true;
}

CConvertOptions default_options() {
    CConvertOptions o;
    QELPDF_InitConvertOptions(&o);
    return o;
}

void set_log_level(const std::string& level) {
    if (level == "info") {
        QELPDF_SetLogger(true, true);
    } else if (level == "warning") {
        QELPDF_SetLogger(false, true);
    } else {
        QELPDF_SetLogger(false, false);
    }
}

// Image output: the output name chooses the type when --image-type is not given; a name without
// an image suffix is a folder, made here when missing, so that the pages land inside it rather
// than beside it.
int prepare_image_output(const char* output, CConvertOptions& options, bool type_given, bool& created_folder) {
    created_folder = false;
    const int named = image_type_of_name(output);
    if (named >= 0) {
        if (!type_given) {
            options.image_type = named;
        } else if (std::strcmp(suffix_of_type(options.image_type), kImageSuffixes[named]) != 0) {
            std::fprintf(stderr, "qelpdf: %s ends in %s but --image-type %d writes %s files\n", output,
                         kImageSuffixes[named], options.image_type, suffix_of_type(options.image_type));
            return kUsageError;
        }
        return QELPDF_OK;
    }
    struct stat st;
    if (stat(output, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return QELPDF_OK;
        std::fprintf(stderr, "qelpdf: %s exists and is not a folder\n", output);
        return QELPDF_ERR_NOT_WRITTEN;
    }
    if (mkdir(output, 0777) != 0) {
        std::fprintf(stderr, "qelpdf: cannot create the folder %s: %s\n", output, std::strerror(errno));
        return QELPDF_ERR_NOT_WRITTEN;
    }
    created_folder = true;
    return QELPDF_OK;
}

// The files the conversion wrote, one path a line on standard output: the names they really got,
// which differ from the output argument when that was taken or named no file of the format.
void print_written_files() {
    const int count = QELPDF_GetWrittenFileCount();
    std::string path;
    for (int i = 0; i < count; ++i) {
        const int length = QELPDF_GetWrittenFile(i, nullptr, 0);
        if (length < 0) continue;
        path.assign(static_cast<size_t>(length) + 1, '\0');
        QELPDF_GetWrittenFile(i, path.data(), path.size());
        path.resize(static_cast<size_t>(length));
        std::printf("%s\n", path.c_str());
    }
    std::fflush(stdout);
}

// True when the file carries an encryption dictionary: its bytes name /Encrypt (the trailer and
// cross-reference streams that point to it are never compressed).
bool looks_encrypted(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    constexpr std::string_view kKey = "/Encrypt";
    std::vector<char> buffer(size_t{1} << 16);
    size_t kept = 0;
    bool found = false;
    while (!found) {
        const size_t n = std::fread(buffer.data() + kept, 1, buffer.size() - kept, f);
        if (n == 0) break;
        const std::string_view data(buffer.data(), kept + n);
        found = data.find(kKey) != std::string_view::npos;
        // The tail that could start the key is kept for the next read.
        kept = std::min(data.size(), kKey.size() - 1);
        std::memmove(buffer.data(), buffer.data() + data.size() - kept, kept);
    }
    std::fclose(f);
    return found;
}

// One line that says why a PDF input gives no pages (the library's log line above says how).
void explain_unopened(const char* input, const std::string& password) {
    if (access(input, R_OK) != 0) {
        std::fprintf(stderr, "qelpdf: cannot read %s: %s\n", input, std::strerror(errno));
    } else if (!looks_encrypted(input)) {
        std::fprintf(stderr, "qelpdf: cannot open %s: it is damaged, not a PDF, or has no pages\n", input);
    } else if (password.empty()) {
        std::fprintf(stderr, "qelpdf: %s is encrypted: give its password with --password\n", input);
    } else {
        std::fprintf(stderr, "qelpdf: %s is encrypted and the password given with --password is wrong\n", input);
    }
}

// The page count of an input, 1 for a picture; 0 (with a line that says why) when it cannot be
// opened. Checked before anything is written, so a failure is reported once.
int input_page_count(const char* input, const std::string& password) {
    if (access(input, R_OK) != 0) {
        std::fprintf(stderr, "qelpdf: cannot read %s: %s\n", input, std::strerror(errno));
        return 0;
    }
    if (is_picture(input)) return 1;
    const int count = QELPDF_GetPageCount(input, password.c_str());
    if (count < 1) explain_unopened(input, password);
    return count < 1 ? 0 : count;
}

// What makes a --pages text malformed whatever the document, or "" when its form is sound. The
// library has the last word; this only chooses the words of qelpdf's own line.
std::string selection_fault(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const auto trim = [&](std::string_view t) {
        const size_t b = t.find_first_not_of(kBlanks);
        return b == std::string_view::npos ? std::string_view{} : t.substr(b, t.find_last_not_of(kBlanks) - b + 1);
    };
    const auto number = [&](std::string_view t, long& v) {
        t = trim(t);
        if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return false;
        v = t.size() > 9 ? 1000000000L : std::stol(std::string(t));
        return true;
    };
    if (trim(text).empty()) return {};
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string_view item =
            trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (item.empty()) return "an item between commas is empty";
        const size_t dash = item.find('-');
        const bool range = dash != std::string_view::npos;
        const bool open = range && trim(item.substr(dash + 1)).empty();
        long first = 0;
        long last = 0;
        if (!number(item.substr(0, dash), first) || (range && !open && !number(item.substr(dash + 1), last))) {
            return "'" + std::string(item) + "' is not a page N, a range A-B or an open range A-";
        }
        if (first == 0 || (range && !open && last == 0)) return "pages count from 1";
        if (range && !open && last < first) return "'" + std::string(item) + "' runs backwards";
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
}

// One line on standard error that says why a conversion ended without output.
void explain_failure(const Format& format, int rc, const char* input, int pages, const CConvertOptions& options) {
    const bool picture = is_picture(input);
    switch (rc) {
        case QELPDF_ERR_CANCELLED:
            std::fputs("qelpdf: cancelled; nothing was kept\n", stderr);
            return;
        case QELPDF_ERR_EMPTY_IMAGE:
            if (format.convert == QELPDF_StartPDFToImage && picture) {
                std::fprintf(stderr, "qelpdf: %s is a picture; the image format converts PDF files\n", input);
            } else if (picture) {
                std::fprintf(stderr, "qelpdf: cannot read the picture %s\n", input);
            } else {
                std::fputs("qelpdf: a page image could not be written\n", stderr);
            }
            return;
        case QELPDF_ERR_NOTHING_TO_CONVERT:
            if (picture) {
                std::fprintf(stderr, "qelpdf: cannot read the picture %s\n", input);
            } else {
                // The document opened (its pages were counted first): a selected page could not
                // be loaded.
                std::fprintf(stderr, "qelpdf: %s is damaged: the selected pages could not be read\n", input);
            }
            return;
        case QELPDF_ERR_INVALID_ARGUMENT: {
            // The library's log line above names the item it refused.
            const std::string fault = selection_fault(options.page_ranges);
            if (!fault.empty()) {
                std::fprintf(stderr,
                             "qelpdf: --pages '%s' is not a page selection (%s): give pages N, ranges A-B or A- "
                             "(A to the last page), counted from 1 and separated by commas, e.g. 1,3-5 or 2-\n",
                             options.page_ranges, fault.c_str());
            } else {
                std::fprintf(stderr, "qelpdf: --pages '%s' names a page past the end of %s, which has %d page%s\n",
                             options.page_ranges, input, pages, pages == 1 ? "" : "s");
            }
            return;
        }
        case QELPDF_ERR_OUT_OF_MEMORY:
            std::fputs("qelpdf: out of memory\n", stderr);
            return;
        case QELPDF_ERR_PAGE_LIMIT:
            std::fputs("qelpdf: written, but a page passed its limits and lacks what lay past them (see the log)\n",
                       stderr);
            return;
        case QELPDF_ERR_NOT_WRITTEN:
            if (!format.available) {
                std::fprintf(stderr, "qelpdf: the %s format is not available in this build; nothing was written\n",
                             format.name);
            } else {
                std::fprintf(stderr, "qelpdf: the %s output was not written (see the log above)\n", format.name);
            }
            return;
        case QELPDF_ERR_ANALYSIS_IMAGE:
            std::fputs("qelpdf: the page analysis image could not be made\n", stderr);
            return;
        default:
            std::fprintf(stderr, "qelpdf: conversion failed with code %d\n", rc);
            return;
    }
}

// A usage error: one line on standard error, exit status 64.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "qelpdf: %s (qelpdf --help shows the usage)\n", message.c_str());
    return kUsageError;
}

int run_pages(int argc, char** argv) {
    if (argc < 3) return usage_error("pages needs an input: qelpdf pages <input> [--password P]");
    std::string password;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--password") != 0) return usage_error(std::string("unknown option ") + argv[i]);
        if (i + 1 >= argc) return usage_error(std::string(argv[i]) + " needs a value");
        password = argv[++i];
    }
    const char* input = argv[2];
    QELPDF_Initialize(nullptr);
    const bool readable = access(input, R_OK) == 0;
    const int count = readable ? QELPDF_GetPageCount(input, password.c_str()) : 0;
    QELPDF_Release();
    std::printf("%d\n", count);
    std::fflush(stdout);
    if (count > 0) return QELPDF_OK;
    if (readable && is_picture(input)) {
        std::fprintf(stderr, "qelpdf: %s is a picture, not a PDF (a conversion takes it as one page)\n", input);
    } else {
        explain_unopened(input, password);
    }
    return QELPDF_ERR_NOTHING_TO_CONVERT;
}

int run_conversion(const Format& format, int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "qelpdf: %s needs an input and an output: qelpdf %s <input> <output> [options]\n",
                     format.name, format.name);
        return kUsageError;
    }
    const char* input = argv[2];
    const char* output = argv[3];
    std::string password;
    std::string log_level = "warning";
    CConvertOptions options = default_options();
    // The formats that show headings, lists and tables read the page's layout unless told not to.
    const bool structured = format.convert == QELPDF_StartPDFToWord || format.convert == QELPDF_StartPDFToHtml ||
                            format.convert == QELPDF_StartPDFToMarkdown || format.convert == QELPDF_StartPDFToJson;
    bool layout_asked = false;
    options.enable_ai_layout = structured;
    bool image_type_given = false;
    std::string model_dir;

    for (int i = 4; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* option = argv[i];
        const char* v = nullptr;
        const auto value = [&]() {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        const bool takes_value = arg == "--password" || arg == "--pages" || arg == "--ocr-mode" || arg == "--scale" ||
                                 arg == "--image-type" || arg == "--color-mode" || arg == "--html-mode" ||
                                 arg == "--excel-mode" || arg == "--model" || arg == "--font" || arg == "--log";
        if (takes_value && !value()) return usage_error(std::string(option) + " needs a value");
        bool ok = true;
        if (arg == "--password") {
            password = v;
        } else if (arg == "--pages") {
            ok = copy_text(options.page_ranges, v, option);
        } else if (arg == "--ocr") {
            options.enable_ocr = true;
        } else if (arg == "--ocr-mode") {
            ok = parse_int(option, v, 0, 3, options.ocr_mode);
        } else if (arg == "--split") {
            options.split_pages = true;
        } else if (arg == "--scale") {
            ok = parse_scale(option, v, options.image_scale);
        } else if (arg == "--image-type") {
            ok = parse_int(option, v, 0, kImageTypeCount - 1, options.image_type);
            image_type_given = true;
        } else if (arg == "--color-mode") {
            ok = parse_int(option, v, 0, 2, options.image_color_mode);
        } else if (arg == "--free-layout") {
            options.page_layout_mode = 1;
        } else if (arg == "--html-mode") {
            ok = parse_int(option, v, 0, 3, options.html_output_mode);
        } else if (arg == "--excel-mode") {
            ok = parse_int(option, v, 0, 2, options.excel_mode);
        } else if (arg == "--ai-layout") {
            options.enable_ai_layout = true;
            layout_asked = true;
        } else if (arg == "--no-ai-layout") {
            options.enable_ai_layout = false;
            layout_asked = false;
        } else if (arg == "--ai-table") {
            options.enable_ai_table = true;
        } else if (arg == "--model") {
            model_dir = v;
            if (model_dir.empty()) return usage_error(std::string(option) + " needs a folder");
        } else if (arg == "--auto-orientation") {
            options.auto_orientation = true;
        } else if (arg == "--dewarp") {
            options.dewarp = true;
        } else if (arg == "--page-raster") {
            options.layout_flag_3 = true;
        } else if (arg == "--no-images") {
            options.include_images = false;
        } else if (arg == "--no-annotations") {
            options.include_annotations = false;
        } else if (arg == "--table-detail") {
            options.table_detail_flag = true;
        } else if (arg == "--txt-table") {
            options.txt_table_flag = true;
        } else if (arg == "--font") {
            ok = copy_text(options.preferred_font_name, v, option);
        } else if (arg == "--log") {
            log_level = v;
            if (log_level != "info" && log_level != "warning" && log_level != "error") {
                std::fprintf(stderr, "qelpdf: --log takes info, warning or error, not '%s'\n", v);
                ok = false;
            }
        } else {
            return usage_error(std::string("unknown option ") + option);
        }
        if (!ok) return kUsageError;
    }

    QELPDF_Initialize(nullptr);
    set_log_level(log_level);
    const int pages = input_page_count(input, password);
    if (pages < 1) {
        QELPDF_Release();
        return QELPDF_ERR_NOTHING_TO_CONVERT;
    }

    bool created_folder = false;
    if (format.convert == QELPDF_StartPDFToImage) {
        const int rc = prepare_image_output(output, options, image_type_given, created_folder);
        if (rc != QELPDF_OK) {
            QELPDF_Release();
            return rc;
        }
    }

    g_show_bar = isatty(STDERR_FILENO) != 0;
    if (created_folder) g_created_folder = output;
    watch_for_stop();

    CConvertCallback callback;
    std::memset(&callback, 0, sizeof callback);
    callback.cancel = cancel_requested;
    callback.progress = show_progress;
    QELPDF_SetStatusCallback(show_status, nullptr);

    if (options.enable_ocr || options.enable_ai_layout || options.enable_ai_table) {
        // The vision model: the one asked for, else the one installed beside the library.
        const bool asked = !model_dir.empty();
        if (!asked) model_dir = default_model_dir();
        const int model_rc = model_dir.empty() ? QELPDF_ERR_MODEL_PATH : QELPDF_SetVistrelModel(model_dir.c_str(), -1);
        const bool only_default = !asked && !layout_asked && !options.enable_ocr && !options.enable_ai_table;
        if (model_rc != QELPDF_OK && !only_default) {
            std::fprintf(stderr, "qelpdf: no vision model could be loaded from %s (code %d)\n",
                         model_dir.empty() ? "(none found)" : model_dir.c_str(), model_rc);
        }
        if (model_rc != QELPDF_OK) {
            if (asked) {
                if (created_folder) rmdir(output);
                QELPDF_Release();
                return model_rc;
            }
            // Layout reading that was not asked for is left out rather than finding nothing.
            if (!layout_asked) options.enable_ai_layout = false;
        }
    }
    const int rc = format.convert(input, password.c_str(), output, options, &callback);
    if (g_bar_open) std::fputc('\n', stderr);
    print_written_files();
    if (rc != QELPDF_OK) {
        explain_failure(format, rc, input, pages, options);
        // A failed run keeps nothing: the folder made above goes when the library left it empty.
        if (created_folder) rmdir(output);
    }
    QELPDF_Release();
    QELPDF_ReleaseVistrelModel();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return kUsageError;
    }
    const std::string_view command = argv[1];
    if (command == "version" || command == "--version") {
        char version[QELPDF_VERSION_BUFFER_SIZE + 2] = {};
        QELPDF_GetVersion(version);
        std::printf("%s\n", version);
        return 0;
    }
    if (command == "-h" || command == "--help" || command == "help") {
        usage(stdout);
        return 0;
    }
    if (command == "pages") return run_pages(argc, argv);
    for (const Format& format : kFormats) {
        if (command == format.name) return run_conversion(format, argc, argv);
    }
    return usage_error(std::string("unknown format or command '") + argv[1] + "'");
}
