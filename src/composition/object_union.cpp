// Span ownership and page-object assembly: which region owns each span of a page, the blocks of
// unowned and rotated text, OCR text over pictures, and the final reading order of the blocks.

#include "composition/object_union.h"
#include "model/analysis_steps.h"
#include "model/box_union.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace quarnel::core {

using olvan::common::Char;
using olvan::common::FatObject;
using olvan::common::LayoutNeeds;
using olvan::common::Object;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;
using olvan::common::TextSpan;
using utils::QELAlgorithm;

namespace {

constexpr float kUprightTolerance = 0.001f;
// Spans reaching this far beyond a region's edge are left whole.
constexpr float kSplitMargin = 5.0f;

bool is_blank_code(int32_t c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32 || c == 0x3000; }

bool is_upright(float angle) { return std::fabs(angle) <= kUprightTolerance; }

// The box of a span's visible glyphs; the span's box when it has none.
Rect horizontal_span_ownership_rect(const TextSpan& span) {
    olvan::common::ValidBoxUnion visible;
    for (const Char& c : span.chars) {
        if (!is_blank_code(c.unicode)) visible.add(c.box);
    }
    return visible.any() ? visible.box() : span.bbox;
}

// Where a span stands for the ownership test against any region: the visible centre of an
// upright span with valid boxes, and half the larger of its height and font size.
struct OwnershipProbe {
    bool usable = false;
    float cx = 0.0f;
    float cy = 0.0f;
    float size = 0.0f;

    // `b` is the span's horizontal_span_ownership_rect.
    OwnershipProbe(const TextSpan& span, const Rect& b) {
        if (!is_upright(span.angle) || !span.bbox.is_valid() || !b.is_valid()) return;
        usable = true;
        cx = b.center_x();
        cy = b.center_y();
        const float h = span.bbox.height() > 0.0f ? span.bbox.height() : 0.0f;
        size = (span.style.font_size > 0.0f && span.style.font_size > h) ? span.style.font_size : h;
    }

