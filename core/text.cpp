#include "text.hpp"

#include "line_joiner.hpp"
#include "marks.hpp"

namespace prelivo {

bool isLineEndMark(unsigned gbkCharacter) noexcept {
    return gbkCharacter <= 0xFFFF && detail::isGbkMarkKey(gbkCharacter);
}

bool isLineEndMark(char16_t unit) noexcept { return detail::isWideMark(unit); }

namespace {

template <class Encoding>
std::basic_string<typename Encoding::Unit> joinWhole(std::basic_string_view<typename Encoding::Unit> text,
                                                     LineBreak lineBreak) {
    std::basic_string<typename Encoding::Unit> out;
    LineJoiner<Encoding> joiner(lineBreak);
    joiner.feed(text, out);
    joiner.finish(out);
    return out;
}

}  // namespace

Text joinBrokenLines(std::string_view text, LineBreak lineBreak) { return joinWhole<Gbk>(text, lineBreak); }

WideText joinBrokenLines(std::u16string_view text, LineBreak lineBreak) {
    return joinWhole<Utf16>(text, lineBreak);
}

}  // namespace prelivo
