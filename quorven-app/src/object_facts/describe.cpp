/*
 * Gathers what can be told about one indirect object at one revision into a single ObjectFacts.
 * The inspector's property rows are fetched first and then searched by the text of their group and
 * key, so much of the result depends on those exact labels. Later steps read what earlier ones
 * filled in: the referrers reveal whether a page uses the object as contents, that helps decide
 * the kind, and the kind selects the operators and the wording of the summary lines. Referrers,
 * diagnostics, operators, the trailer path and the preview are looked up for the newest revision
 * only.
 */
#include "object_facts/object_facts.h"

#include "center/bytes.h"

#include <quorven/core/describe.h>
#include <quorven/core/explain.h>
#include <quorven/core/format.h>
#include <quorven/core/json.h>
#include <quorven/raw/document.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <limits>
#include <map>
#include <set>

namespace quorven::app::object_facts {

namespace {

using core::SelectionTarget;

// Only the first group with this name is searched: if it lacks the key the answer is none, even if
// a later group has the same name.
std::optional<std::string> row_value(core::NodeProps const& props, std::string_view group, std::string_view key)
{
    for (core::PropGroup const& each : props.groups) {
        if (each.name != group) {
            continue;
        }
        for (core::PropRow const& row : each.rows) {
            if (row.key == key) {
                return row.value;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The first match wins when a key is repeated.
std::optional<std::string> value_of(std::vector<std::pair<std::string, std::string>> const& rows, std::string_view key)
{
    for (auto const& [each, value] : rows) {
        if (each == key) {
            return value;
        }
    }
    return std::nullopt;
}

// A decimal integer with an optional sign; none for anything else or past
// the type's range.
template<typename Integer>
std::optional<Integer> parse_integer(std::string_view text, bool allow_minus)
{
    // std::from_chars takes a leading minus but not a plus, so the plus is dropped here and the
    // minus is left for it to read.
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        if (text.front() == '+') {
            text.remove_prefix(1);
        }
    }
    // Turns away an empty text, a second plus, a lone minus and, unless allowed, a minus at all.
    if (text.empty() || text.front() == '+' || (text.front() == '-' && (!allow_minus || text.size() == 1))) {
        return std::nullopt;
    }
    Integer value {};
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars stops without an error at the first character it can't use, so "12 0" would
    // pass as 12 without the check on the end. A value past the range, such as 4294967296 for a
    // 32-bit type, sets the error instead.
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The position in the page's /Contents that a referrer's key names:
// "/Contents" is 0, "/Contents[n]" is n.
std::optional<std::uint32_t> contents_index(std::string_view key)
{
    constexpr std::string_view contents = "/Contents";
    if (!key.starts_with(contents)) {
        return std::nullopt;
    }
    key.remove_prefix(contents.size());
    if (key.empty()) {
        return 0U;
    }
    // The shortest index form is "[n]", three characters. "/Contents[2]" leaves "[2]" here and
    // gives 2, while a longer key that merely starts with /Contents has no brackets in these
    // places and gives none.
    if (key.size() < 3 || key.front() != '[' || key.back() != ']') {
        return std::nullopt;
    }
    return parse_integer<std::uint32_t>(key.substr(1, key.size() - 2), false);
}

std::string strip_slashes(std::string_view name)
{
    while (name.starts_with('/')) {
        name.remove_prefix(1);
    }
    return std::string(name);
}

// `type` and `subtype` are compared with their leading slash, as the rows hold them. They matter
// only for the last two kinds, and a typed dictionary prefers its /Type to its /Subtype.
std::string kind_name_of(
    FactsKind kind, std::optional<std::string> const& type, std::optional<std::string> const& subtype)
{
    switch (kind) {
    case FactsKind::ContentStream:
        return "Content stream";
    case FactsKind::FormXObject:
        return "Form XObject";
    case FactsKind::Image:
        return "Image";
    case FactsKind::Page:
        return "Page";
    case FactsKind::Font:
        return "Font";
    case FactsKind::Array:
        return "Array";
    case FactsKind::Value:
        return "Value";
    case FactsKind::Trailer:
        return "Trailer";
    case FactsKind::OtherStream:
        if (type == "/ObjStm") {
            return "Object stream";
        }
        if (type == "/Metadata") {
            return "Metadata stream";
        }
        if (type == "/XRef") {
            return "Cross-reference stream";
        }
        return "Stream";
    case FactsKind::TypedDictionary:
        if (type) {
            return strip_slashes(*type);
        }
        if (subtype) {
            return strip_slashes(*subtype);
        }
        return "Dictionary";
    }
    return "Dictionary";
}

std::string count_text(std::size_t count)
{
    return fmt::format("{} operator{}", count, core::plural(count));
}

// The glyph text an operator painted, for the text-showing operators.
std::string shown_text(core::CapturedPage const& page, core::capture::CapturedOp const& op)
{
    std::string_view const name = op.name.str();
    if (name != "'" && name != "\"" && name != "Tj" && name != "TJ") {
        return {};
    }
    std::string text;
    // Added in 64 bits so that the sum can't wrap in a narrower type and slip past the bounds
    // check below.
    std::uint64_t const end = std::uint64_t {op.first_item} + op.item_count;
    if (end > page.items.size()) {
        return {};
    }
    for (std::uint64_t i = op.first_item; i < end; ++i) {
        core::capture::PaintItem const& item = page.items[i];
        // Items that are no glyphs, and glyphs without known text, add nothing, so the result can
        // be shorter than what was painted. operator_rows takes an empty result as no text to
        // explain.
        if (item.kind == core::capture::PaintKind::Glyph && item.glyph.text.has_value()) {
            text += *item.glyph.text;
        }
    }
    return text;
}

// The rows of the operators of `page` that `wanted` picks, each source
// position once, nested by the marked-content, text and state operators.
template<typename Wanted>
std::vector<ObjectOpRow> operator_rows(core::CapturedPage const& page, Wanted wanted)
{
    constexpr std::uint8_t max_depth = std::numeric_limits<std::uint8_t>::max();
    std::vector<ObjectOpRow> rows;
    std::set<std::uint32_t> listed;
    std::uint8_t depth = 0;
    for (core::capture::CapturedOp const& op : page.ops) {
        // `wanted` is asked first, so an operator it rejects doesn't claim its position. Positions
        // are counted within a stream, so `wanted` should pick the operators of one stream only.
        // When a stream runs several times, the first run supplies the rows and their exec_index.
        if (!wanted(op) || !listed.insert(op.index_in_stream).second) {
            continue;
        }
        std::string_view const name = op.name.str();
        // A closing operator steps out before its row is written, so it lines up with its opener:
        // q at 0, the operators inside at 1, Q at 0 again. An unmatched closer at depth 0 stays
        // there instead of wrapping round to 255.
        if ((name == "EMC" || name == "ET" || name == "Q") && depth > 0) {
            --depth;
        }
        std::string const shown = shown_text(page, op);
        rows.push_back({std::string(name), op.operands.joined(),
            core::explain_operator(
                name, op.operands.texts(), shown.empty() ? std::nullopt : std::optional<std::string_view>(shown)),
            op.exec_index, depth});
        // An opener steps in only after its own row. At 255 the depth stops growing, since one
        // more would wrap it to 0.
        if ((name == "BDC" || name == "BMC" || name == "BT" || name == "q") && depth < max_depth) {
            ++depth;
        }
    }
    return rows;
}

// A form whose source carries no object reference matches nothing.
bool from_form(core::capture::CapturedOp const& op, raw::ObjRef object)
{
    auto const* form = std::get_if<core::capture::FormContent>(&op.source);
    return form && form->object && *form->object == object;
}

// A chain of references from an object the trailer names down to `object`,
// found breadth first over the referrers; the object alone when there is
// none within the expansion bound.
std::vector<raw::ObjRef> trailer_path(core::Document const& document, raw::ObjRef object)
{
    // The objects that the trailer's rows link to; the search below ends at the first of them it
    // takes from the queue.
    std::set<raw::ObjRef> roots;
    if (auto const trailer = core::inspector_rows(document, SelectionTarget {SelectionTarget::Trailer {}})) {
        for (core::PropGroup const& group : trailer->groups) {
            for (core::PropRow const& row : group.rows) {
                if (row.link) {
                    if (auto const* target = row.link->get_if<SelectionTarget::Object>()) {
                        roots.insert(target->ref);
                    }
                }
            }
        }
    }
    // Maps each referrer to the object it was reached from, which is one step closer to `object`.
    std::map<raw::ObjRef, raw::ObjRef> reached_from;
    std::deque<raw::ObjRef> queue {object};
    std::set<raw::ObjRef> seen {object};
    std::size_t expanded = 0;
    while (!queue.empty() && expanded < max_path_expansions) {
        raw::ObjRef const next = queue.front();
        queue.pop_front();
        // Tested when an object is taken out, so an object the trailer names itself gives a path
        // of one. Breadth first order makes the chain found a shortest one.
        if (roots.contains(next)) {
            std::vector<raw::ObjRef> path {next};
            // Following the map from the root gives the path in trailer-first order. If the
            // trailer names 1, 1 refers to 3 and 3 to 7, then a search for 7 records 3 to 7 and 1
            // to 3, and the path reads 1, 3, 7.
            for (raw::ObjRef at = next; at != object;) {
                at = reached_from.at(at);
                path.push_back(at);
            }
            return path;
        }
        ++expanded;
        for (raw::ObjRef const from : document.objects.referrers_of(next)) {
            // References may form cycles, as between a page and its parent, so an object is queued
            // only the first time it is met.
            if (seen.insert(from).second) {
                reached_from.emplace(from, next);
                queue.push_back(from);
            }
        }
    }
    return {object};
}

// A page is named by its number, counted from 1. Anything else is named from the start of its
// summary text, with "dictionary" as the fallback, also when the object can't be found at this
// revision.
std::string referrer_label(core::Document const& document, raw::ObjRef from, std::uint64_t revision,
    std::map<raw::ObjRef, std::uint32_t> const& page_of)
{
    if (auto const page = page_of.find(from); page != page_of.end()) {
        return fmt::format("Page {}", std::uint64_t {page->second} + 1);
    }
    auto const object = raw::document::get_object(document.raw, from.num, from.generation, revision);
    if (!object) {
        return "dictionary";
    }
    std::string const summary = core::stream_summary(object->object.value);
    std::string_view text = summary;
    // The prefix is seven characters long, so "/Type /Catalog /Pages" leaves "Catalog /Pages" and
    // the word is "Catalog". When no blank follows, the word is the whole rest.
    if (text.starts_with("/Type /")) {
        text.remove_prefix(7);
        std::string_view const word = text.substr(0, text.find_first_of(" \t\r\n"));
        return word.empty() ? "object" : std::string(word);
    }
    if (text.starts_with("stream")) {
        return "stream";
    }
    if (text.starts_with("[")) {
        return "array";
    }
    return "dictionary";
}

} // namespace

// Rows keep the order of the first "Value" group; without such a group the result is empty.
std::vector<std::pair<std::string, std::string>> value_rows(core::NodeProps const& props)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (core::PropGroup const& group : props.groups) {
        if (group.name == "Value") {
            for (core::PropRow const& row : group.rows) {
                rows.emplace_back(row.key, row.value);
            }
            break;
        }
    }
    return rows;
}

// Gives the first lines, up to max_text_lines, together with the count of all lines, or none for
// empty data and for data that looks binary.
std::optional<std::pair<std::vector<std::string>, std::uint64_t>> text_of(raw::ByteView data)
{
    constexpr std::size_t sample_size = 1024;
    if (data.empty()) {
        return std::nullopt;
    }
    std::size_t const sample = std::min(data.size(), sample_size);
    std::size_t printable = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        std::uint8_t const byte = data[i];
        if ((byte >= 33 && byte <= 126) || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32) {
            ++printable;
        }
    }
    // At least nine tenths of the sample must be printable, worked out in integers: of 1024 bytes,
    // 922 pass (9220 against 9216) and 921 don't. Bytes above 126 count against it, so text
    // largely outside ASCII is turned away.
    if (printable * 10 < sample * 9) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::uint64_t count = 0;
    std::size_t start = 0;
    // A newline ends a line rather than starting another, so "a\nb\n" counts as two lines and has
    // no empty third one.
    while (start < data.size()) {
        std::size_t end = start;
        while (end < data.size() && data[end] != '\n') {
            ++end;
        }
        std::size_t stop = end;
        // A carriage return is dropped only in front of a newline; at the end of an unterminated
        // last line it stays part of the text.
        if (end < data.size() && stop > start && data[stop - 1] == '\r') {
            --stop;
        }
        ++count;
        // Past the limit, lines are still counted but no longer stored.
        if (lines.size() < max_text_lines) {
            lines.push_back(core::json::to_valid_utf8(raw::as_text(data.subspan(start, stop - start))));
        }
        start = end + 1;
    }
    return std::pair {std::move(lines), count};
}

// With no `revision` the newest one is described. The result is none when no property rows can be
// had for the object.
std::optional<ObjectFacts> describe_object(core::Document const& document, std::uint32_t number,
    std::uint16_t generation, std::optional<std::uint32_t> revision)
{
    std::size_t const revisions = document.raw.revisions.size();
    // With no revisions, subtracting one would wrap to a huge number, so the newest is then taken
    // as 0.
    std::uint32_t const newest = revisions == 0 ? 0 : static_cast<std::uint32_t>(revisions - 1);
    std::uint32_t const looked_at = revision.value_or(newest);
    // A number past the last revision also counts as the newest, though `looked_at` keeps the
    // number as it was asked for.
    bool const is_newest = looked_at >= newest;
    raw::ObjRef const reference {number, generation};

    std::optional<core::NodeProps> props;
    std::optional<raw::IndirectObject> const stored
        = raw::document::get_object(document.raw, number, generation, looked_at);
    // The inspector's rows take no revision, so they serve the newest one only. An older revision
    // builds its rows from the object stored there and has none without it.
    if (is_newest) {
        props = core::inspector_rows(document, SelectionTarget {SelectionTarget::Object {reference}});
    } else if (stored) {
        props = core::props::object_rows(document.objects, document.raw, *stored, false, {});
    }
    if (!props) {
        return std::nullopt;
    }

    ObjectFacts facts;
    facts.object = reference;
    facts.revision = looked_at;
    facts.older_revision = !is_newest;
    facts.title = fmt::format("{} {} obj", number, generation);
    // This text steers much of what follows. If the row is missing it is empty, and the object
    // ends up as a FactsKind::Value.
    std::string const value_kind = row_value(*props, "Object", "Type").value_or("");
    auto const rows = value_rows(*props);
    facts.lines = format::value_lines(rows, value_kind);
    std::optional<std::string> const subtype = value_of(rows, "/Subtype");
    std::optional<std::string> const type = value_of(rows, "/Type");

    // Only an object stored directly in the file gets a span here; for other locations the field
    // keeps its initial value.
    if (stored && std::holds_alternative<raw::InFile>(stored->location)) {
        facts.span = stored->span;
    }

    if (auto content = core::visual::decoded_data(document, number, generation, looked_at)) {
        StreamFacts stream;
        stream.encoded_len = content->raw.size();
        stream.data_span = {content->data_start, content->data_end};
        stream.filters = content->filters;
        // This flag tells data that couldn't be decoded from data that decoded to nothing, since
        // decoded_len is 0 for both.
        stream.decoded = content->decoded.has_value();
        stream.decoded_len = content->decoded ? content->decoded->size() : 0;
        stream.complete = content->clean;
        // A minus is allowed, so a negative declared length is reported as it stands; text that is
        // no integer leaves the field unset.
        if (auto const declared = row_value(*props, "Stream", "Declared /Length")) {
            stream.declared_length = parse_integer<std::int64_t>(*declared, true);
        }
        if (content->decoded) {
            if (auto text = text_of(*content->decoded)) {
                facts.text_lines = std::move(text->first);
                facts.line_count = text->second;
            }
        }
        facts.stream = std::move(stream);
    } else if (value_kind == "stream") {
        // A stream whose data lies outside the file still counts as one.
        facts.stream = StreamFacts {};
        if (auto const declared = row_value(*props, "Stream", "Declared /Length")) {
            facts.stream->declared_length = parse_integer<std::int64_t>(*declared, true);
        }
    }

    // Maps page objects to their zero-based page index. emplace keeps the first index if two pages
    // name the same object.
    std::map<raw::ObjRef, std::uint32_t> page_of;
    for (core::PageInfo const& page : document.pages) {
        if (page.object) {
            page_of.emplace(*page.object, page.index);
        }
    }

    std::optional<std::uint32_t> contents_position;
    if (is_newest) {
        // Trailer keys go in ahead of the other referrers, so the location line further down
        // prefers them.
        for (std::string& key : trailer_keys_of(document, reference)) {
            facts.referrers.push_back({std::move(key), "trailer", std::nullopt});
        }
        core::refs::ObjectReferences references = core::refs::object_references(document, reference);
        for (core::refs::Referrer const& referrer : references.used_by) {
            // The first page that names the object under /Contents wins, so a stream shared by
            // several pages is described as belonging to one. The page and the position are set
            // together, and the operator lookup relies on having both.
            if (!facts.content_page && page_of.contains(referrer.from)) {
                if (auto const index = contents_index(referrer.path)) {
                    facts.content_page = page_of.at(referrer.from);
                    contents_position = index;
                }
            }
            facts.referrers.push_back(
                {referrer.path, referrer_label(document, referrer.from, looked_at, page_of), referrer.from});
        }
        facts.uses = std::move(references.uses);
    }

    // Use as page contents outranks /Subtype. Older revisions never get a content page, so there a
    // page's contents are classed by /Subtype alone.
    if (value_kind == "stream") {
        if (facts.content_page) {
            facts.kind = FactsKind::ContentStream;
        } else if (subtype == "/Image") {
            facts.kind = FactsKind::Image;
        } else if (subtype == "/Form") {
            facts.kind = FactsKind::FormXObject;
        } else {
            facts.kind = FactsKind::OtherStream;
        }
    } else if (value_kind == "array") {
        facts.kind = FactsKind::Array;
    } else if (value_kind == "dictionary") {
        facts.kind = type == "/Page" ? FactsKind::Page : type == "/Font" ? FactsKind::Font : FactsKind::TypedDictionary;
    } else {
        facts.kind = FactsKind::Value;
    }

    if (is_newest) {
        for (core::Diagnostic const& diagnostic : document.diagnostics) {
            if (diagnostic.object == reference) {
                facts.diagnostics.push_back(diagnostic);
                if (diagnostic.is(raw::RawDiagnosticKind::XrefOffsetWrong)) {
                    facts.xref_offset_ok = false;
                }
            }
        }
    }

    for (core::PropGroup const& group : props->groups) {
        // Every group is tried, and a row counts only if it links to an object; the first such row
        // names the containing stream.
        auto const row = std::ranges::find(group.rows, "In object stream", &core::PropRow::key);
        if (row != group.rows.end() && row->link) {
            if (auto const* target = row->link->get_if<SelectionTarget::Object>()) {
                facts.object_stream = target->ref;
                break;
            }
        }
    }

    // Must follow the choice of kind. `ops` stays unset when no capture covers the object, which
    // the summary line treats differently from an empty list.
    if (value_kind == "stream" && is_newest) {
        if (facts.kind == FactsKind::ContentStream) {
            // The kind is ContentStream only when content_page is set, so reading it and the
            // position is valid here. The page's own entry may still be empty.
            auto const& page = document.captured.at(*facts.content_page);
            if (page) {
                std::uint32_t const position = *contents_position;
                // Operators run from within a form are left out, and the rest must come from the
                // same entry of /Contents: for "/Contents[1]" only those with stream index 1 are
                // listed.
                facts.ops = operator_rows(*page, [position](core::capture::CapturedOp const& op) {
                    auto const* stream = std::get_if<core::capture::PageStream>(&op.source);
                    return !op.form && stream && stream->index == position;
                });
            }
        } else if (facts.kind == FactsKind::FormXObject) {
            // A form may be drawn on many pages; the first captured page that ran any of its
            // operators supplies the rows, and the search stops there.
            for (auto const& page : document.captured) {
                if (page && std::ranges::any_of(page->ops, [&](auto const& op) { return from_form(op, reference); })) {
                    facts.ops = operator_rows(
                        *page, [reference](core::capture::CapturedOp const& op) { return from_form(op, reference); });
                    break;
                }
            }
        }
    }

    facts.kind_name = kind_name_of(facts.kind, type, subtype);
    std::size_t const op_count = facts.ops ? facts.ops->size() : 0;
    switch (facts.kind) {
    case FactsKind::ContentStream:
        // An empty list reads "0 operators", while an unset one leaves the count out. Page indexes
        // start at 0, so 1 is added for display.
        facts.key_count_line = facts.ops
            ? fmt::format(
                  "Page {}'s drawing instructions · {}", std::uint64_t {*facts.content_page} + 1, count_text(op_count))
            : fmt::format("Page {}'s drawing instructions", std::uint64_t {*facts.content_page} + 1);
        break;
    case FactsKind::Image:
        facts.key_count_line = fmt::format(
            "Image · {}×{}", value_of(rows, "/Width").value_or("?"), value_of(rows, "/Height").value_or("?"));
        break;
    case FactsKind::Font: {
        std::optional<std::string> const base = value_of(rows, "/BaseFont");
        facts.key_count_line = fmt::format("Font · {}", base ? strip_slashes(*base) : std::string("unnamed"));
        break;
    }
    case FactsKind::Array:
        facts.key_count_line = fmt::format("Array · {} items", rows.size());
        break;
    case FactsKind::Value:
        facts.key_count_line = "A single value";
        break;
    default:
        // A form without captured operators falls through to the next branch and is described by
        // its encoded size, like other streams.
        if (facts.kind == FactsKind::FormXObject && facts.ops) {
            facts.key_count_line = fmt::format("Drawing instructions of a form · {}", count_text(op_count));
        } else if (value_kind == "stream") {
            facts.key_count_line = fmt::format(
                "{} · {}", facts.kind_name, center::format_bytes(facts.stream ? facts.stream->encoded_len : 0));
        } else {
            facts.key_count_line = fmt::format("{} · {} keys", facts.kind_name, rows.size());
        }
        break;
    }
    switch (facts.kind) {
    case FactsKind::ContentStream:
        facts.kind_line = fmt::format("{} · page drawing", value_kind);
        break;
    case FactsKind::FormXObject:
        facts.kind_line = fmt::format("{} · form drawing", value_kind);
        break;
    case FactsKind::Image:
        facts.kind_line = fmt::format("{} · image", value_kind);
        break;
    case FactsKind::Page:
        facts.kind_line = fmt::format("{} · page", value_kind);
        break;
    case FactsKind::Font:
        facts.kind_line = fmt::format("{} · font", value_kind);
        break;
    default:
        facts.kind_line = value_kind;
        break;
    }
    // Use as page contents is the most telling place, so it comes before the first referrer. A
    // referrer without an object stands for the trailer, and an object with no referrers gets no
    // location.
    if (facts.content_page) {
        facts.location = fmt::format("/Contents of page {}", std::uint64_t {*facts.content_page} + 1);
    } else if (!facts.referrers.empty()) {
        ReferrerRow const& first = facts.referrers.front();
        facts.location = first.object
            ? fmt::format("{} of {} {} R", first.key, first.object->num, first.object->generation)
            : fmt::format("{} of the trailer", first.key);
    }

    // The referrer lookup behind the path takes no revision, so an older revision gets a path of
    // just the object itself.
    facts.path = is_newest ? trailer_path(document, reference) : std::vector<raw::ObjRef> {reference};

    if (is_newest) {
        // A page is previewed by its index, and only other objects are asked for a visual of their
        // own. If that gives nothing, the preview stays unset.
        if (auto const page = page_of.find(reference); page != page_of.end()) {
            facts.preview = PreviewVisual {reference, std::nullopt, page->second};
        } else if (auto visual = core::visual::object_visual(document, reference)) {
            facts.preview = PreviewVisual {reference, std::move(*visual), std::nullopt};
        }
    }

    // Starts as the revision looked at and is replaced only when the "Revision" row holds a plain
    // number.
    facts.changed_in = looked_at;
    if (auto const defined = row_value(*props, "Object", "Revision")) {
        if (auto const parsed = parse_integer<std::uint32_t>(*defined, false)) {
            facts.changed_in = *parsed;
        }
    }
    // Revision 0 has nothing before it, and subtracting one from the unsigned number would wrap.
    // For an object defined in revision 2, the lookup asks whether revision 1 already had an
    // object with the same number and generation.
    if (is_newest && facts.changed_in > 0) {
        facts.replaced_earlier
            = raw::document::get_object(document.raw, number, generation, facts.changed_in - 1).has_value();
    }
    return facts;
}

} // namespace quorven::app::object_facts
