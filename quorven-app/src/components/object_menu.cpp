/*
 * Decides which actions fit a target, draws the popup that offers them and runs the chosen one on
 * the application state or the clipboard. `object_menu` opens the popup on a click or key, asks
 * `action_applies` for the entries while it is open, and hands the choice to `run_object_action`
 * once the popup has ended. An action's enum value is also its index in `action_rows` and its
 * place in the menu, so the enum and the table must keep the same order. All menus share one
 * `menu_cursor`, tagged with the popup it belongs to.
 */
#include "components/object_menu.h"

#include "center/center.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "platform/probe.h"
#include "state/isolation.h"
#include "theme/theme.h"

#include <quorven/core/json.h>
#include <quorven/core/props.h>

#include <algorithm>
#include <array>

namespace quorven::app::components {

namespace {

using core::SelectionTarget;
namespace palette = theme::palette;

constexpr float entry_height = 28.0F;
constexpr float min_menu_width = 180.0F;

// In the order of the actions: the menu's entries and the canvas bar's
// buttons read their label, icon, tooltip and key here.
constexpr std::array<ActionInfo, object_action_count> action_rows {{
    {"Isolate", icons::Icon::Focus, "Paint only the selected node's content", "I"},
    {"Hide", icons::Icon::EyeOff, "Paint everything except the selected node's content", "H"},
    {"Show in tree", icons::Icon::Network, "Select it in the tree that lists it", ""},
    {"Object", icons::Icon::Braces2, "Open the object behind it", ""},
    {"Raw bytes", icons::Icon::FileCode, "Its bytes as they are in the file", ""},
    {"Stream bytes", icons::Icon::FileCode, "Its stream data, marked in the raw bytes", ""},
    {"Copy id", icons::Icon::Copy, "Copy the node's id", ""},
    {"Copy JSON", icons::Icon::Copy, "Copy everything the inspector shows, as JSON", ""},
}};

// The kinds that Isolate and Hide are offered for. Pages, page boxes, objects and resources give
// false.
bool is_content(SelectionTarget const& target)
{
    return target.is<SelectionTarget::StructElem>() || target.is<SelectionTarget::MarkedContent>()
        || target.is<SelectionTarget::Artifact>() || target.is<SelectionTarget::Operator>()
        || target.is<SelectionTarget::Glyph>();
}

// The page index of a page or page-box target.
std::optional<std::uint32_t> page_index(SelectionTarget const& target)
{
    // The index is passed on unchecked, so callers compare it with the number of pages before they
    // use it.
    if (auto const* page = target.get_if<SelectionTarget::Page>()) {
        return page->page;
    }
    if (auto const* box = target.get_if<SelectionTarget::PageBox>()) {
        return box->page;
    }
    return std::nullopt;
}

// The object "Object" and "Raw bytes" open for `target`.
std::optional<raw::ObjRef> object_of(state::AppState const& state, SelectionTarget const& target)
{
    // Without a document nothing can be opened, even for a target that carries its own reference.
    if (!state.document) {
        return std::nullopt;
    }
    if (auto const* object = target.get_if<SelectionTarget::Object>()) {
        return object->ref;
    }
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        return element->ref;
    }
    // A resource leads to the object that owns it.
    if (auto const* resource = target.get_if<SelectionTarget::Resource>()) {
        return resource->owner;
    }
    if (auto const page = page_index(target)) {
        auto const& pages = state.document->document.pages;
        // An index past the end gives no object: with 3 pages, index 2 is the last that does.
        if (*page < pages.size()) {
            return pages[*page].object;
        }
    }
    return std::nullopt;
}

// The stream data of the inspected object, when it is `target`.
std::optional<raw::Span> stream_span(state::AppState const& state, SelectionTarget const& target)
{
    auto const* object = target.get_if<SelectionTarget::Object>();
    if (!object || !state.document) {
        return std::nullopt;
    }
    // The cached facts belong to whichever object was inspected last, or are not there yet.
    // Comparing the references keeps one object's span from being offered for another, so "Stream
    // bytes" appears only once the facts of this very object are in.
    auto const& cached = state.document->object_view.facts;
    if (!cached || !cached->facts || cached->facts->object != object->ref || !cached->facts->stream) {
        return std::nullopt;
    }
    return cached->facts->stream->data_span;
}

} // namespace

