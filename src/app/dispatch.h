// The event dispatch every front end uses: runs one handler; an error that ends it is shown in the standard
// error box (Ui().ShowError, its text bounded by BoxText) and the program keeps running. A file, settings or
// program-start error is told in the user's language with the file, setting or program; its English text
// (a parser's or the platform's words) goes to the debug log.
#pragma once

#include <functional>
#include <string>

namespace qv {

class AppError;

// The text the error box shows for e (the user's language for a known kind of failure, else e's own text); also
// for a line in the message panel when a step's error must not end the flow around it.
std::string UserText(const AppError& e);

// Runs handler. Returns true when it ended normally, false when an error ended it (after the error box).
bool RunHandler(const std::function<void()>& handler);

} // namespace qv
