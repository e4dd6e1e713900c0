// Feeds arbitrary bytes to the whole raw load: header, startxref, the
// cross-reference chain and its repairs, object streams, every object and
// the checks. The load must never fail on damage (only a missing header is
// an error), every finding must lie inside the file and every lookup of a
// live object must stay inside the file too. Then the structure stage runs
// on the objects and the page tree of the same load (the PDF engine is left
// out: it is not ours to fuzz, and it is slow), and its tree must keep its
// invariants: kids and parents name valid elements in document order, and
// attached findings exist and are listed once.

#include <quorven/core/document.h>
#include <quorven/core/page_tree.h>
#include <quorven/raw/document.h>
#include <quorven/raw/text.h>
#include <quorven/testing/object_walk.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

namespace raw = quorven::raw;

[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "load fuzzer: %s\n", what);
    std::abort();
}

void check_findings(std::vector<std::size_t> const& indices, std::size_t findings)
{
    std::set<std::size_t> seen;
    for (std::size_t const index : indices) {
        if (index >= findings || !seen.insert(index).second) {
            fail("an attached finding is missing or listed twice");
        }
    }
}

void check_kids(quorven::core::TagTree const& tree, std::vector<quorven::core::StructKid> const& kids,
    std::optional<std::size_t> owner)
{
    for (auto const& kid : kids) {
        auto const* element = std::get_if<quorven::core::StructKidElement>(&kid);
        if (!element) {
            continue;
        }
        if (element->index >= tree.elements.size() || tree.elements[element->index].parent != owner) {
            fail("a kid names an element that is not its child");
        }
        if (owner && element->index <= *owner) {
            fail("an element comes before its parent");
        }
    }
}

void check_tags(quorven::core::TagTree const& tree)
{
    if (tree.root) {
        check_kids(tree, tree.root->kids, std::nullopt);
        check_findings(tree.root->findings, tree.findings.size());
    } else if (!tree.elements.empty()) {
        fail("elements without a structure tree root");
    }
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        check_kids(tree, tree.elements[i].kids, i);
        check_findings(tree.elements[i].finding_indices, tree.findings.size());
        auto const found = tree.element_index.find(tree.elements[i].object);
        if (found == tree.element_index.end() || found->second != i) {
            fail("the element index does not map an element to itself");
        }
    }
    if (tree.element_index.size() != tree.elements.size()) {
        fail("the element index maps objects that are not elements");
    }
}

// The document as far as the structure stage reads it: the raw model, the
// objects of the newest revision and the pages of the page tree.
void fill_structure_input(raw::RawDocument const& document, quorven::core::Document& input)
{
    namespace core = quorven::core;
    std::uint64_t const newest = document.revisions.size() - 1;
    for (raw::ObjRef const reference : raw::document::live_object_refs(document)) {
        if (auto object = raw::document::get_object(document, reference.num, reference.generation, newest)) {
            input.objects.objects.emplace(reference, std::move(*object));
        }
    }
    std::vector<core::RawPage> walked;
    std::vector<core::PageTreeIssue> issues;
    auto const& trailer = document.revisions.back().trailer;
    raw::Object const* root = trailer ? trailer->get("Root") : nullptr;
    if (root && root->as_reference()) {
        auto const catalog = input.objects.objects.find(*root->as_reference());
        raw::Dict const* dict = catalog == input.objects.objects.end() ? nullptr : catalog->second.object.as_dict();
        raw::Object const* pages = dict ? raw::object::dict_get(*dict, "Pages") : nullptr;
        if (pages && pages->as_reference()) {
            std::set<raw::ObjRef> visited;
            core::walk_page_tree(document, *pages->as_reference(), {}, 0, visited, walked, issues);
        }
    }
    for (std::size_t i = 0; i < walked.size(); ++i) {
        core::PageInfo page;
        page.object = walked[i].object;
        page.index = static_cast<std::uint32_t>(i);
        input.pages.push_back(page);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto bytes = raw::share_bytes(raw::Bytes(data, data + size));
    auto const loaded = raw::document::load(bytes);
    if (!loaded) {
        return 0;
    }
    raw::RawDocument const& document = *loaded;
    if (document.revisions.empty()) {
        fail("a loaded document has no revision");
    }
    for (auto const& diagnostic : document.diagnostics) {
        if (diagnostic.span.start > diagnostic.span.end || diagnostic.span.end > size) {
            fail("a finding's span lies outside the file");
        }
        (void)raw::diagnostic_message(diagnostic);
    }
    // A bounded number of lookups keeps one run short.
    int lookups = 0;
    for (raw::ObjRef const reference : raw::document::live_object_refs(document)) {
        if (++lookups > 256) {
            break;
        }
        auto const object
            = raw::document::get_object(document, reference.num, reference.generation, document.revisions.size() - 1);
        if (!object) {
            continue;
        }
        if (std::holds_alternative<raw::InFile>(object->location)) {
            if (!quorven::testkit::span_faults(object->object, size).empty()) {
                fail("an object's span lies outside the file");
            }
        }
        if (auto const* stream = object->object.as_stream()) {
            (void)raw::document::decode_stream(document, *stream);
        }
        (void)raw::document::resolve(document, reference);
    }

    quorven::core::Document input {"fuzz.pdf", bytes, *loaded, {}, {}, {}, {}, quorven::core::EngineError::Invalid, {}};
    fill_structure_input(input.raw, input);
    std::map<raw::ObjRef, std::uint32_t> pages;
    for (auto const& page : input.pages) {
        pages.insert_or_assign(*page.object, page.index);
    }
    auto const [tree, diagnostics] = quorven::core::analyze_tags(input, pages);
    if (diagnostics.size() != tree.findings.size()) {
        fail("a tag finding has no diagnostic");
    }
    check_tags(tree);
    return 0;
}
