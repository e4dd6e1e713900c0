// Resource dictionaries, the resource an operator names, which operators use
// what, the resources tree and the reference index, on small fixture files.

#include <quorven/core/refs.h>
#include <quorven/core/resources.h>
#include <quorven/core/tree.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/text.h>
#include <quorven/testing/pdf_builder.h>

#include "core_printers.h"
#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace quorven::core {
namespace {

using resources::AllPages;
using resources::OnePage;
using testing::load_captured;
using testing::outline;
using testkit::PdfBuilder;

// Builds small PDF files in memory, loads them and checks what the resource and reference
// functions report. Most fixtures go from PdfBuilder through load_captured; the results are then
// compared directly, or as the text that outline makes of the navigation tree. Use counts and
// unused badges depend on an owner having been scanned completely, so two tests clear a page's
// capture and check that neither is claimed then. Object numbers in a fixture reappear in the
// expected ids, paths and sets, so they have to change together. The tests share no state, and the
// operator tests need no file because this helper makes the operator by hand.
capture::CapturedOp op(std::string name, std::vector<std::string> operands)
{
    capture::CapturedOp captured;
    captured.name = std::move(name);
    captured.operands = std::move(operands);
    return captured;
}

TEST(ResourcesTest, OperatorResourceNames)
{
    using Named = std::optional<std::pair<ResourceKind, std::string>>;
    struct Case {
        capture::CapturedOp op;
        Named expected;
    };
    // The operator decides both the resource kind and which operand is read, and that operand must
    // be a name: "/F1 12 Tf" gives Font and "F1", without the slash. The empty result covers an
    // operator that names no resource, an operand of another type and an operand list that is too
    // short, so callers need no check of their own before asking. Escapes are decoded to bytes
    // before the text is made: #C3#A9 becomes one character, while the lone byte FF is not valid
    // UTF-8 and becomes the replacement character.
    Case const cases[] = {
        {op("Tf", {"/F1", "12"}), Named {{ResourceKind::Font, "F1"}}},
        {op("Do", {"/Im0"}), Named {{ResourceKind::XObject, "Im0"}}},
        {op("cs", {"/CS0"}), Named {{ResourceKind::ColorSpace, "CS0"}}},
        {op("CS", {"/CS1"}), Named {{ResourceKind::ColorSpace, "CS1"}}},
        {op("sh", {"/Sh0"}), Named {{ResourceKind::Shading, "Sh0"}}},
        {op("gs", {"/GS0"}), Named {{ResourceKind::ExtGState, "GS0"}}},
        // A pattern is the last operand of scn, after any components.
        {op("scn", {"/P0"}), Named {{ResourceKind::Pattern, "P0"}}},
        {op("SCN", {"0.2", "/P0"}), Named {{ResourceKind::Pattern, "P0"}}},
        {op("scn", {"0.5", "0.5", "0.5"}), Named {}},
        {op("sc", {"/P0"}), Named {}},
        // Properties: the second operand of BDC and DP, when it is a name.
        {op("BDC", {"/OC", "/oc1"}), Named {{ResourceKind::Properties, "oc1"}}},
        {op("DP", {"/OC", "/oc2"}), Named {{ResourceKind::Properties, "oc2"}}},
        {op("BDC", {"/Span", "<< /MCID 3 >>"}), Named {}},
        {op("BDC", {"/OC"}), Named {}},
        {op("Tf", {}), Named {}},
        {op("Tj", {"(F1)"}), Named {}},
        // Escapes of two hexadecimal digits are decoded, nothing else is.
        {op("Tf", {"/F#201", "12"}), Named {{ResourceKind::Font, "F 1"}}},
        {op("Tf", {"/A#2", "12"}), Named {{ResourceKind::Font, "A#2"}}},
        {op("Tf", {"/A#zz", "12"}), Named {{ResourceKind::Font, "A#zz"}}},
        {op("Tf", {"/A#+F", "12"}), Named {{ResourceKind::Font, "A#+F"}}},
        {op("Tf", {"/A#4", "12"}), Named {{ResourceKind::Font, "A#4"}}},
        {op("Tf", {"/#C3#A9", "12"}), Named {{ResourceKind::Font, "é"}}},
        {op("Tf", {"/#FF", "12"}), Named {{ResourceKind::Font, "\uFFFD"}}},
    };
    for (auto const& c : cases) {
        // Operands come before the operator, as in a content stream, so a failure message reads
        // like the content it stands for.
        SCOPED_TRACE(fmt::format("{} {}", fmt::join(c.op.operands, " "), c.op.name));
        EXPECT_EQ(resources::operator_resource_names(c.op), c.expected);
    }
}

// A name in content is read by the rule the file's own names follow, so a
// resource name and the key it is looked up under always agree; the escape
// that a sign or a single digit follows is kept, as the lexer keeps it.
TEST(ResourcesTest, ResourceNamesFollowTheLexersNameRule)
{
    // These spellings are chosen around the edges of an escape: none, one or two digits after the
    // #, a sign in place of a digit, a letter that is not hexadecimal, both letter cases, and a #
    // directly before a valid escape.
    for (std::string_view const text :
        {"/F#201", "/A#2", "/A#zz", "/A#+F", "/A#-1", "/A#4", "/A#2G", "/#C3#A9", "/#ff", "/A#", "/A##41"}) {
        SCOPED_TRACE(text);
        raw::Lexer lexer {raw::as_bytes(text)};
        auto const token = raw::lexer::next_token(lexer);
        // The name of the token is used below, so the test stops here if the lexer read the text
        // as anything else.
        ASSERT_EQ(token.kind, raw::TokenKind::Name);
        auto const named = resources::operator_resource_names(op("Tf", {std::string(text), "12"}));
        ASSERT_TRUE(named);
        // The lexer yields bytes and the operator function yields text, so the bytes go through
        // text_lossy before the two are compared. Only agreement is checked here, not a particular
        // decoded value.
        EXPECT_EQ(named->second, raw::object::text_lossy(token.name));
    }
    std::vector<std::uint64_t> invalid;
    // The reported positions count bytes of the escaped input, not of the result. In A#+F#41#4 the
    // bad escapes start at 1 and 7, although the second # ends up at position 5 of A#+FA#4,
    // because #41 shrank to a single A.
    EXPECT_EQ(raw::lexer::unescape_name(raw::as_bytes("A#+F#41#4"), &invalid), raw::to_bytes("A#+FA#4"));
    EXPECT_EQ(invalid, (std::vector<std::uint64_t> {1, 7}));
}

TEST(ResourcesTest, OwnerKinds)
{
    // The kind is the index of the alternative that owner_kind returns, and is empty for an object
    // that owns no resources. Reordering those alternatives changes the numbers expected here.
    struct Case {
        char const* dict;
        bool stream;
        std::optional<std::size_t> kind;
    };
    // Whether the object is a stream matters as much as its keys: a Form counts only as a stream,
    // a Type3 font only as a plain dictionary. When both keys are present, /Subtype /Form wins
    // over /PatternType 1, but /Subtype /Image does not. The pattern type must be the integer 1,
    // so the real number 1.0 is not accepted.
    Case const cases[] = {
        {"/Subtype /Form", true, 1},
        {"/Subtype /Image /PatternType 1", true, 2},
        {"/Subtype /Form /PatternType 1", true, 1},
        {"/PatternType 1.0", true, std::nullopt},
        {"/PatternType 2", true, std::nullopt},
        {"/Subtype /Form", false, std::nullopt},
        {"/Subtype /Type3", false, 3},
        {"/Subtype /Type3", true, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dict);
        PdfBuilder builder = PdfBuilder::minimal();
        if (c.stream) {
            // The stream has no content because the classification is expected to follow from the
            // dictionary and from being a stream.
            builder.add_stream(10, c.dict, "");
        } else {
            builder.add_object(10, fmt::format("<< {} >>", c.dict));
        }
        auto const document = load_document("k.pdf", builder.build()).value();
        auto const kind = resources::owner_kind(document.objects.objects.at({10, 0}).object);
        // Only the index is compared, so the table need not spell out what each alternative holds.
        EXPECT_EQ(kind ? std::optional(kind->index()) : std::nullopt, c.kind);
    }
}

// The page's /Resources: the first /Font key only, the first of repeated
// names, a subdictionary through a reference, a broken one left out.
TEST(ResourcesTest, CollectResourcesReadsTheFirstEntries)
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R /F1 6 0 R /F2 6 0 R >> "
            "/Font << /F9 5 0 R >> /XObject 12 0 R /ColorSpace 99 0 R /Pattern [1 2] "
            "/ExtGState << /GS0 << /CA 0.5 >> >> >> >>")
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_object(6, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>")
        .add_object(12, "<< /Im0 13 0 R >>")
        .add_stream(13,
            "/Type /XObject /Subtype /Image /Width 800 /Height 600 /BitsPerComponent 8 "
            "/ColorSpace /DeviceRGB /Filter /DCTDecode",
            "xx")
        .add_trailer_entry("Root", "1 0 R");
    auto const document = load_captured(builder.build_shared());
    auto const set = resources::collect_resources(document, {3, 0}, ObjRef {3, 0}, resources::PageOwner {0});
    std::string listed;
    // An entry prints "=number" only when its value is an indirect reference, so the listing also
    // tells direct values from referenced ones.
    for (auto const& [kind, entries] : set.kinds) {
        for (auto const& entry : entries) {
            listed += fmt::format("{}/{}{} ", resource_kind_word(kind), entry.name,
                entry.reference ? fmt::format("={}", entry.reference->num) : "");
        }
    }
    // F1 keeps object 5 although the same name appears again with 6, and F9 is lost with the
    // second /Font. ColorSpace points to an object that does not exist and Pattern is an array, so
    // both kinds are absent instead of present and empty. GS0 is written directly in the
    // dictionary and therefore has no number.
    EXPECT_EQ(listed, "Font/F1=5 Font/F2=6 XObject/Im0=13 ExtGState/GS0 ");
    // Without a place to read the resources from the set is empty, even though page 3 has a
    // /Resources entry: the function does not search for one itself.
    EXPECT_EQ(resources::collect_resources(document, {3, 0}, std::nullopt, resources::PageOwner {0}).kinds.size(), 0u);

    // The descriptions of the tree.
    EXPECT_EQ(resources::resource_detail(document, ResourceKind::XObject, raw::Object {ObjRef {13, 0}, {}}),
        "800×600, 8 bpc, DeviceRGB, DCTDecode");
    EXPECT_EQ(resources::resource_detail(document, ResourceKind::Font, raw::Object {ObjRef {6, 0}, {}}),
        "TrueType Arial, not embedded");
    EXPECT_EQ(
        resources::resource_detail(document, ResourceKind::Font, raw::Object {raw::Array {}, {}}), "not a dictionary");
    EXPECT_EQ(
        resources::resource_detail(document, ResourceKind::XObject, raw::Object {ObjRef {6, 0}, {}}), "not a stream");
}

