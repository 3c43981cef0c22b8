// The exposure check of services/exposure.h: questions to this machine's network address, the written httpd.conf
// and my.ini, and a bounded walk of the folders Apache serves for what it must never serve.
#include "services/exposure.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/loopbackprobe.h"
#include "platform/paths.h"
#include "serverconf/serverconf.h"

namespace qv {

namespace {

// File kinds a web application keeps beside its code and never serves; the templates refuse the same kinds.
const char* const kPrivateKinds[] = {".sql", ".dump", ".bak", ".backup", ".old", ".orig", ".save", ".swp", ".tmp",
                                     ".log", ".ini", ".conf", ".cnf", ".config", ".env", ".yml", ".yaml", ".lock",
                                     ".sqlite", ".db", ".sql.gz", ".sql.zip"};
// Folders of the product that hold its settings, backups, generated scripts, temporary files, logs and data.
const char* const kPrivateFolders[] = {"config", "backup", "backups", "bin", "tmp", "temp", "log", "logs", "data",
                                       "cache"};

// A path with "/" separators and no trailing one, for comparing.
std::string Normal(const std::string& path)
{
    std::string p = ReplaceAll(path, "\\", "/");
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return PathsIgnoreCase() ? ToLowerAscii(p) : p;
}

// Whether path is folder or lies inside it (both Normal).
bool Within(const std::string& path, const std::string& folder)
{
    return !folder.empty() && (path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                                  path[folder.size()] == '/'));
}

bool Reached(const LoopbackHttpAnswer& answer)
{
    return answer.status >= 200 && answer.status < 400;
}

// Percent-encodes what a URL path may not hold as it is.
std::string UrlPath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A folder Apache serves and the URL it serves it at.
struct Served {
    std::string url;    // "/" or "/alias/"
    std::string folder; // Normal
};

struct Context {
    const ExposureBounds& bounds;
    std::string address;
    int port = 0;
    std::string apacheTemplate;
    std::vector<std::string> privatePlaces; // Normal folders outside the product that hold private data
    std::string productFolder;              // Normal
    int probes = 0;
    int entries = 0;
    ExposureReport& report;
};

// Why a file or folder found under the served folder root is private ("" when it is not): "place" (inside the
// environment's private places), "dot" (a dot-file or dot-folder on its way), "folder" (one of the product's
// private folders) or "kind" (a file of a private kind).
std::string PrivateReason(const Context& c, const std::string& root, const std::string& relative, bool folder)
{
    const std::string absolute = Normal(root + "/" + relative);
    for (const std::string& place : c.privatePlaces)
        if (Within(absolute, place))
            return "place";
    for (size_t start = 0; start < relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        const bool last = end == relative.size();
        if (!part.empty() && part.front() == '.')
            return "dot";
        if (!last || folder) {
            // The product's own private folders lie at its top level, where the templates refuse them.
            const std::string parent = Normal(start == 0 ? root : root + "/" + relative.substr(0, start - 1));
            if (parent == c.productFolder)
                for (const char* name : kPrivateFolders)
                    if (EqualsNoCaseAscii(part, name))
                        return "folder";
        } else {
            const std::string lower = ToLowerAscii(part);
            if (!lower.empty() && lower.back() == '~')
                return "kind";
            for (const char* kind : kPrivateKinds) {
                const std::string k(kind);
                if (lower.size() > k.size() && lower.compare(lower.size() - k.size(), k.size(), k) == 0)
                    return "kind";
            }
        }
        start = end + 1;
    }
    return {};
}

// A file's kind: what follows the first dot of its name (lower case), "~" for an editor's leftover.
std::string KindOf(const std::string& name)
{
    if (!name.empty() && name.back() == '~')
        return "~";
    const size_t dot = name.find('.', 1);
    return dot == std::string::npos ? std::string() : ToLowerAscii(name.substr(dot));
}

void Probe(Context& c, const Served& served, const std::string& relative, bool folder, const std::string& reason)
{
    if (c.probes >= c.bounds.maxProbes)
        return;
    ++c.probes;
    const std::string url = served.url + UrlPath(relative) + (folder ? "/" : "");
    const LoopbackHttpAnswer answer =
        c.bounds.ask ? AddressHttpGet(c.address, c.port, url, c.bounds.timeoutMs) : LoopbackHttpAnswer{};
    // A folder answers 200 only with an index page or a listing; a redirect of a folder is its trailing slash.
    ExposureItem item;
    item.what = "http://" + (c.address.empty() ? std::string("*") : c.address) + ":" + std::to_string(c.port) + url;
    item.reachable = folder ? answer.status == 200 : Reached(answer);
    if (reason == "place")
        item.change = FormatText(GetLang("exposure/changePlace",
                                         "不要让 %s 的 Alias 或 DocumentRoot 指向环境的数据、日志或设置目录（模板 %s）。"),
                                 {served.url, c.apacheTemplate});
    else if (reason == "folder")
        item.change = FormatText(GetLang("exposure/changeFolder",
                                         "模板 %s 必须用 DirectoryMatch（Require all denied）拒绝产品的私有目录。"),
                                 {c.apacheTemplate});
    else
        item.change = FormatText(GetLang("exposure/changeFile",
                                         "把该文件移出网站目录，或在模板 %s 的 FilesMatch 中拒绝这类文件和点文件。"),
                                 {c.apacheTemplate});
    const std::string lower = ToLowerAscii(relative);
    for (const char* kind : {".sql", ".sql.gz", ".sql.zip", ".dump", ".bak", ".backup", ".old", ".orig", ".save", "~"})
        if (!folder && reason == "kind" && lower.size() > std::strlen(kind) &&
            lower.compare(lower.size() - std::strlen(kind), std::strlen(kind), kind) == 0)
            item.note = FormatText(GetLang("exposure/dumpInWebFolder",
                                           "%s 是转储或备份文件，却放在网站目录 %s 中：请把它移出网站目录。"),
                                   {relative, DisplayPath(served.folder)});
    if (c.bounds.ask || !item.note.empty())
        c.report.items.push_back(std::move(item));
}

// Walks a served folder (no link followed), bounded, and asks for what is private in it. A private folder is
// asked for itself and not entered (its files are refused with it); one file of each private kind per folder.
void Walk(Context& c, const Served& served, const std::string& relative, int depth)
{
    std::vector<std::string> names;
    const std::string folder = served.folder + (relative.empty() ? "" : "/" + relative);
    if (depth > 8 || !ListFolder(folder, names))
        return;
    std::sort(names.begin(), names.end());
    std::vector<std::string> kindsAsked; // one file of each private kind per folder
    for (const std::string& name : names) {
        if (++c.entries > c.bounds.maxEntries || c.probes >= c.bounds.maxProbes)
            return;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const PathKind kind = KindOfPath(folder + "/" + name);
        if (kind != PathKind::File && kind != PathKind::Folder)
            continue;
        const bool isFolder = kind == PathKind::Folder;
        const std::string reason = PrivateReason(c, served.folder, rel, isFolder);
        if (reason.empty()) {
            if (isFolder)
                Walk(c, served, rel, depth + 1);
        } else if (reason == "place") {
            // A served folder that is one of the environment's private places is named as such already: one
            // file of it is asked for, to tell whether the network gets it.
            Probe(c, served, rel, isFolder, reason);
            return;
        } else if (isFolder || reason != "kind" ||
                   std::find(kindsAsked.begin(), kindsAsked.end(), KindOf(name)) == kindsAsked.end()) {
            if (reason == "kind")
                kindsAsked.push_back(KindOf(name));
            Probe(c, served, rel, isFolder, reason);
            // A private folder whose own address is refused may still serve its files: ask for one of them.
            std::vector<std::string> inside;
            if (isFolder && ListFolder(folder + "/" + name, inside)) {
                std::sort(inside.begin(), inside.end());
                for (const std::string& file : inside)
                    if (KindOfPath(folder + "/" + name + "/" + file) == PathKind::File) {
                        Probe(c, served, rel + "/" + file, false, reason);
                        break;
                    }
            }
        }
    }
}

bool LoopbackBind(const std::string& value)
{
    return value == "127.0.0.1" || value == "localhost" || value == "::1" || value.rfind("127.", 0) == 0;
}

bool LocalOnlyRequire(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return true;
    const std::string first = ToLowerAscii(arguments[0]);
    if (first == "local")
        return true;
    if (first == "all")
        return arguments.size() > 1 && ToLowerAscii(arguments[1]) == "denied";
    if (first == "ip" || first == "host") {
        for (size_t i = 1; i < arguments.size(); ++i)
            if (!LoopbackBind(ToLowerAscii(arguments[i])))
                return false;
        return true;
    }
    if (first == "not")
        return true;
    return false;
}

} // namespace

