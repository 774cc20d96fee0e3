/*
 * Installs one event filter on the application that turns a plain Enter key press on a focused,
 * enabled button into an animated click. The filter is a named child of the application, which is
 * how a second call finds it and does nothing.
 */
#include "enter_key.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>

namespace lumora {

namespace {

class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, so that one is ignored while Ctrl, Shift
        // and the like rule the press out. Auto-repeat is refused so that holding the key clicks
        // once.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // Boxes to tick keep Space alone, as everywhere.
        if (!button || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)
            || !button->hasFocus() || !button->isEnabled())
            return false;
        button->animateClick();
        // Consuming the event keeps the press from also reaching a dialog's default button.
        return true;
    }
};

} // namespace

void pressButtonsWithEnter(QCoreApplication *app)
{
    static const QString name = QStringLiteral("lumora_enter_presses");
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new EnterPresses(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

} // namespace lumora
