# The handheld build's setting, read by the top-level list before the rooms:
# the freestanding headers every room and library compiles against, and
# zlib and libpng from Debian's sources, built for the handheld.
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "the handheld build needs handheld/toolchain-mipsel.cmake")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")

execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE VISTREL_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
# Our C library headers, then the compiler's own (stddef.h, stdint.h,
# limits.h, stdarg.h); the png.h wrapper only for the system's code.
# (CMake drops the compiler's folder from include paths as implicit, so it
# goes in as a flag.)
include_directories(BEFORE SYSTEM ${CMAKE_CURRENT_LIST_DIR}/libc/include)
add_compile_options("SHELL:-isystem ${VISTREL_COMPILER_INCLUDE}")

set(VISTREL_SOURCES_DIR ${CMAKE_BINARY_DIR}/sources)
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/thirdparty/fetch-sources.sh
                        ${VISTREL_SOURCES_DIR}
                RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "the zlib and libpng sources could not be fetched")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/thirdparty/zlib.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/thirdparty/libpng.cmake)
