/*
 * Copies one named entry out of a zip archive into a file, using POSIX calls for input and output
 * and zlib for DEFLATE and CRC-32. extract_entry opens both files and has find_entry search the
 * tail for the end record and walk the central directory. The record found there supplies sizes,
 * CRC and method, while the local header only shows where the data begins. A Decoder then yields
 * plain bytes, which copy_entry counts, checksums and writes. Archive reads name their own offset,
 * so no step depends on the descriptor's file position. Failures travel back as ZipError values.
 */
#include <quorven/verapdf/zip.h>

#include "text.h"

#include <fmt/format.h>

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quorven::verapdf::zip {
namespace fs = std::filesystem;

namespace {

// Length of the end record without its comment. No archive can be shorter, and the backward search
// starts this far from the end so that a whole record fits behind each match.
constexpr std::uint64_t end_record_size = 22;
// The end record plus the longest comment it may carry.
constexpr std::uint64_t search_window = 22 + 65535;
constexpr std::size_t copy_buffer_size = 65536;
constexpr std::size_t inflate_input_size = 32768;
// Fixed part of a central directory header; the name, extra field and comment follow it with
// lengths of their own.
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;

// Signatures are compared after u32 has assembled the bytes in little-endian order, so the bytes
// 50 4b 05 06 in the file match 0x06054b50.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;

// Bit 0 of the general-purpose flags: the entry's data is encrypted.
constexpr std::uint16_t encrypted_flag = 0x0001;

// The decoders use this kind for corrupt or incomplete streams too, so Io covers more than failed
// system calls.
ZipError io_error(std::string detail)
{
    return ZipError {.kind = ZipErrorKind::Io, .detail = std::move(detail)};
}

// Expects an errno value, which has to be read before another call can change it.
ZipError io_error(int error)
{
    return io_error(std::generic_category().message(error));
}

ZipError invalid(char const* what)
{
    return ZipError {.kind = ZipErrorKind::Invalid, .detail = what};
}

// Does no bounds check: two bytes must be readable at the pointer. The bytes 50 4b give 0x4b50.
std::uint16_t u16(std::uint8_t const* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Each byte is widened before its shift, because a byte promoted to int and shifted by 24 could
// reach the sign bit. Four bytes must be readable.
std::uint32_t u32(std::uint8_t const* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
        | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Owns a descriptor and closes it at scope exit. Copying is disabled because two owners would
// close the same number twice. A negative result of a failed open may be stored; the caller has to
// test get() before use.
class File {
public:
    explicit File(int fd)
        : m_fd(fd)
    {
    }
    File(File const&) = delete;
    File& operator=(File const&) = delete;
    ~File()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads exactly `size` bytes at `offset`; an early end is an error.
std::expected<void, ZipError> read_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t size)
{
    // pread may deliver less than asked, so the loop goes on behind what has arrived. If 10 of 22
    // bytes come first, the next call asks for 12 bytes at offset + 10.
    std::size_t done = 0;
    while (done < size) {
        auto const got = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(io_error(errno));
        }
        // Zero means end of file. Without this exit the loop would repeat the same read forever.
        if (got == 0) {
            return std::unexpected(io_error("unexpected end of file"));
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

// Repeats after short writes, moving the pointer and shrinking the size together, until nothing is
// left. A size of zero succeeds without a system call.
std::expected<void, ZipError> write_all(int fd, std::uint8_t const* data, std::size_t size)
{
    while (size > 0) {
        auto const wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A zero result makes no progress and sets no errno, so EIO stands in for it.
        if (wrote <= 0) {
            return std::unexpected(io_error(wrote < 0 ? errno : EIO));
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return {};
}

// Yields an entry's uncompressed bytes.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Up to `size` bytes; 0 at the end of the entry.
    virtual std::expected<std::size_t, ZipError> read(std::uint8_t* into, std::size_t size) = 0;
};

// Passes on bytes that were stored without compression. A short read is handed over as it is,
// since copy_entry keeps asking until it gets 0.
class StoredDecoder final : public Decoder {
public:
    StoredDecoder(int fd, std::uint64_t offset, std::uint64_t size)
        : m_fd(fd)
        , m_offset(offset)
        , m_left(size)
    {
    }
    std::expected<std::size_t, ZipError> read(std::uint8_t* into, std::size_t size) override
    {
        // The minimum is taken in 64 bits before narrowing, so a large remainder is not cut off by
        // the cast.
        auto const want = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_left));
        if (want == 0) {
            return 0;
        }
        while (true) {
            auto const got = ::pread(m_fd, into, want, static_cast<off_t>(m_offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return std::unexpected(io_error(errno));
            }
            // If the file ends early, got is 0 and the caller sees the end of the entry;
            // extract_entry then compares the total written with the declared size.
            m_offset += static_cast<std::uint64_t>(got);
            m_left -= static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
    }

private:
    int m_fd;
    std::uint64_t m_offset;
    std::uint64_t m_left;
};

// Inflates raw DEFLATE data piece by piece. start() must succeed before the first read(). The
// stream keeps pointers into this object between calls, so it must not be copied and stays in one
// place on the heap.
class InflateDecoder final : public Decoder {
public:
    InflateDecoder(int fd, std::uint64_t offset, std::uint64_t compressed)
        : m_fd(fd)
        , m_offset(offset)
        , m_left(compressed)
    {
    }
    InflateDecoder(InflateDecoder const&) = delete;
    InflateDecoder& operator=(InflateDecoder const&) = delete;
    ~InflateDecoder() override
    {
        // inflateEnd may only follow a successful inflateInit2, and m_ready records that.
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }

    // Reports a set-up failure as a ZipError, which the constructor could not return.
    std::expected<void, ZipError> start()
    {
        // A negative window size asks for raw DEFLATE, without a zlib or
        // gzip wrapper.
        if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) {
            return std::unexpected(io_error("cannot set up the deflate decoder"));
        }
        m_ready = true;
        return {};
    }

    std::expected<std::size_t, ZipError> read(std::uint8_t* into, std::size_t size) override
    {
        if (m_finished) {
            return 0;
        }
        // zlib counts output space in uInt, so a larger request is clamped; the caller simply gets
        // fewer bytes.
        auto const requested = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        m_stream.next_out = into;
        m_stream.avail_out = requested;
        // Goes on until at least one byte comes out. inflate can consume input, such as a block
        // header, without output, and returning 0 then would look like the end of the entry.
        while (m_stream.avail_out == requested) {
            if (m_stream.avail_in == 0) {
                if (m_left == 0) {
                    return std::unexpected(io_error("incomplete deflate stream"));
                }
                auto const want = static_cast<std::size_t>(std::min<std::uint64_t>(m_input.size(), m_left));
                auto const got = ::pread(m_fd, m_input.data(), want, static_cast<off_t>(m_offset));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got < 0) {
                    return std::unexpected(io_error(errno));
                }
                // The file ended although the entry's compressed size promises more data.
                if (got == 0) {
                    return std::unexpected(io_error("incomplete deflate stream"));
                }
                m_offset += static_cast<std::uint64_t>(got);
                m_left -= static_cast<std::uint64_t>(got);
                m_stream.next_in = m_input.data();
                m_stream.avail_in = static_cast<uInt>(got);
            }
            int const status = inflate(&m_stream, Z_NO_FLUSH);
            // The final call may still have produced bytes. They are returned now, and m_finished
            // makes the next call return 0: a last piece of 100 bytes yields 100, then 0.
            if (status == Z_STREAM_END) {
                m_finished = true;
                break;
            }
            if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
                return std::unexpected(io_error("corrupt deflate stream"));
            }
            if (status == Z_MEM_ERROR) {
                return std::unexpected(io_error("out of memory while inflating"));
            }
            // Z_BUF_ERROR only means that no progress was possible with the
            // input at hand; more is read on the next pass.
        }
        // With 65536 bytes requested and 65000 still free, 536 were produced.
        return std::size_t {requested - m_stream.avail_out};
    }

private:
    // Borrowed, not owned: the File in extract_entry must outlive the decoder.
    int m_fd;
    std::uint64_t m_offset;
    // Compressed bytes not yet fetched from the file; those waiting in m_input are already
    // subtracted.
    std::uint64_t m_left;
    // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own
    // allocator.
    z_stream m_stream {};
    bool m_ready = false;
    bool m_finished = false;
    std::array<std::uint8_t, inflate_input_size> m_input {};
};

struct Copied {
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
};

// The copy is stopped before the first chunk that would pass the declared
// size or the cap, so neither bound is ever exceeded on disk.
std::expected<Copied, ZipError> copy_entry(
    Decoder& decoder, int output, std::string_view name, std::uint64_t declared, std::uint64_t cap)
{
    std::vector<std::uint8_t> buffer(copy_buffer_size);
    Copied copied;
    // Called with a null buffer, crc32 returns the starting value for a running checksum.
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t const bound = std::min(declared, cap);
    while (true) {
        auto const got = decoder.read(buffer.data(), buffer.size());
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            break;
        }
        // Reaching the bound exactly is allowed. With 100000 bytes declared, a first chunk of
        // 65536 is written, but a second of 40000 would make 105536 and is refused before it is
        // written.
        if (copied.written + *got > bound) {
            return std::unexpected(ZipError {.kind = ZipErrorKind::TooLarge, .name = std::string(name), .limit = cap});
        }
        crc = crc32(crc, buffer.data(), static_cast<uInt>(*got));
        if (auto wrote = write_all(output, buffer.data(), *got); !wrote) {
            return std::unexpected(wrote.error());
        }
        copied.written += *got;
    }
    // uLong may be 64 bits wide, but the checksum occupies only the low 32.
    copied.crc = static_cast<std::uint32_t>(crc);
    return copied;
}

// What extraction needs from a central directory header. The file holds sizes and offsets in 32
// bits; they are widened here so that later sums cannot wrap.
struct EntryRecord {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t local_offset = 0;
};

// Looks the name up by exact byte comparison and returns the first match. The result holds values
// only, so it stays valid once the local buffers are gone.
std::expected<EntryRecord, ZipError> find_entry(int fd, std::string_view name)
{
    auto const end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        return std::unexpected(io_error(errno));
    }
    auto const size = static_cast<std::uint64_t>(end);
    if (size < end_record_size) {
        return std::unexpected(invalid("too short"));
    }
    // A file of 1000 bytes is read whole; of a longer one than the window, only the last 65557
    // bytes are.
    auto const window = std::min(size, search_window);
    std::vector<std::uint8_t> tail(window);
    if (auto read = read_at(fd, size - window, tail.data(), tail.size()); !read) {
        return std::unexpected(read.error());
    }
    // The record nearest to the end wins; its comment length is not used.
    std::optional<std::size_t> record;
    // Starts one past the last position tested, because the condition decrements before the body
    // runs. A window of 100 gives 79, so positions 78 down to 0 are tried, and 78 + 22 just fits.
    for (std::size_t at = window - end_record_size + 1; at-- > 0;) {
        if (u32(&tail[at]) == end_signature) {
            record = at;
            break;
        }
    }
    if (!record) {
        return std::unexpected(invalid("no end of central directory"));
    }
    std::uint8_t const* const eocd = &tail[*record];
    std::uint16_t const count = u16(eocd + 10);
    std::uint32_t const directory_size = u32(eocd + 12);
    std::uint32_t const directory_offset = u32(eocd + 16);
    // A field with all bits set marks a value that is kept in a zip64 record instead.
    if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        return std::unexpected(invalid("zip64 archives are not supported"));
    }
    // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 16 in 32 bits and pass. The check also
    // keeps the allocation below within the file's size.
    if (size < std::uint64_t {directory_offset} + directory_size) {
        return std::unexpected(invalid("central directory out of bounds"));
    }
    std::vector<std::uint8_t> directory(directory_size);
    if (auto read = read_at(fd, directory_offset, directory.data(), directory.size()); !read) {
        return std::unexpected(read.error());
    }
    std::size_t at = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        // The first test guards the subtraction, which would wrap if the lengths added at the end
        // of the previous round had carried the position past the directory.
        if (at > directory.size() || directory.size() - at < central_header_size) {
            return std::unexpected(invalid("truncated central directory"));
        }
        std::uint8_t const* const header = &directory[at];
        if (u32(header) != central_signature) {
            return std::unexpected(invalid("bad central directory signature"));
        }
        std::size_t const name_length = u16(header + 28);
        if (directory.size() - at - central_header_size < name_length) {
            return std::unexpected(invalid("truncated entry name"));
        }
        std::string_view const entry_name(reinterpret_cast<char const*>(header + central_header_size), name_length);
        if (entry_name == name) {
            return EntryRecord {
                .flags = u16(header + 8),
                .method = u16(header + 10),
                .crc = u32(header + 16),
                .compressed = u32(header + 20),
                .uncompressed = u32(header + 24),
                .local_offset = u32(header + 42),
            };
        }
        // Skips the fixed part, name, extra field and comment. A name of 8, an extra field of 4
        // and no comment put the next header 58 bytes on.
        at += central_header_size + name_length + u16(header + 30) + u16(header + 32);
    }
    return std::unexpected(ZipError {.kind = ZipErrorKind::MissingEntry, .name = std::string(name)});
}

} // namespace

