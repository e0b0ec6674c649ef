// Page fonts: the font dictionaries a page's resources (and its forms' resources) name, with
// their facts and a live handle for code/glyph/unicode queries.
#include <algorithm>
#include <cstring>
#include <set>

#include "pdf/engine/engine_internal.h"

namespace quarnel::engine {

using detail::FontImpl;
using detail::guarded;
using detail::PageImpl;

namespace {

// Plain data with fixed-size arrays, so one memset can clear it and the engine's error jumps skip
// no destructor. Names longer than their array are cut short.
struct FontFacts {
    char base[256];
    char subtype[32];
    char encoding[64];
    char ordering[64];
    int flags, win_char_set;
    // /WinCharSet of the descriptor, the descendant font and the descendant's descriptor (-1 none)
    int descriptor_win_char_set, descendant_win_char_set, descendant_descriptor_win_char_set;
    int has_desc, has_desc_font, has_desc_font_desc, has_to_unicode, is_cid, is_type3;
    int embedded;
    // Stays 0 when the descriptor has none of the FontFile keys. It is set by the key alone, while
    // embedded also requires the value to be a stream.
    int kind;  // FontProgramKind
    float ascent, descent, cap_height, italic_angle;
    int bold, italic, serif, mono;
};

// snprintf always ends the copy with a zero byte and cuts what does not fit; a null source gives
// an empty string.
void copy_name(char* dst, std::size_t n, const char* s) { std::snprintf(dst, n, "%s", s ? s : ""); }

// The embedded program of stream number `number` decoded for an earlier page; null when none.
std::shared_ptr<const std::vector<std::uint8_t>> cached_program(detail::DocumentImpl& doc, int number) {
    // Number 0 means a direct object, which has no identity to look up by.
    if (number <= 0) return nullptr;
    std::lock_guard<std::mutex> lock(doc.font_programs_mutex);
    const auto it = doc.font_programs.find(number);
    return it == doc.font_programs.end() ? nullptr : it->second;
}

// Offers a decoded program to later pages. When the byte budget would be exceeded nothing is
// stored or evicted; the caller's own shared pointer goes on working.
void remember_program(detail::DocumentImpl& doc, int number,
                      const std::shared_ptr<const std::vector<std::uint8_t>>& program) {
    if (number <= 0 || !program) return;
    std::lock_guard<std::mutex> lock(doc.font_programs_mutex);
    if (doc.font_program_bytes + program->size() > detail::DocumentImpl::kMaxCachedFontProgramBytes) return;
    // Bytes are counted only when the entry is new: two pages may decode the same stream at once,
    // and the second insert must not charge it twice.
    if (doc.font_programs.try_emplace(number, program).second) doc.font_program_bytes += program->size();
}

// Reads the dictionary facts and loads the engine font. Engine calls only. The embedded program
// is taken from the document's programs when an earlier page decoded it (`*known`), else loaded
// into `*program`; `*program_number` is the number of its stream.
pdf_font_desc* font_facts(fz_context* ctx, detail::DocumentImpl& doc_impl, pdf_obj* res, pdf_obj* dict, FontFacts* f,
                          fz_buffer** program, std::shared_ptr<const std::vector<std::uint8_t>>* known,
                          int* program_number) {
    pdf_document* doc = doc_impl.doc;
    pdf_font_desc* desc = nullptr;
    // The caller passes an uninitialised struct, so everything is cleared here. The character sets
    // then start at -1, because 0 is a value a file can really hold.
    std::memset(f, 0, sizeof *f);
    f->win_char_set = -1;
    f->descriptor_win_char_set = -1;
    f->descendant_win_char_set = -1;
    f->descendant_descriptor_win_char_set = -1;
    *program = nullptr;
    known->reset();
    *program_number = 0;
    // An engine error ends this block at the failing step, and the facts read before it remain.
    // That is why the dictionary is read first and the engine font loaded last.
    bool ok = guarded(ctx, [&] {
        copy_name(f->base, sizeof f->base, pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(BaseFont))));
        copy_name(f->subtype, sizeof f->subtype, pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype))));
        pdf_obj* enc = pdf_dict_get(ctx, dict, PDF_NAME(Encoding));
        if (pdf_is_name(ctx, enc))
            copy_name(f->encoding, sizeof f->encoding, pdf_to_name(ctx, enc));
        else if (pdf_is_dict(ctx, enc))
            copy_name(f->encoding, sizeof f->encoding,
                      pdf_to_name(ctx, pdf_dict_get(ctx, enc, PDF_NAME(BaseEncoding))));
        f->has_to_unicode = pdf_dict_get(ctx, dict, PDF_NAME(ToUnicode)) != nullptr;
        f->is_cid = !std::strcmp(f->subtype, "Type0");
        f->is_type3 = !std::strcmp(f->subtype, "Type3");
        pdf_obj* wcs = pdf_dict_gets(ctx, dict, "WinCharSet");
        if (wcs) f->win_char_set = pdf_to_int(ctx, wcs);
        pdf_obj* fd = pdf_dict_get(ctx, dict, PDF_NAME(FontDescriptor));
        f->has_desc = fd != nullptr;
        // A missing dictionary also yields -1, since the engine's dictionary look-ups answer null
        // for a null dictionary.
        auto win_char_set = [&](pdf_obj* d) {
            pdf_obj* v = pdf_dict_gets(ctx, d, "WinCharSet");
            return pdf_is_number(ctx, v) ? pdf_to_int(ctx, v) : -1;
        };
        f->descriptor_win_char_set = win_char_set(fd);
        // Simple fonts have no DescendantFonts; the look-up in a null array then gives null, and
        // the descendant facts keep their defaults.
        pdf_obj* dfont = pdf_array_get(ctx, pdf_dict_get(ctx, dict, PDF_NAME(DescendantFonts)), 0);
        f->has_desc_font = dfont != nullptr;
        if (dfont) {
            pdf_obj* dfd = pdf_dict_get(ctx, dfont, PDF_NAME(FontDescriptor));
            f->has_desc_font_desc = dfd != nullptr;
            f->descendant_win_char_set = win_char_set(dfont);
            f->descendant_descriptor_win_char_set = win_char_set(dfd);
            // Composite fonts carry their descriptor on the descendant, so flags and program are
            // read from there. has_desc was set earlier and still speaks of the font's own
            // dictionary alone.
            if (!fd) fd = dfd;
            copy_name(f->ordering, sizeof f->ordering,
                      pdf_to_text_string(ctx, pdf_dict_getp(ctx, dfont, "CIDSystemInfo/Ordering")));
        }
        if (fd) {
            f->flags = pdf_to_int(ctx, pdf_dict_get(ctx, fd, PDF_NAME(Flags)));
            pdf_obj* prog = nullptr;
            // The first key present wins, in the order FontFile, FontFile2, FontFile3. Under
            // FontFile3 only the subtype OpenType is told apart; others, such as Type1C, count as
            // CFF.
            if ((prog = pdf_dict_get(ctx, fd, PDF_NAME(FontFile))))
                f->kind = int(FontProgramKind::Type1);
            else if ((prog = pdf_dict_get(ctx, fd, PDF_NAME(FontFile2))))
                f->kind = int(FontProgramKind::TrueType);
            else if ((prog = pdf_dict_get(ctx, fd, PDF_NAME(FontFile3)))) {
                const char* st = pdf_to_name(ctx, pdf_dict_get(ctx, prog, PDF_NAME(Subtype)));
                f->kind = !std::strcmp(st, "OpenType") ? int(FontProgramKind::OpenType) : int(FontProgramKind::CFF);
            }
            if (prog && pdf_is_stream(ctx, prog)) {
                *program_number = pdf_to_num(ctx, prog);
                *known = cached_program(doc_impl, *program_number);
                // Decoding is skipped when an earlier page left the bytes. If loading throws,
                // embedded stays 0 and the engine font is not loaded either, so the function
                // returns null.
                if (!*known) *program = pdf_load_stream(ctx, prog);
                f->embedded = 1;
            }
        }
        // Gives a reference that the caller owns. When it throws, the facts and the program
        // gathered so far are still used, but the page font gets no handle.
        desc = pdf_load_font(ctx, doc, res, dict);
        f->ascent = desc->ascent;
        f->descent = desc->descent;
        f->cap_height = desc->cap_height;
        f->italic_angle = desc->italic_angle;
        // Without a descriptor on the font dictionary itself the engine's flags apply. This
        // includes a Type0 font whose descriptor is on its descendant: the flags read above are
        // replaced.
        if (!f->has_desc) f->flags = desc->flags;
        if (desc->font) {
            f->bold = fz_font_is_bold(ctx, desc->font);
            f->italic = fz_font_is_italic(ctx, desc->font);
            f->serif = fz_font_is_serif(ctx, desc->font);
            f->mono = fz_font_is_monospaced(ctx, desc->font);
        }
    });
    // The font was loaded but a later query threw: give the reference back, so that a null result
    // means there is nothing to release.
    if (!ok && desc) {
        pdf_drop_font(ctx, desc);
        desc = nullptr;
    }
    return desc;
}

