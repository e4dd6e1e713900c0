#pragma once

// Comparing the facts of corpus files with another reader's: each
// difference is either explained in a table kept beside its test, with its
// reason, or a failure.

#include <quorven/core/document.h>
#include <quorven/testing/corpus.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quorven::core::testing {

// A difference that has a reason: the file, the object and the column.
using DifferenceKey = std::tuple<std::string, std::uint32_t, std::string>;

// Compares what was found with the table of explained differences: an
// unexplained difference and a table entry that no longer occurs both fail.
// Every difference is printed with its reason.
inline void check_differences(std::vector<std::pair<DifferenceKey, std::string>> const& found,
    std::map<DifferenceKey, std::string_view> const& explained)
{
    std::set<DifferenceKey> seen;
    for (auto const& [key, text] : found) {
        auto const& [file, object, column] = key;
        seen.insert(key);
        auto const reason = explained.find(key);
        if (reason == explained.end()) {
            ADD_FAILURE() << file << " object " << object << " " << column << ": " << text;
            continue;
        }
        std::cout << file << " object " << object << " " << column << ": " << text << " (" << reason->second << ")\n";
    }
    for (auto const& [key, reason] : explained) {
        if (!seen.contains(key)) {
            ADD_FAILURE() << "explained difference no longer occurs: " << std::get<0>(key) << " object "
                          << std::get<1>(key) << " " << std::get<2>(key);
        }
    }
}

// The lines, each ended by a newline: the differences a walk over the corpus
// found, in one failure message.
inline std::string joined(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The loaded document of a corpus file, or nothing when it cannot be read
// or loaded.
inline std::optional<Document> load_entry(testkit::CorpusEntry const& entry)
{
    auto bytes = testkit::read_file(entry.path);
    if (!bytes) {
        return std::nullopt;
    }
    auto document = load_document(entry.file, std::move(*bytes));
    if (!document) {
        return std::nullopt;
    }
    return std::move(*document);
}

// Calls `body` with every PDF of the corpus that `peer` (a Poppler tool's
// reader) lists something of: the file, what the peer lists and the file
// loaded. A peer that fails on a file is a failure of the test.
template<typename Peer, typename Body>
void for_each_listed_file(Peer const& peer, Body const& body)
{
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const theirs = peer(entry.path);
        if (!theirs) {
            EXPECT_EQ(theirs.error(), "");
            continue;
        }
        if (theirs->empty()) {
            continue;
        }
        auto const document = load_entry(entry);
        ASSERT_TRUE(document);
        body(entry, *theirs, *document);
    }
}

} // namespace quorven::core::testing
