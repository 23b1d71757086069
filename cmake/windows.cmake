# What the build needs when it cross-builds for Windows with cmake/mingw-w64.cmake: the Windows
# headers' settings, fully static programs, and the libraries Debian ships no MinGW build of, which
# scripts/windows-deps cross-built into folders that CMAKE_PREFIX_PATH names:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DCMAKE_PREFIX_PATH="$(scripts/windows-deps)"
# It declares the targets the Linux build takes from the system's packages (nlohmann_json, TBB,
# ICU, GTest), under the same names, so the rest of the description is one for both systems.

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# MinGW's GCC 12 misfires its flow warnings on inlined std::string and std::vector code in the
# unity batches at -O2 (out-of-bounds or overlapping copies and uninitialised reads that no path
# takes). The Linux build, the same compiler on the same sources, keeps these warnings.
add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-restrict -Wno-maybe-uninitialized)
# Static programs import only system DLLs, so Wine runs them without MinGW's runtime DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
# Sections aligned to pages in the file, as in memory: Wine then maps an image's sections from the
# file instead of reading them into fresh memory, which GNU ld's default of 512 bytes forces. With
# ICU's data a test program is 40 MB, and each of the Windows stage's 900 test processes read it
# whole: measured, a test program's start took 150 ms instead of 40 ms.
add_link_options(-Wl,--file-alignment=4096)

# nlohmann-json is header-only: a folder holding only a `nlohmann` link keeps the Linux
# /usr/include (whose glibc headers would win over MinGW's) off the cross compiler's path.
set(NORVEL_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${NORVEL_JSON_INCLUDE})
if(NOT EXISTS ${NORVEL_JSON_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${NORVEL_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${NORVEL_JSON_INCLUDE})

# oneTBB and ICU. The find root keeps this machine's own libraries out of every search, so the
# folders of CMAKE_PREFIX_PATH become roots of their own.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
# Static TBB links the thread library, which its package file names but does not look for.
find_package(Threads REQUIRED)
find_package(TBB 2021 CONFIG REQUIRED COMPONENTS tbb)
find_path(NORVEL_ICU_INCLUDE unicode/uversion.h)
find_library(NORVEL_ICU_UC NAMES sicuuc)
find_library(NORVEL_ICU_I18N NAMES sicuin)
find_library(NORVEL_ICU_DATA NAMES sicudt)
if(NOT NORVEL_ICU_INCLUDE OR NOT NORVEL_ICU_UC OR NOT NORVEL_ICU_I18N OR NOT NORVEL_ICU_DATA)
  message(FATAL_ERROR "ICU for Windows not found: pass -DCMAKE_PREFIX_PATH=\"$(scripts/windows-deps)\"")
endif()
# Static ICU: its headers must not declare its functions as imported from a DLL, and its common
# library reads its tables from the data library.
add_library(ICU::data STATIC IMPORTED)
set_target_properties(ICU::data PROPERTIES IMPORTED_LOCATION ${NORVEL_ICU_DATA})
add_library(ICU::uc STATIC IMPORTED)
set_target_properties(ICU::uc PROPERTIES IMPORTED_LOCATION ${NORVEL_ICU_UC}
  INTERFACE_INCLUDE_DIRECTORIES ${NORVEL_ICU_INCLUDE} INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
  INTERFACE_LINK_LIBRARIES "ICU::data;advapi32")
add_library(ICU::i18n STATIC IMPORTED)
set_target_properties(ICU::i18n PROPERTIES IMPORTED_LOCATION ${NORVEL_ICU_I18N} INTERFACE_LINK_LIBRARIES ICU::uc)

# GoogleTest from Debian's sources, built with the same compiler (its targets are GTest::gtest,
# GTest::gmock and GTest::gtest_main, as the Linux package names them).
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Every program carries the manifest cmake/norvel.manifest, which declares it aware of long paths:
# where the system allows them, Win32 then takes paths beyond 260 characters even in the calls
# that are not handed the "\\?\" form (platform/long_path.h), such as those of MinGW's standard
# library. The resource is compiled once at configure time and linked into every program.
set(NORVEL_MANIFEST_OBJECT ${CMAKE_BINARY_DIR}/norvel_manifest.o)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/norvel.manifest ${CMAKE_CURRENT_LIST_DIR}/norvel_manifest.rc)
execute_process(COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${CMAKE_CURRENT_LIST_DIR}
                        ${CMAKE_CURRENT_LIST_DIR}/norvel_manifest.rc ${NORVEL_MANIFEST_OBJECT}
                RESULT_VARIABLE NORVEL_MANIFEST_STATUS)
if(NOT NORVEL_MANIFEST_STATUS EQUAL 0)
  message(FATAL_ERROR "the programs' manifest could not be compiled with ${CMAKE_RC_COMPILER}")
endif()
add_link_options(${NORVEL_MANIFEST_OBJECT})
