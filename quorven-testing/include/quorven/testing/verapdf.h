#pragma once

// Access to the veraPDF installation that scripts/setup-verapdf.sh assembles
// into the data directory's veraPDF folder (jars under bin/, a `verapdf`
// launcher, profiles/), found the way the programs find it. Tests that need
// it skip themselves when it, or Java, is absent.

#include <quorven/testing/environment.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorven::testkit {

// The newest version folder of the data directory's veraPDF folder that
// holds an executable `verapdf` launcher; nothing when there is none. Read
// from the environment at each call, so call it before a test points
// QUORVEN_DATA_DIR elsewhere.
[[nodiscard]] std::optional<std::filesystem::path> verapdf_dir();

// Whether the Java that the veraPDF library would run veraPDF with (Java 11
// or newer, from JAVA_HOME or PATH) is on this machine.
[[nodiscard]] bool java_found();

// veraPDF's XML report of one run over `files` against PDF/UA-1, with every
// failure listed (one job per file); the reason when it could not run or
// ended in an error.
[[nodiscard]] std::expected<std::string, std::string> verapdf_ua1_report(std::vector<std::string> const& files);

// JVM options for the veraPDF launcher (it reads JAVA_OPTS) that roughly
// halve the CPU time of a short run: tests start veraPDF many times on small
// files, where the optimising compiler never pays for itself.
inline constexpr char const* quick_java_options = "-XX:TieredStopAtLevel=1 -XX:+UseSerialGC";

} // namespace quorven::testkit

// Inside a GoogleTest test body: skips the test, with a message, when the
// veraPDF folder or Java is absent, or the build is sanitized.
#define QUORVEN_SKIP_WITHOUT_VERAPDF()                                                                                 \
    do {                                                                                                               \
        if (::quorven::testkit::sanitized_build()) {                                                                   \
            GTEST_SKIP() << "the real veraPDF is not run in sanitizer builds";                                         \
        }                                                                                                              \
        if (!::quorven::testkit::verapdf_dir()) {                                                                      \
            GTEST_SKIP() << "veraPDF not found in the data directory: run scripts/setup-verapdf.sh";                   \
        }                                                                                                              \
        if (!::quorven::testkit::java_found()) {                                                                       \
            GTEST_SKIP() << "no Java 11 or newer on PATH or in JAVA_HOME: the real veraPDF cannot run";                \
        }                                                                                                              \
    } while (false)
