// Documents, pages, raw objects, outlines, page labels.
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pdf/engine/engine_internal.h"

namespace quarnel::engine {

namespace detail {
// Opens and closes must balance. open_impl calls document_opened once it has a usable document,
// and ~DocumentImpl calls document_closed only when doc was set, so a failed open triggers
// neither.
void document_opened();
void document_closed();

// The document goes before the buffer because its stream reads from that buffer. Members are
// destroyed after this body, so memory_bytes, whose storage the buffer shares, and the context
// owner still exist while the engine drops both.
DocumentImpl::~DocumentImpl() {
    if (ctx) {
        pdf_document* d = doc;
        fz_buffer* m = memory;
        guarded(ctx, [&] {
            if (d) pdf_drop_document(ctx, d);
            if (m) fz_drop_buffer(ctx, m);
        });
    }
    if (doc) document_closed();
}

// The page holds a shared_ptr to its document, so the context used for these drops outlives the
// page even after Document::close().
PageImpl::~PageImpl() {
    fz_context* c = doc ? doc->ctx : nullptr;
    if (!c) return;
    guarded(c, [&] {
        for (auto& entry : images) fz_drop_image(c, entry.second);
        if (page) fz_drop_page(c, &page->super);
    });
}

FontImpl::~FontImpl() {
    fz_context* c = doc ? doc->ctx : nullptr;
    if (!c) return;
    guarded(c, [&] {
        if (font) pdf_drop_font(c, font);
        if (dict) pdf_drop_obj(c, dict);
    });
}

// Takes a new engine reference on obj, so the caller keeps its own and must still release it if it
// owns one. A null document or object gives an empty ObjRef.
ObjRef Access::make(const std::shared_ptr<DocumentImpl>& doc, pdf_obj* obj) {
    ObjRef ref;
    if (!doc || !obj) return ref;
    ref.doc_ = doc;
    ref.obj_ = pdf_keep_obj(doc->ctx, obj);
    std::shared_ptr<DocumentImpl> owner = doc;
    // The deleter captures the document's shared_ptr, so the last copy of an ObjRef can drop its
    // object while the context still exists, even when every Document handle is already gone.
    ref.keep_ =
        std::shared_ptr<void>(ref.obj_, [owner](void* p) { pdf_drop_obj(owner->ctx, static_cast<pdf_obj*>(p)); });
    return ref;
}

namespace {

// Opens the document; engine calls only. Returns an OpenStatus value.
int open_raw(fz_context* ctx, const char* path, fz_buffer* memory, const char* password, pdf_document** out,
             int* repaired, int* pages, char* message, std::size_t msize) {
    pdf_document* doc = nullptr;
    int status = static_cast<int>(OpenStatus::Ok);
    fz_stream* stm = nullptr;
    EngineError err;
    // doc and stm live outside the lambda because an engine error leaves it early. The code after
    // the guard can then still release whatever was created before the error.
    bool ok = guarded(
        ctx,
        [&] {
            if (memory) {
                // The document takes its own reference to the stream. The drop after the guard
                // gives up only the local one, and it does nothing in the path case, where stm
                // stays null.
                stm = fz_open_buffer(ctx, memory);
                doc = pdf_open_document_with_stream(ctx, stm);
            } else {
                doc = pdf_open_document(ctx, path);
            }
            if (pdf_needs_password(ctx, doc)) {
                // A null password is tried as the empty string. Failure here is not an engine
                // error: only status changes, message stays empty, and open_impl supplies the
                // wording.
                if (!pdf_authenticate_password(ctx, doc, password ? password : "")) {
                    status = static_cast<int>(OpenStatus::PasswordNeeded);
                }
            }
            // This test and the later ones against 0 rely on OpenStatus::Ok having the value 0.
            if (status == 0) {
                *pages = pdf_count_pages(ctx, doc);
                *repaired = pdf_was_repaired(ctx, doc);
                if (*pages < 0) *pages = 0;
            }
        },
        &err);
    fz_drop_stream(ctx, stm);
    // An error at any step lands here, including one from counting pages after the password was
    // accepted. Apart from running out of memory, it is reported as NotAPdf.
    if (!ok) {
        std::snprintf(message, msize, "%s", err.message);
        status = err.code == FZ_ERROR_MEMORY ? static_cast<int>(OpenStatus::OutOfMemory)
                                             : static_cast<int>(OpenStatus::NotAPdf);
    }
    // Any status other than Ok releases the document, so *out is non-null only on success and the
    // caller has nothing to free after a failure.
    if (status != 0 && doc) {
        guarded(ctx, [&] { pdf_drop_document(ctx, doc); });
        doc = nullptr;
    }
    *out = doc;
    return status;
}

}  // namespace
}  // namespace detail

using detail::DocumentImpl;
using detail::EngineError;
using detail::guarded;
using detail::PageImpl;
using detail::RawTarget;
using detail::resolve_target;

// ---------------------------------------------------------------------------------------------
Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// Gives up only this handle's share. Pages and ObjRefs hold the same DocumentImpl, so the engine
// document stays open until the last of them is gone.
void Document::close() { impl_.reset(); }

namespace {
void walk_page_tree(fz_context* ctx, pdf_document* doc, std::vector<int>& out, std::size_t limit);
}  // namespace

// The returned Document is empty on every path. Success is delivered through *out, which is left
// untouched on failure, and the reason for a failure goes to *result if given.
static Document open_impl(const std::string& path, std::vector<std::uint8_t>* bytes, const std::string& password,
                          OpenResult* result, std::shared_ptr<DocumentImpl>* out) {
    OpenResult local;
    // Binding r to a local when the caller passes no result lets the rest of the function report
    // without null checks. The reset clears values left from an earlier open.
    OpenResult& r = result ? *result : local;
    r = OpenResult{};
    if (!bytes && path.empty()) {
        r.status = OpenStatus::EmptyPath;
        r.message = "empty path";
        return Document();
    }
    if (!bytes) {
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file passes, while a directory or a
        // pipe is reported as not found. In-memory input skips this check, and its path may be
        // empty.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            r.status = OpenStatus::FileNotFound;
            r.message = "file not found: " + path;
            return Document();
        }
    }
    auto context = detail::acquire_context();
    if (!context) {
        r.status = OpenStatus::EngineNotStarted;
        r.message = "engine not started";
        return Document();
    }
    auto impl = std::make_shared<DocumentImpl>();
    // The raw pointer is copied before the move, which empties context. Storing the owner in impl
    // keeps that pointer valid for as long as impl exists.
    impl->ctx = context->ctx;
    impl->context = std::move(context);
    impl->path = path;
    if (bytes) {
        // The engine buffer created below shares this storage instead of copying it. The bytes
        // must therefore be in their final place first, and memory_bytes must not be resized or
        // reassigned while the document lives. The caller's vector is given up even if opening
        // fails later.
        impl->memory_bytes = std::move(*bytes);
        fz_context* ctx = impl->ctx;
        fz_buffer* buf = nullptr;
        if (!detail::guarded(ctx, [&] {
                buf = fz_new_buffer_from_shared_data(ctx, impl->memory_bytes.data(), impl->memory_bytes.size());
            }))
            buf = nullptr;
        if (!buf) {
            r.status = OpenStatus::OutOfMemory;
            return Document();
        }
        // From here ~DocumentImpl owns the buffer, so the later early returns need no cleanup.
        impl->memory = buf;
    }
    char message[512] = {0};
    pdf_document* doc = nullptr;
    int repaired = 0, pages = 0;
    int status = detail::open_raw(impl->ctx, path.c_str(), impl->memory, password.c_str(), &doc, &repaired, &pages,
                                  message, sizeof message);
    r.status = static_cast<OpenStatus>(status);
    r.message = message;
    if (status != 0) {
        if (r.status == OpenStatus::PasswordNeeded) r.message = "password required or wrong";
        detail::engine_log(EngineLogLevel::Debug, "open failed: " + path + ": " + r.message);
        return Document();
    }
    // Ownership of the engine document passes to impl. The opened call follows directly, so the
    // closed call made by ~DocumentImpl always has its partner.
    impl->doc = doc;
    detail::document_opened();
    impl->repaired = repaired != 0;
    // The tree's /Count is a claim: the count is at most the pages the tree really holds (walked
    // up to the claim), so a lying count never makes callers plan for pages that do not exist.
    if (pages > 0) {
        std::vector<int> leaves;
        // The claim is also the walk's limit. A claim of 500 over 3 real leaves gives 3; a claim
        // of 2 over 5 leaves stops the walk after 2 and the count stays 2.
        walk_page_tree(impl->ctx, doc, leaves, static_cast<std::size_t>(pages));
        if (leaves.size() < static_cast<std::size_t>(pages)) {
            detail::engine_log(EngineLogLevel::Debug, "page tree claims " + std::to_string(pages) +
                                                          " pages and holds " + std::to_string(leaves.size()) + ": " +
                                                          path);
            pages = static_cast<int>(leaves.size());
        }
    }
    // page_label, load_page and the outline functions check page indexes against this value, not
    // against the engine's own count.
    impl->page_count = pages;
    r.repaired = impl->repaired;
    *out = impl;
    return Document();
}

