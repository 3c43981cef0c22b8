#include "ui/win32/win32dialogs.h"

#include <windows.h>

#include <tuple>

#include "i18n/lang.h"
#include "platform/win32/unicode.h"
#include "ui/win32/display.h"
#include "ui/win32/resource.h"

namespace qv::win32ui {

namespace {

using win32::Widen;

// The system's message box labels its buttons in the system's language. A hook on this thread sees the box
// when it is first activated and relabels its buttons in the user's language, then removes itself.
thread_local HHOOK boxHook = nullptr;

LRESULT CALLBACK RelabelBoxButtons(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        for (auto [id, key, text] : {std::tuple{IDOK, "ui/confirm", "确定"}, std::tuple{IDYES, "UI/yes", "是"},
                                     std::tuple{IDNO, "UI/no", "否"}})
            if (HWND button = GetDlgItem(box, id))
                SetWindowTextW(button, Widen(GetLang(key, text)).c_str());
        HHOOK hook = boxHook;
        boxHook = nullptr;
        LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
        UnhookWindowsHookEx(hook);
        return result;
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

int Box(HWND owner, const std::string& text, UINT type)
{
    boxHook = SetWindowsHookExW(WH_CBT, RelabelBoxButtons, nullptr, GetCurrentThreadId());
    int answer = MessageBoxW(owner, Widen(text).c_str(), Widen(BoxTitle).c_str(), type | MB_SETFOREGROUND);
    if (boxHook) {
        UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
    }
    return answer;
}

// The input box's state while it is open; the dialog procedure finds it through the dialog's user data.
struct InputBoxState {
    std::wstring title;
    std::wstring prompt;
    std::wstring value;
    HFONT font = nullptr;
    int dpi = 96;
};

// Puts the controls at their places for state.dpi (and the text size), in state.font; gives the frame's size.
void LayOutInput(HWND dialog, const InputBoxState& state, int& frameWidth, int& frameHeight)
{
    const int dpi = ContentDpi(state.dpi);
    const int margin = Scale(12, dpi);
    const int width = Scale(360, dpi);
    const int inner = width - 2 * margin;

    // The prompt may take several lines: its height is measured with the font it is shown in.
    RECT measure{0, 0, inner, 0};
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, state.font);
    DrawTextW(dc, state.prompt.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    const int promptHeight = measure.bottom - measure.top;
    const int editHeight = Scale(24, dpi);
    const int buttonWidth = Scale(88, dpi);
    const int buttonHeight = Scale(28, dpi);
    const int gap = Scale(8, dpi);

    int y = margin;
    MoveWindow(GetDlgItem(dialog, IDC_INPUTPROMPT), margin, y, inner, promptHeight, TRUE);
    y += promptHeight + gap;
    MoveWindow(GetDlgItem(dialog, IDC_INPUTEDIT), margin, y, inner, editHeight, TRUE);
    y += editHeight + Scale(12, dpi);
    MoveWindow(GetDlgItem(dialog, IDOK), width - margin - 2 * buttonWidth - gap, y, buttonWidth, buttonHeight, TRUE);
    MoveWindow(GetDlgItem(dialog, IDCANCEL), width - margin - buttonWidth, y, buttonWidth, buttonHeight, TRUE);
    y += buttonHeight + margin;
    FrameForClient(dialog, width, y, false, state.dpi, frameWidth, frameHeight);
}

void CreateInputControls(HWND dialog, InputBoxState& state)
{
    // Made at the DPI of the monitor it opens on (its owner's), not of the place the system first put it.
    HWND owner = GetWindow(dialog, GW_OWNER);
    state.dpi = WindowDpi(owner ? owner : dialog);
    state.font = CreateMessageFont(state.dpi);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle, int id) {
        return CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    make(L"STATIC", state.prompt.c_str(), SS_LEFT | SS_NOPREFIX, 0, IDC_INPUTPROMPT);
    HWND edit = make(L"EDIT", state.value.c_str(), WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, IDC_INPUTEDIT);
    // The buttons speak the user's language, as the message boxes' do.
    make(L"BUTTON", Widen(GetLang("ui/confirm", "确定")).c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, 0, IDOK);
    make(L"BUTTON", Widen(GetLang("UI/cancel", "取消")).c_str(), WS_TABSTOP | BS_PUSHBUTTON, 0, IDCANCEL);
    SetFontDeep(dialog, state.font);

    // Client size from the controls, centred over the owner (or the screen).
    int frameWidth = 0, frameHeight = 0;
    LayOutInput(dialog, state, frameWidth, frameHeight);
    RECT area{};
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTOPRIMARY), &info);
        area = info.rcWork;
    }
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - frameWidth) / 2,
                 area.top + (area.bottom - area.top - frameHeight) / 2, frameWidth, frameHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(dialog, state.title.c_str());
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
}

// Moved to a monitor of another DPI (or that monitor's scale changed): font, controls and size follow, at the
// place the system suggests.
void InputDpiChanged(HWND dialog, InputBoxState& state, int dpi, const RECT& suggested)
{
    if (dpi <= 0)
        return;
    state.dpi = dpi;
    HFONT old = state.font;
    state.font = CreateMessageFont(dpi);
    SetFontDeep(dialog, state.font);
    if (old)
        DeleteObject(old);
    int frameWidth = 0, frameHeight = 0;
    LayOutInput(dialog, state, frameWidth, frameHeight);
    SetWindowPos(dialog, nullptr, suggested.left, suggested.top, frameWidth, frameHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        CreateInputControls(dialog, *reinterpret_cast<InputBoxState*>(lParam));
        return FALSE; // the focus is set
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && state) {
            HWND edit = GetDlgItem(dialog, IDC_INPUTEDIT);
            int length = GetWindowTextLengthW(edit);
            std::wstring text(static_cast<size_t>(length) + 1, L'\0');
            text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), length + 1)));
            state->value = text;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DPICHANGED:
        if (state)
            InputDpiChanged(dialog, *state, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool InputBox(HWND__* owner, const std::string& title, const std::string& prompt, std::string& value)
{
    InputBoxState state{Widen(title), Widen(prompt), Widen(value)};
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_INPUTBOX), owner, InputBoxProc,
                                     reinterpret_cast<LPARAM>(&state));
    if (state.font)
        DeleteObject(state.font);
    if (result != IDOK)
        return false;
    value = win32::Narrow(state.value);
    return true;
}

HWND__* Win32Dialogs::Owner() const
{
    if (!owner_ || !IsWindowVisible(owner_))
        return nullptr;
    // A box over an open dialog (the default-port dialog) belongs to that dialog, so that it is modal to it.
    HWND popup = GetLastActivePopup(owner_);
    return popup && IsWindowVisible(popup) && IsWindowEnabled(popup) ? popup : owner_;
}

void Win32Dialogs::ShowMessage(const std::string& text)
{
    Box(Owner(), text, MB_OK | MB_ICONINFORMATION);
}

bool Win32Dialogs::AskYesNo(const std::string& text)
{
    return Box(Owner(), text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool Win32Dialogs::InputQuery(const std::string& title, const std::string& prompt, std::string& value)
{
    return InputBox(Owner(), title, prompt, value);
}

void Win32Dialogs::ShowError(const std::string& text)
{
    Box(Owner(), text, MB_OK | MB_ICONERROR);
}

} // namespace qv::win32ui
