/*
 * Builds the tree of nodes for a document's structure elements and gathers the text those elements
 * show. tags_tree makes the root node; below it kid_nodes and element_node call each other until
 * the kids run out. Text goes from element_text through gather_element and reference_text into a
 * Gathering, which writes straight into the caller's string and counter, so one limit covers the
 * whole walk. GlyphJoiner tells where one glyph's text parts from the last. Both walks rely on
 * elements being stored after their parents and skip a link that points back.
 */
#include <quorven/core/view.h>

#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace quorven::core {
namespace {

// Characters of the text that tree details show, at most.
constexpr std::size_t tree_text_limit = 60;
// The parent of the root's kids.
constexpr std::size_t no_parent = std::numeric_limits<std::size_t>::max();

// Unicode's White_Space property.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The next code point of valid UTF-8 (the callers' texts are), with its
// length; a stray byte reads as itself.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t at)
{
    // `at` must lie inside the text; the callers' loops see to that.
    auto const lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A
    // continuation byte in this place falls through to 1.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence that the end of the text cuts short is read as one byte, so nothing past the end
    // is touched and the caller still moves on.
    if (at + length > text.size()) {
        return {lead, 1};
    }
    // The mask keeps the lead byte's payload bits. For E2 80 A6 the length is 3 and the mask 0x0F,
    // so the code goes from 0x2 to 0x80 to 0x2026.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return {code, length};
}

// Counts the bytes that are not continuation bytes, which is one for each character of valid
// UTF-8.
std::size_t char_count(std::string_view text)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Running state while glyph texts are strung together with white space collapsed. Because
// `in_word` outlives a push, the glyphs "Hel" and "lo" become one word, while a glyph that holds
// only a space ends the word and writes nothing itself.
struct Gathering {
    std::string& out;
    // Goes up by one for each character and each separating space written, so it counts
    // characters, not bytes.
    std::uint64_t& count;
    // Tested only after a whole glyph is written, so the count may end a little above it.
    std::uint64_t limit;
    bool in_word = false;

