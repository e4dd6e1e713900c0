#include <quorven/verapdf/install.h>

#include <quorven/verapdf/data_dir.h>

#include "stubs.h"

#include <quorven/testing/scratch_dir.h>
#include <quorven/testing/verapdf.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorven::verapdf::install {
namespace {

namespace fs = std::filesystem;
using stubs::Environment;

TEST(InstallDir, FromTheEnvironment)
{
    struct Case {
        char const* what;
        data_dir::Environment environment;
        std::optional<fs::path> expected;
    };
#ifdef __APPLE__
    std::string const home_data = "/home/u/Library/Application Support/quorven/verapdf";
    std::string const xdg_data = home_data;
#else
    std::string const home_data = "/home/u/.local/share/quorven/verapdf";
    std::string const xdg_data = "/x/quorven/verapdf";
#endif
    Case const cases[] = {
        {"data dir wins over the others", {"/srv/data", "/x", "/home/u"}, "/srv/data/verapdf"},
        {"XDG_DATA_HOME before HOME", {std::nullopt, "/x", "/home/u"}, xdg_data},
        {"HOME", {std::nullopt, std::nullopt, "/home/u"}, home_data},
        // An empty or relative data directory would put installs under the
        // current folder: empty counts as unset, relative is refused.
        {"empty data dir counts as unset", {"", "", "/home/u"}, home_data},
        {"relative data dir", {"data", "/x", "/home/u"}, std::nullopt},
        {"a relative XDG_DATA_HOME is ignored", {std::nullopt, "x", "/home/u"}, home_data},
        {"relative HOME", {std::nullopt, std::nullopt, "home"}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Environment const env({{"QUORVEN_DATA_DIR", c.environment.quorven_data_dir},
            {"XDG_DATA_HOME", c.environment.xdg_data_home}, {"HOME", c.environment.home}});
        EXPECT_EQ(install_dir(), c.expected);
        auto const resolved = data_dir::resolve(c.environment);
        EXPECT_EQ(resolved ? std::optional(*resolved / "verapdf") : std::nullopt, c.expected);
    }
}

TEST(InstallDir, SaysWhyThereIsNone)
{
    using Reason = data_dir::Missing::Reason;
    struct Case {
        data_dir::Environment environment;
        data_dir::Missing missing;
        char const* text;
    };
    Case const cases[] = {
        {{}, {}, "no data directory; set QUORVEN_DATA_DIR"},
        {{"rel/data", std::nullopt, "/home/u"}, {Reason::RelativeDataDir, "rel/data"},
            "no data directory; QUORVEN_DATA_DIR must be an absolute path, not `rel/data`"},
        {{std::nullopt, std::nullopt, "home"}, {Reason::RelativeHome, "home"},
            "no data directory; HOME must be an absolute path, not `home`; set QUORVEN_DATA_DIR"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const resolved = data_dir::resolve(c.environment);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error(), c.missing);
        EXPECT_EQ(data_dir::missing_text(resolved.error()), c.text);
    }
}

TEST(JavaDiscovery, MajorVersions)
{
    struct Case {
        char const* version;
        std::optional<std::uint32_t> major;
    };
    Case const cases[] = {
        {"11", 11},
        {"11.0.22", 11},
        {"17.0.2", 17},
        {"21-ea", 21},
        {"22+36", 22},
        {"1.8.0_292", 8},
        {"10.0.2", 10},
        {"1", std::nullopt},
        {"1.", std::nullopt},
        {"+17", std::nullopt},
        {"", std::nullopt},
        {"x17", std::nullopt},
        {"4294967296", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(java_major_version(c.version), c.major);
    }
}

TEST(JavaDiscovery, PropertyListing)
{
    constexpr std::string_view listing = "Property settings:\r\n"
                                         "    java.home = /usr/lib/jvm/java-17\r\n"
                                         "java.version=17.0.15\n"
                                         "    java.version = 99\n"
                                         "    line.separator = \\n \n"
                                         "no equals sign here\n";
    EXPECT_EQ(java_property(listing, "java.home"), "/usr/lib/jvm/java-17");
    // The first line wins, spaces or not.
    EXPECT_EQ(java_property(listing, "java.version"), "17.0.15");
    EXPECT_EQ(java_property(listing, "line.separator"), "\\n");
    EXPECT_EQ(java_property(listing, "JAVA.VERSION"), std::nullopt);
    EXPECT_EQ(java_property(listing, "no equals sign here"), std::nullopt);
}

TEST(JavaDiscovery, FindsTheJavaOfThisMachine)
{
    Environment const env({{"JAVA_HOME", std::nullopt}});
    auto const java = find_java();
    if (!java) {
        GTEST_SKIP() << "no Java 11 or newer on this machine";
    }
    EXPECT_GE(java->major, 11U);
    EXPECT_EQ(java_major_version(java->version), java->major);
    // The bare "java" of PATH becomes the absolute java of its home.
    EXPECT_TRUE(java->path.is_absolute()) << java->path;
    EXPECT_TRUE(fs::is_regular_file(java->path));
}

TEST(JavaDiscovery, JavaHomeCandidates)
{
    testkit::ScratchDir const folder;
    struct Case {
        char const* what;
        std::string version;
        int status;
        fs::path reported_home;
        // Whether the stub is the runtime found, and under which path.
        bool chosen;
        fs::path path;
    };
    auto const home = folder.file("jdk");
    Case const cases[] = {
        {"Java 17", "17.0.2", 0, {}, true, home / "bin" / "java"},
        // Old runtimes are skipped; the search goes on along PATH.
        {"Java 8", "1.8.0_292", 0, {}, false, {}},
        {"Java 10", "10.0.2", 0, {}, false, {}},
        {"a probe that fails", "17.0.2", 1, {}, false, {}},
        // A reported home without bin/java keeps the candidate's path.
        {"home without java", "21", 0, folder.file("elsewhere"), true, home / "bin" / "java"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        stubs::java(home, c.version, c.status, c.reported_home);
        {
            // Only the stub: nothing on PATH answers.
            Environment const env({{"JAVA_HOME", home.native()}, {"PATH", folder.file("empty").native()}});
            auto const java = find_java();
            if (c.chosen) {
                ASSERT_TRUE(java);
                EXPECT_EQ(java->path, c.path);
                EXPECT_EQ(java->version, c.version);
            } else {
                EXPECT_FALSE(java);
            }
        }
        if (!c.chosen) {
            // With the machine's PATH the real runtime, if any, is found
            // instead.
            Environment const env({{"JAVA_HOME", home.native()}});
            if (auto const java = find_java()) {
                EXPECT_NE(java->path, home / "bin" / "java");
            }
        }
    }
}

TEST(JavaDiscovery, EmptyJavaHomeIsSkipped)
{
    testkit::ScratchDir const folder;
    stubs::java(folder.path(), "17");
    Environment const env({{"JAVA_HOME", ""}, {"PATH", (folder.path() / "bin").native()}});
    auto const java = find_java();
    ASSERT_TRUE(java);
    EXPECT_EQ(java->path, folder.path() / "bin" / "java");
}

TEST(VersionedInstalls, NewestFirstAndOnlyVersionFolders)
{
    testkit::ScratchDir const folder;
    for (auto const* name : {"1.9.9", "1.30", "latest", ".staging-12-34", "1.30.3", "+2.x", "1..2"}) {
        fs::create_directories(folder.file(name));
    }
    ASSERT_TRUE(testkit::write_file(folder.file("3.0"), "a file, not a folder"));
    fs::create_directory_symlink(folder.file("1.9.9"), folder.file("1.10"));
    auto const found = versioned_installs(folder.path());
    std::vector<fs::path> const expected {
        folder.file("1.30.3"), folder.file("1.30"), folder.file("1.10"), folder.file("1.9.9")};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(versioned_installs(folder.file("missing")).empty());
}

TEST(CliJar, NewestByVersion)
{
    struct Case {
        char const* what;
        std::vector<std::string> names;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        {"numeric order, not byte order", {"cli-1.30.3.jar", "cli-1.9.0.jar"}, "cli-1.30.3.jar"},
        {"a longer version is newer", {"cli-1.30.jar", "cli-1.30.1.jar"}, "cli-1.30.1.jar"},
        {"an unversioned name ranks below", {"cli-nightly.jar", "cli-0.1.jar"}, "cli-0.1.jar"},
        {"only unversioned names", {"cli-b.jar", "cli-a.jar"}, "cli-b.jar"},
        {"not a cli jar", {"greenfield-apps-1.28.2.jar", "cli-1.0.zip", "cli-.jarx", ".jar"}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::ScratchDir const folder;
        fs::create_directories(folder.file("bin"));
        for (auto const& name : c.names) {
            ASSERT_TRUE(testkit::write_file(folder.path() / "bin" / name, ""));
        }
        auto const expected = c.expected ? std::optional(folder.path() / "bin" / *c.expected) : std::nullopt;
        EXPECT_EQ(find_cli_jar(folder.path()), expected);
    }
}

// An installation folder with a CLI jar and a profiles folder, run by a
// stub Java that prints "veraPDF 1.30.3".
struct JarInstallation {
    testkit::ScratchDir folder;
    fs::path java = stubs::java(folder.file("jdk"), "17");
    fs::path home = folder.file("verapdf");
    fs::path jar = home / "bin" / "cli-1.30.3.jar";

    JarInstallation()
    {
        fs::create_directories(home / "bin");
        fs::create_directories(home / "profiles");
        EXPECT_TRUE(testkit::write_file(jar, ""));
        EXPECT_TRUE(testkit::write_file(home / "bin" / "cli-1.9.0.jar", ""));
    }
};

TEST(DetectInstallation, FolderOrJarWithACliJar)
{
    JarInstallation const setup;
    auto const args_file = setup.folder.file("args");
    Environment const env({{"QUORVEN_STUB_ARGS", args_file.native()}});
    for (auto const& candidate : {setup.home, setup.jar}) {
        SCOPED_TRACE(candidate);
        auto const found = detect_installation(setup.java, candidate);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->java, setup.java);
        EXPECT_EQ(found->version, "1.30.3");
        EXPECT_EQ(found->jar, setup.jar);
        EXPECT_EQ(found->profiles, setup.home / "profiles");
        EXPECT_EQ(found->launcher, candidate == setup.jar ? setup.jar : setup.home / "verapdf");
        EXPECT_EQ(testkit::read_text(args_file),
            "-XX:+IgnoreUnrecognizedVMOptions\n-Dfile.encoding=UTF8\n"
            "--add-exports=java.base/sun.security.pkcs=ALL-UNNAMED\n-jar\n"
                + setup.jar.native() + "\n--version\n");
    }
}

TEST(DetectInstallation, LauncherWithoutCliJar)
{
    testkit::ScratchDir const folder;
    auto const java = folder.file("java");
    struct Case {
        char const* what;
        std::string body;
        std::optional<std::string> version;
    };
    Case const cases[] = {
        // The launcher is handed the Java to use through JAVACMD.
        {"version line", "[ \"$JAVACMD\" = '" + java.native() + "' ] || exit 9\necho 'veraPDF 1.2.3'", "1.2.3"},
        {"indented line with more words", "echo banner; echo '   veraPDF  1.2.3 built today  '", "1.2.3 built today"},
        {"no number after the name", "echo 'veraPDF version 1.2.3'", std::nullopt},
        {"lower case", "echo 'verapdf 1.2.3'", std::nullopt},
        {"failing probe", "echo 'veraPDF 1.2.3'; exit 1", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const launcher = stubs::script(folder.file("tool/verapdf"), c.body);
        auto const found = detect_installation(java, launcher);
        if (!c.version) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->version, *c.version);
        EXPECT_EQ(found->launcher, launcher);
        EXPECT_EQ(found->jar, std::nullopt);
        EXPECT_EQ(found->profiles, std::nullopt);
    }
    EXPECT_FALSE(detect_installation(java, folder.file("missing")));
    // A folder without a jar and without a launcher.
    fs::create_directories(folder.file("empty"));
    EXPECT_FALSE(detect_installation(java, folder.file("empty")));
}

// The probe starts veraPDF once for the same files: its answer is kept in
// the data directory until the launcher (or the Java) changes, and without
// a data directory every call probes.
TEST(DetectInstallation, ProbesOnceWhileItsFilesStayTheSame)
{
    testkit::ScratchDir const folder;
    auto const java = stubs::java(folder.file("jdk"), "17");
    auto const runs = folder.file("runs");
    auto const launcher_running = [&](std::string const& version) {
        return stubs::script(
            folder.file("tool/verapdf"), "echo run >> '" + runs.native() + "'\necho 'veraPDF " + version + "'");
    };
    auto const probes = [&] { return std::ranges::count(testkit::read_text(runs), '\n'); };
    auto launcher = launcher_running("1.2.3");
    {
        Environment const env({{"QUORVEN_DATA_DIR", folder.file("data").native()}});
        for (int call = 0; call < 3; ++call) {
            auto const found = detect_installation(java, launcher);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->version, "1.2.3");
        }
        EXPECT_EQ(probes(), 1);
        EXPECT_TRUE(fs::exists(folder.file("data/verapdf-versions.tsv")));
        EXPECT_TRUE(detect_installation(java, launcher, Probe::Fresh));
        EXPECT_EQ(probes(), 2);
        // A launcher written anew is probed anew.
        launcher = launcher_running("1.2.45");
        auto const found = detect_installation(java, launcher);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->version, "1.2.45");
        EXPECT_EQ(probes(), 3);
    }
    Environment const env(
        {{"QUORVEN_DATA_DIR", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    EXPECT_TRUE(detect_installation(java, launcher));
    EXPECT_TRUE(detect_installation(java, launcher));
    EXPECT_EQ(probes(), 5);
}

TEST(LocateInstallation, CandidatesInOrder)
{
    testkit::ScratchDir const folder;
    auto const java_home = folder.file("jdk");
    stubs::java(java_home, "17");
    auto const launcher = [&](std::string const& where, std::string const& version) {
        return stubs::script(folder.path() / where / "verapdf", "echo 'veraPDF " + version + "'");
    };
    launcher("configured", "1.0.1");
    launcher("path-second", "1.0.2");
    launcher("data/verapdf/1.9.0", "1.9.0");
    launcher("data/verapdf/1.10.0", "1.10.0");
    // A "verapdf" without an execute bit, and one that is a folder, are
    // passed over on PATH.
    ASSERT_TRUE(testkit::write_file(folder.file("path-first/verapdf"), "#!/bin/sh\necho 'veraPDF 0.0.1'\n"));
    fs::create_directories(folder.file("path-folder/verapdf"));
    std::string const path = folder.file("path-first").native() + ":" + folder.file("path-folder").native()
        + "::relative:" + folder.file("path-second").native();

    Environment const env(
        {{"JAVA_HOME", java_home.native()}, {"PATH", path}, {"QUORVEN_DATA_DIR", folder.file("data").native()}});
    auto const version_of = [](LocateOutcome const& outcome) {
        auto const* found = std::get_if<Installation>(&outcome);
        return found != nullptr ? found->version : std::string("none");
    };
    EXPECT_EQ(version_of(locate_installation(folder.file("configured"))), "1.0.1");
    // A configured path that does not work is skipped.
    EXPECT_EQ(version_of(locate_installation(folder.file("missing"))), "1.0.2");
    fs::remove_all(folder.file("path-second"));
    EXPECT_EQ(version_of(locate_installation(std::nullopt)), "1.10.0");
    fs::remove_all(folder.file("data/verapdf/1.10.0"));
    EXPECT_EQ(version_of(locate_installation(std::nullopt)), "1.9.0");
    fs::remove_all(folder.file("data"));
    EXPECT_TRUE(std::holds_alternative<locate::NotFound>(locate_installation(std::nullopt)));
}

TEST(LocateInstallation, NoJavaMeansNoCandidateIsTried)
{
    testkit::ScratchDir const folder;
    auto const marker = folder.file("probed");
    auto const launcher
        = stubs::script(folder.file("verapdf/verapdf"), ": > '" + marker.native() + "'\necho 'veraPDF 1.0'");
    Environment const env({{"JAVA_HOME", std::nullopt}, {"PATH", folder.file("verapdf").native()}});
    EXPECT_TRUE(std::holds_alternative<locate::JavaMissing>(locate_installation(launcher)));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(LocateInstallation, RealVeraPdfEveryWay)
{
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    auto const home = *testkit::verapdf_dir();
    Environment const java_options({{"JAVA_OPTS", testkit::quick_java_options}});
    auto const java = find_java();
    ASSERT_TRUE(java) << "veraPDF is set up but no Java was found";
    auto const found = detect_installation(java->path, home);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->version.starts_with("1.28.2")) << found->version;
    EXPECT_EQ(found->launcher, fs::canonical(home) / "verapdf");
    EXPECT_EQ(found->profiles, fs::canonical(home) / "profiles");
    // Found on PATH, without a configured path and without a data folder.
    Environment const env({{"PATH", home.native() + ":" + std::getenv("PATH")}, {"QUORVEN_DATA_DIR", std::nullopt},
        {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    auto const located = locate_installation(std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Installation>(located));
    EXPECT_EQ(std::get<Installation>(located).launcher, found->launcher);
}

} // namespace
} // namespace quorven::verapdf::install
