#pragma once

// Test support: runs the qpdf command-line tool on files in a scratch folder,
// to make encrypted fixtures and to get a second opinion on them.

#include <quorven/raw/object.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <sys/wait.h>
#include <unistd.h>

namespace quorven::core::testing_support {

// A scratch folder removed when the value goes away.
class ScratchDir {
public:
    ScratchDir()
    {
        static std::atomic<int> counter {0};
        m_path = std::filesystem::temp_directory_path()
            / ("quorven-core-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    [[nodiscard]] std::filesystem::path file(std::string const& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline void write_file(std::filesystem::path const& path, raw::Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline raw::SharedBytes read_shared(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    return std::make_shared<raw::Bytes const>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool has_qpdf()
{
    return std::system("qpdf --version >/dev/null 2>&1") == 0;
}

// Runs `qpdf ARGS` with its output discarded and gives its exit status.
inline int run_qpdf(std::string const& arguments)
{
    int const status = std::system(("qpdf " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string quoted(std::filesystem::path const& path)
{
    return "'" + path.string() + "'";
}

// Encrypts `plain` into a new file with `qpdf --encrypt USER OWNER BITS
// EXTRA --`; nothing when qpdf fails (exit 0 and 3, success with warnings,
// both count as success).
inline std::optional<std::filesystem::path> qpdf_encrypt(ScratchDir const& dir, raw::Bytes const& plain,
    std::string const& name, std::string const& user, std::string const& owner, int bits, std::string const& extra)
{
    auto const in = dir.file(name + ".in.pdf");
    auto const out = dir.file(name + ".pdf");
    write_file(in, plain);
    int const status = run_qpdf("--allow-weak-crypto --encrypt '" + user + "' '" + owner + "' " + std::to_string(bits)
        + " " + extra + " -- " + quoted(in) + " " + quoted(out));
    if (status != 0 && status != 3) {
        return std::nullopt;
    }
    return out;
}

} // namespace quorven::core::testing_support
