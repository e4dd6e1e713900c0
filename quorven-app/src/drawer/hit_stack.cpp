/*
 * Lists what lies under a clicked page point, one row per pick entry, and turns pointing at or
 * clicking a row into a linked hover or a selection. For each entry, row_for picks an icon by the
 * kind of target and looks up details in the document model, its derived views or the page's
 * capture, and show draws the row from that result. A hover is written to the view at once, while
 * a click is held until the list is closed and then goes to click_select.
 */
#include "drawer/drawer.h"
#include "drawer/operators.h"
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "platform/a11y.h"
#include "platform/probe.h"

#include <quorven/core/format.h>
#include <quorven/core/glyph.h>

#include <fmt/format.h>

#include <array>

namespace quorven::app::drawer::hit_stack {

namespace palette = theme::palette;
using core::SelectionTarget;
using icons::Icon;

namespace {

// The result is null while the page has no ready capture, so each caller tests it before reading
// marked content or operators.
core::CapturedPageRef capture_of(core::Document const& document, std::uint32_t page)
{
    return document.captured.ready(page);
}

} // namespace

// Requires state.document to be set. The row starts with the entry's own title, no detail and the
// Braces icon, and a branch replaces only what it can look up. A target whose page is out of range
// or whose capture is not ready therefore still gives a row, just with less detail.
HitRow row_for(state::AppState const& state, state::PickEntry const& hit)
{
    core::Document const& document = state.document->document;
    HitRow row {hit.title, {}, false, Icon::Braces};
    SelectionTarget const& target = hit.target;
    if (target.is<SelectionTarget::Document>()) {
        row.icon = Icon::FileText;
    } else if (target.is<SelectionTarget::Revision>()) {
        row.icon = Icon::FileClock;
    } else if (auto const* page = target.get_if<SelectionTarget::Page>()) {
        row.icon = Icon::Boxes;
        if (page->page < document.pages.size()) {
            core::PageInfo const& info = document.pages[page->page];
            // A page without an object number starts directly with "MediaBox"; with one, the
            // detail reads like "12 0 R · MediaBox" and then the rectangle.
            if (info.object) {
                row.detail = fmt::format("{} {} R \u00B7 ", info.object->num, info.object->generation);
            }
            row.detail += "MediaBox " + core::format_rect(info.media_box);
        }
    } else if (auto const* box = target.get_if<SelectionTarget::PageBox>()) {
        row.icon = Icon::Boxes;
        if (box->page < document.pages.size()) {
            for (core::PageBox const& candidate : document.pages[box->page].boxes) {
                if (candidate.kind == box->kind) {
                    row.detail = core::format_rect(candidate.rect);
                }
            }
        }
    } else if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        row.icon = Icon::Network;
        row.detail = fmt::format("{} {} R", element->ref.num, element->ref.generation);
        // The summary is a derived view that may not exist yet. Until it does, a figure without
        // /Alt is listed like any other element, and show uses the flag to switch the detail to
        // the warning colour.
        if (state.document->views.element_summary
            && state.document->views.element_summary->figures_without_alt.contains(element->ref)) {
            row.detail += " \u00B7 /Alt missing";
            row.flagged = true;
        }
    } else if (auto const* marked = target.get_if<SelectionTarget::MarkedContent>()) {
        row.icon = Icon::Layers;
        if (auto const capture = capture_of(document, marked->page)) {
            for (core::capture::MarkedSequence const& sequence : capture->marked) {
                if (sequence.properties.mcid == marked->mcid) {
                    row.detail = operators::mc_source(&sequence);
                    break;
                }
            }
        }
    } else if (auto const* artifact = target.get_if<SelectionTarget::Artifact>()) {
        row.icon = Icon::Ghost;
        // Two lookups, each with its own bound: the artifact's index finds an entry in artifacts,
        // and that entry is itself an index into marked. Artifact 2 with artifacts[2] equal to 7
        // shows the source of marked[7].
        if (auto const capture = capture_of(document, artifact->page); capture
            && artifact->index < capture->artifacts.size()
            && capture->artifacts[artifact->index] < capture->marked.size()) {
            row.detail = operators::mc_source(&capture->marked[capture->artifacts[artifact->index]]);
        }
    } else if (auto const* op = target.get_if<SelectionTarget::Operator>()) {
        row.icon = Icon::Layers;
        auto const capture = capture_of(document, op->page);
        // The execution index serves as the position in ops, so the stored index must agree with
        // it. If it doesn't, the detail stays empty instead of describing another operator.
        if (capture && op->exec_index < capture->ops.size()
            && capture->ops[op->exec_index].exec_index == op->exec_index) {
            core::capture::CapturedOp const& captured = capture->ops[op->exec_index];
            row.detail = fmt::format("op #{} \u00B7 stream {}", op->exec_index,
                operators::stream_label(document, op->page, captured.source));
            if (captured.span.end > captured.span.start) {
                row.detail += fmt::format(" \u00B7 bytes {}..{}", captured.span.start, captured.span.end);
            }
            if (captured.name.str() == "Do" && !captured.operands.empty()) {
                row.title = fmt::format("Do {}", captured.operands.front());
            }
        }
    } else if (auto const* glyph = target.get_if<SelectionTarget::Glyph>()) {
        row.icon = Icon::Type;
        auto const facts = core::glyph::glyph_facts(document, target);
        std::string points;
        if (facts && facts->unicode) {
            row.title = fmt::format("'{}'", *facts->unicode);
            // One glyph can stand for several characters: an "fi" ligature gives "U+0066 U+0069",
            // each code padded to at least four hex digits.
            for (char32_t const c : facts->chars) {
                points += fmt::format("{}U+{:04X}", points.empty() ? "" : " ", static_cast<std::uint32_t>(c));
            }
        } else {
            row.title = fmt::format("glyph {}", glyph->glyph_index);
        }
        row.detail = fmt::format("glyph {} \u00B7 {} \u00B7 op #{}", glyph->glyph_index, points, glyph->exec_index);
    } else if (target.is<SelectionTarget::Diagnostic>()) {
        row.icon = Icon::TriangleAlert;
    } else if (target.is<SelectionTarget::Finding>()) {
        row.icon = Icon::ShieldCheck;
    }
    return row;
}

