// The runtime check: the servers' architecture read from their program files, and the detector asked for each.
#include <gtest/gtest.h>

#include <string>

#include "core/records.h"
#include "services/runtime.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

// The first bytes of a Windows program: "MZ", the PE header's offset at 0x3C, "PE\0\0" and the machine.
std::string ProgramBytes(unsigned machine, unsigned peOffset = 0x80)
{
    std::string bytes(peOffset + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        bytes[0x3C + i] = static_cast<char>((peOffset >> (8 * i)) & 0xFF);
    bytes.replace(peOffset, 4, std::string("PE\0\0", 4));
    bytes[peOffset + 4] = static_cast<char>(machine & 0xFF);
    bytes[peOffset + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

TEST(Runtime, TheProgramsArchitectureComesFromItsHeader)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        const char* architecture;
    } cases[] = {
        {"32-bit", ProgramBytes(0x014C), "x86"},
        {"64-bit", ProgramBytes(0x8664), "x64"},
        {"ARM64", ProgramBytes(0xAA64), "arm64"},
        {"a header far into the file", ProgramBytes(0x8664, 0x400), "x64"},
        {"another machine", ProgramBytes(0x01C4), ""},
        {"a script, not a program", "#!/bin/sh\necho Apache/2.4\n" + std::string(80, ' '), ""},
        {"cut short before the machine", ProgramBytes(0x8664).substr(0, 0x82), ""},
        {"its header's offset past the end", ProgramBytes(0x8664, 0x7FFFFFF0).substr(0, 64), ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramArchitecture(dir.Write("program.exe", c.bytes)), c.architecture) << c.what;
    EXPECT_EQ(ProgramArchitecture(dir.path() + "none.exe"), "");
}

// 64-bit Apache and PHP with a 32-bit MySQL need both runtimes: the detector is asked for each architecture
// once, and the first it does not report is the one missing, with or without its installer in the folder.
TEST(Runtime, TheDetectorIsAskedForEachArchitectureOfTheServers)
{
    Sandbox sb;
    TempDir dir;
    ResolveRecordsAt(dir.path());
    dir.Write("apache/bin/httpd.exe", ProgramBytes(0x8664));
    dir.Write("php/php.exe", ProgramBytes(0x8664));
    dir.Write("mysql/bin/mysqld.exe", ProgramBytes(0x014C));
    const std::string x64 = OsEnvironment.RunnerLocation + "vc2008_detector.bat x64";
    const std::string x86 = OsEnvironment.RunnerLocation + "vc2008_detector.bat x86";
    EXPECT_EQ(ServerArchitectures(), (std::vector<std::string>{"x64", "x86"}));

    sb.os.Script(x64, "VC2008 runtime: INSTALLED\r\n");
    sb.os.Script(x86, "VC2008 runtime: INSTALLED\r\n");
    EXPECT_EQ(CheckRuntime().missing, "");
    EXPECT_EQ(sb.os.commands, (std::vector<std::string>{x64, x86}));

    sb.os.Script(x86, "VC2008 runtime: OUTDATED 14.16\r\n");
    RuntimeCheck check = CheckRuntime();
    EXPECT_EQ(check.missing, "x86");
    EXPECT_FALSE(check.installerHere);
    dir.Write("runner/vcredist_x86.exe", "installer");
    EXPECT_TRUE(CheckRuntime().installerHere);

    // Programs that cannot be read (not yet unpacked): the detector's question of old, for x86.
    TempDir empty;
    ResolveRecordsAt(empty.path());
    EXPECT_EQ(ServerArchitectures(), std::vector<std::string>{"x86"});
}

} // namespace
} // namespace qv::test
