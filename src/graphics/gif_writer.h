#pragma once
// A small writer of one-frame GIF89a files.
//
// The raster (R, G, B, A bytes, top row first) gets a 256-colour palette made for it by median
// splits of the colour space: a k-d tree over R, G, B whose leaves are the palette entries. Every
// pixel is mapped to its nearest entry through that tree and the indexes are written with
// variable-length LZW. Entry 0 is black and is the frame's transparent index; no pixel is ever
// mapped to it, so the alpha of the source has no effect on the picture.
//
// Calling order: GifBegin (file opened, header written), GifWriteFrame, GifClose. The functions
// share no state; several threads may write different files at once.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace quarnel::utils {

// Palette and search tree of one frame. Node 1 is the root, node k has the children 2k and
// 2k + 1; nodes 1 .. 2^b - 1 are inner nodes, node 2^b + e is the leaf of entry e.
struct GifPalette {
    int32_t bit_count = 0;
    uint8_t r_values[256] = {};
    uint8_t g_values[256] = {};
    uint8_t b_values[256] = {};
    // Per inner node: the component it compares (0 R, 1 G, 2 B) and the value it compares with.
    uint8_t split_component[256] = {};
    uint8_t split_value[256] = {};
};

struct GifWriter {
    FILE* file = nullptr;
    // Mapped frame: per pixel the R, G, B of its palette entry and, in the fourth byte, its index.
    std::vector<uint8_t> frame_buffer;
    // A write of the stream failed; GifClose reports it.
    bool failed = false;

    GifWriter() = default;
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    // Closes a file left open (without a trailer); GifClose is the normal way out.
    ~GifWriter();
};

// Largest side the 16-bit fields of the format can hold.
inline constexpr uint32_t kGifMaxSide = 65535;

// Opens `file_name` ("wb"), allocates the frame buffer and writes the header, the logical screen
// descriptor and a two-entry global colour table. False (nothing left open) when the file cannot
// be opened, a side is 0 or above kGifMaxSide, or the buffer cannot be allocated.
bool GifBegin(GifWriter* writer, const char* file_name, uint32_t width, uint32_t height, uint32_t delay);

// Builds the palette of `image` (width x height R, G, B, A pixels), maps the pixels and writes
// the frame. False when the writer has no open file. `bit_count` is 8 in every use; dithering is
// not supported (the flag must be false).
bool GifWriteFrame(GifWriter* writer, const uint8_t* image, uint32_t width, uint32_t height, uint32_t delay,
                   int bit_count = 8, bool dither = false);

// Writes the trailer, closes the file and frees the buffer. True when every write of the file
// succeeded and the file closed cleanly.
bool GifClose(GifWriter* writer);

// Palette building, exposed for tests.
void GifMakePalette(const uint8_t* image, uint32_t width, uint32_t height, int bit_count, GifPalette* palette);
void GifSplitPalette(uint8_t* pixels, int64_t count, int node, int level, GifPalette* palette);
void GifPartitionByMedian(uint8_t* pixels, int64_t left, int64_t right, int component, int64_t wanted);
// Searches the subtree under `node` for the entry nearest to (r, g, b) by the sum of absolute
// differences; only a strictly smaller distance replaces `best`.
void GifGetClosestPaletteColor(const GifPalette* palette, int r, int g, int b, int& best, int& best_distance,
                               int node = 1);

}  // namespace quarnel::utils
