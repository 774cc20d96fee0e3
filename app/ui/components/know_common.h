#pragma once

#include <QCoro/QCoroTask>

#include <QColor>
#include <QJsonObject>
#include <QLabel>
#include <QString>

#include <exception>
#include <functional>

class QPushButton;

namespace lumora {

// A small label: the text in `color` inside a rounded outline of the same colour.
class KnowTag : public QLabel
{
    Q_OBJECT
public:
    KnowTag(const QString &text, const QColor &color, QWidget *parent = nullptr);
};

// "2025-03-04T10:20:30.000Z" as "2025-03-04 10:20"; a shorter text whole, "T" as a space.
QString knowTime(const QString &iso);
// "ke_error" with the code of a KnowError, or a short description of any other failure.
QString knowErrorText(const std::exception &error);
QString knowErrorText(std::exception_ptr error);

// A question with two buttons: `stayKey` (Escape) and `goKey` (the default). True for `goKey`.
QCoro::Task<bool> askKnow(QWidget *context, QString title, QString body, QString stayKey,
                          QString goKey);

// The versions of one document; true when one of them was restored.
QCoro::Task<bool> showKnowHistory(QWidget *context, QString kind, QString slug);

// Asks the service how it would treat a question with the document as `documentJson` gives it
// at the moment of each run; returns when the sheet closes.
QCoro::Task<> showKnowTest(QWidget *context, QString kind, std::function<QJsonObject()> documentJson);

// The round icon button of the editors' title bars.
QPushButton *knowIconButton(const QString &icon, const QString &tipKey, QWidget *parent);

} // namespace lumora
