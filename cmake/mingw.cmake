# Cross-compiling for Windows with Debian's MinGW-w64; the toolchain files
# for 32 and 64 bits set PORTBENCH_MINGW_CPU (i686 or x86_64) and include
# this. The POSIX-thread variant of the compiler, because the win32-thread
# one has no std::thread or std::mutex (GoogleTest and the standard
# library's own locks want them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PORTBENCH_MINGW_CPU})
set(triplet ${PORTBENCH_MINGW_CPU}-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs run where the user puts them, with no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
