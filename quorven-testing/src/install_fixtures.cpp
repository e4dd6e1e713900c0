/*
 * Supplies what installer tests need without a network: a short-lived certificate, a local Python
 * server run as a child process, a fake installer jar and hand-built ZIP archives. Certificate and
 * jars come from command-line tools run one after another, each needing the files of the one
 * before. `LocalServer` owns its child process, so exactly one object may hold a given pid. The
 * ZIP writer lets single header fields disagree with the data, for testing readers against damaged
 * archives.
 */
#include <quorven/testing/install_fixtures.h>

#include <quorven/testing/process.h>

#include <zlib.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorven::testkit {
namespace fs = std::filesystem;

namespace {

fs::path const data_dir = fs::path(QUORVEN_TESTING_DATA_DIR) / "install";

// A program that could not start, failed or was ended by a signal gives false alike; its output is
// dropped.
bool run_quietly(std::vector<std::string> const& argv)
{
    auto const result = run_tool(argv);
    return result && result->exit_code == 0;
}

// ZIP numbers are little-endian whatever the machine: 0x0102 is written as 02 01. `put32` builds
// on this, low half first.
void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

// The address stands in subjectAltName too, because TLS clients check an IP address there. -nodes
// leaves the key without a passphrase, so nothing prompts for one.
std::optional<TestCertificate> make_test_certificate(fs::path const& folder)
{
    TestCertificate made {folder / "cert.pem", folder / "key.pem"};
    if (!run_quietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", made.key.native(), "-out",
            made.certificate.native()})) {
        return std::nullopt;
    }
    return made;
}

