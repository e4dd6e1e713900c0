#pragma once

// Everything the canvas draws over one page image, collected into one
// record per page and frame before the page is painted: the page boxes,
// what the stepper has not painted yet, the selection and the comparison,
// the highlights, captions, finding markers, the measurement, and the
// structure of the page (tag boxes, reading order, table grid, footnote
// links). Building it reads the state and the cached derived views only.

#include "state/app_state.h"
#include "theme/color.h"
#include "theme/theme.h"
#include "units.h"

#include <quorven/core/order.h>
#include <quorven/core/page_box.h>
#include <quorven/core/table.h>
#include <quorven/core/target.h>
#include <quorven/core/view.h>
#include <quorven/raw/object.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorven::app::center::canvas {

// At most this many not-painted boxes per page.
inline constexpr std::size_t not_painted_cap = 4000;

enum class HighlightKind : std::uint8_t { Hovered, LinkedHover, PaintedBySelected, SelectedGlyph, Untagged };

struct Highlight {
    core::Rect rect;
    HighlightKind kind = HighlightKind::Hovered;
    friend bool operator==(Highlight, Highlight) = default;
};

struct Caption {
    std::string text;
    core::Rect rect;
    bool warning = false;
    friend bool operator==(Caption const&, Caption const&) = default;
};

struct Baseline {
    double x0 = 0.0;
    double x1 = 0.0;
    double y = 0.0;
    std::string label;
    friend bool operator==(Baseline const&, Baseline const&) = default;
};

struct FindingMarker {
    std::string label;
    core::Rect rect;
    std::uint32_t finding = 0;
    bool current = false;
    friend bool operator==(FindingMarker const&, FindingMarker const&) = default;
};

struct ArtifactBox {
    core::Rect rect;
    std::uint32_t index = 0;
    friend bool operator==(ArtifactBox, ArtifactBox) = default;
};

// The view options that the tag overlay follows.
struct ViewFlags {
    state::ReadingOrderFrom source = state::ReadingOrderFrom::Structure;
    // The reader model when the order comes from the speech.
    std::optional<state::SpeechPreset> preset;
    bool all_tag_boxes = false;
    bool tag_labels = true;
    bool reading_order = false;
    bool nesting = true;
    bool artifacts = true;
    friend bool operator==(ViewFlags, ViewFlags) = default;
};

struct TagPart {
    std::shared_ptr<std::vector<core::view::TagBox> const> tag_boxes;
    std::vector<ArtifactBox> artifact_boxes;
    std::shared_ptr<state::ReadingOrder const> reading_order;
    // One colour per role class, or none.
    std::vector<theme::Color32> palette;
    ViewFlags flags;
    [[nodiscard]] bool empty() const
    {
        return (!tag_boxes || tag_boxes->empty()) && artifact_boxes.empty() && !reading_order;
    }
};

struct TableCellEntry {
    std::string text;
    // Why the cell has no header, when it has none.
    std::optional<std::string> note;
    core::SelectionTarget target;
    core::Rect rect;
};

struct HeaderLink {
    std::size_t cell = 0;
    // Named by /Headers, reached by /Scope, or found by position.
    core::HeaderVia kind = core::HeaderVia::Headers;
    friend bool operator==(HeaderLink, HeaderLink) = default;
};

struct TablePart {
    bool on = false;
    theme::Color32 colour = theme::palette::role_table;
    std::vector<TableCellEntry> cells;
    std::optional<std::size_t> selected;
    std::vector<HeaderLink> header_links;
};

// Which ends of a footnote link lie on the page: both, only the note end,
// or only the other end.
enum class FootnoteEnds : std::uint8_t { Both = 0, NoteOnly = 1, OtherOnly = 2 };

struct FootnoteLink {
    std::optional<core::Rect> note_end;
    std::optional<core::Rect> other_end;
    core::SelectionTarget target;
    FootnoteEnds kind = FootnoteEnds::Both;
    std::uint32_t other_page = 0;
    std::uint64_t items_apart = 0;
};