// Reads only the fields that belong to the kind: detail for Io and Invalid, name for the other
// three, and limit for TooLarge.
std::string zip_error_text(ZipError const& error)
{
    switch (error.kind) {
    case ZipErrorKind::Io:
        return fmt::format("reading archive failed: {}", error.detail);
    case ZipErrorKind::Invalid:
        return fmt::format("invalid archive: {}", error.detail);
    case ZipErrorKind::MissingEntry:
        return fmt::format("archive has no entry `{}`", text::utf8_lossy(error.name));
    case ZipErrorKind::TooLarge:
        return fmt::format("entry `{}` is larger than the allowed {} bytes", text::utf8_lossy(error.name), error.limit);
    case ZipErrorKind::CrcMismatch:
        return fmt::format("entry `{}` failed its CRC-32 check", text::utf8_lossy(error.name));
    }
    // Reached only for a value outside the cases above. Without a default label, a compiler can
    // warn when a new kind is not handled.
    return "unknown archive error";
}

std::expected<void, ZipError> extract_entry(fs::path const& archive, std::string_view name, fs::path const& output)
{
    // Declared before the decoder that borrows it, so it is closed after the decoder is destroyed.
    File const in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return std::unexpected(io_error(errno));
    }
    // The output is created or emptied before the entry is looked up, so a later failure leaves an
    // empty or partial file behind for the caller to deal with.
    File const out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        return std::unexpected(io_error(errno));
    }
    auto const entry = find_entry(in.get(), name);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    // Turns away an entry by its declared size before any data is read; copy_entry still counts
    // the real bytes.
    if (entry->uncompressed > entry_cap) {
        return std::unexpected(
            ZipError {.kind = ZipErrorKind::TooLarge, .name = std::string(name), .limit = entry_cap});
    }
    // Encrypted data would only fail later as a bad stream or a bad CRC;
    // saying so is clearer.
    if ((entry->flags & encrypted_flag) != 0) {
        return std::unexpected(invalid("encrypted entries are not supported"));
    }
    std::array<std::uint8_t, local_header_size> local {};
    if (auto read = read_at(in.get(), entry->local_offset, local.data(), local.size()); !read) {
        return std::unexpected(read.error());
    }
    if (u32(local.data()) != local_signature) {
        return std::unexpected(invalid("bad local header signature"));
    }
    // The lengths come from the local header because its extra field may differ from the central
    // one. A header at 1000 with a name of 8 and an extra field of 28 puts the data at 1066.
    std::uint64_t const data_offset = entry->local_offset + local_header_size + u16(&local[26]) + u16(&local[28]);
    std::unique_ptr<Decoder> decoder;
    if (entry->method == 0) {
        decoder = std::make_unique<StoredDecoder>(in.get(), data_offset, entry->compressed);
    } else if (entry->method == 8) {
        auto inflater = std::make_unique<InflateDecoder>(in.get(), data_offset, entry->compressed);
        // Must happen while the concrete type is known, as Decoder has no start().
        if (auto started = inflater->start(); !started) {
            return std::unexpected(started.error());
        }
        decoder = std::move(inflater);
    } else {
        return std::unexpected(invalid("unsupported compression method"));
    }
    auto const copied = copy_entry(*decoder, out.get(), name, entry->uncompressed, entry_cap);
    if (!copied) {
        return std::unexpected(copied.error());
    }
    // Too many bytes were already refused during the copy, so this catches an entry that yielded
    // too few.
    if (copied->written != entry->uncompressed) {
        return std::unexpected(invalid("entry size does not match the central directory"));
    }
    if (copied->crc != entry->crc) {
        return std::unexpected(ZipError {.kind = ZipErrorKind::CrcMismatch, .name = std::string(name)});
    }
    return {};
}

} // namespace quorven::verapdf::zip
