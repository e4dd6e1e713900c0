/*
 * Checks the texts, choices and small calculations behind the canvas toolbar, cards, banner,
 * stepper and action bar, mostly without drawing anything. Most tests start from a default
 * AppState, add the sample document where one is needed, change single fields and ask a function
 * what it would show or allow. The state is shared by all steps of a test, so later expectations
 * often rest on earlier changes. Only copying to the clipboard needs a GUI frame. Several tests
 * also compare the answer without a document with the answer once one is shown.
 */
#include "center/canvas/action_bar.h"
#include "center/canvas/cards.h"
#include "center/canvas/damage_banner.h"
#include "center/canvas/page_view.h"
#include "center/canvas/render_modes.h"
#include "center/canvas/stepper_bar.h"
#include "center/canvas/toolbar.h"
#include "center/canvas/view_options.h"
#include "components/icons.h"
#include "document_state.h"
#include "gui_fixture.h"

#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace quorven::app {
namespace {

using center::canvas::render_modes::CanvasMode;
namespace toolbar = center::canvas::toolbar;
namespace cards = center::canvas::cards;
namespace modes = center::canvas::render_modes;
namespace actions = center::canvas::action_bar;

// Blank space around the number is dropped, including a no-break space and a tab, and one leading
// plus is accepted. The value must fit 32 unsigned bits, so 4294967295 parses and the next number
// does not. Zero parses too; what to do with it is left to the commit step.
TEST(CanvasToolbarTest, PageInputParsing)
{
    struct Case {
        char const* text;
        std::optional<std::uint32_t> wanted;
    };
    Case const cases[] = {
        {"7", 7},
        {" +5 ", 5},
        {"\u00a012\t", 12},
        {"0", 0},
        {"4294967295", 4294967295U},
        {"4294967296", std::nullopt},
        {"+", std::nullopt},
        {"-3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"7a", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toolbar::parse_page_input(c.text), c.wanted);
    }
}

TEST(CanvasToolbarTest, GoToPageFieldCommits)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    std::uint32_t const pages = static_cast<std::uint32_t>(state.document->document.pages.size());
    ASSERT_GE(pages, 1U);
    struct Case {
        std::string text;
        std::uint32_t page;
        std::optional<std::uint32_t> scroll;
    };
    // A page the document lacks is not scrolled to; an invalid text
    // scrolls back to the current page.
    Case const cases[] = {{std::to_string(pages), pages - 1, pages - 1}, {"12345", pages - 1, std::nullopt},
        {"letters", pages - 1, pages - 1}, {"1", 0, 0}, {"0", 0, 0}};
    // The rows run on one state and in order: "12345" expects the last page only because the first
    // row went there, and "0" is entered while the first page is shown.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        state.document->view.go_to_page_text = c.text;
        // Cleared for each row, so a missing scroll request is not hidden by the one the row
        // before left behind.
        state.document->view.pending_scroll.reset();
        toolbar::commit_page_input(state);
        EXPECT_EQ(state.document->view.page, c.page);
        // The field is rewritten whatever was typed, always to the number of the current page
        // counted from 1.
        EXPECT_EQ(state.document->view.go_to_page_text, std::to_string(c.page + 1));
        EXPECT_EQ(state.document->view.pending_scroll, c.scroll);
    }
}

TEST(CanvasToolbarTest, ZoomStepsAndLabel)
{
    // One step up from 7 goes past the upper limit and stops at 8, and one step down from 0.11
    // stops at 0.1. A zoom that is not a number has no nearest limit, so it falls back to 1.
    EXPECT_FLOAT_EQ(toolbar::clamp_zoom(7.0F * toolbar::zoom_step), 8.0F);
    EXPECT_FLOAT_EQ(toolbar::clamp_zoom(0.11F / toolbar::zoom_step), 0.1F);
    EXPECT_FLOAT_EQ(toolbar::clamp_zoom(std::numeric_limits<float>::quiet_NaN()), 1.0F);
    EXPECT_EQ(toolbar::zoom_percent(1.25F), "125%");
    EXPECT_EQ(toolbar::zoom_percent(0.8F), "80%");
    EXPECT_EQ(toolbar::zoom_percent(1.0F), "100%");
}

