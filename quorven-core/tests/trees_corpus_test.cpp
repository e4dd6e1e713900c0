// The navigation trees of every real-world file against qpdf and poppler:
// the objects tree lists the objects qpdf lists, the pages tree shows the
// boxes pdfinfo reads, the fonts pdffonts finds on a page are under that
// page's resources, the content tree has one node per operator of the
// page's content as qpdf decodes it, and the tags tree has one node per
// structure element with its findings as badges.

#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/core/resources.h>
#include <quorven/core/tree.h>

#include <quorven/raw/text.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>

#include "corpus_differences.h"
#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {
namespace {

using core::testing::joined;
using core::testing::load_entry;

using testkit::CorpusEntry;

// Files whose live objects differ from qpdf's, for the reasons the raw
// load's corpus test gives: qpdf rebuilds the whole table by scanning
// whenever a section is damaged, we keep what the sections say.
std::set<std::string_view> const objects_exceptions {
    "structure/qpdf__bad4.pdf",
    "structure/qpdf__bad5.pdf",
    "structure/pdfdiff__UnknownFilter-xrefstm.pdf",
    "structure/qpdf__append-xref-loop.pdf",
    "structure/qpdf__leading-junk.pdf",
};

TEST(TreesCorpusTest, ObjectsTreeListsTheObjectsQpdfLists)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    std::size_t compared = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || objects_exceptions.contains(entry.file)) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const listed = testkit::qpdf_show_xref(entry.path);
        auto const document = load_entry(entry);
        if (!listed || !document) {
            continue;
        }
        // qpdf also lists older generations that a newer revision replaced,
        // so object numbers are compared.
        std::set<std::uint32_t> theirs;
        for (auto const& line : *listed) {
            theirs.insert(line.number);
        }
        auto const tree = navigation_tree(*document, {TreeKind::Tree::Objects});
        ASSERT_EQ(tree.size(), 3u);
        std::set<std::uint32_t> ours;
        for (auto const& node : tree[2].children) {
            auto const* object = node.id.get_if<SelectionTarget::Object>();
            ASSERT_TRUE(object);
            ours.insert(object->ref.num);
        }
        EXPECT_EQ(tree[2].detail, fmt::format("{}", tree[2].children.size()));
        EXPECT_EQ(tree[1].children.size(), document->raw.revisions.size());
        // The tree lists the objects that could be read; an entry whose
        // object cannot be (a member of an object stream with an unknown
        // filter) is in the cross-reference sections but not in the tree.
        std::set<std::uint32_t> unreadable;
        for (auto const reference : raw::document::live_object_refs(document->raw)) {
            if (!document->objects.objects.contains(reference)) {
                unreadable.insert(reference.num);
            }
        }
        std::erase_if(theirs, [&](std::uint32_t number) { return unreadable.contains(number); });
        if (ours != theirs) {
            std::vector<std::uint32_t> only_ours;
            std::vector<std::uint32_t> only_theirs;
            std::ranges::set_difference(ours, theirs, std::back_inserter(only_ours));
            std::ranges::set_difference(theirs, ours, std::back_inserter(only_theirs));
            ADD_FAILURE() << fmt::format(
                "only in the tree: {}; only in qpdf: {}", fmt::join(only_ours, " "), fmt::join(only_theirs, " "));
        }
        ++compared;
    }
    EXPECT_GT(compared, 50u);
}

// Pages where our page list and pdfinfo's differ, for the reasons the load
// test gives (poppler rebuilds what it cannot follow).
std::set<std::string_view> const pages_exceptions {
    "structure/opf__T02-02_004_page-tree-non-existing-object-as-kid.pdf",
    "structure/pdfdiff__UnknownFilter-xrefstm.pdf",
    "structure/qpdf__append-xref-loop.pdf",
};

struct PopplerBoxes {
    std::map<std::string, Rect> boxes;
};

