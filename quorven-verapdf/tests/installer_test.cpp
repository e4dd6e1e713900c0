#include <quorven/verapdf/installer.h>

#include "local_site.h"

#include <quorven/verapdf/validate.h>

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace quorven::verapdf::install {
namespace {

namespace fs = std::filesystem;

// Everything under a folder: relative paths, with the bytes of each file;
// nothing when the folder does not exist.
std::optional<std::map<std::string, std::string>> snapshot(fs::path const& folder)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) {
        return std::nullopt;
    }
    std::map<std::string, std::string> entries;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        auto const name = fs::relative(entry.path(), folder).native();
        entries[name] = entry.is_regular_file() ? testkit::read_text(entry.path()) : std::string("<folder>");
    }
    return entries;
}

TEST(AutoInstallXml, FifteenLinesWithTheEscapedPath)
{
    struct Case {
        char const* path;
        char const* written;
    };
    Case const cases[] = {
        {"/data/verapdf/.staging-1-2/root", "/data/verapdf/.staging-1-2/root"},
        {"/a & b/it's <here> \"now\"", "/a &amp; b/it's &lt;here&gt; &quot;now&quot;"},
        {"/bad\xff/root", "/bad\xEF\xBF\xBD/root"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto const xml = auto_install_xml(c.path);
        std::vector<std::string> lines;
        std::istringstream in(xml);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 15U);
        EXPECT_TRUE(xml.ends_with("</AutomatedInstallation>\n"));
        EXPECT_EQ(lines[4], std::string("        <installpath>") + c.written + "</installpath>");
        EXPECT_EQ(xml.size(), 894 + std::string_view(c.written).size());
    }
}

