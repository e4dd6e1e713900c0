// Page capture: gathers a page's content, walks it, and turns the walk's
// state into the finished record with its lookup tables.

#include <quorven/core/capture.h>

#include "capture/engine_capture.h"
#include "capture/ops.h"
#include "capture/state.h"

#include <quorven/core/engine.h>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace quorven::core {

namespace capture {

// The product applies `l` first and `r` second, on row vectors, with the translation in the last
// two of the six numbers. A shift by (10, 0) as `l` and a doubling that adds (5, 5) as `r` take
// the origin to x = 10 * 2 + 5 = 25 and y = 5. Swapping the arguments gives another matrix: the
// origin would then land at (15, 5).
Matrix multiply(Matrix const& l, Matrix const& r)
{
    return Matrix {l[0] * r[0] + l[1] * r[2], l[0] * r[1] + l[1] * r[3], l[2] * r[0] + l[3] * r[2],
        l[2] * r[1] + l[3] * r[3], l[4] * r[0] + l[5] * r[2] + r[4], l[4] * r[1] + l[5] * r[3] + r[5]};
}

GraphicsState default_graphics_state()
{
    return GraphicsState {};
}

// Packs the texts into one block of 32-bit words: the count, then the end offset of each text,
// then the characters, filled up to a whole word. For "ab" and "cde" that is 1 + 2 + 2 = 5 words,
// starting 2, 2, 5. The range is read twice, so it must allow several passes, and it must not view
// this list's own block, which is freed first. An empty range leaves no block at all.
template<class Range>
void OperandList::assign(Range const& texts)
{
    m_block.reset();
    std::size_t const count = std::ranges::size(texts);
    if (count == 0) {
        return;
    }
    // Offsets are 32 bits: the texts of one operator come from one content
    // stream, which the decode cap keeps far below 4 GiB, but a text that
    // would pass the bound is cut at it.
    constexpr std::uint64_t max_characters = 0xFFFFFFFFu;
    std::uint64_t characters = 0;
    for (auto const& text : texts) {
        // The sum is clamped after each text, so it ends at the same value as the last end offset
        // written by the second pass, and the block is exactly large enough for what is copied.
        characters = std::min<std::uint64_t>(characters + std::string_view(text).size(), max_characters);
    }
    std::size_t const words = 1 + count + static_cast<std::size_t>((characters + 3) / 4);
    m_block = std::make_unique_for_overwrite<std::uint32_t[]>(words);
    // The block starts uninitialized and the characters may not fill its last word. Zeroing that
    // word before the copy gives the padding bytes a value, which matters because copying a list
    // copies whole words. If every text is empty, this word is the last end offset, and the loop
    // below writes it again.
    m_block[words - 1] = 0;
    m_block[0] = static_cast<std::uint32_t>(count);
    char* out = reinterpret_cast<char*>(m_block.get() + 1 + count);
    std::uint64_t end = 0;
    std::size_t i = 0;
    for (auto const& text : texts) {
        std::string_view const view(text);
        // A text gets only the room that is left under the bound. Once it is used up, later texts
        // take no characters and repeat the same end offset, so the count still matches the number
        // of texts given.
        std::size_t const taken = static_cast<std::size_t>(std::min<std::uint64_t>(view.size(), max_characters - end));
        std::copy_n(view.data(), taken, out + end);
        end += taken;
        m_block[1 + i] = static_cast<std::uint32_t>(end);
        ++i;
    }
}

OperandList::OperandList(std::vector<std::string> const& texts)
{
    assign(texts);
}

OperandList::OperandList(std::initializer_list<std::string_view> texts)
{
    assign(texts);
}

// The block's length is not stored but worked out from its contents: the last end offset, at index
// `count`, is the number of characters, rounded up to words as `assign` did. With 2 texts ending
// at 5 that is 1 + 2 + 2 = 5. This must stay in step with the layout in `assign`, since the copy
// constructor relies on it for how much to copy.
std::size_t OperandList::words() const
{
    std::size_t const count = size();
    return count == 0 ? 0 : 1 + count + (std::size_t {m_block[count]} + 3) / 4;
}

// The space goes in only when something has been written before, so empty operands at the front
// leave no trace, while one in the middle shows as two spaces in a row.
std::string OperandList::joined() const
{
    std::string text;
    for (std::string_view const operand : *this) {
        if (!text.empty()) {
            text += ' ';
        }
        text += operand;
    }
    return text;
}

// Counts the heap block alone, not the list object that points to it; an empty list counts as 0
// bytes.
std::size_t OperandList::footprint() const
{
    return words() * sizeof(std::uint32_t);
}

OperandList::OperandList(OperandList const& other)
{
    if (std::size_t const words = other.words(); words > 0) {
        m_block = std::make_unique_for_overwrite<std::uint32_t[]>(words);
        std::copy_n(other.m_block.get(), words, m_block.get());
    }
}

OperandList& OperandList::operator=(OperandList const& other)
{
    if (this != &other) {
        // The copy is complete before the old block is replaced, so an allocation that throws
        // leaves this list as it was.
        OperandList copy(other);
        m_block = std::move(copy.m_block);
    }
    return *this;
}

bool operator==(OperandList const& a, OperandList const& b)
{
    return std::ranges::equal(a, b);
}

bool operator==(OperandList const& a, std::vector<std::string> const& b)
{
    return std::ranges::equal(a, b, [](std::string_view x, std::string const& y) { return x == y; });
}

// Two contents without `drawn_from` can be equal, but one with it and one without cannot. When
// both have it, what it leads to is compared, not where it is kept.
bool operator==(FormContent const& a, FormContent const& b)
{
    if (a.name != b.name || a.object != b.object) {
        return false;
    }
    if (!a.drawn_from || !b.drawn_from) {
        return !a.drawn_from && !b.drawn_from;
    }
    return *a.drawn_from == *b.drawn_from;
}

namespace {

// The context is copied, changed and put back as a new shared one, so anything else that still
// holds the old context does not see the change. Each call makes a new context, so setting the
// state, the matrix and the marked list one after another makes three.
template<class Change>
void change_context(PaintItem& item, Change change)
{
    ItemContext context = item.context();
    change(context);
    item.set_context(SharedRef<ItemContext>(std::move(context)));
}

} // namespace

void PaintItem::set_state(GraphicsSnapshot state)
{
    change_context(*this, [&](ItemContext& context) { context.state = std::move(state); });
}

void PaintItem::set_text_matrix(TextMatrix matrix)
{
    change_context(*this, [&](ItemContext& context) { context.text_matrix = std::move(matrix); });
}

void PaintItem::set_marked(SharedList<std::uint32_t> marked)
{
    change_context(*this, [&](ItemContext& context) { context.marked = std::move(marked); });
}

// Counts the bytes first and compares afterwards, so reaching the limit exactly is still allowed.
// With a limit of 100 and 60 recorded, another 40 returns true and 1 more returns false, degrades
// the page and sets `stopped`. The bytes that went over stay in the count, which ends up in the
// page's `recorded_bytes`.
bool CaptureState::record_bytes(std::uint64_t bytes, std::uint32_t exec)
{
    recorded_bytes += bytes;
    if (recorded_bytes <= limits.max_page_bytes) {
        return true;
    }
    degrade(MemoryBudgetSpent {exec, limits.max_page_bytes});
    stopped = true;
    return false;
}

// Gives equal texts the one stored value. No text and an empty text are kept apart: the first
// returns an empty `OptionalText` and stores nothing, the second gets an entry in the map like any
// other text.
OptionalText CaptureState::shared_text(std::optional<std::string_view> text)
{
    if (!text) {
        return {};
    }
    std::string key(*text);
    auto found = shared_texts.find(key);
    if (found == shared_texts.end()) {
        found = shared_texts.emplace(key, OptionalText(*text)).first;
    }
    return found->second;
}

// The lookup uses the caller's view directly, so a keyword met before needs no new text. The
// caller's view itself is not used as the key.
Text CaptureState::shared_keyword(std::string_view keyword)
{
    auto found = shared_keywords.find(keyword);
    if (found == shared_keywords.end()) {
        Text text(keyword);
        // The key views the shared text itself, which lives as long as the
        // map holds it.
        found = shared_keywords.emplace(std::string_view(text.str()), text).first;
    }
    return found->second;
}

namespace {

// Rounds for display only: 12.34567 gives "12.346", and two positions less than a thousandth apart
// may print alike.
std::string three_decimals(double value)
{
    return fmt::format("{:.3f}", value);
}

} // namespace

// Each kind of reason is picked at compile time. The last branch takes whatever kind is left and
// reads its `streams`, so a new kind needs a branch of its own before it.
std::string degraded_text(DegradedReason const& reason)
{
    return std::visit(
        [](auto const& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, NoOperatorBoundaries>) {
                return "could not locate operator boundaries in a content stream";
            } else if constexpr (std::is_same_v<T, TokenizeStopped>) {
                return fmt::format("the content stream could not be tokenized from byte {}; operators after it are "
                                   "neither executed nor captured",
                    r.offset);
            } else if constexpr (std::is_same_v<T, EngineFailedAfter>) {
                return fmt::format("the engine panicked after operator {} of a content stream", r.op);
            } else if constexpr (std::is_same_v<T, ContentOutsideOperators>) {
                return "the engine reported content outside any operator";
            } else if constexpr (std::is_same_v<T, StoppedAt>) {
                return fmt::format("the engine stopped at operator {} of {} (before `{}`); the rest was not painted",
                    r.op, r.total, r.keyword);
            } else if constexpr (std::is_same_v<T, GlyphCountMismatch>) {
                return fmt::format("operator {}: the engine drew {} glyphs but the string holds {} character codes",
                    r.op, r.glyphs, r.codes);
            } else if constexpr (std::is_same_v<T, GlyphPositionMismatch>) {
                return fmt::format("operator {}: the engine placed the first glyph at ({}, {}) but the tracked text "
                                   "position is ({}, {})",
                    r.op, three_decimals(r.engine_x), three_decimals(r.engine_y), three_decimals(r.tracked_x),
                    three_decimals(r.tracked_y));
            } else if constexpr (std::is_same_v<T, InheritedFont>) {
                return fmt::format("operator {}: form {} shows text in the inherited font {}, which its resources do "
                                   "not define; its glyph geometry is unreliable",
                    r.op, r.form, r.font);
            } else if constexpr (std::is_same_v<T, WalkBudgetSpent>) {
                return fmt::format("the capture stopped at operator {} to stay within its budget of operators and "
                                   "form visits for one page; the rest of the page was not captured",
                    r.op);
            } else if constexpr (std::is_same_v<T, MemoryBudgetSpent>) {
                return fmt::format("the capture stopped at operator {} to stay within its memory budget of {} bytes "
                                   "for one page; the rest of the page was not captured",
                    r.op, r.budget);
            } else if constexpr (std::is_same_v<T, WalkCancelled>) {
                return fmt::format(
                    "the load was cancelled at operator {}; the rest of the page was not captured", r.op);
            } else {
                return fmt::format(
                    "none of the page's {} content streams could be read; the page's content was not captured",
                    r.streams);
            }
        },
        reason);
}