TEST(CanvasToolbarTest, DensityDropsLabelsInOrder)
{
    toolbar::DensityWidths const widths {30.0F, 20.0F, 45.0F, 60.0F, 90.0F};
    // The estimates of the four densities: 553, 489, 455 and 393.
    struct Case {
        float available;
        toolbar::Density density;
    };
    using toolbar::Density;
    Case const cases[] = {{1000.0F, Density::Labels}, {553.0F, Density::Labels}, {552.0F, Density::PickIcon},
        {489.0F, Density::PickIcon}, {470.0F, Density::ModesIcon}, {455.0F, Density::ModesIcon},
        {454.0F, Density::NoIsolation}, {100.0F, Density::NoIsolation}};
    // A density is chosen when its estimate is no more than the space available: 553 still fits
    // the labels, while 552 falls to the next one. At 470 the 489 of PickIcon is too wide and the
    // 455 of ModesIcon fits. The last density is also the answer when nothing fits, as at 100.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(toolbar::choose_density(widths, c.available), c.density);
    }
}

TEST(RenderModesTest, LabelsAndToggling)
{
    state::AppState state = state::AppState::defaults();
    // With no mode on, a neutral word is shown. Otherwise the label names one active mode and
    // counts the others.
    EXPECT_EQ(modes::modes_label(state), "View");
    modes::toggle_mode(state, CanvasMode::XRay);
    EXPECT_EQ(modes::modes_label(state), "X-ray");
    modes::toggle_mode(state, CanvasMode::Alpha);
    EXPECT_EQ(modes::modes_label(state), "X-ray +1");
    modes::toggle_mode(state, CanvasMode::Clip);
    EXPECT_EQ(modes::modes_label(state), "X-ray +2");
    modes::toggle_mode(state, CanvasMode::XRay);
    // Alpha was switched on before Clip, yet Clip is the one named, so the choice does not follow
    // the order of switching on.
    EXPECT_EQ(modes::modes_label(state), "Clip +1");
    EXPECT_EQ(modes::icon(CanvasMode::XRay), icons::Icon::Scan);
    EXPECT_EQ(modes::icon(CanvasMode::Alpha), icons::Icon::Blend);
    // Without a document nothing can be isolated or stepped through.
    EXPECT_FALSE(modes::mode_enabled(state, CanvasMode::Isolate));
    EXPECT_FALSE(modes::mode_enabled(state, CanvasMode::PaintOrder));
    EXPECT_TRUE(modes::mode_enabled(state, CanvasMode::XRay));
}

TEST(RenderModesTest, PaintOrderNeedsCapturedOperators)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    EXPECT_TRUE(modes::mode_enabled(state, CanvasMode::PaintOrder));
    // A page that was not captured cannot be stepped through, but a stepper
    // that is on can always be turned off.
    state.document->document.captured.set(0, std::nullopt);
    EXPECT_FALSE(modes::mode_enabled(state, CanvasMode::PaintOrder));
    // The page's operators are still absent here; only the running stepper makes the mode
    // available again.
    state.document->view.stepper.on = true;
    EXPECT_TRUE(modes::mode_enabled(state, CanvasMode::PaintOrder));
}

TEST(RenderModesTest, IsolationOnAnotherPageIsNotOn)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // The isolation belongs to page index 1 while the view is still on page 0, so the mode reads
    // as off until the page changes.
    state.document->view.isolation
        = state::Isolation {"P", core::SelectionTarget::MarkedContent {1, 0}, {0}, 1, state::isolate_mode};
    EXPECT_FALSE(modes::mode_on(state, CanvasMode::Isolate));
    state.document->view.page = 1;
    EXPECT_TRUE(modes::mode_on(state, CanvasMode::Isolate));
    // Isolate and Hide share this one field, and the stored mode decides which of them counts as
    // on.
    EXPECT_FALSE(modes::mode_on(state, CanvasMode::Hide));
    // On, it can always be turned off.
    EXPECT_TRUE(modes::mode_enabled(state, CanvasMode::Isolate));
    modes::toggle_mode(state, CanvasMode::Isolate);
    // Switching the mode off removes the whole isolation, target included.
    EXPECT_FALSE(state.document->view.isolation.has_value());
}

TEST(ViewOptionsTest, CaptionsAreUpperCase)
{
    EXPECT_EQ(center::canvas::view_options::caption_text("Reading order from"), "READING ORDER FROM");
    EXPECT_EQ(center::canvas::view_options::caption_text("Colour by"), "COLOUR BY");
}

