#pragma once
// What a format asks of the pipeline. Each format class hands the converter its traits when it is
// made; the pipeline reads them (and the format's virtual hooks) and never asks which format it
// runs. `layout` is what the page analysis produces; the rest says which material of the read
// pages the format keeps, how long, and which of the pipeline's optional steps it wants.

#include <cstdint>

#include "model/convert_options.h"
#include "model/layout_needs.h"
#include "model/result_type.h"
#include "utils/file_manager.h"

namespace quarnel::common {

struct FormatTraits {
    // How the output is named and where it goes (the output folder's naming rules).
    utils::OutputNaming output_naming;
    // The format's changes to the converter's copy of the options, before anything reads them.
    void (*adjust_options)(base::ConvertOptions& options) = nullptr;
    // What the page analysis produces.
    olvan::common::LayoutNeeds layout;

    // The glyphs of the read pages wait packed until the page is laid out; `compact_glyphs`
    // packs them in the small varint form (else deflated).
    bool packs_read_glyphs = false;
    bool compact_glyphs = false;
    // The page raster is read for the output itself when pictures are on (page images of a
    // package), and the page's analysis raster is drawn at full detail.
    bool writes_page_rasters = false;
    bool keeps_analysis_raster = false;
    // The pixels of the page's pictures are read at all (plain text never shows them unless OCR
    // reads the text inside them); a drawing the format does not take is then only drawn when
    // a later step asks for its pixels.
    bool reads_pictures = true;
    // Paper-colour backdrops leave the page's paths.
    bool drops_page_backdrops = false;
    // How the pixels of a laid-out page's pictures wait for the save: in memory, dropped (the
    // box stays), in a temporary file read back transparently, or in a file unless the picture
    // has an alpha channel. `keeps_band_picture_pixels`: header and footer pictures keep theirs.
    enum class PictureWait : std::uint8_t { kInMemory, kDropped, kSpilled, kSpilledUnlessAlpha };
    PictureWait picture_wait = PictureWait::kInMemory;
    bool keeps_band_picture_pixels = false;
    // Page-level pictures (annotation appearances) stay beside the flow.
    bool keeps_page_images = false;
    // The format has no pass across pages before the layout: without OCR each page is laid out
    // (and handed to the format) as soon as it is read, so that a long document never holds
    // its read pages at once. Such a format leaves `begin_document_layout` and
    // `prepare_pages_for_layout` to the base and reads no bookmark targets.
    bool lays_out_while_reading = false;
    // Every page's source objects are indexed, and each index carries the fingerprint of the file
    // taken around the document's open: the format traces its outputs back to them.
    bool reads_source_objects = false;
    // The document's outline (its bookmark tree) is handed to the format before its pages are
    // read. Resolving every entry's target page walks the page tree: a format that shows no
    // outline leaves it unread.
    bool reads_outlines = false;
    // Text fitting, formula pictures and bookmark binding wait for the format's document passes.
    bool defers_text_fitting = false;
    // The fitting gives each run the scale, spacing and line height that make it fill its source
    // width in its output face. A format that writes no run geometry (plain text) reads none of
    // it: its lines are still cleaned and joined, only the run metrics are left as read.
    bool fits_run_metrics = true;
    // With OCR, the text's faces are chosen only in the document passes, once every page is read.
    bool resolves_recognised_fonts_late = false;
    // Changes of the image scale are worth a warning (the output is the page pictures).
    bool reports_image_scale = false;
};

}  // namespace quarnel::common
