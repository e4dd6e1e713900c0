/*
 * Pins down the measurements, colours, click handling and accessibility reports of the small ImGui
 * controls, and the size and opening animation of popups. Pure look functions are compared with
 * tables of expected values. Anything that draws runs inside a GuiFrames fixture, which must exist
 * before text is measured or a widget is called. There a body lambda redraws the same widgets each
 * frame and copies their Response out, so the test can send pointer input or queue an
 * accessibility action and then read what the next run reported. Node lists and popup windows are
 * read after a frame has ended.
 */
#include "components/buttons.h"
#include "components/draw.h"
#include "components/dropdown.h"
#include "components/layout.h"
#include "components/popup.h"
#include "gui_fixture.h"
#include "platform/a11y.h"
#include "theme/motion.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quorven::app::components {
namespace {

using theme::Color32;
namespace palette = theme::palette;

// Builds a button that differs from a default one only in what a table row varies. The icon flag
// selects one fixed glyph or none at all, so a row can tell the width an icon adds from the width
// of the text.
IconButton make(std::string label, bool icon, bool strong = false, bool compact = false)
{
    IconButton button;
    button.label = std::move(label);
    button.icon = icon ? std::optional {icons::Icon::Copy} : std::nullopt;
    button.strong = strong;
    button.compact = compact;
    return button;
}

TEST(ButtonsTest, SizesWithRealFontMetrics)
{
    testkit::GuiFrames gui;
    // Expected widths are built from text measured in the live fonts, so the table below holds
    // only the padding and icon allowances and survives a change of font metrics.
    float const medium = text_size(theme::button_font(false), "Open file").x;
    float const semibold = text_size(theme::button_font(true), "Open file").x;
    float const mono10 = text_size(theme::font(theme::Face::MonoRegular, 10.0F), "12").x;
    ASSERT_GT(medium, 20.0F);
    // If both weights measured the same, the strong row could not show that the semibold font was
    // used.
    ASSERT_NE(medium, semibold);
    struct Case {
        char const* label;
        IconButton button;
        float width;
        float height;
    };
    IconButton with_secondary = make("Open file", true);
    with_secondary.secondary = "12";
    // The label is far wider than 26 points, so a size that still counted it could not pass the
    // icon-only rows.
    IconButton icon_only = make("A very long label indeed", true);
    icon_only.icon_only = true;
    IconButton icon_only_strong = icon_only;
    icon_only_strong.strong = true;
    IconButton widened = make("Open file", false);
    widened.min_width = 300.0F;
    // Widths add up from parts: a plain button is its text plus 14, an icon adds 19, and a
    // secondary text adds its own width plus 8. Compact buttons use 8 and 17 instead. Strong ones
    // use 22 and 20 around semibold text and are 30 high rather than 26.
    Case const cases[] = {
        {"plain", make("Open file", false), medium + 14.0F, 26.0F},
        {"icon", make("Open file", true), medium + 14.0F + 19.0F, 26.0F},
        {"compact icon", make("Open file", true, false, true), medium + 8.0F + 17.0F, 26.0F},
        {"strong icon", make("Open file", true, true), semibold + 22.0F + 20.0F, 30.0F},
        {"secondary text", with_secondary, medium + 14.0F + 19.0F + mono10 + 8.0F, 26.0F},
        {"icon only", icon_only, 26.0F, 26.0F},
        {"icon only strong", icon_only_strong, 30.0F, 30.0F},
        {"minimum width", widened, 300.0F, 26.0F},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        ImVec2 const size = icon_button_size(row.button);
        EXPECT_FLOAT_EQ(size.x, row.width);
        EXPECT_FLOAT_EQ(size.y, row.height);
    }
    // The minimum width belongs to icon_button_size alone: the same button that measures 300 wide
    // there still reports its natural width, text plus 14, here.
    EXPECT_FLOAT_EQ(icon_button_width(widened), medium + 14.0F);
}

TEST(ButtonsTest, LooksByState)
{
    Color32 const white = theme::rgb(0xFFFFFF);
    struct Case {
        char const* label;
        ButtonVariant variant;
        bool selected, hovered, pressed, enabled;
        // An empty fill means the look carries no flat colour. That holds for a ghost button at
        // rest and also for the primary variant, whose colours come from primary_gradient.
        std::optional<Color32> fill;
        Color32 text;
    } const cases[] = {
        {"ghost rest", ButtonVariant::Ghost, false, false, false, true, std::nullopt, palette::text},
        {"ghost hovered", ButtonVariant::Ghost, false, true, false, true, theme::white_alpha(10), palette::strong_text},
        {"ghost pressed wins", ButtonVariant::Ghost, false, true, true, true, theme::white_alpha(20), white},
        {"selected rest", ButtonVariant::Ghost, true, false, false, true, theme::white_alpha(20), white},
        {"selected hovered", ButtonVariant::Ghost, true, true, false, true, theme::white_alpha(30), white},
        {"selected pressed", ButtonVariant::Ghost, true, true, true, true, theme::white_alpha(40), white},
        {"secondary rest", ButtonVariant::Secondary, false, false, false, true, palette::control, palette::strong_text},
        {"secondary hovered", ButtonVariant::Secondary, false, true, false, true, palette::control_hovered,
            palette::strong_text},
        {"primary", ButtonVariant::Primary, false, false, false, true, std::nullopt, palette::ink_on_accent},
        {"primary disabled", ButtonVariant::Primary, false, false, false, false, std::nullopt, palette::muted_text},
    };
    // The rows also fix precedence: pressed beats hovered when both are set, and selection shifts
    // the ghost fills up a step, from 10 and 20 to 30 and 40 for hovered and pressed, with 20 at
    // rest.
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        ButtonLook const look = button_look(row.variant, row.selected, row.hovered, row.pressed, row.enabled);
        EXPECT_EQ(look.fill, row.fill);
        EXPECT_EQ(look.text, row.text);
    }
    EXPECT_EQ(primary_gradient(0.0F), theme::rgb(0x6FE3F9));
    EXPECT_EQ(primary_gradient(1.0F), theme::rgb(0x2CC6E8));
    // The midpoint shows that halves round up: red lies between 111 and 44, so 77.5 becomes 78,
    // while green 212.5 becomes 213 and blue 240.5 becomes 241.
    EXPECT_EQ(primary_gradient(0.5F), (Color32 {78, 213, 241, 255}));
}

