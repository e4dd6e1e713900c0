/*
 * Finds a PDFium library on disk, loads it once per process and renders single pages of a document
 * with it. Loading turns the environment and the caller's wishes into an ordered list of
 * candidates, takes the first library file found there, checks its owner and mode where the
 * candidate asks for it, and then opens, binds and installs it. The outcome is kept in `slot`,
 * which later loads return or compare against. Rendering takes no library argument but uses the
 * installed function table, so `load_library` has to succeed before `render_page` can.
 */
#include <quorven/cli/pdfium.h>

#include "pdfium_binding.h"

#include <quorven/cli/dispatch.h>
#include <quorven/core/json.h>
#include <quorven/render/render.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quorven::cli::pdfium {
namespace fs = std::filesystem;
namespace {

// A VERSION file larger than this is not one.
constexpr std::uintmax_t version_file_limit = 64 * 1024;

// Tells an unset variable (no value) from one set to nothing (an empty string). The text is copied
// because the buffer `getenv` points into can change when the environment does.
std::optional<std::string> environment(char const* name)
{
    char const* value = std::getenv(name);
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

// Uses the non-throwing overload, so a path that is missing or cannot be examined simply counts as
// no file. Symbolic links are followed.
bool regular_file(fs::path const& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The dotted version number of a folder name, each piece read as an
// unsigned decimal number; a piece that is empty, not a number or too large
// counts as 0.
std::vector<std::uint64_t> version_key(std::string_view name)
{
    // For example "128.0.6613" gives {128, 0, 6613}, "v7.2" gives {0, 2}, and an empty name gives
    // {0}. Comparing numbers rather than text puts 10 after 9.
    std::vector<std::uint64_t> key;
    std::size_t start = 0;
    while (true) {
        auto const dot = name.find('.', start);
        auto const piece = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        std::uint64_t value = 0;
        bool valid = !piece.empty();
        for (char const c : piece) {
            // Tests before multiplying, so `value * 10 + digit` cannot wrap. At
            // 1844674407370955161 a next digit of 5 still fits, as the limit is that same number,
            // while a 6 lowers the limit by one and is rejected.
            if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
                valid = false;
                break;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        key.push_back(valid ? value : 0);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return key;
}

// A library file that was found, together with whether `load_library` must examine its owner and
// mode before opening it. The flag is copied from the candidate that led to the file.
struct Located {
    fs::path path;
    bool checked = true;
};

// Accepts either the library file itself or a folder that holds it, directly or under `lib`. All
// names are tried in the folder before any is tried in `lib`, so a direct hit wins.
std::optional<fs::path> in_given_place(fs::path const& place)
{
    if (regular_file(place)) {
        return place;
    }
    for (fs::path const& folder : {place, place / "lib"}) {
        for (auto const name : library_names) {
            if (auto const file = folder / name; regular_file(file)) {
                return file;
            }
        }
    }
    return std::nullopt;
}

// Expects one subfolder per version, with the library under its `lib`. A place that does not exist
// or cannot be listed yields nothing instead of an error, which lets `locate` go on to the next
// candidate.
std::optional<fs::path> in_default_place(fs::path const& place)
{
    struct Version {
        std::vector<std::uint64_t> key;
        fs::path path;
    };
    std::vector<Version> versions;
    std::error_code error;
    fs::directory_iterator entries(place, error);
    if (error) {
        return std::nullopt;
    }
    for (auto const end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        // Kept apart from `error`, so one entry whose type cannot be read is passed over without
        // ending the listing.
        std::error_code type_error;
        if (entries->is_directory(type_error)) {
            versions.push_back({version_key(entries->path().filename().native()), entries->path()});
        }
    }
    // Newest first; a key that is a prefix of a longer one is older, and
    // equal keys go in descending order of path.
    std::sort(versions.begin(), versions.end(), [](Version const& a, Version const& b) {
        if (a.key != b.key) {
            return a.key > b.key;
        }
        return a.path > b.path;
    });
    // A newer version folder without a library does not end the search; the next older one is
    // tried.
    for (auto const& version : versions) {
        for (auto const name : library_names) {
            if (auto const file = version.path / "lib" / name; regular_file(file)) {
                return file;
            }
        }
    }
    return std::nullopt;
}

// The first candidate that yields a file wins, so the order of the list is the order of
// preference. An explicit path replaces the whole list, which means that a wrong one fails instead
// of falling back to another library.
std::expected<Located, PdfiumEngineError> locate(
    std::span<Candidate const> candidates, std::optional<fs::path> const& explicit_path)
{
    // `candidates` may be pointed at this vector below, so it has to live as long as the function
    // body.
    std::vector<Candidate> only;
    if (explicit_path) {
        only.push_back(Candidate {Candidate::Kind::Given, *explicit_path, false});
        candidates = only;
    }
    for (auto const& candidate : candidates) {
        auto const found = candidate.kind == Candidate::Kind::Given ? in_given_place(candidate.path)
                                                                    : in_default_place(candidate.path);
        if (found) {
            return Located {*found, candidate.checked};
        }
    }
    // Reached only when no candidate matched, so the error can list all of their paths as
    // searched.
    NotFound missing;
    for (auto const& candidate : candidates) {
        missing.searched.push_back(candidate.path);
    }
    return std::unexpected(PdfiumEngineError {std::move(missing)});
}

// Why a file or folder that code is loaded from may not be trusted: owned by
// another user than root or us, or writable by group or others.
std::optional<std::string> untrusted(fs::path const& path, std::string_view what)
{
    // `stat` follows symbolic links, so the owner and mode examined are those of the link's
    // target. A failing `stat` counts as a reason to refuse.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return fmt::format("cannot check who may change {} {}", what, displayed(path));
    }
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return fmt::format("{} {} belongs to another user", what, displayed(path));
    }
    // Mode 0755 passes, while 0775 is refused for its group write bit and 0757 for the write bit
    // of others.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return fmt::format("{} {} can be changed by other users", what, displayed(path));
    }
    return std::nullopt;
}

// The folder matters as much as the file: whoever may write to it could replace the library even
// if the file itself is read-only to them.
std::optional<std::string> refuse_untrusted(fs::path const& library)
{
    if (auto reason = untrusted(library, "the file")) {
        return fmt::format("refusing to load it: {}", *reason);
    }
    auto const folder = library.parent_path();
    // A bare file name has an empty parent path, which `stat` would reject, so the current folder
    // stands in for it.
    if (auto reason = untrusted(folder.empty() ? fs::path(".") : folder, "its folder")) {
        return fmt::format("refusing to load it: {}", *reason);
    }
    return std::nullopt;
}

// Resolves links and dots so that two spellings of one file compare equal. If that fails the path
// is returned as written, and the comparison still works on the text.
fs::path canonical_or_written(fs::path const& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// Gives each loading failure the same advice on how to obtain or name a library, on top of its
// specific cause.
Error loading_error(PdfiumEngineError const& error)
{
    Error out(error_text(error));
    out.context(fmt::format("loading PDFium; run `{}` or pass --pdfium <path>", fetch_command));
    return out;
}

// Guards `slot` and is held for the whole of a load, so two threads cannot both find it empty and
// open different libraries.
std::mutex slot_mutex;
// Null until a load succeeds and not replaced after that. A failed load leaves it null, so a later
// call may try again.
std::shared_ptr<LoadedPdfium const> slot;

// PDFium keeps global state of its own; its calls are made one at a time.
std::mutex render_mutex;

std::string join_paths(std::vector<fs::path> const& paths)
{
    if (paths.empty()) {
        return "nowhere";
    }
    std::string out;
    for (auto const& path : paths) {
        if (!out.empty()) {
            out += ", ";
        }
        out += displayed(path);
    }
    return out;
}

} // namespace

SearchPlaces current_search_places()
{
    SearchPlaces places;
    // A value that is not valid UTF-8 is treated as if the variable were unset.
    if (auto value = environment("QUORVEN_PDFIUM"); value && core::json::is_valid_utf8(*value)) {
        places.pdfium_variable = std::move(*value);
    }
#ifdef QUORVEN_WORKSPACE_PDFIUM
    places.workspace = fs::path(QUORVEN_WORKSPACE_PDFIUM);
#endif
    places.data = verapdf::data_dir::current_environment();
    return places;
}

// Order of preference: the variable, then the workspace, then the data folder. An explicit path
// excludes all three and is marked as not to be checked, so `load_library` skips the owner and
// mode test for it.
std::vector<Candidate> candidate_list(SearchPlaces const& places, std::optional<fs::path> const& explicit_path)
{
    if (explicit_path) {
        return {Candidate {Candidate::Kind::Given, *explicit_path, false}};
    }
    std::vector<Candidate> list;
    // A relative value would load whatever library lies where the program
    // happens to be started.
    if (auto const& value = places.pdfium_variable;
        value && !value->empty() && *value != "required" && fs::path(*value).is_absolute()) {
        // The variable names one exact place, hence `Given`; the two places below are searched by
        // version folder.
        list.push_back(Candidate {Candidate::Kind::Given, fs::path(*value)});
    }
    if (places.workspace) {
        list.push_back(Candidate {Candidate::Kind::Default, *places.workspace});
    }
    if (auto const data = verapdf::data_dir::resolve(places.data)) {
        list.push_back(Candidate {Candidate::Kind::Default, *data / "pdfium"});
    }
    return list;
}

std::string error_text(PdfiumEngineError const& error)
{
    // One overload for each kind of error; `std::visit` does not compile if a kind is left without
    // one.
    struct Text {
        std::string operator()(NotFound const& e) const
        {
            return fmt::format("no PDFium library found (searched {})", join_paths(e.searched));
        }
        std::string operator()(Load const& e) const
        {
            return fmt::format("cannot load the PDFium library {}: {}", displayed(e.path), e.message);
        }
        std::string operator()(AlreadyLoaded const& e) const
        {
            return fmt::format("PDFium is already loaded from {} and cannot be rebound to {}", displayed(e.loaded),
                displayed(e.requested));
        }
        std::string operator()(Open const& e) const
        {
            return fmt::format("PDFium cannot open the document: {}", e.message);
        }
        std::string operator()(Render const& e) const
        {
            return fmt::format("PDFium cannot render the page: {}", e.message);
        }
        std::string operator()(Geometry const& e) const { return render::render_error_text(e.error); }
    };
    return std::visit(Text {}, error);
}

std::expected<fs::path, PdfiumEngineError> locate_library(
    std::span<Candidate const> candidates, std::optional<fs::path> const& explicit_path)
{
    auto located = locate(candidates, explicit_path);
    if (!located) {
        return std::unexpected(std::move(located.error()));
    }
    return std::move(located->path);
}

// Prefers the numbers in a VERSION file beside the library and falls back to the folder's name.
// For `/opt/pdfium/128.0.1/lib/x.so` the folder examined is `128.0.1`, as a trailing `lib` is
// stepped over.
std::string library_version(fs::path const& library)
{
    fs::path folder = library.parent_path();
    if (folder.filename() == "lib") {
        folder = folder.parent_path();
    }
    // True for a bare file name, whose parent is empty, and for the root folder, which has no name
    // of its own.
    if (folder.empty() || folder.filename().empty()) {
        return "unknown";
    }
    std::error_code error;
    auto const file = folder / "VERSION";
    if (fs::is_regular_file(file, error) && fs::file_size(file, error) <= version_file_limit && !error) {
        std::ifstream in(file, std::ios::binary);
        std::map<std::string, std::uint64_t> values;
        std::string line;
        while (std::getline(in, line)) {
            // `getline` drops only the line feed, so a file with Windows line ends would otherwise
            // leave a carriage return in the value and make it fail the digit test.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            auto const equals = line.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            auto const trim = [](std::string_view text) {
                auto const first = text.find_first_not_of(" \t");
                auto const last = text.find_last_not_of(" \t");
                return first == std::string_view::npos ? std::string_view {} : text.substr(first, last - first + 1);
            };
            auto const key = trim(std::string_view(line).substr(0, equals));
            auto value = trim(std::string_view(line).substr(equals + 1));
            if (value.starts_with('+')) {
                value.remove_prefix(1);
            }
            // Lines whose value is not a plain decimal number are skipped, so other entries may
            // stand in the file without spoiling the four that are needed.
            if (value.empty()
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            std::uint64_t number = 0;
            bool overflow = false;
            for (char const c : value) {
                auto const digit = static_cast<std::uint64_t>(c - '0');
                if (number > (UINT64_MAX - digit) / 10) {
                    overflow = true;
                    break;
                }
                number = number * 10 + digit;
            }
            if (!overflow) {
                // `emplace` does not overwrite, so the first usable line for a key wins over later
                // duplicates.
                values.emplace(std::string(key), number);
            }
        }
        auto const get = [&](char const* key) -> std::optional<std::uint64_t> {
            auto const found = values.find(key);
            return found == values.end() ? std::nullopt : std::optional(found->second);
        };
        auto const major = get("MAJOR");
        auto const minor = get("MINOR");
        auto const build = get("BUILD");
        auto const patch = get("PATCH");
        // All four numbers are required; with any one absent the folder's name decides instead of
        // a partial version.
        if (major && minor && build && patch) {
            return fmt::format("{}.{}.{}.{}", *major, *minor, *build, *patch);
        }
    }
    auto const name = folder.filename().native();
    // A leading digit is what marks the name as a version. The name may hold arbitrary bytes, so
    // it is made valid UTF-8 first.
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
        return core::json::to_valid_utf8(name);
    }
    return "unknown";
}

std::expected<std::shared_ptr<LoadedPdfium const>, Error> load_library(std::optional<fs::path> const& pdfium)
{
    return load_library(current_search_places(), pdfium);
}

std::expected<std::shared_ptr<LoadedPdfium const>, Error> load_library(
    SearchPlaces const& places, std::optional<fs::path> const& pdfium)
{
    auto const candidates = candidate_list(places, pdfium);
    std::lock_guard const lock(slot_mutex);
    // Without an explicit path whatever is loaded will do, even if `places` would now lead
    // elsewhere. With one, the path must still be found and must be the same file after links are
    // resolved; anything else is an error, since the process keeps one library.
    if (slot) {
        if (!pdfium) {
            return slot;
        }
        auto located = locate(candidates, pdfium);
        if (!located) {
            return std::unexpected(loading_error(located.error()));
        }
        if (canonical_or_written(located->path) == canonical_or_written(slot->path)) {
            return slot;
        }
        return std::unexpected(loading_error(AlreadyLoaded {slot->path, located->path}));
    }
    auto located = locate(candidates, pdfium);
    if (!located) {
        return std::unexpected(loading_error(located.error()));
    }
    // A path without a slash would make the loader search its own folders
    // instead of opening this file.
    std::error_code error;
    // Only the loader and the checks get the absolute form; messages and `slot` keep the path as
    // it was found.
    auto const path = fs::absolute(located->path, error);
    if (error) {
        return std::unexpected(loading_error(Load {located->path, error.message()}));
    }
    if (located->checked) {
        if (auto reason = refuse_untrusted(path)) {
            return std::unexpected(loading_error(Load {located->path, std::move(*reason)}));
        }
    }
    (void)::dlerror();
    // `RTLD_LOCAL` keeps the library's symbols out of the global scope, so they are reached
    // through `dlsym` alone. The `dlerror` call before it clears any older message, so the text
    // read below belongs to this attempt.
    void* const library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        char const* text = ::dlerror();
        return std::unexpected(
            loading_error(Load {located->path, text ? std::string(text) : binding::open_failed_without_cause}));
    }
    auto table = binding::bind(library);
    // Nothing refers to the library yet, so it can be closed again, and `slot` stays empty.
    if (!table) {
        ::dlclose(library);
        return std::unexpected(loading_error(Load {located->path, std::move(table.error())}));
    }
    // The library stays open for the rest of the process.
    (void)binding::install(*table);
    // Set last, after binding and installing, so a filled slot implies an installed table for
    // `render_page`.
    slot = std::make_shared<LoadedPdfium const>(LoadedPdfium {located->path, library_version(located->path)});
    return slot;
}

