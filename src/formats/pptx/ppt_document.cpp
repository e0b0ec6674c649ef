/*
 * Builds a PresentationML package from constant XML templates and writes it out as a zip. The
 * constructor parses the templates into pugixml documents held by the document object. AppendSlide
 * then registers each new slide in the presentation, its relationships and the content types, and
 * callers fill the returned slide and attach images and links through it. A finished slide can be
 * moved to disk with SetAside to free its memory, and Save merges slides from memory and from disk
 * in slide number order. Part names, relationship ids and content types have to agree across these
 * documents, so the counters that produce them are shared state.
 */
#include "formats/pptx/ppt_document.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "utils/ooxml_xml_output.h"
#include "utils/work_folder.h"
#include "utils/zip_writer.h"

namespace qelppt {
namespace {

constexpr const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Ends up in the creator and description of docProps/core.xml and in the application name of
// docProps/app.xml.
constexpr const char* kVersion = "1.2.0";

// Starts with a space because it is pasted directly behind an element name, as in
// "<p:presentation" followed by this text. The prefixes matter to the code as well: pugixml does
// not resolve namespaces, so lookups such as child("p:sldIdLst") match the literal prefix.
#define QEL_PPT_NS                                                                      \
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"               \
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")" \
    R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")"

// Works with a string literal only, since it relies on the compiler joining adjacent literals.
// relationship_type() builds the same URI for names known at run time.
#define QEL_REL(last) "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" last

constexpr const char* kRootRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId1" Type=")" QEL_REL(
        "officeDocument") R"(" Target="ppt/presentation.xml"/>)"
                          R"(<Relationship Id="rId3" Type=")" QEL_REL(
                              "extended-properties") R"(" Target="docProps/app.xml"/>)"
                                                     R"(</Relationships>)";

// Images and .rels parts are typed by their extension, so adding one needs no entry here. Slides
// are XML, and the xml default is too general for them, so AppendSlide adds an Override for each.
// A fixed part added to Save needs its own Override in this list.
constexpr const char* kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Default Extension="jpg" ContentType="image/jpeg"/>)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
    R"(<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/>)"
    R"(<Override PartName="/ppt/presProps.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presProps+xml"/>)"
    R"(<Override PartName="/ppt/viewProps.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml"/>)"
    R"(<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)"
    R"(<Override PartName="/ppt/tableStyles.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml"/>)"
    R"(<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// The empty p:sldIdLst has to stay: AppendSlide adds its entries there and skips that step if the
// element is missing. It also holds the place between the master list and p:sldSz that the
// schema's element order requires. The sizes are defaults of 10 by 7.5 inches at 914400 EMU per
// inch, which SetPageSize overwrites.
constexpr const char* kPresentation =
    R"(<p:presentation)" QEL_PPT_NS R"( saveSubsetFonts="1" autoCompressPictures="0">)"
    R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)"
    R"(<p:sldIdLst/><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>)"
    R"(<p:extLst><p:ext uri="{EFAFB233-063F-42B5-8137-9DF3F51BA10A}">)"
    R"(<p15:sldGuideLst xmlns:p15="http://schemas.microsoft.com/office/powerpoint/2012/main"/></p:ext></p:extLst>)"
    R"(</p:presentation>)";

// rId1 is the id that p:sldMasterId refers to. The ids rId1 to rId5 are taken here, so
// next_presentation_rel_id has to start above 5, or a slide would share an id with one of these
// parts.
constexpr const char* kPresentationRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" QEL_REL(
        "slideMaster") R"(" Target="slideMasters/slideMaster1.xml"/>)"
                       R"(<Relationship Id="rId2" Type=")" QEL_REL(
                           "theme") R"(" Target="theme/theme1.xml"/>)"
                                    R"(<Relationship Id="rId3" Type=")" QEL_REL(
                                        "viewProps") R"(" Target="viewProps.xml"/>)"
                                                     R"(<Relationship Id="rId4" Type=")" QEL_REL(
                                                         "presProps") R"(" Target="presProps.xml"/>)"
                                                                      R"(<Relationship Id="rId5" Type=")" QEL_REL(
                                                                          "tableStyles") R"(" Target="tableStyles.xml"/>)"
                                                                                         R"(</Relationships>)";

