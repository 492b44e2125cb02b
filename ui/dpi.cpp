#include "dpi.hpp"

#include <string>

namespace prelivo {
namespace {

constexpr int MDT_EFFECTIVE = 0;  // MONITOR_DPI_TYPE's MDT_EFFECTIVE_DPI: the DPI that the user's scale asks for

// A device context of the whole screen, released when done.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

UINT monitorDpi(const DpiFunctions& functions, HMONITOR monitor) {
    UINT x = 0, y = 0;
    if (monitor && functions.getDpiForMonitor && SUCCEEDED(functions.getDpiForMonitor(monitor, MDT_EFFECTIVE, &x, &y)) &&
        y > 0) {
        return y;
    }
    return Dpi::system();
}

}  // namespace

HMODULE loadSystemLibrary(const wchar_t* dll) {
    // user32.dll is loaded already; others are looked for in the system
    // folder alone, never next to the program or in the current folder.
    if (const HMODULE loaded = GetModuleHandleW(dll)) return loaded;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    return LoadLibraryW((std::wstring(folder, length) + L"\\" + dll).c_str());
}

const DpiFunctions& DpiFunctions::system() {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        f.getDpiForWindow = systemFunction<decltype(f.getDpiForWindow)>(L"user32.dll", "GetDpiForWindow");
        f.enableNonClientDpiScaling =
            systemFunction<decltype(f.enableNonClientDpiScaling)>(L"user32.dll", "EnableNonClientDpiScaling");
        f.getDpiForMonitor = systemFunction<decltype(f.getDpiForMonitor)>(L"shcore.dll", "GetDpiForMonitor");
        return f;
    }();
    return functions;
}

UINT Dpi::system() {
    const ScreenDc screen;
    const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : BASE_DPI;
}

UINT Dpi::forPrimaryMonitor() const {
    // The primary monitor is the one whose top-left corner is the origin.
    return monitorDpi(functions_, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

UINT Dpi::forWindow(HWND window) const {
    if (functions_.getDpiForWindow) {
        if (const UINT dpi = functions_.getDpiForWindow(window)) return dpi;
    }
    return monitorDpi(functions_, MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

}  // namespace prelivo
