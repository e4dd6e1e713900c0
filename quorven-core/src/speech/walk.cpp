/*
 * Walks a tagged document's structure tree and lists, in tree order, what a screen reader
 * following the chosen preset would say, including parts it passes over and why. speak_element
 * enters at one element, and walk_element then picks one of three routes: a replacement text, a
 * link that reads everything inside it, or a plain walk over the kids. Marked content gathers in
 * runs, content_facts turns a run into text and properties, and flush_content or annotation_item
 * makes the item. All routes share one WalkState, where items and keys grow together and
 * first_item records where an element's items begin. Because runs are emptied as they are used,
 * flushing before each nested element is what keeps the items in order.
 */
#include "speech/walk.h"

#include "tags/read.h"

#include <quorven/core/view.h>

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>

namespace quorven::core {
namespace walk {
namespace {

// The characters of an element's text that the walk reads for `painted`.
constexpr std::uint64_t painted_limit = 2000;
// Structure elements nest at most 200 levels when the tree is parsed; the
// walk stops well past that whatever tree it is given.
constexpr std::size_t max_walk_depth = 512;

// Maps an absent text to the empty string, so callers choose between alt, actual text and
// expansion by testing empty() alone.
std::string collapsed(std::optional<std::string> const& text)
{
    return text ? text::collapse_whitespace(*text) : std::string();
}

SelectionTarget element_target(StructElem const& element)
{
    return SelectionTarget::StructElem {element.object};
}

// The page's sequences of the reference's MCID in the named form (or in the
// page's own content without one).
std::vector<std::uint32_t> matching_sequences(CapturedPage const& page, ContentRef const& ref)
{
    std::vector<std::uint32_t> out;
    auto const sequences = page.by_mcid.find(ref.mcid);
    if (sequences == page.by_mcid.end()) {
        return out;
    }
    for (std::uint32_t const index : sequences->second) {
        // Indexes past the end of page.marked are dropped here, which lets content_facts index
        // page.marked with the results without checking again.
        if (index >= page.marked.size()) {
            continue;
        }
        if (capture::is_in_stream(page.marked[index].source, ref.stream)) {
            out.push_back(index);
        }
    }
    return out;
}

// True when the sequence or one around it is an artifact.
bool within_artifact(CapturedPage const& page, std::uint32_t sequence)
{
    std::optional<std::uint32_t> at = sequence;
    // Parent links are followed upwards. The step count is bounded by the number of sequences, so
    // parents that form a loop still end the search.
    for (std::size_t steps = 0; at && *at < page.marked.size() && steps <= page.marked.size(); ++steps) {
        if (page.marked[*at].is_artifact()) {
            return true;
        }
        at = page.marked[*at].parent;
    }
    return false;
}

// The whole rest of the role after "H" must be a number up to 255. "H2" gives 2 and "H12" gives
// 12, while "H" is too short, "H1a" leaves a character unread and "H256" is out of range, so these
// give no level.
std::optional<std::uint8_t> heading_level(std::optional<std::string> const& role)
{
    if (!role || role->size() < 2 || (*role)[0] != 'H') {
        return std::nullopt;
    }
    std::string_view const digits = std::string_view(*role).substr(1);
    unsigned value = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size() || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Declared ahead because the walk is mutually recursive: walk_kids and speak_link call back into
// it for child elements. `inherited` is the reason an ancestor is skipped, and `depth` grows by
// one for each nested element.
void walk_element(WalkState& state, std::size_t element, std::optional<SkipReason> const& inherited, std::size_t depth);

// What is said instead of an element's content, and which property it came from.
// `also_actual_text` is filled when alt text wins under the Structure preset and a non-empty
// actual text would otherwise go unreported.
struct Replacement {
    std::string text;
    Substitution kind = Substitution::Alt;
    std::optional<std::string> also_actual_text;
};

// The text that the preset reads in place of the element's content, for an
// element that nothing skips.
std::optional<Replacement> replacement_of(SpeechPreset preset, StructElem const& elem)
{
    // Under this preset figure_label alone decides, so alt text on an element that does not meet
    // its conditions leaves the content to be read.
    if (preset == SpeechPreset::FirefoxPdfJs) {
        if (auto label = figure_label(elem)) {
            return Replacement {std::move(label->first), label->second, std::nullopt};
        }
        return std::nullopt;
    }
    // No element is replaced under this preset. Alt and actual text set on the marked content
    // itself still apply, through content_facts.
    if (preset == SpeechPreset::ChromiumDefault) {
        return std::nullopt;
    }
    std::string alt = collapsed(elem.alt);
    std::string actual = collapsed(elem.actual_text);
    std::string expansion = collapsed(elem.expansion);
    // The first non-empty text wins, in the order alt, actual text, expansion. With alt "Chart"
    // and actual text "Q1", the item says "Chart"; the Structure preset also keeps "Q1" beside it,
    // and the other presets that get here drop it.
    if (!alt.empty()) {
        std::optional<std::string> also;
        if (preset == SpeechPreset::Structure && !actual.empty()) {
            also = std::move(actual);
        }
        return Replacement {std::move(alt), Substitution::Alt, std::move(also)};
    }
    if (!actual.empty()) {
        return Replacement {std::move(actual), Substitution::ActualText, std::nullopt};
    }
    if (!expansion.empty()) {
        return Replacement {std::move(expansion), Substitution::Expansion, std::nullopt};
    }
    return std::nullopt;
}

// The role the reader announces for the element: its standard type, except
// where pdf.js does not follow the role map that far.
std::optional<std::string> announced_role(SpeechPreset preset, StructElem const& elem)
{
    // Without a role the element also has no heading level and is not treated as a link by
    // link_annotation, so its annotations are handled one by one in walk_kids.
    if (preset == SpeechPreset::FirefoxPdfJs && elem.role_chain.size() > 2) {
        return std::nullopt;
    }
    return elem.standard_type;
}

// The first annotation kid of an element that is announced as a link (or a
// reference), which then reads all the text inside it.
std::optional<std::size_t> link_annotation(SpeechPreset preset, StructElem const& elem)
{
    auto const role = announced_role(preset, elem);
    if (!role || (*role != "Link" && *role != "Reference")) {
        return std::nullopt;
    }
    // The result is an index into elem.kids that is known to hold a StructKidObject. speak_link
    // relies on this when it calls std::get on that kid.
    for (std::size_t i = 0; i < elem.kids.size(); ++i) {
        if (std::holds_alternative<StructKidObject>(elem.kids[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// What a link says: the marked content of the link and of the elements
// inside it in document order, where an element inside that has a
// replacement says that instead of its content.
struct LinkContent {
    // Every reference found, said or not. It supplies the painted text, the position key and the
    // item's list of marked content.
    std::vector<ContentRef> refs;
    // References to be said that have not yet been turned into text.
    std::vector<ContentRef> pending;
    // Pieces of speech in document order, joined with spaces at the end.
    std::vector<std::string> spoken;
    // The kind of the first replacement met. While it is unset, the plain text of `refs` is
    // already what the link says.
    std::optional<Substitution> replaced;
};

// Has to run before a replacement is added to `spoken` and once more after the last kid. For
// content "See", a child with alt "logo" and content "here", this gives "See", "logo", "here";
// without the flushes "logo" would come first and the rest would be lost.
void flush_link_content(Document const& document, LinkContent& content)
{
    if (!content.pending.empty()) {
        content.spoken.push_back(content_facts(document, content.pending).text);
        content.pending.clear();
    }
}

// `speaking` is false below an element whose replacement is said: its
// content is still read (for `painted`) but not said.
void gather_link_content(
    WalkState const& state, std::size_t element, LinkContent& content, bool speaking, std::size_t depth)
{
    TagTree const& tags = state.document.tags;
    for (auto const& kid : tags.elements[element].kids) {
        if (auto const* child = std::get_if<StructKidElement>(&kid)) {
            // A child must be stored after its parent, which rules out loops, and the depth limit
            // bounds the recursion.
            if (child->index >= tags.elements.size() || child->index <= element || depth >= max_walk_depth) {
                continue;
            }
            // Once a replacement is said, replacements deeper inside it are not looked up, so the
            // outermost one speaks for its whole subtree.
            auto replacement = speaking ? replacement_of(state.preset, tags.elements[child->index]) : std::nullopt;
            if (replacement) {
                flush_link_content(state.document, content);
                content.spoken.push_back(std::move(replacement->text));
                content.replaced = content.replaced.value_or(replacement->kind);
            }
            // The descent goes on below a replaced child too, because its references are still
            // needed in `refs`.
            gather_link_content(state, child->index, content, speaking && !replacement, depth + 1);
        } else if (auto const* marked = std::get_if<StructKidMarkedContent>(&kid); marked && marked->page) {
            ContentRef const ref {*marked->page, marked->mcid, marked->stream};
            content.refs.push_back(ref);
            if (speaking) {
                content.pending.push_back(ref);
            }
        }
    }
}

// With `collecting` false, the element's own marked content gets no item, since the replacement's
// item already accounts for it. Child elements and objects are still visited, and child elements
// collect their own content, so they appear in the list with the skip reason given.
void walk_kids(
    WalkState& state, std::size_t element, std::optional<SkipReason> const& skip, bool collecting, std::size_t depth)
{
    TagTree const& tags = state.document.tags;
    std::vector<ContentRef> run;
    for (auto const& kid : tags.elements[element].kids) {
        if (auto const* child = std::get_if<StructKidElement>(&kid)) {
            // Content before a child must become an item before the child's items are added. Kids
            // in the order content, child, content therefore give two separate items around those
            // of the child.
            flush_content(state, element, run, skip);
            // Elements are stored in document order: a kid lies after its
            // parent, anything else would be a loop.
            if (child->index < tags.elements.size() && child->index > element && depth < max_walk_depth) {
                walk_element(state, child->index, skip, depth + 1);
            }
        } else if (auto const* content = std::get_if<StructKidMarkedContent>(&kid)) {
            if (content->page && collecting) {
                run.push_back({*content->page, content->mcid, content->stream});
            }
        } else if (auto const* object = std::get_if<StructKidObject>(&kid)) {
            // The annotation takes over the content gathered since the last flush. link_item
            // leaves the run empty, so that content is not listed a second time by a later flush.
            link_item(state, element, object->object, object->page, run, skip);
        }
    }
    flush_content(state, element, run, skip);
}

// Both vectors are extended together so that keys[i] belongs to items[i]. Adding an item without a
// key entry would shift the keys of all later items. An item with no known position gets an empty
// key.
void push_item(WalkState& state, SpeechItem item, std::optional<std::uint32_t> key)
{
    state.items.push_back(std::move(item));
    state.keys.push_back(key);
}

// A link (or reference) with an annotation is announced once, by the item
// of its first annotation, with all the text inside it, wherever the
// annotations stand among its kids. What lies inside, and any further
// annotation, is listed as covered by it.
void speak_link(WalkState& state, std::size_t element, std::size_t annotation, std::optional<SkipReason> const& skip,
    std::size_t depth)
{
    Document const& document = state.document;
    TagTree const& tags = document.tags;
    StructElem const& elem = tags.elements[element];
    LinkContent content;
    gather_link_content(state, element, content, true, depth);
    // Content after the last replaced child is still pending at this point and has to be turned
    // into text.
    flush_link_content(document, content);
    // Computed over all references, so language, visibility and key cover the parts that are not
    // said as well. The text is final unless a nested element was replaced.
    ContentFacts facts = content_facts(document, content.refs);
    if (content.replaced) {
        // The painted text is rebuilt here because content_facts fills it only when the marked
        // content itself carried a substitution, not when a structure element inside the link did.
        std::vector<std::string> painted;
        for (ContentRef const& ref : content.refs) {
            std::string text;
            std::uint64_t count = 0;
            text::reference_text(document, StructKidMarkedContent {ref.mcid, ref.page, ref.stream, {}}, text, count,
                std::numeric_limits<std::uint64_t>::max());
            painted.push_back(std::move(text));
        }
        facts.text = text::collapse_whitespace(fmt::format("{}", fmt::join(content.spoken, " ")));
        // A substitution found on the marked content takes precedence over the kind of the nested
        // element's replacement.
        facts.substitution = facts.substitution.value_or(*content.replaced);
        std::string joined = text::collapse_whitespace(fmt::format("{}", fmt::join(painted, " ")));
        // Painted text is kept only when it says something different from the spoken text.
        facts.painted = joined.empty() || joined == facts.text ? std::nullopt : std::optional(std::move(joined));
    }
    auto const& first = std::get<StructKidObject>(elem.kids[annotation]);
    annotation_item(state, element, first.object, first.page, content.refs, std::move(facts), skip);

    // A reason that already applies to the link is passed on unchanged; otherwise what follows is
    // reported as covered by this link.
    std::optional<SkipReason> const covered = skip ? skip : SkipReason {SkipCoveredBy {element_target(elem)}};
    // Further annotations get an empty run, because the first annotation's item already owns all
    // the content. Marked content kids are passed over in the loop below for the same reason.
    std::vector<ContentRef> none;
    for (std::size_t i = 0; i < elem.kids.size(); ++i) {
        if (auto const* child = std::get_if<StructKidElement>(&elem.kids[i])) {
            if (child->index < tags.elements.size() && child->index > element && depth < max_walk_depth) {
                walk_element(state, child->index, covered, depth + 1);
            }
        } else if (auto const* object = std::get_if<StructKidObject>(&elem.kids[i]); object && i != annotation) {
            link_item(state, element, object->object, object->page, none, covered);
        }
    }
}

void walk_element(WalkState& state, std::size_t element, std::optional<SkipReason> const& inherited, std::size_t depth)
{
    Document const& document = state.document;
    TagTree const& tags = document.tags;
    StructElem const& elem = tags.elements[element];
    // The index the element's first item will have if it produces one. Comparing it with the size
    // at the end shows whether the element or anything inside it was listed.
    std::size_t const before = state.items.size();

    // An ancestor's reason wins: an Artifact inside a covered element is reported as covered, not
    // as an artifact.
    std::optional<SkipReason> skip = inherited;
    if (!skip) {
        if (has_standard_type(elem, "Artifact")) {
            skip = SkipArtifact {};
        } else if (has_standard_type(elem, "Private")) {
            skip = SkipPrivate {};
        }
    }

    // A skipped element gets no replacement, so its real content is listed with the skip reason. A
    // replacement comes before the link route: a link whose alt text is used is announced by that
    // text, and its annotations are listed as covered.
    std::optional<Replacement> replacement = skip ? std::nullopt : replacement_of(state.preset, elem);
    std::optional<std::size_t> const annotation = link_annotation(state.preset, elem);

    if (replacement) {
        SpeechItem item = new_item(document, state.preset, element);
        item.text = std::move(replacement->text);
        item.substituted_by = replacement->kind;
        item.also_actual_text = std::move(replacement->also_actual_text);
        auto const content = tags::element_content(tags, elem.object);
        // The element's own page is preferred; failing that, the page of the first marked content
        // inside it.
        item.page = elem.effective_page;
        if (!item.page && !content.empty()) {
            item.page = content.front().first;
        }
        // Reads a limited amount of the element's text, and stores it only if it differs from what
        // is said.
        std::string painted;
        std::uint64_t count = 0;
        view::element_text(tags, document, element, painted, count, painted_limit);
        if (!painted.empty() && painted != item.text) {
            item.painted = std::move(painted);
        }
        // The key is the earliest start among the contents: starts 40 and 12 give 12. Contents
        // without a known start are ignored, and with none known the key stays empty.
        std::optional<std::uint32_t> key;
        for (auto const& [page, mcid] : content) {
            if (auto const start = order::mcid_start(document, StructKidMarkedContent {mcid, page, {}, {}})) {
                key = key ? std::min(*key, *start) : *start;
            }
        }
        // The element's own item goes in before its kids are walked, so the item at `before`, used
        // below for the cell and for first_item, is the replacement and not something it covers.
        push_item(state, std::move(item), key);
        walk_kids(state, element, SkipCoveredBy {element_target(elem)}, false, depth);
    } else if (annotation) {
        speak_link(state, element, *annotation, skip, depth);
    } else {
        walk_kids(state, element, skip, true, depth);
    }

    auto const cell = state.cells.find(element);
    // Nothing was listed for this element or inside it. An element in `cells` still gets an item,
    // which counts as spoken if no skip applies. An element without kids is listed as empty, and
    // one with kids that yielded nothing adds no item.
    if (state.items.size() == before) {
        if (cell != state.cells.end()) {
            SpeechItem item = new_item(document, state.preset, element);
            item.skipped = skip;
            push_item(state, std::move(item), std::nullopt);
        } else if (elem.kids.empty()) {
            SpeechItem item = new_item(document, state.preset, element);
            item.skipped = skip ? *skip : SkipReason {SkipEmpty {}};
            push_item(state, std::move(item), std::nullopt);
        }
    }
    if (state.items.size() > before) {
        // The first item may come from a nested element that is a cell itself and has already set
        // its own value, which must not be overwritten.
        if (cell != state.cells.end() && !state.items[before].cell) {
            state.items[before].cell = cell->second;
        }
        // Nested elements can share an index: if an element's first item comes from its child,
        // both entries point to that item.
        state.first_item[element] = before;
    }
}

} // namespace

// Strips Unicode white space at both ends, which is why the bytes are decoded rather than compared
// one at a time. `start` begins at the size and `end` at 0, so text that is empty or all white
// space fails the final test and gives an empty string.
std::string trimmed(std::string_view text)
{
    // Decodes one code point forwards from `at`; a stray byte reads as
    // itself.
    auto const decode = [&](std::size_t at) -> std::pair<char32_t, std::size_t> {
        auto const lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length of the sequence. A continuation byte, 0x80 to 0xBF, in
        // lead position counts as a single byte, so the scan still moves forward.
        std::size_t const length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text is taken one byte at a time, which avoids
        // reading past the end.
        if (at + length > text.size()) {
            return {lead, 1};
        }
        // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. For the bytes C2 A0, 0xC2 & 0x1F is 2, and (2 << 6) | 0x20 is 0xA0, the no-break
        // space.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        }
        return {code, length};
    };
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto const [code, length] = decode(at);
        if (!text::is_white_space(code)) {
            start = std::min(start, at);
            end = at + length;
        }
        at += length;
    }
    return start < end ? std::string(text.substr(start, end - start)) : std::string();
}

// Maps page objects to page indexes, in the form resolve_destination needs. Pages without an
// object are left out, and if an object occurs twice the first page keeps it.
std::map<ObjRef, std::uint32_t> page_objects(Document const& document)
{
    std::map<ObjRef, std::uint32_t> out;
    for (auto const& page : document.pages) {
        if (page.object) {
            out.emplace(*page.object, page.index);
        }
    }
    return out;
}

// An index outside the tree adds nothing. A reason given in `inherited` marks the whole subtree as
// skipped from the start.
void speak_element(WalkState& state, std::size_t element, std::optional<SkipReason> const& inherited)
{
    if (element < state.document.tags.elements.size()) {
        walk_element(state, element, inherited, 0);
    }
}

SpeechItem new_item(Document const& document, SpeechPreset preset, std::size_t element)
{
    TagTree const& tags = document.tags;
    StructElem const& elem = tags.elements[element];
    SpeechItem item;
    item.node = element_target(elem);
    item.declared_role = elem.role;
    item.page = elem.effective_page;
    item.role = announced_role(preset, elem);
    // The class is looked up from the tree only if the announced role is the standard type. A role
    // the reader does not follow is classed as Other, so that it does not behave like the type it
    // hides.
    item.role_class = item.role == elem.standard_type ? order::role_class(tags, element) : order::RoleClass::Other;
    item.level = heading_level(item.role);
    std::optional<std::string> lang;
    std::optional<std::size_t> at = element;
    // The nearest language on the element or an ancestor applies, and the tree's own language is
    // the fallback. The search stops at the first one set even if it is blank, and the item then
    // has no language. The step bound ends the loop if parents form a cycle.
    for (std::size_t steps = 0; at && *at < tags.elements.size() && steps <= tags.elements.size(); ++steps) {
        if (tags.elements[*at].lang) {
            lang = tags.elements[*at].lang;
            break;
        }
        at = tags.elements[*at].parent;
    }
    if (!lang) {
        lang = tags.lang;
    }
    if (lang) {
        if (std::string text = trimmed(*lang); !text.empty()) {
            item.lang = std::move(text);
        }
    }
    return item;
}

// Works reference by reference and joins the results. With painted "Fig" carrying alt "Chart",
// followed by "shows growth", the text is "Chart shows growth", the painted text "Fig shows
// growth" and the substitution Alt. Each ref.page must be a valid index into document.captured.
ContentFacts content_facts(Document const& document, std::span<ContentRef const> run)
{
    ContentFacts facts;
    std::vector<std::string> spoken;
    std::vector<std::string> painted;
    // An empty run is not invisible; without this start value an annotation without content would
    // be reported as invisible.
    bool all_invisible = !run.empty();
    for (ContentRef const& ref : run) {
        auto const page = document.captured[ref.page];
        std::vector<std::uint32_t> const sequences
            = page ? matching_sequences(*page, ref) : std::vector<std::uint32_t> {};
        std::optional<std::string> actual;
        std::optional<std::string> alt;
        std::optional<std::string> lang;
        std::optional<std::uint32_t> position;
        // A set, so that a glyph belonging to several of the sequences is examined once.
        std::set<std::uint32_t> glyphs;
        for (std::uint32_t const index : sequences) {
            auto const& sequence = page->marked[index];
            // Several sequences can share the reference's MCID; for each property the first
            // sequence that has it decides.
            if (!actual && sequence.properties.actual_text) {
                actual = sequence.properties.actual_text;
            }
            if (!alt && sequence.properties.alt) {
                alt = sequence.properties.alt;
            }
            if (!lang && sequence.properties.lang) {
                lang = sequence.properties.lang;
            }
            facts.in_artifact = facts.in_artifact || within_artifact(*page, index);
            position = position ? std::min(*position, sequence.begin) : sequence.begin;
            if (index < page->glyphs_of.size()) {
                glyphs.insert(page->glyphs_of[index].begin(), page->glyphs_of[index].end());
            }
        }
        std::string text;
        std::uint64_t count = 0;
        text::reference_text(document, StructKidMarkedContent {ref.mcid, ref.page, ref.stream, {}}, text, count,
            std::numeric_limits<std::uint64_t>::max());
        std::string const alt_text = collapsed(alt);
        std::string const actual_text = collapsed(actual);
        // Alt text beats actual text, and either replaces the painted text of this one reference.
        // `substitution` keeps the first kind used in the run.
        if (!alt_text.empty()) {
            spoken.push_back(alt_text);
            facts.substitution = facts.substitution.value_or(Substitution::Alt);
        } else if (!actual_text.empty()) {
            spoken.push_back(actual_text);
            facts.substitution = facts.substitution.value_or(Substitution::ActualText);
        } else {
            spoken.push_back(text);
        }
        painted.push_back(std::move(text));
        if (!facts.lang && lang) {
            if (std::string language = trimmed(*lang); !language.empty()) {
                facts.lang = std::move(language);
            }
        }
        bool any_glyph = false;
        bool invisible = true;
        if (page) {
            for (std::uint32_t const number : glyphs) {
                if (number >= page->items.size() || page->items[number].kind != capture::PaintKind::Glyph) {
                    continue;
                }
                any_glyph = true;
                auto const& state = page->items[number].state();
                // Text render mode 3 in PDF neither fills nor strokes. One glyph in another mode,
                // or without a known state, makes the reference count as visible.
                invisible = invisible && state && state->render_mode == 3;
            }
        }
        // A reference without glyphs, or on a page that was not captured, also makes the run count
        // as not invisible.
        all_invisible = all_invisible && any_glyph && invisible;
        if (position) {
            facts.key = facts.key ? std::min(*facts.key, *position) : *position;
        }
    }
    facts.text = text::collapse_whitespace(fmt::format("{}", fmt::join(spoken, " ")));
    if (facts.substitution) {
        std::string joined = text::collapse_whitespace(fmt::format("{}", fmt::join(painted, " ")));
        if (!joined.empty() && joined != facts.text) {
            facts.painted = std::move(joined);
        }
    }
    facts.invisible = all_invisible;
    return facts;
}

std::optional<std::pair<std::string, Substitution>> figure_label(StructElem const& element)
{
    // The label is used only for a Figure whose first kid is marked content and which has an
    // attribute with a bounding box. If one of these is missing, replacement_of gets nothing and
    // the figure's content is read instead.
    if (!has_standard_type(element, "Figure") || element.kids.empty()
        || !std::holds_alternative<StructKidMarkedContent>(element.kids.front())
        || std::ranges::none_of(element.attributes, [](StructAttribute const& a) { return a.bbox.has_value(); })) {
        return std::nullopt;
    }
    if (std::string alt = collapsed(element.alt); !alt.empty()) {
        return std::pair {std::move(alt), Substitution::Alt};
    }
    if (std::string actual = collapsed(element.actual_text); !actual.empty()) {
        return std::pair {std::move(actual), Substitution::ActualText};
    }
    return std::nullopt;
}

void flush_content(
    WalkState& state, std::size_t element, std::vector<ContentRef>& run, std::optional<SkipReason> const& skip)
{
    // Callers can flush at every boundary without checking, since an empty run adds no item.
    if (run.empty()) {
        return;
    }
    ContentFacts facts = content_facts(state.document, run);
    SpeechItem item = new_item(state.document, state.preset, element);
    item.page = run.front().page;
    for (ContentRef const& ref : run) {
        item.marked_content.emplace_back(SelectionTarget::MarkedContent {ref.page, ref.mcid});
    }
    // Cleared before the early returns below, so content that is dropped cannot leak into the
    // element's next item.
    run.clear();
    item.text = std::move(facts.text);
    item.painted = std::move(facts.painted);
    item.substituted_by = facts.substitution;
    item.invisible = facts.invisible;
    // A language set on the content is closer to the text than the one new_item found on the
    // elements, so it replaces that one.
    if (facts.lang) {
        item.lang = std::move(facts.lang);
    }
    // Empty text is treated by case. Under a skip or in an artifact there is nothing worth
    // listing, so the item is dropped. Otherwise it is kept: a Figure, Formula, Form or cell is
    // announced without text, and anything else is listed as skipped for being empty.
    bool const empty = item.text.empty();
    if (skip) {
        if (empty) {
            return;
        }
        item.skipped = skip;
    } else if (facts.in_artifact) {
        if (empty) {
            return;
        }
        item.skipped = SkipArtifact {};
    } else if (empty) {
        bool const spoken = (item.role && (*item.role == "Figure" || *item.role == "Formula" || *item.role == "Form"))
            || state.cells.contains(element);
        if (!spoken) {
            item.skipped = SkipEmpty {};
        }
    }
    push_item(state, std::move(item), facts.key);
}

// A string or name is reported as a named destination and not looked up further. An array leads to
// a page through its first entry: [5 0 R /Fit] gives page index 2 if `pages` maps 5 0 R to 2. An
// array that starts with anything else, or with an unlisted object, gives no target.
std::optional<LinkTarget> resolve_destination(
    Document const& document, std::map<ObjRef, std::uint32_t> const& pages, raw::Object const& value)
{
    raw::Object const* resolved = tags::follow(document.objects, &value);
    if (!resolved) {
        return std::nullopt;
    }
    if (auto const* string = resolved->as_string()) {
        return LinkToOther {fmt::format("named destination {}", tags::text_string(string->bytes))};
    }
    if (auto const* name = resolved->as_name()) {
        return LinkToOther {fmt::format("named destination {}", tags::name_text(*name))};
    }
    if (auto const* array = resolved->as_array(); array && !array->empty()) {
        if (auto const* page = array->front().as_reference()) {
            if (auto const found = pages.find(*page); found != pages.end()) {
                return LinkToPage {found->second};
            }
        }
    }
    return std::nullopt;
}

void link_item(WalkState& state, std::size_t element, ObjRef object, std::optional<std::uint32_t> kid_page,
    std::vector<ContentRef>& run, std::optional<SkipReason> const& skip)
{
    // The facts are taken before the run is moved away. The clear() afterwards is needed because a
    // moved-from vector has no guaranteed contents, and callers go on filling this run.
    ContentFacts facts = content_facts(state.document, run);
    std::vector<ContentRef> const references = std::move(run);
    run.clear();
    annotation_item(state, element, object, kid_page, references, std::move(facts), skip);
}

void annotation_item(WalkState& state, std::size_t element, ObjRef object, std::optional<std::uint32_t> kid_page,
    std::span<ContentRef const> references, ContentFacts facts, std::optional<SkipReason> const& skip)
{
    Document const& document = state.document;
    ObjectTable const& objects = document.objects;
    // These defaults stand if the object does not lead to a dictionary, so the annotation is still
    // listed, as an "object" without target or contents.
    LinkInfo link {"object", std::nullopt, std::nullopt};
    std::optional<std::string> tooltip;
    if (raw::Dict const* annotation = tags::dict_of(tags::lookup(objects, object))) {
        raw::Dict const* action = tags::dict_of(tags::followed_entry(objects, *annotation, "A"));
        // An action takes precedence over a direct destination. "Dest" is not consulted when an
        // action is present, even one that yields no target.
        if (action) {
            if (auto const kind = tags::dict_name(objects, *action, "S")) {
                if (*kind == "URI") {
                    if (auto uri = tags::dict_text(objects, *action, "URI")) {
                        link.target = LinkToUri {std::move(*uri)};
                    }
                } else if (*kind == "GoTo") {
                    if (auto const* destination = tags::followed_entry(objects, *action, "D")) {
                        link.target = resolve_destination(document, state.page_of_object, *destination);
                    }
                } else {
                    link.target = LinkToOther {fmt::format("{} action", *kind)};
                }
            }
        } else if (auto const* destination = tags::followed_entry(objects, *annotation, "Dest")) {
            link.target = resolve_destination(document, state.page_of_object, *destination);
        }
        if (auto subtype = tags::dict_name(objects, *annotation, "Subtype")) {
            link.subtype = std::move(*subtype);
        }
        if (auto contents = tags::dict_text(objects, *annotation, "Contents")) {
            if (std::string text = trimmed(*contents); !text.empty()) {
                link.contents = std::move(text);
            }
        }
        if (auto text = tags::dict_text(objects, *annotation, "TU")) {
            if (std::string value = trimmed(*text); !value.empty()) {
                tooltip = std::move(value);
            }
        }
    }

    SpeechItem item = new_item(document, state.preset, element);
    // The item points at the annotation itself, while role, level and language come from the
    // element that holds it.
    item.node = SelectionTarget::Object {object};
    item.page = kid_page ? kid_page : document.tags.elements[element].effective_page;
    for (ContentRef const& ref : references) {
        item.marked_content.emplace_back(SelectionTarget::MarkedContent {ref.page, ref.mcid});
    }
    item.painted = std::move(facts.painted);
    item.invisible = facts.invisible;
    item.substituted_by = facts.substitution;
    if (facts.lang) {
        item.lang = std::move(facts.lang);
    }
    // A Link or Reference says its content even when that is empty. Other roles fall back to the
    // tooltip and then to the annotation's contents: a Form without content whose "TU" is "Name"
    // says "Name".
    bool const reads_content = item.role && (*item.role == "Link" || *item.role == "Reference");
    if (reads_content || !facts.text.empty()) {
        item.text = std::move(facts.text);
    } else if (tooltip) {
        item.text = std::move(*tooltip);
    } else if (link.contents) {
        // Copied rather than moved, because `link` still reports the contents in the item.
        item.text = *link.contents;
    }
    item.link = std::move(link);
    item.skipped = skip;
    push_item(state, std::move(item), facts.key);
}

} // namespace walk

namespace tags {

// Lists the marked content of an element and everything below it in document order, each page and
// MCID pair once, at its first occurrence. Kids A, a child holding B, then A again give A, B. An
// unknown object gives an empty list.
std::vector<std::pair<std::uint32_t, std::int32_t>> element_content(TagTree const& tags, ObjRef object)
{
    std::vector<std::pair<std::uint32_t, std::int32_t>> out;
    auto const found = tags.element_index.find(object);
    if (found == tags.element_index.end() || found->second >= tags.elements.size()) {
        return out;
    }
    std::set<std::pair<std::uint32_t, std::int32_t>> listed;
    // Depth first with an explicit stack: (element, next kid).
    std::vector<std::pair<std::size_t, std::size_t>> stack {{found->second, 0}};
    while (!stack.empty()) {
        auto& [element, next] = stack.back();
        auto const& kids = tags.elements[element].kids;
        if (next >= kids.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before a child is pushed. emplace_back may reallocate the stack
        // and invalidate `element` and `next`, so neither may be used after it in the same pass.
        auto const& kid = kids[next++];
        if (auto const* child = std::get_if<StructKidElement>(&kid)) {
            // The same rule as in the walk: a child must be stored after its parent. It is what
            // ends this loop on a cyclic tree, as there is no depth limit here.
            if (child->index < tags.elements.size() && child->index > element) {
                stack.emplace_back(child->index, 0);
            }
        } else if (auto const* content = std::get_if<StructKidMarkedContent>(&kid)) {
            if (content->page && listed.insert({*content->page, content->mcid}).second) {
                out.emplace_back(*content->page, content->mcid);
            }
        }
    }
    return out;
}

} // namespace tags

} // namespace quorven::core
