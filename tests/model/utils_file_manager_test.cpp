/*
 * Runs FileManager against a real scratch directory and checks which output path it settles on,
 * which folders it makes and when its work folder goes away. The fixture gives a test a fresh
 * root_ with an out_ folder inside, and manager() supplies an object whose input stem is "a".
 * Calling set_output_directory then picks the final path from the options, the naming rule and
 * what already stands on disk, and afterwards the getters report the parent, stem and work folder
 * of that choice. Work folders lie outside root_, so they go when their manager is destroyed or
 * names its output again, not through TearDown. Expected values are exact strings, including the
 * "./" and "/" joins.
 */
#include "utils/file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/convert_options.h"
#include "model/result_type.h"
#include "utils/work_folder.h"

namespace {

namespace fs = std::filesystem;
using quarnel::utils::FileManager;
using quarnel::utils::OutputNaming;
using quarnel::utils::OutputNamingOptions;
using quarnel::utils::WorkFolder;

// The temporary stream closes at the end of the statement, so the one-byte file is on disk when
// the call returns. An existing file is truncated.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

class UtilsFileManagerTest : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so tests can count on out_ being
    // there.
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "utils_fm_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and root_
        // may only be set from templ after the call.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        out_ = root_ / "out";
        fs::create_directories(out_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(root_, ec);
    }

    // A manager for input "/in/a.pdf".
    static FileManager manager() {
        FileManager fm;
        // Nothing creates "/in/a.pdf", so tests using this rely on the path's text alone: it
        // supplies the stem "a" for fallback names.
        fm.set_input_file("/in/a.pdf");
        return fm;
    }

    // Without a name this gives the folder itself with no trailing slash, which is why some
    // expectations append "/a.docx" by hand.
    std::string out(const std::string& name = "") const {
        return name.empty() ? out_.string() : (out_ / name).string();
    }

    fs::path root_;
    fs::path out_;
};

TEST_F(UtilsFileManagerTest, InputFileName) {
    FileManager fm;
    fm.set_input_file("/data/in/report.final.pdf");
    // Just the last extension is cut, so a dot inside the stem survives.
    EXPECT_EQ(fm.get_file_name(), "report.final");
}

const OutputNaming kWord = OutputNaming::file(".docx");
const OutputNaming kWorkbook = OutputNaming::of(OutputNaming::Rule::kWorkbook);
const OutputNaming kMarkdown = OutputNaming::of(OutputNaming::Rule::kMarkdown);
const OutputNaming kPictures = OutputNaming::of(OutputNaming::Rule::kPagePictures);
const OutputNaming kJson = OutputNaming::of(OutputNaming::Rule::kJson);

