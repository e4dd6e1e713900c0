/*
 * Describes one indirect PDF object as groups of labelled rows, some of which link to another
 * object, a revision or a diagnostic. object_rows builds the groups in display order: identity and
 * place in the file, value, then stream facts, referrers when asked for, and diagnostics.
 * value_group shows the value one level deep and hands each dictionary entry or array element to
 * push_element. Stream data is decoded on each call, and preview_text decides whether the result
 * reads as text.
 */
#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/core/props.h>
#include <quorven/raw/filters.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

namespace quorven::core::props {

namespace {

// The decoded bytes a preview tests and shows.
constexpr std::size_t preview_bytes = 1024;

// Looks the word up by the variant's index, so the table must hold one word per alternative of
// raw::ObjectValue, in the same order. Adding or moving an alternative without changing the table
// would give wrong words or read past its end.
std::string_view type_word(raw::ObjectValue const& value)
{
    static constexpr std::array<std::string_view, 10> words {
        "null", "boolean", "integer", "real", "string", "name", "array", "dictionary", "stream", "reference"};
    return words[value.index()];
}

// References are linked, not followed, so a value that refers back to its own object cannot cause
// recursion here.
void push_element(PropGroup& group, std::string key, raw::Object const& element)
{
    if (auto const* reference = element.as_reference()) {
        group.link_row(std::move(key), raw::object::write_reference(*reference), SelectionTarget::Object {*reference});
    } else {
        group.row(std::move(key), truncate_value(raw::object::write_syntax(element.value)));
    }
}

bool printable(std::uint8_t byte)
{
    return (byte >= 0x21 && byte <= 0x7E) || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r'
        || byte == ' ';
}

// Accepts data when at least nine tenths of the tested bytes are printable, in integers to avoid
// rounding. With 1024 bytes taken, 921 printable ones fail (9210 < 9216) and 922 pass (9220).
// Empty input passes too, as 0 < 0 is false, and gives an empty text.
std::optional<std::string> preview_text(raw::Bytes const& data)
{
    std::size_t const taken = std::min(data.size(), preview_bytes);
    std::size_t count = 0;
    for (std::size_t i = 0; i < taken; ++i) {
        count += printable(data[i]) ? 1U : 0U;
    }
    if (10 * count < 9 * taken) {
        return std::nullopt;
    }
    auto text = raw::object::text_lossy(raw::ByteView {data.data(), taken});
    if (data.size() > preview_bytes) {
        text += "…";
    }
    return text;
}

} // namespace

PropGroup value_group(raw::Object const& value)
{
    PropGroup group = PropGroup::make("Value");
    raw::Dict const* dict = dict_of(value);
    if (dict) {
        for (auto const& entry : dict->entries) {
            push_element(group, raw::object::write_name(entry.key), entry.value);
        }
    } else if (auto const* array = value.as_array()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            push_element(group, fmt::format("[{}]", i), (*array)[i]);
        }
    } else {
        group.row("Value", truncate_value(raw::object::write_syntax(value.value)));
    }
    return group;
}

NodeProps object_rows(ObjectTable const& objects, raw::RawDocument const& raw, raw::IndirectObject const& object,
    bool with_referrers, std::span<SelectionTarget const> diagnostics)
{
    ObjRef const reference = object.reference;
    NodeProps props {fmt::format("{} {} obj", reference.num, reference.generation), {},
        SelectionTarget::Object {reference}, "object"};

    PropGroup head = PropGroup::make("Object");
    head.row("Reference", raw::object::write_reference(reference));
    // The link is given a 32-bit revision, so a larger number is clamped instead of wrapping to an
    // unrelated revision, while the row's text keeps the full value.
    auto const revision = static_cast<std::uint32_t>(std::min<std::uint64_t>(object.revision, UINT32_MAX));
    head.link_row("Revision", std::to_string(object.revision), SelectionTarget::Revision {revision});
    if (auto const* member = std::get_if<raw::InObjectStream>(&object.location)) {
        head.link_row("In object stream",
            fmt::format("{} #{}", raw::object::write_reference(member->stream), member->index),
            SelectionTarget::Object {member->stream});
    } else if (auto const* in_file = std::get_if<raw::InFile>(&object.location)) {
        head.row("Offset", std::to_string(in_file->offset));
    }
    // The end is exclusive: 100..250 is 150 bytes. A span that ends before it starts counts as 0
    // bytes.
    head.row("Bytes",
        fmt::format("{}..{} ({} bytes)", object.span.start, object.span.end,
            object.span.end >= object.span.start ? object.span.end - object.span.start : 0));
    head.row("Type", std::string(type_word(object.object.value)));
    props.groups.push_back(std::move(head));

    props.groups.push_back(value_group(object.object));

    if (auto const* stream = object.object.as_stream()) {
        PropGroup group = PropGroup::make("Stream");
        group.row("Encoded bytes",
            std::to_string(stream->data_end >= stream->data_start ? stream->data_end - stream->data_start : 0));
        group.row("Declared /Length", stream->length ? std::to_string(*stream->length) : "missing");
        auto decoded = raw::document::decode_stream(raw, *stream);
        if (!decoded) {
            group.row("Decode error", raw::stream_error_text(decoded.error()));
        } else {
            std::string filters;
            for (auto const& name : decoded->filters) {
                if (!filters.empty()) {
                    filters += ' ';
                }
                filters += raw::object::write_name(name);
            }
            group.row("Filters", filters.empty() ? "none" : filters);
            group.row("Decoded bytes", std::to_string(decoded->data.size()));
            group.row("Complete", decoded->complete ? "yes" : "no");
            // Partly decoded data gets no preview even if it would pass the text test. The empty
            // check is needed because preview_text accepts zero bytes.
            if (decoded->complete && !decoded->data.empty()) {
                if (auto text = preview_text(decoded->data)) {
                    group.row("Preview", std::move(*text));
                }
            }
        }
        props.groups.push_back(std::move(group));
    }

    if (with_referrers) {
        if (auto const found = objects.referrers_of(reference); !found.empty()) {
            PropGroup group = PropGroup::make("Referenced by");
            for (ObjRef const from : found) {
                // A referrer that is not in the object table keeps its row and link but has no
                // summary; the end check must come before the iterator is read.
                auto const referrer = objects.objects.find(from);
                group.link_row(raw::object::write_reference(from),
                    referrer == objects.objects.end() ? std::string() : stream_summary(referrer->second.object.value),
                    SelectionTarget::Object {from});
            }
            props.groups.push_back(std::move(group));
        }
    }

    if (!diagnostics.empty()) {
        PropGroup group = PropGroup::make("Diagnostics");
        for (auto const& target : diagnostics) {
            group.link_row(target_key(target), "", target);
        }
        props.groups.push_back(std::move(group));
    }
    return props;
}

} // namespace quorven::core::props
