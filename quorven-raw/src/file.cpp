/*
 * Loads a file's bytes and keeps them in an object that either owns a buffer or owns a memory
 * mapping. read_file_bytes maps a regular file of at least map_from bytes and reads anything else
 * in chunks, as it does when mapping fails. In both cases m_data and m_size describe the bytes,
 * while a non-null m_mapping tells release() that there is something to unmap. The result is a
 * shared pointer to a const object.
 */
#include <quorven/raw/file.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorven::raw {

// m_data and m_size are read from m_owned after the move, so m_owned must be declared before them
// in the class.
FileBytes::FileBytes(Bytes bytes) noexcept
    : m_owned(std::move(bytes))
    , m_data(m_owned.data())
    , m_size(m_owned.size())
{
}

// Takes ownership of the mapping. `size` must be the length given to mmap, since release() passes
// it to munmap.
FileBytes FileBytes::adopt_mapping(void* start, std::size_t size) noexcept
{
    FileBytes bytes;
    bytes.m_mapping = start;
    bytes.m_data = static_cast<std::uint8_t const*>(start);
    bytes.m_size = size;
    return bytes;
}

// The source gives up its mapping, so that only one object ever unmaps it.
FileBytes::FileBytes(FileBytes&& other) noexcept
    : m_owned(std::move(other.m_owned))
    , m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept
{
    if (this != &other) {
        // Must run before the members are overwritten: munmap needs the old address and size.
        release();
        m_owned = std::move(other.m_owned);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

FileBytes::~FileBytes()
{
    release();
}

void FileBytes::release() noexcept
{
    if (m_mapping != nullptr) {
        ::munmap(m_mapping, m_size);
        m_mapping = nullptr;
    }
    m_owned.clear();
    m_data = nullptr;
    m_size = 0;
}

SharedBytes share_bytes(Bytes bytes)
{
    return std::make_shared<FileBytes const>(std::move(bytes));
}

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

// Call this straight after the failing call, before anything else can change errno.
std::error_code last_error() noexcept
{
    return {errno, std::system_category()};
}

bool stopped(FileReadOptions const& options) noexcept
{
    return options.stopped != nullptr && options.stopped->load(std::memory_order_relaxed);
}

} // namespace

std::expected<SharedBytes, std::error_code> read_file_bytes(
    std::filesystem::path const& path, FileReadOptions const& options)
{
    Descriptor const file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::unexpected(last_error());
    }
    struct stat status {};
    // A size of 0 takes the chunked path too: mmap rejects an empty length, and some special files
    // report 0 yet hold data.
    bool const regular = ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    auto const size = regular ? static_cast<std::uint64_t>(status.st_size) : std::uint64_t {0};
    if (regular && size >= options.map_from && size <= SIZE_MAX) {
        // The mapping stays valid after Descriptor closes the file on return.
        void* const start = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (start != MAP_FAILED) {
            // Read front to back, mostly once.
            ::madvise(start, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
            return std::make_shared<FileBytes const>(FileBytes::adopt_mapping(start, static_cast<std::size_t>(size)));
        }
        // Where the file cannot be mapped it is read.
    }
    Bytes bytes;
    // A regular file's buffer is its size, not the doubling growth that
    // would hold nearly twice the file; one that grows meanwhile goes on
    // in chunks.
    if (regular) {
        bytes.resize(static_cast<std::size_t>(size));
    }
    // Counts the bytes that hold file data. A file of 3,000,000 bytes fills in steps of at most
    // 1,048,576, the third being 902,848 if none falls short; one more read, into `more`, then
    // returns 0 and ends the loop.
    std::size_t filled = 0;
    constexpr std::size_t chunk = std::size_t {1} << 20;
    // Once the buffer is full, what is read lands apart first: the buffer
    // grows only when more data does come.
    std::vector<std::uint8_t> more;
    while (true) {
        if (stopped(options)) {
            return std::unexpected(std::make_error_code(std::errc::operation_canceled));
        }
        bool const full = filled == bytes.size();
        if (full && more.empty()) {
            more.resize(chunk);
        }
        std::uint8_t* const into = full ? more.data() : bytes.data() + filled;
        auto const got = ::read(file.get(), into, full ? more.size() : std::min(bytes.size() - filled, chunk));
        if (got < 0) {
            std::error_code const error = last_error();
            if (error == std::errc::interrupted) {
                // An interrupted read moved no data, and the retry passes the stop check first.
                continue;
            }
            return std::unexpected(error);
        }
        if (got == 0) {
            break;
        }
        if (full) {
            bytes.insert(bytes.end(), more.begin(), more.begin() + got);
        }
        filled += static_cast<std::size_t>(got);
    }
    // Drops the unfilled tail when the file turned out shorter than fstat said.
    bytes.resize(filled);
    if (!regular) {
        // A stream's buffer grew by doubling.
        bytes.shrink_to_fit();
    }
    return share_bytes(std::move(bytes));
}

} // namespace quorven::raw