TEST(InstallRelease, NothingToInstallInto)
{
    testkit::ScratchDir const folder;
    auto const nowhere = folder.file("nowhere");
    struct Case {
        char const* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::string text;
    };
    std::vector<Case> const cases = {
        {"no data directory",
            {{"QUORVEN_DATA_DIR", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}},
            "there is no per-user data directory to install into"},
        {"a relative data directory", {{"QUORVEN_DATA_DIR", "data"}},
            "there is no per-user data directory to install into: QUORVEN_DATA_DIR must be an absolute path, not "
            "`data`"},
        {"no Java", {{"QUORVEN_DATA_DIR", folder.file("data").native()}, {"JAVA_HOME", ""}, {"PATH", nowhere.native()}},
            "no Java 11+ runtime found"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<stubs::Environment>> envs;
        for (auto const& [name, value] : c.env) {
            envs.push_back(std::make_unique<stubs::Environment>(
                std::initializer_list<std::pair<std::string, std::optional<std::string>>> {{name, value}}));
        }
        auto const installed = install_release(pinned_release(), {});
        ASSERT_FALSE(installed);
        EXPECT_EQ(install_failure_text(installed.error()), c.text);
        EXPECT_FALSE(fs::exists(folder.file("data")));
    }
}

// The whole install against the local site, with the stand-in installer:
// one success, one replacement of an earlier install, and every failure,
// each leaving the veraPDF folder as it was and no staging folder.
TEST(InstallRelease, AgainstTheLocalSite)
{
    QUORVEN_SKIP_WITHOUT_LOCAL_SITE();
    testsite::LocalSite site;
    ASSERT_TRUE(site.start());
    auto const installer = testkit::build_fake_installer(site.folder.file("installer"));
    ASSERT_TRUE(installer) << "javac or jar failed";
    auto const installer_jar = testkit::read_text(*installer);
    std::string const entry = pinned_release().installer_entry;
    std::string const readme = "veraPDF greenfield 1.30.3";
    auto const put_zip = [&](std::string const& name, testkit::ZipEntry installer_entry) {
        auto const bytes = testkit::build_zip(
            {.entries = {{.name = "verapdf-greenfield-1.30.3/README", .data = readme}, std::move(installer_entry)}});
        site.put(name, bytes);
        return PinnedFile {name, site.url(name), sha256_hex(bytes), bytes.size()};
    };
    Release release {.version = "1.30.3",
        .archive = put_zip("verapdf-greenfield-1.30.3-installer.zip", {.name = entry, .data = installer_jar}),
        .profiles = {},
        .installer_entry = entry};
    // Each profile shorter than the one before, so that the progress count
    // is seen to start again for each file.
    std::size_t padding = 40;
    for (auto const& pinned : pinned_release().profiles) {
        auto const bytes = "<profile name=\"" + pinned.name + "\"/>\n" + std::string(padding, ' ');
        padding -= 10;
        site.put(pinned.name, bytes);
        release.profiles.push_back({pinned.name, site.url(pinned.name), sha256_hex(bytes), bytes.size()});
    }

    // An install path with an ampersand and an apostrophe in it, which the
    // stand-in installer reads back from the escaped automated-installation
    // file.
    auto const base = site.folder.file("data & it's");
    enum class Before : std::uint8_t { Nothing, EarlierInstall };
    struct Case {
        char const* what;
        Release release;
        Before before = Before::Nothing;
        std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
        // Empty for a success; the start and the end of the failure text.
        std::string text = {};
        std::string text_end = {};
    };
    auto const with = [&](auto change) {
        Release changed = release;
        change(changed);
        return changed;
    };
    auto const staging_note = std::string("/root/bin/cli-1.30.3.jar): fake installer: installed nothing");
    std::vector<Case> const cases = {
        {.what = "a fresh install", .release = release},
        {.what = "an earlier install is replaced", .release = release, .before = Before::EarlierInstall},
        {.what = "an archive one byte over its pin",
            .release = with([](Release& r) { r.archive.size -= 1; }),
            .text = "download of " + release.archive.url + " exceeded the pinned size of "
                + std::to_string(release.archive.size - 1) + " bytes"},
        {.what = "a profile that is not the pinned one",
            .release = with([](Release& r) { r.profiles[1].sha256 = std::string(64, '0'); }),
            .before = Before::EarlierInstall,
            .text = "SHA-256 mismatch for ISO-32000-1-Tagged.xml: expected " + std::string(64, '0') + ", got "
                + release.profiles[1].sha256},
        {.what = "an archive without the entry",
            .release = with([](Release& r) { r.installer_entry = "verapdf/other.jar"; }),
            .text = "installer archive is unusable: archive has no entry `verapdf/other.jar`"},
        {.what = "an encrypted entry",
            .release = with([&](Release& r) {
                r.archive = put_zip("encrypted.zip", {.name = entry, .data = installer_jar, .flags = 1});
            }),
            .text = "installer archive is unusable: invalid archive: encrypted entries are not supported"},
        {.what = "a CRC mismatch",
            .release = with(
                [&](Release& r) { r.archive = put_zip("crc.zip", {.name = entry, .data = installer_jar, .crc = 1}); }),
            .text = "installer archive is unusable: entry `" + entry + "` failed its CRC-32 check"},
        {.what = "an installer that fails",
            .release = release,
            .env = {{"QUORVEN_FAKE_INSTALLER", "fail"}},
            .text = "the veraPDF installer failed (exit status: 3): fake installer: failing as asked"},
        {.what = "an installer that exits 0 without the jar",
            .release = release,
            .env = {{"QUORVEN_FAKE_INSTALLER", "nojar"}},
            .text = "the veraPDF installer failed (missing " + base.native(),
            .text_end = staging_note},
        {.what = "an installer killed by SIGKILL",
            .release = release,
            .before = Before::EarlierInstall,
            .env = {{"QUORVEN_FAKE_INSTALLER", "kill"}},
            .text = "the veraPDF installer failed (signal: 9 (SIGKILL)): "},
        {.what = "a failed verification puts the earlier install back",
            .release = release,
            .before = Before::EarlierInstall,
            .env = {{"QUORVEN_FAKE_VERAPDF_VERSION", "1.30.2"}},
            .text = "the installed veraPDF failed verification: `"},
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const data = base / std::to_string(index++);
        auto const folder = data / "verapdf";
        auto const target = folder / "1.30.3";
        if (c.before == Before::EarlierInstall) {
            ASSERT_TRUE(testkit::write_file(target / "earlier.txt", "an earlier install"));
        }
        auto const before = snapshot(data);
        std::vector<std::unique_ptr<stubs::Environment>> envs;
        envs.push_back(std::make_unique<stubs::Environment>(
            std::initializer_list<std::pair<std::string, std::optional<std::string>>> {
                {"QUORVEN_DATA_DIR", data.native()}}));
        for (auto const& [name, value] : c.env) {
            envs.push_back(std::make_unique<stubs::Environment>(
                std::initializer_list<std::pair<std::string, std::optional<std::string>>> {{name, value}}));
        }
        std::vector<std::uint64_t> received;
        auto const installed = install_release(
            c.release, [&](std::uint64_t count, std::optional<std::uint64_t>) { received.push_back(count); });
        if (c.text.empty()) {
            ASSERT_TRUE(installed) << install_failure_text(installed.error());
            EXPECT_EQ(installed->version, "1.30.3");
            EXPECT_EQ(installed->jar, target / "bin/cli-1.30.3.jar");
            EXPECT_EQ(installed->launcher, target / "verapdf");
            EXPECT_EQ(installed->profiles, target / "profiles");
            for (auto const& profile : c.release.profiles) {
                EXPECT_EQ(sha256_hex(testkit::read_text(target / "profiles" / profile.name)), profile.sha256);
            }
            EXPECT_FALSE(fs::exists(target / "earlier.txt"));
            // Only the version folder is left in the veraPDF folder.
            auto const after = snapshot(folder);
            ASSERT_TRUE(after);
            for (auto const& [name, bytes] : *after) {
                EXPECT_TRUE(name.starts_with("1.30.3")) << name;
            }
            // The count starts again from 0 for each of the four files.
            int restarts = 0;
            for (std::size_t i = 1; i < received.size(); ++i) {
                restarts += received[i] < received[i - 1] ? 1 : 0;
            }
            EXPECT_EQ(restarts, 3);
            // A validation right after it uses the new installation.
            ASSERT_TRUE(testkit::write_file(data / "file.pdf", "%PDF-1.7\n"));
            auto const report
                = run_validation(*installed, data / "file.pdf", ValidationProfile {}, std::chrono::seconds(60));
            ASSERT_TRUE(report) << validate_error_text(report.error());
            EXPECT_EQ(report->verapdf_version, "1.30.3");
            EXPECT_TRUE(report->compliant);
            continue;
        }
        ASSERT_FALSE(installed);
        auto const text = install_failure_text(installed.error());
        EXPECT_TRUE(text.starts_with(c.text)) << text;
        EXPECT_TRUE(text.ends_with(c.text_end)) << text;
        EXPECT_EQ(snapshot(data), before);
    }
}

} // namespace
} // namespace quorven::verapdf::install
