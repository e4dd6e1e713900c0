#include "open.h"

#include "page_cache.h"
#include "states/encrypted.h"

#include "platform/probe.h"
#include "platform/repaint.h"
#include "platform/system.h"
#include "recents.h"
#include "state/app_state.h"
#include "validation.h"

#include <quorven/core/json.h>
#include <quorven/core/sample.h>
#include <quorven/core/tree.h>
#include <quorven/raw/document.h>
#include <quorven/raw/file.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorven::app::open {
namespace fs = std::filesystem;

namespace {

std::error_code last_error()
{
    return {errno, std::generic_category()};
}

// Frees `value` on a thread of its own ("quorven-drop"): the pages,
// captures and trees of a large document take longer to free than a frame
// lasts. Without a thread it is freed here.
template<typename Value>
void drop_elsewhere(Value value)
{
    try {
        std::thread([value = std::move(value)]() mutable {
            platform::name_this_thread("quorven-drop");
            platform::yield_to_the_frame_thread();
            Value const gone = std::move(value);
        }).detach();
    } catch (std::system_error const&) {
        // Freed on return, on this thread.
    }
}

bool is_cancelled(std::shared_ptr<std::atomic<bool>> const& cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Everything the window derives from a loaded document, so that installing
// it costs the frame nothing but moves. The Tags tree is built once here
// (and kept in the document's tree cache for the navigator).
std::expected<std::unique_ptr<LoadedDocument>, LoadError> derive(
    core::Document document, std::shared_ptr<std::atomic<bool>> const& cancel)
{
    core::DocumentSummary summary = core::summary::document_summary(document);
    if (is_cancelled(cancel)) {
        return std::unexpected(LoadError::cancelled());
    }
    std::vector<core::TreeNode> const tags = core::navigation_tree(document, {core::TreeKind::Tree::Tags});
    if (is_cancelled(cancel)) {
        return std::unexpected(LoadError::cancelled());
    }
    state::ElementSummary elements = state::summarize_elements(document, tags);
    auto encryption = states::encrypted::encryption_facts(document.raw);
    return std::make_unique<LoadedDocument>(LoadedDocument {
        std::move(document), std::move(summary), !tags.empty(), std::move(elements), std::move(encryption)});
}

// The last component of a path, skipping trailing separators and "."
// components as the path's own reading of them does; empty when there is
// no ordinary last name.
std::string_view last_name(std::string_view text)
{
    while (!text.empty()) {
        while (!text.empty() && text.back() == '/') {
            text.remove_suffix(1);
        }
        auto const slash = text.rfind('/');
        std::string_view const name = slash == std::string_view::npos ? text : text.substr(slash + 1);
        if (name != ".") {
            return name == ".." ? std::string_view {} : name;
        }
        text.remove_suffix(name.size());
    }
    return {};
}

// Tests slow the load down to watch the opening screen: a pause after each
// progress report, in milliseconds, from QUORVEN_TEST_OPEN_PAUSE_MS.
std::chrono::milliseconds test_pause_after_progress()
{
    static std::chrono::milliseconds const pause = [] {
        std::optional<std::string> const text = platform::probe::test_setting("QUORVEN_TEST_OPEN_PAUSE_MS");
        int milliseconds = 0;
        if (text) {
            static_cast<void>(std::from_chars(text->data(), text->data() + text->size(), milliseconds));
        }
        return std::chrono::milliseconds {std::clamp(milliseconds, 0, 10'000)};
    }();
    return pause;
}

void pause_unless_cancelled(std::chrono::milliseconds pause, std::shared_ptr<std::atomic<bool>> const& cancel)
{
    constexpr std::chrono::milliseconds slice {10};
    for (std::chrono::milliseconds waited {0}; waited < pause && !is_cancelled(cancel); waited += slice) {
        std::this_thread::sleep_for(slice);
    }
}

void fail(state::AppState& state, std::optional<fs::path> const& path, state::ChainedError const& error)
{
    std::string message = fmt::format("Cannot open {}: {}", display_name(path), state::format_error_chain(error));
    state.status = message;
    state.open_error = std::move(message);
}

// Lets go of the document shown before. Its images and previews are freed
// here, since textures are freed on the frame thread only; the workers let
// go of the document after the batch they are working on, and their later
// results are never filed. The rest (the document, its captures, trees and
// derived views) is freed on a thread of its own. Returns what the window
// carries over to the next document's caches.
navigator::NavigatorCaches drop_document(state::AppState& state)
{
    navigator::NavigatorCaches carried;
    if (!state.document) {
        ++carried.report_counter;
        return carried;
    }
    state::DocumentState& old = *state.document;
    carried.report_counter = old.navigator_caches.report_counter + 1;
    carried.objects_reveal = old.navigator_caches.objects_reveal;
    page_cache::reset(old.page_cache);
    old.thumbnails = thumbnails::Thumbnails {};
    old.navigator_caches.clear();
    // The old worker ends when its channel ends are dropped.
    old.previews = previews::PreviewState {};
    old.object_view = state::ObjectViewState {};
    drop_elsewhere(std::move(old));
    state.document.reset();
    return carried;
}

// The first page drawn while the file loaded stands in for that page until
// the canvas has its own image.
void take_opening_page(state::AppState& state)
{
    page_cache::PageCache& images = state.document->page_cache;
    if (auto const first = state.opening_page.last_shown.find(0); first != state.opening_page.last_shown.end()) {
        images.last_shown.insert_or_assign(0, first->second);
    }
    page_cache::reset(state.opening_page);
}

void install(state::AppState& state, Opening const& opening, std::unique_ptr<LoadedDocument> loaded)
{
    // The path; the sample gets a copy on disk so that it can be
    // validated.
    fs::path path;
    std::optional<state::WriteError> copy_error;
    if (opening.path) {
        path = *opening.path;
    } else if (auto copy = write_sample_copy(sample_base_dir())) {
        path = std::move(*copy);
    } else {
        copy_error = std::move(copy.error());
    }
    auto const elapsed = std::chrono::steady_clock::now() - opening.started;
    state.status = "Ready";
    state.open_error.reset();

    // The recent files; their missing flags are checked off this thread.
    if (opening.path) {
        std::error_code error;
        fs::path absolute = fs::absolute(path, error);
        if (error) {
            absolute = path;
        }
        recents::Recent entry {absolute, loaded->summary.name, loaded->summary.page_count, loaded->tagged,
            state.now ? state.now() : state::now_unix_seconds(), false};
        bool const savable = recents::is_savable(entry);
        std::string const name = entry.name;
        recents::put_first(state.recents, std::move(entry));
        recents::save_later(state);
        recents::check_missing(state);
        if (!savable) {
            state.status = fmt::format("{} is not kept in the recent files: its path is not valid UTF-8", name);
        }
    }

    // The notice stands in for the pages of a file that stays locked; one
    // that the empty user password opens is read, drawn and analysed like
    // any other.
    state.encrypted_notice = loaded->encryption.has_value() && !loaded->document.raw.decryption;
    navigator::NavigatorCaches carried = drop_document(state);
    // Everything else of the new document starts from the document state's
    // defaults.
    state.document.emplace(state::OpenDocument {std::move(loaded->document), std::move(path),
        std::move(loaded->summary), std::move(loaded->encryption),
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), loaded->tagged});
    state::DocumentState& shown = *state.document;
    // The frame reads captures without waiting; one made meanwhile shows in
    // the next frame.
    shown.document.captured.set_ready_notice([] { platform::request_repaint(); });
    take_opening_page(state);
    shown.navigator_caches = std::move(carried);
    shown.views.element_summary = std::move(loaded->element_summary);

    // A validation of the old document must never reach the new one.
    validation::reset_for_new_document(state.validation);

    if (state::has_xref_trouble(state.document->document)) {
        state.drawer.tab = state::DrawerTab::Diagnostics;
        state.drawer.diagnostics_page_box_filter = false;
    }
    state::sync_drawer(state, state.navigator.tab);
    state::select(state, core::SelectionTarget::Document {});

    if (copy_error) {
        state.status = fmt::format("The sample cannot be validated: {}", state::format_error_chain(*copy_error));
    }
}

} // namespace

LoadError::LoadError(Kind kind, fs::path path, std::error_code error, std::string reason)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_io(error)
    , m_reason(std::move(reason))
{
}

LoadError LoadError::io(fs::path path, std::error_code error)
{
    return {Kind::Io, std::move(path), error, {}};
}

LoadError LoadError::from_core(core::LoadError const& error)
{
    if (auto const* not_pdf = std::get_if<core::LoadNotPdf>(&error)) {
        return {Kind::NotPdf, {}, {}, raw::raw_load_error_text(not_pdf->cause)};
    }
    return cancelled();
}

LoadError LoadError::cancelled()
{
    return {Kind::Cancelled, {}, {}, {}};
}

std::string LoadError::display() const
{
    switch (m_kind) {
    case Kind::Io:
        return "cannot read " + m_path.string();
    case Kind::NotPdf:
        return "not a PDF";
    case Kind::Cancelled:
        return "opening was cancelled";
    }
    return {};
}

state::ChainedError const* LoadError::cause() const
{
    switch (m_kind) {
    case Kind::Io:
        return &m_io;
    case Kind::NotPdf:
        return &m_reason;
    case Kind::Cancelled:
        return nullptr;
    }
    return nullptr;
}

std::pair<EventSender, EventReceiver> make_event_channel()
{
    return channel::make_channel<OpenEvent>();
}

Opening spawn_open(std::optional<fs::path> path)
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = make_event_channel();
    auto const started = std::chrono::steady_clock::now();
    try {
        std::thread worker([job = OpenJob {std::move(sender), path, cancel}]() mutable {
            platform::name_this_thread("quorven-open");
            platform::yield_to_the_frame_thread();
            open_job(std::move(job));
        });
        worker.detach();
    } catch (std::system_error const&) {
        // The job and its sender are gone: the window reports the opening
        // thread as stopped on its next poll.
    }
    return Opening {std::nullopt, {}, std::move(receiver), std::move(path), started, std::move(cancel)};
}

void open_job(OpenJob job)
{
    EventSender& events = job.events;
    core::LoadProgress progress;
    progress.cancel = job.cancel;
    // The frame thread frees what the load's threads made: it would wait
    // for their heaps while they were given back.
    progress.give_back_freed_memory = false;
    std::chrono::milliseconds const pause = test_pause_after_progress();
    progress.report
        = [&events, pause, cancel = job.cancel](core::LoadStage stage, std::uint64_t done, std::uint64_t total) {
              events.send(OpenEvent {OpenEvent::Progress {stage, done, total}});
              if (pause.count() > 0) {
                  pause_unless_cancelled(pause, cancel);
              }
          };

    auto result = [&]() -> std::expected<std::unique_ptr<LoadedDocument>, LoadError> {
        std::expected<core::Document, core::LoadError> document = std::unexpected(core::LoadCancelled {});
        if (job.path) {
            struct stat info {};
            if (::stat(job.path->c_str(), &info) == 0) {
                events.send(OpenEvent {OpenEvent::FileSize {static_cast<std::uint64_t>(info.st_size)}});
            }
            if (is_cancelled(job.cancel)) {
                return std::unexpected(LoadError::cancelled());
            }
            progress.report(core::LoadStage::FileStructure, 0, 0);
            auto read = raw::read_file_bytes(*job.path, raw::FileReadOptions {.stopped = job.cancel.get()});
            if (!read && read.error() == std::errc::operation_canceled) {
                return std::unexpected(LoadError::cancelled());
            }
            if (!read) {
                return std::unexpected(LoadError::io(*job.path, read.error()));
            }
            raw::SharedBytes bytes = std::move(*read);
            progress.drawable = [&events, bytes] { events.send(OpenEvent {OpenEvent::Drawable {bytes}}); };
            document = core::load_document(display_name(job.path), std::move(bytes), progress);
        } else {
            // The sample loads as every worker's copy does; the copy reports
            // the first stage itself, and returns at once when cancelled.
            core::sample::Sample const sample = core::sample::struct_rich();
            events.send(OpenEvent {OpenEvent::FileSize {sample.bytes.size()}});
            document = page_cache::open_document_copy(sample_name,
                raw::share_bytes(raw::Bytes(sample.bytes.begin(), sample.bytes.end())), progress.report, job.cancel);
        }
        if (!document) {
            return std::unexpected(LoadError::from_core(document.error()));
        }
        document->captured.set_budget(core::capture::configured_cache_budget(core::capture::interactive_cache_budget));
        // One engine ahead of someone paging through keeps up with them:
        // a page's capture takes milliseconds, a person's turn of the page
        // a good part of a second.
        document->captured.set_ahead_engines(1);
        if (is_cancelled(job.cancel)) {
            return std::unexpected(LoadError::cancelled());
        }
        auto derived = derive(std::move(*document), job.cancel);
        // The window opens on the first page, whose capture its first frame
        // reads (the overlay, the drawer's counts). The load's walk of the
        // later pages may have pushed it out of the capture cache: it is
        // brought back here, off the frame thread, which would stall on
        // capturing it again.
        if (derived && !(*derived)->document.captured.empty()) {
            static_cast<void>((*derived)->document.captured[0]);
        }
        return derived;
    }();

    if (result) {
        events.send(OpenEvent {OpenEvent::Loaded {std::move(*result)}});
    } else {
        events.send(OpenEvent {OpenEvent::Failed {std::move(result.error())}});
    }
}

void start_opening(state::AppState& state, std::optional<fs::path> path)
{
    start_opening(state, spawn_open(std::move(path)));
}

void start_opening(state::AppState& state, Opening opening)
{
    if (state.opening) {
        state.opening->cancel->store(true, std::memory_order_relaxed);
        // Its channel may already hold a loaded document, which takes long
        // to free.
        drop_elsewhere(std::move(*state.opening));
        state.opening.reset();
    }
    page_cache::reset(state.opening_page);
    state.opening = std::move(opening);
    // The next frame polls the opening, and each poll asks for the one
    // after: the click that started it may have come in the last frame that
    // its input asked for, after which an idle window would wait for the
    // next input.
    platform::request_repaint();
}

std::string display_name(std::optional<fs::path> const& path)
{
    if (!path) {
        return sample_name;
    }
    std::string_view const name = last_name(path->native());
    return core::json::to_valid_utf8(name.empty() ? std::string_view {path->native()} : name);
}

fs::path resolved_path(fs::path const& path)
{
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (!error) {
        return canonical;
    }
    if (!path.empty()) {
        fs::path absolute = fs::absolute(path, error);
        if (!error) {
            return absolute;
        }
    }
    return path;
}

bool same_file(fs::path const& a, fs::path const& b)
{
    return a == b || resolved_path(a) == resolved_path(b);
}

void open_paths(state::AppState& state, std::vector<fs::path> const& paths)
{
    std::vector<fs::path> list;
    for (fs::path const& path : paths) {
        if (state.opening && state.opening->path && same_file(path, *state.opening->path)) {
            continue;
        }
        if (state.document && !state.document->path.empty() && same_file(path, state.document->path)) {
            state.status = fmt::format("{} is already open in this window", display_name(path));
            continue;
        }
        if (std::ranges::any_of(list, [&](fs::path const& listed) { return same_file(path, listed); })) {
            continue;
        }
        list.push_back(path);
    }
    std::size_t first_elsewhere = 0;
    if (!state.opening && !state.document && !list.empty()) {
        start_opening(state, list.front());
        first_elsewhere = 1;
    }
    for (std::size_t i = first_elsewhere; i < list.size(); ++i) {
        open_in_new_window(state, list[i]);
    }
}

void open_in_new_window(state::AppState& state, std::optional<fs::path> const& path)
{
    if (!state.launch_window) {
        return;
    }
    std::optional<std::string> argument;
    if (path) {
        argument = path->native();
    }
    auto const launched = state.launch_window(std::move(argument));
    if (launched) {
        return;
    }
    if (path) {
        state.status
            = fmt::format("Cannot open {} in a new window: {}", display_name(path), launched.error().message());
    } else {
        state.status = fmt::format("Cannot open a new window: {}", launched.error().message());
    }
}

fs::path sample_base_dir()
{
    for (char const* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        char const* value = std::getenv(variable);
        if (value && value[0] == '/') {
            return value;
        }
    }
    return "/tmp";
}

std::expected<fs::path, state::WriteError> write_sample_copy(fs::path const& base)
{
    std::string pattern = (base / "quorven-sample-XXXXXX").native();
    fs::path const fallback = base / "quorven-sample-XXXXXX" / sample_name;
    std::error_code error;
    fs::create_directories(base, error);
    if (error) {
        return std::unexpected(state::WriteError {fallback.string(), error});
    }
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(state::WriteError {fallback.string(), last_error()});
    }
    fs::path const file = fs::path {pattern} / sample_name;
    int const fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(state::WriteError {file.string(), last_error()});
    }
    core::sample::Sample const sample = core::sample::struct_rich();
    std::span<std::uint8_t const> rest = sample.bytes;
    std::error_code failure;
    while (!rest.empty()) {
        ssize_t const written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = last_error();
            break;
        }
        rest = rest.subspan(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0 && !failure) {
        failure = last_error();
    }
    if (failure) {
        return std::unexpected(state::WriteError {file.string(), failure});
    }
    return file;
}

