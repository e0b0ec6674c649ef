// The PDF engine layer: the only code of the library that talks to the PDF parser/renderer.
//
// Everything here is plain C++; no engine type leaks out. Overview:
//
//   Process          start(EngineConfig) / release() / state(): one shared base context with locks;
//                    every Document owns its own cloned context (so one document per thread at a
//                    time is always safe) and keeps the base alive: release() never frees what an
//                    open document still uses. A failed start returns the state to NotStarted.
//   Document         Document::open(path, password, &result); page_count(); page_object_numbers();
//                    page_index_of_object(); page_label(); outlines(limits) and node-wise outline
//                    access; sha256(); raw object access (ObjRef); save().
//   Page             Document::load_page(i) -> Page; geometry() (size, rotation, boxes, matrices).
//   Text page        Page::text_page() -> TextPage: chars in content order with the char model
//                    {normal, generated, no-unicode, hyphen, piece}, text objects (one per
//                    Tj/TJ/'/"), page fonts used by the text, selection rectangles.
//   Page objects     Page::objects() -> PageObjects: every painting object in paint order, forms
//                    nested, 1-based source ids, clips, compositing and per-kind data.
//   Rendering        Page::render(RenderOptions) -> Raster (BGR on white or straight-alpha BGRA)
//                    with annotation/widget switches and source-id / kind filters, or
//                    Page::render_into() the caller's buffer;
//                    Page::render_annotation(); render_path_alpha() for a path alone.
//   Annotations      Page::annotations(), Page::links() (URI or resolved page + point),
//                    widget facts and appearance regeneration.
//   Fonts            Page::fonts() -> PageFont records with FontHandle queries
//                    (code <-> glyph <-> unicode, widths, glyph names, outlines).
//   Test support     PdfBuilder: raw PDF objects written into a file, optionally encrypted.
//
// Coordinate spaces: "user space" is PDF user space of the page (y up, as in the file).
// "page space" is points with the origin at the top-left of the displayed (cropped, rotated) page
// and y growing downwards; "display space" is the same page with y upwards (origin bottom-left).
// PageGeometry holds the matrices between them. Rects are {x0, y0, x1, y1} with x0 <= x1 and
// y0 <= y1 in their own space.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::engine {

namespace detail {
struct DocumentImpl;
struct PageImpl;
struct FontImpl;
struct Access;
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------
struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool is_empty() const { return !(x0 < x1 && y0 < y1); }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    Rect united(const Rect& other) const {  // an empty side is ignored
        if (other.is_empty()) return *this;
        if (is_empty()) return other;
        return {other.x0 < x0 ? other.x0 : x0, other.y0 < y0 ? other.y0 : y0, x1 < other.x1 ? other.x1 : x1,
                y1 < other.y1 ? other.y1 : y1};
    }
    Rect intersected(const Rect& other) const;  // may be empty
};

// Affine matrix, PDF convention: a point maps to (a*x + c*y + e, b*x + d*y + f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    Rect apply(const Rect& r) const;  // bounds of the four mapped corners
    // this then next (first this, then next): PDF's "this x next".
    Matrix then(const Matrix& next) const;
    Matrix inverted() const;  // identity when singular
    static Matrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
};

struct Quad {
    Point ul, ur, ll, lr;
};

// RGB in 0..1 plus alpha in 0..1; `valid` false when the engine gave no colour.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool valid = false;
};

// ---------------------------------------------------------------------------------------------
// Process-wide engine
// ---------------------------------------------------------------------------------------------
enum class EngineState : int { NotStarted = 0, Busy = 1, Started = 2 };

// A font file found by the caller's catalogue: a path (with face index) or bytes in memory.
struct FontFileRef {
    std::string path;
    int face_index = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    bool valid() const { return !path.empty() || (bytes && !bytes->empty()); }
};

struct SystemFontQuery {
    std::string name;  // base font name as the PDF gives it (subset prefix removed)
    bool bold = false;
    bool italic = false;
    bool needs_exact_metrics = false;
};

// CJK fallback: ordering 0 CNS1 (traditional Chinese), 1 GB1 (simplified), 2 Japan1, 3 Korea1.
struct CjkFontQuery {
    int ordering = 1;
    bool serif = false;
};

struct FallbackFontQuery {
    int script = 0;  // the engine's UCDN script number
    int language = 0;
    bool serif = false;
    bool bold = false;
    bool italic = false;
};

