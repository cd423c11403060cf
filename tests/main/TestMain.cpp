// Every test binary's entry point: the application's real platform collaborators first (a test
// replaces the ones it fakes through ScopedServices), then the tests.
#include "platform/assembly/application/ApplicationServices.hpp"
#include "support/Patience.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // A patience setting the tests cannot read stops them here, before any case starts a wait.
    corvantis::testing::patienceFactor();
    platform::installApplicationServices();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
