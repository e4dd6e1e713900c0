#include "center/canvas/action_bar.h"

#include "components/buttons.h"
#include "components/layout.h"
#include "components/popup.h"
#include "components/tooltip.h"
#include "platform/memory.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "state/isolation.h"
#include "theme/theme.h"

#include <quorven/core/props.h>

#include <fmt/format.h>

#include <array>

namespace quorven::app::center::canvas::action_bar {

namespace {

namespace a11y = platform::a11y;
using core::SelectionTarget;
using icons::Icon;

constexpr std::array<ActionInfo, action_count> actions {{
    {"Isolate", static_cast<std::uint8_t>(Icon::Focus), "Paint only the selected node's content", "I"},
    {"Hide", static_cast<std::uint8_t>(Icon::EyeOff), "Paint everything except the selected node's content", "H"},
    {"Show in tree", static_cast<std::uint8_t>(Icon::Network), "Select it in the tree that lists it", ""},
    {"Object", static_cast<std::uint8_t>(Icon::Braces2), "Open the object behind it", ""},
    {"Raw bytes", static_cast<std::uint8_t>(Icon::FileCode), "Its bytes as they are in the file", ""},
    {"Stream bytes", static_cast<std::uint8_t>(Icon::FileCode), "Its stream data, marked in the raw bytes", ""},
    {"Copy id", static_cast<std::uint8_t>(Icon::Copy), "Copy the node's id", ""},
    {"Copy JSON", static_cast<std::uint8_t>(Icon::Copy), "Copy everything the inspector shows, as JSON", ""},
}};

bool content_target(SelectionTarget const& target)
{
    return target.is<SelectionTarget::StructElem>() || target.is<SelectionTarget::MarkedContent>()
        || target.is<SelectionTarget::Artifact>() || target.is<SelectionTarget::Operator>()
        || target.is<SelectionTarget::Glyph>();
}

// The page of a Page or PageBox target, when the document has it and its
// page object is known.
std::optional<raw::ObjRef> page_object(SelectionTarget const& target, state::AppState const& state)
{
    std::optional<std::uint32_t> page;
    if (auto const* p = target.get_if<SelectionTarget::Page>()) {
        page = p->page;
    } else if (auto const* box = target.get_if<SelectionTarget::PageBox>()) {
        page = box->page;
    }
    if (!page || !state.document || *page >= state.document->document.pages.size()) {
        return std::nullopt;
    }
    return state.document->document.pages[*page].object;
}

std::optional<raw::ObjRef> object_behind(SelectionTarget const& target, state::AppState const& state)
{
    if (auto const* object = target.get_if<SelectionTarget::Object>()) {
        return object->ref;
    }
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        return element->ref;
    }
    if (auto const* resource = target.get_if<SelectionTarget::Resource>()) {
        return resource->owner;
    }
    return page_object(target, state);
}

bool isolating_here(state::ViewState const& view, std::uint8_t mode)
{
    return view.isolation && view.isolation->mode == mode && view.isolation->page == view.page;
}

state::NavigatorTab tree_of(SelectionTarget const& target)
{
    if (target.is<SelectionTarget::StructElem>()) {
        return state::NavigatorTab::Tags;
    }
    if (target.is<SelectionTarget::Artifact>()) {
        return state::NavigatorTab::Artifacts;
    }
    if (target.is<SelectionTarget::MarkedContent>() || target.is<SelectionTarget::Operator>()
        || target.is<SelectionTarget::Glyph>()) {
        return state::NavigatorTab::Content;
    }
    if (target.is<SelectionTarget::Page>() || target.is<SelectionTarget::PageBox>()) {
        return state::NavigatorTab::Pages;
    }
    if (target.is<SelectionTarget::Revision>()) {
        return state::NavigatorTab::Revisions;
    }
    return state::NavigatorTab::Objects;
}

} // namespace

ActionInfo const& info(ObjectAction action)
{
    return actions.at(static_cast<std::size_t>(action));
}