enum class EngineLogLevel : int { Debug = 0, Info = 1, Warning = 2, Error = 3 };

struct EngineConfig {
    // Installed-font catalogue. Any of these may be empty; the engine's built-in fonts remain
    // the last resort.
    std::function<FontFileRef(const SystemFontQuery&)> find_system_font;
    std::function<FontFileRef(const CjkFontQuery&)> find_cjk_font;
    std::function<FontFileRef(const FallbackFontQuery&)> find_fallback_font;
    // Engine warnings and errors. Default: the library logger at debug level.
    std::function<void(EngineLogLevel, const std::string&)> log;
    // Size of the shared resource store (decoded images, fonts) in bytes. Pages are read one
    // after the other, an open page keeps the images it loaded itself, and most of a long
    // document's pictures serve one page: past what pages share (fonts, colour spaces, a logo)
    // the store would mostly hold the pictures of pages already closed, so a long document's
    // memory would climb with its pages until the limit. 12 MB still holds a greyscale A4 scan
    // at 300 dpi decoded.
    std::size_t store_limit_bytes = 12u << 20;
};

// Starts the engine once per process. Concurrent callers wait while another thread starts or
// releases it. Returns true when the engine runs after the call. A failed start leaves the state
// NotStarted so a later call can try again.
bool start(const EngineConfig& config = {});
// Stops the engine. Documents still open (on any thread) keep working until they are closed;
// the shared base is freed with the last of them. Without a start this does nothing.
void release();
EngineState state();
// Documents currently open in the process (all threads).
int open_document_count();

namespace testing {
// The next start() fails after taking the Busy state (for tests of the recovery).
void fail_next_start();
// Bounds of a page scan: objects recorded, and clip records kept with them (each object keeps
// the clips in effect). Zero restores the default. For tests of pages past the bounds.
void set_page_scan_limits(std::size_t max_objects, std::size_t max_clip_records);
// Bound of the chars of one page's text; zero restores the default.
void set_page_char_limit(std::size_t max_chars);
// The work budget of documents that set none (kDefaultContentWorkBudget); zero restores it.
void set_default_work_budget(std::uint64_t units);
// The raster limit (max_raster_pixels()); zero restores kMaxRasterPixels. For tests of pages
// past the limit without gigabyte rasters.
void set_max_raster_pixels(std::uint64_t pixels);
// Text shows that renders of chosen objects left out since the start (they could paint nothing),
// and a switch that makes those renders show every text again. For tests of that shortcut.
std::uint64_t text_shows_left_out();
void set_text_shows_left_out_enabled(bool enabled);
// Runs of a page's contents through the scan behind its text page and objects, since the start.
std::uint64_t page_scans();
}  // namespace testing

// ---------------------------------------------------------------------------------------------
// Raw PDF objects (read-only; for fallbacks and widget facts). Valid while the document is open.
// ---------------------------------------------------------------------------------------------
enum class ObjKind : std::uint8_t { Null, Bool, Int, Real, Name, String, Array, Dict, Stream };

class ObjRef {
public:
    ObjRef() = default;
    bool is_null() const;
    ObjKind kind() const;       // resolved kind (an indirect reference is followed)
    int object_number() const;  // 0 when direct
    bool is_indirect() const;
    bool as_bool() const;
    long long as_int() const;
    double as_real() const;
    std::string as_name() const;
    std::string as_string() const;  // raw bytes
    std::string as_text() const;    // PDF text string decoded to UTF-8
    int array_length() const;
    ObjRef at(int index) const;
    ObjRef get(const std::string& key) const;  // dict or stream dict
    // Stream content decoded by its filters; empty when not a stream or on failure.
    std::vector<std::uint8_t> stream_bytes() const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::DocumentImpl> doc_;
    void* obj_ = nullptr;  // engine object, kept alive by the handle
    std::shared_ptr<void> keep_;
};

// ---------------------------------------------------------------------------------------------
// Documents
// ---------------------------------------------------------------------------------------------
enum class OpenStatus : int {
    Ok = 0,
    EngineNotStarted,
    EmptyPath,
    FileNotFound,
    NotAPdf,         // the parser could not read it as a PDF at all
    PasswordNeeded,  // the document needs a password and the one given is wrong (or empty)
    OutOfMemory,
    Failed,  // any other failure (details in message)
};

