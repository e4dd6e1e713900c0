/*
 * Starts child programs through the verapdf spawn helper and runs short jobs on detached threads.
 * A pid from spawn_program can go to wait_for_child, which blocks the caller, or to
 * reap_in_background, which makes the same wait on a thread of its own. A pid is to be waited for
 * once, as a successful wait uses up the child's status.
 */
#include "platform/process.h"

#include <quorven/verapdf/process.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quorven::app::platform {

namespace {

// Rust's default for spawned threads, which is plenty for a thread that only
// waits; the system default of 8 MiB would only reserve address space.
constexpr std::size_t helper_stack_size = std::size_t {2} << 20U;

void* run_thread(void* argument)
{
    // Takes over the function that start_detached_thread released, so that it is destroyed here
    // once it has run.
    std::unique_ptr<std::function<void()>> const body {static_cast<std::function<void()>*>(argument)};
    (*body)();
    return nullptr;
}

} // namespace

std::expected<pid_t, std::error_code> spawn_program(SpawnRequest const& request)
{
    namespace process = verapdf::process;
    process::SpawnOptions options {.out = request.stdout_fd >= 0 ? request.stdout_fd : process::inherit_stream};
    if (request.quiet) {
        options.in = process::null_stream;
        options.err = process::null_stream;
    }
    return process::spawn({.program = request.program, .args = request.arguments}, options);
}

bool start_detached_thread(std::string const& name, std::function<void()> body)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attributes, helper_stack_size);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto named = std::make_unique<std::function<void()>>([name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name.c_str());
        body();
    });
    pthread_t thread {};
    int const failed = pthread_create(&thread, &attributes, run_thread, named.get());
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        return false;
    }
    // The new thread owns the function now and may already have deleted it, so the pointer is
    // given up without being read. When pthread_create fails, named still owns it and frees it on
    // return.
    static_cast<void>(named.release());
    return true;
}

int wait_for_child(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

void reap_in_background(pid_t pid, std::string const& name)
{
    static_cast<void>(start_detached_thread(name, [pid] { static_cast<void>(wait_for_child(pid)); }));
}

} // namespace quorven::app::platform
