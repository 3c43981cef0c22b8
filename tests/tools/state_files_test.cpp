// The service tools' own files in the state folder, written and opened by their library in this process: nothing
// planted in the folder makes them write into another file, and what an interrupted write left goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/fakes.h"
#include "svc/state.h"

namespace qv::test {
namespace {

class StateFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = dir_.path() + "state";
        ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
        victim_ = dir_.Write("victim", "keep me");
    }

    bool Exists(const std::string& name) const
    {
        struct stat st {};
        return lstat((folder_ + "/" + name).c_str(), &st) == 0;
    }

    TempDir dir_;
    std::string folder_, victim_;
};

// A temporary file is created exclusively under a name nobody can foresee: links planted under every name a
// writer of this process could be expected to pick (by its pid and a count) are never written through.
TEST_F(StateFiles, WritesNeverGoThroughALinkAtATemporaryName)
{
    const std::string prefix = folder_ + "/.tmp." + std::to_string(getpid()) + ".";
    for (int n = 0; n < 64; ++n) {
        ASSERT_EQ(link(victim_.c_str(), (prefix + std::to_string(n)).c_str()), 0);
        ASSERT_EQ(symlink(victim_.c_str(), (prefix + std::to_string(n) + "s").c_str()), 0);
    }
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(svc::ReplaceStateFile(folder_ + "/a.state", "state=" + std::to_string(i) + "\n"));
    EXPECT_EQ(dir_.Read("victim"), "keep me");
    EXPECT_EQ(dir_.Read("state/a.state"), "state=7\n");
    struct stat st {};
    ASSERT_EQ(stat((folder_ + "/a.state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
}

// A log that is another name of a file is never appended to: that name is replaced by a new log and the caller
// is told. A link or a folder in the log's place is not opened at all.
TEST_F(StateFiles, LogWithMoreThanOneLinkIsReplaced)
{
    const std::string log = folder_ + "/svc.log";
    ASSERT_EQ(link(victim_.c_str(), log.c_str()), 0);
    std::string note;
    int fd = svc::OpenLog(log, note);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "line\n", 5), 5);
    close(fd);
    EXPECT_EQ(dir_.Read("victim"), "keep me");
    EXPECT_EQ(dir_.Read("state/svc.log"), "line\n");
    EXPECT_NE(note.find("2 links"), std::string::npos) << note;

    fd = svc::OpenLog(log, note); // its own file now: appended to, nothing to say
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(note, "");

    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(symlink(victim_.c_str(), log.c_str()), 0);
    EXPECT_LT(svc::OpenLog(log, note), 0);
    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
    EXPECT_LT(svc::OpenLog(log, note), 0);
    EXPECT_EQ(dir_.Read("victim"), "keep me");
}

// Opening the folder removes the temporary files of writers that died mid-write, and keeps those of a writer that
// still lives (it may be about to rename its file into place).
TEST_F(StateFiles, OpeningTheFolderRemovesWhatInterruptedWritesLeft)
{
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string live = ".tmp." + std::to_string(getpid()) + ".0123456789abcdef";
    for (const std::string& name : {".tmp." + std::to_string(dead) + ".0123456789abcdef",
                                    ".new." + std::to_string(dead), live, std::string(".tmp.junk")})
        dir_.Write("state/" + name, "partial");
    dir_.Write("state/kept.service", "name=kept\n");

    setenv("QV_SERVICE_STATE", folder_.c_str(), 1);
    svc::StateFolder folder;
    std::string error;
    EXPECT_TRUE(folder.Open(false, error)) << error;
    unsetenv("QV_SERVICE_STATE");
    EXPECT_FALSE(Exists(".tmp." + std::to_string(dead) + ".0123456789abcdef"));
    EXPECT_FALSE(Exists(".new." + std::to_string(dead)));
    EXPECT_FALSE(Exists(".tmp.junk"));
    EXPECT_TRUE(Exists(live));
    EXPECT_TRUE(Exists("kept.service"));
}

} // namespace
} // namespace qv::test
