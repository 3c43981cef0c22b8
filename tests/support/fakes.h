// Test doubles for the OS seam and the dialogs: a scripted command runner answering with recorded output,
// a sleep that records instead of waiting, chosen busy ports, a captured debug console, scripted answers.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/dialogs.h"
#include "platform/firewall.h"
#include "platform/foldergrants.h"
#include "platform/platform.h"

namespace qv::test {

class FakePlatform : public Platform {
public:
    struct Answer {
        std::string output;
        int exitStatus = 0;
        bool timedOut = false; // the runner's time limit ended the command
        int startError = 0;    // the program could not be started (an OS error number)
    };
    // Answers for a command line, used in order; the last one repeats. A line without answers gets the
    // fallback (if set) or throws the runner's start failure.
    void Script(const std::string& commandLine, std::vector<Answer> answers);
    void Script(const std::string& commandLine, const std::string& output, int exitStatus = 0);
    std::function<Answer(const std::string& commandLine)> fallback;

    std::vector<std::string> commands;       // every command line run, in order
    std::vector<int> timeouts;               // the time limit each of them was run with
    std::vector<int> sleeps;                 // every pause asked for
    std::set<int> busyPorts;                 // ports where a connection succeeds
    std::map<int, int> unbindable;           // ports whose wildcard bind fails, with the error number
    std::vector<std::pair<int, bool>> binds; // every bind probe on every address: port, IPv6
    std::map<int, PortHolderInfo> holders;   // who holds a port (Unknown for any other)
    bool concurrent = false;                 // RunProcess may be called from several threads (it then locks)
    std::vector<int> probes;                 // every port probed
    bool socketFails = false;
    std::vector<std::string> opened;   // addresses handed to the desktop
    std::string console;               // everything written to the debug console
    int consoleOpens = 0;
    std::string exePath = "C:\\qv\\panel.exe";
    double now = 46000.5;
    // Every bind probe on one address: port, address (unbindable applies to them too).
    std::vector<std::pair<int, std::string>> bindsAt;

    ProcessOutput RunProcess(const std::string& commandLine, const std::string& workDir, bool hideWindow,
                             int timeoutMs) override;
    void SleepMs(int ms) override { sleeps.push_back(ms); }
    bool ConnectLoopback(int port, int timeoutMs, bool& socketError) override;
    int TryListenAnyAddress(int port, bool ipv6) override;
    int TryListenAt(int port, const std::string& address) override;
    PortHolderInfo FindPortHolder(int port) override;
    // Who has a file open, by the file's path as asked (none for any other file); EndProcess records each end and,
    // unless endFails, takes the pid out of fileHolders and holders.
    std::map<std::string, std::vector<PortHolderInfo>> fileHolders;
    std::vector<std::pair<int, std::string>> ended; // pid, program
    bool endFails = false;
    std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files) override;
    bool EndProcess(int pid, const std::string& program, int graceMs) override;
    bool ConcurrentProcesses() const override { return concurrent; }
    bool OpenAddress(const std::string& address) override
    {
        opened.push_back(address);
        openedOn = std::this_thread::get_id();
        return !noBrowser;
    }
    bool noBrowser = false; // OpenAddress reaches no handler
    std::thread::id openedOn; // the thread of the last OpenAddress
    void ConsoleOpen() override { ++consoleOpens; }
    void ConsoleWrite(const std::string& text) override { console += text; }
    std::string ExecutablePath() override { return exePath; }
    double Now() override { return now; }
    bool elevated = true; // an administrator's prompt
    bool Elevated() override { return elevated; }

    std::vector<std::string> lastWorkDirs;
    std::vector<bool> lastHideWindow;

private:
    std::map<std::string, std::deque<Answer>> scripts_;
    std::mutex mutex_;
};

class FakeDialogs : public Dialogs {
public:
    std::deque<bool> yesNoAnswers;              // next answers to AskYesNo (No when empty)
    std::deque<std::pair<bool, std::string>> inputAnswers; // next answers to InputQuery (cancel when empty)
    std::vector<std::string> messages;          // information boxes shown
    std::vector<std::string> questions;         // questions asked
    std::vector<std::string> errors;            // error boxes shown
    std::vector<std::string> inputs;            // input box prompts

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& text) override;
    bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override;
    void ShowError(const std::string& text) override { errors.push_back(text); }
};

// Installs a FakePlatform and FakeDialogs for the test's lifetime and resets every global state (records,
// settings, language, message panel, debug console) before and after.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    FakePlatform os;
    FakeDialogs dialogs;
    NoFirewall firewall; // a test that needs a firewall installs a RecordingFirewall over it
    NoFolderGrants grants; // and one that needs the folders' access lists a RecordingGrants
};

// Fills every record's paths for a program folder at location (runner folder location + "runner/") from the
// product settings, with the default ports 80 and 3306 in the records and the user settings, as start-up would.
void ResolveRecordsAt(const std::string& location);

// Paths as UTF-8 texts and as std::filesystem paths, the same on every platform.
// The lines of several lists, one after another.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    // The folder's name is prefix followed by twelve hexadecimal digits.
    explicit TempDir(const std::string& prefix = "qvtest-");
    ~TempDir();
    const std::string& path() const { return path_; } // ends with "/"
    std::string Write(const std::string& relative, const std::string& content) const; // returns full path
    std::string Read(const std::string& relative) const;

private:
    std::string path_;
};

} // namespace qv::test
