// Reading an encrypted file against reading its plain twin: the raw load,
// every live object looked up and every stream decoded, for the largest
// corpus file rewritten by qpdf with object streams, once without
// encryption and once per encryption (empty user password). The plain twin
// is the peer each encrypted run is read against.

#include <quorven/raw/document.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

namespace {

namespace raw = quorven::raw;
namespace testkit = quorven::testkit;

constexpr char const* layout = "--object-streams=generate";

// Index 0 is the plain twin; index k > 0 is encryption k - 1 of the first
// four (RC4 40 and 128 bits, AES 128 and 256 bits).
raw::SharedBytes const& file(std::size_t index)
{
    static testkit::ScratchDir const dir {"quorven-bench"};
    static std::array<raw::SharedBytes, 5> const files = [] {
        std::array<raw::SharedBytes, 5> made {};
        auto const largest = testkit::largest_corpus_pdfs(1);
        auto const source = largest.empty() ? std::nullopt : testkit::read_file(largest.front().path);
        if (!source || !testkit::has_tool("qpdf")) {
            return made;
        }
        if (auto const path = testkit::qpdf_rewrite(dir, *source, "plain", layout)) {
            made[0] = testkit::read_shared(*path);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            auto const& encryption = testkit::qpdf_encryptions[k];
            auto const path = testkit::qpdf_encrypt(
                dir, *source, encryption.name, "", "owner", encryption.bits, encryption.options, layout);
            if (path) {
                made[k + 1] = testkit::read_shared(*path);
            }
        }
        return made;
    }();
    return files[index];
}

void BM_ReadEverything(benchmark::State& state)
{
    auto const index = static_cast<std::size_t>(state.range(0));
    raw::SharedBytes const& bytes = file(index);
    if (!bytes) {
        state.SkipWithError("corpus or qpdf not found");
        return;
    }
    std::int64_t decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        auto const loaded = raw::document::load(bytes);
        if (!loaded || (index > 0 && !loaded->decryption)) {
            state.SkipWithError("the file did not open");
            return;
        }
        std::uint64_t const newest = loaded->revisions.size() - 1;
        for (auto const reference : raw::document::live_object_refs(*loaded)) {
            auto const object = raw::document::get_object(*loaded, reference.num, reference.generation, newest);
            if (object && object->object.as_stream()) {
                if (auto result = raw::document::decode_stream(*loaded, *object->object.as_stream())) {
                    decoded += static_cast<std::int64_t>(result->data.size());
                }
            }
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * decoded);
    state.SetLabel(index == 0 ? "plain" : testkit::qpdf_encryptions[index - 1].name);
}
BENCHMARK(BM_ReadEverything)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