namespace {

// Adds one stream's decoded bytes to the page's content. `entry` is passed unresolved because the
// records of cut and damaged streams keep its reference. A stream that is cut or damaged still
// counts as read, with the bytes it gave.
void append_stream(CaptureState& state, GatheredContent& content, ObjHandle entry, std::size_t position, bool array)
{
    CaptureEngine& engine = *state.engine;
    ObjHandle const stream = engine.resolve(entry);
    // Counted before the read is tried, so that a stream that fails leaves `named` above `read`.
    // The caller tells unreadable content from a page without any by these two counts.
    ++content.named;
    auto data = engine.stream_data(stream, state.limits.max_content_bytes);
    if (!data) {
        state.note(
            fmt::format("content stream {} of the page could not be read; it was skipped", position), std::nullopt);
        return;
    }
    if (data->cut) {
        state.note(
            fmt::format("content stream {} of the page was cut at {} bytes", position, state.limits.max_content_bytes),
            std::nullopt);
        state.capped.push_back(CappedContent {engine.reference(entry), std::nullopt});
    }
    if (data->stopped) {
        state.note(fmt::format("content stream {} of the page is damaged after {} decoded bytes; the rest was not read",
                       position, data->bytes.size()),
            std::nullopt);
        state.stopped_content.push_back(StoppedContent {engine.reference(entry), position, data->bytes.size()});
    }
    ++content.read;
    // The start is taken before the bytes are added, so it is the offset of the stream's first
    // byte. After a first stream of 3 bytes and its space, the second starts at 4.
    content.starts.push_back(content.bytes.size());
    content.bytes.insert(content.bytes.end(), data->bytes.begin(), data->bytes.end());
    if (array) {
        // Keeps the last token of one stream from running into the first of the next: "1" followed
        // by "0 g" must not read as "10 g".
        content.bytes.push_back(' ');
    }
}

} // namespace

