# Cross toolchain: 64-bit Windows binaries from Debian's MinGW-w64, win32
# threads variant. Its C++ runtime sits on Windows' own primitives (critical
# sections, TLS, semaphores), so a statically linked binary carries no POSIX
# threads library and imports no thread-control functions it never calls
# (the posix variant links winpthreads, which imports SuspendThread,
# GetThreadContext, SetThreadContext and OpenProcess). In exchange std::thread
# and std::mutex do not exist: code that needs a thread uses CreateThread, and
# a lock is a critical section or an SRW lock.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${ZV_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${ZV_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER  ${ZV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
