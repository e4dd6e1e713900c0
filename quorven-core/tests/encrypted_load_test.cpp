// Encrypted files through the whole load: a file that qpdf encrypted with
// the empty user password must load as qpdf's plain rewrite of it does (the
// engine opened, the same pages, diagnostics and structure tree), and one
// that needs a user password keeps the engine closed and says why.

#include <quorven/core/document.h>
#include <quorven/core/tags.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <tuple>
#include <vector>

namespace quorven::core {
namespace {

// Folds two failures into one empty result: a file that cannot be read and a load that returns an
// error. Callers learn only that there is no document, so a failed ASSERT on the result does not
// say which step broke.
std::optional<Document> load_path(std::filesystem::path const& path)
{
    auto bytes = testkit::read_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    // The load gets the bare file name, not the scratch or corpus directory. The bytes are moved
    // in, so they must not be used after this call.
    auto document = load_document(path.filename().string(), std::move(*bytes));
    return document ? std::optional(std::move(*document)) : std::nullopt;
}

// What the load makes of a file, leaving out byte spans, which differ
// between an encrypted file and its plain twin by construction.
using DiagnosticText = std::tuple<std::string, Severity, std::string>;
using ElementText = std::vector<std::optional<std::string>>;

// Holds copies of the values, so it does not depend on the document it came from. The vectors are
// compared with ==, so order and repeats count as much as content.
struct Summary {
    std::size_t pages = 0;
    std::vector<Rect> media_boxes;
    std::vector<DiagnosticText> diagnostics;
    std::vector<std::string> roles;
    std::vector<ElementText> texts;
};

Summary summarise(Document const& document)
{
    Summary summary;
    summary.pages = document.pages.size();
    for (auto const& page : document.pages) {
        summary.media_boxes.push_back(page.media_box);
    }
    for (auto const& diagnostic : document.diagnostics) {
        summary.diagnostics.emplace_back(diagnostic.code(), diagnostic.severity, diagnostic.message);
    }
    // Roles and texts grow together, so index i in both belongs to the same element. The optionals
    // keep a missing attribute apart from an empty one: an absent alt does not equal an alt of "".
    for (auto const& element : document.tags.elements) {
        summary.roles.push_back(element.role);
        summary.texts.push_back({element.id, element.title, element.lang, element.alt, element.actual_text});
    }
    return summary;
}

// Sends the same source through qpdf twice per layout, once plain and once encrypted, so a
// difference between the results comes from the encryption and not from qpdf's rewriting. A failed
// ASSERT leaves only this helper; the calling test goes on, for instance with its next corpus
// file.
void compare_with_plain_twins(testkit::ScratchDir const& dir, std::string const& label, raw::ByteView source)
{
    for (char const* layout : testkit::qpdf_layouts) {
        // Cuts the first 17 characters of the layout option and keeps the rest for the file name.
        // A shorter option would make substr throw std::out_of_range, and two options with the
        // same rest would share a name.
        std::string const twin = label + "-plain-" + std::string(layout).substr(17);
        auto const plain_path = testkit::qpdf_rewrite(dir, source, twin, layout);
        ASSERT_TRUE(plain_path.has_value());
        auto const plain = load_path(*plain_path);
        ASSERT_TRUE(plain.has_value());
        ASSERT_FALSE(plain->engine_error());
        Summary const expected = summarise(*plain);
        // Without elements in the plain file, the role and text comparisons below would pass on
        // two empty lists and prove nothing.
        ASSERT_FALSE(expected.roles.empty());
        for (auto const& encryption : testkit::qpdf_encryptions) {
            std::string const name = twin + "-" + encryption.name;
            SCOPED_TRACE(name);
            // The user password is empty and the owner password is not, so the file is encrypted
            // but opens without asking. The layout must be the twin's, or the object counts below
            // could not be compared.
            auto const path
                = testkit::qpdf_encrypt(dir, source, name, "", "owner", encryption.bits, encryption.options, layout);
            ASSERT_TRUE(path.has_value());
            auto const document = load_path(*path);
            ASSERT_TRUE(document.has_value());
            // Shows that the file really is encrypted; otherwise two plain files would be
            // compared.
            EXPECT_TRUE(document->raw.encrypt.has_value());
            EXPECT_FALSE(document->engine_error());
            // The encryption dictionary is the one object more.
            EXPECT_EQ(document->objects.objects.size(), plain->objects.objects.size() + 1);
            Summary const summary = summarise(*document);
            EXPECT_EQ(summary.pages, expected.pages);
            EXPECT_EQ(summary.media_boxes, expected.media_boxes);
            EXPECT_EQ(summary.diagnostics, expected.diagnostics);
            EXPECT_EQ(summary.roles, expected.roles);
            EXPECT_EQ(summary.texts, expected.texts);
        }
    }
}

TEST(EncryptedLoadTest, EmptyPasswordFilesLoadLikeTheirPlainTwins)
{
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    testkit::ScratchDir dir;
    compare_with_plain_twins(dir, "fixture", testkit::tagged_encryption_source());
}

TEST(EncryptedLoadTest, EncryptedCorpusFilesLoadLikeTheirPlainTwins)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    // Tagged files with alternate texts, tables and object streams.
    char const* const files[] = {
        "tagged/pdfium__tagged_alt_text.pdf",
        "tagged/tapdf__UA1_Tpdf-L_F05.pdf",
        "tagged/itext__88th_Academy_Awards_mult_roots.pdf",
    };
    testkit::ScratchDir dir;
    for (char const* file : files) {
        SCOPED_TRACE(file);
        // The corpus directory is dereferenced unchecked, which relies on the skip macro at the
        // top of the test.
        auto const bytes = testkit::read_file(*testkit::corpus_dir() / file);
        ASSERT_TRUE(bytes.has_value());
        // The stem drops the folder and the extension, as in pdfium__tagged_alt_text, so the label
        // fits into a file name. All files share one scratch directory, so their stems must
        // differ.
        compare_with_plain_twins(dir, std::filesystem::path(file).stem().string(), *bytes);
    }
}

TEST(EncryptedLoadTest, UserPasswordFilesKeepTheEngineClosed)
{
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    testkit::ScratchDir dir;
    auto const source = testkit::tagged_encryption_source();
    for (auto const& encryption : testkit::qpdf_encryptions) {
        for (char const* layout : testkit::qpdf_layouts) {
            // This compares pointers, not text. It works because the loop variable is copied from
            // the same array. Each layout after the first gets the same suffix, so a third one
            // would need a suffix of its own.
            std::string const name
                = std::string(encryption.name) + (layout == testkit::qpdf_layouts[0] ? "" : "-objstm");
            SCOPED_TRACE(name);
            auto const path = testkit::qpdf_encrypt(
                dir, source, name, "secret", "owner", encryption.bits, encryption.options, layout);
            ASSERT_TRUE(path.has_value());
            auto const document = load_path(*path);
            ASSERT_TRUE(document.has_value());
            // The load itself still succeeds; only the engine reports an error. ASSERT is needed
            // because the next line dereferences it.
            ASSERT_TRUE(document->engine_error());
            EXPECT_EQ(*document->engine_error(), EngineError::Encrypted);
            EXPECT_TRUE(std::ranges::none_of(document->captured, [](auto const& page) { return page.has_value(); }));
            // The projection calls code() on each diagnostic. Exactly one is expected per file,
            // however many strings or pages are unreadable.
            auto const unreadable = std::ranges::count(
                document->diagnostics, std::string("encrypted-content-unreadable"), &Diagnostic::code);
            EXPECT_EQ(unreadable, 1);
            // No element text is shown from still-encrypted strings.
            for (auto const& element : document->tags.elements) {
                EXPECT_NE(element.alt, std::optional<std::string>("A red circle"));
            }
        }
    }
}

} // namespace
} // namespace quorven::core
