// The structure trees of the corpus files against poppler's reading of the
// same trees (`pdfinfo -struct`), and the PDF 2.0 files' namespaces.

#include <quorven/core/document.h>

#include <quorven/raw/text.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/process.h>

#include "poppler_struct.h"
#include "tags/roles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorven::core {
namespace {

// One line of the printed tree: its depth and the element's type, or
// "Object N G" for an object reference.
struct Line {
    // Both sides count from 0 at the root's kids: the walk adds one per element level, and the
    // printed text gives half its indent.
    std::size_t depth = 0;
    std::string label;
    // Depth and label must both match, which lets whole vectors be compared and the first
    // differing line be found.
    friend bool operator==(Line const&, Line const&) = default;
};

using poppler::poppler_knows;
using poppler::poppler_label;

// Elements whose standard type differs from poppler's reading of the same
// role, where both read it the same way: no namespace, and no role map entry
// for a name that is standard already (poppler maps those, the standard
// does not).
struct TypeMismatch {
    ObjRef object;
    // Holds "(none)" when the element reached no standard type.
    std::string ours;
    std::string theirs;
};

// Walks the kids depth first and appends lines in the order they would be printed. An element
// without a poppler label is left out together with its whole subtree, because the recursion
// happens only for labelled elements.
void poppler_view(Document const& document, std::vector<StructKid> const& kids, std::size_t depth, bool at_root,
    std::vector<Line>& out, std::vector<TypeMismatch>& mismatches)
{
    for (StructKid const& kid : kids) {
        if (auto const* element = std::get_if<StructKidElement>(&kid)) {
            StructElem const& elem = document.tags.elements[element->index];
            if (auto const label = poppler_label(document, elem)) {
                // The line carries poppler's label, not standard_type, so comparing the lines
                // checks the shape of the tree while type differences are gathered apart in
                // mismatches.
                out.push_back({depth, *label});
                // For example, a role P that the role map sends to Span is not comparable: P is
                // standard already, so the two readings differ by rule.
                bool const comparable = !elem.namespace_index
                    && !(roles::is_standard_type(elem.role) && document.tags.role_map.contains(elem.role));
                // An empty standard_type compares unequal to any label, so an element without one
                // is recorded too.
                if (comparable && elem.standard_type != *label) {
                    mismatches.push_back({elem.object, elem.standard_type.value_or("(none)"), *label});
                }
                // Passing false makes object references count from here down; those directly under
                // the root give no line.
                poppler_view(document, elem.kids, depth + 1, false, out, mismatches);
            }
        } else if (auto const* object = std::get_if<StructKidObject>(&kid); object && !at_root) {
            // Object 12 of generation 0 becomes "Object 12 0", the text that pdfinfo_lines keeps
            // whole. Kids of any other kind give no line.
            out.push_back({depth, fmt::format("Object {} {}", object->object.num, object->object.generation)});
        }
    }
}

// The element lines of `pdfinfo -struct`: two spaces a level; attribute
// lines start with "/".
std::vector<Line> pdfinfo_lines(std::string const& text)
{
    std::vector<Line> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        std::size_t const indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            continue;
        }
        // This view points into line, which the next getline overwrites, so what is kept is copied
        // into a std::string.
        std::string_view const rest = std::string_view(line).substr(indent);
        if (rest.starts_with("Object ")) {
            // Four leading spaces give depth 2. The rest of the line is kept uncut, since the
            // number and generation are part of the comparison.
            lines.push_back({indent / 2, std::string(rest)});
            continue;
        }
        // A line such as "P (block)" yields "P". With neither a space nor a colon, end is npos and
        // substr takes the whole rest.
        std::size_t const end = rest.find_first_of(" :");
        std::string_view const label = rest.substr(0, end);
        // A line whose first word is not a known label is dropped without affecting the depth of
        // the lines after it, as each depth comes from its own indent.
        if (poppler_knows(label)) {
            lines.push_back({indent / 2, std::string(label)});
        }
    }
    return lines;
}

// Why our tree may be printed differently by poppler, when it is.
std::vector<std::string> explanations(Document const& document)
{
    std::vector<std::string> reasons;
    TagTree const& tree = document.tags;
    // Looks for a finding with this code anywhere in the tree, so a reason applies to the file as
    // a whole and not to the place of the difference.
    auto const has = [&](std::string_view code) {
        return std::ranges::find(tree.findings, code, &TagFinding::code) != tree.findings.end();
    };
    if (has("struct-elem-direct")) {
        reasons.emplace_back("direct-dictionary elements: poppler drops them below the root and keeps them at the "
                             "root, where this tree folds their kids into the enclosing node");
    }
    // Without a root our side has no lines at all, so anything poppler prints is a difference.
    if (document.raw.encrypt && !tree.root) {
        reasons.emplace_back("encrypted file whose catalog sits in an object stream, which is not read without "
                             "decryption");
    }
    if (has("struct-tree-too-deep")) {
        reasons.emplace_back("elements nested beyond the depth limit");
    }
    return reasons;
}

