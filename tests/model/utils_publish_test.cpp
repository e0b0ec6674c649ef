// Publishing finished files without ever replacing an existing one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_text.h"
#include "package_test_support.h"
#include "utils/atomic_file.h"

namespace fs = std::filesystem;
using qel_test::read_file;
using quarnel::utils::AtomicFile;
using quarnel::utils::next_free_name_candidate;
using quarnel::utils::publish_no_replace;
using quarnel::utils::PublishNotes;

namespace {

struct TempFolder : qel_test::TempFolder {
    TempFolder() : qel_test::TempFolder("qel_publish_") {}
};

// A finished file beside `target`, as a writer leaves it before publishing.
std::string finished_file(const fs::path& target, const std::string& text) {
    std::string temp;
    std::string error;
    // The name of the new file comes back through `temp`, a failure text through `error`, and the
    // descriptor is negative on failure.
    const int fd = quarnel::utils::create_sibling_temp_file(target.string(), temp, error);
    EXPECT_GE(fd, 0) << error;
    // EXPECT_GE lets the function go on after a failure, and the ASSERT macros cannot be used in a
    // function that returns a value, so the descriptor is checked again before it is written to.
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    return temp;
}

}  // namespace

TEST(PublishNoReplace, NamesThatFollowATakenOne) {
    // A number in parentheses just before the last extension is raised by one, otherwise "(1)" is
    // inserted there. A leading zero, as in "(01)", letters, or parentheses with no name before
    // them do not count as such a number.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"d/a.txt", "d/a(1).txt"},     {"d/a(1).txt", "d/a(2).txt"},    {"d/a(9).txt", "d/a(10).txt"},
        {"d/noext", "d/noext(1)"},     {"d/a.b.zip", "d/a.b(1).zip"},   {"d/a(01).txt", "d/a(01)(1).txt"},
        {"d/(3).txt", "d/(3)(1).txt"}, {"d/a(x).txt", "d/a(x)(1).txt"}, {"image_1(2).png", "image_1(3).png"}};
    for (const auto& [path, next] : cases) EXPECT_EQ(next_free_name_candidate(path), next) << path;
}

TEST(PublishNoReplace, ATakenNameSendsTheFileToTheNextFreeOneAndTheNotesTellIt) {
    TempFolder dir;
    const fs::path wanted = dir.path / "a.txt";
    std::ofstream(wanted) << "first";
    std::ofstream(dir.path / "a(1).txt") << "second";
    // A folder occupies a name just as a file does, so with a.txt and a(1).txt also taken the
    // first free name is a(3).txt.
    fs::create_directory(dir.path / "a(2).txt");
    std::string error;
    std::string published;
    {
        // The notes must be alive while the file is published, since final_path can only tell the
        // new name within their scope.
        PublishNotes notes;
        published = publish_no_replace(finished_file(wanted, "new"), wanted.string(), error);
        EXPECT_EQ(PublishNotes::final_path(wanted.string()), published);
        // A path that was not published is returned unchanged.
        EXPECT_EQ(PublishNotes::final_path("other"), "other");
    }
    EXPECT_EQ(PublishNotes::final_path(wanted.string()), wanted.string()) << "the notes end with their scope";
    EXPECT_EQ(published, (dir.path / "a(3).txt").string()) << error;
    EXPECT_EQ(read_file(dir.path / "a(3).txt"), "new");
    EXPECT_EQ(read_file(wanted), "first");
    EXPECT_EQ(read_file(dir.path / "a(1).txt"), "second");
    // The expected names are in byte order, where '(' (0x28) comes before '.' (0x2E). An exact
    // list also shows that the finished file was moved and left no temporary name behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a(1).txt", "a(2).txt", "a(3).txt", "a.txt"}));

    // A dangling link is an entry too: never written through.
    fs::create_symlink(dir.path / "nowhere", dir.path / "link.txt");
    AtomicFile file;
    ASSERT_TRUE(file.open((dir.path / "link.txt").string()));
    ASSERT_TRUE(file.write("x"));
    ASSERT_TRUE(file.commit()) << file.last_error();
    // After the commit, path() gives the name really taken, not the one passed to open().
    EXPECT_EQ(file.path(), (dir.path / "link(1).txt").string());
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
}

TEST(PublishNoReplace, EightWritersOfOnePathAtOnceKeepEightFiles) {
    TempFolder dir;
    const std::string wanted = (dir.path / "out.txt").string();
    // The vector has its full size before any thread starts, so each thread can write to its own
    // element without a lock and no element moves.
    std::vector<std::string> published(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < published.size(); ++i) {
        // The index is captured by value because the loop changes it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            std::string error;
            quarnel::utils::write_file_atomically(wanted, "writer " + std::to_string(i), &error, &published[i]);
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> texts;
    // Eight different texts mean that no writer's content was overwritten. The distinct paths then
    // show that each writer was told its own name, and the folder count that nothing else remains.
    for (const auto& path : published) texts.insert(read_file(path));
    EXPECT_EQ(texts.size(), 8u);
    EXPECT_EQ(std::set<std::string>(published.begin(), published.end()).size(), 8u);
    EXPECT_EQ(dir.names().size(), 8u) << "no temporary file is left";
}
