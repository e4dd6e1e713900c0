#pragma once

// Environment variables set for one test, and executable scripts that stand
// in for outside programs.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::testkit {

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
