// One panel per program folder: a second start brings the first one's window to the front and ends, so that
// two panels never work on the same services and settings at once.
#pragma once

#include <string>

struct HWND__;

namespace qv::win32ui {

// The program folder's mark: the same for every spelling of the folder that differs only in letter case.
unsigned long long FolderKey(const std::string& programFolder);

// Holds the named mutex of a program folder for as long as it lives.
class SingleInstance {
public:
    explicit SingleInstance(const std::string& programFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // False when another panel of this folder holds the mutex already.
    bool First() const { return first_; }

private:
    void* mutex_ = nullptr;
    bool first_ = true;
};

// Marks the main window as the panel of programFolder, so that a second start finds it.
void MarkWindow(HWND__* window, const std::string& programFolder);
// The message the first panel's window gets from a second start: come to the front, out of the tray if there.
unsigned ActivateMessage();
// Finds the window marked for programFolder (waiting up to waitMs for a panel that is still starting) and asks
// it to come to the front. False when no such window appeared.
bool ActivateFirstInstance(const std::string& programFolder, int waitMs);

} // namespace qv::win32ui
