/*
 * Keeps a short list of recently opened files in a JSON file and tells which of them can no longer
 * be found. Reading runs from raw bytes through an event-driven tree builder to typed records,
 * where one bad record refuses the whole list; writing serializes the savable entries and swaps a
 * finished temporary file into place. Two slow jobs run on detached threads: looking up the listed
 * files and saving. Each thread shares a mutex-guarded block with its owner, and the owner
 * collects results by polling, so a started job shows no effect in the state until the matching
 * poll runs.
 */
#include "recents.h"

#include "platform/repaint.h"
#include "platform/system.h"
#include "state/app_state.h"
#include "workers.h"

#include <quorven/core/json.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorven::app::recents {
namespace fs = std::filesystem;

namespace {

constexpr char const* file_name = "recents.json";
// A list of ten records is a few kilobytes; anything far larger is not ours.
constexpr std::size_t max_file_size = 16U * 1024U * 1024U;
constexpr std::size_t max_depth = 128;

// Must run directly after the failing call, since any later system call may overwrite `errno`.
std::error_code last_error()
{
    return {errno, std::generic_category()};
}

// A JSON value as the reader needs it: numbers keep their sign class so that
// "pages": -1 and "pages": 1.0 are refused rather than converted.
struct Value {
    // `Signed` stands for negative integers alone; a non-negative one becomes `Unsigned` whichever
    // event delivered it.
    enum class Kind : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    // Meaningful for `Unsigned` only. Negative and floating-point values leave it at zero, because
    // decoding refuses them by kind and never looks at their amount.
    std::uint64_t number = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    static Value of(Kind kind, bool boolean = false, std::uint64_t number = 0, std::string text = {})
    {
        Value value;
        value.kind = kind;
        value.boolean = boolean;
        value.number = number;
        value.text = std::move(text);
        return value;
    }
};

// Builds the value tree from the reader's events, refusing a key given
// twice in one object and nesting deeper than `max_depth`. The reader walks
// the text without recursion, so a hostile depth costs nothing before it is
// refused here.
class TreeBuilder {
public:
    using json = nlohmann::json;

    bool null() { return put(Value {}); }
    bool boolean(bool value) { return put(Value::of(Value::Kind::Boolean, value)); }
    // The JSON reader reports integers with a minus sign here, so `-0` arrives as 0 and is passed
    // on as unsigned: "pages": -0 reads as 0, while "pages": -1 is refused later by its kind.
    bool number_integer(json::number_integer_t value)
    {
        if (value >= 0) {
            return number_unsigned(static_cast<json::number_unsigned_t>(value));
        }
        return put(Value::of(Value::Kind::Signed));
    }
    bool number_unsigned(json::number_unsigned_t value) { return put(Value::of(Value::Kind::Unsigned, false, value)); }
    // An integer too large for 64 bits also arrives here, as the reader falls back to floating
    // point, so 18446744073709551616 is refused as a page count instead of wrapping round to 0.
    bool number_float(json::number_float_t, json::string_t const&) { return put(Value::of(Value::Kind::Float)); }
    bool string(json::string_t& value) { return put(Value::of(Value::Kind::String, false, 0, std::move(value))); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Value::Kind::Object); }
    bool key(json::string_t& name)
    {
        // The set takes a copy of the name, so the name is still whole for the message here and
        // for the move into `members` below.
        if (!m_keys.back().insert(name).second) {
            return fail(fmt::format("duplicate field `{}`", name));
        }
        // The member starts as a null placeholder, which `slot` hands out when the value's event
        // follows.
        m_stack.back()->members.emplace_back(std::move(name), Value {});
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, std::string const&, nlohmann::json::exception const& error)
    {
        return fail(error.what());
    }

    [[nodiscard]] std::string const& error() const { return m_error; }
    [[nodiscard]] Value& root() { return m_root; }

private:
    // The first message wins. Returning false makes the reader stop, so a handler that refuses its
    // event ends the whole parse with this text.
    bool fail(std::string message)
    {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
        return false;
    }

