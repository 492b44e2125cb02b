// A section of a source file built for more instructions than the whole
// program may use, for code that runs only after a check of the processor:
//
//     PRELIVO_TARGET_PUSH("avx2,bmi,bmi2,popcnt")
//     ...
//     PRELIVO_TARGET_POP
//
// GCC builds every function defined in the section for the target; Clang
// gives the target to every function declared in it. Either inlines a
// function built for a target only into functions built for it too, so
// what a section's functions call inline must be declared inside it. Other
// compilers build the section as the rest.
#pragma once

#define PRELIVO_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define PRELIVO_TARGET_PUSH(features) \
    PRELIVO_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define PRELIVO_TARGET_POP PRELIVO_PRAGMA(clang attribute pop)
#elif defined(__GNUC__)
#define PRELIVO_TARGET_PUSH(features) PRELIVO_PRAGMA(GCC push_options) PRELIVO_PRAGMA(GCC target(features))
#define PRELIVO_TARGET_POP PRELIVO_PRAGMA(GCC pop_options)
#else
#define PRELIVO_TARGET_PUSH(features)
#define PRELIVO_TARGET_POP
#endif
