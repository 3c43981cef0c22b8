// The name a screen reader announces for a control whose own window text is not its name: the message panel (its
// text is the messages) and the port dialog's up-down controls (they have no text).
#pragma once

#include <string>

struct HWND__;

namespace qv::win32ui {

// From now on the control's accessible object (the system's own, as Narrator and every other client reads it
// through WM_GETOBJECT) answers its name with name; everything else it answers as before. Calling it again
// changes the name (a language change). The control's window must stay on this thread; the name goes with it.
void SetAccessibleName(HWND__* control, const std::wstring& name);

} // namespace qv::win32ui
