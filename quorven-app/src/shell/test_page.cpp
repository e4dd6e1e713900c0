#include "shell/test_page.h"

#include "components/buttons.h"
#include "components/icons.h"
#include "components/prop_row.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "theme/theme.h"

#include <imgui.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace quorven::app::shell {

bool test_page_requested()
{
    static bool const requested = [] {
        char const* page = std::getenv("QUORVEN_TEST_PAGE");
        return platform::probe::test_dir().has_value() && page != nullptr && std::string_view {page} == "widgets";
    }();
    return requested;
}

namespace {

namespace palette = theme::palette;
using components::ButtonVariant;
using components::IconButton;

// What the widgets of the page have been asked to do, for the dump.
struct PageCounters {
    std::map<std::string, int> clicks;
    bool stepper = false;
    bool boxes = true;
    int copies = 0;
    int link_clicks = 0;
    int pill_tone = 0;
};
PageCounters counters;

[[maybe_unused]] void record_last(std::string const& name)
{
    ImVec2 const min = ImGui::GetItemRectMin();
    ImVec2 const max = ImGui::GetItemRectMax();
    platform::probe::record_rect(name, min.x, min.y, max.x, max.y);
}

void record_response(std::string const& name, components::Response const& response)
{
    platform::probe::record_rect(
        name, response.rect.Min.x, response.rect.Min.y, response.rect.Max.x, response.rect.Max.y);
}

// One line per face and size: Latin text, then symbols that Inter lacks and
// takes from JetBrains Mono.
void draw_font_samples()
{
    int index = 0;
    for (theme::FontSample const& sample : theme::font_samples()) {
        theme::FontRef const font = theme::font(sample.face, sample.size);
        ImGui::PushFont(font.font, font.size);
        std::string const label
            = std::string {theme::face_name(sample.face)} + " " + std::to_string(static_cast<int>(sample.size));
        ImGui::TextUnformatted(label.c_str());
        record_last("font-" + std::to_string(index));
        ImGui::SameLine();
        // U+25B8 and U+25BE (the tree's disclosure triangles) and U+2318.
        ImGui::TextUnformatted("\xe2\x96\xb8\xe2\x96\xbe\xe2\x8c\x98");
        record_last("fallback-" + std::to_string(index));
        ImGui::PopFont();
        ++index;
    }
}

void button(std::string const& name, IconButton const& parameters)
{
    components::Response const response = components::icon_button(parameters);
    record_response(name, response);
    if (response.clicked) {
        ++counters.clicks[name];
    }
    platform::probe::record_value("clicks." + name, static_cast<double>(counters.clicks[name]));
    components::shortcut_tooltip(response, parameters.label, "Ctrl+" + name.substr(0, 1));
}

IconButton make_button(std::string label, icons::Icon icon, ButtonVariant variant = ButtonVariant::Ghost)
{
    IconButton parameters;
    parameters.label = std::move(label);
    parameters.icon = static_cast<std::uint8_t>(icon);
    parameters.variant = variant;
    return parameters;
}

void draw_buttons()
{
    button("ghost", make_button("Open file", icons::Icon::FolderOpen));
    ImGui::SameLine();
    IconButton primary = make_button("Validate", icons::Icon::ShieldCheck, ButtonVariant::Primary);
    primary.strong = true;
    button("primary", primary);
    ImGui::SameLine();
    IconButton secondary = make_button("Findings", icons::Icon::Hash, ButtonVariant::Secondary);
    secondary.icon = icons::no_icon;
    secondary.secondary = "12";
    button("secondary", secondary);
    ImGui::SameLine();
    IconButton tab = make_button("Tags", icons::Icon::Network);
    tab.selected = true;
    button("selected", tab);
    ImGui::SameLine();
    IconButton zoom = make_button("Zoom in", icons::Icon::ZoomIn);
    zoom.icon_only = true;
    button("icon-only", zoom);
    ImGui::SameLine();
    ImGui::BeginDisabled();
    button("disabled", make_button("Next page", icons::Icon::ChevronRight));
    ImGui::EndDisabled();
}

void draw_chips_and_pills()
{
    record_response("chip", components::chip("Ctrl+O", false));
    ImGui::SameLine();
    record_response("chip-muted", components::chip("BDC", true));
    ImGui::SameLine();
    record_response("pill-good",
        components::pill(
            {std::nullopt, theme::Tone::good(), "passed", false, static_cast<std::uint8_t>(icons::Icon::Check)}));
    ImGui::SameLine();
    record_response(
        "pill-warn", components::pill({palette::warning, theme::Tone::warn(), "3 warnings", true, icons::no_icon}));
    ImGui::SameLine();
    record_response(
        "pill-neutral", components::pill({std::nullopt, theme::Tone::neutral(), "Figure", false, icons::no_icon}));
}

void draw_switches()
{
    components::Response const stepper = components::toggle_switch(counters.stepper, "Stepper");
    record_response("switch-stepper", stepper);
    ImGui::SameLine();
    components::Response const boxes = components::toggle_switch(counters.boxes, "Page boxes");
    record_response("switch-boxes", boxes);
    platform::probe::record_value("switch.stepper", counters.stepper);
    platform::probe::record_value("switch.boxes", counters.boxes);
}

void draw_rows()
{
    ImGui::BeginChild("rows", {520.0F, 120.0F});
    components::prop_row::PropRowView object = components::prop_row::PropRowView::of("Object", "12 0 R");
    object.link = true;
    auto const link = components::prop_row::prop_row(object);
    record_response("row-object-value", link.value);
    if (link.value.clicked) {
        ++counters.link_clicks;
    }
    components::prop_row::PropRowView spacing = components::prop_row::PropRowView::of("Tc", "0.25");
    spacing.copy_text = "Tc 0.25";
    ImVec2 const row_origin = ImGui::GetCursorScreenPos();
    float const row_width = ImGui::GetContentRegionAvail().x;
    auto const tc = components::prop_row::prop_row(spacing);
    platform::probe::record_rect("row-tc", row_origin.x, row_origin.y, row_origin.x + row_width, row_origin.y + 28.0F);
    if (link.copied || tc.copied) {
        ++counters.copies;
    }
    components::prop_row::PropRowView colour = components::prop_row::PropRowView::of("Fill", "#4ADE80");
    colour.swatch = palette::good;
    colour.icon = static_cast<std::uint8_t>(icons::Icon::Palette);
    colour.icon_color = palette::muted_text;
    colour.good = true;
    static_cast<void>(components::prop_row::prop_row(colour));
    ImGui::EndChild();
    platform::probe::record_value("row.copies", static_cast<double>(counters.copies));
    platform::probe::record_value("row.link_clicks", static_cast<double>(counters.link_clicks));
    char const* clipboard = ImGui::GetClipboardText();
    platform::probe::record_value("clipboard", std::string {clipboard != nullptr ? clipboard : ""});
}

// Every icon at 28 points in the text colour on the panel, for comparison
// with a reference rasteriser.
void draw_icon_grid()
{
    ImVec2 const start = ImGui::GetCursorScreenPos();
    constexpr float cell = 36.0F;
    for (std::size_t index = 0; index < icons::icon_count; ++index) {
        float const x = start.x + static_cast<float>(index % 17) * cell;
        float const y = start.y + static_cast<float>(index / 17) * cell;
        auto const icon = static_cast<icons::Icon>(index);
        icons::paint_icon(icon, x, y, x + 28.0F, y + 28.0F, 28.0F, palette::text);
        platform::probe::record_rect("icon-" + std::to_string(index), x, y, x + 28.0F, y + 28.0F);
        platform::probe::record_value("icon-name-" + std::to_string(index), std::string {icons::lucide_name(icon)});
    }
    ImGui::Dummy({17.0F * cell, 3.0F * cell});
}

} // namespace

void draw_test_page(state::AppState& state)
{
    static_cast<void>(state);
    ImGui::SetCursorPos({20.0F, 20.0F});
    ImGui::BeginGroup();
    draw_font_samples();
    ImGui::Dummy({1.0F, 8.0F});
    draw_buttons();
    ImGui::Dummy({1.0F, 8.0F});
    draw_chips_and_pills();
    ImGui::Dummy({1.0F, 8.0F});
    draw_switches();
    ImGui::Dummy({1.0F, 8.0F});
    draw_rows();
    ImGui::Dummy({1.0F, 8.0F});
    draw_icon_grid();
    ImGui::EndGroup();
}

} // namespace quorven::app::shell
