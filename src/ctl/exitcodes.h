// quorvelctl's exit codes, the one place that defines them (README, "quorvelctl", lists them).
#pragma once

namespace qv::ctl {

enum ExitCode : int {
    ExitOk = 0,             // the command did what it was asked (status: both services run)
    ExitFailed = 1,         // the command ran but its goal was not met (a stop failed, a backup failed, status:
                            // the services do not both run, an error of the panel's own ended it)
    ExitUsage = 2,          // bad usage: unknown command or option, a bad value, a program folder that fails the
                            // location check, a read-only settings file (nothing was done)
    ExitStartFailed = 3,    // start/restart: a service did not start
    ExitPortHeld = 4,       // start/restart: a service did not start and its port is held; ports: a port is held
                            // while its service does not run
    ExitNotInstalled = 5,   // no runner folder beside the program, or status: a service is not installed
    ExitBusy = 6,           // another panel or quorvelctl kept the program folder's lock for the whole wait
    ExitNotReady = 7,       // start --wait-ready: the product's address did not answer within the timeout
    ExitNotElevated = 8,    // start, restart, stop, restore from a prompt that is not an administrator's (Windows);
                            // nothing was done
};

} // namespace qv::ctl
