// The program's entry point; the converter itself is runConvert. The
// arguments come as UTF-8 on every system (on Windows from the UTF-16
// command line).
#include "convert.h"
#include "os/sim_os.h"

int main(int argc, char** argv) {
    return runConvert(simOsProgramArguments(argc, argv), stdout);
}
