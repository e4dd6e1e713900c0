/*
 * Builds the top of the inspector: a breadcrumb of clickable labels and a header row with an icon
 * tile, a title of up to two rows, a subtitle and an optional Pin button. The text functions work
 * out titles and subtitles from the target and the page's capture, and separate layout functions
 * decide what fits before anything is drawn. Clicks are handed back to the caller, through
 * InspectorRequests for crumbs and HeaderResult for the header row, and nothing here changes the
 * selection itself. Several widths and heights are computed once for layout and again while
 * drawing, so the two sides have to be changed together.
 */
#include "inspector/header.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/layout.h"
#include "components/tooltip.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/path.h"
#include "theme/theme.h"

#include <quorven/core/format.h>
#include <quorven/core/glyph.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quorven::app::inspector {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using icons::Icon;
using T = SelectionTarget;

// The separator's 11 pixels plus the spacing of 2 that show_crumbs sets on either side of it.
constexpr float separator_room = 15.0F;
// The widest a label may be drawn, in pixels, before it is shortened; fit_crumbs makes its own
// exception for the first crumb.
constexpr float crumb_cap = 140.0F;
constexpr std::string_view ellipsis_label = "\u00B7\u00B7\u00B7";

theme::FontRef crumb_font()
{
    return theme::font(theme::Face::MonoRegular, 10.0F);
}

// Measures in the font crumb draws with; with another font the widths given to fit_crumbs would
// not match what appears.
float label_width(std::string const& label)
{
    return components::text_size(crumb_font(), label).x;
}

// The captured operator `index` of `page`, when the capture has it at its
// own execution index.
std::shared_ptr<core::capture::CapturedOp const> captured_op(
    core::Document const& document, std::uint32_t page, std::uint32_t index)
{
    auto captured = document.captured.ready(page).shared();
    // An operator is accepted only where its position in the list equals its execution index.
    // Callers get null for a page without a ready capture, an index past the end or a mismatch,
    // and have to test for it.
    if (!captured || index >= captured->ops.size() || captured->ops[index].exec_index != index) {
        return nullptr;
    }
    // Shares the page's ownership, so that the operator stays while it is
    // used.
    auto const* op = &captured->ops[index];
    return {std::move(captured), op};
}

} // namespace

Icon target_icon(SelectionTarget const& target)
{
    // The choice is made at compile time for each alternative of the target. A new alternative
    // still compiles and gets the braces of the last branch until it is given its own.
    return std::visit(
        [](auto const& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, T::Document>) {
                return Icon::FileText;
            } else if constexpr (std::is_same_v<K, T::Revision>) {
                return Icon::FileClock;
            } else if constexpr (std::is_same_v<K, T::Page> || std::is_same_v<K, T::PageBox>) {
                return Icon::Boxes;
            } else if constexpr (std::is_same_v<K, T::StructElem>) {
                return Icon::Network;
            } else if constexpr (std::is_same_v<K, T::MarkedContent> || std::is_same_v<K, T::Operator>) {
                return Icon::Layers;
            } else if constexpr (std::is_same_v<K, T::Artifact>) {
                return Icon::Ghost;
            } else if constexpr (std::is_same_v<K, T::Glyph>) {
                return Icon::Type;
            } else if constexpr (std::is_same_v<K, T::Diagnostic>) {
                return Icon::TriangleAlert;
            } else if constexpr (std::is_same_v<K, T::Finding>) {
                return Icon::ShieldCheck;
            } else {
                return Icon::Braces;
            }
        },
        target.value);
}

Icon object_icon(object_facts::FactsKind kind)
{
    using K = object_facts::FactsKind;
    switch (kind) {
    case K::ContentStream:
    case K::FormXObject:
        return Icon::Layers;
    case K::Image:
        return Icon::Image;
    case K::Page:
        return Icon::Boxes;
    case K::Font:
        return Icon::Type;
    default:
        return Icon::Braces2;
    }
}

