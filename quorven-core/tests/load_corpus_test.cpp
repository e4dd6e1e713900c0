// Every real-world file through the whole document load, checked against
// poppler's pdfinfo: the same page count, and every page's MediaBox, CropBox
// and rotation as poppler reads them. Fixture files cover the CropBox cases
// the corpus lacks, so that the rule by which our rectangles are compared
// with poppler's is itself checked against poppler. The last test loads one
// large file from several threads at once; CI also runs it under
// ThreadSanitizer.

#include <quorven/core/document.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>

#include "capture_digest.h"
#include "core_printers.h"
#include "corpus_differences.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace quorven::core {
namespace {

using core::testing::joined;
using testkit::CorpusEntry;
using testkit::PdfBuilder;

// Files where our page list differs from pdfinfo's, with every difference
// expected and the reason. Poppler rebuilds the cross-reference table by
// scanning the file whenever it cannot follow it; our page list comes from
// the raw model's walk of the tree and from MuPDF, which does not in these
// cases. The encrypted files that the empty user password opens match in
// full, those with their page tree in object streams
// (qpdf__enc-XI-R6_V5_O_master.pdf, opf__encryption_notextaccess.pdf) and
// qpdf__leading-junk.pdf, whose shifted offsets MuPDF repairs, included.
// qpdf__20-pages.pdf needs a user password, so pdfinfo cannot open it and
// it is not compared.
struct Exception {
    std::string_view file;
    std::vector<std::string_view> differences;
    std::string_view reason;
};

std::vector<Exception> const exceptions {
    {"structure/opf__T02-02_004_page-tree-non-existing-object-as-kid.pdf", {"page 1: pdfinfo prints no boxes"},
        "the only /Kids entry names an object that does not exist: poppler counts the page from /Count but "
        "cannot read it, MuPDF lists it (a US Letter page only the engine knows)"},
    {"structure/pdfdiff__UnknownFilter-xrefstm.pdf", {"0 pages, pdfinfo 1"},
        "the xref stream's filter is unknown, so no object can be found; poppler rebuilds the table by scanning, "
        "MuPDF opens the file but finds no page either"},
    {"structure/qpdf__append-xref-loop.pdf", {"0 pages, pdfinfo 30"},
        "the /Prev chain loops before reaching the base table, so the catalog's objects are in no section; "
        "poppler rebuilds the table by scanning, MuPDF finds no page either"},
};

// pdfinfo prints two decimals.
constexpr double pdfinfo_tolerance = 0.01;

struct PopplerPage {
    std::optional<Rect> media;
    std::optional<Rect> crop;
    std::optional<int> rotation;
};

struct PopplerDocument {
    std::uint64_t page_count = 0;
    // Indexed by page number minus one.
    std::vector<PopplerPage> pages;
};

// What pdfinfo says of the file's pages; nothing when pdfinfo cannot open
// it. With -f and -l every box line carries its page number ("Page    1
// MediaBox: ..."); a line without one, as pdfinfo prints page 1 when no
// range is given, counts as page 1.
std::optional<PopplerDocument> pdfinfo_pages(std::filesystem::path const& path)
{
    auto const info = testkit::run_tool({"pdfinfo", path.string()});
    if (!info || info->exit_code != 0) {
        return std::nullopt;
    }
    PopplerDocument document;
    {
        auto const at = info->out.find("\nPages:");
        if (at == std::string::npos) {
            return std::nullopt;
        }
        document.page_count = std::stoull(info->out.substr(at + 7));
    }
    if (document.page_count == 0) {
        return document;
    }
    document.pages.resize(document.page_count);
    auto const boxes
        = testkit::run_tool({"pdfinfo", "-box", "-f", "1", "-l", std::to_string(document.page_count), path.string()});
    if (!boxes || boxes->exit_code != 0) {
        return std::nullopt;
    }
    std::istringstream lines(boxes->out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned number = 1;
        std::string_view rest = line;
        if (line.starts_with("Page ")) {
            int consumed = 0;
            if (std::sscanf(line.c_str(), "Page %u %n", &number, &consumed) < 1 || consumed == 0) {
                continue;
            }
            rest.remove_prefix(static_cast<std::size_t>(consumed));
        }
        if (number < 1 || number > document.page_count) {
            continue;
        }
        PopplerPage& page = document.pages[number - 1];
        std::string const fields(rest);
        Rect rect;
        int rotation = 0;
        if (std::sscanf(fields.c_str(), "MediaBox: %lf %lf %lf %lf", &rect.x0, &rect.y0, &rect.x1, &rect.y1) == 4) {
            page.media = rect;
        } else if (std::sscanf(fields.c_str(), "CropBox: %lf %lf %lf %lf", &rect.x0, &rect.y0, &rect.x1, &rect.y1)
            == 4) {
            page.crop = rect;
        } else if (std::sscanf(fields.c_str(), "rot: %d", &rotation) == 1) {
            page.rotation = rotation;
        }
    }
    return document;
}

bool near_pdfinfo(Rect a, Rect b)
{
    return std::abs(a.x0 - b.x0) <= pdfinfo_tolerance && std::abs(a.y0 - b.y0) <= pdfinfo_tolerance
        && std::abs(a.x1 - b.x1) <= pdfinfo_tolerance && std::abs(a.y1 - b.y1) <= pdfinfo_tolerance;
}

// The CropBox as poppler shows it (its PageAttrs): a side longer than the
// MediaBox's side takes the MediaBox's, then every edge is moved into the
// MediaBox. Our page keeps the file's rectangle, which poppler cannot
// show, so the comparison applies poppler's rule to ours.
Rect as_poppler_crop(Rect crop, Rect media)
{
    if (crop.x1 - crop.x0 > media.x1 - media.x0) {
        crop.x0 = media.x0;
        crop.x1 = media.x1;
    }
    if (crop.y1 - crop.y0 > media.y1 - media.y0) {
        crop.y0 = media.y0;
        crop.y1 = media.y1;
    }
    return Rect {std::clamp(crop.x0, media.x0, media.x1), std::clamp(crop.y0, media.y0, media.y1),
        std::clamp(crop.x1, media.x0, media.x1), std::clamp(crop.y1, media.y0, media.y1)};
}

bool has_diagnostic(Document const& document, std::string_view code, std::string_view message_part)
{
    return std::ranges::any_of(document.diagnostics, [&](Diagnostic const& diagnostic) {
        return diagnostic.code() == code && diagnostic.message.find(message_part) != std::string::npos;
    });
}

std::string text_of(Rect rect)
{
    return fmt::format("[{} {} {} {}]", rect.x0, rect.y0, rect.x1, rect.y1);
}

// Where our page list and poppler's disagree, one line per difference.
std::vector<std::string> differences(Document const& document, PopplerDocument const& poppler)
{
    std::vector<std::string> found;
    if (document.pages.size() != poppler.page_count) {
        found.push_back(fmt::format("{} pages, pdfinfo {}", document.pages.size(), poppler.page_count));
    }
    auto const pages = std::min<std::size_t>(document.pages.size(), poppler.page_count);
    for (std::size_t i = 0; i < pages; ++i) {
        PageInfo const& ours = document.pages[i];
        PopplerPage const& theirs = poppler.pages[i];
        if (!theirs.media || !theirs.crop || !theirs.rotation) {
            found.push_back(fmt::format("page {}: pdfinfo prints no boxes", i + 1));
            continue;
        }
        if (!near_pdfinfo(ours.media_box, *theirs.media)) {
            found.push_back(fmt::format(
                "page {}: MediaBox {}, pdfinfo {}", i + 1, text_of(ours.media_box), text_of(*theirs.media)));
        }
        Rect const shown = as_poppler_crop(ours.crop_box, ours.media_box);
        if (!near_pdfinfo(shown, *theirs.crop)) {
            found.push_back(fmt::format("page {}: CropBox {} (shown as {}), pdfinfo {}", i + 1, text_of(ours.crop_box),
                text_of(shown), text_of(*theirs.crop)));
        }
        // Poppler moved our CropBox, so it reaches outside the MediaBox, and
        // the load must have said so.
        if (!near_pdfinfo(shown, ours.crop_box)
            && !has_diagnostic(document, "box-outside-mediabox", fmt::format("CropBox of Page {} ", i + 1))) {
            found.push_back(fmt::format(
                "page {}: CropBox {} outside the MediaBox without a diagnostic", i + 1, text_of(ours.crop_box)));
        }
        if (ours.rotation != *theirs.rotation) {
            found.push_back(fmt::format("page {}: rotation {}, pdfinfo {}", i + 1, ours.rotation, *theirs.rotation));
        }
    }
    return found;
}

TEST(LoadCorpusTest, PagesMatchPdfinfo)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdfinfo")) {
        GTEST_SKIP() << "pdfinfo is not installed";
    }
    std::size_t compared = 0;
    std::size_t pages = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto bytes = testkit::read_file(entry.path);
        ASSERT_TRUE(bytes);
        auto const loaded = load_document(entry.file, std::move(*bytes));
        // Files pdfinfo cannot open are still loaded, for the crash they
        // must not cause; only the others are compared.
        auto const poppler = pdfinfo_pages(entry.path);
        if (!poppler) {
            continue;
        }
        ASSERT_TRUE(loaded.has_value()) << load_error_chain(loaded.error());
        ++compared;
        pages += loaded->pages.size();
        auto const found = differences(*loaded, *poppler);
        auto const exception = std::ranges::find(exceptions, entry.file, &Exception::file);
        if (exception == exceptions.end()) {
            EXPECT_TRUE(found.empty()) << joined(found);
        } else {
            // An exception that no longer holds, or a new difference in an
            // excepted file, both need a look.
            std::vector<std::string> const expected(exception->differences.begin(), exception->differences.end());
            EXPECT_EQ(found, expected) << exception->reason;
        }
    }
    EXPECT_GT(compared, 90u);
    EXPECT_GT(pages, 500u);
}

