/*
 * Exercises opening documents into a window from start to finish, including sample copies,
 * encrypted files, failures and cancellation. Starting an opening puts a job and a channel in the
 * window state; polling then drains the channel on the calling thread until a document, an error
 * or a closed channel ends the opening. Tests that need exact timing skip the start call and put
 * their own channel and opening into the state. Files live in scratch folders, and the launcher,
 * clock and environment are replaced where a result depends on them.
 */
#include "open.h"

#include "platform/repaint.h"
#include "recents.h"
#include "state/app_state.h"

#include <quorven/core/sample.h>
#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace quorven::app::open {
namespace {

namespace fs = std::filesystem;

// Polls as the frame does until the opening has ended.
void poll_until_done(state::AppState& state)
{
    // With a sleep of 1 ms per round, 60000 rounds give a slow machine at least a minute before
    // the test gives up. The second look at the opening inside the loop avoids a needless sleep
    // once the poll has ended it.
    for (int i = 0; i < 60000 && state.opening; ++i) {
        poll_opening(state);
        if (state.opening) {
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
        }
    }
    // A fatal assertion returns from this helper but not from the test that called it, so the
    // caller goes on and its own checks run on whatever state is left here.
    ASSERT_FALSE(state.opening) << "the opening did not end";
    // The recent files are saved on a thread of their own.
    state.recents_saving.wait_for_testing();
    // This comes after the wait so that the outcome of the save is already there to be taken into
    // the state. Tests can then check the save error, the status and the list on disk without
    // racing the saving thread.
    recents::poll_saved(state);
}

// A window whose launcher records what it is asked for.
struct Launches {
    // One entry per request, in order. An entry without a value is a request for a window with no
    // file.
    std::vector<std::optional<std::string>> asked;
    // When set, each launch is still recorded and then refused with this error.
    std::optional<std::error_code> failure;
};

// The launcher keeps a reference to the caller's record, so that record must outlive the returned
// state. The tests declare it first for this reason, as locals are destroyed in reverse order.
state::AppState window_with(Launches& launches)
{
    state::AppState state = state::AppState::defaults();
    state.launch_window = [&launches](std::optional<std::string> path) -> std::expected<void, std::error_code> {
        launches.asked.push_back(std::move(path));
        if (launches.failure) {
            return std::unexpected(*launches.failure);
        }
        return {};
    };
    return state;
}

TEST(OpenTest, DisplayNames)
{
    // A trailing slash or dot does not hide the last real name, so "/home/a/b.pdf/." gives
    // "b.pdf". A path that ends in ".." has no name of its own and is shown whole. The byte 0xFF
    // is never valid in UTF-8 and comes out as the replacement character, EF BF BD.
    struct Case {
        std::optional<fs::path> path;
        std::string name;
    } const cases[] = {
        {std::nullopt, "struct-rich.pdf"},
        {"/home/a/report.pdf", "report.pdf"},
        {"report.pdf", "report.pdf"},
        {"/home/a/folder/", "folder"},
        {"/home/a/b.pdf/.", "b.pdf"},
        {"/", "/"},
        {"/home/a/..", "/home/a/.."},
        {"..", ".."},
        {"/home/\xff.pdf", "\xEF\xBF\xBD.pdf"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.path ? row.path->string() : "no path");
        EXPECT_EQ(display_name(row.path), row.name);
    }
}

TEST(OpenTest, SameFileThroughLinksAndDots)
{
    testkit::ScratchDir const scratch("quorven-open");
    fs::path const file = scratch.file("a.pdf");
    ASSERT_TRUE(testkit::write_file(file, std::string_view {"%PDF-1.7\n"}));
    // The folder must exist, because one case below reaches the file by going into it and back out
    // through "..".
    fs::create_directory(scratch.file("sub"));
    fs::create_symlink(file, scratch.file("link.pdf"));
    struct Case {
        fs::path other;
        bool same;
    } const cases[] = {
        {file, true},
        {scratch.file("link.pdf"), true},
        {scratch.path() / "sub" / ".." / "." / "a.pdf", true},
        {scratch.file("b.pdf"), false},
        {scratch.path() / "sub", false},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.other.string());
        EXPECT_EQ(same_file(file, row.other), row.same);
        // The comparison must not depend on which side holds the link or the dots, so each pair is
        // tried both ways round.
        EXPECT_EQ(same_file(row.other, file), row.same);
    }
    // Files that do not exist are compared by their absolute text.
    EXPECT_TRUE(same_file("/nowhere/x.pdf", "/nowhere/x.pdf"));
    EXPECT_EQ(resolved_path("/nowhere/x.pdf"), "/nowhere/x.pdf");
    // An empty path stays empty and is not turned into the current folder.
    EXPECT_EQ(resolved_path(""), "");
}

