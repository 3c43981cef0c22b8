// Screenshots of a window of the Windows build as PNG files, with nothing but GDI (the pixels are stored
// uncompressed inside the PNG's deflate stream).
#pragma once

#include <string>

struct HWND__;

namespace qv::test {

// The whole window (frame and menu bar included) as it is on the screen. False when nothing could be written.
bool SaveWindowPng(HWND__* window, const std::string& path);

} // namespace qv::test
