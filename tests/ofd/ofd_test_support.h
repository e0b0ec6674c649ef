// Documents the OFD tests write for themselves, and an OFD package read back: its entries, its
// XML parts parsed, its ids and references, and its text objects placed on the page.
#pragma once

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package_test_support.h"
#include "pdf/engine/engine.h"

namespace ofd_test {

namespace eng = quarnel::engine;

// Builds small PDFs through the engine's builder and reads an OFD zip back into a Package for
// checking. The reader first unpacks the entries and parses their XML, then collects ids from the
// page list, the resource parts and the page contents, and only then looks at objects and their
// references, since a reference can be judged only against complete id sets. Problems are stored
// as strings rather than asserted, so a caller has to look at opened, parse_errors and broken_refs
// itself. A package without Doc_0/Document.xml comes back early with its ids, pages and texts
// empty.
inline std::string text_at(const char* font, int size, double x, double y, const std::string& text) {
    char head[96];
    std::snprintf(head, sizeof head, "BT /%s %d Tf %.2f %.2f Td (", font, size, x, y);
    // The text is joined outside the fixed buffer, so its length is free, but it enters the PDF
    // string unescaped: keep backslashes and unbalanced parentheses out of it.
    return head + text + ") Tj ET\n";
}

// One A4 page: two lines of Helvetica text, a line turned 90 degrees counter-clockwise (reading
// upwards from (300, 200)) and, with `picture`, a 160 x 120 pt picture at (72, 400).
inline bool write_text_and_rotated_pdf(const std::string& path, bool picture) {
    eng::PdfBuilder b;
    const int font = b.add_standard_font("Helvetica");
    eng::PdfBuilder::PageSpec p;
    p.width = 595;
    p.height = 842;
    p.content = text_at("F1", 14, 72, 770, "Quarterly report of the northern office") +
                text_at("F1", 11, 72, 740, "Revenue grew in every region during the quarter") +
                "BT /F1 14 Tf 0 1 -1 0 300 200 Tm (Rotated upward caption) Tj ET\n";
    // The dictionary stays open here so that the picture's XObject entry can be added; the last "
    // >>" is appended when the resources are stored.
    std::string res = "<< /Font << /F1 " + std::to_string(font) + " 0 R >>";
    if (picture) {
        std::vector<std::uint8_t> px(64 * 48 * 3);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                std::uint8_t* q = &px[(y * 64 + x) * 3];
                // With x up to 63 and y up to 47 the products reach 252 and 235, so neither
                // gradient wraps round in its byte.
                q[0] = static_cast<std::uint8_t>(x * 4);
                q[1] = static_cast<std::uint8_t>(y * 5);
                q[2] = 128;
            }
        }
        const int image = b.add_image(64, 48, 3, px);
        // PDF y runs upwards: the picture covers y 322 to 442, and 842 - 442 = 400 is its distance
        // from the top of the page.
        p.content += "q 160 0 0 120 72 322 cm /Im1 Do Q\n";
        res += " /XObject << /Im1 " + std::to_string(image) + " 0 R >>";
    }
    p.resources = res + " >>";
    b.add_page(p);
    return b.write(path);
}

// One Letter page holding `count` distinct small pictures in a grid (15 per row).
inline bool write_many_images_pdf(const std::string& path, int count) {
    eng::PdfBuilder b;
    eng::PdfBuilder::PageSpec p;
    std::string xobjects;
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> px(8 * 8 * 3);
        for (std::size_t k = 0; k < px.size(); k += 3) {
            px[k] = static_cast<std::uint8_t>(i * 37);
            // Green alone differs for 256 consecutive values of i, which keeps up to 256 pictures
            // distinct.
            px[k + 1] = static_cast<std::uint8_t>(255 - i);
            px[k + 2] = static_cast<std::uint8_t>((i * 11 + k) & 0xFF);
        }
        const int image = b.add_image(8, 8, 3, px);
        // Both i % 15 and i / 15 are integer steps: picture 16 is in column 1 of row 1, at x = 72
        // and y = 700. Row 18 is the last above the bottom edge (y = 20), so 285 pictures fit.
        const double x = 36 + (i % 15) * 36, y = 740 - (i / 15) * 40;
        char cm[96];
        std::snprintf(cm, sizeof cm, "q 30 0 0 30 %.1f %.1f cm /I%d Do Q\n", x, y, i);
        p.content += cm;
        xobjects += " /I" + std::to_string(i) + " " + std::to_string(image) + " 0 R";
    }
    p.resources = "<< /XObject <<" + xobjects + " >> >>";
    b.add_page(p);
    return b.write(path);
}