std::uint64_t bind_count()
{
    return binding::install_count();
}

std::expected<render::Pixmap, PdfiumEngineError> render_page(
    core::Document const& document, std::uint32_t page, float scale)
{
    // Sizes are worked out before the library is looked at, so a bad page or scale is reported as
    // a geometry error even when PDFium has not been loaded.
    auto target = render::page_target(document, page, scale);
    if (!target) {
        return std::unexpected(PdfiumEngineError {Geometry {std::move(target.error())}});
    }
    auto const* table = binding::installed();
    if (!table) {
        return std::unexpected(PdfiumEngineError {Load {{}, "PDFium has not been loaded"}});
    }
    auto const& f = *table;
    int const width = static_cast<int>(target->width);
    int const height = static_cast<int>(target->height);
    // Four bytes per pixel; 100 x 50 gives 20000. The first factor is widened so that the product
    // is computed in `size_t`.
    std::size_t const expected_bytes = std::size_t {target->width} * target->height * 4;
    raw::ByteView const bytes = document.bytes ? document.bytes->view() : raw::ByteView {};

    // Taken before the owners below are made, so it is released after all of them have called
    // their close functions, on early returns too. It also keeps another render from changing the
    // last error code before it is read.
    std::lock_guard const lock(render_mutex);
    // PDFium reads from this memory for as long as the document is open and makes no copy, so
    // `document` must keep its bytes until `pdf` is closed.
    binding::OwnedDocument const pdf(f, f.load_mem_document64(bytes.data(), bytes.size(), nullptr));
    if (!pdf.get()) {
        return std::unexpected(PdfiumEngineError {Open {binding::error_text(f.get_last_error())}});
    }
    // PDFium keeps the pointer to this struct, so it must outlive the form environment; declaring
    // it before `form_owner` ensures that.
    binding::FormFillInfo info;
    binding::FormHandle form = f.init_form_fill_environment(pdf.get(), &info);
    // A document without a form gives its environment back at once. With `form` null, the page
    // hooks and the form drawing below are skipped.
    if (form && f.get_form_type(pdf.get()) == binding::form_type_none) {
        f.exit_form_fill_environment(form);
        form = nullptr;
    }
    // Declared before the page so that the page closes first.
    binding::OwnedForm const form_owner(f, form);
    binding::OwnedPage const loaded(f, f.load_page(pdf.get(), static_cast<int>(page)), form);
    if (!loaded.get()) {
        return std::unexpected(PdfiumEngineError {Render {
            fmt::format("page {} cannot be loaded: {}", page, binding::page_load_failure(f, pdf.get(), page))}});
    }
    // A null buffer and a stride of 0 let PDFium allocate the pixels itself; they are freed with
    // the bitmap.
    binding::OwnedBitmap const bitmap(f, f.bitmap_create_ex(width, height, binding::format_bgra, nullptr, 0));
    if (!bitmap.get()) {
        return std::unexpected(
            PdfiumEngineError {Render {fmt::format("PDFium could not make a {} x {} bitmap", width, height)}});
    }
    // Fills with opaque white first, so parts the page does not paint come out white.
    f.bitmap_fill_rect(bitmap.get(), 0, 0, width, height, 0xFFFFFFFFUL);
    f.render_page_bitmap(bitmap.get(), loaded.get(), 0, 0, width, height, 0, binding::render_flags);
    // Drawn after the page so that form fields lie on top of its content.
    if (form) {
        f.ffl_draw(form, bitmap.get(), loaded.get(), 0, 0, width, height, 0, binding::render_flags);
    }
    int const got_width = f.bitmap_get_width(bitmap.get());
    int const got_height = f.bitmap_get_height(bitmap.get());
    int const stride = f.bitmap_get_stride(bitmap.get());
    int const format = f.bitmap_get_format(bitmap.get());
    auto const* buffer = static_cast<std::uint8_t const*>(f.bitmap_get_buffer(bitmap.get()));
    std::size_t const got_bytes
        = stride > 0 && got_height > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(got_height) : 0;
    // With equal heights, equal byte counts mean the stride is exactly `width * 4`. Rows therefore
    // have no padding, and the buffer can be copied below as one block.
    if (got_width != width || got_height != height || got_bytes != expected_bytes || !buffer) {
        return std::unexpected(
            PdfiumEngineError {Render {fmt::format("expected a {} x {} bitmap of {} bytes, got {} x {} with {} bytes",
                width, height, expected_bytes, got_width, got_height, buffer ? got_bytes : 0)}});
    }
    if (format != binding::format_bgra) {
        return std::unexpected(PdfiumEngineError {
            Render {fmt::format("expected a bitmap of format {}, got format {}", binding::format_bgra, format)}});
    }
    // Copied while `bitmap` is still alive, because its destruction frees `buffer`.
    target->pixels.assign(buffer, buffer + expected_bytes);
    return std::move(*target);
}

} // namespace quorven::cli::pdfium
