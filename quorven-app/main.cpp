// quorven-app: the windowed inspector. At most one argument, the path of a
// PDF to open at start-up; further arguments are ignored.

#include "shell/app.h"

#include <quorven/core/memory.h>

#include <optional>
#include <string>

int main(int argc, char** argv)
{
    quorven::core::tune_heap();
    std::optional<std::string> path;
    if (argc > 1) {
        path = argv[1];
    }
    return quorven::app::shell::start_app(std::move(path));
}
