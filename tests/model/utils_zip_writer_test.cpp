/*
 * Exercises ZipWriter against real folders on disk, with libzip as the independent reader of what
 * it wrote. A writer goes through open, then the add calls, then commit, and the archive is read
 * back only after the commit. Tests of failure end that sequence early or break it, then compare
 * the folder listing and the old file's text to show what was left behind. Entry bytes reach the
 * writer as a copy, as a borrowed buffer or as a file path, and the last two must stay intact
 * until commit returns.
 */
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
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
    // Pairs a requested level with the method expected for the large entry. A level of -3 must
    // behave like 0 and store, and 12 must still deflate although zlib's levels end at 9.
    for (const auto& [level, method] : std::vector<std::pair<int, zip_uint16_t>>{
             {-3, ZIP_CM_STORE}, {0, ZIP_CM_STORE}, {6, ZIP_CM_DEFLATE}, {12, ZIP_CM_DEFLATE}}) {
        SCOPED_TRACE(level);
        const fs::path target = dir.path / "out.zip";
        // The previous round's archive has to go first: the writer never replaces an existing
        // file, so it would take the name out(1).zip and the checks below would read the old
        // archive.
        fs::remove(target);
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), level));
        ASSERT_TRUE(zip.add_entry("[Content_Types].xml", "<Types/>"));
        // A null pointer is accepted together with size 0 and gives an entry without bytes, not a
        // failure.
        ASSERT_TRUE(zip.add_entry("word/empty.bin", nullptr, 0));
        // A separate string that stays alive past commit(), since the unowned entry refers to the
        // caller's bytes instead of holding its own.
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
        // The repeated name does more than refuse one entry: it closes the writer, so the new name
        // b.xml and the commit below are refused as well.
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
        // No commit is called here, so the destructor at the end of the scope has to drop the
        // archive.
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
    // Checked once after all five writers, so a leftover from one of them would show up in the
    // listing.
    EXPECT_EQ(read_file(target), "previous");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.docx"});

    // A successful write never replaces the old file: the archive takes the next free name.
    ZipWriter zip;
    // Opening succeeds although doc.docx exists. The name actually used is known from path() after
    // the commit, with the number placed before the extension.
    ASSERT_TRUE(zip.open(target.string(), 6));
    ASSERT_TRUE(zip.add_entry("a.xml", "1"));
    ASSERT_TRUE(zip.commit());
    EXPECT_EQ(zip.path(), (dir.path / "doc(1).docx").string());
    ASSERT_EQ(read_archive(dir.path / "doc(1).docx").size(), 1u);
    EXPECT_EQ(read_file(target), "previous");
    // The numbered name is expected first because '(' (0x28) sorts before '.' (0x2E).
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"doc(1).docx", "doc.docx"}));
}

TEST(ZipWriter, RefusesPathsItCannotWrite) {
    TempFolder dir;
    // One writer takes all three refused paths in turn, so a failed open must leave it closed but
    // still usable for another open.
    ZipWriter zip;
    EXPECT_FALSE(zip.open("", 6));
    EXPECT_FALSE(zip.open((dir.path / "missing" / "a.zip").string(), 6));
    EXPECT_FALSE(zip.open(dir.path.string(), 6)) << "a folder is no archive path";
    EXPECT_FALSE(zip.last_error().empty());
    EXPECT_FALSE(zip.add_entry("a.xml", "1"));
    // Also shows that the absent parent folder was not created on the way to the refusal.
    EXPECT_TRUE(dir.names().empty());
}

