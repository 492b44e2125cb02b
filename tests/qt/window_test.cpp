#include "main_window.hpp"

#include "edit_box_text.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Failures show the text, not its bytes.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace prelivo {
namespace {

QString qs(const char16_t* text) { return QString::fromUtf16(text); }

QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

bool clipboardHasText() {
    const QMimeData* data = clipboard().mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

// A shown window, as the program starts it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<MainWindow>();
        window_->showCentred();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        clipboard().clear(QClipboard::Clipboard);
    }

    MainWindow& window() { return *window_; }
    QPlainTextEdit& box() { return window_->editBox(); }
    QWidget& viewport() { return *box().viewport(); }
    // As the reformat action reads it (toPlainText would turn a no-break
    // space into a space).
    QString boxText() {
        const WideText text = PlainTextEditBoxText(box()).read();
        return QString::fromStdU16String(text);
    }
    QPoint middle() { return viewport().rect().center(); }

    std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowTest, StartsAsTheWindowsProgramDoes) {
    EXPECT_EQ(window().windowTitle(), qs(u"Prelivo--Korvessa：Talmiro"));
    // No window manager here, so no frame: the client area is the outer size.
    EXPECT_EQ(window().frameGeometry().size(), QSize(WINDOW_WIDTH, WINDOW_HEIGHT));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window().frameGeometry().center(), screen.center()) << "centred on the primary screen";
    EXPECT_EQ(box().geometry(), window().rect());
    EXPECT_TRUE(box().hasFocus());

    EXPECT_EQ(boxText(), qs(HELP_TEXT));
    EXPECT_EQ(boxText().count(QLatin1Char('\n')), 18);
    EXPECT_EQ(box().textCursor().position(), 0);

    EXPECT_FALSE(window().button().isVisible());
    EXPECT_EQ(window().button().text(), qs(u"排版"));
    EXPECT_EQ(window().label().text(), qs(u"标签"));
    EXPECT_EQ(window().label().geometry(), QRect(656, 136, 80, 24));

    EXPECT_EQ(box().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box().lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(box().palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(box().palette().color(QPalette::Text), QColor(Qt::black));

    const QIcon icon = window().windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(128, 128).toImage();
    EXPECT_EQ(image.size(), QSize(128, 128));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a transparent corner";
    EXPECT_EQ(QColor(image.pixel(64, 4)), QColor(0, 116, 255)) << "the blue square";
}

TEST_F(WindowTest, EditBoxFollowsEverySize) {
    const QSize sizes[] = {{800, 600}, {300, 200}, {10, 10}, {1000, 300}, {WINDOW_WIDTH, WINDOW_HEIGHT}};
    for (const QSize& size : sizes) {
        window().resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(box().geometry(), QRect(QPoint(0, 0), size)) << size.width() << "x" << size.height();
        // The label is seen, in front of the box, only where the client
        // area reaches it.
        const bool labelInView = size.width() > 656 && size.height() > 136;
        EXPECT_EQ(window().childAt(660, 140) == &window().label(), labelInView) << size.width();
        EXPECT_FALSE(window().button().isVisible());
    }
    window().showMinimized();
    QCoreApplication::processEvents();
    window().showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(box().geometry(), window().rect()) << "after minimising and restoring";
}

// Lines end at CR LF, LF and a bare CR; kept breaks come out as LF.
constexpr char16_t COPIED[] = u"第一行\r\n接着。\r\n\r\n第\r二\n段）\n😀\u00A0x";
constexpr char16_t JOINED[] = u"第一行接着。\n第二段）\n😀\u00A0x";

TEST_F(WindowTest, PressJoinsClipboardTextIntoBoxAndOntoClipboardThenBoxHandlesThePress) {
    struct Press {
        const char* name;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Press& press : {Press{"plain", Qt::NoModifier}, Press{"Ctrl", Qt::ControlModifier},
                               Press{"Shift+Alt", Qt::ShiftModifier | Qt::AltModifier}}) {
        clipboard().setText(qs(COPIED), QClipboard::Clipboard);
        box().setPlainText(QStringLiteral("typed, never sent"));
        QTest::mouseClick(&viewport(), Qt::LeftButton, press.modifiers, QPoint(4, 4));
        EXPECT_EQ(boxText(), qs(JOINED)) << press.name;
        EXPECT_EQ(clipboard().text(QClipboard::Clipboard), qs(JOINED)) << press.name;
        EXPECT_TRUE(box().hasFocus());
    }
    // Once more with the clipboard unchanged: nothing changes.
    QTest::mouseClick(&viewport(), Qt::LeftButton, Qt::NoModifier, middle());
    EXPECT_EQ(clipboard().text(QClipboard::Clipboard), qs(JOINED));
}

TEST_F(WindowTest, PressAndDragSelectsInTheNewContent) {
    clipboard().setText(QStringLiteral("first line\nsecond line"), QClipboard::Clipboard);
    const QRect line = box().cursorRect(box().textCursor());
    const QPoint from(2, line.center().y());
    QTest::mousePress(&viewport(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(boxText(), QStringLiteral("first linesecond line"));
    EXPECT_EQ(box().textCursor().position(), 0) << "the caret at the pressed point of the new text";
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(60, 0)), QPointF(viewport().mapToGlobal(from + QPoint(60, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport(), &move);
    QTest::mouseRelease(&viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
    EXPECT_TRUE(box().textCursor().hasSelection());
    EXPECT_TRUE(QStringLiteral("first linesecond line").startsWith(box().textCursor().selectedText()));
}

TEST_F(WindowTest, NoTextOnClipboardEmptiesBoxAndLeavesClipboardAlone) {
    // A picture and no text, as an image viewer copies it.
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    clipboard().setImage(picture, QClipboard::Clipboard);
    QTest::mouseClick(&viewport(), Qt::LeftButton, Qt::NoModifier, middle());
    EXPECT_EQ(boxText(), QString());
    const QMimeData* data = clipboard().mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_FALSE(data->hasText());

    // An empty clipboard as well.
    clipboard().clear(QClipboard::Clipboard);
    box().setPlainText(QStringLiteral("typed"));
    QTest::mouseClick(&viewport(), Qt::LeftButton, Qt::NoModifier, middle());
    EXPECT_EQ(boxText(), QString());
    EXPECT_FALSE(clipboardHasText());
}

TEST_F(WindowTest, DoubleClickEmptiesBoxAndClipboardKeepsJoinedText) {
    clipboard().setText(qs(COPIED), QClipboard::Clipboard);
    // As Qt delivers a double-click from the window system: press, release,
    // then the second press as a double-click, release.
    QTest::mouseClick(&viewport(), Qt::LeftButton, Qt::NoModifier, middle());
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(middle()), QPointF(viewport().mapToGlobal(middle())),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewport(), &second);
    QTest::mouseRelease(&viewport(), Qt::LeftButton, Qt::NoModifier, middle());
    EXPECT_EQ(boxText(), QString());
    EXPECT_EQ(clipboard().text(QClipboard::Clipboard), qs(JOINED));
}

TEST_F(WindowTest, OtherMouseActionsStartNothing) {
    clipboard().setText(qs(COPIED), QClipboard::Clipboard);
    // The right button (the box's menu opens on its release, from the
    // event loop), the middle button, the wheel, a press on the scroll bar.
    QTest::mousePress(&viewport(), Qt::RightButton, Qt::NoModifier, middle());
    QTest::mouseClick(&viewport(), Qt::MiddleButton, Qt::NoModifier, middle());
    QWheelEvent wheel(QPointF(middle()), QPointF(viewport().mapToGlobal(middle())), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&viewport(), &wheel);
    QScrollBar& bar = *box().verticalScrollBar();
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, bar.rect().center());
    // The label, in front of the box once the window is wide enough.
    window().resize(800, 400);
    QCoreApplication::processEvents();
    ASSERT_EQ(window().childAt(660, 140), &window().label());
    QTest::mouseClick(&window().label(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(boxText(), qs(HELP_TEXT));
    EXPECT_EQ(clipboard().text(QClipboard::Clipboard), qs(COPIED));
}

TEST_F(WindowTest, KeysTabAndShiftTabTypeNothingEnterBreaksAndOnlyPlainEscCloses) {
    box().setPlainText(QStringLiteral("ab"));
    box().moveCursor(QTextCursor::End);
    QTest::keyClick(&box(), Qt::Key_Tab);
    QTest::keyClick(&box(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(boxText(), QStringLiteral("ab"));
    EXPECT_TRUE(box().hasFocus());
    QTest::keyClick(&box(), Qt::Key_Return);
    QTest::keyClick(&box(), Qt::Key_C);
    EXPECT_EQ(boxText(), QStringLiteral("ab\nc"));

    for (const Qt::KeyboardModifiers held : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                             Qt::KeyboardModifiers(Qt::ShiftModifier),
                                             Qt::KeyboardModifiers(Qt::AltModifier)}) {
        QTest::keyClick(&box(), Qt::Key_Escape, held);
        EXPECT_TRUE(window().isVisible()) << "Esc with modifiers " << held;
    }
    QTest::keyClick(&box(), Qt::Key_Escape);
    EXPECT_FALSE(window().isVisible());
}

}  // namespace
}  // namespace prelivo
