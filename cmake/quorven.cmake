# Shared build settings for every quorven target.

# The corpus of real-world files lives beside the checkout; tests skip
# themselves when it is absent.
set(QUORVEN_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" CACHE PATH
    "Folder of real-world PDF files with MANIFEST.tsv")

# The pdf.js (npm pdfjs-dist) that scripts/setup-pdfjs.sh installs; tests that
# compare with it skip themselves when it is absent.
set(QUORVEN_PDFJS_DIR "$ENV{HOME}/.cache/quorven/pdfjs-5.6.205" CACHE PATH
    "pdf.js folder (holding node_modules/pdfjs-dist) used by the tests")

# The PDFium that scripts/setup-pdfium.sh fetches: one folder per version,
# each with lib/libpdfium.so and a VERSION file, by default in the data
# directory's pdfium folder, where every build of the program looks. Tests
# that render with PDFium skip themselves when it is absent. Developer builds
# (any build type but Release and MinSizeRel) also search this folder by
# name as the build workspace's PDFium place; release builds search only the
# places a user names and the data directory, so that a shipped program
# never loads code from where it was built.
if(IS_ABSOLUTE "$ENV{QUORVEN_DATA_DIR}")
  set(quorven_data_dir_default "$ENV{QUORVEN_DATA_DIR}")
elseif(APPLE)
  set(quorven_data_dir_default "$ENV{HOME}/Library/Application Support/quorven")
