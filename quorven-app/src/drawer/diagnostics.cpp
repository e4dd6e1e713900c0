/*
 * Turns a document's stored diagnostics, or in page-box mode its box and rotation facts, into a
 * flat list of rows and draws them as clickable lines. A frame starts in show: build_rows collects
 * the rows and may sort them, note_rows draws them and hands back the target of a clicked one, and
 * show then applies that target and any filter reset to the app state. Each row carries its own
 * target, so sorting does not break the link between a row and what it selects.
 */
#include "components/buttons.h"
#include "components/draw.h"
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "platform/a11y.h"
#include "platform/probe.h"

#include <quorven/core/format.h>
#include <quorven/core/page_box.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

namespace quorven::app::drawer {

namespace palette = theme::palette;
using core::SelectionTarget;

// Puts the highest severity first by comparing the enumerators themselves, so the order relies on
// how Severity is declared.
void sort_by_severity(std::vector<NoteRow>& rows)
{
    // An insertion sort: stable, and the lists are short.
    for (std::size_t index = 1; index < rows.size(); ++index) {
        // The strict comparison stops at an equal neighbour, which keeps rows of one severity in
        // the order they were collected.
        for (std::size_t at = index; at > 0 && rows[at - 1].severity < rows[at].severity; --at) {
            std::swap(rows[at - 1], rows[at]);
        }
    }
}

} // namespace quorven::app::drawer

