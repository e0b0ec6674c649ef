// The Word font resolution of the document passes: every run gets an installed face or a plan
// from its own names; a run with neither ends the conversion with the font-resolution code.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/converter.h"
#include "conversion/library_manager.h"
#include "fonts/font_data_base.h"
#include "fonts/word_target_profile.h"
#include "formats/text/txt.h"
#include "formats/word/format/docx.h"
#include "model/convert_options.h"
#include "model/page.h"

using namespace olvan::common;
using quarnel::base::ConvertOptions;
using quarnel::base::InternalConvertOptions;
using quarnel::common::Converter;

namespace {

template <class Base>
class FontPassOf : public Base {
public:
    template <class... Args>
    explicit FontPassOf(Args&&... args) : Base(std::forward<Args>(args)...) {}

    // One page holding one paragraph of one run.
    void add_run(const std::u32string& text, const std::string& font_name, const std::string& identity) {
        Page page;
        page.page_index = static_cast<int32_t>(this->document.pages.size()) + 1;
        page.width = 612;
        page.height = 792;
        const Rect box{72, 72, 300, 86};
        PageObject block(kParagraph, box);
        auto object = std::make_unique<TextObject>();
        object->rect = box;
        TextLine line;
        line.bbox = box;
        TextSpan span;
        span.bbox = box;
        span.style.font_size = 12.0f;
        span.style.font_name = font_name;
        span.source_font_identity = identity;
        for (char32_t c : text) {
            Char ch;
            ch.unicode = static_cast<int32_t>(c);
            span.chars.push_back(ch);
            span.text += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("?");
        }
        line.spans.push_back(std::move(span));
        object->lines.push_back(std::move(line));
        block.content = std::move(object);
        page.objects.push_back(std::move(block));
        this->document.pages.push_back(std::move(page));
    }
    TextSpan& run(size_t page) {
        return static_cast<TextObject*>(this->document.pages[page].objects[0].content.get())->lines[0].spans[0];
    }
    bool resolve(bool final_pass) { return this->resolve_document_text_span_fonts(final_pass); }
    const FontInfo* fitting_face_of(const TextSpan& span) { return this->fitting_face(false, span); }
    int document_passes() { return this->run_document_passes(); }
};

// Plain text: no Word faces.
class TextFontPass : public FontPassOf<Converter> {
public:
    TextFontPass()
        : FontPassOf("in.pdf", "", "out.txt", quarnel::conversion::Txt::format_traits(),
                     InternalConvertOptions(ConvertOptions{})) {}
    int save_document() override { return 0; }
};

// Word: the format's own document passes.
class WordFontPass : public FontPassOf<quarnel::conversion::docx::Docx> {
public:
    WordFontPass() : FontPassOf("in.pdf", "", "out.docx", InternalConvertOptions(ConvertOptions{})) {}
};

}  // namespace

TEST(WordFontResolution, ARunWithoutFaceAndNameGivesTheFontResolutionCode) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    struct Case {
        const char* what;
        std::u32string text;
        const char* font_name;
        const char* identity;
        bool resolved;
    };
    // U+10FFFD is shown by no installed face.
    const Case cases[] = {
        {"a named run", U"Hello", "Helvetica", "", true},
        {"a named run no face shows", U"\U0010FFFD", "Helvetica", "", true},
        {"a font named only by its identity", U"\U0010FFFD", "", "pdf-font-object:7|name:Foo", true},
        {"no face and no name", U"\U0010FFFD", "", "", false},
        {"an unnamed font object and no face", U"\U0010FFFD", "", "pdf-font-object:7", false},
    };
    for (const Case& c : cases) {
        WordFontPass word;
        word.add_run(c.text, c.font_name, c.identity);
        EXPECT_TRUE(word.resolve(false)) << c.what << ": the preliminary pass never fails";
        EXPECT_EQ(word.resolve(true), c.resolved) << c.what;
        if (c.resolved) {
            EXPECT_TRUE(word.run(0).font_plan.finalized) << c.what;
            EXPECT_FALSE(word.run(0).style.font_name.empty()) << c.what;
        }
    }
    // Through the document passes the failure is the conversion's result.
    WordFontPass word;
    word.add_run(U"Hello", "Helvetica", "");
    word.add_run(U"\U0010FFFD", "", "");
    EXPECT_EQ(word.document_passes(), quarnel::base::kFontResolutionFailed);
    EXPECT_EQ(static_cast<int>(quarnel::base::kFontResolutionFailed), 60);
    // Other formats choose no Word faces and never fail here.
    TextFontPass text;
    text.add_run(U"\U0010FFFD", "", "");
    EXPECT_TRUE(text.resolve(true));
}