    // Where the next value goes: the root, the end of the open array, or the
    // member whose key came last.
    Value* slot()
    {
        if (m_stack.empty()) {
            return &m_root;
        }
        Value& parent = *m_stack.back();
        if (parent.kind == Value::Kind::Array) {
            // Appends a null item first and lets the caller fill it, so each call in an array
            // makes a new item and must happen exactly once per value.
            return &parent.items.emplace_back();
        }
        return &parent.members.back().second;
    }

    bool put(Value value)
    {
        *slot() = std::move(value);
        return true;
    }

    // Claims the slot in the parent before pushing, because `slot` works on the innermost open
    // container. With a limit of 128, the 128th nested container still opens and the 129th is
    // refused; plain values inside the 128th are accepted.
    bool open(Value::Kind kind)
    {
        if (m_stack.size() >= max_depth) {
            return fail(fmt::format("nesting deeper than {} levels", max_depth));
        }
        Value* value = slot();
        value->kind = kind;
        m_stack.push_back(value);
        m_keys.emplace_back();
        return true;
    }

    // Both stacks shrink together, which keeps the top key set belonging to the top container. The
    // finished value stays where it was built, inside its parent or the root.
    bool close()
    {
        m_stack.pop_back();
        m_keys.pop_back();
        return true;
    }

    Value m_root;
    // The open arrays and objects; a parent gets no further item while a
    // child is open, so the pointers stay valid.
    std::vector<Value*> m_stack;
    // Runs parallel to `m_stack`, one set per open container. Arrays get one too, unused, so that
    // the top set is the right one after an array closes inside an object.
    std::vector<std::set<std::string>> m_keys;
    std::string m_error;
};

// The order is binding: `decode_record` picks the fields by position, and a record written as a
// bare array must list its values in this order.
constexpr std::array<char const*, 5> record_fields {"path", "name", "pages", "tagged", "opened_at"};

char const* kind_text(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::Null:
        return "null";
    case Value::Kind::Boolean:
        return "a boolean";
    case Value::Kind::Signed:
        return "a negative integer";
    case Value::Kind::Unsigned:
        return "an integer";
    case Value::Kind::Float:
        return "a floating-point number";
    case Value::Kind::String:
        return "a string";
    case Value::Kind::Array:
        return "an array";
    case Value::Kind::Object:
        return "an object";
    }
    return "a value";
}

// For "pages": -1 this gives "invalid type: a negative integer, expected a non-negative integer".
std::string wrong_type(Value const& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", kind_text(value.kind), expected);
}

// The values of a record's fields in `names` order, from an object (other
// keys skipped) or from an array of exactly that many values.
std::expected<std::vector<Value const*>, std::string> fields_of(
    Value const& record, std::span<char const* const> names, std::string_view what)
{
    // The pointers lead into `record`, so the tree must outlive the returned vector. A null
    // pointer marks a name not found so far.
    std::vector<Value const*> fields(names.size(), nullptr);
    if (record.kind == Value::Kind::Array) {
        if (record.items.size() != names.size()) {
            return std::unexpected(
                fmt::format("invalid length {}, expected {} with {} fields", record.items.size(), what, names.size()));
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            fields[i] = &record.items[i];
        }
        return fields;
    }
    if (record.kind != Value::Kind::Object) {
        return std::unexpected(wrong_type(record, what));
    }
    // A key can match at most once, because the tree builder has already refused duplicates.
    for (auto const& [key, value] : record.members) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (key == names[i]) {
                fields[i] = &value;
            }
        }
    }
    // An explicit null counts as present here: "name": null passes this check and is refused
    // afterwards as a wrong type, not as a missing field.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!fields[i]) {
            return std::unexpected(fmt::format("missing field `{}`", names[i]));
        }
    }
    return fields;
}

// Checks the fields in their fixed order and reports the first mismatch only. The entry starts as
// not missing, since nothing here looks at the disk.
std::expected<Recent, std::string> decode_record(Value const& record)
{
    auto const fields = fields_of(record, record_fields, "a recent file");
    if (!fields) {
        return std::unexpected(fields.error());
    }
    Value const& path = *(*fields)[0];
    Value const& name = *(*fields)[1];
    Value const& pages = *(*fields)[2];
    Value const& tagged = *(*fields)[3];
    Value const& opened_at = *(*fields)[4];
    if (path.kind != Value::Kind::String) {
        return std::unexpected(wrong_type(path, "a path string"));
    }
    if (name.kind != Value::Kind::String) {
        return std::unexpected(wrong_type(name, "a string"));
    }
    if (pages.kind != Value::Kind::Unsigned) {
        return std::unexpected(wrong_type(pages, "a non-negative integer"));
    }
    if (tagged.kind != Value::Kind::Boolean) {
        return std::unexpected(wrong_type(tagged, "a boolean"));
    }
    if (opened_at.kind != Value::Kind::Unsigned) {
        return std::unexpected(wrong_type(opened_at, "a non-negative integer"));
    }
    return Recent {fs::path {path.text}, name.text, pages.number, tagged.boolean, opened_at.number, false};
}

