/*
 * Builds the property rows shown for a selected piece of page content: marked content, an
 * artifact, a glyph or an operator. content_rows dispatches the first two by target type, while
 * glyph_rows and operator_rows are entry points of their own. Each builder finds its subject in
 * the page's capture, gives nothing when it is not there, and otherwise fills groups whose rows
 * link to related targets. The capture is tied together by positions in its lists, so most helpers
 * check a position before following it. The page number indexes document.captured directly and
 * must lie within it.
 */
#include <quorven/core/format.h>
#include <quorven/core/props.h>
#include <quorven/core/view.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

namespace quorven::core::props {

namespace {

// A whole sequence gets more room for its text than a single operator does.
constexpr std::size_t sequence_text_limit = 500;
constexpr std::size_t operator_text_limit = 200;
constexpr std::size_t listed_glyphs = 50;
// Glyph lists up to this length are sorted by insertion in sequence_glyph_set, longer ones by
// std::sort.
constexpr std::size_t insertion_sort_limit = 20;

// An operator's position in the list has to equal its execution index. An entry that breaks this
// counts as not found, so that the rows of another operator are not shown under this number. The
// pointer leads into the page's list and lives no longer than that list does.
capture::CapturedOp const* captured_op(CapturedPage const& page, std::uint32_t op)
{
    if (op >= page.ops.size() || page.ops[op].exec_index != op) {
        return nullptr;
    }
    return &page.ops[op];
}

std::string rect_text(capture::Box const& box)
{
    return format_rect(Rect {box.x0, box.y0, box.x1, box.y1});
}

SelectionTarget operator_target(std::uint32_t page, std::uint32_t op)
{
    return SelectionTarget::Operator {page, op};
}

// The table is indexed by the operand of Tr, so 0 is fill, 3 is invisible and 7 is clip. A mode of
// 8 or more gives "invalid" instead of reading past the end.
std::string_view render_mode_name(std::uint8_t mode)
{
    static constexpr std::array<std::string_view, 8> names {"fill", "stroke", "fill, then stroke", "invisible",
        "fill and clip", "stroke and clip", "fill, stroke and clip", "clip"};
    return mode < names.size() ? names[mode] : "invalid";
}

// Sends the unit x vector through the text matrix and then the CTM, and multiplies its length by
// the font size. With tm starting 2 0 0 2, a CTM starting 0 3 -3 0 and size 10, the vector becomes
// (0, 6) and the result is 60, so rotation drops out. Translation does not alter a length and is
// left aside; abs covers a negative font size.
double effective_size(capture::GraphicsState const& state, capture::Matrix const& tm)
{
    auto const& ctm = state.ctm;
    double const x = tm[0] * ctm[0] + tm[1] * ctm[2];
    double const y = tm[0] * ctm[1] + tm[1] * ctm[3];
    return std::abs(state.font_size * std::hypot(x, y));
}

// The operator's items when its span lies inside the page's list.
std::span<capture::PaintItem const> op_items(CapturedPage const& page, capture::CapturedOp const& op)
{
    // The sum is taken in 64 bits because in 32 bits 4294967295 + 2 would wrap to 1 and pass the
    // test. A span that runs past the end is dropped whole, not cut to fit.
    if (op.item_count == 0 || std::uint64_t {op.first_item} + op.item_count > page.items.size()) {
        return {};
    }
    return {page.items.data() + op.first_item, op.item_count};
}

// A font name means something only within one resource dictionary, so the link needs the owner
// that resources_owner finds; without one the name stands as plain text. The font object row does
// not depend on that owner and may follow in either case.
void font_rows(Document const& document, PropGroup& group, std::uint32_t page, CapturedPage const& captured,
    std::optional<std::uint32_t> form, capture::GraphicsState const& state)
{
    if (!state.font_name) {
        group.row("Font", "(none)");
    } else if (auto const owner = resources_owner(document, page, captured, form)) {
        group.link_row(
            "Font", *state.font_name, SelectionTarget::Resource {*owner, ResourceKind::Font, *state.font_name});
    } else {
        group.row("Font", *state.font_name);
    }
    if (state.font_object) {
        group.link_row("Font object", raw::object::write_reference(*state.font_object),
            SelectionTarget::Object {*state.font_object});
    }
}

// The caller must have checked that sequence lies inside marked. An MCID is preferred as the link
// target, then the artifact number, and with neither the row is plain. An artifact that carries an
// MCID thus keeps the key "Artifact" but links as marked content.
void enclosing_sequence_row(PropGroup& group, std::uint32_t page, CapturedPage const& captured, std::uint32_t sequence)
{
    auto const& seq = captured.marked[sequence];
    std::string key = seq.is_artifact() ? "Artifact" : "Marked content";
    if (seq.properties.mcid) {
        group.link_row(std::move(key), mc_label(seq), SelectionTarget::MarkedContent {page, *seq.properties.mcid});
    } else if (seq.index < captured.artifact_of.size() && captured.artifact_of[seq.index]) {
        group.link_row(
            std::move(key), mc_label(seq), SelectionTarget::Artifact {page, *captured.artifact_of[seq.index]});
    } else {
        group.row(std::move(key), mc_label(seq));
    }
}

// Rows run from the innermost sequence outwards, as marked_content_chain delivers them. An empty
// group becomes nothing, so the caller has no bare heading to add.
std::optional<PropGroup> enclosing_rows(
    std::uint32_t page, CapturedPage const& captured, std::optional<std::uint32_t> start)
{
    PropGroup group = PropGroup::make("Enclosed by");
    for (auto const sequence : marked_content_chain(captured, start)) {
        // The chain can end in a position outside the list, which must not reach the row builder.
        if (sequence < captured.marked.size()) {
            enclosing_sequence_row(group, page, captured, sequence);
        }
    }
    if (group.rows.empty()) {
        return std::nullopt;
    }
    return group;
}

void sequence_operator_rows(
    PropGroup& group, std::uint32_t page, CapturedPage const& captured, capture::MarkedSequence const& sequence)
{
    // The word follows the operator the content really used; the recorded
    // properties only decide when the begin operator is not at hand.
    std::string word = sequence.properties.property_resource || !sequence.properties.properties.empty() ? "BDC" : "BMC";
    // A BDC with an empty inline dictionary would leave nothing recorded and be guessed as BMC;
    // the name of the operator itself settles it. The index test is the one captured_op makes.
    if (sequence.begin < captured.ops.size() && captured.ops[sequence.begin].exec_index == sequence.begin
        && (captured.ops[sequence.begin].name == "BMC" || captured.ops[sequence.begin].name == "BDC")) {
        word = captured.ops[sequence.begin].name;
    }
    group.link_row(
        "Begin operator", fmt::format("{} (op {})", word, sequence.begin), operator_target(page, sequence.begin));
    if (sequence.end) {
        group.link_row("End operator", fmt::format("EMC (op {})", *sequence.end), operator_target(page, *sequence.end));
    } else {
        group.row("End operator", "unclosed");
    }
}

// The group comes back even when it has no rows, and both callers add it as it is.
PropGroup property_rows(capture::MarkedSequence const& sequence)
{
    PropGroup group = PropGroup::make("Properties");
    for (auto const& [name, value] : sequence.properties.properties) {
        group.row("/" + name, value);
    }
    return group;
}

// The texts of the glyph items, in the order given, with word breaks.
std::string glyph_texts(CapturedPage const& page, std::span<std::uint32_t const> items)
{
    std::string text;
    text::GlyphJoiner joiner;
    for (std::uint32_t const item : items) {
        // An item whose recorded index differs from its position is left out, in the same way that
        // captured_op rejects operators. The order of the numbers passed in decides the order of
        // the text.
        if (item < page.items.size() && page.items[item].index == item) {
            joiner.append(text, page.items[item]);
        }
    }
    return text;
}

// One MCID can stand for several sequences on a page, for instance in the page content and in a
// form. Tag, property list, alternative texts, begin and end operators and enclosing rows come
// from the first of them, while glyphs, text and bounding box cover them all.
std::optional<NodeProps> marked_content_rows(Document const& document, std::uint32_t page, std::int32_t mcid)
{
    CapturedPageRef const captured = document.captured[page];
    if (!captured) {
        return std::nullopt;
    }
    auto const found = captured->by_mcid.find(mcid);
    if (found == captured->by_mcid.end()) {
        return std::nullopt;
    }
    // Positions outside the list are dropped once here, which lets the loops below index marked
    // without a test of their own.
    std::vector<std::uint32_t> occurrences;
    for (auto const sequence : found->second) {
        if (sequence < captured->marked.size()) {
            occurrences.push_back(sequence);
        }
    }
    // The first occurrence is taken with front(), which needs at least one element.
    if (occurrences.empty()) {
        return std::nullopt;
    }
    auto const& first = captured->marked[occurrences.front()];

    std::vector<std::uint32_t> glyphs;
    for (auto const sequence : occurrences) {
        auto const set = sequence_glyph_set(*captured, captured->marked[sequence].index);
        glyphs.insert(glyphs.end(), set.begin(), set.end());
    }
    // Occurrences can share glyphs, for example when one lies inside another. Lists 3 5 and 5 6
    // must give 3 5 6, and unique removes only equal neighbours, so the sort has to come first. It
    // also puts the text in the order of the page's item list.
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    std::string const text = glyph_texts(*captured, glyphs);

    // One key per form with a known reference, one shared by everything else.
    std::vector<std::optional<ObjRef>> keys;
    for (auto const sequence : occurrences) {
        auto const* form = std::get_if<capture::FormContent>(&captured->marked[sequence].source);
        keys.push_back(form && form->object ? form->object : std::nullopt);
    }
    // Keys for the page, form 7 and the page again sort to two empty keys and one reference, which
    // makes 2 distinct streams. The leftovers behind the unique part need no erasing, since just
    // the count is used.
    std::sort(keys.begin(), keys.end());
    std::size_t const streams = static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());

