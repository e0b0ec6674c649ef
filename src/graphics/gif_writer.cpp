/*
 * Turns one RGBA raster into a GIF stream in three stages: a colour tree is built from a scratch
 * copy of the pixels, each pixel is looked up in that tree, and the resulting indexes are packed
 * as LZW codes. The lookup stage leaves its result in the writer's frame buffer, whose fourth byte
 * per pixel is what the LZW stage reads. Output goes through small put helpers that record a
 * failure in the writer instead of returning it, so the stages run on and the close step gives the
 * verdict. GifBegin must succeed first, because it opens the stream and sizes that buffer.
 */
#include "graphics/gif_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quarnel::utils {

namespace {

// Index that the frame declares transparent; never given to a pixel.
constexpr int kTransparentIndex = 0;

// Exchanges colour only; the fourth byte of each pixel stays where it is. That suffices because
// the palette code reads components 0 to 2 and never the alpha.
void swap_pixels(uint8_t* pixels, int64_t a, int64_t b) {
    if (a == b) return;
    uint8_t* pa = pixels + a * 4;
    uint8_t* pb = pixels + b * 4;
    std::swap(pa[0], pb[0]);
    std::swap(pa[1], pb[1]);
    std::swap(pa[2], pb[2]);
}

// Every write goes through here so that a failing stream is noticed once, at the close.
void put_byte(GifWriter* w, int value) {
    if (std::fputc(value & 0xFF, w->file) == EOF) w->failed = true;
}

// Low byte first, as GIF stores its 16-bit fields: 800 (0x0320) goes out as 0x20, 0x03. Bits above
// the sixteenth are dropped.
void put_u16(GifWriter* w, uint32_t value) {
    put_byte(w, static_cast<int>(value & 0xFF));
    put_byte(w, static_cast<int>((value >> 8) & 0xFF));
}

void put_bytes(GifWriter* w, const uint8_t* data, size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, w->file) != size) w->failed = true;
}

// LZW code output: codes least significant bit first, bytes gathered into 255-byte sub-blocks.
struct BitPacker {
    GifWriter* writer;
    uint8_t byte = 0;
    int bit_index = 0;
    uint8_t chunk[256] = {};
    int chunk_size = 0;

    explicit BitPacker(GifWriter* w) : writer(w) {}

    // Writes the length byte and then the data. A length of 0 would read as the end of the image
    // data, so callers flush only a chunk that holds something.
    void write_chunk() {
        put_byte(writer, chunk_size);
        put_bytes(writer, chunk, static_cast<size_t>(chunk_size));
        bit_index = 0;
        byte = 0;
        chunk_size = 0;
    }

    void write_bit(uint32_t bit) {
        byte = static_cast<uint8_t>(byte | ((bit & 1u) << bit_index));
        if (++bit_index > 7) {
            chunk[chunk_size++] = byte;
            bit_index = 0;
            byte = 0;
        }
    }

    // Codes cross byte borders: the 9-bit code 256 gives one byte 0x00 and leaves a single 1 in
    // bit 0 of the next byte. The chunk is tested after each bit, so it is flushed as soon as it
    // reaches 255 bytes and its length still fits in one byte.
    void write_code(uint32_t code, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) {
            write_bit(code);
            code >>= 1;
            if (chunk_size == 255) write_chunk();
        }
    }

    // Pads the last partial byte with zero bits so that it reaches the chunk. This must come after
    // the last code, since later codes would no longer follow on directly.
    void finish() {
        while (bit_index != 0) write_bit(0);
        if (chunk_size != 0) write_chunk();
    }
};

void write_palette(GifWriter* w, const GifPalette* palette) {
    put_byte(w, 0);  // entry 0: black, the transparent index
    put_byte(w, 0);
    put_byte(w, 0);
    const int entries = 1 << palette->bit_count;
    for (int e = 1; e < entries; ++e) {
        put_byte(w, palette->r_values[e]);
        put_byte(w, palette->g_values[e]);
        put_byte(w, palette->b_values[e]);
    }
}

