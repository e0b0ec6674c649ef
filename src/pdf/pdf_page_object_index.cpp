/*
 * Numbers the objects drawn on a PDF page, records paint order, clipped box, flags and a content
 * hash for each, and later finds the same object again in another reading of the page. A
 * constructor runs build, which fills the records and the lookups, and then validate_paint_order,
 * which checks the records on their own; if either fails, invalidate empties the index. build
 * calls make_fingerprint for each object and folds the records into one page fingerprint.
 * resolve_and_validate walks an index path and calls make_fingerprint again, so the values and
 * order fed to Fnv1a64 must stay the same between the two. Sha256 identifies the source file,
 * which matches_page compares along with the page fingerprint.
 */
#include "pdf/pdf_page_object_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "pdf/engine/engine.h"
#include "utils/string_utils.h"

namespace quarnel::base {

namespace eng = quarnel::engine;

// ---------------------------------------------------------------------------------------------
// FNV-1a
// ---------------------------------------------------------------------------------------------
void Fnv1a64::bytes(const void* data, std::size_t size) noexcept {
    // The byte is xored in before the multiplication, which is what makes this the 1a variant. The
    // state runs on from call to call, so nothing marks where one call's bytes end: hashing "ab"
    // equals hashing "a" and then "b". Callers with variable-length data have to write a length
    // themselves.
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        state_ ^= p[i];
        state_ *= kPrime;
    }
}

void Fnv1a64::u32(std::uint32_t v) noexcept {
    // Splitting by shifts feeds the lowest byte first whatever the machine's byte order:
    // 0x01020304 goes in as 04 03 02 01.
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    bytes(b, 4);
}

void Fnv1a64::u64(std::uint64_t v) noexcept {
    // Low half first, so the eight bytes keep the lowest-first order of u32.
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
}

// Hashes the bit pattern and not the numeric value, so 0.0f and -0.0f give different hashes
// although they compare equal.
void Fnv1a64::f32(float v) noexcept {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
}

void Fnv1a64::str(std::string_view s) noexcept {
    // The length goes in front so that neighbouring strings keep their border: "ab" then "c" must
    // not hash like "a" then "bc".
    u64(s.size());
    bytes(s.data(), s.size());
}

