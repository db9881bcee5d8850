// The program from its command line to its end.
#pragma once

#include <functional>

class piSingleApplication;

// The whole program: command line, single instance, SDK, backup copy, drive
// discovery, dialog loop and shutdown; returns the exit code. `onApplication` runs
// once the application object exists (tests answer the windows from there).
int StrongboxMain(int argc, char** argv,
                  const std::function<void(piSingleApplication&)>& onApplication = {});
