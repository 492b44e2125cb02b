// prelivo-join on files held in memory: reads as small as one byte, inputs
// that are regular files or pipes, sizes that lie, files that change,
// writes and spills that fail.
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <span>

#include "encoding.hpp"
#include "filter.hpp"
#include "memory_system.hpp"
#include "options.hpp"
#include "paragraph_joiner.hpp"
#include "random_text.hpp"
#include "reference_join.hpp"
#include "text.hpp"

namespace prelivo::cli {
namespace {

using testing::MemFile;
using testing::MemorySystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result run(MemorySystem& system, const std::vector<std::string>& args, const Limits& limits = {}) {
    const int status = runJoinFilter(args, system, limits);
    return {status, system.out, system.err};
}

// The ways one input can arrive: a regular file or a pipe, read in one go
// or a byte at a time (so every pair and character is cut somewhere), held
// in memory, spilled, or (a regular file) read a second time; and written
// after the check, or while it is checked, to an output that can take it
// back.
struct Delivery {
    bool regular;
    std::size_t readSize;
    std::size_t held = std::size_t{4} << 20;
    bool along = false;
};
constexpr Delivery kDeliveries[] = {{true, 1 << 20},      {false, 1 << 20},  {true, 1},     {false, 1},
                                    {false, 3, 2},         {true, 1 << 20, 0}, {true, 3, 0},  {true, 3, 0, true},
                                    {false, 1, 1 << 20, true}, {false, 3, 2, true}};

Result runOnStdin(const std::vector<std::string>& args, const std::string& input, Delivery d) {
    MemorySystem system;
    system.files["-"] = MemFile(input, d.regular);
    system.readSize = d.readSize;
    system.outTakesBack = d.along;
    Limits limits;
    limits.held = d.held;
    return run(system, args, limits);
}

std::string le(std::u16string_view text) { return prelivo::testing::utf16LeBytes(text); }

std::string str(std::u8string_view text) { return std::string(text.begin(), text.end()); }

std::string trace(const std::vector<std::string>& args, const std::string& input, Delivery d) {
    return ::testing::PrintToString(args) + " " + ::testing::PrintToString(input) +
           (d.regular ? " regular" : " pipe") + " reads of " + std::to_string(d.readSize) +
           (d.along ? " written along" : "");
}

// Input given on standard input, every way it can arrive, that joins to
// the expected output without a word on standard error.
struct JoinCase {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
};

void expectJoined(std::span<const JoinCase> cases) {
    for (const JoinCase& c : cases) {
        for (const Delivery d : kDeliveries) {
            SCOPED_TRACE(trace(c.args, c.input, d));
            const Result r = runOnStdin(c.args, c.input, d);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, c.expected);
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(JoinFilter, JoinsInEachEncodingAndNewlineMode) {
    const std::string gbkJing = "\xBE\xA9s";  // 京s: its last two bytes look like ﹕
    const std::string gbkZhi = "\xD0\x7D";    // 衹: its trail byte looks like }
    // GB18030 four-byte characters, U+20000 and the emoji U+1F600: their
    // second and fourth bytes are digits.
    const std::string cjkB = "\x95\x32\x82\x36";
    const std::string emoji = "\x94\x39\xFC\x36";
    const JoinCase cases[] = {
        // UTF-8; auto picks lf when there is no CR LF pair.
        {{}, str(u8"第一行\n第二行。\n\n第三行"), str(u8"第一行第二行。\n第三行")},
        // A CR LF pair makes it crlf, and a lone LF is then a character.
        {{}, str(u8"甲\r\n乙。\r\n丙\n丁"), str(u8"甲乙。\r\n丙\n丁")},
        {{"--newline=lf"}, str(u8"甲\r\n乙。\r\n丙\n丁。"), str(u8"甲乙。\n丙丁。\n")},
        {{"--newline", "crlf"}, str(u8"甲\n乙。\n"), str(u8"甲\n乙。\n")},
        {{}, "Hello world.\nnext \nline! \nend)\n", "Hello world.\nnext line! end)\n"},
        {{}, str(u8"冒号：\n逗号，\n省略号……\n句号。"), str(u8"冒号：逗号，省略号……句号。\n")},
        {{}, str(u8"𠮷\n野家」\n"), str(u8"𠮷野家」\n")},
        {{}, "", ""},
        {{}, "\r\n\r\n", ""},
        {{"--encoding=utf-8", "--newline=auto"}, "\n\n", ""},
        // GBK on its bytes: a mark counts only as a whole character.
        {{"--encoding", "gbk"}, gbkJing + "\r\n" + gbkZhi + "\r\n\xA9\x73\r\n}\r\nx",
         gbkJing + gbkZhi + "\xA9\x73\r\n}\r\nx"},
        // The lead byte takes the CR: no CR LF pair, so auto picks lf.
        {{"--encoding=gbk"}, "\x81\r\nab.", "\x81\rab.\n"},
        {{"--encoding=GBK", "--newline=crlf"}, "\x81\r\nab.", "\x81\r\nab.\r\n"},
        {{"--encoding=gbk", "--newline=lf"}, "\xBC\xD7\n\xD2\xD2\xA1\xA3\n", "\xBC\xD7\xD2\xD2\xA1\xA3\n"},
        // GB18030: four-byte characters before and after line ends, and
        // before a mark.
        {{"--encoding=gb18030"}, cjkB + "\r\n" + cjkB + "\xA1\xA3\r\n" + emoji + "\r\n" + cjkB,
         cjkB + cjkB + "\xA1\xA3\r\n" + emoji + cjkB},
        {{"--encoding=GB18030", "--newline=lf"}, "a" + cjkB + "\n" + emoji + ".\n\n" + cjkB + "\n",
         "a" + cjkB + emoji + ".\n" + cjkB},
        // UTF-16LE; lone surrogates pass, and only whole units count.
        {{"--encoding=utf-16le"}, le(u"甲\r\n乙。\r\n丙"), le(u"甲乙。\r\n丙")},
        {{"--encoding=utf-16le"}, le(u"\xD800\r\n\xD83D\xDE00。\r\n"), le(u"\xD800\xD83D\xDE00。\r\n")},
        {{"--encoding=utf-16le"}, le(u"a\nb.\n\nc"), le(u"ab.\nc")},
        {{"--encoding=utf-16le"}, le(u"\u0D00\u000A"), le(u"\u0D00")},  // bytes 00 0D 0A 00
        {{"--encoding=utf-16le", "--newline=crlf"}, le(u"a\nb.\r\n"), le(u"a\nb.\r\n")},
        // A byte order mark at the start stays where it is.
        {{}, "\xEF\xBB\xBFx\ny.", "\xEF\xBB\xBFxy.\n"},
        {{"--encoding=utf-16le"}, le(u"\xFEFFx\ny."), le(u"\xFEFFxy.\n")},
    };
    expectJoined(cases);
}

TEST(JoinFilter, ParagraphsInEachEncoding) {
    const std::string heading = str(u8"要有礼貌\n\n在 Debian 邮件列表中，Ian\nMurdock 说。\n");
    const std::string joined = str(u8"要有礼貌\n在 Debian 邮件列表中，Ian Murdock 说。\n");
    const std::string heading16 = le(u"要有礼貌\r\n\r\n第一段\r\n\u3000\u3000第二段");
    const JoinCase cases[] = {
        {{"--paragraphs"}, heading, joined},
        // Kept breaks as CR LF when the input holds one, or when asked.
        {{"--paragraphs"}, str(u8"甲\r\n乙\r\n\r\n丙"), str(u8"甲乙\r\n丙")},
        {{"--paragraphs", "--newline=crlf"}, str(u8"甲\n\n乙"), str(u8"甲\r\n乙")},
        {{"--paragraphs", "--newline=lf"}, str(u8"甲\r\n\r\n乙"), str(u8"甲\n乙")},
        // The default rule on the same text, for contrast.
        {{}, heading, str(u8"要有礼貌在 Debian 邮件列表中，IanMurdock 说。\n")},
        {{"--encoding=gbk", "--paragraphs"}, *prelivo::testing::utf16ToGbk(u"标题\n\n正文的\n第一行。"),
         *prelivo::testing::utf16ToGbk(u"标题\n正文的第一行。")},
        {{"--encoding=utf-16le", "--paragraphs"}, heading16, le(u"要有礼貌\r\n第一段\r\n\u3000\u3000第二段")},
    };
    expectJoined(cases);
}

// Paragraph mode through the filter is the core's, over text long enough
// to come in many reads and to be spilled, and over several files.
TEST(JoinFilter, ParagraphsAgreeWithTheCore) {
    std::mt19937 rng(12);
    std::string text;
    while (text.size() < 20000) {
        text += prelivo::testing::utf16ToUtf8(*prelivo::testing::gbkToUtf16(prelivo::testing::randomGbkText(rng, 40)));
        text += rng() % 3 == 0 ? "\n\n" : "\n";
    }
    for (const Delivery d : kDeliveries) {
        const Result r = runOnStdin({"--paragraphs"}, text, d);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, joinParagraphs<Utf8>(text, text.find("\r\n") == std::string::npos ? KeptBreak::lf
                                                                                           : KeptBreak::crlf));
    }
    MemorySystem system;
    const std::size_t cut = text.size() / 3;
    system.files["a"] = MemFile(text.substr(0, cut));
    system.files["b"] = MemFile(text.substr(cut));
    const Result r = run(system, {"--paragraphs", "--newline=lf", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, joinParagraphs<Utf8>(text));
}

TEST(JoinFilter, ReadsFilesInOrderAsOneText) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, MemFile> files;
        std::string expected;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::string bom16 = "\xFF\xFE";
    const Case cases[] = {
        // A CR LF pair across two files is a pair.
        {{"a", "b"}, {{"a", {"甲\r"}}, {"b", {"\n乙。"}}}, "甲乙。\r\n"},
        // So is a GBK character: the lead byte ends a, its trail starts b.
        {{"--encoding=gbk", "a", "b"}, {{"a", {"\xBC"}}, {"b", {"\xD7\r\nx\ny"}}}, "\xBC\xD7x\ny"},
        {{"a", "-", "b"}, {{"a", {"一\n"}}, {"-", {"二。\n", false}}, {"b", {"三"}}}, "一二。\n三"},
        // A character may straddle two files, as with cat.
        {{"a", "b"}, {{"a", {"\xE7\x94"}}, {"b", {"\xB2\xE3\x80\x82\n"}}}, str(u8"甲。\n")},
        {{"--encoding=utf-16le", "a", "b"}, {{"a", {le(u"甲\n乙。").substr(0, 3)}}, {"b", {le(u"甲\n乙。").substr(3)}}},
         le(u"甲乙。\n")},
        {{"--", "-", "--help"}, {{"-", {"a\n", false}}, {"--help", {"b."}}}, "ab.\n"},
        // Standard input is read once; a second - finds it at its end.
        {{"-", "a", "-"}, {{"-", {"x\n", false}}, {"a", {"y."}}}, "xy.\n"},
        {{"-", "a", "-"}, {{"-", {"x\n", true}}, {"a", {"y."}}}, "xy.\n"},
        // At most one byte order mark, at the start: a later file's goes.
        {{"a", "b", "c"}, {{"a", {bom + "x\n"}}, {"b", {bom + "y\n"}}, {"c", {bom}}}, bom + "xy"},
        {{"a", "b"}, {{"a", {""}}, {"b", {bom + "y."}}}, bom + "y.\n"},
        {{"a", "-"}, {{"a", {"x\n"}}, {"-", {bom + "y.", false}}}, "xy.\n"},
        // Inside a file it is a character like any other.
        {{"a", "b"}, {{"a", {"x" + bom + "\n"}}, {"b", {"y" + bom}}}, "x" + bom + "y" + bom},
        {{"--encoding=utf-16le", "a", "b"}, {{"a", {bom16 + le(u"x\n")}}, {"b", {bom16 + le(u"y.")}}},
         bom16 + le(u"xy.\n")},
        // Where a later file starts off a unit boundary, FF FE is no mark.
        {{"--encoding=utf-16le", "a", "b"}, {{"a", {le(u"x") + "\x0A"}}, {"b", {std::string("\xFF\xFE\0", 3)}}},
         le(u"x") + "\x0A\xFF\xFE" + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        for (const std::size_t readSize : {std::size_t{1}, std::size_t{1} << 20}) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + " reads of " + std::to_string(readSize));
            MemorySystem system;
            system.files = c.files;
            system.readSize = readSize;
            const Result r = run(system, c.args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, c.expected);
        }
    }
    // Standard input redirected from a file is read from where it stands.
    MemorySystem system;
    system.files["-"] = MemFile("skip\nx.\ny");
    system.files["-"].start = 5;
    EXPECT_EQ(run(system, {}).out, "x.\ny");
}

// What auto picks for any bytes: crlf when a CR LF pair stands at a
// character start, pairing each byte of 0x80 or above with the next.
LineBreak gbkAutoBreak(std::string_view t) {
    for (std::size_t i = 0; i + 1 < t.size();) {
        if (t[i] == '\r' && t[i + 1] == '\n') return LineBreak::crlf;
        i += static_cast<unsigned char>(t[i]) >= 0x80 ? 2 : 1;
    }
    return LineBreak::lf;
}

// The whole pipeline, two passes, blocks and the spill included, against
// the plain joining rules on random texts.
TEST(JoinFilter, AgreesWithTheJoiningRulesOnRandomTexts) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> readSize(1, 9);
    for (int i = 0; i < 300; ++i) {
        const std::string gbk = prelivo::testing::randomGbkText(rng, 60);
        const std::u16string wide = *prelivo::testing::gbkToUtf16(gbk);
        std::u16string withLoneSurrogates = wide;
        withLoneSurrogates.insert(withLoneSurrogates.size() / 2, 1, static_cast<char16_t>(0xDC00 + i));
        const std::string anyBytes = prelivo::testing::randomBytes(rng, 60);
        // For auto: in these texts every CR LF pair stands at a character
        // start, so a plain search tells which break auto must pick.
        const auto autoBreak = [](const auto& text) {
            using Char = typename std::decay_t<decltype(text)>::value_type;
            const Char crlf[] = {Char{'\r'}, Char{'\n'}, Char{}};
            return text.find(crlf) != text.npos ? LineBreak::crlf : LineBreak::lf;
        };
        for (const auto& [mode, lb, lb16] :
             {std::tuple{"crlf", LineBreak::crlf, LineBreak::crlf}, std::tuple{"lf", LineBreak::lf, LineBreak::lf},
              std::tuple{"auto", autoBreak(gbk), autoBreak(withLoneSurrogates)}}) {
            const std::string newline = std::string("--newline=") + mode;
            const Delivery d{i % 2 == 0, readSize(rng), static_cast<std::size_t>(i % 3 == 0 ? 7 : 1 << 20)};
            SCOPED_TRACE(::testing::PrintToString(gbk) + " " + newline);
            EXPECT_EQ(runOnStdin({"--encoding=gbk", newline}, gbk, d).out, reference::joinGbk(gbk, lb));
            EXPECT_EQ(runOnStdin({newline}, prelivo::testing::utf16ToUtf8(wide), d).out,
                      prelivo::testing::utf16ToUtf8(reference::joinUtf16(wide, lb)));
            EXPECT_EQ(runOnStdin({"--encoding=utf-16le", newline}, le(withLoneSurrogates), d).out,
                      le(reference::joinUtf16(withLoneSurrogates, lb16)));
            EXPECT_EQ(runOnStdin({"--encoding=gbk", newline}, anyBytes, d).out,
                      reference::joinGbk(anyBytes, mode == std::string("auto") ? gbkAutoBreak(anyBytes) : lb));
        }
    }
}

// The same on texts of many blocks, so that blocks, reads, the hold and
// the output buffer end everywhere in the text: every mode, every encoding,
// read again, spilled or written along.
TEST(JoinFilter, AgreesWithTheJoiningRulesOnLargeRandomTexts) {
    std::mt19937 rng(7);
    std::string gbk;
    while (gbk.size() < (std::size_t{700} << 10)) gbk += prelivo::testing::randomGbkText(rng, 200);
    const std::u16string wide = *prelivo::testing::gbkToUtf16(gbk);
    const std::string utf8 = prelivo::testing::utf16ToUtf8(wide);
    const Delivery deliveries[] = {{true, 1 << 20, 0}, {false, 100003, 1 << 20}, {true, 65537, 0, true},
                                   {false, 1 << 20, 1 << 20, true}};
    const LineBreak found = gbk.find("\r\n") != std::string::npos ? LineBreak::crlf : LineBreak::lf;
    for (const auto& [mode, lb] : {std::pair{"crlf", LineBreak::crlf}, std::pair{"lf", LineBreak::lf},
                                   std::pair{"auto", found}, std::pair{"any", LineBreak::any},
                                   std::pair{"any-lf", LineBreak::anyToLf}}) {
        const std::string newline = std::string("--newline=") + mode;
        const std::string joinedGbk = reference::joinGbk(gbk, lb);
        const std::u16string joinedWide = reference::joinUtf16(wide, lb);
        for (const Delivery d : deliveries) {
            SCOPED_TRACE(trace({newline}, "", d));
            const Result g = runOnStdin({"--encoding=gbk", newline}, gbk, d);
            EXPECT_TRUE(g.out == joinedGbk) << g.err;
            const Result u = runOnStdin({newline}, utf8, d);
            EXPECT_TRUE(u.out == prelivo::testing::utf16ToUtf8(joinedWide)) << u.err;
            const Result w = runOnStdin({"--encoding=utf-16le", newline}, le(wide), d);
            EXPECT_TRUE(w.out == le(joinedWide)) << w.err;
            const KeptBreak kept = lb == LineBreak::crlf || lb == LineBreak::any ? KeptBreak::crlf : KeptBreak::lf;
            const Result p = runOnStdin({"--paragraphs", newline}, utf8, d);
            EXPECT_TRUE(p.out == joinParagraphs<Utf8>(utf8, kept)) << p.err;
        }
    }
}

// --newline=any and any-lf give exactly what the core's whole-text join
// gives in that mode: the Windows program's result, and the Linux
// window's.
TEST(JoinFilter, AnyLineEndGivesTheCoresResult) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<std::size_t> readSize(1, 9);
    for (int i = 0; i < 200; ++i) {
        std::string gbk = prelivo::testing::randomGbkText(rng, 80);
        if (i % 4 == 0) gbk += "\r";
        const std::u16string wide = *prelivo::testing::gbkToUtf16(gbk);
        const Delivery d{i % 2 == 0, readSize(rng), static_cast<std::size_t>(i % 3 == 0 ? 5 : 1 << 20)};
        for (const auto& [option, lb] : {std::pair{"--newline=any", LineBreak::any},
                                         std::pair{"--newline=ANY-LF", LineBreak::anyToLf}}) {
            SCOPED_TRACE(::testing::PrintToString(gbk) + " " + option);
            EXPECT_EQ(runOnStdin({"--encoding=gbk", option}, gbk, d).out, joinBrokenLines(gbk, lb));
            EXPECT_EQ(runOnStdin({"--encoding=utf-16le", option}, le(wide), d).out, le(joinBrokenLines(wide, lb)));
            EXPECT_EQ(runOnStdin({option}, prelivo::testing::utf16ToUtf8(wide), d).out,
                      prelivo::testing::utf16ToUtf8(joinBrokenLines(wide, lb)));
        }
    }
}

