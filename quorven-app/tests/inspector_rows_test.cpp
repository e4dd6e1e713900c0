// The inspector's rows of painted images, glyphs, fonts, structure
// elements and previewable resources, and the crumbs of a comparison.

#include "document_state.h"
#include "gui_fixture.h"
#include "inspector/compare.h"
#include "inspector/content_facts.h"
#include "inspector/font_rows.h"
#include "inspector/image_rows.h"
#include "inspector/panel.h"
#include "inspector/resource_rows.h"
#include "inspector/structure_rows.h"
#include "state/path.h"

#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorven::app::inspector {
namespace {

using units::LengthUnit;
using T = core::SelectionTarget;
namespace visual = core::visual;

// Flattens rows to key and value pairs, so that one comparison checks the texts, their order and
// that no row is extra. Links and warn flags are dropped here; tests that care about them look at
// the RowSpec itself.
std::vector<std::pair<std::string, std::string>> texts(std::vector<RowSpec> const& rows)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (RowSpec const& row : rows) {
        out.emplace_back(row.key, row.value);
    }
    return out;
}

// Returns the first row with the key, or null. The pointer goes into the vector passed in, so with
// a temporary such as find(image_rows(facts), ...) it must be used within the same full
// expression; a pointer that is kept needs a named vector.
RowSpec const* find(std::vector<RowSpec> const& rows, std::string_view key)
{
    auto const found = std::ranges::find(rows, key, &RowSpec::key);
    return found == rows.end() ? nullptr : &*found;
}

// A page that paints an image of its own, a form whose own resources name
// another image by the same name, and an inline image.
raw::Bytes images_page()
{
    // The data fills each image exactly: 4 × 2 pixels of three RGB bytes make 24, and 3 × 5 pixels
    // of one gray byte make 15. The 24 comes back as the Length row of object 5.
    std::string const rgb(24, 'x');
    std::string const gray(15, 'y');
    // /Im1 means object 5 in the page's resources and object 7 in the form's. The two differ in
    // size, colour space and filter, so a lookup in the wrong resources shows up in several rows
    // at once.
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            " /Resources << /XObject << /Im1 5 0 R /Fm1 6 0 R >> >> >>")
        .add_stream(4, "", "q 40 0 0 20 10 10 cm /Im1 Do Q q /Fm1 Do Q BI /W 2 /H 3 /BPC 8 /CS /G ID abcdef EI")
        .add_stream(
            5, "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb)
        .add_stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Im1 7 0 R >> >>",
            "q 30 0 0 50 100 100 cm /Im1 Do Q")
        .add_stream(7, "/Type /XObject /Subtype /Image /Width 3 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8",
            gray, quorven::testkit::StreamOptions {quorven::testkit::StreamEncoding::Flate})
        .set_root(raw::ObjRef {1, 0})
        .build();
}

// The image facts of every operator of page 0, in order.
std::vector<std::pair<std::uint32_t, ImageFacts>> page_images(core::Document const& document)
{
    // The operator's index is kept beside the facts because a selection is made by operator and
    // not by the image's place in this list.
    std::vector<std::pair<std::uint32_t, ImageFacts>> found;
    for (std::uint32_t op = 0; op < document.captured.at(0)->ops.size(); ++op) {
        // Operators that paint no image, such as q or cm, give no facts and are passed over, so
        // the list is shorter than the operators.
        if (auto facts = image_facts(document, T::Operator {0, op})) {
            found.emplace_back(op, std::move(*facts));
        }
    }
    return found;
}

