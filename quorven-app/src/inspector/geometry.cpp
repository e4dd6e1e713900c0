/*
 * Gathers the position, size, matrix and screen size of a selected thing as rows of text, then
 * draws them with a row of pills naming the spaces its coordinates pass through. geometry_facts
 * does the gathering without drawing, and geometry_rows draws what it is given. Operators and
 * glyphs are looked up in the page's capture through target_op; for other targets, or when the
 * capture does not hold the operator, the matrix and the chain are left out.
 */
#include "inspector/geometry.h"

#include "components/buttons.h"
#include "components/icons.h"
#include "components/layout.h"
#include "theme/theme.h"

#include <fmt/format.h>

#include <imgui.h>

#include <cmath>

namespace quorven::app::inspector {

namespace {

using T = SelectionTarget;
namespace capture = core::capture;

std::string_view kind_name(capture::PaintKind kind)
{
    switch (kind) {
    case capture::PaintKind::Glyph:
        return "glyph";
    case capture::PaintKind::Image:
        return "image";
    case capture::PaintKind::Shading:
        return "shading";
    default:
        return "path";
    }
}

// The captured operator of an operator or glyph target, when the capture
// holds it at its own execution index.
std::shared_ptr<capture::CapturedOp const> target_op(core::Document const& document, SelectionTarget const& target)
{
    // An index is trusted only if the operator stored there carries the same execution index;
    // otherwise the result is null, as it is when the page has no capture ready.
    std::uint32_t page = 0;
    std::uint32_t index = 0;
    if (auto const* op = target.get_if<T::Operator>()) {
        page = op->page;
        index = op->exec_index;
    } else if (auto const* glyph = target.get_if<T::Glyph>()) {
        page = glyph->page;
        index = glyph->exec_index;
    } else {
        return nullptr;
    }
    auto captured = document.captured.ready(page).shared();
    if (!captured || index >= captured->ops.size() || captured->ops[index].exec_index != index) {
        return nullptr;
    }
    // Shares the page's ownership, so that the operator stays while it is
    // used.
    auto const* op = &captured->ops[index];
    // The operator's address is taken before this move, since captured is empty after it. The
    // result points at the operator but keeps the whole captured page alive.
    return {std::move(captured), op};
}

} // namespace

std::string matrix_text(capture::Matrix const& matrix)
{
    std::string text = "[";
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        text += i == 0 ? "" : " ";
        text += units::format_decimal(matrix[i], 4);
    }
    return text + "]";
}

std::string size_text(core::Rect const& rect, units::LengthUnit unit, double user_unit)
{
    // The user unit scales each difference before it is formatted: a width of 10 with a user unit
    // of 2 is formatted as 20.
    return fmt::format("{} \u00D7 {}", units::format_bare_length((rect.x1 - rect.x0) * user_unit, unit),
        units::format_length(unit, (rect.y1 - rect.y0) * user_unit));
}

std::shared_ptr<capture::PaintItem const> target_paint_item(
    core::Document const& document, SelectionTarget const& target)
{
    auto const op = target_op(document, target);
    // Operators that painted nothing have no item range to search.
    if (!op || !op->painted || op->item_count == 0) {
        return nullptr;
    }
    // target_op gave an operator, so the target is an Operator or a Glyph and one of the two
    // pointers is valid.
    std::uint32_t const page
        = target.is<T::Operator>() ? target.get_if<T::Operator>()->page : target.get_if<T::Glyph>()->page;
    auto const captured = document.captured.ready(page).shared();
    if (!captured) {
        return nullptr;
    }
    auto const& items = captured->items;
    // The sum is formed in std::size_t and cut to the list's size, so a range that runs past the
    // items ends with them: 8 items, first 6 and count 5 visit 6 and 7.
    std::size_t const end = std::min<std::size_t>(items.size(), std::size_t {op->first_item} + op->item_count);
    for (std::size_t i = op->first_item; i < end; ++i) {
        capture::PaintItem const& item = items[i];
        // A glyph needs the glyph item with its own index, while an operator takes the first item
        // that paints and skips the others.
        if (auto const* glyph = target.get_if<T::Glyph>()) {
            if (item.kind == capture::PaintKind::Glyph && item.index == glyph->glyph_index) {
                return {captured, &item};
            }
        } else if (item.paints()) {
            return {captured, &item};
        }
    }
    return nullptr;
}