// Reads the whole file; an absent file is none.
std::expected<std::optional<std::string>, std::error_code> read_file(fs::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as absent. Other failures, such as a denied
        // permission, are reported, so they are not mistaken for a first run.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(last_error());
    }
    std::string text;
    std::array<char, 16384> buffer {};
    std::error_code failure;
    while (true) {
        ssize_t const got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = last_error();
            break;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
        // Checked while reading instead of by asking for the size beforehand, so a file that grows
        // meanwhile is still stopped. The text can pass the limit by at most one buffer of 16384
        // bytes; a file of exactly 16777216 bytes is accepted.
        if (text.size() > max_file_size) {
            failure = std::make_error_code(std::errc::file_too_large);
            break;
        }
    }
    ::close(fd);
    if (failure) {
        return std::unexpected(failure);
    }
    return text;
}

// Continues after a short write with the remaining bytes and retries an interrupted call. On
// false, `errno` still holds the cause, which the caller reads at once.
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t const written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Replaces `path` with a file holding `text`: the text goes to a new file
// beside it, which is then renamed over it. Every process names its
// temporary file after its id and a counter, and creates it exclusively, so
// that concurrent windows never write into one another's file.
std::error_code replace_file(fs::path const& path, std::string_view text)
{
    // Shared by all calls in the process, and atomic because a background save and a direct one
    // may run on different threads.
    static std::atomic<std::uint64_t> counter {0};
    fs::path const folder = path.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For process 4242 and a first save this is ".recents.json.4242.0.tmp". It lies in the
        // target's own folder because a rename cannot cross file systems.
        std::string const name
            = fmt::format(".{}.{}.{}.tmp", path.filename().string(), ::getpid(), counter.fetch_add(1));
        fs::path const temporary = folder.empty() ? fs::path {name} : folder / name;
        int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            // The name may be taken, for instance by a file left over from an ended process with
            // the same id. The next round draws a new counter value; after 100 taken names the
            // function gives up.
            if (errno == EEXIST) {
                continue;
            }
            return last_error();
        }
        std::error_code failure;
        // The data is forced to disk before the rename. Otherwise a system crash could leave the
        // new name in place with its contents not yet stored.
        if (!write_all(fd, text) || ::fsync(fd) != 0) {
            failure = last_error();
        }
        // Closing can report a late write error, so it counts as a failure too, but it does not
        // replace an earlier one. The descriptor is closed in either case.
        if (::close(fd) != 0 && !failure) {
            failure = last_error();
        }
        // Reached with a complete file only; after any failure the old list stays untouched and
        // the temporary file is removed below.
        if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) {
            failure = last_error();
        }
        if (failure) {
            ::unlink(temporary.c_str());
        }
        return failure;
    }
    return std::make_error_code(std::errc::file_exists);
}

std::vector<fs::path> paths_of(std::vector<Recent> const& entries)
{
    std::vector<fs::path> paths;
    paths.reserve(entries.size());
    for (Recent const& entry : entries) {
        paths.push_back(entry.path);
    }
    return paths;
}

// Pairs each path with its flag, so the result can be matched by path later even if the list has
// been reordered meanwhile. The flags are computed before the paths are moved out.
MissingCheck::Result check_paths(std::vector<fs::path> paths)
{
    std::vector<bool> const flags = missing_flags(paths);
    MissingCheck::Result result;
    result.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        result.emplace_back(std::move(paths[i]), flags[i]);
    }
    return result;
}

} // namespace

RecentsError::RecentsError(Kind kind, fs::path path, std::error_code io, std::string json_error)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_io_code(io)
    , m_io(io)
    , m_json(std::move(json_error))
{
}

