/*
 * Gathers what is drawn over one page (highlights, captions, finding markers, tag boxes, the table
 * grid, footnote links, the measurement) into a PageOverlay, which is plain data; nothing here
 * paints. A caller goes through cached_page_overlay, which snapshots the relevant state with
 * overlay_inputs and returns the kept overlay while snapshot and document are unchanged. Otherwise
 * build_page_overlay runs the add_ helpers one after another on a single overlay.
 * add_selection_items has to come first, since the caption and the reveal flag read the selection
 * box it sets. A build also writes to the state: it records in the document view that the linked
 * hover was shown, and the cache keeps track of that.
 */
#include "center/canvas/overlay.h"

#include "findings.h"
#include "platform/repaint.h"
#include "state/path.h"
#include "state/speech.h"
#include "state/tables.h"

#include <quorven/core/format.h>
#include <quorven/core/glyph.h>
#include <quorven/core/props.h>
#include <quorven/core/rules.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace quorven::app::center::canvas {

namespace {

using core::Rect;
using core::SelectionTarget;

// The standard types that count as note-like in add_footnotes. A selected tag of another type does
// not start a speech build by itself.
constexpr std::array<std::string_view, 4> note_types {"Note", "FENote", "Reference", "Lbl"};

Rect united(Rect a, core::capture::Box const& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect rect_of(core::capture::Box const& box)
{
    return {box.x0, box.y0, box.x1, box.y1};
}

// The captured page if it is ready, else an empty reference. Callers test the result and leave out
// what depends on it, so an overlay can be built before the page is captured.
core::CapturedPageRef captured(state::AppState const& state, std::uint32_t page)
{
    return state.document ? state.document->document.captured.ready(page) : core::CapturedPageRef {};
}

// Finds an operator by its execution index, not by its position in the list. The lower bound may
// land on the next higher index, so equality is checked: with indices 2, 5 and 9, asking for 6
// lands on 9 and gives null. The pointer points into page.ops, so the page has to outlive it.
core::capture::CapturedOp const* op_with(core::CapturedPage const& page, std::uint32_t exec_index)
{
    // Execution indices rise through the list.
    auto const found = std::ranges::lower_bound(page.ops, exec_index, {}, &core::capture::CapturedOp::exec_index);
    return found != page.ops.end() && found->exec_index == exec_index ? &*found : nullptr;
}

// The union of what the operator paints; none when it paints nothing.
std::optional<Rect> painted_box(core::CapturedPage const& page, core::capture::CapturedOp const& op)
{
    std::optional<Rect> box;
    // The second bound stops the walk at the end of the item list even if the operator's range
    // reaches past it.
    for (std::uint32_t i = op.first_item; i < op.first_item + op.item_count && i < page.items.size(); ++i) {
        core::capture::PaintItem const& item = page.items[i];
        if (item.paints()) {
            box = box ? united(*box, item.box) : rect_of(item.box);
        }
    }
    return box;
}

// The rectangle of a target on this page, none elsewhere and for pages.
std::optional<Rect> bounds_here(core::Document const& document, SelectionTarget const& target, std::uint32_t page)
{
    if (target.is<SelectionTarget::Page>()) {
        return std::nullopt;
    }
    // No bounds and bounds on another page give the same answer, so with a selection on page 3 the
    // overlay of page 4 simply gets no selection box.
    std::optional<core::view::NodeBounds> const bounds = state::ready_node_bounds(document, target);
    if (!bounds || bounds->page != page) {
        return std::nullopt;
    }
    return bounds->rect;
}

// Hex with at least four digits, joined by spaces: the letter A followed by U+1F600 gives "U+0041
// U+1F600". An empty list gives an empty string, which glyph_caption has to allow for.
std::string code_points(std::vector<char32_t> const& chars)
{
    std::vector<std::string> parts;
    parts.reserve(chars.size());
    for (char32_t const c : chars) {
        parts.push_back(fmt::format("U+{:04X}", static_cast<std::uint32_t>(c)));
    }
    return fmt::format("{}", fmt::join(parts, " "));
}

std::string trimmed_end(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// The first `count` Unicode scalar values of `text` (UTF-8).
std::string first_scalars(std::string const& text, std::size_t count, std::size_t& total)
{
    total = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have 10 as their top bits, so only the bytes that start a
        // scalar are counted. The cut therefore falls between characters and never inside one. A
        // text of exactly `count` scalars never sets the cut and comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            if (total == count) {
                cut = i;
            }
            // Counting goes on past the cut, so `total` is the length of the full text and the
            // caller can tell whether anything was dropped.
            ++total;
        }
    }
    return text.substr(0, cut);
}

