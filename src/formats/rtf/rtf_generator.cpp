/*
 * Writes an RTF document as a run of control words and text, gathered in one memory buffer that is
 * passed on about a megabyte at a time. Opening sets the font table, colours and formats; then
 * sections, paragraphs, shapes, table rows and pictures are appended in call order from the
 * current format structures, and closing adds the final brace and commits. In held mode the
 * content waits in a body file and the header is written only at close, so the font table can
 * still change. The first write failure is remembered and stops all later writes, which makes
 * close report failure.
 */
#include "formats/rtf/rtf_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "utils/atomic_file.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace librtf {
namespace {

// Shape properties that take away a text box's inner margins.
constexpr const char* kNoTextInsets =
    "{\\sp{\\sn dxTextLeft}{\\sv 0}}{\\sp{\\sn dxTextRight}{\\sv 0}}"
    "{\\sp{\\sn dyTextTop}{\\sv 0}}{\\sp{\\sn dyTextBottom}{\\sv 0}}";

// Bytes collected before they go to the file.
constexpr std::size_t kFlushBytes = 1u << 20;

std::string num(long long value) { return std::to_string(value); }

// The word for a section's break kind, 0 to 4. Like the other word helpers here it returns an
// empty string for a number it doesn't know, so the reader's current setting stays, and it adds no
// delimiter: whatever is appended next has to start with a backslash or a space, or the two would
// be read as one word.
const char* section_break_word(int kind) {
    switch (kind) {
        case 0:
            return "\\sbknone";
        case 1:
            return "\\sbkcol";
        case 2:
            return "\\sbkpage";
        case 3:
            return "\\sbkeven";
        case 4:
            return "\\sbkodd";
        default:
            return "";
    }
}

// Kind 0 is the ordinary case and gives no word; 1 to 3 put a page, column or line break in front
// of the paragraph's text.
const char* paragraph_break_word(int kind) {
    switch (kind) {
        case 1:
            return "\\page";
        case 2:
            return "\\column";
        case 3:
            return "\\line";
        default:
            return "";
    }
}

const char* alignment_word(int alignment) {
    switch (alignment) {
        case 0:
            return "\\ql";
        case 1:
            return "\\qc";
        case 2:
            return "\\qr";
        case 3:
            return "\\qj";
        default:
            return "";
    }
}

// Kind 0 yields nothing because a left tab is what RTF assumes when no kind word precedes \tx. The
// kind and leader words have to stand before the \tx they describe, which is the order
// write_paragraphformat keeps.
const char* tab_kind_word(int kind) {
    switch (kind) {
        case 1:
            return "\\tqc";
        case 2:
            return "\\tqr";
        case 3:
            return "\\tqdec";
        default:
            return "";
    }
}

const char* tab_leader_word(int leader) {
    switch (leader) {
        case 1:
            return "\\tldot";
        case 2:
            return "\\tlmdot";
        case 3:
            return "\\tlhyph";
        case 4:
            return "\\tlul";
        case 5:
            return "\\tlth";
        case 6:
            return "\\tleq";
        default:
            return "";
    }
}

// Chooses the edge the border words that follow apply to; 5 draws a box round the whole paragraph.
// Side 0 names no edge.
const char* border_side_word(int side) {
    switch (side) {
        case 1:
            return "\\brdrt";
        case 2:
            return "\\brdrb";
        case 3:
            return "\\brdrl";
        case 4:
            return "\\brdrr";
        case 5:
            return "\\box";
        default:
            return "";
    }
}

const char* underline_word(int kind) {
    static constexpr const char* kWords[] = {"\\ulnone",     "\\ul",       "\\uld",       "\\uldash",     "\\uldashd",
                                             "\\uldashdd",   "\\uldb",     "\\ulhwave",   "\\ulldash",    "\\ulth",
                                             "\\ulthd",      "\\ulthdash", "\\ulthdashd", "\\ulthdashdd", "\\ulthldash",
                                             "\\ululdbwave", "\\ulw",      "\\ulwave"};
    if (kind < 0 || kind >= static_cast<int>(std::size(kWords))) return "";
    return kWords[kind];
}

const char* row_alignment_word(int alignment) {
    switch (alignment) {
        case 0:
            return "\\trql";
        case 1:
            return "\\trqc";
        case 2:
            return "\\trqr";
        default:
            return "";
    }
}

const char* cell_vertical_word(int alignment) {
    switch (alignment) {
        case 0:
            return "\\clvertalt";
        case 1:
            return "\\clvertalc";
        case 2:
            return "\\clvertalb";
        default:
            return "";
    }
}

const char* cell_direction_word(int direction) {
    switch (direction) {
        case 0:
            return "\\cltxlrtb";
        case 1:
            return "\\cltxtbrl";
        case 2:
            return "\\cltxbtlr";
        case 3:
            return "\\cltxlrtbv";
        case 4:
            return "\\cltxtbrlv";
        default:
            return "";
    }
}

// The font table used until set_fonttable replaces it as a whole. Each entry carries its own \f
// number, which is what a paragraph's font_number refers to, so entries can't be reordered without
// renumbering them.
const char* const kDefaultFonts[] = {
    "{\\f0\\froman\\fcharset0\\cpg1252 Times New Roman}", "{\\f1\\fswiss\\fcharset0\\cpg1252 Arial}",
    "{\\f2\\fmodern\\fcharset0\\cpg1252 Courier New}",    "{\\f3\\fscript\\fcharset0\\cpg1252 Cursive}",
    "{\\f4\\fdecor\\fcharset0\\cpg1252 Old English}",     "{\\f5\\ftech\\fcharset0\\cpg1252 Symbol}",
    "{\\f6\\fbidi\\fcharset0\\cpg1252 Miriam}",
};

// A colour's position is the number that \cf, \brdrcf and the shading words use: 0 is black, 1
// red, 7 white. Inserting a row shifts each colour after it.
const int kDefaultColors[][3] = {
    {0, 0, 0},     {255, 0, 0},   {0, 255, 0},     {0, 0, 255},   {255, 255, 0},
    {255, 0, 255}, {0, 255, 255}, {255, 255, 255}, {128, 0, 0},   {0, 128, 0},
    {0, 0, 128},   {128, 128, 0}, {128, 0, 128},   {0, 128, 128}, {128, 128, 128},
};

// The pieces of a ";"-separated list, empty pieces left out.
std::vector<std::string> split_list(const char* list) {
    // For "Arial;;Courier" this gives two pieces, "Arial" and "Courier". Because empty pieces
    // vanish, a piece's index counts only the filled ones.
    std::vector<std::string> out;
    std::string piece;
    for (const char* p = list; *p != '\0'; ++p) {
        if (*p == ';') {
            if (!piece.empty()) out.push_back(std::move(piece));
            // After the move the string's content is unspecified, so it is cleared before it
            // collects the next piece. When the piece was empty this changes nothing.
            piece.clear();
        } else {
            piece.push_back(*p);
        }
    }
    // The last piece has no semicolon after it and would be lost without this.
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

// A font name or colour value written inside the table: braces, backslashes and semicolons
// would end the entry early, control bytes have no place there.
std::string table_piece(const std::string& piece) {
    std::string out;
    for (const char c : piece) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass this test as the cast makes them unsigned; they are parts of
        // UTF-8 characters, which the call below turns into escapes.
        if (u < 0x20 || c == '{' || c == '}' || c == '\\') continue;
        out.push_back(c);
    }
    return to_rtf_unicode(out);
}

// The shape's place on the page in twips. A text box reaches 1.1 times its bottom edge down the
// page (room for the reader's replacement font), but not past the bottom of the page
// (`page_height` twips, 0 when unknown) unless the block itself does.
std::string shape_position(olvan::common::Rect rect, double bottom_factor, int32_t page_height) {
    const int32_t left = truncated_twips(rect.left);
    const int32_t top = truncated_twips(rect.top);
    const int32_t right = truncated_twips(rect.right);
    const int32_t own_bottom = truncated_twips(rect.bottom);
    // truncated_twips stops at 2^30, so the product with 1.1 still fits in 32 bits. The factor
    // applies to the distance from the top of the page, not to the height of the box, so a box low
    // on the page gains more room than one near the top.
    int32_t bottom = static_cast<int32_t>(own_bottom * bottom_factor);
    // With a page height of 15840, a bottom of 14000 becomes 15400 and stands; 14500 would become
    // 15950 and is cut to 15840; a block that itself ends at 16000 keeps 16000 instead of 17600.
    if (page_height > 0 && bottom > page_height) bottom = std::max(page_height, own_bottom);
    // The two closing words make the offsets count from the page's edges rather than from the
    // margins or the anchoring paragraph.
    return "\\shpleft" + num(left) + "\\shptop" + num(top) + "\\shpright" + num(right) + "\\shpbottom" + num(bottom) +
           "\\shpbxpage\\shpbypage";
}

}  // namespace

