// What an account may do in a folder, beyond what the folder's list already allows: the services' own accounts
// get read and run on the folders they run from and modify on the folders they write. One process-wide instance;
// tests put a recording double in its place with SetFolderGrants(). On Windows it is the folders' access lists
// (entries that the folder's files and sub-folders inherit); on POSIX nothing is asked (Available() is false and
// every change is refused with NotAvailable): there the servers drop to users of their own.
#pragma once

#include <string>

namespace qv {

enum class FolderAccess { ReadRun, Modify };

struct AccountAccess {
    std::string account;
    FolderAccess access;
};

class FolderGrants {
public:
    static constexpr long NotAvailable = -1;
    virtual ~FolderGrants() = default;

    virtual bool Available() = 0;
    // Adds an entry for account (as the system names it, "NT SERVICE\\name") to folder's list, inherited by what it
    // holds. 0 when done, or the error (a Windows error code).
    virtual long Grant(const std::string& folder, const std::string& account, FolderAccess access) = 0;
    // Removes the entries of account that folder's own list holds: 0 when none is left (also when there was none
    // or the folder is gone), or the error.
    virtual long Revoke(const std::string& folder, const std::string& account) = 0;
};

// Nothing to ask: POSIX, and the tests' sandbox on every platform.
class NoFolderGrants final : public FolderGrants {
public:
    bool Available() override { return false; }
    long Grant(const std::string&, const std::string&, FolderAccess) override { return NotAvailable; }
    long Revoke(const std::string&, const std::string&) override { return NotAvailable; }
};

// The process-wide instance: the native one unless a test installed another.
FolderGrants& Grants();
// Installs a replacement (tests); nullptr restores the native one.
void SetFolderGrants(FolderGrants* replacement);
FolderGrants& NativeFolderGrants();

} // namespace qv
