/*
 * Puts a back arrow at the start of a title bar and repeats its styling whenever the theme or the
 * language changes, since the icon's colour and the translated texts are fixed when they are set.
 */
#include "back_button.h"

#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QPushButton>

#include <utility>

namespace lumora {

namespace {

void restyle(QPushButton *button)
{
    button->setIcon(Icons::icon(QStringLiteral("arrow_back"), themeColor(Theme::Role::OnSurface)));
    button->setToolTip(loc(QStringLiteral("back")));
    button->setAccessibleName(loc(QStringLiteral("back")));
}

} // namespace

QPushButton *addBackButton(TitleBar *bar, std::function<void()> goBack)
{
    auto *button = new QPushButton(bar);
    button->setObjectName(QStringLiteral("back"));
    button->setProperty("variant", QStringLiteral("text"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    bar->setLeading(button);
    // The button is the context of all three connections, so they end with it, though the theme
    // and localization objects live on. `goBack` must hold a function: a click calls it unchecked.
    QObject::connect(button, &QPushButton::clicked, button, std::move(goBack));
    restyle(button);
    QObject::connect(&Theme::instance(), &Theme::changed, button, [button] { restyle(button); });
    QObject::connect(&Localization::instance(), &Localization::languageChanged, button,
                     [button] { restyle(button); });
    return button;
}

} // namespace lumora