TEST(ButtonsTest, ChipAndSwitchLooks)
{
    testkit::GuiFrames gui;
    // An empty chip keeps a 16 by 16 square, although text plus 10 points of padding would give a
    // width of only 10.
    EXPECT_EQ(chip_size("").x, 16.0F);
    EXPECT_EQ(chip_size("").y, 16.0F);
    std::string const wide = "Ctrl+Shift+V";
    EXPECT_FLOAT_EQ(chip_size(wide).x, text_size(theme::font(theme::Face::MonoRegular, 10.0F), wide).x + 10.0F);

    struct Case {
        bool on, hovered;
        Color32 track;
        // The knob position depends on the switch value alone, 19 when on and 7 when off, while
        // hovering changes just the track.
        float knob;
    } const cases[] = {
        {true, true, palette::accent, 19.0F},
        {true, false, Color32 {0x34, 0xB6, 0xD0, 0xD9}, 19.0F},
        {false, true, palette::control_hovered, 7.0F},
        {false, false, palette::control, 7.0F},
    };
    for (Case const& row : cases) {
        SwitchLook const look = switch_look(row.on, row.hovered);
        EXPECT_EQ(look.track, row.track);
        EXPECT_EQ(look.knob_x, row.knob);
    }
}

TEST(ButtonsTest, ClicksAndAccessibilityReports)
{
    testkit::GuiFrames gui;
    bool on = false;
    int clicks = 0;
    Response button_response;
    Response switch_response;
    IconButton button = make("Zoom in", true);
    button.icon_only = true;
    button.selected = true;
    // Everything is captured by reference, so each run redraws the widgets from the current state
    // and overwrites both responses. The explicit cursor positions keep the widgets where the
    // clicks below are aimed.
    auto body = [&] {
        ImGui::SetCursorScreenPos({100.0F, 100.0F});
        button_response = icon_button(button);
        if (button_response.clicked) {
            ++clicks;
        }
        ImGui::SetCursorScreenPos({100.0F, 200.0F});
        switch_response = toggle_switch(on, "Stepper");
    };
    gui.frame(body);
    auto const& nodes = platform::a11y::frame_nodes();
    // Stops the test before the nodes are indexed. They are expected in drawing order, the button
    // first and the switch second.
    ASSERT_EQ(nodes.size(), 2U);
    EXPECT_EQ(nodes[0].role, platform::a11y::Role::Button);
    EXPECT_EQ(nodes[0].name, "Zoom in");
    EXPECT_TRUE(nodes[0].selected);
    EXPECT_EQ(nodes[1].role, platform::a11y::Role::Switch);
    EXPECT_EQ(nodes[1].name, "Stepper");
    EXPECT_FALSE(nodes[1].toggled);
    EXPECT_EQ(button_response.rect.GetWidth(), 26.0F);

    // The button covers 26 points from (100, 100), so this hits its exact middle.
    gui.click(113.0F, 113.0F, body);
    EXPECT_EQ(clicks, 1);
    // The response is replaced whenever the body runs, so a change reported in one frame would be
    // lost in the next. The flag holds on to it once seen.
    bool changed = false;
    auto switch_body = [&] {
        body();
        changed = changed || switch_response.changed;
    };
    gui.click(110.0F, 210.0F, switch_body);
    EXPECT_TRUE(on);
    EXPECT_TRUE(changed);
    // One more frame draws the switch with its new value, and the node list is read from that
    // frame.
    gui.frame(body);
    EXPECT_TRUE(platform::a11y::frame_nodes()[1].toggled);

    // A click from assistive technology acts like a pointer click.
    platform::a11y::queue_action(button_response.id, platform::a11y::Action::Click);
    // The queued action takes effect while the button is drawn again, which is why a frame must
    // follow before the count is read.
    gui.frame(body);
    EXPECT_EQ(clicks, 2);
    platform::a11y::queue_action(switch_response.id, platform::a11y::Action::Click);
    gui.frame(body);
    EXPECT_FALSE(on);
}

