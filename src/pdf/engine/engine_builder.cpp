// Small PDFs for tests, written from raw objects.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "pdf/engine/engine_internal.h"

namespace quarnel::engine {

// Takes object numbers 1 and 2 at once, so the first object a caller adds is number 3. Both slots
// stay empty here; bytes() fills them when the catalogue entries and the page list are known.
PdfBuilder::PdfBuilder() {
    // 1: catalogue, 2: page tree root
    objects_.push_back(Obj{});
    objects_.push_back(Obj{});
    pages_root_ = 2;
}

// Hands out a number before the body exists, so that objects can refer to each other in a cycle.
// The slot reads "null" until set_object, set_stream or add_page fills it. Numbers are the index
// in objects_ plus one.
int PdfBuilder::reserve() {
    objects_.push_back(Obj{"null", false, {}});
    return static_cast<int>(objects_.size());
}

int PdfBuilder::add_object(const std::string& body) {
    objects_.push_back(Obj{body, false, {}});
    return static_cast<int>(objects_.size());
}

// `dict_entries` comes without the enclosing << >> and without /Length; bytes() adds both when it
// writes the stream.
int PdfBuilder::add_stream(const std::string& dict_entries, const std::string& data) {
    objects_.push_back(Obj{dict_entries, true, data});
    return static_cast<int>(objects_.size());
}

// Replaces the whole object, including any stream data it had. Numbers outside 1 to the current
// count are ignored, and whatever is set for 1 or 2 is overwritten by bytes().
void PdfBuilder::set_object(int number, const std::string& body) {
    if (number < 1 || number > static_cast<int>(objects_.size())) return;
    objects_[static_cast<std::size_t>(number - 1)] = Obj{body, false, {}};
}

void PdfBuilder::set_stream(int number, const std::string& dict_entries, const std::string& data) {
    if (number < 1 || number > static_cast<int>(objects_.size())) return;
    objects_[static_cast<std::size_t>(number - 1)] = Obj{dict_entries, true, data};
}

int PdfBuilder::add_standard_font(const std::string& base_font) {
    return add_object("<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + " /Encoding /WinAnsiEncoding >>");
}

int PdfBuilder::add_truetype_font(const std::string& ttf_path, const std::string& base_font) {
    std::ifstream in(ttf_path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty, so a missing font gives Helvetica, and
    // `base_font` is then not used.
    if (data.empty()) return add_standard_font("Helvetica");
    // Font file, descriptor and font are added in this order because each later object has to name
    // the number of the one before.
    int file = add_stream("/Length1 " + std::to_string(data.size()), data);
    int desc = add_object("<< /Type /FontDescriptor /FontName /" + base_font +
                          " /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900"
                          " /Descent -250 /CapHeight 700 /StemV 80 /FontFile2 " +
                          std::to_string(file) + " 0 R >>");
    return add_object("<< /Type /Font /Subtype /TrueType /BaseFont /" + base_font +
                      " /Encoding /WinAnsiEncoding /FontDescriptor " + std::to_string(desc) + " 0 R >>");
}

// Samples are written raw, eight bits each and with no filter, so a 2 by 2 RGB image needs 12
// bytes and its soft mask 4. The mask shares the image's width and height. One component means
// gray; other counts are declared as RGB.
int PdfBuilder::add_image(int width, int height, int components, const std::vector<std::uint8_t>& samples,
                          const std::vector<std::uint8_t>& soft_mask) {
    std::string extra;
    if (!soft_mask.empty()) {
        int sm = add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                            std::string(soft_mask.begin(), soft_mask.end()));
        extra = " /SMask " + std::to_string(sm) + " 0 R";
    }
    return add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                          std::to_string(height) + " /ColorSpace " + (components == 1 ? "/DeviceGray" : "/DeviceRGB") +
                          " /BitsPerComponent 8" + extra,
                      std::string(samples.begin(), samples.end()));
}

int PdfBuilder::add_form(const std::string& content, const Rect& bbox, const std::string& resources,
                         const std::string& extra_entries) {
    std::ostringstream d;
    d << "/Type /XObject /Subtype /Form /BBox [" << bbox.x0 << " " << bbox.y0 << " " << bbox.x1 << " " << bbox.y1
      << "]";
    if (!resources.empty()) d << " /Resources " << resources;
    d << " " << extra_entries;
    return add_stream(d.str(), content);
}

// Adds the content stream first, since the page dictionary needs its number. A `number` that
// already exists, usually from reserve(), receives the page; otherwise a new object is appended.
// The order of calls is the order of pages in /Kids.
int PdfBuilder::add_page(const PageSpec& page, int number) {
    int contents = add_stream("", page.content);
    std::ostringstream d;
    d << "<< /Type /Page /Parent " << pages_root_ << " 0 R /MediaBox ";
    // A raw box is written exactly as given and replaces width and height, so a test can use a box
    // those two cannot express.
    if (page.raw_media_box.empty()) {
        d << "[0 0 " << page.width << " " << page.height << "]";
    } else {
        d << page.raw_media_box;
    }
    if (page.crop_box)
        d << " /CropBox [" << page.crop_box->x0 << " " << page.crop_box->y0 << " " << page.crop_box->x1 << " "
          << page.crop_box->y1 << "]";
    if (page.rotate) d << " /Rotate " << page.rotate;
    d << " /Resources " << (page.resources.empty() ? "<< >>" : page.resources);
    d << " /Contents " << contents << " 0 R";
    if (!page.annots.empty()) d << " /Annots " << page.annots;
    d << " " << page.extra_entries << " >>";
    int num = number;
    if (num >= 1 && num <= static_cast<int>(objects_.size()))
        set_object(num, d.str());
    else
        num = add_object(d.str());
    pages_.push_back(num);
    return num;
}

void PdfBuilder::set_catalog_extra(const std::string& entries) { catalog_extra_ = entries; }
void PdfBuilder::set_pages_kids_override(const std::string& kids) { kids_override_ = kids; }

std::string PdfBuilder::bytes() const {
    // Works on a copy: the builder stays unchanged, and more pages can be added and the bytes
    // taken again.
    std::vector<Obj> objs = objects_;
    objs[0] = Obj{"<< /Type /Catalog /Pages 2 0 R " + catalog_extra_ + " >>", false, {}};
    std::string kids = "[";
    for (int p : pages_) kids += " " + std::to_string(p) + " 0 R";
    kids += " ]";
    // The override replaces the whole array, brackets included, while /Count below still gives the
    // number of pages added. The two can therefore disagree when a test wants that.
    if (!kids_override_.empty()) kids = kids_override_;
    objs[1] = Obj{"<< /Type /Pages /Kids " + kids + " /Count " + std::to_string(pages_.size()) + " >>", false, {}};
    // The four bytes above 127 in the second line mark the file as binary for tools that would
    // otherwise treat it as text.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objs.size(); ++i) {
        // Taken before the object header is appended, because the cross-reference table must point
        // at the "N 0 obj" line itself.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n";
        const Obj& o = objs[i];
        if (o.is_stream) {
            // /Length counts the data alone; the newline written before endstream is not part of
            // it.
            out += "<< " + o.body + " /Length " + std::to_string(o.stream_data.size()) + " >>\nstream\n";
            out += o.stream_data;
            out += "\nendstream";
        } else {
            out += o.body.empty() ? "null" : o.body;
        }
        out += "\nendobj\n";
    }
    std::size_t xref = out.size();
    // The table has one entry more than there are objects: entry 0 is the head of the free list,
    // with generation 65535.
    out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char buf[32];
        // Entries must be exactly 20 bytes, hence the ten-digit padding and the space before the
        // newline. The header is 9 + 6 = 15 bytes long, so object 1 gets "0000000015 00000 n ".
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
        out += buf;
    }
    out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