// The group properties that a p:spTree must begin with, even when it holds no shapes. The master
// and the layout share them.
#define QEL_EMPTY_GROUP                                                                      \
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"        \
    R"(<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>)" \
    R"(<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)"

// The layout id 2147483649 must differ from the master id 2147483648 in the presentation, because
// masters and layouts draw on one id range. The r:id here is looked up in the master's own
// relationships, not in those of the presentation.
constexpr const char* kSlideMaster =
    R"(<p:sldMaster)" QEL_PPT_NS R"(><p:cSld><p:bg><p:bgPr><a:noFill/><a:effectLst/></p:bgPr></p:bg>)"
    R"(<p:spTree>)" QEL_EMPTY_GROUP R"(</p:spTree></p:cSld>)"
    R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3")"
    R"( accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>)"
    R"(<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>)"
    R"(<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>)";

// The master points to the layout and the layout points back to the master, and both links are
// needed. Targets climb one level because they are resolved from ppt/slideMasters/.
constexpr const char* kSlideMasterRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" QEL_REL("slideLayout") R"(" Target="../slideLayouts/slideLayout1.xml"/>)"
                                                               R"(<Relationship Id="rId2" Type=")" QEL_REL(
                                                                   "theme") R"(" Target="../theme/theme1.xml"/>)"
                                                                            R"(</Relationships>)";

constexpr const char* kSlideLayout =
    R"(<p:sldLayout)" QEL_PPT_NS R"( type="tx"><p:cSld><p:spTree>)" QEL_EMPTY_GROUP
    R"(</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>)";

constexpr const char* kSlideLayoutRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" QEL_REL("slideMaster") R"(" Target="../slideMasters/slideMaster1.xml"/>)"
                                                               R"(</Relationships>)";

constexpr const char* kPresProps =
    R"(<p:presentationPr)" QEL_PPT_NS R"(><p:extLst>)"
    R"(<p:ext uri="{E76CE94A-603C-4142-B9EB-6D1370010A27}"><p14:discardImageEditData xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" val="0"/></p:ext>)"
    R"(<p:ext uri="{D31A062A-798A-4329-ABDD-BBA856620510}"><p14:defaultImageDpi xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" val="32767"/></p:ext>)"
    R"(<p:ext uri="{FD5EFAAD-0ECE-453E-9831-46B23BE46B34}"><p15:chartTrackingRefBased xmlns:p15="http://schemas.microsoft.com/office/powerpoint/2012/main" val="1"/></p:ext>)"
    R"(</p:extLst></p:presentationPr>)";

constexpr const char* kViewProps =
    R"(<p:viewPr)" QEL_PPT_NS
    R"(><p:normalViewPr><p:restoredLeft sz="15621"/><p:restoredTop sz="94694"/></p:normalViewPr>)"
    R"(<p:slideViewPr><p:cSldViewPr snapToGrid="0"><p:cViewPr varScale="1"><p:scale><a:sx n="75" d="100"/><a:sy n="75" d="100"/></p:scale>)"
    R"(<p:origin x="3072" y="168"/></p:cViewPr><p:guideLst/></p:cSldViewPr></p:slideViewPr>)"
    R"(<p:notesTextViewPr><p:cViewPr><p:scale><a:sx n="1" d="1"/><a:sy n="1" d="1"/></p:scale><p:origin x="0" y="0"/></p:cViewPr></p:notesTextViewPr>)"
    R"(<p:gridSpacing cx="72008" cy="72008"/></p:viewPr>)";

