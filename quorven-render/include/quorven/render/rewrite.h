#pragma once

// The page rewrite: a changed copy of one page, appended to the file's own
// bytes as an incremental update (ISO 32000-1, 7.5.6) in memory, in which
// every painting operator that a paint filter excludes is neutralised in
// place and every form XObject whose content changes is replaced by a
// rewritten copy drawn under the name "QuorvenForm{}". The file on disk is
// never written. The same builder makes the preview documents.

#include <quorven/core/document.h>
#include <quorven/raw/document.h>
#include <quorven/render/options.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::render::rewrite {

// The objects to append.
struct IncrementalUpdate {
    struct Object {
        std::uint32_t number = 0;
        std::uint16_t generation = 0;
        // The serialised object without its "obj" header.
        raw::Bytes body;
    };
    // In the order pushed; written sorted by number.
    std::vector<Object> objects;
    // A new catalog that replaces the trailer's /Root.
    std::optional<raw::ObjRef> root;
    // The next unused object number.
    std::uint32_t next_number = 1;

    // Takes the next number (saturating at the largest 32-bit value).
    std::uint32_t allocate();
};

// An operator of a page's capture, as far as the rewrite reads it.
struct InPageStream {
    // Position among the page's content streams that can be read, in
    // /Contents order, as the capture counts them.
    std::uint32_t index = 0;
};
struct InForm {
    // Position in the page's list of form invocations.
    std::uint32_t invocation = 0;
};
struct RewriteOp {
    std::uint32_t exec_index = 0;
    // In the decoded data of the stream it was read from, from its first
    // operand to just past its keyword. On a page, an operator that the
    // streams split runs on past its stream's end, through the streams
    // joined with one space after each.
    std::optional<raw::Span> span;
    std::string name;
    // The text render mode in force when it ran.
    std::uint8_t render_mode = 0;
    // Where it ran directly.
    std::variant<InPageStream, InForm> where;
};
// One Form XObject drawn on the page.
struct FormInvocation {
    // The execution index of the "Do" that drew it.
    std::uint32_t do_index = 0;
    std::optional<raw::ObjRef> object;
};
struct PageOperators {
    // In execution order.
    std::vector<RewriteOp> ops;
    // Indexed by invocation.
    std::vector<FormInvocation> forms;
};

// A form copy added to a resource dictionary.
struct AddedForm {
    std::string name;
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
};

// An empty update whose next number is the largest of the newest trailer's
// /Size, one more than the largest number in any cross-reference section,
// and one more than the largest live object number; 1 when none exists.
[[nodiscard]] IncrementalUpdate new_update(raw::RawDocument const& raw);

void push_object(IncrementalUpdate& update, std::uint32_t number, std::uint16_t generation, raw::Bytes body);

// "<<{entries} /Length {n} >>\nstream\n", the data, "\nendstream". `entries`
// is empty or a run of " /Key value" items.
[[nodiscard]] raw::Bytes stream_object(std::string_view entries, raw::ByteView data);

// The page's resource dictionary (possibly empty): the /Resources of the page
// object as the newest revision holds it when `page_object` is given,
// otherwise of `page`.
[[nodiscard]] raw::Dict page_resources(
    raw::RawDocument const& raw, std::optional<raw::ObjRef> page_object, raw::Dict const& page);

// The text of `resources` with the added forms merged into its /XObject.
[[nodiscard]] std::string write_resources(
    raw::RawDocument const& raw, raw::Dict const& resources, std::span<AddedForm const> added);

// The decoded data of each entry of the page's /Contents, in order; an entry
// that is missing, not a stream, or does not decode completely is absent, so
// that positions stay those of the /Contents list.
[[nodiscard]] std::vector<std::optional<raw::Bytes>> content_streams(
    raw::RawDocument const& raw, raw::Dict const& page);

struct Filtered {
    raw::Bytes data;
    std::vector<AddedForm> forms;
};

// Edits one stream: `ops` are the operators that ran directly in it.
// Fails (`RewriteUnreadable` with the content-mismatch text) when an
// operator's span does not end with its keyword in `data`, so that edits are
// never applied to bytes the capture did not see.
[[nodiscard]] std::expected<Filtered, RewriteError> filter_content(IncrementalUpdate& update,
    raw::RawDocument const& raw, raw::ByteView data, std::span<RewriteOp const* const> ops, PaintFilter const& filter,
    raw::Dict const& resources, PageOperators const& page);

// The object number of a rewritten copy of form invocation `invocation`, or
// nothing when the form is drawn unchanged (no copy needed, or its object
// cannot be read and decoded).
[[nodiscard]] std::expected<std::optional<std::uint32_t>, RewriteError> rewrite_form(IncrementalUpdate& update,
    raw::RawDocument const& raw, std::uint32_t invocation, raw::Dict const& parent_resources, PaintFilter const& filter,
    PageOperators const& page);

// The file's bytes with the update appended: the objects sorted by number, a
// cross-reference section of the newest revision's form (table or stream)
// and a trailer whose /Prev names the newest section.
[[nodiscard]] std::expected<raw::Bytes, RewriteError> incremental_update(
    IncrementalUpdate update, raw::RawDocument const& raw, raw::ByteView bytes);

// Rewrites page `page` of the document with the operators given: its
// content streams are joined into one, as the capture joins them, and edited
// as one. Checks the encryption (`RewriteUnreadable`), the page list entry
// and its object (`RewriteNotCaptured`, `RewriteNoPageObject`,
// `RewriteUnreadable`), and that every page operator comes from a stream
// that can be read (`RewriteUnreadable` with the content-mismatch text).
[[nodiscard]] std::expected<raw::Bytes, RewriteError> rewrite_operators(
    core::Document const& document, std::uint32_t page, PageOperators const& operators, PaintFilter const& filter);

// Rewrites page `page` with the operators of its capture; a page without a
// capture gives `RewriteNotCaptured`.
[[nodiscard]] std::expected<raw::Bytes, RewriteError> rewrite_page(
    core::Document const& document, std::uint32_t page, PaintFilter const& filter);

} // namespace quorven::render::rewrite
