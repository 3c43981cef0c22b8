// The account each service runs as and what it may touch. Right after its install a service is set to run as its
// own virtual account, "NT SERVICE\NAME" (no password; Windows makes it with the service), instead of the
// system's account, and that account gets read and run on the folders the server runs from and modify on the
// folders it writes (ServiceFolders), and nothing else; the removal of the service takes those entries out again.
// Where no access list can be changed (POSIX: the servers drop to users of their own), the account is only told
// to the service tools.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "platform/foldergrants.h"

namespace qv {

// "NT SERVICE\apacheqv".
std::string ServiceAccount(const ServerRecord& server);

struct ServiceFolder {
    std::string path; // in the program folder, with backslashes, no trailing separator
    FolderAccess access;
    bool scratch; // a folder of temporary files or logs: made when missing
};
// What server's account may touch, read-and-run folders first.
std::vector<ServiceFolder> ServiceFolders(const ServerRecord& server);

// "sc config NAME obj= "NT SERVICE\NAME"", then the folders' entries (missing scratch folders are made first).
// A refusal of the service manager leaves the service as installed and grants nothing (the debug log says so); a
// folder whose entry cannot be set is named in the panel.
void RunAsOwnAccount(const ServerRecord& server);
// The folders' entries alone (again, after a removal that the service manager refused).
void GrantServiceFolders(const ServerRecord& server);
// Takes the account's entries out of the folders' lists again (before the service is deleted: a virtual account
// is known only while its service exists). A folder whose entries stay is named in the panel.
void RevokeServiceFolders(const ServerRecord& server);

// The services' accounts that the safe form of folder keeps, with their access: every service whose read-and-run
// folder is folder or holds it (the safe form's list is protected, so it would otherwise lose what it inherited).
std::vector<AccountAccess> ServiceAccountsIn(const std::string& folder);

} // namespace qv
