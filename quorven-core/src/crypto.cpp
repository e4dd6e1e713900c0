/*
 * Wraps the raw layer's MD5 and RC4 for this namespace and finds out whether a document's
 * encryption accepts an empty user password. The password check copies the standard security
 * handler's values into the raw layer's inputs, has a key derived from them and turns the outcome
 * into a three-way answer. Nothing is kept between calls.
 */
#include <quorven/core/crypto.h>

#include <quorven/raw/security.h>

#include <algorithm>

namespace quorven::core::crypto {

std::string_view crypto_error_text(CryptoError error)
{
    switch (error) {
    case CryptoError::EmptyKey:
        return "the RC4 key is empty";
    }
    return "unknown error";
}

Md5Digest md5(raw::ByteView data)
{
    return raw::security::md5(data);
}

std::expected<raw::Bytes, CryptoError> rc4(raw::ByteView key, raw::ByteView data)
{
    auto out = raw::security::rc4(key, data);
    if (!out) {
        return std::unexpected(CryptoError::EmptyKey);
    }
    return std::move(*out);
}

std::string_view user_password_check_word(UserPasswordCheck check)
{
    switch (check) {
    case UserPasswordCheck::Required:
        return "required";
    case UserPasswordCheck::Empty:
        return "empty";
    case UserPasswordCheck::Untested:
        return "untested";
    }
    return "untested";
}

UserPasswordCheck check_empty_user_password(StandardSecurityValues const& values)
{
    // The optional values are dereferenced below, so a missing one has to end the check here.
    if (values.filter != "Standard" || !values.revision || !values.owner_key || !values.user_key
        || !values.permissions) {
        return UserPasswordCheck::Untested;
    }
    std::uint32_t const revision = *values.revision;
    if (revision < 2 || revision > 4) {
        return UserPasswordCheck::Untested;
    }
    raw::security::KeyInputs inputs;
    inputs.revision = revision;
    inputs.owner = *values.owner_key;
    inputs.user = *values.user_key;
    // Keeps the bit pattern of a negative /P: -4 becomes 0xFFFFFFFC.
    inputs.permissions = static_cast<std::uint32_t>(*values.permissions);
    inputs.id_first = values.id_first;
    inputs.encrypt_metadata = values.encrypt_metadata;
    // Bits become bytes, held between 5 and 16: 128 gives 16, and 0 is raised to 5.
    inputs.key_length = std::clamp<std::size_t>(values.key_bits / 8U, 5, 16);
    auto const key = raw::security::empty_password_key(inputs);
    if (key) {
        return UserPasswordCheck::Empty;
    }
    // Other failures say nothing about the password, so they count as untested.
    return key.error().failure == raw::security::KeyFailure::PasswordRequired ? UserPasswordCheck::Required
                                                                              : UserPasswordCheck::Untested;
}

} // namespace quorven::core::crypto
