#pragma once

// Temporary folders for tests that hand files to other programs or read them
// back from disk.

#include <quorven/raw/object.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quorven::testkit {

// A new, private folder under the system's temporary folder, made with
// mkdtemp so that concurrent tests and processes never share one, and
// removed with everything in it when the value goes away. `path()` is empty
// when the folder could not be made; files in it then cannot be written.
class ScratchDir {
public:
    // `prefix` starts the folder's name, to tell whose folder was left
    // behind by a crashed test.
    explicit ScratchDir(std::string_view prefix = "quorven-test");
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;
    ~ScratchDir();

    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    // The path of `name` inside the folder; the file is not created.
    [[nodiscard]] std::filesystem::path file(std::string const& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Writes `bytes` to `path`, replacing the file and creating missing parent
// folders. False when the file could not be written completely.
[[nodiscard]] bool write_file(std::filesystem::path const& path, raw::ByteView bytes);
[[nodiscard]] bool write_file(std::filesystem::path const& path, std::string_view bytes);

// The whole file's bytes as a string; empty when it cannot be read.
[[nodiscard]] std::string read_text(std::filesystem::path const& path);

} // namespace quorven::testkit
