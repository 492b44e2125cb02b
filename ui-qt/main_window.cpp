#include "main_window.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "edit_box_text.hpp"

// The icon is compiled into the window's library; a static library's
// resources are registered only when asked for by name.
static void registerIconResource() { Q_INIT_RESOURCE(prelivo); }

namespace prelivo {

// Line breaks as the box holds them, LF (the Windows program's text has
// CR LF in the same places).
const char16_t HELP_TEXT[] =
    u"Prelivo 说明：\n"
    u"\n"
    u"    本软件主要用于OCR软件识别文字后断行处理，部分网页、pdf同样可处理。\n"
    u"\n"
    u"\n"
    u"使用说明：\n"
    u"\n"
    u"    复制需要处理的文字后到软件里\n"
    u"\n"
    u"    【鼠标单击左键】--------将剪切板的内容处理后并复制（直接去粘贴即可）\n"
    u"\n"
    u"    【鼠标双击左键】--------清空内容\n"
    u"\n"
    u"\n"
    u"    注：如果页面较小  可以双击标题最大化 或 拉动软件边缘\n"
    u"\n"
    u"\n"
    u"    \n"
    u"    ";

namespace {

const char16_t TITLE[] = u"Prelivo--Korvessa：Talmiro";

QString fromUtf16(const char16_t* text) { return QString::fromUtf16(text); }

// Where the outer window's top-left corner goes to centre it on the whole
// primary screen.
QPoint centredCorner() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {screen.x() + (screen.width() - WINDOW_WIDTH) / 2, screen.y() + (screen.height() - WINDOW_HEIGHT) / 2};
}

}  // namespace

MainWindow::MainWindow() {
    registerIconResource();
    setWindowTitle(fromUtf16(TITLE));
    setWindowIcon(QIcon(QStringLiteral(":/prelivo/prelivo.ico")));

    // Created from the bottom of the stack up: the label stays in front
    // where the edit box, fitted to a wide window, reaches under it.
    编辑框1_ = new QPlainTextEdit(this);
    编辑框1_->setObjectName(QStringLiteral("编辑框1"));
    编辑框1_->setGeometry(8, 8, 384, 272);
    编辑框1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    编辑框1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    编辑框1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = 编辑框1_->palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    编辑框1_->setPalette(colours);
    编辑框1_->setPlainText(fromUtf16(HELP_TEXT));
    编辑框1_->moveCursor(QTextCursor::Start);
    // Presses reach the viewport, keys the box itself.
    编辑框1_->viewport()->installEventFilter(this);
    编辑框1_->installEventFilter(this);

    按钮1_ = new QPushButton(fromUtf16(u"排版"), this);
    按钮1_->setObjectName(QStringLiteral("按钮1"));
    按钮1_->setGeometry(136, 296, 88, 32);
    按钮1_->hide();

    标签1_ = new QLabel(fromUtf16(u"标签"), this);
    标签1_->setObjectName(QStringLiteral("标签1"));
    标签1_->setGeometry(656, 136, 80, 24);
    标签1_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    标签1_->setAutoFillBackground(true);

    // Whenever the window gets the focus, the edit box has it.
    setFocusProxy(编辑框1_);
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    fitEditBoxToWindow();
}

void MainWindow::showCentred() {
    // move() places the frame's corner; on Wayland the compositor places
    // the window and ignores it.
    move(centredCorner());
    show();
    编辑框1_->setFocus();
    fitOuterSizeToFrame();
    // A window manager may announce the frame after the window's last move
    // or activation; then one of these late looks finds it.
    for (const int ms : {100, 300, 1000, 3000}) QTimer::singleShot(ms, this, [this] { fitOuterSizeToFrame(); });
}

void MainWindow::fitOuterSizeToFrame() {
    // Qt sizes the client area. The frame is known only once the window
    // manager has framed the mapped window (on X11 through
    // _NET_FRAME_EXTENTS, which arrives with a move or resize of the
    // window); then the client area is made smaller by the frame, once.
    // Without a window manager there is no frame, and the client area is
    // the whole 495 x 360. Wayland decorations drawn by Qt are known at once.
    if (frameSettled_ || !isVisible() || !windowHandle()) return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull()) return;
    frameSettled_ = true;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    resize(WINDOW_WIDTH - frame.left() - frame.right(), WINDOW_HEIGHT - frame.top() - frame.bottom());
    move(centredCorner());
}

void MainWindow::fitEditBoxToWindow() {
    // The client area, not the outer window: the box's last lines, its
    // lower scroll arrow and a caret on the last line stay in view.
    编辑框1_->setGeometry(0, 0, width(), height());
}

void MainWindow::reformatClipboardText() {
    // Reading the clipboard may wait for another program, but it handles no
    // input meanwhile; the flag makes sure the action never runs inside
    // itself even so.
    if (acting_) return;
    acting_ = true;
    PlainTextEditBoxText box(*编辑框1_);
    prelivo::reformatClipboardText(clipboard_, box, LineBreak::anyToLf);
    acting_ = false;
}

void MainWindow::clearEditBox() {
    PlainTextEditBoxText box(*编辑框1_);
    prelivo::clearEditBox(box);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Both actions run before the box handles the same press, which then
    // goes on unchanged: the box takes the focus, places the caret in the
    // new content and starts a selection.
    if (watched == 编辑框1_->viewport()) {
        const auto type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (type == QEvent::MouseButtonPress) {
                reformatClipboardText();
            } else {
                clearEditBox();
            }
        }
    } else if (watched == 编辑框1_ && event->type() == QEvent::KeyPress) {
        return handleKey(*static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::handleKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers held =
        key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key.key() == Qt::Key_Escape && held == Qt::NoModifier) {
        close();
        return true;
    }
    // The box would type a tab character, and focus moves would only come
    // back to it, the one control that takes the focus.
    if ((key.key() == Qt::Key_Tab && held == Qt::NoModifier) ||
        (key.key() == Qt::Key_Backtab && (held == Qt::ShiftModifier || held == Qt::NoModifier))) {
        return true;
    }
    return false;
}

bool MainWindow::event(QEvent* event) {
    // Tab reaching the window itself would move the focus; it stays.
    if (event->type() == QEvent::KeyPress && handleKey(*static_cast<QKeyEvent*>(event))) return true;
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowActivate:
        fitOuterSizeToFrame();
        break;
    default:
        break;
    }
    return handled;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitEditBoxToWindow();
}

}  // namespace prelivo