struct OpenResult {
    OpenStatus status = OpenStatus::Failed;
    std::string message;
    bool repaired = false;  // the parser had to rebuild the cross-reference table
    bool ok() const { return status == OpenStatus::Ok; }
};

struct OutlineLimits {
    int max_depth = 64;
    int max_items = 100000;
};

struct OutlineItem {
    std::string title;  // UTF-8
    int level = 0;      // 0 for top-level items
    int page = -1;      // 0-based target page, -1 unknown
    bool has_point = false;
    Point point;      // target point in the target page's page space (y down)
    std::string uri;  // external target, if any
    bool open = false;
    std::vector<OutlineItem> children;
};

// Node-wise outline access: node ids are opaque (0 = none) and valid while the document is open.
using OutlineNode = std::uint64_t;

class Page;

// How a run of a page's content (a render, the scan behind the text page and the objects) ended.
enum class ContentStop : std::uint8_t {
    None = 0,        // ran to its end (possibly past errors of the content, as always)
    Cancelled = 1,   // the cancel poll answered true
    WorkBudget = 2,  // the run spent its work budget (a pattern repeated without end, say)
};

// Work units one run of a page's content may spend by default: one per painting call and per
// repetition of a pattern tile (more for a tile of many pixels), some dozens per form run. The
// heaviest pages of the vector-heavy manuals we know (plots of many thousand marks, maps, emoji
// sheets) spend under 200,000; a run past this budget takes some seconds, however the page is
// drawn.
inline constexpr std::uint64_t kDefaultContentWorkBudget = 10'000'000;

// Limits on every run of a document's page content.
struct ContentLimits {
    // Asked on the running thread every few dozen milliseconds while a page's content runs; true
    // stops the run. Empty: never.
    std::function<bool()> cancel_poll;
    // 0: kDefaultContentWorkBudget.
    std::uint64_t work_budget = 0;
};

class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    static Document open(const std::string& path, const std::string& password, OpenResult* result = nullptr);

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }
    void close();

    const std::string& path() const;
    int page_count() const;  // 0 when closed
    // Object number of each page dictionary in page order (0 for a direct page). A page tree that
    // contains itself is walked once per node.
    std::vector<int> page_object_numbers() const;
    int page_index_of_object(int object_number) const;  // -1 unknown
    std::string page_label(int page_index) const;       // empty without /PageLabels
    std::vector<OutlineItem> outlines(const OutlineLimits& limits = {}) const;
    OutlineNode outline_first() const;
    OutlineNode outline_first_child(OutlineNode node) const;
    OutlineNode outline_next(OutlineNode node) const;
    std::string outline_title(OutlineNode node) const;
    int outline_page(OutlineNode node) const;
    // SHA-256 of the file (or memory buffer) the document was opened from.
    std::array<std::uint8_t, 32> sha256() const;

    ObjRef trailer() const;
    ObjRef catalog() const;
    ObjRef object(int object_number) const;

    Page load_page(int page_index, std::string* error = nullptr) const;

    // Limits of every later run of this document's page content (see ContentLimits). The
    // document belongs to one thread at a time; set them on that thread.
    void set_content_limits(ContentLimits limits) const;

    // Writes the document (with any changes made through the layer) to a file.
    bool save(const std::string& path, std::string* error = nullptr) const;

    detail::DocumentImpl* impl() const { return impl_.get(); }

private:
    std::shared_ptr<detail::DocumentImpl> impl_;
};

// ---------------------------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------------------------
struct PageGeometry {
    double width = 0;   // displayed width in points (crop box, rotation applied)
    double height = 0;  // displayed height in points
    int rotation = 0;   // 0, 90, 180, 270
    Rect media_box;     // user space
    Rect crop_box;      // user space (the media box when absent)
    bool has_media_box = false;
    bool has_crop_box = false;
    Matrix user_to_page;     // user space -> page space (y down)
    Matrix user_to_display;  // user space -> display space (y up): PDFium's page matrix
    Matrix page_to_user;     // inverse of user_to_page
};

// ------------------------------- text page ---------------------------------------------------
enum class CharType : std::uint8_t { Normal = 0, Generated = 1, NoUnicode = 2, Hyphen = 3, Piece = 4 };

inline constexpr std::uint32_t kNoCharCode = 0xFFFFFFFFu;

