/*
 * Draws one of two sample pages, widgets or lines in many scripts, when an environment variable
 * names it and the probe has a test directory. The widgets are the real components; their
 * rectangles, click counts and states go to the probe under fixed names, which are the keys a
 * reader of the dump relies on. Click and copy totals and the switch states live at file level and
 * last across frames, while the focused widget's name is cleared before the widgets are drawn, set
 * by them and recorded at the end. The script page first lets two frames pass, so that glyph
 * loading falls into a known one.
 */
#include "shell/test_page.h"

#include "components/buttons.h"
#include "components/icons.h"
#include "components/layout.h"
#include "components/prop_row.h"
#include "components/shaped_text.h"
#include "components/tooltip.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "theme/theme.h"

#include <imgui.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace quorven::app::shell {

namespace {

std::string_view requested_page()
{
    // Worked out at the first call and then kept, so the test directory has to be known by then
    // and later changes of the variable's name of a page go unnoticed. The view points at the
    // environment's own storage rather than a copy, so the variable must not be altered while the
    // program runs.
    static std::string_view const page = [] {
        char const* name = std::getenv("QUORVEN_TEST_PAGE");
        return platform::probe::test_dir().has_value() && name != nullptr ? std::string_view {name}
                                                                          : std::string_view {};
    }();
    return page;
}

} // namespace

bool test_page_requested()
{
    // No request, and any name other than these two, gives false.
    return requested_page() == "widgets" || requested_page() == "scripts";
}

