#pragma once

// The one definition of the command line: the top-level command with its
// global flag and the twelve subcommands with their arguments. Parsing, help
// and the tests all read this table; a new argument is a new row.

#include <quorven/cli/values.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorven::cli {

// How the text of an argument is read.
enum class ValueKind : std::uint8_t {
    Flag, // takes no value
    Path, // any non-empty text, taken as the operating system passes it
    U8,
    U32,
    U64,
    F32,
    F64,
    Enum, // one of ArgDef::choices, by exact name
    Tree, // a tree kind (parse_tree_kind)
    NodeId, // a node id (node_id::parse)
};

enum class Times : std::uint8_t { Once, Repeatable };

struct ArgDef {
    // The argument's id: the positional's name, or the long option's name with
    // "-" written as "_". The value name is the id in upper case.
    std::string_view id;
    // Positionals are taken by position in the order of the table; the others
    // are written as "--" and the id with "_" as "-".
    bool positional = false;
    // The only short option is -o of render and compare.
    char short_name = 0;
    ValueKind kind = ValueKind::Path;
    std::span<EnumValue const> choices = {};
    Times times = Times::Once;
    bool required = false;
    // The default as text, run through the value parser when the argument is
    // absent; null for no default. The text lives for the whole process.
    std::string_view (*default_text)() = nullptr;
    // A positional that takes "-12.5" as its value rather than as an option.
    bool negative_numbers = false;
    std::string_view help;
    // Ids of the arguments of the same command that this one excludes; the
    // exclusion holds both ways.
    std::span<std::string_view const> excludes = {};
};

struct CommandDef {
    std::string_view name;
    std::string_view about;
    std::span<ArgDef const> args;
};

struct Definition {
    std::string_view name; // "quorven"
    std::string_view version; // "0.1.0"
    std::string_view about;
    // The global flag --pretty, accepted before and after the subcommand.
    ArgDef const& pretty;
    std::span<CommandDef const> subcommands;
};

// Built once, on first use; safe to call from any thread.
[[nodiscard]] Definition const& command_definition();

// "--" and the id with "_" written as "-": "--show-skipped".
[[nodiscard]] std::string long_flag(ArgDef const& arg);
// The id in upper case: "SHOW_SKIPPED".
[[nodiscard]] std::string value_name(ArgDef const& arg);
// How help and errors name the argument: "<FILE>", "--scale <SCALE>",
// "--output <OUTPUT>", "--boxes".
[[nodiscard]] std::string display_arg(ArgDef const& arg);

[[nodiscard]] CommandDef const* find_subcommand(std::string_view name);

} // namespace quorven::cli