Document Document::open(const std::string& path, const std::string& password, OpenResult* result) {
    std::shared_ptr<DocumentImpl> impl;
    open_impl(path, nullptr, password, result, &impl);
    // After a failed open impl is null. The Document is still usable: its accessors test impl_
    // first and return empty or neutral values.
    Document d;
    d.impl_ = std::move(impl);
    return d;
}

const std::string& Document::path() const {
    // The static string gives the returned reference something lasting to point at when there is
    // no document. Otherwise the reference is into the DocumentImpl and ends with it.
    static const std::string empty;
    return impl_ ? impl_->path : empty;
}

int Document::page_count() const { return impl_ ? impl_->page_count : 0; }

std::array<std::uint8_t, 32> Document::sha256() const {
    if (!impl_) return {};
    // The lock covers both the flag and the digest, so concurrent callers compute it once and
    // never read a half-written array.
    std::lock_guard<std::mutex> lock(impl_->sha_mutex);
    if (!impl_->sha_done) {
        if (!impl_->memory_bytes.empty()) {
            impl_->sha = engine::sha256(impl_->memory_bytes.data(), impl_->memory_bytes.size());
        } else if (auto d = sha256_file(impl_->path)) {
            impl_->sha = *d;
        }
        // Set even when the file could not be read, so the attempt is not repeated on later calls.
        impl_->sha_done = true;
    }
    return impl_->sha;
}

ObjRef Document::trailer() const {
    if (!impl_) return {};
    return detail::make_objref(impl_, pdf_trailer(impl_->ctx, impl_->doc));
}

ObjRef Document::catalog() const {
    if (!impl_) return {};
    fz_context* ctx = impl_->ctx;
    pdf_obj* root = nullptr;
    if (!detail::guarded(ctx, [&] { root = pdf_dict_get(ctx, pdf_trailer(ctx, impl_->doc), PDF_NAME(Root)); }))
        root = nullptr;
    return detail::make_objref(impl_, root);
}

// Object numbers start at 1, and the xref length is one more than the highest number: with a
// length of 12, numbers 1 to 11 are accepted. The result is a reference with generation 0; the
// object itself is not loaded here.
ObjRef Document::object(int object_number) const {
    if (!impl_ || object_number <= 0) return {};
    fz_context* ctx = impl_->ctx;
    pdf_obj* obj = nullptr;
    if (!detail::guarded(ctx, [&] {
            if (object_number < pdf_xref_len(ctx, impl_->doc))
                obj = pdf_new_indirect(ctx, impl_->doc, object_number, 0);
        }))
        obj = nullptr;
    ObjRef ref = detail::make_objref(impl_, obj);
    // pdf_new_indirect hands over a reference that this method has to release, unlike the borrowed
    // pointers that pdf_dict_get returns in catalog(). The drop must come after the object has
    // been wrapped.
    if (obj) pdf_drop_obj(ctx, obj);
    return ref;
}

