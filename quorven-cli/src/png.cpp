/*
 * Writes RGBA pixels to disk as a PNG, so that the target path never shows a half-written image.
 * The extension and a clash with the input file are checked first, before anything is created.
 * libspng then encodes into a temporary file beside the target, which is flushed, synced and
 * closed before it is renamed into place. Once the temporary exists, a failure on the way removes
 * it again and leaves the target as it was.
 */
#include <quorven/cli/png.h>

#include <quorven/cli/dispatch.h>

#include <spng.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quorven::cli::png {
namespace {

// Extensions of image formats other than PNG that a user may plausibly ask
// for; any other extension is not an image format at all.
constexpr std::array<std::string_view, 18> other_image_extensions {"jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp",
    "ico", "pnm", "pbm", "pgm", "ppm", "pam", "tga", "dds", "exr", "hdr", "avif"};

// Folds ASCII letters only and keeps other bytes, so the result does not depend on the locale:
// `JPeG` becomes `jpeg`.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Owns one encoder context and frees it on every way out of the scope. A copy would free it twice,
// so copying is off. get() is null if the allocation failed.
class SpngContext {
public:
    SpngContext()
        : m_context(spng_ctx_new(SPNG_CTX_ENCODER))
    {
    }
    SpngContext(SpngContext const&) = delete;
    SpngContext& operator=(SpngContext const&) = delete;
    ~SpngContext() { spng_ctx_free(m_context); }
    [[nodiscard]] spng_ctx* get() const { return m_context; }

private:
    spng_ctx* m_context;
};

// Compares device and inode, so a link to the input counts as the input. A path that cannot be
// examined gives false, as with an output that does not exist yet.
bool same_file(std::filesystem::path const& a, std::filesystem::path const& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace

std::expected<void, Error> check_extension(std::filesystem::path const& path)
{
    // Only the last suffix counts: `a.jpg.PNG` passes, `a.png.jpg` is unsupported, and `page` or
    // `.png` has no extension and gets the last message.
    std::string extension = path.extension().native();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    std::string const folded = lower(extension);
    if (folded == "png") {
        return {};
    }
    if (std::find(other_image_extensions.begin(), other_image_extensions.end(), folded)
        != other_image_extensions.end()) {
        return std::unexpected(Error(fmt::format("unsupported image format `{}`; only png is written", folded)));
    }
    return std::unexpected(
        Error(fmt::format("cannot tell the image format of {} from its extension", displayed(path))));
}

std::expected<void, Error> write_rgba(std::filesystem::path const& path, std::span<std::uint8_t const> pixels,
    std::uint32_t width, std::uint32_t height, std::filesystem::path const& keep)
{
    if (auto checked = check_extension(path); !checked) {
        return checked;
    }
    if (same_file(path, keep)) {
        return std::unexpected(Error("the output is the input file"));
    }
    std::filesystem::path const folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().native() + ".XXXXXX")).native();
    // mkstemp replaces the six X characters in place, so the string must be writable. Using the
    // target's own folder keeps the later rename within one directory.
    int const fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        Error error(fmt::format("cannot create a file in {}", displayed(folder)));
        error.caused_by(system_message(errno));
        return std::unexpected(std::move(error));
    }
    // The new file gets the permissions an ordinary new file would get.
    mode_t const mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
    std::FILE* file = ::fdopen(fd, "wb");
    auto const fail = [&](Error error) {
        if (file) {
            std::fclose(file);
        } else {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(error));
    };
    if (!file) {
        return fail(Error(system_message(errno)));
    }

    SpngContext context;
    if (!context.get()) {
        return fail(Error("out of memory"));
    }
    spng_ihdr header {};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int code = spng_set_ihdr(context.get(), &header);
    // Rendered pages are mostly runs of one colour, which deflate packs
    // best unfiltered: trying every row filter and compressing harder took
    // four fifths of a render's time and gave larger files.
    if (code == 0) {
        code = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    }
    if (code == 0) {
        code = spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 2);
    }
    if (code == 0) {
        code = spng_set_png_file(context.get(), file);
    }
    if (code == 0) {
        // The buffer must hold exactly width * height * 4 bytes, so a 10 by 5 image needs 200;
        // libspng reports any other size as an error.
        code = spng_encode_image(context.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    if (code != 0) {
        return fail(Error(spng_strerror(code)));
    }
    if (std::fflush(file) != 0 || ::fsync(fd) != 0) {
        return fail(Error(system_message(errno)));
    }
    // fclose also closes fd, so the failure paths from here on unlink the temporary themselves;
    // fail would close the descriptor again.
    int const closed = std::fclose(file);
    file = nullptr;
    if (closed != 0) {
        int const error_number = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(Error(system_message(error_number)));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first because unlink may overwrite errno.
        int const error_number = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(Error(system_message(error_number)));
    }
    return {};
}

} // namespace quorven::cli::png
