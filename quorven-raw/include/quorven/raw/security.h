#pragma once

// The standard security handler (ISO 32000-1, 7.6.3; ISO 32000-2, 7.6.4) as
// far as the empty user password takes it: the file key and its check
// against /U, and the decryption of strings and streams object by object.
// A file that needs a real password stays unreadable: no other password is
// ever tried. Nothing here encrypts a file; the ciphers exist to read files,
// not to protect anything.

#include <quorven/raw/filters.h>
#include <quorven/raw/object.h>

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

namespace quorven::raw::security {

using Md5Digest = std::array<std::uint8_t, 16>;

// The RFC 1321 digest of `data` (any length, including empty), bytes in the
// order the RFC writes them.
[[nodiscard]] Md5Digest md5(ByteView data);

// `data` combined with the RC4 keystream of `key`; encrypting and decrypting
// are the same call. Keys longer than 256 bytes only use their first 256, as
// the key schedule does. Nothing for an empty key.
[[nodiscard]] std::optional<Bytes> rc4(ByteView key, ByteView data);

enum class ShaVariant : std::uint8_t { Sha256, Sha384, Sha512 };

// The FIPS 180-4 digest of `data`: 32, 48 or 64 bytes.
[[nodiscard]] Bytes sha2(ShaVariant variant, ByteView data);

// AES (FIPS 197) in CBC mode (NIST SP 800-38A) without padding: the PDF
// handler adds and strips its own. `key` is 16 or 32 bytes, `iv` 16 bytes and
// `data` a whole number of 16-byte blocks; nothing otherwise.
[[nodiscard]] std::optional<Bytes> aes_cbc_encrypt(ByteView key, ByteView iv, ByteView data);
[[nodiscard]] std::optional<Bytes> aes_cbc_decrypt(ByteView key, ByteView iv, ByteView data);

// The values the key derivation reads from /Encrypt and the trailer, already
// taken out of the file by the caller.
struct KeyInputs {
    // /R.
    std::uint32_t revision = 0;
    // /O and /U; /UE for revisions 5 and 6.
    Bytes owner;
    Bytes user;
    Bytes user_encrypted;
    // The low 32 bits of /P.
    std::uint32_t permissions = 0;
    // The first string of the trailer's /ID, empty when there is none.
    Bytes id_first;
    // /EncryptMetadata, read for revision 4.
    bool encrypt_metadata = true;
    // The file key's length in bytes for revisions 3 and 4 (5 to 16);
    // revision 2 always uses 5, revisions 5 and 6 always 32.
    std::size_t key_length = 5;
};

enum class KeyFailure : std::uint8_t {
    // The values are sound and the empty password does not match /U.
    PasswordRequired,
    // A value is too short for the revision, or the revision is unknown.
    Malformed,
};

struct KeyError {
    KeyFailure failure = KeyFailure::Malformed;
    // For Malformed: what is wrong, as "/U is 20 bytes long, 32 expected".
    std::string reason;
};

// The file key that the empty user password gives, checked against /U.
// Revisions 2 to 4: algorithm 2 with the check of algorithm 4 (revision 2)
// or 5 (revisions 3 and 4); only the first 32 bytes of /O count, and a
// shorter /O is used as it is. Revisions 5 and 6: algorithm 2.A with the hash
// of algorithm 2.B (revision 6) or plain SHA-256 (revision 5), /UE decrypted
// with the intermediate key. Any other revision is Malformed.
[[nodiscard]] std::expected<Bytes, KeyError> empty_password_key(KeyInputs const& inputs);

// How strings or streams are encrypted: a crypt filter method (ISO 32000-2,
// Table 25), or the one method of /V 1 and 2.
enum class CryptMethod : std::uint8_t {
    // Not encrypted.
    Identity,
    Rc4,
    // AES-128 in CBC mode with a per-object key.
    AesV2,
    // AES-256 in CBC mode with the file key.
    AesV3,
};

// What decrypts a file that the empty user password opens.
struct Decryption {
    Bytes key;
    CryptMethod strings = CryptMethod::Rc4;
    CryptMethod streams = CryptMethod::Rc4;
    // Embedded files (/EFF); the stream method unless set.
    CryptMethod embedded_files = CryptMethod::Rc4;
    // The crypt filters of /CF by name (and /Identity), for streams whose
    // /Filter starts with /Crypt.
    std::map<Bytes, CryptMethod, BytesLess> filters;
    // False when /EncryptMetadata is false: /Type /Metadata streams are plain.
    bool encrypt_metadata = true;
    // The indirect object that holds the /Encrypt dictionary, whose strings
    // are never encrypted.
    std::optional<ObjRef> encrypt_object;
};

enum class LockReason : std::uint8_t {
    // The standard handler's values are sound, but the empty user password
    // does not open the file.
    PasswordRequired,
    // /Filter names another security handler, or none.
    UnknownHandler,
    // A /V, /R or crypt filter method that is not supported.
    Unsupported,
    // A value is missing, of the wrong type or of the wrong length.
    Malformed,
};

// Why an encrypted file cannot be read.
struct Lock {
    LockReason reason = LockReason::Malformed;
    // One phrase naming the cause: "the empty user password does not open
    // it", "/U is 20 bytes long, 32 expected".
    std::string detail;
};

// Reads the /Encrypt dictionary (values resolved with `resolve`) and, with
// the first /ID string of the trailer, opens the file with the empty user
// password. `encrypt_object` is the object holding the dictionary, when it
// is an indirect one. Never throws; every fault of the dictionary is a Lock.
[[nodiscard]] std::expected<Decryption, Lock> open_with_empty_password(
    Dict const& encrypt, ByteView id_first, std::optional<ObjRef> encrypt_object, ParamResolver const& resolve);

// Decrypts one string or stream's data of object `owner` with `method`
// (ISO 32000-1, 7.6.2, algorithm 1; ISO 32000-2, algorithm 1.A). AES data is
// a 16-byte initialisation vector and whole blocks: shorter data gives
// nothing, a trailing partial block is dropped, and PKCS #5 padding is
// stripped when it is well-formed.
[[nodiscard]] Bytes decrypt(Decryption const& decryption, CryptMethod method, ObjRef owner, ByteView data);

// Decrypts every string inside `value`, the value of indirect object
// `owner`, with the string method; the /Contents of a signature dictionary
// stays as it is (ISO 32000-2, 7.6.2).
void decrypt_strings(Decryption const& decryption, ObjRef owner, ObjectValue& value);

// The method for the data of a stream with dictionary `dict`: Identity for /Type /XRef and for metadata left in the
// clear, the named filter for a leading /Crypt filter, the embedded-file method for /Type /EmbeddedFile, the stream
// method otherwise. Nothing when a /Crypt filter names a filter that /CF does not define.
[[nodiscard]] std::optional<CryptMethod> stream_method(
    Decryption const& decryption, Dict const& dict, ParamResolver const& resolve);

} // namespace quorven::raw::security
