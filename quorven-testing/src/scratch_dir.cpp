/*
 * Gives tests a temporary folder that lives as long as its object, and whole-file writing and
 * reading. Writing reports failure as false, while reading returns an empty string for a file that
 * cannot be opened.
 */
#include <quorven/testing/scratch_dir.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorven::testkit {

ScratchDir::ScratchDir(std::string_view prefix)
{
    std::error_code error;
    auto const base = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp fills in the X characters in place, so the pattern is a real path only after
    // success; otherwise m_path stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

ScratchDir::~ScratchDir()
{
    if (m_path.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

bool write_file(std::filesystem::path const& path, std::string_view bytes)
{
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return false;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so an error that shows up only then still reaches the result.
    out.close();
    return !out.fail();
}

bool write_file(std::filesystem::path const& path, raw::ByteView bytes)
{
    return write_file(path, raw::as_text(bytes));
}

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace quorven::testkit
