/*
 * Builds a window's starting state and carries out its main changes: moving to a page, selecting a
 * target and switching the navigator tab. A selection passes through go_to_page when the target's
 * page is already known, so it drops the same page-bound state as a direct page change, and then
 * enters the history. A tab switch first undoes what the old tab turned on, then sets up the
 * drawer and overlays, using ownership flags that keep_tab_overlays maintains between switches.
 * The document is optional in this state, so it is tested before it is read.
 */
#include "state/app_state.h"

#include "platform/launcher.h"

#include <quorven/core/view.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace quorven::app::state {

OpenDocument::OpenDocument(core::Document loaded, std::filesystem::path file, core::DocumentSummary facts,
    std::optional<states::encrypted::EncryptionFacts> encryption_facts, std::chrono::nanoseconds loading,
    bool tags_shown)
    : m_shared(std::make_shared<core::Document>(std::move(loaded)))
    , document(*m_shared)
    , path(std::move(file))
    , summary(std::move(facts))
    , encryption(std::move(encryption_facts))
    , load_time(loading)
    , tagged(tags_shown)
{
}

OpenDocument& OpenDocument::operator=(OpenDocument&& other) noexcept
{
    // A reference cannot be pointed elsewhere, so the open document is made
    // again in place from `other`, which moves its handle over.
    if (this != &other) {
        std::destroy_at(this);
        // The move constructor is noexcept, so no exception can leave this object destroyed but
        // not rebuilt.
        std::construct_at(this, std::move(other));
    }
    return *this;
}

DocumentState::DocumentState(OpenDocument&& open)
    : OpenDocument(std::move(open))
{
}

// Only the clock, the window launcher and the veraPDF backend are filled in; pick_pdf, queues and
// platform are still empty on return.
AppState AppState::defaults()
{
    AppState state;
    state.now = now_unix_seconds;
    state.launch_window = [](std::optional<std::string> const& path) { return platform::launch_window(path); };
    state.verapdf = std::make_shared<verapdf::LocalVerapdf>();
    return state;
}

