/*
 * Draws the navigator panel and works out what its search text means on the Pages tab. Each frame
 * show_navigator opens a child window and show_body fills it with the header, the search field and
 * then the body that the current tab calls for. All of them read the tab, the search text and the
 * open document from the shared AppState, so a change made by one is picked up by whatever reads
 * it next. The page functions below need no window: a query is parsed once, tested against each
 * page, and the matching indices are kept in NavigatorCaches until the pages or the search text
 * change.
 */
#include "navigator/navigator.h"

#include "center/canvas/coverage.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/response.h"
#include "components/tooltip.h"
#include "navigator/nav_row.h"
#include "navigator/objects.h"
#include "navigator/pages.h"
#include "navigator/text.h"
#include "navigator/tree_view.h"
#include "navigator/validation_tab.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/app_state.h"
#include "theme/theme.h"
#include "units.h"
#include "validation.h"

#include <quorven/core/format.h>
#include <quorven/core/summary.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quorven::app::navigator {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using core::SelectionTarget;
using state::NavigatorTab;

struct TabTexts {
    char const* title;
    char const* placeholder;
    char const* empty;
};

// texts() indexes this table with the numeric value of the tab, so the entries have to stand in
// the order of the NavigatorTab enumerators, and a new tab needs its entry at the matching place.
constexpr std::array<TabTexts, 7> tab_texts {{
    {"Structure", "Filter by role, obj, MCID, /Alt\u2026", "This file has no structure tree."},
    {"Content", "Filter by operator, font, text\u2026", "This page has no content."},
    {"Artifacts", "Filter by operator, font, text\u2026", "This page has no artifacts."},
    {"Pages", "Jump to page, size, rotation\u2026", "This file has no pages."},
    {"Objects", "Filter by obj num, /Type, key\u2026", ""},
    {"Revisions", "Filter revisions\u2026", "This file has one revision."},
    {"Validation", "Filter by rule\u2026", ""},
}};

TabTexts const& texts(NavigatorTab tab)
{
    return tab_texts[static_cast<std::size_t>(tab)];
}

