#pragma once

// GPU textures of rendered pages. OpenGL may only be called on the frame
// thread, so workers hand over pixels and the frame thread makes and frees
// the textures here. The program installs a service that talks to OpenGL;
// tests install one that hands out fake handles.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorven::app::textures {

struct Service {
    // Uploads straight-alpha RGBA rows (top row first) with linear
    // filtering and clamped edges.
    std::function<ImTextureID(std::uint8_t const* rgba, int width, int height)> create;
    std::function<void(ImTextureID)> destroy;
};

// Installs the service; an empty one makes no textures.
void set_service(Service service);
// Installs the maker of nearest-neighbour textures, which `destroy` frees
// too; without one `create` makes them.
void set_nearest_maker(std::function<ImTextureID(std::uint8_t const* rgba, int width, int height)> create);

// One texture, freed when the last holder lets go of it. Holders live on the
// frame thread only.
class Texture {
public:
    Texture(ImTextureID id, std::uint32_t width, std::uint32_t height);
    Texture(Texture const&) = delete;
    Texture& operator=(Texture const&) = delete;
    ~Texture();

    [[nodiscard]] ImTextureID id() const { return m_id; }
    [[nodiscard]] std::uint32_t width() const { return m_width; }
    [[nodiscard]] std::uint32_t height() const { return m_height; }
    // Four bytes per pixel.
    [[nodiscard]] std::uint64_t bytes() const { return std::uint64_t {m_width} * m_height * 4U; }

private:
    ImTextureID m_id;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

using Handle = std::shared_ptr<Texture const>;

// Uploads the pixels; none when no service is installed or it made nothing.
[[nodiscard]] Handle upload(std::uint8_t const* rgba, std::uint32_t width, std::uint32_t height);

// As `upload`, sampled nearest-neighbour, so that magnified pixels stay
// sharp.
[[nodiscard]] Handle upload_nearest(std::uint8_t const* rgba, std::uint32_t width, std::uint32_t height);

// The largest texture side the GPU takes; 16384 until the program reads it.
void set_max_side(std::uint32_t side);
[[nodiscard]] std::uint32_t max_side();

// Textures alive now, for tests and the dump.
[[nodiscard]] std::size_t live_count();

} // namespace quorven::app::textures