// The style defined here has neither borders nor fill, so a table that refers to it shows only the
// lines and colours its own cells set.
constexpr const char* kTableStyles =
    R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}">)"
    R"(<a:tblStyle styleId="{2D5ABB26-0587-4C30-8999-92F81FD0307C}" styleName="No Style, No Grid"><a:wholeTbl>)"
    R"(<a:tcTxStyle><a:fontRef idx="minor"><a:scrgbClr r="0" g="0" b="0"/></a:fontRef><a:schemeClr val="tx1"/></a:tcTxStyle>)"
    R"(<a:tcStyle><a:tcBdr><a:left><a:ln><a:noFill/></a:ln></a:left><a:right><a:ln><a:noFill/></a:ln></a:right>)"
    R"(<a:top><a:ln><a:noFill/></a:ln></a:top><a:bottom><a:ln><a:noFill/></a:ln></a:bottom>)"
    R"(<a:insideH><a:ln><a:noFill/></a:ln></a:insideH><a:insideV><a:ln><a:noFill/></a:ln></a:insideV></a:tcBdr>)"
    R"(<a:fill><a:noFill/></a:fill></a:tcStyle></a:wholeTbl></a:tblStyle></a:tblStyleLst>)";

// The two dcterms elements are present but empty so that their xsi:type attribute is already in
// place. GenerateCoreProps sets text only, and an element it had to create would lack that
// attribute.
constexpr const char* kCoreProps =
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
    R"( xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
    R"(<dc:title/><dc:creator/><cp:lastModifiedBy/><dc:description/>)"
    R"(<dcterms:created xsi:type="dcterms:W3CDTF"/><dcterms:modified xsi:type="dcterms:W3CDTF"/>)"
    R"(</cp:coreProperties>)";

constexpr const char* kAppProps =
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")"
    R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
    R"(<Template>Office Theme</Template><Application/><Slides/><Company/></Properties>)";

// rId1 is taken by the layout, so a slide's next_rel_id has to start above 1.
constexpr const char* kSlideRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" QEL_REL("slideLayout") R"(" Target="../slideLayouts/slideLayout1.xml"/>)"
                                                               R"(</Relationships>)";

#undef QEL_EMPTY_GROUP
#undef QEL_REL
#undef QEL_PPT_NS

void parse_template(pugi::xml_document& doc, const char* text) { doc.load_string(text); }

std::string serialize(pugi::xml_document& doc) { return quarnel::utils::ooxml::save_xml_with_declaration(doc); }

// Replaces the text of an existing child instead of adding another one, so saving the same
// document twice does not leave duplicate properties.
void set_child_text(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node child = parent.child(name);
    if (!child) child = parent.append_child(name);
    child.text().set(text.c_str());
}

}  // namespace

std::string relationship_type(const std::string& last) {
    return "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + last;
}

// ---- Slide ------------------------------------------------------------------------------------

PptDocument::Slide::Slide() = default;

// Creates the root element if it is absent, so relationships can be added to a slide that did not
// come from AppendSlide. For a slide that did, the template already supplies the root along with
// the layout link.
pugi::xml_node PptDocument::Slide::relationships_root() {
    pugi::xml_node root = rels_xml.child("Relationships");
    if (!root) {
        root = rels_xml.append_child("Relationships");
        root.append_attribute("xmlns") = kRelsNs;
    }
    return root;
}

// Images, hyperlinks and slide links of one slide draw from this single counter. Ids need to be
// unique only within one .rels part, so different slides may repeat them.
std::string PptDocument::Slide::NextRelationshipId() { return "rId" + std::to_string(next_rel_id++); }

