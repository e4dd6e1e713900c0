/*
 * Finds what a test needs to run pdf.js under Node: the pdfjs-dist module folder and an executable
 * `node`. Both lookups read the environment on each call and return nullopt when nothing fits.
 */
#include <quorven/testing/pdfjs.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace quorven::testkit {

std::optional<std::filesystem::path> pdfjs_dir()
{
    // The folder compiled in is the default. A variable that is set but empty leaves it in place.
    std::filesystem::path base = QUORVEN_PDFJS_DIR;
    if (char const* value = std::getenv("QUORVEN_PDFJS_DIR"); value && *value) {
        base = value;
    }
    auto const module = base / "node_modules" / "pdfjs-dist";
    std::error_code error;
    if (!std::filesystem::is_regular_file(module / "legacy" / "build" / "pdf.mjs", error)) {
        return std::nullopt;
    }
    return module;
}

std::optional<std::filesystem::path> node_program()
{
    char const* path = std::getenv("PATH");
    if (!path) {
        return std::nullopt;
    }
    std::string_view rest = path;
    while (!rest.empty()) {
        auto const colon = rest.find(':');
        std::string_view const entry = rest.substr(0, colon);
        // Without a further colon, `rest` becomes empty and this entry is the last: "/a:/b" gives
        // "/a", then "/b".
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Only absolute entries: an empty or relative one would name the
        // current folder.
        if (entry.empty() || entry.front() != '/') {
            continue;
        }
        auto const candidate = std::filesystem::path(entry) / "node";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace quorven::testkit
