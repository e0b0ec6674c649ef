// Work folders: where they are made, what removes them (their owner, the emergency clean-up, a
// later run after a killed one), and the package writer's use of them.

#include "utils/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "utils/atomic_file.h"
#include "utils/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using quarnel::utils::WorkFolder;
using quarnel::utils::ZipWriter;

class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel_work_folder_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
    }
    void TearDown() override {
        quarnel::utils::set_write_failure_hook(nullptr);
        fs::remove_all(base_);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(base_)) out.push_back(e.path().filename().string());
        return out;
    }
    fs::path base_;
};

// A pid that no process has: a child that has already been reaped.
pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(WorkFolderTest, PrivateNamedByItsOwnerAndRemovedWithItsContents) {
    std::string path;
    {
        WorkFolder work;
        ASSERT_TRUE(work.create(base_.string())) << work.last_error();
        path = work.path();
        EXPECT_EQ(fs::path(path).parent_path(), base_);
        const std::string prefix = "qelpdf-work-" + std::to_string(getpid()) + "-";
        EXPECT_EQ(fs::path(path).filename().string().rfind(prefix, 0), 0u) << path;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        fs::create_directories(fs::path(path) / "image" / "deep");
        std::ofstream(fs::path(path) / "image" / "deep" / "a.png") << "x";

        // Moved, the folder stays with the new owner only.
        WorkFolder moved = std::move(work);
        EXPECT_FALSE(work.exists());
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(names().empty());
}

TEST_F(WorkFolderTest, TemporaryFolderIsTmpdirWhenItNamesAFolder) {
    const char* old = getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    const std::pair<std::string, std::string> cases[] = {
        {base_.string(), base_.string()}, {(base_ / "missing").string(), "/tmp"}, {"", "/tmp"}};
    for (const auto& [value, expected] : cases) {
        setenv("TMPDIR", value.c_str(), 1);
        EXPECT_EQ(WorkFolder::temporary_folder(), expected) << value;
    }
    if (old != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// Folders of killed runs go; folders of live processes, other names and links stay.
TEST_F(WorkFolderTest, StaleFoldersOfDeadOwnersAreCleared) {
    const pid_t dead = dead_pid();
    const std::string stale = "qelpdf-work-" + std::to_string(dead) + "-AbC123";
    fs::create_directories(base_ / stale / "image");
    std::ofstream(base_ / stale / "image" / "page.png") << "x";
    const std::vector<std::string> kept = {
        "qelpdf-work-" + std::to_string(getpid()) + "-live01",  // this process
        "qelpdf-work-1-init01",                                 // a live process
        "qelpdf-work-" + std::to_string(dead),                  // no random part
        "qelpdf-work-x-123456",                                 // no pid
        "other-" + std::to_string(dead) + "-123456",
    };
    for (const auto& k : kept) fs::create_directories(base_ / k);
    const std::string link = "qelpdf-work-" + std::to_string(dead) + "-link01";
    fs::create_directory_symlink(base_ / kept[0], base_ / link);

    EXPECT_EQ(WorkFolder::clear_stale(base_.string()), 1);
    EXPECT_FALSE(fs::exists(base_ / stale));
    for (const auto& k : kept) EXPECT_TRUE(fs::exists(base_ / k)) << k;
    EXPECT_TRUE(fs::is_symlink(base_ / link));

    // A new work folder clears them on its own the first time it is made in a folder.
    fs::create_directories(base_ / stale);
    WorkFolder work;
    ASSERT_TRUE(work.create(base_.string()));
    EXPECT_FALSE(fs::exists(base_ / stale));
}

// What a host calls before it quits at once: every work folder and unfinished output file of the
// process goes, and their owners cope with that afterwards.
TEST_F(WorkFolderTest, RemoveTemporaryPathsTakesWorkFoldersAndUnfinishedOutputs) {
    WorkFolder work;
    ASSERT_TRUE(work.create(base_.string()));
    std::ofstream(fs::path(work.path()) / "entry") << "x";
    quarnel::utils::AtomicFile file;
    ASSERT_TRUE(file.open((base_ / "out.json").string()));
    ASSERT_TRUE(file.write("{}"));
    ZipWriter zip;
    ASSERT_TRUE(zip.open((base_ / "out.zip").string(), 6, ZipWriter::EntryBytes::kInTemporaryFiles));
    ASSERT_TRUE(zip.add_entry("a.txt", "some text"));
    const std::string entries = zip.temporary_folder();
    EXPECT_EQ(fs::path(entries).parent_path(), fs::path(WorkFolder::temporary_folder()));
    EXPECT_EQ(names().size(), 3u);  // the folder and two hidden files

    quarnel::utils::remove_temporary_paths();
    EXPECT_TRUE(names().empty()) << names().front();
    EXPECT_FALSE(fs::exists(entries));
    EXPECT_FALSE(file.commit());
    EXPECT_FALSE(zip.commit());
    EXPECT_TRUE(names().empty());

    // The process is about to end: a conversion still running makes no new temporary (a work
    // folder made after the removal would outlive the quit) and says why.
    WorkFolder late;
    EXPECT_FALSE(late.create(base_.string()));
    EXPECT_NE(late.last_error().find("removed"), std::string::npos) << late.last_error();
    quarnel::utils::AtomicFile late_file;
    EXPECT_FALSE(late_file.open((base_ / "late.json").string()));
    EXPECT_TRUE(names().empty()) << names().front();
    quarnel::utils::reopen_temporary_paths();
    EXPECT_TRUE(late.create(base_.string())) << late.last_error();
}

// A quit while another thread is removing a work folder: the folder already moved aside under its
// removal name goes with the quit, since the process may end before that thread is done.
TEST_F(WorkFolderTest, RemoveTemporaryPathsTakesAFolderAnotherThreadIsRemoving) {
    WorkFolder folder;
    ASSERT_TRUE(folder.create(base_.string())) << folder.last_error();
    const fs::path moved = folder.path() + "-gone";
    fs::create_directories(fs::path(folder.path()) / "image");
    std::ofstream(fs::path(folder.path()) / "image" / "1.png") << "x";
    fs::rename(folder.path(), moved);  // what a removal does first

    quarnel::utils::remove_temporary_paths();
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_TRUE(names().empty()) << names().front();
    quarnel::utils::reopen_temporary_paths();
}

// A quit while libzip writes the archive: its own work file beside the package (which it renames
// onto the package's temporary name at the end) goes too.
TEST_F(WorkFolderTest, RemoveTemporaryPathsTakesTheArchiveLibzipIsWriting) {
    ZipWriter zip;
    ASSERT_TRUE(zip.open((base_ / "big.zip").string(), 0));
    const std::string bytes(4 << 20, 'x');
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(zip.add_entry("e" + std::to_string(i), bytes));
    std::size_t seen_while_writing = 0;
    std::vector<std::string> left_after_removal;
    bool removed = false;
    zip.set_progress([&](double share) {
        if (removed || share <= 0.0 || share >= 1.0) return;
        seen_while_writing = names().size();
        quarnel::utils::remove_temporary_paths();
        left_after_removal = names();
        removed = true;
    });
    EXPECT_FALSE(zip.commit());
    ASSERT_TRUE(removed) << "no progress heard while the archive was written";
    EXPECT_EQ(seen_while_writing, 2u) << "the package's temporary file and libzip's work file";
    EXPECT_TRUE(left_after_removal.empty()) << left_after_removal.front();
    EXPECT_TRUE(names().empty());
    quarnel::utils::reopen_temporary_paths();
}

// An entry that cannot wait in a temporary file (a full temporary folder) waits in memory; the
// package is complete.
TEST_F(WorkFolderTest, ZipEntriesStayInMemoryWhenTheirFileCannotBeWritten) {
    quarnel::utils::set_write_failure_hook([](const std::string&) { return ENOSPC; });
    const fs::path target = base_ / "p.zip";
    ZipWriter zip;
    ASSERT_TRUE(zip.open(target.string(), 6, ZipWriter::EntryBytes::kInTemporaryFiles));
    const std::string big(100000, 'q');
    ASSERT_TRUE(zip.add_entry("page/page_1.png", big));
    ASSERT_TRUE(zip.add_entry("doc.json", "{}"));
    ASSERT_TRUE(zip.commit()) << zip.last_error();
    quarnel::utils::set_write_failure_hook(nullptr);
    EXPECT_GT(fs::file_size(target), 100u);
    EXPECT_EQ(names(), std::vector<std::string>{"p.zip"});
}

// A cancel while the archive is written, or just before it is moved into place, fails the commit
// and leaves nothing.
TEST_F(WorkFolderTest, CancelDuringCommitLeavesNothing) {
    const fs::path target = base_ / "p.zip";
    for (const int answer_true_from : {1, 2, 3}) {
        SCOPED_TRACE(answer_true_from);
        int asked = 0;
        ZipWriter zip;
        ASSERT_TRUE(zip.open(target.string(), 0, ZipWriter::EntryBytes::kInTemporaryFiles));
        const std::string big(4 << 20, 'z');
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(zip.add_entry("e" + std::to_string(i), big));
        zip.set_cancel([&] { return ++asked >= answer_true_from; });
        EXPECT_FALSE(zip.commit());
        EXPECT_TRUE(zip.cancelled());
        EXPECT_GE(asked, answer_true_from);
        EXPECT_TRUE(names().empty()) << names().front();
    }
    // Never cancelled: the progress runs to the end and the package is there.
    ZipWriter zip;
    ASSERT_TRUE(zip.open(target.string(), 0));
    ASSERT_TRUE(zip.add_entry("a", std::string(1 << 20, 'a')));
    double last = 0.0;
    zip.set_cancel([] { return false; });
    zip.set_progress([&](double share) { last = share; });
    ASSERT_TRUE(zip.commit());
    EXPECT_FALSE(zip.cancelled());
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(names(), std::vector<std::string>{"p.zip"});
}

}  // namespace