TEST(WordFittingFace, EveryRunIsFittedInTheFaceItsPlanNames) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    // Two installed faces with ids of their own.
    const std::vector<FontInfo>& catalogue = olvan::font::FontDataBase::get_font_info();
    std::vector<std::size_t> faces;
    for (std::size_t i = 0; i < catalogue.size() && faces.size() < 2; ++i) {
        const std::string id = font::physical_face_id(catalogue[i]);
        if (id.empty() || (!faces.empty() && id == font::physical_face_id(catalogue[faces[0]]))) continue;
        faces.push_back(i);
    }
    ASSERT_EQ(faces.size(), 2u) << "scripts/setup.sh installs more than one face";
    const std::string a = font::physical_face_id(catalogue[faces[0]]);
    const std::string b = font::physical_face_id(catalogue[faces[1]]);
    const std::string none = "9:/no/where|0";
    struct Step {
        const std::string* plan;
        const FontInfo* face;
    };
    // Runs of one face, then the other, then one whose face is not installed, and back.
    const Step steps[] = {{&a, &catalogue[faces[0]]}, {&a, &catalogue[faces[0]]}, {&b, &catalogue[faces[1]]},
                          {&a, &catalogue[faces[0]]}, {&none, nullptr},           {&none, nullptr},
                          {&b, &catalogue[faces[1]]}};
    TextFontPass text;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        TextSpan span;
        span.font_plan.face = *steps[k].plan;
        EXPECT_EQ(text.fitting_face_of(span), steps[k].face) << "run " << k;
    }
}

namespace {

// A run of `text` in Liberation Sans at `size`, its glyph boxes 0.5 em wide from `x`.
TextSpan liberation_run(const std::string& text, float size, float x) {
    TextSpan span;
    span.style.font_size = size;
    span.style.font_name = "Liberation Sans";
    for (char c : text) {
        Char ch;
        ch.unicode = static_cast<unsigned char>(c);
        ch.box = Rect{x, 100, x + size / 2, 100 + size};
        ch.origin = Point{x, 100 + 0.8f * size};
        x += size / 2;
        span.chars.push_back(ch);
    }
    span.text = text;
    span.char_count = static_cast<int32_t>(span.chars.size());
    span.bbox = union_char_boxes(span.chars);
    return span;
}

}  // namespace

TEST(WordLineWidth, ALineIsMeasuredInTheWordFontsOfItsRuns) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    WordFontPass word;
    // Liberation Sans keeps Arial's advances: H 722, e 556, l 222, o 556 thousandths of an em,
    // so "Hello" is 2.278 em.
    struct Case {
        const char* what;
        std::vector<TextSpan> spans;
        float width;
    };
    TextSpan tabbed = liberation_run("Hello", 12, 72);
    tabbed.tab_count = 1;
    TextSpan kept_blank = liberation_run(" ", 12, 100);
    kept_blank.chars[0].keep = true;
    kept_blank.chars[0].box.right = kept_blank.chars[0].box.left;
    const Case cases[] = {
        {"one run", {liberation_run("Hello", 12, 72)}, 27.336f},
        {"twice the size", {liberation_run("Hello", 24, 72)}, 54.672f},
        {"two runs", {liberation_run("Hello", 12, 72), liberation_run("Hello", 10, 110)}, 27.336f + 22.78f},
        {"a kept blank without width adds nothing", {liberation_run("Hello", 12, 72), kept_blank}, 27.336f},
        {"a run that starts at a tab", {liberation_run("Hello", 12, 72), tabbed}, 0.0f},
        {"no runs", {}, 0.0f},
    };
    for (const Case& c : cases) {
        TextLine line;
        line.spans = c.spans;
        EXPECT_NEAR(word.measure_docx_line_width(line), c.width, 0.3f) << c.what;
    }
}

// A glyph the Word face lacks is drawn from a fallback face: it is measured at its source
// advance, never at the width of the face's empty box, so a frame holding it is sized for it.
TEST(WordLineWidth, AGlyphTheFaceLacksTakesItsSourceAdvance) {
    quarnel::common::LibraryManager::Initialize(static_cast<const char*>(nullptr));
    WordFontPass word;
    // "H" then a snowman (U+2603, not in Liberation Sans) whose source glyph is 20 points wide.
    TextSpan span = liberation_run("Hx", 12, 72);
    span.chars[1].unicode = 0x2603;
    span.chars[1].box.right = span.chars[1].box.left + 20.0f;
    span.bbox = union_char_boxes(span.chars);
    struct Case {
        const char* what;
        int32_t scale;
        float source_size;
        float width;  // H is 0.722 em
    };
    const Case cases[] = {
        {"at the run's own size", 100, 0.0f, 8.664f + 20.0f},
        {"at the run's scale", 50, 0.0f, (8.664f + 20.0f) * 0.5f},
        {"set smaller than its source", 100, 24.0f, 8.664f + 10.0f},
    };
    for (const Case& c : cases) {
        TextSpan run = span;
        run.style.horizontal_scale = c.scale;
        run.source_font_size = c.source_size;
        EXPECT_NEAR(word.measure_docx_span_width(run), c.width, 0.3f) << c.what;
    }
    // A run of nothing but such glyphs.
    TextSpan alone = liberation_run("x", 12, 72);
    alone.chars[0].unicode = 0x2603;
    alone.chars[0].box.right = alone.chars[0].box.left + 20.0f;
    EXPECT_NEAR(word.measure_docx_span_width(alone), 20.0f, 0.3f);
}