// Three pages that inherit one /Resources from the page tree's root, one
// image drawn by the first two, a font only the third uses.
PdfBuilder shared_resources_file()
{
    // The contents differ on purpose: page 1 draws the image once, page 2 twice and page 3 never,
    // while page 3 alone sets the font and shows two characters. These numbers return as use and
    // glyph counts in the tests that load this file.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2,
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] "
            "/Resources << /XObject << /Im0 10 0 R >> /Font << /F1 11 0 R >> >> >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>")
        .add_object(5, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>")
        .add_stream(6, "", "q 10 0 0 10 0 0 cm /Im0 Do Q")
        .add_stream(7, "", "q 10 0 0 10 0 0 cm /Im0 Do Q q /Im0 Do Q")
        .add_stream(8, "", "BT /F1 12 Tf (Hi) Tj ET")
        .add_stream(
            10, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x80")
        .add_object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_trailer_entry("Root", "1 0 R");
    return builder;
}

TEST(ResourcesTest, TreeOfInheritedResourcesSharedByThreePages)
{
    auto const document = load_captured(shared_resources_file().build_shared());
    // Each page lists the inherited entries under its own object number and with its own counts,
    // so F1 is unused on pages 1 and 2 although page 3 sets it. The shared nodes add up the pages:
    // Im0 has 1 + 2 + 0 = 3 uses. Group ids run on from page to page, and 200 is kept for the
    // Shared node. Font comes before XObject although the file writes them the other way round.
    EXPECT_EQ(outline(navigation_tree(document, {TreeKind::Tree::Resources}), true),
        "Page 1 resources | inherited from 2 0 R #page:0\n"
        "  Font | 1 #group:201\n"
        "    /F1 | Type1 Helvetica, not embedded [unused-resource] #res:3:0:Font:F1\n"
        "  XObject | 1 #group:202\n"
        "    /Im0 | 1×1, 8 bpc, DeviceGray · 1 use #res:3:0:XObject:Im0\n"
        "Page 2 resources | inherited from 2 0 R #page:1\n"
        "  Font | 1 #group:203\n"
        "    /F1 | Type1 Helvetica, not embedded [unused-resource] #res:4:0:Font:F1\n"
        "  XObject | 1 #group:204\n"
        "    /Im0 | 1×1, 8 bpc, DeviceGray · 2 uses #res:4:0:XObject:Im0\n"
        "Page 3 resources | inherited from 2 0 R #page:2\n"
        "  Font | 1 #group:205\n"
        "    /F1 | Type1 Helvetica, not embedded · 1 use #res:5:0:Font:F1\n"
        "  XObject | 1 #group:206\n"
        "    /Im0 | 1×1, 8 bpc, DeviceGray [unused-resource] #res:5:0:XObject:Im0\n"
        "Shared | 2 #group:200\n"
        "  XObject 10 0 R | 1×1, 8 bpc, DeviceGray; used by 3: Page 1, Page 2, Page 3 · 3 uses #obj:10:0\n"
        "  Font 11 0 R | Type1 Helvetica, not embedded; used by 3: Page 1, Page 2, Page 3 · 1 use #obj:11:0\n");

    // The image is referred to once, by the dictionary that holds it.
    auto const references = refs::object_references(document, {10, 0});
    // The referrer is the page tree node 2, where the reference is written. Pages 3 to 5 only
    // inherit the dictionary, so they do not appear here, unlike in the "used by" text of the
    // tree.
    EXPECT_EQ(references.used_by, (std::vector<refs::Referrer> {{{2, 0}, "/Resources/XObject/Im0"}}));
    EXPECT_TRUE(references.uses.empty());
    // A page's content uses what it names, with the glyphs counted.
    auto const page = refs::object_uses(document, {5, 0});
    // The size is asserted first because the next lines read the first element. The image is
    // missing from the list: page 3 inherits its name but never draws it.
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].description, "Helvetica · 2 glyphs");
    EXPECT_EQ(page[0].reference, (ObjRef {11, 0}));
}

