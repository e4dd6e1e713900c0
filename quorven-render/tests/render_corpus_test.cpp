// Every page of every real-world file rendered at 72 dpi and compared with
// poppler's `pdftoppm -r 72 -cropbox` of the same page: the same size, and
// nearly the same pixels. Pixels are compared after a 1-pixel dilation (a
// pixel agrees when the other image has a pixel within 16 per channel in
// its 3 by 3 neighbourhood, both ways), and each page's share of agreeing
// pixels is printed.
//
// Poppler rounds the image size up where we truncate the product of scale
// and points (595.28 points give 596 pixels there, 595 here), so its image
// may be one pixel wider or taller; the common area is compared. Pages
// without text must agree on 99% of their pixels. Pages with text are held
// to a lower floor: poppler substitutes other fonts for the standard 14
// that a file does not embed, hints differently, and converts CMYK through
// a colour profile where the engine's build without lcms2 converts by
// formula.

#include <quorven/render/render.h>

#include "render_fixtures.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/poppler.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorven::render {
namespace {

struct Ppm {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Three bytes a pixel.
    raw::Bytes rgb;
};

// A binary PPM (P6, maxval 255) as pdftoppm writes it.
std::optional<Ppm> read_ppm(std::filesystem::path const& path)
{
    auto bytes = testkit::read_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    std::string_view const text = raw::as_text(*bytes);
    std::size_t at = 0;
    std::vector<std::uint64_t> numbers;
    if (!text.starts_with("P6")) {
        return std::nullopt;
    }
    at = 2;
    while (numbers.size() < 3 && at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
            ++at;
        }
        std::uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
            ++at;
        }
        numbers.push_back(value);
    }
    ++at;
    if (numbers.size() != 3 || numbers[2] != 255) {
        return std::nullopt;
    }
    Ppm ppm {static_cast<std::uint32_t>(numbers[0]), static_cast<std::uint32_t>(numbers[1]), {}};
    std::size_t const size = std::size_t {ppm.width} * ppm.height * 3;
    if (bytes->size() < at + size) {
        return std::nullopt;
    }
    ppm.rgb.assign(
        bytes->begin() + static_cast<std::ptrdiff_t>(at), bytes->begin() + static_cast<std::ptrdiff_t>(at + size));
    return ppm;
}

// The share of pixels of `a` that have a pixel within 16 per channel in the
// 3 by 3 neighbourhood of the same place in `b`. `a` is RGBA, `b` RGB.
double agreeing_share(raw::Bytes const& rgba, std::uint32_t rgba_width, raw::Bytes const& rgb, std::uint32_t rgb_width,
    std::uint32_t width, std::uint32_t height, bool rgba_first)
{
    auto const close = [&](std::size_t ours_x, std::size_t ours_y, std::size_t theirs_x, std::size_t theirs_y) {
        std::size_t const ours = ours_y * rgba_width + ours_x;
        std::size_t const theirs = theirs_y * rgb_width + theirs_x;
        for (std::size_t k = 0; k < 3; ++k) {
            if (std::abs(int {rgba[ours * 4 + k]} - int {rgb[theirs * 3 + k]}) > 16) {
                return false;
            }
        }
        return true;
    };
    std::uint64_t agreeing = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    auto const nx = static_cast<std::int64_t>(x) + dx;
                    auto const ny = static_cast<std::int64_t>(y) + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                        continue;
                    }
                    auto const sx = static_cast<std::size_t>(nx);
                    auto const sy = static_cast<std::size_t>(ny);
                    found = rgba_first ? close(x, y, sx, sy) : close(sx, sy, x, y);
                }
            }
            agreeing += found ? 1 : 0;
        }
    }
    return height == 0 || width == 0 ? 1.0 : static_cast<double>(agreeing) / (double {1.0} * width * height);
}

struct PageResult {
    std::string line;
    bool size_matches = true;
    bool text = true;
    double share = 1.0;
};

constexpr double floor_without_text = 0.99;
constexpr double floor_with_text = 0.85;

// Files whose pages poppler draws differently for reasons of its own; their
// figures are printed but not held to a floor.
std::map<std::string_view, std::string_view> const known_differences {
    {"structure/opf__T02-02_004_page-tree-non-existing-object-as-kid.pdf",
        "the only /Kids entry names a missing object: poppler draws a 1 by 1 page, the engine a blank Letter page"},
};

struct Source {
    std::string file;
    std::filesystem::path path;
};

