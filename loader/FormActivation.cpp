/*
 * Calls a handler whenever a form's window is shown or becomes active. It does this with an event
 * filter installed on the form's widget. A show that is directly followed by an activation counts
 * as one call.
 */
#include "loader/FormActivation.h"

#include "platform/Form.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {
class ActivationFilter : public QObject {
public:
    ActivationFilter(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                // A window shown and then activated counts as activated once.
                justShown_ = true;
                handler_();
                break;
            case QEvent::WindowActivate:
                // Skips the activation that comes right after a show, because the show already ran
                // the handler.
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
        // Every event is passed on, so the widget still receives it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
    bool justShown_ = false;
};
}  // namespace

void OnFormActivate(plat::Form& form, std::function<void()> handler) {
    // The filter is parented to the widget, so Qt deletes it together with the widget.
    form.Widget()->installEventFilter(new ActivationFilter(form.Widget(), std::move(handler)));
}
