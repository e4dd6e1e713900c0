/*
 * Draws one validation finding as a stack of titled sections, and computes the text those sections
 * show. finding_card looks up the rule and builds the example once, then hands section one closure
 * for each body. where_rows, verapdf_rows and finding_example only compute data, while card_note
 * and show_example draw it and also report the same text to the accessibility tree and the panel
 * dump. The example follows the rule's fix advice, or the fallback note when the catalogue has no
 * entry for the rule.
 */
#include "inspector/finding_card.h"

#include "components/draw.h"
#include "theme/theme.h"

#include <quorven/core/props.h>
#include <quorven/core/rules.h>
#include <quorven/core/view.h>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

namespace quorven::app::inspector {

namespace {

namespace palette = theme::palette;
using T = SelectionTarget;

// The item rectangle read for the accessibility node belongs to the wrapped text, so no other item
// may be submitted between drawing the text and reporting it. The node's ID is hashed from the
// text within the current ID scope.
void card_note(std::string const& text)
{
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 13.0F);
    ImGui::Indent(8.0F);
    ImGui::PushFont(font.font, font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::text));
    // The wrap position lies 8 points short of the right edge, matching the indent on the left.
    // The floor of 20 keeps it to the right of the cursor in a very narrow panel, where the
    // subtraction could otherwise go negative.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - 8.0F, 20.0F));
    // The text is passed as an argument to "%s" so that a percent sign in it is not read as a
    // format directive.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Unindent(8.0F);
    platform::a11y::report(components::node_over(ImGui::GetID(text.c_str()), platform::a11y::Role::Label, text,
        {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}));
    panel_dump().rows.push_back({"", "note", text, true});
}

// Paints straight into the draw list, which does not move the layout, so the box's space has to be
// reserved separately.
void show_example(std::vector<ExampleLine> const& lines)
{
    // ImGui adds the item spacing after the dummy, so it is subtracted here to make the gap 4
    // points in total: with the card's spacing of 1 the dummy is 3 high.
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Indent(8.0F);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    float const width = ImGui::GetContentRegionAvail().x - 8.0F;
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 11.0F);
    float const line = font.size + 1.0F;
    // The position must be read before the dummy below advances the cursor past the box.
    ImVec2 const origin = window->DC.CursorPos;
    // 8 points of padding above and below plus 12 for each line of the 11-point face: five lines
    // give 16 + 60 = 76.
    ImRect const box {origin, origin + ImVec2 {width, 16.0F + line * static_cast<float>(lines.size())}};
    ImGui::Dummy(box.GetSize());
    components::fill_rect(draw_list, box, palette::near_black, 6.0F);
    components::stroke_rect_inside(draw_list, box, palette::badge_stroke, 6.0F);
    bool any_added = false;
    std::string all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ImVec2 const at {box.Min.x + 10.0F, box.Min.y + 8.0F + line * static_cast<float>(i)};
        if (lines[i].added) {
            any_added = true;
            // The band spans the full box width and is painted before the text, since later draw
            // calls cover earlier ones.
            components::fill_rect(
                draw_list, {{box.Min.x, at.y}, {box.Max.x, at.y + line}}, theme::with_alpha(palette::good, 31), 0.0F);
        }
        // Both prefixes are one character wide, so in the monospaced face added and existing lines
        // stay aligned.
        std::string const text = (lines[i].added ? "+" : " ") + lines[i].text;
        components::draw_text(draw_list, font, at, lines[i].added ? palette::good : palette::text, text);
        all += text + "\n";
    }
    platform::a11y::report(components::node_over(ImGui::GetID("example"), platform::a11y::Role::Label, all, box));
    panel_dump().rows.push_back({"", "example", all, true});
    // The disclaimer belongs to an invented line, so an example that only repeats the object goes
    // without it.
    if (any_added) {
        theme::FontRef const small = theme::font(theme::Face::InterRegular, 11.0F);
        ImGui::PushFont(small.font, small.size);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)),
            "Example only. quorven never changes your file.");
        ImGui::PopFont();
    }
    ImGui::Unindent(8.0F);
}

// Finds the zero-based page a target lies on. Targets that carry a page answer directly. Others
// depend on the node's bounds, so the result is none when no bounds are returned.
std::optional<std::uint32_t> target_page(core::Document const& document, SelectionTarget const& target)
{
    return std::visit(
        [&](auto const& kind) -> std::optional<std::uint32_t> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, T::Page> || std::is_same_v<K, T::PageBox>
                || std::is_same_v<K, T::MarkedContent> || std::is_same_v<K, T::Artifact>
                || std::is_same_v<K, T::Operator> || std::is_same_v<K, T::Glyph>) {
                return kind.page;
            } else {
                auto const bounds = state::ready_node_bounds(document, target);
                return bounds ? std::optional {bounds->page} : std::nullopt;
            }
        },
        target.value);
}

} // namespace

// A key without a space comes back whole, and one that ends in a space gives an empty string.
std::string clause_test(std::string_view rule_key)
{
    std::size_t const space = rule_key.rfind(' ');
    return std::string(space == std::string_view::npos ? rule_key : rule_key.substr(space + 1));
}

