#pragma once

// What the veraPDF install tests need besides the code under test: a
// certificate for 127.0.0.1, a local HTTPS server and a local proxy (both
// Python, bound to 127.0.0.1, started and stopped by process id), a
// stand-in veraPDF installer built with the JDK's javac and jar, and zip
// archives written byte by byte so that every field can be made wrong.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace quorven::testkit {

struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// A self-signed certificate for the address 127.0.0.1, made with openssl in
// the folder; nothing when openssl fails.
[[nodiscard]] std::optional<TestCertificate> make_test_certificate(std::filesystem::path const& folder);

// A server process of quorven-testing's local_server.py. Ends the process
// (SIGTERM, then SIGKILL) and reaps it when destroyed.
class LocalServer {
public:
    // Serves the files of `root` over HTTPS; see local_server.py for the
    // address forms. Request lines go to `log`.
    [[nodiscard]] static std::optional<LocalServer> https(
        std::filesystem::path const& root, TestCertificate const& certificate, std::filesystem::path const& log);
    // A CONNECT proxy to 127.0.0.1; request lines go to `log`.
    [[nodiscard]] static std::optional<LocalServer> proxy(std::filesystem::path const& log);

    LocalServer(LocalServer&& other) noexcept;
    LocalServer& operator=(LocalServer&& other) noexcept;
    LocalServer(LocalServer const&) = delete;
    LocalServer& operator=(LocalServer const&) = delete;
    ~LocalServer();

    [[nodiscard]] int port() const { return m_port; }
    // "https://127.0.0.1:<port>/<mode>/<name>".
    [[nodiscard]] std::string url(std::string_view mode, std::string_view name) const;

private:
    LocalServer(pid_t pid, int port)
        : m_pid(pid)
        , m_port(port)
    {
    }
    static std::optional<LocalServer> start(
        std::vector<std::string> const& args, std::filesystem::path const& port_file);
    void stop() noexcept;

    pid_t m_pid = -1;
    int m_port = 0;
};

// True when javac, jar, openssl and python3 are on PATH.
[[nodiscard]] bool install_tools_found();

// Builds the stand-in installer (Installer.java with Cli.java's jar inside)
// in the folder and returns the installer jar; nothing when the JDK fails.
[[nodiscard]] std::optional<std::filesystem::path> build_fake_installer(std::filesystem::path const& folder);

// One entry of a zip written by `build_zip`. The optional fields replace
// what the writer would put into the central directory.
struct ZipEntry {
    std::string name;
    std::string data;
    // 0 stored, 8 DEFLATE (compressed here), anything else written as is.
    std::uint16_t method = 8;
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> crc = std::nullopt;
    std::optional<std::uint32_t> uncompressed_size = std::nullopt;
    // The entry's data bytes as written, in place of the compressed data.
    std::optional<std::string> raw = std::nullopt;
};

struct ZipArchive {
    std::vector<ZipEntry> entries;
    std::string comment = {};
    // Replaces the entry count of the end record.
    std::optional<std::uint16_t> count = std::nullopt;
    // Added to the central directory's size in the end record.
    std::uint32_t directory_size_extra = 0;
};

// The archive's bytes: local headers with data, the central directory, the
// end record with the comment.
[[nodiscard]] std::string build_zip(ZipArchive const& archive);

// Raw DEFLATE (no zlib wrapper) of the bytes.
[[nodiscard]] std::string raw_deflate(std::string_view bytes);

} // namespace quorven::testkit
