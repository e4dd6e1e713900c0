/*
 * Turns a captured graphics state into rows of text and splits them in two: values that differ
 * from the default get a row each, and the rest are folded into one expandable line.
 * graphics_state_rows and text_state_rows build their lists, then remove the rows whose key
 * matches a label from the matching defaults function, so keys and labels must stay the same
 * strings. state_section_body draws what remains and ends with defaults_block. Where a colour or
 * clip came from is found by walking back through the captured operators and comparing
 * neighbouring states.
 */
#include "inspector/state_rows.h"

#include "components/draw.h"
#include "components/tooltip.h"
#include "platform/memory.h"
#include "theme/theme.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorven::app::inspector {

namespace {

namespace capture = core::capture;
namespace palette = theme::palette;

// About 2.2e-16, so the comparisons with it accept practically only exact values; an alpha of
// 0.9999 is not folded into 1.
constexpr double epsilon = std::numeric_limits<double>::epsilon();

std::string number(double value)
{
    return units::format_decimal(value, 4);
}

// One decimal for a whole number ("1.0"), else the plain number.
std::string alpha(double value)
{
    if (std::abs(value - std::round(value)) < epsilon) {
        // Rounding a tiny negative value gives -0.0, which would print with its sign; the test
        // replaces it with plain zero.
        return fmt::format("{:.1f}", std::round(value) == 0.0 ? 0.0 : value);
    }
    return number(value);
}

// The mode is an index from 0 to 7; 8 and above give "invalid" instead of reading past the table.
std::string_view render_mode_name(std::uint8_t mode)
{
    constexpr std::array<std::string_view, 8> names {"fill", "stroke", "fill, then stroke", "invisible",
        "fill and clip", "stroke and clip", "fill, stroke and clip", "clip"};
    return mode < names.size() ? names[mode] : "invalid";
}

bool same_colour(capture::Colour const& a, capture::Colour const& b)
{
    return a == b;
}

capture::Colour const& colour_of(capture::GraphicsState const& state, bool fill)
{
    return fill ? state.fill : state.stroke;
}

// The hex form comes first, for colours that colour_swatch can convert: grey 0.5 rounds to 128 and
// gives "#808080". Others show their raw components, and a pattern its name after a slash.
std::string colour_text(capture::Colour const& colour)
{
    if (auto const swatch = colour_swatch(colour)) {
        return fmt::format("#{:02X}{:02X}{:02X}", swatch->r, swatch->g, swatch->b);
    }
    if (!colour.pattern) {
        std::string text;
        for (double const component : colour.components) {
            text += text.empty() ? "" : " ";
            text += number(component);
        }
        return text;
    }
    return "/" + *colour.pattern;
}

std::string space_text(capture::Colour const& colour)
{
    std::string const family(std::string_view {colour.family});
    return colour.resource ? fmt::format("{} (/{})", family, *colour.resource) : family;
}

// The clipping operators: those of the run of operators before the
// selected one that last changed the clip.
std::string clip_operators(std::span<capture::CapturedOp const> ops, std::uint32_t op)
{
    auto clip_of = [&](std::size_t i) -> std::optional<capture::Box> {
        if (!ops[i].state) {
            return std::nullopt;
        }
        return static_cast<std::optional<capture::Box>>(ops[i].state->clip);
    };
    // Widening op before the + 1 keeps its largest value from wrapping. n then shrinks until the
    // clip after operator n - 1 differs from the one before it. With clips none, none, A, A and op
    // 3, n goes from 4 to 3 and ops[2] is the answer.
    std::size_t n = std::min<std::size_t>(ops.size(), std::size_t {op} + 1);
    while (n >= 2 && clip_of(n - 1) == clip_of(n - 2)) {
        --n;
    }
    if (n == 0) {
        return "clip";
    }
    // The path painting operator "n" (or a painting one) follows the "W".
    std::string const last(std::string_view {ops[n - 1].name});
    if (n >= 2) {
        std::string const before(std::string_view {ops[n - 2].name});
        if (before == "W" || before == "W*") {
            return before + " " + last;
        }
    }
    return last;
}

} // namespace

std::string defaults_summary(std::span<DefaultEntry const> entries)
{
    std::string chips;
    for (DefaultEntry const& entry : entries) {
        chips += chips.empty() ? "" : ", ";
        chips += entry.chip;
    }
    return fmt::format("{} default value{} ({})", entries.size(), core::plural(entries.size()), chips);
}