// ---------------------------------------------------------------------------------------------

struct Box {
    // A corner and a size, not two corners.
    double x = 0, y = 0, w = 0, h = 0;
};

// Reading stops at the first token that is not a number and leaves the rest at 0. pugixml gives ""
// for a missing attribute, which therefore becomes a box of zeros.
inline Box parse_box(const char* text) {
    Box b;
    std::istringstream in(text);
    in >> b.x >> b.y >> b.w >> b.h;
    return b;
}

// Stops at the first token that is not a number: "1 2 x 4" gives {1, 2}, and an empty string gives
// an empty list.
inline std::vector<double> parse_numbers(const char* text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (double v; in >> v;) out.push_back(v);
    return out;
}

struct TextItem {
    // Zero-based index into Package::page_files.
    int page = 0;
    Box boundary;
    std::vector<double> ctm;  // empty when none
    double size = 0;
    std::string text;     // the text codes joined by "\n"
    double x = 0, y = 0;  // first text code
    int draw_param = 0;
};

// An OFD package read back.
struct Package {
    bool opened = false;
    std::vector<qel_test::ZipEntry> entries;
    std::map<std::string, std::string> files;
    // pugixml documents cannot be copied, so neither can a Package. Node handles taken from it are
    // good only while it lives.
    std::map<std::string, pugi::xml_document> xml;
    std::vector<std::string> parse_errors;
    std::vector<std::string> page_files;  // Content.xml of each page, in Document.xml order
    // A page whose content part is missing adds no box, so indexes agree with page_files only when
    // every page was found.
    std::vector<Box> page_boxes;          // PhysicalBox of each page
    // A multiset, because a plain set would swallow the repeats that duplicate_ids looks for.
    std::multiset<long long> declared_ids;
    std::set<long long> fonts, draw_params, media;
    std::vector<std::string> broken_refs;
    std::vector<TextItem> texts;
    long long max_unit_id = 0;

    std::vector<long long> duplicate_ids() const {
        std::vector<long long> out;
        // upper_bound jumps over all copies of an id, so each repeated one is reported once: {1,
        // 2, 2, 3} gives {2}.
        for (auto it = declared_ids.begin(); it != declared_ids.end(); it = declared_ids.upper_bound(*it)) {
            if (declared_ids.count(*it) > 1) out.push_back(*it);
        }
        return out;
    }
};

// Walks all descendants but not the node itself. Package::files must already be filled, because
// media files are looked up there.
inline void declare_ids(pugi::xml_node node, Package& p) {
    for (pugi::xml_node n : node.children()) {
        if (pugi::xml_attribute id = n.attribute("ID")) {
            p.declared_ids.insert(id.as_llong());
            const std::string name = n.name();
            if (name == "ofd:Font") p.fonts.insert(id.as_llong());
            if (name == "ofd:DrawParam") p.draw_params.insert(id.as_llong());
            if (name == "ofd:MultiMedia") {
                p.media.insert(id.as_llong());
                const std::string file = std::string("Doc_0/Res/") + n.child_value("ofd:MediaFile");
                if (!p.files.count(file)) p.broken_refs.push_back("media file " + file);
            }
        }
        // Outside the test for an ID, so that elements without one are still searched for children
        // that have one.
        declare_ids(n, p);
    }
}