// Maps the border kind of paragraphs and of cells to its word by position, 0 to 17; the side word
// must already have been written, since this one only says how that side looks. Other numbers give
// an empty string.
const char* get_bordername(int kind) {
    static constexpr const char* kNames[] = {
        "\\brdrs",      "\\brdrth",    "\\brdrsh",     "\\brdrdb",         "\\brdrdot",    "\\brdrdash",
        "\\brdrhair",   "\\brdrinset", "\\brdrdashsm", "\\brdrdashd",      "\\brdrdashdd", "\\brdroutset",
        "\\brdrtriple", "\\brdrwavy",  "\\brdrwavydb", "\\brdrdashdotstr", "\\brdremboss", "\\brdrengrave"};
    if (kind < 0 || kind >= static_cast<int>(std::size(kNames))) return "";
    return kNames[kind];
}

// The same pattern number selects the cell form or the paragraph form of the word. Pattern 0 is a
// plain fill with no word of its own.
const char* get_shadingname(int pattern, bool cell) {
    static constexpr const char* kCell[] = {"",
                                            "\\clbghoriz",
                                            "\\clbgvert",
                                            "\\clbgfdiag",
                                            "\\clbgbdiag",
                                            "\\clbgcross",
                                            "\\clbgdcross",
                                            "\\clbgdkhoriz",
                                            "\\clbgdkvert",
                                            "\\clbgdkfdiag",
                                            "\\clbgdkbdiag",
                                            "\\clbgdkcross",
                                            "\\clbgdkdcross"};
    static constexpr const char* kParagraph[] = {"",
                                                 "\\bghoriz",
                                                 "\\bgvert",
                                                 "\\bgfdiag",
                                                 "\\bgbdiag",
                                                 "\\bgcross",
                                                 "\\bgdcross",
                                                 "\\bgdkhoriz",
                                                 "\\bgdkvert",
                                                 "\\bgdkfdiag",
                                                 "\\bgdkbdiag",
                                                 "\\bgdkcross",
                                                 "\\bgdkdcross"};
    // One bound serves both tables, so they must keep the same length and the same order of
    // patterns.
    if (pattern < 0 || pattern >= static_cast<int>(std::size(kCell))) return "";
    return cell ? kCell[pattern] : kParagraph[pattern];
}