// ------------------------------- page tree ---------------------------------------------------
namespace {

// Walks /Pages depth-first with an explicit stack, visiting every node once. Fills `out` (page
// object numbers, 0 for direct pages). Engine calls with a plain vector in this frame only.
void walk_page_tree(fz_context* ctx, pdf_document* doc, std::vector<int>& out, std::size_t limit) {
    const int kMaxDepth = 256;
    // Plain arrays, because the engine reports errors with longjmp, which would skip the
    // destructors of C++ objects created inside the guarded lambda.
    pdf_obj* stack_node[kMaxDepth];
    int stack_index[kMaxDepth];
    int depth = 0;
    int xref_len = 0;
    std::vector<std::uint8_t> seen;
    if (!guarded(ctx, [&] { xref_len = pdf_xref_len(ctx, doc); })) return;
    try {
        // One byte per object number, with at least one entry. If the allocation fails, out stays
        // empty and open_impl ends up with a page count of 0.
        seen.assign(static_cast<std::size_t>(std::max(xref_len, 1)), 0);
    } catch (...) {
        return;
    }
    // An engine error ends the walk; the pages found so far are kept.
    guarded(ctx, [&] {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        if (root) {
            int n = pdf_to_num(ctx, root);
            // Marking the root as met makes a kid that points back to it get skipped like any
            // other repeat.
            if (n > 0 && n < xref_len) seen[n] = 1;
            stack_node[0] = root;
            stack_index[0] = 0;
            depth = 1;
        }
        while (depth > 0) {
            pdf_obj* node = stack_node[depth - 1];
            pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
            // The index is advanced before any descent, so when the walk comes back to this node
            // it continues with the next kid.
            int i = stack_index[depth - 1]++;
            if (!pdf_is_array(ctx, kids) || i >= pdf_array_len(ctx, kids)) {
                --depth;
                continue;
            }
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            // A direct kid has number 0. It cannot be recorded in seen, and nothing can refer back
            // to it, so it needs no cycle check.
            int num = pdf_to_num(ctx, kid);
            if (num > 0) {
                // Skipping repeats also means that a page listed twice in the tree is counted
                // once, at its first place.
                if (num >= xref_len || seen[num]) continue;  // a node met before: skip (cycles)
                seen[num] = 1;
            }
            if (!pdf_is_dict(ctx, kid)) {
                // A kid that cannot be read (a damaged object) still holds the place of a page,
                // as the engine's own page lookup counts it: the pages after it keep their
                // numbers, and loading this one fails on its own.
                bool pushed = true;
                // A failed push_back becomes a flag, so the C++ exception does not leave the
                // lambda through the engine's error handling. The walk then ends with the pages it
                // already has.
                try {
                    out.push_back(num);
                } catch (...) {
                    pushed = false;
                }
                // The limit is tested after adding, so it must be at least 1; open_impl calls the
                // walk only when the claim is positive.
                if (!pushed || out.size() >= limit) break;
                continue;
            }
            pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
            // /Type decides when present. Without it, a /Kids array marks an inner node, and a
            // dictionary with neither counts as a page. A /Type other than Pages also makes a
            // page, even if /Kids exists.
            bool is_node = pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
                           (!type && pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids))));
            if (is_node) {
                // The stack holds 256 levels including the root. A node below that is left out
                // with its whole subtree, and the walk goes on with its siblings.
                if (depth < kMaxDepth) {
                    stack_node[depth] = kid;
                    stack_index[depth] = 0;
                    ++depth;
                }
            } else {
                bool pushed = true;
                try {
                    out.push_back(num);
                } catch (...) {
                    pushed = false;
                }
                if (!pushed || out.size() >= limit) break;
            }
        }
    });
}

}  // namespace

// The position in the list is the page index, which is how page_index_of_object uses it. There is
// no limit here, so the list can be longer than page_count() when /Count claims fewer pages than
// the tree holds.
std::vector<int> Document::page_object_numbers() const {
    std::vector<int> out;
    if (!impl_) return out;
    walk_page_tree(impl_->ctx, impl_->doc, out, static_cast<std::size_t>(-1));
    return out;
}

// Walks the whole tree on every call, so a caller with many lookups does better to fetch
// page_object_numbers() once. Direct pages are listed as 0 and never match, since numbers below 1
// are refused up front.
int Document::page_index_of_object(int object_number) const {
    if (!impl_ || object_number <= 0) return -1;
    auto nums = page_object_numbers();
    for (std::size_t i = 0; i < nums.size(); ++i)
        if (nums[i] == object_number) return static_cast<int>(i);
    return -1;
}