void write_lzw_image(GifWriter* w, const uint8_t* frame, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                     uint32_t delay, const GifPalette* palette) {
    // Graphic control extension: leave the previous frame, transparency on.
    put_byte(w, 0x21);
    put_byte(w, 0xF9);
    put_byte(w, 0x04);
    put_byte(w, 0x05);
    put_u16(w, delay);
    put_byte(w, kTransparentIndex);
    put_byte(w, 0);

    // Image descriptor with a local colour table of 2^b entries.
    put_byte(w, 0x2C);
    put_u16(w, left);
    put_u16(w, top);
    put_u16(w, width);
    put_u16(w, height);
    // The top bit announces a local table and the low three bits hold its size exponent minus one:
    // 8 bits give 0x87, and 2^(7+1) is 256 entries. write_palette must emit exactly that many.
    put_byte(w, 0x80 + palette->bit_count - 1);
    write_palette(w, palette);

    const uint32_t min_code_size = static_cast<uint32_t>(palette->bit_count);
    const uint32_t clear_code = 1u << min_code_size;
    put_byte(w, static_cast<int>(min_code_size));

    // Direct dictionary: entry `code` slot `value` holds the code of code+value (0: absent).
    std::vector<uint16_t> dictionary(static_cast<size_t>(4096) * 256, 0);
    // Codes handed out start at clear_code + 2, so 0 can never be a real entry and is free to mean
    // absent.
    auto slot = [&](uint32_t code, uint32_t value) -> uint16_t& {
        return dictionary[static_cast<size_t>(code) * 256 + value];
    };

    // current is the code of the pixel run matched so far; -1 means no pixel has been read.
    int64_t current = -1;
    uint32_t code_size = min_code_size + 1;
    uint32_t max_code = clear_code + 1;
    BitPacker bits(w);
    bits.write_code(clear_code, code_size);

    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        // Only the index byte matters here. It has to be below clear_code, because a single pixel
        // value doubles as its own code.
        const uint32_t value = frame[i * 4 + 3];
        if (current < 0) {
            current = value;
        } else if (const uint16_t next = slot(static_cast<uint32_t>(current), value); next != 0) {
            current = next;
        } else {
            // The run cannot be extended: its code is written, and run plus value becomes a new
            // entry. The value itself is not written yet; it starts the next run.
            bits.write_code(static_cast<uint32_t>(current), code_size);
            ++max_code;
            slot(static_cast<uint32_t>(current), value) = static_cast<uint16_t>(max_code);
            // The width grows when the newly assigned code no longer fits. With 9 bits, assigning
            // 512 makes the next code 10 bits wide.
            if (max_code >= (1u << code_size)) ++code_size;
            // 4095 is the largest 12-bit code, the limit of GIF's LZW. The clear code goes out at
            // the old width first, and only then are table and width reset, so that the decoder
            // starts over at the same point.
            if (max_code == 4095) {
                bits.write_code(clear_code, code_size);
                std::fill(dictionary.begin(), dictionary.end(), 0);
                code_size = min_code_size + 1;
                max_code = clear_code + 1;
            }
            current = value;
        }
    }

    // The last run is still pending when the loop ends. A frame of no pixels leaves current at -1
    // and writes no run.
    if (current >= 0) bits.write_code(static_cast<uint32_t>(current), code_size);
    bits.write_code(clear_code, code_size);
    // The clear code before it puts the decoder back to the starting width, hence min_code_size +
    // 1 bits here.
    bits.write_code(clear_code + 1, min_code_size + 1);
    bits.finish();
    put_byte(w, 0);  // block terminator
}

}  // namespace

GifWriter::~GifWriter() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}

// Works on the half-open range left to right, with wanted inside it. Afterwards the pixel at
// wanted has the value a full sort would put there, smaller or equal ones before it and larger or
// equal ones after. For 5, 3, 9 and wanted 1, the first pass settles 3 at index 0, the second
// settles 9 at index 2, and 5 remains at 1.
void GifPartitionByMedian(uint8_t* pixels, int64_t left, int64_t right, int component, int64_t wanted) {
    // Selection by repeated partitioning around the value at `wanted`; equal values go to
    // either side in turn so that a run of equal values does not degrade the selection.
    while (left < right - 1) {
        const int pivot = pixels[wanted * 4 + component];
        // The pivot waits in the last place, out of the scan's way, until its final position store
        // is known.
        swap_pixels(pixels, wanted, right - 1);
        int64_t store = left;
        bool alternate = false;
        for (int64_t i = left; i < right - 1; ++i) {
            const int c = pixels[i * 4 + component];
            if (c < pivot) {
                swap_pixels(pixels, i, store);
                ++store;
            } else if (c == pivot) {
                if (alternate) {
                    swap_pixels(pixels, i, store);
                    ++store;
                }
                alternate = !alternate;
            }
        }
        swap_pixels(pixels, store, right - 1);
        // store is now the pivot's final rank, so only the side that contains wanted needs another
        // pass.
        if (wanted < store) {
            right = store;
        } else if (wanted > store) {
            left = store + 1;
        } else {
            return;
        }
    }
}