TEST(OpenTest, FilesHandedToTheWindow)
{
    testkit::ScratchDir const scratch("quorven-open");
    fs::path const a = scratch.file("a.pdf");
    fs::path const b = scratch.file("b.pdf");
    for (fs::path const& file : {a, b}) {
        ASSERT_TRUE(testkit::write_file(file, std::string_view {"%PDF-1.7\n"}));
    }

    // An empty window opens the first here and the second elsewhere; the
    // same file twice is taken once.
    {
        Launches launches;
        state::AppState state = window_with(launches);
        // Three paths give one opening and one launch: a starts here, b goes to the launcher as
        // the window is now busy, and the third is a again, spelled with a dot. Without resolving
        // paths first, it would count as another file.
        open_paths(state, {a, b, scratch.path() / "." / "a.pdf"});
        ASSERT_TRUE(state.opening);
        EXPECT_EQ(state.opening->path, a);
        EXPECT_EQ(launches.asked, (std::vector<std::optional<std::string>> {b.string()}));

        // The file being opened is skipped silently; with the window busy
        // every other file goes to a new window.
        launches.asked.clear();
        // Nothing has been polled since the first call, so a is still being opened. Only b may be
        // asked for again.
        open_paths(state, {a, b});
        EXPECT_EQ(state.opening->path, a);
        EXPECT_EQ(launches.asked, (std::vector<std::optional<std::string>> {b.string()}));
        EXPECT_EQ(state.status, "Ready");
    }
    // The file shown: the status says so and nothing starts.
    {
        Launches launches;
        // The failure is set before the first call too, so a launch made there by mistake would
        // show in the record and in the status.
        launches.failure = std::make_error_code(std::errc::resource_unavailable_try_again);
        state::AppState state = window_with(launches);
        // The document is put in place by hand, as this test needs a window that shows a path, not
        // a real load. The path a is what the handed files are compared with.
        state.document.emplace(state::OpenDocument {
            core::Document {"a.pdf", {}, {}, {}, {}, {}, {}, core::EngineError {}, {}}, a, {}, {}, {}, false});
        open_paths(state, {scratch.path() / "." / "a.pdf"});
        EXPECT_FALSE(state.opening);
        EXPECT_TRUE(launches.asked.empty());
        EXPECT_EQ(state.status, "a.pdf is already open in this window");

        // With a document shown, a new file goes to a new window, and the
        // launcher's failure reaches the status bar.
        open_paths(state, {b});
        EXPECT_FALSE(state.opening);
        EXPECT_EQ(launches.asked, (std::vector<std::optional<std::string>> {b.string()}));
        EXPECT_EQ(state.status, "Cannot open b.pdf in a new window: " + launches.failure->message());
        // Without a path there is no name to put in the message, so it has a wording of its own.
        open_in_new_window(state, std::nullopt);
        EXPECT_EQ(state.status, "Cannot open a new window: " + launches.failure->message());
    }
}

