#include "pdf/pdf_font.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "fonts/font_data_base.h"
#include "fonts/font_scanner.h"
#include "fonts/word_target_profile.h"
#include "layout/algorithm.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_text_engine_adapter.h"
#include "pdf/pdf_text_facts.h"
#include "pdf/pdf_text_font_names.h"
#include "pdf/pdf_text_utils.h"
#include "utils/script_classifier.h"

namespace font {

using olvan::common::CharMetrics;
using olvan::common::FontInfo;
using olvan::common::FontLanguage;
using quarnel::base::PdfCharInfo;
using quarnel::base::PdfFontFacts;
using quarnel::base::PdfTextObjectFacts;
using quarnel::base::PdfTextPageFacts;

namespace {

CharMetrics metric_of(float advance_72, float height_72) {
    CharMetrics m;
    m.advance = advance_72;
    m.line_height = height_72;
    m.full_width = std::fabs(advance_72 - 72.0f) < 0.1f;
    return m;
}

const std::vector<FontInfo>& catalogue() { return olvan::font::FontDataBase::get_instance().font_infos; }

bool has_word(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// The per-code-point face data of one font program, shared by the fonts of one page that use
// the same program bytes.
struct FontParseCache {
    FontInfo face;
    bool italic = false;
    bool bold = false;
    bool true_type = false;
};

void copy_face_fields(const FontInfo& from, FontInfo& to) {
    to.weight_class = from.weight_class;
    to.width_class = from.width_class;
    to.panose = from.panose;
    to.unicode_ranges = from.unicode_ranges;
    to.code_page_ranges = from.code_page_ranges;
    to.symbolic = from.symbolic;
    to.fixed_pitch = from.fixed_pitch;
}

// What parse_font_data reads from one embedded program, kept per thread across the pages of a
// document, so that FreeType opens and measures each program once rather than once per page. An
// entry belongs to the owner of the program bytes: once that owner is gone (its document closed
// and the address given to other bytes) the entry is parsed again.
struct ParsedProgram {
    std::weak_ptr<const void> owner;
    size_t size = 0;
    bool ok = false;
    FontInfo info;  // parse_font_data over a fresh record
};

bool parse_program(const PdfFontFacts& font, FontInfo& record) {
    const unsigned size = static_cast<unsigned>(font.program_size);
    if (!font.program || size == 0 || !font.program_owner) {
        return FontManager::parse_font_data(font.program, size, record);
    }
    constexpr size_t kMaxEntries = 256;
    thread_local std::unordered_map<const uint8_t*, ParsedProgram> cache;
    auto it = cache.find(font.program);
    if (it == cache.end() || it->second.size != font.program_size || it->second.owner.lock() != font.program_owner) {
        if (cache.size() >= kMaxEntries) {
            std::erase_if(cache, [](const auto& entry) { return entry.second.owner.expired(); });
            if (cache.size() >= kMaxEntries) cache.clear();
        }
        ParsedProgram parsed;
        parsed.owner = font.program_owner;
        parsed.size = font.program_size;
        parsed.ok = FontManager::parse_font_data(font.program, size, parsed.info);
        it = cache.insert_or_assign(font.program, std::move(parsed)).first;
    }
    if (!it->second.ok) return false;
    // The fields parse_font_data writes; the rest of a fresh record keeps its defaults there too.
    const FontInfo& from = it->second.info;
    record.fixed_pitch = from.fixed_pitch;
    record.unicode_ranges = from.unicode_ranges;
    record.code_page_ranges = from.code_page_ranges;
    record.bold = from.bold;
    record.italic = from.italic;
    record.weight_class = from.weight_class;
    record.width_class = from.width_class;
    record.symbolic = from.symbolic;
    record.panose = from.panose;
    for (const auto& [code_point, metric] : from.char_metrics) record.char_metrics.try_emplace(code_point, metric);
    return true;
}

// The widths of a font's char codes: single-byte codes in a table.
struct FontWidths {
    std::array<float, 256> low{};
    std::bitset<256> low_known;
    std::unordered_map<uint32_t, float> high;
};

// Codes of U+0020 and U+00A0 in each font of one page (the reverse look-up can mean a walk over
// every code of a CID font, so it is done once per font and page), and the records that already
// hold the metrics of those spaces from a font: writing the same widths again changes nothing,
// so they are written again only after a char that is itself such a space replaced them.
struct SpaceCodes {
    using Measured = std::pair<const FontInfo*, const PdfFontFacts*>;
    std::unordered_map<const PdfFontFacts*, std::pair<uint32_t, uint32_t>> codes;
    std::set<Measured> measured;
    // The pair asked for last, when it is in `measured` (the chars of a run ask for one pair).
    Measured last_measured{nullptr, nullptr};
    bool last_known = false;

    bool was_measured(const Measured& m) {
        if (last_known && m == last_measured) return true;
        if (measured.count(m) == 0) return false;
        last_measured = m;
        last_known = true;
        return true;
    }
    void add_measured(const Measured& m) {
        measured.insert(m);
        last_measured = m;
        last_known = true;
    }
    void forget_measured() {
        measured.clear();
        last_known = false;
    }
    // The width of each char code met, by font: a page shows the same letters many times, and
    // the engine looks each width up in the font's tables. The widths of a font dictionary are
    // kept for the document (`document`), those of a direct one for the page.
    explicit SpaceCodes(std::unordered_map<uint32_t, FontWidths>& document) : document_widths(document) {}
    std::unordered_map<uint32_t, FontWidths>& document_widths;
    std::unordered_map<const PdfFontFacts*, FontWidths*> widths;
    std::unordered_map<const PdfFontFacts*, FontWidths> page_widths;
    const PdfFontFacts* last_font = nullptr;
    FontWidths* last_widths = nullptr;

    // page_font_detail::pdf_char_width(font, char_code)
    float width_of(const PdfFontFacts* font, uint32_t char_code) {
        if (font != last_font || last_widths == nullptr) {
            FontWidths*& known = widths[font];
            if (known == nullptr) {
                known = font && font->object_number != 0 ? &document_widths[font->object_number] : &page_widths[font];
            }
            last_widths = known;
            last_font = font;
        }
        if (char_code < 256) {
            if (!last_widths->low_known[char_code]) {
                last_widths->low[char_code] = page_font_detail::pdf_char_width(font, char_code);
                last_widths->low_known.set(char_code);
            }
            return last_widths->low[char_code];
        }
        const auto [it, added] = last_widths->high.try_emplace(char_code, 0.0f);
        if (added) it->second = page_font_detail::pdf_char_width(font, char_code);
        return it->second;
    }
};

// A text object's font size and horizontal scale (percent), with the factors its glyphs'
// samples are scaled by: 72 / size and 100 / scale (each 1 for a value of 0 or less).
struct SampleScale {
    float size = 72.0f;
    int scale = 100;
    float per_size = 1.0f;
    float per_scale = 1.0f;

    SampleScale() = default;
    SampleScale(float font_size, int horizontal_scale)
        : size(font_size),
          scale(horizontal_scale),
          per_size(font_size > 0.0f ? 72.0f / font_size : 1.0f),
          per_scale(100.0f / (horizontal_scale > 0 ? static_cast<float>(horizontal_scale) : 100.0f)) {}
};

// The code point samples of a page's glyphs (how often each code point is shown, its advances),
// gathered per record and code point and written into the records once the page is measured: a
// page shows the same few letters thousands of times, and each write into a record's maps is a
// look-up in an ordered table. Nothing reads those maps while a page is measured; what is written
// is what writing each glyph's sample in turn would leave (the counts add up one by one, the
// latest advance of each kind stays). Code points past the dense range are written at once.
class UnicodeSamples {
public:
    UnicodeSamples() = default;
    UnicodeSamples(const UnicodeSamples&) = delete;
    UnicodeSamples& operator=(const UnicodeSamples&) = delete;

    // As page_font_detail::update_font_unicode_sample; `cps` and `count` are the char's normalized
    // code points.
    void add(FontInfo& info, const PdfCharInfo& char_info, const wchar_t (&cps)[3], size_t count,
             const RenderedCharAdvance& advance, const SampleScale& scaled) {
        if (count == 0 || cps[0] <= 0) return;
        const uint32_t first = static_cast<uint32_t>(cps[0]);
        if (first >= kDense) {
            page_font_detail::update_font_unicode_sample(info, char_info, advance, scaled.size, scaled.scale);
            return;
        }
        Pending& p = pending_for(info);
        Slot& slot = p.slot(first);
        ++slot.count;
        for (size_t k = 1; k < count; ++k) {
            if (cps[k] <= 0) continue;
            const uint32_t cp = static_cast<uint32_t>(cps[k]);
            if (cp < kDense)
                ++p.slot(cp).count;
            else
                info.codepoint_counts[cp] += 1.0f;
        }
        const float k = scaled.per_size;
        const float normalized = advance.advance > 0.0f ? k * scaled.per_scale * advance.advance : advance.advance;
        if (advance.measured) {
            if (advance.advance > 0.0f) {
                slot.rendered = true;
                slot.rendered_value = k * advance.advance;
            }
            slot.normalized = kWritten;
            slot.normalized_value = normalized;
        } else if (slot.normalized == kNotSeen) {
            // (an advance already there stays, as does one written before on this page)
            if (info.normalized_advances.count(first)) {
                slot.normalized = kThere;
            } else {
                slot.normalized = kWritten;
                slot.normalized_value = normalized;
            }
        }
        info.first_char = info.first_char == 0 ? first : std::min(info.first_char, first);
        info.last_char = std::max(info.last_char, first);
    }

    // As page_font_detail::apply_pdf_char_width (the latest metric of each code point stays).
    void metric(FontInfo& info, const PdfFontFacts* font, float width, unsigned code_point) {
        if (code_point >= kDense) {
            page_font_detail::apply_pdf_char_width(font, width, code_point, info);
            return;
        }
        float advance = 0.0f, height = 0.0f;
        if (code_point == 0 || !page_font_detail::pdf_width_metric(font, width, advance, height)) return;
        Slot& slot = pending_for(info).slot(code_point);
        slot.metric_advance = advance;
        slot.metric_height = height;
        slot.has_metric = true;
    }

    // Writes what was gathered into the records (before a record may move, and at the page's end).
    void flush() {
        for (Pending& p : pending_) {
            for (uint32_t cp : p.touched) {
                const Slot& slot = p.slots[cp];
                if (slot.count > 0) {
                    float& n = p.record->codepoint_counts[cp];
                    for (uint32_t k = 0; k < slot.count; ++k) n += 1.0f;
                }
                if (slot.rendered) p.record->rendered_advances[cp] = slot.rendered_value;
                if (slot.normalized == kWritten) p.record->normalized_advances[cp] = slot.normalized_value;
                if (slot.has_metric) p.record->char_metrics[cp] = metric_of(slot.metric_advance, slot.metric_height);
            }
        }
        pending_.clear();
        last_ = 0;
    }

private:
    static constexpr uint32_t kDense = 0x250;  // Latin letters and their extensions
    enum : uint8_t { kNotSeen, kWritten, kThere };
    struct Slot {
        uint32_t count = 0;
        float rendered_value = 0.0f, normalized_value = 0.0f;
        bool rendered = false;
        uint8_t normalized = kNotSeen;
        bool touched = false;
        bool has_metric = false;
        float metric_advance = 0.0f, metric_height = 0.0f;
    };
    struct Pending {
        FontInfo* record = nullptr;
        std::vector<Slot> slots;
        std::vector<uint32_t> touched;
        Slot& slot(uint32_t cp) {
            Slot& s = slots[cp];
            if (!s.touched) {
                s.touched = true;
                touched.push_back(cp);
            }
            return s;
        }
    };
    Pending& pending_for(FontInfo& info) {
        if (last_ < pending_.size() && pending_[last_].record == &info) return pending_[last_];
        for (size_t k = 0; k < pending_.size(); ++k) {
            if (pending_[k].record == &info) {
                last_ = k;
                return pending_[k];
            }
        }
        Pending& p = pending_.emplace_back();
        p.record = &info;
        p.slots.resize(kDense);
        last_ = pending_.size() - 1;
        return p;
    }
    std::vector<Pending> pending_;
    size_t last_ = 0;
};

void measure_char(FontInfo& record, const PdfTextPageFacts& facts, int index, const SampleScale& scaled,
                  SpaceCodes& space_codes, UnicodeSamples& samples) {
    const PdfCharInfo& info = facts.chars[static_cast<size_t>(index)];
    const PdfFontFacts* font = info.text_object ? info.text_object->font : nullptr;
    const RenderedCharAdvance advance = page_font_detail::resolve_rendered_char_advance(facts, index);
    wchar_t cps[3];
    const size_t count = quarnel::utils::PDFUtils::normalized_text_unicodes(info, cps);
    // (as PDFUtils::normalized_text_unicode)
    const unsigned code_point = count == 0 ? info.unicode : static_cast<unsigned>(cps[0]);
    // A glyph read as several letters (a ligature, whose letters the text layer gives one char
    // each with the glyph's code) is no measure of its first letter's advance.
    const auto same_glyph = [&](int k) {
        if (k < 0 || static_cast<size_t>(k) >= facts.chars.size()) return false;
        const PdfCharInfo& other = facts.chars[static_cast<size_t>(k)];
        return other.type == quarnel::base::kPdfCharPiece ||
               (other.text_object == info.text_object && other.char_code == info.char_code);
    };
    const bool ligature = info.type == quarnel::base::kPdfCharPiece ||
                          ((same_glyph(index - 1) || same_glyph(index + 1)) && font && font->queries &&
                           font->queries->unicode_of_char_code(info.char_code).size() > 1);
    if (!ligature && info.char_code != 0xFFFFFFFFu && font && code_point != 0) {
        samples.metric(record, font, space_codes.width_of(font, info.char_code), code_point);
    }
    const bool spaces_known = code_point != 0x20 && code_point != 0xA0 && space_codes.was_measured({&record, font});
    if (font && font->queries && !spaces_known) {
        space_codes.add_measured({&record, font});
        auto it = space_codes.codes.find(font);
        if (it == space_codes.codes.end()) {
            it = space_codes.codes
                     .emplace(font, std::make_pair(font->queries->char_code_of_unicode(0x20),
                                                   font->queries->char_code_of_unicode(0xA0)))
                     .first;
        }
        // (as page_font_detail::load_pdf_nominal_metric)
        for (const auto& [char_code, code_point] :
             {std::pair{it->second.first, 0x20u}, std::pair{it->second.second, 0xA0u}}) {
            if (char_code != 0xFFFFFFFFu)
                samples.metric(record, font, space_codes.width_of(font, char_code), code_point);
        }
    }
    samples.add(record, info, cps, count, advance, scaled);
}

// What a page's text objects take from their font, worked out at the font's first object on the
// page: its name and identity (naming decodes and maps the base name), its records, and the face
// data of its program (the fonts of a page are opened once each, their programs once per
// document, see parse_program).
struct PageFontEntry {
    std::string name, key;
    std::vector<FontInfo>* records = nullptr;  // the manager's records of `key`
    FontParseCache face;
};

// The record a text object of `font` asks for. At the font's first object on the page (`first`)
// the program is read and `entry.face` filled; the program's own bold and italic count for that
// object's record only.
FontInfo page_font_record(const PdfFontFacts& font, const PdfTextObjectFacts& object, bool slanted,
                          PageFontEntry& entry, bool first) {
    FontInfo record;
    record.source_font_identity = entry.key;
    record.source_font_name = entry.name;
    if (slanted) record.italic = true;
    if (first) {
        parse_program(font, record);
        copy_face_fields(record, entry.face.face);
        entry.face.italic =
            font.face_italic || has_word(font.base_name, "Italic") || has_word(font.base_name, "italic");
        entry.face.bold = font.face_bold || quarnel::utils::QELAlgorithm::isBoldFont(entry.key);
        entry.face.true_type = font.is_truetype;
    }
    copy_face_fields(entry.face.face, record);
    if (entry.face.italic) record.italic = true;
    if (entry.face.bold) record.bold = true;
    record.truetype = entry.face.true_type;

    if (object.render_mode == 2) record.bold = true;
    const uint32_t flags = font.descriptor_flags;
    if (flags & 1u) record.fixed_pitch = true;
    if (flags & 4u) record.symbolic = true;
    if (flags & 64u) record.italic = true;
    if (flags & 0x40000u) record.bold = true;
    record.horizontal_scale = 100;
    record.font_size = 72.0f;
    record.source_bold = record.bold;
    record.source_italic = record.italic;
    record.source_symbolic = record.symbolic;
    record.source_fixed_pitch = record.fixed_pitch;
    record.source_serif = (flags & 2u) != 0;
    record.source_script = (flags & 8u) != 0;
    record.source_nonsymbolic = (flags & 32u) != 0;
    record.source_weight_class = record.weight_class;
    record.source_width_class = record.width_class;
    record.source_panose = record.panose;
    record.source_unicode_ranges = record.unicode_ranges;
    record.source_code_page_ranges = record.code_page_ranges;
    return record;
}

// Strips one trailing "regular", else one trailing "normal".
std::string group_base(const std::string& key) {
    for (const std::string_view suffix : {std::string_view("regular"), std::string_view("normal")}) {
        if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return key.substr(0, key.size() - suffix.size());
        }
    }
    return key;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Object

struct FontManager::CharWidths {
    std::unordered_map<uint32_t, FontWidths> by_object;  // font dictionary object -> widths
};

FontManager::FontManager(FontManager&& other) noexcept
    : SpanFontSource(),
      adjuster(other.adjuster),
      default_font(std::move(other.default_font)),
      page_fonts(std::move(other.page_fonts)),
      borrowed_keys(std::move(other.borrowed_keys)),
      char_widths_(std::move(other.char_widths_)) {
    other.page_fonts.clear();
    other.borrowed_keys.clear();
}

FontManager& FontManager::operator=(FontManager&& other) noexcept {
    if (this != &other) {
        adjuster = other.adjuster;
        default_font = std::move(other.default_font);
        page_fonts = std::move(other.page_fonts);
        borrowed_keys = std::move(other.borrowed_keys);
        char_widths_ = std::move(other.char_widths_);
        other.page_fonts.clear();
        other.borrowed_keys.clear();
    }
    return *this;
}

void FontManager::clear() {
    page_fonts.clear();
    borrowed_keys.clear();
    char_widths_.reset();
}

void FontManager::load_font_info() {
    quarnel::base::FontScanner::reset_full_metrics_cache();
    std::vector<olvan::common::FontInfo> items = quarnel::base::FontScanner::scan_system_fonts();
    WordTargetProfileRegistry::initialize(items);
    olvan::font::FontDataBase::get_instance().set_font_info(std::move(items));
}

// ---------------------------------------------------------------------------------------------
// Page font collection

void FontManager::load_page_font(const quarnel::engine::Page& page) {
    if (!page.is_loaded()) return;
    load_page_font(quarnel::base::build_text_page_facts(page));
}

void FontManager::load_page_font(const PdfTextPageFacts& facts) {
    if (!facts.has_page) return;
    const int n = static_cast<int>(facts.chars.size());
    // The records of the previous char's font (the map's values stay where they are).
    std::vector<FontInfo>* previous_records = nullptr;
    const PdfTextObjectFacts* previous_object = nullptr;
    size_t current = 0;
    SampleScale current_scale;
    if (!char_widths_) char_widths_ = std::make_shared<CharWidths>();
    SpaceCodes space_codes(char_widths_->by_object);
    UnicodeSamples samples;
    // The source fonts this page adds to or measures.
    std::unordered_set<std::string> touched;
    std::unordered_map<const PdfFontFacts*, PageFontEntry> fonts;

    for (int i = 0; i < n; ++i) {
        const PdfCharInfo& info = facts.chars[static_cast<size_t>(i)];
        // Chars the text layer made up belong to no text object of their own.
        if (info.type == quarnel::base::kPdfCharGenerated) continue;
        const PdfTextObjectFacts* object = info.text_object;
        if (!object || !object->font) continue;
        const PdfFontFacts* font = object->font;

        if (object == previous_object && previous_records) {
            if (current < previous_records->size()) {
                measure_char((*previous_records)[current], facts, i, current_scale, space_codes, samples);
            }
            continue;
        }

        auto [at, first] = fonts.try_emplace(font);
        PageFontEntry& entry = at->second;
        if (first) {
            entry.name = source_font_name(facts, i);
            entry.key = source_font_identity(font, entry.name);
            entry.records = &page_fonts[entry.key];
            touched.insert(entry.key);
        }
        std::vector<FontInfo>& records = *entry.records;

        const auto& m = info.matrix;
        const bool slanted = std::fabs(m.b + m.c) > 0.001f;
        const float size = quarnel::utils::PDFUtils::get_font_size(info);
        const double ratio = std::hypot(double(m.a), double(m.c)) / std::hypot(double(m.b), double(m.d));
        // A degenerate matrix can make the ratio arbitrarily large: the scale saturates.
        current_scale =
            SampleScale(size, std::isfinite(ratio) ? static_cast<int>(std::lround(std::min(100.0 * ratio, 1e9))) : 0);

        // The style of the object's record; past the font's first object it is known without
        // building the record (page_font_record gives the same).
        std::optional<FontInfo> record;
        bool bold = false, italic = false;
        if (first) {
            record = page_font_record(*font, *object, slanted, entry, true);
            bold = record->bold;
            italic = record->italic;
        } else {
            const uint32_t flags = font->descriptor_flags;
            italic = slanted || entry.face.italic || (flags & 64u) != 0;
            bold = entry.face.bold || object->render_mode == 2 || (flags & 0x40000u) != 0;
        }
        current = records.size();
        for (size_t k = 0; k < records.size(); ++k) {
            if (records[k].bold == bold && records[k].italic == italic) {
                current = k;
                break;
            }
        }
        if (current == records.size()) {
            if (!record) record = page_font_record(*font, *object, slanted, entry, false);
            samples.flush();  // the records may move
            records.push_back(std::move(*record));
            space_codes.forget_measured();  // the records may have moved
        }
        measure_char(records[current], facts, i, current_scale, space_codes, samples);
        previous_records = &records;
        previous_object = object;
    }
    samples.flush();
    update_pdf_fonts(touched);
    pdf_fonts_postprocess();
}

void FontManager::update_pdf_fonts() {
    std::unordered_set<std::string> keys;
    for (const auto& entry : page_fonts) keys.insert(entry.first);
    update_pdf_fonts(keys);
}

void FontManager::update_pdf_fonts(const std::unordered_set<std::string>& keys) {
    for (auto& [key, records] : page_fonts) {
        if (keys.count(key) == 0 && borrowed_keys.count(key) == 0) continue;
        std::unordered_map<uint32_t, float> histogram;
        for (const FontInfo& r : records) {
            if (r.codepoint_counts.empty()) {
                for (const auto& [cp, advance] : r.normalized_advances) histogram[cp] += 1.0f;
            } else {
                for (const auto& [cp, count] : r.codepoint_counts) histogram[cp] += count;
            }
        }
        FontLanguage language = olvan::common::kFontLanguageLatin;
        if (records.empty()) {
            language = adjuster.detect_language(histogram);
        } else {
            const FontInfo* reference = &records.front();
            for (const FontInfo& r : records) {
                if (!r.source_font_identity.empty()) {
                    reference = &r;
                    break;
                }
            }
            language = adjuster.detect_language(histogram, *reference);
        }
        for (FontInfo& r : records) {
            r.language = language;
            auto metrics = r.char_metrics;
            adjuster.adjust_font(r, nullptr);
            r.char_metrics = std::move(metrics);
        }
    }
    // A source font whose binding moved to another face: every record follows (the language
    // stays as computed).
    if (!adjuster.take_bindings_revised()) return;
    for (auto& [key, records] : page_fonts) {
        for (FontInfo& r : records) {
            if (r.source_font_identity.empty()) continue;
            auto metrics = r.char_metrics;
            adjuster.adjust_font(r, nullptr);
            r.char_metrics = std::move(metrics);
        }
    }
}

void FontManager::pdf_fonts_postprocess() {
    using GroupKey = std::tuple<std::string, bool, bool>;
    struct GroupKeyHash {
        size_t operator()(const GroupKey& k) const {
            return std::hash<std::string>()(std::get<0>(k)) ^ (size_t(std::get<1>(k)) << 1) ^
                   (size_t(std::get<2>(k)) << 2);
        }
    };
    struct Donor {
        std::string key;
        size_t score = 0;
        size_t index = 0;
    };
    std::unordered_map<GroupKey, Donor, GroupKeyHash> groups;
    borrowed_keys.clear();
    for (const auto& [key, records] : page_fonts) {
        const std::string base = group_base(key);
        for (size_t i = 0; i < records.size(); ++i) {
            const size_t score = records[i].normalized_advances.size();
            const GroupKey g{base, records[i].bold, records[i].italic};
            auto it = groups.find(g);
            if (it == groups.end())
                groups.emplace(g, Donor{key, score, i});
            else if (it->second.score < score)
                it->second = Donor{key, score, i};
        }
    }
    for (auto& [key, records] : page_fonts) {
        const std::string base = group_base(key);
        for (size_t i = 0; i < records.size(); ++i) {
            FontInfo& r = records[i];
            const auto it = groups.find(GroupKey{base, r.bold, r.italic});
            if (it == groups.end()) continue;
            if (it->second.key == key && it->second.index == i) continue;
            const auto donor_list = page_fonts.find(it->second.key);
            if (donor_list == page_fonts.end() || it->second.index >= donor_list->second.size()) continue;
            const FontInfo donor = donor_list->second[it->second.index];
            if (donor.family_name == r.family_name) continue;
            borrowed_keys.insert(key);
            auto metrics = r.char_metrics;
            r.attribute_copy(donor);
            r.char_metrics = std::move(metrics);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Measuring

bool FontManager::parse_font_data(const unsigned char* data, unsigned size, FontInfo& info) {
    if (!data || size == 0) return false;
    FT_Library library = quarnel::base::PDFManager::get_ft_library();
    if (!library) return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face) != 0 || !face) return false;
    info.fixed_pitch = FT_IS_FIXED_WIDTH(face);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFFu) {
        info.unicode_ranges = {static_cast<uint32_t>(os2->ulUnicodeRange1), static_cast<uint32_t>(os2->ulUnicodeRange2),
                               static_cast<uint32_t>(os2->ulUnicodeRange3),
                               static_cast<uint32_t>(os2->ulUnicodeRange4)};
        info.code_page_ranges = {static_cast<uint32_t>(os2->ulCodePageRange1),
                                 static_cast<uint32_t>(os2->ulCodePageRange2)};
        info.bold = (os2->fsSelection & (1u << 5)) != 0;
        info.italic = (os2->fsSelection & 1u) != 0;
        info.weight_class = os2->usWeightClass;
        info.width_class = os2->usWidthClass;
        info.symbolic = (static_cast<uint32_t>(os2->ulCodePageRange1) & 0x80000000u) != 0;
        for (size_t k = 0; k < 10; ++k) info.panose[k] = os2->panose[k];
        if (info.panose[1] == 0 && ((static_cast<uint16_t>(os2->sFamilyClass) >> 8) & 0xFF) == 10) info.panose[1] = 11;
    } else {
        info.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        info.panose = {};
        if (FT_IS_FIXED_WIDTH(face)) info.panose[3] = 9;
    }
    for (unsigned cp = 0x20; cp <= 0x7E; ++cp) page_font_detail::load_embedded_nominal_metric(face, cp, info);
    for (unsigned cp : {0xA0u, 0xADu, 0x2010u, 0x2011u}) page_font_detail::load_embedded_nominal_metric(face, cp, info);
    FT_Done_Face(face);
    return true;
}

namespace page_font_detail {

void load_embedded_nominal_metric(FT_Face face, unsigned code_point, FontInfo& info) {
    if (!face || face->units_per_EM == 0) return;
    if (info.char_metrics.count(code_point)) return;
    const FT_UInt glyph = FT_Get_Char_Index(face, code_point);
    if (glyph == 0) return;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return;
    const float em = static_cast<float>(face->units_per_EM);
    const float advance = static_cast<float>(face->glyph->advance.x) * 72.0f / em;
    if (!(advance > 0.0f)) return;
    const float height = static_cast<float>(face->ascender - face->descender) * 72.0f / em;
    info.char_metrics[code_point] = metric_of(advance, height);
}

float pdf_char_width(const PdfFontFacts* font, unsigned char_code) {
    if (!font || !font->queries) return 0.0f;
    float w = font->queries->char_width(char_code);
    if (!(w > 0.0f)) {
        // No width of its own: the glyph's box.
        const quarnel::base::PdfBox box = font->queries->char_bbox(char_code);
        const float bw = box.right - box.left;
        w = (!box.is_empty() && bw > 0.0f) ? bw : 0.0f;
    }
    return w;
}

bool pdf_width_metric(const PdfFontFacts* font, float width, float& advance_72, float& height_72) {
    if (!font || !(width > 0.0f) || !std::isfinite(width)) return false;
    advance_72 = width * 72.0f / 1000.0f;
    height_72 = (font->ascent - font->descent) * 72.0f / 1000.0f;
    return true;
}

void apply_pdf_char_width(const PdfFontFacts* font, float width, unsigned code_point, FontInfo& info) {
    float advance = 0.0f, height = 0.0f;
    if (code_point != 0 && pdf_width_metric(font, width, advance, height))
        info.char_metrics[code_point] = metric_of(advance, height);
}

void load_pdf_nominal_metric(const PdfFontFacts* font, unsigned char_code, unsigned code_point, FontInfo& info) {
    if (char_code == 0xFFFFFFFFu || !font || code_point == 0) return;
    apply_pdf_char_width(font, pdf_char_width(font, char_code), code_point, info);
}

RenderedCharAdvance resolve_rendered_char_advance(const PdfTextPageFacts& facts, int index) {
    const int n = static_cast<int>(facts.chars.size());
    if (index < 0 || index >= n) return {};
    const PdfCharInfo& c = facts.chars[static_cast<size_t>(index)];
    const float w = c.char_box.right - c.char_box.left;
    if (index + 1 >= n || !c.text_object) return {w, false};
    const PdfCharInfo& next = facts.chars[static_cast<size_t>(index + 1)];
    if (next.text_object != c.text_object) return {w, false};
    const float dx = next.origin_x - c.origin_x;
    if (!std::isfinite(dx)) return {w, false};
    const float h = std::fabs(c.char_box.top - c.char_box.bottom);
    const float dy = std::fabs(next.origin_y - c.origin_y);
    if (!std::isfinite(dy) || dy > std::max(0.5f * h, 1.0f)) return {w, false};
    if (dx <= 0.0f) return {w, false};
    const auto blank = [](uint32_t u) { return u == 0x09 || u == 0x20 || u == 0xA0; };
    if (blank(c.unicode) || blank(next.unicode)) return {w, false};
    const float gap = next.char_box.left - c.char_box.right;
    if (std::isfinite(gap) && gap > std::max(0.1f * h, 0.75f)) return {w, false};
    return {dx, true};
}

void update_font_unicode_sample(FontInfo& info, const PdfCharInfo& char_info, const RenderedCharAdvance& advance,
                                float font_size, int horizontal_scale) {
    wchar_t cps[3];
    const size_t count = quarnel::utils::PDFUtils::normalized_text_unicodes(char_info, cps);
    if (count == 0 || cps[0] <= 0) return;
    const uint32_t first = static_cast<uint32_t>(cps[0]);
    for (size_t k = 0; k < count; ++k) {
        if (cps[k] > 0) info.codepoint_counts[static_cast<uint32_t>(cps[k])] += 1.0f;
    }
    const float k = font_size > 0.0f ? 72.0f / font_size : 1.0f;
    bool write = true;
    if (advance.measured) {
        if (advance.advance > 0.0f) info.rendered_advances[first] = k * advance.advance;
    } else if (info.normalized_advances.count(first)) {
        write = false;
    }
    if (write) {
        const float s = horizontal_scale > 0 ? static_cast<float>(horizontal_scale) : 100.0f;
        info.normalized_advances[first] = advance.advance > 0.0f ? k * (100.0f / s) * advance.advance : advance.advance;
    }
    info.first_char = info.first_char == 0 ? first : std::min(info.first_char, first);
    info.last_char = std::max(info.last_char, first);
}

}  // namespace page_font_detail

// ---------------------------------------------------------------------------------------------
// Names and queries

std::string FontManager::source_font_name(const PdfTextPageFacts& facts, int index) {
    if (!facts.has_page || index < 0 || static_cast<size_t>(index) >= facts.chars.size()) return {};
    const PdfTextObjectFacts* object = facts.chars[static_cast<size_t>(index)].text_object;
    return quarnel::base::source_font_name(object ? object->font : nullptr);
}

std::string FontManager::source_font_identity(const PdfFontFacts* font, std::string_view name) {
    return quarnel::base::source_font_identity(font, name);
}

std::string FontManager::normalized_font_name(const std::string_view& name) {
    return FontAdjuster::normalize_font_name(name);
}

const FontInfo& FontManager::get_font_info(const FontInfo& style, const std::string& key) const {
    const auto it = page_fonts.find(key);
    if (it != page_fonts.end() && !it->second.empty()) {
        for (const FontInfo& r : it->second) {
            if (r.bold == style.bold && r.italic == style.italic) return r;
        }
        return it->second.front();
    }
    // The installed faces of the family `key` names (in the style asked for, else the first), also
    // when it is named another way ("Arial") or is a Word family an installed metric clone is
    // written as ("arial": Liberation Sans).
    if (const FontInfo* face = FontAdjuster::find_installed_family_face(key, style.bold, style.italic)) return *face;
    return default_font;
}

FontInfo FontManager::resolve_font_for_run(const FontInfo& style, const std::string& key,
                                           const std::vector<olvan::common::Char>& chars, const FontInfo* reference) {
    const FontInfo& base = get_font_info(style, key);
    // Catalogue entries fill their glyph metrics lazily under the metrics lock, on any thread:
    // the copy is taken under it too.
    FontInfo r;
    {
        std::lock_guard<std::mutex> lock(quarnel::base::FontScanner::metrics_mutex_);
        r = base;
    }
    if (r.source_font_identity.empty()) return r;
    r.bold = r.source_bold;
    r.italic = r.source_italic;
    if (r.source_symbolic || r.source_nonsymbolic) r.symbolic = r.source_symbolic;
    r.fixed_pitch = r.source_fixed_pitch;
    if (reference) {
        r.symbolic = reference->symbolic;
        r.fixed_pitch = reference->fixed_pitch;
        r.weight_class = reference->weight_class;
        r.width_class = reference->width_class;
        r.panose = reference->panose;
        r.unicode_ranges = reference->unicode_ranges;
        r.code_page_ranges = reference->code_page_ranges;
    }
    r.codepoint_counts.clear();
    std::unordered_map<uint32_t, float> counts;
    bool has_script = false;
    for (const auto& c : chars) {
        const uint32_t u = static_cast<uint32_t>(c.unicode);
        if (u == 0 || u == 0x09 || u == 0x0A || u == 0x0D) continue;
        r.codepoint_counts[u] += 1.0f;
        counts[u] += 1.0f;
        const auto cls = static_cast<int>(quarnel::utils::classify_codepoint(u));
        if (cls < 9 || cls > 13) has_script = true;
    }
    if (has_script) r.language = adjuster.detect_language(counts, r);
    r.family_name.clear();
    r.normalized_family_name.clear();
    r.postscript_name.clear();
    r.file_path.clear();
    r.face_index = 0;
    auto metrics = r.char_metrics;
    adjuster.adjust_font(r, reference);
    r.char_metrics = std::move(metrics);
    return r;
}

std::string FontManager::get_system_font_path(const std::string& family, int& face_index) {
    for (const FontInfo& f : catalogue()) {
        if (f.normalized_family_name == family) {
            face_index = f.face_index;
            return f.file_path;
        }
    }
    face_index = 0;
    return {};
}

std::string FontManager::get_system_font_path(const std::string& family, bool bold, bool italic, int& face_index,
                                              bool* found_bold, bool* found_italic) {
    const FontInfo* exact = nullptr;
    const FontInfo* regular = nullptr;
    const FontInfo* any = nullptr;
    for (const FontInfo& f : catalogue()) {
        if (f.normalized_family_name != family) continue;
        if (!exact && f.bold == bold && f.italic == italic) exact = &f;
        if (!regular && !f.bold && !f.italic) regular = &f;
        if (!any) any = &f;
    }
    const FontInfo* found = exact;
    if (!found && (bold || italic)) found = regular;
    if (!found) found = any;
    if (found_bold) *found_bold = found ? found->bold : false;
    if (found_italic) *found_italic = found ? found->italic : false;
    face_index = found ? found->face_index : 0;
    return found ? found->file_path : std::string();
}

FontLanguage FontManager::get_language() const {
    if (page_fonts.empty()) return olvan::common::kFontLanguageLatin;
    std::map<int, size_t> tally;
    for (const auto& [key, records] : page_fonts) {
        for (const FontInfo& r : records) {
            if (!r.normalized_advances.empty()) tally[static_cast<int>(r.language)] += r.normalized_advances.size();
        }
    }
    int best = static_cast<int>(olvan::common::kFontLanguageLatin);
    size_t best_count = 0;
    bool any = false;
    for (const auto& [language, count] : tally) {  // ascending: ties go to the lower value
        if (!any || count > best_count) {
            best = language;
            best_count = count;
            any = true;
        }
    }
    return static_cast<FontLanguage>(best);
}

namespace {

OcrOutputKind ocr_output_kind(const olvan::common::LayoutNeeds& needs) {
    if (needs.word_flow) return OcrOutputKind::word;
    if (needs.text_layer_only) return OcrOutputKind::searchable_pdf;
    return OcrOutputKind::other;
}

}  // namespace

OcrDocumentFontPlan FontManager::resolve_ocr_document_font_plan(int32_t language,
                                                                const CodepointHistogram& histogram) const {
    return font::resolve_ocr_document_font_plan(language, histogram);
}

void FontManager::unify_ocr_block_fontsize(std::vector<olvan::common::TextLine>& lines,
                                           const olvan::common::LayoutNeeds& needs, const OcrLineRectMap& ink_rects,
                                           const OcrLineExtentMap& ink_normal_extents, const OcrLineAxisMap& axes,
                                           const OcrLineExtentMap& normal_extents, float size_tolerance,
                                           const OcrBlockContainerBounds* bounds) {
    const OcrLineGeometry geometry{&ink_rects, &ink_normal_extents, &axes, &normal_extents};
    font::unify_ocr_block_fontsize(lines, ocr_output_kind(needs), geometry, size_tolerance, bounds);
}

}  // namespace font
