/*
 * Builds PDF files in memory whose structure trees are either malformed in one chosen way or large
 * and regular. Both builders write PDF objects as text under fixed numbers and refer to them by
 * number, often before the object is added, so the number ranges must agree between the strings.
 * The structure tree root is object 5 in both; its text is completed last, once the parts it names
 * are known, and the catalog, object 1, becomes the file's root.
 */
#include <quorven/testing/tag_trees.h>

#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace quorven::testkit {
namespace {

// hostile_trees() hands out a view of this array, so a new kind must be added here as well as to
// the two switches below.
constexpr std::array all_kinds {HostileTree::KidsCycle, HostileTree::OwnParent, HostileTree::DeepNesting,
    HostileTree::ParentTreeKidsLoop, HostileTree::HugeNumberTree, HostileTree::RepeatedIdKey,
    HostileTree::NamespaceChain, HostileTree::RoleMapCycle, HostileTree::WideKids};

// Element objects start here.
constexpr std::uint32_t first_element = 100;

std::uint32_t number(std::size_t i)
{
    return first_element + static_cast<std::uint32_t>(i);
}

} // namespace

std::span<HostileTree const> hostile_trees()
{
    return all_kinds;
}

std::string_view hostile_tree_name(HostileTree kind)
{
    switch (kind) {
    case HostileTree::KidsCycle:
        return "kids-cycle";
    case HostileTree::OwnParent:
        return "own-parent";
    case HostileTree::DeepNesting:
        return "deep-nesting";
    case HostileTree::ParentTreeKidsLoop:
        return "parent-tree-kids-loop";
    case HostileTree::HugeNumberTree:
        return "huge-number-tree";
    case HostileTree::RepeatedIdKey:
        return "repeated-id-key";
    case HostileTree::NamespaceChain:
        return "namespace-chain";
    case HostileTree::RoleMapCycle:
        return "role-map-cycle";
    case HostileTree::WideKids:
        return "wide-kids";
    }
    // Reached only by a value outside the listed kinds.
    return "";
}