struct PageOverlay {
    std::optional<core::Rect> selection_box;
    std::optional<core::Rect> compare_box;
    std::optional<std::pair<core::Rect, core::Rect>> pair;
    std::vector<Highlight> highlights;
    std::optional<Caption> caption;
    state::Measure measurement;
    std::uint32_t page = 0;
    core::PageInfo page_info;
    std::vector<core::BoxKind> box_kinds;
    std::vector<core::Rect> not_painted;
    std::optional<std::pair<core::Rect, std::string>> not_painted_label;
    std::optional<Baseline> baseline;
    std::vector<FindingMarker> markers;
    TagPart tags;
    TablePart table;
    std::vector<FootnoteLink> footnotes;
    double user_unit = 1.0;
    units::LengthUnit unit = units::LengthUnit::Pt;
    bool measure_tool_on = false;
    bool reveal_now = false;
};

// The role colours by role class: heading, p, figure, caption, table, list,
// link, inline, group, artifact, other.
[[nodiscard]] std::vector<theme::Color32> const& role_palette();

// The overlay of `page` (whose boxes `info` holds) for this frame;
// `linked_hover` is what another panel hovers. Fills the view state's
// shown linked hover when it is drawn here.
[[nodiscard]] PageOverlay build_page_overlay(state::AppState& state, std::uint32_t page, core::PageInfo const& info,
    std::optional<core::SelectionTarget> const& linked_hover);

// Everything a page's overlay is built from besides the document: the
// overlay holds page-space geometry only, so zooming and scrolling, which
// change where it lies on the screen and nothing else, are not among them.
struct OverlayInputs {
    std::uint32_t page = 0;
    std::uint32_t current_page = 0;
    std::optional<core::SelectionTarget> selection;
    std::optional<core::SelectionTarget> compare;
    std::optional<core::SelectionTarget> hovered;
    std::optional<core::SelectionTarget> linked_hover;
    state::Measure measurement;
    bool measure_tool_on = false;
    bool page_boxes = false;
    std::set<core::BoxKind> hidden_page_boxes;
    bool stepper_on = false;
    std::uint32_t stepper_position = 0;
    bool xray = false;
    bool reveal = false;
    state::NavigatorTab tab = state::NavigatorTab::Tags;
    state::ViewOptions options;
    bool drawer_open = false;
    state::DrawerTab drawer_tab = state::DrawerTab::HitStack;
    state::SpeechPreset speech_preset = state::SpeechPreset::Structure;
    // The reader model's speech when it is built: the footnote links of a
    // selection use it once another panel has built it.
    void const* speech = nullptr;
    // The validation report: its run, size and current finding.
    std::optional<state::RunInstant> run;
    std::size_t findings = 0;
    std::optional<std::uint32_t> current_finding;
    units::LengthUnit unit = units::LengthUnit::Pt;
    double user_unit = 1.0;
    friend bool operator==(OverlayInputs const&, OverlayInputs const&) = default;
};

[[nodiscard]] OverlayInputs overlay_inputs(
    state::AppState const& state, std::uint32_t page, std::optional<core::SelectionTarget> const& linked_hover);

// The overlays last built, by page, with the inputs and the document they
// were built from. GUI thread only.
struct OverlayCache {
    struct Entry {
        OverlayInputs inputs;
        // Held weakly, so that a document opened later at the same address
        // never takes an overlay of the one before.
        std::weak_ptr<raw::FileBytes const> bytes;
        PageOverlay overlay;
        bool linked_hover_shown = false;
    };
    std::unordered_map<std::uint32_t, Entry> entries;
    // How many overlays were built, for tests.
    std::uint64_t builds = 0;
};

// The overlay of `page` as `build_page_overlay` gives it: the one kept in
// `cache` while its inputs and document are unchanged, else built anew and
// kept. A kept overlay that draws the linked hover notes it in the view
// state as building it would.
[[nodiscard]] PageOverlay const& cached_page_overlay(OverlayCache& cache, state::AppState& state, std::uint32_t page,
    core::PageInfo const& info, std::optional<core::SelectionTarget> const& linked_hover);

} // namespace quorven::app::center::canvas
