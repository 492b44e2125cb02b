#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "encoding.hpp"
#include "line_joiner.hpp"
#include "random_text.hpp"
#include "reference_join.hpp"
#include "text.hpp"

namespace prelivo {
namespace {

// Feeds text to a joiner in random chunk sizes up to maxChunk, empty
// chunks included. Each chunk's output goes to a buffer of exactly the room
// that the joiner asks for, so that the sanitizer build sees any write past
// it.
template <class Encoding>
std::basic_string<typename Encoding::Unit> joinInChunks(std::basic_string_view<typename Encoding::Unit> text,
                                                       std::mt19937& rng, LineBreak lb = LineBreak::crlf,
                                                       std::size_t maxChunk = 7) {
    using Joiner = LineJoiner<Encoding>;
    using Unit = typename Encoding::Unit;
    Joiner joiner(lb);
    std::basic_string<Unit> out;
    std::uniform_int_distribution<std::size_t> size(0, maxChunk);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = std::min(size(rng), text.size() - pos);
        const auto room = std::make_unique<Unit[]>(Joiner::maxOutput(n));
        out.append(room.get(), joiner.feed(text.substr(pos, n), room.get()));
        pos += n;
    }
    const auto room = std::make_unique<Unit[]>(Joiner::FINISH_OUTPUT);
    out.append(room.get(), joiner.finish(room.get()));
    return out;
}


TEST(LineJoiner, ChunkBoundariesInsidePairsChangeNothing) {
    // Each text has a pair that the chunking below cuts in two.
    const std::string texts[] = {"a\r\nb.\r\nc", "\xD6\xD0\r\n\xA1\xA3\r\nx", "a\x81\r\nb", "a\r", "a\x81",
                                 "a.\r", "a.\rb", "a.\r\r\nb", "a.\n\rb"};
    for (const auto lb : reference::ALL_LINE_BREAKS) {
        for (const std::string& t : texts) {
            for (std::size_t cut = 0; cut <= t.size(); ++cut) {
                LineJoiner<Gbk> joiner(lb);
                std::string out;
                joiner.feed(std::string_view(t).substr(0, cut), out);
                joiner.feed(std::string_view(t).substr(cut), out);
                joiner.finish(out);
                EXPECT_EQ(out, reference::joinGbk(t, lb))
                    << reference::name(lb) << " " << ::testing::PrintToString(t) << " cut at " << cut;
            }
        }
    }
}

TEST(LineJoiner, ChunkedEqualsWholeOnAnyBytes) {
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        const auto t = testing::randomBytes(rng, 40);
        const auto wide = testing::widen(t);
        for (const auto lb : reference::ALL_LINE_BREAKS) {
            ASSERT_EQ(joinInChunks<Gbk>(t, rng, lb), reference::joinGbk(t, lb))
                << reference::name(lb) << " " << ::testing::PrintToString(t);
            ASSERT_EQ(joinInChunks<Utf16>(wide, rng, lb), reference::joinUtf16(wide, lb))
                << reference::name(lb) << " " << ::testing::PrintToString(t);
        }
    }
}

TEST(LineJoiner, Utf8FormAgreesWithUtf16Form) {
    std::mt19937 rng(5);
    for (int i = 0; i < 5000; ++i) {
        auto wide = *testing::gbkToUtf16(testing::randomGbkText(rng, 50));
        wide += u"\U0001F600";  // a four-byte sequence, cut by some chunkings
        for (const auto lb : reference::ALL_LINE_BREAKS) {
            const auto expected = testing::utf16ToUtf8(reference::joinUtf16(wide, lb));
            ASSERT_EQ(joinInChunks<Utf8>(testing::utf16ToUtf8(wide), rng, lb), expected);
        }
    }
}

TEST(LineJoiner, LfModeBreaksAtLoneLfAndCrLfAndWritesLf) {
    LineJoiner<Gbk> joiner(LineBreak::lf);
    std::string out;
    joiner.feed("a\nb.\nc\r\nd!\r\n\r\ne\rf", out);
    joiner.finish(out);
    EXPECT_EQ(out, "ab.\ncd!\ne\rf");
}

TEST(LineJoiner, CanStartAnotherTextAfterFinish) {
    LineJoiner<Gbk> joiner;
    std::string out;
    joiner.feed("a\x81", out);
    joiner.finish(out);
    joiner.feed("b.\r\n", out);
    joiner.finish(out);
    EXPECT_EQ(out, "a\x81" "b.\r\n");
}

// Long texts in chunks up to 400 units, so that the block loop runs, with
// its hand-overs to the plain loop falling anywhere: inside pairs, between a
// CR and its LF, on a lead byte at a block's end.
template <class Encoding>
std::basic_string<typename Encoding::Unit> joinInBigChunks(std::basic_string_view<typename Encoding::Unit> text,
                                                          std::mt19937& rng, LineBreak lb) {
    return joinInChunks<Encoding>(text, rng, lb, 400);
}

TEST(LineJoiner, LongTextsMatchReferenceWholeAndChunked) {
    std::mt19937 rng(2026);
    for (int i = 0; i < 3000; ++i) {
        const auto t = testing::randomBytes(rng, 1500);
        const auto wide = testing::widen(t);
        for (const auto lb : reference::ALL_LINE_BREAKS) {
            const auto expected = reference::joinGbk(t, lb);
            ASSERT_EQ(joinBrokenLines(t, lb), expected) << reference::name(lb) << " " << ::testing::PrintToString(t);
            ASSERT_EQ(joinInBigChunks<Gbk>(t, rng, lb), expected)
                << reference::name(lb) << " " << ::testing::PrintToString(t);
            ASSERT_EQ(joinInBigChunks<Utf16>(wide, rng, lb), reference::joinUtf16(wide, lb)) << reference::name(lb);
        }
    }
}

TEST(LineJoiner, KeptBareEndsGrowTheTextByUpToAHalf) {
    // Every line a mark and a bare end, each written as CR LF: the most
    // that a text can grow, here through the block loop as well.
    std::mt19937 rng(3);
    for (const std::string_view unit : {".\n", ".\r", "\xA1\xA3\n"}) {
        std::string t;
        while (t.size() < 3000) t += unit;
        ASSERT_EQ(joinInBigChunks<Gbk>(t, rng, LineBreak::any), reference::joinGbk(t, LineBreak::any));
        ASSERT_EQ(joinInChunks<Gbk>(t, rng, LineBreak::any, 3000), reference::joinGbk(t, LineBreak::any));
        const auto wide = testing::widen(t);
        ASSERT_EQ(joinInChunks<Utf16>(wide, rng, LineBreak::any, 3000), reference::joinUtf16(wide, LineBreak::any));
    }
}

TEST(LineJoiner, LongValidTextsAgreeAcrossAllThreeForms) {
    std::mt19937 rng(11);
    for (int i = 0; i < 1000; ++i) {
        const auto gbk = testing::randomGbkText(rng, 1200);
        const auto wide = *testing::gbkToUtf16(gbk);
        for (const auto lb : reference::ALL_LINE_BREAKS) {
            const auto expected = reference::joinUtf16(wide, lb);
            ASSERT_EQ(testing::gbkToUtf16(joinInBigChunks<Gbk>(gbk, rng, lb)), expected);
            ASSERT_EQ(joinInBigChunks<Utf16>(wide, rng, lb), expected);
            ASSERT_EQ(joinInBigChunks<Utf8>(testing::utf16ToUtf8(wide), rng, lb), testing::utf16ToUtf8(expected));
        }
    }
}

}  // namespace
}  // namespace prelivo
