// What the loader does to a server's program that misses its runtime, and the runtime detector the panel asks
// first. qv_needsabsent.exe imports a DLL that no search finds (helpers/needsabsent_win32.cpp); qv_dllprobe.exe
// reports the error mode it inherited (helpers/dllprobe_win32.cpp).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/platform.h"
#include "platform/win32/dllsearch_win32.h"
#include "support/fakes.h"

namespace qv::test {
namespace {

std::string BinFolder()
{
    std::string exe = NativePlatform().ExecutablePath();
    return exe.substr(0, exe.find_last_of("\\/") + 1);
}

// A file of the source tree as this program sees it under Wine (its Unix root is drive Z:).
std::string SourceFile(const std::string& relative)
{
    std::string path = std::string("Z:") + QV_SOURCE_DIR + "/" + relative;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The mode the programs set at their start. Windows hands it on to every child (no CREATE_DEFAULT_ERROR_MODE);
// Wine 8 starts each child with the default mode, so the probe's report is not checked here.
TEST(LoaderErrors, TheProgramsSetTheQuietErrorMode)
{
    const UINT before = SetErrorMode(0);
    ASSERT_EQ(GetErrorMode() & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), 0u);
    win32::QuietLoaderErrors();
    EXPECT_EQ(GetErrorMode() & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
              static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
    SetErrorMode(before | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

TEST(LoaderErrors, AMissingDllIsToldInTheUsersWordsNotAsMissingOutput)
{
    win32::QuietLoaderErrors();
    const std::string line = "\"" + BinFolder() + "qv_needsabsent.exe\" -v";
    // The loader's status, seen without the runner: the program never ran.
    ProcessOutput raw = NativePlatform().RunProcess(line, "C:\\", true, 60000);
    ASSERT_EQ(raw.startError, 0);
    EXPECT_EQ(static_cast<DWORD>(raw.exitStatus), 0xC0000135u);
    EXPECT_TRUE(raw.bytes.empty());

    Sandbox sb;
    SetOs(nullptr);
    struct Case {
        const char* language;
        const char* words;
    } cases[] = {{"zh_cn", "找不到它需要的 DLL"}, {"en", "a DLL it needs"}, {"zh_tw", "找不到它需要的 DLL"}};
    for (const Case& c : cases) {
        ResetLanguage();
        SetLanguage(c.language, SourceFile("runner\\"));
        try {
            ExecuteCommands(line, CommandWait::Yes, CommandWindow::Hidden);
            ADD_FAILURE() << "no error";
        } catch (const CommandStartError& e) {
            const std::string text = StartErrorText(e);
            EXPECT_TRUE(Contains(text, c.words)) << text;
            EXPECT_TRUE(Contains(text, "0xC0000135")) << text;
            EXPECT_TRUE(Contains(text, "qv_needsabsent.exe")) << text;
        }
    }
    ResetLanguage();
}

// The detector as shipped, against the runtime's registry entries that the test writes into Wine's registry
// (32-bit view, where the runtime's setup writes them for every architecture) and removes again.
class RuntimeDetector : public ::testing::Test {
protected:
    static constexpr const char* kKey = "HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";

    void SetUp() override
    {
        ASSERT_NE(Reg("query \"" + std::string(kKey) + "\" /reg:32").exitStatus, 0)
            << "this prefix has a runtime entry of its own; the test would remove it";
    }
    void TearDown() override { Reg("delete \"" + std::string(kKey) + "\" /f /reg:32"); }

    static ProcessOutput Reg(const std::string& args)
    {
        return NativePlatform().RunProcess("reg.exe " + args, "C:\\", true, 60000);
    }
    static void Entry(const char* name, int value)
    {
        ASSERT_EQ(Reg("add \"" + std::string(kKey) + "\" /v " + name + " /t REG_DWORD /d " + std::to_string(value) +
                      " /f /reg:32")
                      .exitStatus,
                  0);
    }
    static std::string Detect(const std::string& architecture)
    {
        ProcessOutput out = NativePlatform().RunProcess(
            "\"" + SourceFile("runner\\windows\\vc2008_detector.bat") + "\" " + architecture, "C:\\", true, 60000);
        EXPECT_EQ(out.startError, 0);
        return out.bytes;
    }
};

TEST_F(RuntimeDetector, ReportsTheRuntimeOfTheAskedArchitectureAndItsVersion)
{
    EXPECT_TRUE(Contains(Detect("x64"), "MISSING"));
    Entry("Installed", 1);
    Entry("Major", 14);
    Entry("Minor", 16);
    EXPECT_TRUE(Contains(Detect("x64"), "OUTDATED 14.16")) << "a 2017 runtime is too old for the servers";
    Entry("Minor", 38);
    const std::string current = Detect("x64");
    EXPECT_TRUE(Contains(current, "INSTALLED")) << current;
    // The other architecture's runtime is another program: the x64 one does not stand for it.
    EXPECT_TRUE(Contains(Detect("x86"), "MISSING"));
    Entry("Installed", 0);
    EXPECT_TRUE(Contains(Detect("x64"), "MISSING")) << "an uninstalled runtime leaves its entry behind";
}

} // namespace
} // namespace qv::test
