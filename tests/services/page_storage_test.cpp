// The page's storage in the data folder: what a page reads back, the order
// of one page's writes, and the file it leaves.
#include "lib/services/page_storage.h"
#include "service_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using qm::Json;

namespace {
// Arguments of one write: seq orders the writes of the same page, and entries maps each key to its
// new text, or to null to remove the key.
Json write_args(const std::string& page, std::uint64_t seq, Json entries) {
    return Json{{"page", page}, {"seq", seq}, {"entries", std::move(entries)}};
}
}  // namespace

TEST(PageStorageTest, ANewFolderHoldsNothingAndWritesAreReadBackByAnyPage) {
    qm::test::ServiceFixture f;
    auto first = f.call("read_page_storage");
    ASSERT_TRUE(first.ok) << first.error();
    // The id differs from folder to folder, so it is taken from the first answer and must then
    // come back unchanged in the later ones.
    const std::string folder = first.value.value("folder", "");
    EXPECT_EQ(first.value, (Json{{"entries", Json::object()}, {"found", false}, {"folder", folder}}));

    ASSERT_TRUE(f.call("write_page_storage", write_args("a", 1, {{"device_id", "HW-1"}, {"theme", "dark"}})).ok);
    // Page "b" starts at 1 as well, and its write still counts, because numbers are compared
    // within one page only. The null removes theme, which leaves device_id alone in the next
    // answer.
    ASSERT_TRUE(f.call("write_page_storage", write_args("b", 1, {{"theme", nullptr}})).ok);
    auto after = f.call("read_page_storage");
    EXPECT_EQ(after.value, (Json{{"entries", {{"device_id", "HW-1"}}}, {"found", true}, {"folder", folder}}));

    // The file is private, and a later start reads the same entries from it.
    struct stat st {};
    ASSERT_EQ(::stat((f.data / "page-storage.json").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second object on the same path has only the file to go by, so equal answers show that the
    // entries and the folder id reached the disk.
    qm::PageStorage reopened(f.data / "page-storage.json");
    EXPECT_EQ(reopened.load(), after.value);
}

TEST(PageStorageTest, AnOlderWriteOfOnePageNeverReplacesItsNewerOne) {
    qm::test::ServiceFixture f;
    // Page "a" wrote 1 then 2; the second arrives first. Page "b" writes after both.
    ASSERT_TRUE(f.call("write_page_storage", write_args("a", 2, {{"cart", "two"}, {"locale", "ur"}})).ok);
    // Order is judged key by key. Write 1 comes after write 2, so its cart "one" loses to "two",
    // but tab was not in write 2 and is still taken. Dropping the whole late write would lose tab.
    ASSERT_TRUE(f.call("write_page_storage", write_args("a", 1, {{"cart", "one"}, {"tab", "1"}})).ok);
    EXPECT_EQ(f.call("read_page_storage").value["entries"], (Json{{"cart", "two"}, {"locale", "ur"}, {"tab", "1"}}));
    // Number 1 is lower than the 2 that page "a" used for cart, yet it wins: between pages the
    // order of arrival decides.
    ASSERT_TRUE(f.call("write_page_storage", write_args("b", 1, {{"cart", "other page"}})).ok);
    EXPECT_EQ(f.call("read_page_storage").value["entries"]["cart"], "other page");
    // The same write sent again (at unload) changes nothing.
    ASSERT_TRUE(f.call("write_page_storage", write_args("a", 2, {{"locale", "ur"}})).ok);
    EXPECT_EQ(f.call("read_page_storage").value["entries"]["locale"], "ur");
}

TEST(PageStorageTest, RefusesValuesThatAreNotTextsAndKeepsWhatWasThere) {
    qm::test::ServiceFixture f;
    ASSERT_TRUE(f.call("write_page_storage", write_args("a", 1, {{"k", "v"}})).ok);
    // The third case pairs a valid text for j with a bad value for k. A write is taken whole or
    // not at all, so j must be missing from the entries read afterwards.
    for (const Json& bad : {Json{{"k", 5}}, Json{{"k", Json::array()}}, Json{{"j", "w"}, {"k", true}}}) {
        auto answer = f.call("write_page_storage", write_args("a", 2, bad));
        EXPECT_FALSE(answer.ok) << bad.dump();
    }
    EXPECT_EQ(f.call("read_page_storage").value["entries"], (Json{{"k", "v"}}));
}

TEST(PageStorageTest, AnUnreadableFileCountsAsAbsentAndIsReplacedOnTheNextWrite) {
    qm::test::ServiceFixture f;
    qm::test::write_file(f.data / "page-storage.json", "{ not json");
    EXPECT_EQ(f.call("read_page_storage").value["found"], false);
    ASSERT_TRUE(f.call("write_page_storage", write_args("a", 1, {{"k", "v"}})).ok);
    // Reading through a new object shows that the broken text on disk was replaced by a file that
    // parses, not just covered by entries held in memory.
    qm::PageStorage reopened(f.data / "page-storage.json");
    auto back = reopened.load();
    EXPECT_EQ(back["entries"], (Json{{"k", "v"}}));
    EXPECT_EQ(back["found"], true);
}

TEST(PageStorageTest, EachDataFolderAnswersItsOwnLastingId) {
    qm::test::ServiceFixture a;
    qm::test::ServiceFixture b;
    const std::string id_a = a.call("read_page_storage").value.value("folder", "");
    const std::string id_b = b.call("read_page_storage").value.value("folder", "");
    // The id is 32 lowercase hex digits, enough for 16 bytes.
    ASSERT_EQ(id_a.size(), 32u);
    EXPECT_EQ(id_a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(id_a, id_b);
    // Kept in the folder: a later start of the program answers the same id.
    qm::PageStorage reopened(a.data / "page-storage.json");
    EXPECT_EQ(reopened.load().value("folder", ""), id_a);
    struct stat st {};
    // The id has a file of its own beside the entries. No write command runs in this test, so
    // reading alone is enough to create it.
    ASSERT_EQ(::stat((a.data / "folder-id").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
