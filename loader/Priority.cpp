/*
 * Maps the priority classes to Linux nice values and back, and writes them per thread id, since
 * Linux keeps a nice value for each thread. The class is cached once read or set. A thread
 * priority is kept only as the distance between the thread's nice value and its class's, which is
 * why SetPriorityClass reads it before writing.
 */
#include "loader/Priority.h"

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace priority {
namespace {
// Zero is none of the class values, so it marks the cache as unread.
int g_class = 0;  // 0 until read from the system

// Out-of-range requests are clamped to Linux's nice range rather than refused.
int Clamp(int nice) { return nice < -20 ? -20 : nice > 19 ? 19 : nice; }

pid_t CurrentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool ReadNice(pid_t tid, int* nice) {
    // getpriority may return -1 as a real nice value; only errno set by the call marks failure,
    // hence it is cleared first.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (value == -1 && errno != 0) return false;
    *nice = value;
    return true;
}

bool WriteNice(pid_t tid, int nice, QString* error) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), Clamp(nice)) == 0) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
}  // namespace

int NiceOfClass(int priorityClass) {
    switch (priorityClass) {
        case kIdle: return 19;
        case kHigh: return -10;
        case kRealtime: return -20;
        default: return 0;
    }
}

int ClassOfNice(int nice) {
    const int classes[] = {kIdle, kNormal, kHigh, kRealtime};
    int best = kNormal, bestDistance = 1000;
    // Strict < keeps the earlier class on a tie, and the list runs from low to high priority: nice
    // -5 is 5 from Normal and from High, and gives Normal.
    for (int c : classes) {
        const int distance = std::abs(NiceOfClass(c) - nice);
        if (distance < bestDistance) best = c, bestDistance = distance;
    }
    return best;
}

int GetPriorityClass() {
    if (g_class == 0) {
        int nice = 0;
        g_class = ReadNice(::getpid(), &nice) ? ClassOfNice(nice) : kNormal;
    }
    return g_class;
}

bool SetPriorityClass(int priorityClass, QString* error) {
    const int base = NiceOfClass(priorityClass);
    // Read against the old class before any write: with the class set to High (-10) and priority
    // 2, the thread gets nice -12.
    const int threadPriority = GetThreadPriority();
    const pid_t self = CurrentTid();
    bool ok = true;
    // Every thread of the process follows the class; the calling thread keeps
    // its place relative to it.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        const pid_t tid = static_cast<pid_t>(task.toInt());
        if (tid <= 0) continue;
        if (!WriteNice(tid, tid == self ? base - threadPriority : base, error)) ok = false;
    }
    if (tasks.isEmpty()) ok = WriteNice(self, base - threadPriority, error);
    // The cache follows only a class that every thread took; error holds the text of the last
    // refusal.
    if (ok) g_class = priorityClass;
    return ok;
}

int GetThreadPriority() {
    int nice = 0;
    if (!ReadNice(CurrentTid(), &nice)) return 0;
    // Normal class with thread nice -2 gives priority 2; an unreadable nice value gives 0.
    return NiceOfClass(GetPriorityClass()) - nice;
}

bool SetThreadPriority(int priority, QString* error) {
    return WriteNice(CurrentTid(), NiceOfClass(GetPriorityClass()) - priority, error);
}

}  // namespace priority
