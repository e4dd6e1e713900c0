/*
 * Turns the decoded facts about a PDF resource into key and value rows for the inspector and draws
 * them under a small preview. resource_fact_rows looks at which kind of visual it was given and
 * hands it to one helper, which appends to the shared vector, so the order of the appends is the
 * order on screen. resource_facts draws the preview first, then asks for the finished list and
 * draws it row by row. A warning set while a row is built travels with it to the drawn view.
 */
#include "inspector/resource_rows.h"

#include "components/object_preview/preview_facts.h"
#include "components/object_preview/preview_panel.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace quorven::app::inspector {

namespace {

namespace visual = core::visual;
namespace preview = components::object_preview;

// Drops the whole run of leading slashes, so "//WinAnsiEncoding" gives "WinAnsiEncoding". A name
// made of slashes alone gives an empty string; that case is split off because substr would throw
// on npos.
std::string without_slashes(std::string_view name)
{
    std::size_t const start = name.find_first_not_of('/');
    return std::string(start == std::string_view::npos ? std::string_view {} : name.substr(start));
}

void image(std::vector<RowSpec>& rows, visual::ImageVisual const& image)
{
    rows.emplace_back("Pixels", fmt::format("{} \u00D7 {}", image.width, image.height));
    // The mask test comes first, so a stencil mask reads as 1 bit whatever bits_per_component
    // holds. The empty check must stay ahead of the branches that dereference the optional.
    if (image.image_mask) {
        rows.emplace_back("Depth", "1 bit, stencil mask");
    } else if (!image.bits_per_component) {
        rows.emplace_back("Depth", "set by the image data");
    } else if (*image.bits_per_component == 1) {
        rows.emplace_back("Depth", "1 bit per component");
    } else {
        rows.emplace_back("Depth", fmt::format("{} bits per component", *image.bits_per_component));
    }
    if (image.image_mask) {
        rows.emplace_back("Colour space", "none: paints the fill colour");
    } else {
        rows.emplace_back("Colour space", image.color_space.value_or("set by the image data"));
    }
    rows.emplace_back("Alpha", image.has_smask ? "soft mask (SMask)" : "none (no SMask)");
}

std::string program_text(visual::FontVisual const& font)
{
    switch (font.kind) {
    case visual::FontVisualKind::Embedded: {
        // The key under which the program is stored decides the wording: "FontFile2" gives
        // "embedded (TrueType)" even if the subtype says otherwise. With no key or another one,
        // the subtype is shown, and failing that the word "font".
        std::string const key = font.facts.program.value_or("");
        std::string kind = font.facts.subtype.value_or("font");
        if (key == "FontFile") {
            kind = "Type 1";
        } else if (key == "FontFile2") {
            kind = "TrueType";
        } else if (key == "FontFile3") {
            kind = "CFF / OpenType";
        }
        return fmt::format("embedded ({})", kind);
    }
    case visual::FontVisualKind::Type3:
        return "glyph procedures (Type 3)";
    case visual::FontVisualKind::NotEmbedded:
        break;
    }
    return "not embedded";
}

void font(std::vector<RowSpec>& rows, visual::FontVisual const& font)
{
    bool const not_embedded = font.kind == visual::FontVisualKind::NotEmbedded;
    rows.emplace_back("Program", program_text(font), not_embedded);
    // The base font name is listed just for fonts without an embedded program, with a note when it
    // is one of the standard 14.
    if (not_embedded && font.facts.base_font) {
        std::string const& name = *font.facts.base_font;
        rows.emplace_back("Base font", preview::is_standard14(name) ? fmt::format("{} (standard 14)", name) : name);
    }
    rows.emplace_back("Glyphs shown", preview::code_count_text(font.used_count));
    if (font.facts.encoding) {
        rows.emplace_back("Encoding", without_slashes(*font.facts.encoding));
    }
}

void form(std::vector<RowSpec>& rows, visual::FormVisual const& form)
{
    core::Rect const& area = form.area;
    // The size is the difference of the corners: x0 = 10, y0 = 20, x1 = 110, y1 = 70 reads as 100
    // by 50 pt at 10, 20.
    rows.emplace_back("BBox",
        fmt::format("{} \u00D7 {} pt at {}, {}", core::format_number(area.x1 - area.x0),
            core::format_number(area.y1 - area.y0), core::format_number(area.x0), core::format_number(area.y0)));
    if (form.page) {
        // Page indexes count from zero, so index 0 reads "page 1". Widening before the addition
        // keeps the largest 32-bit index from wrapping to 0.
        rows.emplace_back("Resources", fmt::format("borrowed from page {}", std::uint64_t {*form.page} + 1));
    }
}

void colour_space(std::vector<RowSpec>& rows, visual::ColorSpaceVisual const& space)
{
    rows.emplace_back("Space", space.summary);
    rows.emplace_back("Components", std::to_string(space.components));
    // "I" is the short form of Indexed that inline images may use. The early return lets the
    // palette row stand in place of the swatches row.
    if (space.family == "I" || space.family == "Indexed") {
        rows.emplace_back("Palette", fmt::format("Indexed \u00B7 {}", preview::swatch_count_text(space)));
        return;
    }
    std::string swatches;
    // The families must be tested before the component count: a Separation space has one component
    // and would otherwise be described as a ramp from black to white.
    if (space.family == "DeviceN") {
        swatches = "each ink, full and half";
    } else if (space.family == "Separation") {
        swatches = "a tint ramp, paper to full ink";
    } else if (space.components == 1) {
        swatches = "a ramp, black to white";
    } else {
        swatches = fmt::format("{} sample colours", space.swatches.size());
    }
    rows.emplace_back("Swatches", std::move(swatches));
}

void shading(std::vector<RowSpec>& rows, visual::ShadingVisual const& shading)
{
    rows.emplace_back("Shading",
        shading.shading_type
            ? fmt::format("Type {} ({})", *shading.shading_type, preview::shading_type_name(*shading.shading_type))
            : std::string("type unknown"));
    if (shading.color_space) {
        rows.emplace_back("Colour space", *shading.color_space);
    }
    if (shading.function_type) {
        rows.emplace_back("Function",
            fmt::format("{} (type {})", preview::function_type_name(*shading.function_type), *shading.function_type));
    }
}

} // namespace