// Kind groups count from 201 and pass over the diagnostics tree's 300 and
// 301, so that a tree with more than a hundred of them repeats no group id
// of any tree.
TEST(ResourcesTest, KindGroupIdsNeverRepeatAnotherTreesGroups)
{
    PdfBuilder builder = PdfBuilder::minimal();
    // Each form has its own /Resources with one kind in it, so 120 forms make 120 kind groups.
    // They take object numbers 10 to 129, clear of the font at 9.
    for (std::uint32_t i = 0; i < 120; ++i) {
        builder.add_stream(
            10 + i, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 9 0 R >> >>", "");
    }
    builder.add_object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto const document = load_captured(builder.build_shared());
    std::vector<std::uint32_t> groups;
    for (auto const& owner : navigation_tree(document, {TreeKind::Tree::Resources})) {
        for (auto const& child : owner.children) {
            // Only children that are groups are collected; the children of the Shared node are
            // objects and are passed over.
            if (auto const* group = child.id.get_if<SelectionTarget::Group>()) {
                groups.push_back(group->index);
            }
        }
    }
    ASSERT_EQ(groups.size(), 120U);
    EXPECT_EQ(groups.front(), 201U);
    // Index 98 is 201 + 98 = 299. The next number would be 300, so index 99 jumps to 302, and from
    // there each id is two higher than plain counting: the last, index 119, is 201 + 119 + 2 =
    // 322.
    EXPECT_EQ(groups[98], 299U);
    EXPECT_EQ(groups[99], 302U);
    EXPECT_EQ(groups.back(), 322U);
}

TEST(ResourcesTest, UsageOfFormsAndFilters)
{
    // Page 1 draws a form without resources twice, page 2 one with; an
    // annotation's appearance has resources that no page draws.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 9 0 R >> "
            "/XObject << /Fm0 6 0 R /Fm1 7 0 R >> >> >>")
        .add_object(4,
            "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /XObject << /Fm1 7 0 R >> >> "
            "/Annots [10 0 R] >>")
        .add_stream(5, "", "BT /F1 12 Tf (a) Tj ET /Fm0 Do /Fm0 Do")
        .add_stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "BT /F1 12 Tf ET")
        .add_stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F2 9 0 R >> >>",
            "BT /F2 12 Tf ET")
        .add_stream(8, "", "/Fm1 Do")
        .add_object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_object(10, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AP << /N 11 0 R >> >>")
        .add_stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /Helv 9 0 R >> >>", "")
        .add_trailer_entry("Root", "1 0 R");
    auto const document = load_captured(builder.build_shared());
    auto const forms = resources::form_owners(document);
    // Form 6 is left out because it has no /Resources; its names are looked up in the page that
    // draws it, and its uses are credited to that page.
    EXPECT_EQ(forms, (std::set<ObjRef> {{7, 0}, {11, 0}}));

    auto const all = resources::resource_usage(document, AllPages {}, forms);
    // The appearance stream was never drawn, so it is not known to be
    // complete; the form drawn on page 2 is.
    EXPECT_EQ(all.scanned, (std::set<ObjRef> {{3, 0}, {4, 0}, {7, 0}}));
    // A name that was never used has no entry in the map, so a missing key is read as zero uses.
    auto const uses = [&](ObjRef owner, ResourceKind kind, std::string name) {
        auto const found = all.uses.find({owner, kind, name});
        return found == all.uses.end() ? std::size_t {0} : found->second.size();
    };
    // The page's Tf, and the Tf of the form without resources once, though
    // drawn twice.
    EXPECT_EQ(uses({3, 0}, ResourceKind::Font, "F1"), 2u);
    // Each Do in the page's content is a separate use, so the form itself counts twice while the
    // operators inside it count once.
    EXPECT_EQ(uses({3, 0}, ResourceKind::XObject, "Fm0"), 2u);
    // The form with resources of its own owns its font, drawn from page 2.
    EXPECT_EQ(uses({7, 0}, ResourceKind::Font, "F2"), 1u);
    EXPECT_EQ(uses({3, 0}, ResourceKind::Font, "F2"), 0u);

    auto const second = resources::resource_usage(document, OnePage {1}, forms);
    // OnePage takes a zero-based index, so this is page 2. Form 7 is drawn there but is not
    // reported as scanned, since a single page does not show what the other pages do with it.
    EXPECT_EQ(second.scanned, (std::set<ObjRef> {{4, 0}}));

    // No badge on the appearance stream's font, whose use nobody saw.
    auto const tree = navigation_tree(document, {TreeKind::Tree::Resources});
    // Forms with resources follow the pages. Form 7 is titled with the name the pages give it,
    // while form 11 has only its object number, as no resource dictionary names it. Font 9 gets no
    // total among the shared nodes because one of its three owners, form 11, was not scanned;
    // XObject 7 gets one because both of its pages were. Form 6 is named by a single page and so
    // is not shared.
    EXPECT_EQ(outline(tree, true),
        "Page 1 resources #page:0\n"
        "  Font | 1 #group:201\n"
        "    /F1 | Type1 Helvetica, not embedded · 2 uses #res:3:0:Font:F1\n"
        "  XObject | 2 #group:202\n"
        "    /Fm0 | Form, BBox [0 0 10 10] · 2 uses #res:3:0:XObject:Fm0\n"
        "    /Fm1 | Form, BBox [0 0 10 10] [unused-resource] #res:3:0:XObject:Fm1\n"
        "Page 2 resources #page:1\n"
        "  XObject | 1 #group:203\n"
        "    /Fm1 | Form, BBox [0 0 10 10] · 1 use #res:4:0:XObject:Fm1\n"
        "Form /Fm1 (7 0 R) #obj:7:0\n"
        "  Font | 1 #group:204\n"
        "    /F2 | Type1 Helvetica, not embedded · 1 use #res:7:0:Font:F2\n"
        "Form (11 0 R) #obj:11:0\n"
        "  Font | 1 #group:205\n"
        "    /Helv | Type1 Helvetica, not embedded #res:11:0:Font:Helv\n"
        "Shared | 2 #group:200\n"
        "  XObject 7 0 R | Form, BBox [0 0 10 10]; used by 2: Page 1, Page 2 · 1 use #obj:7:0\n"
        "  Font 9 0 R | Type1 Helvetica, not embedded; used by 3: Page 1, Form /Fm1, Form 11 0 R #obj:9:0\n");
}