namespace quorven::app::drawer::diagnostics {

namespace {

// Gives the form a PDF file uses for an indirect reference, such as "12 0 R" for object 12,
// generation 0.
std::string reference_text(core::ObjRef ref)
{
    return fmt::format("{} {} R", ref.num, ref.generation);
}

theme::Color32 severity_colour(core::Severity severity)
{
    switch (severity) {
    case core::Severity::Info:
        return palette::accent;
    case core::Severity::Warning:
        return palette::warning;
    case core::Severity::Error:
        return palette::error;
    }
    // Reached only by a value outside the enumerators; it is coloured like Info.
    return palette::accent;
}

// Appends three groups in a fixed order: boxes that leave the media box, boxes inherited from a
// /Pages node, and rotated pages. Only the first group comes from stored diagnostics; the other
// two are worked out from the page list and given their own codes here.
void page_box_rows(core::Document const& document, std::vector<NoteRow>& rows)
{
    for (core::Diagnostic const& diagnostic : document.diagnostics) {
        auto const* outside = diagnostic.payload_as<core::BoxOutsideMediaBox>();
        // Other kinds of diagnostic yield no payload and are skipped. The page number is checked
        // because it indexes document.pages just below.
        if (!outside || outside->page >= document.pages.size()) {
            continue;
        }
        core::PageInfo const* page = &document.pages[outside->page];
        rows.push_back({diagnostic.message,
            fmt::format("page {} \u00B7 {}", page->index + 1, page->object ? reference_text(*page->object) : ""),
            SelectionTarget::PageBox {page->index, outside->box}, std::string(diagnostic.code()), diagnostic.severity});
    }
    // Grouping by box kind and source node gives one row for all the pages that share an inherited
    // box, rather than one a page. The ordered map also fixes the order of the rows: by kind, then
    // by node.
    std::map<std::pair<std::uint8_t, core::ObjRef>, std::vector<std::uint32_t>> inherited;
    for (core::PageInfo const& page : document.pages) {
        for (core::PageBox const& box : page.boxes) {
            if (auto const* from = std::get_if<core::BoxInherited>(&box.source)) {
                inherited[{static_cast<std::uint8_t>(box.kind), from->node}].push_back(page.index);
            }
        }
    }
    for (auto const& [key, pages] : inherited) {
        auto const kind = static_cast<core::BoxKind>(key.first);
        // An entry exists only once a page has been pushed into it, so front() below has a value.
        // After the sort it is the lowest page, and a click on the row selects that page's box.
        std::vector<std::uint32_t> sorted = pages;
        std::ranges::sort(sorted);
        std::string const list = (sorted.size() == 1 ? "page " : "pages ") + page_runs(sorted);
        rows.push_back({fmt::format("{} for {} comes from /Pages {}, not the page itself", core::box_kind_name(kind),
                            list, reference_text(key.second)),
            fmt::format("{} {}", sorted.size(), core::plural(sorted.size(), "page", "pages")),
            SelectionTarget::PageBox {sorted.front(), kind}, "box-inherited", core::Severity::Info});
    }
    for (core::PageInfo const& page : document.pages) {
        if (page.rotation == 0) {
            continue;
        }
        double const width = page.media_box.x1 - page.media_box.x0;
        double const height = page.media_box.y1 - page.media_box.y0;
        // This is the orientation of the unrotated media box; a square page counts as portrait.
        std::string_view const orientation = width > height ? "landscape" : "portrait";
        std::string explanation;
        // A quarter turn swaps the sides on screen while the coordinates stay put: a 612 by 792
        // page rotated by 90 reads "shown landscape, coordinates stay portrait". A rotation of 180
        // takes the other branch.
        if (page.rotation % 180 == 90) {
            explanation
                = fmt::format("shown {}, coordinates stay {}", height > width ? "landscape" : "portrait", orientation);
        } else {
            explanation = fmt::format("shown upside down, coordinates stay {}", orientation);
        }
        rows.push_back({fmt::format("Page {} is rotated {}\u00B0: {}", page.index + 1, page.rotation, explanation),
            fmt::format("page {}", page.index + 1), SelectionTarget::Page {page.index}, "rotate-nonzero",
            core::Severity::Info});
    }
}

// Draws the rows; returns the target of a clicked one.
std::optional<SelectionTarget> note_rows(std::vector<NoteRow> const& rows)
{
    std::optional<SelectionTarget> clicked;
    ImGui::PushID("diagnostic-row");
    for (std::size_t index = 0; index < rows.size(); ++index) {
        NoteRow const& row = rows[index];
        // The row is submitted before the visibility test, so a row scrolled out of view still
        // takes its place in the list; only its painting is skipped. Its ID is its index, kept
        // apart from other widgets by the PushID above.
        components::Response const response = list_row(ImGui::GetID(static_cast<int>(index)), row.code, false);
        ImRect const rect = response.rect;
        if (ImGui::IsRectVisible(rect.Min, rect.Max)) {
            ImDrawList* draw_list = ImGui::GetWindowDrawList();
            NoteWidths const widths = note_widths(rect.GetWidth());
            theme::Color32 const colour = severity_colour(row.severity);
            icons::paint_icon(draw_list,
                row.severity == core::Severity::Info ? icons::Icon::Info : icons::Icon::TriangleAlert,
                rect.Min.x + 4.0F, rect.Min.y, rect.Min.x + 26.0F, rect.Max.y, 14.0F, colour);
            float const code_left = rect.Min.x + 26.0F;
            ImRect const code {{code_left, rect.Min.y}, {code_left + widths.code - 6.0F, rect.Max.y}};
            table_cell(draw_list, code, TextCell {theme::font(theme::Face::MonoBold, 11.0F), row.code, colour});
            float const place_right = rect.Max.x - 6.0F;
            float const place_left = place_right - widths.place;
            // The message gets what the fixed columns leave: the row width less 40 for the icon
            // and gaps, less the code and place widths.
            ImRect const message {{code_left + widths.code, rect.Min.y}, {place_left - 8.0F, rect.Max.y}};
            table_cell(draw_list, message, TextCell {proportional(12.0F), row.message, palette::text});
            // The place is shortened first and measured afterwards, so its right edge lines up in
            // every row whatever its length.
            FittedText const place = fit_text(mono(10.0F), row.place, widths.place);
            float const place_width = components::text_size(mono(10.0F), place.text).x;
            components::draw_text(draw_list, mono(10.0F),
                {place_right - place_width, std::round(rect.GetCenter().y - 6.0F)}, palette::muted_text, place.text);
        }
        if (response.clicked) {
            clicked = row.target;
        }
    }
    ImGui::PopID();
    return clicked;
}

} // namespace

// Turns zero-based page indices into one-based text. It takes the list by value so that it can
// sort its own copy. Indices 0, 1, 2, 4, 6, 7 give "1–3, 5, 7, 8", and an empty list gives an
// empty string.
std::string page_runs(std::vector<std::uint32_t> pages)
{
    std::ranges::sort(pages);
    std::string text;
    for (std::size_t start = 0; start < pages.size();) {
        std::size_t end = start;
        // A run grows only while the next index is exactly one higher, so the caller should pass
        // each page once: a repeated index would end the run and be printed again.
        while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1) {
            ++end;
        }
        std::string run;
        if (end == start) {
            // Two neighbours are written as a pair; a dash is used from three pages on.
            run = std::to_string(pages[start] + 1);
        } else if (end == start + 1) {
            run = fmt::format("{}, {}", pages[start] + 1, pages[end] + 1);
        } else {
            run = fmt::format("{}\u2013{}", pages[start] + 1, pages[end] + 1);
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += run;
        start = end + 1;
    }
    return text;
}

// Below a row width of 516 the place column gives way first, from 130 down to 56, then the code
// column, from 190 down to 120. At 480 the shortfall is 36, so place is 94 and code stays 190. At
// 400 it is 116, so place is 56 and code 148. In both cases note_rows is left with 156 for the
// message; under 372 both columns are at their least and the message shrinks.
NoteWidths note_widths(float row_width)
{
    float const shortfall = std::max(516.0F - row_width, 0.0F);
    float const place = std::max(130.0F - shortfall, 56.0F);
    float const code = std::clamp(320.0F - shortfall - place, 120.0F, 190.0F);
    return {code, place};
}

// The two modes are exclusive: with the filter on, diagnostics that concern no page box are left
// out. Sorting applies to either.
std::vector<NoteRow> build_rows(core::Document const& document, bool page_box_filter, bool by_severity)
{
    std::vector<NoteRow> rows;
    if (page_box_filter) {
        page_box_rows(document, rows);
    } else {
        for (std::size_t index = 0; index < document.diagnostics.size(); ++index) {
            core::Diagnostic const& diagnostic = document.diagnostics[index];
            std::string place;
            // The most exact place wins: an object reference if there is one, then the trailer,
            // and otherwise the byte span.
            if (diagnostic.object) {
                place = reference_text(*diagnostic.object);
            } else if (auto const* kind = std::get_if<raw::RawDiagnosticKind>(&diagnostic.kind);
                kind && core::is_trailer_damage(*kind)) {
                place = "trailer";
            } else {
                place = fmt::format("bytes {}..{}", diagnostic.span.start, diagnostic.span.end);
            }
            // The target keeps the position in document.diagnostics, not the position of the row,
            // so it still holds after sorting.
            rows.push_back(
                {diagnostic.message, std::move(place), SelectionTarget::Diagnostic {static_cast<std::uint32_t>(index)},
                    std::string(diagnostic.code()), diagnostic.severity});
        }
    }
    if (by_severity && rows.size() >= 2) {
        sort_by_severity(rows);
    }
    return rows;
}

void show(state::AppState& state)
{
    // An open error is shown even when there is no document, so it comes before the early return.
    if (state.open_error) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::error));
        ImGui::TextUnformatted(state.open_error->c_str());
        ImGui::PopStyleColor();
    }
    if (!state.document) {
        return;
    }
    core::Document const& document = state.document->document;
    // Read once, so that the rows, the button and the empty text agree for the whole frame even if
    // the button is clicked.
    bool const filter = state.drawer.diagnostics_page_box_filter;
    if (core::EngineError const* error = document.engine_error()) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::warning));
        ImGui::TextUnformatted(fmt::format("Rendering engine: {}", core::engine_error_label(*error)).c_str());
        ImGui::PopStyleColor();
    }
    std::vector<NoteRow> const rows = build_rows(document, filter, state.document->validation_by_severity);
    bool clear = false;
    if (filter) {
        components::IconButton button;
        button.label = "Clear filter";
        button.compact = true;
        float const width = components::icon_button_size(button).x;
        // Pushes the button to the right edge; the lower bound of 0 keeps it from moving left of
        // the cursor in a narrow drawer.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - width, 0.0F));
        clear = components::icon_button(button).clicked;
        platform::probe::record_rect("drawer-clear-filter", ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
            ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y);
    }
    platform::probe::record_value("drawer.diagnostics.rows", static_cast<double>(rows.size()));
    std::optional<SelectionTarget> clicked;
    // With an engine error on screen, an empty list must not claim that there is nothing to
    // report.
    if (rows.empty() && document.engine_error() == nullptr) {
        empty_label(filter ? "Nothing to note about the page boxes." : "No diagnostics.");
    } else {
        ImGui::BeginChild("diagnostics", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened,
            ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        components::open_group(ImGui::GetID("diagnostics-list"), platform::a11y::Role::List, "Diagnostics",
            ImGui::GetCurrentWindow()->InnerRect);
        clicked = note_rows(rows);
        platform::a11y::close_group();
        ImGui::EndChild();
    }
    // State changes wait until the list is closed, so nothing drawn in this frame sees a
    // half-changed state.
    if (clear) {
        state.drawer.diagnostics_page_box_filter = false;
    }
    if (clicked) {
        state::select(state, *clicked);
    }
}

} // namespace quorven::app::drawer::diagnostics
