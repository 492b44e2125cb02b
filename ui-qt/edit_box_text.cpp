#include "edit_box_text.hpp"

#include <QChar>
#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <QTextDocument>

namespace prelivo {

WideText PlainTextEditBoxText::read() {
    // toPlainText would also turn the no-break space into a plain space and
    // U+2028 into a break; the raw text keeps both, and only the paragraph
    // separators between the blocks become LF.
    QString text = editBox_.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdU16String();
}

void PlainTextEditBoxText::replace(View text) {
    editBox_.setPlainText(QStringView(text.data(), static_cast<qsizetype>(text.size())).toString());
}

}  // namespace prelivo
