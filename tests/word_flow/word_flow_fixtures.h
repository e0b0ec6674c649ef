#pragma once
// Word flow fixtures: runs given a frozen Word font plan as the fitting leaves it, with the
// Word face's metrics a fraction of the run size (no installed font needed).

#include "fonts/fitting/resolved_font_plan.h"
#include "model/page_model.h"

namespace word_flow_test {

struct PlanMetrics {
    float ascent = 0.8f;  // of the run size
    float descent = 0.2f;
    float gap = 0.0f;
    float ink_top = 0.7f;
    float ink_bottom = -0.15f;
};

// Freezes the run's plan for its text as it stands; its source size becomes its size.
inline bool freeze_word_plan(olvan::common::TextSpan& span, const PlanMetrics& m = {}) {
    if (span.style.font_name.empty()) span.style.font_name = "Fixture Serif";
    if (!font::use_legacy_metric_fallback(span, nullptr, "fixture")) return false;
    auto& plan = span.font_plan;
    plan.reason.clear();
    plan.face_matches = true;
    plan.face = "fixture-serif-regular";
    const float size = span.style.font_size;
    plan.ascent_a = plan.ascent_b = m.ascent * size;
    plan.descent_a = plan.descent_b = m.descent * size;
    plan.gap_a = plan.gap_b = m.gap * size;
    plan.ink_high = m.ink_top * size;
    plan.ink_low = m.ink_bottom * size;
    span.source_font_size = size;
    return font::resolved_font_plan_matches_span(span);
}

inline void freeze_word_plans(olvan::common::TextObject& text, const PlanMetrics& m = {}) {
    for (auto& line : text.lines) {
        for (auto& span : line.spans) freeze_word_plan(span, m);
    }
}

inline void freeze_word_plans(olvan::common::PageObject& block, const PlanMetrics& m = {}) {
    if (auto* text = block.get_text()) freeze_word_plans(*text, m);
    if (auto* list = block.get_list()) {
        freeze_word_plans(list->list_text, m);
        for (auto& t : list->marker_texts) freeze_word_plans(t, m);
        for (auto& t : list->item_texts) freeze_word_plans(t, m);
    }
    if (auto* catalogue = block.get_catalogue()) {
        freeze_word_plans(catalogue->region_text, m);
        for (auto& e : catalogue->entries) freeze_word_plans(e.text, m);
    }
}

}  // namespace word_flow_test