TEST(OpenTest, TheSampleOpensAndIsInstalled)
{
    testkit::ScratchDir const scratch("quorven-open");
    // The copy of the sample is written under this variable's folder, which keeps it inside the
    // scratch folder and lets its place be checked below.
    testkit::ScopedEnvironment const environment {{"XDG_RUNTIME_DIR", scratch.path().string()}};
    state::AppState state = state::AppState::defaults();
    state.recents = recents::read(scratch.path() / "data");
    // A document already open, moved about in: the new one starts afresh,
    // while what belongs to the window stays.
    start_opening(state, std::nullopt);
    poll_until_done(state);
    ASSERT_TRUE(state.document);
    // The values from here on differ from the ones a fresh document has, so a field that is
    // carried over by mistake fails its check after the second opening.
    state.document->view.stepper.on = true;
    state.document->view.stepper.playing = true;
    state.document->view.page = 1;
    state.document->view.go_to_page_text = "2";
    state.document->selection = core::SelectionTarget {core::SelectionTarget::Page {1}};
    state.document->last_page_query = "2";
    // The zoom belongs to the window and not to the document, so it is the one value here that
    // must survive.
    state.view.zoom = 2.0F;
    state.status = "before";
    // Takes away any repaint that the first opening left pending. What is seen below can then come
    // only from the second start.
    static_cast<void>(platform::take_repaint_deadline());
    start_opening(state, std::nullopt);
    ASSERT_TRUE(state.opening);
    // A frame is asked for at once, to poll the opening: the click that
    // started it may have come in the last frame that its input asked for.
    auto const asked = platform::peek_repaint_deadline();
    ASSERT_TRUE(asked);
    // A deadline that is not in the future means the next frame is due now.
    EXPECT_LE(*asked, platform::Clock::now());
    poll_until_done(state);

    ASSERT_TRUE(state.document);
    state::OpenDocument const& document = *state.document;
    EXPECT_EQ(document.summary.name, "struct-rich.pdf");
    EXPECT_EQ(document.summary.page_count, 2U);
    EXPECT_TRUE(document.tagged);
    EXPECT_FALSE(document.encryption);
    EXPECT_FALSE(state.encrypted_notice);
    EXPECT_EQ(state.status, "Ready");
    EXPECT_FALSE(state.open_error);
    EXPECT_EQ(state.document->selection, core::SelectionTarget {core::SelectionTarget::Document {}});
    EXPECT_FALSE(state::stepper_on(state));
    EXPECT_FALSE(state.document->view.stepper.playing);
    EXPECT_EQ(state.document->view.page, 0U);
    // Pages count from zero in the state and from one in the text field, so page 0 goes with the
    // text "1".
    EXPECT_EQ(state.document->view.go_to_page_text, "1");
    EXPECT_EQ(state.document->last_page_query, "");
    EXPECT_EQ(state.view.zoom, 2.0F);

    // The copy of the sample sits in a private folder of its own.
    EXPECT_EQ(document.path.filename(), "struct-rich.pdf");
    // The path is the scratch folder, then a folder for this copy, then the file, so two steps up
    // lead back to the scratch folder.
    EXPECT_EQ(document.path.parent_path().parent_path(), scratch.path());
    EXPECT_EQ(fs::file_size(document.path), core::sample::struct_rich().bytes.size());
    struct stat folder {};
    ASSERT_EQ(::stat(document.path.parent_path().c_str(), &folder), 0);
    // The mode also holds the file type, so the mask keeps the nine permission bits. 0700 gives
    // access to the owner alone.
    EXPECT_EQ(folder.st_mode & 0777U, 0700U);
    // The sample is never a recent file.
    EXPECT_TRUE(state.recents.entries.empty());

    ASSERT_TRUE(state.document->views.element_summary);
    state::ElementSummary const& summary = *state.document->views.element_summary;
    EXPECT_EQ(summary.element_count, 15U);
    EXPECT_TRUE(summary.figures_without_alt.empty());
    // Each mapping is reduced to its two names for the comparison. The order counts as well:
    // "Cell" must come before "Callout".
    std::vector<std::pair<std::string, std::string>> mappings;
    for (state::RoleMapping const& mapping : summary.role_mappings) {
        mappings.emplace_back(mapping.role, mapping.standard_type);
    }
    EXPECT_EQ(mappings, (std::vector<std::pair<std::string, std::string>> {{"Cell", "TD"}, {"Callout", "Span"}}));
    EXPECT_FALSE(summary.marked_content_owner.empty());
}

