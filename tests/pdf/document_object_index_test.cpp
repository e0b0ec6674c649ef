// Source object index, content and file fingerprints.

#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "document_test_support.h"
#include "pdf/pdf_manager.h"
#include "pdf/pdf_page_object_index.h"

namespace {

namespace eng = quarnel::engine;
using quarnel::base::Fnv1a64;
using quarnel::base::PdfPageObjectIndex;
using quarnel::base::PdfSourceFileFingerprint;
using quarnel::base::PdfSourceObjectType;
using namespace document_test;

// Each byte becomes two lowercase digits, high nibble first, so 0xe3 gives "e3" and a 32-byte
// digest gives 64 characters that compare directly with the literals below.
std::string hex(const std::array<std::uint8_t, 32>& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// Rewrites one file for each case and fingerprints it, then compares the result with a literal
// digest, with the engine's own digest and with a second reading of the same file.
TEST(PdfSourceFingerprint, FileDigestAndEquality) {
    TempDir dir;
    struct Case {
        std::string content, sha;
    };
    // The lengths exercise the padding of SHA-256. The 56-byte text no longer leaves room for the
    // end marker and the 8-byte length in its 64-byte block (56 + 1 + 8 = 65), so a second block
    // is needed. The last case spans three full chunks of 65536 bytes and a short one of 3392.
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(200000, 'a'), ""},  // several 64 KiB chunks
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("f.bin");
        { std::ofstream(path, std::ios::binary) << c.content; }
        // The output stream above was a temporary, destroyed at the end of its own statement. The
        // bytes are therefore flushed and the file is closed before it is read here. Opening it
        // for output also truncated what the previous case had left.
        const PdfSourceFileFingerprint fp = quarnel::base::make_pdf_source_file_fingerprint(path);
        ASSERT_TRUE(fp.valid);
        EXPECT_EQ(fp.byte_count, c.content.size());
        // The long case carries no literal digest and relies on the comparison with eng::sha256
        // below.
        if (!c.sha.empty()) {
            EXPECT_EQ(hex(fp.sha256), c.sha);
        }
        // The streaming digest agrees with the engine's one-shot digest.
        EXPECT_EQ(fp.sha256, eng::sha256(c.content.data(), c.content.size()));
        EXPECT_TRUE(fp == quarnel::base::make_pdf_source_file_fingerprint(path));
    }
    // Both texts are 13 bytes long, so byte_count cannot tell the files apart and the inequality
    // has to come from the digest.
    const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
    { std::ofstream(a, std::ios::binary) << "same length A"; }
    { std::ofstream(b, std::ios::binary) << "same length B"; }
    EXPECT_FALSE(quarnel::base::make_pdf_source_file_fingerprint(a) ==
                 quarnel::base::make_pdf_source_file_fingerprint(b));
    // A file that cannot be opened is reported through the valid flag and a zero byte count, so
    // callers have to test valid before they use the digest.
    const auto missing = quarnel::base::make_pdf_source_file_fingerprint(dir.file("missing"));
    EXPECT_FALSE(missing.valid);
    EXPECT_EQ(missing.byte_count, 0u);
    EXPECT_FALSE(missing == missing);  // an invalid fingerprint equals nothing
}

// Pins the hash to the published FNV-1a values and fixes how wider types are fed into it.
// Fingerprints built on a different byte order or starting value would no longer compare equal.
TEST(PdfSourceFingerprint, Fnv1aConvention) {
    Fnv1a64 empty;
    // With no input the value is the 64-bit offset basis itself.
    EXPECT_EQ(empty.value(), 0xcbf29ce484222325ull);
    Fnv1a64 a;
    a.u8('a');
    EXPECT_EQ(a.value(), 0xaf63dc4c8601ec8cull);
    Fnv1a64 word, bytes;
    // FNV-1a depends on the order of its input, so equality with the four bytes proves that u32
    // feeds 0x61 first and 0x64 last.
    word.u32(0x64636261u);  // little-endian "abcd"
    bytes.bytes("abcd", 4);
    EXPECT_EQ(word.value(), bytes.value());
    Fnv1a64 pos, neg;
    pos.f32(0.0f);
    neg.f32(-0.0f);
    // The two zeros compare equal as floats but hash differently, so f32 keeps the sign. Code that
    // wants them to match has to normalise the value before hashing.
    EXPECT_NE(pos.value(), neg.value());
}

