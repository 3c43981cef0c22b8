#include "support/fakes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/settings.h"
#include "i18n/lang.h"

namespace qv::test {

void FakePlatform::Script(const std::string& commandLine, std::vector<Answer> answers)
{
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
                                       int)
{
    commands.push_back(commandLine);
    lastWorkDirs.push_back(workDir);
    lastHideWindow.push_back(hideWindow);
    auto it = scripts_.find(commandLine);
    Answer a;
    if (it != scripts_.end() && !it->second.empty()) {
        a = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
    } else if (fallback) {
        a = fallback(commandLine);
    } else {
        throw AppError("Failed to execute " + commandLine + " : 2");
    }
    return ProcessOutput{a.output, a.exitStatus, false};
}

bool FakePlatform::ConnectLoopback(int port, int, bool& socketError)
{
    probes.push_back(port);
    socketError = socketFails;
    if (socketFails)
        return false;
    return busyPorts.count(port) > 0;
}

bool FakeDialogs::AskYesNo(const std::string& text)
{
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
}

Sandbox::Sandbox()
{
    ResetAll();
    SetOs(&os);
    SetDialogs(&dialogs);
}

Sandbox::~Sandbox()
{
    ResetAll();
    SetOs(nullptr);
    SetDialogs(nullptr);
}

void ResolveRecordsAt(const std::string& location)
{
    OsEnvironment.Location = location;
    OsEnvironment.RunnerLocation = location + "runner/";
    ResolvePhpPaths();
    ResolveApachePaths();
    ResolveMysqlPaths();
    ResolvePhpmyadminPaths();
    ResolveProductPaths();
    ApacheConfig.Port = UserConfiguration.ApachePort = 80;
    MysqlConfig.Port = UserConfiguration.MysqlPort = 3306;
}

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    path_ = std::string(made) + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Make everything writable again first, in case a test took write rights away.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const
{
    std::filesystem::path p = path_ + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p.string();
}

std::string TempDir::Read(const std::string& relative) const
{
    std::ifstream f(path_ + relative, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace qv::test
