#include <quorven/testing/poppler.h>

#include <quorven/testing/process.h>

#include <algorithm>

namespace quorven::testkit {

std::vector<std::string> page_texts(std::filesystem::path const& path)
{
    std::vector<std::string> pages;
    auto const tool = run_tool({"pdftotext", "-q", "-enc", "UTF-8", path.string(), "-"});
    if (!tool) {
        return pages;
    }
    // Every page ends with a form feed.
    std::string page;
    for (char const c : tool->out) {
        if (c == '\f') {
            pages.push_back(std::move(page));
            page.clear();
        } else {
            page += c;
        }
    }
    return pages;
}

std::vector<bool> pages_with_text(std::filesystem::path const& path)
{
    std::vector<bool> pages;
    for (std::string const& text : page_texts(path)) {
        pages.push_back(
            std::ranges::any_of(text, [](char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\t'; }));
    }
    return pages;
}

} // namespace quorven::testkit
