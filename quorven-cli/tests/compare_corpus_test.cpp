// Every page of every real-world file drawn at scale 1 by the built-in
// renderer and by the real PDFium and compared as `compare` compares them
// (default tolerance 48), with each page's share of differing pixels
// printed; and `compare` itself run on the first page of every file, whose
// image must have the printed size and pass pngcheck.
//
// Pages without text must differ on less than `floor_without_text` of
// their pixels (the largest share measured was 0.0034: edges smoothed
// differently). Pages with text are held to a looser floor: the two
// renderers substitute different fonts for the standard 14 that a file does
// not embed, and place and smooth glyphs differently (up to 0.11 measured,
// on pages of small text set in substituted fonts).

#include <quorven/cli/compare_command.h>
#include <quorven/cli/pdfium.h>
#include <quorven/render/render.h>

#include "pdfium_fixtures.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/poppler.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <spng.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorven::cli {
namespace {

namespace fs = std::filesystem;

constexpr double floor_without_text = 0.01;
constexpr double floor_with_text = 0.15;

// Pages whose difference has a known cause; printed, not held to the floor.
// Keyed by file; every page of the file is meant.
std::map<std::string_view, std::string_view> const known_differences {};

// Files that `compare` cannot run on, with the reason; the run must still
// fail cleanly (status 1, one error line).
std::map<std::string_view, std::string_view> const known_failures {
    {"structure/opf__T02-02_004_page-tree-non-existing-object-as-kid.pdf",
        "the only page is a missing object, which PDFium cannot load"},
    {"structure/opf__T04_011_trailer-no-root-key-value-pair.pdf", "PDFium refuses a trailer without /Root"},
    {"structure/pdfium__trailer_unterminated.pdf", "PDFium refuses a trailer dictionary that never closes"},
    {"structure/pdfdiff__UnknownFilter-xrefstm.pdf", "the built-in reader finds no page"},
    {"structure/qpdf__append-xref-loop.pdf", "the built-in reader finds no page"},
    {"structure/qpdf__20-pages.pdf", "encrypted with a user password"},
};

struct PageResult {
    std::string line;
    bool compared = false;
    bool text = true;
    double fraction = 0.0;
};

std::vector<PageResult> compare_file(testkit::CorpusEntry const& entry)
{
    std::vector<PageResult> results;
    auto bytes = testkit::read_file(entry.path);
    if (!bytes) {
        return results;
    }
    auto document = core::load_document(entry.file, std::move(*bytes));
    if (!document) {
        return results;
    }
    auto const text = testkit::pages_with_text(entry.path);
    for (std::uint32_t page = 0; page < document->pages.size(); ++page) {
        PageResult result;
        result.text = page >= text.size() || text[page];
        render::RenderOptions options;
        auto const ours = render::render_page(*document, page, options);
        if (!ours) {
            result.line = fmt::format(
                "{} page {}: built-in renderer: {}", entry.file, page, render::render_error_text(ours.error()));
            results.push_back(result);
            continue;
        }
        auto const theirs = pdfium::render_page(*document, page, 1.0F);
        if (!theirs) {
            result.line = fmt::format("{} page {}: {}", entry.file, page, pdfium::error_text(theirs.error()));
            results.push_back(result);
            continue;
        }
        auto const diff = diff::pixel_diff(
            {ours->pixels, ours->width, ours->height}, {theirs->pixels, theirs->width, theirs->height}, 48);
        result.compared = true;
        result.fraction = static_cast<double>(diff.differing) / (double {1.0} * diff.width * diff.height);
        result.line = fmt::format("{} page {}: {}x{}{} differing {:.4f}", entry.file, page, diff.width, diff.height,
            result.text ? " text" : "", result.fraction);
        results.push_back(result);
    }
    return results;
}

template<class Work>
void on_threads(std::size_t count, Work const& work)
{
    std::atomic<std::size_t> next {0};
    auto const worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < 3; ++i) {
        threads.emplace_back(worker);
    }
}

std::vector<testkit::CorpusEntry> corpus_pdfs()
{
    std::vector<testkit::CorpusEntry> files;
    for (auto const& entry : testkit::corpus_entries()) {
        if (entry.is_pdf()) {
            files.push_back(entry);
        }
    }
    return files;
}