TEST(InspectorImageRowsTest, RowsOfTheFacts)
{
    // These facts are filled in by hand, so the test covers only the step from facts to rows and
    // needs no document.
    ImageFacts facts;
    facts.width = 2;
    facts.height = 3;
    facts.inline_image = true;
    // The colour space is set although the image is inline: the expected rows show that an inline
    // image lists its size and kind and leaves the colour space out.
    facts.colour_space = "DeviceGray";
    EXPECT_EQ(texts(image_rows(facts)),
        (std::vector<std::pair<std::string, std::string>> {{"Dimensions", "2 × 3 px"}, {"Kind", "inline image"}}));
    // The same facts, no longer inline: the Kind row goes away and the colour space set above now
    // appears.
    facts.inline_image = false;
    facts.filters = "/FlateDecode";
    facts.encoded_length = "24";
    facts.object = T::Object {{12, 0}};
    std::vector<RowSpec> const rows = image_rows(facts);
    EXPECT_EQ(texts(rows),
        (std::vector<std::pair<std::string, std::string>> {{"Dimensions", "2 × 3 px"}, {"ColorSpace", "DeviceGray"},
            {"Filter", "/FlateDecode"}, {"Length", "24 bytes"}, {"Object", "obj:12:0"}}));
    // Only the link tells that the Object row can be followed, and texts() drops it, so it is
    // checked on the row. The ColorSpace row, at index 1, must have none.
    EXPECT_EQ(rows.back().link, facts.object);
    EXPECT_FALSE(rows[1].link);
    // An unset filter removes its row and leaves Length in place. This differs from an image read
    // from a file without a filter, whose row says "none", as the next test expects.
    facts.filters.reset();
    EXPECT_FALSE(find(image_rows(facts), "Filter"));
    EXPECT_TRUE(find(image_rows(facts), "Length"));
}

TEST(InspectorImageRowsTest, ImagesOfAFormAreLookedUpInItsOwnResources)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state, images_page());
    std::vector<std::pair<std::uint32_t, ImageFacts>> const images = page_images(state.document->document);
    // Three images in paint order: the page's own, the form's, the inline one. The checks below
    // index into the list, so a wrong count has to end the test here.
    ASSERT_EQ(images.size(), 3U);
    ImageFacts const& page = images[0].second;
    EXPECT_EQ(texts(image_rows(page)),
        (std::vector<std::pair<std::string, std::string>> {{"Dimensions", "4 × 2 px"}, {"ColorSpace", "DeviceRGB"},
            {"Filter", "none"}, {"Length", "24 bytes"}, {"Object", "obj:5:0"}}));
    ImageFacts const& form = images[1].second;
    // Object 7 and not 5: the form's Do names /Im1 too, and the form's own resources decide what
    // that is.
    EXPECT_EQ(form.object, (T {T::Object {{7, 0}}}));
    EXPECT_EQ(form.filters, "/FlateDecode");
    EXPECT_EQ(form.colour_space, "DeviceGray");
    EXPECT_EQ(texts(image_rows(images[2].second)),
        (std::vector<std::pair<std::string, std::string>> {{"Dimensions", "2 × 3 px"}, {"Kind", "inline image"}}));
    // Operators that paint no image have no facts, nor do other targets.
    EXPECT_FALSE(image_facts(state.document->document, T::Operator {0, 0}));
    EXPECT_FALSE(image_facts(state.document->document, T::Page {0}));
    // An index past the page's last operator gives no facts, so a stale selection of this kind can
    // be asked about without a bounds check by the caller.
    EXPECT_FALSE(image_facts(state.document->document, T::Operator {0, 9999}));
}

// The panel of the image's operator: a click on "Object" selects the image
// on the next frame.
TEST(InspectorImageRowsTest, ObjectRowSelectsTheImage)
{
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state, images_page());
    state.navigator.tab = state::NavigatorTab::Content;
    // The first image is the page's own, object 5; the selection needs the index of its operator,
    // which is the first half of the pair.
    std::uint32_t const op = page_images(state.document->document).front().first;
    state.document->selection = T::Operator {0, op};
    auto draw = [&] { show_inspector(state, {{0.0F, 0.0F}, {340.0F, 880.0F}}); };
    // Rows are known by where they stand: the layout settles first.
    gui.frame(draw);
    gui.frame(draw);
    platform::a11y::Node const* link = nullptr;
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        // The role is compared as well as the name, so that plain text reading "obj:5:0" is not
        // taken for the row's link.
        if (node.name == "obj:5:0" && node.role == platform::a11y::Role::Link) {
            link = &node;
        }
    }
    ASSERT_NE(link, nullptr);
    // The click is only queued here. The node's id is read before another frame is drawn, while
    // link still refers to the nodes of the last one.
    platform::a11y::queue_action(link->id, platform::a11y::Action::Click);
    gui.frame(draw);
    gui.frame(draw);
    EXPECT_EQ(state.document->selection, (T {T::Object {{5, 0}}}));
}

