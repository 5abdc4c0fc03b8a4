#include "parallelsession.h"

#include <gtest/gtest.h>

TEST(ParallelSession, MoviesSideBySideShareTheProcessorsForTheirEncoders)
{
    const struct {
        unsigned processors;
        size_t workers;
        size_t movies;
        unsigned threads;
    } cases[] = {
        {2, 2, 8, 1},                    // two movies on two processors: one thread each
        {2, 4, 8, 1},                    // more movies than processors: still one each
        {8, 4, 8, 2},     {16, 4, 8, 4}, // never more than the compressor's own count
        {64, 16, 100, 4}, {16, 8, 2, 4}, // only two movies can run: they share among two
        {4, 8, 3, 1},                    // three running on four processors
        {0, 2, 2, 1},                    // processors unknown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, " << c.workers << " workers, " << c.movies
                                        << " movies");
        EXPECT_EQ(ParallelSession::encoderThreadsFor(c.processors, c.workers, c.movies), c.threads);
    }
}
