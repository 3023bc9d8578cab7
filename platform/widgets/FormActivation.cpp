#include "platform/widgets/Form.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace plat {
namespace {
class ActivationFilter : public QObject {
public:
    ActivationFilter(QWidget* window, std::function<void()> handler, ActivateOn when, DuringWork duringWork)
        : QObject(window), window_(window), handler_(std::move(handler)), onShow_(when == ActivateOn::ShowToo),
          duringWork_(duringWork) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                if (!onShow_) break;
                // A window shown and then activated counts as activated once.
                justShown_ = true;
                Run();
                break;
            case QEvent::WindowActivate:
                if (!justShown_) Run();
                justShown_ = false;
                break;
            case QEvent::Hide:
            case QEvent::WindowDeactivate:
                justShown_ = false;
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Not input, so the work gate never sees it: a window brought to the
    // front inside a wait of work runs its handler only once the work has
    // ended (and the window is still shown then), or never.
    void Run() {
        RunHandler(duringWork_, window_, [this] {
            if (window_->isVisible()) handler_();
        }, this);
    }
    QWidget* window_;
    std::function<void()> handler_;
    bool onShow_;
    DuringWork duringWork_;
    bool justShown_ = false;
};
}  // namespace

void OnFormActivate(Form& form, std::function<void()> handler, ActivateOn when, DuringWork duringWork) {
    form.Widget()->installEventFilter(new ActivationFilter(form.Widget(), std::move(handler), when, duringWork));
}

}  // namespace plat
