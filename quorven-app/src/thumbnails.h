#pragma once

// The small page images of the page list, rendered on the "quorven-thumbs"
// thread from the window's document. The page asked for last is rendered
// first; every page is asked for once. Pixels cross to the frame thread,
// which uploads them within its budget.

#include "channel.h"
#include "state/thumbnail_images.h"

#include <quorven/core/document.h>
#include <quorven/render/options.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quorven::app::thumbnails {

// The render scale of a page whose visible box (MediaBox within CropBox) is
// `width` by `height` points: the longer side becomes about 120 pixels; a
// degenerate box counts as an A4 page's height.
[[nodiscard]] float thumbnail_scale(double width, double height);

// The scale of `page` of `document` by its visible box.
[[nodiscard]] float page_scale(core::PageInfo const& page);

// The renderer of the window's loaded `document`, made on the worker, which
// shares the document and keeps it until it ends: pages are drawn with an
// engine document of the worker's own over the document's bytes. Without a
// document there is no renderer, and no page gets a picture.
[[nodiscard]] std::function<PageRenderer()> document_renderer(std::shared_ptr<core::Document const> document);

// The worker's body: answers the newest request first until the request
// channel closes or the reply channel is gone.
void thumbnail_worker(channel::Receiver<std::uint32_t> requests, channel::Sender<Reply> replies,
    std::function<PageRenderer()> make_renderer);

} // namespace quorven::app::thumbnails
