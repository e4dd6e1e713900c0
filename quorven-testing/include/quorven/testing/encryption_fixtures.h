#pragma once

// Files for the tests of the security handler: a tagged page to encrypt with
// qpdf, the encryptions to make of it, and small files whose /Encrypt
// dictionary is broken or hostile in one way each (also the load fuzzer's
// seeds).

#include <quorven/raw/object.h>

#include <string>
#include <vector>

namespace quorven::testkit {

struct EncryptionFixture {
    // A short name that can serve as a file name.
    std::string name;
    raw::Bytes bytes;
    // A phrase that the encrypted-content-unreadable message contains.
    std::string reason;
};

// A tagged page whose text strings sit where the structure analysis reads
// them (/Alt, /ActualText, /T, /Lang, /ID and the ID tree), with a Flate
// content stream, an /Info dictionary and a metadata stream.
[[nodiscard]] raw::Bytes tagged_encryption_source();

// One encryption qpdf makes: `qpdf --encrypt USER OWNER BITS OPTIONS --`.
struct QpdfEncryption {
    char const* name;
    int bits;
    char const* options;
};

// RC4 40 and 128 bits, AES 128 and 256 bits, and the two AES ones again
// with metadata in the clear (/EncryptMetadata false).
inline constexpr QpdfEncryption qpdf_encryptions[] = {
    {"rc4-40", 40, ""},
    {"rc4-128", 128, "--use-aes=n"},
    {"aes-128", 128, "--use-aes=y"},
    {"aes-256", 256, ""},
    {"aes-128-clear-metadata", 128, "--use-aes=y --cleartext-metadata"},
    {"aes-256-clear-metadata", 256, "--cleartext-metadata"},
};

// qpdf's options for a file without and with object streams.
inline constexpr char const* qpdf_layouts[] = {"--object-streams=disable", "--object-streams=generate"};

// A one-page file encrypted as the standard handler does with RC4 128-bit
// keys (/V 2, /R 3), made here, that the empty user password opens: its
// content stream, a blue square from (10, 10) to (60, 60) on a 200 by 200
// point page, and its /Info title "Locked title" are encrypted with their
// objects' keys.
[[nodiscard]] raw::Bytes rc4_revision3_file();

// The minimal file (catalog, page tree, one page with a content stream and
// an /Info string) with an /Encrypt dictionary that is sound except for one
// thing, such as a missing /O, a short /U, /R 99, /Length 0 or a short /UE.
[[nodiscard]] std::vector<EncryptionFixture> hostile_encryption_fixtures();

} // namespace quorven::testkit
