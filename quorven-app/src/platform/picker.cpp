#include "platform/picker.h"

#include "platform/process.h"
#include "platform/repaint.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace quorven::app::platform {

static_assert(std::char_traits<char>::length(picker_thread_name) <= max_thread_name);

namespace {

// A path longer than this is not a path zenity would print; the rest is
// read and dropped so that the dialog never blocks on a full pipe.
constexpr std::size_t max_answer = std::size_t {64} << 10U;

std::string read_answer(int fd)
{
    std::string answer;
    std::array<char, 4096> buffer {};
    while (true) {
        ssize_t const count = read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        if (answer.size() < max_answer) {
            answer.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    return answer;
}

} // namespace

struct PdfPicker::Shared {
    std::mutex mutex;
    // The dialog's process while it shows; 0 once it has been reaped.
    pid_t pid = 0;
    // Set when the picker went away: the answer is dropped.
    bool abandoned = false;
    std::atomic<bool> running {false};
};

PdfPicker::PdfPicker(std::string program)
    : m_program(std::move(program))
    , m_shared(std::make_shared<Shared>())
{
}

PdfPicker::~PdfPicker()
{
    std::lock_guard const lock {m_shared->mutex};
    m_shared->abandoned = true;
    if (m_shared->pid > 0) {
        kill(m_shared->pid, SIGTERM);
    }
}

bool PdfPicker::running() const
{
    return m_shared->running.load();
}

PickerStart PdfPicker::start(Deliver deliver)
{
    if (m_shared->running.load()) {
        return PickerStart::AlreadyRunning;
    }
    std::array<int, 2> pipe_ends {-1, -1};
    if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
        return PickerStart::Unavailable;
    }
    auto const pid = spawn_program({.program = m_program,
        .arguments = {"--file-selection", "--title=Open PDF", "--file-filter=PDF | *.pdf *.PDF"},
        .stdout_fd = pipe_ends[1],
        .quiet = true});
    close(pipe_ends[1]);
    if (!pid) {
        close(pipe_ends[0]);
        return PickerStart::Unavailable;
    }
    {
        std::lock_guard const lock {m_shared->mutex};
        m_shared->pid = *pid;
    }
    m_shared->running.store(true);
    auto wait = [shared = m_shared, pid = *pid, fd = pipe_ends[0], deliver = std::move(deliver)] {
        std::string answer = read_answer(fd);
        close(fd);
        int const status = wait_for_child(pid);
        if (answer.ends_with('\n')) {
            answer.pop_back();
        }
        std::lock_guard const lock {shared->mutex};
        shared->pid = 0;
        if (!shared->abandoned && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !answer.empty()) {
            deliver(std::move(answer));
        }
        // Only now may another dialog start, so that answers arrive in order.
        shared->running.store(false);
        request_repaint();
    };
    if (!start_detached_thread(picker_thread_name, std::move(wait))) {
        // Without its waiter the dialog's answer has nowhere to go.
        kill(*pid, SIGTERM);
        close(pipe_ends[0]);
        static_cast<void>(wait_for_child(*pid));
        std::lock_guard const lock {m_shared->mutex};
        m_shared->pid = 0;
        m_shared->running.store(false);
        return PickerStart::Unavailable;
    }
    return PickerStart::Started;
}

} // namespace quorven::app::platform
