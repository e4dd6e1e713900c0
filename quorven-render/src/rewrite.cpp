/*
 * Rewrites a PDF page so that operators rejected by a filter no longer paint, and returns the
 * original bytes followed by an incremental update. Captured operators are given their place in
 * the joined page content, where filter_content replaces their bytes. It and rewrite_form call
 * each other: the "Do" of a form leads to a filtered copy of that form, which the invoking stream
 * then draws under a new name. New objects collect in one IncrementalUpdate, whose numbering must
 * be set by new_update before anything is allocated. incremental_update runs last, because offsets
 * and /Size are settled only then.
 */
#include <quorven/render/rewrite.h>

#include <quorven/raw/filters.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

namespace quorven::render::rewrite {

namespace {

using raw::object::write_name;
using raw::object::write_syntax;

// Ceiling for object numbers, at which counting stops instead of wrapping round to 0.
constexpr std::uint32_t largest_number = std::numeric_limits<std::uint32_t>::max();

// The addition is done in 64 bits, so 4294967295 becomes 4294967296 and is then clamped back to
// 4294967295. In 32 bits it would wrap to 0.
std::uint32_t saturating_next(std::uint64_t number)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(number + 1, largest_number));
}

void append(raw::Bytes& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void append(raw::Bytes& out, raw::ByteView bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The text starts with a space, so entries can be appended directly after "<<" or after one
// another, as in " /Type /Page".
std::string entry_text(raw::DictEntry const& entry)
{
    return fmt::format(" {} {}", write_name(entry.key), write_syntax(entry.value.value));
}

bool key_is(raw::DictEntry const& entry, std::string_view key)
{
    return raw::as_text(entry.key) == key;
}

// The object as the newest revision holds it.
std::optional<raw::IndirectObject> newest_object(raw::RawDocument const& raw, raw::ObjRef ref)
{
    // Without this test, size() - 1 below would wrap to a huge revision index.
    if (raw.revisions.empty()) {
        return std::nullopt;
    }
    return raw::document::get_object(raw, ref.num, ref.generation, raw.revisions.size() - 1);
}

// A dictionary, or a stream's dictionary.
raw::Dict const* dict_of(raw::ObjectValue const& value)
{
    // The returned pointer leads into `value`, so a caller has to keep that value alive while it
    // uses the dictionary.
    if (auto const* dict = std::get_if<raw::Dict>(&value)) {
        return dict;
    }
    if (auto const* stream = raw::stream_of(value)) {
        return &stream->dict;
    }
    return nullptr;
}

// The first /Resources of `dict`, resolved, when it is a dictionary.
std::optional<raw::Dict> resources_of(raw::RawDocument const& raw, raw::Dict const& dict)
{
    raw::Object const* entry = dict.get("Resources");
    if (!entry) {
        return std::nullopt;
    }
    // This has to be a named local: dict_of returns a pointer into it, and the dictionary is
    // copied out before it goes away.
    raw::ObjectValue const resolved = raw::document::resolve(raw, entry->value);
    if (auto const* resources = dict_of(resolved)) {
        return *resources;
    }
    return std::nullopt;
}

// The decoded data of a stream object, when it decodes completely.
std::optional<raw::Bytes> decoded(raw::RawDocument const& raw, raw::ObjRef ref)
{
    auto object = newest_object(raw, ref);
    if (!object) {
        return std::nullopt;
    }
    auto const* stream = object->object.as_stream();
    if (!stream) {
        return std::nullopt;
    }
    // A stream that stops early is what decoded of it, as the capture reads
    // it.
    auto data = raw::document::decode_stream(raw, *stream);
    if (!data || !raw::filters::holds_decoded_data(*data)) {
        return std::nullopt;
    }
    return std::move(data->data);
}

// Operators that paint the current path and end it. Their replacement "n" ends the path too, so a
// clip set up just before still takes effect: "W f" turns into "W n".
bool is_path_paint(std::string_view name)
{
    return name == "f" || name == "F" || name == "f*" || name == "B" || name == "B*" || name == "b" || name == "b*"
        || name == "S" || name == "s";
}

// Text-showing operators. The two quote operators also move to the next line, and the double quote
// sets spacing as well, so filter_content keeps their bytes and changes the render mode around
// them.
bool is_text_show(std::string_view name)
{
    return name == "Tj" || name == "TJ" || name == "'" || name == "\"";
}

// The keyword that ends an operator's bytes.
std::string_view final_keyword(std::string_view name)
{
    // An inline image is recorded under "BI", but its bytes run on through the image data to "EI".
    // Other operators end in their own name.
    return name == "BI" ? std::string_view {"EI"} : name;
}

std::expected<Filtered, RewriteError> content_mismatch()
{
    return std::unexpected(RewriteError {RewriteUnreadable {unreadable::content_mismatch}});
}

// Whether the page's /Contents is an array of streams, directly or through a
// reference.
bool contents_is_array(raw::RawDocument const& raw, raw::Dict const& page)
{
    raw::Object const* contents = page.get("Contents");
    if (!contents) {
        return false;
    }
    if (contents->as_array()) {
        return true;
    }
    auto const* ref = contents->as_reference();
    if (!ref) {
        return false;
    }
    auto object = newest_object(raw, *ref);
    return object && object->object.as_array();
}

// A page's content streams as one content stream (ISO 32000-1, 7.8.2): the
// streams that decode, in /Contents order, each stream of an array followed
// by one space, as the capture joins them; `starts` holds where each
// begins, so that stream k of the capture begins at `starts[k]`.
struct JoinedContent {
    raw::Bytes bytes;
    std::vector<std::uint64_t> starts;
};

JoinedContent joined_content(raw::RawDocument const& raw, raw::Dict const& page)
{
    // The separating space belongs to arrays only; a single stream is joined without any addition.
    bool const array = contents_is_array(raw, page);
    JoinedContent content;
    for (auto const& stream : content_streams(raw, page)) {
        // An unreadable stream gets no entry in `starts`, so positions there count readable
        // streams. With streams of 10 bytes, unreadable, and 5 bytes in an array, `starts` is 0
        // and 11 and the joined content has 17 bytes.
        if (!stream) {
            continue;
        }
        content.starts.push_back(content.bytes.size());
        append(content.bytes, *stream);
        if (array) {
            content.bytes.push_back(' ');
        }
    }
    return content;
}

} // namespace

// Hands out the current number and moves on. Since next_number is later written as /Size,
// allocating 12 also raises /Size to 13.
std::uint32_t IncrementalUpdate::allocate()
{
    std::uint32_t const number = next_number;
    next_number = saturating_next(next_number);
    return number;
}

// Chooses the first object number above everything the document mentions: the largest of the
// newest /Size, each cross-reference entry plus one and each live reference plus one. With /Size
// 10 and a highest entry of 11, numbering starts at 12. If nothing is found it starts at 1, as
// object 0 is reserved for the free list.
IncrementalUpdate new_update(raw::RawDocument const& raw)
{
    std::optional<std::uint32_t> next;
    auto const consider = [&](std::uint32_t candidate) { next = std::max(next.value_or(0), candidate); };
    if (!raw.revisions.empty() && raw.revisions.back().trailer) {
        if (auto const* size = raw.revisions.back().trailer->get("Size")) {
            // A /Size that is negative or does not fit 32 bits is ignored, because the cast would
            // turn it into an unrelated number.
            if (auto const* value = size->as_integer(); value && *value >= 0 && *value <= largest_number) {
                consider(static_cast<std::uint32_t>(*value));
            }
        }
    }
    // Entries are looked at in every revision, since a trailer's /Size may be lower than the
    // numbers really in use.
    for (auto const& revision : raw.revisions) {
        for (auto const& entry : revision.entries) {
            consider(saturating_next(entry.number));
        }
    }
    for (auto const ref : raw::document::live_object_refs(raw)) {
        consider(saturating_next(ref.num));
    }
    IncrementalUpdate update;
    update.next_number = next.value_or(1);
    return update;
}

// `body` is the object's content without the "obj" and "endobj" lines, which incremental_update
// adds. Objects may be pushed in any order, as they are sorted there.
void push_object(IncrementalUpdate& update, std::uint32_t number, std::uint16_t generation, raw::Bytes body)
{
    update.objects.push_back(IncrementalUpdate::Object {number, generation, std::move(body)});
}

// `entries` is either empty or text that begins with a space, and must not contain a /Length. The
// data is written without a filter, and the line break before "endstream" is not counted in
// /Length.
raw::Bytes stream_object(std::string_view entries, raw::ByteView data)
{
    raw::Bytes body;
    append(body, fmt::format("<<{} /Length {} >>\nstream\n", entries, data.size()));
    append(body, data);
    append(body, std::string_view {"\nendstream"});
    return body;
}

// Reads the resources from the newest form of `page_object` when that is a dictionary or stream,
// and otherwise from `page`. Missing or unusable resources give an empty dictionary.
raw::Dict page_resources(raw::RawDocument const& raw, std::optional<raw::ObjRef> page_object, raw::Dict const& page)
{
    // Declared outside the block because `dict` may point into it until the return.
    std::optional<raw::IndirectObject> fetched;
    raw::Dict const* dict = &page;
    if (page_object && !raw.revisions.empty()) {
        fetched = newest_object(raw, *page_object);
        if (fetched) {
            if (auto const* own = dict_of(fetched->object.value)) {
                dict = own;
            }
        }
    }
    return resources_of(raw, *dict).value_or(raw::Dict {});
}

// Writes the resources as a direct dictionary with the added forms merged into /XObject. An
// /XObject held by reference is resolved and written out in place, so the object it refers to,
// which others may share, stays unchanged. One font, one image and one added form give "<< /Font 5
// 0 R /XObject << /Im0 7 0 R /QuorvenForm0 20 0 R >> >>".
std::string write_resources(raw::RawDocument const& raw, raw::Dict const& resources, std::span<AddedForm const> added)
{
    std::string text = "<<";
    for (auto const& entry : resources.entries) {
        // /XObject is held back here and written once below; copying it as well would give the
        // dictionary the same key twice.
        if (!key_is(entry, "XObject")) {
            text += entry_text(entry);
        }
    }
    text += " /XObject <<";
    if (auto const* xobjects = resources.get("XObject")) {
        raw::ObjectValue const resolved = raw::document::resolve(raw, xobjects->value);
        if (auto const* dict = dict_of(resolved)) {
            for (auto const& entry : dict->entries) {
                text += entry_text(entry);
            }
        }
    }
    for (auto const& form : added) {
        text += fmt::format(" {} {} {} R", write_name(raw::as_bytes(form.name)), form.number, form.generation);
    }
    text += " >> >>";
    return text;
}

// Gives one slot for each array element, empty where the element does not decode, so slot numbers
// match array positions. A single stream gives one slot, and missing or unusable /Contents gives
// none.
std::vector<std::optional<raw::Bytes>> content_streams(raw::RawDocument const& raw, raw::Dict const& page)
{
    std::vector<std::optional<raw::Bytes>> streams;
    raw::Object const* contents = page.get("Contents");
    if (!contents) {
        return streams;
    }
    auto const from_array = [&](raw::Array const& array) {
        for (auto const& element : array) {
            if (auto const* ref = element.as_reference()) {
                streams.push_back(decoded(raw, *ref));
            } else {
                // PDF streams are indirect objects, so an element that is not a reference cannot
                // be a content stream; its slot is still kept.
                streams.push_back(std::nullopt);
            }
        }
    };
    if (auto const* array = contents->as_array()) {
        from_array(*array);
    } else if (auto const* ref = contents->as_reference()) {
        auto object = newest_object(raw, *ref);
        if (object && object->object.as_stream()) {
            streams.push_back(decoded(raw, *ref));
        } else if (object && object->object.as_array()) {
            from_array(*object->object.as_array());
        }
    }
    return streams;
}

// Copies `data` to the result and replaces the spans of rejected operators on the way. Spans in
// `ops` count from the start of `data`, while `page` holds the whole page's operators and forms,
// which nested rewrites need. Form copies are pushed to `update`, and their names are returned for
// the caller to add to its resources.
std::expected<Filtered, RewriteError> filter_content(IncrementalUpdate& update, raw::RawDocument const& raw,
    raw::ByteView data, std::span<RewriteOp const* const> ops, PaintFilter const& filter, raw::Dict const& resources,
    PageOperators const& page)
{
    std::vector<RewriteOp const*> sorted(ops.begin(), ops.end());
    // Operators without a span come first and the others follow by start, so one forward pass over
    // the data is enough. Two operators without spans compare as equal, which keeps the ordering
    // valid for the sort.
    std::stable_sort(sorted.begin(), sorted.end(), [](RewriteOp const* a, RewriteOp const* b) {
        if (a->span.has_value() != b->span.has_value()) {
            return !a->span.has_value();
        }
        return a->span && a->span->start < b->span->start;
    });
    // The form invocations by the execution index of their "Do".
    std::map<std::uint32_t, std::uint32_t> form_of_do;
    for (std::uint32_t i = 0; i < page.forms.size(); ++i) {
        form_of_do.emplace(page.forms[i].do_index, i);
    }

    Filtered result;
    // `copied` is how far the input has been carried over to the result; `last_end` is where the
    // last accepted span ended. They differ whenever kept operators lie between two replacements.
    std::uint64_t copied = 0;
    std::uint64_t last_end = 0;
    for (RewriteOp const* op : sorted) {
        // Accepted spans run forward without overlap and stay inside the data, which the subspan
        // calls below depend on. After a span 4 to 10, one starting at 8 is passed over, while one
        // starting at 10 is accepted.
        if (!op->span || op->span->start < last_end || op->span->end < op->span->start || op->span->end > data.size()) {
            continue;
        }
        raw::Span const span = *op->span;
        last_end = span.end;
        std::string_view const bytes = raw::as_text(data.subspan(span.start, span.size()));
        // If the bytes do not end in the operator's keyword, the spans do not describe this data.
        // The whole rewrite then fails instead of cutting at wrong places.
        if (!bytes.ends_with(final_keyword(op->name))) {
            return content_mismatch();
        }
        bool const kept = keeps(filter, op->exec_index);
        std::optional<std::string> replacement;
        // The "Do" of a known form is decided by what is inside the form, not by `kept`. When
        // rewrite_form makes no copy, the operator stays as it is.
        if (op->name == "Do" && form_of_do.contains(op->exec_index)) {
            std::uint32_t const invocation = form_of_do.at(op->exec_index);
            auto copy = rewrite_form(update, raw, invocation, resources, filter, page);
            if (!copy) {
                return std::unexpected(std::move(copy.error()));
            }
            if (*copy) {
                // The name carries the invocation index, so a form drawn twice can get two
                // different copies. Invocation 2 is drawn with "/QuorvenForm2 Do".
                std::string name = fmt::format("QuorvenForm{}", invocation);
                replacement = fmt::format("{} Do", write_name(raw::as_bytes(name)));
                result.forms.push_back(AddedForm {std::move(name), **copy, 0});
            }
        } else if (!kept) {
            // Rejected operators outside the three groups below stay in place, so the graphics
            // state they set still holds for what follows.
            if (is_path_paint(op->name)) {
                replacement = "n";
            } else if (is_text_show(op->name)) {
                // The text still moves the text position and clipping modes
                // still clip, but nothing is painted (ISO 32000-1, 9.3.6).
                int const invisible = op->render_mode < 4 ? 3 : 7;
                replacement = fmt::format("{} Tr {} {} Tr", invisible, bytes, op->render_mode);
            } else if (op->name == "sh" || op->name == "BI" || op->name == "Do") {
                // A space instead of an empty string, because front() and back() are called on the
                // replacement below and the neighbours must stay apart.
                replacement = " ";
            }
        }
        if (replacement) {
            // Brings over everything since the last replacement in one piece. It must come before
            // the check of the last byte, which looks at what now precedes the replacement. For "0
            // Tc(A) Tj" in mode 0 the result is "0 Tc 3 Tr (A) Tj 0 Tr".
            append(result.data, data.subspan(copied, span.start - copied));
            // Operators may touch their neighbours ("0 Tc(A) Tj"); what is
            // written in their place must not merge with them into one token
            // ("Tc3"), so white space separates it on both sides.
            bool const touches_before = !result.data.empty() && !raw::lexer::is_whitespace(result.data.back());
            bool const touches_after = span.end < data.size() && !raw::lexer::is_whitespace(data[span.end]);
            if (touches_before && !raw::lexer::is_whitespace(static_cast<std::uint8_t>(replacement->front()))) {
                result.data.push_back(' ');
            }
            append(result.data, *replacement);
            if (touches_after && !raw::lexer::is_whitespace(static_cast<std::uint8_t>(replacement->back()))) {
                result.data.push_back(' ');
            }
            copied = span.end;
        }
    }
    // The rest after the last replacement. If nothing was replaced this is the whole input, which
    // rewrite_form recognises as unchanged.
    append(result.data, data.subspan(copied));
    return result;
}

// Queues a filtered copy of the form for one invocation and returns its number. An empty result
// means the caller can go on using the original: the invocation has no readable form stream, or
// filtering changed nothing. The original object is left alone, so other invocations of it draw as
// before.
std::expected<std::optional<std::uint32_t>, RewriteError> rewrite_form(IncrementalUpdate& update,
    raw::RawDocument const& raw, std::uint32_t invocation, raw::Dict const& parent_resources, PaintFilter const& filter,
    PageOperators const& page)
{
    if (invocation >= page.forms.size() || !page.forms[invocation].object) {
        return std::optional<std::uint32_t> {};
    }
    raw::ObjRef const ref = *page.forms[invocation].object;
    auto object = newest_object(raw, ref);
    if (!object || !object->object.as_stream()) {
        return std::optional<std::uint32_t> {};
    }
    raw::Stream const& stream = *object->object.as_stream();
    auto data = decoded(raw, ref);
    if (!data) {
        return std::optional<std::uint32_t> {};
    }
    // A form without resources of its own uses those of the content that draws it, and passes them
    // on to forms nested inside it.
    raw::Dict const resources = resources_of(raw, stream.dict).value_or(parent_resources);

    std::vector<RewriteOp const*> ops;
    for (auto const& op : page.ops) {
        // Takes the operators of this invocation only. Those of a nested form are gathered when
        // filter_content reaches its "Do" and calls back here with that invocation.
        if (auto const* in = std::get_if<InForm>(&op.where); in && in->invocation == invocation) {
            ops.push_back(&op);
        }
    }
    auto filtered = filter_content(update, raw, *data, ops, filter, resources, page);
    if (!filtered) {
        return std::unexpected(std::move(filtered.error()));
    }
    // Comparing the bytes avoids adding a copy that would draw the same as the original.
    if (filtered->data == *data) {
        return std::optional<std::uint32_t> {};
    }
    bool const nested = !filtered->forms.empty();
    std::string entries;
    for (auto const& entry : stream.dict.entries) {
        std::string_view const key = raw::as_text(entry.key);
        // These keys describe how the old data was stored, and the new data is plain, with a
        // /Length from stream_object. Leaving /Filter in would make a reader decode plain bytes.
        // /Resources gives way only when nested copies need new names; keys such as /BBox and
        // /Matrix are carried over.
        if (key == "F" || key == "DL" || key == "Filter" || key == "Length" || key == "FFilter" || key == "DecodeParms"
            || key == "FDecodeParms" || (nested && key == "Resources")) {
            continue;
        }
        entries += entry_text(entry);
    }
    if (nested) {
        entries += fmt::format(" /Resources {}", write_resources(raw, resources, filtered->forms));
    }
    std::uint32_t const number = update.allocate();
    push_object(update, number, 0, stream_object(entries, filtered->data));
    return std::optional<std::uint32_t> {number};
}

// Appends the queued objects, a cross-reference section and a trailer to a copy of `bytes`. These
// must be the bytes `raw` was parsed from, since /Prev and the older offsets count from their
// start. The update is taken by value because it is sorted and may allocate one more number.
std::expected<raw::Bytes, RewriteError> incremental_update(
    IncrementalUpdate update, raw::RawDocument const& raw, raw::ByteView bytes)
{
    if (raw.revisions.empty()) {
        return std::unexpected(RewriteError {RewriteUnreadable {unreadable::no_xref}});
    }
    raw::Revision const& newest = raw.revisions.back();
    // The new section takes the same form as the newest one, table or stream. A stream is an
    // object itself, so its number is allocated before /Size is written.
    bool const as_stream = std::holds_alternative<raw::SectionStream>(newest.kind);
    std::uint32_t const xref_number = as_stream ? update.allocate() : 0;

    raw::Bytes out(bytes.begin(), bytes.end());
    // Puts the first new object on a line of its own. A file of 1000 bytes without a final line
    // break has its first new object at offset 1001.
    if (out.empty() || out.back() != '\n') {
        out.push_back('\n');
    }
    // The sections are built from runs of consecutive numbers, which exist only once the objects
    // are sorted.
    std::stable_sort(update.objects.begin(), update.objects.end(),
        [](IncrementalUpdate::Object const& a, IncrementalUpdate::Object const& b) { return a.number < b.number; });
    struct Written {
        std::uint32_t number = 0;
        std::uint16_t generation = 0;
        std::uint64_t offset = 0;
    };
    std::vector<Written> written;
    for (auto const& object : update.objects) {
        // The offset is taken before the header is appended, because a cross-reference entry must
        // point at the object number that opens "12 0 obj".
        written.push_back(Written {object.number, object.generation, out.size()});
        append(out, fmt::format("{} {} obj\n", object.number, object.generation));
        append(out, object.body);
        append(out, std::string_view {"\nendobj\n"});
    }

    std::string trailer;
    // A key missing from the newest trailer, or a missing trailer, adds nothing.
    auto const copy_key = [&](std::string_view key) {
        if (!newest.trailer) {
            return;
        }
        if (auto const* value = newest.trailer->get(key)) {
            trailer += fmt::format(" {} {}", write_name(raw::as_bytes(key)), write_syntax(value->value));
        }
    };
    if (update.root) {
        trailer += fmt::format(" /Root {} {} R", update.root->num, update.root->generation);
    } else {
        copy_key("Root");
    }
    copy_key("Info");
    copy_key("ID");
    // Links to the previous section, through which a reader finds the objects this update does not
    // replace.
    trailer += fmt::format(" /Prev {}", newest.start);

    // Runs of consecutive object numbers, in the order written.
    auto const runs = [](std::vector<Written> const& entries) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!found.empty() && entries[i].number == entries[i - 1].number + 1) {
                ++found.back().second;
            } else {
                found.emplace_back(i, 1);
            }
        }
        return found;
    };

    if (!as_stream) {
        std::uint64_t const xref_offset = out.size();
        append(out, std::string_view {"xref\n"});
        for (auto const& [first, count] : runs(written)) {
            append(out, fmt::format("{} {}\n", written[first].number, count));
            for (std::size_t i = first; i < first + count; ++i) {
                // A table entry must be exactly 20 bytes, which is why the numbers are padded and
                // a space precedes the line break. Offset 1001 is written as "0000001001 00000 n "
                // and the line break.
                append(out, fmt::format("{:010} {:05} n \n", written[i].offset, written[i].generation));
            }
        }
        append(out, fmt::format("trailer\n<< /Size {}{} >>\n", update.next_number, trailer));
        append(out, fmt::format("\nstartxref\n{}\n%%EOF\n", xref_offset));
        return out;
    }

    std::uint64_t const xref_offset = out.size();
    // The cross-reference stream lists itself at the offset where the output ends now, so nothing
    // may be appended before its header.
    written.push_back(Written {xref_number, 0, xref_offset});
    raw::Bytes rows;
    for (auto const& entry : written) {
        // The offset field has four bytes, so 4294967295 is the last offset that fits; a larger
        // one fails here instead of being cut short.
        if (entry.offset >= (std::uint64_t {1} << 32)) {
            return std::unexpected(RewriteError {RewriteTooLarge {}});
        }
        // Each row has seven bytes, high byte first, to match /W [1 4 2]: type 1 for an object in
        // use, the offset, then the generation. Offset 1001 with generation 0 gives 01 00 00 03 E9
        // 00 00.
        rows.push_back(1);
        for (int shift = 24; shift >= 0; shift -= 8) {
            rows.push_back(static_cast<std::uint8_t>(entry.offset >> shift));
        }
        rows.push_back(static_cast<std::uint8_t>(entry.generation >> 8));
        rows.push_back(static_cast<std::uint8_t>(entry.generation));
    }
    // The stream's own entry comes last, so its run follows the others.
    std::string index;
    // /Index lists the first number and length of each run. Objects 3, 12 and 13 with the stream
    // itself as 14 give "3 1 12 3".
    for (auto const& [first, count] : runs(written)) {
        index += fmt::format("{} {} ", written[first].number, count);
    }
    while (!index.empty() && index.back() == ' ') {
        index.pop_back();
    }
    append(out,
        fmt::format("{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Index [{}]{} /Length {} >>\nstream\n", xref_number,
            update.next_number, index, trailer, rows.size()));
    append(out, rows);
    append(out, std::string_view {"\nendstream\nendobj\n"});
    append(out, fmt::format("\nstartxref\n{}\n%%EOF\n", xref_offset));
    return out;
}

