#include "ui/win32/display.h"

#include <windows.h>

#include "platform/win32/unicode.h"

namespace qv::win32ui {

namespace {

// Functions of Windows 10 (version 1607) and later, looked up at run time so the program still starts on
// Windows 7, where the system DPI applies to every monitor.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <class Fn> Fn User32Function(const char* name)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

int SystemDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

LOGFONTW UnscaledMessageLogFont(int dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    static const auto forDpi = User32Function<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi)))
        return metrics.lfMessageFont;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // Given for the system DPI: bring it to the monitor's.
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
        return metrics.lfMessageFont;
    }
    LOGFONTW font{};
    font.lfHeight = -MulDiv(12, dpi, 96);
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
    return font;
}

int RegistryTextScale()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS)
        return 100;
    return static_cast<int>(value);
}

TextScaleReader textScaleReader = RegistryTextScale;
int textScale = 100;

// The system's message font at dpi, grown by the user's text size (the system's metrics do not follow it).
LOGFONTW MessageLogFont(int dpi)
{
    LOGFONTW font = UnscaledMessageLogFont(dpi);
    font.lfHeight = MulDiv(font.lfHeight, textScale, 100);
    return font;
}

} // namespace

int TextScale()
{
    return textScale;
}

void RefreshTextScale()
{
    const int percent = textScaleReader();
    textScale = percent >= 100 && percent <= 225 ? percent : 100;
}

void SetTextScaleReader(TextScaleReader reader)
{
    textScaleReader = reader ? reader : RegistryTextScale;
}

int ContentDpi(int dpi)
{
    return MulDiv(dpi, textScale, 100);
}

int WindowDpi(HWND__* window)
{
    static const auto forWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (forWindow && window) {
        UINT dpi = forWindow(window);
        if (dpi > 0)
            return static_cast<int>(dpi);
    }
    return SystemDpi();
}

int Scale(int pixels, int dpi)
{
    return MulDiv(pixels, dpi, 96);
}

void FrameForClient(HWND__* window, int width, int height, bool menu, int dpi, int& frameWidth, int& frameHeight)
{
    RECT frame{0, 0, width, height};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    // The frame, caption and menu bar of the window's own monitor; before Windows 10 (1607) the system's.
    static const auto forDpi = User32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    if (!forDpi || !forDpi(&frame, style, menu, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&frame, style, menu, exStyle);
    frameWidth = frame.right - frame.left;
    frameHeight = frame.bottom - frame.top;
}

HFONT__* CreateMessageFont(int dpi)
{
    LOGFONTW font = MessageLogFont(dpi);
    return CreateFontIndirectW(&font);
}

std::wstring PanelFontFace(const std::string& language, const std::wstring& messageFace)
{
    // Chinese text in the glyph forms of the language the user chose: a Traditional Chinese panel on a
    // Simplified Chinese system (and the other way round) would otherwise take the system's linked font.
    if (language == "zh_cn")
        return L"Microsoft YaHei";
    if (language == "zh_tw")
        return L"Microsoft JhengHei";
    return messageFace; // the system's own font; its font links supply the characters it lacks
}

int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FontInstalled(const std::wstring& face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face.c_str(), LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

HFONT__* CreatePanelFont(int dpi, const std::string& language)
{
    LOGFONTW font = MessageLogFont(dpi);
    std::wstring face = PanelFontFace(language, font.lfFaceName);
    // A system without the language's face (an older or stripped one) keeps its message font, whose font links
    // supply the characters: any glyph form is better than none.
    if (face != font.lfFaceName && !FontInstalled(face))
        face = font.lfFaceName;
    lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
    font.lfHeight = -Scale(15, ContentDpi(dpi));
    font.lfWidth = 0;
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
    font.lfQuality = DRAFT_QUALITY;
    return CreateFontIndirectW(&font);
}

void SetFontDeep(HWND__* window, HFONT__* font)
{
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

std::string WindowTextUtf8(HWND__* window)
{
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return win32::Narrow(text);
}

} // namespace qv::win32ui