TEST(PageCardsTest, PageBoxValues)
{
    using cards::BoxOrigin;
    using core::BoxKind;
    cards::PageBoxFact const letter {{0, 0, 612, 792}, BoxOrigin::Own, BoxKind::MediaBox, BoxKind::MediaBox};
    // The last two kinds are the box the value comes from and the box itself. A crop box taken
    // from the media box is shown as "= Media", while a media box that is itself unset can only be
    // called "default".
    cards::PageBoxFact const crop_default {{0, 0, 612, 792}, BoxOrigin::NotSet, BoxKind::MediaBox, BoxKind::CropBox};
    cards::PageBoxFact const media_default {{0, 0, 612, 792}, BoxOrigin::NotSet, BoxKind::MediaBox, BoxKind::MediaBox};
    struct Case {
        cards::PageBoxFact fact;
        units::LengthUnit unit;
        double user_unit;
        char const* text;
    };
    // Box values are in points, 72 to the inch: 612 by 792 gives 8.5 by 11 inches, or 215.9 by
    // 279.4 mm. A user unit of 2 doubles each side, to 1224 by 1584.
    Case const cases[] = {
        {letter, units::LengthUnit::In, 1.0, "8.5\u00d711"},
        {letter, units::LengthUnit::Mm, 1.0, "215.9\u00d7279.4"},
        {letter, units::LengthUnit::Pt, 2.0, "1224\u00d71584"},
        {crop_default, units::LengthUnit::Pt, 1.0, "= Media"},
        {media_default, units::LengthUnit::Pt, 1.0, "default"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cards::box_value_text(c.fact, c.unit, c.user_unit), c.text);
    }
}

TEST(PageCardsTest, NarrowViewAndLegends)
{
    ImRect const canvas {{0.0F, 0.0F}, {1000.0F, 800.0F}};
    // The canvas is 1000 wide, so a page ending at 803 leaves 197 points on its right and makes
    // the view narrow. One point more, 198, is enough.
    EXPECT_TRUE(cards::narrow_view(canvas, {ImRect {{100.0F, 10.0F}, {803.0F, 700.0F}}}));
    EXPECT_FALSE(cards::narrow_view(canvas, {ImRect {{100.0F, 10.0F}, {802.0F, 700.0F}}}));
    // Pages scrolled out of view leave the view wide.
    EXPECT_FALSE(cards::narrow_view(canvas, {ImRect {{0.0F, 900.0F}, {1000.0F, 1700.0F}}}));
    // With no page at all the view counts as wide.
    EXPECT_FALSE(cards::narrow_view(canvas, {}));

    using render::xray::XrayColouring;
    EXPECT_EQ(cards::xray_legend(XrayColouring::Kind, true).size(), 7U);
    // By tag role: the classes the page shows, and the grey of content no
    // element owns.
    EXPECT_EQ(cards::xray_legend(XrayColouring::Role, false).size(), 0U);
    using core::order::RoleClass;
    std::vector<cards::RoleRow> const roles {{0, RoleClass::Heading}, {3, RoleClass::P}, {1, RoleClass::Figure}};
    std::vector<cards::LegendRow> const by_role = cards::xray_legend(XrayColouring::Role, true, roles, true);
    // The heading has a count of 0 and gets no row. P, Figure and Untagged, then three rows
    // beginning with "Outside crop box", make six.
    ASSERT_EQ(by_role.size(), 6U);
    EXPECT_EQ(by_role[0].label, "P");
    EXPECT_EQ(by_role[0].colours, std::vector<theme::Color32> {theme::palette::role_paragraph});
    EXPECT_EQ(by_role[1].label, "Figure");
    EXPECT_EQ(by_role[2].label, "Untagged");
    EXPECT_EQ(by_role[2].colours, (std::vector<theme::Color32> {{128, 128, 128, 255}}));
    EXPECT_EQ(by_role[3].label, "Outside crop box");
    EXPECT_EQ(cards::xray_legend(XrayColouring::Artifact, false).size(), 3U);
}

TEST(PageCardsTest, TagRoleRows)
{
    using core::order::RoleClass;
    // No tag boxes: heading to group at 0 and the artifact sequences.
    std::vector<cards::RoleRow> rows = cards::tag_role_rows({}, 3);
    // Ten roles have a row even when the page shows none of them, and the number of artifact
    // sequences passed in becomes the count of the last one.
    ASSERT_EQ(rows.size(), 10U);
    EXPECT_EQ(rows.back().role, RoleClass::Artifact);
    EXPECT_EQ(rows.back().count, 3U);
    core::view::TagBox box;
    box.role_class = RoleClass::Other;
    rows = cards::tag_role_rows({box}, 0);
    // Other has no standing row. It is added after the artifacts only when a box has that role,
    // which makes eleven.
    ASSERT_EQ(rows.size(), 11U);
    EXPECT_EQ(rows.back().role, RoleClass::Other);
    box.role_class = RoleClass::P;
    rows = cards::tag_role_rows({box, box}, 0);
    ASSERT_EQ(rows.size(), 10U);
    // Two boxes of one role raise a single row's count instead of adding rows.
    EXPECT_EQ(rows[1].count, 2U);
}

