// The services' accounts in the folders' access lists: one entry each, added to what the list holds, inherited by
// the folder's files and sub-folders; removal takes out the account's own entries and leaves the rest.
#include "platform/foldergrants.h"

#include <windows.h>

#include <aclapi.h>

#include "platform/win32/folderaccess_win32.h"
#include "platform/win32/unicode.h"

namespace qv {

namespace win32 {

static_assert(sizeof(AccountSidBuffer::bytes) == SECURITY_MAX_SID_SIZE);

unsigned long AccessMask(FolderAccess access)
{
    // Read and run (icacls' RX), and modify (icacls' M: that and write and delete, no change of permissions).
    constexpr ACCESS_MASK readRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    return access == FolderAccess::Modify ? readRun | FILE_GENERIC_WRITE | DELETE : readRun;
}

unsigned long AccountSid(const std::string& account, AccountSidBuffer& sid)
{
    DWORD sidSize = sizeof sid.bytes;
    wchar_t domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use;
    const std::wstring name = Widen(account);
    return LookupAccountNameW(nullptr, name.c_str(), sid.bytes, &sidSize, domain, &domainSize, &use) ? 0
                                                                                                     : GetLastError();
}

} // namespace win32

namespace {

// Grants (GRANT_ACCESS) or revokes (REVOKE_ACCESS: every explicit entry of the account) in folder's list.
long ChangeEntries(const std::string& folder, const std::string& account, ACCESS_MODE mode, ACCESS_MASK rights)
{
    win32::AccountSidBuffer sid;
    if (const unsigned long error = win32::AccountSid(account, sid))
        // An account the system does not know (a service that is gone) has nothing left to take out.
        return mode == REVOKE_ACCESS && error == ERROR_NONE_MAPPED ? 0 : static_cast<long>(error);

    std::wstring path = win32::Widen(folder);
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                        nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        // Nothing of a folder that is gone is left to take out.
        return mode == REVOKE_ACCESS && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                   ? 0
                   : static_cast<long>(error);
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = mode;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.bytes);
    PACL acl = nullptr;
    error = SetEntriesInAclW(1, &entry, old, &acl);
    if (error == ERROR_SUCCESS) {
        error = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                      nullptr);
        LocalFree(acl);
    }
    LocalFree(descriptor);
    return static_cast<long>(error);
}

class WindowsFolderGrants final : public FolderGrants {
public:
    bool Available() override { return true; }
    long Grant(const std::string& folder, const std::string& account, FolderAccess access) override
    {
        return ChangeEntries(folder, account, GRANT_ACCESS, win32::AccessMask(access));
    }
    long Revoke(const std::string& folder, const std::string& account) override
    {
        return ChangeEntries(folder, account, REVOKE_ACCESS, 0);
    }
};

} // namespace

FolderGrants& NativeFolderGrants()
{
    static WindowsFolderGrants instance;
    return instance;
}

} // namespace qv