// Our CropBox against pdfinfo's on files made for the purpose: the corpus
// has no CropBox reaching outside its MediaBox, so these are what shows
// that `as_poppler_crop` is poppler's rule and that the load reports every
// such box.
TEST(LoadCorpusTest, CropBoxesOutsideTheMediaBoxMatchPdfinfo)
{
    if (!testkit::has_tool("pdfinfo")) {
        GTEST_SKIP() << "pdfinfo is not installed";
    }
    struct Case {
        std::string_view name;
        std::string_view pages_entries;
        std::string_view page_entries;
        // Whether poppler shows the CropBox other than the file states it.
        bool moved;
    };
    Case const cases[] {
        {"inside", "/MediaBox [0 0 612 792]", "/CropBox [10 20 300 400]", false},
        {"reversed corners", "/MediaBox [612 792 0 0]", "/CropBox [300 400 10 20]", false},
        {"sticking out", "/MediaBox [0 0 100 100]", "/CropBox [50 -10 150 90]", true},
        {"wider than the MediaBox", "/MediaBox [0 0 100 100]", "/CropBox [50 10 200 90]", true},
        {"disjoint", "/MediaBox [0 0 100 100]", "/CropBox [200 200 300 300]", true},
        {"inherited, turned", "/MediaBox [0 0 100 100] /CropBox [-5 -5 50 50] /Rotate -90", "", true},
        {"turned past a full turn", "/MediaBox [0 0 100 100]", "/Rotate 450", false},
    };
    int number = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, fmt::format("<< /Type /Pages /Kids [3 0 R] /Count 1 {} >>", c.pages_entries))
            .add_object(3, fmt::format("<< /Type /Page /Parent 2 0 R {} >>", c.page_entries))
            .set_root({1, 0});
        auto const bytes = builder.build();
        auto const path = std::filesystem::path(::testing::TempDir())
            / fmt::format("quorven-load-corpus-{}-{}.pdf", ::getpid(), ++number);
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        auto const poppler = pdfinfo_pages(path);
        std::filesystem::remove(path);
        ASSERT_TRUE(poppler);
        auto const loaded = load_document("fixture.pdf", bytes);
        ASSERT_TRUE(loaded.has_value());
        ASSERT_EQ(loaded->pages.size(), 1u);
        EXPECT_EQ(differences(*loaded, *poppler), std::vector<std::string> {});
        PageInfo const& page = loaded->pages[0];
        EXPECT_EQ(!near_pdfinfo(as_poppler_crop(page.crop_box, page.media_box), page.crop_box), c.moved);
    }
}

