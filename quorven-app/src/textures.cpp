/*
 * Holds the process-wide texture callbacks, the side limit and the count of living textures, and
 * wraps each new texture id in a shared handle. An upload gets its id from the installed maker;
 * the last handle to go returns it through `destroy`. The service therefore has to be installed
 * before the first upload and stay until the handles are gone.
 */
#include "textures.h"

#include <atomic>
#include <utility>

namespace quorven::app::textures {

namespace {

Service& service()
{
    static Service installed;
    return installed;
}

std::function<ImTextureID(std::uint8_t const*, int, int)>& nearest_maker()
{
    static std::function<ImTextureID(std::uint8_t const*, int, int)> installed;
    return installed;
}

// Relaxed order is enough for this number, since no other data is published through it.
std::atomic<std::size_t>& live()
{
    static std::atomic<std::size_t> count {0};
    return count;
}

std::atomic<std::uint32_t>& largest_side()
{
    static std::atomic<std::uint32_t> side {16384};
    return side;
}

} // namespace

void set_max_side(std::uint32_t side)
{
    largest_side().store(side, std::memory_order_relaxed);
}

std::uint32_t max_side()
{
    return largest_side().load(std::memory_order_relaxed);
}

void set_service(Service installed)
{
    service() = std::move(installed);
}

void set_nearest_maker(std::function<ImTextureID(std::uint8_t const* rgba, int width, int height)> create)
{
    nearest_maker() = std::move(create);
}

Texture::Texture(ImTextureID id, std::uint32_t width, std::uint32_t height)
    : m_id(id)
    , m_width(width)
    , m_height(height)
{
    live().fetch_add(1, std::memory_order_relaxed);
}

Texture::~Texture()
{
    live().fetch_sub(1, std::memory_order_relaxed);
    // Looks up the service at destruction, not the one that made the texture, so a replacement
    // must be able to free older ids.
    if (service().destroy) {
        service().destroy(m_id);
    }
}

Handle upload(std::uint8_t const* rgba, std::uint32_t width, std::uint32_t height)
{
    if (!service().create || width == 0 || height == 0) {
        return nullptr;
    }
    ImTextureID const id = service().create(rgba, static_cast<int>(width), static_cast<int>(height));
    if (id == ImTextureID_Invalid) {
        return nullptr;
    }
    return std::make_shared<Texture const>(id, width, height);
}

Handle upload_nearest(std::uint8_t const* rgba, std::uint32_t width, std::uint32_t height)
{
    // Without a `create`, `upload` returns none, so a nearest maker alone makes no textures.
    if (!nearest_maker() || !service().create) {
        return upload(rgba, width, height);
    }
    if (width == 0 || height == 0) {
        return nullptr;
    }
    ImTextureID const id = nearest_maker()(rgba, static_cast<int>(width), static_cast<int>(height));
    if (id == ImTextureID_Invalid) {
        return nullptr;
    }
    return std::make_shared<Texture const>(id, width, height);
}

std::size_t live_count()
{
    return live().load(std::memory_order_relaxed);
}

} // namespace quorven::app::textures
