#pragma once

// The values of the raw object model: what the object parser builds from a
// file's bytes. Every value keeps the byte span it was read from, so that any
// object, key or stream can be pointed at in the file.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::raw {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<std::uint8_t const>;

// A file's bytes: read into memory, or a read-only mapping of the file, so
// that what a large file costs is the system's page cache rather than the
// process's own memory (read_file_bytes in file.h decides which).
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(Bytes bytes) noexcept;
    // Takes over a mapping of `size` bytes at `start` (from mmap), unmapped
    // when this is destroyed.
    [[nodiscard]] static FileBytes adopt_mapping(void* start, std::size_t size) noexcept;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(FileBytes const&) = delete;
    FileBytes& operator=(FileBytes const&) = delete;
    ~FileBytes();

    [[nodiscard]] std::uint8_t const* data() const noexcept { return m_data; }
    [[nodiscard]] std::size_t size() const noexcept { return m_size; }
    [[nodiscard]] bool empty() const noexcept { return m_size == 0; }
    [[nodiscard]] std::uint8_t const* begin() const noexcept { return m_data; }
    [[nodiscard]] std::uint8_t const* end() const noexcept { return m_data + m_size; }
    [[nodiscard]] std::uint8_t operator[](std::size_t at) const noexcept { return m_data[at]; }
    [[nodiscard]] ByteView view() const noexcept { return {m_data, m_size}; }
    operator ByteView() const noexcept { return view(); } // NOLINT(google-explicit-constructor)
    // Whether the bytes are a mapping of the file.
    [[nodiscard]] bool mapped() const noexcept { return m_mapping != nullptr; }

private:
    void release() noexcept;

    Bytes m_owned;
    void* m_mapping = nullptr;
    std::uint8_t const* m_data = nullptr;
    std::size_t m_size = 0;
};

// The file's bytes, shared read-only by everything that reads the file.
using SharedBytes = std::shared_ptr<FileBytes const>;

// Bytes held in memory, shared.
[[nodiscard]] SharedBytes share_bytes(Bytes bytes);

// Orders byte strings byte by byte, for sets and maps keyed by names. The
// vectors' own operator<=> is not used: at -O3 GCC 12 inlines it into a memcmp
// whose bound it cannot prove non-negative and rejects the build with
// -Wstringop-overread.
struct BytesLess {
    bool operator()(Bytes const& left, Bytes const& right) const noexcept
    {
        auto const common = left.size() < right.size() ? left.size() : right.size();
        for (std::size_t i = 0; i < common; ++i) {
            if (left[i] != right[i]) {
                return left[i] < right[i];
            }
        }
        return left.size() < right.size();
    }
};

// A half-open byte range [start, end) of the buffer that was parsed; an empty
// span marks a position.
struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    [[nodiscard]] std::uint64_t size() const { return end - start; }
    friend bool operator==(Span, Span) = default;
};

struct ObjRef {
    std::uint32_t num = 0;
    std::uint16_t generation = 0;

    friend auto operator<=>(ObjRef, ObjRef) = default;
    friend bool operator==(ObjRef, ObjRef) = default;
};

struct Object;
struct DictEntry;

// A name's bytes held in place when they are short, as nearly every
// dictionary key is, and on the heap otherwise: a document keeps every key
// of every object it read, and a heap block of its own for each one cost
// more than the key. Reads like a byte vector; moving it moves the bytes
// held in place, so a view of them lasts only as long as this value stays
// where it is.
class NameBytes {
public:
    // Bytes up to this many are held in place.
    static constexpr std::size_t inline_capacity = 15;