// Collects font dictionaries of the page resources and the resources of forms (cycle-safe).
void collect_font_dicts(fz_context* ctx, pdf_obj* page_res,
                        std::vector<std::pair<pdf_obj*, pdf_obj*>>& fonts,  // (resources, font)
                        std::vector<std::string>& names) {
    std::vector<pdf_obj*> stack;
    std::set<int> seen_res;
    std::set<int> seen_fonts;
    try {
        stack.push_back(page_res);
    } catch (...) {
        return;
    }
    int visits = 0;
    // The visit cap bounds the walk through direct resource dictionaries, which have number 0 and
    // so cannot be recognised by seen_res.
    while (!stack.empty() && visits < 10000) {
        pdf_obj* res = stack.back();
        stack.pop_back();
        ++visits;
        int rn = pdf_to_num(ctx, res);
        // Resources shared by several forms, or reached again through a cycle, are read once.
        if (rn > 0 && !seen_res.insert(rn).second) continue;
        pdf_obj* font_dict = nullptr;
        pdf_obj* xobjs = nullptr;
        int nf = 0, nx = 0;
        if (!guarded(ctx, [&] {
                font_dict = pdf_dict_get(ctx, res, PDF_NAME(Font));
                xobjs = pdf_dict_get(ctx, res, PDF_NAME(XObject));
                nf = pdf_dict_len(ctx, font_dict);
                nx = pdf_dict_len(ctx, xobjs);
            }))
            continue;
        for (int i = 0; i < nf; ++i) {
            pdf_obj* f = nullptr;
            const char* key = nullptr;
            int num = 0, is_dict = 0;
            if (!guarded(ctx, [&] {
                    f = pdf_dict_get_val(ctx, font_dict, i);
                    num = pdf_to_num(ctx, f);
                    is_dict = pdf_is_dict(ctx, f);
                    key = pdf_to_name(ctx, pdf_dict_get_key(ctx, font_dict, i));
                }))
                continue;
            if (!is_dict) continue;
            // A font object is listed once, under the first resource name that reaches it: if F1
            // and F2 both refer to object 12, only the one met first is added. Direct font
            // dictionaries have no number and are added at each meeting.
            if (num > 0 && !seen_fonts.insert(num).second) continue;
            fonts.push_back({res, f});
            names.push_back(key ? key : "");
        }
        for (int i = 0; i < nx; ++i) {
            int is_form = 0;
            pdf_obj* xres = nullptr;
            if (!guarded(ctx, [&] {
                    pdf_obj* x = pdf_dict_get_val(ctx, xobjs, i);
                    is_form = pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Form));
                    xres = pdf_dict_get(ctx, x, PDF_NAME(Resources));
                }))
                continue;
            // Forms often use the resources of their parent, so the same pointer is not pushed
            // again. The form pushed last is visited first, which sets the order of the fonts
            // after the page's own.
            if (is_form && xres && xres != res) stack.push_back(xres);
        }
    }
}

}  // namespace

