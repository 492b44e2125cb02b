# GoogleTest is built from Debian's sources with the project's own compiler,
# so the same sources serve the native build and the MinGW cross builds.
include(GoogleTest)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${PRELIVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its own warnings under the project's strict flags are not ours to fix.
foreach(_t gtest gtest_main)
  set_target_properties(${_t} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  target_compile_options(${_t} PRIVATE -w)
endforeach()

# The join kernels that the core builds for the target (core/kernels.hpp
# decides the same), by the names that PRELIVO_KERNEL takes.
set(PRELIVO_KERNELS plain)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|x86|X86|i[3-6]86)$")
  list(APPEND PRELIVO_KERNELS sse2)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  list(APPEND PRELIVO_KERNELS avx2 avx512)
endif()

# prelivo_add_gtest(NAME source... [LIBS lib...] [PER_KERNEL])
# A test program. Natively each test case becomes a CTest test; a cross
# build runs the whole program as one test under the emulator (Wine), since
# listing the cases would start Wine once more per build. PER_KERNEL runs
# it once for each kernel, forced through PRELIVO_KERNEL, with the kernel's
# name after the prefix (native.avx2.JoinGbk.Empty, win32.core_tests.sse2);
# a kernel that the processor lacks skips its tests.
function(prelivo_add_gtest name)
  cmake_parse_arguments(ARG "PER_KERNEL" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${ARG_LIBS})
  set(kernels "-")
  if(ARG_PER_KERNEL)
    set(kernels ${PRELIVO_KERNELS})
  endif()
  foreach(kernel IN LISTS kernels)
    if(kernel STREQUAL "-")
      set(environment "")
      set(caseSuffix "")
      set(programSuffix "")
    else()
      set(environment ENVIRONMENT PRELIVO_KERNEL=${kernel})
      set(caseSuffix "${kernel}.")
      set(programSuffix ".${kernel}")
    endif()
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${PRELIVO_TEST_PREFIX}${name}${programSuffix} COMMAND ${name})
      if(environment)
        set_tests_properties(${PRELIVO_TEST_PREFIX}${name}${programSuffix} PROPERTIES ${environment})
      endif()
    else()
      # A case that hangs (threads waiting for each other) fails in minutes,
      # not at CTest's default of 25.
      gtest_discover_tests(${name} TEST_PREFIX ${PRELIVO_TEST_PREFIX}${caseSuffix} DISCOVERY_MODE PRE_TEST
                           PROPERTIES TIMEOUT 300 ${environment})
    endif()
  endforeach()
endfunction()
