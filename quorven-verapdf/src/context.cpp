/*
 * Turns the context path of a veraPDF finding into a location in the PDF. The path is split at its
 * slashes into steps, each a name with optional parenthesised text, index and marked-content id.
 * The steps after "root/document" are then searched in a fixed order: structure tree, page, font,
 * object reference. A path that cannot be parsed gives Unknown, while one that parses but names
 * nothing more precise gives Document.
 */
#include <quorven/verapdf/context.h>

#include "text.h"

#include <limits>

namespace quorven::verapdf::context {
namespace {

bool parse_u32(std::string_view text, std::uint32_t& out)
{
    unsigned long long value = 0;
    // The maximum passed here is what keeps the narrowing cast below from losing bits. On failure
    // `out` is left untouched.
    if (!text::parse_unsigned(text, std::numeric_limits<std::uint32_t>::max(), value)) {
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool parse_i32(std::string_view text, std::int32_t& out)
{
    bool negative = false;
    if (text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    } else if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Only one sign is accepted, so "+-5" is refused.
    if (text.starts_with('+') || text.starts_with('-')) {
        return false;
    }
    unsigned long long value = 0;
    // The negative range reaches one further than the positive one. The value is negated as a long
    // long, because 2147483648 has no positive form in 32 bits.
    unsigned long long const max = negative ? 2147483648ULL : 2147483647ULL;
    if (!text::parse_unsigned(text, max, value)) {
        return false;
    }
    out = negative ? static_cast<std::int32_t>(-static_cast<long long>(value)) : static_cast<std::int32_t>(value);
    return true;
}

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Splits at runs of white space without producing empty tokens, so object_ref can rely on token
// positions.
std::vector<std::string_view> tokens(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_white(text[at])) {
            ++at;
        }
        std::size_t const start = at;
        while (at < text.size() && !is_white(text[at])) {
            ++at;
        }
        if (at > start) {
            out.push_back(text.substr(start, at - start));
        }
    }
    return out;
}

FindingLocation struct_tree_location(std::vector<ContextStep> const& steps, std::size_t root)
{
    // Follows the unbroken run of indexed K steps below the root. For "StructTreeRoot/K[0](12 0
    // obj A)/K[3](15 0 obj B)" the kids are 0 and 3 and the reference is 15 0. Each step
    // overwrites the reference, so it belongs to the deepest element and is empty if that one has
    // no readable reference.
    location::StructElement element;
    std::size_t at = root + 1;
    while (at < steps.size() && steps[at].name == "K" && steps[at].index) {
        element.kids.push_back(*steps[at].index);
        element.ref = object_ref(steps[at].parenthesised);
        ++at;
    }
    if (!element.kids.empty()) {
        return element;
    }
    // Without any K step, the root's own reference is the best that is left.
    if (auto const ref = object_ref(steps[root].parenthesised)) {
        return location::Object {*ref};
    }
    return location::Document {};
}

FindingLocation page_location(std::vector<ContextStep> const& steps, std::size_t page_step)
{
    auto const& pages = steps[page_step];
    // The locations built below need the page index, so a pages step without one ends the search.
    if (!pages.index) {
        return location::Unknown {};
    }
    std::uint32_t const page = *pages.index;
    if (page_step + 1 == steps.size()) {
        return location::Page {page};
    }
    auto const& next = steps[page_step + 1];
    if (next.name == "annots") {
        if (next.index) {
            return location::Annotation {page, *next.index, object_ref(next.parenthesised)};
        }
        return location::Page {page};
    }
    if (next.name != "contentStream") {
        return location::Page {page};
    }
    std::optional<std::int32_t> mcid;
    std::optional<std::string_view> font;
    std::optional<ObjectRef> xobject;
    std::optional<std::uint32_t> op;
    // Gathers candidates over the whole rest of the path before choosing. The first marked-content
    // id, font and operator index are kept, whereas a later xObject replaces an earlier one, so
    // the innermost form with a readable reference is reported.
    for (std::size_t i = page_step + 1; i < steps.size(); ++i) {
        auto const& step = steps[i];
        if (!mcid && step.mcid) {
            mcid = step.mcid;
        }
        if (!font && step.name == "font" && step.parenthesised) {
            font = step.parenthesised;
        }
        if (step.name == "xObject") {
            if (auto const ref = object_ref(step.parenthesised)) {
                xobject = ref;
            }
        }
        if (!op && step.name == "operators" && step.index) {
            op = step.index;
        }
    }
    // The order of these tests is the precedence: a path with both "operators[34]" and "{mcid:7}"
    // is reported as marked content 7, not as operator 34.
    if (mcid) {
        return location::MarkedContent {page, *mcid};
    }
    if (font) {
        return location::Font {std::string(*font), page};
    }
    if (xobject) {
        return location::Object {*xobject};
    }
    if (op) {
        return location::Operator {page, *op};
    }
    return location::Page {page};
}

} // namespace

std::optional<ObjectRef> object_ref(std::optional<std::string_view> text)
{
    if (!text) {
        return std::nullopt;
    }
    auto const parts = tokens(*text);
    std::size_t first = 0;
    // Two shapes are read: "12 0 obj ..." with the numbers first, and "outline 12 0 ..." with them
    // one token later and no "obj" required. Both examples give object 12, generation 0.
    if (!parts.empty() && parts[0] == "outline") {
        first = 1;
    } else if (parts.size() < 3 || parts[2] != "obj") {
        return std::nullopt;
    }
    // The outline form has not been checked for length yet; "outline 12" stops here, before
    // parts[first + 1] is read.
    if (parts.size() < first + 2) {
        return std::nullopt;
    }
    std::uint32_t num = 0;
    unsigned long long generation = 0;
    // Generations are limited to 65535, so the cast below keeps the value.
    if (!parse_u32(parts[first], num)
        || !text::parse_unsigned(parts[first + 1], std::numeric_limits<std::uint16_t>::max(), generation)) {
        return std::nullopt;
    }
    return ObjectRef {num, static_cast<std::uint16_t>(generation)};
}

std::optional<ContextStep> parse_step(std::string_view step)
{
    std::size_t const name_end = step.find_first_of("([{");
    ContextStep result;
    // With no bracket in the step, name_end is npos and substr takes the whole step as the name.
    result.name = step.substr(0, name_end);
    if (result.name.empty()) {
        return std::nullopt;
    }
    std::size_t at = name_end == std::string_view::npos ? step.size() : name_end;
    // Reads suffixes in whatever order they come; a repeated kind overwrites the earlier one.
    // "contentStream[0](8 0 obj X){mcid:4}" gives index 0, the text "8 0 obj X" and id 4. Stray
    // characters between or after suffixes reject the step.
    while (at < step.size()) {
        char const open = step[at];
        if (open == '(') {
            // Counts nesting so that inner parentheses stay in the text: "font(A(1))" yields
            // "A(1)". The scan starts on the opening one, so depth is at least 1 before a closing
            // one lowers it.
            std::size_t depth = 0;
            std::size_t close = at;
            for (; close < step.size(); ++close) {
                if (step[close] == '(') {
                    ++depth;
                } else if (step[close] == ')' && --depth == 0) {
                    break;
                }
            }
            if (close >= step.size()) {
                return std::nullopt;
            }
            result.parenthesised = step.substr(at + 1, close - at - 1);
            at = close + 1;
        } else if (open == '[') {
            auto const close = step.find(']', at);
            std::uint32_t index = 0;
            if (close == std::string_view::npos || !parse_u32(step.substr(at + 1, close - at - 1), index)) {
                return std::nullopt;
            }
            result.index = index;
            at = close + 1;
        } else if (step.substr(at).starts_with("{mcid:")) {
            constexpr std::size_t prefix = 6;
            auto const close = step.find('}', at);
            std::int32_t mcid = 0;
            if (close == std::string_view::npos || !parse_i32(step.substr(at + prefix, close - at - prefix), mcid)) {
                return std::nullopt;
            }
            result.mcid = mcid;
            at = close + 1;
        } else {
            return std::nullopt;
        }
    }
    return result;
}

std::optional<std::vector<ContextStep>> parse_context(std::string_view path)
{
    std::vector<std::string_view> pieces;
    std::size_t depth = 0;
    std::size_t start = 0;
    // A slash separates steps only outside parentheses, since names and object texts may contain
    // one: "font(A/B)" stays one piece. Unbalanced parentheses reject the whole path.
    for (std::size_t i = 0; i < path.size(); ++i) {
        char const c = path[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                return std::nullopt;
            }
            --depth;
        } else if (c == '/' && depth == 0) {
            pieces.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0) {
        return std::nullopt;
    }
    // The last piece has no slash after it. It is added even when empty, so an empty path or a
    // trailing slash fails in parse_step, and a successful result holds at least one step, which
    // finding_location relies on when it calls front().
    pieces.push_back(path.substr(start));
    std::vector<ContextStep> steps;
    steps.reserve(pieces.size());
    for (auto piece : pieces) {
        auto step = parse_step(piece);
        if (!step) {
            return std::nullopt;
        }
        steps.push_back(*step);
    }
    return steps;
}

FindingLocation location_from_path(std::vector<ContextStep> const& steps)
{
    if (steps.empty()) {
        return location::Document {};
    }
    // The structure tree is looked for along the whole path before pages are, so it wins wherever
    // it stands.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].name == "StructTreeRoot") {
            return struct_tree_location(steps, i);
        }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].name == "pages") {
            return page_location(steps, i);
        }
    }
    // Outside pages the search runs backwards, so the deepest named font wins, and after it the
    // deepest step with an object reference.
    for (std::size_t i = steps.size(); i-- > 0;) {
        if (steps[i].name == "font" && steps[i].parenthesised) {
            return location::Font {std::string(*steps[i].parenthesised), std::nullopt};
        }
    }
    for (std::size_t i = steps.size(); i-- > 0;) {
        if (auto const ref = object_ref(steps[i].parenthesised)) {
            return location::Object {*ref};
        }
    }
    return location::Document {};
}

FindingLocation finding_location(std::string_view context)
{
    auto const trimmed = text::trim(context);
    if (trimmed.empty()) {
        return location::Unknown {};
    }
    auto const steps = parse_context(trimmed);
    if (!steps || steps->front().name != "root") {
        return location::Unknown {};
    }
    if (steps->size() == 1) {
        return location::Document {};
    }
    auto const& second = (*steps)[1];
    if (second.name == "document") {
        // Drops "root" and "document". For "root/document[0]" nothing remains, and
        // location_from_path answers Document for an empty list.
        return location_from_path(std::vector<ContextStep>(steps->begin() + 2, steps->end()));
    }
    if (second.name == "trailer") {
        return location::Document {};
    }
    return location::Unknown {};
}

} // namespace quorven::verapdf::context
