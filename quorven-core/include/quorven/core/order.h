#pragma once

// Coarse classes of structure elements (heading, paragraph, figure, table,
// list, link and so on), which overlays colour by and reading-order steps
// and speech items carry.

#include <quorven/core/page_box.h>
#include <quorven/core/tags.h>
#include <quorven/core/target.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {
struct Document;
}

namespace quorven::core::order {

enum class RoleClass : std::uint8_t {
    Heading,
    P,
    Figure,
    Caption,
    Table,
    List,
    Link,
    Inline,
    Group,
    Artifact,
    Other,
};

// "heading", "p", ... "other".
[[nodiscard]] std::string_view role_class_name(RoleClass role_class);

// The class of element `element` (an index of the tree) by its standard
// type; `Other` for an element without one or of another namespace.
[[nodiscard]] RoleClass role_class(TagTree const& tags, std::size_t element);

// Which order a page's steps are listed in: the structure tree's, or the
// order in which the content starts painting each element.
enum class OrderSource : std::uint8_t { Structure, Paint };

// How the eye moves from the previous step.
enum class StepKind : std::uint8_t { First, Forward, ColumnBreak, Detour, Backtrack };

// "structure", "paint"; "first", "forward", "column_break", "detour",
// "backtrack".
[[nodiscard]] std::string_view order_source_name(OrderSource source);
[[nodiscard]] std::string_view step_kind_name(StepKind kind);

struct OrderedStep {
    std::size_t element = 0;
    Rect rect;
    StepKind kind = StepKind::First;
    friend bool operator==(OrderedStep, OrderedStep) = default;
};

struct ReadingStep {
    // From 1.
    std::uint64_t index = 0;
    SelectionTarget id;
    std::string role;
    RoleClass role_class = RoleClass::Other;
    Rect rect;
    StepKind kind = StepKind::First;
    bool backtrack = false;
    // Empty when the element has no preview.
    std::string preview;
    friend bool operator==(ReadingStep const&, ReadingStep const&) = default;
};

struct ReadingOrder {
    std::uint32_t page = 0;
    OrderSource from = OrderSource::Structure;
    std::uint64_t backtracks = 0;
    std::vector<ReadingStep> steps;
};

// The elements that directly own content on each page, each page's list in
// structure order (by each element's first direct content kid in a
// depth-first walk); with `page`, only that page.
[[nodiscard]] std::map<std::uint32_t, std::vector<std::size_t>> content_elements(
    TagTree const& tags, std::optional<std::uint32_t> page);

// The steps of `page` for `elements` (in structure order): each with the
// union of its own direct content on the page, elements without any left
// out, sorted by first paint for the paint source, with their kinds.
[[nodiscard]] std::vector<OrderedStep> order_steps(TagTree const& tags, Document const& document, std::uint32_t page,
    std::vector<std::size_t> const& elements, OrderSource source);

// The box of an MCID's content on a page, in a form XObject or (for no
// stream) in the page's own content; nothing when none of it paints.
using MarkedBoxes
    = std::function<std::optional<Rect>(std::uint32_t page, std::int32_t mcid, std::optional<ObjRef> stream)>;

// The same, with the boxes of marked content read through `boxes` rather
// than from the captured pages (`view::mc_box`).
[[nodiscard]] std::vector<OrderedStep> order_steps(TagTree const& tags, Document const& document, std::uint32_t page,
    std::vector<std::size_t> const& elements, OrderSource source, MarkedBoxes const& boxes);

[[nodiscard]] std::vector<OrderedStep> page_reading_order(
    TagTree const& tags, Document const& document, std::uint32_t page, OrderSource source);

// The kind of each step, in the steps' final order.
[[nodiscard]] std::vector<StepKind> step_kinds(TagTree const& tags, std::vector<OrderedStep> const& steps);

[[nodiscard]] ReadingOrder reading_order(
    TagTree const& tags, Document const& document, std::uint32_t page, OrderSource source);

// The exec index of the BMC/BDC that opens the kid's marked content on its
// page (in the named form, or in the page's own content), the smallest of
// them; nothing when the page is not captured or the MCID is not found.
[[nodiscard]] std::optional<std::uint32_t> mcid_start(Document const& document, StructKidMarkedContent const& kid);

// The smallest `mcid_start` of the element's direct marked content on the
// page, 4294967295 when there is none.
[[nodiscard]] std::uint32_t first_paint_position(
    TagTree const& tags, Document const& document, std::size_t element, std::uint32_t page);

} // namespace quorven::core::order
