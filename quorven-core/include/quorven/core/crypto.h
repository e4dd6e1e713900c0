#pragma once

// The two primitives of the PDF standard security handler (ISO 32000-1,
// 7.6.3): the MD5 digest and the RC4 stream cipher, plus the test whether the
// empty user password opens a file, built on them. They exist to describe
// encrypted files, not to protect anything. The raw reader's security
// handler (quorven/raw/security.h) implements them; these are its face for
// the programs.

#include <quorven/raw/object.h>
#include <quorven/raw/security.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorven::core::crypto {

using Md5Digest = raw::security::Md5Digest;

enum class CryptoError : std::uint8_t {
    // RC4 needs a key of at least one byte.
    EmptyKey,
};

// "the RC4 key is empty".
[[nodiscard]] std::string_view crypto_error_text(CryptoError error);

// The RFC 1321 digest of `data` (any length, including empty), bytes in the
// order the RFC writes them. Never fails.
[[nodiscard]] Md5Digest md5(raw::ByteView data);

// `data` combined with the RC4 keystream of `key`; encrypting and decrypting
// are the same call. The standard security handler's keys are 5 to 16 bytes,
// but any non-empty key up to 256 bytes is accepted (longer keys only use
// their first 256 bytes, as the key schedule does). An empty key gives
// `EmptyKey`.
[[nodiscard]] std::expected<raw::Bytes, CryptoError> rc4(raw::ByteView key, raw::ByteView data);

// Result of the empty-user-password test.
enum class UserPasswordCheck : std::uint8_t {
    // The test ran and the empty password does not open the file.
    Required,
    // The empty password opens the file.
    Empty,
    // The test could not run (not the standard handler, a revision other
    // than 2 to 4, or values missing or too short).
    Untested,
};

// "required", "empty", "untested".
[[nodiscard]] std::string_view user_password_check_word(UserPasswordCheck check);

// The values of the encryption dictionary and trailer that the test reads,
// already taken out of the file by the caller (references resolved, null
// entries treated as missing).
struct StandardSecurityValues {
    // /Filter without its slash.
    std::string filter;
    // /R, when an integer that fits.
    std::optional<std::uint32_t> revision;
    // /O and /U, when they are strings.
    std::optional<raw::Bytes> owner_key;
    std::optional<raw::Bytes> user_key;
    // The low 32 bits of /P, when it is an integer.
    std::optional<std::int32_t> permissions;
    // The key length in bits that the handler's algorithm uses (for /V 2 the
    // /Length, for AESV2 128, 40 by default).
    std::uint32_t key_bits = 40;
    // The first element of the trailer's /ID when it is a string, else empty.
    raw::Bytes id_first;
    // /EncryptMetadata; true unless the entry is the boolean false.
    bool encrypt_metadata = true;
};

// Whether the empty user password opens the file: ISO 32000-1, 7.6.3.3,
// algorithm 2 (the file key) with algorithm 4 (revision 2) or 5 (revisions 3
// and 4) computing the /U value to compare, as algorithm 6 does. Runs only for
// the filter "Standard", revisions 2 to 4, string /O and /U, and a present /P;
// otherwise, or when /U is shorter than the value compared, `Untested`.
// Revisions 5 and 6 (AES-256) are never tested. Malformed values can only give
// `Required` or `Untested`; it never fails.
[[nodiscard]] UserPasswordCheck check_empty_user_password(StandardSecurityValues const& values);

} // namespace quorven::core::crypto