std::uint64_t now_unix_seconds()
{
    auto const since = std::chrono::system_clock::now().time_since_epoch();
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A negative count would wrap in the unsigned cast: -1 would become 18446744073709551615.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool go_to_page(AppState& state, std::uint32_t page)
{
    if (!state.document) {
        return false;
    }
    // Pages count from 0, so a document of 3 pages accepts 0 to 2.
    bool const valid = page < state.document->document.pages.size();
    DocumentView& view = state.document->view;
    // Asking for the page already shown keeps its hit stack, isolation and stepper, and still
    // returns true.
    if (valid && page != view.page) {
        view.page = page;
        state.document->pick_list.reset();
        view.pointer_position.reset();
        view.isolation.reset();
        view.stepper.playing = false;
        // A page still being captured keeps the position; the stepper
        // keeps it within the page's operators when it reads them.
        auto const captured = state.document->document.captured.ready(page);
        bool const has_ops = captured && !captured->ops.empty();
        if (captured || !capture_pending(state, page)) {
            // With a capture in memory the position is capped at the last operator: 40 becomes 25
            // when the last exec_index is 25. It becomes 0 when the capture has no operators, or
            // when there is neither a capture nor one pending.
            view.stepper.position = has_ops ? std::min(view.stepper.position, captured->ops.back().exec_index) : 0;
        }
    }
    // Also runs for a rejected page, which puts the current page's number back in the text.
    // Widening before the addition keeps the largest 32-bit page from wrapping to 0.
    view.go_to_page_text = std::to_string(std::uint64_t {view.page} + 1);
    return valid;
}

core::CapturedPageRef ready_capture(AppState const& state, std::uint32_t page)
{
    return state.document ? state.document->document.captured.ready(page) : core::CapturedPageRef {};
}

bool capture_pending(AppState const& state, std::uint32_t page)
{
    return state.document && state.document->document.captured.pending(page);
}

std::optional<std::uint32_t> captured_page_of(core::SelectionTarget const& target)
{
    using T = core::SelectionTarget;
    if (auto const* op = target.get_if<T::Operator>()) {
        return op->page;
    }
    if (auto const* glyph = target.get_if<T::Glyph>()) {
        return glyph->page;
    }
    if (auto const* marked = target.get_if<T::MarkedContent>()) {
        return marked->page;
    }
    if (auto const* artifact = target.get_if<T::Artifact>()) {
        return artifact->page;
    }
    if (auto const* page = target.get_if<T::Page>()) {
        return page->page;
    }
    return std::nullopt;
}

void push_history(History& history, SelectionTarget const& target)
{
    if (!target.is<SelectionTarget::Object>()) {
        return;
    }
    // Selecting the current entry again must not cut off the entries after it.
    if (history.cursor < history.entries.size() && history.entries[history.cursor] == target) {
        return;
    }
    if (!history.entries.empty()) {
        // A new entry replaces whatever followed the cursor: with A, B, C and the cursor on B,
        // adding D leaves A, B, D and the cursor on D. The cursor must index an existing entry
        // whenever the list is not empty.
        history.entries.erase(
            history.entries.begin() + static_cast<std::ptrdiff_t>(history.cursor + 1), history.entries.end());
    }
    history.entries.push_back(target);
    history.cursor = history.entries.size() - 1;
}

void select(AppState& state, SelectionTarget const& target)
{
    if (state.document) {
        // Found without waiting for a page's capture.
        if (auto const page = ready_target_page(state.document->document, target)) {
            // Read before go_to_page overwrites it; a target on the page already shown then
            // requests no scroll to the page top.
            std::uint32_t const before = state.document->view.page;
            if (go_to_page(state, *page) && state.document->view.page != before) {
                state.document->view.pending_scroll = *page;
            }
        }
        push_history(state.document->history, target);
        state.document->selection = target;
        state.document->compare.reset();
    }
    state.view.reveal = true;
}

DocumentView const& view_of(AppState const& state)
{
    // The member defaults describe a new document, with a scroll to page 0 and the text "1", so
    // both are cleared here. Being static, the value outlives the call that returns a reference to
    // it.
    static DocumentView const none = [] {
        DocumentView view;
        view.pending_scroll.reset();
        view.go_to_page_text.clear();
        return view;
    }();
    return state.document ? state.document->view : none;
}

bool stepper_on(AppState const& state)
{
    return state.document && state.document->view.stepper.on;
}

bool has_xref_trouble(core::Document const& document)
{
    return std::ranges::any_of(document.diagnostics, [](core::Diagnostic const& diagnostic) {
        // The kind is a variant; a diagnostic holding another alternative gives null here and does
        // not count.
        auto const* kind = std::get_if<raw::RawDiagnosticKind>(&diagnostic.kind);
        return diagnostic.severity != core::Severity::Info && kind && core::is_xref_damage(*kind);
    });
}

void sync_drawer(AppState& state, NavigatorTab tab)
{
    bool const xref_trouble = state.document && has_xref_trouble(state.document->document);
    bool const tab_opens
        = tab == NavigatorTab::Content || tab == NavigatorTab::Objects || tab == NavigatorTab::Validation;
    // Assigned outright, so a drawer the user opened closes on a tab such as Tags when no
    // condition holds.
    state.drawer.open = xref_trouble || tab_opens || stepper_on(state);
    state.drawer.seen_run = state.validation.last_run;
    state.drawer.seen_stepper = stepper_on(state);
}

void keep_tab_overlays(AppState& state)
{
    ViewState& view = state.view;
    // The flag can only fall here. If the user turns the X-ray off and a later frame sees it on
    // again, it is no longer the tab's, and leaving the tab keeps it on.
    view.xray_by_tab = view.xray_by_tab && view.xray;
    view.page_boxes_by_tab = view.page_boxes_by_tab && view.page_boxes;
}

void set_navigator_tab(AppState& state, NavigatorTab tab)
{
    bool const changed = state.navigator.tab != tab;
    ViewState& view = state.view;
    if (changed) {
        // What the tab left turned on for itself goes with it.
        if (view.xray_by_tab) {
            view.xray = false;
            // A colouring the user picked while on the tab stays; only the tab's own is replaced.
            // This must precede the setup below, or going from Artifacts to Tags would overwrite
            // the colouring Tags sets.
            if (view.options.colour_by == render::xray::XrayColouring::Artifact) {
                view.options.colour_by = view.colour_by_before_tab;
            }
        }
        if (view.page_boxes_by_tab) {
            view.page_boxes = false;
        }
        view.xray_by_tab = false;
        view.page_boxes_by_tab = false;
        state.navigator.tab = tab;
        state.navigator.search.clear();
        state.navigator.objects_search.clear();
    }
    state.encrypted_notice = false;
    switch (tab) {
    case NavigatorTab::Tags:
        state.drawer.tab = DrawerTab::HitStack;
        break;
    case NavigatorTab::Content:
    case NavigatorTab::Artifacts:
        state.drawer.tab = DrawerTab::Operators;
        break;
    case NavigatorTab::Pages:
        state.drawer.tab = DrawerTab::Diagnostics;
        break;
    case NavigatorTab::Objects:
        state.drawer.tab = DrawerTab::References;
        break;
    case NavigatorTab::Revisions:
        // Revisions has no drawer tab of its own, so the one showing stays.
        break;
    case NavigatorTab::Validation:
        state.drawer.tab = DrawerTab::Validation;
        break;
    }
    if (changed) {
        sync_drawer(state, tab);
    } else {
        state.drawer.seen_run = state.validation.last_run;
        state.drawer.seen_stepper = stepper_on(state);
    }
    state.drawer.diagnostics_page_box_filter = tab == NavigatorTab::Pages;
    switch (tab) {
    case NavigatorTab::Tags:
        // Unlike Artifacts, Tags does not save the colouring it replaces, so leaving Tags does not
        // bring it back.
        state.view.options.colour_by = render::xray::XrayColouring::Artifact;
        break;
    case NavigatorTab::Artifacts:
        // An X-ray that is already on is not claimed by the tab. This also protects the saved
        // colouring when Artifacts is chosen twice: the second call would otherwise save Artifact
        // over, say, Kind.
        if (!view.xray) {
            view.xray = true;
            view.xray_by_tab = true;
            view.colour_by_before_tab = view.options.colour_by;
        }
        view.options.colour_by = render::xray::XrayColouring::Artifact;
        break;
    case NavigatorTab::Pages:
        // Page boxes that were already on are not marked as the tab's, so they remain when Pages
        // is left.
        if (!view.page_boxes) {
            view.page_boxes = true;
            view.page_boxes_by_tab = true;
        }
        break;
    default:
        break;
    }
}

} // namespace quorven::app::state