// The code <41> shown at 12 pt. Width and advance agree: 500 / 1000 × 12 = 6, so the two rows can
// be checked against each other.
core::glyph::GlyphFacts glyph_a()
{
    core::glyph::GlyphFacts facts;
    facts.code = {"41", 1, 0x41, true};
    facts.chars = {U'A'};
    facts.unicode = "A";
    facts.unicode_source = core::glyph::UnicodeSource::ToUnicode;
    facts.width = 500;
    facts.font_size = 12;
    facts.advance = 6;
    facts.advance_vector = {6, 0};
    return facts;
}

TEST(InspectorGlyphRowsTest, CodeTextWidthAndAdvance)
{
    core::glyph::GlyphFacts facts = glyph_a();
    EXPECT_EQ(texts(glyph_rows(facts, LengthUnit::Pt, 1.0)),
        (std::vector<std::pair<std::string, std::string>> {{"Char code", "<41>  1 byte"},
            {"Unicode", "U+0041 'A'  via ToUnicode"}, {"ActualText", "—  (inherits none)"},
            {"Width", "500 /1000 · 6 pt"}, {"Advance", "[6 0] pt"}}));
    // Lengths follow the unit and the page's UserUnit.
    std::vector<RowSpec> rows = glyph_rows(facts, LengthUnit::Mm, 2.0);
    // UserUnit 2 makes the 6 units 12 pt, and 12 × 25.4 / 72 = 4.23 mm. The 500 /1000 is a ratio
    // to the font size and stays as it is.
    EXPECT_EQ(rows[3].value, "500 /1000 · 4.23 mm");
    EXPECT_EQ(rows[4].value, "[4.23 0] mm");
    struct Case {
        char const* name;
        core::glyph::GlyphCode code;
        char const* expected;
    };
    // The byte count selects "byte" or "bytes". In the last case the code is marked as not found,
    // so its digits "00" are not shown at all.
    Case const cases[] = {
        {"two bytes", {"0041", 2, 0x41, true}, "<0041>  2 bytes"},
        {"not found", {"00", 1, 0, false}, "unknown"},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        // Only the code changes between cases; the Char code row is at index 0, Unicode at 1 and
        // ActualText at 2.
        facts.code = test.code;
        EXPECT_EQ(glyph_rows(facts, LengthUnit::Pt, 1.0)[0].value, test.expected);
    }
    facts.unicode_source = core::glyph::UnicodeSource::Encoding;
    EXPECT_EQ(glyph_rows(facts, LengthUnit::Pt, 1.0)[1].value, "U+0041 'A'  via encoding");
    // The second value is from_outer: text taken from an enclosing sequence is marked as
    // inherited, and the next check clears the flag to see the mark go.
    facts.actual_text = core::glyph::GlyphActualText {"Hello", true};
    EXPECT_EQ(glyph_rows(facts, LengthUnit::Pt, 1.0)[2].value, "Hello  (inherited)");
    facts.actual_text->from_outer = false;
    EXPECT_EQ(glyph_rows(facts, LengthUnit::Pt, 1.0)[2].value, "Hello");
    // Both the text and its characters are cleared. The source is still set to Encoding, yet the
    // row says just "none", without a "via".
    facts.unicode.reset();
    facts.chars.clear();
    EXPECT_EQ(glyph_rows(facts, LengthUnit::Pt, 1.0)[1].value, "none");
}

