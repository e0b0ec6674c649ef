/*
 * Builds a document in memory and then turns it into one zipped package. Callers add pages, fill
 * each page's XML tree through its handle, and register pictures and drawing parameters, which
 * give back the ids that the tree refers to. One set of id counters serves pages, objects and
 * resources, so ids stay distinct across the whole package. A finished page can be sealed, which
 * swaps its tree for stored text and a list of object ids. Saving checks the ids, lays the parts
 * out in a temporary folder and zips that folder; pictures and pages sealed to files must still
 * exist at that moment.
 */
#include "formats/ofd/ofd_document.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "formats/ofd/raw_writer.h"
#include "utils/string_utils.h"
#include "utils/work_folder.h"
#include "utils/work_status.h"
#include "utils/zip_writer.h"

namespace qelofd {

namespace fs = std::filesystem;

namespace {

// Number of ids a kind receives at a time once its current range is used up.
constexpr int32_t kBlockSize = 1000;

// Keeps a colour or opacity component within 0..255: 300 becomes 255 and -5 becomes 0.
int32_t clamp255(int32_t v) { return std::clamp(v, 0, 255); }

// Six significant digits without trailing zeros. Sizes are held as float, and this hides their
// rounding noise: 215.9 stored as float is about 215.899994 and still prints as "215.9".
std::string g6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pages

void OfdDocument::Page::SetPageSizeMm(double width_mm, double height_mm) {
    // Affects this page alone and leaves a content tree that was already built untouched. The page
    // area in Document.xml comes from the document's default size, not from here.
    size_mm = {static_cast<float>(width_mm), static_cast<float>(height_mm)};
}

// Takes the id from the document-wide counter and remembers the page's highest one, which the save
// uses when it works out MaxUnitID. A page without a document gets 0, which is not a usable id.
int32_t OfdDocument::Page::NextObjectId() {
    if (document == nullptr) return 0;
    const int32_t id = document->NextId(kObjectIds);
    max_object_id_ = std::max(max_object_id_, id);
    return id;
}

double OfdDocument::Page::OfdUnitsPerMm() const { return document != nullptr ? document->units_per_mm : 1.0; }

// Multiplies by the document's factor; at 1.0 a height of 297 mm stays 297. A page without a
// document passes lengths through unchanged, in line with the 1.0 reported by OfdUnitsPerMm.
double OfdDocument::Page::MmToOfdUnits(double mm) const {
    return document != nullptr ? mm * document->units_per_mm : mm;
}

// Looks up the styled variant of a font and falls back to the nearest one that exists. For bold
// italic the order is bold italic, bold, italic, then the font itself, so weight is kept in
// preference to slant. A mapped id of 0 means that the variant is absent, and a font without a
// mapping is returned as it came.
int32_t OfdDocument::Page::ResolveFontForStyle(int32_t font_id, bool bold, bool italic) const {
    if (font_id <= 0 || document == nullptr) return font_id;
    const auto it = document->font_styles.find(font_id);
    if (it == document->font_styles.end()) return font_id;
    const FontStyleMapping& m = it->second;
    if (bold && italic) {
        if (m.bold_italic_id > 0) return m.bold_italic_id;
        if (m.bold_id > 0) return m.bold_id;
        if (m.italic_id > 0) return m.italic_id;
        return font_id;
    }
    if (bold) return m.bold_id > 0 ? m.bold_id : font_id;
    if (italic) return m.italic_id > 0 ? m.italic_id : font_id;
    return font_id;
}

// Hands over to RegisterImage, so pages showing the same file share one id. Without a document the
// result is 0 and the path is cleared, so that no stale path is left with the caller.
int32_t OfdDocument::Page::AppendImageToDocument(const fs::path& file, fs::path* media_path) {
    if (document == nullptr) {
        if (media_path != nullptr) media_path->clear();
        return 0;
    }
    return document->RegisterImage(file, media_path);
}

int32_t OfdDocument::Page::AppendDrawParamToDocument(const DrawParamSpec& spec) {
    return document != nullptr ? document->RegisterDrawParam(spec) : 0;
}

// With a document, 1, 0 and negative values all give the default parameter's structural id, 1000
// in a new document, because id 1 belongs to the default font. Larger values pass unchanged.
// Without a document the result is at least 1.
int32_t OfdDocument::Page::DrawParamRef(int32_t draw_param_id) const {
    if (draw_param_id > 1 || document == nullptr) return std::max(draw_param_id, 1);
    return document->default_draw_param_id;
}

// ---------------------------------------------------------------------------------------------
// The document and its ids

OfdDocument::OfdDocument() {
    ranges[kFontIds] = {2, 2};  // nothing registers fonts: any font takes a block of its own
    // Gives 98 drawing parameters (2..99), 100 images (100..199) and 800 page objects (200..999)
    // before a kind moves on to a block from 1000 upwards. The ends are exclusive, so neighbouring
    // ranges touch without overlapping.
    ranges[kDrawParamIds] = {2, 100};
    ranges[kImageIds] = {100, 200};
    ranges[kObjectIds] = {200, 1000};
    // An empty range makes the first structural request open a block at once, keeping pages and
    // layers out of the small ranges above.
    ranges[kStructureIds] = {0, 0};
    // Must follow the range setup. It opens the block 1000..1999 and takes 1000, so the first page
    // receives 1001, its layer 1002 and its page block 1003.
    default_draw_param_id = NextId(kStructureIds);
    bodies.push_back(DocBody{0, {}});
}

// Serves the kind's current range and, when that is spent, claims the next unclaimed block for
// this kind alone. If structural ids hold 1000..1999, the 801st page object opens 2000..2999 and
// gets 2000. Ids are not handed back. The counters have no lock, so two threads must not draw ids
// from one document at the same time.
int32_t OfdDocument::NextId(IdKind kind) {
    IdRange& r = ranges[kind];
    if (r.next >= r.end) {
        r.next = next_block;
        r.end = next_block + kBlockSize;
        next_block += kBlockSize;
    }
    const int32_t id = r.next++;
    // Highest id over all kinds, the starting point for MaxUnitID in the save.
    highest_id = std::max(highest_id, id);
    return id;
}

// Pages copy this size when they are appended, so a later change does not reach existing pages. It
// also sets the page area written to Document.xml.
void OfdDocument::SetDefaultPageSizeMm(double width_mm, double height_mm) {
    default_page_size_mm = {static_cast<float>(width_mm), static_cast<float>(height_mm)};
}

// The page keeps a plain pointer back to the document while the handle is shared, so a handle must
// not be used after the document is gone. The page index is its position in the body and names its
// folder in the package. Each page uses three structural ids: the first block holds 333 pages
// after the default parameter, and the 334th opens a new one.
std::shared_ptr<OfdDocument::Page> OfdDocument::AppendPage(int body) {
    if (body < 0 || body >= static_cast<int>(bodies.size())) return {};
    auto page = std::make_shared<Page>();
    page->document = this;
    page->body_index_ = body;
    page->page_index_ = static_cast<int32_t>(bodies[body].pages.size());
    page->size_mm = default_page_size_mm;
    page->page_id_ = NextId(kStructureIds);
    page->layer_id_ = NextId(kStructureIds);
    page->block_id_ = NextId(kStructureIds);
    bodies[body].pages.push_back(page);
    return page;
}

SaveStatus OfdDocument::Page::Seal(const fs::path& file) {
    // A second call, or a call on a page without a tree, succeeds and changes nothing. Such an
    // unsealed page is written by the save with an empty page tree.
    if (sealed_ || !content.child("ofd:Page")) return {};
    pugi::xml_node block = content.child("ofd:Page").child("ofd:Content").child("ofd:Layer").child("ofd:PageBlock");
    // The ids must be gathered before the tree is emptied, since the duplicate check in the save
    // still needs them and does not parse the stored text again.
    std::vector<long long> ids;
    for (pugi::xml_node o = block.first_child(); o; o = o.next_sibling()) {
        if (pugi::xml_attribute id = o.attribute("ID")) ids.push_back(id.as_llong());
    }
    if (file.empty()) {
        sealed_text_ = XmlText(content);
    } else if (SaveStatus s = WriteXml(content, file); s.code != 0) {
        // Removes a half-written file. The page stays unsealed with its tree intact, so the save
        // can still write it from memory.
        std::error_code ec;
        fs::remove(file, ec);
        return s;
    }
    // State changes only after the text is stored. An empty path here later tells WriteSealed to
    // use the text held in memory.
    sealed_file_ = file;
    object_ids_ = std::move(ids);
    content.reset();
    sealed_ = true;
    return {};
}

// A page sealed to a file is copied, so that file has to survive until the save; otherwise the
// text kept in memory is written out.
SaveStatus OfdDocument::Page::WriteSealed(const fs::path& file) const {
    if (!sealed_file_.empty()) return CopyFile(sealed_file_, file);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return {3, "failed to create directories: " + file.parent_path().native() + ": " + ec.message()};
    std::ofstream out(file, std::ios::binary);
    out.write(sealed_text_.data(), static_cast<std::streamsize>(sealed_text_.size()));
    // Closing before the test flushes the buffer, so a write that fails only at that point, such
    // as on a full disk, is reported too. A file that could not be opened fails the same test.
    out.close();
    if (!out) return {5, "failed to write xml: " + file.native()};
    return {};
}

// Brings requests that look alike to the same values, so that they share one key and one id.
// Opacity is carried by fill_alpha and stroke_alpha; the colours' own `a` enters neither the key
// nor the XML.
DrawParamSpec OfdDocument::NormalizeDrawParam(const DrawParamSpec& spec) {
    DrawParamSpec n = spec;
    n.fill_color.r = clamp255(n.fill_color.r);
    n.fill_color.g = clamp255(n.fill_color.g);
    n.fill_color.b = clamp255(n.fill_color.b);
    n.stroke_color.r = clamp255(n.stroke_color.r);
    n.stroke_color.g = clamp255(n.stroke_color.g);
    n.stroke_color.b = clamp255(n.stroke_color.b);
    n.fill_alpha = clamp255(n.fill_alpha);
    n.stroke_alpha = clamp255(n.stroke_alpha);
    double w = spec.line_width_mm;
    // Written as a negated comparison because any comparison with a not-a-number value is false;
    // `w <= 1e-9` would let one through.
    if (!(w > 1e-9)) w = 0.0;  // negative, not a number or too small
    if (n.stroke) {
        // A requested stroke without a usable width gets 0.2 mm, so a normalised stroke has a
        // width above zero.
        n.line_width_mm = w > 0.0 ? w : 0.2;
    } else {
        // Stroke settings have no effect when nothing is stroked. Resetting them stops two fills
        // that differ only in an unused stroke colour from becoming two parameters.
        n.line_width_mm = 0.0;
        n.stroke_color = DrawParamSpec::Rgba{};
        n.stroke_alpha = 255;
    }
    return n;
}

// Expects a normalised spec. Plain opaque black without a stroke gives
// "dp:f=0,0,0,a255|s=0,0,0,0,a255|lw=0|prio=0".
std::string OfdDocument::DrawParamKey(const DrawParamSpec& n) {
    std::string key = "dp:f=" + std::to_string(n.fill_color.r) + "," + std::to_string(n.fill_color.g) + "," +
                      std::to_string(n.fill_color.b) + ",a" + std::to_string(n.fill_alpha);
    key += std::string("|s=") + (n.stroke ? "1" : "0");
    key += "," + std::to_string(n.stroke_color.r) + "," + std::to_string(n.stroke_color.g) + "," +
           std::to_string(n.stroke_color.b) + ",a" + std::to_string(n.stroke_alpha);
    // Widths are compared in thousandths of a millimetre: 0.2 and 0.2004 both give 200 and share
    // an entry, which keeps the width registered first.
    key += "|lw=" + std::to_string(std::lround(n.line_width_mm * 1000.0));
    // Priority is not written to the package, but callers read it back through GetDrawParamSpecs,
    // so parameters that look the same with different priorities must stay separate.
    key += "|prio=" + std::to_string(n.priority);
    return key;
}

// A spec equal to the default is registered like any other and gets an id of its own. The first
// new parameter receives 2, which leaves 1 free as the callers' name for the default.
int OfdDocument::RegisterDrawParam(const DrawParamSpec& spec) {
    const DrawParamSpec n = NormalizeDrawParam(spec);
    std::string key = DrawParamKey(n);
    if (const auto it = draw_param_ids_by_key.find(key); it != draw_param_ids_by_key.end()) return it->second;
    DrawParamResource r;
    static_cast<DrawParamSpec&>(r) = n;
    r.id = NextId(kDrawParamIds);
    draw_params.push_back(r);
    draw_param_ids_by_key.emplace(std::move(key), r.id);
    return r.id;
}

const std::map<int, DrawParamSpec>& OfdDocument::GetDrawParamSpecs() const {
    // One map per thread, shared by all documents used on that thread: a call for a second
    // document overwrites the result held from the first. Copy what has to last.
    thread_local std::map<int, DrawParamSpec> specs;
    specs.clear();
    specs[1] = DrawParamSpec{};
    for (const DrawParamResource& r : draw_params) specs[r.id] = static_cast<const DrawParamSpec&>(r);
    return specs;
}

// Recognises a repeated picture by its absolute path text, not by its content, so identical copies
// in two files become two entries. The file is not opened or checked for existence; a missing one
// ends the save with code 2.
int OfdDocument::RegisterImage(const fs::path& file, fs::path* media_path) {
    if (file.empty()) return 0;
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    if (ec) {
        if (media_path != nullptr) media_path->clear();
        return 0;
    }
    const std::string key = absolute.generic_string();
    if (const auto it = image_ids_by_path.find(key); it != image_ids_by_path.end()) {
        // The map holds only the id, so the package path has to be found in the list.
        for (const ImageResource& r : images) {
            if (r.id == it->second) {
                if (media_path != nullptr) *media_path = r.media_path;
                break;
            }
        }
        return it->second;
    }
    const int32_t id = NextId(kImageIds);
    std::string ext = absolute.extension().string();
    if (ext.empty()) ext = ".png";
    // Naming the copy after its id keeps equally named files from different folders apart. The
    // first picture, "scan.jpg", becomes "Images/Img_100.jpg"; a file without an extension is
    // given ".png".
    ImageResource r{id, absolute, fs::path("Images") / ("Img_" + std::to_string(id) + ext)};
    if (media_path != nullptr) *media_path = r.media_path;
    images.push_back(std::move(r));
    image_ids_by_path.emplace(key, id);
    return id;
}

// ---------------------------------------------------------------------------------------------
// File routines

SaveStatus WriteXml(const pugi::xml_document& doc, const fs::path& file) {
    std::error_code ec;
    const fs::path parent = file.parent_path();
    // A bare file name has no parent folder to create.
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) return {3, "failed to create directories: " + parent.native() + ": " + ec.message()};
    }
    if (!doc.save_file(file.c_str(), "  ", pugi::format_indent, pugi::encoding_utf8)) {
        return {5, "failed to write xml: " + file.native()};
    }
    return {};
}

