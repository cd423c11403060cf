/*
 * Tests how URLs are opened. Workspace::shared() hands them to the opener installed in
 * platform::Services, and XdgOpenWorkspaceOpener runs the xdg-open it finds on PATH. The tests put
 * a fake xdg-open script in a temporary folder and set PATH to that folder alone. They check the
 * arguments the script wrote, a failing exit status reported later on the main queue, and the
 * error when no xdg-open can be found.
 */
#include "UiTestCase.hpp"

#include "platform/Services.hpp"
#include "platform/ui/Workspace.hpp"
#include "platform/ui/XdgOpenWorkspaceOpener.hpp"
#include "support/Patience.hpp"
#include "support/RecordingWorkspaceOpener.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using corvantis::testing::RecordingWorkspaceOpener;
using corvantis::testing::ScopedEnvironment;
using corvantis::testing::TemporaryFolder;
using platform::foundation::Url;
using platform::ui::Workspace;
using platform::ui::XdgOpenWorkspaceOpener;

namespace {

// Returns the file's text once a line has been written, or an empty string if none came within the
// patience bound; a missing file reads as empty.
std::string readWhenWritten(const std::filesystem::path& file) {
    // The opener does not wait for the program it starts, so the test waits for its output.
    std::string text;
    corvantis::testing::eventually([&] {
        std::ifstream in(file);
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
        return text.find('\n') != std::string::npos;
    });
    return text.find('\n') != std::string::npos ? text : std::string();
}

class WorkspaceTest : public corvantis::testing::UiTestCase {
protected:
    TemporaryFolder folder;

    // An "xdg-open" that writes its arguments, one per line, into `opened`.
    void installFakeXdgOpen() {
        const auto program = folder / "xdg-open";
        std::ofstream(program) << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \""
                               << (folder / "opened").string() << "\"\n";
        // Owner read, write and execute, so a PATH lookup can run it.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
};

TEST_F(WorkspaceTest, OpeningGoesThroughTheInstalledOpener) {
    auto recorder = std::make_shared<RecordingWorkspaceOpener>();
    platform::Services services;
    // ScopedServices installs these services for the scope, so Workspace::shared() uses the
    // recorder and nothing is launched.
    services.workspaceOpenerOverride = recorder;
    platform::ScopedServices scope(services);
    EXPECT_TRUE(Workspace::shared().open(*Url::fromString("mailto:support@example.com")));
    EXPECT_EQ(recorder->opened, (std::vector<std::string>{"mailto:support@example.com"}));
}

TEST_F(WorkspaceTest, XdgOpenGetsTheUrlAsItsOneArgumentWithoutAShell) {
    installFakeXdgOpen();
    ScopedEnvironment path("PATH", folder.path().string());
    // The semicolon, ampersand and $(id) would split the command or run id if a shell saw the URL.
    // One line equal to the URL shows it was passed as a single argument.
    const auto url = Url::fromString("https://example.com/account/login/index?next=a;b&c=$(id)");
    ASSERT_TRUE(url);
    EXPECT_TRUE(XdgOpenWorkspaceOpener().open(*url, {}));
    EXPECT_EQ(readWhenWritten(folder / "opened"), url->absoluteString() + "\n");
}

TEST_F(WorkspaceTest, AnXdgOpenThatFailsIsReportedWithItsExitStatusOnTheMainQueue) {
    const auto program = folder / "xdg-open";
    std::ofstream(program) << "#!/bin/sh\nexit 4\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ScopedEnvironment path("PATH", folder.path().string());
    std::optional<std::string> failure;
    XdgOpenWorkspaceOpener opener;
    // open succeeds because the program started; its exit status only comes later, through the
    // callback.
    ASSERT_TRUE(opener.open(*Url::fromString("https://example.com/"),
                            [&](const platform::foundation::Error& error) { failure = error.message; }));
    // Runs the main queue until the callback has set failure, within 30 s times the patience
    // factor.
    EXPECT_TRUE(time.mainQueue().runUntil([&] { return failure.has_value(); }, corvantis::testing::patience(std::chrono::seconds(30))));
    EXPECT_EQ(failure, "xdg-open could not open it (exit status 4)");
}

TEST_F(WorkspaceTest, WithoutXdgOpenNothingIsOpenedAndTheReasonSaysWhatToInstall) {
    ScopedEnvironment path("PATH", folder.path().string());
    // PATH holds only the empty temporary folder, so no xdg-open can be found.
    const auto opened = XdgOpenWorkspaceOpener().open(*Url::fromString("https://example.com/"), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "xdg-open is not installed (Debian's package \"xdg-utils\")");
}

}  // namespace
