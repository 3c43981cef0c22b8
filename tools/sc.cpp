// `sc`: the service tool's query, qc, create and delete commands, answering with the Windows tool's lines.
//
// Exit codes are the Windows error numbers (0, 87, 1060, 1072, 1073, ...); a POSIX parent sees their low
// eight bits. Beyond Windows, `sc create` takes readiness and timeout options:
//   port= N           ready when 127.0.0.1:N accepts a connection
//   notify= yes       ready when the service writes a line to the descriptor named in QV_READY_FD
//   starttimeout= S   seconds to become ready (default 30)
//   stoptimeout= S    seconds between SIGTERM and SIGKILL on stop (default 20)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/text.h"
#include "svc/bootunit.h"
#include "svc/process.h"
#include "svc/state.h"

using namespace qv;
using namespace qv::svc;

namespace {

void Out(const std::string& text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

std::string Hex(int v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v));
    return buf;
}

std::string Field(std::string_view label, const std::string& value)
{
    std::string line = "        " + std::string(label);
    line.append(label.size() < 19 ? 19 - label.size() : 0, ' ');
    return line + ": " + value + "\n";
}

std::string Numbered(int number, const std::string& word)
{
    std::string n = std::to_string(number);
    n.append(n.size() < 4 ? 4 - n.size() : 0, ' ');
    return n + word;
}

std::string QueryBlock(const std::string& name, const Observed& o)
{
    bool pending = o.state == SvcState::StartPending || o.state == SvcState::StopPending;
    const char* flags = o.state == SvcState::Running ? "(STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)"
                                                     : "(NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)";
    std::string text = "SERVICE_NAME: " + name + "\n";
    text += Field("TYPE", "10  WIN32_OWN_PROCESS  ");
    text += Field("STATE", std::to_string(static_cast<int>(o.state)) + "  " + ScStateWord(o.state) + " ");
    text += std::string(32, ' ') + flags + "\n";
    text += Field("WIN32_EXIT_CODE", std::to_string(o.exitCode) + "  (" + Hex(o.exitCode) + ")");
    text += Field("SERVICE_EXIT_CODE", "0  (0x0)");
    text += Field("CHECKPOINT", "0x0");
    text += Field("WAIT_HINT", pending ? "0x7d0" : "0x0");
    return text;
}

const char* StartTypeWord(int t)
{
    switch (t) {
    case 2: return "AUTO_START";
    case 4: return "DISABLED";
    default: return "DEMAND_START";
    }
}

int Failed(const std::string& what, int code, const std::string& text)
{
    Out("[SC] " + what + " FAILED " + std::to_string(code) + ":\n\n" + text + "\n\n");
    return code;
}

constexpr const char* kNoService = "The specified service does not exist as an installed service.";
constexpr const char* kBadParameter = "The parameter is incorrect.";

int Refused(const std::string& error)
{
    Out(error + "\n");
    return kErrorAccessDenied;
}

// The answers to a lookup of the service that found no usable registration; what names the failed call.
LookupAnswers NotFoundAnswers(const char* what)
{
    return {Refused, nullptr, [what] { return Failed(what, kErrorServiceDoesNotExist, kNoService); }};
}

int Usage()
{
    Out("DESCRIPTION:\n        SC is a command line program used for communicating with the service manager.\n"
        "USAGE:\n        sc <command> [service name] <option1> <option2>...\n\n"
        "        query     Queries the status of a service (all services without a name).\n"
        "        qc        Queries the configuration of a service.\n"
        "        failure   Records a service's failure actions: sc failure NAME reset= S actions= ACTION/MS...\n"
        "        config    Records the account a service runs as: sc config NAME obj= ACCOUNT\n"
        "        create    Creates a service: sc create NAME binPath= \"COMMAND LINE\" [DisplayName= TEXT]\n"
        "                  [start= auto|demand|disabled] [port= N] [notify= yes|no] [starttimeout= S]\n"
        "                  [stoptimeout= S]\n"
        "        delete    Deletes a service.\n");
    return 1;
}