// The parts are the character with its code points, the font with its size, and the advance. The
// font part is left out when the facts name no font, and a glyph with no Unicode text is shown as
// '?'.
std::string glyph_caption(core::glyph::GlyphFacts const& facts)
{
    std::string const shown = facts.unicode && !facts.unicode->empty() ? *facts.unicode : "?";
    std::vector<std::string> parts;
    // Without code points the format leaves a space after the closing quote; trimming turns "'?' "
    // into "'?'" before the parts are joined.
    parts.push_back(trimmed_end(fmt::format("'{}' {}", shown, code_points(facts.chars))));
    if (facts.font) {
        parts.push_back(fmt::format(
            "/{} {} pt", facts.font->resource_name.value_or(std::string {}), core::format_number(facts.font_size)));
    }
    parts.push_back(fmt::format("w {}", core::format_number(facts.advance)));
    return fmt::format("{}", fmt::join(parts, " \u00B7 "));
}

std::string stepper_caption(core::capture::CapturedOp const& op)
{
    std::string operands = fmt::format("{}", fmt::join(op.operands, " "));
    std::size_t total = 0;
    std::string const head = first_scalars(operands, 23, total);
    // The cut keeps 23 scalars and adds the ellipsis, which makes 24. Operands of exactly 24
    // scalars would gain nothing from it and stay whole; 25 or more are shortened.
    if (total >= 25) {
        operands = head + "\u2026";
    }
    // An operator without operands would end in a space, which the trim removes.
    std::string const text = trimmed_end(fmt::format("{} {}", std::string_view {op.name}, operands));
    return fmt::format("\u25B6 op #{} \u00B7 {} \u00B7 painting now", op.exec_index, text);
}

void add_selection_items(state::AppState const& state, PageOverlay& overlay)
{
    core::Document const& document = state.document->document;
    std::uint32_t const page = overlay.page;
    if (state.document->selection) {
        overlay.selection_box = bounds_here(document, *state.document->selection, page);
    }
    if (state.document->compare) {
        overlay.compare_box = bounds_here(document, *state.document->compare, page);
    }
    // The pair exists only when both boxes are on this page. A comparison across two pages gives
    // each page its own box and no pair.
    if (overlay.selection_box && overlay.compare_box) {
        overlay.pair = std::make_pair(*overlay.selection_box, *overlay.compare_box);
    }
}

void add_stepper_items(state::AppState const& state, PageOverlay& overlay)
{
    state::DocumentView const& doc_view = state::view_of(state);
    auto const page = captured(state, overlay.page);
    // Only the current page is stepped through. On the other pages, and while the capture is not
    // ready, nothing is marked as unpainted.
    if (!doc_view.stepper.on || overlay.page != doc_view.page || !page) {
        return;
    }
    for (core::capture::CapturedOp const& op : page->ops) {
        // The operator at the position itself counts as painted; the unpainted ones start just
        // after it.
        if (op.exec_index <= doc_view.stepper.position) {
            continue;
        }
        std::optional<Rect> const box = painted_box(*page, op);
        if (!box) {
            continue;
        }
        if (!overlay.not_painted_label) {
            // The label sits on the first later operator that paints something, but its range
            // covers all the later operators. With the position at 4 and a last index of 9 it
            // reads "ops 5–9", even if operator 5 paints nothing. The addition is done in 64 bits
            // so that the largest 32-bit position does not wrap to 0.
            overlay.not_painted_label = std::make_pair(*box,
                fmt::format("not painted yet \u00B7 ops {}\u2013{}", std::uint64_t {doc_view.stepper.position} + 1,
                    page->ops.back().exec_index));
        }
        overlay.not_painted.push_back(*box);
        // Bounds the work on a page with very many operators. The label is not affected, as it is
        // set with the first box and takes its end from the last operator.
        if (overlay.not_painted.size() >= not_painted_cap) {
            break;
        }
    }
}

