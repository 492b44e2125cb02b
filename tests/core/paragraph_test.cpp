#include <gtest/gtest.h>

#include <random>

#include "encoding.hpp"
#include "paragraph_joiner.hpp"
#include "random_text.hpp"
#include "reference_paragraphs.hpp"
#include "utf32.hpp"

namespace prelivo {
namespace {

using testing::toUtf16;
using testing::toUtf32;

// Feeds text in random chunk sizes up to maxChunk, empty chunks included.
template <class Encoding>
std::basic_string<typename Encoding::Unit> joinInChunks(std::basic_string_view<typename Encoding::Unit> text,
                                                       std::mt19937& rng, std::size_t maxChunk,
                                                       KeptBreak kept = KeptBreak::lf) {
    ParagraphJoiner<Encoding> joiner(kept);
    std::basic_string<typename Encoding::Unit> out;
    std::uniform_int_distribution<std::size_t> size(0, maxChunk);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = std::min(size(rng), text.size() - pos);
        joiner.feed(text.substr(pos, n), out);
        pos += n;
    }
    joiner.finish(out);
    return out;
}

// Joins one text in all three forms, whole and in small chunks, and checks
// that every form gives the same (GBK only where the text has a GBK form).
std::u32string joinAllForms(std::u32string_view text, std::mt19937& rng, KeptBreak kept = KeptBreak::lf) {
    const std::u16string wide = toUtf16(text);
    const std::u16string whole = joinParagraphs<Utf16>(wide, kept);
    EXPECT_EQ(joinInChunks<Utf16>(wide, rng, 5, kept), whole);
    const std::string utf8 = testing::utf16ToUtf8(wide);
    EXPECT_EQ(joinParagraphs<Utf8>(utf8, kept), testing::utf16ToUtf8(whole));
    EXPECT_EQ(joinInChunks<Utf8>(utf8, rng, 5, kept), testing::utf16ToUtf8(whole));
    if (const auto gbk = testing::utf16ToGbk(wide)) {
        const std::string joined = joinParagraphs<Gbk>(*gbk, kept);
        EXPECT_EQ(testing::gbkToUtf16(joined), whole);
        EXPECT_EQ(joinInChunks<Gbk>(*gbk, rng, 5, kept), joined);
    }
    return toUtf32(whole);
}

struct Case {
    const char* what;
    std::u32string_view in;
    std::u32string_view out;
};

void checkTable(const Case* cases, std::size_t n) {
    std::mt19937 rng(1);
    for (std::size_t k = 0; k < n; ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(toUtf16(joinAllForms(c.in, rng)), toUtf16(c.out)) << c.what;
        EXPECT_EQ(toUtf16(reference::joinParagraphs(c.in)), toUtf16(c.out)) << c.what << " (reference)";
    }
}

TEST(Paragraphs, BreaksKeptAfterMarksAndAtParagraphEnds) {
    static const Case cases[] = {
        {"a mark keeps the break, blanks after it dropped", U"一夜鱼龙舞。 \u3000\n众里寻他千百度",
         U"一夜鱼龙舞。\n众里寻他千百度"},
        {"a soft break is joined", U"我认为学习一个计算机系统，就像学习\n一门新的外语。", U"我认为学习一个计算机系统，就像学习一门新的外语。"},
        {"an empty line ends a heading", U"要有礼貌\n\n在 Debian 邮件列表中，请", U"要有礼貌\n在 Debian 邮件列表中，请"},
        {"a blank-only line too, and a run gives one break", U"第一段\n \u3000\t\u00a0\n\n\n第二段", U"第一段\n第二段"},
        {"empty lines at the start and after a mark add nothing", U"\n\n句子。\n\n\n下一句", U"句子。\n下一句"},
        {"CR, LF, CR LF and form feed all end lines", U"甲\r乙\r\n丙\n丁\f戊。\r\n", U"甲乙丙丁戊。\n"},
        {"a form feed after a line end adds nothing", U"上一页的\n\f下一页", U"上一页的下一页"},
        {"the end of the text ends the paragraph", U"最后一段\n", U"最后一段\n"},
        {"without a line end at the end, none is added", U"最后一段。", U"最后一段。"},
        {"a footnote number after a full-width mark", U"正在逐渐过时。1\n参见第二章", U"正在逐渐过时。1\n参见第二章"},
        {"but not after an ASCII full stop", U"version 2.1\nis out", U"version 2.1 is out"},
        {"nor four digits", U"成立于。2004\n年", U"成立于。2004年"},
        {"an empty line after a line that fills the measure goes on (OCR)",
         U"软件包管理系统使用依赖关系安装软件这些\n依赖由软件包的维护者小心地指定依赖关系\n\n在每个软件包中给出。",
         U"软件包管理系统使用依赖关系安装软件这些依赖由软件包的维护者小心地指定依赖关系在每个软件包中给出。"},
        {"not when the line ends in Latin text (code)",
         U"软件包管理系统使用依赖关系安装软件这些\n依赖由软件包的维护者小心地指定 control\n\n在每个软件包中给出。",
         U"软件包管理系统使用依赖关系安装软件这些依赖由软件包的维护者小心地指定 control\n在每个软件包中给出。"},
        {"nor when it is wider than all before it",
         U"软件包管理系统使用依赖关系安装软件这些\n依赖由软件包的维护者小心地指定依赖关系的说明\n\n在每个软件包中给出。",
         U"软件包管理系统使用依赖关系安装软件这些依赖由软件包的维护者小心地指定依赖关系的说明\n在每个软件包中给出。"},
        {"nor in a measure of a few characters", U"甲乙丙\n丁戊己\n\n庚", U"甲乙丙丁戊己\n庚"},
        {"a line that starts with a closing mark goes on, even after a mark",
         U"多个文件（“file2”和“file3”\n）可以使用。\n下一段", U"多个文件（“file2”和“file3”）可以使用。\n下一段"},
        {"as does one that starts with a full-width comma", U"使用参数“-i.bak”代替“-i”\n，可以添加。",
         U"使用参数“-i.bak”代替“-i”，可以添加。"},
        {"but not with an ASCII one", U"见下文。\n.deb 文件", U"见下文。\n.deb 文件"},
        {"a footnote number in brackets, after blanks", U"软件包。 [5]\n参见第二章", U"软件包。 [5]\n参见第二章"},
        {"in brackets right after the mark", U"软件包。[12]\n参见", U"软件包。[12]\n参见"},
        {"but not brackets alone or with letters", U"见 [a]\n下文与。[]\n再说", U"见 [a]下文与。[]再说"},
    };
    checkTable(cases, std::size(cases));
}

TEST(Paragraphs, JoinsSpaceLatinWordsAndDropBlanks) {
    static const Case cases[] = {
        {"Latin words get one space", U"Debian 计划由 Ian\nMurdock 建立", U"Debian 计划由 Ian Murdock 建立"},
        {"digits too", U"超过 59100\n100 个", U"超过 59100 100 个"},
        {"CJK and Latin get none", U"类 Unix\n操作系统", U"类 Unix操作系统"},
        {"Latin punctuation counts as narrow", U"Debian,\nUbuntu", U"Debian, Ubuntu"},
        {"a full-width comma is wide", U"源代码\n，编译", U"源代码，编译"},
        {"trailing blanks dropped at a join", U"源代码\u00a0\u00a0\u00a0 \n，编译", U"源代码，编译"},
        {"and a continuation's indent", U"    本文档提供了关于\n\u00a0\u00a0\u00a0 Debian 发行版的",
         U"    本文档提供了关于Debian 发行版的"},
        {"a poem's blanks", U"心如結兮\u3000    \n鳲鳩在桑", U"心如結兮鳲鳩在桑"},
        {"a hyphen after a letter joins and stays", U"GNU/Linux-\nbased", U"GNU/Linux-based"},
        {"after a digit too", U"x86-\n64", U"x86-64"},
        {"a dash between blanks is a word", U"a -\nb", U"a - b"},
    };
    checkTable(cases, std::size(cases));
}

TEST(Paragraphs, NewParagraphsAtIndentsListItemsAndShortLines) {
    static const Case cases[] = {
        {"a book's first-line indent", U"上一段的最后一行\n\u3000\u3000下一段开始了",
         U"上一段的最后一行\n\u3000\u3000下一段开始了"},
        {"four spaces", U"the last line\n    A new one", U"the last line\n    A new one"},
        {"a tab", U"the last line\n\tA new one", U"the last line\n\tA new one"},
        {"an indent only as deep as the line before joins", U"    Debian 是\n    Linux 的一个发行版",
         U"    Debian 是Linux 的一个发行版"},
        {"bullets", U"这里给出一些提醒信息：\n• 备份你的数据\n• 妥善保存你的密码",
         U"这里给出一些提醒信息：\n• 备份你的数据\n• 妥善保存你的密码"},
        {"dash and star items", U"steps:\n- unpack\n* build", U"steps:\n- unpack\n* build"},
        {"numbered items", U"如下：\n1. 第一\n2) 第二\n3、第三\n（一）总则\n一、范围\n(12) 其他",
         U"如下：\n1. 第一\n2) 第二\n3、第三\n（一）总则\n一、范围\n(12) 其他"},
        {"no items: a version, a hyphenated word, four digits", U"版本\n1.2 发布\n-v 选项\n2004. 年",
         U"版本1.2 发布-v 选项2004. 年"},
        {"a line much shorter than those before ends its paragraph",
         U"一二三四五六七八九十一二三四五六七八九十\n一二三四五六七八九十一二三四五六七八九十\n注意\n如果你在任何类 Unix 系统中",
         U"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十注意\n如果你在任何类 Unix 系统中"},
        {"numbers alone stand alone, also after a section number", U"5.4.2\n\n97 / 223\n\n安全的底层网络操作\n\n大小\n2408\n100",
         U"5.4.2\n97 / 223\n安全的底层网络操作\n大小\n2408\n100"},
        {"a section number joins its title across empty lines", U"1.1\n\n控制台基础\n\n1.1.1\n\nshell 提示符\n\n启动系统之后",
         U"1.1控制台基础\n1.1.1 shell 提示符\n启动系统之后"},
    };
    checkTable(cases, std::size(cases));
}

TEST(Paragraphs, KeptBreaksAsCrLf) {
    std::mt19937 rng(2);
    EXPECT_EQ(toUtf16(joinAllForms(U"甲。\n乙\n\n丙\r\n", rng, KeptBreak::crlf)), u"甲。\r\n乙\r\n丙\r\n");
    EXPECT_EQ(toUtf16(reference::joinParagraphs(U"甲。\n乙\n\n丙\r\n", true)), u"甲。\r\n乙\r\n丙\r\n");
}

TEST(Paragraphs, CodePage936PairsBeforeLookingForLineEnds) {
    // A lead byte takes the byte after it, a CR or LF too: the line goes on.
    for (const std::string text : {"a\xB0\nb", "a\xB0\rb", "a\xB0\x0C" "b"}) {
        EXPECT_EQ(joinParagraphs<Gbk>(text), text);
        std::mt19937 rng(3);
        EXPECT_EQ(joinInChunks<Gbk>(text, rng, 2), text);
    }
    // 京 followed by s ends in the bytes of ﹕, which is no mark here.
    EXPECT_EQ(joinParagraphs<Gbk>("\xBE\xA9s\n\xD6\xD0"), "\xBE\xA9s\xD6\xD0");
    // A lone lead byte at the very end stays.
    EXPECT_EQ(joinParagraphs<Gbk>("a\n\xB0"), "a\xB0");
}

TEST(Paragraphs, MalformedUtf8IsNoBlank) {
    // C0 89 would decode to a tab and E0 80 A0 to a space, but they are
    // overlong forms, so neither is dropped at a line's end nor makes a
    // line blank.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xC0\x89\nb", "a\xC0\x89" "b"},
        {"x\xE0\x80\xA0\ny", "x\xE0\x80\xA0y"},
        {"abc\n\xC0\x89\n\nb", "abc\xC0\x89\nb"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(joinParagraphs<Utf8>(in), out) << ::testing::PrintToString(in);
}

// Texts made of real-looking pieces, weighted toward the rules' edges.
std::u32string randomParagraphText(std::mt19937& rng, std::size_t maxPieces, bool gbk) {
    static constexpr std::u32string_view common[] = {
        U"中", U"文", U"测试", U"软件包", U"Linux", U"Debian", U"x86", U"12", U"2004", U"。", U"！", U"？",
        U".", U")", U"）", U"”", U"」", U"，", U"：", U"-", U" ", U" ", U"\t", U"\u3000", U"\n", U"\n",
        U"\n", U"\r\n", U"\r", U"\f", U"\n\n", U"\n    ", U"\n\u3000\u3000", U"\n- ", U"\n* ", U"\n1. ",
        U"\n2) ", U"\n（一）", U"\n一、", U"\n(3)", U"\n1.1\n\n", U"。1", U"一", U"Ian", U"Murdock",
        U"一二三四五六七八九十一二三四五六七八九十"};
    static constexpr std::u32string_view unicodeOnly[] = {U"\u00a0", U"•", U"▪", U"\U0001F600", U"‐", U"é", U"Ж"};
    std::uniform_int_distribution<std::size_t> pieces(0, maxPieces);
    std::uniform_int_distribution<std::size_t> pickCommon(0, std::size(common) - 1);
    std::uniform_int_distribution<std::size_t> pickUnicode(0, std::size(unicodeOnly) - 1);
    std::uniform_int_distribution<int> which(0, 9);
    std::u32string t;
    for (std::size_t n = pieces(rng); n > 0; --n) {
        t += !gbk && which(rng) == 0 ? unicodeOnly[pickUnicode(rng)] : common[pickCommon(rng)];
    }
    return t;
}

TEST(Paragraphs, EveryFormAndChunkingAgreesWithTheReference) {
    std::mt19937 rng(4);
    for (int i = 0; i < 3000; ++i) {
        const bool gbk = i % 2 == 0;
        const std::u32string text = randomParagraphText(rng, i % 10 == 0 ? 400 : 60, gbk);
        const std::u16string wide = toUtf16(text);
        const KeptBreak kept = i % 3 == 0 ? KeptBreak::crlf : KeptBreak::lf;
        const std::u16string expected = toUtf16(reference::joinParagraphs(text, kept == KeptBreak::crlf));
        ASSERT_EQ(joinParagraphs<Utf16>(wide, kept), expected) << testing::utf16ToUtf8(wide);
        ASSERT_EQ(joinInChunks<Utf16>(wide, rng, 9, kept), expected) << testing::utf16ToUtf8(wide);
        ASSERT_EQ(joinInChunks<Utf8>(testing::utf16ToUtf8(wide), rng, 9, kept), testing::utf16ToUtf8(expected))
            << testing::utf16ToUtf8(wide);
        ASSERT_EQ(joinParagraphs<Utf8>(testing::utf16ToUtf8(wide), kept), testing::utf16ToUtf8(expected))
            << testing::utf16ToUtf8(wide);
        if (gbk) {
            const auto bytes = testing::utf16ToGbk(wide);
            ASSERT_TRUE(bytes.has_value());
            ASSERT_EQ(testing::gbkToUtf16(joinInChunks<Gbk>(*bytes, rng, 9, kept)), expected)
                << testing::utf16ToUtf8(wide);
            ASSERT_EQ(testing::gbkToUtf16(joinParagraphs<Gbk>(*bytes, kept)), expected) << testing::utf16ToUtf8(wide);
        }
    }
}

// PDF text writes a table one cell a line. After the first few, the cells
// are as wide as the lines before them, but far narrower than the page,
// and stay apart; a block set a little narrower than the page (a note) is
// joined.
TEST(Paragraphs, TableCellsFarNarrowerThanThePageStayApart) {
    const std::u32string full = U"软件包管理系统使用依赖关系安装软件这些";  // 38 columns
    const std::u32string page = full + U"\n" + full + U"\n" + full + U"。\n";
    const std::u32string paragraph = full + full + full + U"。\n";
    const std::u32string cells[] = {U"显示按键帮助", U"显示用户手册", U"更新档案库", U"标记以便升级", U"标记以便移除",
                                    U"将它设为保持", U"标记可升级包", U"开始下载安装", U"退出并保存", U"查看变更记录"};
    std::u32string in = page, out = paragraph;
    for (const auto& cell : cells) {
        in += cell + U"\n";
        out += cell + U"\n";
    }
    std::mt19937 rng(7);
    EXPECT_EQ(toUtf16(joinAllForms(in, rng)), toUtf16(out));
    EXPECT_EQ(toUtf16(reference::joinParagraphs(in)), toUtf16(out));

    const std::u32string narrow = U"标记该软件包以便升级和安装它们了";  // 32 columns
    in = page;
    out = paragraph;
    for (int k = 0; k < 12; ++k) {
        in += narrow + U"\n";
        out += narrow;
    }
    out += U"\n";
    EXPECT_EQ(toUtf16(joinAllForms(in, rng)), toUtf16(out));
    EXPECT_EQ(toUtf16(reference::joinParagraphs(in)), toUtf16(out));
}

// A line ended its paragraph if the first word of the next one would have
// fit on it: the next line shows the page is that wide, and so does the
// width most of the text is set at.
TEST(Paragraphs, ALineThatTheNextWordWouldHaveFitOnEndsItsParagraph) {
    static const Case cases[] = {
        {"a table's cells before any text: the next cell is wider",
         U"键绑定功能\n显示按键帮助（更加完整的清单）", U"键绑定功能\n显示按键帮助（更加完整的清单）"},
        {"a line a few columns short of the next one goes on (Latin words in a proportional font)",
         U"例如，包含 GNU C 编译器的软件包\n依赖软件包 binutils，后者包含了链接器",
         U"例如，包含 GNU C 编译器的软件包依赖软件包 binutils，后者包含了链接器"},
        {"a long word that would not have fit goes on",
         U"可以参阅在线手册，地址是\nhttps://www.debian.org/doc/manuals/debian-reference/",
         U"可以参阅在线手册，地址是https://www.debian.org/doc/manuals/debian-reference/"},
        {"but one that would have goes on a line of its own",
         U"地址是\nhttps://www.debian.org/doc/ 上的手册与参考资料",
         U"地址是\nhttps://www.debian.org/doc/ 上的手册与参考资料"},
        {"cells as wide as each other, far narrower than the page's text",
         U"软件包管理系统使用依赖关系安装软件这些\n软件包管理系统使用依赖关系安装软件这些\n退出该界面并保存变更\n退出该界面并清除变更\n",
         U"软件包管理系统使用依赖关系安装软件这些软件包管理系统使用依赖关系安装软件这些退出该界面并保存变更\n"
         U"退出该界面并清除变更\n"},
        {"cells at the start, as wide as each other: the text after them shows the page's width",
         U"更新软件包档案库信息\n标记以便升级或安装了\n软件包管理系统使用依赖关系安装软件这些依赖由软件包的维护者\n"
         U"小心地指定依赖关系在每个软件包含有的控制文件里给出例如包含\n了链接器。",
         U"更新软件包档案库信息\n标记以便升级或安装了\n软件包管理系统使用依赖关系安装软件这些依赖由软件包的维护者"
         U"小心地指定依赖关系在每个软件包含有的控制文件里给出例如包含了链接器。"},
        {"never before a line that starts with a closing mark", U"多个文件\n）可以使用 vim(1) 或 perl(1) 处理",
         U"多个文件）可以使用 vim(1) 或 perl(1) 处理"},
        {"a shell prompt and a heading mark start a line, and end at its end",
         U"比如：\n$ ls -l\ntotal 0\n# 注释\n标题下的文字\n$HOME 和 #1 不是",
         U"比如：\n$ ls -l\ntotal 0\n# 注释\n标题下的文字$HOME 和 #1 不是"},
    };
    checkTable(cases, std::size(cases));
}

// Mostly ordinary lines, as books and scans are made of: whole blocks of
// them are done by the joiner's fast path, which must agree with the
// reference on every rule that such lines meet (widths, marks, empty
// lines, Latin words at the joins).
TEST(Paragraphs, OrdinaryLinesAgreeWithTheReference) {
    std::mt19937 rng(6);
    static constexpr std::u32string_view han = U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说，、";
    static constexpr std::u32string_view ends[] = {U"", U"", U"", U"。", U"！", U"”", U"。1", U"。 [2]", U" x86",
                                                   U"GNU", U"-", U"　", U" "};
    static constexpr std::u32string_view breaks[] = {U"\n", U"\n", U"\n", U"\r\n", U"\n\n", U"\r", U"\n\f", U"\n \n"};
    std::uniform_int_distribution<std::size_t> length(0, 44), pick(0, han.size() - 1), end(0, std::size(ends) - 1),
        brk(0, std::size(breaks) - 1), percent(0, 99);
    for (int round = 0; round < 40; ++round) {
        std::u32string text;
        const std::size_t lines = 20 + round * 10;
        for (std::size_t k = 0; k < lines; ++k) {
            if (percent(rng) < 5) text += U"Ian Murdock ";
            if (percent(rng) < 3) text += U"\u3000\u3000";
            for (std::size_t n = length(rng); n > 0; --n) text += han[pick(rng)];
            text += ends[end(rng)];
            text += breaks[brk(rng)];
        }
        const KeptBreak kept = round % 2 == 0 ? KeptBreak::lf : KeptBreak::crlf;
        const std::u16string expected = toUtf16(reference::joinParagraphs(text, kept == KeptBreak::crlf));
        EXPECT_EQ(toUtf16(joinAllForms(text, rng, kept)), expected) << testing::utf16ToUtf8(toUtf16(text));
    }
}

TEST(Paragraphs, LongLinesAreWrittenAsTheyGoAndGiveTheWholeResult) {
    std::mt19937 rng(5);
    std::u32string longLine;
    for (int k = 0; k < 3000; ++k) longLine += k % 7 == 0 ? U" word " : U"长";
    const std::u32string texts[] = {
        longLine + U"\n" + longLine + U"。\n短\n" + longLine,
        U"前一段\n" + longLine + std::u32string(5000, U' ') + U"\n下一段",
        std::u32string(9000, U'\u3000') + U"\n甲\n    " + longLine + U"-\nword",
    };
    // The first lines of a text are held and looked over first; after
    // them, a long line is written as it goes.
    std::u32string lead;
    for (int k = 0; k < 300; ++k) lead += U"一行。\n";
    for (const auto& alone : texts) {
        for (const auto& text : {alone, lead + alone}) {
            const std::u16string wide = toUtf16(text);
            const std::u16string expected = toUtf16(reference::joinParagraphs(text));
            for (const std::size_t maxChunk : {1000, 5000, 70000}) {
                EXPECT_EQ(joinInChunks<Utf16>(wide, rng, maxChunk), expected);
                EXPECT_EQ(joinInChunks<Utf8>(testing::utf16ToUtf8(wide), rng, maxChunk), testing::utf16ToUtf8(expected));
                EXPECT_EQ(testing::gbkToUtf16(joinInChunks<Gbk>(*testing::utf16ToGbk(wide), rng, maxChunk)), expected);
            }
        }
    }
    // Where the first lines are longer than the look reaches, it ends
    // inside a line, at the same place however the text comes: two cells
    // at the start, then over a million units of long lines, then lines
    // that would show a wider page if the look reached them.
    const std::u16string cell = u"标记该软件包以便升级或安装\n";  // 26 columns
    const std::u16string wide = u"软件包管理系统使用依赖关系安装软件这些依赖由软件包的维护者小心地指定依赖关系\n";
    std::u16string huge = cell + cell;
    while (huge.size() < (std::size_t{1} << 20) + 1000) huge += toUtf16(longLine) + u"。\n";
    huge += wide + wide + wide;
    const std::u16string whole = joinParagraphs<Utf16>(huge);
    for (int round = 0; round < 4; ++round) EXPECT_EQ(joinInChunks<Utf16>(huge, rng, 70000), whole);
}

// The block path leaves lines of some 46000 columns and more to the
// line-by-line path, and holds the widths of the lines before as at most
// 65535: a line of 400 columns after one of 66000 is still much shorter
// than the last few (held exactly, 66000 would be 464 in 16 bits), and the
// line after it starts a paragraph. And it gives the widths back as they
// were: a line of 46000 columns, three lines after one of 66000, is short
// beside it (not beside 65535), and the line after it starts a paragraph.
TEST(Paragraphs, LinesOfTensOfThousandsOfColumnsAgreeWithTheReference) {
    std::mt19937 rng(7);
    struct Wide {
        std::size_t at, chars;
    };
    const std::vector<std::vector<Wide>> cases = {{{11, 33000}}, {{11, 23500}}, {{11, 33000}, {14, 23000}}};
    for (const auto& wides : cases) {
        std::u32string text;
        for (std::size_t k = 0; k < 24; ++k) {
            std::size_t chars = k == 12 ? 200 : 20 + k % 9;
            for (const Wide& w : wides) chars = k == w.at ? w.chars : chars;
            text += std::u32string(chars, k == 11 ? U'长' : U'字');
            text += k % 5 == 0 ? U"。\n" : U"\n";
        }
        for (const KeptBreak kept : {KeptBreak::lf, KeptBreak::crlf}) {
            const std::u16string expected = toUtf16(reference::joinParagraphs(text, kept == KeptBreak::crlf));
            EXPECT_EQ(toUtf16(joinAllForms(text, rng, kept)), expected) << wides.size() << " " << wides[0].chars;
        }
    }
}

TEST(Paragraphs, AnyBytesChunkedGiveTheWholeResultAndLoseNothing) {
    std::mt19937 rng(6);
    auto kept = [](std::string s) {  // what may not change: all but line ends and blanks
        for (const std::string_view blank : {"\xC2\xA0", "\xE3\x80\x80"}) {
            for (auto at = s.find(blank); at != std::string::npos; at = s.find(blank, at)) s.erase(at, blank.size());
        }
        std::string k;
        for (const char c : s) {
            if (c != '\r' && c != '\n' && c != '\f' && c != ' ' && c != '\t') k += c;
        }
        return k;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string t = testing::randomBytes(rng, 60);
        for (auto& c : t) {
            if (c == 's') c = '\f';
        }
        const std::string whole = joinParagraphs<Gbk>(t);
        ASSERT_EQ(joinInChunks<Gbk>(t, rng, 7), whole) << ::testing::PrintToString(t);
        ASSERT_EQ(joinInChunks<Utf8>(t, rng, 7), joinParagraphs<Utf8>(t)) << ::testing::PrintToString(t);
        ASSERT_EQ(kept(joinParagraphs<Utf8>(t)), kept(t)) << ::testing::PrintToString(t);
        const std::u16string wide = testing::widen(t);
        ASSERT_EQ(joinInChunks<Utf16>(wide, rng, 7), joinParagraphs<Utf16>(wide));
    }
}

TEST(Paragraphs, CanStartAnotherTextAfterFinish) {
    ParagraphJoiner<Utf8> joiner;
    std::string out;
    joiner.feed("1.1\n\nshell", out);
    joiner.finish(out);
    joiner.feed("next\n", out);
    joiner.finish(out);
    EXPECT_EQ(out, "1.1 shellnext\n");
}

}  // namespace
}  // namespace prelivo