// ---- synthetic object lists ----
eng::PageGeometry page_geometry() {
    // A page of 200 by 100 whose page space has y pointing down, while user space has y pointing
    // up.
    eng::PageGeometry g;
    g.width = 200;
    g.height = 100;
    // Maps (x, y) to (x, 100 - y): a user point at y = 10 lands at page y = 90. The flip is its
    // own inverse, which is why page_to_user below holds the same six numbers.
    g.user_to_page = {1, 0, 0, -1, 0, 100};
    g.user_to_display = {1, 0, 0, 1, 0, 0};
    g.page_to_user = {1, 0, 0, -1, 0, 100};
    return g;
}

// Builds one object by hand, in the form the engine would list it. The path holds the position at
// each level from the page down, so its length is the nesting depth, and parent 0 means the object
// lies directly on the page.
eng::PageObject make(std::uint32_t id, std::uint32_t parent, std::vector<std::uint32_t> path, eng::ObjectKind kind) {
    eng::PageObject o;
    o.source_id = id;
    o.parent_id = parent;
    o.index_path = std::move(path);
    o.kind = kind;
    // The id spreads the boxes along x: id 3 covers 30 to 35 and id 4 covers 40 to 45, so objects
    // with different ids do not overlap.
    o.box = {10.0 * id, 10, 10.0 * id + 5, 20};
    o.filled = kind == eng::ObjectKind::Path;
    o.fill = {0, 0, 0, 1, true};
    return o;
}

// Page objects T (text), F (form with paths P1, P2), I (image).
eng::PageObjects text_form_image() {
    // The list is flat and in tree order, with a form directly before its contents. Ids run from
    // 1, so the object at position k has id k + 1; several tests rely on this when they pick
    // objects by position.
    eng::PageObjects list;
    // The index refuses a list without this flag, so every hand-made list that should be accepted
    // has to set it.
    list.complete = true;
    list.objects.push_back(make(1, 0, {0}, eng::ObjectKind::Text));
    list.objects.back().char_count = 3;
    list.objects.push_back(make(2, 0, {1}, eng::ObjectKind::Form));
    // This number comes back as form_stream_object_number in the record, and RefusedObjectLists
    // reuses it to make a form contain itself.
    list.objects.back().form_object_number = 12;
    list.objects.push_back(make(3, 2, {1, 0}, eng::ObjectKind::Path));
    list.objects.push_back(make(4, 2, {1, 1}, eng::ObjectKind::Path));
    list.objects.push_back(make(5, 0, {2}, eng::ObjectKind::Image));
    list.objects.back().image_width = 4;
    list.objects.back().image_height = 4;
    return list;
}

TEST(PdfPageObjectIndex, TreeIdsPathsAndPaintOrders) {
    // The list has to stay alive and unmoved while the test looks objects up by address, because
    // the lookup goes by the address of an object and not by its contents.
    const eng::PageObjects list = text_form_image();
    PdfPageObjectIndex index(list, page_geometry(), 7, {});
    ASSERT_TRUE(index.valid());
    ASSERT_EQ(index.records().size(), 5u);
    const std::vector<std::uint32_t> parents = {0, 0, 2, 2, 0};
    const std::vector<std::vector<std::uint32_t>> paths = {{0}, {1}, {1, 0}, {1, 1}, {2}};
    // Only objects that paint get a number, counted in list order across form boundaries. The form
    // itself has -1; its two paths take 1 and 2, and the image after it continues with 3.
    const std::vector<int> orders = {0, -1, 1, 2, 3};
    for (std::size_t k = 0; k < 5; ++k) {
        const auto& r = index.records()[k];
        EXPECT_EQ(r.source_id, k + 1);
        EXPECT_EQ(r.parent_source_id, parents[k]);
        EXPECT_EQ(r.index_path, paths[k]);
        EXPECT_EQ(r.paint_order, orders[k]);
    }
    // A form is described by the range of its contents instead: the first and last numbers given
    // to anything inside it, here 1 and 2.
    EXPECT_EQ(index.records()[1].first_paint_order, 1);
    EXPECT_EQ(index.records()[1].last_paint_order, 2);
    EXPECT_EQ(index.records()[1].form_stream_object_number, 12u);
    EXPECT_EQ(index.page_object_number(), 7u);
    EXPECT_NE(index.page_fingerprint(), 0u);

    // Id 0 stands for no object and the ids end at 5, so both neighbours of the valid range give
    // null instead of a record.
    EXPECT_EQ(index.find_record(0), nullptr);
    EXPECT_EQ(index.find_record(6), nullptr);
    EXPECT_EQ(index.find_source_id(&list.objects[3]), 4u);
    eng::PageObject stranger;
    // An object that is not an element of the indexed list has no id, and 0 is the answer for
    // that.
    EXPECT_EQ(index.find_source_id(&stranger), 0u);
    // After this call lookups by address and by id both answer 0. Anything that needs them, such
    // as matching live objects to records, has to run before it.
    index.release_live_object_lookup();
    EXPECT_EQ(index.find_source_id(&list.objects[3]), 0u);
    EXPECT_EQ(index.find_source_id(std::uint32_t{4}), 0u);
    EXPECT_EQ(index.records().size(), 5u);  // records outlive the lookup
}

