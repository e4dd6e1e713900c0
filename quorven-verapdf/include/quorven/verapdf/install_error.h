#pragma once

// Why installing veraPDF failed, with the texts the user is shown.

#include <quorven/verapdf/zip.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

namespace quorven::verapdf::install {

enum class FetchErrorKind : std::uint8_t {
    // The request failed before any of the body arrived (name resolution,
    // connection, TLS, an HTTP error status, the time limit).
    Transport,
    // Reading the body or writing it to the file failed, the time limit
    // running out while the body was read and the pinned size being passed
    // included.
    Io,
};

struct FetchError {
    FetchErrorKind kind = FetchErrorKind::Transport;
    // The client's or the system's description, never with a proxy's
    // credentials in it.
    std::string message = {};
    friend bool operator==(FetchError const&, FetchError const&) = default;
};

// "{}" for Transport, "writing download failed: {}" for Io.
[[nodiscard]] std::string fetch_error_text(FetchError const& error);

enum class InstallErrorKind : std::uint8_t {
    JavaMissing,
    Io,
    Fetch,
    TooLarge,
    ChecksumMismatch,
    Archive,
    Spawn,
    InstallerTimeout,
    InstallerFailed,
    Verification,
};

struct InstallError {
    InstallErrorKind kind = InstallErrorKind::Io;
    // Io: what was being done, e.g. "creating /data/verapdf".
    std::string action = {};
    // Io, Spawn: the system's error.
    std::error_code source = {};
    // Fetch, TooLarge: the address.
    std::string url = {};
    FetchError fetch = {};
    // TooLarge: the pinned size.
    std::uint64_t limit = 0;
    // ChecksumMismatch: the pinned name, the pinned digest as written, the
    // digest of what arrived in lower case.
    std::string file = {};
    std::string expected = {};
    std::string actual = {};
    zip::ZipError archive = {};
    // InstallerTimeout: the limit.
    std::chrono::seconds timeout {0};
    // InstallerFailed: how the installer ended ("exit status: 3", "signal:
    // 9 (SIGKILL)", "missing .../bin/cli-1.30.3.jar") and what it printed;
    // Verification: why the installed veraPDF was refused.
    std::string detail = {};
    std::string output = {};
};

// "no Java 11+ runtime found", "downloading {} failed: {}", "SHA-256
// mismatch for {}: expected {}, got {}", "the veraPDF installer failed
// ({}): {}", ...
[[nodiscard]] std::string install_error_text(InstallError const& error);

} // namespace quorven::verapdf::install
