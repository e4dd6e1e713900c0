/*
 * Shows the captured operators of the current page as a scrolling table and supplies the texts
 * that describe operators and marked content elsewhere in the drawer. The helpers read a capture
 * without changing it: op_text gathers the painted text, state_note the effect on the graphics or
 * text state, and stream_label names the stream an operator came from by way of content_stream_ref
 * and references_in. show builds only the rows in view and keeps its follow state in the ImGui
 * storage of the list's child window, so that a selection made elsewhere scrolls its row into
 * sight once.
 */
#include "drawer/operators.h"

#include "drawer/rows.h"
#include "platform/probe.h"

#include <quorven/core/explain.h>
#include <quorven/core/format.h>
#include <quorven/core/props.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace quorven::app::drawer::operators {

namespace palette = theme::palette;
using core::capture::CapturedOp;
using core::capture::PaintKind;

namespace {

constexpr theme::Color32 text_blue = theme::palette::content;
constexpr theme::Color32 marked_purple = theme::palette::structure;

// The match is exact and case matters, so pairs such as "q" and "Q" or "Td" and "TD" must both be
// listed.
bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::ranges::find(names, name) != names.end();
}

std::string matrix_text(core::capture::Matrix const& matrix)
{
    std::string text;
    for (double const value : matrix) {
        if (!text.empty()) {
            text += " ";
        }
        text += core::format_number(value);
    }
    return text;
}

// An unsigned decimal number with an optional leading "+", within `limit`.
std::optional<std::uint64_t> reference_number(std::string_view word, std::uint64_t limit)
{
    // from_chars accepts no plus sign, so one is removed first; "+12" reads as 12, while "++12"
    // fails the digit test below.
    if (word.starts_with('+')) {
        word.remove_prefix(1);
    }
    if (word.empty() || !std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // A number too large for 64 bits is reported through error and one above the limit by the last
    // test, so the callers' casts to narrower types lose nothing.
    if (error != std::errc {} || end != word.data() + word.size() || value > limit) {
        return std::nullopt;
    }
    return value;
}

// Splits at ASCII white space, the Unicode spaces and brackets.
std::vector<std::string_view> words_of(std::string_view text)
{
    static constexpr std::array<std::string_view, 6> unicode_spaces {
        "\u00A0", "\u2002", "\u2003", "\u2009", "\u202F", "\u3000"};
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t at = 0;
    // Ends the current word before the separator and starts the next one after it. Separators in a
    // row leave end equal to start and add no empty word, so "[12 0 R]" gives "12", "0" and "R".
    auto cut = [&](std::size_t end, std::size_t skip) {
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        at = end + skip;
        start = at;
    };
    while (at < text.size()) {
        char const c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '[' || c == ']') {
            cut(at, 1);
            continue;
        }
        bool spaced = false;
        // These spaces take two or three bytes in UTF-8, so the whole sequence is compared and
        // then skipped at its own length.
        for (std::string_view const space : unicode_spaces) {
            if (text.substr(at).starts_with(space)) {
                cut(at, space.size());
                spaced = true;
                break;
            }
        }
        if (!spaced) {
            ++at;
        }
    }
    // The last word has no separator behind it and would be lost without this call.
    cut(text.size(), 0);
    return words;
}

// Requires state.document to be set; the result is null while the current page has no ready
// capture.
core::CapturedPageRef current_capture(state::AppState const& state)
{
    return state.document->document.captured.ready(state.document->view.page);
}

struct FollowMemory {
    ImGuiID id = 0;
};

} // namespace