    // Appends one glyph's text; false once the limit is passed.
    bool push(std::string_view text)
    {
        for (std::size_t at = 0; at < text.size();) {
            auto const [code, length] = next_code_point(text, at);
            if (is_white_space(code)) {
                // White space is noted, not written; the space appears only once another word
                // follows, so none is left at the end.
                in_word = false;
            } else {
                if (!in_word) {
                    in_word = true;
                    // An empty output gets no separator, which keeps the text free of a leading
                    // space.
                    if (!out.empty()) {
                        out += ' ';
                        ++count;
                    }
                }
                out.append(text.substr(at, length));
                ++count;
            }
            at += length;
        }
        // A count equal to the limit still gives true. The text can thus grow past the limit,
        // which is how push_truncated learns that it has to add an ellipsis.
        return count <= limit;
    }
};

// Appends the text of the glyphs painted under the kid's MCID, on its page and in its stream. It
// adds nothing if the kid has no page, the page is out of range or has no capture, or the page has
// no such MCID.
void reference_text(Document const& document, StructKidMarkedContent const& kid, Gathering& gathering)
{
    if (!kid.page || *kid.page >= document.captured.size() || !document.captured[*kid.page]) {
        return;
    }
    // The handle stays in scope for the whole function because `page` refers to what it points at.
    auto const page_ref = document.captured[*kid.page];
    CapturedPage const& page = *page_ref;
    auto const sequences = page.by_mcid.find(kid.mcid);
    if (sequences == page.by_mcid.end()) {
        return;
    }
    // One MCID can belong to several sequences, so their item numbers are pooled before any text
    // is written.
    std::vector<std::uint32_t> items;
    for (std::uint32_t const index : sequences->second) {
        if (index >= page.marked.size()) {
            continue;
        }
        auto const& sequence = page.marked[index];
        if (!capture::is_in_stream(sequence.source, kid.stream) || index >= page.glyphs_of.size()) {
            continue;
        }
        items.insert(items.end(), page.glyphs_of[index].begin(), page.glyphs_of[index].end());
    }
    // Sorting puts the glyphs in item order whatever sequence they came from, and an item that two
    // sequences list is written once: 5, 3, 5 becomes 3, 5.
    std::ranges::sort(items);
    auto const repeated = std::ranges::unique(items);
    items.erase(repeated.begin(), repeated.end());
    // The text of a new reference starts a new word, even if the previous reference ended without
    // white space.
    gathering.in_word = false;
    text::GlyphJoiner joiner;
    for (std::uint32_t const number : items) {
        if (number >= page.items.size()) {
            continue;
        }
        auto const& item = page.items[number];
        // An item has to carry its own position as its index; one that does not is skipped, like
        // paint that is no glyph and glyphs without text.
        if (item.index != number || item.kind != capture::PaintKind::Glyph || !item.glyph.text) {
            continue;
        }
        // breaks also records the glyph as the one to compare the next with, so it has to see the
        // glyphs in order. A break only ends the word; push writes the space when visible text
        // follows.
        if (joiner.breaks(item)) {
            gathering.in_word = false;
        }
        if (!gathering.push(*item.glyph.text)) {
            return;
        }
    }
}

// Walks the element's kids depth first, so text comes out in kid order. `element` must be a valid
// index: element_text checks the first one and the test on `child` the deeper ones.
void gather_element(TagTree const& tags, Document const& document, std::size_t element, Gathering& gathering)
{
    for (auto const& kid : tags.elements[element].kids) {
        // Tested before each kid, so once the limit is reached every level of the recursion stops
        // as it unwinds.
        if (gathering.count >= gathering.limit) {
            return;
        }
        if (auto const* child = std::get_if<StructKidElement>(&kid)) {
            // Indices strictly rise along a path, which bounds the depth by the number of
            // elements.
            if (child->index < tags.elements.size() && child->index > element) {
                gather_element(tags, document, child->index, gathering);
            }
        } else if (auto const* content = std::get_if<StructKidMarkedContent>(&kid)) {
            reference_text(document, *content, gathering);
        }
    }
}

// Gives one badge for each kind of finding, in the order the kinds first appear. The first finding
// of a kind sets the severity shown, even if a later one of that kind has another. Indices outside
// the list are skipped.
std::vector<Badge> finding_badges(TagTree const& tags, std::vector<std::size_t> const& findings)
{
    std::vector<Badge> badges;
    for (std::size_t const index : findings) {
        if (index >= tags.findings.size()) {
            continue;
        }
        auto const& finding = tags.findings[index];
        if (std::ranges::none_of(badges, [&](Badge const& badge) { return badge.is(finding.kind); })) {
            badges.push_back({finding.kind, finding.severity});
        }
    }
    return badges;
}

std::string counted(std::size_t count, std::string_view one, std::string_view many)
{
    return fmt::format("{} {}", count, plural(count, one, many));
}

// White space is collapsed before the cut, so the limit counts the characters that are shown. The
// quotes come on top: at most 62 characters in all.
std::string quoted_text(std::string_view text)
{
    std::string out = "\"";
    text::push_truncated(out, text::collapse_whitespace(text), tree_text_limit);
    out += '"';
    return out;
}

// Declared ahead because element_node and kid_nodes call each other.
void kid_nodes(
    Document const& document, std::vector<StructKid> const& kids, std::size_t parent, std::vector<TreeNode>& out);

// Builds the node of one element with its whole subtree. `index` must be valid, which kid_nodes
// checks before it calls.
TreeNode element_node(Document const& document, std::size_t index)
{
    TagTree const& tags = document.tags;
    StructElem const& element = tags.elements[index];
    TreeNode node;
    node.id = SelectionTarget::StructElem {element.object};
    node.label = element.role.empty() ? std::string("(no type)") : element.role.str();
    // The standard type is shown only where it differs from the role, as in "Heading → H1"; a role
    // equal to it stands alone.
    if (element.standard_type && *element.standard_type != element.role) {
        node.label = fmt::format("{} → {}", node.label, *element.standard_type);
    }
    // Only one source of text is shown: Alt, then ActualText, then the text drawn on the page. An
    // Alt that is present but empty still wins and reads as a pair of quotes.
    std::optional<std::string> text_part;
    if (element.alt) {
        text_part = "Alt: " + quoted_text(*element.alt);
    } else if (element.actual_text) {
        text_part = "ActualText: " + quoted_text(*element.actual_text);
    } else {
        std::string text;
        std::uint64_t count = 0;
        // This text comes with its white space already collapsed, so unlike the two above it only
        // needs cutting. The limit mainly ends the walk early; the last glyph may overshoot it.
        view::element_text(tags, document, index, text, count, tree_text_limit);
        if (!text.empty()) {
            std::string quoted = "\"";
            text::push_truncated(quoted, text, tree_text_limit);
            quoted += '"';
            text_part = std::move(quoted);
        }
    }
    // Only direct kids are counted. Marked content without a page counts here too, although
    // kid_nodes makes no node for it.
    std::size_t elements = 0;
    std::size_t contents = 0;
    std::size_t objects = 0;
    for (auto const& kid : element.kids) {
        elements += std::holds_alternative<StructKidElement>(kid) ? 1U : 0U;
        contents += std::holds_alternative<StructKidMarkedContent>(kid) ? 1U : 0U;
        objects += std::holds_alternative<StructKidObject>(kid) ? 1U : 0U;
    }
    std::vector<std::string> counts;
    if (elements > 0) {
        counts.push_back(counted(elements, "element", "elements"));
    }
    if (contents > 0) {
        counts.push_back(counted(contents, "MCID", "MCIDs"));
    }
    if (objects > 0) {
        counts.push_back(counted(objects, "OBJR", "OBJRs"));
    }
    std::string const count_part = fmt::format("{}", fmt::join(counts, ", "));
    // With both parts the detail reads like "Total" · 2 elements, 1 MCID; with neither it stays
    // unset.
    if (text_part && !count_part.empty()) {
        node.detail = fmt::format("{} · {}", *text_part, count_part);
    } else if (text_part) {
        node.detail = std::move(text_part);
    } else if (!count_part.empty()) {
        node.detail = count_part;
    }
    node.badges = finding_badges(tags, element.finding_indices);
    kid_nodes(document, element.kids, index, node.children);
    return node;
}

// Whether a `BMC` of the page was given a property list with this MCID,
// which it ignores.
bool ignored_by_bmc(Document const& document, std::uint32_t page, std::int32_t mcid)
{
    CapturedPageRef const captured = document.captured[page];
    return captured
        && std::ranges::any_of(captured->bmc_with_properties, [&](auto const& bmc) { return bmc.mcid == mcid; });
}

// Appends the nodes for `kids` in their order. `parent` is the index of the element that owns
// them, or `no_parent` for the root, whose kids may have any valid index.
void kid_nodes(
    Document const& document, std::vector<StructKid> const& kids, std::size_t parent, std::vector<TreeNode>& out)
{
    TagTree const& tags = document.tags;
    for (auto const& kid : kids) {
        if (auto const* child = std::get_if<StructKidElement>(&kid)) {
            // Elements are stored in document order, so a kid always lies
            // after its parent; anything else would be a loop.
            if (child->index < tags.elements.size() && (parent == no_parent || child->index > parent)) {
                out.push_back(element_node(document, child->index));
            }
        } else if (auto const* content = std::get_if<StructKidMarkedContent>(&kid)) {
            // The node's id is made of page and MCID, so content without a page cannot have one.
            if (!content->page) {
                continue;
            }
            TreeNode node;
            node.id = SelectionTarget::MarkedContent {*content->page, content->mcid};
            node.label = fmt::format("MCID {}", content->mcid);
            // Pages count from 0 but are shown from 1. The number is widened first so that adding
            // 1 cannot wrap.
            node.detail = fmt::format("Page {}", std::uint64_t {*content->page} + 1);
            // The findings are keyed by page and MCID alone, with no stream, so they are looked up
            // only for content that names no form.
            if (content->stream) {
                *node.detail += fmt::format(" · in form {}", raw::object::write_reference(*content->stream));
            } else if (auto const found = tags.mcid_findings.find({*content->page, content->mcid});
                found != tags.mcid_findings.end()) {
                // The content has no such sequence, so there is no node to
                // show for it; the badges say why.
                node.badges = finding_badges(tags, found->second);
                if (ignored_by_bmc(document, *content->page, content->mcid)) {
                    node.badges.push_back({LoadFindingKind::BmcWithProperties, Severity::Warning});
                }
            }
            out.push_back(std::move(node));
        } else if (auto const* object = std::get_if<StructKidObject>(&kid)) {
            out.push_back({SelectionTarget::Object {object->object}, "OBJR",
                view::objr_subtype(document, object->object), {}, {}});
        }
    }
}

} // namespace

