#pragma once

// The canvas's page images as the window holds them: the requests, the
// images with their textures and the worker's channel ends. The cache's
// functions and the "quorven-render" worker are in page_cache.h.

#include "channel.h"
#include "state/error_chain.h"
#include "state/opening.h"
#include "textures.h"

#include <quorven/render/options.h>
#include <quorven/render/xray.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

namespace quorven::app::page_cache {

// The X-ray marks of an image.
struct XRay {
    bool invisible_items = false;
    // By item kind, innermost marked-content tag, role class, or artifact /
    // tagged / untagged.
    render::xray::XrayColouring colouring = render::xray::XrayColouring::Kind;
    std::uint8_t opacity = 128;
    friend bool operator==(XRay, XRay) = default;
};

// One page image with everything that changes its pixels.
struct RenderRequest {
    std::uint32_t page = 0;
    // Pixels per point in sixteenths; at least 1.
    std::uint32_t scale16 = 16;
    render::PaintFilter filter = render::PaintAll {};
    std::optional<std::uint32_t> clip_operator;
    bool alpha_tints = false;
    std::optional<XRay> xray;
    friend bool operator==(RenderRequest const&, RenderRequest const&) = default;

    [[nodiscard]] float scale() const { return static_cast<float>(scale16) / 16.0F; }
};

// Why a page has no image.
class OpenError final : public state::ChainedError {
public:
    enum class Kind : std::uint8_t { CannotStart, Stopped, Crashed, Load, Render };

    [[nodiscard]] static OpenError cannot_start(std::error_code error);
    [[nodiscard]] static OpenError stopped();
    [[nodiscard]] static OpenError crashed();
    [[nodiscard]] static OpenError load(std::shared_ptr<open::LoadError const> error);
    [[nodiscard]] static OpenError render(render::RenderError error);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // "cannot start the render thread", "the render thread stopped", "the
    // renderer crashed on this page", the load error's text, the render
    // error's text.
    std::string display() const override;
    // The operating-system error, the load error's cause, or the render
    // error's rewrite error.
    ChainedError const* cause() const override;

private:
    explicit OpenError(Kind kind);

    Kind m_kind;
    std::shared_ptr<state::IoError const> m_io;
    std::shared_ptr<open::LoadError const> m_load;
    std::optional<render::RenderError> m_render;
    std::shared_ptr<state::MessageError const> m_render_cause;
};

// A page image as the worker sends it: pixels, not a texture.
struct RenderResult {
    RenderRequest request;
    std::variant<std::vector<std::uint8_t>, OpenError> result = std::vector<std::uint8_t> {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    render::Transform page_to_pixel {1, 0, 0, 1, 0, 0};
    render::Transform pixel_to_page {1, 0, 0, 1, 0, 0};
};

// The answer to one request, with its texture uploaded.
struct RenderedPage {
    RenderRequest request;
    std::variant<textures::Handle, OpenError> result = textures::Handle {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    render::Transform page_to_pixel {1, 0, 0, 1, 0, 0};
    render::Transform pixel_to_page {1, 0, 0, 1, 0, 0};

    [[nodiscard]] textures::Handle const* texture() const { return std::get_if<textures::Handle>(&result); }
    [[nodiscard]] OpenError const* error() const { return std::get_if<OpenError>(&result); }
};

struct NotStarted { };
struct Running {
    channel::Sender<RenderRequest> requests;
    channel::Receiver<RenderResult> results;
    // Set when the cache lets go of the worker, so that it skips what is
    // left of its batch.
    std::shared_ptr<std::atomic<bool>> cancel;
};
struct Failed {
    OpenError error;
};
using Worker = std::variant<NotStarted, Running, Failed>;

struct PageCache {
    // Oldest first.
    std::vector<RenderedPage> rendered;
    Worker worker = NotStarted {};
    // The request last sent for each page and not answered yet.
    std::map<std::uint32_t, RenderRequest> pending;
    // The image with a texture last shown for each page, the placeholder
    // while another request for the page renders.
    std::map<std::uint32_t, RenderedPage> last_shown;
    // Results taken off the channel that wait for the upload budget.
    std::deque<RenderResult> arrived;
    // When the cache was last emptied (the document's installation) and
    // whether a page has shown an image since: the time to the first page.
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    bool first_shown = false;

    PageCache() = default;
    PageCache(PageCache&&) noexcept = default;
    PageCache& operator=(PageCache&&) noexcept;
    PageCache(PageCache const&) = delete;
    PageCache& operator=(PageCache const&) = delete;
    ~PageCache();
};

} // namespace quorven::app::page_cache
