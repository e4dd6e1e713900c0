#pragma once

// What every section of the inspector shares: the collapsible frame with
// its open state per title, the titles that start closed on each navigator
// tab, the rows of one group of the core's facts, the warning cards above
// the sections, the short notes, and the requests that the blocks leave for
// the end of the frame.

#include "components/prop_row.h"
#include "state/app_state.h"
#include "theme/color.h"

#include <quorven/core/props.h>
#include <quorven/core/target.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::inspector {

using core::SelectionTarget;
using state::NavigatorTab;

// What the blocks of one frame ask for; carried out after the panel is
// drawn, so that no block changes the state that later blocks read.
struct InspectorRequests {
    std::optional<SelectionTarget> select;
    std::optional<std::uint32_t> step_to_operator;
    std::optional<std::uint32_t> open_finding;
};

// One warning about the shown node.
// A warning card's tone, in the order of the severities info, warning, error.
enum class CardTone : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

struct NodeWarning {
    std::string title;
    std::string body;
    // A validation finding located at the node: its "Details" button opens it.
    std::optional<std::uint32_t> details;
    // The card's colour.
    CardTone tone = CardTone::Info;
    friend bool operator==(NodeWarning const&, NodeWarning const&) = default;
};

// The colour of a tone (also of a severity info, warning, error).
[[nodiscard]] theme::Color32 tone_colour(CardTone tone);
// A card's fill (channels × 0.08, alpha 20) and border (× 0.35, alpha 89).
[[nodiscard]] theme::Color32 card_fill(theme::Color32 colour);
[[nodiscard]] theme::Color32 card_border(theme::Color32 colour);

// The section titles that start closed while the navigator shows `tab`.
[[nodiscard]] std::span<std::string_view const> collapsed_sections(NavigatorTab tab);
// The group filters of the inspector's own sections: the core groups that an
// operator's and a glyph's sections already show.
[[nodiscard]] std::span<std::string_view const> operator_group_filter();
[[nodiscard]] std::span<std::string_view const> glyph_group_filter();

// Whether a section titled `title` starts open on `tab`.
[[nodiscard]] bool default_open(NavigatorTab tab, std::string_view title);

// The stored open state of the sections titled `title`, or `default_open`
// while none is stored. Sections of one title share it wherever they are
// drawn; it lasts as long as the window.
[[nodiscard]] bool section_open(std::string_view title, bool default_open);
void set_section_open(std::string_view title, bool open);

// The collapsible section: a header row that toggles the stored state when
// clicked (the body follows from the next frame), and `body` below it while
// open. Reported to accessibility as an expandable group with its title.
void section(std::string_view title, bool default_open, std::function<void()> const& body);
// The same with its open state and widgets kept under `section_key`, so
// that sections of different captions can share them.
void section(
    std::string_view section_key, std::string_view title, bool default_open, std::function<void()> const& body);

// The rows of one group of the core's facts, lengths in `unit`; a click on a
// row with a link asks to select its target.
void group_rows(core::PropGroup const& group, units::LengthUnit unit, InspectorRequests& requests);
// One section per group, titled by the group's name.
void group_section(core::PropGroup const& group, units::LengthUnit unit, NavigatorTab tab, InspectorRequests& requests);

// One card per warning; the index of a card whose "Details" was pressed.
[[nodiscard]] std::optional<std::uint32_t> warning_cards(std::span<NodeWarning const> warnings);

// A short note in a padded frame, wrapping.
void note_text(std::string const& text, theme::Color32 colour, float size = 0.0F);

// The caption style of section titles: upper case, semibold 10 pt.
[[nodiscard]] std::string caption_text(std::string_view title);

// A key and value row, recorded for the test dump under the section that
// draws it; returns the row's result.
components::prop_row::PropRowResult row(components::prop_row::PropRowView const& view);

// The test dump of the panel: the sections drawn this frame with their open
// state, and the rows of each (rows of closed sections as well, marked so).
struct DumpRow {
    std::string section;
    std::string key;
    std::string value;
    bool shown = true;
};
struct PanelDump {
    std::vector<std::pair<std::string, bool>> sections;
    std::vector<DumpRow> rows;
};
PanelDump& panel_dump();
// The rows of a section that is closed still go into the dump.
void dump_hidden_rows(std::string_view section, core::PropGroup const& group, units::LengthUnit unit);

} // namespace quorven::app::inspector
