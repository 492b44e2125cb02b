// The core's pieces for text as files hold it: the check before a join
// (faults, NUL, CR LF), the UTF-16LE byte joiner and the UTF-16/UTF-8
// conversions, each fed in pieces cut anywhere.
#include <gtest/gtest.h>

#include <random>

#include "encoding.hpp"
#include "random_text.hpp"
#include "reference_join.hpp"
#include "text_check.hpp"
#include "utf16le_joiner.hpp"
#include "utf_convert.hpp"

namespace prelivo {
namespace {

std::string le(std::u16string_view text) { return prelivo::testing::utf16LeBytes(text); }

// The check's verdict written out plainly.
struct Verdict {
    std::optional<TextFault::Kind> kind;
    std::uint64_t offset = 0;
    bool crlf = false;
    bool operator==(const Verdict&) const = default;
};

void PrintTo(const Verdict& v, std::ostream* os) {
    *os << (v.kind ? static_cast<int>(*v.kind) : -1) << "@" << v.offset << (v.crlf ? " crlf" : "");
}

Verdict plainVerdict(ByteEncoding encoding, const std::string& t) {
    Verdict v;
    if (encoding == ByteEncoding::utf16le) {
        for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
            if (t[i] == 0 && t[i + 1] == 0) return {TextFault::Kind::nul, i, false};
            if (i >= 2 && t.compare(i - 2, 4, std::string("\r\0\n\0", 4)) == 0) v.crlf = true;
        }
        if (t.size() % 2 != 0) return {TextFault::Kind::oddUtf16, t.size() - 1, false};
        return v;
    }
    if (const std::size_t nul = t.find('\0'); nul != std::string::npos) return {TextFault::Kind::nul, nul, false};
    for (std::size_t i = 0; i + 1 < t.size();) {
        if (t[i] == '\r' && t[i + 1] == '\n') v.crlf = true;
        // In code page 936 a byte of 0x80 or above takes the next one; the
        // UTF-8 texts here are valid, and their CR bytes are characters.
        i += encoding == ByteEncoding::gbk && static_cast<unsigned char>(t[i]) >= 0x80 ? 2 : 1;
    }
    return v;
}

Verdict checkInPieces(ByteEncoding encoding, const std::string& t, std::mt19937& rng) {
    TextCheck check(encoding, true);
    std::uniform_int_distribution<std::size_t> piece(0, 150);
    bool ok = true;
    for (std::size_t i = 0; ok && i < t.size();) {
        const std::size_t n = std::min(piece(rng), t.size() - i);
        ok = check.feed(std::string_view(t).substr(i, n));
        i += n;
    }
    if (ok) ok = check.finish();
    if (!ok) return {check.fault()->kind, check.fault()->offset, false};
    return {std::nullopt, 0, check.foundCrLf()};
}

TEST(TextCheck, FindsNulCrLfAndHalfUnitsInPiecesOfAnySize) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 3000; ++round) {
        // Long runs of high bytes, so the pairing crosses 64-byte blocks.
        std::string gbk = testing::randomBytes(rng, 300);
        if (percent(rng) < 30) gbk.insert(gbk.size() / 2, std::string(70 + round % 3, '\xB0'));
        std::string utf8 = testing::utf16ToUtf8(*testing::gbkToUtf16(testing::randomGbkText(rng, 100)));
        std::string utf16 = le(*testing::gbkToUtf16(testing::randomGbkText(rng, 100)));
        if (percent(rng) < 20) gbk.insert(rng() % (gbk.size() + 1), 1, '\0');
        if (percent(rng) < 20) {
            // Between two characters, so the text stays valid but for it.
            std::size_t at = rng() % (utf8.size() + 1);
            while (at < utf8.size() && (utf8[at] & 0xC0) == 0x80) ++at;
            utf8.insert(at, 1, '\0');
        }
        if (percent(rng) < 20) utf16.insert(rng() % (utf16.size() + 1), std::string(1 + rng() % 2, '\0'));
        if (percent(rng) < 10) utf16 += 'x';
        for (const auto& [encoding, text] : {std::pair{ByteEncoding::gbk, gbk}, std::pair{ByteEncoding::utf8, utf8},
                                             std::pair{ByteEncoding::utf16le, utf16}}) {
            ASSERT_EQ(checkInPieces(encoding, text, rng), plainVerdict(encoding, text))
                << static_cast<int>(encoding) << " " << ::testing::PrintToString(text);
        }
    }
}

TEST(TextCheck, PlacesUtf8FaultsAndTheirCutOffEnd) {
    const std::pair<std::string, Verdict> cases[] = {
        {"ab\xFF", {TextFault::Kind::invalidUtf8, 2}},
        {std::string("a\xE4\xB8\0", 4), {TextFault::Kind::invalidUtf8, 1}},  // the character before the NUL
        {std::string(100, 'a') + "\xE4\xB8", {TextFault::Kind::cutUtf8, 100}},
        {std::string("\r\n\0", 3), {TextFault::Kind::nul, 2}},
    };
    std::mt19937 rng(1);
    for (const auto& [text, verdict] : cases) EXPECT_EQ(checkInPieces(ByteEncoding::utf8, text, rng), verdict);
}

// Pieces of odd lengths, and so at odd addresses, go through the unaligned
// way; the rest is joined in place.
TEST(Utf16LeJoiner, JoinsBytesCutAnywhereAsTheUnitJoinerDoes) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<std::size_t> piece(0, 3000);
    for (int round = 0; round < 400; ++round) {
        std::u16string text;
        while (text.size() < 4000) text += *testing::gbkToUtf16(testing::randomGbkText(rng, 200));
        const LineBreak lb = round % 2 == 0 ? LineBreak::crlf : LineBreak::lf;
        const std::string bytes = le(text);
        Utf16LeJoiner joiner(lb);
        std::u16string out(text.size() + 64, u'\0');
        auto* const start = reinterpret_cast<char*>(out.data());
        char* o = start;
        // Small pieces now and then, so a unit straddles two of them.
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t n = std::min(round % 3 == 0 ? piece(rng) % 7 : piece(rng), bytes.size() - i);
            o = joiner.feed(std::string_view(bytes).substr(i, n), o);
            i += n;
        }
        o = joiner.finish(o);
        ASSERT_EQ(std::string(start, o), le(reference::joinUtf16(text, lb)));
    }
}

TEST(UtfConvert, RoundTripsEveryUnitSequenceThatNamesCanHold) {
    const std::u16string names[] = {u"plain.txt", u"\u6837\u672C.txt", u"\U0001F600", u"a\xD800" u"b", u"\xDC00", u""};
    for (const std::u16string& name : names) EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(name)), name);
    EXPECT_EQ(utf16ToUtf8(u"\u6837\U0001F600"), "\xE6\xA0\xB7\xF0\x9F\x98\x80");
    // What is no UTF-8 becomes U+FFFD, one for each byte that starts nothing.
    EXPECT_EQ(utf8ToUtf16("a\xFF\xC0\xAF" "b\xE6\xA0"), u"a\uFFFD\uFFFD\uFFFDb\uFFFD\uFFFD");
}

}  // namespace
}  // namespace prelivo
