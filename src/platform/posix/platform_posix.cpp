#include <unistd.h>

#include "core/error.h"
#include "platform/platform.h"

namespace qv {

namespace {
class PosixPlatform final : public Platform {
public:
    ProcessOutput RunProcess(const std::string& commandLine, const std::string&, bool, int) override
    {
        throw AppError("Failed to execute " + commandLine + " : 38");
    }
    void SleepMs(int ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }
    bool ConnectLoopback(int, int, bool& socketError) override
    {
        socketError = true;
        return false;
    }
    void OpenAddress(const std::string&) override {}
    void ConsoleOpen() override {}
    void ConsoleWrite(const std::string& text) override
    {
        (void)!write(1, text.data(), text.size());
    }
    std::string ExecutablePath() override { return {}; }
    double Now() override { return 0; }
};
} // namespace

Platform& NativePlatform()
{
    static PosixPlatform instance;
    return instance;
}

} // namespace qv
