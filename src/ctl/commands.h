// quorvelctl's commands, one function each. Each runs on a form that has been created (FormCreate ran and found
// both services) while quorvelctl holds the program folder's lock, writes its lines to the panel (AddMessage),
// and returns its exit code (ctl/exitcodes.h) with the members it adds to the JSON document.
#pragma once

#include <nlohmann/json.hpp>

#include "ctl/ctlargs.h"

namespace qv {
class TMainForm;
}

namespace qv::ctl {

using Json = nlohmann::ordered_json;

struct CommandResult {
    int code = 0;
    Json json = Json::object(); // the command's own members of the JSON document
    bool saveSettings = false;  // the command may have moved a port: the settings are saved as at a close
};

CommandResult StartCommand(TMainForm& form, const Options& options); // start and restart
CommandResult StopCommand(TMainForm& form);
CommandResult StatusCommand();
CommandResult BackupCommand(TMainForm& form);
CommandResult PortsCommand();
CommandResult ReportCommand();
// What another machine of the network can reach (services/exposure.h); ExitFailed when anything that is not
// meant to be reachable is.
CommandResult ExposureCommand();

// Runs the command that options names; a command that needs no form (help, version) gives ExitOk.
CommandResult RunCommand(TMainForm& form, const Options& options);

} // namespace qv::ctl
