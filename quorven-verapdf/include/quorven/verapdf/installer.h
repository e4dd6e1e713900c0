#pragma once

// Installing the one veraPDF release we know into the data directory's
// "verapdf" folder, without any interaction: the installer archive and the
// three profile files are downloaded against their pins, the installer jar
// is taken out of the archive, veraPDF's own installer runs headless with an
// automated-installation file, and the result is moved to its version
// folder and checked to run and report that version. All work happens in a
// staging folder beside the version folders, removed on every path.

#include <quorven/verapdf/data_dir.h>
#include <quorven/verapdf/download.h>
#include <quorven/verapdf/install.h>
#include <quorven/verapdf/install_error.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::verapdf::install {

// What a release is made of.
struct Release {
    // Also the name of its folder and the version it must report.
    std::string version;
    PinnedFile archive;
    // Downloaded into the installation's "profiles" folder under their
    // names, in this order.
    std::vector<PinnedFile> profiles;
    // The archive entry that holds the installer jar.
    std::string installer_entry;
};

// veraPDF 1.30.3 with its pinned archive and profile files.
[[nodiscard]] Release const& pinned_release();

// The release an install fetches: pinned_release(), except in builds with
// test hooks, where QUORVEN_TEST_RELEASE may name a file of other pins for
// the tests' local server (lines of tab-separated fields: "archive", name,
// url, sha256, size; "profile", name, url, sha256, size; "entry", name).
[[nodiscard]] Release configured_release();

// The installer's time limit.
inline constexpr std::chrono::seconds installer_limit {600};

// Why there is nothing to install into.
struct NoDataDirectory {
    data_dir::Missing missing;
};

using InstallFailure = std::variant<NoDataDirectory, InstallError>;

// Installs `release` into the data directory's veraPDF folder V as V/<version>
// and returns the new installation. V (and any missing parent) is created
// when absent and removed again, if still empty, when the install fails. An
// earlier V/<version> is moved aside and put back when the new one cannot
// be moved in or fails verification, so a failed install leaves V as it
// was; it is deleted only once the new one has passed. Blocks for the whole
// install; the progress callback runs on the calling thread.
[[nodiscard]] std::expected<Installation, InstallFailure> install_release(
    Release const& release, Progress const& progress);

// The same for configured_release().
[[nodiscard]] std::expected<Installation, InstallFailure> install_release(Progress const& progress);

// Runs the installer jar headless with the automated-installation file,
// in `work`, under the installer limit, and checks that it exited with 0
// and left bin/cli-<version>.jar under `install_path`.
[[nodiscard]] std::expected<void, InstallError> run_installer(std::filesystem::path const& java,
    std::filesystem::path const& jar, std::filesystem::path const& auto_install, std::filesystem::path const& work,
    std::string_view version, std::filesystem::path const& install_path);

// The automated-installation file for an install into `install_path`: 15
// lines, the path escaped for XML (& < > and double quotes; apostrophes
// stay).
[[nodiscard]] std::string auto_install_xml(std::filesystem::path const& install_path);

// The installation when it is present and reports exactly `version`.
[[nodiscard]] std::optional<Installation> require_version(
    std::optional<Installation> installation, std::string_view version);

// Deletes `folder` with everything in it and says it does not run or is not
// the version.
[[nodiscard]] InstallError verification_failed(std::filesystem::path const& folder, std::string_view version);

// The text of an install failure, the no-data-directory case included.
[[nodiscard]] std::string install_failure_text(InstallFailure const& failure);

} // namespace quorven::verapdf::install
