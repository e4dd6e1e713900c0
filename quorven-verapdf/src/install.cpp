#include <quorven/verapdf/install.h>

#include "text.h"

#include <quorven/verapdf/data_dir.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace quorven::verapdf {
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr process::Limits java_home_limits {.time = 10s, .stdout_cap = 4096, .stderr_cap = 4096};
constexpr process::Limits java_probe_limits {.time = 30s, .stdout_cap = 65536, .stderr_cap = 262144};
constexpr process::Limits version_probe_limits {.time = 60s, .stdout_cap = 65536, .stderr_cap = 65536};

std::optional<std::string> environment(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool regular_file_at(fs::path const& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool directory_at(fs::path const& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// A plain file name whose extension (after the last ".", a leading dot
// not counting) is exactly "jar".
bool is_jar_name(std::string_view name)
{
    auto const dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jar";
}

bool is_valid_utf8(std::string_view name)
{
    return text::utf8_lossy(name) == name;
}

// A dotted decimal version: every part an optional "+" and digits that fit
// in 64 bits.
std::optional<std::vector<std::uint64_t>> dotted_version(std::string_view name)
{
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    while (true) {
        auto const dot = name.find('.', start);
        auto const part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        unsigned long long value = 0;
        if (!text::parse_unsigned(part, std::numeric_limits<std::uint64_t>::max(), value)) {
            return std::nullopt;
        }
        parts.push_back(value);
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

std::optional<JavaRuntime> probe_java(std::string const& candidate)
{
    process::Command command {.program = candidate, .args = {"-XshowSettings:properties", "-version"}};
    auto const output = process::run(command, java_probe_limits);
    if (!output || !output->status.success()) {
        return std::nullopt;
    }
    // The runtime writes its property listing on standard error.
    auto const listing = text::utf8_lossy(output->stderr_bytes);
    auto version = install::java_property(listing, "java.version");
    if (!version) {
        return std::nullopt;
    }
    auto const major = install::java_major_version(*version);
    if (!major || *major < 11) {
        return std::nullopt;
    }
    fs::path path = candidate;
    if (auto const home = install::java_property(listing, "java.home")) {
        fs::path const reported = fs::path(*home) / "bin" / "java";
        if (regular_file_at(reported)) {
            path = reported;
        }
    }
    return JavaRuntime {std::move(path), std::move(*version), *major};
}

// The veraPDF version in the probe's output: the remainder of the first
// line that starts with "veraPDF " and goes on with a digit.
std::optional<std::string> version_line(std::string_view output)
{
    constexpr std::string_view prefix = "veraPDF ";
    auto const decoded = text::utf8_lossy(output);
    for (auto line : text::lines(decoded)) {
        auto const trimmed = text::trim(line);
        if (!trimmed.starts_with(prefix)) {
            continue;
        }
        auto const rest = text::trim(trimmed.substr(prefix.size()));
        if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            return std::string(rest);
        }
    }
    return std::nullopt;
}

// The version probe starts veraPDF's own JVM, about two seconds of a
// validation that takes a few. What it answered is kept in the data
// directory, one line a probe, keyed by the files it ran:
// the Java and the jar (or the launcher), each with its device, inode,
// size and modification time. A file changed or replaced is probed again.
constexpr char const* probe_cache_name = "verapdf-versions.tsv";
// Lines beyond this are dropped, the oldest first.
constexpr std::size_t probe_cache_lines = 64;

// "device:inode:size:seconds.nanoseconds" of a regular file, following
// links; nothing when it cannot be read.
std::optional<std::string> file_stamp(fs::path const& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return fmt::format("{}:{}:{}:{}.{:09}", status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
        status.st_mtim.tv_nsec);
}

// The cache key of a probe of `probed` run with `java`: both paths and
// their stamps, tab-separated; nothing when a file cannot be stamped or a
// path holds a tab or a line break, which the file's lines cannot carry.
std::optional<std::string> probe_key(fs::path const& java, fs::path const& probed)
{
    auto const java_stamp = file_stamp(java);
    auto const probed_stamp = file_stamp(probed);
    if (!java_stamp || !probed_stamp) {
        return std::nullopt;
    }
    for (std::string const& path : {java.native(), probed.native()}) {
        if (path.find_first_of("\t\n\r") != std::string::npos) {
            return std::nullopt;
        }
    }
    return fmt::format("{}\t{}\t{}\t{}", java.native(), *java_stamp, probed.native(), *probed_stamp);
}

std::optional<fs::path> probe_cache_file()
{
    auto const folder = data_dir::current();
    return folder ? std::optional(*folder / probe_cache_name) : std::nullopt;
}

// The cache's lines; empty when it cannot be read.
std::vector<std::string> probe_cache_lines_of(fs::path const& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<std::string_view> tab_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        std::size_t const tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// The version a probe with this key answered before.
std::optional<std::string> cached_version(std::string const& key)
{
    auto const file = probe_cache_file();
    if (!file) {
        return std::nullopt;
    }
    std::string const prefix = key + '\t';
    for (auto const& line : probe_cache_lines_of(*file)) {
        if (line.starts_with(prefix) && line.size() > prefix.size()) {
            return line.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// Keeps a probe's answer, newest last. The file is replaced whole through a
// file of this process's own, so that programs probing at once each read a
// whole file; the cache is a saving only, so failures to write it are
// ignored.
void remember_version(std::string const& key, std::string const& version)
{
    auto const file = probe_cache_file();
    if (!file || version.find_first_of("\t\n\r") != std::string::npos) {
        return;
    }
    std::string const prefix = key + '\t';
    std::vector<std::string> kept;
    for (auto& line : probe_cache_lines_of(*file)) {
        // Lines of this key, and of files that are gone, are dropped.
        auto const fields = tab_fields(line);
        bool const gone = fields.size() != 5 || !regular_file_at(fs::path(std::string(fields[0])))
            || !regular_file_at(fs::path(std::string(fields[2])));
        if (!line.starts_with(prefix) && !gone) {
            kept.push_back(std::move(line));
        }
    }
    kept.push_back(prefix + version);
    if (kept.size() > probe_cache_lines) {
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(probe_cache_lines));
    }
    std::error_code error;
    fs::create_directories(file->parent_path(), error);
    fs::path const written = file->parent_path() / fmt::format(".{}.{}", probe_cache_name, ::getpid());
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        for (auto const& line : kept) {
            out << line << '\n';
        }
        if (!out.flush()) {
            fs::remove(written, error);
            return;
        }
    }
    fs::rename(written, *file, error);
    if (error) {
        fs::remove(written, error);
    }
}

bool has_execute_bit(fs::path const& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    return S_ISREG(status.st_mode) && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

} // namespace

process::Command java_command(Installation const& installation)
{
    if (installation.jar) {
        return process::Command {
            .program = installation.java.native(),
            .args = {"-XX:+IgnoreUnrecognizedVMOptions", "-Dfile.encoding=UTF8",
                "--add-exports=java.base/sun.security.pkcs=ALL-UNNAMED", "-jar", installation.jar->native()},
        };
    }
    return process::Command {
        .program = installation.launcher.native(),
        .env = {{"JAVACMD", installation.java.native()}},
    };
}

namespace install {

std::optional<fs::path> install_dir()
{
    auto const data = data_dir::current();
    if (!data) {
        return std::nullopt;
    }
    return *data / "verapdf";
}

std::optional<std::string> java_property(std::string_view listing, std::string_view name)
{
    for (auto line : text::lines(listing)) {
        auto const trimmed = text::trim(line);
        auto const equals = trimmed.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (text::trim(trimmed.substr(0, equals)) == name) {
            return std::string(text::trim(trimmed.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> java_major_version(std::string_view version)
{
    constexpr std::string_view separators = "._-+";
    auto const field = [&](std::string_view text) -> std::optional<std::uint32_t> {
        unsigned long long value = 0;
        if (text.empty() || text.front() == '+'
            || !text::parse_unsigned(text, std::numeric_limits<std::uint32_t>::max(), value)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    };
    auto const end = version.find_first_of(separators);
    auto const first = field(version.substr(0, end));
    if (!first) {
        return std::nullopt;
    }
    if (*first != 1) {
        return first;
    }
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    auto const rest = version.substr(end + 1);
    return field(rest.substr(0, rest.find_first_of(separators)));
}

std::optional<JavaRuntime> find_java()
{
    // The whole list is made before the first probe.
    std::vector<std::string> candidates;
    if (auto const home = environment("JAVA_HOME"); home && !home->empty()) {
        candidates.push_back((fs::path(*home) / "bin" / "java").native());
    }
    candidates.emplace_back("java");
    process::Command const java_home {.program = "/usr/libexec/java_home"};
    if (auto const output = process::run(java_home, java_home_limits); output && output->status.success()) {
        auto const home = process::output_text(output->stdout_bytes);
        if (!home.empty()) {
            candidates.push_back((fs::path(home) / "bin" / "java").native());
        }
    }
    for (auto const& candidate : candidates) {
        if (auto runtime = probe_java(candidate)) {
            return runtime;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> verapdf_on_path()
{
    auto const path = environment("PATH");
    if (!path) {
        return std::nullopt;
    }
    std::string_view entries = *path;
    std::size_t start = 0;
    while (start <= entries.size()) {
        auto end = entries.find(':', start);
        if (end == std::string_view::npos) {
            end = entries.size();
        }
        fs::path const entry(entries.substr(start, end - start));
        start = end + 1;
        if (!entry.is_absolute()) {
            continue;
        }
        fs::path const candidate = entry / "verapdf";
        if (has_execute_bit(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<fs::path> versioned_installs(fs::path const& folder)
{
    struct Entry {
        std::vector<std::uint64_t> version;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return {};
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        auto const name = it->path().filename().native();
        if (!directory_at(it->path()) || !is_valid_utf8(name)) {
            continue;
        }
        if (auto version = dotted_version(name)) {
            entries.push_back({std::move(*version), it->path()});
        }
    }
    // A version that is a prefix of another is the smaller one, which is
    // what lexicographic comparison of the number lists gives.
    std::ranges::stable_sort(entries, [](Entry const& a, Entry const& b) { return a.version > b.version; });
    std::vector<fs::path> paths;
    paths.reserve(entries.size());
    for (auto& entry : entries) {
        paths.push_back(std::move(entry.path));
    }
    return paths;
}

std::optional<fs::path> find_cli_jar(fs::path const& folder)
{
    struct Jar {
        // Empty when the name holds no dotted decimal version.
        std::optional<std::vector<std::uint64_t>> version;
        fs::path path;
    };
    std::vector<Jar> jars;
    std::error_code error;
    fs::directory_iterator it(folder / "bin", error);
    if (error) {
        return std::nullopt;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        auto const filename = it->path().filename();
        std::string_view const name = filename.native();
        if (name.size() <= 3 || !name.starts_with("cli-") || !is_jar_name(name) || !is_valid_utf8(name)) {
            continue;
        }
        auto const stem = name.substr(4, name.size() - 4 - 4);
        jars.push_back({dotted_version(stem), it->path()});
    }
    if (jars.empty()) {
        return std::nullopt;
    }
    // Newest by version, number by number; names without a readable version
    // rank below every versioned one, and ties go by name.
    auto const newest = std::ranges::max_element(jars, [](Jar const& a, Jar const& b) {
        if (a.version.has_value() != b.version.has_value()) {
            return !a.version.has_value();
        }
        if (a.version && *a.version != *b.version) {
            return *a.version < *b.version;
        }
        return a.path.native() < b.path.native();
    });
    return newest->path;
}

std::expected<Installation, std::string> examine_installation(
    fs::path const& java, fs::path const& candidate, Probe probe)
{
    std::error_code error;
    fs::path const canonical = fs::canonical(candidate, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) {
            return std::unexpected("it does not exist");
        }
        return std::unexpected(fmt::format("it cannot be resolved: {}", error.message()));
    }
    Installation installation;
    installation.java = java;
    fs::path home;
    if (directory_at(canonical)) {
        home = canonical;
        installation.launcher = home / "verapdf";
        installation.jar = find_cli_jar(home);
    } else if (is_jar_name(canonical.filename().native())) {
        installation.jar = canonical;
        installation.launcher = canonical;
        home = canonical.parent_path().parent_path();
    } else {
        home = canonical.parent_path();
        installation.jar = find_cli_jar(home);
        installation.launcher = canonical;
    }
    if (!installation.jar && !regular_file_at(installation.launcher)) {
        return std::unexpected(fmt::format("it has neither a `verapdf` launcher nor a cli-<version>.jar in {}",
            text::utf8_lossy((home / "bin").native())));
    }
    if (!home.empty() && directory_at(home / "profiles")) {
        installation.profiles = home / "profiles";
    }
    std::optional<std::string> const key
        = probe == Probe::Kept ? probe_key(java, installation.jar.value_or(installation.launcher)) : std::nullopt;
    if (key) {
        if (auto version = cached_version(*key)) {
            installation.version = std::move(*version);
            return installation;
        }
    }
    auto command = java_command(installation);
    command.args.emplace_back("--version");
    auto const output = process::run(command, version_probe_limits);
    if (!output) {
        switch (output.error().kind) {
        case process::RunErrorKind::TimedOut:
        case process::RunErrorKind::Cancelled:
            return std::unexpected(fmt::format("its version probe did not finish within {}s",
                std::chrono::duration_cast<std::chrono::seconds>(version_probe_limits.time).count()));
        case process::RunErrorKind::Spawn:
        case process::RunErrorKind::Wait:
            break;
        }
        return std::unexpected(
            fmt::format("its version probe could not be started: {}", output.error().error.message()));
    }
    auto const first_output_line = [&] {
        auto line = process::first_line(process::output_text(output->stderr_bytes));
        if (line.empty()) {
            line = process::first_line(process::output_text(output->stdout_bytes));
        }
        return line.empty() ? std::string("no output") : line;
    };
    if (!output->status.success()) {
        auto const status = output->status.code ? fmt::format("exit status {}", *output->status.code)
                                                : fmt::format("signal {}", output->status.signal);
        return std::unexpected(fmt::format("its version probe failed ({}): {}", status, first_output_line()));
    }
    auto version = version_line(output->stdout_bytes);
    if (!version) {
        return std::unexpected(
            fmt::format("its version probe printed no \"veraPDF <version>\" line: {}", first_output_line()));
    }
    installation.version = std::move(*version);
    if (key) {
        remember_version(*key, installation.version);
    }
    return installation;
}

std::optional<Installation> detect_installation(fs::path const& java, fs::path const& candidate, Probe probe)
{
    auto examined = examine_installation(java, candidate, probe);
    if (!examined) {
        return std::nullopt;
    }
    return std::move(*examined);
}

std::optional<Installation> find_installation(JavaRuntime const& java, std::optional<fs::path> const& configured)
{
    std::vector<fs::path> candidates;
    if (configured) {
        candidates.push_back(*configured);
    }
    if (auto on_path = verapdf_on_path()) {
        candidates.push_back(std::move(*on_path));
    }
    if (auto const folder = install_dir()) {
        auto versions = versioned_installs(*folder);
        candidates.insert(candidates.end(), versions.begin(), versions.end());
    }
    for (auto const& candidate : candidates) {
        if (auto installation = detect_installation(java.path, candidate)) {
            return installation;
        }
    }
    return std::nullopt;
}

LocateOutcome locate_installation(std::optional<fs::path> const& configured)
{
    auto const java = find_java();
    if (!java) {
        return locate::JavaMissing {};
    }
    if (auto installation = find_installation(*java, configured)) {
        return std::move(*installation);
    }
    return locate::NotFound {};
}

} // namespace install
} // namespace quorven::verapdf
