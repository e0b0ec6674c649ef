// Region analysis: the spans one region owns become its text lines, with the decoration page
// paths give them, and then its blocks through the parser that fits the region and the format
// (tables, tables of contents, lists, paragraphs), with the repairs for margin line numbers,
// rows of independent lines, symbol-headed groups, hanging-indent entries and list regions the
// list parser refuses.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "composition/catalogue_parser.h"
#include "composition/object_union.h"
#include "lists/list_parser.h"
#include "lists/list_utils.h"
#include "model/analysis_steps.h"
#include "paragraphs/text_parser.h"
#include "pdf/pdf_text_utils.h"
#include "tables/table_parser.h"

namespace quarnel::core {

using olvan::common::LayoutNeeds;
using olvan::common::Object;
using olvan::common::ObjectType;
using olvan::common::Page;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextSpan;
using utils::QELAlgorithm;

namespace {

bool is_recognised(const TextSpan& s) { return s.is_ocr || s.ocr_line_id != 0 || s.ocr_block_id != 0; }

// A shape (fill, stroke or link) meets the box of one of the lines: the test by which a shape is
// laid on a line as its style.
template <typename Shape>
bool shapes_meet_lines(const std::vector<TextLine>& lines, const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes) {
        for (const TextLine& line : lines) {
            if (shape.rect.intersect(line.bbox, 0.0f)) return true;
        }
    }
    return false;
}

bool has_top_down_span(const std::vector<TextLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const TextLine& l) {
        return std::any_of(l.spans.begin(), l.spans.end(), [](const TextSpan& s) { return s.direction == 2; });
    });
}

// A region block for a parser call: the region with another rect (and type, number, confidence
// where given); every layout field at its default.
Object region_block(const Object& region, const Rect& rect, ObjectType type, int number, float confidence) {
    Object block(type, rect, confidence, number);
    block.source_paint_order = region.source_paint_order;
    return block;
}

Rect union_of_lines(const std::vector<TextLine>& lines) {
    Rect acc;
    for (const TextLine& l : lines) acc.union_rect(l.bbox, false);
    return acc;
}

void parse_paragraph(const Object& block, Page& page, std::vector<TextLine>&& lines) {
    std::vector<TextLine> owned = std::move(lines);
    TextParser::parse(block, page, owned);
}

// Joins lines of one visual row that overlap horizontally; true when any pair was joined.
bool merge_overlapping_same_visual_text_lines(std::vector<TextLine>& lines) {
    bool joined = false;
    for (std::size_t a = 0; a < lines.size(); ++a) {
        if (!lines[a].bbox.is_valid() || !lines[a].is_horizon) continue;
        std::size_t b = a + 1;
        while (b < lines.size()) {
            TextLine& la = lines[a];
            TextLine& lb = lines[b];
            // Two upright lines of one visual row share a line band: the band test goes first,
            // as it costs nothing beside the row test's baselines.
            const bool candidate = lb.bbox.is_valid() && lb.is_horizon &&
                                   (!la.is_horizon || QELAlgorithm::is_same_line(la.bbox, lb.bbox, true)) &&
                                   QELAlgorithm::is_same_visual_line(la, lb) && la.bbox.left < lb.bbox.right &&
                                   lb.bbox.left < la.bbox.right;
            if (!candidate) {
                ++b;
                continue;
            }
            for (TextSpan& s : lb.spans) la.spans.push_back(std::move(s));
            la.is_line_break = la.is_line_break || lb.is_line_break;
            std::stable_sort(la.spans.begin(), la.spans.end(), [](const TextSpan& x, const TextSpan& y) {
                return olvan::common::float_key_less(x.bbox.left, y.bbox.left);
            });
            la.cleanup(false);
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b));
            joined = true;
        }
    }
    return joined;
}

