# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the -posix thread model, which
# std::thread and std::mutex need). Programs built with it run here through Wine, so ctest and
# gtest_discover_tests start every .exe through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVEL_MINGW_TRIPLE}-windres)

# Only the MinGW sysroot is searched for headers and libraries; programs are found on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${NORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(NORVEL_WINE wine)
if(NORVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NORVEL_WINE})
endif()