// Joins the page's content, given as one stream or an array of them, and records where each part
// starts. Entries that cannot be used are noted and skipped, and the rest are still joined. A page
// with no /Contents, or an empty array, ends with `named` at 0 and so is not taken for unreadable.
GatheredContent gather_content(CaptureState& state, ObjHandle page)
{
    CaptureEngine& engine = *state.engine;
    GatheredContent content;
    ObjHandle const contents = engine.get(page, "Contents");
    ObjHandle const resolved = engine.resolve(contents);
    if (resolved != no_object && engine.is_stream(resolved)) {
        append_stream(state, content, contents, 0, false);
    } else if (resolved != no_object && engine.value(resolved).as_array()) {
        std::size_t const length = engine.array_length(resolved);
        for (std::size_t i = 0; i < length; ++i) {
            ObjHandle const entry = engine.element(resolved, i);
            ObjHandle const element = engine.resolve(entry);
            if (element == no_object || !engine.is_stream(element)) {
                ++content.named;
                state.note(fmt::format("content stream {} of the page is missing or not a stream; it was skipped", i),
                    std::nullopt);
                continue;
            }
            // Passes the entry as it stands in the array, not the resolved element, so that its
            // reference is still there to report.
            append_stream(state, content, entry, i, true);
        }
    } else if (contents != no_object && !engine.value(resolved).is_null()) {
        ++content.named;
    } else if (contents != no_object) {
        ++content.named;
        state.note("the page's /Contents could not be resolved", std::nullopt);
    }
    // The walk is given at least one start, even when there are no bytes.
    if (content.starts.empty()) {
        content.starts.push_back(0);
    }
    return content;
}