// Replaces the page's content with one filtered stream and writes the page object again under its
// old number and generation, so references to the page lead to the new one. The indexes of
// InPageStream operators count the page's readable streams.
std::expected<raw::Bytes, RewriteError> rewrite_operators(
    core::Document const& document, std::uint32_t page, PageOperators const& operators, PaintFilter const& filter)
{
    // The loaded raw model is the parse of the very bytes that are copied
    // below, and it is read-only, so it serves for the copy as well.
    raw::RawDocument const& raw = document.raw;
    // Appended objects are written without encryption, so they would not fit into an encrypted
    // document.
    if (raw.encrypt) {
        return std::unexpected(RewriteError {RewriteUnreadable {unreadable::encrypted}});
    }
    if (page >= document.pages.size()) {
        return std::unexpected(RewriteError {RewriteNotCaptured {}});
    }
    core::PageInfo const& info = document.pages[page];
    if (!info.object) {
        return std::unexpected(RewriteError {RewriteNoPageObject {}});
    }
    auto fetched = newest_object(raw, *info.object);
    if (!fetched) {
        return std::unexpected(RewriteError {RewriteUnreadable {unreadable::page_unreadable}});
    }
    auto const* page_dict = fetched->object.as_dict();
    if (!page_dict) {
        return std::unexpected(RewriteError {RewriteUnreadable {unreadable::page_not_dictionary}});
    }

    IncrementalUpdate update = new_update(raw);
    raw::Dict resources;
    // If the page has no /Resources entry, those of the object recorded as their owner apply. With
    // neither, the dictionary stays empty.
    if (page_dict->get("Resources")) {
        resources = page_resources(raw, info.object, *page_dict);
    } else if (info.resources_owner) {
        if (auto owner = newest_object(raw, *info.resources_owner)) {
            if (auto const* owner_dict = dict_of(owner->object.value)) {
                resources = page_resources(raw, info.resources_owner, *owner_dict);
            }
        }
    }

    // The page's streams as one content stream, joined as the capture joins
    // them, so that an operator split across two of them is one operator
    // here as well, placed by the stream it begins in.
    JoinedContent const content = joined_content(raw, *page_dict);
    std::vector<RewriteOp> placed;
    for (auto const& op : operators.ops) {
        auto const* in = std::get_if<InPageStream>(&op.where);
        if (!in) {
            continue;
        }
        // Operators said to come from a stream the page does not list, or
        // from one that cannot be read: its content cannot be rewritten
        // faithfully.
        if (in->index >= content.starts.size()) {
            return std::unexpected(RewriteError {RewriteUnreadable {unreadable::content_mismatch}});
        }
        RewriteOp op_in_content = op;
        std::uint64_t const start = content.starts[in->index];
        // Moves the span from its stream to the joined content: with a start of 11, a span 2 to 6
        // becomes 13 to 17. The limit is the end of the joined content, not of the stream, so an
        // operator may run on into the next one. A span beyond it is cleared, and filter_content
        // leaves that operator alone.
        if (op.span && op.span->end <= content.bytes.size() - start) {
            op_in_content.span = raw::Span {start + op.span->start, start + op.span->end};
        } else {
            op_in_content.span.reset();
        }
        placed.push_back(std::move(op_in_content));
    }
    // Pointers are taken only after `placed` is complete, as growing the vector could move its
    // elements.
    std::vector<RewriteOp const*> ops;
    ops.reserve(placed.size());
    for (auto const& op : placed) {
        ops.push_back(&op);
    }
    auto filtered = filter_content(update, raw, content.bytes, ops, filter, resources, operators);
    if (!filtered) {
        return std::unexpected(std::move(filtered.error()));
    }
    raw::Bytes const& joined = filtered->data;
    std::vector<AddedForm> const& added = filtered->forms;

    std::uint32_t const content_number = update.allocate();
    push_object(update, content_number, 0, stream_object("", joined));

    std::string dict = "<<";
    // /Contents is replaced in any case, /Resources only when form copies were added. The merged
    // resources go on the page itself, so inherited ones stay unchanged for other pages.
    for (auto const& entry : page_dict->entries) {
        if (key_is(entry, "Contents") || (!added.empty() && key_is(entry, "Resources"))) {
            continue;
        }
        dict += entry_text(entry);
    }
    if (!added.empty()) {
        dict += fmt::format(" /Resources {}", write_resources(raw, resources, added));
    }
    dict += fmt::format(" /Contents {} 0 R >>", content_number);
    push_object(update, info.object->num, info.object->generation, raw::to_bytes(dict));
    return incremental_update(std::move(update), raw, raw.data());
}

