// The inspector rows of every kind of target, over small fixture files built
// here: operators and glyphs, marked content, structure elements, objects,
// fonts and other resources, and hostile resources.

#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/core/glyph.h>
#include <quorven/core/props.h>
#include <quorven/core/tree.h>
#include <quorven/core/view.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>

#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

namespace quorven::core {
namespace {

using testing::load_captured;
using testkit::PdfBuilder;

// One line per group and one per row: "[Group]", "key = value -> link".
std::string rows_text(NodeProps const& props)
{
    // The header line carries the title, the kind and the target key, as in "Artifact /Pagination
    // /Footer (artifact) #artifact:0:0". Comparing this whole text checks the order of groups and
    // rows too, which the lookups by name below do not.
    std::string out = fmt::format("{} ({}) #{}\n", props.title, props.kind, target_key(props.id));
    for (auto const& group : props.groups) {
        out += "[" + group.name + "]\n";
        for (auto const& row : group.rows) {
            out += row.key + " = " + row.value;
            if (row.link) {
                out += " -> " + target_key(*row.link);
            }
            out += '\n';
        }
    }
    return out;
}

// Returns a pointer into `props`, so the NodeProps must outlive it: a temporary from
// inspector_rows is good for a single expression. When two groups share a name the first one is
// returned, and a missing group gives null.
PropGroup const* group_of(NodeProps const& props, std::string_view name)
{
    for (auto const& group : props.groups) {
        if (group.name == name) {
            return &group;
        }
    }
    return nullptr;
}

// Searches the first group of that name and returns its first row with the key. Keys can repeat,
// such as "Warning" in the font rows or "/Type" in a dictionary with duplicates; a test that needs
// the later ones has to walk the rows itself.
PropRow const* row_of(NodeProps const& props, std::string_view group, std::string_view key)
{
    if (auto const* found = group_of(props, group)) {
        for (auto const& row : found->rows) {
            if (row.key == key) {
                return &row;
            }
        }
    }
    return nullptr;
}

// A missing row reads as "<missing>", so a failed lookup cannot be mistaken for a row with an
// empty value, and tests can also expect the absence of a row through it.
std::string value_of(NodeProps const& props, std::string_view group, std::string_view key)
{
    auto const* row = row_of(props, group, key);
    return row ? row->value : "<missing>";
}

// One page of 200 x 200 whose content is `content`, with the Helvetica font
// /F1 and any further resources text, as /StructParents 0 of a catalog with
// `catalog_extra`; objects from 10 on may be added.
raw::SharedBytes one_structured_page(std::string_view content, std::string_view resources = "",
    std::function<void(PdfBuilder&)> const& extra = {}, std::string_view catalog_extra = "")
{
    // Objects 1 to 5 are taken: catalog, page tree node, page, content stream and font. Tests rely
    // on these numbers, for example {3, 0} as the owner of page resources and {5, 0} as the font.
    // `resources` lands inside the /Resources dictionary beside /Font, so it has to be written as
    // further entries such as "/XObject << ... >>".
    PdfBuilder builder;
    builder.add_object(1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_extra))
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            fmt::format("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /StructParents 0 /Resources << /Font << /F1 5 0 "
                        "R >> {} >> >>",
                resources))
        .add_stream(4, "", content)
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (extra) {
        extra(builder);
    }
    builder.add_trailer_entry("Root", "1 0 R");
    return builder.build_shared();
}

// The execution index of the n-th operator called `name` on page 0.
std::uint32_t op_named(Document const& document, std::string_view name, std::size_t nth = 0)
{
    // `nth` is counted down only on operators whose name matches, because && stops before the
    // decrement on the others. With nth = 1 the first match compares 1 with 0 and leaves 0, and
    // the second match is returned. Operators run inside forms are in the same list, at the place
    // where their Do ran them.
    for (auto const& op : document.captured.at(0)->ops) {
        if (op.name == name && nth-- == 0) {
            return op.exec_index;
        }
    }
    // This failure does not stop the test: the caller goes on with index 0, so later failures in
    // the same test may just follow from this one.
    ADD_FAILURE() << "no operator " << name;
    return 0;
}

TEST(OperatorRowsTest, TextShowingOperatorsTallyTheirGlyphsAndListFifty)
{
    // The TJ shows 6 + 6 = 12 glyphs, with an adjustment between the strings that must not count
    // as an item. The Tj shows 51, one more than the number of glyphs listed.
    auto const document = load_captured(one_structured_page(fmt::format(
        "BT /F1 10 Tf 10 10 Td [(ABCDEF) -20 (GHIJKL)] TJ ET BT /F1 4 Tf 0 100 Td ({}) Tj ET", std::string(51, 'x'))));
    auto const tj = op_named(document, "TJ");
    auto const twelve = inspector_rows(document, SelectionTarget::Operator {0, tj}).value();
    EXPECT_EQ(twelve.title, "TJ");
    EXPECT_EQ(twelve.kind, "operator");
    EXPECT_EQ(value_of(twelve, "Geometry", "Painted items"), "12");
    EXPECT_EQ(value_of(twelve, "Geometry", "Paints"), "Glyph ×12");
    EXPECT_EQ(value_of(twelve, "Text state", "Text"), "ABCDEFGHIJKL");
    EXPECT_EQ(value_of(twelve, "Text state", "Font"), "F1");
    // The font link names the owner of the resources, here the page object 3 0, together with the
    // kind and the name without its slash.
    EXPECT_EQ(
        row_of(twelve, "Text state", "Font")->link, (SelectionTarget::Resource {{3, 0}, ResourceKind::Font, "F1"}));
    EXPECT_EQ(group_of(twelve, "Painted glyphs")->rows.size(), 12U);
    EXPECT_EQ(row_of(twelve, "Painted glyphs", "#0")->link, (SelectionTarget::Glyph {0, tj, 0}));

    auto const many = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "Tj")}).value();
    auto const* glyphs = group_of(many, "Painted glyphs");
    ASSERT_NE(glyphs, nullptr);
    // The 51 rows are not the 51 glyphs: they are the glyphs #0 to #49 and a closing "More" row
    // that counts the one left over.
    ASSERT_EQ(glyphs->rows.size(), 51U);
    EXPECT_EQ(glyphs->rows[49].key, "#49");
    EXPECT_EQ(glyphs->rows.back().key, "More");
    EXPECT_EQ(glyphs->rows.back().value, "1 more glyphs");

    // Tf belongs to the text state, so it has that group, but it shows no string and therefore has
    // no "Text" row. It paints nothing, which gives a count of 0 and leaves the "Paints" row out.
    // ET has neither text group.
    auto const tf = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "Tf")}).value();
    EXPECT_NE(group_of(tf, "Text state"), nullptr);
    EXPECT_EQ(row_of(tf, "Text state", "Text"), nullptr);
    EXPECT_EQ(value_of(tf, "Geometry", "Painted items"), "0");
    EXPECT_EQ(row_of(tf, "Geometry", "Paints"), nullptr);
    auto const et = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "ET")}).value();
    EXPECT_EQ(group_of(et, "Text state"), nullptr);
    EXPECT_EQ(group_of(et, "Painted glyphs"), nullptr);

    // An operator index past the end and a page the file does not have both give an empty result,
    // not empty rows.
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Operator {0, 100000}));
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Operator {1, 0}));
}

