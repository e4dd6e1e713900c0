#include <quorven/core/engine.h>

#include "core_printers.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorven::core {
namespace {

using quorven::testkit::PdfBuilder;

raw::SharedBytes shared(std::string_view text)
{
    return raw::share_bytes(raw::to_bytes(text));
}

// Two pages under a root that sets the MediaBox and /Rotate 90; the first page
// sets a reversed CropBox and /Rotate -90, the second its own MediaBox.
raw::SharedBytes rotated_two_page_file()
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 2 R] /Count 2 /MediaBox [0 0 500 700] /Rotate 90 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /CropBox [400 600 10 10] /Rotate -90 >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>", 2)
        .set_root(raw::ObjRef {1, 0});
    return builder.build_shared();
}

TEST(EngineTest, ReadsPageListWithInheritedBoxesAndRotation)
{
    auto document = EngineDocument::open(rotated_two_page_file());
    ASSERT_TRUE(document.has_value()) << engine_error_text(document.error());
    ASSERT_EQ(document->page_count(), 2U);

    struct Expected {
        raw::ObjRef object;
        Rect media;
        Rect crop;
        std::uint16_t rotation;
    };
    Expected const expected[] = {
        // Inherited MediaBox and a reversed CropBox normalised; -90 snaps to 270.
        {{3, 0}, {0, 0, 500, 700}, {10, 10, 400, 600}, 270},
        // Own MediaBox, no CropBox (the media box), inherited /Rotate; a
        // generation other than 0 comes through.
        {{4, 2}, {0, 0, 300, 300}, {0, 0, 300, 300}, 90},
    };
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto page = document->page(i);
        ASSERT_TRUE(page.has_value()) << page.error().message;
        EXPECT_EQ(page->object, expected[i].object);
        EXPECT_EQ(page->media_box, expected[i].media);
        EXPECT_EQ(page->crop_box, expected[i].crop);
        EXPECT_EQ(page->rotation, expected[i].rotation);
    }
    EXPECT_FALSE(document->page(2).has_value());
}

TEST(EngineTest, PagesInAnObjectStreamHaveGenerationZero)
{
    // A compressed page is named by its reference; its entry holds the index
    // in the stream, which is not a generation.
    PdfBuilder builder;
    builder.set_xref_form(testkit::XrefForm::Stream)
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R >>")
        .add_object_stream(4,
            {{7, "<< /Unrelated true >>"}, {5, "<< /Type /Page /Parent 2 0 R >>"},
                {6, "<< /Type /Page /Parent 2 0 R >>"}})
        .set_root(raw::ObjRef {1, 0});
    auto document = EngineDocument::open(builder.build_shared());
    ASSERT_TRUE(document.has_value());
    ASSERT_EQ(document->page_count(), 3U);
    std::vector<std::optional<raw::ObjRef>> objects;
    for (std::uint32_t i = 0; i < 3; ++i) {
        auto page = document->page(i);
        ASSERT_TRUE(page.has_value());
        objects.push_back(page->object);
    }
    EXPECT_EQ(objects,
        (std::vector<std::optional<raw::ObjRef>> {raw::ObjRef {3, 0}, raw::ObjRef {5, 0}, raw::ObjRef {6, 0}}));
}

