/*
 * Gathers facts about the drawn frames as JSON, writes them to the folder named by
 * QUORVEN_TEST_DIR and reads a test's requests from there. Without that folder the recorders, the
 * dump and the readers do nothing, while keep_figure and the reset flag work regardless.
 * begin_frame empties the rectangles but values stay until overwritten, so a dump holds the
 * rectangles since the last begin_frame and the latest of each value. The state is in plain
 * globals without a lock, so these calls belong on one thread.
 */
#include "platform/probe.h"

#include "platform/a11y.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace quorven::app::platform::probe {

namespace {

nlohmann::json rects = nlohmann::json::object();
nlohmann::json values = nlohmann::json::object();
nlohmann::json input = nlohmann::json::object();
bool frame_figures_reset = false;

// The running figures of `keep_figure` by name, with the key each started
// under.
struct Figure {
    std::string key;
    double value = 0.0;
};
std::map<std::string, Figure, std::less<>> figures;

nlohmann::json counts_json(InputCounts const& counts)
{
    return {{"keys", counts.keys}, {"chars", counts.chars}, {"buttons", counts.buttons}, {"scrolls", counts.scrolls},
        {"moves", counts.moves}, {"x", counts.x}, {"y", counts.y}, {"focus_changes", counts.focus_changes},
        {"focused", counts.focused}};
}

} // namespace

std::optional<std::filesystem::path> const& test_dir()
{
    // Worked out once, on the first call, so a later change of the environment goes unseen. An
    // empty variable counts as unset.
    static std::optional<std::filesystem::path> const dir = []() -> std::optional<std::filesystem::path> {
        char const* value = std::getenv("QUORVEN_TEST_DIR");
        if (value == nullptr || *value == '\0') {
            return std::nullopt;
        }
        return std::filesystem::path {value};
    }();
    return dir;
}

std::optional<std::string> test_setting(char const* name)
{
    // A setting counts only when the test folder is set too, so a stray variable alone changes
    // nothing. Unlike the folder, it is read afresh on each call.
    if (!test_dir()) {
        return std::nullopt;
    }
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string {value};
}

void record_rect(std::string const& name, float x0, float y0, float x1, float y1)
{
    if (test_dir()) {
        rects[name] = {x0, y0, x1, y1};
    }
}

void record_value(std::string const& name, std::string const& value)
{
    if (test_dir()) {
        values[name] = value;
    }
}

void record_value(std::string const& name, double value)
{
    if (test_dir()) {
        values[name] = value;
    }
}

void record_value(std::string const& name, bool value)
{
    if (test_dir()) {
        values[name] = value;
    }
}

double keep_figure(std::string const& name, std::string_view key, double value, Keep keep)
{
    // With Keep::Sum, values 2 and 3 under key "a" return 2 and then 5; value 4 under key "b"
    // starts again at 4. A name holds one figure at a time, so going back to "a" starts over as
    // well.
    auto const found = figures.find(name);
    if (found == figures.end()) {
        figures.emplace(name, Figure {std::string {key}, value});
        return value;
    }
    Figure& figure = found->second;
    if (figure.key != key) {
        figure = {std::string {key}, value};
        return value;
    }
    switch (keep) {
    case Keep::First:
        break;
    case Keep::Largest:
        figure.value = std::max(figure.value, value);
        break;
    case Keep::Sum:
        figure.value += value;
        break;
    }
    return figure.value;
}

