#include "ctl/ctl.h"

#include <nlohmann/json.hpp>

#include "app/backupactions.h"
#include "app/dispatch.h"
#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/patterns.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "ctl/commands.h"
#include "ctl/ctlargs.h"
#include "ctl/ctllogs.h"
#include "ctl/exitcodes.h"
#include "i18n/lang.h"
#include "platform/files.h"
#include "platform/folderlock.h"
#include "platform/platform.h"
#include "serverconf/serverconf.h"
#include "services/services.h"

namespace qv::ctl {

namespace {

// The form's dialogs on the console: boxes and questions go to the error output (a script reads only the lines
// on the standard output), questions are answered No unless --yes, input boxes are cancelled.
class ConsoleDialogs final : public Dialogs {
public:
    ConsoleDialogs(std::ostream& err, bool yes) : err_(err), yes_(yes) {}
    void ShowMessage(const std::string& text) override { err_ << text << '\n' << std::flush; }
    bool AskYesNo(const std::string& text) override
    {
        err_ << text << ' '
             << (yes_ ? GetLang("ctl/answeredYes", "（已回答“是”）")
                      : GetLang("ctl/answeredNo", "（已回答“否”；加上 --yes 则回答“是”）"))
             << '\n'
             << std::flush;
        return yes_;
    }
    bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override
    {
        err_ << prompt << ' ' << GetLang("ctl/inputCancelled", "（已取消：quorvelctl 不接受输入）") << '\n'
             << std::flush;
        return false;
    }
    void ShowError(const std::string& text) override
    {
        errors.push_back(text);
        err_ << text << '\n' << std::flush;
    }
    std::vector<std::string> errors;

private:
    std::ostream& err_;
    bool yes_;
};

// The panel's lines as they come: each piece through the panel's line breaker, the first (empty) line left out.
class LinePrinter {
public:
    explicit LinePrinter(std::ostream& out) : out_(out) {}
    void Piece(const std::string& piece)
    {
        breaker_.Split(
            piece,
            [&](const std::string& run) {
                out_ << run;
                open_ = true;
                started_ = true;
            },
            [&] {
                if (started_)
                    out_ << '\n';
                open_ = false;
                started_ = true;
            });
        out_ << std::flush;
    }
    void Finish()
    {
        if (open_)
            out_ << '\n' << std::flush;
        open_ = false;
    }

private:
    std::ostream& out_;
    PanelLineBreaker breaker_;
    bool open_ = false;
    bool started_ = false;
};

std::string ArgErrorText(const ParsedArgs& parsed)
{
    switch (parsed.error) {
    case ArgError::NoCommand:
        return GetLang("ctl/noCommand", "没有指定命令。");
    case ArgError::UnknownCommand:
        return FormatText(GetLang("ctl/unknownCommand", "未知的命令“%s”。"), {parsed.word});
    case ArgError::UnknownOption:
        return FormatText(GetLang("ctl/unknownOption", "未知的选项“%s”。"), {parsed.word});
    case ArgError::MissingValue:
        return FormatText(GetLang("ctl/missingValue", "选项 %s 需要一个值。"), {parsed.word});
    case ArgError::BadValue:
        return FormatText(GetLang("ctl/badValue", "无效的选项值：%s。"), {parsed.word});
    case ArgError::NotForCommand:
        return FormatText(GetLang("ctl/notForCommand", "选项 %s 不适用于命令 %s。"),
                          {parsed.word, std::string(CommandWord(parsed.options.command))});
    case ArgError::ExtraArgument:
        return FormatText(GetLang("ctl/extraArgument", "多余的参数“%s”：每次只执行一个命令。"), {parsed.word});
    case ArgError::None:
        break;
    }
    return {};
}

constexpr const char* kUsage =
    "usage: quorvelctl COMMAND [--json] [--lang zh_cn|zh_tw|en] [--wait-lock S] [--yes]\n"
    "  start   [--wait-ready] [--timeout S]   start both services (and wait until the product answers)\n"
    "  restart [--wait-ready] [--timeout S]   stop, then start\n"
    "  stop                                   stop both services\n"
    "  status                                 the services' states, ports, addresses and the last backup\n"
    "  backup  [--scheduled]                  the product's backup (--scheduled: with MySQL's dump, verified\n"
    "                                         in a scratch server, kept by the retention; see docs/backups.md)\n"
    "  backup  --schedule on|off              register the daily scheduled backup with the system's scheduler\n"
    "                                         (a systemd user timer, or a Task Scheduler task), or remove it\n"
    "  restore BACKUP                         put a verified scheduled backup back (a name in the target or a\n"
    "                                         backup's folder); the current data is kept aside\n"
    "  ports                                  the ports in use and who holds them\n"
    "  report                                 the last failed start's report\n"
    "  exposure                               what another machine of the network can reach\n"
    "  logs LOG [--lines N] [--follow]        a log's last lines (and the lines written after them); LOG is\n"
    "                                         apache-error, apache-access, mysql-error, panel or report\n"
    "  version                                quorvelctl's version\n";

// The saved language of the folder's settings, read without opening the store for writing; empty when none.
std::string SavedLanguage(const std::string& userConfigFile)
{
    try {
        if (!FileExists(userConfigFile))
            return {};
        TJsonConfig settings(userConfigFile);
        return settings.GetString("language", "");
    } catch (...) {
        return {};
    }
}

Json ServiceJson(const ServerRecord& server, const char* kind)
{
    Json j;
    j["server"] = kind;
    j["service"] = server.ServiceName;
    j["state"] = server.Status == ServiceState::Missing ? "not installed" : EnglishStateWord(server.Status);
    j["port"] = server.Port;
    return j;
}

} // namespace

int RunCtl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const ParsedArgs parsed = ParseArguments(args);
    const Options& o = parsed.options;

