// The speech over the tagged corpus files: the structure model against the
// element texts it stands for, and the pdf.js model against the structure
// tree that pdf.js itself gives assistive technology.

#include <quorven/core/document.h>
#include <quorven/core/speech.h>
#include <quorven/core/view.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/pdfjs.h>
#include <quorven/testing/process.h>

#include "corpus_differences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorven::core {
namespace {

using core::testing::load_entry;

// Passed as the cap wherever this file collects text, so that long elements are compared whole and
// not cut short.
constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

// Gives nothing both for a target that is not a structure element (an artifact, an annotation
// object) and for an element whose reference is not in the index. Callers have to check before
// they index tags.elements.
std::optional<std::size_t> element_of(TagTree const& tags, SelectionTarget const& target)
{
    auto const* element = target.get_if<SelectionTarget::StructElem>();
    if (!element) {
        return std::nullopt;
    }
    auto const found = tags.element_index.find(element->ref);
    return found == tags.element_index.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

// Starts with a fresh string and a zero count on each call, so one element's text never runs into
// that of another.
std::string element_text(Document const& document, std::size_t element)
{
    std::string text;
    std::uint64_t count = 0;
    view::element_text(document.tags, document, element, text, count, no_limit);
    return text;
}

// Where two texts first differ, with some context.
std::string first_different_byte(std::string const& a, std::string const& b)
{
    // Stops at the first unequal byte or at the end of the shorter text, so at is a valid start in
    // both. A text that is a prefix of the other differs at its own length.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    // Steps back 40 bytes, clamped at zero because the subtraction is unsigned. A difference at
    // byte 100 shows bytes 60 to 159, one at byte 25 shows bytes 0 to 99.
    std::size_t const from = at > 40 ? at - 40 : 0;
    return fmt::format("at byte {}:\n  spoken:  …{}…\n  element: …{}…", at, a.substr(from, 100), b.substr(from, 100));
}

// The rules by which the speech departs from the element texts, with the
// number of items each explains.
struct RuleCounts {
    // A sorted map, so the printed summary keeps one order from run to run. A rule met for the
    // first time starts at zero through operator[].
    std::map<std::string, std::size_t> counts;
    void add(std::string const& rule) { ++counts[rule]; }
};

// The structure model's items, each turned back into the content it reads
// (replacements undone, skipped content put back, inserted items taken out),
// joined, equal the element texts of the root's elements joined.
TEST(SpeechCorpusTest, StructureModelReadsTheElementTexts)
{
    // The comparison runs in two directions: expected is built from the tree alone, got from the
    // speech items alone. Each item either contributes its source content to read_back or is named
    // by a rule that says why it contributes nothing.
    QUORVEN_SKIP_WITHOUT_CORPUS();
    RuleCounts total;
    std::size_t files = 0;
    for (auto const& entry : testkit::tagged_corpus_pdfs()) {
        SCOPED_TRACE(entry.file);
        auto const document = load_entry(entry);
        ASSERT_TRUE(document.has_value());
        TagTree const& tags = document->tags;
        // A file without a structure root has no element texts to compare. It is passed over
        // before the count, so the final line reports only files that were really checked.
        if (!tags.root) {
            continue;
        }
        ++files;
        // The form that each (page, MCID) lies in, as the elements name it.
        std::map<std::pair<std::uint32_t, std::int32_t>, std::optional<ObjRef>> streams;
        // An item's marked content names a page and an MCID but not the form it was painted in,
        // while the element's kid does. This map brings the form back for reference_text below. If
        // two kids name the same pair, emplace keeps the first.
        for (auto const& element : tags.elements) {
            for (auto const& kid : element.kids) {
                if (auto const* content = std::get_if<StructKidMarkedContent>(&kid); content && content->page) {
                    streams.emplace(std::pair {*content->page, content->mcid}, content->stream);
                }
            }
        }
        std::vector<std::string> element_texts;
        for (auto const& kid : tags.root->kids) {
            // The bounds check leaves out a root kid whose index points past the element list,
            // which element_text could not read.
            if (auto const* child = std::get_if<StructKidElement>(&kid); child && child->index < tags.elements.size()) {
                element_texts.push_back(element_text(*document, child->index));
            }
        }
        // Joining with a space and then collapsing makes the comparison blind to how much white
        // space separates two elements. The read-back text gets the same treatment, so both sides
        // must keep to the same steps.
        std::string const expected = text::collapse_whitespace(fmt::format("{}", fmt::join(element_texts, " ")));

        auto const speech = build_speech(*document, SpeechPreset::Structure);
        RuleCounts rules;
        std::vector<std::string> spoken;
        std::vector<std::string> read_back;
        for (auto const& item : speech.items) {
            // Collected before the branches below, because those leave the loop early and this
            // list needs each item that is not skipped.
            if (!item.skipped) {
                spoken.push_back(item.text);
            }
            // Artifacts belong to no structure element, so their text is absent from expected and
            // must not reach read_back.
            if (item.node.is<SelectionTarget::Artifact>()) {
                rules.add("artifact sequence inserted where painted (skipped)");
                continue;
            }
            // The replaced element reads back its whole subtree in the next branch. Adding the
            // covered item too would put its text in twice.
            if (item.skipped && std::holds_alternative<SkipCoveredBy>(*item.skipped)) {
                rules.add("content under a replaced element (skipped covered_by)");
                continue;
            }
            // A replacement of a whole element carries no marked content of its own. The original
            // is fetched from the element, descendants included: a Figure spoken as its alternate
            // text reads back as everything painted under it. Items with a link are left to the
            // branches below.
            if (item.substituted_by && item.marked_content.empty() && !item.link) {
                rules.add(fmt::format("element replaced by its {}", speech::substitution_name(*item.substituted_by)));
                auto const element = element_of(tags, item.node);
                ASSERT_TRUE(element.has_value()) << target_key(item.node);
                read_back.push_back(element_text(*document, *element));
                continue;
            }
            // Nothing painted stands behind such an item, so there is nothing to put back. Any
            // text it has comes from an annotation's entries, which the element texts do not hold.
            if (item.marked_content.empty()) {
                rules.add(item.text.empty() ? "item with nothing to read (empty element or cell)"
                                            : "text of an annotation without content (/TU or /Contents)");
                continue;
            }
            std::string painted;
            // Shared by all targets of the item, so an item made of several sequences, such as
            // "One Two", gathers them into one string in order.
            std::uint64_t count = 0;
            for (auto const& target : item.marked_content) {
                auto const* content = target.get_if<SelectionTarget::MarkedContent>();
                ASSERT_NE(content, nullptr);
                // A pair that no kid named falls back to no form, as for content painted directly
                // by the page.
                auto const stream = streams.find({content->page, content->mcid});
                text::reference_text(*document,
                    StructKidMarkedContent {
                        content->mcid, content->page, stream == streams.end() ? std::nullopt : stream->second, {}},
                    painted, count, no_limit);
            }
            // For replaced and skipped content the spoken text is not compared with the painted
            // one; the rule is counted and the painted text goes back in. An item that is neither
            // must say just what was painted.
            if (item.substituted_by) {
                rules.add(
                    fmt::format("marked content replaced by its {}", speech::substitution_name(*item.substituted_by)));
            } else if (item.skipped) {
                rules.add(fmt::format("content skipped as {}", speech::skip_reason_name(*item.skipped)));
            } else {
                EXPECT_EQ(item.text, text::collapse_whitespace(painted)) << target_key(item.node);
            }
            // Moved from, so this has to come after the comparison with painted.
            read_back.push_back(std::move(painted));
        }
        std::string const got = text::collapse_whitespace(fmt::format("{}", fmt::join(read_back, " ")));
        // Compares to a bool so that a failure prints the short window around the first difference
        // and not two whole documents.
        EXPECT_EQ(got == expected, true) << first_different_byte(got, expected);
        std::string const joined = text::collapse_whitespace(fmt::format("{}", fmt::join(spoken, " ")));
        // Printed and not asserted: replacements and skipped content may rightly make the spoken
        // text differ from the element texts.
        std::cout << fmt::format("[speech] {}: {} items, spoken text {} the element texts", entry.file,
            speech.items.size(), joined == expected ? "equals" : "differs from");
        for (auto const& [rule, count] : rules.counts) {
            std::cout << fmt::format("; {} × {}", count, rule);
            total.counts[rule] += count;
        }
        std::cout << "\n";
    }
    std::cout << fmt::format("[speech] {} tagged files; differences by rule:\n", files);
    for (auto const& [rule, count] : total.counts) {
        std::cout << fmt::format("[speech]   {:>6} × {}\n", count, rule);
    }
}

// ---------------------------------------------------------------------------
// pdf.js

using Json = nlohmann::json;

// Besides the listed names, an H followed by digits alone counts, whatever the number: "H7" and
// "H12" pass, "Hx" does not. The length check matters because all_of is true for an empty range;
// plain "H" is accepted through the set instead.
bool is_standard_type(std::string_view type)
{
    static std::set<std::string_view> const types {"Document", "DocumentFragment", "Part", "Art", "Sect", "Div",
        "BlockQuote", "Caption", "TOC", "TOCI", "Index", "NonStruct", "Private", "Aside", "Title", "FENote", "Sub", "P",
        "H", "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI", "Lbl", "LBody", "Table", "TR", "TH", "TD", "THead", "TBody",
        "TFoot", "Span", "Quote", "Note", "Reference", "BibEntry", "Code", "Link", "Annot", "Ruby", "RB", "RT", "RP",
        "Warichu", "WT", "WP", "Figure", "Formula", "Form", "Em", "Strong", "Artifact"};
    return types.contains(type)
        || (type.size() > 1 && type[0] == 'H'
            && std::ranges::all_of(type.substr(1), [](char c) { return c >= '0' && c <= '9'; }));
}

// One element of pdf.js's tree matched with ours.
struct Matched {
    Json const* node = nullptr;
    std::size_t element = 0;
};

// Our element for the pdf.js node: the owner of the node's first content
// leaf, raised by as many levels as the leaf's parent lies below the node.
std::optional<std::size_t> match_node(
    Json const& node, TagTree const& tags, std::map<std::string, std::uint32_t> const& page_of_id)
{
    struct Found {
        std::string id;
        std::size_t depth = 0;
    };
    // Filled once by a depth-first search in child order; both checks of leaf end the search as
    // soon as it is set. Depth is 0 when the content hangs directly under the node and grows by
    // one for each child with a role passed on the way.
    std::optional<Found> leaf;
    auto const search = [&](auto const& self, Json const& at, std::size_t depth) -> void {
        if (leaf || !at.contains("children")) {
            return;
        }
        for (auto const& child : at["children"]) {
            if (leaf) {
                return;
            }
            if (child.value("type", "") == "content") {
                leaf = Found {child.value("id", ""), depth};
                return;
            }
            if (child.contains("role")) {
                self(self, child, depth + 1);
            }
        }
    };
    search(search, node, 0);
    // A node with no content below it offers nothing to match by, so it stays unmatched.
    if (!leaf) {
        return std::nullopt;
    }
    // "p{num}R_mc{mcid}" (or "p{num}R{gen}_mc{mcid}").
    auto const mark = leaf->id.find("_mc");
    // Content ids without this mark carry no MCID and cannot be looked up.
    if (mark == std::string::npos) {
        return std::nullopt;
    }
    // For "p12R_mc5" the key is "p12R" and the MCID 5, since the mark is three characters long.
    // The key must have the very form the caller used when filling page_of_id.
    auto const page = page_of_id.find(leaf->id.substr(0, mark));
    if (page == page_of_id.end()) {
        return std::nullopt;
    }
    std::int32_t const mcid = std::stoi(leaf->id.substr(mark + 3));
    auto const owner = tags.mcid_owners.find({page->second, mcid});
    if (owner == tags.mcid_owners.end()) {
        return std::nullopt;
    }
    std::optional<std::size_t> element = owner->second;
    // With the leaf at depth 1 the owner is a child of the element wanted, so one step up is
    // taken. If the parents run out first, the loop ends and the result is empty.
    for (std::size_t up = 0; up < leaf->depth && element; ++up) {
        element = tags.elements[*element].parent;
    }
    return element;
}

// Appends parents before their children, in tree order. The starting node itself is not added, and
// content leaves are passed over because they have no role. The pointers lead into the parsed
// JSON, which must outlive the list and stay unchanged.
void collect_nodes(Json const& node, std::vector<Json const*>& out)
{
    if (!node.contains("children")) {
        return;
    }
    for (auto const& child : node["children"]) {
        if (child.contains("role")) {
            out.push_back(&child);
            collect_nodes(child, out);
        }
    }
}

// The first two maps are printed as counts per rule. Each line in unexplained becomes a test
// failure, so a new kind of difference has to be explained by a branch of its own before the test
// passes.
struct AgreementTally {
    std::map<std::string, std::size_t> agree;
    std::map<std::string, std::size_t> explained;
    std::vector<std::string> unexplained;
};

// The three rules of the firefox_pdf_js model that pdf.js's tree shows:
// the role after one role-map hop, the alternate text that replaces a
// Figure's content, and which cells are header cells.
TEST(SpeechCorpusTest, FirefoxModelAgreesWithPdfJs)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    QUORVEN_SKIP_WITHOUT_PDFJS();
    auto const files = testkit::tagged_corpus_pdfs();
    // One Node run takes all files at once, in the order of files. The results are matched back by
    // position, so that order must not change between here and the loop below.
    std::vector<std::string> argv {testkit::node_program()->string(),
        std::string(QUORVEN_CORE_TESTS_DIR) + "/pdfjs_struct_tree.mjs", testkit::pdfjs_dir()->string()};
    for (auto const& entry : files) {
        argv.push_back(entry.path.string());
    }
    auto const run = testkit::run_tool(argv);
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->exit_code, 0) << run->err;
    Json const dump = Json::parse(run->out);
    // Equal lengths are what allow result f to be taken as the answer for file f.
    ASSERT_EQ(dump["files"].size(), files.size());

