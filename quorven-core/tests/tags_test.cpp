/*
 * Builds small PDFs in memory, loads them and compares the resulting tag tree with expected
 * values, from catalog entries and elements through attributes, lookup trees and roles to findings
 * and progress reports. Most tests pass a few objects to tagged_file, which adds the catalog and
 * two pages, hand the bytes to load, and then read the tags of the document. Text decoding, role
 * names and the finding helpers are also called directly. Elements refer to one another, and to
 * findings, by index into the tree's vectors, so many expected numbers depend on the order in
 * which objects are met and findings are recorded. The tests share helpers but no mutable state,
 * and can run in any order.
 */
#include <quorven/core/tags.h>

#include <quorven/core/document.h>
#include <quorven/testing/pdf_builder.h>

#include "tag_fixtures.h"
#include "tags/checks.h"
#include "tags/roles.h"

#include <gtest/gtest.h>

#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace quorven::core {
namespace {

using testing::codes_of;
using testing::Obj;
using testkit::PdfBuilder;

// A catalog (1) with `catalog_extra`, a page tree (2) with two pages (3, 4),
// and the given objects; the structure tree root is usually object 10.
raw::Bytes tagged_file(std::vector<Obj> const& objects,
    std::string_view catalog_extra = "/MarkInfo << /Marked true >> /StructTreeRoot 10 0 R",
    std::string_view version = "1.7")
{
    // Objects 1 to 4 are taken by the frame built here, so the callers number theirs from 9 up.
    // Page index 0 is object 3 and page index 1 is object 4, which is how /Pg 4 0 R turns into
    // page 1 in the expectations. Their /StructParents keys, 0 and 1, are checked by the parent
    // tree test.
    PdfBuilder builder;
    builder.set_version(version);
    // The extra entries are passed as an argument and not joined into the format string, so fmt
    // does not interpret their content.
    builder.add_object(1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_extra))
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /StructParents 0 >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R /StructParents 1 >>");
    for (auto const& object : objects) {
        builder.add_object(object.number, object.body);
    }
    builder.set_root({1, 0});
    return builder.build();
}

