// Feeds arbitrary bytes as the content stream of one page to the page
// capture: the scan, the rewrite with operator markers, the engine run with
// the capture device and the operator walk. The page's resources hold a
// font, an image, an ExtGState, a pattern, a shading, a form that draws
// itself and a chain of forms that each draw the next twice, so that the
// walk's guards are reached. The capture must never crash, and what it
// records must hold together.

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "content fuzzer: %s\n", what);
    std::abort();
}

constexpr int chain_length = 12;

raw::SharedBytes page_with(std::string_view content)
{
    quorven::testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
            "/XObject << /Im1 6 0 R /Fm1 7 0 R /Fd 20 0 R >> /ExtGState << /GS1 8 0 R >> "
            "/Pattern << /P1 9 0 R >> /Shading << /Sh1 10 0 R >> /Properties << /MC0 << /MCID 0 >> >> >> >>")
        .add_stream(4, "", content)
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_stream(
            6, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80")
        .add_stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm1 7 0 R >> >>",
            "BT /F1 10 Tf (form) Tj ET 0 0 10 10 re f /Fm1 Do")
        .add_object(8, "<< /LW 3 /CA 0.5 /BM /Multiply /D [[2 1] 0] >>")
        .add_stream(9, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << >>",
            "0 0 3 3 re f")
        .add_object(10,
            "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] "
            "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    for (int k = 0; k < chain_length; ++k) {
        std::string body = "0 0 1 1 re f";
        std::string resources;
        if (k + 1 < chain_length) {
            body += " /Fd Do /Fd Do";
            resources = fmt::format("/Resources << /XObject << /Fd {} 0 R >> >>", 21 + k);
        }
        builder.add_stream(static_cast<std::uint32_t>(20 + k),
            fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 100 100] {}", resources), body);
    }
    builder.add_trailer_entry("Root", "1 0 R");
    return builder.build_shared();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto document = core::EngineDocument::open(page_with(std::string_view(reinterpret_cast<char const*>(data), size)));
    if (!document) {
        return 0;
    }
    core::CaptureContext context;
    context.engine = &*document;
    auto const page = core::capture_page(context, 0);
    if (!page) {
        fail("the page was not captured");
    }
    for (std::size_t i = 0; i < page->ops.size(); ++i) {
        auto const& op = page->ops[i];
        if (op.exec_index != i || op.span.end < op.span.start || !op.state) {
            fail("an operator record is inconsistent");
        }
        if (op.painted && std::uint64_t {op.first_item} + op.item_count > page->items.size()) {
            fail("an operator's items lie outside the item list");
        }
    }
    for (std::size_t i = 0; i < page->items.size(); ++i) {
        if (page->items[i].index != i || page->items[i].op >= page->ops.size()) {
            fail("a paint item is inconsistent");
        }
    }
    if (page->op_marked.size() != page->ops.size() || page->glyphs_of.size() != page->marked.size()) {
        fail("a lookup table has the wrong size");
    }
    return 0;
}