void show(state::AppState& state)
{
    if (!state.document->pick_list) {
        empty_label("Click the page to list everything under the pointer.");
        return;
    }
    if (!state.document) {
        return;
    }
    std::optional<SelectionTarget> clicked;
    ImGui::BeginChild("hit-stack", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    components::open_group(
        ImGui::GetID("hit-list"), platform::a11y::Role::List, "Hit stack", ImGui::GetCurrentWindow()->InnerRect);
    // Three widths for four cells: the detail, which comes last, is given none of its own.
    static constexpr std::array widths {16.0F, 18.0F, 150.0F};
    ImGui::PushID("hit");
    // A copy, so the references taken in the loop stay valid whatever happens to the stored pick
    // list while the rows are drawn.
    std::vector<state::PickEntry> const hits = state.document->pick_list->entries;
    for (std::size_t position = 0; position < hits.size(); ++position) {
        state::PickEntry const& hit = hits[position];
        HitRow const row = row_for(state, hit);
        std::array<TableCell, 4> const cells {
            TextCell {mono(10.0F), std::to_string(position), palette::muted_text},
            IconCell {row.icon, kind_colour(hit.target)},
            TextCell {mono(11.0F), row.title, palette::strong_text},
            TextCell {mono(10.0F), row.detail, row.flagged ? palette::warning : palette::muted_text},
        };
        // The detail column is read after the title.
        components::Response const response = table_row(ImGui::GetID(static_cast<int>(position)), row.title,
            state.document->selection.has_value() && *state.document->selection == hit.target, widths, cells,
            std::nullopt, row.detail);
        if (response.hovered) {
            state.document->view.linked_hover = hit.target;
        }
        if (response.clicked) {
            clicked = hit.target;
        }
    }
    ImGui::PopID();
    platform::a11y::close_group();
    ImGui::EndChild();
    // Applied after the loop, so all rows of this frame are drawn against the same selection.
    if (clicked) {
        state::click_select(state, *clicked);
    }
}

} // namespace quorven::app::drawer::hit_stack
