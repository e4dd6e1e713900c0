/*
 * Runs the PDF picker against a shell script named zenity, so that no real dialog opens. The
 * fixture puts its scratch folder first on PATH, `stub` writes the script there, and `collect`
 * makes the callback that stores what the picker hands over. A test starts the picker, waits until
 * it is no longer running and then compares the stored paths; the script's recorded arguments also
 * show that the dialog has started.
 */
#include "platform/picker.h"

#include "platform/repaint.h"
#include "stub_program.h"

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace quorven::app::platform {
namespace {

using Arguments = std::vector<std::string>;

class PickerTest : public testing::Test {
protected:
    // A zenity on PATH made of `body`, recording its arguments first.
    std::filesystem::path stub(std::string const& body)
    {
        return quorven::testkit::write_script(m_dir.file("zenity"), testkit::record_arguments + body);
    }

    // What the picker delivered; read after it stopped running.
    std::vector<std::string> delivered()
    {
        std::lock_guard const lock {m_mutex};
        return m_delivered;
    }

    PdfPicker::Deliver collect()
    {
        // The lock lets the callback run on a thread other than the test's. The lambda holds
        // `this`, so the picker must be gone before the fixture, which the tests ensure by keeping
        // it a local.
        return [this](std::string path) {
            std::lock_guard const lock {m_mutex};
            m_delivered.push_back(std::move(path));
        };
    }

    quorven::testkit::ScratchDir m_dir {"quorven-picker"};
    // Reads `m_dir`, so it has to be declared after it.
    quorven::testkit::ScopedEnvironment m_path {{"PATH",
        m_dir.path().string() + ":" + std::string {std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""}}};
    std::mutex m_mutex;
    std::vector<std::string> m_delivered;
};

TEST_F(PickerTest, ChosenPathIsDeliveredWithARepaint)
{
    auto const zenity = stub("printf '%s\\n' '/home/me/a b é.pdf'\n");
    ASSERT_FALSE(zenity.empty());
    PdfPicker picker;
    // Takes away a deadline left from before, so that the one seen at the end was asked for during
    // this test.
    static_cast<void>(take_repaint_deadline());
    ASSERT_EQ(picker.start(collect()), PickerStart::Started);
    Arguments const expected = {"--file-selection", "--title=Open PDF", "--file-filter=PDF | *.pdf *.PDF"};
    EXPECT_EQ(testkit::recorded_arguments(zenity), std::optional {expected});
    ASSERT_TRUE(testkit::wait_until([&] { return !picker.running(); }));
    EXPECT_EQ(delivered(), Arguments {"/home/me/a b é.pdf"});
    EXPECT_TRUE(peek_repaint_deadline().has_value());
}

TEST_F(PickerTest, CancelledOrFailedDialogDeliversNothing)
{
    // An answer needs both a zero exit status and a path: `exit 5` loses the path it printed, and
    // a bare `echo` ends well but leaves nothing once the newline is off.
    struct Case {
        char const* name;
        std::string body;
    } const cases[] = {
        // zenity's answer to Cancel or closing the dialog.
        {"cancel", "exit 1\n"},
        {"failure with output", "echo /tmp/x.pdf; exit 5\n"},
        {"empty answer", "echo\n"},
        {"killed", "kill -9 $$\n"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(stub(row.body).empty());
        PdfPicker picker;
        ASSERT_EQ(picker.start(collect()), PickerStart::Started);
        ASSERT_TRUE(testkit::wait_until([&] { return !picker.running(); }));
        EXPECT_TRUE(delivered().empty());
        static_cast<void>(testkit::recorded_arguments(m_dir.file("zenity")));
    }
}

TEST_F(PickerTest, SecondStartWhileTheDialogShowsDoesNothing)
{
    // The stub loops until a file appears next to it, which keeps the dialog open until the test
    // writes zenity.go.
    auto const zenity = stub("while [ ! -e \"$0.go\" ]; do sleep 0.01; done\necho /tmp/one.pdf\n");
    PdfPicker picker;
    ASSERT_EQ(picker.start(collect()), PickerStart::Started);
    ASSERT_TRUE(testkit::recorded_arguments(zenity).has_value());
    EXPECT_TRUE(picker.running());
    EXPECT_EQ(picker.start(collect()), PickerStart::AlreadyRunning);
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("zenity.go"), ""));
    ASSERT_TRUE(testkit::wait_until([&] { return !picker.running(); }));
    EXPECT_EQ(delivered(), Arguments {"/tmp/one.pdf"});
    // The dialog ran once.
    std::filesystem::path log = zenity;
    // Reading the arguments above took the log away, so a second run would have made it again.
    log += ".args";
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(PickerTest, MissingZenityIsReported)
{
    // This PATH holds just the scratch folder, where no stub was written, so an installed zenity
    // is not found either.
    quorven::testkit::ScopedEnvironment const empty_path {{"PATH", m_dir.path().string()}};
    PdfPicker picker;
    EXPECT_EQ(picker.start(collect()), PickerStart::Unavailable);
    EXPECT_FALSE(picker.running());
}

TEST_F(PickerTest, PickerThatGoesAwayEndsTheDialogAndDropsItsAnswer)
{
    // The trap is set before the stub says it runs, so that the test's
    // signal always finds it.
    auto const zenity = quorven::testkit::write_script(m_dir.file("zenity"),
        "trap 'touch \"$0.ended\"; echo /tmp/late.pdf; exit 0' TERM\n" + testkit::record_arguments
            + "while :; do sleep 0.01; done\n");
    {
        PdfPicker picker;
        ASSERT_EQ(picker.start(collect()), PickerStart::Started);
        ASSERT_TRUE(testkit::recorded_arguments(zenity).has_value());
    }
    EXPECT_TRUE(testkit::wait_until([&] { return std::filesystem::exists(m_dir.file("zenity.ended")); }));
    // The trap prints a path and exits with 0, which would count as an answer if the picker still
    // listened.
    EXPECT_TRUE(delivered().empty());
}

} // namespace
} // namespace quorven::app::platform