// The size sets how many objects or entries the chosen case repeats; OwnParent ignores it. Each
// case appends its keys to the root's text and adds the objects those keys name.
raw::Bytes hostile_tag_tree(HostileTree kind, std::size_t size)
{
    // At least one round keeps the `% size` below from dividing by zero and makes sure that object
    // 100, named by the root in several cases, exists.
    size = std::max<std::size_t>(size, 1);
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /StructParents 0 >>");
    std::string root = "/Type /StructTreeRoot";
    switch (kind) {
    case HostileTree::KidsCycle:
    case HostileTree::DeepNesting:
        root += fmt::format(" /K {} 0 R", number(0));
        for (std::size_t i = 0; i < size; ++i) {
            // The last element wraps to the first: with size 3 the kids run 100, 101, 102 and back
            // to 100. The /P entries stay consistent, each naming the element before, or the root
            // for the first.
            std::size_t const next = i + 1 < size ? i + 1 : 0;
            // DeepNesting ends the same chain with marked-content id 0 in place of the link back,
            // so it is deep but finite.
            std::string const kids = kind == HostileTree::DeepNesting && i + 1 == size
                ? std::string("0")
                : fmt::format("{} 0 R", number(next));
            builder.add_object(
                number(i), fmt::format("<< /S /Div /P {} 0 R /Pg 3 0 R /K {} >>", i == 0 ? 5 : number(i - 1), kids));
        }
        break;
    case HostileTree::OwnParent:
        root += fmt::format(" /K {} 0 R", number(0));
        // Object 100 is its own parent and its own first kid; the 0 after it is a marked-content
        // id.
        builder.add_object(number(0), fmt::format("<< /S /P /P {0} 0 R /Pg 3 0 R /K [{0} 0 R 0] >>", number(0)));
        break;
    case HostileTree::ParentTreeKidsLoop:
        root += fmt::format(" /ParentTree {} 0 R", number(0));
        for (std::size_t i = 0; i < size; ++i) {
            std::size_t const next = i + 1 < size ? i + 1 : 0;
            // Every node carries both /Kids and /Nums, and its kids are the next node and the
            // first one. With size 3, object 101 has kids 102 and 100 and maps key 1 to itself, so
            // a walk without a visited set both loops and branches.
            builder.add_object(number(i),
                fmt::format("<< /Kids [{} 0 R {} 0 R] /Nums [{} [{} 0 R]] >>", number(next), number(0), i, number(i)));
        }
        break;
    case HostileTree::HugeNumberTree: {
        std::string nums;
        nums.reserve(size * 16);
        for (std::size_t i = 0; i < size; ++i) {
            // All keys from 0 to size - 1 share the single element 6, so the length of the list
            // grows without adding objects.
            nums += fmt::format("{} [6 0 R] ", i);
        }
        root += fmt::format(" /ParentTree << /Nums [{}] >>", nums);
        builder.add_object(6, "<< /S /P >>");
        break;
    }
    case HostileTree::RepeatedIdKey: {
        std::string names;
        for (std::size_t i = 0; i < size; ++i) {
            // The same key appears size times with alternating values: for size 3 these are
            // objects 100, 101, 100.
            names += fmt::format("(x) {} 0 R ", number(i % 2));
        }
        // Node 6 is listed twice here and once more under node 7, which also lists itself, so the
        // entries repeat across nodes as well as within one.
        root += fmt::format(" /K [{0} 0 R {1} 0 R] /IDTree << /Kids [6 0 R 6 0 R 7 0 R] >>", number(0), number(1));
        builder.add_object(6, fmt::format("<< /Names [{}] >>", names));
        builder.add_object(7, fmt::format("<< /Names [{}] /Kids [6 0 R 7 0 R] >>", names));
        builder.add_object(number(0), "<< /S /P /P 5 0 R /ID (x) >>");
        builder.add_object(number(1), "<< /S /P /P 5 0 R /ID (x) >>");
        break;
    }
    case HostileTree::NamespaceChain:
        // Namespace objects follow the elements' numbers.
        root += fmt::format(" /K {} 0 R /Namespaces [{} 0 R]", number(0), number(1));
        builder.add_object(number(0), fmt::format("<< /S /A /NS {} 0 R /P 5 0 R >>", number(1)));
        for (std::size_t i = 0; i < size; ++i) {
            // Each namespace maps the role A to A in the next namespace, and the last returns to
            // the first: with size 3 the objects run 101, 102, 103, 101. With size 1 the namespace
            // maps to itself.
            builder.add_object(number(1 + i),
                fmt::format("<< /NS (urn:n{}) /RoleMapNS << /A [/A {} 0 R] >> >>", i, number(1 + (i + 1) % size)));
        }
        break;
    case HostileTree::RoleMapCycle: {
        std::string map;
        for (std::size_t i = 0; i < size; ++i) {
            // With size 4 the roles map R0, R1, R2, R3 and back to R0, so none ends at a standard
            // type.
            map += fmt::format("/R{} /R{} ", i, (i + 1) % size);
        }
        root += fmt::format(" /RoleMap << {} >> /K [{} 0 R {} 0 R]", map, number(0), number(1));
        builder.add_object(number(0), "<< /S /R0 /P 5 0 R >>");
        // The second element enters the cycle halfway, at R2 for size 4.
        builder.add_object(number(1), fmt::format("<< /S /R{} /P 5 0 R >>", size / 2));
        break;
    }
    case HostileTree::WideKids: {
        std::string kids;
        kids.reserve(size * 8);
        for (std::size_t i = 0; i < size; ++i) {
            // Neither entry is a usable kid: even positions refer to object 99999, which is never
            // added, and odd ones hold a string.
            kids += i % 2 ? "(s) " : "99999 0 R ";
        }
        root += fmt::format(" /K [{}]", kids);
        break;
    }
    }
    builder.add_object(5, fmt::format("<< {} >>", root));
    builder.set_root({1, 0});
    return builder.build();
}

