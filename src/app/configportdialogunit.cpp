#include "app/configportdialogunit.h"

#include <algorithm>

#include "core/dialogs.h"
#include "core/error.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/text.h"
#include "i18n/lang.h"

namespace qv {

namespace {

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

} // namespace

TConfigPortDialog::TConfigPortDialog()
    : TForm("ConfigPortDialog", "配置默认端口", {0, 0, 241, 254}),
      Label1(*this, "Label1", ControlKind::Label, "apache默认端口", {24, 16, 112, 20}),
      Edit1(*this, "Edit1", ControlKind::Edit, "80", {24, 40, 176, 28}),
      UpDown1(*this, "UpDown1", ControlKind::UpDown, "", {200, 40, 17, 28}),
      Label2(*this, "Label2", ControlKind::Label, "mysql默认端口", {24, 80, 103, 20}),
      Edit2(*this, "Edit2", ControlKind::Edit, "3306", {24, 104, 174, 28}),
      UpDown2(*this, "UpDown2", ControlKind::UpDown, "", {198, 104, 17, 28}),
      // As wide as the button below it, so that the caption fits in every language at any scale.
      CheckBox1(*this, "CheckBox1", ControlKind::CheckBox, "自动更改端口号", {24, 152, 192, 24}),
      Button1(*this, "Button1", ControlKind::Button, "确定", {23, 192, 192, 41})
{
    // Both spinners step over the whole port range; a port is 1 to 65535 and nothing else.
    UpDown1.Min = kLowestPort;
    UpDown1.Max = kHighestPort;
    UpDown1.Position = 80;
    UpDown1.Associate = "Edit1";
    UpDown2.Min = kLowestPort;
    UpDown2.Max = kHighestPort;
    UpDown2.Position = 3306;
    UpDown2.Associate = "Edit2";
    Edit1.LabelName = "Label1";
    Edit2.LabelName = "Label2";
    // A label's key goes to the edit box it names.
    Label1.AccessKey = 'A';
    Label2.AccessKey = 'M';
    CheckBox1.AccessKey = 'C';
    Button1.AccessKey = 'O';
    // The edit boxes, the button, the spinners, the check box.
    SetTabOrder({"Edit1", "Edit2", "Button1", "UpDown1", "UpDown2", "CheckBox1"});
    NameByLabels();
}

void TConfigPortDialog::NameByLabels()
{
    Edit1.SetAccessibleName(Label1.Caption());
    UpDown1.SetAccessibleName(Label1.Caption());
    Edit2.SetAccessibleName(Label2.Caption());
    UpDown2.SetAccessibleName(Label2.Caption());
}

void TConfigPortDialog::FormShow()
{
    Edit1.SetText(std::to_string(UserConfiguration.ApachePort));
    Edit2.SetText(std::to_string(UserConfiguration.MysqlPort));
    CheckBox1.SetChecked(UserConfiguration.AutoChangePort);
    SetCaption(GetLang("menu/configPort", "配置默认服务"));
    // The servers' names as names, capitalised ("Apache port", "MySQL port").
    Label1.SetCaption("Apache " + GetLang("ui/port", "端口"));
    Label2.SetCaption("MySQL " + GetLang("ui/port", "端口"));
    Button1.SetCaption(GetLang("ui/confirm", "确定"));
    CheckBox1.SetCaption(GetLang("ui/autoChangePort", "自动更改端口号"));
    NameByLabels();
}

bool TConfigPortDialog::ReadPort(const TControlState& edit, const TControlState& label, int& port)
{
    // Blanks around the number are forgiven; anything else that is not a port is refused in the user's language,
    // naming the field by its label, and the dialog stays open with nothing taken over.
    if (TryStrToInt(TrimControl(edit.Text()), port) && port >= kLowestPort && port <= kHighestPort)
        return true;
    Ui().ShowMessage(FormatText(GetLang("message/invalidPort", "%s必须是1到65535之间的整数。"), {label.Caption()}));
    return false;
}

void TConfigPortDialog::Button1Click()
{
    // Without a settings store (a start-up cut short before the user settings were loaded) nothing could be
    // saved, and saving anyway would replace the user's file with values that were never read from it.
    if (UserSettingsStore() == nullptr)
        throw AppError(GetLang("message/settingsNotLoaded", "启动时没有读取用户设置，无法保存端口。"));
    // Both texts are checked before anything is assigned: an invalid second field must not leave the first
    // port changed in memory, where the next save would store a port the user never confirmed.
    int apachePort = 0;
    int mysqlPort = 0;
    if (!ReadPort(Edit1, Label1, apachePort) || !ReadPort(Edit2, Label2, mysqlPort))
        return;
    // One port cannot serve both servers: the second to start would find it held by the first.
    if (apachePort == mysqlPort) {
        Ui().ShowMessage(FormatText(
            GetLang("message/equalPorts", "Apache 和 MySQL 不能使用同一个端口（%s）。请为其中一个换一个端口。"),
            {std::to_string(apachePort)}));
        return;
    }
    const bool apacheChanged = apachePort != ApacheConfig.Port;
    const bool mysqlChanged = mysqlPort != MysqlConfig.Port;
    // A port that changed reaches the configuration files before its service next starts (the service start
    // regenerates them), so the port the panel reports is the one the server listens on. A running server is
    // not disturbed until then.
    ApacheConfig.PortPending = ApacheConfig.PortPending || apacheChanged;
    MysqlConfig.PortPending = MysqlConfig.PortPending || mysqlChanged;
    UserConfiguration.ApachePort = apachePort;
    UserConfiguration.MysqlPort = mysqlPort;
    MysqlConfig.Port = mysqlPort;
    ApacheConfig.Port = apachePort;
    UserConfiguration.AutoChangePort = CheckBox1.Checked();
    SaveConfig();
    Close();
    // A running server keeps its port until it is started again: the user is told so instead of finding the
    // panel's addresses pointing at a port nothing listens on yet.
    if ((apacheChanged && ApacheConfig.Status == ServiceState::Running) ||
        (mysqlChanged && MysqlConfig.Status == ServiceState::Running))
        Ui().ShowMessage(GetLang("message/portsApplyAtNextRun", "服务正在运行，新的端口将在下次点击“启动”时生效。"));
}

void TConfigPortDialog::UpDownClick(TControlState& upDown, bool up)
{
    TControlState* edit = FindControl(upDown.Associate);
    int value = upDown.Position;
    if (edit) {
        int typed = 0;
        if (TryStrToInt(TrimControl(edit->Text()), typed))
            value = typed;
    }
    value = std::clamp(value, upDown.Min, upDown.Max);
    if (up && value < upDown.Max)
        ++value;
    else if (!up && value > upDown.Min)
        --value;
    upDown.Position = value;
    if (edit)
        edit->SetText(std::to_string(value));
}

void TConfigPortDialog::ShowModal()
{
    FormShow();
    SetVisible(true);
    if (!modalRunner_)
        return;
    modalRunner_();
    SetVisible(false);
}

void TConfigPortDialog::Close()
{
    SetVisible(false);
}

} // namespace qv