// pdfinfo -box for every page: MediaBox, CropBox, BleedBox, TrimBox and
// ArtBox as poppler shows them.
std::optional<std::vector<PopplerBoxes>> pdfinfo_boxes(std::filesystem::path const& path)
{
    auto const info = testkit::run_tool({"pdfinfo", path.string()});
    if (!info || info->exit_code != 0) {
        return std::nullopt;
    }
    auto const at = info->out.find("\nPages:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::vector<PopplerBoxes> pages(std::stoull(info->out.substr(at + 7)));
    if (pages.empty()) {
        return pages;
    }
    auto const boxes
        = testkit::run_tool({"pdfinfo", "-box", "-f", "1", "-l", std::to_string(pages.size()), path.string()});
    if (!boxes || boxes->exit_code != 0) {
        return std::nullopt;
    }
    std::istringstream lines(boxes->out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned number = 0;
        char name[16] = {};
        Rect rect;
        if (std::sscanf(line.c_str(), "Page %u %15[A-Za-z]: %lf %lf %lf %lf", &number, name, &rect.x0, &rect.y0,
                &rect.x1, &rect.y1)
                == 6
            && number >= 1 && number <= pages.size()) {
            pages[number - 1].boxes[name] = rect;
        }
    }
    return pages;
}

Rect clipped(Rect box, Rect media)
{
    return {std::clamp(box.x0, media.x0, media.x1), std::clamp(box.y0, media.y0, media.y1),
        std::clamp(box.x1, media.x0, media.x1), std::clamp(box.y1, media.y0, media.y1)};
}

// Poppler's CropBox: a side longer than the MediaBox's side takes the
// MediaBox's, then it is clipped like every other box.
Rect poppler_crop(Rect crop, Rect media)
{
    if (crop.x1 - crop.x0 > media.x1 - media.x0) {
        crop.x0 = media.x0;
        crop.x1 = media.x1;
    }
    if (crop.y1 - crop.y0 > media.y1 - media.y0) {
        crop.y0 = media.y0;
        crop.y1 = media.y1;
    }
    return clipped(crop, media);
}

// The rectangle at the start of a box node's detail.
std::optional<Rect> detail_rect(std::string const& detail)
{
    Rect rect;
    if (std::sscanf(detail.c_str(), "[%lf %lf %lf %lf]", &rect.x0, &rect.y0, &rect.x1, &rect.y1) != 4) {
        return std::nullopt;
    }
    return rect;
}

bool near_tree_box(Rect a, Rect b)
{
    // pdfinfo prints two decimals, the tree four.
    constexpr double tolerance = 0.006;
    return std::abs(a.x0 - b.x0) <= tolerance && std::abs(a.y0 - b.y0) <= tolerance
        && std::abs(a.x1 - b.x1) <= tolerance && std::abs(a.y1 - b.y1) <= tolerance;
}

TEST(TreesCorpusTest, PagesTreeShowsTheBoxesPdfinfoReads)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdfinfo")) {
        GTEST_SKIP() << "pdfinfo is not installed";
    }
    std::size_t pages = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || pages_exceptions.contains(entry.file)) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const poppler = pdfinfo_boxes(entry.path);
        auto const document = load_entry(entry);
        if (!poppler || !document) {
            continue;
        }
        auto const tree = navigation_tree(*document, {TreeKind::Tree::Pages});
        ASSERT_EQ(tree.size(), poppler->size());
        std::vector<std::string> found;
        for (std::size_t i = 0; i < tree.size(); ++i) {
            auto const& node = tree[i];
            EXPECT_EQ(node.label, fmt::format("Page {}", i + 1));
            std::map<std::string, Rect> ours;
            std::map<std::string, bool> set;
            for (auto const& child : node.children) {
                auto const rect = detail_rect(child.detail.value_or(""));
                ASSERT_TRUE(rect) << child.detail.value_or("");
                ours[child.label] = *rect;
                set[child.label] = child.detail->find("(default = ") == std::string::npos;
            }
            Rect const media = ours["MediaBox"];
            auto const& theirs = (*poppler)[i].boxes;
            for (auto const& [name, rect] : ours) {
                auto const shown = name == "MediaBox" ? rect
                    : name == "CropBox" || !set[name] ? poppler_crop(rect, media)
                                                      : clipped(rect, media);
                auto const their = theirs.find(name);
                if (their == theirs.end()) {
                    found.push_back(fmt::format("page {}: pdfinfo prints no {}", i + 1, name));
                } else if (!near_tree_box(shown, their->second)) {
                    found.push_back(
                        fmt::format("page {}: {} {}, pdfinfo [{} {} {} {}]", i + 1, name, *node.children[0].detail,
                            their->second.x0, their->second.y0, their->second.x1, their->second.y1));
                }
            }
            // The detail is the CropBox's size as the file states it.
            Rect const crop = ours["CropBox"];
            EXPECT_EQ(node.detail,
                fmt::format("{} × {} pt", format_number(crop.x1 - crop.x0), format_number(crop.y1 - crop.y0)));
            ++pages;
        }
        EXPECT_TRUE(found.empty()) << joined(found);
    }
    EXPECT_GT(pages, 100u);
}

