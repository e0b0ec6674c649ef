// libFuzzer target: a PDF from bytes is opened, its pages counted, the first page's text
// extracted (characters, spans, fonts) and the page rendered, as a conversion's intake does.
// Build and run with scripts/fuzz.sh.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/page.h"
#include "pdf/pdf_manager.h"
#include "utils/logger.h"

namespace {

using quarnel::base::PDFManager;

// The document goes through a file, as a conversion opens it; one file per fuzzing process.
const std::string& input_path() {
    static const std::string path = "/tmp/qel_pdf_fuzzer_" + std::to_string(getpid()) + ".pdf";
    return path;
}

bool write_input(const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(input_path().c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarnel::LogConfig config = quarnel::get_log_config();
    config.console = false;
    quarnel::set_log_config(config);
    quarnel::set_log_level(quarnel::LogLevel::Error);
    PDFManager::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!write_input(data, size)) return 0;
    if (PDFManager::load_document(input_path(), "") != 0) return 0;
    if (PDFManager::get_page_count() > 0 && PDFManager::load_page(0, true) != nullptr) {
        olvan::common::Page page;
        olvan::common::Document document;
        PDFManager::get_page_text(page, document);
        // A small render: the work is in the content, not the pixels.
        const float w = PDFManager::get_page_width(), h = PDFManager::get_page_height();
        if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
            const float scale = 160.0f / std::max(w, h);
            PDFManager::render_page_image(std::max(1, static_cast<int>(w * scale)),
                                          std::max(1, static_cast<int>(h * scale)), false);
        }
    }
    PDFManager::close_document();
    return 0;
}
