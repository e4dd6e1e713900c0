/*
 * Checks what encryption_facts reads out of a PDF's /Encrypt dictionary. One test builds small
 * files in memory through with_encrypt and compares filter name, algorithm text, key length,
 * object reference and permissions with a table and a few single cases. The other has qpdf encrypt
 * a real file in several ways and checks whether the empty user password is found to open it. Both
 * load the bytes through raw::document::load, and neither hands over a password.
 */
#include "states/encrypted.h"

#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/qpdf.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quorven::app::states::encrypted {
namespace {

// The raw model of the minimal file with `dictionary` as its /Encrypt,
// indirect (object 5) or inline.
raw::RawDocument with_encrypt(std::string const& dictionary, bool inline_dictionary = false)
{
    auto builder = testkit::PdfBuilder::minimal();
    if (inline_dictionary) {
        builder.add_trailer_entry("Encrypt", dictionary);
    } else {
        builder.add_object(5, dictionary);
        builder.add_trailer_entry("Encrypt", "5 0 R");
    }
    // The PDF standard wants /ID beside /Encrypt, since the standard security handler mixes its
    // first string into the key up to revision 4.
    builder.add_trailer_entry("ID", "[<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    auto loaded = raw::document::load(builder.build_shared());
    EXPECT_TRUE(loaded.has_value());
    return std::move(*loaded);
}

// Only the two /P -44 checks append these. The table rows do without, so their facts must be
// readable with /O and /U absent.
constexpr char const* keys = "/O <00> /U <00>";

TEST(EncryptionDictionaryTest, DictionaryEntries)
{
    using P = Permission;
    struct Case {
        char const* what;
        std::string dictionary;
        std::string filter;
        std::string algorithm;
        // In bits. A crypt filter's /Length 16 is read as bytes, 16 * 8 = 128, while 96 is taken
        // as bits already. Version 1 stays at 40 in spite of its /Length 128, and 0 goes with
        // "None".
        std::uint32_t key_bits;
    } const cases[] = {
        {"version 2 without a length", "<< /Filter /Standard /V 2 /R 3 /P -4 >>", "Standard", "RC4 40-bit", 40},
        {"version 2 with a length", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 >>", "Standard", "RC4 128-bit",
            128},
        {"version 1", "<< /Filter /Standard /V 1 /R 2 /Length 128 /P -4 >>", "Standard", "RC4 40-bit", 40},
        {"AESV2 crypt filter",
            "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> >>",
            "Standard", "AESV2 128-bit", 128},
        {"RC4 crypt filter with its length in bytes",
            "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 16 >> >> >>",
            "Standard", "RC4 128-bit", 128},
        {"crypt filter with its length in bits",
            "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 96 >> >> >>",
            "Standard", "RC4 96-bit", 96},
        {"identity crypt filter", "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /Identity >>", "Standard", "None", 0},
        {"no stream filter", "<< /Filter /Standard /V 4 /R 4 /P -4 >>", "Standard", "None", 0},
        {"undefined crypt filter", "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /Other >>", "Standard", "unknown", 128},
        {"AES-256", "<< /Filter /Standard /V 5 /R 6 /P -4 >>", "Standard", "AESV3 256-bit", 256},
        {"version 3", "<< /Filter /Standard /V 3 /R 3 /P -4 >>", "Standard", "unpublished algorithm", 40},
        {"no version", "<< /Filter /Standard /R 3 /P -4 /Length 56 >>", "Standard", "unknown", 56},
        {"no filter", "<< /V 2 /R 3 /P -4 >>", "(none)", "RC4 40-bit", 40},
        {"a public-key filter",
            "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /StmF /DefaultCryptFilter "
            "/CF << /DefaultCryptFilter << /CFM /AESV3 >> >> >>",
            "Adobe.PubSec", "AESV3 256-bit", 256},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.what);
        auto const facts = encryption_facts(with_encrypt(row.dictionary));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->filter, row.filter);
        EXPECT_EQ(facts->algorithm, row.algorithm);
        EXPECT_EQ(facts->key_bits, row.key_bits);
        // Holds for each row because with_encrypt stores the dictionary as object 5 unless asked
        // for an inline one.
        EXPECT_EQ(facts->encrypt_ref, (raw::ObjRef {5, 0}));
    }

