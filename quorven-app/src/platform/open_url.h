#pragma once

// Addresses opened outside the program: web pages and local files go to the
// desktop's handler, xdg-open.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorven::app::platform {

// The name of the threads that wait for xdg-open.
inline constexpr char const* url_waiter_name = "quorven-url";

// The maker's web copy of the user guide.
inline constexpr std::string_view user_guide_web_address
    = "https://github.com/quorven/quorven/blob/main/docs/user-guide.md";

// Hands `url` to xdg-open (looked up on PATH, no shell, the address as its
// one argument) and returns once it runs; a detached thread reaps it. The
// error is the system's reason when it cannot be started, or
// invalid_argument for an empty address or one that starts with "-", which
// xdg-open would read as an option.
std::expected<void, std::error_code> open_url(std::string const& url);

// The "file://" address of `path` (made absolute against the working folder
// when relative): every byte but the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~") and "/" is written as "%XX" with
// upper-case hexadecimal digits, so spaces, "%", "#", "?" and non-ASCII
// bytes survive the trip.
std::string file_url(std::filesystem::path const& path);

// The address of the user guide: the installed guide beside the running
// program (`installed_guide`), else the local guide of the source tree this
// program was built from ("docs/user-guide.md" in it), resolved to an
// absolute path without symbolic links, as a file address; the web copy when
// neither file can be resolved.
std::string user_guide_address();

// Where `make install` puts the guide for a program installed at `program`:
// "PREFIX/share/doc/quorven/user-guide.md" for "PREFIX/bin/quorven-app"
// (the documentation folder the build was configured with).
std::filesystem::path installed_guide(std::filesystem::path const& program);

// The same for the source tree at `source_dir`.
std::string user_guide_address(std::filesystem::path const& source_dir);

} // namespace quorven::app::platform
