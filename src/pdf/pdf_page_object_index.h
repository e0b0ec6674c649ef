#pragma once
// Stable source ids for every painting object of a page, with content fingerprints.
//
// An index is built once per loaded page from the engine's object list. Every object (forms
// included) gets a 1-based source id in depth-first pre-order, its place in the object tree, its
// paint order among the leaf objects, a box in page display space (points, origin top-left,
// y down), graphics-state flags and a content fingerprint. The page fingerprint and the file
// fingerprint let two indexes prove that they describe the same page of the same file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/geometry.h"

namespace quarnel::engine {
class Page;
struct PageObject;
struct PageObjects;
struct PageGeometry;
}  // namespace quarnel::engine

namespace quarnel::base {

// ---------------------------------------------------------------------------------------------
// Hashing
// ---------------------------------------------------------------------------------------------

// 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3). Values are fed as their
// little-endian bytes; floats by their IEEE-754 bit pattern.
class Fnv1a64 {
public:
    static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
    static constexpr std::uint64_t kPrime = 0x100000001b3ull;

    void bytes(const void* data, std::size_t size) noexcept;
    void u8(std::uint8_t v) noexcept { bytes(&v, 1); }
    void u32(std::uint32_t v) noexcept;
    void i32(std::int32_t v) noexcept { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) noexcept;
    void f32(float v) noexcept;
    void str(std::string_view s) noexcept;  // length as u64, then the bytes

    std::uint64_t value() const noexcept { return state_; }

private:
    std::uint64_t state_ = kOffsetBasis;
};

// Streaming SHA-256.
class Sha256 {
public:
    Sha256() noexcept;
    void update(const void* data, std::size_t size) noexcept;
    std::array<std::uint8_t, 32> finish() noexcept;

private:
    void block(const std::uint8_t* p) noexcept;
    std::array<std::uint32_t, 8> h_{};
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Fingerprints
// ---------------------------------------------------------------------------------------------

// SHA-256 and size of a whole source file. Invalid fingerprints equal nothing, not even
// themselves.
struct PdfSourceFileFingerprint {
    std::uint64_t byte_count = 0;
    std::array<std::uint8_t, 32> sha256{};
    bool valid = false;

    bool operator==(const PdfSourceFileFingerprint& other) const noexcept;
    bool operator!=(const PdfSourceFileFingerprint& other) const noexcept { return !(*this == other); }
};

// Reads the file (UTF-8 path) in 64 KiB chunks; invalid when it cannot be opened or read whole.
PdfSourceFileFingerprint make_pdf_source_file_fingerprint(const std::string& utf8_path);

enum class PdfSourceObjectType : std::uint8_t { kText = 0, kPath = 1, kImage = 2, kShading = 3, kForm = 4 };

enum PdfSourceObjectFlag : std::uint32_t {
    kVisibleText = 1u,
    kClipped = 2u,
    kSoftMask = 4u,
    kNonNormalBlend = 8u,
    kTransparencyGroup = 16u,
    kIsolatedGroup = 32u,
    kPatternPaint = 64u,
    kKnockoutGroup = 128u,
    kTextClip = 256u,
    kVisiblePaint = 512u,
    kOverprint = 1024u,
};

// Identity and content hash of one page object.
struct PdfSourceObjectFingerprint {
    PdfSourceObjectType type = PdfSourceObjectType::kPath;
    std::int32_t content_stream = -1;
    std::string resource_name;
    std::uint32_t form_stream_object_number = 0;
    std::uint64_t content_hash = 0;