Document load(raw::Bytes bytes)
{
    auto document = load_document("tags.pdf", std::move(bytes));
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// The codes of the parse and role stages only: these files have pages
// without content, so the checks that compare the tree with the content and
// the parent tree add findings of their own.
std::vector<std::string> parse_codes_of(TagTree const& tree)
{
    // A new check that compares the tree with content or the parent tree needs its code here, or
    // the tests that list exact codes may start to fail on it. The array size has to grow along
    // with the list.
    static constexpr std::array<std::string_view, 9> later {"duplicate-element-id", "id-tree-mismatch",
        "parent-tree-missing", "struct-parent-missing", "parent-tree-mismatch", "objr-target-missing",
        "mcid-not-in-content", "mcid-not-in-structure", "untagged-content"};
    // Order and repeats are kept, so callers check the sequence of findings as well as which codes
    // occur.
    std::vector<std::string> codes;
    for (auto const& finding : tree.findings) {
        if (std::ranges::find(later, finding.code()) == later.end()) {
            codes.emplace_back(finding.code());
        }
    }
    return codes;
}

// Collects the names the elements carry themselves, before role mapping, in index order. An
// expected list therefore also fixes which element has which index.
std::vector<std::string> roles_of(TagTree const& tree)
{
    std::vector<std::string> roles;
    for (auto const& element : tree.elements) {
        roles.push_back(element.role);
    }
    return roles;
}

// Returns the first finding with this code, or null. The pointer leads into tree.findings, so the
// tree has to outlive it and must not gain findings meanwhile. Callers subtract findings.data()
// from it to get the index that elements and the root store.
TagFinding const* find_code(TagTree const& tree, std::string_view code)
{
    auto const found = std::ranges::find(tree.findings, code, &TagFinding::code);
    return found == tree.findings.end() ? nullptr : &*found;
}

TEST(TextStringTest, DecodesEveryForm)
{
    struct Case {
        raw::Bytes bytes;
        // The case with a NUL inside passes the length 3 explicitly, because a std::string made
        // from the bare literal would end at the NUL and expect just A.
        std::string text;
    };
    // The pair D83D DE00 decodes as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The DC00 after it
    // has no high half and becomes U+FFFD, while the odd last byte adds nothing. In the UTF-8 case
    // the stray 0xFF likewise becomes one U+FFFD. In the UTF-16 forms a terminator is a whole 00
    // 00 unit, so the zero byte that belongs to the letter A is not mistaken for one.
    std::vector<Case> const cases {
        {{'A', 'b'}, "Ab"},
        // PDFDocEncoding where it differs from Latin-1.
        {{0x90}, "\u2019"},
        {{0x92}, "\u2122"},
        {{0x18, 0x1F}, "\u02D8\u02DC"},
        {{0x80, 0xA0}, "\u2022\u20AC"},
        {{0xE9, 0xFF}, "\u00E9\u00FF"},
        // UTF-16BE, with a surrogate pair, an unpaired surrogate and an odd
        // last byte.
        {{0xFE, 0xFF, 0x00, 'H', 0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00, 0x00}, "H\U0001F600\uFFFD"},
        {{0xFE, 0xFF, 0xD8, 0x00, 0x00, 'x'}, "\uFFFDx"},
        // UTF-16LE and UTF-8 behind their byte order marks.
        {{0xFF, 0xFE, 'h', 0x00, 0xAC, 0x20}, "h\u20AC"},
        {{0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0xFF}, "\u00E9\uFFFD"},
        {{}, ""},
        // A C string's terminator is not text, in any form; a NUL inside
        // the text stays.
        {{'A', 0x00, 0x00}, "A"},
        {{0xFE, 0xFF, 0x00, 'A', 0x00, 0x00}, "A"},
        {{0xFF, 0xFE, 'A', 0x00, 0x00, 0x00}, "A"},
        {{0xEF, 0xBB, 0xBF, 'A', 0x00}, "A"},
        {{0x00}, ""},
        {{'A', 0x00, 'B'}, std::string("A\0B", 3)},
    };
    for (auto const& test : cases) {
        EXPECT_EQ(tags::text_string(test.bytes), test.text) << test.text;
    }
}

TEST(TagCatalogTest, RootAndMarkInfo)
{
    struct Case {
        std::string name;
        std::string catalog;
        bool has_root;
        std::vector<std::string> codes;
        // Compared only when codes are expected; cases without codes leave it empty.
        std::string first_message;
    };
    std::vector<Case> const cases {
        {"no tree, marked", "/MarkInfo << /Marked true >>", false, {"marked-true-no-struct-tree"},
            "/MarkInfo /Marked is true but the catalog has no usable /StructTreeRoot"},
        {"no tree, unmarked", "/MarkInfo << /Marked false >>", false, {}, ""},
        {"mark info missing", "/StructTreeRoot 10 0 R", true, {"marked-false-but-tagged"},
            "the document has a /StructTreeRoot but /MarkInfo /Marked is missing"},
        {"marked false", "/MarkInfo << /Marked false >> /StructTreeRoot 10 0 R", true, {"marked-false-but-tagged"},
            "the document has a /StructTreeRoot but /MarkInfo /Marked is false"},
        {"marked true", "/MarkInfo << /Marked true >> /StructTreeRoot 10 0 R", true, {}, ""},
        {"root is missing", "/MarkInfo << /Marked 20 0 R >> /StructTreeRoot 99 0 R", false,
            {"marked-true-no-struct-tree"}, "/MarkInfo /Marked is true but the catalog has no usable /StructTreeRoot"},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // The same two objects go into each file, so the catalog alone decides the outcome. In the
        // first two cases object 10 exists but nothing points to it, hence no root. In the last
        // case /Marked is reached through object 20, while 99 0 R leads nowhere.
        auto const document = load(tagged_file({{10, "<< /Type /StructTreeRoot >>"}, {20, "true"}}, test.catalog));
        EXPECT_EQ(document.tags.root.has_value(), test.has_root);
        EXPECT_EQ(parse_codes_of(document.tags), test.codes);
        if (!test.codes.empty()) {
            // The catalog's finding has to be the first in the unfiltered list, ahead of those
            // that later checks add.
            EXPECT_EQ(document.tags.findings.front().message, test.first_message);
            // These findings are about the catalog, object 1, even when a structure tree root
            // exists.
            EXPECT_EQ(document.tags.findings.front().object, (ObjRef {1, 0}));
        }
    }
}

TEST(TagCatalogTest, LanguageDirectRootAndReferenceChains)
{
    // A direct root has no object; the catalog's /Lang is a text string.
    auto const direct = load(tagged_file({}, "/Lang <FEFF0064 0065> /StructTreeRoot << /K [] >>"));
    ASSERT_TRUE(direct.tags.root.has_value());
    EXPECT_FALSE(direct.tags.root->object.has_value());
    EXPECT_EQ(direct.tags.lang, "de");
    EXPECT_EQ(direct.tags.mark_info, std::nullopt);

    // 31 references in a row reach the root; 32 do not.
    auto chain = [](int links) {
        // Builds as many objects as there are references. With links = 3, object 100 holds 101 0
        // R, 101 holds 102 0 R and 102 is the root dictionary; together with the catalog's 100 0 R
        // that makes three references.
        std::vector<Obj> objects;
        for (int i = 0; i < links - 1; ++i) {
            objects.push_back({static_cast<std::uint32_t>(100 + i), fmt::format("{} 0 R", 101 + i)});
        }
        objects.push_back({static_cast<std::uint32_t>(100 + links - 1), "<< /Type /StructTreeRoot >>"});
        return tagged_file(objects, "/StructTreeRoot 100 0 R");
    };
    // The catalog's own entry is the first reference of the chain.
    EXPECT_TRUE(load(chain(31)).tags.root.has_value());
    EXPECT_FALSE(load(chain(32)).tags.root.has_value());
}

TEST(TagCatalogTest, RoleMapClassMapAndNamespaces)
{
    auto const document = load(tagged_file({
        {10,
            "<< /RoleMap << /Chapter /Sect /Chapter /Part /Str (P) >> /ClassMap 11 0 R "
            "/Namespaces [20 0 R 20 0 R 22 0 R] /K [30 0 R] >>"},
        {11, "<< /Cls [<< /O /Layout /Placement /Block >> 3 << /O /List >>] >>"},
        {20, "<< /NS (http://iso.org/pdf2/ssn) >>"},
        {21, "<< /NS (urn:custom) /RoleMapNS << /Self [/Box 21 0 R] /Bare [/Plain 7] /Bad [(x)] /Std /P >> >>"},
        {22, "<< /NS (urn:other) /RoleMapNS << /X [/Y 21 0 R] >> >>"},
        {30, "<< /S /Self /NS 23 0 R /P 10 0 R >>"},
    }));
    TagTree const& tree = document.tags;
    // /Chapter is listed twice and the first target, /Sect, wins. /Str is left out because its
    // target is a string and not a name.
    EXPECT_EQ(tree.role_map, (std::map<std::string, std::string> {{"Chapter", "Sect"}}));
    ASSERT_EQ(tree.class_map.count("Cls"), 1u);
    ASSERT_EQ(tree.class_map.at("Cls").size(), 2u);
    // A number in the class's array is the revision of the attribute object before it, so 3
    // belongs to the Layout object and is not counted as an attribute.
    EXPECT_EQ(tree.class_map.at("Cls")[0].revision, 3);
    // 20 once, 22, then 21 as 22's target, then the missing 23 of the element.
    ASSERT_EQ(tree.namespaces.size(), 4u);
    EXPECT_EQ(tree.namespaces[0].uri, "http://iso.org/pdf2/ssn");
    EXPECT_EQ(tree.namespaces[1].object, (ObjRef {22, 0}));
    // The last member is an index into tree.namespaces and not an object number: /X points to
    // object 21, which was entered third and so has index 2.
    EXPECT_EQ(tree.namespaces[1].role_map_ns, (std::vector<RoleMapNsEntry> {{"X", "Y", 2}}));
    EXPECT_EQ(tree.namespaces[2].uri, "urn:custom");
    // /Self points back into its own namespace, index 2. /Bare keeps its target name although 7 is
    // no namespace reference, and /Std gives a plain name, so both lack an index. /Bad offers no
    // name and is dropped.
    EXPECT_EQ(tree.namespaces[2].role_map_ns,
        (std::vector<RoleMapNsEntry> {
            {"Self", "Box", 2}, {"Bare", "Plain", std::nullopt}, {"Std", "P", std::nullopt}}));
    // Object 23 does not exist in the file, yet it gets an entry with an empty URI, so the
    // element's namespace index still leads to the object it named.
    EXPECT_EQ(tree.namespaces[3].uri, "");
    EXPECT_EQ(tree.namespaces[3].object, (ObjRef {23, 0}));
    EXPECT_EQ(tree.elements.at(0).namespace_index, 3u);
}

TEST(TagElementsTest, KidsAndTheirFindings)
{
    struct Case {
        std::string name;
        std::vector<Obj> objects;
        std::vector<std::string> codes;
        // The text expected of the first finding; further codes are checked by code alone.
        std::string message;
    };
    // Some outcomes are easy to misread. 4294967296 is 2^32 and does not fit the signed 32-bit
    // MCID. A kid that is a reference to a reference is refused, although /StructTreeRoot may be
    // reached through a chain. In "mcid twice" object 31 names MCID 0 a second time, with a /Stm,
    // and still one finding results. An element without /S gets two codes, since its empty role is
    // not a standard type either.
    std::vector<Case> const cases {
        {"single mcid", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K 5 >>"}}, {}, ""},
        {"null kids", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /K null >>"}}, {}, ""},
        {"mcid out of range", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K [4294967296] >>"}},
            {"struct-kid-invalid"}, "unusable /K entry: MCID 4294967296 is out of range"},
        {"string kid", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /K [(text)] >>"}}, {"struct-kid-invalid"},
            "unusable /K entry: an entry of type string is not a structure kid"},
        {"missing object", {{10, "<< /K [30 0 R 77 0 R] >>"}, {30, "<< /S /P /P 10 0 R >>"}}, {"struct-kid-invalid"},
            "unusable /K entry: 77 0 R does not exist"},
        {"reference to a reference", {{10, "<< /K [31 0 R] >>"}, {31, "30 0 R"}, {30, "<< /S /P /P 10 0 R >>"}},
            {"struct-kid-invalid"}, "unusable /K entry: 31 0 R is not a dictionary"},
        {"own kid", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /K 30 0 R >>"}}, {"struct-elem-cycle"},
            "30 0 R is its own ancestor: a /K chain leads back to it"},
        {"two parents",
            {{10, "<< /K [30 0 R 31 0 R] >>"}, {30, "<< /S /Sect /P 10 0 R /K 32 0 R >>"},
                {31, "<< /S /Sect /P 10 0 R /K 32 0 R >>"}, {32, "<< /S /P /P 30 0 R >>"}},
            {"struct-elem-multiple-parents"},
            "32 0 R is referenced from more than one /K; only its first position is shown"},
        {"no page", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /K << /Type /MCR /MCID 2 >> >>"}},
            {"pg-missing"}, "MCID 2 has no /Pg on its MCR or on the element, so its page is unknown"},
        {"not a page", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /Pg 10 0 R >>"}}, {"pg-not-a-page"},
            "/Pg 10 0 R is not a page of the document"},
        {"mcid twice",
            {{10, "<< /K [30 0 R 31 0 R] >>"}, {30, "<< /S /P /P 10 0 R /Pg 3 0 R /K 0 >>"},
                {31, "<< /S /P /P 10 0 R /Pg 3 0 R /K [0 << /MCID 0 /Stm 40 0 R >>] >>"}},
            {"mcid-referenced-twice"}, "MCID 0 on page 1 is referenced by both 30 0 R and 31 0 R"},
        {"no type", {{10, "<< /K 30 0 R >>"}, {30, "<< /P 10 0 R /K [] /Alt (x) >>"}},
            {"struct-elem-no-type", "non-standard-type"}, "30 0 R has no /S structure type"},
        {"parent mismatch", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 4 0 R >>"}}, {"struct-elem-parent-mismatch"},
            "30 0 R has /P 4 0 R but is a child of 10 0 R"},
        {"no parent", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P >>"}}, {"struct-elem-parent-mismatch"},
            "30 0 R has no /P but is a child of 10 0 R"},
        {"direct element", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /Sect /P 10 0 R /Pg 3 0 R /K << /S /P /K [3] >> >>"}},
            {"struct-elem-direct"},
            "structure element /P is a direct object, but elements must be indirect; its content is folded into the "
            "nearest indirect ancestor"},
        {"objr without object", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /Link /P 10 0 R /K << /Type /OBJR /Obj 5 >> >>"}},
            {"struct-kid-invalid"}, "unusable /K entry: an object reference has no indirect /Obj"},
        {"mcr without mcid", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /K << /Type /MCR /MCID 1.5 >> >>"}},
            {"struct-kid-invalid"}, "unusable /K entry: a marked-content reference has no usable /MCID"},
        {"class not found", {{10, "<< /K 30 0 R >>"}, {30, "<< /S /P /P 10 0 R /C /Nope >>"}}, {"class-not-found"},
            "30 0 R uses class /Nope, which is not in the /ClassMap"},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const document = load(tagged_file(test.objects));
        EXPECT_EQ(parse_codes_of(document.tags), test.codes);
        if (!test.codes.empty()) {
            // Reads the unfiltered list, so the parse finding also has to come before those that
            // parse_codes_of leaves out.
            EXPECT_EQ(document.tags.findings.front().message, test.message);
        }
    }
}

TEST(TagElementsTest, TreeShapeKidsAndFields)
{
    // Objects 30 to 34 become elements 0 to 4. The direct Span inside object 30 gets no element of
    // its own, and objects 40, 50, 51 and 60 are referenced without being defined, which adds no
    // parse finding here.
    auto const document = load(tagged_file({
        {10, "<< /K [30 0 R] /ClassMap << /Cls [<< /O /Layout /A 1 >> << /O /List /B 2 >>] >> >>"},
        {30,
            "<< /S /Sect /P 10 0 R /Pg 3 0 R /K [31 0 R << /S /Span /K [7] >> 32 0 R 33 0 R] /T <FEFF00E9> "
            "/Lang (en) /ID (s1) /R 2 /Ref [40 0 R 3] /AF 41 0 R >>"},
        {31,
            "<< /S /P /P 30 0 R /K [1 << /Type /MCR /Pg 4 0 R /MCID 2 /Stm 50 0 R /StmOwn 51 0 R >>] /Alt (\x90x\x90) "
            "/ActualText (a) /E (e) /PhoneticAlphabet /ipa /Phoneme (f) >>"},
        {32,
            "<< /S /Link /P 30 0 R /K << /Type /OBJR /Obj 60 0 R >> /A << /O /Table /RowSpan 2 /Scope /Column >> "
            "/C [/Cls] >>"},
        {33, "<< /S /P /P 30 0 R /Pg 4 0 R /K 34 0 R >>"},
        {34, "<< /S /Span /P 33 0 R /K 0 >>"},
        {41, "<< /Type /Filespec >>"},
    }));
    TagTree const& tree = document.tags;
    ASSERT_TRUE(tree.root.has_value());
    // Kids hold element indexes: 0 is object 30.
    EXPECT_EQ(tree.root->kids, (std::vector<StructKid> {StructKidElement {0}}));
    ASSERT_EQ(tree.elements.size(), 5u);
    // The Span at the end is object 34, not the direct one.
    EXPECT_EQ(roles_of(tree), (std::vector<std::string> {"Sect", "P", "Link", "P", "Span"}));
    StructElem const& sect = tree.elements[0];
    // The direct Span folds its MCID into the Sect, in place.
    EXPECT_EQ(sect.kids,
        (std::vector<StructKid> {
            StructKidElement {1}, StructKidMarkedContent {7, 0, {}, {}}, StructKidElement {2}, StructKidElement {3}}));
    EXPECT_EQ(sect.title, "\u00E9");
    EXPECT_EQ(sect.lang, "en");
    EXPECT_EQ(sect.id, "s1");
    EXPECT_EQ(sect.revision, 2);
    // The plain 3 in /Ref is skipped, and object 40 is listed although it is not defined.
    EXPECT_EQ(sect.refs, (std::vector<ObjRef> {{40, 0}}));
    // A single reference in /AF is read as a list of one.
    EXPECT_EQ(sect.associated_files, (std::vector<ObjRef> {{41, 0}}));
    EXPECT_EQ(sect.page, 0u);
    StructElem const& p = tree.elements[1];
    EXPECT_EQ(p.parent, 0u);
    // page reflects the element's own /Pg, which object 31 lacks. effective_page falls back to the
    // parent, here the Sect on page 0.
    EXPECT_EQ(p.page, std::nullopt);
    EXPECT_EQ(p.effective_page, 0u);
    // MCID 1 takes the effective page, 0. The /Pg of the marked-content reference overrides it for
    // MCID 2, which lands on page 1 and keeps its stream and stream owner.
    EXPECT_EQ(p.kids,
        (std::vector<StructKid> {
            StructKidMarkedContent {1, 0, {}, {}}, StructKidMarkedContent {2, 1, ObjRef {50, 0}, ObjRef {51, 0}}}));
    // Byte 0x90 is a right single quotation mark in PDFDocEncoding, so this also shows that /Alt
    // goes through text decoding.
    EXPECT_EQ(p.alt, "\u2019x\u2019");
    EXPECT_EQ(p.actual_text, "a");
    EXPECT_EQ(p.expansion, "e");
    EXPECT_EQ(p.phonetic_alphabet, "ipa");
    EXPECT_EQ(p.phoneme, "f");
    StructElem const& link = tree.elements[2];
    // The object reference has no /Pg, so it takes page 0, which the Link inherits from the Sect.
    EXPECT_EQ(link.kids, (std::vector<StructKid> {StructKidObject {{60, 0}, 0}}));
    // The element's own /A comes first, followed by the two attribute objects of class /Cls in the
    // order of the class map.
    ASSERT_EQ(link.attributes.size(), 3u);
    StructAttribute const& table = link.attributes[0];
    EXPECT_EQ(table.owner, "Table");
    EXPECT_EQ(table.row_span, 2);
    EXPECT_EQ(table.col_span, std::nullopt);
    EXPECT_EQ(table.scope, CellScope::Column);
    // /O becomes the owner and is not repeated among the entries. Values are kept in PDF syntax,
    // hence the slash in /Column, next to the typed fields checked above.
    EXPECT_EQ(
        table.entries, (std::vector<std::pair<std::string, std::string>> {{"RowSpan", "2"}, {"Scope", "/Column"}}));
    EXPECT_EQ(link.attributes[1].class_name, "Cls");
    EXPECT_EQ(link.attributes[2].owner, "List");
    EXPECT_EQ(tree.elements[4].parent, 3u);
    // Object 34 has no /Pg and inherits page 1 from object 33, not page 0 from the Sect further
    // up.
    EXPECT_EQ(tree.elements[4].effective_page, 1u);
    EXPECT_EQ(tree.element_index.at({34, 0}), 4u);
    // The first owner of each (page, MCID); the direct Span's MCID goes to the Sect.
    EXPECT_EQ(tree.mcid_owners,
        (FlatMap<std::pair<std::uint32_t, std::int32_t>, std::size_t> {
            {{0, 1}, 1}, {{0, 7}, 0}, {{1, 0}, 4}, {{1, 2}, 1}}));
    // The P has both /Alt and /ActualText, which the semantic checks report.
    EXPECT_EQ(parse_codes_of(tree), (std::vector<std::string> {"struct-elem-direct", "alt-and-actualtext"}));
}

TEST(TagAttributesTest, AttributeObjects)
{
    struct Case {
        std::string name;
        std::string value;
        std::vector<StructAttribute> expected;
    };
    auto table = [] {
        StructAttribute attribute;
        attribute.owner = "Table";
        return attribute;
    };
    // Under the owner Layout, /RowSpan stays a plain entry and row_span remains unset, whereas the
    // Table object in the previous test fills it.
    StructAttribute layout;
    layout.owner = "Layout";
    layout.entries = {{"RowSpan", "2"}};
    StructAttribute revised = table();
    revised.entries = {{"ColSpan", "3"}};
    revised.col_span = 3;
    revised.revision = 4;
    StructAttribute headers = table();
    // The 5 is dropped from the parsed headers but stays in the entry text. /row is not accepted
    // as a scope, because case matters, so the typed scope remains unset.
    headers.entries = {{"Headers", "[(a) 5 (b)]"}, {"Scope", "/row"}};
    headers.headers = std::vector<std::string> {"a", "b"};
    StructAttribute empty_headers = table();
    empty_headers.entries = {{"Headers", "5"}};
    // An unusable /Headers gives an empty list, while the null one below gives no list. Code that
    // reads the field can thus tell a bad value from an absent one.
    empty_headers.headers = std::vector<std::string> {};
    StructAttribute null_headers = table();
    null_headers.entries = {{"Headers", "null"}};
    StructAttribute box;
    box.entries = {{"BBox", "[100 0 0 50]"}};
    // The corners are sorted per axis: x runs from 0 to 100 although the file gives 100 first, and
    // y from 0 to 50. With three numbers no box is set and the entry text alone remains.
    box.bbox = AttributeBox {0, 0, 100, 50};
    StructAttribute short_box;
    short_box.entries = {{"BBox", "[1 2 3]"}};
    std::vector<Case> const cases {
        {"layout keeps RowSpan as an entry", "<< /O /Layout /RowSpan 2 >>", {layout}},
        {"revision after the object", "[<< /O /Table /ColSpan 3 >> 4]", {revised}},
        {"revision before any object", "[4 << /O /Table >>]", {table()}},
        {"headers and a lower-case scope", "<< /O /Table /Headers [(a) 5 (b)] /Scope /row >>", {headers}},
        {"headers not a list of strings", "<< /O /Table /Headers 5 >>", {empty_headers}},
        {"null headers", "<< /O /Table /Headers null >>", {null_headers}},
        {"box normalised", "<< /BBox [100 0 0 50] >>", {box}},
        {"three numbers", "<< /BBox [1 2 3] >>", {short_box}},
        {"not dictionaries", "[(x) /Y]", {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const document = load(
            tagged_file({{10, "<< /K 30 0 R >>"}, {30, fmt::format("<< /S /P /P 10 0 R /A {} >>", test.value)}}));
        ASSERT_EQ(document.tags.elements.size(), 1u);
        // Compares whole attributes, so a field that is set without being expected also fails the
        // case. The number before the first object in "revision before any object" has nothing to
        // apply to and leaves the default revision.
        EXPECT_EQ(document.tags.elements[0].attributes, test.expected);
    }

    // Values longer than 200 characters are cut to 199 and an ellipsis.
    auto const long_value = load(tagged_file({{10, "<< /K 30 0 R >>"},
        {30, fmt::format("<< /S /P /P 10 0 R /A << /O /Layout /Note ({}) >> >>", std::string(300, 'x'))}}));
    std::string const& shown = long_value.tags.elements.at(0).attributes.at(0).entries.at(0).second;
    // The full text is the opening parenthesis, 300 letters and the closing one, 302 characters in
    // all. The first 199 are the parenthesis and 198 letters, and the ellipsis makes 200.
    EXPECT_EQ(shown, "(" + std::string(198, 'x') + "\u2026");
}

TEST(TagTreesTest, IdTreeParentTreeAndPageKeys)
{
    auto const document = load(tagged_file({
        {10, "<< /K [] /IDTree 11 0 R /ParentTree 20 0 R /ParentTreeNextKey 3 >>"},
        // The root has both /Names and /Kids; a kid points back at the root.
        {11, "<< /Names [(x) 30 0 R (y) 5 (z)] /Kids [11 0 R 12 0 R] >>"},
        {12, "<< /Names [(x) 31 0 R (w) 32 0 R] >>"},
        {20, "<< /Kids [21 0 R 20 0 R] >>"},
        {21, "<< /Nums [0 [5 0 R null 7 0 R] 1 9 0 R 2 22 0 R 4294967296 9 0 R 1 22 0 R 3 23 0 R] >>"},
        {22, "[8 0 R]"},
        {23, "<< /Length 0 >> stream\nendstream"},
        {9, "<< /S /P >>"},
    }));
    TagTree const& tree = document.tags;
    // The first x wins, so object 31 is ignored. y has no reference as its value and z has no
    // value, so both are skipped. The kid that leads back to the root of the tree is not read
    // again, and w still comes in through object 12.
    EXPECT_EQ(tree.id_tree, (std::map<std::string, ObjRef> {{"x", {30, 0}}, {"w", {32, 0}}}));
    EXPECT_TRUE(tree.has_parent_tree);
    EXPECT_EQ(tree.parent_tree_next_key, 3);
    // In key 0 the null keeps its place as an empty slot, because the position in the array is the
    // MCID; closing the gap would assign object 7 to MCID 1. Key 2 reaches its array through a
    // reference. The second entry for key 1 is ignored, 4294967296 does not fit the key type, and
    // key 3 is dropped because its value is a stream.
    std::map<std::int32_t, ParentTreeEntry> const expected {
        {0, ParentTreeMcids {{ObjRef {5, 0}, std::nullopt, ObjRef {7, 0}}}},
        {1, ParentTreeObject {{9, 0}}},
        {2, ParentTreeMcids {{ObjRef {8, 0}}}},
    };
    EXPECT_EQ(tree.parent_tree, expected);
    // Maps a page index to that page's /StructParents key, as set in tagged_file.
    EXPECT_EQ(tree.page_struct_parents, (std::map<std::uint32_t, std::int32_t> {{0, 0}, {1, 1}}));

    auto const no_tree = load(tagged_file({{10, "<< /ParentTree 5 >>"}}));
    // The flag records that the entry is there, even when its value cannot be read as a tree.
    EXPECT_TRUE(no_tree.tags.has_parent_tree);
    EXPECT_TRUE(no_tree.tags.parent_tree.empty());
}

TEST(TagRolesTest, StandardNamesAndCycles)
{
    // Headings are H alone or H with a number that has no leading zero, so H10 passes while H0 and
    // H01 do not. Names are case-sensitive, and math is not in this set.
    for (std::string_view name : {"Strong", "Em", "Sub", "Title", "Aside", "FENote", "DocumentFragment", "Artifact",
             "H", "H1", "H10", "P", "Form"}) {
        EXPECT_TRUE(roles::is_standard_type(name)) << name;
    }
    for (std::string_view name : {"H0", "H01", "H1a", "p", "table", "", "math"}) {
        EXPECT_FALSE(roles::is_standard_type(name)) << name;
    }
    EXPECT_TRUE(roles::is_mathml_name("mi"));
    EXPECT_FALSE(roles::is_mathml_name("P"));
    // Brings a cycle into one form that starts at its smallest name, so the same loop entered at B
    // or at C compares equal and can be reported once. In the last case A sorts before AB, being
    // its prefix.
    EXPECT_EQ(roles::canonical_cycle({"B", "C", "A"}), (std::vector<std::string> {"A", "B", "C"}));
    EXPECT_EQ(roles::canonical_cycle({"C", "A", "B"}), (std::vector<std::string> {"A", "B", "C"}));
    EXPECT_EQ(roles::canonical_cycle({"AB", "A"}), (std::vector<std::string> {"A", "AB"}));
}

TEST(TagRolesTest, Resolution)
{
    struct Case {
        std::string name;
        std::string role_map;
        // One element is made per name, so a repeated name tests how findings are grouped.
        std::vector<std::string> roles;
        std::vector<std::string> messages;
    };
    // A loop of one name takes a single hop, so no hop message follows its cycle message, unlike
    // the loop of two. /Z leads into a cycle without being part of it and does not appear in the
    // text. The three Foo elements share one finding with a count of 3. /P is already standard, so
    // its mapping to /H1 is not followed.
    std::vector<Case> const cases {
        {"cycle of two", "/A /B /B /A", {"A", "B"},
            {"the role map contains a cycle: A \u2192 B \u2192 A",
                "role A needs 2 role map hops (A \u2192 B \u2192 A); pdf.js and PDFium follow only one, so those "
                "viewers see a generic element (1 element(s))",
                "role B needs 2 role map hops (B \u2192 A \u2192 B); pdf.js and PDFium follow only one, so those "
                "viewers see a generic element (1 element(s))"}},
        {"cycle of one", "/X /X", {"X"}, {"the role map contains a cycle: X \u2192 X"}},
        {"one cycle from two entries", "/C /A /B /C /A /B /Z /C", {},
            {"the role map contains a cycle: A \u2192 B \u2192 C \u2192 A"}},
        {"two hops", "/A /B /B /P", {"A", "A"},
            {"role A needs 2 role map hops (A \u2192 B \u2192 P); pdf.js and PDFium follow only one, so those viewers "
             "see a generic element (2 element(s))"}},
        {"unmapped", "/Foo /Bar", {"Foo", "Foo", "Foo", "Q"},
            {"structure type /Foo maps only as far as Foo \u2192 Bar, which is not a standard type and the role map "
             "does not reach one (3 elements)",
                "structure type /Q is not a standard type and the role map does not reach one (1 element)"}},
        {"standard needs no map", "/P /H1", {"P"}, {}},
        {"missing type", "", {""},
            {"structure type / is not a standard type and the role map does not reach one (1 element)"}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<Obj> objects;
        std::string kids;
        for (std::size_t i = 0; i < test.roles.size(); ++i) {
            auto const number = static_cast<std::uint32_t>(30 + i);
            // An empty name leaves /S out. That adds a struct-elem-no-type finding, which the loop
            // below filters out so that role messages alone are compared.
            std::string const s = test.roles[i].empty() ? "" : "/S /" + test.roles[i];
            objects.push_back({number, fmt::format("<< {} /P 10 0 R >>", s)});
            kids += fmt::format("{} 0 R ", number);
        }
        // The root is added last because its /K list is known only after the loop; objects need
        // not be in number order.
        objects.push_back({10, fmt::format("<< /RoleMap << {} >> /K [{}] >>", test.role_map, kids)});
        auto const document = load(tagged_file(objects));
        std::vector<std::string> messages;
        for (auto const& finding : document.tags.findings) {
            if (finding.code() != "struct-elem-no-type") {
                messages.push_back(finding.message);
            }
        }
        EXPECT_EQ(messages, test.messages);
    }
}

// A chain of role-map hops that ends at P: 32 hops are followed to the end;
// at 33 resolution stops, and says so instead of claiming that the role map
// reaches no standard type.
TEST(TagRolesTest, ChainsUpToTheHopLimit)
{
    for (std::size_t const hops : {32U, 33U}) {
        SCOPED_TRACE(hops);
        std::string role_map;
        for (std::size_t i = 0; i < hops; ++i) {
            // For 32 hops the entries run from R0 to R31 and the last one maps R31 to P. For 33
            // the last is R32 to P, one hop beyond the limit.
            role_map += i + 1 < hops ? fmt::format("/R{} /R{} ", i, i + 1) : fmt::format("/R{} /P ", i);
        }
        auto const document = load(tagged_file({
            {10, fmt::format("<< /RoleMap << {} >> /K [30 0 R 31 0 R] >>", role_map)},
            {30, "<< /S /R0 /P 10 0 R >>"},
            {31, "<< /S /R0 /P 10 0 R >>"},
        }));
        TagTree const& tree = document.tags;
        ASSERT_EQ(tree.elements.size(), 2u);
        // Both runs give 33 names: R0 to R31 and P in the first, R0 to R32 in the second. The
        // length does not tell them apart, so the standard type and the finding below do.
        EXPECT_EQ(tree.elements[0].role_chain.size(), 33u);
        EXPECT_EQ(find_code(tree, "non-standard-type"), nullptr);
        TagFinding const* too_long = find_code(tree, "rolemap-too-long");
        if (hops == 32) {
            EXPECT_EQ(tree.elements[0].standard_type, "P");
            EXPECT_EQ(too_long, nullptr);
            continue;
        }
        EXPECT_EQ(tree.elements[0].standard_type, std::nullopt);
        ASSERT_NE(too_long, nullptr);
        EXPECT_EQ(too_long->severity, Severity::Warning);
        // The finding names the first element with this role, while both elements hold its index.
        EXPECT_EQ(too_long->object, (ObjRef {30, 0}));
        EXPECT_TRUE(too_long->message.starts_with(
            "structure type /R0 was followed through 32 role map hops (R0 \u2192 R1 \u2192 R2 \u2192 "))
            << too_long->message;
        EXPECT_TRUE(too_long->message.ends_with(" \u2192 R31 \u2192 R32) without reaching a standard type; resolution "
                                                "stops there, so whether the role map reaches one is not known (2 "
                                                "elements)"))
            << too_long->message;
        std::size_t const index = static_cast<std::size_t>(too_long - tree.findings.data());
        ASSERT_FALSE(tree.elements[0].finding_indices.empty());
        // Element 0 may carry further findings after this one; element 1 has to carry exactly this
        // one.
        EXPECT_EQ(tree.elements[0].finding_indices.front(), index);
        EXPECT_EQ(tree.elements[1].finding_indices, (std::vector<std::size_t> {index}));
    }
}

TEST(TagRolesTest, CycleAttachmentsAndChains)
{
    auto const document = load(tagged_file({
        {10, "<< /RoleMap << /A /B /B /A /Foo /Bar /M /N /N /P >> /K [30 0 R 31 0 R 32 0 R 33 0 R] >>"},
        {30, "<< /S /A /P 10 0 R >>"},
        {31, "<< /S /B /P 10 0 R >>"},
        {32, "<< /S /Foo /P 10 0 R >>"},
        {33, "<< /S /M /P 10 0 R >>"},
    }));
    TagTree const& tree = document.tags;
    ASSERT_EQ(tree.elements.size(), 4u);
    TagFinding const* cycle = find_code(tree, "rolemap-cycle");
    ASSERT_NE(cycle, nullptr);
    // The cycle is a fault of the role map, so it is reported on the root, object 10, and listed
    // there. The elements whose roles run into it hold the same index.
    EXPECT_EQ(cycle->object, (ObjRef {10, 0}));
    std::size_t const cycle_index = static_cast<std::size_t>(cycle - tree.findings.data());
    EXPECT_EQ(tree.root->findings, (std::vector<std::size_t> {cycle_index}));
    // The chain repeats A at its end to show where it closed, while role_cycle lists A and B once.
    // Object 31 enters at B and still stores A, B, so both elements agree on the cycle.
    EXPECT_EQ(tree.elements[0].role_chain, (std::vector<std::string> {"A", "B", "A"}));
    EXPECT_EQ(tree.elements[0].role_cycle, (std::vector<std::string> {"A", "B"}));
    EXPECT_EQ(tree.elements[1].role_cycle, (std::vector<std::string> {"A", "B"}));
    EXPECT_EQ(tree.elements[0].finding_indices.front(), cycle_index);
    EXPECT_EQ(tree.elements[1].finding_indices.front(), cycle_index);
    EXPECT_EQ(tree.elements[2].standard_type, std::nullopt);
    EXPECT_EQ(tree.elements[3].standard_type, "P");
    EXPECT_EQ(tree.elements[3].role_chain, (std::vector<std::string> {"M", "N", "P"}));
    // P was reached through the plain role map, which carries no namespace.
    EXPECT_EQ(tree.elements[3].standard_namespace, std::nullopt);
}

TEST(TagRolesTest, Namespaces)
{
    auto const document = load(tagged_file(
        {
            {10,
                "<< /RoleMap << /Box /Div /mi /Span >> /Namespaces [20 0 R 21 0 R 22 0 R] "
                "/K [30 0 R 31 0 R 32 0 R 33 0 R 34 0 R 35 0 R 36 0 R] >>"},
            {20, "<< /NS (http://iso.org/pdf2/ssn) >>"},
            {21, "<< /NS (http://www.w3.org/1998/Math/MathML) >>"},
            {22, "<< /NS (urn:custom) /RoleMapNS << /Box [/Aside 20 0 R] /Loop [/Loop 22 0 R] /Flat /P >> >>"},
            {30, "<< /S /Title /NS 20 0 R /P 10 0 R >>"},
            {31, "<< /S /mi /NS 21 0 R /P 10 0 R >>"},
            {32, "<< /S /math /NS 20 0 R /P 10 0 R >>"},
            {33, "<< /S /Box /NS 22 0 R /P 10 0 R >>"},
            {34, "<< /S /Loop /NS 22 0 R /P 10 0 R >>"},
            {35, "<< /S /Other /NS 22 0 R /P 10 0 R >>"},
            {36, "<< /S /Flat /NS 22 0 R /P 10 0 R >>"},
        },
        "/MarkInfo << /Marked true >> /StructTreeRoot 10 0 R", "2.0"));
    TagTree const& tree = document.tags;
    ASSERT_EQ(tree.elements.size(), 7u);
    // Follows from the version 2.0 passed to tagged_file, whose default is 1.7.
    EXPECT_TRUE(tree.pdf2_rules);
    EXPECT_EQ(tree.elements[0].standard_type, "Title");
    EXPECT_EQ(tree.elements[0].standard_namespace, "http://iso.org/pdf2/ssn");
    // The plain /RoleMap maps mi to Span, but mi is standard in its own MathML namespace, so that
    // mapping is not used.
    EXPECT_EQ(tree.elements[1].standard_type, "mi");
    EXPECT_EQ(tree.elements[1].standard_namespace, "http://www.w3.org/1998/Math/MathML");
    // math is MathML only; the PDF 2.0 namespace has no role map for it.
    EXPECT_EQ(tree.elements[2].standard_type, std::nullopt);
    // Box is mapped twice: the namespace's own map leads to Aside, the plain /RoleMap to Div. For
    // an element with a namespace the former is followed.
    EXPECT_EQ(tree.elements[3].standard_type, "Aside");
    EXPECT_EQ(tree.elements[3].role_chain, (std::vector<std::string> {"Box", "Aside"}));
    EXPECT_EQ(tree.elements[4].role_cycle, (std::vector<std::string> {"Loop"}));
    EXPECT_EQ(tree.elements[5].standard_type, std::nullopt);
    // A target without a namespace is tested as a plain name.
    EXPECT_EQ(tree.elements[6].standard_type, "P");
    EXPECT_EQ(tree.elements[6].standard_namespace, std::nullopt);
    std::vector<std::string> messages;
    for (auto const& finding : tree.findings) {
        messages.push_back(finding.message);
    }
    // The cycle comes first, then the unmapped types in element order. The two messages name the
    // namespace in which the type was looked up.
    EXPECT_EQ(messages,
        (std::vector<std::string> {"the role map contains a cycle: Loop \u2192 Loop",
            "structure type /math is not a standard type in namespace http://iso.org/pdf2/ssn and the role map does "
            "not reach one (1 element)",
            "structure type /Other is not a standard type in namespace urn:custom and the role map does not reach one "
            "(1 element)"}));
}

TEST(TagFindingsTest, EveryTemplateFillsEveryPlaceholder)
{
    auto const catalogue = checks::finding_catalogue();
    // A guard on the catalogue: adding or removing a finding code means updating this number.
    ASSERT_EQ(catalogue.size(), 39u);
    for (auto const& spec : catalogue) {
        ASSERT_FALSE(spec.templates.empty()) << spec.code;
        for (std::string_view const wording : spec.templates) {
            // Placeholders: "{}" in order, or "{n}" by position.
            std::size_t automatic = 0;
            std::size_t highest = 0;
            bool numbered = false;
            // Takes each opening brace for the start of a placeholder. A literal brace escaped by
            // doubling would be misread, so templates have to do without one.
            for (std::size_t at = wording.find('{'); at != std::string_view::npos; at = wording.find('{', at + 1)) {
                std::size_t const close = wording.find('}', at);
                ASSERT_NE(close, std::string_view::npos) << wording;
                if (close == at + 1) {
                    ++automatic;
                } else {
                    numbered = true;
                    // Positions count from 0, so the number of arguments is the highest position
                    // plus one. A template with {0} and {2} gets three values, and the test fails
                    // because the one for {1} does not show up in the text.
                    highest = std::max(highest,
                        static_cast<std::size_t>(std::stoul(std::string(wording.substr(at + 1, close - at - 1)))) + 1);
                }
            }
            std::size_t const count = numbered ? highest : automatic;
            fmt::dynamic_format_arg_store<fmt::format_context> args;
            std::vector<std::string> values;
            for (std::size_t i = 0; i < count; ++i) {
                // The brackets make the values distinct: a bare 1 would also be found inside 10.
                // They are not braces, so the check for leftover braces is not disturbed.
                values.push_back(fmt::format("\u27E8{}\u27E9", i));
                // The store keeps its own copy of a string, so growing the vector does not
                // invalidate earlier arguments.
                args.push_back(values.back());
            }
            std::string const rendered = fmt::vformat(wording, args);
            for (auto const& value : values) {
                EXPECT_NE(rendered.find(value), std::string::npos) << spec.code << ": " << rendered;
            }
            std::string const without_values = [&] {
                std::string text = rendered;
                for (auto const& value : values) {
                    // Searches from the start after each removal, since erasing shifts the text; a
                    // value used twice is removed twice.
                    for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value)) {
                        text.erase(at, value.size());
                    }
                }
                return text;
            }();
            EXPECT_EQ(without_values.find('{'), std::string::npos) << spec.code << ": " << rendered;
            EXPECT_EQ(without_values.find('}'), std::string::npos) << spec.code << ": " << rendered;
        }
    }
}

TEST(TagFindingsTest, AttachmentsAndDiagnostics)
{
    TagTree tree;
    tree.elements.resize(1);
    std::size_t const first = checks::push_finding(
        tree, TagFindingKind::PgMissing, Severity::Warning, "m", std::nullopt, checks::FindingTarget::on_root());
    // The tree has no root yet, so the finding is recorded without being attached, and no root is
    // created for it.
    EXPECT_TRUE(tree.findings.size() == 1 && !tree.root);
    checks::attach(tree, first, checks::FindingTarget::on_element(0));
    // Attaching the same finding again has to leave a single index.
    checks::attach(tree, first, checks::FindingTarget::on_element(0));
    EXPECT_EQ(tree.elements[0].finding_indices, (std::vector<std::size_t> {first}));

    // A finding about an object of the table carries its span; one about a
    // missing object carries neither.
    auto const document = load(tagged_file(
        {{10, "<< /K [30 0 R 31 0 R] >>"}, {30, "<< /S /P /P 10 0 R /K 31 0 R >>"}, {31, "<< /S /P /P 30 0 R >>"}}));
    // Object 31 names 30 as its /P, and no parent mismatch is expected. Its first position is
    // therefore under 30, which means that the kids of 30 are visited before the root's second
    // kid. codes_of is used unfiltered here, so no other finding may occur.
    ASSERT_EQ(codes_of(document.tags), (std::vector<std::string> {"struct-elem-multiple-parents"}));
    auto const diagnostic = std::ranges::find(document.diagnostics, "struct-elem-multiple-parents", &Diagnostic::code);
    ASSERT_NE(diagnostic, document.diagnostics.end());
    EXPECT_EQ(diagnostic->object, (ObjRef {31, 0}));
    EXPECT_EQ(diagnostic->span, document.objects.objects.at({31, 0}).span);
    EXPECT_EQ(diagnostic->severity, Severity::Error);
}

TEST(TagLoadTest, ProgressCountsElements)
{
    std::vector<std::tuple<LoadStage, std::uint64_t, std::uint64_t>> calls;
    LoadProgress progress;
    // The callback appends to calls by reference, so calls has to outlive the load.
    progress.report
        = [&](LoadStage stage, std::uint64_t done, std::uint64_t total) { calls.emplace_back(stage, done, total); };
    auto const document = load_document("tags.pdf",
        tagged_file({{10, "<< /K [30 0 R 31 0 R] >>"}, {30, "<< /S /P /P 10 0 R >>"}, {31, "<< /S /P /P 10 0 R >>"}}),
        progress);
    ASSERT_TRUE(document.has_value());
    ASSERT_GE(calls.size(), 2u);
    // The final report comes from the structure tree stage with done equal to total: two elements,
    // objects 30 and 31. The pages and the root are not counted.
    EXPECT_EQ(calls.back(), std::make_tuple(LoadStage::StructureTree, std::uint64_t {2}, std::uint64_t {2}));
}

} // namespace
} // namespace quorven::core