    // Index 13 is the public-key row, the last one; a row inserted above it shifts the index. The
    // loop has already asserted that this dictionary yields facts.
    auto const public_key = encryption_facts(with_encrypt(cases[13].dictionary));
    EXPECT_EQ(public_key->subfilter, "adbe.pkcs7.s5");
    EXPECT_FALSE(public_key->p);
    EXPECT_EQ(public_key->user_password, UserPasswordCheck::Untested);
    // Without /P nothing is known of the permissions.
    EXPECT_FALSE(public_key->permissions);

    // /P -44: print and copy allowed, modify and annotate not. Revision 2
    // mirrors them into the later four; revision 3 reads bits 9 to 12.
    auto const revision_2
        = encryption_facts(with_encrypt(std::string {"<< /Filter /Standard /V 1 /R 2 /P -44 "} + keys + " >>"));
    // The low byte of -44 is 1101 0100: bits 3 and 5 are set, 4 and 6 clear, which gives true,
    // false, true, false. Bits 9 to 12 are all set, so revision 3 ends in four trues where
    // revision 2 repeats the first answers in another order.
    EXPECT_EQ(
        revision_2->permissions, (std::optional {std::array {true, false, true, false, false, true, false, true}}));
    EXPECT_EQ(revision_2->p, -44);
    auto const revision_3
        = encryption_facts(with_encrypt(std::string {"<< /Filter /Standard /V 2 /R 3 /P -44 "} + keys + " >>"));
    EXPECT_EQ(revision_3->permissions, (std::optional {std::array {true, false, true, false, true, true, true, true}}));
    EXPECT_EQ(revision_2->allows(P::Print), true);
    EXPECT_EQ(revision_2->allows(P::Modify), false);

    auto const clear
        = encryption_facts(with_encrypt("<< /Filter /Standard /V 4 /R 4 /P -4 /EncryptMetadata false >>", true));
    EXPECT_FALSE(clear->encrypt_metadata);
    // An inline dictionary has no object number, so there is no reference to report.
    EXPECT_FALSE(clear->encrypt_ref);

    auto const unencrypted = raw::document::load(testkit::PdfBuilder::minimal().build_shared());
    ASSERT_TRUE(unencrypted);
    EXPECT_FALSE(encryption_facts(*unencrypted));
}

// The empty-password test against files that qpdf encrypted.
TEST(EncryptionDictionaryTest, EmptyUserPassword)
{
    testkit::ScratchDir const scratch("quorven-encrypted");
    raw::Bytes const plain = testkit::tagged_encryption_source();
    struct Case {
        char const* name;
        char const* user;
        int bits;
        char const* options;
        std::string algorithm;
        // Empty means that the empty password opens the file, Required that it does not. The
        // AES-256 row has an empty user password too, yet expects Untested: the check gives no
        // verdict for that algorithm.
        UserPasswordCheck check;
    } const cases[] = {
        {"owner-only", "", 40, "", "RC4 40-bit", UserPasswordCheck::Empty},
        {"user-password", "secret", 128, "--use-aes=n", "RC4 128-bit", UserPasswordCheck::Required},
        {"aes-128", "", 128, "--use-aes=y", "AESV2 128-bit", UserPasswordCheck::Empty},
        {"aes-256", "", 256, "", "AESV3 256-bit", UserPasswordCheck::Untested},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        auto const path = testkit::qpdf_encrypt(scratch, plain, row.name, row.user, "owner", row.bits, row.options);
        if (!path) {
            // Skipping leaves the whole test, so the rows after the first failed one are not run
            // either.
            GTEST_SKIP() << "qpdf could not encrypt the fixture";
        }
        std::ifstream in(*path, std::ios::binary);
        raw::Bytes bytes {std::istreambuf_iterator<char> {in}, std::istreambuf_iterator<char> {}};
        auto loaded = raw::document::load(raw::share_bytes(std::move(bytes)));
        // Loading must succeed for the "secret" row as well: the dictionary is read from the raw
        // model before anything is decrypted.
        ASSERT_TRUE(loaded);
        auto const facts = encryption_facts(*loaded);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->algorithm, row.algorithm);
        EXPECT_EQ(facts->user_password, row.check);
    }
}

} // namespace
} // namespace quorven::app::states::encrypted