TEST(OperatorRowsTest, GraphicsStateImagesAndTheirTally)
{
    // The inline image is 8 × 8 with 8 bits a pixel, so 64 bytes, which are 128 hexadecimal
    // digits. The ">" after them in the content ends the ASCIIHex data.
    std::string const pixels(128, '0');
    auto const document
        = load_captured(one_structured_page(fmt::format("q [3 2] 0 d 3 J 0 0 1 rg 10 10 50 50 re f "
                                                        "8 0 0 8 0 0 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /AHx ID {}> EI "
                                                        "Q 0 0 10 10 re W n",
            pixels)));
    auto const fill = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "f")}).value();
    EXPECT_EQ(value_of(fill, "Graphics state", "Dash"), "[3 2] 0");
    // Line caps run from 0 to 2. The value 3 is still shown as the file has it, with a note, so
    // the reader sees what the content really sets.
    EXPECT_EQ(value_of(fill, "Graphics state", "Line cap"), "3 (invalid)");
    EXPECT_EQ(value_of(fill, "Graphics state", "Fill color"), "0 0 1");
    EXPECT_EQ(value_of(fill, "Graphics state", "Fill space"), "DeviceRGB");
    EXPECT_EQ(value_of(fill, "Graphics state", "ExtGState"), "none");
    EXPECT_EQ(value_of(fill, "Geometry", "Paints"), "Fill");
    // The `re` operands are a corner and a size, the row gives two corners: 10 + 50 = 60 on both
    // axes. The fill comes before the `cm`, so no scale applies to it.
    EXPECT_EQ(value_of(fill, "Geometry", "Bounding box"), "[10 10 60 60]");
    EXPECT_EQ(value_of(fill, "Operator", "Stream"), "Page content #0");

    auto const inline_image = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "BI")}).value();
    EXPECT_EQ(value_of(inline_image, "Geometry", "Paints"), "Inline Image 8 × 8 px");
    // The first operator of the page is this q, before `d` sets a dash, so its row shows the
    // initial state. Each operator has the state of its own moment, not that of the end of the
    // page.
    auto const solid = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "q")}).value();
    EXPECT_EQ(value_of(solid, "Graphics state", "Dash"), "solid");
}

// The bounding box row is the content bounds of the operator, whatever it
// drew: a clip path counts, a BDC that painted nothing itself has the box of
// its sequence, a Do the page-space box of its form.
TEST(OperatorRowsTest, BoundingBoxIsTheContentBoundsOfTheOperator)
{
    auto const document
        = load_captured(one_structured_page("/P << /MCID 0 >> BDC 10 20 30 40 re f EMC 0 0 10 10 re W n "
                                            "q 1 0 0 1 100 100 cm /Fm0 Do Q BT ET",
            "/XObject << /Fm0 10 0 R >>", [](PdfBuilder& builder) {
                // The form fills just 5 × 5 units of its 50 × 25 /BBox. Moved by (100, 100), the
                // /BBox gives [100 100 150 125], while the fill alone would give [100 100 105
                // 105], so the Do check below tells the two apart.
                builder.add_stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 50 25]", "0 0 5 5 re f");
            }));
    // op_named takes the first match, so box("f") is the fill on the page and not the later one
    // inside the form.
    auto const box = [&](std::string_view name) {
        return value_of(inspector_rows(document, SelectionTarget::Operator {0, op_named(document, name)}).value(),
            "Geometry", "Bounding box");
    };
    EXPECT_EQ(box("f"), "[10 20 40 60]");
    EXPECT_EQ(box("BDC"), "[10 20 40 60]");
    EXPECT_EQ(box("n"), "[0 0 10 10]");
    EXPECT_EQ(box("Do"), "[100 100 150 125]");
    EXPECT_EQ(box("BT"), "<missing>");
    // The same equality has to hold for every captured operator, those inside the form included.
    // Where content_bounds gives nothing the row must be absent, not an empty or zero box.
    for (auto const& op : document.captured.at(0)->ops) {
        SCOPED_TRACE(op.name);
        SelectionTarget const target = SelectionTarget::Operator {0, op.exec_index};
        auto const bounds = view::content_bounds(document, target);
        EXPECT_EQ(value_of(inspector_rows(document, target).value(), "Geometry", "Bounding box"),
            bounds ? format_rect(bounds->rect) : "<missing>");
    }
}