// A target holds one alternative at a time, so the order of these tests does not matter. Kinds not
// named here, such as the document or a revision, are drawn muted.
theme::Color32 target_color(SelectionTarget const& target)
{
    if (target.is<T::Page>() || target.is<T::PageBox>()) {
        return palette::good;
    }
    if (target.is<T::StructElem>()) {
        return theme::palette::structure;
    }
    if (target.is<T::MarkedContent>() || target.is<T::Operator>() || target.is<T::Glyph>()) {
        return theme::palette::content;
    }
    if (target.is<T::Artifact>()) {
        return theme::palette::artifact;
    }
    if (target.is<T::Diagnostic>()) {
        return palette::warning;
    }
    if (target.is<T::Finding>()) {
        return palette::error;
    }
    return palette::muted_text;
}

// Without properties the target's key serves as both title and subtitle, so the header is not left
// blank.
HeaderTexts header_texts(std::optional<core::NodeProps> const& props, SelectionTarget const& target)
{
    std::string const key = core::target_key(target);
    if (props) {
        return {props->title, fmt::format("{} \u00B7 {}", key, props->kind), target_icon(target)};
    }
    return {key, key, target_icon(target)};
}

// Refines header_texts for two kinds of target. A captured operator gets its number in the
// subtitle, or a title naming the XObject if it is a Do; a glyph gets its character and the
// operator that shows it. Other targets, and operators the capture does not hold, keep the plain
// texts.
HeaderTexts content_header_texts(
    core::Document const& document, std::optional<core::NodeProps> const& props, SelectionTarget const& target)
{
    std::string const key = core::target_key(target);
    if (auto const* op_target = target.get_if<T::Operator>()) {
        auto const op = captured_op(document, op_target->page, op_target->exec_index);
        if (!op) {
            return header_texts(props, target);
        }
        if (op->name != "Do") {
            HeaderTexts texts = header_texts(props, target);
            texts.subtitle = fmt::format("{} \u00B7 op #{}", key, op_target->exec_index);
            return texts;
        }
        // captured_op has just found this page ready, so the reference is used without a test. It
        // is kept in a local because page refers into what it holds.
        auto const page_ref = document.captured.ready(op_target->page);
        core::CapturedPage const& page = *page_ref;
        std::string const name = op->operands.empty() ? std::string {} : std::string(op->operands.front());
        // A Do counts as an image when the first item it painted is one; first_item is checked
        // against the list before it is used as an index.
        bool const image = op->painted && op->item_count > 0 && op->first_item < page.items.size()
            && page.items[op->first_item].kind == core::capture::PaintKind::Image;
        std::string reference;
        // Forms are matched by the execution index of the Do that ran them. A form without an
        // object, or an image, leaves the reference empty and the subtitle is the key alone.
        for (core::capture::CapturedForm const& form : page.forms) {
            if (form.do_index == op_target->exec_index && form.object) {
                reference = " \u00B7 " + raw::object::write_reference(*form.object);
                break;
            }
        }
        return {fmt::format("{} XObject {}", image ? "Image" : "Form", name), key + reference,
            image ? Icon::Image : Icon::Layers};
    }
    if (auto const* glyph_target = target.get_if<T::Glyph>()) {
        std::optional<core::glyph::GlyphFacts> const facts = core::glyph::glyph_facts(document, target);
        std::string title = "Glyph";
        // A glyph without Unicode text, or with an empty one, keeps the plain title instead of
        // showing empty quotes.
        if (facts && facts->unicode && !facts->unicode->empty()) {
            title = fmt::format("Glyph '{}'", *facts->unicode);
        }
        // Stays empty when the page has no capture ready or the index lies past its operators; the
        // subtitle is still built then.
        std::string op_name;
        if (auto const captured = document.captured.ready(glyph_target->page)) {
            auto const& ops = captured->ops;
            if (glyph_target->exec_index < ops.size()) {
                op_name = std::string_view {ops[glyph_target->exec_index].name};
            }
        }
        return {title, fmt::format("{} \u00B7 in {} op #{}", key, op_name, glyph_target->exec_index), Icon::Type};
    }
    return header_texts(props, target);
}

