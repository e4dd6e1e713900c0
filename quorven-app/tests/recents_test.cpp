/*
 * Checks the list of recent files: its JSON text, the rules for reading it, its order and limit,
 * and how it is saved and loaded. Most tests read a list from a scratch folder, change it with
 * `add_recent`, which also saves, and read the file again to compare. Tests with an `AppState`
 * cover the work done off the frame thread, whose outcome reaches the state when a poll function
 * is called. Load errors stay on the list and save errors are kept apart from them, so tests look
 * at both.
 */
#include "recents.h"

#include "state/app_state.h"

#include <quorven/testing/scratch_dir.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace quorven::app::recents {
namespace {

namespace fs = std::filesystem;

// The default time is the same for every entry, so the order tests depend on the order of adding
// and not on `opened_at`.
Recent entry(std::string path, std::uint64_t opened_at = 1700000000)
{
    std::string const name = fs::path {path}.filename().string();
    return Recent {std::move(path), name, 2, true, opened_at, false};
}

// The path goes into the JSON as it is, so it must not contain quotes or backslashes.
std::string record_text(std::string const& path, std::uint64_t opened_at)
{
    return fmt::format(
        R"({{"path": "{}", "name": "n.pdf", "pages": 1, "tagged": false, "opened_at": {}}})", path, opened_at);
}

// A list of `count` records, newest first, with `extra` inside the top-level
// object.
std::string list_text(int count, std::string const& extra = {})
{
    // Times count down from 100, so record 0 is the newest. The subtraction is unsigned and would
    // wrap for more than 101 records. `extra` has to end with a comma, because the "files" key
    // follows it directly.
    std::string records;
    for (int i = 0; i < count; ++i) {
        records += (i ? ", " : "") + record_text(fmt::format("/files/{}.pdf", i), 100U - static_cast<unsigned>(i));
    }
    return fmt::format(R"({{{}"files": [{}]}})", extra, records);
}

TEST(RecentsTest, TwoAddedFilesAreWrittenInTheExactLayout)
{
    testkit::ScratchDir const scratch("quorven-recents");
    // The "data" folder does not exist yet: reading gives an empty list without an error, and the
    // first save creates the folder.
    RecentFiles recents = read(scratch.path() / "data");
    std::optional<RecentsError> save_error;
    ASSERT_TRUE(add_recent(save_error, recents, Recent {"/docs/a.pdf", "a.pdf", 3, false, 1700000000, false}));
    ASSERT_TRUE(
        add_recent(save_error, recents, Recent {"/docs/b \"é\"\\.pdf", "b \"é\"\\.pdf", 12, true, 1700000042, false}));
    EXPECT_FALSE(save_error);
    // The newest entry comes first, quotes and backslashes are escaped, and é is written as plain
    // UTF-8. The `missing` flag is not stored, and no newline follows the last brace.
    std::string const expected = "{\n"
                                 "  \"files\": [\n"
                                 "    {\n"
                                 "      \"path\": \"/docs/b \\\"é\\\"\\\\.pdf\",\n"
                                 "      \"name\": \"b \\\"é\\\"\\\\.pdf\",\n"
                                 "      \"pages\": 12,\n"
                                 "      \"tagged\": true,\n"
                                 "      \"opened_at\": 1700000042\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"path\": \"/docs/a.pdf\",\n"
                                 "      \"name\": \"a.pdf\",\n"
                                 "      \"pages\": 3,\n"
                                 "      \"tagged\": false,\n"
                                 "      \"opened_at\": 1700000000\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}";
    EXPECT_EQ(testkit::read_text(scratch.path() / "data" / "recents.json"), expected);

    // Read back, the list is the same; no temporary file stays behind.
    RecentFiles const again = read(scratch.path() / "data");
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.entries, recents.entries);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "data"), fs::directory_iterator {}), 1);
}

TEST(RecentsTest, ClearingWritesAnEmptyList)
{
    testkit::ScratchDir const scratch("quorven-recents");
    RecentFiles recents = read(scratch.path());
    ASSERT_TRUE(save(recents));
    EXPECT_EQ(testkit::read_text(scratch.path() / "recents.json"), "{\n  \"files\": []\n}");
}

