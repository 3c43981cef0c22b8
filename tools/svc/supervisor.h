// The supervising process that `net start` leaves behind for each running service.
#pragma once

#include <string>

#include <sys/types.h>

#include "svc/state.h"

namespace qv::svc {

struct StartRequest {
    const StateFolder* folder = nullptr;
    Registration reg;
    int lockFd = -1;      // holds the service's liveness lock; the supervisor keeps it until it ends
    int reportFd = -1;    // to `net start`: one byte, 'R' once the service runs, 'F' when its start failed
    mode_t callerUmask = 022; // given back to the service
    std::string token;        // marks every process of this run (QV_SERVICE_TOKEN)
};

// Runs in the child that `net start` forked: becomes the supervisor and never returns.
[[noreturn]] void RunSupervisor(const StartRequest& req);

} // namespace qv::svc