struct TextChar {
    int index = 0;
    CharType type = CharType::Normal;
    std::uint32_t unicode = 0;              // 0 when unknown
    std::uint32_t char_code = kNoCharCode;  // kNoCharCode for generated chars
    int glyph_id = -1;
    Point origin;         // user space
    Rect box;             // tight glyph box, user space
    Rect loose_box;       // advance x (font ascender .. descender), user space
    Matrix matrix;        // text rendering matrix without the font size (Tm x CTM), user space
    float font_size = 0;  // signed Tf size
    int font = -1;        // index into TextPage::fonts
    Color fill;           // fill colour with fill alpha (invalid for mode 3/7 text)
    Color stroke;
    int render_mode = 0;
    int text_object = -1;  // index into TextPage::objects
    float advance = 0;     // glyph advance along the writing direction (size applied)
    // The positioning adjustment a TJ array puts right before this glyph (the array's numbers, in
    // thousandths of text space; positive moves back); NaN when the glyph follows the previous one
    // of its operator directly (or is the first one without an adjustment before it).
    float adjust_before = NAN;
    // The font writes top to bottom (a vertical CMap such as Identity-V): the pen moves down by
    // `advance`, the origin is the glyph's horizontal origin (pen minus the vertical origin
    // displacement) and the loose box spans the vertical advance.
    bool vertical_writing = false;
    bool visible() const { return (render_mode & 3) != 3; }
};

struct TextItem {
    std::uint32_t char_code = 0;
    std::u32string unicode;  // the font's mapping for the code (may be empty)
    Point origin;            // user space
    float advance = 0;       // advance in user space units along the baseline
    int glyph_id = -1;
};

struct TextObject {
    int index = 0;
    std::uint32_t source_id = 0;  // same id as in Page::objects()
    int render_mode = 0;
    float font_size = 0;
    int font = -1;       // index into TextPage::fonts
    Matrix matrix;       // Tm x CTM at the start of the operator (user space)
    Color fill, stroke;  // with alphas
    float fill_alpha = 1, stroke_alpha = 1;
    Rect box;  // user space
    bool has_clip = false;
    Rect clip_box;        // user space (infinite clip: very large box)
    int first_char = -1;  // chars of this object in the text page
    int char_count = 0;
    std::vector<TextItem> items;  // every shown code (also when nothing was painted)
    float char_space = 0;         // Tc of the operator (unscaled text space)
    float word_space = 0;         // Tw of the operator when the font's codes are single bytes, else 0
    float horizontal_scale = 1;   // Tz / 100
    int adjustment_count = 0;     // positioning numbers of a TJ array
    // Advance of the font's space glyph in thousandths of an em; 0 when the font has none.
    float space_width = 0;
};

// Marked content with an /ActualText: the raw glyphs [first_char, first_char + char_count) of the
// scan are read as `text` instead.
struct ActualTextRun {
    int first_char = 0;
    int char_count = 0;
    std::u32string text;
};

// Font facts as seen by the text page (the full record is PageFont).
struct TextFont {
    int object_number = 0;
    std::string base_name;  // raw, subset prefix kept
    std::string identity;   // "pdf-font-object:N"
    int page_font = -1;     // index into Page::fonts()
    bool type3 = false;     // glyphs drawn by the font's own procedures
};

struct TextPage {
    std::vector<TextChar> chars;
    std::vector<TextObject> objects;
    std::vector<TextFont> fonts;
    std::vector<Rect> rects;  // selection rectangles over all chars, user space
    // Filled by the scan and applied by the char model (indices are those of the scan's glyphs).
    std::vector<ActualTextRun> actual_texts;
    // Which way the lines run, from how the page's own text objects cover its width and height
    // (the reference text layer's estimate): 0 unknown (also a page without objects),
    // 1 horizontal, 2 vertical.
    int flow = 0;

    int count_chars() const { return static_cast<int>(chars.size()); }
    // Selection rectangles of chars [start, start+count) (count -1: to the end), user space.
    std::vector<Rect> selection_rects(int start = 0, int count = -1) const;
    std::u32string text(int start = 0, int count = -1) const;
};

// ------------------------------- page objects ------------------------------------------------
enum class ObjectKind : std::uint8_t { Text = 0, Path = 1, Image = 2, Shading = 3, Form = 4 };

enum class BlendMode : std::uint8_t {
    Normal = 0,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity
};
const char* blend_mode_name(BlendMode mode);