// Builds the list on the first call and returns a reference to the page's own vector afterwards.
// Each font passes through font_facts, which supplies both the copied facts and the engine font
// behind the handle.
const std::vector<PageFont>& Page::fonts() const {
    static const std::vector<PageFont> empty;
    if (!impl_) return empty;
    if (impl_->fonts_done) return impl_->fonts;
    // Set before the work starts, so a page whose resources cannot be read keeps its empty list
    // and is not tried again.
    impl_->fonts_done = true;
    fz_context* ctx = impl_->ctx();
    pdf_obj* res = nullptr;
    // An engine error here is treated like a page without resources.
    if (!guarded(ctx, [&] { res = pdf_page_resources(ctx, impl_->page); })) res = nullptr;
    if (!res) return impl_->fonts;
    std::vector<std::pair<pdf_obj*, pdf_obj*>> dicts;
    std::vector<std::string> names;
    collect_font_dicts(ctx, res, dicts, names);
    for (std::size_t i = 0; i < dicts.size(); ++i) {
        FontFacts f;
        fz_buffer* program = nullptr;
        std::shared_ptr<const std::vector<std::uint8_t>> known;
        int program_number = 0;
        pdf_font_desc* desc =
            font_facts(ctx, *impl_->doc, dicts[i].first, dicts[i].second, &f, &program, &known, &program_number);
        PageFont pf;
        pf.object_number = pdf_to_num(ctx, dicts[i].second);
        // Font object 12, for example, gives pdf-font-object:12.
        pf.identity = "pdf-font-object:" + std::to_string(pf.object_number);
        pf.resource_name = names[i];
        pf.base_name = f.base;
        pf.subtype = f.subtype;
        pf.encoding_name = f.encoding;
        pf.descriptor_flags = f.flags;
        pf.ascent = f.ascent;
        pf.descent = f.descent;
        pf.cap_height = f.cap_height;
        pf.italic_angle = f.italic_angle;
        pf.is_cid = f.is_cid;
        pf.is_type3 = f.is_type3;
        // The program counts as well as the subtype: a Type0 font with a FontFile2 program is
        // TrueType here too.
        pf.is_truetype = pf.subtype == "TrueType" || f.kind == int(FontProgramKind::TrueType);
        pf.has_to_unicode = f.has_to_unicode;
        pf.bold = f.bold;
        pf.italic = f.italic;
        pf.serif = f.serif;
        pf.monospaced = f.mono;
        pf.embedded = f.embedded;
        pf.program_kind = static_cast<FontProgramKind>(f.kind);
        pf.cid_ordering = f.ordering;
        pf.win_char_set = f.win_char_set;
        pf.descriptor_win_char_set = f.descriptor_win_char_set;
        pf.descendant_win_char_set = f.descendant_win_char_set;
        pf.descendant_descriptor_win_char_set = f.descendant_descriptor_win_char_set;
        pf.has_descriptor = f.has_desc;
        pf.has_descendant = f.has_desc_font;
        pf.has_descendant_descriptor = f.has_desc_font_desc;
        // A program decoded for an earlier page is shared, not copied. Here program is null,
        // because font_facts loads a buffer only when the cache had nothing.
        if (known) {
            pf.program = std::move(known);
        } else if (program) {
            unsigned char* d = nullptr;
            size_t len = fz_buffer_storage(ctx, program, &d);
            // The bytes are copied out before the buffer is dropped, since the storage pointer
            // belongs to the buffer. The vector can then outlive the page's engine objects.
            pf.program = std::make_shared<const std::vector<std::uint8_t>>(d, d + len);
            fz_drop_buffer(ctx, program);
            remember_program(*impl_->doc, program_number, pf.program);
        }
        // Differences (a C++ exception in the body becomes an engine error and ends the list)
        pdf_obj* font_dict = dicts[i].second;
        // A number sets the current code and each name takes it and moves it on by one: 65 /A /B
        // 97 /a gives 65 A, 66 B and 97 a.
        guarded(ctx, [&] {
            pdf_obj* diff = pdf_dict_getp(ctx, font_dict, "Encoding/Differences");
            int n = pdf_array_len(ctx, diff);
            int code = 0;
            for (int k = 0; k < n && k < 100000; ++k) {
                pdf_obj* o = pdf_array_get(ctx, diff, k);
                if (pdf_is_number(ctx, o)) {
                    code = pdf_to_int(ctx, o);
                } else if (pdf_is_name(ctx, o)) {
                    // Simple fonts have one-byte codes: names outside 0..255 name no code (and a huge
                    // start code must not overflow while counting on).
                    if (code >= 0 && code <= 255) pf.differences.emplace_back(code, pdf_to_name(ctx, o));
                    // Counting stops at 256, so later names are ignored until a number sets a new
                    // code. A negative start counts up: after -1 the first name is dropped and the
                    // second gets code 0.
                    if (code <= 255) ++code;
                }
            }
        });
        // Fonts the engine could not load stay in the list with their facts but have a null
        // handle.
        if (desc) {
            auto handle = std::make_shared<FontHandle>();
            auto fi = std::make_shared<FontImpl>();
            // The handle holds the document as well, because every query needs its context, and it
            // may be used after the page is gone.
            fi->doc = impl_->doc;
            // The reference returned by font_facts passes to the FontImpl here, so it is not
            // dropped in this loop.
            fi->font = desc;
            // The collected pointers are only borrowed, so the handle takes a reference of its
            // own.
            fi->dict = pdf_keep_obj(ctx, dicts[i].second);
            detail::Access::set_font(*handle, fi);
            pf.handle = handle;
        }
        impl_->fonts.push_back(std::move(pf));
    }
    // link the text page's fonts
    if (impl_->scanned) {
        for (auto& tf : impl_->text.fonts) {
            // Object numbers above 0 are unique in the list, so at most one entry matches. Text
            // fonts with number 0 stay unlinked, as 0 would match unrelated direct fonts.
            for (std::size_t k = 0; k < impl_->fonts.size(); ++k)
                if (impl_->fonts[k].object_number == tf.object_number && tf.object_number != 0) {
                    tf.page_font = static_cast<int>(k);
                    if (tf.base_name.empty() || true) tf.base_name = impl_->fonts[k].base_name;
                }
        }
    }
    return impl_->fonts;
}

