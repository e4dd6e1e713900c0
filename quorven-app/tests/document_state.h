#pragma once

// A window state that shows a document loaded from bytes in the test, as
// installing it would leave it, without the opening job.

#include "app_testkit.h"
#include "state/app_state.h"

#include <quorven/core/document.h>
#include <quorven/core/sample.h>
#include <quorven/core/tree.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::app::testkit {

inline void show_document(state::AppState& state, raw::Bytes bytes, std::string name = "fixture.pdf")
{
    auto loaded = core::load_document(std::move(name), std::move(bytes));
    ASSERT_TRUE(loaded.has_value());
    std::vector<core::TreeNode> const tags = core::navigation_tree(*loaded, {core::TreeKind::Tree::Tags, 0});
    state::ElementSummary summary = state::summarize_elements(*loaded, tags);
    state.document = state::OpenDocument {std::move(*loaded), "/tmp/" + name, {}, {}, {}, !tags.empty()};
    state.document->views = state::DerivedViews {};
    state.document->views.element_summary = std::move(summary);
    state.document->view.page = 0;
}

inline raw::Bytes sample_bytes()
{
    auto const sample = core::sample::struct_rich();
    return raw::Bytes(sample.bytes.begin(), sample.bytes.end());
}

inline void show_sample(state::AppState& state)
{
    show_document(state, sample_bytes(), "struct-rich.pdf");
}

} // namespace quorven::app::testkit
