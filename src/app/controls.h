// The controls of the panel's windows as plain state objects. A form owns them; a front end observes the
// form's change notification and mirrors each control onto a native widget, and forwards the widget's events
// to the form's handlers. Nothing here knows a toolkit.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

enum class ControlKind { Button, Memo, MenuItem, Label, Edit, UpDown, CheckBox, TrayIcon };

// Place and size in the window's client area, in pixels.
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class TForm;

// The edges of the window's client area a control keeps its designed distance to: a control anchored to the left
// and the right edge grows and shrinks with the window's width, one anchored to the top and the bottom with its
// height. Every control keeps its distance to the left and top edges.
enum class Anchor { TopLeft, AllEdges };

class TControlState {
public:
    TControlState(TForm& owner, std::string name, ControlKind kind, std::string caption, Bounds bounds = {});
    TControlState(const TControlState&) = delete;
    TControlState& operator=(const TControlState&) = delete;

    const std::string& Name() const { return name_; }
    ControlKind Kind() const { return kind_; }
    const Bounds& Place() const { return bounds_; }

    // The caption of a button, label, menu item or check box; the text of an edit box.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    const std::string& Text() const { return caption_; }
    void SetText(const std::string& text) { SetCaption(text); }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);

    // The name a screen reader announces: the caption unless a name of its own was set (an edit box and its
    // spinner take their label's caption, the message panel a fitting name).
    const std::string& AccessibleName() const { return accessibleName_.empty() ? caption_ : accessibleName_; }
    void SetAccessibleName(const std::string& name);

    // The letter of the control's access key (Alt+letter; a menu item's key while its menu is open), 0 for none.
    // The form chooses it; a front end draws DrawnCaption(), which marks it the way both toolkits read.
    char AccessKey = 0;
    std::string DrawnCaption() const;

    // Menu items: the key combination written "Ctrl+V" (empty: none), the parent menu's name (empty: the menu
    // bar), and whether the item is a separator line (its caption is "-").
    std::string Shortcut;
    std::string Parent;
    bool IsSeparator() const { return kind_ == ControlKind::MenuItem && caption_ == "-"; }
    bool RightJustify = false;
    // A language item: the code of the language it selects ("zh_cn"); shown checkable, one of a group.
    std::string LanguageCode;
    // An item that is an on/off choice: shown with a check mark when Checked.
    bool Checkable = false;

    // What a click (or the item's shortcut) does; empty for a control without a command.
    std::function<void()> OnClick;
    // The command runs commands or waits (a Run, a backup): a front end runs it off the interface thread.
    bool LongWork = false;
    // The command waits on another process without touching the program folder (opening a link asks the desktop's
    // shell, which may take seconds): run off the interface thread like LongWork, without the folder's lock.
    bool CallsOut = false;
    // A button whose own work disables it and that the keyboard user expects to find focused after it (Run, Stop):
    // while it is disabled with the focus, a front end parks the focus where Enter presses nothing (the message
    // panel), and the first such button enabled again takes it back, so the next Enter never lands on another
    // button (the website's) that the focus passed on to.
    bool KeepsFocus = false;

    // How the control follows the window's size.
    Anchor Anchors = Anchor::TopLeft;

    // The label that names this control (a front end puts it right before the control, for screen readers).
    std::string LabelName;

    // Up-down spinners: range, position and the edit box they step.
    int Min = 0;
    int Max = 100;
    int Position = 0;
    std::string Associate;

private:
    void Changed();

    TForm& owner_;
    std::string name_;
    ControlKind kind_;
    std::string caption_;
    Bounds bounds_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    std::string hint_;
    std::string accessibleName_;
};

// The caption as a toolkit draws it, with its access key marked by '&' (a literal '&' doubled): on the key's first
// letter in a caption of Latin letters (at a word's start when there is one), or after a caption in another
// script as "(&K)", the way Chinese programs show their keys.
std::string CaptionWithAccessKey(const std::string& caption, char key);
// A drawn caption back as the form holds it: the marker taken out, "(&K)" dropped, "&&" read as '&'.
std::string WithoutAccessKey(const std::string& drawn);

enum class WindowState { Normal, Minimized, Maximized };
enum class TaskBarPresence { Default, Always, Never };
enum class CursorShape { Normal, Busy };
// How the window shows itself, all things considered: hidden in the notification area, on the screen in one of
// its states, not shown at all, or gone for good.
enum class Presentation { Closed, Hidden, InTray, Minimized, Maximized, Normal };

// The window part every form has: caption, visibility, window state, taskbar presence, cursor, and the list of
// its controls in creation order. Every change is announced to the listener with the changed control's name,
// or with WindowChange for the window itself.
class TForm {
public:
    static constexpr const char* WindowChange = "";

    TForm(std::string name, std::string caption, Bounds client);
    virtual ~TForm() = default;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    const std::string& Name() const { return name_; }
    const Bounds& ClientArea() const { return client_; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    WindowState State() const { return state_; }
    void SetState(WindowState state);
    TaskBarPresence ShowInTaskBar() const { return taskBar_; }
    void SetShowInTaskBar(TaskBarPresence presence);
    CursorShape Cursor() const { return cursor_; }
    void SetCursor(CursorShape cursor);

    // What the front end shows. A window minimised and kept off the taskbar hides in the notification area
    // when the front end has a tray icon there; without one (no taskbar running) it stays minimised on the
    // taskbar, so that it can always be found again.
    Presentation Presents(bool trayIconShown) const;

    // Asks the front end to raise the window above the others (counted, so a front end and a test can see it).
    void BringToFront();
    int BringToFrontCount() const { return bringToFront_; }

    const std::vector<TControlState*>& Controls() const { return controls_; }
    // The controls the Tab key visits, in order, by name.
    const std::vector<std::string>& TabOrder() const { return tabOrder_; }
    void SetTabOrder(std::vector<std::string> names) { tabOrder_ = std::move(names); }
    TControlState* FindControl(const std::string& name) const;

    void SetChangeListener(std::function<void(const std::string& name)> listener);
    void Notify(const std::string& name);

    // One thread writes the form at a time: the worker while long work runs, the interface thread otherwise.
    // Every setter holds this lock while it writes and announces; the interface thread holds it while it reads
    // the form to draw during long work.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const
    {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }

private:
    friend class TControlState;
    void Register(TControlState* control) { controls_.push_back(control); }

    std::string name_;
    std::string caption_;
    Bounds client_;
    bool visible_ = false;
    WindowState state_ = WindowState::Normal;
    TaskBarPresence taskBar_ = TaskBarPresence::Default;
    CursorShape cursor_ = CursorShape::Normal;
    int bringToFront_ = 0;
    std::vector<TControlState*> controls_;
    std::vector<std::string> tabOrder_;
    std::function<void(const std::string&)> listener_;
    mutable std::recursive_mutex mutex_;
};

// Shows the busy cursor on a form while it lives and puts the normal one back when it goes, also when a
// handler ends with an error.
class BusyCursor {
public:
    explicit BusyCursor(TForm& form) : form_(form) { form_.SetCursor(CursorShape::Busy); }
    ~BusyCursor() { form_.SetCursor(CursorShape::Normal); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    TForm& form_;
};

} // namespace qv
