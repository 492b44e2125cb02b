// Prelivo for Linux desktops: click into the window and the clipboard's text
// comes back joined, ready to paste.
#include <QApplication>
#include <QIcon>

#include "main_window.hpp"

int main(int argc, char* argv[]) {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 follows the desktop's scale by itself; Qt 5 must be asked to.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
    QApplication application(argc, argv);
    // The Wayland application id: the desktop file, and with it the icon,
    // that a compositor shows for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.prelivo.Prelivo"));
    prelivo::MainWindow window;
    application.setWindowIcon(window.windowIcon());
    window.showCentred();
    // Closing the window ends the loop with 0. On X11 the clipboard's text
    // belongs to this program; a running clipboard manager is asked to take
    // it over when the application object goes.
    return QApplication::exec();
}
