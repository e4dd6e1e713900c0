/*
 * Turns glyph and font facts into inspector rows and draws a small specimen of the glyph with its
 * metrics. glyph_rows and font_rows only build data, which the two section functions pass to
 * draw_rows. The specimen's guide lines and the legend below it share one SpecimenMetrics value,
 * so the picture and the numbers agree. Lengths are scaled by the page's user unit before they are
 * converted to the chosen display unit.
 */
#include "inspector/font_rows.h"

#include "components/draw.h"
#include "components/layout.h"
#include "platform/a11y.h"
#include "theme/theme.h"

#include <quorven/core/format.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace quorven::app::inspector {

namespace {

namespace palette = theme::palette;
using core::glyph::FontFacts;
using core::glyph::GlyphFacts;
using T = SelectionTarget;

// Pads to at least four hex digits and lets longer values grow: "A" followed by a combining acute
// gives "U+0041 U+0301", and an emoji may take five digits. Empty input gives an empty string.
std::string code_points(std::span<char32_t const> chars)
{
    std::string text;
    for (char32_t const c : chars) {
        if (!text.empty()) {
            text += ' ';
        }
        text += fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    }
    return text;
}

std::string_view route_text(core::glyph::UnicodeSource source)
{
    switch (source) {
    case core::glyph::UnicodeSource::ToUnicode:
        return "via ToUnicode";
    case core::glyph::UnicodeSource::Encoding:
        return "via encoding";
    case core::glyph::UnicodeSource::Missing:
        break;
    }
    return {};
}

std::string signed_em(double value)
{
    return fmt::format("{:+.2f} em", value);
}

} // namespace

std::vector<RowSpec> glyph_rows(GlyphFacts const& facts, units::LengthUnit unit, double user_unit)
{
    std::vector<RowSpec> rows;
    if (facts.code.usable) {
        rows.emplace_back("Char code",
            fmt::format(
                "<{}>  {} byte{}", facts.code.text, facts.code.byte_count, core::plural(facts.code.byte_count)));
    } else {
        rows.emplace_back("Char code", "unknown");
    }
    if (facts.unicode && !facts.unicode->empty()) {
        std::string const text
            = fmt::format("{} '{}'  {}", code_points(facts.chars), *facts.unicode, route_text(facts.unicode_source));
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
        // The view borrows the bytes of text, which must stay alive until the call has returned.
        rows.emplace_back("Unicode", raw::object::text_lossy(raw::ByteView {bytes, text.size()}));
    } else {
        rows.emplace_back("Unicode", "none");
    }
    if (facts.actual_text) {
        std::string value = facts.actual_text->text;
        // Marks replacement text that was set on an enclosing sequence and not on the glyph's own.
        if (facts.actual_text->from_outer) {
            value += "  (inherited)";
        }
        rows.emplace_back("ActualText", std::move(value));
    } else {
        rows.emplace_back("ActualText", "\u2014  (inherits none)");
    }
    // The advance is in user space units, so the user unit turns it into points: an advance of 6
    // with a user unit of 2 is 12 points. The width before it in the row stays in thousandths and
    // is not scaled.
    double const width_points = facts.advance * user_unit;
    rows.emplace_back("Width",
        fmt::format("{} /1000 \u00B7 {}", core::format_number(facts.width), units::format_length(unit, width_points)));
    // Applies the same scaling to each component of the vector but leaves off the suffix, which
    // the row prints once after the brackets.
    auto in_unit = [&](double points) {
        return units::format_decimal(points * user_unit * units::per_point(unit), units::decimals(unit));
    };
    rows.emplace_back("Advance",
        fmt::format(
            "[{} {}] {}", in_unit(facts.advance_vector[0]), in_unit(facts.advance_vector[1]), units::suffix(unit)));
    return rows;
}