std::string reading_order_summary(state::ReadingOrderFrom source, std::size_t elements, std::uint32_t backtracks)
{
    std::string_view const label = source == state::ReadingOrderFrom::Structure ? "from structure tree"
        : source == state::ReadingOrderFrom::Paint                              ? "from paint order"
                                                                                : "from speech order";
    std::string text = fmt::format("{} \u00B7 {} element{}", label, elements, core::plural(elements));
    // With no backtracks the last part is dropped rather than shown as a zero.
    if (backtracks > 0) {
        text += fmt::format(" \u00B7 {} backtrack{}", backtracks, core::plural(backtracks));
    }
    return text;
}

// Hides crumbs from the second onwards, one more at a time, until the estimated row fits. With
// four labels of 100, an ellipsis of 18 and a width of 320, each crumb counts 123 and the ellipsis
// 30. The totals are 537 with none hidden, 444 with one and 306 with two, so two are hidden. The
// last label may then take 320 - 123 - 45 - 30 - 23 = 99 pixels.
CrumbFit fit_crumbs(std::span<float const> label_widths, float ellipsis_width, float width)
{
    CrumbFit fit;
    std::size_t const count = label_widths.size();
    if (count == 0) {
        return fit;
    }
    std::size_t const last = count - 1;
    // A crumb that stands alone may take the row's width less its own padding, dot and spacing,
    // but at least 40; with others beside it, it is held to 120.
    float const first_cap = count == 1 ? std::max(width - 23.0F, 40.0F) : 120.0F;
    std::vector<float> estimated(count);
    for (std::size_t i = 0; i < count; ++i) {
        // 10 is the padding of 5 on both sides, 11 the dot with its gap and 2 the item spacing.
        // These repeat the sizes in crumb, so a change there has to be made here too.
        estimated[i] = std::min(label_widths[i], i == 0 ? first_cap : crumb_cap) + 10.0F + 11.0F + 2.0F;
    }
    // The ellipsis crumb is drawn without a dot, so its 11 pixels are missing here.
    float const ellipsis = std::min(ellipsis_width, crumb_cap) + 10.0F + 2.0F;
    auto total_for = [&](std::size_t hidden) {
        float total = estimated[0];
        for (std::size_t i = hidden + 1; i < count; ++i) {
            total += estimated[i] + separator_room;
        }
        if (hidden > 0) {
            total += ellipsis + separator_room;
        }
        return total;
    };
    // The first and last crumbs are never hidden, so at most last - 1 can be. The test keeps the
    // unsigned subtraction from wrapping for a single crumb, and the loop ends at this limit even
    // if the row is still too wide.
    std::size_t const most = last >= 1 ? last - 1 : 0;
    std::size_t hidden = 0;
    while (hidden < most && total_for(hidden) > width) {
        ++hidden;
    }
    fit.hidden = hidden;
    fit.max_widths.assign(count, crumb_cap);
    if (hidden == 0) {
        // Width left over goes to the first label, which may then grow past its cap. The lower
        // bound of 0 matters when the row does not fit although nothing may be hidden, as with two
        // long crumbs.
        fit.max_widths[0] = first_cap + std::max(width - total_for(0) - 2.0F, 0.0F);
    } else {
        fit.max_widths[0] = first_cap;
        fit.max_widths[last]
            = std::clamp(width - estimated[0] - (ellipsis + separator_room) - 30.0F - 23.0F, 40.0F, crumb_cap);
    }
    return fit;
}

void crumb_separator()
{
    ImRect const rect = components::place_item({11.0F, 11.0F});
    icons::paint_icon(Icon::ChevronRight, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y, 11.0F, palette::muted_text);
}

