// Helpers of the command-line tests: running the built program as a child
// process, writing the bundled sample for it, and reading back the PNG
// files it writes.

#pragma once

#include <quorven/core/sample.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <spng.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::clitest {

using testkit::StdoutMode;

// Runs the built program with these arguments. The variables that force
// colour are left out of its environment, so that its pipes decide (no
// colour). A program that cannot be started is a test failure and gives an
// empty result.
inline testkit::ToolResult run_cli(std::vector<std::string> const& args, StdoutMode mode = StdoutMode::Capture)
{
    std::vector<std::string> argv {QUORVEN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = testkit::run_tool(
        argv, testkit::ToolOptions {.stdout_mode = mode, .unset_environment = {"CLICOLOR_FORCE", "CLICOLOR"}});
    if (!result) {
        ADD_FAILURE() << "could not start " << QUORVEN_CLI_PATH;
        return {};
    }
    return std::move(*result);
}

// A decoded PNG as straight RGBA bytes, row by row.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    [[nodiscard]] std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const
    {
        std::size_t const i = (std::size_t {y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// The PNG at this path decoded to RGBA, or nothing when it cannot be opened
// or decoded.
inline std::optional<Image> read_png(std::filesystem::path const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_file(context, file);
    spng_ihdr header {};
    std::size_t size = 0;
    std::optional<Image> image;
    if (spng_get_ihdr(context, &header) == 0 && spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) == 0) {
        Image decoded {header.width, header.height, std::vector<std::uint8_t>(size)};
        if (spng_decode_image(context, decoded.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
            image = std::move(decoded);
        }
    }
    spng_ctx_free(context);
    std::fclose(file);
    return image;
}

// The bundled two-page sample (structure tree, marked content, fonts, one
// diagnostic) written to `dir`; its path.
inline std::string sample_path(testkit::ScratchDir const& dir)
{
    auto const sample = core::sample::struct_rich();
    auto const path = (dir.path() / "sample.pdf").string();
    EXPECT_TRUE(testkit::write_file(path, sample.bytes));
    return path;
}

// Runs `validate` with these arguments.
inline testkit::ToolResult run_validate(std::vector<std::string> args)
{
    args.insert(args.begin(), "validate");
    return run_cli(args);
}

} // namespace quorven::clitest