// ------------------------------- FontHandle --------------------------------------------------
namespace {

constexpr int kMaxCmapChain = 16;  // maps used by maps: a loop or a deep chain ends here

// Adds to `out` every value that an entry of `map` (or of the maps it uses) could map to
// `target`: the entries that give `target`, read backwards. The look-up of a value finds one
// of them or none, so the values whose look-up gives `target` are among these.
void values_mapping_to(const pdf_cmap* map, std::uint32_t target, bool with_many, std::vector<std::uint32_t>& out) {
    for (int depth = 0; map != nullptr && depth < kMaxCmapChain; ++depth, map = map->usecmap) {
        for (int k = 0; k < map->rlen; ++k) {
            const pdf_range& r = map->ranges[k];
            // The comparison with r.out must come before the unsigned subtraction, which would
            // wrap for smaller targets. With low 0x20, high 0x7E and out 3, target 36 lies 33 past
            // the start and gives 0x41.
            if (r.high >= r.low && target >= r.out && target - r.out <= static_cast<std::uint32_t>(r.high - r.low))
                out.push_back(r.low + (target - r.out));
        }
        for (int k = 0; k < map->xlen; ++k) {
            const pdf_xrange& r = map->xranges[k];
            if (r.high >= r.low && target >= r.out && target - r.out <= r.high - r.low)
                out.push_back(r.low + (target - r.out));
        }
        // Goes on to the next map of the chain, not out of the loop.
        if (!with_many) continue;
        for (int k = 0; k < map->mlen; ++k) {
            const pdf_mrange& r = map->mranges[k];
            if (r.out >= static_cast<unsigned>(map->dlen)) continue;
            const int* entry = &map->dict[r.out];
            // An entry starts with its length, followed by its values. The length is limited to
            // what the table holds: with dlen 10, out 7 and a stored length of 5, only the 2
            // values at 8 and 9 are read.
            const int len = std::min(*entry, map->dlen - static_cast<int>(r.out) - 1);
            for (int i = 1; i <= len; ++i) {
                // Any position qualifies, not just entries of one value, because unicode_for_code
                // drops some values and may leave the target alone. Real sequences, such as f and
                // i for a ligature, are rejected later by first_code_of.
                if (entry[i] == static_cast<int>(target)) {
                    out.push_back(r.low);
                    break;
                }
            }
        }
    }
}

// Whether the look-ups of a map can be read backwards by values_mapping_to: no map of the
// chain maps one value to several (the encoding's look-up reads ranges alone), and the chain
// ends.
bool readable_backwards(const pdf_cmap* map) {
    for (int depth = 0; map != nullptr; ++depth, map = map->usecmap) {
        // A chain of 16 maps passes and a 17th fails, so this agrees with the depth
        // values_mapping_to reads. A null map, meaning no encoding, is readable.
        if (depth >= kMaxCmapChain || map->mlen > 0) return false;
    }
    return true;
}

// The first code below `limit` of the two-byte font `f` whose text is `unicode` alone (as
// `handle` reads codes), or kNoCharCode: the codes that may give the code point are read from
// the font's maps backwards (its ToUnicode entries, the built-in table, its encoding's ranges)
// and the least one that does answers, as walking every code up would.
std::uint32_t first_code_of(const FontHandle& handle, const pdf_font_desc* f, std::uint32_t unicode,
                            std::uint32_t limit) {
    std::vector<std::uint32_t> cids;
    values_mapping_to(f->to_unicode, unicode, true, cids);
    // The table may list a CID whose ToUnicode entry says something else. Such candidates do no
    // harm, as each code is checked by a real look-up below.
    for (std::size_t cid = 0; cid < f->cid_to_ucs_len; ++cid)
        if (f->cid_to_ucs[cid] == unicode) cids.push_back(static_cast<std::uint32_t>(cid));
    std::vector<std::uint32_t> codes;
    if (f->encoding) {
        for (const std::uint32_t cid : cids) values_mapping_to(f->encoding, cid, false, codes);
    } else {
        // Without an encoding the look-ups take the code itself as the CID.
        codes = std::move(cids);
    }
    // Ascending order makes the first match the least code and lets the loop stop at the limit.
    // Duplicates only repeat a check.
    std::sort(codes.begin(), codes.end());
    for (const std::uint32_t code : codes) {
        if (code >= limit) break;
        // The candidates are merely possible answers; this forward look-up decides, and so keeps
        // the result consistent with unicode_for_code.
        const std::u32string u = handle.unicode_for_code(code);
        if (u.size() == 1 && u[0] == unicode) return code;
    }
    return kNoCharCode;
}

}  // namespace