TEST(InspectorGlyphRowsTest, SpecimenMetricsAndLegend)
{
    // Without a font, and also with a font that gives no ascent or descent, the metrics fall back
    // to 0.8 and -0.2 em.
    SpecimenMetrics const defaults = specimen_metrics(std::nullopt);
    EXPECT_EQ(defaults, (SpecimenMetrics {0.8, -0.2}));
    // The baseline's share of the height from the top: 0.8 of 0.8 + 0.2 = 1 em.
    EXPECT_DOUBLE_EQ(baseline_fraction(defaults), 0.8);
    EXPECT_EQ(specimen_metrics(core::glyph::FontFacts {}), defaults);
    // Without a bounding box the legend has two columns; the signs are written out, "+" included.
    EXPECT_EQ(legend_columns(defaults, std::nullopt),
        (std::vector<std::pair<std::string, std::string>> {{"ascent", "+0.80 em"}, {"descent", "-0.20 em"}}));
    core::glyph::FontFacts font;
    font.ascent = 0.718;
    font.descent = -0.207;
    // The box is in thousandths of an em while ascent and descent are in ems; the legend prints
    // its numbers unconverted, as the last column.
    font.font_bbox = std::array {-166.0, -225.0, 1000.0, 931.0};
    SpecimenMetrics const own = specimen_metrics(font);
    EXPECT_EQ(own, (SpecimenMetrics {0.718, -0.207}));
    EXPECT_EQ(legend_columns(own, font.font_bbox).back(),
        (std::pair<std::string, std::string> {"bbox", "[-166 -225 1000 931]"}));
    // A degenerate font cannot divide by zero.
    EXPECT_DOUBLE_EQ(baseline_fraction({0.0, 0.0}), 0.0);
}

TEST(InspectorFontRowsTest, NamesEmbeddingAndLinks)
{
    // A font that is not embedded: the resource name leads to the font object, and only the
    // Embedded row carries a warning.
    core::glyph::FontFacts standard;
    standard.resource_name = "F1";
    standard.font_ref = raw::ObjRef {5, 0};
    standard.base_font = "Helvetica";
    standard.subtype = "Type1";
    std::vector<RowSpec> rows = font_rows(standard);
    EXPECT_EQ(texts(rows),
        (std::vector<std::pair<std::string, std::string>> {{"Resource", "/F1  →  5 0 R"}, {"BaseFont", "Helvetica"},
            {"Subtype", "/Type1"}, {"Embedded", "not embedded"}}));
    EXPECT_EQ(rows[0].link, (std::optional<T> {T::Object {{5, 0}}}));
    EXPECT_TRUE(rows[3].warn);
    EXPECT_FALSE(rows[0].warn || rows[1].warn || rows[2].warn);

    // An embedded Type 0 font without a resource name: the Resource row falls back to the bare
    // reference, the descendant's type joins the Subtype row, and the subset prefix turns "full"
    // into "subset".
    core::glyph::FontFacts composite;
    composite.font_ref = raw::ObjRef {9, 0};
    composite.base_font = "ABCDEF+Foo";
    composite.subset_prefix = "ABCDEF";
    composite.subtype = "Type0";
    composite.descendant_subtype = "CIDFontType2";
    composite.program = "FontFile2";
    composite.program_ref = raw::ObjRef {12, 0};
    composite.embedded = true;
    composite.encoding = "/Identity-H";
    rows = font_rows(composite);
    EXPECT_EQ(texts(rows),
        (std::vector<std::pair<std::string, std::string>> {{"Resource", "9 0 R"}, {"BaseFont", "ABCDEF+Foo"},
            {"Subtype", "/Type0 · CIDFontType2"}, {"Embedded", "subset · FontFile2 12 0 R"},
            {"Encoding", "/Identity-H"}}));
    // The Embedded row links to the font program, object 12, and not to the font dictionary,
    // object 9.
    EXPECT_EQ(rows[3].link, (std::optional<T> {T::Object {{12, 0}}}));
    EXPECT_FALSE(rows[3].warn);

    // Nearly empty facts: the BaseFont row is left out, which moves Embedded to index 2, and with
    // no references neither row has a link.
    core::glyph::FontFacts bare;
    bare.embedded = true;
    bare.program = "FontFile";
    rows = font_rows(bare);
    EXPECT_EQ(texts(rows),
        (std::vector<std::pair<std::string, std::string>> {
            {"Resource", "(none)"}, {"Subtype", "/"}, {"Embedded", "full · FontFile"}}));
    EXPECT_FALSE(rows[0].link || rows[2].link);

    // The embedded flag is left alone, as for the first font, but a Type 3 font must not read "not
    // embedded". The whole RowSpec is compared, so its flags and link have to be at their defaults
    // too.
    core::glyph::FontFacts type3;
    type3.subtype = "Type3";
    EXPECT_EQ(*find(font_rows(type3), "Embedded"), (RowSpec {"Embedded", "glyph procedures (Type 3)"}));
}

