/*
 * Turns the overlap lists of one captured operator into text rows and an ImGui stack of clickable
 * rows. Targets from the lists pass through usable before op_label indexes the capture with them,
 * and the rows and the stack share both helpers. paint_order_section draws the rows first, then
 * the stack, and gathers a click from either into one step. The step leaves through
 * InspectorRequests, so nothing here moves the stepper or changes the selection itself. The caller
 * must pass an operator index that lies inside page.ops.
 */
#include "inspector/paint_order.h"

#include "components/draw.h"
#include "platform/a11y.h"
#include "theme/theme.h"

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace quorven::app::inspector {

namespace {

namespace capture = core::capture;
namespace palette = theme::palette;
using T = SelectionTarget;

// The operators of usable entries: operator targets the page's capture
// holds at their own execution index.
std::vector<std::uint32_t> usable(std::span<SelectionTarget const> targets, core::CapturedPage const& page)
{
    std::vector<std::uint32_t> ops;
    for (SelectionTarget const& target : targets) {
        // The bounds test must come before the lookup in page.ops. Entries that fail are dropped
        // and the rest keep their order, so the result may be shorter than the input or empty.
        if (auto const* op = target.get_if<T::Operator>();
            op && op->exec_index < page.ops.size() && page.ops[op->exec_index].exec_index == op->exec_index) {
            ops.push_back(op->exec_index);
        }
    }
    return ops;
}

// The paints-over list in page order (the capture keeps it latest first).
std::vector<SelectionTarget> in_page_order(std::vector<SelectionTarget> targets)
{
    // The list was taken by value, so the reversal leaves the capture's own overlaps untouched.
    std::ranges::reverse(targets);
    return targets;
}

// Later, This and Under stand for operators and are drawn as buttons; Note is for plain text such
// as a "+2 more" count and takes no input.
enum class Role : std::uint8_t { Later, This, Under, Note };

// Draws one row of the stack and tells whether it was clicked as a place to step to.
bool stack_row(std::string const& label, Role role)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const origin = window->DC.CursorPos;
    // The full rectangle takes the pointer, while the painted one is inset by 1 above and below.
    // With no item spacing, rows therefore look 2 pixels apart yet leave no dead gap between them.
    ImRect const full {origin, origin + ImVec2 {width, 22.0F}};
    ImRect const painted {{full.Min.x + 8.0F, full.Min.y + 1.0F}, {full.Max.x - 8.0F, full.Max.y - 1.0F}};
    // Layout advances before any clipping test, so a row scrolled out of view still takes its 22
    // pixels.
    ImGui::ItemSize(full.GetSize());
    std::string_view const word = role == Role::Later ? "later" : role == Role::This ? "this op" : "under";
    // The role word keeps the ids apart if the same label appears in two roles.
    ImGuiID const id = window->GetID((label + "/" + std::string(word)).c_str());
    bool hovered = false;
    bool clicked = false;
    if (role != Role::Note) {
        // Reported before ItemAdd, so that a clipped row is still known to assistive technology.
        components::report_widget({}, id, platform::a11y::Role::Button, label, painted);
        if (ImGui::ItemAdd(full, id)) {
            bool held = false;
            clicked = ImGui::ButtonBehavior(full, id, &hovered, &held);
        }
        // Outside the ItemAdd test, so that an accessibility action also counts as a click on a
        // clipped row.
        if (components::take_accessibility_actions(id, true)) {
            clicked = true;
        }
    } else {
        platform::a11y::report(components::node_over(id, platform::a11y::Role::Label, label, painted));
    }
    ImDrawList* draw_list = window->DrawList;
    if (role == Role::This) {
        components::fill_rect(draw_list, painted, theme::with_alpha(palette::accent, 31), 4.0F);
        components::stroke_rect_inside(draw_list, painted, palette::accent, 4.0F);
    } else {
        components::fill_rect(
            draw_list, painted, hovered && role != Role::Note ? palette::control : palette::badge_fill, 4.0F);
    }
    theme::Color32 const dot = role == Role::Later ? palette::error
        : role == Role::This                       ? palette::accent
                                                   : palette::muted_text;
    draw_list->AddCircleFilled({painted.Min.x + 10.0F, painted.GetCenter().y}, 3.0F, theme::to_imgui(dot));
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 11.0F);
    ImVec2 const extent = components::text_size(font, label);
    components::draw_text(draw_list, font, {painted.Min.x + 22.0F, painted.GetCenter().y - extent.y / 2.0F},
        role == Role::Note ? palette::muted_text : palette::strong_text, label);
    if (role != Role::Note) {
        theme::FontRef const small = theme::font(theme::Face::InterRegular, 10.0F);
        ImVec2 const word_extent = components::text_size(small, word);
        components::draw_text(draw_list, small,
            {painted.Max.x - 8.0F - word_extent.x, painted.GetCenter().y - word_extent.y / 2.0F}, palette::muted_text,
            word);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // The role word falls through to "under" for notes, so they are recorded as "stack" instead.
    panel_dump().rows.push_back({"Paint order", std::string(role == Role::Note ? "stack" : word), label, true});
    // The current operator's row reacts to the pointer but reports no click, as the stepper
    // already stands there.
    return clicked && role != Role::This;
}

} // namespace