// ------------------------------- page labels -------------------------------------------------
namespace {

// Subtracts the largest fitting value again and again; the pairs such as cm and iv sit in the
// table, so no special case is needed. 1994 takes 1000, 900, 90 and 4 and gives mcmxciv. Zero,
// negative numbers and those above 100000 come out as decimal digits, which bounds the run of m at
// 100.
std::string roman(int n, bool upper) {
    static const int values[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
    static const char* syms[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
    std::string s;
    if (n <= 0 || n > 100000) return std::to_string(n);
    for (int i = 0; i < 13; ++i)
        while (n >= values[i]) {
            s += syms[i];
            n -= values[i];
        }
    if (upper)
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Page label letters repeat instead of counting like spreadsheet columns: 26 is z, 27 is aa, 28 is
// bb and 53 is aaa. The cap of 1000 bounds the string when a file gives a huge start number.
std::string letters(int n, bool upper) {
    if (n <= 0) return "";
    int reps = (n - 1) / 26 + 1;
    if (reps > 1000) reps = 1000;
    char c = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
    return std::string(static_cast<std::size_t>(reps), c);
}

// Finds the label range covering page `index`: start page, style, prefix, first number.
bool find_label_range(fz_context* ctx, pdf_document* doc, int index, int* start, char* style, char* prefix,
                      std::size_t prefix_size, int* first) {
    bool found = false;
    bool ok = guarded(ctx, [&] {
        pdf_obj* node = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/PageLabels");
        // Looks for the greatest start key not above index, over all nodes and without relying on
        // their order. With keys 0, 4 and 10, index 7 picks 4. Starting at -1 rules out negative
        // keys, and among equal keys the first one met wins.
        int best = -1;
        pdf_obj* best_dict = nullptr;
        // Bounded walk of the number tree (explicit stack).
        pdf_obj* stack[64];
        int sp = 0;
        int visits = 0;
        if (node) stack[sp++] = node;
        // Visited nodes are not recorded, so the visit cap is what ends the walk when nodes refer
        // to each other in a circle.
        while (sp > 0 && visits < 100000) {
            pdf_obj* n = stack[--sp];
            ++visits;
            pdf_obj* nums = pdf_dict_get(ctx, n, PDF_NAME(Nums));
            int len = pdf_array_len(ctx, nums);
            for (int i = 0; i + 1 < len; i += 2) {
                int k = pdf_to_int(ctx, pdf_array_get(ctx, nums, i));
                if (k <= index && k > best) {
                    best = k;
                    best_dict = pdf_array_get(ctx, nums, i + 1);
                }
            }
            pdf_obj* kids = pdf_dict_get(ctx, n, PDF_NAME(Kids));
            int kl = pdf_array_len(ctx, kids);
            // At most 64 nodes can wait at once; kids that do not fit are not searched.
            for (int i = 0; i < kl && sp < 64; ++i) {
                pdf_obj* kid = pdf_array_get(ctx, kids, i);
                if (kid != n) stack[sp++] = kid;
            }
        }
        if (best >= 0) {
            found = true;
            *start = best;
            // Only the first letter of the style name is kept. A range without /S gives 0, which
            // page_label treats as prefix only.
            const char* s = pdf_to_name(ctx, pdf_dict_get(ctx, best_dict, PDF_NAME(S)));
            *style = s && *s ? s[0] : 0;
            const char* p = pdf_to_text_string(ctx, pdf_dict_get(ctx, best_dict, PDF_NAME(P)));
            // Copied into the caller's fixed buffer, because the engine owns the string. A prefix
            // that is too long is cut to fit with its terminator.
            std::snprintf(prefix, prefix_size, "%s", p ? p : "");
            // Numbering starts at 1 when /St is absent.
            pdf_obj* st = pdf_dict_gets(ctx, best_dict, "St");
            *first = st ? pdf_to_int(ctx, st) : 1;
        }
    });
    return ok && found;
}

}  // namespace

// An empty result means a bad index, no range covering the page, or a range with neither style nor
// prefix. Callers that want a plain page number in those cases must supply it.
std::string Document::page_label(int page_index) const {
    if (!impl_ || page_index < 0 || page_index >= impl_->page_count) return {};
    int start = 0, first = 1;
    char style = 0;
    char prefix[256] = {0};
    if (!find_label_range(impl_->ctx, impl_->doc, page_index, &start, &style, prefix, sizeof prefix, &first)) return {};
    // The number runs on from the start of the range. If a range starts at index 4 with first
    // number 1, index 6 gives 1 + 2 = 3, which style r shows as iii.
    int n = first + (page_index - start);
    std::string label = prefix;
    switch (style) {
        case 'D':
            label += std::to_string(n);
            break;
        case 'R':
            label += roman(n, true);
            break;
        case 'r':
            label += roman(n, false);
            break;
        case 'A':
            label += letters(n, true);
            break;
        case 'a':
            label += letters(n, false);
            break;
        default:
            break;
    }
    return label;
}

// ------------------------------- outlines ----------------------------------------------------
namespace {

// Resolves an outline item's or link's destination. Engine calls only.
}  // namespace
namespace detail {
// Fills *t from /Dest or, only when that is absent, from the action /A. A link whose text starts
// with # is a place in this document and sets page, x and y; any other goes to t->uri, cut to the
// size of that array.
void resolve_target(fz_context* ctx, pdf_document* doc, pdf_obj* item, RawTarget* t) {
    pdf_obj* dest = nullptr;
    pdf_obj* action = nullptr;
    char* uri = nullptr;
    bool ok = guarded(ctx, [&] {
        dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
        action = pdf_dict_get(ctx, item, PDF_NAME(A));
        if (dest)
            uri = pdf_parse_link_dest(ctx, doc, dest);
        else if (action)
            uri = pdf_parse_link_action(ctx, doc, action, -1);
        if (uri) {
            if (uri[0] == '#') {
                // NAN stands for a coordinate the destination does not give; outlines() sets a
                // point only when both values are finite.
                float x = NAN, y = NAN;
                int page = pdf_resolve_link(ctx, doc, uri, &x, &y);
                // The target must be a page of this document: a reference to anything else is no
                // target at all (the parser would fall back to the first page).
                pdf_obj* d = dest;
                if (!d && action && pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
                    d = pdf_dict_get(ctx, action, PDF_NAME(D));
                // A destination may be given by name, looked up here, or as a dictionary that
                // wraps the array in /D. Both are unwrapped until d is the array whose first
                // element is the target page.
                if (d && (pdf_is_name(ctx, d) || pdf_is_string(ctx, d))) d = pdf_lookup_dest(ctx, doc, d);
                if (pdf_is_dict(ctx, d)) d = pdf_dict_get(ctx, d, PDF_NAME(D));
                pdf_obj* target = pdf_array_get(ctx, d, 0);
                // Only an indirect target is looked up in the page tree. A plain page number
                // passes through with the page that pdf_resolve_link found, and so does an action
                // that carries no destination object at all.
                if (pdf_is_indirect(ctx, target) && pdf_lookup_page_number(ctx, doc, target) < 0) page = -1;
                if (!target && d) page = -1;
                t->page = page;
                t->x = x;
                t->y = y;
            } else {
                std::snprintf(t->uri, sizeof t->uri, "%s", uri);
            }
        }
    });
    // uri is allocated by the engine and belongs to this function. It is declared outside the
    // guard so that it is freed after an error too; freeing null does nothing.
    fz_free(ctx, uri);
    if (!ok) t->page = -1;
}
}  // namespace detail
namespace {

struct RawOutlineNode {
    pdf_obj* obj = nullptr;
};

// Gives a borrowed pointer owned by the document, with no reference taken. A missing link, a link
// to something other than a dictionary and an engine error all give null, which ends the caller's
// walk.
pdf_obj* outline_link(fz_context* ctx, pdf_obj* node, const char* key) {
    pdf_obj* r = nullptr;
    if (!guarded(ctx, [&] {
            // the item itself (not the reference to it): one id however the item is reached
            r = pdf_resolve_indirect(ctx, pdf_dict_gets(ctx, node, key));
            if (!pdf_is_dict(ctx, r)) r = nullptr;
        }))
        r = nullptr;
    return r;
}

std::string outline_title_raw(fz_context* ctx, pdf_obj* node) {
    // Titles longer than 4095 bytes are cut. The std::string is built only after the guard has
    // ended, so an engine error cannot jump past its destructor.
    char buf[4096] = {0};
    if (!guarded(ctx, [&] {
            const char* s = pdf_to_text_string(ctx, pdf_dict_get(ctx, node, PDF_NAME(Title)));
            std::snprintf(buf, sizeof buf, "%s", s ? s : "");
        }))
        buf[0] = 0;
    return buf;
}

}  // namespace

std::vector<OutlineItem> Document::outlines(const OutlineLimits& limits) const {
    std::vector<OutlineItem> roots;
    if (!impl_) return roots;
    fz_context* ctx = impl_->ctx;
    pdf_document* doc = impl_->doc;
    pdf_obj* outlines = nullptr;
    if (!detail::guarded(ctx, [&] { outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines"); }))
        outlines = nullptr;
    if (!outlines) return roots;
    std::vector<std::uint8_t> seen;
    int xref_len = 0;
    if (!detail::guarded(ctx, [&] { xref_len = pdf_xref_len(ctx, doc); })) xref_len = 0;
    seen.assign(static_cast<std::size_t>(std::max(xref_len, 1)), 0);
    int items = 0;
    // Flat walk with an explicit stack; the tree is assembled afterwards.
    std::vector<OutlineItem> flat;
    std::vector<std::vector<int>> kids(1);  // kids[0]: top level; kids[i + 1]: children of flat[i]
    struct Frame {
        pdf_obj* node;
        int level;
        int parent;  // index into kids
    };
    std::vector<Frame> stack;
    pdf_obj* first = outline_link(ctx, outlines, "First");
    if (first) stack.push_back({first, 0, 0});
    // Each stack entry starts one chain of siblings, which the inner loop follows through /Next.
    // For A with child A1, followed by B, flat becomes A, B, A1, kids[0] holds 0 and 1, and
    // kids[1] holds 2.
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        pdf_obj* node = f.node;
        // The item limit counts across the whole outline, not per level.
        while (node && items < limits.max_items) {
            int num = 0;
            detail::guarded(ctx, [&] {
                num = pdf_to_num(ctx, node);
                // outline_link has already resolved the reference, so the number normally has to
                // come from the object that contains the dictionary.
                if (num == 0) num = pdf_obj_parent_num(ctx, node);
            });
            if (num > 0) {
                // Leaves only this chain of siblings; chains waiting on the stack are still
                // walked.
                if (num >= xref_len || seen[num]) break;  // cycle
                seen[num] = 1;
            }
            ++items;
            OutlineItem item;
            item.title = outline_title_raw(ctx, node);
            item.level = f.level;
            RawTarget t;
            resolve_target(ctx, doc, node, &t);
            item.page = (t.page >= 0 && t.page < impl_->page_count) ? t.page : -1;
            item.uri = t.uri;
            if (item.page >= 0 && std::isfinite(t.x) && std::isfinite(t.y)) {
                item.has_point = true;
                item.point = {t.x, t.y};
            }
            int count = 0;
            if (!detail::guarded(ctx, [&] { count = pdf_to_int(ctx, pdf_dict_get(ctx, node, PDF_NAME(Count))); }))
                count = 0;
            // A positive /Count marks an item shown expanded. A negative count means collapsed,
            // and a missing one reads as 0, so both leave open false.
            item.open = count > 0;
            flat.push_back(std::move(item));
            kids.emplace_back();
            // flat.size() is taken after the push, so it is the item's flat index plus one, which
            // is exactly its slot in kids.
            int self = static_cast<int>(flat.size());  // its kids index
            kids[static_cast<std::size_t>(f.parent)].push_back(self - 1);
            pdf_obj* child = outline_link(ctx, node, "First");
            // Levels start at 0, so a max_depth of 1 keeps just the top level. The top level
            // itself is not tested against the limit.
            if (child && f.level + 1 < limits.max_depth) stack.push_back({child, f.level + 1, self});
            node = outline_link(ctx, node, "Next");
        }
    }
    // Assemble: depth is bounded by max_depth.
    std::function<void(int, std::vector<OutlineItem>&)> build = [&](int k, std::vector<OutlineItem>& out) {
        for (int i : kids[static_cast<std::size_t>(k)]) {
            // Each flat index stands in exactly one kids list, so each item is moved out once. The
            // recursion fills the children of out.back() and does not grow out itself, so that
            // reference stays valid until it returns.
            out.push_back(std::move(flat[static_cast<std::size_t>(i)]));
            build(i + 1, out.back().children);
        }
    };
    build(0, roots);
    return roots;
}

// With outline_first_child and outline_next, this lets a caller walk the outline without building
// the tree; 0 means there is no such item. The handles are borrowed object pointers, so they must
// come from this document and must not be used after it is closed.
OutlineNode Document::outline_first() const {
    if (!impl_) return 0;
    fz_context* ctx = impl_->ctx;
    pdf_obj* outlines = nullptr;
    if (!detail::guarded(ctx, [&] { outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, impl_->doc), "Root/Outlines"); }))
        outlines = nullptr;
    if (!outlines) return 0;
    return reinterpret_cast<OutlineNode>(outline_link(impl_->ctx, outlines, "First"));
}

OutlineNode Document::outline_first_child(OutlineNode node) const {
    if (!impl_ || !node) return 0;
    return reinterpret_cast<OutlineNode>(outline_link(impl_->ctx, reinterpret_cast<pdf_obj*>(node), "First"));
}

OutlineNode Document::outline_next(OutlineNode node) const {
    if (!impl_ || !node) return 0;
    // Comparing handles works because outline_link resolves references to the item itself. Cycles
    // through several items are left to the caller, who can detect them by the same comparison.
    pdf_obj* next = outline_link(impl_->ctx, reinterpret_cast<pdf_obj*>(node), "Next");
    // A node whose /Next is itself would loop a caller that does not track visits.
    if (next == reinterpret_cast<pdf_obj*>(node)) return 0;
    return reinterpret_cast<OutlineNode>(next);
}

std::string Document::outline_title(OutlineNode node) const {
    if (!impl_ || !node) return {};
    return outline_title_raw(impl_->ctx, reinterpret_cast<pdf_obj*>(node));
}

int Document::outline_page(OutlineNode node) const {
    if (!impl_ || !node) return -1;
    RawTarget t;
    resolve_target(impl_->ctx, impl_->doc, reinterpret_cast<pdf_obj*>(node), &t);
    // The same range check as in outlines(), so both ways of reading the outline agree on which
    // targets count as pages.
    return (t.page >= 0 && t.page < impl_->page_count) ? t.page : -1;
}

bool Document::save(const std::string& path, std::string* error) const {
    if (!impl_) return false;
    fz_context* ctx = impl_->ctx;
    detail::EngineError err;
    bool ok = detail::guarded(
        ctx,
        [&] {
            pdf_write_options opts = pdf_default_write_options;
            pdf_save_document(ctx, impl_->doc, path.c_str(), &opts);
        },
        &err);
    if (!ok && error) *error = err.message;
    // Removes what a failed save may have left half written. This also deletes a file that already
    // stood at that path, so callers should not save over something they need to keep on failure.
    if (!ok) std::remove(path.c_str());
    return ok;
}

// ------------------------------- pages -------------------------------------------------------
namespace {

// Plain values only, so load_page_raw can fill it inside a guarded block. After success the page
// pointer is an owned reference that the receiver has to drop.
struct RawPageFacts {
    pdf_page* page = nullptr;
    int object_number = 0;
    fz_matrix ctm = fz_identity;
    fz_rect bounds = fz_empty_rect;
    int rotate = 0;
    fz_rect media = fz_empty_rect, crop = fz_empty_rect;
    int has_media = 0, has_crop = 0;
};

// A Type0 font whose descendant has no /FontDescriptor is refused by the parser, which then
// reads the text with a one-byte "last resort" font: the text comes out wrong or not at all.
// Such descendants get a plain descriptor (no font program), so the font loads with a
// substitute face chosen by its /CIDSystemInfo, as other readers do. Walks the page's resources
// and those of its forms (bounded, each dictionary once). Engine calls only.
void add_missing_cid_descriptors(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj) {
    const int kMax = 64;
    pdf_obj* stack[kMax];
    int seen[256];
    int nseen = 0, sp = 0, visits = 0;
    guarded(ctx, [&] {
        pdf_obj* res = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
        if (pdf_is_dict(ctx, res)) stack[sp++] = res;
        while (sp > 0 && visits++ < 1000) {
            res = stack[--sp];
            int num = pdf_to_num(ctx, res);
            if (num > 0) {
                bool again = false;
                for (int i = 0; i < nseen; ++i) again = again || seen[i] == num;
                if (again) continue;
                // Once 256 numbers are stored, further dictionaries are still processed but no
                // longer remembered; the visit cap then ends any cycle.
                if (nseen < 256) seen[nseen++] = num;
            }
            pdf_obj* fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
            for (int i = 0, n = pdf_dict_len(ctx, fonts); i < n; ++i) {
                pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
                if (!pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0))) continue;
                pdf_obj* desc = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
                // Descendants that already have a descriptor are left alone, so loading the same
                // page again adds nothing.
                if (!pdf_is_dict(ctx, desc) || pdf_dict_get(ctx, desc, PDF_NAME(FontDescriptor))) continue;
                // This changes the open document in memory, not just this page's view of it. The
                // returned dictionary is borrowed from desc and must not be dropped.
                pdf_obj* fd = pdf_dict_put_dict(ctx, desc, PDF_NAME(FontDescriptor), 10);
                pdf_dict_put(ctx, fd, PDF_NAME(Type), PDF_NAME(FontDescriptor));
                pdf_obj* name = pdf_dict_get(ctx, desc, PDF_NAME(BaseFont));
                if (!pdf_is_name(ctx, name)) name = pdf_dict_get(ctx, font, PDF_NAME(BaseFont));
                if (pdf_is_name(ctx, name)) pdf_dict_put(ctx, fd, PDF_NAME(FontName), name);
                pdf_dict_put_int(ctx, fd, PDF_NAME(Flags), 4);
                // The box's vertical extent repeats the Ascent and Descent values below, 880 and
                // -120, so these should be changed together.
                pdf_dict_put_rect(ctx, fd, PDF_NAME(FontBBox), fz_make_rect(0, -120, 1000, 880));
                pdf_dict_put_int(ctx, fd, PDF_NAME(ItalicAngle), 0);
                pdf_dict_put_int(ctx, fd, PDF_NAME(Ascent), 880);
                pdf_dict_put_int(ctx, fd, PDF_NAME(Descent), -120);
                pdf_dict_put_int(ctx, fd, PDF_NAME(CapHeight), 700);
                pdf_dict_put_int(ctx, fd, PDF_NAME(StemV), 80);
            }
            pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
            for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n && sp < kMax; ++i) {
                pdf_obj* x = pdf_dict_get_val(ctx, xobjects, i);
                if (!pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Form))) continue;
                pdf_obj* xres = pdf_dict_get(ctx, x, PDF_NAME(Resources));
                // A form that uses the same resource dictionary as its parent is not queued again.
                if (pdf_is_dict(ctx, xres) && xres != res) stack[sp++] = xres;
            }
        }
    });
    (void)doc;
}