    // 2: the span's visible centre lies inside the region; 1: within half its size of it; 0: no.
    int match(const Object& detection) const {
        if (!usable || !detection.rect.is_valid()) return 0;
        const Rect& r = detection.rect;
        if (r.contains(cx, cy)) return 2;
        if (!(size > 0.0f)) return 0;
        const Rect grown{r.left - size / 2, r.top - size / 2, r.right + size / 2, r.bottom + size / 2};
        return grown.contains(cx, cy) ? 1 : 0;
    }
};

int match_horizontal_span_owner(const Object& detection, const TextSpan& span) {
    return OwnershipProbe(span, horizontal_span_ownership_rect(span)).match(detection);
}

float area(const Rect& r) { return r.width() * r.height(); }

// Detection i hands its spans to a larger detection j of its type when all of its text lies in
// j and one of its lines continues, on the same row, into j's area.
std::vector<std::optional<std::size_t>> build_alias_table(const std::vector<Object>& detections,
                                                          const std::vector<TextSpan>& spans) {
    std::vector<std::optional<std::size_t>> alias(detections.size());
    // The spans' visible boxes, made when the first pair of regions needs them: regions that
    // meet a larger one of their type are few (none on most pages).
    std::vector<Rect> boxes;

    for (std::size_t i = 0; i < detections.size(); ++i) {
        const Object& di = detections[i];
        if (di.type == olvan::common::kFigure || !di.rect.is_valid()) continue;
        const Rect& ri = di.rect;
        for (std::size_t j = 0; j < detections.size(); ++j) {
            if (j == i) continue;
            const Object& dj = detections[j];
            if (dj.type != di.type || !dj.rect.is_valid()) continue;
            const Rect& rj = dj.rect;
            if (!rj.intersect(ri, 0.0f)) continue;
            if (!(area(ri) < area(rj))) continue;
            if (boxes.empty()) {
                boxes.reserve(spans.size());
                for (const TextSpan& s : spans) boxes.push_back(horizontal_span_ownership_rect(s));
            }

            // Spans that could continue a row of i inside j: centre outside i, inside j.
            std::vector<std::size_t> outside;
            for (std::size_t t = 0; t < boxes.size(); ++t) {
                const Rect& bt = boxes[t];
                if (!bt.is_valid()) continue;
                const float x = bt.center_x(), y = bt.center_y();
                const bool beyond_i = x < ri.left || y < ri.top || x > ri.right || y > ri.bottom;
                if (beyond_i && rj.contains(x, y)) outside.push_back(t);
            }
            bool fails = false;
            bool shared = false;
            bool partner = false;
            for (std::size_t s = 0; s < boxes.size() && !fails; ++s) {
                const Rect& bs = boxes[s];
                if (!bs.is_valid()) continue;
                const float x = bs.center_x(), y = bs.center_y();
                const bool in_i = ri.contains(x, y);
                const bool in_j = rj.contains(x, y);
                if (in_i && !in_j) {
                    fails = true;
                } else if (in_i && in_j) {
                    shared = true;
                    if (!partner) {
                        for (const std::size_t t : outside) {
                            if (t != s && QELAlgorithm::is_same_line(bs, boxes[t], true)) {
                                partner = true;
                                break;
                            }
                        }
                    }
                }
            }
            if (!fails && shared && partner) {
                alias[i] = j;
                break;
            }
        }
    }
    return alias;
}

bool is_recognised_line_text(const TextSpan& s) { return s.is_ocr || s.ocr_line_id != 0; }

// Word: lines of unowned spans. The spans of one recognised source line always stay one line;
// the others are joined by the line builder.
std::vector<TextLine> build_unmatched_text_lines(std::vector<TextSpan>& spans,
                                                 std::vector<olvan::common::PathObject>& line_paths,
                                                 const std::vector<TextSpan>* reference) {
    std::vector<TextSpan> free_spans;
    std::vector<uint64_t> keys;
    std::map<uint64_t, std::vector<TextSpan>> groups;
    for (TextSpan& s : spans) {
        uint64_t key = 0;
        if (is_recognised_line_text(s)) key = s.ocr_block_id != 0 ? s.ocr_block_id : s.ocr_line_id;
        if (key == 0) {
            free_spans.push_back(std::move(s));
            continue;
        }
        auto [it, inserted] = groups.try_emplace(key);
        if (inserted) keys.push_back(key);
        it->second.push_back(std::move(s));
    }
    spans.clear();
    std::vector<TextLine> lines = QELAlgorithm::merge_pdf_spans_to_text_lines(free_spans, true, &line_paths, reference);
    for (const uint64_t key : keys) {
        TextLine line;
        line.is_line_break = false;
        line.angle = 0.0f;
        line.is_horizon = true;
        line.spans = std::move(groups[key]);
        line.cleanup(false);
        if (!line.spans.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

PageObject one_line_paragraph(TextLine&& line, float confidence, int number, float angle) {
    const Rect box = line.bbox;
    PageObject block(olvan::common::kParagraph, box, confidence, number);
    TextObject* text = block.get_text();
    text->rect = box;
    text->text_angle = angle;
    text->lines.push_back(std::move(line));
    return block;
}

// OCR text lying wholly on a picture becomes a frame of one-line paragraphs over it.
void move_image_owned_ocr_to_overlay_fats(const std::vector<Object>& detections, Page& page) {
    for (const Object& figure : detections) {
        if (figure.type != olvan::common::kFigure || !figure.rect.is_valid()) continue;
        std::vector<TextSpan> moved;
        for (std::vector<TextSpan>* list : {&page.spans, &page.other_spans}) {
            std::vector<TextSpan> kept;
            kept.reserve(list->size());
            for (TextSpan& s : *list) {
                if (is_recognised_line_text(s) && s.bbox.is_valid() && figure.rect.contain_rect(s.bbox)) {
                    moved.push_back(std::move(s));
                } else {
                    kept.push_back(std::move(s));
                }
            }
            *list = std::move(kept);
        }
        if (moved.empty()) continue;
        std::vector<TextLine> lines = build_unmatched_text_lines(moved, page.paths.line_segments, nullptr);
        FatObject frame;
        frame.is_single_column = false;
        frame.outer_rect = figure.rect;
        frame.inner_rect = Rect{};
        for (TextLine& line : lines) {
            if (line.spans.empty() || !line.bbox.is_valid()) continue;
            const float angle = line.angle;
            frame.objects.push_back(one_line_paragraph(std::move(line), 0.0f, -1, angle));
        }
        if (!frame.objects.empty()) page.fat_objects.push_back(std::move(frame));
    }
}

// The first and last visible glyph boxes reach the span's own edges.
void stretch_edge_glyphs(TextSpan& span) {
    const auto visible = [](const Char& c) {
        const int32_t code = c.unicode != 0 ? c.unicode : c.char_code;
        return !is_blank_code(code);
    };
    for (Char& c : span.chars) {
        if (!visible(c)) continue;
        if (c.box.is_valid() && c.box.right > span.bbox.left) c.box.left = span.bbox.left;
        break;
    }
    for (auto it = span.chars.rbegin(); it != span.chars.rend(); ++it) {
        if (!visible(*it)) continue;
        if (it->box.is_valid() && it->box.left < span.bbox.right) it->box.right = span.bbox.right;
        break;
    }
}

// A glyph's code for the blank test: its Unicode value, else its character code.
int32_t glyph_code(const Char& c) { return c.unicode != 0 ? c.unicode : c.char_code; }

float glyph_centre_x(const Char& c) { return 0.5f * (c.box.left + c.box.right); }

// Which piece of a span cut at `r` takes a glyph centred at x: 0 left of the region, 1 inside it
// (up to 3 points past its right edge), 2 beyond. The same rule as TextSpan::split.
int cut_side(const Rect& r, float x) {
    if (x < r.left) return 0;
    if (x <= r.right + 3.0f) return 1;
    return 2;
}

// CJK ideographs, kana, Hangul syllables and full-width forms.
bool is_ideograph(int32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool cuts_horizontally(const TextSpan& span) { return span.direction != 2 && is_upright(span.angle); }

// The cut of a span at the edges of a region, moved off any word it would part. A region's
// edge often follows the tight boxes of its shorter lines and falls inside a word of a longer
// one; the word then stays whole on the side that holds most of its glyphs (on a tie, the side
// of its first glyph).
Rect word_safe_cut(const TextSpan& span, const Rect& region) {
    Rect cut = region;
    if (!cuts_horizontally(span) || span.chars.size() < 2) return cut;
    // Visible glyphs along the line (a span's glyphs come in the order they were painted).
    std::vector<const Char*> glyphs;
    std::vector<bool> gap_before;
    {
        std::vector<const Char*> all;
        for (const Char& c : span.chars) {
            if (c.box.is_valid()) all.push_back(&c);
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const Char* a, const Char* b) { return glyph_centre_x(*a) < glyph_centre_x(*b); });
        bool blank = false;
        for (const Char* c : all) {
            if (is_blank_code(glyph_code(*c))) {
                blank = true;
                continue;
            }
            // Ideographs are words of their own: CJK text sets no spaces.
            const bool apart =
                blank || glyphs.empty() || is_ideograph(glyph_code(*c)) || is_ideograph(glyph_code(*glyphs.back()));
            gap_before.push_back(apart);
            glyphs.push_back(c);
            blank = false;
        }
    }
    std::size_t first = 0;
    while (first < glyphs.size()) {
        std::size_t last = first;
        while (last + 1 < glyphs.size() && !gap_before[last + 1]) ++last;
        const float lo = glyph_centre_x(*glyphs[first]);
        const float hi = glyph_centre_x(*glyphs[last]);
        const int start_side = cut_side(cut, lo);
        const int end_side = cut_side(cut, hi);
        if (start_side != end_side) {
            std::size_t inside = 0;
            for (std::size_t k = first; k <= last; ++k) inside += cut_side(cut, glyph_centre_x(*glyphs[k])) == 1;
            const std::size_t outside = last - first + 1 - inside;
            if (start_side == 0) {
                // The left edge parts the word: it starts outside.
                if (inside > outside) {
                    cut.left = std::min(cut.left, lo - 0.01f);
                } else {
                    cut.left = std::max(cut.left, hi + 0.01f);
                }
            }
            if (end_side == 2 && cut_side(cut, lo) == 1) {
                // The right edge parts the word: it starts inside.
                if (inside >= outside) {
                    cut.right = std::max(cut.right, hi);
                } else {
                    cut.right = std::min(cut.right, lo - 3.01f);
                }
            }
        }
        first = last + 1;
    }
    return cut;
}

// True when cutting the span at `region` would take a piece out of the middle of its line:
// glyphs on both sides of the region.
bool cut_leaves_both_sides(const TextSpan& span, const Rect& region) {
    bool left = false;
    bool right = false;
    for (const Char& c : span.chars) {
        if (is_blank_code(glyph_code(c)) || !c.box.is_valid()) continue;
        const int side = cut_side(region, glyph_centre_x(c));
        left = left || side == 0;
        right = right || side == 2;
    }
    return left && right;
}

Rect grown_by(const Rect& r, float margin) {
    return Rect{std::max(r.left - margin, 0.0f), std::max(r.top - margin, 0.0f), r.right + margin, r.bottom + margin};
}

// Tables keep their own cuts: a cell's text is cut wherever a region says.
bool is_table_region(const Object& d) {
    return d.type == olvan::common::kStandardTable || d.type == olvan::common::kUnstandardTable;
}

// A region found inside another region that holds the whole line does not take a piece out of
// the line's middle: a run of spaces in a code line, or a few words set apart, read as a region
// of their own, would leave the line in pieces that overlap once laid out.

bool line_held_by_enclosing_region(const std::vector<Object>& detections, const Object& inner, const TextSpan& span) {
    if (is_table_region(inner) || !cut_leaves_both_sides(span, inner.rect)) return false;
    for (const Object& outer : detections) {
        if (&outer == &inner || outer.type == olvan::common::kFigure || is_table_region(outer) ||
            !outer.rect.is_valid())
            continue;
        const Rect grown = grown_by(outer.rect, kSplitMargin);
        if (grown.contain_rect(inner.rect) && grown.contain_rect(span.bbox)) return true;
    }
    return false;
}

// The page's links kept off its runs while the regions are read, for a format that writes no
// link: laying them would only cut runs at their edges and mark them.
class LinksSetAside {
public:
    LinksSetAside(Page& page, bool aside) : page_(aside ? &page : nullptr) {
        if (page_ != nullptr) links_.swap(page_->hyperlinks);
    }
    ~LinksSetAside() {
        if (page_ != nullptr) page_->hyperlinks.swap(links_);
    }
    LinksSetAside(const LinksSetAside&) = delete;
    LinksSetAside& operator=(const LinksSetAside&) = delete;

private:
    Page* page_;
    std::vector<olvan::common::Hyperlink> links_;
};

// How far below a line an underline may lie.
constexpr float kUnderlineReach = 2.0f;

// Some path meets the box of a line or the reach below it (edges touching count). A line box
// that is empty or not finite counts as met: its bands are looked for as they are.
bool path_reaches_lines(const std::vector<TextLine>& lines, const std::vector<olvan::common::PathObject>& paths) {
    for (const TextLine& line : lines) {
        const Rect& b = line.bbox;
        if (!std::isfinite(b.left) || !std::isfinite(b.top) || !std::isfinite(b.right) || !std::isfinite(b.bottom) ||
            b.right < b.left || b.bottom < b.top) {
            return !paths.empty();
        }
    }
    for (const olvan::common::PathObject& path : paths) {
        const Rect& r = path.bounds;
        for (const TextLine& line : lines) {
            const Rect& b = line.bbox;
            if (r.left <= b.right && b.left <= r.right && r.top <= b.bottom + kUnderlineReach && b.top <= r.bottom) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void ObjectUnion::match_line_strokes(const std::vector<TextLine>& lines, Page& page,
                                     const PathConsumer& on_path_consumed) {
    if (!path_reaches_lines(lines, page.paths.line_segments)) return;
    QELAlgorithm::match_path_stroke_new(lines, page.strokes, page.paths.line_segments, kUnderlineReach,
                                        on_path_consumed);
}

void ObjectUnion::split_textspans_by_objects(const std::vector<Object>& detections, Page& page) {
    // Most spans lie whole in every region they touch: a span is only moved into pieces once a
    // region cuts it, and the pieces are cut further in place. The spans move to a new list only
    // from the first one that is cut. Figures cut no text.
    std::vector<const Object*> cutters;
    cutters.reserve(detections.size());
    for (const Object& d : detections) {
        if (d.type != olvan::common::kFigure && d.rect.is_valid()) cutters.push_back(&d);
    }
    if (cutters.empty()) return;
    std::vector<TextSpan> result;
    bool cutting = false;
    std::vector<TextSpan> pieces;
    std::vector<TextSpan> cut;
    const auto cut_piece = [&](const Object& d, const TextSpan& piece) {
        const Rect& r = d.rect;
        const Rect& b = piece.bbox;
        // Both boxes valid: they meet where they overlap with some area.
        if (!b.is_valid() || !(b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom) ||
            grown_by(r, kSplitMargin).contain_rect(b) || line_held_by_enclosing_region(detections, d, piece)) {
            return false;
        }
        cut = piece.split(word_safe_cut(piece, r));
        if (cut.size() < 2) return false;
        for (TextSpan& c : cut) {
            c.cleanup(false);
            c.rebuild_text();
        }
        return true;
    };
    for (std::size_t i = 0; i < page.spans.size(); ++i) {
        TextSpan& span = page.spans[i];
        pieces.clear();
        for (const Object* d : cutters) {
            if (pieces.empty()) {
                if (cut_piece(*d, span)) pieces = std::move(cut);
                continue;
            }
            for (std::size_t k = 0; k < pieces.size();) {
                if (!cut_piece(*d, pieces[k])) {
                    ++k;
                    continue;
                }
                const std::size_t count = cut.size();
                pieces[k] = std::move(cut[0]);
                pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(k + 1),
                              std::make_move_iterator(cut.begin() + 1), std::make_move_iterator(cut.end()));
                k += count;
            }
        }
        if (pieces.empty()) {
            if (cutting) result.push_back(std::move(span));
            continue;
        }
        if (!cutting) {
            cutting = true;
            result.reserve(page.spans.size() + pieces.size());
            for (std::size_t k = 0; k < i; ++k) result.push_back(std::move(page.spans[k]));
        }
        for (TextSpan& p : pieces) result.push_back(std::move(p));
    }
    if (cutting) page.spans = std::move(result);
}

void ObjectUnion::convert_spans_to_page_objects(std::vector<TextSpan>& spans, Page& page) {
    for (TextSpan& span : spans) {
        if (span.chars.empty()) continue;
        TextLine line;
        line.angle = span.angle;
        line.is_horizon = true;
        if (span.angle == 0.0f && span.bbox.is_valid()) stretch_edge_glyphs(span);
        span.rebuild_text();
        line.bbox = span.bbox;
        const float angle = span.angle;
        line.spans.push_back(std::move(span));
        page.objects.push_back(one_line_paragraph(std::move(line), 0.0f, -1, angle));
    }
    spans.clear();
}

void ObjectUnion::process_unmatched_spans(Page& page, std::vector<TextSpan>& spans, const LayoutNeeds& needs,
                                          const PathConsumer& on_path_consumed,
                                          const std::vector<TextSpan>* reference) {
    if (spans.empty()) return;
    std::vector<TextLine> lines = needs.word_flow
                                      ? build_unmatched_text_lines(spans, page.paths.line_segments, reference)
                                      : QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false, nullptr, nullptr);
    match_line_strokes(lines, page, on_path_consumed);
    QELAlgorithm::parse_shapes_to_text_style(lines, page.fills, page.strokes, page.hyperlinks);
    spans.clear();
    for (TextLine& line : lines) {
        if (line.spans.empty()) continue;
        page.objects.push_back(one_line_paragraph(std::move(line), 0.0f, -1, 0.0f));
    }
}

void ObjectUnion::process_other_spans(Page& page, std::vector<TextSpan>& spans, const PathConsumer& on_path_consumed) {
    if (spans.empty()) return;
    std::vector<TextLine> lines = QELAlgorithm::merge_pdf_spans_to_text_lines(spans, false, nullptr, nullptr);
    match_line_strokes(lines, page, on_path_consumed);
    QELAlgorithm::parse_shapes_to_text_style(lines, page.fills, page.strokes, page.hyperlinks);
    QELAlgorithm::clean_up_textline(lines, false, true);
    spans.clear();
    FatObject frame;
    frame.is_single_column = true;
    frame.inner_rect = Rect{};
    Rect outer;
    for (TextLine& line : lines) {
        if (line.spans.empty()) continue;
        const float angle = line.angle;
        PageObject block = one_line_paragraph(std::move(line), 1.0f, 1, angle);
        outer.union_rect(block.rect, false);
        frame.objects.push_back(std::move(block));
    }
    if (frame.objects.empty()) return;
    frame.outer_rect = outer;
    page.fat_objects.push_back(std::move(frame));
}

void ObjectUnion::object_union(std::vector<Object>& detections, const LayoutNeeds& needs,
                               const base::RegionAnalysisOptions& options, Page& page, HostTableRequest host_table,
                               HostTableResult host_table_result, const std::string& temp_dir,
                               const PathConsumer& on_path_consumed) {
    const LinksSetAside links_aside(page, !needs.run_links);
    // A text layer over a recognised page: only tables are analysed; every other span keeps its
    // own block in span order.
    if (needs.text_over_page_picture && page.needs_ocr) {
        if (!options.keep_source_pages && !options.layout_flag_3) {
            for (const Object& d : detections) {
                if (d.type != olvan::common::kStandardTable && d.type != olvan::common::kUnstandardTable) continue;
                std::vector<TextSpan> owned;
                std::vector<TextSpan> kept;
                for (TextSpan& s : page.spans) {
                    if (match_horizontal_span_owner(d, s) != 0) {
                        owned.push_back(std::move(s));
                    } else {
                        kept.push_back(std::move(s));
                    }
                }
                page.spans = std::move(kept);
                if (!owned.empty()) {
                    object_analysis(d, detections, needs, options, owned, page, host_table, host_table_result, temp_dir,
                                    on_path_consumed);
                }
            }
        }
        convert_spans_to_page_objects(page.spans, page);
        convert_spans_to_page_objects(page.other_spans, page);
        return;
    }

    const bool word = needs.word_flow;
    std::vector<Rect> table_rects;
    if (word) {
        for (const Object& d : detections) {
            if ((d.type == olvan::common::kStandardTable || d.type == olvan::common::kUnstandardTable) &&
                d.rect.is_valid()) {
                table_rects.push_back(d.rect);
            }
        }
    }

    std::vector<std::optional<std::size_t>> alias(detections.size());
    if (!page.spans.empty()) alias = build_alias_table(detections, page.spans);

    if (options.enable_ocr && options.include_images && options.layout_flag_3 && !needs.text_over_page_picture) {
        move_image_owned_ocr_to_overlay_fats(detections, page);
    }

    bool any_alias = false;
    for (const auto& a : alias) any_alias = any_alias || a.has_value();
    if (any_alias) {
        std::vector<Object> unaliased;
        for (std::size_t i = 0; i < detections.size(); ++i) {
            if (!alias[i]) unaliased.push_back(detections[i]);
        }
        split_textspans_by_objects(unaliased, page);
    } else {
        split_textspans_by_objects(detections, page);
    }

    std::vector<TextSpan> reference;
    if (word && !page.paths.line_segments.empty()) reference = page.spans;

    // Ownership: the first region holding the span's visible centre, else the first one near it.
    // The owners are found first, so that each region's list is made at its size and every span
    // moves once.
    const std::size_t none = detections.size();
    std::vector<std::size_t> owner_of(page.spans.size(), none);
    std::vector<std::size_t> counts(detections.size() + 1, 0);
    for (std::size_t k = 0; k < page.spans.size(); ++k) {
        const TextSpan& span = page.spans[k];
        std::optional<std::size_t> owner;
        std::optional<std::size_t> near;
        const OwnershipProbe probe(span, horizontal_span_ownership_rect(span));
        for (std::size_t i = 0; i < detections.size(); ++i) {
            if (detections[i].type == olvan::common::kFigure) continue;
            const int m = probe.match(detections[i]);
            if (m == 2) {
                owner = i;
                break;
            }
            if (m == 1 && !near) near = i;
        }
        if (!owner) owner = near;
        if (owner) {
            for (std::size_t steps = 0; steps < detections.size() && alias[*owner]; ++steps) owner = *alias[*owner];
            owner_of[k] = *owner;
        }
        ++counts[owner_of[k]];
    }
    std::vector<std::vector<TextSpan>> owned(detections.size());
    for (std::size_t i = 0; i < detections.size(); ++i) owned[i].reserve(counts[i]);
    std::vector<TextSpan> unmatched;
    unmatched.reserve(counts[none]);
    for (std::size_t k = 0; k < page.spans.size(); ++k) {
        std::vector<TextSpan>& to = owner_of[k] == none ? unmatched : owned[owner_of[k]];
        to.push_back(std::move(page.spans[k]));
    }
    page.spans = std::move(unmatched);

    for (std::size_t i = 0; i < detections.size(); ++i) {
        if (detections[i].type == olvan::common::kFigure || owned[i].empty()) continue;
        object_analysis(detections[i], detections, needs, options, owned[i], page, host_table, host_table_result,
                        temp_dir, on_path_consumed);
    }

    process_unmatched_spans(page, page.spans, needs, on_path_consumed, reference.empty() ? nullptr : &reference);
    process_other_spans(page, page.other_spans, on_path_consumed);
    if (word && needs.steps != nullptr) needs.steps->after_regions_read(page.objects, table_rects);
    // Rows top to bottom, left to right within a row. The same-row test is not transitive; the
    // ordering stays within bounds whatever it answers.
    QELAlgorithm::sort_pageobject(page.objects, true);
}

}  // namespace quarnel::core
