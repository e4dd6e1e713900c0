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
# each with lib/libpdfium.so and a VERSION file. Tests that render with
# PDFium skip themselves when it is absent. Developer builds (any build type
# but Release and MinSizeRel) also search it as the build workspace's PDFium
# place; release builds search only the places a user names and the data
# directory, so that a shipped program never loads code from where it was
# built.
set(QUORVEN_PDFIUM_DIR "$ENV{HOME}/.cache/quorven/pdfium" CACHE PATH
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

if(QUORVEN_SANITIZE)
  add_compile_options(-fsanitize=${QUORVEN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORVEN_SANITIZE})
endif()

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

# Declares a library laid out as include/ (public), src/ (private) and
# tests/ (one GoogleTest file per module, linked into one test program).
# Sources are globbed so that a new module needs no edit here.
function(quorven_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/src/*.cpp" "${dir}/src/*.c")
  add_library(${name} STATIC ${srcs} ${ARGN})
  target_include_directories(${name} PUBLIC "${dir}/include" PRIVATE "${dir}/src")
  quorven_warnings(${name})
endfunction()

# The test program of a library: every tests/*.cpp, discovered by CTest.
function(quorven_tests name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${dir}/src" "${dir}/tests")
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUORVEN_CORPUS_DIR="${QUORVEN_CORPUS_DIR}")
  quorven_warnings(${name})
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
