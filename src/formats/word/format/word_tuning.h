#pragma once
// Switches of the Word output that trade one look against another and that tests and benches
// turn to compare both ways. A conversion takes the tuning of the thread that starts it, as it is
// when the Word format is made; `ScopedWordTuning` sets it for the conversions a scope starts.

#include <cstddef>
#include <map>
#include <string>

namespace quarnel::conversion::docx {

struct WordTuning {
    // Vector drawings are written as Word shapes; off pictures every group.
    bool vector_drawings = true;
    // Every run that no font-pair scale covers, in any block, takes the scale of its own glyphs'
    // source design widths against Word's; off only the runs of flow paragraphs do.
    bool run_pair_scales_everywhere = false;
    // One-line texts whose cells line up in columns over three rows or more become one tabbed
    // paragraph per row.
    bool lattice_rows = true;
    // Drawings of one page that belong together become one Word group where the page proves it
    // safe; off keeps them apart.
    bool drawing_groups = true;
    // Text frames that nothing drawn in front of text overlaps, on pages whose body flow shows no
    // text, are written as framed paragraphs, which LibreOffice opens several times faster than
    // text boxes. Off keeps text boxes.
    bool framed_paragraphs = false;
    // Text frames that stand where no line of the body's text stands at their height (running
    // heads over a lowered top margin, texts between the flow's paragraphs or below its bottom
    // margin), that nothing drawn in front of text and no header or footer block overlaps, are
    // written as framed paragraphs: a reader prints them over drawings set behind text and over
    // other frames of only their text, and moves no line of the flow for them. Off keeps text
    // boxes.
    bool framed_margin_lines = true;
    // Text frames of a page-layout page that stand one below the other, down the page, with
    // nothing drawn in front of them, are written as paragraphs of the body flow placed by their
    // space before and indents, each line where its frame put it. Off keeps every frame.
    bool flow_text_frames = true;
    // Path drawings are written as VML shapes (a group of shapes stays a group) wherever VML
    // shows them as DrawingML does: LibreOffice opens a document of many drawings several times
    // faster so. Off keeps DrawingML shapes.
    bool vml_path_drawings = true;
    // The body runs of every page but the last keep only their XML once the next page is written
    // (the document model of a long document then stays small); off keeps every run's fields
    // until the package is built. The package is the same either way.
    bool seal_written_runs = true;
    // When set, the builder counts here, by the reason, every text frame of a page-layout page
    // that keeps its frame instead of joining the body flow (a bench reads it to see which rule
    // to widen next). Not owned; nothing is counted when null.
    std::map<std::string, std::size_t>* frame_flow_refusals = nullptr;
};

// The tuning the conversions started on this thread take (the defaults until set).
const WordTuning& thread_word_tuning();

// Sets the thread's tuning for its lifetime and restores the previous one after.
class ScopedWordTuning {
public:
    explicit ScopedWordTuning(const WordTuning& tuning);
    ~ScopedWordTuning();
    ScopedWordTuning(const ScopedWordTuning&) = delete;
    ScopedWordTuning& operator=(const ScopedWordTuning&) = delete;

private:
    WordTuning previous_;
};

}  // namespace quarnel::conversion::docx