std::vector<PageResult> compare_file(Source const& entry)
{
    std::vector<PageResult> results;
    auto bytes = testkit::read_file(entry.path);
    if (!bytes) {
        return results;
    }
    auto document = core::load_document(entry.file, std::move(*bytes));
    if (!document || document->engine_error()) {
        return results;
    }
    testkit::ScratchDir const scratch("quorven-render-corpus");
    auto const prefix = scratch.file("page").string();
    auto const tool = testkit::run_tool({"pdftoppm", "-r", "72", "-cropbox", entry.path.string(), prefix});
    if (!tool || tool->exit_code != 0) {
        return results;
    }
    auto const text = testkit::pages_with_text(entry.path);
    std::uint32_t const count = std::get<core::EngineDocument>(document->engine).page_count();
    int const digits = static_cast<int>(std::to_string(count).size());
    for (std::uint32_t page = 0; page < count; ++page) {
        auto const ppm_path = fmt::format("{}-{:0{}}.ppm", prefix, page + 1, digits);
        auto const ppm = read_ppm(ppm_path);
        if (!ppm) {
            continue;
        }
        RenderOptions options;
        options.scale = 1.0F;
        auto const pixmap = render_page(*document, page, options);
        PageResult result;
        result.text = page >= text.size() || text[page];
        if (!pixmap) {
            result.size_matches = false;
            result.line = fmt::format("{} page {}: {}", entry.file, page, render_error_text(pixmap.error()));
            results.push_back(result);
            continue;
        }
        bool const width_ok = ppm->width == pixmap->width || ppm->width == pixmap->width + 1;
        bool const height_ok = ppm->height == pixmap->height || ppm->height == pixmap->height + 1;
        if (!width_ok || !height_ok) {
            result.size_matches = false;
            result.line = fmt::format("{} page {}: size {}x{}, poppler {}x{}", entry.file, page, pixmap->width,
                pixmap->height, ppm->width, ppm->height);
            results.push_back(result);
            continue;
        }
        auto const share = [&](bool ours_first) {
            return agreeing_share(
                pixmap->pixels, pixmap->width, ppm->rgb, ppm->width, pixmap->width, pixmap->height, ours_first);
        };
        result.share = std::min(share(true), share(false));
        result.line = fmt::format("{} page {}: {}x{}{} {:.4f}", entry.file, page, pixmap->width, pixmap->height,
            result.text ? " text" : "", result.share);
        results.push_back(result);
    }
    return results;
}

// Compares every file on a few threads, each file with its own document;
// the results come back in the order of the files.
std::vector<std::vector<PageResult>> compare_all(std::vector<Source> const& files)
{
    std::vector<std::vector<PageResult>> per_file(files.size());
    std::atomic<std::size_t> next {0};
    auto const work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            per_file[i] = compare_file(files[i]);
        }
    };
    std::size_t const workers = std::max(2U, std::min(4U, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers; ++i) {
        threads.emplace_back(work);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return per_file;
}

// Pages the corpus lacks: turned pages with offset crop boxes, and
// /UserUnit, which neither renderer applies to the image size.
std::vector<std::pair<std::string, std::string>> const fixture_pages {
    {"rotate-90", "/MediaBox [0 0 400 300] /CropBox [20 30 380 290] /Rotate 90"},
    {"rotate-180", "/MediaBox [0 0 400 300] /CropBox [20 30 380 290] /Rotate 180"},
    {"rotate-270", "/MediaBox [-50 -40 400 300] /CropBox [20 30 380 290] /Rotate 270"},
    {"user-unit", "/MediaBox [0 0 300 200] /UserUnit 2"},
};

constexpr std::string_view fixture_content = "0 0 1 rg 100 100 50 50 re f 1 0 0 RG 4 w 30 40 m 250 180 l S "
                                             "0 0.5 0 rg 200 50 m 260 60 l 230 120 l f";

TEST(RenderCorpusTest, PagesMatchPopplerAt72Dpi)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "hundreds of pages take minutes under the sanitizers";
#endif
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdftoppm")) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }
    std::vector<Source> files;
    testkit::ScratchDir const fixtures("quorven-render-fixtures");
    for (auto const& [name, entries] : fixture_pages) {
        auto const path = fixtures.file(name + ".pdf");
        ASSERT_TRUE(testkit::write_file(path, testing_support::one_page(entries, fixture_content)));
        files.push_back(Source {"fixture/" + name, path});
    }
    std::size_t const fixture_count = files.size();
    for (auto const& entry : testkit::corpus_entries()) {
        if (entry.is_pdf()) {
            files.push_back(Source {entry.file, entry.path});
        }
    }
    auto const per_file = compare_all(files);
    for (std::size_t i = 0; i < fixture_count; ++i) {
        EXPECT_EQ(per_file[i].size(), 1U) << files[i].file;
    }
    std::size_t pages = 0;
    double lowest_plain = 1.0;
    double lowest_text = 1.0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bool const known = known_differences.contains(files[i].file);
        for (auto const& result : per_file[i]) {
            ++pages;
            std::printf("%s\n", result.line.c_str());
            if (!known) {
                EXPECT_TRUE(result.size_matches) << result.line;
                double& lowest = result.text ? lowest_text : lowest_plain;
                lowest = std::min(lowest, result.share);
                EXPECT_GE(result.share, result.text ? floor_with_text : floor_without_text) << result.line;
            }
        }
    }
    std::printf(
        "%zu pages compared, lowest share %.4f without text, %.4f with text\n", pages, lowest_plain, lowest_text);
    EXPECT_GT(pages, 100U);
}

} // namespace
} // namespace quorven::render
