/*
 * Joins an error and its causes into one line, outermost first, as in "cannot write a.pdf:
 * Permission denied", following `cause()` until it returns null.
 */
#include "state/error_chain.h"

namespace quorven::app::state {

std::string format_error_chain(ChainedError const& error)
{
    std::string text = error.display();
    for (ChainedError const* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
        text += ": ";
        text += cause->display();
    }
    return text;
}

std::string IoError::display() const
{
    return m_code.message();
}

std::string WriteError::display() const
{
    return "cannot write " + m_path;
}

} // namespace quorven::app::state
