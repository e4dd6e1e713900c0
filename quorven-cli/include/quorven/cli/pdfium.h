#pragma once

// The PDFium library that `compare` renders with: where it is searched for,
// loading and binding it once per process, its version text, and drawing
// one page through it at the size the built-in renderer gives the page.
//
// PDFium is not linked: it is found on disk and opened with the dynamic
// loader, so whatever library these rules find is code that runs inside the
// program. Places that come from the environment or the data directory are
// therefore held to absolute paths and to files and folders that no other
// user can write; a library named with --pdfium is the user's explicit
// choice and is loaded as named.

#include <quorven/cli/error.h>
#include <quorven/core/document.h>
#include <quorven/render/options.h>
#include <quorven/verapdf/data_dir.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::cli::pdfium {

// The command that fetches PDFium into the build workspace's place.
inline constexpr std::string_view fetch_command = "bash scripts/setup-pdfium.sh";

// File names of the library: the platform's own first. Both are looked for
// everywhere, so that a folder laid out for either platform is found.
#if defined(__APPLE__)
inline constexpr std::array<std::string_view, 2> library_names {"libpdfium.dylib", "libpdfium.so"};
#else
inline constexpr std::array<std::string_view, 2> library_names {"libpdfium.so", "libpdfium.dylib"};
#endif

struct Candidate {
    enum class Kind : std::uint8_t {
        // The library file itself, or a folder holding it or lib/ with it.
        Given,
        // A folder of version-named sub-folders, each with lib/ and the
        // library in it.
        Default,
    };
    Kind kind = Kind::Given;
    std::filesystem::path path;
    // False for a place the user named with --pdfium: that file is loaded
    // whoever can write it.
    bool checked = true;
    friend bool operator==(Candidate const&, Candidate const&) = default;
};

// What the candidate list is made of, read from the environment by
// `current_search_places`.
struct SearchPlaces {
    // QUORVEN_PDFIUM; nothing when unset or not valid UTF-8.
    std::optional<std::string> pdfium_variable = std::nullopt;
    // The build workspace's PDFium folder, when this build searches one.
    std::optional<std::filesystem::path> workspace = std::nullopt;
    // The variables the data directory is made of.
    verapdf::data_dir::Environment data = {};
};

[[nodiscard]] SearchPlaces current_search_places();

// The candidates in search order. With `explicit_path` (--pdfium) it is the
// only one. Otherwise: QUORVEN_PDFIUM as a given place unless it is empty,
// "required" or relative; the workspace folder; the data directory's
// "pdfium" folder (left out when there is no data directory; see
// quorven/verapdf/data_dir.h).
[[nodiscard]] std::vector<Candidate> candidate_list(
    SearchPlaces const& places, std::optional<std::filesystem::path> const& explicit_path);

struct NotFound {
    std::vector<std::filesystem::path> searched;
    friend bool operator==(NotFound const&, NotFound const&) = default;
};
struct Load {
    std::filesystem::path path;
    std::string message;
    friend bool operator==(Load const&, Load const&) = default;
};
struct AlreadyLoaded {
    std::filesystem::path loaded;
    std::filesystem::path requested;
    friend bool operator==(AlreadyLoaded const&, AlreadyLoaded const&) = default;
};
struct Open {
    std::string message;
    friend bool operator==(Open const&, Open const&) = default;
};
struct Render {
    std::string message;
    friend bool operator==(Render const&, Render const&) = default;
};
struct Geometry {
    render::RenderError error;
    friend bool operator==(Geometry const&, Geometry const&) = default;
};
using PdfiumEngineError = std::variant<NotFound, Load, AlreadyLoaded, Open, Render, Geometry>;

// "no PDFium library found (searched {})" (the paths joined with ", ", or
// "nowhere"), "cannot load the PDFium library {}: {}", "PDFium is already
// loaded from {} and cannot be rebound to {}", "PDFium cannot open the
// document: {}", "PDFium cannot render the page: {}", or the render error's
// own text. The fetch command is not repeated here: the context that
// `load_library` adds names it.
[[nodiscard]] std::string error_text(PdfiumEngineError const& error);

// The first library file the candidates lead to (`explicit_path`, when
// given, stands for the whole list), or `NotFound` with the candidates'
// paths. A given place is the path itself when it is a regular file
// (symbolic links followed, any name), else the folder joined with one of
// `library_names`, else its lib/ joined with one of them. A default place's
// sub-folders are tried newest first by their dotted version numbers; the
// first with lib/ and a library wins; a folder that cannot be listed is
// skipped.
[[nodiscard]] std::expected<std::filesystem::path, PdfiumEngineError> locate_library(
    std::span<Candidate const> candidates, std::optional<std::filesystem::path> const& explicit_path);

// The version of a library file: read from the VERSION file of its version
// folder (MAJOR, MINOR, BUILD and PATCH, "{}.{}.{}.{}"), else that folder's
// name when it begins with a digit, else "unknown". The version folder is
// the parent of the library's folder when that folder is named "lib", and
// the library's own folder otherwise.
[[nodiscard]] std::string library_version(std::filesystem::path const& library);

struct LoadedPdfium {
    std::filesystem::path path;
    std::string version;
};

// Loads and binds PDFium once per process (later calls reuse it; a
// different --pdfium then fails with `AlreadyLoaded`). Errors carry the
// context "loading PDFium; run `{fetch_command}` or pass --pdfium <path>".
// Safe to call from several threads at once.
[[nodiscard]] std::expected<std::shared_ptr<LoadedPdfium const>, Error> load_library(
    std::optional<std::filesystem::path> const& pdfium);

// The same with the places given, for tests.
[[nodiscard]] std::expected<std::shared_ptr<LoadedPdfium const>, Error> load_library(
    SearchPlaces const& places, std::optional<std::filesystem::path> const& pdfium);

// How many times PDFium was bound and initialised in this process: 0 or 1.
[[nodiscard]] std::uint64_t bind_count();

// Draws page `page` of `document` with PDFium at `scale`, at the size
// `render::page_target` gives, on opaque white, annotations and form fields
// included. Needs a successful `load_library` first (otherwise `Load`).
// Calls into PDFium are taken in turns, so threads may share it.
[[nodiscard]] std::expected<render::Pixmap, PdfiumEngineError> render_page(
    core::Document const& document, std::uint32_t page, float scale);

} // namespace quorven::cli::pdfium
