/*
 * Runs the save-dialog and PDF-render commands against window services whose behaviour a test
 * scripts, and checks the one-shot channel those services answer through. A test installs its
 * services in the fixture's app and calls a command by name; the command reaches the services,
 * which answer through a Sender, and the test then compares the command's value or error text. The
 * answer may come on the spot, from another thread, or not at all when the senders are dropped,
 * and that last case must end the wait instead of hanging it.
 */
#include "service_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using qm::Json;
using qm::OneShot;
using qm::PrintOutcome;
using qm::SaveDialogAnswer;

namespace {

// Window services whose behaviour each test sets.
struct FakeWindows : qm::WindowServices {
    // A test must set the callback its command reaches before the call, since invoking an empty
    // std::function throws std::bad_function_call.
    std::function<void(OneShot<SaveDialogAnswer>::Sender)> dialog;
    std::function<std::optional<std::string>(const fs::path&, OneShot<PrintOutcome>::Sender)> print;
    // Filled in call order. Saves and prints both add to windows, while names belongs to saves and
    // paths to prints.
    std::vector<std::string> windows, names;
    std::vector<fs::path> paths;

    void save_dialog(const std::string& window, const std::string& filename,
                     OneShot<SaveDialogAnswer>::Sender reply) override {
        windows.push_back(window);
        names.push_back(filename);
        dialog(std::move(reply));
    }
    void file_dialog(const std::string&, const qm::FileDialogRequest&, OneShot<qm::FileDialogAnswer>::Sender reply) override {
        // Answers at once with a default answer, so a caller waiting on the reply is released.
        reply.send({});
    }
    std::optional<std::string> print_to_pdf(const std::string& window, const fs::path& path,
                                            OneShot<PrintOutcome>::Sender reply) override {
        windows.push_back(window);
        paths.push_back(path);
        // There are two routes for a result: a returned text means the print could not start,
        // while nullopt means the outcome is to come through reply.
        return print(path, std::move(reply));
    }
};

// Lists the render files now in the temp folder, so that a listing from before a render can be
// compared with one from after it.
std::vector<fs::path> share_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind("quillmer-share-", 0) == 0) out.push_back(e.path());
    return out;
}

}  // namespace

TEST(OneShotTest, AReceiverLearnsWhenEverySenderIsGone) {
    auto [tx, rx] = OneShot<int>::channel();
    // The copy keeps the channel open after the original sender is destroyed in the block below,
    // so the wait must still deliver a value.
    auto copy = tx;
    { auto dropped = std::move(tx); }
    // Two sends on one channel: the receiver gets the first value, 5, and the later 6 does not
    // replace it.
    std::thread later([c = std::move(copy)] { c.send(5); c.send(6); });
    EXPECT_EQ(rx.wait(), 5);
    later.join();
    // Here the only sender dies without sending, so wait must return nullopt instead of blocking
    // for ever.
    auto [tx2, rx2] = OneShot<int>::channel();
    { auto dropped = std::move(tx2); }
    EXPECT_EQ(rx2.wait(), std::nullopt);
}

TEST(SaveDialogTest, WritesWhereTheUserChoseAndProposesTheNameUnchanged) {
    qm::test::ServiceFixture f;
    auto windows = std::make_shared<FakeWindows>();
    const fs::path chosen = f.home / "picked" / "invoice 7.pdf";
    // The folder has to exist beforehand: the command does not create missing parents, as the
    // unwritable case of the next test shows.
    fs::create_directories(chosen.parent_path());
    windows->dialog = [&](OneShot<SaveDialogAnswer>::Sender r) {
        r.send(SaveDialogAnswer{SaveDialogAnswer::Kind::Chosen, chosen});
    };
    f.app.windows = windows;
    // The proposed name carries separators, a parent step and a colon, and must reach the dialog
    // untouched. The bytes 37, 80, 68, 70 are the ASCII codes of %PDF.
    auto a = f.call("save_file_dialog", {{"filename", "reports/../x:y.pdf"}, {"bytes", {37, 80, 68, 70}}}, "ivra");
    ASSERT_TRUE(a.ok) << a.error();
    EXPECT_EQ(a.value, chosen.string());
    EXPECT_EQ(qm::test::read_file(chosen), "%PDF");
    EXPECT_EQ(windows->names, std::vector<std::string>{"reports/../x:y.pdf"});
    EXPECT_EQ(windows->windows, std::vector<std::string>{"ivra"});
}

TEST(SaveDialogTest, EachWayTheDialogCanEndHasItsText) {
    struct Case {
        const char* what;
        std::function<void(OneShot<SaveDialogAnswer>::Sender)> dialog;
        std::string error;
    };
    // Neither folder on this path is there, so opening the file for writing fails with the
    // system's text for a missing path.
    const fs::path missing_dir = fs::temp_directory_path() / "qm-no-such-dir" / "x" / "a.pdf";
    const Case cases[] = {
        {"cancelled", [](auto r) { r.send(SaveDialogAnswer{SaveDialogAnswer::Kind::Cancelled, {}}); }, "User cancelled"},
        {"not a path", [](auto r) { r.send(SaveDialogAnswer{SaveDialogAnswer::Kind::NotAPath, {}}); },
         "Invalid path returned by dialog"},
        {"answer lost", [](auto r) { auto dropped = std::move(r); },
         "Dialog error: the dialog ended without an answer"},
        {"unwritable", [&](auto r) { r.send(SaveDialogAnswer{SaveDialogAnswer::Kind::Chosen, missing_dir}); },
         "Failed to save file: No such file or directory"},
    };
    for (const auto& c : cases) {
        qm::test::ServiceFixture f;
        auto windows = std::make_shared<FakeWindows>();
        windows->dialog = c.dialog;
        f.app.windows = windows;
        auto a = f.call("save_file_dialog", {{"filename", "a.pdf"}, {"bytes", {1}}});
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_EQ(a.error(), c.error) << c.what;
    }
}

