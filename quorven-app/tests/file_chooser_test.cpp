/*
 * Tests the built-in file chooser at two levels. chooser_entries and list_folder are called
 * directly, to pin down which entries are shown, in what order, and what is said of an unreadable
 * folder. The fixture then runs the whole dialog in headless frames: a test queues a click or
 * keyboard input, runs a frame so that file_chooser can act on it, and looks at the returned
 * choice, the FileChooser state and the accessibility nodes of the latest frame.
 */
#include "platform/file_chooser.h"

#include "components/keyboard.h"
#include "gui_fixture.h"

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorven::app::platform {
namespace {

using Entries = std::vector<ChooserEntry>;

TEST(FileChooserTest, FoldersFirstThenPdfFilesByName)
{
    Entries const listing = {
        {"b.pdf", false},
        {"notes.txt", false},
        {"Docs", true},
        {"A.PDF", false},
        {"archive", true},
        // Hidden entries stay hidden.
        {".cache", true},
        {".draft.pdf", false},
        // The desktop dialog's filter takes these two spellings only.
        {"mixed.Pdf", false},
        {"pdf", false},
        {"report.pdf.txt", false},
        // A folder is listed whatever its name.
        {"old.pdf", true},
        {"a.pdf", false},
    };
    // Folders come first, and letter case does not decide the order: by plain byte values "Docs"
    // would stand before "archive". Of the twelve entries six remain; "pdf" has no extension, and
    // "report.pdf.txt" is judged by its last one.
    Entries const expected = {
        {"archive", true},
        {"Docs", true},
        {"old.pdf", true},
        {"A.PDF", false},
        {"a.pdf", false},
        {"b.pdf", false},
    };
    EXPECT_EQ(chooser_entries(listing), expected);
}

TEST(FileChooserTest, ListsAFolderAndSaysWhyOneCannotBeRead)
{
    quorven::testkit::ScratchDir const dir {"quorven-chooser"};
    ASSERT_TRUE(quorven::testkit::write_file(dir.file("one.pdf"), "%PDF-1.7\n"));
    ASSERT_TRUE(quorven::testkit::write_file(dir.file("two.txt"), "x"));
    // Nothing else here creates "sub", so this write has to make the folder before the link can
    // point to it. inner.pdf must not show up below, as only the folder's own level is listed.
    ASSERT_TRUE(quorven::testkit::write_file(dir.file("sub") / "inner.pdf", "%PDF-1.7\n"));
    std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("linked"));
    FolderListing const listing = list_folder(dir.path());
    // The symbolic link counts as a folder because its target is one, and it sorts among the
    // folders by its own name.
    EXPECT_EQ(listing.entries, (Entries {{"linked", true}, {"sub", true}, {"one.pdf", false}}));
    EXPECT_EQ(listing.error, "");

    FolderListing const missing = list_folder(dir.file("gone"));
    EXPECT_TRUE(missing.entries.empty());
    // The message joins the path asked for with the system's text for the error, so the user can
    // see both which folder failed and why.
    EXPECT_EQ(missing.error, "Cannot read " + dir.file("gone").string() + ": No such file or directory");
}

// googletest builds a new fixture for each test, so each gets its own ImGui context, scratch
// folder and closed-over chooser state. m_gui is declared first and therefore outlives the other
// two members.
class FileChooserFrameTest : public testing::Test {
protected:
    // One frame of the chooser; the choice, if it made one.
    std::optional<std::string> frame()
    {
        std::optional<std::string> chosen;
        m_gui.frame([&] {
            if (auto made = file_chooser(m_chooser)) {
                chosen = std::move(made);
            }
        });
        return chosen;
    }

    // Finds the first node of the latest frame with this role and name, or nullptr. The pointer
    // leads into the list that the next frame() starts afresh, so look the node up again after
    // each frame.
    a11y::Node const* node(a11y::Role role, std::string const& name) const
    {
        auto const& nodes = a11y::frame_nodes();
        auto const found
            = std::ranges::find_if(nodes, [&](a11y::Node const& n) { return n.role == role && n.name == name; });
        return found == nodes.end() ? nullptr : &*found;
    }

    testkit::GuiFrames m_gui;
    quorven::testkit::ScratchDir m_dir {"quorven-chooser-frames"};
    FileChooser m_chooser;
};

TEST_F(FileChooserFrameTest, ReportsEveryControlAndOpensWhatAssistiveTechnologyClicks)
{
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("a.pdf"), "%PDF-1.7\n"));
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("b.txt"), "x"));
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("sub") / "c.pdf", "%PDF-1.7\n"));
    open_file_chooser(m_chooser, m_dir.path());
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());

    a11y::Node const* dialog = node(a11y::Role::Group, "Open PDF");
    ASSERT_NE(dialog, nullptr);
    a11y::Node const* path = node(a11y::Role::TextField, "Path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->value, m_dir.path().string());
    for (char const* name : {"Up", "Open", "Cancel"}) {
        SCOPED_TRACE(name);
        a11y::Node const* button = node(a11y::Role::Button, name);
        ASSERT_NE(button, nullptr);
        // The buttons must hang directly under the dialog's group, and the rows below under the
        // list, since a screen reader finds its way by these parents.
        EXPECT_EQ(button->parent, dialog->id);
    }
    a11y::Node const* list = node(a11y::Role::List, "Folder contents");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> items;
    for (a11y::Node const& n : a11y::frame_nodes()) {
        if (n.role == a11y::Role::ListItem) {
            EXPECT_EQ(n.parent, list->id);
            items.push_back(n.name);
        }
    }
    EXPECT_EQ(items, (std::vector<std::string> {"sub", "a.pdf"}));

    // Clicking the folder enters it; clicking a file there chooses it.
    a11y::queue_action(node(a11y::Role::ListItem, "sub")->id, a11y::Action::Click);
    // The queued click is acted on in this frame; the next one draws the folder just entered, so
    // that its rows can be looked up.
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    EXPECT_EQ(m_chooser.folder, m_dir.file("sub"));
    ASSERT_NE(node(a11y::Role::ListItem, "c.pdf"), nullptr);
    a11y::queue_action(node(a11y::Role::ListItem, "c.pdf")->id, a11y::Action::Click);
    // The choice comes back from the same frame that takes the click, and only once: the chooser
    // closes itself, and a further frame returns nothing and reports no dialog.
    EXPECT_EQ(frame(), std::optional {m_dir.file("sub").string() + "/c.pdf"});
    EXPECT_FALSE(m_chooser.open);
    EXPECT_FALSE(frame());
    EXPECT_EQ(node(a11y::Role::Group, "Open PDF"), nullptr);
}

