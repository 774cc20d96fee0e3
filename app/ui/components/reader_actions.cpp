#include "reader_actions.h"

#include "app_sheet.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "verse_text.h"
#include "widgets/busy_indicator.h"
#include "widgets/share.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace lumora {

namespace {

// One related verse: its label and text; a click closes the sheet with its index.
class RelatedCard : public QWidget
{
public:
    RelatedCard(const RelatedVerse &verse, int index, AppSheet *sheet, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_sheet(sheet)
    {
        setObjectName(QStringLiteral("related_card_%1").arg(index));
        setAccessibleName(verse.target.label());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 12);
        layout->setSpacing(4);
        auto *label = new QLabel(verse.target.label(), this);
        label->setFont(Theme::instance().font(15, QFont::DemiBold));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Primary).name()));
        layout->addWidget(label);
        auto *text = new VerseText(this);
        text->setLineHeight(1.45);
        text->setVerse(verse.text, Theme::instance().font(15));
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(themeColor(hasFocus() || underMouse() ? Theme::Role::SurfaceContainerHighest
                                                         : Theme::Role::SurfaceContainerHigh));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            choose();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space) {
            choose();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void choose()
    {
        if (m_sheet)
            m_sheet->closeWith(m_index);
    }

    int m_index;
    QPointer<AppSheet> m_sheet;
};

// The related-verses sheet: waits for the answer, then shows a card per verse.
class RelatedContent : public QWidget
{
public:
    RelatedContent(RefTarget target, AppSheet *sheet, std::shared_ptr<QList<RelatedVerse>> answer)
        : m_target(std::move(target))
        , m_sheet(sheet)
        , m_answer(std::move(answer))
    {
        setObjectName(QStringLiteral("RelatedSheet"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(20, 4, 20, 20);
        m_layout->setSpacing(10);
        auto *busy = new BusyIndicator(this);
        m_layout->addStretch(1);
        m_layout->addWidget(busy, 0, Qt::AlignHCenter);
        m_layout->addStretch(2);
        // Starts at 0.6 of the window; dragged up to 0.95, never over the whole window.
        sheet->setExtent({0.6, 0.3, 0.95});
        fireAndForget(load(), "ReaderActions");
    }

private:
    QCoro::Task<> load()
    {
        QPointer<RelatedContent> self(this);
        std::optional<QList<RelatedVerse>> verses;
        try {
            auto awaited = BibleApi::instance().related(m_target);
            verses = co_await std::move(awaited);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        clear();
        if (!verses) {
            auto *error = new QLabel(loc(QStringLiteral("load_error")), this);
            error->setObjectName(QStringLiteral("load_error"));
            error->setProperty("role", QStringLiteral("body"));
            error->setAlignment(Qt::AlignCenter);
            m_layout->addStretch(1);
            m_layout->addWidget(error);
            m_layout->addStretch(2);
            co_return;
        }
        *m_answer = *verses;
        auto *title = new QLabel(loc(QStringLiteral("related_title"), {m_target.label()}), this);
        title->setObjectName(QStringLiteral("related_title"));
        title->setProperty("role", QStringLiteral("title"));
        title->setWordWrap(true);
        m_layout->addWidget(title);
        auto *help = new QLabel(loc(QStringLiteral("related_help")), this);
        help->setProperty("role", QStringLiteral("body"));
        help->setFont(Theme::instance().font(13));
        help->setWordWrap(true);
        m_layout->addWidget(help);
        for (int i = 0; i < verses->size(); ++i)
            m_layout->addWidget(new RelatedCard(verses->at(i), i, m_sheet, this));
        m_layout->addStretch(1);
    }

    void clear()
    {
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
    }

    RefTarget m_target;
    QPointer<AppSheet> m_sheet;
    std::shared_ptr<QList<RelatedVerse>> m_answer;
    QVBoxLayout *m_layout;
};

} // namespace

QString ReaderActions::quote(const QString &label, const QList<PreviewVerse> &verses)
{
    QString body;
    if (verses.size() == 1) {
        body = VerseText::plain(verses.first().text);
    } else {
        QStringList parts;
        for (const PreviewVerse &v : verses)
            parts << QString::number(v.verse) + QLatin1Char(' ') + VerseText::plain(v.text);
        body = parts.join(QLatin1Char(' '));
    }
    return QStringLiteral("„") + body + QStringLiteral("”\n— ") + label + QStringLiteral(" (VDC)");
}

void ReaderActions::copy(QWidget *context, const QString &label, const QList<PreviewVerse> &verses)
{
    Share::copy(context, quote(label, verses));
}

void ReaderActions::share(QWidget *context, const QString &label, const QList<PreviewVerse> &verses)
{
    Share::text(context, quote(label, verses), label);
}

QCoro::Task<> ReaderActions::related(QWidget *context, RefTarget target,
                                     std::function<void(const RefTarget &)> onOpen)
{
    // The sheet's content writes the answer here; both hold it, as either may outlive the other.
    auto answer = std::make_shared<QList<RelatedVerse>>();
    // A named builder: GCC destroys temporaries inside a co_await expression twice.
    AppSheet::Builder builder = [target, answer](AppSheet *sheet) -> QWidget * {
        return new RelatedContent(target, sheet, answer);
    };
    auto awaited2 = showAppSheet<int>(context, std::move(builder), true);
    const std::optional<int> chosen = co_await std::move(awaited2);
    if (!chosen || *chosen < 0 || *chosen >= answer->size())
        co_return;
    const RefTarget picked = answer->at(*chosen).target;
    if (onOpen) {
        onOpen(picked);
        co_return;
    }
    ReaderController &reader = ReaderController::instance();
    reader.open(ReaderPos{picked.book(), picked.chapter(), picked.vs().value_or(0)}, reader.query());
}

} // namespace lumora
