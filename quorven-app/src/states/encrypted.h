#pragma once

// The facts of a file's encryption dictionary that the encrypted-file
// notice, the title bar and the file information show: filter, cipher and
// key length, permissions, and whether the empty user password opens it.

#include "state/encryption_facts.h"

#include <quorven/raw/document.h>

#include <optional>

namespace quorven::app::states::encrypted {

// The facts of the raw document's encryption dictionary, or none when it
// has none. Entries that are missing or of the wrong kind give the
// defaults; never fails.
[[nodiscard]] std::optional<EncryptionFacts> encryption_facts(raw::RawDocument const& raw);

} // namespace quorven::app::states::encrypted
