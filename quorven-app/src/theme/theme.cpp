#include "theme/theme.h"

#include "theme/embedded_fonts.h"
#include "theme/motion.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <cmath>
#include <span>

namespace quorven::app::theme {

namespace {

struct FaceData {
    std::string_view name;
    std::span<std::uint8_t const> bytes;
};

std::array<FaceData, face_count> const& face_table()
{
    using namespace embedded;
    static std::array<FaceData, face_count> const table {{
        {"Inter-Regular", {inter_regular, inter_regular_size}},
        {"Inter-Medium", {inter_medium, inter_medium_size}},
        {"Inter-SemiBold", {inter_semibold, inter_semibold_size}},
        {"Inter-Bold", {inter_bold, inter_bold_size}},
        {"JetBrainsMono-Regular", {mono_regular, mono_regular_size}},
        {"JetBrainsMono-Medium", {mono_medium, mono_medium_size}},
        {"JetBrainsMono-SemiBold", {mono_semibold, mono_semibold_size}},
        {"JetBrainsMono-Bold", {mono_bold, mono_bold_size}},
    }};
    return table;
}

std::array<Bake, 12> const bake_table {{
    {Face::InterRegular, 10.0F},
    {Face::InterRegular, 11.0F},
    {Face::InterRegular, 12.0F},
    {Face::InterMedium, 12.0F},
    {Face::InterSemiBold, 12.0F},
    {Face::InterSemiBold, 15.0F},
    {Face::InterBold, 12.0F},
    {Face::MonoRegular, 10.0F},
    {Face::MonoRegular, 11.0F},
    {Face::MonoMedium, 11.0F},
    {Face::MonoSemiBold, 11.0F},
    {Face::MonoBold, 11.0F},
}};

// The baked fonts of the process, in the order of `bake_table`. One window
// per process, so one atlas.
std::array<ImFont*, 12> baked_fonts {};

// Latin, general punctuation, arrows, mathematical operators, technical
// symbols (U+2318), box drawing and geometric shapes (U+25B8, U+25BE), and
// dingbats (U+2713), the scripts that the interface's own texts use.
ImWchar const glyph_ranges[] = {
    0x0020,
    0x00FF,
    0x0100,
    0x017F,
    0x2000,
    0x206F,
    0x2190,
    0x21FF,
    0x2200,
    0x22FF,
    0x2300,
    0x23FF,
    0x2500,
    0x25FF,
    0x2600,
    0x26FF,
    0x2700,
    0x27BF,
    0,
};

ImFont* add_face(ImFontAtlas& atlas, Face face, float size, bool merge)
{
    FaceData const& data = face_table()[static_cast<std::size_t>(face)];
    ImFontConfig config;
    // The bytes are static; the atlas must not free them.
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = merge;
    config.OversampleH = 1;
    config.OversampleV = 1;
    ImFormatString(config.Name, sizeof config.Name, "%.*s %.0f", static_cast<int>(data.name.size()), data.name.data(),
        static_cast<double>(size));
    // Dear ImGui takes a mutable pointer but only reads the data when it does
    // not own it.
    void* bytes = const_cast<std::uint8_t*>(data.bytes.data());
    return atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data.bytes.size()), size, &config, glyph_ranges);
}

bool is_inter(Face face)
{
    return static_cast<std::uint8_t>(face) < static_cast<std::uint8_t>(Face::MonoRegular);
}

} // namespace

std::string_view face_name(Face face)
{
    return face_table()[static_cast<std::size_t>(face)].name;
}

std::optional<Face> face_from_name(std::string_view name)
{
    for (std::size_t index = 0; index < face_count; ++index) {
        if (face_table()[index].name == name) {
            return static_cast<Face>(index);
        }
    }
    return std::nullopt;
}

std::array<Bake, 12> const& bakes()
{
    return bake_table;
}

void install_fonts(ImFontAtlas& atlas)
{
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    for (std::size_t index = 0; index < bake_table.size(); ++index) {
        Bake const& bake = bake_table[index];
        baked_fonts[index] = add_face(atlas, bake.face, bake.size, false);
        // Glyphs already in the face win over the merged ones.
        if (bake.face != Face::MonoRegular && bake.face != Face::InterRegular) {
            add_face(atlas, is_inter(bake.face) ? Face::InterRegular : Face::MonoRegular, bake.size, true);
        }
        if (is_inter(bake.face)) {
            add_face(atlas, Face::MonoRegular, bake.size, true);
        }
    }
    atlas.Build();
}

FontRef font(Face face, float size)
{
    ImFont* best = nullptr;
    float best_distance = 0.0F;
    for (std::size_t index = 0; index < bake_table.size(); ++index) {
        if (bake_table[index].face != face || baked_fonts[index] == nullptr) {
            continue;
        }
        float const distance = std::fabs(bake_table[index].size - size);
        if (best == nullptr || distance < best_distance) {
            best = baked_fonts[index];
            best_distance = distance;
        }
    }
    return {best, size};
}

