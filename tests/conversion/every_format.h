// Every output format's entry point, for tests that run one page through all of them.
#pragma once

#include <vector>

#include "formats/quarnel_conversion.h"
#include "model/convert_options.h"
#include "quarnel_conversion_sdk.h"

namespace qel_test {

using FormatStartFn = int (*)(const char*, const char*, const char*, const quarnel::base::ConvertOptions&,
                              CConvertCallback*);

struct Format {
    const char* name;
    FormatStartFn start;
    const char* extension;  // of the output name asked for
};

inline const std::vector<Format>& every_format() {
    using Q = quarnel::conversion::QELPDFConversion;
    static const std::vector<Format> all = {
        {"txt", &Q::StartPDFToTxt, ".txt"},          {"json", &Q::StartPDFToJson, ".json"},
        {"markdown", &Q::StartPDFToMarkdown, ".md"}, {"html", &Q::StartPDFToHtml, ".html"},
        {"rtf", &Q::StartPDFToRtf, ".rtf"},          {"ofd", &Q::StartPDFToOfd, ".ofd"},
        {"word", &Q::StartPDFToWord, ".docx"},       {"ppt", &Q::StartPDFToPpt, ".pptx"},
        {"image", &Q::StartPDFToImage, ".png"},
    };
    return all;
}

}  // namespace qel_test