int Query(const std::vector<std::string>& args)
{
    StateFolder folder;
    std::string error;
    if (!folder.Open(false, error))
        return Refused(error);
    if (args.empty()) {
        // Every registered service, as the Windows tool lists its services.
        std::vector<std::string> names;
        std::string text;
        DIR* dir = folder.Exists() ? opendir(folder.Path().c_str()) : nullptr;
        if (dir) {
            while (dirent* e = readdir(dir)) {
                std::string file = e->d_name;
                const std::string ext = ".service";
                if (file.size() > ext.size() && file.compare(file.size() - ext.size(), ext.size(), ext) == 0)
                    names.push_back(file.substr(0, file.size() - ext.size()));
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& stem : names) {
            Registration reg;
            switch (folder.Find(stem, reg, error)) {
            case StateFolder::Lookup::Found: text += "\n" + QueryBlock(reg.name, folder.Observe(reg.name)); break;
            case StateFolder::Lookup::Missing: break;
            case StateFolder::Lookup::Refused:
            case StateFolder::Lookup::Damaged:
                // Listed, not left out: `sc delete` removes a damaged one.
                text += "\nSERVICE_NAME: " + stem + "\n" + Field("ERROR", error);
                break;
            }
        }
        Out(text + "\n");
        return 0;
    }
    Registration reg;
    if (std::optional<int> exit =
            LookupExit(folder.Find(args[0], reg, error), error, NotFoundAnswers("EnumQueryServicesStatus:OpenService")))
        return *exit;
    Out("\n" + QueryBlock(reg.name, folder.Observe(reg.name)) + "\n");
    return 0;
}

int QueryConfig(const std::string& name)
{
    StateFolder folder;
    std::string error;
    Registration reg;
    if (std::optional<int> exit = LookupExit(folder.OpenAndFind(name, reg, error), error, NotFoundAnswers("OpenService")))
        return *exit;
    std::string text = "[SC] QueryServiceConfig SUCCESS\n\nSERVICE_NAME: " + reg.name + "\n";
    text += Field("TYPE", Numbered(10, "WIN32_OWN_PROCESS"));
    text += Field("START_TYPE", Numbered(reg.startType, StartTypeWord(reg.startType)));
    text += Field("ERROR_CONTROL", Numbered(1, "NORMAL"));
    text += Field("BINARY_PATH_NAME", reg.binPath);
    text += Field("LOAD_ORDER_GROUP", "");
    text += Field("TAG", "0");
    text += Field("DISPLAY_NAME", reg.displayName);
    text += Field("DEPENDENCIES", "");
    text += Field("SERVICE_START_NAME", reg.account.empty() ? "LocalSystem" : reg.account);
    Out(text + "\n");
    return 0;
}

// sc failure NAME reset= S actions= ACTION/MS[/ACTION/MS...]: recorded and answered as Windows does. The
// supervisor does not act on it: on Linux the panel's watch restarts a server that stopped (when chosen) and the
// boot unit starts the automatic services at boot.
int Failure(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage();
    std::string reset, actions;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string key = ToLowerAscii(args[i]);
        // A control character would start a line of its own in the registration: refused, as in sc create.
        const bool plain = i + 1 < args.size() && std::none_of(args[i + 1].begin(), args[i + 1].end(), [](char c) {
                               return static_cast<unsigned char>(c) < 32;
                           });
        if ((key == "reset=" || key == "actions=") && plain)
            (key == "reset=" ? reset : actions) = args[++i];
        else
            return Failed("ChangeServiceConfig2", kErrorInvalidParameter, kBadParameter);
    }
    StateFolder folder;
    std::string error;
    Registration reg;
    if (std::optional<int> exit =
            LookupExit(folder.OpenAndFind(args[0], reg, error), error, NotFoundAnswers("OpenService")))
        return *exit;
    reg.failureReset = reset;
    reg.failureActions = actions;
    int err = 0;
    if (!folder.WriteRegistration(reg, false, err))
        return Refused("Cannot write the service registration in " + folder.Path() + ": " + strerror(err));
    Out("[SC] ChangeServiceConfig2 SUCCESS\n");
    return 0;
}

