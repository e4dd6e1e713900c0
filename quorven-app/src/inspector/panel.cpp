#include "inspector/panel.h"

#include "components/object_menu.h"
#include "components/prop_row.h"
#include "findings.h"
#include "inspector/compare.h"
#include "inspector/finding_card.h"
#include "inspector/footer.h"
#include "inspector/header.h"
#include "inspector/object_sections.h"
#include "inspector/pills.h"
#include "inspector/properties.h"
#include "inspector/sections.h"
#include "platform/memory.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "stepper.h"
#include "theme/theme.h"

#include <quorven/core/capture.h>
#include <quorven/core/rules.h>
#include <quorven/core/view.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

namespace quorven::app::inspector {

// The facts of the shown target that cost more than a frame should spend:
// built when the target changes, kept in the derived views (which a new
// document drops).
struct PanelFacts {
    SelectionTarget target;
    std::optional<core::NodeProps> props;
    // The object view's facts of an object target that the object view
    // does not show (a pinned object while another node is selected).
    std::shared_ptr<object_facts::ObjectFacts const> object;
    std::vector<Pill> pills;
    units::LengthUnit unit = units::LengthUnit::Pt;
};

// What the worker builds of the panel's facts: the core's rows, and the
// object view's facts of an object that the object view does not show.
struct BuiltFacts {
    std::optional<core::NodeProps> props;
    std::shared_ptr<object_facts::ObjectFacts const> object;
};

namespace {

namespace palette = theme::palette;
using T = SelectionTarget;

// The facts the object view keeps for `target`, when it shows that object.
std::shared_ptr<object_facts::ObjectFacts const> shown_object_facts(
    state::AppState const& state, SelectionTarget const& target)
{
    auto const& cached = state.document->object_view.facts;
    if (!cached || cached->target != target || !cached->facts || !cached->facts->object) {
        return nullptr;
    }
    return cached->facts;
}

BuiltFacts build_facts(core::Document const& document, SelectionTarget const& target, bool describe)
{
    BuiltFacts built;
    built.props = core::inspector_rows(document, target);
    if (auto const* object = target.get_if<T::Object>(); object && describe) {
        if (auto facts = object_facts::describe_object(document, object->ref.num, object->ref.generation)) {
            built.object = std::make_shared<object_facts::ObjectFacts const>(std::move(*facts));
        }
    }
    return built;
}

// Whether the object view is building the facts of `target` on its worker:
// the panel then takes them from the object view once they arrive.
bool object_view_builds(state::AppState const& state, SelectionTarget const& target)
{
    auto const& building = state.document->object_view.building;
    return building && building->target == target && !building->revision;
}

} // namespace

struct PanelFactsJob {
    SelectionTarget target;
    std::shared_ptr<state::facts_worker::Result<BuiltFacts> const> result;
};

namespace {

// The panel's facts of `target`, built in the frame when every page they
// read is in memory; otherwise on a worker, and none until they arrive.
PanelFacts const* panel_facts(state::AppState& state, SelectionTarget const& target)
{
    std::shared_ptr<PanelFacts const>& cached = state.document->views.inspector_facts;
    if (cached && cached->target == target && cached->unit == state.unit) {
        return cached.get();
    }
    auto facts = std::make_shared<PanelFacts>();
    facts->target = target;
    facts->unit = state.unit;
    if (state.document) {
        core::Document const& document = state.document->document;
        bool const describe
            = target.is<T::Object>() && !shown_object_facts(state, target) && !object_view_builds(state, target);
        std::shared_ptr<PanelFactsJob const>& job = state.document->views.inspector_job;
        std::optional<BuiltFacts> built;
        if (job && job->target == target) {
            if (!job->result->ready()) {
                return nullptr;
            }
            built = job->result->value;
        } else {
            job.reset();
            core::capture::NoWaitReads reads;
            built = build_facts(document, target, describe);
            if (reads.missed()) {
                auto result = state::facts_worker::build_on_worker<BuiltFacts>(state.document->share(),
                    [target, describe](core::Document const& shared) { return build_facts(shared, target, describe); });
                if (result) {
                    job = std::make_shared<PanelFactsJob const>(PanelFactsJob {target, std::move(result)});
                    return nullptr;
                }
                built.reset();
            }
        }
        if (!built) {
            // No worker could be started: built here, waiting.
            built = build_facts(document, target, describe);
        }
        job.reset();
        facts->props = std::move(built->props);
        facts->object = std::move(built->object);
        facts->pills = target_pills(state, target, facts->props);
    }
    cached = std::move(facts);
    return cached.get();
}

void framed(float x, float y, auto const& body)
{
    ImGui::Indent(x);
    ImGui::Dummy({0.0F, y - ImGui::GetStyle().ItemSpacing.y});
    body();
    ImGui::Dummy({0.0F, y - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Unindent(x);
}

void record_dump(std::string_view mode, HeaderTexts const& texts)
{
    if (!platform::probe::test_dir()) {
        panel_dump() = {};
        return;
    }
    PanelDump& dump = panel_dump();
    nlohmann::json sections = nlohmann::json::array();
    for (auto const& [name, open] : dump.sections) {
        sections.push_back({{"title", name}, {"open", open}});
    }
    nlohmann::json rows = nlohmann::json::array();
    for (DumpRow const& entry : dump.rows) {
        rows.push_back(
            {{"section", entry.section}, {"key", entry.key}, {"value", entry.value}, {"shown", entry.shown}});
    }
    nlohmann::json const record = {{"mode", mode}, {"title", texts.title}, {"subtitle", texts.subtitle},
        {"icon", mode == "none" ? std::string_view {} : icons::lucide_name(texts.icon)}, {"sections", sections},
        {"rows", rows}};
    platform::probe::record_value("inspector", record.dump());
    dump = {};
}

// The scroll area below the header; scrolled back to the top on the first
// frame that shows another target.
void scroll_area(char const* id, SelectionTarget const& target, auto const& body)
{
    ImGuiID const memory_id = ImGui::GetID("inspector-last-target");
    platform::UiMemory& memory = platform::ui_memory();
    SelectionTarget const* last = memory.find<SelectionTarget>(memory_id);
    bool const changed = !last || *last != target;
    if (changed) {
        memory.store(memory_id, target);
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    ImGui::BeginChild(id, {0.0F, 0.0F}, ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoSavedSettings);
    if (changed) {
        ImGui::SetScrollY(0.0F);
    }
    float const scrolled = ImGui::GetScrollY();
    ImRect const inner = ImGui::GetCurrentWindow()->InnerRect;
    ImGui::PushID(core::target_key(target).c_str());
    body();
    ImGui::PopID();
    if (scrolled > 0.5F) {
        ImGui::GetWindowDrawList()->AddLine(
            inner.Min, {inner.Max.x, inner.Min.y}, theme::to_imgui(palette::badge_stroke));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void carry_out(state::AppState& state, InspectorRequests const& requests)
{
    if (requests.select) {
        state::select(state, *requests.select);
    }
    if (requests.step_to_operator && state.document) {
        std::uint32_t const page = state.document->view.page;
        auto const captured = state.document->document.captured.ready(page);
        if (captured && !captured->ops.empty()) {
            auto const last = static_cast<std::uint32_t>(captured->ops.size() - 1);
            std::uint32_t const index = std::min(*requests.step_to_operator, last);
            state.document->view.stepper.position = index;
            state::select(state, T::Operator {page, index});
        }
    }
    if (requests.open_finding) {
        bool const elsewhere = state.navigator.tab != NavigatorTab::Validation;
        state::set_navigator_tab(state, NavigatorTab::Validation);
        if (elsewhere) {
            state.drawer.open = true;
        }
        findings::select_finding(state, *requests.open_finding);
    }
}

// A right-clicked row offers the menu of the shown target, as the header
// does. The row's response is kept while its menu may be open, since the
// row leaves it for the panel only in the frame of the click.
void row_menu(state::AppState& state, SelectionTarget const& target)
{
    struct RowMenu {
        components::Response row;
        SelectionTarget target;
    };
    ImGuiID const memory_id = ImGui::GetID("inspector-row-menu");
    platform::UiMemory& memory = platform::ui_memory();
    if (std::optional<components::Response> clicked = components::prop_row::take_context_row()) {
        memory.store(memory_id, RowMenu {*clicked, target});
    }
    RowMenu const* kept = memory.find<RowMenu>(memory_id);
    if (!kept) {
        return;
    }
    if (kept->target != target) {
        memory.erase<RowMenu>(memory_id);
        return;
    }
    components::object_menu(kept->row, state, target);
    if (kept->row.secondary_clicked) {
        // The click opens the menu once; later frames only keep it open.
        RowMenu opened = *kept;
        opened.row.secondary_clicked = false;
        memory.store(memory_id, std::move(opened));
    }
}

// The processor time of this thread, in milliseconds.
double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// For tests: the longest processor time the panel took in one frame since
// the shown target last changed.
void record_cpu(std::optional<SelectionTarget> const& shown, double milliseconds)
{
    std::string const name = "inspector.cpu_ms.longest";
    std::string const key = shown ? core::target_key(*shown) : std::string {};
    platform::probe::record_value(
        name, platform::probe::keep_figure(name, key, milliseconds, platform::probe::Keep::Largest));
}

} // namespace

void show_inspector(state::AppState& state, ImRect const& rect)
{
    double const started = thread_cpu_ms();
    std::optional<SelectionTarget> const shown
        = state.document->pinned ? state.document->pinned : state.document->selection;
    std::optional<std::uint32_t> finding;
    if (shown && state.navigator.tab == NavigatorTab::Validation) {
        finding = findings::finding_for(state, *shown);
    }
    ImRect body = rect;
    if (finding) {
        // The finding bar is docked at the bottom; the rest fills the space
        // above it.
        constexpr float bar_height = 26.0F + 16.0F;
        body.Max.y = std::max(rect.Min.y, rect.Max.y - bar_height);
        ImGui::SetCursorScreenPos({rect.Min.x, body.Max.y});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0F, 8.0F});
        ImGui::BeginChild("inspector-footer", {rect.GetWidth(), rect.Max.y - body.Max.y},
            ImGuiChildFlags_NavFlattened | ImGuiChildFlags_AlwaysUseWindowPadding,
            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
        ImGui::PopStyleVar();
        ImGui::GetWindowDrawList()->AddLine(ImGui::GetWindowPos(),
            ImGui::GetWindowPos() + ImVec2 {rect.GetWidth(), 0.0F}, theme::to_imgui(palette::badge_stroke));
        finding_footer(state, *finding);
        ImGui::EndChild();
    }
    ImGui::SetCursorScreenPos(body.Min);
    ImGui::BeginChild("inspector-body", body.GetSize(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    if (!shown) {
        framed(14.0F, 14.0F, [] { nothing_selected(); });
        ImGui::EndChild();
        record_cpu(shown, thread_cpu_ms() - started);
        record_dump("none", {});
        return;
    }
    SelectionTarget const target = *shown;
    // The facts of a target on a page read the page's capture: held for the
    // whole panel once it is in memory, and awaited in a frame to come
    // while it is captured.
    std::optional<std::uint32_t> const target_page = state::captured_page_of(target);
    core::CapturedPageRef const held
        = target_page ? state::ready_capture(state, *target_page) : core::CapturedPageRef {};
    auto const show_capturing = [&] {
        framed(14.0F, 14.0F, [] {
            ImGui::TextColored(
                ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "%s", state::capturing_text);
        });
        ImGui::EndChild();
        record_cpu(shown, thread_cpu_ms() - started);
        record_dump("capturing", {});
    };
    if (target_page && !held && state::capture_pending(state, *target_page)) {
        show_capturing();
        return;
    }
    // A right-click left on a row in an earlier frame must not open a menu.
    (void)components::prop_row::take_context_row();
    PanelFacts const* const built = panel_facts(state, target);
    if (!built) {
        // Its facts are being built on a worker.
        show_capturing();
        return;
    }
    InspectorRequests requests;
    PanelFacts const& facts = *built;
    std::optional<PageOrderFacts> order;
    if (auto const* page = target.get_if<T::Page>()) {
        order = page_order_facts(state, page->page);
    }
    std::optional<state::tables::CellTable> const table = state::tables::cell_table(state, target);
    PinButton const pin = state.document->pinned ? PinButton::On : PinButton::Off;
    bool pin_clicked = false;
    std::string mode;
    HeaderTexts texts;
    if (!state.document->pinned && state.document->compare && state.document->selection) {
        mode = "compare";
        std::optional<std::pair<core::Rect, core::Rect>> boxes;
        if (state.document && !state.document->selection->is<T::Page>() && !state.document->compare->is<T::Page>()) {
            auto const a = state::ready_node_bounds(state.document->document, *state.document->selection);
            auto const b = state::ready_node_bounds(state.document->document, *state.document->compare);
            if (a && b && a->page == b->page) {
                boxes = std::pair {a->rect, b->rect};
            }
        }
        texts
            = {boxes ? "2 selected \u00B7 gap" : "2 selected", "shift-click adds to the selection", icons::Icon::Ruler};
        (void)compare_header(texts.title, texts.subtitle);
        if (state.document) {
            compare_crumbs(state, *state.document->selection, *state.document->compare, requests);
        }
        auto const [unit, user_unit] = state::display_unit(state);
        scroll_area(
            "inspector-compare", target, [&] { compare_body(boxes, LengthScale {user_unit, unit}, state, requests); });
    } else if (finding && state.document && state.document->document.validation
        && *finding < state.document->document.validation->findings.size()) {
        mode = "finding";
        core::StoredValidation const& report = *state.document->document.validation;
        core::LocatedFinding const& located = report.findings[*finding];
        // The finding's place among the findings of its rule, as the
        // findings lists group them and as "rule {} ·" before it reads.
        std::size_t position = 1;
        std::size_t size = 1;
        for (findings::FindingGroup const& group : findings::group_by_rule(report.findings)) {
            if (group.key == located.rule) {
                size = group.findings.size();
                auto const at = std::ranges::find(group.findings, *finding);
                position = at == group.findings.end() ? 1 : static_cast<std::size_t>(at - group.findings.begin()) + 1;
                break;
            }
        }
        std::string const profile
            = state.validation.last_profile ? state.validation.last_profile->display_name() : report.profile_name;
        auto const rule = core::pdfua::lookup_rule(located.rule);
        std::string const rule_text = clause_test(located.rule);
        texts = {rule ? std::string(rule->title) : located.description,
            fmt::format("{} \u00B7 rule {} \u00B7 {} of {}", profile, rule_text, position, size),
            icons::Icon::ShieldCheck};
        show_breadcrumb(state, located.target.value_or(target), requests);
        HeaderResult const header = finding_header(pin, texts.title, texts.subtitle);
        pin_clicked = header.pin_clicked;
        components::object_menu(header.row, state, target);
        core::LocatedFinding const copy = located;
        scroll_area("inspector-finding", target, [&] { finding_card(state, *finding, copy, requests); });
    } else if (std::shared_ptr<object_facts::ObjectFacts const> const object_ptr
        = shown_object_facts(state, target) ? shown_object_facts(state, target) : facts.object) {
        mode = "object";
        object_facts::ObjectFacts const& object = *object_ptr;
        std::vector<Crumb> crumbs {{"trailer", T::Trailer {}, palette::muted_text}};
        for (raw::ObjRef const step : object.path) {
            crumbs.push_back(
                {fmt::format("{} {} R", step.num, step.generation), T::Object {step}, palette::muted_text});
        }
        show_crumbs(crumbs, requests);
        SelectionTarget const object_target = T::Object {*object.object};
        std::string const key = core::target_key(object_target);
        texts = {object.key_count_line, object.location ? fmt::format("{} \u00B7 {}", key, *object.location) : key,
            object_icon(object.kind)};
        components::Response const header = object_header(object, PinButton::Hidden, texts.title, texts.subtitle).row;
        components::object_menu(header, state, object_target);
        chip_row(object_pills(object));
        std::vector<NodeWarning> const warnings = node_warnings(state, target);
        scroll_area("inspector-object", target, [&] {
            show_sections(object, warnings, state, requests);
            // The core's other groups follow; the ones the sections above
            // retell are left out.
            if (facts.props) {
                for (core::PropGroup const& group : facts.props->groups) {
                    if (group.name != "Object" && group.name != "Stream" && group.name != "Diagnostics") {
                        group_section(group, state.unit, state.navigator.tab, requests);
                    }
                }
            }
        });
    } else {
        mode = "target";
        show_breadcrumb(state, target, requests);
        if (order && state.view.options.reading_order) {
            texts = {fmt::format("Page {} \u00B7 reading order", target.get_if<T::Page>()->page + 1),
                reading_order_summary(
                    order->source, order->shown->steps.size(), static_cast<std::uint32_t>(order->shown->backtracks)),
                icons::Icon::Boxes};
        } else if (!state.document) {
            std::string const key = core::target_key(target);
            texts = {key, key, target_icon(target)};
        } else {
            texts = content_header_texts(state.document->document, facts.props, target);
        }
        HeaderResult const header = node_header(texts.icon, target, pin, texts.title, texts.subtitle);
        pin_clicked = header.pin_clicked;
        components::object_menu(header.row, state, target);
        chip_row(facts.pills);
        std::vector<NodeWarning> const warnings = node_warnings(state, target);
        scroll_area("inspector-target", target,
            [&] { properties_block(state, target, facts.props, warnings, order, table, requests); });
    }
    ImGui::EndChild();
    row_menu(state, target);
    if (pin_clicked) {
        if (state.document->pinned) {
            state.document->pinned.reset();
        } else {
            state.document->pinned = target;
        }
        // The panel drew the old node; the next frame shows the new one.
        platform::request_repaint();
    }
    carry_out(state, requests);
    record_cpu(shown, thread_cpu_ms() - started);
    record_dump(mode, texts);
    platform::probe::record_value(
        "inspector.pinned", state.document->pinned ? core::target_key(*state.document->pinned) : std::string {});
}

} // namespace quorven::app::inspector
