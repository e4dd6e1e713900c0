#pragma once

// The test harness inside the program. Only tests set QUORVEN_TEST_DIR; then
// the program writes a small JSON dump of what tests look at ("dump.json":
// title, process id, frame counter, the input received and handled, named
// widget rectangles, selection and values)
// whenever it is idle, and takes a screenshot when a test asks for one by
// writing a file "request" with the word "screenshot" and a name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::platform::probe {

// The folder named by QUORVEN_TEST_DIR, or none outside tests.
std::optional<std::filesystem::path> const& test_dir();

// The environment variable `name`, read only while tests run (the test
// folder is set), so that a test hook can never act in ordinary use; none
// otherwise or when it is unset or empty.
std::optional<std::string> test_setting(char const* name);

// Records a named rectangle of this frame (screen points). No-op outside
// tests.
void record_rect(std::string const& name, float x0, float y0, float x1, float y1);
// Records a named value of this frame.
void record_value(std::string const& name, std::string const& value);
void record_value(std::string const& name, double value);
void record_value(std::string const& name, bool value);

// How `keep_figure` folds the values it is given.
enum class Keep : std::uint8_t {
    // The first value.
    First,
    // The largest value.
    Largest,
    // The sum of the values.
    Sum,
};
// Folds `value` into the running figure `name` and returns the figure: the
// first, the largest or the sum of the values given since `key` last
// changed; a figure seen for the first time, or whose key changed, starts
// from `value`. The probe keeps these figures (longest times, counts of
// frames) so that the code it measures holds no state for tests; a caller
// writes one to the dump with `record_value`. Works outside tests too. GUI
// thread.
double keep_figure(std::string const& name, std::string_view key, double value, Keep keep);

// Records, the first time a page image is drawn in this process, when that
// was on the system's monotonic clock ("first_page.clock_ms"), so that a
// test or a benchmark that started the program can tell how long the page
// took to appear without the delay of the dump's writing.
void record_first_page_drawn();

// The input the window has been given, counted as it arrives from the
// window system, so that tests wait on the program instead of on time: a
// test that sends a key waits until the dump shows it handled before it
// sends the next.
struct InputCounts {
    // Key presses and releases (not the repeats of a held key).
    std::uint64_t keys = 0;
    // Characters typed.
    std::uint64_t chars = 0;
    // Mouse button presses and releases.
    std::uint64_t buttons = 0;
    // Steps of the wheel.
    std::uint64_t scrolls = 0;
    // Pointer moves, and where the last one left the pointer (window
    // coordinates; -1 before the first).
    std::uint64_t moves = 0;
    double x = -1.0;
    double y = -1.0;
    // Changes of the keyboard focus, and whether the window has it.
    std::uint64_t focus_changes = 0;
    bool focused = false;
};
// What has arrived, and what had arrived before the last frame that handled
// all of it (Dear ImGui's input queue empty after it): the dump's "input",
// with the number of that frame.
void record_input(InputCounts const& received, InputCounts const& handled, std::uint64_t handled_frame);

// Forgets the previous frame's rectangles (values persist).
void begin_frame();

// Writes the dump in the test folder, atomically: "dump-PID.json" for this
// process and "dump.json" for whichever process of the folder wrote last.
// `idle`: the window stands still after this frame, no frame due soon.
void write_dump(std::string const& title, std::uint64_t frame, int width, int height, bool idle);

// The screenshot a test asked for, if any: the file name to write
// (without folder). Removes the request.
std::optional<std::string> take_screenshot_request();

// Whether a test left lines for the program in the file "inbox" of the test
// folder: "open PATH" hands a file to the window as the desktop would,
// "command ID" chooses a menu item, "drop PATH" drops a file on the window,
// "select KEY" selects the node of that key text, "compare KEY" makes it the
// second node of a comparison.
bool inbox_waiting();
struct InboxLine {
    std::string verb;
    std::string argument;
};
// The inbox's lines, and removes the file.
std::vector<InboxLine> take_inbox();

// "reset frame-figures" in the inbox: the longest frames so far are
// forgotten, so that a test holds what follows to a budget apart from what
// came before (an opening). The frame loop takes the request once.
void request_frame_figures_reset();
bool take_frame_figures_reset();

} // namespace quorven::app::platform::probe
