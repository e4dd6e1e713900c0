#include "theme/theme.h"

#include "platform/system_fonts.h"
#include "theme/embedded_fonts.h"
#include "theme/motion.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <cmath>
#include <span>
#include <vector>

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

// The face and size pairs of the interface's text styles and labels, which
// the test page shows.
std::array<FontSample, 12> const sample_table {{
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

// The fonts of the process, one per face. One window per process, so one
// atlas; glyphs are rasterised at each size when first drawn.
std::array<ImFont*, face_count> face_fonts {};

// The size the glyph metrics of merged faces are scaled against; any size
// works as long as every source of a font uses the same.
constexpr float reference_size = 12.0F;
// How much larger the small triangles are drawn, and how far they are moved
// down (as a share of the size) to stay centred after growing about the
// baseline.
constexpr float triangle_scale = 2.2F;
constexpr float triangle_drop = 0.3F;

// The small triangles that `add_triangles` provides at a larger scale.
ImWchar const triangle_range[] = {0x25B2, 0x25C5, 0};

ImFont* add_face(ImFontAtlas& atlas, Face face, ImFont* into)
{
    FaceData const& data = face_table()[static_cast<std::size_t>(face)];
    ImFontConfig config;
    config.GlyphExcludeRanges = triangle_range;
    // The bytes are static; the atlas must not free them.
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = into != nullptr;
    config.DstFont = into;
    ImFormatString(config.Name, sizeof config.Name, "%.*s", static_cast<int>(data.name.size()), data.name.data());
    // Dear ImGui takes a mutable pointer but only reads the data when it does
    // not own it.
    void* bytes = const_cast<std::uint8_t*>(data.bytes.data());
    return atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data.bytes.size()), reference_size, &config);
}

void add_system_font(ImFontAtlas& atlas, platform::SystemFont const& system_font, ImFont* into)
{
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = true;
    config.DstFont = into;
    config.FontNo = system_font.index;
    ImFormatString(config.Name, sizeof config.Name, "system fallback");
    void* bytes = const_cast<std::byte*>(system_font.bytes.data());
    atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(system_font.bytes.size()), reference_size, &config);
}

// JetBrains Mono draws the small triangles (the tree's disclosure marks
// U+25B4 to U+25BF among them) at a third of its letter height; this source
// takes them from it at about the height of lower-case letters, kept on the
// line's centre.
void add_triangles(ImFontAtlas& atlas, ImFont* into)
{
    FaceData const& data = face_table()[static_cast<std::size_t>(Face::MonoRegular)];
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = true;
    config.DstFont = into;
    config.GlyphRanges = triangle_range;
    config.ExtraSizeScale = triangle_scale;
    config.SizePixels = reference_size;
    config.GlyphOffset = {0.0F, reference_size * triangle_drop};
    ImFormatString(config.Name, sizeof config.Name, "triangles");
    void* bytes = const_cast<std::uint8_t*>(data.bytes.data());
    atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data.bytes.size()), reference_size, &config);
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

std::span<FontSource const> font_chain(Face face)
{
    static std::array<std::vector<FontSource>, face_count> const chains = [] {
        std::array<std::vector<FontSource>, face_count> all;
        auto embedded_source = [](Face of) {
            FaceData const& data = face_table()[static_cast<std::size_t>(of)];
            return FontSource {std::as_bytes(data.bytes), 0, data.name, {}};
        };
        for (std::size_t index = 0; index < face_count; ++index) {
            auto const each = static_cast<Face>(index);
            std::vector<FontSource>& chain = all[index];
            chain.push_back(embedded_source(each));
            if (each != Face::MonoRegular && each != Face::InterRegular) {
                chain.push_back(embedded_source(is_inter(each) ? Face::InterRegular : Face::MonoRegular));
            }
            if (is_inter(each)) {
                chain.push_back(embedded_source(Face::MonoRegular));
            }
            for (platform::SystemFont const& system_font : platform::fallback_fonts()) {
                chain.push_back({system_font.bytes, system_font.index, system_font.path, system_font.samples});
            }
        }
        return all;
    }();
    return chains[static_cast<std::size_t>(face)];
}

std::span<FontSample const> font_samples()
{
    return sample_table;
}

void install_fonts(ImFontAtlas& atlas)
{
    atlas.Clear();
    atlas.SetFontLoader(ImGuiFreeType::GetFontLoader());
    atlas.FontLoaderFlags = 0;
    for (std::size_t index = 0; index < face_count; ++index) {
        auto const face = static_cast<Face>(index);
        ImFont* font = add_face(atlas, face, nullptr);
        face_fonts[index] = font;
        // Glyphs already in the face win over the merged ones: the family's
        // regular weight, then JetBrains Mono for the symbols Inter lacks,
        // then the system's fonts for other scripts.
        add_triangles(atlas, font);
        if (face != Face::MonoRegular && face != Face::InterRegular) {
            add_face(atlas, is_inter(face) ? Face::InterRegular : Face::MonoRegular, font);
        }
        if (is_inter(face)) {
            add_face(atlas, Face::MonoRegular, font);
        }
        for (platform::SystemFont const& system_font : platform::fallback_fonts()) {
            add_system_font(atlas, system_font, font);
        }
        // A code point that no font has shows as an empty box rather than
        // as "?".
        font->FallbackChar = static_cast<ImWchar>(replacement_box);
    }
}

FontRef font(Face face, float size)
{
    return {face_fonts[static_cast<std::size_t>(face)], size};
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
    // Fills of text fields (which Dear ImGui always draws in the resting
    // fill, so it takes the text-entry background), and of check boxes and
    // slider rails when hovered or held.
    set(ImGuiCol_FrameBg, palette::deepest);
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
    set(ImGuiCol_TextLink, palette::accent);
    // The text cursor: 1.5 points wide, in the accent.
    set(ImGuiCol_InputTextCursor, palette::accent);
    style.InputTextCursorSize = 1.5F;
    set(ImGuiCol_NavCursor, palette::accent);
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

    // 6. The toolkit's own tooltips and hover texts show once the pointer
    // has rested 0.4 s on their widget.
    style.HoverDelayNormal = 0.4F;
    style.HoverFlagsForTooltipMouse
        = ImGuiHoveredFlags_Stationary | ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled;
}

} // namespace quorven::app::theme