// Registers PNG bytes with the slide and returns the relationship id that a picture in the slide
// XML must refer to. Empty input returns an empty string and uses up neither an id nor an image
// number. With slide_number 3 and image_counter 0, the image becomes ppt/media/image3_0.png.
std::string PptDocument::Slide::AppendImageToSlide(std::vector<uint8_t> png) {
    if (png.empty()) return {};
    // The slide number keeps media names apart when one page is converted twice.
    const std::string name = "image" + std::to_string(slide_number) + "_" + std::to_string(image_counter++) + ".png";
    const std::string id = NextRelationshipId();
    UpdateSlideRelations(id, "image", name);
    // The same image is named in two ways: this full path inside the package is what Save uses,
    // while the relationship target is "../media/" plus the name, resolved from ppt/slides/.
    const std::string part = "ppt/media/" + name;
    media_files[part] = std::move(png);
    image_rels[id] = part;
    return id;
}

// The type is the short last part of the URI, such as "image". The target always lies in the media
// folder, so links to other slides or outside addresses go through the two methods below.
void PptDocument::Slide::UpdateSlideRelations(const std::string& id, const std::string& type, const std::string& name) {
    AddRelationship(relationships_root(), id, relationship_type(type), "../media/" + name);
}

void PptDocument::Slide::UpdateSlideRelationsToHyperlink(const std::string& id, const std::string& target) {
    pugi::xml_node root = relationships_root();
    if (AddRelationship(root, id, relationship_type("hyperlink"), target)) {
        // Without this mode a reader would look for the target as a part inside the package.
        // last_child() is the right element because AddRelationship has just appended it at the
        // end.
        root.last_child().append_attribute("TargetMode") = "External";
    }
}

// The target has no folder because both slides lie in ppt/slides/. The number is not checked, and
// the slide may be appended later, but it must exist by the time of Save.
void PptDocument::Slide::UpdateSlideRelationsToSlide(const std::string& id, int32_t number) {
    AddRelationship(relationships_root(), id, relationship_type("slide"), "slide" + std::to_string(number) + ".xml");
}

// ---- Document ---------------------------------------------------------------------------------

PptDocument::PptDocument(std::string path) : output_path(std::move(path)) {
    parse_template(presentation, kPresentation);
    parse_template(presentation_rels, kPresentationRels);
    parse_template(root_rels, kRootRels);
    parse_template(core_props, kCoreProps);
    parse_template(app_props, kAppProps);
    parse_template(content_types, kContentTypes);
    parse_template(slide_master, kSlideMaster);
    parse_template(slide_master_rels, kSlideMasterRels);
    parse_template(slide_layout, kSlideLayout);
    parse_template(slide_layout_rels, kSlideLayoutRels);
    parse_template(pres_props, kPresProps);
    parse_template(view_props, kViewProps);
    parse_template(table_styles, kTableStyles);
}

PptDocument::~PptDocument() = default;

