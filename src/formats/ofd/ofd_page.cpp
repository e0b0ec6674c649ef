/*
 * Translates the public page-filling calls into the raw writer's structures, which end up as XML
 * objects on the page. Paragraphs are reduced to text runs and fitted images to plain placements,
 * and both then go through a forwarding method that builds a short-lived RawPageWriter on the
 * shared page handle. Object IDs and content live in the page, so objects appear in the order of
 * the calls. Fitting needs the picture's aspect ratio, which is read from the PNG or JPEG header
 * without decoding pixels.
 */
#include "formats/ofd/ofd_page.h"

#include <fstream>

#include "formats/ofd/raw_writer.h"

namespace qelofd {

namespace {

// The 24 bytes cover the signature, the length and name of the IHDR chunk, then width at offset 16
// and height at 20. A shorter file fails the read.
bool read_png_size(const std::filesystem::path& file, int* width, int* height) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24];
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!std::equal(sig, sig + 8, h) || h[12] != 'I' || h[13] != 'H' || h[14] != 'D' || h[15] != 'R') return false;
    const auto be32 = [&](int k) {
        return (std::uint32_t{h[k]} << 24) | (std::uint32_t{h[k + 1]} << 16) | (std::uint32_t{h[k + 2]} << 8) |
               std::uint32_t{h[k + 3]};
    };
    const std::uint32_t w = be32(16), hh = be32(20);
    // The fields are unsigned 32-bit, so values beyond the int range are refused before the casts
    // below.
    if (w == 0 || hh == 0 || w > 0x7fffffffu || hh > 0x7fffffffu) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(hh);
    return true;
}

// Walks the JPEG segments until a frame header gives the size. The outputs are written only on
// success.
bool read_jpeg_size(const std::filesystem::path& file, int* width, int* height) {
    std::ifstream in(file, std::ios::binary);
    const auto byte = [&](int& out) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) return false;
        out = c;
        return true;
    };
    int b0 = 0, b1 = 0;
    if (!byte(b0) || !byte(b1) || b0 != 0xFF || b1 != 0xD8) return false;
    for (;;) {
        int c = 0;
        do {
            if (!byte(c)) return false;
        } while (c != 0xFF);
        // Several 0xFF fill bytes may precede a marker, so its code is the first byte that differs
        // from 0xFF.
        do {
            if (!byte(c)) return false;
        } while (c == 0xFF);
        const int marker = c;
        // End of image or start of scan: what follows a scan header is compressed data that cannot
        // be walked by segment lengths.
        if (marker == 0xD9 || marker == 0xDA) return false;
        int l1 = 0, l2 = 0;
        if (!byte(l1) || !byte(l2)) return false;
        const int len = (l1 << 8) | l2;
        if (len < 2) return false;
        // C4, C8 and CC lie inside this range but are not frame headers, so they are skipped by
        // length like other segments.
        const bool sof = (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
                         (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
        if (sof) {
            // Sample precision comes first, then height before width, high byte first: 0x04 0x38
            // is 4 * 256 + 56 = 1080.
            int p = 0, h1 = 0, h2 = 0, w1 = 0, w2 = 0;
            if (!byte(p) || !byte(h1) || !byte(h2) || !byte(w1) || !byte(w2)) return false;
            const int h = (h1 << 8) | h2, w = (w1 << 8) | w2;
            if (h <= 0 || w <= 0) return false;
            *width = w;
            *height = h;
            return true;
        }
        // The length counts its own two bytes, which are already read: a length of 16 leaves 14 to
        // skip.
        in.seekg(len - 2, std::ios::cur);
        if (!in) return false;
    }
}

}  // namespace

bool ReadImagePixelSize(const std::filesystem::path& file, int* width, int* height) {
    return read_png_size(file, width, height) || read_jpeg_size(file, width, height);
}

// The raw run's fixed box, clipping and vertical alignment are not set here and keep their
// defaults.
void PageWriter::add_text(const TextRun& run) {
    if (!page_) return;
    internal::TextRun r;
    r.text = run.text;
    r.x_mm = run.x_mm;
    r.y_mm = run.y_mm;
    r.angle_deg = run.angle_deg;
    r.font_size_pt = run.font_size_pt;
    r.letter_spacing_pt = run.letter_spacing_pt;
    r.font_id = run.font_id;
    r.draw_param_id = run.draw_param_id;
    r.max_width_mm = run.max_width_mm;
    r.align = run.align;
    r.padding_top_pt = run.padding_top_pt;
    r.padding_bottom_pt = run.padding_bottom_pt;
    r.line_height_pt = run.line_height_pt;
    internal::RawPageWriter(page_).add_text(r);
}

