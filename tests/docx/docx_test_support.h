// Helpers of the Word package tests: temporary folders, reading a written package back, running
// the real readers (python-docx, LibreOffice) and looking into part XML.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/quarnel_conversion.h"
#include "formats/word/format/word_tuning.h"
#include "formats/word/package/docx_model.h"
#include "formats/word/package/opc_package.h"
#include "formats/word/package/serializer.h"
#include "model/convert_options.h"
#include "package_test_support.h"
#include "reader_support.h"
#include "vision/vistrel_model.h"

namespace docx_test {

namespace fs = std::filesystem;

struct TempFolder : qel_test::TempFolder {
    TempFolder() : qel_test::TempFolder("qel_docx_") {}
};

// Path drawings written as DrawingML shapes for the scope, for tests that read that form.
struct DrawingMlPathDrawings {
    static quarnel::conversion::docx::WordTuning tuning() {
        quarnel::conversion::docx::WordTuning t = quarnel::conversion::docx::thread_word_tuning();
        t.vml_path_drawings = false;
        return t;
    }
    quarnel::conversion::docx::ScopedWordTuning scope{tuning()};
};

// The library's own layout model, loaded from a stand-in manifest written into `folder` as the
// command line loads a model folder, and unloaded again at the end of the scope.
struct StandInLayoutModel {
    explicit StandInLayoutModel(const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "vistrel_manifest.json")
            << R"({"format":"vistrel-standin","version":1,"provides":["layout"]})";
        loaded = quarnel::model::VistrelModel::get_instance().set_model_path(folder.string(), -1) == 0;
    }
    ~StandInLayoutModel() {
        auto& model = quarnel::model::VistrelModel::get_instance();
        model.release_model();
        (void)model.set_model_path("", -1);
    }
    StandInLayoutModel(const StandInLayoutModel&) = delete;
    StandInLayoutModel& operator=(const StandInLayoutModel&) = delete;
    bool loaded = false;
};

// Converts `source` to Word at `out` as the command line converts: its regions read by the
// library's own layout model (a stand-in folder under `scratch`); `layout_mode` 0 is page layout,
// 1 free layout. The test fails when the model does not load; returns the conversion's result.
inline int convert_with_layout_model(const fs::path& source, const fs::path& out, const fs::path& scratch,
                                     int layout_mode = 0) {
    quarnel::base::ConvertOptions o;
    o.page_layout_mode = layout_mode;
    const StandInLayoutModel model(scratch / "vistrel-model");
    o.enable_ai_layout = model.loaded;
    EXPECT_TRUE(model.loaded) << "the layout model did not load";
    return quarnel::conversion::QELPDFConversion::StartPDFToWord(source.c_str(), "", out.c_str(), o, nullptr);
}

// The entries of a zip archive in archive order.
inline std::vector<std::pair<std::string, std::string>> read_zip(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& e : qel_test::read_zip_entries(path)) out.emplace_back(std::move(e.name), std::move(e.data));
    return out;
}

// The text of one part of a package file on disk; empty when the package has no such part.
inline std::string zip_part(const fs::path& path, const std::string& part) {
    for (auto& [name, data] : read_zip(path)) {
        if (name == part) return data;
    }
    return {};
}

inline std::string part_text(const qeldocx::opc::Package& p, const std::string& name) {
    const int i = p.findPart(name);
    if (i < 0) return {};
    const auto& d = p.parts[static_cast<std::size_t>(i)].data;
    return std::string(d.begin(), d.end());
}

inline std::vector<std::string> part_names(const qeldocx::opc::Package& p) {
    std::vector<std::string> out;
    for (const auto& part : p.parts) out.push_back(part.name);
    return out;
}

// Parses XML text; the test fails when it is not well-formed.
struct Xml {
    pugi::xml_document doc;
    explicit Xml(const std::string& text) {
        const auto r = doc.load_string(text.c_str());
        EXPECT_TRUE(r) << r.description() << "\n" << text.substr(0, 400);
    }
    pugi::xml_node node(const char* xpath) const { return doc.select_node(xpath).node(); }
    std::size_t count(const char* xpath) const { return doc.select_nodes(xpath).size(); }
    std::string attr(const char* xpath) const { return doc.select_node(xpath).attribute().value(); }
};

using qel_test::run;

inline std::string system_python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

inline bool have_python_docx() { return run(system_python() + " -c 'import docx'") == 0; }

inline bool have_libreoffice() { return qel_test::have_programs({"soffice", "pdfinfo"}); }

// What python-docx reads: one line per body paragraph "P|text", per table "T|rows|cols|cell;cell",
// per section "S|header text|footer text".
inline std::string python_docx_dump(const fs::path& docx) {
    const char* script = R"PY(
import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    print("P|" + p.text)
for t in d.tables:
    cells = [c.text for r in t.rows for c in r.cells]
    print("T|%d|%d|%s" % (len(t.rows), len(t.columns), ";".join(cells)))
for s in d.sections:
    h = "/".join(p.text for p in s.header.paragraphs)
    f = "/".join(p.text for p in s.footer.paragraphs)
    print("S|%s|%s" % (h, f))
)PY";
    const fs::path py = docx.parent_path() / "dump.py";
    std::ofstream(py) << script;
    std::string out;
    const int rc = run(system_python() + " " + py.string() + " " + docx.string(), &out);
    EXPECT_EQ(rc, 0) << "python-docx could not open " << docx;
    return out;
}

// Converts packages with LibreOffice and returns the page count of each PDF (-1 on failure).
inline std::map<std::string, int> libreoffice_page_counts(const std::vector<fs::path>& files, const fs::path& folder) {
    qel_test::libreoffice_to_pdf(files, folder, 240);
    std::map<std::string, int> pages;
    for (const auto& f : files)
        pages[f.stem().string()] = qel_test::page_count(folder / "pdf" / (f.stem().string() + ".pdf"));
    return pages;
}

}  // namespace docx_test
