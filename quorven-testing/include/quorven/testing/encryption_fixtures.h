#pragma once

// Small files whose /Encrypt dictionary is broken or hostile in one way
// each, for the tests of the security handler and as seeds of the load
// fuzzer.

#include <quorven/raw/object.h>

#include <string>
#include <vector>

namespace quorven::testkit {

struct EncryptionFixture {
    // A short name that can serve as a file name.
    std::string name;
    raw::Bytes bytes;
    // A phrase that the encrypted-content-unreadable message contains.
    std::string reason;
};

// The minimal file (catalog, page tree, one page with a content stream and
// an /Info string) with an /Encrypt dictionary that is sound except for one
// thing, such as a missing /O, a short /U, /R 99, /Length 0 or a short /UE.
[[nodiscard]] std::vector<EncryptionFixture> hostile_encryption_fixtures();

} // namespace quorven::testkit