TEST(PageCardsTest, FindingsByPageFollowTheReport)
{
    state::AppState state = state::AppState::defaults();
    EXPECT_TRUE(cards::page_findings(state).empty());
    testkit::show_sample(state);
    EXPECT_TRUE(cards::page_findings(state).empty()) << "no report yet";
    // Builds a finding that varies only in its target, since the target alone decides which page a
    // finding is filed under.
    auto finding = [](std::optional<core::SelectionTarget> target) {
        core::LocatedFinding located;
        located.rule = "rule";
        located.target = std::move(target);
        return located;
    };
    core::StoredValidation report {"PDF/UA-1", false, {}, 10, 3, {}};
    report.findings = {finding(core::SelectionTarget {core::SelectionTarget::Page {1}}), finding(std::nullopt),
        finding(core::SelectionTarget {core::SelectionTarget::Page {0}}),
        finding(core::SelectionTarget {core::SelectionTarget::Page {1}})};
    state.document->document.validation = report;
    using ByPage = std::map<std::uint32_t, std::vector<std::uint32_t>>;
    // The map holds positions in the report's list, not the findings themselves. Findings 0 and 3
    // point at page 1 and finding 2 at page 0; finding 1 has no target and appears nowhere.
    EXPECT_EQ(cards::page_findings(state), (ByPage {{0, {2}}, {1, {0, 3}}}));
    EXPECT_EQ(cards::findings_on_page(state.document->document, 1), 2U);
    // Another run's report is gathered afresh; a new document starts with
    // none.
    report.findings.pop_back();
    state.document->document.validation = report;
    // The gathered map is kept with the document's state, so the time of the run is moved on
    // together with the report, as a new run would do.
    state.validation.last_run = state::RunInstant {5, 0};
    EXPECT_EQ(cards::page_findings(state), (ByPage {{0, {2}}, {1, {0}}}));
    testkit::show_sample(state);
    // Looks at the stored map directly, before page_findings is called and could fill it.
    EXPECT_TRUE(state.document->page_findings.by_page.empty());
    EXPECT_TRUE(cards::page_findings(state).empty());
}

TEST(StepperBarTest, SliderPinsToTheEnds)
{
    struct Case {
        float x;
        std::uint32_t position;
    };
    // A track from 6 to 206, 100 operators.
    Case const cases[] = {{-50.0F, 0}, {6.0F, 0}, {106.0F, 50}, {108.0F, 51}, {206.0F, 100}, {500.0F, 100}};
    // The position is the share of the track covered, times the count, rounded: x 108 is 102 of
    // 200 points along and gives 51. Values beyond either end are held to 0 or 100.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(center::canvas::slider_position(c.x, 6.0F, 200.0F, 100), c.position);
    }
    // With no operators, a place in the middle of the track still gives 0.
    EXPECT_EQ(center::canvas::slider_position(100.0F, 6.0F, 200.0F, 0), 0U);
}

TEST(DamageBannerTest, Texts)
{
    EXPECT_EQ(center::canvas::damage_button_label(1), "View 1 problem");
    EXPECT_EQ(center::canvas::damage_button_label(9), "View 9 problems");
    // With no misplaced objects the text blames the table or its pointer. With some it counts
    // them, and both noun and verb follow the number.
    EXPECT_TRUE(center::canvas::damage_explanation(0).starts_with("The xref table or the startxref pointer is wrong."));
    EXPECT_TRUE(center::canvas::damage_explanation(1).starts_with("1 object isn't where"));
    EXPECT_TRUE(center::canvas::damage_explanation(3).starts_with("3 objects aren't where the xref says."));
}

