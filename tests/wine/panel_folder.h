// A Windows program folder for the panel in a temporary folder, with the test stand-ins of the servers'
// programs in it, the Windows tools' stand-ins in a system folder of its own (reached through the process
// layer's system-folder seam) and a service state folder of their own, and the panel's handlers running over
// the real process layer: only the program file's place is the folder's and pauses are recorded, not waited.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/messages.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/win32/process_win32.h"
#include "platform/win32/unicode.h"
#include "support/fakes.h"
#include "support/firewall_double.h"
#include "support/grants_double.h"
#include "support/sockets.h"

namespace qv::test {

// The native platform, with the panel's program file in the program folder and recorded pauses.
class PanelPlatform : public Platform {
public:
    std::string exe;
    std::vector<std::string> commands;
    std::vector<int> sleeps;
    std::vector<std::string> opened;

    ProcessOutput RunProcess(const std::string& line, const std::string& workDir, bool hide, int timeoutMs) override
    {
        commands.push_back(line);
        return NativePlatform().RunProcess(line, workDir, hide, timeoutMs);
    }
    void SleepMs(int ms) override { sleeps.push_back(ms); }
    bool ConnectLoopback(int port, int timeoutMs, bool& socketError) override
    {
        return NativePlatform().ConnectLoopback(port, timeoutMs, socketError);
    }
    int TryListenAnyAddress(int port, bool ipv6) override { return NativePlatform().TryListenAnyAddress(port, ipv6); }
    int TryListenAt(int port, const std::string& address) override
    {
        return NativePlatform().TryListenAt(port, address);
    }
    PortHolderInfo FindPortHolder(int port) override { return NativePlatform().FindPortHolder(port); }
    std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>& files) override
    {
        return NativePlatform().FindFileHolders(files);
    }
    bool EndProcess(int pid, const std::string& program, int graceMs) override
    {
        return NativePlatform().EndProcess(pid, program, graceMs);
    }
    // The commands are recorded without a lock: one at a time.
    bool ConcurrentProcesses() const override { return false; }
    bool OpenAddress(const std::string& address) override
    {
        opened.push_back(address);
        return true;
    }
    void ConsoleOpen() override {}
    void ConsoleWrite(const std::string&) override {}
    std::string ExecutablePath() override { return exe; }
    double Now() override { return NativePlatform().Now(); }
    // The prompt's elevation as the test plays it (Wine's own answer depends on the program's manifest).
    bool elevated = true;
    bool Elevated() override { return elevated; }
};

