// Command lines for a program that keeps running after the runner has returned (a scratch server), for one whose
// error output is wanted with its standard output, and for ending a process by its id. Each returns one whole
// command line for ExecuteCommands; nothing here starts anything.
#pragma once

#include <string>

namespace qv {

// Starts commandLine in the background with its standard output and error written to logFile (native path),
// its standard input empty; the line returned ends as soon as the program has been started.
std::string BackgroundCommandLine(const std::string& commandLine, const std::string& logFile);

// Runs commandLine through the system's command interpreter with its error output joined to its standard
// output, so that a tool's complaint reaches the lines the runner reads.
std::string WithErrorsCommandLine(const std::string& commandLine);

// Ends the process pid at once (no chance to clean up: the last step after a polite stop was refused).
std::string KillCommandLine(long long pid);

} // namespace qv
