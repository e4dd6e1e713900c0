#pragma once

// The navigator: the left-hand panel that browses one view of the open file
// at a time (tags, content, artifacts, pages, objects, revisions,
// validation) under a header and a search field.

#include <quorven/core/document.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::navigator {

struct NavigatorCaches;

// The Pages tab's search: every page, a page number, a rotation, a size in
// points or a paper-size name fragment.
struct PageQuery {
    struct All {
        friend bool operator==(All, All) = default;
    };
    struct Number {
        std::uint32_t page = 0;
        friend bool operator==(Number, Number) = default;
    };
    struct Rotation {
        std::uint16_t degrees = 0;
        friend bool operator==(Rotation, Rotation) = default;
    };
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(Size, Size) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(Text const&, Text const&) = default;
    };
    std::variant<All, Number, Rotation, Size, Text> value;
    friend bool operator==(PageQuery const&, PageQuery const&) = default;
};

[[nodiscard]] PageQuery parse_page_query(std::string_view search);
[[nodiscard]] bool page_matches(PageQuery const& query, std::uint32_t index, core::PageInfo const& page);

// The page's CropBox times its UserUnit, turned for a quarter rotation.
[[nodiscard]] std::pair<double, double> displayed_size(core::PageInfo const& page);

// How many page sizes differ by at least a hundredth of a point.
[[nodiscard]] std::size_t distinct_page_sizes(std::vector<core::PageInfo> const& pages);

// The indices of `document`'s pages that match `search`, ascending, kept in
// `caches` until the pages or the search change.
[[nodiscard]] std::vector<std::uint32_t> const& matching_pages(
    NavigatorCaches& caches, core::Document const& document, std::string const& search);

// distinct_page_sizes of `document`'s pages, kept in `caches` until the
// pages change.
[[nodiscard]] std::size_t page_size_count(NavigatorCaches& caches, core::Document const& document);

// Draws the panel's header, search field and the current tab's body.
void show_navigator(state::AppState& state);

} // namespace quorven::app::navigator
