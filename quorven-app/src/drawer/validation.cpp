/*
 * Draws the table of the last validation's findings, one row per finding, in the flat grouped
 * order that stepping also follows. Each frame derives the highlighted row from the document's
 * selection, and builds only the rows that visible_rows picks for the scroll offset. A click goes
 * to findings::select_finding, which changes the selection and leaves a reveal request in the
 * shared state; a later frame takes that request and scrolls to the finding.
 */
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "findings.h"
#include "platform/a11y.h"
#include "platform/probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorven::app::drawer::validation {

namespace palette = theme::palette;
void show(state::AppState& state)
{
    if (!state.document) {
        return;
    }
    core::Document const& document = state.document->document;
    if (!document.validation) {
        empty_label("Run a validation to see its findings here.");
        return;
    }
    std::vector<core::LocatedFinding> const& all = document.validation->findings;
    if (all.empty()) {
        empty_label("No failed checks.");
        return;
    }
    // The other four columns take 320 of the width. A 1000 wide region gives this one 632; below
    // 668 it stays at 300, so a narrow drawer doesn't squeeze the text away.
    float const what_width = std::max(ImGui::GetContentRegionAvail().x - 368.0F, 300.0F);
    std::array const widths {18.0F, 96.0F, what_width, 170.0F, 36.0F};
    static constexpr std::array<std::string_view, 5> titles {"", "rule", "what failed", "node", "page"};
    table_header(widths, titles);
    // Maps a row's position to a finding's index in `all`. The two differ once rules interleave,
    // so scrolling works with positions, while selection, ids and clicks work with indices.
    std::vector<std::uint32_t> const order = findings::finding_order(all);
    // The current finding as a plain number, -1 for none: GCC 12 takes an
    // optional read inside the row loop for an uninitialised one.
    std::int64_t current = -1;
    if (state.document->selection) {
        if (std::optional<std::uint32_t> const found = findings::finding_for(state, *state.document->selection)) {
            current = *found;
        }
    }

    float const spacing = ImGui::GetStyle().ItemSpacing.y;
    float const pitch = row_height + spacing;
    ImGui::BeginChild("drawer-findings", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    float const viewport = ImGui::GetWindowHeight();
    // The exchange takes the request even when no finding is current, so one request scrolls at
    // most once and the user can then scroll freely. The test for -1 must come before the cast to
    // unsigned below.
    if (std::exchange(state.validation.reveal_in_drawer, false) && current >= 0) {
        if (auto const at = std::ranges::find(order, static_cast<std::uint32_t>(current)); at != order.end()) {
            auto const position = static_cast<float>(at - order.begin());
            ImGui::SetScrollY(centred_offset(position * pitch, viewport));
        }
    }
    // ImGui applies SetScrollY when the window next begins, so this frame still draws the rows of
    // the old offset.
    float const scroll = ImGui::GetScrollY();
    RowRange const range = visible_rows(order.size(), pitch, scroll, scroll + viewport);
    ImGui::SetCursorPosY(static_cast<float>(range.first) * pitch);
    components::open_group(ImGui::GetID("findings-list"), platform::a11y::Role::List, "Validation findings",
        ImGui::GetCurrentWindow()->InnerRect);
    std::optional<std::uint32_t> clicked;
    ImGui::PushID("finding-row");
    for (std::size_t row = range.first; row < range.last; ++row) {
        // The row's id comes from the finding's index, so it stays with the finding wherever the
        // row is drawn.
        std::uint32_t const index = order[row];
        core::LocatedFinding const& finding = all[index];
        std::string const location = findings::location_label(document, finding);
        std::optional<std::uint32_t> const page = findings::location_page(document, finding);
        std::string const label = findings::rule_label(finding.rule);
        std::array<TableCell, 5> const cells {
            FailedMark {},
            TextCell {theme::font(theme::Face::MonoSemiBold, 11.0F), label, palette::text},
            TextCell {
                proportional(12.0F), findings::rule_title(finding.rule, finding.description), palette::strong_text},
            TextCell {mono(11.0F), location, finding.target ? palette::accent : palette::muted_text},
            TextCell {
                mono(10.0F), page ? std::to_string(std::uint64_t {*page} + 1) : std::string {}, palette::muted_text},
        };
        components::Response const response = table_row(ImGui::GetID(static_cast<int>(index)),
            fmt::format("{} {}", label, location), current == std::int64_t {index}, widths, cells);
        if (response.clicked) {
            clicked = index;
        }
        if (row + 1 < range.last) {
            ImGui::Dummy({0.0F, spacing});
        }
    }
    ImGui::PopID();
    platform::a11y::close_group();
    // Rows outside the range submit nothing, so the cursor is moved to the full list's end and an
    // empty item placed there to give the scrollbar its whole range. The last row has no gap after
    // it, hence the subtraction.
    ImGui::SetCursorPosY(std::max(static_cast<float>(order.size()) * pitch - spacing, 0.0F));
    ImGui::Dummy({0.0F, 0.0F});
    platform::probe::record_value("drawer.findings.rows", static_cast<double>(order.size()));
    platform::probe::record_value("drawer.findings.first_row", static_cast<double>(range.first));
    platform::probe::record_value("drawer.findings.current", static_cast<double>(current));
    platform::probe::record_value("drawer.findings.scroll", static_cast<double>(ImGui::GetScrollY()));
    ImGui::EndChild();
    // Handled after the loop, so all rows of a frame are drawn against the same selection.
    if (clicked) {
        findings::select_finding(state, *clicked);
    }
}

} // namespace quorven::app::drawer::validation