    AgreementTally tally;
    for (std::size_t f = 0; f < files.size(); ++f) {
        auto const& entry = files[f];
        Json const& result = dump["files"][f];
        // A file that pdf.js cannot open gives no tree to compare. It is reported in the output
        // and does not fail the test.
        if (result.contains("error")) {
            std::cout << fmt::format("[pdf.js] {}: pdf.js could not open it: {}\n", entry.file, result["error"].dump());
            continue;
        }
        auto const document = load_entry(entry);
        ASSERT_TRUE(document.has_value()) << entry.file;
        TagTree const& tags = document->tags;
        // Keys repeat the page part of pdf.js's content ids: object 12 becomes "p12R" at
        // generation 0 and "p12R3" at generation 3. Pages without an object of their own cannot be
        // named this way and are left out.
        std::map<std::string, std::uint32_t> page_of_id;
        for (auto const& page : document->pages) {
            if (page.object) {
                page_of_id.emplace(page.object->generation == 0
                        ? fmt::format("p{}R", page.object->num)
                        : fmt::format("p{}R{}", page.object->num, page.object->generation),
                    page.index);
            }
        }
        auto const speech = build_speech(*document, SpeechPreset::FirefoxPdfJs);
        // Our items by element: the first item of each.
        std::map<std::size_t, SpeechItem const*> first_item;
        for (auto const& item : speech.items) {
            if (auto const element = element_of(tags, item.node)) {
                first_item.emplace(*element, &item);
            }
        }
        // Lives across the pages of one file. An element whose content runs over several pages
        // turns up in more than one page tree, and is compared at its first matched node only.
        std::set<std::size_t> seen;
        for (auto const& page : result["pages"]) {
            // A page without a structure tree comes back as null and has no nodes to collect.
            if (page["tree"].is_null()) {
                continue;
            }
            std::vector<Json const*> nodes;
            collect_nodes(page["tree"], nodes);
            for (Json const* node : nodes) {
                auto const element = match_node(*node, tags, page_of_id);
                if (!element || !seen.insert(*element).second) {
                    continue;
                }
                StructElem const& elem = tags.elements[*element];
                std::string const theirs = (*node)["role"].get<std::string>();
                std::string const where = fmt::format(
                    "{} {} ({})", entry.file, target_key(SelectionTarget::StructElem {elem.object}), elem.role);

                // Role mapping: one hop.
                auto const item = first_item.find(*element);
                // An element without an item of its own, such as a container, has no spoken role,
                // so one is derived here. More than two entries in the role chain mean more than
                // one hop, which gives no role; otherwise the standard type stands.
                std::optional<std::string> const ours = item == first_item.end()
                    ? (elem.role_chain.size() > 2 ? std::nullopt : std::optional<std::string>(elem.standard_type))
                    : item->second->role;
                // When there is no role on our side, agreement means that the role pdf.js shows is
                // not a standard type either. The branches after this are tried in order and the
                // first that fits is counted, so the specific reasons stand before the failure at
                // the end.
                if (ours ? *ours == theirs : !is_standard_type(theirs)) {
                    ++tally.agree["role mapping"];
                } else if (elem.standard_namespace && elem.standard_namespace != tags::pdf17_namespace
                    && !elem.role_chain.empty()) {
                    ++tally.explained
                          ["role mapping: reached through a namespace's role map, which pdf.js does not read"];
                } else if (ours && tags.role_map.contains(elem.role) && is_standard_type(elem.role)) {
                    ++tally.explained["role mapping: the role map remaps a standard type, which pdf.js follows"];
                } else if (!elem.standard_type && theirs == elem.role) {
                    ++tally.explained["role mapping: a role that maps to no standard type"];
                } else {
                    tally.unexplained.push_back(
                        fmt::format("{}: role {} here, {} in pdf.js", where, ours.value_or("(none)"), theirs));
                }

                // Alternate text on the Figure path only.
                bool const their_figure = theirs == "Figure" && node->contains("alt")
                    && !(*node)["alt"].get<std::string>().empty() && node->contains("bbox")
                    && !(*node)["children"].empty() && (*node)["children"][0].value("type", "") == "content";
                // Replaced here means a substitution for the whole element: no marked content left
                // on the item and no link.
                bool const our_figure = item != first_item.end() && item->second->substituted_by
                    && item->second->marked_content.empty() && !item->second->link;
                // True when the box is written on the element itself. An attribute that came
                // through a class has class_name set and does not count. The branches below use
                // this to tell the reasons for a differing box apart.
                bool const attribute_dict = [&] {
                    for (auto const& attribute : elem.attributes) {
                        if (attribute.bbox && !attribute.class_name) {
                            return true;
                        }
                    }
                    return false;
                }();
                // Texts are compared only when both sides replace the figure. When neither does,
                // that alone is the agreement.
                if (their_figure == our_figure) {
                    if (our_figure) {
                        std::string alt = (*node)["alt"].get<std::string>();
                        // Taken before the NULs are stripped, so that equal texts count as plain
                        // agreement and the terminator is named as the reason only where removing
                        // it makes the difference.
                        std::string const text = text::collapse_whitespace(alt);
                        while (!alt.empty() && alt.back() == '\0') {
                            alt.pop_back();
                        }
                        if (text == item->second->text) {
                            ++tally.agree["figure path: replaced, same text"];
                        } else if (text::collapse_whitespace(alt) == item->second->text) {
                            ++tally.explained["figure path: pdf.js keeps the C terminator that ends the /Alt string, "
                                              "a NUL that is not text"];
                        } else {
                            tally.unexplained.push_back(fmt::format(
                                "{}: figure text \"{}\" here, \"{}\" in pdf.js", where, item->second->text, text));
                        }
                    } else {
                        ++tally.agree["figure path: not replaced"];
                    }
                } else if (our_figure && !node->contains("bbox") && attribute_dict) {
                    ++tally.explained["figure path: /BBox in an attribute array, which pdf.js does not read"];
                } else if (our_figure && !node->contains("bbox")) {
                    ++tally.explained["figure path: /BBox from a class, which pdf.js does not read"];
                } else if (their_figure && !our_figure && theirs != elem.standard_type.value_or("")) {
                    ++tally.explained["figure path: the role is Figure only after pdf.js's one hop"];
                } else if (their_figure && node->contains("bbox") && !attribute_dict) {
                    ++tally.explained["figure path: pdf.js takes /Width and /Height as the box"];
                } else {
                    tally.unexplained.push_back(fmt::format("{}: figure path {} here, {} in pdf.js", where,
                        our_figure ? "replaced" : "not replaced", their_figure ? "replaced" : "not replaced"));
                }

                // Header cells.
                if (theirs == "TH" || theirs == "TD" || elem.standard_type == "TH" || elem.standard_type == "TD") {
                    bool const their_header = theirs == "TH";
                    bool const our_header
                        = item != first_item.end() && item->second->cell && item->second->cell->header;
                    bool const our_cell = item != first_item.end() && item->second->cell;
                    // Equal values also cover two data cells, and an element without cell context
                    // that pdf.js shows as TD.
                    if (their_header == our_header) {
                        ++tally.agree["header cells"];
                    } else if (!our_cell) {
                        ++tally.explained["header cells: the cell lies in no TR of a Table, so no cell context"];
                    } else {
                        tally.unexplained.push_back(fmt::format(
                            "{}: {} here, {} in pdf.js", where, our_header ? "header cell" : "data cell", theirs));
                    }
                }
            }
        }
    }
    std::cout << "[pdf.js] agreements by rule:\n";
    for (auto const& [rule, count] : tally.agree) {
        std::cout << fmt::format("[pdf.js]   {:>5} × {}\n", count, rule);
    }
    std::cout << "[pdf.js] explained differences:\n";
    for (auto const& [rule, count] : tally.explained) {
        std::cout << fmt::format("[pdf.js]   {:>5} × {}\n", count, rule);
    }
    // Reported one by one after all files are done, so a single run lists the full set of
    // differences.
    for (auto const& line : tally.unexplained) {
        ADD_FAILURE() << "unexplained difference from pdf.js: " << line;
    }
    // Keeps the test from passing when no node could be matched at all, for instance if the form
    // of the content ids changed.
    EXPECT_GT(tally.agree["role mapping"], 0U);
}

} // namespace
} // namespace quorven::core
