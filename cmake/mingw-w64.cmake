# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX-thread
# variant, for std::thread), statically linked so that the programs and the
# simulator DLL need nothing but Windows itself. CTest runs the programs under
# wine (see scripts/test-windows, which gives wine a private prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSPACK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSPACK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSPACK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSPACK_MINGW_PREFIX}-windres)

# Only the cross compiler's own files: never a host library or package.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSPACK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(TESSPACK_WINE NAMES wine wine64)
if(TESSPACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSPACK_WINE})
endif()