TEST(OpenTest, AFileOpensAndBecomesARecentFile)
{
    testkit::ScratchDir const scratch("quorven-open");
    fs::path const file = scratch.file("plain.pdf");
    ASSERT_TRUE(testkit::write_file(file, testkit::PdfBuilder::minimal().build()));
    state::AppState state = state::AppState::defaults();
    // A fixed clock makes the time in the recent entry predictable; it is the 1234 expected below.
    state.now = [] { return std::uint64_t {1234}; };
    state.recents = recents::read(scratch.path() / "data");
    start_opening(state, file);
    poll_until_done(state);

    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->path, file);
    EXPECT_EQ(state.document->summary.name, "plain.pdf");
    EXPECT_FALSE(state.document->tagged);
    ASSERT_TRUE(state.document->views.element_summary);
    // An untagged file still gets a summary, equal to a default one, so the field being set does
    // not mean that there are elements.
    EXPECT_EQ(*state.document->views.element_summary, state::ElementSummary {});
    EXPECT_EQ(state.status, "Ready");

    std::vector<recents::Recent> const expected {{file, "plain.pdf", 1, false, 1234, false}};
    EXPECT_EQ(state.recents.entries, expected);
    EXPECT_FALSE(state.recents_save_error);
    // Reading the folder afresh proves that the entry reached the disk and not just the list in
    // memory.
    EXPECT_EQ(recents::read(scratch.path() / "data").entries, expected);

    // Opening it again keeps one entry.
    start_opening(state, file);
    poll_until_done(state);
    EXPECT_EQ(state.recents.entries.size(), 1U);
}

// A file whose path is not UTF-8 opens, stays in the list in memory, and
// is left out of the saved list with one message.
TEST(OpenTest, APathThatIsNotUtf8IsNotSavedAsARecentFile)
{
    testkit::ScratchDir const scratch("quorven-open");
    // The byte 0xE9 would start a sequence of three bytes in UTF-8, but a dot follows it, so the
    // name is not valid. The file system takes it all the same.
    fs::path const file = scratch.file("caf\xe9.pdf");
    ASSERT_TRUE(testkit::write_file(file, testkit::PdfBuilder::minimal().build()));
    state::AppState state = state::AppState::defaults();
    state.recents = recents::read(scratch.path() / "data");
    start_opening(state, file);
    poll_until_done(state);
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.status, "caf\xEF\xBF\xBD.pdf is not kept in the recent files: its path is not valid UTF-8");
    // Leaving the entry out is reported in the status and does not count as a failed save.
    EXPECT_FALSE(state.recents_save_error);
    ASSERT_EQ(state.recents.entries.size(), 1U);
    EXPECT_EQ(state.recents.entries[0].path, file);
    recents::RecentFiles const saved = recents::read(scratch.path() / "data");
    EXPECT_TRUE(saved.entries.empty());
    // The saved list reads back as empty and without an error, so the skipped path has not damaged
    // it.
    EXPECT_FALSE(saved.error);
}

TEST(OpenTest, AnEncryptedFileBringsItsNotice)
{
    testkit::ScratchDir const scratch("quorven-open");
    fs::path const file = scratch.file("locked.pdf");
    auto builder = testkit::PdfBuilder::minimal();
    // The object number must match the reference in the trailer entry below. The one-byte /O and
    // /U strings are too short to match a password, so the file stays locked, while /V 2 with
    // /Length 128 is enough to name the algorithm.
    builder.add_object(5, "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <00> /U <00> >>");
    builder.add_trailer_entry("Encrypt", "5 0 R");
    ASSERT_TRUE(testkit::write_file(file, builder.build()));
    state::AppState state = state::AppState::defaults();
    start_opening(state, file);
    poll_until_done(state);
    ASSERT_TRUE(state.document);
    ASSERT_TRUE(state.document->encryption);
    EXPECT_EQ(state.document->encryption->algorithm, "RC4 128-bit");
    EXPECT_TRUE(state.encrypted_notice);
}

