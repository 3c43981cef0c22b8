// The product's own work that the panel runs: its backup, its script generation, and the address on the local
// network that the generated scripts call.
#include <algorithm>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/patterns.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/platform.h"
#include "services/lanaddress.h"
#include "services/services.h"

namespace qv {

namespace {

// The backup's bound in seconds: "product/backuptimeout", default one hour. Not a whole number: the conversion
// error; 0 or less: the default.
int BackupTimeoutSeconds()
{
    const int seconds = ReadIntegerValue("product/backuptimeout", DefaultBackupTimeoutSeconds);
    // A bound above this would overflow the milliseconds the runner takes.
    constexpr int maxSeconds = 2000000;
    return seconds <= 0 ? DefaultBackupTimeoutSeconds : std::min(seconds, maxSeconds);
}

bool OutputContains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return Contains(line, text); });
}

} // namespace

BackupOutcome RunProductBackup()
{
    BackupOutcome outcome;
    // A large database takes longer to dump than the runner's limit for the panel's own commands: the backup
    // has a bound of its own (product setting "product/backuptimeout", seconds).
    outcome.boundSeconds = BackupTimeoutSeconds();
    CommandResult result = ExecuteCommands(PhpConfig.Exe + " \"" + ProductSystemConfig.BackFile + "\"", CommandWait::No,
                                           CommandWindow::Hidden, outcome.boundSeconds * 1000);
    outcome.databaseSaved = OutputContains(result.Lines, "Backuping database, successfully saved");
    outcome.filesSaved = OutputContains(result.Lines, "Backuping files, successfully saved");
    outcome.timedOut = result.TimedOut;
    if (outcome.databaseSaved || outcome.filesSaved)
        outcome.folder = OsEnvironment.Location + ProductSystemConfig.Id + "\\backup\\" + FormatDayCount(Os().Now(), "%Y%m");
    outcome.lines = std::move(result.Lines);
    return outcome;
}

std::string GetLocalIP()
{
    CommandResult result = ExecuteCommands("ipconfig", CommandWait::No, CommandWindow::Hidden);
    const std::string address = ChooseLanAddress(result.Lines);
    DebugLog("> GetLocalIP: " + address);
    return address;
}

bool InitBat()
{
    const auto& product = ProductSystemConfig;
    if (product.InitBatFile.empty())
        return false;
    std::string line = product.InitBatFile + " " + PhpConfig.Exe + " http://" + GetLocalIP() + ":" +
                       std::to_string(ApacheConfig.Port) + "/" + product.Id + "/";
    CommandResult result = ExecuteCommands(line, CommandWait::No, CommandWindow::Hidden);
    bool ok = result.ExitStatus == 0;
    DebugLog("> InitBat: " + ChooseText(ok, "true", "false"));
    return ok;
}

} // namespace qv