FontRef text_style(TextStyle style)
{
    switch (style) {
    case TextStyle::Small:
        return font(Face::InterRegular, 11.0F);
    case TextStyle::Body:
    case TextStyle::Button:
        return font(Face::InterRegular, 12.0F);
    case TextStyle::Monospace:
        return font(Face::MonoRegular, 11.0F);
    case TextStyle::Heading:
        return font(Face::InterSemiBold, 15.0F);
    }
    return font(Face::InterRegular, 12.0F);
}

FontRef button_font(bool strong)
{
    return font(strong ? Face::InterSemiBold : Face::InterMedium, 12.0F);
}

void build_style(ImGuiStyle& style)
{
    auto set = [&style](ImGuiCol slot, Color32 color) {
        style.Colors[slot] = ImGui::ColorConvertU32ToFloat4(to_imgui(color));
    };
    constexpr Color32 none {};

    // 1. Text colours, the widget looks, windows and popups, selection,
    // links and backgrounds. Dear ImGui has one text colour: labels take the
    // non-interactive foreground; the weak text colour is its disabled text.
    set(ImGuiCol_Text, palette::strong_text);
    set(ImGuiCol_TextDisabled, palette::muted_text);
    style.DisabledAlpha = 0.45F;
    // Fills of check boxes, slider rails and text-field frames by state.
    set(ImGuiCol_FrameBg, palette::hairline);
    set(ImGuiCol_FrameBgHovered, palette::light_overlay);
    set(ImGuiCol_FrameBgActive, palette::light_overlay);
    // Weak fills: the background of buttons and selectable rows.
    set(ImGuiCol_Button, palette::hairline);
    set(ImGuiCol_ButtonHovered, palette::hairline);
    set(ImGuiCol_ButtonActive, palette::light_overlay);
    set(ImGuiCol_Header, palette::selection);
    set(ImGuiCol_HeaderHovered, palette::hairline);
    set(ImGuiCol_HeaderActive, palette::light_overlay);
    set(ImGuiCol_CheckMark, palette::strong_text);
    set(ImGuiCol_SliderGrab, palette::text);
    set(ImGuiCol_SliderGrabActive, palette::strong_text);
    set(ImGuiCol_Separator, palette::hairline);
    set(ImGuiCol_SeparatorHovered, palette::light_overlay);
    set(ImGuiCol_SeparatorActive, palette::border_white);
    set(ImGuiCol_Border, palette::border_white);
    set(ImGuiCol_BorderShadow, none);
    set(ImGuiCol_WindowBg, palette::window_fill);
    set(ImGuiCol_PopupBg, palette::window_fill);
    set(ImGuiCol_ChildBg, none);
    set(ImGuiCol_MenuBarBg, palette::panel);
    set(ImGuiCol_TitleBg, palette::panel);
    set(ImGuiCol_TitleBgActive, palette::panel);
    set(ImGuiCol_TitleBgCollapsed, palette::panel);
    set(ImGuiCol_TextSelectedBg, palette::selection);
    set(ImGuiCol_NavHighlight, palette::accent);
    set(ImGuiCol_ResizeGrip, none);
    set(ImGuiCol_ResizeGripHovered, palette::light_overlay);
    set(ImGuiCol_ResizeGripActive, palette::border_white);
    set(ImGuiCol_TableRowBgAlt, palette::hairline);
    set(ImGuiCol_TableBorderLight, palette::hairline);
    set(ImGuiCol_TableBorderStrong, palette::border_white);
    style.WindowBorderSize = 1.0F;
    style.PopupBorderSize = 1.0F;
    style.ChildBorderSize = 1.0F;
    // Inactive widgets have no outline.
    style.FrameBorderSize = 0.0F;
    style.WindowRounding = 8.0F;
    style.PopupRounding = 8.0F;
    style.FrameRounding = 6.0F;
    style.GrabRounding = 6.0F;
    style.TabRounding = 6.0F;
    style.ChildRounding = 6.0F;

    // 3. Spacing. The minimum size of interactive widgets, the slider rail
    // height and the check box mark have no setting in Dear ImGui.
    style.ItemSpacing = {6.0F, 4.0F};
    style.FramePadding = {8.0F, 4.0F};
    style.WindowPadding = {10.0F, 10.0F};
    style.IndentSpacing = 14.0F;
    style.ScrollbarSize = 6.0F;
    style.ScrollbarRounding = 6.0F;

    // 4. Scroll bars in the quiet background colours.
    set(ImGuiCol_ScrollbarBg, none);
    set(ImGuiCol_ScrollbarGrab, palette::hairline);
    set(ImGuiCol_ScrollbarGrabHovered, palette::light_overlay);
    set(ImGuiCol_ScrollbarGrabActive, palette::light_overlay);

    // 5. Dear ImGui scrolls without animation or momentum, so reduced motion
    // changes nothing here; the decision is still made now, before the
    // first frame.
    static_cast<void>(motion::reduce_motion());
}

} // namespace quorven::app::theme