// One paragraph per line; `type` kUnknow stands for the region's own type.
void emit_text_lines_per_paragraph(const Object& region, Page& page, std::vector<TextLine>&& lines, ObjectType type) {
    if (type == olvan::common::kUnknow) type = region.type;
    std::vector<TextLine> owned = std::move(lines);
    for (TextLine& line : owned) {
        const Rect rect = line.bbox.is_valid() ? line.bbox : region.rect;
        std::vector<TextLine> one;
        one.push_back(std::move(line));
        parse_paragraph(region_block(region, rect, type, region.number, region.confidence), page, std::move(one));
    }
}

// Word: entries of recognised text that start at the left margin and indent their further lines
// (bibliographies, glossaries) become one paragraph each.
bool try_split_ocr_hanging_indent_entries(const Object& region, Page& page, std::vector<TextLine>& lines) {
    const std::size_t n = lines.size();
    if (n <= 2) return false;
    float size = 0.0f;
    float left0 = 0.0f, right0 = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const TextLine& l = lines[i];
        if (l.spans.empty() || !l.bbox.is_valid()) return false;
        for (const TextSpan& s : l.spans) {
            if (!is_recognised(s)) return false;
            size = std::max(size, s.style.font_size);
        }
        left0 = i == 0 ? l.bbox.left : std::min(left0, l.bbox.left);
        right0 = i == 0 ? l.bbox.right : std::max(right0, l.bbox.right);
    }
    if (!(size > 0.0f)) return false;
    std::vector<bool> margin(n);
    std::vector<float> indents;
    std::size_t margin_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = lines[i].bbox.left - left0;
        margin[i] = d < 0.8f * size;
        if (margin[i]) {
            ++margin_count;
        } else {
            indents.push_back(d);
        }
    }
    if (margin_count < 2 || (!margin[0] && n < 4) || indents.empty()) return false;
    if (static_cast<float>(indents.size()) < 0.4f * static_cast<float>(n)) return false;
    std::sort(indents.begin(), indents.end());
    const float typical = indents[indents.size() / 2];
    if (typical < 0.8f * size || typical > 2.6f * size) return false;

    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < n; ++i) {
        if (margin[i] && lines[i - 1].bbox.right <= right0 - 0.8f * size) starts.push_back(i);
    }
    if (starts.size() < 2) return false;
    starts.push_back(n);
    for (std::size_t e = 0; e + 1 < starts.size(); ++e) {
        const std::size_t begin = starts[e], end = starts[e + 1];
        if (!margin[begin] || end - begin < 2) return false;
        for (std::size_t i = begin + 1; i < end; ++i) {
            if (margin[i]) return false;
        }
    }
    for (std::size_t e = 0; e + 1 < starts.size(); ++e) {
        std::vector<TextLine> entry;
        for (std::size_t i = starts[e]; i < starts[e + 1]; ++i) entry.push_back(std::move(lines[i]));
        const Rect rect = union_of_lines(entry);
        parse_paragraph(region_block(region, rect, olvan::common::kParagraph, region.number, region.confidence), page,
                        std::move(entry));
    }
    lines.clear();
    return true;
}

float median(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5f;
}

