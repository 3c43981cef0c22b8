// The folders' access lists as a record of what was asked of them, in place of the system's
// (platform/foldergrants.h); installed for its lifetime.
#pragma once

#include <string>
#include <vector>

#include "platform/foldergrants.h"

namespace qv::test {

class RecordingGrants final : public FolderGrants {
public:
    RecordingGrants() { SetFolderGrants(this); }
    ~RecordingGrants() override { SetFolderGrants(nullptr); }
    RecordingGrants(const RecordingGrants&) = delete;
    RecordingGrants& operator=(const RecordingGrants&) = delete;

    long failGrants = 0;            // the error Grant answers (0: it works)
    std::vector<std::string> calls; // "grant FOLDER ACCOUNT rx|m", "revoke FOLDER ACCOUNT", in order

    bool Available() override { return true; }
    long Grant(const std::string& folder, const std::string& account, FolderAccess access) override
    {
        calls.push_back("grant " + folder + " " + account + (access == FolderAccess::Modify ? " m" : " rx"));
        return failGrants;
    }
    long Revoke(const std::string& folder, const std::string& account) override
    {
        calls.push_back("revoke " + folder + " " + account);
        return 0;
    }
};

} // namespace qv::test
