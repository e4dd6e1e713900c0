#pragma once

// The error value of the command-line program: a message, the context
// messages added on the way up, and the chain of causes below it. Its full
// text is what the program prints after "error: ".

#include <string>
#include <string_view>
#include <vector>

namespace quorven::cli {

class Error {
public:
    explicit Error(std::string message) { m_chain.push_back(std::move(message)); }
    // The error whose outermost message is the chain's first and whose
    // causes are the rest, in order. The chain must not be empty.
    [[nodiscard]] static Error from_chain(std::vector<std::string> const& chain);

    // Wraps the error in a context message, which becomes the outermost
    // message; the former outermost message becomes its first cause.
    Error& context(std::string message);
    // Adds a cause below the innermost one (for example the system's message
    // under "cannot read {}").
    Error& caused_by(std::string message);

    // The outermost message.
    [[nodiscard]] std::string const& message() const { return m_chain.front(); }
    // Outermost first, then every cause from the outside in.
    [[nodiscard]] std::vector<std::string> const& chain() const { return m_chain; }
    // The messages of chain() joined by ": ".
    [[nodiscard]] std::string full_text() const;

private:
    std::vector<std::string> m_chain;
};

// The line written to standard error for a failure: "error: ", the full text
// and a newline.
[[nodiscard]] std::string error_line(Error const& error);

// The system's message for an errno value, e.g. "No such file or directory".
[[nodiscard]] std::string system_message(int error_number);

} // namespace quorven::cli
