#pragma once

// Loads a document while recording every progress report, so that tests can
// check the stages and counts a load reports and cancel it at a chosen call.

#include <quorven/core/document.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quorven::core::testing_support {

using Call = std::tuple<LoadStage, std::uint64_t, std::uint64_t>;

struct Recorded {
    std::expected<Document, LoadError> result;
    std::vector<Call> calls;
};

// `on_call` runs after each report is recorded; it may set the cancel flag.
inline Recorded load_recording(raw::Bytes bytes, std::function<void(LoadProgress&, Call const&)> on_call = {},
    std::string const& name = "test.pdf")
{
    Recorded recorded {std::unexpected(LoadCancelled {}), {}};
    LoadProgress progress;
    progress.cancel = std::make_shared<std::atomic<bool>>(false);
    progress.report = [&](LoadStage stage, std::uint64_t done, std::uint64_t total) {
        recorded.calls.emplace_back(stage, done, total);
        if (on_call) {
            on_call(progress, recorded.calls.back());
        }
    };
    recorded.result = load_document(name, std::move(bytes), progress);
    return recorded;
}

} // namespace quorven::core::testing_support