namespace {

// Collects the text in a string; pugixml delivers it in pieces, so each call must append.
struct TextWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string XmlText(const pugi::xml_document& doc) {
    TextWriter writer;
    // Indent, flags and encoding must match those in WriteXml, so that a page sealed in memory
    // gives the same text as one written to a file.
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    // A member of a local object is not moved out automatically; without the explicit move the
    // whole text would be copied.
    return std::move(writer.out);
}

SaveStatus CopyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::path parent = to.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) return {3, "failed to create directories: " + parent.native() + ": " + ec.message()};
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return {3, "failed to copy file: " + from.native() + " -> " + to.native() + ": " + ec.message()};
    return {};
}

namespace {

// Turns a staged path into an entry name with forward slashes and no leading one, for example
// "Doc_0/Res/Images/Img_100.png". If the file system cannot relate the two paths, they are
// compared as text instead.
std::string entry_name(const fs::path& file, const fs::path& dir) {
    std::error_code ec;
    fs::path rel = fs::relative(file, dir, ec);
    if (ec || rel.empty()) rel = file.lexically_relative(dir);
    std::string name = rel.generic_string();
    std::size_t k = 0;
    while (k < name.size() && name[k] == '/') ++k;
    return name.substr(k);
}

}  // namespace

// Collects the file list first, then adds the entries, and commits last. Cancellation is asked
// before each entry and also passed to the archive writer, which covers the time spent
// compressing.
SaveStatus ZipDirToOfd(const fs::path& dir, const fs::path& output, const std::function<bool()>& cancelled) {
    const SaveStatus kCancelled{7, "cancelled"};
    std::error_code ec;
    const fs::path absolute = fs::absolute(output, ec);
    if (ec) return {1, "invalid output path: " + output.native() + ": " + ec.message()};
    if (!fs::is_directory(dir, ec) || ec) return {1, "zip input dir is invalid: " + dir.native()};
    if (absolute.has_parent_path()) {
        fs::create_directories(absolute.parent_path(), ec);
        if (ec) {
            return {3, "failed to create output dir: " + absolute.parent_path().native() + ": " + ec.message()};
        }
    }

    std::vector<std::pair<std::string, fs::path>> files;
    fs::recursive_directory_iterator it(dir, ec), end;
    if (ec) return {3, "failed to enumerate files for zip: " + dir.native() + ": " + ec.message()};
    for (; it != end; it.increment(ec)) {
        if (ec) return {3, "failed to enumerate files for zip: " + dir.native() + ": " + ec.message()};
        std::error_code st;
        // Folders get no entry of their own, so an empty folder leaves no trace in the package.
        if (!fs::is_regular_file(it->path(), st) || st) continue;
        std::string name = entry_name(it->path(), dir);
        if (!name.empty()) files.emplace_back(std::move(name), it->path());
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // error has to be tested again here; otherwise a partial file list would be zipped as if
    // complete.
    if (ec) return {3, "failed to enumerate files for zip: " + dir.native() + ": " + ec.message()};
    // Directory order depends on the file system; sorting makes the entry order depend on the
    // names alone. "Doc_0/Document.xml" comes before "OFD.xml".
    std::sort(files.begin(), files.end());
    if (files.empty()) return {1, "nothing to zip: " + dir.native()};

    quarnel::utils::ZipWriter zip;
    if (!zip.open(absolute.string(), 9)) return {6, "zip_open failed: " + absolute.native() + ": " + zip.last_error()};
    zip.set_cancel(cancelled);
    // Each entry is read from its file while the archive is written, so that a long document's
    // pictures are never all in memory at once.
    for (const auto& [name, path] : files) {
        if (cancelled && cancelled()) return kCancelled;
        if (!zip.add_entry_file(name, quarnel::utils::StringUtils::path_to_u8str(path))) {
            return {6, "zip_entry_open failed: " + name + ": " + zip.last_error()};
        }
    }
    if (!zip.commit()) {
        // A commit stopped by the callback also reports failure, so this is asked first to return
        // 7 rather than 6.
        if (zip.cancelled()) return kCancelled;
        return {6, "zip_close failed: " + absolute.native() + ": " + zip.last_error()};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The package writer

namespace {

// The staging tree lives in a work folder of its own, removed with its contents.
SaveStatus make_work_folder(quarnel::utils::WorkFolder& folder) {
    if (!folder.create()) return {3, folder.last_error()};
    return {};
}

// Starts a package part: the XML declaration must be appended before the root, and the root
// declares the prefix used by the element names below it.
pugi::xml_node add_root(pugi::xml_document& doc, const char* name) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child(name);
    root.append_attribute("xmlns:ofd") = kOfdNamespace;
    return root;
}

// Chooses by extension without regard to case, so ".JPG" gives "Jpeg"; the file's content is not
// examined. An unknown extension gives null, and add_multimedia then leaves the Format attribute
// out.
const char* image_format(const fs::path& media) {
    std::string ext = media.extension().string();
    // The unsigned parameter matters: tolower is undefined for negative values, which bytes above
    // 127 can be in a plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".png") return "PNG";
    if (ext == ".jpg" || ext == ".jpeg") return "Jpeg";
    if (ext == ".bmp") return "BMP";
    if (ext == ".tif" || ext == ".tiff") return "TIFF";
    return nullptr;
}

void add_multimedia(pugi::xml_node parent, const OfdDocument::ImageResource& image) {
    pugi::xml_node m = parent.append_child("ofd:MultiMedia");
    m.append_attribute("ID") = image.id;
    m.append_attribute("Type") = "Image";
    if (const char* f = image_format(image.media_path)) m.append_attribute("Format") = f;
    m.append_child("ofd:MediaFile").text().set(image.media_path.generic_string().c_str());
}

// Path relative to Res. Both the copy step and the FontFile element use it, so the XML names the
// file that was really stored.
std::string default_font_copy_name(const fs::path& font_file) {
    std::string ext = font_file.extension().string();
    if (ext.empty()) ext = ".ttf";
    return "Fonts/DefaultCJK" + ext;
}

// Collects every id the package declares; false (with the id) on the first one seen twice.
bool collect_ids(const OfdDocument& doc, std::string& duplicate) {
    // Shared by all kinds of id, since uniqueness holds across the package and not just within a
    // kind.
    std::set<int64_t> seen;
    auto take = [&](int64_t id) {
        if (!seen.insert(id).second) {
            duplicate = std::to_string(id);
            return false;
        }
        return true;
    };
    // Id 1 is written for the built-in font although no resource list contains it.
    if (!take(1) || !take(doc.DefaultDrawParamId())) return false;
    for (const auto& f : doc.Fonts()) {
        if (!take(f.id)) return false;
    }
    for (const auto& d : doc.DrawParams()) {
        if (!take(d.id)) return false;
    }
    for (const auto& i : doc.Images()) {
        if (!take(i.id)) return false;
    }
    for (const auto& body : doc.Bodies()) {
        for (const auto& page : body.pages) {
            if (!take(page->page_id()) || !take(page->layer_id()) || !take(page->block_id())) return false;
            // A sealed page's tree is empty, so its ids come from the list that Seal recorded.
            if (page->sealed()) {
                for (long long id : page->sealed_object_ids()) {
                    if (!take(id)) return false;
                }
                continue;
            }
            pugi::xml_node block =
                page->ContentXml().child("ofd:Page").child("ofd:Content").child("ofd:Layer").child("ofd:PageBlock");
            for (pugi::xml_node o = block.first_child(); o; o = o.next_sibling()) {
                // Elements without an ID attribute are passed over.
                if (pugi::xml_attribute id = o.attribute("ID"); id && !take(id.as_llong())) return false;
            }
        }
    }
    return true;
}

}  // namespace

// Refuses unusable input before touching the disk, then stages OFD.xml and, for each body, its
// resources, Document.xml, DocumentRes.xml and pages. The archive comes last, from the finished
// folder. The first failure ends the save with its own code, and the work folder disappears on
// every way out. The document is not changed, so it can be saved again.
SaveStatus OfdDocument::SaveImpl(const fs::path& output, const std::function<bool()>& cancelled) const {
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    const SaveStatus kCancelled{7, "cancelled"};
    bool any_page = false;
    for (const DocBody& b : bodies) any_page = any_page || !b.pages.empty();
    if (!any_page) return {1, "no pages to save"};
    if (std::string dup; !collect_ids(*this, dup)) return {1, "duplicate id in the package: " + dup};

    quarnel::utils::WorkFolder work;
    if (SaveStatus s = make_work_folder(work); s.code != 0) return s;

    {
        pugi::xml_document ofd;
        pugi::xml_node root = add_root(ofd, "ofd:OFD");
        root.append_attribute("Version") = "1.2";
        root.append_attribute("DocType") = "OFD";
        for (const DocBody& b : bodies) {
            pugi::xml_node body = root.append_child("ofd:DocBody");
            pugi::xml_node info = body.append_child("ofd:DocInfo");
            const auto text_or = [](const std::string& text, const char* fallback) {
                // Caller text is cleaned for XML; an empty value takes the fallback. The creation
                // date has no useful fallback, so its element is left out when the date is empty.
                return text.empty() ? std::string(fallback) : quarnel::utils::StringUtils::clean_xml_text(text);
            };
            info.append_child("ofd:DocID")
                .text()
                .set(text_or(doc_info.doc_id, "00000000000000000000000000000000").c_str());
            info.append_child("ofd:Creator").text().set(text_or(doc_info.creator, "QelOFD").c_str());
            info.append_child("ofd:CreatorVersion").text().set(text_or(doc_info.creator_version, "0.1.0").c_str());
            if (!doc_info.creation_date.empty()) {
                info.append_child("ofd:CreationDate").text().set(text_or(doc_info.creation_date, "").c_str());
            }
            body.append_child("ofd:DocRoot").text().set(("Doc_" + std::to_string(b.index) + "/Document.xml").c_str());
        }
        if (SaveStatus s = WriteXml(ofd, fs::path(work.path()) / "OFD.xml"); s.code != 0) return s;
    }

    // MaxUnitID must not be below any id in use. It starts from the highest id handed out, at
    // least 1000, and leaves 100 spare above each page's objects: with one page (highest
    // structural id 1003) and a last object id of 950, it becomes 1050.
    int64_t max_unit = std::max<int64_t>(1000, highest_id);
    for (const FontResource& f : fonts) max_unit = std::max<int64_t>(max_unit, f.id);
    for (const ImageResource& i : images) max_unit = std::max<int64_t>(max_unit, i.id);
    for (const DocBody& b : bodies) {
        for (const auto& p : b.pages) max_unit = std::max<int64_t>(max_unit, int64_t{p->max_object_id()} + 100);
    }

    // Built from the default page size: 210 by 297 mm gives "0 0 210 297".
    const std::string box =
        "0 0 " + g6(default_page_size_mm.first * units_per_mm) + " " + g6(default_page_size_mm.second * units_per_mm);

    for (const DocBody& b : bodies) {
        const fs::path folder = fs::path(work.path()) / ("Doc_" + std::to_string(b.index));
        // Each body folder receives its own copy of all document-wide resources, because its
        // DocumentRes.xml lists all of them.
        const fs::path res = folder / "Res";
        std::error_code ec;
        fs::create_directories(res, ec);
        if (ec) return {3, "failed to create dir: " + res.native() + ": " + ec.message()};

        if (!font_file.empty()) {
            if (SaveStatus s = CopyFile(font_file, res / default_font_copy_name(font_file)); s.code != 0) return s;
        }
        for (const FontResource& f : fonts) {
            // A font without a source file is declared by name only and not embedded.
            if (f.source_path.empty()) continue;
            std::error_code st;
            if (!fs::exists(f.source_path, st) || st) return {2, "font not found: " + f.source_path.native()};
            if (SaveStatus s = CopyFile(f.source_path, res / f.package_path); s.code != 0) return s;
        }
        for (std::size_t n = 0; n < images.size(); ++n) {
            const ImageResource& i = images[n];
            quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingPictures, n, images.size());
            if (stop()) return kCancelled;
            std::error_code st;
            // Checked before copying so that a missing picture is reported as code 2, while a
            // failed copy gives 3.
            if (!fs::exists(i.source_path, st) || st) return {2, "image not found: " + i.source_path.native()};
            if (SaveStatus s = CopyFile(i.source_path, res / i.media_path); s.code != 0) return s;
        }
        // Closes the phase at its full count, since the loop reports each picture before copying
        // it and so stops one short.
        quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingPictures, images.size(), images.size());

        {
            pugi::xml_document d;
            pugi::xml_node root = add_root(d, "ofd:Document");
            pugi::xml_node common = root.append_child("ofd:CommonData");
            pugi::xml_node area = common.append_child("ofd:PageArea");
            area.append_child("ofd:PhysicalBox").text().set(box.c_str());
            area.append_child("ofd:ApplicationBox").text().set(box.c_str());
            common.append_child("ofd:DocumentRes").text().set("DocumentRes.xml");
            common.append_child("ofd:MaxUnitID").text().set(static_cast<long long>(max_unit));
            pugi::xml_node pages = root.append_child("ofd:Pages");
            for (const auto& p : b.pages) {
                pugi::xml_node page = pages.append_child("ofd:Page");
                page.append_attribute("ID") = p->page_id();
                // Relative to the body folder; it must name the same place as the Content.xml path
                // used when the pages are written below.
                page.append_attribute("BaseLoc") =
                    ("Pages/Page_" + std::to_string(p->page_index()) + "/Content.xml").c_str();
            }
            if (SaveStatus s = WriteXml(d, folder / "Document.xml"); s.code != 0) return s;
        }

        {
            pugi::xml_document d;
            pugi::xml_node root = add_root(d, "ofd:Res");
            // Font and picture paths in this part are relative to this folder, which is why they
            // carry no "Res/" prefix.
            root.append_attribute("BaseLoc") = "Res";
            pugi::xml_node fonts_node = root.append_child("ofd:Fonts");
            pugi::xml_node def = fonts_node.append_child("ofd:Font");
            // Fixed id of the default font, also reserved in the duplicate check.
            def.append_attribute("ID") = 1;
            // File names need not be valid UTF-8: what reaches the XML is cleaned.
            const auto clean = [](const std::string& text) {
                return quarnel::utils::StringUtils::clean_xml_text(text);
            };
            // An embedded font is named after its file: "Sans.ttf" gives "Sans". Without one the
            // name is SimSun and no FontFile follows, so the viewer has to supply the font.
            const std::string font_name = font_file.empty() ? "SimSun" : clean(font_file.stem().string());
            def.append_attribute("FontName") = font_name.c_str();
            def.append_attribute("FamilyName") = font_name.c_str();
            def.append_attribute("Charset") = "unicode";
            if (!font_file.empty())
                def.append_child("ofd:FontFile").text().set(default_font_copy_name(font_file).c_str());
            for (const FontResource& f : fonts) {
                pugi::xml_node n = fonts_node.append_child("ofd:Font");
                n.append_attribute("ID") = f.id;
                n.append_attribute("FontName") = clean(f.font_name).c_str();
                n.append_attribute("FamilyName") = clean(f.family_name).c_str();
                n.append_attribute("Charset") = clean(f.charset).c_str();
                if (!f.package_path.empty()) {
                    n.append_child("ofd:FontFile").text().set(clean(f.package_path.generic_string()).c_str());
                }
            }
            pugi::xml_node params = root.append_child("ofd:DrawParams");
            pugi::xml_node dflt = params.append_child("ofd:DrawParam");
            // This is the id that DrawParamRef returns for references of 1 and below.
            dflt.append_attribute("ID") = default_draw_param_id;
            dflt.append_child("ofd:FillColor").append_attribute("Value") = "0 0 0";
            for (const DrawParamResource& r : draw_params) {
                pugi::xml_node n = params.append_child("ofd:DrawParam");
                n.append_attribute("ID") = r.id;
                // The width is converted to OFD units like other lengths. Fills have a normalised
                // width of 0 and get no attribute.
                if (r.stroke && r.line_width_mm > 0.0) n.append_attribute("LineWidth") = r.line_width_mm * units_per_mm;
                pugi::xml_node fill = n.append_child("ofd:FillColor");
                fill.append_attribute("Value") = (std::to_string(r.fill_color.r) + " " +
                                                  std::to_string(r.fill_color.g) + " " + std::to_string(r.fill_color.b))
                                                     .c_str();
                // Alpha is written only for values other than fully opaque.
                if (r.fill_alpha != 255) fill.append_attribute("Alpha") = r.fill_alpha;
                if (r.stroke) {
                    pugi::xml_node st = n.append_child("ofd:StrokeColor");
                    st.append_attribute("Value") =
                        (std::to_string(r.stroke_color.r) + " " + std::to_string(r.stroke_color.g) + " " +
                         std::to_string(r.stroke_color.b))
                            .c_str();
                    if (r.stroke_alpha != 255) st.append_attribute("Alpha") = r.stroke_alpha;
                }
            }
            if (!images.empty()) {
                pugi::xml_node media = root.append_child("ofd:MultiMedias");
                for (const ImageResource& i : images) add_multimedia(media, i);
            }
            if (SaveStatus s = WriteXml(d, folder / "DocumentRes.xml"); s.code != 0) return s;
        }

        for (std::size_t n = 0; n < b.pages.size(); ++n) {
            const auto& p = b.pages[n];
            quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingDocument, n, b.pages.size());
            // Asked once per page, so a cancelled save waits for one page at most in this loop.
            if (stop()) return kCancelled;
            const fs::path file = folder / "Pages" / ("Page_" + std::to_string(p->page_index())) / "Content.xml";
            // Sealed pages must be tested first: their tree has been emptied, so the branches
            // below would take them for pages without content and write them blank.
            if (p->sealed()) {
                if (SaveStatus s = p->WriteSealed(file); s.code != 0) return s;
            } else if (p->ContentXml().child("ofd:Page")) {
                if (SaveStatus s = WriteXml(p->ContentXml(), file); s.code != 0) return s;
            } else {
                // A page that received no object still gets its page tree.
                pugi::xml_document empty;
                // Uses the page's own size, which may differ from the default, and the layer and
                // block ids reserved when the page was appended.
                internal::BuildPageRoot(empty, p->MmToOfdUnits(p->PageSize().first),
                                        p->MmToOfdUnits(p->PageSize().second), p->layer_id(), p->block_id());
                if (SaveStatus s = WriteXml(empty, file); s.code != 0) return s;
            }
        }
        quarnel::utils::report_work_status(quarnel::utils::WorkPhase::kWritingDocument, b.pages.size(), b.pages.size());
    }

    // Catches a cancellation that arrived after the last page, before the archive is started.
    if (stop()) return kCancelled;
    return ZipDirToOfd(fs::path(work.path()), output, cancelled);
}

}  // namespace qelofd