// Accepts plain digits after at most one plus sign, which has to be removed first because
// std::from_chars does not take one. Empty text, a minus sign, inner spaces and a number too large
// for Number all give nullopt: "70000" parses as 32 bits but not as std::uint16_t.
template<typename Number>
std::optional<Number> parse_unsigned(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    Number value {};
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The whole text has to be a number, so "612pt" is refused because parsing stops before its end.
// std::from_chars also reads words such as "inf" and "nan", which is why the result must be finite
// as well.
std::optional<double> parse_decimal(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Content and Artifacts give the same key, so the header's buttons act on one tree for both. The
// page is part of that key, which makes the tree a different one on each page. A tab without a
// tree gives nullopt, and header() then offers no expand and collapse buttons.
std::optional<TreeKey> tree_key_of(state::AppState const& state)
{
    switch (state.navigator.tab) {
    case NavigatorTab::Tags:
        return TreeKey {false, {core::TreeKind::Tree::Tags, 0}};
    case NavigatorTab::Content:
    case NavigatorTab::Artifacts:
        return TreeKey {false, {core::TreeKind::Tree::Content, state.document->view.page}};
    case NavigatorTab::Revisions:
        return TreeKey {true, {}};
    default:
        return std::nullopt;
    }
}

// The short count drawn beside the title. It is nullopt when no document is open, when the tree or
// the page's coverage is not to be had, and on the Validation tab; header() then draws the title
// alone.
std::optional<std::string> summary_text(state::AppState& state)
{
    if (!state.document) {
        return std::nullopt;
    }
    core::Document const& document = state.document->document;
    switch (state.navigator.tab) {
    case NavigatorTab::Tags:
        if (TreeState* tree = tree_view::tree_state(state, *tree_key_of(state))) {
            // Only rows that stand for a structure element are counted, so a tree of 40 rows of
            // which 31 have such a target reads "31 elems".
            auto const elements = static_cast<std::size_t>(std::count_if(tree->rows.begin(), tree->rows.end(),
                [](TreeRow const& row) { return row.target.is<SelectionTarget::StructElem>(); }));
            return fmt::format("{} elems", units::format_count(elements));
        }
        return std::nullopt;
    case NavigatorTab::Content:
    case NavigatorTab::Artifacts:
        if (canvas::PageCoverage const* coverage
            = state::page_coverage(state.document->views, document, state.document->view.page)) {
            return fmt::format("{} op{} \u00b7 {} stream{}", units::format_count(coverage->operators),
                core::plural(coverage->operators), units::format_count(coverage->sources),
                core::plural(coverage->sources));
        }
        return std::nullopt;
    case NavigatorTab::Pages: {
        std::size_t const sizes = page_size_count(state.document->navigator_caches, document);
        return fmt::format("{} {} \u00b7 {} {}", units::format_count(document.pages.size()),
            core::plural(document.pages.size(), "page", "pages"), units::format_count(sizes),
            core::plural(sizes, "size", "sizes"));
    }
    case NavigatorTab::Objects:
        return objects::summary(state);
    case NavigatorTab::Revisions:
        return fmt::format("{} revisions", units::format_count(document.raw.revisions.size()));
    case NavigatorTab::Validation:
        return std::nullopt;
    }
    return std::nullopt;
}

components::Response header_icon_button(icons::Icon icon, std::string const& label)
{
    components::IconButton button;
    button.label = label;
    button.icon = icon;
    button.icon_only = true;
    button.compact = true;
    components::Response const response = components::icon_button(button);
    components::hint_tooltip(response, label);
    return response;
}

// Everything here is placed by hand from the top left corner: the title and summary are painted
// straight onto the draw list, and the buttons are set against the right edge. None of that moves
// the layout on in a dependable way, so the closing Dummy is what gives the group its size.
void header(state::AppState& state)
{
    std::optional<std::string> const summary = summary_text(state);
    ImGui::BeginGroup();
    ImVec2 const start = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 15.0F);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    std::string const title = texts(state.navigator.tab).title;
    ImVec2 const title_size = components::text_size(title_font, title);
    float const height = 26.0F;
    components::draw_text(
        draw_list, title_font, {start.x, start.y + (height - title_size.y) / 2.0F}, palette::strong_text, title);
    // The title is painted text and not a widget, so it has to be reported separately for
    // accessibility to find it as a label.
    a11y::Node heading;
    components::report_widget(std::move(heading), ImGui::GetID("navigator-title"), a11y::Role::Label, title,
        {start, {start.x + title_size.x, start.y + height}});
    if (summary) {
        theme::FontRef const mono = theme::font(theme::Face::MonoRegular, 10.0F);
        ImVec2 const size = components::text_size(mono, *summary);
        components::draw_text(draw_list, mono, {start.x + title_size.x + 8.0F, start.y + (height - size.y) / 2.0F},
            palette::muted_text, *summary);
        platform::probe::record_value("navigator.summary", *summary);
    } else {
        platform::probe::record_value("navigator.summary", std::string {});
    }
    NavigatorTab const tab = state.navigator.tab;
    if (std::optional<TreeKey> const key = tree_key_of(state); key && state.document) {
        // Leaves room for two buttons of 26 and the gap of 2 between them: in a panel 300 wide the
        // first one starts at 246.
        ImGui::SetCursorScreenPos({start.x + width - 2.0F * 26.0F - 2.0F, start.y});
        bool const expand = header_icon_button(icons::Icon::ChevronsUpDown, "Expand all").clicked;
        ImGui::SameLine(0.0F, 2.0F);
        bool const collapse = header_icon_button(icons::Icon::ChevronsDownUp, "Collapse all").clicked;
        if (expand || collapse) {
            tree_view::expand_or_collapse_all(state, *key, expand);
        }
    } else if (tab == NavigatorTab::Validation && state.document && state.document->document.validation
        && !state.validation.validation_job) {
        // This button is offered once a validation result exists and no job is running, so it
        // serves to repeat a run. It is measured before it is drawn because its label makes its
        // width depend on the font.
        components::IconButton button;
        button.label = "Re-run";
        button.icon = icons::Icon::ShieldCheck;
        button.compact = true;
        float const button_width = components::icon_button_size(button).x;
        ImGui::SetCursorScreenPos({start.x + width - button_width, start.y});
        bool const found = state.validation.status.is(validation::VerapdfStatus::Kind::Found);
        ImGui::BeginDisabled(!found);
        // A run starts only when the validator's status is Found; the test is repeated here so
        // that the start does not rest on the disabled look alone.
        if (components::icon_button(button).clicked && found) {
            validation::start_validation(state);
        }
        ImGui::EndDisabled();
    }
    // Goes back to the start and claims the full width and a height of 26, so that the search
    // field begins at the same place whichever buttons were drawn.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, height});
    ImGui::EndGroup();
}

// Paints its own rounded frame and icon and lays a transparent Dear ImGui text field over them.
// The field edits state.navigator.search in place, and since the header comes before it and the
// body after it, the body already sees the text typed in this frame.
void search_field(state::AppState& state)
{
    // Dear ImGui adds the item spacing after each item, so it is taken off here to make the whole
    // gap 8: with a spacing of 4 the dummy is 4 high.
    ImGui::Dummy({1.0F, 8.0F - ImGui::GetStyle().ItemSpacing.y});
    ImVec2 const start = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    float const height = 26.0F;
    ImRect const frame {start, {start.x + width, start.y + height}};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, frame, palette::near_black, 6.0F);
    icons::paint_icon(draw_list, icons::Icon::Search, frame.Min.x + 8.0F, frame.Min.y, frame.Min.x + 22.0F, frame.Max.y,
        14.0F, palette::muted_text);
    // The text starts 28 from the left, clear of the icon, and the width of 36 less leaves 8 free
    // on the right. In a panel 260 wide the field is 224 wide.
    ImGui::SetCursorScreenPos({frame.Min.x + 28.0F, frame.Min.y + 3.0F});
    ImGui::SetNextItemWidth(width - 36.0F);
    if (state.navigator.focus_search) {
        // The field takes the keyboard focus at once: a widget that had it
        // in a panel drawn later in the frame would otherwise pull the
        // focus back to its own panel before the field could take it.
        ImGui::SetFocusID(ImGui::GetID("##navigator-search"), ImGui::GetCurrentWindow());
        // The request is cleared as soon as it is served; left set, it would take the focus back
        // in every frame. The id above has to be built from the same label as the field below.
        ImGui::SetKeyboardFocusHere();
        state.navigator.focus_search = false;
    }
    // A colour of 0 is fully transparent, so the rounded rectangle painted above shows through in
    // place of the field's own background.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0.0F, 3.0F});
    input_text("##navigator-search", texts(state.navigator.tab).placeholder, state.navigator.search);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // Both queries refer to the last item submitted, so they have to follow the text field
    // directly, before another item takes its place.
    bool const focused = ImGui::IsItemActive();
    ImGuiID const id = ImGui::GetItemID();
    components::stroke_rect_inside(draw_list, frame, focused ? palette::accent : theme::palette::control_hovered, 6.0F);
    a11y::Node node;
    node.value = state.navigator.search;
    components::report_widget(std::move(node), id, a11y::Role::TextField, "Search", frame);
    platform::probe::record_rect("navigator-search", frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    ImGui::SetCursorScreenPos({start.x, frame.Max.y});
    ImGui::Dummy({width, 6.0F - ImGui::GetStyle().ItemSpacing.y});
}

void show_body(state::AppState& state);

} // namespace

