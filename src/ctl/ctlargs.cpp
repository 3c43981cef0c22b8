/*
 * Turns quorvelctl's argument list into Options without side effects and sorts commands into
 * kinds. ParseArguments reads the arguments once: an option sets its field, taking its value after
 * an "=" or from the next argument; the first plain word names the command; after logs or restore,
 * the next word is the log name or the backup. When an argument is refused, the rest are still
 * read, but only the first refusal is kept in ParsedArgs. After the pass, it checks that the
 * command has its argument and that each command-bound option came with its command.
 */
#include "ctl/ctlargs.h"

#include "core/text.h"
#include "services/logfiles.h"

#include <utility>

namespace qv::ctl {

namespace {

// CommandWord and the parser both read this table, so a new command needs its word here; the words
// are distinct, so at most one entry matches a word.
constexpr std::pair<const char*, Command> kCommands[] = {
    {"start", Command::Start},   {"stop", Command::Stop},     {"restart", Command::Restart},
    {"status", Command::Status}, {"backup", Command::Backup}, {"restore", Command::Restore}, {"ports", Command::Ports},
    {"report", Command::Report}, {"logs", Command::Logs},     {"version", Command::Version},
    {"help", Command::Help},     {"exposure", Command::Exposure},
};

// A whole number from 0 to max (a day, for seconds).
bool ParseWhole(const std::string& text, int& value, int max = 86400)
{
    // Six digits at most keeps n below 1000000, so the loop cannot overflow an int; for example
    // "1234567" is refused here, "-5" at the '-', and "86401" by the default max.
    if (text.empty() || text.size() > 6)
        return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n > max)
        return false;
    // value is written only on success: a refused value leaves the caller's field as it was.
    value = n;
    return true;
}

} // namespace

// Linear search of kCommands; Command::None has no entry and gives "".
const char* CommandWord(Command command)
{
    for (const auto& [word, value] : kCommands)
        if (value == command)
            return word;
    return "";
}

// RunCtl uses this to swap out the runtime check, the installer and the configuration writing;
// every other command, None included, gives false.
bool LooksOnly(Command command)
{
    switch (command) {
    case Command::Status:
    case Command::Ports:
    case Command::Report:
    case Command::Exposure:
    case Command::Logs:
    case Command::Version:
    case Command::Help:
        return true;
    default:
        return false;
    }
}

// Backup is not among these, so it runs without elevation.
bool NeedsElevation(Command command)
{
    return command == Command::Start || command == Command::Restart || command == Command::Stop ||
           command == Command::Restore;
}

