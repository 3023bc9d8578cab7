#include "platform/widgets/Form.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace plat {
namespace {
class ActivationFilter : public QObject {
public:
    ActivationFilter(QObject* parent, std::function<void()> handler, ActivateOn when)
        : QObject(parent), handler_(std::move(handler)), onShow_(when == ActivateOn::ShowToo) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                if (!onShow_) break;
                // A window shown and then activated counts as activated once.
                justShown_ = true;
                handler_();
                break;
            case QEvent::WindowActivate:
                if (!justShown_) handler_();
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
    std::function<void()> handler_;
    bool onShow_;
    bool justShown_ = false;
};
}  // namespace

void OnFormActivate(Form& form, std::function<void()> handler, ActivateOn when) {
    form.Widget()->installEventFilter(new ActivationFilter(form.Widget(), std::move(handler), when));
}

}  // namespace plat