RecentsError RecentsError::read(fs::path path, std::error_code io)
{
    return {Kind::Read, std::move(path), io, {}};
}

RecentsError RecentsError::parse(fs::path path, std::string json_error)
{
    return {Kind::Parse, std::move(path), {}, std::move(json_error)};
}

RecentsError RecentsError::write(std::error_code io)
{
    return {Kind::Write, {}, io, {}};
}

// For `Read` and `Parse` the text names the file, and the reason comes from `cause`. A `Write`
// error shows the system's message directly.
std::string RecentsError::display() const
{
    switch (m_kind) {
    case Kind::Read:
        return "cannot read " + m_path.string();
    case Kind::Parse:
        return m_path.string() + " is not a list of recent files";
    case Kind::Write:
        return m_io.display();
    }
    return {};
}

// Points into this object, so it is valid only as long as the error lives. `Write` has no cause
// because `display` already gives the system's message, which would otherwise appear twice.
state::ChainedError const* RecentsError::cause() const
{
    switch (m_kind) {
    case Kind::Read:
        return &m_io;
    case Kind::Parse:
        return &m_json;
    case Kind::Write:
        return nullptr;
    }
    return nullptr;
}

// The keys match `record_fields`, which is what lets `parse` read the text back. The `missing`
// flag is not written, as it is found anew after each read.
std::string serialize(std::vector<Recent> const& entries)
{
    std::string text;
    core::json::StringSink sink(text);
    core::json::Writer writer(sink, core::json::Layout::Pretty);
    writer.begin_object();
    writer.key("files");
    writer.begin_array();
    for (Recent const& entry : entries) {
        if (!is_savable(entry)) {
            continue;
        }
        writer.begin_object();
        writer.key("path");
        writer.string(entry.path.native());
        writer.key("name");
        writer.string(entry.name);
        writer.key("pages");
        writer.integer(entry.pages);
        writer.key("tagged");
        writer.boolean(entry.tagged);
        writer.key("opened_at");
        writer.integer(entry.opened_at);
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
    return text;
}

// Both levels accept the array form, so [[["/a.pdf", "a.pdf", 3, true, 100]]] yields one entry:
// the outer array holds the `files` value, which holds one record of five values. Text after the
// JSON value is an error.
std::expected<std::vector<Recent>, std::string> parse(std::string_view text)
{
    TreeBuilder builder;
    bool const parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    if (!parsed) {
        return std::unexpected(builder.error().empty() ? std::string {"not JSON"} : builder.error());
    }
    constexpr std::array<char const*, 1> top_fields {"files"};
    auto const top = fields_of(builder.root(), top_fields, "a list of recent files");
    if (!top) {
        return std::unexpected(top.error());
    }
    Value const& files = *(*top)[0];
    if (files.kind != Value::Kind::Array) {
        return std::unexpected(wrong_type(files, "an array of recent files"));
    }
    std::vector<Recent> entries;
    for (Value const& record : files.items) {
        auto entry = decode_record(record);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        // Records past the tenth are still decoded, so a malformed eleventh refuses the whole list
        // even though it would not have been kept.
        if (entries.size() < max_entries) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

RecentFiles read(std::optional<fs::path> const& data_dir)
{
    RecentFiles recents;
    if (char const* home = std::getenv("HOME"); home && platform::is_valid_utf8(home)) {
        recents.home = home;
    }
    if (!data_dir) {
        return recents;
    }
    fs::path const path = *data_dir / file_name;
    // Set before reading, so that a list whose file could not be read still knows where a later
    // save goes. Without a data directory it stays empty and `save` does nothing.
    recents.path = path;
    auto const text = read_file(path);
    if (!text) {
        recents.error = RecentsError::read(path, text.error());
        return recents;
    }
    // An absent file ends here without an error, whereas an existing file of zero bytes goes on to
    // `parse` and is reported as malformed.
    if (!*text) {
        return recents;
    }
    auto entries = parse(**text);
    if (!entries) {
        recents.error = RecentsError::parse(path, entries.error());
        return recents;
    }
    recents.entries = std::move(*entries);
    return recents;
}

RecentFiles load(std::optional<fs::path> const& data_dir)
{
    RecentFiles recents = read(data_dir);
    apply_missing(recents, check_paths(paths_of(recents.entries)));
    return recents;
}

std::vector<bool> missing_flags(std::vector<fs::path> const& paths)
{
    std::vector<bool> flags;
    flags.reserve(paths.size());
    for (fs::path const& path : paths) {
        struct stat info {};
        // Follows symbolic links, so a link whose target is gone counts as missing. So does a file
        // in a folder that may not be searched: any failure sets the flag.
        flags.push_back(::stat(path.c_str(), &info) != 0);
    }
    return flags;
}

// Owned jointly by the `MissingCheck` and its thread. If the check is dropped early, the thread
// can still store its result, and the block goes away with the last owner.
struct MissingCheck::Shared {
    std::mutex mutex;
    std::optional<Result> result;
};

MissingCheck MissingCheck::start(std::vector<Recent> const& entries)
{
    MissingCheck check;
    check.m_shared = std::make_shared<Shared>();
    std::vector<fs::path> paths = paths_of(entries);
    try {
        // The thread gets a copy of `paths`, because the original is needed in the handler below
        // if no thread can be created.
        std::thread worker([shared = check.m_shared, paths]() mutable {
            platform::name_this_thread("quorven-recents");
            // Runs before the lock is taken, so a lookup stuck on a slow file system holds up no
            // one who polls.
            Result result = check_paths(std::move(paths));
            std::lock_guard const lock(shared->mutex);
            shared->result = std::move(result);
        });
        worker.detach();
    } catch (std::system_error const&) {
        // Without a thread the check runs at once on the caller's thread and may block it. No lock
        // is needed, as nobody else holds the block yet.
        check.m_shared->result = check_paths(std::move(paths));
    }
    return check;
}

std::optional<MissingCheck::Result> MissingCheck::poll()
{
    if (!m_shared) {
        return std::nullopt;
    }
    // Only tries the lock. If the thread is just storing its result, this poll returns nothing and
    // a later one finds it.
    std::unique_lock const lock(m_shared->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_shared->result) {
        return std::nullopt;
    }
    // Hands the result out once; later polls on the same check return nothing.
    return std::exchange(m_shared->result, std::nullopt);
}

void apply_missing(RecentFiles& recents, MissingCheck::Result const& result)
{
    for (Recent& entry : recents.entries) {
        for (auto const& [path, missing] : result) {
            if (entry.path == path) {
                entry.missing = missing;
                break;
            }
        }
    }
}

bool is_savable(Recent const& entry)
{
    return core::json::is_valid_utf8(entry.path.native());
}

// Runs on the calling thread and waits for the disk. On failure `recents.error` keeps its old
// value, and the new error is only returned.
std::expected<void, RecentsError> save(RecentFiles& recents)
{
    if (!recents.path) {
        return {};
    }
    fs::path const folder = recents.path->parent_path();
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            return std::unexpected(RecentsError::write(error));
        }
    }
    if (std::error_code const error = replace_file(*recents.path, serialize(recents.entries))) {
        return std::unexpected(RecentsError::write(error));
    }
    recents.error.reset();
    return {};
}

// `entry` is taken by value, so it may be a copy of one already listed. With ten files listed,
// adding the fifth again leaves nine after the erase and ten after the insert, so nothing drops
// off; adding a new one makes eleven and the last is cut.
void put_first(RecentFiles& recents, Recent entry)
{
    std::erase_if(recents.entries, [&](Recent const& old) { return old.path == entry.path; });
    recents.entries.insert(recents.entries.begin(), std::move(entry));
    if (recents.entries.size() > max_entries) {
        recents.entries.resize(max_entries);
    }
}

std::expected<void, RecentsError> add_recent(
    std::optional<RecentsError>& save_error, RecentFiles& recents, Recent entry)
{
    put_first(recents, std::move(entry));
    auto saved = save(recents);
    if (saved) {
        save_error.reset();
    } else {
        // Copied, not moved, because `saved` is also returned to the caller.
        save_error = saved.error();
    }
    return saved;
}

// Holds at most one waiting list, so a newer request replaces an older one that has not begun.
// Three requests during a running save lead to one further write, with the third list.
struct BackgroundSave::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    // The list to save next, with where it goes.
    std::optional<RecentFiles> next;
    bool running = false;
    std::optional<std::expected<void, RecentsError>> outcome;

    // Saves what is queued until nothing is; on the saving thread.
    void drain()
    {
        std::unique_lock lock(mutex);
        while (next) {
            RecentFiles list = std::move(*next);
            next.reset();
            // The lock is released while writing, so `start`, `poll` and `busy` need not wait for
            // the disk and a new list can be queued meanwhile.
            lock.unlock();
            auto saved = save(list);
            lock.lock();
            // Replaces an outcome not yet polled; only the latest save counts, since it wrote the
            // newest list.
            outcome = std::move(saved);
        }
        // Cleared under the same lock that saw `next` empty. A concurrent `start` therefore either
        // queues its list in time for the loop or finds `running` false and starts a new thread;
        // no list is left behind.
        running = false;
        idle.notify_all();
    }
};

