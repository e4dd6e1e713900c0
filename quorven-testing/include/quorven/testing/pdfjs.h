#pragma once

// Access to pdf.js (the npm package pdfjs-dist) that scripts/setup-pdfjs.sh
// installs for the tests, and to Node, which runs it. Tests that need it skip
// themselves when either is absent.

#include <filesystem>
#include <optional>

namespace quorven::testkit {

// The package folder (the one holding legacy/build/pdf.mjs): the
// QUORVEN_PDFJS_DIR environment variable's node_modules/pdfjs-dist when set,
// otherwise that of the folder the build was configured with; nothing when
// it holds no pdf.mjs.
[[nodiscard]] std::optional<std::filesystem::path> pdfjs_dir();

// The `node` program on PATH, when there is one.
[[nodiscard]] std::optional<std::filesystem::path> node_program();

} // namespace quorven::testkit

// Inside a GoogleTest test body: skips the test, with a message, when pdf.js
// or Node is absent.
#define QUORVEN_SKIP_WITHOUT_PDFJS()                                                                                   \
    do {                                                                                                               \
        if (!::quorven::testkit::node_program()) {                                                                     \
            GTEST_SKIP() << "node not found on PATH; the comparison with pdf.js needs it";                             \
        }                                                                                                              \
        if (!::quorven::testkit::pdfjs_dir()) {                                                                        \
            GTEST_SKIP() << "pdf.js not found: run scripts/setup-pdfjs.sh or set QUORVEN_PDFJS_DIR";                   \
        }                                                                                                              \
    } while (false)
