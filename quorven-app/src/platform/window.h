#pragma once

// The native runner: one GLFW window with an OpenGL 3 context and Dear
// ImGui on it, and a frame loop that sleeps while nothing happens.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorven::app::platform {

struct WindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// The application object: its `update` draws one frame.
class Application {
public:
    virtual ~Application() = default;
    virtual void update() = 0;
    // The title the window should show now.
    virtual std::string const& title() const = 0;
};

using Creator = std::function<std::unique_ptr<Application>()>;

// Opens the window, calls `creator` once the window and its GL context exist,
// and runs frames until the window is closed. Returns the exit status: 0
// after the window closed, 1 after writing "Error: " and the reason on
// standard error when no window can be opened (no display, no OpenGL 3).
int run_window(WindowOptions const& options, Creator const& creator);

// The paths of the files dropped on the window since the last call, in the
// order they arrived, and forgets them. GUI thread.
std::vector<std::string> take_dropped_files();

// Keeps dropped paths for `take_dropped_files`; the window's drop handler
// calls it. GUI thread.
void note_dropped_files(std::vector<std::string> paths);

} // namespace quorven::app::platform
