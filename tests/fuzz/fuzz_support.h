// Shared pieces of the fuzz targets: a broken invariant stops the run (libFuzzer keeps the input), a private
// temporary folder, a platform whose every command answers with the fuzzer's bytes, and the references the
// targets compare against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qv::fuzz {

// A broken invariant: the message and the offending texts on standard error, then abort.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool ok, const std::string& what)
{
    if (!ok)
        Fail(what);
}

inline std::string_view Input(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own, removed at exit; ends with "/".
const std::string& Folder();
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

// Answers the first command with `output` and every later one with `later`; pauses are not waited; the
// program lives in Folder().
class ScriptedPlatform : public Platform {
public:
    std::string output;
    std::string later;
    int exitStatus = 0;
    int calls = 0;
    ProcessOutput RunProcess(const std::string&, const std::string&, bool, int) override
    {
        return ProcessOutput{calls++ == 0 ? output : later, exitStatus, false};
    }
    void SleepMs(int) override {}
    bool ConnectLoopback(int, int, bool& socketError) override
    {
        socketError = false;
        return false;
    }
    int TryListenAnyAddress(int, bool) override { return 0; }
    int TryListenAt(int, const std::string&) override { return 0; }
    PortHolderInfo FindPortHolder(int) override { return {}; }
    std::vector<PortHolderInfo> FindFileHolders(const std::vector<std::string>&) override { return {}; }
    bool EndProcess(int, const std::string&, int) override { return false; }
    bool ConcurrentProcesses() const override { return false; }
    bool OpenAddress(const std::string&) override { return true; }
    void ConsoleOpen() override {}
    void ConsoleWrite(const std::string&) override {}
    std::string ExecutablePath() override { return Folder() + "panel"; }
    double Now() override { return 46000.5; }
    bool Elevated() override { return true; }
};

// The pieces of text between the separators, an empty one included (so one more than there are separators).
std::vector<std::string> SplitAt(std::string_view text, std::string_view separator);

// ASCII letters lowered.
std::string Lower(std::string_view s);

} // namespace qv::fuzz
