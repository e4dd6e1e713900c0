#pragma once

// The walk of the structure tree that produces the items of the tagged
// presets, and the items of link and other annotations met on the way.

#include <quorven/core/speech.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::core::walk {

// Marked content that an element refers to.
struct ContentRef {
    std::uint32_t page = 0;
    std::int32_t mcid = 0;
    std::optional<ObjRef> stream;
};

// The state of one run of the walk.
struct WalkState {
    Document const& document;
    SpeechPreset preset;
    std::vector<SpeechItem> items;
    // Beside each item: the smallest `begin` among the marked content it
    // reads, when one is known.
    std::vector<std::optional<std::uint32_t>> keys;
    std::map<std::size_t, SpeechCell> cells;
    // Each element that produced items, with the index of its first.
    std::map<std::size_t, std::size_t> first_item;
    // The page index of each page object.
    std::map<ObjRef, std::uint32_t> page_of_object;
};

// What a run of marked content reads as.
struct ContentFacts {
    std::string text;
    std::optional<std::string> painted;
    std::optional<Substitution> substitution;
    std::optional<std::string> lang;
    bool invisible = false;
    bool in_artifact = false;
    std::optional<std::uint32_t> key;
};

// Builds the page map of the state.
[[nodiscard]] std::map<ObjRef, std::uint32_t> page_objects(Document const& document);

// Appends the items of element `element` and its descendants.
void speak_element(WalkState& state, std::size_t element, std::optional<SkipReason> const& inherited);

// The item skeleton of the element.
[[nodiscard]] SpeechItem new_item(Document const& document, SpeechPreset preset, std::size_t element);

// Turns the pending run into at most one item, and empties it.
void flush_content(
    WalkState& state, std::size_t element, std::vector<ContentRef>& run, std::optional<SkipReason> const& skip);

[[nodiscard]] ContentFacts content_facts(Document const& document, std::span<ContentRef const> run);

// The replacement text of the Figure path (the firefox_pdf_js reader): a
// Figure with a /BBox attribute and marked content as its first kid, by
// its /Alt, else its /ActualText.
[[nodiscard]] std::optional<std::pair<std::string, Substitution>> figure_label(StructElem const& element);

// Appends the item of the annotation `object` met as a kid of `element`,
// reading the pending run with it, and empties the run.
void link_item(WalkState& state, std::size_t element, ObjRef object, std::optional<std::uint32_t> kid_page,
    std::vector<ContentRef>& run, std::optional<SkipReason> const& skip);

// Appends the item of the annotation `object` that reads `references`,
// whose facts are given.
void annotation_item(WalkState& state, std::size_t element, ObjRef object, std::optional<std::uint32_t> kid_page,
    std::span<ContentRef const> references, ContentFacts facts, std::optional<SkipReason> const& skip);

[[nodiscard]] std::optional<LinkTarget> resolve_destination(
    Document const& document, std::map<ObjRef, std::uint32_t> const& pages, raw::Object const& value);

// The text without leading and trailing white space.
[[nodiscard]] std::string trimmed(std::string_view text);

} // namespace quorven::core::walk