TEST(OperatorRowsTest, FontLinksFallBackFromFormsWithoutAReferenceToTheOuterFormAndThePage)
{
    // Form 10 draws form 11, and both show text with a font called F1. Form 11 has no /Resources
    // of its own, yet its text is linked to it as long as its object is known.
    auto document = load_captured(one_structured_page(
        "q /Fm0 Do Q BT /F1 12 Tf (a) Tj ET", "/XObject << /Fm0 10 0 R >>", [](PdfBuilder& builder) {
            builder
                .add_stream(10,
                    "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Fm1 11 0 R >> /Font "
                    "<< /F1 5 0 R >> >>",
                    "/Fm1 Do")
                .add_stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "BT /F1 9 Tf (b) Tj ET");
        }));
    auto& page = *document.captured.edit(0);
    // The test indexes both forms below, the outer at 0 and the inner at 1, so it has to stop here
    // if the capture found another number.
    ASSERT_EQ(page.forms.size(), 2U);
    // The Do runs the forms before the page shows its own text, so the first Tj in execution order
    // is the one of form 11 and the second is the page's.
    auto const inner_tj = op_named(document, "Tj", 0);
    auto const page_tj = op_named(document, "Tj", 1);

    // The lambda holds `document` by reference and asks for the rows anew on each call, so it sees
    // the references that the steps below remove. The steps build on each other: inner form, then
    // outer form, then page.
    auto font_link = [&](std::uint32_t op) {
        return row_of(inspector_rows(document, SelectionTarget::Operator {0, op}).value(), "Text state", "Font")->link;
    };
    EXPECT_EQ(font_link(inner_tj), (SelectionTarget::Resource {{11, 0}, ResourceKind::Font, "F1"}));
    // A form the capture could not name hands its names to the form around it.
    page.forms[1].object.reset();
    EXPECT_EQ(font_link(inner_tj), (SelectionTarget::Resource {{10, 0}, ResourceKind::Font, "F1"}));
    page.forms[0].object.reset();
    EXPECT_EQ(font_link(inner_tj), (SelectionTarget::Resource {{3, 0}, ResourceKind::Font, "F1"}));
    EXPECT_EQ(font_link(page_tj), (SelectionTarget::Resource {{3, 0}, ResourceKind::Font, "F1"}));
    // With no reference on the page either, nothing is left to name as owner. The font row stays
    // but has no link.
    document.pages[0].object.reset();
    EXPECT_EQ(font_link(page_tj), std::nullopt);

    auto const doer = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "Do")}).value();
    EXPECT_EQ(value_of(doer, "Form XObject", "Name"), "/Fm0");
    // The form dictionary has no /Matrix, and the row then shows the identity matrix instead of
    // being left out.
    EXPECT_EQ(value_of(doer, "Form XObject", "Matrix"), "[1 0 0 1 0 0]");
}

TEST(GlyphRowsTest, GlyphFactsEffectiveSizeAndContext)
{
    // The scale of -2 on both axes turns the text by 180 degrees and doubles it: size 12 becomes
    // an effective 24, with no minus sign. The artifact is opened outside the marked content with
    // the MCID, so the glyph lies in both.
    auto const document = load_captured(one_structured_page(
        "/Artifact BMC /Span << /MCID 5 >> BDC q -2 0 0 -2 200 200 cm BT /F1 12 Tf 3 Tr 10 10 Td (A) Tj ET Q EMC EMC"));
    auto const tj = op_named(document, "Tj");
    auto const glyph = inspector_rows(document, SelectionTarget::Glyph {0, tj, 0}).value();
    EXPECT_EQ(glyph.title, "Glyph \"A\"");
    EXPECT_EQ(glyph.kind, "glyph");
    EXPECT_EQ(value_of(glyph, "Glyph", "Unicode"), "A");
    EXPECT_EQ(value_of(glyph, "Glyph", "Code point"), "U+0041");
    EXPECT_EQ(value_of(glyph, "Glyph", "Char code"), "65 (0x41)");
    EXPECT_EQ(value_of(glyph, "Text state", "Font size"), "12");
    EXPECT_EQ(value_of(glyph, "Text state", "Effective size"), "24");
    EXPECT_EQ(value_of(glyph, "Text state", "Render mode"), "3 (invisible)");
    auto const& context = group_of(glyph, "Context")->rows;
    // Context runs from the nearest to the farthest: the showing operator, the sequence with the
    // MCID, the artifact around it. The marked content link uses page and MCID, the artifact link
    // page and sequence number.
    ASSERT_EQ(context.size(), 3U);
    EXPECT_EQ(context[0].value, fmt::format("Tj (op {})", tj));
    EXPECT_EQ(context[1].key, "Marked content");
    EXPECT_EQ(context[1].value, "Span MCID 5");
    EXPECT_EQ(context[1].link, (SelectionTarget::MarkedContent {0, 5}));
    EXPECT_EQ(context[2].key, "Artifact");
    EXPECT_EQ(context[2].link, (SelectionTarget::Artifact {0, 0}));
    // The Tj painted one glyph, so index 1 is already past its end, and an operator that paints no
    // glyphs has none at index 0 either.
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Glyph {0, tj, 1}));
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Glyph {0, op_named(document, "Tf"), 0}));
}

