#pragma once

// Small documents and pixel probes shared by the rendering tests.

#include <quorven/core/document.h>
#include <quorven/render/options.h>
#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorven::render::testing_support {

// Loads the bytes, which must be a PDF.
inline core::Document load(raw::Bytes bytes)
{
    auto document = core::load_document("fixture.pdf", std::move(bytes));
    EXPECT_TRUE(document.has_value()) << "fixture did not load";
    return std::move(document.value());
}

inline RenderOptions scaled(float scale)
{
    RenderOptions options;
    options.scale = scale;
    return options;
}

// One page with these dictionary entries and content stream 4.
inline raw::Bytes one_page(std::string_view page_entries, std::string_view content)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R " + std::string(page_entries) + " /Contents 4 0 R >>")
        .add_stream(4, "", content)
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

// The pixel that holds point (x, y) of pixel space; transparent red outside
// the image, so that a probe that misses shows.
inline Rgba pixel(Pixmap const& pixmap, double x, double y)
{
    double const column = std::floor(x);
    double const row = std::floor(y);
    if (!(column >= 0 && row >= 0 && column < pixmap.width && row < pixmap.height)) {
        return {255, 0, 0, 0};
    }
    std::size_t const at = (static_cast<std::size_t>(row) * pixmap.width + static_cast<std::size_t>(column)) * 4;
    return {pixmap.pixels[at], pixmap.pixels[at + 1], pixmap.pixels[at + 2], pixmap.pixels[at + 3]};
}

} // namespace quorven::render::testing_support

namespace quorven::render {
inline void PrintTo(Rgba const& colour, std::ostream* out)
{
    *out << "(" << int {colour[0]} << ", " << int {colour[1]} << ", " << int {colour[2]} << ", " << int {colour[3]}
         << ")";
}
} // namespace quorven::render
