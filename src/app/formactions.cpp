// The real operations behind the main window, kept in a file of their own so that a test that brings its own
// actions does not pull in the service modules.
#include "app/backupactions.h"
#include "app/backupwords.h"
#include "app/mainformunit.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/exposure.h"
#include "services/logfiles.h"
#include "services/mysqldata.h"
#include "services/services.h"

namespace qv {

FormActions RealFormActions()
{
    FormActions a;
    a.LoadConfig = [] { LoadConfig(); };
    a.InitConfig = [] { InitConfig(); };
    a.CheckRuntime = [] { return CheckRuntime(); };
    a.InstallVC = [](const std::string& architecture) { InstallVC(architecture); };
    a.RestartService = [](ServerRecord& server, IfMissing ifMissing, Attempt attempt) {
        return RestartService(server, ifMissing, attempt);
    };
    a.StopService = [](ServerRecord& server, AfterStop after) { return StopService(server, after); };
    a.GetServiceStatus = [](ServerRecord& server) { return GetServiceStatus(server); };
    a.UninstallAllServices = [] { return UninstallAllServices(); };
    a.CheckReadiness = [] { CheckReadiness(); };
    a.RegenerateConfigFiles = [] {
        FixAllConfigFiles();
        // Before Apache starts its rotation program, which would remove a log of before the rotation.
        KeepApacheLogsBeforeRotation();
    };
    a.PrefetchStartUp = [] { PrefetchStartUpCommands(); };
    a.RunBackup = [] { return RunProductBackup(); };
    a.GenerateScripts = [] { return InitBat(); };
    a.SnapshotMysqlData = [](SnapshotMoment moment) { return SnapshotMysqlData(MysqlConfig, moment); };
    a.ListSetAsideData = [] { return ListSetAsideData(MysqlDataFolder(MysqlConfig)); };
    a.PlanMysqlRecovery = [](const DamageFinding& damage, const std::string& skip) {
        return PlanMysqlRecovery(MysqlConfig, damage, skip);
    };
    a.RecoverMysqlData = [](const RecoveryPlan& plan, RecoveryStep step) { return RecoverMysqlData(plan, step); };
    a.CheckDiskSpace = [] { return CheckDiskSpace(); };
    a.RotateMysqlErrorLog = [] { return RotateMysqlErrorLog(MysqlConfig); };
    a.ReportUnexpectedStop = [](const ServerRecord& server, int exitCode) { ReportUnexpectedStop(server, exitCode); };
    a.SetLogonStart = [](bool on) { return SetLogonStart(NativeLogonStart(), on); };
    a.CheckWhatAnswers = [] { return CheckWhatAnswers({}, ReadinessWords::FailuresOnly); };
    a.ReportNotBack = [](const ServerRecord& server, const std::string& headline) {
        ReportServiceDown(server, headline);
    };
#ifndef _WIN32
    // The Windows panel leaves the scheduled backup's health and the exposure check to quorvelctl (status,
    // exposure): their code would take the program past its bound of 1 MB.
    a.BackupHealthLines = [] { return BackupHealthText(CheckBackupHealth(Os().Now()), true); };
    a.ExposureSummaryLine = [] {
        ExposureBounds configurationOnly;
        configurationOnly.ask = false;
        return ExposureSummary(CheckExposure("", configurationOnly));
    };
    AddBackupActions(a);
#endif
    return a;
}

} // namespace qv
