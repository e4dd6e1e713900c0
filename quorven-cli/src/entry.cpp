#include <quorven/cli/entry.h>

#include <quorven/cli/commands.h>
#include <quorven/cli/dispatch.h>
#include <quorven/cli/output.h>
#include <quorven/cli/parser.h>
#include <quorven/core/memory.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace quorven::cli {
namespace {

// Writes text to a descriptor, ignoring failures: there is nowhere left to
// report them.
void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto const written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string program_name(int argc, char** argv)
{
    if (argc < 1 || !argv[0] || !*argv[0]) {
        return "quorven";
    }
    std::string_view const path = argv[0];
    auto const slash = path.rfind('/');
    auto const name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string("quorven") : printable(name);
}

std::optional<std::string> environment(char const* name)
{
    char const* value = std::getenv(name);
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

int program_main(int argc, char** argv)
{
    // A reader that goes away makes writes fail with EPIPE, which is
    // reported like any other failure, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    core::tune_heap();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }

    ParseContext context;
    context.program_name = program_name(argc, argv);
    context.colour_stdout = colour_wanted(::isatty(STDOUT_FILENO) == 1, environment);
    context.colour_stderr = colour_wanted(::isatty(STDERR_FILENO) == 1, environment);

    auto matches = parse_command_line(args, context);
    if (!matches) {
        auto const& exit = matches.error();
        write_all(exit.to_stderr ? STDERR_FILENO : STDOUT_FILENO, exit.text);
        return exit.status;
    }

    Cli cli;
    cli.pretty = matches->pretty;
    auto commands = from_matches(*matches);
    if (!commands) {
        auto const exit = argument_error(context, matches->command, commands.error());
        write_all(STDERR_FILENO, exit.text);
        return exit.status;
    }
    cli.command = std::move(*commands);

    // Standard output is written only through this one sink, from here until
    // the error line (if any) has been written.
    Output out(STDOUT_FILENO);
    // The process ends once the command has run.
    set_document_release(DocumentRelease::KeepToExit);
    auto result = run(cli, out);
    if (!result) {
        write_all(STDERR_FILENO, printable("error: " + result.error().full_text()) + "\n");
        return 1;
    }
    return 0;
}

} // namespace quorven::cli
