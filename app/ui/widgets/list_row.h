#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace lumora {

// A tappable row of a sheet's list: a leading icon, a title, an optional line below and a
// trailing mark; `selected` tints it. A push button, so Tab reaches it and it is announced as
// a button.
QPushButton *listRow(const QString &name, const QString &icon, const QString &title,
                     const QString &subtitle, bool selected, const QString &trailingIcon,
                     QWidget *parent);
// Tints the row as chosen or not and sets its trailing mark (none when empty).
void setListRowSelected(QPushButton *row, bool selected, const QString &trailingIcon);

} // namespace lumora