void BackgroundSave::start(RecentFiles const& recents)
{
    if (!m_shared) {
        m_shared = std::make_shared<Shared>();
    }
    {
        std::lock_guard const lock(m_shared->mutex);
        // A copy, so the caller may change its list at once. The saving thread clears the error on
        // its own copy only, which is why `poll_saved` clears it in the state.
        m_shared->next = RecentFiles {std::nullopt, recents.entries, recents.path, recents.home};
        if (m_shared->running) {
            return;
        }
        // Set before the thread exists, so that a second call cannot start another one and two
        // saves of this object never overlap.
        m_shared->running = true;
    }
    try {
        std::thread([shared = m_shared, ticket = std::make_shared<workers::Ticket>()] {
            platform::name_this_thread("quorven-recents-save");
            shared->drain();
            // A failure shows in the next frame.
            platform::request_repaint();
        }).detach();
    } catch (std::system_error const&) {
        // With no thread available the save happens here and blocks the caller. `drain` also
        // resets `running`, and the outcome waits for the next poll as usual.
        m_shared->drain();
    }
}

// Each outcome is returned once. Nothing means that no save has finished since the last poll, not
// that the last one succeeded.
std::optional<std::expected<void, RecentsError>> BackgroundSave::poll()
{
    if (!m_shared) {
        return std::nullopt;
    }
    std::lock_guard const lock(m_shared->mutex);
    return std::exchange(m_shared->outcome, std::nullopt);
}

