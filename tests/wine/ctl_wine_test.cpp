// quorvelctl in a Windows program folder under Wine: its commands through the Windows build's process layer and
// the stand-ins of the Windows tools, and the program itself through a pipe, as a script runs it.
#include "panel_folder.h"
#include "ctl_json.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "ctl/ctl.h"
#include "ctl/exitcodes.h"
#include "platform/folderlock.h"
#include "platform/utf8.h"

namespace qv::test {
namespace {

using nlohmann::json;

std::string StateOf(const json& doc, std::size_t service)
{
    return doc.value("services", json::array()).size() > service ? doc["services"][service].value("state", "") : "";
}

TEST(WineCtl, StartStatusStopAndBusyThroughTheWindowsTools)
{
    PanelFolder p;
    int code = -1;
    json doc = CtlJson({"status"}, code);
    EXPECT_EQ(code, ctl::ExitNotInstalled) << doc.dump();
    EXPECT_EQ(StateOf(doc, 0), "not installed");

    doc = CtlJson({"start"}, code);
    ASSERT_EQ(code, ctl::ExitOk) << doc.dump();
    EXPECT_NE(p.Registration("apacheqv").find("state=RUNNING\n"), std::string::npos);
    EXPECT_NE(p.Registration("mysqlqv").find("state=RUNNING\n"), std::string::npos);

    doc = CtlJson({"status"}, code);
    EXPECT_EQ(code, ctl::ExitOk) << doc.dump();
    EXPECT_EQ(StateOf(doc, 0), "running");
    EXPECT_EQ(StateOf(doc, 1), "running");
    EXPECT_EQ(doc["services"][0].value("port", 0), p.apachePort);
    EXPECT_EQ(doc["services"][1].value("port", 0), p.mysqlPort);

    // Another program working on the folder: quorvelctl says busy and leaves the services alone.
    {
        FolderLock other;
        ASSERT_EQ(other.Acquire(p.location + "runner\\quorvel.lock", 0), FolderLock::Outcome::Held);
        doc = CtlJson({"stop", "--wait-lock", "0"}, code);
        EXPECT_EQ(code, ctl::ExitBusy) << doc.dump();
        EXPECT_NE(p.Registration("apacheqv").find("state=RUNNING\n"), std::string::npos);
    }

    // Without --json: the panel's lines, in the saved language.
    std::ostringstream out, err;
    code = ctl::RunCtl({"stop"}, out, err);
    EXPECT_EQ(code, ctl::ExitOk) << out.str() << err.str();
    EXPECT_NE(out.str().find("正在停止服务：apacheqv...服务已停止。"), std::string::npos) << out.str();
    EXPECT_NE(p.Registration("mysqlqv").find("state=STOPPED\n"), std::string::npos);
    doc = CtlJson({"status"}, code);
    EXPECT_EQ(code, ctl::ExitFailed) << doc.dump();
    EXPECT_EQ(StateOf(doc, 0), "stopped");
}

// From a prompt that is not an administrator's, start is refused with its own code and the services are left
// alone; status, which only looks, still answers.
TEST(WineCtl, StartFromAPromptWithoutElevationIsRefused)
{
    PanelFolder p;
    p.os.elevated = false;
    int code = -1;
    json doc = CtlJson({"start", "--lang", "en"}, code);
    EXPECT_EQ(code, ctl::ExitNotElevated) << doc.dump();
    EXPECT_NE(doc.value("error", "").find("administrator"), std::string::npos) << doc.dump();
    EXPECT_EQ(p.Registration("apacheqv"), "");
    EXPECT_TRUE(p.os.commands.empty());

    doc = CtlJson({"status"}, code);
    EXPECT_EQ(code, ctl::ExitNotInstalled) << doc.dump();
    for (const std::string& line : p.os.commands)
        EXPECT_EQ(line.rfind("sc query ", 0), 0u) << line << ": a looking command ran more than sc query";

    p.os.elevated = true;
    doc = CtlJson({"start"}, code);
    EXPECT_EQ(code, ctl::ExitOk) << doc.dump();
    EXPECT_NE(p.Registration("apacheqv").find("state=RUNNING\n"), std::string::npos);
}

// The packed program run by a script: its exit code, and its Chinese text through a pipe as UTF-8, unchanged by
// the console's code page; it carries a manifest that asks for no elevation
// and declares long paths.
TEST(WineCtl, TheProgramThroughAPipe)
{
    namespace fs = std::filesystem;
    TempDir dir("qvctlexe_");
    const std::string folder = WindowsPath(dir.path());
    const std::string exe = folder + "quorvelctl.exe";
    fs::copy_file(FsPath(BuildFolder() + "stage\\quorvelctl.exe"), FsPath(exe));

    ProcessOutput version = NativePlatform().RunProcess("\"" + exe + "\" version", folder, true, 120000);
    EXPECT_EQ(version.exitStatus, ctl::ExitOk);
    EXPECT_EQ(version.bytes.rfind("quorvelctl ", 0), 0u) << version.bytes;

    // No runner folder beside it: refused, said in the built-in Chinese.
    ProcessOutput status = NativePlatform().RunProcess("\"" + exe + "\" status --json", folder, true, 120000);
    EXPECT_EQ(status.exitStatus, ctl::ExitNotInstalled) << status.bytes;
    json doc = json::parse(status.bytes, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << status.bytes;
    const std::string error = doc.value("error", "");
    EXPECT_TRUE(IsValidUtf8(error));
    EXPECT_NE(error.find("中没有程序的 runner 目录"), std::string::npos) << error;

    HMODULE image = LoadLibraryExW(win32::Widen(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(image);
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_TRUE(found);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string manifest(bytes, SizeofResource(image, found));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<"),
              std::string::npos)
        << manifest;
    FreeLibrary(image);
}

} // namespace
} // namespace qv::test