TEST(RecentsTest, AddingMovesToTheFrontAndKeepsTen)
{
    testkit::ScratchDir const scratch("quorven-recents");
    RecentFiles recents = read(scratch.path());
    std::optional<RecentsError> save_error;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(add_recent(save_error, recents, entry(fmt::format("/f/{}.pdf", i))));
    }
    // Known again, under a path that differs only by a redundant separator.
    ASSERT_TRUE(add_recent(save_error, recents, entry("/f//3.pdf", 5)));
    // After the loop the list runs from 9 down to 0. Adding /f//3.pdf removes /f/3.pdf and goes to
    // the front with the new spelling, although its time of 5 is the oldest; the size stays at ten
    // and /f/0.pdf is still last.
    ASSERT_EQ(recents.entries.size(), 10U);
    EXPECT_EQ(recents.entries[0].path, "/f//3.pdf");
    EXPECT_EQ(recents.entries[0].opened_at, 5U);
    EXPECT_EQ(recents.entries[9].path, "/f/0.pdf");

    // The eleventh file drops the oldest.
    ASSERT_TRUE(add_recent(save_error, recents, entry("/f/new.pdf")));
    ASSERT_EQ(recents.entries.size(), 10U);
    EXPECT_EQ(recents.entries[0].path, "/f/new.pdf");
    EXPECT_EQ(recents.entries[9].path, "/f/1.pdf");
    EXPECT_EQ(read(scratch.path()).entries, recents.entries);
}

TEST(RecentsTest, ReaderRules)
{
    std::string const record = record_text("/a.pdf", 7);
    // 200 nested arrays pass the limit of 128 levels, and they sit under an unknown key, so the
    // depth is checked in skipped values too.
    std::string const nested = std::string(200, '[') + std::string(200, ']');
    // Unknown keys are skipped, and an object may also be given as an array of its fields in their
    // fixed order: path, name, pages, tagged, opened_at. A missing or repeated field, a wrong type
    // or text after the value fails the whole parse; no partial list is returned.
    struct Case {
        char const* what;
        std::string text;
        // Entries read, or none for a parse error.
        std::optional<std::size_t> entries;
    } const cases[] = {
        {"the file as written", list_text(2), 2},
        {"fifteen records load as the first ten", list_text(15), 10},
        {"an extra top-level key is skipped", list_text(1, R"("version": 3, )"), 1},
        {"an extra record key is skipped",
            R"({"files": [{"path": "/a.pdf", "name": "a", "pages": 1, "tagged": true, "opened_at": 2, "x": [1]}]})", 1},
        {"a record as an array of its fields", R"({"files": [["/a.pdf", "a", 1, true, 2]]})", 1},
        {"the top-level object as an array", "[[" + record + "]]", 1},
        {"zero bytes", "", std::nullopt},
        {"whitespace only", " \n", std::nullopt},
        {"a record without opened_at", R"({"files": [{"path": "/a.pdf", "name": "a", "pages": 1, "tagged": true}]})",
            std::nullopt},
        {"no files key", R"({"entries": []})", std::nullopt},
        {"files given twice", R"({"files": [], "files": []})", std::nullopt},
        {"a field given twice",
            R"({"files": [{"path": "/a", "path": "/b", "name": "a", "pages": 1, "tagged": true, "opened_at": 2}]})",
            std::nullopt},
        {"negative pages", R"({"files": [["/a.pdf", "a", -1, true, 2]]})", std::nullopt},
        {"fractional time", R"({"files": [["/a.pdf", "a", 1, true, 2.5]]})", std::nullopt},
        {"tagged as a number", R"({"files": [["/a.pdf", "a", 1, 1, 2]]})", std::nullopt},
        {"a record of four fields", R"({"files": [["/a.pdf", "a", 1, true]]})", std::nullopt},
        {"text after the value", list_text(1) + " x", std::nullopt},
        {"nesting beyond 128 levels", R"({"files": [], "deep": )" + nested + "}", std::nullopt},
        {"a string that is not UTF-8", "{\"files\": [[\"/\xff.pdf\", \"a\", 1, true, 2]]}", std::nullopt},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.what);
        auto const parsed = parse(row.text);
        ASSERT_EQ(parsed.has_value(), row.entries.has_value()) << (parsed ? "" : parsed.error());
        if (parsed) {
            EXPECT_EQ(parsed->size(), *row.entries);
            // Parsing does not look for the files on disk, so no entry is marked as missing yet.
            EXPECT_TRUE(std::ranges::none_of(*parsed, &Recent::missing));
        }
    }
    // The limit keeps the front of the list: of records 0 to 14, 0 to 9 remain.
    EXPECT_EQ((*parse(list_text(15)))[9].path, "/files/9.pdf");
}

