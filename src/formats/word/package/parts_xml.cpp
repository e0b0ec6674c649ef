// The fixed package skeleton, settings, theme, document properties, styles, numbering and the
// font table.
#include <cctype>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include "fonts/fitting/curated_font_policy.h"
#include "fonts/font_data_base.h"
#include "formats/word/package/docx_uris.h"
#include "formats/word/package/serializer.h"
#include "utils/string_utils.h"
#include "utils/units.h"

namespace qeldocx::serialize::detail {
namespace {

using namespace qeldocx::model;
using quarnel::utils::StringUtils;

// Each type is used to register an override for its part, and those from kCtSettings on are also
// handed over with the part itself. Both uses share the constant, so the two declarations of one
// part cannot drift apart.
constexpr const char* kCtMain = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr const char* kCtNumbering = "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
constexpr const char* kCtStyles = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";
constexpr const char* kCtSettings = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
constexpr const char* kCtFontTable = "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml";
constexpr const char* kCtTheme = "application/vnd.openxmlformats-officedocument.theme+xml";
constexpr const char* kCtCore = "application/vnd.openxmlformats-package.core-properties+xml";
constexpr const char* kCtApp = "application/vnd.openxmlformats-officedocument.extended-properties+xml";

struct Ns {
    const char* prefix;
    const char* uri;
};

// Looks a prefix up in a table built on the first call; the keys are views of string literals, so
// they stay valid for the whole run. The prefixes mc and ve lead to the same URI, which lets a
// root declare both.
const char* ns_uri(std::string_view prefix) {
    static const std::unordered_map<std::string_view, const char*> kByPrefix = {
        {"w", uri::ns::w},
        {"r", uri::ns::r},
        {"m", uri::ns::m},
        {"mc", uri::ns::mc},
        {"ve", uri::ns::mc},
        {"wp", uri::ns::wp},
        {"a", uri::ns::a},
        {"pic", uri::ns::pic},
        {"o", uri::ns::o},
        {"v", uri::ns::v},
        {"w10", uri::ns::w10},
        {"wne", uri::ns::wne},
        {"w14", uri::ns::w14},
        {"w15", uri::ns::w15},
        {"w16se", uri::ns::w16se},
        {"w16cid", uri::ns::w16cid},
        {"w16", uri::ns::w16},
        {"w16cex", uri::ns::w16cex},
        {"w16sdtdh", uri::ns::w16sdtdh},
        {"w16du", uri::ns::w16du},
        {"wp14", uri::ns::wp14},
        {"wpc", uri::ns::wpc},
        {"wpg", uri::ns::wpg},
        {"wpi", uri::ns::wpi},
        {"wps", uri::ns::wps},
        {"cx", uri::ns::cx},
        {"cx1", uri::ns::cx1},
        {"cx2", uri::ns::cx2},
        {"cx3", uri::ns::cx3},
        {"cx4", uri::ns::cx4},
        {"cx5", uri::ns::cx5},
        {"cx6", uri::ns::cx6},
        {"cx7", uri::ns::cx7},
        {"cx8", uri::ns::cx8},
        {"aink", uri::ns::aink},
        {"am3d", uri::ns::am3d},
        {"oel", uri::ns::oel},
        {"wpsCustomData", uri::ns::wpsCustomData},
        {"sl", uri::ns::sl},
    };
    // at throws std::out_of_range for a prefix that is not in the table, so a new prefix in a
    // declare list needs a row here first.
    return kByPrefix.at(prefix);
}

// Writes one xmlns attribute for each prefix, in list order. The roots below call it before they
// set mc:Ignorable, whose value may name only prefixes that are bound to a namespace.
void declare(pugi::xml_node root, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes) {
        root.append_attribute((std::string("xmlns:") + p).c_str()) = ns_uri(p);
    }
}

// Copies the characters of the text byte for byte into the part, with no change of encoding, so
// the text has to be in the encoding its XML declaration names.
void add_xml_part(Package& package, const std::string& name, const std::string& xml, const char* contentType) {
    package.addPart(opc::Part{name, std::vector<uint8_t>(xml.begin(), xml.end()), contentType});
}

// Set-or-create helpers.
pugi::xml_node child_or_append(pugi::xml_node parent, const char* name) {
    // A missing child goes to the end of the parent, so on a new node the order of the calls
    // becomes the order of the elements in the file. WordprocessingML fixes that order for many
    // parents, so moving a call can make the output invalid.
    pugi::xml_node n = parent.child(name);
    return n ? n : parent.append_child(name);
}

// Overwrites the attribute if it is there, so a style that is met a second time does not end up
// with the same attribute twice, which would not be well-formed XML.
template <class T>
void set_attr(pugi::xml_node node, const char* name, const T& value) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    // A std::string needs its character pointer taken. Numbers go straight to the matching pugixml
    // overload, and so do literals, for which T is an array of char that decays to a pointer.
    if constexpr (std::is_same_v<T, std::string>) {
        a.set_value(value.c_str());
    } else {
        a.set_value(value);
    }
}

// Font sizes in WordprocessingML count half-points, so 10.5 points give 21. Rounding comes after
// the doubling: 10.3 gives 20.6 and then 21.
int half_points(double points) { return static_cast<int>(std::round(points * 2)); }

// Brings a level into the range 1 to 9: 0 and negative levels give 1, and 12 gives 9. The style
// ids and the zero-based outline level of the styles part are built from the result.
int clamp_level(int level) { return level < 2 ? 1 : (level > 9 ? 9 : level); }

}  // namespace

// Root namespaces --------------------------------------------------------------------------------

void append_legacy_document_root_namespaces(pugi::xml_node root) {
    // Binds every prefix that the body of the document may use, since an element or attribute with
    // an unbound prefix makes the whole part unreadable.
    declare(root, {"wpc",  "cx",   "cx1",    "cx2",    "cx3", "cx4",      "cx5",   "cx6",  "cx7", "cx8", "mc",
                   "aink", "am3d", "o",      "oel",    "r",   "m",        "v",     "wp14", "wp",  "w10", "w",
                   "w14",  "w15",  "w16cex", "w16cid", "w16", "w16sdtdh", "w16se", "wpg",  "wpi", "wne", "wps"});
    // Readers that do not know these namespaces skip their markup instead of rejecting the part.
    // Each prefix named here must also stand in the list above; Word reports the file as damaged
    // if one is not bound.
    root.append_attribute("mc:Ignorable") = "w14 w15 w16se w16cid w16 w16cex w16sdtdh wp14";
}

// A shorter list than the document root has, without the cx group and most of the w16 group, but
// with wpsCustomData added. Header content that needs another prefix has to get it declared here.
void append_legacy_header_root_namespaces(pugi::xml_node root) {
    declare(root, {"wpc", "mc", "o", "r", "m", "v", "wp14", "wp", "w10", "w", "w14", "w15", "wpg", "wpi", "wne", "wps",
                   "wpsCustomData"});
    // Names just the three extension prefixes that the list above declares; a prefix taken out of
    // that list has to go from here too.
    root.append_attribute("mc:Ignorable") = "w14 w15 wp14";
}

void append_legacy_footer_root_namespaces(pugi::xml_node root) {
    // Both mc and ve are bound to the same namespace here, so markup written with either prefix is
    // understood alike.
    declare(root, {"mc", "ve", "o", "r", "m", "v", "wp", "w10", "w", "wne", "a", "pic", "wpg", "wps", "w14"});
    root.append_attribute("mc:Ignorable") = "w14";
    // The xml prefix is built into XML and needs no declaration. The value preserve tells readers
    // to keep white space in the part's text.
    root.append_attribute("xml:space") = "preserve";
}

// Package skeleton -------------------------------------------------------------------------------

void add_legacy_root_relationships(Package& package) {
    package.addRootRelationship({"rId1", uri::rel::kOfficeDocument, "word/document.xml", opc::Internal});
    package.addRootRelationship({"rId2", uri::rel::kCoreProperties, "docProps/core.xml", opc::Internal});
    package.addRootRelationship({"rId3", uri::rel::kExtendedProperties, "docProps/app.xml", opc::Internal});
}

// The targets are relative to the folder of the document part, so settings.xml means
// word/settings.xml, while the root relationships spell out the folder. Relationship ids must be
// unique within one source part, so rId1 and rIdFontTable are taken for the document.
void add_legacy_document_settings_relationship(Package& package) {
    package.addPartRelationship(kDocumentPartPath, {"rId1", uri::rel::kSettings, "settings.xml", opc::Internal});
    package.addPartRelationship(kDocumentPartPath,
                                {"rIdFontTable", uri::rel::kFontTable, "fontTable.xml", opc::Internal});
}

// No web-settings part is ever written, so none is declared.
void add_legacy_content_type_overrides(Package& package) {
    package.addOverrideContentType("/word/document.xml", kCtMain);
    package.addOverrideContentType("/word/numbering.xml", kCtNumbering);
    package.addOverrideContentType("/word/styles.xml", kCtStyles);
    package.addOverrideContentType("/word/settings.xml", kCtSettings);
    package.addOverrideContentType("/word/fontTable.xml", kCtFontTable);
    package.addOverrideContentType("/word/theme/theme1.xml", kCtTheme);
    package.addOverrideContentType("/docProps/core.xml", kCtCore);
    package.addOverrideContentType("/docProps/app.xml", kCtApp);
}

