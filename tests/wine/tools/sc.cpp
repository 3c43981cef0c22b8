// Test stand-in for the Windows service tool "sc": "sc query NAME", "sc qc NAME", "sc delete NAME", "sc failure"
// and "sc config NAME obj= ACCOUNT" answer from the stand-ins' service state (standin.h) with the lines and exit codes of Windows (1060 for a name that
// has no service). A Chinese system gets the Chinese error texts, in its console code page.
#include "standin.h"
#include "unit/services/windows_output.h"

using namespace qv::standin;
namespace out = qv::test::windows;

namespace {

constexpr int ServiceDoesNotExist = 1060;
constexpr int InvalidParameter = 87;

std::string Missing(const std::string& call)
{
    if (ChineseSystem())
        return "[SC] " + call + " 失败 1060:\r\n\r\n指定的服务未安装。\r\n\r\n";
    return "[SC] " + call +
           " FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service.\r\n\r\n";
}

} // namespace

int main()
{
    auto args = Arguments();
    // sc failure NAME reset= S actions= ...: recorded as given (Windows answers ChangeServiceConfig2).
    if (args.size() > 2 && args[0] == "failure") {
        auto service = Load(args[1]);
        if (!service) {
            Out(Missing("OpenService"));
            return ServiceDoesNotExist;
        }
        service->failure.clear();
        for (std::size_t i = 2; i < args.size(); ++i)
            service->failure += (i > 2 ? " " : "") + args[i];
        Save(*service);
        Out("[SC] ChangeServiceConfig2 SUCCESS\r\n");
        return 0;
    }
    // sc config NAME obj= ACCOUNT: the account the service runs as, recorded and shown by sc qc.
    if (args.size() == 4 && args[0] == "config" && args[2] == "obj=") {
        auto service = Load(args[1]);
        if (!service) {
            Out(Missing("OpenService"));
            return ServiceDoesNotExist;
        }
        service->account = args[3];
        Save(*service);
        Out(out::ScConfigOk);
        return 0;
    }
    if (args.size() != 2) {
        Err("sc stand-in: only \"sc query NAME\", \"sc qc NAME\" and \"sc delete NAME\"\r\n");
        return InvalidParameter;
    }
    const std::string& command = args[0];
    auto service = Load(args[1]);

    if (command == "query") {
        if (!service) {
            Out(Missing("EnumQueryServicesStatus:OpenService"));
            return ServiceDoesNotExist;
        }
        if (service->state == "RUNNING")
            Out(out::ScQueryRunning(service->name));
        else
            Out(service->exitCode < 0 ? out::ScQueryStopped(service->name)
                                      : out::ScQueryStoppedWithExitCode(service->name, service->exitCode));
        return 0;
    }
    if (command == "qc") {
        if (!service) {
            Out(Missing("OpenService"));
            return ServiceDoesNotExist;
        }
        Out(out::ScQc(service->name, service->binary, service->account.empty() ? "LocalSystem" : service->account));
        return 0;
    }
    if (command == "delete") {
        if (!service) {
            Out(Missing("OpenService"));
            return ServiceDoesNotExist;
        }
        // Already marked: Windows refuses a second delete with 1072, on standard error.
        if (service->deletePending) {
            Err(out::ScDeleteMarked);
            return 1072;
        }
        // A running service, or one another program has open, is only marked: it goes when it stops and nothing
        // holds it any more.
        if (service->state == "RUNNING" || service->held) {
            service->deletePending = true;
            Save(*service);
        } else {
            Remove(service->name);
        }
        Out(out::ScDeleteOk);
        return 0;
    }
    Err("sc stand-in: unknown command " + command + "\r\n");
    return InvalidParameter;
}
