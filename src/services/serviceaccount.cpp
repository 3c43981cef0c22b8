#include "services/serviceaccount.h"

#include "core/messages.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace qv {

namespace {

// What each server touches, as its configuration templates name it (runner/windows/res): Apache runs from its
// folder and loads PHP as a module, serves the product's folder and phpMyAdmin, and writes its logs, its pid and
// PHP's error log in apache\logs, PHP's uploads and sessions in tmp and phpMyAdmin's cache in phpmyadmin\tmp;
// MySQL runs from its folder and writes its data, pid and error log in mysql\data and its temporary files in tmp.
// "%PRODUCT_ID%" is the product's folder. README's "What each service may touch" says the same.
struct FolderRule {
    ServerKind server;
    const char* folder;
    FolderAccess access;
    bool scratch; // made when missing (under a folder that is there); MySQL's data folder never is
};
constexpr FolderRule kServiceFolders[] = {
    {ServerKind::Apache, "apache", FolderAccess::ReadRun, false},
    {ServerKind::Apache, "php", FolderAccess::ReadRun, false},
    {ServerKind::Apache, "phpmyadmin", FolderAccess::ReadRun, false},
    {ServerKind::Apache, "%PRODUCT_ID%", FolderAccess::ReadRun, false},
    {ServerKind::Apache, "apache\\logs", FolderAccess::Modify, true},
    {ServerKind::Apache, "tmp", FolderAccess::Modify, true},
    {ServerKind::Apache, "phpmyadmin\\tmp", FolderAccess::Modify, true},
    {ServerKind::Mysql, "mysql", FolderAccess::ReadRun, false},
    {ServerKind::Mysql, "mysql\\data", FolderAccess::Modify, false},
    {ServerKind::Mysql, "tmp", FolderAccess::Modify, true},
};

std::string ErrorNumber(long error)
{
    return std::to_string(error);
}

// Path comparison as Windows makes it: letter case and the kind of separator do not count.
std::string Folded(const std::string& path)
{
    std::string folded = ReplaceAll(path, "/", "\\");
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    while (!folded.empty() && folded.back() == '\\')
        folded.pop_back();
    return folded;
}

} // namespace

std::string ServiceAccount(const ServerRecord& server)
{
    return "NT SERVICE\\" + server.ServiceName;
}

std::vector<ServiceFolder> ServiceFolders(const ServerRecord& server)
{
    std::vector<ServiceFolder> folders;
    for (const FolderRule& rule : kServiceFolders)
        // Without a product's name the product's folder would be the whole program folder.
        if (rule.server == server.Kind && !(ProductSystemConfig.Id.empty() && Contains(rule.folder, "%PRODUCT_ID%")))
            folders.push_back({OsEnvironment.Location + ReplaceAll(rule.folder, "%PRODUCT_ID%", ProductSystemConfig.Id),
                               rule.access, rule.scratch});
    return folders;
}

void RunAsOwnAccount(const ServerRecord& server)
{
    const CommandResult set =
        ExecuteCommands("sc config " + server.ServiceName + " obj= \"" + ServiceAccount(server) + "\"", CommandWait::No,
                        CommandWindow::Hidden);
    if (set.ExitStatus != 0) {
        DebugLog("  RunAsOwnAccount refused", server.ServiceName);
        return;
    }
    GrantServiceFolders(server);
}

void GrantServiceFolders(const ServerRecord& server)
{
    FolderGrants& grants = Grants();
    if (!grants.Available())
        return;
    for (const ServiceFolder& folder : ServiceFolders(server)) {
        // A scratch folder is made where the folder above it is there; any other folder this environment lacks (no
        // phpMyAdmin, no data yet) is passed over.
        if (folder.scratch && KindOfPath(ParentFolder(folder.path)) == PathKind::Folder)
            CreateFolders(folder.path);
        if (KindOfPath(folder.path) != PathKind::Folder)
            continue;
        const long error = grants.Grant(folder.path, ServiceAccount(server), folder.access);
        if (error != 0)
            AddMessageFmt(GetLang("message/serviceGrantFailed",
                                  "无法让服务账户 %s 访问文件夹 %s（错误 %s）：服务可能无法读取或写入其中的文件。"),
                          {ServiceAccount(server), DisplayPath(folder.path), ErrorNumber(error)});
    }
}

void RevokeServiceFolders(const ServerRecord& server)
{
    FolderGrants& grants = Grants();
    if (!grants.Available())
        return;
    for (const ServiceFolder& folder : ServiceFolders(server)) {
        const long error = grants.Revoke(folder.path, ServiceAccount(server));
        if (error != 0)
            AddMessageFmt(
                GetLang("message/serviceRevokeFailed", "无法从文件夹 %s 的权限中删除服务账户 %s（错误 %s）。"),
                {DisplayPath(folder.path), ServiceAccount(server), ErrorNumber(error)});
    }
}

std::vector<AccountAccess> ServiceAccountsIn(const std::string& folder)
{
    const std::string target = Folded(folder);
    std::vector<AccountAccess> accounts;
    for (const ServerRecord* server :
         {static_cast<const ServerRecord*>(&ApacheConfig), static_cast<const ServerRecord*>(&MysqlConfig)})
        for (const ServiceFolder& granted : ServiceFolders(*server)) {
            const std::string base = Folded(granted.path);
            if (granted.access == FolderAccess::ReadRun &&
                (target == base || target.compare(0, base.size() + 1, base + "\\") == 0)) {
                accounts.push_back({ServiceAccount(*server), granted.access});
                break;
            }
        }
    return accounts;
}

} // namespace qv
