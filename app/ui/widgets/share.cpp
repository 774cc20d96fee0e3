/*
 * Offers a text through a popup menu with two entries, each of which ends in one of the other two
 * methods: copy() fills the clipboard and confirms with a Snackbar, email() builds a mailto: URL
 * and hands it to the desktop. Only email() reports whether its hand-over worked.
 */
#include "share.h"

#include "icons.h"
#include "platform/localization.h"
#include "snackbar.h"
#include "theme/theme.h"

#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>
#include <QUrlQuery>

namespace lumora {

void Share::copy(QWidget *context, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    Snackbar::show(context, loc(QStringLiteral("copied")), 2000ms);
}

bool Share::email(const QString &text, const QString &subject)
{
    QUrl url(QStringLiteral("mailto:"));
    QUrlQuery query;
    // Encoded beforehand so that "a&b" travels as "a%26b" and does not start a new query item.
    if (!subject.isEmpty())
        query.addQueryItem(QStringLiteral("subject"), QString::fromUtf8(QUrl::toPercentEncoding(subject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(QUrl::toPercentEncoding(text)));
    url.setQuery(query);
    return QDesktopServices::openUrl(url);
}

void Share::text(QWidget *context, const QString &text, const QString &subject)
{
    auto *menu = new QMenu(context);
    // popup() returns at once, so the menu has to delete itself, and the entries hold their own
    // copies of the strings.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor c = themeColor(Theme::Role::OnSurfaceVariant);
    menu->addAction(Icons::icon(QStringLiteral("content_copy"), c), loc(QStringLiteral("share_copy")),
                    context, [context, text] { copy(context, text); });
    menu->addAction(Icons::icon(QStringLiteral("email"), c), loc(QStringLiteral("share_email")),
                    context, [text, subject] { email(text, subject); });
    menu->popup(QCursor::pos());
}

} // namespace lumora
