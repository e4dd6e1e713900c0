#pragma once

// Finding what veraPDF needs to run: the per-user data directory with its
// folder of installed veraPDF releases, a Java runtime of version 11 or
// newer, and a veraPDF installation that answers its version probe. Every
// call looks at the environment and the file system afresh; only the
// version probe's answers are kept (see detect_installation).

#include <quorven/verapdf/process.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::verapdf {

// The Java runtime chosen to run veraPDF.
struct JavaRuntime {
    // The candidate that passed the probe, or the java of the home folder the
    // runtime reported when that file exists.
    std::filesystem::path path;
    // The runtime's java.version property as reported, e.g. "17.0.15".
    std::string version;
    // Always 11 or more.
    std::uint32_t major = 0;
    friend bool operator==(JavaRuntime const&, JavaRuntime const&) = default;
};

// A veraPDF that passed the version probe.
struct Installation {
    std::filesystem::path java;
    // The program to start when there is no CLI jar.
    std::filesystem::path launcher;
    // As "--version" states it, e.g. "1.28.2".
    std::string version;
    std::optional<std::filesystem::path> jar;
    std::optional<std::filesystem::path> profiles;
    friend bool operator==(Installation const&, Installation const&) = default;
};

namespace locate {
// No Java 11 or newer, so no veraPDF candidate was looked at.
struct JavaMissing {
    friend bool operator==(JavaMissing, JavaMissing) = default;
};
// Java was found but no candidate passed.
struct NotFound {
    friend bool operator==(NotFound, NotFound) = default;
};
} // namespace locate

using LocateOutcome = std::variant<Installation, locate::JavaMissing, locate::NotFound>;

// The process that starts veraPDF for the installation, without veraPDF's
// own arguments: Java with the CLI jar when there is one, otherwise the
// launcher with JAVACMD set to the installation's Java.
[[nodiscard]] process::Command java_command(Installation const& installation);

namespace install {

// The folder of installed veraPDF releases: the data directory (see
// data_dir.h) joined with "verapdf"; nothing when there is no data
// directory.
[[nodiscard]] std::optional<std::filesystem::path> install_dir();

// The first runtime of version 11 or newer among JAVA_HOME's bin/java, java
// on PATH and the home that /usr/libexec/java_home reports, probed in that
// order with "-XshowSettings:properties -version". Runtimes that cannot be
// started, hang, fail the probe or are too old are skipped silently.
[[nodiscard]] std::optional<JavaRuntime> find_java();

// The value of `name` in a Java property listing ("key = value" lines,
// first match wins), trimmed.
[[nodiscard]] std::optional<std::string> java_property(std::string_view listing, std::string_view name);

// The major version of a java.version text: the first field before ".",
// "_", "-" or "+", or the second when the first is 1 (the old 1.x
// numbering). Nothing when the field is not a 32-bit decimal.
[[nodiscard]] std::optional<std::uint32_t> java_major_version(std::string_view version);

// Searches, in order: the configured path (a launcher, a CLI jar or an
// installation folder), the first executable "verapdf" along PATH, and the
// version folders of install_dir(), newest first. Empty and relative PATH
// entries are skipped: a PATH that names the current folder must not make
// us run whatever "verapdf" happens to sit there.
[[nodiscard]] LocateOutcome locate_installation(std::optional<std::filesystem::path> const& configured);

// The search of locate_installation once Java has been found.
[[nodiscard]] std::optional<Installation> find_installation(
    JavaRuntime const& java, std::optional<std::filesystem::path> const& configured);

// The first "verapdf" along PATH that is a regular file with an execute
// bit, absolute entries only; later entries are not looked at.
[[nodiscard]] std::optional<std::filesystem::path> verapdf_on_path();

// Whether a version probe's answer may come from the answers kept before.
enum class Probe : std::uint8_t {
    // The probe starts veraPDF, which takes seconds: its answer is kept in
    // the data directory ("verapdf-versions.tsv") and taken from there
    // while the Java and the jar or launcher it ran are the same files,
    // unchanged (device, inode, size, modification time).
    Kept,
    // veraPDF is started, and nothing is kept: for an install that is being
    // verified.
    Fresh,
};

// The installation at `candidate` (folder, jar or launcher), run with
// `java`, when its version probe answers with a "veraPDF <version>" line.
[[nodiscard]] std::optional<Installation> detect_installation(
    std::filesystem::path const& java, std::filesystem::path const& candidate, Probe probe = Probe::Kept);

// The same, saying why a candidate is refused: "it does not exist", "it has
// neither a `verapdf` launcher nor a cli-<version>.jar in ...", "its version
// probe failed (exit status 1): <first line of its output>", ...
[[nodiscard]] std::expected<Installation, std::string> examine_installation(
    std::filesystem::path const& java, std::filesystem::path const& candidate, Probe probe = Probe::Kept);

// The newest "cli-<version>.jar" in the folder's bin folder, versions
// compared number by number (so cli-1.30.3.jar is newer than cli-1.9.0.jar).
[[nodiscard]] std::optional<std::filesystem::path> find_cli_jar(std::filesystem::path const& folder);

// The sub-folders of the folder whose names are dotted decimal versions,
// newest first; empty when the folder cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> versioned_installs(std::filesystem::path const& folder);

} // namespace install
} // namespace quorven::verapdf
