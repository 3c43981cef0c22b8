#include "app/controls.h"

#include "core/messages.h"
#include "core/text.h"

namespace qv {

namespace {

// Text as the window shows it: a line too long to lay out at once is cut (the debug log keeps it whole).
std::string Shown(const std::string& what, const std::string& text)
{
    size_t column = 0;
    bool cut = false;
    std::string shown = BoundShownLines(text, column, &cut);
    if (cut)
        DebugLog("  " + what + " cut for the window at " + std::to_string(kShownLineChars) + " characters", text);
    return shown;
}

} // namespace

TControlState::TControlState(TForm& owner, std::string name, ControlKind kind, std::string caption, Bounds bounds)
    : owner_(owner), name_(std::move(name)), kind_(kind), caption_(std::move(caption)), bounds_(bounds)
{
    owner_.Register(this);
}

void TControlState::Changed()
{
    owner_.Notify(name_);
}

void TControlState::SetCaption(const std::string& caption)
{
    auto lock = owner_.Lock();
    std::string shown = Shown(name_, caption);
    if (caption_ == shown)
        return;
    caption_ = std::move(shown);
    Changed();
}

void TControlState::SetEnabled(bool enabled)
{
    auto lock = owner_.Lock();
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Changed();
}

void TControlState::SetVisible(bool visible)
{
    auto lock = owner_.Lock();
    if (visible_ == visible)
        return;
    visible_ = visible;
    Changed();
}

void TControlState::SetChecked(bool checked)
{
    auto lock = owner_.Lock();
    if (checked_ == checked)
        return;
    checked_ = checked;
    Changed();
}

void TControlState::SetHint(const std::string& hint)
{
    auto lock = owner_.Lock();
    std::string shown = Shown(name_ + "'s hint", hint);
    if (hint_ == shown)
        return;
    hint_ = std::move(shown);
    Changed();
}

void TControlState::SetAccessibleName(const std::string& name)
{
    auto lock = owner_.Lock();
    std::string shown = Shown(name_ + "'s accessible name", name);
    if (accessibleName_ == shown)
        return;
    accessibleName_ = std::move(shown);
    Changed();
}

TForm::TForm(std::string name, std::string caption, Bounds client)
    : name_(std::move(name)), caption_(std::move(caption)), client_(client)
{
}

void TForm::SetCaption(const std::string& caption)
{
    auto lock = Lock();
    std::string shown = Shown(name_ + "'s caption", caption);
    if (caption_ == shown)
        return;
    caption_ = std::move(shown);
    Notify(WindowChange);
}

void TForm::SetVisible(bool visible)
{
    auto lock = Lock();
    if (visible_ == visible)
        return;
    visible_ = visible;
    Notify(WindowChange);
}

void TForm::SetState(WindowState state)
{
    auto lock = Lock();
    if (state_ == state)
        return;
    state_ = state;
    Notify(WindowChange);
}

void TForm::SetShowInTaskBar(TaskBarPresence presence)
{
    auto lock = Lock();
    if (taskBar_ == presence)
        return;
    taskBar_ = presence;
    Notify(WindowChange);
}

void TForm::SetCursor(CursorShape cursor)
{
    auto lock = Lock();
    if (cursor_ == cursor)
        return;
    cursor_ = cursor;
    Notify(WindowChange);
}

void TForm::BringToFront()
{
    auto lock = Lock();
    ++bringToFront_;
    Notify(WindowChange);
}

Presentation TForm::Presents(bool trayIconShown) const
{
    if (!visible_)
        return Presentation::Hidden;
    switch (state_) {
    case WindowState::Minimized:
        return taskBar_ == TaskBarPresence::Never && trayIconShown ? Presentation::InTray : Presentation::Minimized;
    case WindowState::Maximized:
        return Presentation::Maximized;
    case WindowState::Normal:
        break;
    }
    return Presentation::Normal;
}

TControlState* TForm::FindControl(const std::string& name) const
{
    for (auto* c : controls_)
        if (c->Name() == name)
            return c;
    return nullptr;
}

void TForm::SetChangeListener(std::function<void(const std::string&)> listener)
{
    listener_ = std::move(listener);
}

void TForm::Notify(const std::string& name)
{
    if (listener_)
        listener_(name);
}

} // namespace qv