// Returns 1 with an owned page in f->page, or 0 with f->page null and the error text in message.
// The work is split into two guards so that box repair runs between loading the page and measuring
// it.
int load_page_raw(const detail::DocumentImpl& impl, int index, RawPageFacts* f, char* message, std::size_t msize) {
    fz_context* ctx = impl.ctx;
    pdf_document* doc = impl.doc;
    pdf_page* page = nullptr;
    EngineError err;
    bool ok = guarded(
        ctx,
        [&] {
            page = pdf_load_page(ctx, doc, index);
            // A page object that is not a dictionary (damaged) is no page to read.
            if (!pdf_is_dict(ctx, page->obj)) fz_throw(ctx, FZ_ERROR_GENERIC, "the page object cannot be read");
            add_missing_cid_descriptors(ctx, doc, page->obj);
        },
        &err);
    // Boxes that cannot frame the page are replaced before anything measures it.
    if (ok) detail::repair_page_boxes(ctx, impl, page, index);
    if (ok)
        ok = guarded(
            ctx,
            [&] {
                f->object_number = pdf_to_num(ctx, page->obj);
                fz_rect mb;
                pdf_page_transform(ctx, page, &mb, &f->ctm);
                f->bounds = pdf_bound_page(ctx, page);
                // These entries can be set on a parent node of the page tree, so they are looked
                // up through the parents as well as on the page itself.
                pdf_obj* m = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(MediaBox));
                pdf_obj* c = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(CropBox));
                f->has_media = pdf_is_array(ctx, m);
                f->has_crop = pdf_is_array(ctx, c);
                // Without a MediaBox the page is taken as US Letter, 612 by 792 points.
                f->media = f->has_media ? pdf_to_rect(ctx, m) : fz_make_rect(0, 0, 612, 792);
                // The crop box is clipped to the media box: a crop of -10 -10 600 800 on a 612 by
                // 792 page becomes 0 0 600 792. Without a CropBox it equals the media box.
                f->crop = f->has_crop ? fz_intersect_rect(pdf_to_rect(ctx, c), f->media) : f->media;
                f->rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
            },
            &err);
    if (!ok) {
        std::snprintf(message, msize, "%s", err.message);
        // Covers an error in either guard: page was set outside the lambda, so a page loaded
        // before the error is still released.
        if (page) fz_drop_page(ctx, &page->super);
        page = nullptr;
    }
    f->page = page;
    return ok ? 1 : 0;
}

}  // namespace

