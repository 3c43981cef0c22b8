// The environment's stand-in for the command interpreter's start command: the services view with no terminal to
// show it in prints the report, says so by its exit status and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/records.h"
#include "exec/runner.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

TEST(EnvStart, ServicesViewWithoutTerminalPrintsAndCleansUp)
{
    Sandbox sandbox;
    SetOs(nullptr); // real processes
    TempDir dir("qvstart_");
    OsEnvironment.Location = dir.path();
    const std::string tmp = dir.path() + "tmp/";
    std::filesystem::create_directories(FsPath(tmp));
    std::filesystem::copy_file(FsPath(QV_SOURCE_DIR "/env/tools/start"), FsPath(dir.path() + "start"));
    // A service tool that answers every query with one line.
    dir.Write("sc", "#!/bin/sh\necho \"sc $*\"\n");
    for (const char* tool : {"start", "sc"})
        std::filesystem::permissions(FsPath(dir.path() + tool), std::filesystem::perms::owner_all);

    // No desktop: nothing to open a terminal on.
    CommandResult result =
        ExecuteShellCommand("DISPLAY= WAYLAND_DISPLAY= TMPDIR=" + tmp + " " + dir.path() + "start services.msc");
    EXPECT_EQ(result.ExitStatus, 2);
    bool queried = false;
    for (const auto& line : result.Lines)
        queried = queried || line == "sc query mysqlqv";
    EXPECT_TRUE(queried);
    EXPECT_TRUE(std::filesystem::is_empty(FsPath(tmp)));
}

} // namespace
} // namespace qv::test