// Right-aligned rows of varied widths with several left edges (a list region the list parser
// refused, laid out flush right).
bool rows_are_right_aligned(const std::vector<TextLine>& lines) {
    if (lines.size() < 2) return false;
    std::vector<float> lefts, rights, widths, heights;
    for (const TextLine& l : lines) {
        if (!l.bbox.is_valid() || l.spans.empty()) continue;
        lefts.push_back(l.bbox.left);
        rights.push_back(l.bbox.right);
        widths.push_back(l.bbox.width());
        float h = l.bbox.height() > 0.0f ? l.bbox.height() : 0.0f;
        for (const TextSpan& s : l.spans) {
            if (s.style.font_size > 0.0f) h = std::max(h, s.style.font_size);
            if (s.style.line_height > 0.0f) h = std::max(h, s.style.line_height);
        }
        if (h > 0.0f) heights.push_back(h);
    }
    if (lefts.size() < 2) return false;
    const float H = heights.empty() ? 1.0f : std::max(1.0f, median(heights));
    const auto spread = [](const std::vector<float>& v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    const float right_spread = spread(rights);
    const float left_spread = spread(lefts);
    const float width_spread = spread(widths);
    const float overall =
        *std::max_element(rights.begin(), rights.end()) - *std::min_element(lefts.begin(), lefts.end());
    std::vector<float> sorted = lefts;
    std::sort(sorted.begin(), sorted.end());
    const float tolerance = std::clamp(0.45f * H, 3.0f, 8.0f);
    int clusters = 1;
    float anchor = sorted.front();
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i] - anchor > tolerance) {
            ++clusters;
            anchor = sorted[i];
        }
    }
    const bool widths_vary =
        width_spread / std::max(overall, 1.0f) >= 0.12f || width_spread >= std::max(1.2f * H, 10.0f);
    return right_spread <= std::max(0.55f * H, 4.0f) && left_spread >= std::max(1.2f * H, 10.0f) &&
           left_spread >= 2.5f * right_spread && widths_vary && (clusters >= 3 || lefts.size() == 2);
}

// A list region the list parser refused: its items (by detected markers) become blocks of the
// list's type with paragraph content.
void emit_detected_list_items_as_text(const Object& region, Page& page, std::vector<TextLine>&& lines) {
    std::vector<TextLine> owned = std::move(lines);
    if (owned.empty()) return;
    std::vector<std::string> texts;
    texts.reserve(owned.size());
    for (const TextLine& l : owned) texts.push_back(l.get_text());
    utils::NumberingOptions options = utils::MakeListNumberingOptions();
    options.absorb_delimiters = true;
    options.batch_mode = true;
    options.require_content = true;
    const std::vector<utils::MatchResult> results = utils::detectBatchTwoPass(texts, &options);
    std::size_t matched = 0;
    for (const auto& r : results) matched += r.matched ? 1 : 0;

    if (utils::lineHasTabPositionedGap(owned.front(), nullptr)) {
        emit_text_lines_per_paragraph(region, page, std::move(owned), olvan::common::kUnknow);
        return;
    }
    const auto emit_group = [&](std::vector<TextLine>&& group) {
        const Rect u = union_of_lines(group);
        const Rect rect = u.is_valid() ? u : region.rect;
        parse_paragraph(region_block(region, rect, region.type, region.number, region.confidence), page,
                        std::move(group));
    };
    if (matched < 2) {
        if (rows_are_right_aligned(owned)) {
            emit_text_lines_per_paragraph(region, page, std::move(owned), olvan::common::kParagraph);
            return;
        }
        emit_group(std::move(owned));
        return;
    }
    std::vector<TextLine> group;
    for (std::size_t i = 0; i < owned.size(); ++i) {
        if (i < results.size() && results[i].matched && !group.empty()) {
            emit_group(std::move(group));
            group.clear();
        }
        group.push_back(std::move(owned[i]));
    }
    if (!group.empty()) emit_group(std::move(group));
}

// Marker kinds that stand in columns of their own, one indented under another (dashes under
// bullets), are one list with nested levels, not a run of one-item lists: the whole region goes
// to the list parser, and its answer is kept when it is exactly one list that keeps every marked
// line as an item and puts some of them one level down. `tokens` holds the marker of each line
// (empty for an unmarked line). False leaves the page and the lines untouched.
bool emit_nested_symbol_list(const Object& region, Page& page, const std::vector<TextLine>& lines,
                             const std::vector<std::string>& tokens) {
    std::size_t marked = 0;
    for (const std::string& t : tokens) marked += t.empty() ? 0 : 1;
    if (marked < 2 || tokens.empty() || tokens.front().empty()) return false;
    const ObjectType t = region.type;
    if (t == olvan::common::kHeader || t == olvan::common::kFooter || t == olvan::common::kPageNumber) return false;
    std::vector<TextLine> copy = lines;
    std::vector<olvan::common::PageObject> produced;
    if (!ListParser::parse(region, produced, page.content_rect, copy, false)) return false;
    if (produced.size() != 1) return false;
    const olvan::common::ListObject* list = produced.front().get_list();
    if (list == nullptr || list->item_infos.size() != marked) return false;
    bool nested = false;
    for (const auto& info : list->item_infos) {
        const int32_t level = info.effective_level();
        if (level < 0) return false;
        nested = nested || level > 0;
    }
    if (!nested) return false;
    page.objects.push_back(std::move(produced.front()));
    return true;
}