// An element P 12 0 R whose language comes from its parent and whose parent
// tree lists MCIDs 10 and 1 under key 3.
StructureFacts paragraph()
{
    StructureFacts facts;
    facts.element = {12, 0};
    core::PropGroup element = core::PropGroup::make("Element");
    // "Effective lang" is the row for a language taken from an ancestor; an element's own language
    // would stand in a "Lang" row, which the test adds later.
    element.row("Type", "P").row("Effective lang", "en-US (from Document)");
    core::PropGroup structure = core::PropGroup::make("Structure");
    // MCID 10 comes before MCID 1 on purpose for the lookup: a search for "MCID 1" without the
    // space after it would stop at the wrong entry.
    structure.row("Parent", "Document")
        .row("ParentTree", "key 3 · MCID 10 · page 1")
        .row("ParentTree", "key 3 · MCID 1 · page 1");
    // A ParentTree row outside the Structure group, with another key; it must not be picked up.
    core::PropGroup other = core::PropGroup::make("Elsewhere");
    other.row("ParentTree", "key 9 · MCID 1");
    // The order matters to the test, which later edits group 0 (Element) and group 1 (Structure)
    // by index.
    facts.props.groups = {element, structure, other};
    return facts;
}

TEST(InspectorStructureRowsTest, OwnerLanguageAltAndParentTree)
{
    StructureFacts facts = paragraph();
    T const element = T::StructElem {{12, 0}};
    EXPECT_EQ(parent_tree_values(facts.props),
        (std::vector<std::string> {"key 3 · MCID 10 · page 1", "key 3 · MCID 1 · page 1"}));
    // The title depends on the kind of target: a structure element gets one, a glyph inside an
    // element the other.
    EXPECT_EQ(structure_title(element), "Accessibility");
    EXPECT_EQ(structure_title(T::Glyph {0, 1, 2}), "Structure");
    // The element itself: no owner, the first entry of the parent tree.
    EXPECT_EQ(texts(structure_rows(facts, element, nullptr)),
        (std::vector<std::pair<std::string, std::string>> {
            {"Lang", "en-US (inherited)"}, {"ParentTree", "[3] → 12 0 R"}}));
    // A glyph of MCID 1: the needle "MCID 1 " passes over MCID 10.
    facts.through_marked_content = true;
    // The glyph gains an Owner row that links to the element, so there are three rows: Owner, Lang
    // and ParentTree. In "[3] → 12 0 R" the 3 is the tree's key and 12 0 R the element.
    facts.mcid = 1;
    std::vector<RowSpec> rows = structure_rows(facts, T::Glyph {0, 1, 2}, nullptr);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], (RowSpec {"Owner", "/P  12 0 R", false, false, std::nullopt, element}));
    EXPECT_EQ(rows[2], (RowSpec {"ParentTree", "[3] → 12 0 R"}));
    // No entry of the parent tree has MCID 7, so the row stays, reads "missing" and has its third
    // field set.
    facts.mcid = 7;
    EXPECT_EQ(structure_rows(facts, T::Glyph {0, 1, 2}, nullptr).back(), (RowSpec {"ParentTree", "missing", true}));
    // Without MCIDs in the parent tree and not reached through marked
    // content, there is no row.
    facts.through_marked_content = false;
    // Cuts the Structure group down to its Parent row, so that it has no parent tree entries left.
    facts.props.groups[1].rows.resize(1);
    EXPECT_FALSE(find(structure_rows(facts, element, nullptr), "ParentTree"));
    // /Alt: the element's own, else "missing" when the index flags it.
    std::set<core::ObjRef> const flagged {{12, 0}};
    // The set holds this element's reference, so the absent /Alt is reported. With a null set, as
    // on the next line, nothing is known to be missing and there is no row.
    EXPECT_EQ(*find(structure_rows(facts, element, &flagged), "/Alt"), (RowSpec {"/Alt", "missing", true}));
    EXPECT_FALSE(find(structure_rows(facts, element, nullptr), "/Alt"));
    // Own values win: the Alt text is shown although the element is still flagged, and "de"
    // replaces the inherited en-US that is still in the group, without "(inherited)".
    facts.props.groups[0].row("Alt", "A chart").row("Lang", "de");
    rows = structure_rows(facts, element, &flagged);
    EXPECT_EQ(*find(rows, "/Alt"), (RowSpec {"/Alt", "A chart"}));
    EXPECT_EQ(*find(rows, "Lang"), (RowSpec {"Lang", "de"}));
}

