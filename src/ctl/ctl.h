// quorvelctl: a console front end of the main form. It creates the form with the real service operations, answers
// its dialogs on the console, prints the panel's lines as they come, runs the start-up and then the command as the
// window's control would, all on one thread, holding the program folder's lock (platform/folderlock.h) for the
// whole command.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qv::ctl {

// Runs the command line (without the program's name); returns the exit code (ctl/exitcodes.h). out gets the
// panel's lines or the JSON document, err the messages, questions and errors.
int RunCtl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace qv::ctl