void record_first_page_drawn()
{
    // The stored value is its own mark that the first page was seen. It works because `values` is
    // never emptied, so later calls leave the first time in place.
    if (!test_dir() || values.contains("first_page.clock_ms")) {
        return;
    }
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds of the monotonic clock, which a test process on the same machine can compare
    // with its own reading: 12 s and 500000000 ns give 12500.0.
    values["first_page.clock_ms"] = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

void record_input(InputCounts const& received, InputCounts const& handled, std::uint64_t handled_frame)
{
    if (test_dir()) {
        input = {{"received", counts_json(received)}, {"handled", counts_json(handled)}, {"frame", handled_frame}};
    }
}

void begin_frame()
{
    // A widget that is not drawn in the new frame must not leave its old rectangle in the dump.
    rects = nlohmann::json::object();
}

void write_dump(std::string const& title, std::uint64_t frame, int width, int height, bool idle)
{
    auto const& dir = test_dir();
    if (!dir) {
        return;
    }
    nlohmann::json nodes = nlohmann::json::array();
    for (a11y::Node const& node : a11y::frame_nodes()) {
        // The role is written as its number, so reordering that enum changes what a reader of the
        // dump sees.
        nodes.push_back({{"id", node.id}, {"parent", node.parent}, {"role", static_cast<int>(node.role)},
            {"name", node.name}, {"rect", {node.x0, node.y0, node.x1, node.y1}}, {"disabled", node.disabled},
            {"selected", node.selected}, {"toggled", node.toggled}, {"value", node.value}, {"numeric", node.numeric},
            {"level", node.level}, {"focused", node.focused}, {"expandable", node.expandable},
            {"expanded", node.expanded}, {"toggle", node.toggle}, {"description", node.description}});
    }
    // The process id tells apart the dumps of two programs that share the
    // test folder (a second window opened from the first).
    nlohmann::json dump = {{"title", title}, {"pid", getpid()}, {"frame", frame}, {"idle", idle}, {"width", width},
        {"height", height}, {"input", input}, {"widgets", rects}, {"values", values}, {"a11y", nodes}};
    // The program's own dump, "dump-PID.json", is also "dump.json", the
    // dump of whichever program wrote last. Both are replaced whole, through
    // temporary names of this process.
    std::string const own = "dump-" + std::to_string(getpid()) + ".json";
    std::filesystem::path const target = *dir / own;
    std::filesystem::path const temporary = *dir / (own + ".tmp");
    {
        std::ofstream out {temporary, std::ios::trunc};
        out << dump.dump(1) << '\n';
        // A write known to have failed leaves the earlier dump in place. Otherwise the end of this
        // block closes the stream, which has to happen before the rename so that buffered text is
        // in the file.
        if (!out) {
            return;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, target, failed);
    if (failed) {
        return;
    }
    std::filesystem::path const shared = *dir / (own + ".shared");
    // A hard link cannot be made over an existing name, so a leftover from an interrupted run is
    // removed first. The link then shares the file just written, with no second copy of the data.
    std::filesystem::remove(shared, failed);
    std::filesystem::create_hard_link(target, shared, failed);
    if (!failed) {
        std::filesystem::rename(shared, *dir / "dump.json", failed);
    }
}

void request_frame_figures_reset()
{
    frame_figures_reset = true;
}

bool take_frame_figures_reset()
{
    // Reading and clearing go together, so a request is answered once, and several made before
    // this call count as one.
    return std::exchange(frame_figures_reset, false);
}

std::optional<std::string> take_screenshot_request()
{
    auto const& dir = test_dir();
    if (!dir) {
        return std::nullopt;
    }
    std::filesystem::path const request = *dir / "request";
    std::ifstream in {request};
    if (!in) {
        return std::nullopt;
    }
    // Extraction stops at white space: "screenshot page.png" gives the name "page.png", and a name
    // cannot contain a blank.
    std::string word;
    std::string name;
    in >> word >> name;
    in.close();
    std::error_code ignored;
    // Removed before it is judged, so that a refused request is not read again at the next call.
    std::filesystem::remove(request, ignored);
    // Only a plain file name inside the test folder is accepted.
    if (word != "screenshot" || name.empty() || name.find('/') != std::string::npos || name.front() == '.') {
        return std::nullopt;
    }
    return name;
}

bool inbox_waiting()
{
    auto const& dir = test_dir();
    std::error_code ignored;
    // Only looks and leaves the lines for take_inbox; an error while looking counts as no inbox.
    return dir && std::filesystem::exists(*dir / "inbox", ignored);
}

std::vector<InboxLine> take_inbox()
{
    auto const& dir = test_dir();
    if (!dir) {
        return {};
    }
    // Taken out of the way before it is read: lines that a test leaves
    // meanwhile make a new inbox rather than being removed unread.
    std::filesystem::path const inbox = *dir / "inbox.taken";
    std::error_code failed;
    // With no inbox the rename fails and the result is empty.
    std::filesystem::rename(*dir / "inbox", inbox, failed);
    if (failed) {
        return {};
    }
    std::vector<InboxLine> lines;
    std::ifstream in {inbox};
    for (std::string line; std::getline(in, line);) {
        std::size_t const space = line.find(' ');
        // The split is at the first space, so "type a b" gives "type" and "a b". A line without a
        // space is dropped, and one that ends at its first space gives an empty second part.
        if (space != std::string::npos) {
            lines.push_back({line.substr(0, space), line.substr(space + 1)});
        }
    }
    in.close();
    std::error_code ignored;
    std::filesystem::remove(inbox, ignored);
    return lines;
}

} // namespace quorven::app::platform::probe