// Draws one crumb and reports clicks from the pointer or from accessibility actions alike. The
// last crumb has its own fill and outline, so it gets no hover fill. Its ID comes from the label,
// so crumbs with equal labels need different ID scopes from the caller.
components::Response crumb(bool node, theme::Color32 dot, std::string const& label, float max_width, bool last)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    theme::FontRef const font = crumb_font();
    theme::Color32 const text_colour = last ? palette::accent : node ? palette::text : palette::muted_text;
    ImVec2 const extent = components::text_size(font, label);
    bool const truncated = extent.x > max_width;
    float const shown = std::min(extent.x, max_width);
    // Rounds the height up to an even number: 11 becomes 12, and the crumb is 16 high with its
    // margin.
    float const line = std::ceil(extent.y / 2.0F) * 2.0F;
    // Left padding, dot and gap for a node, the label as shown, right padding; fit_crumbs counts
    // the same parts.
    ImVec2 const size {5.0F + (node ? 6.0F + 5.0F : 0.0F) + shown + 5.0F, line + 4.0F};
    ImRect const rect = components::place_item(size);
    ImGuiID const id = window->GetID(("crumb-" + label).c_str());
    components::Response response {id, rect, rect, window};
    // Reported before ItemAdd, which returns false for a clipped item, so a crumb outside the
    // visible area is still reported.
    components::report_widget({}, id, a11y::Role::Link, label, rect);
    if (ImGui::ItemAdd(rect, id)) {
        bool held = false;
        response.clicked = ImGui::ButtonBehavior(rect, id, &response.hovered, &held);
    }
    if (components::take_accessibility_actions(id, true)) {
        response.clicked = true;
    }
    ImDrawList* draw_list = window->DrawList;
    if (response.hovered && !last) {
        components::fill_rect(draw_list, rect, theme::white_alpha(10), 4.0F);
    }
    if (response.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (last) {
        components::fill_rect(draw_list, rect, theme::with_alpha(palette::accent, 31), 4.0F);
        components::stroke_rect_inside(draw_list, rect, palette::accent, 4.0F);
    }
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, rect, palette::accent, 4.0F);
    }
    float x = rect.Min.x + 5.0F;
    float const cy = rect.GetCenter().y;
    if (node) {
        draw_list->AddCircleFilled({x + 3.0F, cy}, 3.0F, theme::to_imgui(dot));
        x += 6.0F + 5.0F;
    }
    ImGui::PushFont(font.font, font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(text_colour));
    // The full extent is passed along so that ImGui can tell whether to shorten the text without
    // measuring it again.
    ImGui::RenderTextEllipsis(draw_list, {x, cy - extent.y / 2.0F}, {x + shown, cy + extent.y / 2.0F}, x + shown,
        label.c_str(), label.c_str() + label.size(), &extent);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (truncated) {
        components::hint_tooltip(response, label);
    }
    return response;
}