inline std::string WindowsPath(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// A loopback port that nothing listens on now, chosen by the system: the tests never depend on which well-known
// ports the machine has free or busy.
inline int UnusedPort()
{
    Listener probe;
    return probe.ok() ? probe.port() : 0;
}

// The build folder, from this test program's place in its bin folder.
inline std::string BuildFolder()
{
    std::string exe = NativePlatform().ExecutablePath();
    std::string bin = exe.substr(0, exe.find_last_of("\\/"));
    return bin.substr(0, bin.find_last_of("\\/") + 1);
}

class PanelFolder {
public:
    Sandbox sandbox;
    PanelPlatform os;
    // The firewall's rules in memory: the flows never change the Wine prefix's firewall.
    RecordingFirewall firewall;
    // The folders' access lists as asked: Wine knows no service's account and keeps no list that is set.
    RecordingGrants grants;
    TempDir dir{"qvflow_"};
    const std::string location = WindowsPath(dir.path()); // ends with "\"
    const std::string system = location + "system32";
    const std::string state = location + "services";
    // The user's ports, chosen at run time (the panel's defaults, 80 and 3306, may be any program's here).
    const int apachePort = UnusedPort();
    const int mysqlPort = UnusedPort();
    std::unique_ptr<TMainForm> form;

    PanelFolder()
    {
        namespace fs = std::filesystem;
        const std::string standins = BuildFolder() + "standins\\";
        fs::create_directories(FsPath(system));
        fs::create_directories(FsPath(state));
        for (const char* tool : {"sc.exe", "net.exe", "ipconfig.exe"})
            fs::copy_file(FsPath(standins + tool), FsPath(system + "\\" + tool));
        for (const char* server : {"apache\\bin\\httpd.exe", "mysql\\bin\\mysqld.exe", "php\\php.exe"}) {
            std::string name = server;
            fs::create_directories(FsPath(location + name.substr(0, name.find_last_of('\\'))));
            fs::copy_file(FsPath(standins + name.substr(name.find_last_of('\\') + 1)), FsPath(location + name));
        }
        // The runner folder as the build stages it for Windows; templates of our own where it has none.
        fs::copy(FsPath(BuildFolder() + "stage\\runner"), FsPath(location + "runner"), fs::copy_options::recursive);
        // The runtime is not what these flows try (Wine's prefix has none registered): the detector says it is there.
        dir.Write("runner/vc2008_detector.bat", "@echo VC2008 runtime: INSTALLED\r\n");
        if (!fs::exists(FsPath(location + "runner\\res"))) {
            dir.Write("runner/res/apache/conf/httpd.conf",
                      "ServerRoot \"%APP_LOCATION%apache\"\r\nListen %APACHE_PORT%\r\n");
            dir.Write("runner/res/mysql/my.ini", "[mysqld]\r\nbasedir=%APP_LOCATION%mysql\r\nport=%MYSQL_PORT%\r\n");
            dir.Write("runner/res/php/php.ini", "extension_dir = \"%APP_LOCATION%php/ext\"\r\n");
            dir.Write("runner/res/phpmyadmin/config.inc.php",
                      "<?php\r\n$cfg['Servers'][1]['port'] = '%MYSQL_PORT%';\r\n");
        }
        fs::create_directories(FsPath(location + "apache\\conf"));
        dir.Write("phpmyadmin/README", "phpMyAdmin - Readme\r\n===================\r\n\r\nVersion 4.9.11\r\n");
        dir.Write("quorvel/config/my.php", "<?php\r\n$config->db->port = '3306';\r\n");
        EXPECT_TRUE(apachePort > 0 && mysqlPort > 0 && apachePort != mysqlPort);
        dir.Write("runner/config.user.json", "{ \"apache\" : { \"port\" : " + std::to_string(apachePort) +
                                                 " }, \"mysql\" : { \"port\" : " + std::to_string(mysqlPort) + " } }\r\n");

        os.exe = location + "quorvel-panel.exe";
        SetOs(&os);
        win32::SetSystemFolders(system, "");
        SetEnvironmentVariableW(L"QV_STANDIN_STATE", win32::Widen(state).c_str());
        form = std::make_unique<TMainForm>(RealFormActions());
    }

    ~PanelFolder()
    {
        SetEnvironmentVariableW(L"QV_STANDIN_STATE", nullptr);
        win32::SetSystemFolders("", "");
    }

    // The program's start: the creation event, then the first showing.
    void Start()
    {
        RunHandler([&] { form->FormCreate(); });
        ASSERT_FALSE(form->Closed()) << MessagePanelText();
        form->SetVisible(true);
        RunHandler([&] { form->FormShow(); });
    }

    void Click(const std::string& name)
    {
        RunHandler([&] { form->Click(name); });
    }

    // The stand-ins' record of a service: its "key=value" lines, empty when the service is not registered.
    std::string Registration(const std::string& name) const { return dir.Read("services/" + name + ".service"); }

    // The panel's lines written since the last call. Every message starts with a line break, so the panel's text
    // begins with one, which is no line of its own.
    std::vector<std::string> NewPanelLines()
    {
        std::vector<std::string> lines = SplitLines(MessagePanelText());
        if (!lines.empty() && lines.front().empty())
            lines.erase(lines.begin());
        std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, lines.size())),
                                       lines.end());
        seen_ = lines.size();
        return fresh;
    }

private:
    std::size_t seen_ = 0;
};

} // namespace qv::test