TEST(RecentsTest, LoadFailuresGiveAnEmptyListWithTheirMessage)
{
    testkit::ScratchDir const scratch("quorven-recents");
    fs::path const file = scratch.path() / "recents.json";

    // Absent: an empty list without a message.
    RecentFiles absent = read(scratch.path());
    EXPECT_FALSE(absent.error);
    EXPECT_EQ(absent.path, file);

    // A file of zero bytes is a parse error, unlike an absent file, which gives no message.
    ASSERT_TRUE(testkit::write_file(file, std::string_view {}));
    RecentFiles const empty = read(scratch.path());
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->kind(), RecentsError::Kind::Parse);
    EXPECT_TRUE(empty.entries.empty());
    // Only the start is compared, because the rest is the parser's own description of the fault.
    EXPECT_TRUE(state::format_error_chain(*empty.error).starts_with(file.string() + " is not a list of recent files: "))
        << state::format_error_chain(*empty.error);

    fs::remove(file);
    // A folder at the file's place makes the read fail whatever the user's rights are, so the test
    // also works as root.
    fs::create_directory(file);
    RecentFiles unreadable = read(scratch.path());
    ASSERT_TRUE(unreadable.error);
    EXPECT_EQ(unreadable.error->kind(), RecentsError::Kind::Read);
    EXPECT_EQ(state::format_error_chain(*unreadable.error), "cannot read " + file.string() + ": Is a directory");
    // Saving cannot replace a folder: the error stays and the save says why.
    auto const saved = save(unreadable);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), RecentsError::Kind::Write);
    EXPECT_TRUE(unreadable.error);

    // A bad file is replaced by the next save, which clears the message.
    fs::remove(file);
    ASSERT_TRUE(testkit::write_file(file, std::string_view {"not json"}));
    RecentFiles bad = read(scratch.path());
    ASSERT_TRUE(bad.error);
    ASSERT_TRUE(save(bad));
    EXPECT_FALSE(bad.error);

    // Without a data directory nothing is read or written.
    RecentFiles nowhere = read(std::nullopt);
    // With no path there is nothing to write, and `save` counts that as a success.
    EXPECT_FALSE(nowhere.path);
    EXPECT_TRUE(save(nowhere));
}

// The window saves on a thread of its own: the saved list is the newest
// one asked for, and the outcome reaches the state's save error (and
// clears the read error after a success) when the frame polls for it.
TEST(RecentsTest, SavesOffTheFrameThreadReportTheirOutcome)
{
    testkit::ScratchDir const scratch("quorven-recents");
    state::AppState state;
    state.recents = read(scratch.path());
    // Planted by hand, so that the test can see a successful save clear it.
    state.recents.error = RecentsError::parse(scratch.path() / "recents.json", "unexpected end");
    for (int i = 0; i < 5; ++i) {
        // `put_first` changes the list in memory, and `save_later` hands the saving to the other
        // thread. The loop does not wait in between, so a new save may be asked for while an
        // earlier one still runs.
        put_first(state.recents, entry(fmt::format("/f/{}.pdf", i)));
        save_later(state);
    }
    state.recents_saving.wait_for_testing();
    EXPECT_FALSE(state.recents_saving.busy());
    // The saves are done, but their outcome has not been collected: the state changes in
    // `poll_saved`, on the thread that calls it.
    EXPECT_TRUE(state.recents.error);
    poll_saved(state);
    EXPECT_FALSE(state.recents.error);
    EXPECT_FALSE(state.recents_save_error);
    EXPECT_EQ(read(scratch.path()).entries, state.recents.entries);
    EXPECT_EQ(state.recents.entries.front().path, "/f/4.pdf");

    // A folder where the file should be: the save fails and says why.
    fs::remove(scratch.path() / "recents.json");
    fs::create_directory(scratch.path() / "recents.json");
    put_first(state.recents, entry("/f/5.pdf"));
    save_later(state);
    state.recents_saving.wait_for_testing();
    poll_saved(state);
    ASSERT_TRUE(state.recents_save_error);
    EXPECT_EQ(state.recents_save_error->kind(), RecentsError::Kind::Write);
    // Nothing new since: the error stays.
    poll_saved(state);
    EXPECT_TRUE(state.recents_save_error);
}

// Paths that are not UTF-8 cannot be stored in a JSON string unchanged:
// such an entry stays in the list but is left out of the file, and the other
// entries are still saved.
TEST(RecentsTest, PathsThatAreNotUtf8AreLeftOutOfTheFile)
{
    testkit::ScratchDir const scratch("quorven-recents");
    RecentFiles recents = read(scratch.path());
    std::optional<RecentsError> save_error;
    ASSERT_TRUE(add_recent(save_error, recents, entry("/f/good.pdf")));
    // The bytes 0xFF and 0xFE never occur in UTF-8, though a Linux file name may hold them.
    Recent const odd = entry("/f/\xff\xfe.pdf");
    EXPECT_FALSE(is_savable(odd));
    EXPECT_TRUE(is_savable(entry("/f/é.pdf")));
    // Leaving the entry out of the file is not a failure: the call succeeds and sets no save
    // error.
    ASSERT_TRUE(add_recent(save_error, recents, odd));
    EXPECT_FALSE(save_error);
    ASSERT_EQ(recents.entries.size(), 2U);
    EXPECT_EQ(recents.entries[0].path, odd.path);
    std::vector<Recent> const stored = read(scratch.path()).entries;
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].path, "/f/good.pdf");
}

