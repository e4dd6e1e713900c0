#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "findings.h"
#include "platform/a11y.h"
#include "platform/probe.h"

#include <quorven/core/props.h>
#include <quorven/core/rules.h>
#include <quorven/core/view.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorven::app::drawer::validation {

namespace palette = theme::palette;
using core::SelectionTarget;

namespace {

std::string trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos) {
        return {};
    }
    auto const last = text.find_last_not_of(" \t\n\r");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

std::string_view rule_label(std::string_view key)
{
    auto const space = key.rfind(' ');
    return space == std::string_view::npos ? key : key.substr(space + 1);
}

std::string rule_title(core::LocatedFinding const& finding)
{
    if (auto const match = core::pdfua::lookup_rule(finding.rule)) {
        return std::string(match->title);
    }
    return finding.description;
}

std::string location_label(core::Document const& document, core::LocatedFinding const& finding)
{
    if (!finding.target) {
        return "not resolved";
    }
    SelectionTarget const& target = *finding.target;
    if (target.is<SelectionTarget::Document>()) {
        return "Document";
    }
    if (auto const* object = target.get_if<SelectionTarget::Object>()) {
        return fmt::format("obj {} {} R", object->ref.num, object->ref.generation);
    }
    if (auto const* page = target.get_if<SelectionTarget::Page>()) {
        return fmt::format("Page {}", std::uint64_t {page->page} + 1);
    }
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        auto const facts = core::inspector_rows(document, target);
        return trimmed(fmt::format(
            "{} {} {} R", facts ? facts->title : std::string {}, element->ref.num, element->ref.generation));
    }
    if (auto const* marked = target.get_if<SelectionTarget::MarkedContent>()) {
        return fmt::format("MCID {}", marked->mcid);
    }
    if (auto const* op = target.get_if<SelectionTarget::Operator>()) {
        if (auto const captured_page = document.captured[op->page]) {
            auto const& ops = captured_page->ops;
            if (op->exec_index < ops.size() && ops[op->exec_index].exec_index == op->exec_index) {
                return fmt::format("op #{} {}", op->exec_index, ops[op->exec_index].name.str());
            }
        }
        return core::target_key(target);
    }
    if (auto const* resource = target.get_if<SelectionTarget::Resource>()) {
        return fmt::format("{} /{}", core::resource_kind_word(resource->kind), resource->name);
    }
    return core::target_key(target);
}

std::optional<std::uint32_t> location_page(core::Document const& document, core::LocatedFinding const& finding)
{
    if (!finding.target) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> page = std::visit(
        [&](auto const& kind) -> std::optional<std::uint32_t> {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, SelectionTarget::Page> || std::is_same_v<Kind, SelectionTarget::PageBox>
                || std::is_same_v<Kind, SelectionTarget::MarkedContent>
                || std::is_same_v<Kind, SelectionTarget::Artifact> || std::is_same_v<Kind, SelectionTarget::Operator>
                || std::is_same_v<Kind, SelectionTarget::Glyph>) {
                return kind.page;
            } else {
                auto const bounds = core::view::node_bounds(document, *finding.target);
                return bounds ? std::optional {bounds->page} : std::nullopt;
            }
        },
        finding.target->value);
    return page ? std::optional {*page + 1} : std::nullopt;
}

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
    float const what_width = std::max(ImGui::GetContentRegionAvail().x - 368.0F, 300.0F);
    std::array const widths {18.0F, 96.0F, what_width, 170.0F, 36.0F};
    static constexpr std::array<std::string_view, 5> titles {"", "rule", "what failed", "node", "page"};
    table_header(widths, titles);
    std::vector<std::uint32_t> const order = findings::finding_order(all);
    // The current finding as a plain number, -1 for none: GCC 12 takes an
    // optional read inside the row loop for an uninitialised one.
    std::int64_t current = -1;
    if (state.selection) {
        if (std::optional<std::uint32_t> const found = findings::finding_for(state, *state.selection)) {
            current = *found;
        }
    }

    float const spacing = ImGui::GetStyle().ItemSpacing.y;
    float const pitch = row_height + spacing;
    ImGui::BeginChild("drawer-findings", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    float const viewport = ImGui::GetWindowHeight();
    if (std::exchange(state.validation.reveal_in_drawer, false) && current >= 0) {
        if (auto const at = std::ranges::find(order, static_cast<std::uint32_t>(current)); at != order.end()) {
            auto const position = static_cast<float>(at - order.begin());
            ImGui::SetScrollY(centred_offset(position * pitch, viewport));
        }
    }
    float const scroll = ImGui::GetScrollY();
    RowRange const range = visible_rows(order.size(), pitch, scroll, scroll + viewport);
    ImGui::SetCursorPosY(static_cast<float>(range.first) * pitch);
    components::open_group(ImGui::GetID("findings-list"), platform::a11y::Role::List, "Validation findings",
        ImGui::GetCurrentWindow()->InnerRect);
    std::optional<std::uint32_t> clicked;
    ImGui::PushID("finding-row");
    for (std::size_t row = range.first; row < range.last; ++row) {
        std::uint32_t const index = order[row];
        core::LocatedFinding const& finding = all[index];
        std::string const location = location_label(document, finding);
        std::optional<std::uint32_t> const page = location_page(document, finding);
        std::string const label(rule_label(finding.rule));
        std::array<TableCell, 5> const cells {
            FailedMark {},
            TextCell {theme::font(theme::Face::MonoSemiBold, 11.0F), label, palette::text},
            TextCell {proportional(12.0F), rule_title(finding), palette::strong_text},
            TextCell {mono(11.0F), location, finding.target ? palette::accent : palette::muted_text},
            TextCell {mono(10.0F), page ? std::to_string(*page) : std::string {}, palette::muted_text},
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
    ImGui::SetCursorPosY(std::max(static_cast<float>(order.size()) * pitch - spacing, 0.0F));
    ImGui::Dummy({0.0F, 0.0F});
    platform::probe::record_value("drawer.findings.first_row", static_cast<double>(range.first));
    platform::probe::record_value("drawer.findings.current", static_cast<double>(current));
    platform::probe::record_value("drawer.findings.scroll", static_cast<double>(ImGui::GetScrollY()));
    ImGui::EndChild();
    if (clicked) {
        findings::select_finding(state, *clicked);
    }
}

} // namespace quorven::app::drawer::validation