FontHandle::~FontHandle() = default;

// The context of the handle's document, or null for a handle without one.
#define FCTX (impl_ && impl_->doc ? impl_->doc->ctx : nullptr)

// Maps the code to a CID through the encoding, then the CID to a glyph. An empty handle, an
// unmapped code and an engine error all give -1.
int FontHandle::glyph_for_code(std::uint32_t code) const {
    if (!impl_ || !impl_->font) return -1;
    fz_context* ctx = FCTX;
    int gid = -1;
    if (!guarded(ctx, [&] {
            int cid = impl_->font->encoding ? pdf_lookup_cmap(impl_->font->encoding, code) : static_cast<int>(code);
            if (cid >= 0) gid = pdf_font_cid_to_gid(ctx, impl_->font, cid);
        }))
        return -1;
    return gid;
}

// Looks the code up as a CID, then the CID in ToUnicode, then in the built-in table. An empty
// string means that the text is unknown.
std::u32string FontHandle::unicode_for_code(std::uint32_t code) const {
    std::u32string out;
    if (!impl_ || !impl_->font) return out;
    pdf_font_desc* f = impl_->font;
    int cid = f->encoding ? pdf_lookup_cmap(f->encoding, code) : static_cast<int>(code);
    if (cid < 0) return out;
    int buf[8];
    int n = 0;
    // The map is asked with the CID, not the code, which is why first_code_of treats the values it
    // reads back from it as CIDs.
    if (f->to_unicode) n = pdf_lookup_cmap_full(f->to_unicode, static_cast<unsigned>(cid), buf);
    // The table is a fallback only when ToUnicode has no entry. An entry that gives just U+FFFD
    // counts as an answer, so the result is then empty.
    if (n <= 0 && static_cast<std::size_t>(cid) < f->cid_to_ucs_len) {
        buf[0] = f->cid_to_ucs[cid];
        n = buf[0] ? 1 : 0;
    }
    for (int i = 0; i < n && i < 8; ++i)
        if (buf[i] > 0 && buf[i] != 0xFFFD) out.push_back(static_cast<char32_t>(buf[i]));
    return out;
}