TEST(RecentsTest, MissingFilesAreFoundOffTheCallingThread)
{
    testkit::ScratchDir const scratch("quorven-recents");
    fs::path const present = scratch.file("present.pdf");
    ASSERT_TRUE(testkit::write_file(present, std::string_view {"%PDF-1.7\n"}));
    RecentFiles recents = read(scratch.path());
    std::optional<RecentsError> save_error;
    // The missing file is added first and so ends up at index 1, behind the present one.
    ASSERT_TRUE(add_recent(save_error, recents, entry(scratch.file("gone.pdf").string())));
    ASSERT_TRUE(add_recent(save_error, recents, entry(present.string())));

    // The loading of a new window: the list at once, the flags later.
    state::AppState state = state::AppState::defaults();
    start_loading(state, scratch.path());
    ASSERT_EQ(state.recents.entries.size(), 2U);
    // The flag stays false until a poll brings the result of the check, even though the file is
    // already gone.
    EXPECT_FALSE(state.recents.entries[1].missing);
    ASSERT_TRUE(state.recents_check);
    // Polls as the frames of a window would. `recents_check` becomes empty once its result has
    // been taken over; the bound, at least 10 seconds of sleeping, keeps a check that never ends
    // from hanging the test.
    for (int i = 0; i < 10000 && state.recents_check; ++i) {
        poll_missing(state);
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    ASSERT_FALSE(state.recents_check);
    EXPECT_FALSE(state.recents.entries[0].missing);
    EXPECT_TRUE(state.recents.entries[1].missing);

    // The form that waits gives the same.
    RecentFiles const loaded = load(scratch.path());
    EXPECT_EQ(loaded.entries, state.recents.entries);
}

// Two windows saving at the same time: a reader only ever sees a whole
// file, the one or the other's.
TEST(RecentsTest, ConcurrentSavesNeverLeaveACutFile)
{
    testkit::ScratchDir const scratch("quorven-recents");
    RecentFiles first = read(scratch.path());
    ASSERT_TRUE(save(first));
    constexpr int rounds = 300;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        // Real processes stand in for the windows, since they share no memory and so no mutex;
        // whole files have to come from the way the file is replaced.
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RecentFiles mine = read(scratch.path());
            mine.error.reset();
            std::optional<RecentsError> save_error;
            int failures = 0;
            for (int i = 0; i < rounds; ++i) {
                // Lists of different lengths, so that a cut or mixed file
                // would show.
                std::string const path = fmt::format("/window{}/{}.pdf", child, i);
                // The name grows by 0 to 49 letters and then starts again: round 49 adds 49, round
                // 50 adds none.
                if (!add_recent(save_error, mine, entry(path + std::string(static_cast<std::size_t>(i % 50), 'x')))) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    int reads = 0;
    // -1 marks a child that has not been collected yet; an exit status is never negative.
    std::vector<int> statuses(children.size(), -1);
    while (std::ranges::find(statuses, -1) != statuses.end()) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            // WNOHANG returns at once while the child runs, so the loop goes on reading during the
            // saves. Collected children are skipped, because a second wait for the same one would
            // fail.
            if (statuses[i] == -1 && ::waitpid(children[i], &status, WNOHANG) == children[i]) {
                // A child ended by a signal has no exit status; 128 keeps it from looking like a
                // success.
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
        }
        RecentFiles const seen = read(scratch.path());
        // An absent file would give no error here, but a cut one would fail to parse.
        ASSERT_FALSE(seen.error) << state::format_error_chain(*seen.error);
        ++reads;
    }
    EXPECT_EQ(statuses, (std::vector<int> {0, 0})) << "a save failed";
    EXPECT_GT(reads, 0);
    RecentFiles const last = read(scratch.path());
    EXPECT_FALSE(last.error);
    // Each child adds 300 different paths to its own list, so the file is full whichever child
    // saved last.
    EXPECT_EQ(last.entries.size(), max_entries);
    // Just recents.json is left, so neither process leaves a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator {}), 1);
}

} // namespace
} // namespace quorven::app::recents
