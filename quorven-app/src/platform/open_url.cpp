/*
 * Hands addresses to xdg-open and turns paths into file addresses. The user guide is looked for
 * first relative to the running executable, then in the source tree, and the web address is the
 * last resort. A guide that is found goes through file_url, so its address has the form open_url
 * takes.
 */
#include "platform/open_url.h"

#include "platform/process.h"

namespace quorven::app::platform {

static_assert(std::char_traits<char>::length(url_waiter_name) <= max_thread_name);

namespace {

// ASCII ranges rather than isalnum, which follows the locale and could let other bytes through
// unescaped.
bool is_unreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
        || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

std::expected<void, std::error_code> open_url(std::string const& url)
{
    if (url.empty() || url.starts_with('-')) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    auto const pid = spawn_program({.program = "xdg-open", .arguments = {url}});
    if (!pid) {
        return std::unexpected(pid.error());
    }
    reap_in_background(*pid, url_waiter_name);
    return {};
}

std::string file_url(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::path const absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ignored);
    constexpr char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char const character : absolute.native()) {
        // A plain char may be signed, and a negative value would break the table lookups below. A
        // space, 0x20, becomes "%20", and the two UTF-8 bytes of "é" become "%C3%A9".
        auto const byte = static_cast<unsigned char>(character);
        if (is_unreserved(byte) || byte == '/') {
            url.push_back(character);
        } else {
            url.push_back('%');
            url.push_back(digits[byte >> 4U]);
            url.push_back(digits[byte & 0x0FU]);
        }
    }
    return url;
}

std::string user_guide_address(std::filesystem::path const& source_dir)
{
    std::error_code error;
    // canonical fails for a path that does not exist, so a missing guide is caught by `error`.
    std::filesystem::path const guide = std::filesystem::canonical(source_dir / "docs" / "user-guide.md", error);
    if (error || !std::filesystem::is_regular_file(guide, error)) {
        return std::string {user_guide_web_address};
    }
    return file_url(guide);
}

std::filesystem::path installed_guide(std::filesystem::path const& program)
{
    return program.parent_path().parent_path() / QUORVEN_INSTALLED_GUIDE;
}

std::string user_guide_address()
{
    std::error_code error;
    std::filesystem::path const program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path const guide = std::filesystem::canonical(installed_guide(program), error);
        if (!error && std::filesystem::is_regular_file(guide, error)) {
            return file_url(guide);
        }
    }
    return user_guide_address(QUORVEN_SOURCE_DIR);
}

} // namespace quorven::app::platform