TEST(PdfPageObjectIndex, EmptyFormsAndEmptyPage) {
    eng::PageObjects list;
    list.complete = true;
    list.objects.push_back(make(1, 0, {0}, eng::ObjectKind::Form));  // a form without contents
    list.objects.push_back(make(2, 0, {1}, eng::ObjectKind::Path));
    PdfPageObjectIndex index(list, page_geometry(), 3, {});
    ASSERT_TRUE(index.valid());
    // With nothing inside there is no range, so both ends stay at -1. The empty form uses up no
    // number either, and the path after it starts at 0.
    EXPECT_EQ(index.records()[0].first_paint_order, -1);
    EXPECT_EQ(index.records()[0].last_paint_order, -1);
    EXPECT_EQ(index.records()[1].paint_order, 0);

    // A page without objects is a valid result, not a failure. Its fingerprint is still nonzero,
    // which keeps 0 free as the mark of a refused index.
    eng::PageObjects none;
    none.complete = true;
    PdfPageObjectIndex empty(none, page_geometry(), 3, {});
    EXPECT_TRUE(empty.valid());
    EXPECT_TRUE(empty.records().empty());
    EXPECT_NE(empty.page_fingerprint(), 0u);
}

// Breaks a single property of a good list in each case. The index has to reject the whole list
// instead of keeping the part that still makes sense.
TEST(PdfPageObjectIndex, RefusedObjectLists) {
    struct Case {
        const char* name;
        std::function<void(eng::PageObjects&)> damage;
    };
    const std::vector<Case> cases = {
        {"content not read completely", [](eng::PageObjects& l) { l.complete = false; }},
        {"a level skipped",
         [](eng::PageObjects& l) {
             // The parent sits at {1}, so its children need paths of two entries; three entries
             // would require a form at {1, 0}, where there is none.
             l.objects[2].index_path = {1, 0, 0};
         }},
        {"path not under its parent",
         [](eng::PageObjects& l) {
             // The depth is right, but the prefix {0} names the text object, while the parent id
             // still says 2, the form at {1}. The next case is the reverse: the path is right and
             // the id is wrong.
             l.objects[3].index_path = {0, 1};
         }},
        {"engine parent disagrees", [](eng::PageObjects& l) { l.objects[3].parent_id = 1; }},
        {"empty path", [](eng::PageObjects& l) { l.objects[4].index_path.clear(); }},
        {"form drawn inside itself",
         [](eng::PageObjects& l) {
             // The third child of the form. It goes in front of the image so that the tree order
             // holds: {1, 2} follows {1, 1} and precedes {2}. That leaves the repeated form number
             // as the fault under test.
             eng::PageObject inner = make(6, 2, {1, 2}, eng::ObjectKind::Form);
             inner.form_object_number = 12;  // the same form as its parent
             l.objects.insert(l.objects.begin() + 4, inner);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case, so that the damage does not add up from one case to the
        // next.
        eng::PageObjects list = text_form_image();
        c.damage(list);
        PdfPageObjectIndex index(list, page_geometry(), 7, {});
        // Refusal resets the whole index: even the page number 7 handed to the constructor reads
        // back as 0, and an object of the list can no longer be looked up.
        EXPECT_FALSE(index.valid());
        EXPECT_TRUE(index.records().empty());
        EXPECT_EQ(index.page_fingerprint(), 0u);
        EXPECT_EQ(index.page_object_number(), 0u);
        EXPECT_EQ(index.find_source_id(&list.objects[0]), 0u);
    }
}

TEST(PdfPageObjectIndex, VisibleTextFlagReachesEveryEnclosingForm) {
    struct Case {
        int mode;
        float fill_alpha, stroke_alpha;
        bool visible;
    };
    // The render mode decides which alpha counts. Mode 0 fills, so a fill alpha of 0 hides the
    // text whatever the stroke alpha is; mode 1 strokes and looks at the stroke alpha alone; in
    // mode 2 either one is enough. Modes 3 and 7 paint nothing. Mode 4 fills and clips, and its
    // 1e-7 counts as transparent, so the limit lies above exact zero.
    const std::vector<Case> cases = {
        {0, 1, 1, true}, {3, 1, 1, false}, {7, 1, 1, false},   {0, 0, 1, false},
        {1, 0, 1, true}, {1, 1, 0, false}, {2, 0, 0.5f, true}, {4, 1e-7f, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        eng::PageObjects list;
        list.complete = true;
        list.objects.push_back(make(1, 0, {0}, eng::ObjectKind::Form));
        // The two nested forms need different numbers, because a form holding its own number again
        // would make the index refuse the list.
        list.objects.back().form_object_number = 20;
        list.objects.push_back(make(2, 1, {0, 0}, eng::ObjectKind::Form));
        list.objects.back().form_object_number = 21;
        eng::PageObject text = make(3, 2, {0, 0, 0}, eng::ObjectKind::Text);
        text.render_mode = c.mode;
        text.fill_alpha = c.fill_alpha;
        text.stroke_alpha = c.stroke_alpha;
        text.char_count = 2;
        list.objects.push_back(text);
        list.objects.push_back(make(4, 0, {1}, eng::ObjectKind::Form));  // a sibling form stays clear
        PdfPageObjectIndex index(list, page_geometry(), 1, {});
        ASSERT_TRUE(index.valid());
        // Text at the third level marks itself and both forms around it, so a caller can skip a
        // form without text by looking at the form's record alone.
        for (std::uint32_t id : {1u, 2u, 3u}) {
            EXPECT_EQ(PdfPageObjectIndex::has_flag(*index.find_record(id), quarnel::base::kVisibleText), c.visible)
                << id;
        }
        EXPECT_FALSE(PdfPageObjectIndex::has_flag(*index.find_record(4), quarnel::base::kVisibleText));
    }
}

TEST(PdfPageObjectIndex, RecordBoxesAndFlags) {
    eng::PageObjects list;
    list.complete = true;
    eng::PageObject empty_rect = make(1, 0, {0}, eng::ObjectKind::Path);
    // No width, as x runs from 5 to 5. A box without area on one axis counts as empty although it
    // is 4 high.
    empty_rect.box = {5, 5, 5, 9};
    eng::PageObject clipped_away = make(2, 0, {1}, eng::ObjectKind::Path);
    clipped_away.box = {0, 0, 10, 10};
    clipped_away.has_clip = true;
    // The clip starts at 20 and the object ends at 10, so nothing is left and the record holds the
    // default box.
    clipped_away.clip_box = {20, 20, 30, 30};
    eng::PageObject clipped = make(3, 0, {2}, eng::ObjectKind::Path);
    clipped.box = {0, 0, 10, 10};
    clipped.has_clip = true;
    clipped.text_clip = true;
    // The record box is the overlap of object and clip: the larger of the starts, 5 and 2, and the
    // smaller of the ends, 10 and 8, which gives {5, 2, 10, 8}.
    clipped.clip_box = {5, 2, 30, 8};
    eng::PageObject styled = make(4, 0, {3}, eng::ObjectKind::Image);
    styled.soft_mask = true;
    styled.blend = eng::BlendMode::Multiply;
    styled.fill_pattern = true;
    // Half transparent paint still counts as visible; the path with alpha 0 further down does not.
    styled.fill_alpha = 0.5f;
    eng::PageObject overprint = make(5, 0, {4}, eng::ObjectKind::Image);
    overprint.image_width = overprint.image_height = 2;
    overprint.overprint_fill = true;
    overprint.image_colorspace = "DeviceCMYK";
    eng::PageObject group = make(6, 0, {5}, eng::ObjectKind::Form);
    // The group has no contents, so it gets its three group flags but not kVisiblePaint.
    group.group = group.isolated = group.knockout = true;
    eng::PageObject invisible = make(7, 0, {6}, eng::ObjectKind::Path);
    invisible.fill_alpha = 0;
    for (auto* o : {&empty_rect, &clipped_away, &clipped, &styled, &overprint, &group, &invisible}) {
        list.objects.push_back(*o);
    }
    PdfPageObjectIndex index(list, page_geometry(), 1, {});
    ASSERT_TRUE(index.valid());
    using quarnel::base::PdfSourceObjectBBox;
    EXPECT_TRUE(index.find_record(1)->bbox.is_empty());
    EXPECT_EQ(index.find_record(2)->bbox, PdfSourceObjectBBox{});
    EXPECT_EQ(index.find_record(3)->bbox, (PdfSourceObjectBBox{5, 2, 10, 8}));
    using namespace quarnel::base;
    // The flags are compared as a whole word, so a bit too many fails the test just like a missing
    // one. A new flag that applies to one of these objects has to be added here.
    EXPECT_EQ(index.find_record(3)->flags, kClipped | kTextClip | kVisiblePaint);
    EXPECT_EQ(index.find_record(4)->flags, kSoftMask | kNonNormalBlend | kPatternPaint | kVisiblePaint);
    EXPECT_EQ(index.find_record(5)->flags, kOverprint | kVisiblePaint);
    EXPECT_EQ(index.find_record(6)->flags, kTransparencyGroup | kIsolatedGroup | kKnockoutGroup);
    EXPECT_EQ(index.find_record(7)->flags, 0u);
    // A NaN box is not empty by the box test: users check finiteness themselves.
    EXPECT_FALSE((PdfSourceObjectBBox{NAN, 0, 1, 1}).is_empty());
}

// The content hash has to recognise the same drawing in another place, yet react to changes in
// what is drawn.
TEST(PdfPageObjectIndex, ContentHashFollowsContentNotPlacement) {
    const eng::PageGeometry g = page_geometry();
    eng::PageObject path = make(1, 0, {0}, eng::ObjectKind::Path);
    path.segments = {{eng::PathSegment::MoveTo, {0, 0}}, {eng::PathSegment::LineTo, {10, 0}}};
    // The same path inside a form placed elsewhere: holder space is the same.
    eng::PageObject moved = path;
    // The holder and the object get the same translation, so the object's matrix relative to its
    // holder does not change. That relation is what the hash may depend on.
    moved.holder_matrix = eng::Matrix::translate(50, 20);
    moved.matrix = moved.holder_matrix;
    // User space moves up by 20, and with y flipped that is 20 less in page space. The box {10,
    // 10, 15, 20} becomes {60, -10, 65, 0}.
    moved.box = eng::Rect{path.box.x0 + 50, path.box.y0 - 20, path.box.x1 + 50, path.box.y1 - 20};
    EXPECT_EQ(quarnel::base::make_fingerprint(path, g).content_hash,
              quarnel::base::make_fingerprint(moved, g).content_hash);

    struct Change {
        const char* name;
        std::function<void(eng::PageObject&)> apply;
    };
    // Each entry is applied alone to a copy of the base path, so a property left out of the hash
    // shows up under its own name.
    const std::vector<Change> changes = {
        {"point moved", [](eng::PageObject& o) { o.segments[1].p.x = 11; }},
        {"colour", [](eng::PageObject& o) { o.fill.r = 1; }},
        {"pattern", [](eng::PageObject& o) { o.fill_pattern = true; }},
        {"line width", [](eng::PageObject& o) { o.stroke_style.width = 2; }},
        {"clip added",
         [](eng::PageObject& o) {
             // The clip equals the object's box and cuts nothing off; its presence alone has to
             // change the hash.
             o.has_clip = true;
             o.clip_box = o.box;
         }},
        {"alpha", [](eng::PageObject& o) { o.fill_alpha = 0.5f; }},
        {"matrix", [](eng::PageObject& o) { o.matrix = eng::Matrix::scale(2, 2); }},
    };
    const auto base = quarnel::base::make_fingerprint(path, g);
    for (const auto& c : changes) {
        eng::PageObject changed = path;
        c.apply(changed);
        EXPECT_NE(quarnel::base::make_fingerprint(changed, g).content_hash, base.content_hash) << c.name;
    }
    // Colours count by their RGB value only; images by their stream, never their pixels.
    eng::PageObject image = make(2, 0, {0}, eng::ObjectKind::Image);
    image.image_width = image.image_height = 8;
    image.image_object_number = 30;
    eng::PageObject same_stream = image;
    eng::PageObject other_stream = image;
    // The sizes stay the same, so only the stream number can make the two fingerprints differ.
    other_stream.image_object_number = 31;
    EXPECT_EQ(quarnel::base::make_fingerprint(image, g), quarnel::base::make_fingerprint(same_stream, g));
    EXPECT_NE(quarnel::base::make_fingerprint(image, g), quarnel::base::make_fingerprint(other_stream, g));
}

// ---- real pages ----
std::string tfi_content(const char* path_colour) {
    // Text, form, rectangle and image, in this paint order. The colour is set after the form is
    // drawn, so among the filled shapes it reaches only the rectangle, and q and Q confine the
    // scaling matrix to the image.
    return std::string("BT /F1 12 Tf 20 700 Td (Hello) Tj ET /Fm1 Do ") + path_colour +
           " rg 300 300 50 50 re f q 40 0 0 40 400 400 cm /Im1 Do Q";
}

bool write_tfi(const std::string& path, const char* colour) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    // Two filled squares, which the index reports as two separate paths inside the form.
    const int form = b.add_form("1 0 0 rg 0 0 10 10 re f 0 0 1 rg 20 0 10 10 re f", {0, 0, 100, 100}, "");
    // Two by two pixels with three components need 12 bytes.
    const int image = b.add_image(2, 2, 3, std::vector<std::uint8_t>(12, 128));
    eng::PdfBuilder::PageSpec page;
    page.content = tfi_content(colour);
    // The resource names have to match the ones tfi_content uses, or the page would refer to a
    // font, form or image it cannot find.
    page.resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Fm1 " + std::to_string(form) +
                     " 0 R /Im1 " + std::to_string(image) + " 0 R >> >>";
    b.add_page(page);
    return b.write(path);
}

TEST(PdfPageObjectIndex, RealPageTwoCopiesMatch) {
    quarnel::base::PDFManager::init();
    TempDir dir;
    const std::string a = dir.file("a.pdf"), copy = dir.file("copy.pdf"), other = dir.file("other.pdf");
    ASSERT_TRUE(write_tfi(a, "0 1 0"));
    ASSERT_TRUE(write_tfi(copy, "0 1 0"));
    ASSERT_TRUE(write_tfi(other, "0 0.5 0"));
    const auto fp_a = quarnel::base::make_pdf_source_file_fingerprint(a);
    const auto fp_copy = quarnel::base::make_pdf_source_file_fingerprint(copy);
    // Two separate writes have to give identical bytes. A time stamp or random id in the output of
    // PdfBuilder would break this precondition.
    ASSERT_TRUE(fp_a == fp_copy);

    eng::Document da = eng::Document::open(a, ""), dc = eng::Document::open(copy, ""),
                  dother = eng::Document::open(other, "");
    ASSERT_TRUE(da && dc && dother);
    eng::Page pa = da.load_page(0), pc = dc.load_page(0), po = dother.load_page(0);
    PdfPageObjectIndex ia(pa, fp_a), ic(pc, fp_copy), io(po, quarnel::base::make_pdf_source_file_fingerprint(other));
    ASSERT_TRUE(ia.valid());
    // text, form, two paths in the form, path, image
    std::vector<PdfSourceObjectType> types;
    // The form is followed directly by its two paths, so the ids are 1 text, 2 form, 3 and 4 its
    // paths, 5 the coloured rectangle and 6 the image. The checks below use these numbers.
    for (const auto& r : ia.records()) types.push_back(r.type);
    const std::vector<PdfSourceObjectType> want = {PdfSourceObjectType::kText, PdfSourceObjectType::kForm,
                                                   PdfSourceObjectType::kPath, PdfSourceObjectType::kPath,
                                                   PdfSourceObjectType::kPath, PdfSourceObjectType::kImage};
    EXPECT_EQ(types, want);
    EXPECT_EQ(ia.find_record(2)->first_paint_order, 1);
    EXPECT_EQ(ia.find_record(2)->last_paint_order, 2);
    EXPECT_TRUE(PdfPageObjectIndex::has_flag(*ia.find_record(1), quarnel::base::kVisibleText));

    EXPECT_TRUE(ia.matches_page(ic));
    EXPECT_FALSE(ia.matches_page(io));  // a changed colour changes the page fingerprint
    // Records resolve in the other copy; the changed path does not resolve in the changed file.
    EXPECT_NE(ia.resolve_and_validate(pc.objects(), pc.geometry(), 5), nullptr);
    // Id 5 is the rectangle whose colour differs between the files, so the object found at its
    // place fails validation.
    EXPECT_EQ(ia.resolve_and_validate(po.objects(), po.geometry(), 5), nullptr);
    // Id 3 lies inside the form, which is the same in both files. Records are validated one by
    // one, so it resolves although the pages as a whole do not match.
    EXPECT_NE(ia.resolve_and_validate(po.objects(), po.geometry(), 3), nullptr);
    // Live objects of another page are unknown.
    EXPECT_EQ(ia.find_source_id(&pc.objects().objects[0]), 0u);
    // The fifth object of the page the index was built from; compare the line above, where an
    // equal object from the copy is unknown.
    EXPECT_EQ(ia.find_source_id(&pa.objects().objects[4]), 5u);
}

TEST(PdfPageObjectIndex, ManagerCreatesIndexAndAttachesTextOrder) {
    using quarnel::base::PDFManager;
    PDFManager::init();
    TempDir dir;
    const std::string path = dir.file("tfi.pdf");
    ASSERT_TRUE(write_tfi(path, "0 1 0"));
    // No document has been loaded at this point, so the result is a null pointer and not an
    // invalid index.
    EXPECT_EQ(PDFManager::create_page_object_index({}), nullptr);  // no page
    ASSERT_EQ(PDFManager::load_document(path, ""), 0);
    const eng::Page* page = PDFManager::load_page(0, true);
    ASSERT_NE(page, nullptr);
    auto index = PDFManager::create_page_object_index(quarnel::base::make_pdf_source_file_fingerprint(path));
    ASSERT_TRUE(index && index->valid());

    // char 0 from the text object, char 1 from a path (wrong kind), char 2 without a source.
    auto& sources = PDFManager::text_char_source_ids();
    // The list is indexed by Char::source_index and holds the ids 1, 3 and 0: the text, the first
    // path inside the form, and no source.
    sources = {page->objects().objects[0].source_id, page->objects().objects[2].source_id, 0};
    olvan::common::Page model;
    olvan::common::TextSpan span;
    for (int i = 0; i < 4; ++i) {
        olvan::common::Char ch;
        // The fourth character gets 99, which lies beyond the three entries of the list.
        ch.source_index = i == 3 ? 99 : i;
        // A marker that is no id of this page, so an entry that was skipped can be told from one
        // that was written.
        ch.source_object_id = 77;
        span.chars.push_back(ch);
    }
    model.spans.push_back(span);
    model.other_spans.push_back(span);
    PDFManager::attach_page_text_source_order(model, *index);
    // Ordinary and other spans are both processed, so the same characters are expected to change
    // in each list.
    for (const auto* list : {&model.spans, &model.other_spans}) {
        const auto& chars = (*list)[0].chars;
        EXPECT_EQ(chars[0].source_object_id, 1u);
        EXPECT_EQ(chars[0].source_paint_order, 0);
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(chars[i].source_object_id, 77u) << i;  // left as it was
            EXPECT_EQ(chars[i].source_paint_order, -1) << i;
        }
    }
    // Attaching empties the list, so it serves one page model and has to be filled again for the
    // next.
    EXPECT_TRUE(PDFManager::text_char_source_ids().empty());
    // The document belongs to the static PDFManager and would otherwise stay open for later tests.
    // The page pointer must not be used after this.
    PDFManager::close_document();
}

}  // namespace
