/*
 * Turns command-line words into either a Matches value or a ParseExit, which carries an exit
 * status, a choice of stream and the finished text. parse_command_line reads the words before the
 * subcommand name, then hands the rest to a SubcommandParser, which stores values by argument
 * position and afterwards checks conflicts, required arguments and defaults. Help and version
 * requests travel the same unexpected path as errors but with status 0, so a caller has to look at
 * the status to tell them apart. Text for standard output is styled with colour_stdout and text
 * for standard error with colour_stderr.
 */
#include <quorven/cli/parser.h>

#include <quorven/cli/node_id.h>
#include <quorven/core/json.h>

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

namespace quorven::cli {
namespace {

// Styles of help and error text, as ANSI SGR sequences; with colour off every
// style writes the text unchanged.
class Styler {
public:
    explicit Styler(bool colour)
        : m_colour(colour)
    {
    }
    [[nodiscard]] std::string header(std::string_view text) const { return wrap("\x1b[1m\x1b[4m", text); }
    [[nodiscard]] std::string literal(std::string_view text) const { return wrap("\x1b[1m", text); }
    [[nodiscard]] std::string error(std::string_view text) const { return wrap("\x1b[1m\x1b[31m", text); }
    [[nodiscard]] std::string invalid(std::string_view text) const { return wrap("\x1b[33m", text); }
    [[nodiscard]] std::string valid(std::string_view text) const { return wrap("\x1b[32m", text); }

private:
    // One reset ends every style that is on, so two opening sequences, as in header, need just one
    // closing one. For the same reason styled text can't be nested: a styled piece inside another
    // would switch the outer style off at its end.
    [[nodiscard]] std::string wrap(std::string_view style, std::string_view text) const
    {
        if (!m_colour) {
            return std::string(text);
        }
        return fmt::format("{}{}\x1b[0m", style, text);
    }
    bool m_colour;
};

constexpr std::string_view help_subcommand_about = "Print this message or the help of the given subcommand(s)";

// Names the subcommand list shows and suggestions pick from.
std::vector<std::string_view> subcommand_names()
{
    std::vector<std::string_view> names;
    for (auto const& command : command_definition().subcommands) {
        names.push_back(command.name);
    }
    // The name "help" is matched by parse_command_line before find_subcommand is asked, so it is
    // added by hand here. Without it, a mistyped "hepl" could not be matched against it in
    // suggestions.
    names.push_back("help");
    return names;
}

// Decides whether a command has two forms of help at all: only enumerations have per-value help to
// add in the long form. Positionals count here as well as options.
bool has_enum_option(CommandDef const& command)
{
    return std::any_of(
        command.args.begin(), command.args.end(), [](ArgDef const& arg) { return arg.kind == ValueKind::Enum; });
}

// Width of a column, counted in characters of the unstyled text.
std::size_t text_width(std::string_view text)
{
    std::size_t width = 0;
    for (char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped. For example "é"
        // is C3 A9: C3 is counted, A9 masks to 80 and is not, so the width is 1. A wide or
        // combining character also counts as one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

std::string usage_line(ParseContext const& context, CommandDef const* command, Styler const& style)
{
    // A null command stands for the top level, before any subcommand has been recognized.
    if (!command) {
        return fmt::format("{} [OPTIONS] <COMMAND>", style.literal(context.program_name));
    }
    std::string line = style.literal(fmt::format("{} {}", context.program_name, command->name));
    line += " [OPTIONS]";
    // Two passes put required options ahead of positionals whatever their order in the definition.
    // Optional ones are not spelled out, since "[OPTIONS]" already covers them.
    for (auto const& arg : command->args) {
        if (!arg.positional && arg.required) {
            line += fmt::format(" {} <{}>", style.literal(long_flag(arg)), value_name(arg));
        }
    }
    for (auto const& arg : command->args) {
        if (arg.positional) {
            line += fmt::format(" {}", display_arg(arg));
        }
    }
    return line;
}

// One row of an options or arguments list: the left column and the help.
struct HelpRow {
    // Column widths are measured on this text because escape sequences in left_styled take bytes
    // but no columns. Both must spell the same visible characters, or the help column shifts when
    // colour is on.
    std::string left; // unstyled
    std::string left_styled;
    std::string help;
    std::vector<EnumValue> choices;
    std::string default_text;
};

HelpRow row_for(ArgDef const& arg, Styler const& style)
{
    HelpRow row;
    if (arg.positional) {
        row.left = "  " + display_arg(arg);
        row.left_styled = "  " + style.literal(display_arg(arg));
    } else {
        // The four spaces take the place of "-x, ", which is also four characters, so long names
        // line up whether or not an option has a short one. A zero short_name means there is none.
        std::string const short_part = arg.short_name ? fmt::format("-{}, ", arg.short_name) : "    ";
        std::string const value_part = arg.kind == ValueKind::Flag ? "" : " <" + value_name(arg) + ">";
        row.left = "  " + short_part + long_flag(arg) + value_part;
        std::string const styled_short
            = arg.short_name ? style.literal(fmt::format("-{}", arg.short_name)) + ", " : std::string("    ");
        row.left_styled = "  " + styled_short + style.literal(long_flag(arg)) + value_part;
    }
    row.help = std::string(arg.help);
    row.choices.assign(arg.choices.begin(), arg.choices.end());
    // The default is a function that may be null. It is called when the row is built, and
    // apply_defaults parses the text of the same function, so help shows the value that is really
    // used.
    if (arg.default_text) {
        row.default_text = std::string(arg.default_text());
    }
    return row;
}

HelpRow plain_row(std::string_view short_name, std::string_view long_name, std::string_view help, Styler const& style)
{
    HelpRow row;
    std::string const short_part = short_name.empty() ? "    " : std::string(short_name) + ", ";
    row.left = "  " + short_part + std::string(long_name);
    row.left_styled = "  " + (short_name.empty() ? std::string("    ") : style.literal(short_name) + ", ")
        + style.literal(long_name);
    row.help = std::string(help);
    return row;
}

// Short form: one line per row, help after an aligned column; enumerations
// list their names in brackets.
void write_rows_short(std::string& out, std::vector<HelpRow> const& rows)
{
    std::size_t width = 0;
    for (auto const& row : rows) {
        width = std::max(width, text_width(row.left));
    }
    for (auto const& row : rows) {
        out += row.left_styled;
        // The padding comes from the unstyled text, although the styled text was printed. With a
        // widest row of 20 characters, a row of 14 gets 20 - 14 + 2 = 8 spaces. The subtraction
        // can't wrap, because width is the maximum over these same rows.
        out.append(width - text_width(row.left) + 2, ' ');
        out += row.help;
        if (!row.default_text.empty()) {
            out += fmt::format(" [default: {}]", row.default_text);
        }
        if (!row.choices.empty()) {
            std::vector<std::string_view> names;
            for (auto const& choice : row.choices) {
                names.push_back(choice.name);
            }
            out += fmt::format(" [possible values: {}]", fmt::join(names, ", "));
        }
        out += "\n";
    }
}

// Long form: the help on the next line, indented, and every enumeration value
// with its own help; rows separated by a blank line.
void write_rows_long(std::string& out, std::vector<HelpRow> const& rows)
{
    constexpr std::string_view indent = "          ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto const& row = rows[i];
        if (i > 0) {
            out += "\n";
        }
        out += row.left_styled + "\n";
        out += fmt::format("{}{}\n", indent, row.help);
        if (!row.choices.empty()) {
            std::size_t width = 0;
            for (auto const& choice : row.choices) {
                // The extra 1 is the colon after the name. Sizes are in bytes, which equals
                // columns for ASCII names.
                width = std::max(width, choice.name.size() + 1);
            }
            out += fmt::format("\n{}Possible values:\n", indent);
            for (auto const& choice : row.choices) {
                out += fmt::format("{}- {}:", indent, choice.name);
                // The - 1 takes off the colon already written and the + 1 leaves a gap after the
                // longest name. With names of 4 and 9 bytes, width is 10: the short one gets 6
                // spaces and the long one 1, so both help texts start 11 columns after the dash
                // and its space.
                out.append(width - choice.name.size() - 1 + 1, ' ');
                out += fmt::format("{}\n", choice.help);
            }
        }
        if (!row.default_text.empty()) {
            out += fmt::format("\n{}[default: {}]\n", indent, row.default_text);
        }
    }
}

std::string top_help(ParseContext const& context, Styler const& style)
{
    auto const& definition = command_definition();
    std::string out;
    out += fmt::format("{}\n\n", definition.about);
    out += fmt::format("{} {}\n\n", style.header("Usage:"), usage_line(context, nullptr, style));
    out += style.header("Commands:") + "\n";
    std::size_t width = 0;
    auto const names = subcommand_names();
    for (auto name : names) {
        width = std::max(width, name.size());
    }
    for (auto const& command : definition.subcommands) {
        out += "  " + style.literal(command.name);
        out.append(width - command.name.size() + 2, ' ');
        out += fmt::format("{}\n", command.about);
    }
    out += "  " + style.literal("help");
    // The 4 is the length of "help". That name is in names, so width is at least 4 and the
    // unsigned subtraction can't wrap.
    out.append(width - 4 + 2, ' ');
    out += fmt::format("{}\n\n", help_subcommand_about);
    out += style.header("Options:") + "\n";
    std::vector<HelpRow> rows;
    rows.push_back(row_for(definition.pretty, style));
    rows.push_back(plain_row("-h", "--help", "Print help", style));
    rows.push_back(plain_row("-V", "--version", "Print version", style));
    write_rows_short(out, rows);
    return out;
}

std::string command_help(ParseContext const& context, CommandDef const& command, HelpForm form, Styler const& style)
{
    bool const differs = has_enum_option(command);
    // The long layout is used only when it would show more. For a command without enumerations
    // "--help" therefore prints exactly what "-h" does, and the help row below makes no mention of
    // another form.
    bool const long_form = form == HelpForm::Long && differs;
    std::string out;
    out += fmt::format("{}\n\n", command.about);
    out += fmt::format("{} {}\n\n", style.header("Usage:"), usage_line(context, &command, style));

    std::vector<HelpRow> positionals;
    std::vector<HelpRow> options;
    // The conditional picks one of the two vectors by reference, so each list keeps the order of
    // the definition.
    for (auto const& arg : command.args) {
        (arg.positional ? positionals : options).push_back(row_for(arg, style));
    }
    // The pretty option is not part of the command's own arguments, yet SubcommandParser accepts
    // it after any subcommand, so its row is added here.
    options.push_back(row_for(command_definition().pretty, style));
    std::string_view help_text = "Print help";
    if (differs) {
        help_text
            = form == HelpForm::Long ? "Print help (see a summary with '-h')" : "Print help (see more with '--help')";
    }
    options.push_back(plain_row("-h", "--help", help_text, style));

    auto write_rows = long_form ? write_rows_long : write_rows_short;
    if (!positionals.empty()) {
        out += style.header("Arguments:") + "\n";
        write_rows(out, positionals);
        out += "\n";
    }
    out += style.header("Options:") + "\n";
    write_rows(out, options);
    return out;
}

// The message is printed as it stands, so text taken from the user has to go through printable
// before it is put in here. Tips follow the message, each after a blank line.
struct ErrorParts {
    std::string message;
    std::vector<std::string> tips;
};

// Builds the text shared by all errors: message, tips, the usage of the given command and a
// pointer to "--help". The exit has status 2 and goes to standard error, and styling follows that
// stream. Callers that style parts of their message must use colour_stderr too, or one error would
// mix plain and coloured text.
ParseExit make_error(ParseContext const& context, CommandDef const* command, ErrorParts const& parts)
{
    Styler const style(context.colour_stderr);
    std::string text = fmt::format("{} {}\n", style.error("error:"), parts.message);
    for (auto const& tip : parts.tips) {
        text += fmt::format("\n  {} {}\n", style.valid("tip:"), tip);
    }
    text += fmt::format("\n{} {}\n\nFor more information, try '{}'.\n", style.header("Usage:"),
        usage_line(context, command, style), style.literal("--help"));
    return ParseExit {2, true, std::move(text)};
}

// The known names are used only for tokens that begin with "--", so callers handling short options
// or stray values pass an empty list. could_be_value tells that a positional is still open, in
// which case the tip about "--" offers a way to pass a dashed text as its value.
ParseExit unexpected_argument(ParseContext const& context, CommandDef const* command, std::string_view token,
    std::vector<std::string_view> const& known, bool could_be_value)
{
    Styler const style(context.colour_stderr);
    ErrorParts parts;
    parts.message = fmt::format("unexpected argument '{}' found", style.invalid(printable(token)));
    if (token.starts_with("--")) {
        // Only the part before "=" is compared, so the value in "--nmae=5" doesn't affect the
        // similarity. Without "=", find yields npos and substr keeps the whole token.
        auto name = token.substr(0, token.find('='));
        if (auto similar = closest_name(name, known)) {
            parts.tips.push_back(fmt::format("a similar argument exists: '{}'", style.valid(*similar)));
        }
    }
    if (could_be_value && token.starts_with("-")) {
        parts.tips.push_back(fmt::format("to pass '{}' as a value, use '{}'", style.invalid(printable(token)),
            style.valid(fmt::format("-- {}", printable(token)))));
    }
    return make_error(context, command, parts);
}

// Runs an argument's value parser on one text.
std::expected<ParsedValue, ValueError> parse_value(ArgDef const& arg, std::string_view text)
{
    auto const fail
        = [](std::string reason) { return std::unexpected(ValueError {std::move(reason), {}, std::nullopt}); };
    // Paths are handled before the UTF-8 check, because a file name may hold bytes that are not
    // valid UTF-8. Moving this below the check would make such files impossible to name.
    if (arg.kind == ValueKind::Path) {
        if (text.empty()) {
            return fail("a path must not be empty");
        }
        return ParsedValue(std::filesystem::path(std::string(text)));
    }
    if (!core::json::is_valid_utf8(text)) {
        return fail("invalid UTF-8 was detected");
    }
    switch (arg.kind) {
    // The text is ignored: the presence of a flag is its value. Absent flags get false in
    // apply_defaults.
    case ValueKind::Flag:
        return ParsedValue(true);
    case ValueKind::Path:
        break;
    case ValueKind::U8: {
        auto value = values::parse_bounded_unsigned(text, std::numeric_limits<std::uint8_t>::max());
        if (!value) {
            return std::unexpected(value.error());
        }
        // The cast can't lose bits, since the parser was given the largest value of this type as
        // its bound.
        return ParsedValue(static_cast<std::uint8_t>(*value));
    }
    case ValueKind::U32: {
        auto value = values::parse_bounded_unsigned(text, std::numeric_limits<std::uint32_t>::max());
        if (!value) {
            return std::unexpected(value.error());
        }
        return ParsedValue(static_cast<std::uint32_t>(*value));
    }
    case ValueKind::U64: {
        auto value = values::parse_u64(text);
        if (!value) {
            return std::unexpected(value.error());
        }
        return ParsedValue(*value);
    }
    case ValueKind::F32: {
        auto value = values::parse_f32(text);
        if (!value) {
            return std::unexpected(value.error());
        }
        return ParsedValue(*value);
    }
    case ValueKind::F64: {
        auto value = values::parse_f64(text);
        if (!value) {
            return std::unexpected(value.error());
        }
        return ParsedValue(*value);
    }
    case ValueKind::Enum: {
        auto index = values::parse_enum(text, arg.choices);
        if (!index) {
            return std::unexpected(index.error());
        }
        // The result keeps the index that parse_enum returned, not the text the user typed.
        return ParsedValue(EnumChoice {*index});
    }
    case ValueKind::Tree: {
        auto kind = parse_tree_kind(text);
        if (!kind) {
            return fail(kind.error());
        }
        return ParsedValue(*kind);
    }
    case ValueKind::NodeId: {
        auto target = node_id::parse(text);
        if (!target) {
            return fail(target.error().message());
        }
        return ParsedValue(std::move(*target));
    }
    }
    // Reached only for a kind without a returning case above. Path breaks out of the switch but
    // has already returned before it.
    return fail("unsupported value");
}

ParseExit invalid_value(ParseContext const& context, CommandDef const* command, ArgDef const& arg,
    std::string_view text, ValueError const& error)
{
    Styler const style(context.colour_stderr);
    ErrorParts parts;
    parts.message
        = fmt::format("invalid value '{}' for '{}'", style.invalid(printable(text)), style.literal(display_arg(arg)));
    if (!error.reason.empty()) {
        // The reason is escaped like the user's text, so control characters in it don't reach the
        // terminal.
        parts.message += ": " + printable(error.reason);
    }
    if (!error.possible.empty()) {
        std::vector<std::string> names;
        for (auto name : error.possible) {
            names.push_back(style.valid(name));
        }
        parts.message += fmt::format("\n  [possible values: {}]", fmt::join(names, ", "));
    }
    if (error.suggestion) {
        parts.tips.push_back(fmt::format("a similar value exists: '{}'", style.valid(*error.suggestion)));
    }
    return make_error(context, command, parts);
}

// A text that a positional taking negative numbers reads as its value.
bool looks_like_number(std::string_view text)
{
    // The test accepts more than the positional itself might: if parse_f64 reads "-1.5", an
    // integer positional receives it and reports an invalid value, rather than the token being
    // taken for an unknown option "-1".
    return values::parse_f64(text).has_value();
}

// Parses the words after one subcommand name. An instance serves for a single parse call, which
// moves the matches out and leaves the counters as they are. It keeps references to the context
// and the command, so both must outlive it. The returned Matches holds a pointer to the command as
// well.
class SubcommandParser {
public:
    SubcommandParser(ParseContext const& context, CommandDef const& command, bool pretty_seen)
        : m_context(context)
        , m_command(command)
        , m_style(context.colour_stderr)
        , m_pretty_seen(pretty_seen)
    {
        m_matches.command = &command;
        // values, m_counts and command.args share one index: entry i of each belongs to the same
        // argument. The sizes are fixed here and must stay equal, as store and the later checks
        // index without a range test.
        m_matches.values.resize(command.args.size());
        m_counts.resize(command.args.size(), 0);
        m_matches.pretty = pretty_seen;
        for (std::size_t i = 0; i < command.args.size(); ++i) {
            if (command.args[i].positional) {
                m_positionals.push_back(i);
            }
        }
    }

    // Reads the tokens from left to right and stops at the first exit, so a "--help" wins over
    // missing arguments and over mistakes after it, but not over a mistake before it. The checks
    // on the whole line run only once all tokens are stored.
    std::expected<Matches, ParseExit> parse(std::span<std::string const> tokens)
    {
        bool only_positionals = false;
        for (std::size_t t = 0; t < tokens.size(); ++t) {
            std::string_view const token = tokens[t];
            std::optional<std::string_view> next;
            if (t + 1 < tokens.size()) {
                next = tokens[t + 1];
            }
            bool consumed_next = false;
            std::optional<ParseExit> exit;
            // Only the first "--" is a separator. A second one finds only_positionals set and is
            // taken as a positional value, as is a text such as "--pretty" after it.
            if (!only_positionals && token == "--") {
                only_positionals = true;
            } else if (!only_positionals && token.starts_with("--")) {
                // A lone "-" has size 1, fails the size test below and becomes a positional. A
                // token such as "-5" does too, but only if the next open positional takes negative
                // numbers. Once that one is filled, "-5" is read as a short option again.
                exit = long_option(token, next, consumed_next);
            } else if (!only_positionals && token.size() > 1 && token.front() == '-'
                && !(next_positional_takes_negative() && looks_like_number(token))) {
                exit = short_option(token, next, consumed_next);
            } else {
                exit = positional(token);
            }
            if (exit) {
                return std::unexpected(std::move(*exit));
            }
            if (consumed_next) {
                // The option has already used the following token as its value, so the loop must
                // not read it a second time.
                ++t;
            }
        }
        // Conflicts are reported before missing arguments, and defaults come last. A default
        // doesn't satisfy a required argument, since check_required looks only at what was given.
        if (auto exit = check_exclusions()) {
            return std::unexpected(std::move(*exit));
        }
        if (auto exit = check_required()) {
            return std::unexpected(std::move(*exit));
        }
        if (auto exit = apply_defaults()) {
            return std::unexpected(std::move(*exit));
        }
        return std::move(m_matches);
    }

private:
    bool next_positional_takes_negative() const
    {
        return m_next_positional < m_positionals.size()
            && m_command.args[m_positionals[m_next_positional]].negative_numbers;
    }

    // The views point into m_long_names and so stay valid as long as the parser.
    std::vector<std::string_view> known_long_names() const
    {
        std::vector<std::string_view> names;
        for (auto const& name : m_long_names) {
            names.push_back(name);
        }
        return names;
    }

    ParseExit help(HelpForm form) const
    {
        return ParseExit {0, false, render_help(m_context, &m_command, form, m_context.colour_stdout)};
    }

    ParseExit used_twice(ArgDef const& arg) const
    {
        return make_error(m_context, &m_command,
            {fmt::format("the argument '{}' cannot be used multiple times", m_style.literal(display_arg(arg))), {}});
    }

    ParseExit value_required(ArgDef const& arg) const
    {
        return make_error(m_context, &m_command,
            {fmt::format("a value is required for '{}' but none was supplied", m_style.literal(display_arg(arg))), {}});
    }

    ParseExit unexpected_value(std::string_view value, std::string_view flag) const
    {
        return make_error(m_context, &m_command,
            {fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                 m_style.invalid(printable(value)), m_style.literal(flag)),
                {}});
    }

    std::optional<ParseExit> pretty_flag(std::optional<std::string_view> inline_value)
    {
        if (inline_value) {
            return unexpected_value(*inline_value, "--pretty");
        }
        // m_pretty_seen starts with what parse_command_line saw, so giving "--pretty" once before
        // and once after the subcommand name is a repeat too.
        if (m_pretty_seen) {
            return used_twice(command_definition().pretty);
        }
        m_pretty_seen = true;
        m_matches.pretty = true;
        return std::nullopt;
    }

    // Stores one occurrence of an option or positional after its value
    // parser accepted the text.
    std::optional<ParseExit> store(std::size_t index, std::string_view text)
    {
        auto const& arg = m_command.args[index];
        // The repeat test comes before the value parser, so a second occurrence is reported as a
        // repeat even when its value is also invalid.
        if (arg.times == Times::Once && m_counts[index] > 0) {
            return used_twice(arg);
        }
        ++m_counts[index];
        auto value = parse_value(arg, text);
        if (!value) {
            return invalid_value(m_context, &m_command, arg, text, value.error());
        }
        m_matches.values[index].push_back(std::move(*value));
        return std::nullopt;
    }

    // The value of an option given as "--name value" or "-o value": the next
    // token, unless there is none or it looks like another option.
    std::optional<ParseExit> take_next_value(
        std::size_t index, std::optional<std::string_view> next, bool& consumed_next)
    {
        auto const& arg = m_command.args[index];
        // A following token that begins with "-" is refused as a value, negative numbers and "--"
        // included, while a lone "-" is taken. To pass -5 the user joins it to the option, as in
        // "--name=-5" or "-n-5". On refusal consumed_next stays false.
        if (!next || (next->size() > 1 && next->front() == '-')) {
            return value_required(arg);
        }
        consumed_next = true;
        return store(index, *next);
    }

    std::optional<ParseExit> long_option(
        std::string_view token, std::optional<std::string_view> next, bool& consumed_next)
    {
        auto body = token.substr(2);
        std::optional<std::string_view> inline_value;
        // The split is at the first "=", so "--name=a=b" gives the name "name" and the value
        // "a=b". "--name=" gives an empty value, which is not the same as none: it goes to the
        // value parser and the next token is left alone.
        if (auto const equals = body.find('='); equals != std::string_view::npos) {
            inline_value = body.substr(equals + 1);
            body = body.substr(0, equals);
        }
        // "help" and "pretty" are tested before the command's arguments, so a definition using one
        // of these as a long name would not be reached.
        if (body == "help") {
            if (inline_value) {
                return unexpected_value(*inline_value, "--help");
            }
            return help(HelpForm::Long);
        }
        if (body == "pretty") {
            return pretty_flag(inline_value);
        }
        for (std::size_t i = 0; i < m_command.args.size(); ++i) {
            auto const& arg = m_command.args[i];
            // The comparison is exact after the leading "--" is cut off: shortened names are not
            // accepted.
            if (arg.positional || long_flag(arg).substr(2) != body) {
                continue;
            }
            if (arg.kind == ValueKind::Flag) {
                if (inline_value) {
                    return unexpected_value(*inline_value, long_flag(arg));
                }
                return store(i, "");
            }
            if (inline_value) {
                return store(i, *inline_value);
            }
            return take_next_value(i, next, consumed_next);
        }
        return unexpected_argument(
            m_context, &m_command, token, known_long_names(), m_next_positional < m_positionals.size());
    }

    std::optional<ParseExit> short_option(
        std::string_view token, std::optional<std::string_view> next, bool& consumed_next)
    {
        // The caller has checked that the token has at least two characters, so this index is
        // valid.
        char const name = token[1];
        auto rest = token.substr(2);
        if (name == 'h') {
            return help(HelpForm::Short);
        }
        for (std::size_t i = 0; i < m_command.args.size(); ++i) {
            auto const& arg = m_command.args[i];
            if (arg.short_name != name) {
                continue;
            }
            if (!rest.empty()) {
                // One "=" is dropped, so "-n5" and "-n=5" both give "5", while "-n==5" gives "=5".
                // With "-n=" the value is empty and the next token is not used.
                if (rest.front() == '=') {
                    rest.remove_prefix(1);
                }
                return store(i, rest);
            }
            return take_next_value(i, next, consumed_next);
        }
        // Only the dash and the byte after it are reported, so "-xyz" appears as "-x" in the
        // message and in the tip.
        auto const shown = token.substr(0, 2);
        return unexpected_argument(m_context, &m_command, shown, {}, m_next_positional < m_positionals.size());
    }

    std::optional<ParseExit> positional(std::string_view token)
    {
        if (m_next_positional >= m_positionals.size()) {
            return unexpected_argument(m_context, &m_command, token, {}, false);
        }
        // The position moves on with each token, so one positional takes one token, and the next
        // call fills the following one. It also moves when the value is rejected, but then parsing
        // ends.
        return store(m_positionals[m_next_positional++], token);
    }

    // Looks at what the user gave, never at defaults. Since the outer loop visits all arguments in
    // use, a conflict is found even if only one of the two lists the other. The one that lists it
    // is named first in the message.
    std::optional<ParseExit> check_exclusions() const
    {
        for (std::size_t i = 0; i < m_command.args.size(); ++i) {
            auto const& arg = m_command.args[i];
            if (m_counts[i] == 0) {
                continue;
            }
            for (auto excluded : arg.excludes) {
                for (std::size_t j = 0; j < m_command.args.size(); ++j) {
                    if (m_command.args[j].id == excluded && m_counts[j] > 0) {
                        return make_error(m_context, &m_command,
                            {fmt::format("the argument '{}' cannot be used with '{}'",
                                 m_style.literal(display_arg(arg)), m_style.literal(display_arg(m_command.args[j]))),
                                {}});
                    }
                }
            }
        }
        return std::nullopt;
    }

    // Gathers all missing arguments into one error, one per line, so the user need not find them
    // one run at a time.
    std::optional<ParseExit> check_required() const
    {
        std::string missing;
        for (std::size_t i = 0; i < m_command.args.size(); ++i) {
            auto const& arg = m_command.args[i];
            if (arg.required && m_counts[i] == 0) {
                missing += "\n  " + m_style.valid(display_arg(arg));
            }
        }
        if (missing.empty()) {
            return std::nullopt;
        }
        return make_error(m_context, &m_command, {"the following required arguments were not provided:" + missing, {}});
    }

    // Fills in values for arguments that were not given, without raising their counts. A flag
    // always ends up with a value, false here. An option with neither a value nor a default keeps
    // an empty list, which is how a caller can tell that it was absent.
    std::optional<ParseExit> apply_defaults()
    {
        for (std::size_t i = 0; i < m_command.args.size(); ++i) {
            auto const& arg = m_command.args[i];
            if (m_counts[i] > 0) {
                continue;
            }
            if (arg.kind == ValueKind::Flag) {
                m_matches.values[i].push_back(false);
                continue;
            }
            if (!arg.default_text) {
                continue;
            }
            auto const text = arg.default_text();
            auto value = parse_value(arg, text);
            if (!value) {
                // A default that its own parser rejects is reported just like a bad value from the
                // user.
                return invalid_value(m_context, &m_command, arg, text, value.error());
            }
            m_matches.values[i].push_back(std::move(*value));
        }
        return std::nullopt;
    }

    ParseContext const& m_context;
    CommandDef const& m_command;
    Styler m_style;
    bool m_pretty_seen;
    Matches m_matches;
    std::vector<std::size_t> m_counts;
    std::vector<std::size_t> m_positionals;
    std::size_t m_next_positional = 0;
    // This initializer reads m_command, so it must stay declared below it: members are initialized
    // in order of declaration. "--pretty" and "--help" are added because the command's arguments
    // don't contain them, yet both are worth suggesting.
    std::vector<std::string> m_long_names = [this] {
        std::vector<std::string> names;
        for (auto const& arg : m_command.args) {
            if (!arg.positional) {
                names.push_back(long_flag(arg));
            }
        }
        names.push_back("--pretty");
        names.push_back("--help");
        return names;
    }();
};

// Help on standard output, status 0.
std::unexpected<ParseExit> help_exit(ParseContext const& context, CommandDef const* command, HelpForm form)
{
    return std::unexpected(ParseExit {0, false, render_help(context, command, form, context.colour_stdout)});
}

// Takes the words after "help", of which one at most may be present. Options have no meaning here,
// so a word such as "--pretty" is looked up as a subcommand name. "help help" shows the top-level
// help.
std::expected<Matches, ParseExit> parse_help_subcommand(ParseContext const& context, std::span<std::string const> rest)
{
    if (rest.empty()) {
        return help_exit(context, nullptr, HelpForm::Long);
    }
    std::string_view const name = rest.front();
    // A surplus word is reported before the name is looked up, so it wins over an unknown
    // subcommand.
    if (rest.size() > 1) {
        return std::unexpected(unexpected_argument(context, nullptr, rest[1], {}, false));
    }
    if (name == "help") {
        return help_exit(context, nullptr, HelpForm::Long);
    }
    if (auto const* command = find_subcommand(name)) {
        return help_exit(context, command, HelpForm::Long);
    }
    Styler const style(context.colour_stderr);
    ErrorParts parts;
    parts.message = fmt::format("unrecognized subcommand '{}'", style.invalid(printable(name)));
    auto const names = subcommand_names();
    if (auto similar = closest_name(name, names)) {
        parts.tips.push_back(fmt::format("a similar subcommand exists: '{}'", style.valid(*similar)));
    }
    return std::unexpected(make_error(context, nullptr, parts));
}

} // namespace

// Moves the values out, so a second call with the same id returns an empty list. An unknown id and
// an argument without values give an empty list as well, and the result can't tell these cases
// apart.
std::vector<ParsedValue> Matches::take(std::string_view id)
{
    if (!command) {
        return {};
    }
    for (std::size_t i = 0; i < command->args.size() && i < values.size(); ++i) {
        if (command->args[i].id == id) {
            return std::exchange(values[i], {});
        }
    }
    return {};
}

// Colour is a parameter of its own because help goes to standard output on request but to standard
// error when no arguments were given. The form makes no difference at the top level.
std::string render_help(ParseContext const& context, CommandDef const* command, HelpForm form, bool colour)
{
    Styler const style(colour);
    if (!command) {
        return top_help(context, style);
    }
    return command_help(context, *command, form, style);
}

ParseExit argument_error(ParseContext const& context, CommandDef const* command, std::string const& message)
{
    return make_error(context, command, {message, {}});
}

// The first rule that applies decides, so the order is the precedence: NO_COLOR beats
// CLICOLOR_FORCE, which beats CLICOLOR=0 and the terminal test. The first two count only if
// non-empty, and their content doesn't matter: CLICOLOR_FORCE=0 still turns colour on.
bool colour_wanted(bool is_terminal, EnvLookup const& lookup)
{
    auto const non_empty = [&](char const* name) {
        auto const value = lookup(name);
        return value && !value->empty();
    };
    if (non_empty("NO_COLOR")) {
        return false;
    }
    if (non_empty("CLICOLOR_FORCE")) {
        return true;
    }
    auto const clicolor = lookup("CLICOLOR");
    if (clicolor && *clicolor == "0") {
        return false;
    }
    if (!is_terminal) {
        return false;
    }
    auto const term = lookup("TERM");
    if (term && *term != "dumb") {
        return true;
    }
    // Reached on a terminal whose TERM is unset or "dumb". Here the mere presence of CLICOLOR or
    // CI is enough, even with an empty value.
    if (clicolor || lookup("CI")) {
        return true;
    }
    return false;
}

// Makes text fit for a one-line message: control characters become visible escapes and other
// characters pass unchanged. The text is made valid UTF-8 first, and the test for C1 controls
// relies on this. Backslashes are not escaped, so the result is for display and can't be turned
// back into the input.
std::string printable(std::string_view text)
{
    auto const valid = core::json::to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        auto const c = static_cast<unsigned char>(valid[i]);
        // C1 controls are U+0080..U+009F, encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(valid[i + 1]));
            ++i;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Expects the arguments without the program name. The loop goes round again only after "--pretty";
// other tokens end it, either with a result or, for a final "--", by leaving it for the error
// about the missing subcommand.
std::expected<Matches, ParseExit> parse_command_line(std::span<std::string const> args, ParseContext const& context)
{
    // Without arguments the help text is shown as an error, on standard error with status 2,
    // whereas an asked-for "--help" gives status 0.
    if (args.empty()) {
        return std::unexpected(
            ParseExit {2, true, render_help(context, nullptr, HelpForm::Long, context.colour_stderr)});
    }

    Styler const style(context.colour_stderr);
    bool pretty_seen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view const token = args[i];
        if (token == "-h") {
            return help_exit(context, nullptr, HelpForm::Short);
        }
        if (token == "--help") {
            return help_exit(context, nullptr, HelpForm::Long);
        }
        if (token == "-V" || token == "--version") {
            auto const& definition = command_definition();
            return std::unexpected(
                ParseExit {0, false, fmt::format("{} {}\n", context.program_name, definition.version)});
        }
        if (token == "--pretty") {
            if (pretty_seen) {
                return std::unexpected(argument_error(context, nullptr,
                    fmt::format("the argument '{}' cannot be used multiple times", style.literal("--pretty"))));
            }
            pretty_seen = true;
            continue;
        }
        if (token.starts_with("--pretty=")) {
            // The 9 is the length of "--pretty=", so only the value is quoted.
            return std::unexpected(argument_error(context, nullptr,
                fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                    style.invalid(printable(token.substr(9))), style.literal("--pretty"))));
        }
        std::string_view name = token;
        std::size_t name_index = i;
        // After "--" the next token is the subcommand name even if it begins with a dash. The
        // separator reaches no further: the subcommand's parser starts afresh, so options after
        // the name are still recognized.
        if (token == "--") {
            if (i + 1 >= args.size()) {
                break;
            }
            name_index = i + 1;
            name = args[name_index];
        } else if (token.size() > 1 && token.front() == '-') {
            static constexpr std::array<std::string_view, 3> top_names {"--pretty", "--help", "--version"};
            auto const shown = token.starts_with("--") ? token : token.substr(0, 2);
            return std::unexpected(
                unexpected_argument(context, nullptr, shown, {top_names.begin(), top_names.end()}, false));
        }
        // name_index is below the size, so the offset is at most the size and the rest may be
        // empty.
        auto const rest = args.subspan(name_index + 1);
        if (name == "help") {
            return parse_help_subcommand(context, rest);
        }
        auto const* command = find_subcommand(name);
        if (!command) {
            ErrorParts parts;
            parts.message = fmt::format("unrecognized subcommand '{}'", style.invalid(printable(name)));
            auto const names = subcommand_names();
            if (auto similar = closest_name(name, names)) {
                parts.tips.push_back(fmt::format("a similar subcommand exists: '{}'", style.valid(*similar)));
            }
            return std::unexpected(make_error(context, nullptr, parts));
        }
        SubcommandParser parser(context, *command, pretty_seen);
        return parser.parse(rest);
    }

    // Reached when the arguments hold no name at all: just "--pretty", a final "--", or both.
    auto const names = subcommand_names();
    std::vector<std::string> styled;
    for (auto name : names) {
        styled.push_back(style.valid(name));
    }
    return std::unexpected(argument_error(context, nullptr,
        fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
            style.literal(context.program_name), fmt::join(styled, ", "))));
}

} // namespace quorven::cli
