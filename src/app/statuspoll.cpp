#include "app/statuspoll.h"

#include <chrono>

#include "app/mainformunit.h"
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
                                           const std::string& workDir)
{
    return [apacheService, mysqlService, workDir] {
        return ObservedServices{QueryServiceState(apacheService, workDir), QueryServiceState(mysqlService, workDir)};
    };
}

std::unique_ptr<StatusPoll> StatusPoll::ForServices(TMainForm& form, FormDriver& driver, InterfaceThread ui)
{
    if (ApacheConfig.ServiceName.empty() || MysqlConfig.ServiceName.empty())
        return nullptr;
    return std::make_unique<StatusPoll>(
        form, driver, std::move(ui),
        ServiceQuery(ApacheConfig.ServiceName, MysqlConfig.ServiceName, OsEnvironment.Location));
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
            driver_.Handle([this, seen] { form_.ServicesObserved(seen.apache, seen.mysql); });
        });
    }
}

} // namespace qv