// sc config NAME obj= ACCOUNT: recorded, shown by sc qc and answered as Windows does. The supervisor does not act
// on it: on Linux the servers drop to users of their own (Apache's and MariaDB's).
int Config(const std::vector<std::string>& args)
{
    if (args.size() != 3 || ToLowerAscii(args[1]) != "obj=" || args[2].empty() ||
        std::any_of(args[2].begin(), args[2].end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
        return Failed("ChangeServiceConfig", kErrorInvalidParameter, kBadParameter);
    StateFolder folder;
    std::string error;
    Registration reg;
    if (std::optional<int> exit =
            LookupExit(folder.OpenAndFind(args[0], reg, error), error, NotFoundAnswers("OpenService")))
        return *exit;
    reg.account = args[2];
    int err = 0;
    if (!folder.WriteRegistration(reg, false, err))
        return Refused("Cannot write the service registration in " + folder.Path() + ": " + strerror(err));
    Out("[SC] ChangeServiceConfig SUCCESS\n");
    return 0;
}

bool ParseBound(const std::string& value, int low, int high, int& out)
{
    return TryStrToInt(value, out) && out >= low && out <= high;
}

bool HasControl(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32)
            return true;
    return false;
}

int Create(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage();
    Registration reg;
    reg.name = args[0];
    bool haveBinPath = false, haveDisplay = false;
    // Options come as "name=" followed by the value as the next argument, the Windows way; "name=value" in
    // one argument is taken too.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos)
            return Failed("CreateService", kErrorInvalidParameter, kBadParameter);
        std::string key = ToLowerAscii(arg.substr(0, eq));
        std::string value = arg.substr(eq + 1);
        if (value.empty()) {
            if (i + 1 >= args.size())
                return Failed("CreateService", kErrorInvalidParameter, kBadParameter);
            value = args[++i];
        }
        if (HasControl(value))
            return Failed("CreateService", kErrorInvalidParameter, kBadParameter);
        std::string lower = ToLowerAscii(value);
        bool ok = true;
        if (key == "binpath") {
            reg.binPath = value;
            haveBinPath = true;
        } else if (key == "displayname") {
            reg.displayName = value;
            haveDisplay = true;
        } else if (key == "type") {
            ok = lower == "own";
        } else if (key == "start") {
            reg.startType = lower == "auto" ? 2 : lower == "demand" ? 3 : lower == "disabled" ? 4 : 0;
            ok = reg.startType != 0;
        } else if (key == "port") {
            ok = ParseBound(value, 1, 65535, reg.port);
        } else if (key == "notify") {
            ok = lower == "yes" || lower == "no";
            reg.notify = lower == "yes";
        } else if (key == "starttimeout") {
            ok = ParseBound(value, 1, 3600, reg.startTimeoutSec);
        } else if (key == "stoptimeout") {
            ok = ParseBound(value, 1, 3600, reg.stopTimeoutSec);
        } else {
            ok = false;
        }
        if (!ok)
            return Failed("CreateService", kErrorInvalidParameter, kBadParameter);
    }
    if (!haveBinPath || TrimControl(reg.binPath).empty())
        return Failed("CreateService", kErrorInvalidParameter, kBadParameter);
    if (!ValidServiceName(reg.name))
        return Failed("CreateService", 123, "The filename, directory name, or volume label syntax is incorrect.");
    if (!haveDisplay)
        reg.displayName = reg.name;
    if (reg.binPath.size() + reg.displayName.size() + reg.name.size() + 256 > kMaxRegistrationBytes)
        return Failed("CreateService", kErrorInvalidParameter, kBadParameter); // the reader would refuse it

    StateFolder folder;
    std::string error;
    if (!folder.Open(true, error))
        return Refused(error);
    Registration existing;
    switch (folder.Find(reg.name, existing, error)) {
    case StateFolder::Lookup::Refused: return Refused(error);
    case StateFolder::Lookup::Damaged: return Refused(error + " Remove it with: sc delete " + reg.name);
    case StateFolder::Lookup::Found:
        if (existing.deletePending)
            return Failed("CreateService", kErrorServiceMarkedForDelete,
                          "The specified service has been marked for deletion.");
        return Failed("CreateService", kErrorServiceExists, "The specified service already exists.");
    case StateFolder::Lookup::Missing: break;
    }
    // An automatic service is started at boot after those made automatic before it.
    if (reg.startType == 2)
        for (const Registration& other : AutomaticServices(folder))
            reg.autoOrder = std::max(reg.autoOrder, other.autoOrder + 1);
    if (reg.startType == 2 && reg.autoOrder == 0)
        reg.autoOrder = 1;
    int err = 0;
    if (!folder.WriteRegistration(reg, true, err)) {
        if (err == EEXIST)
            return Failed("CreateService", kErrorServiceExists, "The specified service already exists.");
        return Refused("Cannot write the service registration in " + folder.Path() + ": " + strerror(err));
    }
    if (!SyncBootUnit(folder, error))
        fprintf(stderr, "%s\n", error.c_str());
    Out("[SC] CreateService SUCCESS\n");
    return 0;
}