// Registers a slide in the presentation's list, its relationships, the content types and the
// slides map, all of which a reader needs to find it. The slide's own slide_xml stays empty for
// the caller to fill. The caller and the map share ownership, so later edits through the returned
// pointer reach Save.
std::shared_ptr<PptDocument::Slide> PptDocument::AppendSlide() {
    auto slide = std::make_shared<Slide>();
    const int32_t id = next_slide_id++;
    const std::string rel_id = "rId" + std::to_string(next_presentation_rel_id++);
    const int32_t number = next_slide_number++;
    // Relative to ppt/, so the string serves as the relationship target and as the map key. The
    // content type entry needs the absolute form, hence the "/ppt/" prefix below.
    const std::string part = "slides/slide" + std::to_string(number) + ".xml";
    slide->slide_number = number;

    pugi::xml_node list = presentation.child("p:presentation").child("p:sldIdLst");
    if (list) {
        pugi::xml_node entry = list.append_child("p:sldId");
        // The format requires slide ids of at least 256, so next_slide_id must not start below
        // that. This id is separate from both the slide number and the relationship id.
        entry.append_attribute("id") = id;
        entry.append_attribute("r:id") = rel_id.c_str();
    }
    AddRelationship(presentation_rels.child("Relationships"), rel_id, relationship_type("slide"), part);
    UpdateContentParts("/ppt/" + part, "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
    parse_template(slide->rels_xml, kSlideRels);
    slides[part] = slide;
    return slide;
}

// Sets the slide size from a page size in points and returns the factor applied to it, so the
// caller can scale the page content to match. Returns 0.0 for sizes that are not finite and
// positive, and leaves the size as it was. The size is one per presentation, so the last
// successful call decides it for every slide.
double PptDocument::SetPageSize(double width_points, double height_points) {
    if (!(std::isfinite(width_points) && std::isfinite(height_points)) || width_points <= 0.0 || height_points <= 0.0) {
        return 0.0;
    }
    double w = width_points * kEmuPerPoint;
    double h = height_points * kEmuPerPoint;
    double factor = 1.0;
    const double longer = std::max(w, h);
    const double shorter = std::min(w, h);
    // A longer side of twice kMaxSlideSideEmu gives a factor of 0.5, which halves both sides and
    // keeps the proportions.
    if (longer > static_cast<double>(kMaxSlideSideEmu)) {
        factor = static_cast<double>(kMaxSlideSideEmu) / longer;
    } else if (shorter < static_cast<double>(kMinSlideSideEmu)) {
        // Enlarge as far as the longer side allows.
        factor =
            std::min(static_cast<double>(kMinSlideSideEmu) / shorter, static_cast<double>(kMaxSlideSideEmu) / longer);
    }
    // Cuts to whole EMU, since the attributes take integers, and then holds the result within the
    // limits. The clamp also settles extreme proportions: in the example above the shorter side
    // reaches only 0.625 of the minimum and is raised to it. The slide is then wider or taller
    // than the scaled page, while the returned factor still describes the content.
    const auto side = [&](double v) {
        const double scaled = std::trunc(v * factor);
        return static_cast<int64_t>(
            std::clamp(scaled, static_cast<double>(kMinSlideSideEmu), static_cast<double>(kMaxSlideSideEmu)));
    };
    const int64_t cx = side(w);
    const int64_t cy = side(h);
    pugi::xml_node root = presentation.child("p:presentation");
    // The notes page receives the same size as the slides.
    for (const char* name : {"p:sldSz", "p:notesSz"}) {
        pugi::xml_node node = root.child(name);
        if (!node) continue;
        node.attribute("cx").set_value(static_cast<long long>(cx));
        node.attribute("cy").set_value(static_cast<long long>(cy));
    }
    return factor;
}

// The map is keyed by part name, and in text order slides/slide10.xml comes before
// slides/slide2.xml, so the slides are sorted by number instead.
std::vector<std::shared_ptr<PptDocument::Slide>> PptDocument::slides_in_order() const {
    std::vector<std::shared_ptr<Slide>> out;
    out.reserve(slides.size());
    for (const auto& [part, slide] : slides) out.push_back(slide);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->slide_number < b->slide_number; });
    return out;
}