std::optional<LocalServer> LocalServer::start(std::vector<std::string> const& args, fs::path const& port_file)
{
    std::vector<std::string> argv {"python3", (data_dir / "local_server.py").native()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // Pointers are taken only once `argv` is complete, since growing it could move the strings.
    // The list ends in a null pointer, as posix_spawnp requires.
    for (auto& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null, so the port has to come back through `port_file`; stderr
    // is still the test's own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int const spawned = posix_spawnp(&pid, "python3", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    // Takes ownership of the child before the wait, so that giving up after the loop stops it
    // through the destructor.
    LocalServer server(pid, 0);
    // At most 10 s for the server to listen.
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream in(port_file);
        // A file that is missing, or still empty, fails to give a number and is tried again 20 ms
        // later; 500 tries make the 10 s.
        if (int port = 0; in >> port && port > 0) {
            server.m_port = port;
            return server;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid has already collected the child. Clearing the pid keeps the destructor from
            // signalling a process that may since have been given the same number.
            server.m_pid = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::optional<LocalServer> LocalServer::https(
    fs::path const& root, TestCertificate const& certificate, fs::path const& log)
{
    auto const port_file = log.native() + ".port";
    return start(
        {"https", root.native(), certificate.certificate.native(), certificate.key.native(), port_file, log.native()},
        port_file);
}

std::optional<LocalServer> LocalServer::proxy(fs::path const& log)
{
    auto const port_file = log.native() + ".port";
    return start({"proxy", port_file, log.native()}, port_file);
}

// The source is left with pid -1, so its destructor does nothing and the child is stopped once.
LocalServer::LocalServer(LocalServer&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_port(other.m_port)
{
}

LocalServer& LocalServer::operator=(LocalServer&& other) noexcept
{
    if (this != &other) {
        // Ends the server held so far before its pid is overwritten; afterwards nothing could stop
        // or collect it.
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_port = other.m_port;
    }
    return *this;
}

LocalServer::~LocalServer()
{
    stop();
}

void LocalServer::stop() noexcept
{
    // This also guards kill itself, where -1 would address every process the user may signal and 0
    // the whole process group.
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // At most 5 s for it to end, then SIGKILL.
    for (int attempt = 0; attempt < 250; ++attempt) {
        // Collecting the child here also keeps it from staying behind as a zombie.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string LocalServer::url(std::string_view mode, std::string_view name) const
{
    std::ostringstream out;
    out << "https://127.0.0.1:" << m_port << "/" << mode << "/" << name;
    return out.str();
}

// javac and jar serve `build_fake_installer`, openssl the certificate and python3 the server.
bool install_tools_found()
{
    return has_tool("javac") && has_tool("jar") && has_tool("openssl") && has_tool("python3");
}

// The installer jar carries cli.jar inside it, so the order is fixed: compile, pack cli.jar, then
// pack the installer around it. The || chain stops at the first step that fails. -C makes jar take
// each file from its folder, so that it lands at the root of the archive.
std::optional<fs::path> build_fake_installer(fs::path const& folder)
{
    auto const classes = folder / "classes";
    auto const resources = folder / "resources";
    std::error_code error;
    fs::create_directories(classes, error);
    fs::create_directories(resources, error);
    auto const installer = folder / "installer.jar";
    if (!run_quietly(
            {"javac", "-d", classes.native(), (data_dir / "Installer.java").native(), (data_dir / "Cli.java").native()})
        || !run_quietly({"jar", "--create", "--file", (resources / "cli.jar").native(), "--main-class", "Cli", "-C",
            classes.native(), "Cli.class"})
        || !run_quietly({"jar", "--create", "--file", installer.native(), "--main-class", "Installer", "-C",
            classes.native(), "Installer.class", "-C", resources.native(), "cli.jar"})) {
        return std::nullopt;
    }
    return installer;
}

std::string raw_deflate(std::string_view bytes)
{
    z_stream stream {};
    // Negative window bits leave out the zlib header and checksum, because ZIP method 8 holds a
    // bare deflate stream.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, so a single Z_FINISH call is
    // enough; the string is cut to the real size afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Local headers and data go to `out`, while the central directory grows alongside in `directory`
// and is appended at the end, because it needs the offset of each entry.
std::string build_zip(ZipArchive const& archive)
{
    std::string out;
    std::string directory;
    for (auto const& entry : archive.entries) {
        // `raw` replaces the stored bytes only: the checksum and uncompressed size below still
        // come from `data` unless overridden. Methods other than 8 store the data unchanged,
        // whatever number the header then states.
        std::string const data = entry.raw ? *entry.raw : entry.method == 8 ? raw_deflate(entry.data) : entry.data;
        auto const crc = entry.crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<Bytef const*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        auto const size = entry.uncompressed_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
        // Taken before the header is written, so it points at the entry's start. A first entry "a"
        // with 3 stored bytes takes 30 + 1 + 3 = 34 bytes, which puts the second at 34.
        auto const offset = static_cast<std::uint32_t>(out.size());
        // Both kinds of header share these fields in the same order, so an override appears in
        // both. The central one adds its creator version up front and, after the extra-field
        // length, the comment length, disk number, attributes and offset: 46 fixed bytes against
        // 30.
        auto const header = [&](std::string& to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central) {
                put16(to, 20);
            }
            put16(to, 20);
            put16(to, entry.flags);
            put16(to, entry.method);
            put32(to, 0);
            put32(to, crc);
            put32(to, static_cast<std::uint32_t>(data.size()));
            put32(to, size);
            put16(to, static_cast<std::uint32_t>(entry.name.size()));
            put16(to, 0);
            if (central) {
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to += entry.name;
        };
        header(out, false);
        out += data;
        header(directory, true);
    }
    // Measured before the directory is appended, as the end record must point to its start.
    auto const directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    auto const count = archive.count.value_or(static_cast<std::uint16_t>(archive.entries.size()));
    // Written twice: entries on this disk, then entries in all. An overridden count changes both,
    // so they still agree with each other while differing from the directory.
    put16(out, count);
    put16(out, count);
    // A non-zero `directory_size_extra` makes the stated size differ from the bytes really
    // written.
    put32(out, static_cast<std::uint32_t>(directory.size()) + archive.directory_size_extra);
    put32(out, directory_offset);
    put16(out, static_cast<std::uint32_t>(archive.comment.size()));
    out += archive.comment;
    return out;
}

} // namespace quorven::testkit