// Both ways to click are tried, the queued accessibility action and the pointer, and neither may
// count while ImGui's disabled scope surrounds the button.
TEST(ButtonsTest, DisabledButtonIgnoresClicks)
{
    testkit::GuiFrames gui;
    int clicks = 0;
    Response response;
    auto body = [&] {
        ImGui::SetCursorScreenPos({100.0F, 100.0F});
        ImGui::BeginDisabled();
        response = icon_button(make("Next page", true));
        ImGui::EndDisabled();
        clicks += response.clicked ? 1 : 0;
    };
    // A first frame is needed to learn the widget's id, which the queued action has to name.
    gui.frame(body);
    platform::a11y::queue_action(response.id, platform::a11y::Action::Click);
    gui.click(110.0F, 110.0F, body);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(platform::a11y::frame_nodes()[0].disabled);
}

TEST(ButtonsTest, RowItemsShareOneCentreLine)
{
    testkit::GuiFrames gui;
    std::vector<Response> responses;
    gui.frame([&] {
        ImGui::SetCursorScreenPos({20.0F, 40.0F});
        // A named local lives until the end of the lambda and so spans all five items; a temporary
        // would be destroyed before the first was drawn.
        Row const row {30.0F};
        IconButton primary = make("Validate", true, true);
        primary.variant = ButtonVariant::Primary;
        responses.push_back(icon_button(primary));
        ImGui::SameLine();
        responses.push_back(icon_button(make("Open file", true)));
        ImGui::SameLine();
        responses.push_back(chip("Ctrl+O", false));
        ImGui::SameLine();
        responses.push_back(pill({std::nullopt, theme::Tone::neutral(), "Figure", false, std::nullopt}));
        ImGui::SameLine();
        bool on = false;
        responses.push_back(toggle_switch(on, "Stepper"));
    });
    // The row starts at y 40 and is 30 high, so its centre line is at 55. An item 26 high must
    // then reach from 42 to 68, and one 16 high from 47 to 63.
    std::vector<float> const heights {30.0F, 26.0F, 16.0F, 20.0F, 20.0F};
    ASSERT_EQ(responses.size(), heights.size());
    for (std::size_t index = 0; index < responses.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_FLOAT_EQ(responses[index].rect.GetHeight(), heights[index]);
        EXPECT_FLOAT_EQ(responses[index].rect.GetCenter().y, 55.0F);
    }
}

TEST(ButtonsTest, PlacedChipReportsHover)
{
    testkit::GuiFrames gui;
    Response response;
    // The second argument is the chip's vertical centre, not its top, as the check for a centre at
    // 200 shows.
    auto body = [&] { response = chip_at(100.0F, 200.0F, "BDC", false); };
    gui.pointer(105.0F, 201.0F);
    // ImGui picks the hovered window at the start of a frame from windows it already knows, so the
    // hover is read after a second frame.
    gui.frame(body);
    gui.frame(body);
    EXPECT_TRUE(response.hovered);
    EXPECT_FLOAT_EQ(response.rect.GetCenter().y, 200.0F);
    gui.pointer(300.0F, 300.0F);
    gui.frame(body);
    EXPECT_FALSE(response.hovered);
}

TEST(ButtonsTest, PopupsTakeTheThemeMarginAndMinimumSize)
{
    testkit::GuiFrames gui;
    ImVec2 padding;
    ImVec2 size;
    auto body = [&] {
        ImGui::OpenPopup("menu");
        if (begin_popup("menu")) {
            padding = ImGui::GetCurrentWindow()->WindowPadding;
            size = ImGui::GetWindowSize();
            end_popup();
        }
    };
    // ImGui sizes an auto-resizing window from contents measured in an earlier frame, so the
    // values of the last of three frames are the ones checked.
    for (int frame = 0; frame < 3; ++frame) {
        gui.frame(body);
    }
    EXPECT_EQ(padding.x, 8.0F);
    EXPECT_EQ(padding.y, 8.0F);
    // Nothing is drawn in the popup, so these bounds are met without any help from contents.
    EXPECT_GE(size.x, 24.0F);
    EXPECT_GE(size.y, 28.0F);
}