// The largest multi-page file of the corpus, loaded by eight threads at
// once: every load must give what a load on its own gives, captures
// included. Under ThreadSanitizer, which makes the capture of a hundred
// pages nine times over take minutes, the smallest multi-page file that is
// still captured on the pool stands in.
TEST(LoadCorpusTest, ConcurrentLoadsAgree)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const entries = testkit::corpus_entries();
#if defined(__SANITIZE_THREAD__)
    auto const largest = std::ranges::max_element(entries, {}, [](CorpusEntry const& entry) -> std::int64_t {
        return entry.is_pdf() && entry.category == "multipage" && entry.pages_qpdf.value_or(0) >= 4
            ? -static_cast<std::int64_t>(entry.bytes)
            : std::numeric_limits<std::int64_t>::min();
    });
#else
    auto const largest = std::ranges::max_element(entries, {},
        [](CorpusEntry const& entry) { return entry.is_pdf() && entry.category == "multipage" ? entry.bytes : 0; });
#endif
    ASSERT_NE(largest, entries.end());
    SCOPED_TRACE(largest->file);
    auto const bytes = testkit::read_file(largest->path);
    ASSERT_TRUE(bytes);

    // What a document is compared by: its pages and everything it reported.
    struct Outcome {
        std::vector<std::tuple<Rect, Rect, std::uint16_t, std::optional<ObjRef>>> pages;
        std::vector<Diagnostic> diagnostics;
        std::size_t objects = 0;
        bool engine = false;
        std::vector<std::string> captures;
        bool operator==(Outcome const&) const = default;
    };
    auto outcome_of = [](std::expected<Document, LoadError> const& loaded) {
        Outcome outcome;
        if (!loaded) {
            return outcome;
        }
        for (auto const& page : loaded->pages) {
            outcome.pages.emplace_back(page.media_box, page.crop_box, page.rotation, page.object);
        }
        outcome.diagnostics = loaded->diagnostics;
        outcome.objects = loaded->objects.objects.size();
        outcome.engine = loaded->engine_error() == nullptr;
        for (auto const& page : loaded->captured) {
            outcome.captures.push_back(page ? testing_support::capture_text(*page) : std::string("not captured"));
        }
        return outcome;
    };

    // The threads go first, so that when the test runs in a process of its
    // own (as CTest and the ThreadSanitizer job run it) they also race for
    // the engine's first use.
    constexpr std::size_t thread_count = 8;
    std::vector<Outcome> outcomes(thread_count);
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            raw::Bytes copy = *bytes;
            start.arrive_and_wait();
            outcomes[t] = outcome_of(load_document(largest->file, std::move(copy)));
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    auto const alone = load_document(largest->file, *bytes);
    ASSERT_TRUE(alone.has_value());
    ASSERT_GT(alone->pages.size(), 1u);
    ASSERT_TRUE(alone->engine_error() == nullptr);
    Outcome const expected = outcome_of(alone);
    for (std::size_t t = 0; t < thread_count; ++t) {
        SCOPED_TRACE(fmt::format("thread {}", t));
        EXPECT_EQ(outcomes[t].pages.size(), expected.pages.size());
        EXPECT_EQ(outcomes[t].diagnostics.size(), expected.diagnostics.size());
        EXPECT_EQ(outcomes[t].captures, expected.captures);
        EXPECT_TRUE(outcomes[t] == expected);
    }
}

} // namespace
} // namespace quorven::core