bool applies(ObjectAction action, SelectionTarget const& target, state::AppState const& state)
{
    bool const open = state.document.has_value();
    switch (action) {
    case ObjectAction::Isolate:
    case ObjectAction::Hide:
        return content_target(target);
    case ObjectAction::ShowInTree:
        return !(target.is<SelectionTarget::Document>() || target.is<SelectionTarget::Group>()
            || target.is<SelectionTarget::Diagnostic>() || target.is<SelectionTarget::Finding>());
    case ObjectAction::Object:
    case ObjectAction::RawBytes:
        if (!open) {
            return false;
        }
        if (target.is<SelectionTarget::Object>() || target.is<SelectionTarget::StructElem>()
            || target.is<SelectionTarget::Resource>()) {
            return true;
        }
        return page_object(target, state).has_value();
    case ObjectAction::StreamBytes: {
        auto const* object = target.get_if<SelectionTarget::Object>();
        auto const& facts = state.object_view.facts;
        if (object == nullptr || !open || !facts || !(facts->target == target)) {
            return false;
        }
        auto const& objects = state.document->document.objects.objects;
        auto const found = objects.find(object->ref);
        return found != objects.end() && found->second.object.as_stream() != nullptr;
    }
    case ObjectAction::CopyId:
        return true;
    case ObjectAction::CopyJson: {
        if (!open || target.is<SelectionTarget::Group>()) {
            return false;
        }
        std::size_t const pages = state.document->document.pages.size();
        if (auto const* page = target.get_if<SelectionTarget::Page>()) {
            return page->page < pages;
        }
        if (auto const* box = target.get_if<SelectionTarget::PageBox>()) {
            return box->page < pages;
        }
        if (auto const* diagnostic = target.get_if<SelectionTarget::Diagnostic>()) {
            return diagnostic->index < state.document->document.diagnostics.size();
        }
        return true;
    }
    }
    return false;
}

std::vector<ObjectAction> applicable(
    std::vector<ObjectAction> const& from, SelectionTarget const& target, state::AppState const& state)
{
    std::vector<ObjectAction> kept;
    for (ObjectAction const action : from) {
        if (applies(action, target, state)) {
            kept.push_back(action);
        }
    }
    return kept;
}

std::vector<ObjectAction> object_menu_actions(SelectionTarget const& target, state::AppState const& state)
{
    std::vector<ObjectAction> all;
    for (std::size_t index = 0; index < action_count; ++index) {
        all.push_back(static_cast<ObjectAction>(index));
    }
    return applicable(all, target, state);
}

std::optional<ObjectAction> show(std::vector<ObjectAction> const& list, state::AppState const& state)
{
    std::optional<ObjectAction> chosen;
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 2.0F);
    components::Row const row(26.0F);
    bool first = true;
    for (ObjectAction const action : list) {
        bool on = false;
        bool enabled = true;
        if (action == ObjectAction::Isolate || action == ObjectAction::Hide) {
            std::uint8_t const mode = action == ObjectAction::Isolate ? state::isolate_mode : state::hide_mode;
            on = isolating_here(state.view, mode);
            auto const& target = state.view.isolation_target;
            enabled = on || (target && !target->mcids.empty());
        }
        ActionInfo const& described = info(action);
        components::IconButton button;
        button.label = std::string(described.label);
        button.icon = described.icon;
        button.compact = true;
        button.icon_only = action != ObjectAction::Isolate;
        button.selected = on;
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
        ImGui::BeginDisabled(!enabled);
        components::Response const response = components::icon_button(button);
        ImGui::EndDisabled();
        components::help_tooltip(response, button.label, std::string(described.description),
            described.shortcut.empty() ? std::nullopt : std::optional<std::string>(described.shortcut));
        if (response.clicked && enabled) {
            chosen = action;
        }
    }
    ImGui::PopStyleVar();
    return chosen;
}