// Fills the subtree under node from count pixels, reordering them in place. The lower half is
// handled by recursion and the upper half by the next turn of the loop. A node that receives no
// pixels is left as it was, so the palette must be zeroed beforehand.
void GifSplitPalette(uint8_t* pixels, int64_t count, int node, int level, GifPalette* palette) {
    const int leaves = 1 << palette->bit_count;
    while (count > 0) {
        if (node >= leaves) {
            const int entry = node - leaves;
            uint64_t sum[3] = {0, 0, 0};
            for (int64_t i = 0; i < count; ++i) {
                sum[0] += pixels[i * 4 + 0];
                sum[1] += pixels[i * 4 + 1];
                sum[2] += pixels[i * 4 + 2];
            }
            const uint64_t n = static_cast<uint64_t>(count);
            // Adding n / 2 rounds the mean to nearest: 10 and 11 give (21 + 1) / 2 = 11.
            palette->r_values[entry] = static_cast<uint8_t>((sum[0] + n / 2) / n);
            palette->g_values[entry] = static_cast<uint8_t>((sum[1] + n / 2) / n);
            palette->b_values[entry] = static_cast<uint8_t>((sum[2] + n / 2) / n);
            return;
        }

        int lo[3] = {255, 255, 255};
        int hi[3] = {0, 0, 0};
        for (int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) {
                const int v = pixels[i * 4 + c];
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
        }
        const int range_r = hi[0] - lo[0];
        const int range_g = hi[1] - lo[1];
        const int range_b = hi[2] - lo[2];
        int component = 1;  // ties go to G, then B
        if (range_r > range_g && range_r > range_b) {
            component = 0;
        } else if (range_b > range_g) {
            component = 2;
        }

        int64_t half = count / 2;
        GifPartitionByMedian(pixels, 0, count, component, half);
        int value = pixels[half * 4 + component];

        // A median far from the middle of the range: split at the middle instead.
        const unsigned unbalance = static_cast<unsigned>(std::abs(2 * value - (lo[component] + hi[component])));
        if (unbalance > (1536u >> level)) {
            value = lo[component] + (hi[component] - lo[component]) / 2;
            int64_t front = 0;
            bool alternate = false;
            for (int64_t i = 0; i < count - 1; ++i) {
                const int c = pixels[i * 4 + component];
                if (c < value) {
                    swap_pixels(pixels, i, front);
                    ++front;
                } else if (c == value) {
                    if (alternate) {
                        swap_pixels(pixels, i, front);
                        ++front;
                    }
                    alternate = !alternate;
                }
            }
            half = front;
        }

        // The parent of the reserved entry 0 sends everything to entry 1.
        if (node == leaves / 2) {
            half = 0;
            value = 0;
        }

        palette->split_component[node] = static_cast<uint8_t>(component);
        palette->split_value[node] = static_cast<uint8_t>(value);

        GifSplitPalette(pixels, half, node * 2, level + 1, palette);
        pixels += half * 4;
        count -= half;
        node = node * 2 + 1;
        ++level;
    }
}

void GifMakePalette(const uint8_t* image, uint32_t width, uint32_t height, int bit_count, GifPalette* palette) {
    *palette = GifPalette{};
    palette->bit_count = bit_count;
    const size_t count = static_cast<size_t>(width) * height;
    // Splitting reorders pixels, so it runs on a copy; the caller's image must keep raster order
    // for the mapping that follows.
    std::vector<uint8_t> scratch(image, image + count * 4);
    GifSplitPalette(scratch.data(), static_cast<int64_t>(count), 1, 0, palette);

    // No component is below a split value of 0, so a search arriving here turns to entry 1 first.
    // bit_count must be at least 1 for this shift.
    const int reserved_parent = 1 << (bit_count - 1);
    palette->split_value[reserved_parent] = 0;
    palette->split_component[reserved_parent] = 0;
    palette->r_values[kTransparentIndex] = 0;
    palette->g_values[kTransparentIndex] = 0;
    palette->b_values[kTransparentIndex] = 0;
}