ParsedArgs ParseArguments(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    Options& o = parsed.options;
    // timeoutSeconds has a default of 60, so its value cannot show whether --timeout was typed;
    // this flag does.
    bool timeoutGiven = false;
    std::string logsOption; // --lines or --follow, only for logs
    // Only the first error is kept, but reading goes on, so a later --lang or --json still shapes
    // the refusal: "bogus --lang en" reports UnknownCommand "bogus" in English.
    auto fail = [&](ArgError error, const std::string& word) {
        if (parsed.error == ArgError::None) {
            parsed.error = error;
            parsed.word = word;
        }
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Windows' own way of asking a console program for its help.
        if (arg == "/?") {
            // A "/?" after a command word leaves that command, so "status /?" runs status.
            if (o.command == Command::None)
                o.command = Command::Help;
            continue;
        }
        // The size test sends a lone "-" to the word branch, where it is refused as an unknown
        // command.
        if (arg.size() > 1 && arg[0] == '-') {
            std::string name = arg;
            std::string value;
            bool inlineValue = false;
            // Only long options split at '=': "--lang=en" gives name "--lang" and value "en",
            // while "-y=1" stays whole and is an unknown option; a flag with an inline value, such
            // as "--json=1", matches no branch either.
            if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            // Takes the next argument even when it starts with '-': "--lang --json" is refused as
            // BadValue "--lang --json" and --json is not read as a flag.
            auto takeValue = [&]() -> bool {
                if (inlineValue)
                    return true;
                if (i + 1 >= args.size()) {
                    fail(ArgError::MissingValue, name);
                    return false;
                }
                value = args[++i];
                return true;
            };
            if (name == "--json" && !inlineValue) {
                o.json = true;
            } else if ((name == "--yes" || name == "-y") && !inlineValue) {
                o.yes = true;
            } else if (name == "--scheduled" && !inlineValue) {
                o.scheduled = true;
            } else if (name == "--schedule") {
                if (takeValue()) {
                    if (value == "on" || value == "off")
                        o.schedule = value;
                    else
                        fail(ArgError::BadValue, name + " " + value);
                }
            } else if (name == "--wait-ready" && !inlineValue) {
                o.waitReady = true;
            } else if (name == "--follow" && !inlineValue) {
                o.follow = true;
                logsOption = name;
            } else if (name == "--lines") {
                if (takeValue()) {
                    int n = 0;
                    // ParseWhole's bound with n >= 1 allows 1 to 100000: "0" and "100001" are
                    // refused.
                    if (ParseWhole(value, n, 100000) && n >= 1)
                        o.lines = n;
                    else
                        fail(ArgError::BadValue, name + " " + value);
                    // Set even for a bad value, though that earlier BadValue is then the error
                    // reported.
                    logsOption = name;
                }
            } else if ((name == "--help" || name == "-h") && !inlineValue) {
                if (o.command == Command::None)
                    o.command = Command::Help;
            } else if (name == "--lang") {
                if (takeValue()) {
                    if (value == "zh_cn" || value == "zh_tw" || value == "en")
                        o.lang = value;
                    else
                        fail(ArgError::BadValue, name + " " + value);
                }
            } else if (name == "--timeout" || name == "--wait-lock") {
                if (takeValue()) {
                    // Both take ParseWhole's default bound of 86400; --wait-lock is never checked
                    // against the command, so every command accepts it.
                    int& target = name == "--timeout" ? o.timeoutSeconds : o.waitLockSeconds;
                    if (!ParseWhole(value, target))
                        fail(ArgError::BadValue, name + " " + value);
                    timeoutGiven = timeoutGiven || name == "--timeout";
                }
            } else {
                // The whole argument is reported, "=value" included.
                fail(ArgError::UnknownOption, arg);
            }
            continue;
        }
        // Commands and log names in any letter case: Windows users type STATUS as readily as status.
        const std::string word = ToLowerAscii(arg);
        // The first word after logs must be a word LogKindFromWord accepts; the kind is not kept,
        // only the word.
        if (o.command == Command::Logs && o.log.empty()) {
            LogKind kind;
            if (LogKindFromWord(word, kind))
                o.log = word;
            else
                fail(ArgError::BadValue, "logs " + arg);
            continue;
        }
        // restore takes its first following word unchanged; a second word reaches the next test
        // and is an ExtraArgument.
        if (o.command == Command::Restore && o.backup.empty()) {
            o.backup = arg;
            continue;
        }
        // Help does not block a later command word: "help status" and "--help status" both run
        // status.
        if (o.command != Command::None && o.command != Command::Help) {
            fail(ArgError::ExtraArgument, arg);
            continue;
        }
        bool known = false;
        for (const auto& [command, value] : kCommands)
            if (word == command) {
                o.command = value;
                o.commandWord = command;
                known = true;
            }
        if (!known)
            fail(ArgError::UnknownCommand, arg);
    }
    // The checks below run only when the pass found no error, and their order decides which one is
    // reported.
    if (parsed.error != ArgError::None)
        return parsed;
    // For example "--json" alone.
    if (o.command == Command::None) {
        fail(ArgError::NoCommand, "");
        return parsed;
    }
    if (o.command == Command::Logs && o.log.empty()) {
        fail(ArgError::MissingValue, "logs");
        return parsed;
    }
    if (o.command == Command::Restore && o.backup.empty()) {
        fail(ArgError::MissingValue, "restore");
        return parsed;
    }
    if (o.command != Command::Logs && !logsOption.empty()) {
        fail(ArgError::NotForCommand, logsOption);
        return parsed;
    }
    if (o.scheduled && o.command != Command::Backup) {
        fail(ArgError::NotForCommand, "--scheduled");
        return parsed;
    }
    // --schedule is refused with --scheduled even on backup, since the two ask for different runs.
    if (!o.schedule.empty() && (o.command != Command::Backup || o.scheduled)) {
        fail(ArgError::NotForCommand, o.scheduled ? "--schedule (--scheduled)" : "--schedule");
        return parsed;
    }
    // --wait-ready is tested first, so a wrong command given both reports --wait-ready; --timeout
    // without --wait-ready is accepted on start.
    const bool starts = o.command == Command::Start || o.command == Command::Restart;
    if (!starts && o.waitReady)
        fail(ArgError::NotForCommand, "--wait-ready");
    else if (!starts && timeoutGiven)
        fail(ArgError::NotForCommand, "--timeout");
    return parsed;
}

} // namespace qv::ctl