TEST_F(UtilsFileManagerTest, SingleFileOutputByRule) {
    OutputNamingOptions json_zip;
    // With images included, the JSON rule expects a .zip package in place of a plain .json file.
    json_zip.include_images = true;
    OutputNamingOptions csv;
    // CSV output is expected with this flag and mode 2 together; the same flag with mode 1 gives
    // workbook folders in ExcelWorkbookFolders.
    csv.excel_flag_7 = true;
    csv.excel_mode = 2;
    const struct {
        OutputNaming naming;
        OutputNamingOptions options;
        const char* ext;
    } cases[] = {
        {kWord, {}, ".docx"},      {kWorkbook, {}, ".xlsx"},
        {kWorkbook, csv, ".csv"},  {OutputNaming::file(".pptx"), {}, ".pptx"},
        {kMarkdown, {}, ".md"},    {kJson, {}, ".json"},
        {kJson, json_zip, ".zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string wanted = out(std::string("report") + c.ext);
        {
            FileManager fm = manager();
            // A free name with the right extension is used as given.
            EXPECT_EQ(fm.set_output_directory(c.options, c.naming, wanted), wanted);
            EXPECT_EQ(fm.get_parent_directory(), out());
            EXPECT_EQ(fm.get_file_name(), "a");
            // Copied now because the second set_output_directory call below replaces the work
            // folder, and the old path is needed to see that it has gone.
            const fs::path temp = fm.get_temp_directory();
            // Work files stay out of the output folder: a work folder in the temporary folder.
            EXPECT_EQ(temp.parent_path(), fs::path(WorkFolder::temporary_folder()));
            // rfind with start position 0 can match at the front only, so this is a prefix test;
            // the process id is part of the folder name.
            EXPECT_EQ(temp.filename().string().rfind("qelpdf-work-" + std::to_string(::getpid()) + "-", 0), 0u) << temp;
            EXPECT_TRUE(fs::is_directory(temp));
            EXPECT_EQ(fm.get_image_directory(), (temp / "image").string());
            EXPECT_TRUE(fs::is_directory(fm.get_image_directory()));

            // A taken name is never overwritten: the input's stem is used, numbered when taken.
            touch(wanted);
            EXPECT_EQ(fm.set_output_directory(c.options, c.naming, wanted), out(std::string("a") + c.ext));
            EXPECT_FALSE(fs::exists(temp)) << "the earlier temporary folder is removed";
        }
        fs::remove(wanted);
    }
}

TEST_F(UtilsFileManagerTest, WordNamingRules) {
    FileManager fm = manager();
    // Existing file: stem, then stem(1) when that is taken too.
    touch(out_ / "report.docx");
    touch(out_ / "a.docx");
    // "report.docx" is taken, so its name is dropped for the stem "a"; "a.docx" is taken too,
    // which leads to "a(1).docx". The stem reported by get_file_name follows the numbering.
    EXPECT_EQ(fm.set_output_directory(OutputNamingOptions{}, kWord, out("report.docx")), out("a(1).docx"));
    EXPECT_EQ(fm.get_file_name(), "a(1)");

    FileManager fm2 = manager();
    // A directory as output path, and a path with another extension.
    EXPECT_EQ(fm2.set_output_directory(OutputNamingOptions{}, kWord, out()), out("a(1).docx"));
    EXPECT_EQ(fm2.get_parent_directory(), out());
    FileManager fm3 = manager();
    // The wrong extension discards the name "x" but keeps its directory.
    EXPECT_EQ(fm3.set_output_directory(OutputNamingOptions{}, kWord, out("x.txt")), out("a(1).docx"));
    // A directory whose name carries the extension is not taken as the output file.
    fs::create_directories(out_ / "dir.docx");
    FileManager fm4 = manager();
    // Numbering looks at the chosen directory alone: "dir.docx" is empty, so plain "a.docx" is
    // free there although out_ holds one.
    EXPECT_EQ(fm4.set_output_directory(OutputNamingOptions{}, kWord, out("dir.docx")), out("dir.docx") + "/a.docx");
}

TEST_F(UtilsFileManagerTest, RelativeOutputPaths) {
    const fs::path saved = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before TearDown
    // deletes out_ from under it.
    fs::current_path(out_);
    {
        FileManager fm = manager();
        EXPECT_EQ(fm.set_output_directory(OutputNamingOptions{}, kWord, "."), "./a.docx");
        FileManager fm2 = manager();
        // No directory part: the current directory, never the file-system root.
        touch("r.docx");
        // "r.docx" exists, so the stem is used in its parent, which is written as "." and not as
        // an empty string that would turn the result into "/a.docx".
        EXPECT_EQ(fm2.set_output_directory(OutputNamingOptions{}, kWord, "r.docx"), "./a.docx");
        EXPECT_EQ(fm2.get_parent_directory(), ".");
        EXPECT_TRUE(fs::is_directory(fm2.get_temp_directory()));
    }
    fs::current_path(saved);
}

TEST_F(UtilsFileManagerTest, ExcelWorkbookFolders) {
    OutputNamingOptions options;
    options.excel_flag_7 = true;
    options.excel_mode = 1;
    {
        // A new path in an existing directory becomes the folder.
        FileManager fm = manager();
        // "book" has no extension and does not exist yet, so it is read as a folder to make, with
        // the workbook named after the input inside it.
        EXPECT_EQ(fm.set_output_directory(options, kWorkbook, out("book")), out("book") + "/a.xlsx");
        EXPECT_TRUE(fs::is_directory(out_ / "book"));
        EXPECT_EQ(fm.get_parent_directory(), out("book"));
        EXPECT_TRUE(fs::is_directory(fm.get_temp_directory()));
    }
    {
        // An existing directory without a folder of its own: the workbook goes straight into it.
        FileManager fm = manager();
        EXPECT_EQ(fm.set_output_directory(options, kWorkbook, out()), out("a.xlsx"));
    }
    options.excel_flag_13 = true;
    {
        // A folder named after the input, numbered when a directory of that name exists.
        FileManager fm = manager();
        EXPECT_EQ(fm.set_output_directory(options, kWorkbook, out()), out("a") + "/a.xlsx");
        FileManager fm2 = manager();
        // The first call has already made the folder "a", so the second manager gets "a(1)".
        // Folders are made while naming, unlike output files, and the workbook inside keeps the
        // unnumbered stem.
        EXPECT_EQ(fm2.set_output_directory(options, kWorkbook, out()), out("a(1)") + "/a.xlsx");
    }
}

TEST_F(UtilsFileManagerTest, MarkdownNumbersAgainstZipPackages) {
    touch(out_ / "a.zip");
    FileManager fm = manager();
    // "a.md" itself is free, yet a package with the same stem counts as taken, so the number is
    // raised for both names together.
    EXPECT_EQ(fm.set_output_directory(OutputNamingOptions{}, kMarkdown, out()), out("a(1).md"));
    EXPECT_EQ(fm.get_file_name(), "a(1)");
}

TEST_F(UtilsFileManagerTest, ImageOutputOnePageAndSeveral) {
    OutputNamingOptions one;
    one.selected_page_count = 1;
    // The given name is kept when its extension suits image_type, with both .jpg and .jpeg
    // accepted in the cases for 0 and 1. Otherwise the input's stem gets the type's extension:
    // type 3 turns "p.jpg" into "a.png", and 42 ends up with .jpg.
    const struct {
        int image_type;
        const char* given;
        const char* expected;
    } cases[] = {
        {3, "p.png", "p.png"}, {3, "p.jpg", "a.png"},  {1, "p.jpeg", "p.jpeg"},
        {0, "p.jpg", "p.jpg"}, {42, "p.tga", "a.jpg"}, {2, "p.jp2", "p.jp2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        one.image_type = c.image_type;
        FileManager fm = manager();
        EXPECT_EQ(fm.set_output_directory(one, kPictures, out(c.given)), out(c.expected));
    }

    OutputNamingOptions several;
    several.selected_page_count = 3;
    FileManager fm = manager();
    // With three pages selected the path names a folder for the pictures, so the folder itself is
    // returned and no file name is added.
    EXPECT_EQ(fm.set_output_directory(several, kPictures, out("imgs")), out("imgs"));
    EXPECT_TRUE(fs::is_directory(out_ / "imgs"));
    EXPECT_EQ(fm.get_parent_directory(), out("imgs"));
    EXPECT_TRUE(fs::is_directory(fm.get_temp_directory()));
}

TEST_F(UtilsFileManagerTest, AsGivenRuleKeepsOutputPath) {
    FileManager fm = manager();
    // A default OutputNaming has no extension to compare with, so "x.bin" stays; the work folder
    // is still made.
    EXPECT_EQ(fm.set_output_directory(OutputNamingOptions{}, OutputNaming{}, out("x.bin")), out("x.bin"));
    EXPECT_TRUE(fs::is_directory(fm.get_temp_directory()));
}

TEST_F(UtilsFileManagerTest, TakesConversionOptionsRecord) {
    quarnel::base::ConvertOptions options;
    options.include_images = true;
    std::strcpy(options.page_ranges, "1");  // a text alone resolves nothing
    const OutputNamingOptions naming = OutputNamingOptions::from(options);
    // The count comes from the resolved selected_pages list, so the text "1" gives 0 here, while
    // the single resolved page {4} below gives 1.
    EXPECT_EQ(naming.selected_page_count, 0u);
    EXPECT_TRUE(naming.include_images);
    quarnel::base::InternalConvertOptions resolved(options);
    resolved.selected_pages = {4};
    EXPECT_EQ(OutputNamingOptions::from(resolved).selected_page_count, 1u);

    FileManager fm = manager();
    // The options record is passed directly here; its include_images must carry over, or "r.zip"
    // would not fit the JSON rule.
    EXPECT_EQ(fm.set_output_directory(options, kJson, out("r.zip")), out("r.zip"));
}

TEST_F(UtilsFileManagerTest, MissingOutputDirectoryFailsClearly) {
    // A name must be chosen in a directory that does not exist: a clear error, not a path that
    // names the directory.
    FileManager fm = manager();
    // "x.txt" does not fit the Word rule, so a free name has to be looked for inside "missing",
    // and that search throws.
    EXPECT_THROW(fm.set_output_directory(OutputNamingOptions{}, kWord, out("missing/x.txt")), fs::filesystem_error);
    std::string name = "a";
    EXPECT_THROW(FileManager::get_unique_filename(out("missing"), name, ".docx"), fs::filesystem_error);
    touch(out_ / "plain");
    EXPECT_THROW(FileManager::get_unique_filename(out("plain"), name, ".docx"), fs::filesystem_error);
    // name is an in-out argument, and a failed call must leave it as it was.
    EXPECT_EQ(name, "a");

    // A matching name in a missing directory is used, and its directory is made.
    FileManager fm2 = manager();
    EXPECT_EQ(fm2.set_output_directory(OutputNamingOptions{}, kWord, out("new/sub/r.docx")), out("new/sub/r.docx"));
    EXPECT_TRUE(fs::is_directory(out_ / "new" / "sub"));
}

TEST_F(UtilsFileManagerTest, UniqueFileNames) {
    std::string name = "a";
    EXPECT_EQ(FileManager::get_unique_filename(out(), name, ".docx"), out() + "/a.docx");
    EXPECT_EQ(name, "a");
    touch(out_ / "a.docx");
    fs::create_directories(out_ / "a(1).docx");                // an entry of any kind
    fs::create_symlink(out_ / "nowhere", out_ / "a(2).docx");  // a dangling link too
    // A number is skipped for a file, a directory or a link alike. A check that follows links
    // would report the dangling "a(2).docx" as absent and hand out its name.
    EXPECT_EQ(FileManager::get_unique_filename(out(), name, ".docx"), out() + "/a(3).docx");
    EXPECT_EQ(name, "a(3)");
}

TEST_F(UtilsFileManagerTest, UniqueDirectoryNames) {
    // Not an existing directory: unchanged.
    EXPECT_EQ(FileManager::get_unique_directoryname(out("a"), "a"), out("a"));
    fs::create_directories(out_ / "a");
    EXPECT_EQ(FileManager::get_unique_directoryname(out("a"), "a"), out() + "/a(1)");
    fs::create_directories(out_ / "a(1)");
    touch(out_ / "a(2)");  // a regular file does not block the name
    EXPECT_EQ(FileManager::get_unique_directoryname(out("a"), "a"), out() + "/a(2)");
    touch(out_ / "b");
    fs::create_directories(out_ / "c");
    // The second argument supplies the new name: "c" exists, so "b" is tried beside it, and the
    // regular file "b" does not block it.
    EXPECT_EQ(FileManager::get_unique_directoryname(out("c"), "b"), out() + "/b");
}

TEST_F(UtilsFileManagerTest, FileSystemHelpers) {
    // The decision rests on the last path component's extension, in either letter case. A bare
    // ".png" has no stem and does not count, nor does an image extension on a parent folder or
    // before another extension.
    const struct {
        const char* path;
        bool image;
    } images[] = {
        {"Photo.JPG", true},  {"scan.jpe", false}, {".png", false},  {"x.tif", true},      {"x.TIFF", true},
        {"x.webp", true},     {"x.jp2", true},     {"x.gif", true},  {"x.bmp", true},      {"x.jpeg", true},
        {"dir.png/x", false}, {"", false},         {"x.pdf", false}, {"x.png.pdf", false},
    };
    for (const auto& c : images) EXPECT_EQ(FileManager::is_image(c.path), c.image) << c.path;

    EXPECT_FALSE(FileManager::creat_directory(""));
    EXPECT_TRUE(FileManager::creat_directory(out("n1/n2")));
    // False also means that nothing new was made, so a caller cannot read it as proof that the
    // directory is absent.
    EXPECT_FALSE(FileManager::creat_directory(out("n1/n2")));
    EXPECT_TRUE(FileManager::is_directory(out("n1/n2")));
    EXPECT_FALSE(FileManager::is_file(out("n1/n2")));
    touch(out_ / "n1" / "n2" / "f");
    EXPECT_TRUE(FileManager::is_file(out("n1/n2/f")));
    EXPECT_FALSE(FileManager::is_directory(out("n1/n2/f")));
    EXPECT_FALSE(FileManager::is_file(out("none")));
}

TEST_F(UtilsFileManagerTest, TemporaryFolderIsPrivateAndOwned) {
    std::string first_temp;
    std::string second_temp;
    {
        FileManager a = manager();
        FileManager b = manager();
        a.set_output_directory(OutputNamingOptions{}, kWord, out());
        b.set_output_directory(OutputNamingOptions{}, kWord, out());
        // The paths are copied out so that they can still be checked once the managers are
        // destroyed.
        first_temp = a.get_temp_directory();
        second_temp = b.get_temp_directory();
        EXPECT_NE(first_temp, second_temp) << "each manager gets a folder of its own";
        for (const std::string& dir : {first_temp, a.get_image_directory()}) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.c_str(), &st), 0);
            // The mask drops the file type bits, leaving the permissions: full access for the
            // owner and none for group or others.
            EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
        }
        touch(fs::path(a.get_image_directory()) / "page1.png");
        // Moving hands the ownership over; the moved-from object removes nothing.
        FileManager c = std::move(a);
        { FileManager gone = std::move(b); }
        EXPECT_FALSE(fs::exists(second_temp));
        EXPECT_TRUE(fs::exists(first_temp));
    }
    EXPECT_FALSE(fs::exists(first_temp)) << "removed with the files writers left in it";

    // A manager that made no folder removes none, even after naming an input.
    FileManager idle;
    idle.set_input_file("/in/a.pdf");
    idle.remove_temp_directory();
    EXPECT_TRUE(fs::is_directory(out_));
}

TEST_F(UtilsFileManagerTest, RemovalDoesNotFollowSubstitutedLink) {
    const fs::path victim = root_ / "victim";
    fs::create_directories(victim);
    touch(victim / "keep.txt");
    fs::path temp;
    {
        FileManager fm = manager();
        fm.set_output_directory(OutputNamingOptions{}, kWord, out());
        temp = fm.get_temp_directory();
        fs::remove_all(temp);
        // The work folder's path now leads to victim, so the cleanup when fm ends must not reach
        // through the link and delete keep.txt.
        fs::create_directory_symlink(victim, temp);
    }
    EXPECT_TRUE(fs::exists(victim / "keep.txt"));
    // The substituted link sits in the shared temporary folder, not under root_: take it away.
    std::error_code ec;
    // fs::remove acts on the link itself and not on its target, and the error_code keeps a failure
    // from throwing.
    fs::remove(temp, ec);
}

}  // namespace