    // The folder's paths, from the settings loader.
    const OsEnvironmentRecord paths = ProgramPaths(Os().ExecutablePath());
    const std::string& location = paths.Location;
    const std::string& runner = paths.RunnerLocation;
    const std::string& userConfigFile = paths.UserConfigFile;

    // The messages speak --lang, else the saved language (the built-in texts when neither can be read).
    const std::string lang = o.lang.empty() ? SavedLanguage(userConfigFile) : o.lang;
    if (!lang.empty()) {
        try {
            SetLanguage(lang, runner);
        } catch (...) {
        }
    }

    Json doc;
    auto finish = [&](int code) {
        if (o.json) {
            doc["exitCode"] = code;
            out << doc.dump(2) << '\n' << std::flush;
        }
        return code;
    };
    auto refuse = [&](int code, const std::string& text) {
        err << text << '\n' << std::flush;
        doc["error"] = text;
        return finish(code);
    };

    if (parsed.error != ArgError::None)
        return refuse(ExitUsage,
                      ArgErrorText(parsed) + "\n" + GetLang("ctl/seeHelp", "运行“quorvelctl --help”查看命令和选项。"));
    doc["command"] = o.commandWord.empty() ? CommandWord(o.command) : o.commandWord;
    if (o.command == Command::Help) {
        out << kUsage << std::flush;
        return ExitOk;
    }
    if (o.command == Command::Version) {
        const std::string version = GetVersionText("%d.%d.%d");
        doc["version"] = version;
        if (!o.json)
            out << "quorvelctl " << version << '\n' << std::flush;
        return finish(ExitOk);
    }

    // Checks that do nothing: the folder, its location, the settings file.
    if (!FileExists(paths.ConfigFile))
        return refuse(ExitNotInstalled,
                      FormatText(GetLang("ctl/noRunnerFolder", "%s 中没有程序的 runner 目录（config.ini）：quorvelctl "
                                                               "必须放在控制面板旁边。"),
                                 {DisplayPath(location)}));
    // Reading a log needs only the paths: no form, no lock, so it can follow a log while the panel works.
    if (o.command == Command::Logs) {
        try {
            LoadProductSettings();
        } catch (const AppError& e) {
            return refuse(ExitUsage, e.what());
        }
        return RunLogs(o, out, err);
    }
    if (NeedsElevation(o.command) && !Os().Elevated())
        return refuse(ExitNotElevated,
                      FormatText(GetLang("ctl/notElevated",
                                         "命令 %s 需要管理员权限：请在“以管理员身份运行”的命令提示符中执行。没有执行"
                                         "任何操作。"),
                                 {std::string(CommandWord(o.command))}));
    if (!CheckAppLocation(location))
        return refuse(ExitUsage, GetLang("message/wrongAppLocationPath",
                                         "无法安装启动服务，因为当前程序所在路径包含中文等特殊字符。程序所在路径必须仅"
                                         "包含数字、大小写字母或下划线，请修改路径后重试。"));
    if (FileReadOnly(userConfigFile))
        return refuse(ExitUsage,
                      FormatText(GetLang("ctl/settingsReadOnly",
                                         "用户设置文件 %s 是只读的，没有执行任何操作。请允许写入该文件后重试。"),
                                 {DisplayPath(userConfigFile)}));