// pdffonts' fonts of one page: their object numbers (0 for a direct font)
// and names.
std::optional<std::vector<std::pair<std::uint32_t, std::string>>> pdffonts_page(
    std::filesystem::path const& path, std::size_t page)
{
    auto const result = testkit::run_tool(
        {"pdffonts", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1), path.string()});
    if (!result || result->exit_code != 0) {
        return std::nullopt;
    }
    std::vector<std::pair<std::uint32_t, std::string>> fonts;
    std::istringstream lines(result->out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (line.size() < 38) {
            continue;
        }
        // The name first, the object number and generation last.
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        long number = 0;
        long generation = 0;
        if (words.size() < 3 || std::sscanf(words[words.size() - 2].c_str(), "%ld", &number) != 1
            || std::sscanf(words.back().c_str(), "%ld", &generation) != 1) {
            continue;
        }
        std::string name = words.front();
        fonts.emplace_back(number > 0 ? static_cast<std::uint32_t>(number) : 0, std::move(name));
    }
    return fonts;
}

// The fonts of the page's node in the resources tree and of every owner
// node that the page reaches: forms it draws (at any depth), patterns, Type
// 3 fonts and the appearance streams of its annotations.
std::set<std::uint32_t> tree_fonts(Document const& document, std::vector<TreeNode> const& tree, std::size_t page)
{
    std::map<std::string, TreeNode const*> owners;
    for (auto const& node : tree) {
        owners[target_key(node.id)] = &node;
    }
    std::set<std::uint32_t> fonts;
    std::set<std::string> visited;
    std::vector<std::pair<std::string, std::optional<ObjRef>>> pending {{fmt::format("page:{}", page), std::nullopt}};
    // Appearance streams of the annotations (normal, rollover, down, and
    // each of their states).
    if (auto const& object = document.pages[page].object) {
        auto const found = document.objects.objects.find(*object);
        raw::Dict const* dict = found != document.objects.objects.end() ? dict_of(found->second.object) : nullptr;
        raw::Object const* annots = dict ? dict_resolved(document.objects, *dict, "Annots") : nullptr;
        for (auto const& annot : annots && annots->as_array() ? *annots->as_array() : raw::Array {}) {
            raw::Object const* resolved = resolve_value(document.objects, annot);
            raw::Dict const* annot_dict = resolved ? dict_of(*resolved) : nullptr;
            raw::Dict const* ap = annot_dict ? dict_get_dict(document.objects, *annot_dict, "AP") : nullptr;
            for (auto const& appearance : ap ? ap->entries : std::vector<raw::DictEntry> {}) {
                if (auto const* reference = appearance.value.as_reference()) {
                    pending.emplace_back(fmt::format("obj:{}:{}", reference->num, reference->generation), *reference);
                }
                raw::Object const* states = resolve_value(document.objects, appearance.value);
                if (states && states->as_dict()) {
                    for (auto const& state : states->as_dict()->entries) {
                        if (auto const* reference = state.value.as_reference()) {
                            pending.emplace_back(
                                fmt::format("obj:{}:{}", reference->num, reference->generation), *reference);
                        }
                    }
                }
            }
        }
    }
    while (!pending.empty()) {
        auto const [key, reference] = pending.back();
        pending.pop_back();
        if (!visited.insert(key).second) {
            continue;
        }
        auto const owner = owners.find(key);
        if (owner == owners.end()) {
            continue;
        }
        auto const set = resources::owner_resources(
            document, reference ? *reference : document.pages[page].object.value_or(ObjRef {}));
        if (!set) {
            continue;
        }
        for (auto const& [kind, entries] : set->kinds) {
            for (auto const& entry : entries) {
                if (!entry.reference) {
                    continue;
                }
                // Every resource that owns resources of its own leads on.
                pending.emplace_back(
                    fmt::format("obj:{}:{}", entry.reference->num, entry.reference->generation), entry.reference);
                if (kind == ResourceKind::Font) {
                    fonts.insert(entry.reference->num);
                }
            }
        }
        // The owner's node shows them: each font resource has its node.
        for (auto const& group : owner->second->children) {
            if (group.label != "Font") {
                continue;
            }
            for (auto const& resource : group.children) {
                EXPECT_TRUE(resource.id.is<SelectionTarget::Resource>());
            }
        }
    }
    return fonts;
}