// A file that the empty user password opens is decrypted, drawn and
// analysed: it opens on its pages, not on the notice.
TEST(OpenTest, AFileTheEmptyPasswordOpensShowsItsPages)
{
    testkit::ScratchDir const scratch("quorven-open");
    fs::path const file = scratch.file("rc4.pdf");
    ASSERT_TRUE(testkit::write_file(file, testkit::rc4_revision3_file()));
    state::AppState state = state::AppState::defaults();
    start_opening(state, file);
    poll_until_done(state);
    ASSERT_TRUE(state.document);
    ASSERT_TRUE(state.document->encryption);
    EXPECT_EQ(state.document->encryption->user_password, states::encrypted::UserPasswordCheck::Empty);
    // The encryption is still recorded, as in the test above, but the notice depends on whether
    // the file could be unlocked.
    EXPECT_FALSE(state.encrypted_notice);
    core::Document const& document = state.document->document;
    EXPECT_EQ(document.engine_error(), nullptr);
    EXPECT_EQ(core::encryption_lock(document), std::nullopt);
    EXPECT_EQ(document.pages.size(), 1U);
}

TEST(OpenTest, FailuresAndTheirTexts)
{
    testkit::ScratchDir const scratch("quorven-open");
    fs::path const missing = scratch.file("x.pdf");
    fs::path const not_pdf = scratch.file("notes.txt");
    ASSERT_TRUE(testkit::write_file(not_pdf, std::string_view {"hello"}));
    struct Case {
        fs::path path;
        std::string message;
    } const cases[] = {
        {missing, "Cannot open x.pdf: cannot read " + missing.string() + ": No such file or directory"},
        {not_pdf, "Cannot open notes.txt: not a PDF: no %PDF-x.y header in the first 1024 bytes"},
    };
    // Each row gets a fresh state, so a message from the row before cannot make a check pass.
    for (Case const& row : cases) {
        SCOPED_TRACE(row.path.string());
        state::AppState state = state::AppState::defaults();
        start_opening(state, row.path);
        poll_until_done(state);
        EXPECT_EQ(state.status, row.message);
        // The same text goes to both places: the status line and the error that is kept.
        EXPECT_EQ(state.open_error, row.message);
        EXPECT_FALSE(state.document);
    }
}

TEST(OpenTest, ACancelledOpeningSaysNothing)
{
    auto [sender, receiver] = make_event_channel();
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    // The flag is already set when the job begins, and the job is called directly. The test polls
    // once without waiting, so it relies on the job being finished when this call returns.
    open_job(OpenJob {std::move(sender), std::nullopt, cancel});
    state::AppState state = state::AppState::defaults();
    state.opening.emplace(Opening {std::nullopt, {}, std::move(receiver), std::nullopt, {}, cancel});
    poll_opening(state);
    EXPECT_FALSE(state.opening);
    EXPECT_FALSE(state.document);
    // Compare the next test, where an opening also ends without a document but an error is
    // reported. Here the set flag keeps the status and the error untouched.
    EXPECT_EQ(state.status, "Ready");
    EXPECT_FALSE(state.open_error);
}

