// The main window's answers to the desktop: a second start of the program, and the start-up's check of the
// folders that others besides the administrators may change.
#include <algorithm>
#include <string>
#include <vector>

#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "core/records.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qv {

void TMainForm::ComeForward()
{
    if (State() == WindowState::Minimized)
        TrayIcon1Click();
    else
        BringToFront();
}

std::string WritableFoldersReportFile()
{
    return OsEnvironment.RunnerLocation.empty() ? std::string() : OsEnvironment.RunnerLocation + "folder-rights.txt";
}

void TMainForm::CheckProgramFolders(const FolderCheck& check)
{
    // The servers' paths as the settings give them: nothing is run to find them.
    ResolvePhpPaths();
    ResolveApachePaths();
    ResolveMysqlPaths();
    std::vector<std::string> folders;
    auto add = [&](const std::string& path) {
        std::string folder = FolderOf(path);
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(OsEnvironment.Location);
    for (const std::string& exe : {ApacheConfig.Exe, MysqlConfig.Exe, PhpConfig.Exe})
        add(exe);
    auto names = [](const FolderOthers& others) {
        std::string text;
        if (!others.owner.empty())
            text = FormatText(GetLang("message/folderOwner", "%s（所有者）"), {others.owner});
        for (const std::string& name : others.writers)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    auto warning = [&](const std::string& folder, const FolderOthers& others) {
        return FormatText(GetLang("message/folderWritableByOthers",
                                  "警告：除管理员和 SYSTEM 外，%s 也可以修改文件夹 %s。放在那里的程序会以管理员或服务"
                                  "账户的身份运行。"),
                          {names(others), DisplayPath(folder)});
    };
    const std::string fix = GetLang("message/folderWritableFix",
                                    "请在该文件夹的“属性 > 安全”中只给 Administrators 和 SYSTEM 保留“修改”和“写入”权限，"
                                    "或把整个环境移到只有管理员能修改的文件夹中。");
    std::vector<std::pair<std::string, FolderOthers>> unsafe;
    for (const std::string& folder : folders) {
        FolderOthers others = check.others(folder);
        if (!others.Empty())
            unsafe.emplace_back(folder, std::move(others));
    }
    if (unsafe.empty())
        return;

    if (!check.makeSafe) {
        // Nothing can be set from here: the panel gets one line naming the folders, so that the start-up's version
        // lines stay in sight; who may change each folder and what to do go into a report beside the settings (in
        // the panel when the report cannot be written).
        std::string named, report;
        for (const auto& [folder, others] : unsafe) {
            named += (named.empty() ? "" : ", ") + DisplayPath(folder);
            report += warning(folder, others) + "\r\n";
        }
        report += "\r\n" + fix + "\r\n";
        const std::string file = WritableFoldersReportFile();
        AddMessage("");
        if (!file.empty() && WriteFileAtomic(file, report))
            AddMessageFmt(GetLang("message/foldersWritableSee",
                                  "警告：除管理员和 SYSTEM 外，其他账户也可以修改文件夹 %s；详情和处理方法见 %s。"),
                          {named, DisplayPath(file)});
        else
            for (const std::string& line : SplitLines(report))
                if (!line.empty())
                    AddMessage(line);
        return;
    }

    for (const auto& [folder, others] : unsafe) {
        AddMessage("");
        AddMessage(warning(folder, others));
        if (Ui().AskYesNo(FormatText(GetLang("message/folderMakeSafeAsk",
                                             "是否把文件夹 %s 的权限设为安全的形式？所有者为 Administrators；"
                                             "只有 Administrators 和 SYSTEM 可以修改；Users 可以读取和运行。"),
                                     {DisplayPath(folder)}))) {
            const bool set = check.makeSafe(folder);
            const FolderOthers after = check.others(folder);
            if (set && after.Empty()) {
                AddMessageFmt(GetLang("message/folderMadeSafe", "文件夹 %s 的权限已设为安全的形式。"),
                              {DisplayPath(folder)});
                continue;
            }
            AddMessageFmt(GetLang("message/folderNotMadeSafe",
                                  "无法把文件夹 %s 的权限设为安全的形式：%s 仍然可以修改它。"),
                          {DisplayPath(folder), names(after.Empty() ? others : after)});
        } else {
            AddMessageFmt(GetLang("message/folderStaysUnsafe",
                                  "文件夹 %s 保持原样，仍不安全：%s 可以在其中放入或替换程序，这些程序会以管理员或"
                                  "服务账户的身份运行。"),
                          {DisplayPath(folder), names(others)});
        }
        AddMessage(fix);
    }
}

} // namespace qv