// Turns plain text into RTF text, for instance "a{b" and a newline into "a\{b\par ". The space
// after each control word is its delimiter, which the reader swallows, so it does not show in the
// text. Bytes of 0x80 and above are left as they are, and to_rtf_unicode has to run on the result.
std::string escape_rtf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '\n':
                out += "\\par ";
                break;
            case '\v':
                out += "\\line ";
                break;
            case '\t':
                out += "\\tab ";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '{':
                out += "\\{";
                break;
            case '}':
                out += "\\}";
                break;
            default:
                // Remaining control bytes are dropped, among them the carriage return, so a "\r\n"
                // line end gives a single \par.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) break;
                out.push_back(c);
        }
    }
    return out;
}

std::string to_rtf_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII text is returned unchanged, without the detour through UTF-16.
    if (ascii) return std::string(text);
    // UTF-16 units, malformed input repaired to U+FFFD; the helper ends the list with a 0 unit.
    const std::vector<std::uint16_t> units = quarnel::utils::StringUtils::utf8_to_utf16(std::string(text));
    // The last unit is the helper's terminating 0.
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
        const std::uint16_t unit = units[i];
        if (unit < 128) {
            out.push_back(static_cast<char>(unit));
        } else {
            out += "\\u";
            out += std::to_string(unit);
            out.push_back('?');
        }
    }
    return out;
}

// Two digits per byte, high half first: 0x3F becomes "3F". Empty input gives an empty string.
std::string bin_to_hex(const std::vector<unsigned char>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return out;
}

// Points to twips, twenty to the point, cut toward zero: 72.03 points are 1440.6 twips and give
// 1440. Values beyond 2^30 either way are held at that limit, because casting a double that
// doesn't fit an int is undefined; NaN and infinities become 0, not the limit.
int32_t truncated_twips(double points) {
    if (!std::isfinite(points)) return 0;
    constexpr double kLimit = 1073741824.0;  // 2^30
    const double twips = std::trunc(points * quarnel::utils::kTwipsPerPoint);
    if (twips > kLimit) return static_cast<int32_t>(kLimit);
    if (twips < -kLimit) return static_cast<int32_t>(-kLimit);
    return static_cast<int32_t>(twips);
}

Generator::Generator() { init(); }

Generator::~Generator() { discard(); }

// Open means there is somewhere to write: the output file, or the body file in held mode. In held
// mode the output file doesn't exist before close, so testing file_ alone would make every write
// fail.
bool Generator::is_open() const { return (file_ && file_->is_open()) || body_ != nullptr; }

void Generator::fail(const std::string& message) {
    // Only the first message is kept, since later failures are usually consequences of it.
    if (!failed_) error_ = message;
    failed_ = true;
}

// Sends the buffer to the body file if there is one, otherwise to the output file. Held mode
// relies on this choice: close_held sets body_ aside so that the header goes to the output.
bool Generator::flush() {
    if (!is_open()) return false;
    if (buffer_.empty()) return !failed_;
    if (body_ != nullptr) {
        const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), body_) == buffer_.size();
        // The buffer is emptied even when the write failed. The document is lost by then, and
        // keeping the bytes would only let the memory grow.
        buffer_.clear();
        if (!ok) fail("the document body could not be written to the work folder");
        return ok && !failed_;
    }
    const bool ok = file_->write(buffer_);
    buffer_.clear();
    if (!ok) fail(file_->last_error().empty() ? "write failed" : file_->last_error());
    return ok && !failed_;
}

// True means the bytes were accepted, not that they are on disk; a disk error may surface only in
// a later call or at close. After the first failure each call returns false, so callers can stop
// at once or simply go on to close.
bool Generator::write(std::string_view bytes) {
    if (!is_open() || failed_) return false;
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushBytes) return flush();
    return true;
}

int Generator::open(const std::string& path, const char* fonts, const char* colors, const RTF_DOCUMENT_FORMAT* format) {
    std::vector<FontEntry> entries;
    // A null or empty list selects the default fonts. A list of only semicolons counts as given
    // and leaves the font table empty, in which case write_header omits the table.
    const bool given = fonts != nullptr && *fonts != '\0';
    if (given) {
        // Charset 0 is used here because a plain name list says nothing about scripts.
        for (std::string& piece : split_list(fonts)) entries.push_back({std::move(piece), 0});
    }
    return open_with(path, given ? &entries : nullptr, colors, format);
}

int Generator::open(const std::string& path, const std::vector<FontEntry>& fonts, const char* colors,
                    const RTF_DOCUMENT_FORMAT* format) {
    return open_with(path, fonts.empty() ? nullptr : &fonts, colors, format);
}