namespace view {

// Appends to `out` and adds to `count`, so a caller can pass both on from element to element under
// one limit. An index out of range changes neither. The text can run past the limit by the rest of
// the last glyph.
void element_text(TagTree const& tags, Document const& document, std::size_t element, std::string& out,
    std::uint64_t& count, std::uint64_t limit)
{
    if (element >= tags.elements.size()) {
        return;
    }
    Gathering gathering {out, count, limit};
    gather_element(tags, document, element, gathering);
}

// Prefers /Subtype to /Type because it says more: an annotation with /Type /Annot and /Subtype
// /Link reads "Link". A missing object, one without a dictionary or one with neither name reads
// "object".
std::string objr_subtype(Document const& document, ObjRef object)
{
    auto const found = document.objects.objects.find(object);
    if (found == document.objects.objects.end()) {
        return "object";
    }
    raw::Dict const* dict = dict_of(found->second.object);
    if (!dict) {
        return "object";
    }
    for (std::string_view key : {"Subtype", "Type"}) {
        if (auto name = dict_get_name(document.objects, *dict, key)) {
            return std::move(*name);
        }
    }
    return "object";
}

// Gives no node when the document has no structure tree root, otherwise exactly one that holds the
// rest.
std::vector<TreeNode> tags_tree(Document const& document)
{
    TagTree const& tags = document.tags;
    if (!tags.root) {
        return {};
    }
    TreeNode root;
    root.id = SelectionTarget::Group {struct_tree_root_group};
    root.label = "StructTreeRoot";
    std::string detail = counted(tags.elements.size(), "element", "elements");
    // An absent /Marked is told apart from one that is false, so the missing dictionary and the
    // missing entry share one wording.
    if (!tags.mark_info || !tags.mark_info->marked) {
        detail += ", no /Marked";
    } else {
        detail += *tags.mark_info->marked ? ", /Marked true" : ", /Marked false";
    }
    if (tags.mark_info) {
        // These flags are mentioned only when they are true; an absent one and a false one look
        // the same.
        if (tags.mark_info->suspects == true) {
            detail += ", /Suspects true";
        }
        if (tags.mark_info->user_properties == true) {
            detail += ", /UserProperties true";
        }
    }
    root.detail = std::move(detail);
    root.badges = finding_badges(tags, tags.root->findings);
    kid_nodes(document, tags.root->kids, no_parent, root.children);
    return {std::move(root)};
}

} // namespace view

