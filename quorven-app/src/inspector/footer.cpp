/*
 * Draws the previous, rule-docs and next buttons for one validation finding and picks the web page
 * that explains its rule. The finding's rule key is looked up first and cut down to its standard,
 * which selects an address from a fixed table. Clicks on the two step buttons are only noted while
 * the bar is drawn and acted on once it is complete.
 */
#include "inspector/footer.h"

#include "components/buttons.h"
#include "components/tooltip.h"
#include "findings.h"
#include "platform/open_url.h"
#include "platform/probe.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

namespace quorven::app::inspector {

namespace {

struct RuleList {
    std::string_view standard;
    std::string_view address;
};

constexpr std::array<RuleList, 6> rule_lists {{
    {"ISO 14289-1", pdfua1_rules_address},
    {"ISO 14289-2", pdfua2_rules_address},
    {"ISO 19005-1", pdfa1_rules_address},
    {"ISO 19005-2", pdfa23_rules_address},
    {"ISO 19005-3", pdfa23_rules_address},
    {"ISO 19005-4", pdfa4_rules_address},
}};

// Gives an empty key when no document is open, when it has no validation report or when the index
// lies past the findings; rule_docs_address answers that with the general address.
std::string rule_key(state::AppState const& state, std::uint32_t index)
{
    if (!state.document || !state.document->document.validation) {
        return {};
    }
    auto const& findings = state.document->document.validation->findings;
    return index < findings.size() ? findings[index].rule : std::string {};
}

} // namespace

std::string_view rule_docs_address(std::string_view rule_key)
{
    // For a key such as "ISO 14289-1:2014 7.1" this leaves "ISO 14289-1:2014", whose first 11
    // characters match the table's "ISO 14289-1".
    std::size_t const space = rule_key.rfind(' ');
    std::string_view const standard = space == std::string_view::npos ? rule_key : rule_key.substr(0, space);
    // The table's names are 11 characters long, so a shorter standard cannot match one.
    if (standard.size() >= 11) {
        for (RuleList const& list : rule_lists) {
            if (standard.substr(0, 11) == list.standard) {
                return list.address;
            }
        }
    }
    return validation_docs_address;
}

void finding_footer(state::AppState& state, std::uint32_t index)
{
    std::string const key = rule_key(state, index);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6.0F, ImGui::GetStyle().ItemSpacing.y});
    components::IconButton previous;
    previous.label = "Previous";
    previous.icon = icons::Icon::ChevronLeft;
    bool const back
        = components::shortcut_tooltip(components::icon_button(previous), "Previous finding", "\u2318[").clicked;
    ImGui::SameLine();
    components::IconButton docs;
    docs.label = "Rule docs";
    docs.icon = icons::Icon::CircleQuestionMark;
    if (components::hint_tooltip(components::icon_button(docs), "Open the rules of this standard in your browser")
            .clicked) {
        std::string const address(rule_docs_address(key));
        platform::probe::record_value("inspector.opened_url", address);
        (void)platform::open_url(address);
    }
    components::IconButton next;
    next.label = "Next finding";
    next.icon = icons::Icon::ChevronRight;
    next.variant = components::ButtonVariant::Primary;
    ImGui::SameLine();
    float const width = components::icon_button_size(next).x;
    // Pushes the button to the right edge: with 200 free and a width of 60 it moves by 140, and in
    // a bar that is too narrow it stays where it is.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - width, 0.0F));
    bool const forward = components::shortcut_tooltip(components::icon_button(next), "Next finding", "\u2318]").clicked;
    ImGui::PopStyleVar();
    if (back) {
        findings::step_finding(state, -1);
    } else if (forward) {
        findings::step_finding(state, 1);
    }
}

} // namespace quorven::app::inspector