TEST_F(FileChooserFrameTest, TypedPathOpensWithReturn)
{
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("typed.pdf"), "%PDF-1.7\n"));
    open_file_chooser(m_chooser, m_dir.path());
    // The path field has the keyboard focus with its text selected, so
    // typing replaces it; a relative path is taken in the listed folder.
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    ImGui::GetIO().AddInputCharactersUTF8("typed.pdf");
    // The letters get a frame of their own, so the field already holds the full name when Return
    // arrives.
    EXPECT_FALSE(frame());
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    // The choice is made on the press; the release is queued only afterwards.
    std::optional<std::string> const chosen = frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    EXPECT_EQ(chosen, std::optional {m_dir.file("typed.pdf").string()});
    EXPECT_FALSE(m_chooser.open);
}

// Return on a folder's path opens the folder and leaves the field edited
// with its text selected, so that a name typed right after it is taken in
// that folder; the chooser opens again where it was left.
TEST_F(FileChooserFrameTest, TypingGoesOnInTheFieldAfterReturnOpenedAFolder)
{
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("sub") / "c.pdf", "%PDF-1.7\n"));
    open_file_chooser(m_chooser, m_dir.path());
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharactersUTF8("sub");
    EXPECT_FALSE(frame());
    io.AddKeyEvent(ImGuiKey_Enter, true);
    // "sub" names a folder, so Return moves the chooser there and yields no choice.
    EXPECT_FALSE(frame());
    // Without this release the second Return below would not count as a new press, because ImGui
    // drops a key event that repeats the key's current state.
    io.AddKeyEvent(ImGuiKey_Enter, false);
    EXPECT_EQ(m_chooser.folder, m_dir.file("sub"));
    // The next frame takes the letters typed right away.
    io.AddInputCharactersUTF8("c.pdf");
    EXPECT_FALSE(frame());
    // ImGui's text input normally ends editing on Return, so this shows that the field was kept or
    // made active again.
    EXPECT_TRUE(components::text_field_active());
    EXPECT_FALSE(frame());
    io.AddKeyEvent(ImGuiKey_Enter, true);
    std::optional<std::string> const chosen = frame();
    io.AddKeyEvent(ImGuiKey_Enter, false);
    EXPECT_EQ(chosen, std::optional {m_dir.file("sub").string() + "/c.pdf"});
    EXPECT_FALSE(m_chooser.open);

    // Called without a folder, it keeps the one that the last choice was made in. The path field
    // then shows that folder, not the "c.pdf" typed before.
    open_file_chooser(m_chooser);
    EXPECT_EQ(m_chooser.folder, m_dir.file("sub"));
    EXPECT_FALSE(frame());
    a11y::Node const* path = node(a11y::Role::TextField, "Path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->value, m_dir.file("sub").string());
}

TEST_F(FileChooserFrameTest, UpAndCancel)
{
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("sub") / "c.pdf", "%PDF-1.7\n"));
    open_file_chooser(m_chooser, m_dir.file("sub"));
    EXPECT_FALSE(frame());
    a11y::queue_action(node(a11y::Role::Button, "Up")->id, a11y::Action::Click);
    EXPECT_FALSE(frame());
    // One frame is enough for Up to move from "sub" to its parent; the frame after it draws that
    // parent before Cancel is looked up.
    EXPECT_EQ(m_chooser.folder, m_dir.path());
    EXPECT_FALSE(frame());
    a11y::queue_action(node(a11y::Role::Button, "Cancel")->id, a11y::Action::Click);
    EXPECT_FALSE(frame());
    EXPECT_FALSE(m_chooser.open);
    EXPECT_FALSE(frame());
    // Checked one frame after the closing click, when the nodes come from a chooser that was
    // closed from the start.
    EXPECT_EQ(node(a11y::Role::Button, "Cancel"), nullptr);
}

} // namespace
} // namespace quorven::app::platform
