#pragma once
// Glyphs of a page while it waits between its reading and its layout.
//
// A document is read whole before its pages are laid out, and the glyph records of its text
// (about 64 bytes each, thousands per page) are most of what a read page holds. `pack_page_glyphs`
// takes them out of the page's runs into one compressed block; `unpack_page_glyphs` puts them back
// bit for bit, in the same runs, before the page is laid out. Nothing may add, drop or reorder
// the page's runs in between.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/page_model.h"

namespace quarnel::common {

// How the glyph records are packed: `varint` (the differences as variable-length integers) is
// the quicker; `deflate` (those numbers deflated) holds them in a few times less memory; `moved`
// keeps the records as they are, only taken out of the runs (no work and no saving: for what a
// `GlyphWaitBudget` lets wait unpacked).
enum class GlyphPacking : uint8_t { deflate, varint, moved };

// Which runs a block holds: every run of the page, or all but those of its header and footer
// bands and of its list markers (which the passes across pages compare, and the Word writer reads
// for every page before it writes the first, so they stay in place while the body's glyphs wait
// packed).
enum class GlyphScope : uint8_t { page, body };

// The records of the body runs of a page whose body glyphs wait packed, every field but the
// glyphs, taken out of their lines into one block: once its glyphs are packed, a page's runs
// (about a kilobyte each, fifty and more a page) are most of what it holds. The block keeps of
// each run the words of its record that differ from the run's before it, and each distinct text
// once. The lines stay, without runs; nothing may add, drop or reorder them in between, and
// whatever reads the runs takes them back first.
struct PackedPageRuns {
    std::vector<uint32_t> line_runs;  // runs of each body line, in the order the page is walked
    std::size_t run_count = 0;
    std::size_t record_words = 0;     // 32-bit words of one run's record
    std::vector<uint8_t> bytes;       // the records, each as the words that changed
    std::string pool;                 // the distinct texts of the runs, one after the other
    std::vector<uint32_t> pool_ends;  // where each of them ends in `pool`
    // The inline overlays of the runs that have some (rare), in run order, as they were.
    std::vector<std::vector<olvan::common::TextInlineOverlay>> overlays;

    bool empty() const { return line_runs.empty(); }
    std::size_t held_bytes() const;
};

// Takes the records of the page's body runs (the lines `for_each_page_body_line` walks) out of
// their lines into a block; an empty block (the page unchanged) when the page has no body runs
// or the block cannot be made.
PackedPageRuns pack_page_runs(olvan::common::Page& page);
// Puts the runs back into the lines they came from, each record as it was (its glyphs are not
// part of the block); false (the page unchanged) when the block does not fit the page's lines or
// cannot be read. The second form spends the block.
bool unpack_page_runs(olvan::common::Page& page, const PackedPageRuns& packed);
bool unpack_page_runs(olvan::common::Page& page, PackedPageRuns&& packed);

struct PackedPageGlyphs {
    std::vector<uint32_t> run_sizes;  // glyphs of each run, in the order the page is walked
    std::size_t glyph_count = 0;
    std::vector<uint8_t> bytes;  // compressed glyph records; empty when the page had none
    // The records of each run as they were (`moved` only).
    std::vector<std::vector<olvan::common::Char>> runs;
    GlyphPacking packing = GlyphPacking::deflate;
    GlyphScope scope = GlyphScope::page;
    // The smallest source paint order of the packed glyphs (-1 orders left out): what the page
    // painted first as text, read while the glyphs are packed away.
    uint32_t first_text_paint_order = std::numeric_limits<uint32_t>::max();
    // The body runs themselves, once their glyphs are packed here (body scope, not `moved`).
    PackedPageRuns body_runs;

    bool empty() const { return run_sizes.empty(); }
    // Memory the block holds for its glyphs.
    std::size_t held_bytes() const;
};

// Calls `fn(TextSpan&)` on every run the page holds: its blocks (text, lists, catalogues and
// tables with their parts; the body, header and footer bands, frames and sections) and its loose
// runs, always in the same order.
template <class Fn>
void for_each_page_span(olvan::common::Page& page, Fn&& fn);
// The same walk without the header and footer bands and the list markers.
template <class Fn>
void for_each_page_body_span(olvan::common::Page& page, Fn&& fn);
// Calls `fn(TextLine&)` on every line of the blocks `for_each_page_body_span` walks, in the same
// order (the page's loose runs stand in no line).
template <class Fn>
void for_each_page_body_line(olvan::common::Page& page, Fn&& fn);

// Moves the page's glyphs into a compressed block; the runs keep everything else. Returns an
// empty block (the page unchanged) when the page has no glyphs or the block cannot be made.
PackedPageGlyphs pack_page_glyphs(olvan::common::Page& page, GlyphPacking packing = GlyphPacking::deflate,
                                  GlyphScope scope = GlyphScope::page);

// Puts the glyphs of `packed` back into the runs it was made from (its scope); false (the page
// unchanged) when the block does not fit those runs or cannot be read. The second form may move
// the records out of the block, which is then spent.
bool unpack_page_glyphs(olvan::common::Page& page, const PackedPageGlyphs& packed);
bool unpack_page_glyphs(olvan::common::Page& page, PackedPageGlyphs&& packed);

// Packing pays off only when the waiting pages' glyphs would take much memory: while the glyphs
// waiting unpacked stay within `limit` bytes, a page's records wait as they are (`moved`), and
// only the pages beyond that are packed the way their format asks. A short document then never
// pays for packing, and a long one holds at most `limit` bytes more than with every page packed.
class GlyphWaitBudget {
public:
    static constexpr std::size_t kDefaultLimit = std::size_t{16} << 20;