TEST(ActionBarTest, Applicability)
{
    using components::ObjectAction;
    using core::SelectionTarget;
    state::AppState state = state::AppState::defaults();
    // Joins the labels in the order the menu lists them, so one comparison checks both which
    // actions are offered and their order.
    auto names = [&state](SelectionTarget const& target) {
        std::string text;
        for (ObjectAction const action : components::object_menu_actions(state, target)) {
            text += components::action_info(action).label;
            text += ';';
        }
        return text;
    };
    // Without a document only what needs none is left.
    EXPECT_EQ(names(SelectionTarget::Page {0}), "Show in tree;Copy id;");
    EXPECT_EQ(names(SelectionTarget::MarkedContent {0, 1}), "Isolate;Hide;Show in tree;Copy id;");
    EXPECT_EQ(names(SelectionTarget::Document {}), "Copy id;");
    testkit::show_sample(state);
    EXPECT_EQ(names(SelectionTarget::Page {0}), "Show in tree;Object;Raw bytes;Copy id;Copy JSON;");
    // A page index the document lacks loses the actions that need its object, but can still be
    // copied as an id.
    EXPECT_EQ(names(SelectionTarget::Page {9999}), "Show in tree;Copy id;");
    EXPECT_EQ(names(SelectionTarget::Group {0}), "Copy id;");
    EXPECT_EQ(names(SelectionTarget::Diagnostic {9999}), "Copy id;");
    // The bar offers its own few of them, in its order.
    EXPECT_EQ(actions::applicable(
                  {ObjectAction::Isolate, ObjectAction::ShowInTree, ObjectAction::Object, ObjectAction::CopyId},
                  SelectionTarget::Page {0}, state),
        (std::vector<ObjectAction> {ObjectAction::ShowInTree, ObjectAction::Object, ObjectAction::CopyId}));
}

TEST(ActionBarTest, CopiesIdAndJson)
{
    using components::ObjectAction;
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::SelectionTarget const page = core::SelectionTarget::Page {0};
    // The action runs inside a frame, and the clipboard is read once that frame is over.
    gui.frame([&] { components::run_object_action(state, page, ObjectAction::CopyId); });
    EXPECT_EQ(testkit::GuiFrames::clipboard(), "page:0");
    gui.frame([&] { components::run_object_action(state, page, ObjectAction::CopyJson); });
    // Only the id entry is looked for, so the rest of the JSON may change without breaking this
    // test.
    EXPECT_NE(testkit::GuiFrames::clipboard().find("\"id\": \"page:0\""), std::string::npos)
        << testkit::GuiFrames::clipboard();
}

TEST(PageViewTest, EmptyCentreTexts)
{
    state::AppState state = state::AppState::defaults();
    EXPECT_EQ(center::canvas::empty_centre_text(state), std::optional<std::string>("Open a PDF to see its pages."));
    testkit::show_sample(state);
    // No text means there are pages to draw.
    EXPECT_EQ(center::canvas::empty_centre_text(state), std::nullopt);
    state.document->document.pages.clear();
    EXPECT_EQ(center::canvas::empty_centre_text(state), std::optional<std::string>("This document has no pages."));
    // A page tree whose one page the renderer does not find: nothing to
    // draw, and no page 1 of 1 to draw it on.
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The tree claims a count of 0 but lists one kid. The core's own page list follows the kid and
    // has one page, while the shown page count is 0, and the empty text has to go by the latter.
    builder.add_object(2, "<< /Type /Pages /Count 0 /Kids [3 0 R] >>");
    builder.add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    builder.set_root({1, 0});
    testkit::show_document(state, builder.build(), "lost.pdf");
    // The engine must have opened this file without an error, or the text below would come from
    // the failure instead of the page count.
    ASSERT_EQ(state.document->document.engine_error(), nullptr);
    EXPECT_EQ(state.document->document.pages.size(), 1U);
    EXPECT_EQ(center::canvas::shown_page_count(state.document->document), 0U);
    EXPECT_EQ(center::canvas::empty_centre_text(state), std::optional<std::string>("This document has no pages."));
    // An engine error comes before the page count: the same document now names the error instead
    // of having no pages.
    state.document->document.engine = core::EngineError::Invalid;
    EXPECT_EQ(center::canvas::empty_centre_text(state),
        std::optional<std::string>("The rendering engine could not read this document."));
    state.document->document.engine = core::EngineError::TooManyKeys;
    EXPECT_EQ(center::canvas::empty_centre_text(state),
        std::optional<std::string>(
            "Not rendered: this document's dictionaries hold too many keys for the rendering engine."));
    // With the load's finding, the text names the dictionary as `render` does.
    std::string const finding = "object 2 0 R holds a dictionary of 1000000 keys, more than the 100000 that a file's "
                                "large dictionaries may hold; the file is not handed to the renderer";
    // The general sentence gives way to this diagnostic's own message, matched by its kind and put
    // after "Not rendered: ".
    state.document->document.diagnostics.push_back(
        {raw::RawDiagnosticKind::TooManyDictKeys, raw::payload::None {}, core::Severity::Error, finding, {}, {}});
    EXPECT_EQ(center::canvas::empty_centre_text(state), std::optional<std::string>("Not rendered: " + finding));
}

} // namespace
} // namespace quorven::app