// Joins the text of the glyphs this operator painted, in paint order. Other items and glyphs
// without text are skipped, so an operator that only draws paths or images gives none, not an
// empty string.
std::optional<std::string> op_text(core::CapturedPage const& page, CapturedOp const& op)
{
    if (op.item_count == 0 || op.first_item >= page.items.size()) {
        return std::nullopt;
    }
    // The range is cut at the items the capture holds: first item 10 with a count of 5 in a list
    // of 12 reads items 10 and 11. The sum is formed as size_t so that it can't wrap in a narrower
    // type.
    std::size_t const end = std::min<std::size_t>(page.items.size(), std::size_t {op.first_item} + op.item_count);
    std::string text;
    for (std::size_t index = op.first_item; index < end; ++index) {
        core::capture::PaintItem const& item = page.items[index];
        if (item.kind == PaintKind::Glyph && item.glyph.text) {
            text += std::string_view(*item.glyph.text);
        }
    }
    return text.empty() ? std::nullopt : std::optional {std::move(text)};
}

// Gives none unless the operator at this position also carries this execution index, so a caller
// never gets the summary of a different operator.
std::optional<OpSummary> op_summary(core::CapturedPage const& page, std::uint32_t index)
{
    if (index >= page.ops.size() || page.ops[index].exec_index != index) {
        return std::nullopt;
    }
    CapturedOp const& op = page.ops[index];
    std::optional<std::string> const text = op_text(page, op);
    // This is a view into text, which has to stay alive until explain_operator has returned.
    std::optional<std::string_view> shown;
    if (text) {
        shown = *text;
    }
    return OpSummary {op.name.str(), core::explain_operator(op.name.str(), op.operands.texts(), shown), index};
}

// Rebuilds a short source form from the captured properties. A tag P with MCID 3 gives "/P <</MCID
// 3>> BDC … EMC", and a tag without properties gives the BMC form. A null sequence gives an empty
// string.
std::string mc_source(core::capture::MarkedSequence const* sequence)
{
    if (sequence == nullptr) {
        return {};
    }
    core::capture::MarkedProperties const& properties = sequence->properties;
    if (properties.properties.empty()) {
        return fmt::format("/{} BMC \u2026 EMC", properties.tag);
    }
    std::string joined;
    for (auto const& [key, value] : properties.properties) {
        joined += fmt::format("{}/{} {}", joined.empty() ? "" : " ", key, value);
    }
    return fmt::format("/{} <<{}>> BDC \u2026 EMC", properties.tag, joined);
}

// Finds each "number generation R" triple in a printed value, in the order written and with
// duplicates kept. The limits are the ranges of the two fields it fills, so a number that doesn't
// fit is passed over, not truncated.
std::vector<core::ObjRef> references_in(std::string_view text)
{
    std::vector<std::string_view> const words = words_of(text);
    std::vector<core::ObjRef> references;
    // The bound is written as a sum because words.size() - 2 would wrap for fewer than two words.
    for (std::size_t index = 0; index + 2 < words.size(); ++index) {
        if (words[index + 2] != "R") {
            continue;
        }
        auto const number = reference_number(words[index], 4294967295U);
        auto const generation = reference_number(words[index + 1], 65535U);
        if (number && generation) {
            references.push_back({static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)});
            // Together with the loop's own step this moves past the whole triple. Without a match
            // the scan advances one word, so "5 1 0 R" still finds 1 0 R.
            index += 2;
        }
    }
    return references;
}