void run_object_action(state::AppState& state, ObjectAction action, SelectionTarget const& target)
{
    switch (action) {
    case ObjectAction::Isolate:
    case ObjectAction::Hide: {
        std::uint8_t const mode = action == ObjectAction::Isolate ? state::isolate_mode : state::hide_mode;
        if (isolating_here(state.view, mode)) {
            state.view.isolation.reset();
            return;
        }
        if (!state.selection || !(*state.selection == target)) {
            state::select(state, target);
        }
        state::toggle_isolation(state, mode);
        return;
    }
    case ObjectAction::ShowInTree:
        state::set_navigator_tab(state, tree_of(target));
        state::select(state, target);
        return;
    case ObjectAction::Object:
    case ObjectAction::RawBytes:
        if (std::optional<raw::ObjRef> const ref = object_behind(target, state)) {
            state::set_navigator_tab(state, state::NavigatorTab::Objects);
            state.object_view.raw_bytes = action == ObjectAction::RawBytes;
            state::select(state, SelectionTarget::Object {*ref});
        }
        return;
    case ObjectAction::StreamBytes:
        state::set_navigator_tab(state, state::NavigatorTab::Objects);
        state.object_view.raw_bytes = true;
        return;
    case ObjectAction::CopyId:
        ImGui::SetClipboardText(core::target_key(target).c_str());
        platform::probe::record_value("clipboard", core::target_key(target));
        return;
    case ObjectAction::CopyJson:
        if (state.document) {
            if (std::optional<core::NodeProps> const props = core::inspector_rows(state.document->document, target)) {
                std::string text;
                core::json::StringSink sink(text);
                core::json::Writer writer(sink, core::json::Layout::Pretty);
                core::write_node_props(writer, *props);
                ImGui::SetClipboardText(text.c_str());
            }
        }
        return;
    }
}

void show_floating(state::AppState& state, ImRect const& box, ImRect const& canvas)
{
    if (!state.selection) {
        return;
    }
    std::vector<ObjectAction> const list
        = applicable({ObjectAction::Isolate, ObjectAction::Hide, ObjectAction::ShowInTree, ObjectAction::Object,
                         ObjectAction::CopyId},
            *state.selection, state);
    if (list.empty()) {
        return;
    }
    float bottom_limit = canvas.Max.y;
    if (auto const* stepper = platform::ui_memory().find<std::optional<ImRect>>(ImHashStr("canvas-stepper-rect"));
        stepper != nullptr && stepper->has_value()) {
        bottom_limit = (*stepper)->Min.y - 8.0F;
    }
    ImGuiID const height_key = ImHashStr("canvas-action-bar-height");
    float const* height = platform::ui_memory().find<float>(height_key);
    float top = box.Max.y + 8.0F;
    if (height != nullptr && top + *height > bottom_limit) {
        top = bottom_limit - *height;
    }
    ImGui::SetNextWindowPos({box.GetCenter().x, top}, ImGuiCond_Always, {0.5F, 0.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4.0F, 4.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0F, 1.0F});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(theme::scaled(theme::palette::raised, 0.97F)));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(theme::white_alpha(23)));
    ImGui::Begin("##canvas-action-bar", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    components::draw_window_shadow({0.0F, 4.0F}, 12.0F, theme::black_alpha(89));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    components::open_group(window->GetID("canvas-action-bar"), a11y::Role::Toolbar, "Actions", window->Rect());
    std::optional<ObjectAction> const chosen = show(list, state);
    a11y::close_group();
    ImRect const drawn = window->Rect();
    // The window fits the content of the frame before: a change shows
    // right on the next frame, which is asked for.
    if (height == nullptr || *height != drawn.GetHeight()) {
        platform::request_repaint();
    }
    platform::ui_memory().store(height_key, drawn.GetHeight());
    platform::probe::record_rect("canvas-action-bar", drawn.Min.x, drawn.Min.y, drawn.Max.x, drawn.Max.y);
    std::string names;
    for (ObjectAction const action : list) {
        names += names.empty() ? "" : ",";
        names += std::string(info(action).label);
    }
    platform::probe::record_value("action_bar", names);
    ImGui::End();
    if (chosen) {
        SelectionTarget const target = *state.selection;
        run_object_action(state, *chosen, target);
    }
}

} // namespace quorven::app::center::canvas::action_bar
