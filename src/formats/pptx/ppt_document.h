#pragma once
// The PowerPoint package in memory: the fixed template parts (presentation, master, layout,
// theme, properties), one slide part per added slide with its relationships and pictures, and
// the bookkeeping that ties them together (slide ids, relationship ids, content types, media).
// `Save` serialises every part into one .pptx through the atomic zip writer: the target path
// never holds a half-written package.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "utils/units.h"

namespace qelppt {

// Slide sides PowerPoint accepts, in EMU (1 to 56 inches).
constexpr int64_t kMinSlideSideEmu = 914400;
constexpr int64_t kMaxSlideSideEmu = 51206400;
// EMU per point.
constexpr double kEmuPerPoint = quarnel::utils::kEmuPerPoint;

class PptDocument {
public:
    class Slide {
    public:
        Slide();

        pugi::xml_document slide_xml;
        pugi::xml_document rels_xml;
        int32_t next_rel_id = 2;                                  // rId1 is the slide layout
        std::unordered_map<std::string, std::string> image_rels;  // rId -> media part name
        std::map<std::string, std::vector<uint8_t>> media_files;  // media part name -> bytes
        int32_t image_counter = 1;
        int32_t page_index = 1;
        int32_t slide_number = 1;  // N of "slides/slideN.xml"
        // Once the slide is finished and set aside (PptDocument::SetAside): its parts in files of
        // the work folder (package entry name, file), read when the package is written; the
        // slide's trees and media are then empty.
        std::vector<std::pair<std::string, std::string>> part_files;

        // Registers picture bytes (PNG) under a media name unique in the package and returns
        // the relationship id; empty for empty bytes.
        std::string AppendImageToSlide(std::vector<uint8_t> png);
        // A relationship of type `type` to "../media/" + `name`.
        void UpdateSlideRelations(const std::string& id, const std::string& type, const std::string& name);
        // An external hyperlink relationship.
        void UpdateSlideRelationsToHyperlink(const std::string& id, const std::string& target);
        // A relationship to another slide of the package ("slideN.xml").
        void UpdateSlideRelationsToSlide(const std::string& id, int32_t slide_number);
        // "rId" + next_rel_id, which then advances.
        std::string NextRelationshipId();

    private:
        pugi::xml_node relationships_root();
    };

    explicit PptDocument(std::string output_path);
    ~PptDocument();
    PptDocument(const PptDocument&) = delete;
    PptDocument& operator=(const PptDocument&) = delete;

    // Adds one empty slide registered in the package.
    std::shared_ptr<Slide> AppendSlide();
    // Slide (and notes) size from page points. Sides outside 1 to 56 inches are brought into
    // that range by one uniform factor; returns the factor the slide content must be scaled by
    // (1 when the size fits, 0 when a side is not a positive finite number and the template
    // size stays).
    double SetPageSize(double width_points, double height_points);
    // A finished slide's parts (its XML, relationships and media) go to files in `folder`, and
    // the slide lets go of them; the package reads the files when it is written. False, with the
    // slide kept as it is, when a file cannot be written.
    bool SetAside(Slide& slide, const std::string& folder);
    // Writes the package; false (nothing at the output path) when it cannot be written or
    // `cancelled` (may be empty; asked while the package is packed) answered true.
    bool Save(const std::function<bool()>& cancelled = {});
    // Why the last Save failed; empty after a success.
    const std::string& last_error() const { return error; }

    void GenerateCoreProps(const std::string& creator, const std::string& title);
    void GenerateAppProps(int32_t slides, const std::string& company);
    static std::string GetISOTimestamp();
    void UpdateContentParts(const std::string& part_name, const std::string& content_type);
    static bool AddRelationship(pugi::xml_node node, const std::string& id, const std::string& type,
                                const std::string& target);

    const std::string& get_output_path() const { return output_path; }
    // The slides in slide-number order.
    std::vector<std::shared_ptr<Slide>> slides_in_order() const;

private:
    std::string output_path;
    int32_t next_slide_number = 1;
    int32_t next_slide_id = 256;
    int32_t next_presentation_rel_id = 6;
    pugi::xml_document presentation;
    pugi::xml_document presentation_rels;
    pugi::xml_document root_rels;
    pugi::xml_document core_props;
    pugi::xml_document app_props;
    pugi::xml_document content_types;
    pugi::xml_document slide_master;
    pugi::xml_document slide_master_rels;
    pugi::xml_document slide_layout;
    pugi::xml_document slide_layout_rels;
    pugi::xml_document pres_props;
    pugi::xml_document view_props;
    pugi::xml_document table_styles;
    std::unordered_map<std::string, std::shared_ptr<Slide>> slides;
    std::string error;
};

// The built-in theme part, written into every package as it stands.
const std::string& ppt_theme_text();

// Relationship type URIs (officeDocument 2006 relationships + `last`).
std::string relationship_type(const std::string& last);

}  // namespace qelppt
