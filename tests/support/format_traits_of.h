#pragma once
// The traits each format class hands the pipeline, by output kind: for tests that drive the base
// converter as a given format would, one stage at a time. The read pages then wait for stage 2
// in every format (a format that lays out each page as soon as it reads it would leave stage 1
// nothing to look at); `format_traits()` itself gives the traits as the format has them.

#include "conversion/format_traits.h"
#include "formats/html/html.h"
#include "formats/image/image.h"
#include "formats/json/json.h"
#include "formats/markdown/markdown.h"
#include "formats/ofd/ofd.h"
#include "formats/pptx/pptx.h"
#include "formats/rtf/rtf.h"
#include "formats/shells/format_shells.h"
#include "formats/text/txt.h"
#include "formats/word/format/docx.h"

namespace qel_test {

inline quarnel::common::FormatTraits format_traits_of(olvan::common::ConvertType type) {
    namespace c = quarnel::conversion;
    switch (type) {
        case olvan::common::kConvertDocx:
            return c::docx::Docx::format_traits();
        case olvan::common::kConvertXlsx:
            return c::xlsx::Xlsx::format_traits();
        case olvan::common::kConvertPptx:
            return c::ppt::Pptx::format_traits();
        case olvan::common::kConvertHtml:
            return c::html::Html::format_traits();
        case olvan::common::kConvertMarkdown:
            return c::markdown::Markdown::format_traits();
        case olvan::common::kConvertImage:
            return c::image::Image::format_traits();
        case olvan::common::kConvertRtf:
            return c::rtf::Rtf::format_traits();
        case olvan::common::kConvertTxt:
            return c::Txt::format_traits();
        case olvan::common::kConvertJson:
            return c::Json::format_traits();
        case olvan::common::kConvertPdf:
            return c::pdf::Pdf::format_traits();
        case olvan::common::kConvertOfd:
            return c::ofd::Ofd::format_traits();
    }
    return {};
}

inline quarnel::common::FormatTraits traits_of(olvan::common::ConvertType type) {
    quarnel::common::FormatTraits traits = format_traits_of(type);
    traits.lays_out_while_reading = false;
    return traits;
}

}  // namespace qel_test
