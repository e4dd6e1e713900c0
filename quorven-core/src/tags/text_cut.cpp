/*
 * Shortens a UTF-8 string in one pass, counting characters by their first bytes and remembering
 * where the ellipsis would go.
 */
#include "tags/text_cut.h"

namespace quorven::core::tags {

std::string cut_text(std::string text, std::size_t max_chars)
{
    if (max_chars == 0) {
        return {};
    }
    // Byte position where each character starts; continuation bytes are
    // 10xxxxxx.
    std::size_t chars = 0;
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            continue;
        }
        // With a limit of 3, the third character's start becomes the cut, used only if a fourth
        // turns up.
        if (chars == max_chars - 1) {
            cut = i;
        }
        if (++chars > max_chars) {
            text.resize(cut);
            text += "\u2026";
            return text;
        }
    }
    return text;
}

} // namespace quorven::core::tags
