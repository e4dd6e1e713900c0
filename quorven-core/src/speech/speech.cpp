#include <quorven/core/speech.h>

#include "speech/walk.h"

#include <quorven/core/props.h>
#include <quorven/core/view.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace quorven::core {
namespace {

// The characters of an element's text that note pairing compares.
constexpr std::uint64_t note_text_limit = 2000;

bool is_note(StructElem const& element)
{
    return has_standard_type(element, "Note") || has_standard_type(element, "FENote");
}

std::string element_text(Document const& document, std::size_t element)
{
    std::string text;
    std::uint64_t count = 0;
    view::element_text(document.tags, document, element, text, count, note_text_limit);
    return text;
}

std::optional<std::string> document_lang(TagTree const& tags)
{
    if (!tags.lang) {
        return std::nullopt;
    }
    std::string text = walk::trimmed(*tags.lang);
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

std::uint32_t page_limit(Document const& document)
{
    std::size_t const pages = std::min(document.pages.size(), document.captured.size());
    return static_cast<std::uint32_t>(std::min<std::size_t>(pages, std::numeric_limits<std::uint32_t>::max()));
}

std::map<std::size_t, SpeechCell> cell_map(TagTree const& tags, HeaderRules rules)
{
    std::map<std::size_t, SpeechCell> cells;
    for (std::size_t element = 0; element < tags.elements.size(); ++element) {
        if (!has_standard_type(tags.elements[element], "Table")) {
            continue;
        }
        auto const model = build_table(tags, element, rules);
        if (!model) {
            continue;
        }
        for (TableCell const& cell : model->cells) {
            auto const* node = cell.node.get_if<SelectionTarget::StructElem>();
            if (!node) {
                continue;
            }
            auto const found = tags.element_index.find(node->ref);
            if (found == tags.element_index.end()) {
                continue;
            }
            cells.insert_or_assign(found->second,
                SpeechCell {model->table, cell.row, cell.col, cell.row_span, cell.col_span, cell.header, cell.headers});
        }
    }
    return cells;
}

struct NotePair {
    std::size_t reference = 0;
    std::size_t note = 0;
    NoteVia via = NoteVia::Ref;
};

void link_notes(Document const& document, walk::WalkState& state)
{
    TagTree const& tags = document.tags;
    std::vector<NotePair> pairs;
    std::set<std::pair<std::size_t, std::size_t>> paired;
    std::set<std::size_t> references;
    auto const add = [&](std::size_t reference, std::size_t note, NoteVia via) {
        if (paired.insert({reference, note}).second) {
            pairs.push_back({reference, note, via});
            references.insert(reference);
        }
    };
    for (std::size_t e = 0; e < tags.elements.size(); ++e) {
        StructElem const& element = tags.elements[e];
        for (ObjRef const ref : element.refs) {
            auto const found = tags.element_index.find(ref);
            if (found == tags.element_index.end() || found->second >= tags.elements.size()) {
                continue;
            }
            std::size_t const t = found->second;
            bool const e_note = is_note(element);
            bool const t_note = is_note(tags.elements[t]);
            if (e_note && !t_note) {
                add(t, e, NoteVia::Ref);
            } else if (t_note && !e_note) {
                add(e, t, NoteVia::Ref);
            }
        }
    }
    // The notes by label, each label's notes in element-list order, so that
    // the first note after a reference with its label is found at once.
    std::map<std::string, std::vector<std::size_t>> notes_by_label;
    for (std::size_t e = 0; e < tags.elements.size(); ++e) {
        if (is_note(tags.elements[e])) {
            if (auto label = notes::note_label(document, e)) {
                notes_by_label[std::move(*label)].push_back(e);
            }
        }
    }
    if (!notes_by_label.empty()) {
        for (std::size_t r = 0; r < tags.elements.size(); ++r) {
            if (!has_standard_type(tags.elements[r], "Reference") || references.contains(r)) {
                continue;
            }
            std::string const text = element_text(document, r);
            if (text.empty()) {
                continue;
            }
            auto const found = notes_by_label.find(text);
            if (found == notes_by_label.end()) {
                continue;
            }
            auto const next = std::ranges::upper_bound(found->second, r);
            if (next != found->second.end()) {
                add(r, *next, NoteVia::LabelMatch);
            }
        }
    }
    if (pairs.empty()) {
        return;
    }
    std::vector<std::uint64_t> unskipped(state.items.size() + 1, 0);
    for (std::size_t k = 0; k < state.items.size(); ++k) {
        unskipped[k + 1] = unskipped[k] + (state.items[k].skipped ? 0 : 1);
    }
    for (NotePair const& pair : pairs) {
        auto const reference = state.first_item.find(pair.reference);
        auto const note = state.first_item.find(pair.note);
        if (reference == state.first_item.end() || note == state.first_item.end()) {
            continue;
        }
        std::size_t const a = reference->second;
        std::size_t const b = note->second;
        std::uint64_t const apart = a == b ? 0 : unskipped[std::max(a, b)] - unskipped[std::min(a, b) + 1];
        state.items[a].note = NoteLink {
            NoteRole::Reference, SelectionTarget::StructElem {tags.elements[pair.note].object}, pair.via, apart};
        state.items[b].note = NoteLink {
            NoteRole::Note, SelectionTarget::StructElem {tags.elements[pair.reference].object}, pair.via, apart};
    }
}

// Inserts the artifacts of every captured page among the walked items, each
// before the first walked item of its page that starts painting after it.
std::vector<SpeechItem> insert_artifacts(Document const& document, walk::WalkState& state)
{
    std::size_t const n = state.items.size();
    // Per page, the walked items in order with the running largest paint
    // key: the first item whose key passes a position is the first whose
    // running largest passes it, which a binary search finds.
    struct PageItems {
        std::vector<std::size_t> positions;
        std::vector<std::int64_t> running_key;
    };
    std::map<std::uint32_t, PageItems> by_page;
    for (std::size_t k = 0; k < n; ++k) {
        if (!state.items[k].page) {
            continue;
        }
        PageItems& entry = by_page[*state.items[k].page];
        std::int64_t const key = state.keys[k] ? static_cast<std::int64_t>(*state.keys[k]) : -1;
        std::int64_t const running = entry.running_key.empty() ? key : std::max(entry.running_key.back(), key);
        entry.positions.push_back(k);
        entry.running_key.push_back(running);
    }
    std::optional<std::string> const lang = document_lang(document.tags);
    std::vector<std::pair<std::size_t, SpeechItem>> entries;
    std::uint32_t const pages = page_limit(document);
    for (std::uint32_t page = 0; page < pages; ++page) {
        auto const captured = document.captured[page];
        if (!captured) {
            continue;
        }
        auto const found = by_page.find(page);
        for (auto& run : passes::artifact_runs(*captured)) {
            std::size_t key = n;
            if (found != by_page.end()) {
                auto const& [positions, running] = found->second;
                auto const passed = std::ranges::upper_bound(running, static_cast<std::int64_t>(run.begin));
                key = passed != running.end() ? positions[static_cast<std::size_t>(passed - running.begin())]
                                              : positions.back() + 1;
            }
            SpeechItem item;
            item.node = SelectionTarget::Artifact {page, run.artifact};
            item.declared_role = "Artifact";
            item.role_class = order::RoleClass::Artifact;
            item.text = std::move(run.text);
            item.lang = lang;
            item.page = page;
            item.skipped = SkipArtifact {};
            entries.emplace_back(key, std::move(item));
        }
    }
    std::ranges::stable_sort(entries, {}, [](auto const& entry) { return entry.first; });
    std::vector<SpeechItem> out;
    out.reserve(n + entries.size());
    std::size_t next = 0;
    for (std::size_t k = 0; k <= n; ++k) {
        while (next < entries.size() && entries[next].first == k) {
            out.push_back(std::move(entries[next].second));
            ++next;
        }
        if (k < n) {
            out.push_back(std::move(state.items[k]));
        }
    }
    return out;
}

void announce_languages(TagTree const& tags, std::vector<SpeechItem>& items)
{
    std::optional<std::string> current = document_lang(tags);
    for (SpeechItem& item : items) {
        if (item.skipped || item.lang == current) {
            continue;
        }
        item.lang_change = LangChange {current, item.lang};
        current = item.lang;
    }
}

// Who a glyph's text belongs to in the paint-order reader.
struct RunContext {
    enum class Kind : std::uint8_t { Untagged, Tagged, Artifact };
    Kind kind = Kind::Untagged;
    std::int32_t mcid = 0;
    std::optional<ObjRef> stream;
    std::uint32_t artifact = 0;
    friend bool operator==(RunContext const&, RunContext const&) = default;
};

struct PaintRun {
    RunContext context;
    std::vector<std::string> pieces;
    bool invisible = true;
    std::uint32_t first_op = 0;
    text::GlyphJoiner joiner = {};
};

RunContext glyph_context(CapturedPage const& page, capture::PaintItem const& item)
{
    for (std::uint32_t const index : item.marked()) {
        if (index >= page.marked.size()) {
            continue;
        }
        auto const& sequence = page.marked[index];
        if (sequence.is_artifact()) {
            std::uint32_t const number
                = index < page.artifact_of.size() ? page.artifact_of[index].value_or(0) : std::uint32_t {0};
            return {RunContext::Kind::Artifact, 0, std::nullopt, number};
        }
        if (sequence.properties.mcid) {
            auto const* form = std::get_if<capture::FormContent>(&sequence.source);
            return {RunContext::Kind::Tagged, *sequence.properties.mcid, form ? form->object : std::nullopt, 0};
        }
    }
    return {};
}

std::vector<SpeechItem> read_in_paint_order(Document const& document)
{
    TagTree const& tags = document.tags;
    std::optional<std::string> const lang = document_lang(tags);
    std::vector<SpeechItem> items;
    std::uint32_t const pages = page_limit(document);
    for (std::uint32_t page_index = 0; page_index < pages; ++page_index) {
        if (!document.captured[page_index]) {
            continue;
        }
        auto const page_ref = document.captured[page_index];
        CapturedPage const& page = *page_ref;
        std::vector<PaintRun> runs;
        for (auto const& item : page.items) {
            if (item.kind != capture::PaintKind::Glyph) {
                continue;
            }
            RunContext const context = glyph_context(page, item);
            if (runs.empty() || runs.back().context != context) {
                runs.push_back({context, {}, true, item.op});
            }
            PaintRun& run = runs.back();
            if (item.glyph.text) {
                if (run.joiner.breaks(item)) {
                    run.pieces.emplace_back(" ");
                }
                run.pieces.push_back(*item.glyph.text);
            }
            run.invisible = run.invisible && item.state() && item.state()->render_mode == 3;
        }
        for (PaintRun const& run : runs) {
            std::string text = passes::join_run_text(run.pieces);
            if (text.empty()) {
                continue;
            }
            SpeechItem item;
            switch (run.context.kind) {
            case RunContext::Kind::Tagged: {
                SelectionTarget const content = SelectionTarget::MarkedContent {page_index, run.context.mcid};
                auto const owner = tags.mcid_owners.find({page_index, run.context.mcid});
                if (owner != tags.mcid_owners.end() && owner->second < tags.elements.size()) {
                    item.node = SelectionTarget::StructElem {tags.elements[owner->second].object};
                    item.declared_role = tags.elements[owner->second].role;
                } else {
                    item.node = content;
                }
                item.marked_content.push_back(content);
                break;
            }
            case RunContext::Kind::Artifact:
                item.node = SelectionTarget::Artifact {page_index, run.context.artifact};
                item.declared_role = "Artifact";
                break;
            case RunContext::Kind::Untagged:
                item.node = SelectionTarget::Operator {page_index, run.first_op};
                break;
            }
            item.page = page_index;
            item.text = std::move(text);
            item.lang = lang;
            item.role_class = order::RoleClass::Other;
            item.invisible = run.invisible;
            items.push_back(std::move(item));
        }
    }
    return items;
}

} // namespace

namespace notes {

std::optional<std::string> note_label(Document const& document, std::size_t element)
{
    TagTree const& tags = document.tags;
    if (element >= tags.elements.size()) {
        return std::nullopt;
    }
    // Depth first, element kids only, with an explicit stack: (element, next
    // kid).
    std::vector<std::pair<std::size_t, std::size_t>> stack {{element, 0}};
    if (has_standard_type(tags.elements[element], "Lbl")) {
        return element_text(document, element);
    }
    while (!stack.empty()) {
        auto const [at, next] = stack.back();
        auto const& kids = tags.elements[at].kids;
        if (next >= kids.size()) {
            stack.pop_back();
            continue;
        }
        ++stack.back().second;
        auto const* child = std::get_if<StructKidElement>(&kids[next]);
        if (!child || child->index >= tags.elements.size() || child->index <= at) {
            continue;
        }
        if (has_standard_type(tags.elements[child->index], "Lbl")) {
            return element_text(document, child->index);
        }
        stack.emplace_back(child->index, 0);
    }
    return std::nullopt;
}

} // namespace notes

namespace passes {

std::vector<ArtifactRun> artifact_runs(CapturedPage const& page)
{
    std::vector<ArtifactRun> runs;
    for (std::uint32_t const index : page.artifacts) {
        if (index >= page.marked.size()) {
            continue;
        }
        auto const& sequence = page.marked[index];
        bool nested = false;
        std::optional<std::uint32_t> at = sequence.parent;
        for (std::size_t steps = 0; at && *at < page.marked.size() && steps <= page.marked.size(); ++steps) {
            if (page.marked[*at].is_artifact()) {
                nested = true;
                break;
            }
            at = page.marked[*at].parent;
        }
        if (nested) {
            continue;
        }
        std::string text = text::collapse_whitespace(props::mc_painted_text(page, index));
        if (text.empty()) {
            continue;
        }
        std::uint32_t const number
            = index < page.artifact_of.size() ? page.artifact_of[index].value_or(0) : std::uint32_t {0};
        runs.push_back({std::move(text), number, sequence.begin});
    }
    return runs;
}

std::string join_run_text(std::span<std::string const> pieces)
{
    std::string joined;
    for (auto const& piece : pieces) {
        joined += piece;
    }
    return text::collapse_whitespace(joined);
}

} // namespace passes

namespace walk {

std::optional<LinkTarget> resolve_destination(Document const& document, raw::Object const& value)
{
    return resolve_destination(document, page_objects(document), value);
}

} // namespace walk

Speech build_speech(Document const& document, SpeechPreset preset)
{
    Speech speech;
    speech.preset = preset;
    speech.approximation = preset != SpeechPreset::Structure;
    if (preset == SpeechPreset::ChromiumDefault) {
        speech.items = read_in_paint_order(document);
    } else {
        TagTree const& tags = document.tags;
        walk::WalkState state {document, preset, {}, {}, {}, {}, walk::page_objects(document)};
        state.cells = cell_map(tags, preset == SpeechPreset::FirefoxPdfJs ? HeaderRules::Pdf17 : table_rules(tags));
        if (tags.root) {
            for (auto const& kid : tags.root->kids) {
                if (auto const* child = std::get_if<StructKidElement>(&kid)) {
                    walk::speak_element(state, child->index, std::nullopt);
                }
            }
        }
        link_notes(document, state);
        speech.items = insert_artifacts(document, state);
        announce_languages(tags, speech.items);
    }
    for (std::size_t i = 0; i < speech.items.size(); ++i) {
        speech.items[i].index = i + 1;
    }
    return speech;
}

} // namespace quorven::core
