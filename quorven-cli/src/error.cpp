#include <quorven/cli/error.h>

#include <cstring>

namespace quorven::cli {

Error Error::from_chain(std::vector<std::string> const& chain)
{
    Error error(chain.front());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        error.caused_by(chain[i]);
    }
    return error;
}

Error& Error::context(std::string message)
{
    m_chain.insert(m_chain.begin(), std::move(message));
    return *this;
}

Error& Error::caused_by(std::string message)
{
    m_chain.push_back(std::move(message));
    return *this;
}

std::string Error::full_text() const
{
    std::string text;
    for (std::size_t i = 0; i < m_chain.size(); ++i) {
        if (i > 0) {
            text += ": ";
        }
        text += m_chain[i];
    }
    return text;
}

std::string error_line(Error const& error)
{
    return "error: " + error.full_text() + "\n";
}

std::string system_message(int error_number)
{
    // strerror_r in its GNU form may return a static string instead of
    // filling the buffer, so use whichever pointer it hands back.
    char buffer[256] = {};
    char const* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("unknown error");
}

} // namespace quorven::cli