TEST(JoinFilter, LargeInputGoesThroughInBlocks) {
    // Several megabytes, so reading, checking, holding and writing each
    // take many blocks, and one line longer than a block.
    std::string text;
    for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) {
        text += i % 3 == 0 ? str(u8"这是一行被截断的文字，还没有结束\r\n") : str(u8"这一行到此为止。\r\n");
        if (i == 1000) text += std::string(std::size_t{3} << 20, 'x') + "\r\n";
    }
    std::string expected;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find("\r\n", pos);
        const std::string_view line(text.data() + pos, end - pos);
        expected += line;
        if (line.ends_with(str(u8"。"))) expected += "\r\n";
        pos = end + 2;
    }
    for (const bool regular : {true, false}) {
        MemorySystem system;
        system.files["-"] = MemFile(text, regular);
        system.readSize = 100000;
        const Result r = run(system, {});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes, expected " << expected.size();
        // A pipe's input beyond the bound in memory went to one spill.
        EXPECT_EQ(system.spillFolders.size(), regular ? 0u : 1u);
    }
}

// A kept break written longer than it was read (LF to CR LF) makes the
// join of a block longer than the block: the output buffer must have room
// for that after the text gathered from the blocks before. A first line
// that gathers just under a block, whatever the block's size, then a block
// of short kept lines.
TEST(JoinFilter, KeptBreaksThatGrowFitTheOutput) {
    for (const char* encoding : {"--encoding=utf-8", "--encoding=gbk", "--encoding=utf-16le"}) {
        const bool wide = std::string_view(encoding).ends_with("16le");
        for (std::size_t block = std::size_t{16} << 10; block <= (std::size_t{256} << 10); block *= 2) {
            SCOPED_TRACE(std::string(encoding) + " block " + std::to_string(block));
            const std::size_t units = wide ? block / 2 : block;
            std::string input = std::string(units - 1, 'a') + "\n";
            std::string expected = std::string(units - 1, 'a');
            for (std::size_t k = 0; k < units / 2; ++k) {
                input += ".\n";
                expected += ".\r\n";
            }
            const auto encode = [wide](const std::string& ascii) {
                return wide ? le(std::u16string(ascii.begin(), ascii.end())) : ascii;
            };
            MemorySystem system;
            system.files["-"] = MemFile(encode(input));
            const Result r = run(system, {encoding, "--newline=any"});
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.out == encode(expected));
        }
    }
}

