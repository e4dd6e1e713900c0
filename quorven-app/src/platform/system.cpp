/*
 * Names and deprioritises the calling thread through Linux calls, and checks UTF-8 by decoding it;
 * the functions share no state.
 */
#include "platform/system.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorven::app::platform {

std::optional<std::string> system_reduce_motion_answer()
{
    return std::nullopt;
}

void name_this_thread(char const* name)
{
    pthread_setname_np(pthread_self(), name);
}

void yield_to_the_frame_thread()
{
    // On Linux the nice value belongs to the thread, and threads it starts
    // inherit it.
    constexpr int background_nice = 10;
    // setpriority wants the kernel's thread id, which is not what pthread_self returns.
    auto const thread = static_cast<id_t>(syscall(SYS_gettid));
    static_cast<void>(setpriority(PRIO_PROCESS, thread, background_nice));
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        auto const lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        unsigned minimum = 0;
        unsigned code = 0;
        if (lead < 0x80U) {
            ++index;
            continue;
        }
        if ((lead & 0xE0U) == 0xC0U) {
            length = 2;
            minimum = 0x80U;
            code = lead & 0x1FU;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3;
            minimum = 0x800U;
            code = lead & 0x0FU;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4;
            minimum = 0x10000U;
            code = lead & 0x07U;
        } else {
            // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot begin a character.
            return false;
        }
        // Checked first, so that the loop below never reads past the end of a text cut off inside
        // a character.
        if (text.size() - index < length) {
            return false;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            auto const next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            code = (code << 6) | (next & 0x3FU);
        }
        // Refuses overlong forms, surrogates and values past the end of Unicode. The bytes C0 80
        // decode to 0, below the two-byte minimum of 0x80; ED A0 80 decode to 0xD800, a surrogate.
        if (code < minimum || code > 0x10FFFFU || (code >= 0xD800U && code <= 0xDFFFU)) {
            return false;
        }
        index += length;
    }
    return true;
}

} // namespace quorven::app::platform