// Entries kept in temporary files: the same archive as from memory, the private folder holds one
// file per copied entry while the archive is open, and every ending (commit, failed entry, failed
// commit, discard, destruction) removes it.
TEST(ZipWriter, EntriesInTemporaryFilesGiveTheSameArchiveAndLeaveNoFolder) {
    TempFolder dir;
    const std::string big(300000, 'b');
    const std::string text = "<Types/>";
    // The ASSERT macros return only from this lambda, which must therefore return void. The
    // borrowed text is declared outside the loop, so it outlives the commits of both writers.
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
        // Copied before the commit, because temporary_folder() is empty afterwards and the path is
        // still needed to check that the folder is gone.
        const fs::path folder = spilled.temporary_folder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.parent_path(), fs::path(quarnel::utils::WorkFolder::temporary_folder()));
        // Masked to the permission bits, the folder must be open to its owner alone (0700).
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        // Of the four entries from fill, page_1.png and doc.json are copied and have bytes. The
        // empty entry and the borrowed one need no file, which leaves 2.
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
        // Both names must be free again before the next level, otherwise the writers would move on
        // to numbered names.
        fs::remove(memory);
        fs::remove(files);
    }
    EXPECT_TRUE(dir.names().empty());

    const fs::path target = dir.path / "out.zip";
    // Leaves the writer open with one spilled entry, so that each block below can end it in its
    // own way. The first three blocks leave no archive, so out.zip is free for the next open.
    const auto spilling = [&](ZipWriter& zip) {
        EXPECT_TRUE(zip.open(target.string(), 6, ZipWriter::EntryBytes::kInTemporaryFiles));
        EXPECT_TRUE(zip.add_entry("a.png", big));
        EXPECT_FALSE(zip.temporary_folder().empty());
    };
    {  // a failed entry
        ZipWriter zip;
        spilling(zip);
        EXPECT_FALSE(zip.add_entry("a.png", "again"));
        // The folder goes at the moment of failure, while the writer still exists, not only in its
        // destructor.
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
        // The name was free at open and is taken only now, so the final name has to be settled at
        // the commit: out.zip becomes out(1).zip.
        fs::create_directory(target);
        std::ofstream(target / "keep") << "x";
        EXPECT_TRUE(zip.commit());
        EXPECT_EQ(zip.path(), (dir.path / "out(1).zip").string());
        EXPECT_TRUE(zip.temporary_folder().empty());
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out(1).zip", "out.zip"}));
    EXPECT_TRUE(fs::is_regular_file(target / "keep"));
}

namespace {

// Bytes that deflate well but not trivially: numbered XML-like lines.
std::string xml_lines(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // The tags repeat while the numbers change from line to line. For i = 40 the size is 40 %
        // 37 = 3 and the text is 40 * 7919 = 316760.
        out += "<w:r><w:rPr><w:sz w:val=\"" + std::to_string(i % 37) + "\"/></w:rPr><w:t>" + std::to_string(i * 7919) +
               "</w:t></w:r>\n";
    }
    return out;
}

// Bytes deflate cannot shrink (a linear congruential sequence).
std::string noise(std::size_t size) {
    std::string out(size, '\0');
    // A fixed start value gives the same bytes on every run.
    std::uint32_t x = 12345;
    for (char& c : out) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The top byte is taken because the
        // low bits of such a sequence repeat after short periods.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

struct CheckedEntry {
    std::string name;
    std::string data;
    zip_uint16_t method = 0;
    zip_uint64_t packed_size = 0;
    zip_uint32_t crc = 0;
    bool read_whole = false;  // read to its end with libzip's CRC check passing
};

// Every entry as a reader sees it, with libzip's consistency checks of the archive.
std::vector<CheckedEntry> read_checked(const fs::path& path) {
    std::vector<CheckedEntry> out;
    int err = 0;
    // An archive that fails the consistency check does not open, and the empty result then fails
    // the caller's comparison of entry counts.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (za == nullptr) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // The name is copied here because st.name belongs to the archive and ends with zip_close.
        CheckedEntry e{st.name, std::string(st.size, '\0'), st.comp_method, st.comp_size, st.crc};
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            const zip_int64_t n = st.size > 0 ? zip_fread(f, e.data.data(), st.size) : 0;
            char extra = 0;
            // The extra one-byte read has to reach the end of the entry, where libzip compares the
            // CRC. It returns 0 at a sound end and -1 on an error, so a mismatch leaves read_whole
            // false even when all bytes arrived.
            e.read_whole = n == static_cast<zip_int64_t>(st.size) && zip_fread(f, &extra, 1) == 0;
            zip_fclose(f);
        }
        out.push_back(std::move(e));
    }
    zip_close(za);
    return out;
}

}  // namespace

