/*
 * Reduces a run to what face matching needs: a request holding its weight, slant and size, and the
 * code points whose renderer metrics are loaded at that size.
 */
#include "fonts/fitting/span_font_resolution.h"

#include "fonts/font_scanner.h"
#include "model/text_span.h"

namespace font {

using olvan::common::Char;
using olvan::common::FontInfo;
using olvan::common::TextSpan;

FontInfo span_font_request(const TextSpan& span) {
    FontInfo request;
    request.bold = span.style.bold;
    request.italic = span.style.italic;
    request.font_size = span.style.font_size;
    return request;
}

void load_renderer_metrics_for_span(const FontInfo& face, const TextSpan& span) {
    if (face.file_path.empty() || span.chars.empty()) return;
    quarnel::base::FontScanner::CodePointSet request;
    for (const Char& c : span.chars) {
        // Zero and negative values must go before the unsigned cast, which would turn -1 into
        // 0xFFFFFFFF.
        if (c.unicode > 0 && c.unicode != 0x09 && c.unicode != 0x0A)
            request.emplace(static_cast<uint32_t>(c.unicode), 0.0f);
    }
    if (!request.empty())
        quarnel::base::FontScanner::load_font_metrics_for_renderer(face, request, span.style.font_size);
}

}  // namespace font