int Generator::open_with(const std::string& path, const std::vector<FontEntry>* fonts, const char* colors,
                         const RTF_DOCUMENT_FORMAT* format) {
    // An unfinished document is dropped first, so a generator can be opened again. init then puts
    // back the default tables and formats, and must run before the caller's fonts, colours and
    // format are set or it would wipe them out.
    discard();
    init();
    if (fonts != nullptr) set_fonttable(*fonts);
    if (colors != nullptr && *colors != '\0') set_colortable(colors);
    if (format != nullptr) doc_format_ = *format;
    failed_ = false;
    error_.clear();
    buffer_.clear();
    file_ = std::make_unique<quarnel::utils::AtomicFile>();
    if (!file_->open(path)) {
        error_ = file_->last_error();
        file_.reset();
        return kStatusNotCreated;
    }
    // The header and the document format have to be the first things in the buffer. Fonts and
    // colours set after this point no longer reach the file in this mode.
    if (!write_header()) {
        discard();
        return kStatusNoHeader;
    }
    if (!write_documentformat()) {
        discard();
        return kStatusNoDocumentFormat;
    }
    return kStatusOk;
}

// Opens only the body file; the target at `path` is not touched until close. There is no font
// argument because the table is read when close_held writes the header: whatever set_fonttable
// stored last is what the document gets, provided the font numbers already used in the body keep
// their meaning.
int Generator::open_held(const std::string& path, const std::string& body_path, const char* colors,
                         const RTF_DOCUMENT_FORMAT* format) {
    discard();
    init();
    if (colors != nullptr && *colors != '\0') set_colortable(colors);
    if (format != nullptr) doc_format_ = *format;
    failed_ = false;
    error_.clear();
    buffer_.clear();
    // "x": a file already there is never taken over.
    body_ = std::fopen(body_path.c_str(), "w+bx");
    if (body_ == nullptr) {
        error_ = "the document body could not be created in the work folder";
        return kStatusNotCreated;
    }
    // The path and a copy of the document format are put by for close_held. The copy keeps the
    // header tied to the format given here, whatever happens to doc_format_ while pages are
    // written.
    held_path_ = path;
    body_path_ = body_path;
    held_format_ = doc_format_;
    return kStatusOk;
}

// Builds the final file from the held parts: header and document format first, then the body
// copied behind them. Returns true only once the file is committed.
bool Generator::close_held() {
    // The closing brace goes into the body, the last part to be copied. The buffer must be empty
    // before the switch below, or its bytes would land ahead of the header.
    if (!(write("\n\\par}") && flush()) || std::fflush(body_) != 0) return false;
    std::FILE* body = body_;
    // With body_ null, write and flush now go to the output file. The local pointer keeps the
    // stream until it is handed back for drop_body.
    body_ = nullptr;
    file_ = std::make_unique<quarnel::utils::AtomicFile>();
    bool ok = file_->open(held_path_);
    if (!ok) error_ = file_->last_error();
    doc_format_ = held_format_;
    // The flush matters: the copy loop writes straight to file_, so a header still in the buffer
    // would end up after the body or be lost.
    ok = ok && write_header() && write_documentformat() && flush();
    std::rewind(body);
    std::string chunk(kFlushBytes, '\0');
    while (ok) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), body);
        if (n > 0 && !file_->write(std::string_view(chunk.data(), n))) {
            fail(file_->last_error().empty() ? "write failed" : file_->last_error());
            ok = false;
        }
        // A short read is either the end of the file or an error, and only ferror tells which. If
        // the body is an exact multiple of the chunk size, one more read returns 0 bytes and ends
        // the loop here.
        if (n < chunk.size()) {
            if (std::ferror(body) != 0) {
                fail("the document body could not be read back from the work folder");
                ok = false;
            }
            break;
        }
    }
    body_ = body;
    drop_body();
    return ok && !failed_ && file_->commit();
}

// Closes the body file and deletes it. A second call finds body_ null and does nothing, so close
// can call it again after close_held; the early failure return there relies on that call.
void Generator::drop_body() noexcept {
    if (body_ == nullptr) return;
    std::fclose(body_);
    body_ = nullptr;
    std::remove(body_path_.c_str());
}

int Generator::close() {
    par_format_.text.clear();
    par_format_.has_text = false;
    // With nothing open this reports success and touches no file, so a repeated close is harmless.
    if (!is_open()) return kStatusOk;
    if (body_ != nullptr) {
        const bool closed = close_held();
        drop_body();
        if (!closed) {
            // file_ may still be null here, as close_held can fail before it creates the output
            // file; the message is taken before the file is released.
            if (error_.empty() && file_) error_ = file_->last_error();
            failed_ = true;
            if (file_) file_->discard();
        }
        file_.reset();
        return closed ? kStatusOk : kStatusNotClosed;
    }
    // The brace closes the group that write_header opened. If an earlier write failed, this one is
    // refused too, so a document with a gap is not committed.
    const bool written = write("\n\\par}") && flush();
    if (!written || failed_ || !file_->commit()) {
        if (error_.empty()) error_ = file_->last_error();
        failed_ = true;
        file_.reset();
        return kStatusNotClosed;
    }
    file_.reset();
    return kStatusOk;
}

// Leaves error_ and failed_ alone, so the reason for a failed open can still be read afterwards.
// May be called repeatedly and when nothing is open.
void Generator::discard() {
    buffer_.clear();
    drop_body();
    if (file_) {
        file_->discard();
        file_.reset();
    }
}

void Generator::init() {
    // Zero means the page height is unknown, and text boxes are then not limited until the first
    // section sets it.
    page_height_ = 0;
    font_table_.clear();
    for (const char* font : kDefaultFonts) font_table_ += font;
    color_table_.clear();
    for (const auto& c : kDefaultColors) {
        color_table_ += "\\red" + num(c[0]) + "\\green" + num(c[1]) + "\\blue" + num(c[2]) + ";";
    }
    set_defaultformat();
}

