// The simulated hosts of the Windows build load only into this project's
// programs: a program that does not hold the simulated game (as a game with
// a real loader does not) cannot load them.
#include <gtest/gtest.h>

#include <string>

#include "os/sim_os.h"

namespace {

TEST(HostGuardTest, SimulatedHostsRefuseProgramsThatAreNotOurs) {
    ASSERT_FALSE(simOsProgramHoldsTheGame()) << "this test's program is linked as an ordinary program";
    for (const char* host : {QUINDRAL_SIM_TREMIX, QUINDRAL_SIM_PARVEX}) {
        SCOPED_TRACE(host);
        std::string why;
        void* library = simOsLoadModule(host, &why);
        EXPECT_EQ(library, nullptr);
        EXPECT_EQ(why, "") << "refused by its entry point, not missing";
        if (library)
            simOsUnloadModule(library);
    }
}

}  // namespace
