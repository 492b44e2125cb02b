// The lookups of the UTF-8 validator's vector loops (AVX2 and AVX-512),
// shared by both. Internal to the core.
//
// For each byte, the loops look up the faults that the high and low half
// of the byte before it and the high half of the byte itself could take
// part in; a fault is real when all three lookups agree. Whether a
// continuation byte is owed two or three places after a lead byte is
// checked apart, with saturating subtraction.
#pragma once

namespace prelivo::detail::utf8_lookup {

inline constexpr unsigned char kTooShort = 1 << 0;     // a lead not followed by a continuation
inline constexpr unsigned char kTooLong = 1 << 1;      // a continuation after ASCII
inline constexpr unsigned char kOverlong3 = 1 << 2;    // E0 80..9F
inline constexpr unsigned char kTooLarge = 1 << 3;     // F4 90..BF, F5..FF
inline constexpr unsigned char kSurrogate = 1 << 4;    // ED A0..BF
inline constexpr unsigned char kOverlong2 = 1 << 5;    // C0, C1
inline constexpr unsigned char kTooLarge1000 = 1 << 6; // F5..FF 80..8F
inline constexpr unsigned char kOverlong4 = 1 << 6;    // F0 80..8F
inline constexpr unsigned char kTwoConts = 1 << 7;     // a continuation after a continuation
inline constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;

// By the high half of the byte before.
alignas(16) inline constexpr unsigned char kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};

// By the low half of the byte before.
alignas(16) inline constexpr unsigned char kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};

// By the high half of the byte itself.
alignas(16) inline constexpr unsigned char kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};

}  // namespace prelivo::detail::utf8_lookup
