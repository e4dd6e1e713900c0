#pragma once

// The real PDFium that scripts/setup-pdfium.sh fetches, for the tests that
// search, load and render with it.

#include <quorven/cli/pdfium.h>

#include <filesystem>
#include <optional>

namespace quorven::cli::testing_support {

// The library file in the setup script's folder, or nothing when the
// script has not fetched it.
inline std::optional<std::filesystem::path> real_pdfium()
{
    pdfium::Candidate const place {pdfium::Candidate::Kind::Default, QUORVEN_PDFIUM_DIR};
    auto found = pdfium::locate_library(std::span(&place, 1), std::nullopt);
    if (!found) {
        return std::nullopt;
    }
    return *found;
}

// The places to search that lead to the real library and nowhere else.
inline pdfium::SearchPlaces real_places()
{
    pdfium::SearchPlaces places;
    places.workspace = std::filesystem::path(QUORVEN_PDFIUM_DIR);
    return places;
}

} // namespace quorven::cli::testing_support

// Inside a GoogleTest test body: skips the test, with a message, when the
// real PDFium is not there.
#define QUORVEN_SKIP_WITHOUT_PDFIUM()                                                                                  \
    do {                                                                                                               \
        if (!::quorven::cli::testing_support::real_pdfium()) {                                                         \
            GTEST_SKIP() << "PDFium not found in " QUORVEN_PDFIUM_DIR "; run `bash scripts/setup-pdfium.sh`";          \
        }                                                                                                              \
    } while (false)
