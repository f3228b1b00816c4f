/*
 * Runs the write, read and delete media commands through a ServiceFixture and checks both the
 * answers and the files left under the media folder of its data folder. A write takes base64 text
 * and a bare file name and answers a full path, which the later read and delete calls take as
 * their argument. Refusals are told apart by their text: a bad name, a path outside the folder, or
 * a prefix naming the failed step.
 */
#include "lib/services/base64.h"
#include "lib/services/media.h"
#include "service_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using qm::Json;
using ::testing::StartsWith;

TEST(MediaCommandsTest, WriteReadDeleteRoundTrip) {
    qm::test::ServiceFixture f;
    const fs::path media = f.data / "media";
    // The lone byte 0x89 is not valid UTF-8, so the round trip only holds if the content is
    // handled as raw bytes. The hex escape ends before P, which is no hex digit.
    const std::string b64 = qm::base64_encode("\x89PNG some picture bytes");
    auto w = f.call("write_media_file", {{"dataB64", b64}, {"filename", "0b6f.png"}});
    ASSERT_TRUE(w.ok) << w.error();
    EXPECT_EQ(w.value, (media / "0b6f.png").string());
    EXPECT_EQ(f.call("read_media_file", {{"path", w.value}}).value, b64);

    // Writing the same name again replaces the whole content.
    f.call("write_media_file", {{"dataB64", "eA=="}, {"filename", "0b6f.png"}});
    // In base64 e is 30 and A is 0, so the first byte is 30 * 4 + 0 = 120, the letter x. The
    // earlier content was longer, so a tail left behind by the second write would show here.
    EXPECT_EQ(qm::test::read_file(media / "0b6f.png"), "x");

    EXPECT_EQ(f.call("delete_media_file", {{"path", w.value}}).value, nullptr);
    EXPECT_FALSE(fs::exists(media / "0b6f.png"));
    // Deleting twice is an error, not a silent success: the path still counts as inside the
    // folder, and the system's own text for a missing file comes back.
    auto again = f.call("delete_media_file", {{"path", w.value}});
    EXPECT_EQ(again.error(), "delete file: No such file or directory");
    auto gone = f.call("read_media_file", {{"path", w.value}});
    EXPECT_EQ(gone.error(), "read file: No such file or directory");
}

TEST(MediaCommandsTest, FileNamesThatCouldLeaveTheFolderAreRefused) {
    qm::test::ServiceFixture f;
    // Two adjacent dots are enough for a refusal, even in a..b.jpg where they are no path step.
    // The last name needs its explicit length 6, since a string built from the bare literal would
    // end at the NUL and be just "x".
    const std::string names[] = {"a..b.jpg", "../x.jpg", "sub/x.jpg", "sub\\x.jpg", "..", "C:x.jpg", std::string("x\0.jpg", 6)};
    for (const auto& bad : names) {
        auto r = f.call("write_media_file", {{"dataB64", "eA=="}, {"filename", bad}});
        EXPECT_EQ(r.error(), "Invalid filename") << bad;
    }
    // The name is checked before the data is decoded.
    EXPECT_EQ(f.call("write_media_file", {{"dataB64", "!"}, {"filename", "a/b"}}).error(), "Invalid filename");
    // Padded base64 comes in groups of four characters and "eA=" has three, so decoding fails once
    // the name has passed.
    EXPECT_THAT(f.call("write_media_file", {{"dataB64", "eA="}, {"filename", "ok.jpg"}}).error(), StartsWith("base64 decode: "));
    // An empty name targets the folder itself, which cannot be written as a file.
    EXPECT_THAT(f.call("write_media_file", {{"dataB64", "eA=="}, {"filename", ""}}).error(), StartsWith("write file: "));
}

TEST(MediaCommandsTest, PathsOutsideTheFolderAreRefused) {
    qm::test::ServiceFixture f;
    const fs::path media = f.data / "media";
    fs::create_directories(media);
    qm::test::write_file(f.data / "secret.db", "keys");
    qm::test::write_file(media / "in.jpg", "pic");
    fs::create_directories(f.data / "media2");
    qm::test::write_file(f.data / "media2" / "x.jpg", "neighbour");
    // The link's own path is inside the folder and only its target is outside, so comparing path
    // text without resolving links would let it through.
    fs::create_symlink(f.data / "secret.db", media / "link.jpg");

    const std::string outside[] = {
        (f.data / "secret.db").string(),
        (media / ".." / "secret.db").string(),
        (media / "sub" / ".." / ".." / "secret.db").string(),
        (f.data / "media2" / "x.jpg").string(),  // a folder whose name only starts the same
        "media/in.jpg",                          // relative: not the media folder
        "/etc/passwd",
        (media / "link.jpg").string(),           // a link that points out
    };
    for (const auto& p : outside) {
        EXPECT_EQ(f.call("read_media_file", {{"path", p}}).error(), "path is outside the media directory") << p;
        // Delete has to give the same refusal as read, before it touches anything; the two checks
        // after the loop confirm that the files survived.
        EXPECT_EQ(f.call("delete_media_file", {{"path", p}}).error(), "path is outside the media directory") << p;
    }
    EXPECT_EQ(qm::test::read_file(f.data / "secret.db"), "keys");
    EXPECT_TRUE(fs::exists(media / "link.jpg"));

    // A plain name is a file of the media folder (the key a counter's upload is given).
    EXPECT_EQ(f.call("read_media_file", {{"path", "in.jpg"}}).value, qm::base64_encode("pic"));
    // A doubled separator or a "." inside still reaches the same file.
    EXPECT_EQ(f.call("read_media_file", {{"path", media.string() + "//in.jpg"}}).value, qm::base64_encode("pic"));
    // Joining paths with / keeps the "." component, so the command really receives media/./in.jpg.
    EXPECT_EQ(f.call("read_media_file", {{"path", (media / "." / "in.jpg").string()}}).value, qm::base64_encode("pic"));
    // The folder itself is inside, but it is not a file.
    EXPECT_THAT(f.call("read_media_file", {{"path", media.string()}}).error(), StartsWith("read file: "));
    EXPECT_THAT(f.call("delete_media_file", {{"path", media.string()}}).error(), StartsWith("delete file: "));
    EXPECT_TRUE(fs::is_directory(media));
}

TEST(MediaCommandsTest, AWriteDoesNotFollowALinkPlantedInTheFolder) {
    qm::test::ServiceFixture f;
    const fs::path media = f.data / "media";
    fs::create_directories(media);
    qm::test::write_file(f.data / "secret.db", "keys");
    // The name evil.jpg passes the name check, so the refusal has to come from the write step, as
    // its prefix shows.
    fs::create_symlink(f.data / "secret.db", media / "evil.jpg");
    auto r = f.call("write_media_file", {{"dataB64", "eA=="}, {"filename", "evil.jpg"}});
    EXPECT_THAT(r.error(), StartsWith("write file: "));
    EXPECT_EQ(qm::test::read_file(f.data / "secret.db"), "keys");
}

TEST(MediaCommandsTest, TheMediaFolderIsCreatedOnDemand) {
    qm::test::ServiceFixture f;
    // Takes away the data folder as well, so the write has to create two levels, not just media.
    fs::remove_all(f.data);
    auto w = f.call("write_media_file", {{"dataB64", ""}, {"filename", "empty.bin"}});
    ASSERT_TRUE(w.ok) << w.error();
    EXPECT_TRUE(fs::is_regular_file(f.data / "media" / "empty.bin"));
    EXPECT_EQ(f.call("read_media_file", {{"path", w.value}}).value, "");
}
