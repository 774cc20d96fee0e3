#pragma once

#include "models/user_doc.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace lumora {

class BusyIndicator;
class ElidedLabel;

// One uploaded document read page by page (PDF) or section by section (DOCX).
class DocReaderScreen : public QWidget
{
    Q_OBJECT
public:
    // Page 0 resumes where the reader left the document; `highlight` is marked on the pages.
    DocReaderScreen(QString uid, int page, QString highlight = {}, QWidget *parent = nullptr);
    static void open(QWidget *context, const QString &docUid, int page, const QString &highlight = {});

    static QString positionKey(const QString &uid) { return QStringLiteral("docpos_") + uid; }

    int page() const { return m_page; }
    const std::optional<UserDoc> &doc() const { return m_doc; }
    const QList<DocPage> &contents() const { return m_toc; }
    QString highlight() const { return m_highlight; }
    std::optional<QString> error() const { return m_error; }
    // The page view's text, for tests and the benchmark.
    QTextBrowser *textView() const { return m_text; }
    // True once the current page's text is on screen.
    bool pageShown() const { return m_pageShown; }

    QCoro::Task<> _load();
    // Shows a page (clamped) and clears or sets the highlight.
    void _goTo(int page, const QString &highlight = {});
    QCoro::Task<> _contents();
    QCoro::Task<> _search();
    QCoro::Task<> _toDraft(QString text);
    QCoro::Task<> _toStudy(QString text);

signals:
    void pageReady(int page);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retranslate();
    void updateTitle();
    void showState();
    QCoro::Task<> showPage(int n);
    void render(const DocPage &page);
    void showContextMenu(const QPoint &at);

    QString m_uid;
    int m_startPage;
    std::optional<UserDoc> m_doc;
    QList<DocPage> m_toc;
    int m_page = 1;
    QString m_highlight;
    std::optional<QString> m_error;
    bool m_loaded = false;
    bool m_pageShown = false;
    quint64 m_pageRequest = 0;

    QWidget *m_title;
    QPushButton *m_back;
    ElidedLabel *m_titleText;
    QLabel *m_pageOf;
    QPushButton *m_searchButton;
    QPushButton *m_contentsButton;
    QStackedWidget *m_body;
    QWidget *m_errorView;
    QLabel *m_errorText;
    QPushButton *m_retry;
    BusyIndicator *m_spinner;
    QLabel *m_noText;
    QWidget *m_pager;
    QLabel *m_heading;
    QLabel *m_place;
    QStackedWidget *m_pageState;
    BusyIndicator *m_pageSpinner;
    QPushButton *m_pageRetry;
    QLabel *m_emptyPage;
    QTextBrowser *m_text;
    QPushButton *m_prev;
    QPushButton *m_next;
};

} // namespace lumora