// Descends to the side the colour falls on, then visits the other side only if it could still win.
// The caller sets best and best_distance beforehand, and the results build up in them across the
// recursion.
void GifGetClosestPaletteColor(const GifPalette* palette, int r, int g, int b, int& best, int& best_distance,
                               int node) {
    const int leaves = 1 << palette->bit_count;
    if (node >= leaves) {
        const int entry = node - leaves;
        if (entry == kTransparentIndex) return;
        const int d = std::abs(r - palette->r_values[entry]) + std::abs(g - palette->g_values[entry]) +
                      std::abs(b - palette->b_values[entry]);
        if (d < best_distance) {
            best = entry;
            best_distance = d;
        }
        return;
    }
    const int components[3] = {r, g, b};
    const int c = components[palette->split_component[node]];
    const int s = palette->split_value[node];
    if (c < s) {
        GifGetClosestPaletteColor(palette, r, g, b, best, best_distance, node * 2);
        // The distance includes the difference in the split component, so an entry beyond the
        // split is at least s - c away. For c = 100 and s = 120, a best distance of 20 or less
        // skips the other side.
        if (best_distance > s - c) {
            GifGetClosestPaletteColor(palette, r, g, b, best, best_distance, node * 2 + 1);
        }
    } else {
        GifGetClosestPaletteColor(palette, r, g, b, best, best_distance, node * 2 + 1);
        if (best_distance > c - s) {
            GifGetClosestPaletteColor(palette, r, g, b, best, best_distance, node * 2);
        }
    }
}

bool GifBegin(GifWriter* writer, const char* file_name, uint32_t width, uint32_t height, uint32_t delay) {
    (void)delay;
    if (writer == nullptr || file_name == nullptr) return false;
    if (width == 0 || height == 0 || width > kGifMaxSide || height > kGifMaxSide) return false;
    try {
        // The buffer is allocated before the file is opened, so running out of memory neither
        // creates nor truncates a file.
        writer->frame_buffer.assign(static_cast<size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        writer->frame_buffer = {};
        return false;
    }
    writer->file = std::fopen(file_name, "wb");
    if (writer->file == nullptr) {
        writer->frame_buffer = {};
        return false;
    }
    writer->failed = false;

    static const uint8_t kSignature[6] = {'G', 'I', 'F', '8', '9', 'a'};
    put_bytes(writer, kSignature, sizeof kSignature);
    put_u16(writer, width);
    put_u16(writer, height);
    put_byte(writer, 0xF0);                           // global table present, 8-bit resolution, 2 entries
    put_byte(writer, 0);                              // background index
    put_byte(writer, 0);                              // aspect ratio not given
    for (int i = 0; i < 6; ++i) put_byte(writer, 0);  // two black entries
    return true;
}

bool GifWriteFrame(GifWriter* writer, const uint8_t* image, uint32_t width, uint32_t height, uint32_t delay,
                   int bit_count, bool dither) {
    if (writer == nullptr || writer->file == nullptr || image == nullptr) return false;
    if (dither || bit_count < 1 || bit_count > 8) return false;
    const size_t count = static_cast<size_t>(width) * height;
    // The buffer keeps the size GifBegin gave it; a frame that needs more is refused before
    // anything is written.
    if (writer->frame_buffer.size() < count * 4) return false;

    GifPalette palette;
    GifMakePalette(image, width, height, bit_count, &palette);

    uint8_t* out = writer->frame_buffer.data();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = image + i * 4;
        int best = 1;
        // The largest possible distance is 3 * 255 = 765, so the first usable leaf always replaces
        // this start value.
        int best_distance = 1000000;
        GifGetClosestPaletteColor(&palette, p[0], p[1], p[2], best, best_distance, 1);
        out[i * 4 + 0] = palette.r_values[best];
        out[i * 4 + 1] = palette.g_values[best];
        out[i * 4 + 2] = palette.b_values[best];
        out[i * 4 + 3] = static_cast<uint8_t>(best);
    }

    write_lzw_image(writer, out, 0, 0, width, height, delay, &palette);
    // True means the frame was accepted and passed to the stream; a write failure shows up only in
    // GifClose.
    return true;
}

bool GifClose(GifWriter* writer) {
    if (writer == nullptr || writer->file == nullptr) return false;
    put_byte(writer, 0x3B);
    // Flushing first brings errors of still buffered data to light. The file is closed in the next
    // step whatever the outcome here.
    const bool flushed = std::fflush(writer->file) == 0 && std::ferror(writer->file) == 0;
    const bool closed = std::fclose(writer->file) == 0;
    // Keeps the destructor from closing the same stream a second time.
    writer->file = nullptr;
    writer->frame_buffer = {};
    const bool ok = flushed && closed && !writer->failed;
    writer->failed = false;
    return ok;
}

}  // namespace quarnel::utils
