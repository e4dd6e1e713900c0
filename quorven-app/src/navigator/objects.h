#pragma once

// The Objects tab: the document's trailer, catalog and information
// dictionary, then every indirect object of the revision shown, filtered by
// the search and drawn as a virtual list.

#include "state/navigator_caches.h"

#include <quorven/core/document.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::navigator::objects {

// The objects that revisions 0 to `revision` mark in use, each once, by
// number and generation, with the kind, damage and change texts (the last
// two only for the newest revision).
[[nodiscard]] std::vector<ObjectRow> object_rows(core::Document const& document, std::uint32_t revision);

// The kind text of an object's one-line summary: "dictionary", "stream",
// "stream /XObject /Subtype /Image", or the summary without "/Type ".
[[nodiscard]] std::string kind_text(std::string_view summary);

// The short damage text of a diagnostic code: "stream-length-wrong" gives
// "length".
[[nodiscard]] std::string damage_text(std::string_view code);

// A resources tree detail split into the text before its last " · " and
// the use count after it ("3 uses", "+1 use"); the whole text and no count
// when it ends otherwise.
struct UseCount {
    std::string text;
    std::optional<std::uint64_t> count;
};
[[nodiscard]] UseCount split_use_count(std::string_view detail);

// The resources of `page` by kind, in the resources tree's order, each
// with its use count, detail and the object its name refers to.
[[nodiscard]] std::vector<PageResourceGroup> page_resources(core::Document const& document, std::uint32_t page);

// The object the inspector's facts of a resource link to, for a resource
// whose object the page's uses did not name.
[[nodiscard]] std::optional<raw::ObjRef> resource_object(
    core::Document const& document, core::SelectionTarget const& target);

// "{} objects · rev {} of {}" or "{} objects · {} rev(s)".
[[nodiscard]] std::optional<std::string> summary(state::AppState& state);

void show_objects(state::AppState& state);

} // namespace quorven::app::navigator::objects
