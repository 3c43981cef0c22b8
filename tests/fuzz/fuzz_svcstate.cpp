// The Linux service tools' registration and state files from any bytes: a registration is either read whole
// (and what is read is what is written back and read again) or refused with a message; a state file never
// gives a state outside the four, and without a supervisor holding the lock the service reads STOPPED.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "svc/state.h"

using namespace qv;
using namespace qv::fuzz;
using namespace qv::svc;

namespace {

bool SameRegistration(const Registration& a, const Registration& b)
{
    return a.name == b.name && a.binPath == b.binPath && a.displayName == b.displayName && a.startType == b.startType &&
           a.port == b.port && a.notify == b.notify && a.startTimeoutSec == b.startTimeoutSec &&
           a.stopTimeoutSec == b.stopTimeoutSec && a.deletePending == b.deletePending;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = Input(data, size);
    const std::string dir = Folder() + "svc";
    static const bool once = [&] {
        ::mkdir(dir.c_str(), 0700);
        ::setenv("QV_SERVICE_STATE", dir.c_str(), 1);
        return true;
    }();
    (void)once;
    StateFolder folder;
    std::string error;
    Check(folder.Open(false, error), "state folder: " + error);

    WriteFile(dir + "/fz.service", text);
    ::chmod((dir + "/fz.service").c_str(), 0600);
    Registration reg;
    const bool read = folder.ReadRegistration("fz", reg, error);
    if (!read) {
        Check(!error.empty(), "a refused registration without a message");
    } else {
        Check(error.empty(), "a read registration with a message");
        Check(!reg.binPath.empty(), "a registration without a command line");
        Check(Lower(reg.name) == "fz", "the registration of fz names another service: " + reg.name);
        Registration copy = reg;
        copy.name = "fz";
        int err = 0;
        Check(folder.WriteRegistration(copy, false, err), "write back");
        Registration back;
        Check(folder.ReadRegistration("fz", back, error), "read back: " + error);
        Check(SameRegistration(copy, back), "the registration changed through a write and a read");
    }

    WriteFile(dir + "/fz.state", text);
    const auto rec = folder.ReadStatus("fz");
    if (rec)
        Check(static_cast<int>(rec->state) >= 1 && static_cast<int>(rec->state) <= 4, "a state outside the four");
    const Observed seen = folder.Observe("fz");
    Check(seen.state == SvcState::Stopped && !seen.supervised, "no supervisor, yet not STOPPED");
    return 0;
}