namespace {

constexpr std::string_view repeat_marker = "... repeated ";

// The engine folds a warning that repeats into one line "... repeated N
// times..."; it is unfolded (up to a bound) so that each run gets its own.
void append_engine_notes(CaptureState& state, std::vector<EngineNote> const& notes)
{
    constexpr std::uint64_t max_copies = 1000;
    std::optional<std::string> last;
    for (auto const& note : notes) {
        std::string_view const message = note.message;
        // A repeat line with no warning before it in this batch has nothing to repeat and is noted
        // as a warning of its own.
        if (message.starts_with(repeat_marker) && last) {
            std::uint64_t count = 0;
            for (char const c : message.substr(repeat_marker.size())) {
                if (c < '0' || c > '9') {
                    break;
                }
                // The cap keeps a long run of digits from overflowing: the value stays at or below
                // a billion before each multiplication by ten.
                count = std::min<std::uint64_t>(count * 10 + static_cast<std::uint64_t>(c - '0'), 1'000'000'000);
            }
            // The count includes the warning already noted, so 3 gives 2 more copies. A count of
            // 1500 gives 1499 extra: 1000 copies and one note saying "repeated 499 more times". A
            // line without digits adds nothing.
            std::uint64_t const extra = count > 0 ? count - 1 : 0;
            std::uint64_t const copies = std::min(extra, max_copies);
            for (std::uint64_t i = 0; i < copies; ++i) {
                state.note(*last, std::nullopt);
            }
            if (extra > copies) {
                state.note(fmt::format("{} (repeated {} more times)", *last, extra - copies), std::nullopt);
            }
            continue;
        }
        last = fmt::format("engine warning: {}", message);
        state.note(*last, std::nullopt);
    }
}

// Fills the lookup tables from the finished lists, so ops, items, marked sequences and forms must
// already be in `page`. The tables hold positions in those lists, and reordering a list afterwards
// would make them wrong. `index` of a sequence is used as its position in `marked`.
void build_tables(CapturedPage& page)
{
    page.artifact_of.assign(page.marked.size(), std::nullopt);
    for (auto const& sequence : page.marked) {
        if (sequence.is_artifact()) {
            page.artifact_of[sequence.index] = raw::saturate_u32(page.artifacts.size());
            page.artifacts.push_back(sequence.index);
        }
        if (sequence.properties.mcid) {
            // Several sequences may carry the same id, so each id keeps a list, in the order of
            // `marked`.
            page.by_mcid[*sequence.properties.mcid].push_back(sequence.index);
        }
        page.opened_by[sequence.begin] = sequence.index;
        // A sequence that was not closed has no end and gets no entry in `closed_by`; it can still
        // leave the stack below.
        if (sequence.end) {
            page.closed_by[*sequence.end] = sequence.index;
        }
    }
    for (std::size_t i = 0; i < page.forms.size(); ++i) {
        page.form_of_do[page.forms[i].do_index] = raw::saturate_u32(i);
    }
    page.op_marked.assign(page.ops.size(), std::nullopt);
    // The sequences open at the current operator, the innermost last. Say operator 3 opens A, 5
    // opens B and 7 closes A, with no others around them and all in one form: 3 gets none, 4 and 5
    // get A, 6 gets B, 7 gets A, and 8 gets none.
    std::vector<std::uint32_t> stack;
    FormAncestryCache cache;
    for (std::size_t i = 0; i < page.ops.size(); ++i) {
        auto const& op = page.ops[i];
        std::vector<std::uint32_t> const& cached_chain = form_ancestry(cache, page.forms, op.form);
        // Drops sequences left open by a form the walk has since left: one opened in form 2 goes
        // at the first operator whose chain of forms lacks 2. Sequences opened outside any form
        // are not dropped for this reason.
        for (std::size_t level = 0; level < stack.size(); ++level) {
            std::uint32_t const sequence = stack[level];
            if (sequence >= page.marked.size() || page.marked[sequence].begin >= page.ops.size()) {
                continue;
            }
            auto const opener_form = page.ops[page.marked[sequence].begin].form;
            if (opener_form
                && std::find(cached_chain.begin(), cached_chain.end(), *opener_form) == cached_chain.end()) {
                // Whatever was opened inside the dropped sequence goes with it, so nothing is left
                // above this level to check.
                stack.resize(level);
                break;
            }
        }
        auto const exec = static_cast<std::uint32_t>(i);
        if (auto opened = page.opened_by.find(exec); opened != page.opened_by.end()) {
            // Recorded before the push, so the opening operator belongs to the sequence around it,
            // not to the one it opens.
            page.op_marked[i] = stack.empty() ? std::nullopt : std::optional<std::uint32_t>(stack.back());
            stack.push_back(opened->second);
        } else if (auto closed = page.closed_by.find(exec); closed != page.closed_by.end()) {
            if (stack.empty()) {
                continue;
            }
            auto const at = std::find(stack.begin(), stack.end(), closed->second);
            // The closing operator belongs to the sequence it closes. Erasing up to the end also
            // removes inner sequences that were left open.
            if (at != stack.end()) {
                page.op_marked[i] = closed->second;
                stack.erase(at, stack.end());
            } else {
                // The sequence was already dropped from the stack, so the operator counts as
                // content of the innermost one still open and closes nothing.
                page.op_marked[i] = stack.back();
            }
        } else if (!stack.empty()) {
            page.op_marked[i] = stack.back();
        }
    }
    page.glyphs_of.assign(page.marked.size(), {});
    for (auto const& item : page.items) {
        if (item.kind != PaintKind::Glyph) {
            continue;
        }
        // A glyph is listed under every sequence its item names, so one inside nested sequences
        // can appear in several lists. Indices outside `marked` are passed over.
        for (std::uint32_t const sequence : item.marked()) {
            if (sequence < page.glyphs_of.size()) {
                page.glyphs_of[sequence].push_back(item.index);
            }
        }
    }
}

} // namespace

} // namespace capture

