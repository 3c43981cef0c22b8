// The parts of a path: one rule each, for the records' mixed separators.
#include <string>

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace qv::test {
namespace {

TEST(Paths, PartsOfAPath)
{
    // The folder keeps its trailing separator and the parent drops it, so a path that ends in a
    // separator has an empty base name.
    struct Case {
        std::string path, folder, parent, base;
    } cases[] = {
        {"C:\\qv/apache\\bin\\httpd.exe", "C:\\qv/apache\\bin\\", "C:\\qv/apache\\bin", "httpd.exe"},
        {"/opt/qv/quorvelctl", "/opt/qv/", "/opt/qv", "quorvelctl"},
        {"/opt/qv/runner/", "/opt/qv/runner/", "/opt/qv/runner", ""},
        {"httpd.exe", "", "", "httpd.exe"},
        {"/top", "/", "", "top"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderOf(c.path), c.folder);
        EXPECT_EQ(ParentFolder(c.path), c.parent);
        EXPECT_EQ(BaseName(c.path), c.base);
        EXPECT_EQ(FolderOf(c.path) + BaseName(c.path), c.path); // the two parts make the whole
    }
}

TEST(Paths, AbsolutePathsAndJoining)
{
    // A drive letter followed by a colon counts as absolute even with nothing after it, and so do
    // a leading slash or backslash.
    for (const char* absolute : {"/var/log", "\\\\server\\share", "\\logs", "C:\\data", "d:/data", "C:"})
        EXPECT_TRUE(IsAbsolutePath(absolute)) << absolute;
    // A digit or a colon before the colon is not a drive letter, so "1:x" and "::1" are relative.
    for (const char* relative : {"", "data", "data\\mysql.err", "1:x", "::1", "./x"})
        EXPECT_FALSE(IsAbsolutePath(relative)) << relative;

    // No separator is added when the folder already ends with one.
    EXPECT_EQ(JoinPath("C:\\qv\\mysql\\data\\", "host.err"), "C:\\qv\\mysql\\data\\host.err");
    EXPECT_EQ(JoinPath("/qv/mysql/data", "host.err"), "/qv/mysql/data/host.err");
    // An absolute second part replaces the folder entirely.
    EXPECT_EQ(JoinPath("/qv/mysql/data", "/var/log/host.err"), "/var/log/host.err");
    // An empty folder gives the name alone, with no leading separator.
    EXPECT_EQ(JoinPath("", "host.err"), "host.err");
}

} // namespace
} // namespace qv::test