namespace {

// Loads the plain bytes back through the engine and saves them encrypted. It takes C strings and a
// caller's message buffer, and returns 1, or 0 with the engine's error text in `message`.
int encrypt_and_save(fz_context* ctx, const std::string& data, const char* path, const char* user, const char* owner,
                     char* message, std::size_t msize) {
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    pdf_document* doc = nullptr;
    detail::EngineError err;
    bool ok = detail::guarded(
        ctx,
        [&] {
            buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
            stm = fz_open_buffer(ctx, buf);
            doc = pdf_open_document_with_stream(ctx, stm);
            pdf_write_options opts = pdf_default_write_options;
            opts.do_encrypt = PDF_ENCRYPT_AES_128;
            // snprintf cuts a password that is longer than the option field and still ends it with
            // a zero.
            std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", user);
            std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s", owner);
            // -1 sets all permission bits, so the encrypted file withholds no right.
            opts.permissions = -1;
            pdf_save_document(ctx, doc, path, &opts);
        },
        &err);
    // Runs after success and failure alike. Handles not reached before an error are still null,
    // which the drop functions accept. The document has its own guarded() call, so an error there
    // cannot skip the two drops below.
    detail::guarded(ctx, [&] { pdf_drop_document(ctx, doc); });
    fz_drop_stream(ctx, stm);
    fz_drop_buffer(ctx, buf);
    if (!ok) std::snprintf(message, msize, "%s", err.message);
    return ok ? 1 : 0;
}

}  // namespace

bool PdfBuilder::write(const std::string& path, const std::string& user_password, const std::string& owner_password,
                       std::string* error) const {
    std::string data = bytes();
    // Without passwords the bytes go straight to disk, so this path works even when the engine has
    // not been started.
    if (user_password.empty() && owner_password.empty()) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            if (error) *error = "cannot write " + path;
            return false;
        }
        bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
        // fclose flushes what is still buffered, so a full disk may show only here. It stands left
        // of && so that the file is closed even after a short write.
        ok = (std::fclose(f) == 0) && ok;
        if (!ok) {
            // A partly written file is removed, so a failed write leaves nothing that looks like a
            // finished PDF.
            std::remove(path.c_str());
            if (error) *error = "cannot write " + path;
        }
        return ok;
    }
    auto handle = detail::acquire_context();
    if (!handle) {
        if (error) *error = "engine not started";
        return false;
    }
    char message[512] = {0};
    // A user password "abc" alone gives the owner password "abc-owner", so the two differ. With
    // only an owner password the user password stays empty.
    std::string owner = owner_password.empty() ? user_password + "-owner" : owner_password;
    int ok = encrypt_and_save(handle->ctx, data, path.c_str(), user_password.c_str(), owner.c_str(), message,
                              sizeof message);
    if (!ok) {
        std::remove(path.c_str());
        if (error) *error = message;
    }
    return ok != 0;
}

}  // namespace quarnel::engine
