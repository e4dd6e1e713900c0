#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace quorven::app::platform {

namespace {

// A letter of each script that PDFs carry text in and Inter or JetBrains Mono
// lack, plus symbol blocks; fontconfig picks the preferred sans-serif face
// holding it. Greek and Cyrillic are in Inter; their entries still find a
// face for the letters Inter lacks.
constexpr char32_t script_samples[] = {
    U'\u03B1', // Greek
    U'\u0436', // Cyrillic
    U'\u0531', // Armenian
    U'\u05D0', // Hebrew
    U'\u0627', // Arabic
    U'\u0710', // Syriac
    U'\u0780', // Thaana
    U'\u0915', // Devanagari
    U'\u0995', // Bengali
    U'\u0A15', // Gurmukhi
    U'\u0A95', // Gujarati
    U'\u0B15', // Oriya
    U'\u0B95', // Tamil
    U'\u0C15', // Telugu
    U'\u0C95', // Kannada
    U'\u0D15', // Malayalam
    U'\u0D9A', // Sinhala
    U'\u0E01', // Thai
    U'\u0E81', // Lao
    U'\u0F40', // Tibetan
    U'\u1000', // Myanmar
    U'\u10D0', // Georgian
    U'\u1200', // Ethiopic
    U'\u13A0', // Cherokee
    U'\u1780', // Khmer
    U'\u1820', // Mongolian
    U'\u3042', // Hiragana, with the Japanese face first
    U'\u4E2D', // Han
    U'\uAC00', // Hangul
    U'\u2603', // Miscellaneous symbols
    U'\u222B', // Mathematical operators
};

// Maps the whole file read-only; the mapping is never undone, as the atlas
// reads the fonts for as long as the program runs.
std::span<std::byte const> map_file(char const* path)
{
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat status {};
    std::span<std::byte const> bytes;
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        auto const size = static_cast<std::size_t>(status.st_size);
        void* const address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address != MAP_FAILED) {
            bytes = {static_cast<std::byte const*>(address), size};
        }
    }
    ::close(fd);
    return bytes;
}

std::vector<SystemFont> look_up()
{
    std::vector<SystemFont> fonts;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return fonts;
    }
    std::set<std::string> seen;
    for (char32_t const sample : script_samples) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<FcChar8 const*>("sans-serif"));
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, static_cast<FcChar32>(sample));
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        FcCharSet* has = nullptr;
        int index = 0;
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
            && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch
            && FcCharSetHasChar(has, static_cast<FcChar32>(sample)) != FcFalse) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            std::string const path {reinterpret_cast<char const*>(file)};
            if (seen.insert(path).second) {
                std::span<std::byte const> const bytes = map_file(path.c_str());
                if (!bytes.empty()) {
                    fonts.push_back({bytes, static_cast<unsigned>(std::max(index, 0)), path, {sample}});
                }
            } else if (auto const font = std::ranges::find(fonts, path, &SystemFont::path); font != fonts.end()) {
                font->samples.push_back(sample);
            }
        }
        if (match != nullptr) {
            FcPatternDestroy(match);
        }
        FcCharSetDestroy(wanted);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return fonts;
}

} // namespace

std::vector<SystemFont> const& fallback_fonts()
{
    static std::vector<SystemFont> const fonts = look_up();
    return fonts;
}

} // namespace quorven::app::platform