void Generator::set_fonttable(const char* fonts) {
    if (fonts == nullptr) return;
    std::vector<FontEntry> entries;
    for (std::string& piece : split_list(fonts)) entries.push_back({std::move(piece), 0});
    set_fonttable(entries);
}

// Replaces the whole table. Fonts are numbered by their place in the list, so the first is \f0,
// and the font_number of a paragraph must follow the same order.
void Generator::set_fonttable(const std::vector<FontEntry>& fonts) {
    font_table_.clear();
    int n = 0;
    for (const FontEntry& font : fonts) {
        // The code page that goes with the character set, so a reader picks the face for that
        // script; the text itself is always written as Unicode escapes.
        int code_page = 1252;
        switch (font.charset) {
            case 128:
                code_page = 932;
                break;
            case 129:
                code_page = 949;
                break;
            case 134:
                code_page = 936;
                break;
            case 136:
                code_page = 950;
                break;
            default:
                break;
        }
        // Only the symbol set and the four East Asian sets keep their number. Any other set is
        // written as 0 with code page 1252: 128 gives "\fcharset128\cpg932", while 204 gives
        // "\fcharset0\cpg1252".
        const int32_t charset = font.charset == 2 || code_page != 1252 ? font.charset : 0;
        font_table_ += "{\\f" + num(n++) + "\\fnil\\fcharset" + num(charset) + "\\cpg" + num(code_page) + " " +
                       table_piece(font.name) + "}";
    }
}

// Takes a flat list in which each three values make one colour: "255;0;0;0;0;255" is red as colour
// 0 and blue as colour 1. Null keeps the current table, an empty list clears it.
void Generator::set_colortable(const char* colors) {
    if (colors == nullptr) return;
    color_table_.clear();
    const std::vector<std::string> pieces = split_list(colors);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string value = table_piece(pieces[i]);
        switch (i % 3) {
            case 0:
                color_table_ += "\\red" + value;
                break;
            case 1:
                color_table_ += "\\green" + value;
                break;
            default:
                // The semicolon that ends a colour comes with its blue value, so the list must
                // hold full triples. split_list drops empty pieces, so a zero has to be written as
                // 0 or the later values move up.
                color_table_ += "\\blue" + value + ";";
                break;
        }
    }
}

bool Generator::write_header() {
    std::string text;
    // The header always opens the document, also when a font list gave no entries.
    text += "{\\rtf1\\ansi\\ansicpg65001\\deff0";
    // An empty table is left out altogether, not written as an empty group.
    if (!font_table_.empty()) text += "{\\fonttbl" + font_table_ + "}";
    if (!color_table_.empty()) text += "{\\colortbl" + color_table_ + "}";
    text += "{\\*\\generator librtf v1.2;}\\uc1\n";
    text += "{\\info{\\author none}{\\company none}}";
    return write(text);
}

bool Generator::write_documentformat() {
    const RTF_DOCUMENT_FORMAT& f = doc_format_;
    std::string text = "\\viewkind" + num(f.view_kind) + "\\viewscale" + num(f.view_scale) + "\\paperw" +
                       num(f.paper_width) + "\\paperh" + num(f.paper_height) + "\\margl" + num(f.margin_left) +
                       "\\margr" + num(f.margin_right) + "\\margt" + num(f.margin_top) + "\\margb" +
                       num(f.margin_bottom) + "\\gutter" + num(f.gutter);
    if (f.facing_pages == 1) text += "\\facingp";
    if (f.protect_annotations == 1) text += "\\annotprot";
    return write(text);
}

void Generator::set_defaultformat() {
    doc_format_ = RTF_DOCUMENT_FORMAT{};
    sec_format_ = RTF_SECTION_FORMAT{};
    par_format_ = RTF_PARAGRAPH_FORMAT{};
    row_format_ = RTF_TABLEROW_FORMAT{};
    cell_format_ = RTF_TABLECELL_FORMAT{};
}

// Writes the section's page setup from sec_format_. It has to come before the shapes of its page,
// because it also hands over the page height that limits their text boxes.
bool Generator::write_sectionformat() {
    const RTF_SECTION_FORMAT& f = sec_format_;
    page_height_ = f.page_height;
    std::string text = "\n";
    if (f.new_section) text += "\\sect";
    // \sectd resets the section's properties, so it must stand before the words that set them.
    if (f.default_section) text += "\\sectd";
    if (f.page_number_position) {
        text += "\\pgnx" + num(f.page_number_x) + "\\pgny" + num(f.page_number_y);
    }
    text += section_break_word(f.break_kind);
    if (f.columns_on) {
        text += "\\cols" + num(f.column_count) + "\\colsx" + num(f.column_spacing);
        if (f.line_between_columns) text += "\\linebetcol";
    }
    text += "\\pgwsxn" + num(f.page_width) + "\\pghsxn" + num(f.page_height) + "\\marglsxn" + num(f.margin_left) +
            "\\margrsxn" + num(f.margin_right) + "\\margtsxn" + num(f.margin_top) + "\\margbsxn" +
            num(f.margin_bottom) + "\\guttersxn" + num(f.gutter) + "\\headery" + num(f.header_y) + "\\footery" +
            num(f.footer_y);
    return write(text);
}