TEST(InspectorStructureRowsTest, ElementsOfTheSample)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::Document const& document = state.document->document;
    core::ObjRef const first = document.tags.elements.at(0).object;
    std::optional<StructureFacts> const own = structure_facts(state, T::StructElem {first});
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->through_marked_content);
    EXPECT_FALSE(find(structure_rows(*own, T::StructElem {first}, nullptr), "Owner"));
    // Glyphs of tagged text are owned by the element of their MCID, which
    // the parent tree leads back to.
    std::size_t owned = 0;
    for (core::capture::PaintItem const& item : document.captured.at(0)->items) {
        if (item.kind != core::capture::PaintKind::Glyph) {
            continue;
        }
        T const glyph = T::Glyph {0, item.op, item.glyph.index};
        // Glyphs outside any element have no facts and are skipped rather than counted as
        // failures; the count checked after the loop keeps the test from passing with every glyph
        // skipped.
        std::optional<StructureFacts> const facts = structure_facts(state, glyph);
        if (!facts) {
            continue;
        }
        SCOPED_TRACE(core::target_key(glyph));
        ++owned;
        EXPECT_TRUE(facts->through_marked_content);
        std::vector<RowSpec> const rows = structure_rows(*facts, glyph, nullptr);
        EXPECT_EQ(rows.front().key, "Owner");
        EXPECT_EQ(rows.front().link, (std::optional<T> {T::StructElem {facts->element}}));
        RowSpec const* parent_tree = find(rows, "ParentTree");
        ASSERT_NE(parent_tree, nullptr);
        // The key in the brackets depends on the sample, so only the two ends of the value are
        // checked. A row reading "missing" fails both.
        EXPECT_TRUE(parent_tree->value.starts_with('[')) << parent_tree->value;
        EXPECT_TRUE(
            parent_tree->value.ends_with(fmt::format("] → {} {} R", facts->element.num, facts->element.generation)))
            << parent_tree->value;
    }
    EXPECT_GT(owned, 0U);
    // Content outside the structure has no element.
    EXPECT_FALSE(structure_facts(state, T::Page {0}));
}

