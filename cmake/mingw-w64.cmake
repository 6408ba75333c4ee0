# Cross-building for Windows with Debian's MinGW-w64 (the POSIX-threads variant, which
# C++ threads need). LG_MINGW_ARCH picks the target: x86_64 (the default) or i686.
# Programs are linked statically, so they need no DLL beside them; with Wine installed,
# CTest runs every test through it.
set(CMAKE_SYSTEM_NAME Windows)
set(LG_MINGW_ARCH "x86_64" CACHE STRING "MinGW-w64 target: x86_64 or i686")
set(CMAKE_SYSTEM_PROCESSOR ${LG_MINGW_ARCH})
set(lg_triple ${LG_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${lg_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${lg_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${lg_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${lg_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine64 runs 64-bit programs; the 32-bit side needs Debian's wine32 (i386).
if(LG_MINGW_ARCH STREQUAL "x86_64")
  find_program(LG_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT LG_WINE)
    find_program(LG_WINE NAMES wine64 wine)
  endif()
else()
  find_program(LG_WINE NAMES wine PATHS /usr/lib/wine)
endif()
if(LG_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LG_WINE})
endif()
