# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64),
# tests run under Wine:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win && ctest --test-dir build-win
#
# The posix-threads flavour of the compiler, since the tools and tests use
# std::thread; everything is linked statically so that no MinGW runtime DLL
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) is needed beside any file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QLB_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QLB_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QLB_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QLB_MINGW_TRIPLE}-windres)
find_program(QLB_MINGW_OBJDUMP NAMES ${QLB_MINGW_TRIPLE}-objdump)

# Libraries and headers for the target only from the MinGW tree (zlib comes
# from libz-mingw-w64-dev); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QLB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static zlib too (libz.a, not the import library of zlib1.dll).
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs every Windows executable, test discovery included, under Wine.
find_program(QLB_WINE NAMES wine wine64)
if(QLB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QLB_WINE})
endif()

# Debian ships Google Benchmark for Linux only (no source, no MinGW build):
# no benchmarks in this build unless asked for.
set(QLB_BENCH OFF CACHE BOOL "Build the benchmarks")
