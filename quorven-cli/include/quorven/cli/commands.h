#pragma once

// The parsed command line as the dispatcher reads it: the global flag and one
// record per subcommand, whose fields are the arguments in definition order.

#include <quorven/cli/parser.h>
#include <quorven/cli/values.h>
#include <quorven/core/target.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::cli {

namespace command {

using Path = std::filesystem::path;
using core::SelectionTarget;

struct Info {
    static constexpr std::string_view name = "info";
    Path file;
};
struct Tree {
    static constexpr std::string_view name = "tree";
    Path file;
    TreeKind kind;
};
struct Node {
    static constexpr std::string_view name = "node";
    Path file;
    SelectionTarget id;
};
struct Breadcrumb {
    static constexpr std::string_view name = "breadcrumb";
    Path file;
    SelectionTarget id;
};
struct Hit {
    static constexpr std::string_view name = "hit";
    Path file;
    std::uint32_t page = 0;
    double x = 0;
    double y = 0;
    PickMode layer = PickMode::All;
};
struct ReadingOrder {
    static constexpr std::string_view name = "reading-order";
    Path file;
    std::uint32_t page = 0;
    OrderSource from = OrderSource::Structure;
};
struct Speech {
    static constexpr std::string_view name = "speech";
    Path file;
    SpeechPreset preset = SpeechPreset::Structure;
    bool show_skipped = false;
};
struct Table {
    static constexpr std::string_view name = "table";
    Path file;
    SelectionTarget id;
};
struct TagBoxes {
    static constexpr std::string_view name = "tag-boxes";
    Path file;
    std::uint32_t page = 0;
};
struct Render {
    static constexpr std::string_view name = "render";
    Path file;
    std::uint32_t page = 0;
    Path output;
    float scale = 2;
    bool boxes = false;
    std::vector<SelectionTarget> highlight;
    std::optional<XrayMode> xray;
    bool invisible = false;
    std::vector<SelectionTarget> isolate;
    std::vector<SelectionTarget> hide;
    std::optional<std::uint32_t> step;
    std::optional<std::uint32_t> clip;
    bool alpha = false;
};
struct Compare {
    static constexpr std::string_view name = "compare";
    Path file;
    std::uint32_t page = 0;
    Path output;
    float scale = 1;
    std::uint8_t tolerance = 48;
    std::optional<Path> pdfium;
};
struct Validate {
    static constexpr std::string_view name = "validate";
    Path file;
    ValidationProfile profile = ValidationProfile::Ua1;
    // When present, validate uses this custom profile and ignores `profile`.
    std::optional<Path> profile_file;
    std::optional<Path> verapdf;
    bool install = false;
    std::uint64_t timeout = 300;
};

} // namespace command

// One variant per subcommand, in the order of the definition (the order the
// dispatcher switches on).
using Commands = std::variant<command::Info, command::Tree, command::Node, command::Breadcrumb, command::Hit,
    command::ReadingOrder, command::Speech, command::Table, command::TagBoxes, command::Render, command::Compare,
    command::Validate>;

struct Cli {
    bool pretty = false;
    Commands command;
};

// Converts the parser's result for the chosen subcommand, moving each value
// out. Fails with "a subcommand is required but one was not provided", "the
// subcommand '{}' wasn't recognized" or "the following required argument was
// not provided: " and the id; none of these can happen while the definition
// and the records agree.
[[nodiscard]] std::expected<Commands, std::string> from_matches(Matches& matches);

} // namespace quorven::cli