// Measures the labels, lets fit_crumbs choose how many to hide and draws the rest in one row. A
// click only stores the crumb's target in requests. An empty list draws nothing, which also keeps
// the size minus one below from wrapping.
void show_crumbs(std::span<Crumb const> crumbs, InspectorRequests& requests)
{
    if (crumbs.empty()) {
        return;
    }
    ImGui::Indent(12.0F);
    ImGui::Dummy({0.0F, 8.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2.0F, 4.0F});
    // Takes off the same 12 pixels on the right that the indent takes on the left.
    float const width = ImGui::GetContentRegionAvail().x - 12.0F;
    std::vector<float> widths;
    widths.reserve(crumbs.size());
    for (Crumb const& entry : crumbs) {
        widths.push_back(label_width(entry.label));
    }
    CrumbFit const fit = fit_crumbs(widths, label_width(std::string(ellipsis_label)), width);
    // For tests: what the "···" crumb's tooltip shows this frame.
    std::string tooltip;
    std::size_t const last = crumbs.size() - 1;
    std::string labels;
    // Joins the labels of hidden crumbs too, so the panel dump holds the full path however narrow
    // the panel is.
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        labels += i == 0 ? "" : " \u203A ";
        labels += crumbs[i].label;
    }
    platform::a11y::open_group(components::node_over(ImGui::GetID("breadcrumb"), a11y::Role::List, "Breadcrumb", {}));
    components::Row const row_height(18.0F);
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        // The hidden crumbs are numbers 1 to fit.hidden. The first of them draws one ellipsis
        // whose tooltip lists their labels, and the others draw nothing; a click on the ellipsis
        // selects nothing.
        if (i > 0 && i <= fit.hidden) {
            if (i == 1) {
                ImGui::SameLine();
                crumb_separator();
                std::string hidden;
                for (std::size_t h = 1; h <= fit.hidden; ++h) {
                    hidden += h == 1 ? "" : " \u203A ";
                    hidden += crumbs[h].label;
                }
                ImGui::SameLine();
                components::Response const& more
                    = components::hint_tooltip(crumb(false, {}, std::string(ellipsis_label), crumb_cap, false), hidden);
                std::optional<components::ShownTooltip> const& shown = components::last_shown_tooltip();
                // The last tooltip shown may belong to another widget, so the text counts only if
                // the IDs agree.
                if (shown && shown->widget == more.id) {
                    tooltip = hidden;
                }
            }
            continue;
        }
        if (i > 0) {
            ImGui::SameLine();
            crumb_separator();
            ImGui::SameLine();
        }
        // Two crumbs of one path may carry the same label.
        ImGui::PushID(static_cast<int>(i));
        bool const clicked = crumb(true, crumbs[i].dot, crumbs[i].label, fit.max_widths[i], i == last).clicked;
        ImGui::PopID();
        if (clicked) {
            requests.select = crumbs[i].target;
        }
    }
    platform::a11y::close_group();
    panel_dump().rows.push_back({"breadcrumb", "crumbs", labels, true});
    panel_dump().rows.push_back({"breadcrumb", "hidden", std::to_string(fit.hidden), true});
    platform::probe::record_value("inspector.crumb_tooltip", tooltip);
    ImGui::PopStyleVar();
    ImGui::Dummy({0.0F, 8.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Unindent(12.0F);
}

// Turns the target's tag path into crumbs, with labels from the open document and dots from
// target_color. Without a document, or with an empty path, no breadcrumb appears.
void show_breadcrumb(state::AppState const& state, SelectionTarget const& target, InspectorRequests& requests)
{
    if (!state.document) {
        return;
    }
    std::vector<SelectionTarget> const path = state::path::tag_path(state, target);
    std::vector<Crumb> crumbs;
    crumbs.reserve(path.size());
    for (SelectionTarget const& entry : path) {
        crumbs.push_back({state::target_label(state.document->document, entry), entry, target_color(entry)});
    }
    show_crumbs(crumbs, requests);
}

// The header's icon takes its colour from kind_color, while the dots of the crumbs use
// target_color.
HeaderMark kind_icon(Icon icon, SelectionTarget const& target)
{
    return {HeaderMark::Kind::Icon, icon, kind_color(target)};
}

HeaderMark finding_mark()
{
    // paint_mark draws its own circled X for this kind and does not read the icon given here.
    return {HeaderMark::Kind::Finding, Icon::ShieldCheck, palette::error};
}

void paint_mark(ImDrawList* draw_list, HeaderMark const& mark, ImRect const& square)
{
    if (mark.kind == HeaderMark::Kind::Icon) {
        icons::paint_icon(
            draw_list, mark.icon, square.Min.x, square.Min.y, square.Max.x, square.Max.y, 16.0F, mark.colour);
        return;
    }
    // A circled X.
    ImVec2 const centre = square.GetCenter();
    // In the 16-pixel square of the header tile this gives a radius of 7 and, below, arms reaching
    // 2.8 from the centre. The pixel taken off leaves room for the stroke, which extends 0.7
    // beyond the radius.
    float const radius = std::min(square.GetWidth(), square.GetHeight()) / 2.0F - 1.0F;
    float const half = 0.4F * radius;
    ImU32 const colour = theme::to_imgui(mark.colour);
    draw_list->AddCircle(centre, radius, colour, 0, 1.4F);
    draw_list->AddLine(centre - ImVec2(half, half), centre + ImVec2(half, half), colour, 1.4F);
    draw_list->AddLine(centre + ImVec2(-half, half), centre + ImVec2(half, -half), colour, 1.4F);
}

namespace {

// Title measuring and drawing share this font; if they differed, rows would break at the wrong
// places and the row height would be off.
theme::FontRef title_font()
{
    return theme::font(theme::Face::InterSemiBold, 17.0F);
}

// Where the text from `from` breaks to fit `width`: after the last word that
// fits, or after the last character that fits when no word does (one
// character at least).
std::size_t wrap_end(std::string_view text, std::size_t from, float width)
{
    theme::FontRef const font = title_font();
    char const* begin = text.data() + from;
    char const* stop = font.font->CalcWordWrapPosition(font.size, begin, text.data() + text.size(), width);
    // Taking one whole UTF-8 character, which may be several bytes, guarantees progress and never
    // splits a character. At the end of the text nothing is read.
    if (stop == begin && begin < text.data() + text.size()) {
        unsigned int codepoint = 0;
        stop += ImTextCharFromUtf8(&codepoint, begin, text.data() + text.size());
    }
    // The result counts from the start of text, not from `from`, so it can be passed on as the
    // next start.
    return static_cast<std::size_t>(stop - text.data());
}

std::size_t skip_blanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) {
        ++at;
    }
    return at;
}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// Splits the title into one or two rows for the given width. Blanks at the break belong to neither
// row, and a title with only blanks left after the first row stays at one. The header row uses the
// result for its height and header_title for drawing, so both must pass the same width.
TitleRows title_rows(std::string_view title, float width)
{
    TitleRows rows;
    std::size_t const first_end = wrap_end(title, 0, width);
    rows.first = std::string(trim_end(title.substr(0, first_end)));
    std::size_t const second_start = skip_blanks(title, first_end);
    if (second_start >= title.size()) {
        return rows;
    }
    std::string_view const rest = title.substr(second_start);
    std::size_t const second_end = wrap_end(title, second_start, width);
    // Nothing but blanks follows the second row, so it is complete and needs no ellipsis.
    if (skip_blanks(title, second_end) >= title.size()) {
        rows.second = std::string(trim_end(rest));
        return rows;
    }
    // More than two rows: the second is cut where it and "…" fit.
    rows.cut = true;
    constexpr std::string_view ellipsis = "\u2026";
    theme::FontRef const font = title_font();
    std::size_t fits = 0;
    // Adds one character at a time and measures it together with the ellipsis, so this cut may
    // fall inside a word. If not even one character fits, the row is the ellipsis alone.
    for (std::size_t at = 0; at < rest.size();) {
        unsigned int codepoint = 0;
        std::size_t const next = at
            + static_cast<std::size_t>(ImTextCharFromUtf8(&codepoint, rest.data() + at, rest.data() + rest.size()));
        // Blanks are trimmed before the ellipsis is added, here and in the final text, so the
        // string measured is the string drawn.
        std::string const candidate = std::string(trim_end(rest.substr(0, next))) + std::string(ellipsis);
        if (components::text_size(font, candidate).x > width) {
            break;
        }
        fits = next;
        at = next;
    }
    rows.second = std::string(trim_end(rest.substr(0, fits))) + std::string(ellipsis);
    return rows;
}

