// The main window's answers to the desktop: a second start of the program, and the start-up's warning about
// folders that others besides the administrators may change.
#include <algorithm>
#include <string>
#include <vector>

#include "app/mainformunit.h"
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

void TMainForm::WarnOfWritableFolders(const FolderWritersFn& writersBesidesAdministrators)
{
    std::vector<std::string> folders;
    auto add = [&](const std::string& path) {
        std::string folder = FolderOf(path);
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(OsEnvironment.Location);
    for (const std::string& exe : {ApacheConfig.Exe, MysqlConfig.Exe, PhpConfig.Exe})
        add(exe);
    // The panel gets one line naming the folders, so that the start-up's version lines stay in sight; who may
    // write each folder and what to do go into a report beside the settings.
    std::string named;
    std::string report;
    for (const std::string& folder : folders) {
        const std::vector<std::string> others = writersBesidesAdministrators(folder);
        if (others.empty())
            continue;
        std::string names;
        for (const std::string& name : others)
            names += (names.empty() ? "" : ", ") + name;
        named += (named.empty() ? "" : ", ") + DisplayPath(folder);
        report += FormatText(GetLang("message/folderWritableByOthers",
                                     "警告：除管理员和 SYSTEM 外，%s 也可以修改文件夹 %s。放在那里的程序会以管理员或服务"
                                     "账户的身份运行。"),
                             {names, DisplayPath(folder)}) +
                  "\r\n";
    }
    const std::string file = WritableFoldersReportFile();
    if (named.empty())
        return;
    report += "\r\n" +
              GetLang("message/folderWritableFix",
                      "请在该文件夹的“属性 > 安全”中只给 Administrators 和 SYSTEM 保留“修改”和“写入”权限，"
                      "或把整个环境移到只有管理员能修改的文件夹中。") +
              "\r\n";
    const bool saved = !file.empty() && WriteFileAtomic(file, report);
    AddMessage("");
    if (saved)
        AddMessageFmt(GetLang("message/foldersWritableSee",
                              "警告：除管理员和 SYSTEM 外，其他账户也可以修改文件夹 %s；详情和处理方法见 %s。"),
                      {named, DisplayPath(file)});
    else // the report cannot be written: the details stay in the panel
        for (const std::string& line : SplitLines(report))
            if (!line.empty())
                AddMessage(line);
}

} // namespace qv