bool BackgroundSave::busy() const
{
    if (!m_shared) {
        return false;
    }
    std::lock_guard const lock(m_shared->mutex);
    return m_shared->running;
}

void BackgroundSave::wait_for_testing() const
{
    if (!m_shared) {
        return;
    }
    std::unique_lock lock(m_shared->mutex);
    // The condition is tested under the lock before sleeping, so a save that has already ended
    // does not leave this waiting.
    m_shared->idle.wait(lock, [&] { return !m_shared->running; });
}

void save_later(state::AppState& state)
{
    state.recents_saving.start(state.recents);
}

void poll_saved(state::AppState& state)
{
    auto outcome = state.recents_saving.poll();
    if (!outcome) {
        return;
    }
    if (*outcome) {
        state.recents.error.reset();
        state.recents_save_error.reset();
    } else {
        // The list in memory stays as it is after a failure, and the read error, if there is one,
        // remains as well.
        state.recents_save_error = std::move(outcome->error());
    }
}

void start_loading(state::AppState& state, std::optional<fs::path> const& data_dir)
{
    state.recents = read(data_dir);
    check_missing(state);
}

void check_missing(state::AppState& state)
{
    // Dropping the old check does not stop its thread; its result goes into a block no longer
    // polled, so outdated flags cannot reach the new list. An empty list needs no thread.
    state.recents_check.reset();
    if (!state.recents.entries.empty()) {
        state.recents_check = MissingCheck::start(state.recents.entries);
    }
}

void poll_missing(state::AppState& state)
{
    if (!state.recents_check) {
        return;
    }
    if (auto result = state.recents_check->poll()) {
        // The list may have changed since the check began. Entries added meanwhile are not in the
        // result and keep their flags, and removed ones are ignored.
        apply_missing(state.recents, *result);
        state.recents_check.reset();
    }
}

} // namespace quorven::app::recents
