#include "qt_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QStringView>

namespace prelivo {

WideText QtClipboard::getClipboardText() {
    // On X11 this asks the owner of CLIPBOARD for its text and waits for the
    // answer in a local loop that only handles selection events; input
    // events stay queued, so no second press runs meanwhile. On Wayland only
    // the window with the keyboard focus is offered the selection; the press
    // that starts the action has just focused the window, so that holds.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return {};
    return data->text().toStdU16String();
}

bool QtClipboard::setClipboardText(View text) {
    QGuiApplication::clipboard()->setText(QStringView(text.data(), static_cast<qsizetype>(text.size())).toString(),
                                          QClipboard::Clipboard);
    return true;
}

}  // namespace prelivo