int ExposureReport::Problems() const
{
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const ExposureItem& i) { return i.Problem(); }));
}

ExposureReport CheckExposure(const std::string& address, const ExposureBounds& bounds)
{
    ExposureReport report;
    report.address = address;
    std::string conf, ini;
    ReadWholeFile(ApacheConfig.ConfigFile, conf);
    ReadWholeFile(MysqlConfig.ConfigFile, ini);
    const std::vector<ApacheLine> lines = ApacheDirectives(conf);
    // Without an address (nothing asked) "*" stands for any address of this machine.
    const std::string shown = address.empty() ? std::string("*") : address;
    const std::string base = "http://" + shown + ":" + std::to_string(ApacheConfig.Port);
    const std::string location = Normal(OsEnvironment.Location);

    Context c{bounds, address, ApacheConfig.Port, DisplayPath(ApacheConfig.ConfigTemplate), {}, {}, 0, 0, report};
    c.productFolder = Normal(OsEnvironment.Location + ProductSystemConfig.Id);
    const std::string dataFolder = MysqlServerSetting(ini, "datadir");
    for (const std::string& place :
         {dataFolder, OsEnvironment.Location + "mysql", OsEnvironment.Location + "runner",
          OsEnvironment.Location + "apache/conf", OsEnvironment.Location + "apache/logs"})
        if (!place.empty())
            c.privatePlaces.push_back(Normal(place));

    // The web port and the product: meant to be reachable.
    if (bounds.ask) {
    ExposureItem web;
    web.what = shown + ":" + std::to_string(ApacheConfig.Port) + " (Apache)";
    web.meant = true;
    web.reachable = AddressAccepts(address, ApacheConfig.Port, bounds.timeoutMs);
    report.items.push_back(web);
    ExposureItem product;
    product.what = base + "/" + ProductSystemConfig.Id + "/";
    product.meant = true;
    product.reachable = Reached(AddressHttpGet(address, ApacheConfig.Port, "/" + ProductSystemConfig.Id + "/",
                                               bounds.timeoutMs));
    report.items.push_back(product);
    }

    // MySQL: asked at the address, and read from my.ini (a server that does not run now listens there later).
    ExposureItem mysql;
    bool bindFound = false;
    const std::string bind = MysqlServerSetting(ini, "bind-address", &bindFound);
    mysql.what = shown + ":" + std::to_string(MysqlConfig.Port) + " (MySQL)";
    // Without a readable my.ini only the question decides.
    mysql.reachable = (bounds.ask && AddressAccepts(address, MysqlConfig.Port, bounds.timeoutMs)) ||
                      (!ini.empty() && (!bindFound || !LoopbackBind(bind)));
    mysql.change = FormatText(GetLang("exposure/changeMysql",
                                      "MySQL 只应监听本机：在模板 %s 的 mysqld 段中设置 bind-address=127.0.0.1（现在为 \"%s\"）。"),
                              {DisplayPath(MysqlConfig.ConfigTemplate), bindFound ? bind : std::string("*")});
    report.items.push_back(mysql);

    // phpMyAdmin: its Require lines decide, as a question from this machine counts as local.
    const std::string adminFolder = Normal(OsEnvironment.Location + "phpmyadmin");
    bool adminOpen = false;
    std::string adminUrl = "/phpmyadmin/";
    std::vector<Served> served;
    for (const ApacheLine& line : lines) {
        if (line.sections.size() == 1 && EqualsNoCaseAscii(line.sections[0].kind, "Directory") &&
            Normal(line.sections[0].argument) == adminFolder && EqualsNoCaseAscii(line.name, "Require") &&
            !LocalOnlyRequire(line.arguments))
            adminOpen = true;
        if (line.sections.empty() && EqualsNoCaseAscii(line.name, "DocumentRoot") && !line.arguments.empty())
            served.push_back({"/", Normal(line.arguments[0])});
        if (line.sections.empty() && EqualsNoCaseAscii(line.name, "Alias") && line.arguments.size() >= 2) {
            std::string url = line.arguments[0];
            if (url.empty() || url.back() != '/')
                url += '/';
            if (Normal(line.arguments[1]) == adminFolder)
                adminUrl = url;
            else
                served.push_back({url, Normal(line.arguments[1])});
        }
    }
    ExposureItem admin;
    admin.what = base + adminUrl;
    admin.reachable =
        adminOpen && (!bounds.ask || Reached(AddressHttpGet(address, ApacheConfig.Port, adminUrl, bounds.timeoutMs)));
    admin.change = FormatText(GetLang("exposure/changePhpmyadmin",
                                      "phpMyAdmin 只应对本机开放：在模板 %s 的 <Directory …phpmyadmin> 中只写 Require local。"),
                              {c.apacheTemplate});
    report.items.push_back(admin);

    // The server's own pages.
    for (const char* page : {"/server-status", "/server-info"}) {
        if (!bounds.ask)
            break;
        ExposureItem item;
        item.what = base + page;
        item.reachable = Reached(AddressHttpGet(address, ApacheConfig.Port, page, bounds.timeoutMs));
        item.change = FormatText(GetLang("exposure/changeStatusPage",
                                         "去掉模板 %s 中的 %s 处理程序，或只对本机开放（Require local）。"),
                                 {c.apacheTemplate, std::string(page + 1)});
        report.items.push_back(item);
    }

    // Directory listings: Options that switch Indexes on anywhere. They list only with the listing module
    // loaded; without it the option is named as a note, one LoadModule away.
    ExposureItem listing;
    listing.what = GetLang("exposure/listing", "目录列表（Options Indexes）");
    bool indexes = false, listingModule = false;
    for (const ApacheLine& line : lines) {
        if (EqualsNoCaseAscii(line.name, "LoadModule") && !line.arguments.empty() &&
            EqualsNoCaseAscii(line.arguments[0], "autoindex_module"))
            listingModule = true;
        if (!EqualsNoCaseAscii(line.name, "Options"))
            continue;
        for (const std::string& option : line.arguments)
            if (EqualsNoCaseAscii(option, "Indexes") || EqualsNoCaseAscii(option, "+Indexes")) {
                indexes = true;
                const std::string where = line.sections.empty() ? std::string()
                                                                : " <" + line.sections.back().kind + " " +
                                                                      line.sections.back().argument + ">";
                listing.what += where;
            }
    }
    listing.change = FormatText(GetLang("exposure/changeListing", "从模板 %s 的 Options 中去掉 Indexes。"),
                                {c.apacheTemplate});
    listing.reachable = indexes && listingModule;
    if (indexes && !listingModule)
        listing.note = listing.change;
    report.items.push_back(listing);

    // Served folders that are, hold or lie in the environment's private places (the data folder, the runner
    // folder, the servers' settings and logs): named whatever their access rules say.
    std::sort(served.begin(), served.end(), [](const Served& a, const Served& b) { return a.url.size() > b.url.size(); });
    std::vector<Served> walked;
    for (const Served& s : served) {
        for (const std::string& place : c.privatePlaces)
            if (Within(s.folder, place) || Within(place, s.folder) || s.folder == location) {
                ExposureItem item;
                item.what = base + s.url + " -> " + s.folder;
                item.reachable = true;
                item.change = FormatText(GetLang("exposure/changeAlias",
                                                 "去掉模板 %s 中指向 %s 的 Alias（或 DocumentRoot）。"),
                                         {c.apacheTemplate, s.folder});
                report.items.push_back(item);
                break;
            }
        if (std::none_of(walked.begin(), walked.end(), [&](const Served& w) { return w.folder == s.folder; }))
            walked.push_back(s);
    }
    // The product's private files and folders, asked for where Apache serves them.
    for (const Served& s : walked)
        Walk(c, s, "", 0);
    return report;
}