// Path point in the manner of FPDFPathSegment: type LineTo 0, BezierTo 1, MoveTo 2; a cubic is
// three BezierTo points; `re` is MoveTo + 3 LineTo + LineTo back to the start with close set.
struct PathSegment {
    enum Type : std::uint8_t { LineTo = 0, BezierTo = 1, MoveTo = 2 };
    Type type = MoveTo;
    Point p;
    bool close = false;
};

// Read-only points shared by every copy: a clip path is recorded once however many objects it
// applies to.
class SharedSegments {
public:
    SharedSegments() = default;
    explicit SharedSegments(std::vector<PathSegment> points)
        : points_(std::make_shared<const std::vector<PathSegment>>(std::move(points))) {}
    const std::vector<PathSegment>& get() const { return points_ ? *points_ : empty_points(); }
    operator const std::vector<PathSegment>&() const { return get(); }
    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const PathSegment& operator[](std::size_t i) const { return get()[i]; }
    std::vector<PathSegment>::const_iterator begin() const { return get().begin(); }
    std::vector<PathSegment>::const_iterator end() const { return get().end(); }

private:
    static const std::vector<PathSegment>& empty_points() {
        static const std::vector<PathSegment> none;
        return none;
    }
    std::shared_ptr<const std::vector<PathSegment>> points_;
};

struct ClipPath {
    SharedSegments segments;  // user space of the page
    bool even_odd = false;
    bool is_text = false;  // a text clip (segments empty)
    Rect box;              // page space
};

struct StrokeStyle {
    float width = 1;
    int cap = 0;   // 0 butt, 1 round, 2 square
    int join = 0;  // 0 miter, 1 round, 2 bevel
    float miter = 10;
    std::vector<float> dashes;
    float dash_phase = 0;
};

struct PageObject {
    std::uint32_t source_id = 0;  // 1-based
    std::uint32_t parent_id = 0;  // enclosing form, 0 at page level
    std::vector<std::uint32_t> index_path;
    ObjectKind kind = ObjectKind::Path;
    int paint_order = -1;  // leaves: 0,1,2...; forms -1
    int first_paint_order = -1, last_paint_order = -1;
    Rect box;              // page space (y down), the painted bounds (unclipped)
    Matrix matrix;         // object space -> user space (for text: Tm x CTM)
    Matrix holder_matrix;  // holder (form) space -> user space
    Color fill, stroke;    // RGB + alpha
    float fill_alpha = 1, stroke_alpha = 1;
    bool fill_pattern = false, stroke_pattern = false;
    // the pattern paints with a shading (a shading pattern, not a tiling one)
    bool fill_shading_pattern = false, stroke_shading_pattern = false;
    BlendMode blend = BlendMode::Normal;
    bool soft_mask = false;
    bool overprint_fill = false, overprint_stroke = false;
    int overprint_mode = 0;
    // clip in effect (clips of enclosing forms included)
    bool has_clip = false;
    bool text_clip = false;
    Rect clip_box;  // page space; meaningful when has_clip
    std::vector<ClipPath> clips;
    std::string resource_name;  // XObject/Shading resource name
    int content_stream = -1;    // 0-based index of the page content stream (-1 unknown)
    // path
    std::vector<PathSegment> segments;  // object space
    bool filled = false, stroked = false, even_odd = false;
    StrokeStyle stroke_style;
    // image
    int image_object_number = 0;  // 0: inline image
    int image_width = 0, image_height = 0, image_bpc = 0, image_components = 0;
    std::string image_colorspace;  // DeviceGray, DeviceRGB, DeviceCMYK, Separation, DeviceN, Indexed, ICCBased...
    bool image_mask = false;       // a stencil mask
    bool image_soft_mask = false;  // has /SMask or /Mask
    // shading
    int shading_type = 0;
    int shading_object_number = 0;
    // form
    int form_object_number = 0;
    bool group = false, isolated = false, knockout = false;
    Rect form_bbox;  // form space
    // text
    int font_object_number = 0;
    int text_object = -1;  // index into TextPage::objects
    int render_mode = 0;
    int char_count = 0;
    std::string text;  // UTF-8 of the shown codes
    std::vector<std::uint32_t> char_codes;
    float font_size = 0;
};

