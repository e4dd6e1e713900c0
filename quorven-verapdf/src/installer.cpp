/*
 * Installs one pinned veraPDF release into a per-user data folder. The work happens in a staging
 * folder beside the final one: files are downloaded, the installer jar is taken out of the archive
 * and run by Java with a generated answer file, and the resulting tree is renamed into place and
 * probed. An earlier install waits inside staging until the probe passes, so it has to be put back
 * before staging is deleted. Failures travel as error values that carry the fields their message
 * needs, and the last two functions turn them into text.
 */
#include <quorven/verapdf/installer.h>

#include "text.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quorven::verapdf::install {
namespace fs = std::filesystem;

namespace {

// The time here is the same installer_limit that the timeout error reports. The caps bound what is
// kept, not what the installer may write: the rest is read and dropped, so a chatty installer does
// not block on a full pipe.
constexpr process::Limits installer_limits {.time = installer_limit, .stdout_cap = 262144, .stderr_cap = 262144};

// For messages only; the real path goes to the file system and to the child in its native bytes.
std::string shown(fs::path const& path)
{
    return text::utf8_lossy(path.native());
}

InstallError io_error(std::string action, std::error_code source)
{
    return InstallError {.kind = InstallErrorKind::Io, .action = std::move(action), .source = source};
}

InstallError creating(fs::path const& path, std::error_code source)
{
    return io_error(fmt::format("creating {}", shown(path)), source);
}

// Works in one pass over the input, so the ampersand of an entity just added is not escaped again:
// R&D becomes R&amp;D. The bytes of multi-byte UTF-8 characters match no case and pass through
// unchanged.
std::string escape_xml(std::string_view text)
{
    std::string out;
    for (char const c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// How a child ended, in the words the platform's tools use.
std::string status_text(process::ExitStatus const& status)
{
    if (status.code) {
        return fmt::format("exit status: {}", *status.code);
    }
    // sigabbrev_np gives the name without its SIG prefix, and null for a number it does not know.
    // A child killed by signal 9 thus reads "signal: 9 (SIGKILL)", and an unknown number stands
    // alone.
    char const* name = sigabbrev_np(status.signal);
    auto text = name != nullptr ? fmt::format("signal: {} (SIG{})", status.signal, name)
                                : fmt::format("signal: {}", status.signal);
    if (status.core_dumped) {
        text += " (core dumped)";
    }
    return text;
}

// Looks at the path itself and not at what a link points to, so a dangling symbolic link counts as
// existing. A path whose status cannot be read counts as missing.
bool exists_no_follow(fs::path const& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The folders that creating `folder` with its parents will add, deepest
// first, so that a failed install can take away what it made.
std::vector<fs::path> missing_folders(fs::path const& folder)
{
    std::vector<fs::path> missing;
    // Climbs until something exists. A relative path ends in an empty parent, while the root is
    // its own parent and needs the break below to end the loop.
    for (fs::path at = folder; !at.empty() && !exists_no_follow(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    return missing;
}

#ifdef QUORVEN_TEST_HOOKS
// Text that does not parse counts as 0, the same as a written zero.
std::uint64_t parse_size(std::string_view text)
{
    unsigned long long value = 0;
    return text::parse_unsigned(text, ~0ULL, value) ? value : 0;
}

// Splits at each tab and keeps empty fields, so n tabs give n + 1 fields and an empty line gives
// one empty field. The views point into the line and last only as long as it does.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto const tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) {
            return out;
        }
        start = tab + 1;
    }
}
#endif

} // namespace

// Built once, on the first call, and valid until the program ends. The version also names the
// final folder and the cli jar that is looked for after the install, so it must change together
// with the archive and the entry path inside it.
Release const& pinned_release()
{
    // The profiles come from one commit of veraPDF's validation-profiles
    // repository; the README says where each value was taken from.
    static constexpr char const* profiles_base
        = "https://raw.githubusercontent.com/veraPDF/veraPDF-validation-profiles/"
          "6f2a87f122099998f4288abfc3731e2c36d7eb4f/PDF_UA/";
    static Release const release {
        .version = "1.30.3",
        .archive = {"verapdf-greenfield-1.30.3-installer.zip",
            "https://software.verapdf.org/releases/1.30/verapdf-greenfield-1.30.3-installer.zip",
            "b512bf24945503a33fc10738ecffc1f2dccaaf8593a448e94ee9ac86a9559a59", 32971125},
        .profiles = {
            {"WCAG-2-2-Machine.xml", std::string(profiles_base) + "WCAG-2-2-Machine.xml",
                "f5518e7019c1fa0930d6c5dec8bcb7a0fadb60670892985ab06383c93604ab39", 87395},
            {"ISO-32000-1-Tagged.xml", std::string(profiles_base) + "ISO-32000-1-Tagged.xml",
                "65c334eb7aafc846b073c12d71a72fb4c9638dc1bc85c93f752284e4132e46cd", 750806},
            {"ISO-32000-2-Tagged.xml", std::string(profiles_base) + "ISO-32000-2-Tagged.xml",
                "ba2af40c2c0bd1789e4630ce7afb4f4a23b909a0e65512163b4c976e019a1344", 973336},
        },
        .installer_entry = "verapdf-greenfield-1.30.3/verapdf-izpack-installer-1.30.3.jar",
    };
    return release;
}

Release configured_release()
{
    Release release = pinned_release();
#ifdef QUORVEN_TEST_HOOKS
    // Only the tests set this, to install from the local server they start;
    // builds for release have no such switch.
    char const* configured = std::getenv("QUORVEN_TEST_RELEASE");
    if (configured == nullptr || *configured == '\0') {
        return release;
    }
    std::ifstream in(configured);
    std::string line;
    // Profiles are replaced as a whole by those in the file, while the archive and the entry keep
    // their pinned values unless a line sets them. The version is not read from the file.
    release.profiles.clear();
    while (std::getline(in, line)) {
        auto const parts = fields(line);
        // Lines are tab-separated: a kind, then name, address, checksum and size for a file (five
        // fields), or "entry" and a path (two fields). A line of another shape is skipped without
        // an error.
        if (parts.size() == 5 && (parts[0] == "archive" || parts[0] == "profile")) {
            PinnedFile file {std::string(parts[1]), std::string(parts[2]), std::string(parts[3]), parse_size(parts[4])};
            if (parts[0] == "archive") {
                release.archive = std::move(file);
            } else {
                release.profiles.push_back(std::move(file));
            }
        } else if (parts.size() == 2 && parts[0] == "entry") {
            release.installer_entry = std::string(parts[1]);
        }
    }
#endif
    return release;
}

// Builds the answer file that lets the installer run without questions. The path lands inside XML
// element text and so has to be escaped first; packs 0 and 1 are selected, 2 and 3 are not.
std::string auto_install_xml(fs::path const& install_path)
{
    auto const path = escape_xml(text::utf8_lossy(install_path.native()));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<AutomatedInstallation langpack=\"eng\">\n"
           "    <com.izforge.izpack.panels.htmlhello.HTMLHelloPanel id=\"welcome\"/>\n"
           "    <com.izforge.izpack.panels.target.TargetPanel id=\"install_dir\">\n"
           "        <installpath>"
        + path
        + "</installpath>\n"
          "    </com.izforge.izpack.panels.target.TargetPanel>\n"
          "    <com.izforge.izpack.panels.packs.PacksPanel id=\"sdk_pack_select\">\n"
          "        <pack index=\"0\" name=\"veraPDF Mac and *nix Scripts\" selected=\"true\"/>\n"
          "        <pack index=\"1\" name=\"veraPDF Validation model\" selected=\"true\"/>\n"
          "        <pack index=\"2\" name=\"veraPDF Documentation\" selected=\"false\"/>\n"
          "        <pack index=\"3\" name=\"veraPDF Sample Plugins\" selected=\"false\"/>\n"
          "    </com.izforge.izpack.panels.packs.PacksPanel>\n"
          "    <com.izforge.izpack.panels.install.InstallPanel id=\"install\"/>\n"
          "    <com.izforge.izpack.panels.finish.FinishPanel id=\"finish\"/>\n"
          "</AutomatedInstallation>\n";
}

std::expected<void, InstallError> run_installer(fs::path const& java, fs::path const& jar, fs::path const& auto_install,
    fs::path const& work, std::string_view version, fs::path const& install_path)
{
    // The child starts in the work folder, so a relative jar or answer file path would be resolved
    // from there and not from the caller's folder. The headless property lets Java run without a
    // display.
    process::Command const command {
        .program = java.native(),
        .args = {"-Djava.awt.headless=true", "-jar", jar.native(), auto_install.native()},
        .working_dir = work,
    };
    auto const output = process::run(command, installer_limits);
    if (!output) {
        switch (output.error().kind) {
        case process::RunErrorKind::TimedOut:
        case process::RunErrorKind::Cancelled:
            return std::unexpected(
                InstallError {.kind = InstallErrorKind::InstallerTimeout, .timeout = installer_limit});
        case process::RunErrorKind::Spawn:
        case process::RunErrorKind::Wait:
            break;
        }
        return std::unexpected(InstallError {.kind = InstallErrorKind::Spawn, .source = output.error().error});
    }
    // A zero exit status alone does not count as success: the jar must be there too. For version
    // 1.30.3 that is bin/cli-1.30.3.jar under the install path. An error while looking counts as a
    // missing jar.
    fs::path const expected = install_path / "bin" / fmt::format("cli-{}.jar", version);
    std::error_code error;
    bool const jar_made = fs::is_regular_file(expected, error);
    if (output->status.success() && jar_made) {
        return {};
    }
    // With exit status 0 the missing jar is the reason to report; otherwise the status itself is.
    auto detail = output->status.success() ? fmt::format("missing {}", shown(expected)) : status_text(output->status);
    auto text = process::output_text(output->stderr_bytes);
    // Standard output is used only when standard error is empty after trimming, so the message
    // carries one stream and not a mix of both.
    if (text.empty()) {
        text = process::output_text(output->stdout_bytes);
    }
    return std::unexpected(InstallError {
        .kind = InstallErrorKind::InstallerFailed, .detail = std::move(detail), .output = std::move(text)});
}

// Lets an installation through only if its version string is exactly equal. Nothing found and a
// wrong version both come out as an empty value, so the caller has one failure to handle.
std::optional<Installation> require_version(std::optional<Installation> installation, std::string_view version)
{
    if (installation && installation->version == version) {
        return installation;
    }
    return std::nullopt;
}

// Deletes the folder as well as building the error. This must run before an earlier install is put
// back, because a folder cannot be renamed onto one that still has content.
InstallError verification_failed(fs::path const& folder, std::string_view version)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return InstallError {.kind = InstallErrorKind::Verification,
        .detail = fmt::format("`{}` does not run or is not version {}", shown(folder), version)};
}

std::expected<Installation, InstallFailure> install_release(Release const& release, Progress const& progress)
{
    auto const data = data_dir::current();
    if (!data) {
        return std::unexpected(NoDataDirectory {data.error()});
    }
    auto const java = find_java();
    if (!java) {
        return std::unexpected(InstallError {.kind = InstallErrorKind::JavaMissing});
    }
    fs::path const folder = *data / "verapdf";
    // Must be worked out before the folders are created, since afterwards nothing would be
    // missing. If the data directory does not exist either, the list holds verapdf first and then
    // that directory.
    auto const made = missing_folders(folder);
    // Takes away the folders this install made above the staging folder, as
    // far as they are empty.
    auto const remove_made = [&] {
        // fs::remove refuses a folder that is not empty, so one that meanwhile holds another
        // version or another run's staging stays. Going deepest first empties each parent before
        // its turn comes.
        for (auto const& path : made) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    };
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        remove_made();
        return std::unexpected(creating(folder, error));
    }
    auto const nanos
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    // Staging sits inside the target's parent folder so that the later renames stay within one
    // folder. The process id and the time keep concurrent runs apart, and the lower bound of 0
    // avoids a minus sign when the clock is set before 1970.
    fs::path const staging
        = folder / fmt::format(".staging-{}-{}", ::getpid(), std::max<std::int64_t>(nanos.count(), 0));
    // create_directory returns false without an error when the folder already exists. That is
    // treated as a failure too, and the folder is left alone because this run did not make it.
    if (!fs::create_directory(staging, error) || error) {
        remove_made();
        return std::unexpected(creating(staging, error ? error : std::make_error_code(std::errc::file_exists)));
    }
    // The common way out once staging exists. Staging goes first, as the folders above it can only
    // be removed when empty. An earlier install moved into staging would be deleted with it, so
    // restore has to run before this.
    auto const fail = [&](InstallError failure) -> std::expected<Installation, InstallFailure> {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        remove_made();
        return std::unexpected(std::move(failure));
    };
    fs::path const downloads = staging / "downloads";
    fs::path const work = staging / "work";
    fs::path const root = staging / "root";
    // Creating the profiles folder creates root as well.
    for (auto const& path : {downloads, work, root / "profiles"}) {
        fs::create_directories(path, error);
        if (error) {
            return fail(creating(path, error));
        }
    }
    fs::path const archive = downloads / "installer.zip";
    if (auto fetched = download(release.archive, archive, progress); !fetched) {
        return fail(std::move(fetched.error()));
    }
    // Profiles are put in the tree that becomes the install, so the one rename moves them along
    // with the program. The installer therefore runs into a root that already has content.
    for (auto const& profile : release.profiles) {
        if (auto fetched = download(profile, root / "profiles" / profile.name, progress); !fetched) {
            return fail(std::move(fetched.error()));
        }
    }
    fs::path const jar = downloads / "installer.jar";
    if (auto extracted = zip::extract_entry(archive, release.installer_entry, jar); !extracted) {
        return fail(InstallError {.kind = InstallErrorKind::Archive, .archive = std::move(extracted.error())});
    }
    fs::path const auto_install = work / "auto-install.xml";
    {
        std::ofstream out(auto_install, std::ios::binary | std::ios::trunc);
        out << auto_install_xml(root);
        // Closing before the check flushes buffered text, so a write that fails only at that point
        // is still noticed, and the installer finds a complete file.
        out.close();
        if (!out) {
            return fail(
                io_error(fmt::format("writing {}", shown(auto_install)), std::make_error_code(std::errc::io_error)));
        }
    }
    if (auto installed = run_installer(java->path, jar, auto_install, work, release.version, root); !installed) {
        return fail(std::move(installed.error()));
    }