elseif(IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
  set(quorven_data_dir_default "$ENV{XDG_DATA_HOME}/quorven")
else()
  set(quorven_data_dir_default "$ENV{HOME}/.local/share/quorven")
endif()
set(QUORVEN_PDFIUM_DIR "${quorven_data_dir_default}/pdfium" CACHE PATH
    "PDFium folder (one sub-folder per version) used by the tests and developer builds")
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(quorven_workspace_pdfium_default OFF)
else()
  set(quorven_workspace_pdfium_default ON)
endif()
option(QUORVEN_WORKSPACE_PDFIUM "Search QUORVEN_PDFIUM_DIR for PDFium in the built program"
  ${quorven_workspace_pdfium_default})

# Test hooks of the veraPDF install (a CA bundle to trust and pins to use,
# from variables only tests set) are compiled into every build but those
# for release.
option(QUORVEN_TEST_HOOKS "Let tests point the veraPDF install at a local server"
  ${quorven_workspace_pdfium_default})

# ccache, where it is installed, keeps what each compile produced, so that a
# second build of the same sources (another clone, a build folder made anew)
# takes its objects from there. Paths inside the checkout count relative to
# it, so that a clone in another folder finds them too; precompiled headers
# are cached once their definitions and time macros may be ignored.
option(QUORVEN_CCACHE "Compile through ccache when it is installed" ON)
find_program(QUORVEN_CCACHE_PROGRAM ccache)
if(QUORVEN_CCACHE AND QUORVEN_CCACHE_PROGRAM)
  set(quorven_launcher "${CMAKE_COMMAND}" -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "${QUORVEN_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${quorven_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quorven_launcher})
endif()

if(QUORVEN_SANITIZE)
  add_compile_options(-fsanitize=${QUORVEN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORVEN_SANITIZE})
endif()

# Code that only drives what is tested (the test programs and their helpers)
# and the desktop kit with Dear ImGui, which hand the file to the libraries,
# are built with AddressSanitizer alone when UndefinedBehaviorSanitizer is
# asked for too. Its null and alignment checks on every access nearly doubled
# their compile time (107 s against 60 s for one batch of the core's tests);
# the libraries and the command-line program, which parse and walk the file,
# keep both.
function(quorven_memory_sanitizer_only target)
  if(QUORVEN_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# Applies the project's warning set to one target. The set is qpdf's plus
# -Wpedantic; third-party headers come in as SYSTEM includes so that their
# casts and conversions do not trip it.
function(quorven_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
  # Sanitizer builds keep the warnings but not -Werror: on instrumented code
  # at -O2, GCC 12's flow-based warnings misfire (maybe-uninitialized on
  # std::variant, restrict on std::string appends). The plain build, which
  # CI runs first, enforces the warnings.
  if(QUORVEN_WERROR AND NOT QUORVEN_SANITIZE)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Precompiled headers: the standard library's and the third-party headers
# that most of a target's sources include. Parsing them is a third to a half
# of a source's compile time; each target builds its own precompiled header,
# since targets differ in their definitions. The extra headers a target names
# (GoogleTest, nlohmann json, Dear ImGui) join the common set.
#
# They are left out where the optimiser's warnings are errors: with a
# precompiled header GCC 12 reports std::string's copies inlined from its
# headers as out of bounds (-Warray-bounds, at -O1 and above), which the same
# sources reading the headers themselves do not, and GCC 12 keeps no
# "#pragma GCC diagnostic" in a precompiled header to say otherwise. So
# they serve Debug builds, sanitizer builds (which keep warnings as
# warnings) and builds without -Werror.
set(QUORVEN_PRECOMPILED_HEADERS
  <algorithm> <array> <cmath> <cstddef> <cstdint> <cstring> <expected> <filesystem> <functional>
  <limits> <map> <memory> <optional> <set> <string> <string_view> <unordered_map> <utility>
  <variant> <vector> <fmt/format.h>)
if(QUORVEN_SANITIZE OR NOT QUORVEN_WERROR OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(quorven_pch_default ON)
else()
  set(quorven_pch_default OFF)
endif()
option(QUORVEN_PCH "Precompile the common standard and third-party headers" ${quorven_pch_default})
function(quorven_precompile target)
  if(QUORVEN_PCH)
    target_precompile_headers(${target} PRIVATE ${QUORVEN_PRECOMPILED_HEADERS} ${ARGN})
  endif()
endfunction()

# Declares a library laid out as include/ (public), src/ (private) and
# tests/ (one GoogleTest file per module, linked into one test program).
# Sources are globbed so that a new module needs no edit here.
function(quorven_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/src/*.cpp" "${dir}/src/*.c")
  add_library(${name} STATIC ${srcs} ${ARGN})
  target_include_directories(${name} PUBLIC "${dir}/include" PRIVATE "${dir}/src")
  quorven_warnings(${name})
  quorven_precompile(${name})
  quorven_unity(${name})
endfunction()

# Libraries and test programs compile their sources a few at a time as one
# translation unit. Parsing the headers that a source includes (the standard
# library's, fmt, the kit's Dear ImGui and state, GoogleTest and the JSON
# reader in tests) is most of a source's compile time, and a batch parses
# them once; test sources also instantiate and optimise their shared
# templates once a batch. So no two sources of a target define the same
# name in their anonymous namespaces, none shadows a name another declares
# at namespace scope, and each source still includes every header it needs.
# QUORVEN_UNITY_BATCH=0 puts a whole target in one unit, which checks that.
option(QUORVEN_UNITY "Compile the sources of libraries and test programs in batches (unity builds)" ON)
set(QUORVEN_UNITY_BATCH 8 CACHE STRING "Sources per unity batch (0: all of a target)")
function(quorven_unity target)
  if(QUORVEN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVEN_UNITY_BATCH})
  endif()
endfunction()

# What every test program shares: its precompiled headers, its batches, and
# -O1 in optimised builds. A test's time goes to the libraries it calls,
# which keep the build type's optimisation; optimising the test sources
# themselves at -O3 took more than half of their compile time.
function(quorven_test_settings target)
  quorven_precompile(${target} <gtest/gtest.h> ${ARGN})
  quorven_unity(${target})
  quorven_memory_sanitizer_only(${target})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# Test sources whose every test compares with an outside program or
# compares our own outputs over the whole corpus. The AddressSanitizer build
# leaves them out, as .ci/run leaves out such tests of the other sources by
# name; the plain build runs them.
set(QUORVEN_PEER_TEST_SOURCES capture_peers_test load_corpus_test props_corpus_test text_spacing_corpus_test
  visual_corpus_test corpus_load_test filters_corpus_test security_qpdf_test xref_qpdf_test render_corpus_test)

# The test program of a library: every tests/*.cpp, discovered by CTest,
# linked with the libraries named. After SOURCES, a list of file names in
# tests/ takes the place of every file.
function(quorven_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES")
  if(arg_SOURCES)
    list(TRANSFORM arg_SOURCES PREPEND "${dir}/tests/" OUTPUT_VARIABLE srcs)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
    if(QUORVEN_SANITIZE MATCHES "address")
      list(JOIN QUORVEN_PEER_TEST_SOURCES "|" peer_sources)
      list(FILTER srcs EXCLUDE REGEX "/(${peer_sources})\\.cpp$")
    endif()
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${dir}/src" "${dir}/tests")
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUORVEN_CORPUS_DIR="${QUORVEN_CORPUS_DIR}")
  quorven_warnings(${name})
  quorven_test_settings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# MuPDF 1.21 as Debian ships it: a static library plus the third-party
# libraries it was built with. Only quorven-core's engine module includes its
# headers, so the target is linked PRIVATE there and nowhere else.
function(quorven_find_mupdf)
  if(TARGET quorven::mupdf)
    return()
  endif()
  find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
  find_library(MUPDF_LIBRARY mupdf REQUIRED)
  find_library(MUPDF_THIRD_LIBRARY mupdf-third REQUIRED)
  add_library(quorven::mupdf INTERFACE IMPORTED GLOBAL)
  target_include_directories(quorven::mupdf SYSTEM INTERFACE "${MUPDF_INCLUDE_DIR}")
  target_link_libraries(quorven::mupdf INTERFACE
    "${MUPDF_LIBRARY}" "${MUPDF_THIRD_LIBRARY}"
    mujs freetype openjp2 harfbuzz jpeg jbig2dec gumbo z m pthread)
endfunction()
