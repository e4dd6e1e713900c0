/*
 * Runs Poppler's command-line programs on a PDF and parses their printed tables and text into
 * values that tests can compare. The two table readers, for fonts and images, skip the heading,
 * then read row by row and give up at the first row they cannot read. Two further functions
 * translate PDF colour space and filter names into the words of Poppler's image list, so that a
 * test can set its own reading of a file beside Poppler's.
 */
#include <quorven/testing/poppler.h>

#include <quorven/testing/process.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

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
    // A page is stored only when its form feed arrives, so "a\f\fb\f" gives "a", "" and "b". Empty
    // pages keep their place, and index 0 is the first page listed.
    for (char const c : tool->out) {
        if (c == '\f') {
            pages.push_back(std::move(page));
            // A moved-from string holds an unspecified value, so it must be cleared before the
            // next page is built in it.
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
        // One entry per page, in the order of page_texts. An empty page gives false, since any_of
        // finds nothing in an empty range.
        pages.push_back(
            std::ranges::any_of(text, [](char c) { return c != ' ' && c != '\n' && c != '\r' && c != '\t'; }));
    }
    return pages;
}

namespace {

// The font types pdffonts names, longest first so that a type is not taken
// for a shorter one it ends with.
constexpr std::string_view poppler_types[] = {"CID TrueType (OT)", "CID Type 0C (OT)", "CID TrueType", "CID Type 0C",
    "CID Type 0", "Type 1C (OT)", "TrueType (OT)", "Type 1C", "TrueType", "Type 1", "Type 3", "unknown"};

} // namespace

std::expected<std::vector<PopplerFont>, std::string> pdffonts(std::filesystem::path const& path)
{
    auto const result = run_tool({"pdffonts", path.string()});
    if (!result || result->exit_code != 0) {
        // An empty message means that the program did not run or failed; a row that could not be
        // read gives a message quoting it. Callers can tell the two apart by this.
        return std::unexpected(std::string {});
    }
    // The name, the type (which may hold spaces), the encoding, three
    // yes/no columns and the object number and generation, or "[none]".
    static std::regex const line_form(
        R"(^(.*\S)\s+(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+(\[none\]|(\d+)\s+(\d+))\s*$)");
    std::vector<PopplerFont> fonts;
    std::istringstream lines(result->out);
    std::string line;
    // The first two lines are the column headings and the rule of dashes below them.
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, line_form)) {
            return std::unexpected("pdffonts line not read: " + line);
        }
        PopplerFont font;
        std::string const name_and_type = match[1];
        // The first group holds name and type together. For "Foo  CID TrueType" the entry "CID
        // TrueType" is met before "TrueType", so "CID" does not end up in the name.
        for (std::string_view const type : poppler_types) {
            if (name_and_type.ends_with(type)) {
                font.type = type;
                auto name = name_and_type.substr(0, name_and_type.size() - type.size());
                // Drops the padding between the columns. If only spaces are left, npos + 1 wraps
                // to 0 and the whole name is erased.
                name.erase(name.find_last_not_of(' ') + 1);
                font.name = name;
                break;
            }
        }
        if (font.type.empty()) {
            return std::unexpected("pdffonts type not read: " + line);
        }
        font.embedded = match[3] == "yes";
        font.subset = match[4] == "yes";
        font.to_unicode = match[5] == "yes";
        // Groups 7 and 8 take part only when the row shows an object number; for "[none]" `object`
        // keeps its initial value.
        if (match[7].matched) {
            font.object = raw::ObjRef {
                static_cast<std::uint32_t>(std::stoul(match[7])), static_cast<std::uint16_t>(std::stoul(match[8]))};
        }
        fonts.push_back(std::move(font));
    }
    return fonts;
}

std::expected<std::vector<PopplerImage>, std::string> pdfimages(std::filesystem::path const& path)
{
    auto const result = run_tool({"pdfimages", "-list", path.string()});
    if (!result || result->exit_code != 0) {
        return std::unexpected(std::string {});
    }
    std::vector<PopplerImage> images;
    std::istringstream lines(result->out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        PopplerImage image;
        std::string num;
        std::string interpolate;
        std::string object;
        // `num` and `interpolate` are read just to step over their columns. Whatever follows the
        // object columns on the row is left unread.
        if (!(words >> image.page >> num >> image.type >> image.width >> image.height >> image.color >> image.components
                >> image.bits >> image.encoding >> interpolate >> object)) {
            return std::unexpected("pdfimages line not read: " + line);
        }
        // An object reference takes two words, as in "12 0", so the generation is still waiting in
        // `words`. "[inline]" is a single word, and the next column must not be read as a
        // generation.
        if (object != "[inline]") {
            std::uint32_t generation = 0;
            words >> generation;
            image.object
                = raw::ObjRef {static_cast<std::uint32_t>(std::stoul(object)), static_cast<std::uint16_t>(generation)};
        }
        images.push_back(std::move(image));
    }
    return images;
}

std::string poppler_color(std::string_view family)
{
    static std::map<std::string_view, std::string_view> const words {{"DeviceGray", "gray"}, {"CalGray", "gray"},
        {"G", "gray"}, {"DeviceRGB", "rgb"}, {"CalRGB", "rgb"}, {"RGB", "rgb"}, {"DeviceCMYK", "cmyk"},
        {"CMYK", "cmyk"}, {"Lab", "lab"}, {"ICCBased", "icc"}, {"Indexed", "index"}, {"I", "index"},
        {"Separation", "sep"}, {"DeviceN", "devn"}};
    auto const found = words.find(family);
    // A family outside the table comes back in parentheses, as in "(Pattern)", so it equals none
    // of the table's words and stays visible in a failed comparison.
    return found == words.end() ? fmt::format("({})", family) : std::string(found->second);
}

std::string poppler_encoding(std::vector<std::string> const& filters)
{
    // Filters are listed in decoding order, so the last one yields the image samples:
    // ASCII85Decode then DCTDecode gives "jpeg". No filter, or a general one such as FlateDecode,
    // gives "image".
    std::string const last = filters.empty() ? "" : filters.back();
    if (last == "DCTDecode" || last == "DCT") {
        return "jpeg";
    }
    if (last == "JPXDecode") {
        return "jpx";
    }
    if (last == "JBIG2Decode") {
        return "jbig2";
    }
    if (last == "CCITTFaxDecode" || last == "CCF") {
        return "ccitt";
    }
    return "image";
}

} // namespace quorven::testkit