// Translates the captured operators and forms of a page into the input of rewrite_operators. A
// page that was not captured is an error, since its operators are unknown.
std::expected<raw::Bytes, RewriteError> rewrite_page(
    core::Document const& document, std::uint32_t page, PaintFilter const& filter)
{
    if (document.raw.encrypt) {
        return std::unexpected(RewriteError {RewriteUnreadable {unreadable::encrypted}});
    }
    if (page >= document.captured.size() || !document.captured[page]) {
        return std::unexpected(RewriteError {RewriteNotCaptured {}});
    }
    auto const captured_ref = document.captured[page];
    core::CapturedPage const& captured = *captured_ref;
    PageOperators operators;
    operators.ops.reserve(captured.ops.size());
    for (auto const& op : captured.ops) {
        RewriteOp rewrite_op;
        rewrite_op.exec_index = op.exec_index;
        rewrite_op.span = op.span;
        rewrite_op.name = op.name;
        // Without a recorded state the mode is taken as 0, filled text, which is also the PDF
        // default.
        rewrite_op.render_mode = op.state ? op.state->render_mode : std::uint8_t {0};
        // The form is asked first: its operators have spans that count within the form's data and
        // must not be placed in the page's streams.
        if (op.form) {
            rewrite_op.where = InForm {*op.form};
        } else if (auto const* stream = std::get_if<core::capture::PageStream>(&op.source)) {
            rewrite_op.where = InPageStream {stream->index};
        }
        operators.ops.push_back(std::move(rewrite_op));
    }
    operators.forms.reserve(captured.forms.size());
    // The order is kept because an invocation number is the position in this list.
    for (auto const& form : captured.forms) {
        operators.forms.push_back(FormInvocation {form.do_index, form.object});
    }
    return rewrite_operators(document, page, operators, filter);
}

} // namespace quorven::render::rewrite
