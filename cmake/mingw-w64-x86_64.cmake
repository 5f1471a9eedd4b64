# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
# The posix thread model: GCC 12's win32 model has no std::thread or std::mutex.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (QUILL_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${QUILL_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${QUILL_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER ${QUILL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot (and from prefixes the build adds);
# programs run on this machine.
set (CMAKE_FIND_ROOT_PATH /usr/${QUILL_MINGW_TRIPLE})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC and winpthreads run-time libraries go into the executables, so the .exe needs no DLL
# beside it.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and tools built for Windows run under Wine here.
set (CMAKE_CROSSCOMPILING_EMULATOR wine)
