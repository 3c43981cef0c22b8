// The Visual C++ runtime check: the servers' architecture from their program files, one detector run for each.
#include "services/runtime.h"

#include <algorithm>
#include <cstdint>

#include "core/records.h"
#include "core/text.h"
#include "exec/runner.h"
#include "platform/files.h"

namespace qv {

namespace {

// Reads width bytes starting at at as a little-endian unsigned number, so the bytes 0x4C, 0x01
// give 0x014C. The caller must keep at + width within the string.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace

std::string ProgramArchitecture(const std::string& path)
{
    // "MZ", the PE header's offset at 0x3C, there "PE\0\0" and the machine field.
    std::string dos;
    // The header is read as 64 bytes, and its size is checked before the four-byte offset at 0x3C
    // is taken from it.
    if (!ReadFileAt(path, 0, 64, dos) || dos.size() < 64 || dos[0] != 'M' || dos[1] != 'Z')
        return {};
    const std::uint32_t offset = LittleEndian(dos, 0x3C, 4);
    std::string pe;
    // An offset beyond 64 MiB is refused rather than read. Six bytes cover the four-byte signature
    // and the two-byte machine field that follows it.
    if (offset > 64 * 1024 * 1024 || !ReadFileAt(path, offset, 6, pe) || pe.size() < 6 ||
        pe.compare(0, 4, std::string("PE\0\0", 4)) != 0)
        return {};
    switch (LittleEndian(pe, 4, 2)) {
    case 0x014C:
        return "x86";
    case 0x8664:
        return "x64";
    case 0xAA64:
        return "arm64";
    default:
        return {};
    }
}

// Duplicates are dropped while the first-seen order is kept: Apache, then PHP, then MySQL. Two x64
// servers and one x86 server give {"x64", "x86"} or {"x86", "x64"}, whichever is met first.
std::vector<std::string> ServerArchitectures()
{
    // The check runs before InitConfig fills the environment's paths.
    const auto [php, apache, mysql] = ResolveServerPathsAside();
    std::vector<std::string> found;
    for (const std::string* exe : {&apache.Exe, &php.Exe, &mysql.Exe}) {
        const std::string architecture = ProgramArchitecture(*exe);
        if (!architecture.empty() && std::find(found.begin(), found.end(), architecture) == found.end())
            found.push_back(architecture);
    }
    if (found.empty())
        found.push_back("x86");
    return found;
}

std::string VCDetectorCommandLine(const std::string& architecture)
{
    return OsEnvironment.RunnerLocation + "vc2008_detector.bat " + architecture;
}

std::string RuntimeInstallerPath(const std::string& architecture)
{
    return OsEnvironment.RunnerLocation + "vcredist_" + architecture + ".exe";
}

// Each architecture gets one detector run, and any output line containing "INSTALLED" counts as
// installed. The check stops at the first architecture not reported, and only that architecture's
// installer is looked for. When all are reported, missing stays empty.
RuntimeCheck CheckRuntime()
{
    RuntimeCheck check;
    for (const std::string& architecture : ServerArchitectures()) {
        bool installed = false;
        for (const auto& line :
             ExecuteCommands(VCDetectorCommandLine(architecture), CommandWait::No, CommandWindow::Hidden).Lines)
            if (Contains(line, "INSTALLED"))
                installed = true;
        if (!installed) {
            check.missing = architecture;
            check.installerHere = FileExists(RuntimeInstallerPath(architecture));
            break;
        }
    }
    return check;
}

} // namespace qv