void PageWriter::add_paragraph(std::string_view text, const olvan::common::Rect& rect, const ParagraphOptions& o) {
    TextRun run;
    run.text = std::string(text);
    run.x_mm = rect.left;
    run.y_mm = rect.top;
    run.max_width_mm = static_cast<float>(rect.right - rect.left);
    run.font_size_pt = o.font_size_pt;
    run.font_id = o.font_id;
    run.draw_param_id = o.draw_param_id;
    run.align = o.align;
    run.angle_deg = o.angle_deg;
    run.letter_spacing_pt = o.letter_spacing_pt;
    run.line_height_pt = o.line_height_pt;
    run.padding_top_pt = o.padding_top_pt;
    run.padding_bottom_pt = o.padding_bottom_pt;
    add_text(run);
}

void PageWriter::add_image(const ImagePlacement& placement) {
    if (!page_) return;
    internal::ImagePlacement p;
    p.image_path = placement.image_path;
    p.box_mm = placement.box_mm;
    p.clip_enabled = placement.clip_enabled;
    p.clip_mm = placement.clip_mm;
    p.angle_deg = placement.angle_deg;
    internal::RawPageWriter(page_).add_image(p);
}

void PageWriter::add_image(const std::filesystem::path& file, const olvan::common::Rect& rect) {
    add_image_fit(file, rect.left, rect.top, static_cast<float>(rect.right - rect.left),
                  static_cast<float>(rect.bottom - rect.top), Contain, 0.0);
}

void PageWriter::add_image_fit(const std::filesystem::path& file, double x_mm, double y_mm, double width_mm,
                               double height_mm, ImageFitMode mode, double angle_deg) {
    if (file.empty() || !(width_mm > 0) || !(height_mm > 0)) return;
    int pw = 0, ph = 0;
    // A ratio of 0 marks an unreadable size; Contain and Cover then fill the box like Stretch.
    const double F = ReadImagePixelSize(file, &pw, &ph) && pw > 0 && ph > 0 ? double(pw) / double(ph) : 0.0;
    ImagePlacement p;
    p.image_path = file;
    p.clip_enabled = false;
    p.clip_mm = {0, 0, 0, 0};
    p.angle_deg = angle_deg;
    if (F > 0 && (mode == Contain || mode == Cover)) {
        const double B = width_mm / height_mm;
        double fw, fh;
        // A 200 x 100 picture in a 60 x 60 box has F = 2 and B = 1, so Contain gives 60 x 30,
        // centred 15 mm down.
        if (mode == Contain) {
            if (F < B) {
                fw = height_mm * F;
                fh = height_mm;
            } else {
                fw = width_mm;
                fh = width_mm / F;
            }
        } else {
            if (F < B) {
                fw = width_mm;
                fh = width_mm / F;
            } else {
                fw = height_mm * F;
                fh = height_mm;
            }
        }
        const double ox = x_mm + (width_mm - fw) / 2, oy = y_mm + (height_mm - fh) / 2;
        p.box_mm = olvan::common::Rect(float(ox), float(oy), float(ox + fw), float(oy + fh));
        // The clip is measured from the picture's own corner, not the page. The same picture under
        // Cover becomes 120 x 60, starts 30 mm left of the box and is clipped to 30..90 across.
        if (mode == Cover) {
            const double cx = std::max((fw - width_mm) / 2, 0.0), cy = std::max((fh - height_mm) / 2, 0.0);
            p.clip_enabled = true;
            p.clip_mm = olvan::common::Rect(float(cx), float(cy), float(cx + width_mm), float(cy + height_mm));
        }
    } else {
        p.box_mm = olvan::common::Rect(float(x_mm), float(y_mm), float(x_mm + width_mm), float(y_mm + height_mm));
    }
    add_image(p);
}

void PageWriter::add_table(const TableSpec& spec) { internal::RenderTable(page_, spec); }

}  // namespace qelofd
