#pragma once

// The bodies of the drawer's tabs other than Operators, and the pure pieces
// they are made of, which the tests check on their own.

#include "components/icons.h"
#include "state/app_state.h"

#include <quorven/core/document.h>
#include <quorven/core/engine.h>
#include <quorven/core/findings.h>
#include <quorven/core/speech.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::drawer {

// One row of the Diagnostics tab.
struct NoteRow {
    std::string message;
    std::string place;
    core::SelectionTarget target;
    std::string code;
    core::Severity severity = core::Severity::Info;
    friend bool operator==(NoteRow const&, NoteRow const&) = default;
};

// Highest severity first; rows of one severity keep their order.
void sort_by_severity(std::vector<NoteRow>& rows);

// What the References tab lists for an object.
struct ReferenceFacts {
    struct Use {
        std::string name;
        std::string summary;
        std::optional<core::ObjRef> target;
        core::ResourceKind kind = core::ResourceKind::Font;
    };
    struct UsedBy {
        std::string path;
        std::string label;
        // None for the trailer.
        std::optional<core::ObjRef> reference;
    };
    bool older_revision = false;
    std::vector<Use> uses;
    std::vector<UsedBy> used_by;
};

// The References tab's lists of the object last shown, for the document
// whose bytes they were built from, and the lists under way on a worker,
// since what the object draws reads the pages that draw it and one of them
// was not in memory. The open document keeps them.
struct ReferenceLists {
    struct Cached {
        void const* bytes = nullptr;
        core::ObjRef object;
        bool older = false;
        ReferenceFacts facts;
    };
    struct Job {
        void const* bytes = nullptr;
        core::ObjRef object;
        bool older = false;
        std::shared_ptr<state::facts_worker::Result<ReferenceFacts> const> result;
    };
    std::optional<Cached> cached;
    std::optional<Job> job;
};

namespace hit_stack {

// One row of the Hit stack tab: the hit's title, where it comes from in the
// file, and whether that is worth a warning.
struct HitRow {
    std::string title;
    std::string detail;
    bool flagged = false;
    icons::Icon icon = icons::Icon::Braces;
    friend bool operator==(HitRow const&, HitRow const&) = default;
};

// The row of one hit of the open document's pick list.
[[nodiscard]] HitRow row_for(state::AppState const& state, state::PickEntry const& hit);

void show(state::AppState& state);

} // namespace hit_stack

namespace diagnostics {

// The rows of the tab, filtered and sorted as the drawer's state says.
[[nodiscard]] std::vector<NoteRow> build_rows(core::Document const& document, bool page_box_filter, bool by_severity);

// One-based pages as runs: "3", "1, 2", "1–3, 5".
[[nodiscard]] std::string page_runs(std::vector<std::uint32_t> pages);

// The widths of the code and place columns in a row `row_width` wide.
struct NoteWidths {
    float code = 0.0F;
    float place = 0.0F;
    friend bool operator==(NoteWidths, NoteWidths) = default;
};
[[nodiscard]] NoteWidths note_widths(float row_width);

void show(state::AppState& state);

} // namespace diagnostics

namespace validation {

void show(state::AppState& state);

} // namespace validation

namespace paint_order {

enum class StepKind : std::uint8_t { None, GoTo, Back, Forward, TogglePlay, SetSkip };
struct StepAction {
    StepKind kind = StepKind::None;
    std::uint32_t index = 0;
    bool skip = false;
};

// The slot (from 0 at the left) of the card of operator `index` when
// `current` is the current one: the current card sits in the fifth.
[[nodiscard]] std::int64_t card_slot(std::uint32_t current, std::uint32_t index);

// Applies the frame's action through the stepper.
void apply(state::AppState& state, StepAction const& action);

StepAction toolbar(state::AppState const& state);
void show(state::AppState& state);

} // namespace paint_order

namespace references {

// The reference facts of the object the object view shows; none without
// one. Built once per object and kept.
[[nodiscard]] ReferenceFacts const* facts_for(state::AppState& state);

// "{} {}" with the count and the noun, singular for exactly one.
[[nodiscard]] std::string count_text(std::size_t count, std::string_view singular, std::string_view plural);

void show_references_tab(state::AppState& state);

} // namespace references

namespace speech {

// "Structure (spec)", "Acrobat (NVDA/JAWS)", "Firefox", "Chrome/Edge".
[[nodiscard]] std::string_view reader_short_label(core::SpeechPreset preset);

// The speech of the drawer's reader: built at once for a small document, on
// a worker for a large one (none until it is ready).
[[nodiscard]] std::shared_ptr<state::SpeechView const> current_speech(state::AppState& state);

// One line of the list: a page heading or an item.
struct SpeechRow {
    bool heading = false;
    // The 0-based page of a heading, the item's position otherwise.
    std::size_t value = 0;
    friend bool operator==(SpeechRow, SpeechRow) = default;
};
[[nodiscard]] std::vector<SpeechRow> build_rows(std::span<core::SpeechItem const> items, bool show_skipped);

// The item announced for `node`, through the speech's index by node.
[[nodiscard]] core::SpeechItem const* item_for_node(state::SpeechView const& view, core::SelectionTarget const& node);

// The chips of an item in order.
[[nodiscard]] std::vector<std::string> item_chips(state::SpeechView const& view, core::SpeechItem const& item);

// Why the item is skipped, in words; none when it is spoken.
[[nodiscard]] std::optional<std::string> skip_reason_text(state::SpeechView const& view, core::SpeechItem const& item);

// The role the row's chip shows.
[[nodiscard]] std::string role_text(core::SpeechItem const& item);

// What the row says to accessibility.
[[nodiscard]] std::string row_label(state::SpeechView const& view, core::SpeechItem const& item);

// How many of the chips (the last ones) fit a row `row_width` wide; the
// widths are the chips' own.
[[nodiscard]] std::size_t shown_chips(std::span<float const> widths, float row_width);

void reader_bar(core::SpeechPreset& reader, bool& show_skipped);
void show_speech_tab(state::AppState& state);

} // namespace speech

} // namespace quorven::app::drawer
