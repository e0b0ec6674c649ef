#pragma once
// Output tokens of a Word page and what each output was made from. Every drawing, path picture
// and page picture the Word format writes gets a token, (page number << 32) | sequence, and a
// record of its source objects and of the fragments of source paths it shows, with the reasons
// (blockers) that keep that provenance from being proven. None of these functions logs or
// throws on bad input: a refusal is a blocker, a false result or a token of 0; a null or
// disabled state makes every one of them do nothing.

#include <cstdint>
#include <utility>
#include <vector>

#include "formats/word/builder/word_output_records.h"
#include "graphics/pdf_path_utils.h"
#include "model/page_model.h"
#include "pdf/pdf_page_object_index.h"

namespace quarnel::conversion::docx {

inline constexpr const char* kBlockerPathOutputUnresolved = "path-output-unresolved";
inline constexpr const char* kBlockerAdvancedPathOutput = "advanced-path-output";
inline constexpr const char* kBlockerSourceTypeUnresolved = "source-object-type-unresolved";
inline constexpr const char* kBlockerRasterSourceMismatch = "image-shading-source-mismatch";
inline constexpr const char* kBlockerSourceImageProvenanceIncomplete = "source-image-provenance-incomplete";
inline constexpr const char* kBlockerSourceImagePixelSelectionInexact = "source-image-pixel-selection-inexact";
inline constexpr const char* kBlockerOutputTokenInvalid = "output-token-invalid";

// Per shape of a drawing: the group path indices it draws, and the run of its elements each
// of them supplies (entry j of one pairs with entry j of the other).
using ShapePathLists = std::vector<std::vector<uint64_t>>;
using ShapeRangeLists = std::vector<std::vector<std::pair<uint64_t, uint64_t>>>;

// A page's state, built once its paths are final: the type of every source object, and what
// each lineage id of its paths resolves to (nothing where two paths of one id disagree).
SourcePageOutputOwnershipState build_source_page_output_ownership_state(const olvan::common::PathComponents& paths,
                                                                        const base::PdfPageObjectIndex& index,
                                                                        const base::PathSourceLineageLedger& ledger,
                                                                        int32_t page_number);

// A drawing (kind 0, with its shape lists for the proof that its shapes carry every fragment
// once) or a path picture (kind 2, lists null). Returns the new record's token.
uint64_t register_source_path_output(SourcePageOutputOwnershipState* state, SourceOutputKind kind,
                                     const olvan::common::PathGroup& group, const ShapePathLists* shape_paths,
                                     const ShapeRangeLists* shape_ranges);
// The path picture `token` takes the group's fragments too, all or nothing.
bool extend_source_path_output(SourcePageOutputOwnershipState* state, uint64_t token,
                               const olvan::common::PathGroup& group);
// The unproven page picture `token` becomes a path picture owning the group's fragments.
bool adopt_source_visual_as_path_output(SourcePageOutputOwnershipState* state, uint64_t token,
                                        const olvan::common::PathGroup& group);
// A page picture with source ids; 0 and no record for one without.
uint64_t register_source_image_output(SourcePageOutputOwnershipState* state, const olvan::common::ImageObject& image);
// ORs placement bits into the first record of `token`.
void record_source_output_placement(SourcePageOutputOwnershipState* state, uint64_t token,
                                    SourceOutputPlacement placement);

// The first record with `token`; null for token 0 or none.
SourceOutputOwnershipRecord* find_source_output_record(SourcePageOutputOwnershipState* state, uint64_t token);

// Records a committed replacement of outputs by one new output: the replaced outputs'
// predicted anchors give way to one for the new output, which is checked against every other
// anchor and every table of the page it overlaps; whatever cannot be shown to keep the
// replaced outputs' stacking against them becomes a reason and makes the prediction inexact.
// An unusable transaction (no id, token 0, nothing replaced) is not recorded.
void record_source_output_replacement(SourcePageOutputOwnershipState* state,
                                      SourceOutputReplacementTransaction transaction);

bool fragment_less(const base::PathSourceFragmentReference& a, const base::PathSourceFragmentReference& b);
// Sorts by `fragment_less` and drops repeats.
void normalize_fragments(std::vector<base::PathSourceFragmentReference>& fragments);
// Sorts and drops repeats.
void normalize_source_ids(std::vector<uint32_t>& ids);
// The distinct source ids of `fragments`, ascending.
std::vector<uint32_t> fragment_source_ids(const std::vector<base::PathSourceFragmentReference>& fragments);

}  // namespace quarnel::conversion::docx
