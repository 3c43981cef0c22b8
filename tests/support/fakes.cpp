/*
 * Implements the test doubles. FakePlatform answers each command line from a queue that Script
 * fills, else from a fallback function, else with a start error, and records every call's
 * arguments in public vectors for the test to inspect. Port and file-holder queries read maps the
 * test fills, and EndProcess edits those maps so later queries see the process gone. FakeDialogs
 * pops scripted answers, Sandbox installs the doubles around resets of the global state, and
 * TempDir gives a private folder with UTF-8 path helpers.
 */
#include "support/fakes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "serverconf/serverconf.h"

namespace qv::test {

void FakePlatform::Script(const std::string& commandLine, std::vector<Answer> answers)
{
    // Scripting a line again replaces its earlier answers instead of adding to them.
    auto& q = scripts_[commandLine];
    q.clear();
    for (auto& a : answers)
        q.push_back(std::move(a));
}

void FakePlatform::Script(const std::string& commandLine, const std::string& output, int exitStatus)
{
    Script(commandLine, std::vector<Answer>{Answer{output, exitStatus}});
}

ProcessOutput FakePlatform::RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow,
                                       int timeoutMs)
{
    // This locks whether or not concurrent is set, so the recording vectors and the queues stay
    // consistent under parallel calls.
    std::lock_guard<std::mutex> lock(mutex_);
    commands.push_back(commandLine);
    timeouts.push_back(timeoutMs);
    lastWorkDirs.push_back(workDir);
    lastHideWindow.push_back(hideWindow);
    auto it = scripts_.find(commandLine);
    Answer a;
    // The front answer is taken but popped only while others follow it, so the last one repeats:
    // answers A, B give A, B, B, B.
    if (it != scripts_.end() && !it->second.empty()) {
        a = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
    } else if (fallback) {
        a = fallback(commandLine);
    } else {
        // With neither a script nor a fallback, the result has only startError set to 2 and empty
        // output.
        ProcessOutput notFound;
        notFound.startError = 2;
        return notFound;
    }
    return ProcessOutput{a.output, a.exitStatus, a.timedOut, a.startError};
}

bool FakePlatform::ConnectLoopback(int port, int, bool& socketError)
{
    // Every probe is recorded before the outcome is chosen, even when sockets fail.
    probes.push_back(port);
    socketError = socketFails;
    if (socketFails)
        return false;
    return busyPorts.count(port) > 0;
}

int FakePlatform::TryListenAnyAddress(int port, bool ipv6)
{
    binds.emplace_back(port, ipv6);
    auto it = unbindable.find(port);
    // 0 means the bind worked; otherwise the error number stored in unbindable for that port is
    // returned.
    return it == unbindable.end() ? 0 : it->second;
}

int FakePlatform::TryListenAt(int port, const std::string& address)
{
    bindsAt.emplace_back(port, address);
    auto it = unbindable.find(port);
    return it == unbindable.end() ? 0 : it->second;
}

PortHolderInfo FakePlatform::FindPortHolder(int port)
{
    auto it = holders.find(port);
    if (it != holders.end())
        return it->second;
    PortHolderInfo unknown;
    unknown.kind = PortHolderInfo::Kind::Unknown;
    return unknown;
}

std::vector<PortHolderInfo> FakePlatform::FindFileHolders(const std::vector<std::string>& files)
{
    std::vector<PortHolderInfo> found;
    for (const std::string& file : files) {
        auto it = fileHolders.find(file);
        if (it == fileHolders.end())
            continue;
        // Holders are gathered in the order the files are asked and kept once per pid, so a
        // process holding two of the files appears once.
        for (const PortHolderInfo& holder : it->second)
            if (std::none_of(found.begin(), found.end(), [&](const PortHolderInfo& h) { return h.pid == holder.pid; }))
                found.push_back(holder);
    }
    return found;
}