// Writes a finished slide's XML, relationships and media to files in the folder and then empties
// them in memory. Call it only once the slide is complete: Save reads just the files afterwards,
// so later edits would be lost. The files must remain until Save has finished, and nothing here
// deletes them after success. Returns false for an empty folder name, for a slide already set
// aside, or when a write fails; the slide then keeps its contents.
bool PptDocument::SetAside(Slide& slide, const std::string& folder) {
    if (folder.empty() || !slide.part_files.empty()) return false;
    // For folder "work" and slide 3 the base is "work/slide3", giving slide3.xml, slide3.xml.rels
    // and slide3_media1.png. The names carry nothing but the slide number, so two documents must
    // not share a folder.
    const std::string base = folder + (folder.back() == '/' ? "" : "/") + "slide" + std::to_string(slide.slide_number);
    const std::string file = "slide" + std::to_string(slide.slide_number) + ".xml";
    std::vector<std::pair<std::string, std::string>> files;
    // Pairs the name inside the package with the path on disk, and records the pair only after the
    // write has succeeded.
    const auto put = [&](const std::string& entry, const std::string& path, const void* data, std::size_t size) {
        if (quarnel::utils::write_whole_file(path, data, size) != 0) return false;
        files.emplace_back(entry, path);
        return true;
    };
    const std::string slide_text = serialize(slide.slide_xml);
    const std::string rels_text = serialize(slide.rels_xml);
    bool ok = put("ppt/slides/" + file, base + ".xml", slide_text.data(), slide_text.size()) &&
              put("ppt/slides/_rels/" + file + ".rels", base + ".xml.rels", rels_text.data(), rels_text.size());
    std::size_t media = 0;
    for (const auto& [part, bytes] : slide.media_files) {
        if (!ok) break;
        // The file on disk gets a plain running number, while the entry keeps the media part name
        // that the relationships refer to.
        ok = put(part, base + "_media" + std::to_string(++media) + ".png", bytes.data(), bytes.size());
    }
    if (!ok) {
        // Takes back the files already recorded. The slide has not been touched yet, so Save can
        // still write it from memory.
        for (const auto& [entry, path] : files) std::remove(path.c_str());
        return false;
    }
    // A non-empty part_files is what marks the slide as set aside, both for Save and for a
    // repeated call. Memory is released only from here on, when all the writes have succeeded.
    slide.part_files = std::move(files);
    slide.slide_xml.reset();
    slide.rels_xml.reset();
    slide.media_files.clear();
    return true;
}

// Writes the whole package and returns false with a message in error if opening, adding or
// committing fails. The callback goes to the zip writer, and a cancellation it reports as a
// failure takes the same path as other errors.
bool PptDocument::Save(const std::function<bool()>& cancelled) {
    error.clear();
    quarnel::utils::ZipWriter zip;
    zip.set_cancel(cancelled);
    if (!zip.open(output_path, 6)) {
        error = zip.last_error().empty() ? "cannot open the output file" : zip.last_error();
        return false;
    }
    // Serialised texts stay alive until the archive is committed.
    std::vector<std::string> texts;
    // The zip entries point into these strings, so the vector must not grow beyond this capacity:
    // reallocation moves the strings, and the characters of a short one can move with it. Thirteen
    // fixed parts pass through add, plus two for each slide held in memory, so 16 + 2 per slide is
    // enough. Raise the 16 when more than three fixed parts are added.
    texts.reserve(16 + 2 * slides.size());
    bool ok = true;
    const auto add = [&](const std::string& name, pugi::xml_document& doc) {
        // After the first failure the remaining calls do nothing, so the steps below can run on
        // without a check of their own.
        if (!ok) return;
        texts.push_back(serialize(doc));
        ok = zip.add_entry_unowned(name, texts.back().data(), texts.back().size());
    };
    add("_rels/.rels", root_rels);
    add("[Content_Types].xml", content_types);
    add("ppt/presentation.xml", presentation);
    add("ppt/presProps.xml", pres_props);
    add("ppt/viewProps.xml", view_props);
    add("ppt/tableStyles.xml", table_styles);
    add("ppt/slideMasters/slideMaster1.xml", slide_master);
    add("ppt/slideMasters/_rels/slideMaster1.xml.rels", slide_master_rels);
    add("ppt/slideLayouts/slideLayout1.xml", slide_layout);
    add("ppt/slideLayouts/_rels/slideLayout1.xml.rels", slide_layout_rels);
    for (const auto& slide : slides_in_order()) {
        // A slide set aside has empty documents in memory, so its entries must come from the
        // files. They already include its relationships and media.
        if (!slide->part_files.empty()) {
            for (const auto& [entry, path] : slide->part_files) {
                if (!ok) break;
                ok = zip.add_entry_file(entry, path);
            }
            continue;
        }
        const std::string file = "slide" + std::to_string(slide->slide_number) + ".xml";
        add("ppt/slides/" + file, slide->slide_xml);
        add("ppt/slides/_rels/" + file + ".rels", slide->rels_xml);
        for (const auto& [part, bytes] : slide->media_files) {
            if (!ok) break;
            // The image bytes are not copied into texts; they stay in the slide, which the slides
            // map keeps alive past the commit.
            ok = zip.add_entry_unowned(part, bytes.data(), bytes.size());
        }
    }
    // The theme is ready-made text and not a pugixml document, so it bypasses add and needs its
    // own check of ok.
    if (ok) {
        const std::string& theme = ppt_theme_text();
        ok = zip.add_entry_unowned("ppt/theme/theme1.xml", theme.data(), theme.size());
    }
    add("ppt/_rels/presentation.xml.rels", presentation_rels);
    // The properties have to be filled in before add, which serialises the document at once.
    GenerateCoreProps(std::string("Quarnel ") + kVersion, "");
    add("docProps/core.xml", core_props);
    // The counter is one ahead of the last number given out: after three slides numbered from 1 it
    // stands at 4, and 3 is written.
    GenerateAppProps(next_slide_number - 1, "");
    add("docProps/app.xml", app_props);
    if (ok) ok = zip.commit();
    // Also reached when the commit itself fails. The message is read before discard is called on
    // the writer.
    if (!ok) {
        error = zip.last_error().empty() ? "cannot write the package" : zip.last_error();
        zip.discard();
    }
    return ok;
}

