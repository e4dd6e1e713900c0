#include <quorven/testing/environment.h>

#include <quorven/testing/scratch_dir.h>

#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

namespace quorven::testkit {
namespace {

void set_variable(std::string const& name, std::optional<std::string> const& value)
{
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

} // namespace

ScopedEnvironment::ScopedEnvironment(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values)
{
    for (auto const& [name, value] : values) {
        // The old value is copied before the variable is set, since setenv may invalidate the
        // pointer from getenv. An unset variable is saved as nothing, apart from an empty one.
        char const* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        set_variable(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Reverse order matters when a name is listed twice: the second save holds the first new
    // value, so the original must be restored last.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        set_variable(it->first, it->second);
    }
}

// Returns an empty path when writing or chmod fails.
std::filesystem::path write_script(std::filesystem::path const& path, std::string const& body)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (!write_file(path, "#!/bin/sh\n" + body + "\n") || ::chmod(path.c_str(), 0755) != 0) {
        return {};
    }
    return path;
}

// Asked for its settings, the stub prints them to stderr and exits with `status`. Otherwise it
// logs its arguments, one per line, if QUORVEN_STUB_ARGS is set, and prints a version line.
std::filesystem::path write_java_stub(std::filesystem::path const& home, std::string const& version, int status,
    std::filesystem::path const& reported_home)
{
    auto const reported = reported_home.empty() ? home : reported_home;
    return write_script(home / "bin" / "java",
        "if [ \"$1\" = -XshowSettings:properties ]; then\n"
        "  printf 'Property settings:\\n    java.home = %s\\n    java.version = "
            + version + "\\n    java.vendor=Stub\\n' '" + reported.native() + "' >&2\n  exit " + std::to_string(status)
            + "\nfi\n"
              "[ -n \"$QUORVEN_STUB_ARGS\" ] && printf '%s\\n' \"$@\" > \"$QUORVEN_STUB_ARGS\"\n"
              "echo 'veraPDF 1.30.3'\n");
}

} // namespace quorven::testkit