// Without a visual the result is a single page row, or an empty list when there is no page either.
std::vector<RowSpec> resource_fact_rows(object_facts::PreviewVisual const& shown)
{
    std::vector<RowSpec> rows;
    if (!shown.visual) {
        if (shown.page) {
            rows.emplace_back("Picture", fmt::format("page {}, as on the canvas", std::uint64_t {*shown.page} + 1));
        }
        return rows;
    }
    std::visit(
        [&](auto const& kind) {
            using K = std::decay_t<decltype(kind)>;
            // The final else takes each remaining alternative and reads its detail member, so a
            // new alternative without that member fails to compile here.
            if constexpr (std::is_same_v<K, visual::ImageVisual>) {
                image(rows, kind);
            } else if constexpr (std::is_same_v<K, std::shared_ptr<visual::FontVisual const>>) {
                // Fonts are held by shared pointer; a null one adds no rows.
                if (kind) {
                    font(rows, *kind);
                }
            } else if constexpr (std::is_same_v<K, visual::FormVisual>) {
                form(rows, kind);
            } else if constexpr (std::is_same_v<K, visual::ColorSpaceVisual>) {
                colour_space(rows, kind);
            } else if constexpr (std::is_same_v<K, visual::ShadingVisual>) {
                shading(rows, kind);
            } else {
                rows.emplace_back("Pattern", kind.detail);
            }
        },
        *shown.visual);
    return rows;
}

void resource_facts(state::AppState& state, object_facts::PreviewVisual const& shown)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
    // The style is read after the push, so the spacing is 1: a 3 pixel dummy plus that spacing
    // makes a gap of 4.
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Indent(8.0F);
    // Taking off 8 leaves a right margin equal to the indent. With 200 available the preview gets
    // 192; with 20 it gets the minimum of 16 instead of 12.
    preview::show_compact_preview(state, shown, std::max(ImGui::GetContentRegionAvail().x - 8.0F, 16.0F));
    ImGui::Unindent(8.0F);
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    for (RowSpec const& spec : resource_fact_rows(shown)) {
        components::prop_row::PropRowView view = components::prop_row::PropRowView::of(spec.key, spec.value);
        view.value_size = 11.5F;
        view.warn = spec.warn;
        (void)row(view);
    }
    ImGui::PopStyleVar();
}

} // namespace quorven::app::inspector