    explicit GlyphWaitBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}

    // `pack_page_glyphs` with `packing`, or `moved` while the page's glyphs fit the budget.
    PackedPageGlyphs pack(olvan::common::Page& page, GlyphPacking packing, GlyphScope scope = GlyphScope::page);
    // `unpack_page_glyphs`; the budget gets back what a `moved` block held.
    bool unpack(olvan::common::Page& page, PackedPageGlyphs&& packed);
    // Forgets every block (they were dropped or are no longer counted).
    void reset() { held_ = 0; }
    std::size_t held() const { return held_; }

private:
    std::size_t limit_;
    std::size_t held_ = 0;
};

// ---- implementation of the walk ----

namespace detail {

// The lines of the texts a block holds, in the order `for_each_block_span` walks their runs.
template <class Fn>
void for_each_block_line(olvan::common::PageObject& block, Fn& fn, bool with_markers = true) {
    const auto text_lines = [&fn](olvan::common::TextObject& text) {
        for (olvan::common::TextLine& line : text.lines) fn(line);
    };
    if (olvan::common::TextObject* t = block.get_text()) {
        text_lines(*t);
    } else if (olvan::common::ListObject* list = block.get_list()) {
        text_lines(list->list_text);
        for (auto& t : list->item_texts) text_lines(t);
        if (with_markers) {
            for (auto& t : list->marker_texts) text_lines(t);
        }
        for (auto& group : list->trailing_blocks) {
            for (auto& t : group) text_lines(t);
        }
    } else if (olvan::common::CatalogueObject* catalogue = block.get_catalogue()) {
        text_lines(catalogue->region_text);
        for (auto& entry : catalogue->entries) text_lines(entry.text);
    } else if (olvan::common::TableObject* table = block.get_table()) {
        text_lines(table->region_text);
        for (auto& cell : table->cell_texts) {
            for (auto& t : cell) text_lines(t);
        }
    }
}

template <class Fn>
void for_each_text_span(olvan::common::TextObject& text, Fn& fn) {
    for (olvan::common::TextLine& line : text.lines) {
        for (olvan::common::TextSpan& span : line.spans) fn(span);
    }
}

template <class Fn>
void for_each_block_span(olvan::common::PageObject& block, Fn& fn, bool with_markers = true) {
    if (olvan::common::TextObject* t = block.get_text()) {
        for_each_text_span(*t, fn);
    } else if (olvan::common::ListObject* list = block.get_list()) {
        for_each_text_span(list->list_text, fn);
        for (auto& t : list->item_texts) for_each_text_span(t, fn);
        if (with_markers) {
            for (auto& t : list->marker_texts) for_each_text_span(t, fn);
        }
        for (auto& group : list->trailing_blocks) {
            for (auto& t : group) for_each_text_span(t, fn);
        }
    } else if (olvan::common::CatalogueObject* catalogue = block.get_catalogue()) {
        for_each_text_span(catalogue->region_text, fn);
        for (auto& entry : catalogue->entries) for_each_text_span(entry.text, fn);
    } else if (olvan::common::TableObject* table = block.get_table()) {
        for_each_text_span(table->region_text, fn);
        for (auto& cell : table->cell_texts) {
            for (auto& t : cell) for_each_text_span(t, fn);
        }
    }
}

template <class Fn>
void for_each_list_span(std::vector<olvan::common::PageObject>& blocks, Fn& fn, bool with_markers = true) {
    for (olvan::common::PageObject& block : blocks) for_each_block_span(block, fn, with_markers);
}

template <class Fn>
void for_each_list_line(std::vector<olvan::common::PageObject>& blocks, Fn& fn) {
    for (olvan::common::PageObject& block : blocks) for_each_block_line(block, fn, false);
}

}  // namespace detail

template <class Fn>
void for_each_page_span(olvan::common::Page& page, Fn&& fn) {
    detail::for_each_list_span(page.objects, fn);
    detail::for_each_list_span(page.headers, fn);
    detail::for_each_list_span(page.footers, fn);
    for (auto& frame : page.fat_objects) detail::for_each_list_span(frame.objects, fn);
    for (auto& section : page.sections) {
        for (auto& column : section.columns) detail::for_each_list_span(column.objects, fn);
        detail::for_each_list_span(section.flow_objects, fn);
    }
    for (olvan::common::TextSpan& span : page.spans) fn(span);
    for (olvan::common::TextSpan& span : page.other_spans) fn(span);
}

template <class Fn>
void for_each_page_body_span(olvan::common::Page& page, Fn&& fn) {
    detail::for_each_list_span(page.objects, fn, false);
    for (auto& frame : page.fat_objects) detail::for_each_list_span(frame.objects, fn, false);
    for (auto& section : page.sections) {
        for (auto& column : section.columns) detail::for_each_list_span(column.objects, fn, false);
        detail::for_each_list_span(section.flow_objects, fn, false);
    }
    for (olvan::common::TextSpan& span : page.spans) fn(span);
    for (olvan::common::TextSpan& span : page.other_spans) fn(span);
}

template <class Fn>
void for_each_page_body_line(olvan::common::Page& page, Fn&& fn) {
    detail::for_each_list_line(page.objects, fn);
    for (auto& frame : page.fat_objects) detail::for_each_list_line(frame.objects, fn);
    for (auto& section : page.sections) {
        for (auto& column : section.columns) detail::for_each_list_line(column.objects, fn);
        detail::for_each_list_line(section.flow_objects, fn);
    }
}

}  // namespace quarnel::common
