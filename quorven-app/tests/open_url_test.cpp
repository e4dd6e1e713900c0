#include "platform/open_url.h"

#include "stub_program.h"

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorven::app::platform {
namespace {

using Arguments = std::vector<std::string>;

TEST(OpenUrlTest, FileUrlKeepsOnlyUnreservedBytesAndSlashes)
{
    struct Case {
        std::string path;
        std::string url;
    } const cases[] = {
        {"/a/b-c_d.e~f/Z9.pdf", "file:///a/b-c_d.e~f/Z9.pdf"},
        {"/tmp/a b.pdf", "file:///tmp/a%20b.pdf"},
        // Each of these would end the path or start an escape, a query or a
        // fragment if left alone.
        {"/x/100%/#1?.pdf", "file:///x/100%25/%231%3F.pdf"},
        {"/é/€", "file:///%C3%A9/%E2%82%AC"},
        {"/a:b;c=d&e+f,g'h(i)", "file:///a%3Ab%3Bc%3Dd%26e%2Bf%2Cg%27h%28i%29"},
        {"/bad\xff\x01", "file:///bad%FF%01"},
    };
    // Encoding works on bytes, not characters: é is the two bytes C3 A9 in UTF-8 and gives %C3%A9.
    // The last row is not valid UTF-8, yet its bytes are encoded like the others instead of being
    // refused.
    for (Case const& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(file_url(row.path), row.url);
    }
    // A relative path is taken against the working folder.
    EXPECT_EQ(file_url("rel.pdf"), file_url(std::filesystem::current_path() / "rel.pdf"));
}

class OpenUrlStubTest : public testing::Test {
protected:
    quorven::testkit::ScratchDir m_dir {"quorven-open-url"};
    // Members are initialised in the order they are declared, so m_dir has to stand above the stub
    // and the PATH value that are built from it.
    std::filesystem::path m_stub = quorven::testkit::write_script(m_dir.file("xdg-open"), testkit::record_arguments);
    // The scratch folder comes first so that the stub is found before an installed xdg-open. The
    // old PATH follows it, and an unset PATH becomes an empty string because std::string must not
    // be built from a null pointer.
    quorven::testkit::ScopedEnvironment m_path {{"PATH",
        m_dir.path().string() + ":" + std::string {std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""}}};
};

TEST_F(OpenUrlStubTest, XdgOpenGetsTheAddressAsItsOneArgument)
{
    ASSERT_FALSE(m_stub.empty());
    std::string const awkward = file_url("/tmp/quorven dir/100% #1 ?é.pdf");
    EXPECT_EQ(awkward, "file:///tmp/quorven%20dir/100%25%20%231%20%3F%C3%A9.pdf");
    // The second address holds a space, & and $HOME, which a shell would split on or expand.
    // Getting it back unchanged shows that it travels as a single argument.
    for (std::string const& url : {awkward, std::string {"https://example.com/a b?c=1&d=$HOME#e"}}) {
        SCOPED_TRACE(url);
        auto const opened = open_url(url);
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        EXPECT_EQ(testkit::recorded_arguments(m_stub), std::optional {Arguments {url}});
    }
}

TEST_F(OpenUrlStubTest, RefusedAddressesStartNothing)
{
    // An address that xdg-open would take for an option never reaches it.
    for (std::string const url : {"", "-e", "--manual"}) {
        SCOPED_TRACE(url);
        auto const opened = open_url(url);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), std::errc::invalid_argument);
    }
    // The recorder's log is named after the stub with .args added. += appends to the file name,
    // where / would name a child of the stub.
    std::filesystem::path log = m_stub;
    log += ".args";
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(OpenUrlTest, MissingXdgOpenIsTheSystemError)
{
    quorven::testkit::ScratchDir const empty {"quorven-open-url-empty"};
    // PATH names one empty folder, so the lookup has no candidate to start.
    quorven::testkit::ScopedEnvironment const path {{"PATH", empty.path().string()}};
    auto const opened = open_url("https://example.com/");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), std::errc::no_such_file_or_directory);
}

TEST(OpenUrlTest, UserGuideIsTheResolvedLocalFileElseTheWebCopy)
{
    quorven::testkit::ScratchDir const dir {"quorven-user-guide"};
    std::filesystem::path const tree = dir.file("source tree");
    ASSERT_TRUE(quorven::testkit::write_file(tree / "docs" / "user-guide.md", "# Guide\n"));
    std::filesystem::create_directory_symlink(tree, dir.file("link"));
    // canonical needs an existing file, so the guide is written first. It also resolves links
    // above the scratch folder, which a path joined by hand would keep.
    std::filesystem::path const real = std::filesystem::canonical(tree / "docs" / "user-guide.md");
    struct Case {
        std::filesystem::path source;
        std::string address;
    } const cases[] = {
        {tree, file_url(real)},
        // Symbolic links are resolved away.
        {dir.file("link"), file_url(real)},
        {dir.file("link") / ".." / "source tree", file_url(real)},
        {dir.file("missing"), std::string {user_guide_web_address}},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(user_guide_address(row.source), row.address);
    }
    EXPECT_TRUE(file_url(real).find("source%20tree") != std::string::npos);
}

// `make install` puts the guide in the prefix's documentation folder, beside
// the program's bin folder, where the Help menu looks first; the source tree
// of this build has its guide.
TEST(UserGuide, InstalledCopyLiesBesideTheProgram)
{
    EXPECT_EQ(installed_guide("/usr/local/bin/quorven-app"),
        std::filesystem::path("/usr/local/share/doc/quorven/user-guide.md"));
    EXPECT_TRUE(user_guide_address().starts_with("file://")) << user_guide_address();
    EXPECT_TRUE(user_guide_address().ends_with("/docs/user-guide.md")) << user_guide_address();
}

} // namespace
} // namespace quorven::app::platform