// An empty list draws nothing. The block starts closed, and its open state is stored per title, so
// two blocks with one title open and close together.
void defaults_block(std::string const& title, std::vector<DefaultEntry> const& entries)
{
    if (entries.empty()) {
        return;
    }
    ImGuiID const memory_id = ImHashStr(title.c_str(), 0, ImHashStr("quorven-defaults"));
    platform::UiMemory& memory = platform::ui_memory();
    bool const* stored = memory.find<bool>(memory_id);
    bool const open = stored != nullptr && *stored;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const origin = window->DC.CursorPos;
    ImRect const line {origin, origin + ImVec2 {width, 28.0F}};
    ImGuiID const id = window->GetID(("defaults-" + title).c_str());
    ImGui::ItemSize(line.GetSize());
    std::string const count = fmt::format("{} default value{}", entries.size(), core::plural(entries.size()));
    platform::a11y::Node states;
    states.expandable = true;
    states.expanded = open;
    states.selected = open;
    components::report_widget(states, id, platform::a11y::Role::Button, count, line);
    bool hovered = false;
    bool clicked = false;
    if (ImGui::ItemAdd(line, id)) {
        bool held = false;
        clicked = ImGui::ButtonBehavior(line, id, &hovered, &held);
    }
    if (components::take_accessibility_actions(id, true)) {
        clicked = true;
    }
    ImDrawList* draw_list = window->DrawList;
    theme::Color32 const colour = hovered ? palette::text : palette::muted_text;
    if (hovered) {
        components::fill_rect(draw_list, line, theme::white_alpha(10), 0.0F);
    }
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, line, palette::accent, 4.0F);
    }
    icons::paint_icon(draw_list, open ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, line.Min.x + 8.0F,
        line.Min.y, line.Min.x + 22.0F, line.Max.y, 12.0F, colour);
    std::string const summary = defaults_summary(entries);
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 11.0F);
    ImVec2 const extent = components::text_size(font, summary);
    float const text_x = line.Min.x + 26.0F;
    ImGui::PushFont(font.font, font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(colour));
    // A long summary is cut with an ellipsis 8 pixels before the right edge; the tooltip below
    // lists the same chips in full, one per line.
    ImGui::RenderTextEllipsis(draw_list, {text_x, line.GetCenter().y - extent.y / 2.0F},
        {line.Max.x - 8.0F, line.GetCenter().y + extent.y / 2.0F}, line.Max.x - 8.0F, summary.c_str(),
        summary.c_str() + summary.size(), &extent);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    std::string chips;
    for (DefaultEntry const& entry : entries) {
        chips += chips.empty() ? "" : "\n";
        chips += entry.chip;
    }
    components::Response response {id, line, line, window};
    response.hovered = hovered;
    components::hint_tooltip(response, chips);
    panel_dump().rows.push_back({title, "defaults", summary, true});
    // open keeps its old value for the rest of this frame, so the rows appear or vanish on the
    // next one.
    if (clicked) {
        memory.store(memory_id, !open);
    }
    if (open) {
        std::vector<RowSpec> rows;
        for (DefaultEntry const& entry : entries) {
            rows.emplace_back(entry.label, entry.value);
        }
        InspectorRequests ignored;
        draw_rows(rows, ignored);
    }
}

std::vector<DefaultEntry> graphics_state_defaults(capture::GraphicsState const& state)
{
    std::vector<DefaultEntry> entries;
    if (state.blend_mode == "Normal") {
        entries.push_back({"Normal", "Blend Normal", "Blend"});
    }
    // The row shows both alphas, so it is folded only when both are 1; with ca 1 and CA 0.5 it
    // stays.
    if (std::abs(state.fill_alpha - 1.0) < epsilon && std::abs(state.stroke_alpha - 1.0) < epsilon) {
        entries.push_back({"ca 1.0 \u00B7 CA 1.0", "Alpha 1", "Alpha"});
    }
    if (!state.soft_mask) {
        entries.push_back({"None", "no SMask", "SMask"});
    }
    if (!state.clip) {
        entries.push_back({"none", "no clip", "Clip"});
    }
    return entries;
}