// Makes a Document of sections with 100 paragraphs each, spread over the pages in turn. Element
// references, page slots and page content are gathered in one pass, so the parent tree and the
// content streams agree on the marked-content ids.
raw::Bytes generated_tag_tree(std::size_t elements, std::size_t pages, TreeContent content)
{
    pages = std::max<std::size_t>(1, pages);
    constexpr std::size_t per_section = 100;
    // Objects: catalog 1, page tree 2, pages 10.., root 5, parent tree 6,
    // ID tree 7, Document 8, sections and paragraphs from 1000 on.
    constexpr std::uint32_t first_page = 10;
    constexpr std::uint32_t first_node = 1000;
    // A section counts as 101 elements, itself and its paragraphs, and the division rounds down:
    // 1000 elements give 9 sections, or 909 elements. Fewer than 101 still give one full section.
    std::size_t const sections = std::max<std::size_t>(1, elements / (per_section + 1));
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R >>");
    std::string kids;
    for (std::size_t p = 0; p < pages; ++p) {
        kids += fmt::format("{} 0 R ", first_page + p);
        // Content streams are numbered straight after the pages: with 3 pages, the pages are 10 to
        // 12 and their streams 13 to 15.
        std::string const contents = content == TreeContent::Painted
            ? fmt::format(" /Contents {} 0 R", first_page + pages + p)
            : std::string();
        builder.add_object(static_cast<std::uint32_t>(first_page + p),
            fmt::format("<< /Type /Page /Parent 2 0 R /StructParents {}{} >>", p, contents));
    }
    builder.add_object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] >>", kids, pages));
    // Paragraph k of the whole tree owns MCID k / pages on page k % pages.
    std::vector<std::string> page_slots(pages);
    std::vector<std::string> page_content(pages);
    std::string section_refs;
    std::string ids;
    std::uint32_t next = first_node;
    std::size_t paragraph = 0;
    for (std::size_t s = 0; s < sections; ++s) {
        std::uint32_t const section = next++;
        section_refs += fmt::format("{} 0 R ", section);
        std::string section_kids;
        for (std::size_t i = 0; i < per_section; ++i, ++paragraph) {
            std::uint32_t const number = next++;
            std::size_t const page = paragraph % pages;
            section_kids += fmt::format("{} 0 R ", number);
            // Paragraphs reach a page in the order of their marked-content ids, so the position in
            // this list equals the id, as the parent tree requires. With 3 pages, page 1 gets
            // paragraphs 1, 4 and 7, and paragraph 7 has id 2.
            page_slots[page] += fmt::format("{} 0 R ", number);
            // The baseline starts at 700 and drops by 11 per id, down to 51 for id 59; id 60
            // starts at 700 again, so the rectangles stay on the page.
            page_content[page] += fmt::format("/P << /MCID {} >> BDC 72 {} 200 10 re f EMC\n", paragraph / pages,
                700 - static_cast<int>((paragraph / pages) % 60) * 11);
            // The first paragraph of a section gets the custom type Heading, which the root's role
            // map turns into H1.
            builder.add_object(number,
                fmt::format("<< /S /{} /P {} 0 R /Pg {} 0 R /K {} /Lang (en) >>", i == 0 ? "Heading" : "P", section,
                    first_page + page, paragraph / pages));
        }
        builder.add_object(section, fmt::format("<< /S /Sect /P 8 0 R /ID (s{}) /K [{}] >>", s, section_kids));
        ids += fmt::format("(s{}) {} 0 R ", s, section);
    }
    builder.add_object(8, fmt::format("<< /S /Document /P 5 0 R /K [{}] >>", section_refs));
    // Without painting, the pages have no content, and the elements' ids point at nothing drawn.
    if (content == TreeContent::Painted) {
        for (std::size_t p = 0; p < pages; ++p) {
            builder.add_stream(static_cast<std::uint32_t>(first_page + pages + p), "", page_content[p]);
        }
    }
    std::string nums;
    for (std::size_t p = 0; p < pages; ++p) {
        // The key is the page's /StructParents value, written in ascending order; the next free
        // key is therefore the page count.
        nums += fmt::format("{} [{}] ", p, page_slots[p]);
    }
    builder.add_object(6, fmt::format("<< /Nums [{}] >>", nums));
    builder.add_object(7, fmt::format("<< /Names [{}] >>", ids));
    builder.add_object(5,
        fmt::format("<< /Type /StructTreeRoot /K 8 0 R /ParentTree 6 0 R /ParentTreeNextKey {} "
                    "/IDTree 7 0 R /RoleMap << /Heading /H1 >> >>",
            pages));
    builder.set_root({1, 0});
    return builder.build();
}

} // namespace quorven::testkit
