// Word-only steps of the page layout driver. The ones still to be built answer "no change":
// they move, split, retype or measure nothing.

#include <cmath>

#include "composition/oversize_span_splitter.h"
#include "composition/page_layout.h"

namespace quarnel::core {

using olvan::common::Column;
using olvan::common::Page;
using olvan::common::PageObject;
using olvan::common::Rect;
using olvan::common::TextLine;
using olvan::common::TextObject;

// The page is handed straight to the splitter and nothing is reported back, so a caller can't tell
// from here whether frames were added.
void PageLayout::split_oversize_spans_to_frames(Page& page) { OversizeSpanSplitter::split_to_fat(page); }

// The measuring callback is never called and the page is left as it came in.
void PageLayout::expand_docx_native_text_flow_rects(Page&, const std::function<float(const TextLine&)>&) {}

// False tells the caller that the block list is unchanged.
bool PageLayout::split_docx_flow_text_objects(std::vector<PageObject>&, const quarnel::utils::OcrLineInkMap*) {
    return false;
}

namespace {

// Edges count as inside, so a centre exactly on a shared edge satisfies both neighbouring
// rectangles and the order of the caller's tests decides.
bool centre_inside(const Rect& line, const Rect& r) {
    const float x = (line.left + line.right) / 2.0f, y = (line.top + line.bottom) / 2.0f;
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// A new block of `type` over `rect` holding `text`.
PageObject paragraph_piece(olvan::common::ObjectType type, const Rect& rect, float confidence, TextObject text) {
    PageObject piece(type, rect, confidence, -1);
    // The text takes the same box as its block, replacing the uncut box it was copied with.
    text.rect = rect;
    piece.content = std::make_unique<TextObject>(std::move(text));
    return piece;
}

}  // namespace

// Every block that reaches below the band's bottom B is cut there: text into an upper and a
// lower paragraph by where each line's centre lies (a centre between B - 1 and B stays with the
// upper part, so no line is lost), a list into its upper items and a paragraph of the lines
// below; tables, tables of contents and blocks without content leave the flow as frames;
// pictures stay as they are.
void PageLayout::cut_and_remove_object(std::vector<PageObject>& blocks, const Column& band, Page* page) {
    const float B = band.rect.bottom;
    std::vector<PageObject> pieces;
    std::vector<bool> affected(blocks.size(), false);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        PageObject& q = blocks[k];
        // The floor tolerates a small overhang: with B = 700 a block ending at 700.8 stays whole,
        // while one ending at 701.2 is cut.
        if (!band.rect.intersect(q.rect, 0) || !(std::floor(q.rect.bottom) > B)) continue;
        if (q.get_image() != nullptr) continue;
        if (q.content == nullptr || q.get_table() != nullptr || q.get_catalogue() != nullptr) {
            // Frames are stored on the page, so without one the block stays in the flow, its
            // content untouched.
            if (page == nullptr) continue;
            affected[k] = true;
            PageObject moved(q.type, q.rect, 1.0f, -1);
            moved.content = std::move(q.content);
            olvan::common::FatObject frame;
            // The content has already left q, so the table test must ask the new block. Only a
            // table gives false here.
            frame.is_single_column = moved.get_table() == nullptr;
            // The box is read before the block is moved into the frame on the next line.
            frame.outer_rect = moved.rect;
            frame.objects.push_back(std::move(moved));
            page->fat_objects.push_back(std::move(frame));
            continue;
        }
        affected[k] = true;
        // With B = 700, a block from 650 to 760 gives an upper part 650 to 699 and a lower part
        // 700 to 760.
        Rect upper_rect = q.rect, lower_rect = q.rect;
        upper_rect.bottom = B - 1.0f;
        lower_rect.top = B;
        // A centre in (B - 1, B) counts as upper: the upper part reaches the cut.
        Rect upper_take = upper_rect;
        // A line from 690 to 709 has its centre at 699.5, which neither part's own box contains;
        // this taller box catches it.
        upper_take.bottom = B;
        const std::size_t before = pieces.size();
        if (const TextObject* text = q.get_text()) {
            // Both parts start as full copies, so they inherit the text's other settings; only
            // lines, angle and box then differ.
            TextObject upper = *text, lower = *text;
            upper.lines.clear();
            lower.lines.clear();
            for (const TextLine& line : text->lines) {
                // A centre exactly at B passes both tests and goes to the upper part, because this
                // one runs first.
                if (centre_inside(line.bbox, upper_take)) {
                    upper.lines.push_back(line);
                    // Each part ends with the angle of the last line it received.
                    upper.text_angle = line.angle;
                } else if (centre_inside(line.bbox, lower_rect)) {
                    lower.lines.push_back(line);
                    lower.text_angle = line.angle;
                }
            }
            const bool has_upper = !upper.lines.empty(), has_lower = !lower.lines.empty();
            if (has_upper)
                pieces.push_back(
                    paragraph_piece(olvan::common::kParagraph, upper_rect, q.confidence, std::move(upper)));
            if (has_lower)
                pieces.push_back(
                    paragraph_piece(olvan::common::kParagraph, lower_rect, q.confidence, std::move(lower)));
        } else if (const olvan::common::ListObject* list = q.get_list()) {
            // Working on a copy keeps the block's own list whole for the fallback below, which
            // needs it when neither part gets a line.
            olvan::common::ListObject upper = *list;
            upper.rect = upper_rect;
            TextObject lower;
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t i = 0; i < upper.item_texts.size(); ++i) {
                    auto& lines = upper.item_texts[i].lines;
                    for (std::size_t j = 0; j < lines.size(); ++j) {
                        TextLine& line = lines[j];
                        if (!line.bbox.is_valid() || centre_inside(line.bbox, upper_take) ||
                            !centre_inside(line.bbox, lower_rect)) {
                            continue;
                        }
                        // The lower part is a plain paragraph with no markers, so an item whose
                        // first line moves takes its marker along as leading text. Later lines of
                        // an item move without it.
                        if (pass == 0 && j == 0 && i < upper.marker_texts.size() &&
                            !upper.marker_texts[i].lines.empty()) {
                            auto& marker = upper.marker_texts[i].lines.front().spans;
                            line.spans.insert(line.spans.begin(), std::make_move_iterator(marker.begin()),
                                              std::make_move_iterator(marker.end()));
                            marker.clear();
                            line.cleanup(false);
                        }
                        lower.text_angle = line.angle;
                        lower.lines.push_back(std::move(line));
                        // The emptied line stays as a placeholder with a zero box, so the indexes
                        // of this loop hold; the sweep below removes it.
                        line = TextLine{};
                        line.bbox = Rect{0.0f, 0.0f, 0.0f, 0.0f};
                    }
                }
            }
            for (auto& body : upper.item_texts) {
                std::erase_if(body.lines, [](const TextLine& l) { return !l.bbox.is_valid(); });
            }
            std::erase_if(upper.item_texts, [](const TextObject& t) { return t.lines.empty(); });
            // Markers, infos and offsets are matched to items by index and must have the same
            // length. If the last two of five items were emptied, n is 3 and their entries are cut
            // off.
            const std::size_t n = upper.item_texts.size();
            upper.marker_texts.resize(n);
            upper.item_infos.resize(n);
            upper.marker_offsets.resize(n);
            // Remaining items aren't enough: the upper list is written only if some line's centre
            // really lies above the cut.
            bool upper_has = false;
            for (const auto& body : upper.item_texts) {
                for (const TextLine& line : body.lines) upper_has = upper_has || centre_inside(line.bbox, upper_take);
            }
            const bool lower_has = !lower.lines.empty();
            if (upper_has) {
                PageObject piece(q.type, upper_rect, q.confidence, -1);
                piece.content = std::make_unique<olvan::common::ListObject>(std::move(upper));
                pieces.push_back(std::move(piece));
            }
            if (lower_has)
                pieces.push_back(
                    paragraph_piece(olvan::common::kParagraph, lower_rect, q.confidence, std::move(lower)));
        }
        // No line fell into either part, so the block goes on uncut; it is already marked as
        // affected and would otherwise vanish.
        if (pieces.size() == before) {
            PageObject copy(q);
            copy.number = -1;
            pieces.push_back(std::move(copy));
        }
    }
    // Untouched blocks keep their order and the pieces follow them: A, B, C with B cut becomes A,
    // C, upper B, lower B. Blocks moved to frames are dropped here.
    std::vector<PageObject> kept;
    kept.reserve(blocks.size() + pieces.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (!affected[k]) kept.push_back(std::move(blocks[k]));
    }
    for (PageObject& piece : pieces) kept.push_back(std::move(piece));
    blocks = std::move(kept);
}

// Every block counts as evidence, whatever its neighbours are.
bool PageLayout::is_docx_section_column_evidence(const PageObject&, const std::vector<PageObject>&) { return true; }

}  // namespace quarnel::core
