// The output file's last step: the completed file takes the output's name,
// replacing an earlier file or, when asked, never.
#include "core/outputfile.h"

#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "files.h"
#include "scratchdir.h"

namespace {

TEST(OutputFile, CommitReplacesAnEarlierFileOnlyWhenAsked)
{
    struct Case {
        const char* what;
        bool earlier;
        OutputFile::Replace replace;
        int result;
        const char* content; // of the output afterwards
    };
    const std::vector<Case> cases = {
        {"nothing earlier", false, OutputFile::Replace::No, 0, "new"},
        {"earlier, kept", true, OutputFile::Replace::No, EEXIST, "earlier"},
        {"earlier, replaced", true, OutputFile::Replace::Yes, 0, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testDirectory("commit");
        const std::string target = dir + "/out.ogg";
        if (c.earlier) {
            ASSERT_TRUE(writeFile(target, "earlier"));
        }
        OutputFile file(wxString::FromUTF8(target));
        FILE* stream = file.create();
        ASSERT_NE(stream, nullptr) << file.error();
        ASSERT_GE(std::fputs("new", stream), 0);
        ASSERT_EQ(std::fclose(stream), 0);
        EXPECT_EQ(file.commit(c.replace), c.result);
        EXPECT_EQ(readFile(target), c.content);
        // The temporary file is gone either way.
        EXPECT_EQ(folderListing(dir), "out.ogg");
    }
}

} // namespace
