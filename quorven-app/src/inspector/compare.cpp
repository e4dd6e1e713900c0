/*
 * Compares two page rectangles, A and B, and turns the result into text rows, breadcrumbs and an
 * ImGui panel. The upper functions compute or format from their arguments alone, while
 * compare_crumbs and compare_body draw, using those results. Rectangles arrive in points; the
 * tolerance tests run on these raw values, and the LengthScale factor and unit are applied only
 * when a number becomes text. Drawing also reports to the accessibility tree and appends to the
 * panel dump, and clicks are left in the InspectorRequests passed by reference.
 */
#include "inspector/compare.h"

#include "components/draw.h"
#include "platform/a11y.h"
#include "state/path.h"
#include "theme/theme.h"

#include <quorven/core/summary.h>

#include <fmt/format.h>

#include <imgui.h>

#include <array>
#include <cmath>

namespace quorven::app::inspector {

namespace {

namespace palette = theme::palette;
using units::LengthUnit;

// B's crumb stands out from A's path.
constexpr theme::Color32 compare_colour = theme::palette::compare;

std::string length(double points, LengthScale scale)
{
    // The factor is applied before formatting, so callers pass unscaled points; scaling them first
    // would count the factor twice.
    return units::format_length(scale.unit, points * scale.factor);
}

std::string bare(double points, LengthScale scale)
{
    // Gives the number without its unit, for lists where only the last value names it. Unlike
    // format_length, format_decimal is handed a value already converted from points to the unit.
    return units::format_decimal(points * scale.factor * units::per_point(scale.unit), units::decimals(scale.unit));
}

LengthUnit other_unit(LengthUnit unit)
{
    // Inches pair with millimetres, and so does every unit that is neither, so a panel set to
    // points shows millimetres as its second size.
    return unit == LengthUnit::Mm ? LengthUnit::In : LengthUnit::Mm;
}

std::string horizontal_relation(core::Rect const& a, core::Rect const& b, LengthScale scale)
{
    double const eps = touch_tolerance;
    // Negative when the spans share some width, so it is clamped to zero. With A from 0 to 10 and
    // B from 13 to 20 it is 13 - 10 = 3.
    double const apart = std::max(std::max(a.x0, b.x0) - std::min(a.x1, b.x1), 0.0);
    std::string const overlap = "overlap " + length(std::max(std::min(a.x1, b.x1) - std::max(a.x0, b.x0), 0.0), scale);
    if (apart > eps) {
        return "apart " + length(apart, scale);
    }
    // A starts first, so the right edges decide: A covers B if it also ends no earlier, within the
    // tolerance. A 0 to 10 with B 2 to 8 is full cover; with B 5 to 15 it is an overlap of 5.
    if (b.x0 > a.x0 + eps) {
        return a.x1 >= b.x1 - eps ? "A fully overlaps B" : overlap;
    }
    if (a.x0 > b.x0 + eps) {
        return b.x1 >= a.x1 - eps ? "B fully overlaps A" : overlap;
    }
    // From here on the left edges agree within the tolerance, so the span that reaches further
    // right covers the other.
    if (b.x1 < a.x1 - eps) {
        return "A fully overlaps B";
    }
    if (a.x1 < b.x1 - eps) {
        return "B fully overlaps A";
    }
    return "A and B span the same width";
}

} // namespace

Gap measure_gap(core::Rect const& a, core::Rect const& b)
{
    double const eps = touch_tolerance;
    // Positive is the shared width, negative the free space between the spans. The same holds for
    // oy, so one subtraction per axis serves both the overlap and the gap test.
    double const ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    double const oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    double const gx = std::max(-ox, 0.0);
    double const gy = std::max(-oy, 0.0);
    // Must come before the single-axis tests, which would otherwise claim this case and report
    // only one leg. With A at 0,0 to 10,10 and B at 13,14 to 20,20, gx is 3, gy is 4 and the
    // corner distance is 5.
    if (gx > eps && gy > eps) {
        return {GapKind::Diagonal, false, std::sqrt(gx * gx + gy * gy)};
    }
    if (gx > eps) {
        // The flag records which box is on the right, and gap_wording picks the named edges from
        // it. The distance itself carries no direction.
        return {GapKind::Horizontal, b.x0 >= a.x1, gx};
    }
    if (gy > eps) {
        // Y grows upwards here: A is above when its lower edge y0 is at or over B's upper edge y1.
        return {GapKind::Vertical, a.y0 >= b.y1, gy};
    }
    // Overlap needs more than the tolerance on both axes. Boxes that share an edge or just a
    // corner have ox or oy near zero and count as touching.
    return {ox > eps && oy > eps ? GapKind::Overlap : GapKind::Touch, false, 0.0};
}

std::string_view gap_wording(Gap const& gap)
{
    switch (gap.kind) {
    case GapKind::Vertical:
        return gap.side ? "vertical gap, bottom of A \u2192 top of B" : "vertical gap, top of A \u2192 bottom of B";
    case GapKind::Horizontal:
        return gap.side ? "horizontal gap, right of A \u2192 left of B" : "horizontal gap, left of A \u2192 right of B";
    case GapKind::Diagonal:
        return "diagonal gap, corner of A \u2192 corner of B";
    case GapKind::Touch:
        return "A and B touch, no gap";
    case GapKind::Overlap:
        return "A and B overlap, no gap";
    }
    // Reached only for a value outside the enumerators; a new GapKind needs its own case or its
    // wording is empty.
    return {};
}

std::vector<std::pair<std::string, std::string>> unit_chips(double points, LengthScale scale)
{
    std::vector<std::pair<std::string, std::string>> chips;
    double const pt = points * scale.factor;
    for (LengthUnit const unit : {LengthUnit::Pt, LengthUnit::Mm, LengthUnit::In, LengthUnit::Px}) {
        // Skipping the unit already shown large leaves three chips, the number compare_body
        // divides its width by.
        if (unit != scale.unit) {
            chips.emplace_back(
                units::format_decimal(pt * units::per_point(unit), units::decimals(unit)), units::suffix(unit));
        }
    }
    return chips;
}

std::string edge_delta_text(double delta, LengthScale scale)
{
    // Compares unscaled points, so the page's factor does not change what counts as aligned. A
    // delta of 0.0005 is written as zero instead of a tiny signed length.
    if (std::abs(delta) <= touch_tolerance) {
        return "aligned \u00B7 \u0394 " + units::format_length(scale.unit, 0.0);
    }
    std::string text = length(delta, scale);
    // Marks a move to the right with a plus. The test on the text avoids "+-" should scaling have
    // turned the number negative.
    if (delta > 0 && !text.starts_with('-')) {
        text = fmt::format("+{}", text);
    }
    return "\u0394 " + text;
}

std::vector<RowSpec> alignment_rows(core::Rect const& a, core::Rect const& b, LengthScale scale)
{
    // Deltas are B minus A, so positive means B's edge lies further right. The flag at the end
    // repeats the tolerance test of edge_delta_text, which keeps it in step with the word
    // "aligned".
    return {
        {"Left edges", edge_delta_text(b.x0 - a.x0, scale), false, std::abs(b.x0 - a.x0) <= touch_tolerance},
        {"Right edges", edge_delta_text(b.x1 - a.x1, scale), false, std::abs(b.x1 - a.x1) <= touch_tolerance},
        {"Horizontal", horizontal_relation(a, b, scale)},
    };
}

std::vector<RowSpec> print_box_rows(core::PageInfo const& page, LengthScale scale)
{
    core::PageGeometry const geometry = core::pages::page_geometry(page);
    LengthScale const other {scale.factor, other_unit(scale.unit)};
    std::vector<RowSpec> rows;
    // All four sides are equal here, so the left one stands for them and there is room for a
    // second unit. The uneven case names each side in one unit, written once after the last value.
    if (geometry.has_bleed && geometry.bleed_uniform) {
        rows.emplace_back("Bleed",
            fmt::format("{} ({}) each side", length(geometry.bleed_left, scale), length(geometry.bleed_left, other)));
    } else if (geometry.has_bleed) {
        rows.emplace_back("Bleed",
            fmt::format("uneven \u00B7 left {} \u00B7 bottom {} \u00B7 right {} \u00B7 top {}",
                bare(geometry.bleed_left, scale), bare(geometry.bleed_bottom, scale), bare(geometry.bleed_right, scale),
                length(geometry.bleed_top, scale)));
    } else {
        rows.emplace_back("Bleed", "not set");
    }
    auto size = [&](LengthScale s) {
        return fmt::format("{} \u00D7 {}", bare(geometry.trim_width, s), length(geometry.trim_height, s));
    };
    rows.emplace_back("Trim size", fmt::format("{} \u00B7 {}", size(scale), size(other)));
    auto const art = std::ranges::find(page.boxes, core::BoxKind::ArtBox, &core::PageBox::kind);
    // A box can be listed without being set, so both checks are needed before the art margin means
    // anything.
    if (art == page.boxes.end() || !art->is_set()) {
        rows.emplace_back("Safe area", "no ArtBox set");
    } else if (geometry.art_uniform) {
        rows.emplace_back("Safe area", fmt::format("Art is {} inside Trim", length(geometry.art_margin, scale)));
    } else {
        rows.emplace_back("Safe area", "Art is not evenly inside Trim");
    }
    return rows;
}

std::vector<Crumb> compare_crumb_list(state::AppState const& state, SelectionTarget const& a, SelectionTarget const& b)
{
    std::vector<Crumb> crumbs;
    auto const label = [&](SelectionTarget const& target) {
        return state.document ? state::target_label(state.document->document, target) : core::target_key(target);
    };
    // Without a document there is no structure path to walk, so the list holds only B, labelled by
    // its key.
    if (state.document) {
        for (SelectionTarget const& entry : state::path::tag_path(state, a)) {
            crumbs.push_back({label(entry), entry, target_color(entry)});
        }
    }
    // B is pushed unconditionally and last. compare_crumbs relies on this: the list is never empty
    // and its final entry is B.
    crumbs.push_back({label(b), b, compare_colour});
    return crumbs;
}

void compare_crumbs(
    state::AppState const& state, SelectionTarget const& a, SelectionTarget const& b, InspectorRequests& requests)
{
    constexpr float crumb_width = 140.0F;
    std::vector<Crumb> const crumbs = compare_crumb_list(state, a, b);
    // The index of B's crumb. A's own crumb, where there is one, sits just before it.
    std::size_t const last_of_a = crumbs.size() - 1;
    ImGui::Indent(12.0F);
    // ImGui adds the item spacing after the dummy, so subtracting it here makes the total 4
    // pixels.
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2.0F, 4.0F});
    float const right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - 12.0F;
    theme::FontRef const crumb_font = theme::font(theme::Face::MonoRegular, 10.0F);
    bool first = true;
    // Each item follows on the line when it fits, else starts the next.
    auto const flow = [&](float width) {
        if (first) {
            first = false;
            return;
        }
        ImGui::SameLine();
        // SameLine has already moved the cursor to where the item would start, so its right end
        // can be tested; NewLine undoes the move.
        if (ImGui::GetCursorScreenPos().x + width > right) {
            ImGui::NewLine();
        }
    };
    std::string labels;
    platform::a11y::open_group(
        components::node_over(ImGui::GetID("compare-crumbs"), platform::a11y::Role::List, "Compared nodes", {}));
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        Crumb const& entry = crumbs[i];
        bool const is_b = i == last_of_a;
        if (is_b) {
            theme::FontRef const plus_font = theme::font(theme::Face::InterRegular, 11.0F);
            flow(5.5F + components::text_size(plus_font, "+").x);
            // SameLine adds the item spacing of 2 pushed above, so the dummy is 3.5 wide and the
            // plus starts 5.5 after the crumb.
            ImGui::Dummy({5.5F - ImGui::GetStyle().ItemSpacing.x, 0.0F});
            ImGui::SameLine();
            ImGui::PushFont(plus_font.font, plus_font.size);
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "+");
            ImGui::PopFont();
            labels += " + ";
        } else if (i > 0) {
            flow(11.0F);
            crumb_separator();
            labels += " \u203A ";
        }
        flow(std::min(components::text_size(crumb_font, entry.label).x, crumb_width) + 21.0F);
        // B may also be an ancestor in A's path, giving two crumbs with one label; the index keeps
        // their ImGui ids apart.
        ImGui::PushID(static_cast<int>(i));
        bool const selected = is_b || i + 1 == last_of_a;
        if (crumb(true, entry.dot, entry.label, crumb_width, selected).clicked) {
            requests.select = entry.target;
        }
        ImGui::PopID();
        labels += entry.label;
    }
    platform::a11y::close_group();
    ImGui::PopStyleVar();
    ImGui::Unindent(12.0F);
    panel_dump().rows.push_back({"compare", "crumbs", labels, true});
}