TEST(OpenTest, AThreadThatEndsWithoutAResult)
{
    // The test holds the sending end itself and so plays the part of the opening thread, deciding
    // when events arrive and when the channel closes.
    auto [sender, receiver] = make_event_channel();
    ASSERT_TRUE(sender.send(OpenEvent {OpenEvent::FileSize {77}}));
    ASSERT_TRUE(sender.send(OpenEvent {OpenEvent::Progress {core::LoadStage::PageTree, 1, 2}}));
    state::AppState state = state::AppState::defaults();
    // The cancel flag is left null, so the closing of the channel further down cannot pass for a
    // cancellation.
    state.opening.emplace(Opening {std::nullopt, {}, std::move(receiver), fs::path {"/d/y.pdf"}, {}, {}});
    // One poll must take both waiting events, as the size and the progress are checked right after
    // it. The channel is still open, so the opening goes on.
    poll_opening(state);
    ASSERT_TRUE(state.opening);
    EXPECT_EQ(state.opening->file_size, 77U);
    // Progress is kept per stage: the page tree has index 2, and the pair holds the two numbers
    // that were sent, 1 and 2.
    EXPECT_EQ(state.opening->stages[2], (std::pair<std::uint64_t, std::uint64_t> {1, 2}));
    EXPECT_EQ(state.status, "Ready");

    {
        // Moving the sender into a local of this block destroys it at the closing brace. That
        // closes the channel without a result having been sent.
        auto const gone = std::move(sender);
    }
    poll_opening(state);
    EXPECT_FALSE(state.opening);
    EXPECT_EQ(state.status, "Cannot open y.pdf: the opening thread stopped unexpectedly");
    EXPECT_EQ(state.open_error, state.status);
}

TEST(OpenTest, ReplacingAnOpeningDropsTheFirst)
{
    testkit::ScratchDir const scratch("quorven-open");
    fs::path const file = scratch.file("second.pdf");
    ASSERT_TRUE(testkit::write_file(file, testkit::PdfBuilder::minimal().build()));
    state::AppState state = state::AppState::defaults();
    start_opening(state, std::nullopt);
    // The flag is copied before the second start replaces the opening that holds it. Without the
    // copy the test could neither see the cancellation nor tell when the first job ends.
    std::shared_ptr<std::atomic<bool>> const first = state.opening->cancel;
    start_opening(state, file);
    EXPECT_TRUE(first->load());
    // The second opening has a flag of its own; sharing one would cancel the new job together with
    // the old.
    EXPECT_FALSE(state.opening->cancel->load());
    poll_until_done(state);
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->summary.name, "second.pdf");
    EXPECT_EQ(state.status, "Ready");
    // The abandoned job lets go of its cancel flag when it ends; the test
    // waits for that so that no job outlives it.
    for (int i = 0; i < 60000 && first.use_count() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    // The one owner left is the copy held by this test.
    EXPECT_EQ(first.use_count(), 1);

    // Whatever the abandoned job still sends goes nowhere.
    auto [sender, receiver] = make_event_channel();
    {
        auto const dropped = std::move(receiver);
    }
    // With the receiver gone a send returns false and does not block, so a job that has been left
    // behind can still run to its end.
    EXPECT_FALSE(sender.send(OpenEvent {OpenEvent::FileSize {1}}));
}

TEST(OpenTest, SampleCopies)
{
    testkit::ScratchDir const scratch("quorven-open");
    auto const first = write_sample_copy(scratch.path());
    auto const second = write_sample_copy(scratch.path());
    ASSERT_TRUE(first && second);
    // Two copies under the same base get separate folders, so the second never overwrites the
    // first, which may still be open.
    EXPECT_NE(first->parent_path(), second->parent_path());
    EXPECT_TRUE(first->parent_path().filename().string().starts_with("quorven-sample-"));

    // A base that is a file: the write error names the file.
    fs::path const blocked = scratch.file("blocked");
    // No folder can be made below a regular file, and this holds even for a user whom permissions
    // would not stop.
    ASSERT_TRUE(testkit::write_file(blocked, std::string_view {"x"}));
    auto const failed = write_sample_copy(blocked);
    ASSERT_FALSE(failed);
    std::string const text = state::format_error_chain(failed.error());
    // The X characters are still in the name because no folder was made to fill them in. Only the
    // start of the text is compared, as the rest is the reason for the failure.
    EXPECT_TRUE(text.starts_with("cannot write " + (blocked / "quorven-sample-XXXXXX").string() + "/struct-rich.pdf: "))
        << text;

    // With the runtime folder unset, the choice falls to TMPDIR. Both variables are set here so
    // that the result does not depend on the machine running the test.
    testkit::ScopedEnvironment const unset {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", "/var/tmp"}};
    EXPECT_EQ(sample_base_dir(), "/var/tmp");
}

} // namespace
} // namespace quorven::app::open
