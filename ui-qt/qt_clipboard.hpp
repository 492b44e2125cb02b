// The desktop's clipboard (the CLIPBOARD selection on X11, the selection of
// the Wayland seat), as text in UTF-16, the form QString holds it in.
#pragma once

#include "reformat.hpp"

namespace prelivo {

class QtClipboard final : public WideClipboard {
public:
    // Empty when the clipboard offers no text: a picture, a file list,
    // nothing, or an owner that does not answer in time.
    WideText getClipboardText() override;
    // The text becomes the clipboard's only content, offered as plain text
    // in UTF-8 (and the older X11 text targets) by the toolkit.
    bool setClipboardText(View text) override;
};

}  // namespace prelivo
