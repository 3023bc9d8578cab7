// Process priority classes and the user-interface thread's priority, in the
// values the advanced options window works with, over the nice values of
// Linux: Normal (32) nice 0, Low/Idle (64) nice 19, High (128) nice -10,
// Realtime (256) nice -20; a thread priority p runs the thread at the class's
// nice value minus p. Raising a priority needs the right to lower nice values
// (CAP_SYS_NICE or RLIMIT_NICE); without it the call fails and nothing changes.
#pragma once

#include <QString>

namespace priority {

constexpr int kNormal = 32;
constexpr int kIdle = 64;
constexpr int kHigh = 128;
constexpr int kRealtime = 256;

int NiceOfClass(int priorityClass);
// The class whose nice value is nearest to nice (ties go to the lower priority).
int ClassOfNice(int nice);

// The class of the process now (read from the system on first use).
int GetPriorityClass();
// Applies the class to every thread of the process; false and the system's
// text when the system refused it.
bool SetPriorityClass(int priorityClass, QString* error = nullptr);
// The calling thread's priority relative to its class.
int GetThreadPriority();
bool SetThreadPriority(int priority, QString* error = nullptr);

}  // namespace priority
