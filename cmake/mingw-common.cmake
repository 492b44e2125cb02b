# Debian's MinGW-w64 in its win32 thread flavour. The posix flavour links
# winpthreads into every C++ program (the runtime's exception allocation and
# unwinder lock through it), and winpthreads imports GetTickCount64, which
# Windows XP lacks, so XP would refuse to start the 32-bit programs. The
# win32 flavour locks with the system's critical sections and imports
# nothing newer than XP. Everything is linked statically, so the programs
# need nothing but system DLLs.
set(CMAKE_C_COMPILER ${PRELIVO_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${PRELIVO_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${PRELIVO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PRELIVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Windows programs, tests included, run under Wine through this wrapper,
# which bounds each run in time and keeps Wine's debug output quiet.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
