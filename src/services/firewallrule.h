// The firewall's inbound rule that lets colleagues reach Apache's web port: one rule for httpd.exe and that port,
// private networks and the local subnet only (platform/firewall.h). Put after each start of Apache where it is
// missing or names another port or program, so it follows a moved port; removed with the services.
#pragma once

#include <string>

#include "core/records.h"

namespace qv {

// The rule's name: one per environment, by its Apache service's name.
std::string WebPortRuleName(const ServerRecord& apache);

// After Apache started on port: puts the rule when it is missing or differs, and says so in the panel (or why it
// could not); on a network of the Public profile one line says that colleagues cannot reach the product and why.
// Where no firewall can be asked, nothing is done or said.
void KeepWebPortOpen(const ServerRecord& apache, int port);

// Removes the rule (at the services' removal); says so when there was one.
void CloseWebPort(const ServerRecord& apache);

} // namespace qv
