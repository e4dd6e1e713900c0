/*
 * Turns the parsed command-line matches into the typed record of the chosen subcommand.
 * from_matches compares the subcommand's name with each record's name and gives build a small
 * function that lists the fields to read. build runs it over a Fields object, which takes values
 * by argument id and remembers the first failure, and returns either the filled record or that
 * failure as text. The ids and value types used here must agree with the argument tables the
 * matches were parsed from.
 */
#include <quorven/cli/commands.h>

#include <fmt/format.h>

namespace quorven::cli {
namespace {

// Also the text for a value of the wrong type: convert reports that through fail too, so a
// mismatch between an argument's kind and its record field reads as a missing argument.
constexpr std::string_view missing_field = "the following required argument was not provided: ";

// Takes the fields of one record from the matches, each through the
// conversion its kind calls for. The first missing field decides the error.
class Fields {
public:
    explicit Fields(Matches& matches)
        : m_matches(matches)
    {
    }

    [[nodiscard]] std::optional<std::string> const& error() const { return m_error; }

    // Needs at least one value and uses the last, so values 1 and 2 give 2. On failure the field
    // is left unset and only error() tells.
    template<class T>
    void value(std::string_view id, T& out)
    {
        auto values = m_matches.take(id);
        if (values.empty()) {
            fail(id);
            return;
        }
        convert(values.back(), out, id);
    }

    // No value is not an error and leaves `out` as it was. After a failed conversion `out` still
    // receives a default T, but build then discards the whole record.
    template<class T>
    void optional(std::string_view id, std::optional<T>& out)
    {
        auto values = m_matches.take(id);
        if (values.empty()) {
            return;
        }
        T value {};
        convert(values.back(), value, id);
        out = std::move(value);
    }

    // Keeps the values in the order take returns them; with none the list stays empty and no error
    // is set.
    template<class T>
    void list(std::string_view id, std::vector<T>& out)
    {
        for (auto& value : m_matches.take(id)) {
            T item {};
            convert(value, item, id);
            out.push_back(std::move(item));
        }
    }

private:
    void fail(std::string_view id)
    {
        // The order of the calls in a fill function therefore decides which argument gets named
        // when several fail.
        if (!m_error) {
            m_error = fmt::format("{}{}", missing_field, id);
        }
    }

    template<class T>
    void convert(ParsedValue& value, T& out, std::string_view id)
    {
        if constexpr (std::is_enum_v<T>) {
            if (auto const* choice = std::get_if<EnumChoice>(&value)) {
                // The index is cast directly, so the enumerators must count from 0 in the order of
                // the accepted names: "acrobat" has index 1 and becomes
                // SpeechPreset::AcrobatWindows.
                out = static_cast<T>(choice->index);
                return;
            }
        } else {
            // get_if matches the exact type without widening, so a 32-bit value does not fill a
            // 64-bit field.
            if (auto* held = std::get_if<T>(&value)) {
                out = std::move(*held);
                return;
            }
        }
        fail(id);
    }

    Matches& m_matches;
    std::optional<std::string> m_error;
};

template<class Record, class Fill>
std::expected<Commands, std::string> build(Matches& matches, Fill fill)
{
    Fields fields(matches);
    Record record;
    // The fill runs to its end even after a failure, so errors are looked at once, afterwards.
    fill(fields, record);
    if (fields.error()) {
        return std::unexpected(*fields.error());
    }
    return Commands(std::move(record));
}

} // namespace

std::expected<Commands, std::string> from_matches(Matches& matches)
{
    if (!matches.command) {
        return std::unexpected("a subcommand is required but one was not provided");
    }
    auto const name = matches.command->name;
    using namespace command;
    if (name == Info::name) {
        return build<Info>(matches, [](Fields& f, Info& r) { f.value("file", r.file); });
    }
    if (name == Tree::name) {
        return build<Tree>(matches, [](Fields& f, Tree& r) {
            f.value("file", r.file);
            f.value("kind", r.kind);
        });
    }
    if (name == Node::name) {
        return build<Node>(matches, [](Fields& f, Node& r) {
            f.value("file", r.file);
            f.value("id", r.id);
        });
    }
    if (name == Breadcrumb::name) {
        return build<Breadcrumb>(matches, [](Fields& f, Breadcrumb& r) {
            f.value("file", r.file);
            f.value("id", r.id);
        });
    }
    if (name == Hit::name) {
        return build<Hit>(matches, [](Fields& f, Hit& r) {
            f.value("file", r.file);
            f.value("page", r.page);
            f.value("x", r.x);
            f.value("y", r.y);
            f.value("layer", r.layer);
        });
    }
    if (name == ReadingOrder::name) {
        return build<ReadingOrder>(matches, [](Fields& f, ReadingOrder& r) {
            f.value("file", r.file);
            f.value("page", r.page);
            f.value("from", r.from);
        });
    }
    if (name == Speech::name) {
        return build<Speech>(matches, [](Fields& f, Speech& r) {
            f.value("file", r.file);
            f.value("preset", r.preset);
            // Read with value(), so the matches must hold an entry for a flag even when the user
            // did not give it; otherwise it would be reported as missing.
            f.value("show_skipped", r.show_skipped);
        });
    }
    if (name == Table::name) {
        return build<Table>(matches, [](Fields& f, Table& r) {
            f.value("file", r.file);
            f.value("id", r.id);
        });
    }
    if (name == TagBoxes::name) {
        return build<TagBoxes>(matches, [](Fields& f, TagBoxes& r) {
            f.value("file", r.file);
            f.value("page", r.page);
        });
    }
    if (name == Render::name) {
        return build<Render>(matches, [](Fields& f, Render& r) {
            f.value("file", r.file);
            f.value("page", r.page);
            f.value("output", r.output);
            f.value("scale", r.scale);
            f.value("boxes", r.boxes);
            f.list("highlight", r.highlight);
            // Arguments without a default go through optional(), which lets the record tell "not
            // given" from a real value such as step 0.
            f.optional("xray", r.xray);
            f.value("invisible", r.invisible);
            f.list("isolate", r.isolate);
            f.list("hide", r.hide);
            f.optional("step", r.step);
            f.optional("clip", r.clip);
            f.value("alpha", r.alpha);
        });
    }
    if (name == Compare::name) {
        return build<Compare>(matches, [](Fields& f, Compare& r) {
            f.value("file", r.file);
            f.value("page", r.page);
            f.value("output", r.output);
            f.value("scale", r.scale);
            f.value("tolerance", r.tolerance);
            f.optional("pdfium", r.pdfium);
        });
    }
    if (name == Validate::name) {
        return build<Validate>(matches, [](Fields& f, Validate& r) {
            f.value("file", r.file);
            f.value("profile", r.profile);
            f.optional("profile_file", r.profile_file);
            f.optional("verapdf", r.verapdf);
            f.value("install", r.install);
            f.value("timeout", r.timeout);
        });
    }
    return std::unexpected(fmt::format("the subcommand '{}' wasn't recognized", name));
}

} // namespace quorven::cli