void Document::set_content_limits(ContentLimits limits) const {
    if (!impl_) return;
    // The limits are stored in the shared DocumentImpl, so they apply to every page and handle of
    // this document. Each call replaces both values.
    impl_->cancel_poll = std::move(limits.cancel_poll);
    impl_->work_budget = limits.work_budget;
}

Page Document::load_page(int page_index, std::string* error) const {
    Page result;
    if (!impl_ || page_index < 0 || page_index >= impl_->page_count) {
        if (error) *error = "page index out of range";
        return result;
    }
    RawPageFacts f;
    char message[512] = {0};
    if (!load_page_raw(*impl_, page_index, &f, message, sizeof message)) {
        if (error) *error = message;
        detail::engine_log(EngineLogLevel::Debug,
                           "load page " + std::to_string(page_index + 1) + " failed: " + message);
        return result;
    }
    // From here PageImpl owns the engine page and drops it in its destructor. Its copy of impl_
    // keeps the document open while the page is in use.
    auto p = std::make_shared<PageImpl>();
    p->doc = impl_;
    p->page = f.page;
    p->index = page_index;
    p->object_number = f.object_number;
    p->page_ctm = f.ctm;
    PageGeometry& g = p->geometry;
    // The bounds already include the rotation, so a 612 by 792 page with /Rotate 90 reports 792 by
    // 612, while the media and crop boxes stay in unrotated user space.
    g.width = f.bounds.x1 - f.bounds.x0;
    g.height = f.bounds.y1 - f.bounds.y0;
    // Brings any angle to 0, 90, 180 or 270: -90 becomes 270, 450 becomes 90, and 100 is rounded
    // down to 90. The correction for negatives is needed because % keeps the sign in C++.
    int rot = f.rotate % 360;
    if (rot < 0) rot += 360;
    g.rotation = (rot / 90) * 90;
    g.media_box = detail::to_rect(f.media);
    g.crop_box = detail::to_rect(f.crop);
    g.has_media_box = f.has_media != 0;
    g.has_crop_box = f.has_crop != 0;
    g.user_to_page = detail::to_matrix(f.ctm);
    // The second matrix maps y to height - y, so y runs the opposite way from user_to_page. With a
    // height of 792, 0 becomes 792 and 792 becomes 0.
    g.user_to_display = g.user_to_page.then(Matrix{1, 0, 0, -1, 0, g.height});
    g.page_to_user = g.user_to_page.inverted();
    result.impl_ = std::move(p);
    return result;
}