std::vector<RowSpec> font_rows(FontFacts const& facts)
{
    std::vector<RowSpec> rows;
    // Stays empty for a font without a reference of its own, and the resource row then has no
    // object to lead to.
    std::optional<SelectionTarget> font_link;
    if (facts.font_ref) {
        font_link = T::Object {*facts.font_ref};
    }
    std::string resource;
    // The four cases are name and reference ("/F1  →  12 0 R"), name alone, reference alone, and
    // "(none)".
    if (facts.resource_name) {
        resource = facts.font_ref
            ? fmt::format("/{}  \u2192  {}", *facts.resource_name, raw::object::write_reference(*facts.font_ref))
            : fmt::format("/{}", *facts.resource_name);
    } else {
        resource = facts.font_ref ? raw::object::write_reference(*facts.font_ref) : std::string("(none)");
    }
    rows.emplace_back("Resource", std::move(resource), false, false, std::nullopt, font_link);
    if (facts.base_font) {
        rows.emplace_back("BaseFont", *facts.base_font);
    }
    std::string subtype = fmt::format("/{}", facts.subtype.value_or(""));
    // A composite font has its outline type on its descendant, so both are shown, as in "/Type0 ·
    // CIDFontType2".
    if (facts.descendant_subtype) {
        subtype = fmt::format("{} \u00B7 {}", subtype, *facts.descendant_subtype);
    }
    rows.emplace_back("Subtype", std::move(subtype));
    if (facts.subtype == "Type3") {
        // Its glyphs are drawn by procedures in the file: there is no
        // program that could be missing.
        rows.emplace_back("Embedded", "glyph procedures (Type 3)");
    } else if (facts.embedded) {
        std::string embedded = facts.subset_prefix ? "subset" : "full";
        std::optional<SelectionTarget> program_link;
        // The row links to the font program only when both its kind and its reference are known.
        // With the kind alone it is still named, and with neither the row says just "subset" or
        // "full".
        if (facts.program && facts.program_ref) {
            embedded = fmt::format(
                "{} \u00B7 {} {}", embedded, *facts.program, raw::object::write_reference(*facts.program_ref));
            program_link = T::Object {*facts.program_ref};
        } else if (facts.program) {
            embedded = fmt::format("{} \u00B7 {}", embedded, *facts.program);
        }
        rows.emplace_back("Embedded", std::move(embedded), false, false, std::nullopt, program_link);
    } else {
        rows.emplace_back("Embedded", "not embedded", true);
    }
    if (facts.encoding) {
        rows.emplace_back("Encoding", *facts.encoding);
    }
    return rows;
}

// Ascent and descent are taken independently, so a font that lacks one keeps the default for that
// one and its own value for the other.
SpecimenMetrics specimen_metrics(std::optional<FontFacts> const& font)
{
    SpecimenMetrics metrics;
    if (font && font->ascent) {
        metrics.ascent = *font->ascent;
    }
    if (font && font->descent) {
        metrics.descent = *font->descent;
    }
    return metrics;
}

// Gives the baseline's distance from the ascent line as a share of the full height. Descent is
// negative below the baseline, so 0.75 and -0.25 give 0.75 / 1.0 = 0.75. The floor of 0.1 prevents
// a division by zero when both are zero.
double baseline_fraction(SpecimenMetrics metrics)
{
    return metrics.ascent / std::max(metrics.ascent - metrics.descent, 0.1);
}

std::vector<std::pair<std::string, std::string>> legend_columns(
    SpecimenMetrics metrics, std::optional<std::array<double, 4>> const& bbox)
{
    std::vector<std::pair<std::string, std::string>> columns {
        {"ascent", signed_em(metrics.ascent)}, {"descent", signed_em(metrics.descent)}};
    if (bbox) {
        columns.emplace_back("bbox",
            fmt::format("[{} {} {} {}]", core::format_number((*bbox)[0]), core::format_number((*bbox)[1]),
                core::format_number((*bbox)[2]), core::format_number((*bbox)[3])));
    }
    return columns;
}

