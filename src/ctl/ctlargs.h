// quorvelctl's command line: one command and its options, parsed without side effects.
#pragma once

#include <string>
#include <vector>

namespace qv::ctl {

enum class Command {
    None,
    Start,
    Stop,
    Restart,
    Status,
    Backup,
    Restore,
    Ports,
    Report,
    Logs,
    Version,
    Help,
    Exposure
};

struct Options {
    Command command = Command::None;
    std::string commandWord;
    bool json = false;
    bool yes = false;        // questions answered Yes (otherwise No)
    bool waitReady = false;  // start, restart: wait until the product's address answers
    int timeoutSeconds = 60; // the bound of --wait-ready
    int waitLockSeconds = 10;
    std::string lang;       // zh_cn, zh_tw, en; empty: the saved language
    std::string log;        // logs: which log (apache-error, apache-access, mysql-error, panel, report)
    int lines = 50;         // logs --lines: how many of its last lines (1 to 100000)
    bool follow = false;    // logs --follow: then the lines written after them, until ended
    std::string backup;     // restore: the backup's name in the target, or its folder
    bool scheduled = false; // backup --scheduled: the scheduled backup (dump, verify, manifest, retention)
    std::string schedule;   // backup --schedule on|off: the daily run registered with the system's scheduler
};

// Why a command line was refused; word is the argument concerned.
enum class ArgError {
    None,
    NoCommand,
    UnknownCommand,
    UnknownOption,
    MissingValue,
    BadValue,
    NotForCommand,
    ExtraArgument
};

struct ParsedArgs {
    Options options; // as far as it was read (--lang and --json are honoured in the error message too)
    ArgError error = ArgError::None;
    std::string word;
};

ParsedArgs ParseArguments(const std::vector<std::string>& args);

// The command's word as typed on the command line.
const char* CommandWord(Command command);

// A command that only looks (status, ports, report, exposure, logs, version, help): it runs no installer, writes
// no configuration file, runs no program of the program folder and starts nothing.
bool LooksOnly(Command command);

// A command that installs, starts or stops a service (start, restart, stop, restore): on Windows it needs an
// administrator's prompt.
bool NeedsElevation(Command command);

} // namespace qv::ctl