// The writer deflates entries itself: every way of adding one (copied, borrowed, kept in a
// temporary file, read from a file, small, spanning many pieces, not shrinking) gives a deflated
// entry that a reader inflates to the same bytes with the CRC of those bytes.
TEST(ZipWriter, EntriesDeflatedByTheWriterInflateToTheirBytes) {
    TempFolder dir;
    const std::string small = "<Types/>";
    const std::string lines = xml_lines(40000);  // well over one read piece of a file
    const std::string random = noise(300000);
    const fs::path lines_file = dir.path / "lines.xml";
    const fs::path small_file = dir.path / "small.xml";
    const fs::path random_file = dir.path / "random.bin";
    { std::ofstream(lines_file, std::ios::binary) << lines; }
    { std::ofstream(small_file, std::ios::binary) << small; }
    { std::ofstream(random_file, std::ios::binary) << random; }
    // Guards the input itself: a line has at least 56 characters, so 40000 lines give more than 2
    // million bytes, above the 1048576 required.
    ASSERT_GT(lines.size(), std::size_t{1} << 20);

    for (const auto keep : {ZipWriter::EntryBytes::kInMemory, ZipWriter::EntryBytes::kInTemporaryFiles}) {
        SCOPED_TRACE(keep == ZipWriter::EntryBytes::kInMemory ? "in memory" : "in temporary files");
        const fs::path target = dir.path / "out.zip";
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 6, keep));
        ASSERT_TRUE(zip.add_entry("copied.xml", lines));
        ASSERT_TRUE(zip.add_entry_unowned("borrowed.xml", lines.data(), lines.size()));
        ASSERT_TRUE(zip.add_entry("small.xml", small));
        ASSERT_TRUE(zip.add_entry("random.bin", random));
        ASSERT_TRUE(zip.add_entry_file("file/lines.xml", lines_file.string()));
        ASSERT_TRUE(zip.add_entry_file("file/small.xml", small_file.string()));
        ASSERT_TRUE(zip.add_entry_file("file/random.bin", random_file.string()));
        ASSERT_TRUE(zip.commit());

        // Holds pointers to the source strings, so the loop can tell by address which entries
        // carry the XML lines.
        const std::vector<std::pair<std::string, const std::string*>> expected{
            {"copied.xml", &lines},      {"borrowed.xml", &lines},   {"small.xml", &small},
            {"random.bin", &random},     {"file/lines.xml", &lines}, {"file/small.xml", &small},
            {"file/random.bin", &random}};
        const auto entries = read_checked(target);
        ASSERT_EQ(entries.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const CheckedEntry& e = entries[i];
            const std::string& bytes = *expected[i].second;
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.name, expected[i].first);
            EXPECT_TRUE(e.read_whole);
            EXPECT_EQ(e.data, bytes);
            // Holds for the noise too: bytes that do not shrink must still be written as deflated,
            // not stored.
            EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
            EXPECT_EQ(e.crc, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
            // The ratio is asked only of the three entries made from the lines, since the noise
            // cannot shrink and the small text is too short to.
            if (&bytes == &lines) {
                EXPECT_LT(e.packed_size, bytes.size() / 4);
            }
        }
        fs::remove(target);
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"lines.xml", "random.bin", "small.xml"}));
}

// A file entry whose file shrank or went before the archive is written fails the commit and
// leaves nothing; the earlier file at the target stays.
TEST(ZipWriter, AnEntryFileThatChangesBeforeTheCommitFailsIt) {
    TempFolder dir;
    const fs::path target = dir.path / "doc.docx";
    { std::ofstream(target) << "previous"; }
    const fs::path part = dir.path / "part.xml";
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "shortened");
        { std::ofstream(part, std::ios::binary) << xml_lines(2000); }
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 6));
        ASSERT_TRUE(zip.add_entry("a.xml", "1"));
        // The file is still whole here, so adding it succeeds. The change comes between this call
        // and the commit, which is where it must be noticed.
        ASSERT_TRUE(zip.add_entry_file("word/document.xml", part.string()));
        if (remove) {
            fs::remove(part);
        } else {
            // Truncates the file to 13 bytes. It can still be read, so the commit has to fail on
            // the changed length and not on a failed open.
            std::ofstream(part, std::ios::binary | std::ios::trunc) << "<w:document/>";
        }
        EXPECT_FALSE(zip.commit());
        EXPECT_FALSE(zip.last_error().empty());
        EXPECT_EQ(read_file(target), "previous");
    }
    // The last round has already removed the file, and fs::remove then just returns false without
    // throwing.
    fs::remove(part);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.docx"});
}
