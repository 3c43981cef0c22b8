// Which processes have a file open, and ending one of them. Only the Windows platform layer includes this.
#pragma once

#include <string>
#include <vector>

#include "platform/portholder.h"

namespace qv::win32 {

// The processes the Restart Manager names as users of files (files that do not exist are skipped), each once, by
// ascending pid, this process left out.
std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files);

// TerminateProcess of pid while its program is still program, then at most graceMs for it to go. A server started
// by hand in a console gets no request it could answer with a clean shutdown; InnoDB replays its redo log at the
// next start.
bool EndProcess(int pid, const std::string& program, int graceMs);

} // namespace qv::win32
