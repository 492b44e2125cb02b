// The program's one window: the edit box that the user clicks, fitted to the
// window's client area, a hidden push button and a label beyond the right
// edge at the window's normal size.
#pragma once

#include <QWidget>

#include "qt_clipboard.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace prelivo {

inline constexpr int WINDOW_WIDTH = 495;  // outer size, frame and caption included
inline constexpr int WINDOW_HEIGHT = 360;

// Shown in the edit box until the first click replaces it.
extern const char16_t HELP_TEXT[];

class MainWindow final : public QWidget {
public:
    MainWindow();

    // Shows the window, centred on the primary screen, with the keyboard
    // focus in the edit box. Once the window manager has framed it, the
    // window is sized once more so that the frame is inside 495 x 360.
    void showCentred();

    QPlainTextEdit& editBox() { return *编辑框1_; }
    QPushButton& button() { return *按钮1_; }
    QLabel& label() { return *标签1_; }

    void fitEditBoxToWindow();
    void reformatClipboardText();
    void clearEditBox();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // True when the key is the window's own: a plain Esc closes, Tab and
    // Shift+Tab keep the focus where it is.
    bool handleKey(const QKeyEvent& key);
    void fitOuterSizeToFrame();

    QPlainTextEdit* 编辑框1_;
    QPushButton* 按钮1_;  // never shown
    QLabel* 标签1_;
    QtClipboard clipboard_;
    bool acting_ = false;
    bool frameSettled_ = false;
};

}  // namespace prelivo
