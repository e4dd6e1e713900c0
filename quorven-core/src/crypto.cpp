#include <quorven/core/crypto.h>

#include <algorithm>
#include <cstddef>

namespace quorven::core::crypto {

namespace {

// Per-round shift amounts of RFC 1321, 3.4.
constexpr std::array<std::uint32_t, 64> md5_shifts {
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22,
    7,
    12,
    17,
    22, //
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20,
    5,
    9,
    14,
    20, //
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23,
    4,
    11,
    16,
    23, //
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
    6,
    10,
    15,
    21,
};

// T[i] = floor(|sin(i + 1)| * 2^32), tabled as RFC 1321 prints them.
constexpr std::array<std::uint32_t, 64> md5_sines {
    0xd76aa478,
    0xe8c7b756,
    0x242070db,
    0xc1bdceee,
    0xf57c0faf,
    0x4787c62a,
    0xa8304613,
    0xfd469501, //
    0x698098d8,
    0x8b44f7af,
    0xffff5bb1,
    0x895cd7be,
    0x6b901122,
    0xfd987193,
    0xa679438e,
    0x49b40821, //
    0xf61e2562,
    0xc040b340,
    0x265e5a51,
    0xe9b6c7aa,
    0xd62f105d,
    0x02441453,
    0xd8a1e681,
    0xe7d3fbc8, //
    0x21e1cde6,
    0xc33707d6,
    0xf4d50d87,
    0x455a14ed,
    0xa9e3e905,
    0xfcefa3f8,
    0x676f02d9,
    0x8d2a4c8a, //
    0xfffa3942,
    0x8771f681,
    0x6d9d6122,
    0xfde5380c,
    0xa4beea44,
    0x4bdecfa9,
    0xf6bb4b60,
    0xbebfbc70, //
    0x289b7ec6,
    0xeaa127fa,
    0xd4ef3085,
    0x04881d05,
    0xd9d4d039,
    0xe6db99e5,
    0x1fa27cf8,
    0xc4ac5665, //
    0xf4292244,
    0x432aff97,
    0xab9423a7,
    0xfc93a039,
    0x655b59c3,
    0x8f0ccc92,
    0xffeff47d,
    0x85845dd1, //
    0x6fa87e4f,
    0xfe2ce6e0,
    0xa3014314,
    0x4e0811a1,
    0xf7537e82,
    0xbd3af235,
    0x2ad7d2bb,
    0xeb86d391,
};

constexpr std::uint32_t rotate_left(std::uint32_t value, std::uint32_t shift)
{
    return (value << shift) | (value >> (32U - shift));
}

struct Md5State {
    std::array<std::uint32_t, 4> words {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    void process(std::uint8_t const* block)
    {
        std::array<std::uint32_t, 16> m {};
        for (std::size_t i = 0; i < 16; ++i) {
            m[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8U)
                | (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16U)
                | (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24U);
        }
        std::uint32_t a = words[0];
        std::uint32_t b = words[1];
        std::uint32_t c = words[2];
        std::uint32_t d = words[3];
        for (std::size_t i = 0; i < 64; ++i) {
            std::uint32_t f = 0;
            std::size_t g = 0;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            std::uint32_t const next = b + rotate_left(a + f + md5_sines[i] + m[g], md5_shifts[i]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        words[0] += a;
        words[1] += b;
        words[2] += c;
        words[3] += d;
    }
};

} // namespace

std::string_view crypto_error_text(CryptoError error)
{
    switch (error) {
    case CryptoError::EmptyKey:
        return "the RC4 key is empty";
    }
    return "unknown error";
}

Md5Digest md5(raw::ByteView data)
{
    Md5State state;
    std::size_t const whole = data.size() / 64 * 64;
    for (std::size_t offset = 0; offset < whole; offset += 64) {
        state.process(data.data() + offset);
    }
    // The tail, the 0x80 marker, zero padding to 56 mod 64 and the bit length
    // (mod 2^64, least significant byte first) fill one or two final blocks.
    std::array<std::uint8_t, 128> tail {};
    std::size_t const rest = data.size() - whole;
    std::copy_n(data.data() + whole, rest, tail.data());
    tail[rest] = 0x80;
    std::size_t const tail_size = rest < 56 ? 64 : 128;
    std::uint64_t const bits = static_cast<std::uint64_t>(data.size()) * 8U;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[tail_size - 8 + i] = static_cast<std::uint8_t>(bits >> (8U * i));
    }
    for (std::size_t offset = 0; offset < tail_size; offset += 64) {
        state.process(tail.data() + offset);
    }
    Md5Digest digest {};
    for (std::size_t i = 0; i < 16; ++i) {
        digest[i] = static_cast<std::uint8_t>(state.words[i / 4] >> (8U * (i % 4)));
    }
    return digest;
}

std::expected<raw::Bytes, CryptoError> rc4(raw::ByteView key, raw::ByteView data)
{
    if (key.empty()) {
        return std::unexpected(CryptoError::EmptyKey);
    }
    std::array<std::uint8_t, 256> state {};
    for (std::size_t i = 0; i < state.size(); ++i) {
        state[i] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < state.size(); ++i) {
        j = static_cast<std::uint8_t>(j + state[i] + key[i % key.size()]);
        std::swap(state[i], state[j]);
    }
    raw::Bytes out(data.size());
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    for (std::size_t k = 0; k < data.size(); ++k) {
        x = static_cast<std::uint8_t>(x + 1);
        y = static_cast<std::uint8_t>(y + state[x]);
        std::swap(state[x], state[y]);
        std::uint8_t const pad = state[static_cast<std::uint8_t>(state[x] + state[y])];
        out[k] = static_cast<std::uint8_t>(data[k] ^ pad);
    }
    return out;
}

std::string_view user_password_check_word(UserPasswordCheck check)
{
    switch (check) {
    case UserPasswordCheck::Required:
        return "required";
    case UserPasswordCheck::Empty:
        return "empty";
    case UserPasswordCheck::Untested:
        return "untested";
    }
    return "untested";
}

namespace {

// The password padding string of ISO 32000-1, 7.6.3.3, algorithm 2 step a.
constexpr std::array<std::uint8_t, 32> password_padding {
    0x28,
    0xBF,
    0x4E,
    0x5E,
    0x4E,
    0x75,
    0x8A,
    0x41,
    0x64,
    0x00,
    0x4E,
    0x56,
    0xFF,
    0xFA,
    0x01,
    0x08, //
    0x2E,
    0x2E,
    0x00,
    0xB6,
    0xD0,
    0x68,
    0x3E,
    0x80,
    0x2F,
    0x0C,
    0xA9,
    0xFE,
    0x64,
    0x53,
    0x69,
    0x7A,
};

void append(raw::Bytes& out, raw::ByteView bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Algorithm 2 with the empty password: the file key of `key_length` bytes.
raw::Bytes empty_password_key(StandardSecurityValues const& values, std::uint32_t revision, std::size_t key_length)
{
    raw::Bytes input;
    append(input, password_padding);
    raw::Bytes const& owner = *values.owner_key;
    // Only the first 32 bytes of /O count; a shorter one is used as it is.
    append(input, raw::ByteView {owner}.first(std::min<std::size_t>(owner.size(), 32)));
    auto const p = static_cast<std::uint32_t>(*values.permissions);
    for (std::uint32_t i = 0; i < 4; ++i) {
        input.push_back(static_cast<std::uint8_t>(p >> (8U * i)));
    }
    append(input, values.id_first);
    if (revision == 4 && !values.encrypt_metadata) {
        append(input, std::array<std::uint8_t, 4> {0xFF, 0xFF, 0xFF, 0xFF});
    }
    Md5Digest digest = md5(input);
    if (revision >= 3) {
        for (int round = 0; round < 50; ++round) {
            digest = md5(raw::ByteView {digest}.first(key_length));
        }
    }
    return {digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(key_length)};
}

// Algorithms 4 and 5: the value that /U starts with when the empty password
// is the user password.
raw::Bytes expected_user_value(StandardSecurityValues const& values, std::uint32_t revision, raw::Bytes const& key)
{
    if (revision == 2) {
        return rc4(key, password_padding).value_or(raw::Bytes {});
    }
    raw::Bytes input;
    append(input, password_padding);
    append(input, values.id_first);
    Md5Digest const digest = md5(input);
    raw::Bytes value = rc4(key, digest).value_or(raw::Bytes {});
    raw::Bytes round_key(key.size());
    for (std::uint8_t round = 1; round <= 19; ++round) {
        for (std::size_t i = 0; i < key.size(); ++i) {
            round_key[i] = static_cast<std::uint8_t>(key[i] ^ round);
        }
        value = rc4(round_key, value).value_or(raw::Bytes {});
    }
    return value;
}

} // namespace

UserPasswordCheck check_empty_user_password(StandardSecurityValues const& values)
{
    if (values.filter != "Standard" || !values.revision || !values.owner_key || !values.user_key
        || !values.permissions) {
        return UserPasswordCheck::Untested;
    }
    std::uint32_t const revision = *values.revision;
    if (revision < 2 || revision > 4) {
        return UserPasswordCheck::Untested;
    }
    std::size_t const key_length = revision == 2 ? 5 : std::clamp<std::size_t>(values.key_bits / 8U, 5, 16);
    raw::Bytes const key = empty_password_key(values, revision, key_length);
    raw::Bytes const expected = expected_user_value(values, revision, key);
    std::size_t const compared = revision == 2 ? 32 : 16;
    if (expected.size() != compared || values.user_key->size() < compared) {
        return UserPasswordCheck::Untested;
    }
    return std::equal(expected.begin(), expected.end(), values.user_key->begin()) ? UserPasswordCheck::Empty
                                                                                  : UserPasswordCheck::Required;
}

} // namespace quorven::core::crypto