// Reads page.ops[op] without a check, so op must be in range; usable guarantees that for overlap
// targets.
std::string op_label(core::CapturedPage const& page, std::uint32_t op)
{
    capture::CapturedOp const& captured = page.ops[op];
    std::string text;
    // The item range is capped at the captured items, so a count reaching past the end cannot read
    // outside them.
    std::size_t const end
        = std::min<std::size_t>(page.items.size(), std::size_t {captured.first_item} + captured.item_count);
    bool glyphs = false;
    for (std::size_t i = captured.first_item; captured.painted && i < end; ++i) {
        if (page.items[i].kind == capture::PaintKind::Glyph) {
            // Set even for a glyph without text: an operator whose glyphs all lack text is
            // labelled with empty quotes, not with its operands.
            glyphs = true;
            if (page.items[i].glyph.text) {
                text += *page.items[i].glyph.text;
            }
        }
    }
    if (glyphs) {
        text = "\u201C" + text + "\u201D";
    } else {
        // Reached when the operator painted nothing, or painted items without a glyph among them.
        text = captured.operands.joined();
    }
    std::string label = fmt::format("#{} {} {}", captured.exec_index, std::string_view {captured.name}, text);
    // Cut by characters, not bytes, so that no UTF-8 sequence is split.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // UTF-8 continuation bytes have the top bits 10, so the other bytes mark the start of a
        // character.
        if ((static_cast<unsigned char>(label[i]) & 0xC0U) != 0x80U) {
            if (characters == 27 && label.size() > i) {
                std::size_t rest = 0;
                for (std::size_t j = i; j < label.size(); ++j) {
                    rest += (static_cast<unsigned char>(label[j]) & 0xC0U) != 0x80U ? 1U : 0U;
                }
                // Here i is the start of the 28th character and rest counts from it to the end.
                // With 28 characters rest is 1 and the label stays whole; with 29 it is 2, so 27
                // are kept and the ellipsis makes 28.
                if (characters + rest > 28) {
                    label = label.substr(0, i) + "\u2026";
                }
                break;
            }
            ++characters;
        }
    }
    return label;
}