// Gives the least code whose text is exactly this one character, or kNoCharCode. Type0 fonts are
// searched over 65536 codes, others over 256.
std::uint32_t FontHandle::code_for_unicode(std::uint32_t unicode) const {
    if (!impl_ || !impl_->font) return kNoCharCode;
    std::uint32_t limit =
        impl_->font->encoding && pdf_cmap_wmode(FCTX, impl_->font->encoding) >= 0 &&
                std::string(pdf_to_name(FCTX, pdf_dict_get(FCTX, impl_->dict, PDF_NAME(Subtype)))) == "Type0"
            ? 0x10000u
            : 0x100u;
    // A two-byte font: the codes that may give the code point are read from its maps backwards
    // (ToUnicode entries, the built-in table, the encoding's ranges) and the first of them whose
    // text is that code point alone answers, as walking every code up would.
    if (limit > 0x100u && readable_backwards(impl_->font->encoding)) {
        const int number = pdf_to_num(FCTX, impl_->dict);
        detail::DocumentImpl* doc = impl_->doc.get();
        // The object number fills the upper half and the code point the lower: object 12 with
        // U+0041 gives 0x0000000C00000041.
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(number)) << 32) | unicode;
        if (number > 0 && doc) {
            std::lock_guard<std::mutex> lock(doc->reverse_maps_mutex);
            if (auto it = doc->first_codes.find(key); it != doc->first_codes.end()) return it->second;
        }
        // Runs without the lock, so two threads may work out the same answer; both get the same
        // code and try_emplace keeps the first. Misses are stored too, which spares repeating a
        // fruitless search.
        const std::uint32_t code = first_code_of(*this, impl_->font, unicode, limit);
        if (number > 0 && doc) {
            std::lock_guard<std::mutex> lock(doc->reverse_maps_mutex);
            doc->first_codes.try_emplace(key, code);
        }
        return code;
    }
    // Walking every code of a font costs a look-up each: do it once per font of the document
    // (the handles of later pages share the map) and answer later queries from the map.
    std::call_once(impl_->reverse_once, [&] {
        const int number = pdf_to_num(FCTX, impl_->dict);
        detail::DocumentImpl* doc = impl_->doc.get();
        if (number > 0 && doc) {
            std::lock_guard<std::mutex> lock(doc->reverse_maps_mutex);
            auto it = doc->reverse_maps.find(number);
            if (it != doc->reverse_maps.end()) {
                impl_->reverse_map = it->second;
                return;
            }
        }
        auto map = std::make_shared<std::unordered_map<std::uint32_t, std::uint32_t>>();
        for (std::uint32_t code = 0; code < limit; ++code) {
            auto u = unicode_for_code(code);
            // Codes are walked upwards and the first entry stays, so the least code wins: if 32
            // and 160 both mean a space, 32 answers. Codes whose text is empty or longer than one
            // character are left out.
            if (u.size() == 1) map->try_emplace(static_cast<std::uint32_t>(u[0]), code);
        }
        impl_->reverse_map = map;
        // A direct font dictionary has no number to share under, so its map lives in this handle
        // alone.
        if (number > 0 && doc) {
            std::lock_guard<std::mutex> lock(doc->reverse_maps_mutex);
            doc->reverse_maps.try_emplace(number, map);
        }
    });
    const auto& map = *impl_->reverse_map;
    const auto it = map.find(unicode);
    return it == map.end() ? kNoCharCode : it->second;
}

