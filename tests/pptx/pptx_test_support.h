// Helpers of the PowerPoint tests: reading a written package back (parts, content types,
// relationships) and a small document with a picture written by the tests; LibreOffice and the
// poppler tools come from the shared reader helpers.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package_test_support.h"
#include "pdf/engine/engine.h"
#include "reader_support.h"

namespace pptx_test {

namespace fs = std::filesystem;

using qel_test::libreoffice_to_pdf;
using qel_test::page_sizes;
using qel_test::run;
using qel_test::word_bag;
using qel_test::word_f1;

// The parts of a package by name.
struct Package {
    std::map<std::string, std::string> parts;
    std::vector<std::string> order;

    explicit Package(const fs::path& path) {
        for (auto& e : qel_test::read_zip_entries(path)) {
            order.push_back(e.name);
            parts[e.name] = std::move(e.data);
        }
    }
    bool has(const std::string& name) const { return parts.count(name) != 0; }
    pugi::xml_document xml(const std::string& name) const {
        pugi::xml_document doc;
        const auto it = parts.find(name);
        if (it != parts.end()) {
            const auto r = doc.load_string(it->second.c_str());
            EXPECT_TRUE(r) << name << ": " << r.description();
        }
        return doc;
    }

    // Everything wrong with the package's structure: a part without a content type, an
    // internal relationship whose target part is missing, a name given twice.
    std::vector<std::string> problems() const {
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (const auto& name : order)
            if (!seen.insert(name).second) out.push_back("duplicate entry " + name);
        pugi::xml_document types = xml("[Content_Types].xml");
        std::map<std::string, std::string> defaults, overrides;
        for (pugi::xml_node n : types.child("Types").children("Default"))
            defaults[n.attribute("Extension").value()] = n.attribute("ContentType").value();
        for (pugi::xml_node n : types.child("Types").children("Override"))
            overrides[n.attribute("PartName").value()] = n.attribute("ContentType").value();
        for (const auto& [name, data] : parts) {
            if (name == "[Content_Types].xml") continue;
            const std::string ext = name.substr(name.rfind('.') + 1);
            if (!overrides.count("/" + name) && !defaults.count(ext)) out.push_back("no content type for " + name);
        }
        for (const auto& [part, type] : overrides)
            if (!has(part.substr(1))) out.push_back("content type for a missing part " + part);
        for (const auto& [name, data] : parts) {
            if (name.size() < 5 || name.substr(name.size() - 5) != ".rels") continue;
            // "a/_rels/b.xml.rels" describes "a/b.xml"; targets are relative to "a/".
            const std::string dir = name.substr(0, name.find("_rels/"));
            pugi::xml_document rels = xml(name);
            for (pugi::xml_node r : rels.child("Relationships").children("Relationship")) {
                if (std::string(r.attribute("TargetMode").value()) == "External") continue;
                const fs::path target = (fs::path(dir) / r.attribute("Target").value()).lexically_normal();
                if (!has(target.generic_string())) out.push_back(name + " -> missing " + target.generic_string());
            }
        }
        return out;
    }
};

inline bool have_libreoffice() { return qel_test::have_programs({"soffice", "pdfinfo", "pdftotext"}); }

inline std::string pdf_text(const char* font, int size, double x, double y, const std::string& text) {
    std::ostringstream s;
    s << "BT /" << font << " " << size << " Tf " << x << " " << y << " Td (" << text << ") Tj ET\n";
    return s.str();
}

// One Letter page with a heading, two lines of text, a colour picture and a caption; with
// `pages` above 1 the same page again, each page as large as the first.
inline bool write_picture_pdf(const std::string& path, int pages = 1, double width = 612, double height = 792) {
    namespace eng = quarnel::engine;
    eng::PdfBuilder b;
    const int regular = b.add_standard_font("Helvetica");
    const int bold = b.add_standard_font("Helvetica-Bold");
    const int w = 120, h = 80;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(w * h * 3));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &samples[static_cast<std::size_t>((y * w + x) * 3)];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>(((x / 15 + y / 15) % 2) * 220);
        }
    }
    const int image = b.add_image(w, h, 3, samples);
    const std::string resources = "<< /Font << /F1 " + std::to_string(regular) + " 0 R /F2 " + std::to_string(bold) +
                                  " 0 R >> /XObject << /Im1 " + std::to_string(image) + " 0 R >> >>";
    const double top = height - 72;
    for (int i = 0; i < pages; ++i) {
        eng::PdfBuilder::PageSpec page;
        page.width = width;
        page.height = height;
        page.content = pdf_text("F2", 18, 72, top, "Lighthouse inspection notes") +
                       pdf_text("F1", 11, 72, top - 30, "The keepers logged every lamp change and the weather") +
                       pdf_text("F1", 11, 72, top - 44, "on the northern cliffs during the autumn storms.") +
                       "q 240 0 0 160 72 " + std::to_string(top - 240) + " cm /Im1 Do Q\n" +
                       pdf_text("F1", 11, 72, top - 262, "Chart of the lamp hours by month.");
        page.resources = resources;
        b.add_page(page);
    }
    return b.write(path);
}

}  // namespace pptx_test
