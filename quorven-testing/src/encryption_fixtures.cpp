/*
 * Builds small PDFs for testing the standard security handler: one really encrypted with RC4, one
 * plain tagged file to be encrypted by other means, and a table of files whose /Encrypt dictionary
 * must be refused. The encrypted file is computed step by step here, so its key, /U value and
 * object data must all come from the same /O, /P and /ID that its dictionary and trailer state.
 * The hostile files share one body and differ only in that dictionary, each paired with the reason
 * expected for its refusal.
 */
#include <quorven/testing/encryption_fixtures.h>

#include <quorven/raw/security.h>
#include <quorven/testing/hex.h>
#include <quorven/testing/pdf_builder.h>

#include <string_view>

namespace quorven::testkit {
namespace {

// 32 and 48 bytes of hex: long enough for every /O and /U length check, and
// never what the empty password gives.
constexpr std::string_view hex32 = "<0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF>";
// 48 bytes is the length of /O and /U under /V 5: a 32-byte hash followed by two 8-byte salts.
constexpr std::string_view hex48
    = "<0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF>";

// The content and title are written in plain; only the dictionary, as object 6, makes the file
// claim to be encrypted. That is enough for files that are to be refused before anything is
// decrypted.
raw::Bytes with_encrypt(std::string_view dict)
{
    auto builder = PdfBuilder::minimal();
    builder.add_stream(4, "", "BT /F1 12 Tf (secret) Tj ET");
    builder.add_object(5, "<< /Title (plain or not) >>");
    builder.add_object(6, dict);
    builder.add_trailer_entry("Encrypt", "6 0 R");
    builder.add_trailer_entry("Info", "5 0 R");
    builder.add_trailer_entry("ID", "[<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
    return builder.build();
}

std::string standard(std::string_view rest)
{
    return "<< /Filter /Standard " + std::string(rest) + " >>";
}

// The password padding of the standard handler (ISO 32000-1, 7.6.3.3).
constexpr std::string_view padding_hex = "28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A";

// Concatenates the inputs of a hash. The order of `parts` is the order in which MD5 sees them, so
// swapping two of them gives another key.
raw::Bytes joined(std::initializer_list<raw::ByteView> parts)
{
    raw::Bytes out;
    for (raw::ByteView const part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A missing result from the library becomes empty bytes.
raw::Bytes rc4(raw::ByteView key, raw::ByteView data)
{
    return raw::security::rc4(key, data).value_or(raw::Bytes {});
}

} // namespace

// The file opens with the empty user password. Its dictionary is written last because /U depends
// on the key, and the key depends on /O, /P and the file identifier.
raw::Bytes rc4_revision3_file()
{
    raw::Bytes const padding = from_hex(padding_hex);
    // Any 32 bytes serve as /O here: opening with the user password only feeds them into the key
    // hash, so they need to match the dictionary, not an owner password.
    raw::Bytes const owner(32, 0x4F);
    raw::Bytes const id = from_hex("00112233445566778899AABBCCDDEEFF");
    // /P -4, least significant byte first.
    raw::Bytes const permissions {0xFC, 0xFF, 0xFF, 0xFF};
    // Algorithm 2 with the empty password and a 16-byte key.
    raw::security::Md5Digest digest = raw::security::md5(joined({padding, owner, permissions, id}));
    // Revision 3 hashes the digest 50 more times. With a 16-byte key the whole digest goes into
    // each round and becomes the key.
    for (int round = 0; round < 50; ++round) {
        digest = raw::security::md5(digest);
    }
    raw::Bytes const key(digest.begin(), digest.end());
    // Algorithm 5: /U as the empty password gives it, padded to 32 bytes.
    raw::security::Md5Digest const check = raw::security::md5(joined({padding, id}));
    raw::Bytes user = rc4(key, check);
    // Nineteen more RC4 passes follow the one above, each with every key byte XORed with the pass
    // number. The copy starts from `key` each time; carrying the changed key over would mix the
    // pass numbers together.
    for (std::uint8_t pass = 1; pass <= 19; ++pass) {
        raw::Bytes round_key = key;
        for (std::uint8_t& byte : round_key) {
            byte ^= pass;
        }
        user = rc4(round_key, user);
    }
    // RC4 keeps the length, so 16 bytes have come out so far. Revision 3 compares just those,
    // which leaves the other 16 free to be zero.
    user.resize(32, 0);
    // Algorithm 1: each object's data with its own key.
    auto const encrypted = [&key](std::uint32_t number, std::string_view plain) {
        // The low three bytes of the object number, lowest first, then two bytes of generation 0:
        // object 4 adds 04 00 00 00 00. A string or stream therefore decrypts only under the
        // number of the object it was encrypted for.
        raw::Bytes const suffix {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8U),
            static_cast<std::uint8_t>(number >> 16U), 0, 0};
        // The object key is the smaller of key length plus 5 and 16 bytes; 16 + 5 is 21, so the
        // full MD5 digest is used.
        raw::security::Md5Digest const object_key = raw::security::md5(joined({key, suffix}));
        raw::Bytes const data
            = rc4(object_key, raw::ByteView {reinterpret_cast<std::uint8_t const*>(plain.data()), plain.size()});
        return data;
    };
    // The 4 must equal the number the stream is added under below; the same goes for the 5 used
    // for the title.
    raw::Bytes const content = encrypted(4, "0 0 1 rg 10 10 50 50 re f");
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    builder.add_stream(4, "", std::string_view {reinterpret_cast<char const*>(content.data()), content.size()});
    // Written as hex because encrypted bytes can hold parentheses or backslashes, which a literal
    // string would have to escape.
    builder.add_object(5, "<< /Title <" + to_hex(encrypted(5, "Locked title")) + "> >>");
    // /Length is in bits: 128 matches the 16-byte key made above. The dictionary's own /O and /U
    // strings stay unencrypted, since a reader needs them to find the key.
    builder.add_object(
        6, "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" + to_hex(owner) + "> /U <" + to_hex(user) + "> >>");
    builder.set_root({1, 0});
    builder.add_trailer_entry("Info", "5 0 R");
    builder.add_trailer_entry("Encrypt", "6 0 R");
    builder.add_trailer_entry("ID", "[<" + to_hex(id) + "> <" + to_hex(id) + ">]");
    return builder.build();
}

// Plain input for encryption, with text in many places that a reader must decrypt: a compressed
// content stream, catalog, element and Info strings, an ID tree key and a metadata stream.
raw::Bytes tagged_encryption_source()
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /Lang (en-GB) /Metadata 8 0 R >>");
    builder.add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /StructParents 0 >>");
    builder.add_stream(4, "", "/Figure << /MCID 0 >> BDC 0 0 1 rg 10 10 50 50 re f EMC BT (Hello \\(world\\)) Tj ET",
        {.encoding = StreamEncoding::Flate});
    builder.add_object(5, "<< /Type /StructTreeRoot /K 6 0 R /IDTree << /Names [(fig-1) 6 0 R] >> >>");
    // The strings differ in form on purpose of coverage: plain literals, UTF-16BE hex with its
    // byte order mark (<FEFF00E9> is é), and an octal escape, which reaches the PDF as \351
    // because C++ takes one backslash away.
    builder.add_object(6,
        "<< /Type /StructElem /S /Figure /P 5 0 R /Pg 3 0 R /K 0 /Alt (A red circle) /ActualText <FEFF00E9> "
        "/T (Caf\\351) /ID (fig-1) /Lang (fr) >>");
    // The hex string ends in a zero and an FF byte, so code that stops at a zero loses its end.
    builder.add_object(7, "<< /Title (Encrypted test) /Producer <48656C6C6F20FF00> >>");
    builder.add_stream(8, "/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>");
    builder.set_root({1, 0});
    builder.add_trailer_entry("Info", "7 0 R");
    return builder.build();
}

// Each row spoils one point of an otherwise plausible dictionary, apart from the short ones at the
// end. Rows that test one entry give valid lengths to the others, so that the expected reason is
// the one reached.
std::vector<EncryptionFixture> hostile_encryption_fixtures()
{
    std::string const o = "/O " + std::string(hex32);
    std::string const u = "/U " + std::string(hex32);
    std::string const aes_values = "/O " + std::string(hex48) + " /U " + std::string(hex48);
    std::string const crypt_filters = "/CF << /StdCF << /CFM /AESV2 /Length 16 >> >> ";
    // `reason` can be just the start of a message: the row for length 4096 stops at "key length",
    // where the one for length 0 goes on to the allowed range.
    struct Row {
        char const* name;
        std::string dict;
        char const* reason;
    };
    // In "v5-short-u" both /O and /U have 32 bytes instead of 48, and the expected reason names
    // /O, so the row also depends on /O being checked first.
    Row const rows[] = {
        {"no-o", standard("/V 1 /R 2 " + u + " /P -4"), "/O is missing"},
        {"no-u", standard("/V 1 /R 2 " + o + " /P -4"), "/U is missing"},
        {"short-o", standard("/V 1 /R 2 /O <0011> " + u + " /P -4"), "/O is 2 bytes long, 32 expected"},
        {"short-u", standard("/V 2 /R 3 /Length 128 " + o + " /U <00112233> /P -4"), "/U is 4 bytes long, 32 expected"},
        {"o-not-string", standard("/V 1 /R 2 /O 12 " + u + " /P -4"), "/O is missing"},
        {"no-p", standard("/V 1 /R 2 " + o + " " + u), "/P is missing"},
        {"no-r", standard("/V 1 " + o + " " + u + " /P -4"), "/R is missing"},
        {"r-99", standard("/V 2 /R 99 " + o + " " + u + " /P -4"), "revision 99 with /V 2"},
        {"v-3", standard("/V 3 /R 3 " + o + " " + u + " /P -4"), "revision 3 with /V 3"},
        {"length-0", standard("/V 2 /R 3 /Length 0 " + o + " " + u + " /P -4"),
            "/Length 0 is not a key length of 40 to 128 bits"},
        {"length-huge", standard("/V 2 /R 3 /Length 4096 " + o + " " + u + " /P -4"),
            "/Length 4096 is not a key length"},
        {"v5-short-ue", standard("/V 5 /R 6 " + aes_values + " /UE <0011> /OE " + std::string(hex32) + " /P -4"),
            "/UE is 2 bytes long, 32 expected"},
        {"v5-no-ue", standard("/V 5 /R 6 " + aes_values + " /P -4"), "/UE is missing"},
        {"v5-short-u", standard("/V 5 /R 6 " + o + " " + u + " /UE " + std::string(hex32) + " /P -4"),
            "/O is 32 bytes long, 48 expected"},
        {"v4-unknown-method",
            standard(
                "/V 4 /R 4 /CF << /StdCF << /CFM /Rot13 >> >> /StmF /StdCF /StrF /StdCF " + o + " " + u + " /P -4"),
            "the method of crypt filter /StdCF is not supported"},
        {"v4-undefined-filter",
            standard("/V 4 /R 4 " + crypt_filters + "/StmF /Other /StrF /StdCF " + o + " " + u + " /P -4"),
            "/StmF names crypt filter /Other"},
        {"wrong-password", standard("/V 1 /R 2 " + o + " " + u + " /P -4"), "the empty user password does not open it"},
        {"other-handler", "<< /Filter /Adobe.PubSec /V 4 /R 4 >>", "security handler /Adobe.PubSec is not supported"},
        {"no-filter", "<< /V 1 /R 2 >>", "/Encrypt names no security handler"},
    };
    // The PDFs are built here, while the rows hold only dictionary text.
    std::vector<EncryptionFixture> fixtures;
    for (auto const& row : rows) {
        fixtures.push_back({row.name, with_encrypt(row.dict), row.reason});
    }
    return fixtures;
}

} // namespace quorven::testkit
