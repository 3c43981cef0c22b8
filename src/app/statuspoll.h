// A light watch of the two services beside the window: once a second (by default) a thread of its own asks the
// service manager for each service's state ("sc query", nothing else) and hands what it saw to the interface
// thread, where the form follows it (TMainForm::ServicesObserved). A change made by quorvelctl, another panel or
// a server that died thus shows in the window without a click. The look never blocks the window: the interface
// thread only applies a finished look, and one taken while work ran, or across its start or end, is dropped
// (the work itself says what it did).
//
// It also tells a planned stop from an unexpected one: a service that ran at the last look and now reads stopped
// with the service manager's exit code of an aborted process (its server crashed or was killed) stopped without a
// Stop. Stops asked for (the panel's, quorvelctl's, "net stop") read exit code 0, and a look taken while another
// program holds the program folder's lock (quorvelctl's commands) or across this panel's work counts as planned.
// The form raises the alert and, when the user chose that, the watch has the service restarted as work.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/formdriver.h"
#include "core/records.h"

namespace qv {

class TMainForm;

struct ObservedServices {
    ServiceState apache = ServiceState::Unknown;
    ServiceState mysql = ServiceState::Unknown;
    // WIN32_EXIT_CODE of a stopped service (ServiceProcessAborted: it ended without a stop).
    int apacheExit = 0;
    int mysqlExit = 0;
    // Another program (quorvelctl) held the program folder's lock at the look: what it saw was planned.
    bool plannedElsewhere = false;
};

class StatusPoll {
public:
    using Query = std::function<ObservedServices()>;
    // Starts the watch; the form, the driver and the interface thread must outlive it. query runs on the watch's
    // thread and must touch no record (QueryServiceState with copied names does not).
    StatusPoll(TMainForm& form, FormDriver& driver, InterfaceThread ui, Query query, int intervalMs = 1000);
    // Ends the watch and waits for its thread; a look it posted and not yet applied is then dropped.
    ~StatusPoll();
    StatusPoll(const StatusPoll&) = delete;
    StatusPoll& operator=(const StatusPoll&) = delete;

    // The query of both services by their names (copied here), run in the program's folder.
    // A stopped service with a failure's exit code is looked at once more against lockFile (empty: not at all):
    // when another program holds the lock the look says plannedElsewhere.
    static Query ServiceQuery(const std::string& apacheService, const std::string& mysqlService,
                              const std::string& workDir, const std::string& lockFile = {});

    // The watch of this program's two services (their names and the program's folder from the records), or none
    // while the start-up has not named them. Called on the interface thread while no work runs.
    static std::unique_ptr<StatusPoll> ForServices(TMainForm& form, FormDriver& driver, InterfaceThread ui);

private:
    void Run();

    TMainForm& form_;
    FormDriver& driver_;
    InterfaceThread ui_;
    Query query_;
    int intervalMs_;
    // Shared with the looks posted to the interface thread: false once the watch is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Interface thread: the work serial of the last look applied (none yet: the next one sets the baseline).
    bool applied_ = false;
    unsigned lastSerial_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace qv
