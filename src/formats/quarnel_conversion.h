/*
 * Offers PDF conversion as static calls, with a narrow and a wide overload for each output format
 * that end in the same converter. The int result is the runner's code, passed on unchanged.
 * Everything else travels through per-thread state: a status function is set before the conversion
 * starts, and the written files are read after it returns, both on the thread that converts.
 */
#pragma once
// Entry methods behind the exported conversion functions: one per output format, each running the
// generic conversion routine for that format's converter class.

#include <string>
#include <vector>

#include "model/convert_options.h"

// Declared in the global namespace, outside quarnel, so that it names the same type callers use.
// An incomplete type is enough here because only pointers to it are passed.
struct CConvertCallback;

namespace quarnel::conversion {

// Holds no data of its own, as every member is static. A new format needs both overloads declared
// here and one QEL_ENTRY line in the source file, which defines the two together; a declaration
// without that line fails at link time once it is called.
class QELPDFConversion {
public:
    using Options = base::ConvertOptions;

    // The pointers are handed to the runner as they are. Unlike in the wide form, a null is not
    // turned into an empty text on the way.
    static int StartPDFToWord(const char* input, const char* password, const char* output, const Options& options,
                              CConvertCallback* callback);
    // Runs through ConvertSplit, as HTML does, while the other formats use Convert.
    static int StartPDFToExcel(const char* input, const char* password, const char* output, const Options& options,
                               CConvertCallback* callback);
    static int StartPDFToPpt(const char* input, const char* password, const char* output, const Options& options,
                             CConvertCallback* callback);
    static int StartPDFToHtml(const char* input, const char* password, const char* output, const Options& options,
                              CConvertCallback* callback);
    static int StartPDFToMarkdown(const char* input, const char* password, const char* output, const Options& options,
                                  CConvertCallback* callback);
    static int StartPDFToImage(const char* input, const char* password, const char* output, const Options& options,
                               CConvertCallback* callback);
    // The RTF converter blanks preferred_font_name, so a font chosen there has no effect on this
    // format. With split_pages set, each page gets a writer and file of its own; otherwise all
    // pages share one file, whose first pages may be written while later ones are still being
    // read. Cancelling during a single-file save discards that file and returns kCancelled.
    static int StartPDFToRtf(const char* input, const char* password, const char* output, const Options& options,
                             CConvertCallback* callback);
    static int StartPDFToTxt(const char* input, const char* password, const char* output, const Options& options,
                             CConvertCallback* callback);
    static int StartPDFToJson(const char* input, const char* password, const char* output, const Options& options,
                              CConvertCallback* callback);
    static int StartPDFToSearchablePdf(const char* input, const char* password, const char* output,
                                       const Options& options, CConvertCallback* callback);
    static int StartPDFToOfd(const char* input, const char* password, const char* output, const Options& options,
                             CConvertCallback* callback);

    // Wide-text forms: each path (UTF-32 code points) is converted to UTF-8, a null pointer to an
    // empty text, and the UTF-8 form runs.
    static int StartPDFToWord(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                              const Options& options, CConvertCallback* callback);
    // If converting one of the three texts fails, that error code is returned and the narrow form
    // is not called, so the callback is never passed on.
    static int StartPDFToExcel(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                               const Options& options, CConvertCallback* callback);
    static int StartPDFToPpt(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                             const Options& options, CConvertCallback* callback);
    static int StartPDFToHtml(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                              const Options& options, CConvertCallback* callback);
    static int StartPDFToMarkdown(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                                  const Options& options, CConvertCallback* callback);
    static int StartPDFToImage(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                               const Options& options, CConvertCallback* callback);
    static int StartPDFToRtf(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                             const Options& options, CConvertCallback* callback);
    static int StartPDFToTxt(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                             const Options& options, CConvertCallback* callback);
    static int StartPDFToJson(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                              const Options& options, CConvertCallback* callback);
    static int StartPDFToSearchablePdf(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                                       const Options& options, CConvertCallback* callback);
    static int StartPDFToOfd(const wchar_t* input, const wchar_t* password, const wchar_t* output,
                             const Options& options, CConvertCallback* callback);

    // The files the last conversion that returned on the calling thread wrote and kept, under
    // the names they were published with, in the order written.
    static const std::vector<std::string>& LastWrittenFiles();

    // The status function of the calling thread, heard by the conversions it starts afterwards
    // (null: none).
    using StatusFunction = void (*)(void* user_data, int phase, int done, int total);
    // Replaces the function and user_data together. Only the pointer is stored, so what it points
    // to must stay alive while conversions on this thread can still report. Other threads keep
    // their own setting.
    static void SetStatusFunction(StatusFunction function, void* user_data);
};

}  // namespace quarnel::conversion