// The letter is drawn with the interface's own face, not the document's font. Only the guide lines
// reflect the document's metrics.
void glyph_specimen(GlyphFacts const& facts)
{
    ImGui::Dummy({0.0F, 8.0F - ImGui::GetStyle().ItemSpacing.y});
    ImRect const box = components::place_item({64.0F, 64.0F});
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, box, palette::near_black, 6.0F);
    components::stroke_rect_inside(draw_list, box, palette::control_hovered, 6.0F);
    SpecimenMetrics const metrics = specimen_metrics(facts.font);
    float const ascent_y = box.Min.y + 8.0F;
    float const descent_y = box.Max.y - 8.0F;
    // With 8 points of margin at the top and bottom, the 64-point box leaves 48 between the ascent
    // and descent lines. A fraction of 0.75 puts the baseline 36 below the ascent line, 44 from
    // the top of the box.
    float const baseline_y = ascent_y + (box.GetHeight() - 16.0F) * static_cast<float>(baseline_fraction(metrics));
    ImU32 const line = theme::to_imgui(theme::with_alpha(palette::muted_text, 128));
    draw_list->AddLine({box.Min.x, ascent_y}, {box.Max.x, ascent_y}, line);
    draw_list->AddLine({box.Min.x, descent_y}, {box.Max.x, descent_y}, line);
    draw_list->AddLine({box.Min.x, baseline_y}, {box.Max.x, baseline_y},
        theme::to_imgui(theme::with_alpha(palette::glyph_baseline, 179)));
    // A glyph without a Unicode value has no text to draw, so a question mark takes its place.
    std::string const text = facts.unicode && !facts.unicode->empty() ? *facts.unicode : std::string("?");
    theme::FontRef const font = theme::font(theme::Face::InterSemiBold, 34.0F);
    // Only the width is used, to centre the text. The vertical position comes from the baseline.
    ImVec2 const extent = components::text_size(font, text);
    // The text stands on the baseline: its ascender's top lies one ascent
    // of the face above it.
    float const face_ascent = font.font->GetFontBaked(font.size)->Ascent;
    components::draw_text(
        draw_list, font, {box.GetCenter().x - extent.x / 2.0F, baseline_y - face_ascent}, palette::strong_text, text);
    ImGui::Dummy({0.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
    metrics_legend(metrics, facts.font ? facts.font->font_bbox : std::nullopt);
}

// Lays the columns side by side, each with its label above its value, and gathers the same text
// into one line for accessibility and the panel dump.
void metrics_legend(SpecimenMetrics metrics, std::optional<std::array<double, 4>> const& bbox)
{
    std::vector<std::pair<std::string, std::string>> const columns = legend_columns(metrics, bbox);
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 10.0F);
    float const w = components::text_size(font, "ascent").x;
    auto const n = static_cast<float>(columns.size());
    // Centres the row by treating each column as wide as the word "ascent", with gaps of 2. Three
    // columns of 30 take 94, so 200 available points leave a lead of 53. The lower bound of zero
    // starts the row at the left when space runs out.
    float const lead = std::max((ImGui::GetContentRegionAvail().x - (w * n + 2.0F * (n - 1.0F))) / 2.0F, 0.0F);
    ImGui::Dummy({std::round(lead * 32.0F) / 32.0F, 0.0F});
    std::string all;
    for (auto const& [label, value] : columns) {
        // On the first pass this joins the dummy that provides the lead. Later passes join the
        // previous group, with the gap of 2 assumed in the centring above.
        ImGui::SameLine(0.0F, 2.0F);
        // The group makes label and value count as one item. Without it the next SameLine would
        // continue beside the value alone.
        ImGui::BeginGroup();
        ImGui::PushFont(font.font, font.size);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "%s", label.c_str());
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::text)), "%s", value.c_str());
        ImGui::PopFont();
        ImGui::EndGroup();
        // Separates the columns for reading aloud: "ascent +0.75 em, descent -0.25 em".
        all += all.empty() ? "" : ", ";
        all += label;
        all += ' ';
        all += value;
    }
    platform::a11y::report(components::node_over(ImGui::GetID("metrics-legend"), platform::a11y::Role::Label, all, {}));
    panel_dump().rows.push_back({"Glyph", "legend", all, true});
}

void glyph_section(GlyphFacts const& facts, units::LengthUnit unit, double user_unit, InspectorRequests& requests)
{
    draw_rows(glyph_rows(facts, unit, user_unit), requests);
    // As in the other gaps here, the item spacing is subtracted because ImGui adds it after the
    // dummy, which leaves 10 points in total.
    ImGui::Dummy({0.0F, 10.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Indent(8.0F);
    glyph_specimen(facts);
    ImGui::Unindent(8.0F);
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
}

void font_section(FontFacts const& facts, InspectorRequests& requests)
{
    draw_rows(font_rows(facts), requests);
}

} // namespace quorven::app::inspector
