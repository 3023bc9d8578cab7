// The one place where the platform runs the program's handlers while work
// runs: whose they are decides whether they run inside the work's waits,
// after its end, or never; and what the work's end runs waits until no work
// runs at all.
#include "common/TestSupport.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {
// Runs `inside` from the event loop while `work` waits.
void InsideAWaitOf(const plat::BusyWork&, const std::function<void()>& inside) {
    bool ran = false;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        inside();
        ran = true;
    });
    ASSERT_TRUE(plat::WaitFor([&ran] { return ran; }, 5000));
}

// Lets what the event loop holds for later run.
void Settle() { plat::WaitFor([] { return false; }, 50); }
}  // namespace

// Inside a wait of work, a handler that is not the work's waits for the
// work's end (once for a key, however often it came), the user's part of
// the work and the work's own run at once, and a handler that makes no sense
// afterwards never runs. What a handler run for the work calls directly is
// part of it.
TEST(Work, WhoAHandlerBelongsToDecidesWhenItRuns) {
    std::vector<QString> ran;
    const auto handler = [&ran](const char* name) { return [&ran, name] { ran.push_back(QLatin1String(name)); }; };
    const int key = 0;
    bool nestedRanAtOnce = false, actsForWork = false, usersActForWork = true;
    {
        const plat::BusyWork work(QStringLiteral("the test's work runs"));
        InsideAWaitOf(work, [&] {
            EXPECT_TRUE(plat::InsideWorksWait());
            plat::RunHandler(plat::DuringWork::Later, nullptr, handler("later"), &key);
            plat::RunHandler(plat::DuringWork::Later, nullptr, handler("later again"), &key);
            plat::RunHandler(plat::DuringWork::Later, nullptr, handler("later, no key"));
            plat::RunHandler(plat::DuringWork::Dropped, nullptr, handler("dropped"));
            plat::RunHandler(plat::DuringWork::Users, nullptr, [&] {
                ran.push_back(QStringLiteral("users"));
                usersActForWork = plat::ActsForWork(work.Depth());
                plat::RunHandler(plat::DuringWork::Later, nullptr, [&] { nestedRanAtOnce = true; });
            });
            plat::RunHandler(plat::DuringWork::Works, nullptr, [&] {
                ran.push_back(QStringLiteral("works"));
                actsForWork = plat::ActsForWork(work.Depth());
            });
            EXPECT_EQ(plat::HandlersHeld(), 2);
        });
        EXPECT_EQ(ran, (std::vector<QString>{"users", "works"}));
        // The work's own code runs its handlers at once.
        plat::RunHandler(plat::DuringWork::Later, nullptr, handler("the work's own"));
    }
    EXPECT_TRUE(nestedRanAtOnce) << "a handler the user's part of the work called directly was held";
    EXPECT_TRUE(actsForWork);
    EXPECT_FALSE(usersActForWork) << "the user's part of the work acted for it on the line";
    Settle();
    EXPECT_EQ(ran, (std::vector<QString>{"users", "works", "the work's own", "later", "later, no key"}));
    EXPECT_EQ(plat::HandlersHeld(), 0);
}

// A handler held for later whose object went meanwhile does not run.
TEST(Work, AHeldHandlerRunsOnlyWhileItsObjectStands) {
    bool ran = false;
    {
        const plat::BusyWork work(QStringLiteral("the test's work runs"));
        InsideAWaitOf(work, [&] {
            QObject gone;
            plat::RunHandler(plat::DuringWork::Later, &gone, [&ran] { ran = true; });
        });
    }
    Settle();
    EXPECT_FALSE(ran);
}

// What the end of work runs (a start that waited for the line, the program's
// end) runs only once no work runs: work that began in the meantime holds it
// until it has ended too.
TEST(Work, WhatTheEndOfWorkRunsWaitsUntilNoWorkRuns) {
    static int ended = 0;
    static bool workRanThen = false;
    static bool installed = false;
    if (!installed) {
        installed = true;
        plat::OnWorkEnded([] {
            ++ended;
            workRanThen = workRanThen || plat::WorkRunning();
        });
    }
    ended = 0;
    workRanThen = false;
    { const plat::BusyWork first(QStringLiteral("the first work runs")); }
    {
        // Begun before the event loop has run the first one's end.
        const plat::BusyWork second(QStringLiteral("the second work runs"));
        Settle();
        EXPECT_EQ(ended, 0) << "the first work's end ran inside the second";
    }
    Settle();
    EXPECT_GE(ended, 1);
    EXPECT_FALSE(workRanThen);
}

// The program's end asks the work to stop; the request holds until that
// work has ended, and no longer.
TEST(Work, AStopRequestHoldsUntilTheWorkHasEnded) {
    {
        const plat::BusyWork work(QStringLiteral("the test's work runs"));
        EXPECT_FALSE(plat::WorkStopRequested());
        plat::RequestWorkStop();
        EXPECT_TRUE(plat::WorkStopRequested());
    }
    EXPECT_FALSE(plat::WorkStopRequested());
}
