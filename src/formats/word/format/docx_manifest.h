#pragma once
// The outputs a page's Word body will hold, predicted from the finished page model and the
// page's prepared drawings before the body is built: every picture, drawing and annotation
// picture with its token, container, box, relativeHeight and plane. It uses the Word builder's
// own rules for table pictures, inline span pictures and picture planes, so that prediction and
// emission agree. Problems are reasons, never failures.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/word/builder/word_output_records.h"
#include "formats/word/package/docx_model.h"
#include "model/page_model.h"

namespace quarnel::conversion::docx {

struct SourceOutputManifestBuildResult {
    std::vector<SourceOutputManifestRecord> records;
    bool complete = false;             // every part of the page was predicted
    std::vector<std::string> reasons;  // sorted, unique
};

// `state` may be null; with it, page pictures whose token a path picture record owns are
// predicted as path pictures.
SourceOutputManifestBuildResult make_source_output_manifest(
    const olvan::common::Page& page, const std::vector<olvan::common::ImageObject>& path_visuals,
    const std::vector<qeldocx::model::DrawingPathGroupProperties>& groups, const std::vector<uint64_t>& tokens,
    int32_t page_number, const SourcePageOutputOwnershipState* state);

}  // namespace quarnel::conversion::docx