bool action_applies(state::AppState const& state, SelectionTarget const& target, ObjectAction action)
{
    bool const document = state.document.has_value();
    switch (action) {
    case ObjectAction::Isolate:
    case ObjectAction::Hide:
        return is_content(target);
    case ObjectAction::ShowInTree:
        // `tab_for` has no tab for these four kinds. The two lists must agree, or the entry would
        // be offered without a tree to show.
        return !(target.is<SelectionTarget::Document>() || target.is<SelectionTarget::Group>()
            || target.is<SelectionTarget::Diagnostic>() || target.is<SelectionTarget::Finding>());
    case ObjectAction::Object:
    case ObjectAction::RawBytes:
        return object_of(state, target).has_value();
    case ObjectAction::StreamBytes:
        return stream_span(state, target).has_value();
    // Applies to every target, even without a document, so a menu has at least one entry.
    // `move_menu_cursor` depends on that when it takes a remainder by the entry count.
    case ObjectAction::CopyId:
        return true;
    case ObjectAction::CopyJson:
        // Page, page-box and diagnostic indices must lie inside the document. Other kinds are
        // offered without looking them up; if `target_json` then finds no facts, the clipboard
        // stays as it was.
        if (!document || target.is<SelectionTarget::Group>()) {
            return false;
        }
        if (auto const page = page_index(target)) {
            return *page < state.document->document.pages.size();
        }
        if (auto const* diagnostic = target.get_if<SelectionTarget::Diagnostic>()) {
            return diagnostic->index < state.document->document.diagnostics.size();
        }
        return true;
    }
    return false;
}

namespace {

// Without a tab, `run_object_action` leaves the navigator on its current tab and only selects the
// target.
std::optional<state::NavigatorTab> tab_for(SelectionTarget const& target)
{
    using state::NavigatorTab;
    if (target.is<SelectionTarget::Trailer>() || target.is<SelectionTarget::Object>()
        || target.is<SelectionTarget::Revision>() || target.is<SelectionTarget::Resource>()) {
        return NavigatorTab::Objects;
    }
    if (target.is<SelectionTarget::Page>() || target.is<SelectionTarget::PageBox>()) {
        return NavigatorTab::Pages;
    }
    if (target.is<SelectionTarget::StructElem>() || target.is<SelectionTarget::MarkedContent>()) {
        return NavigatorTab::Tags;
    }
    if (target.is<SelectionTarget::Artifact>()) {
        return NavigatorTab::Artifacts;
    }
    if (target.is<SelectionTarget::Operator>() || target.is<SelectionTarget::Glyph>()) {
        return NavigatorTab::Content;
    }
    return std::nullopt;
}

// Moves the selection from `target` to the object behind it and brings the Objects tab forward.
// False means there was no object and nothing has changed, which "Raw bytes" checks before it
// opens anything.
bool open_object(state::AppState& state, SelectionTarget const& target)
{
    auto const object = object_of(state, target);
    if (!object) {
        return false;
    }
    state::select(state, SelectionTarget {SelectionTarget::Object {*object}});
    state::set_navigator_tab(state, state::NavigatorTab::Objects);
    return true;
}

} // namespace

ActionInfo const& action_info(ObjectAction action)
{
    // `at` throws on a value outside the enum instead of reading past the table.
    return action_rows.at(static_cast<std::size_t>(action));
}

std::vector<ObjectAction> object_menu_actions(state::AppState const& state, SelectionTarget const& target)
{
    std::vector<ObjectAction> actions;
    // Counts through the enum values from 0, so they must stay contiguous, and a new action shows
    // up only when `object_action_count` grows with it.
    for (std::size_t i = 0; i < object_action_count; ++i) {
        auto const action = static_cast<ObjectAction>(i);
        if (action_applies(state, target, action)) {
            actions.push_back(action);
        }
    }
    return actions;
}

