#pragma once
// The OFD document being written: pages grouped in document bodies (each page's content an XML
// tree), the document-wide resources (fonts, drawing parameters, images) with the allocators of
// their ids, and the package writer that zips everything into one .ofd file.
//
// All lengths are millimetres; one OFD unit is `units_per_mm` millimetres (1.0).
//
// Ids. Every id in a package is unique. Each kind of id has its own allocator over ranges that
// never meet: drawing parameters start at 2, images at 100, page objects at 200 (one counter for
// the whole document), and when a kind's first range is used up it continues in a fresh block
// above every range handed out so far. Id 1 is the built-in default font; the default drawing
// parameter, the pages, their layers and page blocks take structural ids from blocks of their
// own. Callers keep passing drawing parameter 1 for "the default"; the page content writer turns
// that into the default parameter's id. The package writer checks uniqueness before it writes.

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qelofd {

// Result of the package writer and of its file routines: 0 success, 1 invalid input, 2 a
// resource file missing, 3 a file-system failure, 5 an XML part not written, 6 an archive
// failure, 7 cancelled.
struct SaveStatus {
    int code = 0;
    std::string message;
};

// A requested drawing parameter (colours 0..255, opacity 0 transparent .. 255 opaque).
struct DrawParamSpec {
    struct Rgba {
        int32_t r = 0, g = 0, b = 0, a = 255;
    };
    Rgba fill_color;
    int32_t fill_alpha = 255;
    bool stroke = false;
    Rgba stroke_color;
    int32_t stroke_alpha = 255;
    double line_width_mm = 0.0;
    int32_t priority = 0;  // where two table borders meet, the higher one wins
};

class OfdDocument {
public:
    struct DocInfo {
        std::string doc_id;
        std::string creator;
        std::string creator_version;
        std::string creation_date;
    };
    struct FontResource {
        int32_t id = 0;
        std::filesystem::path source_path;
        std::filesystem::path package_path;  // relative to the body's Res folder
        std::string font_name;
        std::string family_name;
        std::string charset;
    };
    struct FontStyleMapping {
        int32_t bold_id = 0;
        int32_t italic_id = 0;
        int32_t bold_italic_id = 0;
    };
    struct DrawParamResource : DrawParamSpec {
        int32_t id = 0;
    };
    struct ImageResource {
        int32_t id = 0;
        std::filesystem::path source_path;  // absolute
        std::filesystem::path media_path;   // "Images/Img_<id><ext>"
    };

    // The kinds of id, each with its own ranges.
    enum IdKind : int { kFontIds = 0, kDrawParamIds, kImageIds, kObjectIds, kStructureIds, kIdKinds };

    class Page;
    struct DocBody {
        int32_t index = 0;
        std::vector<std::shared_ptr<Page>> pages;
    };

    class Page {
    public:
        void SetPageSizeMm(double width_mm, double height_mm);
        const std::pair<float, float>& PageSize() const { return size_mm; }
        pugi::xml_document& ContentXml() { return content; }
        const pugi::xml_document& ContentXml() const { return content; }
        // A fresh page-object id, unique across the document.
        int32_t NextObjectId();
        double OfdUnitsPerMm() const;
        double MmToOfdUnits(double mm) const;
        int32_t ResolveFontForStyle(int32_t font_id, bool bold, bool italic) const;
        int32_t AppendImageToDocument(const std::filesystem::path& file, std::filesystem::path* media_path);
        int32_t AppendDrawParamToDocument(const DrawParamSpec& spec);
        // The id written for a drawing-parameter reference: values of 1 and below mean the
        // document's default parameter.
        int32_t DrawParamRef(int32_t draw_param_id) const;

        int32_t body_index() const { return body_index_; }
        int32_t page_index() const { return page_index_; }
        int32_t max_object_id() const { return max_object_id_; }
        int32_t page_id() const { return page_id_; }
        int32_t layer_id() const { return layer_id_; }
        int32_t block_id() const { return block_id_; }

        // Takes the finished page's content out of memory: its text goes to `file` (or into the
        // page when `file` is empty) and the tree is emptied; the save writes that text. Nothing
        // may be added to the page afterwards. A page without content is left as it is. Code 3
        // or 5 when the file cannot be written (the tree is then kept).
        SaveStatus Seal(const std::filesystem::path& file);
        bool sealed() const { return sealed_; }
        // The ids of the objects of a sealed page's block, in order.
        const std::vector<long long>& sealed_object_ids() const { return object_ids_; }
        // Writes a sealed page's content to `file`.
        SaveStatus WriteSealed(const std::filesystem::path& file) const;

    private:
        friend class OfdDocument;
        OfdDocument* document = nullptr;
        int32_t body_index_ = 0;
        int32_t page_index_ = 0;
        std::pair<float, float> size_mm{210.0f, 297.0f};
        int32_t max_object_id_ = 0;
        int32_t page_id_ = 0;
        int32_t layer_id_ = 0;
        int32_t block_id_ = 0;
        pugi::xml_document content;
        bool sealed_ = false;
        std::filesystem::path sealed_file_;
        std::string sealed_text_;
        std::vector<long long> object_ids_;
    };

    OfdDocument();
    OfdDocument(const OfdDocument&) = delete;
    OfdDocument& operator=(const OfdDocument&) = delete;

    void SetDefaultPageSizeMm(double width_mm, double height_mm);
    void SetFontFile(const std::filesystem::path& file) { font_file = file; }
    const std::filesystem::path& FontFile() const { return font_file; }
    DocInfo& Info() { return doc_info; }

    std::shared_ptr<Page> AppendPage() { return AppendPage(0); }
    // An empty handle when `body` is not an existing body.
    std::shared_ptr<Page> AppendPage(int body);
    const std::vector<DocBody>& Bodies() const { return bodies; }

    // The id of the drawing parameter equal to `spec` after normalisation (registered when new).
    int RegisterDrawParam(const DrawParamSpec& spec);
    // The registered parameters by id, id 1 holding the default; the map belongs to the calling
    // thread and is refilled by its next call.
    const std::map<int, DrawParamSpec>& GetDrawParamSpecs() const;
    // The image id of `file` (registered when new) and its path in the package; 0 for an empty
    // path or one that cannot be made absolute.
    int RegisterImage(const std::filesystem::path& file, std::filesystem::path* media_path);

    const std::vector<DrawParamResource>& DrawParams() const { return draw_params; }
    const std::vector<ImageResource>& Images() const { return images; }
    const std::vector<FontResource>& Fonts() const { return fonts; }
    int32_t DefaultDrawParamId() const { return default_draw_param_id; }

    // Writes the package to `output` (under a temporary name in its folder, renamed when
    // complete; nothing is left there on failure). `cancelled`, when set, is asked between the
    // parts and while the archive is written; a true answer ends the save with code 7.
    SaveStatus TrySave(const std::filesystem::path& output, const std::function<bool()>& cancelled = {}) const {
        return SaveImpl(output, cancelled);
    }
    SaveStatus SaveImpl(const std::filesystem::path& output, const std::function<bool()>& cancelled = {}) const;

    // Normalises a drawing parameter and gives its de-duplication key.
    static DrawParamSpec NormalizeDrawParam(const DrawParamSpec& spec);
    static std::string DrawParamKey(const DrawParamSpec& normalized);

    // Hands out the next id of `kind`.
    int32_t NextId(IdKind kind);

private:
    struct IdRange {
        int32_t next = 0;
        int32_t end = 0;  // exclusive
    };

    std::pair<float, float> default_page_size_mm{210.0f, 297.0f};
    std::filesystem::path font_file;
    double units_per_mm = 1.0;
    DocInfo doc_info;
    std::vector<FontResource> fonts;
    std::unordered_map<std::string, int32_t> font_ids_by_key;
    std::unordered_map<int32_t, FontStyleMapping> font_styles;
    std::vector<DrawParamResource> draw_params;
    std::unordered_map<std::string, int32_t> draw_param_ids_by_key;
    std::vector<ImageResource> images;
    std::unordered_map<std::string, int32_t> image_ids_by_path;
    std::vector<DocBody> bodies;

    IdRange ranges[kIdKinds];
    int32_t next_block = 1000;
    int32_t highest_id = 1;
    int32_t default_draw_param_id = 0;
};

// File routines of the package writer (each creates the folders it needs).
SaveStatus WriteXml(const pugi::xml_document& doc, const std::filesystem::path& file);
// The text WriteXml writes for `doc`.
std::string XmlText(const pugi::xml_document& doc);
SaveStatus CopyFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Zips every regular file below `dir` into `output`, entries named by their relative paths and
// sorted byte by byte, deflated at level 9. The archive is built beside `output` and renamed
// onto it only when complete. `cancelled` as for OfdDocument::TrySave.
SaveStatus ZipDirToOfd(const std::filesystem::path& dir, const std::filesystem::path& output,
                       const std::function<bool()>& cancelled = {});

// The 2016 namespace of the OFD standard.
inline constexpr const char* kOfdNamespace = "http://www.ofdspec.org/2016";

}  // namespace qelofd