// Cutting at the last dash keeps the clause's dotted number intact: "7.18.1-2" gives "7.18.1".
// Text without a dash is returned unchanged.
std::string clause_of(std::string_view test)
{
    std::size_t const dash = test.rfind('-');
    return std::string(dash == std::string_view::npos ? test : test.substr(0, dash));
}

// The space after the period is part of the match, so a number such as "7.1" does not end the
// sentence. Both branches drop the final period: "Fix it. Then check." gives "Fix it", and
// "Done..." gives "Done".
std::string first_sentence(std::string_view text)
{
    std::size_t const stop = text.find(". ");
    if (stop != std::string_view::npos) {
        return std::string(text.substr(0, stop));
    }
    while (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Steps are counted as slashes plus one, so a leading slash counts as a step too: "a/b" has two
// and stays whole, while "a/b/c" and "/a/b" have three and become ".../c" and ".../b".
std::string verapdf_path(std::string_view context)
{
    std::size_t pieces = 1;
    for (char const c : context) {
        pieces += c == '/' ? 1 : 0;
    }
    if (pieces >= 3) {
        return fmt::format(".../{}", context.substr(context.rfind('/') + 1));
    }
    return std::string(context);
}

std::optional<std::vector<ExampleLine>> finding_example(
    core::Document const& document, core::LocatedFinding const& finding)
{
    if (!finding.target) {
        return std::nullopt;
    }
    std::optional<raw::ObjRef> ref;
    if (auto const* object = finding.target->get_if<T::Object>()) {
        ref = object->ref;
    } else if (auto const* element = finding.target->get_if<T::StructElem>()) {
        ref = element->ref;
    }
    if (!ref) {
        return std::nullopt;
    }
    // A structure element is looked up as a plain object by its reference, so both kinds of target
    // yield rows for the underlying object.
    std::optional<core::NodeProps> const props = core::inspector_rows(document, T::Object {*ref});
    if (!props) {
        return std::nullopt;
    }
    auto const value = std::ranges::find(props->groups, "Value", &core::PropGroup::name);
    if (value == props->groups.end()) {
        return std::nullopt;
    }
    std::vector<ExampleLine> lines {{fmt::format("{} {} obj", ref->num, ref->generation)}, {"<<"}};
    // At most 14 entries are shown. With the frame, the ellipsis and an added /Alt the example
    // never exceeds 20 lines, which bounds the height of the box in show_example.
    for (std::size_t i = 0; i < value->rows.size() && i < 14; ++i) {
        lines.push_back({fmt::format("  {} {}", value->rows[i].key, value->rows[i].value)});
    }
    if (value->rows.size() > 14) {
        lines.push_back({"  \u2026"});
    }
    // The search covers all the rows, not just the 14 shown, so an /Alt hidden behind the ellipsis
    // still prevents a second one from being suggested.
    if (clause_test(finding.rule) == "7.3-1"
        && std::ranges::find(value->rows, "/Alt", &core::PropRow::key) == value->rows.end()) {
        lines.push_back({"  /Alt (Describe what the figure shows)", true});
    }
    lines.push_back({">>"});
    lines.push_back({"endobj"});
    return lines;
}

// Without a target or an open document only the veraPDF path row is returned. Otherwise the rows
// run from the owning element to the content or, failing that, the page.
std::vector<RowSpec> where_rows(state::AppState const& state, core::LocatedFinding const& finding)
{
    std::vector<RowSpec> rows;
    if (finding.target && state.document) {
        core::Document const& document = state.document->document;
        SelectionTarget const& at = *finding.target;
        std::optional<SelectionTarget> element;
        if (at.is<T::StructElem>()) {
            element = at;
        } else if (auto const* marked = at.get_if<T::MarkedContent>();
            marked && marked->mcid >= 0 && state.document->views.element_summary) {
            // Marked content names no element itself, so its owner is looked up by page and MCID.
            // The check above for a negative MCID must come first, because the cast would turn -1
            // into 4294967295.
            auto const& owners = state.document->views.element_summary->marked_content_owner;
            auto const found = owners.find({marked->page, static_cast<std::uint32_t>(marked->mcid)});
            if (found != owners.end()) {
                element = found->second;
            }
        }
        if (element) {
            // The target key is the fallback label for an owner that is not a structure element.
            // For one that is, the label combines its title and reference, as in "/Figure 12 0 R".
            std::string value = core::target_key(*element);
            if (auto const* owner = element->get_if<T::StructElem>()) {
                std::optional<core::NodeProps> const props = core::inspector_rows(document, *element);
                value = fmt::format(
                    "/{} {} {} R", props ? props->title : std::string {}, owner->ref.num, owner->ref.generation);
            }
            rows.emplace_back("Element", value, false, false, std::nullopt, *element);
        }
        // Set once a content row has been added. That row already names the page, so the separate
        // page row is left out.
        bool content = false;
        if (auto const* op = at.get_if<T::Operator>()) {
            if (auto const captured_page = document.captured.ready(op->page)) {
                auto const& ops = captured_page->ops;
                // An operator is accepted only if the entry at that position carries the same
                // execution index, so a list that is shorter or numbered differently does not
                // produce a row for the wrong operator.
                if (op->exec_index < ops.size() && ops[op->exec_index].exec_index == op->exec_index) {
                    rows.emplace_back("Content",
                        fmt::format("op #{} {} \u00B7 page {}", op->exec_index,
                            std::string_view {ops[op->exec_index].name}, op->page + 1));
                    content = true;
                }
            }
        } else if (auto const* marked = at.get_if<T::MarkedContent>()) {
            if (marked->page < document.captured.size() && document.captured.ready(marked->page)) {
                auto const page_ref = document.captured.ready(marked->page);
                core::CapturedPage const& page = *page_ref;
                for (core::capture::MarkedSequence const& sequence : page.marked) {
                    if (sequence.properties.mcid != marked->mcid) {
                        continue;
                    }
                    std::string painter = "no painting operator";
                    // The end is exclusive. A sequence that was never closed runs to the end of
                    // the page, and a recorded end beyond the list is clamped so that the loop
                    // stays in range.
                    std::size_t const end
                        = sequence.end ? std::min<std::size_t>(*sequence.end, page.ops.size()) : page.ops.size();
                    // Starts after the operator that opens the sequence and stops at the first one
                    // that painted. Widening before the addition keeps the index from wrapping in
                    // 32 bits.
                    for (std::size_t i = std::size_t {sequence.begin} + 1; i < end; ++i) {
                        core::capture::CapturedOp const& candidate = page.ops[i];
                        if (candidate.painted) {
                            // "Do" alone does not say what was painted, so its first operand, the
                            // XObject's name, is shown with it.
                            painter = candidate.name == "Do" && !candidate.operands.empty()
                                ? fmt::format("Do {}", candidate.operands.front())
                                : std::string(std::string_view {candidate.name});
                            break;
                        }
                    }
                    rows.emplace_back("Content",
                        fmt::format("MCID {} \u00B7 {} \u00B7 page {}", marked->mcid, painter, marked->page + 1));
                    content = true;
                    // The first sequence on the page with this MCID decides the row, even if
                    // nothing in it paints.
                    break;
                }
            }
        }
        if (!content) {
            if (auto const page = target_page(document, at)) {
                rows.emplace_back("Page", std::to_string(*page + 1));
            }
        }
    }
    // The value may be shortened, so the full context is handed over with it.
    rows.emplace_back("veraPDF path", verapdf_path(finding.context), false, false, finding.context);
    return rows;
}

std::vector<RowSpec> verapdf_rows(core::LocatedFinding const& finding)
{
    std::vector<RowSpec> rows {{"Requirement", finding.description}};
    if (finding.message) {
        rows.emplace_back("Message", *finding.message);
    }
    return rows;
}

// Does nothing without an open document. That return comes before PushID, which keeps the ID stack
// balanced.
void finding_card(
    state::AppState const& state, std::uint32_t index, core::LocatedFinding const& finding, InspectorRequests& requests)
{
    if (!state.document) {
        return;
    }
    // The section and example IDs are fixed strings, so the index in the ID scope is what keeps
    // the cards of several findings apart.
    ImGui::PushID(static_cast<int>(index));
    auto const rule = core::pdfua::lookup_rule(finding.rule);
    std::optional<std::vector<ExampleLine>> const example = finding_example(state.document->document, finding);
    // Each body keeps its items one point apart.
    auto body = [](auto const& draw) {
        // The wrapper holds draw by reference, so the lambda passed to it must outlive the section
        // call. The style is pushed and popped inside, so the spacing applies to the body alone.
        return [&draw] {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
            draw();
            ImGui::PopStyleVar();
        };
    };
    auto const with_example = [&] {
        if (example) {
            show_example(*example);
        }
    };
    // An unknown rule gets a single section in place of the two for reason and remedy, and the
    // example moves into it.
    if (!rule) {
        auto const what_failed = [&] {
            card_note("quorven has no plain-language note for this rule yet. veraPDF's wording is below.");
            with_example();
        };
        section("finding-why", "What failed", true, body(what_failed));
    } else {
        auto const why = [&] { card_note(std::string(rule->why)); };
        auto const how = [&] {
            card_note(std::string(rule->how));
            // A match by clause is less specific than one for the exact test, so the reader is
            // told. A key ending in "7.1-3" yields "General guidance for clause 7.1".
            if (rule->kind == core::pdfua::RuleMatchKind::ByClause) {
                note_text(
                    "General guidance for clause " + clause_of(clause_test(finding.rule)), palette::muted_text, 11.0F);
            }
            with_example();
        };
        section("finding-why", "Why it matters", true, body(why));
        section("finding-how", "How to fix", true, body(how));
    }
    // The rows are built when the body is drawn, and requests collects what the user asks for
    // through them.
    auto const where = [&] { draw_rows(where_rows(state, finding), requests); };
    auto const says = [&] { draw_rows(verapdf_rows(finding), requests); };
    section("finding-where", "Where", true, body(where));
    section("finding-verapdf", "veraPDF says", true, body(says));
    ImGui::PopID();
}

} // namespace quorven::app::inspector