std::optional<std::string> target_json(state::AppState const& state, SelectionTarget const& target)
{
    if (!state.document) {
        return std::nullopt;
    }
    auto const props = core::inspector_rows(state.document->document, target);
    if (!props) {
        return std::nullopt;
    }
    std::string text;
    core::json::StringSink sink(text);
    core::json::Writer writer(sink, core::json::Layout::Pretty);
    core::write_node_props(writer, *props);
    // Strips any run of line breaks at the end, not just one, and stops at the first other
    // character.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Isolate and Hide read the document directly and need one to be open. The other actions look up
// what they need again and do nothing when it is gone, so a choice made on an outdated menu has no
// effect.
void run_object_action(state::AppState& state, SelectionTarget const& target, ObjectAction action)
{
    switch (action) {
    case ObjectAction::Isolate:
    case ObjectAction::Hide: {
        state::IsolationMode const mode = action == ObjectAction::Isolate ? state::isolate_mode : state::hide_mode;
        // `toggle_isolation` takes no target, so the target has to be the selection before it
        // runs. A target that is already selected is not selected again.
        if (!state.document->selection || *state.document->selection != target) {
            state::select(state, target);
        }
        auto const& isolation = state.document->view.isolation;
        // Choosing the mode that is already on for the page in view switches isolation off.
        // Choosing Hide while Isolate is on, or either one while the isolation belongs to another
        // page, goes through `toggle_isolation` instead.
        if (isolation && isolation->mode == mode && isolation->page == state.document->view.page) {
            state.document->view.isolation.reset();
        } else {
            state::toggle_isolation(state, mode);
        }
        break;
    }
    case ObjectAction::ShowInTree:
        // A target without a tab is still selected below.
        if (auto const tab = tab_for(target)) {
            state::set_navigator_tab(state, *tab);
        }
        state::select(state, target);
        break;
    case ObjectAction::Object:
        open_object(state, target);
        break;
    case ObjectAction::RawBytes:
        // `open_raw_bytes` is not told which object is meant, so the object must be selected
        // first. No span is passed, as there is no part to mark.
        if (open_object(state, target)) {
            center::open_raw_bytes(state, std::nullopt);
        }
        break;
    case ObjectAction::StreamBytes:
        // Needs no selection step: a span exists only for the object whose facts the view already
        // holds.
        if (auto const span = stream_span(state, target)) {
            center::open_raw_bytes(state, *span);
        }
        break;
    case ObjectAction::CopyId:
        ImGui::SetClipboardText(core::target_key(target).c_str());
        platform::probe::record_value("clipboard.copied", core::target_key(target));
        break;
    case ObjectAction::CopyJson:
        if (auto const text = target_json(state, target)) {
            ImGui::SetClipboardText(text->c_str());
            platform::probe::record_value("clipboard.copied", *text);
        }
        break;
    }
}

namespace {

// The entry that the arrow keys move through in the open menu; -1 until a
// key moves it, or at the first entry when the keyboard opened the menu.
// Menus open on the frame thread only, one at a time.
struct MenuCursor {
    // The popup that `entry` counts in. `object_menu` starts again at -1 when it finds another
    // popup's id here.
    ImGuiID popup = 0;
    int entry = -1;
};
MenuCursor menu_cursor;

// Up and Down move the cursor, wrapping; Home and End go to the ends. The
// menu owns these keys while it is open, so that nothing below it moves too.
void move_menu_cursor(ImGuiID owner, int count)
{
    constexpr std::array<ImGuiKey, 8> keys {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_Home, ImGuiKey_End,
        ImGuiKey_Enter, ImGuiKey_KeypadEnter, ImGuiKey_Space, ImGuiKey_Tab};
    for (ImGuiKey const key : keys) {
        // The lock hides these keys for the rest of the frame from code that does not name the
        // owner. The reads below therefore pass `owner`; without it they would see no press
        // either.
        ImGui::SetKeyOwner(key, owner, ImGuiInputFlags_LockThisFrame);
    }
    auto const pressed = [owner](ImGuiKey key) { return ImGui::IsKeyPressed(key, ImGuiInputFlags_Repeat, owner); };
    int& entry = menu_cursor.entry;
    // Tab acts as Down and Shift+Tab as Up. With 5 entries, Down goes from -1 to 0 and from 4 back
    // to 0.
    if (pressed(ImGuiKey_DownArrow) || (pressed(ImGuiKey_Tab) && !ImGui::GetIO().KeyShift)) {
        entry = entry < 0 ? 0 : (entry + 1) % count;
    } else if (pressed(ImGuiKey_UpArrow) || (pressed(ImGuiKey_Tab) && ImGui::GetIO().KeyShift)) {
        // Both -1 and 0 go to the last entry, so the first Up in a menu opened by mouse starts at
        // the bottom.
        entry = entry <= 0 ? count - 1 : entry - 1;
    } else if (pressed(ImGuiKey_Home)) {
        entry = 0;
    } else if (pressed(ImGuiKey_End)) {
        entry = count - 1;
    }
}

// Only an entry reached by key can be chosen by key: at -1, Return does nothing. The presses are
// read without the repeat flag, so a held key chooses once.
bool menu_cursor_chosen(ImGuiID owner)
{
    return menu_cursor.entry >= 0
        && (ImGui::IsKeyPressed(ImGuiKey_Enter, ImGuiInputFlags_None, owner)
            || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, ImGuiInputFlags_None, owner)
            || ImGui::IsKeyPressed(ImGuiKey_Space, ImGuiInputFlags_None, owner));
}

} // namespace