// Tf and Tm have no entry, so text_state_rows keeps their rows whatever the values. Tz counts as
// default at 100, not 1, as it is a percentage.
std::vector<DefaultEntry> text_state_defaults(capture::GraphicsState const& state)
{
    std::vector<DefaultEntry> entries;
    if (std::abs(state.char_spacing) < epsilon) {
        entries.push_back({"0", "Tc 0", "Tc"});
    }
    if (std::abs(state.word_spacing) < epsilon) {
        entries.push_back({"0", "Tw 0", "Tw"});
    }
    if (std::abs(state.horizontal_scaling - 100.0) < epsilon) {
        entries.push_back({"100%", "Tz 100%", "Tz"});
    }
    if (std::abs(state.leading) < epsilon) {
        entries.push_back({"0", "TL 0", "TL"});
    }
    if (std::abs(state.rise) < epsilon) {
        entries.push_back({"0", "Ts 0", "Ts"});
    }
    if (state.render_mode == 0) {
        entries.push_back({"0 \u00B7 fill", "Tr fill", "Tr"});
    }
    return entries;
}

// Converts by the number of components: one is grey, three are RGB, four are CMYK, and no colour
// profile is applied. Any other count gives no swatch.
std::optional<theme::Color32> colour_swatch(capture::Colour const& colour)
{
    std::string_view const family {colour.family};
    // These families are ruled out first, since their components are not device amounts: a Lab
    // colour has three and an Indexed one has one, and the switch below would take them for RGB
    // and grey.
    if (colour.pattern || family == "Pattern" || family == "DeviceN" || family == "Indexed" || family == "Lab"
        || family == "Separation") {
        return std::nullopt;
    }
    auto byte = [](double value) {
        return static_cast<std::uint8_t>(std::min(std::lround(std::clamp(value, 0.0, 1.0) * 255.0), 255L));
    };
    auto const& c = colour.components;
    switch (c.size()) {
    case 1:
        return theme::Color32 {byte(c[0]), byte(c[0]), byte(c[0]), 255};
    case 3:
        return theme::Color32 {byte(c[0]), byte(c[1]), byte(c[2]), 255};
    case 4:
        // Each ink is combined with black: components 0, 1, 1, 0 give 1, 0, 0, which is pure red,
        // and black at 1 gives 0 in all three.
        return theme::Color32 {
            byte((1 - c[0]) * (1 - c[3])), byte((1 - c[1]) * (1 - c[3])), byte((1 - c[2]) * (1 - c[3])), 255};
    default:
        return std::nullopt;
    }
}

// Walks back from op to the nearest pair of neighbouring states whose colours differ; the later of
// the two names the source. With black, red, red and op 2, the last pair is equal, the one before
// differs, and the operator at 1 is returned. An operator that sets the same colour again does not
// count as a change.
ColourSource colour_source(std::span<capture::CapturedOp const> ops, std::uint32_t op, bool fill)
{
    auto source_at = [&](std::size_t i) {
        std::string const name(std::string_view {ops[i].name});
        if (name == "Q") {
            return ColourSource {ColourSourceKind::Restored, name, ops[i].exec_index};
        }
        return ColourSource {ColourSourceKind::SetBy, name, ops[i].exec_index};
    };
    auto state_at = [&](std::size_t i) -> capture::Colour {
        return ops[i].state ? colour_of(*ops[i].state, fill) : capture::Colour {};
    };
    std::size_t n = std::min<std::size_t>(ops.size(), std::size_t {op} + 1);
    for (; n >= 2; --n) {
        if (!same_colour(state_at(n - 2), state_at(n - 1))) {
            return source_at(n - 1);
        }
    }
    // The first operator has no neighbour before it, so it is compared with the default state. If
    // that is equal too, or ops is empty, the source is returned empty.
    if (n == 1 && !same_colour(state_at(0), colour_of(capture::default_graphics_state(), fill))) {
        return source_at(0);
    }
    return {};
}

