#pragma once
// What the page analysis must produce for the output being written. The format class answers it
// once per conversion and the pipeline hands it to the analysis (text, list and table parsers,
// object union, page layout), which reads these capabilities and never asks which format it is
// working for.

namespace olvan::common {

class AnalysisSteps;

struct LayoutNeeds {
    // Word's page flow: paragraphs in frames and flow columns with the indents, tab stops and
    // line breaks Word lays out, lines kept apart where Word keeps them, and Word's own line
    // spacing pass after the fonts are known.
    bool word_flow = false;
    // Floating frames are built from the page body (a frame per picture with the blocks lying on
    // it, or the whole body as one frame).
    bool floating_frames = false;
    // The text is laid over the page picture at its source places, as an invisible searchable
    // layer (every region, tables included, is read as text).
    bool text_over_page_picture = false;
    // The text layer is all that is written over the untouched page: recognised lines keep their
    // source geometry and are never reflowed.
    bool text_layer_only = false;
    // Drop capitals are read back into the word they start (running text read line by line).
    bool drop_capitals_in_text = false;
    // Blocks are laid out as cells of a sheet.
    bool sheet_cells = false;
    // Figures stay in the flow of their section instead of being cut out of it.
    bool figures_in_flow = false;
    // A region's text is cut into the blocks the page shows: lines numbered in the margin and
    // rows spaced by tabs become a paragraph per line, and list items are looked for in every
    // region but titles (not only in the ones the layout model found to be lists).
    bool split_region_blocks = false;
    // Each paragraph is measured in its column: the space before it, its alignment, indents, tab
    // stops, line breaks and line spacing. A format that writes only the text of its blocks reads
    // none of it (recognised text is measured all the same: its line fitting reads it).
    bool paragraph_geometry = true;
    // The page's links are laid on the runs they cover (a web address or a place in the document
    // per run, the runs cut at the links' edges). A format that writes no link leaves them off.
    bool run_links = true;
    // The format's own steps of the analysis (null: none).
    const AnalysisSteps* steps = nullptr;
};

}  // namespace olvan::common
