/*
 * Checks that the byte spans reported by the raw parser fit the input they came from, and collects
 * what does not fit as readable messages rather than stopping at the first problem. The
 * span_faults overloads share one bounds check and differ in what they walk: a value tree, an
 * indirect object with its value, or a list of diagnostics. walk_indirect_objects joins the parts:
 * it finds header positions, parses at each one, checks the result and hands the parsed object to
 * the caller's visitor.
 */
#include <quorven/testing/object_walk.h>

#include <quorven/raw/lexer.h>

#include <fmt/format.h>

#include <variant>

namespace quorven::testkit {

namespace {

// An empty span passes, and so does one that ends exactly at size, because end is exclusive. The
// two tests are independent, so 12..11 in a 10-byte input gives two faults.
void check_span(raw::Span span, std::uint64_t size, std::string_view what, std::vector<std::string>& faults)
{
    if (span.start > span.end) {
        faults.push_back(fmt::format("{} {}..{} ends before it starts", what, span.start, span.end));
    }
    if (span.end > size) {
        faults.push_back(fmt::format("{} {}..{} passes the end of the {} bytes", what, span.start, span.end, size));
    }
}

// Iterative, so that a deeply nested value cannot overflow the checker's own
// stack even if the parser's depth limit were broken.
void check_object(raw::Object const& root, std::uint64_t size, std::vector<std::string>& faults)
{
    // The pointers refer into the tree under root, which must stay unchanged during the walk.
    // Children are taken from the back, so faults come out last child first and not in file order.
    std::vector<raw::Object const*> pending {&root};
    while (!pending.empty()) {
        auto const* object = pending.back();
        pending.pop_back();
        check_span(object->span, size, "value", faults);
        if (auto const* array = object->as_array()) {
            for (auto const& item : *array) {
                pending.push_back(&item);
            }
        }
        raw::Dict const* dict = object->as_dict();
        if (auto const* stream = object->as_stream()) {
            // A stream keeps its dictionary inside itself, so dict is redirected here and the
            // entries are walked by the same loop as those of a plain dictionary.
            dict = &stream->dict;
            check_span(raw::Span {stream->data_start, stream->data_end}, size, "stream data", faults);
            if (stream->data_start < object->span.start || stream->data_end > object->span.end) {
                faults.push_back(fmt::format("stream data {}..{} lies outside the stream's span {}..{}",
                    stream->data_start, stream->data_end, object->span.start, object->span.end));
            }
        }
        if (dict != nullptr) {
            for (auto const& entry : dict->entries) {
                check_span(entry.key_span, size, "dictionary key", faults);
                pending.push_back(&entry.value);
            }
        }
    }
}

} // namespace

std::vector<std::string> span_faults(raw::Object const& object, std::uint64_t size)
{
    std::vector<std::string> faults;
    check_object(object, size, faults);
    return faults;
}

std::vector<std::string> span_faults(raw::ParsedObject const& parsed, std::uint64_t size)
{
    std::vector<std::string> faults;
    check_span(parsed.span, size, "indirect object", faults);
    check_object(parsed.object, size, faults);
    // Both spans can fit the input and still disagree with each other, so the nesting is tested
    // apart from the bounds.
    if (parsed.object.span.start < parsed.span.start || parsed.object.span.end > parsed.span.end) {
        faults.push_back(fmt::format("value {}..{} lies outside the indirect object {}..{}", parsed.object.span.start,
            parsed.object.span.end, parsed.span.start, parsed.span.end));
    }
    return faults;
}

std::vector<std::string> span_faults(raw::RawDiagnostics const& diagnostics, std::uint64_t size)
{
    std::vector<std::string> faults;
    for (auto const& diagnostic : diagnostics) {
        check_span(diagnostic.span, size, fmt::format("diagnostic {}", raw::diagnostic_code(diagnostic.kind)), faults);
    }
    return faults;
}

std::vector<std::uint64_t> object_header_offsets(raw::ByteView bytes)
{
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t offset = 0; offset < bytes.size(); ++offset) {
        auto const at = static_cast<std::size_t>(offset);
        // An object header begins with its number, so bytes other than digits are passed over
        // before the costlier header parse.
        if (!raw::lexer::is_digit(bytes[at])) {
            continue;
        }
        if (offset > 0 && !raw::lexer::is_boundary(bytes[at - 1])) {
            continue;
        }
        // The scan goes on at the next byte and not behind the object, so a header that stands
        // inside another object's bytes, such as in stream data, is reported too.
        if (raw::document::parse_object_header(bytes, offset)) {
            offsets.push_back(offset);
        }
    }
    return offsets;
}

WalkSummary walk_indirect_objects(raw::ByteView bytes, std::function<void(WalkedObject const&)> const& visit)
{
    WalkSummary summary;
    auto const resolver = raw::no_length_resolver();
    auto const size = static_cast<std::uint64_t>(bytes.size());
    for (auto offset : object_header_offsets(bytes)) {
        ++summary.headers;
        // Fresh for each header, so that the count and the visitor see only what this one parse
        // reported.
        raw::RawDiagnostics diagnostics;
        auto const parsed = raw::document::parse_indirect_object(bytes, offset, resolver, diagnostics);
        if (!parsed) {
            // The header matched, so a parse must come back.
            summary.faults.push_back(fmt::format("at {}: the header matched but nothing was parsed", offset));
            continue;
        }
        ++summary.parsed;
        summary.diagnostics += diagnostics.size();
        auto faults = span_faults(*parsed, size);
        auto diagnostic_faults = span_faults(diagnostics, size);
        faults.insert(faults.end(), diagnostic_faults.begin(), diagnostic_faults.end());
        // The parse was asked to begin at this header, so its span has to begin there as well.
        if (parsed->span.start != offset) {
            faults.push_back(fmt::format("the object's span starts at {}", parsed->span.start));
        }
        for (auto const& fault : faults) {
            summary.faults.push_back(fmt::format("at {}: {}", offset, fault));
        }
        // An empty function is allowed and means that only the summary is wanted. Objects with
        // faults are visited too.
        if (visit) {
            visit(WalkedObject {offset, *parsed, diagnostics});
        }
    }
    return summary;
}

} // namespace quorven::testkit