// ---------------------------------------------------------------------------------------------
// SHA-256
// ---------------------------------------------------------------------------------------------
namespace {

constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1..31: with 0 the left shift would be by 32 bits, which is undefined for a 32-bit
// value. The calls below pass constants from 2 to 25.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256() noexcept
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// Mixes one 64-byte block into h_. p must point to 64 readable bytes; total_ and buffered_ are
// left to the caller.
void Sha256::block(const std::uint8_t* p) noexcept {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Message words are big-endian. Building them from single bytes works on any host and
        // needs no alignment of p.
        w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) |
               (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
    }
    // Stretches the 16 message words to the 64 that the rounds use, each derived from four earlier
    // ones.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + ch + kSha256K[i] + w[i];
        const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The round result is added to the state it started from, not stored over it; this chains each
    // block to the ones before it.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

// The digest does not depend on how the input is cut into calls. Whole blocks are hashed straight
// from the caller's memory while nothing is buffered; the rest is collected in buffer_. A size of
// 0 changes nothing.
void Sha256::update(const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    total_ += size;
    while (size > 0) {
        if (buffered_ == 0 && size >= 64) {
            block(p);
            p += 64;
            size -= 64;
            continue;
        }
        // Takes no more than the room left in the buffer. With 60 bytes buffered and 10 new ones,
        // 4 complete the block, it is hashed, and the next turn buffers the other 6.
        const std::size_t take = std::min(size, 64 - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        size -= take;
        // A full buffer is emptied at once, so buffered_ is 0..63 between calls; the subtraction
        // above and the padding loop in finish rely on that.
        if (buffered_ == 64) {
            block(buffer_.data());
            buffered_ = 0;
        }
    }
}

// Pads the message and returns the digest. The padding goes through update and changes the state,
// so the object serves one message: neither update nor finish gives a meaningful result
// afterwards.
std::array<std::uint8_t, 32> Sha256::finish() noexcept {
    // Must be taken before the padding, because update counts padding bytes in total_ too. For a
    // 3-byte message this is 24; the 0x80 byte makes 4 buffered bytes, 52 zeros bring them to 56,
    // and the length fills the block. With 60 bytes buffered, the zeros run through the end of
    // that block and on to 56 in the next.
    const std::uint64_t bits = total_ * 8;
    const std::uint8_t pad = 0x80;
    update(&pad, 1);
    const std::uint8_t zero = 0;
    while (buffered_ != 56) update(&zero, 1);
    std::uint8_t len[8];
    // The length is written highest byte first; these 8 bytes complete the block, so update hashes
    // it and the state is final.
    for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    update(len, 8);
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(h_[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(h_[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(h_[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(h_[i]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// File fingerprint
// ---------------------------------------------------------------------------------------------
bool PdfSourceFileFingerprint::operator==(const PdfSourceFileFingerprint& other) const noexcept {
    // A fingerprint that is not valid equals nothing, itself included, so two files that could not
    // be read are not taken for the same file.
    return valid && other.valid && byte_count == other.byte_count && sha256 == other.sha256;
}

// Reads the file in pieces of 65536 bytes, so memory use does not grow with its size. valid is set
// only after the whole file has been read; an empty file counts as read, with byte_count 0.
PdfSourceFileFingerprint make_pdf_source_file_fingerprint(const std::string& utf8_path) {
    PdfSourceFileFingerprint result;
    std::ifstream in(quarnel::utils::StringUtils::u8str_to_path(utf8_path), std::ios::binary);
    if (!in.is_open()) return result;
    Sha256 sha;
    std::vector<char> buffer(65536);
    std::uint64_t count = 0;
    while (true) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets both the eof and the fail flag while still
        // delivering bytes. The bytes are therefore used before any flag is looked at, and eof is
        // tested before fail. A file of 70000 bytes gives 65536, then 4464 together with eof.
        const std::streamsize got = in.gcount();
        if (got > 0) {
            if (count > std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(got)) return {};
            sha.update(buffer.data(), static_cast<std::size_t>(got));
            count += static_cast<std::uint64_t>(got);
        }
        if (in.eof()) break;
        if (in.fail() || in.bad()) return {};
    }
    // The eof exit skips the test inside the loop, so a stream that is also bad is caught here.
    if (in.bad()) return {};
    result.byte_count = count;
    result.sha256 = sha.finish();
    result.valid = true;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Content fingerprint
// ---------------------------------------------------------------------------------------------
namespace {

// A kind outside the listed ones is recorded as a path, matching the fallback value 2 in
// object_type_byte.
PdfSourceObjectType source_type(eng::ObjectKind kind) {
    switch (kind) {
        case eng::ObjectKind::Text:
            return PdfSourceObjectType::kText;
        case eng::ObjectKind::Image:
            return PdfSourceObjectType::kImage;
        case eng::ObjectKind::Shading:
            return PdfSourceObjectType::kShading;
        case eng::ObjectKind::Form:
            return PdfSourceObjectType::kForm;
        case eng::ObjectKind::Path:
        default:
            return PdfSourceObjectType::kPath;
    }
}

// The engine's object kinds numbered as PDF page-object types usually are (text 1 ... form 5).
std::uint8_t object_type_byte(eng::ObjectKind kind) {
    // These numbers go into the content hash. Spelling them out keeps the hash independent of how
    // the engine orders its enum.
    switch (kind) {
        case eng::ObjectKind::Text:
            return 1;
        case eng::ObjectKind::Path:
            return 2;
        case eng::ObjectKind::Image:
            return 3;
        case eng::ObjectKind::Shading:
            return 4;
        case eng::ObjectKind::Form:
            return 5;
    }
    return 2;
}

// Coordinates are narrowed to float first, so differences that a float cannot hold do not change
// the hash.
void hash_rect(Fnv1a64& h, const eng::Rect& r) {
    // left, bottom, right, top
    h.f32(static_cast<float>(r.x0));
    h.f32(static_cast<float>(r.y0));
    h.f32(static_cast<float>(r.x1));
    h.f32(static_cast<float>(r.y1));
}

void hash_matrix(Fnv1a64& h, const eng::Matrix& m) {
    h.f32(static_cast<float>(m.a));
    h.f32(static_cast<float>(m.b));
    h.f32(static_cast<float>(m.c));
    h.f32(static_cast<float>(m.d));
    h.f32(static_cast<float>(m.e));
    h.f32(static_cast<float>(m.f));
}

// Hashes the points after mapping them through m. The count goes first, so the end of one path
// cannot be read as the start of the next.
void hash_path_points(Fnv1a64& h, const std::vector<eng::PathSegment>& segments, const eng::Matrix& m) {
    h.u64(segments.size());
    for (const auto& s : segments) {
        const eng::Point p = m.apply(s.p);
        h.f32(static_cast<float>(p.x));
        h.f32(static_cast<float>(p.y));
        h.u8(static_cast<std::uint8_t>(s.type));
        h.u8(s.close ? 1 : 0);
    }
}

std::uint8_t channel(float v) {
    // Written as a negated comparison so that NaN lands here too, along with zero and negative
    // values. In between, 0.5 gives 127.5 and rounds to 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// Writes a different byte prefix for each case: 0 for no colour, 1 1 for a pattern, 1 0 1 and the
// packed value for a plain colour. A pattern adds only the fact that it is there. Red sits in the
// low byte, so pure red packs to 0x000000FF.
void hash_color(Fnv1a64& h, const eng::Color& color, bool pattern) {
    if (!color.valid && !pattern) {
        h.u8(0);  // no colour
        return;
    }
    h.u8(1);
    h.u8(pattern ? 1 : 0);
    if (pattern) return;
    h.u8(1);  // an RGB reference exists
    const std::uint32_t ref = std::uint32_t(channel(color.r)) | (std::uint32_t(channel(color.g)) << 8) |
                              (std::uint32_t(channel(color.b)) << 16);
    h.u32(ref);
}

void hash_paint_style(Fnv1a64& h, const eng::PageObject& o) {
    hash_color(h, o.fill, o.fill_pattern);
    hash_color(h, o.stroke, o.stroke_pattern);
    h.f32(o.stroke_style.width);
    h.f32(o.stroke_style.miter);
    // Cap and join are hashed by their enum values, as blend is in make_fingerprint, so
    // renumbering those engine enums changes the hashes.
    h.u8(static_cast<std::uint8_t>(o.stroke_style.cap));
    h.u8(static_cast<std::uint8_t>(o.stroke_style.join));
    h.f32(o.stroke_style.dash_phase);
    for (float d : o.stroke_style.dashes) h.f32(d);
}

// Box around the segment points in the path's own space, without matrix or line width. It starts
// from the first point and not from zero, since the origin would otherwise be pulled into every
// box. No segments give a default rectangle.
eng::Rect segments_bounds(const std::vector<eng::PathSegment>& segments) {
    if (segments.empty()) return {};
    eng::Rect r{segments[0].p.x, segments[0].p.y, segments[0].p.x, segments[0].p.y};
    for (const auto& s : segments) {
        r.x0 = std::min(r.x0, s.p.x);
        r.y0 = std::min(r.y0, s.p.y);
        r.x1 = std::max(r.x1, s.p.x);
        r.y1 = std::max(r.y1, s.p.y);
    }
    return r;
}

bool is_overprint_colorspace(const std::string& cs) {
    return cs == "DeviceCMYK" || cs == "Separation" || cs == "DeviceN";
}

// Tells whether a text render mode leaves visible marks at the given opacities. Modes 4 to 7 paint
// like 0 to 3 and also add the text to the clip, so they share cases; 3 and 7 paint nothing. An
// unknown mode counts as painting.
bool text_mode_paints(int mode, float fill_alpha, float stroke_alpha) {
    constexpr float kEps = 1e-6f;
    switch (mode) {
        case 0:
        case 4:
            return fill_alpha > kEps;
        case 1:
        case 5:
            return stroke_alpha > kEps;
        case 2:
        case 6:
            return fill_alpha > kEps || stroke_alpha > kEps;
        case 3:
        case 7:
            return false;
        default:
            return true;
    }
}

// Derives the flags from the object alone. A form gets no visibility flag here; build gives it
// kVisibleText when visible text turns up inside it.
std::uint32_t object_flags(const eng::PageObject& o) {
    constexpr float kEps = 1e-6f;
    std::uint32_t flags = 0;
    if (o.kind == eng::ObjectKind::Text && o.char_count > 0 &&
        text_mode_paints(o.render_mode, o.fill_alpha, o.stroke_alpha)) {
        flags |= kVisibleText;
    }
    if (o.has_clip) flags |= kClipped;
    if (o.has_clip && o.text_clip) flags |= kTextClip;
    if (o.soft_mask) flags |= kSoftMask;
    if (o.blend != eng::BlendMode::Normal) flags |= kNonNormalBlend;
    if (o.kind == eng::ObjectKind::Form) {
        if (o.group) flags |= kTransparencyGroup;
        if (o.group && o.isolated) flags |= kIsolatedGroup;
        if (o.knockout) flags |= kKnockoutGroup;
    }
    if (o.fill_pattern || o.stroke_pattern) flags |= kPatternPaint;
    if (o.kind == eng::ObjectKind::Path) {
        if ((o.filled && o.fill_alpha > kEps) || (o.stroked && o.stroke_alpha > kEps)) flags |= kVisiblePaint;
    } else if (o.kind == eng::ObjectKind::Image || o.kind == eng::ObjectKind::Shading) {
        if (o.fill_alpha > kEps) flags |= kVisiblePaint;
    }
    // Overprint is marked only for an image with a width, in one of the listed ink colour spaces,
    // that is painted plainly: overprint mode 0, normal blending and both opacities exactly 1.
    if (o.kind == eng::ObjectKind::Image && o.image_width > 0 && o.overprint_fill && o.overprint_mode == 0 &&
        o.blend == eng::BlendMode::Normal && o.fill_alpha == 1.0f && o.stroke_alpha == 1.0f &&
        is_overprint_colorspace(o.image_colorspace)) {
        flags |= kOverprint;
    }
    return flags;
}

PdfSourceObjectBBox to_bbox(const eng::Rect& r) {
    return {static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1), static_cast<float>(r.y1)};
}

// The record box: the painted bounds (page display space) cut by the clip box; all zero when
// either is empty or they do not meet.
PdfSourceObjectBBox record_box(const eng::PageObject& o) {
    if (o.box.is_empty()) return {};
    eng::Rect r = o.box;
    if (o.has_clip) {
        // An empty clip box means that everything is clipped away, so the answer is the zero box
        // and not the unclipped one.
        if (o.clip_box.is_empty()) return {};
        r = r.intersected(o.clip_box);
        if (r.is_empty()) return {};
    }
    return to_bbox(r);
}

olvan::common::Matrix to_model_matrix(const eng::Matrix& m) {
    return olvan::common::Matrix(static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                                 static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f));
}

}  // namespace

// Describes an object by its content and its place within its holder. Neither index path nor
// source id goes into the hash, so an identical object drawn twice gives the same hash and only
// the path tells the two apart. Adding, dropping or reordering a hash call changes the stored
// values of the kinds it touches.
PdfSourceObjectFingerprint make_fingerprint(const eng::PageObject& o, const eng::PageGeometry& geometry) {
    PdfSourceObjectFingerprint fp;
    fp.type = source_type(o.kind);
    fp.content_stream = o.content_stream;
    fp.resource_name = o.resource_name;
    if (o.kind == eng::ObjectKind::Form && o.form_object_number > 0) {
        fp.form_stream_object_number = static_cast<std::uint32_t>(o.form_object_number);
    }

    // Everything is hashed in the space of the object's holder.
    const eng::Matrix holder_inverse = o.holder_matrix.inverted();                  // user -> holder
    // The painted box is in page space, so it goes to user space first and then to the holder. In
    // the holder's space the placement of the enclosing form cancels out: with a holder shifted by
    // 100 and an object at 110, the relative offset is 10.
    const eng::Matrix page_to_holder = geometry.page_to_user.then(holder_inverse);  // page -> holder
    const eng::Matrix relative = o.matrix.then(holder_inverse);                     // object -> holder

    Fnv1a64 h;
    h.u8(object_type_byte(o.kind));
    // An empty box is replaced by the default rectangle and not mapped, so whatever coordinates it
    // carries stay out of the hash.
    hash_rect(h, o.box.is_empty() ? eng::Rect{} : page_to_holder.apply(o.box));
    // The object's bounds before its matrix: path points, the unit square that PDF images are
    // drawn in, or the form's own box. Text and shadings hash a default rectangle, which keeps the
    // field layout alike for all kinds.
    switch (o.kind) {
        case eng::ObjectKind::Path:
            hash_rect(h, segments_bounds(o.segments));
            break;
        case eng::ObjectKind::Image:
            hash_rect(h, eng::Rect{0, 0, 1, 1});
            break;
        case eng::ObjectKind::Form:
            hash_rect(h, o.form_bbox);
            break;
        default:
            hash_rect(h, eng::Rect{});
            break;
    }
    h.f32(o.fill_alpha);
    h.f32(o.stroke_alpha);
    h.u8(static_cast<std::uint8_t>(o.blend));
    h.u8(o.has_clip ? 1 : 0);
    if (o.has_clip) {
        hash_rect(h, o.clip_box.is_empty() ? eng::Rect{} : page_to_holder.apply(o.clip_box));
        // Path clips and text clips are hashed as two groups, each led by its count. The order
        // among path clips matters; how text clips are interleaved with them does not. A text clip
        // adds one fixed byte.
        std::uint64_t path_count = 0, text_count = 0;
        for (const auto& c : o.clips) (c.is_text ? text_count : path_count) += 1;
        h.u64(path_count);
        for (const auto& c : o.clips) {
            if (c.is_text) continue;
            h.u8(c.even_odd ? 1 : 2);
            hash_path_points(h, c.segments, holder_inverse);
        }
        h.u64(text_count);
        for (const auto& c : o.clips) {
            if (!c.is_text) continue;
            h.u8(1);
        }
    }

    switch (o.kind) {
        case eng::ObjectKind::Text:
            hash_paint_style(h, o);
            // A negative count is hashed as 0; unclamped, the cast would turn it into a huge
            // number.
            h.u64(static_cast<std::uint64_t>(std::max(o.char_count, 0)));
            h.u8(static_cast<std::uint8_t>(o.render_mode));
            hash_matrix(h, relative);
            // The offsets are already in the matrix and go in a second time; they are part of the
            // hash layout, so leaving them out would change the hash of every text object.
            h.f32(static_cast<float>(relative.e));
            h.f32(static_cast<float>(relative.f));
            h.f32(o.font_size);
            for (std::uint32_t code : o.char_codes) h.u32(code);
            break;
        case eng::ObjectKind::Path:
            hash_paint_style(h, o);
            hash_matrix(h, relative);
            h.u8(o.stroked ? 1 : 0);
            // Three states in one byte: 0 not filled, 1 even-odd fill, 2 filled by the other rule.
            h.u8(o.filled ? (o.even_odd ? 1 : 2) : 0);
            // The points stay in object space because the relative matrix is hashed just above.
            // Clip points have no such matrix in the hash and are mapped to the holder instead.
            hash_path_points(h, o.segments, eng::Matrix{});
            break;
        case eng::ObjectKind::Image:
            hash_matrix(h, relative);
            // An image is told by object number, size and mask flag; its pixels are not read.
            // Without any dimension only the matrix is added.
            if (o.image_width > 0 || o.image_height > 0) {
                h.u32(static_cast<std::uint32_t>(std::max(o.image_object_number, 0)));
                h.i32(o.image_width);
                h.i32(o.image_height);
                h.u8(o.image_object_number == 0 ? 1 : 0);
                h.u8(o.image_mask ? 1 : 0);
            }
            break;
        case eng::ObjectKind::Shading:
            hash_matrix(h, relative);
            h.u32(static_cast<std::uint32_t>(std::max(o.shading_object_number, 0)));
            if (o.shading_type > 0) h.u8(static_cast<std::uint8_t>(o.shading_type));
            break;
        case eng::ObjectKind::Form:
            // The objects inside a form are not hashed here: they have records and fingerprints of
            // their own.
            hash_matrix(h, relative);
            break;
    }
    fp.content_hash = h.value();
    return fp;
}

// ---------------------------------------------------------------------------------------------
// The index
// ---------------------------------------------------------------------------------------------
PdfPageObjectIndex::PdfPageObjectIndex(const eng::Page& page, PdfSourceFileFingerprint file_fingerprint)
    : file_fingerprint_(file_fingerprint) {
    if (page.is_loaded()) {
        const int number = page.object_number();
        // A page number that is not positive is stored as 0. validate_paint_order runs second
        // because it reads the records that build leaves behind.
        valid_ = build(page.objects(), page.geometry(), number > 0 ? static_cast<std::uint32_t>(number) : 0u) &&
                 validate_paint_order();
    }
    if (!valid_) invalidate();
}

PdfPageObjectIndex::PdfPageObjectIndex(const eng::PageObjects& objects, const eng::PageGeometry& geometry,
                                       std::uint32_t page_object_number, PdfSourceFileFingerprint file_fingerprint)
    : file_fingerprint_(file_fingerprint) {
    valid_ = build(objects, geometry, page_object_number) && validate_paint_order();
    if (!valid_) invalidate();
}

// Leaves an index in which every lookup finds nothing and which matches no page. The file
// fingerprint is kept.
void PdfPageObjectIndex::invalidate() noexcept {
    valid_ = false;
    records_.clear();
    live_objects_.clear();
    live_engine_ids_.clear();
    page_fingerprint_ = 0;
    page_object_number_ = 0;
}

// One pass over the objects, which must come depth first with each form right before its content;
// the length of index_path gives the depth. For the paths [0], form [1], [1,0], [1,1], [2], the
// source ids are 1 to 5, the four drawn objects get paint orders 0, 1, 2 and 3, and the form gets
// the range 1 to 2 but no order of its own.
bool PdfPageObjectIndex::build(const eng::PageObjects& objects, const eng::PageGeometry& geometry,
                               std::uint32_t page_object_number) {
    // The content must have been read completely.
    if (!objects.complete) return false;
    records_.clear();
    live_objects_.clear();
    live_engine_ids_.clear();

    std::size_t page_level = 0;
    // Counts page-level objects only, so records_ can still grow and move while forms are read.
    // That is why a Frame keeps a position in records_ and not a reference.
    for (const auto& o : objects.objects) page_level += o.index_path.size() == 1 ? 1 : 0;
    records_.reserve(page_level);

    // Open forms from the page down: their record position and the paint order at their start.
    struct Frame {
        std::size_t record = 0;
        int form_object_number = 0;
        std::uint32_t paint_start = 0;
    };
    std::vector<Frame> open;
    std::uint32_t next_paint_order = 0;

    auto close_frame = [&]() {
        const Frame frame = open.back();
        open.pop_back();
        // A form that painted nothing keeps the range its record was created with;
        // validate_paint_order expects -1 for both ends. With a start of 1 and a next order of 3
        // the range becomes 1 to 2.
        if (next_paint_order != frame.paint_start) {
            records_[frame.record].first_paint_order = static_cast<std::int32_t>(frame.paint_start);
            records_[frame.record].last_paint_order = static_cast<std::int32_t>(next_paint_order - 1);
        }
    };

    for (const eng::PageObject& o : objects.objects) {
        const std::size_t depth = o.index_path.size();
        if (depth == 0) return false;
        if (records_.size() >= 0xFFFFFFFFull) return false;
        while (open.size() >= depth) close_frame();
        // Also fails when the object before was no form, because only forms are put on the stack.
        if (open.size() != depth - 1) return false;  // a level was skipped

        PdfSourceObjectRecord record;
        // Ids are positions plus one, which lets find_record index directly and leaves 0 free to
        // mean none.
        record.source_id = static_cast<std::uint32_t>(records_.size() + 1);
        if (!open.empty()) {
            const PdfSourceObjectRecord& parent = records_[open.back().record];
            // The depth check above ensures that the child's path is one longer than the parent's,
            // so the comparison stays within it.
            if (!std::equal(parent.index_path.begin(), parent.index_path.end(), o.index_path.begin())) return false;
            record.parent_source_id = parent.source_id;
        }
        // The engine's parent must be the same object as the one the tree shape says.
        if (o.parent_id != 0) {
            // The engine numbers its objects separately, so its parent id is translated first. The
            // parent must already have been registered, which holds only if it comes earlier in
            // the list.
            auto it = live_engine_ids_.find(o.parent_id);
            if (it == live_engine_ids_.end() || it->second != record.parent_source_id) return false;
        } else if (record.parent_source_id != 0) {
            return false;
        }
        record.index_path = o.index_path;
        record.type = source_type(o.kind);
        record.holder_matrix = to_model_matrix(o.holder_matrix);
        record.bbox = record_box(o);
        record.content_stream = o.content_stream;
        record.resource_name = o.resource_name;
        record.flags = object_flags(o);
        record.fingerprint = make_fingerprint(o, geometry);
        record.form_stream_object_number = record.fingerprint.form_stream_object_number;

        // The key is the object's address, so this lookup has meaning only while the caller's
        // object list stays alive and in place. An engine id used twice fails the build; id 0 is
        // not registered.
        if (!live_objects_.emplace(&o, record.source_id).second) return false;
        if (o.source_id != 0 && !live_engine_ids_.emplace(o.source_id, record.source_id).second) return false;

        const bool visible_text = (record.flags & kVisibleText) != 0;
        records_.push_back(std::move(record));
        if (visible_text) {
            // The stack holds all enclosing forms, so text three levels down marks each form above
            // it.
            for (const Frame& f : open) records_[f.record].flags |= kVisibleText;
        }

        if (o.kind == eng::ObjectKind::Form) {
            // A form drawn inside itself cannot be indexed.
            if (o.form_object_number > 0) {
                // Only the forms now open are compared, so one form drawn twice side by side is
                // accepted. Forms without a positive object number cannot be recognised this way
                // and are left out.
                for (const Frame& f : open) {
                    if (f.form_object_number == o.form_object_number) return false;
                }
            }
            open.push_back(Frame{records_.size() - 1, o.form_object_number, next_paint_order});
        } else {
            // Paint orders are stored as signed 32-bit values, so 0x7FFFFFFF is the last one that
            // fits.
            if (next_paint_order == 0xFFFFFFFFu || next_paint_order > 0x7FFFFFFFu) return false;
            auto& r = records_.back();
            r.paint_order = r.first_paint_order = r.last_paint_order = static_cast<std::int32_t>(next_paint_order);
            ++next_paint_order;
        }
    }
    while (!open.empty()) close_frame();

    page_object_number_ = page_object_number;

    // Computed after the remaining frames are closed, because the paint ranges of the forms are
    // part of the hash.
    Fnv1a64 h;
    h.u32(page_object_number_);
    h.f32(static_cast<float>(geometry.width));
    h.f32(static_cast<float>(geometry.height));
    h.i32(geometry.rotation);
    hash_matrix(h, geometry.user_to_display);
    hash_matrix(h, geometry.user_to_page);
    for (const auto& r : records_) {
        h.u32(r.source_id);
        h.u32(r.parent_source_id);
        h.u8(static_cast<std::uint8_t>(r.type));
        h.i32(r.paint_order);
        h.i32(r.first_paint_order);
        h.i32(r.last_paint_order);
        h.u32(r.flags);
        h.i32(r.fingerprint.content_stream);
        h.str(r.fingerprint.resource_name);
        h.u32(r.fingerprint.form_stream_object_number);
        h.u64(r.fingerprint.content_hash);
        h.u64(r.index_path.size());
        for (std::uint32_t i : r.index_path) h.u32(i);
    }
    page_fingerprint_ = h.value();
    return true;
}

// Checks the records without using the stack that build worked with. The forward pass checks ids,
// parents and the unbroken order of drawn objects; the backward pass recomputes each form's range
// from its content. An index without records passes, so an empty page is valid.
bool PdfPageObjectIndex::validate_paint_order() const {
    const std::size_t n = records_.size();
    if (n == 0) return true;
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> first(n, kNone), last(n, kNone);
    std::vector<std::uint64_t> count(n, 0);
    std::uint32_t expected = 0;

    for (std::size_t k = 0; k < n; ++k) {
        const auto& r = records_[k];
        if (r.source_id != k + 1 || r.index_path.empty()) return false;
        if (r.parent_source_id != 0) {
            if (r.parent_source_id > n) return false;
            const auto& p = records_[r.parent_source_id - 1];
            // The parent has to be a form with a smaller id; the backward pass depends on this
            // order.
            if (p.type != PdfSourceObjectType::kForm || p.source_id >= r.source_id) return false;
            if (r.index_path.size() != p.index_path.size() + 1) return false;
            if (!std::equal(p.index_path.begin(), p.index_path.end(), r.index_path.begin())) return false;
        } else if (r.index_path.size() != 1) {
            return false;
        }
        if (r.type != PdfSourceObjectType::kForm) {
            if (expected == kNone) return false;
            const auto e = static_cast<std::int32_t>(expected);
            if (r.paint_order != e || r.first_paint_order != e || r.last_paint_order != e) return false;
            first[k] = last[k] = expected;
            count[k] = 1;
            ++expected;
        } else if (r.paint_order != -1) {
            return false;
        }
    }

    // Children stand after their parents, so going backwards a form's totals are complete when it
    // is reached, and it can pass them on to its own parent.
    for (std::size_t k = n; k-- > 0;) {
        const auto& r = records_[k];
        if (r.type == PdfSourceObjectType::kForm) {
            const std::int32_t want_first = first[k] == kNone ? -1 : static_cast<std::int32_t>(first[k]);
            const std::int32_t want_last = last[k] == kNone ? -1 : static_cast<std::int32_t>(last[k]);
            if (r.first_paint_order != want_first || r.last_paint_order != want_last) return false;
            // The range must have no holes. A form with drawn objects 1 and 3 has count 2 and
            // first 1, which makes 3, while last plus 1 is 4, so it is refused.
            if (count[k] != 0 && count[k] + first[k] != static_cast<std::uint64_t>(last[k]) + 1) return false;
        }
        if (r.parent_source_id != 0 && count[k] != 0) {
            const std::size_t p = r.parent_source_id - 1;
            first[p] = std::min(first[p], first[k]);
            // kNone is the largest 32-bit value, so the minimum above works without a special
            // case, but a maximum would stay stuck at it.
            last[p] = last[p] == kNone ? last[k] : std::max(last[p], last[k]);
            count[p] += count[k];
        }
    }
    return true;
}

const PdfSourceObjectRecord* PdfPageObjectIndex::find_record(std::uint32_t source_id) const noexcept {
    if (source_id == 0 || source_id > records_.size()) return nullptr;
    return &records_[source_id - 1];
}

std::uint32_t PdfPageObjectIndex::find_source_id(const eng::PageObject* object) const noexcept {
    auto it = live_objects_.find(object);
    return it == live_objects_.end() ? 0u : it->second;
}

// Translates an engine id into this index's id; 0 when the engine id is unknown or the lookup has
// been released.
std::uint32_t PdfPageObjectIndex::find_source_id(std::uint32_t engine_source_id) const noexcept {
    auto it = live_engine_ids_.find(engine_source_id);
    return it == live_engine_ids_.end() ? 0u : it->second;
}

void PdfPageObjectIndex::release_live_object_lookup() noexcept {
    // Swapping with an empty temporary gives the memory back, which clear need not do. Afterwards
    // both find_source_id forms return 0, while find_record and resolve_and_validate go on working
    // from the records.
    std::unordered_map<const eng::PageObject*, std::uint32_t>().swap(live_objects_);
    std::unordered_map<std::uint32_t, std::uint32_t>().swap(live_engine_ids_);
}

const eng::PageObject* PdfPageObjectIndex::resolve_and_validate(const eng::PageObjects& objects,
                                                                const eng::PageGeometry& geometry,
                                                                std::uint32_t source_id) const {
    // Takes any reading of the page, not just the one the index was built from, since it uses the
    // stored path and not addresses or engine ids.
    const PdfSourceObjectRecord* record = find_record(source_id);
    if (record == nullptr || record->index_path.empty()) return nullptr;
    // Walk the path level by level: each step must exist, and every step but the last be a form.
    const eng::PageObject* found = nullptr;
    std::uint32_t parent_engine_id = 0;
    std::size_t level = 0;
    for (const eng::PageObject& o : objects.objects) {
        // One pass is enough because parents come before their content. For the path [1,0] the
        // object at [1] is met first and must be a form; its engine id then becomes the parent
        // that the object at [1,0] has to name.
        if (o.index_path.size() != level + 1 || o.parent_id != parent_engine_id) continue;
        if (o.index_path[level] != record->index_path[level]) continue;
        if (!std::equal(o.index_path.begin(), o.index_path.end(), record->index_path.begin())) continue;
        if (level + 1 == record->index_path.size()) {
            found = &o;
            break;
        }
        if (o.kind != eng::ObjectKind::Form) return nullptr;
        parent_engine_id = o.source_id;
        ++level;
    }
    if (found == nullptr) return nullptr;
    // The same position is not enough: if the content there has changed, the result is null. The
    // pointer returned leads into the given object list and lasts no longer than that.
    if (!(make_fingerprint(*found, geometry) == record->fingerprint)) return nullptr;
    return found;
}

bool PdfPageObjectIndex::matches_page(const PdfPageObjectIndex& other) const noexcept {
    // Without a valid file fingerprint this is false even for an index compared with itself. A
    // page fingerprint of 0 is what invalidate sets, so it does not count as a match.
    return valid_ && other.valid_ && file_fingerprint_ == other.file_fingerprint_ && page_fingerprint_ != 0 &&
           page_fingerprint_ == other.page_fingerprint_ && page_object_number_ == other.page_object_number_ &&
           records_.size() == other.records_.size();
}

}  // namespace quarnel::base
