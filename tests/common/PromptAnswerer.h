// Answers the main window's Continue/Cancel prompts from the event loop, as
// a user at the window would.
#pragma once

#include "control/SclWindow.h"

#include <QStringList>
#include <QTimer>

namespace testsupport {

// Clicks Continue on every prompt, or Cancel on the first prompt whose text
// holds cancelOn; records each prompt's text.
class PromptAnswerer {
public:
    PromptAnswerer() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            SclWindow& w = SCL();
            if (!w.cmdContinue.Visible()) return;
            const QString text = w.lblMessage.Caption();
            prompts << text.section("\r\n", 0, 0);
            if (!cancelOn.isEmpty() && text.contains(cancelOn) && w.cmdCancel.Visible()) {
                cancelOn.clear();
                w.cmdCancel.PerformClick();
            } else {
                w.cmdContinue.PerformClick();
            }
        });
        timer_.start();
    }
    QString cancelOn;
    QStringList prompts;
    // The last prompt's text, empty when none came: a test that expects one
    // fails instead of reading past the list.
    QString Last() const { return prompts.isEmpty() ? QString() : prompts.last(); }

private:
    QTimer timer_;
};

}  // namespace testsupport
