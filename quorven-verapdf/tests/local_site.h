#pragma once

// A local HTTPS site for the download and install tests: a certificate made
// for the test, the Python server on 127.0.0.1 serving a folder, and the
// environment that makes the client trust that certificate (a switch only
// builds with test hooks have) and reach the server without any proxy.

#include "stubs.h"

#include <quorven/testing/install_fixtures.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorven::verapdf::testsite {

inline bool hooks_built()
{
#ifdef QUORVEN_TEST_HOOKS
    return true;
#else
    return false;
#endif
}

struct LocalSite {
    testkit::ScratchDir folder;
    std::filesystem::path root = folder.file("site");
    std::optional<testkit::LocalServer> server;
    std::unique_ptr<stubs::Environment> environment;

    // Starts the server; false (with a test failure) when it cannot.
    bool start()
    {
        std::filesystem::create_directories(root);
        auto const certificate = testkit::make_test_certificate(folder.path());
        if (!certificate) {
            ADD_FAILURE() << "openssl could not make a certificate";
            return false;
        }
        server = testkit::LocalServer::https(root, *certificate, folder.file("requests.log"));
        if (!server) {
            ADD_FAILURE() << "the local HTTPS server did not start";
            return false;
        }
        environment = std::make_unique<stubs::Environment>(
            std::initializer_list<std::pair<std::string, std::optional<std::string>>> {
                {"QUORVEN_TEST_CA_BUNDLE", certificate->certificate.native()}, {"ALL_PROXY", std::nullopt},
                {"all_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
                {"HTTP_PROXY", std::nullopt}, {"http_proxy", std::nullopt}, {"NO_PROXY", std::nullopt},
                {"no_proxy", std::nullopt}});
        return true;
    }

    // Puts a file on the site.
    void put(std::string const& name, std::string const& bytes) const
    {
        EXPECT_TRUE(testkit::write_file(root / name, bytes)) << name;
    }

    [[nodiscard]] std::string url(std::string const& name, char const* mode = "files") const
    {
        return server->url(mode, name);
    }
};

} // namespace quorven::verapdf::testsite

// Skips the test when the local site cannot be used: a build without test
// hooks (for release), or no javac, jar, openssl or python3.
#define QUORVEN_SKIP_WITHOUT_LOCAL_SITE()                                                                              \
    do {                                                                                                               \
        if (!::quorven::verapdf::testsite::hooks_built()) {                                                            \
            GTEST_SKIP() << "this build has no test hooks: the client cannot be pointed at a local server";            \
        }                                                                                                              \
        if (!::quorven::testkit::install_tools_found()) {                                                              \
            GTEST_SKIP() << "javac, jar, openssl or python3 is missing";                                               \
        }                                                                                                              \
    } while (false)