void poll_opening(state::AppState& state)
{
    while (state.opening) {
        auto received = state.opening->events.try_receive();
        if (!received) {
            if (received.error() == ReceiveError::Empty) {
                platform::request_repaint_after(0.030);
                return;
            }
            Opening const ended = std::move(*state.opening);
            state.opening.reset();
            page_cache::reset(state.opening_page);
            fail(state, ended.path, state::MessageError {"the opening thread stopped unexpectedly"});
            return;
        }
        OpenEvent& event = *received;
        if (auto const* size = std::get_if<OpenEvent::FileSize>(&event.value)) {
            state.opening->file_size = size->bytes;
            continue;
        }
        if (auto const* progress = std::get_if<OpenEvent::Progress>(&event.value)) {
            auto const stage = static_cast<std::size_t>(progress->stage);
            if (stage < state.opening->stages.size()) {
                state.opening->stages[stage] = std::pair {progress->done, progress->total};
            }
            continue;
        }
        if (auto const* drawable = std::get_if<OpenEvent::Drawable>(&event.value)) {
            page_cache::reset(state.opening_page);
            page_cache::start_worker(state.opening_page, page_cache::bytes_renderer(drawable->bytes));
            continue;
        }
        Opening const ended = std::move(*state.opening);
        state.opening.reset();
        if (auto* failed = std::get_if<OpenEvent::Failed>(&event.value)) {
            page_cache::reset(state.opening_page);
            if (failed->error.kind() != LoadError::Kind::Cancelled) {
                fail(state, ended.path, failed->error);
            }
            return;
        }
        install(state, ended, std::move(std::get<OpenEvent::Loaded>(event.value).document));
    }
}

} // namespace quorven::app::open
