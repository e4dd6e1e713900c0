/*
 * Reads a node id such as "page:3" into a selection target. The text is split at its colons, the
 * first part chooses the kind, and each kind demands an exact number of parts and numbers that fit
 * its fields. Any misfit yields an empty optional, which node_id::parse turns into an error
 * quoting the whole id. The parts are views into the caller's text, and what outlives the call, a
 * resource name or the error text, is copied.
 */
#include <quorven/cli/node_id.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace quorven::cli {
namespace {

using core::SelectionTarget;

// An optional sign ("+", and "-" only when allowed) and at least one digit;
// the magnitude is accumulated with an overflow check against `limit`.
std::optional<std::uint64_t> parse_magnitude(
    std::string_view text, bool allow_minus, bool& negative, std::uint64_t limit)
{
    // Set on each call, so the caller never reads a stale sign, even after a failure.
    negative = false;
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches both empty text and a lone sign. A second sign, as in "+-3", fails in the loop
    // because it is not a digit.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto const digit = static_cast<std::uint64_t>(c - '0');
        // Asks whether value * 10 + digit would pass the limit without computing it. For 65535
        // with value 6553, digit 5 gives (65535 - 5) / 10 = 6553 and is taken, while digit 6 gives
        // 6552 and is refused. The limit must be at least 9, or the subtraction would wrap.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Takes "+3" and "007" but no minus sign, so even "-0" is refused. The cast cannot lose bits, as
// the limit is the type's own maximum.
std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    bool negative = false;
    auto const value = parse_magnitude(text, false, negative, std::numeric_limits<std::uint32_t>::max());
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint16_t> parse_u16(std::string_view text)
{
    bool negative = false;
    auto const value = parse_magnitude(text, false, negative, std::numeric_limits<std::uint16_t>::max());
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// Accepts -2147483648 to 2147483647; "-0" is 0.
std::optional<std::int32_t> parse_i32(std::string_view text)
{
    bool negative = false;
    // The limit allows the magnitude of the most negative value; a positive
    // value one above the maximum is refused below.
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    auto const value = parse_magnitude(text, true, negative, limit);
    if (!value) {
        return std::nullopt;
    }
    if (negative) {
        // Negated in 64 bits because the magnitude 2147483648 does not fit a signed 32-bit value,
        // though its negative does.
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(*value));
    }
    if (*value == limit) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

// Both halves must parse: "12" and "0" give object 12 generation 0, while generation "65536" fails
// because it is held in 16 bits.
std::optional<raw::ObjRef> parse_ref(std::string_view number, std::string_view generation)
{
    auto const num = parse_u32(number);
    auto const gen = parse_u16(generation);
    if (!num || !gen) {
        return std::nullopt;
    }
    return raw::ObjRef {*num, *gen};
}

// Splits at the first four colons; the fifth part keeps any further colons.
struct Parts {
    // Views into the text being parsed, valid only while it lives. Entries from count onwards are
    // empty.
    std::array<std::string_view, 5> part {};
    std::size_t count = 0;
};

// "a:b:c:d:e:f" gives a, b, c, d and "e:f". Empty text gives one empty part, so count is between 1
// and 5, and "page:" gives two parts with the second empty, which the number parser refuses.
Parts split(std::string_view text)
{
    Parts parts;
    // Stops at four so that the rest of the text has the fifth slot and the index below stays
    // within the array.
    while (parts.count < 4) {
        auto const colon = text.find(':');
        if (colon == std::string_view::npos) {
            break;
        }
        parts.part[parts.count++] = text.substr(0, colon);
        text.remove_prefix(colon + 1);
    }
    parts.part[parts.count++] = text;
    return parts;
}

// Prefixes are matched exactly, case included. Because the count must match too, a trailing colon
// is an error: "page:3:" has three parts where a page needs two.
std::optional<SelectionTarget> parse_parts(Parts const& parts)
{
    auto const& p = parts.part;
    auto const prefix = p[0];
    auto const count = parts.count;

    // Kinds with one 32-bit index.
    auto single = [&](auto make) -> std::optional<SelectionTarget> {
        if (count != 2) {
            return std::nullopt;
        }
        auto const index = parse_u32(p[1]);
        if (!index) {
            return std::nullopt;
        }
        return SelectionTarget(make(*index));
    };
    // Kinds with a page and a second 32-bit index.
    auto paired = [&](auto make) -> std::optional<SelectionTarget> {
        if (count != 3) {
            return std::nullopt;
        }
        auto const page = parse_u32(p[1]);
        auto const index = parse_u32(p[2]);
        if (!page || !index) {
            return std::nullopt;
        }
        return SelectionTarget(make(*page, *index));
    };

    if (prefix == "doc") {
        return count == 1 ? std::optional<SelectionTarget>(SelectionTarget::Document {}) : std::nullopt;
    }
    if (prefix == "trailer") {
        return count == 1 ? std::optional<SelectionTarget>(SelectionTarget::Trailer {}) : std::nullopt;
    }
    if (prefix == "group") {
        return single([](std::uint32_t i) { return SelectionTarget::Group {i}; });
    }
    if (prefix == "rev") {
        return single([](std::uint32_t i) { return SelectionTarget::Revision {i}; });
    }
    if (prefix == "page") {
        return single([](std::uint32_t i) { return SelectionTarget::Page {i}; });
    }
    if (prefix == "diag") {
        return single([](std::uint32_t i) { return SelectionTarget::Diagnostic {i}; });
    }
    if (prefix == "val") {
        return single([](std::uint32_t i) { return SelectionTarget::Finding {i}; });
    }
    if (prefix == "artifact") {
        return paired([](std::uint32_t page, std::uint32_t i) { return SelectionTarget::Artifact {page, i}; });
    }
    if (prefix == "op") {
        return paired([](std::uint32_t page, std::uint32_t i) { return SelectionTarget::Operator {page, i}; });
    }
    // The two kinds have the same shape, an object number and a generation, and differ only in the
    // target they build.
    if (prefix == "obj" || prefix == "struct") {
        if (count != 3) {
            return std::nullopt;
        }
        auto const ref = parse_ref(p[1], p[2]);
        if (!ref) {
            return std::nullopt;
        }
        if (prefix == "obj") {
            return SelectionTarget::Object {*ref};
        }
        return SelectionTarget::StructElem {*ref};
    }
    if (prefix == "box") {
        if (count != 3) {
            return std::nullopt;
        }
        auto const page = parse_u32(p[1]);
        auto const kind = core::box_kind_from_word(p[2]);
        if (!page || !kind) {
            return std::nullopt;
        }
        return SelectionTarget::PageBox {*page, *kind};
    }
    if (prefix == "mc") {
        if (count != 3) {
            return std::nullopt;
        }
        auto const page = parse_u32(p[1]);
        // The one signed field: "mc:2:-1" parses, while a minus sign in the page is refused.
        auto const mcid = parse_i32(p[2]);
        if (!page || !mcid) {
            return std::nullopt;
        }
        return SelectionTarget::MarkedContent {*page, *mcid};
    }
    if (prefix == "glyph") {
        if (count != 4) {
            return std::nullopt;
        }
        auto const page = parse_u32(p[1]);
        auto const op = parse_u32(p[2]);
        auto const glyph = parse_u32(p[3]);
        if (!page || !op || !glyph) {
            return std::nullopt;
        }
        return SelectionTarget::Glyph {*page, *op, *glyph};
    }
    // The name comes last because it may contain colons itself, which split leaves in the fifth
    // part.
    if (prefix == "res") {
        if (count != 5) {
            return std::nullopt;
        }
        auto const ref = parse_ref(p[1], p[2]);
        auto const kind = core::resource_kind_from_word(p[3]);
        // An empty name is refused although the part count is right, as when the id ends in a
        // colon.
        if (!ref || !kind || p[4].empty()) {
            return std::nullopt;
        }
        // Copied into a string, since the part is only a view of the caller's text.
        return SelectionTarget::Resource {*ref, *kind, std::string(p[4])};
    }
    return std::nullopt;
}

} // namespace

std::string NodeIdError::message() const
{
    return fmt::format("invalid node id `{}`", text);
}

namespace node_id {

// The text need only live for the call: both the target and the error hold their own copies.
std::expected<core::SelectionTarget, NodeIdError> parse(std::string_view text)
{
    auto target = parse_parts(split(text));
    if (!target) {
        return std::unexpected(NodeIdError {std::string(text)});
    }
    return std::move(*target);
}

} // namespace node_id
} // namespace quorven::cli