// Adds the parts whose content is fixed or follows from the document model alone. The document,
// styles and numbering parts also have overrides but are not added here, so a caller has to add
// them separately.
void add_legacy_minimal_parts(Package& package, const Doc& doc) {
    add_xml_part(package, "word/settings.xml", build_settings_xml(doc), kCtSettings);
    add_xml_part(package, "word/fontTable.xml", build_font_table_xml(doc), kCtFontTable);
    add_xml_part(package, "docProps/core.xml", build_core_props_xml(), kCtCore);
    add_xml_part(package, "docProps/app.xml", build_app_props_xml(), kCtApp);
    add_xml_part(package, "word/theme/theme1.xml", build_theme1_xml(), kCtTheme);
}

// Settings and theme -----------------------------------------------------------------------------

std::string build_settings_xml(const Doc& doc) {
    // Builds the settings from a fixed base, then adds what the document asks for: background
    // display, protection and document variables. The base is the same for every document.
    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("w:settings");
    declare(root,
            {"mc", "o", "r", "m", "v", "w10", "w", "w14", "w15", "w16cex", "w16cid", "w16", "w16sdtdh", "w16se", "sl"});
    // All seven prefixes are bound by the call above. The list has no wp14, as this root does not
    // declare it.
    root.append_attribute("mc:Ignorable") = "w14 w15 w16se w16cid w16 w16cex w16sdtdh";
    // In twips, twentieths of a point: 720 is 36 points, or half an inch.
    root.append_child("w:defaultTabStop").append_attribute("w:val") = "720";
    root.append_child("w:characterSpacingControl").append_attribute("w:val") = "doNotCompress";
    // A compatibility option: Word accepts it only inside w:compat.
    pugi::xml_node compat = root.append_child("w:compat");
    // An on/off element with no w:val means on, so these four switch their options on by being
    // there. They stand in schema order, with w:compatSetting after them.
    compat.append_child("w:ulTrailSpace");
    compat.append_child("w:doNotExpandShiftReturn");
    compat.append_child("w:shapeLayoutLikeWW8");
    compat.append_child("w:useFELayout");
    // Word reads the mode from the three attributes together; value 14 selects the layout rules of
    // Word 2010. Without the setting Word would open the file in an older compatibility mode, and
    // lines and pages could break elsewhere.
    pugi::xml_node setting = compat.append_child("w:compatSetting");
    setting.append_attribute("w:name") = "compatibilityMode";
    setting.append_attribute("w:uri") = uri::ns::wordCompat;
    setting.append_attribute("w:val") = "14";
    // Word paints a page background only if the settings ask for it. The element goes in front
    // because the schema places it ahead of the ones already appended.
    if (doc.backgroundColor) root.prepend_child("w:displayBackgroundShape");
    if (doc.readOnly) {
        pugi::xml_node protection = root.append_child("w:documentProtection");
        protection.append_attribute("w:edit") = "readOnly";
        protection.append_attribute("w:enforcement") = "1";
    }
    // The container is written only when there is something to put in it. pugixml escapes names
    // and values on saving, so characters such as an ampersand or a quote may be passed in as they
    // are.
    if (!doc.docVars.empty()) {
        pugi::xml_node vars = root.append_child("w:docVars");
        for (const auto& [name, value] : doc.docVars) {
            pugi::xml_node v = vars.append_child("w:docVar");
            v.append_attribute("w:name") = name.c_str();
            v.append_attribute("w:val") = value.c_str();
        }
    }
    return save_xml_with_declaration(xml);
}