    // An earlier install of the same version is moved aside, not deleted,
    // until the new one has passed: a failure puts it back. A symbolic link
    // there is moved as the link, never followed.
    fs::path const target = folder / release.version;
    fs::path const previous = staging / "previous";
    bool const had_previous = exists_no_follow(target);
    if (had_previous) {
        // If this rename fails, the earlier install is still in its place and needs no restore.
        fs::rename(target, previous, error);
        if (error) {
            return fail(io_error(fmt::format("replacing {}", shown(target)), error));
        }
    }
    // Does nothing on a first install. It needs the target path to be free, and previous to be
    // still in staging.
    auto const restore = [&] {
        if (had_previous) {
            std::error_code ignored;
            fs::rename(previous, target, ignored);
        }
    };
    fs::rename(root, target, error);
    if (error) {
        restore();
        return fail(io_error(fmt::format("moving the install to {}", shown(target)), error));
    }
    // The probe runs on the final path, after the move, because the installer was told the staging
    // path and the tree must also work from its new place.
    auto installation = require_version(detect_installation(java->path, target, Probe::Fresh), release.version);
    if (!installation) {
        // The order matters: remove the new tree, put the old one back, then clear staging.
        auto failure = verification_failed(target, release.version);
        restore();
        return fail(std::move(failure));
    }
    // Deletes the earlier install together with the downloads. The result is not checked, so
    // leftovers here do not turn a finished install into a failure.
    fs::remove_all(staging, error);
    return std::move(*installation);
}

