// Display scale. Every size and place of the window is given at 96 DPI and
// scaled by the DPI of the monitor that the window is on, so that the
// window looks the same on every screen, only sharper on a dense one.
//
// The functions that tell a window's or a monitor's own DPI came with
// Windows 8.1 and 10. They are looked up at run time, never imported, so
// that the program still starts on Windows XP, where the whole desktop has
// one DPI, the system's.
#pragma once

#include <windows.h>

namespace prelivo {

inline constexpr int BASE_DPI = 96;

// A size or place at 96 DPI, scaled to dpi and rounded to the nearest pixel.
inline int scaleForDpi(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), BASE_DPI); }

// A DLL of the system's, from the system folder; null where it is missing.
HMODULE loadSystemLibrary(const wchar_t* dll);

// A function of a system DLL by name, as a pointer of the type given, or
// null where this Windows lacks the DLL or the function. The DLL stays
// loaded.
template <class FunctionPointer>
FunctionPointer systemFunction(const wchar_t* dll, const char* name) {
    const HMODULE module = loadSystemLibrary(dll);
    if (!module) return nullptr;
    const FARPROC found = GetProcAddress(module, name);
    // Through void (*)(), the one function type that any other converts
    // to without a warning about the signature.
    return reinterpret_cast<FunctionPointer>(reinterpret_cast<void (*)()>(found));
}

// The per-monitor DPI functions that this Windows has; any may be null.
struct DpiFunctions {
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;                               // Windows 10 1607
    BOOL(WINAPI* enableNonClientDpiScaling)(HWND) = nullptr;                     // Windows 10 1607
    HRESULT(WINAPI* getDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;  // Windows 8.1, shcore.dll

    // Looked up once, on first use.
    static const DpiFunctions& system();
};

// Where the per-monitor functions are missing, a window's DPI is the
// system's, as a screen device context reports it.
class Dpi {
public:
    explicit Dpi(const DpiFunctions& functions = DpiFunctions::system()) : functions_(functions) {}
    const DpiFunctions& functions() const { return functions_; }

    // The DPI of the screen, or of the primary monitor where monitors
    // differ: what a window that is yet to be made on it will have.
    UINT forPrimaryMonitor() const;
    UINT forWindow(HWND window) const;
    // The DPI that stock objects such as DEFAULT_GUI_FONT are made for.
    static UINT system();

private:
    DpiFunctions functions_;
};

}  // namespace prelivo