// The forms are tried from the strictest to the loosest, and what fits none is taken as part of a
// paper name. With this order "12" is a page, "r90" a rotation, "612x792" a size and "a4" a text.
// A number too large for 32 bits falls through to the text as well.
PageQuery parse_page_query(std::string_view search)
{
    std::string const text = lower_case(trim(search));
    if (text.empty()) {
        return {PageQuery::All {}};
    }
    if (std::optional<std::uint32_t> const number = parse_unsigned<std::uint32_t>(text)) {
        return {PageQuery::Number {*number}};
    }
    // Longer prefixes come before the shorter ones they begin with; with "r" first, "rotate 90"
    // would leave "otate 90", which is no number.
    for (std::string_view const prefix : {"rotation", "rotate", "rot", "\u21bb", "r"}) {
        if (!text.starts_with(prefix)) {
            continue;
        }
        std::string_view rest = trim(std::string_view(text).substr(prefix.size()));
        while (rest.ends_with("\u00b0")) {
            rest.remove_suffix(std::string_view("\u00b0").size());
        }
        if (std::optional<std::uint16_t> const degrees = parse_unsigned<std::uint16_t>(trim(rest))) {
            return {PageQuery::Rotation {*degrees}};
        }
        // One matching prefix settles the matter: when no number follows, as in "roll", the text
        // goes on to the size and paper-name forms.
        break;
    }
    std::size_t const times = text.find("\u00d7");
    std::size_t const ex = text.find('x');
    std::size_t const at = std::min(times, ex);
    // The earlier of the two signs splits the text, and npos, being the largest value, loses to a
    // sign that was found. The multiplication sign takes two bytes in UTF-8 and the letter one,
    // hence the length. A word such as "executive" has an x too, but its halves are no numbers, so
    // it stays a text.
    if (at != std::string::npos) {
        std::size_t const length = at == times ? std::string_view("\u00d7").size() : 1;
        std::optional<double> const width = parse_decimal(trim(std::string_view(text).substr(0, at)));
        std::optional<double> const height = parse_decimal(trim(std::string_view(text).substr(at + length)));
        if (width && height) {
            return {PageQuery::Size {*width, *height}};
        }
    }
    return {PageQuery::Text {text}};
}