TEST(ContentRowsTest, AnMcidThatOccursThreeTimesListsItsOccurrences)
{
    // MCID 0 is used three times, the last time around nothing; the empty sequence still counts as
    // an occurrence. The /Q sequence has no MCID and no EMC, so it stays open at the end of the
    // page.
    auto const document = load_captured(one_structured_page("/P << /MCID 0 >> BDC BT /F1 10 Tf 10 10 Td (ab) Tj ET EMC "
                                                            "/P << /MCID 0 >> BDC BT /F1 10 Tf 10 50 Td (cd) Tj ET EMC "
                                                            "/P << /MCID 0 >> BDC EMC /Q BMC"));
    auto const mc = inspector_rows(document, SelectionTarget::MarkedContent {0, 0}).value();
    EXPECT_EQ(mc.title, "P MCID 0");
    EXPECT_EQ(value_of(mc, "Marked content", "Occurrences"), "3");
    EXPECT_EQ(row_of(mc, "Marked content", "Content streams"), nullptr);
    // The glyph count adds up the occurrences, 2 + 2 + 0. The space in "ab cd" is put between the
    // texts of two occurrences and is not a glyph, so it does not raise the count.
    EXPECT_EQ(value_of(mc, "Marked content", "Glyphs"), "4");
    EXPECT_EQ(value_of(mc, "Marked content", "Text"), "ab cd");
    EXPECT_EQ(value_of(mc, "Marked content", "Begin operator"), "BDC (op 0)");
    auto const* occurrences = group_of(mc, "Occurrences");
    ASSERT_NE(occurrences, nullptr);
    ASSERT_EQ(occurrences->rows.size(), 3U);
    // Occurrences are numbered from 1, so the third has the key "#3", unlike painted glyphs, which
    // start at "#0".
    EXPECT_EQ(occurrences->rows[2].key, "#3");
    EXPECT_NE(group_of(mc, "Properties"), nullptr);
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::MarkedContent {0, 1}));

    auto const page_ref = document.captured[0];
    auto const& page = *page_ref;
    // "Q" here is the tag of the sequence that is never closed, not the operator Q. It has to be
    // in the list of sequences although no EMC ends it.
    auto const unclosed = std::find_if(
        page.marked.begin(), page.marked.end(), [](auto const& seq) { return seq.properties.tag == "Q"; });
    ASSERT_NE(unclosed, page.marked.end());
    // The first EMC closes the first of the three sequences. Its group holds the one row that
    // names what it ends and does not repeat the facts of the sequence.
    auto const emc = inspector_rows(document, SelectionTarget::Operator {0, op_named(document, "EMC")}).value();
    EXPECT_EQ(value_of(emc, "Marked content", "Ends"), "P MCID 0");
    EXPECT_EQ(group_of(emc, "Marked content")->rows.size(), 1U);
}

TEST(ContentRowsTest, ArtifactsShowTheirKindAndSequence)
{
    auto const document = load_captured(one_structured_page(
        "/Artifact << /Type /Pagination /Subtype /Footer >> BDC BT /F1 10 Tf 10 10 Td (7) Tj ET EMC"));
    auto const artifact = inspector_rows(document, SelectionTarget::Artifact {0, 0}).value();
    // The operators count from 0: BDC, BT, Tf, Td, Tj, ET, then EMC as 6. The bounding box depends
    // on glyph metrics, so its value is read back from the rows, and the text fixes just its
    // place. The properties are expected with /Subtype before /Type, the reverse of how the
    // content writes them.
    EXPECT_EQ(rows_text(artifact),
        "Artifact /Pagination /Footer (artifact) #artifact:0:0\n"
        "[Artifact]\n"
        "Tag = Artifact\n"
        "Sequence = 0\n"
        "Type = /Pagination\n"
        "Subtype = /Footer\n"
        "Begin operator = BDC (op 0) -> op:0:0\n"
        "End operator = EMC (op 6) -> op:0:6\n"
            + fmt::format("Bounding box = {}\n", value_of(artifact, "Artifact", "Bounding box"))
            + "Glyphs = 1\n"
              "Text = 7\n"
              "[Properties]\n"
              "/Subtype = /Footer\n"
              "/Type = /Pagination\n");
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Artifact {0, 1}));
}

// A tagged page: a role-mapped heading with MCID 0 that inherits the
// catalog's language, a paragraph with its own language, a list of 51
// children and a reference to an object that is not an element.
raw::SharedBytes tagged_page()
{
    // The children of the list are the objects 40 to 90, 51 of them, one more than the rows list.
    std::string kids;
    for (int i = 0; i < 51; ++i) {
        kids += fmt::format(" {} 0 R", 40 + i);
    }
    return one_structured_page(
        "/Heading1 << /MCID 0 >> BDC BT /F1 10 Tf 10 10 Td (Title) Tj ET EMC", "",
        [&](PdfBuilder& builder) {
            builder
                .add_object(20,
                    "<< /Type /StructTreeRoot /K [21 0 R 22 0 R 23 0 R] /RoleMap << /Heading1 /H1 >> /ParentTree 30 0 "
                    "R >>")
                .add_object(21, "<< /Type /StructElem /S /Heading1 /P 20 0 R /Pg 3 0 R /K 0 /Ref [5 0 R] >>")
                .add_object(22, "<< /Type /StructElem /S /P /P 20 0 R /Lang (de) /K [24 0 R] >>")
                .add_object(24, "<< /Type /StructElem /S /Span /P 22 0 R >>")
                .add_object(23, fmt::format("<< /Type /StructElem /S /L /P 20 0 R /K [{}] >>", kids))
                .add_object(30, "<< /Nums [0 [21 0 R]] >>");
            for (int i = 0; i < 51; ++i) {
                builder.add_object(static_cast<std::uint32_t>(40 + i), "<< /Type /StructElem /S /LI /P 23 0 R >>");
            }
        },
        "/Lang (en-US) /MarkInfo << /Marked true >> /StructTreeRoot 20 0 R");
}

