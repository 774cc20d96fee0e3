#pragma once

#include <QCoro/QCoroTask>

#include <QColor>
#include <QJsonObject>
#include <QLabel>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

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

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace lumora {

// What the chronology and theme editors share: the title bar with the test button and the
// menu, the status line, the scrolling body, the bottom bar with "save draft" and "publish",
// saving with the version conflict question, publishing, and the question before leaving
// unsaved changes. Subclasses hold the document.
class KnowEditorFrame : public QWidget
{
    Q_OBJECT
public:
    bool isDirty() const { return m_dirty; }
    bool isBusy() const { return m_busy; }
    bool isDraft() const { return m_isDraft; }
    const std::optional<QString> &base() const { return m_base; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *publishButton() const { return m_publish; }
    QPushButton *testButton() const { return m_test; }
    QWidget *body() const { return m_bodyHost; }
    // The menu of the title bar as the state offers it (tests press its entries).
    QMenu *buildMenu();

    QCoro::Task<bool> save(bool force = false);
    QCoro::Task<> publish();
    // Closes the screen, asking first while there are unsaved changes.
    QCoro::Task<> leave();
    QCoro::Task<> load();
    // Loads the stored version again, asking first while there are unsaved changes.
    QCoro::Task<> reloadAsked();

signals:
    // The screen closed (the list asks again).
    void closed();

protected:
    KnowEditorFrame(QString kind, QString titleKey);
    ~KnowEditorFrame() override;

    // Asks the service for the document; none when there is nothing to ask (a new theme).
    virtual QCoro::Task<std::optional<QJsonObject>> fetch() = 0;
    // Takes what fetch gave: the document and the subclass's own state.
    virtual void takeLoaded(const std::optional<QJsonObject> &answer) = 0;
    virtual bool hasDoc() const = 0;
    virtual void buildBody(QVBoxLayout *layout) = 0;
    virtual QString statusKey() const = 0;
    virtual bool publishEnabled() const = 0;
    virtual bool needsSaveBeforePublish() const = 0;
    virtual QJsonObject documentJson() const = 0;
    virtual std::optional<QString> slug() const = 0;
    // A local refusal before anything is sent (the theme's empty title); true when it may go.
    virtual bool mayBeSaved() { return true; }
    // Takes the answer of a save: slug, document with the service's marks.
    virtual void applySaved(const QJsonObject &answer) = 0;
    virtual int badCount() const = 0;
    // Asked before publishing; the theme asks about unrecognised references.
    virtual QCoro::Task<bool> confirmPublish() { co_return true; }
    virtual void fillMenu(QMenu *menu) = 0;
    virtual void afterDiscard();

    // A field changed: the document already holds the text.
    void changed();
    // A structural change: redraw the body.
    void restructured();
    void rebuild();
    void refreshState();
    void closeScreen();
    QCoro::Task<> discard();

    QString m_kind;
    std::optional<QString> m_base;
    bool m_isDraft = false;
    bool m_dirty = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    int m_generation = 0;

    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_titleLabel;
    QPushButton *m_test;
    QPushButton *m_menu;
    QScrollArea *m_scroll;
    QWidget *m_bodyHost = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_bottom;
    QPushButton *m_save;
    QPushButton *m_publish;
    QWidget *m_publishBusy;
};

} // namespace lumora