TEST(EngineTest, PageListFollowsTheEnginesLookupWhenCountsLie)
{
    // The page list is built in one walk but must give, index by index, the
    // page that the engine's own lookup by index finds (renders and captures
    // go by index): a /Pages kid owns as many indices as its /Count says,
    // whatever it holds. 0 in `pages` is an index where no page is found.
    struct Case {
        char const* name;
        char const* root_kids;
        int root_count;
        char const* node;
        std::vector<std::uint32_t> pages;
    };
    Case const cases[] = {
        {"truthful", "[10 0 R 3 0 R]", 3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>", {4, 5, 3}},
        // The node's /Count hides its second page; the root's last index
        // finds nothing and is cut.
        {"count too small", "[10 0 R 3 0 R]", 3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 1 >>", {4, 3}},
        // The node claims an index it cannot fill: the page after it moves on.
        {"count too large", "[10 0 R 3 0 R]", 3, "<< /Type /Pages /Kids [4 0 R] /Count 2 >>", {4, 0, 3}},
        // A node without /Type but with /Kids and no /MediaBox is a node.
        {"untyped node", "[10 0 R 3 0 R]", 3, "<< /Kids [4 0 R 5 0 R] /Count 2 >>", {4, 5, 3}},
        // A negative /Count moves the later kids back: the page right after
        // it is never found, the pages after that take the first indices.
        {"negative count", "[10 0 R 3 0 R 4 0 R 5 0 R]", 4, "<< /Type /Pages /Kids [6 0 R] /Count -1 >>", {4, 5}},
        // A node whose kids lead back to the root holds nothing.
        {"cycle", "[10 0 R 3 0 R]", 3, "<< /Type /Pages /Kids [2 0 R] /Count 2 >>", {0, 0, 3}},
        // The root's /Count bounds the list.
        {"root count short", "[3 0 R 4 0 R 5 0 R]", 2, "<< /Unused true >>", {3, 4}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, fmt::format("<< /Type /Pages /Kids {} /Count {} >>", c.root_kids, c.root_count))
            .add_object(10, c.node)
            .set_root(raw::ObjRef {1, 0});
        for (std::uint32_t number = 3; number <= 6; ++number) {
            builder.add_object(number, "<< /Type /Page /MediaBox [0 0 100 100] >>");
        }
        auto document = EngineDocument::open(builder.build_shared());
        ASSERT_TRUE(document.has_value());
        std::vector<std::uint32_t> pages;
        for (std::uint32_t i = 0; i < document->page_count(); ++i) {
            auto const page = document->page(i);
            pages.push_back(page && page->object ? page->object->num : 0);
        }
        EXPECT_EQ(pages, c.pages);
        (void)document->take_notes();
    }
}

TEST(EngineTest, FlatPageListOf40000Pages)
{
    // One /Kids array of 40,000 pages: each page is found by its reference,
    // in order (a lookup per index that walks /Kids would take minutes).
    constexpr std::uint32_t count = 40000;
    std::string kids;
    PdfBuilder builder;
    for (std::uint32_t i = 0; i < count; ++i) {
        kids += fmt::format("{} 0 R ", i + 3);
        builder.add_object(i + 3, "<< /Type /Page /Parent 2 0 R >>");
    }
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count))
        .set_root(raw::ObjRef {1, 0});
    auto document = EngineDocument::open(builder.build_shared());
    ASSERT_TRUE(document.has_value());
    ASSERT_EQ(document->page_count(), count);
    for (std::uint32_t i = 0; i < count; i += 997) {
        auto const page = document->page(i);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->object, (raw::ObjRef {i + 3, 0}));
    }
}

TEST(EngineTest, PageWithoutMediaBoxIsUsLetter)
{
    // The rotation follows the page tree's rule (down to the quarter turn
    // below), not the engine's rounding to the nearest one.
    struct Case {
        int rotate;
        std::uint16_t rotation;
    };
    for (Case const c : {Case {45, 0}, Case {-45, 270}, Case {450, 90}, Case {135, 90}}) {
        SCOPED_TRACE(c.rotate);
        PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3, fmt::format("<< /Type /Page /Parent 2 0 R /Rotate {} >>", c.rotate))
            .set_root(raw::ObjRef {1, 0});
        auto document = EngineDocument::open(builder.build_shared());
        ASSERT_TRUE(document.has_value());
        auto page = document->page(0);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->media_box, us_letter);
        EXPECT_EQ(page->crop_box, us_letter);
        EXPECT_EQ(page->rotation, c.rotation);
    }
}

TEST(EngineTest, UnreadableBytesAreInvalid)
{
    struct Case {
        char const* name;
        raw::SharedBytes bytes;
    };
    Case const cases[] = {
        {"no buffer", nullptr},
        {"empty", shared("")},
        {"junk", shared("hello, this is not a PDF at all")},
        {"header only", shared("%PDF-1.7\n")},
    };
    ::testing::internal::CaptureStderr();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = EngineDocument::open(c.bytes);
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error(), EngineError::Invalid);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(engine_error_word(EngineError::Invalid), "invalid");
    EXPECT_EQ(engine_error_word(EngineError::TooManyKeys), "too-many-keys");
    EXPECT_EQ(engine_error_text(EngineError::Invalid), "the file could not be parsed");
    EXPECT_EQ(engine_error_text(EngineError::Encrypted), "the file needs a password other than the empty one");
}

