// Feeds arbitrary bytes to the whole raw load: header, startxref, the
// cross-reference chain and its repairs, object streams, every object and
// the checks. The load must never fail on damage (only a missing header is
// an error), every finding must lie inside the file and every lookup of a
// live object must stay inside the file too.

#include <quorven/raw/document.h>
#include <quorven/testing/object_walk.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

namespace raw = quorven::raw;

[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "load fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto bytes = std::make_shared<raw::Bytes const>(data, data + size);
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
    return 0;
}