namespace text {

// Starts with no word open, so the text is parted by a space from whatever `out` already holds.
void reference_text(Document const& document, StructKidMarkedContent const& kid, std::string& out, std::uint64_t& count,
    std::uint64_t limit)
{
    Gathering gathering {out, count, limit};
    core::reference_text(document, kid, gathering);
}

bool is_white_space(char32_t c)
{
    // The qualifier is needed: without it the function would call itself.
    return core::is_white_space(c);
}

// Follows the same word rule as Gathering::push, without count or limit. Leading and trailing
// white space goes and inner runs become one space, so "  a \n b " gives "a b".
std::string collapse_whitespace(std::string_view text)
{
    std::string out;
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
        auto const [code, length] = next_code_point(text, at);
        if (is_white_space(code)) {
            in_word = false;
        } else {
            if (!in_word && !out.empty()) {
                out += ' ';
            }
            in_word = true;
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

// Tells whether the glyph is parted from the last one that had text, then takes that glyph's place
// as the last. Call it once for each glyph, in order. The joiner keeps the glyph's address, so the
// item must stay in place until the next call is done.
bool GlyphJoiner::breaks(capture::PaintItem const& glyph)
{
    // Items without text leave `last_` alone, so the next glyph is compared with the last one that
    // had text.
    if (glyph.kind != capture::PaintKind::Glyph || !glyph.glyph.text || glyph.glyph.text->empty()) {
        return false;
    }
    // The first glyph has nothing before it and never breaks.
    capture::GlyphBreak const parting = last_ ? capture::glyph_break(*last_, glyph) : capture::GlyphBreak::None;
    // A soft hyphen at the end of a line marks a word that goes on at the
    // start of the next.
    bool const hyphenated = parting == capture::GlyphBreak::Line && last_->glyph.text->ends_with("\u00AD");
    // Replaced only after the comparison and the hyphen test, which both need the previous glyph.
    last_ = &glyph;
    return parting != capture::GlyphBreak::None && !hyphenated;
}

void GlyphJoiner::append(std::string& out, capture::PaintItem const& glyph)
{
    // Without a break the text joins on directly; items that have none add nothing.
    if (!breaks(glyph)) {
        if (glyph.kind == capture::PaintKind::Glyph && glyph.glyph.text) {
            out += *glyph.glyph.text;
        }
        return;
    }
    // breaks gives true only for a glyph with text that is not empty, so reading its first
    // character needs no further test.
    std::string const& text = *glyph.glyph.text;
    if (!out.empty() && !core::is_white_space(next_code_point(text, 0).first)) {
        // The last character starts at the last byte that is not a UTF-8
        // continuation byte.
        std::size_t last = out.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) {
            --last;
        }
        // A space goes in only if neither side of the break has white space already, which avoids
        // doubling it.
        if (!core::is_white_space(next_code_point(out, last).first)) {
            out += ' ';
        }
    }
    out += text;
}

// Appends at most `max` characters, the ellipsis included; what `out` held before does not count.
// With `max` 5, "abcdefg" becomes "abcd…", while "abcde" is kept whole.
void push_truncated(std::string& out, std::string_view text, std::size_t max)
{
    // A limit of 0 or 1 leaves no room for a character and an ellipsis, and the text is then
    // appended uncut.
    if (max < 2 || char_count(text) <= max) {
        out.append(text);
        return;
    }
    std::size_t seen = 0;
    std::size_t at = 0;
    // Steps by whole characters, so the cut never falls inside a UTF-8 sequence.
    while (at < text.size() && seen < max - 1) {
        at += next_code_point(text, at).second;
        ++seen;
    }
    out.append(text.substr(0, at));
    out += "…";
}

} // namespace text

} // namespace quorven::core