std::vector<std::string> ExposureLines(const ExposureReport& report)
{
    std::vector<std::string> out;
    out.push_back(FormatText(GetLang("exposure/heading", "局域网中的其他计算机通过 %s 能访问到的内容："),
                             {report.address}));
    for (const ExposureItem& item : report.items) {
        const std::string word = item.reachable ? GetLang("exposure/reachable", "可访问")
                                                : GetLang("exposure/notReachable", "不可访问");
        out.push_back("  " + word + ": " + item.what + (item.Problem() ? "  <-- " + GetLang("exposure/unsafe", "不应可访问") : ""));
        if (item.Problem() && !item.change.empty())
            out.push_back("    " + item.change);
        if (!item.note.empty())
            out.push_back("    " + item.note);
        if (item.meant && !item.reachable)
            out.push_back("    " + GetLang("exposure/notReached",
                                           "同事无法访问产品：请检查服务是否运行，以及防火墙是否允许该端口的入站连接。"));
    }
    out.push_back(report.Problems() == 0
                      ? GetLang("exposure/allSafe", "网络上只能访问到应当访问的内容。")
                      : FormatText(GetLang("exposure/problems", "发现 %s 处不应从网络访问的内容，修改方法见上。"),
                                   {report.Problems()}));
    return out;
}

std::string ExposureSummary(const ExposureReport& report)
{
    std::string names;
    for (const ExposureItem& item : report.items)
        if (item.Problem())
            names += (names.empty() ? "" : ", ") + item.what;
    for (const ExposureItem& item : report.items)
        if (!item.Problem() && !item.note.empty())
            names += (names.empty() ? "" : ", ") + item.what;
    const std::string where =
        report.address.empty() ? GetLang("exposure/byConfiguration", "按配置文件") : report.address;
    return names.empty() ? FormatText(GetLang("exposure/summarySafe", "网络（%s）：只能访问到应当访问的内容。"),
                                      {where})
                         : FormatText(GetLang("exposure/summaryProblems",
                                              "网络（%s）：需要修改：%s（quorvelctl exposure 给出修改方法）。"),
                                      {where, names});
}

} // namespace qv
