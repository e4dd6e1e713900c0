#pragma once

// The speech of the document under one reader model as the panels hold it:
// the items, the footnote pairs resolved between them, where each node's
// first item is, and the counts of spoken and skipped items.

#include <quorven/core/speech.h>
#include <quorven/core/target.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorven::app::state {

struct DerivedViews;
using core::SpeechPreset;

// Hashes a target by its key text.
struct TargetHash {
    std::size_t operator()(core::SelectionTarget const& target) const;
};

// One footnote link resolved between two items.
struct NotePair {
    core::SelectionTarget note;
    // The other end named by the note's link.
    core::SelectionTarget other;
    // Absent without a reference item, or when it is the other end.
    std::optional<core::SelectionTarget> reference;
    std::optional<std::uint32_t> note_page;
    std::optional<std::uint32_t> reference_page;
    std::uint64_t items_apart = 0;
    friend bool operator==(NotePair const&, NotePair const&) = default;
};

struct SpeechView {
    core::Speech speech;
    std::vector<NotePair> note_pairs;
    // The index of the first item of each node.
    std::unordered_map<core::SelectionTarget, std::size_t, TargetHash> first_item;
    std::uint64_t spoken = 0;
    std::uint64_t skipped = 0;
};

// The view over a speech already built.
[[nodiscard]] SpeechView make_speech_view(core::Speech speech);

} // namespace quorven::app::state

namespace quorven::app::state::speech {

// The speech under `preset`, built on the first request and shared after.
// The caller makes sure that `document` is the open one.
[[nodiscard]] std::shared_ptr<SpeechView const> speech_for(
    DerivedViews& views, core::Document const& document, SpeechPreset preset);

// A speech built on the worker thread "quorven-speech" from the window's
// document, which the worker shares while it reads it, so that a large
// document does not stall a frame. The worker holds a ticket of the
// window's workers for its whole life.
struct SpeechJob {
    SpeechPreset preset = SpeechPreset::Structure;
    struct Channel {
        std::atomic<bool> cancel {false};
        std::atomic<bool> done {false};
        std::shared_ptr<SpeechView const> result;
    };
    std::shared_ptr<Channel> channel;
    SpeechJob() = default;
    SpeechJob(SpeechJob&&) noexcept = default;
    SpeechJob& operator=(SpeechJob&&) noexcept;
    SpeechJob(SpeechJob const&) = delete;
    SpeechJob& operator=(SpeechJob const&) = delete;
    // Asks the worker to stop; it never blocks.
    ~SpeechJob();
};

// Documents with more painted items than this have their speech built on
// the worker.
inline constexpr std::uint64_t background_speech_items = 200'000;

// The speech under `preset` when it is ready: at once for a small document
// (built now), or once the worker has delivered it; none while it is
// being built (`speech_for` waits instead). `document` is the open one,
// shared with the worker, which reads it beside the frame. `wake` is called from the
// worker when the speech is ready. Only one worker runs at a time; a
// request for another preset waits for it.
// `background_items` moves the line between the two, for tests.
[[nodiscard]] std::shared_ptr<SpeechView const> speech_when_ready(DerivedViews& views,
    std::shared_ptr<core::Document const> const& document, SpeechPreset preset, std::function<void()> const& wake = {},
    std::uint64_t background_items = background_speech_items);

} // namespace quorven::app::state::speech