// `text` must already be in RTF form, as it goes into the file as it is; it is copied, and the
// rest of the formatting comes from par_format_ as it stands. Null text writes nothing and returns
// kStatusNoFile even when a file is open. For a boxed paragraph `new_paragraph` has no effect,
// since the box switches it off.
int Generator::start_paragraph(const char* text, bool new_paragraph, bool boxed, olvan::common::Rect rect) {
    par_format_.text.clear();
    par_format_.has_text = false;
    if (text == nullptr) return kStatusNoFile;
    par_format_.text = text;
    par_format_.has_text = true;
    par_format_.new_paragraph = new_paragraph;
    const bool ok = boxed ? write_paragraphformat_box(rect) : write_paragraphformat();
    return ok ? kStatusOk : kStatusNoParagraph;
}

// Builds one paragraph in three parts: paragraph words, character words, then the text. The order
// counts: \pard resets the paragraph's properties and \plain the character ones, so both come
// before anything that sets them.
bool Generator::write_paragraphformat() {
    const RTF_PARAGRAPH_FORMAT& f = par_format_;
    if (!f.has_text) return is_open() && !failed_;
    std::string p;
    if (f.new_paragraph) p += "\\par";
    if (f.default_paragraph) p += "\\pard";
    p += f.in_table ? "\\intbl" : "\\plain";
    p += "\\hyphpar";
    p += "\\overflow\\cwrap\n";
    p += paragraph_break_word(f.break_kind);
    p += alignment_word(f.alignment);
    if (f.tab_on) {
        p += tab_kind_word(f.tab_kind);
        p += tab_leader_word(f.tab_leader);
        p += "\\tx" + num(f.tab_position);
    }
    if (f.numbering_on) {
        // The marker byte is written as a code-page escape, so the file stays ASCII.
        static constexpr char kHex[] = "0123456789abcdef";
        std::string marker;
        // Printable ASCII markers are written as themselves. Braces, backslashes, control bytes
        // and bytes from 0x80 up become hexadecimal escapes, for instance 0xB7 as \'b7.
        if (f.numbering_char < 0x80 && f.numbering_char >= 0x20 && f.numbering_char != '\\' &&
            f.numbering_char != '{' && f.numbering_char != '}') {
            marker.push_back(static_cast<char>(f.numbering_char));
        } else {
            marker = std::string("\\'") + kHex[f.numbering_char >> 4] + kHex[f.numbering_char & 15];
        }
        p += "{\\*\\pn\\pnlvl" + num(f.numbering_level) + "\\pnsp" + num(f.numbering_spacing) + "\\pntxtb " + marker +
             "}";
    }
    if (f.border_on) {
        p += border_side_word(f.border_side);
        p += get_bordername(f.border_kind);
        p += "\\brdrw" + num(f.border_width) + "\\brsp" + num(f.border_space);
        p += "\\brdrcf" + num(f.border_color);
    }
    if (f.shading_on) {
        p += "\\shading" + num(f.shading_percent);
        p += get_shadingname(f.shading_pattern, false);
        p += "\\cfpat" + num(f.pattern_foreground) + "\\cbpat" + num(f.pattern_background);
    }

    std::string c = "\\animtext" + num(f.animation) + "\\expndtw" + num(f.expand) + "\\kerning" + num(f.kerning) +
                    "\\charscalex" + num(f.char_scale) + "\\f" + num(f.font_number) + "\\fs" + num(f.font_size) +
                    "\\cf" + num(f.font_color);
    // Most switches are written in their off form as well. Inside a table no \plain is written, so
    // without the explicit zero a bold cell would pass its weight on to the next paragraph.
    c += f.bold ? "\\b" : "\\b0";
    c += f.caps ? "\\caps" : "\\caps0";
    c += f.double_strike ? "\\striked1" : "\\striked0";
    if (f.emboss) c += "\\embo";
    if (f.engrave) c += "\\impr";
    c += f.italic ? "\\i" : "\\i0";
    c += f.outline ? "\\outl" : "\\outl0";
    c += f.shadow ? "\\shad" : "\\shad0";
    c += f.small_caps ? "\\scaps" : "\\scaps0";
    c += f.strike ? "\\strike" : "\\strike0";
    if (f.subscript) c += "\\sub";
    if (f.superscript) c += "\\super";
    c += underline_word(f.underline_kind);

    std::string record;
    // A tab-only record is just a tab and the text, set in whatever format is already in force;
    // the words gathered above are not used.
    if (f.tab_only) {
        record = "\\tab " + f.text;
    } else {
        record.reserve(p.size() + c.size() + f.text.size() + 64);
        record += "\n";
        record += p;
        record += "\\fi" + num(f.first_line_indent) + "\\li" + num(f.left_indent) + "\\ri" + num(f.right_indent) +
                  "\\sb" + num(f.space_before) + "\\sa" + num(f.space_after) + "\\sl" + num(f.line_spacing);
        // Marks the spacing as a multiple of single line spacing instead of a distance in twips.
        // With a spacing of 0 the reader chooses the height itself, and the word is left out.
        if (f.line_spacing_multiple && f.line_spacing != 0) record += "\\slmult1";
        record += c;
        // This space ends the last control word. Without it, text beginning with a letter or digit
        // would be read as part of that word.
        record += " ";
        record += f.text;
    }
    return write(record);
}

