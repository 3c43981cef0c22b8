// Starting things as the desktop's ordinary user from a program that runs as administrator.
#pragma once

#include <string>

namespace qv::win32 {

// True when this process runs with an elevated (administrator) token.
bool ProcessIsElevated();

// Asks the desktop's own shell (the one of the signed-in user, not elevated) to open address, so that what it
// starts (the browser) runs as that user. COM must be initialised on this thread. False when the desktop's
// shell cannot be reached (no desktop shell running, another shell, a system without it); nothing was started
// then.
bool OpenThroughDesktopShell(const std::wstring& address);

} // namespace qv::win32