void add_highlights(state::AppState& state, PageOverlay& overlay, std::optional<SelectionTarget> const& linked_hover)
{
    core::Document const& document = state.document->document;
    std::uint32_t const page = overlay.page;
    if (state.navigator.tab == state::NavigatorTab::Content && state.view.xray) {
        // A null coverage adds no untagged boxes; the other highlights do not depend on it.
        if (app::canvas::PageCoverage const* coverage = state::page_coverage(state.document->views, document, page)) {
            for (app::canvas::UntaggedBox const& box : coverage->untagged_boxes) {
                overlay.highlights.push_back({box.rect, HighlightKind::Untagged});
            }
        }
    }
    if (state.document->selection) {
        std::optional<std::uint32_t> glyph_index;
        std::optional<std::uint32_t> exec;
        // Both kinds of selection come down to an execution index, and a glyph adds its index
        // within that operator. On another page both stay empty, so the lookup below finds
        // nothing.
        if (auto const* op = state.document->selection->get_if<SelectionTarget::Operator>(); op && op->page == page) {
            exec = op->exec_index;
        } else if (auto const* glyph = state.document->selection->get_if<SelectionTarget::Glyph>();
            glyph && glyph->page == page) {
            exec = glyph->exec_index;
            glyph_index = glyph->glyph_index;
        }
        auto const captured_page = captured(state, page);
        core::capture::CapturedOp const* op = exec && captured_page ? op_with(*captured_page, *exec) : nullptr;
        if (op != nullptr) {
            std::uint32_t glyph_count = 0;
            std::optional<Rect> extent;
            for (std::uint32_t i = op->first_item;
                i < op->first_item + op->item_count && i < captured_page->items.size(); ++i) {
                core::capture::PaintItem const& item = captured_page->items[i];
                if (!item.paints()) {
                    continue;
                }
                // glyph_count still holds the number of glyphs counted before this item, so the
                // first one is compared as 0. It has to be raised after this test, or the
                // highlight would land one glyph early. Painted items of other kinds are not
                // counted, and neither they nor the operator's other glyphs are marked as the
                // selected one.
                bool const this_glyph
                    = glyph_index && item.kind == core::capture::PaintKind::Glyph && glyph_count == *glyph_index;
                glyph_count += item.kind == core::capture::PaintKind::Glyph ? 1U : 0U;
                overlay.highlights.push_back(
                    {rect_of(item.box), this_glyph ? HighlightKind::SelectedGlyph : HighlightKind::PaintedBySelected});
                extent = extent ? united(*extent, item.box) : rect_of(item.box);
            }
            // The baseline runs across the extent of the whole operator and not just the selected
            // glyph, at the height of that glyph's origin. The drawn y stays in page units; only
            // the label is multiplied by the user unit, so with a user unit of 2 an origin at 100
            // is labelled as a length of 200.
            if (glyph_index && extent) {
                if (std::optional<core::glyph::GlyphFacts> const facts
                    = core::glyph::glyph_facts(document, *state.document->selection)) {
                    double const y = facts->origin[1];
                    overlay.baseline = Baseline {extent->x0, extent->x1, y,
                        fmt::format("baseline y {}", units::format_length(overlay.unit, y * overlay.user_unit))};
                }
            }
        }
    }
    // A hovered target that is also the selection gets no hover highlight, as it is already
    // marked.
    if (state.document->view.hovered && state.document->view.hovered != state.document->selection) {
        if (std::optional<Rect> const rect = bounds_here(document, *state.document->view.hovered, page)) {
            overlay.highlights.push_back({*rect, HighlightKind::Hovered});
        }
    }
    if (linked_hover) {
        if (std::optional<Rect> const rect = bounds_here(document, *linked_hover, page)) {
            overlay.highlights.push_back({*rect, HighlightKind::LinkedHover});
            // Set only when the highlight really lands on this page. cached_page_overlay reads it
            // right after the build to learn whether this page showed the linked hover.
            state.document->view.linked_hover_shown = linked_hover;
        }
    }
}