TEST(StructRowsTest, ElementRowsShowRolesContentLanguageAndTheParentTree)
{
    auto const document = load_captured(tagged_page());
    auto const heading = inspector_rows(document, SelectionTarget::StructElem {{21, 0}}).value();
    EXPECT_EQ(heading.title, "Heading1 → H1");
    EXPECT_EQ(heading.kind, "struct-elem");
    EXPECT_EQ(value_of(heading, "Element", "Standard type"), "H1");
    EXPECT_EQ(value_of(heading, "Element", "Role chain"), "Heading1 → H1");
    // The element has no /Lang and neither has anything above it in the structure, so the
    // catalog's value applies. That source is not an element, and the row has no link, while the
    // span below links to the element its language comes from.
    EXPECT_EQ(value_of(heading, "Element", "Effective lang"), "en-US (from the catalog)");
    EXPECT_EQ(row_of(heading, "Element", "Effective lang")->link, std::nullopt);
    EXPECT_EQ(value_of(heading, "Element", "Ref"), "5 0 R");
    // The target of /Ref is the font object, not a structure element, so the link falls back to
    // the plain object.
    EXPECT_EQ(row_of(heading, "Element", "Ref")->link, (SelectionTarget::Object {{5, 0}}));
    EXPECT_EQ(value_of(heading, "Content", "MCID"), "0 · Page 1");
    EXPECT_EQ(row_of(heading, "Content", "MCID")->link, (SelectionTarget::MarkedContent {0, 0}));
    EXPECT_EQ(value_of(heading, "Content", "Text"), "Title");
    EXPECT_EQ(value_of(heading, "Structure", "Parent"), "StructTreeRoot");
    // Depth counts the elements above this one and not the root: a child of StructTreeRoot has 0,
    // the span inside the paragraph 1.
    EXPECT_EQ(value_of(heading, "Structure", "Depth"), "0");
    EXPECT_EQ(value_of(heading, "Structure", "Children"), "1 MCID");
    EXPECT_EQ(value_of(heading, "Structure", "ParentTree"), "key 0 · MCID 0 · Page 1");
    ASSERT_NE(row_of(heading, "Structure", "ParentTree"), nullptr);
    EXPECT_EQ(row_of(heading, "Structure", "ParentTree")->link, (SelectionTarget::MarkedContent {0, 0}));
    EXPECT_EQ(value_of(heading, "Object", "Pg"), "Page 1");

    auto const span = inspector_rows(document, SelectionTarget::StructElem {{24, 0}}).value();
    EXPECT_EQ(value_of(span, "Element", "Effective lang"), "de (from P)");
    EXPECT_EQ(row_of(span, "Element", "Effective lang")->link, (SelectionTarget::StructElem {{22, 0}}));
    EXPECT_EQ(value_of(span, "Structure", "Depth"), "1");
    EXPECT_EQ(value_of(span, "Structure", "Children"), "none");
    auto const paragraph = inspector_rows(document, SelectionTarget::StructElem {{22, 0}}).value();
    EXPECT_EQ(value_of(paragraph, "Element", "Lang"), "de");
    // An element with its own /Lang inherits nothing, so the "Effective lang" row would repeat the
    // "Lang" row and is left out.
    EXPECT_EQ(row_of(paragraph, "Element", "Effective lang"), nullptr);

    auto const list = inspector_rows(document, SelectionTarget::StructElem {{23, 0}}).value();
    EXPECT_EQ(value_of(list, "Structure", "Children"), "51 elements");
    // Child rows are numbered from 1 and stop at 50. The rest is summed up in one row, 51 - 50 =
    // 1, so the link to the last child is not in the rows.
    EXPECT_EQ(value_of(list, "Structure", "Child 50"), "LI");
    EXPECT_EQ(row_of(list, "Structure", "Child 51"), nullptr);
    EXPECT_EQ(value_of(list, "Structure", "More children"), "1 not listed");

    // Object 5 exists in the file, but it is no structure element, so this kind of target finds
    // nothing for it.
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::StructElem {{5, 0}}));
}

TEST(ObjectRowsTest, StreamsShowSizesFiltersAndAPreviewOfMostlyPrintableText)
{
    std::string const exact(1024, 'a');
    std::string const long_text(5000, 'b');
    // These three sit on both sides of the limit for printable text. With 100 control bytes in
    // 1000, 90 percent is printable and the preview appears; with 101 it is 89.9 percent and there
    // is none; with 99 it appears again.
    std::string enough(1000, 'c');
    std::fill(enough.begin(), enough.begin() + 100, '\x01');
    std::string too_few = enough;
    too_few[100] = '\x01';
    std::string more = enough;
    more[99] = 'c';
    std::string const just_over(1025, 'd');
    // Only the first 1024 bytes are judged.
    std::string const binary_tail = std::string(1024, 'e') + std::string(1000, '\x02');
    auto const document = load_captured(one_structured_page("", "", [&](PdfBuilder& builder) {
        builder.add_stream(10, "", exact)
            .add_stream(11, "", long_text)
            .add_stream(12, "", enough)
            .add_stream(13, "", too_few)
            .add_stream(15, "", more)
            .add_stream(16, "", just_over)
            .add_stream(17, "", binary_tail)
            .add_object(14, "<< /Type /X /Type /Y /A#20B 12 0 R /S (" + std::string(300, 's') + ") >>");
    }));
    // Every call returns a fresh NodeProps by value. The lookups below use it within one
    // expression; object 14 is kept in `dict` because the group pointer is used over several
    // lines.
    auto const rows
        = [&](std::uint32_t number) { return inspector_rows(document, SelectionTarget::Object {{number, 0}}).value(); };
    EXPECT_EQ(value_of(rows(10), "Stream", "Filters"), "none");
    EXPECT_EQ(value_of(rows(10), "Stream", "Complete"), "yes");
    EXPECT_EQ(value_of(rows(10), "Stream", "Preview"), exact);
    // The ellipsis marks a cut and is added after the 1024 bytes. A stream of exactly 1024 bytes
    // is shown whole without it, one of 1025 already has it.
    EXPECT_EQ(value_of(rows(11), "Stream", "Preview"), std::string(1024, 'b') + "…");
    EXPECT_NE(row_of(rows(12), "Stream", "Preview"), nullptr);
    EXPECT_EQ(row_of(rows(13), "Stream", "Preview"), nullptr);
    EXPECT_EQ(value_of(rows(15), "Stream", "Preview"), more);
    EXPECT_EQ(value_of(rows(16), "Stream", "Preview"), std::string(1024, 'd') + "…");
    EXPECT_EQ(value_of(rows(17), "Stream", "Preview"), std::string(1024, 'e') + "…");

    auto const dict = rows(14);
    auto const* value = group_of(dict, "Value");
    ASSERT_EQ(value->rows.size(), 4U);
    // Both /Type entries are kept in file order, and the escaped name is shown as written and not
    // decoded, so the rows show what the file contains even where a lookup by key would hide it.
    EXPECT_EQ(value->rows[0].key, "/Type");
    EXPECT_EQ(value->rows[1].key, "/Type");
    EXPECT_EQ(value->rows[2].key, "/A#20B");
    EXPECT_EQ(value->rows[2].link, (SelectionTarget::Object {{12, 0}}));
    // Long values are cut at 160 characters: the opening parenthesis and 159 letters, then the
    // ellipsis, without the closing parenthesis.
    EXPECT_EQ(value->rows[3].value, fmt::format("({}…", std::string(159, 's')));
    EXPECT_EQ(value_of(dict, "Object", "Revision"), "0");
    EXPECT_EQ(value_of(dict, "Object", "Type"), "dictionary");
    EXPECT_EQ(group_of(dict, "Referenced by"), nullptr);
    // The row's key is the object that holds the reference. Of the two /Type entries in object 14,
    // the first one, /X, describes it.
    EXPECT_EQ(value_of(rows(12), "Referenced by", "14 0 R"), "/Type /X");
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Object {{99, 0}}));
}