namespace {

namespace palette = theme::palette;
using components::ButtonVariant;
using components::IconButton;

// What the widgets of the page have been asked to do, for the dump.
struct PageCounters {
    // Keyed by the page's name for the button, not by its label, so that buttons with equal labels
    // are counted apart.
    std::map<std::string, int> clicks;
    bool stepper = false;
    // Starts on while the stepper starts off, so the first frame shows a switch in either state.
    bool boxes = true;
    int copies = 0;
    int link_clicks = 0;
    int pill_tone = 0;
};
// ImGui builds the page anew in each frame, so whatever must outlast a frame is held here. The
// switches write into it directly.
PageCounters counters;

// Reads the rectangle of whichever item ImGui saw last, so it has to follow its item with no other
// item in between.
void record_last(std::string const& name)
{
    ImVec2 const min = ImGui::GetItemRectMin();
    ImVec2 const max = ImGui::GetItemRectMax();
    platform::probe::record_rect(name, min.x, min.y, max.x, max.y);
}

// Takes the rectangle from the response itself and so, unlike record_last, does not depend on what
// was drawn since.
void record_response(std::string const& name, components::Response const& response)
{
    platform::probe::record_rect(
        name, response.rect.Min.x, response.rect.Min.y, response.rect.Max.x, response.rect.Max.y);
}

// The widget that shows the keyboard focus this frame, by its page name.
std::string focused_widget;

// If several widgets claimed the focus, the last one drawn would win; if none does, the name stays
// empty after the clearing in draw_test_page.
void record_focus(std::string const& name, components::Response const& response)
{
    if (response.has_focus) {
        focused_widget = name;
    }
}

// One line per face and size: Latin text, then symbols that Inter lacks and
// takes from JetBrains Mono.
void draw_font_samples()
{
    int index = 0;
    for (theme::FontSample const& sample : theme::font_samples()) {
        theme::FontRef const font = theme::font(sample.face, sample.size);
        ImGui::PushFont(font.font, font.size);
        // The size is cut to a whole number for the label, so 12.5 would read as 12; the sample
        // itself is drawn at the full size.
        std::string const label
            = std::string {theme::face_name(sample.face)} + " " + std::to_string(static_cast<int>(sample.size));
        ImGui::TextUnformatted(label.c_str());
        record_last("font-" + std::to_string(index));
        ImGui::SameLine();
        // U+25B8 and U+25BE (the tree's disclosure triangles), then U+2318.
        ImGui::TextUnformatted("\xe2\x96\xb8\xe2\x96\xbe");
        record_last("fallback-" + std::to_string(index));
        // No spacing, so the symbol follows the triangles directly. It is still an item of its own
        // and thus gets its own rectangle in the dump.
        ImGui::SameLine(0.0F, 0.0F);
        ImGui::TextUnformatted("\xe2\x8c\x98");
        record_last("command-" + std::to_string(index));
        ImGui::PopFont();
        ++index;
    }
}

// Draws one button and records all that the dump holds about it. The click is counted before the
// count is recorded, so the frame of the click already shows it; reading the map also creates a
// zero for a button that was never clicked.
void button(std::string const& name, IconButton const& parameters)
{
    components::Response const response = components::icon_button(parameters);
    record_response(name, response);
    record_focus(name, response);
    if (response.clicked) {
        ++counters.clicks[name];
    }
    platform::probe::record_value("clicks." + name, static_cast<double>(counters.clicks[name]));
    // The shortcut is sample text made from the name's first letter, "Ctrl+g" for "ghost"; no key
    // is bound to it here.
    components::shortcut_tooltip(response, parameters.label, "Ctrl+" + name.substr(0, 1));
}

IconButton make_button(std::string label, icons::Icon icon, ButtonVariant variant = ButtonVariant::Ghost)
{
    IconButton parameters;
    parameters.label = std::move(label);
    parameters.icon = icon;
    parameters.variant = variant;
    return parameters;
}

void draw_buttons()
{
    // Named so that it lives until the end of the function; an unnamed temporary would be gone
    // before the first button.
    components::Row const row {30.0F};
    button("ghost", make_button("Open file", icons::Icon::FolderOpen));
    ImGui::SameLine();
    IconButton primary = make_button("Validate", icons::Icon::ShieldCheck, ButtonVariant::Primary);
    primary.strong = true;
    button("primary", primary);
    ImGui::SameLine();
    IconButton secondary = make_button("Findings", icons::Icon::Hash, ButtonVariant::Secondary);
    // make_button sets an icon in all cases, so the variant that shows text alone has to take it
    // off again.
    secondary.icon.reset();
    secondary.secondary = "12";
    button("secondary", secondary);
    ImGui::SameLine();
    IconButton tab = make_button("Tags", icons::Icon::Network);
    tab.selected = true;
    button("selected", tab);
    ImGui::SameLine();
    IconButton zoom = make_button("Zoom in", icons::Icon::ZoomIn);
    zoom.icon_only = true;
    button("icon-only", zoom);
    ImGui::SameLine();
    // Encloses this one button. The pair has to be closed here, or the rest of the page would be
    // disabled too.
    ImGui::BeginDisabled();
    button("disabled", make_button("Next page", icons::Icon::ChevronRight));
    ImGui::EndDisabled();
}

void draw_chips_and_pills()
{
    components::Row const row {20.0F};
    record_response("chip", components::chip("Ctrl+O", false));
    ImGui::SameLine();
    record_response("chip-muted", components::chip("BDC", true));
    ImGui::SameLine();
    // The three pills differ in what leads the text: an icon here, a colour in the next, and
    // nothing in the last.
    record_response(
        "pill-good", components::pill({std::nullopt, theme::Tone::good(), "passed", false, icons::Icon::Check}));
    ImGui::SameLine();
    record_response(
        "pill-warn", components::pill({palette::warning, theme::Tone::warn(), "3 warnings", true, std::nullopt}));
    ImGui::SameLine();
    record_response(
        "pill-neutral", components::pill({std::nullopt, theme::Tone::neutral(), "Figure", false, std::nullopt}));
}

void draw_switches()
{
    components::Response const stepper = components::toggle_switch(counters.stepper, "Stepper");
    record_response("switch-stepper", stepper);
    record_focus("switch-stepper", stepper);
    ImGui::SameLine();
    components::Response const boxes = components::toggle_switch(counters.boxes, "Page boxes");
    record_response("switch-boxes", boxes);
    record_focus("switch-boxes", boxes);
    // Recorded once both switches have been drawn, so the values include a change made in this
    // frame.
    platform::probe::record_value("switch.stepper", counters.stepper);
    platform::probe::record_value("switch.boxes", counters.boxes);
}

void draw_rows()
{
    // Flattened, so that Tab walks into the rows as into the page.
    ImGui::BeginChild("rows", {520.0F, 120.0F}, ImGuiChildFlags_NavFlattened);
    components::prop_row::PropRowView object = components::prop_row::PropRowView::of("Object", "12 0 R");
    object.link = true;
    auto const link = components::prop_row::prop_row(object);
    record_response("row-object-value", link.value);
    record_focus("row-object-value", link.value);
    if (link.value.clicked) {
        ++counters.link_clicks;
    }
    components::prop_row::PropRowView spacing = components::prop_row::PropRowView::of("Tc", "0.25");
    // Differs from the value shown, so the clipboard tells whether a copy took this text or just
    // "0.25".
    spacing.copy_text = "Tc 0.25";
    // Taken before the row is drawn, because drawing moves the cursor on. The recorded rectangle
    // spans the full width from here and is 28 high, a figure that must follow any change of the
    // row's height.
    ImVec2 const row_origin = ImGui::GetCursorScreenPos();
    float const row_width = ImGui::GetContentRegionAvail().x;
    auto const tc = components::prop_row::prop_row(spacing);
    platform::probe::record_rect("row-tc", row_origin.x, row_origin.y, row_origin.x + row_width, row_origin.y + 28.0F);
    // Both rows feed one total, which grows by at most 1 in a frame.
    if (link.copied || tc.copied) {
        ++counters.copies;
    }
    components::prop_row::PropRowView colour = components::prop_row::PropRowView::of("Fill", "#4ADE80");
    colour.swatch = palette::good;
    colour.icon = icons::Icon::Palette;
    colour.icon_color = palette::muted_text;
    colour.good = true;
    // The result is dropped on purpose to satisfy the compiler: this row shows the swatch and the
    // icon, and nothing about it is recorded.
    static_cast<void>(components::prop_row::prop_row(colour));
    ImGui::EndChild();
    platform::probe::record_value("row.copies", static_cast<double>(counters.copies));
    platform::probe::record_value("row.link_clicks", static_cast<double>(counters.link_clicks));
    // ImGui may return null here, which must not reach the string's constructor, so an empty
    // string is recorded instead.
    char const* clipboard = ImGui::GetClipboardText();
    platform::probe::record_value("clipboard", std::string {clipboard != nullptr ? clipboard : ""});
}

// Every icon at 28 points in the text colour on the panel, for comparison
// with a reference rasteriser.
// A group of the accessibility tree around what `body` draws.
template<class Body>
void in_group(char const* name, Body const& body)
{
    // The prefix keeps the group's id apart from that of a widget with the same name. Nodes that
    // the body reports become the group's children, so opening and closing have to enclose the
    // call.
    platform::a11y::Node group;
    group.id = ImGui::GetID((std::string {"a11y-group-"} + name).c_str());
    group.role = platform::a11y::Role::Group;
    group.name = name;
    platform::a11y::open_group(std::move(group));
    body();
    platform::a11y::close_group();
}

// Two rows with a button of one label each: the label repeats, so each row
// pushes its own id.
void draw_repeated_labels()
{
    for (int row = 0; row < 2; ++row) {
        ImGui::PushID(row);
        // The label is "Remove" both times, so the dump needs a name for each row: "remove-0" and
        // "remove-1".
        std::string const name = "remove-" + std::to_string(row);
        button(name, make_button("Remove", icons::Icon::X));
        ImGui::PopID();
        ImGui::SameLine();
    }
    // The loop ends with SameLine after the last button as well; this closes that line, so that
    // what follows starts below.
    ImGui::NewLine();
}

// The roles that the panels to come report, each as a node with a line of
// text where it lies.
void draw_roles()
{
    using platform::a11y::Role;
    // Draws the text and returns a node with its id, role, name and rectangle filled in. Fields
    // the caller set beforehand, such as the level or the selection, survive, as the node is
    // passed by value and only these are overwritten. The caller still has to report it.
    auto line = [](std::string const& text, Role role, platform::a11y::Node node = {}) {
        ImGui::TextUnformatted(text.c_str());
        ImVec2 const min = ImGui::GetItemRectMin();
        ImVec2 const max = ImGui::GetItemRectMax();
        node.id = ImGui::GetID(("a11y-role-" + text).c_str());
        node.role = role;
        node.name = text;
        node.x0 = min.x;
        node.y0 = min.y;
        node.x1 = max.x;
        node.y1 = max.y;
        return node;
    };
    // Leaves the group open, so each use needs a close_group of its own after the children.
    auto group = [](std::string const& name, Role role) {
        platform::a11y::Node node;
        node.id = ImGui::GetID(("a11y-role-" + name).c_str());
        node.role = role;
        node.name = name;
        platform::a11y::open_group(std::move(node));
    };
    group("Structure tree", Role::Tree);
    platform::a11y::Node document;
    document.level = 1;
    document.expandable = true;
    document.expanded = true;
    document.selected = true;
    platform::a11y::report(line("Document", Role::TreeItem, document));
    platform::a11y::Node figure;
    // The nesting is told by the level alone: the figure at level 2 follows the document at level
    // 1, and both are direct children of the tree's group.
    figure.level = 2;
    platform::a11y::report(line("Figure", Role::TreeItem, figure));
    platform::a11y::close_group();
    group("Reading order", Role::List);
    platform::a11y::report(line("Heading", Role::ListItem));
    platform::a11y::report(line("Paragraph", Role::ListItem));
    platform::a11y::close_group();
    group("Panels", Role::TabList);
    platform::a11y::Node tags;
    tags.selected = true;
    platform::a11y::report(line("Logical", Role::Tab, tags));
    platform::a11y::report(line("Physical", Role::Tab));
    platform::a11y::close_group();
    platform::a11y::Node field;
    // A text field carries its content as text in value, whereas the progress bar below carries a
    // number in numeric.
    field.value = "Figure 1";
    platform::a11y::report(line("Alternate text", Role::TextField, field));
    platform::a11y::Node progress;
    progress.numeric = 0.4;
    platform::a11y::report(line("Validation", Role::ProgressBar, progress));
    platform::a11y::report(line("Page 1", Role::Canvas));
}

// A list longer than its box: only the entries in view are laid out and
// reported, so scrolling changes a few nodes of the tree.
void draw_long_list()
{
    // The group is opened before the child window and closed after it, so the entries reported
    // inside land under the list.
    platform::a11y::Node list;
    list.id = ImGui::GetID("a11y-long-list");
    list.role = platform::a11y::Role::List;
    list.name = "Entries";
    platform::a11y::open_group(std::move(list));
    ImGui::BeginChild("long-list", {300.0F, 100.0F}, ImGuiChildFlags_Borders);
    // Asked for between BeginChild and EndChild, where the current window is the child. The
    // recorded size repeats the one given to BeginChild and must change along with it.
    ImVec2 const min = ImGui::GetWindowPos();
    platform::probe::record_rect("long-list", min.x, min.y, min.x + 300.0F, min.y + 100.0F);
    ImGuiListClipper clipper;
    // The clipper hands out the ranges of rows that are needed: at 20 points a row, some five of
    // the 200 fit the box of 100. Rows outside are accounted for in the scroll height without
    // being drawn.
    clipper.Begin(200);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            std::string const name = "Entry " + std::to_string(row);
            ImGui::TextUnformatted(name.c_str());
            // The id comes from the entry's name, not from its place in the view, so an entry
            // keeps its id while the list scrolls.
            components::report_widget({}, ImGui::GetID(name.c_str()), platform::a11y::Role::ListItem, name,
                {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
        }
    }
    ImGui::EndChild();
    platform::a11y::close_group();
}

void draw_icon_grid()
{
    ImVec2 const start = ImGui::GetCursorScreenPos();
    constexpr float cell = 36.0F;
    // Fills the grid row by row, 17 to a row: index 20 falls in column 3 of row 1, at 108 across
    // and 36 down from the start.
    for (std::size_t index = 0; index < icons::icon_count; ++index) {
        float const x = start.x + static_cast<float>(index % 17) * cell;
        float const y = start.y + static_cast<float>(index / 17) * cell;
        auto const icon = static_cast<icons::Icon>(index);
        icons::paint_icon(icon, x, y, x + 28.0F, y + 28.0F, 28.0F, palette::text);
        platform::probe::record_rect("icon-" + std::to_string(index), x, y, x + 28.0F, y + 28.0F);
        platform::probe::record_value("icon-name-" + std::to_string(index), std::string {icons::lucide_name(icon)});
    }
    // Painting does not move ImGui's layout, so the grid's room is claimed here: 612 by 108, which
    // is three rows and holds up to 51 icons. More icons than that need a further row.
    ImGui::Dummy({17.0F * cell, 3.0F * cell});
}

// The name ends up in the probe's keys, such as "script-greek"; the text is read as UTF-8.
struct ScriptLine {
    char const* name;
    char const* text;
};

// One line in each of ten scripts, as alternate texts and element texts of
// real documents carry them, and a private-use code point that no font has.
ScriptLine const script_lines[] = {
    {"latin", "Alternate text: a chart of sales"},
    {"greek",
        "\u0395\u03bd\u03b1\u03bb\u03bb\u03b1\u03ba\u03c4\u03b9\u03ba\u03cc "
        "\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf"},
    {"cyrillic",
        "\u0410\u043b\u044c\u0442\u0435\u0440\u043d\u0430\u0442\u0438\u0432\u043d\u044b\u0439 "
        "\u0442\u0435\u043a\u0441\u0442"},
    {"hebrew", "\u05d8\u05e7\u05e1\u05d8 \u05d7\u05dc\u05d5\u05e4\u05d9"},
    {"arabic", "\u0627\u0644\u0646\u0635 \u0627\u0644\u0628\u062f\u064a\u0644"},
    {"devanagari", "\u0935\u0948\u0915\u0932\u094d\u092a\u093f\u0915 \u092a\u093e\u0920"},
    {"thai", "\u0e02\u0e49\u0e2d\u0e04\u0e27\u0e32\u0e21\u0e17\u0e32\u0e07\u0e40\u0e25\u0e37\u0e2d\u0e01"},
    {"chinese", "\u66ff\u4ee3\u6587\u672c"},
    {"japanese", "\u4ee3\u66ff\u30c6\u30ad\u30b9\u30c8"},
    {"korean", "\ub300\uccb4 \ud14d\uc2a4\ud2b8"},
    {"unassigned", "\U0010FFFD"},
};

// The code points of `text` that `font` has no glyph for in any source.
int missing_glyphs(ImFont* font, std::string_view text)
{
    // Counts occurrences, not distinct characters: one absent code point that appears twice adds
    // 2. Spaces are passed over.
    int missing = 0;
    char const* cursor = text.data();
    char const* const end = text.data() + text.size();
    while (cursor < end) {
        unsigned int code_point = 0;
        cursor += ImTextCharFromUtf8(&code_point, cursor, end);
        if (code_point != ' ' && !font->IsGlyphInFont(static_cast<ImWchar>(code_point))) {
            ++missing;
        }
    }
    return missing;
}

// The script lines appear in the page's third frame, after the window has
// settled, so that the dump can tell how long the frame that first loads
// their glyphs takes.
void draw_script_page()
{
    // The sum grows by 1 with each call, so the first two calls return early and the third, at 3,
    // goes on to draw.
    double const frames = platform::probe::keep_figure("scripts.frames", {}, 1.0, platform::probe::Keep::Sum);
    platform::probe::record_value("scripts.frame", static_cast<double>(ImGui::GetFrameCount()));
    if (frames < 3.0) {
        return;
    }
    std::string const first_frame = "scripts.first_frame";
    // The current frame number is offered in each drawn frame, but the first one is kept, so the
    // figure goes on naming the frame in which the lines appeared.
    platform::probe::record_value(first_frame,
        platform::probe::keep_figure(
            first_frame, {}, static_cast<double>(ImGui::GetFrameCount()), platform::probe::Keep::First));
    theme::FontRef const font = theme::text_style(theme::TextStyle::Body);
    ImGui::PushFont(font.font, 16.0F);
    ImGui::BeginGroup();
    // The same face and size as the font pushed above, so shaped and plain lines match.
    theme::FontRef const line_font {font.font, 16.0F};
    for (ScriptLine const& line : script_lines) {
        // Text that needs shaping is drawn as the panels draw document text;
        // the font of its first glyph is named for the comparison with a
        // reference shaper.
        if (components::shaped::needs_shaping(line.text)) {
            ImVec2 const at = ImGui::GetCursorScreenPos();
            components::shaped::draw_text(ImGui::GetWindowDrawList(), line_font, at, palette::strong_text, line.text);
            // The shaped text is painted at a fixed position, so this claims its room in the
            // layout. It also becomes the last item, whose rectangle record_last reads below.
            ImGui::Dummy(components::shaped::text_size(line_font, line.text));
            components::shaped::ShapedText const& shaped = components::shaped::shape(line_font, line.text);
            // Shaping may yield no line or no glyph; the first glyph is looked at only once both
            // are known to be there.
            if (!shaped.lines.empty() && !shaped.lines[0].glyphs.empty()) {
                platform::probe::record_value(std::string {"script.font."} + line.name,
                    std::string {components::shaped::source_name(line_font, shaped.lines[0].glyphs[0].source)});
            }
        } else {
            ImGui::TextUnformatted(line.text);
        }
        // Has to come before the spacing below, which would otherwise be the last item and leave a
        // rectangle of 1 by 8.
        record_last(std::string {"script-"} + line.name);
        // Room between the lines, so that marks above and below a line stay
        // in its own probe.
        ImGui::Dummy({1.0F, 8.0F});
        platform::probe::record_value(
            std::string {"script.missing."} + line.name, static_cast<double>(missing_glyphs(font.font, line.text)));
    }
    ImGui::EndGroup();
    ImGui::PopFont();
}

} // namespace