int Delete(const std::string& name)
{
    StateFolder folder;
    std::string error;
    Registration reg;
    LookupAnswers answers = NotFoundAnswers("OpenService");
    answers.damaged = [&](const std::string& why) {
        // Nothing can be read from it, so nothing of it can be run: its files go, and the user is told.
        folder.RemoveService(name);
        Out(why + "\nRemoved its registration, state and lock.\n[SC] DeleteService SUCCESS\n");
        return 0;
    };
    if (std::optional<int> exit = LookupExit(folder.OpenAndFind(name, reg, error), error, answers))
        return *exit;
    if (reg.deletePending)
        return Failed("DeleteService", kErrorServiceMarkedForDelete,
                      "The specified service has been marked for deletion.");
    Fd fd(folder.OpenLock(reg.name));
    if (!fd.Valid() && errno == EINVAL && !folder.SupervisorLives(reg.name)) {
        // The lock's place holds something that is not a file and no supervisor keeps the real one: nothing runs.
        folder.RemoveService(reg.name);
        Out("The lock " + folder.File(reg.name, ".lock") + " was not a file; removed it.\n");
    } else if (fd.Valid() && TryLock(fd.Get())) {
        folder.RemoveService(reg.name); // not running: gone at once
    } else {
        // Running (or starting): marked, and removed by its supervisor when it stops.
        reg.deletePending = true;
        int err = 0;
        if (!folder.WriteRegistration(reg, false, err))
            return Refused("Cannot write the service registration in " + folder.Path() + ": " + strerror(err));
        if (!SyncBootUnit(folder, error))
            fprintf(stderr, "%s\n", error.c_str());
    }
    fd.Reset();
    Out("[SC] DeleteService SUCCESS\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    umask(077);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    std::string command = ToLowerAscii(args[0]);
    args.erase(args.begin());
    if (command == "query" && args.size() <= 1)
        return Query(args);
    if (command == "qc" && args.size() == 1)
        return QueryConfig(args[0]);
    if (command == "delete" && args.size() == 1)
        return Delete(args[0]);
    if (command == "create")
        return Create(args);
    if (command == "failure")
        return Failure(args);
    if (command == "config")
        return Config(args);
    return Usage();
}
