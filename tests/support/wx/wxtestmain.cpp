// GoogleTest entry point for tests that need the toolkit's base library
// initialised (events, threads, file names). A toolkit assertion fails the
// running test unless an ExpectedAsserts expects it.
#include <gtest/gtest.h>

#include <wx/init.h>

#include "expectedasserts.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk())
        return 1;
    failOnToolkitAsserts();
    return RUN_ALL_TESTS();
}
