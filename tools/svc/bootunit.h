// The one systemd unit that starts a state folder's automatic services at boot (in the order they were made
// automatic) and stops them at shutdown (in the reverse order), through net as a user would. The tools write it
// whenever a registration comes or goes, and remove it when no automatic service is left.
#pragma once

#include <string>
#include <vector>

#include "svc/state.h"

namespace qv::svc {

// Where the unit goes: $QV_SYSTEMD_UNIT_DIR when set (tests), else /etc/systemd/system for root; empty for other
// users (a unit of theirs would start at their login, not at boot: none is written).
std::string BootUnitFolder();

// quorvel-services-<hash of the state folder>.service: one unit per state folder, so two environments never share
// one.
std::string BootUnitName(const std::string& stateFolder);

// The unit's text for the automatic services (in start order), started with the net tool in toolsFolder.
std::string BootUnitText(const std::string& stateFolder, const std::string& toolsFolder,
                         const std::vector<Registration>& automatic);

// The automatic services of the folder (AUTO_START and not marked for deletion), by autoOrder, then name.
std::vector<Registration> AutomaticServices(const StateFolder& folder);

// Writes the unit (and its link in multi-user.target.wants, which is what enabling it makes) when the folder has
// an automatic service, removes both otherwise. False with the reason in error when the unit could not be written.
bool SyncBootUnit(const StateFolder& folder, std::string& error);

} // namespace qv::svc