    NodeProps props {fmt::format("{} MCID {}", first.properties.tag, mcid), {},
        SelectionTarget::MarkedContent {page, mcid}, "marked-content"};
    PropGroup group = PropGroup::make("Marked content");
    group.row("Tag", first.properties.tag);
    group.row("MCID", std::to_string(mcid));
    if (occurrences.size() > 1) {
        group.row("Occurrences", std::to_string(occurrences.size()));
    }
    if (streams > 1) {
        group.row("Content streams", std::to_string(streams));
    }
    if (first.properties.property_resource) {
        group.row("Property list", "/" + *first.properties.property_resource);
    }
    if (first.properties.actual_text) {
        group.row("ActualText", *first.properties.actual_text);
    }
    if (first.properties.alt) {
        group.row("Alt", *first.properties.alt);
    }
    if (first.properties.lang) {
        group.row("Lang", *first.properties.lang);
    }
    sequence_operator_rows(group, page, *captured, first);
    std::optional<capture::Box> bounds;
    for (auto const sequence : occurrences) {
        auto const& box = captured->marked[sequence].box;
        if (!box) {
            continue;
        }
        // The union starts from the first box present. Starting from a zero box would stretch the
        // bounds to the origin.
        if (!bounds) {
            bounds = *box;
        } else {
            bounds->x0 = std::fmin(bounds->x0, box->x0);
            bounds->y0 = std::fmin(bounds->y0, box->y0);
            bounds->x1 = std::fmax(bounds->x1, box->x1);
            bounds->y1 = std::fmax(bounds->y1, box->y1);
        }
    }
    if (bounds) {
        group.row("Bounding box", rect_text(*bounds));
    }
    group.row("Glyphs", std::to_string(glyphs.size()));
    group.row("Text", truncate_text(text, sequence_text_limit));
    props.groups.push_back(std::move(group));
    props.groups.push_back(property_rows(first));
    if (occurrences.size() > 1) {
        PropGroup list = PropGroup::make("Occurrences");
        // These rows link to the begin operators because a marked content target with this MCID
        // would lead back to the same rows.
        for (std::size_t i = 0; i < occurrences.size(); ++i) {
            auto const& sequence = captured->marked[occurrences[i]];
            list.link_row(fmt::format("#{}", i + 1), fmt::format("{} (op {})", sequence.properties.tag, sequence.begin),
                operator_target(page, sequence.begin));
        }
        props.groups.push_back(std::move(list));
    }
    if (auto enclosing = enclosing_rows(page, *captured, first.parent)) {
        props.groups.push_back(std::move(*enclosing));
    }
    return props;
}

// The number counts artifacts, not sequences: artifacts[number] gives the position in marked.
// Unlike an MCID it stands for one sequence, so nothing has to be merged.
std::optional<NodeProps> artifact_rows(Document const& document, std::uint32_t page, std::uint32_t number)
{
    CapturedPageRef const captured = document.captured[page];
    if (!captured || number >= captured->artifacts.size()) {
        return std::nullopt;
    }
    auto const sequence_index = captured->artifacts[number];
    // The artifact details are dereferenced just below, so a sequence that is no artifact has to
    // be turned away first.
    if (sequence_index >= captured->marked.size() || !captured->marked[sequence_index].is_artifact()) {
        return std::nullopt;
    }
    auto const& sequence = captured->marked[sequence_index];
    auto const& artifact = *sequence.properties.artifact;
    NodeProps props {
        "Artifact" + artifact_kind_text(artifact), {}, SelectionTarget::Artifact {page, number}, "artifact"};
    PropGroup group = PropGroup::make("Artifact");
    group.row("Tag", sequence.properties.tag);
    group.row("Sequence", std::to_string(number));
    if (artifact.type) {
        group.row("Type", "/" + *artifact.type);
    }
    if (artifact.subtype) {
        group.row("Subtype", "/" + *artifact.subtype);
    }
    if (artifact.box) {
        group.row("BBox", rect_text(*artifact.box));
    }
    if (!artifact.attached.empty()) {
        group.row("Attached", fmt::format("{}", fmt::join(artifact.attached, " ")));
    }
    if (sequence.properties.mcid) {
        group.row("MCID", std::to_string(*sequence.properties.mcid));
    }
    sequence_operator_rows(group, page, *captured, sequence);
    if (sequence.box) {
        group.row("Bounding box", rect_text(*sequence.box));
    }
    // The count is of distinct glyphs, while the text in the next row is built from the list as
    // recorded, in its own order and with repeats kept.
    group.row("Glyphs", std::to_string(sequence_glyph_set(*captured, sequence.index).size()));
    group.row("Text", truncate_text(mc_painted_text(*captured, sequence.index), sequence_text_limit));
    props.groups.push_back(std::move(group));
    props.groups.push_back(property_rows(sequence));
    if (auto enclosing = enclosing_rows(page, *captured, sequence.parent)) {
        props.groups.push_back(std::move(*enclosing));
    }
    return props;
}

// Decodes UTF-8 for display without validating it. For the bytes C3 A9 the lead gives length 2 and
// keeps the bits 3, then (3 << 6) | 0x29 is 0xE9, shown as U+00E9. A stray continuation byte is
// shown under its own value.
std::string code_points(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto const lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, which keeps the inner
        // loop within bounds. The bytes E2 82 alone come out as U+00E2 U+0082.
        if (at + length > text.size()) {
            length = 1;
        }
        // The shift strips the length marker from the lead byte: it leaves five bits for length 2,
        // four for length 3 and three for length 4.
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += fmt::format("U+{:04X}", static_cast<std::uint32_t>(code));
        at += length;
    }
    return out;
}

