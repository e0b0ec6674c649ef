/* A C host program that loads the built shared object with dlopen and drives it only through the
 * public header, as a customer's program would. Exit status 0 when every check passed. */
#define _XOPEN_SOURCE 700
#include <dirent.h>
#include <dlfcn.h>
#include <ftw.h>
#include <libgen.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "minimal_pdf.h"
#include "quarnel_conversion_sdk.h"

#ifndef QEL_SDK_PATH
#error "QEL_SDK_PATH must name the shared object"
#endif
#ifndef QEL_FIXTURE_DIR
#error "QEL_FIXTURE_DIR must name the folder of the written test fixtures"
#endif

/* Runs through main as a series of independent blocks, each of which converts a small document and
   compares return codes, callback reports and written files with fixed expectations. The callbacks
   have no way to hand results back, so they record into static counters and logs; a block resets
   these before a call and reads them after it. Failed checks are counted and the run goes on,
   while a setup that cannot work ends the program with status 2. Output goes to one temporary
   folder that the last step removes. The middle part holds small readers for image headers and BMP
   pixels, which let the image blocks judge the files without an image library. */
static int failures = 0;
/* A failed check does not leave the block, so code after it must itself guard against the state
   that was just refused, as the later "if (text)" and "if (!d) continue" do. The condition is
   evaluated once and the message arguments are evaluated on failure alone. At least one argument,
   the format, has to follow the condition. */
