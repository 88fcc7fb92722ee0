#pragma once
// One Turnova per user. A lock file in the user's runtime folder says whether another
// instance runs; the first instance listens on a local socket there (user-only access, the
// peer's uid checked), and a second start sends its command line over it. What arrives is
// posted to the console window, whose handler opens it like a command line, so a hand-over
// can open a file, folder or playlist and never carries a switch.
#include <QByteArray>
#include <QString>

#include "platform/system/instance_channel.h"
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

// What a hand-over connection has sent so far (the shared core's rule: platform/system/instance_channel.h).
using tnv::platform::HandOverLine;
HandOverLine takeHandOverLine(const QByteArray& received, QString& commandLine);

// Stops listening and releases the lock (shutdown and tests).
void releaseInstance();

}  // namespace turnova
