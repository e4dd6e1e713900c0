#pragma once

// The argument parser: reads the process arguments with the definition of
// definition.h, writes help, version and argument errors itself, and hands
// the values of the chosen subcommand on as Matches.

#include <quorven/cli/definition.h>
#include <quorven/cli/values.h>
#include <quorven/core/target.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::cli {

// The position of an enumeration value in its list.
struct EnumChoice {
    std::size_t index = 0;
    friend bool operator==(EnumChoice, EnumChoice) = default;
};

// One value as its value parser produced it: a flag's true, a path, a number,
// an enumeration choice, a tree kind or a node id.
using ParsedValue = std::variant<bool, std::filesystem::path, std::uint8_t, std::uint32_t, std::uint64_t, float, double,
    EnumChoice, TreeKind, core::SelectionTarget>;

// The parsed command line: the global flag, the chosen subcommand, and per
// argument of that subcommand its values in command-line order (the default's
// value when it was absent and has one; none when absent without default).
struct Matches {
    bool pretty = false;
    CommandDef const* command = nullptr;
    std::vector<std::vector<ParsedValue>> values; // parallel to command->args

    // Moves the values of the argument with this id out; a second call, or an
    // id the subcommand does not have, gives none.
    [[nodiscard]] std::vector<ParsedValue> take(std::string_view id);
};

// The command line did not lead to a subcommand run: help or version (status
// 0, standard output) or an argument error (status 2, standard error).
struct ParseExit {
    int status = 0;
    bool to_stderr = false;
    std::string text;
};

struct ParseContext {
    // The program's name as help, usage lines and the version show it.
    std::string program_name = "quorven";
    // Whether text for each stream may carry colour (see colour_wanted).
    bool colour_stdout = false;
    bool colour_stderr = false;
};

// Parses the arguments that follow the program's path. With no argument at
// all the result is the top-level help on standard error with status 2.
[[nodiscard]] std::expected<Matches, ParseExit> parse_command_line(
    std::span<std::string const> args, ParseContext const& context);

enum class HelpForm : std::uint8_t { Short, Long };

// The help of the top-level command (command null) or of a subcommand.
[[nodiscard]] std::string render_help(
    ParseContext const& context, CommandDef const* command, HelpForm form, bool colour);

// An argument error in the parser's form: the message, the usage line of the
// command concerned and the hint to try --help; status 2.
[[nodiscard]] ParseExit argument_error(
    ParseContext const& context, CommandDef const* command, std::string const& message);

// Whether help and error text written to a stream should be coloured, by the
// first rule that applies: NO_COLOR non-empty, no; CLICOLOR_FORCE non-empty,
// yes; CLICOLOR "0", no; not a terminal, no; TERM other than "dumb", yes;
// CLICOLOR or CI set, yes; otherwise no. `lookup` reads one variable.
using EnvLookup = std::function<std::optional<std::string>(char const* name)>;
[[nodiscard]] bool colour_wanted(bool is_terminal, EnvLookup const& lookup);

// Text from the command line or a file made safe for a terminal: control
// characters become \xNN (\t, \n and \r keep their letters), invalid UTF-8
// becomes U+FFFD.
[[nodiscard]] std::string printable(std::string_view text);

} // namespace quorven::cli
