// A main window over the sandbox (scripted runner, answered dialogs) with service actions that record their
// calls and answer from a script, so that the window's flows are seen without the service modules.
#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "support/servers.h"
#include "support/fakes.h"

namespace qv::test {

inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(FsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A path of the records as the user sees it: "/" throughout on Linux, "\" throughout on Windows. The commands
// keep the records' text.
inline std::string Shown(const std::string& recordPath)
{
#ifdef _WIN32
    return ReplaceAll(recordPath, "/", "\\");
#else
    return ReplaceAll(recordPath, "\\", "/");
#endif
}

// A program folder whose path passes the location check (letters, digits, "_" and "/" only), with an empty
// Simplified Chinese pack so that every text is its built-in default.
struct ProgramFolder {
    TempDir dir{"qvform_"};
    std::string path = dir.path(); // ends with "/"
    ProgramFolder() { WritePack("zh_cn", ""); }
    void Write(const std::string& relative, const std::string& content) const { dir.Write(relative, content); }
    void WritePack(const std::string& code, const std::string& content) const
    {
        Write("runner/languages/" + code + ".ini", content);
    }
};

struct FormFixture {
    Sandbox sandbox;
    ProgramFolder folder;
    std::vector<std::string> calls;      // "restart apacheqv 0", "stop mysqlqv", "install-vc", ...
    std::deque<bool> restartAnswers;     // next results of RestartService (false when empty)
    std::deque<bool> stopAnswers;        // next results of StopService (true when empty)
    bool vcInstalled = true;
    bool runtimeInstallerHere = true; // the runner folder holds the missing runtime's installer
    bool uninstallAnswer = true; // result of UninstallAllServices
    std::string apacheStatus = "stopped";
    std::string mysqlStatus = "stopped";
    std::string location = folder.path;
    std::function<void()> loadConfig;    // replaces the default start-up loading when set
    std::function<void()> initConfig;    // runs after the default record filling when set
    std::function<void()> duringRestart; // runs inside every RestartService call when set
    // Shapes each RestartService outcome after its answer (its cause, the data damage), when set.
    std::function<void(StartOutcome& outcome)> shapeStart;
    std::function<void()> regenerate;    // runs when the Run writes the configuration files, when set
    std::function<void()> readiness;     // runs when the Run checks whether the servers answer, when set
    // MySQL's data: the snapshot and recovery calls ("snapshot after-stop", "plan", "repair", "restore"), kept
    // apart from calls so that the flows' other checks read as before.
    std::vector<std::string> dataCalls;
    std::function<SnapshotOutcome(SnapshotMoment)> snapshot; // answers SnapshotMysqlData (Off when not set)
    RecoveryPlan plan;                                       // what PlanMysqlRecovery answers
    DamageFinding plannedFor;                                // the damage PlanMysqlRecovery was last asked about
    std::deque<RecoveryOutcome> recoveries;                  // next results of RecoverMysqlData (NotPossible)
    // The disk-space look and MySQL's log rotation: "disk" and "rotate after <the last data call>".
    std::vector<std::string> logCalls;
    DiskSpaceReport disk; // what CheckDiskSpace answers (nothing low when not set)
    LogRotation rotation; // what RotateMysqlErrorLog answers (nothing done when not set)
    FormActions actions; // the recording actions the form was made with (a test may add some and make it again)
    std::unique_ptr<TMainForm> form;

    FormFixture()
    {
        FormActions& a = actions;
        a.LoadConfig = [this] {
            calls.push_back("load");
            if (loadConfig)
                return loadConfig();
            OsEnvironment.Location = location;
            OsEnvironment.RunnerLocation = location + "runner/";
            UserConfiguration.ApachePort = 80;
            UserConfiguration.MysqlPort = 3306;
            UserConfiguration.Language = "zh_cn";
        };
        a.InitConfig = [this] {
            calls.push_back("init");
            ApacheConfig.ServiceName = ApacheServiceName;
            MysqlConfig.ServiceName = MysqlServiceName;
            ApacheConfig.Status = StateOf(apacheStatus);
            MysqlConfig.Status = StateOf(mysqlStatus);
            ApacheConfig.Port = UserConfiguration.ApachePort;
            MysqlConfig.Port = UserConfiguration.MysqlPort;
            ResolvePhpPaths();
            ResolveProductPaths();
            if (initConfig)
                initConfig();
        };
        a.CheckRuntime = [this] { return vcInstalled ? RuntimeCheck{} : RuntimeCheck{"x64", runtimeInstallerHere}; };
        a.InstallVC = [this](const std::string& architecture) { calls.push_back("install-vc " + architecture); };
        a.RestartService = [this](ServerRecord& server, IfMissing ifMissing, Attempt attempt) {
            const std::string& name = server.ServiceName;
            calls.push_back("restart " + name + (ifMissing == IfMissing::Install ? "" : " noinstall") +
                            (attempt == Attempt::Second ? " 2" : " 1"));
            AddMessage("restart " + name);
            if (duringRestart)
                duringRestart();
            bool ok = !restartAnswers.empty() && restartAnswers.front();
            if (!restartAnswers.empty())
                restartAnswers.pop_front();
            StartOutcome out;
            out.running = ok;
            out.port = ok ? server.Port : 0;
            if (shapeStart)
                shapeStart(out);
            return out;
        };
        a.StopService = [this](ServerRecord& server, AfterStop after) {
            const std::string& name = server.ServiceName;
            calls.push_back("stop " + name + (after == AfterStop::Remove ? " remove" : ""));
            bool ok = stopAnswers.empty() || stopAnswers.front();
            if (!stopAnswers.empty())
                stopAnswers.pop_front();
            return ok;
        };
        a.GetServiceStatus = [this](ServerRecord& server) {
            calls.push_back("status " + server.ServiceName);
            server.Status = StateOf(server.IsApache() ? apacheStatus : mysqlStatus);
            return server.Status;
        };
        a.RegenerateConfigFiles = [this] {
            calls.push_back("regenerate");
            if (regenerate)
                regenerate();
        };
        a.CheckReadiness = [this] {
            calls.push_back("check");
            AddMessage("check");
            if (readiness)
                readiness();
        };
        // The product's own work runs for real, against the scripted commands.
        const FormActions real = RealFormActions();
        a.RunBackup = real.RunBackup;
        a.GenerateScripts = real.GenerateScripts;
        a.UninstallAllServices = [this] {
            calls.push_back("uninstall");
            return uninstallAnswer;
        };
        a.SnapshotMysqlData = [this](SnapshotMoment moment) {
            dataCalls.push_back(moment == SnapshotMoment::AfterStop ? "snapshot after-stop" : "snapshot before-start");
            return snapshot ? snapshot(moment) : SnapshotOutcome{};
        };
        a.PlanMysqlRecovery = [this](const DamageFinding& damage, const std::string& skip) {
            plannedFor = damage;
            dataCalls.push_back(skip.empty() ? "plan" : "plan skipping " + skip);
            return plan;
        };
        a.RecoverMysqlData = [this](const RecoveryPlan&, RecoveryStep step) {
            dataCalls.push_back(step == RecoveryStep::RepairCopy ? "repair" : "restore");
            RecoveryOutcome out;
            if (!recoveries.empty()) {
                out = recoveries.front();
                recoveries.pop_front();
            }
            return out;
        };
        a.CheckDiskSpace = [this] {
            logCalls.push_back("disk");
            return disk;
        };
        a.RotateMysqlErrorLog = [this] {
            logCalls.push_back("rotate after " + (dataCalls.empty() ? std::string("nothing") : dataCalls.back()));
            return rotation;
        };
        form = std::make_unique<TMainForm>(a);
    }

    // The program's start: the creation event through the dispatch, then the first showing.
    void Start()
    {
        RunHandler([&] { form->FormCreate(); });
        if (!form->Closed()) {
            form->SetVisible(true);
            RunHandler([&] { form->FormShow(); });
        }
    }

    void Click(const std::string& name)
    {
        RunHandler([&] { form->Click(name); });
    }

    std::vector<std::string> PanelLines() const { return SplitLines(MessagePanelText()); }

    std::vector<std::string> Restarts() const
    {
        std::vector<std::string> r;
        for (const auto& c : calls)
            if (c.rfind("restart ", 0) == 0 || c.rfind("stop ", 0) == 0)
                r.push_back(c);
        return r;
    }
};

} // namespace qv::test