// Puts the current paragraph into a text box at `rect`. The high \shpz value places text boxes
// above tables, which use 10, and pictures, which use 0.
bool Generator::write_paragraphformat_box(olvan::common::Rect rect) {
    std::string header = "{\\shp{\\*\\shpinst";
    header += shape_position(rect, 1.1, page_height_);
    header += "\\shpwr3\\shpfblwtxt0\\shpz118";
    header += "{\\sp{\\sn fBehindDocument}{\\sv 0}}{\\sp{\\sn shapeType}{\\sv 202}}";
    header += "{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}";
    header += "{\\sp{\\sn txflTextFlow}{\\sv 0}}\n";
    header += "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn posrelh}{\\sv 1}}\n";
    header += "{\\sp{\\sn posrelv}{\\sv 1}}\n";
    // No inner margins: the box is the source block's own extent.
    header += kNoTextInsets;
    // One shape-text destination: readers that meet a second "\shptxt" inside it lose the
    // section breaks that follow.
    header += "{\\shptxt ";
    if (!write(header)) return false;
    // The box sets the position, so indents would shift the text a second time; \par is turned off
    // because it would put an empty line at the top. These changes stay in par_format_ after the
    // call, and a caller that needs other values must set them again.
    par_format_.left_indent = 0;
    par_format_.right_indent = 0;
    par_format_.new_paragraph = false;
    par_format_.default_paragraph = true;
    par_format_.in_table = false;
    if (!write_paragraphformat()) return false;
    // Closes the three groups opened by the header: the shape text, the shape instance and the
    // shape.
    return write("}}}\n");
}

// Opens a row with its defaults. The cell definitions, the cell contents and end_tablerow must
// follow in that order.
int Generator::start_tablerow() {
    if (!is_open()) return kStatusNoFile;
    const RTF_TABLEROW_FORMAT& f = row_format_;
    std::string text = "\n\\trowd\\trgaph115";
    text += row_alignment_word(f.alignment);
    text += "\\trleft" + num(f.left) + "\\trrh" + num(f.row_height) + "\\trpaddb" + num(f.padding_bottom) +
            "\\trpaddfb3\\trpaddl" + num(f.padding_left) + "\\trpaddfl3\\trpaddr" + num(f.padding_right) +
            "\\trpaddfr3\\trpaddt" + num(f.padding_top) + "\\trpaddft3";
    return write(text) ? kStatusOk : kStatusShortWrite;
}

int Generator::end_tablerow() {
    if (!is_open()) return kStatusNoFile;
    // \row ends the row, and the \pard after it takes away \intbl, so that what follows is not
    // counted as part of the table.
    return write("\n\\trgaph115\\row\\pard") ? kStatusOk : kStatusShortWrite;
}

// The definition of one cell, ending at `right_edge` twips from the table's left. Vertical merge 1
// starts a merged column of cells and 2 continues it. Without a layout the cell takes everything
// from cell_format_.
std::string Generator::cell_record(int right_edge, const TableCellLayout* layout) const {
    const RTF_TABLECELL_FORMAT& f = cell_format_;
    std::string text = "\n";
    if (layout != nullptr && layout->vertical_merge == 1) text += "\\clvmgf";
    if (layout != nullptr && layout->vertical_merge == 2) text += "\\clvmrg";
    text += cell_vertical_word(f.vertical_alignment);
    text += cell_direction_word(f.text_direction);
    // Own borders replace all four sides together: a side that is off in the layout stays without
    // a line even if cell_format_ has one there. Shading is taken from cell_format_ in either
    // case.
    const bool own = layout != nullptr && layout->own_borders;
    const std::pair<const char*, const RTF_BORDER_FORMAT*> borders[] = {
        {"\\clbrdrb", own ? &layout->border_bottom : &f.border_bottom},
        {"\\clbrdrl", own ? &layout->border_left : &f.border_left},
        {"\\clbrdrr", own ? &layout->border_right : &f.border_right},
        {"\\clbrdrt", own ? &layout->border_top : &f.border_top},
    };
    for (const auto& [word, border] : borders) {
        if (!border->on) continue;
        text += word;
        text += get_bordername(border->kind);
        text += "\\brdrw" + num(border->width) + "\\brsp" + num(border->space) + "\\brdrcf" + num(border->color);
    }
    if (f.shading_on) {
        text += get_shadingname(f.shading_pattern, true);
        text += "\\clshdng" + num(f.shading_percent) + "\\clcfpat" + num(f.pattern_foreground) + "\\clcbpat" +
                num(f.pattern_background);
    }
    // \cellx completes the definition, so each property of the cell has to be written before it.
    text += "\\cellx" + num(right_edge);
    return text;
}