bool FakePlatform::EndProcess(int pid, const std::string& program, int)
{
    // The end is recorded even when endFails makes it fail.
    ended.emplace_back(pid, program);
    if (endFails)
        return false;
    // Taking the pid out of both maps makes later FindPortHolder and FindFileHolders calls see the
    // process gone: Unknown, or no holder.
    for (auto& [file, list] : fileHolders)
        list.erase(std::remove_if(list.begin(), list.end(), [&](const PortHolderInfo& h) { return h.pid == pid; }),
                   list.end());
    for (auto it = holders.begin(); it != holders.end();)
        it = it->second.pid == pid ? holders.erase(it) : std::next(it);
    return true;
}

bool FakeDialogs::AskYesNo(const std::string& text)
{
    // The question is recorded even when no answer is left, and the answer is then No.
    questions.push_back(text);
    if (yesNoAnswers.empty())
        return false;
    bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
}

bool FakeDialogs::InputQuery(const std::string& title, const std::string& prompt, std::string& value)
{
    inputs.push_back(title + "|" + prompt);
    // With no answer left, value stays as the caller passed it and the query counts as cancelled.
    if (inputAnswers.empty())
        return false;
    auto a = inputAnswers.front();
    inputAnswers.pop_front();
    value = a.second;
    return a.first;
}

static void ResetAll()
{
    ResetRecords();
    ResetSettings();
    ResetLanguage();
    ClearMessagePanel();
    SetMessageListener(nullptr);
    ResetDebugConsole();
    EndPrefetch();
}

Sandbox::Sandbox()
{
    // Globals are reset before the fakes are installed, so each test starts from defaults whatever
    // the previous one left.
    ResetAll();
    SetOs(&os);
    SetDialogs(&dialogs);
    SetFirewall(&firewall);
    SetFolderGrants(&grants);
}

Sandbox::~Sandbox()
{
    ResetAll();
    SetOs(nullptr);
    SetDialogs(nullptr);
    SetFirewall(nullptr);
    SetFolderGrants(nullptr);
}

void ResolveRecordsAt(const std::string& location)
{
    OsEnvironment.Location = location;
    // location must end with a separator, since runner/ is appended directly: C:/qv/ gives
    // C:/qv/runner/.
    OsEnvironment.RunnerLocation = location + "runner/";
    ResolvePhpPaths();
    ResolveApachePaths();
    ResolveMysqlPaths();
    ResolvePhpmyadminPaths();
    ResolveProductPaths();
    ApacheConfig.Port = UserConfiguration.ApachePort = 80;
    MysqlConfig.Port = UserConfiguration.MysqlPort = 3306;
}

std::filesystem::path FsPath(const std::string& utf8)
{
    // Building from a UTF-8 string type makes the bytes read as UTF-8, not in the platform's
    // narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TempDir::TempDir(const std::string& prefix)
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    // Mixing in the steady clock keeps the names varying even where random_device repeats its
    // sequence.
    std::mt19937_64 random(seed() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char digits[16];
        // Masking to 48 bits gives exactly twelve hex digits, which fit the 16-byte buffer with
        // the terminator.
        std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::filesystem::path made = base / FsPath(prefix + digits);
        std::error_code ec;
        // create_directory gives false for a folder that already exists, so a clash just tries
        // another name; after 100 failed attempts the constructor throws.
        if (std::filesystem::create_directory(made, ec)) {
            path_ = Utf8Path(made) + "/";
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made in " + Utf8Path(base));
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Make everything writable again first, in case a test took write rights away.
    for (auto it = std::filesystem::recursive_directory_iterator(FsPath(path_), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // Errors are caught in ec rather than thrown, so the destructor cannot throw.
    std::filesystem::permissions(FsPath(path_), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(FsPath(path_), ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const
{
    std::filesystem::path p = FsPath(path_ + relative);
    // Missing parent folders are made first, so relative may name nested folders.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
    return Utf8Path(p);
}

std::string TempDir::Read(const std::string& relative) const
{
    std::ifstream f(FsPath(path_ + relative), std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened gives an empty text.
    ss << f.rdbuf();
    return ss.str();
}

} // namespace qv::test