GeometryFacts geometry_facts(core::Document const& document, SelectionTarget const& target, core::Rect const& bounds,
    units::LengthUnit unit, double user_unit, float zoom)
{
    GeometryFacts facts;
    double const u = user_unit;
    facts.rows.emplace_back("Page bbox",
        fmt::format("[{} {} {} {}]", units::format_bare_length(bounds.x0 * u, unit),
            units::format_bare_length(bounds.y0 * u, unit), units::format_bare_length(bounds.x1 * u, unit),
            units::format_bare_length(bounds.y1 * u, unit)));
    facts.rows.emplace_back("Size", size_text(bounds, unit, u));
    auto const op = target_op(document, target);
    if (op && op->state) {
        facts.rows.emplace_back("CTM", matrix_text(op->state->ctm));
    }
    double const z = zoom;
    // Bounds 100 wide with a user unit of 1 and a zoom of 1.5 give 150 px @150%.
    facts.rows.emplace_back("Device",
        fmt::format("{} \u00D7 {} px @{}%", std::lround((bounds.x1 - bounds.x0) * u * z),
            std::lround((bounds.y1 - bounds.y0) * u * z), std::lround(z * 100.0)));
    // The chain runs from the painted item outwards. An operator without a paint item starts at
    // "form" or "user", so a chain is never empty once the operator is found.
    if (op) {
        if (auto const item = target_paint_item(document, target)) {
            facts.chain.emplace_back(kind_name(item->kind));
        }
        if (op->form) {
            facts.chain.emplace_back("form");
        }
        for (char const* space : {"user", "page", "device"}) {
            facts.chain.emplace_back(space);
        }
    }
    return facts;
}

void geometry_rows(GeometryFacts const& facts, InspectorRequests& requests)
{
    draw_rows(facts.rows, requests);
    if (facts.chain.empty()) {
        return;
    }
    namespace palette = theme::palette;
    // ImGui adds the item spacing below the dummy, so it is taken off the height here to count
    // towards the gap of 2.
    ImGui::Dummy({0.0F, 2.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Indent(8.0F);
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 11.0F);
    ImGui::PushFont(font.font, font.size);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "Transform chain");
    ImGui::PopFont();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {3.0F, ImGui::GetStyle().ItemSpacing.y});
    components::Row const row(20.0F);
    std::string joined;
    for (std::size_t i = 0; i < facts.chain.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            ImRect const box = components::place_item({10.0F, 10.0F});
            icons::paint_icon(
                icons::Icon::ChevronRight, box.Min.x, box.Min.y, box.Max.x, box.Max.y, 10.0F, palette::muted_text);
            ImGui::SameLine();
        }
        components::Pill pill;
        pill.text = facts.chain[i];
        // The page space is picked out by its text, so this literal must stay the same as the one
        // geometry_facts puts in the chain.
        pill.tone = facts.chain[i] == "page" ? theme::Tone::custom(palette::accent) : theme::Tone::neutral();
        (void)components::pill(pill);
        joined += i == 0 ? "" : " \u203A ";
        joined += facts.chain[i];
    }
    ImGui::PopStyleVar();
    ImGui::Unindent(8.0F);
    // The pills are separate items, so the joined text is what the panel dump and the
    // accessibility label carry for the chain as a whole.
    panel_dump().rows.push_back({"Geometry", "Transform chain", joined, true});
    platform::a11y::report(components::node_over(ImGui::GetID("chain"), platform::a11y::Role::Label,
        "Transform chain: " + joined, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}));
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
}

} // namespace quorven::app::inspector
