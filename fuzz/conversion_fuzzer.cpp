// libFuzzer target: a PDF from bytes goes through the whole conversion of its first page, into
// plain text and into Word, in this process (the page's text, paths, pictures, layout, tables
// and the writers). Build and run with scripts/fuzz.sh.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "conversion/library_manager.h"
#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "utils/logger.h"

namespace {

using quarnel::base::ConvertOptions;
using quarnel::conversion::QELPDFConversion;
namespace fs = std::filesystem;

// One work folder per fuzzing process: the input, and the outputs, removed after each run (an
// existing output is never overwritten).
const fs::path& work_dir() {
    static const fs::path dir = fs::temp_directory_path() / ("qel_conversion_fuzzer_" + std::to_string(getpid()));
    return dir;
}

bool write_input(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void convert(int (*start)(const char*, const char*, const char*, const ConvertOptions&, CConvertCallback*),
             const fs::path& input, const fs::path& output) {
    std::error_code ec;
    fs::remove_all(output, ec);
    ConvertOptions options;
    std::snprintf(options.page_ranges, sizeof options.page_ranges, "1");
    start(input.c_str(), "", output.c_str(), options, nullptr);
    fs::remove_all(output, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    quarnel::LogConfig config = quarnel::get_log_config();
    config.console = false;
    quarnel::set_log_config(config);
    quarnel::set_log_level(quarnel::LogLevel::Error);
    std::error_code ec;
    fs::create_directories(work_dir(), ec);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path input = work_dir() / "in.pdf";
    if (!write_input(input, data, size)) return 0;
    convert(&QELPDFConversion::StartPDFToTxt, input, work_dir() / "out.txt");
    convert(&QELPDFConversion::StartPDFToWord, input, work_dir() / "out.docx");
    return 0;
}
