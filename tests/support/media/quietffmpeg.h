// FFmpeg's own log silenced for a whole test program: the fixtures hold
// damaged and cut files on purpose, and its complaints about them would bury
// the test output. Register it once in the test program:
//
//     const auto* const quiet = testing::AddGlobalTestEnvironment(new QuietFfmpeg);
#pragma once

#include <gtest/gtest.h>

class QuietFfmpeg : public testing::Environment {
public:
    void SetUp() override;
};
