#pragma once

// A page that shows every widget of the UI kit, for the program's own
// desktop tests. Shown in place of the empty shell when the test switch
// QUORVEN_TEST_DIR is set together with QUORVEN_TEST_PAGE=widgets, or the
// lines of text in ten scripts with QUORVEN_TEST_PAGE=scripts.

#include "state/app_state.h"

namespace quorven::app::shell {

bool test_page_requested();
void draw_test_page(state::AppState const& state);

} // namespace quorven::app::shell
