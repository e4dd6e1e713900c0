#pragma once

// The Operators tab of the drawer and the texts about operators that other
// tabs share: what an operator painted as text, its one-line summary, the
// source of a marked-content sequence and the label of the content stream
// an operator was read from.

#include "state/app_state.h"
#include "theme/theme.h"

#include <quorven/core/capture.h>
#include <quorven/core/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::drawer::operators {

// The Unicode text of the glyphs the operator painted, in order, glyphs
// without text left out; none when it painted no glyph with text.
[[nodiscard]] std::optional<std::string> op_text(core::CapturedPage const& page, core::capture::CapturedOp const& op);

struct OpSummary {
    std::string name;
    std::string explanation;
    std::uint32_t index = 0;
    friend bool operator==(OpSummary const&, OpSummary const&) = default;
};

// The operator at `index` with its explanation; none when the page has no
// operator at that position carrying that execution index.
[[nodiscard]] std::optional<OpSummary> op_summary(core::CapturedPage const& page, std::uint32_t index);

// "/{} <<{}>> BDC … EMC" with the tag and its properties ("/{} {}" joined
// by spaces), "/{} BMC … EMC" without properties; empty without a sequence.
[[nodiscard]] std::string mc_source(core::capture::MarkedSequence const* sequence);

// The object of the content stream an operator was read from: a form's own
// reference, or the i-th reference of the page's /Contents as its facts
// write it.
[[nodiscard]] std::optional<core::ObjRef> content_stream_ref(
    core::Document const& document, std::uint32_t page, core::capture::ContentSource const& source);

// "{} {} R" of that stream, else "page content #{}" or "form /{}".
[[nodiscard]] std::string stream_label(
    core::Document const& document, std::uint32_t page, core::capture::ContentSource const& source);

// The references "N G R" in a value text, in order.
[[nodiscard]] std::vector<core::ObjRef> references_in(std::string_view text);

// The state note of the operators table: "text object", "font {} {}pt",
// "Tlm [...]", "CTM [...]", "{} glyphs · {:.1} pt", "depth {}" or empty.
[[nodiscard]] std::string state_note(core::CapturedPage const& page, core::capture::CapturedOp const& op);

// The colour of an operator's name in the table.
[[nodiscard]] theme::Color32 name_colour(core::capture::CapturedOp const& op);

// The tab's body: the operators of the current page, following the
// selection.
void show(state::AppState& state);

} // namespace quorven::app::drawer::operators