std::vector<RowSpec> paint_order_rows(
    capture::PaintOverlaps const& overlaps, core::CapturedPage const& page, std::uint32_t op)
{
    std::vector<RowSpec> rows;
    // Operators count from zero, so index 0 of 12 reads "1 of 12".
    rows.emplace_back("Step", fmt::format("{} of {}", op + 1, page.ops.size()));
    std::vector<SelectionTarget> const over = in_page_order(overlaps.under);
    std::vector<std::uint32_t> const under_ops = usable(over, page);
    std::string paints;
    for (std::size_t i = 0; i < under_ops.size() && i < 3; ++i) {
        paints += paints.empty() ? "" : ", ";
        paints += op_label(page, under_ops[i]);
    }
    if (over.size() > 3) {
        paints += fmt::format(", +{} more", over.size() - 3);
    }
    rows.emplace_back("Paints over", over.empty() ? "page background only" : paints);
    // The rows name the first three covering entries, while the stack in paint_order_section names
    // the last three.
    std::vector<SelectionTarget> const first_covering(overlaps.over.begin(),
        overlaps.over.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(overlaps.over.size(), 3)));
    // The emptiness test guards front(). paint_order_section reads only exec_index back from these
    // links, so the page does not affect the step.
    std::uint32_t const page_index = overlaps.over.empty() ? 0
        : overlaps.over.front().get_if<T::Operator>()      ? overlaps.over.front().get_if<T::Operator>()->page
                                                           : 0;
    for (std::uint32_t const covering : usable(first_covering, page)) {
        rows.emplace_back("Covered later by", "op " + op_label(page, covering), false, false, std::nullopt,
            SelectionTarget {T::Operator {page_index, covering}});
    }
    if (overlaps.over.size() > 3) {
        rows.emplace_back("", fmt::format("+{} more", overlaps.over.size() - 3));
    }
    if (overlaps.over.empty()) {
        rows.emplace_back("Covered later by", "nothing");
    }
    // The second figure is taken from the rounded first, so that the two add up to 100: 0.734
    // gives "73%" and "27% under later ops". A share of 0.996 rounds to "100%" but keeps the
    // warning colour, which depends on the unrounded value.
    long const q = std::lround(overlaps.visible * 100.0);
    rows.emplace_back("Visible", q < 100 ? fmt::format("{}% \u00B7 {}% under later ops", q, 100 - q) : "100%",
        overlaps.visible < 1.0);
    return rows;
}

void paint_order_section(capture::PaintOverlaps const& overlaps, core::CapturedPage const& page, std::uint32_t op,
    InspectorRequests& requests)
{
    std::vector<RowSpec> rows = paint_order_rows(overlaps, page, op);
    // The links ask the stepper to move rather than to select.
    std::optional<std::uint32_t> step;
    {
        // A separate request object catches the selection that draw_rows asks for, so the caller's
        // requests never receive it and a link does not select.
        InspectorRequests local;
        draw_rows(rows, local);
        if (local.select) {
            if (auto const* target = local.select->get_if<T::Operator>()) {
                step = target->exec_index;
            }
        }
    }
    theme::FontRef const small = theme::font(theme::Face::InterRegular, 11.0F);
    ImGui::PushFont(small.font, small.size);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 124.0F);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "\u2248 bbox estimate");
    // ImGui adds the item spacing after the dummy, so subtracting it here makes the gap 4 pixels
    // in all.
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8.0F);
    ImGui::TextColored(
        ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "Stack at this point (top first)");
    ImGui::PopFont();
    // Stack rows carry their own inset, so vertical spacing is zero until the matching pop below
    // the last row.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0F});
    std::size_t const later_count = overlaps.over.size();
    std::vector<SelectionTarget> last_covering;
    // Walks back from the end of the list, so that its last entry stands at the top. With five
    // entries, the fifth, fourth and third are taken and the note below them reads "+2 more
    // later".
    for (std::size_t i = later_count; i > 0 && last_covering.size() < 3; --i) {
        last_covering.push_back(overlaps.over[i - 1]);
    }
    for (std::uint32_t const later : usable(last_covering, page)) {
        if (stack_row(op_label(page, later), Role::Later)) {
            step = later;
        }
    }
    if (later_count > 3) {
        (void)stack_row(fmt::format("+{} more later", later_count - 3), Role::Note);
    }
    (void)stack_row(op_label(page, op), Role::This);
    std::vector<SelectionTarget> const over = in_page_order(overlaps.under);
    std::vector<SelectionTarget> const first_under(
        over.begin(), over.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(over.size(), 3)));
    for (std::uint32_t const under : usable(first_under, page)) {
        if (stack_row(op_label(page, under), Role::Under)) {
            step = under;
        }
    }
    if (over.size() > 3) {
        (void)stack_row(fmt::format("+{} more under", over.size() - 3), Role::Note);
    }
    (void)stack_row("page background", Role::Note);
    ImGui::PopStyleVar();
    // Written only after a click, so that a step requested elsewhere in the panel survives.
    // carry_out in the panel then limits the index to the last captured operator, moves the
    // stepper and selects the operator.
    if (step) {
        requests.step_to_operator = step;
    }
}

} // namespace quorven::app::inspector
