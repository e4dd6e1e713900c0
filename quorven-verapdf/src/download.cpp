#include <quorven/verapdf/download.h>

#include "text.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace quorven::verapdf::install {
namespace fs = std::filesystem;

// A SHA-256 state of OpenSSL's.
class Sha256 {
public:
    Sha256()
        : m_context(EVP_MD_CTX_new())
    {
        if (m_context != nullptr && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(m_context);
            m_context = nullptr;
        }
    }
    Sha256(Sha256 const&) = delete;
    Sha256& operator=(Sha256 const&) = delete;
    ~Sha256() { EVP_MD_CTX_free(m_context); }

    [[nodiscard]] bool ready() const { return m_context != nullptr; }
    void update(void const* data, std::size_t size)
    {
        if (m_context != nullptr) {
            EVP_DigestUpdate(m_context, data, size);
        }
    }
    [[nodiscard]] std::string finish()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned int length = 0;
        if (m_context == nullptr || EVP_DigestFinal_ex(m_context, digest.data(), &length) != 1) {
            return {};
        }
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            hex += fmt::format("{:02x}", digest[i]);
        }
        return hex;
    }

private:
    EVP_MD_CTX* m_context;
};

namespace {

// From the start of the request to the end of the body.
constexpr long request_limit_seconds = 900;
constexpr long chunk_size = 65536;
constexpr long max_redirects = 10;
constexpr std::size_t max_write = 2147483647;

std::optional<std::string> variable(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// The proxy of the environment, in the order the upper- and lower-case
// variables are looked at; libcurl's own order differs (it never reads
// HTTP_PROXY, and prefers https_proxy to all_proxy), so it is set here
// explicitly.
std::string proxy_from_environment()
{
    for (char const* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        if (auto value = variable(name); value && !value->empty()) {
            return *value;
        }
    }
    return {};
}

// NO_PROXY wins over no_proxy even when it is empty; libcurl would read
// no_proxy first.
std::string no_proxy_from_environment()
{
    if (auto upper = variable("NO_PROXY")) {
        return *upper;
    }
    return variable("no_proxy").value_or(std::string {});
}

// The credentials of a proxy address ("user:secret" in
// "http://user:secret@host:port"), which must never reach a message.
std::string proxy_userinfo(std::string_view proxy)
{
    auto const scheme = proxy.find("://");
    auto const start = scheme == std::string_view::npos ? 0 : scheme + 3;
    auto const at = proxy.find('@', start);
    auto const slash = proxy.find('/', start);
    if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at)) {
        return {};
    }
    return std::string(proxy.substr(start, at - start));
}

std::string without(std::string text, std::string const& secret)
{
    if (secret.empty()) {
        return text;
    }
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
    return text;
}

// The few libcurl functions a download calls. libcurl is opened when the
// first download starts, not when the program does: it brings some twenty
// libraries (TLS, Kerberos, LDAP, SSH) whose loading and set-up would cost
// every run of either program several megabytes of memory, while only an
// installation downloads anything.
struct Curl {
    CURLcode (*global_init)(long flags) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easy_perform)(CURL* handle) = nullptr;
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    void (*easy_cleanup)(CURL* handle) = nullptr;
    char const* (*easy_strerror)(CURLcode code) = nullptr;
};

template<typename Function>
bool bind(void* library, char const* name, Function*& function)
{
    function = reinterpret_cast<Function*>(::dlsym(library, name));
    return function != nullptr;
}

// libcurl, set up once, or why it could not be. Never closed, as libcurl's
// global state outlives any one download.
std::expected<Curl const*, std::string> const& curl_library()
{
    static std::expected<Curl const*, std::string> const loaded = []() -> std::expected<Curl const*, std::string> {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            char const* reason = ::dlerror();
            return std::unexpected(reason != nullptr ? std::string(reason) : std::string("libcurl.so.4 not found"));
        }
        static Curl curl;
        if (!bind(library, "curl_global_init", curl.global_init) || !bind(library, "curl_easy_init", curl.easy_init)
            || !bind(library, "curl_easy_setopt", curl.easy_setopt)
            || !bind(library, "curl_easy_perform", curl.easy_perform)
            || !bind(library, "curl_easy_getinfo", curl.easy_getinfo)
            || !bind(library, "curl_easy_cleanup", curl.easy_cleanup)
            || !bind(library, "curl_easy_strerror", curl.easy_strerror)) {
            return std::unexpected(std::string("libcurl.so.4 lacks a function a download needs"));
        }
        if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return std::unexpected(std::string("libcurl could not be set up"));
        }
        return &curl;
    }();
    return loaded;
}

struct Transfer {
    Curl const* curl = nullptr;
    CURL* handle = nullptr;
    PinnedWriter* writer = nullptr;
    Progress const* progress = nullptr;
    std::uint64_t received = 0;
    bool body_started = false;
    std::optional<std::string> sink_error = std::nullopt;
};

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.body_started = true;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(data);
    std::size_t done = 0;
    while (done < size) {
        auto const wrote = pinned_write(*transfer.writer, {bytes + done, size - done});
        if (!wrote) {
            transfer.sink_error = wrote.error();
            // A short count makes libcurl stop the transfer.
            return 0;
        }
        if (*wrote == 0) {
            transfer.sink_error = "wrote no bytes";
            return 0;
        }
        done += *wrote;
    }
    transfer.received += size;
    if (transfer.progress != nullptr && *transfer.progress) {
        curl_off_t length = -1;
        std::optional<std::uint64_t> total;
        if (transfer.curl->easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
            && length >= 0) {
            total = static_cast<std::uint64_t>(length);
        }
        (*transfer.progress)(transfer.received, total);
    }
    return size;
}

struct CurlDeleter {
    Curl const* curl = nullptr;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

} // namespace

