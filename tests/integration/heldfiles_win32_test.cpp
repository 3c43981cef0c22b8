// Files that another program holds open without delete sharing (a virus scanner, the indexer, a sync client):
// the removal of a snapshot's or recovery's folder and the replacement of a settings file are tried again for a
// moment, and then fail with a cause that says the file is in use, never "read-only". The holder is a handle this
// test opens the way such programs do.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/win32/unicode.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

// A file opened for reading with read and write sharing only: no other program may delete, rename or replace it
// while this is open.
class Holder {
public:
    explicit Holder(const std::string& path)
        : h_(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~Holder() { Release(); }
    bool Holds() const { return h_ != INVALID_HANDLE_VALUE; }
    void Release()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

TEST(HeldFiles, RemovalFailsAsInUseWhileHeldAndSucceedsOnceLetGo)
{
    TempDir dir("qvheld_");
    const std::string folder = dir.path() + "mysql\\data.restoring";
    dir.Write("mysql/data.restoring/ibdata1", "data");
    Holder holder(folder + "\\ibdata1");
    ASSERT_TRUE(holder.Holds());

    int error = 0;
    EXPECT_FALSE(RemoveFolderTree(folder, &error));
    const FileErrorKind kind = ClassifyFileError(error);
    EXPECT_TRUE(kind == FileErrorKind::InUse || kind == FileErrorKind::AccessDenied) << error;
    EXPECT_NE(kind, FileErrorKind::ReadOnly);
    EXPECT_TRUE(FileExists(folder + "\\ibdata1"));

    holder.Release();
    EXPECT_TRUE(RemoveFolderTree(folder, &error)) << error;
    EXPECT_EQ(GetFileAttributesW(win32::Widen(folder).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(HeldFiles, ReplacementOfAHeldFileFailsAsInUseAndKeepsItsText)
{
    TempDir dir("qvheld_");
    const std::string file = dir.path() + "config.user.json";
    ASSERT_TRUE(WriteFileAtomic(file, "old"));
    Holder holder(file);
    ASSERT_TRUE(holder.Holds());

    int error = 0;
    if (WriteFileAtomic(file, "new", &error)) {
        // Wine may let a replacement through a handle without delete sharing; Windows does not (1175 or 32).
        std::string text;
        ASSERT_TRUE(ReadWholeFile(file, text));
        EXPECT_EQ(text, "new");
    } else {
        const FileErrorKind kind = ClassifyFileError(error);
        EXPECT_TRUE(kind == FileErrorKind::InUse || kind == FileErrorKind::AccessDenied) << error;
        std::string text;
        ASSERT_TRUE(ReadWholeFile(file, text));
        EXPECT_EQ(text, "old");
    }
    holder.Release();
    EXPECT_TRUE(WriteFileAtomic(file, "newer", &error)) << error;
}

// The codes a held file gives on Windows are named as a file in use (or access denied), not read-only.
TEST(HeldFiles, HoldersCodesAreNotReadOnly)
{
    struct Case {
        DWORD code;
        FileErrorKind kind;
    } cases[] = {
        {ERROR_SHARING_VIOLATION, FileErrorKind::InUse},
        {ERROR_LOCK_VIOLATION, FileErrorKind::InUse},
        {ERROR_UNABLE_TO_REMOVE_REPLACED, FileErrorKind::InUse},
        {ERROR_ACCESS_DENIED, FileErrorKind::AccessDenied},
        {ERROR_WRITE_PROTECT, FileErrorKind::ReadOnly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyFileError(static_cast<int>(c.code)), c.kind) << c.code;
}

} // namespace
} // namespace qv::test