TEST(SaveDialogTest, TheStandInChoosesDownloadsOrCancels) {
    qm::test::ServiceFixture f;
    auto standin = std::make_shared<qm::RecordingWindowServices>();
    f.app.windows = standin;
    auto a = f.call("save_file_dialog", {{"filename", "exports/stock.xlsx"}, {"bytes", {80, 75}}});
    ASSERT_TRUE(a.ok) << a.error();
    EXPECT_EQ(a.value, (f.home / "Downloads" / "stock.xlsx").string());
    EXPECT_EQ(qm::test::read_file(f.home / "Downloads" / "stock.xlsx"), "PK");
    // A name ending in a separator has an empty last component, so there is nothing to save under
    // and the answer counts as no path.
    auto odd = f.call("save_file_dialog", {{"filename", "../"}, {"bytes", {1}}});
    EXPECT_EQ(odd.error(), "Invalid path returned by dialog");
    // The refused request is recorded as well, and the detail holds the full proposed name, not
    // the shortened one.
    ASSERT_EQ(standin->requests().size(), 2u);
    EXPECT_EQ(standin->requests()[0].detail, "exports/stock.xlsx");

    f.app.windows = std::make_shared<qm::RecordingWindowServices>(true);
    EXPECT_EQ(f.call("save_file_dialog", {{"filename", "a.pdf"}, {"bytes", {1}}}).error(), "User cancelled");
}

TEST(RenderPdfTest, AnswersTheBytesThePrintWroteAndRemovesTheFile) {
    qm::test::ServiceFixture f;
    auto windows = std::make_shared<FakeWindows>();
    std::string pdf = "%PDF-1.7\n";
    // 300 steps run through all 256 byte values and repeat the first 44, so a zero byte or one
    // above 127 that got lost or changed on the way would show.
    for (int i = 0; i < 300; ++i) pdf += static_cast<char>(i % 256);
    // The thread holds its own copy of reply, which keeps the channel open after this lambda has
    // returned. Without that copy the command would see no sender left and answer that the render
    // did not complete.
    windows->print = [&](const fs::path& path, OneShot<PrintOutcome>::Sender reply) -> std::optional<std::string> {
        // The print finishes later, on another thread, as a window's would.
        std::thread([path, pdf, reply] {
            // The file must be complete before the send, because the send is what releases the
            // command to read it.
            qm::test::write_file(path, pdf);
            reply.send(PrintOutcome{});
        }).detach();
        return std::nullopt;
    };
    f.app.windows = windows;
    const auto before = share_files();
    auto a = f.call("render_pdf_to_bytes", Json::object(), "ivra");
    auto b = f.call("render_pdf_to_bytes");
    ASSERT_TRUE(a.ok) << a.error();
    ASSERT_TRUE(b.ok);
    std::string got;
    // The answer is a JSON array with one number per byte; the cast turns each number back into
    // its byte.
    for (const auto& v : a.value) got += static_cast<char>(v.get<int>());
    EXPECT_EQ(got, pdf);
    ASSERT_EQ(windows->paths.size(), 2u);
    // Each render needs a path of its own, or two prints under way together would write over each
    // other.
    EXPECT_NE(windows->paths[0], windows->paths[1]);
    EXPECT_EQ(windows->windows[0], "ivra");
    for (const auto& p : windows->paths) {
        EXPECT_EQ(p.parent_path(), fs::temp_directory_path());
        // The 36 characters of hex digits and dashes have the shape of a UUID in text form.
        EXPECT_THAT(p.filename().string(), ::testing::MatchesRegex("quillmer-share-[0-9a-f-]{36}\\.pdf"));
        EXPECT_FALSE(fs::exists(p));
    }
    EXPECT_EQ(share_files(), before);
}

TEST(RenderPdfTest, FailuresAnswerTheirTexts) {
    struct Case {
        const char* what;
        // Takes the same shape as the fake's print callback, so a case can fail either by the
        // returned text or through the reply.
        std::function<std::optional<std::string>(const fs::path&, OneShot<PrintOutcome>::Sender)> print;
        std::string error;
    };
    // In the discarded case the sender is a by-value parameter that dies unused when the lambda
    // returns; in the last case the print reports success but leaves no file, so the error comes
    // from reading.
    const Case cases[] = {
        {"the window is gone", [](auto&, auto) -> std::optional<std::string> { return "window not found: main"; },
         "window not found: main"},
        {"the print closure is discarded", [](auto&, auto) -> std::optional<std::string> { return std::nullopt; },
         "PDF render did not complete"},
        {"the print fails",
         [](auto&, auto r) -> std::optional<std::string> {
             r.send(PrintOutcome{"Unspecified error (0x80004005)"});
             return std::nullopt;
         },
         "Unspecified error (0x80004005)"},
        {"nothing was written",
         [](auto&, auto r) -> std::optional<std::string> {
             r.send(PrintOutcome{});
             return std::nullopt;
         },
         "Failed to read rendered PDF: No such file or directory"},
    };
    for (const auto& c : cases) {
        qm::test::ServiceFixture f;
        auto windows = std::make_shared<FakeWindows>();
        windows->print = c.print;
        f.app.windows = windows;
        auto a = f.call("render_pdf_to_bytes");
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_EQ(a.error(), c.error) << c.what;
    }
    // Where there is no window at all (the loopback server) the stand-in never prints.
    qm::test::ServiceFixture f;
    f.app.windows = std::make_shared<qm::RecordingWindowServices>();
    EXPECT_EQ(f.call("render_pdf_to_bytes").error(), "PDF render did not complete");
}
