#pragma once

// Errors as chains of display texts: each error names its cause, and
// `format_error_chain` writes them all.

#include <string>
#include <system_error>
#include <utility>

namespace quorven::app::state {

// An error that can name its cause, for `format_error_chain`.
class ChainedError {
public:
    virtual ~ChainedError() = default;
    virtual std::string display() const = 0;
    virtual ChainedError const* cause() const { return nullptr; }
};

// The error's text followed by each cause's text, joined by ": ".
std::string format_error_chain(ChainedError const& error);

// An I/O failure as a chain link.
class IoError final : public ChainedError {
public:
    explicit IoError(std::error_code code)
        : m_code(code)
    {
    }
    std::string display() const override;

private:
    std::error_code m_code;
};

// Another library's message as a chain link.
class MessageError final : public ChainedError {
public:
    explicit MessageError(std::string text)
        : m_text(std::move(text))
    {
    }
    std::string display() const override { return m_text; }

private:
    std::string m_text;
};

// A file whose writing failed: "cannot write {path}", caused by the I/O error.
class WriteError final : public ChainedError {
public:
    WriteError(std::string path, std::error_code code)
        : m_path(std::move(path))
        , m_io(code)
    {
    }
    std::string display() const override;
    ChainedError const* cause() const override { return &m_io; }

private:
    std::string m_path;
    IoError m_io;
};

} // namespace quorven::app::state
