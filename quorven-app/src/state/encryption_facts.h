#pragma once

// The facts of a file's encryption dictionary that the encrypted-file
// notice, the title bar and the file information show: filter, cipher and
// key length, permissions, and whether the empty user password opens it.
// `states::encrypted::encryption_facts` reads them.

#include <quorven/core/crypto.h>
#include <quorven/raw/document.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorven::app::states::encrypted {

using core::crypto::UserPasswordCheck;

// The permissions of /P in this order (ISO 32000-1, table 22).
enum class Permission : std::uint8_t {
    Print,
    Modify,
    Copy,
    Annotate,
    FillForms,
    ExtractForAccessibility,
    Assemble,
    PrintHighQuality
};

struct EncryptionFacts {
    // /Filter without its slash; "(none)" when it is missing or not a name.
    std::string filter;
    // The cipher, e.g. "RC4 40-bit", "AESV2 128-bit", "None", "unknown".
    std::string algorithm;
    std::optional<std::string> subfilter;
    std::optional<std::uint32_t> v;
    std::optional<std::uint32_t> r;
    // The low 32 bits of /P.
    std::optional<std::int32_t> p;
    // Indexed by `Permission`; none without /P. The standard handler
    // requires /P, so its absence says nothing about what is allowed.
    std::optional<std::array<bool, 8>> permissions;
    // The newest trailer's /Encrypt when it is a reference.
    std::optional<raw::ObjRef> encrypt_ref;
    // The key length that goes with `algorithm`.
    std::uint32_t key_bits = 0;
    bool encrypt_metadata = true;
    UserPasswordCheck user_password = UserPasswordCheck::Untested;
    friend bool operator==(EncryptionFacts const&, EncryptionFacts const&) = default;

    // Whether `permission` is granted; none when /P is missing.
    [[nodiscard]] std::optional<bool> allows(Permission permission) const
    {
        if (!permissions) {
            return std::nullopt;
        }
        return (*permissions)[static_cast<std::size_t>(permission)];
    }
};

} // namespace quorven::app::states::encrypted