std::string fetch_error_text(FetchError const& error)
{
    if (error.kind == FetchErrorKind::Io) {
        return fmt::format("writing download failed: {}", error.message);
    }
    return error.message;
}

std::string sha256_hex(std::string_view bytes)
{
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finish();
}

std::expected<std::size_t, std::string> pinned_write(PinnedWriter& writer, std::span<std::uint8_t const> bytes)
{
    if (bytes.size() > writer.cap || writer.written > writer.cap - bytes.size()) {
        writer.overflow = true;
        return std::unexpected("download exceeds its pinned size");
    }
    auto const size = std::min(bytes.size(), max_write);
    ssize_t wrote = 0;
    do {
        wrote = ::write(writer.fd, bytes.data(), size);
    } while (wrote < 0 && errno == EINTR);
    if (wrote < 0) {
        return std::unexpected(std::generic_category().message(errno));
    }
    if (writer.digest) {
        writer.digest->update(bytes.data(), static_cast<std::size_t>(wrote));
    }
    writer.written += static_cast<std::uint64_t>(wrote);
    return static_cast<std::size_t>(wrote);
}

std::expected<void, FetchError> http_get(std::string const& url, PinnedWriter& writer, Progress const& progress)
{
    auto const& loaded = curl_library();
    if (!loaded) {
        return std::unexpected(
            FetchError {FetchErrorKind::Transport, "cannot load the HTTPS client: " + loaded.error()});
    }
    Curl const* const library = *loaded;
    std::unique_ptr<CURL, CurlDeleter> const handle(library->easy_init(), CurlDeleter {library});
    if (!handle) {
        return std::unexpected(FetchError {FetchErrorKind::Transport, "cannot set up the HTTPS client"});
    }
    CURL* const curl = handle.get();
    auto const set = library->easy_setopt;
    Transfer transfer {.curl = library, .handle = curl, .writer = &writer, .progress = &progress};
    std::array<char, CURL_ERROR_SIZE> details {};
    auto const proxy = proxy_from_environment();
    auto const no_proxy = no_proxy_from_environment();

    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_ERRORBUFFER, details.data());
    set(curl, CURLOPT_NOSIGNAL, 1L);
    set(curl, CURLOPT_TIMEOUT, request_limit_seconds);
    set(curl, CURLOPT_BUFFERSIZE, chunk_size);
    set(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects stay on HTTPS: the pins guard the bytes, but a downgrade
    // would still tell an onlooker what is fetched.
    set(curl, CURLOPT_FOLLOWLOCATION, 1L);
    set(curl, CURLOPT_MAXREDIRS, max_redirects);
    set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(curl, CURLOPT_FAILONERROR, 1L);
    // An empty proxy turns libcurl's own reading of the variables off.
    set(curl, CURLOPT_PROXY, proxy.c_str());
    set(curl, CURLOPT_NOPROXY, no_proxy.c_str());
    set(curl, CURLOPT_WRITEFUNCTION, &on_body);
    set(curl, CURLOPT_WRITEDATA, &transfer);
#ifdef QUORVEN_TEST_HOOKS
    // Lets the tests trust the certificate of the local server they start.
    // Builds for release leave it out; a trusted certificate could not get
    // unpinned bytes past the digest anyway.
    if (auto bundle = variable("QUORVEN_TEST_CA_BUNDLE"); bundle && !bundle->empty()) {
        set(curl, CURLOPT_CAINFO, bundle->c_str());
    }
#endif

    CURLcode const code = library->easy_perform(curl);
    if (code == CURLE_OK) {
        return {};
    }
    auto const secret = proxy_userinfo(proxy);
    if (transfer.sink_error) {
        return std::unexpected(FetchError {FetchErrorKind::Io, *transfer.sink_error});
    }
    std::string message = details[0] != '\0' ? std::string(details.data()) : std::string(library->easy_strerror(code));
    message = without(text::utf8_lossy(message), secret);
    return std::unexpected(
        FetchError {transfer.body_started ? FetchErrorKind::Io : FetchErrorKind::Transport, std::move(message)});
}

std::expected<void, InstallError> download(
    PinnedFile const& file, fs::path const& destination, Progress const& progress)
{
    // Each failure is filled in field by field: GCC 12 at -O3 takes the
    // strings of a designated initialiser here for uninitialised.
    InstallError failure;
    failure.url = file.url;
    int const fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure.kind = InstallErrorKind::Io;
        failure.action = fmt::format("creating {}", text::utf8_lossy(destination.native()));
        failure.source = std::error_code(errno, std::generic_category());
        return std::unexpected(std::move(failure));
    }
    PinnedWriter writer {.fd = fd, .digest = std::make_shared<Sha256>(), .cap = file.size};
    auto fetched = http_get(file.url, writer, progress);
    ::close(fd);
    auto const discard = [&] {
        std::error_code ignored;
        fs::remove(destination, ignored);
    };
    if (writer.overflow) {
        discard();
        failure.kind = InstallErrorKind::TooLarge;
        failure.limit = file.size;
        return std::unexpected(std::move(failure));
    }
    if (!fetched) {
        discard();
        failure.kind = InstallErrorKind::Fetch;
        failure.fetch = std::move(fetched.error());
        return std::unexpected(std::move(failure));
    }
    auto actual = writer.digest->finish();
    auto const same = actual.size() == file.sha256.size()
        && std::equal(actual.begin(), actual.end(), file.sha256.begin(),
            [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
    if (!same) {
        discard();
        failure.kind = InstallErrorKind::ChecksumMismatch;
        failure.url.clear();
        failure.file = file.name;
        failure.expected = file.sha256;
        failure.actual = std::move(actual);
        return std::unexpected(std::move(failure));
    }
    return {};
}

} // namespace quorven::verapdf::install