// Word and PowerPoint: lines headed by at least two kinds of symbol marker split into one group
// per marked line, unless the kinds nest (above). False when the lines do not show two kinds.
bool split_symbol_headed_groups(const Object& region, Page& page, std::vector<TextLine>& lines) {
    if (lines.size() < 2) return false;
    std::vector<std::string> tokens;
    std::set<std::string> kinds;
    for (const TextLine& l : lines) {
        tokens.push_back(utils::DetectSymbolHeadedListMarkerToken(l.get_text()));
        if (!tokens.back().empty()) kinds.insert(tokens.back());
    }
    if (kinds.size() < 2) return false;
    if (emit_nested_symbol_list(region, page, lines, tokens)) return true;
    std::vector<std::vector<TextLine>> groups;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || !tokens[i].empty()) groups.emplace_back();
        groups.back().push_back(std::move(lines[i]));
    }
    lines.clear();
    for (std::vector<TextLine>& group : groups) {
        const Object block = region_block(region, union_of_lines(group), region.type, region.number, region.confidence);
        if (!ListParser::parse(block, page, group)) parse_paragraph(block, page, std::move(group));
    }
    return true;
}

}  // namespace

void ObjectUnion::object_analysis(const Object& region, const std::vector<Object>& detections, const LayoutNeeds& needs,
                                  const base::RegionAnalysisOptions& options, std::vector<TextSpan>& spans, Page& page,
                                  HostTableRequest host_table, HostTableResult host_table_result,
                                  const std::string& temp_dir, const PathConsumer& on_path_consumed) {
    const bool word = needs.word_flow;
    const bool split_blocks = needs.split_region_blocks;
    const bool table = region.type == olvan::common::kStandardTable || region.type == olvan::common::kUnstandardTable;

    // A text layer over the page keeping its pictures: every region, tables included, is text.
    if (needs.text_over_page_picture && options.include_images && options.layout_flag_3) {
        std::vector<TextLine> lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(spans, false);
        match_line_strokes(lines, page, on_path_consumed);
        QELAlgorithm::parse_shapes_to_text_style(lines, page.fills, page.strokes, page.hyperlinks);
        QELAlgorithm::clean_up_textline(lines, false, true, false);
        parse_paragraph(region, page, std::move(lines));
        return;
    }

    if (table) {
        TableParser::parse(region, options.table, page, spans, host_table, host_table_result, temp_dir, &detections,
                           on_path_consumed);
        return;
    }

    if (word) {
        std::vector<TextSpan> first, second;
        if (needs.steps != nullptr && needs.steps->split_text_region(region, spans, first, second)) {
            for (std::vector<TextSpan>* part : {&first, &second}) {
                Rect rect;
                for (const TextSpan& s : *part) rect.union_rect(s.bbox, false);
                Object sub = region;
                sub.rect = rect;
                object_analysis(sub, detections, needs, options, *part, page, host_table, host_table_result, temp_dir,
                                on_path_consumed);
            }
            return;
        }
    }

    // A drop capital stays out of the row building, which would read the lines beside it as one
    // row, and goes back before the word it starts.
    std::vector<TextSpan> capitals;
    if (needs.drop_capitals_in_text) capitals = QELAlgorithm::take_out_drop_capitals(spans);
    std::vector<TextLine> lines = QELAlgorithm::merge_pdf_spans_to_text_lines_by_object(spans, word);
    match_line_strokes(lines, page, on_path_consumed);
    const std::size_t shapes_before = page.paths.shapes.size();
    if (word) QELAlgorithm::adopt_path_bullet_markers(lines, page.paths.shapes, on_path_consumed);
    // A fill, stroke or link is laid only on the lines whose boxes it meets: with none meeting,
    // the lines stay as the line builder left them.
    const bool styled = shapes_meet_lines(lines, page.fills) || shapes_meet_lines(lines, page.strokes) ||
                        shapes_meet_lines(lines, page.hyperlinks);
    if (styled) QELAlgorithm::parse_shapes_to_text_style(lines, page.fills, page.strokes, page.hyperlinks);
    // The line builder ends with this same clean-up, which finds nothing more to do in its own
    // result: it runs again only when something touched the lines since (fills, strokes or
    // links laid on them as styles, a bullet taken from the paths), or when lines set top down
    // were sorted again after it.
    if (styled || page.paths.shapes.size() != shapes_before || has_top_down_span(lines)) {
        QELAlgorithm::clean_up_textline(lines, false, true, word);
    }
    if (merge_overlapping_same_visual_text_lines(lines)) QELAlgorithm::clean_up_textline(lines, false, true, word);
    if (!capitals.empty()) QELAlgorithm::put_back_drop_capitals(lines, capitals);

    if (options.formula_as_image && region.type == olvan::common::kFormula) {
        parse_paragraph(region, page, std::move(lines));
        return;
    }

    if (split_blocks) {
        std::vector<TextLine> numbers, bodies;
        // Every line of a numbered column stays a line of its own, its number in front of it.
        if (try_split_margin_line_numbers(lines, &numbers, &bodies) || has_counted_margin_line_numbers(lines)) {
            for (TextLine& l : lines) l.is_line_break = true;
            emit_text_lines_per_paragraph(region, page, std::move(lines), olvan::common::kParagraph);
            return;
        }
    }

    if (lines.size() >= 2 && QELAlgorithm::is_same_visual_line(lines[0], lines[1])) {
        for (TextLine& line : lines) {
            const Rect rect = line.bbox;
            std::vector<TextLine> one;
            one.push_back(std::move(line));
            parse_paragraph(region_block(region, rect, olvan::common::kParagraph, -1, 1.0f), page, std::move(one));
        }
        return;
    }

    if (CatalogueParser::parse(region, page, lines)) return;

    // A heading the layout model found keeps its number as text: "2.1 Scope" is no list item.
    if (split_blocks && region.type != olvan::common::kTitle) {
        if (split_symbol_headed_groups(region, page, lines)) return;
        if (ListParser::parse(region, page, lines)) return;
        if (word && try_split_ocr_hanging_indent_entries(region, page, lines)) return;
        if (region.type == olvan::common::kOrderedList || region.type == olvan::common::kUnorderedList) {
            emit_detected_list_items_as_text(region, page, std::move(lines));
            return;
        }
    }

    const ObjectType t = region.type;
    // A region the layout model found to be a list is parsed as one in every format: the
    // flowing formats show its items as list items too.
    if (!split_blocks && (t == olvan::common::kOrderedList || t == olvan::common::kUnorderedList)) {
        if (split_symbol_headed_groups(region, page, lines)) return;
        if (ListParser::parse(region, page, lines)) return;
    }
    if (lines.size() >= 3 &&
        (t == olvan::common::kCatalogue || t == olvan::common::kOrderedList || t == olvan::common::kUnorderedList ||
         t == olvan::common::kCode || t == olvan::common::kAlgorithm)) {
        for (TextLine& line : lines) {
            for (TextSpan& s : line.spans) page.spans.push_back(std::move(s));
        }
        return;
    }

    if (split_blocks && lines.size() >= 2 && utils::lineHasTabPositionedGap(lines[0], nullptr)) {
        emit_text_lines_per_paragraph(region, page, std::move(lines), olvan::common::kUnknow);
        return;
    }

    parse_paragraph(region, page, std::move(lines));
}

}  // namespace quarnel::core