TEST(FontRowsTest, FontDictionariesShowProgramMapWidthsAndWarnings)
{
    auto const document = load_captured(one_structured_page("", "", [](PdfBuilder& builder) {
        builder
            .add_object(10,
                "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FirstChar 32 /LastChar 127 /Widths 11 0 R "
                "/FontDescriptor 12 0 R /Encoding 13 0 R >>")
            .add_object(11, "[" + std::string(95 * 4, ' ').replace(0, 4, "500 ") + "]")
            .add_object(12, "<< /Type /FontDescriptor /FontName /ABCDEF+Arial /Flags 34 /Ascent 900 /Descent -200 >>")
            .add_object(13, "<< /Differences [1 /a /b] >>")
            .add_object(14,
                "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -100 800 "
                "700] /CharProcs << /a 15 0 R >> /Widths [500] /FirstChar 97 >>")
            .add_stream(15, "", "500 0 d0");
    }));
    auto const* font = &document.objects.objects.at({10, 0}).object;
    auto const groups = props::font_dict_rows(document.objects, *font->as_dict());
    // font_dict_rows returns bare groups. Wrapping them in a NodeProps with no title or target
    // lets value_of and row_of search them.
    NodeProps props {"", groups, {}, ""};
    EXPECT_EQ(value_of(props, "Font", "Embedded"), "no");
    EXPECT_EQ(value_of(props, "Font", "Subset"), "ABCDEF");
    // The leading 1 of the /Differences array is the code at which the names start, so the array
    // counts as two differences and not three.
    EXPECT_EQ(value_of(props, "Font", "Encoding"), "dictionary (2 differences)");
    EXPECT_EQ(row_of(props, "Font", "Encoding")->link, (SelectionTarget::Object {{13, 0}}));
    EXPECT_EQ(value_of(props, "Font", "Widths"), "1 entries, FirstChar 32, LastChar 127");
    // All warnings share the key "Warning", and value_of would return just the first, so they are
    // collected by hand. The comparison fixes their number and order as well.
    std::vector<std::string> warnings;
    for (auto const& row : groups[0].rows) {
        if (row.key == "Warning") {
            warnings.push_back(row.value);
        }
    }
    EXPECT_EQ(warnings,
        (std::vector<std::string> {"font program is not embedded",
            "no /ToUnicode map: text extraction depends on the encoding alone",
            "/Widths has 1 entries but FirstChar 32..LastChar 127 spans 96"}));
    EXPECT_EQ(value_of(props, "Font descriptor", "Flags"), "34 (Serif, Nonsymbolic)");
    EXPECT_EQ(value_of(props, "Font descriptor", "Object"), "12 0 R");

    auto const facts = glyph::describe_font(document, std::nullopt, std::nullopt, ObjRef {10, 0}).value();
    EXPECT_EQ(facts.subtype, "TrueType");
    EXPECT_EQ(facts.subset_prefix, "ABCDEF");
    // The descriptor's 900 and -200 are in thousandths of the font size; describe_font gives them
    // as fractions of it, 0.9 and -0.2.
    EXPECT_EQ(facts.ascent, 0.9);
    EXPECT_EQ(facts.descent, -0.2);
    EXPECT_EQ(facts.encoding, "custom (2 differences)");
    EXPECT_FALSE(facts.embedded);
    EXPECT_EQ(std::get<glyph::SimpleWidths>(facts.widths).first_char, 32);

    auto const type3 = props::font_dict_rows(document.objects, *document.objects.objects.at({14, 0}).object.as_dict());
    NodeProps type3_props {"", type3, {}, ""};
    EXPECT_EQ(value_of(type3_props, "Font", "Embedded"), "n/a (Type 3 glyph procedures)");
    EXPECT_EQ(row_of(type3_props, "Font", "Subset"), nullptr);
    EXPECT_EQ(value_of(type3_props, "Font", "CharProcs"), "1 glyph procedures");
    auto const type3_facts = glyph::describe_font(document, std::nullopt, std::nullopt, ObjRef {14, 0}).value();
    // This Type 3 font has no descriptor. The top of its /FontBBox, 700, comes to 0.7 under the
    // 0.001 scale of its /FontMatrix.
    EXPECT_EQ(type3_facts.ascent, 0.7);
    EXPECT_EQ(std::get<glyph::SimpleWidths>(type3_facts.widths).widths, std::vector<double> {500});

    // The font is found here by its resource name on the page and not by reference, and the result
    // reports the object it led to. Object 5 has no descriptor, so the ascent of 0.718 is that of
    // the standard Helvetica metrics.
    auto const by_name = glyph::describe_font(document, std::string("F1"), ObjRef {3, 0}, std::nullopt).value();
    EXPECT_EQ(by_name.font_ref, (ObjRef {5, 0}));
    EXPECT_EQ(by_name.ascent, 0.718);
    EXPECT_FALSE(glyph::describe_font(document, std::string("F9"), ObjRef {3, 0}, std::nullopt));
}

