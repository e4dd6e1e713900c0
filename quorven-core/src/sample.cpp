#include <quorven/core/sample.h>

#include "embedded_data.h"

namespace quorven::core::sample {

Sample struct_rich()
{
    return {
        "struct-rich.pdf", std::span<std::uint8_t const>(embedded::struct_rich_pdf, embedded::struct_rich_pdf_size)};
}

} // namespace quorven::core::sample
