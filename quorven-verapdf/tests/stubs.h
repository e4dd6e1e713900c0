/*
 * Wraps the test kit's script writers so that a failed write, which yields an empty path, is
 * recorded as a test failure where it happens.
 */
#pragma once

// Stand-ins for Java and veraPDF: small shell scripts written into a scratch
// folder.

#include <quorven/testing/environment.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorven::verapdf::stubs {

using Environment = testkit::ScopedEnvironment;

inline std::filesystem::path script(std::filesystem::path const& path, std::string const& body)
{
    auto written = testkit::write_script(path, body);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a path.
    EXPECT_FALSE(written.empty()) << "could not write " << path;
    return written;
}

inline std::filesystem::path java(std::filesystem::path const& home, std::string const& version, int status = 0,
    std::filesystem::path const& reported_home = {})
{
    auto written = testkit::write_java_stub(home, version, status, reported_home);
    EXPECT_FALSE(written.empty()) << "could not write a Java stub in " << home;
    return written;
}

} // namespace quorven::verapdf::stubs
