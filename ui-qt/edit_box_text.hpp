// The content of the window's plain-text edit box as the reformat action
// reads and replaces it.
#pragma once

#include "reformat.hpp"

class QPlainTextEdit;

namespace prelivo {

// The box holds its text as paragraphs, so a line break goes in as CR LF,
// LF or a bare CR (and U+2029, the paragraph separator) and always reads
// back as LF. Every other character reads back as it went in, the no-break
// space and U+2028 included.
class PlainTextEditBoxText final : public WideEditBoxText {
public:
    explicit PlainTextEditBoxText(QPlainTextEdit& editBox) : editBox_(editBox) {}
    WideText read() override;
    void replace(View text) override;

private:
    QPlainTextEdit& editBox_;
};

}  // namespace prelivo
