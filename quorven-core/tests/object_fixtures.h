#pragma once

// Small documents for the tests of object facts and visuals: one page with
// given content and resources, optional further pages, and objects the test
// adds, loaded with every page captured.

#include <quorven/core/describe.h>
#include <quorven/core/document.h>

#include <quorven/testing/pdf_builder.h>

#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core::testing {

using testkit::PdfBuilder;

// A page of 200 x 200 with `content`, font /F1 (object 5) and further
// resources; `objects` adds objects from 10 on.
// Further pages, with the same resources, show `more_pages`.
inline Document fixture(std::string_view content, std::string_view resources = "",
    std::function<void(PdfBuilder&)> const& objects = {}, std::vector<std::string> const& more_pages = {})
{
    PdfBuilder builder;
    std::size_t const pages = 1 + more_pages.size();
    std::string kids;
    for (std::size_t i = 0; i < pages; ++i) {
        kids += fmt::format("{} 0 R ", i == 0 ? 3 : 100 + i);
    }
    std::string const page_resources = fmt::format("<< /Font << /F1 5 0 R >> {} >>", resources);
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 200 200] >>", kids, pages))
        .add_object(3, fmt::format("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources {} >>", page_resources))
        .add_stream(4, "", content)
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 1; i < pages; ++i) {
        builder.add_object(static_cast<std::uint32_t>(100 + i),
            fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R /Resources {} >>", 200 + i, page_resources));
        builder.add_stream(static_cast<std::uint32_t>(200 + i), "", more_pages[i - 1]);
    }
    if (objects) {
        objects(builder);
    }
    builder.add_trailer_entry("Root", "1 0 R");
    return load_captured(builder.build_shared());
}

inline raw::Object const& object(Document const& document, std::uint32_t number)
{
    return document.objects.objects.at(ObjRef {number, 0}).object;
}

inline raw::Dict const& dict(Document const& document, std::uint32_t number)
{
    raw::Dict const* found = dict_of(object(document, number));
    EXPECT_TRUE(found) << number;
    static raw::Dict const empty;
    return found ? *found : empty;
}

// Several values, each its own object from 10 on.
inline Document values(std::vector<std::string> const& bodies)
{
    return fixture("", "", [&](PdfBuilder& builder) {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            builder.add_object(static_cast<std::uint32_t>(10 + i), bodies[i]);
        }
    });
}

} // namespace quorven::core::testing