    FolderLock lock;
    if (lock.Acquire(FolderLockFile(paths), o.waitLockSeconds * 1000) == FolderLock::Outcome::Busy)
        return refuse(ExitBusy,
                      GetLang("ctl/busy", "另一个程序（控制面板或 quorvelctl）正在操作此程序目录，请稍后重试。"));
    // Held for the whole command: the command's own save of the settings needs no second lock.
    SetFolderLockHeldHere(lock.Held());
    lock.Describe(std::string("quorvelctl ") + CommandWord(o.command));
    struct HeldBack {
        ~HeldBack() { SetFolderLockHeldHere(false); }
    } heldBack;

    // The form, as the window would have it.
    ConsoleDialogs dialogs(err, o.yes);
    SetDialogs(&dialogs);
    struct DialogsBack {
        ~DialogsBack()
        {
            SetDialogs(nullptr);
            SetMessageListener(nullptr);
        }
    } dialogsBack;
    LinePrinter printer(out);
    if (!o.json)
        SetMessageListener([&](const std::string& piece) { printer.Piece(piece); });

    FormActions actions = RealFormActions();
    AddBackupActions(actions); // the Windows panel leaves them out; quorvelctl has them on every system
    std::string savedLanguage;
    const auto load = actions.LoadConfig;
    actions.LoadConfig = [&, load] {
        load();
        savedLanguage = UserConfiguration.Language;
        if (!o.lang.empty())
            UserConfiguration.Language = o.lang; // for this run only; the saved choice stays
    };
    // status says the last backup's state itself, and a backup makes its own.
    actions.BackupHealthLines = nullptr;
    if (LooksOnly(o.command)) {
        // A command that looks asks no runtime question (whose Yes, with --yes, would run an installer), rewrites
        // no configuration file and runs no server for its version: the services' states and the ports only.
        actions.PrefetchStartUp = nullptr;
        actions.CheckRuntime = [] { return RuntimeCheck{}; };
        actions.InstallVC = nullptr;
        actions.InitConfig = [] { InitConfigReadOnly(); };
    }
    TMainForm form(actions);

    int code = ExitOk;
    bool started = RunHandler([&] { form.FormCreate(); });
    started = started && !form.Closed() && !ApacheConfig.ServiceName.empty() && !MysqlConfig.ServiceName.empty();
    bool saveSettings = false;
    if (!started) {
        code = ExitFailed;
    } else {
        CommandResult result = RunCommand(form, o);
        code = result.code;
        saveSettings = result.saveSettings;
        doc.update(result.json);
    }
    printer.Finish();

    if (started) {
        doc["services"] = Json::array({ServiceJson(ApacheConfig, "apache"), ServiceJson(MysqlConfig, "mysql")});
        doc["addresses"] = {{"product", ProductAddress()}, {"phpmyadmin", PhpmyadminAddress()}};
    }
    std::vector<std::string> lines = SplitLines(MessagePanelText());
    if (!lines.empty() && lines.front().empty())
        lines.erase(lines.begin());
    doc["lines"] = lines;
    if (!dialogs.errors.empty())
        doc["errors"] = dialogs.errors;

    // A start may have moved a service's port: the settings are saved as at the panel's close, with the saved
    // language as it was.
    if (saveSettings) {
        UserConfiguration.Language = savedLanguage;
        if (!RunHandler([] { SaveConfig(AfterSave::ReleaseStore); }) && code == ExitOk)
            code = ExitFailed;
    }
    return finish(code);
}

} // namespace qv::ctl