TEST(InspectorResourceRowsTest, RowsByKind)
{
    auto rows_of = [](visual::ObjectVisual value) {
        // Wraps a visual as the preview of object 4 and returns texts only. Where the warning
        // matters, the test calls resource_fact_rows directly.
        return texts(resource_fact_rows(object_facts::PreviewVisual {{4, 0}, std::move(value), std::nullopt}));
    };
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // A stencil mask has no colour space of its own, so the row explains what it paints with
    // instead of being left out.
    EXPECT_EQ(rows_of(visual::ImageVisual {std::nullopt, 1, 10, 20, true, false}),
        (Rows {{"Pixels", "10 × 20"}, {"Depth", "1 bit, stencil mask"},
            {"Colour space", "none: paints the fill colour"}, {"Alpha", "none (no SMask)"}}));
    EXPECT_EQ(rows_of(visual::ImageVisual {"DeviceRGB", 8, 4, 2, false, true}),
        (Rows {{"Pixels", "4 × 2"}, {"Depth", "8 bits per component"}, {"Colour space", "DeviceRGB"},
            {"Alpha", "soft mask (SMask)"}}));
    // With no depth given the row says where it comes from; the next check covers the singular, "1
    // bit".
    EXPECT_EQ(rows_of(visual::ImageVisual {std::nullopt, std::nullopt, 4, 2, false, false})[1].second,
        "set by the image data");
    EXPECT_EQ(rows_of(visual::ImageVisual {"DeviceGray", 1, 4, 2, false, false})[1].second, "1 bit per component");

    // Builds a font visual with three used codes. The subtype is fixed to Type1, which shows only
    // where no program key is given.
    auto font = [](visual::FontVisualKind kind, std::optional<std::string> program, std::optional<std::string> base) {
        auto shown = std::make_shared<visual::FontVisual>();
        shown->kind = kind;
        shown->facts.program = std::move(program);
        shown->facts.base_font = std::move(base);
        shown->facts.subtype = "Type1";
        shown->used_count = 3;
        return visual::ObjectVisual {std::shared_ptr<visual::FontVisual const> {shown}};
    };
    std::vector<RowSpec> rows = resource_fact_rows(
        {{4, 0}, font(visual::FontVisualKind::NotEmbedded, std::nullopt, "Helvetica"), std::nullopt});
    EXPECT_EQ(texts(rows),
        (Rows {{"Program", "not embedded"}, {"Base font", "Helvetica (standard 14)"},
            {"Glyphs shown", "3 distinct codes"}}));
    EXPECT_TRUE(rows[0].warn);
    EXPECT_FALSE(rows[1].warn || rows[2].warn);
    // A name outside the standard 14 is shown without the note, and a font without a name loses
    // the row, leaving Program and Glyphs shown.
    EXPECT_EQ(rows_of(font(visual::FontVisualKind::NotEmbedded, std::nullopt, "Frutiger"))[1].second, "Frutiger");
    EXPECT_EQ(rows_of(font(visual::FontVisualKind::NotEmbedded, std::nullopt, std::nullopt)).size(), 2U);
    // For an embedded font the base font row is left out, even for Helvetica. The key of the
    // program decides the words in brackets.
    Rows const embedded = rows_of(font(visual::FontVisualKind::Embedded, "FontFile2", "Helvetica"));
    EXPECT_EQ(embedded, (Rows {{"Program", "embedded (TrueType)"}, {"Glyphs shown", "3 distinct codes"}}));
    EXPECT_EQ(rows_of(font(visual::FontVisualKind::Embedded, "FontFile", std::nullopt))[0].second, "embedded (Type 1)");
    EXPECT_EQ(rows_of(font(visual::FontVisualKind::Embedded, "FontFile3", std::nullopt))[0].second,
        "embedded (CFF / OpenType)");
    // Without a program key the brackets hold the font's subtype as written, "Type1", and not the
    // "Type 1" that FontFile gives.
    EXPECT_EQ(
        rows_of(font(visual::FontVisualKind::Embedded, std::nullopt, std::nullopt))[0].second, "embedded (Type1)");
    EXPECT_EQ(rows_of(font(visual::FontVisualKind::Type3, std::nullopt, std::nullopt))[0].second,
        "glyph procedures (Type 3)");
    auto with_encoding = std::make_shared<visual::FontVisual>();
    // Two leading slashes, to see that the row shows the encoding's name with neither of them.
    with_encoding->facts.encoding = "//WinAnsiEncoding";
    EXPECT_EQ(rows_of(std::shared_ptr<visual::FontVisual const> {with_encoding}).back(),
        (std::pair<std::string, std::string> {"Encoding", "WinAnsiEncoding"}));

    // The box runs from (10, 20) to (110, 70), hence 100 × 50 at 10, 20. The lender is page index
    // 2, shown as page 3.
    EXPECT_EQ(rows_of(visual::FormVisual {2, {10, 20, 110, 70}}),
        (Rows {{"BBox", "100 × 50 pt at 10, 20"}, {"Resources", "borrowed from page 3"}}));
    // A form that borrows from no page has the BBox row alone.
    EXPECT_EQ(rows_of(visual::FormVisual {std::nullopt, {0, 0, 10.5, 10}}).size(), 1U);

    visual::ColorSpaceVisual space;
    space.family = "DeviceGray";
    space.summary = "DeviceGray";
    space.components = 1;
    EXPECT_EQ(
        rows_of(space), (Rows {{"Space", "DeviceGray"}, {"Components", "1"}, {"Swatches", "a ramp, black to white"}}));
    space.family = "DeviceN";
    // The family alone changes here; the component count is still 1, so the wording follows the
    // family.
    EXPECT_EQ(rows_of(space)[2].second, "each ink, full and half");
    space.family = "Separation";
    EXPECT_EQ(rows_of(space)[2].second, "a tint ramp, paper to full ink");
    space.family = "Lab";
    space.components = 3;
    // For a family without wording of its own the swatches are counted.
    space.swatches.assign(9, {0.0, 0.0, 0.0});
    EXPECT_EQ(rows_of(space)[2].second, "9 sample colours");
    space.family = "Indexed";
    // An indexed space has a Palette row in third place instead of Swatches, with the number of
    // entries.
    space.swatches.assign(16, {0.0});
    EXPECT_EQ(rows_of(space)[2], (std::pair<std::string, std::string> {"Palette", "Indexed · 16 colours"}));

    visual::ShadingVisual shading;
    // Nothing is set yet: the type is reported as unknown, and the colour space and function rows
    // are left out.
    EXPECT_EQ(rows_of(shading), (Rows {{"Shading", "type unknown"}}));
    shading.shading_type = 2;
    shading.color_space = "DeviceRGB";
    shading.function_type = 2;
    EXPECT_EQ(rows_of(shading),
        (Rows {{"Shading", "Type 2 (axial)"}, {"Colour space", "DeviceRGB"}, {"Function", "exponential (type 2)"}}));
    // Types without a name keep their number in the text, so the reader can still look them up.
    // The colour space stays at index 1, the function at 2.
    shading.shading_type = 9;
    shading.function_type = 1;
    EXPECT_EQ(rows_of(shading)[0].second, "Type 9 (unknown)");
    EXPECT_EQ(rows_of(shading)[2].second, "unknown (type 1)");

    visual::PatternVisual pattern;
    pattern.detail = "tiling, 10 × 10 pt cells";
    EXPECT_EQ(rows_of(pattern), (Rows {{"Pattern", "tiling, 10 × 10 pt cells"}}));
    // No visual, only page index 0: the row points to the canvas, where it is page 1.
    EXPECT_EQ(texts(resource_fact_rows({{3, 0}, std::nullopt, 0})), (Rows {{"Picture", "page 1, as on the canvas"}}));
}