// Draws the title rows and the subtitle below them and returns the height used from origin down.
// header_row computes this height beforehand as its block, so each offset here has a counterpart
// there.
float header_title(
    std::string const& title, float width, std::string const& subtitle, ImVec2 origin, components::Response const& row)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const font = title_font();
    theme::FontRef const subtitle_font = theme::font(theme::Face::MonoRegular, 10.0F);
    TitleRows const rows = title_rows(title, width);
    float const line = components::text_size(font, "Ag").y;
    float y = origin.y - 2.0F;
    components::draw_text(draw_list, font, {origin.x, y}, palette::strong_text, rows.first);
    y += line;
    if (!rows.second.empty()) {
        components::draw_text(draw_list, font, {origin.x, y}, palette::strong_text, rows.second);
        y += line + 1.0F;
    }
    ImVec2 const subtitle_extent = components::text_size(subtitle_font, subtitle);
    ImGui::PushFont(subtitle_font.font, subtitle_font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
    float const subtitle_y = y + 1.0F;
    ImGui::RenderTextEllipsis(draw_list, {origin.x, subtitle_y}, {origin.x + width, subtitle_y + subtitle_extent.y},
        origin.x + width, subtitle.c_str(), subtitle.c_str() + subtitle.size(), &subtitle_extent);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (rows.cut) {
        // The whole title shows while the pointer rests on the cut one.
        components::Response title_response = row;
        // The row's response covers the whole header; its area and hover are narrowed to the
        // title, so the tooltip does not appear over the tile or the subtitle.
        title_response.rect = {{origin.x, origin.y}, {origin.x + width, y}};
        title_response.interact_rect = title_response.rect;
        title_response.hovered
            = row.hovered && ImGui::IsMouseHoveringRect(title_response.rect.Min, title_response.rect.Max);
        components::hint_tooltip(title_response, title);
    }
    return subtitle_y + subtitle_extent.y - origin.y;
}

