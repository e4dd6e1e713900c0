#pragma once

// The `reading-order` and `speech` subcommands: what an assistive technology
// makes of the tags, one page's reading order or the whole document's
// speech under one reader model, printed as JSON values whose members come
// in byte order of their keys.

#include <quorven/cli/commands.h>
#include <quorven/cli/error.h>
#include <quorven/cli/output.h>
#include <quorven/core/json.h>
#include <quorven/core/order.h>
#include <quorven/core/speech.h>

#include <expected>

namespace quorven::cli {

// The command line's names select the analysis' values by position.
[[nodiscard]] core::order::OrderSource core_order_source(OrderSource source);
[[nodiscard]] core::SpeechPreset core_speech_preset(SpeechPreset preset);

[[nodiscard]] core::json::Value reading_order_value(core::order::ReadingOrder const& order);
// One item, its optional members left out when absent.
[[nodiscard]] core::json::Value speech_item_value(core::SpeechItem const& item);
// The speech with its preset's label and rules; skipped items only with
// `show_skipped`.
[[nodiscard]] core::json::Value speech_value(core::Speech const& speech, bool show_skipped);

[[nodiscard]] std::expected<void, Error> run_reading_order(
    command::ReadingOrder const& command, Output& out, bool pretty);
[[nodiscard]] std::expected<void, Error> run_speech(command::Speech const& command, Output& out, bool pretty);

} // namespace quorven::cli
