#include "label.hpp"

#include <string>

#include "window_class.hpp"

namespace prelivo {

const wchar_t LABEL_CLASS[] = L"PrelivoLabel";

namespace {

// The font given with WM_SETFONT, kept in the window's user data (the
// parent owns it); the stock font until one is given.
HGDIOBJ labelFont(HWND label) {
    const auto font = reinterpret_cast<HGDIOBJ>(GetWindowLongPtrW(label, GWLP_USERDATA));
    return font ? font : GetStockObject(DEFAULT_GUI_FONT);
}

void paintLabel(HWND label) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(label, &paint);
    FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    const int length = GetWindowTextLengthW(label);
    if (length > 0) {
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        GetWindowTextW(label, text.data(), length + 1);
        RECT client;
        GetClientRect(label, &client);
        const HGDIOBJ oldFont = SelectObject(dc, labelFont(label));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextW(dc, text.c_str(), -1, &client, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
        SelectObject(dc, oldFont);
    }
    EndPaint(label, &paint);
}

LRESULT CALLBACK labelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paintLabel(label);
        return 0;
    case WM_SETFONT:
        SetWindowLongPtrW(label, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
        if (LOWORD(lParam)) InvalidateRect(label, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return static_cast<LRESULT>(GetWindowLongPtrW(label, GWLP_USERDATA));
    default:
        break;
    }
    return DefWindowProcW(label, message, wParam, lParam);
}

}  // namespace

bool registerLabelClass(HINSTANCE instance) { return registerWindowClassOnce(instance, LABEL_CLASS, labelProc); }

}  // namespace prelivo