// The horizontal advance in thousandths of the em. An unmapped code or an engine error gives 0.
float FontHandle::width_for_code(std::uint32_t code) const {
    if (!impl_ || !impl_->font) return 0;
    fz_context* ctx = FCTX;
    float w = 0;
    if (!guarded(ctx, [&] {
            int cid = impl_->font->encoding ? pdf_lookup_cmap(impl_->font->encoding, code) : static_cast<int>(code);
            if (cid >= 0) w = static_cast<float>(pdf_lookup_hmtx(ctx, impl_->font, cid).w);
        }))
        return 0;
    return w;
}

// The box is in thousandths of the em. An empty handle, a negative glyph or an engine error gives
// an empty Rect.
Rect FontHandle::glyph_box(int glyph_id) const {
    if (!impl_ || !impl_->font || !impl_->font->font || glyph_id < 0) return {};
    fz_context* ctx = FCTX;
    fz_font* font = impl_->font->font;
    fz_rect r = fz_empty_rect;
    fz_path* path = nullptr;
    // A face loaded without per-glyph bounds answers with its font box: measure the outline.
    bool measure = !font->use_glyph_bbox && font->ft_face;
    bool ok = guarded(ctx, [&] {
        if (measure) {
            path = fz_outline_glyph(ctx, font, glyph_id, fz_scale(1000, 1000));
            if (path) r = fz_bound_path(ctx, path, nullptr, fz_identity);
        } else {
            r = fz_bound_glyph(ctx, font, glyph_id, fz_scale(1000, 1000));
        }
    });
    // Outside the guarded block, so the path is released even when measuring it threw. Dropping
    // null does nothing.
    fz_drop_path(ctx, path);
    if (!ok) return {};
    if (fz_is_infinite_rect(r)) return {};
    return detail::to_rect(r);
}

