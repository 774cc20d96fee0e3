/*
 * Builds a checklist of drafts and returns the ones a user ticks. The constructor fills one row
 * per candidate and listens for check changes. A row's tick updates m_ticked, which in turn drives
 * the text and enabled state of the add button. A click on that button emits done() with the
 * result of chosen(), and showDraftsPicker() turns this signal into the closing value of the sheet
 * it awaits. Drafts listed in m_inStudy never enter m_ticked, so they are not part of the result.
 */
#include "drafts_picker.h"

#include "app_sheet.h"
#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Holds the draft's uid on each row, so a changed row can be traced back to its draft without
// relying on its text or position.
constexpr int kUidRole = Qt::UserRole + 1;

// The note wins over the quote. Newlines become spaces because the row text uses one newline of
// its own to part the label from this subtitle: a note "a\nb" is shown as "a b".
QString subtitleOf(const Draft &draft)
{
    QString text = draft.note.isEmpty() ? draft.quote : draft.note;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

DraftsPicker::DraftsPicker(QList<Draft> candidates, QSet<QString> inStudy, QWidget *parent)
    : QWidget(parent)
    , m_candidates(std::move(candidates))
    , m_inStudy(std::move(inStudy))
{
    setObjectName(QStringLiteral("DraftsPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(8);
    auto *title = new QLabel(loc(QStringLiteral("study_add_drafts")), this);
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);

    if (m_candidates.isEmpty()) {
        auto *empty = new QLabel(loc(QStringLiteral("drafts_empty")), this);
        empty->setObjectName(QStringLiteral("drafts_empty"));
        empty->setProperty("role", QStringLiteral("body"));
        empty->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(empty);
        column->addStretch(1);
    } else {
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("drafts_picker_list"));
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setWordWrap(true);
        m_list->setTextElideMode(Qt::ElideRight);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->setSpacing(2);
        for (const Draft &draft : std::as_const(m_candidates)) {
            // The title and at most two lines of the note or the quote.
            QString sub = subtitleOf(draft);
            const QFontMetrics fm(m_list->font());
            // The limit is a width in pixels, 2 * 460 = 920, measured in the list's font. It
            // stands for two lines of 460 and does not follow the real width of the list.
            sub = fm.elidedText(sub, Qt::ElideRight, 2 * 460);
            auto *item = new QListWidgetItem(sub.isEmpty() ? draft.source.label
                                                           : draft.source.label + QLatin1Char('\n') + sub,
                                             m_list);
            item->setData(kUidRole, draft.uid);
            const bool already = m_inStudy.contains(draft.uid);
            // Without ItemIsEnabled the user cannot change the row, yet its check mark is still
            // drawn.
            item->setFlags(already ? Qt::ItemIsUserCheckable : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(already ? Qt::Checked : Qt::Unchecked);
        }
        // Connected after the rows are filled, so the initial setCheckState() calls do not reach
        // this handler. Later it serves both clicks by the user and changes made through toggle().
        connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
            const QString uid = item->data(kUidRole).toString();
            if (m_inStudy.contains(uid))
                return;
            if (item->checkState() == Qt::Checked)
                m_ticked.insert(uid);
            else
                m_ticked.remove(uid);
            refreshButton();
        });
        column->addWidget(m_list, 1);
    }

    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("study_add_n"));
    m_add->setMinimumHeight(40);
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (!m_ticked.isEmpty())
            emit done(chosen());
    });
    column->addWidget(m_add);
    // Gives the button its first label, with a count of 0, and leaves it disabled until something
    // is ticked.
    refreshButton();
}

void DraftsPicker::toggle(const QString &uid)
{
    // m_list stays null when there were no candidates.
    if (!m_list || m_inStudy.contains(uid))
        return;
    // Only the check state is changed here; the itemChanged handler then updates m_ticked and the
    // button.
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (item->data(kUidRole).toString() == uid)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

// Walks the candidates instead of m_ticked, since a QSet has no defined order.
QList<Draft> DraftsPicker::chosen() const
{
    QList<Draft> out;
    for (const Draft &draft : m_candidates)
        if (m_ticked.contains(draft.uid))
            out.append(draft);
    return out;
}

void DraftsPicker::refreshButton()
{
    m_add->setText(loc(QStringLiteral("study_add_n"), {QString::number(m_ticked.size())}));
    m_add->setAccessibleName(m_add->text());
    m_add->setEnabled(!m_ticked.isEmpty());
}

QCoro::Task<std::optional<QList<Draft>>> showDraftsPicker(QWidget *context, QList<Draft> candidates,
                                                          QSet<QString> inStudy)
{
    auto builder = [candidates, inStudy](AppSheet *sheet) -> QWidget * {
        auto *picker = new DraftsPicker(candidates, inStudy);
        // Limits the picker to four fifths of the window less 40 pixels: a window 1000 high gives
        // 1000 * 8 / 10 - 40 = 760.
        if (QWidget *window = sheet->parentWidget())
            picker->setMaximumHeight(window->height() * 8 / 10 - 40);
        QObject::connect(picker, &DraftsPicker::done, sheet,
                         [sheet](const QList<Draft> &drafts) { sheet->closeWith(QVariant::fromValue(drafts)); });
        return picker;
    };
    auto sheet = showAppSheet<QList<Draft>>(context, builder, true);
    co_return co_await std::move(sheet);
}

} // namespace lumora
