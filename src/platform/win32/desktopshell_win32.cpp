#include "platform/win32/desktopshell_win32.h"

#include <windows.h>

#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/win32/comref.h"

namespace qv::win32 {

bool ProcessIsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

// The two GUIDs that are no interface's, written here: the system's uuid library holds every GUID in one object,
// tens of kilobytes the program would carry for these two. The interfaces' own come with their declarations.
const CLSID kShellWindows = {0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
const GUID kTopLevelBrowser = {0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

bool OpenThroughDesktopShell(const std::wstring& address)
{
    // The desktop's window among the shell's windows, then its browser, its view, and the view's Shell object:
    // that object lives in the desktop's shell process and starts what it opens as that process's user.
    ComRef<IShellWindows> windows;
    if (FAILED(CoCreateInstance(kShellWindows, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IShellWindows),
                                windows.OutVoid())))
        return false;
    VARIANT location{};
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT root{};
    root.vt = VT_EMPTY;
    long desktopWindow = 0;
    ComRef<IDispatch> desktop;
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH, desktop.Out()) !=
            S_OK ||
        !desktop)
        return false;
    ComRef<IServiceProvider> services;
    if (FAILED(desktop->QueryInterface(__uuidof(IServiceProvider), services.OutVoid())))
        return false;
    ComRef<IShellBrowser> browser;
    if (FAILED(services->QueryService(kTopLevelBrowser, __uuidof(IShellBrowser), browser.OutVoid())))
        return false;
    ComRef<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.Out())) || !view)
        return false;
    ComRef<IDispatch> background;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, __uuidof(IDispatch), background.OutVoid())))
        return false;
    ComRef<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(__uuidof(IShellFolderViewDual), folderView.OutVoid())))
        return false;
    ComRef<IDispatch> application;
    if (FAILED(folderView->get_Application(application.Out())) || !application)
        return false;
    ComRef<IShellDispatch2> shell;
    if (FAILED(application->QueryInterface(__uuidof(IShellDispatch2), shell.OutVoid())))
        return false;

    Bstr file(address);
    Bstr verb(L"open");
    VARIANT none{};
    none.vt = VT_EMPTY;
    VARIANT operation{};
    operation.vt = VT_BSTR;
    operation.bstrVal = verb.get();
    VARIANT show{};
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    // The desktop's process may not be allowed to come to the front on its own: let it.
    DWORD shellProcess = 0;
    if (GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<LONG_PTR>(desktopWindow)), &shellProcess))
        AllowSetForegroundWindow(shellProcess);
    return SUCCEEDED(shell->ShellExecute(file.get(), none, none, operation, show));
}

} // namespace qv::win32
