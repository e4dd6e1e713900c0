#pragma once

// Environment variables set for one test, executable scripts that stand in
// for outside programs, and whether the build is instrumented by a sanitizer.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::testkit {

// True in builds instrumented with AddressSanitizer or ThreadSanitizer, many
// times slower: there tests run their large inputs smaller, and those that
// start the real veraPDF (a few seconds of Java each) are skipped.
[[nodiscard]] constexpr bool sanitized_build()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// `size` in the plain build, a fiftieth of it in a sanitized one: the sizes
// of the large inputs that make a test's point, which the sanitizer builds
// run smaller.
[[nodiscard]] constexpr std::size_t scaled_size(std::size_t size)
{
    return sanitized_build() ? size / 50 : size;
}

// Sets (or, with no value, removes) environment variables until it goes
// away, then restores them. Programs that the test starts meanwhile inherit
// them. Not for tests that start programs from several threads while it
// changes the environment.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values);
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;
    ~ScopedEnvironment();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Writes an executable /bin/sh script with `body`, creating missing parent
// folders; returns its path, or an empty path when it could not be written.
[[nodiscard]] std::filesystem::path write_script(std::filesystem::path const& path, std::string const& body);

// A "java" at home/bin/java that answers "-XshowSettings:properties
// -version" as a runtime of `version` reporting `reported_home` (`home` when
// empty) as its java.home, exiting with `status`. Asked anything else, it
// writes its arguments one per line to $QUORVEN_STUB_ARGS (when set) and
// prints "veraPDF 1.30.3". Returns its path, or an empty path.
[[nodiscard]] std::filesystem::path write_java_stub(std::filesystem::path const& home, std::string const& version,
    int status = 0, std::filesystem::path const& reported_home = {});

} // namespace quorven::testkit
