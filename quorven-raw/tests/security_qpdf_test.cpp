// Acceptance test against qpdf: files encrypted by qpdf with the empty user
// password (RC4 40 and 128 bits, AES 128 and 256 bits, with and without
// object streams) must read exactly as qpdf's unencrypted rewrite of the same
// file with the same options: the same strings, the same decoded streams,
// the same findings. The file key must be the one qpdf finds, and stream
// data must equal qpdf's own decrypted and decoded bytes. Files that need a
// user password stay unread, with one finding that says why.

#include <quorven/raw/document.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/hex.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quorven::raw {
namespace {

using testkit::to_hex;

using testkit::qpdf_encryptions;
using testkit::qpdf_layouts;
using testkit::tagged_encryption_source;

void collect_strings(ObjectValue const& value, std::vector<Bytes>& out)
{
    if (auto const* string = std::get_if<String>(&value)) {
        out.push_back(string->bytes);
    } else if (auto const* array = std::get_if<Array>(&value)) {
        for (auto const& item : *array) {
            collect_strings(item.value, out);
        }
    } else if (auto const* dict = std::get_if<Dict>(&value)) {
        for (auto const& entry : dict->entries) {
            collect_strings(entry.value.value, out);
        }
    } else if (auto const* stream = stream_of(value)) {
        collect_strings(stream->dict, out);
    }
}

bool is_type(Object const& object, std::string_view type)
{
    Dict const* dict = object.as_dict();
    if (!dict && object.as_stream()) {
        dict = &object.as_stream()->dict;
    }
    Object const* value = dict ? dict->get("Type") : nullptr;
    return value && value->is_name(type);
}

// What a reader sees of a file: every string and every decoded stream of
// the live objects, sorted, leaving out the encryption dictionary and the
// cross-reference and object streams, whose bytes differ between an
// encrypted file and its plain twin by construction.
struct Contents {
    std::vector<Bytes> strings;
    std::vector<Bytes> streams;
    // Numbers of the stream objects read, for the comparison with qpdf.
    std::vector<std::uint32_t> stream_numbers;
    // Streams whose decoding stopped (an image filter, or no decryption).
    std::size_t incomplete = 0;
    std::vector<std::string> findings;
};

Contents read_contents(RawDocument const& raw)
{
    Contents contents;
    std::uint64_t const newest = raw.revisions.size() - 1;
    for (ObjRef const reference : document::live_object_refs(raw)) {
        if (raw.decryption && raw.decryption->encrypt_object == reference) {
            continue;
        }
        auto const object = document::get_object(raw, reference.num, reference.generation, newest);
        if (!object || is_type(object->object, "XRef") || is_type(object->object, "ObjStm")) {
            continue;
        }
        collect_strings(object->object.value, contents.strings);
        if (auto const* stream = object->object.as_stream()) {
            auto decoded = document::decode_stream(raw, *stream);
            if (!decoded || !decoded->complete) {
                ++contents.incomplete;
            }
            if (decoded) {
                contents.streams.push_back(std::move(decoded->data));
                contents.stream_numbers.push_back(reference.num);
            }
        }
    }
    std::ranges::sort(contents.strings, BytesLess {});
    std::ranges::sort(contents.streams, BytesLess {});
    for (auto const& finding : raw.diagnostics) {
        contents.findings.emplace_back(diagnostic_code(finding.kind));
    }
    return contents;
}

std::optional<RawDocument> load_path(std::filesystem::path const& path)
{
    auto const bytes = testkit::read_shared(path);
    if (!bytes) {
        return std::nullopt;
    }
    auto raw = document::load(bytes);
    return raw ? std::optional(std::move(*raw)) : std::nullopt;
}

// Encrypts `source` in every variant and layout and compares each with
// qpdf's plain rewrite in the same layout.
void compare_with_plain_twins(
    testkit::ScratchDir const& dir, std::string const& label, ByteView source, std::string_view known_string = {})
{
    for (char const* layout : qpdf_layouts) {
        std::string const layout_name = std::string(layout).substr(std::string("--object-streams=").size());
        auto const plain_path = testkit::qpdf_rewrite(dir, source, label + "-plain-" + layout_name, layout);
        ASSERT_TRUE(plain_path.has_value());
        auto const plain = load_path(*plain_path);
        ASSERT_TRUE(plain.has_value());
        Contents const expected = read_contents(*plain);
        ASSERT_FALSE(expected.strings.empty());
        ASSERT_FALSE(expected.streams.empty());
        if (!known_string.empty()) {
            ASSERT_EQ(std::ranges::count(expected.strings, to_bytes(known_string)), 1);
        }
        for (auto const& variant : qpdf_encryptions) {
            std::string const name = label + "-" + variant.name + "-" + layout_name;
            SCOPED_TRACE(name);
            auto const path
                = testkit::qpdf_encrypt(dir, source, name, "", "owner", variant.bits, variant.options, layout);
            ASSERT_TRUE(path.has_value());
            auto const raw = load_path(*path);
            ASSERT_TRUE(raw.has_value());
            ASSERT_TRUE(raw->encrypt.has_value());
            ASSERT_TRUE(raw->decryption.has_value());
            EXPECT_EQ(std::optional(to_hex(raw->decryption->key)), testkit::qpdf_encryption_key(*path));

            Contents const contents = read_contents(*raw);
            EXPECT_EQ(contents.findings, expected.findings);
            EXPECT_EQ(contents.incomplete, expected.incomplete);
            EXPECT_EQ(contents.strings, expected.strings);
            EXPECT_EQ(contents.streams.size(), expected.streams.size());
            EXPECT_TRUE(contents.streams == expected.streams) << "decoded streams differ from the plain twin's";

            // qpdf's own decryption of the first few streams.
            std::size_t const checked = std::min<std::size_t>(contents.stream_numbers.size(), 3);
            std::uint64_t const newest = raw->revisions.size() - 1;
            std::size_t matched = 0;
            for (std::size_t i = 0; i < checked; ++i) {
                std::uint32_t const number = contents.stream_numbers[i];
                auto const theirs = testkit::qpdf_filtered_stream(*path, number);
                if (!theirs) {
                    continue;
                }
                auto const entry = document::find_entry(*raw, number, newest);
                auto const object = document::get_object(*raw, number, entry ? entry->generation : 0, newest);
                ASSERT_TRUE(object && object->object.as_stream());
                auto const ours = document::decode_stream(*raw, *object->object.as_stream());
                ASSERT_TRUE(ours.has_value());
                EXPECT_EQ(as_text(ours->data), *theirs) << "stream " << number;
                ++matched;
            }
            EXPECT_GT(matched, 0u);
        }
    }
}

bool have_qpdf()
{
    return testkit::has_tool("qpdf");
}

TEST(SecurityQpdfTest, EmptyPasswordFilesReadLikeTheirPlainTwins)
{
    if (!have_qpdf()) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    testkit::ScratchDir dir;
    compare_with_plain_twins(dir, "fixture", tagged_encryption_source(), "A red circle");
}

TEST(SecurityQpdfTest, EncryptedCorpusFilesReadLikeTheirPlainTwins)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!have_qpdf()) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    // Tagged files, one with object streams of its own.
    char const* const files[] = {
        "tagged/pdfium__tagged_alt_text.pdf",
        "tagged/tapdf__UA1_Tpdf-L_F05.pdf",
        "tagged/itext__88th_Academy_Awards_mult_roots.pdf",
    };
    testkit::ScratchDir dir;
    int compared = 0;
    for (char const* file : files) {
        SCOPED_TRACE(file);
        auto const bytes = testkit::read_file(*testkit::corpus_dir() / file);
        if (!bytes) {
            continue;
        }
        std::string label = std::filesystem::path(file).stem().string();
        compare_with_plain_twins(dir, label, *bytes);
        ++compared;
    }
    EXPECT_EQ(compared, 3);
}

