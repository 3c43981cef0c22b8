#include "app/dispatch.h"

#include <exception>

#include "core/dialogs.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/text.h"
#include "exec/runner.h"
#include "i18n/lang.h"
#include "platform/files.h"

namespace qv {

// What the error box says: a failure whose kind is known is told in the user's language with the file, setting
// or program it concerns; any other error's own text is shown as it is.
std::string UserText(const AppError& e)
{
    if (const auto* file = dynamic_cast<const FileError*>(&e))
        return FormatText(file->What == FileError::Kind::Open
                              ? GetLang("message/cannotOpenFile", "无法打开文件 %s。")
                              : GetLang("message/cannotWriteFile", "无法创建或写入文件 %s。"),
                          {DisplayPath(file->Path)});
    if (const auto* settings = dynamic_cast<const UserSettingsError*>(&e))
        return FormatText(
            GetLang("message/userConfigNotLoaded",
                    "无法读取用户设置文件 %s，该文件保持原样未被修改。请更正或删除该文件，然后重新启动程序。"),
            {DisplayPath(settings->File)});
    if (const auto* busy = dynamic_cast<const SettingsBusyError*>(&e))
        return FormatText(GetLang("message/settingsBusy",
                                  "另一个程序（控制面板或 quorvelctl）正在操作此程序目录，用户设置没有保存到 %s。请稍后重试。"),
                          {DisplayPath(busy->File)});
    if (const auto* setting = dynamic_cast<const SettingValueError*>(&e))
        return FormatText(GetLang("message/settingNotInteger", "%s 中的设置 %s 的值“%s”不是整数。"),
                          {DisplayPath(setting->File), setting->Key, setting->Value});
    if (const auto* start = dynamic_cast<const CommandStartError*>(&e))
        return StartErrorText(*start);
    return e.Text();
}

bool RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const AppError& e) {
        const std::string text = UserText(e);
        // The library's or the platform's own words are kept for the developer.
        if (text != e.Text())
            DebugLog("  Error", BoxText(e.Text()));
        Ui().ShowError(BoxText(text));
    } catch (const std::exception& e) {
        Ui().ShowError(BoxText(e.what()));
    }
    return false;
}

} // namespace qv
