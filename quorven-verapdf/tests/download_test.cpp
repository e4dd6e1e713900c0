#include <quorven/verapdf/download.h>

#include "local_site.h"

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fstream>

namespace quorven::verapdf::install {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string text)
{
    for (auto& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

struct Call {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
};

TEST(PinnedDownload, SizesDigestsAndBrokenServers)
{
    QUORVEN_SKIP_WITHOUT_LOCAL_SITE();
    testsite::LocalSite site;
    ASSERT_TRUE(site.start());
    std::string body(300000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(i * 31);
    }
    auto const digest = sha256_hex(body);
    site.put("body.bin", body);
    std::string changed = body;
    changed[1234] = static_cast<char>(changed[1234] ^ 1);
    site.put("changed.bin", changed);
    auto const size = std::uint64_t {body.size()};

    enum class Outcome : std::uint8_t { Kept, TooLarge, Mismatch, FetchIo, FetchTransport, Created };
    struct Case {
        char const* what;
        std::string url;
        std::string sha256;
        std::uint64_t size;
        Outcome outcome;
    };
    std::vector<Case> const cases = {
        {"exactly the pinned size", site.url("body.bin"), digest, size, Outcome::Kept},
        {"one byte over the pinned size", site.url("body.bin"), digest, size - 1, Outcome::TooLarge},
        {"one byte changed", site.url("changed.bin"), digest, size, Outcome::Mismatch},
        {"an upper-case pin", site.url("body.bin"), upper(digest), size, Outcome::Kept},
        {"a redirect", site.url("body.bin", "redirect"), digest, size, Outcome::Kept},
        {"no Content-Length", site.url("body.bin", "noclen"), digest, size, Outcome::Kept},
        {"a server that closes early", site.url("body.bin", "short"), digest, size, Outcome::FetchIo},
        {"an HTTP error", site.url("missing.bin"), digest, size, Outcome::FetchTransport},
        {"a plain-HTTP address", "http://127.0.0.1:" + std::to_string(site.server->port()) + "/files/body.bin", digest,
            size, Outcome::FetchTransport},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const destination = site.folder.file("out.bin");
        std::vector<Call> calls;
        auto const done = download(PinnedFile {"body.bin", c.url, c.sha256, c.size}, destination,
            [&](std::uint64_t received, std::optional<std::uint64_t> total) { calls.push_back({received, total}); });
        if (c.outcome == Outcome::Kept) {
            ASSERT_TRUE(done) << install_error_text(done.error());
            EXPECT_EQ(testkit::read_text(destination), body);
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().received, size);
            bool const announced = std::string_view(c.what) != "no Content-Length";
            for (auto const& call : calls) {
                EXPECT_EQ(call.total, announced ? std::optional(size) : std::nullopt);
            }
            continue;
        }
        ASSERT_FALSE(done);
        EXPECT_FALSE(fs::exists(destination));
        auto const& error = done.error();
        auto const text = install_error_text(error);
        switch (c.outcome) {
        case Outcome::TooLarge:
            EXPECT_EQ(
                text, "download of " + c.url + " exceeded the pinned size of " + std::to_string(c.size) + " bytes");
            break;
        case Outcome::Mismatch:
            EXPECT_EQ(error.kind, InstallErrorKind::ChecksumMismatch);
            EXPECT_EQ(text, "SHA-256 mismatch for body.bin: expected " + digest + ", got " + sha256_hex(changed));
            break;
        case Outcome::FetchIo:
            // Either the client notices the cut, or the body simply ends
            // short of the digest.
            EXPECT_TRUE(error.kind == InstallErrorKind::ChecksumMismatch
                || (error.kind == InstallErrorKind::Fetch && error.fetch.kind == FetchErrorKind::Io))
                << text;
            if (error.kind == InstallErrorKind::Fetch) {
                EXPECT_TRUE(text.starts_with("downloading " + c.url + " failed: writing download failed: ")) << text;
            }
            break;
        case Outcome::FetchTransport:
            EXPECT_EQ(error.kind, InstallErrorKind::Fetch) << text;
            EXPECT_EQ(error.fetch.kind, FetchErrorKind::Transport) << text;
            EXPECT_TRUE(text.starts_with("downloading " + c.url + " failed: ")) << text;
            break;
        case Outcome::Kept:
        case Outcome::Created:
            break;
        }
    }

    // A destination whose folder does not exist fails before any request.
    auto const requests = testkit::read_text(site.folder.file("requests.log"));
    auto const nowhere = site.folder.file("no folder/out.bin");
    auto const missing = download(PinnedFile {"body.bin", site.url("body.bin"), digest, size}, nowhere, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(install_error_text(missing.error()), "creating " + nowhere.native() + ": No such file or directory");
    EXPECT_EQ(testkit::read_text(site.folder.file("requests.log")), requests);
}

TEST(PinnedDownload, ProxyFromTheEnvironment)
{
    QUORVEN_SKIP_WITHOUT_LOCAL_SITE();
    testsite::LocalSite site;
    ASSERT_TRUE(site.start());
    site.put("a.txt", "through the proxy or not");
    auto const proxy_log = site.folder.file("proxy.log");
    auto const proxy = testkit::LocalServer::proxy(proxy_log);
    ASSERT_TRUE(proxy);
    std::string const proxy_url = "http://127.0.0.1:" + std::to_string(proxy->port());
    // A proxy that refuses every connection.
    std::string const dead_proxy = "http://user:secret@127.0.0.1:1";
    auto const connects = [&] {
        std::ifstream in(proxy_log);
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            count += line.starts_with("CONNECT 127.0.0.1:") ? 1 : 0;
        }
        return count;
    };
    struct Case {
        char const* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        bool through_proxy;
        bool works;
    };
    std::vector<Case> const cases = {
        {"HTTPS_PROXY is used", {{"HTTPS_PROXY", proxy_url}}, true, true},
        {"upper-case HTTP_PROXY is used for HTTPS too", {{"HTTP_PROXY", proxy_url}}, true, true},
        {"ALL_PROXY comes before https_proxy", {{"ALL_PROXY", proxy_url}, {"https_proxy", dead_proxy}}, true, true},
        {"NO_PROXY bypasses it", {{"HTTPS_PROXY", dead_proxy}, {"NO_PROXY", "127.0.0.1"}}, false, true},
        {"no_proxy when NO_PROXY is unset", {{"HTTPS_PROXY", dead_proxy}, {"no_proxy", "127.0.0.1"}}, false, true},
        {"NO_PROXY wins over no_proxy",
            {{"HTTPS_PROXY", proxy_url}, {"NO_PROXY", "example.org"}, {"no_proxy", "127.0.0.1"}}, true, true},
        {"a dead proxy fails, its password unsaid", {{"HTTPS_PROXY", dead_proxy}}, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<stubs::Environment>> envs;
        for (auto const& [name, value] : c.env) {
            envs.push_back(std::make_unique<stubs::Environment>(
                std::initializer_list<std::pair<std::string, std::optional<std::string>>> {{name, value}}));
        }
        int const before = connects();
        auto const destination = site.folder.file("a.out");
        auto const done = download(
            PinnedFile {"a.txt", site.url("a.txt"), sha256_hex("through the proxy or not"), 100}, destination, {});
        EXPECT_EQ(connects() - before, c.through_proxy ? 1 : 0);
        if (c.works) {
            EXPECT_TRUE(done) << install_error_text(done.error());
        } else {
            ASSERT_FALSE(done);
            auto const text = install_error_text(done.error());
            EXPECT_EQ(done.error().fetch.kind, FetchErrorKind::Transport) << text;
            EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        }
    }
}

} // namespace
} // namespace quorven::verapdf::install