    NameBytes() noexcept = default;
    NameBytes(ByteView bytes) { assign(bytes); } // NOLINT(google-explicit-constructor)
    NameBytes(Bytes const& bytes) // NOLINT(google-explicit-constructor)
        : NameBytes(ByteView {bytes})
    {
    }
    NameBytes(std::initializer_list<std::uint8_t> bytes)
        : NameBytes(ByteView {bytes.begin(), bytes.size()})
    {
    }
    NameBytes(NameBytes const& other)
        : NameBytes(other.view())
    {
    }
    NameBytes(NameBytes&& other) noexcept
    {
        std::memcpy(m_raw, other.m_raw, sizeof m_raw);
        m_tag = other.m_tag;
        other.m_tag = 0;
    }
    NameBytes& operator=(NameBytes const& other)
    {
        if (this != &other) {
            NameBytes copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    NameBytes& operator=(NameBytes&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(m_raw, other.m_raw, sizeof m_raw);
            m_tag = other.m_tag;
            other.m_tag = 0;
        }
        return *this;
    }
    ~NameBytes() { release(); }

    [[nodiscard]] std::uint8_t const* data() const noexcept { return on_heap() ? heap_data() : m_raw; }
    [[nodiscard]] std::size_t size() const noexcept { return on_heap() ? heap_size() : m_tag; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] std::uint8_t const* begin() const noexcept { return data(); }
    [[nodiscard]] std::uint8_t const* end() const noexcept { return data() + size(); }
    [[nodiscard]] std::uint8_t operator[](std::size_t at) const noexcept { return data()[at]; }
    // A name converts to a view of its bytes as any contiguous range does.
    [[nodiscard]] ByteView view() const noexcept { return {data(), size()}; }
    // A byte vector of the same bytes.
    [[nodiscard]] Bytes to_vector() const { return {begin(), end()}; }

    friend bool operator==(NameBytes const& left, NameBytes const& right) noexcept
    {
        return equal(left.view(), right.view());
    }
    friend bool operator==(NameBytes const& left, Bytes const& right) noexcept
    {
        return equal(left.view(), ByteView {right});
    }

private:
    // The tag is the length of bytes held in place, or `heap_tag` when the
    // first bytes of `m_raw` hold the address of a heap block: the length,
    // then the bytes.
    static constexpr std::uint8_t heap_tag = 0xFF;

    [[nodiscard]] bool on_heap() const noexcept { return m_tag == heap_tag; }
    [[nodiscard]] std::uint8_t* heap_block() const noexcept
    {
        std::uint8_t* block = nullptr;
        std::memcpy(&block, m_raw, sizeof block);
        return block;
    }
    [[nodiscard]] std::uint8_t* heap_data() const noexcept { return heap_block() + sizeof(std::size_t); }
    [[nodiscard]] std::size_t heap_size() const noexcept
    {
        std::size_t length = 0;
        std::memcpy(&length, heap_block(), sizeof length);
        return length;
    }
    static bool equal(ByteView left, ByteView right) noexcept
    {
        return left.size() == right.size()
            && (left.empty() || std::memcmp(left.data(), right.data(), left.size()) == 0);
    }
    void assign(ByteView bytes)
    {
        if (bytes.size() <= inline_capacity) {
            if (!bytes.empty()) {
                std::memcpy(m_raw, bytes.data(), bytes.size());
            }
            m_tag = static_cast<std::uint8_t>(bytes.size());
            return;
        }
        std::size_t const length = bytes.size();
        auto* block = new std::uint8_t[sizeof length + length];
        std::memcpy(block, &length, sizeof length);
        std::memcpy(block + sizeof length, bytes.data(), length);
        std::memcpy(m_raw, &block, sizeof block);
        m_tag = heap_tag;
    }
    void release() noexcept
    {
        if (on_heap()) {
            delete[] heap_block();
        }
        m_tag = 0;
    }

    alignas(std::uint8_t*) std::uint8_t m_raw[inline_capacity] {};
    std::uint8_t m_tag = 0;
};
static_assert(sizeof(NameBytes) == 16, "a key takes two thirds of the room of a byte vector");

struct Null {
    friend bool operator==(Null, Null) = default;
};

struct String {
    Bytes bytes;
    // True when the string was written in angle brackets; only the text form
    // reads it, to write the string back the way it was read.
    bool hex = false;
    friend bool operator==(String const&, String const&) = default;
};

// A name's bytes after its #xx escapes are resolved, without the "/".
struct Name {
    NameBytes bytes;
    friend bool operator==(Name const&, Name const&) = default;
};

using Array = std::vector<Object>;

// A dictionary in reading order. A repeated key stays as often as it was
// read; lookups take the first entry.
struct Dict {
    std::vector<DictEntry> entries;

    // The value of the first entry whose key bytes equal `key` exactly.
    [[nodiscard]] Object const* get(std::string_view key) const;
    friend bool operator==(Dict const&, Dict const&) = default;
};

struct Stream {
    // The declared /Length, when it was an integer or a reference that
    // resolved to one while the object was read. Negative values are kept.
    std::optional<std::int64_t> length;
    Dict dict;
    // The data's byte range in the file as the parser settled it.
    std::uint64_t data_start = 0;
    std::uint64_t data_end = 0;
    // The indirect object whose value the stream is, set by the lookups that
    // know it; an encrypted stream is decrypted with that object's key.
    std::optional<ObjRef> owner;
    friend bool operator==(Stream const&, Stream const&) = default;
};

// A stream held apart from the value that is it: streams are the largest
// of the values and the rarest, and a value takes the room of its largest
// kind. Copies copy the stream. The members that copy, move or drop a
// stream are defined below `DictEntry`, which they need complete.
class StreamBox {
public:
    StreamBox(Stream stream);
    StreamBox(StreamBox const& other);
    StreamBox(StreamBox&& other) noexcept;
    StreamBox& operator=(StreamBox const& other);
    StreamBox& operator=(StreamBox&& other) noexcept;
    ~StreamBox();