struct PageObjects {
    std::vector<PageObject> objects;  // source-id order (depth-first pre-order)
    bool complete = false;            // false when the content failed part-way
    bool page_group = false, page_group_isolated = false, page_group_knockout = false;
    // Some text reaches the device of a render that paints no text: text shown invisible, text
    // that clips (its render mode, or a pattern or shading painted through it), text under a
    // blend mode or soft mask (a group around it), or text in a Type 3 font (whose glyph
    // procedures may clip and open groups).
    bool text_reaches_every_render = false;
    std::string error;
    const PageObject* find(std::uint32_t source_id) const {
        return source_id >= 1 && source_id <= objects.size() ? &objects[source_id - 1] : nullptr;
    }
};

// ------------------------------- rasters -----------------------------------------------------
enum class PixelFormat : std::uint8_t { BGR = 3, BGRA = 4, Gray = 1 };

struct Raster {
    int width = 0, height = 0, channels = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

// The BGR of `count` premultiplied BGRA pixels drawn on white, as an opaque BGR render gives
// them (a pixel whose alpha fell short of full is lightened by what is missing).
void compose_on_white(const std::uint8_t* bgra, std::uint8_t* bgr, int count);

// The most pixels one raster of the engine holds (1 GiB as BGRA). A render asked for more gives
// an empty raster: callers choose their sizes within max_raster_pixels() (as
// QelCVUtils::export_page_size does).
inline constexpr std::uint64_t kMaxRasterPixels = 1ull << 28;
std::uint64_t max_raster_pixels();

struct RenderOptions {
    int width = 0, height = 0;  // exact output size in pixels
    // page space (y down, points) -> pixels. Default: scale the page to width x height.
    std::optional<Matrix> page_to_pixels;
    PixelFormat format = PixelFormat::BGR;
    bool transparent = false;  // BGRA only: transparent background, straight alpha out
    bool annotations = true;   // non-widget annotations
    bool widgets = true;       // form fields
    bool hide_widgets_without_appearance = true;
    bool no_smooth_images = false;
    bool no_antialias = false;
    // Filters keyed by source id (Page::objects()); a form's id selects/excludes its contents.
    std::vector<std::uint32_t> only_sources;  // non-empty: paint these objects only
    std::vector<std::uint32_t> exclude_sources;
    std::uint32_t exclude_kinds = 0;  // bit (1 << ObjectKind)
};

// ------------------------------- annotations -------------------------------------------------
struct Annotation {
    int index = 0;  // index in the page's /Annots
    int object_number = 0;
    std::string subtype;             // "Link", "Widget", "Highlight", ...
    Rect rect;                       // user space
    Rect page_rect;                  // page space
    std::vector<float> quad_points;  // raw /QuadPoints numbers (user space)
    Color color;                     // /C
    Color interior_color;            // /IC
    float opacity = 1;               // /CA
    std::string contents;            // UTF-8
    std::string default_appearance;  // /DA raw
    std::string rich_text;           // /RC UTF-8
    std::string default_style;       // /DS
    int flags = 0;                   // /F
    bool has_normal_appearance = false, has_rollover_appearance = false, has_down_appearance = false;
    float border_width = 1;
    // widgets (field attributes inherited through /Parent)
    bool is_widget = false;
    std::string field_type;  // Tx, Btn, Ch, Sig
    int field_flags = 0;
    std::string field_name;
    std::string field_value;               // raw bytes of /V when a string or name
    bool has_rich_value = false;           // /RV
    bool has_format_or_calculate = false;  // /AA with F or C
};

struct Link {
    Rect rect;        // user space
    Rect page_rect;   // page space (mapped through the page matrix)
    std::string uri;  // external target (empty for an internal link)
    int target_page = -1;
    bool has_point = false;
    Point target_point;  // target page space (y down)
};

// ------------------------------- fonts -------------------------------------------------------
enum class FontProgramKind : std::uint8_t { None = 0, Type1, TrueType, CFF, OpenType, Unknown };

class FontHandle;

struct PageFont {
    int object_number = 0;
    std::string identity;       // "pdf-font-object:N"
    std::string resource_name;  // the name on the page's /Font resources (first seen)
    std::string base_name;      // raw /BaseFont, subset prefix kept
    std::string subtype;        // Type1, TrueType, Type0, Type3, MMType1
    std::string encoding_name;  // /Encoding name (or /BaseEncoding of a dict)
    int descriptor_flags = 0;
    float ascent = 0, descent = 0;  // 1/1000 em
    float cap_height = 0, italic_angle = 0;
    bool is_cid = false, is_type3 = false, is_truetype = false;
    bool has_to_unicode = false;
    bool bold = false, italic = false, serif = false, monospaced = false;  // of the face
    bool embedded = false;
    FontProgramKind program_kind = FontProgramKind::None;
    std::shared_ptr<const std::vector<std::uint8_t>> program;  // embedded program bytes
    std::string cid_ordering;                                  // /CIDSystemInfo /Ordering of the descendant
    int win_char_set = -1;                                     // /WinCharSet of the font dictionary (-1 none)
    int descriptor_win_char_set = -1;                          // of its /FontDescriptor
    int descendant_win_char_set = -1;                          // of the descendant font
    int descendant_descriptor_win_char_set = -1;               // of the descendant's /FontDescriptor
    bool has_descriptor = false, has_descendant = false, has_descendant_descriptor = false;
    std::vector<std::pair<int, std::string>> differences;  // (code, glyph name)
    std::shared_ptr<const FontHandle> handle;              // live queries; valid while the document is open
};

class FontHandle {
public:
    int glyph_for_code(std::uint32_t code) const;  // -1 unknown
    std::u32string unicode_for_code(std::uint32_t code) const;
    std::uint32_t code_for_unicode(std::uint32_t unicode) const;  // kNoCharCode when none
    float width_for_code(std::uint32_t code) const;               // 1/1000 em
    Rect glyph_box(int glyph_id) const;                           // font units of 1/1000 em
    // Glyph outline at size 12 (points, y up), segments as PathSegment.
    std::vector<PathSegment> glyph_outline(int glyph_id) const;
    // The font's code bytes split into codes (Type0: by its CMap).
    std::vector<std::uint32_t> decode_codes(const std::string& bytes) const;
    ~FontHandle();

private:
    friend struct detail::Access;
    std::shared_ptr<detail::FontImpl> impl_;
};

std::uint32_t unicode_from_glyph_name(const std::string& name);  // 0 unknown

// ------------------------------- the page ----------------------------------------------------
// Which appearance of an annotation is drawn (its /AP /N, /R or /D).
enum class AppearanceState { Normal = 0, Rollover = 1, Down = 2 };

class Page {
public:
    Page();
    ~Page();
    Page(Page&&) noexcept;
    Page& operator=(Page&&) noexcept;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    bool is_loaded() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_loaded(); }
    int index() const;
    int object_number() const;
    const PageGeometry& geometry() const;
    ObjRef dict() const;

