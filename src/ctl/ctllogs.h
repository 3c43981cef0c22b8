// quorvelctl logs: a log's last lines, then (with --follow) the lines written after them, read as the panel's log
// view reads them (core/logreader.h). Only reads: it neither creates the form nor takes the program folder's lock,
// so it can follow a log while the panel works.
#pragma once

#include <functional>
#include <ostream>

#include "ctl/ctlargs.h"

namespace qv::ctl {

// The program's paths must be loaded (LoadProductSettings). keepFollowing is asked before each wait of --follow
// (about every 250 ms); without one it follows until the output is closed or the program is ended. Returns the exit
// code: ExitOk, or ExitFailed when the log is not there (--follow then waits for it).
int RunLogs(const Options& options, std::ostream& out, std::ostream& err,
            const std::function<bool()>& keepFollowing = {});

} // namespace qv::ctl
