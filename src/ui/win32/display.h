// Screen scale and fonts of the Windows front end: the forms give places in pixels at 96 DPI, which are scaled
// to the DPI of the monitor a window is on; every text uses the system's message font at that DPI.
#pragma once

#include <string>

struct HWND__;
struct HFONT__;

namespace qv::win32ui {

// The DPI of the monitor the window is on (the system DPI where Windows has no per-monitor value).
int WindowDpi(HWND__* window);
// A length in 96-DPI pixels at dpi.
int Scale(int pixels, int dpi);

// The outer size of window (its own styles) for a client area of width x height at dpi, with a menu bar when
// menu: AdjustWindowRectExForDpi where Windows has it (looked up at run time), AdjustWindowRectEx otherwise.
void FrameForClient(HWND__* window, int width, int height, bool menu, int dpi, int& frameWidth, int& frameHeight);

// The user's text size ("Make text bigger" in the accessibility settings) in percent, 100 to 225, as last read
// (RefreshTextScale); 100 before the first reading.
int TextScale();
// Reads it again: HKCU\Software\Microsoft\Accessibility TextScaleFactor, or what the reader that a test put in
// place answers (out-of-range values count as 100). The windows call it at start and on WM_SETTINGCHANGE.
void RefreshTextScale();
using TextScaleReader = int (*)();
// Puts a reader in place of the registry's (null: the registry's again).
void SetTextScaleReader(TextScaleReader reader);
// The DPI the content of a window is laid out and written at: the monitor's dpi grown by the text size, so that
// bigger text gets bigger controls to sit in (the frame keeps the monitor's dpi).
int ContentDpi(int dpi);

// The system's message font at dpi, grown by the text size. The caller deletes it (DeleteObject).
HFONT__* CreateMessageFont(int dpi);
// The message panel's face for a language code: the system's Chinese user-interface font of the chosen script
// for Simplified and Traditional Chinese, otherwise messageFace (the system's font links supply what it lacks).
std::wstring PanelFontFace(const std::string& language, const std::wstring& messageFace);
// Whether the system has a font of that face name.
bool FontInstalled(const std::wstring& face);
// The message panel's font: the face above where the system has it (otherwise the message font's face), 15 pixels
// high at 96 DPI and the usual text size, the default character set (no script forced on the font mapper), variable
// pitch, draft quality.
HFONT__* CreatePanelFont(int dpi, const std::string& language);

// Puts font on window and on every child window of it.
void SetFontDeep(HWND__* window, HFONT__* font);

// A window's text as UTF-8.
std::string WindowTextUtf8(HWND__* window);

} // namespace qv::win32ui