// Builds both line lists for each PDF and compares them. Type mismatches always fail, while a
// difference in the lines fails only when explanations finds no reason for it.
TEST(TagsCorpusTest, TreesAgreeWithPoppler)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (testkit::sanitized_build()) {
        GTEST_SKIP() << "every corpus file twice, too slow under sanitizers";
    }
    std::size_t compared = 0;
    std::size_t elements = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto bytes = testkit::read_file(entry.path);
        ASSERT_TRUE(bytes.has_value()) << entry.file;
        auto const document = load_document(entry.file, std::move(*bytes));
        ASSERT_TRUE(document.has_value()) << entry.file;
        auto const result = testkit::run_tool({"pdfinfo", "-struct", entry.path.string()}, testkit::ToolOptions {});
        ASSERT_TRUE(result.has_value()) << "pdfinfo did not start";
        std::vector<Line> const theirs = pdfinfo_lines(result->out);
        std::vector<Line> ours;
        std::vector<TypeMismatch> mismatches;
        if (document->tags.root) {
            poppler_view(*document, document->tags.root->kids, 0, true, ours, mismatches);
        }
        // Reported before the lines are compared, since a file can have equal lines and still
        // differ in types.
        for (auto const& mismatch : mismatches) {
            ADD_FAILURE() << entry.file << ": " << raw::object::write_reference(mismatch.object) << " is "
                          << mismatch.ours << " here but " << mismatch.theirs << " for poppler";
        }
        // Neither side has a line, so the file is not counted as compared.
        if (ours.empty() && theirs.empty()) {
            continue;
        }
        ++compared;
        elements += ours.size();
        if (ours == theirs) {
            continue;
        }
        auto const reasons = explanations(*document);
        auto const mismatch = std::ranges::mismatch(ours, theirs);
        std::string const where = fmt::format("first difference at line {}: ours {}, poppler {}",
            mismatch.in1 - ours.begin(),
            mismatch.in1 == ours.end() ? "(end)" : fmt::format("{}:{}", mismatch.in1->depth, mismatch.in1->label),
            mismatch.in2 == theirs.end() ? "(end)" : fmt::format("{}:{}", mismatch.in2->depth, mismatch.in2->label));
        if (reasons.empty()) {
            ADD_FAILURE() << entry.file << " differs from poppler without a known reason; " << where;
        } else {
            std::cout << entry.file << " differs from poppler (" << where
                      << "): " << fmt::format("{}", fmt::join(reasons, "; ")) << "\n";
        }
    }
    std::cout << "compared " << compared << " tagged files, " << elements << " elements\n";
    // Keeps the test from passing when hardly any file gave lines to compare.
    EXPECT_GT(compared, 30u);
}

TEST(TagsCorpusTest, Pdf2NamespacesResolveEveryElement)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t files = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || !entry.has_feature("PDF-2.0")) {
            continue;
        }
        auto bytes = testkit::read_file(entry.path);
        ASSERT_TRUE(bytes.has_value()) << entry.file;
        auto const document = load_document(entry.file, std::move(*bytes));
        ASSERT_TRUE(document.has_value()) << entry.file;
        TagTree const& tree = document->tags;
        if (tree.elements.empty()) {
            continue;
        }
        // Only files with at least one structure element count towards the minimum checked at the
        // end.
        ++files;
        EXPECT_FALSE(tree.namespaces.empty()) << entry.file;
        EXPECT_TRUE(tree.pdf2_rules) << entry.file;
        // veraPDF's failing examples may map a role nowhere on purpose; the
        // element then carries the finding that says so.
        bool const failing_example = entry.file.find("-fail-") != std::string::npos;
        for (StructElem const& element : tree.elements) {
            if (element.standard_type) {
                continue;
            }
            std::string const what = fmt::format("{}: {} /{} maps as far as {}", entry.file,
                raw::object::write_reference(element.object), element.role, fmt::join(element.role_chain, " > "));
            // An element stores indices into the tree's findings, so each is looked up there for
            // one of the two codes that explain a missing type.
            bool const reported = std::ranges::any_of(element.finding_indices, [&](std::size_t index) {
                return tree.findings[index].code() == "non-standard-type"
                    || tree.findings[index].code() == "rolemap-cycle";
            });
            // Both conditions are needed: an element without a standard type fails the test in any
            // file not named as a failing example, even when a finding reports it.
            EXPECT_TRUE(failing_example && reported) << what;
            std::cout << what << ", reported as " << (reported ? "non-standard" : "nothing") << "\n";
        }
    }
    EXPECT_GT(files, 5u);
}

} // namespace
} // namespace quorven::core
