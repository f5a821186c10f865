// Dialog tests run in a sandbox of fresh temporary folders.
#include "sandboxed_run.h"

int main(int argc, char** argv) { return RunTestsInSandbox(argc, argv, "arkwell-dialogs"); }