void draw_test_page(state::AppState const& state)
{
    static_cast<void>(state);
    if (requested_page() == "scripts") {
        ImGui::SetCursorPos({20.0F, 20.0F});
        draw_script_page();
        return;
    }
    // The name is kept at file level, so without this a widget that has lost the focus would still
    // be named.
    focused_widget.clear();
    ImGui::SetCursorPos({20.0F, 20.0F});
    // The cursor position set above holds for the first line alone; the group keeps the later
    // lines at the same left edge.
    ImGui::BeginGroup();
    draw_font_samples();
    ImGui::Dummy({1.0F, 8.0F});
    in_group("Buttons", draw_buttons);
    ImGui::Dummy({1.0F, 8.0F});
    draw_chips_and_pills();
    ImGui::Dummy({1.0F, 8.0F});
    in_group("Switches", draw_switches);
    ImGui::Dummy({1.0F, 8.0F});
    in_group("Properties", draw_rows);
    ImGui::Dummy({1.0F, 8.0F});
    in_group("Rows", draw_repeated_labels);
    ImGui::Dummy({1.0F, 8.0F});
    in_group("Roles", draw_roles);
    ImGui::Dummy({1.0F, 8.0F});
    draw_long_list();
    ImGui::Dummy({1.0F, 8.0F});
    draw_icon_grid();
    ImGui::EndGroup();
    // Comes after all the widgets, since any of them may have set the name; it is empty when none
    // has the focus.
    platform::probe::record_value("focus", focused_widget);
}

} // namespace quorven::app::shell
