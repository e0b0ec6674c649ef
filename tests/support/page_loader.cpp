/*
 * Opens a sample PDF by name and takes each page through facts, spans and merged lines to
 * cleaned-up lines, so parser tests start from real engine output. A document that does not open
 * gives an empty result.
 */
#include "page_loader.h"

#include "layout/algorithm.h"
#include "pdf/engine/engine.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/pdf_text_extract.h"

namespace qel_test {

std::vector<std::vector<olvan::common::TextLine>> sample_page_lines(const std::string& name) {
    namespace eng = quarnel::engine;
    using quarnel::utils::QELAlgorithm;
    std::vector<std::vector<olvan::common::TextLine>> out;
    const eng::Document doc = eng::Document::open(std::string(QEL_TEST_DATA_DIR) + "/" + name + ".pdf", "");
    if (!doc.is_open()) return out;
    for (int index = 0; index < doc.page_count(); ++index) {
        const eng::Page page = doc.load_page(index);
        const auto facts = quarnel::base::build_text_page_facts(page);
        std::vector<olvan::common::TextSpan> spans = quarnel::base::extract_page_text(facts, {}, nullptr);
        std::vector<olvan::common::TextLine> lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(spans, true);
        QELAlgorithm::clean_up_textline(lines, false, true, true);
        // One entry goes in for every page, even one without lines, so an index in the result is
        // the zero-based page index.
        out.push_back(std::move(lines));
    }
    return out;
}

}  // namespace qel_test
