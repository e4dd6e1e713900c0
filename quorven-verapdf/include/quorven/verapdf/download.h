#pragma once

// Fetching a file whose size and SHA-256 digest are pinned in advance. The
// body is streamed to disk while every byte is counted and hashed; more than
// the pinned size is refused at the first chunk that would pass it, and the
// file is kept only when its digest matches. Whatever fails, a partial or
// wrong file is deleted before the error is returned.

#include <quorven/verapdf/install_error.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorven::verapdf::install {

struct PinnedFile {
    // Shown in messages; the caller also names the file on disk after it.
    std::string name;
    std::string url;
    // 64 hexadecimal digits, compared without regard to case.
    std::string sha256;
    // The largest body accepted: exactly this many bytes pass, one more is
    // refused.
    std::uint64_t size = 0;
    friend bool operator==(PinnedFile const&, PinnedFile const&) = default;
};

// Called once per chunk with the bytes of the current file received so far
// and the length the server announced, if it announced one.
using Progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class Sha256;

// The sink of one download: the open destination, the digest of exactly
// the bytes written to it, and the count against the pinned size.
struct PinnedWriter {
    int fd = -1;
    std::shared_ptr<Sha256> digest;
    std::uint64_t written = 0;
    std::uint64_t cap = 0;
    // Set when a write would have passed the cap.
    bool overflow = false;
};

// Writes some or all of the bytes (one write call of at most 2^31 - 1
// bytes) and returns how many, feeding exactly those into the digest. A run
// that would pass the cap sets `overflow` and writes nothing.
[[nodiscard]] std::expected<std::size_t, std::string> pinned_write(
    PinnedWriter& writer, std::span<std::uint8_t const> bytes);

// One GET of `url` over HTTPS into the writer: at most 900 s from the start
// of the request to the end of the body, redirects followed (HTTPS only, at
// most 10), an HTTP error status refused. The proxy is the first of
// ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY and http_proxy
// that is set and not empty; the hosts of NO_PROXY (or of no_proxy when
// NO_PROXY is unset), a comma-separated list, go direct.
[[nodiscard]] std::expected<void, FetchError> http_get(
    std::string const& url, PinnedWriter& writer, Progress const& progress);

// Fetches the file into `destination` (created with mode 0666 less the
// umask, truncated). On success it holds exactly the verified bytes; on
// every failure it no longer exists. A destination that cannot be created
// fails before any request is sent.
[[nodiscard]] std::expected<void, InstallError> download(
    PinnedFile const& file, std::filesystem::path const& destination, Progress const& progress);

// The lower-case hexadecimal SHA-256 of the bytes.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

} // namespace quorven::verapdf::install
