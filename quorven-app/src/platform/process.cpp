#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

extern char** environ;

namespace quorven::app::platform {

namespace {

// Rust's default for spawned threads, which is plenty for a thread that only
// waits; the system default of 8 MiB would only reserve address space.
constexpr std::size_t helper_stack_size = std::size_t {2} << 20U;

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};
};

void* run_thread(void* argument)
{
    std::unique_ptr<std::function<void()>> const body {static_cast<std::function<void()>*>(argument)};
    (*body)();
    return nullptr;
}

} // namespace

std::expected<pid_t, std::error_code> spawn_program(SpawnRequest const& request)
{
    SpawnSetup setup;
    if (request.quiet) {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (request.stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, request.stdout_fd, STDOUT_FILENO);
    }
    // The program may ignore SIGPIPE or block signals on its threads; a child
    // must not inherit that.
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setflags(&setup.attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

    std::vector<std::string> arguments;
    arguments.reserve(request.arguments.size() + 1);
    arguments.push_back(request.program);
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    int const failed = request.lookup == ProgramLookup::SearchPath
        ? posix_spawnp(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
        : posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (failed != 0) {
        return std::unexpected(std::error_code(failed, std::system_category()));
    }
    return pid;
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