inline Package read_package(const std::filesystem::path& path) {
    Package p;
    p.entries = qel_test::read_zip_entries(path);
    p.opened = !p.entries.empty();
    for (const auto& e : p.entries) p.files[e.name] = e.data;
    for (const auto& e : p.entries) {
        // The length is tested first; on a shorter name the offset would wrap round and substr
        // would throw.
        if (e.name.size() < 4 || e.name.substr(e.name.size() - 4) != ".xml") continue;
        // The index operator adds the document even if parsing fails, so a later count on xml
        // proves that the part exists, not that it parsed.
        pugi::xml_parse_result r = p.xml[e.name].load_buffer(e.data.data(), e.data.size());
        if (!r || !p.xml[e.name].document_element()) p.parse_errors.push_back(e.name + ": " + r.description());
    }
    if (!p.xml.count("Doc_0/Document.xml")) return p;
    pugi::xml_node doc = p.xml["Doc_0/Document.xml"].child("ofd:Document");
    p.max_unit_id = doc.child("ofd:CommonData").child("ofd:MaxUnitID").text().as_llong();
    for (pugi::xml_node page : doc.child("ofd:Pages").children("ofd:Page")) {
        p.declared_ids.insert(page.attribute("ID").as_llong());
        p.page_files.push_back(std::string("Doc_0/") + page.attribute("BaseLoc").value());
    }
    for (const char* res : {"Doc_0/DocumentRes.xml", "Doc_0/PublicRes.xml"}) {
        if (p.xml.count(res)) declare_ids(p.xml[res], p);
    }
    for (std::size_t i = 0; i < p.page_files.size(); ++i) {
        if (!p.xml.count(p.page_files[i])) {
            p.broken_refs.push_back("page " + p.page_files[i]);
            continue;
        }
        pugi::xml_node page = p.xml[p.page_files[i]].child("ofd:Page");
        p.page_boxes.push_back(parse_box(page.child("ofd:Area").child_value("ofd:PhysicalBox")));
        if (pugi::xml_node res = page.child("ofd:PageRes")) {
            // The page resource is located relative to the folder of the page's own content part,
            // unlike BaseLoc, which is taken from Doc_0.
            const std::string file =
                std::filesystem::path(p.page_files[i]).parent_path().string() + "/" + res.child_value();
            if (!p.xml.count(file)) p.broken_refs.push_back("page resource " + file);
        }
        declare_ids(page, p);
    }
    // A second pass, run when the ids of all pages and resources are known.
    for (std::size_t i = 0; i < p.page_files.size(); ++i) {
        if (!p.xml.count(p.page_files[i])) continue;
        // Only the direct children of the first block in the first layer are looked at.
        pugi::xml_node block =
            p.xml[p.page_files[i]].child("ofd:Page").child("ofd:Content").child("ofd:Layer").child("ofd:PageBlock");
        for (pugi::xml_node o : block.children()) {
            const std::string name = o.name();
            // An absent DrawParam is accepted; one that is given must name a declared id.
            if (o.attribute("DrawParam") && !p.draw_params.count(o.attribute("DrawParam").as_llong())) {
                p.broken_refs.push_back(name + " DrawParam " + o.attribute("DrawParam").value());
            }
            if (name == "ofd:TextObject") {
                if (!p.fonts.count(o.attribute("Font").as_llong())) {
                    p.broken_refs.push_back("Font " + std::string(o.attribute("Font").value()));
                }
                TextItem t;
                t.page = static_cast<int>(i);
                t.boundary = parse_box(o.attribute("Boundary").value());
                t.ctm = parse_numbers(o.attribute("CTM").value());
                t.size = o.attribute("Size").as_double();
                t.draw_param = o.attribute("DrawParam").as_int();
                bool first = true;
                for (pugi::xml_node code : o.children("ofd:TextCode")) {
                    if (first) {
                        t.x = code.attribute("X").as_double();
                        t.y = code.attribute("Y").as_double();
                    } else {
                        // The break goes between codes, so "a" followed by an empty code gives
                        // "a\n", and a single empty code gives "".
                        t.text += "\n";
                    }
                    first = false;
                    t.text += code.child_value();
                }
                p.texts.push_back(t);
            } else if (name == "ofd:ImageObject") {
                if (!p.media.count(o.attribute("ResourceID").as_llong())) {
                    p.broken_refs.push_back("ResourceID " + std::string(o.attribute("ResourceID").value()));
                }
            }
        }
    }
    return p;
}

}  // namespace ofd_test
