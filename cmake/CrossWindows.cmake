# What the Windows cross build takes from this machine's sources instead of
# the host's installed packages (which are Linux builds):
#   CLI11::CLI11   the header-only library, a copy of its headers (the host's
#                  include folder must not reach the cross compiler)
#   liblz4         lz4's block library built as liblz4.dll from third_party/lz4
#   GTest::*       googletest built from Debian's sources in /usr/src/googletest

set(TESSPACK_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
find_path(TESSPACK_CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
file(COPY ${TESSPACK_CLI11_HEADERS}/CLI DESTINATION ${TESSPACK_CROSS_INCLUDE})
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TESSPACK_CROSS_INCLUDE})

# The DLL lands in <build>/bin beside the programs, where LoadLibrary finds it.
set(TESSPACK_LZ4_SOURCE ${PROJECT_SOURCE_DIR}/third_party/lz4)
add_library(lz4 SHARED ${TESSPACK_LZ4_SOURCE}/lz4.c ${TESSPACK_LZ4_SOURCE}/lz4hc.c)
set_target_properties(lz4 PROPERTIES PREFIX "lib" OUTPUT_NAME lz4 C_STANDARD 99)
# lz4hc.c includes lz4.c itself; both are compiled as lz4's own build does.
set_source_files_properties(${TESSPACK_LZ4_SOURCE}/lz4hc.c PROPERTIES COMPILE_OPTIONS "-w")
target_compile_options(lz4 PRIVATE -w -O2)
target_compile_definitions(lz4 PRIVATE LZ4_DLL_EXPORT=1)
target_include_directories(lz4 INTERFACE ${TESSPACK_LZ4_SOURCE})
target_compile_definitions(lz4 INTERFACE LZ4_DLL_IMPORT=1)

if(TESSPACK_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
