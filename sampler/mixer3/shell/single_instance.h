#pragma once
// One Turnova per user. A lock file in the user's runtime folder says whether another
// instance runs; the first instance listens on a local socket there (user-only access, the
// peer's uid checked), and a second start sends its command line over it. What arrives is
// posted to the console window, whose handler opens it like a command line, so a hand-over
// can open a file, folder or playlist and never carries a switch.
#include <QByteArray>
#include <QString>

#include "shell/switches.h"

namespace tnv::platform {
class ConsoleWindow;
}

namespace turnova {

QString instanceFolder();      // the user's runtime folder (0700)
QString instanceSocketPath();  // the first instance's socket

// Takes the instance lock for this process; true when another live process holds it.
bool anotherInstanceRuns();
// Starts listening on the hand-over socket and delivers every received command line to the
// window. Only the instance holding the lock replaces a socket left by a dead one.
bool markFirstInstance(tnv::platform::ConsoleWindow* window);
// Sends a command line to the first instance and waits (at most 2 s) for its confirmation;
// false when none listens.
bool handOverCommandLine(const QString& commandLine);

enum class SecondStart { GoOn, End };
// The second-start test of the start-up: hands a command line over and ends, or asks whether
// to start another copy.
SecondStart secondStartTest(const CommandLine& cmd);

// What a hand-over connection has sent so far: Complete with the command line once its line
// ends, Incomplete while it may still come, Refused when it can never be taken (over the size
// limit without an end).
enum class HandOverLine { Incomplete, Complete, Refused };
HandOverLine takeHandOverLine(const QByteArray& received, QString& commandLine);

// Stops listening and releases the lock (shutdown and tests).
void releaseInstance();

}  // namespace turnova
