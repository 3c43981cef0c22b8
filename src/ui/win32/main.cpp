// The panel's entry on Windows: the common controls, the dialogs, the main window bound to the main form, the
// message loop.
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32/dllsearch_win32.h"
#include "platform/win32/unicode.h"
#include "ui/win32/mainwindow.h"
#include "ui/win32/singleinstance.h"
#include "ui/win32/win32dialogs.h"

// An exception that escapes everything ends the program as the standard handler would, without its message on a
// standard error that a windowed program does not have: the standard one would bring the C++ name demangler
// (some 45 KB) into a program that keeps under 1 MB.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
} // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int)
{
    // Before anything loads a DLL by name: only the system folder is searched, never the program's folder,
    // where someone may have placed a DLL of a system name.
    qv::win32::RestrictDllSearchToSystem();
    // No loader box for a server's program that misses a DLL, here or in the commands the panel runs.
    qv::win32::QuietLoaderErrors();

    // One panel per program folder: a second start brings the first one to the front and ends.
    std::string program = qv::Os().ExecutablePath();
    std::string folder = qv::FolderOf(program);
    qv::win32ui::SingleInstance instance(folder);
    if (!instance.First()) {
        qv::win32ui::ActivateFirstInstance(folder, 10000);
        return 0;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);

    HWND owner = nullptr;
    qv::win32ui::Win32Dialogs dialogs(owner);
    qv::SetDialogs(&dialogs);
    int status = 0;
    try {
        qv::TMainForm form;
        // The logon task's arguments, "--tray --after-boot", looked for as they stand (the same words as
        // TMainForm::ParseStartArguments reads, without the cost of splitting the command line here).
        const bool inTray = arguments && wcsstr(arguments, L"--tray");
        const bool afterLogon = arguments && wcsstr(arguments, L"--after-boot");
        form.SetStartOptions({inTray, afterLogon});
        qv::win32ui::MainWindow window(form);
        owner = window.Handle();
        window.WatchServices();
        if (window.Start())
            status = window.RunMessageLoop();
        owner = nullptr;
    } catch (const std::exception& e) {
        // Only the set-up of the window itself can end here; every handler runs through the dispatch.
        owner = nullptr;
        dialogs.ShowError(e.what());
        status = 1;
    }
    qv::SetDialogs(nullptr);
    return status;
}
