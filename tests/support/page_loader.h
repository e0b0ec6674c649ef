// The text lines of a sample document's pages (tests/data/<name>.pdf) as the paragraph and list
// parsers receive them: the engine's spans built into lines for a region and cleaned up.
#pragma once

#include <string>
#include <vector>

#include "model/text_object.h"

namespace qel_test {

// Every page's lines, page by page; empty when the document does not open. The engine must have
// been started (quarnel::engine::start).
std::vector<std::vector<olvan::common::TextLine>> sample_page_lines(const std::string& name);

}  // namespace qel_test