// ------------------------------- ObjRef ------------------------------------------------------
namespace {
pdf_obj* O(void* p) { return static_cast<pdf_obj*>(p); }
}  // namespace

// Each accessor runs its engine call guarded; an engine error gives the neutral value.
bool ObjRef::is_null() const {
    if (!obj_ || !doc_) return true;
    fz_context* ctx = doc_->ctx;
    // Starts as null, so a failed call cannot look like a real value. The test follows references,
    // so one that points to a missing object is null too.
    int r = 1;
    if (!guarded(ctx, [&] { r = pdf_is_null(ctx, O(obj_)); })) return true;
    return r != 0;
}

ObjKind ObjRef::kind() const {
    if (!obj_ || !doc_) return ObjKind::Null;
    fz_context* ctx = doc_->ctx;
    ObjKind k = ObjKind::Null;
    if (!guarded(ctx, [&] {
            pdf_obj* o = O(obj_);
            // Streams are tested first, because a stream object also passes the dictionary test
            // and would be reported as Dict.
            if (pdf_is_stream(ctx, o))
                k = ObjKind::Stream;
            else if (pdf_is_dict(ctx, o))
                k = ObjKind::Dict;
            else if (pdf_is_array(ctx, o))
                k = ObjKind::Array;
            else if (pdf_is_name(ctx, o))
                k = ObjKind::Name;
            else if (pdf_is_string(ctx, o))
                k = ObjKind::String;
            else if (pdf_is_int(ctx, o))
                k = ObjKind::Int;
            else if (pdf_is_real(ctx, o))
                k = ObjKind::Real;
            else if (pdf_is_bool(ctx, o))
                k = ObjKind::Bool;
        }))
        return ObjKind::Null;
    return k;
}