TEST(ResourceRowsTest, ResourcesShowTheirObjectAndEveryUse)
{
    std::string content;
    for (int i = 0; i < 51; ++i) {
        content += "/GS0 gs ";
    }
    auto const document = load_captured(one_structured_page(content + "/Im0 Do",
        "/ExtGState << /GS0 << /CA 0.5 /SMask /None >> >> /XObject << /Im0 10 0 R /Gone 99 0 R >>",
        [](PdfBuilder& builder) {
            builder.add_stream(10,
                "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(1, '\x7f'));
        }));
    // GS0 is written directly in the resources and has no object number, so a target names it by
    // owner, kind and name.
    auto const gs
        = inspector_rows(document, SelectionTarget::Resource {{3, 0}, ResourceKind::ExtGState, "GS0"}).value();
    EXPECT_EQ(gs.title, "ExtGState /GS0");
    EXPECT_EQ(value_of(gs, "Resource", "Owner"), "Page 1");
    EXPECT_EQ(value_of(gs, "Resource", "Object"), "direct (inline)");
    EXPECT_EQ(value_of(gs, "ExtGState", "/CA"), "0.5");
    EXPECT_EQ(value_of(gs, "Usage", "Count"), "51");
    // The 52 rows are the count, the first 50 uses and the "More" row for the last one. All uses
    // have the operator name as key, so the lookup of "gs" below gives the first, at op 0.
    EXPECT_EQ(group_of(gs, "Usage")->rows.size(), 52U);
    EXPECT_EQ(value_of(gs, "Usage", "More"), "1 more operators");
    EXPECT_EQ(value_of(gs, "Usage", "gs"), "/GS0 (page 1, op 0)");

    auto const image
        = inspector_rows(document, SelectionTarget::Resource {{3, 0}, ResourceKind::XObject, "Im0"}).value();
    EXPECT_EQ(value_of(image, "Image", "ColorSpace"), "DeviceGray");
    EXPECT_EQ(value_of(image, "Image", "Components"), "1");
    // A missing /SMask is stated as "no", while a missing /Mask has no row at all.
    EXPECT_EQ(value_of(image, "Image", "SMask"), "no");
    EXPECT_EQ(row_of(image, "Image", "Mask"), nullptr);
    EXPECT_EQ(value_of(image, "Image", "Decoded size"), "1 bytes");
    auto const gone
        = inspector_rows(document, SelectionTarget::Resource {{3, 0}, ResourceKind::XObject, "Gone"}).value();
    // The name /Gone is in the resources but refers to an object the file lacks, which reads as
    // null: the resource still has rows. A name that is not in the resources, like F9 below, has
    // none.
    EXPECT_EQ(value_of(gone, "XObject", "Value"), "null");
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Resource {{3, 0}, ResourceKind::Font, "F9"}));
}

TEST(InspectorRowsTest, DocumentPagesBoxesRevisionsAndDiagnostics)
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /CropBox [-10 0 100 200] /Rotate 90 /UserUnit 2 >>")
        .add_trailer_entry("Root", "1 0 R");
    auto const document = load_captured(builder.build_shared());
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Group {0}));
    auto const doc = inspector_rows(document, SelectionTarget::Document {}).value();
    EXPECT_EQ(row_of(doc, "File", "Engine"), nullptr);
    EXPECT_EQ(value_of(doc, "Pages", "Count"), "1");
    auto const page = inspector_rows(document, SelectionTarget::Page {0}).value();
    // The crop box is 110 × 200, since it starts at -10. /UserUnit 2 makes that 220 × 400, and
    // /Rotate 90 swaps the sides. The part outside the MediaBox is not cut off here; the rows of
    // the crop box warn about it instead.
    EXPECT_EQ(value_of(page, "Geometry", "Display size"), "400 × 220 pt");
    EXPECT_EQ(value_of(page, "Geometry", "MediaBox"), "[0 0 100 200] (inherited from 2 0 R)");
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Page {1}));
    auto const crop = inspector_rows(document, SelectionTarget::PageBox {0, BoxKind::CropBox}).value();
    EXPECT_EQ(value_of(crop, "Geometry", "Warning"), "extends outside the MediaBox");
    EXPECT_EQ(value_of(crop, "Geometry", "Defined on"), "page 3 0 R");
    auto const media = inspector_rows(document, SelectionTarget::PageBox {0, BoxKind::MediaBox}).value();
    EXPECT_EQ(row_of(media, "Geometry", "Warning"), nullptr);
    auto const revision = inspector_rows(document, SelectionTarget::Revision {0}).value();
    EXPECT_EQ(revision.title, "Revision 1");
    EXPECT_EQ(value_of(revision, "Cross-reference", "Kind"), "table");
    auto const& entries = group_of(revision, "Entries")->rows;
    ASSERT_FALSE(entries.empty());
    // The first entry of a cross-reference table is object 0, the head of the free list, which is
    // no object to link to. The second entry is object 1.
    EXPECT_EQ(entries[0].link, std::nullopt);
    EXPECT_EQ(entries[1].link, (SelectionTarget::Object {{1, 0}}));
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Revision {1}));
    // Opening this file must leave a diagnostic behind, since the lines below read the one at
    // index 0.
    ASSERT_FALSE(document.diagnostics.empty());
    auto const diagnostic = inspector_rows(document, SelectionTarget::Diagnostic {0}).value();
    EXPECT_EQ(diagnostic.title, document.diagnostics[0].code());
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Diagnostic {100000}));
    EXPECT_FALSE(inspector_rows(document, SelectionTarget::Finding {0}));
    auto const trailer = inspector_rows(document, SelectionTarget::Trailer {}).value();
    EXPECT_EQ(value_of(trailer, "Value", "/Root"), "1 0 R");

    // A newest section whose "trailer" holds no dictionary has no trailer
    // to describe.
    auto bytes = builder.build();
    std::string text(bytes.begin(), bytes.end());
    // The search runs from the end to hit the newest section. The 7 is the length of "trailer", so
    // the 0 lands behind the keyword and is read in place of the dictionary. The table comes
    // before this point, so the offsets of the objects stay right.
    auto const at = text.rfind("trailer");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 7, " 0");
    auto const untrailed = load_captured(raw::share_bytes(raw::to_bytes(text)));
    ASSERT_FALSE(untrailed.raw.revisions.back().trailer);
    EXPECT_FALSE(inspector_rows(untrailed, SelectionTarget::Trailer {}));
}

