// The program's entry point; the checker itself is runCheck. The arguments
// come as UTF-8 on every system (on Windows from the UTF-16 command line).
#include "check.h"
#include "os/sim_os.h"

int main(int argc, char** argv) {
    return runCheck(simOsProgramArguments(argc, argv), stdout);
}