TEST(JoinFilter, BadInputWritesNothingAndNamesTheOffset) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string message;  // after "prelivo-join: standard input: "
    };
    const std::string utf8At = "invalid UTF-8 at byte offset ";
    const std::string binaryAt = "binary input at byte offset ";
    const Case cases[] = {
        {{}, "ab\xFF" "cd", utf8At + "2\n"},
        {{}, "\x80", utf8At + "0\n"},                       // a stray continuation byte
        {{}, "x\xC0\xAF", utf8At + "1\n"},                  // overlong /
        {{}, "\xE0\x80\x80", utf8At + "0\n"},               // overlong NUL
        {{}, "a\xED\xA0\x80", utf8At + "1\n"},              // a surrogate
        {{}, "\xF4\x90\x80\x80", utf8At + "0\n"},           // above U+10FFFF
        {{}, "\xF5\x80\x80\x80", utf8At + "0\n"},
        {{}, str(u8"甲乙") + "\xE4\x41", utf8At + "6\n"},    // continuation missing
        {{"--newline=lf"}, str(u8"甲。\n") + "\xE4\xB8", utf8At + "7: the input ends inside a character\n"},
        {{"--encoding=utf-16le"}, std::string("A\0B", 3),
         "the UTF-16LE input has an odd number of bytes (3): the byte at byte offset 2 is half a code unit\n"},
        {{"--encoding=utf-16le", "--newline=crlf"}, le(u"a.\r\n") + "x",
         "the UTF-16LE input has an odd number of bytes (9): the byte at byte offset 8 is half a code unit\n"},
        // A NUL is never part of copied text: binary input, in every
        // encoding and whatever the line break.
        {{}, std::string("ab\0cd", 5), binaryAt + "2\n"},
        {{}, std::string("x\xE4\0", 3), utf8At + "1\n"},  // the broken character comes first
        {{"--encoding=gbk", "--newline=crlf"}, std::string("ab.\r\n\x81\0", 7), binaryAt + "6\n"},
        {{"--encoding=gbk"}, std::string(70, 'a') + std::string(1, '\0'), binaryAt + "70\n"},
        {{"--encoding=utf-16le", "--newline=lf"}, le(u"ab") + std::string(2, '\0') + le(u"c"), binaryAt + "4\n"},
        {{"--encoding=utf-16le"}, le(std::u16string(40, u'x') + u'\0'), binaryAt + "80\n"},
    };
    for (const Case& c : cases) {
        for (const Delivery d : kDeliveries) {
            SCOPED_TRACE(trace(c.args, c.input, d));
            const Result r = runOnStdin(c.args, c.input, d);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "prelivo-join: standard input: " + c.message);
        }
    }
    // Zero bytes that are parts of UTF-16 units are no NUL.
    EXPECT_EQ(runOnStdin({"--encoding=utf-16le"}, std::string("\0\x01\x01\0", 4), kDeliveries[3]).status, 0);
}

