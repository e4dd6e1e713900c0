// Feeds arbitrary bytes to the object parser: the indirect object at offset
// 0 and at every object header, and a run of bare values from the start. Any
// span outside the input, or a span that ends before it starts, aborts.

#include <quorven/raw/lexer.h>
#include <quorven/raw/parser.h>
#include <quorven/testing/object_walk.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace raw = quorven::raw;
namespace testkit = quorven::testkit;

// Enough values to get through any input the fuzzer sends while keeping one
// run short; each value consumes at least one byte.
constexpr int max_values = 4096;

void fail_on(std::vector<std::string> const& faults, char const* where)
{
    if (faults.empty()) {
        return;
    }
    for (auto const& fault : faults) {
        std::fprintf(stderr, "%s: %s\n", where, fault.c_str());
    }
    std::abort();
}

// Answers every reference, with a negative value for some, so that indirect
// /Length values of all kinds are tried.
std::optional<std::int64_t> some_length(std::uint32_t number, std::uint16_t generation)
{
    if (generation > 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number % 64) - 2;
}

void parse_values(raw::ByteView bytes)
{
    raw::Lexer lexer(bytes);
    for (int i = 0; i < max_values; ++i) {
        auto const before = lexer.pos;
        auto const value = raw::document::parse_value(lexer, 0);
        if (lexer.pos > bytes.size()) {
            std::fprintf(stderr, "parse_value left pos at %llu of %zu\n", static_cast<unsigned long long>(lexer.pos),
                bytes.size());
            std::abort();
        }
        if (value) {
            fail_on(testkit::span_faults(*value, bytes.size()), "parse_value");
            continue;
        }
        if (value.error() == raw::ParseStop::End || value.error() == raw::ParseStop::Stopped) {
            break;
        }
        // A closer or keyword is left unread: step over it.
        if (lexer.pos == before) {
            (void)raw::lexer::next_token(lexer);
        }
    }
    fail_on(testkit::span_faults(lexer.diagnostics, bytes.size()), "parse_value diagnostics");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    raw::ByteView const bytes(data, size);

    raw::RawDiagnostics diagnostics;
    if (auto parsed = raw::document::parse_indirect_object(bytes, 0, some_length, diagnostics)) {
        fail_on(testkit::span_faults(*parsed, size), "object at 0");
    }
    fail_on(testkit::span_faults(diagnostics, size), "object at 0, diagnostics");

    auto const summary = testkit::walk_indirect_objects(bytes);
    fail_on(summary.faults, "walk");

    parse_values(bytes);
    return 0;
}