// Writes each row as a complete table row. Both `col_widths` and `row_heights` must hold at least
// one value, because the last one stands in for any row or column beyond their end;
// write_rtf_table_box checks this before it calls.
int Generator::write_table_rows(const std::vector<int>& col_widths, const std::vector<int>& row_heights,
                                const std::vector<std::vector<std::string>>& cells,
                                const std::vector<std::vector<TableCellLayout>>* layout) {
    if (!is_open()) return kStatusNoFile;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::vector<std::string>& row = cells[i];
        const std::vector<TableCellLayout>* row_layout =
            layout != nullptr && i < layout->size() ? &(*layout)[i] : nullptr;
        const int height = i < row_heights.size() ? row_heights[i] : row_heights.back();
        row_format_.row_height = truncated_twips(height);
        int status = start_tablerow();
        if (status != kStatusOk) return status;
        // Cell definitions first, then the cell texts: readers expect the whole row's
        // definition before its content.
        std::string definitions;
        std::string contents;
        long long sum = 0;
        for (std::size_t j = 0; j < row.size(); ++j) {
            const TableCellLayout* cell_layout =
                row_layout != nullptr && j < row_layout->size() ? &(*row_layout)[j] : nullptr;
            if (cell_layout != nullptr && cell_layout->covered) {
                // A covered cell belongs to a cell to its left, whose span has already added this
                // column's width. Adding it again here would push the following cells to the
                // right.
                continue;
            }
            const std::size_t span =
                cell_layout != nullptr ? static_cast<std::size_t>(std::max(1, cell_layout->col_span)) : 1;
            // Right edges are running totals. With widths 50, 30 and 20 and a first cell spanning
            // two columns, the first edge is 80 points or 1600 twips, and the third column ends at
            // 100 points or 2000 twips.
            for (std::size_t k = j; k < j + span; ++k) {
                sum += k < col_widths.size() ? col_widths[k] : col_widths.back();
            }
            definitions += cell_record(truncated_twips(static_cast<double>(sum)), cell_layout);
            contents += "\n\\pard\\intbl";
            // \plain comes first because it would otherwise reset the size again. \fs counts in
            // half points, so 18 means 9 points.
            if (cell_layout != nullptr && cell_layout->font_size > 0) {
                contents += "\\plain\\fs" + num(cell_layout->font_size);
            }
            contents += " ";
            // The lower cells of a vertical merge still need their definition and their \cell
            // mark, as the row must have as many marks as definitions; only their text is left
            // out.
            if (cell_layout == nullptr || cell_layout->vertical_merge != 2) {
                contents += to_rtf_unicode(escape_rtf(row[j]));
            }
            contents += "\\cell ";
        }
        if (!write(definitions) || !write(contents)) return kStatusShortWrite;
        status = end_tablerow();
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

// Wraps the rows in a shape at `rect`, behind the text and without the extra room at the bottom
// that text boxes get. An empty grid returns kStatusNoFile before anything is written.
int Generator::write_rtf_table_box(const std::vector<int>& col_widths, const std::vector<int>& row_heights,
                                   const std::vector<std::vector<std::string>>& cells, olvan::common::Rect rect,
                                   const std::vector<std::vector<TableCellLayout>>* layout) {
    if (col_widths.empty() || row_heights.empty() || cells.empty()) return kStatusNoFile;
    std::string header = "{\\shp{\\*\\shpinst";
    header += shape_position(rect, 1.0, 0);
    header += "\\shpwr3\\shpfblwtxt1\\shpz10";
    header += "{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn shapeType}{\\sv 202}}";
    header += "{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}";
    header += "{\\sp{\\sn txflTextFlow}{\\sv 0}}\n";
    header += "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn posrelh}{\\sv 1}}\n";
    header += "{\\sp{\\sn posrelv}{\\sv 1}}\n";
    header += kNoTextInsets;
    header += "{\\shptxt ";
    if (!write(header)) return kStatusNoShapeHeader;
    const int status = write_table_rows(col_widths, row_heights, cells, layout);
    // Returning here leaves the shape's groups open. The write failure behind it has already been
    // recorded, so close will refuse the document anyway.
    if (status != kStatusOk) return status;
    return write("}}}\n") ? kStatusOk : kStatusNoFile;
}

// Writes PNG bytes as a picture shape. `width` and `height` are the pixel size, with negative
// values taken as 0, while the rectangle in points decides where the shape stands. The bytes are
// not checked, and empty data gives a picture group with no content.
int Generator::load_image(const std::vector<unsigned char>& png, int width, int height, double left, double top,
                          double right, double bottom) {
    if (!is_open()) return kStatusNoFile;
    // Held in 64 bits so that the multiplications by 20 below can't overflow.
    const long long w = std::max(0, width);
    const long long h = std::max(0, height);
    olvan::common::Rect rect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                             static_cast<float>(bottom)};
    std::string header = "\n{\\shp{\\*\\shpinst";
    header += shape_position(rect, 1.0, 0);
    // Wrap none: a picture behind the text must not push the text its shapes are anchored to
    // (readers then move every later shape of the page to the next page). Behind the text both
    // ways: readers that go by the shape word rather than the property would otherwise lay an
    // opaque page-wide picture over the text boxes written before it.
    header += "\\shpfhdr0\\shpwr3\\shpwrk0\\shpfblwtxt1\\shpz0";
    header += "{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fBehindDocument}{\\sv 1}}";
    header += "{\\sp{\\sn fFilled}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}";
    header += "{\\sp{\\sn pib}{\\sv{\\pict\\pngblip";
    // The newline at the end is needed: without a delimiter the first hexadecimal digits would be
    // read as part of the number after \pichgoal.
    header += "\\picw" + num(w * 20) + "\\pich" + num(h * 20) + "\\picwgoal" + num(w * 20 / 96) + "\\pichgoal" +
              num(h * 20 / 96) + "\n";
    if (!write(header)) return kStatusShortWrite;
    // The hexadecimal text goes out in pieces, so a large picture is not held twice over.
    constexpr std::size_t kPiece = 1u << 16;
    // Each piece of 65536 bytes becomes 131072 digits, so the buffer reaches its flush size about
    // every eighth piece.
    for (std::size_t at = 0; at < png.size(); at += kPiece) {
        const std::size_t end = std::min(png.size(), at + kPiece);
        const std::vector<unsigned char> piece(png.begin() + static_cast<std::ptrdiff_t>(at),
                                               png.begin() + static_cast<std::ptrdiff_t>(end));
        if (!write(bin_to_hex(piece))) return kStatusShortWrite;
    }
    // Five groups are open at this point: picture, property value, property, shape instance and
    // shape.
    if (!write("}}}}}\n")) return kStatusShortWrite;
    return kStatusOk;
}

}  // namespace librtf