TEST(EngineTest, EncryptionNeedingPasswordIsEncrypted)
{
    if (!quorven::testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    quorven::testkit::ScratchDir dir;
    auto const plain = PdfBuilder::minimal().build();
    struct Case {
        char const* name;
        char const* user;
        int bits;
        char const* extra;
        bool opens;
    };
    Case const cases[] = {
        {"rc4-128-user", "user", 128, "--use-aes=n", false},
        {"aes-256-user", "user", 256, "", false},
        // Only an owner password: the engine opens it with the empty one.
        {"rc4-128-owner-only", "", 128, "--use-aes=n", true},
        {"rc4-40-owner-only", "", 40, "", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = quorven::testkit::qpdf_encrypt(dir, plain, c.name, c.user, "owner", c.bits, c.extra);
        ASSERT_TRUE(path.has_value());
        auto document = EngineDocument::open(quorven::testkit::read_shared(*path));
        if (c.opens) {
            ASSERT_TRUE(document.has_value()) << engine_error_text(document.error());
            EXPECT_EQ(document->page_count(), 1U);
        } else {
            ASSERT_FALSE(document.has_value());
            EXPECT_EQ(document.error(), EngineError::Encrypted);
            EXPECT_EQ(engine_error_word(document.error()), "encrypted");
        }
    }
}

TEST(EngineTest, RejectedEncryptionIsInvalid)
{
    // A security handler the engine does not know makes the open fail, and
    // a failed open leaves nothing to ask whether a password would help.
    auto builder = PdfBuilder::minimal();
    builder.add_object(4, "<< /Filter /NoSuchHandler /V 1 /R 2 /O <00> /U <00> /P -4 >>")
        .add_trailer_entry("Encrypt", "4 0 R")
        .add_trailer_entry("ID", "[<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
    auto document = EngineDocument::open(builder.build_shared());
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error(), EngineError::Invalid);
}

TEST(EngineTest, WarningsGoToTheSessionNotToStderr)
{
    // Every offset of the table is wrong, so the engine rebuilds it and says so.
    auto builder = PdfBuilder::minimal();
    builder.shift_xref_offset(1, 7).shift_xref_offset(2, 7).shift_xref_offset(3, 7);
    auto const bytes = builder.build_shared();

    ::testing::internal::CaptureStderr();
    auto session = EngineSession::create();
    ASSERT_TRUE(session.has_value());
    auto document = session->open(bytes);
    std::string const printed = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->page_count(), 1U);
    EXPECT_EQ(printed, "");
    auto const notes = session->take_notes();
    EXPECT_FALSE(notes.empty());
    // The sink is emptied by taking.
    EXPECT_TRUE(session->take_notes().empty());

    // A sound file leaves a fresh session's sink empty.
    auto clean = EngineSession::create();
    ASSERT_TRUE(clean.has_value());
    ASSERT_TRUE(clean->open(PdfBuilder::minimal().build_shared()).has_value());
    EXPECT_TRUE(clean->take_notes().empty());
}

TEST(EngineTest, DocumentKeepsBytesAndSessionAlive)
{
    auto bytes = rotated_two_page_file();
    std::weak_ptr<raw::FileBytes const> watch = bytes;
    std::optional<EngineDocument> document;
    {
        auto session = EngineSession::create();
        ASSERT_TRUE(session.has_value());
        auto opened = session->open(std::move(bytes));
        ASSERT_TRUE(opened.has_value());
        document.emplace(std::move(*opened));
    }
    // The session and our reference to the bytes are gone; the document
    // still reads its pages.
    EXPECT_FALSE(watch.expired());
    auto page = document->page(1);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->media_box, (Rect {0, 0, 300, 300}));
    document.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(EngineTest, ThreadsOpenTheSameBytesConcurrently)
{
    auto builder = PdfBuilder::minimal();
    // Damage that makes every open warn, so that each thread's sink fills.
    builder.shift_xref_offset(3, 5);
    auto const bytes = builder.build_shared();

    constexpr int thread_count = 8;
    constexpr int rounds = 25;
    std::atomic<int> failures {0};
    std::atomic<int> silent_sessions {0};
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                auto session = EngineSession::create();
                if (!session) {
                    ++failures;
                    return;
                }
                auto document = session->open(bytes);
                if (!document || document->page_count() != 1) {
                    ++failures;
                    continue;
                }
                auto page = document->page(0);
                if (!page || page->media_box != Rect {0, 0, 612, 792} || page->object != raw::ObjRef {3, 0}) {
                    ++failures;
                }
                if (session->take_notes().empty()) {
                    ++silent_sessions;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(silent_sessions.load(), 0);
}

TEST(EngineTest, CorpusFilesOpenAsQpdfSees)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    ::testing::internal::CaptureStderr();
    int checked = 0;
    for (auto const& entry : quorven::testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const bytes = quorven::testkit::read_shared(entry.path);
        ASSERT_NE(bytes, nullptr);
        auto document = EngineDocument::open(bytes);
        if (entry.subcategory == "encrypted-needs-password") {
            ASSERT_FALSE(document.has_value());
            EXPECT_EQ(document.error(), EngineError::Encrypted);
            continue;
        }
        if (!document) {
            continue;
        }
        // Every page can be read, whatever the damage.
        for (std::uint32_t i = 0; i < document->page_count(); ++i) {
            auto page = document->page(i);
            EXPECT_TRUE(page.has_value()) << "page " << i;
            if (page) {
                EXPECT_LE(page->media_box.x0, page->media_box.x1);
                EXPECT_LE(page->crop_box.y0, page->crop_box.y1);
            }
        }
        // Where qpdf finds nothing wrong, both agree on the page count, unless
        // the file's /Count claims more pages than it has objects (qpdf takes
        // the claim, the engine module cuts it).
        if (entry.qpdf_check_exit == 0 && entry.pages_qpdf && *entry.pages_qpdf <= entry.bytes) {
            EXPECT_EQ(document->page_count(), *entry.pages_qpdf);
        }
        (void)document->take_notes();
        ++checked;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GT(checked, 0);
}

} // namespace
} // namespace quorven::core