bool menu_key_pressed()
{
    // A held key opens the menu once: its repeats would open it again as
    // soon as a choice closed it.
    return ImGui::IsKeyPressed(ImGuiKey_Menu, false)
        || (ImGui::GetIO().KeyShift && ImGui::IsKeyPressed(ImGuiKey_F10, false));
}

void object_menu(Response const& response, state::AppState& state, SelectionTarget const& target)
{
    // The widget's id is part of the name, so each widget has its own popup even when several show
    // the same target.
    std::string const popup = "object-menu##" + std::to_string(response.id);
    bool const menu_key = menu_key_pressed();
    bool const keyboard = response.has_focus && menu_key;
    // Taken here, before `BeginPopup`, because the same name hashes to another id inside the
    // popup's window. This is the id `OpenPopup` uses.
    ImGuiID const popup_id = ImGui::GetID(popup.c_str());
    if (response.secondary_clicked || keyboard) {
        if (object_menu_actions(state, target).empty()) {
            return;
        }
        ImGui::OpenPopup(popup.c_str());
        // Opened from the keyboard, the menu stands on its first entry, so
        // that Return chooses it at once.
        menu_cursor = {popup_id, menu_key ? 0 : -1};
    }
    // While the menu is closed, which is nearly every frame, the work ends here before any text is
    // measured.
    if (!ImGui::IsPopupOpen(popup.c_str())) {
        return;
    }
    std::vector<ObjectAction> const actions = object_menu_actions(state, target);
    theme::FontRef const label_font = theme::font(theme::Face::InterRegular, 12.0F);
    float width = min_menu_width;
    for (ObjectAction const action : actions) {
        ActionInfo const& described = action_info(action);
        // The label starts 30 points in, which leaves 16 of the 46 to its right. A 120-point label
        // needs 166, below the minimum of 180; with a 20-point shortcut chip it needs 194, and the
        // whole menu becomes that wide.
        float entry = text_size(label_font, std::string(described.label)).x + 46.0F;
        if (!described.shortcut.empty()) {
            entry += 8.0F + chip_size(std::string(described.shortcut)).x;
        }
        width = std::max(width, entry);
    }
    std::optional<ObjectAction> chosen;
    // Without spacing each entry starts exactly `entry_height` below the one before, as the
    // group's rectangle assumes: 5 entries make 140 points. Pushed before `BeginPopup` and popped
    // after it whether or not the popup showed, so that the style stack stays balanced.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0F, 0.0F});
    if (ImGui::BeginPopup(popup.c_str())) {
        ImGuiID const menu_id = ImGui::GetID("object-menu");
        ImVec2 const origin = ImGui::GetCursorScreenPos();
        // Paired with `close_group` after the loop; the entries report themselves between the two.
        open_group(menu_id, platform::a11y::Role::Menu, "Object menu",
            {origin, origin + ImVec2(width, entry_height * static_cast<float>(actions.size()))});
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        // Drops a position left by another menu, whose index would point at an unrelated entry
        // here.
        if (menu_cursor.popup != popup_id) {
            menu_cursor = {popup_id, -1};
        }
        // Handled before the entries are drawn, so that the outline and the choice follow the key
        // in the same frame.
        move_menu_cursor(menu_id, static_cast<int>(actions.size()));
        bool const keyed = menu_cursor_chosen(menu_id);
        int index = 0;
        for (ObjectAction const action : actions) {
            ActionInfo const& described = action_info(action);
            std::string const label(described.label);
            ImVec2 const at = ImGui::GetCursorScreenPos();
            ImRect const rect {at, at + ImVec2(width, entry_height)};
            bool const clicked = ImGui::InvisibleButton(label.c_str(), rect.GetSize());
            // These three calls describe the last item submitted, so they must come before
            // anything else adds one.
            ImGuiID const id = ImGui::GetItemID();
            bool const hovered = ImGui::IsItemHovered();
            bool const held = ImGui::IsItemActive();
            if (held) {
                fill_rect(draw_list, rect, theme::white_alpha(20), 4.0F);
            } else if (hovered) {
                fill_rect(draw_list, rect, theme::white_alpha(10), 4.0F);
            }
            // The arrow keys move `menu_cursor`, not the widget focus. Counting both as focus lets
            // the outline and the accessibility node follow the arrows.
            bool const focused = has_keyboard_focus(id) || menu_cursor.entry == index;
            if (focused) {
                stroke_rect_inside(draw_list, rect, palette::accent, 4.0F);
            }
            // Icon, label and chip share this centre line. An entry from y 100 to 128 has it at
            // 114, which puts the 14-point icon between 107 and 121.
            float const cy = rect.GetCenter().y;
            icons::paint_icon(draw_list, described.icon, rect.Min.x + 7.0F, cy - 7.0F, rect.Min.x + 21.0F, cy + 7.0F,
                14.0F, palette::text);
            ImVec2 const label_size = text_size(label_font, label);
            draw_text(
                draw_list, label_font, {rect.Min.x + 30.0F, cy - label_size.y / 2.0F}, palette::strong_text, label);
            // The chip follows the label at the same 8-point gap that the width above allowed for.
            if (!described.shortcut.empty()) {
                static_cast<void>(
                    chip_at(rect.Min.x + 30.0F + label_size.x + 8.0F, cy, std::string(described.shortcut), true));
            }
            if (hovered) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
            platform::a11y::Node node = node_over(id, platform::a11y::Role::MenuItem, label, rect);
            node.focused = focused;
            platform::a11y::report(std::move(node));
            platform::probe::record_rect("object-menu:" + label, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
            // Click, accessibility action and key all end here. The loop goes on so that the
            // remaining entries are still drawn and reported; should two entries be chosen in one
            // frame, the later one wins.
            if (clicked || take_accessibility_actions(id, true) || (keyed && menu_cursor.entry == index)) {
                chosen = action;
                ImGui::CloseCurrentPopup();
            }
            ++index;
        }
        platform::a11y::close_group();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    // Runs only after the popup and the style are closed, so the selection, tab or isolation
    // cannot change while entries are still being drawn from the old state.
    if (chosen) {
        run_object_action(state, target, *chosen);
    }
}

} // namespace quorven::app::components
