#include <quorven/testing/poppler.h>

#include <quorven/testing/process.h>

namespace quorven::testkit {

std::vector<bool> pages_with_text(std::filesystem::path const& path)
{
    std::vector<bool> pages;
    auto const tool = run_tool({"pdftotext", "-q", path.string(), "-"});
    if (!tool) {
        return pages;
    }
    bool text = false;
    for (char const c : tool->out) {
        if (c == '\f') {
            pages.push_back(text);
            text = false;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            text = true;
        }
    }
    return pages;
}

} // namespace quorven::testkit
