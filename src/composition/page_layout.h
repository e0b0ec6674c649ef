#pragma once
// Page layout of one analysed page: header and footer bands, sections of columns, reading order
// within each column, per-block layout by the element parsers, frames, margins and scaling.
// `PageLayout` is a class of static functions without state; the per-paragraph steps it shares
// with the paragraph parser are inherited from `ParagraphLayoutSteps`.

#include <cstdint>
#include <utility>
#include <vector>

#include "model/page_model.h"
#include "paragraphs/page_layout.h"

namespace quarnel::core {

class PageLayout : public ParagraphLayoutSteps {
public:
    // ---- Sections, columns, header and footer bands, margins, x-area helpers ----

    // ---- Page layout driver, column filling, figure frames, frame layout and scaling ----

    // ---- Word, PowerPoint and OCR-only steps called by the driver ----
};

}  // namespace quarnel::core