// Input without end, such as a device that gives zeros for ever, is not
// held until the disk is full: the first NUL ends the run.
TEST(JoinFilter, EndlessBinaryInputStopsAtOnce) {
    for (const std::string& pattern : {std::string(2, '\0'), std::string("text\n\0\0\0", 8)}) {
        for (const char* encoding : {"--encoding=utf-8", "--encoding=gbk", "--encoding=utf-16le"}) {
            MemorySystem system;
            system.files["-"] = MemFile(pattern, false);
            system.files["-"].endless = true;
            system.readSize = 4096;
            const Result r = run(system, {encoding, "--newline=crlf"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(": binary input at byte offset "), std::string::npos) << r.err;
            EXPECT_LE(system.files["-"].bytesRead, std::size_t{1} << 20);
            EXPECT_TRUE(system.spillFolders.empty());
        }
    }
}

TEST(JoinFilter, NothingIsWrittenWhenALaterFileFails) {
    // The first file alone would fill several output blocks.
    std::string big;
    while (big.size() < (std::size_t{3} << 20)) big += str(u8"完整的一行。\n");
    MemFile failing("abc");
    failing.failAt = 1;
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, MemFile> files;
        std::string err;
    };
    const Case cases[] = {
        {{"a", "b"}, {{"a", {big}}, {"b", {"ok\n\xFF"}}}, "prelivo-join: b: invalid UTF-8 at byte offset 3\n"},
        {{"a", "-"}, {{"a", {big}}, {"-", {"\xC3", false}}},
         "prelivo-join: standard input: invalid UTF-8 at byte offset 0: the input ends inside a character\n"},
        {{"a", "missing", "b"}, {{"a", {big}}, {"b", {"x"}}},
         "prelivo-join: cannot open missing: No such file or directory\n"},
        {{"a", "b"}, {{"a", {big}}, {"b", failing}}, "prelivo-join: b: read error: Input/output error\n"},
        {{"--encoding=utf-16le", "a", "b", "c"}, {{"a", {le(u"甲。\n")}}, {"b", {"odd"}}, {"c", {""}}},
         "prelivo-join: b: the UTF-16LE input has an odd number of bytes (9): the byte at byte offset 2 is half a "
         "code unit\n"},
        // A character begun in one file and broken or cut off in the next
        // is placed where it begins.
        {{"a", "b"}, {{"a", {"ok\xE4"}}, {"b", {"\x41"}}}, "prelivo-join: a: invalid UTF-8 at byte offset 2\n"},
        {{"a", "b"}, {{"a", {"x\xE4\xB8"}}, {"b", {""}}},
         "prelivo-join: a: invalid UTF-8 at byte offset 1: the input ends inside a character\n"},
        {{"--encoding=gbk", "a", "b"}, {{"a", {big}}, {"b", {std::string("\xB0\xA1\0", 3)}}},
         "prelivo-join: b: binary input at byte offset 2\n"},
    };
    for (const Case& c : cases) {
        for (const bool along : {false, true}) {
            SCOPED_TRACE(c.err + (along ? " written along" : ""));
            MemorySystem system;
            system.files = c.files;
            system.outTakesBack = along;
            system.out = "kept\n";  // what the output file held before
            const Result r = run(system, c.args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "kept\n");
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// Where standard output can take back what it was given (a file written at
// its end), the text is written as it is read and checked, and each file is
// read once; a fault takes the text back, and so does a line break that
// turns out otherwise (a CR LF pair after a first block without one), after
// which the text is joined again with the right one.
TEST(JoinFilter, WrittenWhileCheckedWhereTheOutputCanTakeItBack) {
    std::string lf;
    while (lf.size() < (std::size_t{1} << 20)) lf += str(u8"被截断的一行\n到此为止。\n");
    struct Case {
        std::string text;
        int takenBack;
        int status;
        bool mayTurn;  // the line break is not known from the first block
    };
    const Case cases[] = {
        {lf, 0, 0, true},
        {str(u8"甲。\r\n") + lf, 0, 0, false},  // a CR LF pair first: the break is known
        {lf + str(u8"乙。\r\n"), 1, 0, true},  // joined again
        {lf + "\xFF", 1, 1, true},
        {lf + std::string(1, '\0'), 1, 1, true},
    };
    for (const Case& c : cases) {
        for (const bool regular : {true, false}) {
            SCOPED_TRACE(c.text.substr(c.text.size() - 8) + (regular ? " regular" : " pipe"));
            const auto runIt = [&](bool along) {
                MemorySystem system;
                system.files["f"] = MemFile(c.text, regular);
                system.outTakesBack = along;
                system.out = "kept\n";
                Limits limits;
                limits.held = 1000;
                const Result r = run(system, {"f"}, limits);
                return std::tuple(r, system.takenBack, system.files["f"].bytesRead, system.spillFolders.size());
            };
            const auto [after, takenBefore, readBefore, spilledBefore] = runIt(false);
            const auto [along, taken, read, spilled] = runIt(true);
            EXPECT_EQ(along.status, c.status);
            EXPECT_EQ(along.status, after.status);
            EXPECT_TRUE(along.out == after.out);
            EXPECT_EQ(along.err, after.err);
            EXPECT_EQ(taken, c.takenBack);
            EXPECT_EQ(takenBefore, 0);
            // Read once, unless joined again; a pipe's text is held only
            // while the line break may still turn out otherwise.
            EXPECT_EQ(read, (c.takenBack == 1 && c.status == 0 && regular ? 2 : 1) * c.text.size());
            EXPECT_EQ(readBefore, (regular && c.status == 0 ? 2 : 1) * c.text.size());
            EXPECT_EQ(spilled, c.mayTurn && !regular ? 1u : 0u);
            EXPECT_EQ(spilledBefore, regular ? 0u : 1u);
        }
    }
}

// A size that a file reports is a hint: files of the kernel report 0 and
// hold text, and a file may shrink or change while it is read.
TEST(JoinFilter, ReportedSizesAreHintsAndShrinkingFilesAreNamed) {
    const std::string text = str(u8"第一行\n第二行。\n");
    const std::string joined = str(u8"第一行第二行。\n");
    for (const std::size_t readSize : {std::size_t{1}, std::size_t{1} << 20}) {
        for (const std::string& name : {std::string("-"), std::string("f")}) {
            SCOPED_TRACE(name + " reads of " + std::to_string(readSize));
            // Read a second time, not held in memory.
            Limits reread;
            reread.held = 0;
            const auto runWith = [&](MemFile file) {
                MemorySystem system;
                system.readSize = readSize;
                system.files[name] = std::move(file);
                return run(system, {name}, reread);
            };
            const std::string shown = name == "-" ? "standard input" : name;
            // Reports 0 bytes: read to its end all the same.
            MemFile zero(text);
            zero.size = 0;
            const Result r = runWith(zero);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, joined);
            // Cut short while checked, inside a character: not a bad
            // character but a file that shrank.
            MemFile cutWhileChecked(text.substr(0, 4));
            cutWhileChecked.size = text.size();
            // Cut short after it was checked, before it was joined.
            MemFile cutAfterCheck(text);
            cutAfterCheck.later = text.substr(0, 4);
            for (const MemFile& f : {cutWhileChecked, cutAfterCheck}) {
                const Result cut = runWith(f);
                EXPECT_EQ(cut.status, 1);
                EXPECT_EQ(cut.out, "");
                EXPECT_EQ(cut.err, "prelivo-join: " + shown + ": the file became shorter while being read\n");
            }
            // A file that grows after the check is joined as it was checked.
            MemFile grown(text);
            grown.later = text + "\xFF";
            EXPECT_EQ(runWith(grown).out, joined);
        }
    }
}

// Input from a pipe stays in memory up to the bound; only more is spilled,
// to -T's folder, else the system's.
TEST(JoinFilter, PipeInputIsHeldInMemoryThenSpilledWhereAsked) {
    const std::string text = "one\ntwo.\nthree\n";
    struct Case {
        std::vector<std::string> args;
        std::size_t held;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {{}, 1 << 20, {}},
        {{}, 4, {"/tmp"}},
        {{"-T", "/scratch"}, 4, {"/scratch"}},
        {{"-T/scratch"}, 4, {"/scratch"}},
        {{"--temporary-directory=/scratch", "-", "-"}, 0, {"/scratch"}},
        {{"--temporary-directory", "/scratch"}, 1 << 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " held " + std::to_string(c.held));
        MemorySystem system;
        system.files["-"] = MemFile(text, false);
        system.readSize = 3;
        Limits limits;
        limits.held = c.held;
        const Result r = run(system, c.args, limits);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "onetwo.\nthree");
        EXPECT_EQ(system.spillFolders, c.folders);
    }
    // A regular file that memory holds is read once; a larger one twice.
    for (const std::size_t held : {std::size_t{1} << 20, std::size_t{4}}) {
        MemorySystem system;
        system.files["f"] = MemFile(text);
        Limits limits;
        limits.held = held;
        EXPECT_EQ(run(system, {"f"}, limits).out, "onetwo.\nthree");
        EXPECT_EQ(system.files["f"].bytesRead, (held > text.size() ? 1 : 2) * text.size());
        EXPECT_TRUE(system.spillFolders.empty());
    }
}

TEST(JoinFilter, ASpillThatFailsNamesItsFolder) {
    std::string text;
    while (text.size() < 100000) text += "a line\n";
    struct Case {
        std::string missing;
        std::optional<std::size_t> capacity;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"/tmp", {}, {}, "prelivo-join: cannot create a temporary file in /tmp: No such file or directory\n"},
        {"/gone", {}, {"-T", "/gone"}, "prelivo-join: cannot create a temporary file in /gone: No such file or directory\n"},
        {"", 50000, {"-T", "/small"}, "prelivo-join: cannot write the temporary file in /small: No space left on device\n"},
    };
    for (const Case& c : cases) {
        MemorySystem system;
        system.files["-"] = MemFile(text, false);
        system.missingFolder = c.missing;
        system.spillCapacity = c.capacity;
        Limits limits;
        limits.held = 1000;
        const Result r = run(system, c.args, limits);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(JoinFilter, InPlaceReplacesEachFileOnlyWhenItsJoinSucceeds) {
    MemorySystem system;
    system.files["a"] = MemFile(le(u"x\ny."));
    system.files["odd"] = MemFile("x\ny.\n");
    system.files["locked"] = MemFile(le(u"p\nq."));
    system.files["b"] = MemFile(le(u"m\nn."));
    system.replaceable["locked"] = false;
    const Result r = run(system, {"-i", "a", "odd", "locked", "missing", "--encoding=utf-16le", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Options apply to every file, wherever they stand.
    EXPECT_EQ(r.err,
              "prelivo-join: odd: the UTF-16LE input has an odd number of bytes (5): the byte at byte offset 4 is "
              "half a code unit\n"
              "prelivo-join: cannot create a temporary file beside locked: Permission denied\n"
              "prelivo-join: cannot open missing: No such file or directory\n");
    EXPECT_EQ(system.committed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(system.files["a"].bytes, le(u"xy.\n"));
    EXPECT_EQ(system.files["b"].bytes, le(u"mn.\n"));
    EXPECT_EQ(system.files["odd"].bytes, "x\ny.\n");
    EXPECT_EQ(system.files["locked"].bytes, le(u"p\nq."));

    MemorySystem utf8;
    utf8.files["a"] = MemFile("x\ny.\n");
    utf8.files["bad"] = MemFile("ok\n\xFF");
    const Result u = run(utf8, {"--in-place", "a", "bad"});
    EXPECT_EQ(u.status, 1);
    EXPECT_EQ(u.err, "prelivo-join: bad: invalid UTF-8 at byte offset 3\n");
    EXPECT_EQ(utf8.files["a"].bytes, "xy.\n");
    EXPECT_EQ(utf8.files["bad"].bytes, "ok\n\xFF");

    // Files of many blocks are joined while they are checked, and read
    // once; one whose line break turns out CR LF late is joined again.
    std::u16string wideLines;
    while (wideLines.size() < (std::size_t{1} << 19)) wideLines += u"被截断的一行\n到此为止。\n";
    const std::string lines = prelivo::testing::utf16ToUtf8(wideLines);
    const auto joined = [](const std::u16string& text, LineBreak lb) {
        return prelivo::testing::utf16ToUtf8(reference::joinUtf16(text, lb));
    };
    const std::map<std::string, std::string> big = {
        {"big", lines}, {"late", lines + "\r\n"}, {"bigbad", lines + "\xFF"}};
    MemorySystem large;
    for (const auto& [name, text] : big) large.files[name] = MemFile(text);
    Limits reread;
    reread.held = 0;
    EXPECT_EQ(run(large, {"-i", "big", "late", "bigbad"}, reread).err,
              "prelivo-join: bigbad: invalid UTF-8 at byte offset " + std::to_string(lines.size()) + "\n");
    EXPECT_EQ(large.committed, (std::vector<std::string>{"big", "late"}));
    EXPECT_TRUE(large.files["big"].bytes == joined(wideLines, LineBreak::lf));
    EXPECT_TRUE(large.files["late"].bytes == joined(wideLines + u"\r\n", LineBreak::crlf));
    EXPECT_TRUE(large.files["bigbad"].bytes == big.at("bigbad"));
}

TEST(JoinFilter, AFailedWriteEndsWithAMessage) {
    for (const std::size_t capacity : {std::size_t{0}, std::size_t{1} << 20}) {
        std::string big;
        while (big.size() < (std::size_t{3} << 20)) big += "a line.\n";
        MemorySystem system;
        system.files["-"] = MemFile(big, false);
        system.outCapacity = capacity;
        const Result r = run(system, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prelivo-join: write error: No space left on device\n");
    }
    MemorySystem system;
    system.outCapacity = 0;
    EXPECT_EQ(run(system, {"--help"}).status, 1);
}

TEST(JoinFilter, BadCommandLinesGetTheUsageAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"a", "-x"}, "unknown option '-x'"},
        {{"--encoding=latin1"}, "unknown encoding 'latin1' (use utf-8, gbk, gb18030 or utf-16le)"},
        {{"--newline", "cr"}, "unknown newline mode 'cr' (use auto, crlf, lf, any or any-lf)"},
        {{"--encoding"}, "option '--encoding' needs a value"},
        {{"-T"}, "option '--temporary-directory' needs a value"},
        {{"--temporary-directory="}, "option '--temporary-directory' needs a value"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--in-place=yes", "a"}, "option '--in-place' takes no value"},
        {{"-i"}, "option '--in-place' needs at least one FILE"},
        {{"-i", "a", "-"}, "option '--in-place' cannot join standard input into itself"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},  // options act in order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MemorySystem system;
        system.files["-"] = MemFile("text.\n");
        system.files["a"] = MemFile("text.\n");
        const Result r = run(system, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "prelivo-join: " + c.message + "\n" + std::string(usageText()));
        EXPECT_TRUE(system.committed.empty());
    }
}

TEST(JoinFilter, HelpAndVersionGoToStandardOutput) {
    const std::string version = "prelivo-join " PRELIVO_VERSION "\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--help"}, std::string(usageText())},
        {{"missing", "--help", "--bogus"}, std::string(usageText())},
        {{"--version"}, version},
        {{"--newline=lf", "--version"}, version},
    };
    for (const auto& [args, expected] : cases) {
        MemorySystem system;
        const Result r = run(system, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(usageText().find("Usage: prelivo-join [OPTION]... [FILE]..."), std::string_view::npos);
}

}  // namespace
}  // namespace prelivo::cli
