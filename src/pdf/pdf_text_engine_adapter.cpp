/*
 * Copies a loaded page's text layer from the engine into a snapshot that the extraction code
 * reads. Fonts are converted first, then text objects, then chars, because an object points at its
 * font and a char at its object. These links are plain pointers into the snapshot's own separately
 * allocated entries, so they hold only while the snapshot lives. Numbers narrow to float on the
 * way. Font details that are costly to copy whole, such as outlines and widths, stay behind a
 * query object that asks the engine font on demand.
 */
#include "pdf/pdf_text_engine_adapter.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "pdf/engine/engine.h"
#include "pdf/page_limits.h"
#include "pdf/pdf_glyph_names.h"
#include "pdf/pdf_text_utils.h"

namespace quarnel::base {

namespace {

namespace eng = quarnel::engine;

// The corners are copied in order, neither sorted nor checked, so a reversed or empty rectangle
// stays one.
PdfBox to_box(const eng::Rect& r) {
    return {static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1), static_cast<float>(r.y1)};
}

olvan::common::Matrix to_matrix(const eng::Matrix& m) {
    return {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
            static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
}

// Shares ownership of the engine's font handle, so the handle lives as long as anyone holds these
// queries.
class EngineFontQueries final : public PdfFontQueries {
public:
    explicit EngineFontQueries(std::shared_ptr<const eng::FontHandle> handle) : handle_(std::move(handle)) {}

    float char_width(uint32_t code) const override { return handle_->width_for_code(code); }
    PdfBox char_bbox(uint32_t code) const override {
        const int gid = handle_->glyph_for_code(code);
        // A negative glyph index means the code has no glyph; the caller gets a default box.
        if (gid < 0) return {};
        return to_box(handle_->glyph_box(gid));
    }
    uint32_t char_code_of_unicode(uint32_t unicode) const override { return handle_->code_for_unicode(unicode); }
    std::u32string unicode_of_char_code(uint32_t code) const override { return handle_->unicode_for_code(code); }
    int32_t glyph_of_char_code(uint32_t code) const override { return handle_->glyph_for_code(code); }
    std::vector<PdfGlyphSegment> glyph_outline(uint32_t value, bool is_char_code) const override {
        uint32_t code = value;
        // Outlines are looked up by char code, so a code point is turned into a code first. The
        // "no code" marker has to be caught here, before it is passed on as if it were a real
        // code.
        if (!is_char_code) {
            code = handle_->code_for_unicode(value);
            if (code == eng::kNoCharCode) return {};
        }
        const int gid = handle_->glyph_for_code(code);
        if (gid < 0) return {};
        std::vector<PdfGlyphSegment> out;
        for (const auto& s : handle_->glyph_outline(gid)) {
            // The segment type crosses as its bare number, so the engine's numbering must stay in
            // step with what readers of PdfGlyphSegment expect.
            out.push_back(
                {static_cast<int32_t>(s.type), static_cast<float>(s.p.x), static_cast<float>(s.p.y), s.close});
        }
        return out;
    }

private:
    std::shared_ptr<const eng::FontHandle> handle_;
};

uint32_t engine_glyph_name_resolver(const char* name) {
    // A std::string must not be built from a null pointer, so a null name is looked up as an empty
    // one.
    return eng::unicode_from_glyph_name(name ? std::string(name) : std::string());
}

std::unique_ptr<PdfFontFacts> font_facts(const eng::PageFont& f) {
    auto out = std::make_unique<PdfFontFacts>();
    // Zero stands for "no object number"; a negative one cast directly would become a huge
    // positive number.
    out->object_number = f.object_number > 0 ? static_cast<uint32_t>(f.object_number) : 0;
    out->base_name = f.base_name;
    out->has_to_unicode = f.has_to_unicode;
    for (const auto& [code, name] : f.differences) {
        if (code >= 0) out->glyph_names.emplace(static_cast<uint32_t>(code), name);
    }
    out->encoding_name = f.encoding_name;
    out->has_descendant = f.has_descendant;
    out->descendant_ordering = f.cid_ordering;
    out->win_charset = f.win_char_set;
    out->descriptor_win_charset = f.descriptor_win_char_set;
    out->descendant_win_charset = f.descendant_win_char_set;
    out->descendant_descriptor_win_charset = f.descendant_descriptor_win_char_set;
    out->is_cid = f.is_cid;
    out->is_type3 = f.is_type3;
    out->is_truetype = f.is_truetype;
    out->descriptor_flags = static_cast<uint32_t>(f.descriptor_flags);
    out->ascent = f.ascent;
    out->descent = f.descent;
    out->face_bold = f.bold;
    out->face_italic = f.italic;
    // The program bytes are not copied: `program` points into the shared buffer and
    // `program_owner` keeps that buffer alive. Dropping the owner could leave the pointer
    // dangling.
    if (f.program && !f.program->empty()) {
        out->program = f.program->data();
        out->program_size = f.program->size();
        out->program_owner = f.program;
    }
    // Without a handle `queries` stays null, which add_whitespace_object_spaces tests before use.
    if (f.handle) out->queries = std::make_shared<EngineFontQueries>(f.handle);
    return out;
}

// The facts a char's normalized code points are worked out from (PDFUtils::normalized_text_unicodes):
// its font, code, code point, char type and glyph. A page shows the same few glyphs of a font
// again and again, and the working out reads the font's tables and names each time.
struct NormalizedKey {
    // Compared by address, which identifies a font only while its snapshot exists.
    const PdfFontFacts* font = nullptr;
    uint32_t char_code = 0;
    uint32_t unicode = 0;
    int32_t type = 0;
    int32_t glyph = 0;
    bool operator==(const NormalizedKey&) const = default;
};

// The values last worked out for each slot of keys: one slot per hash, the latest key keeping it.
class NormalizedMemo {
public:
    NormalizedMemo() : slots_(kSlots) {}
    // Sets the normalized code points of `info` (as PDFUtils::keep_normalized_unicodes does).
    void keep(PdfCharInfo& info) {
        const NormalizedKey key{info.text_object ? info.text_object->font : nullptr, info.char_code, info.unicode,
                                info.type, info.glyph};
        Slot& slot = slots_[hash(key) & (kSlots - 1)];
        // Different keys can share a slot, so the whole key is compared, not just the hash.
        // `filled` is needed too: a char without a font whose other facts are all zero equals the
        // key of an untouched slot.
        if (slot.filled && slot.key == key) {
            info.normalized_count = slot.count;
            std::copy(std::begin(slot.values), std::end(slot.values), info.normalized);
            return;
        }
        quarnel::utils::PDFUtils::keep_normalized_unicodes(info);
        slot.filled = true;
        slot.key = key;
        slot.count = info.normalized_count;
        std::copy(std::begin(info.normalized), std::end(info.normalized), slot.values);
    }

private:
    // Must be a power of two, as `kSlots - 1` serves as the bit mask for the slot index.
    static constexpr size_t kSlots = 1024;
    struct Slot {
        bool filled = false;
        NormalizedKey key;
        int8_t count = -1;
        wchar_t values[3] = {0, 0, 0};
    };
    static size_t hash(const NormalizedKey& k) {
        uint64_t h = reinterpret_cast<uintptr_t>(k.font) >> 4;
        h = (h ^ k.char_code) * 0x9E3779B97F4A7C15ull;
        // The type goes through uint32_t so that a negative one does not spread its sign over the
        // upper half, then moves above the 32 bits of the code point so that the two do not
        // overlap.
        h = (h ^ k.unicode ^ (static_cast<uint64_t>(static_cast<uint32_t>(k.type)) << 32)) * 0x9E3779B97F4A7C15ull;
        h = (h ^ static_cast<uint32_t>(k.glyph)) * 0x9E3779B97F4A7C15ull;
        // A multiplication carries only upwards, so the upper half is better mixed than the lower;
        // the slot index is taken from there.
        return static_cast<size_t>(h >> 32);
    }
    std::vector<Slot> slots_;
};

}  // namespace

PdfTextPageFacts build_text_page_facts(const eng::Page& page) {
    // A local static runs its initialiser once, on the first call, even with several threads. The
    // resolver is therefore set before any font is converted here.
    static const bool resolver_set = [] {
        quarnel::utils::set_glyph_name_resolver(&engine_glyph_name_resolver);
        return true;
    }();
    (void)resolver_set;

    PdfTextPageFacts facts;
    if (!page.is_loaded()) {
        facts.has_page = false;
        return facts;
    }
    const eng::PageGeometry& geo = page.geometry();
    facts.page_matrix = to_matrix(geo.user_to_display);
    facts.page_width = static_cast<float>(geo.width);
    facts.page_height = static_cast<float>(geo.height);
    // Kept in the page's user space; the extractor applies page_matrix to it later.
    facts.page_rect = to_box(geo.has_crop_box ? geo.crop_box : geo.media_box);

    const eng::TextPage& tp = page.text_page();
    const std::vector<eng::PageFont>& page_fonts = page.fonts();
    const eng::PageObjects& objects = page.objects();

    std::vector<const PdfFontFacts*> font_of_page_font(page_fonts.size(), nullptr);
    for (size_t i = 0; i < page_fonts.size(); ++i) {
        facts.fonts.push_back(font_facts(page_fonts[i]));
        font_of_page_font[i] = facts.fonts.back().get();
    }
    // Goes from an object's font index to the text page's font entry, and from there to the page
    // font. If entry 2 names page font 5, the result is font_of_page_font[5]. An index out of
    // range at either step gives null, meaning no known font.
    const auto text_font = [&](int index) -> const PdfFontFacts* {
        if (index < 0 || static_cast<size_t>(index) >= tp.fonts.size()) return nullptr;
        const int pf = tp.fonts[static_cast<size_t>(index)].page_font;
        if (pf < 0 || static_cast<size_t>(pf) >= font_of_page_font.size()) return nullptr;
        return font_of_page_font[static_cast<size_t>(pf)];
    };

    facts.objects.reserve(std::min(tp.objects.size(), page_limit(PageLimit::kObjects)));
    for (const eng::TextObject& o : tp.objects) {
        // Tested before adding, so a page with exactly the limit is complete and not noted as cut.
        if (facts.objects.size() >= page_limit(PageLimit::kObjects)) {
            note_page_limit_passed(PageLimit::kObjects);
            break;
        }
        auto obj = std::make_unique<PdfTextObjectFacts>();
        obj->render_mode = o.render_mode;
        obj->has_fill_color = o.fill.valid;
        obj->fill_rgb[0] = o.fill.r;
        obj->fill_rgb[1] = o.fill.g;
        obj->fill_rgb[2] = o.fill.b;
        obj->fill_alpha = o.fill_alpha;
        obj->stroke_alpha = o.stroke_alpha;
        obj->font = text_font(o.font);
        obj->font_size = o.font_size;
        obj->matrix = to_matrix(o.matrix);
        obj->bbox = to_box(o.box);
        obj->has_clip = o.has_clip;
        obj->clip_box = to_box(o.clip_box);
        obj->source_id = o.source_id;
        // A parent id other than 0 marks an object nested in a form; add_whitespace_object_spaces
        // skips those.
        if (const eng::PageObject* po = objects.find(o.source_id)) obj->in_form = po->parent_id != 0;
        // Item origins come with the object's matrix already applied, and the inverse takes them
        // back to the object's own space. With a scale of 2 and a shift of 100, x = 110 is stored
        // as 5. Extraction applies the matrix again, so storing 110 would transform it twice.
        const eng::Matrix inverse = o.matrix.inverted();
        obj->items.reserve(o.items.size());
        for (const eng::TextItem& item : o.items) {
            const eng::Point p = inverse.apply(item.origin);
            obj->items.push_back({item.char_code, static_cast<float>(p.x), static_cast<float>(p.y)});
        }
        facts.objects.push_back(std::move(obj));
    }

    // Made anew for each page, because its keys hold font addresses of this snapshot.
    NormalizedMemo normalized;
    facts.chars.reserve(std::min(tp.chars.size(), page_limit(PageLimit::kGlyphs)));
    for (const eng::TextChar& c : tp.chars) {
        if (facts.chars.size() >= page_limit(PageLimit::kGlyphs)) {
            note_page_limit_passed(PageLimit::kGlyphs);
            break;
        }
        PdfCharInfo& info = facts.chars.emplace_back();
        info.type = static_cast<int32_t>(c.type);
        info.unicode = c.unicode;
        info.char_code = c.char_code;
        info.glyph = c.glyph_id;
        info.origin_x = static_cast<float>(c.origin.x);
        info.origin_y = static_cast<float>(c.origin.y);
        info.char_box = to_box(c.box);
        info.loose_box = to_box(c.loose_box);
        info.matrix = to_matrix(c.matrix);
        info.font_size = c.font_size;
        // Objects were added in the engine's order without gaps, so the engine's index fits here
        // too. A char whose object fell beyond the limit, or that has none, keeps its default
        // link.
        if (c.text_object >= 0 && static_cast<size_t>(c.text_object) < facts.objects.size()) {
            info.text_object = facts.objects[static_cast<size_t>(c.text_object)].get();
        }
        if (c.fill.valid) {
            const auto channel = [](float v) {
                // Rounds to the nearest step and clamps: 0.5 gives 128, and 1.2 gives 306.5, held
                // at 255.
                const float x = v * 255.0f + 0.5f;
                return static_cast<uint8_t>(x <= 0.0f ? 0 : (x >= 255.0f ? 255 : static_cast<int>(x)));
            };
            info.has_fill = true;
            info.fill_r = channel(c.fill.r);
            info.fill_g = channel(c.fill.g);
            info.fill_b = channel(c.fill.b);
            info.fill_a = channel(c.fill.a);
        }
        // Has to come after the type, codes, glyph and text object are set, since the memo builds
        // its key from them.
        normalized.keep(info);
    }
    // Also left in user space: selection_spans transforms each one and starts a span from those
    // that meet the page area.
    for (const eng::Rect& r : tp.rects) facts.rects.push_back(to_box(r));
    facts.flow_orientation = tp.flow;
    return facts;
}

}  // namespace quarnel::base
