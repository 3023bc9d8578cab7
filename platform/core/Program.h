// Program-level services: program folder, command line, ending the program,
// beeps and the time scale that tests use to shorten long waits.
#pragma once

#include <QString>
#include <functional>

namespace plat {

// The folder that holds ZIVO.ini, the log and every output file ("/" separated,
// no trailing slash). Decided once at start; tests set it.
QString ProgramFolder();
void SetProgramFolder(const QString& folder);
// Picks the executable's folder when it holds ZIVO.ini (or a link of that
// name, also one to nothing), else the per-user data folder
// (~/.local/share/ZIVO), which it does not create.
QString DefaultProgramFolder();
// The two places DefaultProgramFolder chooses between: the executable's own
// folder (a portable installation) and the per-user data folder.
QString ExecutableFolder();
QString UserProgramFolder();
// Joins the program folder and a file name.
QString InProgramFolder(const QString& name);

// The whole command line after the program name, arguments joined by one blank.
QString CommandLine();
void SetCommandLine(const QString& line);

// Ends the program. The production handler leaves the process; tests install a
// handler that only records the request. After a call, ProgramEnding() is true
// and every wait of the event pump returns, so callers simply return.
void EndProgram(int exitCode = 0);
bool ProgramEnding();
int ProgramExitCode();
void SetEndProgramHandler(std::function<void(int)> handler);
void ResetProgramEnding();  // the end and the signals' requests as at start

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C, a closed terminal)
// ask the program to end as its Exit does: from the event loop, through the
// handler the program sets (its one way to end, which stops the running
// work as its own Cancel or Abort would, then ends), with 128 + the
// signal's number as the exit code; without a handler, by EndProgram at
// once. A further such signal once the first has reached the event loop
// ends the program at once (EndProgram), and one that comes while the first
// still waits for the event loop (a program that is stuck) ends it as the
// signal does by itself. For the program's entry, once the application
// object exists.
void EndProgramOnSignals();
void SetEndRequestHandler(std::function<void(int exitCode)> handler);
// Whether the program was asked to end by a signal (from the event loop).
bool EndRequestedBySignal();

// One beep; tests count them. Silent until a sound is set.
void Beep();
void SetBeepSound(std::function<void()> sound);
int BeepCount();

// Every timer interval and timed wait is multiplied by this factor (1 in the
// program). Tests lower it so that multi-second waits take milliseconds. A
// factor that is not above 0 ends the process with a message.
double TimeScale();
void SetTimeScale(double factor);
int ScaledMs(int ms);

// Milliseconds of a monotonic clock: the wall-clock time that every wait,
// timer and deadline of the program measures on.
qint64 NowMs();

// The program's name as shown in message box titles.
QString AppTitle();

}  // namespace plat
