// The UTF-8 validator against a plain decoder written from the definition,
// with the kernel in use (the tests run once for each kernel).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference_utf8.hpp"
#include "utf8_validate.hpp"

namespace prelivo {
namespace {

constexpr std::uint64_t kNone = reference::NO_FAULT;
using reference::referenceFault;

std::uint64_t checkFault(const std::string& s, std::size_t piece = std::string::npos) {
    Utf8Validator check;
    for (std::size_t i = 0; i < s.size(); i += piece) {
        if (const auto fault = check.feed(std::string_view(s).substr(i, piece))) return *fault;
    }
    return check.finish().value_or(kNone);
}

TEST(Utf8Validator, EverySequenceShapeAtAnyBlockPosition) {
    // Each lead byte with continuations drawn from the edges of every range
    // that matters, in ASCII long enough for the vector kernels, at every
    // position against their 16-, 32- and 64-byte blocks.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE0, 0xF0, 0xFF};
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> position(0, 72);
    std::size_t mismatches = 0;
    for (unsigned lead = 0xC0; lead <= 0xFF; ++lead) {
        for (const unsigned char b2 : edges) {
            for (const unsigned char b3 : edges) {
                for (const unsigned char b4 : edges) {
                    std::string s(position(rng), 'a');
                    s += {static_cast<char>(lead), static_cast<char>(b2), static_cast<char>(b3),
                          static_cast<char>(b4)};
                    s.append(80, 'z');
                    for (const std::size_t cut : {s.size(), s.size() - 80 - (lead & 3)}) {
                        const std::string t = s.substr(0, cut);
                        if (checkFault(t) != referenceFault(t) && ++mismatches < 10) {
                            ADD_FAILURE() << ::testing::PrintToString(t);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(Utf8Validator, RandomTextsInRandomPieces) {
    // Mostly valid Chinese and ASCII, with now and then a byte that breaks it.
    std::mt19937 rng(11);
    const std::string good[] = {"a", "\r\n", "\xE4\xB8\xAD", "\xE3\x80\x82", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                "\xEF\xBC\x9F"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(good) - 1);
    std::uniform_int_distribution<int> percent(0, 999);
    std::uniform_int_distribution<int> anyByte(0x80, 0xFF);
    for (int round = 0; round < 2000; ++round) {
        std::string s;
        const int length = percent(rng);
        for (int k = 0; k < length; ++k) {
            s += percent(rng) == 0 ? std::string(1, static_cast<char>(anyByte(rng))) : good[pick(rng)];
        }
        const std::size_t piece = std::size_t{1} << (round % 11);
        ASSERT_EQ(checkFault(s, piece), referenceFault(s)) << ::testing::PrintToString(s);
    }
}

}  // namespace
}  // namespace prelivo