void compare_body(std::optional<std::pair<core::Rect, core::Rect>> const& boxes, LengthScale scale,
    state::AppState const& state, InspectorRequests& requests)
{
    if (!boxes) {
        note_text("Both nodes need a box on the same page.", palette::muted_text);
        return;
    }
    auto const& [a, b] = *boxes;
    Gap const gap = measure_gap(a, b);
    section("Between A and B", true, [&] {
        ImGui::Indent(8.0F);
        theme::FontRef const big = theme::font(theme::Face::MonoMedium, 22.0F);
        std::string const distance = length(gap.distance, scale);
        ImGui::PushFont(big.font, big.size);
        ImGui::TextColored(
            ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::strong_text)), "%s", distance.c_str());
        ImGui::PopFont();
        theme::FontRef const small = theme::font(theme::Face::InterRegular, 12.0F);
        std::string const wording(gap_wording(gap));
        ImGui::PushFont(small.font, small.size);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "%s", wording.c_str());
        ImGui::PopFont();
        std::string chips_text;
        for (auto const& [value, unit] : unit_chips(gap.distance, scale)) {
            chips_text += chips_text.empty() ? "" : " \u00B7 ";
            chips_text += value + " " + unit;
        }
        ImGui::Dummy({0.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
        auto const chips = unit_chips(gap.distance, scale);
        // Two gaps of 6 come off before dividing by three. With 300 available, 288 / 3 - 18 gives
        // 78, and the 16 of padding makes each chip 94 wide.
        float const chip_width = std::max((ImGui::GetContentRegionAvail().x - 12.0F) / 3.0F - 18.0F, 20.0F);
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        theme::FontRef const value_font = theme::font(theme::Face::MonoRegular, 12.0F);
        theme::FontRef const unit_font = theme::font(theme::Face::MonoRegular, 10.0F);
        for (std::size_t i = 0; i < chips.size(); ++i) {
            if (i > 0) {
                ImGui::SameLine(0.0F, 6.0F);
            }
            ImVec2 const at = ImGui::GetCursorScreenPos();
            ImRect const chip {at, at + ImVec2 {chip_width + 16.0F, 12.0F + 10.0F + 14.0F}};
            // Reserves the space in the layout, since draw list calls do not move the cursor; the
            // position was read beforehand for the same reason.
            ImGui::Dummy(chip.GetSize());
            components::fill_rect(draw_list, chip, palette::badge_fill, 6.0F);
            components::stroke_rect_inside(draw_list, chip, palette::badge_stroke, 6.0F);
            components::draw_text(
                draw_list, value_font, at + ImVec2 {8.0F, 5.0F}, palette::strong_text, chips[i].first);
            components::draw_text(
                draw_list, unit_font, at + ImVec2 {8.0F, 19.0F}, palette::muted_text, chips[i].second);
        }
        ImGui::Unindent(8.0F);
        // Joins distance, wording and chips into one label, as the chips are painted directly and
        // are not ImGui text items.
        platform::a11y::report(components::node_over(
            ImGui::GetID("gap"), platform::a11y::Role::Label, distance + ", " + wording + ", " + chips_text, {}));
        panel_dump().rows.push_back({"Between A and B", distance, wording + " | " + chips_text, true});
    });
    section("Alignment", true, [&] { draw_rows(alignment_rows(a, b, scale), requests); });
    // The viewed page index is checked against the page count, so a document without pages gets no
    // print box section.
    if (state.document && state.document->view.page < state.document->document.pages.size()) {
        core::PageInfo const& page = state.document->document.pages[state.document->view.page];
        section("Print boxes", true, [&] { draw_rows(print_box_rows(page, scale), requests); });
    }
}

} // namespace quorven::app::inspector