// The dropdown popup grows from 97 % of its size about its middle while it
// fades in, and stands at its full size once faded in or at once under
// reduced motion.
TEST(DropdownTest, ThePopupGrowsAsItFadesIn)
{
    for (bool const reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        // The variable is changed before the reset, and the reset comes before any frame, so that
        // a setting kept from the previous pass does not decide this one.
        if (reduced) {
            setenv("QUORVEN_REDUCE_MOTION", "1", 1);
        } else {
            unsetenv("QUORVEN_REDUCE_MOTION");
        }
        theme::motion::reset_reduce_motion_for_testing();
        testkit::GuiFrames gui;
        // A colour chosen for this rectangle lets measure pick its vertices out of the popup's
        // draw list.
        constexpr ImU32 marker = IM_COL32(18, 52, 86, 255);
        ImRect drawn_at;
        // Only the first run of the body reports a click. Later runs must find the popup already
        // open, or the animation could not be followed over several frames.
        bool click = true;
        auto const body = [&] {
            Response anchor;
            anchor.id = ImHashStr("dropdown-test");
            // The anchor is put together by hand, so the test needs no real button above the
            // popup.
            anchor.rect = {{100.0F, 100.0F}, {140.0F, 126.0F}};
            anchor.window = ImGui::GetCurrentWindow();
            anchor.clicked = click;
            click = false;
            popup_below(anchor, 200.0F, PopupAlign::Left, [&](float) {
                ImVec2 const at = ImGui::GetCursorScreenPos();
                // This is the rectangle as laid out, before any scaling. The vertices in the draw
                // list hold the scaled positions, and the test compares the two.
                drawn_at = {at, at + ImVec2 {200.0F, 100.0F}};
                ImGui::GetWindowDrawList()->AddRectFilled(drawn_at.Min, drawn_at.Max, marker);
                ImGui::Dummy(drawn_at.GetSize());
            });
        };
        // The box of the marker's vertices and the popup's rectangle.
        auto const measure = [&] {
            ImGuiContext const& g = *GImGui;
            EXPECT_FALSE(g.OpenPopupStack.empty());
            // The box starts inside out, so the first vertex added sets all four edges.
            ImRect box {{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
            ImRect window;
            // The lambda returns a value, and gtest's ASSERT macros work only in functions
            // returning void. The condition is therefore repeated to avoid reading an empty stack.
            if (!g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window != nullptr) {
                window = g.OpenPopupStack.back().Window->Rect();
                for (ImDrawVert const& vertex : g.OpenPopupStack.back().Window->DrawList->VtxBuffer) {
                    if (vertex.col == marker) {
                        box.Add(vertex.pos);
                    }
                }
            }
            return std::pair {box, window};
        };
        gui.frame(body);
        // Only a millisecond passes here, so the fade has hardly begun and the scale is still
        // close to its start.
        gui.frame(body, 0.001F);
        auto [early, window] = measure();
        // With reduced motion the expected scale is exactly 1. Otherwise the width gives the
        // scale, which must be near 0.97 (200 points drawn as about 194), and height and position
        // must then agree with it.
        float const scale = reduced ? 1.0F : early.GetWidth() / drawn_at.GetWidth();
        EXPECT_NEAR(early.GetWidth() / drawn_at.GetWidth(), scale, 1e-3F);
        if (!reduced) {
            EXPECT_NEAR(scale, 0.97F, 0.003F);
        }
        EXPECT_NEAR(early.GetHeight() / drawn_at.GetHeight(), scale, 1e-3F);
        ImVec2 const centre = window.GetCenter();
        // Scaling about the middle moves a point to the centre plus its offset times the scale, so
        // an edge 100 points left of the centre is drawn about 97 points left of it.
        EXPECT_NEAR(early.Min.x, centre.x + (drawn_at.Min.x - centre.x) * scale, 0.01F);
        EXPECT_NEAR(early.Min.y, centre.y + (drawn_at.Min.y - centre.y) * scale, 0.01F);
        gui.frame(body, 0.3F);
        auto const [late, late_window] = measure();
        EXPECT_NEAR(late.GetWidth(), drawn_at.GetWidth(), 1e-3F);
        EXPECT_NEAR(late.Min.x, drawn_at.Min.x, 1e-3F);
    }
    // Environment and setting outlive the test, so both are put back for the tests that run after
    // it in the same process.
    unsetenv("QUORVEN_REDUCE_MOTION");
    theme::motion::reset_reduce_motion_for_testing();
}

} // namespace
} // namespace quorven::app::components