// A crop box of 612 by 792 with a user unit of 2 and a rotation of 90 gives 1584 by 1224.
// Rotations of 90 and 270 both leave 90 here and swap the sides; 0 and 180 do not.
std::pair<double, double> displayed_size(core::PageInfo const& page)
{
    double width = (page.crop_box.x1 - page.crop_box.x0) * page.user_unit;
    double height = (page.crop_box.y1 - page.crop_box.y0) * page.user_unit;
    if (page.rotation % 180 == 90) {
        std::swap(width, height);
    }
    return {width, height};
}

bool page_matches(PageQuery const& query, std::uint32_t index, core::PageInfo const& page)
{
    return std::visit(
        [&](auto const& value) {
            using Kind = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Kind, PageQuery::All>) {
                return true;
            } else if constexpr (std::is_same_v<Kind, PageQuery::Number>) {
                // Indices start at 0 and page numbers at 1, so index 4 answers to "5" and no page
                // answers to "0". The sum is made in 64 bits so that it cannot wrap round to 0.
                return std::uint64_t {index} + 1 == value.page;
            } else if constexpr (std::is_same_v<Kind, PageQuery::Rotation>) {
                return page.rotation == value.degrees;
            } else if constexpr (std::is_same_v<Kind, PageQuery::Size>) {
                auto const [w, h] = displayed_size(page);
                // Each side may be off by one point and the two sides may be given in either
                // order, so "595x842" finds a page of 595.28 by 841.89 upright as well as on its
                // side.
                return (std::abs(w - value.width) <= 1.0 && std::abs(h - value.height) <= 1.0)
                    || (std::abs(w - value.height) <= 1.0 && std::abs(h - value.width) <= 1.0);
            } else {
                // A page whose geometry has no paper name matches no text at all. The query was
                // already put in lower case by parse_page_query, so only the name is converted
                // here.
                std::optional<std::string> const paper = core::pages::page_geometry(page).paper;
                return paper && lower_case(*paper).find(value.text) != std::string::npos;
            }
        },
        query.value);
}

// Sizes are compared as whole hundredths of a point so that tiny differences in the arithmetic do
// not count: 594.996 and 595.004 both become 59500. Width and height keep their order, so an
// upright page and the same page on its side are two sizes.
std::size_t distinct_page_sizes(std::vector<core::PageInfo> const& pages)
{
    std::vector<std::pair<long long, long long>> sizes;
    sizes.reserve(pages.size());
    for (core::PageInfo const& page : pages) {
        auto const [w, h] = displayed_size(page);
        sizes.emplace_back(std::llround(w * 100.0), std::llround(h * 100.0));
    }
    // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
    std::sort(sizes.begin(), sizes.end());
    return static_cast<std::size_t>(std::unique(sizes.begin(), sizes.end()) - sizes.begin());
}