// Shows the given state and returns whether it was clicked; switching the pin is left to the
// caller.
bool pin_button(bool pinned)
{
    components::IconButton button;
    button.label = "Pin";
    button.icon = Icon::Pin;
    button.icon_only = true;
    button.selected = pinned;
    button.toggle = true;
    components::Response const pressed = components::icon_button(button);
    components::hint_tooltip(pressed, "Keep the inspector on this node while the selection moves");
    return pressed.clicked;
}

// Lays out the header in an order that matters: the height is worked out first, then the Pin
// button is placed, then the row is added as one clickable item, and the title is drawn last
// because its tooltip needs the row's hover state.
HeaderResult header_row(HeaderMark const& mark, PinButton pin, std::string const& title, std::string const& subtitle)
{
    HeaderResult result;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::Indent(12.0F);
    ImGui::Dummy({0.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
    ImVec2 const origin = window->DC.CursorPos;
    float const width = ImGui::GetContentRegionAvail().x - 12.0F;
    ImDrawList* draw_list = window->DrawList;
    // Icon tile.
    ImRect const tile {origin, origin + ImVec2 {32.0F, 32.0F}};
    components::fill_rect(draw_list, tile, palette::control, 6.0F);
    // The inset of 8 on each side leaves a square of 16 in the tile of 32.
    paint_mark(draw_list, mark, {tile.Min + ImVec2(8.0F, 8.0F), tile.Max - ImVec2(8.0F, 8.0F)});
    platform::probe::record_rect("inspector.header_tile", tile.Min.x, tile.Min.y, tile.Max.x, tile.Max.y);
    // Title block.
    float const spacing = ImGui::GetStyle().ItemSpacing.x;
    // With a width of 300, a spacing of 8 and a Pin button, the column is 300 - 32 - 8 - 34 - 8 =
    // 218, and 252 without the button. The 34 covers the button's 26 and 8 more; the column never
    // falls below 60.
    float const column = std::max(width - 32.0F - spacing - (pin != PinButton::Hidden ? 34.0F : 0.0F) - spacing, 60.0F);
    float const x = tile.Max.x + spacing;
    // The row's height follows the title's rows; the pointer is tested
    // against the rectangle of the frame before.
    ImGuiID const row_id = window->GetID("header-row");
    TitleRows const rows = title_rows(title, column);
    theme::FontRef const subtitle_font = theme::font(theme::Face::MonoRegular, 10.0F);
    float const line = components::text_size(title_font(), "Ag").y;
    // Mirrors the steps of header_title. With a title line of 20 and a subtitle of 12, one row
    // gives 20 + 1 + 12 - 2 = 31, which the tile raises to 32, and two rows give 40 + 1 + 1 + 12 -
    // 2 = 52.
    float const block = line * (rows.second.empty() ? 1.0F : 2.0F) + (rows.second.empty() ? 0.0F : 1.0F) + 1.0F
        + components::text_size(subtitle_font, subtitle).y - 2.0F;
    float const height = std::max(32.0F, block);
    ImRect const row {origin, {origin.x + width, origin.y + height}};
    // The Pin button takes the pointer before the row under it.
    if (pin != PinButton::Hidden) {
        ImGui::SetCursorScreenPos({row.Max.x - 26.0F, origin.y + (height - 26.0F) / 2.0F});
        result.pin_clicked = pin_button(pin == PinButton::On);
        // Placing the button moved the cursor; without this the row item would not start at the
        // header's top left corner.
        ImGui::SetCursorScreenPos(origin);
    }
    platform::a11y::report(components::node_over(
        ImHashStr("title", 0, row_id), a11y::Role::Label, title + ", " + subtitle, {{x, origin.y}, row.Max}));
    ImGui::ItemSize(row.GetSize());
    // NoNav keeps keyboard navigation from stopping on the row.
    ImGui::ItemAdd(row, row_id, nullptr, ImGuiItemFlags_NoNav);
    bool hovered = false;
    bool held = false;
    result.row.clicked = ImGui::ButtonBehavior(
        row, row_id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // This replaces the whole response, so the click is passed in and the ID, rectangles and hover
    // state are set again afterwards.
    result.row = components::last_item_response(result.row.clicked, held);
    result.row.id = row_id;
    result.row.rect = row;
    result.row.interact_rect = row;
    result.row.hovered = hovered;
    result.row.secondary_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    (void)header_title(title, column, subtitle, {x, origin.y}, result.row);
    platform::probe::record_value("inspector.header_title_rows", static_cast<double>(rows.second.empty() ? 1 : 2));
    ImGui::Dummy({0.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Unindent(12.0F);
    return result;
}

HeaderResult node_header(
    Icon icon, SelectionTarget const& target, PinButton pin, std::string const& title, std::string const& subtitle)
{
    return header_row(kind_icon(icon, target), pin, title, subtitle);
}

HeaderResult finding_header(PinButton pin, std::string const& title, std::string const& subtitle)
{
    return header_row(finding_mark(), pin, title, subtitle);
}

// A comparison has no Pin button, so pin_clicked is not set by this header and the title column is
// 34 wider.
HeaderResult compare_header(std::string const& title, std::string const& subtitle)
{
    return header_row({HeaderMark::Kind::Icon, Icon::Ruler, palette::accent}, PinButton::Hidden, title, subtitle);
}

void nothing_selected()
{
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "Nothing selected.");
}

// The icon follows the kind of object found in the facts rather than the selection target, and the
// colour is the accent for every kind.
HeaderResult object_header(
    object_facts::ObjectFacts const& facts, PinButton pin, std::string const& title, std::string const& subtitle)
{
    return header_row({HeaderMark::Kind::Icon, object_icon(facts.kind), palette::accent}, pin, title, subtitle);
}

} // namespace quorven::app::inspector
