// Runs a window test program's tests in a sandbox: the data folder, the secret
// key, the temporary folders and the autostart folder are all fresh temporary
// folders, removed afterwards.
#pragma once

int RunTestsInSandbox(int argc, char** argv, const char* sandbox_name);