// at() and get() do not resolve what they return, so an entry stored as a reference still reports
// its number here. Direct objects give 0.
int ObjRef::object_number() const { return obj_ && doc_ ? pdf_to_num(doc_->ctx, O(obj_)) : 0; }
bool ObjRef::is_indirect() const { return obj_ && doc_ && pdf_is_indirect(doc_->ctx, O(obj_)); }

bool ObjRef::as_bool() const {
    if (!obj_ || !doc_) return false;
    fz_context* ctx = doc_->ctx;
    int v = 0;
    if (!guarded(ctx, [&] { v = pdf_to_bool(ctx, O(obj_)); })) return false;
    return v != 0;
}

long long ObjRef::as_int() const {
    if (!obj_ || !doc_) return 0;
    fz_context* ctx = doc_->ctx;
    int64_t v = 0;
    if (!guarded(ctx, [&] { v = pdf_to_int64(ctx, O(obj_)); })) return 0;
    return v;
}

double ObjRef::as_real() const {
    if (!obj_ || !doc_) return 0;
    fz_context* ctx = doc_->ctx;
    // The engine delivers a float, so the double has only single precision: 0.1 comes back as
    // about 0.10000000149.
    float v = 0;
    if (!guarded(ctx, [&] { v = pdf_to_real(ctx, O(obj_)); })) return 0;
    return v;
}

std::string ObjRef::as_name() const {
    if (!obj_ || !doc_) return {};
    fz_context* ctx = doc_->ctx;
    const char* s = nullptr;
    if (!guarded(ctx, [&] { s = pdf_to_name(ctx, O(obj_)); })) return {};
    return s ? s : "";
}

// Returns the raw bytes of the string. The length comes from the engine, so zero bytes inside are
// kept; as_text() gives the same string decoded to UTF-8.
std::string ObjRef::as_string() const {
    if (!obj_ || !doc_) return {};
    fz_context* ctx = doc_->ctx;
    const char* s = nullptr;
    size_t len = 0;
    if (!guarded(ctx, [&] { s = pdf_to_string(ctx, O(obj_), &len); })) return {};
    return s ? std::string(s, len) : std::string();
}

std::string ObjRef::as_text() const {
    if (!obj_ || !doc_) return {};
    fz_context* ctx = doc_->ctx;
    const char* s = nullptr;
    if (!guarded(ctx, [&] { s = pdf_to_text_string(ctx, O(obj_)); })) return {};
    return s ? s : "";
}

int ObjRef::array_length() const {
    if (!obj_ || !doc_) return 0;
    fz_context* ctx = doc_->ctx;
    int n = 0;
    if (!guarded(ctx, [&] { n = pdf_array_len(ctx, O(obj_)); })) return 0;
    return n;
}

ObjRef ObjRef::at(int index) const {
    if (!obj_ || !doc_) return {};
    fz_context* ctx = doc_->ctx;
    pdf_obj* r = nullptr;
    // An index outside the array gives null rather than an error, so callers can probe without
    // checking array_length() first.
    if (!guarded(ctx, [&] { r = pdf_array_get(ctx, O(obj_), index); })) return {};
    return detail::make_objref(doc_, r);
}

ObjRef ObjRef::get(const std::string& key) const {
    if (!obj_ || !doc_) return {};
    fz_context* ctx = doc_->ctx;
    pdf_obj* r = nullptr;
    const char* k = key.c_str();
    if (!guarded(ctx, [&] { r = pdf_dict_gets(ctx, O(obj_), k); })) return {};
    return detail::make_objref(doc_, r);
}

std::vector<std::uint8_t> ObjRef::stream_bytes() const {
    std::vector<std::uint8_t> out;
    if (!obj_ || !doc_) return out;
    fz_context* ctx = doc_->ctx;
    fz_buffer* buf = nullptr;
    if (!guarded(ctx, [&] {
            // pdf_load_stream applies the stream's filters, so the result is the decoded data.
            // Objects that are not streams give an empty vector.
            if (pdf_is_stream(ctx, O(obj_))) buf = pdf_load_stream(ctx, O(obj_));
        }))
        buf = nullptr;
    if (buf) {
        unsigned char* data = nullptr;
        // data points into the buffer, so the bytes must be copied before the buffer is dropped.
        size_t len = fz_buffer_storage(ctx, buf, &data);
        try {
            out.assign(data, data + len);
        } catch (...) {
            out.clear();
        }
        fz_drop_buffer(ctx, buf);
    }
    return out;
}

}  // namespace quarnel::engine