TEST(TreesCorpusTest, FontsPdffontsFindsAreUnderThePagesResources)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("pdffonts")) {
        GTEST_SKIP() << "pdffonts is not installed";
    }
    std::size_t fonts = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || pages_exceptions.contains(entry.file)) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const document = load_entry(entry);
        if (!document) {
            continue;
        }
        auto const tree = navigation_tree(*document, {TreeKind::Tree::Resources});
        // A few pages of each file are enough: pdffonts runs once a page.
        for (std::size_t page = 0; page < document->pages.size() && page < 3; ++page) {
            auto const theirs = pdffonts_page(entry.path, page);
            if (!theirs || !document->pages[page].object) {
                continue;
            }
            auto const ours = tree_fonts(*document, tree, page);
            for (auto const& [number, name] : *theirs) {
                SCOPED_TRACE(fmt::format("page {} font {} ({})", page + 1, name, number));
                if (number == 0) {
                    continue;
                }
                EXPECT_TRUE(ours.contains(number)) << fmt::format("tree fonts: {}", fmt::join(ours, " "));
                ++fonts;
            }
        }
    }
    EXPECT_GT(fonts, 100u);
}

// Operators of decoded content, counted as a content parser would: every
// keyword that is not a number, a name, a string, an array, a dictionary or
// one of true, false and null; an inline image (BI ... ID data EI) counts
// once.
std::size_t count_operators(std::string_view data)
{
    auto const is_white = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; };
    auto const is_delimiter = [](char c) {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
            || c == '%';
    };
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < data.size()) {
        char const c = data[i];
        if (is_white(c)) {
            ++i;
        } else if (c == '%') {
            while (i < data.size() && data[i] != '\n' && data[i] != '\r') {
                ++i;
            }
        } else if (c == '(') {
            int depth = 0;
            for (; i < data.size(); ++i) {
                if (data[i] == '\\') {
                    ++i;
                } else if (data[i] == '(') {
                    ++depth;
                } else if (data[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c == '<' && i + 1 < data.size() && data[i + 1] != '<') {
            i = std::min(data.find('>', i), data.size() - 1) + 1;
        } else if (is_delimiter(c) && c != '/') {
            ++i;
        } else {
            std::size_t const start = i;
            ++i;
            while (i < data.size() && !is_white(data[i]) && !is_delimiter(data[i])) {
                ++i;
            }
            std::string_view const token = data.substr(start, i - start);
            if (token.front() == '/' || token == "true" || token == "false" || token == "null"
                || token.find_first_not_of("0123456789.+-") == std::string_view::npos) {
                continue;
            }
            ++count;
            if (token == "BI") {
                // Past "ID", then past the data to an "EI" between white
                // space.
                auto const id = data.find("ID", i);
                std::size_t at = id == std::string_view::npos ? data.size() : id + 3;
                while (at + 2 <= data.size()) {
                    if (data.substr(at, 2) == "EI" && is_white(data[at - 1])
                        && (at + 2 == data.size() || is_white(data[at + 2]))) {
                        break;
                    }
                    ++at;
                }
                i = std::min(at + 2, data.size());
            }
        }
    }
    return count;
}

std::size_t count_tree_nodes(std::vector<TreeNode> const& nodes)
{
    std::size_t count = 0;
    for (auto const& node : nodes) {
        count += (node.id.is<SelectionTarget::Operator>() ? 1U : 0U) + count_tree_nodes(node.children);
    }
    return count;
}

TEST(TreesCorpusTest, ContentTreeHasOneNodePerOperator)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    std::size_t pages = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || entry.category == "structure" || pages >= 20) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const document = load_entry(entry);
        if (!document || document->pages.empty() || !document->captured[0] || document->captured.at(0)->degraded
            || !document->pages[0].object) {
            continue;
        }
        auto const captured_ref = document->captured[0];
        CapturedPage const& captured = *captured_ref;
        // Pages that draw forms hang the forms' operators below their Do;
        // only pages without forms are counted against their own content.
        if (!captured.forms.empty()) {
            continue;
        }
        auto const& page = document->objects.objects.at(*document->pages[0].object);
        raw::Dict const* dict = dict_of(page.object);
        raw::Object const* contents = dict ? raw::object::dict_get(*dict, "Contents") : nullptr;
        std::vector<std::uint32_t> streams;
        if (contents && contents->as_reference()) {
            streams.push_back(contents->as_reference()->num);
        } else if (raw::Object const* array = contents ? resolve_value(document->objects, *contents) : nullptr;
            array && array->as_array()) {
            for (auto const& element : *array->as_array()) {
                if (element.as_reference()) {
                    streams.push_back(element.as_reference()->num);
                }
            }
        }
        std::optional<std::size_t> expected = 0;
        for (auto const number : streams) {
            auto const data = testkit::qpdf_filtered_stream(entry.path, number);
            if (!data) {
                expected.reset();
                break;
            }
            *expected += count_operators(*data);
        }
        if (!expected || streams.empty()) {
            continue;
        }
        auto const tree = navigation_tree(*document, {TreeKind::Tree::Content, 0});
        EXPECT_EQ(count_tree_nodes(tree), *expected);
        EXPECT_EQ(count_tree_nodes(tree), captured.ops.size());
        ++pages;
    }
    EXPECT_EQ(pages, 20u);
}

