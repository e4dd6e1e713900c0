#pragma once

// Start-up of the desktop program: the window options, the application
// creator and the application object whose `update` draws each frame.

#include "platform/window.h"
#include "state/app_state.h"

#include <optional>
#include <string>

namespace quorven::app::shell {

// The window options: title "quorven", 1440 by 900 points, at least 1100 by
// 700.
platform::WindowOptions window_options();

// Installs the fonts, the theme and the icon rasteriser into the current GUI
// context and makes the reduce-motion decision, then returns the start
// state. Needs a current GUI context; cannot fail.
state::AppState new_app_state();

// Runs the program's window until it is closed; `path` is the start-up file.
// Returns the exit status.
int start_app(std::optional<std::string> path);

// One frame: the queued files and menu commands, the shell, then the
// window title and the menu's recent files and enabled items.
void update(state::AppState& state);

// Draws one frame of the window from the state.
void show_shell(state::AppState& state);

class QuorvenApp final : public platform::Application {
public:
    explicit QuorvenApp(state::AppState state)
        : m_state(std::move(state))
    {
    }
    QuorvenApp(QuorvenApp const&) = delete;
    QuorvenApp& operator=(QuorvenApp const&) = delete;
    // Closing the window stops a running validation's veraPDF.
    ~QuorvenApp() override;
    void update() override;
    // The title last decided by the frame; "quorven" before the first.
    std::string const& title() const override { return m_state.window_title.empty() ? m_title : m_state.window_title; }
    state::AppState& app_state() { return m_state; }

private:
    state::AppState m_state;
    std::string m_title = "quorven";
};

} // namespace quorven::app::shell
