/*
 * Parses the text form of a node id into a selection target, giving none for anything malformed.
 * The two fixed words are compared first; other text is split at its colons, and the number of
 * parts together with the first part decides which target is built. The helpers report failure as
 * an empty optional, so a bad field ends the parse without a partial target.
 */
#include "inspector/target_text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorven::app::inspector {

namespace {

using T = core::SelectionTarget;

// Cuts at no more than `most` - 1 colons; the last part keeps any further ones. There is always at
// least one part, if only an empty one, so `front()` on the result is valid.
std::vector<std::string_view> split(std::string_view text, std::size_t most)
{
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < most) {
        std::size_t const colon = text.find(':');
        if (colon == std::string_view::npos) {
            break;
        }
        parts.push_back(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    parts.push_back(text);
    return parts;
}

// The whole text must be one number that fits `Number`. "12x" fails because parsing stops before
// the end, an overflowing value fails with an error, and a minus sign is accepted for signed types
// alone.
template<class Number>
std::optional<Number> number(std::string_view text)
{
    Number value {};
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The generation is read as 16 bits, so 65535 passes and 65536 gives none.
std::optional<raw::ObjRef> reference(std::string_view num, std::string_view generation)
{
    auto const n = number<std::uint32_t>(num);
    auto const g = number<std::uint16_t>(generation);
    if (!n || !g) {
        return std::nullopt;
    }
    return raw::ObjRef {*n, *g};
}

} // namespace

std::optional<core::SelectionTarget> parse_target_key(std::string_view text)
{
    if (text == "doc") {
        return T::Document {};
    }
    if (text == "trailer") {
        return T::Trailer {};
    }
    // A resource name may itself hold colons: "res:12:0:kind:A:B" splits into five parts ending in
    // "A:B". For the other kinds a surplus field stays glued to the fourth part, so
    // "glyph:0:5:6:7" ends in "6:7", which is no number.
    std::vector<std::string_view> const parts = split(text, text.starts_with("res:") ? 5 : 4);
    std::string_view const kind = parts.front();
    auto u32 = [&](std::size_t i) { return i < parts.size() ? number<std::uint32_t>(parts[i]) : std::nullopt; };
    std::size_t const count = parts.size();
    if (count == 2) {
        auto const value = u32(1);
        if (!value) {
            return std::nullopt;
        }
        if (kind == "group") {
            return T::Group {*value};
        }
        if (kind == "rev") {
            return T::Revision {*value};
        }
        if (kind == "page") {
            return T::Page {*value};
        }
        if (kind == "diag") {
            return T::Diagnostic {*value};
        }
        if (kind == "val") {
            return T::Finding {*value};
        }
        return std::nullopt;
    }
    if (count == 3) {
        if (kind == "obj" || kind == "struct") {
            auto const ref = reference(parts[1], parts[2]);
            if (!ref) {
                return std::nullopt;
            }
            // Both branches are wrapped in `T` because the conditional operator needs a common
            // type.
            return kind == "obj" ? T {T::Object {*ref}} : T {T::StructElem {*ref}};
        }
        // The box is named by a word, so this kind is handled before the third part is read as a
        // number.
        if (kind == "box") {
            auto const page = u32(1);
            auto const box = core::box_kind_from_word(parts[2]);
            if (!page || !box) {
                return std::nullopt;
            }
            return T::PageBox {*page, *box};
        }
        auto const page = u32(1);
        if (!page) {
            return std::nullopt;
        }
        if (kind == "mc") {
            // Read as signed, so "mc:0:-1" is a valid key with MCID -1.
            auto const mcid = number<std::int32_t>(parts[2]);
            return mcid ? std::optional<T> {T::MarkedContent {*page, *mcid}} : std::nullopt;
        }
        auto const second = u32(2);
        if (!second) {
            return std::nullopt;
        }
        if (kind == "artifact") {
            return T::Artifact {*page, *second};
        }
        if (kind == "op") {
            return T::Operator {*page, *second};
        }
        return std::nullopt;
    }
    if (count == 4 && kind == "glyph") {
        auto const page = u32(1);
        auto const op = u32(2);
        auto const glyph = u32(3);
        if (!page || !op || !glyph) {
            return std::nullopt;
        }
        return T::Glyph {*page, *op, *glyph};
    }
    if (count == 5 && kind == "res") {
        auto const owner = reference(parts[1], parts[2]);
        auto const resource = core::resource_kind_from_word(parts[3]);
        // An empty name is refused, as in "res:12:0:kind:".
        if (!owner || !resource || parts[4].empty()) {
            return std::nullopt;
        }
        return T::Resource {*owner, *resource, std::string(parts[4])};
    }
    // Text with a single part ends here too, the empty text among it.
    return std::nullopt;
}

} // namespace quorven::app::inspector