// Chooses one text by the kind of selection and places it at the selection box. Without a box on
// this page, or when the facts or properties give no text, there is no caption.
void add_caption(state::AppState& state, PageOverlay& overlay)
{
    if (!state.document->selection || !overlay.selection_box) {
        return;
    }
    core::Document const& document = state.document->document;
    SelectionTarget const& selection = *state.document->selection;
    std::optional<std::string> text;
    bool warning = false;
    if (selection.is<SelectionTarget::Glyph>()) {
        if (std::optional<core::glyph::GlyphFacts> const facts = core::glyph::glyph_facts(document, selection)) {
            text = glyph_caption(*facts);
        }
    } else if (auto const* op = selection.get_if<SelectionTarget::Operator>()) {
        auto const page = captured(state, op->page);
        core::capture::CapturedOp const* captured_op = page ? op_with(*page, op->exec_index) : nullptr;
        bool const paints = captured_op != nullptr && painted_box(*page, *captured_op).has_value();
        // An operator gets a caption only if it paints something and is on the current page.
        if (paints && op->page == state.document->view.page) {
            app::canvas::PageCoverage const* coverage = state::page_coverage(state.document->views, document, op->page);
            // The binary search relies on untagged_ops being in ascending order.
            if (coverage != nullptr && std::ranges::binary_search(coverage->untagged_ops, op->exec_index)) {
                text = fmt::format("\u26A0 untagged \u00B7 op #{} \u00B7 not in an artifact", op->exec_index);
                warning = true;
            }
            state::Stepper const& stepper = state.document->view.stepper;
            // The stepper's caption replaces the untagged one when the selected operator is the
            // one being painted, and it is no warning, so the flag is taken back as well.
            if (stepper.on && stepper.position == op->exec_index) {
                text = stepper_caption(*captured_op);
                warning = false;
            }
        }
    } else if (selection.is<SelectionTarget::PageBox>() || selection.is<SelectionTarget::Finding>()) {
        if (std::optional<core::NodeProps> const props = core::inspector_rows(document, selection)) {
            text = props->title;
        }
    } else if (auto const* element = selection.get_if<SelectionTarget::StructElem>()) {
        if (std::optional<core::NodeProps> const props = core::inspector_rows(document, selection)) {
            // The title followed by the object reference, so an element with object number 12 and
            // generation 0 ends in "12 0 R".
            text = fmt::format("{} \u00B7 {} {} R", props->title, element->ref.num, element->ref.generation);
        }
    } else if (selection.is<SelectionTarget::MarkedContent>() || selection.is<SelectionTarget::Artifact>()) {
        std::vector<SelectionTarget> const path = state::path::tag_path(state, selection);
        std::vector<std::string> const labels = state::path_labels(document, path);
        if (!labels.empty()) {
            text = fmt::format("{}", fmt::join(labels, " \u00B7 "));
        }
    }
    if (text) {
        overlay.caption = Caption {std::move(*text), *overlay.selection_box, warning};
    }
}

// Makes one marker for each target on the page, however many findings share it. `seen` maps a
// target to its marker, and `counts` runs parallel to overlay.markers, which is why both grow
// together with it.
void add_markers(state::AppState const& state, PageOverlay& overlay)
{
    core::Document const& document = state.document->document;
    if (state.navigator.tab != state::NavigatorTab::Validation || !document.validation) {
        return;
    }
    std::optional<std::uint32_t> const selected
        = state.document->selection ? findings::finding_for(state, *state.document->selection) : std::nullopt;
    std::vector<core::LocatedFinding> const& all = document.validation->findings;
    std::vector<std::pair<SelectionTarget, std::size_t>> seen;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t index = 0; index < all.size(); ++index) {
        core::LocatedFinding const& finding = all[index];
        if (!finding.target) {
            continue;
        }
        bool const current = selected == index;
        auto const known = std::ranges::find(seen, *finding.target, &std::pair<SelectionTarget, std::size_t>::first);
        if (known != seen.end()) {
            ++counts[known->second];
            // If the selected finding is a later one on the same target, the shared marker
            // switches to it; otherwise it keeps the first finding's index. The label stays that
            // of the first finding either way.
            if (current) {
                overlay.markers[known->second].finding = index;
                overlay.markers[known->second].current = true;
            }
            continue;
        }
        std::optional<Rect> const rect = bounds_here(document, *finding.target, overlay.page);
        if (!rect) {
            continue;
        }
        std::string_view const rule = finding.rule;
        std::size_t const space = rule.find(' ');
        // Drops the first word of the rule: "A 7.1-3" is shown as "7.1-3". A rule without a space
        // is shown whole.
        std::string_view const clause = space == std::string_view::npos ? rule : rule.substr(space + 1);
        std::optional<core::pdfua::RuleMatch> const match = core::pdfua::lookup_rule(rule);
        std::string const title = match ? std::string(match->title) : finding.description;
        seen.emplace_back(*finding.target, overlay.markers.size());
        counts.push_back(1);
        overlay.markers.push_back({fmt::format("\u00D7 {} \u00B7 {}", clause, title), *rect, index, current});
    }
    for (std::size_t i = 0; i < overlay.markers.size(); ++i) {
        // Done after the loop, when the counts are final. Three findings on one target give the
        // label of the first with " +2" behind it.
        if (counts[i] >= 2) {
            overlay.markers[i].label = fmt::format("{} +{}", overlay.markers[i].label, counts[i] - 1);
        }
    }
}