std::size_t count_elements(std::vector<TreeNode> const& nodes, std::map<ObjRef, std::vector<Badge>>& badges)
{
    std::size_t count = 0;
    for (auto const& node : nodes) {
        if (auto const* element = node.id.get_if<SelectionTarget::StructElem>()) {
            ++count;
            badges[element->ref] = node.badges;
        }
        count += count_elements(node.children, badges);
    }
    return count;
}

TEST(TreesCorpusTest, TagsTreeHasANodePerElementWithItsFindings)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t elements = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const document = load_entry(entry);
        if (!document) {
            continue;
        }
        auto const tree = navigation_tree(*document, {TreeKind::Tree::Tags});
        if (!document->tags.root) {
            EXPECT_TRUE(tree.empty());
            continue;
        }
        ASSERT_EQ(tree.size(), 1u);
        std::map<ObjRef, std::vector<Badge>> badges;
        EXPECT_EQ(count_elements(tree, badges), document->tags.elements.size());
        for (auto const& element : document->tags.elements) {
            std::vector<std::string> codes;
            for (auto const index : element.finding_indices) {
                auto const code = std::string(document->tags.findings.at(index).code());
                if (std::ranges::find(codes, code) == codes.end()) {
                    codes.push_back(code);
                }
            }
            std::vector<std::string> shown;
            for (auto const& badge : badges[element.object]) {
                shown.emplace_back(badge.code());
            }
            EXPECT_EQ(shown, codes) << fmt::format("{} {} R", element.object.num, element.object.generation);
        }
        elements += document->tags.elements.size();
    }
    EXPECT_GT(elements, 1000u);
}

} // namespace
} // namespace quorven::core