namespace capture {

// Captures one page in order: content, walk, engine notes, then tables. Nothing is returned only
// when the capture cannot start: cancelled beforehand, no engine, or no such page. Trouble after
// that still gives a page, with notes or a degraded reason saying what is absent, so callers must
// look at those and not only at whether a page came back.
std::optional<CapturedPage> capture_page_within(
    CaptureContext const& context, std::uint64_t page, WalkLimits const& limits)
{
    // The bound on `page` is checked before the cast below, which would otherwise turn a number
    // too large for 32 bits into that of another page.
    if ((context.cancel && context.cancel->load()) || !context.engine || page > 0xFFFFFFFFu
        || page >= context.engine->page_count()) {
        return std::nullopt;
    }
    auto const index = static_cast<std::uint32_t>(page);
    CaptureEngine engine(*context.engine);
    // Whatever the engine said before this page belongs to someone else.
    (void)engine.take_notes();
    CaptureState state;
    state.engine = &engine;
    state.page = index;
    state.cancel = context.cancel;
    state.limits = limits;
    // Items keep their operator's index in 24 bits.
    state.limits.max_ops = std::min<std::uint64_t>(limits.max_ops, max_item_op);
    CapturedPage result;
    result.page = index;
    if (auto setup = engine.page(index)) {
        state.page_box = setup->box;
        GatheredContent const content = gather_content(state, setup->page);
        // Degraded only if the page names content and none of it could be read: 2 named and 0 read
        // degrades it, 2 named and 1 read leaves only the notes. The walk still runs, on no bytes.
        if (content.named > 0 && content.read == 0) {
            state.degrade(ContentUnreadable {content.named});
        }
        WalkContent walk;
        walk.bytes = content.bytes;
        walk.stream_starts = content.starts;
        rewrite_and_walk_ops(state, walk, setup->resources, identity_matrix, 0);
    } else {
        state.note("the engine could not read the page", std::nullopt);
    }
    // Taken after the walk, so the engine's warnings follow the capture's own notes, and taken
    // also when the page could not be read.
    append_engine_notes(state, engine.take_notes());
    result.ops = std::move(state.ops);
    result.items = std::move(state.items);
    result.marked = std::move(state.marked);
    result.forms = std::move(state.forms);
    result.notes = std::move(state.notes);
    result.capped = std::move(state.capped);
    result.stopped = std::move(state.stopped_content);
    result.images = std::move(state.images);
    result.bmc_with_properties = std::move(state.bmc_with_properties);
    if (state.degraded) {
        result.degraded = degraded_text(*state.degraded);
    }
    // Reads the lists from `result`, so it must come after the moves above.
    build_tables(result);
    result.recorded_bytes = state.recorded_bytes;
    // The lists grew as the walk went on; the spare room is given back because a cache may hold
    // the page for long.
    result.ops.shrink_to_fit();
    result.items.shrink_to_fit();
    return result;
}

} // namespace capture

// The entry point with the default limits; use `capture_page_within` to set others.
std::optional<CapturedPage> capture_page(CaptureContext const& context, std::uint64_t page)
{
    return capture::capture_page_within(context, page, capture::WalkLimits {});
}

} // namespace quorven::core