    bool operator==(const PdfSourceObjectFingerprint& other) const = default;
};

// Content fingerprint of an engine page object: what it draws and how, in the coordinate space
// of its holder (so the contents of two placements of one form hash alike). Image pixels and
// fonts are not hashed. `geometry` is the page's geometry.
PdfSourceObjectFingerprint make_fingerprint(const quarnel::engine::PageObject& object,
                                            const quarnel::engine::PageGeometry& geometry);

// ---------------------------------------------------------------------------------------------
// Records and the index
// ---------------------------------------------------------------------------------------------

// A box given by its smallest and largest x and y.
struct PdfSourceObjectBBox {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    // A box with a NaN coordinate is not empty by this test; check finiteness separately.
    bool is_empty() const noexcept { return x0 >= x1 || y0 >= y1; }
    bool operator==(const PdfSourceObjectBBox&) const = default;
};

struct PdfSourceObjectRecord {
    std::uint32_t source_id = 0;
    std::uint32_t parent_source_id = 0;     // enclosing form; 0 at page level
    std::vector<std::uint32_t> index_path;  // index in each holder from the page down
    PdfSourceObjectType type = PdfSourceObjectType::kPath;
    std::int32_t paint_order = -1;        // leaves 0, 1, 2, ...; forms -1
    std::int32_t first_paint_order = -1;  // range of the leaf objects of the subtree
    std::int32_t last_paint_order = -1;
    olvan::common::Matrix holder_matrix;  // holder space -> page user space
    PdfSourceObjectBBox bbox;             // page display space, clipped; all zero when empty
    std::int32_t content_stream = -1;
    std::string resource_name;
    std::uint32_t form_stream_object_number = 0;
    std::uint32_t flags = 0;  // PdfSourceObjectFlag bits
    PdfSourceObjectFingerprint fingerprint;
};

class PdfPageObjectIndex {
public:
    // Builds the index of a loaded page; check valid() afterwards.
    PdfPageObjectIndex(const quarnel::engine::Page& page, PdfSourceFileFingerprint file_fingerprint);
    // Builds the index from an object list and the page facts it belongs to.
    PdfPageObjectIndex(const quarnel::engine::PageObjects& objects, const quarnel::engine::PageGeometry& geometry,
                       std::uint32_t page_object_number, PdfSourceFileFingerprint file_fingerprint);

    PdfPageObjectIndex(PdfPageObjectIndex&&) noexcept = default;
    PdfPageObjectIndex& operator=(PdfPageObjectIndex&&) noexcept = default;
    PdfPageObjectIndex(const PdfPageObjectIndex&) = delete;
    PdfPageObjectIndex& operator=(const PdfPageObjectIndex&) = delete;

    bool valid() const noexcept { return valid_; }
    std::uint64_t page_fingerprint() const noexcept { return page_fingerprint_; }
    std::uint32_t page_object_number() const noexcept { return page_object_number_; }
    const PdfSourceFileFingerprint& file_fingerprint() const noexcept { return file_fingerprint_; }
    const std::vector<PdfSourceObjectRecord>& records() const noexcept { return records_; }

    // Null for 0 and for ids beyond the record count.
    const PdfSourceObjectRecord* find_record(std::uint32_t source_id) const noexcept;
    // Source id of a live engine object of the page the index was built from; 0 when unknown or
    // after release_live_object_lookup().
    std::uint32_t find_source_id(const quarnel::engine::PageObject* object) const noexcept;
    // The same for the source id the engine reports on its own records (text objects carry it).
    std::uint32_t find_source_id(std::uint32_t engine_source_id) const noexcept;
    void release_live_object_lookup() noexcept;

    // The object of a record in `objects` (possibly from another opened copy of the document):
    // follows the record's index path and checks the content fingerprint; null when anything
    // differs.
    const quarnel::engine::PageObject* resolve_and_validate(const quarnel::engine::PageObjects& objects,
                                                            const quarnel::engine::PageGeometry& geometry,
                                                            std::uint32_t source_id) const;

    // Both valid, same valid file fingerprint, same non-zero page fingerprint, same page object
    // number and record count.
    bool matches_page(const PdfPageObjectIndex& other) const noexcept;

    static bool has_flag(const PdfSourceObjectRecord& record, PdfSourceObjectFlag flag) noexcept {
        return (record.flags & static_cast<std::uint32_t>(flag)) != 0;
    }

private:
    bool build(const quarnel::engine::PageObjects& objects, const quarnel::engine::PageGeometry& geometry,
               std::uint32_t page_object_number);
    bool validate_paint_order() const;
    void invalidate() noexcept;

    bool valid_ = false;
    std::uint64_t page_fingerprint_ = 0;
    std::uint32_t page_object_number_ = 0;
    PdfSourceFileFingerprint file_fingerprint_;
    std::vector<PdfSourceObjectRecord> records_;
    std::unordered_map<const quarnel::engine::PageObject*, std::uint32_t> live_objects_;
    std::unordered_map<std::uint32_t, std::uint32_t> live_engine_ids_;
};

}  // namespace quarnel::base
