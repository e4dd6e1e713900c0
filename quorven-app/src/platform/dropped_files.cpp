#include "platform/window.h"

#include <iterator>
#include <utility>

// The dropped files live apart from the window runner so that the shell and
// its headless tests can take them without a window.

namespace quorven::app::platform {

namespace {

std::vector<std::string>& dropped()
{
    static std::vector<std::string> paths;
    return paths;
}

} // namespace

std::vector<std::string> take_dropped_files()
{
    return std::exchange(dropped(), {});
}

void note_dropped_files(std::vector<std::string> paths)
{
    std::vector<std::string>& kept = dropped();
    kept.insert(kept.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
}

} // namespace quorven::app::platform
