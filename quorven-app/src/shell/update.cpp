/*
 * Runs one frame of the application: it takes in what arrived from outside, draws the shell, then
 * brings the window title and the platform menus in line with the resulting state. Test input
 * comes first, because some of it goes into the same queues that are drained right after. Title
 * and menus come last so that they reflect what the commands and widgets of this frame changed.
 * QuorvenApp owns the state and wraps this step, and its destructor stops validation.
 */
#include "shell/app.h"

#include "components/tooltip.h"
#include "inspector/target_text.h"
#include "open.h"
#include "platform/probe.h"
#include "platform/recent_documents.h"
#include "platform/repaint.h"
#include "platform/window.h"
#include "shell/commands.h"
#include "validation.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace quorven::app::shell {

namespace {

constexpr std::string_view title_suffix = " — quorven";

// An opening in progress wins over a document already loaded, so the title names the file being
// opened. Without a path the title has no suffix.
std::string window_title(state::AppState const& state, std::chrono::steady_clock::time_point now)
{
    if (opening_screen_shows(state, now)) {
        if (!state.opening->path) {
            return "quorven";
        }
        return open::display_name(state.opening->path) + std::string(title_suffix);
    }
    if (state.document) {
        return state.document->summary.name + std::string(title_suffix);
    }
    return "quorven";
}

// Order and length count as well as content. Paths are compared as paths, not strings, so "a//b"
// and "a/b" are equal and cause no rebuild.
bool same_entries(std::vector<platform::RecentEntry> const& left, std::vector<platform::RecentEntry> const& right)
{
    return std::ranges::equal(left, right, [](platform::RecentEntry const& a, platform::RecentEntry const& b) {
        return std::filesystem::path(a.path) == std::filesystem::path(b.path) && a.name == b.name
            && a.enabled == b.enabled;
    });
}

// Keeps Open Recent and the desktop's recent documents in step with the list:
// the desktop hears of a file when it becomes the newest entry. Returns
// whether the submenu changed.
bool sync_recent_menu(platform::PlatformHandles& handles, recents::RecentFiles const& recents)
{
    std::vector<platform::RecentEntry> entries;
    entries.reserve(recents.entries.size());
    for (recents::Recent const& recent : recents.entries) {
        entries.push_back({recent.path.string(), recent.name, !recent.missing});
    }
    std::vector<platform::RecentEntry> const shown
        = handles.recent_shown.value_or(std::vector<platform::RecentEntry> {});
    // An empty optional means that no list has been shown yet, so the menu is built the first time
    // even when there are no entries.
    if (handles.recent_shown && same_entries(entries, shown)) {
        return false;
    }
    // Going from [a, b] to [c, a, b] announces c. If a later entry is removed or an entry goes
    // missing, the front stays the same and only the menu is rebuilt. A front path that is empty
    // or holds a NUL is not announced.
    if (!entries.empty()
        && (shown.empty() || std::filesystem::path(entries.front().path) != std::filesystem::path(shown.front().path))
        && !entries.front().path.empty() && entries.front().path.find('\0') == std::string::npos) {
        platform::note_recent_document(entries.front().path);
    }
    platform::rebuild_recent_menu(handles, entries);
    return true;
}

// Under test, "select obj:N:G" or "select trailer" selects that object as
// the navigator's Objects list would.
// Under test, the lines a test leaves in the inbox arrive as the desktop's
// hand-overs, menu choices and drops would.
void take_test_inbox(state::AppState& state)
{
    if (!platform::probe::test_dir() || !state.queues) {
        return;
    }
    for (platform::probe::InboxLine& line : platform::probe::take_inbox()) {
        if (line.verb == "open") {
            platform::push_opened_files(*state.queues, {std::move(line.argument)});
        } else if (line.verb == "command") {
            platform::on_menu_event(*state.queues, line.argument);
        } else if (line.verb == "drop") {
            platform::note_dropped_files({std::move(line.argument)});
        } else if (line.verb == "select") {
            // An argument that does not parse, or a missing document, leaves the selection as it
            // is.
            if (auto const target = inspector::parse_target_key(line.argument); target && state.document) {
                state::select(state, *target);
            }
        } else if (line.verb == "reset" && line.argument == "frame-figures") {
            platform::probe::request_frame_figures_reset();
        } else if (line.verb == "compare") {
            if (auto const target = inspector::parse_target_key(line.argument); target && state.document) {
                state.document->compare = *target;
            }
        }
    }
}

} // namespace

void update(state::AppState& state)
{
    take_test_inbox(state);
    if (state.queues) {
        std::vector<std::string> const files = platform::take_opened_files(*state.queues);
        if (!files.empty()) {
            // Files that arrived together are opened in one call, and before the commands, so a
            // command in the same frame acts on the state after that call.
            open::open_paths(state, std::vector<std::filesystem::path>(files.begin(), files.end()));
        }
        for (platform::MenuCommand const& command : platform::take_commands(*state.queues)) {
            run_command(state, command);
        }
    }
    show_shell(state);
    auto const now = std::chrono::steady_clock::now();
    std::string title = window_title(state, now);
    if (title != state.window_title) {
        state.window_title = std::move(title);
    }
    if (state.platform) {
        // The strip drew this frame's menus already: a change shows in the
        // next frame, which is asked for.
        if (sync_recent_menu(*state.platform, state.recents)) {
            platform::request_repaint();
        }
        bool const enabled = document_commands_apply(state, now);
        // The platform is called only on a change, which also keeps the repaint request from
        // repeating itself every frame.
        if (state.platform->document_items_enabled
            != (enabled ? platform::ItemsEnabled::Enabled : platform::ItemsEnabled::Disabled)) {
            platform::set_document_items_enabled(*state.platform, enabled);
            platform::request_repaint();
        }
    }
}

QuorvenApp::~QuorvenApp()
{
    // Done in the destructor's body, while m_state is still alive; members are destroyed only
    // after it. The wait is given a limit of five seconds.
    validation::shut_down(m_state.validation, std::chrono::seconds {5});
}

void QuorvenApp::update()
{
    // Comes before the shell is drawn, so the tooltips of this frame work with the current
    // pointer.
    components::track_pointer_for_tooltips();
    // The qualified name is needed: a plain update would find this member function instead.
    shell::update(m_state);
}

} // namespace quorven::app::shell