namespace {
// Passed through the engine's untyped argument to the walker callbacks. Once ok is false no more
// segments are added.
struct OutlineCollect {
    std::vector<PathSegment>* out;
    bool ok;
};
void oc_push(OutlineCollect* c, PathSegment::Type t, float x, float y, bool close) {
    if (!c->ok) return;
    // The callbacks are called from the engine's C code, which a C++ exception must not cross; a
    // failed allocation is recorded in the flag instead.
    try {
        c->out->push_back(PathSegment{t, Point{x, y}, close});
    } catch (...) {
        c->ok = false;
    }
}
void oc_move(fz_context*, void* a, float x, float y) {
    oc_push(static_cast<OutlineCollect*>(a), PathSegment::MoveTo, x, y, false);
}
void oc_line(fz_context*, void* a, float x, float y) {
    oc_push(static_cast<OutlineCollect*>(a), PathSegment::LineTo, x, y, false);
}
// One curve becomes three consecutive BezierTo entries: both control points, then the end point.
// Readers must take them in threes.
void oc_curve(fz_context*, void* a, float x1, float y1, float x2, float y2, float x3, float y3) {
    auto* c = static_cast<OutlineCollect*>(a);
    oc_push(c, PathSegment::BezierTo, x1, y1, false);
    oc_push(c, PathSegment::BezierTo, x2, y2, false);
    oc_push(c, PathSegment::BezierTo, x3, y3, false);
}
void oc_close(fz_context*, void* a) {
    auto* c = static_cast<OutlineCollect*>(a);
    // Closing marks the last segment and adds none; a close before any segment is ignored.
    if (c->ok && !c->out->empty()) c->out->back().close = true;
}
// The null entries are the optional callbacks for special curves and rectangles; the engine
// reports those through the first four instead.
const fz_path_walker kOutlineWalker = {oc_move, oc_line, oc_curve, oc_close, nullptr, nullptr, nullptr, nullptr};
}  // namespace

std::vector<PathSegment> FontHandle::glyph_outline(int glyph_id) const {
    std::vector<PathSegment> out;
    if (!impl_ || !impl_->font || !impl_->font->font || glyph_id < 0) return out;
    fz_context* ctx = FCTX;
    fz_path* path = nullptr;
    OutlineCollect c{&out, true};
    bool ok = guarded(ctx, [&] {
        // Coordinates come at 12 units to the em, unlike the 1000 of glyph_box: a point half an em
        // up has y 6.
        path = fz_outline_glyph(ctx, impl_->font->font, glyph_id, fz_scale(12, 12));
        if (path) fz_walk_path(ctx, path, &kOutlineWalker, &c);
    });
    fz_drop_path(ctx, path);
    // A partly collected outline is discarded, so callers get the whole shape or nothing.
    if (!ok || !c.ok) out.clear();
    return out;
}

// Splits a string into codes by the encoding's own code lengths: with a two-byte encoding the
// bytes 00 41 00 42 give 0x41 and 0x42. Without an encoding the result is empty.
std::vector<std::uint32_t> FontHandle::decode_codes(const std::string& bytes) const {
    std::vector<std::uint32_t> out;
    if (!impl_ || !impl_->font || !impl_->font->encoding) return out;
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    unsigned char* end = p + bytes.size();
    while (p < end) {
        unsigned int cpt = 0;
        int w = pdf_decode_cmap(impl_->font->encoding, p, end, &cpt);
        // Without progress the loop would not end, so it stops here and returns the codes read so
        // far.
        if (w <= 0) break;
        p += w;
        out.push_back(cpt);
    }
    return out;
}

#undef FCTX

}  // namespace quarnel::engine
