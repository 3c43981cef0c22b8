// The debug console's control events. Its close (the console window's close box where the system still offers
// one, a terminal host's tab or window closed) ends the whole program once the handler returns, or when it has
// not returned within the system's few seconds: the program's close action runs first, within a budget.
#pragma once

#include <functional>

namespace qv::win32 {

// How long the close action may take: below the system's wait for a console control handler (5 s), so that
// the handler returns before the system ends the program on its own.
inline constexpr int kConsoleCloseBudgetMs = 4000;

// What a close of the console does before the program ends (the panel saves the user's choices); runs on the
// thread the system calls the handler on. Empty: nothing.
void SetConsoleCloseAction(std::function<void()> action);

// The console's control handler, as the system calls it: Ctrl+C and Ctrl+Break are ignored (the program goes
// on), a close runs the close action and returns; every other event takes its usual course (false).
int ConsoleControl(unsigned long event);

} // namespace qv::win32
