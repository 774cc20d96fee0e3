#pragma once

#include <QString>

class QWidget;

namespace lumora {

// The desktop's stand-in for a system share of text: copy it (with the "copied" message) or
// hand it to the e-mail program.
class Share
{
public:
    // Opens a small menu at the cursor with the two ways.
    static void text(QWidget *context, const QString &text, const QString &subject = {});
    static void copy(QWidget *context, const QString &text);
    static bool email(const QString &text, const QString &subject);
};

} // namespace lumora