std::vector<RowSpec> graphics_state_rows(capture::GraphicsState const& state, std::span<capture::CapturedOp const> ops,
    std::uint32_t op, units::LengthUnit unit, double user_unit)
{
    std::vector<RowSpec> rows;
    rows.emplace_back("Blend", std::string(std::string_view {state.blend_mode}));
    rows.emplace_back("Alpha", fmt::format("ca {} \u00B7 CA {}", alpha(state.fill_alpha), alpha(state.stroke_alpha)));
    // Added without a test: if there is no soft mask, the defaults hold an "SMask" entry and the
    // erase at the end removes this row.
    rows.emplace_back("SMask", "Active");
    if (state.clip) {
        capture::Box const& clip = *state.clip;
        // The box is scaled before the unit conversion: with a user_unit of 2, an x of 100 becomes
        // 200.
        double const u = user_unit;
        rows.emplace_back("Clip",
            fmt::format("{} \u00B7 rect {} {} {} {}", clip_operators(ops, op),
                units::format_bare_length(clip.x0 * u, unit), units::format_bare_length(clip.y0 * u, unit),
                units::format_bare_length(clip.x1 * u, unit), units::format_bare_length(clip.y1 * u, unit)));
    }
    for (bool const fill : {true, false}) {
        capture::Colour const& colour = colour_of(state, fill);
        ColourSource const source = colour_source(ops, op, fill);
        std::string const kind = source.kind == ColourSourceKind::Initial ? "default"
            : source.kind == ColourSourceKind::Restored                   ? "Q (restored)"
                                                                          : source.name;
        std::string const text = colour_text(colour);
        std::string const space = space_text(colour);
        std::string const sentence = source.kind == ColourSourceKind::Initial ? std::string("the initial colour")
            : source.kind == ColourSourceKind::Restored ? fmt::format("restored by Q at op #{}", source.index)
                                                        : fmt::format("set by {} at op #{}", source.name, source.index);
        // The reference is used up before the next emplace_back, which may move the rows and leave
        // it dangling. The no-break spaces keep the source next to the colour space when the value
        // wraps.
        RowSpec& colour_row
            = rows.emplace_back(fill ? "Fill" : "Stroke", fmt::format("{} {}\u00A0\u00B7\u00A0{}", text, space, kind),
                false, false, fmt::format("{} {} \u00B7 {}", text, space, kind));
        colour_row.tooltip = fmt::format("{} \u00B7 {} \u00B7 {}", text, space, sentence);
    }
    std::vector<DefaultEntry> const defaults = graphics_state_defaults(state);
    // Fill and Stroke have no entry among the defaults, so their rows stay even at the initial
    // colour.
    std::erase_if(rows, [&](RowSpec const& row) {
        return std::ranges::find(defaults, row.key, &DefaultEntry::label) != defaults.end();
    });
    return rows;
}

// Sizes and spacings are multiplied by user_unit; Tz is a percentage and Tm is printed as the raw
// matrix, so they are not. Mode 3 reads "3 · invisible".
std::vector<RowSpec> text_state_rows(
    capture::GraphicsState const& state, capture::Matrix const& text_matrix, units::LengthUnit unit, double user_unit)
{
    double const u = user_unit;
    std::vector<RowSpec> rows {
        {"Tf", units::format_length(unit, state.font_size * u)},
        {"Tc", units::format_bare_length(state.char_spacing * u, unit)},
        {"Tw", units::format_bare_length(state.word_spacing * u, unit)},
        {"Tz", number(state.horizontal_scaling) + "%"},
        {"TL", units::format_bare_length(state.leading * u, unit)},
        {"Ts", units::format_bare_length(state.rise * u, unit)},
        {"Tr", fmt::format("{} \u00B7 {}", state.render_mode, render_mode_name(state.render_mode))},
    };
    std::string tm = "[";
    for (std::size_t i = 0; i < text_matrix.size(); ++i) {
        tm += i == 0 ? "" : " ";
        tm += number(text_matrix[i]);
    }
    rows.emplace_back("Tm", tm + "]");
    std::vector<DefaultEntry> const defaults = text_state_defaults(state);
    std::erase_if(rows, [&](RowSpec const& row) {
        return std::ranges::find(defaults, row.key, &DefaultEntry::label) != defaults.end();
    });
    return rows;
}

void state_section_body(std::string const& title, std::vector<RowSpec> const& rows,
    std::vector<DefaultEntry> const& defaults, capture::GraphicsState const* colours, InspectorRequests& requests)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
    for (RowSpec const& spec : rows) {
        components::prop_row::PropRowView view = components::prop_row::PropRowView::of(spec.key, spec.value);
        view.value_size = 11.0F;
        view.copy_text = spec.copy;
        // With a null colours no swatch is set here. A pattern colour yields an empty one, and its
        // row relies on the text.
        if (colours && (spec.key == "Fill" || spec.key == "Stroke")) {
            view.swatch = colour_swatch(spec.key == "Fill" ? colours->fill : colours->stroke);
        }
        components::prop_row::PropRowResult const drawn = row(view);
        if (spec.tooltip) {
            components::hint_tooltip(drawn.value, *spec.tooltip);
        }
    }
    // Popped before the defaults are drawn, so that the 1-pixel row spacing does not reach that
    // block.
    ImGui::PopStyleVar();
    (void)requests;
    defaults_block(title, defaults);
}

} // namespace quorven::app::inspector