TEST(SecurityQpdfTest, UserPasswordFilesStayUnread)
{
    if (!have_qpdf()) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    testkit::ScratchDir dir;
    Bytes const source = tagged_encryption_source();
    for (auto const& variant : qpdf_encryptions) {
        for (char const* layout : qpdf_layouts) {
            std::string const name = std::string(variant.name) + (layout == qpdf_layouts[0] ? "-plain" : "-objstm");
            SCOPED_TRACE(name);
            auto const path
                = testkit::qpdf_encrypt(dir, source, name, "secret", "owner", variant.bits, variant.options, layout);
            ASSERT_TRUE(path.has_value());
            auto const raw = load_path(*path);
            ASSERT_TRUE(raw.has_value());
            EXPECT_TRUE(raw->encrypt.has_value());
            EXPECT_FALSE(raw->decryption.has_value());
            std::vector<std::string> messages;
            for (auto const& finding : raw->diagnostics) {
                if (finding.kind == RawDiagnosticKind::EncryptedContentUnreadable) {
                    messages.push_back(diagnostic_message(finding));
                }
            }
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0],
                "the file is encrypted and its strings and streams cannot be read: the empty user password does not "
                "open it");
            // Nothing decrypted shows as text: streams come back raw with a
            // note, and with object streams their members are absent.
            Contents const contents = read_contents(*raw);
            EXPECT_EQ(std::ranges::count(contents.strings, to_bytes("A red circle")), 0);
            EXPECT_GT(contents.incomplete, 0u);
        }
    }
}

} // namespace
} // namespace quorven::raw