// The returned reference points into the cache and is replaced by the next call with another
// search or other pages, so it should not be kept. The pages are recognised by their address and
// count; their contents are not compared.
std::vector<std::uint32_t> const& matching_pages(
    NavigatorCaches& caches, core::Document const& document, std::string const& search)
{
    std::optional<PageListing>& listing = caches.page_listing;
    if (!listing || listing->pages != document.pages.data() || listing->count != document.pages.size()
        || listing->search != search) {
        PageQuery const query = parse_page_query(search);
        std::vector<std::uint32_t> matches;
        for (std::uint32_t i = 0; i < document.pages.size(); ++i) {
            if (page_matches(query, i, document.pages[i])) {
                matches.push_back(i);
            }
        }
        listing = PageListing {document.pages.data(), document.pages.size(), search, std::move(matches)};
    }
    return listing->matches;
}

// Uses the same address and count test as matching_pages, so the header can ask in every frame
// without going through the pages again.
std::size_t page_size_count(NavigatorCaches& caches, core::Document const& document)
{
    std::optional<PageSizeCount>& counted = caches.page_sizes;
    if (!counted || counted->pages != document.pages.data() || counted->count != document.pages.size()) {
        counted = PageSizeCount {document.pages.data(), document.pages.size(), distinct_page_sizes(document.pages)};
    }
    return counted->sizes;
}

void show_navigator(state::AppState& state)
{
    state::keep_tab_overlays(state);
    // Dear ImGui reads the padding when the child window begins, so it is pushed before and popped
    // directly after; otherwise the windows opened inside would inherit it. A child without a
    // border ignores the padding unless AlwaysUseWindowPadding is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {12.0F, 10.0F});
    ImGui::BeginChild("navigator-body", ImGui::GetContentRegionAvail(),
        ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    show_body(state);
    ImGui::EndChild();
}

namespace {

// The switch has no default, so each tab is listed with its body. The tabs that show a tree share
// show_tree and differ in their key, their fixed words and the message for an empty tree.
void show_body(state::AppState& state)
{
    header(state);
    search_field(state);
    NavigatorTab const tab = state.navigator.tab;
    platform::probe::record_value("navigator.title", std::string(texts(tab).title));
    switch (tab) {
    case NavigatorTab::Tags:
    case NavigatorTab::Revisions:
        tree_view::show_tree(state, *tree_key_of(state), {}, texts(tab).empty);
        break;
    case NavigatorTab::Content:
    case NavigatorTab::Artifacts: {
        if (!state.document) {
            break;
        }
        canvas::PageCoverage const* coverage
            = state::page_coverage(state.document->views, state.document->document, state.document->view.page);
        // The coverage box gets its 64 at the bottom only when there is coverage to show: of 400
        // available the tree then takes 336, and otherwise all of it.
        float const box_height = coverage ? 64.0F : 0.0F;
        ImVec2 const avail = ImGui::GetContentRegionAvail();
        ImVec2 const start = ImGui::GetCursorScreenPos();
        // The height is kept at 1 or more because Dear ImGui reads 0 as all the space that is left
        // and a negative size as a distance from the far edge, so a very low panel would get a
        // tree area of the wrong height.
        ImGui::BeginChild("tree-area", {avail.x, std::max(1.0F, avail.y - box_height)}, ImGuiChildFlags_NavFlattened);
        // Artifacts is the Content tree with this word added to the search. The array is static
        // because the span only points at it.
        static std::array<std::string, 1> const artifact_word {"/Artifact"};
        std::span<std::string const> const fixed = tab == NavigatorTab::Artifacts
            ? std::span<std::string const>(artifact_word)
            : std::span<std::string const> {};
        tree_view::show_tree(state, *tree_key_of(state), fixed, texts(tab).empty);
        ImGui::EndChild();
        if (coverage) {
            // Placed from the bottom of the measured area and not from where the tree ended, so
            // the item spacing after the child window does not push it down.
            ImGui::SetCursorScreenPos({start.x, start.y + avail.y - box_height});
            pages::coverage_box(state.document->view.page, coverage->tagged, coverage->artifact, coverage->untagged);
        }
        break;
    }
    case NavigatorTab::Pages:
        pages::show_pages(state);
        break;
    case NavigatorTab::Objects:
        objects::show_objects(state);
        break;
    case NavigatorTab::Validation:
        validation_tab::show_validation(state);
        break;
    }
}

} // namespace

} // namespace quorven::app::navigator
