// Who besides the administrators may change a folder: a folder the panel's programs run from must not be
// writable by ordinary users, who could place a program there that then runs as administrator (the panel) or
// as the services' account.
#pragma once

#include <string>
#include <vector>

#include "platform/foldergrants.h"

namespace qv::win32 {

struct FolderWriters {
    bool readable = false;            // the folder's access list could be read
    std::string owner;                // its owner when that is none of the trusted accounts below (an owner may
                                      // always change the folder's permissions)
    std::vector<std::string> others;  // accounts other than Administrators, SYSTEM, TrustedInstaller and
                                      // CREATOR OWNER that are allowed to write, modify or take over the folder
                                      // ("Everyone" for a folder without an access list)
};

// Reads the folder's access list (its allow entries: write, append, create, delete, change of permissions or
// owner, or full control). Accounts are named as the system names them, DOMAIN\name where there is a domain,
// or by their SID string when no name is known.
FolderWriters FolderWritersBesidesAdministrators(const std::string& folder);

// Sets the folder's safe form: owner Administrators, and a protected access list (nothing inherited from above)
// that its files and folders inherit: Administrators and SYSTEM full control, Users read and run, and each of
// services with its access (an account the system does not know, a service not installed, is left out). True
// when set.
bool MakeFolderSafe(const std::string& folder, const std::vector<AccountAccess>& services = {});

// The rights of an access, and an account's SID by its name (0, or the Windows error).
unsigned long AccessMask(FolderAccess access);
struct AccountSidBuffer {
    alignas(4) unsigned char bytes[68]; // SECURITY_MAX_SID_SIZE
};
unsigned long AccountSid(const std::string& account, AccountSidBuffer& sid);

// The same reading of an access list (an ACL; null means none, so everyone may write).
std::vector<std::string> WritersInAccessList(const void* acl);

} // namespace qv::win32
