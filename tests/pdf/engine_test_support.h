#pragma once
// Helpers of the engine tests: a started engine, a private temporary folder, small PDFs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fixtures.h"
#include "pdf/engine/engine.h"
#include "reader_support.h"

namespace engine_test {

namespace eng = quarnel::engine;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(eng::start());
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    // One page with `content` and Helvetica as /F1 (plus extra resources entries).
    std::string one_page(const std::string& name, const std::string& content, const std::string& extra_resources = "",
                         double w = 612, double h = 792, int rotate = 0) {
        eng::PdfBuilder b;
        int font = b.add_standard_font("Helvetica");
        eng::PdfBuilder::PageSpec p;
        p.width = w;
        p.height = h;
        p.rotate = rotate;
        return write_page(b, name, content,
                          "<< /Font << /F1 " + std::to_string(font) + " 0 R >> " + extra_resources + " >>", p);
    }

    // Adds a page of `content` and `resources` (on `spec`'s size) to `b` and writes the file.
    std::string write_page(eng::PdfBuilder& b, const std::string& name, const std::string& content,
                           const std::string& resources, eng::PdfBuilder::PageSpec spec = {}) {
        spec.content = content;
        spec.resources = resources;
        b.add_page(spec);
        std::string path = file(name);
        EXPECT_TRUE(b.write(path));
        return path;
    }

    eng::Document open(const std::string& path, const std::string& pw = "") {
        eng::OpenResult r;
        eng::Document d = eng::Document::open(path, pw, &r);
        EXPECT_TRUE(r.ok()) << r.message;
        return d;
    }

    std::string dir_;
};

// The text of a text page, chars above U+007F as '?': the fixtures' text is ASCII.
inline std::string ascii_text(const eng::TextPage& page) {
    std::string out;
    for (const char32_t c : page.text()) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

inline std::string run(const std::string& cmd) {
    std::string out;
    qel_test::run_shell(cmd, &out);
    return out;
}

}  // namespace engine_test
