/*
 * Checks MD5 and RC4 against published values, then uses them to judge the test for an empty user
 * password. For real files, check_file loads the path, security_values turns the raw encryption
 * dictionary and trailer into plain values, and the result is compared with the answer qpdf gives
 * for the same path. The last test needs no file: it computes a matching /U itself with the two
 * primitives, then breaks one value at a time. The tests share no state, and those that need qpdf
 * or the corpus are skipped without them.
 */
#include <quorven/core/crypto.h>

#include <quorven/raw/document.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/hex.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <string>

namespace quorven::core {
namespace {

using testkit::from_hex;
using testkit::to_hex;

using crypto::UserPasswordCheck;

TEST(CryptoTest, Md5MatchesPublishedDigests)
{
    struct Case {
        std::string input;
        char const* digest;
    };
    Case const cases[] = {
        // The test suite of RFC 1321, appendix A.5.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
        // Around the padding boundaries: 55 bytes fit one final block, 56
        // need a second; 64 is a whole block.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (auto const& c : cases) {
        // The length labels a failure better than the input would. It also tells how many blocks
        // were hashed: 1000 bytes plus at least 9 of padding and length fill sixteen blocks of 64.
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(to_hex(crypto::md5(raw::as_bytes(c.input))), c.digest);
    }
}

TEST(CryptoTest, Rc4MatchesRfc6229Keystreams)
{
    // Rows of RFC 6229, section 2: the keystream (RC4 of zero bytes) at the
    // given offset.
    struct Case {
        char const* key;
        std::size_t offset;
        char const* keystream;
    };
    Case const cases[] = {
        {"0102030405", 0x0000, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 0x0010, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 0x00f0, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 0x1000, "ff25b58995996707e51fbdf08b34d875"},
        {"01020304050607", 0x0000, "293f02d47f37c9b633f2af5285feb46b"},
        {"0102030405060708", 0x0ff0, "d5fa5a3469d29aaaf83d23589db8c85b"},
        {"0102030405060708090a0b0c0d0e0f10", 0x0000, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 0x0100, "d39d566bc6bce30107681515 49f3873f"},
        {"0102030405060708090a0b0c0d0e0f10", 0x1000, "a36a4c301ae8ac13610ccbc12256cacc"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0x0000,
            "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {"833222772a", 0x0000, "80ad97bdc973df8a2e879e92a497efda"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.offset));
        // RC4 cannot start in the middle of its keystream, so everything before the offset is
        // generated too and then cut off. For offset 0x1000 that means 4112 zero bytes, of which
        // the last 16 are compared.
        raw::Bytes const zeros(c.offset + 16, 0);
        auto const stream = crypto::rc4(from_hex(c.key), zeros);
        ASSERT_TRUE(stream.has_value());
        ASSERT_EQ(stream->size(), zeros.size());
        // Passing the expected text through from_hex and to_hex puts it in the same form as the
        // result, so a blank within a row makes no difference.
        EXPECT_EQ(to_hex(raw::ByteView {*stream}.subspan(c.offset)), to_hex(from_hex(c.keystream)));
    }
}

TEST(CryptoTest, Rc4RoundTripsAndRejectsAnEmptyKey)
{
    auto const key = raw::to_bytes("Key");
    auto const plain = raw::to_bytes("Plaintext");
    auto const cipher = crypto::rc4(key, plain);
    ASSERT_TRUE(cipher.has_value());
    // The classic "Key"/"Plaintext" example.
    EXPECT_EQ(to_hex(*cipher), "bbf316e8d940af0ad3");
    // RC4 XORs the data with a keystream that depends on the key alone, so the same call also
    // decrypts.
    auto const back = crypto::rc4(key, *cipher);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, plain);

    auto const empty_data = crypto::rc4(key, {});
    ASSERT_TRUE(empty_data.has_value());
    EXPECT_TRUE(empty_data->empty());

    // The key schedule indexes the key modulo its length, which has no meaning for length 0. An
    // empty key is therefore an error, while empty data above is a valid input with an empty
    // result.
    auto const empty_key = crypto::rc4({}, plain);
    ASSERT_FALSE(empty_key.has_value());
    EXPECT_EQ(empty_key.error(), crypto::CryptoError::EmptyKey);
}

// What a shell would take out of the raw model for the password test.
crypto::StandardSecurityValues security_values(raw::RawDocument const& document)
{
    crypto::StandardSecurityValues values;
    // The caller must have made sure that the document has an encryption dictionary and that it
    // holds /Filter, since both are dereferenced without a test here. check_file does so.
    raw::Dict const& encrypt = *document.encrypt;
    // Follows a reference to its value and turns a missing key into null. The two readers below
    // then give nothing for a missing entry and for one of the wrong type alike.
    auto entry = [&](raw::Dict const& dict, std::string_view key) -> raw::ObjectValue {
        raw::Object const* object = dict.get(key);
        return object ? raw::document::resolve(document, object->value) : raw::ObjectValue {raw::Null {}};
    };
    auto integer = [](raw::ObjectValue const& value) -> std::optional<std::int64_t> {
        auto const* number = std::get_if<std::int64_t>(&value);
        return number ? std::optional(*number) : std::nullopt;
    };
    auto bytes = [](raw::ObjectValue const& value) -> std::optional<raw::Bytes> {
        auto const* string = std::get_if<raw::String>(&value);
        return string ? std::optional(string->bytes) : std::nullopt;
    };
    if (auto const* name = std::get_if<raw::Name>(&encrypt.get("Filter")->value)) {
        values.filter = raw::as_text(name->bytes);
    }
    // The range is tested before the cast, because narrowing would wrap: 4294967298 would
    // otherwise pass as revision 2.
    if (auto r = integer(entry(encrypt, "R")); r && *r >= 0 && *r <= 0xFFFFFFFF) {
        values.revision = static_cast<std::uint32_t>(*r);
    }
    values.owner_key = bytes(entry(encrypt, "O"));
    values.user_key = bytes(entry(encrypt, "U"));
    if (auto p = integer(entry(encrypt, "P"))) {
        // Writers give /P as a signed or an unsigned 32 bit number. Keeping the low 32 bits makes
        // both the same: 4294967292 and -4 both end as -4.
        values.permissions = static_cast<std::int32_t>(static_cast<std::uint32_t>(*p & 0xFFFFFFFF));
    }
    auto const v = integer(entry(encrypt, "V"));
    auto const length = integer(entry(encrypt, "Length"));
    // /Length is in bits and 40 when absent. It only counts when /V is neither 1, which is fixed
    // at 40 bits, nor 4, where the branch below sets the size.
    values.key_bits = static_cast<std::uint32_t>(length.value_or(40));
    if (v == 1) {
        values.key_bits = 40;
    } else if (v == 4) {
        // Crypt filters give their length in bytes (qpdf writes 16).
        values.key_bits = 128;
    }
    // The value needs a name of its own, since get_if takes an address and a temporary has none to
    // give. Only an explicit false changes the default; a missing or non-boolean entry leaves it.
    auto const metadata_value = entry(encrypt, "EncryptMetadata");
    if (auto const* metadata = std::get_if<bool>(&metadata_value); metadata && !*metadata) {
        values.encrypt_metadata = false;
    }
    // The trailer of the last revision supplies /ID. Its first string goes into the key, and as
    // the array element may itself be a reference it is resolved once more; anything but a string
    // counts as empty.
    if (auto const& trailer = document.revisions.back().trailer) {
        auto const id = entry(*trailer, "ID");
        if (auto const* array = std::get_if<raw::Array>(&id); array && !array->empty()) {
            values.id_first = bytes(raw::document::resolve(document, array->front().value)).value_or(raw::Bytes {});
        }
    }
    return values;
}

std::optional<UserPasswordCheck> check_file(std::filesystem::path const& path)
{
    auto const bytes = quorven::testkit::read_shared(path);
    // Nothing means that no check took place, because the file could not be read or loaded or has
    // no usable encryption dictionary. That is kept apart from Untested, which is an answer of the
    // check itself.
    if (!bytes) {
        return std::nullopt;
    }
    auto document = raw::document::load(bytes);
    if (!document || !document->encrypt || !document->encrypt->get("Filter")) {
        return std::nullopt;
    }
    return crypto::check_empty_user_password(security_values(*document));
}

// qpdf's own verdict: --requires-password exits 0 when a password is needed
// and 3 when the file is encrypted but opens without one.
std::optional<UserPasswordCheck> qpdf_verdict(std::filesystem::path const& path)
{
    auto const result = quorven::testkit::run_tool({"qpdf", "--requires-password", path.string()});
    // A tool that could not be run counts as -1 and falls to the default with the other exit
    // codes. An empty result equals no verdict, so the comparisons in the tests fail on it.
    switch (result ? result->exit_code : -1) {
    case 0:
        return UserPasswordCheck::Required;
    case 3:
        return UserPasswordCheck::Empty;
    default:
        return std::nullopt;
    }
}

TEST(CryptoTest, EmptyPasswordTestAgreesWithQpdfOnFilesItEncrypted)
{
    if (!quorven::testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    quorven::testkit::ScratchDir dir;
    auto const plain = quorven::testkit::PdfBuilder::minimal().build();
    struct Case {
        char const* name;
        char const* user;
        int bits;
        char const* extra;
        UserPasswordCheck expected;
    };
    // An empty user password means the file opens without one, whatever the owner password is. The
    // last text holds further qpdf options, separated by blanks.
    Case const cases[] = {
        {"rc4-40-empty", "", 40, "", UserPasswordCheck::Empty},
        {"rc4-40-user", "secret", 40, "", UserPasswordCheck::Required},
        {"rc4-128-empty", "", 128, "--use-aes=n", UserPasswordCheck::Empty},
        {"rc4-128-user", "secret", 128, "--use-aes=n", UserPasswordCheck::Required},
        // Revision 4 derives the key the same way with AES.
        {"aes-128-empty", "", 128, "--use-aes=y", UserPasswordCheck::Empty},
        {"aes-128-user", "secret", 128, "--use-aes=y", UserPasswordCheck::Required},
        // /EncryptMetadata false adds FF FF FF FF to the key's input.
        {"aes-128-clear-metadata", "", 128, "--use-aes=y --cleartext-metadata", UserPasswordCheck::Empty},
        // Revision 6 is never tested.
        {"aes-256-empty", "", 256, "", UserPasswordCheck::Untested},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = quorven::testkit::qpdf_encrypt(dir, plain, c.name, c.user, "owner", c.bits, c.extra);
        ASSERT_TRUE(path.has_value());
        auto const check = check_file(*path);
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(*check, c.expected) << crypto::user_password_check_word(*check);
        // qpdf_verdict can answer only Required or Empty, so a row that expects Untested could
        // never agree with it.
        if (c.expected != UserPasswordCheck::Untested) {
            EXPECT_EQ(qpdf_verdict(*path), c.expected);
        }
    }
}

TEST(CryptoTest, EmptyPasswordTestAgreesWithQpdfOnCorpusFiles)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!quorven::testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    int tested = 0;
    for (auto const& entry : quorven::testkit::corpus_entries()) {
        // The encryption note in the corpus listing picks the files, so one that check_file cannot
        // handle fails the test instead of being passed over.
        if (!entry.is_pdf() || entry.features.find("encryption:") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const check = check_file(entry.path);
        ASSERT_TRUE(check.has_value());
        if (*check == UserPasswordCheck::Untested) {
            // Only revisions 5 and 6 may stay untested.
            EXPECT_TRUE(
                entry.features.find("R = 5") != std::string::npos || entry.features.find("R = 6") != std::string::npos);
            continue;
        }
        EXPECT_EQ(qpdf_verdict(entry.path), *check) << crypto::user_password_check_word(*check);
        ++tested;
    }
    // Without a minimum, a corpus with no checkable files would pass although nothing had been
    // compared with qpdf.
    EXPECT_GE(tested, 4);
}

TEST(CryptoTest, EmptyPasswordTestNeedsTheStandardHandlerAndItsValues)
{
    // A revision 2 file whose /U is the value the empty password gives, so
    // that each broken copy below differs from it in one thing only.
    crypto::StandardSecurityValues sound;
    sound.filter = "Standard";
    sound.revision = 2;
    sound.owner_key = raw::Bytes(32, 0x41);
    sound.permissions = -4;
    sound.id_first = raw::to_bytes("0123456789abcdef");
    {
        crypto::StandardSecurityValues probe = sound;
        // A /U of the right length but the wrong value must give Required. This shows that the
        // values set so far are complete enough to be tested, and that /U is really compared.
        probe.user_key = raw::Bytes(32, 0);
        ASSERT_EQ(crypto::check_empty_user_password(probe), UserPasswordCheck::Required);
    }
    // Algorithm 4 by hand: RC4 of the padding with the first 5 digest bytes.
    raw::Bytes input = from_hex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
    input.insert(input.end(), sound.owner_key->begin(), sound.owner_key->end());
    // /P -4 as four bytes, least significant first.
    for (char const* b : {"FC", "FF", "FF", "FF"}) {
        input.push_back(from_hex(b).front());
    }
    input.insert(input.end(), sound.id_first.begin(), sound.id_first.end());
    auto const digest = crypto::md5(input);
    // Five bytes are the 40 bit key of revision 2, which hashes once and encrypts the padding
    // once.
    auto const u = crypto::rc4(
        raw::ByteView {digest}.first(5), from_hex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A"));
    ASSERT_TRUE(u.has_value());
    sound.user_key = *u;
    EXPECT_EQ(crypto::check_empty_user_password(sound), UserPasswordCheck::Empty);

    struct Case {
        char const* name;
        // The lambdas below capture nothing, so they convert to this plain function pointer, and
        // their auto parameter takes its type from it.
        void (*breaks)(crypto::StandardSecurityValues&);
    };
    Case const cases[] = {
        {"other filter", [](auto& v) { v.filter = "Adobe.PubSec"; }},
        {"no revision", [](auto& v) { v.revision.reset(); }},
        {"revision 1", [](auto& v) { v.revision = 1; }},
        {"revision 5", [](auto& v) { v.revision = 5; }},
        {"no /O", [](auto& v) { v.owner_key.reset(); }},
        {"no /U", [](auto& v) { v.user_key.reset(); }},
        {"no /P", [](auto& v) { v.permissions.reset(); }},
        {"/U too short", [](auto& v) { v.user_key->resize(31); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the breaks from adding up. The expected answer is
        // Untested and not Required: with a value missing, of the wrong size or for another
        // scheme, nothing can be said about the password.
        crypto::StandardSecurityValues broken = sound;
        c.breaks(broken);
        EXPECT_EQ(crypto::check_empty_user_password(broken), UserPasswordCheck::Untested);
    }
}

} // namespace
} // namespace quorven::core
