// Test stand-in for "net start NAME" and "net stop NAME": changes the service's state in the stand-ins' service
// state (standin.h) and answers with the lines and exit codes of Windows (2 for every refusal, its text on
// standard error). A start fails, as on Windows with system error 2, when the registered program file is gone.
#include "standin.h"
#include "unit/services/windows_output.h"

using namespace qv::standin;
namespace out = qv::test::windows;

namespace {

constexpr int NetError = 2;

int Refuse(const std::string& text)
{
    Err(text + "\r\n\r\n");
    return NetError;
}

int Help(const std::string& text, int message)
{
    return Refuse(text + "\r\n\r\nMore help is available by typing NET HELPMSG " + std::to_string(message) + ".");
}

} // namespace

int main()
{
    auto args = Arguments();
    if (args.size() != 2 || (args[0] != "start" && args[0] != "stop")) {
        Err("net stand-in: only \"net start NAME\" and \"net stop NAME\"\r\n");
        return NetError;
    }
    auto service = Load(args[1]);
    if (!service)
        return Help("The service name is invalid.", 2185);

    if (args[0] == "start") {
        if (service->state == "RUNNING")
            return Help("The requested service has already been started.", 2182);
        if (service->deletePending)
            return Refuse("System error 1072 has occurred.\r\n\r\nThe specified service has been marked for deletion.");
        if (!ProgramOfLineExists(service->binary))
            return Refuse("System error 2 has occurred.\r\n\r\nThe system cannot find the file specified.");
        service->state = "RUNNING";
        service->exitCode = -1;
        Save(*service);
        Out(out::NetStartOk(service->name));
        return 0;
    }

    if (service->state != "RUNNING")
        return Help("The " + service->name + " service is not started.", 3521);
    service->state = "STOPPED";
    service->exitCode = 0;
    if (service->deletePending)
        Remove(service->name);
    else
        Save(*service);
    Out(out::NetStopOk(service->name));
    return 0;
}
