#include "edit_box_text.hpp"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <string>

namespace prelivo {
namespace {

std::string show(const WideText& text) {
    std::string shown;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            shown += static_cast<char>(unit);
        } else {
            char code[12];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(unit));
            shown += code;
        }
    }
    return shown;
}

// What the box gives back is what the reformat action joins, so anything it
// changes beyond the line breaks would change the user's text.
TEST(PlainTextEditBoxText, ReadsBackWhatWasWrittenWithBreaksAsLf) {
    struct Case {
        WideText written;
        WideText readBack;
    };
    const Case cases[] = {
        {u"", u""},
        {u"一\r\n二\n三\r四", u"一\n二\n三\n四"},
        {u"\r\n\r\n", u"\n\n"},
        {u"\r\r\n\n", u"\n\n\n"},  // a bare CR, then CR LF, then LF
        {u"end\n", u"end\n"},
        // Characters a plain-text conversion likes to change.
        {u"a\u00A0b\u2028c\td  e", u"a\u00A0b\u2028c\td  e"},
        {u"\U0001F600\U0002A6A5\uFE55\u3002", u"\U0001F600\U0002A6A5\uFE55\u3002"},
        {u"x\u2029y", u"x\ny"},  // the box's own paragraph break
    };
    QPlainTextEdit edit;
    PlainTextEditBoxText box(edit);
    for (const Case& c : cases) {
        box.replace(c.written);
        EXPECT_EQ(show(box.read()), show(c.readBack)) << "written: " << show(c.written);
    }
}

TEST(PlainTextEditBoxText, TypedTextAndEnterAreRead) {
    QPlainTextEdit edit;
    PlainTextEditBoxText box(edit);
    box.replace(u"ab");
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();  // what Enter does
    cursor.insertText(QStringLiteral("c"));
    EXPECT_EQ(show(box.read()), "ab\\u000Ac");
}

}  // namespace
}  // namespace prelivo
