/*
 * Checks decryption from the cipher and hash functions up to whole documents. The first tests hold
 * AES and SHA-2 against published values, and the padding test then relies on the encrypting
 * function to make its input. The middle tests fill in a Decryption by hand to see which method a
 * stream or string gets. The last ones cover failure: documents whose encryption cannot be opened
 * still load with one warning, and key derivation tells malformed values from a password that does
 * not fit.
 */
#include <quorven/raw/security.h>

#include <quorven/raw/document.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/parser.h>
#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/hex.h>

#include <gtest/gtest.h>

#include <string>

namespace quorven::raw {
namespace {

using testkit::from_hex;
using testkit::to_hex;

// Both directions are checked against fixed values, since a round trip alone would also pass if
// encryption and decryption shared the same mistake.
TEST(SecurityTest, AesMatchesPublishedVectors)
{
    struct Case {
        char const* name;
        char const* key;
        char const* iv;
        char const* plain;
        char const* cipher;
    };
    Case const cases[] = {
        // FIPS 197, appendix C.1 and C.3: one block, which CBC with a zero
        // initialisation vector leaves as the bare cipher.
        {"FIPS 197 C.1", "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
            "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"FIPS 197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
            "00000000000000000000000000000000", "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        // NIST SP 800-38A, F.2.1 to F.2.6: four chained blocks.
        {"SP 800-38A F.2.1", "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
            "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"SP 800-38A F.2.5", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
            "000102030405060708090a0b0c0d0e0f",
            "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
            "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
            "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is as long as the input, with no padding added: one 16-byte block in gives
        // one block out. Padding is dealt with a level higher, in security::decrypt.
        auto const encrypted = security::aes_cbc_encrypt(from_hex(c.key), from_hex(c.iv), from_hex(c.plain));
        ASSERT_TRUE(encrypted.has_value());
        EXPECT_EQ(to_hex(*encrypted), c.cipher);
        auto const decrypted = security::aes_cbc_decrypt(from_hex(c.key), from_hex(c.iv), from_hex(c.cipher));
        ASSERT_TRUE(decrypted.has_value());
        EXPECT_EQ(to_hex(*decrypted), c.plain);
    }
    // Keys of other sizes, a short IV and partial blocks are refused.
    Bytes const block(16, 0);
    // 24 bytes is a valid AES-192 key, but only 16 and 32 are accepted here.
    EXPECT_FALSE(security::aes_cbc_decrypt(Bytes(24, 0), block, block));
    EXPECT_FALSE(security::aes_cbc_decrypt(block, Bytes(8, 0), block));
    EXPECT_FALSE(security::aes_cbc_decrypt(block, block, Bytes(15, 0)));
    // No data at all is whole blocks too, zero of them, and gives an empty result where the calls
    // above give none.
    EXPECT_EQ(security::aes_cbc_decrypt(block, block, {}), Bytes {});
}

TEST(SecurityTest, ShaTwoMatchesPublishedDigests)
{
    // FIPS 180-4's examples of "abc".
    Bytes const abc = to_bytes("abc");
    EXPECT_EQ(to_hex(security::sha2(security::ShaVariant::Sha256, abc)),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // SHA-384 is SHA-512 with other starting values and its result cut to 48 bytes, so a correct
    // SHA-512 does not prove this one.
    EXPECT_EQ(to_hex(security::sha2(security::ShaVariant::Sha384, abc)),
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(to_hex(security::sha2(security::ShaVariant::Sha512, abc)),
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
        "0e"
        "2a9ac94fa54ca49f");
}

TEST(SecurityTest, AesDataKeepsOnlyWellFormedPadding)
{
    // AESV3 uses the file key itself, so the expected plain text can be made
    // here with the cipher under test's encrypting twin.
    security::Decryption decryption;
    // 32 bytes, the AES-256 key size. The object reference passed to decrypt below can stay empty
    // because this method derives no key from it.
    decryption.key = Bytes(32, 7);
    Bytes const iv(16, 1);
    // Puts the IV in front of the cipher text, the layout security::decrypt expects. It adds no
    // padding, so each caller sets the last bytes itself and must pass a multiple of 16.
    auto encrypt = [&](Bytes plain) {
        Bytes data = iv;
        auto const cipher = security::aes_cbc_encrypt(decryption.key, iv, plain);
        data.insert(data.end(), cipher->begin(), cipher->end());
        return data;
    };
    Bytes padded = to_bytes("hello");
    // Five bytes of text and eleven bytes of value 11: each padding byte holds the padding's
    // length.
    padded.resize(16, 11);
    EXPECT_EQ(security::decrypt(decryption, security::CryptMethod::AesV3, {}, encrypt(padded)), to_bytes("hello"));
    // A full block of padding after a whole block of text.
    Bytes whole = to_bytes("0123456789abcdef");
    whole.resize(32, 16);
    EXPECT_EQ(
        security::decrypt(decryption, security::CryptMethod::AesV3, {}, encrypt(whole)), to_bytes("0123456789abcdef"));
    // Padding bytes that disagree are kept as data.
    Bytes odd = to_bytes("hello");
    // Five bytes of text, ten of value 11 and a final 3. The 3 claims three padding bytes, but the
    // two before it are 11, so all sixteen bytes stay.
    odd.resize(15, 11);
    odd.push_back(3);
    EXPECT_EQ(security::decrypt(decryption, security::CryptMethod::AesV3, {}, encrypt(odd)), odd);
    // Only an IV, or less: nothing; a partial block after whole ones is dropped.
    EXPECT_EQ(security::decrypt(decryption, security::CryptMethod::AesV3, {}, iv), Bytes {});
    EXPECT_EQ(security::decrypt(decryption, security::CryptMethod::AesV3, {}, Bytes(5, 0)), Bytes {});
    Bytes tail = encrypt(padded);
    // 16 bytes of IV, 16 of cipher text and 3 left over. The padding is judged on the last whole
    // block, so the text still comes out as "hello".
    tail.insert(tail.end(), {1, 2, 3});
    EXPECT_EQ(security::decrypt(decryption, security::CryptMethod::AesV3, {}, tail), to_bytes("hello"));
}

// Turns a dictionary written as PDF text into a Dict, so the cases below can be read as they would
// stand in a file.
Dict parse_dict(std::string_view text)
{
    Lexer lexer {as_bytes(text)};
    auto const parsed = document::parse_value(lexer, 0);
    // An ASSERT cannot be used in a function that returns a value. The test is marked as failed
    // and goes on with an empty dictionary.
    EXPECT_TRUE(parsed && parsed->as_dict()) << text;
    return parsed && parsed->as_dict() ? *parsed->as_dict() : Dict {};
}

TEST(SecurityTest, CryptFiltersChooseWhatIsDecrypted)
{
    security::Decryption decryption;
    decryption.key = Bytes(16, 9);
    // Streams, strings and embedded files each get a different method, so the result of a case
    // shows which setting was followed.
    decryption.streams = security::CryptMethod::AesV2;
    decryption.strings = security::CryptMethod::Rc4;
    decryption.embedded_files = security::CryptMethod::Identity;
    decryption.filters = {{to_bytes("Identity"), security::CryptMethod::Identity},
        {to_bytes("StdCF"), security::CryptMethod::AesV2}, {to_bytes("Other"), security::CryptMethod::Rc4}};
    // With this false, a /Metadata stream is left as it is instead of following the stream method.
    decryption.encrypt_metadata = false;
    auto const resolve = filters::copy_resolver();
    struct Case {
        char const* dict;
        // Empty means the stream names a crypt filter that is not in the list. That is kept apart
        // from Identity, which says the bytes are already plain, and it does not fall back to the
        // default for streams.
        std::optional<security::CryptMethod> method;
    };
    // The order of the checks shows here: a leading /Crypt takes its name from the parameters at
    // the same place in the array, and without a name it means Identity. The default for streams,
    // AesV2, applies when neither the type nor a leading /Crypt decides.
    Case const cases[] = {
        {"<< /Length 5 >>", security::CryptMethod::AesV2},
        {"<< /Type /XRef /W [1 2 1] >>", security::CryptMethod::Identity},
        {"<< /Type /Metadata /Subtype /XML >>", security::CryptMethod::Identity},
        {"<< /Type /EmbeddedFile >>", security::CryptMethod::Identity},
        // ISO 32000-1, 7.4.10: a leading /Crypt filter names its crypt filter.
        {"<< /Filter /Crypt >>", security::CryptMethod::Identity},
        {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Other >> null] >>", security::CryptMethod::Rc4},
        {"<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", security::CryptMethod::AesV2},
        {"<< /Filter /Crypt /DecodeParms << /Name /Missing >> >>", std::nullopt},
        // A /Crypt filter that is not first is not the stream's crypt filter.
        {"<< /Filter [/FlateDecode /Crypt] >>", security::CryptMethod::AesV2},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dict);
        EXPECT_EQ(security::stream_method(decryption, parse_dict(c.dict), resolve), c.method);
    }

    // Strings: every one is decrypted (RC4 twice gives the text back), but
    // not the /Contents of a signature dictionary.
    ObjRef const owner {7, 0};
    auto encrypted = [&](std::string_view text) {
        return String {security::decrypt(decryption, security::CryptMethod::Rc4, owner, as_bytes(text)), false};
    };
    // /Contents is put in as plain text and would turn to noise if it were decrypted, while /Name
    // is really encrypted. The two together show that the exception covers one entry and not the
    // whole signature dictionary.
    Dict signature;
    signature.entries.push_back({to_bytes("Type"), {}, Object {Name {to_bytes("Sig")}, {}}});
    signature.entries.push_back({to_bytes("Contents"), {}, Object {String {to_bytes("<signature>"), true}, {}}});
    signature.entries.push_back({to_bytes("Name"), {}, Object {encrypted("Signer"), {}}});
    // The signature sits inside an array, so the walk has to go down through nested values to
    // reach its strings.
    Array array {Object {encrypted("first"), {}}, Object {signature, {}}};
    ObjectValue value = array;
    // Works in place on value, which holds its own copy of the array.
    security::decrypt_strings(decryption, owner, value);
    auto const& items = std::get<Array>(value);
    EXPECT_EQ(items[0].as_string()->bytes, to_bytes("first"));
    Dict const& sig = *items[1].as_dict();
    EXPECT_EQ(sig.get("Contents")->as_string()->bytes, to_bytes("<signature>"));
    EXPECT_EQ(sig.get("Name")->as_string()->bytes, to_bytes("Signer"));

    // An /Identity string filter leaves strings alone.
    decryption.strings = security::CryptMethod::Identity;
    ObjectValue plain = String {to_bytes("as written"), false};
    security::decrypt_strings(decryption, owner, plain);
    EXPECT_EQ(std::get<String>(plain).bytes, to_bytes("as written"));
}

// Loading must succeed even though the encryption cannot be used: encrypt is set because the file
// declares it, decryption stays empty because no key was found. Each fixture carries the text its
// warning has to contain.
TEST(SecurityTest, HostileEncryptionDictionariesLeaveTheFileLocked)
{
    for (auto const& fixture : quorven::testkit::hostile_encryption_fixtures()) {
        SCOPED_TRACE(fixture.name);
        auto const raw = document::load(share_bytes(fixture.bytes));
        ASSERT_TRUE(raw.has_value());
        ASSERT_TRUE(raw->encrypt.has_value());
        EXPECT_FALSE(raw->decryption.has_value());
        // Other kinds of finding may occur and are skipped, but the reason for the locked content
        // must be given exactly once, not once for each string or stream.
        int findings = 0;
        for (auto const& diagnostic : raw->diagnostics) {
            if (diagnostic.kind != RawDiagnosticKind::EncryptedContentUnreadable) {
                continue;
            }
            ++findings;
            EXPECT_EQ(diagnostic_severity(diagnostic), Severity::Warning);
            std::string const message = diagnostic_message(diagnostic);
            EXPECT_NE(message.find(fixture.reason), std::string::npos) << message;
            // rfind with position 0 can match only at the very start, so this checks for the
            // prefix.
            EXPECT_EQ(message.rfind("the file is encrypted and its strings and streams cannot be read: ", 0), 0u);
        }
        EXPECT_EQ(findings, 1);
        // Strings stay as written and streams come back raw with a note.
        auto const info = document::get_object(*raw, 5, 0, raw->revisions.size() - 1);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->object.as_dict()->get("Title")->as_string()->bytes, to_bytes("plain or not"));
        auto const content = document::get_object(*raw, 4, 0, raw->revisions.size() - 1);
        ASSERT_TRUE(content && content->object.as_stream());
        auto const decoded = document::decode_stream(*raw, *content->object.as_stream());
        ASSERT_TRUE(decoded.has_value());
        // The lone note is the one about encryption, so the bytes come back as stored and no
        // filter adds a complaint of its own.
        ASSERT_EQ(decoded->notes.size(), 1u);
        EXPECT_EQ(decoded->notes[0].kind, DecodeNoteKind::Encrypted);
        EXPECT_EQ(decoded->data, to_bytes("BT /F1 12 Tf (secret) Tj ET"));
    }
}

// The filler values match no password. Inputs of the right length therefore get as far as the
// password check and fail with PasswordRequired, while a wrong length or revision is Malformed
// before that.
TEST(SecurityTest, KeyDerivationNeedsValuesOfTheRevisionsLength)
{
    security::KeyInputs inputs;
    // The lengths are the largest used in the table, so the resizing below only ever cuts bytes
    // off and never fills in zeros.
    inputs.owner = Bytes(48, 1);
    inputs.user = Bytes(48, 2);
    inputs.user_encrypted = Bytes(32, 3);
    struct Case {
        std::uint32_t revision;
        std::size_t user;
        std::size_t user_encrypted;
        security::KeyFailure failure;
    };
    // Pairs sit on both sides of each limit. Revision 2 needs 32 bytes of user value, and 48 is
    // accepted while 31 is not; revision 3 makes do with 16. Revision 6 needs all 48 and also 32
    // bytes of user_encrypted. Revisions 1 and 7 are refused even with lengths that suit revision
    // 6.
    Case const cases[] = {
        {2, 48, 32, security::KeyFailure::PasswordRequired},
        {2, 31, 32, security::KeyFailure::Malformed},
        {3, 16, 32, security::KeyFailure::PasswordRequired},
        {3, 15, 32, security::KeyFailure::Malformed},
        {6, 48, 32, security::KeyFailure::PasswordRequired},
        {6, 47, 32, security::KeyFailure::Malformed},
        {6, 48, 31, security::KeyFailure::Malformed},
        {5, 48, 32, security::KeyFailure::PasswordRequired},
        {1, 48, 32, security::KeyFailure::Malformed},
        {7, 48, 32, security::KeyFailure::Malformed},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.revision);
        // A copy for each case, because the resizing would otherwise carry over to the next one.
        security::KeyInputs probe = inputs;
        probe.revision = c.revision;
        probe.user.resize(c.user);
        probe.user_encrypted.resize(c.user_encrypted);
        auto const key = security::empty_password_key(probe);
        // Must stop the test if a key was found, since error() may be read only when there is
        // none.
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().failure, c.failure) << key.error().reason;
    }
}

} // namespace
} // namespace quorven::raw
