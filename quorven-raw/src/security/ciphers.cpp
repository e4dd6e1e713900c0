// The ciphers and digests of the standard security handler. MD5 and RC4 are
// the project's own (RFC 1321 and the classic RC4); AES and SHA-2 come from
// OpenSSL's libcrypto.

#include <quorven/raw/security.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace quorven::raw::security {
namespace {

// Shift amounts of RFC 1321, 3.4: four per round, repeated through its 16
// steps.
constexpr std::array<std::array<std::uint32_t, 4>, 4> md5_shifts {{
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
}};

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
            std::uint32_t const next = b + rotate_left(a + f + md5_sines[i] + m[g], md5_shifts[i / 16][i % 4]);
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

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

enum class Direction : int { Decrypt = 0, Encrypt = 1 };

std::optional<Bytes> aes_cbc(Direction direction, ByteView key, ByteView iv, ByteView data)
{
    EVP_CIPHER const* cipher = nullptr;
    if (key.size() == 16) {
        cipher = EVP_aes_128_cbc();
    } else if (key.size() == 32) {
        cipher = EVP_aes_256_cbc();
    }
    if (!cipher || iv.size() != 16 || data.size() % 16 != 0 || data.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> const context {EVP_CIPHER_CTX_new()};
    if (!context
        || EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), static_cast<int>(direction)) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return std::nullopt;
    }
    Bytes out(data.size() + 16);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1
        || EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    return out;
}

} // namespace

Md5Digest md5(ByteView data)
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

std::optional<Bytes> rc4(ByteView key, ByteView data)
{
    if (key.empty()) {
        return std::nullopt;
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
    Bytes out(data.size());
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

Bytes sha2(ShaVariant variant, ByteView data)
{
    EVP_MD const* digest = variant == ShaVariant::Sha256 ? EVP_sha256()
        : variant == ShaVariant::Sha384                  ? EVP_sha384()
                                                         : EVP_sha512();
    Bytes out(static_cast<std::size_t>(EVP_MAX_MD_SIZE));
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, digest, nullptr) != 1) {
        // Only an allocation failure inside libcrypto gets here.
        return {};
    }
    out.resize(size);
    return out;
}

std::optional<Bytes> aes_cbc_encrypt(ByteView key, ByteView iv, ByteView data)
{
    return aes_cbc(Direction::Encrypt, key, iv, data);
}

std::optional<Bytes> aes_cbc_decrypt(ByteView key, ByteView iv, ByteView data)
{
    return aes_cbc(Direction::Decrypt, key, iv, data);
}

} // namespace quorven::raw::security
