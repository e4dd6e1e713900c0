/*
 * Declares the command line as constant tables: every subcommand with its help text and arguments,
 * and for each argument its kind, default and exclusions. Small constexpr builders make the
 * arguments that several subcommands share, and command_definition joins the tables with the
 * program's name and the common `pretty` flag. Argument ids are the keys under which from_matches
 * later takes the values, while long_flag, value_name and display_arg derive the spellings shown
 * to the user from the same ids. Renaming an id therefore changes both the flag and the lookup.
 */
#include <quorven/cli/definition.h>

#include <fmt/format.h>

#include <array>

namespace quorven::cli {
namespace {

// Defaults that are derived from other data are computed on first use and
// then kept; function-local statics make that first use thread-safe.
template<auto const& Choices>
std::string_view first_choice()
{
    // Each list of choices gets its own instantiation and so its own static. The returned view
    // points into that string, which lives until the program ends. The default is whatever stands
    // first, so reordering a list changes it.
    static std::string const text(Choices[0].name);
    return text;
}

std::string_view pages_default()
{
    // Text that parse_tree_kind accepts; like the other defaults it is given as text, not as a
    // finished value.
    return "pages";
}

std::string_view render_scale_default()
{
    // display_float drops the fraction of a whole number, so this reads "2".
    static std::string const text = values::display_float(2.0F);
    return text;
}

std::string_view compare_scale_default()
{
    static std::string const text = values::display_float(1.0F);
    return text;
}

std::string_view tolerance_default()
{
    // Must fit the argument's U8 kind, so at most 255.
    return "48";
}

std::string_view timeout_default()
{
    // In seconds, so five minutes.
    return "300";
}

// The help is kept as a view, so callers must pass text that outlives the tables, such as a
// literal.
constexpr ArgDef file_arg(std::string_view help)
{
    return {.id = "file", .positional = true, .kind = ValueKind::Path, .required = true, .help = help};
}

constexpr ArgDef page_arg()
{
    return {
        .id = "page", .positional = true, .kind = ValueKind::U32, .required = true, .help = "Zero-based page index"};
}

constexpr ArgDef node_id_arg(std::string_view help)
{
    return {.id = "id", .positional = true, .kind = ValueKind::NodeId, .required = true, .help = help};
}

// Neither required nor given a default text, though from_matches still expects a value for it.
constexpr ArgDef flag_arg(std::string_view id, std::string_view help)
{
    return {.id = id, .kind = ValueKind::Flag, .help = help};
}

// Kept out of the subcommand tables and handed to the definition by itself, since it applies to
// all of them.
constexpr ArgDef pretty_arg = flag_arg("pretty", "Pretty-print JSON output");

constexpr std::array info_args {file_arg("PDF file to inspect")};

// A default takes the place of .required: the kind can be omitted, yet from_matches may still read
// it as a field that must be there.
constexpr std::array tree_args {
    file_arg("PDF file to inspect"),
    ArgDef {.id = "kind",
        .kind = ValueKind::Tree,
        .default_text = pages_default,
        .help = "Which tree: pages, objects, tags, artifacts, resources, diagnostics, or content:<page> (zero-based)"},
};

constexpr std::array node_args {file_arg("PDF file to inspect"), node_id_arg("Node id")};

constexpr std::array breadcrumb_args {file_arg("PDF file to inspect"), node_id_arg("Node id")};

// Positional arguments are listed in the order they are typed: file, page, x, y. Negative numbers
// are allowed for the coordinates because a page box may extend below zero, and "-12.5" would
// otherwise look like an option.
constexpr std::array hit_args {
    file_arg("PDF file to inspect"),
    page_arg(),
    ArgDef {.id = "x",
        .positional = true,
        .kind = ValueKind::F64,
        .required = true,
        .negative_numbers = true,
        .help = "X in points"},
    ArgDef {.id = "y",
        .positional = true,
        .kind = ValueKind::F64,
        .required = true,
        .negative_numbers = true,
        .help = "Y in points"},
    ArgDef {.id = "layer",
        .kind = ValueKind::Enum,
        .choices = pick_mode_values,
        .default_text = first_choice<pick_mode_values>,
        .help = "Which kinds of nodes may be hit"},
};

constexpr std::array reading_order_args {
    file_arg("PDF file to inspect"),
    page_arg(),
    ArgDef {.id = "from",
        .kind = ValueKind::Enum,
        .choices = order_source_values,
        .default_text = first_choice<order_source_values>,
        .help = "Which order to list"},
};

constexpr std::array speech_args {
    file_arg("PDF file to inspect"),
    ArgDef {.id = "preset",
        .kind = ValueKind::Enum,
        .choices = speech_preset_values,
        .default_text = first_choice<speech_preset_values>,
        .help = "Which reader to model"},
    flag_arg("show_skipped",
        "Also list what is not spoken (artifacts, `Private` content, content hidden under an `Alt`, empty "
        "elements), each with its reason"),
};

constexpr std::array table_args {
    file_arg("PDF file to inspect"),
    node_id_arg("The `Table` structure element, e.g. `struct:12:0`"),
};

constexpr std::array tag_boxes_args {file_arg("PDF file to inspect"), page_arg()};

// Each conflicting pair is declared once, on the argument that comes first: isolate names hide and
// step, hide names step, and step itself names nothing. Together they make the three paint filters
// exclude one another. A new filter must be added to the lists of those before it.
constexpr std::array<std::string_view, 2> isolate_excludes {"hide", "step"};
constexpr std::array<std::string_view, 1> hide_excludes {"step"};

// Repeatable arguments end up in lists, and the options with neither default nor .required in
// optional fields of the Render record. Giving one of those a default would make it look as if the
// user had always set it.
constexpr std::array render_args {
    file_arg("PDF file to render"),
    page_arg(),
    ArgDef {.id = "output", .short_name = 'o', .kind = ValueKind::Path, .required = true, .help = "Output PNG path"},
    ArgDef {.id = "scale", .kind = ValueKind::F32, .default_text = render_scale_default, .help = "Pixels per point"},
    flag_arg("boxes", "Outline every defined page box"),
    ArgDef {.id = "highlight",
        .kind = ValueKind::NodeId,
        .times = Times::Repeatable,
        .help = "Outline these nodes (repeatable), e.g. `--highlight mc:0:1`"},
    ArgDef {.id = "xray",
        .kind = ValueKind::Enum,
        .choices = xray_mode_values,
        .help = "Outline every painted item, coloured by kind, tag or artifact status"},
    flag_arg("invisible", "Also mark invisible items in X-ray (invisible text, white-on-white, off-page)"),
    ArgDef {.id = "isolate",
        .kind = ValueKind::NodeId,
        .times = Times::Repeatable,
        .help = "Paint only the content of these nodes (repeatable)",
        .excludes = isolate_excludes},
    ArgDef {.id = "hide",
        .kind = ValueKind::NodeId,
        .times = Times::Repeatable,
        .help = "Paint everything except the content of these nodes (repeatable)",
        .excludes = hide_excludes},
    ArgDef {.id = "step",
        .kind = ValueKind::U32,
        .help = "Paint-order stepper: paint operators up to this execution index only"},
    ArgDef {.id = "clip", .kind = ValueKind::U32, .help = "Show the clip in effect after this operator"},
    flag_arg("alpha", "Tint items with transparency, soft masks or non-Normal blend modes"),
};

// The scale defaults to 1 here, against 2 for render. The output has no default, so the user must
// name the file that gets written.
constexpr std::array compare_args {
    file_arg("PDF file to compare"),
    page_arg(),
    ArgDef {.id = "output",
        .short_name = 'o',
        .kind = ValueKind::Path,
        .required = true,
        .help = "Output PNG path for the diff image"},
    ArgDef {.id = "scale", .kind = ValueKind::F32, .default_text = compare_scale_default, .help = "Pixels per point"},
    ArgDef {.id = "tolerance",
        .kind = ValueKind::U8,
        .default_text = tolerance_default,
        .help = "Per-channel difference that still counts as equal"},
    ArgDef {.id = "pdfium",
        .kind = ValueKind::Path,
        .help = "`PDFium` library (file or directory) instead of the default search (`QUORVEN_PDFIUM`, "
                "`target/pdfium`, the quorven data directory)"},
};

// `profile` has a default and so always holds a value. That is why `profile_file` overrides it and
// does not exclude it: a value being present does not show that the user chose it.
constexpr std::array validate_args {
    file_arg("PDF file to validate"),
    ArgDef {.id = "profile",
        .kind = ValueKind::Enum,
        .choices = validation_profile_values,
        .default_text = first_choice<validation_profile_values>,
        .help = "Validation profile"},
    ArgDef {
        .id = "profile_file", .kind = ValueKind::Path, .help = "Custom veraPDF profile XML (overrides `--profile`)"},
    ArgDef {
        .id = "verapdf", .kind = ValueKind::Path, .help = "veraPDF launcher or CLI jar to use instead of discovery"},
    flag_arg("install", "Download and install the pinned veraPDF release if none is found"),
    ArgDef {.id = "timeout",
        .kind = ValueKind::U64,
        .default_text = timeout_default,
        .help = "Give up after this many seconds"},
};

// The names must equal the `name` constants of the command records, or from_matches rejects a
// subcommand that the table accepts. The size is written out: a new entry needs a higher count,
// and a count too high would leave nameless entries at the end.
constexpr std::array<CommandDef, 12> subcommands {{
    {"info", "Summary facts and diagnostics for a file", info_args},
    {"tree", "A navigation tree", tree_args},
    {"node", "Inspector properties of one node, e.g. `page:0`, `obj:12:0`, `mc:0:3`", node_args},
    {"breadcrumb", "Path from the document root to a node", breadcrumb_args},
    {"hit", "Everything under a page-space point (points, PDF coordinates), most specific first", hit_args},
    {"reading-order",
        "The order a page's tagged content is read in: the elements that directly own content, with their role "
        "class, box and a text preview. Each step has a kind: first, forward, column break, detour (a note or "
        "aside) or backtrack. Only a step that goes back up the page within its flow is a backtrack",
        reading_order_args},
    {"speech",
        "What a screen reader announces for the whole document, one item per announcement in order: the structure "
        "tree read with the substitution and skip rules of a reader preset (Alt and `ActualText` replacing "
        "elements, artifacts skipped, table cells with their header cells, language changes, footnote and link "
        "flags). The presets other than `structure` are approximations of real viewers, not recordings",
        speech_args},
    {"table",
        "The grid of a table element and the header cells of each cell, with the rule that found each one. A PDF "
        "2.0 file with namespaces follows ISO 32000-2's header-finding algorithm, any other file the PDF 1.7 rules",
        table_args},
    {"tag-boxes", "Every structure element that draws on a page, with its role class, depth and box", tag_boxes_args},
    {"render", "Render a page to PNG, optionally with page boxes and highlighted nodes drawn on top", render_args},
    {"compare",
        "Render a page with MuPDF and with the `PDFium` reference engine and write a diff image: grey = agreement, "
        "red = the engines disagree. Tells engine bugs from file bugs",
        compare_args},
    {"validate", "Validate with veraPDF (run as a separate Java process) and map failures to nodes", validate_args},
}};

} // namespace

Definition const& command_definition()
{
    // Built on the first call and then shared, so callers may keep the reference for the rest of
    // the run.
    static Definition const definition {
        "quorven",
        "0.1.0",
        "Inspect PDF structure, layout and resources",
        pretty_arg,
        subcommands,
    };
    return definition;
}

// Ids use underscores and flags use dashes: `show_skipped` becomes "--show-skipped".
std::string long_flag(ArgDef const& arg)
{
    std::string text = "--";
    for (char c : arg.id) {
        text.push_back(c == '_' ? '-' : c);
    }
    return text;
}

std::string value_name(ArgDef const& arg)
{
    std::string text;
    for (char c : arg.id) {
        // Only ASCII a to z change, independent of the locale, and underscores stay:
        // `profile_file` gives "PROFILE_FILE".
        text.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return text;
}

// Gives "<FILE>" for a positional argument, "--pretty" for a flag and "--scale <SCALE>" for an
// option with a value. A short name such as -o is not shown.
std::string display_arg(ArgDef const& arg)
{
    if (arg.positional) {
        return fmt::format("<{}>", value_name(arg));
    }
    // Flags take no value, so they get no placeholder.
    if (arg.kind == ValueKind::Flag) {
        return long_flag(arg);
    }
    return long_flag(arg) + " <" + value_name(arg) + ">";
}

// Exact match, so letter case counts and abbreviations are not found. The pointer leads into the
// constant table and stays valid; an unknown name gives null, which callers must check.
CommandDef const* find_subcommand(std::string_view name)
{
    for (auto const& command : subcommands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

} // namespace quorven::cli
