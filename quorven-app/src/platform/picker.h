#pragma once

// The Open PDF dialog. zenity shows the desktop's file dialog in a process of
// its own, so the frame loop keeps running while the user chooses: a helper
// thread waits for the answer and hands the chosen path over. Without
// zenity the caller shows the in-window chooser (platform/file_chooser.h).

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorven::app::platform {

// The name of the thread that waits for the dialog.
inline constexpr char const* picker_thread_name = "quorven-picker";

// What `PdfPicker::start` did.
enum class PickerStart : std::uint8_t {
    // The dialog is showing.
    Started,
    // A dialog from an earlier start is still showing; nothing changed.
    AlreadyRunning,
    // The dialog program is not on PATH or cannot run: show the in-window
    // chooser instead.
    Unavailable,
};

class PdfPicker {
public:
    // Called with the chosen path, on the helper thread: it should only
    // queue the path for the frame loop.
    using Deliver = std::function<void(std::string path)>;

    // `program` is the dialog program, looked up on PATH.
    explicit PdfPicker(std::string program = "zenity");
    PdfPicker(PdfPicker const&) = delete;
    PdfPicker& operator=(PdfPicker const&) = delete;
    // Closes a dialog that is still showing; its answer is not delivered.
    ~PdfPicker();

    // Shows "Open PDF" with the filter "PDF" (*.pdf, *.PDF) unless a dialog
    // is already showing. When the user chooses a file, `deliver` gets its
    // path and the frame loop is asked for a repaint; a cancelled dialog (or
    // one that fails) delivers nothing. GUI thread.
    PickerStart start(Deliver deliver);

    // Whether a dialog is showing.
    bool running() const;

private:
    struct Shared;
    std::string m_program;
    std::shared_ptr<Shared> m_shared;
};

} // namespace quorven::app::platform
