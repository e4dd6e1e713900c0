#include <quorven/core/format.h>

#include <cmath>

#include <fmt/format.h>

namespace quorven::core {
namespace {

// The byte length of the first `count` code points of `text` (all of it when
// it has fewer), and whether the text has more than `count` of them. A byte
// that does not start a sequence counts as one character, as it will when it
// is shown as U+FFFD.
std::pair<std::size_t, bool> prefix_of_chars(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    std::size_t seen = 0;
    while (offset < text.size() && seen < count) {
        auto const lead = static_cast<unsigned char>(text[offset]);
        std::size_t length = 1;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = lead < 0xF0 ? 3 : 1;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        std::size_t step = 1;
        while (step < length && offset + step < text.size()
            && (static_cast<unsigned char>(text[offset + step]) & 0xC0) == 0x80) {
            ++step;
        }
        offset += step;
        ++seen;
    }
    return {offset, offset < text.size()};
}

} // namespace

std::string format_decimal(double value, std::uint16_t max_decimals)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // fmt rounds on the exact binary value, so a tie is a true tie.
    std::string text = fmt::format("{:.{}f}", value, max_decimals);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    if (text == "-0") {
        text = "0";
    }
    return text;
}

std::string format_number(double value)
{
    return format_decimal(value, 4);
}

std::string format_rect(Rect const& rect)
{
    return fmt::format("[{} {} {} {}]", format_number(rect.x0), format_number(rect.y0), format_number(rect.x1),
        format_number(rect.y1));
}

std::string truncate_text(std::string_view text, std::size_t max)
{
    auto const [whole, longer] = prefix_of_chars(text, max);
    if (!longer) {
        return std::string(text);
    }
    if (max == 0) {
        return {};
    }
    auto const [kept, _] = prefix_of_chars(text, max - 1);
    std::string out(text.substr(0, kept));
    out += "…";
    return out;
}

std::string truncate_value(std::string_view text)
{
    auto const [kept, longer] = prefix_of_chars(text, 160);
    if (!longer) {
        return std::string(text);
    }
    std::string out(text.substr(0, kept));
    out += "…";
    return out;
}

std::string artifact_kind_text(capture::ArtifactInfo const& artifact)
{
    std::string text;
    if (artifact.type) {
        text += fmt::format(" /{}", *artifact.type);
    }
    if (artifact.subtype) {
        text += fmt::format(" /{}", *artifact.subtype);
    }
    return text;
}

std::string mc_label(capture::MarkedSequence const& sequence)
{
    auto const& properties = sequence.properties;
    if (properties.artifact) {
        return "Artifact" + artifact_kind_text(*properties.artifact);
    }
    if (properties.mcid) {
        return fmt::format("{} MCID {}", properties.tag, *properties.mcid);
    }
    return properties.tag;
}

} // namespace quorven::core
