// A small program around the application object, for the process-level checks until the front
// end's entry runs it: builds the object over the real parts, obeys the command line given as
// arguments, logs one line, says "ready" on standard output and waits for a line on standard
// input ("quit" ends normally; a kill leaves the crash mark behind).
#include <cstdio>
#include <iostream>
#include <string>

#include "frontend/application.h"
#include "frontend/turnova.h"

int main(int argc, char** argv) {
  std::string commandLine = argv[0];
  for (int k = 1; k < argc; ++k) commandLine += std::string(" \"") + argv[k] + "\"";
  deckcore::Turnova frontEnd;
  try {
    deckcore::TurnovaApplication app(frontEnd, {});
    app.handleCommandLine(commandLine, false);
    app.writeLog("driver running with " + commandLine);
    std::cout << "ready " << app.dataFolder << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
  } catch (const deckcore::FrontEndStartError& error) {
    std::cerr << error.what() << std::endl;
    return 2;
  }
  return 0;
}