    // Built on first use and cached for the page's lifetime: references stay valid while this
    // Page (not a temporary) lives.
    const TextPage& text_page() const;
    const PageObjects& objects() const;
    const std::vector<PageFont>& fonts() const;
    // True once the text page and objects were built (text_page(), objects() or a filtered
    // render asked for them).
    bool is_scanned() const;
    // How the page's last content run ended. A render that stopped early gives an empty raster; a
    // scan that stopped keeps what it recorded (objects().complete false). A page past its work
    // budget stops every later run at once.
    ContentStop content_stop() const;
    // True once a run of the page's content went past its work budget or the scan went past its
    // bounds (objects, clips or chars): what lay past them is missing from the page.
    bool passed_limits() const;

    Raster render(const RenderOptions& options) const;
    // Renders like render() into the caller's rows: `options.height` rows `stride` bytes apart
    // at `pixels`, BGR or BGRA as options.format says (Gray is refused). False when nothing could
    // be drawn; the rows are then undefined.
    bool render_into(const RenderOptions& options, std::uint8_t* pixels, std::size_t stride) const;
    // The opaque render as the engine draws it, premultiplied BGRA on white, into the caller's
    // rows (format and transparency of `options` are ignored): compose_on_white() turns its rows
    // into the BGR of render(), so a caller can take the BGR a band at a time.
    bool render_premultiplied(const RenderOptions& options, std::uint8_t* pixels, std::size_t stride) const;
    // One annotation's appearance (normal, rollover or down; an annotation without the one asked
    // for draws its normal one), transparent BGRA; page_to_pixels maps page space.
    Raster render_annotation(int annotation_index, const Matrix& page_to_pixels, int width, int height,
                             AppearanceState state = AppearanceState::Normal) const;

    // The annotation's normal appearance paints something other than text (a filled or stroked
    // path, an image, a shading). False when it paints only text or cannot be drawn.
    bool annotation_paints_non_text(int annotation_index) const;

    std::vector<Annotation> annotations() const;
    std::vector<Link> links() const;