void add_tag_part(state::AppState& state, PageOverlay& overlay)
{
    state::ViewOptions const& options = state.view.options;
    if (!options.all_tag_boxes && !options.reading_order) {
        return;
    }
    TagPart& part = overlay.tags;
    // The speech preset is recorded only when the reading order comes from speech. In the other
    // modes it stays empty, so a change of preset makes no difference to the flags.
    part.flags = ViewFlags {options.reading_order_from,
        options.reading_order_from == state::ReadingOrderFrom::Speech ? std::optional {state.drawer.speech_preset}
                                                                      : std::nullopt,
        options.all_tag_boxes, options.tag_labels, options.reading_order, options.nesting, options.artifacts};
    part.palette = role_palette();
    if (options.all_tag_boxes) {
        part.tag_boxes = state::page_tag_boxes(state, overlay.page);
        if (options.artifacts) {
            if (auto const page = captured(state, overlay.page)) {
                std::uint32_t number = 0;
                for (core::capture::MarkedSequence const& sequence : page->marked) {
                    if (!sequence.is_artifact()) {
                        continue;
                    }
                    std::optional<core::capture::Box> box = sequence.box;
                    // The box of the sequence itself comes first; the one from the artifact's
                    // properties is used only when that is absent.
                    if (!box && sequence.properties.artifact) {
                        box = sequence.properties.artifact->box;
                    }
                    if (box) {
                        part.artifact_boxes.push_back({rect_of(*box), number});
                    }
                    // Artifacts without a box still use up a number, so the numbers follow the
                    // page's artifacts and not the boxes drawn. If the second of three has no box,
                    // the other two are numbered 0 and 2.
                    ++number;
                }
            }
        }
    }
    if (options.reading_order) {
        part.reading_order = state::page_order(state, overlay.page, options.reading_order_from);
    }
}

using BoxMap = std::unordered_map<SelectionTarget, Rect, state::TargetHash>;

// Indexes the page's tag boxes by target. When an id occurs more than once the first box stays,
// because emplace does not overwrite.
BoxMap box_map(std::vector<core::view::TagBox> const& boxes)
{
    BoxMap map;
    map.reserve(boxes.size());
    for (core::view::TagBox const& box : boxes) {
        map.emplace(box.id, box.rect);
    }
    return map;
}

std::optional<Rect> find_box(BoxMap const& map, SelectionTarget const& target)
{
    auto const found = map.find(target);
    return found == map.end() ? std::nullopt : std::optional {found->second};
}

