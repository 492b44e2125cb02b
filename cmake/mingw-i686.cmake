# Cross toolchain for 32-bit Windows with Debian's MinGW-w64 (see
# mingw-common.cmake for the runtime it picks).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PRELIVO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
