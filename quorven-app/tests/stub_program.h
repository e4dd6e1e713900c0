#pragma once

// Stand-ins for the programs the platform services start (another window,
// xdg-open, zenity): shell scripts that record their arguments where the
// test reads them, and a patient wait for what a child does.

#include "app_testkit.h"

#include <quorven/testing/environment.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorven::app::testkit {

// Script text that writes the script's arguments, each followed by a NUL, to
// "{script}.args", atomically so that a test never reads half of them.
inline std::string const record_arguments = ": > \"$0.args.tmp\"\n"
                                            "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$0.args.tmp\"; done\n"
                                            "mv \"$0.args.tmp\" \"$0.args\"\n";

// Waits until `done` holds, for at most ten seconds (children are quick; the
// limit only keeps a broken test from hanging). Returns whether it held.
template<class Predicate>
bool wait_until(Predicate const& done)
{
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds {10};
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds {10});
    }
    return true;
}

// The arguments a stub recorded, once it has recorded them; none after ten
// seconds.
inline std::optional<std::vector<std::string>> recorded_arguments(std::filesystem::path const& script)
{
    std::filesystem::path log = script;
    log += ".args";
    if (!wait_until([&] { return std::filesystem::exists(log); })) {
        return std::nullopt;
    }
    std::ifstream input {log, std::ios::binary};
    std::string const text {std::istreambuf_iterator<char> {input}, {}};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::filesystem::remove(log);
    return arguments;
}

} // namespace quorven::app::testkit