TEST(InspectorCompareTest, CrumbsNameBothNodes)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::Document const& document = state.document->document;
    T const a = T::StructElem {document.tags.elements.back().object};
    T const b = T::Page {0};
    std::vector<Crumb> const crumbs = compare_crumb_list(state, a, b);
    std::vector<T> const path = state::path::tag_path(state, a);
    // The crumbs are the path of A, which ends in A itself, followed by a single crumb for B; B's
    // own ancestors are not listed.
    ASSERT_EQ(crumbs.size(), path.size() + 1);
    EXPECT_EQ(crumbs[crumbs.size() - 2].target, a);
    EXPECT_EQ(crumbs.back().target, b);
    EXPECT_EQ(crumbs.back().label, state::target_label(document, b));
    // B's dot has a fixed colour that marks it as the other side of the comparison, while the
    // crumbs of A's path are coloured by their target.
    EXPECT_EQ(crumbs.back().dot, theme::rgb(0xFF50C8));
    EXPECT_EQ(crumbs.front().dot, target_color(path.front()));
    // A node without ancestors: one crumb, then B.
    EXPECT_EQ(compare_crumb_list(state, T::Document {}, b).size(), 2U);
}

TEST(InspectorCompareTest, UserUnitTwoDoublesEveryLength)
{
    LengthScale const doubled {2.0, LengthUnit::Pt};
    core::Rect const a {0, 100, 50, 150};
    // 10 units × 2 = 20 pt, and 20 × 25.4 / 72 = 7.06 mm.
    EXPECT_EQ(unit_chips(10.0, doubled).front(), (std::pair<std::string, std::string> {"7.06", "mm"}));
    // The first box ends at x = 50 and the second starts at 60: a gap of 10 units, 20 pt once
    // doubled.
    EXPECT_EQ(alignment_rows(a, {60, 0, 80, 10}, doubled)[2].value, "apart 20 pt");
    EXPECT_EQ(edge_delta_text(4, doubled), "Δ +8 pt");
    // Both boxes run from 0 to 50 across, so the edges line up, and a difference of zero stays
    // zero under the scale.
    EXPECT_EQ(alignment_rows(a, {0, 0, 50, 10}, doubled)[0].value, "aligned · Δ 0 pt");
}

} // namespace
} // namespace quorven::app::inspector
