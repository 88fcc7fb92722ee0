#pragma once
// Main: brings the shell up in its fixed order on the one user-interface thread, runs the
// main loop and returns the process's exit code.

#include <QString>

namespace turnova {

int Main(int argc, char** argv);

// What the console window does with a command line handed over by a second start.
void receiveHandedOverCommandLine(const QString& commandLine);

}  // namespace turnova
