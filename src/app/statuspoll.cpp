#include "app/statuspoll.h"

#include <chrono>
#include <vector>

#include "app/mainformunit.h"
#include "core/settings.h"
#include "platform/folderlock.h"
#include "services/services.h"

namespace qv {

StatusPoll::StatusPoll(TMainForm& form, FormDriver& driver, InterfaceThread ui, Query query, int intervalMs)
    : form_(form), driver_(driver), ui_(std::move(ui)), query_(std::move(query)), intervalMs_(intervalMs)
{
    thread_ = std::thread([this] { Run(); });
}

StatusPoll::~StatusPoll()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // On the interface thread, like every applied look: one still queued finds the watch gone.
    *alive_ = false;
}

StatusPoll::Query StatusPoll::ServiceQuery(const std::string& apacheService, const std::string& mysqlService,
                                           const std::string& workDir, const std::string& lockFile)
{
    return [apacheService, mysqlService, workDir, lockFile] {
        const ServiceLook apache = QueryServiceLook(apacheService, workDir);
        const ServiceLook mysql = QueryServiceLook(mysqlService, workDir);
        ObservedServices seen{apache.state, mysql.state, apache.exitCode, mysql.exitCode};
        // The lock is tried only for a look that would raise an alert, and let go at once: a try at every look
        // would make a click's work or quorvelctl find it taken now and then.
        const bool failed = (apache.state == ServiceState::Stopped && apache.exitCode != 0) ||
                            (mysql.state == ServiceState::Stopped && mysql.exitCode != 0);
        if (failed && !lockFile.empty()) {
            FolderLock lock;
            seen.plannedElsewhere = lock.Acquire(lockFile, 0) == FolderLock::Outcome::Busy;
        }
        return seen;
    };
}

std::unique_ptr<StatusPoll> StatusPoll::ForServices(TMainForm& form, FormDriver& driver, InterfaceThread ui)
{
    if (ApacheConfig.ServiceName.empty() || MysqlConfig.ServiceName.empty())
        return nullptr;
    return std::make_unique<StatusPoll>(
        form, driver, std::move(ui),
        ServiceQuery(ApacheConfig.ServiceName, MysqlConfig.ServiceName, OsEnvironment.Location, FolderLockFile()));
}

void StatusPoll::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stop_; })) {
        const unsigned serial = driver_.WorkSerial();
        if (serial % 2 != 0)
            continue; // work runs: it queries and says what it does itself
        lock.unlock();
        const ObservedServices seen = query_();
        lock.lock();
        if (stop_)
            break;
        std::weak_ptr<bool> alive = alive_;
        ui_.post([this, alive, serial, seen] {
            const auto watch = alive.lock();
            if (!watch || !*watch || driver_.Busy() || driver_.WorkSerial() != serial)
                return;
            // Two looks in a row with no work of this panel between them: a change between them was not planned
            // here.
            const bool continuous = applied_ && lastSerial_ == serial;
            applied_ = true;
            lastSerial_ = serial;
            std::vector<ServerKind> restart;
            bool checkAfterLogon = false;
            driver_.Handle([&] {
                restart = form_.ServicesWatched(seen, continuous);
                checkAfterLogon = form_.AfterLogonCheckDue(seen);
            });
            for (ServerKind kind : restart)
                driver_.Work([this, kind] { form_.RestartAfterUnexpectedStop(kind); });
            if (checkAfterLogon)
                driver_.Work([this] { form_.CheckAfterLogon(); });
        });
    }
}

} // namespace qv
