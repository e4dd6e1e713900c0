#include <quorven/core/format.h>

#include <fmt/format.h>

namespace quorven::core {

std::string format_number(double value)
{
    std::string text = fmt::format("{:.4f}", value);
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

std::string format_rect(Rect const& rect)
{
    return fmt::format("[{} {} {} {}]", format_number(rect.x0), format_number(rect.y0), format_number(rect.x1),
        format_number(rect.y1));
}

} // namespace quorven::core