// A form that nothing can draw, named only among the XObjects of owners
// that were read completely, counts as read, with no use: here one named by
// the page's indirect XObject dictionary and one named by a drawn form. A
// form that an annotation's appearance names stays unknown.
TEST(ResourcesTest, FormsThatNothingDrawsAreScanned)
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 4 0 R /Annots [10 0 R] >>")
        .add_object(4, "<< /XObject 6 0 R >>")
        .add_stream(5, "", "/Fm0 Do")
        .add_object(6, "<< /Fm0 7 0 R /Fm1 8 0 R >>")
        .add_stream(
            7, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm2 11 0 R >> >>", "")
        .add_stream(8, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 9 0 R >> >>",
            "BT /F1 12 Tf ET")
        .add_object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_object(10, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AP << /N 12 0 R >> >>")
        .add_stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F2 9 0 R >> >>",
            "BT /F2 12 Tf ET")
        .add_stream(12, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /Helv 9 0 R >> >>", "")
        .add_trailer_entry("Root", "1 0 R");
    // The same bytes are loaded twice, so the capture can be cleared on the second document
    // without touching the first.
    auto const bytes = builder.build_shared();
    auto const document = load_captured(bytes);
    auto const forms = resources::form_owners(document);
    EXPECT_EQ(forms, (std::set<ObjRef> {{7, 0}, {8, 0}, {11, 0}, {12, 0}}));
    auto const usage = resources::resource_usage(document, AllPages {}, forms);
    // Page 3 was read and draws 7. Form 8 is named only by that page, and 11 only by form 7, so
    // completeness passes along the chain 3, 7, 11. Form 12 is reached through the annotation and
    // breaks that chain.
    EXPECT_EQ(usage.scanned, (std::set<ObjRef> {{3, 0}, {7, 0}, {8, 0}, {11, 0}}));
    auto const text = outline(navigation_tree(document, {TreeKind::Tree::Resources}), true);
    EXPECT_NE(
        text.find("    /F1 | Type1 Helvetica, not embedded [unused-resource] #res:8:0:Font:F1\n"), std::string::npos)
        << text;
    EXPECT_NE(
        text.find("    /F2 | Type1 Helvetica, not embedded [unused-resource] #res:11:0:Font:F2\n"), std::string::npos)
        << text;
    // The expected text runs from the description straight to the id, so a use count or a badge
    // between them would make the search fail.
    EXPECT_NE(text.find("    /Helv | Type1 Helvetica, not embedded #res:12:0:Font:Helv\n"), std::string::npos) << text;
    // A page that was not read completely leaves every form unknown.
    auto partly = load_captured(bytes);
    // Clearing the only page's capture removes the page from the scanned set along with all four
    // forms.
    partly.captured.set(0, std::nullopt);
    EXPECT_EQ(resources::resource_usage(partly, AllPages {}, forms).scanned, std::set<ObjRef> {});
}

// A page whose capture failed gives no counts and no badges, and no form
// is known complete then.
TEST(ResourcesTest, NoBadgesWithoutACompleteCapture)
{
    auto document = load_captured(shared_resources_file().build_shared());
    // The index counts pages from zero, so this clears page 2, which is object 4. The scanned set
    // below keeps 3 and 5, because one page's missing capture does not invalidate the counts of
    // the others.
    document.captured.set(1, std::nullopt);
    auto const usage = resources::resource_usage(document, AllPages {}, resources::form_owners(document));
    EXPECT_EQ(usage.scanned, (std::set<ObjRef> {{3, 0}, {5, 0}}));
    auto const text = outline(resources::resources_tree(document), true);
    // With its capture, page 2 shows two uses of this image. Without it the line has neither a
    // count nor a badge: not known is kept apart from not used.
    EXPECT_NE(text.find("    /Im0 | 1×1, 8 bpc, DeviceGray #res:4:0:XObject:Im0\n"), std::string::npos) << text;
    // Not every occurrence was scanned: the shared node has no count.
    EXPECT_NE(text.find("used by 3: Page 1, Page 2, Page 3 #obj:10:0\n"), std::string::npos) << text;
}

// Wraps a reference to the target in the given number of one-element arrays; a depth of zero gives
// the bare reference.
raw::Object nested_arrays(std::size_t depth, ObjRef target)
{
    raw::Object value {target, {}};
    for (std::size_t i = 0; i < depth; ++i) {
        // The old value is moved into the new array before the result is assigned back, so each
        // round adds one level around what was built so far.
        value = raw::Object {raw::Array {std::move(value)}, {}};
    }
    return value;
}

TEST(ReferencesTest, PathsUpToTheDepthLimit)
{
    ObjRef const target {7, 0};
    std::vector<std::string> found;
    std::string path;
    // The path string is a working buffer that the search extends on the way down and shortens on
    // the way back. It must be empty at the start, and the check below that it is empty again is
    // what allows it to be reused for the later calls.
    refs::reference_paths(nested_arrays(24, target), target, path, 0, found);
    ASSERT_EQ(found.size(), 1u);
    std::string expected;
    for (int i = 0; i < 24; ++i) {
        expected += "[0]";
    }
    EXPECT_EQ(found[0], expected);
    EXPECT_EQ(path, "");

    found.clear();
    // One level more than the 24 that still succeed: the reference is silently left out, with no
    // partial path in its place.
    refs::reference_paths(nested_arrays(25, target), target, path, 0, found);
    EXPECT_TRUE(found.empty());

    found.clear();
    refs::reference_paths(raw::Object {target, {}}, target, path, 0, found);
    // When the value is itself the reference there are no steps to print, so a fixed word stands
    // in for the empty path.
    EXPECT_EQ(found, (std::vector<std::string> {"(value)"}));
}

TEST(ReferencesTest, UsedByListsEveryPlaceInEveryReferrer)
{
    PdfBuilder builder = PdfBuilder::minimal();
    builder.add_object(10, "<< /A 7 0 R /B [1 7 0 R << /C 7 0 R >>] /A 7 0 R >>")
        .add_object(11, "7 0 R")
        .add_object(7, "<< /Type /Thing >>");
    auto const document = load_captured(builder.build_shared());
    auto const references = refs::object_references(document, {7, 0});
    // Array positions count from zero, and places are listed in the order in which they stand in
    // the object. The repeated key /A gives two equal entries: this index keeps duplicates,
    // whereas collecting resources keeps only the first of a repeated name.
    EXPECT_EQ(references.used_by,
        (std::vector<refs::Referrer> {
            {{10, 0}, "/A"}, {{10, 0}, "/B[1]"}, {{10, 0}, "/B[2]/C"}, {{10, 0}, "/A"}, {{11, 0}, "(value)"}}));
    // Asking about an object that does not exist gives an empty list, not an error.
    EXPECT_TRUE(refs::object_references(document, {99, 0}).used_by.empty());
}

TEST(ReferencesTest, UsesOfAFormAndItsExtGState)
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Contents [4 0 R] /Resources << /Font << /F1 9 0 R >> "
            "/XObject << /Fm0 6 0 R >> /ExtGState << /GS0 << /ca 0.5 /BM /Multiply /SMask 8 0 R >> "
            "/GS1 << /ca 0.5 /CA 0.5 /SMask /None >> >> >> >>")
        .add_stream(4, "", "/GS1 gs /Fm0 Do /Fm0 Do /Fm0 Do")
        .add_stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "/GS0 gs BT /F1 12 Tf (ab) Tj ET /F9 1 Tf")
        .add_object(8, "<< /Type /Mask >>")
        .add_object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_trailer_entry("Root", "1 0 R");
    auto const document = load_captured(builder.build_shared());
    // The form has no /Resources, so F1 and GS0 are found through page 3, which draws it.
    auto const form = refs::object_uses(document, {6, 0});
    std::vector<std::string> texts;
    for (auto const& use : form) {
        texts.push_back(fmt::format("{}/{}: {}", resource_kind_word(use.kind), use.name, use.description));
    }
    // The form's font glyphs of all three drawings; /F9 is in no resources.
    EXPECT_EQ(texts,
        (std::vector<std::string> {"Font/F1: Helvetica · 6 glyphs",
            "ExtGState/GS0: ExtGState · fill alpha 0.5 · blend Multiply · soft mask"}));
    auto const content = refs::object_uses(document, {4, 0});
    texts.clear();
    for (auto const& use : content) {
        texts.push_back(fmt::format("{}/{}: {}", resource_kind_word(use.kind), use.name, use.description));
    }
    // Three Do operators give a single entry, and the font used inside the form is not listed for
    // the content that draws it. GS1 sets /ca and /CA to the same 0.5, so they are merged into one
    // "alpha", and /SMask /None adds nothing to the text.
    EXPECT_EQ(texts, (std::vector<std::string> {"XObject/Fm0: form XObject", "ExtGState/GS1: ExtGState · alpha 0.5"}));
}

} // namespace
} // namespace quorven::core