// paint_tally groups by this word, so its wording also decides what is counted together: two
// images of different pixel size stay apart, as do an inline and an ordinary one.
std::string paint_word(capture::PaintItem const& item)
{
    switch (item.kind) {
    case capture::PaintKind::Fill:
        return "Fill";
    case capture::PaintKind::Stroke:
        return "Stroke";
    case capture::PaintKind::FillStroke:
        return "Fill+Stroke";
    case capture::PaintKind::Clip:
        return "Clip";
    case capture::PaintKind::Glyph:
        return "Glyph";
    case capture::PaintKind::Shading:
        return "Shading";
    case capture::PaintKind::Image:
        return fmt::format(
            "{}Image {} × {} px", item.image().inline_image ? "Inline " : "", item.image().width, item.image().height);
    }
    // Reached when kind holds a value outside the enumeration.
    return "Fill";
}

// Items fill, fill, stroke give "Fill ×2, Stroke". A vector with a linear search keeps the words
// in the order in which they were first painted, which a sorted map would lose, and the number of
// different words is usually small.
std::string paint_tally(std::span<capture::PaintItem const> items)
{
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (auto const& item : items) {
        auto word = paint_word(item);
        auto found = std::find_if(counts.begin(), counts.end(), [&](auto const& entry) { return entry.first == word; });
        if (found == counts.end()) {
            counts.emplace_back(std::move(word), 1);
        } else {
            ++found->second;
        }
    }
    std::vector<std::string> parts;
    for (auto const& [word, count] : counts) {
        parts.push_back(count == 1 ? word : fmt::format("{} ×{}", word, count));
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

std::string join_doubles(std::span<double const> numbers)
{
    std::string out;
    for (double const number : numbers) {
        if (!out.empty()) {
            out += ' ';
        }
        out += format_number(number);
    }
    return out;
}

// A colour space reached through the resources shows both names, so family ICCBased with resource
// CS0 reads "ICCBased (/CS0)".
std::string space_text(capture::Colour const& colour)
{
    if (colour.resource) {
        return fmt::format("{} (/{})", colour.family, *colour.resource);
    }
    return colour.family;
}

// A source that is no page stream is taken to be a form. Another alternative in the variant would
// make std::get throw, so it would need a branch of its own here.
std::string stream_text(capture::ContentSource const& source)
{
    if (auto const* page = std::get_if<capture::PageStream>(&source)) {
        return fmt::format("Page content #{}", page->index);
    }
    auto const& form = std::get<capture::FormContent>(source);
    auto const name = raw::object::text_lossy(form.name);
    if (form.object) {
        return fmt::format("Form /{} ({})", name, raw::object::write_reference(*form.object));
    }
    return fmt::format("Form /{}", name);
}

// Decides whether operator_rows adds the text state group. ET is not among the names. The array
// size must follow the list, because a size too large would add empty names.
bool has_text_state(std::string_view name)
{
    static constexpr std::array<std::string_view, 16> names {
        "BT", "Tj", "TJ", "'", "\"", "Tf", "Tc", "Tw", "Tz", "TL", "Ts", "Tr", "Tm", "Td", "TD", "T*"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

// These four are also in has_text_state, and have to be, since the shown text is a row of the
// group which that test opens.
bool shows_text(std::string_view name)
{
    return name == "Tj" || name == "TJ" || name == "'" || name == "\"";
}

// Indexed by the operand of J; 3 and above give "invalid".
std::string_view cap_name(std::uint8_t cap)
{
    static constexpr std::array<std::string_view, 3> names {"butt", "round", "projecting square"};
    return cap < names.size() ? names[cap] : "invalid";
}

// Indexed by the operand of j, with the same treatment of values past the table.
std::string_view join_name(std::uint8_t join)
{
    static constexpr std::array<std::string_view, 3> names {"miter", "round", "bevel"};
    return join < names.size() ? names[join] : "invalid";
}

} // namespace

// Climbs from the given form towards the outermost one and returns the first that has an object
// reference, since a link needs an object to point to. When no form qualifies, or none was given,
// the page's object is the owner.
std::optional<ObjRef> resources_owner(
    Document const& document, std::uint32_t page, CapturedPage const& captured, std::optional<std::uint32_t> form)
{
    // A climb without repeats takes at most as many steps as there are forms, so the counter ends
    // it should the parents form a ring. A position outside the list ends it too, and the page is
    // then used.
    for (std::size_t steps = 0; form && *form < captured.forms.size() && steps < captured.forms.size(); ++steps) {
        auto const& candidate = captured.forms[*form];
        if (candidate.object) {
            return candidate.object;
        }
        form = candidate.parent;
    }
    if (page < document.pages.size()) {
        return document.pages[page].object;
    }
    return std::nullopt;
}

std::string format_number_array(capture::Matrix const& matrix)
{
    return fmt::format("[{}]", join_doubles(matrix));
}

// A pattern name follows the components, or stands alone without a leading space when there are
// none.
std::string join_numbers(capture::Colour const& colour)
{
    std::string out = join_doubles(colour.components);
    if (colour.pattern) {
        if (!out.empty()) {
            out += ' ';
        }
        out += "/" + *colour.pattern;
    }
    return out;
}

// Lists the given sequence and then its parents, innermost first; no start gives an empty chain.
// The length limit ends a ring: if 0 and 1 are each other's parent, starting at 1 gives 1, 0 and
// stops.
std::vector<std::uint32_t> marked_content_chain(CapturedPage const& page, std::optional<std::uint32_t> start)
{
    std::vector<std::uint32_t> chain;
    for (auto current = start; current && chain.size() < page.marked.size();) {
        // The position is added before it is tested, so the last entry may lie outside marked.
        // Callers have to check each entry before they index with it.
        chain.push_back(*current);
        if (*current >= page.marked.size()) {
            break;
        }
        current = page.marked[*current].parent;
    }
    return chain;
}

// Works on a copy, sorted and without repeats, and leaves the recorded list as it was because
// mc_painted_text relies on its order. A sequence without a glyph list has an empty set.
std::vector<std::uint32_t> sequence_glyph_set(CapturedPage const& page, std::uint32_t sequence)
{
    if (sequence >= page.glyphs_of.size()) {
        return {};
    }
    auto set = page.glyphs_of[sequence];
    if (set.size() <= insertion_sort_limit) {
        for (std::size_t i = 1; i < set.size(); ++i) {
            // Testing j > 0 first keeps j - 1 from wrapping. For 5 3 4, the first round gives 3 5
            // 4 and the second 3 4 5.
            for (std::size_t j = i; j > 0 && set[j - 1] > set[j]; --j) {
                std::swap(set[j - 1], set[j]);
            }
        }
    } else {
        std::sort(set.begin(), set.end());
    }
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// Uses the list in recorded order, where marked_content_rows sorts the glyphs of several sequences
// before joining them.
std::string mc_painted_text(CapturedPage const& page, std::uint32_t sequence)
{
    if (sequence >= page.glyphs_of.size()) {
        return {};
    }
    return glyph_texts(page, page.glyphs_of[sequence]);
}

// Glyph and operator targets are not handled here and give nothing, the same answer as for a
// subject that was not found.
std::optional<NodeProps> content_rows(Document const& document, SelectionTarget const& target)
{
    if (auto const* mc = target.get_if<SelectionTarget::MarkedContent>()) {
        return marked_content_rows(document, mc->page, mc->mcid);
    }
    if (auto const* artifact = target.get_if<SelectionTarget::Artifact>()) {
        return artifact_rows(document, artifact->page, artifact->index);
    }
    return std::nullopt;
}

// The glyph number is the index recorded with the glyph, not its place among the operator's items,
// so it has to be searched for. The item supplies the facts and graphics state, the operator
// supplies the form that owns the font resources and the context rows.
std::optional<NodeProps> glyph_rows(Document const& document, std::uint32_t page, std::uint32_t op, std::uint32_t glyph)
{
    CapturedPageRef const captured = document.captured[page];
    capture::CapturedOp const* captured_operator = captured ? captured_op(*captured, op) : nullptr;
    if (!captured_operator) {
        return std::nullopt;
    }
    auto const items = op_items(*captured, *captured_operator);
    // The kind is tested first, so an item of another kind whose glyph index happens to match is
    // not picked.
    auto const found = std::find_if(items.begin(), items.end(), [&](capture::PaintItem const& item) {
        return item.kind == capture::PaintKind::Glyph && item.glyph.index == glyph;
    });
    if (found == items.end()) {
        return std::nullopt;
    }
    capture::PaintItem const& item = *found;
    // A glyph without text and one with empty text are treated alike: the title uses the number
    // and the code point row is left out.
    std::string const text = item.glyph.text.value_or("");
    NodeProps props {text.empty() ? fmt::format("Glyph {}", glyph) : fmt::format("Glyph \"{}\"", text), {},
        SelectionTarget::Glyph {page, op, glyph}, "glyph"};
    PropGroup facts = PropGroup::make("Glyph");
    facts.row("Unicode", text.empty() ? "(none)" : text);
    if (!text.empty()) {
        facts.row("Code point", code_points(text));
    }
    // Code 0 is shown as unknown; code 65 reads "65 (0x41)".
    facts.row(
        "Char code", item.glyph.code == 0 ? "unknown" : fmt::format("{} (0x{:X})", item.glyph.code, item.glyph.code));
    facts.row("Glyph index", std::to_string(item.glyph.index));
    facts.row(
        "Origin", fmt::format("({}, {})", format_number(item.glyph.origin_x), format_number(item.glyph.origin_y)));
    facts.row("Advance", format_number(item.glyph.advance));
    facts.row("Bounding box", rect_text(item.box));
    props.groups.push_back(std::move(facts));

    // Stands in when the item carries no state. It is static because state is bound by reference
    // and must not refer to something shorter lived.
    static capture::GraphicsState const fresh = capture::default_graphics_state();
    capture::GraphicsState const& state = item.state() ? *item.state() : fresh;
    PropGroup text_state = PropGroup::make("Text state");
    font_rows(document, text_state, page, *captured, captured_operator->form, state);
    text_state.row("Font size", format_number(state.font_size));
    text_state.row("Effective size", format_number(effective_size(state, item.text_matrix())));
    text_state.row("Render mode", fmt::format("{} ({})", state.render_mode, render_mode_name(state.render_mode)));
    props.groups.push_back(std::move(text_state));

    PropGroup context = PropGroup::make("Context");
    context.link_row("Operator", fmt::format("{} (op {})", captured_operator->name, op), operator_target(page, op));
    // op_marked holds the innermost sequence around each operator, from which the chain leads
    // outwards. An operator past its end gets no enclosing rows.
    if (op < captured->op_marked.size()) {
        for (auto const sequence : marked_content_chain(*captured, captured->op_marked[op])) {
            if (sequence < captured->marked.size()) {
                enclosing_sequence_row(context, page, *captured, sequence);
            }
        }
    }
    props.groups.push_back(std::move(context));
    return props;
}

// The operator, geometry and graphics state groups and their headings appear for every operator
// found. The form, text state, marked content and painted glyph groups are added only when there
// is something to put in them. Rows for an operator without a recorded state show the default
// graphics state.
std::optional<NodeProps> operator_rows(Document const& document, std::uint32_t page, std::uint32_t op)
{
    CapturedPageRef const captured = document.captured[page];
    capture::CapturedOp const* captured_operator = captured ? captured_op(*captured, op) : nullptr;
    if (!captured_operator) {
        return std::nullopt;
    }
    capture::CapturedOp const& current = *captured_operator;
    static capture::GraphicsState const fresh = capture::default_graphics_state();
    capture::GraphicsState const& state = current.state ? *current.state : fresh;
    // Needed for the ExtGState link further down; font_rows finds the owner for itself from the
    // same form.
    auto const owner = resources_owner(document, page, *captured, current.form);
    NodeProps props {current.name, {}, operator_target(page, op), "operator"};

    PropGroup head = PropGroup::make("Operator");
    head.row("Operator", current.name);
    head.row("Operands", fmt::format("{}", fmt::join(current.operands, " ")));
    head.row("Execution index", std::to_string(current.exec_index));
    auto const* form_source = std::get_if<capture::FormContent>(&current.source);
    if (form_source && form_source->object) {
        head.link_row("Stream", stream_text(current.source), SelectionTarget::Object {*form_source->object});
    } else {
        head.row("Stream", stream_text(current.source));
    }
    head.row("Local index", std::to_string(current.index_in_stream));
    // An empty span says nothing about where the operator stands, so it gets no row.
    if (current.span.end > current.span.start) {
        head.row("Byte span", fmt::format("{}..{}", current.span.start, current.span.end));
    }
    for (auto const& note : captured->notes) {
        if (note.op == op) {
            head.row("Note", note.message);
        }
    }
    props.groups.push_back(std::move(head));

    // form_of_do maps an operator to a position in forms. Operators that are not in it, or whose
    // position is out of range, simply get no form group.
    if (auto const found = captured->form_of_do.find(op);
        found != captured->form_of_do.end() && found->second < captured->forms.size()) {
        auto const& form = captured->forms[found->second];
        PropGroup group = PropGroup::make("Form XObject");
        group.row("Name", "/" + form.name);
        if (form.object) {
            group.link_row(
                "Object", raw::object::write_reference(*form.object), SelectionTarget::Object {*form.object});
        }
        group.row("Matrix", format_number_array(form.matrix));
        if (form.bbox) {
            group.row("BBox",
                fmt::format("[{} {} {} {}]", format_number(form.bbox->x0), format_number(form.bbox->y0),
                    format_number(form.bbox->x1), format_number(form.bbox->y1)));
        }
        if (form.page_box) {
            group.row("Page-space box", rect_text(*form.page_box));
        }
        group.row("CTM inside", format_number_array(form.ctm_inside));
        if (form.first_op && form.last_op) {
            group.row("Operators", fmt::format("{}..{}", *form.first_op, *form.last_op));
        }
        props.groups.push_back(std::move(group));
    }

    // Used three times below: for the tally, for the shown text and for the glyph list. It is
    // empty for an operator that painted nothing, in which case the geometry group still says 0.
    auto const items = op_items(*captured, current);
    PropGroup geometry = PropGroup::make("Geometry");
    if (auto const bounds = view::operator_bounds(*captured, op)) {
        geometry.row("Bounding box", format_rect(*bounds));
    }
    geometry.row("Painted items", std::to_string(items.size()));
    if (!items.empty()) {
        geometry.row("Paints", paint_tally(items));
    }
    props.groups.push_back(std::move(geometry));

    PropGroup graphics = PropGroup::make("Graphics state");
    graphics.row("CTM", format_number_array(state.ctm));
    graphics.row("Fill color", join_numbers(state.fill));
    graphics.row("Fill space", space_text(state.fill));
    graphics.row("Stroke color", join_numbers(state.stroke));
    graphics.row("Stroke space", space_text(state.stroke));
    graphics.row("Line width", format_number(state.line_width));
    graphics.row("Line cap", fmt::format("{} ({})", state.line_cap, cap_name(state.line_cap)));
    graphics.row("Line join", fmt::format("{} ({})", state.line_join, join_name(state.line_join)));
    // In PDF an empty dash array means an unbroken line, for which the phase has no effect and is
    // not shown.
    graphics.row("Dash",
        state.dash_array.empty()
            ? std::string("solid")
            : fmt::format("[{}] {}", join_doubles(state.dash_array), format_number(state.dash_phase)));
    graphics.row("Alpha fill", format_number(state.fill_alpha));
    graphics.row("Alpha stroke", format_number(state.stroke_alpha));
    graphics.row("Blend mode", state.blend_mode);
    graphics.row("Soft mask", state.soft_mask ? "active" : "none");
    // As with fonts, the name can be linked only when the owner of the resources is known.
    if (!state.ext_gstate) {
        graphics.row("ExtGState", "none");
    } else if (owner) {
        graphics.link_row("ExtGState", "/" + *state.ext_gstate,
            SelectionTarget::Resource {*owner, ResourceKind::ExtGState, *state.ext_gstate});
    } else {
        graphics.row("ExtGState", "/" + *state.ext_gstate);
    }
    graphics.row("Clip box", state.clip ? rect_text(*state.clip) : std::string("none"));
    props.groups.push_back(std::move(graphics));

    if (has_text_state(current.name)) {
        PropGroup text = PropGroup::make("Text state");
        font_rows(document, text, page, *captured, current.form, state);
        text.row("Font size", format_number(state.font_size));
        // Measured with the operator's text matrix, while glyph_rows uses the matrix of the single
        // glyph, so the two can differ within one operator.
        text.row("Effective size",
            format_number(effective_size(state, capture::text_matrix_or_identity(current.text_matrix))));
        text.row("Tc", format_number(state.char_spacing));
        text.row("Tw", format_number(state.word_spacing));
        text.row("Tz", format_number(state.horizontal_scaling));
        text.row("TL", format_number(state.leading));
        text.row("Ts", format_number(state.rise));
        text.row("Tr", fmt::format("{} ({})", state.render_mode, render_mode_name(state.render_mode)));
        if (shows_text(current.name)) {
            std::string shown;
            text::GlyphJoiner joiner;
            // The items come straight from the operator's own span, in list order, so the index
            // test of glyph_texts is not repeated here.
            for (auto const& item : items) {
                joiner.append(shown, item);
            }
            text.row("Text", truncate_text(shown, operator_text_limit));
        }
        props.groups.push_back(std::move(text));
    }

    PropGroup marked = PropGroup::make("Marked content");
    // Remembers the sequence this operator closes. It may also be in the chain of enclosing
    // sequences, and would then be listed both as ended and as enclosing.
    std::optional<std::uint32_t> ended;
    if (auto const found = captured->opened_by.find(op);
        found != captured->opened_by.end() && found->second < captured->marked.size()) {
        auto const& sequence = captured->marked[found->second];
        if (sequence.properties.mcid) {
            marked.link_row(
                "Begins", mc_label(sequence), SelectionTarget::MarkedContent {page, *sequence.properties.mcid});
        } else if (sequence.index < captured->artifact_of.size() && captured->artifact_of[sequence.index]) {
            marked.link_row(
                "Begins", mc_label(sequence), SelectionTarget::Artifact {page, *captured->artifact_of[sequence.index]});
        } else {
            marked.row("Begins", mc_label(sequence));
        }
    }
    if (auto const found = captured->closed_by.find(op);
        found != captured->closed_by.end() && found->second < captured->marked.size()) {
        ended = found->second;
        auto const& sequence = captured->marked[found->second];
        if (sequence.properties.mcid) {
            marked.link_row(
                "Ends", mc_label(sequence), SelectionTarget::MarkedContent {page, *sequence.properties.mcid});
        } else if (sequence.index < captured->artifact_of.size() && captured->artifact_of[sequence.index]) {
            marked.link_row(
                "Ends", mc_label(sequence), SelectionTarget::Artifact {page, *captured->artifact_of[sequence.index]});
        } else {
            marked.row("Ends", mc_label(sequence));
        }
    }
    if (op < captured->op_marked.size()) {
        for (auto const sequence : marked_content_chain(*captured, captured->op_marked[op])) {
            // Comparing a number with an empty optional by != gives true, so nothing is left out
            // when the operator closes no sequence.
            if (sequence < captured->marked.size() && sequence != ended) {
                enclosing_sequence_row(marked, page, *captured, sequence);
            }
        }
    }
    if (!marked.rows.empty()) {
        props.groups.push_back(std::move(marked));
    }

    // The pointers lead into the page's item list, which is not changed here, and spare copying
    // the items. The whole list is gathered first because the last row needs the total.
    std::vector<capture::PaintItem const*> glyphs;
    for (auto const& item : items) {
        if (item.kind == capture::PaintKind::Glyph) {
            glyphs.push_back(&item);
        }
    }
    if (!glyphs.empty()) {
        PropGroup group = PropGroup::make("Painted glyphs");
        for (std::size_t i = 0; i < glyphs.size() && i < listed_glyphs; ++i) {
            auto const& glyph = glyphs[i]->glyph;
            // The label and the target both use the recorded glyph index, which is what glyph_rows
            // searches for; the loop position could name another glyph.
            group.link_row(fmt::format("#{}", glyph.index),
                glyph.text && !glyph.text->empty() ? *glyph.text : std::string("(no unicode)"),
                SelectionTarget::Glyph {page, op, glyph.index});
        }
        // With 53 glyphs, 50 rows are followed by "3 more glyphs".
        if (glyphs.size() > listed_glyphs) {
            group.row("More", fmt::format("{} more glyphs", glyphs.size() - listed_glyphs));
        }
        props.groups.push_back(std::move(group));
    }
    return props;
}

} // namespace quorven::core::props
