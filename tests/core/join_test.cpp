#include <gtest/gtest.h>

#include <random>

#include "encoding.hpp"
#include "random_text.hpp"
#include "reference_join.hpp"
#include "text.hpp"

namespace prelivo {
namespace {

// Chinese in code page 936, spelled out so that the source's own encoding
// does not matter.
const std::string kZhong = "\xD6\xD0";     // 中
const std::string kWen = "\xCE\xC4";       // 文
const std::string kJu = "\xA1\xA3";        // 。
const std::string kJing = "\xBE\xA9";      // 京: its trail byte A9 is a mark's lead
const std::string kZhi = "\xD0\x7D";       // 衹: its trail byte is }
const std::string kColon = "\xA3\xBA";     // ：, not a mark
const std::string kComma = "\xA3\xAC";     // ，, not a mark

struct JoinCase {
    const char* name;
    std::string in;
    std::string out;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinGbk : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinGbk, JoinsAsTheRulesSay) {
    const auto& c = GetParam();
    EXPECT_EQ(joinBrokenLines(c.in), c.out);
    EXPECT_EQ(reference::joinGbk(c.in), c.out) << "the reference disagrees with the case";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinGbk,
    ::testing::Values(
        JoinCase{"Empty", "", ""},
        JoinCase{"OnlyBreaks", "\r\n\r\n\r\n", ""},
        JoinCase{"OneLineNoMark", kZhong + kWen, kZhong + kWen},
        JoinCase{"OneLineWithMark", kZhong + kJu, kZhong + kJu + "\r\n"},
        JoinCase{"TwoLinesJoined", kZhong + "\r\n" + kWen + kJu, kZhong + kWen + kJu + "\r\n"},
        JoinCase{"BlankLineBetweenParagraphsVanishes", kZhong + kJu + "\r\n\r\n" + kWen,
                 kZhong + kJu + "\r\n" + kWen},
        JoinCase{"FinalBreakAfterJoinedLineDropped", kZhong + "\r\n", kZhong},
        JoinCase{"LoneLfAndCrAreOrdinary", "a\nb\rc\r\nd.", "a\nb\rcd.\r\n"},
        JoinCase{"MarkThenSpaceIsJoined", "a. \r\nb", "a. b"},
        JoinCase{"AsciiMarksKeepBreak", "a.\r\nb?\r\nc!\r\nd)\r\ne>\r\nf}\r\ng",
                 "a.\r\nb?\r\nc!\r\nd)\r\ne>\r\nf}\r\ng"},
        JoinCase{"NotMarks", "a:\r\nb;\r\nc,\r\nd]\r\ne'\r\nf\"\r\n" + kColon + "\r\n" + kComma + "\r\n" +
                                 "\xA1\xAD\r\nz",  // … is no mark
                 "a:b;c,d]e'f\"" + kColon + kComma + "\xA1\xADz"},
        JoinCase{"LineThatIsOnlyAMark", kJu + "\r\n" + kZhong, kJu + "\r\n" + kZhong},
        // A lead byte takes the CR as its trail: no break there.
        JoinCase{"LeadByteBeforeCrLf", "a\x81\r\nb", "a\x81\r\nb"},
        JoinCase{"LoneLeadByteAtEnd", "a\r\n\x81", "a\x81"},
        // Whole characters only: a trail byte and the next byte never make a
        // mark, nor does a trail byte alone.
        JoinCase{"TrailBytePlusLetterIsNoMark", kJing + "s\r\n" + kWen, kJing + "s" + kWen},
        JoinCase{"TrailByteBraceIsNoMark", kZhi + "\r\n" + kWen, kZhi + kWen},
        JoinCase{"RealDoubleByteMarkKept", "a\xA9\x73\r\nb", "a\xA9\x73\r\nb"},
        // The bytes of 。 behind an odd run of lead-range bytes: A1 A1 is
        // one character, and A3 is a lead byte that takes the CR.
        JoinCase{"MarkBytesOffCharacterBoundaryAreNoMark", "a\xA1\xA1\xA3\r\nb.\r\nc",
                 "a\xA1\xA1\xA3\r\nb.\r\nc"},
        JoinCase{"MarkAfterEvenRunIsKept", "a\xA1\xA1\xA1\xA3\r\nb", "a\xA1\xA1\xA1\xA3\r\nb"},
        JoinCase{"RealBraceAfterChineseKept", kZhong + "}\r\nb", kZhong + "}\r\nb"},
        JoinCase{"NoSpacesAdded", "hello\r\nworld.", "helloworld.\r\n"}),
    [](const auto& testInfo) { return testInfo.param.name; });

// One text in each line-break mode.
struct ModeCase {
    const char* name;
    std::string in;
    std::string crlf, lf, any, anyToLf;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class JoinModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(JoinModes, EachModeEndsLinesAndWritesBreaksAsItSays) {
    const auto& c = GetParam();
    const std::pair<LineBreak, std::string> expected[] = {
        {LineBreak::crlf, c.crlf}, {LineBreak::lf, c.lf}, {LineBreak::any, c.any}, {LineBreak::anyToLf, c.anyToLf}};
    for (const auto& [lb, out] : expected) {
        EXPECT_EQ(joinBrokenLines(c.in, lb), out) << reference::name(lb);
        EXPECT_EQ(reference::joinGbk(c.in, lb), out) << reference::name(lb) << ": the reference disagrees";
        // The same text as UTF-16, where it is valid code page 936.
        if (const auto wide = testing::gbkToUtf16(c.in)) {
            EXPECT_EQ(joinBrokenLines(*wide, lb), testing::gbkToUtf16(out)) << reference::name(lb) << ", UTF-16";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinModes,
    ::testing::Values(
        ModeCase{"BareLf", "a\nb.\nc", "a\nb.\nc", "ab.\nc", "ab.\r\nc", "ab.\nc"},
        ModeCase{"BareCr", "a\rb.\rc", "a\rb.\rc", "a\rb.\rc", "ab.\r\nc", "ab.\nc"},
        ModeCase{"CrLfIsOneEnd", "a.\r\nb", "a.\r\nb", "a.\nb", "a.\r\nb", "a.\nb"},
        // LF then CR are two ends, with an empty line between.
        ModeCase{"LfCrIsTwoEnds", "a.\n\rb", "a.\n\rb", "a.\n\rb", "a.\r\nb", "a.\nb"},
        ModeCase{"MixedEndsAndEmptyLines", kZhong + "\n\r\n\r" + kJu + "\r", kZhong + "\n\r" + kJu + "\r",
                 kZhong + "\r" + kJu + "\r", kZhong + kJu + "\r\n", kZhong + kJu + "\n"},
        // A lead byte takes a CR or LF as its trail byte; an LF after such a
        // CR is a bare LF.
        ModeCase{"LeadByteTakesCrOrLf", "a\x81\rb\x81\nc\x81\r\nd.", "a\x81\rb\x81\nc\x81\r\nd.\r\n",
                 "a\x81\rb\x81\nc\x81\rd.\n", "a\x81\rb\x81\nc\x81\rd.\r\n", "a\x81\rb\x81\nc\x81\rd.\n"},
        ModeCase{"MarkThenBareEndAtTheEnd", kJu + "\r", kJu + "\r", kJu + "\r", kJu + "\r\n", kJu + "\n"}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(JoinMarks, EveryMarkKeepsItsBreakAndNothingAfterItDoes) {
    for (const auto& mark : LINE_END_MARKS) {
        const std::string m(mark.gbk);
        EXPECT_EQ(joinBrokenLines(m + "\r\nx"), m + "\r\nx") << m;
        EXPECT_EQ(joinBrokenLines(kZhong + m + "\r\nx"), kZhong + m + "\r\nx") << m;
        EXPECT_EQ(joinBrokenLines(m + " \r\nx"), m + " x") << m;
        const std::u16string w(1, mark.unicode);
        EXPECT_EQ(joinBrokenLines(w + u"\r\nx"), w + u"\r\nx");
        EXPECT_EQ(joinBrokenLines(w + u" \r\nx"), w + u" x");
    }
}

TEST(JoinUtf16, SameRulesOnCodeUnits) {
    EXPECT_EQ(joinBrokenLines(u""), u"");
    EXPECT_EQ(joinBrokenLines(u"\u4E2D\r\n\u6587\u3002\r\n\r\n\u6587"), u"\u4E2D\u6587\u3002\r\n\u6587");
    // An emoji is a surrogate pair, a character of its own; lone surrogates
    // pass through.
    EXPECT_EQ(joinBrokenLines(u"\U0001F600\r\n!\r\n\xD800\r\n\xDC00."), u"\U0001F600!\r\n\xD800\xDC00.\r\n");
    EXPECT_EQ(joinBrokenLines(u"a\nb\r\nc\u300B\r\nd"), u"a\nbc\u300B\r\nd");
}

TEST(JoinProperties, FastJoinMatchesReferenceOnAnyBytes) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        const auto t = testing::randomBytes(rng, 40);
        for (const auto lb : reference::ALL_LINE_BREAKS) {
            ASSERT_EQ(joinBrokenLines(t, lb), reference::joinGbk(t, lb))
                << reference::name(lb) << " " << ::testing::PrintToString(t);
        }
    }
}

// Where every CR and LF at a character start ends a line, joined text has
// no line end left but its kept breaks, each after a mark: joining it again
// changes nothing, whatever the bytes.
TEST(JoinProperties, JoiningTwiceEqualsJoiningOnceWhenBareEndsCount) {
    std::mt19937 rng(8);
    for (int i = 0; i < 20000; ++i) {
        const auto t = testing::randomBytes(rng, 60);
        for (const auto lb : {LineBreak::any, LineBreak::anyToLf}) {
            const auto once = joinBrokenLines(t, lb);
            ASSERT_EQ(joinBrokenLines(once, lb), once) << reference::name(lb) << " " << ::testing::PrintToString(t);
        }
    }
}

TEST(JoinProperties, GbkAndUtf16FormsAgree) {
    std::mt19937 rng(42);
    for (int i = 0; i < 5000; ++i) {
        const auto t = testing::randomGbkText(rng, 60);
        const auto wide = testing::gbkToUtf16(t);
        ASSERT_TRUE(wide) << "generator made invalid GBK: " << ::testing::PrintToString(t);
        for (const auto lb : reference::ALL_LINE_BREAKS) {
            const auto joinedThenConverted = testing::gbkToUtf16(joinBrokenLines(t, lb));
            ASSERT_TRUE(joinedThenConverted);
            ASSERT_EQ(*joinedThenConverted, joinBrokenLines(*wide, lb))
                << reference::name(lb) << " " << ::testing::PrintToString(t);
        }
    }
}

TEST(JoinProperties, JoiningTwiceEqualsJoiningOnce) {
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        auto t = testing::randomGbkText(rng, 60);
        // Lone CR or LF bytes can meet across a removed break and form a new
        // one, so they are left out here.
        std::string clean;
        for (std::size_t j = 0; j < t.size(); ++j) {
            if (t[j] == '\r' && j + 1 < t.size() && t[j + 1] == '\n') {
                clean += "\r\n";
                ++j;
            } else if (t[j] != '\r' && t[j] != '\n') {
                clean += t[j];
            }
        }
        const auto once = joinBrokenLines(clean);
        ASSERT_EQ(joinBrokenLines(once), once) << ::testing::PrintToString(clean);
    }
}

}  // namespace
}  // namespace prelivo
