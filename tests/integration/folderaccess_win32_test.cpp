// The program folder's access check: only accounts besides Administrators, SYSTEM, TrustedInstaller and
// CREATOR OWNER with a right to change the folder or what it holds are named. The access lists are built by the
// test; Wine keeps no access list set on a folder (it reads back one of its own, the owner with full
// control), so the reading of a real folder's list is shown on Windows only and here only that it is read.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/folderaccess_win32.h"
#include "platform/win32/unicode.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

struct Entry {
    const wchar_t* sid;
    DWORD rights;
    DWORD inheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
};

// The access list of exactly these allow entries, in the form SetNamedSecurityInfoW would set it.
std::vector<std::string> Writers(const std::vector<Entry>& entries)
{
    std::vector<EXPLICIT_ACCESSW> access;
    std::vector<PSID> sids;
    for (const Entry& e : entries) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidW(e.sid, &sid))
            ADD_FAILURE() << "bad SID";
        sids.push_back(sid);
        EXPLICIT_ACCESSW a{};
        a.grfAccessPermissions = e.rights;
        a.grfAccessMode = SET_ACCESS;
        a.grfInheritance = e.inheritance;
        a.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        a.Trustee.ptstrName = static_cast<LPWSTR>(sid);
        access.push_back(a);
    }
    PACL acl = nullptr;
    EXPECT_EQ(SetEntriesInAclW(static_cast<ULONG>(access.size()), access.data(), nullptr, &acl),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<std::string> writers = win32::WritersInAccessList(acl);
    LocalFree(acl);
    for (PSID sid : sids)
        LocalFree(sid);
    return writers;
}

TEST(FolderAccess, NamesOnlyOrdinaryAccountsThatMayWrite)
{
    const wchar_t* admins = L"S-1-5-32-544";
    const wchar_t* system = L"S-1-5-18";
    const wchar_t* creatorOwner = L"S-1-3-0";
    const wchar_t* users = L"S-1-5-32-545";
    const wchar_t* everyone = L"S-1-1-0";
    const DWORD readExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    const struct {
        const char* what;
        std::vector<Entry> entries;
        size_t writers;
    } cases[] = {
        {"administrators and SYSTEM only", {{admins, GENERIC_ALL}, {system, FILE_ALL_ACCESS}}, 0},
        {"users may read and run", {{admins, FILE_ALL_ACCESS}, {users, readExecute}}, 0},
        {"CREATOR OWNER full",
         {{admins, FILE_ALL_ACCESS}, {creatorOwner, GENERIC_ALL, INHERIT_ONLY | SUB_CONTAINERS_AND_OBJECTS_INHERIT}},
         0},
        {"users may modify", {{admins, FILE_ALL_ACCESS}, {users, FILE_GENERIC_WRITE | readExecute | DELETE}}, 1},
        {"users may add files", {{admins, FILE_ALL_ACCESS}, {users, readExecute | FILE_ADD_FILE}}, 1},
        {"users may change the files inside",
         {{system, FILE_ALL_ACCESS}, {users, FILE_GENERIC_WRITE, INHERIT_ONLY | OBJECT_INHERIT_ACE}},
         1},
        {"everyone full, users modify", {{everyone, GENERIC_ALL}, {users, FILE_GENERIC_WRITE}}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> writers = Writers(c.entries);
        EXPECT_EQ(writers.size(), c.writers) << c.what << ": " << (writers.empty() ? "" : writers[0]);
    }
    EXPECT_EQ(win32::WritersInAccessList(nullptr), std::vector<std::string>{"Everyone"});

    TempDir dir;
    EXPECT_TRUE(win32::FolderWritersBesidesAdministrators(dir.path()).readable);
    // A folder that does not exist cannot be read.
    EXPECT_FALSE(win32::FolderWritersBesidesAdministrators(dir.path() + "missing").readable);
}

} // namespace
} // namespace qv::test
