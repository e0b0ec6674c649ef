#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "package_test_support.h"
#include "utils/zip_writer.h"

namespace fs = std::filesystem;
using quarnel::utils::ZipWriter;

namespace {

using Entry = qel_test::ZipEntry;

struct TempFolder : qel_test::TempFolder {
    TempFolder() : qel_test::TempFolder("qel_zip_") {}
};

std::vector<Entry> read_archive(const fs::path& path) { return qel_test::read_zip_entries(path); }

using qel_test::read_file;

}  // namespace

TEST(ZipWriter, WritesEntriesInOrderWithTheLevelClamped) {
    TempFolder dir;
    const std::string big(20000, 'a');
    for (const auto& [level, method] : std::vector<std::pair<int, zip_uint16_t>>{
             {-3, ZIP_CM_STORE}, {0, ZIP_CM_STORE}, {6, ZIP_CM_DEFLATE}, {12, ZIP_CM_DEFLATE}}) {
        SCOPED_TRACE(level);
        const fs::path target = dir.path / "out.zip";
        fs::remove(target);
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), level));
        ASSERT_TRUE(zip.add_entry("[Content_Types].xml", "<Types/>"));
        ASSERT_TRUE(zip.add_entry("word/empty.bin", nullptr, 0));
        const std::string borrowed = big;
        ASSERT_TRUE(zip.add_entry_unowned("word/big.txt", borrowed.data(), borrowed.size()));
        ASSERT_TRUE(zip.commit());
        EXPECT_FALSE(zip.is_open());

        const auto entries = read_archive(target);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].name, "[Content_Types].xml");
        EXPECT_EQ(entries[0].data, "<Types/>");
        EXPECT_EQ(entries[1].name, "word/empty.bin");
        EXPECT_EQ(entries[1].data, "");
        EXPECT_EQ(entries[2].name, "word/big.txt");
        EXPECT_EQ(entries[2].data, big);
        EXPECT_EQ(entries[2].method, method);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.zip"}) << "no temporary file is left";
    }
}

TEST(ZipWriter, AFailedOrAbandonedArchiveLeavesNothingAndKeepsTheOldFile) {
    TempFolder dir;
    const fs::path target = dir.path / "doc.docx";
    { std::ofstream(target) << "previous"; }

    {  // a duplicate entry fails the archive
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 6));
        ASSERT_TRUE(zip.add_entry("a.xml", "1"));
        EXPECT_FALSE(zip.add_entry("a.xml", "2"));
        EXPECT_FALSE(zip.is_open());
        EXPECT_FALSE(zip.last_error().empty());
        EXPECT_FALSE(zip.add_entry("b.xml", "3"));
        EXPECT_FALSE(zip.commit());
    }
    {  // an empty name
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 6));
        EXPECT_FALSE(zip.add_entry("", "x"));
        EXPECT_FALSE(zip.commit());
    }
    {  // nothing to write
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 6));
        EXPECT_FALSE(zip.commit());
    }
    {  // dropped by its owner before the commit (a cancelled write)
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 6));
        ASSERT_TRUE(zip.add_entry("a.xml", "1"));
    }
    {
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 6));
        ASSERT_TRUE(zip.add_entry("a.xml", "1"));
        zip.discard();
        EXPECT_FALSE(zip.commit());
    }
    EXPECT_EQ(read_file(target), "previous");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.docx"});

    // A successful write never replaces the old file: the archive takes the next free name.
    ZipWriter zip;
    ASSERT_TRUE(zip.open(target.string(), 6));
    ASSERT_TRUE(zip.add_entry("a.xml", "1"));
    ASSERT_TRUE(zip.commit());
    EXPECT_EQ(zip.path(), (dir.path / "doc(1).docx").string());
    ASSERT_EQ(read_archive(dir.path / "doc(1).docx").size(), 1u);
    EXPECT_EQ(read_file(target), "previous");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"doc(1).docx", "doc.docx"}));
}

