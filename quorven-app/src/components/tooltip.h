#pragma once

// Tooltips: one routine decides when a widget's box shows (after the pointer
// rests 0.4 s, at once within 0.2 s of another tooltip), where it goes, how
// it looks and how it fades in; three ready-made forms fill the box.
// Dear ImGui's hover delays know no grace period shared between neighbours,
// and it has no placement candidates and no layer transform, so the rule,
// the placement and the grow are built here.

#include "components/response.h"
#include "theme/color.h"

#include <functional>
#include <optional>
#include <string>

namespace quorven::app::components {

struct Rect {
    float x0 = 0.0F;
    float y0 = 0.0F;
    float x1 = 0.0F;
    float y1 = 0.0F;
    friend bool operator==(Rect, Rect) = default;
};

struct TooltipPlacement {
    enum class Kind : unsigned char { Below, BesideMenu, Right };
    Kind kind = Kind::Below;
    Rect anchor;
};

// BesideMenu for a widget inside a menu or popup (anchored to the popup's
// left and right edges and the widget's top and bottom), else Below.
TooltipPlacement tooltip_placement(Response const& response);

// The box's top-left corner: the first candidate position of the placement
// whose box lies inside `area`, else the first one; then kept inside `area`.
struct Point {
    float x = 0.0F;
    float y = 0.0F;
    friend bool operator==(Point, Point) = default;
};
Point place_tooltip(TooltipPlacement::Kind kind, Rect anchor, float width, float height, Rect area);

// What a tooltip box holds: `measure` gives the content's size for a
// maximum width; `paint` draws it at an origin with an opacity.
struct TooltipContent {
    std::function<ImVec2(float max_width)> measure;
    std::function<void(ImDrawList* draw_list, ImVec2 origin, float max_width, float opacity)> paint;
};

// Shows the widget's tooltip when the rule allows; returns the response.
Response const& tooltip(Response const& response, TooltipPlacement const& placement, TooltipContent const& content);

// Dear ImGui's own tooltips (a plain `ImGui::SetTooltip` behind its hover
// test with a delay) wait on the toolkit's timers, which only frames move
// on, and an idle window draws none: this asks for a frame at the moment the
// wait of the widget under the pointer ends, so that its tooltip shows then,
// and for none once it shows. Called once a frame, after every widget.
void schedule_toolkit_tooltip_wait();

Response const& hint_tooltip(Response const& response, std::string const& text);
Response const& shortcut_tooltip(Response const& response, std::string const& label, std::string const& shortcut);
Response const& help_tooltip(Response const& response, std::string const& title, std::string const& description,
    std::optional<std::string> const& shortcut);

// Updates the pointer history that the rule reads (last move, click and
// scroll). The frame loop calls it right after NewFrame.
void track_pointer_for_tooltips();

// The state of the tooltip shown this frame, for tests: the box, its fade
// value and grow scale; none when no tooltip shows.
struct ShownTooltip {
    ImGuiID widget = 0;
    Rect box;
    float fade = 0.0F;
    float scale = 1.0F;
};
std::optional<ShownTooltip> const& last_shown_tooltip();

// The frame colours at fade t: each premultiplied channel times t, rounded.
struct TooltipFrameColours {
    theme::Color32 fill;
    theme::Color32 stroke;
    theme::Color32 shadow;
};
TooltipFrameColours tooltip_frame_colours(float t);

} // namespace quorven::app::components
