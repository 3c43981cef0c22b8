// The program's DLL search: a DLL beside the program is found by a bare name until the search is restricted
// as the panel restricts it at its start, and never after. qv_dllprobe.exe and qvplanted.dll sit beside this
// test program (see helpers/dllprobe_win32.cpp).
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace qv::test {
namespace {

int Probe(const std::string& args)
{
    std::string exe = NativePlatform().ExecutablePath();
    std::string bin = exe.substr(0, exe.find_last_of("\\/") + 1);
    // Started from another folder, so that only the program's own folder holds the DLL.
    ProcessOutput out = NativePlatform().RunProcess("\"" + bin + "qv_dllprobe.exe\" " + args, "C:\\", true, 60000);
    EXPECT_EQ(out.startError, 0);
    return out.exitStatus;
}

TEST(DllSearch, APlantedDllBesideTheProgramIsNotLoadedOnceRestricted)
{
    ASSERT_EQ(Probe("qvplanted.dll"), 0) << "the planted DLL must be found without the restriction";
    EXPECT_EQ(Probe("qvplanted.dll restricted"), 1);
    // A system DLL is still found by its name.
    EXPECT_EQ(Probe("version.dll restricted"), 0);
}

} // namespace
} // namespace qv::test
