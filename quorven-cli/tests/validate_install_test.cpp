// `validate --install` as the built program: from the local HTTPS site with
// the stand-in installer (the pins and the certificate to trust handed over
// through the variables that only builds with test hooks read), without a
// network, and the veraPDF that the set-up puts into the data directory
// found with no flag at all.

#include "cli_run.h"

#include <quorven/verapdf/download.h>
#include <quorven/verapdf/installer.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/install_fixtures.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>
#include <quorven/testing/verapdf.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace quorven::cli {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnvironment;
using testkit::ScratchDir;

ScopedEnvironment no_proxy_settings()
{
    return ScopedEnvironment({{"ALL_PROXY", std::nullopt}, {"all_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
        {"https_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}, {"http_proxy", std::nullopt},
        {"NO_PROXY", std::nullopt}, {"no_proxy", std::nullopt}});
}

TEST(ValidateInstall, FromTheLocalSiteThenWithoutIt)
{
#ifndef QUORVEN_TEST_HOOKS
    GTEST_SKIP() << "this build has no test hooks: the program cannot be pointed at a local server";
#endif
    if (!testkit::install_tools_found()) {
        GTEST_SKIP() << "javac, jar, openssl or python3 is missing";
    }
    ScratchDir const folder;
    auto const site = folder.file("site");
    fs::create_directories(site);
    auto const certificate = testkit::make_test_certificate(folder.path());
    ASSERT_TRUE(certificate);
    auto server = testkit::LocalServer::https(site, *certificate, folder.file("requests.log"));
    ASSERT_TRUE(server);
    auto const installer = testkit::build_fake_installer(folder.file("installer"));
    ASSERT_TRUE(installer);

    auto const& pinned = verapdf::install::pinned_release();
    std::ofstream pins(folder.file("pins.tsv"));
    auto const publish = [&](char const* kind, std::string const& name, std::string const& bytes) {
        ASSERT_TRUE(testkit::write_file(site / name, bytes));
        pins << kind << '\t' << name << '\t' << server->url("files", name) << '\t'
             << verapdf::install::sha256_hex(bytes) << '\t' << bytes.size() << '\n';
    };
    publish("archive", pinned.archive.name,
        testkit::build_zip({.entries = {{.name = pinned.installer_entry, .data = testkit::read_text(*installer)}}}));
    for (auto const& profile : pinned.profiles) {
        publish("profile", profile.name, "<profile/>\n");
    }
    pins << "entry\t" << pinned.installer_entry << '\n';
    pins.close();

    auto const pdf = folder.file("one page.pdf");
    ASSERT_TRUE(testkit::write_file(pdf, testkit::PdfBuilder::minimal().build()));
    auto const data = folder.file("data");
    auto const nowhere = folder.file("nowhere").native();
    auto const proxies = no_proxy_settings();
    ScopedEnvironment const env({{"QUORVEN_DATA_DIR", data.native()}, {"PATH", nowhere + ":/usr/bin:/bin"},
        {"QUORVEN_TEST_CA_BUNDLE", certificate->certificate.native()},
        {"QUORVEN_TEST_RELEASE", folder.file("pins.tsv").native()}});

    auto const installed = clitest::run_validate({pdf.native(), "--install"});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    auto const json = nlohmann::json::parse(installed.out);
    EXPECT_EQ(json["verapdf_version"], "1.30.3");
    EXPECT_EQ(json["compliant"], true);
    auto const target = data / "verapdf/1.30.3";
    EXPECT_TRUE(fs::is_regular_file(target / "bin/cli-1.30.3.jar"));
    EXPECT_TRUE(fs::is_regular_file(target / "verapdf"));
    EXPECT_EQ(testkit::read_text(target / "profiles/WCAG-2-2-Machine.xml"), "<profile/>\n");
    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(data / "verapdf")) {
        left.push_back(entry.path().filename().native());
    }
    EXPECT_EQ(left, std::vector<std::string> {"1.30.3"});

    // Without the site, the installed veraPDF is found in the data
    // directory with no flag.
    server.reset();
    auto const again = clitest::run_validate({pdf.native()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["verapdf_version"], "1.30.3");
}

TEST(ValidateInstall, WithoutANetworkNothingIsLeftBehind)
{
    ScratchDir const folder;
    auto const pdf = folder.file("one page.pdf");
    ASSERT_TRUE(testkit::write_file(pdf, testkit::PdfBuilder::minimal().build()));
    auto const java_home = folder.file("jdk");
    ASSERT_FALSE(testkit::write_java_stub(java_home, "17.0.15").empty());
    auto const data = folder.file("data");
    auto const proxies = no_proxy_settings();
    // A proxy on a port where nothing listens stands for a machine without
    // a network, and keeps the test off the internet.
    ScopedEnvironment const env({{"QUORVEN_DATA_DIR", data.native()}, {"JAVA_HOME", java_home.native()},
        {"PATH", folder.file("nowhere").native()}, {"HTTPS_PROXY", "http://127.0.0.1:1"},
        {"QUORVEN_TEST_RELEASE", std::nullopt}});
    auto const result = clitest::run_validate({pdf.native(), "--install"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("error: downloading "
                                       "https://software.verapdf.org/releases/1.30/"
                                       "verapdf-greenfield-1.30.3-installer.zip failed: "))
        << result.err;
    EXPECT_FALSE(fs::exists(data));
}

// What a new user gets after `make run`: the veraPDF that the set-up put
// into the data directory, found with no flag and no variable.
TEST(ValidateInstall, OutOfTheBox)
{
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const pdf = (*testkit::corpus_dir() / "tagged/verapdf_ua1__7.1-t03-fail-a.pdf").native();
    ScopedEnvironment const env({{"JAVA_OPTS", testkit::quick_java_options}});
    auto const result = clitest::run_validate({pdf});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["compliant"], false);
    EXPECT_FALSE(json["findings"].empty());
}

} // namespace
} // namespace quorven::cli