// A form carries its object, if it has one. For page content the reference is read back from the
// inspector's printed /Contents row of the page object: with "[12 0 R 15 0 R]" stream index 1
// gives 15 0 R. A page without an object, a missing row or an index past the references gives
// none.
std::optional<core::ObjRef> content_stream_ref(
    core::Document const& document, std::uint32_t page, core::capture::ContentSource const& source)
{
    if (auto const* form = std::get_if<core::capture::FormContent>(&source)) {
        return form->object;
    }
    auto const& stream = std::get<core::capture::PageStream>(source);
    if (page >= document.pages.size() || !document.pages[page].object) {
        return std::nullopt;
    }
    auto const facts = core::inspector_rows(document, core::SelectionTarget::Object {*document.pages[page].object});
    if (!facts) {
        return std::nullopt;
    }
    for (core::PropGroup const& group : facts->groups) {
        if (group.name != "Value") {
            continue;
        }
        for (core::PropRow const& row : group.rows) {
            if (row.key != "/Contents") {
                // The first /Contents row in a "Value" group settles the answer, even when it
                // holds too few references.
                continue;
            }
            std::vector<core::ObjRef> const references = references_in(row.value);
            if (stream.index < references.size()) {
                return references[stream.index];
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Prefers the object reference, as in "12 0 R". Without one, a form is named by its resource name
// and page content by its position, counted from 0.
std::string stream_label(core::Document const& document, std::uint32_t page, core::capture::ContentSource const& source)
{
    if (auto const ref = content_stream_ref(document, page, source)) {
        return fmt::format("{} {} R", ref->num, ref->generation);
    }
    if (auto const* form = std::get_if<core::capture::FormContent>(&source)) {
        std::string const name(form->name.begin(), form->name.end());
        return fmt::format("form /{}", name);
    }
    return fmt::format("page content #{}", std::get<core::capture::PageStream>(source).index);
}

// Fills the "state" column. Operators outside the groups below get an empty string, as do cm
// without a captured state and Tj or TJ that painted nothing.
std::string state_note(core::CapturedPage const& page, CapturedOp const& op)
{
    std::string_view const name = op.name;
    if (name == "BT") {
        return "text object";
    }
    if (name == "Tf") {
        std::string font = op.operands.empty() ? std::string {} : std::string(op.operands[0]);
        // Drops all leading slashes, so operands "/F1" and "12" read "font F1 12pt". A name with
        // nothing but slashes becomes empty, since find_first_not_of returns npos.
        font.erase(0, font.find_first_not_of('/') == std::string::npos ? font.size() : font.find_first_not_of('/'));
        return fmt::format("font {} {}pt", font, op.operands.size() > 1 ? std::string(op.operands[1]) : std::string {});
    }
    if (is_one_of(name, {"Td", "TD", "Tm", "T*"})) {
        // These leave the text matrix equal to the line matrix.
        return fmt::format("Tlm [{}]", matrix_text(core::capture::text_matrix_or_identity(op.text_matrix)));
    }
    if (name == "'" || name == "\"") {
        // The line matrix is where the line's first glyph starts; the text
        // matrix after the operator has moved past what it showed.
        core::capture::Matrix const& line = op.item_count > 0 && op.first_item < page.items.size()
            ? page.items[op.first_item].text_matrix()
            : core::capture::text_matrix_or_identity(op.text_matrix);
        return fmt::format("Tlm [{}]", matrix_text(line));
    }
    if (name == "cm") {
        return op.state ? fmt::format("CTM [{}]", matrix_text(op.state->ctm)) : std::string {};
    }
    if (name == "Tj" || name == "TJ") {
        if (op.item_count == 0) {
            return {};
        }
        // Counts and sums glyphs only, within the items the capture holds; advances of 5.0, 4.5
        // and 5.5 read "3 glyphs · 15.0 pt".
        std::size_t glyphs = 0;
        double advance = 0.0;
        std::size_t const end = std::min<std::size_t>(page.items.size(), std::size_t {op.first_item} + op.item_count);
        for (std::size_t index = op.first_item; index < end; ++index) {
            if (page.items[index].kind == PaintKind::Glyph) {
                ++glyphs;
                advance += page.items[index].glyph.advance;
            }
        }
        return fmt::format("{} glyphs \u00B7 {:.1f} pt", glyphs, advance);
    }
    if (is_one_of(name, {"BDC", "BMC", "EMC"})) {
        return fmt::format("depth {}", op.marked_depth);
    }
    return {};
}

// The fixed groups are tested first. What remains is told apart by whether it painted anything: a
// path that is only being built has no items and keeps the strong text colour, while the operator
// that paints it takes the same colour as text.
theme::Color32 name_colour(CapturedOp const& op)
{
    std::string_view const name = op.name;
    if (is_one_of(name,
            {"BT", "ET", "Tf", "Td", "TD", "Tm", "T*", "Tc", "Tw", "Tz", "TL", "Ts", "Tr", "Tj", "TJ", "'", "\""})) {
        return text_blue;
    }
    if (is_one_of(name, {"q", "Q", "cm", "gs"})) {
        return palette::text;
    }
    if (is_one_of(name, {"BDC", "BMC", "EMC"})) {
        return marked_purple;
    }
    return op.item_count > 0 ? text_blue : palette::strong_text;
}

void show(state::AppState& state)
{
    if (!state.document) {
        return;
    }
    auto const page = current_capture(state);
    // A missing capture has two meanings: still in progress, or none to wait for. Only the first
    // shows the capturing text; the second shares the message for an empty page.
    if (!page && state::capture_pending(state, state.document->view.page)) {
        empty_label(state::capturing_text);
        return;
    }
    if (!page || page->ops.empty()) {
        empty_label("This page has no operators.");
        return;
    }
    std::uint32_t const page_index = state.document->view.page;
    std::optional<std::uint32_t> selected;
    // A selected glyph marks the row of the operator that painted it. A selection on another page,
    // or of another kind, marks none.
    if (state.document->selection) {
        if (auto const* op = state.document->selection->get_if<core::SelectionTarget::Operator>();
            op && op->page == page_index) {
            selected = op->exec_index;
        } else if (auto const* glyph = state.document->selection->get_if<core::SelectionTarget::Glyph>();
            glyph && glyph->page == page_index) {
            selected = glyph->exec_index;
        }
    }
    // The other four columns take 360 of the 400 points set aside. At 1000 points the operands get
    // 600, and below 480 they stay at 80.
    float const operands_width = std::max(ImGui::GetContentRegionAvail().x - 400.0F, 80.0F);
    std::array const widths {34.0F, 84.0F, 52.0F, operands_width, 190.0F};
    static constexpr std::array<std::string_view, 5> titles {"#", "bytes", "op", "operands", "state"};
    table_header(widths, titles);

    float const spacing = ImGui::GetStyle().ItemSpacing.y;
    // The distance from one row's top to the next. Scrolling, the visible range and the total
    // height below all rest on it, so they must change together.
    float const pitch = row_height + spacing;
    std::size_t const count = page->ops.size();
    ImGui::BeginChild("operators", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    ImGuiID const scroll_id = ImGui::GetCurrentWindow()->ID;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The keys are seeded with the child window's ID, and the storage belongs to that window, so
    // the values last from frame to frame.
    ImGuiID const seen_key = ImHashStr("operators-follow-seen", 0, scroll_id);
    ImGuiID const op_key = ImHashStr("operators-follow-op", 0, scroll_id);
    ImGuiID const offset_key = ImHashStr("operators-follow-offset", 0, scroll_id);
    float const viewport = ImGui::GetWindowHeight();
    bool const remembered = storage->GetBool(seen_key, false);
    int const remembered_op = storage->GetInt(op_key, -1);
    // Follows only a change of selection seen since the previous frame, so the first drawing
    // doesn't scroll and the user can scroll away from a selected row. No selection is stored as
    // -1, so choosing the same operator again after clearing it counts as a change.
    if (selected && remembered && remembered_op != static_cast<int>(*selected)) {
        // Rows stand one pitch apart (28 and the item spacing), as everywhere
        // in the drawer, not 28 alone.
        float const top = static_cast<float>(*selected) * pitch;
        float const offset = storage->GetFloat(offset_key, 0.0F);
        // Scrolls only if the row is not wholly in view. At a pitch of 32, row 40 starts at 1280
        // and ends at 1308, which lies outside a 300-point view at offset 0.
        if (top < offset || top + row_height > offset + viewport) {
            ImGui::SetScrollY(centred_offset(top, viewport));
        }
    }
    ImGui::PushID("operator");
    // ImGui applies SetScrollY when the window next begins, so this is still the old position; a
    // followed row comes into view on the next frame.
    float const scroll = ImGui::GetScrollY();
    RowRange const range = visible_rows(count, pitch, scroll, scroll + viewport);
    std::optional<core::SelectionTarget> clicked;
    // Stands in for the rows above the range, which are not drawn.
    ImGui::SetCursorPosY(static_cast<float>(range.first) * pitch);
    components::open_group(
        ImGui::GetID("operators-list"), platform::a11y::Role::List, "Operators", ImGui::GetCurrentWindow()->InnerRect);
    for (std::size_t row = range.first; row < range.last; ++row) {
        CapturedOp const& op = page->ops[row];
        std::string const operands = op.operands.joined();
        // Only an empty span at offset 0 leaves the cell blank; an empty span further on still
        // shows its place, as in "5..5".
        std::string const bytes
            = op.span.end > op.span.start || op.span.start > 0 ? fmt::format("{}..{}", op.span.start, op.span.end) : "";
        std::array<TableCell, 5> const cells {
            TextCell {mono(10.0F), std::to_string(op.exec_index), palette::muted_text},
            TextCell {mono(10.0F), bytes, palette::muted_text},
            TextCell {theme::font(theme::Face::MonoSemiBold, 11.0F), op.name.str(), name_colour(op)},
            TextCell {mono(11.0F), operands, palette::text},
            TextCell {mono(10.0F), state_note(*page, op), palette::muted_text},
        };
        std::optional<std::string> hover;
        std::optional<std::string> const painted = op_text(*page, op);
        std::optional<std::string_view> shown;
        if (painted) {
            shown = *painted;
        }
        // Without an explanation hover stays unset, so the row is given no hover text instead of
        // an empty one.
        if (std::string explanation = core::explain_operator(op.name.str(), op.operands.texts(), shown);
            !explanation.empty()) {
            hover = std::move(explanation);
        }
        core::SelectionTarget const target = core::SelectionTarget::Operator {page_index, op.exec_index};
        // The ID comes from the execution index, not the place on screen, so a row keeps its
        // identity while the list scrolls.
        components::Response const response = table_row(ImGui::GetID(static_cast<int>(op.exec_index)), op.name.str(),
            selected.has_value() && *selected == op.exec_index, widths, cells, hover);
        if (response.hovered) {
            state.document->view.linked_hover = target;
            platform::probe::record_value("drawer.row_hover", core::target_key(target));
        }
        if (response.clicked) {
            clicked = target;
        }
        if (row + 1 < range.last) {
            ImGui::Dummy({0.0F, spacing});
        }
    }
    // The group and the ID scope were opened inside the child window and have to be closed before
    // EndChild.
    platform::a11y::close_group();
    ImGui::PopID();
    // The height of the full list without a gap after the last row: three rows at a pitch of 32
    // with 4 points of spacing give 92.
    float const content = std::max(static_cast<float>(count) * pitch - spacing, 0.0F);
    ImGui::SetCursorPosY(content);
    // Moving the cursor alone doesn't extend the content area in ImGui; an item must follow.
    // Without it the scroll range would end at the last row drawn.
    ImGui::Dummy({0.0F, 0.0F});
    // Written while the child is still current, because the scroll functions below read the
    // current window. The next frame compares its selection with these values.
    storage->SetBool(seen_key, true);
    storage->SetInt(op_key, selected ? static_cast<int>(*selected) : -1);
    storage->SetFloat(offset_key, std::clamp(ImGui::GetScrollY(), 0.0F, std::max(ImGui::GetScrollMaxY(), 0.0F)));
    platform::probe::record_value("drawer.operators.first_row", static_cast<double>(range.first));
    platform::probe::record_value("drawer.operators.rows", static_cast<double>(count));
    ImGui::EndChild();
    // Held back until the table is finished, so the selection can't change halfway through the
    // rows.
    if (clicked) {
        state::click_select(state, *clicked);
    }
}

} // namespace quorven::app::drawer::operators