// Turns the tag boxes of a table's cells into a grid. Cells with a box on this page are collected
// first, then the extents of columns and rows are taken from them, and last each cell is widened
// to the gaps around its column and row.
void add_table_part(state::AppState& state, PageOverlay& overlay, BoxMap const& boxes)
{
    if (!state.document->selection) {
        return;
    }
    std::optional<state::tables::CellTable> const context
        = state::tables::cell_table(state, *state.document->selection);
    if (!context || !context->table) {
        return;
    }
    TablePart& part = overlay.table;
    part.on = true;
    core::TableModel const& model = context->table->model;
    struct Placed {
        std::size_t cell;
        Rect box;
    };
    std::vector<Placed> placed;
    // Maps an index in model.cells to an index in `placed`. part.cells is filled in that same
    // order without skipping, so the values also serve as indices into part.cells; an empty value
    // means the cell has no box on this page.
    std::vector<std::optional<std::size_t>> position(model.cells.size());
    for (std::size_t i = 0; i < model.cells.size(); ++i) {
        if (std::optional<Rect> const box = find_box(boxes, model.cells[i].node)) {
            position[i] = placed.size();
            placed.push_back({i, *box});
        }
    }
    std::unordered_map<std::uint32_t, state::Extent> columns;
    std::unordered_map<std::uint32_t, state::Extent> rows;
    for (Placed const& entry : placed) {
        core::TableCell const& cell = model.cells[entry.cell];
        // Only cells that span one column say how wide it is; a spanning cell would stretch the
        // column over its neighbours. Rows are treated alike.
        if (cell.col_span == 1) {
            auto [it, fresh] = columns.try_emplace(cell.col, state::Extent {entry.box.x0, entry.box.x1});
            if (!fresh) {
                it->second.top = std::min(it->second.top, entry.box.x0);
                it->second.bottom = std::max(it->second.bottom, entry.box.x1);
            }
        }
        if (cell.row_span == 1) {
            // Extents run from top to bottom with rising values, whereas y on the page rises
            // upward, so y is negated. A box from y 100 to 120 is stored as top -120 and bottom
            // -100. Columns use the same type for x, with the left edge as top.
            auto [it, fresh] = rows.try_emplace(cell.row, state::Extent {-entry.box.y1, -entry.box.y0});
            if (!fresh) {
                it->second.top = std::min(it->second.top, -entry.box.y1);
                it->second.bottom = std::max(it->second.bottom, -entry.box.y0);
            }
        }
    }
    for (Placed const& entry : placed) {
        core::TableCell const& cell = model.cells[entry.cell];
        std::optional<double> const left = state::gap_between(columns, cell.col, true);
        std::optional<double> const right = state::gap_between(columns, cell.col + cell.col_span - 1, false);
        std::optional<double> const top = state::gap_between(rows, cell.row, true);
        std::optional<double> const bottom = state::gap_between(rows, cell.row + cell.row_span - 1, false);
        Rect rect = entry.box;
        // The grid rectangle is used only if all four gaps are known and enclose an area;
        // otherwise the cell keeps its own box. The signs are turned back here: a top of -125 and
        // a bottom of -95 become y 95 to 125.
        if (left && right && top && bottom && *left < *right && *top < *bottom) {
            rect = Rect {*left, -*bottom, *right, -*top};
        }
        TableCellEntry shown;
        shown.text = entry.cell < context->table->previews.size()
            ? context->table->previews[entry.cell].value_or(std::string {})
            : std::string {};
        bool const has_missing = !cell.missing_header_ids.empty();
        std::optional<std::vector<std::string>> const missing
            = has_missing ? std::optional {cell.missing_header_ids} : std::nullopt;
        // Header cells, and cells that have headers, get a note only when some header ids are
        // missing. Any other cell always gets one, built from an empty optional when no ids are
        // missing.
        if (cell.header || !cell.headers.empty()) {
            if (has_missing) {
                shown.note = state::tables::headers_text(missing);
            }
        } else {
            shown.note = state::tables::headers_text(missing);
        }
        shown.target = cell.node;
        shown.rect = rect;
        part.cells.push_back(std::move(shown));
    }
    // The selected cell may lie on another page, where the table still shows but no cell is marked
    // and no header links are made.
    if (context->in_cell && context->cell < position.size() && position[context->cell]) {
        part.selected = position[context->cell];
        for (core::HeaderRef const& header : model.cells[context->cell].headers) {
            auto const found = std::ranges::find(model.cells, header.cell, &core::TableCell::node);
            if (found == model.cells.end()) {
                continue;
            }
            // Links name entries of part.cells, so a header without a box on this page gets none.
            if (std::optional<std::size_t> const at = position[static_cast<std::size_t>(found - model.cells.begin())]) {
                part.header_links.push_back({*at, header.via});
            }
        }
    }
}

// `reference` is optional, and an empty one never equals a target, so a pair without a reference
// matches on its note or its other end alone.
bool concerns(state::NotePair const& pair, SelectionTarget const& target)
{
    return pair.note == target || pair.other == target || pair.reference == target;
}

void add_footnotes(state::AppState& state, PageOverlay& overlay, std::vector<core::view::TagBox> const& page_boxes,
    BoxMap const& boxes)
{
    if (page_boxes.empty()) {
        return;
    }
    core::Document const& document = state.document->document;
    state::SpeechPreset const preset = state.drawer.speech_preset;
    // With the reading order or the Speech drawer open every pair counts, and the speech view is
    // built for it. Otherwise only pairs that concern the selection do, and a view already built
    // for the preset is preferred.
    bool const all
        = state.view.options.reading_order || (state.drawer.open && state.drawer.tab == state::DrawerTab::Speech);
    std::shared_ptr<state::SpeechView const> speech;
    if (all) {
        speech = state::speech::speech_when_ready(
            state.document->views, state.document->share(), preset, [] { platform::request_repaint(); });
    } else if (state.document->selection) {
        auto const cached = state.document->views.speech.find(preset);
        if (cached != state.document->views.speech.end() && cached->second) {
            speech = cached->second;
        } else if (!state.document->selection->is<SelectionTarget::Page>()) {
            // Built only for a note-like selection, never just to find out.
            std::optional<core::view::NodeBounds> const bounds
                = state::ready_node_bounds(document, *state.document->selection);
            if (bounds) {
                std::shared_ptr<std::vector<core::view::TagBox> const> const there
                    = state::page_tag_boxes(state, bounds->page);
                // The selection is looked up among the tag boxes of its own page, which need not
                // be the page of this overlay: the note may be there while this page holds the
                // other end.
                bool const note_like = std::ranges::any_of(*there, [&](core::view::TagBox const& box) {
                    return box.id == *state.document->selection
                        && std::ranges::find(note_types, box.standard) != note_types.end();
                });
                if (note_like) {
                    speech = state::speech::speech_when_ready(
                        state.document->views, state.document->share(), preset, [] { platform::request_repaint(); });
                }
            }
        }
    }
    if (!speech) {
        return;
    }
    for (state::NotePair const& pair : speech->note_pairs) {
        if (!all && !(state.document->selection && concerns(pair, *state.document->selection))) {
            continue;
        }
        FootnoteLink link;
        link.note_end = find_box(boxes, pair.note);
        link.other_end = find_box(boxes, pair.other);
        // If the other end has no box here, the link falls back to the box of the reference.
        if (!link.other_end && pair.reference) {
            link.other_end = find_box(boxes, *pair.reference);
        }
        link.items_apart = pair.items_apart;
        if (link.note_end && link.other_end) {
            link.kind = FootnoteEnds::Both;
        } else if (link.note_end) {
            // With one end here, the link must name the page of the other; if that page is unknown
            // the pair is dropped. A pair with neither end on this page is dropped too.
            if (!pair.reference_page) {
                continue;
            }
            link.kind = FootnoteEnds::NoteOnly;
            link.other_page = *pair.reference_page;
        } else if (link.other_end) {
            if (!pair.note_page) {
                continue;
            }
            link.kind = FootnoteEnds::OtherOnly;
            link.other_page = *pair.note_page;
        } else {
            continue;
        }
        // Following the link leads to the opposite end: from the other end or the reference to the
        // note, and in all other cases to the other end. The selection is tested first because two
        // empty optionals compare equal, so a pair without a reference would otherwise match when
        // nothing is selected.
        bool const away = state.document->selection
            && (*state.document->selection == pair.other || pair.reference == state.document->selection);
        link.target = away ? pair.note : pair.other;
        overlay.footnotes.push_back(std::move(link));
    }
}

} // namespace