std::expected<Installation, InstallFailure> install_release(Progress const& progress)
{
    return install_release(configured_release(), progress);
}

std::string install_failure_text(InstallFailure const& failure)
{
    if (auto const* missing = std::get_if<NoDataDirectory>(&failure)) {
        std::string text = "there is no per-user data directory to install into";
        if (auto refused = data_dir::refused_value(missing->missing)) {
            text += ": " + *refused;
        }
        return text;
    }
    return install_error_text(std::get<InstallError>(failure));
}

// Each kind reads only the fields that were filled in for it, so a new place that makes an error
// must set the ones its message uses. Io, for example, joins action and source into "creating
// <path>: <system message>".
std::string install_error_text(InstallError const& error)
{
    switch (error.kind) {
    case InstallErrorKind::JavaMissing:
        return "no Java 11+ runtime found";
    case InstallErrorKind::Io:
        return fmt::format("{}: {}", error.action, error.source.message());
    case InstallErrorKind::Fetch:
        return fmt::format("downloading {} failed: {}", error.url, fetch_error_text(error.fetch));
    case InstallErrorKind::TooLarge:
        return fmt::format("download of {} exceeded the pinned size of {} bytes", error.url, error.limit);
    case InstallErrorKind::ChecksumMismatch:
        return fmt::format("SHA-256 mismatch for {}: expected {}, got {}", error.file, error.expected, error.actual);
    case InstallErrorKind::Archive:
        return fmt::format("installer archive is unusable: {}", zip::zip_error_text(error.archive));
    case InstallErrorKind::Spawn:
        return fmt::format("could not start the veraPDF installer: {}", error.source.message());
    case InstallErrorKind::InstallerTimeout:
        return fmt::format("the veraPDF installer did not finish within {}s", error.timeout.count());
    case InstallErrorKind::InstallerFailed:
        return fmt::format("the veraPDF installer failed ({}): {}", error.detail, error.output);
    case InstallErrorKind::Verification:
        return fmt::format("the installed veraPDF failed verification: {}", error.detail);
    }
    // Reached only by a value that none of the cases above names.
    return "unknown install error";
}

} // namespace quorven::verapdf::install
