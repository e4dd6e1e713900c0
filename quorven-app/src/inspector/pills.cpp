/*
 * Condenses a selected node, or an object of the file, into short text badges and warning cards,
 * and draws the badges as one wrapping row. For a node, one branch is picked by the kind of target
 * and reads the document, its captured pages and the cached views; a fact that is not at hand
 * usually just leaves its badge out. Warnings come from the validation report first, and the
 * built-in checks run only when the report has nothing at the node. The functions that gather
 * facts return plain values, and only the last one draws.
 */
#include "inspector/pills.h"

#include "center/bytes.h"
#include "center/canvas/coverage.h"
#include "components/draw.h"
#include "components/layout.h"
#include "inspector/finding_card.h"
#include "platform/a11y.h"
#include "theme/theme.h"

#include <quorven/core/capture.h>
#include <quorven/core/format.h>
#include <quorven/core/glyph.h>
#include <quorven/core/json.h>
#include <quorven/core/rules.h>
#include <quorven/core/summary.h>
#include <quorven/core/view.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace quorven::app::inspector {

namespace {

using T = SelectionTarget;

// Page indices count from zero while the text counts from one, so index 0 reads "page 1".
std::string page_word(std::uint32_t page)
{
    return fmt::format("page {}", page + 1);
}

// The first token of a text split at spaces, commas and "[".
std::string first_token(std::string_view text)
{
    // Leading separators are skipped first, so an array yields its first entry: "[/ICCBased 8 0
    // R]" gives "/ICCBased". Text that is empty or holds separators only gives an empty string.
    std::size_t start = text.find_first_not_of(" ,[");
    if (start == std::string_view::npos) {
        return {};
    }
    std::size_t const end = text.find_first_of(" ,[", start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Appends pills by what the operator drew: an image gives its size and encoding, glyphs their
// number and font, anything else its name and page. The visible share follows for an operator that
// painted. Nothing is appended when the capture cannot supply the operator.
void operator_pills(state::AppState const& state, T::Operator const& op, std::vector<Pill>& pills)
{
    core::Document const& document = state.document->document;
    // The range test comes first so that ready() is asked only about pages the capture has. A page
    // not yet captured gives no pills for now.
    if (op.page >= document.captured.size() || !document.captured.ready(op.page)) {
        return;
    }
    // This local has to outlive `page`, `captured` and `image`, which all refer into the page it
    // holds.
    auto const page_ref = document.captured.ready(op.page);
    core::CapturedPage const& page = *page_ref;
    // The operator is fetched by position, which is right only while the list keeps each one at
    // its own execution index. On a mismatch no pills are better than those of another operator.
    if (op.exec_index >= page.ops.size() || page.ops[op.exec_index].exec_index != op.exec_index) {
        return;
    }
    core::capture::CapturedOp const& captured = page.ops[op.exec_index];
    std::size_t const first = captured.first_item;
    // The item range is cut to the items that exist: first 8 with a count of 5 on a page of 10
    // items runs from 8 to 10. A start past the end leaves an empty range, which the loop and the
    // `first < end` test both handle.
    std::size_t const end = std::min<std::size_t>(page.items.size(), first + captured.item_count);
    std::size_t glyphs = 0;
    core::capture::PaintItem const* image = nullptr;
    for (std::size_t i = first; i < end; ++i) {
        if (page.items[i].kind == core::capture::PaintKind::Glyph) {
            ++glyphs;
        }
    }
    // Only the first item is looked at, and an image there wins over any glyphs counted above.
    if (captured.painted && first < end && page.items[first].kind == core::capture::PaintKind::Image) {
        image = &page.items[first];
    }
    if (image) {
        core::capture::ImageData const& data = image->image();
        pills.push_back({fmt::format("{}\u00D7{}", data.width, data.height)});
        std::string detail;
        // The filter and colour space are read from the operator's property rows, since only the
        // dimensions and the inline flag are taken from the captured image.
        if (std::optional<core::NodeProps> const props = core::inspector_rows(document, op)) {
            std::string filter = first_token(core::props::row_value(props->groups, "Image", "Filter").value_or(""));
            if (filter == "none") {
                filter.clear();
            }
            std::string const space
                = first_token(core::props::row_value(props->groups, "Image", "ColorSpace").value_or(""));
            std::string const a = filter.empty() ? std::string {} : short_name(filter);
            std::string const b = space.empty() ? std::string {} : short_name(space);
            // The separator goes in only between two non-empty parts; otherwise the sum is simply
            // the one that exists. "/DCTDecode" with "/DeviceRGB" gives "DCT · RGB", and without a
            // filter just "RGB".
            detail = !a.empty() && !b.empty() ? a + " \u00B7 " + b : a + b;
        }
        if (detail.empty() && data.inline_image) {
            detail = "inline";
        }
        if (!detail.empty()) {
            pills.push_back({detail});
        }
    } else if (glyphs > 0) {
        pills.push_back({fmt::format("{} glyph{}", glyphs, core::plural(glyphs))});
        if (captured.state && captured.state->font_name) {
            std::string name = *captured.state->font_name;
            // Slashes are stripped because the format below puts one back. For a name made of
            // slashes alone the search returns npos, and the erase then empties the string.
            name.erase(0, name.find_first_not_of('/'));
            auto const [unit, user_unit] = state::display_unit(state);
            pills.push_back({fmt::format(
                "/{} \u00B7 {}", name, units::format_length(unit, captured.state->font_size * user_unit))});
        }
    } else {
        pills.push_back({std::string(std::string_view {captured.name})});
        pills.push_back({page_word(op.page)});
    }
    if (captured.painted) {
        if (auto const overlaps = core::capture::paint_overlaps(document.captured, op.page, op.exec_index)) {
            // The share is clamped before it is turned into a percentage, and the warning tone
            // tests it before rounding: 0.42 reads "42% visible" and warns, while exactly 1.0 does
            // not.
            double const visible = std::clamp(overlaps->visible, 0.0, 1.0);
            pills.push_back({fmt::format("{}% visible", std::lround(visible * 100.0)), visible < 1.0});
        }
    }
}

} // namespace

// Slashes go first because the prefix test looks at the very start of the text. "/DeviceN" becomes
// "N", while "/Device" has six letters left, fails the size test and stays "Device".
std::string short_name(std::string_view text)
{
    while (text.starts_with('/')) {
        text.remove_prefix(1);
    }
    // A prefix or suffix is taken off only when something remains, so that
    // a name that is nothing but the word keeps it.
    if (text.size() > 6 && text.starts_with("Device")) {
        text.remove_prefix(6);
    }
    if (text.size() > 6 && text.ends_with("Decode")) {
        text.remove_suffix(6);
    }
    if (text.size() > 5 && text.ends_with("Based")) {
        text.remove_suffix(5);
    }
    // The steps above only narrow the view; the copy made here frees the result from the lifetime
    // of the caller's text.
    return std::string(text);
}

std::string page_size_text(core::PageInfo const& page, units::LengthUnit unit)
{
    // A zero or negative user unit would give an empty or mirrored size, so it counts as 1.
    double const user_unit = page.user_unit > 0 ? page.user_unit : 1.0;
    double width = (page.crop_box.x1 - page.crop_box.x0) * user_unit;
    double height = (page.crop_box.y1 - page.crop_box.y0) * user_unit;
    // Rotations of 90 and 270 both leave 90 here and swap the sides; 0 and 180 leave 0 and keep
    // them.
    if (page.rotation % 180 == 90) {
        std::swap(width, height);
    }
    // The width is converted by hand and the height by format_length, which also writes the unit,
    // so the unit appears once, at the end.
    std::string text
        = fmt::format("{} \u00D7 {}", units::format_decimal(width * units::per_point(unit), units::decimals(unit)),
            units::format_length(unit, height));
    if (std::optional<std::string> const paper = core::pages::page_geometry(page).paper) {
        text += " \u00B7 " + *paper;
    }
    return text;
}

std::string box_source_text(core::BoxKind kind, core::BoxSource const& source)
{
    if (std::holds_alternative<core::BoxOwn>(source)) {
        return "own";
    }
    if (auto const* inherited = std::get_if<core::BoxInherited>(&source)) {
        return "inherited \u00B7 /Pages " + raw::object::write_reference(inherited->node);
    }
    // std::get throws for any alternative but BoxNotSet, so a new kind of source needs its own
    // branch above this line.
    core::BoxKind const from = std::get<core::BoxNotSet>(source).from;
    // A box that falls back on its own kind has no other box to name, so the text names the final
    // default instead.
    if (from == kind) {
        return "not set \u00B7 defaults to US Letter";
    }
    return fmt::format("not set \u00B7 defaults to {}", core::box_kind_name(from));
}

// `props` is read only for a structure element. The other kinds take their facts from the document
// itself, so they get their pills even when it is empty.
std::vector<Pill> target_pills(
    state::AppState const& state, SelectionTarget const& target, std::optional<core::NodeProps> const& props)
{
    std::vector<Pill> pills;
    if (!state.document) {
        return pills;
    }
    core::Document const& document = state.document->document;
    std::optional<state::ElementSummary> const& index = state.document->views.element_summary;
    // Missing properties and a missing row both come back as nullopt, so the callers need a single
    // test.
    auto element_row = [&](std::string_view key) -> std::optional<std::string> {
        return props ? core::props::row_value(props->groups, "Element", key) : std::nullopt;
    };
    if (auto const* element = target.get_if<T::StructElem>()) {
        if (auto const type = element_row("Type")) {
            pills.push_back({"/" + *type});
        }
        if (auto const bounds = state::ready_node_bounds(document, target)) {
            pills.push_back({page_word(bounds->page)});
        }
        // The presence of the row is enough, its text is not shown. "no Alt" needs the summary to
        // list the element, so an ordinary paragraph without the entry gets neither pill.
        if (element_row("Alt")) {
            pills.push_back({"Alt"});
        } else if (index && index->figures_without_alt.contains(element->ref)) {
            pills.push_back({"no Alt", true});
        }
        if (auto const lang = element_row("Lang")) {
            pills.push_back({*lang});
        }
    } else if (auto const* box = target.get_if<T::PageBox>()) {
        pills.push_back({std::string(core::box_kind_name(box->kind))});
        if (box->page < document.pages.size()) {
            core::PageInfo const& page = document.pages[box->page];
            auto const found = std::ranges::find(page.boxes, box->kind, &core::PageBox::kind);
            if (found != page.boxes.end()) {
                auto const [unit, user_unit] = state::display_unit(state);
                // The width needs the full factor, while the height below gets only the user unit
                // because format_length applies the rest.
                double const f = units::per_point(unit) * user_unit;
                pills.push_back({fmt::format("{} \u00D7 {}",
                    units::format_decimal((found->rect.x1 - found->rect.x0) * f, units::decimals(unit)),
                    units::format_length(unit, (found->rect.y1 - found->rect.y0) * user_unit))});
                pills.push_back({box_source_text(box->kind, found->source)});
            }
        }
    } else if (auto const* page_target = target.get_if<T::Page>()) {
        if (page_target->page < document.pages.size()) {
            core::PageInfo const& page = document.pages[page_target->page];
            pills.push_back({page_size_text(page, state.unit)});
            if (page.rotation != 0) {
                pills.push_back({fmt::format("rotated {}\u00B0", page.rotation)});
            }
            pills.push_back({fmt::format("{} boxes", page.boxes.size())});
        }
    } else if (auto const* marked = target.get_if<T::MarkedContent>()) {
        pills.push_back({fmt::format("MCID {}", marked->mcid)});
        pills.push_back({page_word(marked->page)});
        std::optional<SelectionTarget> owner;
        // A negative MCID would wrap to a huge number in the cast, so it is never looked up. The
        // page is part of the key because the same MCID can occur on several pages.
        if (index && marked->mcid >= 0) {
            auto const found
                = index->marked_content_owner.find({marked->page, static_cast<std::uint32_t>(marked->mcid)});
            if (found != index->marked_content_owner.end()) {
                owner = found->second;
            }
        }
        if (owner) {
            // An owner without a Type row adds no pill, but the content still does not count as
            // untagged.
            if (auto const owner_props = core::inspector_rows(document, *owner)) {
                if (auto const type = core::props::row_value(owner_props->groups, "Element", "Type")) {
                    pills.push_back({"/" + *type});
                }
            }
        } else {
            pills.push_back({"untagged", true});
        }
    } else if (auto const* artifact = target.get_if<T::Artifact>()) {
        pills.push_back({"artifact"});
        pills.push_back({page_word(artifact->page)});
    } else if (auto const* op = target.get_if<T::Operator>()) {
        operator_pills(state, *op, pills);
    } else if (target.is<T::Glyph>()) {
        if (auto const facts = core::glyph::glyph_facts(document, target)) {
            if (!facts->chars.empty()) {
                // Only the first character is shown: a glyph standing for "fi" reads U+0066.
                pills.push_back({fmt::format("U+{:04X}", static_cast<std::uint32_t>(facts->chars.front()))});
            }
            if (facts->font) {
                // The base font name is preferred and gets a slash in front; the resource name is
                // the fallback and is shown as it stands.
                if (facts->font->base_font) {
                    pills.push_back({"/" + *facts->font->base_font});
                } else if (facts->font->resource_name && !facts->font->resource_name->empty()) {
                    pills.push_back({*facts->font->resource_name});
                }
            }
            pills.push_back({"w " + units::format_decimal(facts->width, 4)});
        }
    }
    // No branch above adds more than four pills at present, so this cut takes effect only if one
    // of them grows.
    if (pills.size() > max_pills) {
        pills.resize(max_pills);
    }
    return pills;
}

std::vector<Pill> object_pills(object_facts::ObjectFacts const& facts)
{
    std::vector<Pill> pills;
    if (!facts.stream) {
        pills.push_back({facts.kind_line});
    } else {
        object_facts::StreamFacts const& stream = *facts.stream;
        std::string filters;
        // Filters keep their order in the stream: /ASCII85Decode and /FlateDecode read "ASCII85 +
        // Flate".
        for (std::string const& filter : stream.filters) {
            filters += filters.empty() ? "" : " + ";
            filters += short_name(filter);
        }
        pills.push_back({filters.empty() ? "no filter" : filters});
        // Equal lengths are shown once, since an arrow between two equal sizes would say nothing.
        // Without decoded data only the encoded length is given.
        if (stream.decoded && stream.decoded_len == stream.encoded_len) {
            pills.push_back({center::format_bytes(stream.encoded_len)});
        } else if (stream.decoded) {
            pills.push_back({fmt::format(
                "{} \u2192 {}", center::format_bytes(stream.encoded_len), center::format_bytes(stream.decoded_len))});
        } else {
            pills.push_back({center::format_bytes(stream.encoded_len)});
        }
    }
    // `changed_in` counts from zero, so 0 reads "rev 1".
    pills.push_back({fmt::format("rev {}", facts.changed_in + 1)});
    if (facts.replaced_earlier) {
        pills.push_back({"changed later", true});
    }
    return pills;
}

std::vector<NodeWarning> findings_at(std::span<core::LocatedFinding const> findings, SelectionTarget const& target)
{
    std::vector<NodeWarning> warnings;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        core::LocatedFinding const& finding = findings[i];
        // The match is exact: findings at a parent or child of the target are not gathered.
        if (finding.target != target) {
            continue;
        }
        NodeWarning warning;
        std::string base = finding.description;
        // A known rule supplies the title and the first sentence of its reason. For an unknown
        // rule the finding's description serves as both title and body.
        if (auto const rule = core::pdfua::lookup_rule(finding.rule)) {
            warning.title = std::string(rule->title);
            base = first_sentence(rule->why);
        } else {
            warning.title = finding.description;
        }
        warning.body = fmt::format("{} \u00B7 rule {}", base, clause_test(finding.rule));
        // This is the index in the whole report, not in the returned list. If findings 0 and 3
        // match, the second warning carries 3, which is what opening it needs.
        warning.details = static_cast<std::uint32_t>(i);
        warning.tone = CardTone::Error;
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

std::vector<NodeWarning> node_warnings(state::AppState& state, SelectionTarget const& target)
{
    std::vector<NodeWarning> warnings;
    if (!state.document) {
        return warnings;
    }
    core::Document const& document = state.document->document;
    if (document.validation) {
        warnings = findings_at(document.validation->findings, target);
    }
    // The built-in notes are held back once the report says something here, so the same defect is
    // not told twice.
    if (warnings.empty()) {
        if (auto const* op = target.get_if<T::Operator>()) {
            // The coverage may be null, which gives no note. The binary search relies on
            // `untagged_ops` being in ascending order.
            if (canvas::PageCoverage const* coverage = state::page_coverage(state.document->views, document, op->page);
                coverage && std::ranges::binary_search(coverage->untagged_ops, op->exec_index)) {
                warnings.push_back({"Not tagged and not an artifact", "Assistive technology cannot reach this content",
                    {}, CardTone::Error});
            }
        } else if (auto const* element = target.get_if<T::StructElem>()) {
            auto const& index = state.document->views.element_summary;
            if (index && index->figures_without_alt.contains(element->ref)) {
                warnings.push_back({"No alternative text", "Screen readers skip this figure", {}, CardTone::Warning});
            }
        }
    }
    // The first three are kept, so the order of the report decides which findings are seen.
    if (warnings.size() > 3) {
        warnings.resize(3);
    }
    return warnings;
}

void chip_row(std::span<Pill const> pills)
{
    if (pills.empty()) {
        return;
    }
    ImGui::Indent(12.0F);
    // ImGui adds the item spacing after the dummy, so it is taken off the height beforehand.
    ImGui::Dummy({0.0F, 2.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4.0F, 4.0F});
    // The right edge is fixed before the first pill, because the space available shrinks as the
    // cursor moves along.
    float const right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - 12.0F;
    std::string joined;
    for (std::size_t i = 0; i < pills.size(); ++i) {
        components::Pill pill;
        pill.text = pills[i].text;
        pill.tone = pills[i].warn ? theme::Tone::warn() : theme::Tone::neutral();
        if (i > 0) {
            // The cursor is moved beside the last pill first, to see where the next would start,
            // and NewLine takes that back if it does not fit: at 250 with an estimate of 60 and an
            // edge of 300, the pill wraps. One wider than the row still gets a line to itself.
            ImGui::SameLine();
            // Font, size and the 14 pixels of padding must agree with what components::pill draws,
            // or the row wraps too early or too late.
            float const estimate
                = components::text_size(theme::font(theme::Face::MonoRegular, 10.0F), pill.text).x + 14.0F;
            if (ImGui::GetCursorScreenPos().x + estimate > right) {
                ImGui::NewLine();
            }
        }
        components::Response const drawn = components::pill(pill);
        platform::a11y::report(
            components::node_over(ImGui::GetID(pill.text.c_str()), platform::a11y::Role::Label, pill.text, drawn.rect));
        // The dump joins the pills with bars and marks warnings with an exclamation mark, as in
        // "/Figure|page 3|!no Alt".
        joined += i == 0 ? "" : "|";
        joined += std::string(pills[i].warn ? "!" : "") + pills[i].text;
    }
    // The spacing is restored before the closing dummy, so that its height is worked out from the
    // same style value as the opening one.
    ImGui::PopStyleVar();
    panel_dump().rows.push_back({"pills", "pills", joined, true});
    ImGui::Dummy({0.0F, 2.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Unindent(12.0F);
}

} // namespace quorven::app::inspector
