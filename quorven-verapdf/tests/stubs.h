#pragma once

// Stand-ins for Java and veraPDF: small shell scripts written into a scratch
// folder, and a guard that sets environment variables for one test.

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace quorven::verapdf::stubs {

// Writes an executable shell script.
inline std::filesystem::path script(std::filesystem::path const& path, std::string const& body)
{
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(testkit::write_file(path, "#!/bin/sh\n" + body + "\n"));
    ::chmod(path.c_str(), 0755);
    return path;
}

// A "java" at home/bin/java that answers the property probe as a runtime of
// `version` reporting `reported_home` (`home` when empty) as its java.home,
// exiting with `status`. Asked anything else, it writes its arguments one
// per line to $QUORVEN_STUB_ARGS (when set) and prints "veraPDF 1.30.3".
inline std::filesystem::path java(std::filesystem::path const& home, std::string const& version, int status = 0,
    std::filesystem::path const& reported_home = {})
{
    auto const reported = reported_home.empty() ? home : reported_home;
    return script(home / "bin" / "java",
        "if [ \"$1\" = -XshowSettings:properties ]; then\n"
        "  printf 'Property settings:\\n    java.home = %s\\n    java.version = "
            + version + "\\n    java.vendor=Stub\\n' '" + reported.native() + "' >&2\n  exit " + std::to_string(status)
            + "\nfi\n"
              "[ -n \"$QUORVEN_STUB_ARGS\" ] && printf '%s\\n' \"$@\" > \"$QUORVEN_STUB_ARGS\"\n"
              "echo 'veraPDF 1.30.3'\n");
}

// Sets (or, with no value, removes) environment variables until it goes
// away, then restores them.
class Environment {
public:
    explicit Environment(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values)
    {
        for (auto const& [name, value] : values) {
            char const* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    Environment(Environment const&) = delete;
    Environment& operator=(Environment const&) = delete;
    ~Environment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            apply(it->first, it->second);
        }
    }

private:
    static void apply(std::string const& name, std::optional<std::string> const& value)
    {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace quorven::verapdf::stubs
