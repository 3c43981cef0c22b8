/*
 * Holds the window and control state that a front end mirrors. Each control registers itself with
 * its form when it is constructed, so the form's list is in creation order and FindControl returns
 * the first control with a matching name. Every setter takes the form's recursive lock and bounds
 * its text through Shown. If nothing changed, it returns silently; otherwise it calls the listener
 * with the control's name, or with WindowChange for the window. CaptionWithAccessKey and
 * WithoutAccessKey convert between the caption the form holds and the '&'-marked caption a toolkit
 * draws.
 */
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
    // The form stores this raw pointer without owning it, so the control must stay alive as long
    // as the form's control list is read.
    owner_.Register(this);
}

void TControlState::Changed()
{
    // The listener runs while the setter still holds the form's lock; the mutex is recursive, so
    // the listener can lock and read the form again.
    owner_.Notify(name_);
}

void TControlState::SetCaption(const std::string& caption)
{
    auto lock = owner_.Lock();
    // The comparison uses the bounded text, so setting the same over-long caption again is cut the
    // same way and sends no second notice.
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

std::string TControlState::DrawnCaption() const { return CaptionWithAccessKey(caption_, AccessKey); }

std::string CaptionWithAccessKey(const std::string& caption, char key)
{
    std::string drawn;
    bool latin = true; // no letters beyond ASCII (a no-break space, U+00A0, is not a letter)
    // Any byte of 0x80 or above makes the caption non-Latin, except the two bytes of a UTF-8
    // no-break space. For example, "Run" followed by U+00A0 and "now" stays Latin, while a Chinese
    // caption does not.
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const auto c = static_cast<unsigned char>(caption[i]);
        if (c >= 0x80 && !(c == 0xC2 && i + 1 < caption.size() && static_cast<unsigned char>(caption[i + 1]) == 0xA0) &&
            !(c == 0xA0 && i > 0 && static_cast<unsigned char>(caption[i - 1]) == 0xC2))
            latin = false;
        drawn += caption[i];
        // A literal '&' is doubled so the toolkit draws it instead of reading it as a marker.
        if (caption[i] == '&')
            drawn += '&';
    }
    const auto isAlnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // With no access key, the caption comes back escaped but unmarked.
    if (key == 0)
        return drawn;
    if (latin) {
        std::size_t any = std::string::npos;
        // The match ignores case. With "Save As" and key 'a', index 1 follows 'S', so it is only
        // remembered; index 5 follows a space, giving "Save &As". With "Data" there is no
        // word-start match, so the first match gives "D&ata".
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            if (lower(drawn[i]) != lower(key))
                continue;
            if (i == 0 || !isAlnum(drawn[i - 1]))
                return drawn.insert(i, 1, '&');
            if (any == std::string::npos)
                any = i;
        }
        if (any != std::string::npos)
            return drawn.insert(any, 1, '&');
    }
    // A non-Latin caption, or a Latin one without the letter, gets the upper-cased key appended:
    // "OK" with 'x' becomes "OK(&X)".
    const char upper = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
    return drawn + "(&" + upper + ")";
}

std::string WithoutAccessKey(const std::string& drawn)
{
    std::string caption;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // "(&K)" is dropped only at the end or right before a tab, and never when K is '&'.
        // Otherwise a '&' followed by a character is skipped, so "&&" becomes "&" and "&A" becomes
        // "A".
        if (drawn[i] == '(' && i + 3 < drawn.size() && drawn[i + 1] == '&' && drawn[i + 3] == ')' &&
            drawn[i + 2] != '&' && (i + 4 == drawn.size() || drawn[i + 4] == '\t')) {
            i += 3;
            continue;
        }
        if (drawn[i] == '&' && i + 1 < drawn.size())
            ++i;
        caption += drawn[i];
    }
    return caption;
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
    // The counter grows on every call, so each call notifies even when no other state changed.
    ++bringToFront_;
    Notify(WindowChange);
}

Presentation TForm::Presents(bool trayIconShown) const
{
    // A hidden window reports Hidden whatever its state; Closed is never returned here.
    if (!visible_)
        return Presentation::Hidden;
    switch (state_) {
    case WindowState::Minimized:
        // A minimised window goes to the tray only with Never and a tray icon; Default and Always
        // stay Minimized.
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
    // With no listener set, changes are not announced.
    if (listener_)
        listener_(name);
}

} // namespace qv