std::vector<theme::Color32> const& role_palette()
{
    static std::vector<theme::Color32> const colours {theme::palette::role_heading, theme::palette::role_paragraph,
        theme::palette::role_figure, theme::palette::role_caption, theme::palette::role_table,
        theme::palette::role_list, theme::palette::role_link, theme::palette::role_inline, theme::palette::role_group,
        theme::palette::role_artifact, theme::palette::role_other};
    return colours;
}

PageOverlay build_page_overlay(state::AppState& state, std::uint32_t page, core::PageInfo const& info,
    std::optional<SelectionTarget> const& linked_hover)
{
    PageOverlay overlay;
    overlay.page = page;
    overlay.page_info = info;
    auto const [unit, user_unit] = state::display_unit(state);
    overlay.unit = unit;
    overlay.user_unit = user_unit;
    overlay.measure_tool_on = state.view.measure_tool_on;
    // The document has one measurement, and it belongs to the page it was made on.
    if (!state.document->view.measure.empty() && state.document->view.measure.page == page) {
        overlay.measurement = state.document->view.measure;
    }
    if (state.view.page_boxes) {
        for (core::BoxKind const kind : {core::BoxKind::MediaBox, core::BoxKind::CropBox, core::BoxKind::BleedBox,
                 core::BoxKind::TrimBox, core::BoxKind::ArtBox}) {
            if (!state.view.hidden_page_boxes.contains(kind)) {
                overlay.box_kinds.push_back(kind);
            }
        }
    }
    if (!state.document) {
        return overlay;
    }
    add_selection_items(state, overlay);
    add_stepper_items(state, overlay);
    add_highlights(state, overlay, linked_hover);
    add_caption(state, overlay);
    add_markers(state, overlay);
    overlay.reveal_now = state.view.reveal && overlay.selection_box.has_value();
    add_tag_part(state, overlay);
    // Tag boxes are fetched only if the table or the footnotes can use them. The condition mirrors
    // theirs, so a new reason in add_footnotes to show links has to be added here too.
    bool const wants_boxes = state.document->selection.has_value() || state.view.options.reading_order
        || (state.drawer.open && state.drawer.tab == state::DrawerTab::Speech);
    if (wants_boxes) {
        std::shared_ptr<std::vector<core::view::TagBox> const> const page_boxes = state::page_tag_boxes(state, page);
        BoxMap const boxes = box_map(*page_boxes);
        add_table_part(state, overlay, boxes);
        add_footnotes(state, overlay, *page_boxes, boxes);
    }
    return overlay;
}