#define CHECK(cond, ...)                                                      \
    do {                                                                      \
        if (!(cond)) {                                                        \
            ++failures;                                                       \
            fprintf(stderr, "FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                                     \
            fputc('\n', stderr);                                              \
        }                                                                     \
    } while (0)

/* These signatures are written out by hand because dlsym gives back an untyped pointer: the
   compiler cannot compare them with the library, so a change of an exported function has to be
   repeated here. In convert_fn the three texts are input path, password and output path, and the
   options travel by value. */
typedef void (*init_fn)(const char*);
typedef void (*void_fn)(void);
typedef void (*logger_fn)(bool, bool);
typedef void (*version_fn)(char*);
typedef int (*count_fn)(const char*, const char*);
typedef int (*model_fn)(const char*, int);
typedef int (*convert_fn)(const char*, const char*, const char*, CConvertOptions, CConvertCallback*);

static void* lib;
/* Ends the program when the name is not exported, so callers may call the result straight away
   without testing it for null. */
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
/* Counts past the sixteen entries that progress_log keeps, so a reader of the log must first check
   that the count is within 16. */
static int progress_calls;
static int progress_log[16][2];
static int context_seen_null;
/* A negative value means that cancel is never answered with true; 0 would cancel at the first
   poll. */
static int cancel_after_pages; /* cancel answers true once this many progress reports came */
static int cancel_polls;

/* Looks at the global record and not at an argument, because the progress function gets no user
   pointer. The context check therefore works for conversions that were handed &callback itself. */
static void on_progress(int done, int total) {
    if (progress_calls < 16) {
        progress_log[progress_calls][0] = done;
        progress_log[progress_calls][1] = total;
    }
    ++progress_calls;
    if (callback.context == NULL) context_seen_null = 1;
}

/* The answer depends on the progress reports heard so far: with cancel_after_pages at 2, polls
   before the second report get false and those after it get true. */
static bool on_cancel(void) {
    ++cancel_polls;
    if (callback.context == NULL) context_seen_null = 1;
    return cancel_after_pages >= 0 && progress_calls >= cancel_after_pages;
}

/* Clears the whole record first, which also drops the layout functions and the context of an
   earlier block. A block that needs those has to set them after this call. */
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

/* Status reports: what the status function heard during one call, and when to cancel. */
typedef void (*status_setter_fn)(QELPDF_StatusFunction, void*);
typedef const char* (*phase_name_fn)(int);
#define STATUS_LOG 4096
static int status_log[STATUS_LOG][3];
/* Counts reports beyond STATUS_LOG too, so the readers of the log clip it to the array size before
   they loop. */
static int status_calls;
static int status_bad_user;
static int status_progress_at_done = -1; /* progress reports heard before QELPDF_PHASE_DONE */
static int status_cancel_phase;          /* the cancel answers true once this phase is heard */
static int status_cancel_now;
/* Its value is unused; its address is the user pointer given to the library, and on_status
   compares against that address to see that it comes back unchanged. */
static int status_user_word;

/* Copies the progress count at the moment the done phase is heard; if that copy still equals
   progress_calls after the conversion, no progress report came later than done. The cancel flag is
   a latch: once the chosen phase was heard it stays set, whatever phase follows. */
static void on_status(void* user, int phase, int done, int total) {
    if (user != &status_user_word) status_bad_user = 1;
    if (status_calls < STATUS_LOG) {
        status_log[status_calls][0] = phase;
        status_log[status_calls][1] = done;
        status_log[status_calls][2] = total;
    }
    ++status_calls;
    if (phase == QELPDF_PHASE_DONE) status_progress_at_done = progress_calls;
    if (phase == status_cancel_phase) status_cancel_now = 1;
}

static bool on_status_cancel(void) { return status_cancel_now != 0; }

/* The call to reset_callback has to come first, since it installs on_cancel, which the next line
   replaces with the phase-driven answer. A cancel_phase of 0 is used for runs that should finish.
   The log itself is not cleared, because status_calls bounds what is read from it. */
static void reset_status(int cancel_phase) {
    reset_callback(-1);
    callback.cancel = on_status_cancel;
    status_calls = 0;
    status_bad_user = 0;
    status_progress_at_done = -1;
    status_cancel_phase = cancel_phase;
    status_cancel_now = 0;
}

/* The reports of one call, or "" when they break an ordering rule: phases in the order of their
 * numbers, counts rising within a phase and never past their total, QELPDF_PHASE_DONE last, once,
 * after the progress function's final report. `summary` lists each phase heard and its last count. */
static const char* check_status_order(char* summary, size_t size) {
    /* With more than STATUS_LOG reports only the first 4096 are judged, and the last of those is
       then taken for the end of the run. */
    int i, n = status_calls < STATUS_LOG ? status_calls : STATUS_LOG;
    size_t used = 0;
    summary[0] = 0;
    for (i = 0; i < n; ++i) {
        const int phase = status_log[i][0], done = status_log[i][1], total = status_log[i][2];
        /* Writes one piece at the last report of a run of equal phases. For example the reports
           3:1/2, 3:2/2, 4:0/1 give the summary "3:2/2 4:0/1". This stands before the rule checks
           so that a broken report which ends its run still shows in the summary. */
        if (i + 1 == n || status_log[i + 1][0] != phase) {
            int w = snprintf(summary + used, size - used, "%s%d:%d/%d", used ? " " : "", phase, done, total);
            /* The position moves on only when the piece fitted whole. A piece that was cut stays
               at the end, where the next one may overwrite it, and the remaining size never drops
               to zero. */
            if (w > 0 && (size_t)w < size - used) used += (size_t)w;
        }
        /* A total of 0 sets no upper limit, so a phase may count without knowing its end. */
        if (done < 0 || total < 0 || (total > 0 && done > total)) return "a count outside its total";
        if (i > 0 && phase < status_log[i - 1][0]) return "a phase after a later one";
        if (i > 0 && phase == status_log[i - 1][0] && done < status_log[i - 1][1]) return "a count going back";
        /* Refuses done at a place other than the last, but a run without done passes here. The
           caller finds that case with last_of_phase. */
        if (phase == QELPDF_PHASE_DONE && i + 1 != n) return "reports after done";
    }
    return "";
}

/* The last count heard of `phase`: done * 10000 + total, or -1 when the phase was not heard. */
static int last_of_phase(int phase) {
    /* Packs both numbers into one so that a single comparison covers them: 2 of 2 becomes 20002.
       Totals must stay below 10000 for the division and remainder by 10000 to take them apart
       again. A report of 0 of 0 gives 0, which stays distinct from the -1 of a phase not heard. */
    int i, last = -1, n = status_calls < STATUS_LOG ? status_calls : STATUS_LOG;
    for (i = 0; i < n; ++i) {
        if (status_log[i][0] == phase) last = status_log[i][1] * 10000 + status_log[i][2];
    }
    return last;
}

/* Counts hidden files as well, so temporary files left by a conversion are noticed. A folder that
   cannot be opened gives 0, the same as an empty one. */
static int count_entries(const char* folder) {
    int count = 0;
    DIR* d = opendir(folder);
    struct dirent* e;
    while (d && (e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++count;
    }
    if (d) closedir(d);
    return count;
}

static CConvertOptions default_options(void);

/* Runs a conversion without a callback record and drops its code, because the caller is interested
   in what the status function set on the main thread hears meanwhile. The argument is an array of
   two paths, input then output, which must outlive the thread. */
static void* convert_on_other_thread(void* arg) {
    const char** paths = (const char**)arg;
    CConvertOptions o = default_options();
    ((convert_fn)sym("QELPDF_StartPDFToJson"))(paths[0], "", paths[1], o, NULL);
    return NULL;
}

/* Host layout callbacks: what the request saw of its image, and the canned answer. */
static char layout_path[1024];
static int layout_requests, layout_results, layout_private, layout_png;
/* Set by the block before each conversion; null stands for a host that has no answer. */
static const char* layout_answer;

/* Inspects the image while the library waits for the request to return, since the file is expected
   to be gone afterwards. The path is copied to layout_path so that main can test this once the
   conversion is over. Findings go into counters and the request is accepted in either case, which
   leaves the verdict to main. */
static bool on_layout(const char* image_path) {
    struct stat file_stat, folder_stat;
    char folder[1024];
    unsigned char head[8] = {0};
    FILE* f;
    ++layout_requests;
    snprintf(layout_path, sizeof layout_path, "%s", image_path ? image_path : "");
    /* dirname may change the text it is given, so it works on this copy and layout_path stays
       whole. */
    snprintf(folder, sizeof folder, "%s", layout_path);
    /* The file must be readable and writable by its owner alone (0600) and its folder open to the
       owner alone (0700). Both are compared exactly, so a stricter mode such as 0400 would not
       count either. */
    if (stat(layout_path, &file_stat) == 0 && stat(dirname(folder), &folder_stat) == 0 && S_ISREG(file_stat.st_mode) &&
        (file_stat.st_mode & 0777) == 0600 && (folder_stat.st_mode & 0777) == 0700) {
        ++layout_private;
    }
    f = fopen(layout_path, "rb");
    if (f) {
        if (fread(head, 1, 8, f) == 8 && memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) ++layout_png;
        fclose(f);
    }
    return true;
}

static const char* on_layout_result(void) {
    ++layout_results;
    return layout_answer;
}

/* Starts from zeroed bytes, so each switch not named here is off, the texts are empty and the
   language list is null. An empty page_ranges selects the whole document. The scale has to be set
   because zero bytes would make it 0. */
static CConvertOptions default_options(void) {
    CConvertOptions o;
    memset(&o, 0, sizeof o);
    o.include_images = true;
    o.include_annotations = true;
    o.image_scale = 1.0f;
    return o;
}

/* ---- Image files: whole-file reads and the pixel size recorded in each format's header ---- */

static unsigned char* read_whole_file(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* data;
    long n;
    *size = 0;
    if (!f) return NULL;
    /* An empty file ends here with null like one that cannot be opened, so a caller that gets a
       buffer has at least one byte in it. */
    if (fseek(f, 0, SEEK_END) != 0 || (n = ftell(f)) <= 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return NULL;
    }
    data = (unsigned char*)malloc((size_t)n);
    /* A short read is treated as a failure and the buffer is dropped; *size keeps its 0 until the
       whole content is there. The caller frees the returned buffer. */
    if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    fclose(f);
    if (data) *size = n;
    return data;
}

/* Host layout for the unruled statement table: one "table" region over the table's box, in
 * pixels of the request image (its size read from the PNG the library wrote). */
static char stream_layout_answer[512];
static int stream_layout_requests;
static bool on_stream_layout(const char* image_path) {
    FILE* f = fopen(image_path, "rb");
    /* Long enough for the PNG signature, the length and type of the first chunk, and the width at
       byte 16 and height at byte 20, both stored with the high byte first. */
    unsigned char head[26];
    double sx, sy;
    long w, h;
    ++stream_layout_requests;
    /* Emptied before the file is opened, so a request that fails leaves no answer of an earlier
       page behind and on_stream_layout_result gives null. */
    stream_layout_answer[0] = 0;
    if (!f) return false;
    if (fread(head, 1, sizeof head, f) != sizeof head || memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) {
        fclose(f);
        return false;
    }
    fclose(f);
    w = (long)((unsigned long)head[16] << 24 | (unsigned long)head[17] << 16 | (unsigned long)head[18] << 8 | head[19]);
    h = (long)((unsigned long)head[20] << 24 | (unsigned long)head[21] << 16 | (unsigned long)head[22] << 8 | head[23]);
    /* The statement page is taken as 612 by 792 points. An image 1224 pixels wide gives sx = 2,
       and the left edge at 70 points becomes pixel 140.0. Reading the size from the image keeps
       the answer right whatever resolution the library chooses. */
    sx = (double)w / 612.0;
    sy = (double)h / 792.0;
    /* The statement's table box in page points: 70, 118, 545, 262. */
    snprintf(stream_layout_answer, sizeof stream_layout_answer,
             "{\"objects\": [{\"type\": \"table\", \"confidence\": 0.9, \"rect\": {\"left\": %.1f, \"top\": %.1f, "
             "\"right\": %.1f, \"bottom\": %.1f}}]}",
             70 * sx, 118 * sy, 545 * sx, 262 * sy);
    return true;
}
static const char* on_stream_layout_result(void) { return stream_layout_answer[0] ? stream_layout_answer : NULL; }

/* A whole text file as a string (NULL when missing); the caller frees it. */
static char* read_text_file(const char* path) {
    long n;
    unsigned char* d = read_whole_file(path, &n);
    char* s;
    if (!d) return NULL;
    /* Makes room for the closing NUL that strstr needs. When realloc fails the old block is still
       owned here, hence the free below. */
    s = (char*)realloc(d, (size_t)n + 1);
    if (!s) {
        free(d);
        return NULL;
    }
    s[n] = 0;
    return s;
}

/* The readers put bytes together one at a time, so they depend neither on the byte order of the
   machine nor on the alignment of the pointer. They check no length; the caller makes sure the
   bytes exist. */
static unsigned be16(const unsigned char* p) { return (unsigned)p[0] << 8 | p[1]; }
static unsigned le16(const unsigned char* p) { return (unsigned)p[1] << 8 | p[0]; }
/* The casts come before the shifts because a byte is otherwise widened to int, and a first byte of
   0x80 or more shifted by 24 would not fit there. The bytes 00 00 01 91 give 401. */
static unsigned long be32(const unsigned char* p) {
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}
static unsigned long le32(const unsigned char* p) {
    return (unsigned long)p[3] << 24 | (unsigned long)p[2] << 16 | (unsigned long)p[1] << 8 | p[0];
}

/* Pixel size from the header of an image file of `type` (the QELPDF_IMAGE_ values); 0 when the
 * signature is right and the size could be read, else a short reason. */
static const char* image_header_size(int type, const unsigned char* d, long n, long* w, long* h) {
    *w = *h = -1;
    /* Each case tests the length before it reads, with a minimum that covers the furthest fixed
       offset it uses. On an early failure both sizes keep the -1 set above. */
    switch (type) {
        case QELPDF_IMAGE_JPG:
        case QELPDF_IMAGE_JPEG: {
            /* Starts behind the two-byte start marker and walks from segment to segment until it
               meets a frame header. */
            long i = 2;
            if (n < 4 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF) return "no JPEG signature";
            while (i + 9 < n && d[i] == 0xFF) {
                unsigned m = d[i + 1];
                /* The frame headers lie in C0 to CF, but C4 (Huffman tables), C8 (reserved) and CC
                   (arithmetic coding conditions) share that range and carry no size. In a frame
                   header the height comes before the width, after two length bytes and one
                   precision byte. */
                if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                    *h = be16(d + i + 5);
                    *w = be16(d + i + 7);
                    return 0;
                }
                /* The stored length counts its own two bytes but not the marker's two. A segment
                   at offset 2 with length 16 is therefore followed by the next marker at 2 + 2 +
                   16 = 20. */
                i += 2 + be16(d + i + 2);
            }
            return "no JPEG frame header";
        }
        case QELPDF_IMAGE_JP2: {
            static const unsigned char sig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
            long i;
            if (n < 12 || memcmp(d, sig, 12) != 0) return "no JP2 signature box";
            /* Looks for the name of the header box byte by byte within the first 4096 bytes
               instead of following the nested boxes. Behind the name stand height and width, four
               bytes each, and the loop bound keeps both inside the file. */
            for (i = 12; i + 12 < n && i < 4096; ++i) {
                if (memcmp(d + i, "ihdr", 4) == 0) {
                    *h = (long)be32(d + i + 4);
                    *w = (long)be32(d + i + 8);
                    return 0;
                }
            }
            return "no JP2 image header";
        }
        case QELPDF_IMAGE_PNG:
            /* The 26 bytes asked for reach one byte further than the sizes need up to the colour
               type at offset 25, which main reads after this check. */
            if (n < 26 || memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0 || memcmp(d + 12, "IHDR", 4) != 0)
                return "no PNG signature";
            *w = (long)be32(d + 16);
            *h = (long)be32(d + 20);
            return 0;
        case QELPDF_IMAGE_BMP:
            /* Width and height are signed 32-bit values, so they pass through int. A file stored
               from the top row down has a negative height: FF FF FF 38 read as -200 becomes 200
               through labs. */
            if (n < 30 || d[0] != 'B' || d[1] != 'M') return "no BMP signature";
            *w = (long)(int)le32(d + 18);
            *h = labs((long)(int)le32(d + 22));
            return 0;
        case QELPDF_IMAGE_TIFF: {
            /* The first two letters tell the byte order, and from there on each number in the file
               has to be read in that order. */
            int little = n >= 8 && memcmp(d, "II*\0", 4) == 0;
            unsigned long ifd;
            unsigned count, k;
            if (!little && (n < 8 || memcmp(d, "MM\0*", 4) != 0)) return "no TIFF signature";
            ifd = little ? le32(d + 4) : be32(d + 4);
            if ((long)ifd + 2 > n) return "TIFF directory out of the file";
            count = little ? le16(d + ifd) : be16(d + ifd);
            /* Entries are 12 bytes each behind a two-byte count. The second condition stops at the
               end of the file, so a count larger than the data is not followed. */
            for (k = 0; k < count && (long)(ifd + 2 + 12 * (k + 1)) <= n; ++k) {
                const unsigned char* e = d + ifd + 2 + 12 * k;
                unsigned tag = little ? le16(e) : be16(e);
                unsigned kind = little ? le16(e + 2) : be16(e + 2);
                /* Kind 3 is a 16-bit number that fills just the first two of the four value bytes.
                   Reading all four in a high-byte-first file would turn 200 into 200 * 65536 =
                   13107200. */
                long value =
                    kind == 3 ? (long)(little ? le16(e + 8) : be16(e + 8)) : (long)(little ? le32(e + 8) : be32(e + 8));
                /* Tags 256 and 257 are the image width and height. They may come in either order,
                   so the loop goes through the whole directory and the result is judged after it. */
                if (tag == 256) *w = value;
                if (tag == 257) *h = value;
            }
            return (*w > 0 && *h > 0) ? 0 : "no TIFF image size";
        }
        case QELPDF_IMAGE_TGA:
            /* A TGA header has no signature, so the image type byte stands in for one: 2 and 3 are
               plain true-colour and grey, 10 and 11 their run-length forms. */
            if (n < 18 || (d[2] != 2 && d[2] != 3 && d[2] != 10 && d[2] != 11)) return "not a true-colour or grey TGA";
            *w = le16(d + 12);
            *h = le16(d + 14);
            return 0;
        case QELPDF_IMAGE_GIF:
            if (n < 10 || (memcmp(d, "GIF89a", 6) != 0 && memcmp(d, "GIF87a", 6) != 0)) return "no GIF signature";
            *w = le16(d + 6);
            *h = le16(d + 8);
            return 0;
        case QELPDF_IMAGE_WEBP:
            if (n < 30 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WEBP", 4) != 0) return "no WebP signature";
            /* Lossy data: the chunk's content begins at byte 20 with a three-byte frame tag,
               followed by the start code at 23 and the two sizes. Only the low 14 bits of each
               size word are pixels; the two bits above are a scaling hint and are masked off. */
            if (memcmp(d + 12, "VP8 ", 4) == 0) {
                if (d[23] != 0x9D || d[24] != 0x01 || d[25] != 0x2A) return "bad VP8 start code";
                *w = le16(d + 26) & 0x3FFF;
                *h = le16(d + 28) & 0x3FFF;
            } else if (memcmp(d + 12, "VP8L", 4) == 0) {
                /* Lossless data packs width minus one in the low 14 bits and height minus one in
                   the next 14. An image of 200 by 100 stores 199 and 99, which is why 1 is added
                   to both. The extended form also stores its sizes less one, in 24 bits each. */
                unsigned long bits = le32(d + 21);
                if (d[20] != 0x2F) return "bad VP8L signature";
                *w = (long)(bits & 0x3FFF) + 1;
                *h = (long)((bits >> 14) & 0x3FFF) + 1;
            } else if (memcmp(d + 12, "VP8X", 4) == 0) {
                *w = (long)(d[24] | d[25] << 8 | d[26] << 16) + 1;
                *h = (long)(d[27] | d[28] << 8 | d[29] << 16) + 1;
            } else {
                return "unknown WebP chunk";
            }
            return 0;
        default:
            return "unknown type";
    }
}

/* Reads an uncompressed BMP (8-bit with palette, 24 or 32 bits) and tells whether every pixel
 * is grey (blue = green = red), whether every value is 0 or 255, and how many pixels are a mid
 * grey (value 40 to 215). 0 on success. */
struct bmp_facts {
    long width, height;
    int all_grey, only_black_white;
    long mid_grey;
};
static const char* read_bmp_facts(const char* path, struct bmp_facts* out) {
    long n, x, y, stride, offset, header, colours;
    unsigned bpp;
    unsigned char* d = read_whole_file(path, &n);
    const char* why = 0;
    /* The record is filled before the first way out, so a caller sees zeros and not leftover bytes
       when the file cannot be read. Both flags start true and are cleared by the first pixel that
       contradicts them. */
    memset(out, 0, sizeof *out);
    out->all_grey = out->only_black_white = 1;
    if (!d) return "cannot read";
    /* 54 bytes are the 14-byte file header and the 40-byte information header; the value at 30 is
       the compression, where 0 means plain pixels. */
    if (n < 54 || d[0] != 'B' || d[1] != 'M' || le32(d + 30) != 0) {
        free(d);
        return "not an uncompressed BMP";
    }
    offset = (long)le32(d + 10);
    header = (long)le32(d + 14);
    out->width = (long)(int)le32(d + 18);
    out->height = labs((long)(int)le32(d + 22));
    bpp = le16(d + 28);
    /* A stored colour count of 0 means the full palette, 256 entries for 8-bit pixels. */
    colours = le32(d + 46) ? (long)le32(d + 46) : 256;
    /* Rows are padded to a multiple of four bytes. At 401 pixels and 24 bits this is (9624 + 31) /
       32 = 301 words, or 1204 bytes, for 1203 bytes of pixels. */
    stride = ((out->width * (long)bpp + 31) / 32) * 4;
    /* Proves that the pixel rows and the palette end within the file, so the loops below can read
       without further length checks. The palette is asked for only with 8-bit pixels. */
    if ((bpp != 8 && bpp != 24 && bpp != 32) || offset + stride * out->height > n ||
        (bpp == 8 && 14 + header + 4 * colours > n)) {
        free(d);
        return "unexpected BMP layout";
    }
    for (y = 0; y < out->height && !why; ++y) {
        /* Rows are taken in file order, whether that runs from the bottom or the top, because none
           of the facts depends on where a pixel lies. */
        const unsigned char* row = d + offset + y * stride;
        for (x = 0; x < out->width; ++x) {
            const unsigned char* px;
            if (bpp == 8) {
                /* The index comes from the file, and a smaller palette than 256 entries may end
                   before it. The break leaves this row and the set reason then stops the outer
                   loop. */
                if (row[x] >= colours) {
                    why = "palette index out of range";
                    break;
                }
                /* Palette entries are four bytes each, with blue, green and red first as in the
                   pixels of the other depths, so the tests below serve both cases. */
                px = d + 14 + header + 4 * row[x];
            } else {
                px = row + x * (long)(bpp / 8);
            }
            if (px[0] != px[1] || px[1] != px[2]) out->all_grey = 0;
            if ((px[0] != 0 && px[0] != 255) || (px[1] != 0 && px[1] != 255) || (px[2] != 0 && px[2] != 255))
                out->only_black_white = 0;
            /* Tests the middle byte alone, which is the grey value when the three are equal; the
               count therefore means something only together with all_grey. */
            if (px[1] >= 40 && px[1] <= 215) ++out->mid_grey;
        }
    }
    free(d);
    return why;
}

static int file_exists(const char* path) { return access(path, F_OK) == 0; }

/* Called by nftw with a folder's content before the folder itself, so remove finds each folder
   already empty. A result other than 0 ends the walk. */
static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

/* One of several conversions run at once to the same output path. */
struct race_run {
    /* The first four fields are filled by main before the thread starts; the last three are
       written by the thread and read by main after the join, so they need no lock. */
    convert_fn convert;
    const char* input;
    const char* output;
    pthread_barrier_t* start;
    int rc;
    int count;
    char written[512];
};

static void* run_race(void* arg) {
    struct race_run* run = (struct race_run*)arg;
    typedef int (*written_count_fn)(void);
    typedef int (*written_fn)(int, char*, size_t);
    CConvertOptions o = default_options();
    /* Holds the thread until the others have arrived too, so that the conversions look for a free
       file name at nearly the same time. */
    pthread_barrier_wait(run->start);
    run->rc = run->convert(run->input, "", run->output, o, NULL);
    /* Asked on the thread that converted, because the library keeps the list of written files for
       each thread; main would not get this run's list. */
    run->count = ((written_count_fn)sym("QELPDF_GetWrittenFileCount"))();
    ((written_fn)sym("QELPDF_GetWrittenFile"))(0, run->written, sizeof run->written);
    return NULL;
}

int main(void) {
    /* An array and not a pointer to a literal, since mkdtemp writes the chosen name over the six
       X. */
    char dir_template[] = "/tmp/qel_api_host_XXXXXX";
    char three_pages[512], out_path[512];
    const char* fixtures = QEL_FIXTURE_DIR;
    char path[512];
    convert_fn to_txt;
    count_fn page_count;

    /* RTLD_NOW resolves the library's undefined functions here, so an unmet dependency shows as a
       load failure and not in the middle of a later check. */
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
        /* The buffer is filled with X to make a write too far visible. The text takes indexes 0 to
           4 and its NUL index 5, so index 6 must still hold an X. */
        char buffer[16];
        memset(buffer, 'X', sizeof buffer);
        ((version_fn)sym("QELPDF_GetVersion"))(buffer);
        CHECK(strcmp(buffer, "1.2.0") == 0, "version '%s'", buffer);
        CHECK(buffer[6] == 'X', "wrote past the version text");
    }

    /* The options initialiser: every byte set, texts empty, no language pointer left over, and a
     * record that converts as it is. */
    {
        typedef void (*init_options_fn)(CConvertOptions*);
        init_options_fn init_options = (init_options_fn)sym("QELPDF_InitConvertOptions");
        CConvertOptions o;
        char init_out[600];
        struct stat st;
        /* Fills the record with a pattern that is neither zero nor a sensible setting, so a field
           the initialiser forgets shows up in the checks below. */
        memset(&o, 0xA5, sizeof o);
        init_options(&o);
        /* A null record just has to be survived; a crash here would end the run. */
        init_options(NULL);
        CHECK(o.include_images && o.include_annotations, "images and annotations off");
        CHECK(!o.enable_ocr && !o.enable_ai_layout && !o.enable_ai_table && !o.split_pages && !o.layout_flag_3 &&
                  !o.excel_flag_6 && !o.excel_flag_7 && !o.excel_flag_13 && !o.keep_source_pages,
              "a switch is on");
        /* Comparing the float with == is sound because 2.0 is represented exactly. */
        CHECK(o.image_scale == 2.0f && o.image_type == QELPDF_IMAGE_PNG && o.image_color_mode == 0,
              "image output %g/%d/%d", o.image_scale, o.image_type, o.image_color_mode);
        CHECK(o.page_layout_mode == 0 && o.ocr_mode == 1 && o.ocr_language_count == 0 && o.ocr_languages == NULL,
              "modes or languages");
        CHECK(o.page_ranges[0] == '\0' && o.preferred_font_name[0] == '\0', "texts not empty");
        snprintf(init_out, sizeof init_out, "%s/initialised.txt", dir_template);
        /* The record goes in untouched, which also covers fields that no check above names. */
        CHECK(to_txt(three_pages, "", init_out, o, NULL) == 0, "initialised options do not convert");
        CHECK(stat(init_out, &st) == 0 && st.st_size > 0, "initialised options wrote nothing");
        unlink(init_out);
    }

    /* Page counts: generated, protected, missing, damaged. */
    {
        /* The locked file opens with either of its two passwords. A wrong password, an empty one,
           an absent file and a damaged one give the same 0, so the count does not tell the host
           why a file was refused. */
        struct {
            const char* file;
            const char* password;
            int expected;
        } cases[] = {
            {"headings.pdf", "", 2},
            {"headings-locked.pdf", "user", 2},
            {"headings-locked.pdf", "owner", 2},
            {"headings-locked.pdf", "wrong", 0},
            {"headings-locked.pdf", "", 0},
            {"no-such-file.pdf", "", 0},
            {"truncated.pdf", "", 0},
        };
        size_t i;
        CHECK(page_count(three_pages, "") == 3, "generated file");
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            int expected = cases[i].expected;
            int got;
            snprintf(path, sizeof path, "%s/%s", fixtures, cases[i].file);
            got = page_count(path, cases[i].password);
            CHECK(got == expected, "%s with '%s': %d pages, expected %d", cases[i].file, cases[i].password, got,
                  expected);
        }
        CHECK(page_count(NULL, NULL) == 0, "null path");
    }

    /* Code 4: nothing to convert; code 80: a page selection that is malformed or names a page
     * the document does not have. The context word stays as the host set it when no converter
     * was made. */
    {
        struct {
            const char* input;
            const char* password;
            const char* ranges;
            int code;
        } cases[6];
        char missing[512], locked[512], damaged[512];
        size_t i;
        snprintf(missing, sizeof missing, "%s/no-such-file.pdf", fixtures);
        snprintf(locked, sizeof locked, "%s/headings-locked.pdf", fixtures);
        snprintf(damaged, sizeof damaged, "%s/truncated.pdf", fixtures);
        cases[0].input = missing;
        cases[0].password = "";
        cases[0].ranges = "";
        cases[0].code = 4;
        cases[1].input = locked;
        cases[1].password = "wrong";
        cases[1].ranges = "";
        cases[1].code = 4;
        cases[2].input = three_pages;
        cases[2].password = "";
        /* Starts behind the last of three pages. The two other refused selections are a range that
           runs backwards and a list whose second item is no number; there the valid first item
           must not lead to a partial conversion. */
        cases[2].ranges = "4-9";
        cases[2].code = 80;
        cases[3].input = damaged;
        cases[3].password = "";
        cases[3].ranges = "";
        cases[3].code = 4;
        cases[4].input = three_pages;
        cases[4].password = "";
        cases[4].ranges = "3-1";
        cases[4].code = 80;
        cases[5].input = three_pages;
        cases[5].password = "";
        cases[5].ranges = "1,x";
        cases[5].code = 80;
        for (i = 0; i < 6; ++i) {
            CConvertOptions o = default_options();
            int rc;
            strcpy(o.page_ranges, cases[i].ranges);
            reset_callback(-1);
            /* The record's own address serves as a recognisable value. It would be lost if the
               library set or cleared the context before refusing the input. */
            callback.context = (void*)&callback;
            rc = to_txt(cases[i].input, cases[i].password, out_path, o, &callback);
            CHECK(rc == cases[i].code, "case %zu: code %d, expected %d", i, rc, cases[i].code);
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
        /* Exactly two shows both that the cancel was noticed before the third page was reported
           and that a cancelled run sends no closing report. */
        CHECK(progress_calls == 2, "%d progress calls", progress_calls);
        CHECK(progress_log[0][0] == 1 && progress_log[0][1] == 3, "first report %d/%d", progress_log[0][0],
              progress_log[0][1]);
        CHECK(progress_log[1][0] == 2 && progress_log[1][1] == 3, "second report %d/%d", progress_log[1][0],
              progress_log[1][1]);
        /* Both callbacks set this flag when they find no context, so it covers the progress
           reports and the cancel polls alike. */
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
        /* The code itself is left open apart from the two ruled out, because the point is that the
           call returns instead of reading through the null list. */
        CHECK(rc != 100 && rc != 7, "null language list gave %d", rc);
    }

    /* The host's layout route: with AI layout on and both layout functions set, every page's
     * image is handed over as a PNG only the owner can read, inside a folder of its own, and is
     * gone (with its folder) once the host has answered; a broken or missing answer is no
     * failure of the conversion. */
    {
        const char* answers[3];
        char headings[512], folder[1024];
        size_t i;
        /* The three answers are a well-formed region, text that breaks off in the middle of its
           JSON, and no answer. */
        answers[0] =
            "{\"objects\": [{\"type\": \"title\", \"confidence\": 0.9, "
            "\"rect\": {\"left\": 100, \"top\": 100, \"right\": 900, \"bottom\": 200}}]}";
        answers[1] = "{\"objects\": [{\"type\": [[[[, \"confidence\": ";
        answers[2] = NULL;
        snprintf(headings, sizeof headings, "%s/headings.pdf", fixtures);
        for (i = 0; i < 3; ++i) {
            CConvertOptions o = default_options();
            int rc;
            o.enable_ai_layout = true;
            reset_callback(-1);
            callback.ai_layout = on_layout;
            callback.ai_layout_result = on_layout_result;
            layout_answer = answers[i];
            layout_requests = layout_results = layout_private = layout_png = 0;
            layout_path[0] = 0;
            rc = to_txt(headings, "", out_path, o, &callback);
            /* Both 0 and 8 are accepted here; the exact requests and results below are what each
               answer has to share. */
            CHECK(rc == 0 || rc == 8, "answer %zu: code %d", i, rc);
            /* The document has two pages and the counters are reset for each answer, so 2 means
               one request a page. */
            CHECK(layout_requests == 2, "answer %zu: %d requests", i, layout_requests);
            CHECK(layout_results == 2, "answer %zu: %d results", i, layout_results);
            CHECK(layout_private == 2, "answer %zu: request image not private", i);
            CHECK(layout_png == 2, "answer %zu: request image not a PNG", i);
            /* layout_path holds the most recent request, so this tests the image of the second
               page and, below, its folder. */
            CHECK(access(layout_path, F_OK) != 0, "answer %zu: %s left behind", i, layout_path);
            snprintf(folder, sizeof folder, "%s", layout_path);
            CHECK(access(dirname(folder), F_OK) != 0, "answer %zu: request folder left behind", i);
        }
    }

    /* An unruled table reaches the outputs: the host's layout gives a table region over a
     * statement drawn without rules; the JSON, plain text and HTML outputs carry it as a table
     * with its cells (plain text: one row per line, cells two blanks apart). */
    {
        char statement[512], json_path[512], txt_path[512], html_path[512];
        char* text;
        int rc;
        snprintf(statement, sizeof statement, "%s/stream-statement.pdf", fixtures);
        snprintf(json_path, sizeof json_path, "%s/statement.json", dir_template);
        snprintf(txt_path, sizeof txt_path, "%s/statement.txt", dir_template);
        snprintf(html_path, sizeof html_path, "%s/statement.html", dir_template);
        {
            CConvertOptions o = default_options();
            o.enable_ai_layout = true;
            o.include_images = false;
            o.table_detail_flag = true;
            reset_callback(-1);
            callback.ai_layout = on_stream_layout;
            callback.ai_layout_result = on_stream_layout_result;
            stream_layout_requests = 0;
            rc = ((convert_fn)sym("QELPDF_StartPDFToJson"))(statement, "", json_path, o, &callback);
            CHECK(rc == 0, "statement to JSON: code %d", rc);
            /* One request for the one page; without it the table checks below would not be
               exercising the host's region. */
            CHECK(stream_layout_requests == 1, "statement: %d layout requests", stream_layout_requests);
            text = read_text_file(json_path);
            CHECK(text != NULL, "statement JSON not written");
            if (text) {
                CHECK(strstr(text, "\"table\"") != NULL, "statement JSON has no table item");
                CHECK(strstr(text, "<table") != NULL, "statement JSON has no table detail");
                /* The cells are matched as one string, which fixes their order and shows that
                   nothing was put between them. The three escaped bytes are the euro sign in
                   UTF-8. */
                CHECK(strstr(text, "<td>R-1043</td><td>03/09</td><td>$ 1,180.00</td><td>1,085.60 \xE2\x82\xAC</td>") !=
                          NULL,
                      "statement JSON table lacks the row of R-1043");
                /* The JSON detail writes its attributes in single quotes, unlike the HTML output
                   further down, so the two searches are not interchangeable. */
                CHECK(strstr(text, "rowspan='2'>Amount in EUR</td>") != NULL,
                      "statement JSON table lacks the stacked header cell");
                free(text);
            }
        }
        {
            CConvertOptions o = default_options();
            o.enable_ai_layout = true;
            o.txt_table_flag = true;
            reset_callback(-1);
            callback.ai_layout = on_stream_layout;
            callback.ai_layout_result = on_stream_layout_result;
            rc = to_txt(statement, "", txt_path, o, &callback);
            CHECK(rc == 0, "statement to text: code %d", rc);
            text = read_text_file(txt_path);
            CHECK(text != NULL, "statement text not written");
            if (text) {
                /* The same statement flattened: two blanks stand between cells, while the single
                   blank inside "$ 315.50" belongs to the cell. */
                CHECK(strstr(text, "Travel  R-1042  03/04  $ 315.50  290.26 \xE2\x82\xAC") != NULL,
                      "statement text lacks the row of Travel: %s", text);
                CHECK(strstr(text, "Insurance  R-1045  03/22  $ 640.00  588.80 \xE2\x82\xAC") != NULL,
                      "statement text lacks the row of Insurance");
                free(text);
            }
        }
        {
            CConvertOptions o = default_options();
            o.enable_ai_layout = true;
            o.include_images = false;
            reset_callback(-1);
            callback.ai_layout = on_stream_layout;
            callback.ai_layout_result = on_stream_layout_result;
            rc = ((convert_fn)sym("QELPDF_StartPDFToHtml"))(statement, "", html_path, o, &callback);
            CHECK(rc == 0, "statement to HTML: code %d", rc);
            text = read_text_file(html_path);
            CHECK(text != NULL, "statement HTML not written");
            if (text) {
                /* Later searches start at the table, so the same words earlier in the page would
                   not satisfy them. The "table &&" in those checks is needed because strstr must
                   not be given a null text. */
                const char* table = strstr(text, "<table");
                CHECK(table != NULL, "statement HTML has no table");
                CHECK(table && strstr(table, "R-1042") != NULL, "statement HTML table lacks R-1042");
                CHECK(table && strstr(table, "rowspan=\"2\"") != NULL, "statement HTML header spans no rows");
                free(text);
            }
        }
    }

    /* Image output. The test pages are 200.7 x 100.45 points with red, green and blue bars: at
     * scale 2 a page is 401 x 200 pixels (page size times the scale, truncated). */
    {
        convert_fn to_image = (convert_fn)sym("QELPDF_StartPDFToImage");
        /* Indexed by the image type, so the order must follow the numeric values 0 to 8 of the
           QELPDF_IMAGE_ constants. */
        static const char* suffixes[9] = {".jpg", ".jpeg", ".jp2", ".png", ".bmp", ".tiff", ".tga", ".gif", ".webp"};
        char coloured[512], folder[512], file[1024];
        int type, k, rc;
        snprintf(coloured, sizeof coloured, "%s/coloured.pdf", dir_template);
        CHECK(qel_write_pdf_with_content(coloured, 3, 200.7, 100.45,
                                         "1 0 0 rg 10 10 50 40 re f 0 1 0 rg 70 10 50 40 re f "
                                         "0 0 1 rg 130 10 50 40 re f") == 0,
              "test PDF not written");

        /* Three pages at scale 2: three files of the exact size, no fourth, progress (1,3),
         * (2,3) during the run and (3,3) at its end. */
        {
            CConvertOptions o = default_options();
            o.image_scale = 2.0f;
            o.image_type = QELPDF_IMAGE_PNG;
            snprintf(folder, sizeof folder, "%s/pages", dir_template);
            reset_callback(-1);
            rc = to_image(coloured, "", folder, o, &callback);
            CHECK(rc == 0, "three pages: code %d", rc);
            /* Goes one past the page count on purpose: the fourth round only looks for a file that
               should not exist. */
            for (k = 1; k <= 4; ++k) {
                long n, w, h;
                unsigned char* d;
                snprintf(file, sizeof file, "%s/image_%d.png", folder, k);
                if (k == 4) {
                    CHECK(!file_exists(file), "a fourth file was written");
                    break;
                }
                d = read_whole_file(file, &n);
                CHECK(d != NULL, "%s missing", file);
                if (!d) continue;
                CHECK(image_header_size(QELPDF_IMAGE_PNG, d, n, &w, &h) == 0, "%s not a PNG", file);
                /* 200.7 * 2 = 401.4 and 100.45 * 2 = 200.9. Rounding to the nearest pixel would
                   give 201 rows, so the height is what tells cutting off from rounding. */
                CHECK(w == 401 && h == 200, "%s is %ld x %ld, expected 401 x 200", file, w, h);
                CHECK(d[25] == 2, "%s: an opaque colour page is written as RGB, PNG colour type %d", file, d[25]);
                free(d);
            }
            CHECK(progress_calls == 3, "%d progress calls", progress_calls);
            CHECK(progress_log[0][0] == 1 && progress_log[1][0] == 2 && progress_log[2][0] == 3 &&
                      progress_log[2][1] == 3,
                  "progress %d/%d %d/%d %d/%d", progress_log[0][0], progress_log[0][1], progress_log[1][0],
                  progress_log[1][1], progress_log[2][0], progress_log[2][1]);
            CHECK(callback.context == NULL, "context not reset");
        }

        /* Colour modes, read back from BMP files: grey keeps the colour bars as mid greys;
         * black and white has only 0 and 255, both present. */
        {
            /* Pairs each colour mode with whether mid greys must occur: mode 1 is grey, mode 2
               black and white. */
            struct {
                int mode;
                int mid_grey_expected;
            } modes[2] = {{1, 1}, {2, 0}};
            for (k = 0; k < 2; ++k) {
                CConvertOptions o = default_options();
                struct bmp_facts f;
                const char* why;
                o.image_scale = 2.0f;
                o.image_type = QELPDF_IMAGE_BMP;
                o.image_color_mode = modes[k].mode;
                /* With a single page selected the output path names the file itself, whereas the
                   three-page run above treats it as a folder of numbered images. */
                strcpy(o.page_ranges, "2");
                snprintf(file, sizeof file, "%s/mode%d.bmp", dir_template, modes[k].mode);
                rc = to_image(coloured, "", file, o, NULL);
                CHECK(rc == 0, "colour mode %d: code %d", modes[k].mode, rc);
                why = read_bmp_facts(file, &f);
                CHECK(why == NULL, "colour mode %d: %s", modes[k].mode, why ? why : "");
                /* The facts are not usable when the file could not be read, and testing them would
                   only add follow-on failures. */
                if (why) continue;
                CHECK(f.width == 401 && f.height == 200, "mode %d: %ld x %ld", modes[k].mode, f.width, f.height);
                CHECK(f.all_grey, "colour mode %d: a pixel has colour", modes[k].mode);
                if (modes[k].mid_grey_expected) {
                    /* At scale 2 a bar of 50 by 40 points covers about 100 by 80 = 8000 pixels, so
                       one bar turned to a middle grey passes easily, while a few blended edge
                       pixels do not. */
                    CHECK(f.mid_grey > 1000, "grey mode: %ld mid-grey pixels", f.mid_grey);
                } else {
                    CHECK(f.only_black_white, "black and white: a pixel is neither 0 nor 255");
                }
            }
            /* Grey PNG files are written as one grey channel. */
            {
                CConvertOptions o = default_options();
                long n, w, h;
                unsigned char* d;
                o.image_type = QELPDF_IMAGE_PNG;
                o.image_color_mode = 1;
                strcpy(o.page_ranges, "1");
                snprintf(file, sizeof file, "%s/grey.png", dir_template);
                CHECK(to_image(coloured, "", file, o, NULL) == 0, "grey PNG");
                d = read_whole_file(file, &n);
                /* The null test has to stand first, and the header check before d[25], since it is
                   what proves that the byte exists. Colour type 0 is a single grey channel. */
                CHECK(d && image_header_size(QELPDF_IMAGE_PNG, d, n, &w, &h) == 0 && d[25] == 0,
                      "grey PNG is not a grey-only PNG");
                free(d);
            }
        }

        /* Every image type at scale 1: one file at the output path with the type's signature
         * and the page's pixel size (200 x 100). Types outside 0-8 write ".jpg". */
        for (type = 0; type <= 9; ++type) {
            CConvertOptions o = default_options();
            long n, w, h;
            unsigned char* d;
            const char* why;
            /* Type 9 lies outside the known values; it is expected to be written as JPEG, so its
               suffix and header are checked as such. */
            const int kind = type == 9 ? QELPDF_IMAGE_JPG : type;
            o.image_scale = 1.0f;
            o.image_type = type;
            strcpy(o.page_ranges, "3");
            snprintf(file, sizeof file, "%s/type%d%s", dir_template, type, suffixes[kind]);
            rc = to_image(coloured, "", file, o, NULL);
            CHECK(rc == 0, "image type %d: code %d", type, rc);
            d = read_whole_file(file, &n);
            CHECK(d != NULL, "image type %d: %s not written", type, file);
            if (!d) continue;
            why = image_header_size(kind, d, n, &w, &h);
            CHECK(why == NULL, "image type %d: %s", type, why ? why : "");
            /* Passes when the header was already refused above, because the sizes are then not
               known. At scale 1 the width 200.7 becomes 200, which again shows cutting off. */
            CHECK(why != NULL || (w == 200 && h == 100), "image type %d: %ld x %ld", type, w, h);
            free(d);
        }

        /* Pictures: counted as one page by a conversion, not by the PDF page count (which opens
         * the file as a PDF); the image format refuses them with 2 and leaves nothing behind. */
        {
            static const char* pictures[2] = {"scan-page.png", "photo-page.jpg"};
            for (k = 0; k < 2; ++k) {
                CConvertOptions o = default_options();
                snprintf(path, sizeof path, "%s/%s", fixtures, pictures[k]);
                /* The second call in the message runs only if the check failed. */
                CHECK(page_count(path, "") == 0, "%s: page count %d", pictures[k], page_count(path, ""));
                snprintf(folder, sizeof folder, "%s/from_picture%d", dir_template, k);
                reset_callback(-1);
                rc = to_image(path, "", folder, o, &callback);
                CHECK(rc == 2, "%s to images: code %d", pictures[k], rc);
                /* The refusal has to come before the folder is created, or the folder has to be
                   taken away again. */
                CHECK(!file_exists(folder), "%s: output folder left behind", pictures[k]);
                CHECK(progress_calls == 0, "%s: progress reported", pictures[k]);
                CHECK(callback.context == NULL, "%s: context not reset", pictures[k]);
                /* A text conversion takes the picture as its one page. */
                o.page_ranges[0] = '2';
                o.page_ranges[1] = '\0';
                /* The picture counts as a document of one page, so asking for page 2 is refused
                   with 80 like a page beyond the end of a PDF. */
                CHECK(to_txt(path, "", out_path, o, NULL) == 80, "%s: page 2 of a picture", pictures[k]);
            }
        }
    }

    /* Where the output went: the conversion tells the files it wrote, on its own thread. An
     * existing file is never replaced, and eight conversions to one path at once each keep a file
     * of their own. */
    {
        typedef int (*written_count_fn)(void);
        typedef int (*written_fn)(int, char*, size_t);
        written_count_fn written_count = (written_count_fn)sym("QELPDF_GetWrittenFileCount");
        written_fn written = (written_fn)sym("QELPDF_GetWrittenFile");
        CConvertOptions o = default_options();
        /* The small buffer holds five characters and a NUL, far less than the written path, to
           show how the text is cut. */
        char taken[512], expected[512], buffer[512], small[6], race_dir[256], race_out[512];
        struct race_run runs[8];
        pthread_t threads[8];
        pthread_barrier_t start;
        FILE* f;
        int rc, i, j, kept;
        long size = 0;
        unsigned char* text;

        snprintf(taken, sizeof taken, "%s/taken.txt", dir_template);
        f = fopen(taken, "w");
        if (f) {
            fputs("mine", f);
            fclose(f);
        }
        rc = to_txt(three_pages, "", taken, o, NULL);
        CHECK(rc == 0, "taken path: code %d", rc);
        text = read_whole_file(taken, &size);
        CHECK(text && size == 4 && memcmp(text, "mine", 4) == 0, "the existing file was replaced");
        free(text);
        /* With taken.txt in place the output takes the input's name, so three.pdf gives three.txt
           in the same folder. An earlier block that left a three.txt behind would change this name
           and break the check. */
        snprintf(expected, sizeof expected, "%s/three.txt", dir_template);
        CHECK(written_count() == 1, "taken path: %d files", written_count());
        /* The answer is the length of the full path without its NUL, whatever the buffer can hold.
           A host can therefore ask with no buffer first and then allocate the length plus one. */
        CHECK(written(0, buffer, sizeof buffer) == (int)strlen(expected), "length of the written path");
        CHECK(strcmp(buffer, expected) == 0, "written '%s', expected '%s'", buffer, expected);
        CHECK(file_exists(expected), "%s missing", expected);
        CHECK(written(0, NULL, 0) == (int)strlen(expected), "length without a buffer");
        memset(small, 'X', sizeof small);
        CHECK(written(0, small, sizeof small) == (int)strlen(expected), "length with a small buffer");
        CHECK(memcmp(small, expected, 5) == 0 && small[5] == '\0', "small buffer: cut and terminated");
        /* Indexes run from 0 to the count less one; with one file written, 1 is already outside. */
        CHECK(written(1, buffer, sizeof buffer) == -1 && written(-1, buffer, sizeof buffer) == -1, "index range");
        /* A refused conversion wrote nothing, and says so. */
        strcpy(o.page_ranges, "9");
        CHECK(to_txt(three_pages, "", taken, o, NULL) == 80, "refused selection");
        /* The previous conversion on this thread wrote a file, so 0 shows that a refused run also
           clears the list and does not leave the old entry standing. */
        CHECK(written_count() == 0, "refused selection: %d files", written_count());

        snprintf(race_dir, sizeof race_dir, "%s/race", dir_template);
        snprintf(race_out, sizeof race_out, "%s/out.txt", race_dir);
        /* A folder of its own lets the block count the entries exactly, apart from the other
           output. */
        mkdir(race_dir, 0700);
        /* The count must equal the number of threads started below; with fewer threads the barrier
           would hold them and the join would wait for ever. */
        pthread_barrier_init(&start, NULL, 8);
        for (i = 0; i < 8; ++i) {
            runs[i].convert = to_txt;
            runs[i].input = three_pages;
            runs[i].output = race_out;
            runs[i].start = &start;
            runs[i].written[0] = '\0';
            pthread_create(&threads[i], NULL, run_race, &runs[i]);
        }
        /* The runs and the barrier live in this block, so the threads must have ended before the
           results are read and the barrier is destroyed. */
        for (i = 0; i < 8; ++i) pthread_join(threads[i], NULL);
        pthread_barrier_destroy(&start);
        for (i = 0; i < 8; ++i) {
            CHECK(runs[i].rc == 0 && runs[i].count == 1, "run %d: code %d, %d files", i, runs[i].rc, runs[i].count);
            CHECK(file_exists(runs[i].written), "run %d: '%s' missing", i, runs[i].written);
            /* Compares each pair of runs once. */
            for (j = 0; j < i; ++j) {
                CHECK(strcmp(runs[i].written, runs[j].written) != 0, "runs %d and %d both name %s", j, i,
                      runs[i].written);
            }
        }
        kept = 0;
        {
            DIR* d = opendir(race_dir);
            struct dirent* e;
            while (d && (e = readdir(d)) != NULL) {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++kept;
            }
            if (d) closedir(d);
        }
        /* Fewer entries would mean that one run overwrote another's file, more that a temporary
           file or a reserved name stayed behind. */
        CHECK(kept == 8, "eight conversions to one path left %d entries", kept);
    }

    /* Save status: Word, JSON and OFD tell the host what they are doing while they save: their
     * phases in order, the pages and the package's packing among them, ending at done after the
     * progress function's final report. A cancel in a save phase is a cancel (code 1, nothing left
     * in the output folder, no done). The status function belongs to the thread that set it. */
    {
        /* One row of the table below: the converter's export name, the document under the fixture
           folder, the output file name and the expected page count, followed by two switches that
           choose the extra checks. */
        typedef struct {
            const char* function;
            const char* input;
            const char* output;
            int pages;
            int pictures; /* the format writes the page's picture in a phase of its own */
            int split;    /* one file per page: the files are counted, the steps inside one not told */
        } status_case;
        const status_case cases[] = {
            {"QELPDF_StartPDFToWord", "headings.pdf", "s.docx", 2, 0, 0},
            {"QELPDF_StartPDFToJson", "headings.pdf", "s.json", 2, 0, 0},
            {"QELPDF_StartPDFToOfd", "headings.pdf", "s.ofd", 2, 0, 0},
            {"QELPDF_StartPDFToOfd", "slide.pdf", "slide.ofd", 1, 1, 0},
            {"QELPDF_StartPDFToPpt", "headings.pdf", "s.pptx", 2, 0, 0},
            {"QELPDF_StartPDFToMarkdown", "headings.pdf", "s.md", 2, 0, 0},
            {"QELPDF_StartPDFToWord", "headings.pdf", "s.docx", 2, 0, 1},
            {"QELPDF_StartPDFToHtml", "headings.pdf", "s.html", 2, 0, 1},
        };
        const int cancel_phases[] = {QELPDF_PHASE_WRITING_PAGES, QELPDF_PHASE_PACKING};
        status_setter_fn set_status = (status_setter_fn)sym("QELPDF_SetStatusCallback");
        phase_name_fn phase_name = (phase_name_fn)sym("QELPDF_GetPhaseName");
        char input[512], folder[512], output[1024], summary[512];
        size_t i, k;

        CHECK(strcmp(phase_name(QELPDF_PHASE_WRITING_PICTURES), "writing pictures") == 0, "picture phase name");
        CHECK(strcmp(phase_name(QELPDF_PHASE_PACKING), "packing") == 0, "packing phase name");
        CHECK(strcmp(phase_name(0), "") == 0 && strcmp(phase_name(99), "") == 0, "name of no phase");

        set_status(on_status, &status_user_word);
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const status_case* c = &cases[i];
            const char* broken;
            /* The form last_of_phase uses for a finished phase: two pages give 2 * 10000 + 2 =
               20002. */
            int rc, pages = c->pages * 10000 + c->pages;
            CConvertOptions o = default_options();
            o.split_pages = c->split != 0;
            snprintf(input, sizeof input, "%s/%s", fixtures, c->input);
            /* A folder for each case is needed because output names repeat, as s.docx does, and an
               existing file would send the second run to another name. */
            snprintf(folder, sizeof folder, "%s/status%zu", dir_template, i);
            snprintf(output, sizeof output, "%s/%s", folder, c->output);
            mkdir(folder, 0700);
            reset_status(0);
            rc = ((convert_fn)sym(c->function))(input, "", output, o, &callback);
            broken = check_status_order(summary, sizeof summary);
            CHECK(rc == 0, "%s of %s: code %d", c->function, c->input, rc);
            CHECK(!status_bad_user, "%s: user data not passed", c->function);
            CHECK(broken[0] == 0, "%s of %s: %s (%s)", c->function, c->input, broken, summary);
            CHECK(last_of_phase(QELPDF_PHASE_WRITING_PAGES) == pages, "%s: page writing not told (%s)", c->function,
                  summary);
            if (c->split) {
                CHECK(last_of_phase(QELPDF_PHASE_PACKING) == -1, "%s split: the steps of one file told (%s)",
                      c->function, summary);
            } else {
                CHECK(last_of_phase(QELPDF_PHASE_READING_PAGES) == pages, "%s: reading not told (%s)", c->function,
                      summary);
                CHECK(last_of_phase(QELPDF_PHASE_LAYING_OUT) == pages, "%s: layout not told (%s)", c->function,
                      summary);
                /* The packing phase counts in hundredths and not in pages, so its end is 100 of
                   100, packed as 1000100. */
                CHECK(last_of_phase(QELPDF_PHASE_PACKING) == 100 * 10000 + 100, "%s: packing not told to the end (%s)",
                      c->function, summary);
            }
            if (c->pictures) {
                const int pictures = last_of_phase(QELPDF_PHASE_WRITING_PICTURES);
                /* The number of pictures is left open: the first test rules out a phase that was
                   not heard, the second a total of 0, and the third asks that the count reached
                   its total. */
                CHECK(pictures > 0 && pictures % 10000 > 0 && pictures / 10000 == pictures % 10000,
                      "%s of %s: pictures not told (%s)", c->function, c->input, summary);
            }
            /* Done is reported as 0 of 0, which packs to 0; a run that never told it would give
               -1. */
            CHECK(last_of_phase(QELPDF_PHASE_DONE) == 0, "%s: no done (%s)", c->function, summary);
            /* The equality shows that no progress report followed done. The tests for more than 0
               and at most 16 stand before the last one because it uses the count as an index into
               progress_log. */
            CHECK(status_progress_at_done == progress_calls && progress_calls > 0 && progress_calls <= 16 &&
                      progress_log[progress_calls - 1][0] == progress_log[progress_calls - 1][1],
                  "%s: done before the final progress report", c->function);
        }

        /* Cancelled in the save: while the pages are written, and while the package is packed. */
        for (i = 0; i < 3; ++i) {
            /* The outer loop takes the first three rows of the table, Word, JSON and OFD from the
               same document, so their order there matters. Each is cancelled once in either phase. */
            for (k = 0; k < sizeof cancel_phases / sizeof cancel_phases[0]; ++k) {
                const status_case* c = &cases[i];
                int rc;
                snprintf(input, sizeof input, "%s/%s", fixtures, c->input);
                snprintf(folder, sizeof folder, "%s/cancel%zu_%zu", dir_template, i, k);
                snprintf(output, sizeof output, "%s/%s", folder, c->output);
                mkdir(folder, 0700);
                /* The cancel function begins to answer true when the status function hears this
                   phase, so the library has to poll again after announcing it. */
                reset_status(cancel_phases[k]);
                rc = ((convert_fn)sym(c->function))(input, "", output, default_options(), &callback);
                /* The verdict is ignored, as a cancelled run need not end in order; the call is
                   made for the summary used in the message. */
                check_status_order(summary, sizeof summary);
                CHECK(rc == 1, "%s cancelled in phase %d: code %d (%s)", c->function, cancel_phases[k], rc, summary);
                /* The folder itself was made here, so it stays; neither a finished file nor a
                   partly written one may be in it. */
                CHECK(count_entries(folder) == 0, "%s cancelled in phase %d: left %d entries", c->function,
                      cancel_phases[k], count_entries(folder));
                CHECK(last_of_phase(QELPDF_PHASE_DONE) == -1, "%s cancelled: done told", c->function);
            }
        }

        /* Another thread's conversion is not heard here; without a function nothing is heard. */
        {
            pthread_t thread;
            const char* paths[2];
            /* The entries point at the two buffers, which are filled just below and stay unchanged
               until the thread has been joined. */
            paths[0] = input;
            paths[1] = output;
            snprintf(input, sizeof input, "%s/headings.pdf", fixtures);
            snprintf(output, sizeof output, "%s/other_thread.json", dir_template);
            reset_status(0);
            CHECK(pthread_create(&thread, NULL, convert_on_other_thread, (void*)paths) == 0, "thread");
            pthread_join(thread, NULL);
            /* The status function is still set on the main thread at this point, so 0 shows that
               the setting does not reach other threads. */
            CHECK(status_calls == 0, "another thread's conversion reported %d times here", status_calls);
            set_status(NULL, NULL);
            snprintf(output, sizeof output, "%s/unheard.json", dir_template);
            /* The counters were last reset before the thread ran and are still 0, so the check
               below speaks for this conversion too. The record's cancel function answers false
               here because no phase is heard that could set it. */
            CHECK(((convert_fn)sym("QELPDF_StartPDFToJson"))(input, "", output, default_options(), &callback) == 0,
                  "conversion without a status function");
            CHECK(status_calls == 0, "a removed status function heard %d reports", status_calls);
        }
    }

    /* Vision models cannot be loaded from a folder without a model. */
    CHECK(((model_fn)sym("QELPDF_SetVistrelModel"))(dir_template, -1) == 29, "model path");

    ((void_fn)sym("QELPDF_Release"))();
    ((void_fn)sym("QELPDF_ReleaseVistrelModel"))();

    /* FTW_DEPTH visits a folder after its content, which remove_entry relies on, and FTW_PHYS
       keeps the walk from following symbolic links out of the temporary folder. */
    nftw(dir_template, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    /* A failed check gives 1, which sets it apart from the 2 used when the library or the test
       files could not be set up. */
    return failures ? 1 : 0;
}