    [[nodiscard]] Stream& operator*() { return *m_stream; }
    [[nodiscard]] Stream const& operator*() const { return *m_stream; }
    [[nodiscard]] Stream* operator->() { return m_stream.get(); }
    [[nodiscard]] Stream const* operator->() const { return m_stream.get(); }
    friend bool operator==(StreamBox const& left, StreamBox const& right);

private:
    std::unique_ptr<Stream> m_stream;
};

// The variants in their fixed order: null, boolean, integer, real, string,
// name, array, dictionary, stream, reference.
using ObjectValue = std::variant<Null, bool, std::int64_t, double, String, Name, Array, Dict, StreamBox, ObjRef>;

// The stream a value is, if it is one.
inline Stream const* stream_of(ObjectValue const& value)
{
    auto const* box = std::get_if<StreamBox>(&value);
    return box ? &**box : nullptr;
}
inline Stream* stream_of(ObjectValue& value)
{
    auto* box = std::get_if<StreamBox>(&value);
    return box ? &**box : nullptr;
}

struct Object {
    ObjectValue value;
    Span span;

    friend bool operator==(Object const&, Object const&) = default;

    [[nodiscard]] bool is_null() const { return std::holds_alternative<Null>(value); }
    [[nodiscard]] std::int64_t const* as_integer() const { return std::get_if<std::int64_t>(&value); }
    [[nodiscard]] double const* as_real() const { return std::get_if<double>(&value); }
    [[nodiscard]] bool const* as_bool() const { return std::get_if<bool>(&value); }
    [[nodiscard]] String const* as_string() const { return std::get_if<String>(&value); }
    [[nodiscard]] Name const* as_name() const { return std::get_if<Name>(&value); }
    [[nodiscard]] Array const* as_array() const { return std::get_if<Array>(&value); }
    [[nodiscard]] Dict const* as_dict() const { return std::get_if<Dict>(&value); }
    [[nodiscard]] Stream const* as_stream() const { return stream_of(value); }
    [[nodiscard]] Stream* as_stream() { return stream_of(value); }
    [[nodiscard]] ObjRef const* as_reference() const { return std::get_if<ObjRef>(&value); }
    // True when the value is a name whose bytes equal `name`.
    [[nodiscard]] bool is_name(std::string_view name) const;
};

struct DictEntry {
    NameBytes key;
    // The key's name token, from its "/" to its last byte.
    Span key_span;
    Object value;
    friend bool operator==(DictEntry const&, DictEntry const&) = default;
};

inline StreamBox::StreamBox(Stream stream)
    : m_stream(std::make_unique<Stream>(std::move(stream)))
{
}
inline StreamBox::StreamBox(StreamBox const& other)
    : StreamBox(*other)
{
}
inline StreamBox::StreamBox(StreamBox&& other) noexcept = default;
inline StreamBox& StreamBox::operator=(StreamBox const& other)
{
    if (this != &other) {
        m_stream = std::make_unique<Stream>(*other);
    }
    return *this;
}
inline StreamBox& StreamBox::operator=(StreamBox&& other) noexcept = default;
inline StreamBox::~StreamBox() = default;
inline bool operator==(StreamBox const& left, StreamBox const& right)
{
    return *left == *right;
}

// Where an indirect object was found.
struct InFile {
    // Where its object header ("12 0 obj") starts.
    std::uint64_t offset = 0;
    friend bool operator==(InFile, InFile) = default;
};
struct InObjectStream {
    ObjRef stream;
    // The member's position in the container's list (saturated).
    std::uint32_t index = 0;
    friend bool operator==(InObjectStream, InObjectStream) = default;
};
using ObjectLocation = std::variant<InFile, InObjectStream>;

struct IndirectObject {
    Object object;
    ObjectLocation location;
    // For an object read from the file the number and generation of its
    // header (generation saturated); for a compressed object those asked for.
    ObjRef reference;
    // From the header to just past "endobj", or the member value's span in
    // the container's decoded data.
    Span span;
    // Index, oldest first, of the revision whose entry led to the object.
    std::uint64_t revision = 0;
};

// Byte helpers shared by the readers.
inline std::string_view as_text(ByteView bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}
inline ByteView as_bytes(std::string_view text)
{
    return {reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
}
inline Bytes to_bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

} // namespace quorven::raw