namespace {

// Adds the per-script typefaces to one theme font. Each row holds the script tag, the heading
// typeface and the body typeface, in that order; the escaped bytes are written out unchanged.
void append_script_fonts(pugi::xml_node fontNode, bool major) {
    const char* scripts[][3] = {
        {"Jpan", "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
         "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},
        {"Hans", "\xE5\xAE\x8B\xE4\xBD\x93", "\xE5\xAE\x8B\xE4\xBD\x93"},
        {"Hant", "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94",
         "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94"},
        {"Arab", "Times New Roman", "Arial"},
        {"Hebr", "Times New Roman", "Arial"},
        {"Thai", "Angsana New", "Cordia New"},
    };
    for (const auto& s : scripts) {
        pugi::xml_node f = fontNode.append_child("a:font");
        f.append_attribute("script") = s[0];
        // The flag picks the second or third column: for Arab a major font gets Times New Roman
        // and a minor font gets Arial. In the first three rows the two columns are equal.
        f.append_attribute("typeface") = major ? s[1] : s[2];
    }
}

}  // namespace

// Builds a constant theme that takes nothing from the document. The scheme has to hold colours,
// fonts and formats in that order, and the calls below append them so.
std::string build_theme1_xml() {
    pugi::xml_document xml;
    pugi::xml_node theme = xml.append_child("a:theme");
    theme.append_attribute("xmlns:a") = uri::ns::a;
    theme.append_attribute("name") = "Office Theme";
    pugi::xml_node elements = theme.append_child("a:themeElements");
    pugi::xml_node clr = elements.append_child("a:clrScheme");
    clr.append_attribute("name") = "Office";
    // The colour is given by the name of a system colour, and lastClr holds the value to use where
    // a reader cannot ask the system for it.
    auto sys = [&](const char* name, const char* val, const char* last) {
        pugi::xml_node n = clr.append_child(name).append_child("a:sysClr");
        n.append_attribute("val") = val;
        n.append_attribute("lastClr") = last;
    };
    auto rgb = [&](const char* name, const char* val) {
        clr.append_child(name).append_child("a:srgbClr").append_attribute("val") = val;
    };
    // The colour scheme is a fixed sequence in DrawingML, from dk1 to folHlink, and each call
    // appends at the end. The calls must therefore keep this order.
    sys("a:dk1", "windowText", "000000");
    sys("a:lt1", "window", "FFFFFF");
    rgb("a:dk2", "1F497D");
    rgb("a:lt2", "EEECE1");
    rgb("a:accent1", "4F81BD");
    rgb("a:accent2", "C0504D");
    rgb("a:accent3", "9BBB59");
    rgb("a:accent4", "8064A2");
    rgb("a:accent5", "4BACC6");
    rgb("a:accent6", "F79646");
    rgb("a:hlink", "0000FF");
    rgb("a:folHlink", "800080");
    pugi::xml_node fonts = elements.append_child("a:fontScheme");
    fonts.append_attribute("name") = "Office";
    // Runs twice, for the heading font and then the body font, as the font scheme requires the
    // major one first.
    for (bool major : {true, false}) {
        pugi::xml_node f = fonts.append_child(major ? "a:majorFont" : "a:minorFont");
        // The latin, ea and cs entries have to come in this order and before the per-script fonts,
        // so append_script_fonts is called last.
        f.append_child("a:latin").append_attribute("typeface") = major ? "Cambria" : "Calibri";
        f.append_child("a:ea").append_attribute("typeface") = "";
        f.append_child("a:cs").append_attribute("typeface") = "";
        append_script_fonts(f, major);
    }
    pugi::xml_node fmt = elements.append_child("a:fmtScheme");
    fmt.append_attribute("name") = "Office";
    // phClr is a placeholder that takes the colour of whatever object uses the style, so one entry
    // serves every accent colour.
    auto scheme_fill = [](pugi::xml_node parent) {
        return parent.append_child("a:solidFill").append_child("a:schemeClr").append_attribute("val") = "phClr";
    };
    pugi::xml_node fills = fmt.append_child("a:fillStyleLst");
    scheme_fill(fills);
    pugi::xml_node grad = fills.append_child("a:gradFill");
    grad.append_attribute("rotWithShape") = "1";
    pugi::xml_node gs = grad.append_child("a:gsLst");
    // Positions and tints count thousandths of a percent: the first stop lies at 0% with a tint of
    // 50%, the second at 100% with a tint of 15%.
    for (const auto& [pos, tint] : {std::pair{"0", "50000"}, std::pair{"100000", "15000"}}) {
        pugi::xml_node stop = gs.append_child("a:gs");
        stop.append_attribute("pos") = pos;
        pugi::xml_node c = stop.append_child("a:schemeClr");
        c.append_attribute("val") = "phClr";
        c.append_child("a:tint").append_attribute("val") = tint;
    }
    pugi::xml_node lin = grad.append_child("a:lin");
    // Angles count 60000ths of a degree, so 16200000 is 270 degrees.
    lin.append_attribute("ang") = "16200000";
    lin.append_attribute("scaled") = "1";
    pugi::xml_node lines = fmt.append_child("a:lnStyleLst");
    // Line widths are in EMU, 12700 to the point: 9525 is 0.75 point, 25400 is 2 points and 38100
    // is 3 points.
    for (const char* w : {"9525", "25400", "38100"}) {
        pugi::xml_node ln = lines.append_child("a:ln");
        ln.append_attribute("w") = w;
        ln.append_attribute("cap") = "flat";
        ln.append_attribute("cmpd") = "sng";
        ln.append_attribute("algn") = "ctr";
        scheme_fill(ln);
        ln.append_child("a:prstDash").append_attribute("val") = "solid";
    }
    pugi::xml_node effects = fmt.append_child("a:effectStyleLst");
    // Each effect style holds an empty effect list, meaning no shadow, glow or other effect.
    for (int i = 0; i < 3; ++i) effects.append_child("a:effectStyle").append_child("a:effectLst");
    pugi::xml_node bg = fmt.append_child("a:bgFillStyleLst");
    scheme_fill(bg);
    scheme_fill(bg);
    theme.append_child("a:objectDefaults");
    theme.append_child("a:extraClrSchemeLst");
    return save_xml_with_declaration(xml);
}

// Document properties ----------------------------------------------------------------------------

std::string build_app_props_xml() {
    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("Properties");
    // The extended properties namespace is the default one here, so elements without a prefix,
    // such as Application, belong to it.
    root.append_attribute("xmlns") = uri::ns::extendedProperties;
    root.append_attribute("xmlns:vt") = uri::ns::docPropsVTypes;
    root.append_child("Application").text().set("Quarnel Conversion SDK 1.2.0");
    return save_xml_with_declaration(xml);
}

std::string build_core_props_xml() {
    pugi::xml_document xml;
    // Holds no creation or modification time, so neither the document nor the clock changes this
    // part, and repeated conversions give the same text.
    pugi::xml_node root = xml.append_child("cp:coreProperties");
    root.append_attribute("xmlns:cp") = uri::kCoreProperties;
    root.append_attribute("xmlns:dc") = uri::ns::dc;
    root.append_attribute("xmlns:dcterms") = uri::ns::dcterms;
    root.append_attribute("xmlns:dcmitype") = uri::ns::dcmitype;
    root.append_attribute("xmlns:xsi") = uri::ns::xsi;
    root.append_child(pugi::node_pcdata).set_value(" ");
    root.append_child("dc:description").text().set("Powered by Quarnel 1.2.0");
    return save_xml_with_declaration(xml);
}

// Styles -----------------------------------------------------------------------------------------

namespace {

// Scans the direct children in order and returns the first style whose id matches exactly, letter
// case included. A missing attribute reads as an empty string, so an empty id would match a style
// that has none. The result is a null node if nothing matches.
pugi::xml_node find_style_by_id(pugi::xml_node styles, const std::string& id) {
    for (pugi::xml_node s = styles.child("w:style"); s; s = s.next_sibling("w:style")) {
        if (id == s.attribute("w:styleId").value()) return s;
    }
    return pugi::xml_node();
}

// A new node is bare: it has no styleId until the caller runs ensure_style_common, and a search
// for the id cannot find it before then. The callers below make the two calls back to back.
pugi::xml_node find_or_append_style(pugi::xml_node styles, const std::string& id) {
    pugi::xml_node s = find_style_by_id(styles, id);
    return s ? s : styles.append_child("w:style");
}

// Works on new and existing styles alike, since each step sets or creates. On a new style the
// calls yield w:name, w:basedOn and w:qFormat in schema order, and the callers add w:pPr and w:rPr
// after them.
void ensure_style_common(pugi::xml_node style, const std::string& type, const std::string& id, const std::string& name,
                         const std::string& basedOn) {
    set_attr(style, "w:type", type);
    set_attr(style, "w:styleId", id);
    // The schema gives a style a name for display, so an empty one falls back to the id.
    set_attr(child_or_append(style, "w:name"), "w:val", name.empty() ? id : name);
    // An empty basedOn leaves a parent set by an earlier operation in place; it does not remove
    // it.
    if (!basedOn.empty()) set_attr(child_or_append(style, "w:basedOn"), "w:val", basedOn);
    child_or_append(style, "w:qFormat");
}

// Puts a deep copy of the style into the tree, so the source may belong to another document that
// is destroyed afterwards. A style with a known id is replaced as a whole and nothing of the old
// one is merged in; one without an id is simply appended.
void upsert_style_node(pugi::xml_node styles, pugi::xml_node style) {
    if (!styles || !style) return;
    const std::string id = style.attribute("w:styleId").value();
    if (!id.empty()) {
        if (pugi::xml_node old = find_style_by_id(styles, id)) {
            // The copy goes in before the old style is removed, because the old node marks the
            // place. The style thus keeps its position in the part.
            styles.insert_copy_before(style, old);
            styles.remove_child(old);
            return;
        }
    }
    styles.append_copy(style);
}

}  // namespace

// Returns ready-made XML or builds the part in three steps: document defaults, the Normal style,
// then the operations in order. Later operations work on what earlier ones left behind.
std::string build_styles_xml(const Doc& doc) {
    const DocStyleDomain& domain = doc.styleDomain;
    // Raw styles are returned exactly as stored, and neither the defaults nor the operations of
    // the document have any effect. Mode 0 without raw XML falls through to the build below.
    if (domain.mode == 0 && domain.rawStylesXml) return *domain.rawStylesXml;

    pugi::xml_document xml;
    pugi::xml_node styles = xml.append_child("w:styles");
    styles.append_attribute("xmlns:r") = uri::ns::r;
    styles.append_attribute("xmlns:w") = uri::ns::w;
    pugi::xml_node defaults = styles.append_child("w:docDefaults");
    pugi::xml_node rPr = defaults.append_child("w:rPrDefault").append_child("w:rPr");
    append_run_style_rPr(rPr, doc.defaultRunStyle);
    if (doc.defaultRunStyle.sizePt) {
        // The complex-script size has to sit right behind w:sz. If the run style helper wrote no
        // w:sz, the anchor is a null node, pugixml inserts nothing, and the assignment on the next
        // line does nothing either.
        pugi::xml_node szCs = rPr.insert_child_after("w:szCs", rPr.child("w:sz"));
        szCs.append_attribute("w:val") = half_points(*doc.defaultRunStyle.sizePt);
    }
    pugi::xml_node pPr = defaults.append_child("w:pPrDefault").append_child("w:pPr");
    const ParagraphStyle& dp = doc.defaultParagraphStyle;
    // An unset value writes no element and leaves the choice to the reader, while false is written
    // out as 0. The two differ where the reader's own default is on.
    auto onoff = [&](const char* name, const std::optional<bool>& v) {
        if (v) pPr.append_child(name).append_attribute("w:val") = *v ? "1" : "0";
    };
    onoff("w:widowControl", dp.widowControl);
    onoff("w:autoSpaceDE", dp.autoSpaceDE);
    onoff("w:autoSpaceDN", dp.autoSpaceDN);
    onoff("w:overflowPunct", dp.overflowPunct);
    append_basic_spacing_and_indent(pPr, dp);
    if (dp.alignment) pPr.append_child("w:jc").append_attribute("w:val") = paragraph_jc(*dp.alignment);
    // The default paragraph style, which the heading and contents styles are based on. It adds
    // nothing to the defaults above, but a reader needs it: LibreOffice gives a framed paragraph
    // of no known style an opaque white ground, hiding what lies under its frame.
    pugi::xml_node normal = styles.append_child("w:style");
    normal.append_attribute("w:type") = "paragraph";
    normal.append_attribute("w:default") = "1";
    // Heading and contents styles name this id as their parent. The style is written before the
    // operations run, so a raw w:style with the id Normal replaces it, including its default mark.
    normal.append_attribute("w:styleId") = "Normal";
    normal.append_child("w:name").append_attribute("w:val") = "Normal";
    normal.append_child("w:qFormat");

    // Order matters: two operations for one style id meet in the same node, where the second
    // overrides just what it sets. A RawXml operation instead replaces the node, so paragraph
    // settings survive only if they come after it.
    for (const StyleOp& op : domain.ops) {
        switch (op.kind) {
            case StyleOp::Heading: {
                // A level of 12 ends up as Heading9, and 0 as Heading1, so different levels
                // outside the range share one style.
                const int level = clamp_level(op.level);
                const std::string id = "Heading" + std::to_string(level);
                pugi::xml_node s = find_or_append_style(styles, id);
                ensure_style_common(s, "paragraph", id, "Heading " + std::to_string(level), "Normal");
                pugi::xml_node h_pPr = child_or_append(s, "w:pPr");
                // A reader's own heading style keeps a heading with the next paragraph (LibreOffice
                // does by default); here every page is laid out already, and such a keep moves a
                // heading that ends a column or page, and all that follows, onto a page of its own.
                if (!h_pPr.child("w:keepLines")) h_pPr.prepend_child("w:keepLines").append_attribute("w:val") = "0";
                // Prepended after w:keepLines so that it lands in front of it, as the schema wants
                // keepNext first. Both tests leave a value from an earlier raw or paragraph
                // operation alone.
                if (!h_pPr.child("w:keepNext")) h_pPr.prepend_child("w:keepNext").append_attribute("w:val") = "0";
                // Outline levels count from 0, so Heading3 gets 2. Word builds its navigation pane
                // and tables of contents from this value.
                set_attr(child_or_append(h_pPr, "w:outlineLvl"), "w:val", level - 1);
                break;
            }
            case StyleOp::Toc: {
                const int level = clamp_level(op.level);
                const std::string id = "TOC" + std::to_string(level);
                pugi::xml_node s = find_or_append_style(styles, id);
                // A contents style has no formatting of its own unless another operation adds
                // some; until then it looks just like Normal.
                ensure_style_common(s, "paragraph", id, "TOC " + std::to_string(level), "Normal");
                break;
            }
            case StyleOp::UpsertParagraph: {
                pugi::xml_node s = find_or_append_style(styles, op.styleId);
                ensure_style_common(s, "paragraph", op.styleId, op.name, op.basedOn);
                const ParagraphStyle& ps = op.paragraphStyle;
                pugi::xml_node sp_pPr = child_or_append(s, "w:pPr");
                // Passes on the w:spacing left by an earlier operation, if there is one; on a new
                // style this is a null node.
                append_paragraph_spacing(sp_pPr, ps, sp_pPr.child("w:spacing"));
                // The outer test avoids an empty w:ind. Inside, each value is set on its own, so
                // an indent from an earlier operation stays if this one leaves it unset.
                if (ps.indentLeft || ps.indentRight || ps.firstLine || ps.hanging) {
                    pugi::xml_node ind = child_or_append(sp_pPr, "w:ind");
                    if (ps.indentLeft) set_attr(ind, "w:left", *ps.indentLeft);
                    if (ps.indentRight) set_attr(ind, "w:right", *ps.indentRight);
                    if (ps.firstLine) set_attr(ind, "w:firstLine", *ps.firstLine);
                    if (ps.hanging) set_attr(ind, "w:hanging", *ps.hanging);
                }
                if (ps.alignment) set_attr(child_or_append(sp_pPr, "w:jc"), "w:val", paragraph_jc(*ps.alignment));
                const RunStyle& rs = op.runStyle;
                pugi::xml_node s_rPr = child_or_append(s, "w:rPr");
                // The four attributes cover different character ranges, and each is written only
                // if its font is set. An unset one falls back to the parent style or the document
                // defaults.
                if (rs.asciiFont || rs.eastAsiaFont || rs.hAnsiFont || rs.csFont) {
                    pugi::xml_node f = child_or_append(s_rPr, "w:rFonts");
                    if (rs.asciiFont) set_attr(f, "w:ascii", *rs.asciiFont);
                    if (rs.eastAsiaFont) set_attr(f, "w:eastAsia", *rs.eastAsiaFont);
                    if (rs.hAnsiFont) set_attr(f, "w:hAnsi", *rs.hAnsiFont);
                    if (rs.csFont) set_attr(f, "w:cs", *rs.csFont);
                }
                if (rs.sizePt) {
                    // Small sizes could round down to 0, which is no valid size: 0.2 points give
                    // 0.4 and then 0, so the lower bound turns it into 1, half a point.
                    const int n = std::max(1, half_points(*rs.sizePt));
                    set_attr(child_or_append(s_rPr, "w:sz"), "w:val", n);
                    set_attr(child_or_append(s_rPr, "w:szCs"), "w:val", n);
                }
                pugi::xml_node b = child_or_append(s_rPr, "w:b");
                if (!rs.bold) set_attr(b, "w:val", "0");
                pugi::xml_node i = child_or_append(s_rPr, "w:i");
                if (!rs.italic) set_attr(i, "w:val", "0");
                // Written in both cases, as leaving it out would let an underline from the parent
                // style show through; none switches it off.
                set_attr(child_or_append(s_rPr, "w:u"), "w:val", rs.underline ? "single" : "none");
                break;
            }
            // Takes either a whole w:styles element or a single w:style. Empty text, text that
            // does not parse and any other root element are passed over without an error, and the
            // build goes on with the next operation.
            case StyleOp::RawXml: {
                if (op.rawXml.empty()) break;
                pugi::xml_document fragment;
                if (!fragment.load_string(op.rawXml.c_str())) break;
                pugi::xml_node root = fragment.document_element();
                if (!root) break;
                // pugixml does not resolve namespaces, so the name is compared with its prefix as
                // written. A fragment must use the prefix w, but it need not declare it.
                if (std::string_view(root.name()) == "w:styles") {
                    // Just the w:style children are taken over; document defaults and latent
                    // styles in the fragment are left out, so the defaults built above stay in
                    // force.
                    for (pugi::xml_node s = root.child("w:style"); s; s = s.next_sibling("w:style")) {
                        upsert_style_node(styles, s);
                    }
                } else if (std::string_view(root.name()) == "w:style") {
                    upsert_style_node(styles, root);
                }
                break;
            }
        }
    }
    return save_xml_with_declaration(xml);
}

// Numbering --------------------------------------------------------------------------------------

namespace {

// Pairs a Unicode code point with the position in a Wingdings font that is written in its place.
// Several code points may share a position: 0x25CF, 0x26AB and 0x2022 all lead to 0x6C.
struct WingdingsEntry {
    char32_t code_point;
    unsigned char byte;
};

constexpr WingdingsEntry kWingdingsMap[] = {
    {0x1F58A, 0x21}, {0x2702, 0x22},  {0x2701, 0x23},  {0x1F453, 0x24}, {0x270E, 0x25},  {0x270F, 0x26},
    {0x2710, 0x27},  {0x1F58D, 0x28}, {0x2711, 0x28},  {0x260E, 0x28},  {0x2707, 0x28},  {0x1F4DE, 0x28},
    {0x2712, 0x29},  {0x260F, 0x29},  {0x1F4DF, 0x29}, {0x261B, 0x2A},  {0x261A, 0x2B},  {0x261D, 0x2C},
    {0x261F, 0x2D},  {0x1F590, 0x2E}, {0x263D, 0x2F},  {0x270C, 0x30},  {0x1F596, 0x31}, {0x270D, 0x32},
    {0x1F58E, 0x33}, {0x1F44D, 0x34}, {0x1F44E, 0x35}, {0x1F446, 0x36}, {0x1F447, 0x37}, {0x1F448, 0x38},
    {0x1F449, 0x39}, {0x1F3E0, 0x3A}, {0x1F3E1, 0x3B}, {0x1F3E2, 0x3C}, {0x1F3E3, 0x3D}, {0x1F4E7, 0x3E},
    {0x2706, 0x3F},  {0x2709, 0x40},  {0x1F4EA, 0x41}, {0x1F4EB, 0x42}, {0x1F4EC, 0x43}, {0x270A, 0x43},
    {0x1F4ED, 0x44}, {0x270B, 0x44},  {0x261C, 0x45},  {0x261E, 0x46},  {0x1F4C1, 0x47}, {0x1F4C2, 0x48},
    {0x1F4C4, 0x49}, {0x263A, 0x4A},  {0x1F610, 0x4A}, {0x263B, 0x4B},  {0x1F603, 0x4B}, {0x2639, 0x4C},
    {0x1F61E, 0x4C}, {0x1F480, 0x4D}, {0x2620, 0x4D},  {0x2622, 0x4E},  {0x2623, 0x4F},  {0x2601, 0x50},
    {0x1F327, 0x50}, {0x2600, 0x51},  {0x263C, 0x51},  {0x2609, 0x51},  {0x26C5, 0x52},  {0x2602, 0x52},
    {0x2744, 0x53},  {0x2603, 0x53},  {0x1F328, 0x54}, {0x2708, 0x55},  {0x1F6E9, 0x56}, {0x2640, 0x56},
    {0x2642, 0x57},  {0x1F6EB, 0x58}, {0x1F6EC, 0x59}, {0x231A, 0x5B},  {0x1F550, 0x5C}, {0x1F551, 0x5C},
    {0x1F552, 0x5C}, {0x1F553, 0x5C}, {0x1F554, 0x5C}, {0x1F555, 0x5C}, {0x1F556, 0x5C}, {0x1F557, 0x5C},
    {0x1F558, 0x5C}, {0x1F559, 0x5C}, {0x1F55A, 0x5C}, {0x1F55B, 0x5C}, {0x2721, 0x5D},  {0x2720, 0x5E},
    {0x271D, 0x5F},  {0x2719, 0x5F},  {0x271E, 0x60},  {0x271F, 0x61},  {0x2626, 0x62},  {0x262A, 0x63},
    {0x262F, 0x64},  {0x2638, 0x65},  {0x2648, 0x66},  {0x2649, 0x67},  {0x264A, 0x68},  {0x264B, 0x69},
    {0x264C, 0x6A},  {0x264D, 0x6B},  {0x25CF, 0x6C},  {0x26AB, 0x6C},  {0x264E, 0x6C},  {0x2022, 0x6C},
    {0x204C, 0x6C},  {0x204D, 0x6C},  {0x25CB, 0x6D},  {0x26AA, 0x6D},  {0x264F, 0x6D},  {0x25A0, 0x6E},
    {0x2B1B, 0x6E},  {0x2650, 0x6E},  {0x25AA, 0x6E},  {0x25FE, 0x6E},  {0x25FC, 0x6E},  {0x25A1, 0x6F},
    {0x2B1C, 0x6F},  {0x2610, 0x6F},  {0x2651, 0x6F},  {0x2043, 0x6F},  {0x25AB, 0x6F},  {0x25FD, 0x6F},
    {0x25FB, 0x6F},  {0x25A2, 0x70},  {0x2652, 0x70},  {0x25A3, 0x71},  {0x2653, 0x71},  {0x25A4, 0x72},
    {0x25A5, 0x73},  {0x25C6, 0x74},  {0x2666, 0x74},  {0x265A, 0x74},  {0x25C7, 0x75},  {0x265B, 0x75},
    {0x2756, 0x76},  {0x265C, 0x76},  {0x2B25, 0x77},  {0x265D, 0x77},  {0x2B26, 0x78},  {0x265E, 0x78},
    {0x25C9, 0x79},  {0x265F, 0x79},  {0x25CE, 0x7A},  {0x2654, 0x7A},  {0x25D8, 0x7B},  {0x2655, 0x7B},
    {0x25D9, 0x7C},  {0x2656, 0x7C},  {0x2B24, 0x7D},  {0x2657, 0x7D},  {0x25EF, 0x7E},  {0x2658, 0x7E},
    {0x2205, 0x7F},  {0x2659, 0x7F},  {0x29BE, 0x80},  {0x29BF, 0x81},  {0x2B55, 0x82},  {0x2716, 0x82},
    {0x29B0, 0x83},  {0x29B1, 0x84},  {0x29B2, 0x85},  {0x29B5, 0x86},  {0x29B6, 0x87},  {0x2B27, 0x88},
    {0x2680, 0x88},  {0x2B28, 0x89},  {0x2681, 0x89},  {0x2B29, 0x8A},  {0x2682, 0x8A},  {0x2B2A, 0x8B},
    {0x2683, 0x8B},  {0x25B2, 0x8C},  {0x2684, 0x8C},  {0x25B3, 0x8D},  {0x2685, 0x8D},  {0x25BC, 0x8E},
    {0x25BD, 0x8F},  {0x25C0, 0x90},  {0x25C1, 0x91},  {0x25B6, 0x92},  {0x2023, 0x92},  {0x25B7, 0x93},
    {0x2B1F, 0x94},  {0x2B20, 0x95},  {0x2B21, 0x96},  {0x2B22, 0x97},  {0x2605, 0x98},  {0x2606, 0x99},
    {0x2729, 0x9A},  {0x272A, 0x9B},  {0x272B, 0x9C},  {0x272C, 0x9D},  {0x272D, 0x9E},  {0x272E, 0x9F},
    {0x2730, 0xA1},  {0x2736, 0xA3},  {0x2737, 0xA4},  {0x2738, 0xA5},  {0x2739, 0xA6},  {0x273A, 0xA7},
    {0x2663, 0xA8},  {0x2667, 0xA9},  {0x2665, 0xAA},  {0x2661, 0xAA},  {0xA9, 0xAA},    {0x2660, 0xAB},
    {0xAE, 0xAB},    {0x2664, 0xAC},  {0x2122, 0xAC},  {0x2662, 0xAD},  {0x2727, 0xAE},  {0x2726, 0xAF},
    {0x266A, 0xAF},  {0x2735, 0xB0},  {0x266B, 0xB0},  {0x2731, 0xB1},  {0x266C, 0xB1},  {0x2732, 0xB2},
    {0x266D, 0xB2},  {0x2733, 0xB3},  {0x266E, 0xB3},  {0x2734, 0xB4},  {0x266F, 0xB4},  {0x2743, 0xB5},
    {0x2749, 0xB6},  {0x274A, 0xB7},  {0x274B, 0xB8},  {0x273B, 0xB9},  {0x273C, 0xBA},  {0x273D, 0xBB},
    {0x273E, 0xBC},  {0x273F, 0xBD},  {0x2740, 0xBE},  {0x2741, 0xBF},  {0x2742, 0xC0},  {0x2745, 0xC2},
    {0x2746, 0xC3},  {0x2747, 0xC4},  {0x2748, 0xC5},  {0x271A, 0xC7},  {0x271B, 0xC8},  {0x271C, 0xC9},
    {0x2724, 0xCA},  {0x2725, 0xCB},  {0x2722, 0xCC},  {0x2723, 0xCD},  {0x2619, 0xD0},  {0x2767, 0xD1},
    {0x2766, 0xD2},  {0x2765, 0xD3},  {0x2763, 0xD4},  {0x27A4, 0xD5},  {0x27A5, 0xD6},  {0x27A6, 0xD7},
    {0x27A7, 0xD8},  {0x27A8, 0xD9},  {0x27A9, 0xDA},  {0x27AA, 0xDB},  {0x27AB, 0xDC},  {0x2191, 0xDD},
    {0x2193, 0xDE},  {0x2190, 0xDF},  {0x2192, 0xE0},  {0x21D5, 0xE1},  {0x2195, 0xE2},  {0x2194, 0xE3},
    {0x21D4, 0xE4},  {0x21C4, 0xE5},  {0x21C5, 0xE6},  {0x2197, 0xE7},  {0x2196, 0xE8},  {0x2199, 0xE9},
    {0x2198, 0xEA},  {0x21B5, 0xEB},  {0x21B2, 0xEC},  {0x21D1, 0xED},  {0x21D3, 0xEE},  {0x21D0, 0xEF},
    {0x21D2, 0xF0},  {0x21BA, 0xF1},  {0x21BB, 0xF2},  {0x21B0, 0xF3},  {0x21B1, 0xF4},  {0x21B3, 0xF6},
    {0x21E6, 0xF7},  {0x21E8, 0xF8},  {0x21E7, 0xF9},  {0x21E9, 0xFA},  {0x2717, 0xFB},  {0x2573, 0xFB},
    {0x2713, 0xFC},  {0x2718, 0xFD},  {0x2612, 0xFD},  {0x2714, 0xFE},  {0x2611, 0xFE},  {0x229E, 0xFF},
    {0x2395, 0xFF},
};

// Built on the first call and only read afterwards. Initialisation of a local static is guarded by
// the language, so conversions in several threads can share the table.
const std::unordered_map<char32_t, unsigned char>& get_unicode_to_wingdings_map() {
    static const std::unordered_map<char32_t, unsigned char> map = [] {
        std::unordered_map<char32_t, unsigned char> m;
        // emplace keeps the first entry for a code point, so a second row with the same one would
        // have no effect.
        for (const auto& e : kWingdingsMap) m.emplace(e.code_point, e.byte);
        return m;
    }();
    return map;
}

std::string lower(const std::string& s) {
    std::string out = s;
    // The cast matters for bytes from 0x80 up: where char is signed they are negative, and
    // std::tolower is undefined for such values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Decides whether bullet text is translated through the table. The whole name has to match apart
// from letter case, with or without the space before the digit, and all variants share the one
// table.
bool is_wingdings_font(const std::string& name) {
    const std::string l = lower(name);
    return l == "wingdings" || l == "wingdings 2" || l == "wingdings 3" || l == "wingdings2" || l == "wingdings3";
}

// A wider group than the Wingdings test. It governs only the font hint, not the translation of
// text. Dingbats may appear anywhere in the name, so ZapfDingbats counts.
bool is_charset_symbol_font(const std::string& name) {
    const std::string l = lower(name);
    return is_wingdings_font(name) || l == "symbol" || l == "webdings" || l.find("dingbats") != std::string::npos;
}

// Creates the head of a list definition; the caller appends the levels to the node it returns. The
// two children come first because the schema places them ahead of every w:lvl.
pugi::xml_node append_abstract_num_shell(pugi::xml_node numbering, int abstractNumId) {
    pugi::xml_node a = numbering.append_child("w:abstractNum");
    a.append_attribute("w:abstractNumId") = abstractNumId;
    // The prefix w15 has to be bound on the root, as build_numbering_xml does before it calls this
    // function.
    a.append_attribute("w15:restartNumberingAfterBreak") = "0";
    a.append_child("w:multiLevelType").append_attribute("w:val") = "hybridMultilevel";
    a.append_child("w:tmpl").append_attribute("w:val") = "8604E5B8";
    return a;
}

// Writes the opening elements of a level in schema order and returns the node, so that the caller
// can put w:pPr and w:rPr behind them. It serves the preset and bullet kinds.
pugi::xml_node append_level(pugi::xml_node abstractNum, int ilvl, int start, const char* numFmt,
                            const std::string& lvlText) {
    pugi::xml_node lvl = abstractNum.append_child("w:lvl");
    lvl.append_attribute("w:ilvl") = ilvl;
    lvl.append_child("w:start").append_attribute("w:val") = start;
    lvl.append_child("w:numFmt").append_attribute("w:val") = numFmt;
    lvl.append_child("w:lvlText").append_attribute("w:val") = lvlText.c_str();
    lvl.append_child("w:lvlJc").append_attribute("w:val") = paragraph_jc(olvan::common::kAlignLeft);
    return lvl;
}

void append_default_level_layout(pugi::xml_node lvl) {
    pugi::xml_node pPr = lvl.append_child("w:pPr");
    pugi::xml_node ind = pPr.append_child("w:ind");
    // In twips: the text starts at 720, half an inch, and the hanging indent pulls the number back
    // by 360, so it begins a quarter of an inch from the margin.
    ind.append_attribute("w:left") = "720";
    ind.append_attribute("w:hanging") = "360";
    pPr.append_child("w:jc").append_attribute("w:val") = paragraph_jc(olvan::common::kAlignLeft);
    pugi::xml_node rPr = lvl.append_child("w:rPr");
    // append_bullet_level looks up this node and the w:color below by name in order to change
    // them, so both have to be created here.
    pugi::xml_node f = rPr.append_child("w:rFonts");
    f.append_attribute("w:ascii") = "Arial";
    f.append_attribute("w:hAnsi") = "Arial";
    f.append_attribute("w:hint") = "default";
    f.append_attribute("w:eastAsia") = "Arial";
    f.append_attribute("w:cs") = "Arial";
    rPr.append_child("w:color").append_attribute("w:val") = "000000";
    // In half-points, so 24 is 12 points.
    rPr.append_child("w:sz").append_attribute("w:val") = "24";
    rPr.append_child("w:szCs").append_attribute("w:val") = "24";
    rPr.append_child("w:w").append_attribute("w:val") = "100";
}

long twips_of(float points) { return quarnel::utils::points_to_twips(points); }

std::string level_color(const std::string& color) {
    std::string c = strip_hash(color);
    // A colour that is empty after stripping becomes black, since an empty w:val is not a valid
    // colour.
    return c.empty() ? "000000" : c;
}

}  // namespace

// Walks the UTF-8 text one character at a time and replaces those the table knows with a
// private-use character, 0xF000 plus the position in the font. Word addresses the glyphs of symbol
// fonts that way. Code point 0x2022 arrives as E2 80 A2, maps to 0x6C and leaves as EF 81 AC,
// which is 0xF06C.
std::string map_wingdings_lvl_text_if_needed(const std::string& text, const std::string& font,
                                             const std::string& font2) {
    // One matching font is enough. With any other pair the text comes back unchanged.
    if (!is_wingdings_font(font) && !is_wingdings_font(font2)) return text;
    const auto& map = get_unicode_to_wingdings_map();
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        // The lead byte gives the length of the sequence and the first bits of the code point. For
        // E2 the length is 3 and the first bits are 0x02.
        if (b < 0x80) {
            len = 1;
            cp = b;
        } else if (b >= 0xC0 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF7) {
            len = 4;
            cp = b & 0x07;
        }
        // A stray continuation byte, a lead byte from 0xF8 up, or a sequence cut off by the end of
        // the text is copied as a single byte. Moving on by one keeps the loop going and prevents
        // a read past the end.
        if (len == 0 || i + len > text.size()) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        // Each continuation byte adds six bits: after E2, byte 80 makes 0x80 and byte A2 makes
        // 0x2022.
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        auto it = map.find(cp);
        if (it != map.end()) {
            const unsigned char w = it->second;
            // The three bytes are the UTF-8 form of 0xF000 plus w. The first is fixed because w
            // fits in eight bits: its top two go into the second byte and its low six into the
            // third.
            out.push_back(static_cast<char>(0xEF));
            out.push_back(static_cast<char>(0x80 | (w >> 6)));
            out.push_back(static_cast<char>(0x80 | (w & 0x3F)));
        } else {
            // Characters outside the table keep their bytes. Its lowest code point is 0xA9, so
            // ASCII text such as the placeholder %1 passes through, and so does a private-use
            // character from an earlier mapping.
            out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

namespace {

// The one level of a preset definition: its number format and text by the preset's id.
void append_preset_levels(pugi::xml_node a, const NumberingDefinition& def) {
    static const std::pair<const char*, const char*> kPresets[] = {{"decimal", "%1."},     {"upperRoman", "%1."},
                                                                   {"lowerLetter", "%1."}, {"bullet", "\xE2\x80\xA2"},
                                                                   {"lowerRoman", "%1."},  {"upperLetter", "%1."}};
    // Ids wrap around the six rows: 1 gives upperRoman, 6 gives decimal and 7 gives upperRoman
    // again. The remainder of a negative id is zero or negative in C++, and the test below sends
    // it to row 0 instead of in front of the array.
    const int m = def.presetId % 6;
    const auto& preset = m > 0 ? kPresets[m] : kPresets[0];
    append_default_level_layout(append_level(a, 0, 1, preset.first, preset.second));
}

// The one bullet level: the bullet in its own font and colour.
void append_bullet_level(pugi::xml_node a, const NumberingDefinition& def) {
    // An empty bullet falls back to a round one, which is translated too if the font is a
    // Wingdings one. The font goes in twice because the function accepts a match on either name.
    const std::string text = map_wingdings_lvl_text_if_needed(def.bulletText.empty() ? "\xE2\x80\xA2" : def.bulletText,
                                                              def.bulletFont, def.bulletFont);
    pugi::xml_node lvl = append_level(a, 0, 1, "bullet", text);
    append_default_level_layout(lvl);
    pugi::xml_node rPr = lvl.child("w:rPr");
    pugi::xml_node f = rPr.child("w:rFonts");
    // Removes the Arial attributes that the default layout has just written, so no script range
    // keeps a font the bullet does not have. With no bullet font the node stays without
    // attributes, and the East Asian font is not used either.
    f.remove_attributes();
    if (!def.bulletFont.empty()) {
        const std::string font = StringUtils::str_to_u8str(def.bulletFont);
        // The bullet may count as ASCII or as high ANSI depending on its code point, so both
        // ranges get the same font.
        f.append_attribute("w:ascii") = font.c_str();
        f.append_attribute("w:hAnsi") = font.c_str();
        f.append_attribute("w:hint") = "default";
        if (!def.bulletEastAsiaFont.empty()) {
            f.append_attribute("w:eastAsia") = StringUtils::str_to_u8str(def.bulletEastAsiaFont).c_str();
        }
    }
    // Changes the colour in place; a second w:color beside the default one would be ambiguous.
    rPr.child("w:color").attribute("w:val").set_value(level_color(def.bulletColor).c_str());
}

// The levels of a custom definition, each from its own record.
void append_custom_levels(pugi::xml_node a, const NumberingDefinition& def) {
    // The position in the list becomes the level number, so the order of the records is the
    // nesting order, starting at 0 for the outermost level.
    for (std::size_t i = 0; i < def.levels.size(); ++i) {
        const auto& L = def.levels[i];
        pugi::xml_node lvl = a.append_child("w:lvl");
        lvl.append_attribute("w:ilvl") = static_cast<int>(i);
        lvl.append_child("w:start").append_attribute("w:val") = L.start;
        lvl.append_child("w:numFmt").append_attribute("w:val") =
            olvan::common::ListLevelStyle::NumFmtToString(L.numFmt).c_str();
        // Only bullet text is translated. The text of a numbered level is a pattern such as %1.
        // and is written as it stands, whatever its font.
        const std::string text = L.numFmt == olvan::common::kNumFmtBullet
                                     ? map_wingdings_lvl_text_if_needed(L.lvlText, L.asciiFont, L.hAnsiFont)
                                     : L.lvlText;
        lvl.append_child("w:lvlText").append_attribute("w:val") = text.c_str();
        lvl.append_child("w:lvlJc").append_attribute("w:val") = paragraph_jc(L.lvlJc);
        // A level without a tab position has its text follow the number directly. The same test
        // decides on the tab stop below, so a tab is requested exactly when there is a stop for
        // it.
        lvl.append_child("w:suff").append_attribute("w:val") = L.tabPosition > 0 ? "tab" : "nothing";
        pugi::xml_node pPr = lvl.append_child("w:pPr");
        if (L.tabPosition > 0) {
            pugi::xml_node tab = pPr.append_child("w:tabs").append_child("w:tab");
            tab.append_attribute("w:val") = "left";
            // Positions are held in points and written in twips, twenty to the point, so 36 gives
            // 720.
            tab.append_attribute("w:pos") = twips_of(L.tabPosition);
        }
        // NaN counts as set, as a comparison with 0 cannot rule it out.
        auto nonzero = [](float v) { return !(v == 0.0f); };
        // Prevents an empty w:ind when all three values are zero.
        if (nonzero(L.indentLeft) || nonzero(L.hanging) || nonzero(L.firstLine)) {
            pugi::xml_node ind = pPr.append_child("w:ind");
            // A left indent that is negative or NaN fails the comparison and is not written.
            if (L.indentLeft > 0) ind.append_attribute("w:left") = twips_of(L.indentLeft);
            // A hanging indent and a first-line indent exclude each other, so at most one is
            // written and hanging goes first. If hanging is NaN and firstLine is 18 points, the
            // second branch writes 360 twips.
            if (nonzero(L.hanging) && std::isfinite(L.hanging)) {
                ind.append_attribute("w:hanging") = twips_of(L.hanging);
            } else if (nonzero(L.firstLine) && std::isfinite(L.firstLine)) {
                ind.append_attribute("w:firstLine") = twips_of(L.firstLine);
            }
        }
        pPr.append_child("w:jc").append_attribute("w:val") = paragraph_jc(olvan::common::kAlignLeft);
        pugi::xml_node rPr = lvl.append_child("w:rPr");
        pugi::xml_node f = rPr.append_child("w:rFonts");
        if (!L.asciiFont.empty()) {
            f.append_attribute("w:ascii") = StringUtils::str_to_u8str(L.asciiFont).c_str();
            // The high ANSI range takes over the ASCII font when it has none of its own, so that
            // bullets and accented letters do not fall back to a default font.
            const std::string& hansi = L.hAnsiFont.empty() ? L.asciiFont : L.hAnsiFont;
            f.append_attribute("w:hAnsi") = StringUtils::str_to_u8str(hansi).c_str();
            // A symbol font in either slot forces the default hint. With an East Asian hint Word
            // could take the bullet from the East Asian font, where the symbol does not exist.
            const bool symbol = is_charset_symbol_font(L.asciiFont) || is_charset_symbol_font(L.hAnsiFont);
            // A hint outside the three values Word knows (an empty one among them) is left out.
            const std::string hint = symbol ? std::string("default") : L.hint;
            if (hint == "default" || hint == "eastAsia" || hint == "cs") f.append_attribute("w:hint") = hint.c_str();
        }
        if (!L.eastAsiaFont.empty()) {
            f.append_attribute("w:eastAsia") = StringUtils::str_to_u8str(L.eastAsiaFont).c_str();
        }
        if (!L.csFont.empty()) f.append_attribute("w:cs") = StringUtils::str_to_u8str(L.csFont).c_str();
        // With an inherited colour no element is written, and Word then colours the number like
        // the paragraph mark.
        if (!L.inheritColor) {
            rPr.append_child("w:color").append_attribute("w:val") = level_color(L.color).c_str();
        }
        if (L.fontSize > 0 && std::isfinite(L.fontSize)) {
            // The value goes into w:sz as it is and so counts half-points: 24 means 12 points. The
            // upper bound of 3276 is 1638 points, the largest size Word accepts, and it is applied
            // before the cast so that a huge float cannot overflow the int. Fractions are dropped.
            const int size = static_cast<int>(std::min(L.fontSize, 3276.0f));
            rPr.append_child("w:sz").append_attribute("w:val") = size;
            rPr.append_child("w:szCs").append_attribute("w:val") = size;
        }
        // Only flags that are on are written; for the others the number follows the formatting of
        // the paragraph mark.
        if (L.bold) rPr.append_child("w:b").append_attribute("w:val") = "1";
        if (L.italic) rPr.append_child("w:i").append_attribute("w:val") = "1";
        if (L.underline) rPr.append_child("w:u");
        if (L.strike) rPr.append_child("w:strike").append_attribute("w:val") = "true";
        if (L.characterSpacing != 0) rPr.append_child("w:spacing").append_attribute("w:val") = L.characterSpacing;
        // Both 0, taken as not set, and 100, the normal width, need no element.
        if (L.characterScale != 0 && L.characterScale != 100)
            rPr.append_child("w:w").append_attribute("w:val") = L.characterScale;
    }
}

}  // namespace

// Goes through the definitions twice, since the schema wants every w:abstractNum ahead of the
// first w:num. Writing the two together in one loop would mix them, and Word would not read the
// lists properly.
std::string build_numbering_xml(const Doc& doc) {
    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("w:numbering");
    declare(root, {"wpc",    "cx",     "cx1", "cx2",   "cx3",      "cx4",   "cx5",  "cx6", "cx7", "cx8", "mc",  "aink",
                   "am3d",   "o",      "oel", "r",     "m",        "v",     "wp14", "wp",  "w10", "w",   "w14", "w15",
                   "w16cex", "w16cid", "w16", "w16du", "w16sdtdh", "w16se", "wpg",  "wpi", "wne", "wps"});
    // Names nine of the prefixes declared above, w16du among them, which the document and settings
    // roots leave out.
    root.append_attribute("mc:Ignorable") = "w14 w15 w16se w16cid w16 w16cex w16sdtdh w16du wp14";
    const auto& defs = doc.numberingDomain.definitions;
    // First pass: the list definitions, each filled by the function for its kind. With no
    // definitions the part is just an empty root.
    for (const NumberingDefinition& def : defs) {
        pugi::xml_node a = append_abstract_num_shell(root, def.abstractNumId);
        switch (def.kind) {
            case NumberingDefinition::Preset:
                append_preset_levels(a, def);
                break;
            case NumberingDefinition::Bullet:
                append_bullet_level(a, def);
                break;
            case NumberingDefinition::Custom:
                append_custom_levels(a, def);
                break;
        }
    }
    // Second pass: the instances. Paragraphs refer to a list by its numId, and the instance leads
    // on to the definition through abstractNumId.
    for (const NumberingDefinition& def : defs) {
        pugi::xml_node num = root.append_child("w:num");
        num.append_attribute("w:numId") = def.numId;
        num.append_child("w:abstractNumId").append_attribute("w:val") = def.abstractNumId;
        // Preset and bullet levels start at 1, so only custom ones can need an override.
        if (def.kind == NumberingDefinition::Custom) {
            for (std::size_t i = 0; i < def.levels.size(); ++i) {
                // A second level that starts at 5 gets an override with w:ilvl 1 and
                // w:startOverride 5, repeating the value from its definition for this instance.
                // Levels that start at 1 are left as they are.
                if (def.levels[i].start == 1) continue;
                pugi::xml_node o = num.append_child("w:lvlOverride");
                o.append_attribute("w:ilvl") = static_cast<int>(i);
                o.append_child("w:startOverride").append_attribute("w:val") = def.levels[i].start;
            }
        }
    }
    return save_xml_with_declaration(xml);
}

// Font table -------------------------------------------------------------------------------------

namespace {

using FontSet = std::set<std::string>;

// Filters out names that are unset or empty, as a w:font without a name would be useless. The set
// sorts the names and drops duplicates, so the font table comes out in the same order every time.
void insert_font(FontSet& set, const std::optional<std::string>& name) {
    if (name && !name->empty()) set.insert(*name);
}

void collect_run_style_fonts(FontSet& set, const RunStyle& style) {
    insert_font(set, style.asciiFont);
    insert_font(set, style.eastAsiaFont);
    insert_font(set, style.hAnsiFont);
    insert_font(set, style.csFont);
}

// Declared ahead because the two collectors call each other: blocks hold inline nodes, while text
// frames, shapes and drawing groups hold blocks again. The depth of the recursion follows the
// nesting in the document.
void collect_blocks_fonts(FontSet& set, const BlockList& blocks);

// Picks the branch by kind and confirms it with a dynamic_cast; if the two disagree, the node adds
// no fonts. Every branch adds to the same set, so nothing has to be merged afterwards.
void collect_inline_fonts(FontSet& set, const InlineNode& node) {
    switch (node.kind()) {
        case kInlineText:
            if (auto* t = dynamic_cast<const Text*>(&node)) {
                collect_run_style_fonts(set, t->style);
                // Symbols name their own fonts, which need not appear in the style of the run
                // around them.
                for (const auto& sym : t->syms) {
                    if (!sym.font.empty()) set.insert(sym.font);
                }
            }
            break;
        case kInlineHyperlink:
            if (auto* h = dynamic_cast<const Hyperlink*>(&node)) {
                for (const auto& c : h->children) {
                    if (c) collect_inline_fonts(set, *c);
                }
            }
            break;
        case kInlineBookmark:
            if (auto* b = dynamic_cast<const Bookmark*>(&node)) {
                for (const auto& c : b->children) {
                    if (c) collect_inline_fonts(set, *c);
                }
            }
            break;
        case kInlinePageNumber:
            // The style is optional; a page number without one adds no font of its own.
            if (auto* p = dynamic_cast<const PageNumber*>(&node); p && p->style) {
                collect_run_style_fonts(set, *p->style);
            }
            break;
        case kInlineNumPages:
            if (auto* p = dynamic_cast<const NumPages*>(&node); p && p->style) {
                collect_run_style_fonts(set, *p->style);
            }
            break;
        case kInlineTextFrame:
            if (auto* f = dynamic_cast<const TextFrame*>(&node)) collect_blocks_fonts(set, f->blocks);
            break;
        case kInlineShape:
            if (auto* s = dynamic_cast<const Shape*>(&node)) collect_blocks_fonts(set, s->blocks);
            break;
        case kInlineDrawingGroup:
            if (auto* g = dynamic_cast<const DrawingGroup*>(&node)) {
                // Text occurs just in the text boxes of a group, so its other children are passed
                // over.
                for (const auto& child : g->properties.children) {
                    if (const auto* box = std::get_if<DrawingGroupTextBox>(&child)) {
                        collect_blocks_fonts(set, box->blocks);
                    }
                }
            }
            break;
        case kInlineMathFraction:
            if (auto* m = dynamic_cast<const MathFraction*>(&node)) collect_run_style_fonts(set, m->style);
            break;
        case kInlineSealedRun:  // its fonts are in the document's sealedRunFonts
            break;
        case kInlineSoftHyphen:
        case kInlineBreak:
        case kInlineTab:
        case kInlineBookmarkStart:
        case kInlineBookmarkEnd:
        case kInlineImage:
        case kInlineDrawingPathGroup:
        case kInlineVmlPathShape:
            break;  // no run of text
    }
}

// Used for the body, header, footer, table cells and all framed text alike. Null entries are
// skipped, so a list with gaps does no harm.
void collect_blocks_fonts(FontSet& set, const BlockList& blocks) {
    for (const auto& block : blocks) {
        if (!block) continue;
        switch (block->kind()) {
            case kBlockParagraph:
                if (auto* p = dynamic_cast<const Paragraph*>(block.get())) {
                    // The run style of a paragraph may name a font that none of its runs uses, so
                    // it is collected as well as the runs.
                    if (p->style.runStyle) collect_run_style_fonts(set, *p->style.runStyle);
                    for (const auto& n : p->inlines) {
                        if (n) collect_inline_fonts(set, *n);
                    }
                }
                break;
            case kBlockMenuParagraph:
                if (auto* m = dynamic_cast<const MenuParagraph*>(block.get())) {
                    if (m->style.runStyle) collect_run_style_fonts(set, *m->style.runStyle);
                    // The ordered title, if there is one, takes the place of the title runs; the
                    // fonts of the two are not mixed. The page number and tab styles below count
                    // in both cases.
                    if (!m->orderedTitle.empty()) {
                        for (const auto& n : m->orderedTitle) {
                            if (n) collect_inline_fonts(set, *n);
                        }
                    } else {
                        for (const auto& r : m->titleRuns) {
                            if (r) collect_run_style_fonts(set, r->style);
                        }
                    }
                    collect_run_style_fonts(set, m->pageRun.style);
                    collect_run_style_fonts(set, m->tabRunStyle);
                }
                break;
            case kBlockTable:
                if (auto* t = dynamic_cast<const Table*>(block.get())) {
                    for (const auto& row : t->rows) {
                        // A cell holds blocks of its own, so tables inside tables are covered by
                        // the recursion.
                        for (const auto& cell : row.cells) collect_blocks_fonts(set, cell.blocks);
                    }
                }
                break;
            case kBlockTableOfContentSDT:
            case kBlockSectionBreak:
                break;
        }
    }
}

// Makes the key for font lookups by keeping ASCII letters and digits, lowered: Times New Roman
// becomes timesnewroman. Other characters are dropped, so a name written wholly in another script
// gives an empty key.
std::string normalize_font_name(const std::string& name) {
    std::string key;
    for (unsigned char c : name) {
        // The test against 0x80 comes first so that bytes of multi-byte characters are left out
        // whatever the locale considers a letter.
        if (c < 0x80 && std::isalnum(c)) key.push_back(static_cast<char>(std::tolower(c)));
    }
    return key;
}

// Compares normalised names, so spaces, hyphens and letter case do not matter. The pointer leads
// into the list of the font database and is valid only as long as that list; it is null when no
// family matches.
const olvan::common::FontInfo* find_font_info(const std::string& name) {
    const std::string key = normalize_font_name(name);
    for (const auto& info : olvan::font::FontDataBase::get_font_info()) {
        if (info.normalized_family_name == key) return &info;
    }
    return nullptr;
}

// Returns the Windows character set number as two hex digits, the form w:charset takes. The
// symbolic flag is tested first, so a symbol font gets 02 whatever its language says.
const char* charset_of(const olvan::common::FontInfo& info) {
    if (info.symbolic) return "02";
    switch (info.language) {
        case olvan::common::kFontLanguageSimplifiedChinese:
            return "86";
        case olvan::common::kFontLanguageTraditionalChinese:
            return "88";
        case olvan::common::kFontLanguageKorean:
            return "81";
        case olvan::common::kFontLanguageJapanese:
            return "80";
        case olvan::common::kFontLanguageThai:
            return "DE";
        case olvan::common::kFontLanguageLatin:
        case olvan::common::kFontLanguageReserved5:
        case olvan::common::kFontLanguageSymbol:
            return "00";
    }
    // Reached for a language value that has no case above; it is treated like Latin.
    return "00";
}

// The tests run from the strongest sign to the weakest: a symbolic font is decorative even if its
// pitch is fixed, and a fixed-pitch font is modern whatever its serifs are.
const char* family_of(const olvan::common::FontInfo& info) {
    if (info.symbolic) return "decorative";
    if (info.fixed_pitch) return "modern";
    // The second PANOSE byte gives the serif style: 2 to 10 are kinds of serif and 11 to 15 are
    // sans serif. The values 0 and 1 say nothing about the shape and end up as auto.
    const int serif = info.panose[1];
    if (serif >= 11 && serif <= 15) return "swiss";
    if (serif >= 2 && serif <= 10) return "roman";
    return "auto";
}

std::string uint32_to_hex(uint32_t v) {
    // Eight digits and the closing zero. The format pads with zeros, so 0x1F becomes 0000001F, as
    // the w:sig attributes need a fixed width.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Writes a short entry without PANOSE or signature for a font the policy knows. The name is the
// one used in the document, while familyKey is the policy's key; the two differ when the name was
// localised.
void append_minimal_safe_font_metadata(pugi::xml_node font, const std::string& name, const std::string& familyKey) {
    using font::CuratedFontPolicy;
    const olvan::common::FontInfo* info = find_font_info(name);
    const auto mapped = CuratedFontPolicy::mapped_family(familyKey);
    // If the database lacks the font itself, the details of the family it is mapped to stand in
    // for it.
    if (info == nullptr && mapped) info = find_font_info(std::string(*mapped));
    const std::string utf8 = StringUtils::str_to_u8str(name);
    std::string alt = utf8;
    // The alternative name is chosen in steps: a localised name if the policy has one, else the
    // mapped family, else the font's own name. The mapped family is also used when the localised
    // name equals the original, as repeating that would tell a reader nothing.
    if (auto loc = CuratedFontPolicy::localized_alt_name(familyKey)) alt = std::string(*loc);
    if (alt == utf8 && mapped) alt = std::string(*mapped);
    font.append_child("w:altName").append_attribute("w:val") = alt.c_str();
    font.append_child("w:charset").append_attribute("w:val") = info ? charset_of(*info) : "00";
    font.append_child("w:family").append_attribute("w:val") = info ? family_of(*info) : "auto";
    // Either source is enough to call the font fixed, so a known monospaced family is marked
    // correctly even without a database entry.
    const bool fixed = CuratedFontPolicy::is_fixed_pitch_family(familyKey) || (info && info->fixed_pitch);
    font.append_child("w:pitch").append_attribute("w:val") = fixed ? "fixed" : "variable";
}

}  // namespace

// Collects the names of fonts from the whole document first and then writes one entry for each.
// The set has to be complete before the loop, because the entries are written in its sorted order.
std::string build_font_table_xml(const Doc& doc) {
    FontSet names;
    for (const auto& f : doc.fonts) {
        if (!f.empty()) names.insert(f);
    }
    collect_run_style_fonts(names, doc.defaultRunStyle);
    collect_blocks_fonts(names, doc.blocks);
    names.insert(doc.sealedRunFonts.begin(), doc.sealedRunFonts.end());
    // Bullets and numbers have fonts that no run of text mentions, so they are gathered from the
    // definitions themselves.
    for (const auto& def : doc.numberingDomain.definitions) {
        if (!def.bulletFont.empty()) names.insert(def.bulletFont);
        if (!def.bulletEastAsiaFont.empty()) names.insert(def.bulletEastAsiaFont);
        for (const auto& level : def.levels) {
            // Goes through pointers so that the four strings are not copied for each level.
            for (const std::string* f : {&level.asciiFont, &level.eastAsiaFont, &level.hAnsiFont, &level.csFont}) {
                if (!f->empty()) names.insert(*f);
            }
        }
    }
    if (doc.header) collect_blocks_fonts(names, doc.header->blocks);
    if (doc.footer) collect_blocks_fonts(names, doc.footer->blocks);

    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("w:fonts");
    root.append_attribute("xmlns:w") = uri::ns::w;
    for (const std::string& name : names) {
        pugi::xml_node font = root.append_child("w:font");
        const std::string utf8 = StringUtils::str_to_u8str(name);
        font.append_attribute("w:name") = utf8.c_str();
        // The kinds of entry are tried in turn: a family the policy lists as safe, a localised
        // name it recognises, a font in the database, and last a guess from the name. The first
        // that applies writes the entry and moves on to the next font.
        const std::string key = normalize_font_name(name);
        if (font::CuratedFontPolicy::is_word_safe_family(key)) {
            append_minimal_safe_font_metadata(font, name, key);
            continue;
        }
        // Looks up the full UTF-8 name, not the key, because normalising drops every non-ASCII
        // character. The family key that is found goes on in place of the one computed above.
        if (auto localized = font::CuratedFontPolicy::family_key_for_localized_name(utf8)) {
            append_minimal_safe_font_metadata(font, name, std::string(*localized));
            continue;
        }
        if (const olvan::common::FontInfo* info = find_font_info(name)) {
            // The PostScript name gives readers that list fonts under it a second way to find the
            // font.
            font.append_child("w:altName").append_attribute("w:val") = info->postscript_name.c_str();
            std::string panose;
            for (uint8_t b : info->panose) {
                // Two hex digits and the closing zero. PANOSE has ten bytes, so the value comes to
                // twenty digits.
                char buf[3];
                std::snprintf(buf, sizeof buf, "%02X", b);
                panose += buf;
            }
            font.append_child("w:panose1").append_attribute("w:val") = panose.c_str();
            font.append_child("w:charset").append_attribute("w:val") = charset_of(*info);
            font.append_child("w:family").append_attribute("w:val") = family_of(*info);
            font.append_child("w:pitch").append_attribute("w:val") = info->fixed_pitch ? "fixed" : "variable";
            pugi::xml_node sig = font.append_child("w:sig");
            // The signature states which Unicode ranges and code pages the font covers, which
            // helps Word choose a replacement if the font is not installed. pugixml copies names
            // and values, so the temporary strings may end with the statement.
            for (int i = 0; i < 4; ++i) {
                sig.append_attribute(("w:usb" + std::to_string(i)).c_str()) =
                    uint32_to_hex(info->unicode_ranges[i]).c_str();
            }
            sig.append_attribute("w:csb0") = uint32_to_hex(info->code_page_ranges[0]).c_str();
            sig.append_attribute("w:csb1") = uint32_to_hex(info->code_page_ranges[1]).c_str();
            if (!info->truetype) font.append_child("w:notTrueType");
            continue;
        }
        // Nothing is known about the font at this point, so the entry is guessed from words in its
        // name and has no alternative name, PANOSE or signature.
        std::string l = name;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Searches the lowered copy, so the words passed in have to be lower case.
        auto has = [&](const char* s) { return l.find(s) != std::string::npos; };
        const bool decorative = has("wingdings") || has("symbol");
        const bool roman = has("times") || has("serif");
        const bool swiss = has("arial") || has("calibri") || has("lucida") || has("gothic") || has("sans");
        // Signs of a symbol font outrank the rest: Segoe UI Symbol gives 02 and decorative. A name
        // such as Open Sans gives 00 and swiss, and one with none of the words gives 00 and auto.
        font.append_child("w:charset").append_attribute("w:val") = decorative ? "02" : "00";
        font.append_child("w:family").append_attribute("w:val") = decorative ? "decorative"
                                                                  : roman    ? "roman"
                                                                  : swiss    ? "swiss"
                                                                             : "auto";
        font.append_child("w:pitch").append_attribute("w:val") = "variable";
    }
    return save_xml_with_declaration(xml);
}

}  // namespace qeldocx::serialize::detail