TEST(InspectorRowsTest, HostileResourcesGiveRowsInBoundedTime)
{
    // Three kinds of excess go into one file: a color space nested 1000 deep, a /W array of a
    // million widths, and a font file whose objects 13 and 14 refer to each other. No time is
    // measured; the test shows the bound by ending.
    std::string nested = "/DeviceRGB";
    for (int i = 0; i < 1000; ++i) {
        nested = "[/Indexed " + nested + " 1 <00>]";
    }
    std::string widths = "[0 [";
    for (int i = 0; i < 1000000; ++i) {
        widths += "1 ";
    }
    widths += "]]";
    auto const document
        = load_captured(one_structured_page("", "/ColorSpace << /CS0 " + nested + " >>", [&](PdfBuilder& builder) {
              builder
                  .add_object(10,
                      "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [11 0 R] >>")
                  .add_object(11,
                      "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 12 0 R /W " + widths
                          + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>")
                  .add_object(12, "<< /Type /FontDescriptor /FontFile2 13 0 R >>")
                  .add_object(13, "14 0 R")
                  .add_object(14, "13 0 R");
          }));
    auto const space = inspector_rows(document, SelectionTarget::Resource {{3, 0}, ResourceKind::ColorSpace, "CS0"});
    ASSERT_TRUE(space) << document.objects.objects.contains({3, 0});
    EXPECT_EQ(value_of(*space, "Color space", "Family"), "Indexed");
    NodeProps const font {
        "", props::font_dict_rows(document.objects, *document.objects.objects.at({10, 0}).object.as_dict()), {}, ""};
    // The reference loop never reaches a stream, so the font counts as not embedded although its
    // descriptor has a /FontFile2 entry.
    EXPECT_EQ(value_of(font, "Font", "Embedded"), "no");
    EXPECT_EQ(value_of(font, "Descendant font", "CIDSystemInfo"), "Adobe-Identity-0");
    auto const facts = glyph::describe_font(document, std::nullopt, std::nullopt, ObjRef {10, 0}).value();
    // Each width becomes a range of its own; equal neighbours are not merged, so a million equal
    // widths give a million ranges.
    EXPECT_EQ(std::get<glyph::CidWidths>(facts.widths).ranges.size(), 1000000U);
}

// Adds every node before its children and appends to `out`, so one list can gather several trees
// in turn. It recurses once per level of the tree.
void collect_ids(std::vector<TreeNode> const& nodes, std::vector<SelectionTarget>& out)
{
    for (auto const& node : nodes) {
        out.push_back(node.id);
        collect_ids(node.children, out);
    }
}

// Every node of every tree of a tagged, a damaged and an image-heavy file
// has facts, except the grouping nodes and a trailer the file does not have;
// targets past the ends have none.
TEST(InspectorRowsCorpusTest, EveryTreeNodeHasFacts)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    for (std::string_view const name : {"tagged/pdfium__tagged_mcr_multipage.pdf", "structure/qpdf__bad4.pdf",
             "structure/qpdf__image-streams-small.pdf", "tagged/pdfjs__structure_simple.pdf"}) {
        SCOPED_TRACE(name);
        auto const bytes = testkit::read_shared(*testkit::corpus_dir() / name);
        ASSERT_TRUE(bytes);
        auto const document = load_document(std::string(name), bytes).value();
        std::vector<TreeKind> kinds {{TreeKind::Tree::Pages}, {TreeKind::Tree::Objects}, {TreeKind::Tree::Tags},
            {TreeKind::Tree::Artifacts}, {TreeKind::Tree::Resources}, {TreeKind::Tree::Diagnostics}};
        // Content trees are made per page, and the first four pages are enough here to keep the
        // larger files quick to walk.
        for (std::uint32_t page = 0; page < document.pages.size() && page < 4; ++page) {
            kinds.push_back({TreeKind::Tree::Content, page});
        }
        std::vector<SelectionTarget> ids;
        for (auto const kind : kinds) {
            collect_ids(navigation_tree(document, kind), ids);
        }
        // Without this check a file that gave empty trees would pass the loop below without
        // testing anything.
        EXPECT_GT(ids.size(), 10U);
        // The objects tree lists the trailer even when the newest section has
        // no trailer dictionary, which then has no facts.
        bool const has_trailer = document.raw.revisions.back().trailer.has_value();
        for (auto const& id : ids) {
            auto const props = inspector_rows(document, id);
            if (id.is<SelectionTarget::Group>() || (id.is<SelectionTarget::Trailer>() && !has_trailer)) {
                EXPECT_FALSE(props) << target_key(id);
            } else {
                ASSERT_TRUE(props) << target_key(id);
                // The rows must carry the target they were asked for, so that a node of the tree
                // and its facts can be matched by id.
                EXPECT_EQ(props->id, id);
            }
        }
        auto const pages = static_cast<std::uint32_t>(document.pages.size());
        // For pages, revisions and diagnostics the index equals the count, the first value past
        // the end, which would catch a bound that is off by one. The others use the largest 32-bit
        // number, which would catch an index that wraps around when something is added to it.
        for (SelectionTarget const& absent : std::vector<SelectionTarget> {SelectionTarget::Page {pages},
                 SelectionTarget::PageBox {pages, BoxKind::MediaBox}, SelectionTarget::Operator {0, UINT32_MAX},
                 SelectionTarget::Glyph {0, 0, UINT32_MAX}, SelectionTarget::MarkedContent {pages, 0},
                 SelectionTarget::Artifact {0, UINT32_MAX}, SelectionTarget::StructElem {{UINT32_MAX, 0}},
                 SelectionTarget::Object {{UINT32_MAX, 0}},
                 SelectionTarget::Revision {static_cast<std::uint32_t>(document.raw.revisions.size())},
                 SelectionTarget::Diagnostic {static_cast<std::uint32_t>(document.diagnostics.size())},
                 SelectionTarget::Resource {{UINT32_MAX, 0}, ResourceKind::Font, "F1"}, SelectionTarget::Finding {0},
                 SelectionTarget::Group {0}}) {
            EXPECT_FALSE(inspector_rows(document, absent)) << target_key(absent);
        }
    }
}

} // namespace
} // namespace quorven::core