// Created and modified receive the same stamp, taken once, so they cannot differ by a second. Both
// give the time of this save.
void PptDocument::GenerateCoreProps(const std::string& creator, const std::string& title) {
    pugi::xml_node root = core_props.child("cp:coreProperties");
    if (!root) return;
    const std::string stamp = GetISOTimestamp();
    set_child_text(root, "dc:creator", creator);
    set_child_text(root, "cp:lastModifiedBy", creator);
    set_child_text(root, "dcterms:modified", stamp);
    set_child_text(root, "dcterms:created", stamp);
    set_child_text(root, "dc:title", title);
    set_child_text(root, "dc:description", std::string("Powered by Quarnel ") + kVersion);
}

void PptDocument::GenerateAppProps(int32_t count, const std::string& company) {
    pugi::xml_node root = app_props.child("Properties");
    if (!root) return;
    set_child_text(root, "Application", std::string("Quarnel Conversion SDK ") + kVersion);
    set_child_text(root, "Slides", std::to_string(count));
    set_child_text(root, "Company", company);
}

std::string PptDocument::GetISOTimestamp() {
    // W3CDTF in UTC: readers take a time without a zone designator as invalid.
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // Fills a struct on this stack, unlike gmtime, whose shared result another thread could
    // overwrite.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The part name must begin with a slash. Repeats are not checked, and a part may have only one
// Override; AppendSlide meets this by using a fresh slide number each time.
void PptDocument::UpdateContentParts(const std::string& part_name, const std::string& content_type) {
    pugi::xml_node root = content_types.child("Types");
    if (!root) return;
    pugi::xml_node entry = root.append_child("Override");
    entry.append_attribute("PartName") = part_name.c_str();
    entry.append_attribute("ContentType") = content_type.c_str();
}

// Appends at the end of the given root, which UpdateSlideRelationsToHyperlink depends on. The
// caller must supply an id not yet used in that root. Values are passed unescaped, since pugixml
// escapes attributes when it writes them. An empty node handle yields false and adds nothing.
bool PptDocument::AddRelationship(pugi::xml_node node, const std::string& id, const std::string& type,
                                  const std::string& target) {
    if (!node) return false;
    pugi::xml_node rel = node.append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = type.c_str();
    rel.append_attribute("Target") = target.c_str();
    return true;
}

}  // namespace qelppt
