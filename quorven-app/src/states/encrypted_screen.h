#pragma once

// The notice that replaces the document view of an encrypted file: what is
// encrypted, the facts of its /Encrypt dictionary, what works and what does
// not, and the two ways into the parts that work.

#include "states/encrypted.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <string_view>

namespace quorven::app::state {
struct AppState;
} // namespace quorven::app::state

namespace quorven::app::states::encrypted {

// "/Encrypt  12 0 R", or "/Encrypt  inline" for a dictionary written in the
// trailer itself.
[[nodiscard]] std::string encrypt_line(EncryptionFacts const& facts);

// "V 4 · R 4 · AESV2, 128-bit": /V and /R ("?" when absent) and the
// algorithm, whose key length is set off by a comma.
[[nodiscard]] std::string version_text(EncryptionFacts const& facts);

struct FactRow {
    std::string_view label;
    std::string value;
};

// The rows of the facts panel: Filter, Version, User password, Permissions
// ("unknown" without /P) and Metadata.
[[nodiscard]] std::array<FactRow, 5> fact_rows(EncryptionFacts const& facts);

// The text of the user-password row that is shown in the good colour.
inline constexpr std::string_view opens_without_asking = "empty: opens without asking";

// Draws the notice in `area` (the central area, screen points) when a
// document with encryption facts is open; nothing otherwise. Its buttons
// switch the navigator to Objects or Pages after the notice is drawn, which
// leaves the notice.
void show(state::AppState& state, ImRect const& area);

} // namespace quorven::app::states::encrypted
