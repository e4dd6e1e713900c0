#pragma once

// The app's test helpers (headless GUI frames, stub programs, document
// states) live in quorven::app::testkit, which takes in the shared test kit
// of quorven::testkit too: in the app's tests, `testkit::` names a helper of
// either, whichever of the app's helper headers a test includes.

namespace quorven::testkit {
}

namespace quorven::app::testkit {

using namespace quorven::testkit;

} // namespace quorven::app::testkit
