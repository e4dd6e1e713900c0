// The `render` subcommand run as a child process: what it prints, the PNG it
// writes (checked with pngcheck and read back for pixel probes) and its
// failures.

#include "cli_run.h"

#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace quorven::cli {
namespace {

using clitest::read_png;
using clitest::run_cli;
using testkit::ScratchDir;

// Two pages of 200 by 100 points; the first sets a crop box and a trim box
// and fills a grey square, the second is blank.
raw::Bytes two_pages()
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 100] >>")
        .add_object(
            3, "<< /Type /Page /Parent 2 0 R /CropBox [10 10 190 90] /TrimBox [20 20 180 80] /Contents 4 0 R >>")
        .add_stream(4, "", "0.5 g 50 30 40 40 re f")
        .add_object(5, "<< /Type /Page /Parent 2 0 R >>")
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

class RenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pdf = m_dir.file("in.pdf");
        ASSERT_TRUE(testkit::write_file(m_pdf, two_pages()));
    }

    ScratchDir m_dir {"quorven-render-cli"};
    std::filesystem::path m_pdf;
};

TEST_F(RenderCommandTest, WritesACheckedPngAndPrintsItsSize)
{
    auto const output = m_dir.file("page.PNG");
    auto const result = run_cli({"render", m_pdf.string(), "0", "-o", output.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "{\"height\":160,\"output\":\"" + output.string() + "\",\"width\":360}\n");
    if (testkit::has_tool("pngcheck")) {
        auto const check = testkit::run_tool({"pngcheck", output.string()});
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(check->exit_code, 0) << check->out;
        EXPECT_NE(check->out.find("(360x160, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << check->out;
    }
    auto const image = read_png(output);
    ASSERT_TRUE(image.has_value());
    // The grey square at (50, 30)-(90, 70), crop box origin (10, 10), scale 2.
    EXPECT_EQ(image->at(100, 80), (std::array<std::uint8_t, 4> {127, 127, 127, 255}));
    EXPECT_EQ(image->at(20, 20), (std::array<std::uint8_t, 4> {255, 255, 255, 255}));
}

TEST_F(RenderCommandTest, OverlaysDrawWhereTheBoxesAre)
{
    auto const output = m_dir.file("boxes.png");
    auto const result = run_cli(
        {"render", m_pdf.string(), "0", "-o", output.string(), "--scale", "1", "--boxes", "--highlight", "box:0:trim"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const image = read_png(output);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 180U);
    // The crop box's outline lies on the image's edges; the media box is
    // outside the image. The trim box (20, 20)-(180, 80) is outlined twice,
    // as a set box and as the highlighted node, which comes last.
    EXPECT_EQ(image->at(0, 40), (std::array<std::uint8_t, 4> {40, 160, 40, 255}));
    EXPECT_EQ(image->at(10, 40), (std::array<std::uint8_t, 4> {255, 0, 160, 255}));
    EXPECT_EQ(image->at(9, 40), (std::array<std::uint8_t, 4> {255, 0, 160, 255}));
    EXPECT_EQ(image->at(30, 40), (std::array<std::uint8_t, 4> {255, 255, 255, 255}));
}

TEST_F(RenderCommandTest, CaptureOverlaysAndIsolation)
{
    // Page 0 runs "0.5 g" (0), "re" (1) and "f" (2): the grey square lies at
    // (40, 20)-(80, 60) of the image at scale 1.
    struct Case {
        std::vector<std::string> extra;
        std::uint32_t x;
        std::uint32_t y;
        std::array<std::uint8_t, 4> colour;
    };
    Case const cases[] = {
        // The X-ray outlines the fill in the path colour of the kind table
        // (0, 160, 70), a line 1 pixel wide centred on the square's edge, so
        // half of it lies over the grey.
        {{"--xray", "kind"}, 40, 40, {64, 144, 99, 255}},
        {{"--xray", "kind"}, 60, 40, {127, 127, 127, 255}},
        {{"--isolate", "op:0:2"}, 60, 40, {127, 127, 127, 255}},
        {{"--hide", "op:0:2"}, 60, 40, {255, 255, 255, 255}},
        // No clip is in effect and nothing uses transparency: no marks.
        {{"--clip", "2", "--alpha"}, 40, 40, {127, 127, 127, 255}},
        {{"--clip", "77"}, 60, 40, {127, 127, 127, 255}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.extra.front());
        auto const output = m_dir.file("overlay.png");
        std::vector<std::string> args {"render", m_pdf.string(), "0", "-o", output.string(), "--scale", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto const result = run_cli(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        auto const image = read_png(output);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->at(c.x, c.y), c.colour);
    }
}

TEST_F(RenderCommandTest, FailuresAndTheirMessages)
{
    struct Case {
        std::vector<std::string> extra;
        std::string output;
        std::string message;
    };
    Case const cases[] = {
        {{"--highlight", "page:1"}, "a.png", "error: {pdf}: `page:1` is on page 1, not 0\n"},
        {{"--highlight", "obj:3:0"}, "a.png", "error: {pdf}: `obj:3:0` has no geometry\n"},
        {{"--isolate", "page:1"}, "a.png", "error: {pdf}: `page:1` is on page 1, not 0\n"},
        {{"--hide", "mc:0:0"}, "a.png", "error: {pdf}: `mc:0:0` paints nothing that can be isolated or hidden\n"},
        {{"--scale", "0"}, "a.png", "error: {pdf}: rendering page 0: scale must be finite and positive\n"},
        {{"--scale", "100"}, "a.png",
            "error: {pdf}: rendering page 0: a 18000 x 8000 pixel bitmap is outside 1..=16384 pixels per side\n"},
        {{}, "a.jpg", "error: writing {dir}/a.jpg: unsupported image format `jpg`; only png is written\n"},
        {{}, "noext", "error: writing {dir}/noext: cannot tell the image format of {dir}/noext from its extension\n"},
        {{}, "a\xff.png", "error: writing {dir}/a\xef\xbf\xbd.png: path contains invalid UTF-8 characters\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto const output = m_dir.file(c.output);
        std::vector<std::string> args {"render", m_pdf.string(), "0", "-o", output.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto const result = run_cli(args);
        std::string expected = c.message;
        for (auto at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}")) {
            expected.replace(at, 5, m_dir.path().string());
        }
        if (auto const at = expected.find("{pdf}"); at != std::string::npos) {
            expected.replace(at, 5, m_pdf.string());
        }
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, expected);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    // The page count check comes before anything is rendered.
    auto const past = run_cli({"render", m_pdf.string(), "2", "-o", m_dir.file("b.png").string()});
    EXPECT_EQ(past.err, "error: " + m_pdf.string() + ": page 2 out of range (document has 2): its pages are 0 to 1\n");
    // Writing over the input is refused, and the input survives.
    auto const png_named = m_dir.file("in.png");
    std::filesystem::copy_file(m_pdf, png_named);
    auto const over = run_cli({"render", png_named.string(), "0", "-o", png_named.string()});
    EXPECT_EQ(over.exit_code, 1);
    EXPECT_NE(over.err.find("the output is the input file"), std::string::npos) << over.err;
    EXPECT_EQ(std::filesystem::file_size(png_named), std::filesystem::file_size(m_pdf));
}

// One page that the file's page tree reaches but the engine's page list does
// not: past a node whose /Kids holds itself, or under an object number beyond
// what the engine's cross-reference table can hold.
std::vector<std::pair<std::string, raw::Bytes>> pages_the_engine_cannot_load()
{
    std::vector<std::pair<std::string, raw::Bytes>> files;
    auto const page = [](testkit::PdfBuilder& builder, std::uint32_t number, std::uint32_t parent) {
        builder.add_object(
            number, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>", parent));
        builder.add_stream(4, "", "0 0 1 rg 10 10 50 50 re f");
    };
    {
        testkit::PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 1 >>")
            .add_object(5, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>")
            .set_root(raw::ObjRef {1, 0});
        page(builder, 3, 2);
        files.emplace_back("cycle", builder.build());
    }
    {
        testkit::PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [4000000000 0 R] /Count 1 >>")
            .set_root(raw::ObjRef {1, 0});
        page(builder, 4000000000U, 2);
        files.emplace_back("huge", builder.build());
    }
    return files;
}

// The page list has the page and `info` counts it, but the engine could not
// load it: `render` says so with the engine's reason rather than that the
// document has no page.
TEST_F(RenderCommandTest, PagesTheEngineCouldNotLoad)
{
    for (auto const& [name, bytes] : pages_the_engine_cannot_load()) {
        SCOPED_TRACE(name);
        auto const pdf = m_dir.file(name + ".pdf");
        ASSERT_TRUE(testkit::write_file(pdf, bytes));
        auto const info = run_cli({"info", pdf.string()});
        EXPECT_NE(info.out.find(R"("page_count":1,)"), std::string::npos) << info.out;
        auto const output = m_dir.file(name + ".png");
        auto const result = run_cli({"render", pdf.string(), "0", "-o", output.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(output));
        // The engine's own words, for both.
        EXPECT_EQ(result.err,
            "error: " + pdf.string() + ": rendering page 0: the engine could not load page 0: cycle in page tree\n");
    }
}

// An encrypted file that cannot be read says why: what is wrong with its
// /Encrypt dictionary, or that it needs a password, as the diagnostics of
// `info` say it.
TEST_F(RenderCommandTest, EncryptedFilesSayWhyTheyCannotBeRead)
{
    for (auto const& fixture : testkit::hostile_encryption_fixtures()) {
        SCOPED_TRACE(fixture.name);
        auto const pdf = m_dir.file(fixture.name + ".pdf");
        ASSERT_TRUE(testkit::write_file(pdf, fixture.bytes));
        auto const output = m_dir.file(fixture.name + ".png");
        auto const result = run_cli({"render", pdf.string(), "0", "-o", output.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("error: " + pdf.string()
            + ": rendering page 0: the document cannot be rendered: the file is encrypted and its strings and "
              "streams cannot be read: "))
            << result.err;
        EXPECT_NE(result.err.find(fixture.reason), std::string::npos) << result.err;
    }
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    // With its objects in object streams, a file that needs a password shows
    // no page at all; the page commands say why.
    auto const locked = testkit::qpdf_encrypt(m_dir, testkit::tagged_encryption_source(), "locked", "secret", "owner",
        128, "--use-aes=y", "--object-streams=generate");
    ASSERT_TRUE(locked);
    std::string const why = "page 0 out of range (document has 0): the file is encrypted and its strings and streams "
                            "cannot be read: the empty user password does not open it\n";
    for (std::string const command : {"render", "tag-boxes", "hit"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args {command, locked->string(), "0"};
        if (command == "render") {
            args.insert(args.end(), {"-o", m_dir.file("locked.png").string()});
        } else if (command == "hit") {
            args.insert(args.end(), {"1", "1"});
        }
        auto const result = run_cli(args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "error: " + locked->string() + ": " + why);
    }
}

} // namespace
} // namespace quorven::cli