TEST(CompareCorpusTest, EveryPageAgainstPdfiumAtScale1)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "hundreds of pages take minutes under the sanitizers";
#endif
    QUORVEN_SKIP_WITHOUT_CORPUS();
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    if (!testkit::has_tool("pdftotext")) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    ASSERT_TRUE(pdfium::load_library(testing_support::real_places(), std::nullopt).has_value());
    auto const files = corpus_pdfs();
    std::vector<std::vector<PageResult>> per_file(files.size());
    // The built-in renderer runs on three threads; PDFium takes its calls
    // in turns.
    on_threads(files.size(), [&](std::size_t i) { per_file[i] = compare_file(files[i]); });

    std::size_t pages = 0;
    std::size_t compared = 0;
    double worst_plain = 0.0;
    double worst_text = 0.0;
    std::vector<std::string> outliers;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto const known = known_differences.find(files[i].file);
        auto const failure = known_failures.find(files[i].file);
        for (auto const& result : per_file[i]) {
            ++pages;
            std::printf("%s\n", result.line.c_str());
            if (!result.compared) {
                EXPECT_NE(failure, known_failures.end()) << result.line;
                continue;
            }
            ++compared;
            if (known != known_differences.end()) {
                outliers.push_back(fmt::format("{} ({})", result.line, known->second));
                continue;
            }
            double& worst = result.text ? worst_text : worst_plain;
            worst = std::max(worst, result.fraction);
            EXPECT_LT(result.fraction, result.text ? floor_with_text : floor_without_text) << result.line;
        }
    }
    for (auto const& [file, reason] : known_failures) {
        outliers.push_back(fmt::format("{}: not compared ({})", file, reason));
    }
    std::printf("%zu pages, %zu compared; the largest share of differing pixels is %.4f on a page without text "
                "(floor %.2f) and %.4f on a page with text (floor %.2f)\n",
        pages, compared, worst_plain, floor_without_text, worst_text, floor_with_text);
    std::printf("Outliers:\n");
    for (auto const& line : outliers) {
        std::printf("  %s\n", line.c_str());
    }
    EXPECT_GT(compared, 100U);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(fs::path const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_file(context, file);
    spng_ihdr header {};
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (spng_get_ihdr(context, &header) == 0) {
        size = std::pair(header.width, header.height);
    }
    spng_ctx_free(context);
    std::fclose(file);
    return size;
}

// The subcommand on the first page of every file: the program loads the
// file, so one page per file keeps the run short.
TEST(CompareCorpusTest, SubcommandOnTheFirstPageOfEveryFile)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a child program per file takes minutes under the sanitizers";
#endif
    QUORVEN_SKIP_WITHOUT_CORPUS();
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    bool const pngcheck = testkit::has_tool("pngcheck");
    if (!pngcheck) {
        std::printf("pngcheck is not installed: the images are only read back\n");
    }
    auto const files = corpus_pdfs();
    auto const library = testing_support::real_pdfium()->string();
    auto const version = pdfium::library_version(*testing_support::real_pdfium());
    testkit::ScratchDir const dir("quorven-compare-corpus");
    std::vector<std::string> lines(files.size());
    on_threads(files.size(), [&](std::size_t i) {
        auto const output = dir.file(fmt::format("diff-{}.png", i));
        auto const run = testkit::run_tool(
            {QUORVEN_CLI_PATH, "compare", files[i].path.string(), "0", "-o", output.string(), "--pdfium", library});
        if (!run) {
            lines[i] = fmt::format("{}: could not be run", files[i].file);
            return;
        }
        if (known_failures.contains(files[i].file)) {
            bool const clean = run->exit_code == 1 && run->out.empty() && run->err.starts_with("error: ")
                && run->err.find('\n') == run->err.size() - 1 && !fs::exists(output);
            lines[i] = clean ? "" : fmt::format("{}: failed uncleanly: {} {}", files[i].file, run->exit_code, run->err);
            return;
        }
        if (run->exit_code != 0) {
            lines[i] = fmt::format("{}: status {}: {}", files[i].file, run->exit_code, run->err);
            return;
        }
        auto const json = nlohmann::json::parse(run->out, nullptr, false);
        auto const size = png_size(output);
        if (json.is_discarded() || !size || json["width"] != size->first || json["height"] != size->second
            || json["pdfium_version"] != version) {
            lines[i] = fmt::format("{}: printed {}, image {}x{}", files[i].file, run->out, size ? size->first : 0,
                size ? size->second : 0);
            return;
        }
        if (pngcheck) {
            auto const check = testkit::run_tool({"pngcheck", "-q", output.string()});
            if (!check || check->exit_code != 0) {
                lines[i] = fmt::format("{}: pngcheck: {}", files[i].file, check ? check->out : "not run");
                return;
            }
        }
        std::error_code ignored;
        fs::remove(output, ignored);
    });
    std::size_t failures = 0;
    for (auto const& line : lines) {
        if (!line.empty()) {
            ++failures;
            ADD_FAILURE() << line;
        }
    }
    std::printf("compare ran on the first page of %zu files; %zu known failures failed cleanly\n", files.size(),
        known_failures.size());
    EXPECT_EQ(failures, 0U);
}

} // namespace
} // namespace quorven::cli
