#pragma once

#include "models/user_doc.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lumora {

class BusyIndicator;
class TitleBar;

// The user's library of uploaded documents, shown by the Read tab in documents mode.
class DocsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxUpload = 10485760;

    explicit DocsScreen(QWidget *parent = nullptr);

    // The file dialog, replaceable by tests and the screenshots; an empty path means nothing
    // was picked.
    using FilePicker = std::function<QString(QWidget *context)>;
    static void setFilePicker(FilePicker picker);

    // Why a file is refused before it is sent, or none when it may go.
    static std::optional<QString> refusal(const QString &extension, qint64 size, qint64 used,
                                          qint64 quota);
    // The translation key of a failure's code; a code without a text of its own reads as a
    // failure of the service.
    static QString errorKey(const QString &code);
    // The text of a refusal, with the file's name and size and the limits filled in.
    static QString refusalText(const QString &code, const QString &name, qint64 size, qint64 used,
                               qint64 quota);

    QCoro::Task<> _pickAndUpload();
    // Checks and uploads one file, as a picked file is.
    QCoro::Task<> uploadFile(QString path);
    QCoro::Task<> _load();

    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _shown();
    void rebuild();
    void retranslate();
    void placeFab();
    void showRefusal(const QString &code, const QString &name, qint64 size);
    QWidget *card(const UserDoc &doc);
    QCoro::Task<> _rename(UserDoc doc);
    QCoro::Task<> _delete(UserDoc doc);

    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_uploading;

    TitleBar *m_title;
    QPushButton *m_refresh;
    QPushButton *m_fab;
    QStackedWidget *m_body;
    QWidget *m_signedOut;
    QLabel *m_lockIcon;
    QLabel *m_needAccount;
    QPushButton *m_login;
    QWidget *m_signedIn;
    QLabel *m_uploadLabel;
    QProgressBar *m_uploadBar;
    QProgressBar *m_usageBar;
    QLabel *m_usageText;
    QStackedWidget *m_content;
    BusyIndicator *m_spinner;
    QWidget *m_errorView;
    QLabel *m_errorIcon;
    QLabel *m_errorText;
    QPushButton *m_retry;
    QWidget *m_emptyView;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
};

} // namespace lumora
