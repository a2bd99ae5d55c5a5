# Project-wide compile options and the helpers every directory uses.

option(MERROWIND_WERROR "Treat warnings as errors in Debug builds" ON)
add_compile_options(-Wall -Wextra)
# GCC 12 reports these inside libstdc++'s inlined string and vector code
# when optimising (not in Debug builds, which it leaves unwarned).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(_optimised_cxx "$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>")
  add_compile_options("$<${_optimised_cxx}:-Wno-stringop-overread;-Wno-restrict>")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND MERROWIND_WERROR)
  add_compile_options(-Werror)
endif()
if(MERROWIND_SANITIZE)
  # No pointer-overflow check: it only finds an address computation that
  # wraps around, which AddressSanitizer reports at the access anyway, and its
  # static record at every pointer step (with the address checker's redzone
  # round it) was a fifth of the build's disk.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -fno-sanitize=pointer-overflow)
  add_link_options(-fsanitize=address,undefined)
  if(MERROWIND_FUZZ)
    # Coverage for libFuzzer from every library, not only the targets' own files.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  # A preloaded or linked jemalloc fights ASan's allocator.
  set(MERROWIND_JEMALLOC OFF CACHE BOOL "" FORCE)
endif()

# The sanitised test build carries a check's static data and its relocation at
# every access of every program, about 13 GB in all: a small build machine ran
# out of disk, and again at 7 GB. Line tables only (what a sanitizer report's
# stack needs: file, line and function, not variables and types), compressed,
# and packed relative relocations keep it under 5 GB.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-g1 -gz)
  add_link_options(-gz)
endif()
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" MERROWIND_HAVE_PACKED_RELOCS)
if(MERROWIND_HAVE_PACKED_RELOCS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()

# A test's or benchmark's own code (assertion macros, fakes, harnesses) is not
# what the sanitizers are here for: without the null and alignment checks at its
# every access its objects are half the size. The product's libraries they link
# keep every check.
function(merrowind_light_checks target)
  if(MERROWIND_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=alignment,null)
  endif()
endfunction()

# merrowind_library(<target> [LABEL <label>] [DEPS <targets...>])
# A static library from every .cpp/.c directly in the calling directory.
# Headers are included by path from the repository root ("platform/core/wex_err.h").
function(merrowind_library target)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# merrowind_program(<target> SOURCES <files...> [DEPS <targets...>])
# An executable; release builds link jemalloc as the process allocator.
function(merrowind_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  if(MERROWIND_JEMALLOC)
    target_link_libraries(${target} PRIVATE PkgConfig::JEMALLOC)
  endif()
endfunction()

# The tests' ALSA configuration (alsa/test-asound.conf) by a path ALSA can
# take: it splits $ALSA_CONFIG_PATH at colons and blanks, so a checkout whose
# path has one lends a copy in the build tree, or else in the temporary
# directory.
function(merrowind_alsa_conf out name)
  string(MD5 _key "${PROJECT_BINARY_DIR}")
  set(_conf "")
  foreach(_dir "${PROJECT_SOURCE_DIR}/alsa" "${PROJECT_BINARY_DIR}/alsa" "/tmp/merrowind-alsa-${_key}")
    if(NOT _conf AND NOT _dir MATCHES "[: \t\n]")
      set(_conf "${_dir}/${name}")
    endif()
  endforeach()
  if(NOT _conf STREQUAL "${PROJECT_SOURCE_DIR}/alsa/${name}")
    configure_file("${PROJECT_SOURCE_DIR}/alsa/${name}" "${_conf}" COPYONLY)
  endif()
  set(${out} "${_conf}" PARENT_SCOPE)
endfunction()
merrowind_alsa_conf(MERROWIND_TEST_ALSA_CONF test-asound.conf)

# merrowind_test(<target> LABEL <label> SOURCES <files...> [DEPS <targets...>]
#                [ENVIRONMENT <k=v...>] [PROPERTIES <ctest properties...>])
# A GoogleTest binary whose cases run each in its own process (gtest_discover_tests),
# each with a fresh temporary MERROWIND_ROOT made by the shared test main. The
# time limits only stop a hung test: a loaded machine runs sanitized death
# tests (a process per case) many times slower than an idle one.
function(merrowind_test target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;ENVIRONMENT;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} merrowind_test_main
                        GTest::gmock)
  merrowind_light_checks(${target})
  set(_env "MERROWIND_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${ARG_ENVIRONMENT})
  # The discovery passes each property as one value: a list would lose all
  # but its first entry, so the ALSA configuration travels apart.
  gtest_discover_tests(${target}
    TEST_PREFIX "${ARG_LABEL}."
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 300
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "${_env}"
               ENVIRONMENT_MODIFICATION "ALSA_CONFIG_PATH=set:${MERROWIND_TEST_ALSA_CONF}"
               TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# A test, bench or fuzz target that stores scripted constraint records: the
# test-only readers of tests/brevit/search/constraint_kind_doubles.cpp stand
# between the search and the kinds' own readers, through the linker's
# wrapping of the readers' symbols (their C++ names), so the product's
# readers carry no test seam.
function(merrowind_constraint_kind_doubles target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/brevit/search/constraint_kind_doubles.cpp)
  target_link_options(${target} PRIVATE
    -Wl,--wrap=_Z34WholeVocConstraint_ReadFromBinFileP13BinFileReaderP3Voc
    -Wl,--wrap=_Z35ClassPairConstraint_ReadFromBinFileP13BinFileReaderP12ClassManager
    -Wl,--wrap=_Z42ClassPairConstraint_ReadFromConstraintFileP13BinFileReaderP12ClassManager)
endfunction()
