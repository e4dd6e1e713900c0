// Cost of each navigation tree beside the load of the same file: pages,
// objects, tags, the content of every page, artifacts, resources and
// diagnostics, on the three largest PDF files of the corpus and its largest
// tagged file (nothing is run when the corpus is absent) and on a generated document of 1,000 pages,
// each page showing text in one font and drawing one shared image and one
// form. The cached trees are timed through their builders, since the cache
// answers every later request with a copy; the peer of every tree is the
// load of its file (with its captures and, from 1,000 objects on, its
// cached trees).

#include <quorven/core/document.h>
#include <quorven/core/resources.h>
#include <quorven/core/tree.h>
#include <quorven/core/view.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

using Tree = core::TreeKind::Tree;

struct Loaded {
    std::string name;
    raw::Bytes bytes;
    std::unique_ptr<core::Document> document;
};

void load(benchmark::State& state, raw::Bytes const& bytes)
{
    quorven::bench::timed_loads(
        state, bytes, [](core::Document const& document) { benchmark::DoNotOptimize(document.pages.data()); });
}

std::size_t node_count(std::vector<core::TreeNode> const& nodes)
{
    std::size_t count = nodes.size();
    for (auto const& node : nodes) {
        count += node_count(node.children);
    }
    return count;
}

void tree(benchmark::State& state, core::Document const& document, Tree kind)
{
    std::size_t nodes = 0;
    for (auto _ : state) {
        std::vector<core::TreeNode> built;
        switch (kind) {
        case Tree::Objects:
            built = core::objects_tree(document);
            break;
        case Tree::Tags:
            built = core::view::tags_tree(document);
            break;
        case Tree::Resources:
            built = core::resources::resources_tree(document);
            break;
        case Tree::Content:
            // Every page's content tree, as stepping through the pages asks
            // for them.
            for (std::uint32_t page = 0; page < document.pages.size(); ++page) {
                auto content = core::navigation_tree(document, {Tree::Content, page});
                built.insert(
                    built.end(), std::make_move_iterator(content.begin()), std::make_move_iterator(content.end()));
            }
            break;
        default:
            built = core::navigation_tree(document, {kind});
            break;
        }
        nodes = node_count(built);
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}

// `count` pages, each with text in /F1, the shared image /Im0 and the form
// /Fm0, which has resources of its own.
raw::Bytes generated_pages(std::uint32_t count)
{
    quorven::testkit::PdfBuilder builder;
    std::string kids;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t const page = 10 + 2 * i;
        kids += fmt::format("{} 0 R ", page);
        builder.add_object(page, fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R >>", page + 1));
        builder.add_stream(page + 1, "",
            fmt::format("/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Page {} of the generated file) Tj ET EMC "
                        "q 100 0 0 100 72 500 cm /Im0 Do Q q 1 0 0 1 72 300 cm /Fm0 Do Q",
                i + 1));
    }
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2,
            fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 "
                        "R >> /XObject << /Im0 4 0 R /Fm0 5 0 R >> >> >>",
                kids, count))
        .add_object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_stream(
            4, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x80")
        .add_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F2 3 0 R >> >>",
            "BT /F2 10 Tf (In a form) Tj ET 0 0 m 100 100 l S")
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    auto entries = quorven::testkit::largest_corpus_pdfs(3);
    // And the largest tagged file, for the tags tree.
    std::optional<quorven::testkit::CorpusEntry> tagged;
    for (auto const& entry : quorven::testkit::corpus_entries()) {
        if (entry.is_pdf() && entry.category == "tagged" && (!tagged || entry.bytes > tagged->bytes)) {
            tagged = entry;
        }
    }
    if (tagged) {
        entries.push_back(*tagged);
    }
    if (entries.empty()) {
        quorven::bench::note_corpus_missing();
    }
    // Loaded once, before any timing, and kept until the end.
    std::vector<Loaded> files;
    files.reserve(entries.size() + 1);
    for (auto const& entry : entries) {
        auto bytes = quorven::testkit::read_file(entry.path);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", entry.path.c_str());
            return 1;
        }
        files.push_back({entry.path.filename().string(), std::move(*bytes), nullptr});
    }
    files.push_back({"generated_1000_pages", generated_pages(1000), nullptr});
    for (auto& file : files) {
        auto document = core::load_document(file.name, raw::Bytes(file.bytes));
        if (!document) {
            std::fprintf(stderr, "cannot load %s\n", file.name.c_str());
            return 1;
        }
        file.document = std::make_unique<core::Document>(std::move(*document));
    }

    constexpr std::pair<Tree, char const*> kinds[] {{Tree::Pages, "pages"}, {Tree::Objects, "objects"},
        {Tree::Tags, "tags"}, {Tree::Content, "content_all_pages"}, {Tree::Artifacts, "artifacts"},
        {Tree::Resources, "resources"}, {Tree::Diagnostics, "diagnostics"}};
    for (auto const& file : files) {
        benchmark::RegisterBenchmark(fmt::format("BM_Load/{}", file.name).c_str(),
            [&bytes = file.bytes](benchmark::State& state) { load(state, bytes); })
            ->Unit(benchmark::kMillisecond);
        for (auto const& [kind, name] : kinds) {
            benchmark::RegisterBenchmark(fmt::format("BM_Tree/{}/{}", file.name, name).c_str(),
                [&document = *file.document, kind](benchmark::State& state) { tree(state, document, kind); })
                ->Unit(benchmark::kMillisecond);
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