// The snapshot that decides whether a kept overlay still holds. It is compared as a whole, so a
// value the build starts to read needs a field here, or a change to it would leave the old overlay
// on screen.
OverlayInputs overlay_inputs(
    state::AppState const& state, std::uint32_t page, std::optional<SelectionTarget> const& linked_hover)
{
    state::ViewState const& view = state.view;
    state::DocumentView const& doc_view = state::view_of(state);
    OverlayInputs inputs;
    inputs.page = page;
    inputs.current_page = doc_view.page;
    inputs.selection = state.document->selection;
    inputs.compare = state.document->compare;
    inputs.hovered = doc_view.hovered;
    inputs.linked_hover = linked_hover;
    if (!doc_view.measure.empty() && doc_view.measure.page == page) {
        inputs.measurement = doc_view.measure;
    }
    inputs.measure_tool_on = view.measure_tool_on;
    inputs.page_boxes = view.page_boxes;
    // The hidden boxes matter only while page boxes are shown. Leaving them out otherwise avoids a
    // rebuild for a change that cannot be seen.
    if (view.page_boxes) {
        inputs.hidden_page_boxes = view.hidden_page_boxes;
    }
    inputs.stepper_on = doc_view.stepper.on;
    inputs.stepper_position = doc_view.stepper.position;
    inputs.xray = view.xray;
    inputs.reveal = view.reveal;
    inputs.tab = state.navigator.tab;
    inputs.options = view.options;
    inputs.drawer_open = state.drawer.open;
    inputs.drawer_tab = state.drawer.tab;
    inputs.speech_preset = state.drawer.speech_preset;
    if (auto const speech = state.document->views.speech.find(state.drawer.speech_preset);
        speech != state.document->views.speech.end()) {
        // The address only tells one speech view from another. When a view that was being built
        // arrives, the pointer changes and the overlay is built again with its footnotes.
        inputs.speech = speech->second.get();
    }
    if (state.document && state.document->document.validation) {
        inputs.run = state.validation.last_run;
        inputs.findings = state.document->document.validation->findings.size();
        inputs.current_finding = state.validation.current_finding;
    }
    std::tie(inputs.unit, inputs.user_unit) = state::display_unit(state);
    return inputs;
}

PageOverlay const& cached_page_overlay(OverlayCache& cache, state::AppState& state, std::uint32_t page,
    core::PageInfo const& info, std::optional<SelectionTarget> const& linked_hover)
{
    OverlayInputs inputs = overlay_inputs(state, page, linked_hover);
    raw::SharedBytes const bytes = state.document ? state.document->document.bytes : raw::SharedBytes {};
    // Without a document there is little to build, and nothing to keep.
    auto const same_document = [&](std::weak_ptr<raw::FileBytes const> const& kept) {
        // Two pointers share an owner when neither is ordered before the other. This compares the
        // document's bytes by identity without keeping them alive, so a closed file is not held in
        // memory by the cache. Null bytes never match.
        return bytes && !kept.expired() && !kept.owner_before(bytes) && !bytes.owner_before(kept);
    };
    auto found = cache.entries.find(page);
    if (found != cache.entries.end() && found->second.inputs == inputs && same_document(found->second.bytes)) {
        // A hit skips the build, and with it the note that the linked hover was shown, so that
        // note is repeated here.
        if (found->second.linked_hover_shown) {
            state.document->view.linked_hover_shown = linked_hover;
        }
        return found->second.overlay;
    }
    // Only the pages on screen need theirs; a long scroll leaves many behind.
    constexpr std::size_t kept_pages = 16;
    // A page that has an entry replaces it and does not trigger this. With 16 pages kept, a
    // seventeenth clears them all, and the visible pages are built again as they are asked for.
    if (found == cache.entries.end() && cache.entries.size() >= kept_pages) {
        cache.entries.clear();
    }
    // Cleared so that a value after the build can only come from this page. If the build sets
    // none, the earlier value is put back, or a page without the target would wipe out what
    // another page had recorded.
    std::optional<SelectionTarget> const shown_before
        = std::exchange(state.document->view.linked_hover_shown, std::nullopt);
    OverlayCache::Entry entry;
    entry.overlay = build_page_overlay(state, page, info, linked_hover);
    entry.linked_hover_shown = state.document->view.linked_hover_shown.has_value();
    if (!entry.linked_hover_shown) {
        state.document->view.linked_hover_shown = shown_before;
    }
    // This is the snapshot from before the build. If the build itself changes something in it,
    // such as the speech view, the next call sees a difference and builds once more.
    entry.inputs = std::move(inputs);
    entry.bytes = bytes;
    ++cache.builds;
    // The returned reference points into the cache. It holds until this page is built again or the
    // entries are cleared, so it should not be kept across calls.
    return cache.entries.insert_or_assign(page, std::move(entry)).first->second.overlay;
}

} // namespace quorven::app::center::canvas