TEST(ZipWriter, RefusesPathsItCannotWrite) {
    TempFolder dir;
    ZipWriter zip;
    EXPECT_FALSE(zip.open("", 6));
    EXPECT_FALSE(zip.open((dir.path / "missing" / "a.zip").string(), 6));
    EXPECT_FALSE(zip.open(dir.path.string(), 6)) << "a folder is no archive path";
    EXPECT_FALSE(zip.last_error().empty());
    EXPECT_FALSE(zip.add_entry("a.xml", "1"));
    EXPECT_TRUE(dir.names().empty());
}

// Entries kept in temporary files: the same archive as from memory, the private folder holds one
// file per copied entry while the archive is open, and every ending (commit, failed entry, failed
// commit, discard, destruction) removes it.
TEST(ZipWriter, EntriesInTemporaryFilesGiveTheSameArchiveAndLeaveNoFolder) {
    TempFolder dir;
    const std::string big(300000, 'b');
    const std::string text = "<Types/>";
    const auto fill = [&](ZipWriter& zip) {
        ASSERT_TRUE(zip.add_entry("page/page_1.png", big));
        ASSERT_TRUE(zip.add_entry("empty.bin", nullptr, 0));
        ASSERT_TRUE(zip.add_entry_unowned("borrowed.txt", text.data(), text.size()));
        ASSERT_TRUE(zip.add_entry("doc.json", "{}"));
    };
    for (const int level : {0, 6}) {
        SCOPED_TRACE(level);
        const fs::path memory = dir.path / "memory.zip";
        const fs::path files = dir.path / "files.zip";
        ZipWriter in_memory;
        ASSERT_TRUE(in_memory.open(memory.string(), level));
        fill(in_memory);
        EXPECT_TRUE(in_memory.temporary_folder().empty());
        ASSERT_TRUE(in_memory.commit());

        ZipWriter spilled;
        ASSERT_TRUE(spilled.open(files.string(), level, ZipWriter::EntryBytes::kInTemporaryFiles));
        fill(spilled);
        const fs::path folder = spilled.temporary_folder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.parent_path(), fs::path(quarnel::utils::WorkFolder::temporary_folder()));
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
            << "one file per copied entry with bytes";
        ASSERT_TRUE(spilled.commit());
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(spilled.temporary_folder().empty());

        const auto a = read_archive(memory);
        const auto b = read_archive(files);
        ASSERT_EQ(a.size(), 4u);
        ASSERT_EQ(b.size(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].name, a[i].name);
            EXPECT_EQ(b[i].data, a[i].data);
            EXPECT_EQ(b[i].method, a[i].method);
        }
        EXPECT_EQ(b[0].data, big);
        fs::remove(memory);
        fs::remove(files);
    }
    EXPECT_TRUE(dir.names().empty());

    const fs::path target = dir.path / "out.zip";
    const auto spilling = [&](ZipWriter& zip) {
        EXPECT_TRUE(zip.open(target.string(), 6, ZipWriter::EntryBytes::kInTemporaryFiles));
        EXPECT_TRUE(zip.add_entry("a.png", big));
        EXPECT_FALSE(zip.temporary_folder().empty());
    };
    {  // a failed entry
        ZipWriter zip;
        spilling(zip);
        EXPECT_FALSE(zip.add_entry("a.png", "again"));
        EXPECT_TRUE(zip.temporary_folder().empty());
    }
    {  // discarded
        ZipWriter zip;
        spilling(zip);
        zip.discard();
    }
    {  // dropped by its owner (a cancelled or failed conversion, an exception)
        ZipWriter zip;
        spilling(zip);
    }
    {  // a folder with a file took the archive's name meanwhile: the archive takes the next free
       // name and the folder stays as it was
        ZipWriter zip;
        spilling(zip);
        fs::create_directory(target);
        std::ofstream(target / "keep") << "x";
        EXPECT_TRUE(zip.commit());
        EXPECT_EQ(zip.path(), (dir.path / "out(1).zip").string());
        EXPECT_TRUE(zip.temporary_folder().empty());
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out(1).zip", "out.zip"}));
    EXPECT_TRUE(fs::is_regular_file(target / "keep"));
}