    // Regenerates the normal appearance (/AP /N) of the widget at /Annots index from its field
    // value and /DA, as a new stream object in the document (an existing appearance is replaced,
    // a missing one created). False when the annotation is not a widget or no appearance could be
    // made; the old appearance is then kept. Objects taken before (ObjRef) stay valid.
    bool regenerate_widget_appearance(int annotation_index) const;
    // Sets /AP /N of the widget at /Annots index to a new stream copied from `old_stream` (taken
    // before a regeneration, kept alive by the caller): the rollback of a regeneration.
    bool replace_widget_normal_appearance(int annotation_index, const ObjRef& old_stream) const;

    detail::PageImpl* impl() const { return impl_.get(); }

private:
    friend class Document;
    std::shared_ptr<detail::PageImpl> impl_;
};

// Alpha raster of a path alone (1 channel); matrix maps the segments' space to pixels.
Raster render_path_alpha(const std::vector<PathSegment>& segments, const Matrix& to_pixels, int width, int height,
                         bool fill, bool even_odd, const StrokeStyle* stroke);

// SHA-256 of bytes / of a file (empty optional when the file cannot be read).
std::array<std::uint8_t, 32> sha256(const void* data, std::size_t size);
std::optional<std::array<std::uint8_t, 32>> sha256_file(const std::string& path);
std::string to_hex(const std::array<std::uint8_t, 32>& digest);

// ---------------------------------------------------------------------------------------------
// Test support: small PDFs from raw objects.
// ---------------------------------------------------------------------------------------------
// Objects are written as given ("<< /Type /Font ... >>"); references use their numbers, which
// add_* returns in order (the catalogue and page tree are made by write()).
class PdfBuilder {
public:
    PdfBuilder();
    // Reserves an object number to fill later with set_object/set_stream.
    int reserve();
    int add_object(const std::string& body);
    // A stream: `dict_entries` without << >> and without /Length (added).
    int add_stream(const std::string& dict_entries, const std::string& data);
    void set_object(int number, const std::string& body);
    void set_stream(int number, const std::string& dict_entries, const std::string& data);
    // Standard 14 font with WinAnsiEncoding; returns its object number.
    int add_standard_font(const std::string& base_font);
    // Embeds a TrueType file as a simple WinAnsi font (widths from `first_char`..`last_char`
    // left for the engine's defaults when empty).
    int add_truetype_font(const std::string& ttf_path, const std::string& base_font);
    // Image XObject of 8-bit samples (components 1 or 3), optional 8-bit soft mask.
    int add_image(int width, int height, int components, const std::vector<std::uint8_t>& samples,
                  const std::vector<std::uint8_t>& soft_mask = {});
    // Form XObject; `resources` is a dictionary body ("<< ... >>", may be empty).
    int add_form(const std::string& content, const Rect& bbox, const std::string& resources,
                 const std::string& extra_entries = "");

    struct PageSpec {
        double width = 612, height = 792;
        int rotate = 0;
        std::optional<Rect> crop_box;
        // The /MediaBox value written as given ("[0 0 0 0]"); empty: [0 0 width height].
        std::string raw_media_box;
        std::string content;
        std::string resources;  // "<< ... >>"
        std::string annots;     // "[ ... ]" or empty
        std::string extra_entries;
    };
    // Returns the page object number; `number` may be one from reserve() (so that links can name
    // a page before it is added).
    int add_page(const PageSpec& page, int number = 0);
    // Entries added to the catalogue (e.g. "/Outlines 12 0 R /PageLabels ...").
    void set_catalog_extra(const std::string& entries);
    // Raw /Kids override for the page tree root (for damaged trees); empty = the pages in order.
    void set_pages_kids_override(const std::string& kids);
    int pages_root() const { return pages_root_; }

    std::string bytes() const;  // the PDF as written (no encryption)
    // Writes the file; with a password the engine re-saves it encrypted (AES-128).
    bool write(const std::string& path, const std::string& user_password = "", const std::string& owner_password = "",
               std::string* error = nullptr) const;

private:
    struct Obj {
        std::string body;
        bool is_stream = false;
        std::string stream_data;
    };
    std::vector<Obj> objects_;  // index = number - 1
    std::vector<int> pages_;
    int pages_root_ = 0;
    std::string catalog_extra_;
    std::string kids_override_;
};

}  // namespace quarnel::engine
